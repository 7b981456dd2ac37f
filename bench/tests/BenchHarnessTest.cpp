// Checks the benchmark harness: a figure is only worth printing when the scan behind it read
// every value of the file, and when the memory and failures it reports are its own.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchData.h"
#include "BenchReport.h"
#include "BenchRunner.h"
#include "BenchScan.h"

namespace fs = std::filesystem;
using namespace orvan::bench;

namespace {

// Owns a fresh directory for one test and deletes the whole tree when it goes out of scope, also
// when an ASSERT returns from the test early.
class TTempDir {
public:
    TTempDir() {
        // mkdtemp writes the unique suffix over the six X's in place, so it needs a mutable
        // string; FPath takes the finished name only after success.
        std::string tmpl = (fs::temp_directory_path() / "orvan-bench-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        FPath = tmpl;
    }
    ~TTempDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor,
        // which would end the test program.
        std::error_code ec;
        fs::remove_all(FPath, ec);
    }
    const std::string& Path() const { return FPath; }

private:
    std::string FPath;
};

constexpr std::int64_t kRows = 3000;

} // namespace

TEST(BenchScans, EveryAvailableScanReadsExactlyTheGeneratedValues) {
    TTempDir dir;
    const std::string path = EnsureBenchData(dir.Path(), kRows);
    // The scans and the expected random digest must get this same list, or the digests could not
    // be compared.
    const std::vector<std::int64_t> positions = RandomPositions(kRows, 200, 7);
    const TRowDigest forward = ExpectedForwardDigest(kRows);
    const TRowDigest random = ExpectedRandomDigest(positions);
    const TRowDigest aggregate = ExpectedAggregateDigest(kRows);

    TScanRegistry registry;
    RegisterAllScans(registry);
    registry.Prepare(path);
    // The raw key scan draws its keys from BenchRows(), while its expected digest is computed from
    // kRows, so the two must agree before any scan runs.
    SetBenchRows(kRows);
    ASSERT_NE(registry.Baseline(skForward), nullptr);
    ASSERT_NE(registry.Baseline(skRandom), nullptr);
    ASSERT_NE(registry.Baseline(skAggregate), nullptr);
    int measured = 0;
    for (const TScanEntry& e : registry.Entries()) {
        SCOPED_TRACE(e.Name);
        // An entry can be known as unavailable up front or report it only from its child process.
        // Neither counts as a failure, nor as measured.
        if (!e.Unavailable.empty()) continue;
        const TRunSample s = RunScanInChild(e, path, positions, 120);
        if (s.Status == rsUnavailable) continue;
        ASSERT_EQ(s.Status, rsOk) << s.Message;
        const bool fwd = e.Kind == skForward;
        if (e.Kind == skAggregate) {
            EXPECT_EQ(s.Rows, 1);
            EXPECT_TRUE(s.Digest == aggregate);
            EXPECT_GT(s.Seconds, 0.0);
        } else if (e.Kind == skStatement) {
            EXPECT_EQ(s.Rows, e.Ops);
            // Connect and insert are registered without an Expected function and fold no rows, so
            // their digest must equal an empty one. The others compute theirs from the row count:
            // the last-and-previous scan expects positions 2999 and 2998.
            EXPECT_TRUE(s.Digest == (e.Expected ? e.Expected(kRows) : TRowDigest{}));
            EXPECT_GT(s.Seconds, 0.0);
        } else {
            EXPECT_EQ(s.Rows, fwd ? kRows : std::int64_t{200});
            EXPECT_TRUE(s.Digest == (fwd ? forward : random));
        }
        EXPECT_GT(s.PeakRssKiB, 0);
        ++measured;
    }
    // Without this bound the test would pass even if the loop skipped every entry.
    EXPECT_GE(measured, 4); // at least the four raw SQLite scans
}

