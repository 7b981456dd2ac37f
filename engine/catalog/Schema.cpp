// The catalog a new database starts with. Engine tables (sa_*) hold what SQLite's own schema does
// not know (users, owners, object ids, procedures); the SYS views join them with sqlite_master and
// the pragma table functions, so tables, columns and indexes are read from the schema as it is.
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "engine/abi/Structures.h"
#include "engine/catalog/Catalog.h"
#include "engine/catalog/Password.h"
#include "engine/catalog/Permissions.h"
#include "engine/catalog/SqliteUtil.h"
#include "engine/types/HostTypes.h"

namespace asaengine::catalog {

using detail::Exec;
using detail::Stmt;

namespace {

// The number kept as 'catalog_version' in sa_database. UpgradeCatalog compares it with the stored
// value, so a changed view in kViews reaches an existing database only when this number goes up
// too: a database holding 5 is rebuilt, one holding 6 or more is left alone.
constexpr int kCatalogVersion = 6;
// The views UpgradeCatalog drops before it runs kViews. A view made there with a plain CREATE VIEW
// must also be named here, or its creation fails on an older database because the old one still
// exists, and the whole upgrade rolls back. RowGenerator is left out because it is created with IF
// NOT EXISTS, so an upgrade keeps the one a database already has.
constexpr const char* kViewNames[] = {"SYSUSERPERMS", "SYSTABLE",       "SYSCOLUMN",   "SYSINDEX",     "SYSIXCOL",
                                      "SYSPROCEDURE", "SYSPROCPARM",    "SYSTABLEPERM", "SYSCOLPERM",   "SYSPROCPERM",
                                      "SYSGROUP",     "SYSGROUPS",      "SYSUSER",      "SYSLOGINPOLICY",
                                      "SYSLOGINPOLICYOPTION",           "SYSTAB",       "SYSTABCOL",    "SYSIDX",
                                      "SYSIDXCOL",    "SYSFKEY",        "SYSCOLUMNS",   "SYSUSERPERM",
                                      "SYSUSERAUTHORITY", "SYSUSERTYPE"};

// Run by CreateSchema alone, so existing databases never see a change made here. The views also
// read columns of sa_user that are not declared here, such as groupauth, and tables such as
// sa_group and sa_domain; the two Ensure calls that follow this script supply them. Names in
// sa_object are unique without regard to case and across types, so a table T and an index t cannot
// both be recorded.
constexpr const char* kSchema = R"SQL(
CREATE TABLE sa_database(name TEXT PRIMARY KEY, value TEXT);
CREATE TABLE sa_user(
    user_id INTEGER PRIMARY KEY,
    user_name TEXT NOT NULL UNIQUE COLLATE NOCASE,
    password_salt BLOB,
    password_hash BLOB,
    password_iterations INTEGER,
    dbaauth TEXT NOT NULL DEFAULT 'N',
    resourceauth TEXT NOT NULL DEFAULT 'N',
    remarks TEXT);
CREATE TABLE sa_object(
    object_id INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE COLLATE NOCASE,
    type TEXT NOT NULL,
    table_name TEXT COLLATE NOCASE,
    creator INTEGER NOT NULL,
    source TEXT);
CREATE TABLE sa_procedure(
    proc_id INTEGER PRIMARY KEY,
    proc_name TEXT NOT NULL COLLATE NOCASE,
    creator INTEGER NOT NULL,
    proc_defn TEXT,
    remarks TEXT);
CREATE TABLE sa_procparm(
    proc_id INTEGER NOT NULL,
    parm_id INTEGER NOT NULL,
    parm_name TEXT,
    parm_type INTEGER NOT NULL DEFAULT 0,
    parm_mode_in TEXT NOT NULL DEFAULT 'Y',
    parm_mode_out TEXT NOT NULL DEFAULT 'N',
    domain_id INTEGER,
    width INTEGER,
    scale INTEGER,
    "default" TEXT,
    PRIMARY KEY(proc_id, parm_id));
CREATE TABLE SYSDOMAIN(domain_id SMALLINT PRIMARY KEY, domain_name CHAR(128) NOT NULL, type_id SMALLINT);
CREATE TABLE DUMMY(dummy_col INTEGER NOT NULL);
INSERT INTO DUMMY VALUES(0);
)SQL";

// The SYS views. A database made by an older engine gets them anew when its catalog version is
// older than kCatalogVersion (AttachConnection); their tables stay as they are.
constexpr const char* kViews = R"SQL(
CREATE VIEW SYSUSERPERMS AS
    SELECT user_id, user_name, resourceauth, dbaauth, 'N' AS scheduleauth, groupauth AS user_group,
           'N' AS publishauth, 'N' AS remotedbaauth, remarks
    FROM sa_user;

CREATE VIEW SYSUSER AS
    SELECT user_id, user_name, NULL AS password, login_policy_id, failed_logins AS failed_login_attempts,
           remarks
    FROM sa_user;

CREATE VIEW SYSLOGINPOLICY AS
    SELECT policy_id AS login_policy_id, policy_name AS login_policy_name FROM sa_login_policy;

CREATE VIEW SYSLOGINPOLICYOPTION AS
    SELECT policy_id AS login_policy_id, 'max_failed_login_attempts' AS login_option_name,
           coalesce(CAST(max_failed_login_attempts AS TEXT), 'unlimited') AS login_option_value
    FROM sa_login_policy
    UNION ALL
    SELECT policy_id, 'locked', CASE locked WHEN 'Y' THEN 'ON' ELSE 'OFF' END FROM sa_login_policy;

CREATE VIEW SYSUSERAUTHORITY AS
    SELECT user_id, 'CONNECT' AS auth FROM sa_user WHERE password_hash IS NOT NULL
    UNION ALL SELECT user_id, 'DBA' FROM sa_user WHERE dbaauth = 'Y'
    UNION ALL SELECT user_id, 'RESOURCE' FROM sa_user WHERE resourceauth = 'Y'
    UNION ALL SELECT user_id, 'GROUP' FROM sa_user WHERE groupauth = 'Y';

CREATE VIEW SYSGROUP AS
    SELECT group_id, member_id AS group_member FROM sa_group;

CREATE VIEW SYSGROUPS AS
    SELECT g.user_name AS group_name, m.user_name AS member_name
    FROM sa_group x JOIN sa_user g ON g.user_id = x.group_id JOIN sa_user m ON m.user_id = x.member_id;

CREATE VIEW SYSTABLEPERM AS
    SELECT table_id AS stable_id, grantee, grantor, table_id AS ttable_id,
           CASE max(CASE WHEN privilege = 'S' AND column_name = '' THEN 1 + (grantable = 'Y') ELSE 0 END) WHEN 2 THEN 'G' WHEN 1 THEN 'Y' ELSE 'N' END AS selectauth,
           CASE max(CASE WHEN privilege = 'I' THEN 1 + (grantable = 'Y') ELSE 0 END) WHEN 2 THEN 'G' WHEN 1 THEN 'Y' ELSE 'N' END AS insertauth,
           CASE max(CASE WHEN privilege = 'D' THEN 1 + (grantable = 'Y') ELSE 0 END) WHEN 2 THEN 'G' WHEN 1 THEN 'Y' ELSE 'N' END AS deleteauth,
           CASE max(CASE WHEN privilege = 'U' AND column_name = '' THEN 1 + (grantable = 'Y') ELSE 0 END) WHEN 2 THEN 'G' WHEN 1 THEN 'Y' ELSE 'N' END AS updateauth,
           CASE WHEN max(privilege = 'U' AND column_name <> '') THEN 'Y' ELSE 'N' END AS updatecols,
           CASE max(CASE WHEN privilege = 'A' THEN 1 + (grantable = 'Y') ELSE 0 END) WHEN 2 THEN 'G' WHEN 1 THEN 'Y' ELSE 'N' END AS alterauth,
           CASE max(CASE WHEN privilege = 'R' AND column_name = '' THEN 1 + (grantable = 'Y') ELSE 0 END) WHEN 2 THEN 'G' WHEN 1 THEN 'Y' ELSE 'N' END AS referenceauth
    FROM sa_tableperm
    GROUP BY table_id, grantee, grantor;

CREATE VIEW SYSCOLPERM AS
    SELECT p.table_id, p.grantee, p.grantor, c.cid + 1 AS column_id, p.privilege AS privilege_type,
           p.grantable AS is_grantable
    FROM sa_tableperm p JOIN sa_object o ON o.object_id = p.table_id, pragma_table_xinfo(o.name) c
    WHERE p.column_name <> '' AND c.name = p.column_name COLLATE NOCASE;

CREATE VIEW SYSPROCPERM AS
    SELECT DISTINCT proc_id, grantee FROM sa_procperm;

CREATE VIEW SYSTABLE AS
    SELECT o.object_id AS table_id, o.name AS table_name, o.creator AS creator,
           CASE s.type WHEN 'view' THEN 'VIEW' ELSE 'BASE' END AS table_type,
           CASE WHEN s.type = 'view' THEN coalesce(o.source, s.sql) END AS view_def,
           NULL AS remarks, 'SA' AS server_type
    FROM sa_object o JOIN sqlite_master s ON s.name = o.name COLLATE NOCASE AND s.type = o.type
    WHERE o.type IN ('table', 'view');

CREATE VIEW SYSCOLUMN AS
    SELECT o.object_id AS table_id, c.cid + 1 AS column_id, c.name AS column_name,
           sa_domain_id(c.type) AS domain_id, sa_type_width(c.type) AS width, sa_type_scale(c.type) AS scale,
           CASE WHEN c."notnull" OR c.pk > 0 OR EXISTS (SELECT 1 FROM sqlite_master g WHERE g.type = 'trigger'
                        AND g.name = 'sa_notnull$' || o.object_id || '$' || c.name) THEN 'N' ELSE 'Y' END AS nulls,
           CASE WHEN c.pk > 0 THEN 'Y' ELSE 'N' END AS pkey,
           CASE WHEN EXISTS (SELECT 1 FROM sqlite_master g WHERE g.type = 'trigger'
                                AND g.name = 'sa_autoincrement$' || o.object_id || '$' || c.name)
                THEN 'autoincrement' ELSE c.dflt_value END AS "default",
           c.type AS base_type_str, CASE WHEN c.hidden IN (2, 3) THEN 'C' ELSE 'R' END AS column_type,
           NULL AS remarks
    FROM sa_object o JOIN sqlite_master s ON s.name = o.name COLLATE NOCASE AND s.type = o.type,
         pragma_table_xinfo(o.name) c
    WHERE o.type IN ('table', 'view') AND c.hidden <> 1;

CREATE VIEW SYSINDEX AS
    SELECT t.object_id AS table_id, i.object_id AS index_id, i.name AS index_name, t.creator AS creator,
           CASE WHEN il.origin = 'u' THEN 'U' WHEN il."unique" THEN 'Y' ELSE 'N' END AS "unique",
           NULL AS remarks
    FROM sa_object t JOIN sqlite_master s ON s.name = t.name COLLATE NOCASE AND s.type = 'table',
         pragma_index_list(t.name) il JOIN sa_object i ON i.name = il.name COLLATE NOCASE
    WHERE t.type = 'table' AND il.origin <> 'pk';

CREATE VIEW SYSIXCOL AS
    SELECT t.object_id AS table_id, i.object_id AS index_id, x.seqno AS sequence, x.cid + 1 AS column_id,
           CASE WHEN x."desc" THEN 'D' ELSE 'A' END AS "order"
    FROM sa_object t JOIN sqlite_master s ON s.name = t.name COLLATE NOCASE AND s.type = 'table',
         pragma_index_list(t.name) il JOIN sa_object i ON i.name = il.name COLLATE NOCASE,
         pragma_index_xinfo(il.name) x
    WHERE t.type = 'table' AND il.origin <> 'pk' AND x.key = 1 AND x.cid >= 0;

CREATE VIEW SYSPROCEDURE AS
    SELECT proc_id, proc_name, creator, proc_defn, remarks FROM sa_procedure;

CREATE VIEW SYSPROCPARM AS
    SELECT proc_id, parm_id, parm_name, parm_type, parm_mode_in, parm_mode_out, domain_id, width, scale,
           "default"
    FROM sa_procparm;

CREATE VIEW SYSTAB AS
    SELECT table_id, 0 AS file_id, creator, table_name, CASE table_type WHEN 'VIEW' THEN 21 ELSE 1 END AS table_type,
           table_type AS table_type_str, table_id AS object_id, server_type
    FROM SYSTABLE;

CREATE VIEW SYSTABCOL AS
    SELECT table_id, column_id, column_name, domain_id, nulls, width, scale, table_id AS object_id, "default",
           base_type_str, column_type
    FROM SYSCOLUMN;

CREATE VIEW SYSIDX AS
    SELECT table_id, index_id, index_id AS object_id, index_name, 3 AS index_category,
           CASE "unique" WHEN 'U' THEN 2 WHEN 'Y' THEN 1 ELSE 4 END AS "unique", 0 AS file_id
    FROM SYSINDEX;

CREATE VIEW SYSIDXCOL AS
    SELECT table_id, index_id, sequence, column_id, "order" FROM SYSIXCOL;

CREATE VIEW SYSUSERPERM AS
    SELECT user_id, user_name, resourceauth, dbaauth, scheduleauth, user_group, publishauth, remotedbaauth, remarks
    FROM SYSUSERPERMS;

CREATE VIEW SYSFKEY AS
    SELECT f.object_id AS foreign_table_id, p.object_id AS primary_table_id, k.id + 1 AS foreign_key_id,
           group_concat(k."from", ',') AS foreign_columns, group_concat(k."to", ',') AS primary_columns
    FROM sa_object f JOIN sqlite_master s ON s.name = f.name COLLATE NOCASE AND s.type = 'table',
         pragma_foreign_key_list(f.name) k JOIN sa_object p ON p.name = k."table" COLLATE NOCASE
    WHERE f.type = 'table'
    GROUP BY f.object_id, p.object_id, k.id;

CREATE VIEW SYSCOLUMNS AS
    SELECT u.user_name AS creator, t.table_name AS tname, c.column_name AS cname, c.column_id AS colno,
           c.base_type_str AS coltype, c.nulls, c.width AS length, c.scale AS syslength, c.pkey AS in_primary_key,
           c."default" AS default_value, c.remarks
    FROM SYSCOLUMN c JOIN SYSTABLE t ON t.table_id = c.table_id LEFT JOIN sa_user u ON u.user_id = t.creator;

CREATE VIEW SYSUSERTYPE AS
    SELECT 99 + d.rowid AS type_id, d.creator, sa_domain_id(sa_domain_part(d.definition, 'type')) AS domain_id,
           sa_domain_part(d.definition, 'nulls') AS nulls, sa_type_width(sa_domain_part(d.definition, 'type')) AS width,
           sa_type_scale(sa_domain_part(d.definition, 'type')) AS scale, d.name AS type_name,
           sa_domain_part(d.definition, 'default') AS "default", sa_domain_part(d.definition, 'check') AS "check",
           sa_domain_part(d.definition, 'type') AS base_type_str
    FROM sa_domain d;

CREATE VIEW IF NOT EXISTS RowGenerator AS
    WITH RECURSIVE r(row_num) AS (SELECT 1 UNION ALL SELECT row_num + 1 FROM r WHERE row_num < 255)
    SELECT row_num FROM r;
)SQL";

