// TAsaSession against the bundled engine: loading and generation detection, the three server modes,
// the error messages of failed connects, foreign handles, the options set after connecting, transactions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/rtl/Threads.h"
#include "tests/asa/AsaTestSupport.h"
#include "tests/support/CaseName.h"

using namespace orvan;
using namespace asatest;

namespace {

// --- library and generation -----------------------------------------------------------------------

struct TGenerationCase {
    const char* LibraryFile;
    int Generation;
};
// GoogleTest finds this overload by argument type and prints the file name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const TGenerationCase& C, std::ostream* Os) {
    *Os << C.LibraryFile;
}

class AsaGeneration : public testing::TestWithParam<TGenerationCase> {};

TEST_P(AsaGeneration, DetectedFromTheLibraryFile) {
    auto Session = NewSession(GetParam().LibraryFile);
    // Loads the library without connecting, so this test needs neither a database nor a server.
    Session->InternalNeedLibrary();
    EXPECT_EQ(Session->sql_lib_version, GetParam().Generation);
    // Compares just the five marker characters, since the field is a fixed array and need not end
    // in a null.
    EXPECT_EQ(std::memcmp(Session->sqlca.sqlcaid, "SQLCA", 5), 0);
    // This field holds the length of the area in bytes.
    EXPECT_EQ(Session->sqlca.sqlcabc, 136);
    // Old libraries get the module record's version references; from 7 on they stay empty.
    const std::int16_t* Version = Session->minfo.sqlpp_version_ptr;
    // Generation 5 shares the value 4 with generation 4, and only generation 6 has its own. The
    // pointer is tested first so that a missing reference fails the assertion instead of being
    // read.
    if (GetParam().Generation <= 5)
        ASSERT_TRUE(Version && *Version == 4);
    else if (GetParam().Generation == 6)
        ASSERT_TRUE(Version && *Version == 6);
    else
        EXPECT_EQ(Version, nullptr);
}

// Every generation connects, answers connection information, commits and disconnects, which takes
// the old call forms (module record after the SQLCA) below 7.
TEST_P(AsaGeneration, ConnectsCommitsAndDisconnects) {
    TTempDir Dir;
    // The stem is kept apart from the path because the server reports it as the database name.
    const String DbName = UniqueName("gen");
    const String File = Dir.File(DbName + ".db");
    ASSERT_EQ(CreateDatabase(File), 0);
    auto Session = NewDbaSession(File, stServer, GetParam().LibraryFile);
    // With exceptions on, a failing call ends the test where it happens and not at a later check.
    Session->SetWantExceptions(true);
    Session->Open();
    ASSERT_TRUE(Session->Connected());
    String Name;
    EXPECT_TRUE(Session->GetConnectionInfo(ciDatabaseName, Name));
    EXPECT_TRUE(SameText(Name, DbName)) << Name;
    Session->Commit();
    EXPECT_EQ(Session->LastErrorCode(), 0) << Session->LastError();
    Session->Close();
    EXPECT_FALSE(Session->Connected());
}

// The names keep their .dll form on purpose: turning them into the file names of this platform is
// part of what is tested. Generations 5 and 4 follow a different naming pattern.
const TGenerationCase GenerationCases[] = {
    {"dblib17.dll", 17}, {"dblib16.dll", 16}, {"dblib12.dll", 12}, {"dblib11.dll", 11},
    {"dblib10.dll", 10}, {"dblib9.dll", 9},   {"dblib8.dll", 8},   {"dblib7.dll", 7},
    {"dblib6.dll", 6},   {"dbl50t.dll", 5},   {"dbl40t.dll", 4},
};
// Case names may hold only letters, digits and underscores, so the generation is used and not the
// file name with its dot. The numbers must stay unique, as duplicate case names are refused.
INSTANTIATE_TEST_SUITE_P(EngineFiles, AsaGeneration, testing::ValuesIn(GenerationCases),
                         [](const auto& Info) { return std::to_string(Info.param.Generation); });

