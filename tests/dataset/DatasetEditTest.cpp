// Editing and refresh over the statement test driver: the changed-row check at edit, post and
// delete (a test changing the driver's result plays the other connection), writes through the
// positioned changes, re-running and repositioning, SyncInserts and the key fields.
#include <gtest/gtest.h>

#include <memory>

#include "DsMemDriver.h"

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
    }
    return "(nothing raised)";
}

const std::string RowChanged = "EDatabaseError Couldn't perform the edit because another user changed the record";

struct TEditFixture : TDsFixture {
    TEditFixture(int Rows = 10) {
        TMemResult R = IdNameRows(Rows);
        R.Columns.push_back({"N", ntInteger, 4});
        for (std::size_t I = 0; I < R.Rows.size(); ++I)
            R.Rows[I].push_back(I % 3 == 0 ? Null() : Variant(static_cast<int>(I) * 10));
        Query("select id, name, n from t", R);
        DS.SetReadOnly(false);
        DS.Open();
    }
    std::vector<Variant>& Row(int Index) { return DS.Sql().Result()->Rows[static_cast<std::size_t>(Index)]; }
    int Id() { return DS.FieldByName("ID")->AsInteger(); }
};

// What the other connection does to row 4 (ID 5) while this dataset shows it.
struct TChangeCase {
    const char* Name;
    int Column;
    Variant Value;
};
void PrintTo(const TChangeCase& C, std::ostream* Os) {
    *Os << C.Name;
}

class DatasetRowChanged : public ::testing::TestWithParam<TChangeCase> {};

TEST_P(DatasetRowChanged, EditingARowAnotherConnectionChangedIsRefusedAndARetryGoesAhead) {
    const TChangeCase& C = GetParam();
    TEditFixture F;
    F.DS.SetRecNo(5);
    ASSERT_EQ(F.Id(), 5);
    const String Shown = F.DS.FieldByName("NAME")->AsString();
    F.Row(4)[static_cast<std::size_t>(C.Column)] = C.Value;
    EXPECT_EQ(ErrorOf([&] { F.DS.Edit(); }), RowChanged);
    EXPECT_EQ(F.DS.State(), dsBrowse);
    EXPECT_EQ(F.DS.FieldByName("NAME")->AsString(), Shown) << "the buffer keeps what was shown";
    EXPECT_TRUE(F.DS.RowChangedMode());

    // The application decides to go ahead on its copy: the retry of the edit-error handler.
    int Calls = 0;
    F.DS.SetOnEditError([&](TDataSet*, const EDatabaseError&, TDataAction& Action) {
        Action = ++Calls == 1 ? daRetry : daFail;
    });
    F.DS.Edit(); // a new Edit checks again, fails, and the handler retries
    EXPECT_EQ(Calls, 1);
    EXPECT_EQ(F.DS.State(), dsEdit);
    F.DS.FieldByName("NAME")->SetAsString("mine");
    F.Row(4)[1] = Variant("changed again");
    EXPECT_EQ(ErrorOf([&] { F.DS.Post(); }), RowChanged) << "changed again after the retried edit began";
    F.DS.Cancel();
}

INSTANTIATE_TEST_SUITE_P(Changes, DatasetRowChanged,
                         ::testing::Values(TChangeCase{"text", 1, Variant("theirs")},
                                           TChangeCase{"number", 2, Variant(777)},
                                           TChangeCase{"value_to_null", 2, Null()},
                                           TChangeCase{"null_to_value", 2, Variant(1)}),
                         [](const ::testing::TestParamInfo<TChangeCase>& I) { return std::string(I.param.Name); });

TEST(DatasetEdit, ARetriedEditOverwritesOnlyTheChangeTheApplicationSaw) {
    TEditFixture F;
    F.DS.SetRecNo(5);
    F.Row(4)[1] = Variant("theirs");
    F.DS.SetOnEditError([](TDataSet*, const EDatabaseError&, TDataAction& Action) { Action = daRetry; });
    F.DS.Edit();
    F.DS.FieldByName("N")->SetAsInteger(1);
    F.DS.Post();
    EXPECT_EQ(F.Row(4)[2].AsInteger(), 1);
    EXPECT_EQ(F.Row(4)[1].AsString(), "row 5") << "the whole buffered row is written, as the application chose";
}

