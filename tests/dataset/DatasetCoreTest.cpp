// The dataset core: the record buffer's layout, field definitions, preparing and the session use
// flags, field data in every state, bookmarks, record numbers and the unit's errors; over every
// backend of DsBackend.h, and over the statement test driver alone where only it can show a detail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <tuple>

#include "DsBackend.h"
#include "DsMemDriver.h"
#include "platform/db/DBConsts.h"
#include "platform/rtl/DateTime.h"
#include "tests/support/CaseName.h"

using namespace orvan;
using namespace dstest;

namespace {

// The offsets are checked as a running sum: row bytes, 5 for the calculated field, one pointer for
// the single blob field, 8 for the bookmark, then the null indicators up to the buffer's end. A
// part added or moved in the buffer shifts each offset behind it, so the expectations change
// together.
TEST(DatasetLayout, TheRecordBufferHoldsRowCalculatedFieldsBlobCacheBookmarkAndNullsInThatOrder) {
    TDsFixture F;
    TMemResult R;
    R.Columns = {{"ID", ntInteger, 4}, {"NAME", ntString, 21}, {"NOTE", ntMemo, 0}};
    R.Rows = {{Variant(1), Variant("a"), Variant("long text")}};
    F.Query("select id, name, note from t", R);
    // Persistent fields, one of them calculated (4 bytes of data behind its has-a-value byte).
    auto* Id = new TIntegerField(&F.DS);
    Id->SetFieldName("ID");
    Id->SetDataSet(&F.DS);
    auto* Name = new TStringField(&F.DS);
    Name->SetFieldName("NAME");
    // A string column described with 21 bytes makes a field of size 20. A persistent field of
    // another size is refused at open with a size mismatch.
    Name->SetSize(20);
    Name->SetDataSet(&F.DS);
    auto* Note = new TMemoField(&F.DS);
    Note->SetFieldName("NOTE");
    Note->SetDataSet(&F.DS);
    auto* Twice = new TIntegerField(&F.DS);
    Twice->SetFieldName("TWICE");
    Twice->SetFieldKind(fkCalculated);
    Twice->SetDataSet(&F.DS);
    // The handler captures both field pointers by reference and writes into the calculated part of
    // the buffer. With ID 1 it gives the 2 that is checked at the end.
    F.DS.SetOnCalcFields([&](TDataSet*) { Twice->SetAsInteger(2 * Id->AsInteger()); });
    F.DS.Open();

    // Both sizes come from the statement, so the expectations hold however it lays out its columns
    // and indicators.
    const int Row = F.DS.Sql().RecordSize();
    const int Nulls = F.DS.Sql().NullsBufSize();
    // An assertion, because the literal 5 in the offsets below rests on it.
    ASSERT_EQ(F.DS.CalcFieldsSize(), 5);
    EXPECT_EQ(F.DS.RecordSize(), Row);
    EXPECT_EQ(F.DS.BlobCacheOfs(), Row + 5);
    // The blob cache takes one pointer per blob field, and NOTE is the only one here.
    EXPECT_EQ(F.DS.BookmarkOfs(), Row + 5 + static_cast<int>(sizeof(void*)));
    // The 8 bookmark bytes start with the row's position as a 32-bit integer; the bookmark flag
    // follows at byte 4. Both are read back below.
    EXPECT_EQ(F.DS.NullsBufferOfs(), F.DS.BookmarkOfs() + 8);
    EXPECT_EQ(F.DS.RecBufSize(), F.DS.NullsBufferOfs() + Nulls);
    EXPECT_EQ(F.DS.BookmarkSize(), 8);

    // The active buffer is a byte copy of the statement's row and null indicators.
    TRecordBuffer B = F.DS.ActiveBuffer();
    EXPECT_EQ(std::memcmp(B, F.DS.Sql().CurrBuffer(), static_cast<std::size_t>(Row)), 0);
    EXPECT_EQ(std::memcmp(B + F.DS.NullsBufferOfs(), F.DS.Sql().CurrNullsBuffer(), static_cast<std::size_t>(Nulls)), 0);
    // Copied out instead of read through a cast pointer: an offset of Row + 5 plus a pointer need
    // not be aligned for a 32-bit integer.
    std::int32_t BookmarkRow;
    std::memcpy(&BookmarkRow, B + F.DS.BookmarkOfs(), 4);
    // Positions in bookmarks count from 0, unlike RecNo, which counts from 1.
    EXPECT_EQ(BookmarkRow, 0);
    EXPECT_EQ(B[F.DS.BookmarkOfs() + 4], bfCurrent);
    EXPECT_EQ(Twice->AsInteger(), 2);
    // Offset() counts from the start of the calculated part, so the row size is added. The byte
    // found there is the has-a-value mark, with the integer behind it.
    EXPECT_EQ(B[Row + Twice->Offset()], 1); // has a value
}

// Names are settled from left to right. The second ID becomes ID_1, which takes the name the third
// column came with, so that one gets a counter of its own and becomes ID_1_1. A made-up name
// therefore has to be checked against the others as well.
TEST(DatasetFieldDefsMem, RepeatedColumnNamesGetCountersUntilTheyAreUnique) {
    TDsFixture F;
    TMemResult R;
    R.Columns = {{"ID", ntInteger, 4}, {"ID", ntInteger, 4}, {"ID_1", ntInteger, 4}};
    R.Rows = {{Variant(1), Variant(2), Variant(3)}};
    F.Query("select id, id, id_1 from t", R);
    F.DS.Open();
    ASSERT_EQ(F.DS.FieldCount(), 3);
    EXPECT_EQ(F.DS.Fields().Fields(0)->FieldName(), "ID");
    EXPECT_EQ(F.DS.Fields().Fields(1)->FieldName(), "ID_1");
    EXPECT_EQ(F.DS.Fields().Fields(2)->FieldName(), "ID_1_1");
    // The renamed field still reads its own column: 3 is the third value of the row.
    EXPECT_EQ(F.DS.Fields().Fields(2)->AsInteger(), 3);
    EXPECT_FALSE(F.DS.FieldDefs().Items(0)->Required());
}

// Every column type: its field type and size, and a value written through the field reads back the
// same through the field and through the statement's own slot after a post, over every backend.
struct TTypeCase {
    const char* Name;
    TOrvanFieldTypes Column;
    // Size of the column's slot; for the two string types it is one more than the field's size, as
    // in 11 and 10.
    int Size;
    TFieldType Field;
    // 0 for the types without a length. For a national column over the engine the test doubles it.
    int FieldSize;
    Variant Value;
    Variant Changed; // what another connection writes over Value
};
// googletest finds this overload through the namespace of TTypeCase and prints the case by its
// name instead of dumping its bytes.
void PrintTo(const TTypeCase& C, std::ostream* Os) {
    *Os << C.Name;
}

// Parameterised over pairs, so each column type meets each backend.
class DatasetTypes : public ::testing::TestWithParam<std::tuple<TBackend, TTypeCase>> {};

// One value goes the whole way: written in the edit buffer, posted, read from the table, then
// compared with the table at later edits. The last part fails if a type loses precision anywhere
// on that way, since the row would look changed or a real change would go unseen.
TEST_P(DatasetTypes, ColumnTypeGivesFieldTypeAndValuesRoundTrip) {
    const auto& [B, C] = GetParam();
    TBackendFixture F(B);
    TMemResult R;
    R.Columns = {{"ID", ntInteger, 4}, {"V", C.Column, C.Size}};
    // V starts as NULL, so the first edit also has to turn the null indicator off.
    R.Rows = {{Variant(1), Null()}};
    F.Table(R);
    F.Query("select ID, V from t");
    // Has to come before Open: the setting is refused on an open or prepared dataset.
    F.SetReadOnly(false);
    F.DS().Open();
    TField* V = F.DS().FieldByName("V");
    EXPECT_EQ(V->DataType(), C.Field);
    // The engine describes a national column with its length in characters, and the field then
    // holds two UTF-16 units for each (a character beyond the basic plane takes two); the driver's
    // column has no such length, and its field holds one unit per slot byte.
    const int FieldSize = B.Engine() && C.Column == ntWideString ? 2 * C.FieldSize : C.FieldSize;
    EXPECT_EQ(V->Size(), FieldSize);
    EXPECT_TRUE(V->IsNull());
    F.DS().Edit();
    V->SetAsVariant(C.Value);
    // Still before the post, so this reads the edit buffer and not the table.
    EXPECT_TRUE(VarSameValue(V->AsVariant(), C.Value)) << V->AsString();
    F.DS().Post();
    // The post wrote the statement's slot; the re-run read it back from the table.
    const Variant Stored = F.Stored(1, "V");
    EXPECT_FALSE(Stored.IsNull());
    EXPECT_TRUE(VarSameValue(V->AsVariant(), C.Value)) << V->AsString() << " / stored " << VarToStr(Stored);

    // The row as posted reads back byte for byte: a new edit finds it unchanged. Another connection's
    // change of the value, however small, is seen at the next edit.
    EXPECT_EQ(ErrorOf([&] { F.DS().Edit(); }), "(nothing raised)");
    // Back to browse state, so that the next Edit compares the row with the table again.
    F.DS().Cancel();
    F.OtherUpdate(1, "V", C.Changed);
    EXPECT_EQ(ErrorOf([&] { F.DS().Edit(); }),
              "EDatabaseError Couldn't perform the edit because another user changed the record");
    // After the refusal the dataset still holds the old row. Refresh fetches the other
    // connection's value, and the edit after it finds nothing changed.
    F.DS().Refresh();
    EXPECT_TRUE(VarSameValue(V->AsVariant(), C.Changed)) << V->AsString();
    EXPECT_EQ(ErrorOf([&] { F.DS().Edit(); }), "(nothing raised)");
    F.DS().Cancel();
}

// Several pairs differ by very little on purpose. -9007199254740993 is one past the range in which
// a double holds each integer; sent through a double it would become -9007199254740992, which is
// the changed value, and the change would be missed. 2.5 and 2.5000001 fall together in single
// precision, and the two times differ by one millisecond.
INSTANTIATE_TEST_SUITE_P(
    Columns, DatasetTypes,
    ::testing::Combine(
        ::testing::ValuesIn(AllBackends()),
        ::testing::Values(
            TTypeCase{"string", ntString, 11, ftString, 10, Variant("hello"), Variant("hellO")},
            TTypeCase{"integer", ntInteger, 4, ftInteger, 0, Variant(-123456), Variant(-123457)},
            TTypeCase{"int64", ntInt64, 8, ftLargeint, 0, Variant(std::int64_t{-9007199254740993}),
                      Variant(std::int64_t{-9007199254740992})},
            TTypeCase{"float", ntFloat, 8, ftFloat, 0, Variant(2.5), Variant(2.5000001)},
            TTypeCase{"date", ntDate, 8, ftDate, 0, Variant::FromDateTime(EncodeDate(2024, 2, 29)),
                      Variant::FromDateTime(EncodeDate(2024, 3, 1))},
            TTypeCase{"time", ntTime, 8, ftTime, 0, Variant::FromDateTime(EncodeTime(13, 14, 15, 16)),
                      Variant::FromDateTime(EncodeTime(13, 14, 15, 17))},
            TTypeCase{"datetime", ntDateTime, 8, ftDateTime, 0,
                      Variant::FromDateTime(EncodeDate(1999, 12, 31) + EncodeTime(23, 59, 58, 0)),
                      Variant::FromDateTime(EncodeDate(1999, 12, 31) + EncodeTime(23, 59, 59, 0))},
            TTypeCase{"boolean", ntBoolean, 1, ftBoolean, 0, Variant(true), Variant(false)},
            TTypeCase{"widestring", ntWideString, 21, ftWideString, 20, Variant("grüße €"), Variant("grüße $")})),
    orvan::test::PrintedCaseName());

// The suites over every backend.
class DatasetOpen : public ::testing::TestWithParam<TBackend> {};
class DatasetPrepare : public ::testing::TestWithParam<TBackend> {};
class DatasetSession : public ::testing::TestWithParam<TBackend> {};
class DatasetFieldData : public ::testing::TestWithParam<TBackend> {};
class DatasetBookmarks : public ::testing::TestWithParam<TBackend> {};
class DatasetRecNo : public ::testing::TestWithParam<TBackend> {};
class DatasetResume : public ::testing::TestWithParam<TBackend> {};
class DatasetFieldDefs : public ::testing::TestWithParam<TBackend> {};
class DatasetCurrentRecord : public ::testing::TestWithParam<TBackend> {};

// A suite needs its own line here to run over the backends. The lines may stand before the tests:
// googletest pairs them when the program starts, so tests further down, in the reopened unnamed
// namespace too, are covered.
INSTANTIATE_TEST_SUITE_P(Backends, DatasetOpen, ::testing::ValuesIn(AllBackends()), BackendName());
INSTANTIATE_TEST_SUITE_P(Backends, DatasetPrepare, ::testing::ValuesIn(AllBackends()), BackendName());
INSTANTIATE_TEST_SUITE_P(Backends, DatasetSession, ::testing::ValuesIn(AllBackends()), BackendName());
INSTANTIATE_TEST_SUITE_P(Backends, DatasetFieldData, ::testing::ValuesIn(AllBackends()), BackendName());
INSTANTIATE_TEST_SUITE_P(Backends, DatasetBookmarks, ::testing::ValuesIn(AllBackends()), BackendName());
INSTANTIATE_TEST_SUITE_P(Backends, DatasetRecNo, ::testing::ValuesIn(AllBackends()), BackendName());
INSTANTIATE_TEST_SUITE_P(Backends, DatasetResume, ::testing::ValuesIn(AllBackends()), BackendName());
INSTANTIATE_TEST_SUITE_P(Backends, DatasetFieldDefs, ::testing::ValuesIn(AllBackends()), BackendName());
INSTANTIATE_TEST_SUITE_P(Backends, DatasetCurrentRecord, ::testing::ValuesIn(AllBackends()), BackendName());

TEST_P(DatasetOpen, AnEmptyResultOpensEmptyWithoutError) {
    TBackendFixture F(GetParam());
    F.Table(IdNameRows(0));
    F.Query("select ID, NAME from t");
    // ErrorOf gives the exception's class and message as one text, or this fixed text when nothing
    // was thrown, so one comparison checks class and wording.
    EXPECT_EQ(ErrorOf([&] { F.DS().Open(); }), "(nothing raised)");
    EXPECT_TRUE(F.DS().IsEmpty());
    // With no rows the dataset is at its beginning and its end at once, so loops in either
    // direction end before their first step.
    EXPECT_TRUE(F.DS().Bof());
    EXPECT_TRUE(F.DS().Eof());
    EXPECT_EQ(F.DS().RecordCount(), 0);
    // -1 and not 0 stands for no record number, the same answer a record being inserted gives.
    EXPECT_EQ(F.DS().RecNo(), -1);
}

// Each text in the loop comes down to a single letter among blanks and semicolons, and is refused
// just like a dataset given no text. The flags and the session's count must be back at 0 after the
// failed open, or the session would stay held by a dataset that isn't open.
TEST_P(DatasetOpen, TextsWithoutAStatementAreRefused) {
    for (const char* Text : {"x", " x ", "x;"}) {
        TBackendFixture F(GetParam());
        F.Query(Text);
        EXPECT_EQ(ErrorOf([&] { F.DS().Open(); }), "EDatabaseError No SQL statement available") << Text;
        EXPECT_FALSE(F.DS().Active());
        EXPECT_FALSE(F.DS().Prepared());
        EXPECT_EQ(F.DS().DBFlags(), 0);
        EXPECT_EQ(F.Session().RefCount(), 0) << "the session is not held for a failed open";
    }
    TBackendFixture F(GetParam());
    EXPECT_EQ(ErrorOf([&] { F.DS().Open(); }), "EDatabaseError No SQL statement available");
}

TEST(DatasetOpenMem, TrailingSemicolonsAndBlanksAreCutBeforePreparing) {
    TDsFixture F;
    // The blanks at the end go first, then both semicolons. The blank in front of the semicolons
    // stays.
    EXPECT_EQ(F.DS.TrimSQL("select 1 ;;  "), "select 1 ");
    F.Query("select id, name from t", IdNameRows(2));
    // The rows were registered for the text without the tail, so finding two of them shows that
    // the statement was given the cut text.
    F.DS.SetText("select id, name from t;;\n  ");
    F.DS.Open();
    EXPECT_EQ(F.DS.Sql().CurrOpenStatement(), "select id, name from t");
    EXPECT_EQ(F.DS.RecordCount(), 2);
}

// Opening sets bit 1 and an explicit Prepare bit 2, and the dataset stays prepared while either is
// set. Open alone gives 1 and Close brings it to 0. Prepare, Open, Close runs 2, 3, 2, so the
// statement stays prepared until UnPrepare clears the last bit.
TEST_P(DatasetPrepare, AnExplicitPrepareOutlivesCloseAnImplicitOneDoesNot) {
    TBackendFixture F(GetParam());
    F.Table(IdNameRows(3));
    F.Query("select ID, NAME from t");
    // Without KeepConnection the release of the last reference can be seen from outside, as a
    // disconnect.
    F.Session().SetKeepConnection(false);
    F.DS().Open();
    EXPECT_TRUE(F.DS().Prepared());
    EXPECT_EQ(F.DS().DBFlags(), 1);
    EXPECT_EQ(F.Session().RefCount(), 1);
    F.DS().Close();
    EXPECT_FALSE(F.DS().Prepared());
    EXPECT_FALSE(F.DS().OrvanSQL()->IsPreparedOpen());
    EXPECT_EQ(F.Session().RefCount(), 0);
    EXPECT_FALSE(F.Session().Connected()) << "the last reason gone, a session without KeepConnection disconnects";

    F.DS().Prepare();
    EXPECT_EQ(F.DS().DBFlags(), 2);
    F.DS().Open();
    EXPECT_EQ(F.DS().DBFlags(), 3);
    F.DS().Close();
    EXPECT_TRUE(F.DS().Prepared());
    EXPECT_TRUE(F.DS().OrvanSQL()->IsPreparedOpen());
    // The flag left by Prepare is enough to hold the session. The count follows whether the
    // dataset has any flag, not how many.
    EXPECT_EQ(F.Session().RefCount(), 1);
    F.DS().UnPrepare();
    EXPECT_EQ(F.DS().DBFlags(), 0);
    EXPECT_EQ(F.Session().RefCount(), 0);
}

// A refused change must leave the old value in place, so session and read-only state are read back
// after both attempts. Once unprepared, the same setter goes through.
TEST_P(DatasetPrepare, ChangingReadOnlyOrSessionOfAPreparedDatasetIsRefused) {
    TBackendFixture F(GetParam());
    F.Table(IdNameRows(1));
    F.Query("select ID, NAME from t");
    F.DS().Prepare();
    const std::string Msg = "EDatabaseError Cannot perform this operation on an open or prepared dataset";
    EXPECT_EQ(ErrorOf([&] { F.SetReadOnly(false); }), Msg);
    const auto Other = F.NewSession();
    EXPECT_EQ(ErrorOf([&] { F.DS().SetSession(Other.get()); }), Msg);
    EXPECT_EQ(F.DS().Session(), &F.Session());
    EXPECT_TRUE(F.ReadOnly());
    F.DS().UnPrepare();
    F.SetReadOnly(false);
    EXPECT_FALSE(F.ReadOnly());
}

TEST(DatasetFlags, FlagsBeyondSevenAreNeverStoredAndTheFirstNeedsASession) {
    TDsFixture F;
    // A flag out of range is dropped whole: no bit is stored and no reference to the session is
    // taken.
    EXPECT_FALSE(F.DS.SetDBFlag(9, true));
    EXPECT_EQ(F.DS.DBFlags(), 0);
    EXPECT_EQ(F.Session.RefCount(), 0);
    // The result is the flag's state before the call: false at the first setting, true at the
    // second, true again when it is cleared. The second setting takes no further reference, so a
    // single clear brings the count back to 0.
    EXPECT_FALSE(F.DS.SetDBFlag(4, true));
    EXPECT_TRUE(F.DS.SetDBFlag(4, true));
    EXPECT_EQ(F.Session.RefCount(), 1);
    EXPECT_TRUE(F.DS.SetDBFlag(4, false));
    EXPECT_EQ(F.Session.RefCount(), 0);

    TLog Log;
    TMemDataset Lone(Log);
    Lone.SetText("select id from t");
    // Opening has to set a flag, and the first flag needs a session to hold. The error comes
    // before the flag is stored, so nothing is left to undo.
    EXPECT_EQ(ErrorOf([&] { Lone.Open(); }), "EOrvanException The session property is not linked to a session #0");
    EXPECT_EQ(Lone.DBFlags(), 0);
}

// Closing the session drops every flag of the dataset, not just the open state; a flag left behind
// would count as a hold on a session that has gone.
TEST_P(DatasetSession, ClosingTheSessionClosesTheDataset) {
    TBackendFixture F(GetParam());
    F.Table(IdNameRows(3));
    F.Query("select ID, NAME from t");
    F.DS().Open();
    F.Session().Close();
    EXPECT_FALSE(F.DS().Active());
    EXPECT_FALSE(F.DS().Prepared());
    EXPECT_EQ(F.DS().DBFlags(), 0);
    F.DS().Open(); // usable again: the session connects anew
    EXPECT_EQ(F.DS().RecordCount(), 3);
}

TEST_P(DatasetFieldData, OldValuesAreTheRowAsFetchedIncludingItsNulls) {
    TBackendFixture F(GetParam());
    TMemResult R;
    R.Columns = {{"ID", ntInteger, 4}, {"N", ntInteger, 4}};
    R.Rows = {{Variant(1), Null()}, {Variant(2), Variant(20)}};
    F.Table(R);
    F.Query("select ID, N from t");
    F.SetReadOnly(false);
    F.DS().Open();
    F.DS().Edit();
    F.DS().FieldByName("N")->SetAsInteger(5);
    EXPECT_EQ(F.DS().FieldByName("N")->AsInteger(), 5);
    // An old NULL is NULL: reading it as 0 would put "N = 0" where "N IS NULL" was meant.
    EXPECT_TRUE(F.DS().FieldByName("N")->OldValue().IsNull());
    // For a field not written in this edit the old value equals the present one.
    EXPECT_EQ(F.DS().FieldByName("ID")->OldValue().AsInteger(), 1);
    F.DS().Cancel();
    F.DS().Next();
    F.DS().Edit();
    // The reverse of the first row: NULL written over a value, where the old value must still be
    // 20.
    F.DS().FieldByName("N")->Clear();
    EXPECT_EQ(F.DS().FieldByName("N")->OldValue().AsInteger(), 20);
    F.DS().Cancel();
}

TEST_P(DatasetFieldData, WritesOutsideEditAndToReadOnlyFieldsAreRefused) {
    TBackendFixture F(GetParam());
    F.Table(IdNameRows(2));
    F.Query("select ID, NAME from t");
    F.SetReadOnly(false);
    F.DS().Open();
    EXPECT_EQ(ErrorOf([&] { F.DS().FieldByName("NAME")->SetAsString("x"); }),
              "EDatabaseError Dataset not in edit or insert mode");
    EXPECT_EQ(ErrorOf([&] { F.DS().Post(); }), "EDatabaseError Dataset not in edit or insert mode");
    // Marks the field alone; the dataset itself stays editable.
    F.DS().FieldByName("ID")->SetReadOnly(true);
    F.DS().Edit();
    EXPECT_EQ(ErrorOf([&] { F.DS().FieldByName("ID")->SetAsInteger(9); }),
              "EDatabaseError Field 'ID' cannot be modified");
    // The refused write neither ends the edit nor spoils the buffer, so another field can still be
    // written and posted.
    F.DS().FieldByName("NAME")->SetAsString("still usable");
    F.DS().Post();
    EXPECT_EQ(F.DS().FieldByName("NAME")->AsString(), "still usable");
}

// The comparison goes by row position: -1, 0 or 1 for before, same and after. An empty bookmark
// ranks behind a real one, two empty ones are equal even while closed, and two real ones on a
// closed dataset give 2, meaning no order can be told.
TEST_P(DatasetBookmarks, CompareAndValidFollowTheRowPositions) {
    TBackendFixture F(GetParam());
    F.Table(IdNameRows(5));
    F.Query("select ID, NAME from t");
    EXPECT_EQ(F.DS().CompareBookmarks({}, {}), 0);
    F.DS().Open();
    const TBookmark First = F.DS().GetBookmark();
    F.DS().MoveBy(3);
    const TBookmark Fourth = F.DS().GetBookmark();
    EXPECT_EQ(F.DS().CompareBookmarks({}, {}), 0);
    EXPECT_EQ(F.DS().CompareBookmarks({}, Fourth), 1);
    EXPECT_EQ(F.DS().CompareBookmarks(Fourth, {}), -1);
    EXPECT_EQ(F.DS().CompareBookmarks(First, Fourth), -1);
    EXPECT_EQ(F.DS().CompareBookmarks(Fourth, First), 1);
    EXPECT_EQ(F.DS().CompareBookmarks(Fourth, Fourth), 0);
    EXPECT_TRUE(F.DS().BookmarkValid(Fourth));
    TBookmark Sixth = Fourth;
    const std::int32_t Five = 5;
    // Only the position in the first four bytes is replaced. The rest stays that of a valid
    // bookmark, so the refusal can come from the position alone: 5 rows have positions 0 to 4.
    std::memcpy(Sixth.data(), &Five, 4);
    EXPECT_FALSE(F.DS().BookmarkValid(Sixth)) << "row 5 of 5 rows";
    F.DS().GotoBookmark(First);
    EXPECT_EQ(F.DS().FieldByName("ID")->AsInteger(), 1);
    F.DS().Close();
    EXPECT_FALSE(F.DS().BookmarkValid(Fourth));
    EXPECT_EQ(F.DS().CompareBookmarks(First, Fourth), 2);
    EXPECT_EQ(ErrorOf([&] { F.DS().GotoBookmark(Fourth); }),
              "EDatabaseError Cannot perform this operation on a closed dataset");
}

// Both datasets have 10 rows, so the foreign position 6 would be within range here. A range check
// alone would accept it and move to an unrelated row; the bookmark has to be told apart by the
// rest of its bytes.
TEST_P(DatasetBookmarks, ABookmarkOfAnotherDatasetIsRefusedAndTheDatasetStaysWhereItWas) {
    TBackendFixture A(GetParam()), B(GetParam());
    A.Table(IdNameRows(10));
    A.Query("select ID, NAME from t");
    B.Table(IdNameRows(10, 101));
    B.Query("select ID, NAME from t");
    A.DS().Open();
    B.DS().Open();
    B.DS().MoveBy(6);
    const TBookmark Foreign = B.DS().GetBookmark();
    A.DS().MoveBy(2);
    EXPECT_FALSE(A.DS().BookmarkValid(Foreign));
    EXPECT_EQ(ErrorOf([&] { A.DS().GotoBookmark(Foreign); }), "EDatabaseError Bookmark not found");
    // Row 3 is where MoveBy(2) left the dataset, and the Next below goes on to 4, so the refusal
    // moved neither the dataset nor its reading position.
    EXPECT_EQ(A.DS().FieldByName("ID")->AsInteger(), 3);
    A.DS().Next();
    EXPECT_EQ(A.DS().FieldByName("ID")->AsInteger(), 4);
    // A bookmark of another shape (the framework's in-memory dataset's is 4 bytes) is refused too.
    EXPECT_EQ(ErrorOf([&] { A.DS().GotoBookmark(TBookmark{1, 0, 0, 0}); }), "EDatabaseError Bookmark not found");
}

TEST_P(DatasetRecNo, NewRecordsHaveNoNumberAndFilteredDatasetsIgnoreSetRecNo) {
    TBackendFixture F(GetParam());
    F.Table(IdNameRows(10));
    F.Query("select ID, NAME from t");
    F.SetReadOnly(false);
    F.DS().Open();
    F.DS().SetRecNo(7);
    EXPECT_EQ(F.DS().RecNo(), 7);
    EXPECT_EQ(F.DS().FieldByName("ID")->AsInteger(), 7);
    F.DS().Insert();
    EXPECT_EQ(F.DS().RecNo(), -1);
    F.DS().Cancel();
    // Cancelling the insert returns to the row it started from.
    EXPECT_EQ(F.DS().RecNo(), 7);

    F.DS().SetOnFilterRecord([](TDataSet* D, bool& Accept) { Accept = D->FieldByName("ID")->AsInteger() % 2 == 0; });
    // Row 7 fails the filter, and the dataset moves to the first row that passes, ID 2.
    F.DS().SetFiltered(true);
    EXPECT_FALSE(F.DS().IsSequenced());
    EXPECT_EQ(F.DS().FieldByName("ID")->AsInteger(), 2);
    // Row 8 would pass the filter, so staying at 2 shows that the call is ignored and not that its
    // target was rejected.
    F.DS().SetRecNo(8);
    EXPECT_EQ(F.DS().FieldByName("ID")->AsInteger(), 2);
    // Filtered is still true here. Without a handler no row can be left out, so record numbers
    // count again.
    F.DS().SetOnFilterRecord(nullptr);
    EXPECT_TRUE(F.DS().IsSequenced()) << "filtered without a handler accepts every row";
}

TEST_P(DatasetResume, ResumeOutsideAProcedureIsRefused) {
    TBackendFixture F(GetParam());
    F.Table(IdNameRows(1));
    F.Query("select ID, NAME from t");
    F.DS().Open();
    // The dataset runs a plain select, so there is nothing to resume. The refusal leaves it open.
    EXPECT_EQ(ErrorOf([&] { F.DS().Resume(); }), "EDatabaseError The Stored Procedure has completed");
    EXPECT_TRUE(F.DS().Active());
}

TEST(DatasetErrors, MessagesAreTheUnitsTable) {
    const auto& Table = OrvanBasDSResourceStrings();
    // An assertion, because the table is indexed below.
    ASSERT_EQ(Table.size(), 11u);
    EXPECT_STREQ(Table[2].Ident, "_SOrvanRowChanged");
    EXPECT_STREQ(Table[2].Text, "Couldn't perform the edit because another user changed the record");
    // Negative codes raise and carry the code behind the message. 0 and the positive 100 pass
    // without an exception.
    EXPECT_EQ(ErrorOf([] { OrvanCheckError("boom", -1); }), "EOrvanDatasetError boom #-1");
    EXPECT_EQ(ErrorOf([] { OrvanCheckError("no row", 100); }), "(nothing raised)");
    EXPECT_EQ(ErrorOf([] { OrvanCheckError("ok", 0); }), "(nothing raised)");
    const EOrvanDatasetError E("m", -7, 99);
    EXPECT_EQ(E.ErrorCode(), -7);
    // Handlers written for EDatabaseError catch this class too.
    EXPECT_NE(dynamic_cast<const EDatabaseError*>(&E), nullptr);
}

} // namespace

