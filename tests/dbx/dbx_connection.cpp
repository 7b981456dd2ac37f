// The driver, the connection and the trace records, through the interfaces of a library loaded by file
// name: connecting with host-style parameters, options, transactions and the error list.
#include <cstring>

#include "tests/dbx/DbxTestSupport.h"

namespace dbxtest {
namespace {

using namespace orvan;

// Trace records the callback received, with the client data of each.
struct TTraceLog {
    // The four vectors grow together, one entry each per record, so the same index describes the
    // same record in each of them.
    std::vector<String> Messages;
    std::vector<std::int32_t> ClientData;
    std::vector<std::int32_t> CallTypes;
    std::vector<std::int32_t> Categories;
};
// The callback has no fixture to hand, so it finds the running test's log here; while this is
// null, records are dropped.
TTraceLog* GTrace = nullptr;

std::int32_t TraceCallback(std::int32_t CallType, void* Info) {
    const auto* Desc = static_cast<const TSQLTraceDesc*>(Info);
    if (GTrace) {
        GTrace->CallTypes.push_back(CallType);
        // The length is bounded by the size of the text area, so a record that filled it without a
        // terminator would still be copied within its bounds.
        GTrace->Messages.emplace_back(Desc->pszTrace, strnlen(Desc->pszTrace, sizeof Desc->pszTrace));
        GTrace->ClientData.push_back(Desc->ClientData);
        GTrace->Categories.push_back(Desc->eTraceCat);
    }
    return 0;
}

// SetUp makes the log reachable but does not attach the callback; a test that wants records calls
// Trace on the connection it uses. That leaves the others to run with no callback at all.
class Connection : public TDbxTest {
protected:
    void SetUp() override {
        TDbxTest::SetUp();
        GTrace = &FLog;
    }
    // The base goes first, so records sent during its teardown still find FLog alive; after that
    // the pointer must not outlast the fixture.
    void TearDown() override {
        TDbxTest::TearDown();
        GTrace = nullptr;
    }
    void Trace(ISQLConnection& C, std::int32_t Info = 77) {
        // A failed ASSERT leaves just this helper, not the test that called it. Info comes back in
        // each record as ClientData.
        ASSERT_EQ(C.SetOption(eConnCallBack, reinterpret_cast<std::intptr_t>(&TraceCallback)), DBXERR_NONE);
        ASSERT_EQ(C.SetOption(eConnCallBackInfo, Info), DBXERR_NONE);
    }
    TTraceLog FLog;
};

TEST_F(Connection, TheEntryPointHandsOutADriverWhoseConnectionsConnectToTheEngine) {
    TDbxRef<ISQLCommand> Command = NewCommand();
    TDbxRef<ISQLCursor> Cursor = Query(Command, "select 40 + 2 as answer");
    ASSERT_TRUE(Cursor);
    ASSERT_EQ(Cursor->next(), DBXERR_NONE);
    EXPECT_EQ(GetLong(*Cursor, 1), 42);
    EXPECT_EQ(Cursor->next(), DBXERR_EOF);
}

TEST_F(Connection, DriverOptionsAcceptOnlyTheRestriction) {
    EXPECT_EQ(FDriver->SetOption(eDrvRestrict, 1), DBXERR_NONE);
    EXPECT_EQ(FDriver->SetOption(eDrvBlobSize, 1), DBXERR_NOTSUPPORTED);
    std::int16_t Len = 0;
    std::int32_t V = 0;
    // The restriction can be set but not read back.
    EXPECT_EQ(FDriver->GetOption(eDrvRestrict, &V, 4, &Len), DBXERR_NOTSUPPORTED);
}

TEST_F(Connection, AWrongPasswordFailsWith256AndAMessageThatDoesNotShowIt) {
    TDbxRef<ISQLConnection> C = NewConnection();
    const String Wrong = "NotThePassword-7781";
    EXPECT_EQ(C->connect(ServerParams().c_str(), "DBA", Wrong.c_str()), DBXERR_SQLERROR);
    const String Text = ErrorText(*C);
    EXPECT_NE(Text.find("Error -103"), String::npos) << Text;
    EXPECT_EQ(Text.find(Wrong), String::npos) << Text;
    EXPECT_EQ(Text.substr(Text.size() - 2), "\r\n");
    // Starts at -1 so that the 0 has to come from the call.
    std::int16_t Len = -1;
    EXPECT_EQ(C->getErrorMessageLen(&Len), DBXERR_NONE);
    EXPECT_EQ(Len, 0) << "reading the message emptied the list";
}

TEST_F(Connection, TracesFixedMessagesWithTheCallbackInformation) {
    TDbxRef<ISQLConnection> C = NewConnection();
    // The callback is attached before connect, so that the connect itself is recorded. The
    // ErrorText after << is evaluated only when the assertion fails and so adds no Error record to
    // a good run.
    Trace(*C, 4711);
    ASSERT_EQ(C->connect(ServerParams().c_str(), "DBA", TestPassword().c_str()), DBXERR_NONE)
        << ErrorText(*C);
    EXPECT_EQ(C->beginTransaction(1), DBXERR_NONE);
    EXPECT_EQ(C->commit(1), DBXERR_NONE);
    EXPECT_EQ(C->beginTransaction(2), DBXERR_NONE);
    EXPECT_EQ(C->rollback(2), DBXERR_NONE);
    std::int16_t Len = 0;
    // Asking for the length is itself traced as "ORVAN - Error", even with an empty list; it is
    // the sixth of the seven expected records.
    EXPECT_EQ(C->getErrorMessageLen(&Len), DBXERR_NONE);
    EXPECT_EQ(Len, 0);
    EXPECT_EQ(C->disconnect(), DBXERR_NONE);
    const std::vector<String> Expected = {"ORVAN - Connect",   "ORVAN - StartTransaction",
                                          "ORVAN - Commit",    "ORVAN - StartTransaction",
                                          "ORVAN - Rollback",  "ORVAN - Error",
                                          "ORVAN - Disconnect"};
    EXPECT_EQ(FLog.Messages, Expected);
    for (std::size_t i = 0; i < FLog.Messages.size(); ++i) {
        EXPECT_EQ(FLog.ClientData[i], 4711);
        EXPECT_EQ(FLog.CallTypes[i], cbTRACE);
        EXPECT_EQ(FLog.Categories[i], 0);
    }
    for (const String& M : FLog.Messages)
        EXPECT_EQ(M.find(TestPassword()), String::npos);
}

TEST_F(Connection, ALongStatementIsTracedCutToTheTextAreaWithItsTerminator) {
    Trace(*FConnection);
    // 8 + 2000 + 6 = 2014 characters. The trace keeps the first 1023 and a terminator. The prepare
    // succeeds, so the statement itself reaches the server uncut: a cut one would have an open
    // quote.
    const String Long = "select '" + String(2000, 'x') + "' as t";
    TDbxRef<ISQLCommand> C = NewCommand();
    ASSERT_EQ(C->prepare(Long.c_str(), 0), DBXERR_NONE) << ErrorText(*C);
    ASSERT_GE(FLog.Messages.size(), 2u);
    EXPECT_EQ(FLog.Messages[0], Long.substr(0, 1023));
    EXPECT_EQ(FLog.Messages[1], "ORVAN - Prepare");
}

TEST_F(Connection, WithoutACallbackNothingIsTracedAndNothingFails) {
    TDbxRef<ISQLCommand> C = NewCommand();
    EXPECT_EQ(C->prepare("select 1", 0), DBXERR_NONE);
    // GTrace points at FLog here, so an empty log means that no callback was made.
    EXPECT_TRUE(FLog.Messages.empty());
}

TEST_F(Connection, PasswordsInTracedStatementsAreMasked) {
    Trace(*FConnection);
    TDbxRef<ISQLCommand> C = NewCommand();
    TDbxRef<ISQLCursor> Cursor;
    ASSERT_EQ(C->executeImmediate("grant connect to carol identified by Secret99x", Cursor.Put()),
              DBXERR_NONE)
        << ErrorText(*C);
    ASSERT_FALSE(FLog.Messages.empty());
    for (const String& M : FLog.Messages)
        EXPECT_EQ(M.find("Secret99x"), String::npos) << M;
    // The mask replaces the password and leaves the rest of the text readable; the loop above
    // checks the later records for the password as well.
    EXPECT_EQ(FLog.Messages[0], "grant connect to carol identified by ***");
}

TEST_F(Connection, OptionsReadBackWhatWasSet) {
    EXPECT_EQ(FConnection->SetOption(eConnBlobSize, 321), DBXERR_NONE);
    std::int32_t V = 0;
    std::int16_t Len = 99;
    EXPECT_EQ(FConnection->GetOption(eConnBlobSize, &V, 4, &Len), DBXERR_NONE);
    EXPECT_EQ(V, 321);
    EXPECT_EQ(Len, 99) << "the length stays as it was";

    struct TIsolation {
        std::int32_t Set;
        std::int32_t Read;
    };
    // 0, 1 and 2 read back unchanged, while the larger 7 is accepted without an error and reads
    // back as 3.
    for (const TIsolation& I : {TIsolation{0, 0}, TIsolation{1, 1}, TIsolation{2, 2}, TIsolation{7, 3}}) {
        EXPECT_EQ(FConnection->SetOption(eConnTxnIsoLevel, I.Set), DBXERR_NONE) << ErrorText(*FConnection);
        EXPECT_EQ(FConnection->GetOption(eConnTxnIsoLevel, &V, 4, &Len), DBXERR_NONE);
        EXPECT_EQ(V, I.Read) << "set " << I.Set;
    }

    // This option is read into a single byte, and the 9 it starts with shows that the byte was
    // written.
    std::uint8_t B = 9;
    EXPECT_EQ(FConnection->SetOption(eConnAutoCommit, 0), DBXERR_NONE);
    EXPECT_EQ(FConnection->GetOption(eConnAutoCommit, &B, 1, &Len), DBXERR_NONE);
    EXPECT_EQ(B, 0);
    EXPECT_EQ(FConnection->SetOption(eConnAutoCommit, 1), DBXERR_NONE);
    EXPECT_EQ(FConnection->GetOption(eConnAutoCommit, &B, 1, &Len), DBXERR_NONE);
    EXPECT_EQ(B, 1);
    EXPECT_EQ(FConnection->GetOption(eConnBlockingMode, &B, 1, &Len), DBXERR_NONE);
    EXPECT_EQ(B, 0);

    // A text option goes in as a pointer cast to an integer. The one name set here is read back
    // through three options, and Len is its 10 characters without the terminator.
    const char Name[] = "DBA.orders";
    EXPECT_EQ(FConnection->SetOption(eConnQualifiedName, reinterpret_cast<std::intptr_t>(Name)), DBXERR_NONE);
    for (TSQLConnectionOption O : {eConnQualifiedName, eConnObjectName, eConnQuotedObjectName}) {
        char Buffer[64];
        std::memset(Buffer, 'x', sizeof Buffer);
        Len = -1;
        EXPECT_EQ(FConnection->GetOption(O, Buffer, sizeof Buffer, &Len), DBXERR_NONE);
        EXPECT_STREQ(Buffer, Name);
        EXPECT_EQ(Len, 10);
    }
    // Five bytes hold four characters and the terminator, so "DBA.orders" comes back as "DBA." The
    // answer is still DBXERR_NONE, so the code alone does not show the cut.
    char Small[5];
    EXPECT_EQ(FConnection->GetOption(eConnQualifiedName, Small, sizeof Small, &Len), DBXERR_NONE);
    EXPECT_STREQ(Small, "DBA.") << "cut to the buffer, terminated";
    for (TSQLConnectionOption O : {eConnCatalogName, eConnSchemaName}) {
        char Buffer[8] = "zzzz";
        EXPECT_EQ(FConnection->GetOption(O, Buffer, sizeof Buffer, &Len), DBXERR_NONE);
        EXPECT_STREQ(Buffer, "");
        EXPECT_EQ(Len, 0);
    }
    for (TSQLConnectionOption O : {eConnCatalogName, eConnSchemaName, eConnObjectName})
        EXPECT_EQ(FConnection->SetOption(O, 0), DBXERR_NONE);
}

TEST_F(Connection, UnlistedOptionsAnswer5AndChangeNothing) {
    EXPECT_EQ(FConnection->SetOption(eConnRoleName, 1), DBXERR_NOTSUPPORTED);
    EXPECT_EQ(FConnection->SetOption(eConnTimeOut, 1), DBXERR_NOTSUPPORTED);
    // Both outputs start with values of their own, so a refused read that touched either would be
    // seen.
    std::int32_t V = 1234;
    std::int16_t Len = 5;
    EXPECT_EQ(FConnection->GetOption(eConnHostName, &V, 4, &Len), DBXERR_NOTSUPPORTED);
    EXPECT_EQ(V, 1234);
    EXPECT_EQ(Len, 5);
}

TEST_F(Connection, TheServerVersionIsTheEngineVersionText) {
    char Buffer[64] = {};
    std::int16_t Len = 0;
    ASSERT_EQ(FConnection->GetOption(eConnServerVersion, Buffer, sizeof Buffer, &Len), DBXERR_NONE)
        << ErrorText(*FConnection);
    EXPECT_GT(Len, 0);
    EXPECT_EQ(std::strlen(Buffer), static_cast<std::size_t>(Len));
    EXPECT_NE(String(Buffer).find('.'), String::npos) << Buffer;
    // Room for two characters and the terminator. Len is the length copied, 2, and not that of the
    // whole version text.
    char Tiny[3];
    ASSERT_EQ(FConnection->GetOption(eConnServerVersion, Tiny, sizeof Tiny, &Len), DBXERR_NONE);
    EXPECT_EQ(Len, 2);
    EXPECT_EQ(Tiny[2], 0);
}

TEST_F(Connection, TheNativeHandleIsNotZeroWhileConnected) {
    std::int32_t Handle = 0;
    std::int16_t Len = 0;
    EXPECT_EQ(FConnection->GetOption(eConnNativeHandle, &Handle, 4, &Len), DBXERR_NONE);
    // For the handle the length is set to 4, whereas reading the blob size leaves it alone.
    EXPECT_EQ(Len, 4);
    EXPECT_NE(Handle, 0);
}

TEST_F(Connection, ASecondTransactionWhileOneIsActiveFailsWithTheMessage) {
    EXPECT_EQ(FConnection->beginTransaction(1), DBXERR_NONE);
    EXPECT_EQ(FConnection->beginTransaction(2), DBXERR_SQLERROR);
    EXPECT_EQ(ErrorText(*FConnection), "A user transaction is already in progress\r\n");
    // The refused second start leaves the first transaction active, so it can still be rolled back
    // under its own number.
    EXPECT_EQ(FConnection->rollback(1), DBXERR_NONE);
}

TEST_F(Connection, ARolledBackTransactionLeavesNoRowAndACommittedOneStays) {
    Exec("create table t(i int)");
    ASSERT_EQ(FConnection->beginTransaction(1), DBXERR_NONE);
    Exec("insert into t values(1)");
    ASSERT_EQ(FConnection->rollback(1), DBXERR_NONE);
    ASSERT_EQ(FConnection->beginTransaction(2), DBXERR_NONE);
    Exec("insert into t values(2)");
    ASSERT_EQ(FConnection->commit(2), DBXERR_NONE);
    // A second connection reads the table, so the result does not rest on the state of the first.
    // Row 1 was rolled back and row 2 committed: the count is 1 and the maximum 2.
    TDbxRef<ISQLConnection> Other = NewConnection();
    ASSERT_EQ(Other->connect(ServerParams().c_str(), "DBA", TestPassword().c_str()), DBXERR_NONE);
    TDbxRef<ISQLCommand> C;
    ASSERT_EQ(Other->getSQLCommand(C.Put()), DBXERR_NONE);
    TDbxRef<ISQLCursor> Cursor = Query(C, "select count(*), max(i) from t");
    ASSERT_EQ(Cursor->next(), DBXERR_NONE);
    EXPECT_EQ(GetLong(*Cursor, 1), 1);
    EXPECT_EQ(GetLong(*Cursor, 2), 2);
    // Cursor and command are let go before the connection they came from is disconnected.
    Cursor.Reset();
    C.Reset();
    EXPECT_EQ(Other->disconnect(), DBXERR_NONE);
}

TEST_F(Connection, ABareServerNameIsTheEngineAndTheDatabaseName) {
    // A database started under a name: the bare name reaches it as engine and database name alike.
    TDbxRef<ISQLConnection> C = NewConnection();
    // The process number keeps runs side by side on one machine from meeting under the same server
    // name.
    const String Name = "dbxbare" + std::to_string(::getpid());
    TDbxRef<ISQLConnection> Starter = NewConnection();
    const String File = FDir.File("named.db");
    ASSERT_EQ(CreateDatabase(File), 0);
    // Starter stays connected until C is done: it brought up the database that the bare name has
    // to reach.
    ASSERT_EQ(Starter->connect(("eng=" + Name + ";dbn=" + Name + ";dbf=" + File).c_str(), "DBA",
                               TestPassword().c_str()),
              DBXERR_NONE)
        << ErrorText(*Starter);
    ASSERT_EQ(C->connect(Name.c_str(), "DBA", TestPassword().c_str()), DBXERR_NONE) << ErrorText(*C);
    EXPECT_EQ(C->disconnect(), DBXERR_NONE);
    EXPECT_EQ(Starter->disconnect(), DBXERR_NONE);
}

TEST_F(Connection, ServerTypeServerConnectsAsAWorkgroupWithTheParametersAsServerParameters) {
    // The engine and database parameters start (or find) the shared server of the workgroup mode.
    const String File = FDir.File("group.db");
    ASSERT_EQ(CreateDatabase(File), 0);
    const String Name = "dbxgroup" + std::to_string(::getpid());
    // A and B connect with the same parameters, and A is still connected when B comes. B makes the
    // table and A counts its rows, which works only if both reach one database.
    const String Params = "ServerType=server;eng=" + Name + ";dbf=" + File;
    TDbxRef<ISQLConnection> A = NewConnection();
    ASSERT_EQ(A->connect(Params.c_str(), "DBA", TestPassword().c_str()), DBXERR_NONE) << ErrorText(*A);
    TDbxRef<ISQLConnection> B = NewConnection();
    ASSERT_EQ(B->connect(Params.c_str(), "DBA", TestPassword().c_str()), DBXERR_NONE) << ErrorText(*B);
    TDbxRef<ISQLCommand> C;
    ASSERT_EQ(B->getSQLCommand(C.Put()), DBXERR_NONE);
    TDbxRef<ISQLCursor> Made;
    ASSERT_EQ(C->executeImmediate("create table shared_t(i int)", Made.Put()), DBXERR_NONE) << ErrorText(*C);
    TDbxRef<ISQLCommand> OnA;
    ASSERT_EQ(A->getSQLCommand(OnA.Put()), DBXERR_NONE);
    TDbxRef<ISQLCursor> R = Query(OnA, "select count(*) from shared_t");
    ASSERT_TRUE(R) << "both connections reach the same database";
    ASSERT_EQ(R->next(), DBXERR_NONE);
    EXPECT_EQ(GetLong(*R, 1), 0);
    OnA.Reset();
    R.Reset();
    C.Reset();
    EXPECT_EQ(B->disconnect(), DBXERR_NONE);
    EXPECT_EQ(A->disconnect(), DBXERR_NONE);
}

TEST_F(Connection, PendingWorkIsCommittedAtDisconnectUnlessTheParametersSayOtherwise) {
    Exec("create table pending(i int)");
    struct TCase {
        const char* Params;
        std::int32_t Value;
        bool Kept;
    };
    // Each case inserts its own value, so the counts do not mix in the one table. The default
    // keeps 1, CommitOnDisconnect=false drops 2, and the key in lower case with "on" keeps 3.
    for (const TCase& T : {TCase{"", 1, true}, TCase{";CommitOnDisconnect=false", 2, false},
                           TCase{";commitondisconnect=on", 3, true}}) {
        SCOPED_TRACE(T.Params);
        TDbxRef<ISQLConnection> C = NewConnection();
        ASSERT_EQ(C->connect((ServerParams() + T.Params).c_str(), "DBA", TestPassword().c_str()), DBXERR_NONE)
            << ErrorText(*C);
        // With automatic commit on, the insert would be committed at once and would survive in the
        // second case too.
        ASSERT_EQ(C->SetOption(eConnAutoCommit, 0), DBXERR_NONE);
        TDbxRef<ISQLCommand> Cmd;
        ASSERT_EQ(C->getSQLCommand(Cmd.Put()), DBXERR_NONE);
        ASSERT_EQ(Cmd->prepare("insert into pending values(?)", 1), DBXERR_NONE) << ErrorText(*Cmd);
        std::int32_t V = T.Value;
        ASSERT_EQ(Cmd->setParameter(1, 0, paramIN, fldINT32, 0, 0, 0, 4, &V, 0), DBXERR_NONE);
        TDbxRef<ISQLCursor> None;
        ASSERT_EQ(Cmd->execute(None.Put()), DBXERR_NONE) << ErrorText(*Cmd);
        Cmd.Reset();
        ASSERT_EQ(C->disconnect(), DBXERR_NONE);
        // Counted through the fixture's own connection after the other has disconnected, when its
        // work is either committed or rolled back.
        TDbxRef<ISQLCommand> Q = NewCommand();
        TDbxRef<ISQLCursor> R = Query(Q, "select count(*) from pending where i = " + std::to_string(T.Value));
        ASSERT_EQ(R->next(), DBXERR_NONE);
        EXPECT_EQ(GetLong(*R, 1), T.Kept ? 1 : 0);
    }
}

TEST_F(Connection, AnUnknownBareServerNameFailsWithTheEnginesMessage) {
    TDbxRef<ISQLConnection> C = NewConnection();
    EXPECT_EQ(C->connect("nosuchserver_dbx", "DBA", TestPassword().c_str()), DBXERR_SQLERROR);
    // Just the form of the engine's message is checked, not a particular code.
    EXPECT_NE(ErrorText(*C).find("Error -"), String::npos);
}

} // namespace
} // namespace dbxtest
