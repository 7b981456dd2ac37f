// Exact decimal arithmetic SQL functions of a connection (sa_decimal_div), registered by
// AttachConnection.
#pragma once

struct sqlite3;

namespace asaengine::catalog::detail {

int RegisterDecimalFunctions(sqlite3* db); // SQLite result code

} // namespace asaengine::catalog::detail
