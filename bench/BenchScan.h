// The registry of named scans the harness measures. A new scan is one function plus one Add call:
// forward scans read every column of every row of the file, random scans visit given row positions.
// Scans run in a forked child each, so they may load what they like and need not clean up globals.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchDigest.h"

namespace orvan::bench {

// Aggregate scans run kAggregateSQL (BenchData.h) once and read its one row. Statement scans
// repeat one kind of statement (a connect, an INSERT, a SELECT by key, ...) Ops times; each group
// of them has its own baseline.
enum TScanKind : std::uint8_t { skForward, skRandom, skAggregate, skStatement };

// Random scans: the median time of a move to the lowest and to the highest tenth of the positions,
// so a table can show whether a move costs more the farther it goes. Medians, because a cursor that
// reads its result once pays that on the few moves that go farther than any before (about ln(moves)
// of them); the scan's total time still includes them.
struct TPositionCost {
    std::int64_t FirstMoves = 0, LastMoves = 0;
    double FirstSeconds = 0, LastSeconds = 0; // per move, the median within the tenth
};

// What a scan hands back: the rows (or moves) it made and the digest of every value it read.
struct TScanResult {
    std::int64_t Rows = 0;
    TRowDigest Digest;
    TPositionCost Cost; // random scans that time their moves with TMoveClock
    // A scan that times only part of its work (an aggregate query, without the login before it)
    // puts that time here; otherwise the harness times the whole call.
    double TimedSeconds = -1;
};

// Times each move of a random scan: Start before the move, Stop(Position) once its row is read.
// Fold puts the medians of the moves to the lowest and the highest tenth of the positions (the
// extent is the largest position seen, close to the row count for uniform positions) into the
// result. Keeps one pair per move, allocated once.
class TMoveClock {
public:
    explicit TMoveClock(std::size_t Moves) { FMoves.reserve(Moves); }
    void Start() { FStart = std::chrono::steady_clock::now(); }
    void Stop(std::int64_t Position) {
        Record(Position, std::chrono::duration<double>(std::chrono::steady_clock::now() - FStart).count());
    }
    void Record(std::int64_t Position, double Seconds) { FMoves.push_back({Position, Seconds}); }
    void Fold(TScanResult& Result) const;

private:
    struct TMove {
        std::int64_t Position;
        double Seconds;
    };
    std::chrono::steady_clock::time_point FStart;
    std::vector<TMove> FMoves;
};

// Path of the SQLite file; the query to run is kForwardSQL (BenchData.h).
using TForwardScan = std::function<TScanResult(const std::string& Path)>;
// Positions are zero-based row positions in the order of kForwardSQL; the scan visits them in
// the given order and reads every column of each row it lands on.
using TRandomScan =
    std::function<TScanResult(const std::string& Path, std::span<const std::int64_t> Positions)>;

// Thrown by a scan whose peer is built in but cannot run here (a missing driver plugin, say):
// the harness reports it as not installed instead of as a failure.
class EScanUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TScanEntry {
    std::string Name;
    TScanKind Kind = skForward;
    TForwardScan Forward;
    TRandomScan Random;
    // Baselines are what the ratios are taken against: one per kind.
    bool Baseline = false;
    // Empty when the scan can run; otherwise why not (shown in place of figures).
    std::string Unavailable;
    // Random scans only: when set, the scan makes only the first moves of the pattern. For a
    // pattern whose cost per move grows with the file (stepping over k rows) this keeps a run
    // bounded; the rate per move stays comparable because the positions are uniform.
    bool LimitedMoves = false;
    // Statement scans only: the group whose baseline the ratio is taken against, how many
    // statements a run makes, and the digest of what those statements must read for the file's
    // row count (an empty digest when they read nothing).
    std::string Group;
    std::int64_t Ops = 0;
    std::function<TRowDigest(std::int64_t Rows)> Expected;
};

// Owns the entries in registration order, which is the order of the table.
class TScanRegistry {
public:
    void AddForward(std::string Name, TForwardScan Scan, bool Baseline = false);
    void AddRandom(std::string Name, TRandomScan Scan, bool Baseline = false, bool LimitedMoves = false);
    void AddAggregate(std::string Name, TForwardScan Scan, bool Baseline = false);
    void AddStatement(std::string Group, std::string Name, std::int64_t Ops, TForwardScan Scan,
                      std::function<TRowDigest(std::int64_t Rows)> Expected, bool Baseline = false);
    // A scan this build cannot offer; Reason is shown in the table ("not installed: ...").
    void AddUnavailable(std::string Name, TScanKind Kind, std::string Reason);
    // Work a source of scans needs done once per file before any run (an engine copy, say), so
    // that no run's time or memory includes it. Prepare runs every step in the calling process,
    // from which the runs are then forked; a failing step is reported in Errors and its scans
    // try again (and fail with the reason) in their runs.
    void AddPreparation(std::function<void(const std::string& Path)> Step);
    void Prepare(const std::string& Path, std::vector<std::string>* Errors = nullptr) const;

    const std::vector<TScanEntry>& Entries() const { return FEntries; }
    const TScanEntry* Baseline(TScanKind Kind) const;

private:
    std::vector<TScanEntry> FEntries;
    std::vector<std::function<void(const std::string&)>> FPreparations;
};

// The row count of the file the runs read, set once before the runs are forked (statement scans
// need it to pick their keys and rows).
void SetBenchRows(std::int64_t Rows);
std::int64_t BenchRows();

// The keys (zero-based positions) statement scans that read by key visit: spread over the whole
// file, the same for every scan.
std::vector<std::int64_t> StatementPositions(std::int64_t Rows, std::int64_t Count);

// The statement groups: how many statements a run of each makes. Every source registers its
// five through RegisterStatementGroups, so the names and counts agree.
inline constexpr int kConnects = 20;
inline constexpr std::int64_t kInserts = 100000;
inline constexpr std::int64_t kKeyReads = 100000;
inline constexpr int kOpens = 100;
inline constexpr const char* kGroupConnect = "connect (x20)";
inline constexpr const char* kGroupInsert = "INSERT with host variables, autocommit off (x100,000)";
inline constexpr const char* kGroupKey = "SELECT by key, open + first row (x100,000)";
inline constexpr const char* kGroupOpenFirst = "open over every row, read the first (x100)";
inline constexpr const char* kGroupLastPrev = "last row, then the one before";
void RegisterStatementGroups(TScanRegistry& Registry, const std::string& Who, TForwardScan Connect,
                             TForwardScan Insert, TForwardScan Key, TForwardScan OpenFirst, TForwardScan LastPrev,
                             bool Baseline = false);

// Registration functions, one per source of scans. The engine and component scans join here.
void RegisterSqliteScans(TScanRegistry& Registry);
void RegisterPeerScans(TScanRegistry& Registry);
void RegisterEngineScans(TScanRegistry& Registry); // ScanEngine.cpp
void RegisterDriverScans(TScanRegistry& Registry); // ScanDriver.cpp (with the driver library)
void RegisterAlertScans(TScanRegistry& Registry);  // ScanAlerts.cpp
void RegisterAllScans(TScanRegistry& Registry);

} // namespace orvan::bench
