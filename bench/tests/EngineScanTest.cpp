// Checks what the engine and component scans stand on: the engine's copy of the benchmark file is
// made once and then reused, made again when it lost rows, and a process connects only to its own
// private copy with its own password; and the cost-by-position figures of random scans.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "BenchData.h"
#include "BenchScan.h"
#include "EngineClient.h"
#include "EngineCopy.h"

namespace fs = std::filesystem;
using namespace orvan::bench;

namespace {

class TTempDir {
public:
    TTempDir() {
        std::string tmpl = (fs::temp_directory_path() / "orvan-bench-engine-test-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        FPath = tmpl;
    }
    ~TTempDir() {
        std::error_code ec;
        fs::remove_all(FPath, ec);
    }
    const std::string& Path() const { return FPath; }

private:
    std::string FPath;
};

ino_t InodeOf(const std::string& File) {
    struct stat st {};
    return ::stat(File.c_str(), &st) == 0 ? st.st_ino : 0;
}

void Exec(const std::string& File, const char* Sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(File.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, Sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// Connecting needs the engine; a build without it has nothing to check here.
bool EngineBuilt() {
    try {
        (void)engine::LoadEngine(ORVAN_BENCH_LIB_DIR);
        return true;
    } catch (const EScanUnavailable&) {
        return false;
    }
}

constexpr std::int64_t kRows = 500;

} // namespace

TEST(EngineCopy, CachedCopyIsReusedWhileCurrentAndMadeAgainWhenItLostRows) {
    if (!EngineBuilt()) GTEST_SKIP() << "the engine is not part of this build";
    TTempDir dir;
    const std::string path = EnsureBenchData(dir.Path(), kRows);
    const std::string cached = PrepareCachedEngineCopy(path);
    EXPECT_EQ(cached, CachedEngineCopyPath(path));
    EXPECT_TRUE(BenchDataIsCurrent(cached, kRows));
    const ino_t first = InodeOf(cached);
    ASSERT_NE(first, 0u);

    EXPECT_EQ(PrepareCachedEngineCopy(path), cached);
    EXPECT_EQ(InodeOf(cached), first) << "a current copy must be reused, not made again";

    Exec(cached, "DELETE FROM bench_rows WHERE id = 250");
    ASSERT_FALSE(BenchDataIsCurrent(cached, kRows));
    EXPECT_EQ(PrepareCachedEngineCopy(path), cached);
    EXPECT_TRUE(BenchDataIsCurrent(cached, kRows));
}

TEST(EngineCopy, PrivateCopyTakesThisProcessPasswordAndHoldsEveryRow) {
    if (!EngineBuilt()) GTEST_SKIP() << "the engine is not part of this build";
    TTempDir dir;
    const std::string path = EnsureBenchData(dir.Path(), kRows);
    const TEngineCopy& copy = EnsureEngineCopy(path);
    EXPECT_NE(copy.File, CachedEngineCopyPath(path));
    EXPECT_NE(copy.File.find(fs::temp_directory_path().string()), std::string::npos);
    EXPECT_TRUE(BenchDataIsCurrent(copy.File, kRows));
    EXPECT_EQ(&EnsureEngineCopy(path), &copy) << "a second call must not copy again";

    EXPECT_NO_THROW(engine::TEngineConnection(ORVAN_BENCH_LIB_DIR, copy.ConnectionString));
    // The password is this process's own: a wrong one is refused, so the login is really checked.
    try {
        engine::TEngineConnection wrong(ORVAN_BENCH_LIB_DIR,
                                        "UID=DBA;PWD=" + copy.Password + "x;DBF=" + copy.File);
        FAIL() << "a wrong password was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("-103"), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).find(copy.Password), std::string::npos)
            << "the message shows the password";
    }
}

TEST(MoveClock, TenthsAreMediansOfTheLowestAndHighestPositions) {
    // 100 moves over positions 0..99: the lowest tenth is 0..9, the highest 90..99. One move of the
    // highest tenth that read the whole result must not make the tenth look slow; moves in between
    // count in neither.
    TMoveClock clock(100);
    for (std::int64_t p = 0; p < 100; ++p)
        clock.Record(p, p < 10 ? 2e-6 : p >= 90 ? 3e-6 : 50e-6);
    TMoveClock withOutlier = clock;
    withOutlier.Record(95, 5.0);
    TScanResult plain, skewed;
    clock.Fold(plain);
    withOutlier.Fold(skewed);
    EXPECT_EQ(plain.Cost.FirstMoves, 10);
    EXPECT_EQ(plain.Cost.LastMoves, 10);
    EXPECT_DOUBLE_EQ(plain.Cost.FirstSeconds, 2e-6);
    EXPECT_DOUBLE_EQ(plain.Cost.LastSeconds, 3e-6);
    EXPECT_EQ(skewed.Cost.LastMoves, 11);
    EXPECT_DOUBLE_EQ(skewed.Cost.LastSeconds, 3e-6);
}
