// The library's callbacks as TAsaSession relays them: events in order, each session seeing only its own
// callbacks, the debug-line splitting, message mapping, the wait handler that cancels a long request and
// the server ending a connection while the session holds it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "asa/AsaCallbacks.h"
#include "platform/rtl/Threads.h"
#include "tests/asa/AsaTestSupport.h"
#include "tests/support/CaseName.h"

using namespace orvan;
using namespace asatest;

namespace {

// A query that keeps the engine busy for a long time unless it is cancelled.
const char* const LongQuery =
    "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 300000000) "
    "SELECT COUNT(*) FROM c";
// A query that runs for a few hundred milliseconds.
const char* const ShortBusyQuery =
    "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 1500000) "
    "SELECT COUNT(*) FROM c";

// Each test runs against a freshly created database file of its own, so tables made in one test
// can never exist in another. The assertion in SetUp is fatal: when creation fails the test body
// is skipped instead of failing later on a missing file.
class AsaEvents : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(CreateDatabase(File), 0); }
    TTempDir Dir;
    // Members are initialised in declaration order and File is built from both Dir and Name, so
    // the three must stay in this order.
    String Name = UniqueName("events");
    String File = Dir.File(Name + ".db");
};

TEST_F(AsaEvents, ConnectRequestAndDisconnectEventsComeInOrder) {
    auto Session = NewDbaSession(File, stServer);
    std::vector<String> Log;
    // The handlers append to one shared log, so the order of its entries is the order of the
    // events. Some of them also check that the sender is this very session.
    Session->SetBeforeConnect([&](TObject* S) {
        EXPECT_EQ(S, Session.get());
        Log.push_back("BeforeConnect");
    });
    Session->SetAfterConnect([&](TObject*) { Log.push_back("AfterConnect"); });
    Session->SetOnServerStart([&](TObject* S) {
        EXPECT_EQ(S, Session.get());
        Log.push_back("Start");
    });
    Session->SetOnServerFinish([&](TObject*) { Log.push_back("Finish"); });
    Session->SetBeforeDisconnect([&](TObject*) { Log.push_back("BeforeDisconnect"); });
    Session->SetAfterDisconnect([&](TObject*) { Log.push_back("AfterDisconnect"); });
    Session->Open();
    // Only the two ends are checked here, because connecting can issue requests of its own that
    // log Start and Finish in between.
    ASSERT_EQ(Log.front(), "BeforeConnect");
    ASSERT_EQ(Log.back(), "AfterConnect");
    Log.clear();
    ASSERT_EQ(ExecImm(*Session, "CREATE TABLE t (id INT)"), 0);
    // One statement is one request, so the log holds exactly one Start and Finish pair once the
    // connect entries are cleared.
    EXPECT_EQ(Log, (std::vector<String>{"Start", "Finish"}));
    Log.clear();
    Session->Close();
    // As with connecting, the disconnect may log request events between its first and last entry,
    // hence a minimum size and checks on the ends only.
    ASSERT_GE(Log.size(), 2u);
    EXPECT_EQ(Log.front(), "BeforeDisconnect");
    EXPECT_EQ(Log.back(), "AfterDisconnect");
    Log.clear();
    // Unregistered at disconnect: requests of a later connection without events fire nothing.
    Session->SetOnServerStart(nullptr);
    Session->SetOnServerFinish(nullptr);
    Session->Open();
    ExecImm(*Session, "INSERT INTO t VALUES (1)");
    // The two connect handlers are still assigned and fire again. The exact comparison therefore
    // proves that neither the connect nor the INSERT raised a request event.
    EXPECT_EQ(Log, (std::vector<String>{"BeforeConnect", "AfterConnect"}));
}

// A session registers its library callbacks while connecting, so a handler assigned on an open
// session stays silent until it is closed and opened again.
TEST_F(AsaEvents, AnEventAssignedAfterConnectingIsRelayedFromTheNextConnect) {
    auto Session = NewDbaSession(File, stServer);
    Session->Open();
    int Starts = 0;
    Session->SetOnServerStart([&](TObject*) { ++Starts; });
    ExecImm(*Session, "CREATE TABLE t (id INT)");
    EXPECT_EQ(Starts, 0);
    Session->Close();
    Session->Open();
    // The reconnect already raises Start for its own requests, so the counter is reset to leave
    // just the INSERT to be counted.
    Starts = 0;
    ExecImm(*Session, "INSERT INTO t VALUES (1)");
    EXPECT_EQ(Starts, 1);
}

