// TAsaAlert's listener ending: Stop and destruction while it waits, from the main thread and from
// inside OnReceive, a restart, and the database stopping under it. Each must end within a second,
// leave no thread and no connection behind and deliver no message twice.
#include <set>
#include <thread>

#include "tests/asa/alerts_Support.h"

namespace alerttest {
namespace {

using AlertLifecycle = TAlertTest;

// How a test ends a waiting listener.
enum TEnding : std::uint8_t { enStop, enDestroy };
struct TEndCase {
    const char* Name;
    TEnding Ending;
    bool FromOnReceive; // inside the handler of a message, else from the main thread while it waits
    std::int32_t Timeout; // of the receive: 0 waits until a message comes
};

void PrintTo(const TEndCase& C, std::ostream* Os) {
    *Os << C.Name;
}

class EndingAWaitingListener : public TAlertTest, public ::testing::WithParamInterface<TEndCase> {};

TEST_P(EndingAWaitingListener, ReturnsWithinASecondAndLeavesNothingBehind) {
    const TEndCase& C = GetParam();
    const int Threads = ThreadCount();
    const int Connections = ConnectionCount();
    TRecorder Rec;
    TAppErrors Errors;
    auto A = NewAlert(Rec, "e");
    A->SetTimeout(C.Timeout);
    long long HandlerMs = -1;
    if (C.FromOnReceive)
        Rec.OnMessage = [&](const TReceived&) {
            HandlerMs = TimeMs([&] {
                if (C.Ending == enStop) {
                    A->Stop();
                    EXPECT_FALSE(A->IsWaiting());
                } else {
                    A.reset();
                }
            });
        };
    A->Start();
    ASSERT_TRUE(WaitSubscribed(*A));
    EXPECT_EQ(ConnectionCount(), Connections + 1) << "the listener's own connection";
    EXPECT_GT(ThreadCount(), Threads);
    Serve(100); // the listener is inside its receive call now
    if (C.FromOnReceive) {
        A->Send("e", "end", 1);
        ASSERT_TRUE(WaitFor([&] { return HandlerMs >= 0; }));
        EXPECT_LT(HandlerMs, 1000);
    } else {
        const long long Ms = TimeMs([&] {
            if (C.Ending == enStop) {
                A->Stop();
            } else {
                A.reset();
            }
        });
        EXPECT_LT(Ms, 1000);
    }
    if (A) {
        EXPECT_FALSE(A->IsWaiting());
        ASSERT_TRUE(WaitFor([&] { return Rec.Stopped == 1; }, 1000)) << "OnStopped follows";
        EXPECT_EQ(A->AlertThread(), nullptr);
        EXPECT_FALSE(A->DuplicateSession()->Connected());
    } else {
        Serve(50);
        EXPECT_EQ(Rec.Stopped, 0) << "no event reaches a destroyed component";
    }
    EXPECT_EQ(WaitThreads(Threads), Threads) << "no thread left behind";
    EXPECT_TRUE(WaitFor([&] { return ConnectionCount() == Connections; }, 1000)) << "no connection left behind";
    EXPECT_TRUE(Errors.Errors.empty()) << Errors.Errors[0].Message;
}

INSTANTIATE_TEST_SUITE_P(AlertEnding, EndingAWaitingListener,
                         ::testing::Values(TEndCase{"StopFromMainThread", enStop, false, 0},
                                           TEndCase{"StopFromMainThreadLongTimeout", enStop, false, 30000},
                                           TEndCase{"StopFromOnReceive", enStop, true, 0},
                                           TEndCase{"DestroyFromMainThread", enDestroy, false, 0},
                                           TEndCase{"DestroyFromMainThreadLongTimeout", enDestroy, false, 30000},
                                           TEndCase{"DestroyFromOnReceive", enDestroy, true, 0}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(AlertLifecycle, StopFromOnReceiveHandsOnNoFurtherMessage) {
    TRecorder Rec;
    auto A = NewAlert(Rec, "s");
    Rec.OnMessage = [&](const TReceived&) { A->Stop(); };
    A->Start();
    ASSERT_TRUE(WaitSubscribed(*A));
    auto Other = NewSession();
    TAsaAlert Sender(nullptr);
    Sender.SetSession(Other.get());
    Sender.Send("s", "1", 1);
    ASSERT_TRUE(WaitFor([&] { return Rec.Stopped == 1; }));
    // The listener unsubscribed on its way out: nobody listens any more.
    EXPECT_THROW(Sender.Send("s", "2", 2), EAsaAlertException);
    Serve(100);
    EXPECT_EQ(Rec.Messages.size(), 1u);
}

TEST_F(AlertLifecycle, StoppingRepeatedlyRightAfterStartNeverHangs) {
    // Stop may come while the listener is still subscribing, between two calls or inside one: the
    // cancel of a request that has not begun finds nothing, and Stop must still end it.
    TRecorder Rec;
    auto A = NewAlert(Rec, "r");
    for (int I = 0; I < 25; ++I) {
        A->Start();
        if (I % 5 == 1) std::this_thread::sleep_for(std::chrono::milliseconds(I % 3));
        const long long Ms = TimeMs([&] { A->Stop(); });
        EXPECT_LT(Ms, 1000) << "round " << I;
        ASSERT_TRUE(WaitFor([&] { return Rec.Stopped == I + 1; }, 2000)) << "round " << I;
    }
    EXPECT_FALSE(A->DuplicateSession()->Connected());
}

TEST_F(AlertLifecycle, StopRightAfterAMessageNeverHangs) {
    // Once a handler returns, the listener goes straight into its next receive; a Stop at that moment
    // may find no request in progress to cancel, and must end the call that begins just after.
    TRecorder Rec;
    auto A = NewAlert(Rec, "h");
    A->Start();
    constexpr int Rounds = 80;
    for (int I = 1; I <= Rounds; ++I) {
        ASSERT_TRUE(WaitSubscribed(*A)) << "round " << I;
        A->Send("h", "x", I);
        ASSERT_TRUE(WaitFor([&] { return Rec.Messages.size() == static_cast<std::size_t>(I); })) << "round " << I;
        if (I % 3) std::this_thread::sleep_for(std::chrono::microseconds(200 * (I % 7)));
        const long long Ms = TimeMs([&] { A->Stop(); });
        EXPECT_LT(Ms, 1000) << "round " << I;
        A->Start();
    }
    A->Stop();
    ASSERT_TRUE(WaitFor([&] { return Rec.Stopped == Rounds + 1; }, 2000)) << Rec.Stopped;
}

TEST_F(AlertLifecycle, WhenStopReturnsTheSubscriptionIsGone) {
    // Stop right after a handler returned: the listener may not have woken up from handing the
    // message over yet, but it no longer waits for the main thread, so Stop waits for it; and the
    // cancel Stop repeats must not break the unsubscribe call that follows.
    auto Other = NewSession();
    TAsaAlert Sender(nullptr);
    Sender.SetSession(Other.get());
    TRecorder Rec;
    auto A = NewAlert(Rec, "g");
    for (int I = 1; I <= 40; ++I) {
        A->Start();
        ASSERT_TRUE(WaitSubscribed(*A)) << "round " << I;
        Sender.Send("g", "x", I);
        ASSERT_TRUE(WaitFor([&] { return Rec.Messages.size() == static_cast<std::size_t>(I); })) << "round " << I;
        A->Stop();
        try {
            Sender.Send("g", "after stop", -I);
            ADD_FAILURE() << "round " << I << ": a subscription outlived Stop";
        } catch (const EAsaAlertException& E) {
            EXPECT_EQ(E.ErrorCode(), -6) << "round " << I;
        }
    }
    ASSERT_TRUE(WaitFor([&] { return Rec.Stopped == 40; }));
    EXPECT_EQ(Rec.Messages.size(), 40u);
}

TEST_F(AlertLifecycle, RestartedListenerGetsLaterMessagesOnceAndEarlierOnesNever) {
    auto Other = NewSession();
    TAsaAlert Sender(nullptr);
    Sender.SetSession(Other.get());
    TRecorder Rec;
    auto A = NewAlert(Rec, "m");
    A->Start();
    ASSERT_TRUE(WaitSubscribed(*A));
    Sender.Send("m", "before", 1);
    ASSERT_TRUE(WaitFor([&] { return Rec.Messages.size() == 1; }));
    A->Stop();
    // While nobody listens a message is refused, never kept for the next subscriber.
    EXPECT_THROW(Sender.Send("m", "in between", 2), EAsaAlertException);
    A->Start();
    ASSERT_TRUE(WaitSubscribed(*A));
    Sender.Send("m", "after", 3);
    ASSERT_TRUE(WaitFor([&] { return Rec.Messages.size() == 2; }));
    Serve(100);
    EXPECT_EQ(Rec.Messages, (std::vector<TReceived>{{"m", "before", 1}, {"m", "after", 3}}));
    EXPECT_EQ(Rec.Stopped, 1);
}

TEST_F(AlertLifecycle, RestartFromInsideOnReceiveKeepsEveryMessageSingle) {
    // Each message makes the handler stop and start the listener again, while a sender thread keeps
    // sending: the old listener still finishes on its own connection, the new one subscribes anew.
    const int Connections = ConnectionCount();
    const int Threads = ThreadCount();
    TRecorder Rec;
    auto A = NewAlert(Rec, "q");
    Rec.OnMessage = [&](const TReceived& R) {
        if (R.Param % 4 == 0) {
            A->Stop();
            A->Start();
        }
    };
    A->Start();
    ASSERT_TRUE(WaitSubscribed(*A));
    // A second subscriber that always listens, so that no send is ever refused.
    TRecorder All;
    auto Witness = NewAlert(All, "q");
    Witness->Start();
    ASSERT_TRUE(WaitSubscribed(*Witness));
    auto Other = NewSession();
    std::atomic<bool> Enough{false}, SenderDone{false};
    std::atomic<int> Sent{0};
    std::thread SenderThread([&] {
        // A session is used from one thread at a time: this one belongs to the sender thread.
        TAsaAlert Sender(nullptr);
        Sender.SetSession(Other.get());
        for (int I = 1; !Enough && I <= 5000; ++I) {
            Sender.Send("q", "n", I);
            Sent = I;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        SenderDone = true;
    });
    // Until the restarted listeners got 24 messages (six restarts), then until the witness got all.
    (void)WaitFor([&] { return Rec.Messages.size() >= 24 || SenderDone; }, 20000);
    Enough = true;
    const bool AllSeen =
        WaitFor([&] { return SenderDone && All.Messages.size() == static_cast<std::size_t>(Sent.load()); }, 10000);
    SenderThread.join();
    ASSERT_TRUE(AllSeen) << All.Messages.size() << " of " << Sent.load();
    Serve(200);
    std::set<std::int32_t> Seen;
    std::int32_t Last = 0;
    for (const TReceived& R : Rec.Messages) {
        EXPECT_TRUE(Seen.insert(R.Param).second) << "message " << R.Param << " delivered twice";
        EXPECT_GT(R.Param, Last) << "in the order sent";
        Last = R.Param;
    }
    EXPECT_GE(Rec.Messages.size(), 24u) << "the restarted listeners keep receiving";
    A.reset();
    Witness.reset();
    EXPECT_EQ(WaitThreads(Threads), Threads);
    EXPECT_TRUE(WaitFor([&] { return ConnectionCount() == Connections + 1; }, 1000))
        << "only the sender's session is left";
}

TEST_F(AlertLifecycle, TheDatabaseStoppingUnderAWaitingListenerEndsItWithOnStopped) {
    const int Threads = ThreadCount();
    TRecorder Rec;
    TAppErrors Errors;
    auto A = NewAlert(Rec, "d");
    A->Start();
    ASSERT_TRUE(WaitSubscribed(*A));
    Serve(100);
    // Stop the database unconditionally, from a session of its own that is not connected.
    String Engine, DbName;
    ASSERT_TRUE(Session->GetConnectionInfo(ciEngineName, Engine));
    ASSERT_TRUE(Session->GetConnectionInfo(ciDatabaseName, DbName));
    auto Admin = asatest::NewSession();
    Admin->InternalNeedLibrary();
    AnsiString Params = "ENG=" + Engine + ";DBN=" + DbName + ";UNC=YES";
    const long long Ms = TimeMs([&] {
        Admin->db_stop_database(Admin->sqlcaptr, Params.data());
        ASSERT_EQ(Admin->sqlcaptr->sqlcode, 0);
        ASSERT_TRUE(WaitFor([&] { return Rec.Stopped == 1; }, 3000));
    });
    EXPECT_LT(Ms, 1500);
    EXPECT_FALSE(A->IsWaiting());
    EXPECT_EQ(A->AlertThread(), nullptr);
    EXPECT_FALSE(A->DuplicateSession()->Connected());
    ASSERT_EQ(Errors.Errors.size(), 1u) << "reported once, through the application's handler";
    EXPECT_LT(Errors.Errors[0].Code, 0);
    EXPECT_NE(Errors.Errors[0].Code, -2);
    EXPECT_EQ(WaitThreads(Threads), Threads);
    // The component can be used and destroyed as usual afterwards.
    EXPECT_NO_THROW(A->Stop());
    A.reset();
}

TEST_F(AlertLifecycle, StopWithoutASessionWhileListeningRaisesAndDestroyStillEnds) {
    auto Own = NewSession();
    const int Threads = ThreadCount();
    TRecorder Rec;
    auto A = NewAlert(Rec, "n", Own.get());
    A->Start();
    ASSERT_TRUE(WaitSubscribed(*A));
    Own.reset(); // the application's session goes; the listener keeps its own connection
    EXPECT_EQ(A->Session(), nullptr);
    EXPECT_TRUE(A->IsWaiting());
    EXPECT_THROW(A->Stop(), EOrvanException);
    const long long Ms = TimeMs([&] { A.reset(); });
    EXPECT_LT(Ms, 1000);
    EXPECT_EQ(WaitThreads(Threads), Threads);
}

TEST_F(AlertLifecycle, ClosingTheApplicationsSessionLeavesTheListenerStoppable) {
    TRecorder Rec;
    auto A = NewAlert(Rec, "c");
    A->Start();
    ASSERT_TRUE(WaitSubscribed(*A));
    Session->Close();
    EXPECT_TRUE(A->IsWaiting());
    const long long Ms = TimeMs([&] { A->Stop(); });
    EXPECT_LT(Ms, 1000);
    EXPECT_TRUE(WaitFor([&] { return Rec.Stopped == 1; }, 1000));
}

} // namespace
} // namespace alerttest
