// The data events a control hears, in order, together with the dataset's Before/After events, for
// each operation: a recording link beside the dataset's own handlers writes into one log.
#include <functional>

#include "Fixture.h"

namespace orvan::test {
namespace {

using Log = std::vector<String>;

// One operation and the log it must produce on a dataset of ten records. Prepare may be null, and
// its own events are not part of Expected.
struct EventCase {
    // Becomes part of the test's name, so it must be unique in the table and fit GoogleTest's
    // rules for parameter names.
    const char* Name;
    // Rows in the link's window; they decide whether a move is heard as a scroll by 0 or by the
    // distance the window slid.
    int LinkBuffers;
    std::function<void(TMemDataSet&)> Prepare; // before recording starts
    std::function<void(TMemDataSet&)> Act;
    Log Expected;
};

// Put builds a handler that appends a fixed name to the log. The handler keeps the pointer, not a
// copy of the text, so pass string literals.
void RecordDataSetEvents(TMemDataSet& DS, Log& L) {
    auto Put = [&L](const char* Name) { return [&L, Name](TDataSet*) { L.push_back(Name); }; };
    DS.SetBeforeOpen(Put("BeforeOpen"));
    DS.SetAfterOpen(Put("AfterOpen"));
    DS.SetBeforeClose(Put("BeforeClose"));
    DS.SetAfterClose(Put("AfterClose"));
    DS.SetBeforeInsert(Put("BeforeInsert"));
    DS.SetAfterInsert(Put("AfterInsert"));
    DS.SetBeforeEdit(Put("BeforeEdit"));
    DS.SetAfterEdit(Put("AfterEdit"));
    DS.SetBeforePost(Put("BeforePost"));
    DS.SetAfterPost(Put("AfterPost"));
    DS.SetBeforeCancel(Put("BeforeCancel"));
    DS.SetAfterCancel(Put("AfterCancel"));
    DS.SetBeforeDelete(Put("BeforeDelete"));
    DS.SetAfterDelete(Put("AfterDelete"));
    DS.SetBeforeScroll(Put("BeforeScroll"));
    DS.SetAfterScroll(Put("AfterScroll"));
    DS.SetBeforeRefresh(Put("BeforeRefresh"));
    DS.SetAfterRefresh(Put("AfterRefresh"));
    DS.SetOnNewRecord(Put("OnNewRecord"));
}

class DataSetEvents : public ::testing::TestWithParam<EventCase> {};

TEST_P(DataSetEvents, ArriveInThePlatformOrder) {
    const EventCase& C = GetParam();
    auto DS = MakeRows(10);
    Log L;
    TDataSource Source(nullptr);
    Source.SetDataSet(DS.get());
    TRecordingLink Link(L);
    Link.SetBufferCount(C.LinkBuffers);
    Link.SetDataSource(&Source);
    if (C.Prepare)
        C.Prepare(*DS);
    RecordDataSetEvents(*DS, L);
    // The link has been writing to the log since it was attached, also during Prepare. Clearing
    // here leaves only the entries of Act to compare.
    L.clear();
    C.Act(*DS);
    EXPECT_EQ(L, C.Expected);
}

// Needs the dataset in edit or insert mode. It serves as a step of Prepare, to leave a modified
// record, and as the operation of the FieldChange case.
void SetName(TMemDataSet& DS) {
    DS.FieldByName("NAME")->SetAsString("changed");
}

// Each case starts on record 1 of ten. The window slides only as far as needed: with five rows,
// MoveBy(7) goes to record 8, the window then shows 4 to 8 and the link hears -3. First, Last,
// SetRecNo and GotoBookmark report DataSetChanged instead of a distance. Moving off a record in
// edit mode puts a whole post or cancel between the CheckBrowseMode and the BeforeScroll of the
// move; when it posts, UpdateData is heard twice.
const EventCase EventCases[] = {
    {"Close", 1, nullptr, [](TMemDataSet& DS) { DS.Close(); }, {"BeforeClose", "ActiveChanged(false)", "AfterClose"}},
    {"Open", 1, [](TMemDataSet& DS) { DS.Close(); }, [](TMemDataSet& DS) { DS.Open(); },
     {"BeforeOpen", "ActiveChanged(true)", "AfterOpen", "AfterScroll"}},
    {"NextInsideTheWindow", 5, nullptr, [](TMemDataSet& DS) { DS.Next(); },
     {"CheckBrowseMode", "BeforeScroll", "DataSetScrolled(0)", "AfterScroll"}},
    {"NextScrollsASingleRecordWindow", 1, nullptr, [](TMemDataSet& DS) { DS.Next(); },
     {"CheckBrowseMode", "BeforeScroll", "DataSetScrolled(-1)", "AfterScroll"}},
    {"NextPastTheWindowScrollsByOne", 5, [](TMemDataSet& DS) { DS.MoveBy(4); },
     [](TMemDataSet& DS) { DS.Next(); }, {"CheckBrowseMode", "BeforeScroll", "DataSetScrolled(-1)", "AfterScroll"}},
    {"PriorAtTheTopOfAScrolledWindow", 5, [](TMemDataSet& DS) { DS.Last(); DS.MoveBy(-4); },
     [](TMemDataSet& DS) { DS.Prior(); }, {"CheckBrowseMode", "BeforeScroll", "DataSetScrolled(1)", "AfterScroll"}},
    {"NextAtTheEndOnlyFiresTheScrollHandlers", 5, [](TMemDataSet& DS) { DS.Last(); },
     [](TMemDataSet& DS) { DS.Next(); }, {"CheckBrowseMode", "BeforeScroll"}},
    {"MoveByFiresOneScroll", 5, nullptr, [](TMemDataSet& DS) { DS.MoveBy(7); },
     {"CheckBrowseMode", "BeforeScroll", "DataSetScrolled(-3)", "AfterScroll"}},
    {"First", 5, [](TMemDataSet& DS) { DS.Last(); }, [](TMemDataSet& DS) { DS.First(); },
     {"CheckBrowseMode", "BeforeScroll", "DataSetChanged", "AfterScroll"}},
    {"Last", 1, nullptr, [](TMemDataSet& DS) { DS.Last(); },
     {"CheckBrowseMode", "BeforeScroll", "DataSetChanged", "AfterScroll"}},
    {"Edit", 1, nullptr, [](TMemDataSet& DS) { DS.Edit(); },
     {"CheckBrowseMode", "BeforeEdit", "EditingChanged(true)", "RecordChanged(nil)", "AfterEdit"}},
    {"FieldChange", 1, [](TMemDataSet& DS) { DS.Edit(); }, SetName, {"RecordChanged(NAME)"}},
    {"Post", 1, [](TMemDataSet& DS) { DS.Edit(); SetName(DS); }, [](TMemDataSet& DS) { DS.Post(); },
     {"UpdateData", "CheckBrowseMode", "BeforePost", "EditingChanged(false)", "DataSetChanged", "AfterPost"}},
    {"Cancel", 5, [](TMemDataSet& DS) { DS.Edit(); SetName(DS); }, [](TMemDataSet& DS) { DS.Cancel(); },
     {"CheckBrowseMode", "BeforeCancel", "EditingChanged(false)", "DataSetChanged", "AfterCancel"}},
    {"CancelOfAnInsertScrolls", 5, [](TMemDataSet& DS) { DS.Insert(); }, [](TMemDataSet& DS) { DS.Cancel(); },
     {"CheckBrowseMode", "BeforeCancel", "BeforeScroll", "EditingChanged(false)", "DataSetChanged", "AfterCancel",
      "AfterScroll"}},
    {"BrowseModePostsAModifiedEdit", 1, [](TMemDataSet& DS) { DS.Edit(); SetName(DS); },
     [](TMemDataSet& DS) { DS.Next(); },
     {"CheckBrowseMode", "UpdateData", "UpdateData", "CheckBrowseMode", "BeforePost", "EditingChanged(false)",
      "DataSetChanged", "AfterPost", "BeforeScroll", "DataSetScrolled(-1)", "AfterScroll"}},
    {"BrowseModeCancelsAnUnmodifiedEdit", 1, [](TMemDataSet& DS) { DS.Edit(); },
     [](TMemDataSet& DS) { DS.Next(); },
     {"CheckBrowseMode", "UpdateData", "CheckBrowseMode", "BeforeCancel", "EditingChanged(false)", "DataSetChanged",
      "AfterCancel", "BeforeScroll", "DataSetScrolled(-1)", "AfterScroll"}},
    {"Insert", 5, nullptr, [](TMemDataSet& DS) { DS.Insert(); },
     {"CheckBrowseMode", "BeforeInsert", "EditingChanged(true)", "OnNewRecord", "DataSetChanged", "AfterInsert"}},
    {"Append", 1, nullptr, [](TMemDataSet& DS) { DS.Append(); },
     {"CheckBrowseMode", "BeforeInsert", "EditingChanged(true)", "OnNewRecord", "DataSetChanged", "AfterInsert"}},
    {"Delete", 5, nullptr, [](TMemDataSet& DS) { DS.Delete(); },
     {"CheckBrowseMode", "BeforeDelete", "BeforeScroll", "DataSetChanged", "AfterDelete", "AfterScroll"}},
    {"Refresh", 5, nullptr, [](TMemDataSet& DS) { DS.Refresh(); },
     {"BeforeRefresh", "CheckBrowseMode", "DataSetChanged", "AfterRefresh"}},
    {"SetRecNo", 11, nullptr, [](TMemDataSet& DS) { DS.SetRecNo(8); },
     {"CheckBrowseMode", "BeforeScroll", "DataSetChanged", "AfterScroll"}},
    {"SetRecNoToTheCurrentRecordDoesNothing", 11, nullptr, [](TMemDataSet& DS) { DS.SetRecNo(1); },
     {"CheckBrowseMode"}},
    {"GotoBookmark", 1, nullptr,
     [](TMemDataSet& DS) {
         DS.Last();
         TBookmark B = DS.GetBookmark();
         DS.First();
         DS.GotoBookmark(B);
     },
     {"CheckBrowseMode", "BeforeScroll", "DataSetChanged", "AfterScroll", "CheckBrowseMode", "BeforeScroll",
      "DataSetChanged", "AfterScroll", "CheckBrowseMode", "BeforeScroll", "DataSetChanged", "AfterScroll"}},
    {"DisabledControlsHearOneChangeAtTheEnd", 5, nullptr,
     [](TMemDataSet& DS) {
         // The link hears neither of the two moves, not even CheckBrowseMode, while the dataset's
         // own scroll handlers still run. EnableControls then sends one DataSetChanged for both.
         DS.DisableControls();
         DS.Next();
         DS.Last();
         DS.EnableControls();
     },
     {"BeforeScroll", "AfterScroll", "BeforeScroll", "AfterScroll", "DataSetChanged"}},
    {"DisabledControlsHearAStateChangeAtTheEnd", 1, nullptr,
     [](TMemDataSet& DS) {
         // The state at enabling differs from the one at disabling, so EditingChanged(true) is
         // delivered late, ahead of DataSetChanged. The field write gets no RecordChanged of its
         // own.
         DS.DisableControls();
         DS.Edit();
         DS.FieldByName("NAME")->SetAsString("x");
         DS.EnableControls();
     },
     {"BeforeEdit", "AfterEdit", "EditingChanged(true)", "DataSetChanged"}},
    {"ReopenedWhileDisabledIsALayoutChange", 5, nullptr,
     [](TMemDataSet& DS) {
         // The dataset is active before and after, so no ActiveChanged is heard; the reopening in
         // between makes the final notice LayoutChanged instead of DataSetChanged.
         DS.DisableControls();
         DS.Close();
         DS.Open();
         DS.EnableControls();
     },
     {"BeforeClose", "AfterClose", "BeforeOpen", "AfterOpen", "AfterScroll", "LayoutChanged"}},
    {"LayoutChangeOfAField", 1, nullptr, [](TMemDataSet& DS) { DS.FieldByName("ID")->SetDisplayWidth(4); },
     {"LayoutChanged"}},
    {"FocusControl", 1, nullptr, [](TMemDataSet& DS) { DS.FieldByName("NAME")->FocusControl(); },
     {"FocusControl(NAME)"}},
};

INSTANTIATE_TEST_SUITE_P(Operations, DataSetEvents, ::testing::ValuesIn(EventCases),
                         [](const ::testing::TestParamInfo<EventCase>& Info) { return String(Info.param.Name); });

// A grid (several buffers) hears every event before a single-record control of the same source.
TEST(DataSetEventOrder, MultiRecordLinksHearFirst) {
    auto DS = MakeRows(3);
    Log L;
    TDataSource Source(nullptr);
    Source.SetDataSet(DS.get());
    // The single-record link is attached first, so the expected order cannot come from the order
    // of attaching, only from the buffer counts.
    TRecordingLink Edit(L, "edit:");
    Edit.SetDataSource(&Source);
    TRecordingLink Grid(L, "grid:");
    Grid.SetBufferCount(4);
    Grid.SetDataSource(&Source);
    L.clear();
    DS->Edit();
    EXPECT_EQ(L, (Log{"grid:CheckBrowseMode", "edit:CheckBrowseMode", "grid:EditingChanged(true)",
                      "edit:EditingChanged(true)", "grid:RecordChanged(nil)", "edit:RecordChanged(nil)"}));
}

// The data source's own events: state changes, data changes with the changed field, update data.
TEST(DataSetEventOrder, DataSourceEvents) {
    auto DS = MakeRows(3);
    // Closed before the source is attached, so the first state change in the log is the one from
    // Open.
    DS->Close();
    Log L;
    TDataSource Source(nullptr);
    Source.SetOnStateChange([&](TObject*) { L.push_back("StateChange(" + IntToStr(Source.State()) + ")"); });
    Source.SetOnDataChange(
        [&](TObject*, TField* F) { L.push_back("DataChange(" + (F ? F->FieldName() : String("nil")) + ")"); });
    Source.SetOnUpdateData([&](TObject*) { L.push_back("UpdateData"); });
    Source.SetDataSet(DS.get());
    DS->Open();
    DS->Edit();
    DS->FieldByName("ID")->SetAsInteger(7);
    DS->Post();
    // A disabled source reports state 0 although the dataset stays open, and passes nothing on:
    // the Next below leaves no entry.
    Source.SetEnabled(false);
    DS->Next();
    // Open gives the first two entries, Edit the next two, the write to ID one, and Post three,
    // with UpdateData ahead of the change back to state 1.
    EXPECT_EQ(L, (Log{"StateChange(1)", "DataChange(nil)", "StateChange(2)", "DataChange(nil)", "DataChange(ID)",
                      "UpdateData", "StateChange(1)", "DataChange(nil)", "StateChange(0)"}));
}

// A data source cannot feed a dataset whose master chain leads back to it.
TEST(DataSetEventOrder, CircularLinkIsRefused) {
    auto Master = MakeRows(2);
    auto Detail = MakeRows(2);
    TDataSource MasterSource(nullptr);
    MasterSource.SetName("MasterSource");
    MasterSource.SetDataSet(Master.get());
    TDataSource DetailSource(nullptr);
    DetailSource.SetDataSet(Detail.get());
    Detail->Master = &MasterSource; // Detail follows Master
    // Master following Detail would close the circle, and so would the source feeding its own follower.
    Master->Master = &DetailSource;
    try {
        MasterSource.SetDataSet(Detail.get());
        FAIL() << "no error";
    } catch (const EDatabaseError& E) {
        EXPECT_STREQ(E.what(), "MasterSource: Circular datalinks are not allowed");
    }
    // The refusal leaves the source as it was, still feeding Master.
    EXPECT_EQ(MasterSource.DataSet(), Master.get());
    Master->Master = nullptr;
    // Detail's chain is MasterSource and then Master, which now has no master of its own. Other
    // does not occur in it, so it may feed Detail.
    TDataSource Other(nullptr);
    EXPECT_NO_THROW(Other.SetDataSet(Detail.get()));
}

} // namespace
} // namespace orvan::test

