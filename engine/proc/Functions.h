// Stored functions in ordinary SQL: each connection registers a function with SQLite the first
// time a statement names it (a prepare that fails with "no such function" asks here), and the
// registered function runs the interpreter on every call. A failing body fails the calling
// statement with the message "SQLCODE <code>: <arg>", which the SQLite error mapping turns back
// into the body's SQLCODE.
#pragma once

#include <string>

namespace asaengine::server {
class Connection;
}

namespace asaengine::proc {

// After a prepare on conn failed: when the failure names a function the catalog holds, registers
// it on the connection and answers true (prepare again).
bool DefineMissingFunction(server::Connection& conn);

} // namespace asaengine::proc
