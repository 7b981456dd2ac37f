// TAsaSQL cursor side against the bundled engine: statement numbers from the session's pool by library
// generation, prepare and describe, column names, the fetch count of updatable and long-column cursors,
// the cursor name and options word, procedure calls described at open, close with autocommit, and the
// statement that Prepare shares between opening and executing.
#include <malloc.h>

#include <string>

#include "tests/asa/sql_Support.h"
#include "tests/support/CaseName.h"

namespace sqltest {
namespace {

// Fixture for the tests that need a table of known content: ids 1 to 30, v holding 'v1' to 'v30',
// and a long column l. The expected row counts and first values below are derived from these rows,
// so a change here has to be carried into them.
class SqlCursor : public TSqlTest {
protected:
    // False when the engine refuses CREATE PROCEDURE as a statement it does not know (-130).
    bool CreateProcedure(const String& Text) {
        // Three outcomes: -130 returns false and lets the caller skip its test, another negative
        // code is recorded as a failure, and zero or above is success. The failure is not fatal,
        // so the commit still runs and the function still returns true.
        const int Code = asatest::ExecImm(*Session, Text);
        if (Code == -130) return false;
        EXPECT_GE(Code, 0) << Text;
        Exec("commit");
        return true;
    }
    void SetUp() override {
        TSqlTest::SetUp();
        // A fatal assertion in the base SetUp only leaves that function. Without this check the
        // statements below would run even though the connection may not exist.
        if (HasFatalFailure()) return;
        Exec("create table n (id int primary key, v varchar(10), l long varchar)");
        for (int i = 1; i <= 30; ++i)
            Exec("insert into n values (" + std::to_string(i) + ", 'v" + std::to_string(i) + "', 'long')");
        Exec("commit");
    }
};

// An update has no result columns, so preparing it succeeds but leaves nothing to fetch into: no
// fields, a block of zero bytes and a null descriptor. The ids start at 1, so id = 0 would match
// no row even if the statement ran.
TEST_F(SqlCursor, AStatementWithoutResultColumnsPreparesWithoutRowBuffers) {
    const String Text = "update n set v = 'x' where id = 0";
    auto SQL = NewSQL();
    ASSERT_TRUE(SQL->PrepareOpen(Text)) << SQL->LastError();
    EXPECT_TRUE(SQL->IsPreparedOpen());
    EXPECT_EQ(SQL->GetFieldCount(), 0);
    EXPECT_EQ(SQL->BlockBytes(), 0u);
    EXPECT_EQ(SQL->sqlda_open, nullptr);
    // Describe on a fresh statement prepares the text and answers whether it has columns.
    auto Other = NewSQL();
    EXPECT_FALSE(Other->Describe(Text));
    EXPECT_TRUE(Other->IsPreparedOpen());
}

TEST_F(SqlCursor, DescribeAnswersTrueForAQueryAndKeepsItsStatement) {
    auto SQL = NewSQL();
    ASSERT_TRUE(SQL->Describe("select id, v from n"));
    EXPECT_EQ(SQL->GetFieldCount(), 2);
    // Counted after the first Describe, so the comparison below isolates the second one: the same
    // text must be answered from the statement already held, without another prepare.
    const int Prepares = Calls().Prepare;
    ASSERT_TRUE(SQL->Describe("select id, v from n"));
    EXPECT_EQ(Calls().Prepare, Prepares);
}

// One cursor form and the rows per fetch it should settle on. The name labels the test, and
// ReadOnly goes straight into Open.
struct TFetchCountCase {
    const char* Name;
    const char* Query;
    bool ReadOnly;
    int Expected; // with MaxFetchCount 1000
};
// GoogleTest finds this overload by the argument's type. Without it a case would be printed as the
// raw bytes of the struct.
void PrintTo(const TFetchCountCase& C, std::ostream* Os) {
    *Os << C.Name;
}

class SqlFetchCount : public SqlCursor, public ::testing::WithParamInterface<TFetchCountCase> {};

TEST_P(SqlFetchCount, OnlyReadOnlyCursorsWithoutLongColumnsFetchBlocks) {
    auto SQL = NewSQL();
    // The limit is far above the 30 rows, so a fetch count of 1 can only come from the kind of
    // cursor, not from the setting.
    SQL->SetMaxFetchCount(1000);
    ASSERT_TRUE(SQL->Open(GetParam().Query, {}, GetParam().ReadOnly)) << SQL->LastError();
    EXPECT_EQ(SQL->FetchCount(), GetParam().Expected);
    int Rows = 0;
    // First positions the cursor and also answers whether there is a row, so the same loop would
    // count zero for an empty result.
    for (bool Have = SQL->First(); Have; Have = SQL->Next())
        ++Rows;
    EXPECT_EQ(Rows, 30);
    // FetchCount is what the statement reports; the recorded widths are what was asked of the
    // library. A cursor that reports 1 must also never request more than one row.
    for (std::uint16_t Width : Calls().FetchWidths)
        EXPECT_LE(Width, GetParam().Expected);
    // Integer division makes this a bound for the single-row cases: 30 / 1 demands at least 30
    // fetches, while 30 / 1000 is 0 and demands nothing of the block case.
    EXPECT_GE(Calls().FetchArray, 30 / GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cursors, SqlFetchCount,
    ::testing::Values(TFetchCountCase{"read-only", "select id, v from n order by id", true, 1000},
                      TFetchCountCase{"updatable", "select id, v from n order by id", false, 1},
                      TFetchCountCase{"long column", "select id, l from n order by id", true, 1}),
    [](const ::testing::TestParamInfo<TFetchCountCase>& I) {
        // GoogleTest accepts only letters, digits and underscores in a parameter name, so
        // "read-only" becomes "read_only" and "long column" becomes "long_column".
        std::string N = I.param.Name;
        for (char& C : N)
            if (C == ' ' || C == '-') C = '_';
        return N;
    });

TEST_F(SqlCursor, TheCursorIsNamedAfterItsStatementNumber) {
    // Three statements of the session take three numbers; the third cursor names the third.
    auto A = NewSQL(), B = NewSQL(), C = NewSQL();
    // A and B are only prepared, never opened. That is enough for them to hold their numbers while
    // C gets its own.
    ASSERT_TRUE(A->PrepareOpen("select id from n"));
    ASSERT_TRUE(B->PrepareOpen("select v from n"));
    ASSERT_TRUE(C->OpenRead("select id, v from n order by id", {}));
    ASSERT_NE(C->stmt_open, 0);
    const String Expected = "ORVAN-" + std::to_string(C->stmt_open);
    // Checked fatally because back() on an empty vector is undefined.
    ASSERT_FALSE(Calls().Cursors.empty());
    // The name is compared twice: as the library received it and as the statement reports it. With
    // statement number 3 both would be "ORVAN-3".
    EXPECT_EQ(Calls().Cursors.back(), Expected);
    EXPECT_EQ(C->CursorName(), Expected);
    EXPECT_NE(A->stmt_open, C->stmt_open);
    EXPECT_NE(B->stmt_open, C->stmt_open);
}

// Names are compared without regard to case, but a renamed column keeps its own spelling: the
// third column, ID, clashes with id and becomes ID_2. The counter goes on from the previous clash,
// and the unrelated v stays as it is.
TEST_F(SqlCursor, DuplicateColumnNamesGetAnUnderscoreAndACounter) {
    auto SQL = NewSQL();
    ASSERT_TRUE(SQL->OpenRead("select id, id, v as ID, v from n where id = 1", {})) << SQL->LastError();
    ASSERT_EQ(SQL->GetFieldCount(), 4);
    EXPECT_EQ(SQL->GetFieldName(0), "id");
    EXPECT_EQ(SQL->GetFieldName(1), "id_1");
    EXPECT_EQ(SQL->GetFieldName(2), "ID_2");
    EXPECT_EQ(SQL->GetFieldName(3), "v");
    // The changed name must work for lookup too, since "id" alone could not tell the two columns
    // apart.
    EXPECT_EQ(SQL->GetFieldValue("id_1").AsInteger(), 1);
}

// A client library file and the generation number the session must report after loading it.
struct TGenerationCase {
    const char* LibraryFile;
    int Generation;
};
void PrintTo(const TGenerationCase& C, std::ostream* Os) {
    *Os << C.LibraryFile;
}
std::string GenerationName(const ::testing::TestParamInfo<TGenerationCase>& I) {
    return "Generation" + std::to_string(I.param.Generation);
}

// Runs each test once per client library. It builds its own two-row table instead of using
// SqlCursor's, because the connection has to be made with the library of the case.
class SqlGeneration : public TSqlTest, public ::testing::WithParamInterface<TGenerationCase> {
protected:
    void SetUp() override {
        Connect(GetParam().LibraryFile);
        if (HasFatalFailure()) return;
        // The tests branch on the generation of the case, so a session that loaded another one
        // would be held to the wrong expectations. The assertion stops before the table is
        // created.
        ASSERT_EQ(Session->sql_lib_version, GetParam().Generation);
        Exec("create table n (id int primary key, v varchar(10))");
        Exec("insert into n values (1, 'one')");
        Exec("insert into n values (2, 'two')");
        Exec("commit");
    }
};

TEST_P(SqlGeneration, ADroppedStatementNumberIsOfferedToTheNextPrepareFromGeneration6) {
    auto SQL = NewSQL();
    ASSERT_TRUE(SQL->PrepareOpen("select id from n")) << SQL->LastError();
    // Kept in a local because UnprepareOpen and the next prepare both change stmt_open.
    const std::int16_t First = SQL->stmt_open;
    SQL->UnprepareOpen();
    ASSERT_TRUE(SQL->PrepareOpen("select v from n")) << SQL->LastError();
    // The sizes are fatal assertions since the checks below index into both lists. Two prepares
    // and one drop also show that nothing else was prepared or dropped in between.
    ASSERT_EQ(Calls().PrepareNumbers.size(), 2u);
    ASSERT_EQ(Calls().DropNumbers.size(), 1u);
    EXPECT_EQ(Calls().DropNumbers[0], First);
    TAsaStatementPool* Pool = Session->StatementPool();
    if (GetParam().Generation <= 5) {
        // The library numbers statements itself: the pool stays empty and every prepare passes 0.
        EXPECT_EQ(Pool->Count(), 0);
        EXPECT_EQ(Calls().PrepareNumbers, (std::vector<std::int16_t>{0, 0}));
    } else {
        // The first prepare passes 0 because there is no number to offer yet. The second passes
        // the number that was just dropped, and the statement ends up with that same number.
        EXPECT_EQ(Calls().PrepareNumbers[0], 0);
        EXPECT_EQ(Calls().PrepareNumbers[1], First);
        EXPECT_EQ(SQL->stmt_open, First);
        // Fatal because the next line goes through the pointer. Being found is not enough: the
        // entry must be marked as taken again, or another statement could be offered the same
        // number.
        ASSERT_NE(Pool->Find(First), nullptr);
        EXPECT_TRUE(Pool->Find(First)->Taken());
    }
    // Either way the statement opens, fetches and scrolls in the call form of its generation.
    ASSERT_TRUE(SQL->OpenRead("select v from n order by id", {})) << SQL->LastError();
    // OpenRead already stands on the first row, so the value is read without a call to First.
    EXPECT_EQ(SQL->GetFieldValue(0).AsString(), "one");
    ASSERT_TRUE(SQL->Next());
    EXPECT_EQ(SQL->GetFieldValue(0).AsString(), "two");
    // The failed Next runs past the second row. Last, Prev and MoveTo then have to bring the
    // cursor back from there.
    EXPECT_FALSE(SQL->Next());
    ASSERT_TRUE(SQL->Last());
    EXPECT_EQ(SQL->GetFieldValue(0).AsString(), "two");
    ASSERT_TRUE(SQL->Prev());
    EXPECT_EQ(SQL->GetFieldValue(0).AsString(), "one");
    // Positions count from zero, so 1 names the second row, the one holding "two". Curr then reads
    // the row the cursor was moved to.
    ASSERT_TRUE(SQL->MoveTo(1));
    ASSERT_TRUE(SQL->Curr());
    EXPECT_EQ(SQL->GetFieldValue(0).AsString(), "two");
    SQL->Close();
    EXPECT_FALSE(SQL->Opened());
}

TEST_P(SqlGeneration, ALongColumnNameKeepsAllItsCharactersAboveGeneration4) {
    const String Long = "a_column_name_of_exactly_forty_chars_xyz";
    // Guards the constant: a shorter name could fit into the old limit and the test would no
    // longer show any cut.
    ASSERT_EQ(Long.size(), 40u);
    auto SQL = NewSQL();
    ASSERT_TRUE(SQL->OpenRead("select id as " + Long + ", v from n order by id", {})) << SQL->LastError();
    ASSERT_EQ(SQL->GetFieldCount(), 2);
    // Generation 4 keeps the first 30 characters, here "a_column_name_of_exactly_forty"; the later
    // ones keep all 40.
    EXPECT_EQ(SQL->GetFieldName(0), GetParam().Generation > 4 ? Long : Long.substr(0, 30));
    EXPECT_EQ(SQL->GetFieldName(1), "v");
    EXPECT_EQ(SQL->GetFieldValue(0).AsInteger(), 1);
}

INSTANTIATE_TEST_SUITE_P(Libraries, SqlGeneration,
                         ::testing::Values(TGenerationCase{"dbl40t.dll", 4}, TGenerationCase{"dbl50t.dll", 5},
                                           TGenerationCase{"dblib6.dll", 6}, TGenerationCase{"dblib9.dll", 9},
                                           TGenerationCase{"dblib12.dll", 12},
                                           TGenerationCase{"dblib17.dll", 17}),
                         GenerationName);

// The settings given to a statement, followed by the options word and isolation level that the
// library must receive when it opens.
struct TOptionsCase {
    TAsaCursorType CursorType;
    bool ReadOnly;
    TAsaTransIsolation Isolation;
    // The expected words are sums of parts: 0x0002 for read-only or 0x1000 for updatable, 0x0040
    // once an isolation is chosen, and a part for some cursor types. An insensitive read-only
    // cursor with read uncommitted is 0x0400 + 0x0040 + 0x0002 = 0x0442.
    std::uint32_t Options;
    // Level 0 stands for both atUnchanged and atReadUncommitted. Only the 0x0040 in the options
    // word tells them apart.
    std::int16_t Level;
};

// What CTest and a failure show for the case.
void PrintTo(const TOptionsCase& C, std::ostream* Os) {
    *Os << "cursor type " << int(C.CursorType) << (C.ReadOnly ? " read-only" : " updatable") << " isolation "
        << int(C.Isolation);
}

class SqlOptions : public SqlCursor, public ::testing::WithParamInterface<TOptionsCase> {};

TEST_P(SqlOptions, TheOptionsWordFollowsReadOnlyCursorTypeAndIsolation) {
    auto SQL = NewSQL();
    SQL->SetCursorType(GetParam().CursorType);
    SQL->SetTransIsolation(GetParam().Isolation);
    ASSERT_TRUE(SQL->Open("select id, v from n order by id", {}, GetParam().ReadOnly)) << SQL->LastError();
    // Exactly one recorded open means that index 0 belongs to this cursor.
    ASSERT_EQ(Calls().OpenOptions.size(), 1u);
    EXPECT_EQ(Calls().OpenOptions[0], GetParam().Options);
    EXPECT_EQ(Calls().OpenIsolation[0], GetParam().Level);
    // Reading a row shows that the engine accepts the word, not only that it was put together as
    // expected.
    ASSERT_TRUE(SQL->First());
    EXPECT_EQ(SQL->GetFieldValue(0).AsInteger(), 1);
}

INSTANTIATE_TEST_SUITE_P(Words, SqlOptions,
                         ::testing::Values(TOptionsCase{actDefault, true, atUnchanged, 0x0002, 0},
                                           TOptionsCase{actDynamicScroll, false, atUnchanged, 0x1000, 0},
                                           TOptionsCase{actFixedScroll, true, atUnchanged, 0x0082, 0},
                                           TOptionsCase{actInsensitive, true, atReadUncommitted, 0x0442, 0},
                                           TOptionsCase{actNoScroll, true, atReadCommitted, 0x0046, 1},
                                           TOptionsCase{actUnique, false, atReapeatableRead, 0x1840, 2},
                                           TOptionsCase{actDefault, false, atSerializable, 0x1040, 3}),
                         orvan::test::PrintedCaseName());

TEST_F(SqlCursor, AUniqueCursorIsDescribedAgainAtEachOpen) {
    auto SQL = NewSQL();
    SQL->SetCursorType(actUnique);
    ASSERT_TRUE(SQL->OpenRead("select id, v from n order by id", {})) << SQL->LastError();
    // The column count, the columns, then the columns of the whole block of a read-only cursor.
    EXPECT_EQ(Calls().DescribeCursor, 3);
    EXPECT_EQ(SQL->GetFieldValue(1).AsString(), "v1");
}

TEST_F(SqlCursor, AUniqueCursorDescribedAtOpenKeepsALongColumnName) {
    const String Long = "a_column_name_of_exactly_forty_chars_xyz";
    auto SQL = NewSQL();
    SQL->SetCursorType(actUnique);
    ASSERT_TRUE(SQL->OpenRead("select v as " + Long + ", id from n order by id", {})) << SQL->LastError();
    EXPECT_EQ(SQL->GetFieldName(0), Long);
    // The lookup uses all 40 characters, so it would fail if the describe after opening put back a
    // shortened name.
    EXPECT_EQ(SQL->GetFieldValue(Long).AsString(), "v1");
    EXPECT_GE(Calls().DescribeNames, 2); // after prepare and again after open
}

TEST_F(SqlCursor, ClosingCommitsUnderAutoCommitButNotInsideATransaction) {
    auto SQL = NewSQL();
    ASSERT_TRUE(SQL->OpenRead("select id from n", {}));
    // Cleared just before Close so that commits made while opening do not count. The two later
    // parts of the test do the same.
    Calls().Commit = 0;
    SQL->Close();
    EXPECT_EQ(Calls().Commit, 1);
    EXPECT_EQ(Calls().Close, 1);
    EXPECT_FALSE(SQL->Opened());

    // Same text and same statement as before, now inside an explicit transaction: a commit at
    // close would end the caller's transaction early.
    Session->StartTransaction();
    ASSERT_TRUE(SQL->OpenRead("select id from n", {}));
    Calls().Commit = 0;
    SQL->Close();
    EXPECT_EQ(Calls().Commit, 0);
    // Ends the transaction first, so that the last part depends on the autocommit setting alone.
    Session->Commit();

    // Here no transaction was started explicitly. Closing must still leave the commit to the
    // caller.
    Session->SetAutoCommit(false);
    ASSERT_TRUE(SQL->OpenRead("select id from n", {}));
    Calls().Commit = 0;
    SQL->Close();
    EXPECT_EQ(Calls().Commit, 0);
}

TEST_F(SqlCursor, OpeningTheSameTextAgainReusesItsStatementAndANewTextDropsIt) {
    auto SQL = NewSQL();
    ASSERT_TRUE(SQL->OpenRead("select id from n order by id", {}));
    const std::int16_t First = SQL->stmt_open;
    ASSERT_TRUE(SQL->OpenRead("select id from n order by id", {}));
    EXPECT_EQ(Calls().Prepare, 1);
    // The second OpenRead closes the cursor left open by the first, yet prepares nothing: one
    // close and still one prepare.
    EXPECT_EQ(Calls().Close, 1);
    ASSERT_TRUE(SQL->OpenRead("select v from n order by id", {}));
    EXPECT_EQ(Calls().Prepare, 2);
    // The new statement may be given the old number again by the pool, so comparing numbers would
    // prove nothing. The list of drops shows that the old statement was released, and just once.
    EXPECT_EQ(Calls().DropNumbers, (std::vector<std::int16_t>{First}));
    EXPECT_EQ(SQL->GetFieldValue(0).AsString(), "v1");
}

TEST_F(SqlCursor, PrepareSharesOneStatementThatIsDroppedOnce) {
    auto SQL = NewSQL();
    int Unprepares = 0;
    SQL->SetAfterUnprepare([&](TObject*) { ++Unprepares; });
    ASSERT_TRUE(SQL->Prepare("select id, v from n order by id")) << SQL->LastError();
    EXPECT_EQ(Calls().Prepare, 1);
    EXPECT_TRUE(SQL->IsPreparedOpen());
    EXPECT_TRUE(SQL->IsPreparedExecute());
    // The opening side and the executing side hold the same number after a single prepare, so
    // releasing one must take the other into account.
    EXPECT_EQ(SQL->stmt_exec, SQL->stmt_open);
    const std::int16_t Number = SQL->stmt_open;
    ASSERT_TRUE(SQL->OpenReadPrepared({}));
    EXPECT_EQ(SQL->GetFieldValue(0).AsInteger(), 1);
    // Both sides are released, in this order, but the library must see one drop and the event must
    // fire once. A second drop could hit a number already handed to another statement.
    SQL->UnprepareOpen();
    SQL->UnprepareExecute();
    EXPECT_EQ(Calls().DropNumbers, (std::vector<std::int16_t>{Number}));
    EXPECT_EQ(Unprepares, 1);
    // The number stays in the pool after the drop, marked as free, which is what lets a later
    // prepare offer it again.
    EXPECT_FALSE(Session->StatementPool()->Find(Number)->Taken());
}

TEST_F(SqlCursor, AFailedPrepareTakesNoNumberAndRaisesOnlyWithWantExceptions) {
    auto SQL = NewSQL();
    // With exceptions off the failure is reported by the false result and a negative error code.
    // No drop may follow, because no statement came into being.
    EXPECT_FALSE(SQL->PrepareOpen("select from where"));
    EXPECT_LT(SQL->LastErrorCode(), 0);
    EXPECT_FALSE(SQL->IsPreparedOpen());
    EXPECT_EQ(Session->StatementPool()->Count(), 0);
    EXPECT_EQ(Calls().Drop, 0);
    SQL->SetWantExceptions(true);
    // The same text must now raise. The setting is switched back afterwards so that the last open
    // reports failure by its result.
    EXPECT_THROW((void)SQL->PrepareOpen("select from where"), EAsaException);
    // The statement is usable afterwards.
    SQL->SetWantExceptions(false);
    ASSERT_TRUE(SQL->OpenRead("select id from n order by id", {}));
}

TEST_F(SqlCursor, AnOpenOfAMissingTableFailsAndLeavesTheCursorClosed) {
    auto SQL = NewSQL();
    // Only the outcome is checked, not whether preparing or opening was the step that failed.
    EXPECT_FALSE(SQL->OpenRead("select * from missing_table", {}));
    EXPECT_FALSE(SQL->Opened());
    EXPECT_LT(SQL->LastErrorCode(), 0);
}

TEST_F(SqlCursor, EventsFireAroundPrepareOpenAndClose) {
    auto SQL = NewSQL();
    std::vector<std::string> Log;
    SQL->SetAfterPrepare([&](TObject*) { Log.push_back("AfterPrepare"); });
    SQL->SetBeforeOpen([&](TObject*) { Log.push_back("BeforeOpen"); });
    SQL->SetAfterOpen([&](TObject*) { Log.push_back("AfterOpen"); });
    SQL->SetBeforeClose([&](TObject*) { Log.push_back("BeforeClose"); });
    SQL->SetAfterClose([&](TObject*) { Log.push_back("AfterClose"); });
    SQL->SetAfterUnprepare([&](TObject*) { Log.push_back("AfterUnprepare"); });
    ASSERT_TRUE(SQL->OpenRead("select id from n", {}));
    // Unpreparing an open cursor closes it first. That is why the two close events come before
    // AfterUnprepare although the test never calls Close.
    SQL->UnprepareOpen();
    EXPECT_EQ(Log, (std::vector<std::string>{"AfterPrepare", "BeforeOpen", "AfterOpen", "BeforeClose",
                                             "AfterClose", "AfterUnprepare"}));
}

// The columns of a call are not known after preparing: the field count is 0 then and becomes 2
// only once the cursor is open.
TEST_F(SqlCursor, AProcedureCallIsDescribedWhenOpened) {
    if (!CreateProcedure("create procedure numbers_below(in lim int) result (num int, txt varchar(10)) begin "
                         "select id, v from n where id < lim order by id end"))
        GTEST_SKIP() << "the engine does not take procedures yet";
    auto SQL = NewSQL();
    ASSERT_TRUE(SQL->PrepareOpen("call numbers_below(4)")) << SQL->LastError();
    EXPECT_TRUE(SQL->multi_result_set);
    EXPECT_TRUE(SQL->Resumable());
    EXPECT_EQ(SQL->GetFieldCount(), 0);
    ASSERT_TRUE(SQL->OpenReadPrepared({})) << SQL->LastError();
    ASSERT_EQ(SQL->GetFieldCount(), 2);
    EXPECT_EQ(Calls().DescribeCursor, 3);
    EXPECT_TRUE(SQL->StillInProc());
    int k = 0;
    // The open already stands on the first row, hence do-while. With a limit of 4 the rows are ids
    // 1, 2 and 3, and k, raised before each comparison, ends at 3.
    do {
        EXPECT_EQ(SQL->GetFieldValue(0).AsInteger(), ++k);
    } while (SQL->Next());
    EXPECT_EQ(k, 3);
    SQL->Close();
    EXPECT_FALSE(SQL->StillInProc());
}

TEST_F(SqlCursor, OpeningAProcedureWithoutAResultSetRaisesButCountsAsOpen) {
    if (!CreateProcedure("create procedure touch_nothing() begin declare x int; set x = 1; end"))
        GTEST_SKIP() << "the engine does not take procedures yet";
    auto SQL = NewSQL();
    // Written out instead of using EXPECT_THROW so that the message and the code can be checked.
    // The code is 0, unlike the negative codes of the failed statements above.
    try {
        (void)SQL->OpenRead("call touch_nothing()", {});
        ADD_FAILURE() << "no exception; last error: " << SQL->LastError();
    } catch (const EAsaException& E) {
        EXPECT_EQ(String(E.Message()), "The statement doesn't return a result-set");
        EXPECT_EQ(E.ErrorCode(), 0);
    }
    // The exception does not undo the open. A caller that catches it still holds an open cursor.
    EXPECT_TRUE(SQL->Opened());
}

TEST_F(SqlCursor, AWideResultKeepsItsBlockWithinTheSixteenBitVariableCount) {
    // 40 columns x 1000 rows would be 40000 variables, more than a SQLDA's 16-bit count can hold:
    // the block shrinks to what fits, and every row still arrives.
    String Create = "create table wide (c0 int primary key";
    String Select = "select c0";
    for (int c = 1; c < 40; ++c) {
        Create += ", c" + std::to_string(c) + " int";
        Select += ", c" + std::to_string(c);
    }
    Exec(Create + ")");
    // 1200 rows are more than one shrunken block of 819, so the walk has to cross a block edge.
    for (int r = 1; r <= 1200; ++r) {
        String Insert = "insert into wide values (" + std::to_string(r);
        // Each cell gets a value of its own, because c stays below 100: row 2, column 5 holds 205.
        // A value fetched into the wrong row or column is therefore noticed.
        for (int c = 1; c < 40; ++c)
            Insert += ", " + std::to_string(r * 100 + c);
        Exec(Insert + ")");
    }
    Exec("commit");
    auto SQL = NewSQL();
    SQL->SetMaxFetchCount(1000);
    ASSERT_TRUE(SQL->OpenRead(Select + " from wide order by c0", {})) << SQL->LastError();
    // 32767 / 40 is 819 whole rows, or 32760 variables. One row more would need 32800 and overflow
    // the signed 16-bit count.
    EXPECT_EQ(SQL->PreparedFetchCount(), 32767 / 40);
    EXPECT_EQ(SQL->sqlda_open->sqln, 40 * (32767 / 40));
    int Rows = 0;
    do {
        ++Rows;
        ASSERT_EQ(SQL->GetFieldValue(0).AsInteger(), Rows);
        ASSERT_EQ(SQL->GetFieldValue(39).AsInteger(), Rows * 100 + 39);
    } while (SQL->Next());
    EXPECT_EQ(Rows, 1200);
    // The rows need two blocks, 819 and then 381. The expected count has one further call.
    EXPECT_EQ(Calls().FetchArray, 3);
}

TEST_F(SqlCursor, ClosingTheSessionUnpreparesTheStatementAndReconnectingPreparesAgain) {
    auto SQL = NewSQL();
    ASSERT_TRUE(SQL->OpenRead("select id from n order by id", {}));
    // Saved before the session closes, since the statement gives up its number then.
    const std::int16_t Number = SQL->stmt_open;
    Session->Close();
    EXPECT_FALSE(SQL->Opened());
    EXPECT_FALSE(SQL->IsPreparedOpen());
    EXPECT_EQ(SQL->sqlda_open, nullptr);
    // Closing the session has to drop the statement through the library and free its buffers. The
    // statement object itself survives and is opened again below.
    EXPECT_EQ(Calls().DropNumbers, (std::vector<std::int16_t>{Number}));
    Session->Open();
    ASSERT_TRUE(SQL->OpenRead("select id from n order by id", {})) << SQL->LastError();
    EXPECT_EQ(SQL->GetFieldValue(0).AsInteger(), 1);
}

TEST_F(SqlCursor, ANewLibraryOfTheSessionIsResolvedAgainByTheStatement) {
    auto SQL = NewSQL();
    ASSERT_TRUE(SQL->OpenRead("select id from n order by id", {}));
    EXPECT_EQ(SQL->sql_lib_version, 17);
    Session->Close();
    // The library is exchanged while the session is closed. The statement object stays the same
    // and must notice the change at its next open.
    Session->SetLibraryFile("dblib9.dll");
    Session->Open();
    ASSERT_TRUE(SQL->OpenRead("select v from n order by id", {})) << SQL->LastError();
    EXPECT_EQ(SQL->sql_lib_version, 9);
    EXPECT_EQ(SQL->GetFieldValue(0).AsString(), "v1");
    ASSERT_TRUE(SQL->Last());
    // The order is by id, so the last row is 'v30'. Ordered by text it would be 'v9'.
    EXPECT_EQ(SQL->GetFieldValue(0).AsString(), "v30");
}

TEST_F(SqlCursor, ANoScrollScanDoesNotGrowTheHeapWithTheRows) {
    Exec("create table big (id int primary key, t varchar(50), d double)");
    // 32768 rows by doubling.
    Exec("insert into big values (1, 'a text longer than the short-string buffer', 0.5)");
    // Each pass copies the whole table with ids shifted by its current size, which keeps the key
    // unique: ids 1 to 2 become 1 to 4, then 1 to 8. Fifteen passes lead from 1 to 32768.
    for (int K = 1; K <= 16384; K *= 2)
        Exec("insert into big select id + " + std::to_string(K) + ", t, d + " + std::to_string(K) +
             " from big");
    Exec("commit");
    auto SQL = NewSQL();
    SQL->SetCursorType(actNoScroll);
    SQL->SetMaxFetchCount(100);
    ASSERT_TRUE(SQL->OpenRead("select id, t, d from big order by id", {}));
    std::size_t AtStart = 0;
    int Rows = 0;
    double Sum = 0;
    do {
        // All three columns are read in each row, so a leak in any of these value conversions
        // would add up. The text is too long for the string's inline buffer and needs heap memory
        // each time.
        Sum += SQL->GetFieldValue(0).AsInteger() + SQL->GetFieldValue(2).AsDouble();
        Sum += static_cast<double>(SQL->GetFieldValue(1).AsString().size());
        // The baseline is taken after 2000 rows, or 20 blocks of 100, so that buffers allocated
        // once at the start are not counted as growth.
        if (++Rows == 2000) AtStart = mallinfo2().uordblks;
    } while (SQL->Next());
    EXPECT_EQ(Rows, 32768);
    EXPECT_GT(Sum, 0);
    const std::size_t AtEnd = mallinfo2().uordblks;
    // The allowance is added to AtStart rather than subtracting the two sizes, because an unsigned
    // difference would wrap if the heap had shrunk. Leaking just the 42-character text over the
    // remaining 30768 rows would far exceed 64 KB.
    EXPECT_LT(AtEnd, AtStart + 64 * 1024) << "heap in use grew by " << (AtEnd - AtStart) << " bytes";
}

} // namespace
} // namespace sqltest