namespace {

// Without KeepConnection the release of the last reference disconnects by itself. Here that
// release happens while Close is already disconnecting, so without care the connection would be
// closed twice; hence the count of exactly 1.
TEST_P(DatasetSession, ASessionWithoutKeepConnectionDisconnectsOnceWhenItClosesUnderAnOpenDataset) {
    TBackendFixture F(GetParam());
    F.Table(IdNameRows(3));
    F.Query("select ID, NAME from t");
    F.Session().SetKeepConnection(false);
    F.DS().Open();
    int Disconnects = 0;
    // Set after Open, so it counts only what the close brings about.
    F.Session().SetAfterDisconnect([&](TObject*) { ++Disconnects; });
    // The dataset follows its statement's close and releases the session inside the session's Close.
    F.Session().Close();
    EXPECT_FALSE(F.DS().Active());
    EXPECT_FALSE(F.Session().Connected());
    EXPECT_EQ(Disconnects, 1);
    // Only the driver keeps a log of its calls; over an engine the event's count has to do.
    if (!F.Engine()) {
        EXPECT_EQ(std::count(F.Mem().Log.begin(), F.Mem().Log.end(), "CloseDatabase"), 1);
    }
    EXPECT_EQ(F.Session().RefCount(), 0);
    // The dataset has also left the session's list, so the session no longer reaches it.
    EXPECT_EQ(F.Session().DataSetCount(), 0);
}

} // namespace

