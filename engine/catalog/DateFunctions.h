// Date arithmetic SQL functions of a connection (DATEADD, DATEDIFF, DATEPART, DATENAME and the
// name functions), registered by AttachConnection.
#pragma once

struct sqlite3;

namespace asaengine::catalog::detail {

int RegisterDateFunctions(sqlite3* db); // SQLite result code

} // namespace asaengine::catalog::detail
