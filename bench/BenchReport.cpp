// Figures and the table. The table is Markdown, so a run's output can go into BENCHMARKS.md as it is.
#include "BenchReport.h"

#include <cstdio>
#include <ostream>

namespace orvan::bench {

// Reduces the runs of one scan to a summary, relates the summaries to each other and prints them.
// Summarise sees one scan at a time, so ratios wait for ApplyRatios, which needs the finished list
// and has to run before PrintTable for the ratio column to show more than dashes. Check steers the
// rest: only an ok scan gets a ratio or serves as baseline, ok and mismatched scans print figures,
// and the others print their message instead.
TScanSummary Summarise(const TScanEntry& Entry, const std::vector<TRunSample>& Samples,
                       std::int64_t ExpectedRows, const TRowDigest& Expected) {
    TScanSummary s;
    s.Name = Entry.Name;
    s.Kind = Entry.Kind;
    s.Baseline = Entry.Baseline;
    s.Group = Entry.Group;
    s.Count = ExpectedRows;
    if (!Entry.Unavailable.empty()) {
        s.Check = ckUnavailable;
        s.Message = Entry.Unavailable;
        return s;
    }
    std::vector<double> seconds, firstTenth, lastTenth;
    bool mismatch = false;
    for (const TRunSample& sample : Samples) {
        // Taken before the status is looked at, so a failed run still counts towards the peak.
        if (sample.PeakRssKiB > s.PeakRssKiB) s.PeakRssKiB = sample.PeakRssKiB;
        if (sample.Status == rsUnavailable) {
            s.Check = ckUnavailable;
            s.Message = sample.Message;
            return s;
        }
        if (sample.Status != rsOk) {
            if (s.Message.empty()) s.Message = sample.Message;
            continue;
        }
        // A mismatch replaces the message of an earlier failure, and only the first mismatch is
        // described. The run is still timed below, so Runs and the median include it.
        if (sample.Rows != ExpectedRows || !(sample.Digest == Expected)) {
            if (!mismatch)
                s.Message = "read " + std::to_string(sample.Rows) + " rows of " +
                            std::to_string(ExpectedRows) +
                            (sample.Rows == ExpectedRows ? ", values differ" : "");
            mismatch = true;
        }
        seconds.push_back(sample.Seconds);
        if (sample.Cost.FirstMoves > 0 && sample.Cost.LastMoves > 0) {
            firstTenth.push_back(sample.Cost.FirstSeconds * 1e6);
            lastTenth.push_back(sample.Cost.LastSeconds * 1e6);
        }
    }
    s.Runs = static_cast<int>(seconds.size());
    // A message without a mismatch comes from a failed run, so one failure among good runs fails
    // the scan; a mismatch outranks it.
    if (!s.Message.empty() && !mismatch) {
        s.Check = ckFailed;
        return s;
    }
    if (seconds.empty()) {
        s.Check = ckFailed;
        if (s.Message.empty()) s.Message = "no run";
        return s;
    }
    s.Check = mismatch ? ckMismatch : ckOk;
    s.MedianSeconds = Median(seconds);
    s.RowsPerSecond = s.MedianSeconds > 0 ? static_cast<double>(ExpectedRows) / s.MedianSeconds : 0;
    s.FirstTenthMicros = Median(firstTenth);
    s.LastTenthMicros = Median(lastTenth);
    return s;
}

// A usable baseline is compared with itself too and gets 1. At 500,000 rows/s against a baseline
// of 2,000,000 a scan gets 0.25.
void ApplyRatios(std::vector<TScanSummary>& Summaries) {
    for (TScanSummary& s : Summaries) {
        s.RatioToBaseline = 0;
        for (const TScanSummary& b : Summaries)
            if (b.Kind == s.Kind && b.Group == s.Group && b.Baseline && b.Check == ckOk && b.RowsPerSecond > 0 && s.Check == ckOk)
                s.RatioToBaseline = s.RowsPerSecond / b.RowsPerSecond;
    }
}

namespace {
std::string Fixed(const char* Fmt, double V) {
    char buf[64];
    std::snprintf(buf, sizeof buf, Fmt, V);
    return buf;
}

// Thousands separators keep rates of different magnitude readable side by side.
std::string Grouped(double V) {
    // Adding 0.5 before the cast rounds a non-negative value to the nearest integer.
    std::string digits = std::to_string(static_cast<long long>(V + 0.5));
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where a multiple of three digits remains: 1234567 gets one at i = 1 (6
        // left) and at i = 4 (3 left). The i > 0 test keeps 123456 from starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}
} // namespace

void PrintTable(std::ostream& Out, const std::vector<TScanSummary>& Summaries, TScanKind Kind,
                const char* Unit, bool ShowCount, const std::string* Group) {
    // The cost by position shows only in tables where some scan measured it.
    bool tenths = false;
    // Settled before anything is written, because header, separator and rows must have the same
    // number of cells.
    for (const TScanSummary& s : Summaries)
        if (s.Kind == Kind && (!Group || s.Group == *Group) && s.FirstTenthMicros > 0) tenths = true;
    auto micros = [](double v) { return v > 0 ? Fixed(v < 100 ? "%.2f" : "%.0f", v) : std::string("-"); };
    Out << "| scan | " << (ShowCount ? std::string(Unit) + " | " : std::string()) << Unit
        << "/s (median) | vs raw | median s | "
        << (tenths ? "median us/move, first tenth | median us/move, last tenth | " : "")
        << "peak RSS MiB | check |\n";
    Out << "|---|" << (ShowCount ? "---:|" : "") << "---:|---:|---:|" << (tenths ? "---:|---:|" : "")
        << "---:|---|\n";
    for (const TScanSummary& s : Summaries) {
        if (s.Kind != Kind || (Group && s.Group != *Group)) continue;
        Out << "| " << s.Name << " | ";
        if (ShowCount) Out << Grouped(static_cast<double>(s.Count)) << " | ";
        if (s.Check == ckOk || s.Check == ckMismatch) {
            Out << Grouped(s.RowsPerSecond) << " | "
                << (s.RatioToBaseline > 0 ? Fixed("%.3f", s.RatioToBaseline) : std::string("-")) << " | "
                << Fixed("%.4f", s.MedianSeconds) << " | ";
            if (tenths) Out << micros(s.FirstTenthMicros) << " | " << micros(s.LastTenthMicros) << " | ";
            Out << Fixed("%.1f", s.PeakRssKiB / 1024.0) << " | "
                << (s.Check == ckOk ? "ok (" + std::to_string(s.Runs) + (s.Runs == 1 ? " run)" : " runs)")
                                    : "MISMATCH: " + s.Message);
        } else {
            // The first three dashes stand for rate, ratio and median. The peak may still be
            // known, since a crashed child has a resource usage too.
            Out << "- | - | - | " << (tenths ? "- | - | " : "")
                << (s.PeakRssKiB ? Fixed("%.1f", s.PeakRssKiB / 1024.0) : std::string("-")) << " | "
                << (s.Check == ckUnavailable ? s.Message : "FAILED: " + s.Message);
        }
        Out << " |\n";
    }
}

} // namespace orvan::bench
