// The dataset over TAsaSQL on the bundled engine: a grid over scrollable and forward-only cursors
// sees what the framework's reference dataset shows it, a second connection's changes and deletes
// are reported at edit, post and delete, searches over 100,000 rows stop early with the ORDER BY
// index, and SyncInserts finds the new row by the table's primary key from the catalog; the
// DatasetEngine tests through each client-library generation of DsBackend.h, the grids through 17.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "DsBackend.h"
#include "GridScript.h"
#include "MemDataSet.h"
#include "tests/asa/AsaTestSupport.h"
#include "tests/support/AsaTestDataset.h"
#include "tests/support/CaseName.h"

using namespace orvan;

namespace {

// The engine's dataset class of the shared suites (DsBackend.h).
using TAsaTestDataset = dstest::TEngineDataset;

// Every test of DatasetEngine runs through each client-library generation.
class DatasetEngine : public ::testing::TestWithParam<dstest::TBackend> {};

// A fresh database with table t (id primary key, name, n) of Rows rows, and a DBA session on it.
class TEngineFixture {
public:
    // Builds in a fixed order: file, database, session, table, rows. A failing step throws, so a
    // test never runs on a half-made database.
    explicit TEngineFixture(int Rows, const String& LibraryFile = "dblib17.dll") : Library(LibraryFile) {
        File = Dir.File(asatest::UniqueName("ds") + ".db");
        if (asatest::CreateDatabase(File) != 0)
            throw Exception("the database could not be made");
        Session = Connect();
        Exec("create table t (id int primary key, name varchar(20), n int)");
        // The recursion's first select yields k = 1 whatever the limit, so zero rows needs this
        // guard. With Rows = 3 the table gets (1, 'row 1', 10), (2, 'row 2', 20) and (3, 'row 3',
        // 30).
        if (Rows > 0)
            Exec("insert into t (id, name, n) with recursive r(k) as (select 1 union all select k + 1 from r "
                 "where k < " +
                 std::to_string(Rows) + ") select k, 'row ' + cast(k as varchar(10)), k * 10 from r");
        // Committed so that sessions from Connect find the table and its rows.
        Exec("commit");
    }
    // Opens a further session on the same file through the same client library. The caller owns it
    // and should let it go before the fixture, whose directory holds the database.
    std::unique_ptr<TAsaSession> Connect() {
        auto S = asatest::NewDbaSession(File, stServer, Library);
        S->Open();
        if (!S->Connected())
            throw Exception("no connection: " + S->LastError());
        return S;
    }
    // Only negative codes count as failures; zero and positive ones pass. Nothing is committed
    // here, so a test that changes data for another connection to see sends its own commit.
    void Exec(const String& SQL, TAsaSession* On = nullptr) {
        const int Code = asatest::ExecImm(On ? *On : *Session, SQL);
        if (Code < 0)
            throw Exception(SQL + ": SQLCODE " + std::to_string(Code));
    }
    // The one value of a one-row query, through a statement of the session's own library.
    long long Int(const String& SQL, TAsaSession* On = nullptr) {
        // Takes the first column of the first row without checking that a row came, so it suits
        // queries such as count(*) that always return one.
        TAsaSQL Query(nullptr);
        Query.SetSession(On ? On : Session.get());
        if (!Query.OpenRead(SQL, {}))
            throw Exception(SQL + ": " + Query.LastError());
        return Query.GetFieldValue(0).AsInt64();
    }
    // A dataset on the session over SQL.
    std::unique_ptr<TAsaTestDataset> Dataset(const String& SQL, bool ReadOnly = false,
                                             TAsaCursorType Type = actDefault) {
        // Returned closed, so a test can still set SyncInserts, a filter or parameters before
        // Open. It holds a plain pointer to the fixture's session and must not outlive the
        // fixture.
        auto DS = std::make_unique<TAsaTestDataset>();
        DS->SetSession(Session.get());
        DS->SetCursorType(Type);
        DS->SetReadOnly(ReadOnly);
        DS->SQL().SetText(SQL);
        return DS;
    }

