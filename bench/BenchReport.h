// Turns the samples of each scan into its figures (median time, rate, ratio to the baseline,
// peak memory, whether it read the right values) and prints them as a table.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "BenchRunner.h"
#include "BenchScan.h"

namespace orvan::bench {

enum TCheck : std::uint8_t { ckOk, ckMismatch, ckFailed, ckUnavailable };

struct TScanSummary {
    std::string Name;
    TScanKind Kind = skForward;
    bool Baseline = false;
    std::string Group; // statement scans: the ratio is taken against the baseline of the same group
    TCheck Check = ckFailed;
    int Runs = 0;           // samples that completed
    std::int64_t Count = 0; // rows (forward) or moves (random) each run had to make
    double MedianSeconds = 0;
    double RowsPerSecond = 0;   // rows (forward) or moves (random) per second, from the median
    double RatioToBaseline = 0; // rate over the baseline's rate; 0 when there is none
    long PeakRssKiB = 0;        // the highest peak over the runs
    // Random scans that time their moves: over the runs, the median of each run's median time of a
    // move to the lowest and to the highest tenth of the positions, in microseconds; 0 when not measured.
    double FirstTenthMicros = 0, LastTenthMicros = 0;
    std::string Message;
};

// Every sample must have read ExpectedRows rows with the Expected digest; one that did not
// makes the scan a mismatch, one that failed makes it failed (with the first reason).
TScanSummary Summarise(const TScanEntry& Entry, const std::vector<TRunSample>& Samples,
                       std::int64_t ExpectedRows, const TRowDigest& Expected);

// Fills RatioToBaseline of every summary against the baseline of its kind (and group).
void ApplyRatios(std::vector<TScanSummary>& Summaries);

// Prints the table of one kind; Unit names what the rate column counts ("rows", "moves").
// ShowCount adds a column with each scan's count, for tables where the counts differ. With a
// Group, only the scans of that group.
void PrintTable(std::ostream& Out, const std::vector<TScanSummary>& Summaries, TScanKind Kind,
                const char* Unit, bool ShowCount = false, const std::string* Group = nullptr);

} // namespace orvan::bench
