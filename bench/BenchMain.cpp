// orvan_bench: one run over one generated SQLite file, every registered scan measured in its own
// child process several times, figures printed as Markdown tables. Exits non-zero when a scan
// failed or read values other than the ones the file holds.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <span>
#include <string>
#include <vector>

#include "BenchData.h"
#include "BenchReport.h"
#include "BenchRunner.h"
#include "BenchScan.h"

#ifndef ORVAN_BENCH_DATA_DIR
#define ORVAN_BENCH_DATA_DIR "bench-data"
#endif

namespace {

using namespace orvan::bench;

struct TOptions {
    std::int64_t Rows = 1000000;
    int Runs = 5;
    std::int64_t Moves = 10000;
    std::int64_t LimitedMoves = 500;
    std::uint64_t Seed = 20240611;
    unsigned TimeoutSeconds = 600;
    std::string DataDir = ORVAN_BENCH_DATA_DIR;
    std::vector<std::string> Filters;
    bool List = false;
};

void Usage(std::ostream& Out) {
    Out << "usage: orvan_bench [options]\n"
           "  --quick            100,000-row file instead of 1,000,000\n"
           "  --rows N           rows of the generated file (default 1000000)\n"
           "  --runs N           runs per scan, the median is reported (default 5)\n"
           "  --moves N          moves of the random-access pattern (default 10000)\n"
           "  --limited-moves N  moves of scans whose cost per move grows with the file,\n"
           "                     such as LIMIT 1 OFFSET k (default 500)\n"
           "  --seed N           seed of the random positions (default 20240611)\n"
           "  --filter TEXT      only scans whose name contains TEXT (repeatable)\n"
           "  --data-dir DIR     where the generated file is cached (default " ORVAN_BENCH_DATA_DIR ")\n"
           "  --timeout S        seconds a single run may take before it is killed (default 600)\n"
           "  --list             list the registered scans and exit\n";
}

bool ParseCount(const char* Text, std::int64_t Min, std::int64_t& Out) {
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(Text, &end, 10);
    if (errno != 0 || end == Text || *end != '\0' || v < Min) return false;
    Out = v;
    return true;
}

// Returns 0 to go on, otherwise the exit code.
int ParseArgs(int argc, char** argv, TOptions& Opt) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        std::int64_t n = 0;
        if (a == "--quick") {
            Opt.Rows = 100000;
        } else if (a == "--list") {
            Opt.List = true;
        } else if (a == "--help" || a == "-h") {
            Usage(std::cout);
            return -1;
        } else if (a == "--rows" || a == "--runs" || a == "--moves" || a == "--limited-moves" ||
                   a == "--seed" || a == "--timeout") {
            const char* v = value();
            const bool positive = a == "--rows" || a == "--runs" || a == "--limited-moves";
            if (!v || !ParseCount(v, positive ? 1 : 0, n)) {
                std::cerr << "orvan_bench: " << a << " needs a number" << (positive ? " >= 1" : "") << "\n";
                return 2;
            }
            if (a == "--rows") Opt.Rows = n;
            if (a == "--runs") Opt.Runs = static_cast<int>(n);
            if (a == "--moves") Opt.Moves = n;
            if (a == "--limited-moves") Opt.LimitedMoves = n;
            if (a == "--seed") Opt.Seed = static_cast<std::uint64_t>(n);
            if (a == "--timeout") Opt.TimeoutSeconds = static_cast<unsigned>(n);
        } else if (a == "--filter" || a == "--data-dir") {
            const char* v = value();
            if (!v) {
                std::cerr << "orvan_bench: " << a << " needs a value\n";
                return 2;
            }
            if (a == "--filter")
                Opt.Filters.emplace_back(v);
            else
                Opt.DataDir = v;
        } else {
            std::cerr << "orvan_bench: unknown option " << a << "\n";
            Usage(std::cerr);
            return 2;
        }
    }
    return 0;
}

bool Selected(const TOptions& Opt, const TScanEntry& Entry) {
    if (Opt.Filters.empty()) return true;
    for (const std::string& f : Opt.Filters)
        if (Entry.Name.find(f) != std::string::npos) return true;
    return false;
}

// Reads the file once so the first scan measured does not pay for a cold page cache.
void WarmPageCache(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    std::vector<char> buf(1 << 20);
    while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
    }
}

std::string CpuModel() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("model name", 0) == 0) {
            const auto colon = line.find(':');
            return colon == std::string::npos ? line : line.substr(colon + 2);
        }
    return "unknown CPU";
}

} // namespace