// The domains SYSDOMAIN lists, with the host type each describes as.
struct DomainRow {
    // Becomes the primary key of SYSDOMAIN, so a repeated id would make the insert, and with it
    // CreateSchema, fail.
    int id;
    // The DT_ code stored as type_id; unlike the id it may repeat.
    int type_id;
};
// Ids have gaps and several may share one host type: 7 and 8 both describe as DT_FIXCHAR, 3 and 27
// as DT_DECIMAL. The names are not kept here but asked of types::DomainName when the rows are
// inserted. UpgradeCatalog does not read this table, so a row added here goes into new databases
// only.
constexpr DomainRow kDomains[] = {
    {1, DT_SMALLINT},    {2, DT_INT},          {3, DT_DECIMAL},     {4, DT_FLOAT},       {5, DT_DOUBLE},
    {6, DT_DATE},        {7, DT_FIXCHAR},      {8, DT_FIXCHAR},     {9, DT_VARCHAR},     {10, DT_LONGVARCHAR},
    {11, DT_BINARY},     {12, DT_LONGBINARY},  {13, DT_TIMESTAMP},  {14, DT_TIME},       {19, DT_TINYINT},
    {20, DT_BIGINT},     {21, DT_UNSINT},      {22, DT_UNSSMALLINT}, {23, DT_UNSBIGINT}, {24, DT_BIT},
    {27, DT_DECIMAL},    {28, DT_BINARY},      {32, DT_NFIXCHAR},   {33, DT_NVARCHAR},   {34, DT_LONGNVARCHAR},
};

} // namespace

