// The system procedures that report on connections and databases (sa_conn_info, sa_conn_list,
// sa_db_info), over what the server of this process knows: the connections of the caller's database
// that this process holds; and those that list the catalog (sp_tables, sp_columns, sp_pkeys, sp_fkeys,
// sp_stored_procedures, sp_sproc_columns, sp_special_columns, sp_helptext), one table of queries over
// the SYS views.
#include "engine/proc/SystemProcedures.h"

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/proc/Native.h"
#include "engine/server/Connection.h"

namespace asaengine::proc {
namespace {

types::HostValue Int(std::int64_t v) { return types::IntValue(v); }
types::HostValue Text(std::string_view s) { return types::TextValue(s); }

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

types::HostValue None() {
    return {};
}

// One row of a catalog query as SQLite gives it.
struct QueryRow {
    sqlite3_stmt* st;
    std::string Str(int k) const {
        const auto* t = sqlite3_column_text(st, k);
        return std::string(t ? reinterpret_cast<const char*>(t) : "");
    }
    std::int64_t Number(int k) const { return sqlite3_column_int64(st, k); }
    bool IsNull(int k) const { return sqlite3_column_type(st, k) == SQLITE_NULL; }
    // The column's text, NULL as NULL.
    types::HostValue TextOrNull(int k) const { return IsNull(k) ? None() : Text(Str(k)); }
};

using ResultRows = std::vector<std::vector<types::HostValue>>;

// A system procedure that lists part of the catalog: its parameters and result columns, the query
// over the SYS views that finds its rows, the values that query's ?1, ?2, ... take from the call's
// arguments, and how each row of the query becomes rows of the result (none, one or several).
struct CatalogProcedure {
    const char* name;
    std::vector<NativeParam> params;
    std::vector<NativeColumn> result;
    // Arguments that name the database: empty, "%" or the database's name (any case); another name
    // lists nothing.
    std::vector<std::size_t> qualifiers;
    const char* sql;
    std::function<std::vector<std::string>(const NativeCall&)> binds;
    std::function<void(const QueryRow&, const NativeCall&, ResultRows&)> emit;
};

// Binds: the arguments as LIKE patterns, NULL or empty standing for any.
std::function<std::vector<std::string>(const NativeCall&)> Patterns(std::vector<std::size_t> args) {
    return [args](const NativeCall& c) {
        std::vector<std::string> out;
        for (std::size_t k : args) {
            std::string v = Arg(c, k);
            out.push_back(v.empty() ? "%" : v);
        }
        return out;
    };
}

int RunCatalogProcedure(const CatalogProcedure& p, NativeCall& c) {
    const server::Database& db = c.conn.GetDatabase();
    for (std::size_t k : p.qualifiers) {
        const std::string qualifier = Arg(c, k);
        if (!qualifier.empty() && qualifier != "%" &&
            sqlite3_stricmp(qualifier.c_str(), db.Name.c_str()) != 0)
            return 0;
    }
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(c.conn.Db(), p.sql, -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        const std::vector<std::string> values = p.binds(c);
        for (std::size_t k = 0; k < values.size(); ++k)
            sqlite3_bind_text(st, static_cast<int>(k + 1), values[k].c_str(), -1, SQLITE_TRANSIENT);
        const QueryRow row{st};
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            p.emit(row, c, c.rows);
    }
    sqlite3_finalize(st);
    return rc == SQLITE_DONE ? 0 : c.conn.Fail(rc, c.message_arg);
}

// The ODBC type code, precision, length and radix the column procedures report for a declared type.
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
    case DT_TINYINT:
        f = {-6, 3, 1, true};
        break;
    case DT_BIT:
        f = {-7, 1, 1, false};
        break;
    case DT_SMALLINT:
    case DT_UNSSMALLINT:
        f = {5, 5, 2, true};
        break;
    case DT_INT:
    case DT_UNSINT:
        f = {4, 10, 4, true};
        break;
    case DT_BIGINT:
        f = {-5, 19, 8, true};
        break;
    case DT_UNSBIGINT:
        f = {-5, 20, 8, true};
        break;
    case DT_FLOAT:
        f = {7, 7, 4, true};
        break;
    case DT_DOUBLE:
        f = {8, 15, 8, true};
        break;
    case DT_DECIMAL:
        f = {2, t.sqllen & 0xFF, (t.sqllen & 0xFF) + 2, true};
        break;
    case DT_DATE:
        f = {9, 10, 6, false};
        break;
    case DT_TIME:
        f = {10, 8, 6, false};
        break;
    case DT_TIMESTAMP:
        f = {11, 26, 16, false};
        break;
    case DT_FIXCHAR:
        f.data_type = 1;
        break;
    case DT_VARCHAR:
        f.data_type = 12;
        break;
    case DT_LONGVARCHAR:
        f = {-1, 2147483647, 2147483647, false};
        break;
    case DT_NFIXCHAR:
        f.data_type = -8;
        break;
    case DT_NVARCHAR:
        f.data_type = -9;
        break;
    case DT_LONGNVARCHAR:
        f = {-10, 2147483647, 2147483647, false};
        break;
    case DT_BINARY:
        f.data_type = t.uuid ? -11 : -3;
        break;
    case DT_LONGBINARY:
        f = {-4, 2147483647, 2147483647, false};
        break;
    default:
        break;
    }
    return f;
}

