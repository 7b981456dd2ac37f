// Searching over every backend of DsBackend.h: Locate and its variants, Lookup, the key searches with
// the index definition from ORDER BY, filters and bad input; how far a scan reads, over the statement
// test driver, which counts the rows it reads.
#include <gtest/gtest.h>

#include <memory>

#include "DsBackend.h"
#include "DsMemDriver.h"
#include "platform/rtl/Application.h"

using namespace orvan;
using namespace dstest;

namespace {

// Runs Fn and turns its outcome into one string, so a test checks with a single comparison that an
// error was raised and what its text is. Just EDatabaseError and types derived from it are caught;
// an exception of another type passes through and fails the test.
template <class F> std::string ErrorOf(F&& Fn) {
    try {
        Fn();
    } catch (const EDatabaseError& E) {
        return "EDatabaseError " + E.Message();
    }
    // Differs from every expected message, so a call that wrongly succeeds shows up as a readable
    // mismatch.
    return "(nothing raised)";
}

// Yields 0 for an empty dataset instead of reading a field without a record. The rows in these
// tests number their IDs from 1 or higher, so 0 can't be confused with a real record.
int Id(TDataSet& DS) {
    return DS.IsEmpty() ? 0 : DS.FieldByName("ID")->AsInteger();
}

// The suites over every backend.
class DatasetIndex : public ::testing::TestWithParam<TBackend> {};
class DatasetLocate : public ::testing::TestWithParam<TBackend> {};
class DatasetLookup : public ::testing::TestWithParam<TBackend> {};
class DatasetKeys : public ::testing::TestWithParam<TBackend> {};
class DatasetFilter : public ::testing::TestWithParam<TBackend> {};
class DatasetFind : public ::testing::TestWithParam<TBackend> {};

// The ORDER BY has three terms but the index gets two entries. The qualifier in t.name is dropped,
// the position 2 adds no entry of its own, and the closing semicolon does not end up in the name
// id.
TEST_P(DatasetIndex, TheIndexDefinitionFollowsTheOrderByColumnsThatAreFields) {
    TBackendFixture F(GetParam());
    TMemResult R = IdNameRows(3);
    F.Table(R);
    F.Query("select id, name from t order by t.name desc, 2, id;");
    F.DS().Open();
    TOrvanIndexDefs& Index = F.DS().IndexFields();
    ASSERT_EQ(Index.Count(), 2);
    EXPECT_EQ(Index.Items(0)->Name(), "name");
    EXPECT_TRUE(Index.Items(0)->Descending());
    EXPECT_EQ(Index.Items(1)->Name(), "id");
    EXPECT_FALSE(Index.Items(1)->Descending()) << Index.Items(1)->Name();
    // The index entry resolves to the very field object of the dataset, although the query spells
    // the name in lower case and the lookup in upper case.
    EXPECT_EQ(Index.Fields()[0], F.DS().FieldByName("NAME"));
    F.DS().Close();
    // The definition lives only as long as the dataset is open; closing empties it.
    EXPECT_EQ(F.DS().IndexFields().Count(), 0);
}

// 100,000 rows with even IDs in order; searches for IDs that are not there.
struct TScanFixture : TDsFixture {
    // Record n holds ID 2n, so the IDs run from 2 to 200000 and every odd ID is missing. The
    // dataset is opened here, so a test starts on ID 2 with the index already derived from Order.
    explicit TScanFixture(const String& Order = " order by id") {
        Query("select id, name from t" + Order, IdNameRows(100000, 2, 2));
        DS.Open();
    }
    // RowsRead is a running total, so the difference around Fn leaves out the rows read by opening
    // and by earlier steps.
    int ReadsOf(const std::function<void()>& Fn) {
        const int Before = DS.Sql().RowsRead;
        Fn();
        return DS.Sql().RowsRead - Before;
    }
};

// Records 1 to 50 hold IDs 2 to 100 and record 51 holds 102, the first one past 101, so the search
// can give up after about 51 reads. The limit of 60 leaves room for a few extra reads, such as
// returning to the old record.
TEST(DatasetLocateScan, WithTheIndexAFailingSearchStopsAtTheFirstRowPastTheKey) {
    TScanFixture F;
    bool Found = true;
    EXPECT_LT(F.ReadsOf([&] { Found = F.DS.Locate("ID", Variant(101), {}); }), 60);
    EXPECT_FALSE(Found);
    EXPECT_EQ(Id(F.DS), 2) << "a failed Locate leaves the record where it was";
    // ID 1002 is record 501, so a successful search from the start needs about that many reads and
    // no more.
    EXPECT_LT(F.ReadsOf([&] { Found = F.DS.Locate("ID", Variant(1002), {}); }), 510);
    EXPECT_TRUE(Found);
    EXPECT_EQ(Id(F.DS), 1002);
    EXPECT_EQ(F.DS.RecNo(), 501);
    // Without the index every row is read before the answer is no.
    F.DS.SetIndexedLocate(false);
    // The key is missing as before, but without the sort order a larger ID proves nothing about
    // the rows that follow, so the whole table has to be read.
    EXPECT_GE(F.ReadsOf([&] { Found = F.DS.Locate("ID", Variant(101), {}); }), 100000);
    EXPECT_FALSE(Found);
    EXPECT_EQ(Id(F.DS), 1002);
}

// Reversed, record n holds ID 200002 - 2n. For the missing 199901 the search passes 50 larger IDs
// and stops at record 51, which holds 199900; the second search finds that same record.
TEST(DatasetLocateScan, TheEarlyStopWorksInDescendingOrderToo) {
    TScanFixture F(" order by id desc");
    // The driver's rows stay ascending, so reverse them as the server would deliver them.
    auto& Rows = F.DS.Sql().Result()->Rows;
    std::reverse(Rows.begin(), Rows.end());
    // The constructor opened the dataset while the rows were still ascending, so it has to fetch
    // again after the reversal. The assertion on 200000 makes sure the new order is in effect
    // before any reads are counted.
    F.DS.Refresh();
    F.DS.First();
    ASSERT_EQ(Id(F.DS), 200000);
    bool Found = true;
    EXPECT_LT(F.ReadsOf([&] { Found = F.DS.Locate("ID", Variant(199901), {}); }), 60);
    EXPECT_FALSE(Found);
    EXPECT_TRUE(F.DS.Locate("ID", Variant(199900), {}));
    EXPECT_EQ(F.DS.RecNo(), 51);
}

// Record 40000 holds ID 80000, the key being searched for. A scan from the first row would take
// 40000 reads, so a limit of 3 holds only if the current record is tried before the rows ahead of
// it.
TEST(DatasetLocateScan, ReLocatingTheCurrentRecordReadsOnlyThatRow) {
    TScanFixture F;
    F.DS.SetRecNo(40000);
    const int Reads = F.ReadsOf([&] { EXPECT_TRUE(F.DS.Locate("ID", Variant(80000), {})); });
    EXPECT_LE(Reads, 3);
    EXPECT_EQ(F.DS.RecNo(), 40000);
}

// The early stop trusts that the rows are sorted as the client compares them. Here the first row
// "b" already compares greater than "a", so the indexed search answers no without reaching ID 3.
// With indexed locating off, all three rows are read and the match is found.
TEST(DatasetLocateScan, AServerOrderThatDiffersFromTheLocalesOrderCanHideARowUnlessIndexedLocateIsOff) {
    TDsFixture F;
    TMemResult R;
    R.Columns = {{"ID", ntInteger, 4}, {"NAME", ntString, 21}};
    // The server's collation put "b" before "a" (as a binary or a foreign collation might).
    R.Rows = {{Variant(1), Variant("b")}, {Variant(2), Variant("c")}, {Variant(3), Variant("a")}};
    F.Query("select id, name from t order by name", R);
    F.DS.Open();
    EXPECT_FALSE(F.DS.Locate("NAME", Variant("a"), {}));
    F.DS.SetIndexedLocate(false);
    EXPECT_TRUE(F.DS.Locate("NAME", Variant("a"), {}));
    EXPECT_EQ(Id(F.DS), 3);
}

// Runs each key through one kind of search and compares the first matching ID. The row order
// matters: "rose" precedes "ROSE", and "Alpha-Beta" precedes "beta max", so the ID found tells
// whether case was respected.
TEST_P(DatasetLocate, TextOptionsPartialKeysCaseAndWildcards) {
    TBackendFixture F(GetParam());
    TMemResult R;
    R.Columns = {{"ID", ntInteger, 4}, {"NAME", ntString, 21}};
    R.Rows = {{Variant(1), Variant("r")},        {Variant(2), Variant("Alpha-Beta")}, {Variant(3), Variant("rose")},
              {Variant(4), Variant("Grüße")},    {Variant(5), Variant("beta max")},  {Variant(6), Variant("ROSE")}};
    // In no order: every search reads until it finds.
    F.Table(R);
    F.Query("select id, name from t");
    F.DS().Open();
    struct TCase {
        const char* Key;
        int Kind; // 0 Locate, 1 partial, 2 case-insensitive, 3 partial + case-insensitive, 4 wild, 5 wild ci
        int Want; // ID found, 0 none
    };
    // A partial key must match from the start of the text, while a wild one may match anywhere:
    // "ta m" finds "beta max". Wild "beta" skips "Alpha-Beta" because of its capital B and finds
    // 5, but ignoring case it finds 2. Ignoring case, Locate does not equate "ss" with "ß", so
    // "grüsse" finds nothing, whereas LocateWild does, so "GRÜSSE" finds 4.
    const TCase Cases[] = {
        {"rose", 0, 3}, {"ro", 0, 0}, {"ro", 1, 3}, {"r", 1, 1}, {"rose", 2, 3}, {"RO", 3, 3},
        {"alpha-beta", 2, 2}, {"grüsse", 2, 0}, {"GRÜSSE", 5, 4}, {"ta m", 4, 5}, {"BETA", 5, 2},
        {"beta", 4, 5}, {"üß", 4, 4}, {"q", 4, 0},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(std::string(C.Key) + " kind " + std::to_string(C.Kind));
        // Each case starts from the first record, so the position left by the previous case can't
        // influence it.
        F.DS().First();
        bool Found = false;
        switch (C.Kind) {
        case 0: Found = F.DS().Locate("NAME", Variant(C.Key), {}); break;
        case 1: Found = F.DS().Locate("NAME", Variant(C.Key), {loPartialKey}); break;
        case 2: Found = F.DS().Locate("NAME", Variant(C.Key), {loCaseInsensitive}); break;
        case 3: Found = F.DS().Locate("NAME", Variant(C.Key), {loPartialKey, loCaseInsensitive}); break;
        case 4: Found = F.DS().LocateWild("NAME", Variant(C.Key), false); break;
        case 5: Found = F.DS().LocateWild("NAME", Variant(C.Key), true); break;
        }
        EXPECT_EQ(Found, C.Want != 0);
        if (Found) {
            EXPECT_EQ(Id(F.DS()), C.Want);
        }
    }
}

// Three rows share A = 5 and differ in B, so only a comparison of both fields can tell them apart.
// A null in the key is a value to match, not a wildcard: {5, null} finds ID 2, whose B is null.
TEST_P(DatasetLocate, NullKeysMatchNullColumnsAndSeveralFieldsTakeOneValueEach) {
    TBackendFixture F(GetParam());
    TMemResult R;
    R.Columns = {{"ID", ntInteger, 4}, {"A", ntInteger, 4}, {"B", ntString, 11}};
    R.Rows = {{Variant(1), Null(), Variant("x")}, {Variant(2), Variant(5), Null()}, {Variant(3), Variant(5), Variant("y")},
              {Variant(4), Variant(5), Variant("x")}};
    F.Table(R);
    F.Query("select id, a, b from t order by a");
    F.DS().Open();
    // Starting from the last record shows that Locate also finds a row that lies before the
    // current one.
    F.DS().Last();
    EXPECT_TRUE(F.DS().Locate("A", Null(), {}));
    EXPECT_EQ(Id(F.DS()), 1);
    EXPECT_TRUE(F.DS().Locate("A;B", VarArrayOf({Variant(5), Null()}), {}));
    EXPECT_EQ(Id(F.DS()), 2);
    EXPECT_TRUE(F.DS().Locate("A;B", VarArrayOf({Variant(5), Variant("x")}), {}));
    EXPECT_EQ(Id(F.DS()), 4);
    // LocateNext starts behind the current record and does not wrap round to IDs 2 and 3.
    EXPECT_TRUE(F.DS().LocateNext("A", Variant(5), {}) == false) << "ID 4 is the last row with A = 5";
    F.DS().First();
    // From ID 1 the repeated call steps through the matches one by one, 2 and then 3, because each
    // search begins after the record found before.
    EXPECT_TRUE(F.DS().LocateNext("A", Variant(5), {}));
    EXPECT_EQ(Id(F.DS()), 2);
    EXPECT_TRUE(F.DS().LocateNext("A", Variant(5), {}));
    EXPECT_EQ(Id(F.DS()), 3);
}

// The two values are 2^53 and 2^53 + 1. A double can't hold the second and rounds it to the first,
// so a comparison through doubles would find ID 1 when asked for ID 2.
TEST_P(DatasetLocate, LargeIntegerKeysAreComparedWholeNotThroughADouble) {
    TBackendFixture F(GetParam());
    TMemResult R;
    R.Columns = {{"ID", ntInteger, 4}, {"BIG", ntInt64, 8}};
    R.Rows = {{Variant(1), Variant(std::int64_t{9007199254740992})}, {Variant(2), Variant(std::int64_t{9007199254740993})}};
    F.Table(R);
    F.Query("select id, big from t");
    F.DS().Open();
    EXPECT_TRUE(F.DS().Locate("BIG", Variant(std::int64_t{9007199254740993}), {}));
    EXPECT_EQ(Id(F.DS()), 2);
    // A text key is converted to the type of the field before comparing; text that is not a number
    // raises an error instead of counting as not found.
    EXPECT_TRUE(F.DS().Locate("BIG", Variant("9007199254740992"), {}));
    EXPECT_EQ(Id(F.DS()), 1);
    EXPECT_EQ(ErrorOf([&] { (void)F.DS().Locate("BIG", Variant("many"), {}); }),
              "EDatabaseError Invalid value for field 'BIG'");
}

// The number of key values must equal the number of fields: three values for two fields, a single
// value for two fields and two values for one field are all refused. FindKey likewise refuses two
// values, since ORDER BY id gives one index field.
TEST_P(DatasetLocate, BadInputIsAnErrorAndTheDatasetStaysUsable) {
    TBackendFixture F(GetParam());
    F.Table(IdNameRows(10));
    F.Query("select id, name from t order by id");
    F.DS().Open();
    F.DS().SetRecNo(4);
    EXPECT_EQ(ErrorOf([&] { (void)F.DS().Locate("NOPE", Variant(1), {}); }), "EDatabaseError Field 'NOPE' not found");
    EXPECT_EQ(ErrorOf([&] { (void)F.DS().Locate("ID;NAME", VarArrayOf({Variant(1), Variant("row 1"), Variant(3)}), {}); }),
              "EDatabaseError Field index out of range");
    EXPECT_EQ(ErrorOf([&] { (void)F.DS().Locate("ID;NAME", Variant(1), {}); }), "EDatabaseError Field index out of range");
    EXPECT_EQ(ErrorOf([&] { (void)F.DS().Locate("ID", VarArrayOf({Variant(1), Variant(2)}), {}); }),
              "EDatabaseError Field index out of range");
    EXPECT_TRUE(F.DS().Locate("ID", VarArrayOf({Variant(6)}), {})) << "a list of one value for one field";
    EXPECT_EQ(Id(F.DS()), 6);
    F.DS().SetRecNo(4);
    EXPECT_EQ(ErrorOf([&] { (void)F.DS().Lookup("ID", Variant(1), "NOPE"); }), "EDatabaseError Field 'NOPE' not found");
    EXPECT_EQ(ErrorOf([&] { (void)F.DS().FindKey({Variant(1), Variant("row 1")}); }),
              "EDatabaseError Field index out of range");
    // The failed Lookup and FindKey left the record at 4, and the following Next and Locate show
    // that the dataset still moves and searches normally.
    EXPECT_EQ(Id(F.DS()), 4);
    F.DS().Next();
    EXPECT_EQ(Id(F.DS()), 5);
    EXPECT_TRUE(F.DS().Locate("ID", Variant(9), {}));
}

// A search reads rows again and goes back to the first row; a forward-only cursor can do neither, so
// a search of such a dataset is refused, and the dataset goes on from its record with no row lost.
TEST_P(DatasetLocate, SearchesOfAForwardOnlyDatasetAreRefusedAndNoRowIsPassedOver) {
    TBackendFixture F(GetParam());
    F.Table(IdNameRows(10));
    F.Query("select ID, NAME from t order by ID");
    // The cursor kind is chosen before Open, so the statement is opened as forward-only.
    F.SetForwardOnly(true);
    F.DS().Open();
    F.DS().MoveBy(4);
    ASSERT_EQ(Id(F.DS()), 5);
    const std::string Refused = "EDatabaseError Operation not allowed on a unidirectional dataset";
    EXPECT_EQ(ErrorOf([&] { (void)F.DS().Locate("ID", Variant(8), {}); }), Refused);
    // ID 2 lies behind the current record and ID 8 ahead of it; both are refused, even though
    // reading on could have reached 8.
    EXPECT_EQ(ErrorOf([&] { (void)F.DS().Locate("ID", Variant(2), {}); }), Refused);
    EXPECT_EQ(ErrorOf([&] { (void)F.DS().LocateNext("ID", Variant(8), {}); }), Refused);
    EXPECT_EQ(ErrorOf([&] { (void)F.DS().LocateWild("NAME", Variant("8"), false); }), Refused);
    EXPECT_EQ(ErrorOf([&] { (void)F.DS().Lookup("ID", Variant(9), "NAME"); }), Refused);
    EXPECT_EQ(ErrorOf([&] { (void)F.DS().FindKey({Variant(8)}); }), Refused);
    EXPECT_EQ(ErrorOf([&] { F.DS().FindNearest({Variant(8)}); }), Refused);
    EXPECT_EQ(Id(F.DS()), 5);
    // Reading the rest is the real proof: a row consumed by a refused search could not be fetched
    // again and would be missing between 6 and 10.
    std::vector<int> Rest;
    for (F.DS().Next(); !F.DS().Eof(); F.DS().Next())
        Rest.push_back(Id(F.DS()));
    EXPECT_EQ(Rest, (std::vector<int>{6, 7, 8, 9, 10}));
}

// A lookup has to read other rows to answer, so the test checks the record after each outcome,
// found or not, and then moves in both directions from it.
TEST_P(DatasetLookup, LookupAnswersWithoutMovingTheRecord) {
    TBackendFixture F(GetParam());
    F.Table(IdNameRows(30));
    F.Query("select id, name from t");
    F.DS().Open();
    F.DS().SetRecNo(12);
    EXPECT_EQ(F.DS().Lookup("ID", Variant(25), "NAME").AsString(), "row 25");
    EXPECT_EQ(Id(F.DS()), 12);
    // With several result fields the answer is an array, in the order in which the fields are
    // listed.
    const Variant Both = F.DS().Lookup("NAME", Variant("row 3"), "ID;NAME");
    ASSERT_TRUE(Both.IsArray());
    EXPECT_EQ(Both.GetElement(0).AsInteger(), 3);
    EXPECT_EQ(Both.GetElement(1).AsString(), "row 3");
    EXPECT_TRUE(F.DS().Lookup("ID", Variant(99), "NAME").IsNull());
    EXPECT_EQ(Id(F.DS()), 12);
    F.DS().Next();
    EXPECT_EQ(Id(F.DS()), 13) << "the next move starts from the record, not from where the search left the statement";
    // The lookup reads at the far end from the current record 30, yet Prior still arrives at 29.
    F.DS().Last();
    EXPECT_EQ(F.DS().Lookup("ID", Variant(1), "NAME").AsString(), "row 1");
    F.DS().Prior();
    EXPECT_EQ(Id(F.DS()), 29);
}

// The 15 rows are sorted by A, then B, so a record's number is (A / 10 - 1) * 3 + B. The key {30,
// 2} is record 2 * 3 + 2 = 8, and {40} alone is the first row of its group, record 10.
TEST_P(DatasetKeys, FindKeyAndFindNearestSearchTheIndexFields) {
    TBackendFixture F(GetParam());
    TMemResult R;
    R.Columns = {{"A", ntInteger, 4}, {"B", ntInteger, 4}};
    for (int A = 1; A <= 5; ++A)
        for (int B = 1; B <= 3; ++B)
            R.Rows.push_back({Variant(A * 10), Variant(B)});
    F.Table(R, false);
    F.Query("select a, b from t order by a, b");
    F.DS().Open();
    EXPECT_TRUE(F.DS().FindKey({Variant(30), Variant(2)}));
    EXPECT_EQ(F.DS().RecNo(), 8);
    // Fewer values than index fields: the leading fields decide.
    EXPECT_TRUE(F.DS().FindKey({Variant(40)}));
    EXPECT_EQ(F.DS().RecNo(), 10);
    // No row has A = 35, so an exact search fails and stays on record 10.
    EXPECT_FALSE(F.DS().FindKey({Variant(35)}));
    EXPECT_EQ(F.DS().RecNo(), 10);
    F.DS().FindNearest({Variant(35)});
    EXPECT_EQ(F.DS().FieldByName("A")->AsInteger(), 40);
    EXPECT_EQ(F.DS().RecNo(), 10);
    // FindNearest takes the first row not below the key. {20, 5} lies after {20, 3}, which is
    // record 6, so the answer is {30, 1}, record 7.
    F.DS().FindNearest({Variant(20), Variant(5)});
    EXPECT_EQ(F.DS().RecNo(), 7);
    F.DS().FindNearest({Variant(99)});
    EXPECT_EQ(F.DS().RecNo(), 15) << "beyond the largest key: the last row";

    // A query without ORDER BY yields no index fields, so a key search raises an error rather than
    // falling back to a full scan.
    TBackendFixture G(GetParam());
    G.Table(IdNameRows(3));
    G.Query("select id, name from t");
    G.DS().Open();
    EXPECT_EQ(ErrorOf([&] { (void)G.DS().FindKey({Variant(1)}); }),
              "EDatabaseError Missing or unsupported ORDER BY clause to build index");
}

// The filter shows IDs 4 to 10. Next moves to 5, so the return to 4 can only come from setting
// Filtered to the value it already has. Switching the filter off moves to the first record too,
// now ID 1.
TEST_P(DatasetFilter, SettingFilteredAgainStillMovesToTheFirstRecord) {
    TBackendFixture F(GetParam());
    F.Table(IdNameRows(10));
    F.Query("select id, name from t");
    F.DS().Open();
    F.DS().SetOnFilterRecord([](TDataSet* D, bool& Accept) { Accept = D->FieldByName("ID")->AsInteger() > 3; });
    F.DS().SetFiltered(true);
    EXPECT_EQ(Id(F.DS()), 4);
    F.DS().Next();
    F.DS().SetFiltered(true);
    EXPECT_EQ(Id(F.DS()), 4);
    F.DS().Last();
    EXPECT_EQ(Id(F.DS()), 10);
    F.DS().SetFiltered(false);
    EXPECT_EQ(Id(F.DS()), 1);
}

TEST_P(DatasetFilter, AFailingFilterHandlerIsReportedAndTheFetchGoesOn) {
    TBackendFixture F(GetParam());
    F.Table(IdNameRows(6));
    F.Query("select id, name from t");
    F.DS().Open();
    std::vector<String> Reported;
    // The handler is set on the global Application and captures the local Reported by reference,
    // so it must be removed before this test ends; later tests would otherwise call into a dead
    // variable.
    Application->SetOnException([&](TObject*, const Exception& E) { Reported.push_back(E.Message()); });
    F.DS().SetOnFilterRecord([](TDataSet* D, bool& Accept) {
        const int Id = D->FieldByName("ID")->AsInteger();
        // Accept is assigned before the throw, so for ID 3 it is already false when the exception
        // leaves the handler, and the row stays hidden.
        Accept = Id % 2 == 0;
        if (Id == 3)
            throw Exception("filter broke");
    });
    F.DS().SetFiltered(true);
    std::vector<int> Seen;
    for (F.DS().First(); !F.DS().Eof(); F.DS().Next())
        Seen.push_back(Id(F.DS()));
    Application->SetOnException(nullptr);
    EXPECT_EQ(Seen, (std::vector<int>{2, 4, 6})) << "row 3 is judged by the Accept it had";
    // Stops the test before front() is called on an empty list. Only the first report is compared,
    // so it does not matter how often row 3 is judged.
    ASSERT_FALSE(Reported.empty());
    EXPECT_EQ(Reported.front(), "filter broke");
}

// An expression filter must act like a handler: IDs 8 to 10 remain, and the dataset no longer
// reports itself as sequenced while filtered.
TEST_P(DatasetFilter, AFilterExpressionAlsoTakesTheDatasetOutOfSequence) {
    TBackendFixture F(GetParam());
    F.Table(IdNameRows(10));
    F.Query("select id, name from t");
    F.DS().Open();
    F.DS().SetFilterText("ID > 7");
    F.DS().SetFiltered(true);
    EXPECT_EQ(Id(F.DS()), 8);
    EXPECT_FALSE(F.DS().IsSequenced());
    std::vector<int> Seen;
    for (F.DS().First(); !F.DS().Eof(); F.DS().Next())
        Seen.push_back(Id(F.DS()));
    EXPECT_EQ(Seen, (std::vector<int>{8, 9, 10}));
}

} // namespace