TEST(BenchData, CachedFileIsReusedWhenCurrentAndRegeneratedWhenDamaged) {
    TTempDir dir;
    bool generated = false;
    const std::string path = EnsureBenchData(dir.Path(), 500, &generated);
    EXPECT_TRUE(generated);
    // The flag is still true from the first call, so reading false also proves that it is written
    // when the file is reused.
    EnsureBenchData(dir.Path(), 500, &generated);
    EXPECT_FALSE(generated);

    // A foreign write to the last row, a missing row and a truncated file must all be caught.
    const std::vector<std::string> damage = {"UPDATE bench_rows SET name = 'x' WHERE id = 500",
                                             "DELETE FROM bench_rows WHERE id = 250",
                                             "PRAGMA user_version = 99"};
    // Each pass ends with a regenerated file, so each kind of damage is met alone. Row 250 lies in
    // the middle, where looking at the last row would not reveal its loss, and the user_version
    // change touches no row at all.
    for (const std::string& sql : damage) {
        SCOPED_TRACE(sql);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        // The connection is closed before the file is checked and replaced, so the test itself
        // holds no handle on it.
        sqlite3_close(db);
        EXPECT_FALSE(BenchDataIsCurrent(path, 500));
        EnsureBenchData(dir.Path(), 500, &generated);
        EXPECT_TRUE(generated);
        EXPECT_TRUE(BenchDataIsCurrent(path, 500));
    }
    // Half the file still starts with a valid SQLite header, so looking at the first bytes would
    // not be enough.
    fs::resize_file(path, fs::file_size(path) / 2);
    EXPECT_FALSE(BenchDataIsCurrent(path, 500));
    EnsureBenchData(dir.Path(), 500, &generated);
    EXPECT_TRUE(generated);
    EXPECT_TRUE(BenchDataIsCurrent(path, 500));
    // No temporary file is left beside the cached one.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

TEST(BenchData, GeneratedValuesCoverTheColumnRanges) {
    // Both start values lie outside the expected 5 to 30, so the first row replaces them.
    std::size_t shortest = 99, longest = 0;
    bool negativeBig = false, bigOver32Bits = false;
    for (std::int64_t i = 0; i < 5000; ++i) {
        const TBenchRow r = BenchRowAt(i);
        ASSERT_EQ(r.Id, i + 1);
        shortest = std::min(shortest, r.Name.size());
        longest = std::max(longest, r.Name.size());
        negativeBig |= r.Big < 0;
        // A value above 2^40 does not fit in 32 bits, so a scan that narrowed this column would
        // change its value.
        bigOver32Bits |= r.Big > (std::int64_t{1} << 40);
        ASSERT_EQ(DateKeyFromText(r.DayText()), DateKey(r.Year, r.Month, r.Day));
        ASSERT_GE(r.Year, 1990);
        ASSERT_LT(r.Year, 2031);
    }
    EXPECT_EQ(shortest, 5u);
    EXPECT_EQ(longest, 30u);
    EXPECT_TRUE(negativeBig);
    EXPECT_TRUE(bigOver32Bits);
}

// Each text breaks the ten-character form in its own way: too short, wrong separators, a letter
// among the digits, empty, one digit too many. The result must be negative, which no real date
// gives.
TEST(BenchDigest, MalformedDateTextNeverFoldsToAValidKey) {
    for (const char* text : {"2024-1-05", "2024/01/05", "20x4-01-05", "", "2024-01-050"}) {
        SCOPED_TRACE(text);
        EXPECT_LT(DateKeyFromText(text), 0);
    }
    EXPECT_EQ(DateKeyFromText("2024-01-05"), 20240105);
}

TEST(BenchDigest, DateSerialsFoldToTheirCalendarDate) {
    // Days since 30 December 1899, as the components' TDateTime counts them: the epoch, the leap
    // days around century years, the first and last days of the calendar, a time of day cut off,
    // and a day before the epoch.
    struct {
        double Serial;
        // Year * 10000 + month * 100 + day, so 1 January of year 1 is 10101, without leading
        // zeros.
        std::int64_t Key;
    } const cases[] = {{0, 18991230},     {60, 19000228},       {61, 19000301},   {36585, 20000229},
                       {32874, 19900101}, {47483.75, 20291231}, {-693593, 10101}, {2958465, 99991231},
                       {-1, 18991229},    {73051, 21000101}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Serial);
        EXPECT_EQ(DateKeyFromSerial(c.Serial), c.Key);
    }
}

namespace {
// Wraps a function as a scan entry, setting only name and function; the other fields keep the
// defaults of TScanEntry.
TScanEntry ForwardEntry(TForwardScan Scan) {
    TScanEntry e;
    e.Name = "test";
    e.Forward = std::move(Scan);
    return e;
}
} // namespace

