// Object ids and owners: sa_object follows sqlite_master after every DDL statement, so the SYS
// views keep ids stable across statements and know who created what. DEFAULT AUTOINCREMENT
// columns get the trigger that numbers them.
#include <string>
#include <utility>
#include <vector>

#include "engine/abi/Structures.h"
#include "engine/catalog/Catalog.h"
#include "engine/catalog/Permissions.h"
#include "engine/catalog/SqliteUtil.h"
#include "engine/types/HostTypes.h"

namespace asaengine::catalog {

using detail::Exec;
using detail::Quote;
using detail::Stmt;

int UserStatement(sqlite3* db, const sql::Translation& t, int user_id, std::string* message_arg); // Users.cpp
int DdlBookkeeping(sqlite3* db, const sql::Translation& t, int user_id, std::string* message_arg);

int SyncObjects(sqlite3* db, int creator_if_new) {
    std::string err;
    if (Exec(db,
             "DELETE FROM sa_object WHERE name NOT IN "
             "(SELECT name FROM sqlite_master WHERE type IN ('table', 'view', 'index'))",
             err) != SQLITE_OK)
        return SQLE_UNABLE_TO_START_DATABASE;
    // Tables and views first, so that a new index takes the creator of its table.
    const char* add_tables =
        "INSERT INTO sa_object(name, type, table_name, creator) "
        "SELECT s.name, s.type, s.tbl_name, ?1 FROM sqlite_master s "
        "WHERE s.type IN ('table', 'view') AND s.name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
        "AND s.name NOT IN (SELECT name FROM sa_object) ORDER BY s.rowid";
    const char* add_indexes =
        "INSERT INTO sa_object(name, type, table_name, creator) "
        "SELECT s.name, 'index', s.tbl_name, coalesce((SELECT t.creator FROM sa_object t WHERE t.name = s.tbl_name), ?1) "
        "FROM sqlite_master s WHERE s.type = 'index' AND s.name NOT IN (SELECT name FROM sa_object) ORDER BY s.rowid";
    for (const char* sql : {add_tables, add_indexes}) {
        Stmt s(db, sql);
        if (!s.Ok()) return SQLE_UNABLE_TO_START_DATABASE;
        s.Bind(1, static_cast<long long>(creator_if_new));
        if (s.Step() != SQLITE_DONE) return SQLE_UNABLE_TO_START_DATABASE;
    }
    return 0;
}

namespace {

long long ObjectId(sqlite3* db, const std::string& name) {
    Stmt s(db, "SELECT object_id FROM sa_object WHERE name = ?1");
    if (!s.Ok()) return 0;
    s.Bind(1, name);
    return s.Step() == SQLITE_ROW ? s.Int(0) : 0;
}

// Numbers the column as SQL Anywhere does: a row inserted without a value gets one more than the
// greatest value the column holds. The trigger's name carries the table's id and the column, which
// is how SYS.SYSCOLUMN shows the column's default as "autoincrement".
int InstallAutoincrement(sqlite3* db, const std::string& table, const std::string& column) {
    const long long id = ObjectId(db, table);
    if (!id) return SQLE_TABLE_NOT_FOUND;
    const std::string trigger = "sa_autoincrement$" + std::to_string(id) + "$" + column;
    const std::string t = Quote(table), c = Quote(column);
    std::string sql = "CREATE TRIGGER IF NOT EXISTS " + Quote(trigger) + " AFTER INSERT ON " + t +
                      " FOR EACH ROW WHEN NEW." + c + " IS NULL BEGIN UPDATE " + t + " SET " + c +
                      " = (SELECT coalesce(max(" + c + "), 0) + 1 FROM " + t + ") WHERE rowid = NEW.rowid; END";
    std::string err;
    return Exec(db, sql, err) == SQLITE_OK ? 0 : SQLE_UNABLE_TO_START_DATABASE;
}

// NOT NULL of an autoincrement column: inserts are filled in after the row is in, so the check
// moves to updates; SYS.SYSCOLUMN reads the guard's presence as nulls = 'N'.
int InstallNotNullGuard(sqlite3* db, const std::string& table, const std::string& column) {
    const long long id = ObjectId(db, table);
    if (!id) return SQLE_TABLE_NOT_FOUND;
    const std::string trigger = "sa_notnull$" + std::to_string(id) + "$" + column;
    const std::string t = Quote(table), c = Quote(column);
    std::string message = "NOT NULL constraint failed: " + table + "." + column;
    std::string quoted_message = "'";
    for (char ch : message) {
        if (ch == '\'') quoted_message += '\'';
        quoted_message += ch;
    }
    quoted_message += "'";
    std::string sql = "CREATE TRIGGER IF NOT EXISTS " + Quote(trigger) + " BEFORE UPDATE OF " + c + " ON " + t +
                      " FOR EACH ROW WHEN NEW." + c + " IS NULL BEGIN SELECT RAISE(ABORT, " + quoted_message +
                      "); END";
    std::string err;
    return Exec(db, sql, err) == SQLITE_OK ? 0 : SQLE_UNABLE_TO_START_DATABASE;
}

// Declared lengths on store. A value longer than its column's CHAR/VARCHAR/BINARY(n) (bytes) or
// NCHAR/NVARCHAR(n) (characters) fails the statement with -638: after a row goes in or changes, a
// trigger of the table reads it back and refuses it. The triggers use SQLite's own functions only,
// so any SQLite connection can still write the file. A connection whose string_rtruncation option
// is OFF adds temporary triggers of its own (UseTruncation) that cut the values first: SQLite runs
// a connection's temporary triggers before the file's.
struct LengthColumn {
    std::string quoted;
    std::string length;
    char unit; // 'c' characters, 'b' bytes
};

std::vector<LengthColumn> LengthColumns(sqlite3* db, const std::string& table) {
    std::vector<LengthColumn> out;
    Stmt s(db, "SELECT name, type FROM pragma_table_info(?1)");
    if (!s.Ok()) return out;
    s.Bind(1, table);
    while (s.Step() == SQLITE_ROW) {
        const types::DeclaredType type = types::ParseDeclaredType(s.Text(1));
        char unit = 0;
        switch (type.sqltype) {
        case DT_FIXCHAR:
        case DT_VARCHAR:
        case DT_BINARY: unit = 'b'; break;
        case DT_NFIXCHAR:
        case DT_NVARCHAR: unit = 'c'; break;
        default: break;
        }
        // A UNIQUEIDENTIFIER is kept as its text form: its 16 bytes are no limit on that.
        if (type.uuid) unit = 0;
        if (!unit || type.width <= 0 || type.domain_id == 0) continue;
        out.push_back({Quote(s.Text(0)), std::to_string(type.width), unit});
    }
    return out;
}

// Ranges on store: a number beyond its column's integer type or NUMERIC(p, s) precision fails the
// statement with -158, as SQL Anywhere's "value out of range for destination" (SQLite would keep
// 300 in a TINYINT). The condition on the row's new values, "" when the table has no such column.
std::string RangeCondition(sqlite3* db, const std::string& table) {
    std::string out;
    Stmt s(db, "SELECT name, type FROM pragma_table_info(?1)");
    if (!s.Ok()) return out;
    s.Bind(1, table);
    while (s.Step() == SQLITE_ROW) {
        const types::DeclaredType type = types::ParseDeclaredType(s.Text(1));
        if (type.domain_id == 0) continue;
        const std::string v = "NEW." + Quote(s.Text(0));
        std::string cond;
        auto between = [&](const char* below, const char* above) {
            // Reals count as cut toward zero, as the stored integer would be.
            cond = v + " <= " + below + " OR " + v + " >= " + above;
        };
        switch (type.sqltype) {
        case DT_TINYINT: between("-1", "256"); break;
        case DT_SMALLINT: between("-32769", "32768"); break;
        case DT_INT: between("-2147483649", "2147483648"); break;
        case DT_UNSSMALLINT: between("-1", "65536"); break;
        case DT_UNSINT: between("-1", "4294967296"); break;
        case DT_DECIMAL: {
            const int p = type.sqllen & 0xFF, sc = type.sqllen >> 8;
            if (p - sc > 18 || p < sc) break;
            std::string limit = "1" + std::string(static_cast<std::size_t>(p - sc), '0');
            cond = "round(abs(" + v + "), " + std::to_string(sc) + ") >= " + limit;
            break;
        }
        default: break;
        }
        if (cond.empty()) continue;
        if (!out.empty()) out += " OR ";
        out += "(typeof(" + v + ") IN ('integer', 'real') AND (" + cond + "))";
    }
    return out;
}

std::string LengthOf(const std::string& value, char unit) {
    return unit == 'c' ? "length(" + value + ")" : "length(CAST(" + value + " AS BLOB))";
}

int InstallLengthChecks(sqlite3* db, const std::string& table) {
    const long long id = ObjectId(db, table);
    if (!id) return 0;
    std::string err;
    for (const char* event : {"insert", "update"}) {
        const std::string name = "sa_length$" + std::to_string(id) + "$" + event;
        if (Exec(db, "DROP TRIGGER IF EXISTS " + Quote(name), err) != SQLITE_OK) return SQLE_UNABLE_TO_START_DATABASE;
    }
    const std::vector<LengthColumn> columns = LengthColumns(db, table);
    const std::string range = RangeCondition(db, table);
    if (columns.empty() && range.empty()) return 0;
    const std::string t = Quote(table);
    std::string quick, stored, names;
    for (const LengthColumn& c : columns) {
        if (!quick.empty()) quick += " OR ", stored += " OR ", names += ", ";
        quick += LengthOf("NEW." + c.quoted, c.unit) + " > " + c.length;
        stored += LengthOf(c.quoted, c.unit) + " > " + c.length;
        names += c.quoted;
    }
    {
        // The update trigger watches every column that has a check.
        Stmt s(db, "SELECT name FROM pragma_table_info(?1)");
        s.Bind(1, table);
        std::string all;
        while (s.Ok() && s.Step() == SQLITE_ROW) all += (all.empty() ? "" : ", ") + Quote(s.Text(0));
        if (!range.empty()) names = all;
    }
    // The values as written are looked at first; only a row that had a long one is read back.
    std::string when, steps;
    if (!range.empty()) {
        when = "(" + range + ")";
        steps = "SELECT RAISE(ABORT, 'SQLCODE -158: ') WHERE " + range + "; ";
    }
    if (!columns.empty()) {
        const std::string read_back = "(" + quick + ") AND EXISTS (SELECT 1 FROM " + t + " WHERE rowid = NEW.rowid AND (" +
                                      stored + "))";
        when += (when.empty() ? "" : " OR ") + read_back;
        steps += "SELECT RAISE(ABORT, 'SQLCODE -638: ') WHERE " + read_back + "; ";
    }
    const std::string body = " FOR EACH ROW WHEN " + when + " BEGIN " + steps + "END";
    if (Exec(db, "CREATE TRIGGER " + Quote("sa_length$" + std::to_string(id) + "$insert") + " AFTER INSERT ON " + t + body,
             err) != SQLITE_OK ||
        Exec(db, "CREATE TRIGGER " + Quote("sa_length$" + std::to_string(id) + "$update") + " AFTER UPDATE OF " +
                     names + " ON " + t + body,
             err) != SQLITE_OK)
        return SQLE_UNABLE_TO_START_DATABASE;
    return 0;
}

} // namespace

int UseTruncation(sqlite3* db, bool cut) {
    std::string err;
    std::vector<std::string> existing;
    {
        Stmt s(db, "SELECT name FROM sqlite_temp_master WHERE type = 'trigger' AND name LIKE 'sa#_cut$%' ESCAPE '#'");
        while (s.Ok() && s.Step() == SQLITE_ROW) existing.push_back(s.Text(0));
    }
    for (const std::string& name : existing)
        if (Exec(db, "DROP TRIGGER IF EXISTS temp." + Quote(name), err) != SQLITE_OK) return SQLE_UNABLE_TO_START_DATABASE;
    if (!cut) return 0;
    std::vector<std::pair<std::string, std::string>> tables; // table, id
    {
        Stmt s(db, "SELECT tbl_name, substr(name, 11, length(name) - 17) FROM sqlite_master WHERE type = 'trigger' "
                   "AND name LIKE 'sa#_length$%$insert' ESCAPE '#'");
        while (s.Ok() && s.Step() == SQLITE_ROW) tables.emplace_back(s.Text(0), s.Text(1));
    }
    for (const auto& [table, id] : tables) {
        const std::vector<LengthColumn> columns = LengthColumns(db, table);
        if (columns.empty()) continue;
        const std::string t = Quote(table);
        std::string when, set, names;
        for (const LengthColumn& c : columns) {
            if (!when.empty()) when += " OR ", set += ", ", names += ", ";
            when += LengthOf("NEW." + c.quoted, c.unit) + " > " + c.length;
            const char* unit = c.unit == 'c' ? "'c'" : "'b'";
            set += c.quoted + " = CASE WHEN typeof(NEW." + c.quoted + ") = 'blob' THEN sa_truncate(NEW." + c.quoted +
                   ", " + c.length + ", 'x') ELSE sa_truncate(NEW." + c.quoted + ", " + c.length + ", " + unit + ") END";
            names += c.quoted;
        }
        const std::string body = " FOR EACH ROW WHEN " + when + " BEGIN UPDATE " + t + " SET " + set +
                                 " WHERE rowid = NEW.rowid; END";
        if (Exec(db, "CREATE TEMP TRIGGER " + Quote("sa_cut$" + id + "$insert") + " AFTER INSERT ON main." + t + body,
                 err) != SQLITE_OK ||
            Exec(db, "CREATE TEMP TRIGGER " + Quote("sa_cut$" + id + "$update") + " AFTER UPDATE OF " + names +
                         " ON main." + t + body,
                 err) != SQLITE_OK)
            return SQLE_UNABLE_TO_START_DATABASE;
    }
    return 0;
}

int BeforeStatement(sqlite3* db, const sql::Translation& t) {
    if (t.kind != sql::StatementKind::Ddl || t.ddl != sql::DdlKind::AlterTable) return 0;
    const long long id = ObjectId(db, t.table);
    if (!id) return 0;
    std::string err;
    for (const char* event : {"insert", "update"}) {
        const std::string name = "sa_length$" + std::to_string(id) + "$" + event;
        if (Exec(db, "DROP TRIGGER IF EXISTS " + Quote(name), err) != SQLITE_OK) return SQLE_UNABLE_TO_START_DATABASE;
    }
    return 0;
}

int AfterStatement(sqlite3* db, const sql::Translation& t, int user_id, std::string* message_arg) {
    using sql::StatementKind;
    if (t.kind == StatementKind::CreateUser || t.kind == StatementKind::DropUser) {
        if (const int rc = UserStatement(db, t, user_id, message_arg); rc != 0) return rc;
        // A dropped user's privileges and memberships go with it; prepared statements are judged anew.
        if (const int rc = ForgetOrphanPrivileges(db); rc != 0) return rc;
        return BumpPermissionVersion(db);
    }
    if (t.kind != StatementKind::Ddl) return 0;
    if (const int rc = DdlBookkeeping(db, t, user_id, message_arg); rc != 0) return rc;
    if (const int rc = ForgetOrphanPrivileges(db); rc != 0) return rc;
    return BumpPermissionVersion(db);
}

int EnsureDomainStorage(sqlite3* db) {
    std::string err;
    if (Exec(db, "CREATE TABLE IF NOT EXISTS main.sa_domain(name TEXT PRIMARY KEY COLLATE NOCASE, "
                 "definition TEXT NOT NULL, creator INTEGER NOT NULL, source TEXT)",
             err) != SQLITE_OK)
        return SQLE_UNABLE_TO_START_DATABASE;
    // Like every engine table it is the catalog's (SYS), closed to every user's statements.
    if (Exec(db, "INSERT INTO sa_object(name, type, table_name, creator) SELECT 'sa_domain', 'table', "
                 "'sa_domain', 0 WHERE NOT EXISTS (SELECT 1 FROM sa_object WHERE name = 'sa_domain')",
             err) != SQLITE_OK)
        return SQLE_UNABLE_TO_START_DATABASE;
    // The columns declared with a domain (tables made before this have none listed).
    if (Exec(db, "CREATE TABLE IF NOT EXISTS main.sa_domain_column(table_name TEXT NOT NULL COLLATE NOCASE, "
                 "column_name TEXT NOT NULL COLLATE NOCASE, domain TEXT NOT NULL COLLATE NOCASE, "
                 "PRIMARY KEY (table_name, column_name))",
             err) != SQLITE_OK)
        return SQLE_UNABLE_TO_START_DATABASE;
    if (Exec(db, "INSERT INTO sa_object(name, type, table_name, creator) SELECT 'sa_domain_column', 'table', "
                 "'sa_domain_column', 0 WHERE NOT EXISTS (SELECT 1 FROM sa_object WHERE name = 'sa_domain_column')",
             err) != SQLITE_OK)
        return SQLE_UNABLE_TO_START_DATABASE;
    return 0;
}

namespace {

// Whether the list of columns of a domain exists: 1 or 0, or SQLE_UNABLE_TO_START_DATABASE when
// the schema cannot be read (the caller's failure then tells why).
int HasDomainColumns(sqlite3* db) {
    Stmt s(db, "SELECT 1 FROM main.sqlite_master WHERE type = 'table' AND name = 'sa_domain_column'");
    if (!s.Ok()) return SQLE_UNABLE_TO_START_DATABASE;
    const int rc = s.Step();
    if (rc == SQLITE_ROW) return 1;
    return rc == SQLITE_DONE ? 0 : SQLE_UNABLE_TO_START_DATABASE;
}

// Which columns use a domain, kept with CREATE TABLE, ALTER TABLE and DROP TABLE.
int NoteDomainColumns(sqlite3* db, const sql::Translation& t) {
    const bool forget = t.ddl == sql::DdlKind::DropTable || t.ddl == sql::DdlKind::CreateTable;
    const bool renamed = t.ddl == sql::DdlKind::AlterTable && !t.new_name.empty();
    if (t.domain_columns.empty()) {
        if (!forget && !renamed) return 0;
        const int listed = HasDomainColumns(db);
        if (listed <= 0) return listed;
    }
    if (EnsureDomainStorage(db) != 0) return SQLE_UNABLE_TO_START_DATABASE;
    if (forget) {
        Stmt s(db, "DELETE FROM main.sa_domain_column WHERE table_name = ?1");
        if (!s.Ok()) return SQLE_UNABLE_TO_START_DATABASE;
        s.Bind(1, t.table);
        if (s.Step() != SQLITE_DONE) return SQLE_UNABLE_TO_START_DATABASE;
    }
    if (renamed) {
        Stmt s(db, "UPDATE main.sa_domain_column SET table_name = ?2 WHERE table_name = ?1");
        if (!s.Ok()) return SQLE_UNABLE_TO_START_DATABASE;
        s.Bind(1, t.table);
        s.Bind(2, t.new_name);
        if (s.Step() != SQLITE_DONE) return SQLE_UNABLE_TO_START_DATABASE;
    }
    for (const auto& [column, domain] : t.domain_columns) {
        Stmt s(db, "INSERT OR REPLACE INTO main.sa_domain_column(table_name, column_name, domain) VALUES(?1, ?2, ?3)");
        if (!s.Ok()) return SQLE_UNABLE_TO_START_DATABASE;
        s.Bind(1, t.table);
        s.Bind(2, column);
        s.Bind(3, domain);
        if (s.Step() != SQLITE_DONE) return SQLE_UNABLE_TO_START_DATABASE;
    }
    return 0;
}

// A column of a table that still exists, declared with the domain: SQL Anywhere's catalog refuses
// to drop a user type a column refers to (-198). Listed columns that are gone no longer count.
int DomainInUse(sqlite3* db, const std::string& domain, std::string* message_arg) {
    if (const int listed = HasDomainColumns(db); listed <= 0) return listed;
    Stmt s(db, "SELECT d.table_name, d.column_name FROM main.sa_domain_column d WHERE d.domain = ?1 AND EXISTS "
               "(SELECT 1 FROM pragma_table_info(d.table_name) p WHERE p.name = d.column_name COLLATE NOCASE) "
               "ORDER BY d.table_name, d.column_name LIMIT 1");
    if (!s.Ok()) return SQLE_UNABLE_TO_START_DATABASE;
    s.Bind(1, domain);
    const int rc = s.Step();
    if (rc == SQLITE_DONE) return 0;
    if (rc != SQLITE_ROW) return SQLE_UNABLE_TO_START_DATABASE;
    if (message_arg) *message_arg = "SYSUSERTYPE\xff" + s.Text(1) + "\xff" + s.Text(0);
    return -198;
}

} // namespace

int DdlBookkeeping(sqlite3* db, const sql::Translation& t, int user_id, std::string* message_arg) {
    if (t.ddl == sql::DdlKind::DropDomain) {
        if (EnsureDomainStorage(db) != 0) return SQLE_UNABLE_TO_START_DATABASE;
        if (const int rc = DomainInUse(db, t.domain.name, message_arg); rc != 0) return rc;
        Stmt s(db, "DELETE FROM main.sa_domain WHERE name = ?1");
        if (!s.Ok()) return SQLE_UNABLE_TO_START_DATABASE;
        s.Bind(1, t.domain.name);
        if (s.Step() != SQLITE_DONE) return SQLE_UNABLE_TO_START_DATABASE;
        if (sqlite3_changes(db) == 0 && !t.domain.if_exists) {
            // No domain of that name: the name is no data type, as in a column definition.
            if (message_arg) *message_arg = t.domain.name;
            return -131;
        }
        return 0;
    }
    if (t.ddl == sql::DdlKind::CreateDomain) {
        // The domains users make, by name; CREATE TABLE reads them through the translation context.
        if (EnsureDomainStorage(db) != 0) return SQLE_UNABLE_TO_START_DATABASE;
        Stmt s(db, "INSERT INTO main.sa_domain(name, definition, creator, source) VALUES(?1, ?2, ?3, ?4)");
        if (!s.Ok()) return SQLE_UNABLE_TO_START_DATABASE;
        s.Bind(1, t.domain.name);
        s.Bind(2, t.domain.definition);
        s.Bind(3, static_cast<long long>(user_id));
        s.Bind(4, t.source);
        const int rc = s.Step();
        if (rc == SQLITE_CONSTRAINT || (rc & 0xff) == SQLITE_CONSTRAINT) {
            if (message_arg) *message_arg = t.domain.name;
            return -110;
        }
        if (rc != SQLITE_DONE) return SQLE_UNABLE_TO_START_DATABASE;
        return 0;
    }
    if (t.ddl == sql::DdlKind::AlterTable && !t.new_name.empty()) {
        // A renamed table keeps its id (and the triggers named after it stay valid).
        Stmt s(db, "UPDATE sa_object SET name = ?2 WHERE name = ?1 AND type = 'table'");
        if (!s.Ok()) return SQLE_UNABLE_TO_START_DATABASE;
        s.Bind(1, t.table);
        s.Bind(2, t.new_name);
        if (s.Step() != SQLITE_DONE) return SQLE_UNABLE_TO_START_DATABASE;
        Stmt ix(db, "UPDATE sa_object SET table_name = ?2 WHERE table_name = ?1 AND type = 'index'");
        if (ix.Ok()) {
            ix.Bind(1, t.table);
            ix.Bind(2, t.new_name);
            ix.Step();
        }
    }
    int creator = user_id;
    if (!t.owner.empty()) {
        Stmt o(db, "SELECT user_id FROM main.sa_user WHERE user_name = ?1");
        if (o.Ok()) {
            o.Bind(1, t.owner);
            if (o.Step() == SQLITE_ROW) creator = static_cast<int>(o.Int(0));
        }
    }
    if (int rc = SyncObjects(db, creator)) return rc;
    if (t.ddl == sql::DdlKind::CreateView && !t.source.empty()) {
        Stmt s(db, "UPDATE sa_object SET source = ?2 WHERE name = ?1 AND type = 'view'");
        if (!s.Ok()) return SQLE_UNABLE_TO_START_DATABASE;
        s.Bind(1, t.table);
        s.Bind(2, t.source);
        s.Step();
    }
    if (const int rc = NoteDomainColumns(db, t); rc != 0) return rc;
    if (t.ddl == sql::DdlKind::CreateTable || t.ddl == sql::DdlKind::AlterTable) {
        const std::string& table = t.new_name.empty() ? t.table : t.new_name;
        if (int rc = InstallLengthChecks(db, table)) {
            if (message_arg) *message_arg = table;
            return rc;
        }
    }
    for (const std::string& column : t.autoincrement_columns) {
        if (int rc = InstallAutoincrement(db, t.table, column)) {
            if (message_arg) *message_arg = t.table;
            return rc;
        }
        for (const std::string& nn : t.not_null_columns) {
            if (nn != column) continue;
            if (int rc = InstallNotNullGuard(db, t.table, column)) return rc;
        }
        if (t.ddl == sql::DdlKind::AlterTable) {
            // A column added to a table with rows numbers those rows in their order, from 1.
            const std::string tq = Quote(t.table), cq = Quote(column);
            std::string err;
            if (Exec(db, "UPDATE " + tq + " SET " + cq + " = q.n FROM (SELECT rowid AS r, row_number() OVER "
                         "(ORDER BY rowid) AS n FROM " + tq + ") AS q WHERE " + tq + ".rowid = q.r AND " + tq + "." +
                         cq + " IS NULL",
                     err) != SQLITE_OK)
                return SQLE_UNABLE_TO_START_DATABASE;
        }
    }
    return 0;
}

} // namespace asaengine::catalog