TEST(DatasetEdit, ARowChangedBetweenEditAndPostIsNotOverwritten) {
    TEditFixture F;
    F.DS.SetRecNo(3);
    F.DS.Edit();
    F.DS.FieldByName("NAME")->SetAsString("mine");
    F.Row(2)[2] = Variant(555); // the other connection commits while this one edits
    EXPECT_EQ(ErrorOf([&] { F.DS.Post(); }), RowChanged);
    EXPECT_EQ(F.DS.State(), dsEdit) << "the edit is kept for the application to cancel or redo";
    EXPECT_EQ(F.Row(2)[2].AsInteger(), 555);
    EXPECT_EQ(F.Row(2)[1].AsString(), "row 3");
    EXPECT_EQ(F.Log.end() - std::find(F.Log.begin(), F.Log.end(), "Modify"), 0) << "no positioned update ran";
    F.DS.Cancel();
    F.DS.Refresh();
    EXPECT_EQ(F.DS.FieldByName("N")->AsInteger(), 555);
    F.DS.Edit();
    F.DS.FieldByName("NAME")->SetAsString("mine");
    F.DS.Post();
    EXPECT_EQ(F.Row(2)[1].AsString(), "mine");
    EXPECT_EQ(F.Row(2)[2].AsInteger(), 555);
}

TEST(DatasetEdit, EditingOrDeletingARowAnotherConnectionDeletedIsRefused) {
    TEditFixture F;
    F.DS.SetRecNo(4);
    F.DS.Sql().Result()->Rows.erase(F.DS.Sql().Result()->Rows.begin() + 3);
    EXPECT_EQ(ErrorOf([&] { F.DS.Edit(); }), RowChanged);
    // Position 3 holds the next row now: a positioned delete there would remove a row nobody chose.
    EXPECT_EQ(ErrorOf([&] { F.DS.Delete(); }), RowChanged);
    EXPECT_EQ(F.DS.Sql().Result()->Rows.size(), 9u);
    EXPECT_EQ(F.Row(3)[0].AsInteger(), 5);
    F.DS.Refresh();
    EXPECT_EQ(F.Id(), 5);
}

TEST(DatasetEdit, AnUnchangedRowEditsPostsAndKeepsItsRecordNumber) {
    TEditFixture F;
    F.DS.SetRecNo(7);
    F.DS.Edit();
    EXPECT_EQ(F.DS.FieldByName("NAME")->AsString(), "row 7");
    F.DS.FieldByName("NAME")->SetAsString("seven");
    F.DS.FieldByName("N")->Clear();
    F.DS.Post();
    EXPECT_EQ(F.DS.RecNo(), 7);
    EXPECT_EQ(F.DS.FieldByName("NAME")->AsString(), "seven");
    EXPECT_TRUE(F.DS.FieldByName("N")->IsNull());
    EXPECT_EQ(F.Row(6)[1].AsString(), "seven");
    EXPECT_TRUE(F.Row(6)[2].IsNull());
    EXPECT_EQ(F.Log.back(), "Open(write)") << "the post re-ran the query";
}

TEST(DatasetEdit, AFailingUpdateIsRaisedAfterTheRowsWereReadAgain) {
    TEditFixture F;
    F.DS.SetRecNo(2);
    F.DS.Edit();
    F.DS.FieldByName("NAME")->SetAsString("mine");
    F.Row(8)[1] = Variant("seen after failing");
    F.DS.Sql().FailWriteCode = -193;
    EXPECT_EQ(ErrorOf([&] { F.DS.Post(); }), "EOrvanDatasetError Write refused #-193");
    EXPECT_EQ(F.DS.State(), dsEdit);
    F.DS.Cancel();
    EXPECT_EQ(F.DS.FieldByName("NAME")->AsString(), "row 2");
    F.DS.SetRecNo(9);
    EXPECT_EQ(F.DS.FieldByName("NAME")->AsString(), "seen after failing");
}

TEST(DatasetEdit, FailingInsertsAndDeletesRaiseTheStatementsError) {
    TEditFixture F;
    F.DS.Sql().FailWriteCode = -196;
    EXPECT_EQ(ErrorOf([&] { F.DS.Delete(); }), "EOrvanDatasetError Write refused #-196");
    EXPECT_EQ(F.DS.Sql().Result()->Rows.size(), 10u);
    F.DS.Append();
    F.DS.FieldByName("ID")->SetAsInteger(11);
    F.DS.Sql().FailWriteCode = -196;
    EXPECT_EQ(ErrorOf([&] { F.DS.Post(); }), "EOrvanDatasetError Write refused #-196");
    EXPECT_EQ(F.DS.State(), dsInsert);
    F.DS.Post();
    EXPECT_EQ(F.DS.Sql().Result()->Rows.size(), 11u);
}

