// The benchmark's data file: one SQLite table of five columns whose every value is a pure function
// of the row's position, generated once per row count and kept under the data directory.
// Because the values are computable, the harness knows what every scan must read without trusting any scan.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "BenchDigest.h"

namespace orvan::bench {

// Bumped whenever the table or the value formulas change; a cached file with another
// version is regenerated rather than measured.
inline constexpr int kBenchDataVersion = 2;
inline constexpr const char* kBenchTable = "bench_rows";
// The one query every forward scan runs, so all of them read the same columns in the same order.
inline constexpr const char* kForwardSQL = "SELECT id, big, amount, name, day FROM bench_rows";

struct TBenchRow {
    std::int32_t Id;      // INTEGER, 1-based position
    std::int64_t Big;     // BIGINT, full 64-bit range including negatives
    double Amount;        // DOUBLE, two decimals
    std::string Name;     // VARCHAR(30), 5 to 30 characters
    int Year, Month, Day; // DATE, stored as "YYYY-MM-DD"

    std::string DayText() const;
};

// The aggregate query: prepare, open and first row of it are measured against SQLite running it
// once. Its one row has the shape of a table row (an int, a 64-bit int, a double, a text and a
// date), so it is checked with the same digest.
inline constexpr const char* kAggregateSQL =
    "SELECT COUNT(*), SUM(big % 1000), MAX(amount), MAX(LENGTH(name)), MIN(day) FROM bench_rows";

// The values of the row at zero-based position Index.
TBenchRow BenchRowAt(std::int64_t Index);

// Expected digests, computed from the formulas alone.
TRowDigest ExpectedForwardDigest(std::int64_t Rows);
TRowDigest ExpectedRandomDigest(std::span<const std::int64_t> Positions);
// The one row of kAggregateSQL over the first Rows rows (MAX(LENGTH(name)) as its text).
TRowDigest ExpectedAggregateDigest(std::int64_t Rows);

// Zero-based positions for the random-access pattern; the same seed gives every scan the same moves.
std::vector<std::int64_t> RandomPositions(std::int64_t Rows, std::int64_t Moves, std::uint64_t Seed);

// Path of the cached file for Rows rows under DataDir.
std::string BenchDataPath(const std::string& DataDir, std::int64_t Rows);

// True when Path holds a complete file of this version with Rows rows.
bool BenchDataIsCurrent(const std::string& Path, std::int64_t Rows);

// Makes sure a current file exists at BenchDataPath(DataDir, Rows), generating it when it is
// missing, stale or incomplete, and returns its path. Generation writes a temporary file and
// renames it, so an interrupted run never leaves a half-filled file that looks valid.
// Generated is set to whether a new file was written. Throws std::runtime_error on failure.
std::string EnsureBenchData(const std::string& DataDir, std::int64_t Rows, bool* Generated = nullptr);

} // namespace orvan::bench
