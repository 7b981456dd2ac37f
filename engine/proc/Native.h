// Built-in (native) procedures: C++ functions that CALL dispatches to exactly like a stored
// procedure, and that the catalog lists in SYS.SYSPROCEDURE / SYS.SYSPROCPARM owned by DBA.
//
// Registering (process-wide, thread-safe, idempotent by name; a later registration replaces):
//
//     asaengine::proc::NativeProcedure p;
//     p.name = "op_alert_receive";
//     p.params = {{"handle", asaengine::proc::ParamMode::In, "integer"},
//                 {"timeout", asaengine::proc::ParamMode::In, "integer"},
//                 {"msg_name", asaengine::proc::ParamMode::Out, "varchar(128)"}};
//     p.returns = "integer";                 // empty: a procedure without a return value
//     p.fn = [](asaengine::proc::NativeCall& call) { ...; call.Return(0); return 0; };
//     asaengine::proc::RegisterNative(std::move(p));
//
// Static initialisers of a static library are dropped by the linker unless something references
// their object file, so call your registration from code that runs before the first CALL (for
// example once from db_init). CALL looks a name up in the registry when the database holds no
// stored procedure of that name, so a native works in every database; InstallNatives(db) writes
// its catalog rows (proc_defn "create procedure DBA.<name>(...) external name 'native'") so that
// catalog queries find it; the engine runs it when a database's catalog is created and when a
// connection finds a registered native missing from its database's catalog.
//
// Blocking: a native may wait (a receive that waits up to a time-out). It must wait in slices of
// at most ~50 ms and call NativeCall::Stopped() between them: that drives the client's wait
// callback (1) and answers true once db_cancel_request was called for the connection's SQLCA; the
// native then returns SQLE_INTERRUPTED (-299) (or its own result code). NativeCall::conn gives the
// connection itself (its database, user, SQLite handle) for anything else it needs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/types/HostTypes.h"

struct sqlite3;

namespace asaengine::server {
class Connection;
}

namespace asaengine::proc {

enum class ParamMode : std::uint8_t { In, Out, InOut };

struct NativeParam {
    std::string name;
    ParamMode mode = ParamMode::In;
    std::string type; // SQL Anywhere type text: "integer", "varchar(128)", "long varchar", ...
};

struct NativeColumn {
    std::string name;
    std::string type;
};

// One call of a native procedure.
struct NativeCall {
    explicit NativeCall(server::Connection& c) : conn(c) {}

    server::Connection& conn;
    // One value per declared parameter, in declaration order: what the caller passed (or the
    // parameter's default, Null when none); OUT parameters arrive Null.
    std::vector<types::HostValue> args;
    // What the call hands back: one value per declared parameter (sized like args on entry, the
    // values of INOUT parameters copied in); only OUT and INOUT entries are read.
    std::vector<types::HostValue> out;
    types::HostValue return_value; // for a native with `returns`
    // Rows of a result set (one vector of values per row, as many values as result columns).
    std::vector<std::vector<types::HostValue>> rows;
    std::string message_arg; // the %1 of an error's message

    void Return(std::int64_t v) {
        return_value.kind = types::ValueKind::Integer;
        return_value.i = v;
    }
    void SetOut(std::size_t param, std::int64_t v);
    void SetOut(std::size_t param, std::string_view text);
    // See "Blocking" above. True when the request must end (db_cancel_request).
    bool Stopped() const;
};

// 0, or a negative SQLCODE that the CALL reports (with message_arg).
using NativeFunction = std::function<int(NativeCall&)>;

struct NativeProcedure {
    std::string name;
    std::vector<NativeParam> params;
    std::vector<NativeColumn> result; // result columns when the native delivers rows
    std::string returns;              // return type text, empty for none
    NativeFunction fn;
};

void RegisterNative(NativeProcedure procedure);
// A copy of the registered native of that name (case-insensitive); false when none.
bool FindNative(std::string_view name, NativeProcedure& out);
std::vector<std::string> NativeNames();

// The CREATE PROCEDURE text a native is listed with in SYS.SYSPROCEDURE.
std::string NativeDefinition(const NativeProcedure& procedure);

// Lists every registered native that the database's catalog does not hold yet (owner DBA).
// Runs its own write transaction when none is open. 0 or a SQLCODE.
int InstallNatives(sqlite3* db);

} // namespace asaengine::proc