TEST(AsaLibrary, DefaultLibraryFileIsFoundAlongTheLibrarySearchPath) {
    // The framework's search walks LD_LIBRARY_PATH at load time, so pointing it at the build tree is
    // what a user of the bundled engine does.
    setenv("LD_LIBRARY_PATH", LibDir().c_str(), 1);
    // No library file or path is assigned, so the default name and the search alone decide what is
    // loaded.
    TAsaSession Session(nullptr);
    EXPECT_EQ(Session.LibraryFile(), "dblib7.dll");
    Session.InternalNeedLibrary();
    ASSERT_NE(Session.LibraryHandle(), nullptr);
    EXPECT_EQ(Session.sql_lib_version, 7);
    // The default "dblib7.dll" has been turned into "libdblib7.so", which shows that the name was
    // mapped before the search.
    EXPECT_NE(GetModuleFileName(Session.LibraryHandle()).find("libdblib7.so"), String::npos);
}

TEST(AsaLibrary, OptionalEntryPointsStayEmptyAndMissingOnesRaise) {
    // The generation-4 library lacks db_version_check and the newer utility entry points.
    auto Session = NewSession("dbl40t.dll");
    // Optional entry points can be tested for null before use, so loading must succeed without
    // them.
    Session->InternalNeedLibrary();
    EXPECT_EQ(Session->db_version_check, nullptr);
    EXPECT_EQ(Session->db_change_nchar_charset, nullptr);
    EXPECT_EQ(Session->db_string_ping_server, nullptr);
    EXPECT_FALSE(Session->TimeChange()) << "no db_time_change: answers false without a call";
    // Required entry points are never null: a missing one is the raising stand-in.
    for (void* P : {reinterpret_cast<void*>(Session->db_init), reinterpret_cast<void*>(Session->db_backup),
                    reinterpret_cast<void*>(Session->dbpp_setoption)})
        EXPECT_NE(P, nullptr);
}

TEST(AsaLibrary, AMissingRequiredEntryPointRaisesWithCodeZero) {
    Tdb_backup Proc = nullptr;
    AsaResolveProc(nullptr, "db_backup", Proc);
    ASSERT_NE(Proc, nullptr);
    try {
        Proc(nullptr, 0, 0, 0, nullptr);
        FAIL() << "the stand-in must raise";
    } catch (const EOrvanException& E) {
        EXPECT_EQ(E.Message(), "Function not supported by this version of the Database Interface library");
        EXPECT_EQ(E.ErrorCode(), 0);
    }
    // Called in the old form of a generation below 7, the stand-in still raises instead of being
    // entered through the wrong signature.
    Tdbpp_commit Commit = nullptr;
    AsaResolveProc(nullptr, "dbpp_commit", Commit);
    Tsqlca Ca{};
    Tminfo Mi{};
    EXPECT_THROW(AsaCallDbpp(Commit, 5, &Ca, &Mi, 0u), EOrvanException);
}

// --- server modes --------------------------------------------------------------------------------------

class AsaConnect : public testing::Test {
protected:
    // Creates the database file but starts no server: each test picks the mode that does or does
    // not start one.
    void SetUp() override { ASSERT_EQ(CreateDatabase(File), 0); }
    TTempDir Dir;
    // Servers and databases take their names from this stem. It is unique, so a server left by
    // another test cannot be mistaken for this one.
    String Name = UniqueName("demo");
    String File = Dir.File(Name + ".db");
};

TEST_F(AsaConnect, ServerModeStartsTheServerNamedAfterTheFile) {
    auto Session = NewDbaSession(File, stServer);
    Session->Open();
    ASSERT_TRUE(Session->Connected());
    // A session that opened its own connection hands out the address of its own area, which is
    // what another session can take over through SetHandle.
    EXPECT_EQ(Session->Handle(), &Session->sqlca);
    String Engine, Database;
    EXPECT_TRUE(Session->GetConnectionInfo(ciEngineName, Engine));
    EXPECT_TRUE(Session->GetConnectionInfo(ciDatabaseName, Database));
    EXPECT_TRUE(SameText(Engine, Name)) << Engine;
    EXPECT_TRUE(SameText(Database, Name)) << Database;
    // This is the generation of the server, held apart from sql_lib_version, which describes the
    // client library.
    EXPECT_EQ(Session->sql_eng_version, 17);
    EXPECT_FALSE(Session->GetLibraryVersion().empty());
}

