// Servers and databases of this process.
#include "engine/catalog/Catalog.h"
#include "engine/server/Registry.h"

#include "engine/server/Connection.h"
#include "engine/server/Locate.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <thread>

namespace asaengine::server {

// Keeps the process's list of servers and their databases, and takes them down again. Lookups,
// starts, stops and connection counts work under the one registry lock, and the methods ending in
// Locked expect their caller to hold it already. Each change to the list is followed by
// PublishServers while the lock is still held. A stop of one server or database first marks and
// unlists it, then releases the lock and lets DropConnections deal with the connections that
// remain. Shared pointers keep a removed object alive for whoever still holds it.
bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Gives different spellings of a path one form, resolving dot segments and symbolic links in the
// part that exists, because databases are matched by comparing File as text. If resolving fails,
// the name comes back with only its slashes changed.
std::string AbsolutePath(std::string_view file) {
    std::string f(file);
    // Names written the Windows way (C:\data\x.db) still mean the same file here.
    std::replace(f.begin(), f.end(), '\\', '/');
    std::error_code ec;
    auto p = std::filesystem::weakly_canonical(std::filesystem::absolute(f, ec), ec);
    return ec ? f : p.string();
}

std::string FileBaseName(std::string_view file) {
    std::string f(file);
    std::replace(f.begin(), f.end(), '\\', '/');
    return std::filesystem::path(f).stem().string();
}

int ProbeDatabaseFile(const std::string& file, std::string& arg) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        arg = file;
        return -82;
    }
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK) {
        catalog::NoQuotedStrings(db);
        // Switching the journal mode can meet another process's lock; SQLite then retries for up
        // to five seconds before it reports busy.
        sqlite3_busy_timeout(db, 5000);
        // Readers must not block writers across connections and processes: the file stays in WAL mode.
        rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    }
    // The message belongs to the handle, so it is copied before the close. SQLite usually supplies
    // a handle even when opening fails, which is why the close below runs in both cases.
    if (rc != SQLITE_OK) arg = file + ": " + (db ? sqlite3_errmsg(db) : "cannot open");
    sqlite3_close_v2(db);
    return rc == SQLITE_OK ? 0 : -82;
}

Registry& Registry::Instance() {
    // Never destroyed: connections still open when the program ends leave it at exit, after the
    // destructors of other static objects may already have run.
    static auto* registry = new Registry;
    return *registry;
}

// The caller must hold Lock, which is not recursive; methods that already have it use this instead
// of FindServer. An empty name yields the server that has been running longest, as new ones are
// appended.
std::shared_ptr<Server> Registry::FindLocked(std::string_view name) {
    if (name.empty()) return Servers.empty() ? nullptr : Servers.front();
    for (auto& s : Servers)
        if (SameName(s->Name, name)) return s;
    return nullptr;
}

std::shared_ptr<Server> Registry::FindServer(std::string_view name) {
    std::lock_guard g(Lock);
    return FindLocked(name);
}

std::vector<std::string> Registry::ServerNames() {
    std::lock_guard g(Lock);
    std::vector<std::string> names;
    for (auto& s : Servers) names.push_back(s->Name);
    return names;
}

// A name takes precedence: when one is given the file is ignored, even if the name matches
// nothing. With neither, the first database is returned. The utility database is not in Databases,
// so its name is tested separately.
std::shared_ptr<Database> Registry::FindDatabase(const Server& s, std::string_view name, std::string_view file) {
    std::lock_guard g(Lock);
    if (!name.empty() && SameName(name, "utility_db")) return s.Utility;
    const std::string abs = file.empty() ? std::string() : AbsolutePath(file);
    for (auto& d : s.Databases) {
        if (!name.empty() && SameName(d->Name, name)) return d;
        if (name.empty() && !abs.empty() && d->File == abs) return d;
    }
    if (name.empty() && abs.empty() && !s.Databases.empty()) return s.Databases.front();
    return nullptr;
}

