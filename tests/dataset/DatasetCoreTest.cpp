// The dataset core over the statement test driver: the record buffer's layout, field definitions,
// preparing and the session use flags, field data in every state, bookmarks, record numbers and the
// unit's errors.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "DsMemDriver.h"
#include "platform/db/DBConsts.h"
#include "platform/rtl/DateTime.h"
#include "tests/support/CaseName.h"

using namespace orvan;
using namespace dstest;

namespace {

template <class F> std::string ErrorOf(F&& Fn) {
    try {
        Fn();
    } catch (const EOrvanDatasetError& E) {
        return "EOrvanDatasetError " + E.Message() + " #" + std::to_string(E.ErrorCode());
    } catch (const EDatabaseError& E) {
        return "EDatabaseError " + E.Message();
    } catch (const EOrvanException& E) {
        return "EOrvanException " + E.Message() + " #" + std::to_string(E.ErrorCode());
    }
    return "(nothing raised)";
}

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
    Name->SetSize(20);
    Name->SetDataSet(&F.DS);
    auto* Note = new TMemoField(&F.DS);
    Note->SetFieldName("NOTE");
    Note->SetDataSet(&F.DS);
    auto* Twice = new TIntegerField(&F.DS);
    Twice->SetFieldName("TWICE");
    Twice->SetFieldKind(fkCalculated);
    Twice->SetDataSet(&F.DS);
    F.DS.SetOnCalcFields([&](TDataSet*) { Twice->SetAsInteger(2 * Id->AsInteger()); });
    F.DS.Open();

    const int Row = F.DS.Sql().RecordSize();
    const int Nulls = F.DS.Sql().NullsBufSize();
    ASSERT_EQ(F.DS.CalcFieldsSize(), 5);
    EXPECT_EQ(F.DS.RecordSize(), Row);
    EXPECT_EQ(F.DS.BlobCacheOfs(), Row + 5);
    EXPECT_EQ(F.DS.BookmarkOfs(), Row + 5 + static_cast<int>(sizeof(void*)));
    EXPECT_EQ(F.DS.NullsBufferOfs(), F.DS.BookmarkOfs() + 8);
    EXPECT_EQ(F.DS.RecBufSize(), F.DS.NullsBufferOfs() + Nulls);
    EXPECT_EQ(F.DS.BookmarkSize(), 8);

    // The active buffer is a byte copy of the statement's row and null indicators.
    TRecordBuffer B = F.DS.ActiveBuffer();
    EXPECT_EQ(std::memcmp(B, F.DS.Sql().CurrBuffer(), static_cast<std::size_t>(Row)), 0);
    EXPECT_EQ(std::memcmp(B + F.DS.NullsBufferOfs(), F.DS.Sql().CurrNullsBuffer(), static_cast<std::size_t>(Nulls)), 0);
    std::int32_t BookmarkRow;
    std::memcpy(&BookmarkRow, B + F.DS.BookmarkOfs(), 4);
    EXPECT_EQ(BookmarkRow, 0);
    EXPECT_EQ(B[F.DS.BookmarkOfs() + 4], bfCurrent);
    EXPECT_EQ(Twice->AsInteger(), 2);
    EXPECT_EQ(B[Row + Twice->Offset()], 1); // has a value
}

TEST(DatasetFieldDefs, RepeatedColumnNamesGetCountersUntilTheyAreUnique) {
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
    EXPECT_EQ(F.DS.Fields().Fields(2)->AsInteger(), 3);
    EXPECT_FALSE(F.DS.FieldDefs().Items(0)->Required());
}

// Every column type: its field type and size, and a value written through the field reads back the
// same through the field and through the statement's own slot after a post.
struct TTypeCase {
    const char* Name;
    TOrvanFieldTypes Column;
    int Size;
    TFieldType Field;
    int FieldSize;
    Variant Value;
};
void PrintTo(const TTypeCase& C, std::ostream* Os) {
    *Os << C.Name;
}

class DatasetTypes : public ::testing::TestWithParam<TTypeCase> {};

