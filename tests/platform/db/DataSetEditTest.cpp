// Editing through the framework: record numbers and counts around appends, inserts and deletes,
// bookmarks that outlive other rows, modified and old values, required fields and the error events.
#include "Fixture.h"

namespace orvan::test {
namespace {

// Reads the stored rows by index instead of with First and Next, so the result does not depend on
// the dataset's own navigation or count.
std::vector<int> Ids(TMemDataSet& DS) {
    std::vector<int> Result;
    for (int I = 0; I < DS.StoredRowCount(); ++I)
        Result.push_back(DS.RowIdAt(I));
    return Result;
}

// Turns a refusal into text that can be compared: the message of the EDatabaseError thrown by
// Action, or "no error" when Action returns normally, so a missing error fails the comparison too.
// Other exception types pass through.
template <class F> String ErrorOf(F&& Action) {
    try {
        Action();
    } catch (const EDatabaseError& E) {
        return E.what();
    }
    return "no error";
}

struct CountCase {
    int Records;
    int ExpectRecNo;
    bool Empty;
};

class RecNoAndCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(RecNoAndCount, OnOpenDuringAppendAndAfterPost) {
    const auto [Records, ExpectRecNo, Empty] = GetParam();
    auto DS = MakeRows(Records);
    EXPECT_EQ(DS->RecNo(), ExpectRecNo);
    EXPECT_EQ(DS->RecordCount(), Records);
    EXPECT_EQ(DS->IsEmpty(), Empty);
    EXPECT_EQ(DS->Bof(), true);
    // An empty dataset stands at both ends at once; with one record or more, only Bof is set on
    // opening.
    EXPECT_EQ(DS->Eof(), Empty);

