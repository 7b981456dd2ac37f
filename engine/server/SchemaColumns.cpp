// Column lookups for name resolution, from sqlite_master and pragma_table_info.
#include "engine/server/SchemaColumns.h"

#include <sqlite3.h>

namespace asaengine::server {

bool SchemaColumns::Has(std::string_view table, std::string_view column) {
    if (!FDb) return false;
    if (!FTablesLoaded) {
        FTablesLoaded = true;
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(FDb,
                                    "SELECT name FROM sqlite_master WHERE type IN ('table', 'view') UNION "
                                    "SELECT name FROM sqlite_temp_master WHERE type IN ('table', 'view')",
                                    -1, &st, nullptr);
        if (rc == SQLITE_OK)
            while ((rc = sqlite3_step(st)) == SQLITE_ROW)
                if (const auto* t = sqlite3_column_text(st, 0)) FTables[reinterpret_cast<const char*>(t)];
        Note(rc);
        sqlite3_finalize(st);
    }
    auto it = FTables.find(std::string(table));
    if (it == FTables.end()) return false;
    Table& t = it->second;
    if (!t.loaded) {
        t.loaded = true;
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(FDb, "SELECT name FROM pragma_table_info(?1)", -1, &st, nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_bind_text(st, 1, it->first.c_str(), -1, SQLITE_TRANSIENT);
            while ((rc = sqlite3_step(st)) == SQLITE_ROW)
                if (const auto* c = sqlite3_column_text(st, 0))
                    t.columns.emplace(reinterpret_cast<const char*>(c));
        }
        Note(rc);
        sqlite3_finalize(st);
    }
    return t.columns.count(std::string(column)) != 0;
}

void SchemaColumns::Note(int rc) {
    const int primary = rc & 0xff;
    if (FFailure == 0 && (primary == SQLITE_IOERR || primary == SQLITE_FULL || primary == SQLITE_NOMEM ||
                          primary == SQLITE_CORRUPT || primary == SQLITE_INTERRUPT))
        FFailure = rc;
}

} // namespace asaengine::server
