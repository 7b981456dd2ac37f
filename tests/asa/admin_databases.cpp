// TAsaSession's StartDatabase and StopDatabase against the bundled engine: a second database started
// and stopped on a running server with and without a utility connection, the refusal while the
// session is connected, and the reconnect to the engine when no server answers the first request.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "tests/asa/AsaTestSupport.h"
#include "tests/asa/admin_Support.h"
#include "tests/asa/forward/AsaForward.h"

namespace admintest {
namespace {

using namespace orvan;
using namespace asatest;

// A running server E with database A (held by Server), and a database file B not yet started.
class AdminDatabases : public testing::Test {
protected:
    // Creating the server session starts the engine on FileA alone, so B is a file that no server
    // runs when a test begins. Second only gets the engine's name and is not opened here, because
    // StartDatabase and StopDatabase refuse a connected session.
    void SetUp() override {
        ASSERT_EQ(CreateDatabase(FileA), 0);
        ASSERT_EQ(CreateDatabase(FileB), 0);
        Server = OpenServer(FileA, Engine);
        Second = NewDbaSession(FileB, stClient);
        Second->SetLoginEngineName(Engine);
    }
    // Whether a client connection to B on E succeeds right now (and leaves again).
    bool BRuns() {
        // A fresh session per call keeps the probe's outcome out of Second's LastError and
        // LastErrorCode, which the tests read around it. Only SQLE_DATABASE_NOT_FOUND counts as a
        // proper "no"; another code also answers false but marks the test as failed.
        auto Probe = NewDbaSession(FileB, stClient);
        Probe->SetLoginEngineName(Engine);
        try {
            Probe->Open();
        } catch (const EAsaException& E) {
            EXPECT_EQ(E.ErrorCode(), SQLE_DATABASE_NOT_FOUND) << E.Message();
            return false;
        }
        return true;
    }
    // The utility connection goes to database A, the one that runs before B is started and after B
    // is stopped. The password can be replaced so that a test can have the login refused.
    String UtilityParams(const String& Password = TestPassword()) const {
        return "eng=" + Engine + ";dbn=" + OrvanExtractFilePrefix(FileA) + ";uid=DBA;pwd=" + Password;
    }