TEST_F(AsaConnect, ClientModeConnectsToARunningServer) {
    // Server must stay open for the whole test, since the client session relies on the server it
    // started.
    auto Server = NewDbaSession(File, stServer);
    Server->Open();
    auto Client = NewDbaSession(File, stClient);
    Client->Open();
    ASSERT_TRUE(Client->Connected());
    String Engine;
    EXPECT_TRUE(Client->GetConnectionInfo(ciEngineName, Engine));
    EXPECT_TRUE(SameText(Engine, Name));
}

TEST_F(AsaConnect, ClientModeWithoutAServerFailsWithTheServerNotFoundMessage) {
    auto Session = NewDbaSession(File, stClient);
    // Replaces the engine name by one that no server has, so the connect cannot reach a server by
    // chance.
    Session->SetLoginEngineName("nosuchserver");
    int Errors = 0;
    Session->SetOnError([&](TObject*) { ++Errors; });
    try {
        Session->Open();
        FAIL() << "connect must raise";
    } catch (const EAsaException& E) {
        EXPECT_EQ(E.ErrorCode(), -100);
        // The text is built as "Error", the code, the message and the SQLSTATE in brackets.
        EXPECT_EQ(E.Message(), "Error -100: Database server not found (08W01)");
        // The exception and LastError carry the same text, so a caller may use either one.
        EXPECT_EQ(E.Message(), Session->LastError());
    }
    EXPECT_EQ(Session->LastErrorCode(), -100);
    // The event fires once for the failed connect, in addition to the exception and not in place
    // of it.
    EXPECT_EQ(Errors, 1);
    EXPECT_FALSE(Session->Connected());
    EXPECT_NE(Session->LibraryHandle(), nullptr) << "a failed connect keeps the library loaded";
}

TEST_F(AsaConnect, WrongPasswordFailsWithTheInvalidLogonMessageAndNeverShowsThePassword) {
    auto Session = NewDbaSession(File, stServer);
    // A distinctive text, so that finding it in a message can only mean that the password was
    // shown.
    const String Wrong = "Wr0ngSecret-" + TestPassword();
    Session->SetLoginPassword(Wrong);
    std::vector<String> Seen;
    // Both message events feed one list, because the connection parameters could appear in a trace
    // line as well as in a server message.
    Session->SetOnDebugMessage([&](TObject*, const String& Msg) { Seen.push_back(Msg); });
    Session->SetOnServerMessage(
        [&](TObject*, TServerMessageType, int, const String& Msg) { Seen.push_back(Msg); });
    try {
        Session->Open();
        FAIL() << "connect must raise";
    } catch (const EAsaException& E) {
        EXPECT_EQ(E.ErrorCode(), -103);
        EXPECT_EQ(E.Message(), "Error -103: Invalid user ID or password (28000)");
        EXPECT_EQ(E.Message().find(Wrong), String::npos);
    }
    EXPECT_FALSE(Session->Connected());
    EXPECT_EQ(Session->LastError().find(Wrong), String::npos);
    for (const String& S : Seen)
        EXPECT_EQ(S.find(Wrong), String::npos) << S;
    // The debug callback was released with the failed connect.
    EXPECT_EQ(Session->RegisteredCallback(DB_CALLBACK_DEBUG_MESSAGE), nullptr);
}

TEST_F(AsaConnect, AnOldLibraryStopsTheServerItStartedForARefusedLogin) {
    // Generation 5 and older leave an autostarted server behind when the login is refused; the session
    // stops it and still reports the refusal, with the refusal's SQLSTATE (the calls: AsaCalls).
    auto Session = NewDbaSession(File, stClient, "dbl50t.dll");
    Session->SetClientParams("dbf=" + File);
    Session->SetLoginPassword("wrong-" + TestPassword());
    try {
        Session->Open();
        FAIL() << "connect must raise";
    } catch (const EAsaException& E) {
        // Stopping the server is a further call to the library. This text shows that its outcome
        // does not replace the error of the refused login.
        EXPECT_EQ(E.Message(), "Error -103: Invalid user ID or password (28000)");
    }
    EXPECT_EQ(Session->LastErrorCode(), -103);
}