namespace {

// The handler accepts IDs 3, 6 and 9, and the Find calls step among these alone. A plain Next from
// 6 goes to 7, which the handler would reject, because Filtered was never switched on.
TEST_P(DatasetFind, TheFindFamilyAppliesTheFilterEvenWhenFilteredIsOff) {
    TBackendFixture F(GetParam());
    F.Table(IdNameRows(10));
    F.Query("select id, name from t");
    F.DS().Open();
    F.DS().SetOnFilterRecord([](TDataSet* D, bool& Accept) { Accept = D->FieldByName("ID")->AsInteger() % 3 == 0; });
    ASSERT_FALSE(F.DS().Filtered());
    EXPECT_TRUE(F.DS().FindFirst());
    EXPECT_EQ(Id(F.DS()), 3);
    EXPECT_TRUE(F.DS().FindNext());
    EXPECT_EQ(Id(F.DS()), 6);
    EXPECT_TRUE(F.DS().FindLast());
    EXPECT_EQ(Id(F.DS()), 9);
    EXPECT_TRUE(F.DS().FindPrior());
    EXPECT_EQ(Id(F.DS()), 6);
    F.DS().Next();
    EXPECT_EQ(Id(F.DS()), 7) << "browsing still shows every row";
}

} // namespace

namespace {

// Multiples of 3 are hidden, leaving 1, 2, 4, 5, 7, 8, 10 and 11. Locate, Lookup and FindKey treat
// a hidden ID as missing, and FindNearest on the hidden 6 goes on to 7. With the filter off, 6 can
// be found again.
TEST_P(DatasetFilter, SearchesOfAFilteredDatasetFindOnlyTheRecordsItShows) {
    TBackendFixture F(GetParam());
    TMemResult R;
    R.Columns = {{"ID", ntInteger, 4}, {"GRP", ntInteger, 4}};
    for (int Id = 1; Id <= 12; ++Id)
        R.Rows.push_back({Variant(Id), Variant(Id % 4)});
    F.Table(R);
    F.Query("select id, grp from t order by id");
    F.DS().Open();
    F.DS().SetOnFilterRecord([](TDataSet* D, bool& Accept) { Accept = D->FieldByName("ID")->AsInteger() % 3 != 0; });
    F.DS().SetFiltered(true);
    EXPECT_FALSE(F.DS().Locate("ID", Variant(6), {}));
    EXPECT_EQ(Id(F.DS()), 1);
    EXPECT_TRUE(F.DS().Lookup("ID", Variant(9), "GRP").IsNull());
    // ID 10 is shown, and its GRP is 10 % 4 = 2.
    EXPECT_EQ(F.DS().Lookup("ID", Variant(10), "GRP").AsInteger(), 2);
    // GRP 3: IDs 3, 7 and 11; 3 is hidden.
    EXPECT_TRUE(F.DS().Locate("GRP", Variant(3), {}));
    EXPECT_EQ(Id(F.DS()), 7);
    EXPECT_TRUE(F.DS().LocateNext("GRP", Variant(3), {}));
    EXPECT_EQ(Id(F.DS()), 11);
    EXPECT_FALSE(F.DS().FindKey({Variant(12)}));
    F.DS().FindNearest({Variant(6)});
    EXPECT_EQ(Id(F.DS()), 7) << "the nearest record shown";
    F.DS().SetFiltered(false);
    EXPECT_TRUE(F.DS().Locate("ID", Variant(6), {}));
}

} // namespace

namespace {

// Each parameterised suite needs its own instantiation to run at all, so a new TEST_P class needs
// a line here. The scan tests are plain tests over the statement test driver and are not listed.
INSTANTIATE_TEST_SUITE_P(Backends, DatasetIndex, ::testing::ValuesIn(AllBackends()), BackendName());
INSTANTIATE_TEST_SUITE_P(Backends, DatasetLocate, ::testing::ValuesIn(AllBackends()), BackendName());
INSTANTIATE_TEST_SUITE_P(Backends, DatasetLookup, ::testing::ValuesIn(AllBackends()), BackendName());
INSTANTIATE_TEST_SUITE_P(Backends, DatasetKeys, ::testing::ValuesIn(AllBackends()), BackendName());
INSTANTIATE_TEST_SUITE_P(Backends, DatasetFilter, ::testing::ValuesIn(AllBackends()), BackendName());
INSTANTIATE_TEST_SUITE_P(Backends, DatasetFind, ::testing::ValuesIn(AllBackends()), BackendName());

} // namespace
