// The table of clients: one entry per SQLCA the library has seen (db_init), with the request state
// the server side reports through and the connections made on that SQLCA (the newest is current).
// The table's lock guards the table only; a client entry is used by its SQLCA's thread, except for
// cancel, which takes the entry's DbLock so it never reaches a connection once it is taken out to close.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "engine/abi/Structures.h"
#include "engine/cursor/Session.h"
#include "engine/server/RequestState.h"

namespace asaengine::abi {

struct Client {
    server::RequestState Request;
    std::vector<std::unique_ptr<cursor::Session>> Sessions;
    std::mutex DbLock;
    long Pid = 0; // the process that made it: a forked child never closes its parent's connections

    cursor::Session* Current() { return Sessions.empty() ? nullptr : Sessions.back().get(); }
    void Add(std::unique_ptr<cursor::Session> s);
    void Remove(cursor::Session* s);
    void RemoveAll();
};

class Clients {
public:
    static Clients& Instance();
    // The client of a SQLCA; created on first sight when `create` (a client that skipped db_init
    // still works).
    std::shared_ptr<Client> Get(SQLCA* ca, bool create = true);
    void Erase(SQLCA* ca);
    // At the end of the program: closes the connections of every client that is not inside a
    // request, interrupts the others.
    void CloseAll();

private:
    std::mutex Lock;
    std::vector<std::pair<SQLCA*, std::shared_ptr<Client>>> Table;
};

} // namespace asaengine::abi