TEST(AsaConnectQuoting, APasswordWithSeparatorsAndQuotesConnectsAsOneValue) {
    TTempDir Dir;
    const String Name = UniqueName("quoted");
    const String File = Dir.File(Name + ".db");
    // Pasted unquoted, this would end the password at "se" and add dbn=other as a parameter of its
    // own. The embedded quote also rules out simply putting quotes around the text.
    const String Password = "se;cr\"et;dbn=other";
    ASSERT_EQ(CreateDatabase(File, Password), 0);
    auto Session = NewDbaSession(File, stServer);
    Session->SetLoginPassword(Password);
    Session->Open();
    String Database;
    ASSERT_TRUE(Session->GetConnectionInfo(ciDatabaseName, Database));
    EXPECT_TRUE(SameText(Database, Name)) << "the password's text did not pick another database";
    Session->Close();
    // The same text cut at its first separator is a wrong password, not a shorter right one.
    Session->SetLoginPassword("se");
    // If the first connect had been cut at the separator, "se" would have been the text sent then.
    // Its refusal shows that the server holds the full password.
    EXPECT_THROW(Session->Open(), EAsaException);
    EXPECT_EQ(Session->LastErrorCode(), -103);
}

TEST_F(AsaConnect, WorkgroupModeStartsTheServerOnceAndJoinsItAfterwards) {
    auto First = NewDbaSession(File, stWorkgroup);
    First->Open();
    ASSERT_TRUE(First->Connected());
    // First stays open, so the server is already there and Second has to join it. A matching
    // engine name shows that no second server was started under another name.
    auto Second = NewDbaSession(File, stWorkgroup);
    Second->Open();
    ASSERT_TRUE(Second->Connected());
    String Engine;
    EXPECT_TRUE(Second->GetConnectionInfo(ciEngineName, Engine));
    EXPECT_TRUE(SameText(Engine, Name));
}

TEST_F(AsaConnect, WorkgroupModeWaitsForTheConnectionMutexHeldByAnotherProcess) {
    // The peer takes the mutex, prints a line and keeps hold for 1500 ms.
    const String Command = String(ASA_WORKGROUP_PEER) + " hold-mutex 1500";
    FILE* Peer = popen(Command.c_str(), "r");
    ASSERT_NE(Peer, nullptr);
    char Line[128] = {};
    // Waiting for this line before the clock starts makes sure that Open meets a mutex already
    // held.
    ASSERT_NE(fgets(Line, sizeof Line, Peer), nullptr);
    // fgets keeps the line end, so it is part of the comparison.
    ASSERT_STREQ(Line, "held\n");
    const auto Start = GetTickCount64();
    auto Session = NewDbaSession(File, stWorkgroup);
    Session->Open();
    const auto Waited = GetTickCount64() - Start;
    EXPECT_TRUE(Session->Connected());
    // The limit is 500 ms below the hold time, because part of the hold has passed before Start is
    // taken. The upper limit catches a wait that does not end with the release.
    EXPECT_GE(Waited, 1000u) << "the connect must wait for the other process's hold";
    EXPECT_LT(Waited, 10000u);
    // pclose waits for the peer and returns its exit status, so 0 also means that the peer
    // finished without an error.
    EXPECT_EQ(pclose(Peer), 0);
}

TEST_F(AsaConnect, WorkgroupModeRacesASecondProcessForTheSameServer) {
    // The peer inherits the password through the environment, which keeps it off the command line.
    // It has to be set before popen starts the process.
    setenv("ASA_PEER_PASSWORD", TestPassword().c_str(), 1);
    const String Command =
        String(ASA_WORKGROUP_PEER) + " connect " + LibDir() + " dblib17.dll " + File + " DBA 500";
    // Nothing is read from the peer before Open, so that the two connects can overlap. Whichever
    // comes first starts the server and the other joins it.
    FILE* Peer = popen(Command.c_str(), "r");
    ASSERT_NE(Peer, nullptr);
    auto Session = NewDbaSession(File, stWorkgroup);
    Session->Open();
    EXPECT_TRUE(Session->Connected());
    char Line[256] = {};
    ASSERT_NE(fgets(Line, sizeof Line, Peer), nullptr);
    // rfind from position 0 can only match at the start, so this is a test for the prefix.
    EXPECT_EQ(String(Line).rfind("connected ", 0), 0u) << Line;
    EXPECT_EQ(pclose(Peer), 0);
    EXPECT_EQ(String(Line).find(TestPassword()), String::npos);
    // Removed so that processes started by later tests do not inherit the password.
    unsetenv("ASA_PEER_PASSWORD");
}

