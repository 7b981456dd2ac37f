// The client table.
#include "engine/abi/Clients.h"

#include <algorithm>

namespace asaengine::abi {

void Client::Add(std::unique_ptr<cursor::Session> s) {
    std::lock_guard g(DbLock);
    Sessions.push_back(std::move(s));
}

void Client::Remove(cursor::Session* s) {
    std::unique_ptr<cursor::Session> dying;
    {
        std::lock_guard g(DbLock);
        auto it = std::find_if(Sessions.begin(), Sessions.end(), [s](const auto& p) { return p.get() == s; });
        if (it == Sessions.end()) return;
        dying = std::move(*it);
        Sessions.erase(it);
        dying->Conn->Close(); // under DbLock: a cancel cannot reach a closed SQLite connection
    }
}

void Client::RemoveAll() {
    while (!Sessions.empty()) Remove(Sessions.back().get());
}

Clients& Clients::Instance() {
    static Clients clients;
    return clients;
}

std::shared_ptr<Client> Clients::Get(SQLCA* ca, bool create) {
    std::lock_guard g(Lock);
    for (auto& [k, v] : Table)
        if (k == ca) return v;
    if (!create || !ca) return nullptr;
    auto c = std::make_shared<Client>();
    c->Request.Ca = ca;
    Table.emplace_back(ca, c);
    return c;
}

void Clients::Erase(SQLCA* ca) {
    std::shared_ptr<Client> c;
    {
        std::lock_guard g(Lock);
        auto it = std::find_if(Table.begin(), Table.end(), [ca](const auto& p) { return p.first == ca; });
        if (it == Table.end()) return;
        c = it->second;
        Table.erase(it);
    }
    c->RemoveAll();
}

} // namespace asaengine::abi
