// Statement numbers, cursors and the execution of statements that are not opened as cursors.
#include "engine/cursor/Session.h"

#include <sqlite3.h>
#include <strings.h>

#include <algorithm>

#include "engine/catalog/Catalog.h"
#include "engine/catalog/Permissions.h"
#include "engine/cursor/Calls.h"
#include "engine/proc/Merge.h"
#include "engine/proc/Transfer.h"
#include "engine/proc/Catalog.h"
#include "engine/proc/Interpreter.h"
#include "engine/cursor/LongValues.h"
#include "engine/cursor/ParamTypes.h"
#include "engine/server/CreateDatabase.h"

namespace asaengine::cursor {
namespace {

// Copies a column view into a value with storage of its own. SQLite's text and blob memory is
// valid only until the statement is stepped or reset, and ExecuteVariable resets before it uses
// the value. Only those two kinds carry bytes.
types::HostValue Owned(const types::ValueView& v) {
    types::HostValue h;
    h.kind = v.kind;
    h.i = v.i;
    h.d = v.d;
    if (v.kind == types::ValueKind::Text || v.kind == types::ValueKind::Blob) h.bytes.assign(v.p, v.n);
    return h;
}

// Prepare searches below this bound, so it hands out 1 to 32766 by itself, and the strict
// comparison keeps the 16-bit counter from overflowing. A client may still ask for 32767 by
// number.
constexpr std::int16_t kMaxStatements = 32767;

} // namespace


// The callback captures this, so the session must stay at one address while the connection can
// call it; the destructor takes it away again.
Session::Session(std::unique_ptr<server::Connection> conn) : Conn(std::move(conn)) {
    Conn->ReleaseReads = [this] {
        for (auto& [name, cursor] : FCursors) cursor->ReleaseSnapshot();
    };
}

// The order matters. Cursors hold plain pointers to statements, so they go first; a statement's
// destructor still uses the connection, so statements go before Close. Clearing the callback keeps
// Close from calling back into a session that is being taken apart.
Session::~Session() {
    ForgetLastCursor();
    FCursors.clear();
    FStatements.clear();
    if (Conn) {
        Conn->ReleaseReads = nullptr;
        Conn->Close();
    }
}

// A non-empty name wins over the number, and an unknown name gives null even when the number is
// valid. Without either, the look-up uses 0, a number Prepare never assigns, so it gives null too.
Statement* Session::Find(const char* name, const std::int16_t* number) {
    std::int16_t n = number ? *number : 0;
    if (name && *name) {
        auto it = FNamed.find(name);
        if (it == FNamed.end()) return nullptr;
        n = it->second;
    }
    auto it = FStatements.find(n);
    return it == FStatements.end() ? nullptr : it->second.get();
}

int Session::Prepare(const char* name, std::int16_t* number, std::string_view text, std::string& arg) {
    std::int16_t n = 0;
    if (name && *name) {
        // Preparing a name again replaces that statement.
        if (auto it = FNamed.find(name); it != FNamed.end()) {
            // The old statement and its cursors go before the new text is prepared, so if that
            // text fails the name designates nothing. Its number is free again for the search
            // below.
            std::int16_t old = it->second;
            Drop(name, &old);
        }
    }
    // With 1, 2 and 4 in use, a client asking for 9 gets 9, while one asking for 2, or passing 0
    // or null, gets 3.
    const std::int16_t wanted = number ? *number : 0;
    if (wanted > 0 && !FStatements.count(wanted)) {
        n = wanted;
    } else {
        for (std::int16_t k = 1; k < kMaxStatements; ++k)
            if (!FStatements.count(k)) {
                n = k;
                break;
            }
        if (n == 0) {
            arg = "prepared statements";
            return -685;
        }
    }
    auto st = std::make_unique<Statement>(*Conn);
    // The statement enters the maps only once it has prepared, so a failing text takes up no
    // number and leaves the client's number as it was.
    if (const int rc = st->Prepare(text, arg); rc != 0) return rc;
    FStatements[n] = std::move(st);
    if (name && *name) FNamed[name] = n;
    if (number) *number = n;
    return 0;
}

int Session::Drop(const char* name, std::int16_t* number) {
    Statement* st = Find(name, number);
    if (!st) return -130;
    // The remembered cursor may be one of those erased next, and FindCursor would then return a
    // dangling pointer.
    ForgetLastCursor();
    // Cursors that read through the statement or have it as their owner hold its address, so they
    // must be gone before it is destroyed.
    for (auto it = FCursors.begin(); it != FCursors.end();)
        it = it->second->Stmt == st || it->second->Owner == st ? FCursors.erase(it) : std::next(it);
    // A statement dropped by number may also have a name. Left behind, that name would lead to
    // whichever statement is given the number next. This needs the statement still in its map, so
    // it runs before the erase below.
    for (auto it = FNamed.begin(); it != FNamed.end();) {
        auto owner = FStatements.find(it->second);
        it = owner != FStatements.end() && owner->second.get() == st ? FNamed.erase(it) : std::next(it);
    }
    for (auto it = FStatements.begin(); it != FStatements.end(); ++it)
        if (it->second.get() == st) {
            FStatements.erase(it);
            break;
        }
    return 0;
}

int Session::Declare(std::string_view cursor, Statement* stmt, std::uint32_t options) {
    if (!stmt) return -130;
    if (!stmt->IsQuery() && stmt->Tr.kind != sql::StatementKind::Call) return -130;
    const std::string key(cursor);
    if (auto it = FCursors.find(key); it != FCursors.end()) {
        Cursor& c = *it->second;
        // An open cursor refuses the declaration even for the same statement, so its rows cannot
        // be pulled away in mid-read.
        if (c.IsOpen()) return -172;
        // Declared again over the same query (as a client does before every open): the closed
        // cursor takes the new options and is used again, as a new one would start.
        if (c.Stmt == stmt && !c.Owner && stmt->IsQuery()) {
            // The new spelling may differ from the map's key in case only; the key itself stays as
            // first declared.
            c.Name = key;
            c.Options = options;
            return 0;
        }
        ForgetLastCursor();
        FCursors.erase(it);
    }
    FCursors[key] = std::make_unique<Cursor>(key, stmt, options);
    return 0;
}

// The shortcut is valid only because each erase of a cursor calls ForgetLastCursor first.
// strncasecmp stops at a NUL byte, so a name containing one could match a different name of the
// same length; such names go to the map.
Cursor* Session::FindCursor(std::string_view cursor) {
    // Every fetch names its cursor: the one named last is found without a look-up of the map
    // (names compare without regard to case, as the map compares them).
    if (FLastCursor && FLastName.size() == cursor.size() &&
        strncasecmp(FLastName.data(), cursor.data(), cursor.size()) == 0 &&
        cursor.find('\0') == std::string_view::npos)
        return FLastCursor;
    auto it = FCursors.find(std::string(cursor));
    if (it == FCursors.end()) return nullptr;
    FLastCursor = it->second.get();
    FLastName = it->first;
    return FLastCursor;
}

// Only the statement a cursor reads through counts. A cursor that merely has it as Owner does not
// make it busy.
bool Session::StatementBusy(const Statement* st, const Cursor* except) const {
    for (const auto& [name, c] : FCursors)
        if (c.get() != except && c->Stmt == st && c->IsOpen()) return true;
    return false;
}

// Closing leaves the cursor in the map, so Declare can use it again over the same query. An
// unknown name is ignored.
void Session::CloseCursor(std::string_view cursor) {
    if (Cursor* c = FindCursor(cursor)) c->Close();
}

int Session::Execute(Statement& st, const SQLDA* in, SQLDA* out, std::int32_t& rows, std::string& arg) {
    using K = sql::StatementKind;
    // A cursor opened and not yet read may still hold the read its open began; a statement that
    // changes the schema or writes must not find it open.
    if (Conn->Access) Conn->Access->EndHeldRead();
    const int rc = ExecuteStatement(st, in, out, rows, arg);
    // The global variables report how this statement ended.
    auto& g = Conn->Globals;
    // Positive codes such as 100 are warnings, so only a negative result counts as an error.
    g.Error = rc < 0 ? rc : 0;
    if (st.Tr.kind == K::Insert || st.Tr.kind == K::Update || st.Tr.kind == K::Delete)
        g.RowCount = rc < 0 ? 0 : rows;
    // ExecuteStatement does nothing for BEGIN TRANSACTION, so this count is its whole effect here.
    // Begins add up, but one COMMIT or ROLLBACK returns to zero: after three begins, a single
    // commit takes the count from 3 to 0.
    if (st.Tr.kind == K::BeginTransaction && rc == 0) ++g.TranCount;
    if ((st.Tr.kind == K::Commit || st.Tr.kind == K::Rollback) && rc == 0) g.TranCount = 0;
    return rc;
}

int Session::ExecuteStatement(Statement& st, const SQLDA* in, SQLDA* out, std::int32_t& rows, std::string& arg) {
    using K = sql::StatementKind;
    rows = 0;
    const auto& tr = st.Tr;
    // A long value growing piece by piece appends in place rather than through a SELECT.
    if (tr.kind == K::SetVariable && IsSelfAppend(st)) return AppendToVariable(st, in, arg);
    // Running the statement resets it, which would lose the place of an open cursor reading
    // through it.
    if (StatementBusy(&st)) return -172;
    if (const int rc = st.CheckAccess(arg); rc != 0) return rc;
    if (st.Stmt) {
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        // Unbinding comes before LoadInputs because the old bindings may point into the values it
        // overwrites.
        sqlite3_reset(st.Stmt);
        st.Unbind();
        if (const int rc = st.LoadInputs(in, arg); rc != 0) return rc;
        if (const int rc = st.BindValues(st.Stmt, arg); rc != 0) return rc;
    }
    switch (tr.kind) {
    case K::Query:
        return ExecuteQuery(st, out, rows, arg);
    case K::Insert:
    case K::Update:
    case K::Delete:
    case K::Other:
        return ExecuteDml(st, rows, arg);
    case K::Ddl:
        return ExecuteDdl(st, arg);
    case K::Commit:
        return Conn->Commit(arg);
    case K::Rollback:
        return Conn->Rollback(arg);
    case K::BeginTransaction:
        return 0;
    case K::SetOption:
        return Conn->SetOption(tr.option.temporary, tr.option.user, tr.option.name, tr.option.value, arg);
    case K::CreateVariable:
    case K::SetVariable:
    case K::DropVariable:
        return ExecuteVariable(st, arg);
    case K::CreateDatabase:
        return CreateDatabase(tr, arg);
    case K::CreateUser:
    case K::DropUser:
    case K::Permission:
    case K::LoginPolicy: {
        if (Conn->IsUtility()) return -121;
        // User changes take effect at once, like other schema changes: what was pending commits.
        if (const int rc = Conn->Commit(arg); rc != 0) return rc;
        if (const int rc = Conn->BeginWrite(arg, tr.table); rc != 0) return rc;
        const int rc = Conn->CatalogFailure(
            tr.kind == K::Permission    ? catalog::ExecutePermission(Conn->Db(), tr, Conn->UserId(), arg)
            : tr.kind == K::LoginPolicy ? catalog::ExecutePolicy(Conn->Db(), tr, Conn->UserId(), arg)
                                        : catalog::AfterStatement(Conn->Db(), tr, Conn->UserId(), &arg),
            arg);
        // Takes the rollback's message, so that arg still describes the failure that caused it.
        std::string ignored;
        if (rc != 0) {
            Conn->Rollback(ignored);
            return rc;
        }
        const int c = Conn->Commit(arg);
        Conn->RefreshUsers();
        return c;
    }
    case K::Call:
        // The procedure's body is one statement of the caller's: a failure undoes all of it.
        return Conn->Atomically(arg, [&] { return ExecuteCall(st, out, arg); });
    case K::CreateProcedure:
    case K::DropProcedure:
        return Conn->CatalogFailure(proc::ExecuteRoutineDdl(*Conn, tr, arg), arg);
    case K::Batch:
        return proc::RunBatch(*Conn, tr.source, arg);
    case K::Load:
    case K::Unload: {
        long long done = 0;
        // Stores one value in a connection variable for UNLOAD. A declared type, shown by a
        // nonzero sqltype, converts and fits the value first; the assignment comes last, so a
        // failure keeps the old value and puts the variable's name in arg.
        auto set = [&](const std::string& name, types::HostValue v, std::string& a) -> int {
            auto it = Conn->Variables.find(name);
            if (it == Conn->Variables.end()) {
                a = name;
                return -260;
            }
            if (it->second.Type.sqltype != 0) {
                int rc = types::ConvertForColumn(v, it->second.Type);
                if (rc == 0) rc = types::FitDeclaredLength(v, it->second.Type, !Conn->CurrentOptions().StringRtruncation());
                if (rc != 0) {
                    a = name;
                    return rc;
                }
            }
            it->second.Value = std::move(v);
            return 0;
        };
        const int rc = tr.kind == K::Load
                           ? Conn->Atomically(arg, [&] { return proc::RunLoad(*Conn, tr, done, arg); })
                           : proc::RunUnload(*Conn, tr, st.Stmt, set, done, arg);
        rows = static_cast<std::int32_t>(done);
        return rc;
    }
    case K::Merge: {
        // The loading above happens only with a SQLite statement, so the merge loads its host
        // values itself and hands them to its steps through bind.
        if (const int rc = st.LoadInputs(in, arg); rc != 0) return rc;
        // A value a step writes into or compares with a column takes that column's form, as any
        // statement's host value does.
        auto in_form = [&](const sql::HostRef& ref, types::HostValue& v, std::string& a) -> int {
            if (ref.target_use == sql::HostRef::NoTarget) return 0;
            const std::vector<ParamTarget> targets = ResolveParamTargets(Conn->Db(), {ref});
            if (targets.empty()) return 0;
            const int rc = ConvertForTarget(targets[0], v);
            if (rc != 0) a = targets[0].column;
            return rc;
        };
        auto bind = [&](const sql::HostRef& ref, types::HostValue& v, std::string& a) -> int {
            constexpr std::string_view prefix = "sa$merge$p";
            if (ref.name.compare(0, prefix.size(), prefix) == 0) {
                // The digits after the prefix index the loaded values from zero: "sa$merge$p2"
                // takes st.Values[2], the third one. Other names are looked up as connection
                // variables.
                const std::size_t k = std::strtoul(ref.name.c_str() + prefix.size(), nullptr, 10);
                if (k >= st.Values.size()) {
                    a.clear();
                    return -188;
                }
                // A copy, so converting it for one column leaves the loaded value unchanged for
                // another step that uses it with a column of a different type.
                v = st.Values[k];
                return in_form(ref, v, a);
            }
            auto it = Conn->Variables.find(ref.name);
            if (it == Conn->Variables.end()) {
                a = ref.name;
                return -260;
            }
            v = it->second.Value;
            return in_form(ref, v, a);
        };
        long long changed = 0;
        const int rc = Conn->Atomically(arg, [&] { return proc::RunMerge(*Conn, tr, bind, changed, arg); });
        rows = static_cast<std::int32_t>(changed);
        return rc;
    }
    }
    return -130;
}

int Session::ExecuteQuery(Statement& st, SQLDA* out, std::int32_t& rows, std::string& arg) {
    if (const int c = Conn->BeforeRead(st.Text, arg); c != 0) return c;
    // A query can write too, and then it runs as one unit like any other change. StepQuery takes
    // at most one row either way.
    if (!sqlite3_stmt_readonly(st.Stmt))
        return Conn->Atomically(arg, [&] { return StepQuery(st, out, rows, arg); });
    return StepQuery(st, out, rows, arg);
}

int Session::StepQuery(Statement& st, SQLDA* out, std::int32_t& rows, std::string& arg) {
    const int rc = sqlite3_step(st.Stmt);
    if (rc == SQLITE_DONE) {
        sqlite3_reset(st.Stmt);
        return 100;
    }
    if (rc != SQLITE_ROW) {
        const int code = Conn->Fail(rc, arg);
        sqlite3_reset(st.Stmt);
        return code;
    }
    int code = 0;
    rows = 1;
    if (out) {
        // The smallest of the three counts limits the writes: 5 columns with sqld 3 and sqln 4
        // store 3 values.
        const int n = std::min<int>(static_cast<int>(st.Columns.size()), std::min<int>(out->sqld, out->sqln));
        const types::DateTimePictures pictures = Conn->CurrentOptions().Pictures();
        for (int c = 0; c < n; ++c) {
            const int r = types::StoreValue(types::ViewColumn(st.Stmt, c), st.Columns[static_cast<std::size_t>(c)].Type,
                                            out->sqlvar[c], &pictures);
            // An error stops at its column and names it. A warning lets the remaining columns be
            // stored, and the last warning is the one returned.
            if (r < 0) {
                arg = st.Columns[static_cast<std::size_t>(c)].Name;
                code = r;
                break;
            }
            if (r > 0) code = r;
        }
    }
    // The column views point into the statement's memory, so the reset has to wait until the
    // values are stored.
    sqlite3_reset(st.Stmt);
    return code;
}

int Session::ExecuteDml(Statement& st, std::int32_t& rows, std::string& arg) {
    if (!st.Stmt) return 0;
    // A change runs as one unit inside the transaction (Connection::BeginStatement).
    if (!sqlite3_stmt_readonly(st.Stmt)) {
        auto change = [&] { return StepDml(st, rows, arg); };
        return Conn->Atomically(arg, change, st.Bounded);
    }
    // Nothing changes data: a client's SAVEPOINT, RELEASE or ROLLBACK TO, or a query run for nothing.
    const int rc = StepDml(st, rows, arg);
    if (rc >= 0) Conn->ControlDone();
    return rc;
}

int Session::StepDml(Statement& st, std::int32_t& rows, std::string& arg) {
    if (!sqlite3_stmt_readonly(st.Stmt)) {
        // The write must be under way before the first step; statements that only read skip both
        // calls.
        if (const int rc = Conn->BeginWrite(arg, st.Tr.table); rc != 0) return rc;
        if (const int rc = Conn->PrepareStore(arg); rc != 0) return rc;
    }
    int rc;
    // Rows are discarded, but SQLite has finished the statement only when a step returns
    // SQLITE_DONE.
    while ((rc = sqlite3_step(st.Stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        const int code = Conn->Fail(rc, arg);
        sqlite3_reset(st.Stmt);
        return code;
    }
    sqlite3_reset(st.Stmt);
    const auto kind = st.Tr.kind;
    const bool counts = kind == sql::StatementKind::Insert || kind == sql::StatementKind::Update ||
                        kind == sql::StatementKind::Delete;
    // SQLite keeps the change count of the last INSERT, UPDATE or DELETE, so after another kind of
    // statement it would report an older number.
    if (counts) {
        rows = static_cast<std::int32_t>(sqlite3_changes64(Conn->Db()));
        if (kind == sql::StatementKind::Insert && rows > 0)
            if (const int note = Conn->NoteInsert(st.Tr.table, st.Stmt); note != 0) return Conn->Fail(note, arg);
        if (rows == 0) return 100; // nothing matched: SQL Anywhere's "row not found" warning
    }
    return 0;
}

int Session::ExecuteDdl(Statement& st, std::string& arg) {
    if (Conn->IsUtility()) return -121;
    // Schema changes commit what was pending, then run with their catalog bookkeeping as one
    // transaction of their own, as SQL Anywhere's DDL does.
    if (const int rc = Conn->Commit(arg); rc != 0) return rc;
    if (const int rc = Conn->BeginWrite(arg, st.Tr.table); rc != 0) return rc;
    std::string ignored;
    if (const int rc = Conn->CatalogFailure(catalog::CheckDdl(Conn->Db(), st.Tr, Conn->EffectiveUser(), arg), arg);
        rc != 0) {
        Conn->Rollback(ignored);
        return rc;
    }
    if (const int c = catalog::BeforeStatement(Conn->Db(), st.Tr); c != 0) {
        Conn->Rollback(ignored);
        return c;
    }
    // Some schema statements have no SQLite text. They count as done here and consist only of the
    // catalog work around this step.
    int rc = st.Stmt ? sqlite3_step(st.Stmt) : SQLITE_DONE;
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        const int code = Conn->Fail(rc, arg);
        sqlite3_reset(st.Stmt);
        Conn->Rollback(ignored);
        return code;
    }
    if (st.Stmt) sqlite3_reset(st.Stmt);
    if (const int c =
            Conn->CatalogFailure(catalog::AfterStatement(Conn->Db(), st.Tr, Conn->UserId(), &arg), arg);
        c != 0) {
        Conn->Rollback(ignored);
        return c;
    }
    // The view is checked once it exists but before the commit, so a refusal rolls its creation
    // back together with the catalog entries.
    if (st.Tr.ddl == sql::DdlKind::CreateView && Conn->Access)
        if (const int c = Conn->Access->CheckView(st.Tr.table, st.Tr.sqlite_sql, Conn->EffectiveUser(), arg); c != SQLITE_OK) {
            Conn->Rollback(ignored);
            // Negative codes are already SQLCODEs and pass through; positive ones are SQLite
            // results that Fail turns into one.
            return c < 0 ? c : Conn->Fail(c, arg);
        }
    return Conn->Commit(arg);
}

int Session::ExecuteVariable(Statement& st, std::string& arg) {
    using K = sql::StatementKind;
    const auto& v = st.Tr.variable;
    auto it = Conn->Variables.find(v.name);
    if (st.Tr.kind == K::DropVariable) {
        if (it == Conn->Variables.end()) {
            arg = v.name;
            return v.if_exists ? 0 : -260;
        }
        Conn->Variables.erase(it);
        return 0;
    }
    if (st.Tr.kind == K::CreateVariable && it != Conn->Variables.end() && !v.if_exists) {
        arg = v.name;
        return -110;
    }
    if (st.Tr.kind == K::SetVariable && it == Conn->Variables.end()) {
        arg = v.name;
        return -260;
    }
    types::HostValue value;
    if (st.Stmt) {
        const int rc = sqlite3_step(st.Stmt);
        // Only the first column of the first row is used, copied before the reset below
        // invalidates it.
        if (rc == SQLITE_ROW) value = Owned(types::ViewColumn(st.Stmt, 0));
        const int code = rc == SQLITE_ROW || rc == SQLITE_DONE ? 0 : Conn->Fail(rc, arg);
        sqlite3_reset(st.Stmt);
        if (code != 0) return code;
    }
    if (st.Tr.kind == K::CreateVariable) {
        server::Variable var;
        var.TypeText = v.type;
        var.Type = types::ParseDeclaredType(v.type);
        // When if_exists let an existing variable through, this replaces its type and value alike.
        it = Conn->Variables.insert_or_assign(v.name, std::move(var)).first;
    }
    if (value.kind != types::ValueKind::Null && it->second.Type.sqltype != 0)
        if (const int rc = types::ConvertForColumn(value, it->second.Type); rc != 0) {
            arg = v.name;
            return rc;
        }
    if (const int rc = types::FitDeclaredLength(value, it->second.Type, !Conn->CurrentOptions().StringRtruncation());
        rc != 0) {
        arg = v.name;
        return rc;
    }
    // Reached only after conversion and length both succeed, so a failed SET keeps the variable's
    // previous value.
    it->second.Value = std::move(value);
    return 0;
}

// The utility check comes first, so the catalog is asked about DBA authority only on an ordinary
// database.
int Session::CreateDatabase(const sql::Translation& tr, std::string& arg) {
    // Creating databases is for the utility database and for users with DBA authority.
    if (!Conn->IsUtility() && !catalog::IsDba(Conn->Db(), Conn->UserId())) return -121;
    return server::CreateDatabaseFile(tr.database.file, tr.database.dba_user, tr.database.dba_password, arg);
}

} // namespace asaengine::cursor
