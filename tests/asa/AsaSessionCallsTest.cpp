// Which calls reach the client library, observed through the forwarding test library (libasaforward.so)
// that logs each call and passes it on to the real engine: callback registration order, nothing called
// when there is nothing to do, options set only when they differ.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <vector>

#include "tests/asa/AsaTestSupport.h"
#include "tests/asa/forward/AsaForward.h"

using namespace orvan;
using namespace asatest;
using asaforward::TCall;
using asaforward::TEntry;

namespace {

// Tests read the log as totals per entry point (Count) or as an ordered record (Calls, IndexOf). A
// test about one phase calls Reset just before it, so that the calls of the connect before it do
// not count.
class AsaCalls : public testing::Test {
protected:
    void SetUp() override {
        // A failed assertion here skips the test body, but TearDown still runs.
        ASSERT_EQ(CreateDatabase(File), 0);
        ForwardTo("libdblib17.so");
        // The test holds its own reference, so the log survives the session unloading the library.
        Handle = dlopen(ASA_FORWARD_LIB, RTLD_NOW);
        ASSERT_NE(Handle, nullptr) << dlerror();
        // dlsym looks the names up exactly as spelled, so the library has to export both without
        // C++ name mangling.
        auto GetLog = reinterpret_cast<asaforward::TLog* (*)()>(dlsym(Handle, "asa_forward_log"));
        Reset = reinterpret_cast<void (*)()>(dlsym(Handle, "asa_forward_reset"));
        ASSERT_TRUE(GetLog && Reset);
        Log = GetLog();
        Reset();
    }
    // The sessions are locals of the test body and are gone before this runs, so their last calls
    // still find the log. Handle is null if SetUp stopped before or at dlopen.
    void TearDown() override {
        if (Handle) dlclose(Handle);
    }

    // The engine file the forwarding library passes its calls to (for sessions loading it from now on).
    static void ForwardTo(const String& EngineFile) {
        const String Target = IncludeTrailingPathDelimiter(LibDir()) + EngineFile;
        // The variable belongs to the whole process and outlives the test. SetUp sets it again
        // each time, so a target chosen by one test does not leak into the next.
        setenv("ORVAN_FORWARD_TARGET", Target.c_str(), 1);
    }
    std::unique_ptr<TAsaSession> NewForwardSession(TAsaServerType Type = stServer) {
        auto Session = NewDbaSession(File, Type, "libasaforward.so");
        return Session;
    }
    std::vector<TCall> Calls() const {
        // CallCount can exceed the capacity of the array, so the copy is cut to the entries that
        // exist. The result is a snapshot: a later Reset or call does not change it.
        const int N = std::min(Log->CallCount.load(), asaforward::MaxCalls);
        return std::vector<TCall>(Log->Calls, Log->Calls + N);
    }
    // Reads the counter of the entry point itself, so the result does not depend on how many calls
    // fit in the array.
    int Count(TEntry E) const { return Log->Counts[E].load(); }
    // The db_register_a_callback calls as (index, given) pairs, in order.
    std::vector<std::pair<int, int>> Registrations() const {
        // In these records A holds the callback index and B tells whether a function was passed:
        // {9, 1} registers callback 9 and {9, 0} clears it.
        std::vector<std::pair<int, int>> R;
        for (const TCall& C : Calls())
            if (C.Entry == asaforward::eDbRegisterACallback) R.emplace_back(C.A, C.B);
        return R;
    }
    // Gives the first position at or after From, or -1 if the entry was not logged. Positions from
    // separate calls can be compared as long as no Reset lies between them.
    int IndexOf(TEntry E, int From = 0) const {
        const auto All = Calls();
        for (int I = From; I < static_cast<int>(All.size()); ++I)
            if (All[I].Entry == E) return I;
        return -1;
    }
    // Lists option names in call order and keeps repeats, so an option set twice shows up twice.
    std::vector<String> OptionsSet() const {
        std::vector<String> R;
        for (const TCall& C : Calls())
            if (C.Entry == asaforward::eDbppSetoption) R.push_back(C.Text);
        return R;
    }