// The part of a column row the column procedures share: data_type, type_name, precision, length,
// scale and radix of a declared type (scale only for exact numerics and the other radix types).
void AppendTypeFacts(const types::DeclaredType& type, std::int64_t scale, const std::string& type_text,
                     std::vector<types::HostValue>& out) {
    const ColumnFacts f = FactsOf(type);
    const std::string type_name(types::DomainName(type.domain_id));
    out.push_back(Int(f.data_type));
    out.push_back(Text(type_name.empty() ? type_text : type_name));
    out.push_back(Int(f.precision));
    out.push_back(Int(f.length));
    out.push_back(type.sqltype == DT_DECIMAL || f.radix ? Int(scale) : None());
    out.push_back(f.radix ? Int(10) : None());
}

// The declared type of a procedure parameter or result column from its domain, width and scale.
types::DeclaredType ParameterType(std::int16_t domain_id, std::int64_t width, std::int64_t scale) {
    std::string text(types::DomainName(domain_id));
    const types::DeclaredType bare = types::ParseDeclaredType(text);
    switch (bare.sqltype) {
    case DT_FIXCHAR:
    case DT_VARCHAR:
    case DT_NFIXCHAR:
    case DT_NVARCHAR:
    case DT_BINARY:
        if (width > 0) text += "(" + std::to_string(width) + ")";
        break;
    case DT_DECIMAL:
        if (width > 0) text += "(" + std::to_string(width) + "," + std::to_string(scale) + ")";
        break;
    default:
        break;
    }
    return types::ParseDeclaredType(text);
}

// ODBC's referential actions as sp_fkeys reports them; SQL Anywhere's default is RESTRICT.
std::int64_t ReferentialAction(const std::string& action) {
    if (sqlite3_stricmp(action.c_str(), "CASCADE") == 0) return 0;
    if (sqlite3_stricmp(action.c_str(), "SET NULL") == 0) return 2;
    if (sqlite3_stricmp(action.c_str(), "SET DEFAULT") == 0) return 4;
    return 1;
}

// sp_helptext's object: "owner.name" or a bare name (then of any owner).
std::vector<std::string> ObjectName(const NativeCall& c) {
    const std::string object = Arg(c, 0);
    const std::size_t dot = object.find('.');
    if (dot == std::string::npos) return {object, ""};
    return {object.substr(dot + 1), object.substr(0, dot)};
}

NativeParam Name128(const char* name) {
    return {name, ParamMode::In, "char(128)"};
}

