// Privileges, groups and authorities: the snapshot the access checks read, and GRANT / REVOKE.
// Every statement here names the main schema: a connection's temporary tables never stand in for
// the engine's own.
#include "engine/catalog/Permissions.h"

#include <algorithm>
#include <cctype>

#include "engine/abi/Structures.h"
#include "engine/catalog/Catalog.h"
#include "engine/catalog/SqliteUtil.h"
#include "engine/sql/Tokenizer.h"

namespace asaengine::catalog {

using detail::Exec;
using detail::Stmt;

namespace {

// A case-blind prefix test. The length check comes first because a name shorter than the prefix
// cannot match, and only the leading prefix.size() characters are converted and compared:
// "SA_USER" against "sa_" compares "SA_" with "SA_".
bool StartsNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && sql::UpperCase(s.substr(0, prefix.size())) == sql::UpperCase(prefix);
}

constexpr int SQLE_USER_NOT_FOUND = -140;

// Runs again on a database that already has these tables, so its CREATE statements carry IF NOT
// EXISTS and its inserts OR IGNORE. The grantor is part of both permission keys: the same
// privilege given by two users is two rows, and one of them can be revoked while the other still
// holds. An empty column_name means the whole table. Policy 0 is root, the default login_policy_id
// of a user, and a NULL max_failed_login_attempts means no limit.
constexpr const char* kStorage = R"SQL(
CREATE TABLE IF NOT EXISTS main.sa_tableperm(
    table_id INTEGER NOT NULL,
    grantee INTEGER NOT NULL,
    grantor INTEGER NOT NULL,
    privilege TEXT NOT NULL,
    column_name TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
    grantable TEXT NOT NULL DEFAULT 'N',
    PRIMARY KEY(table_id, grantee, grantor, privilege, column_name));
CREATE TABLE IF NOT EXISTS main.sa_procperm(
    proc_id INTEGER NOT NULL,
    grantee INTEGER NOT NULL,
    grantor INTEGER NOT NULL,
    grantable TEXT NOT NULL DEFAULT 'N',
    PRIMARY KEY(proc_id, grantee, grantor));
CREATE TABLE IF NOT EXISTS main.sa_group(
    group_id INTEGER NOT NULL,
    member_id INTEGER NOT NULL,
    PRIMARY KEY(group_id, member_id));
CREATE TABLE IF NOT EXISTS main.sa_login_policy(
    policy_id INTEGER PRIMARY KEY,
    policy_name TEXT NOT NULL UNIQUE COLLATE NOCASE,
    max_failed_login_attempts INTEGER,
    locked TEXT NOT NULL DEFAULT 'N');
INSERT OR IGNORE INTO main.sa_login_policy(policy_id, policy_name) VALUES(0, 'root');
INSERT OR IGNORE INTO main.sa_database(name, value) VALUES('permission_version', '1');
)SQL";

// The table name is spliced into the SQL text while the column name is bound, so table must be a
// plain literal without quotes. A query that cannot be prepared also answers false.
bool HasColumn(sqlite3* db, const char* table, const char* column) {
    Stmt s(db, std::string("SELECT 1 FROM pragma_table_info('") + table + "', 'main') WHERE name = ?1");
    if (!s.Ok()) return false;
    s.Bind(1, column);
    return s.Step() == SQLITE_ROW;
}

// Runs one statement that returns no rows. Parameters are numbered by position: the integers take
// ?1 onwards and the texts follow, so with three integers the first text is ?4. The SQL has to be
// numbered to match. A statement that changes nothing still answers 0; a returned row or an error
// answers SQLE_PERMISSION_DENIED.
int Run(sqlite3* db, const std::string& sql, std::initializer_list<long long> ints,
        std::initializer_list<std::string_view> texts = {}) {
    Stmt s(db, sql);
    if (!s.Ok()) return SQLE_PERMISSION_DENIED;
    int i = 1;
    for (long long v : ints)
        s.Bind(i++, v);
    for (std::string_view t : texts)
        s.Bind(i++, t);
    return s.Step() == SQLITE_DONE ? 0 : SQLE_PERMISSION_DENIED;
}

std::string Denied(std::string_view what, std::string_view name) {
    return "you do not have permission to " + std::string(what) + " \"" + std::string(name) + "\"";
}

} // namespace

// Can uses this to close such names when the snapshot has no object for them, and CheckDdl to keep
// them from being created or used as a rename target. Letter case does not matter, so "SQLITE_x"
// is caught as well.
bool IsEngineName(std::string_view name) {
    return StartsNoCase(name, "sa_") || StartsNoCase(name, "sqlite_") || StartsNoCase(name, "pragma_");
}

// These letters are what sa_tableperm.privilege stores and what Can and CanGrant take as their p
// argument, so changing one would orphan the rows already stored. Any other word gives 0.
char PrivilegeLetter(std::string_view name) {
    const std::string n = sql::UpperCase(name);
    if (n == "SELECT") return 'S';
    if (n == "INSERT") return 'I';
    if (n == "UPDATE") return 'U';
    if (n == "DELETE") return 'D';
    if (n == "ALTER") return 'A';
    if (n == "REFERENCES") return 'R';
    return 0;
}

// Creates what is absent and then brings sa_user up to date. sa_user and sa_database must exist
// already, since the script inserts into one and the loop alters the other. Calling it again on a
// complete database changes nothing.
int EnsurePermissionStorage(sqlite3* db) {
    std::string err;
    if (Exec(db, kStorage, err) != SQLITE_OK) return SQLE_UNABLE_TO_START_DATABASE;
    struct Added {
        const char* column;
        const char* ddl;
    };
    // ADD COLUMN has no IF NOT EXISTS form, which is why each column is looked up first. SQLite
    // accepts a new NOT NULL column only with a default, and these defaults make existing users
    // non-groups under the root policy with no failed logins.
    constexpr Added kColumns[] = {
        {"groupauth", "ALTER TABLE main.sa_user ADD COLUMN groupauth TEXT NOT NULL DEFAULT 'N'"},
        {"login_policy_id", "ALTER TABLE main.sa_user ADD COLUMN login_policy_id INTEGER NOT NULL DEFAULT 0"},
        {"failed_logins", "ALTER TABLE main.sa_user ADD COLUMN failed_logins INTEGER NOT NULL DEFAULT 0"},
    };
    for (const Added& a : kColumns)
        if (!HasColumn(db, "sa_user", a.column) && Exec(db, a.ddl, err) != SQLITE_OK)
            return SQLE_UNABLE_TO_START_DATABASE;
    return 0;
}

