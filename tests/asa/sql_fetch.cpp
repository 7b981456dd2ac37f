// TAsaSQL fetching and scrolling: block fetches and the first-fetch shrink, movement inside a block
// without library calls, Bof and Eof, Last, the positioning moves, trimming of trailing blanks; the
// library calls are counted by the forwarding statement of sql_Support.h.
#include <string>
#include <vector>

#include "tests/asa/sql_Support.h"
#include "tests/support/CaseName.h"

namespace sqltest {
namespace {

// Fixture for the fetch tests. They build the table with MakeRows, open it with OpenNumbers and
// then compare the counters in Calls() with the moves made. RowPos counts from 0 and the ids from
// 1, so in table n the row at RowPos p holds id p + 1.
class SqlFetch : public TSqlTest {
protected:
    // Table n of Rows rows: id 1..Rows, v = 'v<id>'.
    void MakeRows(int Rows) {
        // With Rows = 0 the loop below inserts nothing, which leaves an empty table for the
        // empty-result test.
        Exec("create table n (id int primary key, v varchar(10))");
        for (int i = 1; i <= Rows; ++i)
            Exec("insert into n values (" + std::to_string(i) + ", 'v" + std::to_string(i) + "')");
        Exec("commit");
    }
    // The block size is set before Open, and the true passed to Open leaves the cursor before the
    // first row. Resetting the counters afterwards makes them show only what the test's own moves
    // cost.
    std::unique_ptr<TCountingSQL> OpenNumbers(int MaxFetch = 25) {
        auto SQL = NewSQL();
        SQL->SetMaxFetchCount(MaxFetch);
        // EXPECT rather than ASSERT, because a gtest ASSERT can only be used in a function
        // returning void. A failed open is recorded and the caller still gets the statement.
        EXPECT_TRUE(SQL->Open("select id, v from n order by id", {}, true)) << SQL->LastError();
        Calls().FetchArray = Calls().Fetch = 0;
        Calls().FetchWidths.clear();
        Calls().Moves.clear();
        return SQL;
    }
    static int Id(TAsaSQL& SQL) { return SQL.GetFieldValue(0).AsInteger(); }
};

// With no rows both ends coincide: First answers false and Bof and Eof hold together, with RowPos
// at -1 rather than at the row count.
TEST_F(SqlFetch, FirstOnAnEmptyResultSetsBofAndEof) {
    MakeRows(0);
    auto SQL = OpenNumbers();
    EXPECT_FALSE(SQL->First());
    EXPECT_TRUE(SQL->Bof());
    EXPECT_TRUE(SQL->Eof());
    EXPECT_EQ(SQL->RowPos(), -1);
    // The current row holds no values of an earlier fetch: every column reads NULL.
    EXPECT_TRUE(SQL->GetFieldValue(0).IsNull());
}

// First asks for 25 rows and gets 3, so FetchCount drops to 3. Two Next calls stay inside that
// block. The third has to ask the library again, now with width 3, finds nothing and ends at
// RowPos 3, one past the last row's 2.
TEST_F(SqlFetch, AShortResultShrinksTheBlockAndTheThirdNextEndsAtRowThree) {
    MakeRows(3);
    auto SQL = OpenNumbers(25);
    ASSERT_TRUE(SQL->First());
    EXPECT_EQ(SQL->FetchedRows(), 3);
    EXPECT_EQ(SQL->FetchCount(), 3);
    EXPECT_TRUE(SQL->Next());
    EXPECT_TRUE(SQL->Next());
    EXPECT_EQ(Calls().FetchArray, 1);
    EXPECT_FALSE(SQL->Next());
    EXPECT_TRUE(SQL->Eof());
    EXPECT_EQ(SQL->RowPos(), 3);
    EXPECT_EQ(Calls().FetchWidths, (std::vector<std::uint16_t>{25, 3}));
    EXPECT_EQ(SQL->LastErrorCode(), SQLE_NOTFOUND);
}

TEST_F(SqlFetch, ThirtyOneRowsInBlocksOf25TakeTwoBlockFetches) {
    MakeRows(31);
    auto SQL = OpenNumbers(25);
    ASSERT_TRUE(SQL->First());
    // The 25th Next leaves the first block (ids 1 to 25) and fetches the second (26 to 31). The
    // loop stops on id 31, so no fetch that looks for the end is counted.
    for (int i = 1; i <= 30; ++i) {
        ASSERT_TRUE(SQL->Next());
        EXPECT_EQ(Id(*SQL), i + 1);
    }
    EXPECT_EQ(Calls().FetchArray, 2);
    EXPECT_EQ(Calls().Fetch, 0);
    // One entry for each block fetch: {1, 1} comes from First and {2, 1} from the Next that leaves
    // the block.
    EXPECT_EQ(Calls().Moves, (std::vector<std::pair<int, int>>{{1, 1}, {2, 1}}));
}

TEST_F(SqlFetch, PrevOnTheFirstRowSetsBofAndASecondPrevCallsNothing) {
    MakeRows(10);
    auto SQL = OpenNumbers(25);
    ASSERT_TRUE(SQL->First());
    EXPECT_FALSE(SQL->Prev());
    EXPECT_TRUE(SQL->Bof());
    EXPECT_EQ(SQL->RowPos(), -1);
    // Both counters are added up, so the second Prev is caught whether it would fetch a block or a
    // single row.
    const int Calls1 = Calls().FetchArray + Calls().Fetch;
    EXPECT_FALSE(SQL->Prev());
    EXPECT_EQ(Calls().FetchArray + Calls().Fetch, Calls1);
    // From before the start, Next reads the first row again.
    ASSERT_TRUE(SQL->Next());
    EXPECT_EQ(Id(*SQL), 1);
    EXPECT_EQ(SQL->RowPos(), 0);
}

// Five steps forward and five back stay within the ten rows that First fetched, so the count
// remains at that one block fetch.
TEST_F(SqlFetch, PrevInsideABlockMakesNoCall) {
    MakeRows(10);
    auto SQL = OpenNumbers(25);
    ASSERT_TRUE(SQL->First());
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(SQL->Next());
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(SQL->Prev());
    EXPECT_EQ(Id(*SQL), 1);
    EXPECT_EQ(Calls().FetchArray, 1);
}

// Last fetches the final 25 rows in one call, ids 36 to 60, and stands on the last of them. It
// does not walk through the result: the only recorded move is {1, -25}.
TEST_F(SqlFetch, LastOfSixtyRowsFetchesTheLast25AndStandsOnTheLast) {
    MakeRows(60);
    auto SQL = OpenNumbers(25);
    ASSERT_EQ(SQL->RowCount(), 60);
    ASSERT_TRUE(SQL->Last());
    EXPECT_EQ(Calls().Moves, (std::vector<std::pair<int, int>>{{1, -25}}));
    EXPECT_EQ(SQL->FetchedRows(), 25);
    EXPECT_EQ(SQL->RowPos(), 59);
    EXPECT_EQ(Id(*SQL), 60);
    // The rest of the block serves Prev without calls: rows 59 down to 36.
    for (int Expected = 59; Expected >= 36; --Expected) {
        ASSERT_TRUE(SQL->Prev());
        EXPECT_EQ(Id(*SQL), Expected);
    }
    // This has to be checked before the next Prev: id 36 is the block's first row, so reaching id
    // 35 needs another fetch.
    EXPECT_EQ(Calls().FetchArray, 1);
    ASSERT_TRUE(SQL->Prev());
    EXPECT_EQ(Id(*SQL), 35);
    EXPECT_EQ(SQL->RowPos(), 34);
}

// MoveTo takes a position counted from 0: MoveTo(10) followed by Curr reads id 11, while
// MoveTo(10) followed by Next reads id 12.
TEST_F(SqlFetch, MoveToThenCurrOrNextReadsThatRowOrTheOneAfter) {
    MakeRows(40);
    auto SQL = OpenNumbers(25);
    ASSERT_TRUE(SQL->First());
    ASSERT_TRUE(SQL->MoveTo(10));
    // Positioning reads no data: the current row is cleared until the next fetch.
    EXPECT_EQ(SQL->FetchedRows(), 0);
    EXPECT_TRUE(SQL->GetFieldValue(0).IsNull());
    ASSERT_TRUE(SQL->Curr());
    EXPECT_EQ(SQL->RowPos(), 10);
    EXPECT_EQ(Id(*SQL), 11);
    ASSERT_TRUE(SQL->MoveTo(10));
    ASSERT_TRUE(SQL->Next());
    EXPECT_EQ(SQL->RowPos(), 11);
    EXPECT_EQ(Id(*SQL), 12);
}

// Target goes to MoveTo; the other members are the state expected afterwards. Each case sets
// exactly one of Bof and Eof, and the test picks the direction of its closing move by that.
struct TMoveCase {
    int Target;
    int RowPos; // -1 before the first row; RowCount (40) after the last
    bool Bof, Eof;
};

// What CTest and a failure show for the case.
void PrintTo(const TMoveCase& C, std::ostream* Os) {
    *Os << "MoveTo " << (C.Target < 0 ? "minus " : "") << (C.Target < 0 ? -C.Target : C.Target);
}

class SqlMoveOutside : public SqlFetch, public ::testing::WithParamInterface<TMoveCase> {};

TEST_P(SqlMoveOutside, MovingOffTheResultEndsBeforeTheFirstOrAfterTheLastRow) {
    MakeRows(40);
    auto SQL = OpenNumbers(25);
    ASSERT_TRUE(SQL->First());
    // The cursor now stands on id 2 inside a loaded block, so the MoveTo below also has to give up
    // rows already fetched.
    ASSERT_TRUE(SQL->Next());
    // MoveTo answers true even for a target outside the result; only RowPos, Bof and Eof tell that
    // it ended off the rows.
    EXPECT_TRUE(SQL->MoveTo(GetParam().Target));
    EXPECT_EQ(SQL->RowPos(), GetParam().RowPos);
    EXPECT_EQ(SQL->Bof(), GetParam().Bof);
    EXPECT_EQ(SQL->Eof(), GetParam().Eof);
    // From there the cursor goes on in the expected direction.
    if (GetParam().Bof) {
        ASSERT_TRUE(SQL->Next());
        EXPECT_EQ(Id(*SQL), 1);
    } else {
        ASSERT_TRUE(SQL->Prev());
        EXPECT_EQ(Id(*SQL), 40);
    }
}

// Valid positions are 0 to 39, so -1 and 40 are the nearest ones outside. The extreme targets
// would expose an overflow in position arithmetic. The lowest is -0x7fffffff, not the smallest
// int, because PrintTo negates it and that result must fit an int.
INSTANTIATE_TEST_SUITE_P(Targets, SqlMoveOutside,
                         ::testing::Values(TMoveCase{-5, -1, true, false}, TMoveCase{-1, -1, true, false},
                                           TMoveCase{40, 40, false, true}, TMoveCase{500, 40, false, true},
                                           TMoveCase{0x7fffffff, 40, false, true},
                                           TMoveCase{-0x7fffffff, -1, true, false}),
                         orvan::test::PrintedCaseName());

// MoveToLast, unlike Last, stops after the last row (RowPos 30 for 30 rows) and fetches nothing,
// so Prev is what reads id 30. MoveToFirst likewise stops at -1, and Next then reads id 1.
TEST_F(SqlFetch, MoveToFirstAndMoveToLastPositionWithoutData) {
    MakeRows(30);
    auto SQL = OpenNumbers(25);
    ASSERT_TRUE(SQL->MoveToLast());
    EXPECT_EQ(SQL->RowPos(), 30);
    EXPECT_EQ(Calls().FetchArray, 0);
    ASSERT_TRUE(SQL->Prev());
    EXPECT_EQ(Id(*SQL), 30);
    ASSERT_TRUE(SQL->MoveToFirst());
    EXPECT_EQ(SQL->RowPos(), -1);
    ASSERT_TRUE(SQL->Next());
    EXPECT_EQ(Id(*SQL), 1);
}

// Curr must leave the position alone: after seven Next calls it reads id 8 again at RowPos 7, and
// the following Next gives id 9, neither repeating nor skipping a row.
TEST_F(SqlFetch, CurrRereadsTheCurrentRowInsideABlock) {
    MakeRows(30);
    auto SQL = OpenNumbers(25);
    ASSERT_TRUE(SQL->First());
    for (int i = 0; i < 7; ++i)
        ASSERT_TRUE(SQL->Next());
    ASSERT_TRUE(SQL->Curr());
    EXPECT_EQ(SQL->RowPos(), 7);
    EXPECT_EQ(Id(*SQL), 8);
    ASSERT_TRUE(SQL->Next());
    EXPECT_EQ(Id(*SQL), 9);
}

TEST_F(SqlFetch, MovementOnAClosedCursorRaisesTheCursorIsNotOpened) {
    MakeRows(3);
    auto SQL = OpenNumbers(25);
    SQL->Close();
    // The pointer type is deduced from the braced list, so the five moves need one common
    // signature; overloading one of them would stop this from compiling.
    for (auto Move : {&TAsaSQL::First, &TAsaSQL::Next, &TAsaSQL::Prev, &TAsaSQL::Last, &TAsaSQL::Curr}) {
        try {
            ((*SQL).*Move)();
            ADD_FAILURE() << "no exception";
        } catch (const EAsaException& E) {
            EXPECT_EQ(String(E.Message()), "The cursor is not opened");
            EXPECT_EQ(E.ErrorCode(), 0);
        }
    }
}

// Expected is for the char(10) column only; the test derives the nvarchar text from TrimBlanks
// itself.
struct TTrimCase {
    bool TrimBlanks;
    const char* Expected;
};

// What CTest and a failure show for the case.
void PrintTo(const TTrimCase& C, std::ostream* Os) {
    *Os << (C.TrimBlanks ? "trimming" : "keeping") << " blanks";
}

class SqlTrim : public SqlFetch, public ::testing::WithParamInterface<TTrimCase> {};

TEST_P(SqlTrim, TrailingBlanksOfCharColumnsFollowTheSessionsTrimBlanks) {
    Exec("create table c (id int primary key, c char(10), w nvarchar(10), k int)");
    // The nvarchar value ends in a two-byte UTF-8 character before its two blanks, so its byte
    // length (5) and character length (4) differ. Trimming must remove the blanks and leave both
    // bytes of the character.
    Exec("insert into c values (1, 'ab        ', 'x\xc3\xa9  ', 7)");
    Exec("commit");
    Session->SetTrimBlanks(GetParam().TrimBlanks);
    // Width 1 and width 25 are both tried, so trimming must give the same text whether rows are
    // asked for singly or in a block.
    for (int Block : {1, 25}) {
        auto SQL = NewSQL();
        SQL->SetMaxFetchCount(Block);
        ASSERT_TRUE(SQL->OpenRead("select c, w, k from c", {})) << SQL->LastError();
        EXPECT_EQ(SQL->GetFieldValue(0).AsString(), GetParam().Expected);
        EXPECT_EQ(SQL->GetFieldValue(1).AsString(), GetParam().TrimBlanks ? "x\xc3\xa9" : "x\xc3\xa9  ");
        // The integer stands behind both text columns in the select list, so it shows that
        // trimming them leaves the following column readable.
        EXPECT_EQ(SQL->GetFieldValue(2).AsInteger(), 7);
    }
}

INSTANTIATE_TEST_SUITE_P(Session, SqlTrim,
                         ::testing::Values(TTrimCase{true, "ab"}, TTrimCase{false, "ab        "}),
                         orvan::test::PrintedCaseName());

TEST_F(SqlFetch, ANoScrollCursorOpensWithARelativeFetch) {
    MakeRows(5);
    auto SQL = NewSQL();
    SQL->SetCursorType(actNoScroll);
    ASSERT_TRUE(SQL->OpenRead("select id, v from n order by id", {}));
    EXPECT_EQ(Id(*SQL), 1);
    // Asserted, because front() on an empty vector is undefined behaviour.
    ASSERT_FALSE(Calls().Moves.empty());
    EXPECT_EQ(Calls().Moves.front(), (std::pair<int, int>{2, 1}));
    // OpenRead already stands on the first row, so the count starts at 1 and each Next adds one.
    int k = 1;
    while (SQL->Next())
        EXPECT_EQ(Id(*SQL), ++k);
    EXPECT_EQ(k, 5);
}

// First brings the whole result, and 999 Next calls are served from it. The thousandth needs a
// second block fetch to learn that no row follows.
TEST_F(SqlFetch, AThousandRowsInOneBlockTakeOneFetchAndTheEndOneMore) {
    MakeRows(1000);
    auto SQL = OpenNumbers(1000);
    ASSERT_TRUE(SQL->First());
    int k = 1;
    while (SQL->Next())
        ASSERT_EQ(Id(*SQL), ++k);
    EXPECT_EQ(k, 1000);
    EXPECT_EQ(Calls().FetchArray, 2);
}

TEST_F(SqlFetch, AFetchErrorIsRecordedAndRaisedOnlyWithWantExceptions) {
    // The second row holds a value beyond the range of its INT column, which the column's fetch form
    // (a 32-bit integer) cannot carry: the server refuses that fetch. No statement stores such a value
    // (it is -158); another program wrote it into the file.
    Exec("create table u (id int primary key, i int)");
    Exec("insert into u values (1, 5)");
    Exec("commit");
    // The value is 2 to the power of 40, while the INT column's fetch form ends at 2147483647.
    ASSERT_TRUE(TSqlite::Get().WriteUnchecked(File, "u", "insert into u values (2, 1099511627776)"));
    for (bool Raise : {false, true}) {
        SCOPED_TRACE(Raise);
        auto SQL = NewSQL();
        // With one row per fetch, OpenRead touches only the good row 1, and the failure falls on
        // the Next below.
        SQL->SetMaxFetchCount(1);
        ASSERT_TRUE(SQL->OpenRead("select id, i from u order by id", {})) << SQL->LastError();
        EXPECT_EQ(SQL->GetFieldValue(1).AsInt64(), 5);
        SQL->SetWantExceptions(Raise);
        if (Raise) {
            EXPECT_THROW(SQL->Next(), EAsaException);
        } else {
            EXPECT_FALSE(SQL->Next());
        }
        // Next answers false at the end of a result too. A negative code with Eof still false is
        // what tells a failed fetch from the end, and both hold whether or not an exception was
        // raised.
        EXPECT_LT(SQL->LastErrorCode(), 0);
        EXPECT_FALSE(SQL->Eof());
    }
}

// Unsigned 64-bit values of every range, NULL among them, in a result read in blocks of 1, 7 and 25.
class SqlUnsigned64 : public SqlFetch {
protected:
    void SetUp() override {
        SqlFetch::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so without this check
        // the inserts would run on a fixture that is not ready.
        if (HasFatalFailure()) return;
        Exec("create table u (id int primary key, ub unsigned bigint)");
        // Each row first gets 0 or NULL as a placeholder. The second loop replaces the zeros and
        // skips the NULL row, which stays as inserted.
        for (std::size_t i = 0; i < std::size(Values); ++i)
            Exec("insert into u values (" + std::to_string(i + 1) + ", " + (Values[i] ? "0" : "NULL") + ")");
        Exec("commit");
        // The values go in through an updatable cursor as unsigned 64-bit host values, which the
        // server stores exactly (a literal beyond the signed range would be taken as a float).
        for (std::size_t i = 0; i < std::size(Values); ++i) {
            if (!Values[i]) continue;
            auto SQL = NewSQL();
            ASSERT_TRUE(SQL->OpenWrite("select id, ub from u where id = " + std::to_string(i + 1), {}));
            SQL->SetFieldValue("ub", Variant(static_cast<std::uint64_t>(std::stoull(Values[i]))));
            ASSERT_TRUE(SQL->Modify()) << SQL->LastError();
        }
    }
    // Index k belongs to id k + 1, and nullptr stands for NULL. The list holds both neighbours of
    // the signed limit, 9223372036854775807 and ...808, and the two largest values, whose bits
    // read as signed would be -1 and -2.
    static constexpr const char* Values[] = {"0",
                                             "5",
                                             "9223372036854775807",
                                             "9223372036854775808",
                                             nullptr,
                                             "18446744073709551615",
                                             "12345678901234567890",
                                             "18446744073709551614",
                                             "1"};
    static constexpr int Rows = static_cast<int>(std::size(Values));
    // Checks the current row against Values[k]. An ASSERT here leaves only this function, so the
    // caller's loop goes on after a mismatch.
    void ExpectRow(TAsaSQL& SQL, int k) {
        ASSERT_EQ(Id(SQL), k + 1);
        const Variant V = SQL.GetFieldValue("ub");
        ASSERT_EQ(V.IsNull(), Values[k] == nullptr) << "row " << k + 1;
        // Nothing is left to compare for NULL, and std::stoull must not be given a null pointer.
        if (!Values[k]) return;
        EXPECT_EQ(V.AsString(), Values[k]);
        const std::uint64_t Expected = std::stoull(Values[k]);
        EXPECT_EQ(V.AsUInt64(), Expected);
        // Values in the signed range keep the signed form; those beyond it read unsigned.
        EXPECT_EQ(V.VarType(), Expected > 0x7fffffffffffffffull ? varUInt64 : varInt64);
    }
};

TEST_F(SqlUnsigned64, ValuesAboveTheSignedRangeReadAsWhatTheyAreAndNoRowIsSkipped) {
    for (int Block : {1, 7, 25}) {
        SCOPED_TRACE(Block);
        auto SQL = NewSQL();
        SQL->SetMaxFetchCount(Block);
        ASSERT_TRUE(SQL->OpenRead("select id, ub from u order by id", {})) << SQL->LastError();
        int k = 0;
        do {
            // Stops a cursor that delivers a row twice before k runs past the end of Values.
            ASSERT_LT(k, Rows);
            ASSERT_EQ(SQL->RowPos(), k);
            ExpectRow(*SQL, k++);
        } while (SQL->Next());
        EXPECT_EQ(k, Rows);
        EXPECT_TRUE(SQL->Eof());
        EXPECT_EQ(SQL->LastErrorCode(), SQLE_NOTFOUND);
        // The forward walk leaves k at 9 with the cursor after the end, so the first Prev must
        // give index 8. Reaching 0 shows that the way back met the same nine rows.
        while (SQL->Prev())
            ExpectRow(*SQL, --k);
        EXPECT_EQ(k, 0);
    }
}

TEST_F(SqlUnsigned64, AValueAboveTheSignedRangeIsWrittenBackThroughTheCursor) {
    auto SQL = NewSQL();
    ASSERT_TRUE(SQL->OpenWrite("select id, ub from u where id = 2", {})) << SQL->LastError();
    // This value is not among Values and row 2 held 5 before, so reading it back proves that the
    // write arrived.
    SQL->SetFieldValue("ub", Variant(std::uint64_t{18446744073709551613ull}));
    ASSERT_TRUE(SQL->Modify()) << SQL->LastError();
    SQL->Close();
    ASSERT_TRUE(SQL->OpenRead("select ub from u where id = 2", {})) << SQL->LastError();
    EXPECT_EQ(SQL->GetFieldValue(0).AsUInt64(), 18446744073709551613ull);
}

TEST_F(SqlUnsigned64, RowsSortAndCompareByTheUnsignedValue) {
    auto SQL = NewSQL();
    ASSERT_TRUE(SQL->OpenRead("select id from u where ub is not null order by ub", {})) << SQL->LastError();
    std::vector<int> Order;
    do
        Order.push_back(Id(*SQL));
    while (SQL->Next());
    // By value the ids run 0, 1, 5, then upward past the signed limit. A signed comparison would
    // put ids 4, 7, 8 and 6 in front, as negative numbers.
    EXPECT_EQ(Order, (std::vector<int>{1, 9, 2, 3, 4, 7, 8, 6}));
    ASSERT_TRUE(SQL->OpenRead("select max(ub), min(ub) from u where ub > 5", {})) << SQL->LastError();
    EXPECT_EQ(SQL->GetFieldValue(0).AsString(), "18446744073709551615");
    EXPECT_EQ(SQL->GetFieldValue(1).AsString(), "9223372036854775807");
    // Above and Equal are the numbers of rows expected for ub > Value and ub = Value.
    struct TCase {
        std::uint64_t Value;
        int Above, Equal;
    };
    // 18446744073709551613 is not stored, but as a double it would equal ...614 and ...615. The
    // expected 2 above and 0 equal hold only if the comparison is exact. The NULL row counts in
    // neither query.
    for (const TCase& C : {TCase{9223372036854775807ull, 4, 1}, TCase{9223372036854775808ull, 3, 1},
                           TCase{12345678901234567890ull, 2, 1}, TCase{18446744073709551615ull, 0, 1},
                           TCase{18446744073709551613ull, 2, 0}}) {
        SCOPED_TRACE(C.Value);
        ASSERT_TRUE(SQL->OpenRead("select count(*) from u where ub > ?", {Variant(C.Value)})) << SQL->LastError();
        EXPECT_EQ(SQL->GetFieldValue(0).AsInteger(), C.Above);
        ASSERT_TRUE(SQL->OpenRead("select count(*) from u where ub = ?", {Variant(C.Value)})) << SQL->LastError();
        EXPECT_EQ(SQL->GetFieldValue(0).AsInteger(), C.Equal);
    }
}

TEST_F(SqlUnsigned64, APositionedInsertKeepsTheValueAndItsPlaceInTheOrder) {
    auto SQL = NewSQL();
    ASSERT_TRUE(SQL->OpenWrite("select id, ub from u", {})) << SQL->LastError();
    // Id here hides the fixture's Id function inside the loop; the function is used again after
    // it.
    for (const auto& [Id, Value] : {std::pair<int, std::uint64_t>{10, 9223372036854775809ull},
                                    std::pair<int, std::uint64_t>{11, 2147483648ull}}) {
        // Clear drops the values left from the row before, so Append sends only the two fields set
        // here.
        SQL->Clear();
        SQL->SetFieldValue("id", Id);
        SQL->SetFieldValue("ub", Variant(Value));
        ASSERT_TRUE(SQL->Append()) << SQL->LastError();
        EXPECT_EQ(SQL->GetFieldValue("ub").AsUInt64(), Value) << "the row as stored";
    }
    SQL->Close();
    ASSERT_TRUE(SQL->OpenRead("select id from u where ub > 5 order by ub", {})) << SQL->LastError();
    std::vector<int> Order;
    do
        Order.push_back(Id(*SQL));
    while (SQL->Next());
    // Id 11 (2147483648, just beyond signed 32 bits) comes first. Id 10 holds ...809 and must fall
    // between id 4 with ...808 and id 7.
    EXPECT_EQ(Order, (std::vector<int>{11, 3, 4, 10, 7, 8, 6}));
}

// A row the server cannot deliver (here a value beyond the range of its INT column) inside a block:
// the rows before it come, the move that reaches it answers false with the error and stands on it, and
// the next move goes on with the row after it. Walked forward and backward, with and without exceptions.
TEST_F(SqlFetch, ARowThatCannotBeFetchedIsReportedWhereItStandsAndNoOtherRowIsLost) {
    Exec("create table u (id int primary key, i int)");
    Exec("commit");
    String Rows;
    for (int id = 1; id <= 12; ++id)
        Rows += "insert into u values (" + std::to_string(id) + ", " +
                (id == 4 || id == 9 ? String("1099511627776") : std::to_string(id * 10)) + "); ";
    ASSERT_TRUE(TSqlite::Get().WriteUnchecked(File, "u", Rows));
    // Positions count from 0, so the unreadable ids 4 and 9 stand at 3 and 8.
    auto Bad = [](int Pos) { return Pos == 3 || Pos == 8; };
    for (int Block : {1, 7, 25})
        for (bool Raise : {false, true}) {
            SCOPED_TRACE("block " + std::to_string(Block) + (Raise ? ", exceptions" : ""));
            auto SQL = NewSQL();
            SQL->SetMaxFetchCount(Block);
            SQL->SetWantExceptions(Raise);
            ASSERT_TRUE(SQL->Open("select id, i from u order by id", {}, true)) << SQL->LastError();
            // Brings both ways of reporting a failure down to false, so one walk serves both
            // settings. An exception that arrives while Raise is off is recorded as a failure.
            auto Move = [&](bool Forward) {
                try {
                    return Forward ? SQL->Next() : SQL->Prev();
                } catch (const EAsaException& E) {
                    EXPECT_TRUE(Raise) << E.Message();
                    EXPECT_LT(E.ErrorCode(), 0);
                    return false;
                }
            };
            for (int Pos = 0; Pos < 12; ++Pos) {
                SCOPED_TRACE("forward to " + std::to_string(Pos));
                const bool Got = Move(true);
                // The position must advance onto the unreadable row as well; otherwise the next
                // move would meet it again or skip its neighbour.
                ASSERT_EQ(SQL->RowPos(), Pos);
                EXPECT_FALSE(SQL->Eof());
                if (Bad(Pos)) {
                    EXPECT_FALSE(Got);
                    EXPECT_LT(SQL->LastErrorCode(), 0);
                    EXPECT_TRUE(SQL->GetFieldValue(0).IsNull());
                } else {
                    ASSERT_TRUE(Got) << SQL->LastError();
                    EXPECT_EQ(Id(*SQL), Pos + 1);
                    EXPECT_EQ(SQL->GetFieldValue(1).AsInt64(), (Pos + 1) * 10);
                }
            }
            // The move past row 12 also answers false, but this time it sets Eof, which the
            // unreadable rows did not.
            EXPECT_FALSE(Move(true));
            EXPECT_TRUE(SQL->Eof());
            for (int Pos = 11; Pos >= 0; --Pos) {
                SCOPED_TRACE("backward to " + std::to_string(Pos));
                const bool Got = Move(false);
                ASSERT_EQ(SQL->RowPos(), Pos);
                if (Bad(Pos)) {
                    EXPECT_FALSE(Got);
                    EXPECT_LT(SQL->LastErrorCode(), 0);
                } else {
                    ASSERT_TRUE(Got) << SQL->LastError();
                    EXPECT_EQ(Id(*SQL), Pos + 1);
                }
            }
            EXPECT_FALSE(Move(false));
            EXPECT_TRUE(SQL->Bof());
        }
}

TEST_F(SqlFetch, LastReadsTheLastRowWhenAnEarlierRowOfTheLastBlockCannotBeFetched) {
    Exec("create table u (id int primary key, i int)");
    Exec("commit");
    String Rows;
    for (int id = 1; id <= 12; ++id)
        Rows += "insert into u values (" + std::to_string(id) + ", " +
                (id == 10 ? String("1099511627776") : std::to_string(id)) + "); ";
    ASSERT_TRUE(TSqlite::Get().WriteUnchecked(File, "u", Rows));
    for (bool Counted : {true, false}) {
        // Set before the cursor opens. Without counted rows, Last must still arrive at the exact
        // final position.
        Session->SetWantRowCounts(Counted);
        for (int Block : {7, 25}) {
            SCOPED_TRACE(std::to_string(Block) + (Counted ? " counted" : " estimated"));
            auto SQL = NewSQL();
            SQL->SetMaxFetchCount(Block);
            // The condition drops id 1, leaving eleven rows at positions 0 to 10, so here the id
            // is RowPos + 2.
            ASSERT_TRUE(SQL->Open("select id, i from u where id > 1 order by id", {}, true)) << SQL->LastError();
            // With a block of 7 the last block spans positions 4 to 10 and so contains the
            // unreadable id 10 at position 8. Last must still reach id 12; only the second Prev,
            // which stands on that row, reports the error, and the third goes on to id 9.
            ASSERT_TRUE(SQL->Last()) << SQL->LastError();
            EXPECT_EQ(SQL->RowPos(), 10);
            EXPECT_EQ(Id(*SQL), 12);
            ASSERT_TRUE(SQL->Prev());
            EXPECT_EQ(Id(*SQL), 11);
            EXPECT_FALSE(SQL->Prev());
            EXPECT_EQ(SQL->RowPos(), 8);
            EXPECT_LT(SQL->LastErrorCode(), 0);
            ASSERT_TRUE(SQL->Prev());
            EXPECT_EQ(Id(*SQL), 9);
        }
    }
}

} // namespace
} // namespace sqltest