TEST_P(DatasetTypes, ColumnTypeGivesFieldTypeAndValuesRoundTrip) {
    const TTypeCase& C = GetParam();
    TDsFixture F;
    TMemResult R;
    R.Columns = {{"ID", ntInteger, 4}, {"V", C.Column, C.Size}};
    R.Rows = {{Variant(1), Null()}};
    F.Query("select id, v from t", R);
    F.DS.SetReadOnly(false);
    F.DS.Open();
    TField* V = F.DS.FieldByName("V");
    EXPECT_EQ(V->DataType(), C.Field);
    EXPECT_EQ(V->Size(), C.FieldSize);
    EXPECT_TRUE(V->IsNull());
    F.DS.Edit();
    V->SetAsVariant(C.Value);
    EXPECT_TRUE(VarSameValue(V->AsVariant(), C.Value)) << V->AsString();
    F.DS.Post();
    // The post wrote the driver's slot; the re-run read it back from the result.
    const Variant Stored = F.DS.Sql().Result()->Rows[0][1];
    EXPECT_FALSE(Stored.IsNull());
    EXPECT_TRUE(VarSameValue(V->AsVariant(), C.Value)) << V->AsString() << " / stored " << VarToStr(Stored);
}

INSTANTIATE_TEST_SUITE_P(
    Columns, DatasetTypes,
    ::testing::Values(TTypeCase{"string", ntString, 11, ftString, 10, Variant("hello")},
                      TTypeCase{"integer", ntInteger, 4, ftInteger, 0, Variant(-123456)},
                      TTypeCase{"int64", ntInt64, 8, ftLargeint, 0, Variant(std::int64_t{-9007199254740993})},
                      TTypeCase{"float", ntFloat, 8, ftFloat, 0, Variant(2.5)},
                      TTypeCase{"date", ntDate, 8, ftDate, 0, Variant::FromDateTime(EncodeDate(2024, 2, 29))},
                      TTypeCase{"time", ntTime, 8, ftTime, 0, Variant::FromDateTime(EncodeTime(13, 14, 15, 16))},
                      TTypeCase{"datetime", ntDateTime, 8, ftDateTime, 0,
                                Variant::FromDateTime(EncodeDate(1999, 12, 31) + EncodeTime(23, 59, 58, 0))},
                      TTypeCase{"boolean", ntBoolean, 1, ftBoolean, 0, Variant(true)},
                      TTypeCase{"widestring", ntWideString, 21, ftWideString, 20, Variant("grüße €")}),
    orvan::test::PrintedCaseName());

TEST(DatasetOpen, AnEmptyResultOpensEmptyWithoutError) {
    TDsFixture F;
    F.Query("select id, name from t", IdNameRows(0));
    EXPECT_EQ(ErrorOf([&] { F.DS.Open(); }), "(nothing raised)");
    EXPECT_TRUE(F.DS.IsEmpty());
    EXPECT_TRUE(F.DS.Bof());
    EXPECT_TRUE(F.DS.Eof());
    EXPECT_EQ(F.DS.RecordCount(), 0);
    EXPECT_EQ(F.DS.RecNo(), -1);
}

TEST(DatasetOpen, TextsWithoutAStatementAreRefused) {
    for (const char* Text : {"x", " x ", "x;"}) {
        TDsFixture F;
        F.DS.SetText(Text);
        EXPECT_EQ(ErrorOf([&] { F.DS.Open(); }), "EDatabaseError No SQL statement available") << Text;
        EXPECT_FALSE(F.DS.Active());
        EXPECT_FALSE(F.DS.Prepared());
        EXPECT_EQ(F.DS.DBFlags(), 0);
        EXPECT_EQ(F.Session.RefCount(), 0) << "the session is not held for a failed open";
    }
    TDsFixture F;
    EXPECT_EQ(ErrorOf([&] { F.DS.Open(); }), "EDatabaseError No SQL statement available");
}

