// The client table.
#include "engine/abi/Clients.h"

#include <algorithm>
#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>

#include "engine/server/Registry.h"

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
    }
    // Out of the list (under DbLock), a cancel can no longer reach it; it closes outside the lock,
    // since closing waits for a request or a stop that may itself be cancelling (and so want DbLock).
    dying->Conn->Close();
}

void Client::RemoveAll() {
    while (!Sessions.empty()) Remove(Sessions.back().get());
}

namespace {

// The program ends (return from main, exit, or the library unloaded) with clients still connected:
// every connection not in the middle of a request is closed as a disconnect would close it (its
// transaction rolled back, its subscriptions ended), a request still running on another thread is
// interrupted and its connection left to the process's end, and the servers of this process stop,
// so that no registration of them outlives it. The tables themselves are never destroyed, so a
// thread still inside the library finds them intact.
void CloseAtExit() {
    Clients::Instance().CloseAll();
    server::Registry::Instance().StopAll();
}

// Once the library holds connections and servers it stays loaded until the process ends: the
// tables above live as long as the process, and an unload (a session releasing its library) would
// take them and the exit handler away while connections may still be open.
void StayLoaded() {
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<void*>(&CloseAtExit), &info) || !info.dli_fname) return;
    if (void* self = ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) ::dlclose(self);
}

} // namespace

Clients& Clients::Instance() {
    static auto* clients = [] {
        auto* c = new Clients;
        StayLoaded();
        std::atexit(&CloseAtExit);
        return c;
    }();
    return *clients;
}

void Clients::CloseAll() {
    std::vector<std::shared_ptr<Client>> all;
    {
        std::lock_guard g(Lock);
        for (auto& [ca, c] : Table) all.push_back(c);
    }
    for (auto& c : all) {
        if (c->Pid != ::getpid()) continue;
        if (c->Request.Working.load()) {
            c->Request.Cancel.store(true);
            std::lock_guard g(c->DbLock);
            for (auto& s : c->Sessions) s->Conn->Interrupt();
            continue;
        }
        c->RemoveAll();
    }
}

std::shared_ptr<Client> Clients::Get(SQLCA* ca, bool create) {
    std::lock_guard g(Lock);
    for (auto& [k, v] : Table)
        if (k == ca) return v;
    if (!create || !ca) return nullptr;
    auto c = std::make_shared<Client>();
    c->Request.Ca = ca;
    c->Pid = ::getpid();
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