// Each case ends the child in a different way, and the parent must survive them all and name the
// cause. A missing driver has a status of its own, apart from real failures.
TEST(BenchRunner, ChildFailuresAreReportedWithTheirCause) {
    struct TCase {
        const char* Name;
        TForwardScan Scan;
        TRunStatus Status;
        const char* MessagePart;
    };
    const std::vector<TCase> cases = {
        {"exception", [](const std::string&) -> TScanResult { throw std::runtime_error("disk on fire"); },
         rsFailed, "disk on fire"},
        {"unavailable", [](const std::string&) -> TScanResult { throw EScanUnavailable("no driver"); },
         rsUnavailable, "no driver"},
        {"crash",
         [](const std::string&) -> TScanResult {
             // abort rather than a fault: sanitizers turn a fault into an exit code of their own.
             std::abort();
         },
         rsFailed, "signal"},
        {"early exit", [](const std::string&) -> TScanResult { ::_exit(4); }, rsFailed, "status 4"},
        {"hang",
         [](const std::string&) -> TScanResult {
             ::pause();
             // Reached only if a handled signal wakes pause; the lambda needs a return value
             // either way.
             return {};
         },
         rsFailed, "timed out"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The limit of 1 keeps the hanging case short. Path and positions are empty because these
        // scans ignore them.
        const TRunSample s = RunScanInChild(ForwardEntry(c.Scan), "", {}, 1);
        EXPECT_EQ(s.Status, c.Status);
        EXPECT_NE(s.Message.find(c.MessagePart), std::string::npos) << s.Message;
    }
}

TEST(BenchRunner, PeakMemoryOfOneRunDoesNotCarryIntoTheNext) {
    // 256 MiB, which is 262144 KiB in the unit of the peak figure.
    constexpr std::size_t kBig = 256u << 20;
    const TRunSample big = RunScanInChild(ForwardEntry([](const std::string&) {
                                              std::vector<char> block(kBig);
                                              // Writing to the whole block makes its pages
                                              // resident, so that they count towards the peak; one
                                              // byte is then returned as the row count and must
                                              // come back as 1.
                                              std::memset(block.data(), 1, block.size());
                                              TScanResult r;
                                              r.Rows = block[kBig / 2];
                                              return r;
                                          }),
                                          "", {}, 30);
    ASSERT_EQ(big.Status, rsOk) << big.Message;
    EXPECT_EQ(big.Rows, 1);
    EXPECT_GE(big.PeakRssKiB, static_cast<long>(kBig / 1024));
    // Measured after the big run: a peak carried over would be at least 262144 KiB, far above the
    // 65536 KiB allowed below.
    const long idle = ChildBaselineRssKiB();
    EXPECT_GT(idle, 0);
    EXPECT_LT(idle, static_cast<long>(kBig / 1024 / 4));
}

TEST(BenchReport, SummaryChecksEveryRunAndTakesTheMedian) {
    TScanEntry entry = ForwardEntry(nullptr);
    const TRowDigest good = ExpectedForwardDigest(10);
    TRowDigest bad = good;
    // Flipping one bit is the smallest difference a digest can have, and it must be enough for a
    // mismatch.
    bad.TextHash ^= 1;
    auto sample = [](double sec, std::int64_t rows, const TRowDigest& d, TRunStatus st = rsOk) {
        TRunSample s;
        s.Status = st;
        s.Seconds = sec;
        s.Rows = rows;
        s.Digest = d;
        // Derived from the time so that each run has its own peak: 3 seconds gives 3000 KiB.
        s.PeakRssKiB = static_cast<long>(sec * 1000);
        s.Message = st == rsOk ? "" : "boom";
        return s;
    };
    struct TCase {
        const char* Name;
        std::vector<TRunSample> Samples;
        TCheck Check;
        double Median;
    };
    // The times are unsorted on purpose: 3, 1, 2 has the median 2, and 4, 1, 2, 9 has (2 + 4) / 2
    // = 3. The failed run also has the wrong row count, yet must be reported as failed, not as a
    // mismatch.
    const std::vector<TCase> cases = {
        {"all good, odd count", {sample(3, 10, good), sample(1, 10, good), sample(2, 10, good)}, ckOk, 2},
        {"all good, even count",
         {sample(4, 10, good), sample(1, 10, good), sample(2, 10, good), sample(9, 10, good)},
         ckOk,
         3},
        {"one run read other values",
         {sample(1, 10, good), sample(1, 10, bad), sample(1, 10, good)},
         ckMismatch,
         1},
        {"one run read too few rows", {sample(1, 10, good), sample(1, 9, good)}, ckMismatch, 1},
        {"one run failed", {sample(1, 10, good), sample(1, 0, good, rsFailed)}, ckFailed, 0},
        {"no run", {}, ckFailed, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TScanSummary s = Summarise(entry, c.Samples, 10, good);
        EXPECT_EQ(s.Check, c.Check) << s.Message;
        // The medians listed for the other cases are not compared.
        if (c.Check == ckOk) {
            EXPECT_DOUBLE_EQ(s.MedianSeconds, c.Median);
            EXPECT_DOUBLE_EQ(s.RowsPerSecond, 10 / c.Median);
        }
    }
    // The peak column shows the highest peak of the runs, not the median one.
    EXPECT_EQ(Summarise(entry, cases[0].Samples, 10, good).PeakRssKiB, 3000);
}

TEST(BenchReport, RatiosAreTakenAgainstTheBaselineOfTheSameKind) {
    auto summary = [](TScanKind kind, bool baseline, double rate) {
        TScanSummary r;
        r.Kind = kind;
        r.Baseline = baseline;
        r.Check = ckOk;
        r.RowsPerSecond = rate;
        return r;
    };
    // 250 / 1000 gives 0.25 and 40 / 10 gives 4; taken against the forward baseline, the last
    // would be 0.04.
    std::vector<TScanSummary> s = {summary(skForward, true, 1000), summary(skForward, false, 250),
                                   summary(skRandom, true, 10), summary(skRandom, false, 40)};
    ApplyRatios(s);
    EXPECT_DOUBLE_EQ(s[0].RatioToBaseline, 1.0);
    EXPECT_DOUBLE_EQ(s[1].RatioToBaseline, 0.25);
    EXPECT_DOUBLE_EQ(s[3].RatioToBaseline, 4.0);
    // A failed baseline gives no ratios rather than ratios against nothing.
    s[0].Check = ckFailed;
    // s[1] still holds 0.25 from the first call, so a second call must reset the ratio, not merely
    // skip the entry.
    ApplyRatios(s);
    EXPECT_EQ(s[1].RatioToBaseline, 0);
}