TEST_F(AsaConnect, ConnectingRunsInTheLibraryDirectoryAndRestoresTheCurrentDirectory) {
    // The current directory belongs to the whole process, so a connect that did not restore it
    // would affect the code that runs afterwards.
    const String Before = GetCurrentDir();
    auto Session = NewDbaSession(File, stServer);
    std::vector<String> DirsDuringConnect;
    // The debug callback is registered ahead of the connect, so the handler can sample the
    // directory while the connect is still running.
    Session->SetOnDebugMessage(
        [&](TObject*, const String&) { DirsDuringConnect.push_back(GetCurrentDir()); });
    Session->Open();
    EXPECT_EQ(GetCurrentDir(), Before);
    ASSERT_FALSE(DirsDuringConnect.empty()) << "the engine traces its connect";
    // Both sides are brought to the same form first, so a relative path or a missing final
    // separator does not count as a difference.
    EXPECT_EQ(IncludeTrailingPathDelimiter(DirsDuringConnect.front()),
              IncludeTrailingPathDelimiter(ExpandFileName(LibDir())));
}

TEST_F(AsaConnect, ALibraryDirectoryThatVanishedFailsTheConnectWithThePathMessage) {
    // The library stays mapped when its directory is removed; the connect can no longer change into it.
    TTempDir LibCopy;
    std::filesystem::copy_file(IncludeTrailingPathDelimiter(LibDir()) + "libdblib17.so",
                               LibCopy.File("libdblib17.so"));
    auto Session = NewDbaSession(File, stServer);
    Session->SetLibraryPath(LibCopy.Path());
    // Loads the copy while it still exists. Left to Open, the load would fail first and the test
    // would not reach the change of directory.
    Session->InternalNeedLibrary();
    // Read before the directory goes, because the expected message must contain this path.
    const String Location = Session->LibraryLocation();
    ASSERT_FALSE(Location.empty());
    std::filesystem::remove_all(LibCopy.Path());
    const String Before = GetCurrentDir();
    try {
        Session->Open();
        FAIL() << "the connect must fail";
    } catch (const EAsaException& E) {
        EXPECT_EQ(E.Message(), "Could not find database library path (" + Location + ")");
        // The failure arises in the session and not in the engine, so there is no SQL code to
        // report.
        EXPECT_EQ(E.ErrorCode(), 0);
    }
    EXPECT_FALSE(Session->Connected());
    EXPECT_EQ(GetCurrentDir(), Before);
}

// --- foreign handles -----------------------------------------------------------------------------------

TEST_F(AsaConnect, AForeignHandleIsUsedAndReleasedWithoutDisconnectingIt) {
    // Owner is declared before Guest and so is destroyed after it. Guest's pointer into Owner's
    // area therefore stays valid for as long as Guest exists.
    auto Owner = NewDbaSession(File, stServer);
    Owner->Open();
    auto Guest = NewSession();
    int After = 0;
    Guest->SetAfterConnect([&](TObject*) { ++After; });
    Guest->SetHandle(Owner->Handle());
    EXPECT_TRUE(Guest->Connected());
    // Guest does not copy the area but works on Owner's, so both sessions see the same SQL codes.
    EXPECT_EQ(Guest->sqlcaptr, &Owner->sqlca);
    // Taking over a handle counts as connecting, so the event fires although no connect call is
    // made.
    EXPECT_EQ(After, 1);
    String Database;
    EXPECT_TRUE(Guest->GetConnectionInfo(ciDatabaseName, Database));
    EXPECT_TRUE(SameText(Database, Name));
    Guest->Close();
    // Close points the session back to its own area, so nothing in Guest refers to Owner any
    // longer.
    EXPECT_EQ(Guest->sqlcaptr, &Guest->sqlca);
    String Again;
    EXPECT_TRUE(Owner->GetConnectionInfo(ciDatabaseName, Again)) << "the owner's connection stays open";
}

