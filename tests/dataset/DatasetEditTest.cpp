// Editing and refresh over every backend of DsBackend.h: the changed-row check at edit, post and
// delete against a second connection's committed changes, writes through the positioned changes,
// re-running and repositioning, SyncInserts and the key fields. What only the statement test driver
// can show (a refused write of a given code, the calls it logged) stays in the suites over it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <tuple>


#include "DsBackend.h"
#include "DsMemDriver.h"
#include "tests/support/CaseName.h"

using namespace orvan;
using namespace dstest;

namespace {

const std::string RowChanged = "EDatabaseError Couldn't perform the edit because another user changed the record";

// Table t of ten rows: ID 1..10, NAME "row <ID>", N null for IDs 1, 4, 7, 10, else (ID - 1) * 10.
struct TEditFixture : TBackendFixture {
    explicit TEditFixture(const TBackend& B, int Rows = 10) : TBackendFixture(B) {
        TMemResult R = IdNameRows(Rows);
        R.Columns.push_back({"N", ntInteger, 4});
        for (std::size_t I = 0; I < R.Rows.size(); ++I)
            R.Rows[I].push_back(I % 3 == 0 ? Null() : Variant(static_cast<int>(I) * 10));
        Table(R);
        Query("select ID, NAME, N from t order by ID");
        SetReadOnly(false);
        DS().Open();
    }
    int Id() { return DS().FieldByName("ID")->AsInteger(); }
};

// The statement test driver's dataset over the same rows (what only the driver can show).
struct TMemEditFixture : TEditFixture {
    explicit TMemEditFixture(int Rows = 10) : TEditFixture(TBackend{"mem", nullptr, 0}, Rows) {}
    std::vector<Variant>& Row(int Index) { return Mem().DS.Sql().Result()->Rows[static_cast<std::size_t>(Index)]; }
    TMemDataset& MemDS() { return Mem().DS; }
    TLog& Log() { return Mem().Log; }
};

// What the other connection does to ID 5 while this dataset shows it.
struct TChangeCase {
    const char* Name;
    const char* Column;
    Variant Value;
};
void PrintTo(const TChangeCase& C, std::ostream* Os) {
    *Os << C.Name;
}

class DatasetRowChanged : public ::testing::TestWithParam<std::tuple<TBackend, TChangeCase>> {};

TEST_P(DatasetRowChanged, EditingARowAnotherConnectionChangedIsRefusedAndARetryGoesAhead) {
    const auto& [B, C] = GetParam();
    TEditFixture F(B);
    F.DS().SetRecNo(5);
    ASSERT_EQ(F.Id(), 5);
    const String Shown = F.DS().FieldByName("NAME")->AsString();
    F.OtherUpdate(5, C.Column, C.Value);
    EXPECT_EQ(ErrorOf([&] { F.DS().Edit(); }), RowChanged);
    EXPECT_EQ(F.DS().State(), dsBrowse);
    EXPECT_EQ(F.DS().FieldByName("NAME")->AsString(), Shown) << "the buffer keeps what was shown";
    EXPECT_TRUE(F.DS().RowChangedMode());

    // The application decides to go ahead on its copy: the retry of the edit-error handler.
    int Calls = 0;
    F.DS().SetOnEditError([&](TDataSet*, const EDatabaseError&, TDataAction& Action) {
        Action = ++Calls == 1 ? daRetry : daFail;
    });
    F.DS().Edit(); // a new Edit checks again, fails, and the handler retries
    EXPECT_EQ(Calls, 1);
    EXPECT_EQ(F.DS().State(), dsEdit);
    F.DS().FieldByName("NAME")->SetAsString("mine");
    F.OtherUpdate(5, "NAME", Variant("changed again"));
    EXPECT_EQ(ErrorOf([&] { F.DS().Post(); }), RowChanged) << "changed again after the retried edit began";
    F.DS().Cancel();
    EXPECT_EQ(F.Stored(5, "NAME").AsString(), "changed again");
    EXPECT_TRUE(VarSameValue(F.Stored(5, C.Column), C.Column == String("NAME") ? Variant("changed again") : C.Value));
}

INSTANTIATE_TEST_SUITE_P(Changes, DatasetRowChanged,
                         ::testing::Combine(::testing::ValuesIn(AllBackends()),
                                            ::testing::Values(TChangeCase{"text", "NAME", Variant("theirs")},
                                                              TChangeCase{"number", "N", Variant(777)},
                                                              TChangeCase{"value_to_null", "N", Null()},
                                                              TChangeCase{"null_to_value", "N", Variant(1)})),
                         orvan::test::PrintedCaseName());

class DatasetEdit : public ::testing::TestWithParam<TBackend> {};

TEST_P(DatasetEdit, ARetriedEditOverwritesOnlyTheChangeTheApplicationSaw) {
    TEditFixture F(GetParam());
    F.DS().SetRecNo(5);
    F.OtherUpdate(5, "NAME", Variant("theirs"));
    F.DS().SetOnEditError([](TDataSet*, const EDatabaseError&, TDataAction& Action) { Action = daRetry; });
    F.DS().Edit();
    F.DS().FieldByName("N")->SetAsInteger(1);
    F.DS().Post();
    EXPECT_EQ(F.Stored(5, "N").AsInteger(), 1);
    EXPECT_EQ(F.Stored(5, "NAME").AsString(), "row 5") << "the whole buffered row is written, as the application chose";
}

TEST_P(DatasetEdit, ARowChangedBetweenEditAndPostIsNotOverwritten) {
    TEditFixture F(GetParam());
    F.DS().SetRecNo(3);
    F.DS().Edit();
    F.DS().FieldByName("NAME")->SetAsString("mine");
    F.OtherUpdate(3, "N", Variant(555)); // the other connection commits while this one edits
    EXPECT_EQ(ErrorOf([&] { F.DS().Post(); }), RowChanged);
    EXPECT_EQ(F.DS().State(), dsEdit) << "the edit is kept for the application to cancel or redo";
    EXPECT_EQ(F.Stored(3, "N").AsInteger(), 555);
    EXPECT_EQ(F.Stored(3, "NAME").AsString(), "row 3");
    F.DS().Cancel();
    F.DS().Refresh();
    EXPECT_EQ(F.DS().FieldByName("N")->AsInteger(), 555);
    F.DS().Edit();
    F.DS().FieldByName("NAME")->SetAsString("mine");
    F.DS().Post();
    EXPECT_EQ(F.Stored(3, "NAME").AsString(), "mine");
    EXPECT_EQ(F.Stored(3, "N").AsInteger(), 555);
}

TEST(DatasetEditMem, ARowChangedBetweenEditAndPostRunsNoPositionedUpdate) {
    TMemEditFixture F;
    F.DS().SetRecNo(3);
    F.DS().Edit();
    F.DS().FieldByName("NAME")->SetAsString("mine");
    F.Row(2)[2] = Variant(555);
    EXPECT_EQ(ErrorOf([&] { F.DS().Post(); }), RowChanged);
    EXPECT_EQ(F.Log().end() - std::find(F.Log().begin(), F.Log().end(), "Modify"), 0) << "no positioned update ran";
    F.DS().Cancel();
}

// Over the driver the row's place holds the next row after the other connection's delete, so the
// re-read differs; the engine's updatable cursor finds the row gone and answers "no current row".
// Either way nothing is written and the dataset stays in browse state.
TEST_P(DatasetEdit, EditingOrDeletingARowAnotherConnectionDeletedIsRefused) {
    TEditFixture F(GetParam());
    F.DS().SetRecNo(4);
    F.OtherDelete(4);
    const std::string Refused =
        F.Engine() ? "EOrvanDatasetError Error -197: No current row of cursor (24503) #-197" : RowChanged;
    EXPECT_EQ(ErrorOf([&] { F.DS().Edit(); }), Refused);
    EXPECT_EQ(F.DS().State(), dsBrowse);
    // A positioned delete at that place would remove a row nobody chose.
    EXPECT_EQ(ErrorOf([&] { F.DS().Delete(); }), Refused);
    const auto Rows = F.Stored();
    ASSERT_EQ(Rows.size(), 9u);
    EXPECT_EQ(Rows[3][0].AsInteger(), 5);
    F.DS().Refresh();
    EXPECT_EQ(F.Id(), 5);
    EXPECT_EQ(F.DS().RecordCount(), 9);
}

TEST_P(DatasetEdit, AnUnchangedRowEditsPostsAndKeepsItsRecordNumber) {
    TEditFixture F(GetParam());
    F.DS().SetRecNo(7);
    F.DS().Edit();
    EXPECT_EQ(F.DS().FieldByName("NAME")->AsString(), "row 7");
    F.DS().FieldByName("NAME")->SetAsString("seven");
    F.DS().FieldByName("N")->Clear();
    F.DS().Post();
    EXPECT_EQ(F.DS().RecNo(), 7);
    EXPECT_EQ(F.DS().FieldByName("NAME")->AsString(), "seven");
    EXPECT_TRUE(F.DS().FieldByName("N")->IsNull());
    EXPECT_EQ(F.Stored(7, "NAME").AsString(), "seven");
    EXPECT_TRUE(F.Stored(7, "N").IsNull());
    if (!F.Engine()) {
        EXPECT_EQ(F.Mem().Log.back(), "Open(write)") << "the post re-ran the query";
    }
}

TEST(DatasetEditMem, AFailingUpdateIsRaisedAfterTheRowsWereReadAgain) {
    TMemEditFixture F;
    F.DS().SetRecNo(2);
    F.DS().Edit();
    F.DS().FieldByName("NAME")->SetAsString("mine");
    F.Row(8)[1] = Variant("seen after failing");
    F.MemDS().Sql().FailWriteCode = -193;
    EXPECT_EQ(ErrorOf([&] { F.DS().Post(); }), "EOrvanDatasetError Write refused #-193");
    EXPECT_EQ(F.DS().State(), dsEdit);
    F.DS().Cancel();
    EXPECT_EQ(F.DS().FieldByName("NAME")->AsString(), "row 2");
    F.DS().SetRecNo(9);
    EXPECT_EQ(F.DS().FieldByName("NAME")->AsString(), "seen after failing");
}

TEST(DatasetEditMem, FailingInsertsAndDeletesRaiseTheStatementsError) {
    TMemEditFixture F;
    F.MemDS().Sql().FailWriteCode = -196;
    EXPECT_EQ(ErrorOf([&] { F.DS().Delete(); }), "EOrvanDatasetError Write refused #-196");
    EXPECT_EQ(F.MemDS().Sql().Result()->Rows.size(), 10u);
    F.DS().Append();
    F.DS().FieldByName("ID")->SetAsInteger(11);
    F.MemDS().Sql().FailWriteCode = -196;
    EXPECT_EQ(ErrorOf([&] { F.DS().Post(); }), "EOrvanDatasetError Write refused #-196");
    EXPECT_EQ(F.DS().State(), dsInsert);
    F.DS().Post();
    EXPECT_EQ(F.MemDS().Sql().Result()->Rows.size(), 11u);
}

// The server's own refusal of a duplicate key: the dataset stays in insert state, the table as it was.
// The driver keeps no keys: DatasetEditMem has its refusals by code.
class DatasetEditEngine : public ::testing::TestWithParam<TBackend> {};

TEST_P(DatasetEditEngine, AnInsertTheServerRefusesKeepsTheInsertForTheApplication) {
    TEditFixture F(GetParam());
    F.DS().Append();
    F.DS().FieldByName("ID")->SetAsInteger(3);
    const std::string E = ErrorOf([&] { F.DS().Post(); });
    EXPECT_EQ(E.rfind("EOrvanDatasetError ", 0), 0u) << E;
    EXPECT_EQ(F.DS().State(), dsInsert);
    EXPECT_EQ(F.Stored().size(), 10u);
    F.DS().FieldByName("ID")->SetAsInteger(11);
    F.DS().Post();
    EXPECT_EQ(F.Stored().size(), 11u);
    EXPECT_EQ(F.Id(), 11);
}

// Clients of different generations on one database: a change committed through another client
// library is seen at edit and at post all the same, and neither side's change is lost.
TEST_P(DatasetEditEngine, AChangeThroughAnotherClientLibraryIsSeenAtEditAndPost) {
    TEditFixture F(GetParam());
    F.SetOtherLibrary(GetParam().Generation == 17 ? "dbl50t.dll" : "dblib17.dll");
    F.DS().SetRecNo(5);
    F.OtherUpdate(5, "N", Variant(555));
    EXPECT_EQ(ErrorOf([&] { F.DS().Edit(); }), RowChanged);
    F.DS().Refresh();
    EXPECT_EQ(F.DS().FieldByName("N")->AsInteger(), 555);
    F.DS().Edit();
    F.DS().FieldByName("NAME")->SetAsString("mine");
    F.OtherUpdate(5, "NAME", Variant("theirs"));
    EXPECT_EQ(ErrorOf([&] { F.DS().Post(); }), RowChanged);
    F.DS().Cancel();
    EXPECT_EQ(F.Stored(5, "NAME").AsString(), "theirs");
    F.DS().Refresh();
    F.DS().Edit();
    F.DS().FieldByName("NAME")->SetAsString("mine");
    F.DS().Post();
    EXPECT_EQ(F.Stored(5, "NAME").AsString(), "mine");
    EXPECT_EQ(F.Stored(5, "N").AsInteger(), 555);
}

TEST_P(DatasetEdit, DeletingMovesToTheRowThatFollowed) {
    TEditFixture F(GetParam());
    F.DS().SetRecNo(4);
    F.DS().Delete();
    EXPECT_EQ(F.Id(), 5);
    EXPECT_EQ(F.DS().RecNo(), 4);
    F.DS().Last();
    F.DS().Delete();
    EXPECT_EQ(F.Id(), 9);
    EXPECT_EQ(F.DS().RecordCount(), 8);
    EXPECT_EQ(F.Stored().size(), 8u);
    EXPECT_TRUE(F.Stored(4, "NAME").IsNull());
}

TEST_P(DatasetEdit, WithoutSyncInsertsAnAppendEndsOnTheLastRowAndAnInsertAtTheStart) {
    TEditFixture F(GetParam());
    F.DS().SetRecNo(5);
    F.DS().Append();
    F.DS().FieldByName("ID")->SetAsInteger(50);
    F.DS().FieldByName("NAME")->SetAsString("appended");
    F.DS().Post();
    EXPECT_EQ(F.Id(), 50);
    EXPECT_TRUE(F.DS().FieldByName("N")->IsNull());
    F.DS().SetRecNo(5);
    F.DS().Insert();
    EXPECT_EQ(F.DS().RecNo(), -1);
    F.DS().FieldByName("ID")->SetAsInteger(60);
    F.DS().Post();
    EXPECT_EQ(F.Id(), 1);
    EXPECT_EQ(F.DS().RecordCount(), 12);
    EXPECT_EQ(F.Stored(60, "ID").AsInteger(), 60);
}

TEST_P(DatasetEdit, WithSyncInsertsTheNewRowIsCurrentWhereverTheQueryPutsIt) {
    for (bool PrimaryKey : {true, false}) {
        SCOPED_TRACE(PrimaryKey ? "primary key" : "every field as the key");
        TBackendFixture F(GetParam());
        F.Table(IdNameRows(20, 10, 10), PrimaryKey); // IDs 10, 20, ..., 200
        F.Query("select ID, NAME from t order by ID");
        F.SetReadOnly(false);
        F.SetSyncInserts(true);
        F.DS().Open();
        ASSERT_EQ(F.DS().KeyFields().size(), PrimaryKey ? 1u : 2u);
        EXPECT_EQ(F.DS().KeyFields()[0]->FieldName(), "ID");
        F.DS().SetRecNo(3);
        F.DS().Insert();
        F.DS().FieldByName("ID")->SetAsInteger(115);
        F.DS().FieldByName("NAME")->SetAsString("new");
        F.DS().Post();
        EXPECT_EQ(F.DS().FieldByName("ID")->AsInteger(), 115);
        EXPECT_EQ(F.DS().RecNo(), 12);
        F.DS().Next();
        EXPECT_EQ(F.DS().FieldByName("ID")->AsInteger(), 120);
    }
}

TEST_P(DatasetEdit, SyncInsertsCanOnlyChangeOnAClosedDataset) {
    TEditFixture F(GetParam());
    EXPECT_EQ(ErrorOf([&] { F.SetSyncInserts(true); }),
              "EDatabaseError Cannot perform this operation on an open dataset");
}

TEST_P(DatasetEdit, AReadOnlyDatasetOpensItsCursorReadOnlyAndRefusesEdits) {
    TBackendFixture F(GetParam());
    F.Table(IdNameRows(3));
    F.Query("select ID, NAME from t order by ID");
    F.DS().Open();
    if (!F.Engine()) {
        EXPECT_EQ(F.Mem().Log.back(), "Open(read)");
    }
    EXPECT_FALSE(F.DS().CanModify());
    EXPECT_EQ(ErrorOf([&] { F.DS().Edit(); }), "EDatabaseError Cannot modify a read-only dataset");
    EXPECT_EQ(ErrorOf([&] { F.DS().Delete(); }), "EDatabaseError Cannot modify a read-only dataset");
    EXPECT_EQ(F.DS().State(), dsBrowse);
    F.DS().Next();
    EXPECT_EQ(F.DS().FieldByName("ID")->AsInteger(), 2);
    EXPECT_EQ(F.Stored().size(), 3u);
}

TEST_P(DatasetEdit, RefreshShowsWhatOthersCommittedAndKeepsTheRecordNumber) {
    TEditFixture F(GetParam());
    F.DS().SetRecNo(6);
    F.OtherUpdate(6, "NAME", Variant("theirs"));
    F.OtherUpdate(10, "NAME", Variant("also theirs"));
    F.DS().Refresh();
    EXPECT_EQ(F.DS().RecNo(), 6);
    EXPECT_EQ(F.DS().FieldByName("NAME")->AsString(), "theirs");
    F.DS().Last();
    EXPECT_EQ(F.DS().FieldByName("NAME")->AsString(), "also theirs");
}

INSTANTIATE_TEST_SUITE_P(Backends, DatasetEdit, ::testing::ValuesIn(AllBackends()), BackendName());
INSTANTIATE_TEST_SUITE_P(Backends, DatasetEditEngine, ::testing::ValuesIn(EngineBackends()), BackendName());

} // namespace
