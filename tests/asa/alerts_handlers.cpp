// What the handlers of TAsaAlert may do: raise, stop, start again or destroy the component from
// inside OnReceive, OnTimeout and OnStopped, and several components on one session.
#include "tests/asa/alerts_Support.h"

namespace alerttest {
namespace {

using AlertHandlers = TAlertTest;

TEST_F(AlertHandlers, StartFromInsideOnStoppedKeepsTheNewListenersConnection) {
    // The termination handler of the first listener is still running when the second one starts on
    // the same duplicate session: it must neither close that connection nor forget the new listener.
    TRecorder Rec;
    auto A = NewAlert(Rec, "again");
    int Restarts = 0;
    // The handler counts its own calls, because both waits below watch Rec.Stopped.
    A->SetOnStopped([&](TObject*) {
        ++Rec.Stopped;
        // True for the first call alone: Restarts is 0 then and 1 when the second listener ends.
        // Without this limit the last Stop would bring up a third listener and its connection
        // would still be open at the end.
        if (Restarts++ == 0) A->Start();
    });
    A->Start();
    ASSERT_TRUE(WaitSubscribed(*A));
    TAsaAlertThread* First = A->AlertThread();
    A->Stop();
    ASSERT_TRUE(WaitFor([&] { return Rec.Stopped == 1; }));
    ASSERT_TRUE(A->IsWaiting()) << "started again from OnStopped";
    // First is compared by address and not dereferenced, since its listener may already be gone.
    EXPECT_NE(A->AlertThread(), First);
    ASSERT_TRUE(WaitSubscribed(*A));
    EXPECT_TRUE(A->DuplicateSession()->Connected());
    A->Send("again", "to the second listener", 2);
    ASSERT_TRUE(WaitFor([&] { return Rec.Messages.size() == 1; }));
    EXPECT_EQ(Rec.Messages[0], (TReceived{"again", "to the second listener", 2}));
    A->Stop();
    ASSERT_TRUE(WaitFor([&] { return Rec.Stopped == 2; }));
    EXPECT_FALSE(A->DuplicateSession()->Connected());
}

TEST_F(AlertHandlers, StopThenStartFromTheMainThreadGivesOnStoppedOncePerListener) {
    TRecorder Rec;
    auto A = NewAlert(Rec, "twice");
    A->Start();
    ASSERT_TRUE(WaitSubscribed(*A));
    A->Stop();
    A->Start(); // before the first listener's termination handler ran
    ASSERT_TRUE(WaitSubscribed(*A));
    A->Send("twice", "x", 1);
    // The message comes from the second listener and the OnStopped from the first, in either
    // order. Waiting for both means the checks below run after the old termination handler has had
    // its chance to do damage.
    ASSERT_TRUE(WaitFor([&] { return Rec.Messages.size() == 1 && Rec.Stopped == 1; }));
    EXPECT_TRUE(A->IsWaiting());
    EXPECT_TRUE(A->DuplicateSession()->Connected()) << "the old handler left the new connection alone";
    A->Stop();
    ASSERT_TRUE(WaitFor([&] { return Rec.Stopped == 2; }));
}

TEST_F(AlertHandlers, AnOnStoppedThatRaisesReachesTheApplicationAndTheListenerIsGone) {
    TRecorder Rec;
    TAppErrors Errors;
    // Declared after Rec and Errors, so it is destroyed before them: the listener started at the
    // end of the test is still running then, and its handlers refer to Rec.
    auto A = NewAlert(Rec, "r");
    A->SetOnStopped([&](TObject*) {
        ++Rec.Stopped;
        throw Exception("handler failed");
    });
    A->Start();
    ASSERT_TRUE(WaitSubscribed(*A));
    A->Stop();
    ASSERT_TRUE(WaitFor([&] { return Rec.Stopped == 1; }));
    // The count rises before the throw, so the wait above does not prove that the exception has
    // been reported yet.
    Serve(50);
    ASSERT_EQ(Errors.Errors.size(), 1u);
    EXPECT_EQ(Errors.Errors[0].Message, "handler failed");
    EXPECT_EQ(A->AlertThread(), nullptr);
    EXPECT_FALSE(A->DuplicateSession()->Connected());
    // And it starts again as usual.
    A->Start();
    ASSERT_TRUE(WaitSubscribed(*A));
}

TEST_F(AlertHandlers, DestroyingTheComponentInsideOnStoppedIsSafe) {
    // Both counts are taken before the component exists, so its thread and its connection would
    // show up as leftovers.
    const int Threads = ThreadCount();
    const int Connections = ConnectionCount();
    TRecorder Rec;
    auto A = NewAlert(Rec, "gone");
    A->SetOnStopped([&](TObject*) {
        ++Rec.Stopped;
        // Must stay the last statement: it destroys the component whose event is still running.
        A.reset();
    });
    A->Start();
    ASSERT_TRUE(WaitSubscribed(*A));
    A->Stop();
    ASSERT_TRUE(WaitFor([&] { return !A; }));
    EXPECT_EQ(WaitThreads(Threads), Threads);
    EXPECT_TRUE(WaitFor([&] { return ConnectionCount() == Connections; }, 1000));
}

TEST_F(AlertHandlers, AnOnReceiveThatRaisesEndsListeningWithoutAReport) {
    TRecorder Rec;
    TAppErrors Errors;
    auto A = NewAlert(Rec, "boom");
    Rec.OnMessage = [](const TReceived&) { throw Exception("from the handler"); };
    A->Start();
    ASSERT_TRUE(WaitSubscribed(*A));
    A->Send("boom", "1", 1);
    ASSERT_TRUE(WaitFor([&] { return Rec.Stopped == 1; }));
    EXPECT_EQ(Rec.Messages.size(), 1u);
    // Unlike an exception from OnStopped, which the application's handler gets to see, this one
    // just ends the listener.
    EXPECT_TRUE(Errors.Errors.empty());
    EXPECT_FALSE(A->DuplicateSession()->Connected());
    // The subscription ended with the listener.
    EXPECT_THROW(A->Send("boom", "2", 2), EAsaAlertException);
}

TEST_F(AlertHandlers, StopFromInsideOnTimeoutReturnsAtOnce) {
    TRecorder Rec;
    auto A = NewAlert(Rec, "t");
    // Stays -1 unless the handler ran and Stop returned, which the check for at least 0 relies on.
    long long Ms = -1;
    Rec.OnTimeout = [&](bool&) { Ms = TimeMs([&] { A->Stop(); }); };
    A->SetTimeout(20);
    Rec.Attach(*A);
    A->Start();
    ASSERT_TRUE(WaitFor([&] { return Rec.Stopped == 1; }));
    // With a timeout of 20 ms, a listener that ignored the Stop would soon count a second one.
    EXPECT_EQ(Rec.Timeouts, 1);
    EXPECT_GE(Ms, 0);
    EXPECT_LT(Ms, 100);
}

TEST_F(AlertHandlers, TwoComponentsOnOneSessionEachGetTheirMessagesOnce) {
    TRecorder RecA, RecB;
    // The semicolon separates two names: A listens for both, B for "shared" alone.
    auto A = NewAlert(RecA, "shared;only_a");
    auto B = NewAlert(RecB, "shared");
    A->Start();
    B->Start();
    ASSERT_TRUE(WaitSubscribed(*A));
    ASSERT_TRUE(WaitSubscribed(*B));
    EXPECT_NE(A->DuplicateSession(), B->DuplicateSession());
    A->Send("shared", "both", 1);
    // B sends under a name it does not listen for itself, so this must reach A and not come back
    // to B.
    B->Send("only_a", "one", 2);
    ASSERT_TRUE(WaitFor([&] { return RecA.Messages.size() == 2 && RecB.Messages.size() == 1; }));
    // The wait ends as soon as the counts are 2 and 1; a duplicate or a message to the wrong
    // component would arrive during this extra time and break the exact comparisons.
    Serve(100);
    EXPECT_EQ(RecA.Messages, (std::vector<TReceived>{{"shared", "both", 1}, {"only_a", "one", 2}}));
    EXPECT_EQ(RecB.Messages, (std::vector<TReceived>{{"shared", "both", 1}}));
}

} // namespace
} // namespace alerttest