TEST(DatasetOpen, TrailingSemicolonsAndBlanksAreCutBeforePreparing) {
    TDsFixture F;
    EXPECT_EQ(F.DS.TrimSQL("select 1 ;;  "), "select 1 ");
    F.Query("select id, name from t", IdNameRows(2));
    F.DS.SetText("select id, name from t;;\n  ");
    F.DS.Open();
    EXPECT_EQ(F.DS.Sql().CurrOpenStatement(), "select id, name from t");
    EXPECT_EQ(F.DS.RecordCount(), 2);
}

TEST(DatasetPrepare, AnExplicitPrepareOutlivesCloseAnImplicitOneDoesNot) {
    TDsFixture F;
    F.Query("select id, name from t", IdNameRows(3));
    F.Session.SetKeepConnection(false);
    F.DS.Open();
    EXPECT_TRUE(F.DS.Prepared());
    EXPECT_EQ(F.DS.DBFlags(), 1);
    EXPECT_EQ(F.Session.RefCount(), 1);
    F.DS.Close();
    EXPECT_FALSE(F.DS.Prepared());
    EXPECT_FALSE(F.DS.Sql().IsPreparedOpen());
    EXPECT_EQ(F.Session.RefCount(), 0);
    EXPECT_FALSE(F.Session.Connected()) << "the last reason gone, a session without KeepConnection disconnects";

    F.DS.Prepare();
    EXPECT_EQ(F.DS.DBFlags(), 2);
    F.DS.Open();
    EXPECT_EQ(F.DS.DBFlags(), 3);
    F.DS.Close();
    EXPECT_TRUE(F.DS.Prepared());
    EXPECT_TRUE(F.DS.Sql().IsPreparedOpen());
    EXPECT_EQ(F.Session.RefCount(), 1);
    F.DS.UnPrepare();
    EXPECT_EQ(F.DS.DBFlags(), 0);
    EXPECT_EQ(F.Session.RefCount(), 0);
}

TEST(DatasetPrepare, ChangingReadOnlyOrSessionOfAPreparedDatasetIsRefused) {
    TDsFixture F;
    F.Query("select id, name from t", IdNameRows(1));
    F.DS.Prepare();
    const std::string Msg = "EDatabaseError Cannot perform this operation on an open or prepared dataset";
    EXPECT_EQ(ErrorOf([&] { F.DS.SetReadOnly(false); }), Msg);
    stmttest::TStmtSession Other(F.Log);
    EXPECT_EQ(ErrorOf([&] { F.DS.SetSession(&Other); }), Msg);
    EXPECT_EQ(F.DS.Session(), &F.Session);
    EXPECT_TRUE(F.DS.ReadOnly());
    F.DS.UnPrepare();
    F.DS.SetReadOnly(false);
    EXPECT_FALSE(F.DS.ReadOnly());
}

TEST(DatasetFlags, FlagsBeyondSevenAreNeverStoredAndTheFirstNeedsASession) {
    TDsFixture F;
    EXPECT_FALSE(F.DS.SetDBFlag(9, true));
    EXPECT_EQ(F.DS.DBFlags(), 0);
    EXPECT_EQ(F.Session.RefCount(), 0);
    EXPECT_FALSE(F.DS.SetDBFlag(4, true));
    EXPECT_TRUE(F.DS.SetDBFlag(4, true));
    EXPECT_EQ(F.Session.RefCount(), 1);
    EXPECT_TRUE(F.DS.SetDBFlag(4, false));
    EXPECT_EQ(F.Session.RefCount(), 0);

    TLog Log;
    TMemDataset Lone(Log);
    Lone.SetText("select id from t");
    EXPECT_EQ(ErrorOf([&] { Lone.Open(); }), "EOrvanException The session property is not linked to a session #0");
    EXPECT_EQ(Lone.DBFlags(), 0);
}

TEST(DatasetSession, ClosingTheSessionClosesTheDataset) {
    TDsFixture F;
    F.Query("select id, name from t", IdNameRows(3));
    F.DS.Open();
    F.Session.Close();
    EXPECT_FALSE(F.DS.Active());
    EXPECT_FALSE(F.DS.Prepared());
    EXPECT_EQ(F.DS.DBFlags(), 0);
    F.DS.Open(); // usable again: the session connects anew
    EXPECT_EQ(F.DS.RecordCount(), 3);
}

