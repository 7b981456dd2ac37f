// The bracketing every request of a client gets: the SQLCA cleared, start and finish callbacks,
// the outcome recorded, and no exception crossing the C boundary.
#pragma once

#include <exception>
#include <memory>
#include <new>
#include <string>

#include "engine/abi/Clients.h"
#include "engine/abi/Messages.h"

namespace asaengine::abi {

// One request of a client: clears the SQLCA, brackets the work with the start and finish
// callbacks and records the outcome. Exceptions never cross the C boundary.
class Call {
public:
    explicit Call(SQLCA* ca) : FCa(ca), FClient(Clients::Instance().Get(ca)) {
        ClearCode(ca);
        FClient->Request.Begin();
    }
    ~Call() {
        Finish();
        FClient->Request.End();
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    Client& GetClient() { return *FClient; }
    // The current connection, or null after recording -101 (none) or -308 (its server or
    // database was stopped under it: the connection is dropped and callback 8 told).
    cursor::Session* Session() {
        cursor::Session* s = FClient->Current();
        if (!s) {
            SetCode(FCa, SQLE_NOT_CONNECTED);
            return nullptr;
        }
        if (s->Conn->GetServer().Stopped || s->Conn->GetDatabase().Stopped) {
            DropSession(s);
            return nullptr;
        }
        if (FSession != s) {
            if (FSession) FSession->Conn->UseLock.unlock();
            s->Conn->UseLock.lock();
            FSession = s;
        }
        return s;
    }
    void Done(int code, const std::string& arg = {}) { SetCode(FCa, code, arg); }

private:
    // The connection's state after the request: a connection dropped while the request ran
    // (unconditional stop) gives up its write lock now, the request ends with -308 and the
    // connection is removed; otherwise others learn whether it still holds the write lock.
    void Finish() {
        if (!FSession) return;
        cursor::Session* s = FSession;
        FSession = nullptr;
        server::Connection& conn = *s->Conn;
        const bool dropped = conn.Dropped();
        if (dropped) {
            conn.ReleaseAfterDrop();
        } else {
            // A request never answers success while the transaction it ran in was lost unreported.
            std::string arg;
            const int lost = conn.TransactionLost(arg);
            if (lost != 0 && !server::Connection::SaysRolledBack(FCa->sqlcode)) SetCode(FCa, lost, arg);
            conn.NoteTransactionState();
        }
        conn.UseLock.unlock();
        if (dropped && FCa->sqlcode < 0) DropSession(s);
    }
    void DropSession(cursor::Session* s) {
        std::string name = s->Conn->Name;
        FClient->Remove(s);
        if (auto cb = reinterpret_cast<void (*)(SQLCA*, char*)>(FClient->Request.Callbacks[DB_CALLBACK_CONN_DROPPED]))
            cb(FCa, name.data());
        SetCode(FCa, SQLE_CONNECTION_TERMINATED);
    }

    SQLCA* FCa;
    std::shared_ptr<Client> FClient;
    cursor::Session* FSession = nullptr; // the connection this request runs on (its UseLock held)
};

template <typename F>
void Guard(SQLCA* ca, F&& f) {
    if (!ca) return;
    try {
        f();
    } catch (const std::bad_alloc&) {
        SetCode(ca, -78);
    } catch (const std::exception& e) {
        SetCode(ca, -300, e.what());
    } catch (...) {
        SetCode(ca, -300, "internal error");
    }
}

} // namespace asaengine::abi
