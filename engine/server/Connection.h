// One client connection: its own SQLite connection on the database file (WAL, a busy handler that
// waits as SQL Anywhere's blocking does), the logged-in user, options, connection variables and the
// transaction state. Owned by a cursor::Session; used by one thread at a time (the SQLCA's).
// Lifecycle: Open (login checked against the database's user table) -> statements -> Close.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/server/Access.h"
#include "engine/server/Options.h"
#include "engine/server/Registry.h"
#include "engine/server/RequestState.h"
#include "engine/sql/Translate.h"
#include "engine/types/HostTypes.h"

struct sqlite3;
struct sqlite3_stmt;

namespace asaengine::server {

// The version this engine reports as its server's (@@version, the client library's version check).
inline constexpr const char* kEngineVersion = "17.0.0.1000";

struct Variable {
    types::DeclaredType Type;
    std::string TypeText;
    types::HostValue Value; // Null until set
};

struct CaseLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

class Connection {
public:
    Connection(std::shared_ptr<Server> server, std::shared_ptr<Database> database, RequestState* request);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens the SQLite connection and checks the login. 0 or a SQLCODE with arg.
    int Open(std::string_view user, std::string_view password, std::string& arg);
    // Ends the connection: rolls back what was not committed and leaves the server.
    void Close();

    sqlite3* Db() const { return FDb; }
    // Stops the statement running on this connection (from another thread).
    void Interrupt();
    // Whether the running request must end: the client cancelled it or the connection was dropped.
    bool StopRequested() const { return FDropped.load(std::memory_order_acquire) || (Request && Request->Poll()); }

    // Held by the thread that runs a request on this connection (and while the connection closes),
    // so that an unconditional stop from another thread rolls back only an idle connection.
    std::recursive_mutex UseLock;
    // An unconditional stop of its database or server dropped the connection: the running request
    // is interrupted and ends with -308, the write lock is given up at once.
    bool Dropped() const { return FDropped.load(std::memory_order_acquire); }
    // Marks the connection dropped and interrupts what runs on it (any thread; the database's
    // LiveLock held, so the connection cannot close meanwhile).
    void Drop();
    // Rolls back the transaction of a dropped connection, giving up its write lock (UseLock held).
    void ReleaseAfterDrop();
    // Whether the connection holds the write lock of its database (kept by the thread that uses
    // the connection, read by others to name the holder of a lock they wait for).
    bool HoldsWriteLock() const { return FHoldsWrite.load(std::memory_order_acquire); }
    // Brings HoldsWriteLock up to date (after a request, UseLock held).
    void NoteTransactionState() { FHoldsWrite.store(InTransaction(), std::memory_order_release); }
    // The same for a client's cancel (db_cancel_request), except for a change inside a
    // transaction that holds earlier work: the progress handler lets that change finish and has
    // it undone, since SQLite answers an interrupted change by rolling the whole transaction back.
    void InterruptForCancel();
    Server& GetServer() const { return *FServer; }
    Database& GetDatabase() const { return *FDatabase; }
    bool IsUtility() const { return FDatabase->IsUtility; }
    int UserId() const { return FUserId; }
    const std::string& UserName() const { return FUserName; }
    // When the login succeeded, as local time text (CONNECTION_PROPERTY('LoginTime')).
    const std::string& LoginTime() const { return FLoginTime; }
    std::string Name;    // CON= of the connection string
    RequestState* Request = nullptr;

    // Translates SQL Anywhere text in this connection's context (its variables and users).
    int Translate(std::string_view text, sql::Translation& out, std::string& arg,
                  std::function<int(std::size_t)> decimal_division = {},
                  std::function<bool(std::size_t)> unsigned_text = {},
                  std::function<char(std::size_t, std::size_t&)> date_text = {});

    // Transactions. SQL Anywhere is chained: a connection's first change opens a transaction that
    // lasts until COMMIT or ROLLBACK. Reads outside it run in their own short read transactions, so
    // they see what other connections committed.
    // `table`: the table the statement changes, named by -210 when another connection holds the lock.
    int BeginWrite(std::string& arg, std::string_view table = {});
    // Set by the statement layer: lets open cursors give up the read snapshot they hold, so that a
    // write can start on the newest data when another connection committed meanwhile.
    std::function<void()> ReleaseReads;
    // Run once when the connection closes, before its SQLite connection goes (the alert
    // procedures end the subscriptions the connection made).
    std::vector<std::function<void()>> CloseHooks;
    int Commit(std::string& arg);
    int Rollback(std::string& arg);
    bool InTransaction() const;