// Tells a missing row (0) from a failed read (-1). Callers take a negative version as a storage
// failure and do not go on to load a snapshot.
long long PermissionVersion(sqlite3* db) {
    Stmt s(db, "SELECT value FROM main.sa_database WHERE name = 'permission_version'");
    if (!s.Ok()) return -1;
    const int rc = s.Step();
    return rc == SQLITE_ROW ? s.Int(0) : rc == SQLITE_DONE ? 0 : -1;
}

// The value is kept as text, hence the CAST: '7' becomes 8. It is called as the last step of a
// successful GRANT, REVOKE or ALTER USER, so a snapshot loaded before the change carries a smaller
// number than one loaded after it.
int BumpPermissionVersion(sqlite3* db) {
    return Run(
        db,
        "UPDATE main.sa_database SET value = CAST(value AS INTEGER) + 1 WHERE name = 'permission_version'",
        {});
}

// Privileges refer to objects, procedures and users by number alone. A row left behind by a drop
// would apply to whatever later took the same number. Grantee -1 is exempt from the user test in
// both permission tables; memberships have no such exemption, since both sides must be users.
int ForgetOrphanPrivileges(sqlite3* db) {
    std::string err;
    return Exec(db,
                "DELETE FROM main.sa_tableperm WHERE table_id NOT IN (SELECT object_id FROM main.sa_object) "
                "OR (grantee <> -1 AND grantee NOT IN (SELECT user_id FROM main.sa_user)); "
                "DELETE FROM main.sa_procperm WHERE proc_id NOT IN (SELECT proc_id FROM main.sa_procedure) "
                "OR (grantee <> -1 AND grantee NOT IN (SELECT user_id FROM main.sa_user)); "
                "DELETE FROM main.sa_group WHERE group_id NOT IN (SELECT user_id FROM main.sa_user) "
                "OR member_id NOT IN (SELECT user_id FROM main.sa_user);",
                err) == SQLITE_OK
               ? 0
               : SQLE_UNABLE_TO_START_DATABASE;
}

// --- the snapshot ---------------------------------------------------------------------------

std::shared_ptr<const Permissions> Permissions::Load(sqlite3* db, long long version) {
    auto p = std::make_shared<Permissions>();
    // The version is the one the caller read before these queries. A change committed in between
    // therefore leaves the snapshot with an older number than the database, not with a newer one.
    p->FVersion = version;
    // A snapshot is all of the tables or nothing: a read that fails part way would leave out
    // grants, users or objects.
    int rc = SQLITE_DONE;
    {
        Stmt s(db, "SELECT user_id, user_name, dbaauth, resourceauth, groupauth FROM main.sa_user");
        if (!s.Ok()) return nullptr;
        while ((rc = s.Step()) == SQLITE_ROW) {
            User u;
            u.name = s.Text(1);
            u.dba = s.Text(2) == "Y";
            u.resource = s.Text(3) == "Y";
            u.group = s.Text(4) == "Y";
            const int id = static_cast<int>(s.Int(0));
            // Names are keyed in upper case, which makes UserId blind to letter case. This line
            // has to stay ahead of the next, which moves u and its name away.
            p->FUserIds[sql::UpperCase(u.name)] = id;
            p->FUsers[id] = std::move(u);
        }
        if (rc != SQLITE_DONE) return nullptr;
    }
    {
        Stmt s(db, "SELECT group_id, member_id FROM main.sa_group");
        if (!s.Ok()) return nullptr;
        // Stored from member to groups, the direction in which Grantees walks.
        while ((rc = s.Step()) == SQLITE_ROW)
            p->FGroupsOf[static_cast<int>(s.Int(1))].push_back(static_cast<int>(s.Int(0)));
        if (rc != SQLITE_DONE) return nullptr;
    }
    {
        // Tables made outside the engine's DDL (no sa_object row yet) count as the DBA's.
        Stmt s(db, "SELECT o.object_id, o.name, o.type, o.creator FROM main.sa_object o UNION ALL "
                   "SELECT 0, m.name, m.type, 1 FROM main.sqlite_master m WHERE m.type IN ('table', 'view') "
                   "AND m.name NOT IN (SELECT name FROM main.sa_object)");
        // Rows from the second half of the union carry object id 0 and creator 1, so ownership
        // checks treat them as belonging to user 1. The NOT IN keeps a recorded table from being
        // listed twice.
        if (!s.Ok()) return nullptr;
        while ((rc = s.Step()) == SQLITE_ROW) {
            Object o;
            o.id = s.Int(0);
            o.name = s.Text(1);
            o.type = s.Text(2);
            o.creator = static_cast<int>(s.Int(3));
            // The key is computed from o.name before emplace moves from o: std::move is only a
            // cast, and the move itself happens inside the call.
            p->FObjects.emplace(sql::UpperCase(o.name), std::move(o));
        }
        if (rc != SQLITE_DONE) return nullptr;
    }
    {
        Stmt s(db, "SELECT table_id, grantee, privilege, column_name, grantable FROM main.sa_tableperm");
        if (!s.Ok()) return nullptr;
        while ((rc = s.Step()) == SQLITE_ROW) {
            const std::string letter = s.Text(2);
            // The first character of the text becomes part of the map key, so a row with no
            // privilege letter is passed over rather than filed under a zero character.
            if (letter.empty()) continue;
            // One key of table, grantee and letter can gather several entries, one for each column
            // or grantor. Rows for columns a and b and one for the whole table give the list A, B
            // and the empty string, each with its own grant option.
            p->FGrants[{s.Int(0), static_cast<int>(s.Int(1)), letter[0]}].emplace_back(sql::UpperCase(s.Text(3)),
                                                                                       s.Text(4) == "Y");
        }
        if (rc != SQLITE_DONE) return nullptr;
    }
    {
        Stmt s(db,
               "SELECT p.proc_id, p.proc_name, p.creator, EXISTS (SELECT 1 FROM main.sa_procparm pp WHERE "
               "pp.proc_id = p.proc_id AND pp.parm_type = 4) FROM main.sa_procedure p");
        if (!s.Ok()) return nullptr;
        // Several creators may own a procedure of the same name, so every row is kept under the
        // shared upper-case name. Choosing between them is left to ExecutePrivilege.
        while ((rc = s.Step()) == SQLITE_ROW)
            p->FProcedures.emplace(sql::UpperCase(s.Text(1)),
                                   Procedure{s.Int(0), static_cast<int>(s.Int(2)), s.Int(3) != 0});
        if (rc != SQLITE_DONE) return nullptr;
    }
    {
        // Grants from several grantors fold into one row per grantee. As text 'Y' sorts above 'N',
        // so max keeps the grant option if one of them gave it. In FProcGrants the presence of a
        // key means the right to execute, and its value the right to pass that on.
        Stmt s(db, "SELECT proc_id, grantee, max(grantable) FROM main.sa_procperm GROUP BY proc_id, grantee");
        if (!s.Ok()) return nullptr;
        while ((rc = s.Step()) == SQLITE_ROW)
            p->FProcGrants[{s.Int(0), static_cast<int>(s.Int(1))}] = s.Text(2) == "Y";
        if (rc != SQLITE_DONE) return nullptr;
    }
    return p;
}