TEST_F(AsaEvents, TwoSessionsOfOneProcessNeverSeeEachOthersCallbacks) {
    auto A = NewDbaSession(File, stWorkgroup);
    auto B = NewDbaSession(File, stWorkgroup);
    int StartsA = 0, StartsB = 0;
    A->SetOnServerStart([&](TObject* S) {
        EXPECT_EQ(S, A.get());
        ++StartsA;
    });
    B->SetOnServerStart([&](TObject* S) {
        EXPECT_EQ(S, B.get());
        ++StartsB;
    });
    A->Open();
    B->Open();
    // Opening raised Start on both sessions. From here each counter equals the number of
    // statements its session runs.
    StartsA = StartsB = 0;
    ASSERT_EQ(ExecImm(*A, "CREATE TABLE t (id INT)"), 0);
    EXPECT_EQ(StartsA, 1);
    EXPECT_EQ(StartsB, 0);
    ASSERT_EQ(ExecImm(*B, "INSERT INTO t VALUES (1)"), 0);
    ASSERT_EQ(ExecImm(*B, "INSERT INTO t VALUES (2)"), 0);
    EXPECT_EQ(StartsA, 1);
    EXPECT_EQ(StartsB, 2);
    // Closing one session releases only its own bindings (its commit and disconnect are its own requests).
    A->Close();
    // The close itself adds Start events for A, so the baseline is taken after it. Expecting the
    // earlier count of 1 would fail.
    const int StartsAtClose = StartsA;
    // Bindings are keyed by the address of the session's sqlca together with the callback number,
    // which is why A's entry can vanish while B's remains.
    EXPECT_EQ(AsaBoundSession(&A->sqlca, DB_CALLBACK_START), nullptr);
    EXPECT_EQ(AsaBoundSession(&B->sqlca, DB_CALLBACK_START), B.get());
    ASSERT_EQ(ExecImm(*B, "INSERT INTO t VALUES (3)"), 0);
    EXPECT_EQ(StartsB, 3);
    EXPECT_EQ(StartsA, StartsAtClose);
}

TEST_F(AsaEvents, SessionsOnTwoThreadsReceiveOnlyTheirOwnCallbacks) {
    // Callbacks are looked up under a lock, so sessions used on different threads at the same time
    // still reach only themselves.
    constexpr int Rounds = 40;
    // Both workers may increment this one, so it is atomic. Own is a plain int because each worker
    // has its own copy.
    std::atomic<int> Crossed{0};
    auto Worker = [&](const String& Table) {
        auto S = NewDbaSession(File, stWorkgroup);
        int Own = 0;
        // Self is a raw pointer copied at capture time and serves as the identity every sender is
        // compared with. A callback delivered to the wrong session counts in Crossed.
        S->SetOnServerStart([&, Self = S.get()](TObject* Sender) {
            if (Sender != Self) ++Crossed;
            ++Own;
        });
        S->Open();
        // Start events from the connect are dropped, which leaves one CREATE plus 40 INSERTs, so
        // 41 are expected below.
        Own = 0;
        ExecImm(*S, "CREATE TABLE " + Table + " (id INT)");
        for (int I = 0; I < Rounds; ++I)
            ExecImm(*S, "INSERT INTO " + Table + " VALUES (" + std::to_string(I) + ")");
        EXPECT_EQ(Own, Rounds + 1);
        // Own is declared after S and so is destroyed before it. Closing here keeps the events of
        // the disconnect within the lifetime of the counter they write to.
        S->Close();
    };
    std::thread T1(Worker, "a"), T2(Worker, "b");
    T1.join();
    T2.join();
    EXPECT_EQ(Crossed.load(), 0);
}