TEST(AsaHandle, AnAreaWithoutTheSqlcaMarkerIsRejectedAndThePreviousAreaKept) {
    auto Session = NewSession();
    Tsqlca Bogus{};
    // Differs from the expected marker in the fourth character only, so a check of just the first
    // letters would let it through.
    std::memcpy(Bogus.sqlcaid, "SQLDA", 5);
    try {
        Session->SetHandle(&Bogus);
        FAIL() << "an invalid handle must raise";
    } catch (const EAsaException& E) {
        EXPECT_EQ(E.Message(), "Invalid database handle");
        EXPECT_EQ(E.ErrorCode(), 0);
    }
    // The rejected area must not be kept, because it is a local variable here and ends with the
    // test.
    EXPECT_EQ(Session->sqlcaptr, &Session->sqlca);
    EXPECT_FALSE(Session->Connected());
}

// --- options after connecting --------------------------------------------------------------------------

struct TSetupCase {
    TAsaTransIsolation Isolation;
    bool RowCounts;
    // Option values are read back as text, so the level is expected as a digit and the switch as
    // ON or OFF.
    const char* IsolationText;
    const char* RowCountsText;
};
void PrintTo(const TSetupCase& C, std::ostream* Os) {
    *Os << "isolation " << C.IsolationText << ", row_counts " << C.RowCountsText;
}

// AsaConnect already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class AsaSetup : public AsaConnect, public testing::WithParamInterface<TSetupCase> {};

TEST_P(AsaSetup, OptionsAreEstablishedAfterConnecting) {
    auto Session = NewDbaSession(File, stServer);
    // Both properties are set before Open, so the values read below were established by the
    // connect. GetOption asks the server and does not return the stored property.
    Session->SetTransIsolation(GetParam().Isolation);
    Session->SetWantRowCounts(GetParam().RowCounts);
    Session->Open();
    String Value;
    ASSERT_TRUE(Session->GetOption("isolation_level", Value)) << Session->LastError();
    EXPECT_EQ(Value, GetParam().IsolationText);
    ASSERT_TRUE(Session->GetOption("row_counts", Value));
    EXPECT_TRUE(SameText(Value, GetParam().RowCountsText)) << Value;
    // The session has this constraint option off in each case, independent of the two parameters.
    ASSERT_TRUE(Session->GetOption("ansi_update_constraints", Value));
    EXPECT_TRUE(SameText(Value, "OFF")) << Value;
}

// atUnchanged expects "0", the level that a new connection has when nobody sets one. The other
// rows map to 1, 2 and 3.
INSTANTIATE_TEST_SUITE_P(Table, AsaSetup,
                         testing::Values(TSetupCase{atUnchanged, true, "0", "ON"},
                                         TSetupCase{atReadCommitted, false, "1", "OFF"},
                                         TSetupCase{atReapeatableRead, true, "2", "ON"},
                                         TSetupCase{atSerializable, true, "3", "ON"}),
                         orvan::test::PrintedCaseName());

TEST_F(AsaConnect, ChangingTheIsolationWhileConnectedSetsTheOption) {
    auto Session = NewDbaSession(File, stServer);
    Session->Open();
    Session->SetTransIsolation(atReadUncommitted);
    // Two changes in a row show that the later one wins, and 3 cannot be a value left from
    // connecting.
    Session->SetTransIsolation(atSerializable);
    String Value;
    ASSERT_TRUE(Session->GetOption("isolation_level", Value));
    EXPECT_EQ(Value, "3");
    // The property changes but the server is left alone, so from here on the two differ on
    // purpose.
    Session->SetTransIsolation(atUnchanged);
    ASSERT_TRUE(Session->GetOption("isolation_level", Value));
    EXPECT_EQ(Value, "3") << "atUnchanged sets nothing";
    EXPECT_EQ(Session->TransIsolation(), atUnchanged);
}

