// The record-buffer window as a grid sees it: for 1, 5 and 11 visible rows over 0 to 32 records,
// every move shows the rows and the highlighted row a grid of the platform shows.
#include <algorithm>

#include "Fixture.h"

namespace orvan::test {
namespace {

struct WindowCase {
    int Rows;
    int Records;
};

class DataSetWindow : public ::testing::TestWithParam<WindowCase> {};

// What the grid must show: rows First+1 .. First+Visible, the current one highlighted.
struct Expected {
    int First = 0; // 0-based index of the top row
    int Current = 0;
};

void ExpectShows(const TGridModel& Grid, const TMemDataSet& DS, const Expected& E, int Records, int Rows,
                 const String& Step) {
    std::vector<String> Want;
    for (int I = E.First; I < std::min(Records, E.First + Rows); ++I)
        Want.push_back(IntToStr(I + 1));
    EXPECT_EQ(Grid.Rows(), Want) << Step;
    if (Records > 0) {
        EXPECT_EQ(Grid.Current(), E.Current - E.First) << Step;
        EXPECT_EQ(DS.RecNo(), E.Current + 1) << Step;
    }
}

TEST_P(DataSetWindow, NavigationShowsTheRowsAGridShows) {
    const auto [Rows, Records] = GetParam();
    auto DS = MakeRows(Records);
    DS->Close();
    TDataSource Source(nullptr);
    Source.SetDataSet(DS.get());
    TGridModel Grid(Rows, "ID");
    Grid.SetDataSource(&Source);
    DS->Open();

    EXPECT_EQ(DS->WindowSize(), Rows);
    EXPECT_EQ(DS->IsEmpty(), Records == 0);
    EXPECT_TRUE(DS->Bof());
    EXPECT_EQ(DS->Eof(), Records == 0);
    Expected E;
    ExpectShows(Grid, *DS, E, Records, Rows, "open");

    // Down to the end: the highlighted row walks to the bottom, then the rows scroll under it.
    for (int Step = 1; Step < Records; ++Step) {
        DS->Next();
        E.Current = Step;
        if (E.Current >= E.First + Rows)
            E.First = E.Current - Rows + 1;
        ExpectShows(Grid, *DS, E, Records, Rows, "next " + IntToStr(Step));
        EXPECT_FALSE(DS->Eof());
    }
    DS->Next();
    EXPECT_TRUE(DS->Eof());
    ExpectShows(Grid, *DS, E, Records, Rows, "next past the end");

    // Back up: the highlighted row walks to the top, then the rows scroll down.
    for (int Step = Records - 2; Step >= 0; --Step) {
        DS->Prior();
        E.Current = Step;
        if (E.Current < E.First)
            E.First = E.Current;
        ExpectShows(Grid, *DS, E, Records, Rows, "prior to " + IntToStr(Step));
    }
    DS->Prior();
    EXPECT_TRUE(DS->Bof());

    DS->Last();
    E = {std::max(0, Records - Rows), std::max(0, Records - 1)};
    ExpectShows(Grid, *DS, E, Records, Rows, "last");
    EXPECT_TRUE(DS->Eof());

    DS->First();
    E = {0, 0};
    ExpectShows(Grid, *DS, E, Records, Rows, "first");

    // MoveBy answers the distance it could go.
    EXPECT_EQ(DS->MoveBy(Records + 5), std::max(0, Records - 1));
    EXPECT_EQ(DS->MoveBy(-(Records + 5)), -std::max(0, Records - 1));
}

TEST_P(DataSetWindow, RecNoCentresTheWindowAndGotoBookmarkKeepsTheRecord) {
    const auto [Rows, Records] = GetParam();
    auto DS = MakeRows(Records);
    if (Records == 0) {
        DS->SetRecNo(1);
        EXPECT_TRUE(DS->IsEmpty());
        EXPECT_TRUE(DS->GetBookmark().empty());
        return;
    }
    TDataSource Source(nullptr);
    Source.SetDataSet(DS.get());
    TGridModel Grid(Rows, "ID");
    Grid.SetDataSource(&Source);

    int Target = (Records * 2) / 3 + 1;
    DS->SetRecNo(Target);
    EXPECT_EQ(CurrentId(*DS), Target);
    std::vector<String> Shown = Grid.Rows();
    ASSERT_FALSE(Shown.empty());
    EXPECT_EQ(Shown[static_cast<std::size_t>(Grid.Current())], IntToStr(Target));
    // The window is as full as the records allow.
    EXPECT_EQ(static_cast<int>(Shown.size()), std::min(Rows, Records));

    TBookmark B = DS->GetBookmark();
    DS->First();
    DS->GotoBookmark(B);
    EXPECT_EQ(CurrentId(*DS), Target);
    Shown = Grid.Rows();
    EXPECT_EQ(Shown[static_cast<std::size_t>(Grid.Current())], IntToStr(Target));
    EXPECT_EQ(static_cast<int>(Shown.size()), std::min(Rows, Records));
}

std::vector<WindowCase> WindowCases() {
    std::vector<WindowCase> Cases;
    for (int Rows : {1, 5, 11})
        for (int Records : {0, 1, 2, 4, 5, 6, 10, 11, 12, 32})
            Cases.push_back({Rows, Records});
    return Cases;
}

INSTANTIATE_TEST_SUITE_P(Windows, DataSetWindow, ::testing::ValuesIn(WindowCases()),
                         [](const ::testing::TestParamInfo<WindowCase>& Info) {
                             return "Rows" + std::to_string(Info.param.Rows) + "Over" +
                                    std::to_string(Info.param.Records);
                         });

// A second grid with a larger window widens the dataset's buffers; the first keeps its rows.
TEST(DataSetWindowLinks, BufferCountIsTheLargestLinkWindow) {
    auto DS = MakeRows(20);
    TDataSource Source(nullptr);
    Source.SetDataSet(DS.get());
    TGridModel Small(3, "ID");
    Small.SetDataSource(&Source);
    EXPECT_EQ(DS->WindowSize(), 3);
    DS->MoveBy(4);
    EXPECT_EQ(Small.Rows(), (std::vector<String>{"3", "4", "5"}));

    TGridModel Large(8, "ID");
    Large.SetDataSource(&Source);
    EXPECT_EQ(DS->WindowSize(), 8);
    EXPECT_EQ(CurrentId(*DS), 5);
    EXPECT_EQ(Small.Rows(), (std::vector<String>{"3", "4", "5"}));
    std::vector<String> L = Large.Rows();
    ASSERT_EQ(L.size(), 8u);
    EXPECT_EQ(L[static_cast<std::size_t>(Large.Current())], "5");

    Large.SetDataSource(nullptr);
    EXPECT_EQ(DS->WindowSize(), 3);
    EXPECT_EQ(CurrentId(*DS), 5);
    std::vector<String> S = Small.Rows();
    ASSERT_EQ(S.size(), 3u);
    EXPECT_EQ(S[static_cast<std::size_t>(Small.Current())], "5");
}

} // namespace
} // namespace orvan::test