    // Declared before Session because members are destroyed in reverse order: the session goes
    // first, then the directory with the database file.
    asatest::TTempDir Dir;
    String Library;
    String File;
    std::unique_ptr<TAsaSession> Session;
};

using dstest::ErrorOf;

// The exception's class name, a space and its message, the form in which ErrorOf reports an error.
const std::string RowChanged = "EDatabaseError Couldn't perform the edit because another user changed the record";

struct TEngineGridCase {
    int BufferCount;
    int Rows;
    TAsaCursorType Type;
};
// Gives for instance buffers_5_rows_40_no_scroll. Letters, digits and underscores only, as
// googletest requires of test names.
void PrintTo(const TEngineGridCase& C, std::ostream* Os) {
    *Os << "buffers_" << C.BufferCount << "_rows_" << C.Rows << (C.Type == actNoScroll ? "_no_scroll" : "_default");
}

class DatasetEngineGrid : public ::testing::TestWithParam<TEngineGridCase> {};
// Filtered grids scroll back to their first record, so only over scrollable cursors.
class DatasetEngineGridFiltered : public ::testing::TestWithParam<TEngineGridCase> {};

// A forward-only cursor is opened read-only and gets the browsing steps; a scrollable one is
// writable and gets the scrolling steps. Both datasets hold the same number of rows and run the
// same script.
TEST_P(DatasetEngineGrid, SeesWhatTheFrameworkSendsOverTheSameRows) {
    const TEngineGridCase C = GetParam();
    test::TMemDataSet Ref;
    dstest::FillReference(Ref, C.Rows);
    TEngineFixture F(C.Rows);
    const bool Scrolls = C.Type != actNoScroll;
    auto DS = F.Dataset("select id as ID, name as NAME from t order by id", !Scrolls, C.Type);
    dstest::CompareGrids(Ref, *DS, C.BufferCount, Scrolls ? dstest::ScrollSteps() : dstest::BrowseSteps());
}

TEST_P(DatasetEngineGridFiltered, AFilteredGridSeesWhatTheFrameworkSends) {
    const TEngineGridCase C = GetParam();
    test::TMemDataSet Ref;
    dstest::FillReference(Ref, C.Rows);
    TEngineFixture F(C.Rows);
    auto DS = F.Dataset("select id as ID, name as NAME from t order by id", false, C.Type);
    // The same filter goes on both datasets before the grids are compared, so differences come
    // from how each one handles filtering.
    dstest::FilterOutThirds(Ref);
    dstest::FilterOutThirds(*DS);
    dstest::CompareGrids(Ref, *DS, C.BufferCount, dstest::ScrollSteps());
}

// Two cursor types, three row counts and three window sizes make 18 cases. They include an empty
// table, windows larger than the result (20 buffers, 1 row) and results larger than the window (40
// rows, 5 buffers).
std::vector<TEngineGridCase> EngineGridCases() {
    std::vector<TEngineGridCase> Cases;
    for (TAsaCursorType Type : {actDefault, actNoScroll})
        for (int Rows : {0, 1, 40})
            for (int Buffers : {1, 5, 20})
                Cases.push_back({Buffers, Rows, Type});
    return Cases;
}

INSTANTIATE_TEST_SUITE_P(Windows, DatasetEngineGrid, ::testing::ValuesIn(EngineGridCases()),
                         orvan::test::PrintedCaseName());

// Filters the list above instead of repeating it, so a new size reaches both suites. Nine cases
// remain.
std::vector<TEngineGridCase> ScrollableEngineCases() {
    std::vector<TEngineGridCase> Cases;
    for (const TEngineGridCase& C : EngineGridCases())
        if (C.Type != actNoScroll)
            Cases.push_back(C);
    return Cases;
}

INSTANTIATE_TEST_SUITE_P(Windows, DatasetEngineGridFiltered, ::testing::ValuesIn(ScrollableEngineCases()),
                         orvan::test::PrintedCaseName());

// Takes one dataset through a change before the edit, a change during the edit and a delete, then
// shows that ordinary edits and deletes still work. The steps build on each other: the row counts
// at the end depend on the earlier deletes.
TEST_P(DatasetEngine, AnotherConnectionsChangeOrDeleteIsReportedNeverOverwritten) {
    TEngineFixture F(10, GetParam().Library);
    auto Other = F.Connect();
    auto DS = F.Dataset("select id, name, n from t order by id");
    DS->Open();
    DS->SetRecNo(5);
    ASSERT_EQ(DS->FieldByName("ID")->AsInteger(), 5);

    // Changed and committed by the other connection before the edit.
    F.Exec("update t set n = 555 where id = 5", Other.get());
    F.Exec("commit", Other.get());
    EXPECT_EQ(ErrorOf([&] { DS->Edit(); }), RowChanged);
    EXPECT_EQ(DS->State(), dsBrowse);
    // The refused edit leaves the buffer as it was: 50 is the original 5 * 10, although the table
    // now holds 555. Only Refresh brings the new value in.
    EXPECT_EQ(DS->FieldByName("N")->AsInteger(), 50);
    DS->Refresh();
    EXPECT_EQ(DS->FieldByName("N")->AsInteger(), 555);

    // Changed while this connection edits.
    DS->Edit();
    DS->FieldByName("NAME")->SetAsString("mine");
    F.Exec("update t set name = 'theirs' where id = 5", Other.get());
    F.Exec("commit", Other.get());
    EXPECT_EQ(ErrorOf([&] { DS->Post(); }), RowChanged);
    DS->Cancel();
    // Counted over the other connection: the refused Post did not write "mine" over its committed
    // name.
    EXPECT_EQ(F.Int("select count(*) from t where id = 5 and name = 'theirs'", Other.get()), 1);

    // Deleted by the other connection: neither an edit nor a delete touches the row now at its place.
    DS->Refresh();
    // With ID 7 gone, the seventh place belongs to ID 8. A write by position alone would hit that
    // row, which is why ID 8 is counted below.
    DS->SetRecNo(7);
    F.Exec("delete from t where id = 7", Other.get());
    F.Exec("commit", Other.get());
    // The server may answer the re-read of a vanished row itself ("no current row"): either way an error.
    const std::string Vanished = "EOrvanDatasetError Error -197: No current row of cursor (24503) #-197";
    // A braced list is evaluated left to right, so Edit and then Delete have both been tried
    // before the first check runs.
    for (const std::string& E : {ErrorOf([&] { DS->Edit(); }), ErrorOf([&] { DS->Delete(); })})
        EXPECT_TRUE(E == RowChanged || E == Vanished) << E;
    EXPECT_EQ(DS->State(), dsBrowse);
    // Nine of ten rows: only the other connection's delete took effect.
    EXPECT_EQ(F.Int("select count(*) from t", Other.get()), 9);
    EXPECT_EQ(F.Int("select count(*) from t where id = 8", Other.get()), 1);

    // Unchanged rows edit, post and delete, and the other connection sees the result.
    DS->Refresh();
    DS->SetRecNo(2);
    DS->Edit();
    DS->FieldByName("NAME")->SetAsString("edited");
    DS->Post();
    EXPECT_EQ(DS->RecNo(), 2);
    // The test sends no commit after Post, so this also shows that the other connection sees a
    // posted row without one.
    EXPECT_EQ(F.Int("select count(*) from t where id = 2 and name = 'edited'", Other.get()), 1);
    DS->Delete();
    // After ID 2 is deleted, the row that followed it becomes current.
    EXPECT_EQ(DS->FieldByName("ID")->AsInteger(), 3);
    EXPECT_EQ(F.Int("select count(*) from t", Other.get()), 8);
}

TEST_P(DatasetEngine, SyncInsertsFindsTheNewRowByThePrimaryKeyWhereverTheOrderPutsIt) {
    TEngineFixture F(20, GetParam().Library);
    auto DS = F.Dataset("select id, name, n from t order by id");
    // Set before Open, since an open dataset refuses to change it.
    DS->SetSyncInserts(true);
    DS->Open();
    ASSERT_EQ(DS->KeyFields().size(), 1u);
    // The name keeps the lower case of the query, while FieldByName finds it as "ID": field lookup
    // ignores case.
    EXPECT_EQ(DS->KeyFields()[0]->FieldName(), "id");
    DS->SetRecNo(3);
    DS->Insert();
    // Sorts before ID 1, so the new row lands at record 1 although the insert began at record 3.
    DS->FieldByName("ID")->SetAsInteger(-5);
    DS->FieldByName("NAME")->SetAsString("first by order");
    DS->Post();
    EXPECT_EQ(DS->FieldByName("ID")->AsInteger(), -5);
    EXPECT_EQ(DS->RecNo(), 1);
    DS->Append();
    DS->FieldByName("ID")->SetAsInteger(15); // taken: the server refuses the duplicate key
    EXPECT_NE(ErrorOf([&] { DS->Post(); }).find("EOrvanDatasetError"), std::string::npos);
    // The refused Post leaves the insert open, so the same record gets a free key and is posted
    // again.
    DS->FieldByName("ID")->SetAsInteger(100);
    DS->Post();
    EXPECT_EQ(DS->FieldByName("ID")->AsInteger(), 100);
    // 20 rows plus two inserts make 22, and 100 sorts after all the others.
    EXPECT_EQ(DS->RecNo(), 22);
}

TEST_P(DatasetEngine, SearchesOverAHundredThousandRowsStopEarlyWithTheIndex) {
    TEngineFixture F(100000, GetParam().Library);
    auto DS = F.Dataset("select id, name, n from t order by id", true);
    DS->Open();
    ASSERT_EQ(DS->RecordCount(), 100000);
    // A known starting place: the two failed searches below must leave the dataset on it.
    DS->SetRecNo(10);
    // A key that is not there, near the start: the scan stops at the first row past it.
    EXPECT_FALSE(DS->Locate("ID", Variant(0), {}));
    // IDs start at 1, so the first row fetched is already past 0 and the scan has no reason to go
    // on.
    EXPECT_LE(DS->OrvanSQL()->RowPos(), 1);
    // N holds multiples of 10 only, so 105 matches nothing.
    EXPECT_FALSE(DS->Locate("N", Variant(105), {}));
    EXPECT_EQ(DS->OrvanSQL()->Eof(), true) << "N is not in the index: the whole result was read";
    EXPECT_EQ(DS->FieldByName("ID")->AsInteger(), 10);
    EXPECT_TRUE(DS->Locate("ID", Variant(99999), {}));
    EXPECT_EQ(DS->RecNo(), 99999);
    // Lookup returns 70000 * 10 from another row without moving; the record number is still 99999
    // afterwards.
    EXPECT_EQ(DS->Lookup("ID", Variant(70000), "N").AsInteger(), 700000);
    EXPECT_EQ(DS->RecNo(), 99999);
    // FindKey names no field: the value is matched against the ID the result is ordered by, and
    // row 123 has N = 1230.
    EXPECT_TRUE(DS->FindKey({Variant(123)}));
    EXPECT_EQ(DS->FieldByName("N")->AsInteger(), 1230);
}

TEST_P(DatasetEngine, AStatementFailureIsADatasetErrorWithTheServersCode) {
    TEngineFixture F(1, GetParam().Library);
    // Neither the table nor the column exists, so the statement fails when the dataset opens.
    auto DS = F.Dataset("select nothing from nowhere");
    const std::string E = ErrorOf([&] { DS->Open(); });
    // rfind from position 0 tests for a prefix. The class name must come first, and the negative
    // server code follows a # further on.
    EXPECT_EQ(E.rfind("EOrvanDatasetError ", 0), 0u) << E;
    EXPECT_NE(E.find("#-"), std::string::npos) << E;
    EXPECT_FALSE(DS->Active());
    EXPECT_EQ(DS->DBFlags(), 0);
    // The same dataset is used again, which shows that a failed open leaves nothing behind that
    // blocks the next one.
    DS->SQL().SetText("select id, name from t");
    DS->Open();
    EXPECT_EQ(DS->FieldByName("NAME")->AsString(), "row 1");
}

} // namespace