    // Statements that change data are atomic, as in SQL Anywhere: one that fails or is cancelled
    // undoes its own work only. BeginStatement sets a savepoint inside the open transaction; when
    // none is open, the statement's first change begins one (BeginWrite), which then holds that
    // statement's work only. EndStatement(code) undoes the statement when code is an error or the
    // client cancelled it meanwhile, and answers code, or the error that says the transaction was
    // rolled back when SQLite gave it up. Statements nest (a CALL and what its body runs are one).
    // `bounded`: the statement changes only what its text lists (an INSERT ... VALUES, one row by
    // its rowid): SQLite undoes it itself when it fails, it ends in a moment (a cancel lets it
    // finish), and it goes without a savepoint, which keeps the hot path of one INSERT per row as
    // cheap as it was.
    int BeginStatement(std::string& arg, bool bounded = false);
    int EndStatement(int code, std::string& arg);
    // After a request: when the transaction ended under it unreported (a failure SQLite answered
    // by rolling it back came through code that reads the catalog and let the failure pass), the
    // error for the lost transaction, else 0. The request then answers it, never a success.
    int TransactionLost(std::string& arg) { return CheckTransaction(arg); }
    // Whether a SQLCODE already says the transaction was rolled back (or the connection is gone).
    static bool SaysRolledBack(int code) {
        return code == -301 || code == -302 || code == -304 || code == -305 || code == -308;
    }
    // After a transaction-control statement of the client's that succeeded: releasing the
    // savepoint that began the transaction ends it, as SQLite's RELEASE does.
    void ControlDone();
    template <class Body> int Atomically(std::string& arg, Body&& body, bool bounded = false) {
        if (const int rc = BeginStatement(arg, bounded); rc != 0) return rc;
        const int code = body();
        return EndStatement(code, arg);
    }

    // Runs SQL without results (internal statements). 0 or a SQLCODE.
    int Exec(const char* sql, std::string& arg);
    // The SQLCODE of a failed SQLite call on this connection. When SQLite gave up the open
    // transaction with the failure (an I/O error, a full disk, no memory, an interrupted change),
    // the transaction is over and the code says it was rolled back (-302, -304, -305, -301); a
    // full disk or an I/O error ends the transaction in any case, as in SQL Anywhere.
    int Fail(int rc, std::string& arg);
    // A failure code of the catalog's bookkeeping, or, when a storage failure (I/O error, full
    // disk, no memory) caused it, that failure's code as Fail gives it.
    int CatalogFailure(int code, std::string& arg);

    Options Opts;
    // The options with the cached values brought up to date with permanent changes other
    // connections made.
    const Options& CurrentOptions() {
        if (Opts.Version != FDatabase->OptionsVersion.load()) Opts.Refresh(*FDatabase, FUserName);
        return Opts;
    }
    int SetOption(bool temporary, std::string_view scope_user, std::string_view name, std::string_view value,
                  std::string& arg);
    int GetOption(std::string_view name, std::string& value, std::string& arg) const;

    std::map<std::string, Variable, CaseLess> Variables;

    // What the global variables report (@@identity, @@rowcount, @@error, @@trancount,
    // @@fetch_status, @@sqlstatus): the outcome of the connection's last statement or fetch.
    struct GlobalState {
        long long Identity = 0;  // the last value an INSERT gave an autoincrement column
        long long RowCount = 0;  // rows the last statement inserted, changed or deleted
        int Error = 0;           // the SQLCODE of the last statement when it failed, else 0
        int TranCount = 0;       // BEGIN TRANSACTION nesting until COMMIT or ROLLBACK
        int FetchStatus = 0;     // last fetch of a procedure's cursor: 0 a row, -1 past the end
        int SqlStatus = 0;       // the same as 0 a row, 1 an error, 2 no more rows
        long long ProcId = 0;    // the stored procedure running (its proc_id), 0 outside one
        int NestLevel = 0;       // how many stored procedures' bodies are running, one inside another
        // Procedure bodies: the SQLSTATE of the exception a SIGNAL raised (with its code), and a
        // RAISERROR the body went on after (continue_after_raiserror), told when the call ends.
        int SignalCode = 0;
        std::string SignalState;
        bool Raised = false;
        std::string RaisedText;
        // ERRORMSG(): the message of the error the running exception handler took ("" outside one).
        std::string HandledMessage;
    } Globals;
    // Before a statement reads (a query opens or runs; `text` is its SQL Anywhere text), as the
    // isolation level asks: at 1, 2 and 3 it waits while another connection of this process has
    // uncommitted changes in a table the statement names (-210 at once with blocking OFF or after
    // blocking_timeout, -306 when the wait would close a circle, -299 when cancelled); at 2, 3
    // and Snapshot the first read of a transaction keeps its snapshot until COMMIT or ROLLBACK.
    int BeforeRead(std::string_view text, std::string& arg);
    // Before a statement stores rows: values longer than their columns are cut while the
    // string_rtruncation option is OFF (and refused with -638 while it is ON). 0 or a SQLCODE.
    int PrepareStore(std::string& arg);
    // After an INSERT into `table`: @@identity takes the inserted row's autoincrement value.
    // 0, or the SQLite code of a read that failed under the insert (the storage failed).
    // `by`, the INSERT's statement, lets an insert that the same statement made before skip the
    // schema version's read (see FInsertStmt).
    int NoteInsert(std::string_view table, sqlite3_stmt* by = nullptr);
    // A statement is finalized: NoteInsert must not take another one made at its address for it.
    void ForgetInsertStatement(sqlite3_stmt* st) {
        if (st && st == FInsertStmt) FInsertStmt = nullptr;
    }
    // The connection's number, unique in the process (@@spid).
    int Number() const { return FNumber; }
    void RefreshUsers();