TEST_F(AsaEvents, AWaitHandlerThatAbortsCancelsTheLongRequest) {
    auto Session = NewDbaSession(File, stServer);
    int Waits = 0;
    // The handler answers through its reference parameter. The first wait sets it to false and the
    // request goes on; the second sets it to true and the request is cancelled.
    Session->SetOnServerWait([&](TObject* S, bool& AbortRequest) {
        EXPECT_EQ(S, Session.get());
        ++Waits;
        AbortRequest = Waits >= 2;
    });
    Session->Open();
    const auto Start = GetTickCount64();
    const int Code = ExecImm(*Session, LongQuery);
    const auto Took = GetTickCount64() - Start;
    EXPECT_EQ(Code, SQLE_INTERRUPTED);
    // An exact count also shows that no further wait is reported once the abort has been asked
    // for.
    EXPECT_EQ(Waits, 2) << "cancelled at the second wait";
    // The bound is in milliseconds, so 20 seconds. It is there to tell a cancelled query from one
    // that ran to its end, not to measure speed.
    EXPECT_LT(Took, 20000u);
    // Check reports the failed statement by returning false, and LastErrorCode then gives the same
    // code that ExecImm returned.
    EXPECT_FALSE(Session->Check(nullptr, 0, 0, false));
    EXPECT_EQ(Session->LastErrorCode(), SQLE_INTERRUPTED);
    EXPECT_TRUE(Session->Connected()) << "a cancelled request leaves the connection usable";
    EXPECT_EQ(ExecImm(*Session, "CREATE TABLE after_cancel (id INT)"), 0);
}

TEST_F(AsaEvents, AWaitHandlerThatDoesNotAbortLetsTheRequestFinish) {
    auto Session = NewDbaSession(File, stServer);
    int Waits = 0;
    // The flag is left untouched, so this test also relies on it arriving as false. If it came in
    // as true, the query would be cancelled and return an error.
    Session->SetOnServerWait([&](TObject*, bool&) { ++Waits; });
    Session->Open();
    EXPECT_EQ(ExecImm(*Session, ShortBusyQuery), 0);
    // This depends on the query outlasting the first wait. On a much faster machine the row limit
    // in ShortBusyQuery is the value to raise.
    EXPECT_GE(Waits, 1) << "the query must run long enough to wait at least once";
}

TEST_F(AsaEvents, StopCancelsARequestRunningOnAnotherThread) {
    auto Session = NewDbaSession(File, stServer);
    Session->Open();
    // The start value of 1 is neither success nor the expected code, so a result that was never
    // stored cannot pass the final check.
    std::atomic<int> Code{1};
    std::thread Runner([&] { Code = ExecImm(*Session, LongQuery); });
    const auto Start = GetTickCount64();
    // Stop on an idle session returns true without cancelling anything, so calling it too early
    // would leave the long query running. The loop polls every 10 ms for up to 5 seconds until the
    // request is under way.
    while (!Session->IsWorking() && GetTickCount64() - Start < 5000)
        Sleep(10);
    ASSERT_TRUE(Session->IsWorking());
    const int CodeBefore = Session->LastErrorCode();
    EXPECT_TRUE(Session->Stop());
    EXPECT_EQ(Session->LastErrorCode(), CodeBefore) << "the running request's state is not touched";
    // The result is only final after the join, since Stop asks for the cancellation while the
    // statement returns on the other thread.
    Runner.join();
    EXPECT_EQ(Code.load(), SQLE_INTERRUPTED);
    EXPECT_TRUE(Session->Stop()) << "idle: nothing to cancel";
}

