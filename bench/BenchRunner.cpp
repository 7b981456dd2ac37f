// The fork-per-run measurement. The child reports through a pipe in one fixed-size record and
// leaves with _exit, so nothing of the parent (buffered output, atexit handlers) runs twice.
#include "BenchRunner.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>

namespace orvan::bench {
namespace {

// Measures a scan in a forked process and brings the outcome back as raw bytes. RunChild runs the
// scan and writes one TChildRecord to the pipe; RunScanInChild reads it, waits for the child and
// builds the sample from record, exit status and resource usage. The record's fields must hold
// their data in place, message included, since a pointer into the child's memory means nothing to
// the parent.
struct TChildRecord {
    std::uint8_t Status;
    double Seconds;
    std::int64_t Rows;
    TRowDigest Digest;
    TPositionCost Cost;
    char Message[512];
};

void SetMessage(TChildRecord& Rec, const char* Text) {
    std::snprintf(Rec.Message, sizeof Rec.Message, "%s", Text);
}

[[noreturn]] void RunChild(int Fd, const TScanEntry& Entry, const std::string& Path,
                           std::span<const std::int64_t> Positions, unsigned TimeoutSeconds) {
    // A hung peer must not hang the whole run: the default action of SIGALRM ends the child.
    if (TimeoutSeconds > 0) ::alarm(TimeoutSeconds);
    TChildRecord rec{};
    // Failure is the starting state, so the two general handlers below only add a message.
    rec.Status = rsFailed;
    try {
        const auto start = std::chrono::steady_clock::now();
        TScanResult result = Entry.Kind == skRandom ? Entry.Random(Path, Positions) : Entry.Forward(Path);
        const auto stop = std::chrono::steady_clock::now();
        rec.Status = rsOk;
        rec.Seconds = result.TimedSeconds >= 0 ? result.TimedSeconds : std::chrono::duration<double>(stop - start).count();
        rec.Rows = result.Rows;
        rec.Digest = result.Digest;
        rec.Cost = result.Cost;
    } catch (const EScanUnavailable& e) {
        // EScanUnavailable derives from std::runtime_error, so its handler must precede the one
        // for std::exception, which would otherwise take it and report a failure.
        rec.Status = rsUnavailable;
        SetMessage(rec, e.what());
    } catch (const std::exception& e) {
        SetMessage(rec, e.what());
    } catch (...) {
        SetMessage(rec, "unknown exception");
    }
    const auto* p = reinterpret_cast<const char*>(&rec);
    std::size_t left = sizeof rec;
    while (left > 0) {
        const ssize_t n = ::write(Fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        // The parent then finds a short record and reports exit status 3.
        if (n <= 0) ::_exit(3);
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    ::close(Fd);
    ::_exit(0);
}

} // namespace

TRunSample RunScanInChild(const TScanEntry& Entry, const std::string& Path,
                          std::span<const std::int64_t> Positions, unsigned TimeoutSeconds) {
    TRunSample sample;
    int fds[2];
    if (::pipe(fds) != 0) {
        sample.Message = std::string("pipe: ") + std::strerror(errno);
        return sample;
    }
    // Pending stdio output would be copied into the child, and a scan that flushed there would
    // print it a second time.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        sample.Message = std::string("fork: ") + std::strerror(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        return sample;
    }
    if (pid == 0) {
        ::close(fds[0]);
        RunChild(fds[1], Entry, Path, Positions, TimeoutSeconds);
    }
    ::close(fds[1]);

    TChildRecord rec{};
    auto* p = reinterpret_cast<char*>(&rec);
    std::size_t got = 0;
    // Ends at a full record or at end of file, which can arrive only because the parent has closed
    // its own write end. Reading before waiting keeps the pipe drained, so the child cannot block
    // on it while the parent waits.
    while (got < sizeof rec) {
        const ssize_t n = ::read(fds[0], p + got, sizeof rec - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fds[0]);

    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    sample.PeakRssKiB = usage.ru_maxrss;

    // The signal is tested first because WEXITSTATUS, used below, has a meaning only for a child
    // that exited by itself.
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        sample.Message = sig == SIGALRM
                             ? "timed out after " + std::to_string(TimeoutSeconds) + " s"
                             : "killed by signal " + std::to_string(sig) + " (" + strsignal(sig) + ")";
        return sample;
    }
    if (got != sizeof rec) {
        sample.Message =
            "child exited with status " + std::to_string(WEXITSTATUS(status)) + " before reporting";
        return sample;
    }
    rec.Message[sizeof rec.Message - 1] = '\0';
    sample.Status = static_cast<TRunStatus>(rec.Status);
    sample.Seconds = rec.Seconds;
    sample.Rows = rec.Rows;
    sample.Digest = rec.Digest;
    sample.Cost = rec.Cost;
    sample.Message = rec.Message;
    return sample;
}

long ChildBaselineRssKiB() {
    TScanEntry idle;
    idle.Kind = skForward;
    idle.Forward = [](const std::string&) { return TScanResult{}; };
    // Takes the same fork and pipe route as a real scan, so their overhead is in the figure; if
    // either call fails, the result is 0.
    return RunScanInChild(idle, std::string(), {}, 10).PeakRssKiB;
}

// Sorts its own copy, so the caller's order stays. {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5, and {3,
// 1, 2} gives 2.
double Median(std::vector<double> Values) {
    if (Values.empty()) return 0;
    std::sort(Values.begin(), Values.end());
    const std::size_t n = Values.size();
    return n % 2 ? Values[n / 2] : (Values[n / 2 - 1] + Values[n / 2]) / 2;
}

} // namespace orvan::bench