    // The access checks of the connection's statements (null on the utility database, which
    // admits only DBA).
    std::unique_ptr<AccessControl> Access;
    // The user whose rights the running statement has: a procedure body runs with its owner's.
    int EffectiveUser() const { return Access ? Access->EffectiveUser() : FUserId; }

    // Debug output: to the client's debug callback and, when LOG= named one, to the log file
    // (created with mode 0600); secrets in the text are masked on both ways.
    void Debug(std::string_view text);
    void SetLogFile(const std::string& file);

private:
    static int Progress(void* self);
    static void Changed(void* self, int op, const char* db, const char* table, long long rowid);
    static void RolledBack(void* self);
    void ForgetChanges(); // this connection's transaction ended: its tables are free again
    std::set<std::string> FChangedTables; // upper-case names of the tables changed in the transaction
    std::string FLastChanged; // the name of the table changed last, as SQLite gave it (one of them)
    static int Busy(void* self, int count);
    // Whether a statement that changes data is running on this connection.
    bool ChangeRunning() const;
    // The transaction ended without this connection's COMMIT or ROLLBACK (SQLite rolled it back
    // on a failure that was not reported through Fail): forgets it and answers the error for it,
    // else 0.
    int CheckTransaction(std::string& arg);
    void EndTransaction();
    int StepSavepoint(int which, std::string& arg);
    // Brings FEarlierWork up to date after the statement or transaction state changed.
    void Publish() { FEarlierWork.store(FStatementDepth > 0 && FTransaction && !FStatementBegan); }

    std::shared_ptr<Server> FServer;
    std::shared_ptr<Database> FDatabase;
    sqlite3* FDb = nullptr;
    bool FJoined = false;
    int FUserId = -1;
    int FNumber = 0;
    std::string FUserName;
    std::string FLoginTime;
    std::set<std::string, CaseLess> FUsers; // user names, for the translator's "user." qualifiers
    std::FILE* FLog = nullptr; // LOG= of the connection string
    std::chrono::steady_clock::time_point FBusySince{};
    bool FCutting = false;           // this connection has had cutting triggers (they may still be there)
    long long FCutVersion = -1;      // the schema version they were made for (-1: none made)
    long long FCutTempVersion = -1;  // the temporary schema's version once they were made
    // Schema versions, read through statements prepared once: 0 main, 1 temp. -1 when the read
    // failed.
    sqlite3_stmt* FVersionStmts[2] = {nullptr, nullptr};
    long long SchemaVersion(int which);
    // The autoincrement column of each table an INSERT went into (empty: none), as the main
    // schema of version FIdentityVersion has them, with the statement that reads it back by rowid.
    struct IdentitySource {
        std::string Column;
        sqlite3_stmt* Read = nullptr;
    };
    std::map<std::string, IdentitySource, CaseLess> FIdentity;
    long long FIdentityVersion = -1;
    // The statement whose insert last read the schema version (FIdentityVersion) and how often
    // SQLite had prepared it again by then. A schema change makes every statement prepare again
    // before it runs, so while that count stands the statement ran under the version read.
    sqlite3_stmt* FInsertStmt = nullptr;
    int FInsertReprepares = 0;
    void ForgetIdentitySources();
    // Reads the autoincrement column of the row `rowid` of `table` into @@identity.
    int ReadIdentity(std::string_view table, IdentitySource& source, long long rowid);
    bool FBusyGoesOn = false;  // a retried wait for the write lock counts from the first attempt
    std::atomic<bool> FDropped{false};
    std::atomic<bool> FHoldsWrite{false};
    bool FListed = false;      // in the database's Live set
    // The -210 argument: the user holding the write lock and the table asked for.
    std::string LockedArgument(std::string_view table) const;
    // The transaction BeginWrite began is open, as far as this connection knows; SQLite may have
    // rolled it back on its own since (CheckTransaction notices).
    bool FTransaction = false;
    int FStatementDepth = 0;
    bool FSavepoint = false;      // the running statement's savepoint is set
    bool FStatementBegan = false; // the open transaction began inside the running statement
    sqlite3_stmt* FSavepointStmts[3] = {nullptr, nullptr, nullptr}; // SAVEPOINT, RELEASE, ROLLBACK TO
    // A statement runs inside a transaction that holds earlier work: an interrupt would cost that
    // work. Read by InterruptForCancel from the cancelling thread.
    std::atomic<bool> FEarlierWork{false};
};

} // namespace asaengine::server
