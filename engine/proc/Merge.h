// Running a MERGE statement: the plan the front end made of it (Translation::merge), step by step.
#pragma once

#include <functional>
#include <string>

#include "engine/sql/Translate.h"
#include "engine/types/HostTypes.h"

namespace asaengine::server {
class Connection;
}

namespace asaengine::proc {

// A target row that two rows of the source match: SQL Anywhere refuses to change it twice.
constexpr int kMergeMatchedTwice = -300;
// A pair that took a RAISERROR clause without an error number; with one, the statement fails as
// RAISERROR does (-631, @@error the number).
constexpr int kMergeRaiserror = -1254;
constexpr int kMergeRaiserrorNumber = -631;

// The value of one parameter of a step: a MERGE's host variable (sa$merge$p<k>) or a variable.
using MergeBinder = std::function<int(const sql::HostRef& ref, types::HostValue& value, std::string& arg)>;

// Runs the plan inside the caller's statement (its savepoint undoes a failure): 0, 100 when it
// changed no row, or a SQLCODE. rows: the rows it inserted, changed and deleted.
int RunMerge(server::Connection& conn, const sql::Translation& tr, const MergeBinder& bind, long long& rows,
             std::string& arg);

} // namespace asaengine::proc