namespace {

TEST_P(DatasetEngine, ResumeWalksTheResultSetsOfAProcedureAndTheLastOneClosesTheDataset) {
    TEngineFixture F(5, GetParam().Library);
    // The two result sets differ in column count, column order and sort direction, so fields or
    // rows carried over from the first would show in the second. With a limit of 2 they hold IDs
    // 1, 2 and then 5, 4, 3.
    F.Exec("create procedure two_sets(in lim int) begin select id from t where id <= lim order by id; "
           "select name, id from t where id > lim order by id desc; end");
    F.Exec("commit");
    auto DS = F.Dataset("call two_sets(2)", true);
    DS->Open();
    EXPECT_TRUE(DS->StillInProc());
    ASSERT_EQ(DS->FieldCount(), 1);
    std::vector<int> First;
    for (; !DS->Eof(); DS->Next())
        First.push_back(DS->FieldByName("id")->AsInteger());
    EXPECT_EQ(First, (std::vector<int>{1, 2}));
    EXPECT_EQ(ErrorOf([&] { DS->Refresh(); }), "EDatabaseError Cannot perform this operation on a Stored Procedure");

    // Moves on to the second result set while the dataset stays active; the fields are built anew,
    // now two with "name" first.
    DS->Resume();
    EXPECT_TRUE(DS->Active());
    EXPECT_TRUE(DS->IsResumed());
    EXPECT_FALSE(DS->CanModify());
    ASSERT_EQ(DS->FieldCount(), 2);
    EXPECT_EQ(DS->Fields().Fields(0)->FieldName(), "name");
    std::vector<int> Second;
    for (DS->First(); !DS->Eof(); DS->Next())
        Second.push_back(DS->FieldByName("id")->AsInteger());
    EXPECT_EQ(Second, (std::vector<int>{5, 4, 3}));

    DS->Resume(); // past the last result set
    EXPECT_FALSE(DS->Active());
    EXPECT_FALSE(DS->Prepared());
    EXPECT_EQ(DS->DBFlags(), 0);
    // Once the last set has closed the dataset, a further Resume raises an error instead of
    // running the procedure again.
    EXPECT_EQ(ErrorOf([&] { DS->Resume(); }), "EDatabaseError The Stored Procedure has completed");
}

} // namespace

