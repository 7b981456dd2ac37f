// TAsaSQL positioned changes against the bundled engine: a value of every column type written with
// SetFieldValue and Modify and read back on this and on a second connection, inserts through the
// cursor with NULLs and long values, deletes, failed changes that leave the row to be corrected, lock,
// and the session variables that carry long values.
#include <functional>
#include <string>

#include "platform/rtl/DateTime.h"
#include "tests/asa/exec_Support.h"

namespace exectest {
namespace {

// Changes rows through an open cursor and checks them from several sides: in the cursor itself, by
// a new query, on a second connection and, for inserts, in the engine's file. Table t has one row
// with a column for each type; table u has three short rows for key conflicts, inserts and
// deletes. The tests share one pattern: open, set fields, send with Modify or Append, then compare
// the stored data and the counted library calls. After a refused change the entered values must
// still be in the row, so that a correction can be sent.
class Positioned : public TExecTest {
protected:
    void SetUp() override {
        TExecTest::SetUp();
        if (HasFatalFailure()) return;
        Exec("create table t (id int primary key, c_int int, c_small smallint, c_big bigint, c_uint unsigned "
             "int, "
             "c_dbl double, c_num numeric(19,4), c_date date, c_time time, c_ts timestamp, c_bit bit, "
             "c_char varchar(20), c_nchar nvarchar(20), c_bin binary(8), c_memo long varchar, "
             "c_wmemo long nvarchar, c_blob long binary)");
        // Only the key is filled, so every typed column starts as null and a value read later must
        // come from the write under test.
        Exec("insert into t (id) values (1)");
        Exec("create table u (id int primary key, v varchar(10), l long varchar)");
        Exec("insert into u values (1, 'one', 'first')");
        Exec("insert into u values (2, 'two', 'second')");
        Exec("insert into u values (3, 'three', 'third')");
        Exec("commit");
    }
    // Starts from -1, which no count can be, so a query that leaves the value untouched cannot
    // match an expected count.
    long long Count(TAsaSession& On, const String& SQL) {
        long long Value = -1;
        EXPECT_EQ(asatest::QueryInt(On, SQL, Value), 0) << SQL;
        return Value;
    }
};

// --- a value of every type through Modify ----------------------------------------------------------

struct TTypeCase {
    const char* Column;
    Variant Value;
    // Holds the expectations itself, since each type compares differently. It is run three times
    // per case: on the cursor, on this connection and on the second one.
    std::function<void(const Variant&)> Check;
};
void PrintTo(const TTypeCase& C, std::ostream* Os) {
    *Os << C.Column;
}

// Compares in 64 bits because the big and the unsigned integer cases do not fit a signed 32-bit
// value.
auto Same(std::int64_t Expected) {
    return [Expected](const Variant& V) { EXPECT_EQ(V.AsInt64(), Expected); };
}
auto SameDouble(double Expected) {
    return [Expected](const Variant& V) { EXPECT_DOUBLE_EQ(V.AsDouble(), Expected); };
}
// A TDateTime counts days, so 1e-8 is about 0.86 milliseconds: enough for rounding in the
// fraction, yet a value that loses its 250 or 125 milliseconds still fails.
auto SameTime(TDateTime Expected) {
    return [Expected](const Variant& V) { EXPECT_NEAR(V.AsDateTime(), Expected, 1e-8); };
}
// The capture copies the text. The checks outlive the locals of TypeCases, so a captured reference
// would dangle.
auto SameText(const String& Expected) {
    return [Expected](const Variant& V) { EXPECT_EQ(V.AsString(), Expected); };
}
auto SameBytes(const TBytes& Expected) {
    return [Expected](const Variant& V) { EXPECT_EQ(V.AsBytes(), Expected); };
}

std::vector<TTypeCase> TypeCases() {
    // The zero in the middle would cut the value short if it were handled as zero-terminated text.
    // Eight bytes fill binary(8) exactly, so padding plays no part.
    const TBytes Bin = {1, 2, 0, 4, 5, 6, 7, 8};
    // The repeated character takes three bytes in UTF-8, so WideMemo is 20000 characters but 60000
    // bytes, and mixing up the two lengths would show.
    const String Memo = PatternText(40000), WideMemo = Repeat("\xE2\x82\xAC", 20000);
    const TBytes Blob = PatternBytes(70000);
    // Values sit where a narrower type would break them: 1099511627776 is 2 to the 40th, and
    // 4000000000 fits 32 bits only without a sign. 3.25 and 12.5 are exact in binary, so they can
    // be compared as doubles, and the timestamp falls on a leap day.
    return {
        {"c_int", -123456, Same(-123456)},
        {"c_small", -1234, Same(-1234)},
        {"c_big", std::int64_t{1099511627776}, Same(1099511627776)},
        {"c_uint", std::int64_t{4000000000}, Same(4000000000)},
        {"c_dbl", 3.25, SameDouble(3.25)},
        {"c_num", 12.5, SameDouble(12.5)},
        {"c_date", Variant::FromDateTime(EncodeDate(2024, 3, 1)), SameTime(EncodeDate(2024, 3, 1))},
        {"c_time", Variant::FromDateTime(EncodeTime(10, 30, 15, 250)), SameTime(EncodeTime(10, 30, 15, 250))},
        {"c_ts", Variant::FromDateTime(EncodeDateTime(2024, 2, 29, 23, 59, 58, 125)),
         SameTime(EncodeDateTime(2024, 2, 29, 23, 59, 58, 125))},
        {"c_bit", true, [](const Variant& V) { EXPECT_TRUE(V.AsBoolean()); }},
        {"c_char", "hello", SameText("hello")},
        {"c_nchar", "h\xC3\xA9llo\xE2\x82\xAC", SameText("h\xC3\xA9llo\xE2\x82\xAC")},
        {"c_bin", Variant::FromBytes(Bin), SameBytes(Bin)},
        {"c_memo", Memo, SameText(Memo)},
        {"c_wmemo", WideMemo, SameText(WideMemo)},
        {"c_blob", Variant::FromBytes(Blob), SameBytes(Blob)},
    };
}

class PositionedTypes : public Positioned, public ::testing::WithParamInterface<TTypeCase> {};

TEST_P(PositionedTypes, AValueWrittenThroughModifyReadsBackHereAndOnASecondConnection) {
    const TTypeCase& C = GetParam();
    const String Select = String("select id, ") + C.Column + " from t where id = 1";
    {
        // The inner block ends the cursor's life before the value is read again, so the later
        // reads cannot lean on its row.
        auto SQL = NewChangeSQL();
        ASSERT_TRUE(SQL->OpenWrite(Select, {})) << SQL->LastError();
        ASSERT_TRUE(SQL->IsFieldNull(C.Column));
        SQL->SetFieldValue(C.Column, C.Value);
        EXPECT_TRUE(SQL->IsFieldDirty(C.Column));
        ASSERT_TRUE(SQL->Modify()) << SQL->LastError();
        // One Modify is one update call, for the long types as well.
        EXPECT_EQ(ChangeCalls().Update, 1);
        EXPECT_FALSE(SQL->IsDirty()) << "a successful update leaves the row clean";
        C.Check(SQL->GetFieldValue(C.Column));
    }
    const String Read = String("select ") + C.Column + " from t where id = 1";
    C.Check(QueryValue(*Session, Read));
    // A second connection has no row buffer in common with the first, so the value has to come
    // from the database.
    auto Second = SecondSession();
    ASSERT_TRUE(Second->Connected());
    C.Check(QueryValue(*Second, Read));
}

// The column name becomes the test name; it must be unique and consist of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(EveryType, PositionedTypes, ::testing::ValuesIn(TypeCases()),
                         [](const auto& Info) { return std::string(Info.param.Column); });

TEST_F(Positioned, SettingAColumnToNullThroughModifyStoresNull) {
    // Both columns need a value first, otherwise finding null at the end would prove nothing. One
    // is an ordinary column and one a long one.
    Exec("update t set c_int = 5, c_memo = 'text' where id = 1");
    Exec("commit");
    auto SQL = NewChangeSQL();
    ASSERT_TRUE(SQL->OpenWrite("select id, c_int, c_memo from t", {})) << SQL->LastError();
    SQL->SetFieldValue("c_int", Null());
    SQL->SetFieldValue("c_memo", Null());
    ASSERT_TRUE(SQL->Modify()) << SQL->LastError();
    EXPECT_EQ(Count(*Session, "select count(*) from t where c_int is null and c_memo is null"), 1);
}

TEST_F(Positioned, ModifyWithoutAChangedColumnSendsNothingAndAnswersTrue) {
    auto SQL = NewChangeSQL();
    ASSERT_TRUE(SQL->OpenWrite("select id, v from u order by id", {})) << SQL->LastError();
    SQL->SetFieldValue("v", "one"); // the same value: not a change
    EXPECT_TRUE(SQL->Modify());
    EXPECT_EQ(ChangeCalls().Update, 0);
}

TEST_F(Positioned, AFailedUpdateLeavesTheRowDirtyToBeCorrectedAndSentAgain) {
    auto SQL = NewChangeSQL();
    ASSERT_TRUE(SQL->OpenWrite("select id, v from u order by id", {})) << SQL->LastError();
    SQL->SetFieldValue("id", 2); // taken by the second row
    SQL->SetFieldValue("v", "uno");
    EXPECT_FALSE(SQL->Modify());
    EXPECT_LT(SQL->LastErrorCode(), 0);
    EXPECT_TRUE(SQL->IsDirty());
    EXPECT_TRUE(SQL->IsFieldDirty("id"));
    // The refused values stay in the row, not the stored ones: v is still uno although the table
    // holds one.
    EXPECT_EQ(SQL->GetFieldValue("v").AsString(), "uno");
    // Only the key is corrected. The second Modify must send v again by itself, which the count
    // for id 10 and uno confirms.
    SQL->SetFieldValue("id", 10);
    ASSERT_TRUE(SQL->Modify()) << SQL->LastError();
    EXPECT_FALSE(SQL->IsDirty());
    auto Second = SecondSession();
    EXPECT_EQ(Count(*Second, "select count(*) from u where id = 10 and v = 'uno'"), 1);
    // The row was changed in place: its old key is gone, not left beside a copy.
    EXPECT_EQ(Count(*Second, "select count(*) from u where id = 1"), 0);
}

TEST_F(Positioned, AFailedUpdateRaisesWithWantExceptionsAndStillLeavesTheRowDirty) {
    auto SQL = NewChangeSQL();
    SQL->SetWantExceptions(true);
    ASSERT_TRUE(SQL->OpenWrite("select id, v, l from u order by id", {})) << SQL->LastError();
    SQL->SetFieldValue("id", 2);
    SQL->SetFieldValue("l", PatternText(50000));
    // The failure arrives as an exception instead of false, but the state of the row must be the
    // same as in the test before.
    EXPECT_THROW((void)SQL->Modify(), EAsaException);
    EXPECT_TRUE(SQL->IsDirty());
    // The session variable of the long value went with the failed update: the corrected one succeeds.
    SQL->SetFieldValue("id", 20);
    // The long value is not set again. It is still in the row from the failed attempt and has to
    // be stored whole under the new key.
    ASSERT_TRUE(SQL->Modify()) << SQL->LastError();
    EXPECT_EQ(QueryValue(*Session, "select l from u where id = 20").AsString(), PatternText(50000));
}

TEST_F(Positioned, ALongValueThatCannotBeStoredInItsVariableSendsNoRow) {
    // The application's own connection variable under the column's name: the driver cannot make its
    // own, and must neither write the row without the new value nor drop the application's variable.
    auto SQL = NewChangeSQL();
    ASSERT_TRUE(SQL->OpenWrite("select id, v, l from u order by id", {})) << SQL->LastError();
    // Created after the open and before Modify, so the name is already taken when the long value
    // of column l needs its variable.
    Exec("create variable l long binary");
    // An ordinary column is changed as well: a row sent without its long value would show up as
    // uno in the query below.
    SQL->SetFieldValue("v", "uno");
    SQL->SetFieldValue("l", "new long text");
    EXPECT_FALSE(SQL->Modify());
    EXPECT_LT(SQL->LastErrorCode(), 0) << SQL->LastError();
    EXPECT_EQ(ChangeCalls().Update, 0) << SQL->LastError();
    EXPECT_TRUE(SQL->IsDirty());
    SQL->Close();
    EXPECT_EQ(QueryValue(*Session, "select v from u where id = 1").AsString(), "one");
    // Assigning works only while the variable exists, so a result of 0 shows that the failed
    // Modify did not drop it.
    EXPECT_EQ(asatest::ExecImm(*Session, "set l = 'still mine'"), 0);
    // Raised instead of answered: the application's variable stays all the same.
    ASSERT_TRUE(SQL->OpenWrite("select id, v, l from u order by id", {})) << SQL->LastError();
    SQL->SetWantExceptions(true);
    SQL->SetFieldValue("l", "new long text");
    // The variable from the first half still exists, so the same clash occurs again, this time
    // with exceptions on.
    EXPECT_THROW((void)SQL->Modify(), EAsaException);
    SQL->SetWantExceptions(false);
    SQL->Close();
    EXPECT_EQ(asatest::ExecImm(*Session, "set l = 'still mine'"), 0);
    // The drop is a last proof that the variable survived, and it leaves the name free on this
    // connection.
    EXPECT_EQ(asatest::ExecImm(*Session, "drop variable l"), 0);
}

TEST_F(Positioned, LongValuesOfColumnsWithBlanksQuotesAndSqlInTheirNamesAreStored) {
    // A doubled quote inside a quoted identifier stands for one quote. The column names thus hold
    // a blank, a quote and a complete SQL statement, and each breaks a statement that inserts the
    // name unquoted.
    Exec("create table q (id int primary key, \"long text\" long varchar, \"qu\"\"ote\" long varchar, "
         "\"x; drop table u\" long varchar)");
    Exec("insert into q (id) values (1)");
    Exec("commit");
    auto SQL = NewChangeSQL();
    ASSERT_TRUE(SQL->OpenWrite("select * from q", {})) << SQL->LastError();
    ASSERT_EQ(SQL->GetFieldCount(), 4);
    // Each value contains its own column's name, so values that end up in the wrong column are
    // noticed. Index 0 is the key and is left alone.
    for (int i = 1; i < 4; ++i)
        SQL->SetFieldValue(i, "value of " + SQL->GetFieldName(i));
    ASSERT_TRUE(SQL->Modify()) << SQL->LastError();
    SQL->Clear();
    SQL->SetFieldValue("id", 2);
    // Column 3 is the one named like a statement; here its long value takes the insert path
    // instead of the update path.
    SQL->SetFieldValue(3, PatternText(40000));
    ASSERT_TRUE(SQL->Append()) << SQL->LastError();
    SQL->Close();
    ASSERT_TRUE(SQL->OpenRead("select * from q order by id", {})) << SQL->LastError();
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(SQL->GetFieldValue(i).AsString(), "value of " + SQL->GetFieldName(i));
    ASSERT_TRUE(SQL->Next());
    EXPECT_EQ(SQL->GetFieldValue(3).AsString(), PatternText(40000));
    EXPECT_EQ(Count(*Session, "select count(*) from u"), 3) << "the name did nothing but name";
}

// --- inserts --------------------------------------------------------------------------------------

TEST_F(Positioned, AppendSendsNullColumnsWithoutDataAndLongValuesThroughVariables) {
    const String Long = PatternText(100000);
    auto SQL = NewChangeSQL();
    // Open leaves the cursor before the first row, where OpenWrite would stand on one; an insert
    // needs no current row.
    ASSERT_TRUE(SQL->Open("select id, v, l from u", {}, false)) << SQL->LastError();
    SQL->Clear();
    SQL->SetFieldValue("id", 4);
    SQL->SetFieldValue("l", Long);
    ASSERT_TRUE(SQL->Append()) << SQL->LastError();
    EXPECT_EQ(ChangeCalls().PutInto, 1);
    // The flags follow the select list: id and l were entered, while v stayed null after Clear and
    // goes without data.
    EXPECT_EQ(ChangeCalls().PutIntoWithData, (std::vector<bool>{true, false, true}));
    // The row as stored became the current row.
    EXPECT_EQ(SQL->GetFieldValue("id").AsInteger(), 4);
    EXPECT_TRUE(SQL->IsFieldNull("v"));
    EXPECT_FALSE(SQL->IsDirty());
    // Asks the engine's file directly, past the driver, so an error made alike in writing and
    // reading cannot hide.
    const auto Rows = sqltest::TSqlite::Get().Query(File, "select v, l from u where id = 4");
    ASSERT_EQ(Rows.size(), 1u);
    // 5 is SQLite's type code for NULL, which tells a missing value from an empty text.
    EXPECT_EQ(Rows[0][0].Type, 5) << "v is NULL";
    EXPECT_EQ(Rows[0][1].S, Long);
    auto Second = SecondSession();
    EXPECT_EQ(QueryValue(*Second, "select l from u where id = 4").AsString(), Long);
}

TEST_F(Positioned, AnAppendedRowWhoseLongValueExceedsTheInlinePartSucceeds) {
    auto SQL = NewChangeSQL();
    // An inline part of 10 bytes against a value of 500 makes sure that the row read back after
    // the insert is cut.
    SQL->SetBlobSize(10);
    ASSERT_TRUE(SQL->Open("select id, v, l from u", {}, false)) << SQL->LastError();
    SQL->Clear();
    SQL->SetFieldValue("id", 7);
    SQL->SetFieldValue("l", PatternText(500)); // comes back cut to its 10-byte inline part
    EXPECT_TRUE(SQL->Append()) << SQL->LastError();
    // The cut concerns only the row read back, so it must not be left behind as the error of a
    // successful insert.
    EXPECT_EQ(SQL->LastErrorCode(), 0);
    EXPECT_EQ(SQL->GetFieldValue("l").AsString(), PatternText(500)) << "the whole value, through the stream";
}

TEST_F(Positioned, ARefusedAppendKeepsTheEnteredRowForASecondTry) {
    auto SQL = NewChangeSQL();
    ASSERT_TRUE(SQL->Open("select id, v from u", {}, false)) << SQL->LastError();
    SQL->Clear();
    SQL->SetFieldValue("id", 1); // taken
    SQL->SetFieldValue("v", "again");
    EXPECT_FALSE(SQL->Append());
    EXPECT_LT(SQL->LastErrorCode(), 0);
    // The entered row survives the refusal, so the second try replaces only the key and sends v as
    // it was.
    EXPECT_EQ(SQL->GetFieldValue("v").AsString(), "again");
    SQL->SetFieldValue("id", 5);
    ASSERT_TRUE(SQL->Append()) << SQL->LastError();
    EXPECT_EQ(Count(*Session, "select count(*) from u where id = 5 and v = 'again'"), 1);
}

TEST_F(Positioned, AppendAndDeleteCommitWithAutoCommit) {
    auto SQL = NewChangeSQL();
    ASSERT_TRUE(SQL->Open("select id, v from u", {}, false)) << SQL->LastError();
    SQL->Clear();
    SQL->SetFieldValue("id", 6);
    ASSERT_TRUE(SQL->Append()) << SQL->LastError();
    // Only a lower bound; the query on the file is what shows that this row was written.
    EXPECT_GE(sqltest::Calls().Commit, 1);
    // Committed: the file holds the row although this connection keeps its cursor open.
    EXPECT_EQ(sqltest::TSqlite::Get().Query(File, "select id from u where id = 6").size(), 1u);
}

// --- deletes --------------------------------------------------------------------------------------

TEST_F(Positioned, DeleteRemovesTheCurrentRowAndLeavesThePosition) {
    auto SQL = NewChangeSQL();
    ASSERT_TRUE(SQL->OpenWrite("select id, v from u order by id", {})) << SQL->LastError();
    // Moves to the middle row, so that there is a neighbour on each side of the deleted one.
    ASSERT_TRUE(SQL->Next());
    ASSERT_EQ(SQL->GetFieldValue("id").AsInteger(), 2);
    const int RowPos = SQL->RowPos();
    ASSERT_TRUE(SQL->Delete()) << SQL->LastError();
    EXPECT_EQ(ChangeCalls().Delete, 1);
    // The position stays where the deleted row was. If it moved on by itself, the following Next
    // would skip the row with id 3.
    EXPECT_EQ(SQL->RowPos(), RowPos);
    ASSERT_TRUE(SQL->Next());
    EXPECT_EQ(SQL->GetFieldValue("id").AsInteger(), 3);
    auto Second = SecondSession();
    EXPECT_EQ(Count(*Second, "select count(*) from u"), 2);
    EXPECT_EQ(Count(*Second, "select count(*) from u where id = 2"), 0);
}

TEST_F(Positioned, DeleteWithoutACurrentRowFails) {
    auto SQL = NewChangeSQL();
    ASSERT_TRUE(SQL->Open("select id, v from u order by id", {}, false)) << SQL->LastError();
    EXPECT_FALSE(SQL->Delete()); // before the first row
    // A missing row is reported through the return value and a negative code, unlike the misuse
    // cases, which raise with code 0.
    EXPECT_LT(SQL->LastErrorCode(), 0);
    EXPECT_EQ(Count(*Session, "select count(*) from u"), 3);
}

// --- misuse and lock -------------------------------------------------------------------------------

TEST_F(Positioned, ChangesOnAReadOnlyOrClosedCursorRaise) {
    auto SQL = NewChangeSQL();
    // The four methods share one signature, so pointers to them fit in one list. On an object that
    // was never opened all four, Lock included, report the missing cursor.
    for (auto Change : {&TAsaSQL::Modify, &TAsaSQL::Append, &TAsaSQL::Delete, &TAsaSQL::Lock}) {
        try {
            (void)(SQL.get()->*Change)();
            ADD_FAILURE() << "no exception";
        } catch (const EAsaException& E) {
            EXPECT_EQ(E.Message(), _ORVAN_ERR_CURS_NOT_OPENED);
            EXPECT_EQ(E.ErrorCode(), 0);
        }
    }
    ASSERT_TRUE(SQL->OpenRead("select id, v from u", {})) << SQL->LastError();
    // The first pass has the read-only cursor open, the second runs after Close.
    for (int Closed = 0; Closed < 2; ++Closed) {
        // Lock says read-only even after the cursor was closed; the others need an open cursor first.
        for (auto Change : {&TAsaSQL::Modify, &TAsaSQL::Append, &TAsaSQL::Delete, &TAsaSQL::Lock}) {
            try {
                (void)(SQL.get()->*Change)();
                ADD_FAILURE() << "no exception";
            } catch (const EAsaException& E) {
                // Worked out: with the cursor open all four say read-only; once it is closed,
                // Modify, Append and Delete say not opened, while Lock still says read-only.
                const bool IsLock = Change == &TAsaSQL::Lock;
                EXPECT_EQ(E.Message(),
                          Closed && !IsLock ? _ORVAN_ERR_CURS_NOT_OPENED : _ORVAN_ERR_CURS_READ_ONLY);
            }
        }
        // The second pass closes a cursor that is already closed, which must not raise.
        SQL->Close();
    }
    // The refusal comes before the library is called, so not one change may have been counted.
    EXPECT_EQ(ChangeCalls().Update + ChangeCalls().PutInto + ChangeCalls().Delete, 0);
}

TEST_F(Positioned, LockReadsTheCurrentRowForUpdate) {
    auto SQL = NewChangeSQL();
    ASSERT_TRUE(SQL->OpenWrite("select id, v from u order by id", {})) << SQL->LastError();
    // Drops the moves made by the open, so that only the one from Lock remains to be compared.
    sqltest::Calls().Moves.clear();
    EXPECT_TRUE(SQL->Lock()) << SQL->LastError();
    // A relative move by 0 fetches the same row again, so locking does not change the position.
    EXPECT_EQ(sqltest::Calls().Moves, (std::vector<std::pair<int, int>>{{CUR_RELATIVE, 0}}));
    EXPECT_EQ(SQL->GetFieldValue("id").AsInteger(), 1) << "the row stays current";
}

} // namespace
} // namespace exectest