int Registry::StartServer(const StartRequest& req, std::string& arg) {
    std::lock_guard g(Lock);
    std::string name = req.ServerName;
    if (name.empty() && !req.DatabaseFile.empty()) name = FileBaseName(req.DatabaseFile);
    // The name must not stay empty, because FindLocked would take that as a request for the first
    // server and report a clash with it.
    if (name.empty()) name = "orvan_default";
    if (FindLocked(name)) return -96;
    auto s = std::make_shared<Server>();
    s->Name = name;
    s->AutoStop = req.AutoStop;
    s->UtilityPassword = req.UtilityPassword;
    s->HasUtilityPassword = req.HasUtilityPassword;
    s->SecureLocalIo = req.SecureLocalIo;
    s->Utility = std::make_shared<Database>();
    s->Utility->Name = "utility_db";
    s->Utility->IsUtility = true;
    if (!req.DatabaseFile.empty()) {
        // The server is not in the list yet, so a failed database start simply discards it and
        // nothing has been published.
        const int rc = StartDatabaseLocked(*s, req.DatabaseFile, req.DatabaseName, req.AutoStop, arg);
        if (rc != 0) return rc;
    }
    Servers.push_back(std::move(s));
    PublishServers(Servers);
    return 0;
}

int Registry::StopServer(std::string_view name, bool unconditional) {
    std::vector<std::shared_ptr<Database>> stopped;
    {
        std::lock_guard g(Lock);
        auto s = FindLocked(name);
        if (!s) return -100;
        if (s->Connections > 0 && !unconditional) return -75;
        s->Stopped = true;
        for (auto& d : s->Databases) {
            d->Stopped = true;
            // These references keep the databases alive for DropConnections after the server has
            // left the list.
            stopped.push_back(d);
        }
        if (s->Utility) {
            s->Utility->Stopped = true;
            stopped.push_back(s->Utility);
        }
        Servers.erase(std::remove(Servers.begin(), Servers.end(), s), Servers.end());
        PublishServers(Servers);
    }
    // Outside the registry's lock: a request being interrupted may still look up servers.
    DropConnections(stopped);
    return 0;
}

