// Finding running servers: those of this process, and those of other processes of the same user on
// this machine, which every process publishes as one small file in a private directory
// ($XDG_RUNTIME_DIR/orvan-engine, else /tmp/orvan-engine-<uid>; mode 0700, owned by the user; no name
// in it comes from outside input). A file whose process has ended is removed when seen.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/server/Registry.h"

namespace asaengine::server {

struct LocatedServer {
    std::string Name;
    std::string Address;                // "local:<pid>": servers run inside their client process
    std::vector<std::string> Databases; // names of its running databases
};

// This process's servers first, then those of the other live processes.
std::vector<LocatedServer> LocateServers();

// The start time of a process (field 22 of /proc/<pid>/stat; 0 when unreadable), and whether the
// process of that pid and start time still runs (a reused pid is not the old process).
unsigned long long ProcessStartTime(long pid);
bool ProcessAlive(long pid, unsigned long long start);

// The private directory's path (whether or not it exists yet): the engine's own storage, which no
// statement reads or writes as a file.
std::string EngineDirectoryPath();

// The address of this process's servers ("local:<pid>").
std::string LocalAddress();

// Called by the registry, under its lock, whenever servers or databases start or stop: keeps this
// process's entry current (and removes it when no server runs).
void PublishServers(const std::vector<std::shared_ptr<Server>>& servers);

} // namespace asaengine::server
