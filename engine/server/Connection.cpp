// The server side of a client connection.
#include "engine/server/Connection.h"

#include <sqlite3.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "engine/catalog/Catalog.h"
#include "engine/server/SchemaColumns.h"
#include "engine/server/SqliteErrors.h"
#include "engine/sql/Rewrite.h"
#include "engine/sql/Tokenizer.h"

namespace asaengine::server {

bool CaseLess::operator()(const std::string& a, const std::string& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

namespace {

std::atomic<int> g_next_number{1};

void Answer(sqlite3_context* ctx, long long v) { sqlite3_result_int64(ctx, v); }
void Answer(sqlite3_context* ctx, std::string_view v) {
    sqlite3_result_text(ctx, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}

// sa_global('name'): the value of the global variable @@name on this connection.
void GlobalVariable(sqlite3_context* ctx, int, sqlite3_value** argv) {
    auto* c = static_cast<Connection*>(sqlite3_user_data(ctx));
    const unsigned char* p = sqlite3_value_text(argv[0]);
    const std::string name = UpperName(p ? reinterpret_cast<const char*>(p) : "");
    const auto& g = c->Globals;
    if (name == "IDENTITY") return Answer(ctx, g.Identity);
    if (name == "ROWCOUNT") return Answer(ctx, g.RowCount);
    if (name == "ERROR") return Answer(ctx, g.Error);
    if (name == "TRANCOUNT") return Answer(ctx, g.TranCount);
    if (name == "FETCH_STATUS") return Answer(ctx, g.FetchStatus);
    if (name == "SQLSTATUS") return Answer(ctx, g.SqlStatus);
    if (name == "VERSION") return Answer(ctx, std::string_view(kEngineVersion));
    if (name == "SPID") return Answer(ctx, c->Number());
    if (name == "SERVERNAME") return Answer(ctx, c->GetServer().Name);
    if (name == "ISOLATION") return Answer(ctx, c->CurrentOptions().IsolationLevel());
    if (name == "LANGUAGE") return Answer(ctx, std::string_view("us_english"));
    if (name == "TEXTSIZE") return Answer(ctx, 32765);
    if (name == "PROCID" || name == "NESTLEVEL" || name == "CHAR_CONVERT") return Answer(ctx, 0);
    if (name == "MAX_CONNECTIONS") return Answer(ctx, 32767);
    const std::string msg = "SQLCODE -143: @@" + std::string(p ? reinterpret_cast<const char*>(p) : "");
    sqlite3_result_error(ctx, msg.c_str(), -1);
}

std::string TextArg(sqlite3_value* v) {
    const unsigned char* p = sqlite3_value_text(v);
    return p ? std::string(reinterpret_cast<const char*>(p)) : std::string();
}

// CONNECTION_PROPERTY(name [, number]): this connection's properties and its options' values;
// another connection's (by number) and unknown names are NULL.
void ConnectionProperty(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    auto* c = static_cast<Connection*>(sqlite3_user_data(ctx));
    if (argc == 2 && sqlite3_value_int64(argv[1]) != c->Number()) return sqlite3_result_null(ctx);
    const std::string name = TextArg(argv[0]), key = UpperName(name);
    if (key == "NUMBER") return Answer(ctx, c->Number());
    if (key == "NAME") return Answer(ctx, c->Name);
    if (key == "USERID") return Answer(ctx, c->UserName());
    if (key == "CHARSET" || key == "NCHARCHARSET") return Answer(ctx, std::string_view("UTF-8"));
    if (key == "BLOCKEDON") return Answer(ctx, 0);
    if (key == "DBNUMBER") return Answer(ctx, 0);
    std::string value, arg;
    if (c->GetOption(name, value, arg) == 0) return Answer(ctx, value);
    sqlite3_result_null(ctx);
}

// PROPERTY(name): the server's properties; unknown names are NULL.
void ServerProperty(sqlite3_context* ctx, int, sqlite3_value** argv) {
    auto* c = static_cast<Connection*>(sqlite3_user_data(ctx));
    const std::string key = UpperName(TextArg(argv[0]));
    if (key == "PRODUCTVERSION") return Answer(ctx, std::string_view(kEngineVersion));
    if (key == "NAME" || key == "SERVERNAME") return Answer(ctx, c->GetServer().Name);
    if (key == "PLATFORM") return Answer(ctx, std::string_view("Linux"));
    if (key == "CHARSET" || key == "DEFAULTCOLLATION") return Answer(ctx, std::string_view("UTF-8"));
    if (key == "MACHINENAME") {
        char host[256] = {};
        if (gethostname(host, sizeof host - 1) == 0) return Answer(ctx, std::string_view(host));
    }
    if (key == "NUMLOGICALPROCESSORS" || key == "NUMPROCESSORSAVAIL")
        return Answer(ctx, static_cast<long long>(std::max(1u, std::thread::hardware_concurrency())));
    sqlite3_result_null(ctx);
}

// DB_PROPERTY(name): the database's properties; unknown names are NULL.
void DatabaseProperty(sqlite3_context* ctx, int, sqlite3_value** argv) {
    auto* c = static_cast<Connection*>(sqlite3_user_data(ctx));
    const std::string key = UpperName(TextArg(argv[0]));
    if (key == "NAME") return Answer(ctx, c->GetDatabase().Name);
    if (key == "FILE") return Answer(ctx, c->GetDatabase().File);
    if (key == "CHARSET" || key == "NCHARCHARSET") return Answer(ctx, std::string_view("UTF-8"));
    if (key == "PAGESIZE") {
        sqlite3_stmt* st = nullptr;
        long long size = 0;
        if (sqlite3_prepare_v2(c->Db(), "PRAGMA page_size", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            size = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        return Answer(ctx, size);
    }
    sqlite3_result_null(ctx);
}

} // namespace

Connection::Connection(std::shared_ptr<Server> server, std::shared_ptr<Database> database, RequestState* request)
    : Request(request), FServer(std::move(server)), FDatabase(std::move(database)), FNumber(g_next_number++) {}

void Connection::Changed(void* self, int, const char* db, const char* table, long long) {
    auto* c = static_cast<Connection*>(self);
    if (!db || !table || std::string_view(db) != "main") return;
    std::string name = UpperName(table);
    if (!c->FChangedTables.insert(name).second) return; // known already: no lock on the hot path
    std::lock_guard g(c->FDatabase->ChangesLock);
    c->FDatabase->Changed[name][c->FNumber] = c->FUserName;
}

void Connection::RolledBack(void* self) { static_cast<Connection*>(self)->ForgetChanges(); }

void Connection::ForgetChanges() {
    if (FChangedTables.empty()) return;
    std::lock_guard g(FDatabase->ChangesLock);
    for (const std::string& t : FChangedTables) {
        auto it = FDatabase->Changed.find(t);
        if (it == FDatabase->Changed.end()) continue;
        it->second.erase(FNumber);
        if (it->second.empty()) FDatabase->Changed.erase(it);
    }
    FChangedTables.clear();
}

int Connection::BeforeRead(std::string_view text, std::string& arg) {
    if (!FDb || FDatabase->IsUtility) return 0;
    const int level = CurrentOptions().IsolationLevel();
    if (level >= 1 && level <= 3) {
        bool others = false;
        {
            std::lock_guard g(FDatabase->ChangesLock);
            for (const auto& [table, holders] : FDatabase->Changed)
                others = others || holders.size() > (holders.count(FNumber) ? 1u : 0u);
        }
        if (others) {
            // The tables the statement may read; SQLite cannot tell which rows another connection
            // changed, so a changed table counts as a locked row.
            std::vector<sql::Token> tokens;
            std::string ignored;
            std::vector<std::string> names;
            if (sql::Tokenize(text, tokens, ignored) == 0) names = sql::TablesInScope(tokens);
            const auto start = std::chrono::steady_clock::now();
            for (;;) {
                int holder = 0;
                std::string user, table;
                {
                    std::lock_guard g(FDatabase->ChangesLock);
                    for (const std::string& n : names) {
                        auto it = FDatabase->Changed.find(UpperName(n));
                        if (it == FDatabase->Changed.end()) continue;
                        for (const auto& [number, who] : it->second)
                            if (number != FNumber) holder = number, user = who, table = n;
                        if (holder) break;
                    }
                    if (!holder) {
                        FDatabase->Waits.erase(FNumber);
                        break;
                    }
                    // A circle of waits never ends by itself: this one gives up.
                    int k = holder;
                    for (int steps = 0; steps < 1000; ++steps) {
                        if (k == FNumber) {
                            FDatabase->Waits.erase(FNumber);
                            return -306;
                        }
                        auto w = FDatabase->Waits.find(k);
                        if (w == FDatabase->Waits.end()) break;
                        k = w->second;
                    }
                    FDatabase->Waits[FNumber] = holder;
                }
                const int timeout = CurrentOptions().BlockingTimeoutMs();
                const bool timed_out =
                    timeout > 0 && std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(timeout);
                const bool cancelled = Request && Request->Poll();
                if (!CurrentOptions().Blocking() || timed_out || cancelled) {
                    std::lock_guard g(FDatabase->ChangesLock);
                    FDatabase->Waits.erase(FNumber);
                    if (cancelled) return -299;
                    arg = "'" + user + "' has the row in '" + table + "'";
                    return -210;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
    }
    // Repeatable reads: the transaction's snapshot is taken by its first read and kept.
    if ((level == 2 || level == 3 || level == Options::kSnapshot) && !InTransaction())
        if (const int rc = Exec("BEGIN", arg); rc != 0) return rc;
    return 0;
}

int Connection::PrepareStore(std::string& arg) {
    if (!FDb || FDatabase->IsUtility) return 0;
    const bool cut = !CurrentOptions().StringRtruncation();
    if (!cut && !FCutting) return 0;
    long long version = -1;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(FDb, "PRAGMA main.schema_version", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        version = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    // The cutting triggers follow the tables: made again when the schema changed since.
    if (cut && FCutting && version == FCutVersion) return 0;
    if (const int rc = catalog::UseTruncation(FDb, cut); rc != 0) {
        arg = "string_rtruncation";
        return rc;
    }
    FCutting = cut;
    FCutVersion = version;
    return 0;
}

void Connection::NoteInsert(std::string_view table) {
    if (!FDb) return;
    const long long rowid = sqlite3_last_insert_rowid(FDb);
    sqlite3_stmt* st = nullptr;
    std::string column;
    if (sqlite3_prepare_v2(FDb,
                           "SELECT substr(name, length('sa_autoincrement$') + 1) FROM sqlite_master WHERE type = "
                           "'trigger' AND tbl_name = ?1 COLLATE NOCASE AND name LIKE 'sa#_autoincrement$%' ESCAPE '#'",
                           -1, &st, nullptr) == SQLITE_OK) {
        const std::string t(table);
        sqlite3_bind_text(st, 1, t.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_ROW)
            if (const auto* s = sqlite3_column_text(st, 0)) column = reinterpret_cast<const char*>(s);
    }
    sqlite3_finalize(st);
    // The trigger's name is "sa_autoincrement$<table id>$<column>".
    const auto dollar = column.find('$');
    if (dollar == std::string::npos) return;
    column = column.substr(dollar + 1);
    auto quote = [](std::string_view n) {
        std::string q = "\"";
        for (char ch : n) {
            if (ch == '"') q += '"';
            q += ch;
        }
        return q + "\"";
    };
    const std::string sql = "SELECT " + quote(column) + " FROM " + quote(table) + " WHERE rowid = ?1";
    if (sqlite3_prepare_v2(FDb, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_int64(st, 1, rowid);
        if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) == SQLITE_INTEGER)
            Globals.Identity = sqlite3_column_int64(st, 0);
    }
    sqlite3_finalize(st);
}

Connection::~Connection() { Close(); }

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
        catalog::NoQuotedStrings(FDb);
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
    sqlite3_update_hook(FDb, &Connection::Changed, this);
    sqlite3_rollback_hook(FDb, &Connection::RolledBack, this);
    sqlite3_create_function_v2(FDb, "sa_global", 1, SQLITE_UTF8, this, &GlobalVariable, nullptr, nullptr, nullptr);
    for (int argc : {1, 2})
        sqlite3_create_function_v2(FDb, "sa_connection_property", argc, SQLITE_UTF8, this, &ConnectionProperty, nullptr,
                                   nullptr, nullptr);
    sqlite3_create_function_v2(FDb, "sa_property", 1, SQLITE_UTF8, this, &ServerProperty, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(FDb, "sa_db_property", 1, SQLITE_UTF8, this, &DatabaseProperty, nullptr, nullptr,
                               nullptr);
    Registry::Instance().Join(*FServer, *FDatabase);
    FJoined = true;
    Opts.Refresh(*FDatabase, FUserName);
    RefreshUsers();
    {
        std::lock_guard g(FDatabase->ChangesLock);
        FDatabase->Live[FNumber] = this;
    }
    return 0;
}

void Connection::Close() {
    for (auto hooks = std::move(CloseHooks); auto& h : hooks) h();
    CloseHooks.clear();
    if (FDb) {
        if (!sqlite3_get_autocommit(FDb)) sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close_v2(FDb);
        FDb = nullptr;
    }
    ForgetChanges();
    {
        std::lock_guard g(FDatabase->ChangesLock);
        FDatabase->Waits.erase(FNumber);
        FDatabase->Live.erase(FNumber);
    }
    if (FJoined) {
        FJoined = false;
        Registry::Instance().Leave(FServer, FDatabase);
    }
}

void Connection::Interrupt() {
    if (FDb) sqlite3_interrupt(FDb);
}

int Connection::Progress(void* self) {
    auto* c = static_cast<Connection*>(self);
    return c->Request && c->Request->Poll() ? 1 : 0;
}

int Connection::Busy(void* self, int count) {
    auto* c = static_cast<Connection*>(self);
    if (c->Request && c->Request->Poll()) return 0;
    const Options& opts = c->CurrentOptions();
    if (!opts.Blocking()) return 0;
    const int timeout = opts.BlockingTimeoutMs();
    // Waits grow from 1 ms to 20 ms; blocking_timeout 0 waits until the lock is free or the
    // client cancels, as SQL Anywhere's blocking does.
    const int wait_ms = count < 5 ? 1 : (count < 20 ? 5 : 20);
    if (count == 0) c->FBusySince = std::chrono::steady_clock::now();
    if (timeout > 0 && std::chrono::steady_clock::now() - c->FBusySince >= std::chrono::milliseconds(timeout))
        return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
    return 1;
}

int Connection::Fail(int rc, std::string& arg) const {
    return MapSqliteError(FDb, rc, arg, Request && Request->Cancel.load());
}

int Connection::Exec(const char* sql, std::string& arg) {
    const int rc = sqlite3_exec(FDb, sql, nullptr, nullptr, nullptr);
    return rc == SQLITE_OK ? 0 : Fail(rc, arg);
}

bool Connection::InTransaction() const { return FDb && !sqlite3_get_autocommit(FDb); }

int Connection::BeginWrite(std::string& arg) {
    if (InTransaction()) return 0;
    ForgetChanges(); // a transaction that ended without Commit (a native procedure's own)
    // IMMEDIATE takes the write lock now, so a writer waits for another writer's commit instead of
    // failing later when its snapshot turns out to be stale.
    int rc = sqlite3_exec(FDb, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if ((rc & 0xff) == SQLITE_BUSY && ReleaseReads && !(Request && Request->Cancel.load())) {
        // An open cursor of this connection still reads an older snapshot than the newest commit;
        // once the cursors let go of it, the write can begin.
        ReleaseReads();
        rc = sqlite3_exec(FDb, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    }
    return rc == SQLITE_OK ? 0 : Fail(rc, arg);
}

int Connection::Commit(std::string& arg) {
    if (!InTransaction()) return 0;
    const int rc = Exec("COMMIT", arg);
    // Only now are the changes what others read: a reader waiting for them may go on.
    if (rc == 0) ForgetChanges();
    return rc;
}

int Connection::Rollback(std::string& arg) {
    if (!InTransaction()) return 0;
    // Open cursors read on after a rollback: SQLite keeps pending reads alive unless the schema
    // changed (DDL commits before it runs, so a rollback never undoes one).
    return Exec("ROLLBACK", arg);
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
    schema.Serve(ctx);
    return sql::Translate(text, ctx, out, arg);
}

void Connection::SetLogFile(const std::string& file) {
    FLog = std::make_unique<std::ofstream>(file, std::ios::app);
    if (!*FLog) FLog.reset();
}

void Connection::Debug(std::string_view text) {
    if (Request) Request->Debug(text);
    if (FLog) {
        *FLog << text << '\n';
        FLog->flush();
    }
}

} // namespace asaengine::server