// Looks at the user's own row only. Authorities, unlike privileges, are not inherited from groups,
// as Grantees plays no part here. An unknown id is not a DBA.
bool Permissions::IsDba(int user) const {
    auto it = FUsers.find(user);
    return it != FUsers.end() && it->second.dba;
}

// DBA implies RESOURCE, so taking RESOURCE from a DBA has no effect here while the DBA flag
// stands.
bool Permissions::HasResource(int user) const {
    auto it = FUsers.find(user);
    return it != FUsers.end() && (it->second.dba || it->second.resource);
}

bool Permissions::IsGroup(int user) const {
    auto it = FUsers.find(user);
    return it != FUsers.end() && it->second.group;
}

bool Permissions::UserExists(int user) const {
    return FUsers.count(user) != 0;
}

// PUBLIC is tested before the user map, so a user stored under that name could not be reached by
// it. An unknown name gives -2, which ResolveUsers tells apart from PublicId.
int Permissions::UserId(std::string_view name) const {
    const std::string key = sql::UpperCase(name);
    if (key == "PUBLIC") return PublicId;
    auto it = FUserIds.find(key);
    return it == FUserIds.end() ? -2 : it->second;
}

const Permissions::Object* Permissions::Find(std::string_view name) const {
    auto it = FObjects.find(sql::UpperCase(name));
    return it == FObjects.end() ? nullptr : &it->second;
}

// Lists every id whose grants count for the user: the user, then its groups breadth first, then
// PUBLIC. The vector is its own work queue, so the loop uses an index, which stays valid when
// push_back reallocates. With 5 in 7, 7 in 9 and 9 in 7 it grows from 5 to 5, 7 and then 5, 7, 9;
// the 7 found again under 9 is dropped and PublicId closes the list.
std::vector<int> Permissions::Grantees(int user) const {
    std::vector<int> out{user};
    // Groups of groups pass their privileges on; a cycle ends where a group was seen.
    for (std::size_t i = 0; i < out.size(); ++i) {
        auto it = FGroupsOf.find(out[i]);
        if (it == FGroupsOf.end()) continue;
        for (int g : it->second)
            if (std::find(out.begin(), out.end(), g) == out.end()) out.push_back(g);
    }
    out.push_back(PublicId);
    return out;
}

// The order of the tests is the rule. SYS passes first, then unknown names are settled, then the
// catalog, and only after that do DBA authority and ownership count. Moving the DBA test above the
// catalog test would open the catalog's tables to every DBA.
bool Permissions::Can(int user, char p, std::string_view name, std::string_view column) const {
    if (user == SysUserId) return true;
    const Object* o = Find(name);
    if (!o) {
        // SQLite's own tables and the pragma functions are the engine's storage; other names
        // without a table are table-valued functions (json_each), which hold no data.
        return !IsEngineName(name) && !StartsNoCase(name, "dbstat");
    }
    if (IsCatalog(*o)) {
        // The catalog reads through its views; its tables stay closed even to DBA.
        const std::string n = sql::UpperCase(o->name);
        // Only SELECT passes for a catalog object. INSERT, UPDATE, DELETE, ALTER and REFERENCES
        // fail here whatever grants are stored.
        return p == 'S' && (o->type == "view" || n == "SYSDOMAIN" || n == "DUMMY");
    }
    if (IsDba(user) || o->creator == user) return true;
    const std::string col = sql::UpperCase(column);
    for (int g : Grantees(user)) {
        auto it = FGrants.find({o->id, g, p});
        if (it == FGrants.end()) continue;
        // A whole-table grant covers every column, while a column grant counts only when the
        // caller names that column. With UPDATE granted on price alone, asking for "Price"
        // succeeds, and asking with an empty column, meaning the whole table, fails.
        for (const auto& [c, grantable] : it->second)
            if (c.empty() || (!col.empty() && c == col)) return true;
    }
    return false;
}

// Follows the path of Can, but a grant counts only if it was given with the grant option. A grant
// option on one column lets the holder pass on that column and not the whole table. SYS gets no
// shortcut here, and catalog objects cannot be granted on by anyone.
bool Permissions::CanGrant(int user, char p, const Object& o, std::string_view column) const {
    if (IsCatalog(o)) return false;
    if (IsDba(user) || o.creator == user) return true;
    const std::string col = sql::UpperCase(column);
    for (int g : Grantees(user)) {
        // A grant option held by PUBLIC is not honoured, since it would let every user hand the
        // privilege on. One held through a group is.
        if (g == PublicId) continue;
        auto it = FGrants.find({o.id, g, p});
        if (it == FGrants.end()) continue;
        for (const auto& [c, grantable] : it->second)
            if (grantable && (c.empty() || (!col.empty() && c == col))) return true;
    }
    return false;
}

