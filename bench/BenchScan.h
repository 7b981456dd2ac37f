// The registry of named scans the harness measures. A new scan is one function plus one Add call:
// forward scans read every column of every row of the file, random scans visit given row positions.
// Scans run in a forked child each, so they may load what they like and need not clean up globals.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchDigest.h"

namespace orvan::bench {

enum TScanKind : std::uint8_t { skForward, skRandom };

// What a scan hands back: the rows (or moves) it made and the digest of every value it read.
struct TScanResult {
    std::int64_t Rows = 0;
    TRowDigest Digest;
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
};

// Owns the entries in registration order, which is the order of the table.
class TScanRegistry {
public:
    void AddForward(std::string Name, TForwardScan Scan, bool Baseline = false);
    void AddRandom(std::string Name, TRandomScan Scan, bool Baseline = false, bool LimitedMoves = false);
    // A scan this build cannot offer; Reason is shown in the table ("not installed: ...").
    void AddUnavailable(std::string Name, TScanKind Kind, std::string Reason);

    const std::vector<TScanEntry>& Entries() const { return FEntries; }
    const TScanEntry* Baseline(TScanKind Kind) const;

private:
    std::vector<TScanEntry> FEntries;
};

// Registration functions, one per source of scans. The engine and component scans join here.
void RegisterSqliteScans(TScanRegistry& Registry);
void RegisterPeerScans(TScanRegistry& Registry);
void RegisterAllScans(TScanRegistry& Registry);

} // namespace orvan::bench
