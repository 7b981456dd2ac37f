// TAsaAlert exchanging messages through the bundled engine's alert procedures: two components on two
// sessions, the three kinds of subscription, messages nobody listens to, clear, time-outs, the owner
// lookup of the procedures and the failures of Start.
#include <thread>

#include "tests/asa/alerts_Support.h"

namespace alerttest {
namespace {

using AlertExchange = TAlertTest;

TEST_F(AlertExchange, TwoComponentsOnTwoSessionsExchangeMessagesByNameInOrder) {
    auto Other = NewSession();
    TRecorder RecA, RecB;
    auto A = NewAlert(RecA, "to_a");
    auto B = NewAlert(RecB, "to_b", Other.get());
    A->Start();
    B->Start();
    // Both subscriptions must be on the server before the first Send, because a message without a
    // subscriber is refused and not kept for later.
    ASSERT_TRUE(WaitSubscribed(*A));
    ASSERT_TRUE(WaitSubscribed(*B));
    B->Send("to_a", "first", 1);
    // Names match without regard to case, yet the receiver gets the name as the sender wrote it:
    // TO_A reaches the subscriber of to_a and arrives as TO_A.
    B->Send("TO_A", "second, with ' and ;", -2);
    A->Send("to_b", "back", 3);
    ASSERT_TRUE(WaitFor([&] { return RecA.Messages.size() == 2 && RecB.Messages.size() == 1; }));
    EXPECT_EQ(RecA.Messages, (std::vector<TReceived>{{"to_a", "first", 1}, {"TO_A", "second, with ' and ;", -2}}));
    EXPECT_EQ(RecB.Messages, (std::vector<TReceived>{{"to_b", "back", 3}}));
    // Nothing more arrives: each message was delivered once.
    Serve(150);
    EXPECT_EQ(RecA.Messages.size(), 2u);
    EXPECT_EQ(RecB.Messages.size(), 1u);
    A->Stop();
    B->Stop();
}

TEST_F(AlertExchange, MessageTextThatLooksLikeSqlIsCarriedAsIs) {
    TRecorder Rec;
    auto A = NewAlert(Rec, "it's \"odd\" -- name");
    A->Start();
    ASSERT_TRUE(WaitSubscribed(*A));
    // Pasted into a statement, this text would close the string and call op_alert_stop. It must
    // arrive unchanged, and the listener must still be waiting afterwards.
    const String Text = "'); call op_alert_stop(1); --\"";
    A->Send("it's \"odd\" -- name", Text, 7);
    ASSERT_TRUE(WaitFor([&] { return Rec.Messages.size() == 1; }));
    EXPECT_EQ(Rec.Messages[0], (TReceived{"it's \"odd\" -- name", Text, 7}));
    EXPECT_TRUE(A->IsWaiting());
}

// Names is what the component is given, SubscribingFor what it makes of that together with the
// type and the login user. A name in Missing must be one that the catch-all subscriber takes, or
// Send would raise.
struct TSubscriptionCase {
    const char* Name;
    TSubscriptionType Type;
    const char* Names;
    const char* SubscribingFor;
    std::vector<const char*> Reaching; // message names that reach the subscriber
    std::vector<const char*> Missing;  // message names that do not
};

void PrintTo(const TSubscriptionCase& C, std::ostream* Os) {
    *Os << C.Name;
}

class Subscriptions : public TAlertTest, public ::testing::WithParamInterface<TSubscriptionCase> {};

TEST_P(Subscriptions, ReachExactlyTheNamesSubscribedFor) {
    const TSubscriptionCase& C = GetParam();
    TRecorder Rec, Catch;
    auto A = NewAlert(Rec, C.Names);
    A->SetSubscriptionType(C.Type);
    EXPECT_EQ(A->SubscribingFor(), "") << "nothing while idle";
    A->Start();
    EXPECT_EQ(A->SubscribingFor(), C.SubscribingFor);
    ASSERT_TRUE(WaitSubscribed(*A));
    // A second subscriber takes every name, so that no send is refused for want of subscribers.
    auto All = NewAlert(Catch, "a;b;c;DBA");
    All->Start();
    ASSERT_TRUE(WaitSubscribed(*All));
    std::vector<TReceived> Expected;
    // One counter numbers all messages, so each is identifiable. For ByNames, c and DBA get 1 and
    // 2, then a and B get 3 and 4, and Expected holds only the last two. The missing names go
    // first, so one delivered by mistake would stand ahead of the expected ones.
    int Param = 0;
    for (const char* Name : C.Missing)
        A->Send(Name, "missing", ++Param);
    for (const char* Name : C.Reaching) {
        A->Send(Name, "reaching", ++Param);
        Expected.push_back({Name, "reaching", Param});
    }
    // Once the catch-all has everything, four messages in the ByNames case, the engine has handed
    // out every send and a missing one cannot merely be late in being sent.
    ASSERT_TRUE(WaitFor([&] { return Catch.Messages.size() == C.Missing.size() + C.Reaching.size(); }));
    // At least, not exactly: a surplus message then ends the wait and shows up in the comparison
    // below instead of as a bare time-out.
    ASSERT_TRUE(WaitFor([&] { return Rec.Messages.size() >= Expected.size(); }));
    Serve(50);
    EXPECT_EQ(Rec.Messages, Expected);
}

// By user ID alone the given names are ignored and the login user is the only name. With both
// kinds the user is appended after a semicolon, which stays even when there are no names, hence
// ";DBA".
INSTANTIATE_TEST_SUITE_P(
    AlertKinds, Subscriptions,
    ::testing::Values(TSubscriptionCase{"ByNames", mtByNames, "a;b", "a;b", {"a", "B"}, {"c", "DBA"}},
                      TSubscriptionCase{"ByUserID", mtByUserID, "a;b", "DBA", {"DBA", "dba"}, {"a", "c"}},
                      TSubscriptionCase{"ByUserIDAndNames", mtByUserIDAndNames, "a;b", "a;b;DBA",
                                        {"a", "b", "DBA"}, {"c"}},
                      TSubscriptionCase{"ByUserIDAndNoNames", mtByUserIDAndNames, "", ";DBA", {"DBA"}, {"a"}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(AlertExchange, ByUserIdWithoutALoginUserSubscribesForNothing) {
    // The connection's user comes from the client parameters alone, so LoginUser is empty.
    TAsaSession ByParams(nullptr);
    // This session is set up by hand because NewDbaSession fills in LoginUser, which must stay
    // empty here.
    ByParams.SetLibraryPath(asatest::LibDir());
    ByParams.SetLibraryFile("dblib17.dll");
    ByParams.SetLoginDatabase(File);
    ByParams.SetServerType(stServer);
    ByParams.SetClientParams("UID=DBA;PWD=" + asatest::TestPassword());
    ByParams.Open();
    ASSERT_TRUE(ByParams.Connected()) << ByParams.LastError();
    TRecorder Rec;
    auto A = NewAlert(Rec, "a", &ByParams);
    A->SetSubscriptionType(mtByUserID);
    A->Start();
    // The user ID is taken from LoginUser, not from the client parameters, so the list is empty.
    // The listener still obtains a subscription handle, but no name reaches it, and the send to
    // DBA below is refused.
    EXPECT_EQ(A->SubscribingFor(), "");
    ASSERT_TRUE(WaitSubscribed(*A));
    EXPECT_TRUE(A->DuplicateSession()->Connected()) << "the copied client parameters carried the login";
    EXPECT_THROW(A->Send("DBA", "nobody", 1), EAsaAlertException);
    A->Stop();
}

TEST_F(AlertExchange, ASendThatNobodyListensForRaisesNoSubscribers) {
    TRecorder Rec;
    auto A = NewAlert(Rec, "later");
    try {
        A->Send("later", "before anyone subscribed", 1);
        ADD_FAILURE() << "no exception";
    } catch (const EAsaAlertException& E) {
        // The code and the text are both checked, which is why this is a try block and not
        // EXPECT_THROW.
        EXPECT_EQ(E.ErrorCode(), -6);
        EXPECT_EQ(E.Message(), "No subscribers registered for this message");
    }
    A->Start();
    ASSERT_TRUE(WaitSubscribed(*A));
    EXPECT_THROW(A->Send("other", "to a name nobody listens to", 2), EAsaAlertException);
    // Neither message waits for the subscriber that came later.
    Serve(150);
    EXPECT_TRUE(Rec.Messages.empty());
    // A message that does arrive proves the listener was working, so the empty list above means
    // the earlier two were really dropped.
    A->Send("later", "now", 3);
    ASSERT_TRUE(WaitFor([&] { return Rec.Messages.size() == 1; }));
    EXPECT_EQ(Rec.Messages[0], (TReceived{"later", "now", 3}));
}

TEST_F(AlertExchange, ClearDropsTheMessagesWaitingAndNothingWaitingIsNoError) {
    TRecorder Rec;
    auto A = NewAlert(Rec, "c;k");
    EXPECT_NO_THROW(A->Clear("c")) << "-4: nothing waiting is accepted";
    A->Start();
    ASSERT_TRUE(WaitSubscribed(*A));
    // The main thread serves nothing meanwhile: the listener holds the first message in Synchronize
    // and the others wait on the server.
    A->Send("c", "one", 1);
    // WaitFor cannot be used here: it would serve the pending Synchronize call and release the
    // listener. Plain sleeping keeps it blocked; the loop gives up after 1000 rounds of 2 ms,
    // about two seconds.
    for (int I = 0; I < 1000 && !A->AlertThread()->Synchronizing(); ++I)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(A->AlertThread()->Synchronizing());
    A->Send("c", "two", 2);
    A->Send("k", "kept", 3);
    A->Send("c", "three", 4);
    // Clear ignores case too, so "C" removes two and three from the server. The first message was
    // already in the listener's hands and survives, and k is another name, which leaves exactly
    // one and kept.
    A->Clear("C");
    ASSERT_TRUE(WaitFor([&] { return Rec.Messages.size() == 2; }));
    // Gives a message that was not cleared the time to turn up before the lists are compared.
    Serve(100);
    EXPECT_EQ(Rec.Messages, (std::vector<TReceived>{{"c", "one", 1}, {"k", "kept", 3}}));
}

TEST_F(AlertExchange, SendAndClearOnASessionThatCannotRunThemRaise) {
    TRecorder Rec;
    auto A = NewAlert(Rec, "x");
    Session->Close();
    // The call itself fails (no connection): raised through the component's statement, never
    // answered as a message sent.
    EXPECT_THROW(A->Send("x", "m", 1), EOrvanException);
    EXPECT_THROW(A->Clear("x"), EOrvanException);
    TAsaAlert Unlinked(nullptr);
    EXPECT_THROW(Unlinked.Send("x", "m", 1), EOrvanException);
}

TEST_F(AlertExchange, OwnerLookupFindsTheProceduresOwnerOrNothing) {
    // The using declaration makes the lookup a public member of the probe, so the test can call it
    // directly on the class without an alert object.
    struct TProbe : TAsaAlert {
        using TAsaAlert::GetProcCreator;
        using TAsaAlert::TAsaAlert;
    };
    TAsaSQL Q(nullptr);
    Q.SetSession(Session.get());
    // The answer includes the trailing dot and can be put straight in front of a procedure name.
    // An unknown procedure or a null query gives an empty prefix, which leaves the name
    // unqualified.
    EXPECT_EQ(TProbe::GetProcCreator("op_alert_send", &Q), "DBA.");
    EXPECT_EQ(TProbe::GetProcCreator("op_alert_none", &Q), "");
    EXPECT_EQ(TProbe::GetProcCreator("op_alert_send", nullptr), "");
    // A procedure of an owner whose name is no plain identifier: the prefix is quoted and works.
    ASSERT_EQ(asatest::ExecImm(*Session, "grant connect to \"odd owner\" identified by 'Odd1pass'"), 0);
    // The order counts: the user must exist and hold the resource right before a function is
    // created under its name.
    ASSERT_EQ(asatest::ExecImm(*Session, "grant resource to \"odd owner\""), 0);
    ASSERT_EQ(asatest::ExecImm(*Session, "create function \"odd owner\".p_odd() returns int begin return 5 end"),
              0);
    const String Prefix = TProbe::GetProcCreator("p_odd", &Q);
    EXPECT_EQ(Prefix, "\"odd owner\".");
    // The question mark receives the function's result, which is then read under the bare function
    // name, without the owner prefix.
    ASSERT_TRUE(Q.Execute("?=call " + Prefix + "p_odd()", {})) << Q.LastError();
    EXPECT_EQ(Q.GetOutVar("p_odd").AsInteger(), 5);
}

TEST_F(AlertExchange, StartWithoutASessionRaisesAndChangesNothing) {
    TAsaAlert A(nullptr);
    try {
        A.Start();
        ADD_FAILURE() << "no exception";
    } catch (const EOrvanException& E) {
        // Code 0 marks an error raised by the component itself and not by the engine.
        EXPECT_EQ(E.ErrorCode(), 0);
        EXPECT_EQ(E.Message(), "The session property is not linked to a session");
    }
    EXPECT_FALSE(A.IsWaiting());
    EXPECT_EQ(A.AlertThread(), nullptr);
    EXPECT_NO_THROW(A.Stop()) << "idle: nothing to stop";
}

TEST_F(AlertExchange, StartThatCannotConnectRaisesAndLeavesNoListener) {
    auto Wrong = asatest::NewDbaSession(File, stServer);
    // The database is already running, so only the login can fail. Start connects a duplicate of
    // this session, and the failure must come out of Start itself, not later through an event.
    Wrong->SetLoginPassword("not-the-password");
    TRecorder Rec;
    auto A = NewAlert(Rec, "a", Wrong.get());
    const int Threads = ThreadCount();
    EXPECT_THROW(A->Start(), EOrvanException);
    EXPECT_FALSE(A->IsWaiting());
    EXPECT_EQ(A->AlertThread(), nullptr);
    EXPECT_FALSE(A->DuplicateSession()->Connected());
    EXPECT_EQ(A->DuplicateSession()->LoginUser(), "DBA") << "the copied settings stay";
    EXPECT_EQ(A->DuplicateSession()->LoginDatabase(), File);
    // Fewer threads are accepted as well, since an unrelated one may end in the meantime.
    EXPECT_LE(ThreadCount(), Threads);
}

TEST_F(AlertExchange, StartTwiceKeepsTheOneListener) {
    TRecorder Rec;
    auto A = NewAlert(Rec, "a");
    A->Start();
    TAsaAlertThread* First = A->AlertThread();
    // A second Start while waiting must neither replace the thread nor subscribe again; a second
    // subscription would deliver the message below twice.
    A->Start();
    EXPECT_EQ(A->AlertThread(), First);
    ASSERT_TRUE(WaitSubscribed(*A));
    A->Send("a", "once", 1);
    ASSERT_TRUE(WaitFor([&] { return Rec.Messages.size() == 1; }));
    Serve(100);
    EXPECT_EQ(Rec.Messages.size(), 1u);
}

TEST_F(AlertExchange, TimeoutsReachOnTimeoutUntilItSaysStop) {
    TRecorder Rec;
    // This has to be set before NewAlert, which attaches the recorder and assigns the time-out
    // event only when a callback is present. The third call clears Continue, which ends the
    // listening.
    Rec.OnTimeout = [&](bool& Continue) {
        EXPECT_TRUE(Continue) << "arrives set";
        if (Rec.Timeouts == 3) Continue = false;
    };
    TAppErrors Errors;
    auto A = NewAlert(Rec, "quiet");
    A->SetTimeout(50);
    A->Start();
    // The test waits for OnStopped and not for the third time-out, because the state checked below
    // is settled only when the listener has ended.
    ASSERT_TRUE(WaitFor([&] { return Rec.Stopped == 1; }));
    EXPECT_EQ(Rec.Timeouts, 3);
    EXPECT_FALSE(A->IsWaiting());
    EXPECT_EQ(A->AlertThread(), nullptr);
    EXPECT_FALSE(A->DuplicateSession()->Connected());
    EXPECT_TRUE(Errors.Errors.empty()) << "ending on Continue = false is no error";
}

TEST_F(AlertExchange, WithoutATimeoutHandlerListeningGoesOn) {
    TRecorder Rec;
    auto A = NewAlert(Rec, "slow");
    A->SetTimeout(30);
    A->Start();
    ASSERT_TRUE(WaitSubscribed(*A));
    // Several waits of 30 ms expire during these 200 ms, and with no time-out event assigned none
    // of them may end the listening.
    Serve(200);
    EXPECT_TRUE(A->IsWaiting());
    A->Send("slow", "at last", 9);
    ASSERT_TRUE(WaitFor([&] { return Rec.Messages.size() == 1; }));
    EXPECT_EQ(Rec.Messages[0].Msg, "at last");
    EXPECT_EQ(Rec.Stopped, 0);
}

} // namespace
} // namespace alerttest

namespace alerttest {
namespace {

// Every generation of the client library: the calls take that generation's forms (below 7 with the
// module record in each call), the version question may have no answer, and Stop still ends the
// waiting listener by cancelling its request.
class AlertGenerations : public TAlertTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        TAlertTest::SetUp();
        // The base class has already created the database and opened a session through the default
        // library. That session is destroyed by this assignment, before the new one on the tested
        // library is opened.
        Session = asatest::NewDbaSession(File, stServer, GetParam());
        Session->Open();
        ASSERT_TRUE(Session->Connected()) << Session->LastError();
    }
};

TEST_P(AlertGenerations, ExchangeAndStopWork) {
    auto Other = asatest::NewDbaSession(File, stServer, GetParam());
    Other->Open();
    ASSERT_TRUE(Other->Connected()) << Other->LastError();
    TRecorder Rec;
    auto A = NewAlert(Rec, "gen");
    A->Start();
    ASSERT_TRUE(WaitSubscribed(*A)) << A->DuplicateSession()->LastError();
    // The duplicate must load the same library as the session it copies, otherwise this run would
    // test the default one.
    EXPECT_EQ(A->DuplicateSession()->LibraryFile(), GetParam());
    // Sending needs only a linked session: this component is never started and has no listener.
    TAsaAlert Sender(nullptr);
    Sender.SetSession(Other.get());
    Sender.Send("gen", "over an older library", 6);
    ASSERT_TRUE(WaitFor([&] { return Rec.Messages.size() == 1; }));
    EXPECT_EQ(Rec.Messages[0], (TReceived{"gen", "over an older library", 6}));
    // Lets the listener return to its receive call, so that Stop meets a request in progress and
    // has to cancel it.
    Serve(100);
    const long long Ms = TimeMs([&] { A->Stop(); });
    EXPECT_LT(Ms, 1000);
    // OnStopped is waited for while serving and not expected at the moment Stop returns.
    ASSERT_TRUE(WaitFor([&] { return Rec.Stopped == 1; }, 1000));
    EXPECT_FALSE(A->DuplicateSession()->Connected());
}

INSTANTIATE_TEST_SUITE_P(AlertLibraries, AlertGenerations,
                         ::testing::Values("dblib17.dll", "dblib12.dll", "dblib10.dll", "dblib7.dll", "dblib6.dll",
                                           "dbl50t.dll", "dbl40t.dll"),
                         [](const auto& Info) {
                             // GoogleTest allows no dot in a test name, so dblib17.dll becomes
                             // dblib17.
                             std::string Name = Info.param;
                             return Name.substr(0, Name.find('.'));
                         });

} // namespace
} // namespace alerttest

namespace alerttest {
namespace {

// The duplicate session connects the way the application's session does: as a client of the
// running server, by starting one (which finds it running), or through the shared workgroup server.
class AlertServerTypes : public TAlertTest, public ::testing::WithParamInterface<TAsaServerType> {};

// The fixture's own session keeps the server running throughout, so every mode finds one, the
// client mode included, which needs a server that already runs.
TEST_P(AlertServerTypes, TheListenersConnectionFollowsTheSessionsMode) {
    auto App = asatest::NewDbaSession(File, GetParam());
    App->Open();
    ASSERT_TRUE(App->Connected()) << App->LastError();
    TRecorder Rec;
    auto A = NewAlert(Rec, "mode", App.get());
    A->Start();
    ASSERT_TRUE(WaitSubscribed(*A)) << A->DuplicateSession()->LastError();
    // (The listener's connection is busy in its receive call: it is only looked at, never used.)
    EXPECT_EQ(A->DuplicateSession()->ServerType(), GetParam());
    EXPECT_TRUE(A->DuplicateSession()->Connected());
    A->Send("mode", "m", 1);
    ASSERT_TRUE(WaitFor([&] { return Rec.Messages.size() == 1; }));
    A->Stop();
    ASSERT_TRUE(WaitFor([&] { return Rec.Stopped == 1; }, 1000));
}

INSTANTIATE_TEST_SUITE_P(AlertModes, AlertServerTypes, ::testing::Values(stClient, stServer, stWorkgroup),
                         [](const auto& Info) {
                             // The mode is spelled out so that a failing test names it instead of
                             // an index.
                             return std::string(Info.param == stClient   ? "Client"
                                                : Info.param == stServer ? "Server"
                                                                         : "Workgroup");
                         });

} // namespace
} // namespace alerttest
