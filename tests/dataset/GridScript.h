// The grid script the dataset tests run against the framework's in-memory dataset as the reference:
// a grid (a recording data link and a grid model of BufferCount rows) on each side, the same steps
// on both, and after each step what the grid saw, as text.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "MemDataSet.h"
#include "platform/db/DataSource.h"

namespace dstest {

using namespace orvan;

// One dataset with its grid: a recording link and a grid model, both of BufferCount rows.
struct TGridSide {
    // Log must stay declared ahead of Link. Members are built in declaration order and destroyed
    // in reverse, and Link is constructed from Log.
    std::vector<String> Log;
    TDataSource Source{nullptr};
    test::TRecordingLink Link{Log};
    test::TGridModel Grid;
    // The dataset goes to Source before the link and the grid join it, and Link has its row count
    // by then. DS must outlive this object, because the destructor still detaches Source from it.
    TGridSide(TDataSet& DS, int BufferCount) : Grid(BufferCount, "NAME") {
        Link.SetBufferCount(BufferCount);
        Source.SetDataSet(&DS);
        Link.SetDataSource(&Source);
        Grid.SetDataSource(&Source);
    }
    // Detaches in the reverse of the constructor's order while all members still exist, so neither
    // consumer is attached when the source lets go of the dataset.
    ~TGridSide() {
        Grid.SetDataSource(nullptr);
        Link.SetDataSource(nullptr);
        Source.SetDataSet(nullptr);
    }
};

// Reading a side empties its log, so a snapshot holds only the events since the previous one, and
// a second call in a row gives a different text. A closed dataset contributes just the log, the
// grid rows and the current index.
inline String Snapshot(TDataSet& DS, TGridSide& Side) {
    String S;
    for (const String& E : Side.Log)
        S += E + "\n";
    Side.Log.clear();
    S += "grid:";
    for (const String& R : Side.Grid.Rows())
        S += " [" + R + "]";
    S += " current=" + IntToStr(Side.Grid.Current());
    if (DS.Active()) {
        // An empty dataset has no current record to read ID from, so "-" takes its place.
        S += " id=" + (DS.IsEmpty() ? String("-") : DS.FieldByName("ID")->AsString());
        S += String(" bof=") + (DS.Bof() ? "1" : "0") + " eof=" + (DS.Eof() ? "1" : "0");
        S += " recno=" + IntToStr(DS.RecNo()) + " count=" + IntToStr(DS.RecordCount());
        S += " state=" + IntToStr(static_cast<int>(DS.State()));
    }
    return S;
}

using TStep = std::pair<std::string, std::function<void(TDataSet&)>>;

// The steps build on each other. Counted from row 1 they lead to rows 4, 11, 12 and then 112, so
// with fewer rows MoveBy(100) runs past the end and the last Next is issued from there.
inline std::vector<TStep> BrowseSteps() {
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

// Starts where BrowseSteps stops, usually at the end of the data. Every step works on the position
// and rows the earlier ones left, so adding or moving one changes what the later ones test.
inline std::vector<TStep> ScrollSteps() {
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
             // ID 1000 stays unique as long as the dataset was filled with fewer than 1000 rows
             // numbered from 1.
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
             // Last moves away from the bookmarked row first, so that GotoBookmark has to travel
             // back.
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


// Runs Steps on both datasets (opened by the caller's Open) and fails at the first step whose
// outcome or grid differs.
inline void CompareGrids(TDataSet& Ref, TDataSet& Ours, int BufferCount, const std::vector<TStep>& Steps) {
    // Both sides are attached before Open, so the events of opening are logged too. A failed
    // ASSERT returns from this function only, leaving the datasets open, and the caller goes on
    // unless it checks for the failure.
    TGridSide RefSide(Ref, BufferCount);
    TGridSide OurSide(Ours, BufferCount);
    Ref.Open();
    Ours.Open();
    ASSERT_EQ(Snapshot(Ours, OurSide), Snapshot(Ref, RefSide)) << "after Open";
    for (const TStep& Step : Steps) {
        String RefError, OurError;
        // An Exception counts as an outcome of the step. If both datasets raise the same message,
        // the script continues and the grids are still compared.
        try {
            Step.second(Ref);
        } catch (const Exception& E) {
            RefError = E.Message();
        }
        try {
            Step.second(Ours);
        } catch (const Exception& E) {
            OurError = E.Message();
        }
        ASSERT_EQ(OurError, RefError) << "step " << Step.first;
        ASSERT_EQ(Snapshot(Ours, OurSide), Snapshot(Ref, RefSide)) << "after step " << Step.first;
    }
    Ref.Close();
    Ours.Close();
    EXPECT_EQ(Snapshot(Ours, OurSide), Snapshot(Ref, RefSide)) << "after Close";
}

// The framework's in-memory dataset with rows ID 1..Rows, NAME "row <ID>", closed.
inline void FillReference(test::TMemDataSet& Ref, int Rows) {
    // Ref is handed over closed because CompareGrids opens it itself. Rows = 2 gives {1, "row 1"}
    // and {2, "row 2"}, and 0 leaves the dataset empty.
    Ref.Columns = {{"ID", ftInteger}, {"NAME", ftString, 20}};
    Ref.Open();
    for (int I = 1; I <= Rows; ++I)
        Ref.AppendRecord({I, "row " + IntToStr(I)});
    Ref.Close();
}

} // namespace dstest
