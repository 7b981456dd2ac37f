// Which tables and views of a connection's database have which columns: what the front end asks
// when a name could be a column or a variable. Read from SQLite's schema on first need.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/server/Connection.h"
#include "engine/sql/Translate.h"

struct sqlite3;

namespace asaengine::server {

// Lives as long as one schema may be assumed unchanged (one prepare, one procedure run): the table
// list is read on the first question, a table's columns on the first question about that table.
class SchemaColumns {
public:
    explicit SchemaColumns(sqlite3* db) : FDb(db) {}

    // Whether `table` (a table or view, main or temporary; any case) has a column `column`.
    bool Has(std::string_view table, std::string_view column);
    // The columns of a table or view in their order (empty when there is none of that name).
    std::vector<std::string> Columns(std::string_view table);
    // The foreign keys of a table, each with its referenced columns (a key that names none
    // references the primary key).
    std::vector<sql::ForeignKey> ForeignKeys(std::string_view table);
    // The primary key columns of a table in key order.
    std::vector<std::string> PrimaryKey(std::string_view table);
    // The definition of a domain CREATE DOMAIN made ("" when there is none of that name).
    std::string Domain(std::string_view name);
    // The declared type text of a column, by name or (name "") by its 1-based position; "" when
    // the table or column is unknown.
    std::string DeclaredType(std::string_view table, std::string_view column, int ordinal);
    // The storage text a string literal takes where it is written into or compared with a column of
    // a date or time type (the form a host value takes there); false for other columns, other uses
    // and texts that are no date or time.
    bool LiteralForm(const sql::HostRef& target, std::string_view text, std::string& out);
    // Sets the context's schema questions (columns, foreign keys) to answers of this object.
    void Serve(sql::Context& context);
    // The SQLite result code of a failed schema read (the file could not be read, the request was
    // interrupted), or 0: the answers given since may be wrong, and the statement must fail.
    int Failure() const { return FFailure; }

private:
    void Note(int rc);
    int FFailure = 0;
    struct Table {
        bool loaded = false;
        std::set<std::string, CaseLess> columns;
        std::vector<std::string> ordered;
        std::vector<std::string> types; // declared type texts, as `ordered`
    };
    Table* Load(std::string_view table);
    sqlite3* FDb;
    bool FTablesLoaded = false;
    std::map<std::string, Table, CaseLess> FTables;
};

} // namespace asaengine::server
