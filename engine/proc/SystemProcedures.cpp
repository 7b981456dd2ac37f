// The system procedures that report on connections and databases (sa_conn_info, sa_conn_list,
// sa_db_info) and list the tables (sp_tables), as natives over what the server of this process knows: the connections of the
// caller's database that this process holds.
#include "engine/proc/SystemProcedures.h"

#include <sqlite3.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "engine/proc/Native.h"
#include "engine/server/Connection.h"

namespace asaengine::proc {
namespace {

types::HostValue Int(std::int64_t v) {
    types::HostValue h;
    h.kind = types::ValueKind::Integer;
    h.i = v;
    return h;
}

types::HostValue Text(std::string_view s) {
    types::HostValue h;
    h.kind = types::ValueKind::Text;
    h.bytes = std::string(s);
    return h;
}

// The connection number asked for (NULL: all), from the first argument.
bool Wanted(const NativeCall& c, int number) {
    if (c.args.empty() || c.args[0].kind == types::ValueKind::Null) return true;
    if (c.args[0].kind == types::ValueKind::Integer) return c.args[0].i == number;
    return std::to_string(number) == c.args[0].bytes;
}

// The connections of the database by number, with their names and users.
struct LiveConnection {
    int number;
    std::string name, user;
};
std::vector<LiveConnection> Connections(server::Database& db) {
    std::vector<LiveConnection> out;
    {
        std::lock_guard live(db.LiveLock);
        for (const server::Connection* conn : db.Live) out.push_back({conn->Number(), conn->Name, conn->UserName()});
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.number < b.number; });
    return out;
}

int ConnInfo(NativeCall& c) {
    server::Database& db = c.conn.GetDatabase();
    const std::vector<LiveConnection> live = Connections(db);
    std::lock_guard g(db.ChangesLock);
    for (const LiveConnection& conn : live) {
        const int number = conn.number;
        if (!Wanted(c, number)) continue;
        int blocked_on = 0;
        std::string lock_table;
        if (auto w = db.Waits.find(number); w != db.Waits.end()) blocked_on = w->second;
        int uncommitted = 0;
        for (const auto& [table, holders] : db.Changed)
            if (holders.count(number)) ++uncommitted;
        if (blocked_on)
            for (const auto& [table, holders] : db.Changed)
                if (holders.count(blocked_on)) lock_table = table;
        c.rows.push_back({Int(number), Text(conn.name), Text(conn.user), Int(0), Text(""), Text(""),
                          Text("local"), Text(""), Int(0), Int(0), Int(blocked_on), Int(0), Int(0), Text(lock_table),
                          Int(uncommitted), Int(0)});
    }
    return 0;
}

int ConnList(NativeCall& c) {
    for (const LiveConnection& conn : Connections(c.conn.GetDatabase()))
        if (Wanted(c, conn.number)) c.rows.push_back({Int(conn.number)});
    return 0;
}

int DbInfo(NativeCall& c) {
    if (!c.args.empty() && c.args[0].kind != types::ValueKind::Null &&
        !(c.args[0].kind == types::ValueKind::Integer && c.args[0].i == 0))
        return 0; // the caller's database is number 0; no other is reported
    server::Database& db = c.conn.GetDatabase();
    long long page_size = 0;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(c.conn.Db(), "PRAGMA page_size", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        page_size = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    const std::size_t connections = Connections(db).size();
    c.rows.push_back({Int(0), Text(db.Name), Text(db.File), Int(static_cast<std::int64_t>(connections)),
                      Int(page_size), Text(db.File.empty() ? "" : db.File + "-wal")});
    return 0;
}

// The text of an argument ("" for NULL or a missing one).
std::string Arg(const NativeCall& c, std::size_t k) {
    if (k >= c.args.size() || c.args[k].kind == types::ValueKind::Null) return {};
    if (c.args[k].kind == types::ValueKind::Integer) return std::to_string(c.args[k].i);
    return c.args[k].bytes;
}

// sp_tables(table_name, table_owner, table_qualifier, table_type): the tables and views whose name
// and owner match the patterns (LIKE wildcards, NULL for any) and whose type is in the list of
// quoted types ('TABLE', 'VIEW', 'SYSTEM TABLE'; NULL for all). The engine's catalog is SYS's.
int Tables(NativeCall& c) {
    const std::string name = Arg(c, 0), owner = Arg(c, 1), qualifier = Arg(c, 2), type_list = Arg(c, 3);
    server::Database& db = c.conn.GetDatabase();
    if (!qualifier.empty() && qualifier != "%" && sqlite3_stricmp(qualifier.c_str(), db.Name.c_str()) != 0) return 0;
    std::vector<std::string> wanted;
    for (std::size_t p = type_list.find('\''); p != std::string::npos; p = type_list.find('\'', p + 1)) {
        const std::size_t e = type_list.find('\'', p + 1);
        if (e == std::string::npos) break;
        wanted.push_back(type_list.substr(p + 1, e - p - 1));
        p = e;
    }
    if (wanted.empty() && !type_list.empty()) wanted.push_back(type_list);
    sqlite3_stmt* st = nullptr;
    const char* sql =
        "SELECT u.user_name, t.table_name, CASE WHEN t.creator = 0 THEN 'SYSTEM TABLE' WHEN t.table_type = 'VIEW' "
        "THEN 'VIEW' ELSE 'TABLE' END AS type FROM SYSTABLE t JOIN SYSUSERPERM u ON u.user_id = t.creator "
        "WHERE t.table_name LIKE ?1 ESCAPE '\\' AND u.user_name LIKE ?2 ESCAPE '\\' ORDER BY 3, 1, 2";
    int rc = sqlite3_prepare_v2(c.conn.Db(), sql, -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_text(st, 1, name.empty() ? "%" : name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, owner.empty() ? "%" : owner.c_str(), -1, SQLITE_TRANSIENT);
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            auto col = [&](int k) {
                const auto* t = sqlite3_column_text(st, k);
                return std::string(t ? reinterpret_cast<const char*>(t) : "");
            };
            const std::string type = col(2);
            if (!wanted.empty() && std::none_of(wanted.begin(), wanted.end(), [&](const std::string& w) {
                    return sqlite3_stricmp(w.c_str(), type.c_str()) == 0;
                }))
                continue;
            types::HostValue remarks;
            c.rows.push_back({Text(db.Name), Text(col(0)), Text(col(1)), Text(type), remarks});
        }
    }
    sqlite3_finalize(st);
    return rc == SQLITE_DONE ? 0 : c.conn.Fail(rc, c.message_arg);
}

// The ODBC type code, precision, length and radix sp_columns reports for a declared type.
struct ColumnFacts {
    int data_type = 12;
    long long precision = 0, length = 0;
    bool radix = false;
};
ColumnFacts FactsOf(const types::DeclaredType& t) {
    ColumnFacts f;
    f.length = t.width;
    f.precision = t.width;
    switch (t.sqltype) {
    case DT_TINYINT: f = {-6, 3, 1, true}; break;
    case DT_BIT: f = {-7, 1, 1, false}; break;
    case DT_SMALLINT: f = {5, 5, 2, true}; break;
    case DT_UNSSMALLINT: f = {5, 5, 2, true}; break;
    case DT_INT: f = {4, 10, 4, true}; break;
    case DT_UNSINT: f = {4, 10, 4, true}; break;
    case DT_BIGINT: f = {-5, 19, 8, true}; break;
    case DT_UNSBIGINT: f = {-5, 20, 8, true}; break;
    case DT_FLOAT: f = {7, 7, 4, true}; break;
    case DT_DOUBLE: f = {8, 15, 8, true}; break;
    case DT_DECIMAL: f = {2, t.sqllen & 0xFF, (t.sqllen & 0xFF) + 2, true}; break;
    case DT_DATE: f = {9, 10, 6, false}; break;
    case DT_TIME: f = {10, 8, 6, false}; break;
    case DT_TIMESTAMP: f = {11, 26, 16, false}; break;
    case DT_FIXCHAR: f.data_type = 1; break;
    case DT_VARCHAR: f.data_type = 12; break;
    case DT_LONGVARCHAR: f = {-1, 2147483647, 2147483647, false}; break;
    case DT_NFIXCHAR: f.data_type = -8; break;
    case DT_NVARCHAR: f.data_type = -9; break;
    case DT_LONGNVARCHAR: f = {-10, 2147483647, 2147483647, false}; break;
    case DT_BINARY: f.data_type = t.uuid ? -11 : -3; break;
    case DT_LONGBINARY: f = {-4, 2147483647, 2147483647, false}; break;
    default: break;
    }
    return f;
}

// sp_columns(table_name, table_owner, table_qualifier, column_name): the columns of the tables and
// views whose name, owner and column name match the patterns (LIKE wildcards, NULL for any), in
// their order.
int Columns(NativeCall& c) {
    const std::string name = Arg(c, 0), owner = Arg(c, 1), qualifier = Arg(c, 2), column = Arg(c, 3);
    server::Database& db = c.conn.GetDatabase();
    if (!qualifier.empty() && qualifier != "%" && sqlite3_stricmp(qualifier.c_str(), db.Name.c_str()) != 0) return 0;
    sqlite3_stmt* st = nullptr;
    const char* sql =
        "SELECT u.user_name, t.table_name, c.column_name, c.base_type_str, sa_domain_id(c.base_type_str), c.scale, "
        "c.nulls, c.column_id, c.\"default\" FROM SYSTABLE t JOIN SYSUSERPERM u ON u.user_id = t.creator "
        "JOIN SYSCOLUMN c ON c.table_id = t.table_id "
        "WHERE t.table_name LIKE ?1 ESCAPE '\\' AND u.user_name LIKE ?2 ESCAPE '\\' AND c.column_name LIKE ?3 "
        "ESCAPE '\\' ORDER BY 1, 2, c.column_id";
    int rc = sqlite3_prepare_v2(c.conn.Db(), sql, -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_text(st, 1, name.empty() ? "%" : name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, owner.empty() ? "%" : owner.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, column.empty() ? "%" : column.c_str(), -1, SQLITE_TRANSIENT);
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            auto col = [&](int k) {
                const auto* t = sqlite3_column_text(st, k);
                return std::string(t ? reinterpret_cast<const char*>(t) : "");
            };
            const types::DeclaredType type = types::ParseDeclaredType(col(3));
            const ColumnFacts f = FactsOf(type);
            auto number = [](long long v) {
                types::HostValue h;
                h.kind = types::ValueKind::Integer;
                h.i = v;
                return h;
            };
            types::HostValue scale = number(sqlite3_column_int64(st, 5)), radix = number(10), none;
            if (!f.radix) radix = none;
            if (type.sqltype != DT_DECIMAL && !f.radix) scale = none;
            const std::string type_name(types::DomainName(type.domain_id ? type.domain_id
                                                                            : static_cast<std::int16_t>(sqlite3_column_int(st, 4))));
            c.rows.push_back({Text(db.Name), Text(col(0)), Text(col(1)), Text(col(2)), number(f.data_type),
                              Text(type_name.empty() ? col(3) : type_name), number(f.precision), number(f.length), scale,
                              radix, number(col(6) == "Y" ? 1 : 0), none, number(sqlite3_column_int64(st, 7)),
                              sqlite3_column_type(st, 8) == SQLITE_NULL ? none : Text(col(8))});
        }
    }
    sqlite3_finalize(st);
    return rc == SQLITE_DONE ? 0 : c.conn.Fail(rc, c.message_arg);
}

