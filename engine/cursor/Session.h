// A client connection as the statement entry points see it: the server connection plus its
// prepared statements (by number, and by name for named statements) and declared cursors.
// Owned by the ABI layer's client table (one SQLCA may hold several, the newest is current);
// one thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "engine/cursor/Cursor.h"
#include "engine/cursor/Statement.h"
#include "engine/server/Connection.h"

namespace asaengine::cursor {

class Session {
public:
    explicit Session(std::unique_ptr<server::Connection> conn);
    ~Session();

    // Prepares into a statement number: the client's number when it is free (so numbers are
    // reused), otherwise the lowest free one. Named statements keep their number under the name.
    int Prepare(const char* name, std::int16_t* number, std::string_view text, std::string& arg);
    // The statement a (name, number) pair designates, or null.
    Statement* Find(const char* name, const std::int16_t* number);
    int Drop(const char* name, std::int16_t* number);

    int Declare(std::string_view cursor, Statement* stmt, std::uint32_t options);
    Cursor* FindCursor(std::string_view cursor);
    // Whether an open cursor other than `except` reads through the statement: its SQLite
    // statement is then in use and cannot serve a second cursor or an execution.
    bool StatementBusy(const Statement* st, const Cursor* except = nullptr) const;
    void CloseCursor(std::string_view cursor);

    // Runs a prepared statement (DML, DDL, engine statements, or a query that yields one row into
    // `out`). rows: rows affected (sqlerrd[2]). 0, 100 (no row), or a SQLCODE.
    int Execute(Statement& st, const SQLDA* in, SQLDA* out, std::int32_t& rows, std::string& arg);
    int ExecuteStatement(Statement& st, const SQLDA* in, SQLDA* out, std::int32_t& rows, std::string& arg);

    std::unique_ptr<server::Connection> Conn;

private:
    int ExecuteDml(Statement& st, std::int32_t& rows, std::string& arg);
    int StepDml(Statement& st, std::int32_t& rows, std::string& arg);
    int StepQuery(Statement& st, SQLDA* out, std::int32_t& rows, std::string& arg);
    int ExecuteDdl(Statement& st, std::string& arg);
    int ExecuteQuery(Statement& st, SQLDA* out, std::int32_t& rows, std::string& arg);
    int ExecuteVariable(Statement& st, std::string& arg);
    int CreateDatabase(const sql::Translation& tr, std::string& arg);

    std::map<std::int16_t, std::unique_ptr<Statement>> FStatements;
    std::map<std::string, std::int16_t, server::CaseLess> FNamed;
    std::map<std::string, std::unique_ptr<Cursor>, server::CaseLess> FCursors;
    // The cursor FindCursor found last and its name; forgotten whenever a cursor goes away.
    Cursor* FLastCursor = nullptr;
    std::string FLastName;
    void ForgetLastCursor() {
        FLastCursor = nullptr;
        FLastName.clear();
    }
};

} // namespace asaengine::cursor