std::vector<Permissions::Procedure> Permissions::Procedures(std::string_view name) const {
    std::vector<Procedure> out;
    auto [a, b] = FProcedures.equal_range(sql::UpperCase(name));
    for (auto it = a; it != b; ++it)
        out.push_back(it->second);
    return out;
}

// An entry for the user, one of its groups or PUBLIC is enough. The entry's value is not looked
// at, as it only concerns passing the right on.
bool Permissions::CanExecute(int user, long long proc_id, int creator) const {
    if (user == SysUserId || creator == user || IsDba(user)) return true;
    for (int g : Grantees(user))
        if (FProcGrants.count({proc_id, g})) return true;
    return false;
}

bool Permissions::CanGrantExecute(int user, long long proc_id, int creator) const {
    // Procedures created by SYS can be granted by nobody, so this stands ahead of the owner and
    // DBA test. It plays the part that the catalog test plays in CanGrant.
    if (creator == SysUserId) return false;
    if (creator == user || IsDba(user)) return true;
    for (int g : Grantees(user)) {
        auto it = FProcGrants.find({proc_id, g});
        if (g != PublicId && it != FProcGrants.end() && it->second) return true;
    }
    return false;
}

// --- GRANT and REVOKE -----------------------------------------------------------------------

namespace {

// Resolves grantee names; PUBLIC is allowed where `allow_public`.
int ResolveUsers(const Permissions& perms, const std::vector<std::string>& names, bool allow_public,
                 std::vector<int>& ids, std::string& arg) {
    // Ids are appended in the order of the names, so with ids empty at the call, ids[k] belongs to
    // names[k]. Authorities and Membership rely on this to name the offending user. The first
    // unresolved name ends the loop and is returned in arg as it was written.
    for (const std::string& n : names) {
        const int id = perms.UserId(n);
        if (id == -2 || (id == PublicId && !allow_public)) {
            arg = n;
            return SQLE_USER_NOT_FOUND;
        }
        ids.push_back(id);
    }
    return 0;
}

// table_xinfo also lists generated and hidden columns, which table_info leaves out, so privileges
// can be granted on those too.
bool TableHasColumn(sqlite3* db, const std::string& table, const std::string& column) {
    Stmt s(db, "SELECT 1 FROM pragma_table_xinfo(?1, 'main') WHERE name = ?2 COLLATE NOCASE");
    if (!s.Ok()) return false;
    s.Bind(1, table);
    s.Bind(2, column);
    return s.Step() == SQLITE_ROW;
}

// Revoked privileges take along what their holders granted on: a grant whose grantor no longer
// may grant it (neither owner nor DBA nor holding it WITH GRANT OPTION) goes, until none is left.
int CascadeRevoke(sqlite3* db, long long version) {
    // Every round loads a new snapshot, because the deletes of one round decide what the next one
    // finds. Say the owner granted to B, B to C and C to D, all with the grant option, and B's
    // grant is revoked. Round one removes the row from B to C, while C still appears to hold the
    // privilege; round two removes the row from C to D; round three finds nothing and returns. The
    // version passed in only labels these snapshots.
    for (int round = 0; round < 64; ++round) {
        auto perms = Permissions::Load(db, version);
        if (!perms) return SQLE_PERMISSION_DENIED;
        // Rows are collected first and deleted after the block has ended and finalized its SELECT,
        // so the table is not changed under an open cursor. Each tuple holds the full primary key,
        // so a DELETE removes one row.
        std::vector<std::tuple<long long, int, int, std::string, std::string>> gone;
        {
            Stmt s(db, "SELECT p.table_id, p.grantee, p.grantor, p.privilege, p.column_name, o.name "
                       "FROM main.sa_tableperm p JOIN main.sa_object o ON o.object_id = p.table_id");
            if (!s.Ok()) return SQLE_PERMISSION_DENIED;
            int rc;
            while ((rc = s.Step()) == SQLITE_ROW) {
                const Permissions::Object* o = perms->Find(s.Text(5));
                const std::string letter = s.Text(3);
                if (!o || letter.empty()) continue;
                // The test is on the grantor (column 2), not on the grantee: the question is
                // whether the one who gave this privilege could still give it today.
                if (!perms->CanGrant(static_cast<int>(s.Int(2)), letter[0], *o, s.Text(4)))
                    gone.emplace_back(s.Int(0), static_cast<int>(s.Int(1)), static_cast<int>(s.Int(2)),
                                      letter, s.Text(4));
            }
            if (rc != SQLITE_DONE) return SQLE_PERMISSION_DENIED;
        }
        std::vector<std::tuple<long long, int, int>> gone_exec;
        {
            Stmt s(db, "SELECT pp.proc_id, pp.grantee, pp.grantor, p.creator FROM main.sa_procperm pp "
                       "JOIN main.sa_procedure p ON p.proc_id = pp.proc_id");
            if (!s.Ok()) return SQLE_PERMISSION_DENIED;
            int rc;
            while ((rc = s.Step()) == SQLITE_ROW)
                if (!perms->CanGrantExecute(static_cast<int>(s.Int(2)), s.Int(0), static_cast<int>(s.Int(3))))
                    gone_exec.emplace_back(s.Int(0), static_cast<int>(s.Int(1)), static_cast<int>(s.Int(2)));
            if (rc != SQLITE_DONE) return SQLE_PERMISSION_DENIED;
        }
        if (gone.empty() && gone_exec.empty()) return 0;
        for (const auto& [t, grantee, grantor, letter, column] : gone)
            if (Run(db,
                    "DELETE FROM main.sa_tableperm WHERE table_id = ?1 AND grantee = ?2 AND grantor = ?3 "
                    "AND privilege = ?4 AND column_name = ?5",
                    {t, grantee, grantor}, {letter, column}) != 0)
                return SQLE_PERMISSION_DENIED;
        for (const auto& [proc, grantee, grantor] : gone_exec)
            if (Run(db, "DELETE FROM main.sa_procperm WHERE proc_id = ?1 AND grantee = ?2 AND grantor = ?3",
                    {proc, grantee, grantor}) != 0)
                return SQLE_PERMISSION_DENIED;
    }
    return 0;
}

int TablePrivileges(sqlite3* db, const Permissions& perms, const sql::Translation::Grant& g, int user,
                    std::string& arg) {
    const Permissions::Object* o = perms.Find(g.object);
    // The snapshot also holds indexes, so the type is checked. An index name is answered as a
    // missing table.
    if (!o || (o->type != "table" && o->type != "view")) {
        arg = g.object;
        return SQLE_TABLE_NOT_FOUND;
    }
    if (!g.object_owner.empty()) {
        const int owner = perms.UserId(g.object_owner);
        // A wrong or unknown owner gets the same answer as a table that does not exist.
        if (owner != o->creator) {
            arg = g.object;
            return SQLE_TABLE_NOT_FOUND;
        }
    }
    std::vector<int> grantees;
    if (const int rc = ResolveUsers(perms, g.grantees, true, grantees, arg); rc != 0) return rc;
    for (const auto& priv : g.privileges) {
        const char letter = PrivilegeLetter(priv.name);
        std::vector<std::string> columns = priv.columns;
        for (const std::string& c : columns)
            if (!TableHasColumn(db, o->name, c)) {
                arg = c;
                return SQLE_COLUMN_NOT_FOUND;
            }
        // No column list means the whole table. It is turned into a single empty name so that the
        // loop below runs once and stores the '' that Can and CanGrant read as covering all
        // columns.
        if (columns.empty()) columns.emplace_back();
        for (const std::string& column : columns) {
            // Asked for REVOKE as well: to take a privilege back, the user must be able to grant
            // it.
            const bool may = perms.CanGrant(user, letter, *o, column);
            if (!may) {
                arg = Denied(g.revoke ? "revoke privileges on" : "grant privileges on", o->name);
                return SQLE_PERMISSION_DENIED;
            }
            for (int grantee : grantees) {
                int rc;
                if (!g.revoke) {
                    // The 0 fills ?4, which this statement does not use. Run numbers integers
                    // before texts, so it keeps the letter at ?5 and the column at ?6, as in the
                    // DELETE below. The max in the conflict clause means that repeating a grant
                    // without the option does not take away an option given earlier by the same
                    // grantor.
                    rc = Run(
                        db,
                        "INSERT INTO main.sa_tableperm(table_id, grantee, grantor, privilege, column_name, "
                        "grantable) VALUES(?1, ?2, ?3, ?5, ?6, ?7) ON CONFLICT DO UPDATE SET grantable = "
                        "max(grantable, excluded.grantable)",
                        {o->id, grantee, user, 0},
                        {std::string(1, letter), column, g.with_grant_option ? "Y" : "N"});
                } else {
                    // The owner and DBA take the privilege away whoever granted it; a grantor takes
                    // back only its own grants. A privilege revoked for the whole table goes for
                    // its columns too.
                    const bool all = perms.IsDba(user) || o->creator == user;
                    // ?3 works as a switch: with 1 the grantor is ignored, with 0 only the user's
                    // own grants match. An empty ?6 matches every column row, while ?6 = 'price'
                    // removes that column's rows and leaves a whole-table grant in place.
                    rc = Run(db,
                             "DELETE FROM main.sa_tableperm WHERE table_id = ?1 AND grantee = ?2 AND "
                             "(?3 OR grantor = ?4) AND privilege = ?5 AND (?6 = '' OR column_name = ?6)",
                             {o->id, grantee, all ? 1 : 0, user}, {std::string(1, letter), column});
                }
                if (rc != 0) return rc;
            }
        }
    }
    // Runs once, after all privileges and grantees are done. A grant needs no such pass, since it
    // cannot leave another grantor without its right.
    return g.revoke ? CascadeRevoke(db, perms.Version()) : 0;
}

int ExecutePrivilege(sqlite3* db, const Permissions& perms, const sql::Translation::Grant& g, int user,
                     std::string& arg) {
    auto procs = perms.Procedures(g.object);
    if (!g.object_owner.empty()) {
        const int owner = perms.UserId(g.object_owner);
        procs.erase(
            std::remove_if(procs.begin(), procs.end(), [&](const auto& p) { return p.creator != owner; }),
            procs.end());
    }
    if (procs.empty()) {
        arg = g.object;
        return -265; // procedure not found
    }
    // Unqualified: the user's own, else DBA's, else the first, as CALL finds it.
    std::stable_sort(procs.begin(), procs.end(), [&](const auto& a, const auto& b) {
        // With procedures created by 3, 1 and 5 and user 5 asking, the ranks are 2, 1 and 0, so
        // the one by 5 comes first. The sort is stable, so those of equal rank keep the order in
        // which Procedures returned them.
        auto rank = [&](const Permissions::Procedure& p) {
            return p.creator == user ? 0 : p.creator == 1 ? 1 : 2;
        };
        return rank(a) < rank(b);
    });
    // The list is known not to be empty here. Only this one procedure is granted or revoked, even
    // when others share its name.
    const auto& proc = procs.front();
    if (!perms.CanGrantExecute(user, proc.id, proc.creator)) {
        arg = Denied(g.revoke ? "revoke privileges on" : "grant privileges on", g.object);
        return SQLE_PERMISSION_DENIED;
    }
    std::vector<int> grantees;
    if (const int rc = ResolveUsers(perms, g.grantees, true, grantees, arg); rc != 0) return rc;
    for (int grantee : grantees) {
        int rc;
        // As with tables, granting again can add the grant option but not remove it, and a REVOKE
        // by the owner or a DBA covers the grants of every grantor.
        if (!g.revoke)
            rc = Run(
                db,
                "INSERT INTO main.sa_procperm(proc_id, grantee, grantor, grantable) VALUES(?1, ?2, ?3, ?4) "
                "ON CONFLICT DO UPDATE SET grantable = max(grantable, excluded.grantable)",
                {proc.id, grantee, user}, {g.with_grant_option ? "Y" : "N"});
        else
            rc = Run(
                db,
                "DELETE FROM main.sa_procperm WHERE proc_id = ?1 AND grantee = ?2 AND (?3 OR grantor = ?4)",
                {proc.id, grantee, perms.IsDba(user) || proc.creator == user ? 1 : 0, user});
        if (rc != 0) return rc;
    }
    return g.revoke ? CascadeRevoke(db, perms.Version()) : 0;
}

int Authorities(sqlite3* db, const Permissions& perms, const sql::Translation::Grant& g, std::string& arg) {
    std::vector<int> users;
    if (const int rc = ResolveUsers(perms, g.grantees, false, users, arg); rc != 0) return rc;
    for (std::size_t k = 0; k < users.size(); ++k) {
        const int id = users[k];
        for (const std::string& a : g.authorities) {
            // SYS keeps what it has; the creator keeps DBA.
            if (id == SysUserId || (g.revoke && a == "DBA" && id == DbaUserId)) {
                arg = g.grantees[k];
                return SQLE_PERMISSION_DENIED;
            }
            // Words are compared exactly, and one that is neither DBA nor RESOURCE falls through
            // to the group flag, so g.authorities must hold only DBA, RESOURCE or GROUP in upper
            // case. Granting DBA sets the RESOURCE flag too; revoking DBA clears only its own
            // flag, so that user can still create tables.
            const char* sql = nullptr;
            if (a == "DBA")
                sql = g.revoke
                          ? "UPDATE main.sa_user SET dbaauth = 'N' WHERE user_id = ?1"
                          : "UPDATE main.sa_user SET dbaauth = 'Y', resourceauth = 'Y' WHERE user_id = ?1";
            else if (a == "RESOURCE")
                sql = g.revoke ? "UPDATE main.sa_user SET resourceauth = 'N' WHERE user_id = ?1"
                               : "UPDATE main.sa_user SET resourceauth = 'Y' WHERE user_id = ?1";
            else
                sql = g.revoke ? "UPDATE main.sa_user SET groupauth = 'N' WHERE user_id = ?1"
                               : "UPDATE main.sa_user SET groupauth = 'Y' WHERE user_id = ?1";
            if (Run(db, sql, {id}) != 0) return SQLE_PERMISSION_DENIED;
            // A user that is no longer a group has no members.
            if (a == "GROUP" && g.revoke &&
                Run(db, "DELETE FROM main.sa_group WHERE group_id = ?1", {id}) != 0)
                return SQLE_PERMISSION_DENIED;
        }
    }
    return 0;
}

// All names on both sides are resolved before the first write, so an unknown user or group changes
// nothing.
int Membership(sqlite3* db, const Permissions& perms, const sql::Translation::Grant& g, std::string& arg) {
    std::vector<int> groups, users;
    if (const int rc = ResolveUsers(perms, g.groups, false, groups, arg); rc != 0) return rc;
    if (const int rc = ResolveUsers(perms, g.grantees, false, users, arg); rc != 0) return rc;
    for (std::size_t k = 0; k < groups.size(); ++k) {
        if (!perms.IsGroup(groups[k])) {
            arg = "\"" + g.groups[k] + "\" is not a user group";
            return SQLE_PERMISSION_DENIED;
        }
        for (std::size_t u = 0; u < users.size(); ++u) {
            // A group cannot be its own direct member. Longer loops, such as 7 in 9 and 9 in 7,
            // are not looked for here; Grantees ends them when it meets an id it already has.
            if (users[u] == SysUserId || users[u] == groups[k]) {
                arg = g.grantees[u];
                return SQLE_PERMISSION_DENIED;
            }
            // OR IGNORE makes adding an existing member a success, and removing one that is not
            // there succeeds as well, because Run does not look at the number of changed rows.
            const int rc =
                g.revoke ? Run(db, "DELETE FROM main.sa_group WHERE group_id = ?1 AND member_id = ?2",
                               {groups[k], users[u]})
                         : Run(db, "INSERT OR IGNORE INTO main.sa_group(group_id, member_id) VALUES(?1, ?2)",
                               {groups[k], users[u]});
            if (rc != 0) return rc;
        }
    }
    return 0;
}

} // namespace

