// The process-wide registry of running servers and their databases. A server is a name with a set
// of databases (database name -> SQLite file) and its utility database; connections count against
// both so that auto-stop can take them down when the last connection leaves.
// Thread-safe: every operation takes the registry's lock; Server and Database objects are shared
// with the connections that use them and outlive their removal from the registry.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace asaengine::server {

class Connection;

struct Database {
    std::string Name;          // as started; compared without letter case
    std::string File;          // absolute path of the SQLite file; empty for the utility database
    bool AutoStop = false;     // started by a connection: stops with its last connection
    bool IsUtility = false;
    int Connections = 0;       // guarded by the registry's lock
    std::atomic<bool> Stopped{false}; // stopped under its connections (unconditional stop)
    // Permanent option settings made with SET OPTION (no TEMPORARY) while the database runs,
    // keyed "PUBLIC.name" or "<user>.name" in upper case.
    std::mutex OptionsLock;
    std::map<std::string, std::string> Options;
    std::atomic<int> OptionsVersion{0}; // grows with every permanent change, so connections re-read
    // Uncommitted changes of the connections in this process, for the isolation levels that wait
    // for them: table (upper case) -> connection number -> its user; and which connection waits
    // for which (deadlock detection). Guarded by ChangesLock.
    std::mutex ChangesLock;
    std::map<std::string, std::map<int, std::string>> Changed;
    std::map<int, int> Waits;
    // The open connections of this process on the database; a connection is listed from its login
    // to its close (both under LiveLock), so an unconditional stop can reach each of them.
    std::mutex LiveLock;
    std::set<Connection*> Live;
};

struct Server {
    std::string Name;
    bool AutoStop = false;     // started by a connection: stops with its last connection
    std::string UtilityPassword; // -su of the start line; the utility database refuses logins without one
    bool HasUtilityPassword = false;
    bool SecureLocalIo = false;  // -sf local_io: LOAD TABLE and UNLOAD to files are refused
    std::vector<std::shared_ptr<Database>> Databases; // guarded by the registry's lock
    std::shared_ptr<Database> Utility;
    int Connections = 0;
    std::atomic<bool> Stopped{false};
};

struct StartRequest {
    std::string ServerName;      // empty: derived from the database file
    std::string DatabaseFile;    // may be empty (a server without a database)
    std::string DatabaseName;    // empty: the file's base name
    bool AutoStop = false;
    std::string UtilityPassword;
    bool HasUtilityPassword = false;
    bool SecureLocalIo = false;
};

class Registry {
public:
    static Registry& Instance();

    // 0, -96 when a server of that name runs, -82 (with the reason in `arg`) when the database cannot start.
    int StartServer(const StartRequest& req, std::string& arg);
    // 0, -100 when no such server runs, -75 when connections remain and `unconditional` is false.
    int StopServer(std::string_view name, bool unconditional);
    // Starts a database on a running server. 0, -100, -77 (name taken), -816 (file started
    // elsewhere in this process), -82 (cannot open), with `arg` naming the reason.
    int StartDatabase(std::string_view server, std::string_view file, std::string_view name, bool autostop,
                      std::string& arg);
    // Stops a database by name (or by file when name is empty). 0, -100, -83, -75 (connections remain).
    int StopDatabase(std::string_view server, std::string_view name, std::string_view file, bool unconditional);

    // The named server, or the default (first started) one for an empty name; null when none runs.
    std::shared_ptr<Server> FindServer(std::string_view name);
    std::shared_ptr<Database> FindDatabase(const Server& s, std::string_view name, std::string_view file);
    std::vector<std::string> ServerNames();

    // An unconditional stop: every connection of the databases is dropped (its running request
    // interrupted, its transaction rolled back so that its write lock is free when this returns).
    static void DropConnections(const std::vector<std::shared_ptr<Database>>& databases);

    // Stops every server of this process (the program ends); connections still open are dropped.
    void StopAll();

    // Connection accounting; Leave stops auto-stop databases and servers whose last connection left.
    void Join(Server& s, Database& d);
    void Leave(const std::shared_ptr<Server>& s, const std::shared_ptr<Database>& d);

private:
    std::shared_ptr<Server> FindLocked(std::string_view name);
    int StartDatabaseLocked(Server& s, std::string_view file, std::string_view name, bool autostop, std::string& arg);

    std::mutex Lock;
    std::vector<std::shared_ptr<Server>> Servers;
};

// Helpers shared with the connection code.
bool SameName(std::string_view a, std::string_view b);
std::string AbsolutePath(std::string_view file);
std::string FileBaseName(std::string_view file); // "dir/demo.db" -> "demo"
// Opens an existing database file and checks that it is a database this engine made; 0 or -82.
int ProbeDatabaseFile(const std::string& file, std::string& arg);

} // namespace asaengine::server
