// Column lookups for name resolution, from sqlite_master and pragma_table_info.
#include "engine/server/SchemaColumns.h"

#include <sqlite3.h>

#include <cctype>

#include "engine/sql/Tokenizer.h"
#include "engine/types/HostTypes.h"

namespace asaengine::server {

// Answers questions about tables, columns, keys and domains from the SQLite schema, and rewrites
// date and time literals to suit a column. Load fills a cache in two steps, first all table and
// view names, then the columns of a table when it is first asked for; the other lookups on tables
// go through it. Keys and domains are queried afresh on each call. Serve hands these lookups to a
// sql::Context as callbacks, and Note keeps the first serious SQLite failure.
SchemaColumns::Table* SchemaColumns::Load(std::string_view table) {
    if (!FDb) return nullptr;
    if (!FTablesLoaded) {
        // Set before the query runs, so a failed read is not repeated: later calls work with
        // whatever names were collected.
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
    // Null means there is no connection or no such table; callers turn that into an empty or false
    // answer.
    auto it = FTables.find(std::string(table));
    if (it == FTables.end()) return nullptr;
    Table& t = it->second;
    if (!t.loaded) {
        t.loaded = true;
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(FDb, "SELECT name, type FROM pragma_table_info(?1)", -1, &st, nullptr);
        if (rc == SQLITE_OK) {
            // Binds the name as the schema spells it, taken from the cache key and not from the
            // caller's text.
            sqlite3_bind_text(st, 1, it->first.c_str(), -1, SQLITE_TRANSIENT);
            while ((rc = sqlite3_step(st)) == SQLITE_ROW)
                if (const auto* c = sqlite3_column_text(st, 0)) {
                    t.columns.emplace(reinterpret_cast<const char*>(c));
                    t.ordered.emplace_back(reinterpret_cast<const char*>(c));
                    const auto* type = sqlite3_column_text(st, 1);
                    // A missing type is stored as empty text and not skipped, because DeclaredType
                    // relies on types and ordered having the same positions.
                    t.types.emplace_back(type ? reinterpret_cast<const char*>(type) : "");
                }
        }
        Note(rc);
        sqlite3_finalize(st);
    }
    return &t;
}

bool SchemaColumns::Has(std::string_view table, std::string_view column) {
    const Table* t = Load(table);
    return t && t->columns.count(std::string(column)) != 0;
}

std::vector<std::string> SchemaColumns::Columns(std::string_view table) {
    const Table* t = Load(table);
    return t ? t->ordered : std::vector<std::string>{};
}

// Builds one entry for each foreign key, with pairs of own column and referenced column in key
// order. An unknown table gives an empty list.
std::vector<sql::ForeignKey> SchemaColumns::ForeignKeys(std::string_view table) {
    std::vector<sql::ForeignKey> out;
    if (!FDb || !Load(table)) return out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(FDb, "SELECT id, \"table\", \"from\", \"to\" FROM pragma_foreign_key_list(?1) ORDER BY id, seq",
                           -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return out;
    }
    const std::string name(table);
    sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    long long id = -1;
    auto text = [&](int c) {
        const auto* p = sqlite3_column_text(st, c);
        return p ? std::string(reinterpret_cast<const char*>(p)) : std::string();
    };
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        // Rows arrive sorted by id, so a change of id starts a new key. Rows with ids 0, 0, 1 give
        // two keys, of two columns and one. The test for an empty list covers the first row.
        if (out.empty() || sqlite3_column_int64(st, 0) != id) {
            id = sqlite3_column_int64(st, 0);
            out.push_back(sql::ForeignKey{name, text(1), {}});
        }
        out.back().columns.emplace_back(text(2), text(3));
    }
    Note(rc);
    sqlite3_finalize(st);
    // REFERENCES t without columns references t's primary key, in its order.
    for (sql::ForeignKey& fk : out) {
        bool missing = false;
        // A null target column was read as empty text above, which marks a key declared without
        // its referenced columns.
        for (const auto& c : fk.columns) missing = missing || c.second.empty();
        if (!missing) continue;
        sqlite3_stmt* pk = nullptr;
        std::vector<std::string> keys;
        if (sqlite3_prepare_v2(FDb, "SELECT name FROM pragma_table_info(?1) WHERE pk > 0 ORDER BY pk", -1, &pk,
                               nullptr) == SQLITE_OK) {
            sqlite3_bind_text(pk, 1, fk.referenced.c_str(), -1, SQLITE_TRANSIENT);
            int step;
            while ((step = sqlite3_step(pk)) == SQLITE_ROW)
                if (const auto* c = sqlite3_column_text(pk, 0)) keys.emplace_back(reinterpret_cast<const char*>(c));
            Note(step);
        }
        sqlite3_finalize(pk);
        // Pairing by position needs equal counts. Columns a, b against a primary key x, y become a
        // with x and b with y; against a key of one column the list is emptied, and callers must
        // expect such an entry.
        if (keys.size() != fk.columns.size()) {
            fk.columns.clear(); // not a key the engine can state as a condition
            continue;
        }
        for (std::size_t k = 0; k < keys.size(); ++k) fk.columns[k].second = keys[k];
    }
    return out;
}

// The pk value is the column's place within the key, counted from 1, so the result follows the
// key's order and not the table's.
std::vector<std::string> SchemaColumns::PrimaryKey(std::string_view table) {
    std::vector<std::string> keys;
    if (!FDb || !Load(table)) return keys;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(FDb, "SELECT name FROM pragma_table_info(?1) WHERE pk > 0 ORDER BY pk", -1, &st, nullptr) ==
        SQLITE_OK) {
        const std::string t(table);
        sqlite3_bind_text(st, 1, t.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(st) == SQLITE_ROW)
            if (const auto* c = sqlite3_column_text(st, 0)) keys.emplace_back(reinterpret_cast<const char*>(c));
    }
    sqlite3_finalize(st);
    return keys;
}