int main(int argc, char** argv) {
    TOptions opt;
    if (const int rc = ParseArgs(argc, argv, opt)) return rc < 0 ? 0 : rc;

    TScanRegistry registry;
    RegisterAllScans(registry);
    if (opt.List) {
        for (const TScanEntry& e : registry.Entries())
            std::cout << (e.Kind == skForward     ? "forward   "
                          : e.Kind == skRandom    ? "random    "
                          : e.Kind == skAggregate ? "aggregate "
                                                  : "statement ") << e.Name
                      << (e.Unavailable.empty() ? "" : "  [" + e.Unavailable + "]") << "\n";
        return 0;
    }

    std::string path;
    try {
        bool generated = false;
        std::cerr << "orvan_bench: preparing " << opt.Rows << "-row file in " << opt.DataDir << " ...\n";
        path = EnsureBenchData(opt.DataDir, opt.Rows, &generated);
        std::cerr << "orvan_bench: " << (generated ? "generated " : "using cached ") << path << "\n";
    } catch (const std::exception& e) {
        std::cerr << "orvan_bench: " << e.what() << "\n";
        return 1;
    }
    const std::vector<std::int64_t> positions = RandomPositions(opt.Rows, opt.Moves, opt.Seed);
    const std::span<const std::int64_t> limitedPositions(
        positions.data(), static_cast<std::size_t>(std::min(opt.Moves, opt.LimitedMoves)));
    const TRowDigest forwardExpected = ExpectedForwardDigest(opt.Rows);
    const TRowDigest randomExpected = ExpectedRandomDigest(positions);
    const TRowDigest limitedExpected = ExpectedRandomDigest(limitedPositions);
    const TRowDigest aggregateExpected = ExpectedAggregateDigest(opt.Rows);
    auto movesOf = [&](const TScanEntry& e) {
        return e.LimitedMoves ? limitedPositions : std::span<const std::int64_t>(positions);
    };
    {
        // Copies some scans read (the engine's) are made here, before any run is forked.
        std::vector<std::string> errors;
        registry.Prepare(path, &errors);
        for (const std::string& e : errors)
            std::cerr << "orvan_bench: preparing: " << e << "\n";
    }
    WarmPageCache(path);
    SetBenchRows(opt.Rows);

    std::vector<const TScanEntry*> entries;
    for (const TScanEntry& e : registry.Entries())
        if (Selected(opt, e) && !(e.Kind == skRandom && opt.Moves == 0)) entries.push_back(&e);

    // Runs go round the scans rather than one scan after another, so a slow drift of the
    // machine (another job, clock changes) spreads over all scans instead of hitting one.
    std::vector<std::vector<TRunSample>> samples(entries.size());
    std::vector<bool> skip(entries.size());
    for (std::size_t k = 0; k < entries.size(); ++k)
        skip[k] = !entries[k]->Unavailable.empty();
    for (int run = 1; run <= opt.Runs; ++run) {
        for (std::size_t k = 0; k < entries.size(); ++k) {
            if (skip[k]) continue;
            std::cerr << "orvan_bench: run " << run << "/" << opt.Runs << ": " << entries[k]->Name << "\n";
            samples[k].push_back(RunScanInChild(*entries[k], path, movesOf(*entries[k]), opt.TimeoutSeconds));
            if (samples[k].back().Status == rsUnavailable) skip[k] = true;
        }
    }

    std::vector<TScanSummary> summaries;
    bool allOk = true;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const TScanEntry& e = *entries[k];
        const bool forward = e.Kind == skForward;
        const std::int64_t count = e.Kind == skAggregate   ? 1
                                   : e.Kind == skStatement ? e.Ops
                                   : forward               ? opt.Rows
                                                           : static_cast<std::int64_t>(movesOf(e).size());
        summaries.push_back(Summarise(e, samples[k], count,
                                      e.Kind == skAggregate   ? aggregateExpected
                                      : e.Kind == skStatement ? (e.Expected ? e.Expected(opt.Rows) : TRowDigest{})
                                      : forward               ? forwardExpected
                                      : e.LimitedMoves        ? limitedExpected
                                                              : randomExpected));
        if (summaries.back().Check == ckFailed || summaries.back().Check == ckMismatch) allOk = false;
    }
    ApplyRatios(summaries);

    std::error_code ec;
    const auto bytes = std::filesystem::file_size(path, ec);
    std::cout << "# orvan_bench\n\n"
              << "- file: " << path << " (" << opt.Rows << " rows x 5 columns, "
              << (ec ? 0 : bytes / (1024 * 1024)) << " MiB)\n"
              << "- SQLite " << sqlite3_libversion() << ", " << CpuModel() << ", "
              << ::sysconf(_SC_NPROCESSORS_ONLN) << " CPUs\n"
              << "- raw SQLite opens the file as the engine opens its databases: read-write, "
                 "SQLITE_OPEN_NOMUTEX (no per-call mutex), extended result codes, foreign_keys=ON, WAL\n"
              << "- " << opt.Runs << " runs per scan, median reported; each run in a fresh forked child\n"
              << "- peak RSS is the child's ru_maxrss; a child that runs no scan peaks at " << std::fixed
              << std::setprecision(1) << ChildBaselineRssKiB() / 1024.0 << " MiB\n\n";
    std::cout << "## Forward scan (every column of every row)\n\n";
    PrintTable(std::cout, summaries, skForward, "rows");
    if (opt.Moves > 0) {
        std::cout << "\n## Random access (moves to uniformly random rows, every column read; seed "
                  << opt.Seed << ")\n\n";
        PrintTable(std::cout, summaries, skRandom, "moves", /*ShowCount=*/true);
    }
    std::cout << "\n## Aggregate query (prepare, open and first row of `" << kAggregateSQL
              << "`; raw SQLite prepares and steps once)\n\n";
    PrintTable(std::cout, summaries, skAggregate, "queries");
    std::vector<std::string> groups;
    for (const TScanSummary& s : summaries)
        if (s.Kind == skStatement && std::find(groups.begin(), groups.end(), s.Group) == groups.end())
            groups.push_back(s.Group);
    if (!groups.empty())
        std::cout << "\n## Per statement (each group against its raw SQLite baseline; the rate counts statements)\n";
    for (const std::string& g : groups) {
        std::cout << "\n### " << g << "\n\n";
        PrintTable(std::cout, summaries, skStatement, "statements", /*ShowCount=*/true, &g);
    }
    std::cout.flush();
    return allOk ? 0 : 1;
}
