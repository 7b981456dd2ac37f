// Turns a SQLite failure into the SQLCODE and message argument SQL Anywhere gives for it.
#pragma once

#include <string>

struct sqlite3;

namespace asaengine::server {

// rc is the (extended) result code of the failed call; db supplies the message. Answers the SQLCODE
// and sets `arg` to the object the message names (table, column, token) or SQLite's text.
// `cancelled` says the request was cancelled by the client (an interrupt then reads as -299).
int MapSqliteError(sqlite3* db, int rc, std::string& arg, bool cancelled = false);

} // namespace asaengine::server