TEST_F(AsaEvents, AServerThatEndsTheConnectionClosesTheSession) {
    auto Session = NewDbaSession(File, stServer);
    // The engine gets a unique name because it is stopped by that name below, and a shared one
    // would take down the server under other tests.
    Session->SetLoginEngineName(UniqueName("ending"));
    int Terminated = 0, Errors = 0, AfterDisconnect = 0;
    Session->SetOnConnectionTerminated([&](TObject* S) {
        EXPECT_EQ(S, Session.get());
        EXPECT_FALSE(Session->Connected()) << "closed before the event";
        ++Terminated;
    });
    Session->SetOnError([&](TObject*) { ++Errors; });
    Session->SetAfterDisconnect([&](TObject*) { ++AfterDisconnect; });
    Session->Open();
    // Another session of this process stops the server unconditionally under the connection.
    auto Admin = NewSession();
    // Admin is never opened, so the library has to be made ready explicitly before db_stop_engine
    // is called through it.
    Admin->InternalNeedLibrary();
    String StopParams = "eng=" + Session->LoginEngineName() + ";unconditional=yes";
    // The pointer refers to the buffer of StopParams, which must stay alive and unchanged until
    // the call returns.
    char* Stop = StopParams.data();
    Admin->db_stop_engine(&Admin->sqlca, Stop);
    ASSERT_EQ(Admin->sqlca.sqlcode, 0);
    // The session has not been told that its server is gone. This next request is what finds out,
    // and either of two codes may report it.
    const int Code = ExecImm(*Session, "CREATE TABLE t (id INT)");
    ASSERT_TRUE(Code == SQLE_CONNECTION_TERMINATED || Code == SQLE_NOT_CONNECTED) << Code;
    EXPECT_FALSE(Session->Check(nullptr, 0, 0, false));
    EXPECT_FALSE(Session->Connected());
    // One lost connection gives one event of each kind, although the session both closes itself
    // and reports an error.
    EXPECT_EQ(Terminated, 1);
    EXPECT_EQ(Errors, 1);
    EXPECT_EQ(AfterDisconnect, 1);
    EXPECT_EQ(Session->LastErrorCode(), Code);
    // Without SQLSTATE once the session closed.
    EXPECT_EQ(Session->LastError().rfind("Error " + std::to_string(Code) + ": ", 0), 0u)
        << Session->LastError();
    EXPECT_EQ(Session->LastError().find('('), String::npos) << Session->LastError();
    EXPECT_EQ(AsaBoundSession(&Session->sqlca, DB_CALLBACK_START), nullptr);
}

TEST_F(AsaEvents, AConnectionThatEndedUnderAnAttachedSessionClosesIt) {
    // The session holds a handle whose connection its owner then ends: the library answers "not
    // connected" (-101), and the session closes itself before reporting the error.
    auto Owner = NewDbaSession(File, stServer);
    Owner->Open();
    auto Guest = NewSession();
    int Terminated = 0, Errors = 0;
    Guest->SetOnConnectionTerminated([&](TObject* S) {
        EXPECT_EQ(S, Guest.get());
        EXPECT_FALSE(Guest->Connected());
        ++Terminated;
    });
    Guest->SetOnError([&](TObject*) { ++Errors; });
    // Guest now works on the connection of Owner without having opened one itself.
    Guest->SetHandle(Owner->Handle());
    Owner->Close();
    String Value;
    // Closing Owner does not notify Guest. This is its first call on the dead handle, and the
    // failure makes it detach.
    EXPECT_FALSE(Guest->GetConnectionInfo(ciDatabaseName, Value));
    EXPECT_FALSE(Guest->Connected());
    // Once closed, the session points back at its own sqlca instead of the foreign one it was
    // attached to.
    EXPECT_EQ(Guest->sqlcaptr, &Guest->sqlca);
    EXPECT_EQ(Terminated, 1);
    EXPECT_EQ(Errors, 1);
    EXPECT_EQ(Guest->LastErrorCode(), SQLE_NOT_CONNECTED);
    EXPECT_EQ(Guest->LastError(), "Error -101: Not connected to a database") << "no SQLSTATE once closed";
    // Raised when asked for, after closing all the same.
    Guest->SetHandle(&Owner->sqlca);
    // The second round attaches to the same ended connection. The count going from 1 to 2 shows
    // that the event and the close still happen when the error is thrown instead of returned.
    Guest->SetWantExceptions(true);
    EXPECT_THROW(Guest->Commit(), EAsaException);
    EXPECT_FALSE(Guest->Connected());
    EXPECT_EQ(Terminated, 2);
}

