// TAsaSQL and procedure calls against the bundled engine: a call with several result sets walked with
// Resume, StillInProc and Resumable by library generation, a call without a further result set, and
// Resume without an open cursor.
#include <string>

#include "tests/asa/exec_Support.h"

namespace exectest {
namespace {

// Checks how a cursor passes through the result sets of a stored procedure. The fixture fills
// table u with ids 1 to 5 and creates three procedures on it; a test opens a call, drains the
// current set with Ids and asks Resume for the next. The arguments decide which sets are empty, so
// the expected id lists depend on exactly those five rows. Return value, last error code and
// StillInProc are checked together, because an empty set, the end of the procedure and a misuse
// each show differently in them.
class Resume : public TExecTest {
protected:
    void SetUp() override {
        TExecTest::SetUp();
        // A fatal assertion ends only the function it stands in, so the base set-up can fail and
        // still return here.
        if (HasFatalFailure()) return;
        MakeProcedures();
    }
    // Kept apart from SetUp because the test that connects with another library has to build
    // everything again. It creates u unconditionally, so it needs a database without that table.
    void MakeProcedures() {
        Exec("create table u (id int primary key, v varchar(10))");
        for (int i = 1; i <= 5; ++i)
            Exec("insert into u values (" + std::to_string(i) + ", 'v" + std::to_string(i) + "')");
        // Splits u at lim: 2 gives ids 1, 2 and then 5, 4, 3, while 0 leaves the first set empty
        // and puts all five rows into the second.
        Exec("create procedure two_sets(in lim int) begin select id from u where id <= lim order by id; "
             "select v, id from u where id > lim order by id desc; end");
        Exec("create procedure one_set() begin select id, v from u where id = 1; end");
        // With lo = 3 the sets are 1, 2; nothing, as no id exceeds 99; 3, 4, 5; and nothing, as no
        // id is negative.
        Exec("create procedure gap_sets(in lo int) begin select id from u where id < lo order by id; "
             "select v from u where id > 99; select id, v from u where id >= lo order by id; "
             "select id from u where id < 0; end");
        Exec("commit");
    }
    // Reads from the current row onwards and uses the set up: the cursor must stand on the first
    // row to get all ids, and a second call would not see them again.
    static std::vector<int> Ids(TAsaSQL& SQL, const Variant& Column) {
        std::vector<int> Result;
        // The loop reads before it moves, so a cursor without a current row has to be turned away
        // first.
        if (SQL.Bof() || SQL.RowPos() < 0) return Result;
        do
            Result.push_back(SQL.GetFieldValue(Column).AsInteger());
        while (SQL.Next());
        return Result;
    }
};

TEST_F(Resume, ACallWithTwoResultSetsIsWalkedWithResume) {
    auto SQL = NewChangeSQL();
    ASSERT_TRUE(SQL->OpenRead("call two_sets(2)", {})) << SQL->LastError();
    EXPECT_TRUE(SQL->Resumable());
    EXPECT_TRUE(SQL->StillInProc());
    ASSERT_EQ(SQL->GetFieldCount(), 1);
    EXPECT_EQ(Ids(*SQL, "id"), (std::vector<int>{1, 2}));

    ASSERT_TRUE(SQL->Resume()) << SQL->LastError();
    EXPECT_EQ(ChangeCalls().Resume, 1);
    // The second result set has columns of its own and stands on its first row.
    ASSERT_EQ(SQL->GetFieldCount(), 2);
    // Column 0 was id in the first set, so a description kept from there would be noticed here.
    EXPECT_EQ(SQL->GetFieldName(0), "v");
    EXPECT_EQ(SQL->RowPos(), 0);
    EXPECT_EQ(SQL->GetFieldValue("v").AsString(), "v5");
    EXPECT_EQ(Ids(*SQL, "id"), (std::vector<int>{5, 4, 3}));
    // Draining the last set does not end the procedure; only the Resume that finds no further set
    // does.
    EXPECT_TRUE(SQL->StillInProc());

    EXPECT_FALSE(SQL->Resume());
    EXPECT_EQ(SQL->LastErrorCode(), SQLE_PROCEDURE_COMPLETE);
    EXPECT_FALSE(SQL->StillInProc());
    EXPECT_TRUE(SQL->Opened()) << "the cursor stays open after the last result set";
    SQL->Close();
    EXPECT_FALSE(SQL->StillInProc());
}

TEST_F(Resume, AnEmptyFirstResultSetStillLeadsToTheSecond) {
    auto SQL = NewChangeSQL();
    // False here means no row, since no id is <= 0. The cursor is open all the same, which is why
    // Opened is asserted next.
    EXPECT_FALSE(SQL->OpenRead("call two_sets(0)", {}));
    ASSERT_TRUE(SQL->Opened()) << SQL->LastError();
    EXPECT_TRUE(SQL->Eof());
    ASSERT_TRUE(SQL->Resume()) << SQL->LastError();
    EXPECT_FALSE(SQL->Bof());
    EXPECT_EQ(Ids(*SQL, "id"), (std::vector<int>{5, 4, 3, 2, 1}));
}

TEST_F(Resume, AnEmptyResultSetIsASetWithoutRowsAndTheLoopGoesOnPastIt) {
    // The usual loop over a procedure's sets: the empty second and fourth sets are sets all the same,
    // standing before their first row with nothing to read, and the third set comes after the second.
    for (int Block : {1, 25}) {
        SCOPED_TRACE(Block);
        auto SQL = NewChangeSQL();
        // Runs once with a limit of one row and once with 25, more than any of the sets holds.
        SQL->SetMaxFetchCount(Block);
        ASSERT_TRUE(SQL->OpenRead("call gap_sets(3)", {})) << SQL->LastError();
        // Opening already stands on the first set, so it is recorded before the loop; Resume
        // yields only the later ones.
        std::vector<std::vector<int>> Sets{Ids(*SQL, 0)};
        std::vector<int> Columns{SQL->GetFieldCount()};
        while (SQL->Resume()) {
            Columns.push_back(SQL->GetFieldCount());
            // The current set is not yet pushed, so the size is its index: 1 and 3 are the empty
            // sets, 2 is the one with rows.
            if (Sets.size() % 2 == 1) {
                // An empty set: no row, and no row of NULLs either.
                EXPECT_EQ(SQL->RowPos(), -1);
                EXPECT_TRUE(SQL->Bof());
                EXPECT_TRUE(SQL->Eof());
                EXPECT_FALSE(SQL->Next());
                EXPECT_EQ(SQL->RowPos(), -1);
                EXPECT_FALSE(SQL->Prev());
                EXPECT_TRUE(SQL->StillInProc());
            }
            Sets.push_back(Ids(*SQL, 0));
        }
        // Resume returning false ends the loop for a failure too; the code proves that the
        // procedure ran to its end.
        EXPECT_EQ(SQL->LastErrorCode(), SQLE_PROCEDURE_COMPLETE);
        EXPECT_FALSE(SQL->StillInProc());
        EXPECT_EQ(Sets, (std::vector<std::vector<int>>{{1, 2}, {}, {3, 4, 5}, {}}));
        EXPECT_EQ(Columns, (std::vector<int>{1, 1, 2, 1}));
    }
}

TEST_F(Resume, ACallWithOneResultSetHasNoFurtherOne) {
    auto SQL = NewChangeSQL();
    ASSERT_TRUE(SQL->OpenRead("call one_set()", {})) << SQL->LastError();
    EXPECT_EQ(SQL->GetFieldValue("v").AsString(), "v1");
    EXPECT_TRUE(SQL->StillInProc());
    EXPECT_FALSE(SQL->Resume());
    EXPECT_FALSE(SQL->StillInProc());
    // A plain query is not in a procedure at all.
    ASSERT_TRUE(SQL->OpenRead("select id from u", {})) << SQL->LastError();
    EXPECT_FALSE(SQL->StillInProc());
    EXPECT_FALSE(SQL->Resumable());
}

TEST_F(Resume, ResumeWithoutAnOpenCursorRaises) {
    auto SQL = NewChangeSQL();
    // The first pass meets an object that was never opened, the second one that was opened and
    // closed again.
    for (int Attempt = 0; Attempt < 2; ++Attempt) {
        try {
            (void)SQL->Resume();
            ADD_FAILURE() << "no exception";
        } catch (const EAsaException& E) {
            EXPECT_EQ(E.Message(), _ORVAN_ERR_CURS_NOT_OPENED);
            EXPECT_EQ(E.ErrorCode(), 0);
        }
        ASSERT_TRUE(SQL->OpenRead("call two_sets(2)", {})) << SQL->LastError();
        SQL->Close();
    }
    EXPECT_EQ(ChangeCalls().Resume, 0);
}

TEST_F(Resume, ResumableNeedsALibraryAfterGeneration5) {
    Connect("dbl50t.dll");
    ASSERT_FALSE(HasFatalFailure());
    MakeProcedures();
    auto SQL = NewChangeSQL();
    ASSERT_TRUE(SQL->PrepareOpen("call two_sets(2)")) << SQL->LastError();
    EXPECT_TRUE(SQL->multi_result_set);
    EXPECT_FALSE(SQL->Resumable());
    // Setting the flag by hand must not override what the library generation rules out.
    SQL->SetResumable(true);
    EXPECT_FALSE(SQL->Resumable());
}

TEST_F(Resume, SetResumableDecidesWhetherTheNextOpenDescribesAgain) {
    auto SQL = NewChangeSQL();
    ASSERT_TRUE(SQL->PrepareOpen("select id, v from u order by id")) << SQL->LastError();
    EXPECT_FALSE(SQL->Resumable());
    SQL->SetResumable(true);
    EXPECT_TRUE(SQL->Resumable());
    // Taken after the prepare, so that only describes made by the open itself count.
    const int DescribeCursors = sqltest::Calls().DescribeCursor;
    ASSERT_TRUE(SQL->OpenReadPrepared({})) << SQL->LastError();
    EXPECT_GT(sqltest::Calls().DescribeCursor, DescribeCursors) << "described at open";
    EXPECT_EQ(SQL->GetFieldValue("id").AsInteger(), 1);
}

} // namespace
} // namespace exectest