TEST(DatasetFieldData, OldValuesAreTheRowAsFetchedIncludingItsNulls) {
    TDsFixture F;
    TMemResult R;
    R.Columns = {{"ID", ntInteger, 4}, {"N", ntInteger, 4}};
    R.Rows = {{Variant(1), Null()}, {Variant(2), Variant(20)}};
    F.Query("select id, n from t", R);
    F.DS.SetReadOnly(false);
    F.DS.Open();
    F.DS.Edit();
    F.DS.FieldByName("N")->SetAsInteger(5);
    EXPECT_EQ(F.DS.FieldByName("N")->AsInteger(), 5);
    // An old NULL is NULL: reading it as 0 would put "N = 0" where "N IS NULL" was meant.
    EXPECT_TRUE(F.DS.FieldByName("N")->OldValue().IsNull());
    EXPECT_EQ(F.DS.FieldByName("ID")->OldValue().AsInteger(), 1);
    F.DS.Cancel();
    F.DS.Next();
    F.DS.Edit();
    F.DS.FieldByName("N")->Clear();
    EXPECT_EQ(F.DS.FieldByName("N")->OldValue().AsInteger(), 20);
    F.DS.Cancel();
}

TEST(DatasetFieldData, WritesOutsideEditAndToReadOnlyFieldsAreRefused) {
    TDsFixture F;
    F.Query("select id, name from t", IdNameRows(2));
    F.DS.SetReadOnly(false);
    F.DS.Open();
    EXPECT_EQ(ErrorOf([&] { F.DS.FieldByName("NAME")->SetAsString("x"); }),
              "EDatabaseError Dataset not in edit or insert mode");
    EXPECT_EQ(ErrorOf([&] { F.DS.Post(); }), "EDatabaseError Dataset not in edit or insert mode");
    F.DS.FieldByName("ID")->SetReadOnly(true);
    F.DS.Edit();
    EXPECT_EQ(ErrorOf([&] { F.DS.FieldByName("ID")->SetAsInteger(9); }),
              "EDatabaseError Field 'ID' cannot be modified");
    F.DS.FieldByName("NAME")->SetAsString("still usable");
    F.DS.Post();
    EXPECT_EQ(F.DS.FieldByName("NAME")->AsString(), "still usable");
}

TEST(DatasetBookmarks, CompareAndValidFollowTheRowPositions) {
    TDsFixture F;
    F.Query("select id, name from t", IdNameRows(5));
    EXPECT_EQ(F.DS.CompareBookmarks({}, {}), 0);
    F.DS.Open();
    const TBookmark First = F.DS.GetBookmark();
    F.DS.MoveBy(3);
    const TBookmark Fourth = F.DS.GetBookmark();
    EXPECT_EQ(F.DS.CompareBookmarks({}, {}), 0);
    EXPECT_EQ(F.DS.CompareBookmarks({}, Fourth), 1);
    EXPECT_EQ(F.DS.CompareBookmarks(Fourth, {}), -1);
    EXPECT_EQ(F.DS.CompareBookmarks(First, Fourth), -1);
    EXPECT_EQ(F.DS.CompareBookmarks(Fourth, First), 1);
    EXPECT_EQ(F.DS.CompareBookmarks(Fourth, Fourth), 0);
    EXPECT_TRUE(F.DS.BookmarkValid(Fourth));
    TBookmark Sixth = Fourth;
    const std::int32_t Five = 5;
    std::memcpy(Sixth.data(), &Five, 4);
    EXPECT_FALSE(F.DS.BookmarkValid(Sixth)) << "row 5 of 5 rows";
    F.DS.GotoBookmark(First);
    EXPECT_EQ(F.DS.FieldByName("ID")->AsInteger(), 1);
    F.DS.Close();
    EXPECT_FALSE(F.DS.BookmarkValid(Fourth));
    EXPECT_EQ(F.DS.CompareBookmarks(First, Fourth), 2);
    EXPECT_EQ(ErrorOf([&] { F.DS.GotoBookmark(Fourth); }),
              "EDatabaseError Cannot perform this operation on a closed dataset");
}