const std::vector<CatalogProcedure>& CatalogProcedures() {
    static const std::vector<CatalogProcedure> procedures = {
        // sp_tables(table_name, table_owner, table_qualifier, table_type): the tables and views whose
        // name and owner match and whose type is in the list of quoted types ('TABLE', 'VIEW',
        // 'SYSTEM TABLE'; NULL for all). The engine's catalog is SYS's.
        {"sp_tables",
         {Name128("table_name"), Name128("table_owner"), Name128("table_qualifier"), Name128("table_type")},
         {{"TABLE_QUALIFIER", "char(128)"},
          {"TABLE_OWNER", "char(128)"},
          {"TABLE_NAME", "char(128)"},
          {"TABLE_TYPE", "char(128)"},
          {"REMARKS", "varchar(254)"}},
         {2},
         "SELECT u.user_name, t.table_name, CASE WHEN t.creator = 0 THEN 'SYSTEM TABLE' WHEN t.table_type = "
         "'VIEW' THEN 'VIEW' ELSE 'TABLE' END AS type FROM SYSTABLE t JOIN SYSUSERPERM u ON u.user_id = "
         "t.creator WHERE t.table_name LIKE ?1 ESCAPE '\\' AND u.user_name LIKE ?2 ESCAPE '\\' ORDER BY 3, "
         "1, 2",
         Patterns({0, 1}),
         [](const QueryRow& r, const NativeCall& c, ResultRows& out) {
             const std::string type_list = Arg(c, 3);
             std::vector<std::string> wanted;
             for (std::size_t p = type_list.find('\''); p != std::string::npos;
                  p = type_list.find('\'', p + 1)) {
                 const std::size_t e = type_list.find('\'', p + 1);
                 if (e == std::string::npos) break;
                 wanted.push_back(type_list.substr(p + 1, e - p - 1));
                 p = e;
             }
             if (wanted.empty() && !type_list.empty()) wanted.push_back(type_list);
             const std::string type = r.Str(2);
             if (!wanted.empty() && std::none_of(wanted.begin(), wanted.end(), [&](const std::string& w) {
                     return sqlite3_stricmp(w.c_str(), type.c_str()) == 0;
                 }))
                 return;
             out.push_back(
                 {Text(c.conn.GetDatabase().Name), Text(r.Str(0)), Text(r.Str(1)), Text(type), None()});
         }},
        // sp_columns(table_name, table_owner, table_qualifier, column_name): the columns of the
        // tables and views whose name, owner and column name match, in their order.
        {"sp_columns",
         {Name128("table_name"), Name128("table_owner"), Name128("table_qualifier"), Name128("column_name")},
         {{"table_qualifier", "char(128)"},
          {"table_owner", "char(128)"},
          {"table_name", "char(128)"},
          {"column_name", "char(128)"},
          {"data_type", "smallint"},
          {"type_name", "char(128)"},
          {"precision", "integer"},
          {"length", "integer"},
          {"scale", "smallint"},
          {"radix", "smallint"},
          {"nullable", "smallint"},
          {"remarks", "varchar(254)"},
          {"colid", "integer"},
          {"column_def", "varchar(254)"}},
         {2},
         "SELECT u.user_name, t.table_name, c.column_name, c.base_type_str, sa_domain_id(c.base_type_str), "
         "c.scale, c.nulls, c.column_id, c.\"default\" FROM SYSTABLE t JOIN SYSUSERPERM u ON u.user_id = "
         "t.creator JOIN SYSCOLUMN c ON c.table_id = t.table_id WHERE t.table_name LIKE ?1 ESCAPE '\\' AND "
         "u.user_name LIKE ?2 ESCAPE '\\' AND c.column_name LIKE ?3 ESCAPE '\\' ORDER BY 1, 2, c.column_id",
         Patterns({0, 1, 3}),
         [](const QueryRow& r, const NativeCall& c, ResultRows& out) {
             types::DeclaredType type = types::ParseDeclaredType(r.Str(3));
             if (!type.domain_id) type.domain_id = static_cast<std::int16_t>(r.Number(4));
             std::vector<types::HostValue> row = {Text(c.conn.GetDatabase().Name), Text(r.Str(0)),
                                                  Text(r.Str(1)), Text(r.Str(2))};
             AppendTypeFacts(type, r.Number(5), r.Str(3), row);
             row.push_back(Int(r.Str(6) == "Y" ? 1 : 0));
             row.push_back(None());
             row.push_back(Int(r.Number(7)));
             row.push_back(r.TextOrNull(8));
             out.push_back(std::move(row));
         }},
        // sp_pkeys(table_name, table_owner, table_qualifier): the primary key columns of the base
        // tables, in key order.
        {"sp_pkeys",
         {Name128("table_name"), Name128("table_owner"), Name128("table_qualifier")},
         {{"table_qualifier", "char(128)"},
          {"table_owner", "char(128)"},
          {"table_name", "char(128)"},
          {"column_name", "char(128)"},
          {"key_seq", "smallint"},
          {"pk_name", "char(128)"}},
         {2},
         "SELECT u.user_name, t.table_name, k.name, k.pk FROM SYSTABLE t JOIN SYSUSERPERM u ON u.user_id = "
         "t.creator, pragma_table_info(t.table_name) k WHERE k.pk > 0 AND t.table_type = 'BASE' AND "
         "t.table_name LIKE ?1 ESCAPE '\\' AND u.user_name LIKE ?2 ESCAPE '\\' ORDER BY 1, 2, 4",
         Patterns({0, 1}),
         [](const QueryRow& r, const NativeCall& c, ResultRows& out) {
             out.push_back({Text(c.conn.GetDatabase().Name), Text(r.Str(0)), Text(r.Str(1)), Text(r.Str(2)),
                            Int(r.Number(3)), Text(r.Str(1))});
         }},
        // sp_fkeys(pktable_name, pktable_owner, pktable_qualifier, fktable_name, fktable_owner,
        // fktable_qualifier): one row per column of each foreign key from a matching foreign table
        // to a matching primary table, by foreign table, primary table, key and position. A key that
        // names no columns of the primary table references its primary key.
        {"sp_fkeys",
         {Name128("pktable_name"), Name128("pktable_owner"), Name128("pktable_qualifier"),
          Name128("fktable_name"), Name128("fktable_owner"), Name128("fktable_qualifier")},
         {{"pktable_qualifier", "char(128)"},
          {"pktable_owner", "char(128)"},
          {"pktable_name", "char(128)"},
          {"pkcolumn_name", "char(128)"},
          {"fktable_qualifier", "char(128)"},
          {"fktable_owner", "char(128)"},
          {"fktable_name", "char(128)"},
          {"fkcolumn_name", "char(128)"},
          {"key_seq", "smallint"},
          {"update_rule", "smallint"},
          {"delete_rule", "smallint"}},
         {2, 5},
         "SELECT pu.user_name, p.table_name, coalesce(k.\"to\", (SELECT x.name FROM "
         "pragma_table_info(p.table_name) x WHERE x.pk = k.seq + 1)), fu.user_name, f.table_name, "
         "k.\"from\", k.seq + 1, k.on_update, k.on_delete FROM SYSTABLE f JOIN SYSUSERPERM fu ON fu.user_id "
         "= f.creator, pragma_foreign_key_list(f.table_name) k JOIN SYSTABLE p ON p.table_name = "
         "k.\"table\" COLLATE NOCASE JOIN SYSUSERPERM pu ON pu.user_id = p.creator WHERE f.table_type = "
         "'BASE' AND p.table_name LIKE ?1 ESCAPE '\\' AND pu.user_name LIKE ?2 ESCAPE '\\' AND f.table_name "
         "LIKE ?3 ESCAPE '\\' AND fu.user_name LIKE ?4 ESCAPE '\\' ORDER BY fu.user_name, f.table_name, "
         "pu.user_name, p.table_name, k.id, k.seq",
         Patterns({0, 1, 3, 4}),
         [](const QueryRow& r, const NativeCall& c, ResultRows& out) {
             const std::string& q = c.conn.GetDatabase().Name;
             out.push_back({Text(q), Text(r.Str(0)), Text(r.Str(1)), Text(r.Str(2)), Text(q), Text(r.Str(3)),
                            Text(r.Str(4)), Text(r.Str(5)), Int(r.Number(6)),
                            Int(ReferentialAction(r.Str(7))), Int(ReferentialAction(r.Str(8)))});
         }},
        // sp_stored_procedures(sp_name, sp_owner, sp_qualifier): the procedures and functions whose
        // name and owner match, with the counts of their IN and OUT arguments and whether they
        // declare a result set; procedure_type 1 for a procedure, 2 for a function.
        {"sp_stored_procedures",
         {Name128("sp_name"), Name128("sp_owner"), Name128("sp_qualifier")},
         {{"procedure_qualifier", "char(128)"},
          {"procedure_owner", "char(128)"},
          {"procedure_name", "char(128)"},
          {"num_input_params", "integer"},
          {"num_output_params", "integer"},
          {"num_result_sets", "integer"},
          {"remarks", "varchar(254)"},
          {"procedure_type", "smallint"}},
         {2},
         "SELECT u.user_name, p.proc_name, (SELECT count(*) FROM SYSPROCPARM x WHERE x.proc_id = p.proc_id "
         "AND x.parm_type = 0 AND x.parm_mode_in = 'Y'), (SELECT count(*) FROM SYSPROCPARM x WHERE "
         "x.proc_id = p.proc_id AND x.parm_type = 0 AND x.parm_mode_out = 'Y'), EXISTS (SELECT 1 FROM "
         "SYSPROCPARM x WHERE x.proc_id = p.proc_id AND x.parm_type = 1), p.remarks, EXISTS (SELECT 1 FROM "
         "SYSPROCPARM x WHERE x.proc_id = p.proc_id AND x.parm_type = 4) FROM SYSPROCEDURE p JOIN "
         "SYSUSERPERM u ON u.user_id = p.creator WHERE p.proc_name LIKE ?1 ESCAPE '\\' AND u.user_name LIKE "
         "?2 ESCAPE '\\' ORDER BY 1, 2",
         Patterns({0, 1}),
         [](const QueryRow& r, const NativeCall& c, ResultRows& out) {
             out.push_back({Text(c.conn.GetDatabase().Name), Text(r.Str(0)), Text(r.Str(1)), Int(r.Number(2)),
                            Int(r.Number(3)), Int(r.Number(4)), r.TextOrNull(5), Int(r.Number(6) ? 2 : 1)});
         }},
        // sp_sproc_columns(sp_name, sp_owner, sp_qualifier, column_name): the arguments, result
        // columns and return value of the matching procedures. column_type as ODBC counts it: 1 IN,
        // 2 INOUT, 4 OUT, 3 a result column, 5 the return value.
        {"sp_sproc_columns",
         {Name128("sp_name"), Name128("sp_owner"), Name128("sp_qualifier"), Name128("column_name")},
         {{"procedure_qualifier", "char(128)"},
          {"procedure_owner", "char(128)"},
          {"procedure_name", "char(128)"},
          {"column_name", "char(128)"},
          {"column_type", "smallint"},
          {"data_type", "smallint"},
          {"type_name", "char(128)"},
          {"precision", "integer"},
          {"length", "integer"},
          {"scale", "smallint"},
          {"radix", "smallint"},
          {"nullable", "smallint"},
          {"remarks", "varchar(254)"}},
         {2},
         "SELECT u.user_name, p.proc_name, x.parm_name, x.parm_type, x.parm_mode_in, x.parm_mode_out, "
         "x.domain_id, x.width, x.scale FROM SYSPROCEDURE p JOIN SYSUSERPERM u ON u.user_id = p.creator "
         "JOIN SYSPROCPARM x ON x.proc_id = p.proc_id WHERE p.proc_name LIKE ?1 ESCAPE '\\' AND u.user_name "
         "LIKE ?2 ESCAPE '\\' AND coalesce(x.parm_name, '') LIKE ?3 ESCAPE '\\' ORDER BY 1, 2, x.parm_id",
         Patterns({0, 1, 3}),
         [](const QueryRow& r, const NativeCall& c, ResultRows& out) {
             const std::int64_t parm_type = r.Number(3);
             const bool in = r.Str(4) == "Y", out_mode = r.Str(5) == "Y";
             const std::int64_t column_type = parm_type == 1   ? 3
                                              : parm_type == 4 ? 5
                                              : in && out_mode ? 2
                                              : out_mode       ? 4
                                                               : 1;
             const types::DeclaredType type =
                 ParameterType(static_cast<std::int16_t>(r.Number(6)), r.Number(7), r.Number(8));
             std::vector<types::HostValue> row = {Text(c.conn.GetDatabase().Name), Text(r.Str(0)),
                                                  Text(r.Str(1)), r.TextOrNull(2), Int(column_type)};
             AppendTypeFacts(type, r.Number(8), std::string(types::DomainName(type.domain_id)), row);
             row.push_back(Int(1));
             row.push_back(None());
             out.push_back(std::move(row));
         }},
        // sp_special_columns(table_name, table_owner, table_qualifier, col_type): with col_type 'R'
        // (the default) the columns that identify a row, its primary key; with 'V' the columns that
        // change by themselves when a row is updated, of which the engine has none.
        {"sp_special_columns",
         {Name128("table_name"),
          Name128("table_owner"),
          Name128("table_qualifier"),
          {"col_type", ParamMode::In, "char(1)"}},
         {{"scope", "integer"},
          {"column_name", "char(128)"},
          {"data_type", "smallint"},
          {"type_name", "char(128)"},
          {"precision", "integer"},
          {"length", "integer"},
          {"scale", "smallint"},
          {"pseudo_column", "smallint"}},
         {2},
         "SELECT c.column_name, c.base_type_str, sa_domain_id(c.base_type_str), c.scale FROM SYSTABLE t "
         "JOIN SYSUSERPERM u ON u.user_id = t.creator JOIN SYSCOLUMN c ON c.table_id = t.table_id WHERE "
         "c.pkey = 'Y' AND t.table_type = 'BASE' AND t.table_name LIKE ?1 ESCAPE '\\' AND u.user_name LIKE "
         "?2 ESCAPE '\\' AND upper(?3) <> 'V' ORDER BY u.user_name, t.table_name, c.column_id",
         [](const NativeCall& c) {
             std::vector<std::string> out = Patterns({0, 1})(c);
             const std::string col_type = Arg(c, 3);
             out.push_back(col_type.empty() ? "R" : col_type);
             return out;
         },
         [](const QueryRow& r, const NativeCall&, ResultRows& out) {
             types::DeclaredType type = types::ParseDeclaredType(r.Str(1));
             if (!type.domain_id) type.domain_id = static_cast<std::int16_t>(r.Number(2));
             std::vector<types::HostValue> facts;
             AppendTypeFacts(type, r.Number(3), r.Str(1), facts);
             // scope 0: the row's identity holds while the cursor stands on it.
             out.push_back(
                 {Int(0), Text(r.Str(0)), facts[0], facts[1], facts[2], facts[3], facts[4], Int(1)});
         }},
        // sp_helptext(objname): the text of a view or procedure ("owner.name" or a bare name), one row
        // per line as it was written; nothing for a name that is neither.
        {"sp_helptext",
         {{"objname", ParamMode::In, "char(257)"}},
         {{"text", "long varchar"}},
         {},
         "SELECT coalesce(t.view_def, '') FROM SYSTABLE t JOIN SYSUSERPERM u ON u.user_id = t.creator WHERE "
         "t.table_type = 'VIEW' AND t.table_name = ?1 COLLATE NOCASE AND (?2 = '' OR u.user_name = ?2 "
         "COLLATE NOCASE) UNION ALL SELECT coalesce(p.proc_defn, '') FROM SYSPROCEDURE p JOIN SYSUSERPERM u "
         "ON u.user_id = p.creator WHERE p.proc_name = ?1 COLLATE NOCASE AND (?2 = '' OR u.user_name = ?2 "
         "COLLATE NOCASE)",
         ObjectName,
         [](const QueryRow& r, const NativeCall&, ResultRows& out) {
             const std::string text = r.Str(0);
             std::size_t begin = 0;
             while (begin < text.size()) {
                 std::size_t end = text.find('\n', begin);
                 if (end == std::string::npos) end = text.size();
                 std::size_t stop = end;
                 if (stop > begin && text[stop - 1] == '\r') --stop;
                 out.push_back({Text(std::string_view(text).substr(begin, stop - begin))});
                 begin = end + 1;
             }
         }},
    };
    return procedures;
}

} // namespace