TEST_F(AsaConnect, AnOptionTheServerRefusesIsRecordedOrRaisedByWantExceptions) {
    auto Session = NewDbaSession(File, stServer);
    Session->Open();
    // Without WantExceptions the refusal is reported by the return value and LastError only. The
    // same call below raises.
    EXPECT_FALSE(Session->SetOption("isolation_level", "not-a-level"));
    EXPECT_LT(Session->LastErrorCode(), 0);
    EXPECT_EQ(Session->LastError().rfind("Error ", 0), 0u) << Session->LastError();
    Session->SetWantExceptions(true);
    EXPECT_THROW((void)Session->SetOption("isolation_level", "not-a-level"), EAsaException);
}

// --- transactions ----------------------------------------------------------------------------------------

TEST_F(AsaConnect, RollbackUndoesAndCommitKeepsWhatTheTransactionDid) {
    auto Session = NewDbaSession(File, stServer);
    Session->Open();
    ASSERT_EQ(ExecImm(*Session, "CREATE TABLE t (id INT PRIMARY KEY)"), 0) << Session->sqlca.sqlcode;
    // Ends the transaction that created the table, so that the rollback below can undo only the
    // insert.
    Session->Commit();
    Session->StartTransaction();
    EXPECT_TRUE(Session->InTransaction());
    ASSERT_EQ(ExecImm(*Session, "INSERT INTO t VALUES (1)"), 0);
    Session->Rollback();
    EXPECT_FALSE(Session->InTransaction());
    // Starts at -1, so a query that leaves the variable alone is not mistaken for an empty table.
    long long Count = -1;
    ASSERT_EQ(QueryInt(*Session, "SELECT COUNT(*) FROM t", Count), 0);
    EXPECT_EQ(Count, 0);
    ASSERT_EQ(ExecImm(*Session, "INSERT INTO t VALUES (2)"), 0);
    Session->Commit();
    // A second connection sees only what was committed.
    auto Other = NewDbaSession(File, stClient);
    Other->Open();
    ASSERT_EQ(QueryInt(*Other, "SELECT COUNT(*) FROM t", Count), 0);
    // Row 1 was rolled back and row 2 committed, so the other connection counts 1.
    EXPECT_EQ(Count, 1);
}

TEST_F(AsaConnect, CloseCommitsPendingWorkOnlyWithCommitOnDisconnect) {
    // Each round uses a table of its own, so the count of the second round does not depend on the
    // first.
    for (bool CommitOnDisconnect : {false, true}) {
        auto Session = NewDbaSession(File, stWorkgroup);
        Session->Open();
        const String Table = CommitOnDisconnect ? "kept" : "dropped";
        ASSERT_EQ(ExecImm(*Session, "CREATE TABLE " + Table + " (id INT)"), 0);
        // Commits the CREATE at once. The insert that follows is then the only work pending when
        // Close runs.
        Session->Commit();
        ASSERT_EQ(ExecImm(*Session, "INSERT INTO " + Table + " VALUES (1)"), 0);
        Session->SetCommitOnDisconnect(CommitOnDisconnect);
        Session->Close();
        // Reopening the same session object gives a new connection, so the count shows what
        // reached the database and not what the old transaction saw.
        Session->Open();
        long long Count = -1;
        ASSERT_EQ(QueryInt(*Session, "SELECT COUNT(*) FROM " + Table, Count), 0);
        EXPECT_EQ(Count, CommitOnDisconnect ? 1 : 0) << Table;
    }
}

// --- Check
// --------------------------------------------------------------------------------------------------

