// The server side of a client connection.
#include "engine/server/Connection.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <strings.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "engine/catalog/Catalog.h"
#include "engine/server/SchemaColumns.h"
#include "engine/server/Secrets.h"
#include "engine/server/SqliteErrors.h"

namespace asaengine::server {

bool CaseLess::operator()(const std::string& a, const std::string& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

Connection::Connection(std::shared_ptr<Server> server, std::shared_ptr<Database> database, RequestState* request)
    : Request(request), FServer(std::move(server)), FDatabase(std::move(database)) {}

Connection::~Connection() {
    Close();
    if (FLog) std::fclose(FLog);
}

int Connection::Open(std::string_view user, std::string_view password, std::string& arg) {
    if (FDatabase->IsUtility) {
        // The utility database has no file and no user table: it admits DBA with the password the
        // server was started with (-su). A server started without one admits nobody, so there is
        // no password anyone could guess.
        if (!FServer->HasUtilityPassword || !SameName(user, "DBA") || password != FServer->UtilityPassword)
            return -103;
        if (sqlite3_open_v2(":memory:", &FDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK)
            return -78;
        FUserId = catalog::DbaUserId;
        FUserName = "DBA";
    } else {
        const int rc = sqlite3_open_v2(FDatabase->File.c_str(), &FDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                                       nullptr);
        if (rc != SQLITE_OK) {
            arg = FDatabase->File;
            return -82;
        }
        sqlite3_extended_result_codes(FDb, 1);
        sqlite3_busy_handler(FDb, &Connection::Busy, this);
        if (const int c = catalog::AttachConnection(FDb); c != 0) return c;
        if (!catalog::HasSchema(FDb)) {
            arg = FDatabase->File + " (not a database of this engine)";
            return -82;
        }
        if (catalog::CheckLogin(FDb, user, password, FUserId) != 0) return -103;
        FUserName = catalog::UserName(FDb, FUserId);
        if (FUserName.empty()) FUserName = std::string(user);
        Exec("PRAGMA foreign_keys=ON", arg);
    }
    // Every request can be cancelled and reports that it waits: SQLite calls back every few
    // thousand virtual-machine steps, which costs next to nothing on the fetch path.
    sqlite3_progress_handler(FDb, 4000, &Connection::Progress, this);
    Registry::Instance().Join(*FServer, *FDatabase);
    FJoined = true;
    {
        std::lock_guard live(FDatabase->LiveLock);
        FDatabase->Live.insert(this);
        FListed = true;
    }
    Opts.Refresh(*FDatabase, FUserName);
    RefreshUsers();
    return 0;
}

void Connection::Close() {
    std::lock_guard use(UseLock);
    if (FListed) {
        std::lock_guard live(FDatabase->LiveLock);
        FDatabase->Live.erase(this);
        FListed = false;
    }
    for (auto hooks = std::move(CloseHooks); auto& h : hooks) h();
    CloseHooks.clear();
    FHoldsWrite = false;
    if (FDb) {
        if (!sqlite3_get_autocommit(FDb)) sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close_v2(FDb);
        FDb = nullptr;
    }
    if (FJoined) {
        FJoined = false;
        Registry::Instance().Leave(FServer, FDatabase);
    }
}

void Connection::Interrupt() {
    if (FDb) sqlite3_interrupt(FDb);
}

void Connection::Drop() {
    FDropped.store(true, std::memory_order_release);
    Interrupt();
}

void Connection::ReleaseAfterDrop() {
    if (FDb && !sqlite3_get_autocommit(FDb)) sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
    FHoldsWrite = false;
}

int Connection::Progress(void* self) {
    return static_cast<Connection*>(self)->StopRequested() ? 1 : 0;
}

int Connection::Busy(void* self, int count) {
    auto* c = static_cast<Connection*>(self);
    if (c->StopRequested()) return 0;
    const Options& opts = c->CurrentOptions();
    if (!opts.Blocking()) return 0;
    const int timeout = opts.BlockingTimeoutMs();
    // Waits grow from 1 ms to 20 ms; blocking_timeout 0 waits until the lock is free or the
    // client cancels, as SQL Anywhere's blocking does.
    const int wait_ms = count < 5 ? 1 : (count < 20 ? 5 : 20);
    if (count == 0 && !c->FBusyGoesOn) c->FBusySince = std::chrono::steady_clock::now();
    if (timeout > 0 && std::chrono::steady_clock::now() - c->FBusySince >= std::chrono::milliseconds(timeout))
        return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
    return 1;
}

int Connection::Fail(int rc, std::string& arg) const {
    const int code = MapSqliteError(FDb, rc, arg, Request && Request->Cancel.load());
    if (Dropped() && code < 0) {
        arg.clear();
        return -308; // stopped under the request: whatever failed, the connection is gone
    }
    if (code == -210) arg = LockedArgument({});
    return code;
}

std::string Connection::LockedArgument(std::string_view table) const {
    // The holder is named when it is a connection of this process; another process's connection
    // is not known by name.
    std::string user = "another connection";
    {
        std::lock_guard live(FDatabase->LiveLock);
        for (const Connection* c : FDatabase->Live)
            if (c != this && c->HoldsWriteLock()) {
                user = c->UserName();
                break;
            }
    }
    // The message's parameters are separated by 0xFF, as in every SQLCA argument with more than one.
    return user + '\xff' + std::string(table);
}

int Connection::Exec(const char* sql, std::string& arg) {
    const int rc = sqlite3_exec(FDb, sql, nullptr, nullptr, nullptr);
    return rc == SQLITE_OK ? 0 : Fail(rc, arg);
}

bool Connection::InTransaction() const { return FDb && !sqlite3_get_autocommit(FDb); }

int Connection::BeginWrite(std::string& arg, std::string_view table) {
    if (InTransaction()) return 0;
    // IMMEDIATE takes the write lock now, so a writer waits for another writer's commit instead of
    // failing later when its snapshot turns out to be stale. blocking_timeout counts from here,
    // across both attempts.
    FBusySince = std::chrono::steady_clock::now();
    FBusyGoesOn = true;
    int rc = sqlite3_exec(FDb, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if ((rc & 0xff) == SQLITE_BUSY && ReleaseReads && !(Request && Request->Cancel.load()) && !Dropped()) {
        // An open cursor of this connection still reads an older snapshot than the newest commit;
        // once the cursors let go of it, the write can begin.
        ReleaseReads();
        rc = sqlite3_exec(FDb, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    }
    FBusyGoesOn = false;
    if (rc == SQLITE_OK) {
        FHoldsWrite = true;
        return 0;
    }
    const int code = Fail(rc, arg);
    if (code == -210) arg = LockedArgument(table);
    return code;
}

int Connection::Commit(std::string& arg) {
    if (!InTransaction()) return 0;
    const int rc = Exec("COMMIT", arg);
    NoteTransactionState();
    return rc;
}

int Connection::Rollback(std::string& arg) {
    if (!InTransaction()) return 0;
    // Open cursors read on after a rollback: SQLite keeps pending reads alive unless the schema
    // changed (DDL commits before it runs, so a rollback never undoes one).
    const int rc = Exec("ROLLBACK", arg);
    NoteTransactionState();
    return rc;
}

int Connection::SetOption(bool temporary, std::string_view scope_user, std::string_view name,
                          std::string_view value, std::string& arg) {
    // Permanent settings for PUBLIC or other users need DBA authority.
    if (!temporary && !scope_user.empty() && !SameName(scope_user, FUserName) &&
        FUserId != catalog::DbaUserId && !(FDb && catalog::IsDba(FDb, FUserId)))
        return -121;
    return Opts.Set(*FDatabase, FUserName, scope_user, temporary, name, value, arg);
}

int Connection::GetOption(std::string_view name, std::string& value, std::string& arg) const {
    return Opts.Get(*FDatabase, FUserName, name, value, arg);
}

void Connection::RefreshUsers() {
    FUsers.clear();
    if (!FDb || FDatabase->IsUtility) return;
    // The user list comes through the catalog view, like any client's query would read it.
    sql::Translation tr;
    std::string a;
    if (sql::Translate("SELECT user_name FROM SYS.SYSUSERPERMS", sql::Context{}, tr, a) != 0) return;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(FDb, tr.sqlite_sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return;
    }
    while (sqlite3_step(st) == SQLITE_ROW)
        if (auto* t = sqlite3_column_text(st, 0)) FUsers.insert(reinterpret_cast<const char*>(t));
    sqlite3_finalize(st);
}

int Connection::Translate(std::string_view text, sql::Translation& out, std::string& arg) {
    sql::Context ctx;
    ctx.is_connection_variable = [this](std::string_view n) { return Variables.count(std::string(n)) != 0; };
    ctx.is_user = [this](std::string_view n) { return FUsers.count(std::string(n)) != 0; };
    // A column of a table the statement reads hides a variable of the same name. The schema is
    // read only when a name is a variable, and only for this one statement, so a table created or
    // altered since is seen as it now is.
    SchemaColumns schema(FDb);
    ctx.is_column = [&schema](std::string_view t, std::string_view c) { return schema.Has(t, c); };
    return sql::Translate(text, ctx, out, arg);
}

void Connection::SetLogFile(const std::string& file) {
    if (FLog) std::fclose(FLog);
    FLog = nullptr;
    // Only its owner reads the log: a new file is created with mode 0600 whatever the umask says.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) return;
    FLog = ::fdopen(fd, "a");
    if (!FLog) ::close(fd);
}

void Connection::Debug(std::string_view text) {
    if (Request) Request->Debug(text);
    if (FLog) {
        const std::string line = MaskSecrets(text) + '\n';
        std::fwrite(line.data(), 1, line.size(), FLog);
        std::fflush(FLog);
    }
}

} // namespace asaengine::server