int ExecutePermission(sqlite3* db, const sql::Translation& t, int user, std::string& arg) {
    // The version is read before the snapshot and a negative one skips the load. The helpers below
    // check against this one snapshot, which does not see the rows they write; CascadeRevoke loads
    // its own for that reason.
    const long long version = PermissionVersion(db);
    const auto perms = version < 0 ? nullptr : Permissions::Load(db, version);
    if (!perms) return SQLE_PERMISSION_DENIED; // the caller answers a storage failure as such
    const auto& g = t.grant;
    int rc;
    switch (g.form) {
    case sql::Translation::Grant::Privileges:
        rc = TablePrivileges(db, *perms, g, user, arg);
        break;
    case sql::Translation::Grant::Execute:
        rc = ExecutePrivilege(db, *perms, g, user, arg);
        break;
    default:
        // Authorities and groups are the DBA's to hand out.
        if (!perms->IsDba(user)) {
            arg = "you must have DBA authority";
            return SQLE_PERMISSION_DENIED;
        }
        rc = g.form == sql::Translation::Grant::Authority ? Authorities(db, *perms, g, arg)
                                                          : Membership(db, *perms, g, arg);
        break;
    }
    // The version moves on only after the whole statement has succeeded.
    return rc != 0 ? rc : BumpPermissionVersion(db);
}