namespace orvan::test {
namespace {

struct WalkCase {
    int Buffers;
    int Records;
};

class ScrollEvents : public ::testing::TestWithParam<WalkCase> {};

// Walking down and back up: each step is heard as a scroll by the distance the link's rows moved
// (0 inside the window, -1 or +1 when the window slides), and a step off either end still scrolls
// by 0 while the dataset flags Eof or Bof; the step after that is refused before any data event.
TEST_P(ScrollEvents, EveryStepScrollsByTheDistanceTheRowsMoved) {
    const auto [Buffers, Records] = GetParam();
    auto DS = MakeRows(Records);
    Log L;
    TDataSource Source(nullptr);
    Source.SetDataSet(DS.get());
    TRecordingLink Link(L);
    Link.SetBufferCount(Buffers);
    Link.SetDataSource(&Source);
    DS->SetBeforeScroll([&](TDataSet*) { L.push_back("BeforeScroll"); });
    DS->SetAfterScroll([&](TDataSet*) { L.push_back("AfterScroll"); });
    auto Scroll = [](int Distance) {
        return Log{"CheckBrowseMode", "BeforeScroll", "DataSetScrolled(" + IntToStr(Distance) + ")", "AfterScroll"};
    };
    // A move refused at either end stops after BeforeScroll: no DataSetScrolled and no
    // AfterScroll.
    const Log Refused{"CheckBrowseMode", "BeforeScroll"};

    // From record 1 the first Records - 1 steps move, and the last one only raises Eof. With no
    // records the loop is skipped, and the Next after it is refused at once.
    for (int Step = 1; Step <= Records; ++Step) {
        L.clear();
        DS->Next();
        // Step == Records: off the end, nothing moved.
        int Distance = Step < Records && Step >= Buffers ? -1 : 0;
        // With 5 rows over 12 records, steps 1 to 4 stay inside the window and give 0, steps 5 to
        // 11 slide it and give -1, and step 12 gives 0.
        EXPECT_EQ(L, Scroll(Distance)) << "next " << Step;
        // The active row goes down with the steps until it reaches the bottom of the window. With
        // 5 rows over 12 records it is 3 after step 3 and 4 from step 4 on. With 2 records the
        // second step is off the end and the row stays 1.
        EXPECT_EQ(Link.ActiveRecord(), std::min(Step, Records - 1) < Buffers ? std::min(Step, Records - 1) : Buffers - 1);
    }
    EXPECT_TRUE(DS->Eof());
    L.clear();
    DS->Next();
    EXPECT_EQ(L, Refused) << "at the end";

    for (int Step = 1; Step <= Records; ++Step) {
        L.clear();
        DS->Prior();
        // The way up starts on the lowest filled row, so min(Buffers, Records) - 1 steps fit
        // inside the window before it slides. With 5 rows over 12 records, steps 1 to 4 give 0,
        // steps 5 to 11 give 1 and step 12 gives 0. With 11 rows over 5 records the window does
        // not slide at all.
        int Distance = Step < Records && Step >= std::min(Buffers, Records) ? 1 : 0;
        EXPECT_EQ(L, Scroll(Distance)) << "prior " << Step;
    }
    EXPECT_TRUE(DS->Bof());
    L.clear();
    DS->Prior();
    EXPECT_EQ(L, Refused) << "at the start";
    EXPECT_EQ(CurrentId(*DS), Records > 0 ? 1 : 0);
}

// Pairs three windows with eight sizes, 24 walks in all. For the windows of 5 and 11 rows the
// sizes include an exact fit and one record more, where sliding begins.
std::vector<WalkCase> WalkCases() {
    std::vector<WalkCase> Cases;
    for (int Buffers : {1, 5, 11})
        for (int Records : {0, 1, 2, 5, 6, 11, 12, 32})
            Cases.push_back({Buffers, Records});
    return Cases;
}

INSTANTIATE_TEST_SUITE_P(Walks, ScrollEvents, ::testing::ValuesIn(WalkCases()),
                         [](const ::testing::TestParamInfo<WalkCase>& Info) {
                             return "Buffers" + std::to_string(Info.param.Buffers) + "Over" +
                                    std::to_string(Info.param.Records);
                         });

struct ChangeCase {
    int Buffers;
    int Records;
};

class ChangeEvents : public ::testing::TestWithParam<ChangeCase> {};

// Edit, post, cancel and delete in the middle of the data are heard the same way whatever the
// window: state changes as EditingChanged, record changes as RecordChanged, rebuilt windows as
// DataSetChanged.
TEST_P(ChangeEvents, AreTheSameForEveryWindow) {
    const auto [Buffers, Records] = GetParam();
    auto DS = MakeRows(Records);
    Log L;
    TDataSource Source(nullptr);
    Source.SetDataSet(DS.get());
    TRecordingLink Link(L);
    Link.SetBufferCount(Buffers);
    Link.SetDataSource(&Source);
    // Picks record 17 of 32 and 4 of 6, but 2 of 2, so that case edits and deletes the last
    // record.
    DS->SetRecNo(Records / 2 + 1);
    int Before = CurrentId(*DS);
    L.clear();
    DS->Edit();
    DS->FieldByName("NAME")->SetAsString("x");
    DS->Post();
    // Edit gives the first three entries, the write RecordChanged(NAME), and Post the last four,
    // starting with UpdateData.
    EXPECT_EQ(L, (Log{"CheckBrowseMode", "EditingChanged(true)", "RecordChanged(nil)", "RecordChanged(NAME)",
                      "UpdateData", "CheckBrowseMode", "EditingChanged(false)", "DataSetChanged"}));
    EXPECT_EQ(CurrentId(*DS), Before);
    L.clear();
    DS->Insert();
    DS->Cancel();
    // An insert rebuilds the window, so DataSetChanged stands where Edit had RecordChanged(nil).
    // Cancel sends no UpdateData, and it returns to the record that was current before.
    EXPECT_EQ(L, (Log{"CheckBrowseMode", "EditingChanged(true)", "DataSetChanged", "CheckBrowseMode",
                      "EditingChanged(false)", "DataSetChanged"}));
    EXPECT_EQ(CurrentId(*DS), Before);
    L.clear();
    DS->Delete();
    EXPECT_EQ(L, (Log{"CheckBrowseMode", "DataSetChanged"}));
    EXPECT_EQ(DS->RecordCount(), Records - 1);
    // The window is as full as the records allow and shows the record after the deleted one.
    EXPECT_EQ(Link.RecordCount(), std::min(Buffers, Records - 1));
    // IDs equal the original record numbers: deleting 17 of 32 makes 18 current. Deleting the
    // last, 2 of 2, falls back to ID 1, which is Records - 1.
    EXPECT_EQ(CurrentId(*DS), Before < Records ? Before + 1 : Records - 1);
}

INSTANTIATE_TEST_SUITE_P(Windows, ChangeEvents,
                         ::testing::Values(ChangeCase{1, 2}, ChangeCase{1, 32}, ChangeCase{5, 3}, ChangeCase{5, 32},
                                           ChangeCase{11, 6}, ChangeCase{11, 32}),
                         [](const ::testing::TestParamInfo<ChangeCase>& Info) {
                             return "Buffers" + std::to_string(Info.param.Buffers) + "Over" +
                                    std::to_string(Info.param.Records);
                         });

} // namespace
} // namespace orvan::test

