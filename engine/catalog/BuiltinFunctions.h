// SQL Anywhere's string, number, regular-expression and statistics functions that SQLite lacks or
// answers differently (sa_round, sa_mod, sa_str, sa_hextoint, regexp, stddev, ...), registered by
// AttachConnection.
#pragma once

struct sqlite3;

namespace asaengine::catalog::detail {

int RegisterBuiltinFunctions(sqlite3* db); // SQLite result code

} // namespace asaengine::catalog::detail