TEST(DatasetBookmarks, ABookmarkOfAnotherDatasetIsRefusedAndTheDatasetStaysWhereItWas) {
    TDsFixture A, B;
    A.Query("select id, name from t", IdNameRows(10));
    B.Query("select id, name from t", IdNameRows(10, 101));
    A.DS.Open();
    B.DS.Open();
    B.DS.MoveBy(6);
    const TBookmark Foreign = B.DS.GetBookmark();
    A.DS.MoveBy(2);
    EXPECT_FALSE(A.DS.BookmarkValid(Foreign));
    EXPECT_EQ(ErrorOf([&] { A.DS.GotoBookmark(Foreign); }), "EDatabaseError Bookmark not found");
    EXPECT_EQ(A.DS.FieldByName("ID")->AsInteger(), 3);
    A.DS.Next();
    EXPECT_EQ(A.DS.FieldByName("ID")->AsInteger(), 4);
    // A bookmark of another shape (the framework's in-memory dataset's is 4 bytes) is refused too.
    EXPECT_EQ(ErrorOf([&] { A.DS.GotoBookmark(TBookmark{1, 0, 0, 0}); }), "EDatabaseError Bookmark not found");
}

TEST(DatasetRecNo, NewRecordsHaveNoNumberAndFilteredDatasetsIgnoreSetRecNo) {
    TDsFixture F;
    F.Query("select id, name from t", IdNameRows(10));
    F.DS.SetReadOnly(false);
    F.DS.Open();
    F.DS.SetRecNo(7);
    EXPECT_EQ(F.DS.RecNo(), 7);
    EXPECT_EQ(F.DS.FieldByName("ID")->AsInteger(), 7);
    F.DS.Insert();
    EXPECT_EQ(F.DS.RecNo(), -1);
    F.DS.Cancel();
    EXPECT_EQ(F.DS.RecNo(), 7);

    F.DS.SetOnFilterRecord([](TDataSet* D, bool& Accept) { Accept = D->FieldByName("ID")->AsInteger() % 2 == 0; });
    F.DS.SetFiltered(true);
    EXPECT_FALSE(F.DS.IsSequenced());
    EXPECT_EQ(F.DS.FieldByName("ID")->AsInteger(), 2);
    F.DS.SetRecNo(8);
    EXPECT_EQ(F.DS.FieldByName("ID")->AsInteger(), 2);
    F.DS.SetOnFilterRecord(nullptr);
    EXPECT_TRUE(F.DS.IsSequenced()) << "filtered without a handler accepts every row";
}

TEST(DatasetResume, ResumeOutsideAProcedureIsRefused) {
    TDsFixture F;
    F.Query("select id, name from t", IdNameRows(1));
    F.DS.Open();
    EXPECT_EQ(ErrorOf([&] { F.DS.Resume(); }), "EDatabaseError The Stored Procedure has completed");
    EXPECT_TRUE(F.DS.Active());
}

TEST(DatasetErrors, MessagesAreTheUnitsTable) {
    const auto& Table = OrvanBasDSResourceStrings();
    ASSERT_EQ(Table.size(), 11u);
    EXPECT_STREQ(Table[2].Ident, "_SOrvanRowChanged");
    EXPECT_STREQ(Table[2].Text, "Couldn't perform the edit because another user changed the record");
    EXPECT_EQ(ErrorOf([] { OrvanCheckError("boom", -1); }), "EOrvanDatasetError boom #-1");
    EXPECT_EQ(ErrorOf([] { OrvanCheckError("no row", 100); }), "(nothing raised)");
    EXPECT_EQ(ErrorOf([] { OrvanCheckError("ok", 0); }), "(nothing raised)");
    const EOrvanDatasetError E("m", -7, 99);
    EXPECT_EQ(E.ErrorCode(), -7);
    EXPECT_NE(dynamic_cast<const EDatabaseError*>(&E), nullptr);
}

} // namespace