// --- DDL ----------------------------------------------------------------------------------------

int CheckDdl(sqlite3* db, const sql::Translation& t, int user, std::string& arg) {
    using sql::DdlKind;
    // Only decides and writes nothing: 0 lets the statement go on, anything else refuses it with
    // arg explaining why. Reserved names and foreign keys are checked first, for DBAs too, and the
    // switch then asks what each kind of statement needs.
    const long long version = PermissionVersion(db);
    const auto perms = version < 0 ? nullptr : Permissions::Load(db, version);
    if (!perms) return SQLE_PERMISSION_DENIED; // the caller answers a storage failure as such
    // With a start position of 0, rfind is a plain starts-with test. It depends on the translated
    // text opening with exactly "CREATE TEMP ", in capitals and with single spaces.
    const bool temporary = t.sqlite_sql.rfind("CREATE TEMP ", 0) == 0;
    const bool creates =
        t.ddl == DdlKind::CreateTable || t.ddl == DdlKind::CreateView || t.ddl == DdlKind::CreateIndex;
    const std::string& created = t.ddl == DdlKind::CreateIndex ? t.index_name : t.table;
    if (creates) {
        // No object takes the name of one of the engine's own or of the catalog: it would stand in
        // for it in this connection's statements.
        const Permissions::Object* same = perms->Find(created);
        // Applies to temporary tables and to DBAs alike, because creates does not depend on
        // either.
        if (IsEngineName(created) || (same && perms->IsCatalog(*same))) {
            arg = Denied("create", created);
            return SQLE_PERMISSION_DENIED;
        }
        if (!t.owner.empty()) {
            const int owner = perms->UserId(t.owner);
            // Nobody creates in the name of SYS. Creating for another existing user takes a DBA,
            // while naming oneself is no different from naming no owner. The owner >= 0 part
            // limits the second test to names that resolve to a user.
            if (owner == SysUserId || (owner != user && owner >= 0 && !perms->IsDba(user))) {
                arg = Denied("create", created);
                return SQLE_PERMISSION_DENIED;
            }
        }
    }
    if (t.ddl == DdlKind::AlterTable && !t.new_name.empty() && IsEngineName(t.new_name)) {
        arg = Denied("alter", t.table);
        return SQLE_PERMISSION_DENIED;
    }
    if (t.ddl == DdlKind::CreateTable || t.ddl == DdlKind::AlterTable) {
        // A foreign key to another user's table needs REFERENCES on it: its checks would tell
        // which keys that table holds.
        std::vector<sql::Token> tokens;
        std::string ignored;
        if (sql::Tokenize(t.sqlite_sql, tokens, ignored) == 0)
            for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
                if (!tokens[i].IsWord("REFERENCES")) continue;
                std::size_t n = i + 1;
                // Steps over a qualifier. For REFERENCES main . parent, n starts at main, the next
                // token is the dot, and n moves by two to parent. The bound on n + 2 keeps that
                // step inside the token list.
                if (n + 2 < tokens.size() && tokens[n + 1].Is(".")) n += 2;
                const std::string& parent = tokens[n].text;
                const Permissions::Object* o = perms->Find(parent);
                // A table that refers to itself needs no privilege, and an unknown parent has no
                // owner to protect.
                if (!o || sql::UpperCase(parent) == sql::UpperCase(t.table)) continue;
                // The catalog test is not redundant: Can answers true for SYS before it looks at
                // the object, so without it SYS could refer to a catalog table.
                if (perms->IsCatalog(*o) || !perms->Can(user, 'R', parent, "")) {
                    arg = Denied("reference", parent);
                    return SQLE_PERMISSION_DENIED;
                }
            }
    }
    // Looks in this connection's own temporary schema. If the lookup fails the name counts as not
    // temporary, and the checks for permanent tables apply.
    auto temp_table = [&](const std::string& name) {
        Stmt s(db, "SELECT 1 FROM temp.sqlite_master WHERE name = ?1 COLLATE NOCASE");
        if (!s.Ok()) return false;
        s.Bind(1, name);
        return s.Step() == SQLITE_ROW;
    };
    switch (t.ddl) {
    case DdlKind::CreateTable:
    case DdlKind::CreateView:
        // A temporary table or view needs no authority; a permanent one needs RESOURCE or DBA.
        if (temporary || perms->HasResource(user)) return 0;
        arg = Denied("create", t.table);
        return SQLE_PERMISSION_DENIED;
    case DdlKind::CreateDomain:
        if (perms->HasResource(user)) return 0;
        arg = Denied("create", t.domain.name);
        return SQLE_PERMISSION_DENIED;
    case DdlKind::DropDomain: {
        // Its creator or a DBA; a name that is no domain is the bookkeeping's to report.
        if (perms->IsDba(user)) return 0;
        Stmt s(db, "SELECT creator FROM main.sa_domain WHERE name = ?1");
        if (!s.Ok()) return 0;
        s.Bind(1, t.domain.name);
        // Column 0 is read only if a row was found. A missing domain passes here just like one the
        // user created.
        if (s.Step() != SQLITE_ROW || s.Int(0) == user) return 0;
        arg = Denied("drop", t.domain.name);
        return SQLE_PERMISSION_DENIED;
    }
    case DdlKind::CreateIndex: {
        // Comes before the snapshot lookup: a temporary table may share its name with another
        // user's permanent one, and that user's rights must not decide here.
        if (temp_table(t.table)) return 0;
        const Permissions::Object* o = perms->Find(t.table);
        if (!o) return 0; // SQLite reports the missing table
        // For others than the creator, Can with 'R' lets through DBAs and holders of REFERENCES on
        // the whole table.
        if (!perms->IsCatalog(*o) && (o->creator == user || perms->Can(user, 'R', t.table, ""))) return 0;
        arg = Denied("create an index on", t.table);
        return SQLE_PERMISSION_DENIED;
    }
    case DdlKind::DropTable:
    case DdlKind::DropView:
    case DdlKind::DropIndex:
    case DdlKind::AlterTable: {
        const bool index = t.ddl == DdlKind::DropIndex;
        const std::string& name = index ? t.index_name : t.table;
        // A temporary table hides a table of its name; an index of one is not recorded.
        if (!index && temp_table(name)) return 0;
        const Permissions::Object* o = perms->Find(name);
        if (!o) return 0; // SQLite reports what does not exist
        // An index is recorded with its table's creator.
        const bool allowed =
            !perms->IsCatalog(*o) && (o->creator == user || perms->IsDba(user) ||
                                      (t.ddl == DdlKind::AlterTable && perms->Can(user, 'A', name, "")));
        // The ALTER privilege opens only ALTER TABLE to other users. Dropping stays with the
        // creator and DBAs, and catalog objects are refused to both.
        if (allowed) return 0;
        arg = Denied(t.ddl == DdlKind::AlterTable ? "alter" : "drop", name);
        return SQLE_PERMISSION_DENIED;
    }
    default:
        return 0;
    }
}

