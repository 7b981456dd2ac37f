// Making, caching and handing out the engine's copy of the benchmark file (see EngineCopy.h).
// The copy is built in a child process: the engine's library keeps servers and SQLite connections
// in process memory, and the harness forks its runs from this process, so the engine must never be
// loaded here.
#include "EngineCopy.h"

#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "BenchData.h"
#include "BenchScan.h"
#include "EngineClient.h"

extern char** environ;

namespace orvan::bench {
namespace {

namespace fs = std::filesystem;

// Bumped when the copy's table or the way it is made changes; older cached copies are made again.
constexpr int kEngineCopyVersion = 1;

struct TProcessState {
    pid_t Owner = 0; // the process whose exit removes Dir
    std::string Password;
    fs::path Dir;
    std::map<std::string, TEngineCopy> Copies; // by benchmark file
};

TProcessState& State() {
    static TProcessState S;
    return S;
}

void RemoveProcessDir() {
    if (::getpid() != State().Owner) return;
    std::error_code Ignored;
    fs::remove_all(State().Dir, Ignored);
}

// Letters and digits only: the password goes into a connection string, whose separators it must not hold.
std::string NewPassword() {
    static constexpr char kChars[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::random_device Random;
    std::string P = "Bq";
    for (int i = 0; i < 22; ++i)
        P += kChars[Random() % (sizeof kChars - 1)];
    return P;
}

// Runs forked from a process that prepared its copies inherit them; the directory belongs to the
// process that made it, whose exit removes it.
TProcessState& InitProcessState() {
    TProcessState& S = State();
    if (S.Owner != 0) return S;
    S.Owner = ::getpid();
    S.Password = NewPassword();
    std::string Template = (fs::temp_directory_path() / "orvan-bench-engine-XXXXXX").string();
    if (!::mkdtemp(Template.data())) throw std::runtime_error("cannot create a temporary directory");
    S.Dir = Template;
    std::atexit(RemoveProcessDir);
    return S;
}

std::string LibDir() {
    return ORVAN_BENCH_LIB_DIR;
}

std::string ToolPath() {
    return (fs::path(LibDir()).parent_path() / "bin" / "orvan-dbinit").string();
}

// orvan-dbinit File with this process's password, which reaches the tool through its environment
// (never its command line, which other users can read).
void RunTool(const std::string& File) {
    const std::string Tool = ToolPath();
    if (!fs::exists(Tool)) throw EScanUnavailable("the engine's tool is not built (" + Tool + ")");
    std::vector<std::string> Env = {"ORVAN_DBA_PASSWORD=" + State().Password};
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).rfind("ORVAN_DBA_PASSWORD=", 0) != 0) Env.emplace_back(*e);
    std::vector<char*> EnvP;
    for (std::string& e : Env)
        EnvP.push_back(e.data());
    EnvP.push_back(nullptr);
    std::string Switch = "-p", FromEnvironment = "-", Target = File;
    std::vector<char*> Args = {const_cast<char*>(Tool.c_str()), Switch.data(), FromEnvironment.data(),
                               Target.data(), nullptr};
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    // The tool reports on its standard output, which carries the benchmark's tables.
    posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t Pid = 0;
    const int Spawned = ::posix_spawn(&Pid, Tool.c_str(), &Actions, nullptr, Args.data(), EnvP.data());
    posix_spawn_file_actions_destroy(&Actions);
    int Status = 0;
    if (Spawned != 0 || ::waitpid(Pid, &Status, 0) < 0 || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0)
        throw std::runtime_error("the engine's tool could not create " + File);
}

std::string ConnectionStringOf(const std::string& File) {
    // A ';' in the file name (from TMPDIR, say) would start another connection parameter.
    if (File.find(';') != std::string::npos)
        throw std::runtime_error("the engine copy's file name holds a ';': " + File);
    return "UID=DBA;PWD=" + State().Password + ";DBF=" + File;
}

struct TDbCloser {
    void operator()(sqlite3* Db) const { sqlite3_close_v2(Db); }
};
using TDb = std::unique_ptr<sqlite3, TDbCloser>;

TDb OpenSqlite(const std::string& File, int Flags) {
    sqlite3* Raw = nullptr;
    const int Rc = sqlite3_open_v2(File.c_str(), &Raw, Flags, nullptr);
    TDb Db(Raw);
    if (Rc != SQLITE_OK) throw std::runtime_error("cannot open " + File + ": " + sqlite3_errmsg(Raw));
    sqlite3_busy_timeout(Raw, 10000);
    return Db;
}

void Exec(sqlite3* Db, const std::string& Sql) {
    char* Error = nullptr;
    if (sqlite3_exec(Db, Sql.c_str(), nullptr, nullptr, &Error) != SQLITE_OK) {
        const std::string Text = Error ? Error : sqlite3_errmsg(Db);
        sqlite3_free(Error);
        throw std::runtime_error(Text);
    }
}

// A literal for a file name in SQL text: the only statements that cannot bind their file.
std::string Quoted(const std::string& Text) {
    std::string Q = "'";
    for (char c : Text)
        Q += c == '\'' ? std::string("''") : std::string(1, c);
    return Q + "'";
}

void Attach(sqlite3* Db, const std::string& File, const char* As) {
    sqlite3_stmt* St = nullptr;
    int Rc = sqlite3_prepare_v2(Db, (std::string("ATTACH DATABASE ? AS ") + As).c_str(), -1, &St, nullptr);
    if (Rc == SQLITE_OK) {
        sqlite3_bind_text(St, 1, File.c_str(), -1, SQLITE_TRANSIENT);
        Rc = sqlite3_step(St) == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
    }
    const std::string Error = sqlite3_errmsg(Db);
    sqlite3_finalize(St);
    if (Rc != SQLITE_OK) throw std::runtime_error("cannot attach " + File + ": " + Error);
}

std::int64_t RowsOf(const std::string& Path) {
    TDb Db = OpenSqlite(Path, SQLITE_OPEN_READONLY);
    sqlite3_stmt* St = nullptr;
    std::int64_t Rows = -1;
    if (sqlite3_prepare_v2(Db.get(), "SELECT count(*) FROM bench_rows", -1, &St, nullptr) == SQLITE_OK &&
        sqlite3_step(St) == SQLITE_ROW)
        Rows = sqlite3_column_int64(St, 0);
    sqlite3_finalize(St);
    if (Rows < 0) throw std::runtime_error("cannot count the rows of " + Path);
    return Rows;
}

// A cached copy is current when it holds the rows of the benchmark file (as BenchDataIsCurrent
// checks them) under an engine catalog.
bool CachedCopyIsCurrent(const std::string& Cached, std::int64_t Rows) {
    if (!BenchDataIsCurrent(Cached, Rows)) return false;
    try {
        TDb Db = OpenSqlite(Cached, SQLITE_OPEN_READONLY);
        return sqlite3_exec(Db.get(), "SELECT user_id FROM sa_user WHERE user_id = 1", nullptr, nullptr,
                            nullptr) == SQLITE_OK;
    } catch (const std::runtime_error&) {
        return false;
    }
}

// Builds the cached copy of Path: a database made by the engine's tool, the table created through
// the engine (so that its catalog describes it), the rows copied in with SQLite, then the whole
// database written compactly under a temporary name and renamed when complete. Runs in a child.
void BuildCachedCopy(const std::string& Path, const std::string& Cached) {
    const std::string Work = (State().Dir / "build.db").string();
    std::error_code Ignored;
    fs::remove(Work, Ignored);
    RunTool(Work);
    {
        engine::TEngineConnection Conn(LibDir(), ConnectionStringOf(Work));
        Conn.Execute("CREATE TABLE bench_rows (id INTEGER PRIMARY KEY, big BIGINT NOT NULL, "
                     "amount DOUBLE NOT NULL, name VARCHAR(30) NOT NULL, day DATE NOT NULL)");
        Conn.Execute("COMMIT");
    }
    TDb Db = OpenSqlite(Work, SQLITE_OPEN_READWRITE);
    Attach(Db.get(), Path, "src");
    Exec(Db.get(), "BEGIN; INSERT INTO main.bench_rows (id, big, amount, name, day) "
                   "SELECT id, big, amount, name, day FROM src.bench_rows ORDER BY id; COMMIT; "
                   "DETACH DATABASE src; PRAGMA user_version = " +
                       std::to_string(kBenchDataVersion));
    const std::string Temporary = Cached + ".tmp." + std::to_string(::getpid());
    fs::remove(Temporary, Ignored);
    Exec(Db.get(), "VACUUM INTO " + Quoted(Temporary));
    Db.reset();
    fs::rename(Temporary, Cached);
    fs::remove(Work, Ignored);
}

// Runs Work in a child process and waits for it; what it threw is thrown here.
void RunInChild(const std::function<void()>& Work) {
    int Fds[2];
    if (::pipe(Fds) != 0) throw std::runtime_error("pipe failed");
    std::fflush(nullptr);
    const pid_t Pid = ::fork();
    if (Pid < 0) throw std::runtime_error("fork failed");
    if (Pid == 0) {
        ::close(Fds[0]);
        std::string Message;
        char Kind = 'F';
        try {
            Work();
            Kind = 'K';
        } catch (const EScanUnavailable& e) {
            Kind = 'U';
            Message = e.what();
        } catch (const std::exception& e) {
            Message = e.what();
        }
        Message.insert(Message.begin(), Kind);
        (void)!::write(Fds[1], Message.data(), Message.size());
        ::_exit(0);
    }
    ::close(Fds[1]);
    std::string Message;
    char Buf[512];
    ssize_t n;
    while ((n = ::read(Fds[0], Buf, sizeof Buf)) > 0)
        Message.append(Buf, static_cast<std::size_t>(n));
    ::close(Fds[0]);
    int Status = 0;
    ::waitpid(Pid, &Status, 0);
    if (Message.empty()) throw std::runtime_error("preparing the engine copy ended without a report");
    if (Message[0] == 'U') throw EScanUnavailable(Message.substr(1));
    if (Message[0] != 'K') throw std::runtime_error("preparing the engine copy: " + Message.substr(1));
}

// Reads the file once, so that no run pays for bringing it into the page cache (a fresh copy may
// share the cached copy's blocks on disk and be read from there).
void WarmPageCache(const std::string& File) {
    std::FILE* In = std::fopen(File.c_str(), "rb");
    if (!In) return;
    std::vector<char> Buf(1 << 20);
    while (std::fread(Buf.data(), 1, Buf.size(), In) > 0) {
    }
    std::fclose(In);
}

// Gives the private copy File this process's password: the engine's tool makes a small database with
// it, and its DBA's stored credentials (salt and hash) replace those in the copy.
void SetCredentials(const std::string& File) {
    const std::string Credentials = (State().Dir / "credentials.db").string();
    std::error_code Ignored;
    fs::remove(Credentials, Ignored);
    RunTool(Credentials);
    TDb Db = OpenSqlite(File, SQLITE_OPEN_READWRITE);
    Attach(Db.get(), Credentials, "cred");
    Exec(Db.get(), "UPDATE main.sa_user SET (password_salt, password_hash, password_iterations) = "
                   "(SELECT password_salt, password_hash, password_iterations FROM cred.sa_user "
                   "WHERE user_id = 1) WHERE user_id = 1");
    if (sqlite3_changes(Db.get()) != 1) throw std::runtime_error("the copy has no DBA user to log in with");
    Exec(Db.get(), "DETACH DATABASE cred");
    Db.reset();
    fs::remove(Credentials, Ignored);
    fs::remove(Credentials + "-wal", Ignored);
    fs::remove(Credentials + "-shm", Ignored);
}

} // namespace

