// The user table: logins checked against salted hashes, CREATE USER / GRANT CONNECT / DROP USER.
#include <string>

#include "engine/abi/Structures.h"
#include "engine/catalog/Catalog.h"
#include "engine/catalog/Password.h"
#include "engine/catalog/SqliteUtil.h"
#include "engine/sql/Tokenizer.h"

namespace asaengine::catalog {

using detail::Stmt;

namespace {

constexpr int SQLE_USER_NOT_FOUND = -140; // "user ID '%1' does not exist"

struct Account {
    PasswordHash hash;
    bool has_password = false;
    bool dba = false;
    int failed_logins = 0;
    long long max_failed = 0; // 0: unlimited
    bool policy_locked = false;
};

bool ReadAccount(sqlite3* db, std::string_view user, int& user_id, Account& a) {
    Stmt s(db, "SELECT u.user_id, u.password_salt, u.password_hash, u.password_iterations, u.dbaauth, "
               "u.failed_logins, coalesce(p.max_failed_login_attempts, 0), coalesce(p.locked, 'N') "
               "FROM main.sa_user u LEFT JOIN main.sa_login_policy p ON p.policy_id = u.login_policy_id "
               "WHERE u.user_name = ?1");
    // A database whose catalog could not be brought up to date has no login policies yet.
    const bool policies = s.Ok();
    Stmt old(db, "SELECT user_id, password_salt, password_hash, password_iterations, dbaauth, 0, 0, 'N' "
                 "FROM main.sa_user WHERE user_name = ?1");
    Stmt& q = policies ? s : old;
    if (!q.Ok()) return false;
    q.Bind(1, user);
    if (q.Step() != SQLITE_ROW) return false;
    user_id = static_cast<int>(q.Int(0));
    a.has_password = sqlite3_column_type(q.get(), 2) != SQLITE_NULL;
    a.hash.salt = q.Blob(1);
    a.hash.digest = q.Blob(2);
    a.hash.iterations = static_cast<int>(q.Int(3));
    a.dba = q.Text(4) == "Y";
    a.failed_logins = static_cast<int>(q.Int(5));
    a.max_failed = q.Int(6);
    a.policy_locked = q.Text(7) == "Y";
    return true;
}

bool ReadHash(sqlite3* db, std::string_view user, int& user_id, PasswordHash& hash, bool& has_password) {
    Account a;
    if (!ReadAccount(db, user, user_id, a)) return false;
    hash = a.hash;
    has_password = a.has_password;
    return true;
}

} // namespace

int StorePassword(sqlite3* db, int user_id, std::string_view password) {
    PasswordHash hash;
    if (!NewPasswordHash(password, hash)) return SQLE_PERMISSION_DENIED;
    Stmt s(db, "UPDATE main.sa_user SET password_salt = ?2, password_hash = ?3, password_iterations = ?4 WHERE user_id = ?1");
    if (!s.Ok()) return SQLE_PERMISSION_DENIED;
    s.Bind(1, static_cast<long long>(user_id));
    s.BindBlob(2, hash.salt);
    s.BindBlob(3, hash.digest);
    s.Bind(4, static_cast<long long>(hash.iterations));
    return s.Step() == SQLITE_DONE ? 0 : SQLE_PERMISSION_DENIED;
}

int CheckLogin(sqlite3* db, std::string_view user, std::string_view password, int& user_id) {
    int id = -1;
    Account a;
    const bool found = db && ReadAccount(db, user, id, a);
    if (!found || !a.has_password) {
        // The same work as a real check, so the answer's timing does not tell which users exist.
        PasswordHash dummy{std::string(16, '\0'), std::string(32, '\0'), kPasswordIterations};
        (void)VerifyPassword(password, dummy);
        return SQLE_INVALID_LOGON;
    }
    // The login policy locks an account after max_failed_login_attempts failures in a row (or
    // all its accounts when the policy is locked) until a DBA resets it. Accounts with DBA
    // authority are never locked: nobody could unlock them.
    const bool counted = !a.dba && a.max_failed > 0;
    const bool locked = !a.dba && ((counted && a.failed_logins >= a.max_failed) || a.policy_locked);
    if (!VerifyPassword(password, a.hash)) {
        if (counted && !locked) {
            Stmt s(db, "UPDATE main.sa_user SET failed_logins = failed_logins + 1 WHERE user_id = ?1");
            if (s.Ok()) {
                s.Bind(1, static_cast<long long>(id));
                s.Step();
            }
        }
        return SQLE_INVALID_LOGON;
    }
    // A locked account answers as a wrong password does, so the answer tells nothing about it.
    if (locked) return SQLE_INVALID_LOGON;
    if (a.failed_logins > 0) {
        Stmt s(db, "UPDATE main.sa_user SET failed_logins = 0 WHERE user_id = ?1");
        if (s.Ok()) {
            s.Bind(1, static_cast<long long>(id));
            s.Step();
        }
    }
    user_id = id;
    return SetSessionUser(db, id);
}

namespace {

void CurrentUser(sqlite3_context* ctx, int, sqlite3_value**) {
    const auto* name = static_cast<const std::string*>(sqlite3_user_data(ctx));
    sqlite3_result_text(ctx, name->data(), static_cast<int>(name->size()), SQLITE_TRANSIENT);
}

} // namespace

int SetSessionUser(sqlite3* db, int user_id) {
    // The name travels as the function's own data, freed by SQLite when the function is replaced
    // or the connection closes.
    auto* name = new std::string(UserName(db, user_id));
    if (sqlite3_create_function_v2(db, "sa_current_user", 0, SQLITE_UTF8, name, CurrentUser, nullptr, nullptr,
                                   [](void* p) { delete static_cast<std::string*>(p); }) != SQLITE_OK)
        return SQLE_NOT_CONNECTED;
    return 0;
}

std::string UserName(sqlite3* db, int user_id) {
    Stmt s(db, "SELECT user_name FROM main.sa_user WHERE user_id = ?1");
    if (!s.Ok()) return {};
    s.Bind(1, static_cast<long long>(user_id));
    return s.Step() == SQLITE_ROW ? s.Text(0) : std::string();
}

bool IsDba(sqlite3* db, int user_id) {
    Stmt s(db, "SELECT dbaauth FROM main.sa_user WHERE user_id = ?1");
    if (!s.Ok()) return false;
    s.Bind(1, static_cast<long long>(user_id));
    return s.Step() == SQLITE_ROW && s.Text(0) == "Y";
}

int UserStatement(sqlite3* db, const sql::Translation& t, int user_id, std::string* message_arg) {
    if (message_arg) *message_arg = t.user.name;
    if (!IsDba(db, user_id)) return SQLE_PERMISSION_DENIED;
    int existing = -1;
    PasswordHash ignored;
    bool has_password = false;
    const bool exists = ReadHash(db, t.user.name, existing, ignored, has_password);
    if (!t.user.authority.empty()) {
        // GRANT / REVOKE DBA or RESOURCE: the user must exist; SYS and the creator keep theirs.
        if (!exists) return SQLE_USER_NOT_FOUND;
        const bool grant = t.kind == sql::StatementKind::CreateUser;
        if (!grant && (existing == SysUserId || existing == DbaUserId)) return SQLE_PERMISSION_DENIED;
        // DBA authority includes RESOURCE, as SQL Anywhere has it.
        const char* sql = t.user.authority == "DBA"
                              ? (grant ? "UPDATE main.sa_user SET dbaauth = 'Y', resourceauth = 'Y' WHERE user_id = ?1"
                                       : "UPDATE main.sa_user SET dbaauth = 'N' WHERE user_id = ?1")
                              : (grant ? "UPDATE main.sa_user SET resourceauth = 'Y' WHERE user_id = ?1"
                                       : "UPDATE main.sa_user SET resourceauth = 'N' WHERE user_id = ?1");
        Stmt s(db, sql);
        if (!s.Ok()) return SQLE_PERMISSION_DENIED;
        s.Bind(1, static_cast<long long>(existing));
        return s.Step() == SQLITE_DONE ? 0 : SQLE_PERMISSION_DENIED;
    }
    if (t.kind == sql::StatementKind::DropUser) {
        if (!exists) return SQLE_USER_NOT_FOUND;
        if (existing == SysUserId || existing == DbaUserId) return SQLE_PERMISSION_DENIED;
        Stmt s(db, "DELETE FROM main.sa_user WHERE user_id = ?1");
        if (!s.Ok()) return SQLE_PERMISSION_DENIED;
        s.Bind(1, static_cast<long long>(existing));
        return s.Step() == SQLITE_DONE ? 0 : SQLE_PERMISSION_DENIED;
    }
    if (exists) {
        // GRANT CONNECT to an existing user sets a new password; CREATE USER may not repeat a name.
        if (!t.user.grant_form) return SQLE_NAME_NOT_UNIQUE;
        if (existing == SysUserId) return SQLE_PERMISSION_DENIED;
        return t.user.has_password ? StorePassword(db, existing, t.user.password) : 0;
    }
    if (sql::EqualsNoCase(t.user.name, "PUBLIC")) return SQLE_NAME_NOT_UNIQUE; // the group of everyone
    long long policy = 0;
    if (!t.user.login_policy.empty()) {
        Stmt p(db, "SELECT policy_id FROM main.sa_login_policy WHERE policy_name = ?1");
        if (!p.Ok()) return SQLE_PERMISSION_DENIED;
        p.Bind(1, t.user.login_policy);
        if (p.Step() != SQLITE_ROW) {
            if (message_arg) *message_arg = t.user.login_policy;
            return SQLE_INVALID_STATEMENT;
        }
        policy = p.Int(0);
    }
    Stmt s(db, "INSERT INTO main.sa_user(user_id, user_name, login_policy_id) "
               "VALUES((SELECT max(max(user_id) + 1, 2) FROM main.sa_user), ?1, ?2)");
    if (!s.Ok()) return SQLE_PERMISSION_DENIED;
    s.Bind(1, t.user.name);
    s.Bind(2, policy);
    if (s.Step() != SQLITE_DONE) return SQLE_PERMISSION_DENIED;
    const int id = static_cast<int>(sqlite3_last_insert_rowid(db));
    return t.user.has_password ? StorePassword(db, id, t.user.password) : 0;
}

} // namespace asaengine::catalog