namespace {

TEST_P(DatasetFieldDefs, AClosedDatasetDescribesItsColumnsWithoutHoldingTheSession) {
    TBackendFixture F(GetParam());
    F.Table(IdNameRows(4));
    F.Query("select ID, NAME from t");
    // Reading the columns needs the session for a moment. The checks below show that whatever was
    // taken is given back: no flag, no reference, not prepared.
    F.DS().FieldDefs().Update();
    ASSERT_EQ(F.DS().FieldDefs().Count(), 2);
    EXPECT_EQ(F.DS().FieldDefs().Items(1)->Name(), "NAME");
    EXPECT_EQ(F.DS().FieldDefs().Items(1)->Size(), 20);
    EXPECT_FALSE(F.DS().Active());
    EXPECT_FALSE(F.DS().Prepared());
    EXPECT_EQ(F.DS().DBFlags(), 0);
    EXPECT_EQ(F.Session().RefCount(), 0);
    if (!F.Engine()) {
        const TLog& Log = F.Mem().Log;
        // Both kinds of opening are added up, so the check doesn't depend on the dataset's
        // read-only setting.
        EXPECT_EQ(std::count(Log.begin(), Log.end(), "Open(read)") + std::count(Log.begin(), Log.end(), "Open(write)"), 0)
            << "describing opens no cursor";
    }
}

TEST(DatasetDataSource, ADataSourceOfTheDatasetItselfIsACircularLink) {
    TDsFixture F;
    TDataSource Own(nullptr);
    // Own shows the very dataset it is about to feed, which would make the dataset its own master.
    Own.SetDataSet(&F.DS);
    EXPECT_EQ(ErrorOf([&] { F.DS.SetDataSource(&Own); }), "EDatabaseError Circular datalinks are not allowed");
    EXPECT_EQ(F.DS.GetDataSource(), nullptr);
    TDsFixture Master;
    TDataSource Source(nullptr);
    Source.SetDataSet(&Master.DS);
    F.DS.SetDataSource(&Source);
    EXPECT_EQ(F.DS.GetDataSource(), &Source);
    // Both links are taken down by hand because locals are destroyed in reverse order: Source and
    // Own go while F.DS is still alive.
    F.DS.SetDataSource(nullptr);
    Own.SetDataSet(nullptr);
}

// Cache slots are numbered by blob field, not by column: NOTE is 0 and PIC is 1. Each part of the
// test fills a slot, takes one step that must empty it, and looks again.
TEST(DatasetBlobCache, ReadingARowOrEditingItDropsItsCachedBlobs) {
    TDsFixture F;
    TMemResult R;
    R.Columns = {{"ID", ntInteger, 4}, {"NOTE", ntMemo, 0}, {"PIC", ntBlob, 0}};
    R.Rows = {{Variant(1), Variant("a"), Null()}, {Variant(2), Variant("b"), Null()}};
    F.Query("select id, note, pic from t", R);
    F.DS.SetReadOnly(false);
    F.DS.Open();
    TRecordBuffer B = F.DS.ActiveBuffer();
    EXPECT_EQ(F.DS.CachedBlob(B, 0), nullptr);
    // The buffer takes over the bytes through the unique_ptr, so the test has nothing to free.
    F.DS.SetCachedBlob(B, 1, std::make_unique<TBytes>(TBytes{1, 2, 3}));
    ASSERT_NE(F.DS.CachedBlob(B, 1), nullptr);
    EXPECT_EQ(F.DS.CachedBlob(B, 1)->size(), 3u);
    EXPECT_EQ(F.DS.CachedBlob(B, 2), nullptr) << "only two blob fields";
    F.DS.Edit(); // nobody changed the row: the edit starts, and blobs are read afresh
    EXPECT_EQ(F.DS.State(), dsEdit);
    EXPECT_EQ(F.DS.CachedBlob(F.DS.ActiveBuffer(), 1), nullptr);
    F.DS.Cancel();
    // Filled in browse state this time, so it is the scrolling that has to drop it. Next and Prior
    // come back to the same row through a fresh fetch.
    F.DS.SetCachedBlob(F.DS.ActiveBuffer(), 0, std::make_unique<TBytes>(TBytes{9}));
    F.DS.Next();
    F.DS.Prior();
    EXPECT_EQ(F.DS.CachedBlob(F.DS.ActiveBuffer(), 0), nullptr) << "a fetched row starts without cached blobs";
    F.DS.SetCachedBlob(F.DS.ActiveBuffer(), 0, std::make_unique<TBytes>(TBytes{7}));
    F.DS.Close(); // the buffers go with their caches
}

TEST_P(DatasetCurrentRecord, GetCurrentRecordCopiesTheStatementsRowOfTheActiveRecord) {
    TBackendFixture F(GetParam());
    F.Table(IdNameRows(5));
    F.Query("select ID, NAME from t");
    // The call takes no length, so the caller must bring room for a whole row. The 0xEE filling
    // keeps an untouched buffer from passing for a real ID.
    std::vector<std::uint8_t> Row(64, 0xEE);
    F.DS().Open();
    F.DS().MoveBy(3);
    // Lookup reads through the same statement and leaves it away from the active record. If the
    // copy didn't go back to that record first, ID would come out as something other than 4.
    F.DS().Lookup("ID", Variant(1), "NAME"); // the statement stands elsewhere now
    ASSERT_TRUE(F.DS().GetCurrentRecord(Row.data()));
    std::int32_t Id;
    std::memcpy(&Id, Row.data(), 4);
    EXPECT_EQ(Id, 4);
    EXPECT_FALSE(F.DS().GetCurrentRecord(nullptr));
    TBackendFixture Empty(GetParam());
    Empty.Table(IdNameRows(0));
    Empty.Query("select ID, NAME from t");
    Empty.DS().Open();
    // With no rows there is no active record, and the answer is false instead of an error.
    EXPECT_FALSE(Empty.DS().GetCurrentRecord(Row.data()));
}

} // namespace

