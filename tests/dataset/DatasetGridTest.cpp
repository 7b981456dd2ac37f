// A grid over a dataset sees exactly what the framework's reference dataset (rows in memory) shows it
// over the same rows: the same data events, the same rows in its window and the same current record,
// step by step while it scrolls, edits, posts, cancels, inserts, deletes, locates and refreshes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "DsMemDriver.h"
#include "MemDataSet.h"
#include "tests/support/CaseName.h"

using namespace orvan;
using namespace dstest;

namespace {

struct TGridCase {
    int BufferCount;
    int Rows;
    bool ForwardOnly;
};

void PrintTo(const TGridCase& C, std::ostream* Os) {
    *Os << "buffers_" << C.BufferCount << "_rows_" << C.Rows << (C.ForwardOnly ? "_forward_only" : "_scrollable");
}

// One dataset with its grid: a recording link and a grid model, both of BufferCount rows.
struct TGridSide {
    std::vector<String> Log;
    TDataSource Source{nullptr};
    test::TRecordingLink Link{Log};
    test::TGridModel Grid;
    TGridSide(TDataSet& DS, int BufferCount) : Grid(BufferCount, "NAME") {
        Link.SetBufferCount(BufferCount);
        Source.SetDataSet(&DS);
        Link.SetDataSource(&Source);
        Grid.SetDataSource(&Source);
    }
    ~TGridSide() {
        Grid.SetDataSource(nullptr);
        Link.SetDataSource(nullptr);
        Source.SetDataSet(nullptr);
    }
};

String Snapshot(TDataSet& DS, TGridSide& Side) {
    String S;
    for (const String& E : Side.Log)
        S += E + "\n";
    Side.Log.clear();
    S += "grid:";
    for (const String& R : Side.Grid.Rows())
        S += " [" + R + "]";
    S += " current=" + IntToStr(Side.Grid.Current());
    if (DS.Active()) {
        S += " id=" + (DS.IsEmpty() ? String("-") : DS.FieldByName("ID")->AsString());
        S += String(" bof=") + (DS.Bof() ? "1" : "0") + " eof=" + (DS.Eof() ? "1" : "0");
        S += " recno=" + IntToStr(DS.RecNo()) + " count=" + IntToStr(DS.RecordCount());
        S += " state=" + IntToStr(static_cast<int>(DS.State()));
    }
    return S;
}

using TStep = std::pair<std::string, std::function<void(TDataSet&)>>;

std::vector<TStep> BrowseSteps() {
    return {
        {"Next", [](TDataSet& D) { D.Next(); }},
        {"Next", [](TDataSet& D) { D.Next(); }},
        {"Next", [](TDataSet& D) { D.Next(); }},
        {"MoveBy(7)", [](TDataSet& D) { D.MoveBy(7); }},
        {"Next", [](TDataSet& D) { D.Next(); }},
        {"MoveBy(100)", [](TDataSet& D) { D.MoveBy(100); }},
        {"Next", [](TDataSet& D) { D.Next(); }},
    };
}

std::vector<TStep> ScrollSteps() {
    std::vector<TStep> Steps = BrowseSteps();
    const std::vector<TStep> More = {
        {"First", [](TDataSet& D) { D.First(); }},
        {"Next", [](TDataSet& D) { D.Next(); }},
        {"Prior", [](TDataSet& D) { D.Prior(); }},
        {"Prior", [](TDataSet& D) { D.Prior(); }},
        {"MoveBy(12)", [](TDataSet& D) { D.MoveBy(12); }},
        {"MoveBy(-5)", [](TDataSet& D) { D.MoveBy(-5); }},
        {"Last", [](TDataSet& D) { D.Last(); }},
        {"Prior", [](TDataSet& D) { D.Prior(); }},
        {"Prior", [](TDataSet& D) { D.Prior(); }},
        {"MoveBy(-100)", [](TDataSet& D) { D.MoveBy(-100); }},
        {"RecNo:=9", [](TDataSet& D) { D.SetRecNo(9); }},
        {"MoveBy(3)", [](TDataSet& D) { D.MoveBy(3); }},
        {"Edit+Post",
         [](TDataSet& D) {
             D.Edit();
             D.FieldByName("NAME")->SetAsString("edited");
             D.Post();
         }},
        {"Edit+Cancel",
         [](TDataSet& D) {
             D.Edit();
             D.FieldByName("NAME")->SetAsString("dropped");
             D.Cancel();
         }},
        {"Insert+Cancel",
         [](TDataSet& D) {
             D.Insert();
             D.FieldByName("ID")->SetAsInteger(900);
             D.Cancel();
         }},
        {"Append+Post",
         [](TDataSet& D) {
             D.Append();
             D.FieldByName("ID")->SetAsInteger(1000);
             D.FieldByName("NAME")->SetAsString("appended");
             D.Post();
         }},
        {"MoveBy(-3)", [](TDataSet& D) { D.MoveBy(-3); }},
        {"Delete", [](TDataSet& D) { D.Delete(); }},
        {"Refresh", [](TDataSet& D) { D.Refresh(); }},
        {"Last+Delete",
         [](TDataSet& D) {
             D.Last();
             D.Delete();
         }},
        {"Locate(ID=5)", [](TDataSet& D) { (void)D.Locate("ID", Variant(5), {}); }},
        {"Locate(ID=777)", [](TDataSet& D) { (void)D.Locate("ID", Variant(777), {}); }},
        {"First+Delete",
         [](TDataSet& D) {
             D.First();
             D.Delete();
         }},
        {"Bookmark round trip",
         [](TDataSet& D) {
             D.MoveBy(2);
             TBookmark B = D.GetBookmark();
             D.Last();
             D.GotoBookmark(B);
         }},
        {"Close+Open",
         [](TDataSet& D) {
             D.Close();
             D.Open();
         }},
    };
    Steps.insert(Steps.end(), More.begin(), More.end());
    return Steps;
}

class DatasetGrid : public ::testing::TestWithParam<TGridCase> {};

TEST_P(DatasetGrid, SeesWhatTheFrameworkSendsOverTheSameRows) {
    const TGridCase C = GetParam();
    // The reference: the framework's in-memory dataset with the same rows.
    test::TMemDataSet Ref;
    Ref.Columns = {{"ID", ftInteger}, {"NAME", ftString, 20}};
    Ref.Open();
    for (int I = 1; I <= C.Rows; ++I)
        Ref.AppendRecord({I, "row " + IntToStr(I)});
    Ref.Close();

    TDsFixture F;
    F.Query("select id, name from t", IdNameRows(C.Rows));
    F.DS.Sql().UniDirectional = C.ForwardOnly;
    F.DS.SetReadOnly(C.ForwardOnly);

    TGridSide RefSide(Ref, C.BufferCount);
    TGridSide OurSide(F.DS, C.BufferCount);
    Ref.Open();
    F.DS.Open();
    ASSERT_EQ(Snapshot(F.DS, OurSide), Snapshot(Ref, RefSide)) << "after Open";

    for (const TStep& Step : C.ForwardOnly ? BrowseSteps() : ScrollSteps()) {
        String RefError, OurError;
        try {
            Step.second(Ref);
        } catch (const Exception& E) {
            RefError = E.Message();
        }
        try {
            Step.second(F.DS);
        } catch (const Exception& E) {
            OurError = E.Message();
        }
        ASSERT_EQ(OurError, RefError) << "step " << Step.first;
        ASSERT_EQ(Snapshot(F.DS, OurSide), Snapshot(Ref, RefSide)) << "after step " << Step.first;
    }
    Ref.Close();
    F.DS.Close();
    EXPECT_EQ(Snapshot(F.DS, OurSide), Snapshot(Ref, RefSide)) << "after Close";
}

std::vector<TGridCase> GridCases() {
    std::vector<TGridCase> Cases;
    for (bool ForwardOnly : {false, true})
        for (int Rows : {0, 1, 40})
            for (int Buffers : {1, 5, 20})
                Cases.push_back({Buffers, Rows, ForwardOnly});
    return Cases;
}

INSTANTIATE_TEST_SUITE_P(Windows, DatasetGrid, ::testing::ValuesIn(GridCases()), orvan::test::PrintedCaseName());

} // namespace
