// Locate and Lookup with their options, filters by event and by expression with the Find family,
// and calculated and lookup fields.
#include <functional>

#include "Fixture.h"

namespace orvan::test {
namespace {

// Runs Action and turns its outcome into text, so one EXPECT_EQ can check both that an error was
// raised and its exact message. E.what() is copied into the String before the exception object
// dies. Only Exception is caught; anything else escapes and fails the test. When nothing is
// thrown, "no error" shows up as the mismatching value.
template <class F> String ErrorOf(F&& Action) {
    try {
        Action();
    } catch (const Exception& E) {
        return E.what();
    }
    return "no error";
}

// ID 1..5 with mixed-case names and one null name.
std::unique_ptr<TMemDataSet> People() {
    // IDs equal record numbers, so SetRecNo(2) puts the cursor on ID 2. Three rows share AGE 30
    // and two names differ only in case after the common prefix, which the search cases rely on.
    // Inserting or reordering rows changes their expected IDs.
    auto DS = std::make_unique<TMemDataSet>();
    DS->Columns = {{"ID", ftInteger}, {"NAME", ftString, 20}, {"AGE", ftInteger}};
    DS->Open();
    DS->AppendRecord({1, "Alpha", 30});
    DS->AppendRecord({2, "alphabet", 40});
    DS->AppendRecord({3, "Beta", 30});
    DS->AppendRecord({4, Null(), 50});
    DS->AppendRecord({5, "gamma", 30});
    DS->First();
    return DS;
}

// One search and its outcome. Name becomes part of the generated test name, so it must be unique
// and use only characters GoogleTest accepts there. Values is a single Variant for one key field
// and a variant array, in key order, for several.
struct LocateCase {
    const char* Name;
    const char* Keys;
    Variant Values;
    TLocateOptions Options;
    int FoundId; // 0: not found
};

class DataSetLocate : public ::testing::TestWithParam<LocateCase> {};

TEST_P(DataSetLocate, FindsTheFirstMatchOrStays) {
    const LocateCase& C = GetParam();
    auto DS = People();
    // Starting on the second record separates a search from the top from one that begins at the
    // cursor: "ALPH" with both options must find ID 1, which lies behind it. It also gives failed
    // searches a position to keep that differs from the first record.
    DS->SetRecNo(2);
    int Scrolls = 0;
    DS->SetAfterScroll([&](TDataSet*) { ++Scrolls; });
    bool Found = DS->Locate(C.Keys, C.Values, C.Options);
    EXPECT_EQ(Found, C.FoundId != 0);
    EXPECT_EQ(CurrentId(*DS), C.FoundId ? C.FoundId : 2);
    // A hit raises AfterScroll exactly once, even when it is the record the cursor was already on,
    // as in PartialKey, which finds ID 2. A miss raises none.
    EXPECT_EQ(Scrolls, C.FoundId ? 1 : 0);
    // The window still works from there.
    DS->Next();
    // Next must continue from the record Locate settled on: a hit on 3 leads to 4, a miss leads
    // from 2 to 3. A hit on 5 has no successor, so min keeps the expectation at 5.
    EXPECT_EQ(CurrentId(*DS), std::min(5, (C.FoundId ? C.FoundId : 2) + 1));
}

// Key fields are separated by semicolons, and a blank after one is accepted. Several keys must
// match within one record: 30 with "gamma" skips IDs 1 and 3 and ends on 5, while 40 and "gamma"
// exist only in different records and so find nothing.
const LocateCase LocateCases[] = {
    {"Exact", "NAME", Variant("Beta"), {}, 3},
    {"CaseMatters", "NAME", Variant("beta"), {}, 0},
    {"CaseInsensitive", "NAME", Variant("beta"), {loCaseInsensitive}, 3},
    {"PartialKey", "NAME", Variant("alph"), {loPartialKey}, 2},
    {"PartialAndCaseInsensitive", "NAME", Variant("ALPH"), {loPartialKey, loCaseInsensitive}, 1},
    {"PartialIsAPrefixOnly", "NAME", Variant("lpha"), {loPartialKey}, 0},
    {"WholeValueWithoutPartial", "NAME", Variant("Alp"), {loCaseInsensitive}, 0},
    {"Number", "ID", Variant(4), {}, 4},
    {"NumberFromText", "AGE", Variant("50"), {}, 4},
    {"NullFindsTheNullRow", "NAME", Null(), {}, 4},
    {"SeveralFields", "AGE;NAME", VarArrayOf({Variant(30), Variant("gamma")}), {}, 5},
    {"SeveralFieldsNoMatch", "AGE; NAME", VarArrayOf({Variant(40), Variant("gamma")}), {}, 0},
    {"Missing", "ID", Variant(99), {}, 0},
};

INSTANTIATE_TEST_SUITE_P(Options, DataSetLocate, ::testing::ValuesIn(LocateCases),
                         [](const ::testing::TestParamInfo<LocateCase>& Info) { return String(Info.param.Name); });

// The link and the AfterScroll handler write to the same log, so a single comparison shows which
// notifications a lookup caused and that no scroll was among them.
TEST(DataSetLookup, AnswersWithoutMovingOrTellingControls) {
    auto DS = People();
    DS->SetRecNo(2);
    std::vector<String> Log;
    TDataSource Source(nullptr);
    Source.SetDataSet(DS.get());
    TRecordingLink Link(Log);
    Link.SetDataSource(&Source);
    DS->SetAfterScroll([&](TDataSet*) { Log.push_back("AfterScroll"); });
    // Drops whatever attaching the link recorded, leaving only what the lookups cause.
    Log.clear();
    EXPECT_EQ(DS->Lookup("ID", 3, "NAME").AsString(), "Beta");
    EXPECT_TRUE(DS->Lookup("ID", 99, "NAME").IsNull());
    // Several result fields come back as a variant array in the order they are listed, here ID and
    // then AGE. A single result field comes back as a plain value.
    Variant Two = DS->Lookup("NAME", "gamma", "ID;AGE");
    ASSERT_TRUE(Two.IsArray());
    EXPECT_EQ(Two.GetElement(0).AsInteger(), 5);
    EXPECT_EQ(Two.GetElement(1).AsInteger(), 30);
    EXPECT_EQ(CurrentId(*DS), 2);
    // One entry for each of the three lookups so far, including the one that found nothing. The
    // lookup of the unknown field must stay below this check, or the count could change.
    EXPECT_EQ(Log, (std::vector<String>{"CheckBrowseMode", "CheckBrowseMode", "CheckBrowseMode"}));
    DS->Next();
    EXPECT_EQ(CurrentId(*DS), 3) << "the cursor is found again after the lookup moved it";
    EXPECT_EQ(ErrorOf([&] { DS->Lookup("NOPE", 1, "ID"); }), "Field 'NOPE' not found");
}

// Collects IDs by walking from First to Eof, so it sees exactly what navigation exposes under the
// current filter. It moves the cursor and leaves it on the last visible record; callers that care
// about position must check it beforehand or move again.
std::vector<int> VisibleIds(TDataSet& DS) {
    std::vector<int> Ids;
    DS.First();
    while (!DS.Eof()) {
        Ids.push_back(CurrentId(DS));
        DS.Next();
    }
    return Ids;
}

TEST(DataSetFilters, ByEventHidesRecordsFromNavigationAndCounts) {
    auto DS = MakeRows(12);
    TDataSource Source(nullptr);
    Source.SetDataSet(DS.get());
    TGridModel Grid(4, "ID");
    Grid.SetDataSource(&Source);
    DS->SetOnFilterRecord([](TDataSet* D, bool& Accept) { Accept = D->FieldByName("ID")->AsInteger() % 3 == 0; });
    // Assigning the handler alone does not filter; the dataset stops being sequenced only once
    // Filtered is on.
    EXPECT_TRUE(DS->IsSequenced());
    DS->SetFiltered(true);
    EXPECT_FALSE(DS->IsSequenced());
    // The grid is four rows high and exactly four of the twelve IDs are divisible by 3, so its
    // window holds the whole filtered view.
    EXPECT_EQ(Grid.Rows(), (std::vector<String>{"3", "6", "9", "12"}));
    EXPECT_EQ(DS->RecordCount(), 4);
    EXPECT_EQ(VisibleIds(*DS), (std::vector<int>{3, 6, 9, 12}));
    DS->Last();
    EXPECT_EQ(CurrentId(*DS), 12);
    // A record edited out of the filter leaves the view on post.
    DS->First();
    DS->Edit();
    // 4 % 3 is 1, so the handler now rejects this record. The cursor moves to the next accepted
    // one, 6, rather than staying on a hidden record.
    DS->FieldByName("ID")->SetAsInteger(4);
    DS->Post();
    EXPECT_EQ(CurrentId(*DS), 6);
    EXPECT_EQ(VisibleIds(*DS), (std::vector<int>{6, 9, 12}));
    DS->SetFiltered(false);
    EXPECT_EQ(DS->RecordCount(), 12);
    // VisibleIds had left the cursor on 12, so ID 1 here means that switching the filter off
    // returns to the first record.
    EXPECT_EQ(CurrentId(*DS), 1);
}

// Filtered is never switched on, yet the Find calls visit only the records the handler accepts, 4
// and 8 of the ten. A failed search clears Found and leaves the cursor in place, which is why
// FindPrior after the failed FindNext goes from 8 to 4.
TEST(DataSetFilters, FindFamilyUsesTheFilterWhenNotFiltered) {
    auto DS = MakeRows(10);
    DS->SetOnFilterRecord([](TDataSet* D, bool& Accept) { Accept = D->FieldByName("ID")->AsInteger() % 4 == 0; });
    EXPECT_TRUE(DS->FindFirst());
    EXPECT_EQ(CurrentId(*DS), 4);
    EXPECT_TRUE(DS->Found());
    EXPECT_TRUE(DS->FindNext());
    EXPECT_EQ(CurrentId(*DS), 8);
    EXPECT_FALSE(DS->FindNext());
    EXPECT_FALSE(DS->Found());
    EXPECT_EQ(CurrentId(*DS), 8);
    EXPECT_TRUE(DS->FindPrior());
    EXPECT_EQ(CurrentId(*DS), 4);
    EXPECT_TRUE(DS->FindLast());
    EXPECT_EQ(CurrentId(*DS), 8);
    EXPECT_EQ(VisibleIds(*DS).size(), 10u) << "searching does not filter";
}

// A filter text, its options and the IDs expected to remain, in record order. An empty Ids means
// that no record passes.
struct ExprCase {
    const char* Name;
    const char* Filter;
    TFilterOptions Options;
    std::vector<int> Ids;
};

class FilterExpression : public ::testing::TestWithParam<ExprCase> {};

TEST_P(FilterExpression, SelectsTheRecords) {
    const ExprCase& C = GetParam();
    auto DS = MakeRows(20);
    // The cursor is on row 1 as MakeRows returns, so this edit gives that row the null name. It
    // has to happen before filtering, because many of the filters would hide row 1.
    DS->Edit();
    DS->FieldByName("NAME")->Clear(); // row 1 has no name
    DS->Post();
    DS->SetFilterOptions(C.Options);
    DS->SetFilterText(C.Filter);
    DS->SetFiltered(true);
    EXPECT_EQ(VisibleIds(*DS), C.Ids);
}

// Division keeps fractions: 2 / 4 is 0.5 and passes, 3 / 4 is 0.75 and does not, whereas
// whole-number division would let ID 3 through. A trailing asterisk matches any ending, so 'r*w
// 2*' takes rows 2 and 20; with foNoPartialCompare it is an ordinary character. Comparing a null
// gives false even for <>, so row 1 is missing from ComparisonWithNullIsFalse. A doubled quote
// stands for one quote inside a string, so that text parses but matches no row.
const ExprCase ExprCases[] = {
    {"Greater", "ID > 17", {}, {18, 19, 20}},
    {"AndWithQuotedWildcard", "id > 4 and name = 'row 1*'", {}, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
    {"WildcardInside", "NAME = 'r*w 2*'", {}, {2, 20}},
    {"NoPartialCompare", "NAME = 'row 1*'", {foNoPartialCompare}, {}},
    {"CaseInsensitive", "NAME = 'ROW 7'", {foCaseInsensitive}, {7}},
    {"CaseSensitive", "NAME = 'ROW 7'", {}, {}},
    {"OrAndParentheses", "(ID = 1 or ID = 3) and not (ID = 1)", {}, {3}},
    {"Arithmetic", "ID * 2 - 1 = 9", {}, {5}},
    {"DivisionAndLessOrEqual", "ID / 4 <= 0.5", {}, {1, 2}},
    {"NotEqual", "ID <> 1 and ID < 4", {}, {2, 3}},
    {"IsNull", "NAME IS NULL", {}, {1}},
    {"IsNotNull", "name is not null and ID <= 3", {}, {2, 3}},
    {"ComparisonWithNullIsFalse", "NAME <> 'row 2' and ID <= 3", {}, {3}},
    {"BracketedName", "[ID] >= 20", {}, {20}},
    {"StringWithQuote", "NAME = 'it''s'", {}, {}},
};

INSTANTIATE_TEST_SUITE_P(Expressions, FilterExpression, ::testing::ValuesIn(ExprCases),
                         [](const ::testing::TestParamInfo<ExprCase>& Info) { return String(Info.param.Name); });

TEST(DataSetFilters, MalformedExpressionsAreRefused) {
    auto DS = MakeRows(3);
    const std::pair<const char*, const char*> Cases[] = {
        {"ID >", "Expression expected but end of expression found"},
        {"NAME = 'abc", "Unterminated string constant"},
        {"ID = (1", "')' expected but end of expression found"},
        {"ID = 1 2", "Filter expression incorrectly terminated"},
        {"ID # 1", "Invalid filter expression character: '#'"},
        {"[ID = 1", "Unterminated field name"},
    };
    // Syntax is checked in SetFilterText itself, before any filtering. A refused text leaves the
    // stored filter as it was, so each case starts from the same state on the shared dataset.
    for (const auto& [Text, Message] : Cases) {
        EXPECT_EQ(ErrorOf([&] { DS->SetFilterText(Text); }), Message) << Text;
        EXPECT_EQ(DS->Filter(), "") << "a refused filter is not kept";
    }
    // This text is well formed and is accepted; the field name is resolved only when the filter is
    // switched on, so the error comes from SetFiltered.
    DS->SetFilterText("NOPE = 1");
    EXPECT_EQ(ErrorOf([&] { DS->SetFiltered(true); }), "Field 'NOPE' not found");
    EXPECT_FALSE(DS->Filtered()) << "a filter that cannot run is not switched on";
    EXPECT_EQ(CurrentId(*DS), 1) << "and the records are shown unfiltered";
    EXPECT_EQ(DS->RecordCount(), 3);
    // Valid syntax and a known field, but the result is a number instead of a condition. Both
    // calls are inside the action, so the test passes whether the mismatch is reported on
    // switching on or on fetching.
    DS->SetFilterText("ID + 1");
    EXPECT_EQ(ErrorOf([&] { DS->SetFiltered(true); DS->First(); }), "Type mismatch in expression");
}

// Orders(ID, CID, QTY) with a calculated TOTAL and a CITY looked up in Cities(ID, NAME).
class CalcAndLookup : public ::testing::Test {
protected:
    void SetUp() override {
        Cities = std::make_unique<TMemDataSet>(&Form);
        Cities->Columns = {{"ID", ftInteger}, {"NAME", ftString, 20}};
        Cities->Open();
        Cities->AppendRecord({10, "Oslo"});
        Cities->AppendRecord({20, "Lima"});
        // Parks Cities on record 1, the position that ValuesFollowEachRecord later expects the
        // lookups to have preserved.
        Cities->First();

        Orders = new TMemDataSet(&Form);
        Orders->Columns = {{"ID", ftInteger}, {"CID", ftInteger}, {"QTY", ftInteger}};
        // The stored columns get explicit field objects alongside the two fields below, which have
        // no column of their own in Orders.
        for (const char* Name : {"ID", "CID", "QTY"}) {
            auto* F = new TIntegerField(&Form);
            F->SetFieldName(Name);
            F->SetDataSet(Orders);
        }
        auto* Total = new TIntegerField(&Form);
        Total->SetFieldName("TOTAL");
        Total->SetFieldKind(fkCalculated);
        Total->SetDataSet(Orders);
        auto* City = new TStringField(&Form);
        City->SetFieldName("CITY");
        City->SetSize(20);
        City->SetFieldKind(fkLookup);
        City->SetLookupDataSet(Cities.get());
        // KeyFields names a field of Orders, while LookupKeyFields and LookupResultField name
        // fields of Cities. For the first order, CID 10 is searched in Cities.ID and yields
        // "Oslo".
        City->SetKeyFields("CID");
        City->SetLookupKeyFields("ID");
        City->SetLookupResultField("NAME");
        City->SetDataSet(Orders);
        // Assigned before Open so that the first record fetched is already calculated. TOTAL is
        // QTY times 100, giving 200 for a quantity of 2.
        Orders->SetOnCalcFields([this](TDataSet* D) {
            ++Calcs;
            D->FieldByName("TOTAL")->SetAsInteger(D->FieldByName("QTY")->AsInteger() * 100);
        });
        Orders->Open();
        Orders->AppendRecord({1, 10, 2});
        Orders->AppendRecord({2, 20, 3});
        Orders->AppendRecord({3, Null(), 4});
        Orders->First();
    }

    // Members are destroyed in reverse order, so Form, declared first, outlives Cities, which
    // names it as owner. Orders is a plain pointer created with Form as its owner, and the fixture
    // does not delete it.
    TComponent Form{nullptr};
    std::unique_ptr<TMemDataSet> Cities;
    TMemDataSet* Orders = nullptr;
    int Calcs = 0;
};

TEST_F(CalcAndLookup, ValuesFollowEachRecord) {
    // TOTAL takes 4 + 1 and CITY, with size 20, takes 21 + 1, so the sum is 27. Changing the size
    // of CITY, or adding another calculated or lookup field, changes this value.
    EXPECT_EQ(Orders->CalcFieldsSize(), (4 + 1) + (21 + 1));
    std::vector<String> Seen;
    while (!Orders->Eof()) {
        Seen.push_back(Orders->FieldByName("TOTAL")->AsString() + "/" + Orders->FieldByName("CITY")->AsString());
        Orders->Next();
    }
    EXPECT_EQ(Seen, (std::vector<String>{"200/Oslo", "300/Lima", "400/"}));
    Orders->Last();
    EXPECT_TRUE(Orders->FieldByName("CITY")->IsNull()) << "a null key looks up nothing";
    // Finding "Lima" needs the second city, so an unchanged record number shows that a lookup does
    // not leave its dataset moved.
    EXPECT_EQ(Cities->RecNo(), 1) << "the lookups left the cities where they were";
}

// Works on the first order, which starts with QTY 2 and CID 10. While AutoCalcFields is on,
// changing QTY refreshes TOTAL and changing CID refreshes CITY before any post.
TEST_F(CalcAndLookup, EditingRecalculatesAtOnce) {
    Orders->Edit();
    Orders->FieldByName("QTY")->SetAsInteger(7);
    EXPECT_EQ(Orders->FieldByName("TOTAL")->AsInteger(), 700);
    Orders->FieldByName("CID")->SetAsInteger(20);
    EXPECT_EQ(Orders->FieldByName("CITY")->AsString(), "Lima");
    Orders->SetAutoCalcFields(false);
    Orders->FieldByName("QTY")->SetAsInteger(1);
    EXPECT_EQ(Orders->FieldByName("TOTAL")->AsInteger(), 700) << "without AutoCalcFields, only on post";
    Orders->Post();
    // Post recalculates although AutoCalcFields is still off: the pending quantity 1 replaces the
    // stale 700 with 100.
    EXPECT_EQ(Orders->FieldByName("TOTAL")->AsInteger(), 100);
    EXPECT_EQ(Orders->FieldByName("CITY")->AsString(), "Lima");
    // A calculated value is written only in the calculation state.
    Orders->Edit();
    Orders->FieldByName("TOTAL")->SetAsInteger(5); // stored in the record's calculated area
    EXPECT_EQ(Orders->FieldByName("TOTAL")->AsInteger(), 5);
    Orders->Cancel();
    // Cancel drops the 5, and TOTAL again matches the posted quantity of 1.
    EXPECT_EQ(Orders->FieldByName("TOTAL")->AsInteger(), 100);
}

// A lookup into the dataset itself is refused; lookups of two datasets into each other end.
TEST_F(CalcAndLookup, LookupsThatLeadBackAreStopped) {
    Orders->Close();
    // The setter accepts the dataset's own address; the circle is detected when Orders opens.
    // After the lookup is pointed back at Cities, the same dataset opens normally, so the failed
    // attempt does no lasting harm.
    Orders->FieldByName("CITY")->SetLookupDataSet(Orders);
    EXPECT_EQ(ErrorOf([&] { Orders->Open(); }), "Circular datalinks are not allowed");
    Orders->FieldByName("CITY")->SetLookupDataSet(Cities.get());
    Orders->Open();

    // Cities gains a lookup back into Orders: the quantity of the order of that city.
    Cities->Close();
    for (const char* Name : {"ID", "NAME"}) {
        // The cast gives both branches of the conditional a common type, since the two field
        // pointers do not convert to each other. String("ID") makes the comparison look at the
        // text instead of the pointer.
        TField* F = Name == String("ID") ? static_cast<TField*>(new TIntegerField(&Form)) : new TStringField(&Form);
        F->SetFieldName(Name);
        F->SetDataSet(Cities.get());
    }
    // Closes the ring: an order reads its city through CID, and a city reads the quantity of its
    // order through the same pair of keys in reverse. City 10 finds the order with CID 10, whose
    // QTY is 2.
    auto* Qty = new TIntegerField(&Form);
    Qty->SetFieldName("ORDERQTY");
    Qty->SetFieldKind(fkLookup);
    Qty->SetLookupDataSet(Orders);
    Qty->SetKeyFields("ID");
    Qty->SetLookupKeyFields("CID");
    Qty->SetLookupResultField("QTY");
    Qty->SetDataSet(Cities.get());
    Cities->Open();
    EXPECT_EQ(Cities->FieldByName("NAME")->AsString(), "Oslo");
    EXPECT_EQ(Cities->Lookup("ID", 20, "NAME").AsString(), "Lima");
    EXPECT_EQ(Orders->Lookup("CID", 10, "QTY").AsInteger(), 2);
    EXPECT_EQ(Cities->FieldByName("ORDERQTY")->AsInteger(), 2);
    Orders->First();
    // Reopens Orders while Cities already has its lookup back, so the ring is now exercised
    // starting from the other side as well.
    Orders->Close();
    Orders->Open();
    EXPECT_EQ(Orders->FieldByName("CITY")->AsString(), "Oslo");
    Orders->Next();
    EXPECT_EQ(Orders->FieldByName("CITY")->AsString(), "Lima");
}

// A search of a dataset from inside the fetch of its own record is refused, never run under it.
TEST_F(CalcAndLookup, ASearchFromInsideAFetchIsRefused) {
    Orders->Close();
    // D is Orders itself, so the handler searches the dataset whose record is being fetched. The
    // error passes out through Open, which must leave the dataset closed.
    Orders->SetOnCalcFields([](TDataSet* D) { (void)D->Lookup("ID", 1, "QTY"); });
    EXPECT_EQ(ErrorOf([&] { Orders->Open(); }), "Cannot search the dataset while it is reading a record");
    EXPECT_FALSE(Orders->Active());
}

TEST_F(CalcAndLookup, LookupNeedsItsDefinition) {
    Orders->Close();
    Orders->FieldByName("CITY")->SetLookupResultField("");
    // An incomplete definition is reported by Open, with the name of the field, and not at the
    // time the property is set.
    EXPECT_EQ(ErrorOf([&] { Orders->Open(); }), "Lookup information for field 'CITY' is incomplete");
    Orders->FieldByName("CITY")->SetLookupResultField("NAME");
    // Destroys Cities while the CITY field still refers to it. The field must drop its pointer at
    // that moment, otherwise it would be left pointing at a deleted dataset.
    Cities.reset(); // the lookup dataset goes away: the field forgets it
    EXPECT_EQ(Orders->FieldByName("CITY")->LookupDataSet(), nullptr);
}

} // namespace
} // namespace orvan::test