// Answers 0 when the table cannot be read or has no such row. That is lower than any real version,
// so such a catalog counts as the oldest and is due for an upgrade.
int CatalogVersion(sqlite3* db) {
    Stmt s(db, "SELECT value FROM sa_database WHERE name = 'catalog_version'");
    return s.Ok() && s.Step() == SQLITE_ROW ? static_cast<int>(s.Int(0)) : 0;
}

// Brings an older catalog up to kCatalogVersion in one transaction: missing storage is added, the
// views are dropped and made again, the new number is written and the objects are recorded. Each
// step runs only while the earlier ones succeeded, so a failure falls through to the single
// ROLLBACK and the database keeps its old views and old number. Returns 0 when nothing had to be
// done.
int UpgradeCatalog(sqlite3* db) {
    // HasSchema comes first because a file without a catalog would also read as version 0 and
    // would otherwise be upgraded. A catalog with a higher number than this engine's is not
    // touched.
    if (!HasSchema(db) || CatalogVersion(db) >= kCatalogVersion) return 0;
    std::string err;
    // IMMEDIATE takes the write lock at the start, so another writer makes the upgrade fail here
    // and not halfway through. SQLite refuses BEGIN inside an open transaction, so the caller must
    // not have one.
    if (Exec(db, "BEGIN IMMEDIATE", err) != SQLITE_OK) return SQLE_UNABLE_TO_START_DATABASE;
    // Storage goes before the views, which select from the tables and columns added here.
    bool ok = EnsurePermissionStorage(db) == 0 && EnsureDomainStorage(db) == 0;
    // IF EXISTS is needed because an older catalog may lack views that came with a later version.
    for (const char* v : kViewNames) ok = ok && Exec(db, std::string("DROP VIEW IF EXISTS ") + v, err) == SQLITE_OK;
    ok = ok && Exec(db, kViews, err) == SQLITE_OK;
    // Written in the same transaction as the views, so the stored number always matches the views
    // that were committed with it.
    ok = ok && Exec(db, "UPDATE sa_database SET value = '" + std::to_string(kCatalogVersion) +
                            "' WHERE name = 'catalog_version'",
                    err) == SQLITE_OK;
    // Has to follow the creation of the views, so that those new to this database are recorded
    // too. Passing SYS as the owner is what makes Permissions::IsCatalog hold for them.
    ok = ok && SyncObjects(db, SysUserId) == 0;
    if (!ok) {
        Exec(db, "ROLLBACK", err);
        return SQLE_UNABLE_TO_START_DATABASE;
    }
    return Exec(db, "COMMIT", err) == SQLITE_OK ? 0 : SQLE_UNABLE_TO_START_DATABASE;
}