// sp_pkeys(table_name, table_owner, table_qualifier): the primary key columns of a table, in key order.
int PrimaryKeys(NativeCall& c) {
    const std::string name = Arg(c, 0), owner = Arg(c, 1), qualifier = Arg(c, 2);
    server::Database& db = c.conn.GetDatabase();
    if (!qualifier.empty() && qualifier != "%" && sqlite3_stricmp(qualifier.c_str(), db.Name.c_str()) != 0) return 0;
    sqlite3_stmt* st = nullptr;
    const char* sql =
        "SELECT u.user_name, t.table_name, k.name, k.pk FROM SYSTABLE t JOIN SYSUSERPERM u ON u.user_id = t.creator, "
        "pragma_table_info(t.table_name) k WHERE k.pk > 0 AND t.table_type = 'BASE' AND t.table_name LIKE ?1 "
        "ESCAPE '\\' AND u.user_name LIKE ?2 ESCAPE '\\' ORDER BY 1, 2, 4";
    int rc = sqlite3_prepare_v2(c.conn.Db(), sql, -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_text(st, 1, name.empty() ? "%" : name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, owner.empty() ? "%" : owner.c_str(), -1, SQLITE_TRANSIENT);
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            auto col = [&](int k) {
                const auto* t = sqlite3_column_text(st, k);
                return std::string(t ? reinterpret_cast<const char*>(t) : "");
            };
            types::HostValue seq;
            seq.kind = types::ValueKind::Integer;
            seq.i = sqlite3_column_int64(st, 3);
            c.rows.push_back({Text(db.Name), Text(col(0)), Text(col(1)), Text(col(2)), seq, Text(col(1))});
        }
    }
    sqlite3_finalize(st);
    return rc == SQLITE_DONE ? 0 : c.conn.Fail(rc, c.message_arg);
}

} // namespace

