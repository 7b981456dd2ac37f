// Procedure definitions in the catalog tables, their lookup by name and a process-wide cache of
// parsed definitions keyed by their text, so a body is parsed once however often it runs and a
// changed definition (DROP, ALTER, another process) is never run from a stale parse.
#include "engine/proc/Catalog.h"

#include <sqlite3.h>

#include <map>
#include <mutex>

#include "engine/catalog/Catalog.h"
#include "engine/catalog/Permissions.h"
#include "engine/server/Connection.h"
#include "engine/server/SqliteErrors.h"
#include "engine/sql/Tokenizer.h"

namespace asaengine::proc {

namespace {

// Owns one prepared statement for a scope. When the prepare fails, st stays null and sqlite3_step
// on it gives neither SQLITE_ROW nor SQLITE_DONE, so callers notice the failure by comparing the
// step's result. Copying is off because two owners would finalize the same handle.
class Stmt {
public:
    Stmt(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &st, nullptr); }
    ~Stmt() { sqlite3_finalize(st); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    sqlite3_stmt* st = nullptr;
    void Text(int i, std::string_view v) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view need not outlive this call.
        // The length is passed, so no terminator is needed.
        sqlite3_bind_text(st, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
    void Int(int i, long long v) { sqlite3_bind_int64(st, i, v); }
    void Null(int i) { sqlite3_bind_null(st, i); }
};

// Guards g_cache; held for the lookup and for the insertion, not while a definition is parsed.
std::mutex g_cache_lock;
// By source text; never destroyed, so a call still running while the program ends finds it.
std::map<std::string, std::shared_ptr<const Definition>>& g_cache = *new std::map<std::string, std::shared_ptr<const Definition>>;

// Reaching the limit empties the whole map: with 512 texts held, the next new one leaves just
// itself. Callers still running a dropped definition keep it alive through their shared_ptr.
constexpr std::size_t kCacheLimit = 512;

// Returns the shared parse of a text, or null with ParseDefinition's code in rc. A cache hit
// leaves rc untouched, so the caller sets it to 0 first. Failed parses are not kept and are tried
// again next time.
std::shared_ptr<const Definition> Parsed(const std::string& text, int& rc, std::string& arg) {
    {
        std::lock_guard g(g_cache_lock);
        if (auto it = g_cache.find(text); it != g_cache.end()) return it->second;
    }
    // Parsed without the lock, so a long body doesn't hold up other threads. Two threads may parse
    // the same text at once; emplace keeps the first entry, and the second caller goes on with its
    // own equal parse.
    auto d = std::make_shared<Definition>();
    rc = ParseDefinition(text, *d, arg);
    if (rc != 0) return nullptr;
    std::lock_guard g(g_cache_lock);
    if (g_cache.size() >= kCacheLimit) g_cache.clear();
    g_cache.emplace(text, d);
    return d;
}

int AddParm(sqlite3* db, long long proc_id, long long parm_id, const std::string& name, int parm_type,
            bool in, bool out, const types::DeclaredType& type, const std::string* dflt) {
    Stmt s(db, "INSERT INTO sa_procparm(proc_id, parm_id, parm_name, parm_type, parm_mode_in, parm_mode_out, "
               "domain_id, width, scale, \"default\") VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    s.Int(1, proc_id);
    s.Int(2, parm_id);
    s.Text(3, name);
    s.Int(4, parm_type);
    s.Text(5, in ? "Y" : "N");
    s.Text(6, out ? "Y" : "N");
    s.Int(7, type.domain_id);
    s.Int(8, type.width);
    s.Int(9, type.scale);
    // No default is stored as NULL, which keeps it apart from a default whose text is given.
    if (dflt)
        s.Text(10, *dflt);
    else
        s.Null(10);
    return sqlite3_step(s.st) == SQLITE_DONE ? 0 : -300;
}

} // namespace

// Returns -1 when no user has the name, a value callers test before using it as a creator.
int UserIdOf(sqlite3* db, std::string_view name) {
    Stmt s(db, "SELECT user_id FROM sa_user WHERE user_name = ?1 COLLATE NOCASE");
    s.Text(1, name);
    return sqlite3_step(s.st) == SQLITE_ROW ? sqlite3_column_int(s.st, 0) : -1;
}

// Writes the procedure row and its parameter rows in the caller's transaction. A failure part way
// leaves earlier changes in place, so the caller must roll back, as ExecuteRoutineDdl does. An
// existing routine without replace gives -110 and changes nothing.
int StoreDefinition(sqlite3* db, const Definition& d, int creator, bool replace, std::string& arg) {
    long long proc_id = 0;
    {
        Stmt s(db, "SELECT proc_id FROM sa_procedure WHERE proc_name = ?1 COLLATE NOCASE AND creator = ?2");
        s.Text(1, d.name);
        s.Int(2, creator);
        if (sqlite3_step(s.st) == SQLITE_ROW) proc_id = sqlite3_column_int64(s.st, 0);
    }
    if (proc_id != 0) {
        if (!replace) {
            arg = d.name;
            return -110;
        }
        // The old parameter rows go first, since the new definition may have fewer. The procedure
        // row is updated, not replaced, so its proc_id stays the same.
        Stmt del(db, "DELETE FROM sa_procparm WHERE proc_id = ?1");
        del.Int(1, proc_id);
        if (sqlite3_step(del.st) != SQLITE_DONE) return -300;
        Stmt up(db, "UPDATE sa_procedure SET proc_name = ?2, proc_defn = ?3 WHERE proc_id = ?1");
        up.Int(1, proc_id);
        up.Text(2, d.name);
        up.Text(3, d.source);
        if (sqlite3_step(up.st) != SQLITE_DONE) return -300;
    } else {
        // The id is one above the highest in use: 1 in an empty table, 8 when the highest is 7.
        Stmt ins(db, "INSERT INTO sa_procedure(proc_id, proc_name, creator, proc_defn) "
                     "VALUES((SELECT coalesce(max(proc_id), 0) + 1 FROM sa_procedure), ?1, ?2, ?3)");
        ins.Text(1, d.name);
        ins.Int(2, creator);
        ins.Text(3, d.source);
        if (sqlite3_step(ins.st) != SQLITE_DONE) return -300;
        proc_id = sqlite3_last_insert_rowid(db);
    }
    // Parameters, result columns and the return value share one numbering in this order: two
    // parameters and one result column get 1, 2 and 3.
    long long parm_id = 0;
    // The two flags come from excluding the opposite mode: In gives Y/N, Out gives N/Y, and a mode
    // that is neither gives Y/Y.
    for (const Param& p : d.params)
        if (AddParm(db, proc_id, ++parm_id, p.name, 0, p.mode != ParamMode::Out, p.mode != ParamMode::In,
                    p.type, p.has_default ? &p.default_expr : nullptr) != 0)
            return -300;
    for (const ResultColumn& c : d.result)
        if (AddParm(db, proc_id, ++parm_id, c.name, 1, false, true, c.type, nullptr) != 0) return -300;
    if (!d.returns_text.empty())
        if (AddParm(db, proc_id, ++parm_id, d.name, 4, false, true, d.returns, nullptr) != 0) return -300;
    return 0;
}

// Gives 0 with out set, 100 when nothing has the name, or an error code. The creator and proc_id
// outputs keep -1 and 0 when the definition comes from a native procedure without a catalog row.
int FindDefinition(sqlite3* db, std::string_view name, std::string_view owner, int current_user,
                   std::shared_ptr<const Definition>& out, std::string& arg, int* creator, long long* proc_id) {
    out.reset();
    if (creator) *creator = -1;
    if (proc_id) *proc_id = 0;
    // Each comparison in ORDER BY yields 1 or 0, so DESC puts the current user's procedure first,
    // then creator 1's, then the lowest proc_id. If users 1, 5 and 7 own one, user 5 gets their
    // own and user 9 gets that of creator 1. The main prefix keeps a temporary table of the same
    // name from being read instead.
    Stmt s(db, "SELECT p.proc_defn, p.creator, p.proc_id FROM main.sa_procedure p JOIN main.sa_user u ON u.user_id = p.creator "
               "WHERE p.proc_name = ?1 COLLATE NOCASE AND (?2 = '' OR u.user_name = ?2 COLLATE NOCASE) "
               "ORDER BY p.creator = ?3 DESC, p.creator = 1 DESC, p.proc_id LIMIT 1");
    if (!s.st) return -300;
    s.Text(1, name);
    s.Text(2, owner);
    s.Int(3, current_user);
    const int rc = sqlite3_step(s.st);
    std::string text;
    if (rc == SQLITE_ROW) {
        if (const auto* p = sqlite3_column_text(s.st, 0)) text = reinterpret_cast<const char*>(p);
        if (creator) *creator = sqlite3_column_int(s.st, 1);
        if (proc_id) *proc_id = sqlite3_column_int64(s.st, 2);
    } else if (rc != SQLITE_DONE) {
        // The lookup's own failure, as any statement's: a cancel or stop under it is -299/-308.
        return server::MapSqliteError(db, rc, arg);
    }
    NativeProcedure native;
    // The built-in text is a fallback: a stored definition wins, and a named owner must be DBA or
    // resolve to its user id.
    const bool is_native = FindNative(name, native) && (owner.empty() || sql::EqualsNoCase(owner, "DBA") ||
                                                        UserIdOf(db, owner) == catalog::DbaUserId);
    if (text.empty() && is_native) text = NativeDefinition(native);
    if (text.empty()) return 100;
    int code = 0;
    out = Parsed(text, code, arg);
    if (!out) return code ? code : -300;
    return 0;
}

namespace {

// What SQLite last answered on db for a catalog write that failed; a generic error when the failure
// left no code behind, so that a failure can never read as success.
int LastError(sqlite3* db) {
    const int rc = sqlite3_extended_errcode(db);
    return rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_ERROR : rc;
}

} // namespace

// Runs in two stages. Permissions and syntax are checked first, so a refusal there leaves the
// caller's open transaction alone. After that the work is committed and a new write transaction
// begins, which each later path ends by a commit or through fail.
int ExecuteRoutineDdl(server::Connection& conn, const sql::Translation& tr, std::string& arg) {
    if (conn.IsUtility()) return -121;
    sqlite3* db = conn.Db();
    int creator = conn.UserId();
    if (!tr.owner.empty()) {
        creator = UserIdOf(db, tr.owner);
        if (creator < 0) {
            arg = tr.owner;
            return -140;
        }
        if (creator != conn.UserId() && !catalog::IsDba(db, conn.UserId())) {
            arg = tr.procedure;
            return -121;
        }
    }
    // SYS owns the engine's procedures only; creating one needs RESOURCE authority.
    if (creator == catalog::SysUserId ||
        (tr.kind == sql::StatementKind::CreateProcedure && !tr.routine.must_exist && conn.Access &&
         [&] {
             // Permissions that cannot be read count as lacking the authority. An ALTER, which
             // sets must_exist, doesn't reach this check.
             const auto perms = conn.Access->Current();
             return !perms || !perms->HasResource(conn.UserId());
         }())) {
        arg = "you do not have permission to create \"" + tr.procedure + "\"";
        // Permissions that could not be read for a storage failure answer as that failure.
        return conn.CatalogFailure(-121, arg);
    }
    Definition d;
    if (tr.kind == sql::StatementKind::CreateProcedure) {
        if (const int rc = ParseDefinition(tr.source, d, arg); rc != 0) return rc;
        if (d.native) {
            // Only the engine's own procedures are external.
            arg = d.name;
            return -121;
        }
    }
    // Committing earlier work first means that a rollback below undoes only this statement's
    // catalog changes.
    if (const int rc = conn.Commit(arg); rc != 0) return rc;
    if (const int rc = conn.BeginWrite(arg); rc != 0) return rc;
    std::string ignored;
    // The code passed in is worked out before the rollback runs, so conn.Fail still sees the
    // original SQLite error. The rollback's own message goes to ignored, leaving arg as the caller
    // set it.
    auto fail = [&](int code) {
        conn.Rollback(ignored);
        return code;
    };
    long long existing = 0;
    {
        Stmt s(db, "SELECT proc_id FROM sa_procedure WHERE proc_name = ?1 COLLATE NOCASE AND creator = ?2");
        s.Text(1, tr.procedure);
        s.Int(2, creator);
        const int rc = sqlite3_step(s.st);
        if (rc == SQLITE_ROW)
            existing = sqlite3_column_int64(s.st, 0);
        else if (rc != SQLITE_DONE)
            return fail(
                conn.Fail(rc, arg)); // the catalog cannot be read: nothing may go on without the transaction
    }
    if (tr.kind == sql::StatementKind::DropProcedure) {
        if (!existing) {
            arg = tr.procedure;
            // With IF EXISTS a missing procedure is a success, yet it still goes through fail to
            // end the transaction just begun.
            return fail(tr.routine.if_exists ? 0 : -265);
        }
        Stmt a(db, "DELETE FROM sa_procparm WHERE proc_id = ?1");
        a.Int(1, existing);
        Stmt b(db, "DELETE FROM sa_procedure WHERE proc_id = ?1");
        b.Int(1, existing);
        // If the first delete fails the second is not run, so LastError reports the one that
        // failed.
        if (sqlite3_step(a.st) != SQLITE_DONE || sqlite3_step(b.st) != SQLITE_DONE)
            return fail(conn.Fail(LastError(db), arg));
        // Part of the same transaction as the deletes, so the version moves only if the drop is
        // committed; prepared statements are then judged again (Statement::CheckAccess).
        if (catalog::ForgetOrphanPrivileges(db) != 0 || catalog::BumpPermissionVersion(db) != 0)
            return fail(conn.Fail(LastError(db), arg));
        return conn.Commit(arg);
    }
    if (tr.routine.must_exist && !existing) {
        arg = tr.procedure;
        return fail(-265);
    }
    // The generic -300 is exchanged for the connection's SQLite error; other codes, such as -110,
    // pass through with their arg.
    if (const int rc = StoreDefinition(db, d, creator, tr.routine.replace, arg); rc != 0)
        return fail(rc == -300 ? conn.Fail(sqlite3_errcode(db), arg) : rc);
    if (catalog::BumpPermissionVersion(db) != 0) return fail(conn.Fail(LastError(db), arg));
    return conn.Commit(arg);
}

// Returns the type part of a domain's stored definition, or an empty string when the domain is not
// found, cannot be read or does not split.
std::string DomainType(sqlite3* db, std::string_view name) {
    sqlite3_stmt* st = nullptr;
    std::string definition;
    if (sqlite3_prepare_v2(db, "SELECT definition FROM main.sa_domain WHERE name = ?1", -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_ROW)
            if (const auto* t = sqlite3_column_text(st, 0)) definition = reinterpret_cast<const char*>(t);
    }
    // Finalizing a null statement does nothing, so this one call also covers a failed prepare.
    sqlite3_finalize(st);
    sql::DomainDefinition d;
    if (definition.empty() || !sql::SplitDomainDefinition(definition, d)) return {};
    return d.type;
}

} // namespace asaengine::proc
