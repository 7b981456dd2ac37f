// One client connection: its own SQLite connection on the database file (WAL, a busy handler that
// waits as SQL Anywhere's blocking does), the logged-in user, options, connection variables and the
// transaction state. Owned by a cursor::Session; used by one thread at a time (the SQLCA's).
// Lifecycle: Open (login checked against the database's user table) -> statements -> Close.
#pragma once

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/server/Options.h"
#include "engine/server/Registry.h"
#include "engine/server/RequestState.h"
#include "engine/sql/Translate.h"
#include "engine/types/HostTypes.h"

struct sqlite3;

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
    // Stops the statement running on this connection (from another thread: db_cancel_request).
    void Interrupt();
    Server& GetServer() const { return *FServer; }
    Database& GetDatabase() const { return *FDatabase; }
    bool IsUtility() const { return FDatabase->IsUtility; }
    int UserId() const { return FUserId; }
    const std::string& UserName() const { return FUserName; }
    std::string Name;    // CON= of the connection string
    RequestState* Request = nullptr;

    // Translates SQL Anywhere text in this connection's context (its variables and users).
    int Translate(std::string_view text, sql::Translation& out, std::string& arg);

    // Transactions. SQL Anywhere is chained: a connection's first change opens a transaction that
    // lasts until COMMIT or ROLLBACK. Reads outside it run in their own short read transactions, so
    // they see what other connections committed.
    int BeginWrite(std::string& arg);
    // Set by the statement layer: lets open cursors give up the read snapshot they hold, so that a
    // write can start on the newest data when another connection committed meanwhile.
    std::function<void()> ReleaseReads;
    // Run once when the connection closes, before its SQLite connection goes (the alert
    // procedures end the subscriptions the connection made).
    std::vector<std::function<void()>> CloseHooks;
    int Commit(std::string& arg);
    int Rollback(std::string& arg);
    bool InTransaction() const;

    // Runs SQL without results (internal statements). 0 or a SQLCODE.
    int Exec(const char* sql, std::string& arg);
    // The SQLCODE of a failed SQLite call on this connection.
    int Fail(int rc, std::string& arg) const;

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
    void NoteInsert(std::string_view table);
    // The connection's number, unique in the process (@@spid).
    int Number() const { return FNumber; }
    void RefreshUsers();

    // Debug output: to the client's debug callback and, when LOG= named one, to the log file.
    void Debug(std::string_view text);
    void SetLogFile(const std::string& file);

private:
    static int Progress(void* self);
    static void Changed(void* self, int op, const char* db, const char* table, long long rowid);
    static void RolledBack(void* self);
    void ForgetChanges(); // this connection's transaction ended: its tables are free again
    std::set<std::string> FChangedTables; // upper-case names of the tables changed in the transaction
    static int Busy(void* self, int count);

    std::shared_ptr<Server> FServer;
    std::shared_ptr<Database> FDatabase;
    sqlite3* FDb = nullptr;
    bool FJoined = false;
    int FUserId = -1;
    int FNumber = 0;
    std::string FUserName;
    std::set<std::string, CaseLess> FUsers; // user names, for the translator's "user." qualifiers
    std::unique_ptr<std::ofstream> FLog;
    std::chrono::steady_clock::time_point FBusySince{};
    bool FCutting = false;       // this connection's cutting triggers are in place
    long long FCutVersion = -1;  // the schema version they were made for
};

} // namespace asaengine::server