// --- login policies -------------------------------------------------------------------------

namespace {

// max_failed_login_attempts = unlimited | n, locked = ON | OFF. 0 or -200/-201 with arg.
int ApplyPolicyOptions(sqlite3* db, long long policy, const sql::Translation::Policy& p, std::string& arg) {
    for (const auto& [name, value] : p.options) {
        if (name == "max_failed_login_attempts") {
            const std::string v = sql::UpperCase(value);
            long long n = -1;
            if (v != "UNLIMITED") {
                // At most nine digits are taken, so the value cannot exceed 999999999 and
                // std::stoll can neither overflow nor throw. Signs, spaces and an empty value are
                // refused with the option's name in arg.
                if (value.empty() || value.size() > 9 ||
                    !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                    arg = name;
                    return -201;
                }
                n = std::stoll(value);
            }
            Stmt s(db, "UPDATE main.sa_login_policy SET max_failed_login_attempts = ?2 WHERE policy_id = ?1");
            if (!s.Ok()) return SQLE_PERMISSION_DENIED;
            s.Bind(1, policy);
            // Both unlimited (n still -1) and 0 are stored as NULL, while 5 is stored as 5. Run
            // cannot bind NULL, which is why this statement is prepared by hand.
            if (n > 0)
                s.Bind(2, n);
            else
                sqlite3_bind_null(s.get(), 2);
            if (s.Step() != SQLITE_DONE) return SQLE_PERMISSION_DENIED;
        } else if (name == "locked") {
            const std::string v = sql::UpperCase(value);
            if (v != "ON" && v != "OFF") {
                arg = name;
                return -201;
            }
            if (Run(db, "UPDATE main.sa_login_policy SET locked = ?2 WHERE policy_id = ?1", {policy},
                    {v == "ON" ? "Y" : "N"}) != 0)
                return SQLE_PERMISSION_DENIED;
        } else {
            // Other options of login policies (password lifetimes, connection limits) are not
            // kept by this engine: refused rather than accepted and ignored.
            arg = name;
            return -200;
        }
    }
    return 0;
}

// Root has id 0, so callers must test for a negative result and not for zero. policy_name is
// declared NOCASE, so "ROOT" finds it too. A failed query also gives -1.
long long PolicyId(sqlite3* db, std::string_view name) {
    Stmt s(db, "SELECT policy_id FROM main.sa_login_policy WHERE policy_name = ?1");
    if (!s.Ok()) return -1;
    s.Bind(1, name);
    return s.Step() == SQLITE_ROW ? s.Int(0) : -1;
}

} // namespace

