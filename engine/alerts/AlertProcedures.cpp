// The six alert procedures as natives: argument reading, the hub call, the result code as the
// return value and, for a receive, the message in its output parameters.
#include <sqlite3.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "engine/abi/Structures.h"
#include "engine/alerts/AlertHub.h"
#include "engine/alerts/Alerts.h"
#include "engine/catalog/Catalog.h"
#include "engine/proc/Native.h"
#include "engine/server/Connection.h"
#include "engine/server/CreateDatabase.h"

namespace asaengine::alerts {
namespace {

using proc::NativeCall;
using proc::NativeParam;
using proc::NativeProcedure;
using proc::ParamMode;

// The count of this list is what Attach expects to find in the catalog. The same six names stand
// once more in its SQL text and in the registrations, so a new procedure has to be added in all
// three places; otherwise the counts never agree and each login goes through the installation
// again.
constexpr const char* kNames[] = {"op_alert_subscribe", "op_alert_receive", "op_alert_send",
                                  "op_alert_clear",     "op_alert_stop",    "op_alert_unsubscribe"};

std::int64_t Int(const types::HostValue& v) {
    switch (v.kind) {
    case types::ValueKind::Integer:
        return v.i;
    case types::ValueKind::Real:
        return static_cast<std::int64_t>(v.d);
    case types::ValueKind::Text:
        return std::strtoll(v.bytes.c_str(), nullptr, 10);
    default:
        return 0;
    }
}

// NULL turns into an empty string here, which op_alert_send then turns down as a message name.
std::string Text(const types::HostValue& v) {
    switch (v.kind) {
    case types::ValueKind::Integer:
        return std::to_string(v.i);
    case types::ValueKind::Text:
    case types::ValueKind::Blob:
        return v.bytes;
    default:
        return {};
    }
}

// An argument the caller left out reads as a default value instead of running past the end of
// args. The fallback is static because the function returns a reference, which must outlive the
// call.
const types::HostValue& Arg(const NativeCall& c, std::size_t i) {
    static const types::HostValue null;
    return i < c.args.size() ? c.args[i] : null;
}

// Null for a utility connection, which has no database to take a file from; the procedures answer
// that with -10. The caller's shared_ptr keeps the hub alive for the whole call, including a long
// wait in Receive.
std::shared_ptr<Hub> HubFor(const NativeCall& c) {
    if (c.conn.IsUtility()) return nullptr;
    return HubOf(c.conn.GetDatabase().File);
}

NativeProcedure Make(const char* name, std::vector<NativeParam> params, proc::NativeFunction fn) {
    NativeProcedure p;
    p.name = name;
    p.params = std::move(params);
    p.returns = "integer";
    p.fn = std::move(fn);
    return p;
}

// Puts the alert code into the procedure's return value and reports 0 as the native's own status,
// so that a time-out or an invalid handle is a result the caller can read and not a failed
// statement.
int Answer(NativeCall& c, std::int64_t code) {
    c.Return(code);
    return 0;
}

} // namespace

// Attach calls this at every login; the once flag keeps the registrations and the creation step
// from being added twice.
void RegisterProcedures() {
    static std::once_flag once;
    std::call_once(once, [] {
        const NativeParam handle{"subscriber", ParamMode::In, "integer"};
        proc::RegisterNative(
            Make("op_alert_subscribe", {{"msg_names", ParamMode::In, "long varchar"}}, [](NativeCall& c) {
                auto hub = HubFor(c);
                // The connection's address is the owner key. Receive, Unsubscribe and the close
                // hook in Attach must pass the same address to reach this subscription.
                return Answer(c, hub ? hub->Subscribe(&c.conn, Text(Arg(c, 0))) : -10);
            }));
        proc::RegisterNative(Make("op_alert_receive",
                                  {handle,
                                   {"timeout", ParamMode::In, "integer"},
                                   {"msg_name", ParamMode::Out, "varchar(128)"},
                                   {"msg", ParamMode::Out, "long varchar"},
                                   {"msg_param", ParamMode::Out, "integer"}},
                                  [](NativeCall& c) {
                                      auto hub = HubFor(c);
                                      if (!hub) return Answer(c, -10);
                                      server::Connection& conn = c.conn;
                                      // Between slices of the wait: a cancelled request ends it as an
                                      // interrupted statement, a server or database stopped under the
                                      // connection as a dropped one.
                                      auto stopped = [&c, &conn]() -> int {
                                          // The cancelled request is tested first, so it decides
                                          // the code when the server is stopping as well.
                                          if (c.Stopped()) return SQLE_INTERRUPTED;
                                          if (conn.GetServer().Stopped || conn.GetDatabase().Stopped)
                                              return SQLE_CONNECTION_TERMINATED;
                                          return 0;
                                      };
                                      Message m;
                                      const int rc =
                                          hub->Receive(&conn, Int(Arg(c, 0)), Int(Arg(c, 1)), stopped, m);
                                      // These two codes leave as the native's status, past Answer,
                                      // so no return value or output parameter is set.
                                      if (rc == SQLE_INTERRUPTED || rc == SQLE_CONNECTION_TERMINATED)
                                          return rc;
                                      // Only a received message fills the outputs. The indexes
                                      // count all parameters from 0: subscriber is 0 and timeout
                                      // 1, so msg_name is 2.
                                      if (rc == 0) {
                                          c.SetOut(2, m.Name);
                                          c.SetOut(3, m.Text);
                                          c.SetOut(4, m.Param);
                                      }
                                      return Answer(c, rc);
                                  }));
        proc::RegisterNative(Make("op_alert_send",
                                  {{"msg_name", ParamMode::In, "varchar(128)"},
                                   {"msg", ParamMode::In, "long varchar"},
                                   {"msg_param", ParamMode::In, "integer"}},
                                  [](NativeCall& c) {
                                      auto hub = HubFor(c);
                                      if (!hub) return Answer(c, -10);
                                      Message m{Text(Arg(c, 0)), Text(Arg(c, 1)), Int(Arg(c, 2))};
                                      if (m.Name.empty()) return Answer(c, -3);
                                      return Answer(c, hub->Send(m));
                                  }));
        proc::RegisterNative(
            Make("op_alert_clear", {{"msg_name", ParamMode::In, "varchar(128)"}}, [](NativeCall& c) {
                auto hub = HubFor(c);
                return Answer(c, hub ? hub->Clear(Text(Arg(c, 0))) : -10);
            }));
        proc::RegisterNative(Make("op_alert_stop", {handle}, [](NativeCall& c) {
            auto hub = HubFor(c);
            // No owner is passed, unlike in Unsubscribe: the handle alone names the subscription
            // to stop.
            return Answer(c, hub ? hub->Stop(Int(Arg(c, 0))) : -10);
        }));
        proc::RegisterNative(Make("op_alert_unsubscribe", {handle}, [](NativeCall& c) {
            auto hub = HubFor(c);
            return Answer(c, hub ? hub->Unsubscribe(&c.conn, Int(Arg(c, 0))) : -10);
        }));
        // Databases made from now on list them from the start.
        server::AddCreationStep(&proc::InstallNatives);
    });
}

void Attach(server::Connection& conn) {
    RegisterProcedures();
    if (conn.IsUtility() || !conn.Db()) return;
    const std::string file = conn.GetDatabase().File;
    // The hook runs after Attach has returned, so it holds its own copy of the path and looks the
    // hub up again.
    conn.CloseHooks.push_back(
        [file, owner = static_cast<const void*>(&conn)] { HubOf(file)->Forget(owner); });
    sqlite3_stmt* st = nullptr;
    int listed = 0;
    // If the query fails, listed stays 0 and the installation is tried. With five of the six names
    // found it is tried too.
    if (sqlite3_prepare_v2(
            conn.Db(),
            "SELECT count(*) FROM sa_procedure WHERE creator = 1 AND proc_name IN ('op_alert_subscribe',"
            "'op_alert_receive','op_alert_send','op_alert_clear','op_alert_stop','op_alert_unsubscribe')",
            -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        listed = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    if (listed == static_cast<int>(std::size(kNames))) return;
    // The catalog rows are written on a connection of their own, so that the client's connection
    // keeps no transaction and a writer elsewhere delays the login by two seconds at most.
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE a missing file is not made anew. The catalog must be attached
    // before InstallNatives runs, hence the order of the two conditions.
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) ==
            SQLITE_OK &&
        catalog::AttachConnection(db) == 0) {
        sqlite3_busy_timeout(db, 2000);
        proc::InstallNatives(db);
    }
    // Runs on failure too, since sqlite3_open_v2 can hand out a handle even when it returns an
    // error; closing null does nothing.
    sqlite3_close_v2(db);
}

} // namespace asaengine::alerts