TEST(DatasetEdit, DeletingMovesToTheRowThatFollowed) {
    TEditFixture F;
    F.DS.SetRecNo(4);
    F.DS.Delete();
    EXPECT_EQ(F.Id(), 5);
    EXPECT_EQ(F.DS.RecNo(), 4);
    F.DS.Last();
    F.DS.Delete();
    EXPECT_EQ(F.Id(), 9);
    EXPECT_EQ(F.DS.RecordCount(), 8);
}

TEST(DatasetInsert, WithoutSyncInsertsAnAppendEndsOnTheLastRowAndAnInsertAtTheStart) {
    TEditFixture F;
    F.DS.SetRecNo(5);
    F.DS.Append();
    F.DS.FieldByName("ID")->SetAsInteger(50);
    F.DS.FieldByName("NAME")->SetAsString("appended");
    F.DS.Post();
    EXPECT_EQ(F.Id(), 50);
    EXPECT_TRUE(F.DS.FieldByName("N")->IsNull());
    F.DS.SetRecNo(5);
    F.DS.Insert();
    EXPECT_EQ(F.DS.RecNo(), -1);
    F.DS.FieldByName("ID")->SetAsInteger(60);
    F.DS.Post();
    EXPECT_EQ(F.Id(), 1);
    EXPECT_EQ(F.DS.RecordCount(), 12);
}

TEST(DatasetInsert, WithSyncInsertsTheNewRowIsCurrentWhereverTheQueryPutsIt) {
    for (bool PrimaryKey : {true, false}) {
        SCOPED_TRACE(PrimaryKey ? "primary key" : "every field as the key");
        TDsFixture F;
        TMemResult R = IdNameRows(20, 10, 10); // IDs 10, 20, ..., 200
        F.DS.Catalog["select keys"] = TMemResult{{{"column_name", ntString, 129}}, {{Variant("ID   ")}}};
        if (PrimaryKey)
            F.DS.KeyQuery = "select keys";
        F.Query("select id, name from t order by id", R);
        F.DS.Sql().InsertOrderedBy = 0;
        F.DS.SetReadOnly(false);
        F.DS.SetSyncInserts(true);
        F.DS.Open();
        ASSERT_EQ(F.DS.KeyFields().size(), PrimaryKey ? 1u : 2u);
        EXPECT_EQ(F.DS.KeyFields()[0]->FieldName(), "ID");
        F.DS.SetRecNo(3);
        F.DS.Insert();
        F.DS.FieldByName("ID")->SetAsInteger(115);
        F.DS.FieldByName("NAME")->SetAsString("new");
        F.DS.Post();
        EXPECT_EQ(F.DS.FieldByName("ID")->AsInteger(), 115);
        EXPECT_EQ(F.DS.RecNo(), 12);
        F.DS.Next();
        EXPECT_EQ(F.DS.FieldByName("ID")->AsInteger(), 120);
    }
}

TEST(DatasetInsert, SyncInsertsCanOnlyChangeOnAClosedDataset) {
    TEditFixture F;
    EXPECT_EQ(ErrorOf([&] { F.DS.SetSyncInserts(true); }),
              "EDatabaseError Cannot perform this operation on an open dataset");
}

TEST(DatasetReadOnly, AReadOnlyDatasetOpensItsCursorReadOnlyAndRefusesEdits) {
    TDsFixture F;
    F.Query("select id, name from t", IdNameRows(3));
    F.DS.Open();
    EXPECT_EQ(F.Log.back(), "Open(read)");
    EXPECT_FALSE(F.DS.CanModify());
    EXPECT_EQ(ErrorOf([&] { F.DS.Edit(); }), "EDatabaseError Cannot modify a read-only dataset");
    EXPECT_EQ(ErrorOf([&] { F.DS.Delete(); }), "EDatabaseError Cannot modify a read-only dataset");
    EXPECT_EQ(F.DS.State(), dsBrowse);
    F.DS.Next();
    EXPECT_EQ(F.DS.FieldByName("ID")->AsInteger(), 2);
}

TEST(DatasetRefresh, RefreshShowsWhatOthersCommittedAndKeepsTheRecordNumber) {
    TEditFixture F;
    F.DS.SetRecNo(6);
    F.Row(5)[1] = Variant("theirs");
    F.Row(9)[1] = Variant("also theirs");
    F.DS.Refresh();
    EXPECT_EQ(F.DS.RecNo(), 6);
    EXPECT_EQ(F.DS.FieldByName("NAME")->AsString(), "theirs");
    F.DS.Last();
    EXPECT_EQ(F.DS.FieldByName("NAME")->AsString(), "also theirs");
}

} // namespace