int StorePassword(sqlite3* db, int user_id, std::string_view password); // Users.cpp

int ExecutePolicy(sqlite3* db, const sql::Translation& t, int user, std::string& arg) {
    const auto& p = t.policy;
    const bool dba = IsDba(db, user);
    using F = sql::Translation::Policy;
    if (p.form == F::AlterUser) {
        // The lambda ends the SELECT before any of the updates below run. A missing user gives -1.
        const int target = [&] {
            Stmt s(db, "SELECT user_id FROM main.sa_user WHERE user_name = ?1");
            if (!s.Ok()) return -1;
            s.Bind(1, p.user);
            return s.Step() == SQLITE_ROW ? static_cast<int>(s.Int(0)) : -1;
        }();
        // A user changes its own password; everything else about users is the DBA's.
        const bool own_password = target == user && p.has_password && !p.reset && p.set_policy.empty();
        // Stands before the unknown-user test, so someone without DBA authority gets the same
        // answer whether or not the name exists.
        if (!dba && !own_password) {
            arg = "you must have DBA authority";
            return SQLE_PERMISSION_DENIED;
        }
        if (target < 0) {
            arg = p.user;
            return SQLE_USER_NOT_FOUND;
        }
        if (target == SysUserId) {
            arg = p.user;
            return SQLE_PERMISSION_DENIED;
        }
        // The policy, the reset and the password are applied in this order, each only if the
        // statement has it. The first failure returns at once, and the version moves on only when
        // all have succeeded.
        if (!p.set_policy.empty()) {
            const long long id = PolicyId(db, p.set_policy);
            if (id < 0) {
                arg = p.set_policy;
                return SQLE_INVALID_STATEMENT;
            }
            if (Run(db, "UPDATE main.sa_user SET login_policy_id = ?2 WHERE user_id = ?1", {target, id}) != 0)
                return SQLE_PERMISSION_DENIED;
        }
        if (p.reset && Run(db, "UPDATE main.sa_user SET failed_logins = 0 WHERE user_id = ?1", {target}) != 0)
            return SQLE_PERMISSION_DENIED;
        if (p.has_password)
            if (const int rc = StorePassword(db, target, p.password); rc != 0) return rc;
        return BumpPermissionVersion(db);
    }
    if (!dba) {
        arg = "you must have DBA authority";
        return SQLE_PERMISSION_DENIED;
    }
    // CREATE needs this lookup to fail and the other forms need it to succeed, so the sign of id
    // is read both ways below.
    long long id = PolicyId(db, p.name);
    if (p.form == F::Create) {
        if (id >= 0) {
            arg = p.name;
            return SQLE_NAME_NOT_UNIQUE;
        }
        // policy_id is left out, so SQLite assigns it, and the table's defaults leave the policy
        // unlocked with no limit. The empty integer list puts the name at ?1.
        if (Run(db, "INSERT INTO main.sa_login_policy(policy_name) VALUES(?1)", {}, {p.name}) != 0)
            return SQLE_PERMISSION_DENIED;
        // Has to follow the INSERT directly, as another insert on this connection would replace
        // the value. ApplyPolicyOptions then works on the new row.
        id = sqlite3_last_insert_rowid(db);
    } else if (id < 0) {
        arg = p.name;
        return SQLE_INVALID_STATEMENT;
    }
    if (p.form == F::Drop) {
        // root stays; a policy still assigned to users stays until they have another.
        Stmt used(db, "SELECT 1 FROM main.sa_user WHERE login_policy_id = ?1");
        used.Bind(1, id);
        // A query that could not be prepared counts as a policy in use. Dropping one that is still
        // assigned would leave users with a login_policy_id that points at no row.
        if (id == 0 || !used.Ok() || used.Step() == SQLITE_ROW) {
            arg = p.name;
            return SQLE_PERMISSION_DENIED;
        }
        return Run(db, "DELETE FROM main.sa_login_policy WHERE policy_id = ?1", {id});
    }
    // Shared by CREATE and ALTER, which differ only in where id came from. With no options it
    // changes nothing and returns 0.
    return ApplyPolicyOptions(db, id, p, arg);
}

} // namespace asaengine::catalog