void RegisterSystemProcedures() {
    static std::once_flag once;
    std::call_once(once, [] {
        const NativeParam conn{"connidparm", ParamMode::In, "integer"};
        NativeProcedure info;
        info.name = "sa_conn_info";
        info.params = {conn};
        info.result = {{"Number", "integer"},       {"Name", "varchar(255)"},      {"Userid", "varchar(255)"},
                       {"DBNumber", "integer"},     {"LastReqTime", "varchar(255)"}, {"ReqType", "varchar(255)"},
                       {"CommLink", "varchar(255)"}, {"NodeAddr", "varchar(255)"}, {"ClientPort", "integer"},
                       {"ServerPort", "integer"},   {"BlockedOn", "integer"},      {"LockRowID", "bigint"},
                       {"LockIndexID", "integer"},  {"LockTable", "varchar(255)"}, {"UncommitOps", "integer"},
                       {"ParentConnection", "integer"}};
        info.fn = ConnInfo;
        RegisterNative(std::move(info));
        NativeProcedure list;
        list.name = "sa_conn_list";
        list.params = {conn, {"dbidparm", ParamMode::In, "integer"}};
        list.result = {{"Number", "integer"}};
        list.fn = ConnList;
        RegisterNative(std::move(list));
        NativeProcedure db;
        db.name = "sa_db_info";
        db.params = {{"dbidparm", ParamMode::In, "integer"}};
        db.result = {{"Number", "integer"}, {"Alias", "varchar(255)"},   {"File", "varchar(255)"},
                     {"ConnCount", "integer"}, {"PageSize", "integer"}, {"LogName", "varchar(255)"}};
        db.fn = DbInfo;
        RegisterNative(std::move(db));
        NativeProcedure tables;
        tables.name = "sp_tables";
        tables.params = {{"table_name", ParamMode::In, "char(128)"},
                         {"table_owner", ParamMode::In, "char(128)"},
                         {"table_qualifier", ParamMode::In, "char(128)"},
                         {"table_type", ParamMode::In, "char(128)"}};
        tables.result = {{"TABLE_QUALIFIER", "char(128)"}, {"TABLE_OWNER", "char(128)"},
                         {"TABLE_NAME", "char(128)"},      {"TABLE_TYPE", "char(128)"},
                         {"REMARKS", "varchar(254)"}};
        tables.fn = Tables;
        RegisterNative(std::move(tables));
        NativeProcedure columns;
        columns.name = "sp_columns";
        columns.params = {{"table_name", ParamMode::In, "char(128)"},
                          {"table_owner", ParamMode::In, "char(128)"},
                          {"table_qualifier", ParamMode::In, "char(128)"},
                          {"column_name", ParamMode::In, "char(128)"}};
        columns.result = {{"table_qualifier", "char(128)"}, {"table_owner", "char(128)"}, {"table_name", "char(128)"},
                          {"column_name", "char(128)"},     {"data_type", "smallint"},    {"type_name", "char(128)"},
                          {"precision", "integer"},         {"length", "integer"},        {"scale", "smallint"},
                          {"radix", "smallint"},            {"nullable", "smallint"},     {"remarks", "varchar(254)"},
                          {"colid", "integer"},             {"column_def", "varchar(254)"}};
        columns.fn = Columns;
        RegisterNative(std::move(columns));
        NativeProcedure keys;
        keys.name = "sp_pkeys";
        keys.params = {{"table_name", ParamMode::In, "char(128)"},
                       {"table_owner", ParamMode::In, "char(128)"},
                       {"table_qualifier", ParamMode::In, "char(128)"}};
        keys.result = {{"table_qualifier", "char(128)"}, {"table_owner", "char(128)"}, {"table_name", "char(128)"},
                       {"column_name", "char(128)"},     {"key_seq", "smallint"},      {"pk_name", "char(128)"}};
        keys.fn = PrimaryKeys;
        RegisterNative(std::move(keys));
    });
}

} // namespace asaengine::proc