namespace {

TEST(DatasetSessionMem, ADatasetOutlivesItsSessionClosedAndCanBeDestroyed) {
    TLog Log;
    auto Session = std::make_unique<stmttest::TStmtSession>(Log);
    auto DS = std::make_unique<TMemDataset>(Log);
    DS->SetSession(Session.get());
    // Results are found by the statement's text, so this key and the SetText below must match.
    DS->Sql().Results["select id, name from t"] = IdNameRows(3);
    DS->SetText("select id, name from t");
    // Prepared and opened, so the dataset has both reasons to hold the session when it is
    // destroyed.
    DS->Prepare();
    DS->Open();
    // The session goes first, against the usual order. It has to close the dataset and clear its
    // session pointer, or the Open and the destruction below would use a dead object.
    Session.reset();
    EXPECT_FALSE(DS->Active());
    EXPECT_FALSE(DS->Prepared());
    EXPECT_EQ(DS->Session(), nullptr);
    EXPECT_EQ(ErrorOf([&] { DS->Open(); }), "EOrvanException The session property is not linked to a session #0");
    DS.reset();
}

} // namespace

namespace {

// One size below and one above the column's 20: a larger field is refused as well, not just one
// that would cut the text.
TEST_P(DatasetFieldDefs, APersistentFieldOfAnotherSizeThanItsColumnIsRefusedAtOpen) {
    for (int Size : {5, 40}) {
        SCOPED_TRACE(Size);
        TBackendFixture F(GetParam());
        F.Table(IdNameRows(3));
        F.Query("select ID, NAME from t");
        // Made with the dataset as its owner, so the test doesn't delete it.
        auto* Name = new TStringField(&F.DS());
        Name->SetFieldName("NAME");
        Name->SetSize(Size);
        Name->SetDataSet(&F.DS());
        EXPECT_EQ(ErrorOf([&] { F.DS().Open(); }),
                  "EDatabaseError Size mismatch for field 'NAME', expecting: 20 actual: " + std::to_string(Size));
        EXPECT_FALSE(F.DS().Active());
        // The refused open gives its flag back, which is also what allows a second attempt.
        EXPECT_EQ(F.DS().DBFlags(), 0);
        // With the size corrected the same dataset and field open without being built again.
        Name->SetSize(20);
        F.DS().Open();
        EXPECT_EQ(Name->AsString(), "row 1");
    }
}

} // namespace
