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

// After a prepare on conn failed: answers true when the failure named a missing function, after
// registering it on the connection when the catalog holds such a function. The caller prepares
// again either way (the lookup overwrote SQLite's message; the second prepare states it afresh).
bool DefineMissingFunction(server::Connection& conn);

// While one lives on this thread, stored functions do not run their bodies: they answer a value of
// their return type's kind. For looking at a statement's first row to learn the types of its
// expression columns, so that describing a statement has no side effects.
class DescribeOnly {
public:
    DescribeOnly();
    ~DescribeOnly();
    DescribeOnly(const DescribeOnly&) = delete;
    DescribeOnly& operator=(const DescribeOnly&) = delete;
};

} // namespace asaengine::proc