TEST_F(AsaEvents, DebugMessagesOfTheEngineArriveLineByLineWithoutThePassword) {
    auto Session = NewDbaSession(File, stServer);
    std::vector<String> Lines;
    Session->SetOnDebugMessage([&](TObject* S, const String& Msg) {
        EXPECT_EQ(S, Session.get());
        Lines.push_back(Msg);
    });
    Session->Open();
    ExecImm(*Session, "CREATE TABLE t (id INT)");
    Session->Close();
    // Without this check the loop below would pass on an empty list and prove nothing.
    EXPECT_FALSE(Lines.empty()) << "the engine reports its connect through the debug callback";
    for (const String& L : Lines) {
        EXPECT_EQ(L.find('\n'), String::npos);
        EXPECT_EQ(L.find('\r'), String::npos);
        EXPECT_EQ(L.find(TestPassword()), String::npos) << L;
    }
}

TEST_F(AsaEvents, ServerMessagesReachTheMessageEvent) {
    auto Session = NewDbaSession(File, stServer);
    std::vector<std::pair<TServerMessageType, String>> Messages;
    Session->SetOnServerMessage(
        [&](TObject*, TServerMessageType Type, int, const String& Msg) { Messages.emplace_back(Type, Msg); });
    Session->Open();
    const int Code = ExecImm(*Session, "MESSAGE 'hello from the server' TYPE INFO TO CLIENT");
    // This one code means the engine rejects the statement itself, so the test is skipped. Other
    // non-zero codes still fail below.
    if (Code == -130)
        GTEST_SKIP() << "the bundled engine does not know MESSAGE ... TO CLIENT yet (SQLCODE -130)";
    ASSERT_EQ(Code, 0);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].first, smtInfo);
    EXPECT_EQ(Messages[0].second, "hello from the server");
}

// --- handlers fed directly (the library's side of the contract) ----------------------------------------

struct TDebugCase {
    // The raw text as handed to the handler, with its line breaks.
    const char* Text;
    std::vector<String> Lines;
};
// GoogleTest finds this overload by argument type. PrintToString escapes control characters, so
// "a\nb" is printed with a visible \n instead of a real line break.
void PrintTo(const TDebugCase& C, std::ostream* Os) {
    *Os << testing::PrintToString(std::string(C.Text));
}

class AsaDebugSplit : public testing::TestWithParam<TDebugCase> {};

// A run of CR and LF characters in any mix counts as one break, so "one\r\n\r\ntwo" gives two
// lines. A run at the start yields one empty line first, a run at the end adds nothing, and "\n\n"
// is therefore a single empty line. Empty text raises no event.
TEST_P(AsaDebugSplit, OneEventPerLine) {
    TAsaSession Session(nullptr);
    std::vector<String> Lines;
    Session.SetOnDebugMessage([&](TObject*, const String& Msg) { Lines.push_back(Msg); });
    Session.DoDebugMessage(GetParam().Text);
    EXPECT_EQ(Lines, GetParam().Lines);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AsaDebugSplit,
    testing::Values(TDebugCase{"one\r\n\r\ntwo", {"one", "two"}}, TDebugCase{"\r\nline", {"", "line"}},
                    TDebugCase{"line\r\n", {"line"}}, TDebugCase{"a\nb\rc", {"a", "b", "c"}},
                    TDebugCase{"single", {"single"}}, TDebugCase{"", {}}, TDebugCase{"\n\n", {""}},
                    TDebugCase{"x\n\r\n\ry\nz\n", {"x", "y", "z"}}),
    orvan::test::PrintedCaseName());

TEST(AsaServerMessage, TypesMapAndUnknownTypesArriveAsUnknown) {
    TAsaSession Session(nullptr);
    std::vector<TServerMessageType> Types;
    std::vector<int> Codes;
    Session.SetOnServerMessage([&](TObject*, TServerMessageType T, int Code, const String&) {
        Types.push_back(T);
        Codes.push_back(Code);
    });
    // DoServerMessage is called directly on a session that never connected, so these mappings are
    // tested without an engine.
    char Text[] = "m";
    for (int Type : {0, 1, 2, 3, 7, 0x10001})
        Session.DoServerMessage(Type, -5 - Type, 1, Text);
    // Types 0 to 3 map one to one and 7 has no counterpart. In 0x10001 the high part is ignored,
    // which leaves 1 and so a warning.
    EXPECT_EQ(Types, (std::vector<TServerMessageType>{smtInfo, smtWarning, smtAction, smtStatus, smtUnknown,
                                                      smtWarning}));
    // The code is passed through unchanged: for type 0 it is -5 - 0.
    EXPECT_EQ(Codes.front(), -5);
}