namespace {

TEST_P(DatasetEngine, ParametersOfTheTextAreBoundAndANewTextUnpreparesTheDataset) {
    TEngineFixture F(10, GetParam().Library);
    auto DS = F.Dataset("select id, name from t where id > :lo and id <= :hi order by id", true);
    // The parameters are known from the text alone, before the dataset is opened, so they can be
    // given values first.
    ASSERT_EQ(DS->ParamCount(), 2);
    DS->Params()->ParamByName("lo")->SetAsInteger(3);
    DS->Params()->ParamByName("hi")->SetAsInteger(6);
    DS->Open();
    std::vector<int> Ids;
    for (; !DS->Eof(); DS->Next())
        Ids.push_back(DS->FieldByName("id")->AsInteger());
    // The lower bound is exclusive and the upper inclusive: above 3 and up to 6 leaves 4, 5 and 6.
    EXPECT_EQ(Ids, (std::vector<int>{4, 5, 6}));
    // A value that would change the statement's text is only ever a value.
    DS->Close();
    // Pasted into the text this would read id > 0 or 1=1 and id <= 6, which is true for all ten
    // rows. As a bound value it may either make Open fail or match nothing, and the test accepts
    // both.
    DS->Params()->ParamByName("lo")->SetAsString("0 or 1=1");
    const std::string E = ErrorOf([&] { DS->Open(); });
    if (E == "(nothing raised)") {
        EXPECT_TRUE(DS->IsEmpty()) << "compared as a text, it matches no id";
    }
    DS->Close();
    // Back to a number on the same dataset: above 8 and up to 100 leaves IDs 9 and 10.
    DS->Params()->ParamByName("lo")->SetAsInteger(8);
    DS->Params()->ParamByName("hi")->SetAsInteger(100);
    DS->Open();
    EXPECT_EQ(DS->RecordCount(), 2);
    EXPECT_TRUE(DS->Prepared());
    // Setting the text of an open dataset closes and unprepares it, and replaces the two old
    // parameters with the one named in the new text.
    DS->SQL().SetText("select id from t where id = :only");
    EXPECT_FALSE(DS->Active());
    EXPECT_FALSE(DS->Prepared());
    EXPECT_EQ(DS->DBFlags(), 0);
    ASSERT_EQ(DS->ParamCount(), 1);
    DS->Params()->Items(0)->SetAsInteger(7);
    DS->Open();
    EXPECT_EQ(DS->FieldByName("id")->AsInteger(), 7);
}

} // namespace