std::string CachedEngineCopyPath(const std::string& Path) {
    fs::path P(Path);
    return (P.parent_path() / (P.stem().string() + "-engine" + std::to_string(kEngineCopyVersion) + ".db"))
        .string();
}

std::string PrepareCachedEngineCopy(const std::string& Path) {
    (void)InitProcessState();
    const std::string Cached = CachedEngineCopyPath(Path);
    const std::int64_t Rows = RowsOf(Path);
    if (CachedCopyIsCurrent(Cached, Rows)) return Cached;
    RunInChild([&] { BuildCachedCopy(Path, Cached); });
    if (!CachedCopyIsCurrent(Cached, Rows))
        throw std::runtime_error("the engine copy does not validate: " + Cached);
    return Cached;
}

const TEngineCopy& EnsureEngineCopy(const std::string& Path) {
    TProcessState& S = InitProcessState();
    const std::string Key = fs::absolute(Path).string();
    if (auto It = S.Copies.find(Key); It != S.Copies.end()) return It->second;

    const std::string Cached = PrepareCachedEngineCopy(Path);
    TEngineCopy Copy;
    Copy.File = (S.Dir / ("copy" + std::to_string(S.Copies.size()) + ".db")).string();
    fs::copy_file(Cached, Copy.File, fs::copy_options::overwrite_existing);
    SetCredentials(Copy.File);
    // A database's first login does work of its own (the engine records its alert procedures and
    // makes companion files); that is part of preparing the copy, not of any run.
    RunInChild([&] { engine::TEngineConnection First(LibDir(), ConnectionStringOf(Copy.File)); });
    WarmPageCache(Copy.File);
    Copy.User = "DBA";
    Copy.Password = S.Password;
    Copy.ConnectionString = ConnectionStringOf(Copy.File);
    return S.Copies.emplace(Key, std::move(Copy)).first->second;
}

} // namespace orvan::bench