namespace {

// Identifiers cannot be bound as parameters, so names read from the schema are put into statement
// text through this. Inner double quotes are doubled: a"b becomes "a""b".
std::string QuotedIdentifier(std::string_view name) {
    std::string q = "\"";
    for (char ch : name) q += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    return q + "\"";
}

// The date and time columns of one table: name and the kind sa_datetime_text takes.
std::vector<std::pair<std::string, const char*>> DateTimeColumns(sqlite3* db, const std::string& table) {
    std::vector<std::pair<std::string, const char*>> out;
    Stmt c(db, "SELECT name, type FROM pragma_table_info(?1)");
    if (!c.Ok()) return out;
    c.Bind(1, table);
    while (c.Step() == SQLITE_ROW) {
        std::string type = c.Text(1);
        // The cast to unsigned char is required: std::tolower is undefined for negative values,
        // which bytes above 127 can be where char is signed.
        for (char& ch : type) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        const types::DeclaredType t = types::ParseDeclaredType(type);
        if (t.domain_id == 0) continue; // SQLite's affinity guess, no type of ours
        // Reduces sqltype to the bare type code, so that other bits in it do not spoil the
        // comparisons with the DT_ constants.
        const int code = t.sqltype & TypeMask;
        // The kinds are string literals, so the pointers in the result stay valid after the
        // function returns. Both timestamp codes give the same kind, and a null kind leaves the
        // column out.
        const char* kind = code == DT_DATE ? "date" : code == DT_TIME ? "time"
                           : code == DT_TIMESTAMP || code == DT_TIMESTAMP_STRUCT ? "timestamp"
                                                                                 : nullptr;
        if (kind) out.emplace_back(c.Text(0), kind);
    }
    return out;
}

} // namespace

