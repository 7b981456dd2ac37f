// Access checks of a connection. SQLite's authorizer reports every table and column a statement
// reads or writes and every function it calls while the statement is prepared; an AccessCheck
// collects those reports for one statement of a user and judges them as a whole against the
// database's permissions: the user's own rights, a view's owner's rights for what the view reads,
// and nothing of the engine's storage for anyone. Statements prepared before a change of
// permissions are judged again before they run (Recheck).
// Owned by its Connection; used by the connection's thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/Translate.h"

struct sqlite3;
struct sqlite3_stmt;

namespace asaengine::catalog {
class Permissions;
}

namespace asaengine::server {

class AccessControl {
public:
    // Installs the authorizer on db; user is the connection's logged-in user.
    AccessControl(sqlite3* db, int user);
    ~AccessControl();
    AccessControl(const AccessControl&) = delete;
    AccessControl& operator=(const AccessControl&) = delete;

    // The permissions as the database holds them now (read again when their version moved).
    std::shared_ptr<const catalog::Permissions> Current();
    // The permission version of the database now; -1 when it cannot be read (VersionError()
    // then holds SQLite's error code).
    // With `hold`, outside a transaction, the read that found it stays open: the statement that
    // runs next on the connection reads in the same read transaction (the same snapshot) instead
    // of beginning one of its own. HeldRead() names the hold (0 for none); EndHeldRead(hold) ends
    // it if it is still that one (0: whichever), as does the next Version().
    long long Version(bool hold = false);
    unsigned HeldRead() const { return FHeld; }
    void EndHeldRead(unsigned hold = 0);
    int VersionError() const { return FVersionError; }

    // The user whose rights statements run with: a procedure's body runs with its owner's.
    int EffectiveUser() const { return FRunAs.empty() ? FUser : FRunAs.back(); }
    void PushUser(int user) { FRunAs.push_back(user); }
    void PopUser() { FRunAs.pop_back(); }

    // Prepares sql for `tr` on behalf of `user` and judges what it touches. SQLITE_OK with *out
    // set, a SQLite error code (out null) from the prepare itself, or -121 (out null, arg the
    // refusal) when the statement may not run.
    int Prepare(const std::string& sql, const sql::Translation& tr, int user, sqlite3_stmt** out,
                std::string& arg);
    // A view reads with its owner's rights: whether `user`, its creator, may read what the new view
    // reads (definition: its SQLite text). SQLITE_OK, a SQLite error code, or -121 with arg.
    int CheckView(const std::string& view, const std::string& definition, int user, std::string& arg);
    // Whether the user may run sql again when permissions changed since `checked` (which then
    // moves on). 0, -121 with arg, or the SQLite error code of a text that no longer prepares.
    // With `hold`, the version read stays open as Version(true) leaves it; *hold names it.
    int Recheck(const std::string& sql, const sql::Translation& tr, int user, long long& checked,
                std::string& arg, unsigned* hold = nullptr);

    struct Event {
        int action;
        std::string a, b, db, via;
    };

private:
    static int Callback(void* self, int action, const char* a, const char* b, const char* db,
                        const char* via);
    int Judge(const std::string& sql, const sql::Translation& tr, int user, std::string& arg);

    sqlite3* FDb;
    int FUser;
    std::vector<int> FRunAs;
    bool FCollecting = false;
    std::vector<Event> FEvents;
    std::shared_ptr<const catalog::Permissions> FPerms;
    sqlite3_stmt* FVersionStmt = nullptr;
    int FVersionError = 0; // SQLite's code when the last version read failed
    bool FTxnVersionValid = false; // FTxnVersion was read in the write transaction of FTxnDataVersion
    unsigned FTxnDataVersion = 0;
    long long FTxnVersion = 0;
    // PRAGMA data_version, and what the last version read outside a transaction found: the
    // pragma's value, this connection's change count and the version then.
    sqlite3_stmt* FDataVersionStmt = nullptr;
    bool FReadValid = false;
    long long FReadDataVersion = 0;
    std::int64_t FReadChanges = 0;
    long long FReadVersion = 0;
    unsigned FHeld = 0;       // the hold the pragma's statement stands for (it stands on its row)
    unsigned FHoldSerial = 0;
};

// Runs what follows with `user`'s rights (a procedure's owner) until it goes out of scope.
class RunAs {
public:
    RunAs(AccessControl* access, int user) : FAccess(access) {
        if (FAccess) FAccess->PushUser(user);
    }
    ~RunAs() {
        if (FAccess) FAccess->PopUser();
    }
    RunAs(const RunAs&) = delete;
    RunAs& operator=(const RunAs&) = delete;

private:
    AccessControl* FAccess;
};

} // namespace asaengine::server