namespace orvan::test {
namespace {

// A control asks to edit through its link: the data source's AutoEdit and the link's ReadOnly decide.
TEST(DataLinkEdit, AutoEditAndReadOnlyDecideWhetherAControlMayEdit) {
    auto DS = MakeRows(3);
    TDataSource Source(nullptr);
    Source.SetDataSet(DS.get());
    Log L;
    TRecordingLink Link(L);
    Link.SetDataSource(&Source);
    EXPECT_TRUE(Link.Active());
    EXPECT_EQ(Link.DataSet(), DS.get());

    // The refusal is a false return, not an exception, and the dataset stays in browse mode.
    Source.SetAutoEdit(false);
    EXPECT_FALSE(Link.Edit());
    EXPECT_EQ(DS->State(), dsBrowse);
    Source.SetAutoEdit(true);
    // AutoEdit is on again here, so the link's ReadOnly alone causes the refusal.
    Link.SetReadOnly(true);
    EXPECT_FALSE(Link.Edit());
    EXPECT_EQ(DS->State(), dsBrowse);
    Link.SetReadOnly(false);
    EXPECT_TRUE(Link.Edit());
    EXPECT_EQ(DS->State(), dsEdit);
    // A read-only link of an editing dataset does not edit.
    Link.SetReadOnly(true);
    // Editing answers for this link, not for the dataset, which is still in dsEdit.
    EXPECT_FALSE(Link.Editing());
    DS->Cancel();

    // Detaching and destroying: the link goes inactive, and a destroyed dataset leaves the source.
    L.clear();
    Link.SetDataSource(nullptr);
    EXPECT_EQ(L, (Log{"ActiveChanged(false)"}));
    Link.SetDataSource(&Source);
    L.clear();
    // Destroying the dataset while it is attached clears the source's pointer and tells the link
    // once, with no call on the source by the test.
    DS.reset();
    EXPECT_EQ(Source.DataSet(), nullptr);
    EXPECT_EQ(Source.State(), dsInactive);
    EXPECT_EQ(L, (Log{"ActiveChanged(false)"}));
}

} // namespace
} // namespace orvan::test
