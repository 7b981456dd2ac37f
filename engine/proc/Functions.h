// Stored functions in ordinary SQL: each connection registers a function with SQLite the first
// time a statement names it (a prepare that fails with "no such function" asks here), and the
// registered function runs the interpreter on every call.
#pragma once

#include <string>

namespace asaengine::server {
class Connection;
}

namespace asaengine::proc {

// After a prepare on conn failed: when the failure names a function the catalog holds, registers
// it on the connection and answers true (prepare again).
bool DefineMissingFunction(server::Connection& conn);

// The SQLCODE (and message argument) a stored function failed with inside the last SQLite call on
// this thread, once; 0 when none did.
int TakeFunctionError(std::string& arg);

} // namespace asaengine::proc