// Rewrites the stored dates and times of the user tables into the text sa_datetime_text gives,
// once per database: the row 'datetime_texts' in sa_database marks it as done. Tables, triggers
// and the marker change in one transaction, so a failure leaves the old texts and no marker, and a
// later call starts over. sa_datetime_text must already be registered on the connection.
int UpgradeDateTimeTexts(sqlite3* db) {
    if (!HasSchema(db)) return 0;
    {
        // The inner block ends this statement before the transaction begins.
        Stmt done(db, "SELECT 1 FROM sa_database WHERE name = 'datetime_texts'");
        // A marker table that cannot be read is treated like a finished rewrite: nothing is
        // changed and 0 is returned.
        if (!done.Ok() || done.Step() == SQLITE_ROW) return 0;
    }
    std::string err;
    if (Exec(db, "BEGIN IMMEDIATE", err) != SQLITE_OK) return SQLE_UNABLE_TO_START_DATABASE;
    bool ok = true;
    // The names are gathered first because the loop below drops and creates triggers, which
    // changes sqlite_master; it must not do so while a query is still reading that table.
    std::vector<std::string> tables;
    {
        // An underscore matches any character in LIKE, hence the escape. With a plain 'sa_%' a
        // user table called sales would be taken for an engine table and left out.
        Stmt t(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sa\\_%' ESCAPE '\\' "
                   "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
        ok = t.Ok();
        while (ok && t.Step() == SQLITE_ROW) tables.push_back(t.Text(0));
    }
    for (const std::string& table : tables) {
        const auto columns = DateTimeColumns(db, table);
        // After a failure the remaining tables are passed over, which leads to the rollback at the
        // end. A table without date or time columns is skipped here because its SET list would be
        // empty.
        if (!ok || columns.empty()) continue;
        // The table's own triggers must not see this rewrite as a change of its rows: they are set
        // aside and made again, all in this one transaction.
        std::vector<std::pair<std::string, std::string>> triggers;
        {
            // The sql text is kept beside the name because it is all that is left to make the
            // trigger from once it is dropped. The query takes every trigger on the table,
            // including those named sa_notnull$ and sa_autoincrement$ that SYSCOLUMN looks for.
            Stmt g(db, "SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND tbl_name = ?1 AND sql IS NOT NULL");
            ok = g.Ok();
            if (ok) g.Bind(1, table);
            while (ok && g.Step() == SQLITE_ROW) triggers.emplace_back(g.Text(0), g.Text(1));
        }
        // Quoting is needed since trigger names may hold characters such as $ or whatever a column
        // name brings along.
        for (const auto& [name, sql] : triggers)
            ok = ok && Exec(db, "DROP TRIGGER " + QuotedIdentifier(name), err) == SQLITE_OK;
        // One UPDATE covers all the columns of the table. A date column d gives SET "d" =
        // sa_datetime_text("d", 'date', 'whole') and WHERE "d" IS NOT that same call; further
        // columns are joined with a comma and with OR.
        std::string set, where;
        for (const auto& [column, kind] : columns) {
            const std::string c = QuotedIdentifier(column);
            const std::string text = std::string("sa_datetime_text(") + c + ", '" + kind + "', 'whole')";
            set += (set.empty() ? "" : ", ") + c + " = " + text;
            where += (where.empty() ? "" : " OR ") + c + " IS NOT " + text;
        }
        // IS NOT compares NULL as a value, so a NULL that stays NULL does not select its row,
        // while a change from or to NULL does. Rows already in the wanted form are not written.
        // When one column differs, the others in that row are assigned their converted text as
        // well.
        ok = ok && Exec(db, "UPDATE " + QuotedIdentifier(table) + " SET " + set + " WHERE " + where, err) == SQLITE_OK;
        // If an earlier step failed the triggers are not made again here; the rollback brings them
        // back instead.
        for (const auto& [name, sql] : triggers) ok = ok && Exec(db, sql, err) == SQLITE_OK;
    }
    // Also written when no table had such columns, so the scan is not repeated. OR IGNORE covers
    // another connection having set the marker between the check above and BEGIN IMMEDIATE.
    ok = ok && Exec(db, "INSERT OR IGNORE INTO sa_database(name, value) VALUES('datetime_texts', '1')", err) == SQLITE_OK;
    if (!ok) {
        Exec(db, "ROLLBACK", err);
        return SQLE_UNABLE_TO_START_DATABASE;
    }
    return Exec(db, "COMMIT", err) == SQLITE_OK ? 0 : SQLE_UNABLE_TO_START_DATABASE;
}

// The presence of sa_user stands for the whole catalog. That holds because CreateSchema makes it
// in the same transaction as everything else, so other connections see either no catalog or a
// complete one. A failed query also answers false.
bool HasSchema(sqlite3* db) {
    Stmt s(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'sa_user'");
    return s.Ok() && s.Step() == SQLITE_ROW;
}

// Builds the catalog of a new database: base tables, permission and domain storage, views, then
// the rows for domains, users and version, and last the object records. Returns 0, or a SQLCODE
// with the reason in err. From BEGIN on, failures of the steps go through fail, so a failed
// creation leaves no tables behind and can be tried again.
int CreateSchema(sqlite3* db, std::string_view dba_user, std::string_view dba_password, std::string& err) {
    if (!db) {
        err = "no database";
        return SQLE_UNABLE_TO_START_DATABASE;
    }
    if (HasSchema(db)) {
        err = "the database already has a catalog";
        return SQLE_NAME_NOT_UNIQUE;
    }
    // Registers the SQL functions the catalog uses, such as sa_domain_id in SYSCOLUMN. It runs
    // before the transaction is opened, so its failure needs no rollback.
    if (int rc = AttachConnection(db)) {
        err = "cannot register the catalog functions";
        return rc;
    }
    const std::string user = dba_user.empty() ? std::string("DBA") : std::string(dba_user);
    PasswordHash hash;
    // Done before BEGIN so that a missing random source needs no rollback and the write lock is
    // not held while the hash is computed.
    if (!NewPasswordHash(dba_password, hash)) {
        err = "no random source for the password salt";
        return SQLE_UNABLE_TO_START_DATABASE;
    }
    // Takes the message of the ROLLBACK itself, which would otherwise overwrite the one that
    // explains the failure.
    std::string ignored;
    // The reason is stored before the rollback runs. Callers pass sqlite3_errmsg, whose text the
    // next SQLite call may replace; it is copied into a string as the argument is made, so it
    // survives. The cast gives the lambda the plain int that the function returns.
    auto fail = [&](const std::string& what) {
        err = what;
        Exec(db, "ROLLBACK", ignored);
        return static_cast<int>(SQLE_UNABLE_TO_START_DATABASE);
    };
    // Returns directly and not through fail, as no transaction was opened that could be rolled
    // back.
    if (Exec(db, "BEGIN IMMEDIATE", err) != SQLITE_OK) return SQLE_UNABLE_TO_START_DATABASE;
    if (Exec(db, kSchema, err) != SQLITE_OK) return fail(err);
    if (EnsurePermissionStorage(db) != 0) return fail(sqlite3_errmsg(db));
    if (EnsureDomainStorage(db) != 0) return fail(sqlite3_errmsg(db));
    if (Exec(db, kViews, err) != SQLITE_OK) return fail(err);
    {
        // One prepared insert serves all domains. The block ends the three statements before the
        // objects are synchronised and the transaction is committed.
        Stmt d(db, "INSERT INTO SYSDOMAIN(domain_id, domain_name, type_id) VALUES(?1, ?2, ?3)");
        if (!d.Ok()) return fail(sqlite3_errmsg(db));
        for (const DomainRow& row : kDomains) {
            // SQLite refuses to bind to a statement that has been stepped and not reset. On the
            // first round, with nothing stepped yet, the reset has no effect.
            sqlite3_reset(d.get());
            d.Bind(1, static_cast<long long>(row.id));
            d.Bind(2, types::DomainName(static_cast<std::int16_t>(row.id)));
            d.Bind(3, static_cast<long long>(row.type_id));
            if (d.Step() != SQLITE_DONE) return fail(sqlite3_errmsg(db));
        }
        // SYS is user 0, the creator that Permissions::IsCatalog tests for. Its password_hash is
        // NULL, so SYSUSERAUTHORITY lists no CONNECT for it, though it has DBA and RESOURCE. The
        // first real user gets id 1. User names are unique without regard to case, so asking for a
        // DBA named sys makes this insert fail.
        Stmt u(db, "INSERT INTO sa_user(user_id, user_name, password_salt, password_hash, password_iterations, "
                   "dbaauth, resourceauth) VALUES(0, 'SYS', NULL, NULL, NULL, 'Y', 'Y'), "
                   "(1, ?1, ?2, ?3, ?4, 'Y', 'Y')");
        if (!u.Ok()) return fail(sqlite3_errmsg(db));
        u.Bind(1, user);
        u.BindBlob(2, hash.salt);
        u.BindBlob(3, hash.digest);
        u.Bind(4, static_cast<long long>(hash.iterations));
        if (u.Step() != SQLITE_DONE) return fail(sqlite3_errmsg(db));
        // A new catalog starts at the current version, so UpgradeCatalog finds nothing to do. The
        // number is bound as an integer but the column has TEXT affinity, so it is stored as '6',
        // the same form the upgrade writes.
        Stmt v(db, "INSERT INTO sa_database(name, value) VALUES('catalog_version', ?1)");
        if (!v.Ok()) return fail(sqlite3_errmsg(db));
        v.Bind(1, static_cast<long long>(kCatalogVersion));
        if (v.Step() != SQLITE_DONE) return fail(sqlite3_errmsg(db));
    }
    // Everything made so far is the catalog itself: owned by SYS.
    if (SyncObjects(db, SysUserId) != 0) return fail(sqlite3_errmsg(db));
    if (Exec(db, "COMMIT", err) != SQLITE_OK) return fail(err);
    return 0;
}

} // namespace asaengine::catalog
