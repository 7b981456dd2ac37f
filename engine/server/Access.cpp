// The authorizer of a connection and the judgement of what one statement touches.
#include "engine/server/Access.h"

#include <sqlite3.h>

#include <algorithm>
#include <set>

#include "engine/abi/Structures.h"
#include "engine/catalog/Catalog.h"
#include "engine/catalog/Permissions.h"
#include "engine/sql/Tokenizer.h"

namespace asaengine::server {

namespace {

using catalog::Permissions;

bool Same(const std::string& a, const std::string& b) {
    return sql::EqualsNoCase(a, b);
}

bool IsSchemaTable(const std::string& t) {
    return Same(t, "sqlite_master") || Same(t, "sqlite_temp_master") || Same(t, "sqlite_schema") ||
           Same(t, "sqlite_temp_schema");
}

// The triggers the catalog installs (numbering autoincrement columns, their NOT NULL guard, the
// checks of lengths and ranges, which read the new row only to refuse it).
bool IsEngineTrigger(const std::string& name) {
    return name.rfind("sa_autoincrement$", 0) == 0 || name.rfind("sa_notnull$", 0) == 0 ||
           name.rfind("sa_length$", 0) == 0;
}

// Names a statement gives its common table expressions ("name [(cols)] AS [[NOT] MATERIALIZED] ("): a
// read through one of them is the statement's own, whatever view shares its name.
std::set<std::string> CteNames(const std::string& sql) {
    std::set<std::string> out;
    std::vector<sql::Token> t;
    std::string ignored;
    if (sql::Tokenize(sql, t, ignored) != 0) return out;
    for (std::size_t i = 0; i + 2 < t.size(); ++i) {
        if (t[i].type != sql::TokenType::Word && t[i].type != sql::TokenType::Quoted) continue;
        std::size_t k = i + 1;
        if (t[k].Is("(")) {
            while (k < t.size() && !t[k].Is(")"))
                ++k;
            ++k;
        }
        if (k < t.size() && t[k].IsWord("AS")) {
            ++k;
            if (k < t.size() && t[k].IsWord("NOT")) ++k;
            if (k < t.size() && t[k].IsWord("MATERIALIZED")) ++k;
        } else {
            continue;
        }
        if (k < t.size() && t[k].Is("(")) {
            std::string n = t[i].text;
            for (char& c : n)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            out.insert(n);
        }
    }
    return out;
}

std::string Refusal(const char* what, const std::string& name) {
    return std::string("you do not have permission to ") + what + " \"" + name + "\"";
}

} // namespace

AccessControl::AccessControl(sqlite3* db, int user) : FDb(db), FUser(user) {
    sqlite3_set_authorizer(FDb, &AccessControl::Callback, this);
}

AccessControl::~AccessControl() {
    sqlite3_finalize(FVersionStmt);
    sqlite3_finalize(FDataVersionStmt);
    if (FDb) sqlite3_set_authorizer(FDb, nullptr, nullptr);
}

int AccessControl::Callback(void* self, int action, const char* a, const char* b, const char* db,
                            const char* via) {
    auto* ac = static_cast<AccessControl*>(self);
    // Only statements prepared for a user are judged; the engine's own statements (catalog
    // bookkeeping, lookups) are not collected.
    if (!ac->FCollecting) return SQLITE_OK;
    ac->FEvents.push_back({action, a ? a : "", b ? b : "", db ? db : "", via ? via : ""});
    return SQLITE_OK;
}

void AccessControl::EndHeldRead(unsigned hold) {
    if (!FHeld || (hold != 0 && hold != FHeld)) return;
    FHeld = 0;
    sqlite3_reset(FDataVersionStmt);
}

long long AccessControl::Version(bool hold) {
    EndHeldRead();
    // Inside the connection's write transaction no other connection commits, and the engine's
    // own permission changes run in transactions of their own: the version read once holds until
    // the transaction ends (the data version moves with every commit).
    unsigned data_version = 0;
    const bool in_transaction =
        !sqlite3_get_autocommit(FDb) &&
        sqlite3_file_control(FDb, "main", SQLITE_FCNTL_DATA_VERSION, &data_version) == SQLITE_OK;
    if (in_transaction && FTxnVersionValid && data_version == FTxnDataVersion) return FTxnVersion;
    if (!FVersionStmt)
        sqlite3_prepare_v3(FDb, "SELECT value FROM main.sa_database WHERE name = 'permission_version'", -1,
                           SQLITE_PREPARE_PERSISTENT, &FVersionStmt, nullptr);
    if (!FDataVersionStmt)
        sqlite3_prepare_v3(FDb, "PRAGMA main.data_version", -1, SQLITE_PREPARE_PERSISTENT, &FDataVersionStmt,
                           nullptr);
    long long v = 0;
    FVersionError = FVersionStmt && FDataVersionStmt ? SQLITE_OK : sqlite3_extended_errcode(FDb);
    if (FVersionError == SQLITE_OK) {
        // Outside a transaction the read begins with PRAGMA data_version, which moves with every
        // commit of another connection; with it and this connection's own change count as they
        // were at the last read, the version can only be what that read found. The pragma's
        // statement stands on its row until the version is read, so both read in one
        // transaction; with `hold` it goes on standing there for the caller's statement. Inside
        // a transaction nothing stays open that the transaction's end would have to reckon with.
        const bool autocommit = sqlite3_get_autocommit(FDb) != 0;
        long long dv = 0;
        int rc = sqlite3_step(FDataVersionStmt);
        if (rc == SQLITE_ROW) dv = sqlite3_column_int64(FDataVersionStmt, 0);
        const std::int64_t changes = sqlite3_total_changes64(FDb);
        bool pragma_standing = true;
        if (rc != SQLITE_ROW) {
            FVersionError = sqlite3_extended_errcode(FDb);
        } else if (autocommit && FReadValid && dv == FReadDataVersion && changes == FReadChanges) {
            v = FReadVersion;
        } else {
            rc = sqlite3_step(FVersionStmt);
            if (rc == SQLITE_ROW) v = sqlite3_column_int64(FVersionStmt, 0);
            else if (rc != SQLITE_DONE) FVersionError = sqlite3_extended_errcode(FDb);
            if (FVersionError != SQLITE_OK) {
                // The failed statement is reset last: its error is what the connection then
                // reports (callers read it from there), not the pragma's reset.
                sqlite3_reset(FDataVersionStmt);
                pragma_standing = false;
            }
            sqlite3_reset(FVersionStmt);
            FReadValid = autocommit && FVersionError == SQLITE_OK;
            FReadDataVersion = dv;
            FReadChanges = changes;
            FReadVersion = v;
        }
        if (hold && autocommit && FVersionError == SQLITE_OK) {
            if (++FHoldSerial == 0) ++FHoldSerial;
            FHeld = FHoldSerial;
        } else if (pragma_standing) {
            sqlite3_reset(FDataVersionStmt);
        }
    }
    if (FVersionError == SQLITE_OK) FVersionError = 0;
    if (FVersionError != 0) {
        // A read that failed (an I/O error may have cost the transaction) proves nothing.
        EndHeldRead();
        FTxnVersionValid = false;
        FReadValid = false;
        return -1;
    }
    FTxnVersionValid = in_transaction;
    FTxnDataVersion = data_version;
    FTxnVersion = v;
    return v;
}

std::shared_ptr<const Permissions> AccessControl::Current() {
    const long long v = Version();
    if (v < 0) return nullptr;
    if (!FPerms || FPerms->Version() != v) FPerms = Permissions::Load(FDb, v);
    return FPerms;
}

int AccessControl::Prepare(const std::string& sql, const sql::Translation& tr, int user, sqlite3_stmt** out,
                           std::string& arg) {
    *out = nullptr;
    FEvents.clear();
    FCollecting = true;
    const int rc = sqlite3_prepare_v3(FDb, sql.c_str(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, out, nullptr);
    FCollecting = false;
    if (rc != SQLITE_OK) {
        sqlite3_finalize(*out);
        *out = nullptr;
        FEvents.clear();
        return rc;
    }
    if (const int d = Judge(sql, tr, user, arg); d != 0) {
        sqlite3_finalize(*out);
        *out = nullptr;
        return d;
    }
    return SQLITE_OK;
}

int AccessControl::CheckView(const std::string& view, const std::string& definition, int user,
                             std::string& arg) {
    // Reads through a common table expression are reported under its name; inside a view that
    // name must not be one of a table or view, or those reads would pass for that view's.
    if (const auto perms = Current())
        for (const std::string& cte : CteNames(definition))
            if (perms->Find(cte) || catalog::IsEngineName(cte)) {
                arg = Refusal("create", view);
                return SQLE_PERMISSION_DENIED;
            }
    sql::Translation probe;
    probe.kind = sql::StatementKind::Query;
    sqlite3_stmt* st = nullptr;
    const int rc = Prepare("SELECT * FROM main." + sql::QuoteIdentifier(view), probe, user, &st, arg);
    sqlite3_finalize(st);
    return rc;
}

int AccessControl::Recheck(const std::string& sql, const sql::Translation& tr, int user, long long& checked,
                           std::string& arg, unsigned* hold) {
    if (hold) *hold = 0;
    const long long v = Version(hold != nullptr);
    if (v < 0) return FVersionError; // answered as the storage failure it is
    if (v == checked) {
        if (hold) *hold = FHeld;
        return 0;
    }
    // Judging reads the permissions, a read of its own: no hold is left to the caller.
    EndHeldRead();
    sqlite3_stmt* probe = nullptr;
    const int rc = Prepare(sql, tr, user, &probe, arg);
    sqlite3_finalize(probe);
    // Only a statement judged anew counts as judged: a text that no longer prepares answers why.
    if (rc == SQLITE_OK) checked = v;
    return rc;
}

int AccessControl::Judge(const std::string& sql, const sql::Translation& tr, int user, std::string& arg) {
    using K = sql::StatementKind;
    std::vector<Event> events = std::move(FEvents);
    FEvents.clear();
    const auto perms = Current();
    if (!perms) {
        // A storage failure (I/O error, full disk, no memory) is answered as what it is.
        const int rc = FVersionError != 0 ? FVersionError : sqlite3_extended_errcode(FDb);
        if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) return rc;
        arg = "the permissions cannot be read";
        return SQLE_PERMISSION_DENIED;
    }
    const bool ddl = tr.kind == K::Ddl;
    const std::set<std::string> ctes = CteNames(sql);
    // The views the statement reads: reads reported "via" one of them are the view's, judged
    // with its owner's rights.
    std::set<std::string> views, read_views;
    for (const Event& e : events) {
        if (e.action == SQLITE_READ)
            if (const auto* o = perms->Find(e.a); o && o->type == "view") read_views.insert(sql::UpperCase(e.a));
        if (!e.via.empty() && !ctes.count(sql::UpperCase(e.via)))
            if (const auto* o = perms->Find(e.via); o && o->type == "view") views.insert(sql::UpperCase(e.via));
    }
    // A view whose columns the statement does not use (count(*) over it) is not reported as read
    // itself, only what it reads: the statement's user, or the owner of a view of the statement
    // that reads it, must be able to select from it all the same.
    for (const std::string& v : views) {
        if (read_views.count(v)) continue;
        bool may = perms->Can(user, 'S', v, "");
        for (const std::string& w : views)
            if (!may && w != v)
                if (const auto* o = perms->Find(w)) may = perms->Can(o->creator, 'S', v, "");
        if (!may) {
            arg = Refusal("select from", perms->Find(v)->name);
            return SQLE_PERMISSION_DENIED;
        }
    }
    views.insert(read_views.begin(), read_views.end());
    // Who reads or writes through `via`: the statement's user, or the owner of the view it reads
    // through; -2 for the engine's triggers, which may do what they do.
    auto accessor = [&](const std::string& via) {
        if (via.empty() || ctes.count(sql::UpperCase(via))) return user;
        // Triggers fire on INSERT and UPDATE only.
        if (IsEngineTrigger(via) && (tr.kind == K::Insert || tr.kind == K::Update)) return -2;
        if (views.count(sql::UpperCase(via)))
            if (const auto* o = perms->Find(via)) return o->creator;
        return user;
    };
    // A read without a column (the table's rows counted, or only its rowid used) is reported
    // without the view it came through when SQLite merged the view into the statement: where
    // the statement reads that table's columns through a view, the view's owner answers for it.
    auto read_through_view = [&](const std::string& table) {
        for (const Event& e : events)
            if (e.action == SQLITE_READ && !e.b.empty() && !e.via.empty() && Same(e.a, table)) {
                const int who = accessor(e.via);
                if (who != user && (who == -2 || perms->Can(who, 'S', e.a, e.b))) return true;
            }
        return false;
    };
    for (const Event& e : events) {
        switch (e.action) {
        case SQLITE_SELECT:
        case SQLITE_TRANSACTION:
        case SQLITE_SAVEPOINT:
        case SQLITE_RECURSIVE:
        case SQLITE_CREATE_TEMP_TABLE: // the connection's own (a MERGE's plan makes them); what fills
                                       // them is judged as any read
            continue;
        case SQLITE_FUNCTION: {
            // Stored functions need EXECUTE; SQLite's and the engine's built-in ones are anyone's.
            const int who = accessor(e.via);
            if (who == -2) continue;
            for (const auto& p : perms->Procedures(e.b)) {
                if (!p.is_function) continue;
                if (perms->CanExecute(who, p.id, p.creator)) break;
                arg = Refusal("execute the function", e.b);
                return SQLE_PERMISSION_DENIED;
            }
            continue;
        }
        case SQLITE_READ:
        case SQLITE_INSERT:
        case SQLITE_UPDATE:
        case SQLITE_DELETE: {
            // The connection's temporary tables are its own.
            if (Same(e.db, "temp")) continue;
            // DDL changes the schema table; the statement itself was checked before it runs.
            if (ddl) continue;
            const int who = accessor(e.via);
            if (who == -2) continue;
            if (e.action == SQLITE_READ) {
                // UPDATE and DELETE read their target's columns to find the rows; the privilege
                // to change them covers that.
                if ((tr.kind == K::Update || tr.kind == K::Delete) && e.via.empty() && Same(e.a, tr.table) &&
                    !IsSchemaTable(e.a))
                    continue;
                if (perms->Can(who, 'S', e.a, e.b)) continue;
                if (e.b.empty() && e.via.empty() && read_through_view(e.a)) continue;
                arg = Refusal("select from", e.a);
                return SQLE_PERMISSION_DENIED;
            }
            const char letter = e.action == SQLITE_INSERT ? 'I' : e.action == SQLITE_UPDATE ? 'U' : 'D';
            if (!IsSchemaTable(e.a) && perms->Can(who, letter, e.a, e.action == SQLITE_UPDATE ? e.b : ""))
                continue;
            arg = Refusal(e.action == SQLITE_INSERT   ? "insert into"
                          : e.action == SQLITE_UPDATE ? "update"
                                                      : "delete from",
                          e.a);
            return SQLE_PERMISSION_DENIED;
        }
        case SQLITE_PRAGMA:
            // The pragma functions of the catalog views report when they run, not here; a pragma
            // the statement names itself is the engine's business.
            arg = Refusal("use", e.a);
            return SQLE_PERMISSION_DENIED;
        default:
            // Schema changes are DDL's (checked by the catalog before they run); ATTACH, DETACH
            // and virtual tables are nobody's.
            if (ddl && e.action != SQLITE_ATTACH && e.action != SQLITE_DETACH) continue;
            arg = Refusal("run", tr.source.empty() ? std::string("this statement") : tr.source);
            return SQLE_PERMISSION_DENIED;
        }
    }
    return 0;
}

} // namespace asaengine::server
