// Date arithmetic SQL functions of a connection (DATEADD, DATEDIFF, DATEPART, DATENAME and the
// name functions), registered by AttachConnection.
#pragma once

#include <string_view>

struct sqlite3;
struct sqlite3_context;

namespace asaengine::catalog::detail {

int RegisterDateFunctions(sqlite3* db); // SQLite result code

// Fails the calling statement with -157 "Cannot convert '<text>' to a <type>".
void ConversionError(sqlite3_context* ctx, std::string_view text, std::string_view type);

} // namespace asaengine::catalog::detail
