// The alert procedures op_alert_subscribe, op_alert_receive, op_alert_send, op_alert_clear,
// op_alert_stop and op_alert_unsubscribe: native procedures of every database, owned by DBA and
// listed in SYS.SYSPROCEDURE / SYS.SYSPROCPARM. Each answers its result code as its return value
// (see AlertHub.h); op_alert_receive waits up to its time-out in milliseconds (0: until a message or
// a stop; negative: does not wait) and hands the message out in msg_name, msg and msg_param.
#pragma once

namespace asaengine::server {
class Connection;
}

namespace asaengine::alerts {

// Registers the procedures with the native registry (once per process).
void RegisterProcedures();

// For a connection that has just logged in: registers the procedures, lists them in its
// database's catalog when they are missing there, and ends the connection's subscriptions when it
// closes. Failures to list them leave the connection untouched (the next connection tries again).
void Attach(server::Connection& conn);

} // namespace asaengine::alerts