    // The declaration order matters: FileA and FileB are built from Dir, and destruction runs
    // backwards, so both sessions are gone before the directory that holds their database files.
    TTempDir Dir;
    String Engine = UniqueName("admin_srv");
    String FileA = Dir.File(UniqueName("dba") + ".db");
    String FileB = Dir.File(UniqueName("dbb") + ".db");
    std::unique_ptr<TAsaSession> Server, Second;
};

TEST_F(AdminDatabases, ASecondDatabaseStartsAndStopsOnTheRunningServer) {
    // Establishes that B is down, so that its running later can only come from the StartDatabase
    // call.
    ASSERT_FALSE(BRuns());
    EXPECT_TRUE(Second->StartDatabase(nullptr)) << Second->LastError();
    EXPECT_EQ(Second->LastErrorCode(), 0);
    EXPECT_FALSE(Second->Connected()) << "starting a database does not connect the session";
    ASSERT_TRUE(BRuns());
    // Started twice: the server refuses the name it runs already.
    EXPECT_FALSE(Second->StartDatabase(nullptr));
    EXPECT_EQ(Second->LastErrorCode(), SQLE_ALIAS_CLASH);

    // This succeeds only because the probe inside BRuns has already left B. A connection still
    // open on it would bring SQLE_START_STOP_DATABASE_DENIED, as the next test shows.
    EXPECT_TRUE(Second->StopDatabase(nullptr)) << Second->LastError();
    EXPECT_FALSE(BRuns());
    EXPECT_FALSE(Second->StopDatabase(nullptr)) << "no such database runs any more";
    EXPECT_EQ(Second->LastErrorCode(), SQLE_DATABASE_NOT_FOUND);
    EXPECT_TRUE(Server->Connected()) << "database A and its connection are untouched";
}

TEST_F(AdminDatabases, StoppingADatabaseInUseIsRefusedAndRaisesOnlyWithWantExceptions) {
    ASSERT_TRUE(Second->StartDatabase(nullptr));
    auto User = NewDbaSession(FileB, stClient);
    User->SetLoginEngineName(Engine);
    // This open connection is what puts B in use; the stop parameters of Second do not insist
    // here, so the server refuses.
    User->Open();
    EXPECT_FALSE(Second->StopDatabase(nullptr));
    EXPECT_EQ(Second->LastErrorCode(), SQLE_START_STOP_DATABASE_DENIED);
    Second->SetWantExceptions(true);
    try {
        (void)Second->StopDatabase(nullptr);
        ADD_FAILURE() << "expected EAsaException";
    } catch (const EAsaException& E) {
        EXPECT_EQ(E.ErrorCode(), SQLE_START_STOP_DATABASE_DENIED);
        // The thrown message and LastError must agree, so callers see the same text whichever way
        // they handle errors.
        EXPECT_EQ(E.Message(), Second->LastError());
    }
    // With User gone the same call succeeds, although WantExceptions is still on: the connection
    // alone was the reason for the refusal.
    User->Close();
    EXPECT_TRUE(Second->StopDatabase(nullptr)) << Second->LastError();
}

TEST_F(AdminDatabases, ADatabaseStoppedUnconditionallyDropsTheConnectionsOnIt) {
    ASSERT_TRUE(Second->StartDatabase(nullptr));
    auto User = NewDbaSession(FileB, stClient);
    User->SetLoginEngineName(Engine);
    int Dropped = 0, Terminated = 0;
    User->SetOnConnectionDropped([&](TObject* Sender) {
        EXPECT_EQ(Sender, User.get());
        ++Dropped;
    });
    User->SetOnConnectionTerminated([&](TObject*) { ++Terminated; });
    User->Open();
    // The stop parameters carry ClientParams, so a stopping session can insist.
    Second->SetClientParams("unconditional=yes");
    ASSERT_TRUE(Second->StopDatabase(nullptr)) << Second->LastError();
    // The first statement after the stop meets the dead connection. The events are counted only
    // after this statement and Check have both run, and still exactly one of each is expected.
    const int Code = ExecImm(*User, "CREATE TABLE t (id INT)");
    EXPECT_EQ(Code, SQLE_CONNECTION_TERMINATED);
    EXPECT_FALSE(User->Check(nullptr, 0, 0, false));
    EXPECT_EQ(Dropped, 1);
    EXPECT_EQ(Terminated, 1);
    EXPECT_FALSE(User->Connected());
    EXPECT_TRUE(Server->Connected()) << "the other database's connection stays";
}

TEST_F(AdminDatabases, AUtilityConnectionCarriesTheRequestAndEndsWithIt) {
    const std::u16string Utility = Wide(UtilityParams());
    EXPECT_TRUE(Second->StartDatabase(Utility.c_str())) << Second->LastError();
    EXPECT_TRUE(BRuns());
    // The utility connection was ended: the session's own SQLCA holds no connection.
    String Name;
    EXPECT_FALSE(Second->GetConnectionInfo(ciDatabaseName, Name));
    EXPECT_EQ(Second->LastErrorCode(), SQLE_NOT_CONNECTED);

    EXPECT_TRUE(Second->StopDatabase(Utility.c_str())) << Second->LastError();
    EXPECT_FALSE(BRuns());
    EXPECT_FALSE(Second->GetConnectionInfo(ciDatabaseName, Name));
    EXPECT_EQ(Second->LastErrorCode(), SQLE_NOT_CONNECTED);
}

TEST_F(AdminDatabases, ARefusedUtilityLoginStartsNothing) {
    // The wrong password contains the right one as its tail, so the search in the message below
    // finds a leak of either: if the password were abc, the text sent would be wrong-abc and a
    // search for abc would hit both.
    const std::u16string Utility = Wide(UtilityParams("wrong-" + TestPassword()));
    EXPECT_FALSE(Second->StartDatabase(Utility.c_str()));
    EXPECT_EQ(Second->LastErrorCode(), SQLE_INVALID_LOGON);
    EXPECT_EQ(Second->LastError().find(TestPassword()), String::npos) << "no password in the message";
    EXPECT_FALSE(BRuns());
}

TEST_F(AdminDatabases, BlankUtilityParametersCountAsNone) {
    // Three spaces must give the same result as nullptr does in the first test.
    EXPECT_TRUE(Second->StartDatabase(u"   ")) << Second->LastError();
    EXPECT_TRUE(BRuns());
}

TEST_F(AdminDatabases, AConnectedSessionRefusesToStartOrStopADatabase) {
    // Both calls throw here although the test never turns WantExceptions on, unlike a refusal that
    // comes from the server. The exception carries code 0 and the component's own text, and
    // LastErrorCode stays 0 as well.
    for (bool Start : {true, false}) {
        SCOPED_TRACE(Start ? "StartDatabase" : "StopDatabase");
        try {
            (void)(Start ? Server->StartDatabase(nullptr) : Server->StopDatabase(nullptr));
            ADD_FAILURE() << "expected EAsaException";
        } catch (const EAsaException& E) {
            EXPECT_STREQ(E.Message().c_str(), _ORVAN_ERR_SESS_CONNECTED);
            EXPECT_EQ(E.ErrorCode(), 0);
        }
        EXPECT_TRUE(Server->Connected());
    }
    EXPECT_EQ(Server->LastErrorCode(), 0);
}

TEST(AdminDatabasesNoServer, WithoutAServerTheEngineIsConnectedAndAskedAgain) {
    // Observed through the forwarding library, which logs each call and hands it to the engine.
    TTempDir Dir;
    const String File = Dir.File(UniqueName("lonely") + ".db");
    ASSERT_EQ(CreateDatabase(File), 0);
    const String Target = IncludeTrailingPathDelimiter(LibDir()) + "libdblib17.so";
    // The target has to be in the environment before the forwarding library is loaded and passes
    // calls on.
    setenv("ORVAN_FORWARD_TARGET", Target.c_str(), 1);
    void* Handle = dlopen(ASA_FORWARD_LIB, RTLD_NOW);
    ASSERT_NE(Handle, nullptr) << dlerror();
    auto* Log = reinterpret_cast<asaforward::TLog* (*)()>(dlsym(Handle, "asa_forward_log"))();
    auto Reset = reinterpret_cast<void (*)()>(dlsym(Handle, "asa_forward_reset"));

    auto Session = NewDbaSession(File, stClient, "libasaforward.so");
    Session->SetLoginEngineName(UniqueName("nosuchserver"));
    // Loading the library first and resetting the log afterwards keeps calls made while loading
    // out of the recorded sequence.
    Session->InternalNeedLibrary();
    Reset();
    EXPECT_FALSE(Session->StartDatabase(nullptr));
    EXPECT_EQ(Session->LastErrorCode(), SQLE_ENGINE_NOT_RUNNING);
    std::vector<asaforward::TEntry> Sequence;
    // Requests for the error text are skipped, since they only accompany a failure. What remains
    // must be start, connect, start: the first request finds no server, the connect tries to reach
    // one, and the request is then repeated once.
    for (int I = 0; I < Log->CallCount.load(); ++I)
        if (Log->Calls[I].Entry != asaforward::eSqlerrorMessage) Sequence.push_back(Log->Calls[I].Entry);
    EXPECT_EQ(Sequence,
              (std::vector<asaforward::TEntry>{asaforward::eDbStartDatabase, asaforward::eDbStringConnect,
                                               asaforward::eDbStartDatabase}));

    Session->SetWantExceptions(true);
    EXPECT_THROW((void)Session->StartDatabase(nullptr), EAsaException);
    EXPECT_EQ(Session->LastErrorCode(), SQLE_ENGINE_NOT_RUNNING);
    Session.reset();
    // Log and Reset point into this library, so neither may be used from here on.
    dlclose(Handle);
}

} // namespace
} // namespace admintest
