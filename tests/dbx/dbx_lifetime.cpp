// Reference-counted lifetime through the interfaces: the last release frees an object (its connection
// ends), and objects that outlive the one they came from answer with errors instead of reaching it.
// Under AddressSanitizer these tests also show that nothing freed is touched and nothing leaks.
#include "platform/rtl/Exceptions.h"
#include "tests/dbx/DbxTestSupport.h"

namespace dbxtest {
namespace {

using namespace orvan;

// Two rows are enough to stop in the middle of a result: after one next() another row is still
// waiting, so a later failure cannot be mistaken for the end of the data.
class Lifetime : public TDbxTest {
protected:
    void SetUp() override {
        TDbxTest::SetUp();
        Exec("create table t(i int)");
        Exec("insert into t values(1)");
        Exec("insert into t values(2)");
    }
};

TEST_F(Lifetime, CountsGoUpAndDownAndTheIdentityIsAnswered) {
    TDbxRef<ISQLCommand> C = NewCommand();
    // AddRef and Release return the count after the change, and NewCommand hands over the only
    // reference. A count of 2 here therefore means that nothing else holds the command.
    EXPECT_EQ(C->AddRef(), 2u);
    EXPECT_EQ(C->Release(), 1u);
    void* Obj = nullptr;
    EXPECT_EQ(C->QueryInterface(IID_ISQLCommand, &Obj), S_OK);
    EXPECT_EQ(Obj, static_cast<void*>(C.Get()));
    // Obj is a plain pointer that no holder looks after, so the reference it stands for must be
    // given back by hand.
    EXPECT_EQ(C->Release(), 1u) << "QueryInterface added a reference";
    EXPECT_EQ(C->QueryInterface(IID_IInterface, &Obj), S_OK);
    C->Release();
    // Obj still holds the address from the call before. A failed request must clear it, or the
    // caller would go on with a pointer it has no reference for.
    EXPECT_EQ(C->QueryInterface(IID_ISQLCursor, &Obj), E_NOINTERFACE);
    EXPECT_EQ(Obj, nullptr);
}

TEST_F(Lifetime, ReleasingTheLastReferenceOfAConnectionEndsItsSession) {
    // Pending work of a connection without autocommit is committed when its session goes (the driver
    // connects with CommitOnDisconnect on): another connection sees it only after the release.
    TDbxRef<ISQLConnection> A = NewConnection();
    ASSERT_EQ(A->connect(ServerParams().c_str(), "DBA", TestPassword().c_str()), DBXERR_NONE);
    ASSERT_EQ(A->SetOption(eConnAutoCommit, 0), DBXERR_NONE);
    {
        // The block ends the command's life before the connection is released, so the final count
        // below concerns the connection alone.
        TDbxRef<ISQLCommand> C;
        ASSERT_EQ(A->getSQLCommand(C.Put()), DBXERR_NONE);
        TDbxRef<ISQLCursor> None;
        ASSERT_EQ(C->executeImmediate("insert into t values(3)", None.Put()), DBXERR_NONE) << ErrorText(*C);
    }
    const auto Count = [&] {
        TDbxRef<ISQLCommand> Q = NewCommand();
        TDbxRef<ISQLCursor> R = Query(Q, "select count(*) from t");
        EXPECT_EQ(R->next(), DBXERR_NONE);
        return GetLong(*R, 1);
    };
    // Detach takes the pointer out of the holder without releasing it, which lets the test see the
    // count of 0. A Release through the holder's own pointer would be followed by a second one in
    // its destructor.
    EXPECT_EQ(A.Detach()->Release(), 0u);
    // Two rows come from SetUp and the third from the connection that has just ended.
    EXPECT_EQ(Count(), 3);
}

TEST_F(Lifetime, ACursorThatOutlivesItsCommandAnswersWithAnErrorOfItsOwn) {
    TDbxRef<ISQLCommand> C = NewCommand();
    TDbxRef<ISQLCursor> R = Query(C, "select i from t order by i");
    ASSERT_EQ(R->next(), DBXERR_NONE);
    // This drops the last reference to the command; the cursor does not keep it alive.
    C.Reset();
    EXPECT_EQ(R->next(), DBXERR_SQLERROR);
    std::int32_t V = 0;
    LongBool Blank = 0;
    EXPECT_EQ(R->getLong(1, &V, &Blank), DBXERR_SQLERROR);
    std::uint16_t Count = 0;
    EXPECT_EQ(R->getColumnCount(&Count), DBXERR_SQLERROR);
    // With the command gone, the text has to come from the cursor itself, whose messages are
    // otherwise those of the command.
    const String Text = ErrorText(*R);
    EXPECT_NE(Text.find("command has been released"), String::npos) << Text;
}

TEST_F(Lifetime, ACursorStopsReadingWhenItsCommandRunsAnotherStatement) {
    TDbxRef<ISQLCommand> C = NewCommand();
    TDbxRef<ISQLCursor> First = Query(C, "select i from t order by i");
    ASSERT_EQ(First->next(), DBXERR_NONE);
    EXPECT_EQ(GetLong(*First, 1), 1);
    TDbxRef<ISQLCursor> Second = Query(C, "select 'x' as s, 99 as n");
    EXPECT_EQ(First->next(), DBXERR_SQLERROR);
    std::int32_t V = 0;
    LongBool Blank = 0;
    // Column 1 of the second statement is a string, so a type mismatch here would mean that the
    // cursor had looked into the new result. The error shows that its validity is checked first.
    EXPECT_EQ(First->getLong(1, &V, &Blank), DBXERR_SQLERROR) << "never a value of the other statement";
    EXPECT_NE(ErrorText(*C).find("no longer valid"), String::npos);
    ASSERT_EQ(Second->next(), DBXERR_NONE);
    EXPECT_EQ(GetLong(*Second, 2), 99);
    // The new statement is prepared but not executed, and that alone makes the open cursor
    // invalid.
    ASSERT_EQ(C->prepare("select 1", 0), DBXERR_NONE);
    EXPECT_EQ(Second->next(), DBXERR_SQLERROR) << "a prepare ends the cursor too";
}

TEST_F(Lifetime, ACursorStopsReadingWhenItsConnectionDisconnects) {
    TDbxRef<ISQLCommand> C = NewCommand();
    TDbxRef<ISQLCursor> R = Query(C, "select i from t order by i");
    ASSERT_EQ(R->next(), DBXERR_NONE);
    // Unlike in the tests above, the command and the connection object both stay alive; only the
    // session ends.
    ASSERT_EQ(FConnection->disconnect(), DBXERR_NONE);
    EXPECT_EQ(R->next(), DBXERR_SQLERROR);
    std::int32_t V = 0;
    LongBool Blank = 0;
    EXPECT_EQ(R->getLong(1, &V, &Blank), DBXERR_SQLERROR);
}

TEST_F(Lifetime, ACommandThatOutlivesItsConnectionFailsWithAMessage) {
    TDbxRef<ISQLCommand> C = NewCommand();
    TDbxRef<ISQLCursor> R = Query(C, "select i from t order by i");
    ASSERT_EQ(R->next(), DBXERR_NONE);
    TDbxRef<ISQLMetaData> M;
    ASSERT_EQ(FConnection->getSQLMetaData(M.Put()), DBXERR_NONE);
    // Neither the command, its cursor nor the metadata object keeps the connection alive, so all
    // three are left without one here.
    FConnection.Reset();
    EXPECT_EQ(R->next(), DBXERR_SQLERROR);
    TDbxRef<ISQLCursor> Again;
    EXPECT_EQ(C->executeImmediate("select 1", Again.Put()), DBXERR_SQLERROR);
    EXPECT_FALSE(Again);
    EXPECT_NE(ErrorText(*C), "");
    // Setting the option needs no connection. Preparing a procedure by name does, and its message
    // says so.
    ASSERT_EQ(C->SetOption(eCommStoredProc, 1), DBXERR_NONE);
    EXPECT_EQ(C->prepare("some_proc", 0), DBXERR_SQLERROR);
    EXPECT_NE(ErrorText(*C).find("connection"), String::npos);
    TDbxRef<ISQLCursor> Tables;
    // A metadata request reports missing data in this state, where the command reports an SQL
    // error.
    EXPECT_EQ(M->getTables("", 0, Tables.Put()), DBXERR_NODATA) << "metadata without a connection";
    EXPECT_FALSE(Tables);
}

TEST_F(Lifetime, AMetadataCursorKeepsItsCommandButNotTheConnection) {
    TDbxRef<ISQLMetaData> M;
    ASSERT_EQ(FConnection->getSQLMetaData(M.Put()), DBXERR_NONE);
    TDbxRef<ISQLCursor> Tables;
    // The system flag brings in the catalog's tables, so rows are left after the first one and the
    // failure further down is not the end of the data.
    ASSERT_EQ(M->getTables("", eSQLTable | eSQLSystemTable, Tables.Put()), DBXERR_NONE) << ErrorText(*M);
    M.Reset();
    ASSERT_EQ(Tables->next(), DBXERR_NONE) << "the cursor holds the command that ran the query";
    FConnection.Reset();
    EXPECT_EQ(Tables->next(), DBXERR_SQLERROR);
    EXPECT_NE(ErrorText(*Tables), "");
}

TEST_F(Lifetime, AConnectionOutlivesTheDriverThatMadeIt) {
    TDbxRef<ISQLConnection> C = NewConnection();
    // The driver is released before connect, the step that needs the vendor library, so the
    // connection must hold on to what it uses by itself.
    FDriver.Reset();
    ASSERT_EQ(C->connect(ServerParams().c_str(), "DBA", TestPassword().c_str()), DBXERR_NONE)
        << ErrorText(*C);
    EXPECT_EQ(C->disconnect(), DBXERR_NONE);
}

TEST(DriverLibrary, ALibraryThatCannotBeLoadedOrHasNoEntryPointIsAnError) {
    EXPECT_THROW(TDbxDriverLibrary("/nonexistent/libnothing.so", "getSQLDriverORVAN"), EOSError);
    // The library file exists this time and just the entry point is missing; both failures come
    // from the constructor, so no half-made object is left.
    EXPECT_THROW(TDbxDriverLibrary(DBX_DRIVER_LIB, "getSQLDriverOTHER"), EOSError);
    TDbxDriverLibrary Library(DBX_DRIVER_LIB, "getSQLDriverORVAN");
    // Declared after Library and therefore released before it is destroyed.
    TDbxRef<ISQLDriver> D;
    ASSERT_EQ(Library.GetDriver(VendorLib(), "", D.Put()), DBXERR_NONE);
    EXPECT_TRUE(D);
    EXPECT_NE(Library.FileName().find("libdbexporvan.so"), String::npos);
}

} // namespace
} // namespace dbxtest