    DS->Append();
    EXPECT_EQ(DS->State(), dsInsert);
    EXPECT_EQ(DS->RecNo(), -1) << "a new record has no number before it is posted";
    EXPECT_EQ(DS->RecordCount(), Records);
    EXPECT_TRUE(DS->FieldByName("ID")->IsNull());
    DS->FieldByName("ID")->SetAsInteger(100);
    DS->Post();
    // Append puts the record after all others, so its number equals the new count: 1 from an empty
    // dataset, 33 from 32 records.
    EXPECT_EQ(DS->RecNo(), Records + 1);
    EXPECT_EQ(DS->RecordCount(), Records + 1);
    EXPECT_EQ(CurrentId(*DS), 100);
    EXPECT_FALSE(DS->IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Sizes, RecNoAndCount,
                         ::testing::Values(CountCase{0, -1, true}, CountCase{1, 1, false}, CountCase{32, 1, false}));

TEST(DataSetEdit, InsertGoesBeforeTheCurrentRecord) {
    auto DS = MakeRows(5);
    // Record 3 holds ID 3. The new record takes number 3 and pushes ID 3 to number 4, as the walk
    // below shows.
    DS->SetRecNo(3);
    DS->Insert();
    EXPECT_EQ(DS->RecNo(), -1);
    DS->FieldByName("ID")->SetAsInteger(30);
    DS->Post();
    EXPECT_EQ(CurrentId(*DS), 30);
    EXPECT_EQ(DS->RecNo(), 3);
    DS->First();
    std::vector<int> Seen;
    while (!DS->Eof()) {
        Seen.push_back(CurrentId(*DS));
        DS->Next();
    }
    EXPECT_EQ(Seen, (std::vector<int>{1, 2, 30, 3, 4, 5}));
    // Into an empty dataset, insert and append both make the first record.
    auto Empty = MakeRows(0);
    Empty->Insert();
    Empty->FieldByName("ID")->SetAsInteger(1);
    Empty->Post();
    EXPECT_EQ(Empty->RecordCount(), 1);
    EXPECT_EQ(CurrentId(*Empty), 1);
}

struct DeleteCase {
    int Records;
    int At;         // record number deleted
    int ThenId;     // the current record after the delete, 0: none
    int ThenRecNo;
};

class DataSetDelete : public ::testing::TestWithParam<DeleteCase> {};

// Deleting a record brings up the next one under the same number: of 5 records, deleting number 3
// leaves ID 4 as record 3. Deleting the last falls back to the one before it, ID 4 as record 4,
// and deleting the only one leaves no current record.
TEST_P(DataSetDelete, TheFollowingRecordTakesThePlace) {
    const auto [Records, At, ThenId, ThenRecNo] = GetParam();
    auto DS = MakeRows(Records);
    TDataSource Source(nullptr);
    Source.SetDataSet(DS.get());
    TGridModel Grid(3, "ID");
    Grid.SetDataSource(&Source);
    DS->SetRecNo(At);
    DS->Delete();
    EXPECT_EQ(CurrentId(*DS), ThenId);
    EXPECT_EQ(DS->RecNo(), ThenRecNo);
    EXPECT_EQ(DS->RecordCount(), Records - 1);
    EXPECT_EQ(DS->IsEmpty(), Records == 1);
    std::vector<String> Rows = Grid.Rows();
    // The window stays as full as the data allows: 5 records leave 4 and fill three rows, a single
    // record leaves none.
    EXPECT_EQ(static_cast<int>(Rows.size()), std::min(3, Records - 1));
    if (ThenId) {
        EXPECT_EQ(Rows[static_cast<std::size_t>(Grid.Current())], IntToStr(ThenId));
    }
}

INSTANTIATE_TEST_SUITE_P(Positions, DataSetDelete,
                         ::testing::Values(DeleteCase{5, 3, 4, 3}, DeleteCase{5, 1, 2, 1}, DeleteCase{5, 5, 4, 4},
                                           DeleteCase{1, 1, 0, -1}, DeleteCase{32, 20, 21, 20}));

TEST(DataSetEdit, DeleteOfAnEmptyDatasetIsRefused) {
    auto DS = MakeRows(0);
    DS->SetName("Table1");
    EXPECT_EQ(ErrorOf([&] { DS->Delete(); }), "Table1: Cannot perform this operation on an empty dataset");
}

TEST(DataSetBookmarks, SurviveDeletesAndInsertsElsewhere) {
    auto DS = MakeRows(10);
    DS->SetRecNo(7);
    TBookmark Seven = DS->GetBookmark();
    ASSERT_FALSE(Seven.empty());
    DS->SetRecNo(2);
    TBookmark Two = DS->GetBookmark();
    DS->Delete(); // row 2
    DS->First();
    // Goes in front of ID 1, while ID 60 lands after ID 10, so the order becomes 50, 1, 3, 4, 5,
    // 6, 7 and so on.
    DS->InsertRecord({50, "new first"});
    DS->Last();
    DS->AppendRecord({60, "new last"});
    DS->GotoBookmark(Seven);
    EXPECT_EQ(CurrentId(*DS), 7);
    EXPECT_EQ(DS->RecNo(), 7); // one row fewer before it, one more
    EXPECT_TRUE(DS->BookmarkValid(Seven));
    // The bookmark belongs to the deleted row and does not slide on to ID 3, which came after it.
    EXPECT_FALSE(DS->BookmarkValid(Two));
    EXPECT_EQ(ErrorOf([&] { DS->GotoBookmark(Two); }), "Record not found");
    EXPECT_EQ(CurrentId(*DS), 7) << "a failed goto leaves the record where it was";

    DS->First();
    TBookmark First = DS->GetBookmark();
    // The order is that of the rows, not of the IDs: First marks ID 50, yet it compares below the
    // mark of ID 7. Two empty bookmarks compare equal.
    EXPECT_EQ(DS->CompareBookmarks(First, Seven), -1);
    EXPECT_EQ(DS->CompareBookmarks(Seven, First), 1);
    EXPECT_EQ(DS->CompareBookmarks(Seven, Seven), 0);
    EXPECT_EQ(DS->CompareBookmarks(TBookmark(), TBookmark()), 0);
    // Nothing to mark while inserting, on an empty dataset or when closed.
    DS->Insert();
    EXPECT_TRUE(DS->GetBookmark().empty());
    DS->Cancel();
    EXPECT_TRUE(MakeRows(0)->GetBookmark().empty());
    DS->Close();
    EXPECT_TRUE(DS->GetBookmark().empty());
}

TEST(DataSetEdit, ModifiedOldValueAndCancel) {
    auto DS = MakeRows(3);
    DS->Next();
    TField* Name = DS->FieldByName("NAME");
    DS->Edit();
    // Entering edit mode does not count as a modification; the field write does. This difference
    // decides further down whether a move posts or cancels.
    EXPECT_FALSE(DS->Modified());
    Name->SetAsString("two!");
    EXPECT_TRUE(DS->Modified());
    EXPECT_EQ(Name->AsString(), "two!");
    // During the edit OldValue still gives the value from before it. After a Post it gives the
    // posted value, as checked below.
    EXPECT_EQ(Name->OldValue().AsString(), "row 2");
    EXPECT_EQ(Name->NewValue().AsString(), "two!");
    DS->Cancel();
    EXPECT_EQ(Name->AsString(), "row 2");
    EXPECT_FALSE(DS->Modified());

    DS->Edit();
    Name->SetAsString("two!");
    DS->Post();
    EXPECT_EQ(Name->OldValue().AsString(), "two!");
    // Reopening makes the value come from the stored rows, not from the buffer of the record just
    // edited.
    DS->Close();
    DS->Open();
    DS->Next();
    EXPECT_EQ(DS->FieldByName("NAME")->AsString(), "two!") << "the post reached the rows";

    // Posting an unmodified edit through a move cancels it; a modified one is posted.
    DS->Edit();
    // Nothing was written, so the move drops the edit of record 2 and arrives at record 3 in
    // browse mode.
    DS->Next();
    EXPECT_EQ(DS->State(), dsBrowse);
    DS->Edit();
    DS->FieldByName("NAME")->SetAsString("three!");
    DS->Prior();
    DS->Next();
    EXPECT_EQ(DS->FieldByName("NAME")->AsString(), "three!");
}

TEST(DataSetEdit, WritesOutsideEditingAndToReadOnlyFieldsAreRefused) {
    auto DS = MakeRows(2);
    DS->SetName("Orders");
    EXPECT_EQ(ErrorOf([&] { DS->FieldByName("NAME")->SetAsString("x"); }),
              "Orders: Dataset not in edit or insert mode");
    DS->FieldByName("ID")->SetReadOnly(true);
    DS->Edit();
    EXPECT_EQ(ErrorOf([&] { DS->FieldByName("ID")->SetAsInteger(9); }), "Orders: Field 'ID' cannot be modified");
    DS->Cancel();
    DS->ReadOnlyData = true;
    EXPECT_EQ(ErrorOf([&] { DS->Edit(); }), "Orders: Cannot modify a read-only dataset");
    EXPECT_EQ(ErrorOf([&] { DS->Append(); }), "Orders: Cannot modify a read-only dataset");
    DS->Close();
    EXPECT_EQ(ErrorOf([&] { DS->First(); }), "Orders: Cannot perform this operation on a closed dataset");
    // ReadOnlyData is still true here, yet Edit reports the closed dataset: that error comes
    // before the read-only one.
    EXPECT_EQ(ErrorOf([&] { DS->Edit(); }), "Orders: Cannot perform this operation on a closed dataset");
}

TEST(DataSetEdit, RequiredFieldsAndThePostErrorActions) {
    auto DS = std::make_unique<TMemDataSet>();
    DS->Columns = {{"ID", ftInteger, 0, true}, {"NAME", ftString, 20}};
    DS->Open();
    EXPECT_TRUE(DS->FieldByName("ID")->Required());
    DS->Append();
    DS->FieldByName("NAME")->SetAsString("no id");
    EXPECT_EQ(ErrorOf([&] { DS->Post(); }), "Field 'ID' must have a value");
    EXPECT_EQ(DS->State(), dsInsert) << "a failed post keeps the record for correction";

    // daAbort: a silent abort, still inserting.
    DS->SetOnPostError([](TDataSet*, const EDatabaseError&, TDataAction& Action) { Action = daAbort; });
    EXPECT_THROW(DS->Post(), EAbort);
    EXPECT_EQ(DS->State(), dsInsert);

    // daRetry after the handler mended the record.
    int Calls = 0;
    DS->SetOnPostError([&](TDataSet* D, const EDatabaseError& E, TDataAction& Action) {
        ++Calls;
        EXPECT_STREQ(E.what(), "Field 'ID' must have a value");
        // The handler writes in the middle of Post, while the record is still being inserted. The
        // retry then finds ID 5 and passes, so the handler runs once.
        D->FieldByName("ID")->SetAsInteger(5);
        Action = daRetry;
    });
    DS->Post();
    EXPECT_EQ(Calls, 1);
    EXPECT_EQ(DS->State(), dsBrowse);
    EXPECT_EQ(CurrentId(*DS), 5);
}

TEST(DataSetEdit, EditErrorRetryAndDeleteErrorFail) {
    auto DS = MakeRows(2);
    DS->FailEdits = 1;
    EXPECT_EQ(ErrorOf([&] { DS->Edit(); }), "Record locked");
    EXPECT_EQ(DS->State(), dsBrowse);
    // Two attempts fail and the third succeeds: the handler runs twice, and EditCalls, reset just
    // before the call, reaches 3.
    DS->FailEdits = 2;
    int Retries = 0;
    DS->SetOnEditError([&](TDataSet*, const EDatabaseError&, TDataAction& Action) {
        ++Retries;
        Action = daRetry;
    });
    DS->EditCalls = 0;
    DS->Edit();
    EXPECT_EQ(Retries, 2);
    EXPECT_EQ(DS->EditCalls, 3);
    EXPECT_EQ(DS->State(), dsEdit);
    DS->Cancel();

    // An edit of an empty dataset is an insert.
    auto Empty = MakeRows(0);
    Empty->Edit();
    EXPECT_EQ(Empty->State(), dsInsert);
}

TEST(DataSetEdit, ValidateSeesTheNewValueAndCanRejectIt) {
    auto DS = MakeRows(2);
    TField* Name = DS->FieldByName("NAME");
    std::vector<String> Seen;
    // The handler runs before the value is accepted but already reads it through AsString.
    // Throwing from it restores the earlier value, and OnChange is not called.
    Name->SetOnValidate([&](TField* F) {
        Seen.push_back(F->AsString());
        if (F->AsString() == "bad")
            DatabaseError("Rejected");
    });
    int Changes = 0;
    Name->SetOnChange([&](TField*) { ++Changes; });
    DS->Edit();
    Name->SetAsString("good");
    EXPECT_EQ(ErrorOf([&] { Name->SetAsString("bad"); }), "Rejected");
    EXPECT_EQ(Name->AsString(), "good");
    Name->Clear();
    // Clear is validated as well, with the null field reading as an empty string. Of the three
    // attempts "bad" was refused, which leaves two changes.
    EXPECT_EQ(Seen, (std::vector<String>{"good", "bad", ""}));
    EXPECT_EQ(Changes, 2);
    EXPECT_TRUE(Name->IsNull());
}

TEST(DataSetEdit, InsertRecordAppendRecordAndSetFields) {
    auto DS = MakeRows(3);
    DS->SetRecNo(2);
    DS->InsertRecord({20, "inserted"});
    EXPECT_EQ(CurrentId(*DS), 20);
    // InsertRecord posts by itself: the record already has a number, the one held until then by
    // the record it was put before.
    EXPECT_EQ(DS->RecNo(), 2);
    DS->AppendRecord({40, Variant()}); // Empty leaves NAME null
    EXPECT_EQ(DS->RecNo(), 5);
    EXPECT_TRUE(DS->FieldByName("NAME")->IsNull());
    // SetFields starts an edit but leaves the post to the caller. The empty Variant skips ID,
    // which therefore stays 40.
    DS->SetFields({Variant(), "named"});
    EXPECT_EQ(DS->State(), dsEdit);
    DS->Post();
    EXPECT_EQ(CurrentId(*DS), 40);
    EXPECT_EQ(DS->FieldByName("NAME")->AsString(), "named");
    EXPECT_EQ(Ids(*DS).size(), 5u);
    // A value the field refuses cancels the whole record.
    EXPECT_THROW(DS->AppendRecord({"not a number", "x"}), EDatabaseError);
    // The insert begun by AppendRecord is undone, so neither a pending record nor a sixth row is
    // left.
    EXPECT_EQ(DS->State(), dsBrowse);
    EXPECT_EQ(DS->RecordCount(), 5);
}

} // namespace
} // namespace orvan::test

namespace orvan::test {
namespace {

// What a grid shows while a record is inserted at the bottom of a full window, after the post and
// after a cancel.
TEST(DataSetEditGrid, InsertAtTheBottomOfAFullWindow) {
    auto DS = MakeRows(10);
    TDataSource Source(nullptr);
    Source.SetDataSet(DS.get());
    TGridModel Grid(3, "ID");
    Grid.SetDataSource(&Source);
    // Moves from record 1 to record 6; the window slides until 6 is on its bottom row.
    DS->MoveBy(5);
    ASSERT_EQ(Grid.Rows(), (std::vector<String>{"4", "5", "6"}));
    DS->Insert();
    // The blank record takes the row of ID 6, and 6 drops out below the window instead of 4
    // leaving at the top.
    EXPECT_EQ(Grid.Rows(), (std::vector<String>{"4", "5", ""}));
    EXPECT_EQ(Grid.Current(), 2);
    DS->FieldByName("ID")->SetAsInteger(55);
    EXPECT_EQ(Grid.Rows(), (std::vector<String>{"4", "5", "55"}));
    DS->Post();
    EXPECT_EQ(Grid.Rows(), (std::vector<String>{"4", "5", "55"}));
    EXPECT_EQ(Grid.Current(), 2);
    DS->Next();
    EXPECT_EQ(Grid.Rows(), (std::vector<String>{"5", "55", "6"}));

    DS->First();
    DS->Insert();
    EXPECT_EQ(Grid.Rows(), (std::vector<String>{"", "1", "2"}));
    EXPECT_EQ(Grid.Current(), 0);
    DS->Cancel();
    EXPECT_EQ(Grid.Rows(), (std::vector<String>{"1", "2", "3"}));
    EXPECT_EQ(CurrentId(*DS), 1);

    DS->Last();
    DS->Append();
    // The blank row comes after ID 10, so 8 leaves at the top. After the cancel it returns, and
    // the current record is 10 again.
    EXPECT_EQ(Grid.Rows(), (std::vector<String>{"9", "10", ""}));
    DS->Cancel();
    EXPECT_EQ(Grid.Rows(), (std::vector<String>{"8", "9", "10"}));
    EXPECT_EQ(CurrentId(*DS), 10);
}

} // namespace
} // namespace orvan::test
