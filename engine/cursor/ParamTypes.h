// The declared types of the columns a statement's parameters go into or are compared with, found
// once when the statement is prepared, and the conversion that gives each value its column's form
// before it binds (SQLite itself would keep a BLOB in a text column and compare it unequal to text).
#pragma once

#include <string>
#include <vector>

#include "engine/sql/Translate.h"
#include "engine/types/HostTypes.h"

struct sqlite3;

namespace asaengine::cursor {

struct ParamTarget {
    types::DeclaredType type; // sqltype 0: the parameter has no target column (its value binds as sent)
    sql::HostRef::TargetUse use = sql::HostRef::NoTarget;
    std::string column; // the target column's name, for messages
};

// One entry per parameter of `params`, or none at all when no parameter has a target column the
// database knows with a SQL Anywhere type (so such statements keep nothing). Reads each named
// table's columns once.
std::vector<ParamTarget> ResolveParamTargets(sqlite3* db, const std::vector<sql::HostRef>& params);

// Gives a value loaded for a parameter the form of its target column: a value written into the
// column is converted as types::ConvertForColumn does; one compared with it only where SQLite's own
// comparison would go wrong (text and binary kinds, date and time texts), so numbers keep their
// exact value; a LIKE pattern becomes text for a character column. 0 or -157.
int ConvertForTarget(const ParamTarget& target, types::HostValue& value);

} // namespace asaengine::cursor
