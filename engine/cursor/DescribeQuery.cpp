// sa_describe_query(query, add_keys): the result columns of a query as a prepare describes them, with
// the base table and column each one reads, as a native procedure of every database. It lives with
// the statements because it prepares one; nothing of the query runs.
#include "engine/cursor/DescribeQuery.h"

#include <sqlite3.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "engine/cursor/Statement.h"
#include "engine/proc/Native.h"
#include "engine/server/Connection.h"

namespace asaengine::cursor {
namespace {

types::HostValue Int(std::int64_t v) { return types::IntValue(v); }
types::HostValue Text(std::string_view s) { return types::TextValue(s); }

// What the catalog says of a base column.
struct BaseColumn {
    bool found = false;
    std::int64_t table_id = 0, column_id = 0;
    std::string owner, table, column;
    bool key = false, autoincrement = false, nullable = true;
};

// The catalog's row of table.column (the names as SQLite reports them); found false when the catalog
// has none (a column of a temporary table, say).
int LookUp(sqlite3* db, const std::string& table, const std::string& column, BaseColumn& out) {
    out = BaseColumn{};
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(
        db,
        "SELECT t.table_id, c.column_id, u.user_name, t.table_name, c.column_name, c.pkey, "
        "c.\"default\", c.nulls FROM SYSTABLE t JOIN SYSUSERPERM u ON u.user_id = t.creator "
        "JOIN SYSCOLUMN c ON c.table_id = t.table_id "
        "WHERE t.table_name = ?1 COLLATE NOCASE AND c.column_name = ?2 COLLATE NOCASE",
        -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, column.c_str(), -1, SQLITE_TRANSIENT);
        rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) {
            auto text = [&](int k) {
                const auto* t = sqlite3_column_text(st, k);
                return std::string(t ? reinterpret_cast<const char*>(t) : "");
            };
            out.found = true;
            out.table_id = sqlite3_column_int64(st, 0);
            out.column_id = sqlite3_column_int64(st, 1);
            out.owner = text(2);
            out.table = text(3);
            out.column = text(4);
            out.key = text(5) == "Y";
            out.autoincrement = sqlite3_stricmp(text(6).c_str(), "autoincrement") == 0;
            out.nullable = text(7) != "N";
            rc = SQLITE_DONE;
        }
    }
    sqlite3_finalize(st);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// The primary key columns of a base table, in column order.
int KeyColumns(sqlite3* db, const std::string& table, std::vector<std::string>& out) {
    out.clear();
    sqlite3_stmt* st = nullptr;
    int rc =
        sqlite3_prepare_v2(db,
                           "SELECT c.column_name FROM SYSTABLE t JOIN SYSCOLUMN c ON c.table_id = t.table_id "
                           "WHERE t.table_name = ?1 COLLATE NOCASE AND c.pkey = 'Y' ORDER BY c.column_id",
                           -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    }
    sqlite3_finalize(st);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// The domain a described type belongs to, with its size as a declaration writes it.
struct DomainFacts {
    std::int16_t id = 0;
    std::string name, with_size;
};
DomainFacts DomainOf(const types::DeclaredType& type) {
    DomainFacts d;
    d.id = type.domain_id;
    if (!d.id) d.id = types::ParseDeclaredType(types::HostTypeName(type.sqltype)).domain_id;
    d.name = std::string(types::DomainName(d.id));
    if (d.name.empty()) d.name = std::string(types::HostTypeName(type.sqltype));
    d.with_size = d.name;
    switch (type.sqltype) {
    case DT_FIXCHAR:
    case DT_VARCHAR:
    case DT_NFIXCHAR:
    case DT_NVARCHAR:
    case DT_BINARY:
        if (!type.uuid) d.with_size += "(" + std::to_string(type.width) + ")";
        break;
    case DT_DECIMAL:
        d.with_size += "(" + std::to_string(type.width) + "," + std::to_string(type.scale) + ")";
        break;
    default:
        break;
    }
    return d;
}

// One result row; base is the column the query reads (found false for an expression).
std::vector<types::HostValue> DescribeRow(std::int64_t number, const std::string& name,
                                          const types::DeclaredType& type, bool nullable,
                                          const BaseColumn& base, bool added) {
    const DomainFacts d = DomainOf(type);
    const types::HostValue none;
    std::vector<types::HostValue> row = {Int(number),
                                         Text(name),
                                         Int(d.id),
                                         Text(d.name),
                                         Text(d.with_size),
                                         Int(type.width),
                                         Int(type.scale),
                                         Int(type.width),
                                         none,
                                         none,
                                         none};
    if (base.found) {
        for (types::HostValue v :
             {Int(base.table_id), Int(base.column_id), Text(base.owner), Text(base.table), Text(base.column)})
            row.push_back(v);
    } else {
        row.insert(row.end(), 5, none);
    }
    // A base column answers as the catalog declares it (NOT NULL may be kept by the engine's own
    // triggers, which SQLite's column metadata does not see).
    row.push_back(Int((base.found ? base.nullable : nullable) ? 1 : 0));
    row.push_back(Int(base.autoincrement ? 1 : 0));
    row.push_back(Int(base.key ? 1 : 0));
    row.push_back(Int(added ? 1 : 0));
    return row;
}

int DescribeQuery(proc::NativeCall& c) {
    const types::HostValue& query = c.args[0];
    if (query.kind == types::ValueKind::Null) return 0;
    const bool add_keys =
        c.args.size() > 1 && c.args[1].kind == types::ValueKind::Integer && c.args[1].i != 0;
    Statement st(c.conn);
    if (const int rc = st.Prepare(query.bytes, c.message_arg); rc != 0) return rc;
    if (!st.IsQuery()) {
        c.message_arg = query.bytes;
        return -130; // Invalid statement: only a query has result columns to describe
    }
    sqlite3* db = c.conn.Db();
    std::vector<std::pair<std::string, std::string>> read; // the base columns the query reads
    std::int64_t number = 0;
    // The columns of a query with branches come from every branch, not from the first one's table.
    const bool compound = IsCompoundQuery(query.bytes);
    for (int i = 0; i < static_cast<int>(st.Columns.size()); ++i) {
        const Column& col = st.Columns[static_cast<std::size_t>(i)];
        BaseColumn base;
        const char* table = sqlite3_column_table_name(st.Stmt, i);
        const char* origin = sqlite3_column_origin_name(st.Stmt, i);
        if (table && origin && !compound) {
            if (const int rc = LookUp(db, table, origin, base); rc != SQLITE_OK)
                return c.conn.Fail(rc, c.message_arg);
            if (base.found) read.emplace_back(base.table, base.column);
        }
        c.rows.push_back(DescribeRow(++number, col.Name, col.Type, col.Nullable, base, false));
    }
    if (!add_keys) return 0;
    // The key columns of each base table the query reads that its select list leaves out, so a
    // client can find a row again.
    std::vector<std::string> tables;
    for (const auto& [table, column] : read)
        if (std::find(tables.begin(), tables.end(), table) == tables.end()) tables.push_back(table);
    for (const std::string& table : tables) {
        std::vector<std::string> keys;
        if (const int rc = KeyColumns(db, table, keys); rc != SQLITE_OK)
            return c.conn.Fail(rc, c.message_arg);
        for (const std::string& key : keys) {
            if (std::find(read.begin(), read.end(), std::make_pair(table, key)) != read.end()) continue;
            BaseColumn base;
            if (const int rc = LookUp(db, table, key, base); rc != SQLITE_OK)
                return c.conn.Fail(rc, c.message_arg);
            const char* decl = nullptr;
            sqlite3_table_column_metadata(db, nullptr, table.c_str(), key.c_str(), &decl, nullptr, nullptr,
                                          nullptr, nullptr);
            const types::DeclaredType type = types::ParseDeclaredType(decl ? decl : "");
            c.rows.push_back(DescribeRow(++number, key, type, false, base, true));
        }
    }
    return 0;
}

} // namespace

void RegisterDescribeQuery() {
    static std::once_flag once;
    std::call_once(once, [] {
        proc::NativeProcedure p;
        p.name = "sa_describe_query";
        p.params = {{"query", proc::ParamMode::In, "long varchar"}, {"add_keys", proc::ParamMode::In, "bit"}};
        p.result = {{"column_number", "integer"},
                    {"name", "varchar(128)"},
                    {"domain_id", "smallint"},
                    {"domain_name", "varchar(128)"},
                    {"domain_name_with_size", "varchar(160)"},
                    {"width", "integer"},
                    {"scale", "integer"},
                    {"declared_width", "integer"},
                    {"user_type_id", "smallint"},
                    {"user_type_name", "varchar(128)"},
                    {"correlation_name", "varchar(128)"},
                    {"base_table_id", "unsigned integer"},
                    {"base_column_id", "unsigned integer"},
                    {"base_owner_name", "varchar(128)"},
                    {"base_table_name", "varchar(128)"},
                    {"base_column_name", "varchar(128)"},
                    {"nulls_allowed", "bit"},
                    {"is_autoincrement", "bit"},
                    {"is_key_column", "bit"},
                    {"is_added_key_column", "bit"}};
        p.fn = DescribeQuery;
        proc::RegisterNative(std::move(p));
    });
}

} // namespace asaengine::cursor
