// The scan registry and the one place that lists every source of scans.
#include "BenchScan.h"

#include <utility>

#if ORVAN_BENCH_HAVE_ASA
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "BenchData.h"
#include "asa/OrvanAsa.h"
#include "platform/rtl/DateTime.h"

extern char** environ;
#endif

namespace orvan::bench {

#if ORVAN_BENCH_HAVE_ASA
namespace {

// --- the component scans (TAsaSQL over the bundled engine) ----------------------------------------
// The engine keeps its catalog inside the database file, so it cannot open the benchmark's plain
// SQLite file. The scans read a copy instead: an empty database made by the engine's own tool, the
// table created through the engine (so that its catalog describes it), and the rows copied in with
// SQLite from the benchmark file. The first run of a benchmark process makes the copy (its cost lands
// in that run, which the median of several runs leaves out); it lives in a directory of that process,
// removed when the process ends. The copy's DBA password is made up per process and kept only in
// memory, which the runs inherit through fork.

struct TEngineCopy {
    std::string Password;
    pid_t Owner = 0; // the process whose exit removes the copies
    std::filesystem::path Dir;
};

TEngineCopy& EngineCopy() {
    static TEngineCopy Copy;
    return Copy;
}

void RemoveEngineCopies() {
    if (::getpid() != EngineCopy().Owner) return;
    std::error_code Ignored;
    std::filesystem::remove_all(EngineCopy().Dir, Ignored);
}

std::string LibDir() {
    return ORVAN_BENCH_LIB_DIR;
}

// One copy per benchmark file: its name and a hash of its full path.
std::string CopyPathOf(const std::string& Path) {
    const std::filesystem::path Source(Path);
    std::filesystem::create_directories(EngineCopy().Dir);
    const std::string Name =
        Source.stem().string() + "-" +
        std::to_string(std::hash<std::string>{}(std::filesystem::absolute(Source).string()));
    return (EngineCopy().Dir / (Name + ".db")).string();
}

void RunTool(const std::string& File) {
    const std::string Tool =
        (std::filesystem::path(LibDir()).parent_path() / "bin" / "orvan-dbinit").string();
    // The password reaches the tool through its environment, never its command line.
    ::setenv("ORVAN_DBA_PASSWORD", EngineCopy().Password.c_str(), 1);
    char Switch[] = "-p", FromEnvironment[] = "-";
    std::vector<char*> Args = {const_cast<char*>(Tool.c_str()), Switch, FromEnvironment,
                               const_cast<char*>(File.c_str()), nullptr};
    // The tool reports on its standard output, which carries the benchmark's report.
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t Pid = 0;
    const int Spawned = ::posix_spawn(&Pid, Tool.c_str(), &Actions, nullptr, Args.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    ::unsetenv("ORVAN_DBA_PASSWORD");
    int Status = 0;
    if (Spawned != 0 || ::waitpid(Pid, &Status, 0) < 0 || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0)
        throw std::runtime_error("the engine's tool could not create " + File);
}

std::unique_ptr<TAsaSession> ConnectTo(const std::string& File) {
    auto Session = std::make_unique<TAsaSession>(nullptr);
    Session->SetLibraryPath(LibDir());
    Session->SetLibraryFile("dblib17.dll");
    Session->SetLoginDatabase(File);
    Session->SetLoginUser("DBA");
    Session->SetLoginPassword(EngineCopy().Password);
    Session->SetServerType(stServer);
    Session->SetWantExceptions(true);
    Session->Open();
    return Session;
}

// Makes the engine's copy of the benchmark file Path unless this process made it already.
std::string EnsureEngineCopy(const std::string& Path) {
    const std::string Copy = CopyPathOf(Path);
    if (std::filesystem::exists(Copy + ".complete")) return Copy;
    std::error_code Ignored;
    std::filesystem::remove(Copy, Ignored);
    RunTool(Copy);
    {
        auto Session = ConnectTo(Copy);
        TAsaSQL Ddl(nullptr);
        Ddl.SetSession(Session.get());
        Ddl.SetWantExceptions(true);
        (void)Ddl.ExecuteImmediate("CREATE TABLE bench_rows (id INTEGER PRIMARY KEY, big BIGINT NOT NULL, "
                                   "amount DOUBLE NOT NULL, name VARCHAR(30) NOT NULL, day DATE NOT NULL)");
        (void)Ddl.ExecuteImmediate("COMMIT");
        Ddl.SetSession(nullptr);
        Session->Close();
    }
    sqlite3* Db = nullptr;
    if (sqlite3_open_v2(Copy.c_str(), &Db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(Db);
        throw std::runtime_error("cannot open " + Copy);
    }
    sqlite3_busy_timeout(Db, 10000);
    sqlite3_stmt* Attach = nullptr;
    int Rc = sqlite3_prepare_v2(Db, "ATTACH DATABASE ? AS src", -1, &Attach, nullptr);
    if (Rc == SQLITE_OK) {
        sqlite3_bind_text(Attach, 1, Path.c_str(), -1, SQLITE_TRANSIENT);
        Rc = sqlite3_step(Attach) == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
    }
    sqlite3_finalize(Attach);
    if (Rc == SQLITE_OK)
        Rc = sqlite3_exec(Db,
                          "BEGIN; INSERT INTO main.bench_rows (id, big, amount, name, day) "
                          "SELECT id, big, amount, name, day FROM src.bench_rows ORDER BY id; COMMIT; "
                          "DETACH DATABASE src",
                          nullptr, nullptr, nullptr);
    const std::string Error = sqlite3_errmsg(Db);
    sqlite3_close(Db);
    if (Rc != SQLITE_OK) throw std::runtime_error("copying the rows into " + Copy + ": " + Error);
    if (FILE* Marker = std::fopen((Copy + ".complete").c_str(), "w")) std::fclose(Marker);
    return Copy;
}

// OpenRead, then Next to the end, reading every column with GetFieldValue.
TScanResult AsaForwardScan(const std::string& Path, int Block, TAsaCursorType CursorType) {
    const std::string Copy = EnsureEngineCopy(Path);
    auto Session = ConnectTo(Copy);
    TAsaSQL SQL(nullptr);
    SQL.SetSession(Session.get());
    SQL.SetMaxFetchCount(Block);
    SQL.SetCursorType(CursorType);
    TScanResult Out;
    const Variant Id(0), Big(1), Amount(2), Name(3), Day(4);
    for (bool Have = SQL.OpenRead(kForwardSQL, {}); Have; Have = SQL.Next()) {
        const Variant DayValue = SQL.GetFieldValue(Day);
        std::uint16_t Y = 0, M = 0, D = 0;
        DecodeDate(DayValue.AsDateTime(), Y, M, D);
        const Variant NameValue = SQL.GetFieldValue(Name);
        Out.Digest.AddRow(SQL.GetFieldValue(Id).AsInteger(), SQL.GetFieldValue(Big).AsInt64(),
                          SQL.GetFieldValue(Amount).AsDouble(), TRowDigest::HashText(NameValue.AsString()),
                          DateKey(Y, M, D));
        ++Out.Rows;
    }
    if (SQL.LastErrorCode() < 0) throw std::runtime_error(SQL.LastError());
    SQL.SetSession(nullptr);
    return Out;
}

void RegisterAsaScans(TScanRegistry& Registry) {
    TEngineCopy& Copy = EngineCopy();
    if (Copy.Owner == 0) {
        Copy.Owner = ::getpid();
        std::random_device Random;
        Copy.Password = "Bx" + std::to_string(Random()) + "q" + std::to_string(Random());
        Copy.Dir =
            std::filesystem::temp_directory_path() / ("orvan-bench-engine-" + std::to_string(Copy.Owner));
        std::atexit(RemoveEngineCopies);
    }
    Registry.AddForward("TAsaSQL OpenRead+Next, no-scroll, blocks of 1000",
                        [](const std::string& Path) { return AsaForwardScan(Path, 1000, actNoScroll); });
    Registry.AddForward("TAsaSQL OpenRead+Next, default cursor, blocks of 25",
                        [](const std::string& Path) { return AsaForwardScan(Path, 25, actDefault); });
}

} // namespace
#endif

void TScanRegistry::AddForward(std::string Name, TForwardScan Scan, bool Baseline) {
    TScanEntry e;
    e.Name = std::move(Name);
    e.Kind = skForward;
    e.Forward = std::move(Scan);
    e.Baseline = Baseline;
    FEntries.push_back(std::move(e));
}

void TScanRegistry::AddRandom(std::string Name, TRandomScan Scan, bool Baseline, bool LimitedMoves) {
    TScanEntry e;
    e.Name = std::move(Name);
    e.Kind = skRandom;
    e.Random = std::move(Scan);
    e.Baseline = Baseline;
    e.LimitedMoves = LimitedMoves;
    FEntries.push_back(std::move(e));
}

void TScanRegistry::AddUnavailable(std::string Name, TScanKind Kind, std::string Reason) {
    TScanEntry e;
    e.Name = std::move(Name);
    e.Kind = Kind;
    e.Unavailable = std::move(Reason);
    FEntries.push_back(std::move(e));
}

const TScanEntry* TScanRegistry::Baseline(TScanKind Kind) const {
    for (const TScanEntry& e : FEntries)
        if (e.Kind == Kind && e.Baseline) return &e;
    return nullptr;
}

void RegisterAllScans(TScanRegistry& Registry) {
    RegisterSqliteScans(Registry);
    // The component scans, between the limit and the peers.
#if ORVAN_BENCH_HAVE_ASA
    RegisterAsaScans(Registry);
#endif
    RegisterPeerScans(Registry);
}

} // namespace orvan::bench