void RegisterSystemProcedures() {
    static std::once_flag once;
    std::call_once(once, [] {
        const NativeParam conn{"connidparm", ParamMode::In, "integer"};
        NativeProcedure info;
        info.name = "sa_conn_info";
        info.params = {conn};
        info.result = {
            {"Number", "integer"},          {"Name", "varchar(255)"},        {"Userid", "varchar(255)"},
            {"DBNumber", "integer"},        {"LastReqTime", "varchar(255)"}, {"ReqType", "varchar(255)"},
            {"CommLink", "varchar(255)"},   {"NodeAddr", "varchar(255)"},    {"ClientPort", "integer"},
            {"ServerPort", "integer"},      {"BlockedOn", "integer"},        {"LockRowID", "bigint"},
            {"LockIndexID", "integer"},     {"LockTable", "varchar(255)"},   {"UncommitOps", "integer"},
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
        db.result = {{"Number", "integer"},    {"Alias", "varchar(255)"}, {"File", "varchar(255)"},
                     {"ConnCount", "integer"}, {"PageSize", "integer"},   {"LogName", "varchar(255)"}};
        db.fn = DbInfo;
        RegisterNative(std::move(db));
        for (const CatalogProcedure& p : CatalogProcedures()) {
            NativeProcedure native;
            native.name = p.name;
            native.params = p.params;
            native.result = p.result;
            native.fn = [&p](NativeCall& c) { return RunCatalogProcedure(p, c); };
            RegisterNative(std::move(native));
        }
    });
}

} // namespace asaengine::proc
