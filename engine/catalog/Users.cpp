// The user table: logins checked against salted hashes, CREATE USER / GRANT CONNECT / DROP USER.
#include <string>

#include "engine/abi/Structures.h"
#include "engine/catalog/Catalog.h"
#include "engine/catalog/Password.h"
#include "engine/catalog/SqliteUtil.h"

namespace asaengine::catalog {

using detail::Stmt;

namespace {

constexpr int SQLE_USER_NOT_FOUND = -140; // "user ID '%1' does not exist"

bool ReadHash(sqlite3* db, std::string_view user, int& user_id, PasswordHash& hash, bool& has_password) {
    Stmt s(db, "SELECT user_id, password_salt, password_hash, password_iterations FROM sa_user WHERE user_name = ?1");
    if (!s.Ok()) return false;
    s.Bind(1, user);
    if (s.Step() != SQLITE_ROW) return false;
    user_id = static_cast<int>(s.Int(0));
    has_password = sqlite3_column_type(s.get(), 2) != SQLITE_NULL;
    hash.salt = s.Blob(1);
    hash.digest = s.Blob(2);
    hash.iterations = static_cast<int>(s.Int(3));
    return true;
}

int StorePassword(sqlite3* db, int user_id, std::string_view password) {
    PasswordHash hash;
    if (!NewPasswordHash(password, hash)) return SQLE_PERMISSION_DENIED;
    Stmt s(db, "UPDATE sa_user SET password_salt = ?2, password_hash = ?3, password_iterations = ?4 WHERE user_id = ?1");
    if (!s.Ok()) return SQLE_PERMISSION_DENIED;
    s.Bind(1, static_cast<long long>(user_id));
    s.BindBlob(2, hash.salt);
    s.BindBlob(3, hash.digest);
    s.Bind(4, static_cast<long long>(hash.iterations));
    return s.Step() == SQLITE_DONE ? 0 : SQLE_PERMISSION_DENIED;
}

} // namespace

int CheckLogin(sqlite3* db, std::string_view user, std::string_view password, int& user_id) {
    int id = -1;
    PasswordHash hash;
    bool has_password = false;
    const bool found = db && ReadHash(db, user, id, hash, has_password);
    if (!found || !has_password) {
        // The same work as a real check, so the answer's timing does not tell which users exist.
        PasswordHash dummy{std::string(16, '\0'), std::string(32, '\0'), kPasswordIterations};
        (void)VerifyPassword(password, dummy);
        return SQLE_INVALID_LOGON;
    }
    if (!VerifyPassword(password, hash)) return SQLE_INVALID_LOGON;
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
    Stmt s(db, "SELECT user_name FROM sa_user WHERE user_id = ?1");
    if (!s.Ok()) return {};
    s.Bind(1, static_cast<long long>(user_id));
    return s.Step() == SQLITE_ROW ? s.Text(0) : std::string();
}

bool IsDba(sqlite3* db, int user_id) {
    Stmt s(db, "SELECT dbaauth FROM sa_user WHERE user_id = ?1");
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
                              ? (grant ? "UPDATE sa_user SET dbaauth = 'Y', resourceauth = 'Y' WHERE user_id = ?1"
                                       : "UPDATE sa_user SET dbaauth = 'N' WHERE user_id = ?1")
                              : (grant ? "UPDATE sa_user SET resourceauth = 'Y' WHERE user_id = ?1"
                                       : "UPDATE sa_user SET resourceauth = 'N' WHERE user_id = ?1");
        Stmt s(db, sql);
        if (!s.Ok()) return SQLE_PERMISSION_DENIED;
        s.Bind(1, static_cast<long long>(existing));
        return s.Step() == SQLITE_DONE ? 0 : SQLE_PERMISSION_DENIED;
    }
    if (t.kind == sql::StatementKind::DropUser) {
        if (!exists) return SQLE_USER_NOT_FOUND;
        if (existing == SysUserId || existing == DbaUserId) return SQLE_PERMISSION_DENIED;
        Stmt s(db, "DELETE FROM sa_user WHERE user_id = ?1");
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
    Stmt s(db, "INSERT INTO sa_user(user_id, user_name) "
               "VALUES((SELECT max(max(user_id) + 1, 2) FROM sa_user), ?1)");
    if (!s.Ok()) return SQLE_PERMISSION_DENIED;
    s.Bind(1, t.user.name);
    if (s.Step() != SQLITE_DONE) return SQLE_PERMISSION_DENIED;
    const int id = static_cast<int>(sqlite3_last_insert_rowid(db));
    return t.user.has_password ? StorePassword(db, id, t.user.password) : 0;
}

} // namespace asaengine::catalog
