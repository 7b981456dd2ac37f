// TAsaSQL's executable side against the bundled engine: executing with input variables of every kind
// (long ones through session variables), rows processed and the warning of an UPDATE of no row,
// output variables and return values read back by name, immediate execution with autocommit, the
// access plan, and the statement that Prepare shares with the cursor side.
#include <functional>
#include <string>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Strings.h"
#include "tests/asa/exec_Support.h"

namespace exectest {
namespace {

// Runs statements through the executable side of TAsaSQL and checks each result from up to three
// sides: the statement's own answer and codes, the counters of library calls, and the stored data.
// SetUp fills u with five rows, 1 to 3 holding 'x' and 4 and 5 holding 'y', and the expected row
// counts rest on that. The tests move from plain execution to input values of many kinds, outputs,
// immediate execution and the plan, and end with the statement number that the cursor and
// executable sides share.
class Execute : public TExecTest {
protected:
    void SetUp() override {
        TExecTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function. Without this check
        // the statements below would run on a session that may not be connected.
        if (HasFatalFailure()) return;
        Exec("create table u (id int primary key, v varchar(10))");
        for (int i = 1; i <= 5; ++i)
            Exec("insert into u values (" + std::to_string(i) + ", '" + (i <= 3 ? "x" : "y") + "')");
        Exec("commit");
    }
    // Reads the database file directly and not through the session, so it shows what has been
    // committed. A change still inside a transaction is not seen here.
    std::size_t FileRows(const String& SQL) { return sqltest::TSqlite::Get().Query(File, SQL).size(); }
};

TEST_F(Execute, AnUpdateOfThreeRowsAnswersTrueWithThreeRowsProcessed) {
    auto SQL = NewChangeSQL();
    ASSERT_TRUE(SQL->Execute("update u set v = ? where v = ?", {"z", "x"})) << SQL->LastError();
    EXPECT_EQ(SQL->RowsProcessed(), 3);
    EXPECT_EQ(SQL->LastErrorCode(), 0);
    EXPECT_EQ(FileRows("select id from u where v = 'z'"), 3u) << "committed by autocommit";
}

TEST_F(Execute, AnUpdateOfNoRowAnswersFalseWithTheWarningAndNoRowsProcessed) {
    auto SQL = NewChangeSQL();
    // Leaves RowsProcessed at 1, so the 0 expected after the next update shows that the count is
    // set anew and not left over.
    ASSERT_TRUE(SQL->Execute("update u set v = 'a' where id = 1", {}));
    EXPECT_EQ(SQL->RowsProcessed(), 1);
    EXPECT_FALSE(SQL->Execute("update u set v = 'a' where id > 100", {}));
    EXPECT_EQ(SQL->RowsProcessed(), 0);
    EXPECT_EQ(SQL->LastErrorCode(), SQLE_NOTFOUND);
    EXPECT_NE(SQL->LastError().find("Row not found"), String::npos) << SQL->LastError();
    // A warning is never raised, whatever WantExceptions says.
    SQL->SetWantExceptions(true);
    EXPECT_FALSE(SQL->Execute("update u set v = 'a' where id > 100", {}));
}

TEST_F(Execute, AFailingStatementAnswersFalseOrRaisesWithWantExceptions) {
    auto SQL = NewChangeSQL();
    // Row 1 already exists, so the primary key refuses the insert. This gives an error at
    // execution, after a text that prepares well.
    EXPECT_FALSE(SQL->Execute("insert into u values (1, 'dup')", {}));
    EXPECT_LT(SQL->LastErrorCode(), 0);
    SQL->SetWantExceptions(true);
    try {
        (void)SQL->Execute("insert into u values (?, 'dup')", {2});
        ADD_FAILURE() << "no exception";
    } catch (const EAsaException& E) {
        EXPECT_LT(E.ErrorCode(), 0);
        // The exception carries the same code that the statement keeps, so a caller may read it
        // from either place.
        EXPECT_EQ(E.ErrorCode(), SQL->LastErrorCode());
    }
    // A text that does not prepare leaves nothing prepared.
    EXPECT_THROW((void)SQL->Execute("update no_such_table set a = 1", {}), EAsaException);
    EXPECT_FALSE(SQL->IsPreparedExecute());
}

TEST_F(Execute, ExecutingTheSameTextAgainKeepsThePreparedStatementAndItsBinding) {
    auto SQL = NewChangeSQL();
    ASSERT_TRUE(SQL->Execute("update u set v = ? where id = ?", {"a", 1})) << SQL->LastError();
    // Taken after the first run, which had to prepare and describe. The second run has the same
    // text and the same value types, so neither counter may move.
    const int Prepares = sqltest::Calls().Prepare, Describes = sqltest::Calls().Describe;
    ASSERT_TRUE(SQL->Execute("update u set v = ? where id = ?", {"b", 2})) << SQL->LastError();
    EXPECT_EQ(sqltest::Calls().Prepare, Prepares);
    EXPECT_EQ(sqltest::Calls().Describe, Describes) << "same shapes: no new binding";
    ASSERT_TRUE(SQL->ExecutePrepared({"c", 3})) << SQL->LastError();
    EXPECT_EQ(
        FileRows(
            "select id from u where (id = 1 and v = 'a') or (id = 2 and v = 'b') or (id = 3 and v = 'c')"),
        3u);
}

// --- input values of every kind -------------------------------------------------------------------------

struct TInputCase {
    // Also becomes the suffix of the test's name, so it must be unique and made of letters and
    // digits.
    const char* Name;
    const char* Type; // the column's declared type
    Variant Value;
    // Receives the value read back from the table and makes its own expectations on it.
    std::function<void(const Variant&)> Check;
};
// Found by the test framework through the type's namespace. Without it a failing case would be
// printed as the raw bytes of the struct.
void PrintTo(const TInputCase& C, std::ostream* Os) {
    *Os << C.Name;
}

std::vector<TInputCase> InputCases() {
    // The inner function keeps its own copy of the expected value, because it is called long after
    // InputCases has returned.
    auto Text = [](const String& E) { return [E](const Variant& V) { EXPECT_EQ(V.AsString(), E); }; };
    auto Bytes = [](const TBytes& E) {
        return [E](const Variant& V) {
            const TBytes Got = V.AsBytes();
            EXPECT_EQ(Got.size(), E.size());
            // Compared as a plain condition so that a failure on 100000 bytes does not print both
            // arrays.
            EXPECT_TRUE(Got == E) << "the bytes differ";
        };
    };
    // One repeat holds characters of 2, 3 and 4 bytes, 9 bytes in all, so a length counted in
    // characters where bytes are meant, or the reverse, changes the result.
    const String LongWide = Repeat("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 3000); // 27000 bytes, 9000 chars
    const String WideString = Repeat("\xE2\x82\xAC", 2000); // 6000 bytes: fits a string slot
    return {
        {"Integer", "int", -7, [](const Variant& V) { EXPECT_EQ(V.AsInteger(), -7); }},
        {"Int64", "bigint", std::int64_t{-1099511627776},
         [](const Variant& V) { EXPECT_EQ(V.AsInt64(), -1099511627776); }},
        {"Double", "double", 2.75, [](const Variant& V) { EXPECT_DOUBLE_EQ(V.AsDouble(), 2.75); }},
        {"Boolean", "bit", true, [](const Variant& V) { EXPECT_TRUE(V.AsBoolean()); }},
        {"DateTime", "timestamp", Variant::FromDateTime(EncodeDateTime(2024, 3, 1, 10, 30, 15, 250)),
         [](const Variant& V) {
             // The values are counted in days: 1e-8 of a day is about 0.86 milliseconds, so the
             // 250 milliseconds have to survive the trip.
             EXPECT_NEAR(V.AsDateTime(), EncodeDateTime(2024, 3, 1, 10, 30, 15, 250), 1e-8);
         }},
        {"AsciiText", "varchar(100)", "plain", Text("plain")},
        {"WideText", "nvarchar(3000)", WideString, Text(WideString)},
        {"LongText", "long varchar", PatternText(70000), Text(PatternText(70000))},
        {"LongWideText", "long nvarchar", LongWide, Text(LongWide)},
        {"Binary", "long binary", Variant::FromBytes(PatternBytes(100)), Bytes(PatternBytes(100))},
        {"BinaryOfAWholePiece", "long binary", Variant::FromBytes(PatternBytes(32765)),
         Bytes(PatternBytes(32765))},
        // One byte more than a binary variable carries after its length word: it must travel as a long
        // value. (Fails while the base statement keeps byte arrays of 32766 and 32767 bytes binary.)
        {"BinaryOneBeyondAPiece", "long binary", Variant::FromBytes(PatternBytes(32766)),
         Bytes(PatternBytes(32766))},
        {"LongBinary", "long binary", Variant::FromBytes(PatternBytes(100000)), Bytes(PatternBytes(100000))},
    };
}

class ExecuteInputs : public Execute, public ::testing::WithParamInterface<TInputCase> {};

// Inserts the value through a placeholder and reads it back through another statement, so the
// check sees what was stored and not what was bound. The closing loop tries to set each session
// variable the statement had used: an error is wanted there, since setting a variable that no
// longer exists fails. Kinds that used no variable skip the loop.
TEST_P(ExecuteInputs, AnInputValueArrivesWhole) {
    const TInputCase& C = GetParam();
    Exec(String("create table i (id int primary key, c ") + C.Type + ")");
    auto SQL = NewChangeSQL();
    ASSERT_TRUE(SQL->Execute("insert into i values (?, ?)", {1, C.Value})) << SQL->LastError();
    EXPECT_EQ(SQL->RowsProcessed(), 1);
    C.Check(QueryValue(*Session, "select c from i where id = 1"));
    // The session variables of long values are gone after the statement ran.
    for (int i = 0; i < SQL->BlobVariables().Count(); ++i)
        EXPECT_NE(asatest::ExecImm(*Session, "set " + SQL->BlobVariables().Strings(i) + " = 'x'"), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ExecuteInputs, ::testing::ValuesIn(InputCases()),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// --- outputs ----------------------------------------------------------------------------------------

TEST_F(Execute, OutputArgumentsAreReadBackByNameAndByPosition) {
    // Placed between two arguments that take values, b shows that an output-only argument uses up
    // none of the supplied values.
    Exec("create procedure p_out(in a int, out b int, inout c varchar(20)) begin set b = a * 2; set c = c || "
         "'!'; end");
    auto SQL = NewChangeSQL();
    // The output-only argument takes no value: the two values go to a and c.
    ASSERT_TRUE(SQL->Execute("call p_out(?, ?, ?)", {21, "hi"})) << SQL->LastError();
    EXPECT_EQ(SQL->GetOutVar("b").AsInteger(), 42);
    EXPECT_EQ(SQL->GetOutVar("C").AsString(), "hi!") << "names compare without regard to case";
    // Positions count the outputs and not the placeholders: a is the first placeholder, yet 0
    // answers b.
    EXPECT_EQ(SQL->GetOutVar(0).AsInteger(), 42);
    // The second run goes through the same statement, so both outputs must be replaced: b becomes
    // 5 * 2 = 10 and c becomes "again!".
    ASSERT_TRUE(SQL->Execute("call p_out(?, ?, ?)", {5, "again"})) << SQL->LastError();
    EXPECT_EQ(SQL->GetOutVar("b").AsInteger(), 10);
    EXPECT_EQ(SQL->GetOutVar("c").AsString(), "again!");
    try {
        (void)SQL->GetOutVar("nothing");
        ADD_FAILURE() << "no exception";
    } catch (const EOrvanException& E) {
        EXPECT_EQ(E.Message(), "Host variable \"nothing\" not found");
    }
}

TEST_F(Execute, AnOutputArgumentLeftNullReadsAsNull) {
    // d is set from a and is not null, so the test also shows that a null is kept for each output
    // separately and does not spread to the next one.
    Exec("create procedure p_null(in a int, out b int, out c varchar(20), out d int) begin "
         "set b = null; set c = null; set d = a; end");
    auto SQL = NewChangeSQL();
    // One value for four placeholders: 7 goes to a, and the three outputs take none.
    ASSERT_TRUE(SQL->Execute("call p_null(?, ?, ?, ?)", {7})) << SQL->LastError();
    EXPECT_TRUE(SQL->GetOutVar("b").IsNull());
    EXPECT_TRUE(SQL->GetOutVar("c").IsNull());
    EXPECT_EQ(SQL->GetOutVar("d").AsInteger(), 7);
}

TEST_F(Execute, AReturnValueIsReadBackUnderTheFunctionsName) {
    // b has a default and is not passed, so f_add(5) gives 5 + 10 = 15.
    Exec("create function f_add(a int, b int default 10) returns int begin return a + b end");
    Exec("create procedure p_status(in n int) begin return n * 3 end");
    auto SQL = NewChangeSQL();
    // The leading placeholder receives the return value and takes nothing from the list, so 5 goes
    // to the function's argument.
    ASSERT_TRUE(SQL->Execute("? = call f_add(?)", {5})) << SQL->LastError();
    EXPECT_EQ(SQL->GetOutVar("f_add").AsInteger(), 15);
    auto Status = NewChangeSQL();
    // A procedure's return value is read the same way, under the procedure's name: 4 * 3 = 12.
    ASSERT_TRUE(Status->Execute("? = call p_status(?)", {4})) << Status->LastError();
    EXPECT_EQ(Status->GetOutVar("p_status").AsInteger(), 12);
}

TEST_F(Execute, ALongOutputValueArrivesUpToItsSlot) {
    // The value is 2 * 10000 = 20000 bytes long and is expected back whole.
    Exec("create procedure p_long(out t long varchar) begin set t = repeat('ab', 10000) end");
    auto SQL = NewChangeSQL();
    ASSERT_TRUE(SQL->Execute("call p_long(?)", {})) << SQL->LastError();
    EXPECT_EQ(SQL->GetOutVar("t").AsString(), Repeat("ab", 10000));
}

// --- immediate execution -------------------------------------------------------------------------------

TEST_F(Execute, ExecuteImmediateCommitsWithAutoCommitOutsideATransaction) {
    auto SQL = NewChangeSQL();
    ASSERT_TRUE(SQL->ExecuteImmediate("insert into u values (10, 'imm')")) << SQL->LastError();
    EXPECT_EQ(SQL->RowsProcessed(), 1);
    EXPECT_EQ(Session->LastStatement(), "insert into u values (10, 'imm')");
    // An absolute count and not a difference, so it also requires that no commit was counted
    // before this statement in the test.
    EXPECT_EQ(sqltest::Calls().Commit, 1);
    EXPECT_EQ(FileRows("select id from u where id = 10"), 1u);
    auto Second = SecondSession();
    EXPECT_EQ(QueryValue(*Second, "select v from u where id = 10").AsString(), "imm");
}

TEST_F(Execute, ExecuteImmediateInsideATransactionLeavesTheCommitToIt) {
    auto SQL = NewChangeSQL();
    Session->StartTransaction();
    // Taken after the transaction has started, so only a commit caused by the statements below
    // would change it.
    const int Commits = sqltest::Calls().Commit;
    ASSERT_TRUE(SQL->ExecuteImmediate("delete from u where id = 5")) << SQL->LastError();
    EXPECT_EQ(sqltest::Calls().Commit, Commits);
    EXPECT_EQ(FileRows("select id from u where id = 5"), 1u) << "not committed yet";
    // Brings row 5 back, which also gives the second delete below a row to remove.
    Session->Rollback();
    EXPECT_EQ(QueryValue(*Session, "select count(*) from u").AsInteger(), 5);
    // Now no transaction is open, and it is the setting alone that has to hold the commit back.
    Session->SetAutoCommit(false);
    ASSERT_TRUE(SQL->ExecuteImmediate("delete from u where id = 5")) << SQL->LastError();
    EXPECT_EQ(sqltest::Calls().Commit, Commits);
}

TEST_F(Execute, ExecuteImmediateReportsAFailureAndRaisesItWithWantExceptions) {
    auto SQL = NewChangeSQL();
    // False stands for two outcomes here. The unknown table gives a negative code, an error; the
    // delete of no row gives SQLE_NOTFOUND, a warning. Only LastErrorCode tells them apart.
    EXPECT_FALSE(SQL->ExecuteImmediate("insert into nowhere values (1)"));
    EXPECT_LT(SQL->LastErrorCode(), 0);
    EXPECT_FALSE(SQL->ExecuteImmediate("delete from u where id = 99"));
    EXPECT_EQ(SQL->LastErrorCode(), SQLE_NOTFOUND);
    SQL->SetWantExceptions(true);
    EXPECT_THROW((void)SQL->ExecuteImmediate("this is not sql"), EAsaException);
}

// --- explain, table name, shared statement ----------------------------------------------------------

TEST_F(Execute, ExplainAnswersThePlanOfTheOpenCursorAndRaisesWithoutOne) {
    auto SQL = NewChangeSQL();
    // Raises although WantExceptions was not set in this test: asking for a plan without an open
    // cursor does not just answer with an empty text.
    EXPECT_THROW((void)SQL->Explain(), EAsaException);
    ASSERT_TRUE(SQL->OpenRead("select id, v from u where id > 2 order by v", {})) << SQL->LastError();
    const String Plan = SQL->Explain();
    EXPECT_FALSE(Plan.empty()) << SQL->LastError();
    EXPECT_LE(Plan.size(), 301u);
    // One call in all, so the refused request before the open never reached the library.
    EXPECT_EQ(ChangeCalls().Explain, 1);
    SQL->Close();
    try {
        (void)SQL->Explain();
        ADD_FAILURE() << "no exception";
    } catch (const EAsaException& E) {
        EXPECT_EQ(E.Message(), _ORVAN_ERR_CURS_NOT_OPENED);
    }
}

TEST_F(Execute, TableNameIsTheLibrarysAndOtherwiseTheTextsTable) {
    auto SQL = NewChangeSQL();
    // The same question is asked with the cursor open and again after Close, because the answer
    // comes from different sources and must agree.
    ASSERT_TRUE(SQL->Open("select id, v from u", {}, true)) << SQL->LastError();
    EXPECT_TRUE(SameText(SQL->TableName(), "u")) << SQL->TableName();
    SQL->Close();
    // Closed: the name comes from the text.
    EXPECT_TRUE(SameText(SQL->TableName(), "u")) << SQL->TableName();
    // The only column is computed and belongs to no table, yet the name has to come out as u.
    ASSERT_TRUE(SQL->Open("select count(*) as n from u", {}, true)) << SQL->LastError();
    EXPECT_TRUE(SameText(SQL->TableName(), "u")) << SQL->TableName();
}

TEST_F(Execute, AfterPrepareTheSharedStatementIsDroppedOnce) {
    auto SQL = NewChangeSQL();
    int Unprepared = 0;
    SQL->SetAfterUnprepare([&](TObject*) { ++Unprepared; });
    ASSERT_TRUE(SQL->Prepare("update u set v = ? where id = ?")) << SQL->LastError();
    ASSERT_TRUE(SQL->IsPreparedExecute());
    ASSERT_TRUE(SQL->ExecutePrepared({"p", 1})) << SQL->LastError();
    // Prepare made one statement for both sides, so both fields hold the same number. Dropping it
    // through each side would free it twice.
    EXPECT_EQ(SQL->stmt_exec, SQL->stmt_open);
    const int Drops = sqltest::Calls().Drop;
    // Drops the shared statement and clears the cursor side's number. That zero is what turns the
    // later UnprepareOpen into a call that drops nothing.
    SQL->UnprepareExecute();
    EXPECT_EQ(sqltest::Calls().Drop, Drops + 1);
    EXPECT_EQ(SQL->stmt_open, 0) << "the cursor side must not drop it again";
    SQL->UnprepareOpen();
    EXPECT_EQ(sqltest::Calls().Drop, Drops + 1);
    // The handler runs once for the one statement, although both sides were asked to unprepare.
    EXPECT_EQ(Unprepared, 1);
}

TEST_F(Execute, PrepareExecuteFiresAfterPrepareAndReusesTheDroppedNumber) {
    auto SQL = NewChangeSQL();
    int Prepared = 0;
    SQL->SetAfterPrepare([&](TObject*) { ++Prepared; });
    ASSERT_TRUE(SQL->PrepareExecute("delete from u where id = ?")) << SQL->LastError();
    EXPECT_EQ(Prepared, 1);
    // Kept to compare after the drop: the field still holds this number then, so it does not tell
    // whether a statement is prepared.
    const std::int16_t Number = SQL->stmt_exec;
    EXPECT_NE(Number, 0);
    SQL->UnprepareExecute();
    EXPECT_EQ(SQL->stmt_exec, Number) << "the number is not cleared, only given back";
    ASSERT_TRUE(SQL->PrepareExecute("delete from u where id = ?")) << SQL->LastError();
    // The last number handed to the library's prepare is the old one, so repeated prepares on one
    // object do not use up new numbers.
    EXPECT_EQ(sqltest::Calls().PrepareNumbers.back(), Number);
}

} // namespace
} // namespace exectest
