// Alerts between two sessions of the bundled engine against what an application would write without
// them: a second connection that reads a table in a loop until a row written by the first shows.
// Two groups: the round trip of one message (sent, then awaited before the next is sent) and the
// throughput of 10,000 messages sent one after another by a thread of their own. Every scan checks
// that each message arrived once and in order.
#include "BenchScan.h"

#if ORVAN_BENCH_HAVE_ASA
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "EngineCopy.h"
#include "asa/OrvanAlert.h"
#include "asa/OrvanAsa.h"
#include "platform/rtl/Threads.h"
#endif

namespace orvan::bench {

#if ORVAN_BENCH_HAVE_ASA
namespace {

constexpr std::int64_t kRoundTrips = 200;
constexpr std::int64_t kBurst = 10000;
constexpr const char* kGroupRoundTrip = "alert round trip: send on one session, seen on another (x200)";
constexpr const char* kGroupBurst = "alert throughput: 10,000 messages from one session to another";
constexpr const char* kName = "bench_alert";

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point Start) {
    return std::chrono::duration<double>(Clock::now() - Start).count();
}

std::unique_ptr<TAsaSession> Connect(const TEngineCopy& Copy) {
    auto Session = std::make_unique<TAsaSession>(nullptr);
    Session->SetLibraryPath(ORVAN_BENCH_LIB_DIR);
    Session->SetLibraryFile("dblib17.dll");
    Session->SetLoginDatabase(Copy.File);
    Session->SetLoginUser(Copy.User);
    Session->SetLoginPassword(Copy.Password);
    Session->SetServerType(stServer);
    Session->SetWantExceptions(true);
    Session->Open();
    return Session;
}

// The table the polling scans write and read, emptied.
void PrepareTable(TAsaSession& Session) {
    TAsaSQL SQL(nullptr);
    SQL.SetSession(&Session);
    try {
        (void)SQL.Execute("CREATE TABLE alert_poll (seq INT PRIMARY KEY)", {});
    } catch (const Exception&) {
        // made by an earlier run on this copy
    }
    (void)SQL.Execute("DELETE FROM alert_poll", {});
    Session.Commit();
}

// Messages must come as 1, 2, 3, ...: anything else is a lost, repeated or reordered message.
void Expect(std::int64_t Got, std::int64_t Wanted) {
    if (Got != Wanted)
        throw std::runtime_error("message " + std::to_string(Got) + " came where " + std::to_string(Wanted) +
                                 " was due");
}

// A listener on its own session for kName; Received counts messages in order.
struct TListener {
    explicit TListener(const TEngineCopy& Copy) : Session(Connect(Copy)), Alert(nullptr) {
        Alert.SetSession(Session.get());
        Alert.SetMessageNames(kName);
        Alert.SetOnReceive([this](TObject*, const String&, const String&, std::int32_t Param) {
            if (Param != Received + 1 && Wrong.empty())
                Wrong = "message " + std::to_string(Param) + " came where " + std::to_string(Received + 1) +
                        " was due";
            ++Received;
        });
        Alert.Start();
        const auto Deadline = Clock::now() + std::chrono::seconds(10);
        while (!(Alert.AlertThread() && Alert.AlertThread()->MsgHandle() > 0)) {
            if (!Alert.IsWaiting() || Clock::now() > Deadline) throw std::runtime_error("the listener did not subscribe");
            CheckSynchronize(5);
        }
    }
    ~TListener() { Alert.Stop(); }
    // Serves the hand-over until Count messages came.
    void WaitFor(std::int64_t Count) {
        const auto Deadline = Clock::now() + std::chrono::seconds(60);
        while (Received < Count) {
            if (!Wrong.empty()) throw std::runtime_error(Wrong);
            if (!Alert.IsWaiting() || Clock::now() > Deadline)
                throw std::runtime_error("message " + std::to_string(Received + 1) + " never came");
            CheckSynchronize(100);
        }
        if (!Wrong.empty()) throw std::runtime_error(Wrong);
    }
    std::unique_ptr<TAsaSession> Session;
    TAsaAlert Alert;
    std::int64_t Received = 0;
    std::string Wrong; // the first message that came out of turn
};

TScanResult AlertRoundTrip(const std::string& Path) {
    const TEngineCopy& Copy = EnsureEngineCopy(Path);
    TListener Listener(Copy);
    auto SenderSession = Connect(Copy);
    TAsaAlert Sender(nullptr);
    Sender.SetSession(SenderSession.get());
    const auto Start = Clock::now();
    for (std::int64_t I = 1; I <= kRoundTrips; ++I) {
        Sender.Send(kName, "round trip", static_cast<std::int32_t>(I));
        Listener.WaitFor(I);
    }
    TScanResult Out;
    Out.TimedSeconds = Since(Start);
    Out.Rows = Listener.Received;
    return Out;
}

// A second connection that reads the table in a loop, on a thread of its own, and publishes the
// highest number it has seen; PauseMs between two reads (0: none).
class TPoller {
public:
    TPoller(const TEngineCopy& Copy, unsigned PauseMs) {
        FThread = std::thread([this, &Copy, PauseMs] {
            try {
                auto Session = Connect(Copy);
                TAsaSQL SQL(nullptr);
                SQL.SetSession(Session.get());
                FReady = true;
                while (!FStop) {
                    if (SQL.OpenRead("SELECT MAX(seq) FROM alert_poll", {})) {
                        const Variant V = SQL.GetFieldValue(0);
                        if (!V.IsNull()) FSeen = V.AsInt64();
                    }
                    SQL.Close();
                    if (PauseMs) std::this_thread::sleep_for(std::chrono::milliseconds(PauseMs));
                }
            } catch (const std::exception& E) {
                FError = E.what();
                FReady = true;
            }
        });
        while (!FReady)
            std::this_thread::yield();
        if (!FError.empty()) throw std::runtime_error(FError);
    }
    ~TPoller() {
        FStop = true;
        FThread.join();
    }
    void WaitFor(std::int64_t Seq) const {
        const auto Deadline = Clock::now() + std::chrono::seconds(60);
        while (FSeen.load() < Seq) {
            if (Clock::now() > Deadline) throw std::runtime_error("row " + std::to_string(Seq) + " never showed");
            std::this_thread::yield();
        }
    }

private:
    std::thread FThread;
    std::atomic<bool> FReady{false}, FStop{false};
    std::atomic<std::int64_t> FSeen{0};
    std::string FError;
};

TScanResult PollRoundTrip(const std::string& Path, unsigned PauseMs) {
    const TEngineCopy& Copy = EnsureEngineCopy(Path);
    auto Writer = Connect(Copy);
    PrepareTable(*Writer);
    TPoller Poller(Copy, PauseMs);
    TAsaSQL Insert(nullptr);
    Insert.SetSession(Writer.get());
    const auto Start = Clock::now();
    for (std::int64_t I = 1; I <= kRoundTrips; ++I) {
        (void)Insert.Execute("INSERT INTO alert_poll VALUES (?)", {static_cast<std::int32_t>(I)});
        Poller.WaitFor(I);
    }
    TScanResult Out;
    Out.TimedSeconds = Since(Start);
    Out.Rows = kRoundTrips;
    return Out;
}

// Runs Send(I) for I = 1 .. kBurst on a thread of its own with a session of its own.
template <class F> std::thread SendAll(const TEngineCopy& Copy, std::string& Error, F Send) {
    return std::thread([&Copy, &Error, Send] {
        try {
            auto Session = Connect(Copy);
            Send(*Session);
        } catch (const std::exception& E) {
            Error = E.what();
        }
    });
}

TScanResult AlertBurst(const std::string& Path) {
    const TEngineCopy& Copy = EnsureEngineCopy(Path);
    TListener Listener(Copy);
    std::string Error;
    const auto Start = Clock::now();
    std::thread Sender = SendAll(Copy, Error, [](TAsaSession& Session) {
        TAsaAlert Alert(nullptr);
        Alert.SetSession(&Session);
        for (std::int64_t I = 1; I <= kBurst; ++I)
            Alert.Send(kName, "burst", static_cast<std::int32_t>(I));
    });
    try {
        Listener.WaitFor(kBurst);
    } catch (...) {
        Sender.join();
        throw;
    }
    TScanResult Out;
    Out.TimedSeconds = Since(Start);
    Sender.join();
    if (!Error.empty()) throw std::runtime_error(Error);
    Out.Rows = Listener.Received;
    return Out;
}

TScanResult PollBurst(const std::string& Path) {
    const TEngineCopy& Copy = EnsureEngineCopy(Path);
    auto Reader = Connect(Copy);
    PrepareTable(*Reader);
    std::string Error;
    const auto Start = Clock::now();
    std::thread Writer = SendAll(Copy, Error, [](TAsaSession& Session) {
        TAsaSQL Insert(nullptr);
        Insert.SetSession(&Session);
        for (std::int64_t I = 1; I <= kBurst; ++I)
            (void)Insert.Execute("INSERT INTO alert_poll VALUES (?)", {static_cast<std::int32_t>(I)});
    });
    // The reader takes every row it has not seen yet, in order, until the last one came.
    TAsaSQL SQL(nullptr);
    SQL.SetSession(Reader.get());
    std::int64_t Seen = 0;
    const auto Deadline = Clock::now() + std::chrono::seconds(120);
    try {
        while (Seen < kBurst) {
            if (Clock::now() > Deadline) throw std::runtime_error("row " + std::to_string(Seen + 1) + " never showed");
            for (bool Row = SQL.OpenRead("SELECT seq FROM alert_poll WHERE seq > ? ORDER BY seq",
                                         {static_cast<std::int32_t>(Seen)});
                 Row; Row = SQL.Next()) {
                const std::int64_t Seq = SQL.GetFieldValue(0).AsInt64();
                Expect(Seq, Seen + 1);
                Seen = Seq;
            }
            SQL.Close();
        }
    } catch (...) {
        Writer.join();
        throw;
    }
    TScanResult Out;
    Out.TimedSeconds = Since(Start);
    Writer.join();
    if (!Error.empty()) throw std::runtime_error(Error);
    Out.Rows = Seen;
    return Out;
}

} // namespace

void RegisterAlertScans(TScanRegistry& Registry) {
    Registry.AddStatement(kGroupRoundTrip, "polling loop: a second connection reads the table without pause",
                          kRoundTrips, [](const std::string& Path) { return PollRoundTrip(Path, 0); }, nullptr,
                          /*Baseline=*/true);
    Registry.AddStatement(kGroupRoundTrip, "polling loop: a second connection reads the table every 10 ms",
                          kRoundTrips, [](const std::string& Path) { return PollRoundTrip(Path, 10); }, nullptr);
    Registry.AddStatement(kGroupRoundTrip, "TAsaAlert Send -> OnReceive of a listener on another session",
                          kRoundTrips, AlertRoundTrip, nullptr);
    Registry.AddStatement(kGroupBurst, "polling loop: one connection inserts, another reads the new rows",
                          kBurst, PollBurst, nullptr, /*Baseline=*/true);
    Registry.AddStatement(kGroupBurst, "TAsaAlert: a sending thread's Send -> OnReceive on the main thread",
                          kBurst, AlertBurst, nullptr);
}
#else
void RegisterAlertScans(TScanRegistry&) {}
#endif

} // namespace orvan::bench
