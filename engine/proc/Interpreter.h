// Running procedures and functions: the interpreter of the statement tree (expressions and SQL go
// through the front end and SQLite with the locals bound as parameters), the matching of a CALL's
// arguments to parameters (positions, names, defaults) and native procedures. Result sets are
// materialised into temporary tables of the connection, one per result set, in order.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/proc/Definition.h"
#include "engine/sql/Translate.h"
#include "engine/types/HostTypes.h"

struct sqlite3_stmt;

namespace asaengine::server {
class Connection;
}

namespace asaengine::proc {

constexpr int kMaxCallDepth = 64;
constexpr int SQLE_PROCEDURE_NOT_FOUND = -265;
constexpr int SQLE_WRONG_PARAMETER_COUNT = -154;
constexpr int SQLE_NESTING_TOO_DEEP = -274;
constexpr int SQLE_TOO_MANY_ROWS = -185;
constexpr int SQLE_VARIABLE_NOT_FOUND = -260;
constexpr int kRaiserror = -631; // RAISERROR executed

// A result set: a temporary table (columns c1..cn) and the names and types its columns describe with.
struct ResultSet {
    std::string table; // unquoted name in the temp schema
    std::vector<std::string> names;
    std::vector<std::string> types;
};

struct Outcome {
    bool has_return = false;
    types::HostValue return_value;
    std::vector<types::HostValue> params; // every parameter's value when the call ended
    std::vector<ResultSet> results;
};

// One value per parameter; `given` false where the call passed nothing (a default applies).
struct Arguments {
    std::vector<types::HostValue> values;
    std::vector<bool> given;
    int run_as = -1; // the procedure's owner, whose rights its body has; -1: the caller's
    long long proc_id = 0; // the stored procedure's id (@@procid while it runs); 0: a batch or native
};

// Runs a definition. collect_results: plain SELECTs become result sets (a CALL opened as a cursor);
// otherwise they are not run. 0 or the SQLCODE of the failing statement (with arg); a warning of a
// statement (100) does not stop the body.
int Invoke(server::Connection& conn, const Definition& d, const Arguments& args, bool collect_results,
           Outcome& out, std::string& arg);

// Resolves the arguments of a CALL (values[k] is argument k of tr.call_args) to parameters:
// positions first, then names; param_of_arg[k] the parameter argument k went to.
int MatchArguments(const Definition& d, const sql::Translation& tr,
                   const std::vector<types::HostValue>& values, Arguments& out,
                   std::vector<int>& param_of_arg, std::string& arg);

// A complete CALL: steps args_row (the translation's SELECT, bound and reset) for the argument
// values, finds the procedure, matches and runs it. `def` receives the definition that ran.
int RunCall(server::Connection& conn, const sql::Translation& tr, sqlite3_stmt* args_row,
            bool collect_results, Outcome& out, std::vector<int>& param_of_arg,
            std::shared_ptr<const Definition>& def, std::string& arg);

// A compound statement (BEGIN ... END) or a single body statement (MESSAGE ...) sent by a client:
// runs like the body of a procedure without parameters. 0 or the failing statement's SQLCODE.
int RunBatch(server::Connection& conn, std::string_view text, std::string& arg);

// Drops the temporary tables of result sets.
void DropResults(server::Connection& conn, const std::vector<ResultSet>& results);

// Sends a message to the client's message callback (7), when it registered one.
void SendMessage(server::Connection& conn, int type, std::string_view text);

// The value of a SQLite value / a column of a stepped statement, owned.
types::HostValue Owned(const types::ValueView& v);

} // namespace asaengine::proc
