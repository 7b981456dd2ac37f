// Runs one scan in a forked child and measures it there: wall time inside the child, peak
// resident memory from the child's own rusage, so no scan's memory or loaded libraries leak
// into another's figures. Also the median of several runs.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "BenchScan.h"

namespace orvan::bench {

enum TRunStatus : std::uint8_t { rsOk, rsFailed, rsUnavailable };

struct TRunSample {
    TRunStatus Status = rsFailed;
    double Seconds = 0; // the scan call alone, measured in the child
    std::int64_t Rows = 0;
    TRowDigest Digest;
    TPositionCost Cost;  // random scans that time their moves
    long PeakRssKiB = 0; // ru_maxrss of the child
    std::string Message; // why it failed or is unavailable
};

// Forks, runs Entry's scan over Path (Positions for random scans) in the child, and collects
// the sample. A child that crashes, exits early or outlives TimeoutSeconds yields rsFailed.
TRunSample RunScanInChild(const TScanEntry& Entry, const std::string& Path,
                          std::span<const std::int64_t> Positions, unsigned TimeoutSeconds);

// Peak of a child that runs no scan: what every figure of the peak column includes anyway.
long ChildBaselineRssKiB();

// Median of the values (the mean of the middle two for an even count); 0 for none.
double Median(std::vector<double> Values);

} // namespace orvan::bench
