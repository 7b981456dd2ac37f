// The server side of a client connection.
#include "engine/server/Connection.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>

#include "engine/catalog/Catalog.h"
#include "engine/server/SchemaColumns.h"
#include "engine/server/Secrets.h"
#include "engine/server/SqliteErrors.h"
#include "engine/sql/Rewrite.h"
#include "engine/sql/Tokenizer.h"
#include "engine/types/DateTimeText.h"

namespace asaengine::server {

bool CaseLess::operator()(const std::string& a, const std::string& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

namespace {

// Whether a result code says the storage failed: the file cannot be read or written, the disk is
// full, or there is no memory.
bool IsStorageFailure(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_IOERR || primary == SQLITE_FULL || primary == SQLITE_NOMEM;
}

// The SQLCODE of a storage failure behind the last answer SQLite gave on db, or 0.
int StorageFailure(sqlite3* db, std::string& arg) {
    const int rc = sqlite3_extended_errcode(db);
    return IsStorageFailure(rc) ? MapSqliteError(db, rc, arg) : 0;
}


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
    if (name == "PROCID") return Answer(ctx, g.ProcId);
    if (name == "NESTLEVEL") return Answer(ctx, static_cast<long long>(g.NestLevel));
    if (name == "CHAR_CONVERT") return Answer(ctx, 0);
    if (name == "MAX_CONNECTIONS") return Answer(ctx, 32767);
    const std::string msg = "SQLCODE -143: @@" + std::string(p ? reinterpret_cast<const char*>(p) : "");
    sqlite3_result_error(ctx, msg.c_str(), -1);
}

// sa_date_text(value, kind): a DATE ('d'), TIME ('t') or TIMESTAMP ('s') value converted to text
// in a query, by the connection's date_format, time_format or timestamp_format. A value that is no
// date or time (a column of such a type can hold any text in SQLite) passes as it is.
void DateText(sqlite3_context* ctx, int, sqlite3_value** argv) {
    auto* c = static_cast<Connection*>(sqlite3_user_data(ctx));
    const unsigned char* kind = sqlite3_value_text(argv[1]);
    if (sqlite3_value_type(argv[0]) != SQLITE_TEXT || !kind) return sqlite3_result_value(ctx, argv[0]);
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const std::string_view text(p ? p : "", static_cast<std::size_t>(sqlite3_value_bytes(argv[0])));
    std::string out;
    if (!types::PictureText(text, static_cast<char>(kind[0]), c->CurrentOptions().Pictures(), out))
        return sqlite3_result_value(ctx, argv[0]);
    sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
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
    if (key == "COMMLINK") return Answer(ctx, std::string_view("local")); // in the client's process
    if (key == "LOGINTIME") return Answer(ctx, c->LoginTime());
    if (key == "TIMEZONEADJUSTMENT") {
        // Minutes the local time is ahead of UTC, now.
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        if (localtime_r(&now, &local)) return Answer(ctx, static_cast<long long>(local.tm_gmtoff / 60));
    }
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
    if (key == "NAME" || key == "ALIAS") return Answer(ctx, c->GetDatabase().Name);
    if (key == "FILE") return Answer(ctx, c->GetDatabase().File);
    if (key == "LOGNAME" && !c->GetDatabase().File.empty()) return Answer(ctx, c->GetDatabase().File + "-wal");
    if (key == "READONLY") return Answer(ctx, std::string_view(sqlite3_db_readonly(c->Db(), "main") == 1 ? "On" : "Off"));
    if (key == "CONNCOUNT") {
        std::lock_guard live(c->GetDatabase().LiveLock);
        return Answer(ctx, static_cast<long long>(c->GetDatabase().Live.size()));
    }
    if (key == "FILESIZE" || key == "FREEPAGES") {
        // In pages, as the file holds them now.
        sqlite3_stmt* st = nullptr;
        long long pages = -1;
        if (sqlite3_prepare_v2(c->Db(), key == "FILESIZE" ? "PRAGMA page_count" : "PRAGMA freelist_count", -1, &st,
                               nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            pages = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        if (pages >= 0) return Answer(ctx, pages);
        return sqlite3_result_null(ctx);
    }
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
    // Row after row of one table: known already, without a name to make.
    if (!c->FChangedTables.empty() && c->FLastChanged == table) return;
    std::string name = UpperName(table);
    c->FLastChanged = table;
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
    FLastChanged.clear();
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
                    arg = user + '\xff' + table;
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

long long Connection::SchemaVersion(int which) {
    static const char* const kText[] = {"PRAGMA main.schema_version", "PRAGMA temp.schema_version"};
    sqlite3_stmt*& st = FVersionStmts[which];
    if (!st && sqlite3_prepare_v3(FDb, kText[which], -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        st = nullptr;
        return -1;
    }
    long long v = -1;
    if (sqlite3_step(st) == SQLITE_ROW) v = sqlite3_column_int64(st, 0);
    sqlite3_reset(st);
    return v;
}

int Connection::PrepareStore(std::string& arg) {
    if (!FDb || FDatabase->IsUtility) return 0;
    const bool cut = !CurrentOptions().StringRtruncation();
    if (!cut && !FCutting) return 0;
    // The cutting triggers follow the tables (made again when the schema changed) and stand or
    // fall with the temporary schema: a rollback that undid them changed its version back.
    const long long main_version = SchemaVersion(0);
    const long long temp_version = SchemaVersion(1);
    if (cut && FCutting && main_version == FCutVersion && temp_version == FCutTempVersion) return 0;
    if (const int rc = catalog::UseTruncation(FDb, cut); rc != 0) {
        arg = "string_rtruncation";
        return rc;
    }
    // Once cut, always checked: a rollback may bring removed triggers back.
    FCutting = true;
    FCutVersion = cut ? main_version : -1;
    FCutTempVersion = cut ? SchemaVersion(1) : -1;
    return 0;
}

namespace {

std::string QuoteName(std::string_view n) {
    std::string q = "\"";
    for (char ch : n) {
        if (ch == '"') q += '"';
        q += ch;
    }
    return q + "\"";
}

} // namespace

void Connection::ForgetIdentitySources() {
    for (auto& [table, source] : FIdentity) sqlite3_finalize(source.Read);
    FIdentity.clear();
    FIdentityVersion = -1;
    FInsertStmt = nullptr;
}

int Connection::ReadIdentity(std::string_view table, IdentitySource& source, long long rowid) {
    for (bool again = true;; again = false) {
        if (!source.Read) {
            const std::string sql =
                "SELECT " + QuoteName(source.Column) + " FROM " + QuoteName(table) + " WHERE rowid = ?1";
            if (sqlite3_prepare_v3(FDb, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &source.Read, nullptr) !=
                SQLITE_OK) {
                // The name reads as another table now (a temporary one hides it): no value to take.
                sqlite3_finalize(source.Read);
                source.Read = nullptr;
                return 0;
            }
        }
        sqlite3_bind_int64(source.Read, 1, rowid);
        const int rc = sqlite3_step(source.Read);
        if (rc == SQLITE_ROW && sqlite3_column_type(source.Read, 0) == SQLITE_INTEGER)
            Globals.Identity = sqlite3_column_int64(source.Read, 0);
        sqlite3_reset(source.Read);
        if (rc == SQLITE_ROW || rc == SQLITE_DONE) return 0;
        sqlite3_finalize(source.Read);
        source.Read = nullptr;
        // SQLite could not prepare the statement again for a schema that changed under it: the
        // text is judged afresh, as on the first read.
        const int primary = rc & 0xff;
        if (!again || (primary != SQLITE_ERROR && primary != SQLITE_SCHEMA)) return rc;
    }
}

int Connection::NoteInsert(std::string_view table, sqlite3_stmt* by) {
    if (!FDb) return 0;
    const long long rowid = sqlite3_last_insert_rowid(FDb);
    // The autoincrement columns are known per table until the schema changes (here or on another
    // connection); only the inserted row's value is read on each insert. The statement that read
    // the version last, not prepared again since, ran under that version.
    const int reprepares = by ? sqlite3_stmt_status(by, SQLITE_STMTSTATUS_REPREPARE, 0) : -1;
    const bool same_schema = by && by == FInsertStmt && reprepares == FInsertReprepares && FIdentityVersion >= 0;
    const long long version = same_schema ? FIdentityVersion : SchemaVersion(0);
    if (version < 0 || version != FIdentityVersion) {
        ForgetIdentitySources();
        FIdentityVersion = version;
    }
    FInsertStmt = version >= 0 ? by : nullptr;
    FInsertReprepares = reprepares;
    auto it = FIdentity.find(std::string(table));
    if (it == FIdentity.end()) {
        sqlite3_stmt* st = nullptr;
        std::string column;
        if (sqlite3_prepare_v2(FDb,
                               "SELECT substr(name, length('sa_autoincrement$') + 1) FROM sqlite_master WHERE type = "
                               "'trigger' AND tbl_name = ?1 COLLATE NOCASE AND name LIKE 'sa#_autoincrement$%' "
                               "ESCAPE '#'",
                               -1, &st, nullptr) == SQLITE_OK) {
            const std::string t(table);
            sqlite3_bind_text(st, 1, t.c_str(), -1, SQLITE_TRANSIENT);
            const int rc = sqlite3_step(st);
            if (rc == SQLITE_ROW) {
                if (const auto* s = sqlite3_column_text(st, 0)) column = reinterpret_cast<const char*>(s);
            } else if (rc != SQLITE_DONE) {
                sqlite3_finalize(st);
                return rc; // the storage failed under the insert's transaction
            }
        }
        sqlite3_finalize(st);
        // The trigger's name is "sa_autoincrement$<table id>$<column>".
        const auto dollar = column.find('$');
        column = dollar == std::string::npos ? std::string() : column.substr(dollar + 1);
        // Known only while the version read: a schema whose version cannot be told is read again.
        if (version < 0) {
            if (column.empty()) return 0;
            IdentitySource once{column, nullptr};
            const int rc = ReadIdentity(table, once, rowid);
            sqlite3_finalize(once.Read);
            return rc;
        }
        it = FIdentity.emplace(std::string(table), IdentitySource{column, nullptr}).first;
    }
    if (it->second.Column.empty()) return 0;
    return ReadIdentity(table, it->second, rowid);
}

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
            if (const int io = StorageFailure(FDb, arg); io != 0) return io;
            arg = FDatabase->File + " (not a database of this engine)";
            return -82;
        }
        // A failed login is counted in the user table (login policies): that write waits a
        // bounded time for another connection's transaction, never forever.
        sqlite3_busy_timeout(FDb, 5000);
        const int login = catalog::CheckLogin(FDb, user, password, FUserId);
        sqlite3_busy_handler(FDb, &Connection::Busy, this);
        if (login != 0) {
            // A user table that cannot be read is not a wrong password.
            if (const int io = StorageFailure(FDb, arg); io != 0) return io;
            return -103;
        }
        FUserName = catalog::UserName(FDb, FUserId);
        if (FUserName.empty()) FUserName = std::string(user);
        Exec("PRAGMA foreign_keys=ON", arg);
        // From here on every statement of the user is checked against the database's permissions.
        Access = std::make_unique<AccessControl>(FDb, FUserId);
    }
    // Every request can be cancelled and reports that it waits: SQLite calls back every few
    // thousand virtual-machine steps, which costs next to nothing on the fetch path.
    sqlite3_progress_handler(FDb, 4000, &Connection::Progress, this);
    sqlite3_update_hook(FDb, &Connection::Changed, this);
    sqlite3_rollback_hook(FDb, &Connection::RolledBack, this);
    sqlite3_create_function_v2(FDb, "sa_global", 1, SQLITE_UTF8, this, &GlobalVariable, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(FDb, "sa_date_text", 2, SQLITE_UTF8, this, &DateText, nullptr, nullptr, nullptr);
    for (int argc : {1, 2})
        sqlite3_create_function_v2(FDb, "sa_connection_property", argc, SQLITE_UTF8, this, &ConnectionProperty, nullptr,
                                   nullptr, nullptr);
    sqlite3_create_function_v2(FDb, "sa_property", 1, SQLITE_UTF8, this, &ServerProperty, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(FDb, "sa_db_property", 1, SQLITE_UTF8, this, &DatabaseProperty, nullptr, nullptr,
                               nullptr);
    Registry::Instance().Join(*FServer, *FDatabase);
    FJoined = true;
    {
        std::lock_guard live(FDatabase->LiveLock);
        FDatabase->Live.insert(this);
        FListed = true;
    }
    Opts.Refresh(*FDatabase, FUserName);
    RefreshUsers();
    {
        // CONNECTION_PROPERTY('LoginTime'): local time, to the millisecond.
        const auto now = std::chrono::system_clock::now();
        const std::time_t secs = std::chrono::system_clock::to_time_t(now);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
        std::tm local{};
        char text[40] = {};
        if (localtime_r(&secs, &local))
            std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                          local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                          static_cast<int>(ms));
        FLoginTime = text;
    }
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
    Access.reset();
    FHoldsWrite = false;
    if (FDb) {
        if (!sqlite3_get_autocommit(FDb)) sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
        FStatementDepth = 0;
        EndTransaction();
        for (auto*& st : FSavepointStmts) {
            sqlite3_finalize(st);
            st = nullptr;
        }
        for (auto*& st : FVersionStmts) {
            sqlite3_finalize(st);
            st = nullptr;
        }
        ForgetIdentitySources();
        sqlite3_close_v2(FDb);
        FDb = nullptr;
    }
    ForgetChanges();
    {
        std::lock_guard g(FDatabase->ChangesLock);
        FDatabase->Waits.erase(FNumber);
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
    FStatementDepth = 0;
    EndTransaction();
}

void Connection::InterruptForCancel() {
    if (FDb && !FEarlierWork.load()) sqlite3_interrupt(FDb);
}

int Connection::Progress(void* self) {
    auto* c = static_cast<Connection*>(self);
    // A dropped connection stops whatever runs: its transaction is given up anyway.
    if (c->Dropped()) return 1;
    if (!c->Request || !c->Request->Poll()) return 0;
    // SQLite answers an interrupted change by rolling back the whole transaction. A change inside
    // a transaction that holds earlier work therefore runs to its end and is then undone by its
    // savepoint (EndStatement), so that the earlier work stays; a bounded one (no savepoint) ends
    // in a moment and stands, as if the cancel had come just after it.
    if (c->FEarlierWork.load() && c->ChangeRunning()) return 0;
    return 1;
}

bool Connection::ChangeRunning() const {
    for (sqlite3_stmt* st = sqlite3_next_stmt(FDb, nullptr); st; st = sqlite3_next_stmt(FDb, st))
        if (sqlite3_stmt_busy(st) && !sqlite3_stmt_readonly(st)) return true;
    return false;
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

namespace {

// The error for a transaction SQLite rolled back: SQL Anywhere's codes for a full disk, an I/O
// error and a cancel that cost the transaction; any other cause is an internal error that rolled
// the transaction back.
int LostTransactionCode(int rc, int code, std::string& arg) {
    switch (rc & 0xff) {
    case SQLITE_FULL:
    case SQLITE_IOERR:
        return code; // -304 / -305 already say the transaction was rolled back
    case SQLITE_INTERRUPT:
        arg.clear();
        return -302;
    default:
        arg = rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW ? std::string("transaction ended")
                                                                       : std::string(sqlite3_errstr(rc));
        return -301;
    }
}

} // namespace

int Connection::Fail(int rc, std::string& arg) {
    const int code = MapSqliteError(FDb, rc, arg, Request && Request->Cancel.load());
    if (Dropped() && code < 0) {
        arg.clear();
        return -308; // stopped under the request: whatever failed, the connection is gone
    }
    if (code == -210) arg = LockedArgument({});
    if (!FTransaction || !FDb) return code;
    const int primary = rc & 0xff;
    if (!sqlite3_get_autocommit(FDb)) {
        if (primary != SQLITE_FULL && primary != SQLITE_IOERR) return code; // the transaction goes on
        // SQL Anywhere gives up the transaction on a full disk or an I/O error; SQLite sometimes
        // undoes only the statement, and what is left must not be committed as if whole.
        sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    // Only this statement's work was lost when the transaction began inside it.
    const bool own = FStatementDepth > 0 && FStatementBegan;
    EndTransaction();
    if (own) return code;
    return LostTransactionCode(rc, code, arg);
}

int Connection::CatalogFailure(int code, std::string& arg) {
    if (code >= 0 || !FDb) return code;
    const int rc = sqlite3_extended_errcode(FDb);
    return IsStorageFailure(rc) ? Fail(rc, arg) : code;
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

void Connection::EndTransaction() {
    FTransaction = false;
    FSavepoint = false;
    FStatementBegan = false;
    Publish();
}

int Connection::CheckTransaction(std::string& arg) {
    if (!FTransaction || !FDb || !sqlite3_get_autocommit(FDb)) return 0;
    const int rc = sqlite3_extended_errcode(FDb);
    EndTransaction();
    FHoldsWrite = false;
    std::string ignored;
    const int code = MapSqliteError(FDb, rc, ignored);
    if ((rc & 0xff) == SQLITE_FULL || (rc & 0xff) == SQLITE_IOERR) arg = ignored;
    return LostTransactionCode(rc, code, arg);
}

int Connection::BeginWrite(std::string& arg, std::string_view table) {
    if (const int lost = CheckTransaction(arg); lost != 0) return lost;
    if (InTransaction()) {
        FTransaction = true;
        Publish();
        return 0;
    }
    ForgetChanges(); // a transaction that ended without Commit (a native procedure's own)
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
    if (rc != SQLITE_OK) {
        const int code = Fail(rc, arg);
        if (code == -210) arg = LockedArgument(table);
        return code;
    }
    FHoldsWrite = true;
    FTransaction = true;
    // A transaction that begins inside a statement holds that statement's work only.
    if (FStatementDepth > 0) FStatementBegan = true;
    Publish();
    return 0;
}

int Connection::StepSavepoint(int which, std::string& arg) {
    static const char* const kText[] = {"SAVEPOINT sa_statement", "RELEASE sa_statement",
                                        "ROLLBACK TO sa_statement"};
    sqlite3_stmt*& st = FSavepointStmts[which];
    if (!st)
        if (const int rc = sqlite3_prepare_v2(FDb, kText[which], -1, &st, nullptr); rc != SQLITE_OK) {
            sqlite3_finalize(st);
            st = nullptr;
            return Fail(rc, arg);
        }
    const int rc = sqlite3_step(st);
    sqlite3_reset(st);
    return rc == SQLITE_DONE ? 0 : Fail(rc, arg);
}

int Connection::BeginStatement(std::string& arg, bool bounded) {
    if (FStatementDepth > 0) {
        ++FStatementDepth;
        return 0;
    }
    if (const int lost = CheckTransaction(arg); lost != 0) return lost;
    FSavepoint = FStatementBegan = false;
    ++FStatementDepth;
    // Outside a transaction nothing is set: the statement's first change begins one (BeginWrite),
    // which then holds this statement's work only. A statement that only reads (a CALL of a
    // procedure that reads) so takes no write lock.
    if (!InTransaction()) return 0;
    FTransaction = true;
    Publish();
    if (bounded) return 0;
    if (const int rc = StepSavepoint(0, arg); rc != 0) {
        --FStatementDepth;
        Publish();
        return rc;
    }
    FSavepoint = true;
    return 0;
}

int Connection::EndStatement(int code, std::string& arg) {
    if (FStatementDepth == 0 || --FStatementDepth > 0) return code;
    const bool savepoint = FSavepoint;
    const bool began = FStatementBegan;
    FSavepoint = FStatementBegan = false;
    Publish();
    if (!FDb || !FTransaction) return code; // no transaction: committed inside, or lost and reported
    if (sqlite3_get_autocommit(FDb)) {
        // SQLite rolled the transaction back and the failure did not come through Fail (SQLite
        // may even answer the statement itself with success). A failed statement that began the
        // transaction lost only its own work; anything else is told the transaction is gone.
        std::string lost_arg;
        const int lost = CheckTransaction(lost_arg);
        if (began && code < 0) return code;
        arg = lost_arg;
        return lost;
    }
    // A cancel that came while the statement ran to its end (see Progress) undoes it now.
    if (code >= 0 && savepoint && Request && Request->Cancel.load()) {
        code = -299;
        arg.clear();
    }
    std::string ignored;
    if (code < 0) {
        if (savepoint) {
            if (StepSavepoint(2, ignored) == 0) StepSavepoint(1, ignored);
        } else if (began) {
            Rollback(ignored);
        }
        return code;
    }
    if (savepoint)
        if (const int rc = StepSavepoint(1, arg); rc != 0) return rc;
    return code;
}

void Connection::ControlDone() {
    if (FTransaction && FDb && sqlite3_get_autocommit(FDb)) EndTransaction();
}

int Connection::Commit(std::string& arg) {
    if (const int lost = CheckTransaction(arg); lost != 0) return lost;
    if (!InTransaction()) {
        EndTransaction();
        return 0;
    }
    const int rc = Exec("COMMIT", arg);
    // Only now are the changes what others read: a reader waiting for them may go on.
    if (rc == 0) {
        EndTransaction();
        ForgetChanges();
    }
    NoteTransactionState();
    return rc;
}

int Connection::Rollback(std::string& arg) {
    EndTransaction();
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

int Connection::Translate(std::string_view text, sql::Translation& out, std::string& arg,
                          std::function<int(std::size_t)> decimal_division,
                          std::function<bool(std::size_t)> unsigned_text,
                          std::function<char(std::size_t, std::size_t&)> date_text) {
    sql::Context ctx;
    ctx.decimal_division = std::move(decimal_division);
    ctx.unsigned_text = std::move(unsigned_text);
    ctx.date_text = std::move(date_text);
    ctx.is_connection_variable = [this](std::string_view n) { return Variables.count(std::string(n)) != 0; };
    ctx.is_user = [this](std::string_view n) { return FUsers.count(std::string(n)) != 0; };
    // A column of a table the statement reads hides a variable of the same name. The schema is
    // read only when a name is a variable, and only for this one statement, so a table created or
    // altered since is seen as it now is.
    SchemaColumns schema(FDb);
    ctx.is_column = [&schema](std::string_view t, std::string_view c) { return schema.Has(t, c); };
    schema.Serve(ctx);
    const int rc = sql::Translate(text, ctx, out, arg);
    if (schema.Failure() != 0) return Fail(schema.Failure(), arg);
    return rc;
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