TEST_F(AsaConnect, CheckReportsErrorsAndWarningsInTheirOwnForms) {
    auto Session = NewDbaSession(File, stServer);
    Session->Open();
    int Errors = 0;
    Session->SetOnError([&](TObject*) { ++Errors; });

    // ExecImm leaves its outcome in the SQLCA and the session takes no notice until Check reads
    // it. That is why each statement is followed by a Check.
    ExecImm(*Session, "SELECT * FROM no_such_table");
    EXPECT_FALSE(Session->Check(nullptr, 0, 0, false));
    EXPECT_EQ(Session->LastErrorCode(), -141);
    EXPECT_EQ(Session->LastError(), "Error -141: Table 'no_such_table' not found (42W33)");
    EXPECT_EQ(Errors, 1);

    ExecImm(*Session, "SELECT * FROM no_such_table");
    // The last argument asks for an exception. The event still fires first, which brings the count
    // from 1 to 2.
    EXPECT_THROW(Session->Check(nullptr, 0, 0, true), EAsaException);
    EXPECT_EQ(Errors, 2);

    ASSERT_EQ(ExecImm(*Session, "CREATE TABLE w (id INT)"), 0);
    ExecImm(*Session, "DELETE FROM w"); // nothing to delete: the "row not found" warning
    // A positive code is a warning and a negative one an error. This makes sure that the warning
    // path is really tested.
    ASSERT_GT(Session->sqlcaptr->sqlcode, 0);
    EXPECT_FALSE(Session->Check(nullptr, 0, 0, true)) << "warnings never raise";
    EXPECT_EQ(Session->LastErrorCode(), 100);
    EXPECT_EQ(Session->LastError(), "Warning: Row not found (02000)");
    EXPECT_EQ(Errors, 2) << "warnings fire no OnError";

    ASSERT_EQ(ExecImm(*Session, "INSERT INTO w VALUES (1)"), 0);
    // A success also clears the stored message and code, so the earlier warning does not linger.
    EXPECT_TRUE(Session->Check(nullptr, 0, 0, true));
    EXPECT_EQ(Session->LastError(), "");
    EXPECT_EQ(Session->LastErrorCode(), 0);
}

TEST_F(AsaConnect, APushedErrorSurvivesACleanUpCallAndComesBackOnPop) {
    auto Session = NewDbaSession(File, stServer);
    Session->Open();
    ExecImm(*Session, "SELECT * FROM missing_table");
    // Evaluates the current failure and keeps it aside, so that later statements may overwrite the
    // SQLCA.
    Session->CheckPushError();
    const String Saved = Session->LastError();
    EXPECT_EQ(Session->LastErrorCode(), -141);
    ASSERT_EQ(ExecImm(*Session, "CREATE TABLE cleanup (id INT)"), 0); // the clean-up call succeeds
    // Shows that the clean-up really replaced the current state by a success. Otherwise the pop
    // below would prove nothing.
    EXPECT_TRUE(Session->Check(nullptr, 0, 0, false));
    EXPECT_EQ(Session->LastErrorCode(), 0);
    // Answers for the saved state and not for the last statement, so it returns false although
    // that one succeeded. The saved error is not used up: the second pop below still finds it.
    EXPECT_FALSE(Session->CheckPopError(false));
    EXPECT_EQ(Session->LastErrorCode(), -141);
    EXPECT_EQ(Session->LastError(), Saved);
    try {
        (void)Session->CheckPopError(true);
        FAIL() << "a saved error is raised when asked";
    } catch (const EAsaException& E) {
        EXPECT_EQ(E.ErrorCode(), -141);
        EXPECT_EQ(E.Message(), Saved);
    }
    // A saved success pops as success.
    ASSERT_EQ(ExecImm(*Session, "INSERT INTO cleanup VALUES (1)"), 0);
    // Replaces the saved error by a success.
    Session->CheckPushError();
    ExecImm(*Session, "SELECT * FROM missing_table");
    // The last statement failed, but the saved success decides, so nothing is raised even with the
    // argument true and the code returns to 0.
    EXPECT_TRUE(Session->CheckPopError(true));
    EXPECT_EQ(Session->LastErrorCode(), 0);
}

TEST_F(AsaConnect, RollbackWithoutAConnectionIsRecordedOrRaisedByWantExceptions) {
    auto Session = NewDbaSession(File, stServer);
    // The session was never opened. Even so the failure is recorded like one from the engine, with
    // a code, a text and an SQLSTATE.
    Session->Rollback();
    EXPECT_EQ(Session->LastErrorCode(), SQLE_NOT_CONNECTED);
    EXPECT_EQ(Session->LastError(), "Error -101: Not connected to a database (08003)");
    Session->SetWantExceptions(true);
    EXPECT_THROW(Session->Rollback(), EAsaException);
}

} // namespace
