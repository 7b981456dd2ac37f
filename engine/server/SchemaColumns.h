// Which tables and views of a connection's database have which columns: what the front end asks
// when a name could be a column or a variable. Read from SQLite's schema on first need.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

#include "engine/server/Connection.h"

struct sqlite3;

namespace asaengine::server {

// Lives as long as one schema may be assumed unchanged (one prepare, one procedure run): the table
// list is read on the first question, a table's columns on the first question about that table.
class SchemaColumns {
public:
    explicit SchemaColumns(sqlite3* db) : FDb(db) {}

    // Whether `table` (a table or view, main or temporary; any case) has a column `column`.
    bool Has(std::string_view table, std::string_view column);
    // The SQLite result code of a failed schema read (the file could not be read, the request was
    // interrupted), or 0: the answers given since may be wrong, and the statement must fail.
    int Failure() const { return FFailure; }

private:
    void Note(int rc);
    int FFailure = 0;
    struct Table {
        bool loaded = false;
        std::set<std::string, CaseLess> columns;
    };
    sqlite3* FDb;
    bool FTablesLoaded = false;
    std::map<std::string, Table, CaseLess> FTables;
};

} // namespace asaengine::server