namespace {

TEST_P(DatasetEngine, DatesTimesAndTimestampsReadAndWriteThroughTheFieldFormats) {
    TEngineFixture F(0, GetParam().Library);
    F.Exec("create table d (id int primary key, day date, at time, ts timestamp)");
    // The three rows cover a leap day with fractions of a second, the first day of year 1 at
    // midnight, and the last day of year 9999 one millisecond before midnight.
    F.Exec("insert into d values (1, '2024-02-29', '13:14:15.016', '1999-12-31 23:59:58.5')");
    F.Exec("insert into d values (2, '0001-01-01', '00:00:00', '1900-03-01 00:00:00')");
    F.Exec("insert into d values (3, '9999-12-31', '23:59:59.999', '2000-02-29 12:00:00')");
    F.Exec("commit");
    auto DS = F.Dataset("select id, day, at, ts from d order by id");
    DS->Open();
    struct TWant {
        TDateTime Day, At, Ts;
    };
    // In ID order, because the loop below moves the dataset one row for each entry.
    const TWant Want[] = {
        {EncodeDate(2024, 2, 29), EncodeTime(13, 14, 15, 16), EncodeDate(1999, 12, 31) + EncodeTime(23, 59, 58, 500)},
        {EncodeDate(1, 1, 1), 0, EncodeDate(1900, 3, 1)},
        {EncodeDate(9999, 12, 31), EncodeTime(23, 59, 59, 999), EncodeDate(2000, 2, 29) + EncodeTime(12, 0, 0, 0)},
    };
    for (const TWant& W : Want) {
        SCOPED_TRACE(DS->FieldByName("id")->AsInteger());
        EXPECT_EQ(DS->FieldByName("day")->DataType(), ftDate);
        EXPECT_EQ(DS->FieldByName("day")->AsDateTime(), W.Day);
        // A TDateTime counts in days, so a millisecond is about 1.16e-8. The tolerances here and
        // for the timestamp lie below that: a value off by one millisecond fails, while
        // floating-point rounding passes. Dates are whole numbers and are compared exactly.
        EXPECT_NEAR(DS->FieldByName("at")->AsDateTime(), W.At, 1e-9);
        EXPECT_NEAR(DS->FieldByName("ts")->AsDateTime(), W.Ts, 1e-8);
        DS->Next();
    }
    DS->First();
    DS->Edit();
    DS->FieldByName("day")->SetAsDateTime(EncodeDate(2023, 3, 1));
    DS->FieldByName("at")->SetAsDateTime(EncodeTime(7, 8, 9, 0));
    // The 6 milliseconds show whether the fraction of a second survives the write.
    DS->FieldByName("ts")->SetAsDateTime(EncodeDate(2020, 1, 2) + EncodeTime(3, 4, 5, 6));
    DS->Post();
    EXPECT_EQ(F.Int("select count(*) from d where id = 1 and day = '2023-03-01'"), 1);
    EXPECT_EQ(F.Int("select count(*) from d where id = 1 and at = '07:08:09'"), 1);
    // What the server now holds, read on another connection.
    auto Other = F.Connect();
    // Declared after Other, so it is destroyed before the session it reads through.
    TAsaTestDataset Check;
    Check.SetSession(Other.get());
    Check.SQL().SetText("select ts from d where id = 1");
    Check.Open();
    EXPECT_NEAR(Check.Fields().Fields(0)->AsDateTime(), EncodeDate(2020, 1, 2) + EncodeTime(3, 4, 5, 6), 1e-8);
    Check.Close();
    // The dataset that wrote the row still shows the new date after the post.
    EXPECT_EQ(DS->FieldByName("day")->AsDateTime(), EncodeDate(2023, 3, 1));
}

} // namespace

namespace {

// One instantiation serves the tests in all the unnamed namespace blocks above, since within one
// source file they are the same namespace.
INSTANTIATE_TEST_SUITE_P(Generations, DatasetEngine, ::testing::ValuesIn(dstest::EngineBackends()), dstest::BackendName());

} // namespace
