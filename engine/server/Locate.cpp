// The machine-wide list of running servers. Each process writes "<pid>.servers" (through a
// temporary file and a rename, so readers never see half a file) holding its process start time
// (so a reused pid is not taken for the old process) and its servers with their databases.
#include "engine/server/Locate.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

namespace asaengine::server {
namespace {

std::mutex gLock;
// This process's servers as last published; never destroyed (servers stop at exit after other statics went).
std::vector<LocatedServer>& gLocal = *new std::vector<LocatedServer>;
bool gPublished = false;

// The private directory, created when missing; empty when it cannot be trusted (not a directory of
// ours, or open to others).
std::string Directory() {
    const std::string base = EngineDirectoryPath();
    if (::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) return {};
    struct stat st {};
    if (::lstat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) != 0)
        return {};
    return base;
}

// Names are written one per line: control characters cannot stand in them.
std::string Clean(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return out;
}

void Write(const std::string& dir, const std::vector<LocatedServer>& servers) {
    const std::string file = dir + "/" + std::to_string(::getpid()) + ".servers";
    if (servers.empty()) {
        ::unlink(file.c_str());
        return;
    }
    std::ostringstream out;
    out << "orvan-engine-servers 1\n"
        << "pid " << ::getpid() << ' ' << ProcessStartTime(::getpid()) << '\n';
    for (const auto& s : servers) {
        out << "server " << Clean(s.Name) << '\n';
        for (const auto& d : s.Databases)
            out << "db " << Clean(d) << '\n';
    }
    const std::string text = out.str();
    const std::string tmp = file + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!ok || ::rename(tmp.c_str(), file.c_str()) != 0) ::unlink(tmp.c_str());
}

// Reads another process's file; false when it is not one (or its process has ended).
bool Read(const std::string& path, long& pid, std::vector<LocatedServer>& out) {
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line) || line != "orvan-engine-servers 1") return false;
    unsigned long long start = 0;
    if (!std::getline(in, line) || std::sscanf(line.c_str(), "pid %ld %llu", &pid, &start) != 2) return false;
    if (!ProcessAlive(pid, start)) return false;
    while (std::getline(in, line)) {
        if (line.rfind("server ", 0) == 0) {
            out.push_back({line.substr(7), "local:" + std::to_string(pid), {}});
        } else if (line.rfind("db ", 0) == 0 && !out.empty()) {
            out.back().Databases.push_back(line.substr(3));
        }
    }
    return true;
}

// The pid a registration file is named for ("<pid>.servers" or its temporary "<pid>.servers.tmp"),
// 0 for any other name.
long PidOfName(const std::string& name, bool& temporary) {
    std::size_t digits = 0;
    while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
    if (digits == 0 || digits > 9) return 0;
    const std::string rest = name.substr(digits);
    if (rest != ".servers" && rest != ".servers.tmp") return 0;
    temporary = rest == ".servers.tmp";
    return std::strtol(name.c_str(), nullptr, 10);
}

// Removes the registrations that processes left behind when they ended without stopping their
// servers (killed, or ended before this version cleaned up at exit): only regular files of this
// user named for a process that no longer runs. A file of a live process is never touched, and a
// temporary file only once its process is gone (it may be in the middle of writing it).
void SweepDead(const std::string& dir, std::vector<LocatedServer>* found) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    const long self = ::getpid();
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        bool temporary = false;
        const long named = PidOfName(name, temporary);
        if (named <= 0 || named == self) continue;
        const std::string path = dir + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        bool dead;
        if (temporary) {
            dead = ::kill(static_cast<pid_t>(named), 0) != 0 && errno == ESRCH;
        } else {
            long pid = 0;
            std::vector<LocatedServer> theirs;
            if (Read(path, pid, theirs) && pid == named) {
                if (found) found->insert(found->end(), theirs.begin(), theirs.end());
                continue;
            }
            // Not a live process's list: its process ended (or reused pid), or the file is no list
            // at all and the process it is named for is gone.
            dead = pid == named || (::kill(static_cast<pid_t>(named), 0) != 0 && errno == ESRCH);
        }
        if (dead) ::unlink(path.c_str());
    }
    ::closedir(d);
}

} // namespace

std::string EngineDirectoryPath() {
    if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && x[0] == '/') return std::string(x) + "/orvan-engine";
    return "/tmp/orvan-engine-" + std::to_string(::geteuid());
}

unsigned long long ProcessStartTime(long pid) {
    // Read with the system's calls: a process that ends while its file is read makes the read fail
    // (ESRCH), which a stream buffer's iterator would throw out of here, failing a connect.
    std::string s;
    const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char buf[1024];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        s.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    const auto close = s.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(s.substr(close + 1));
    std::string field;
    for (int i = 3; i <= 22 && rest >> field; ++i)
        if (i == 22) return std::strtoull(field.c_str(), nullptr, 10);
    return 0;
}

bool ProcessAlive(long pid, unsigned long long start) {
    if (pid <= 0) return false;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
    return start == 0 || ProcessStartTime(pid) == start;
}

std::string LocalAddress() {
    return "local:" + std::to_string(::getpid());
}

void PublishServers(const std::vector<std::shared_ptr<Server>>& servers) {
    std::vector<LocatedServer> list;
    for (const auto& s : servers) {
        LocatedServer l{s->Name, LocalAddress(), {}};
        for (const auto& d : s->Databases)
            l.Databases.push_back(d->Name);
        list.push_back(std::move(l));
    }
    std::lock_guard g(gLock);
    if (!gPublished && list.empty()) return;
    const bool first = !gPublished;
    gLocal = list;
    gPublished = true;
    if (const std::string dir = Directory(); !dir.empty()) {
        if (first) SweepDead(dir, nullptr);
        Write(dir, list);
    }
}

std::vector<LocatedServer> LocateServers() {
    std::vector<LocatedServer> found;
    {
        std::lock_guard g(gLock);
        found = gLocal;
    }
    const std::string dir = Directory();
    if (dir.empty()) return found;
    SweepDead(dir, &found);
    return found;
}

} // namespace asaengine::server