// Three limits apply and the shortest wins: the length given, the first zero byte and a cap of
// 32766 characters.
TEST(AsaServerMessage, LongTextIsCutAndTextStopsAtItsTerminator) {
    TAsaSession Session(nullptr);
    String Got;
    Session.SetOnServerMessage([&](TObject*, TServerMessageType, int, const String& Msg) { Got = Msg; });
    std::string Long(40000, 'x');
    Session.DoServerMessage(0, 0, 40000, Long.data());
    EXPECT_EQ(Got.size(), 32766u);
    // The stated length of 7 covers "def" as well, yet the text ends at the zero byte after "abc".
    char Short[] = "abc\0def";
    Session.DoServerMessage(0, 0, 7, Short);
    EXPECT_EQ(Got, "abc");
    Session.DoServerMessage(0, 0, 2, Short);
    EXPECT_EQ(Got, "ab") << "the length given bounds the text";
}

// Masking works in two ways. The session's own password is replaced wherever it occurs, and the
// value after a pwd or password key is replaced whatever it is, in either letter case.
TEST(AsaServerMessage, ThePasswordIsMaskedInRelayedTexts) {
    TAsaSession Session(nullptr);
    Session.SetLoginPassword("TopSecret1");
    std::vector<String> Got;
    Session.SetOnServerMessage(
        [&](TObject*, TServerMessageType, int, const String& Msg) { Got.push_back(Msg); });
    Session.SetOnDebugMessage([&](TObject*, const String& Msg) { Got.push_back(Msg); });
    char Message[] = "connect uid=dba;PWD=TopSecret1;eng=x failed";
    Session.DoServerMessage(0, 0, sizeof Message - 1, Message);
    // The last line holds a quoted value with a semicolon and a doubled quote inside. Neither ends
    // the value, so the mask has to reach the final quote.
    char Debug[] = "Password=other;dbn=a\nlogin with TopSecret1\nuid=u;pwd=\"se;c\"\"ret\";eng=e";
    Session.DoDebugMessage(Debug);
    // One server message plus three debug lines, since the debug text is split at its line breaks.
    ASSERT_EQ(Got.size(), 4u);
    EXPECT_EQ(Got[0], "connect uid=dba;PWD=***;eng=x failed");
    EXPECT_EQ(Got[1], "Password=***;dbn=a");
    EXPECT_EQ(Got[2], "login with ***");
    EXPECT_EQ(Got[3], "uid=u;pwd=***;eng=e") << "a quoted value is masked up to its closing quote";
}

TEST(AsaCallbacks, AHandlerCanReleaseItsOwnBindingWhileRunning) {
    // A connection that ends inside a callback (Close from an event) must not wait for itself.
    TAsaSession Session(nullptr);
    // Bindings are looked up by address alone, so a zeroed structure is enough and no connection
    // is needed.
    Tsqlca Ca{};
    int Calls = 0;
    Session.SetOnServerStart([&](TObject*) {
        ++Calls;
        // This runs inside the callback it removes. If the binding could only be released after
        // the running handler had returned, the call would block forever.
        AsaUnbindCallback(&Ca, DB_CALLBACK_START);
    });
    AsaBindCallback(&Ca, DB_CALLBACK_START, &Session);
    // The lookup returns a general function pointer, which must be cast back to the signature of
    // this callback before it is called.
    auto Start = reinterpret_cast<TAsaCallbackSqlca>(AsaCallbackFor(DB_CALLBACK_START));
    Start(&Ca);
    // The first call removed the binding, so this one finds no session and is dropped, leaving the
    // count at 1.
    Start(&Ca);
    EXPECT_EQ(Calls, 1);
    EXPECT_EQ(AsaBoundSession(&Ca, DB_CALLBACK_START), nullptr);
}

} // namespace
