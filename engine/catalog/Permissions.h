// The permission model of a database: authorities (DBA, RESOURCE, GROUP), groups and their
// members, privileges on tables and views (per column for SELECT, UPDATE and REFERENCES) and
// EXECUTE on procedures, all kept in engine tables the SYS views show. A Permissions object is a
// read-only snapshot of them, loaded once per permission version and shared by the statements of
// a connection; the statements that change them (GRANT, REVOKE, login policies) run here too.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/sql/Translate.h"

struct sqlite3;

namespace asaengine::catalog {

// The grantee that stands for every user.
constexpr int PublicId = -1;

// Privilege letters as stored: S select, I insert, U update, D delete, A alter, R references.
char PrivilegeLetter(std::string_view name);

class Permissions {
public:
    struct Object {
        long long id = 0;
        std::string name;
        std::string type; // table, view, index
        int creator = 0;
    };

    // Reads the snapshot. Null when the tables cannot be read.
    static std::shared_ptr<const Permissions> Load(sqlite3* db, long long version);

    long long Version() const { return FVersion; }
    bool IsDba(int user) const;
    bool HasResource(int user) const; // RESOURCE or DBA
    bool IsGroup(int user) const;
    bool UserExists(int user) const;
    int UserId(std::string_view name) const; // -1 when none; PUBLIC answers PublicId

    // A table, view or index by name (names are unique across owners in this engine). Null when
    // none is recorded.
    const Object* Find(std::string_view name) const;
    // Objects of the engine's catalog: owned by SYS. Only the SYS views, SYSDOMAIN and DUMMY are
    // readable, and nothing of it writable, by anyone.
    bool IsCatalog(const Object& o) const { return o.creator == 0; }

    // Whether `user` (through itself, its groups or PUBLIC) may use privilege `p` on the table or
    // view `name`; `column` empty asks for the whole table.
    bool Can(int user, char p, std::string_view name, std::string_view column) const;
    // Whether `user` may grant `p` on the object (owner, DBA, or holding it WITH GRANT OPTION).
    bool CanGrant(int user, char p, const Object& o, std::string_view column) const;

    // Stored procedures and functions of a name: (proc_id, creator, is_function).
    struct Procedure {
        long long id;
        int creator;
        bool is_function;
    };
    std::vector<Procedure> Procedures(std::string_view name) const;
    bool CanExecute(int user, long long proc_id, int creator) const;
    bool CanGrantExecute(int user, long long proc_id, int creator) const;

    // The user, the groups it belongs to (directly or through other groups) and PUBLIC.
    std::vector<int> Grantees(int user) const;

private:
    struct User {
        std::string name;
        bool dba = false, resource = false, group = false;
    };
    long long FVersion = 0;
    std::map<int, User> FUsers;
    std::map<std::string, int> FUserIds;       // upper-case name -> id
    std::map<int, std::vector<int>> FGroupsOf; // member -> groups
    std::map<std::string, Object> FObjects;    // upper-case name -> object
    // (object id, grantee, letter) -> (upper-case column or "", grantable)
    std::map<std::tuple<long long, int, char>, std::vector<std::pair<std::string, bool>>> FGrants;
    std::multimap<std::string, Procedure> FProcedures;     // upper-case name
    std::map<std::pair<long long, int>, bool> FProcGrants; // (proc id, grantee) -> grantable
};

// The permission version: moves on every change of users, privileges, groups, objects and
// procedures, so statements prepared before it are judged again before they run.
// -1 when it cannot be read.
long long PermissionVersion(sqlite3* db);
// Moves it on; runs in the caller's transaction. 0 or a SQLCODE.
int BumpPermissionVersion(sqlite3* db);

// Creates the permission tables and the user table's newer columns where a database lacks them.
int EnsurePermissionStorage(sqlite3* db);
// Creates the record of the domains (sa_domain, the catalog's) where a database lacks it.
int EnsureDomainStorage(sqlite3* db);

// GRANT / REVOKE (kind Permission) and the login policy statements (kind LoginPolicy) as `user`,
// in the caller's transaction. 0 or a SQLCODE with arg.
int ExecutePermission(sqlite3* db, const sql::Translation& t, int user, std::string& arg);
int ExecutePolicy(sqlite3* db, const sql::Translation& t, int user, std::string& arg);

// Whether `user` may run the DDL statement: CREATE TABLE/VIEW needs RESOURCE, CREATE INDEX the
// table's owner, DBA or REFERENCES, DROP the owner or DBA, ALTER the owner, DBA or ALTER; nothing
// of the catalog may be changed and no object may take a name of the engine's own. Temporary
// tables are anyone's. 0 or -121 with arg.
int CheckDdl(sqlite3* db, const sql::Translation& t, int user, std::string& arg);

// Drops the privileges of objects, procedures and users that no longer exist. 0 or a SQLCODE.
int ForgetOrphanPrivileges(sqlite3* db);

// Names the engine keeps for itself: sa_*, sqlite_*, pragma_*.
bool IsEngineName(std::string_view name);

} // namespace asaengine::catalog