// Finds the column by name without regard to case, or by its position from 1 when the name is
// empty: ordinal 3 reads types[2], while 0 or a number past the end gives empty text.
std::string SchemaColumns::DeclaredType(std::string_view table, std::string_view column, int ordinal) {
    const Table* t = Load(table);
    if (!t) return {};
    if (column.empty())
        return ordinal >= 1 && static_cast<std::size_t>(ordinal) <= t->types.size()
                   ? t->types[static_cast<std::size_t>(ordinal - 1)]
                   : std::string();
    for (std::size_t k = 0; k < t->ordered.size(); ++k)
        if (sql::EqualsNoCase(t->ordered[k], column)) return t->types[k];
    return {};
}

// Returns true with the converted text in out, or false with out untouched, which leaves the
// literal as it was written. Only values stored in or compared with a date, time or timestamp
// column are considered.
bool SchemaColumns::LiteralForm(const sql::HostRef& target, std::string_view text, std::string& out) {
    if (target.target_use != sql::HostRef::Stored && target.target_use != sql::HostRef::Compared) return false;
    std::string type_text = DeclaredType(target.target_table, target.target_column, target.target_ordinal);
    for (char& ch : type_text)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    types::DeclaredType type = types::ParseDeclaredType(type_text);
    const int t = type.sqltype & TypeMask;
    // A type SQL Anywhere does not know (domain 0) came from SQLite's affinity guess: left alone.
    if (type.domain_id == 0 || (t != DT_DATE && t != DT_TIME && t != DT_TIMESTAMP && t != DT_TIMESTAMP_STRUCT))
        return false;
    // A date column compared with a moment of a day: both as timestamps (the date its midnight),
    // so that nothing of the time is cut away, as a host value compared with it.
    const bool date_compared = t == DT_DATE && target.target_use == sql::HostRef::Compared;
    if (date_compared) type.sqltype = DT_TIMESTAMP;
    types::HostValue v;
    v.kind = types::ValueKind::Text;
    v.bytes.assign(text);
    // A text that is no date or time stays as written: the statement answers as it did.
    if (types::ConvertForColumn(v, type) != 0) return false;
    out = std::move(v.bytes);
    // Midnight is cut off again so that the text matches a plain date: "2024-03-05 00:00:00"
    // becomes "2024-03-05", while "2024-03-05 14:30:00" keeps its time.
    if (date_compared && out.size() == 19 && out.compare(10, 9, " 00:00:00") == 0) out.resize(10);
    return true;
}

// The callbacks hold a plain pointer to this object, so it must stay alive and in place for as
// long as the context may call them.
void SchemaColumns::Serve(sql::Context& context) {
    context.literal_form = [this](const sql::HostRef& target, std::string_view text, std::string& out) {
        return LiteralForm(target, text, out);
    };
    context.primary_key = [this](std::string_view t) { return PrimaryKey(t); };
    context.columns_of = [this](std::string_view t) { return Columns(t); };
    context.foreign_keys = [this](std::string_view t) { return ForeignKeys(t); };
    context.domain = [this](std::string_view name) { return Domain(name); };
}

// An empty result means that no definition was found; a serious failure while stepping is told
// apart only through Note.
std::string SchemaColumns::Domain(std::string_view name) {
    std::string definition;
    if (!FDb) return definition;
    sqlite3_stmt* st = nullptr;
    // A database without a domain has no table of them: the prepare fails and no name is one.
    if (sqlite3_prepare_v2(FDb, "SELECT definition FROM main.sa_domain WHERE name = ?1", -1, &st, nullptr) ==
        SQLITE_OK) {
        const std::string n(name);
        sqlite3_bind_text(st, 1, n.c_str(), -1, SQLITE_TRANSIENT);
        // The row is read before the finalize below, which frees the text SQLite returned.
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) {
            if (const auto* c = sqlite3_column_text(st, 0)) definition = reinterpret_cast<const char*>(c);
        } else if (rc != SQLITE_DONE) {
            Note(rc);
        }
    }
    sqlite3_finalize(st);
    return definition;
}

void SchemaColumns::Note(int rc) {
    // The low byte is the primary code: SQLITE_IOERR_READ is 266, and 266 & 0xff is 10,
    // SQLITE_IOERR. The full code is stored, and later failures do not replace it. Ordinary
    // results such as SQLITE_DONE pass through without effect.
    const int primary = rc & 0xff;
    if (FFailure == 0 && (primary == SQLITE_IOERR || primary == SQLITE_FULL || primary == SQLITE_NOMEM ||
                          primary == SQLITE_CORRUPT || primary == SQLITE_INTERRUPT))
        FFailure = rc;
}

} // namespace asaengine::server