void Registry::DropConnections(const std::vector<std::shared_ptr<Database>>& databases) {
    // A connection inside a request gets the interrupt and gives up its lock itself when the request
    // ends (at once: every wait of a request looks at the drop); an idle one is rolled back here.
    // The stop returns once every transaction is gone, so another connection can take the write
    // lock right away; a request that does not end (a wait outside SQLite) is not waited for long.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // The two seconds are shared by all databases, not granted to each. Once they are used up, a
    // later database still has its connections told to drop and gets one pass of the loop below.
    for (const auto& d : databases) {
        std::set<Connection*> pending;
        {
            std::lock_guard live(d->LiveLock);
            for (Connection* c : d->Live) c->Drop();
            pending = d->Live;
        }
        // LiveLock is released between passes, so that a connection that is closing can take it
        // and remove itself from Live.
        while (!pending.empty()) {
            {
                std::lock_guard live(d->LiveLock);
                for (auto it = pending.begin(); it != pending.end();) {
                    Connection* c = *it;
                    // Membership is tested before the pointer is used: a connection missing from
                    // Live may already be destroyed, and while LiveLock is held a listed one
                    // cannot leave.
                    if (!d->Live.count(c)) {
                        it = pending.erase(it); // closed meanwhile
                    } else if (std::unique_lock use(c->UseLock, std::try_to_lock); use.owns_lock()) {
                        c->ReleaseAfterDrop();
                        it = pending.erase(it);
                    } else {
                        ++it;
                    }
                }
            }
            if (pending.empty() || std::chrono::steady_clock::now() >= deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

void Registry::StopAll() {
    std::lock_guard g(Lock);
    if (Servers.empty()) return;
    for (auto& s : Servers) {
        s->Stopped = true;
        for (auto& d : s->Databases) d->Stopped = true;
        if (s->Utility) s->Utility->Stopped = true;
    }
    Servers.clear();
    PublishServers(Servers);
}

int Registry::StartDatabaseLocked(Server& s, std::string_view file, std::string_view name, bool autostop,
                                  std::string& arg) {
    const std::string abs = AbsolutePath(file);
    const std::string dbname = name.empty() ? FileBaseName(abs) : std::string(name);
    // The name is tested before the file, so starting the same file again under the same name
    // gives -77, and under another name -816.
    for (auto& d : s.Databases) {
        if (SameName(d->Name, dbname)) {
            arg = dbname;
            return -77;
        }
        if (d->File == abs) {
            arg = abs;
            return -816;
        }
    }
    // One file is one database of one server in this process; other processes coordinate through
    // SQLite's own locking.
    for (auto& other : Servers)
        for (auto& d : other->Databases)
            if (d->File == abs) {
                arg = abs;
                return -816;
            }
    if (const int rc = ProbeDatabaseFile(abs, arg); rc != 0) return rc;
    auto d = std::make_shared<Database>();
    d->Name = dbname;
    d->File = abs;
    d->AutoStop = autostop;
    s.Databases.push_back(std::move(d));
    return 0;
}

int Registry::StartDatabase(std::string_view server, std::string_view file, std::string_view name, bool autostop,
                            std::string& arg) {
    std::lock_guard g(Lock);
    auto s = FindLocked(server);
    if (!s) return -100;
    const int rc = StartDatabaseLocked(*s, file, name, autostop, arg);
    if (rc == 0) PublishServers(Servers);
    return rc;
}

// Matches by name if there is one, otherwise by file. With name empty, "demo.db" finds
// /data/demo.db, and the first match in start order is taken.
int Registry::StopDatabase(std::string_view server, std::string_view name, std::string_view file,
                           bool unconditional) {
    std::unique_lock g(Lock);
    auto s = FindLocked(server);
    if (!s) return -100;
    const std::string abs = file.empty() ? std::string() : AbsolutePath(file);
    auto it = std::find_if(s->Databases.begin(), s->Databases.end(), [&](const std::shared_ptr<Database>& d) {
        if (!name.empty()) return SameName(d->Name, name);
        // A bare file name (as the components pass it) matches the file of that name in any directory.
        return d->File == abs || std::filesystem::path(d->File).filename() == std::filesystem::path(file).filename();
    });
    if (it == s->Databases.end() || (name.empty() && file.empty())) return -83;
    if ((*it)->Connections > 0 && !unconditional) return -75;
    (*it)->Stopped = true;
    // Copied before the erase, which invalidates the iterator and could release the last
    // reference.
    const std::vector<std::shared_ptr<Database>> stopped{*it};
    s->Databases.erase(it);
    PublishServers(Servers);
    g.unlock();
    DropConnections(stopped);
    return 0;
}

void Registry::Join(Server& s, Database& d) {
    std::lock_guard g(Lock);
    ++s.Connections;
    ++d.Connections;
}

// Undoes one Join and must be called once for each. When the last connection leaves an auto-stop
// server holding one auto-stop database, both are removed and the list is published once. A
// database that a stop has already unlisted is simply not found by the erase.
void Registry::Leave(const std::shared_ptr<Server>& s, const std::shared_ptr<Database>& d) {
    std::lock_guard g(Lock);
    --s->Connections;
    --d->Connections;
    bool changed = false;
    if (d->Connections == 0 && d->AutoStop && !d->IsUtility) {
        s->Databases.erase(std::remove(s->Databases.begin(), s->Databases.end(), d), s->Databases.end());
        changed = true;
    }
    if (s->Connections == 0 && s->AutoStop) {
        Servers.erase(std::remove(Servers.begin(), Servers.end(), s), Servers.end());
        changed = true;
    }
    if (changed) PublishServers(Servers);
}

} // namespace asaengine::server
