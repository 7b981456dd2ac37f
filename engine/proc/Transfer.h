// LOAD TABLE and UNLOAD: rows read from and written to text files on the server's machine (this
// process's). Only a DBA transfers files; no path reaches the engine's own storage (the database's
// file and its companions, the engine's private directory) or any other SQLite database, and the
// values of a file only ever bind as values.
#pragma once

#include <functional>
#include <string>

#include "engine/sql/Translate.h"
#include "engine/types/HostTypes.h"

struct sqlite3_stmt;

namespace asaengine::server {
class Connection;
}

namespace asaengine::proc {

constexpr int kCannotAccessFile = -602;

// LOAD TABLE (kind Load) inside the caller's statement: 0 or a SQLCODE; rows the rows it inserted.
int RunLoad(server::Connection& conn, const sql::Translation& tr, long long& rows, std::string& arg);

// UNLOAD (kind Unload): `query` is the prepared, bound query of tr.sqlite_sql; with INTO VARIABLE
// the text goes to `set_variable`. rows: the rows written.
using VariableSetter = std::function<int(const std::string& name, types::HostValue value, std::string& arg)>;
int RunUnload(server::Connection& conn, const sql::Translation& tr, sqlite3_stmt* query,
              const VariableSetter& set_variable, long long& rows, std::string& arg);

} // namespace asaengine::proc