    // Dir has to be declared before File, whose initializer uses it.
    TTempDir Dir;
    String File = Dir.File(UniqueName("calls") + ".db");
    void* Handle = nullptr;
    // Points into the loaded library, so it is valid only while Handle holds the library open.
    asaforward::TLog* Log = nullptr;
    void (*Reset)() = nullptr;
};

// Empty handlers are enough, because it is the assignment that decides what gets registered. The
// six events correspond to callback indexes 0, 1, 2, 7, 8 and 9.
void AssignAllEvents(TAsaSession& S) {
    S.SetOnServerStart([](TObject*) {});
    S.SetOnServerFinish([](TObject*) {});
    S.SetOnServerWait([](TObject*, bool&) {});
    S.SetOnServerMessage([](TObject*, TServerMessageType, int, const String&) {});
    S.SetOnConnectionDropped([](TObject*) {});
    S.SetOnDebugMessage([](TObject*, const String&) {});
}

TEST_F(AsaCalls, CallbacksAreRegisteredAroundTheConnectAndClearedInOrderAtDisconnect) {
    auto Session = NewForwardSession();
    AssignAllEvents(*Session);
    Session->Open();
    // This position splits the log: registrations at a lower index came before the connect, those
    // at a higher index after it.
    const int Connect = IndexOf(asaforward::eDbStringConnect);
    ASSERT_GE(Connect, 0);
    const auto All = Calls();
    // The debug callback is in place before connecting, so the connect itself can be traced.
    std::vector<std::pair<int, int>> Before, After;
    for (int I = 0; I < static_cast<int>(All.size()); ++I)
        if (All[I].Entry == asaforward::eDbRegisterACallback)
            (I < Connect ? Before : After).emplace_back(All[I].A, All[I].B);
    EXPECT_EQ(Before, (std::vector<std::pair<int, int>>{{9, 1}}));
    EXPECT_EQ(After, (std::vector<std::pair<int, int>>{{0, 1}, {2, 1}, {1, 1}, {7, 1}, {8, 1}}));
    for (int Index : {0, 1, 2, 7, 8, 9})
        EXPECT_NE(Session->RegisteredCallback(Index), nullptr) << Index;

    // From here on positions count from the start of Close, so they must not be compared with
    // Connect.
    Reset();
    Session->Close();
    const int Disconnect = IndexOf(asaforward::eDbStringDisconnect);
    ASSERT_GE(Disconnect, 0);
    EXPECT_LT(IndexOf(asaforward::eDbppCommit), Disconnect) << "CommitOnDisconnect commits first";
    // The clearing order is not the registration order reversed: 9 goes first both times, and 0,
    // 2, 1 keep their relative order.
    EXPECT_EQ(Registrations(),
              (std::vector<std::pair<int, int>>{{9, 0}, {8, 0}, {7, 0}, {0, 0}, {2, 0}, {1, 0}}));
    // IndexOf finds the first registration call, so if that one lies after the disconnect, all six
    // clearing calls do.
    EXPECT_GT(IndexOf(asaforward::eDbRegisterACallback), Disconnect);
    for (int Index : {0, 1, 2, 7, 8, 9})
        EXPECT_EQ(Session->RegisteredCallback(Index), nullptr) << Index;
}

TEST_F(AsaCalls, OnlyAssignedEventsAreRegistered) {
    auto Session = NewForwardSession();
    Session->SetOnServerMessage([](TObject*, TServerMessageType, int, const String&) {});
    Session->Open();
    // Comparing the whole list also proves that unassigned events are not passed on as null
    // registrations: those would appear as extra pairs with 0.
    EXPECT_EQ(Registrations(), (std::vector<std::pair<int, int>>{{7, 1}}));
}

TEST_F(AsaCalls, NothingIsRegisteredInDesignMode) {
    auto Session = NewForwardSession();
    AssignAllEvents(*Session);
    // Has to be set before Open, since that is where callbacks would be registered. There is no
    // Reset before the count, so it covers both the connect and the close.
    Session->SetDesigning(true);
    Session->Open();
    Session->Close();
    EXPECT_EQ(Count(asaforward::eDbRegisterACallback), 0);
}

TEST_F(AsaCalls, AFailedConnectReleasesTheDebugCallback) {
    auto Session = NewForwardSession();
    // The prefix makes the password wrong whatever the test password is.
    Session->SetLoginPassword("wrong-" + TestPassword());
    Session->SetOnDebugMessage([](TObject*, const String&) {});
    EXPECT_THROW(Session->Open(), EAsaException);
    // Callback 9 is registered ahead of the connect, so the failure path has to undo it. No other
    // index may appear, because the rest are registered only after a successful connect.
    EXPECT_EQ(Registrations(), (std::vector<std::pair<int, int>>{{9, 1}, {9, 0}}));
    EXPECT_EQ(Session->RegisteredCallback(DB_CALLBACK_DEBUG_MESSAGE), nullptr);
}

TEST_F(AsaCalls, StopWhenIdleOnlyAsksWhetherARequestRuns) {
    auto Session = NewForwardSession();
    Session->Open();
    Reset();
    EXPECT_TRUE(Session->Stop());
    EXPECT_EQ(Count(asaforward::eDbIsWorking), 1);
    EXPECT_EQ(Count(asaforward::eDbCancelRequest), 0);
    // The total is stricter than the two counts above: it also rules out calls to entry points
    // that the test does not name.
    EXPECT_EQ(Log->CallCount.load(), 1) << "nothing but db_is_working";
}

TEST_F(AsaCalls, TheOptionsOfTheConnectionAreSetOnlyWhereTheyDiffer) {
    auto Session = NewForwardSession();
    Session->SetTransIsolation(atReadCommitted);
    Session->Open();
    // isolation_level always (it was asked for); row_counts and ansi_update_constraints only when the
    // server's value differs from the wanted one.
    const auto Set = OptionsSet();
    // Only isolation_level is counted, because whether the other two options are set depends on
    // what the server already has.
    EXPECT_EQ(std::count(Set.begin(), Set.end(), String("isolation_level")), 1);
    EXPECT_EQ(Count(asaforward::eDbChangeNcharCharset), 1) << "generation 17 switches to UTF-8";

    Reset();
    Session->SetTransIsolation(atUnchanged);
    EXPECT_EQ(Log->CallCount.load(), 0) << "atUnchanged while connected calls nothing";

    // Assigning the current value still asks the server once, and the comparison with its answer
    // then makes the set call unnecessary.
    Session->SetWantRowCounts(Session->WantRowCounts());
    EXPECT_EQ(Count(asaforward::eDbppGetoption), 1);
    EXPECT_EQ(Count(asaforward::eDbppSetoption), 0) << "the server already has the wanted value";
    Reset();
    // The opposite value differs from the server's, so exactly one option is written. The Reset
    // above keeps the earlier query out of the list.
    Session->SetWantRowCounts(!Session->WantRowCounts());
    EXPECT_EQ(OptionsSet(), (std::vector<String>{"row_counts"}));
}

TEST_F(AsaCalls, CloseWithoutCommitOnDisconnectDoesNotCommit) {
    auto Session = NewForwardSession();
    Session->SetCommitOnDisconnect(false);
    Session->Open();
    // Drops the calls of the connect, so the counts below describe Close alone.
    Reset();
    Session->Close();
    EXPECT_EQ(Count(asaforward::eDbppCommit), 0);
    EXPECT_EQ(Count(asaforward::eDbStringDisconnect), 1);
}

TEST_F(AsaCalls, AnAbortingWaitHandlerCancelsWithTheSqlcaOfItsCallback) {
    // Other opens first and stays open, so the second workgroup session joins a server that is
    // already running.
    auto Other = NewForwardSession(stWorkgroup);
    Other->Open();
    auto Session = NewForwardSession(stWorkgroup);
    int Waits = 0;
    Session->SetOnServerWait([&](TObject*, bool& AbortRequest) {
        ++Waits;
        AbortRequest = true;
    });
    Session->Open();
    Reset();
    // Counting to 300 million keeps the request running long enough for the wait callback to fire.
    // The cancel ends it, so the full count is not meant to be reached.
    const int Code = ExecImm(*Session, "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c "
                                       "WHERE n < 300000000) SELECT COUNT(*) FROM c");
    EXPECT_EQ(Code, SQLE_INTERRUPTED);
    // One abort is enough: the handler is not asked again while the cancelled request winds down.
    EXPECT_EQ(Waits, 1);
    const int Cancel = IndexOf(asaforward::eDbCancelRequest);
    ASSERT_GE(Cancel, 0);
    // The cancel has to name the area of the session whose request runs. With two sessions open,
    // another area would address the wrong connection.
    EXPECT_EQ(Calls()[Cancel].Sqlca, &Session->sqlca);
    EXPECT_EQ(Count(asaforward::eDbCancelRequest), 1);
}

TEST_F(AsaCalls, AWaitHandlerThatLeavesAbortFalseCancelsNothing) {
    auto Session = NewForwardSession();
    int Waits = 0;
    Session->SetOnServerWait([&](TObject*, bool&) { ++Waits; });
    Session->Open();
    Reset();
    // 1.5 million rows take long enough for at least one wait but still finish unaided, so the
    // result is 0 and not an interruption.
    EXPECT_EQ(ExecImm(*Session, "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c "
                                "WHERE n < 1500000) SELECT COUNT(*) FROM c"),
              0);
    // Only a lower bound is possible, because the number of waits depends on how fast the machine
    // is.
    EXPECT_GE(Waits, 1);
    EXPECT_EQ(Count(asaforward::eDbCancelRequest), 0);
}

TEST_F(AsaCalls, AForeignHandleRegistersNothingAndSetsNoOptions) {
    auto Owner = NewForwardSession();
    Owner->Open();
    auto Guest = NewSession("libasaforward.so");
    AssignAllEvents(*Guest);
    Guest->SetTransIsolation(atSerializable);
    // Owner and Guest write to the same log, so Owner's connect is dropped here. Owner closes
    // after the checks, which leaves only Guest's calls to count.
    Reset();
    Guest->SetHandle(Owner->Handle());
    Guest->Close();
    EXPECT_EQ(Count(asaforward::eDbRegisterACallback), 0);
    EXPECT_EQ(Count(asaforward::eDbppSetoption), 0);
    EXPECT_EQ(Count(asaforward::eDbStringConnect), 0);
    EXPECT_EQ(Count(asaforward::eDbStringDisconnect), 0);
}

TEST_F(AsaCalls, AConnectionToTheUtilityDatabaseIsNotSetUp) {
    auto Session = NewSession("libasaforward.so");
    Session->SetServerType(stServer);
    Session->SetLoginEngineName(UniqueName("utility"));
    Session->SetServerParams("start=dbeng17 -su " + TestPassword());
    Session->SetClientParams("dbn=utility_db");
    Session->SetLoginUser("DBA");
    Session->SetLoginPassword(TestPassword());
    // Asks for a level that would be set on an ordinary connection, so the zero counts below show
    // that the whole setup is skipped, reading of options included.
    Session->SetTransIsolation(atSerializable);
    Session->Open();
    ASSERT_TRUE(Session->Connected());
    String Database;
    ASSERT_TRUE(Session->GetConnectionInfo(ciDatabaseName, Database));
    EXPECT_TRUE(SameText(Database, "utility_db")) << Database;
    EXPECT_EQ(Count(asaforward::eDbppSetoption), 0);
    EXPECT_EQ(Count(asaforward::eDbppGetoption), 0);
    EXPECT_EQ(Count(asaforward::eDbChangeNcharCharset), 0);
}

TEST_F(AsaCalls, TheNationalCharacterSetIsSwitchedToUtf8FromGeneration10) {
    for (const auto& [EngineFile, Generation, Switches] :
         {std::tuple{"libdblib9.so", 9, 0}, std::tuple{"libdblib10.so", 10, 1},
          std::tuple{"libdblib17.so", 17, 1}}) {
        // Has to precede the new session, because the target is picked up when a session loads the
        // forwarding library.
        ForwardTo(EngineFile);
        auto Session = NewForwardSession();
        Session->Open();
        EXPECT_EQ(Session->sql_lib_version, Generation);
        EXPECT_EQ(Count(asaforward::eDbChangeNcharCharset), Switches) << EngineFile;
        if (Switches) {
            EXPECT_STREQ(Calls()[IndexOf(asaforward::eDbChangeNcharCharset)].Text, "UTF-8");
        }
        // The session goes first, so that its disconnect is logged before the log is emptied.
        // Without the Reset, generation 17 would count 2 switches, its own and the one of
        // generation 10.
        Session.reset();
        Reset();
    }
}

TEST_F(AsaCalls, PropertiesReadFromAStreamChangeNothingOnTheConnection) {
    auto Session = NewForwardSession();
    Session->Open();
    Reset();
    Session->BeginLoading();
    Session->SetTransIsolation(atSerializable);
    Session->SetWantRowCounts(!Session->WantRowCounts());
    Session->SetServerType(stWorkgroup);
    Session->EndLoading();
    // Zero calls in total means that neither an option was set nor the connection closed, although
    // all three properties changed.
    EXPECT_EQ(Log->CallCount.load(), 0);
    EXPECT_TRUE(Session->Connected()) << "a streamed server type does not close the session";
    EXPECT_EQ(Session->TransIsolation(), atSerializable);
    EXPECT_EQ(Session->ServerType(), stWorkgroup);
    // Outside streaming a different server type closes the session; the same one changes nothing.
    Session->SetServerType(stWorkgroup);
    EXPECT_TRUE(Session->Connected());
    Session->SetServerType(stServer);
    EXPECT_FALSE(Session->Connected());
    // The log has not been emptied since before BeginLoading, so this one disconnect is the only
    // one in the whole sequence.
    EXPECT_EQ(Count(asaforward::eDbStringDisconnect), 1);
}

TEST_F(AsaCalls, ARefusedLoginStopsTheEngineOnlyForOldLibraries) {
    // Only calls without the module record happen here, so the forwarder may serve generation 5 too.
    for (const auto& [EngineFile, Stops] : {std::pair{"libdbl50t.so", 1}, std::pair{"libdblib17.so", 0}}) {
        ForwardTo(EngineFile);
        auto Session = NewForwardSession(stClient);
        // The client parameters name the database file, so the library can start an engine itself
        // although the session is in client mode.
        Session->SetClientParams("dbf=" + File);
        Session->SetLoginPassword("wrong-" + TestPassword());
        EXPECT_THROW(Session->Open(), EAsaException);
        EXPECT_EQ(Session->LastErrorCode(), -103);
        EXPECT_EQ(Count(asaforward::eDbStopEngine), Stops) << EngineFile;
        if (Stops) {
            // The stop must come after the refused connect, since only then is there a left-over
            // engine to stop.
            EXPECT_GT(IndexOf(asaforward::eDbStopEngine), IndexOf(asaforward::eDbStringConnect));
        }
        Session.reset();
        Reset();
    }
}

TEST_F(AsaCalls, PingWithoutThePingEntryPointLooksForTheEngineNamedInTheParameters) {
    // The bundled engine has no db_string_ping_server, so Ping falls back to db_find_engine.
    auto Session = NewForwardSession();
    Session->Open();
    String Engine;
    ASSERT_TRUE(Session->GetConnectionInfo(ciEngineName, Engine));
    struct TPingCase {
        String Params;
        // Null stands for the real engine name, which is known only at run time.
        const char* Looked;
        bool Found;
    };
    // The cases vary the letter case of the key, its place in the list, and a bare name without
    // any key. For example, "links=tcpip;Eng=X" has to look for X.
    const TPingCase Cases[] = {
        {"ENG=" + Engine + ";dbn=whatever", nullptr, true},
        {"links=tcpip;Eng=" + Engine, nullptr, true},
        {Engine, nullptr, true},
        {"eng=nosuchserver;uid=x", "nosuchserver", false},
    };
    for (const TPingCase& C : Cases) {
        Reset();
        // Kept in a named variable so that the buffer passed to Ping stays alive during the call.
        const std::u16string Wide = Utf8ToUtf16(C.Params);
        EXPECT_EQ(Session->Ping(Wide.c_str()), C.Found) << C.Params;
        // Has to stop the test on failure, because the next lines use the position as a subscript.
        ASSERT_EQ(Count(asaforward::eDbFindEngine), 1) << C.Params;
        const int At = IndexOf(asaforward::eDbFindEngine);
        EXPECT_EQ(String(Calls()[At].Text), C.Looked ? String(C.Looked) : Engine) << C.Params;
    }
    // The last case looks for an unknown server, so its error is the one left behind. Reordering
    // the cases would change this result.
    EXPECT_EQ(Session->LastErrorCode(), -100);
}

} // namespace
