// The client dataset: its change log, the delta it hands a provider, the reconcile actions and its
// file, over a provider over the statement-running in-memory source.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "SqlMemDataSet.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/Provider.h"
#include "platform/rtl/FileNames.h"

namespace orvan::test {
namespace {

// A value as text: "<null>", bytes in hex, anything else as its string.
String Show(const Variant& V) {
    // These come first because AsString raises on Null, and on an array as well, which the next
    // branch handles.
    if (V.IsNull() || V.IsEmpty())
        return "<null>";
    if (V.IsArray()) {
        String Hex;
        for (std::uint8_t B : V.AsBytes())
            Hex += IntToHex(B, 2);
        return Hex;
    }
    return V.AsString();
}

// Records flow from Source through Provider into Client. Edits stay in the client's change log
// until ApplyUpdates sends them back, and Source keeps the statements it was given in Executed.
class ClientChanges : public ::testing::Test {
protected:
    void SetUp() override {
        Source.Columns = {{"ID", ftInteger}, {"NAME", ftString, 40}, {"NOTE", ftString, 20}};
        Source.Open();
        Source.AppendRecord({1, "one", Variant::Null()});
        Source.AppendRecord({2, "two", "x"});
        Source.AppendRecord({3, "three", Variant::Null()});
        Source.FieldByName("ID")->SetProviderFlags({pfInUpdate, pfInWhere, pfInKey});
        Provider.SetDataSet(&Source);
        Client.SetProvider(&Provider);
        Client.Open();
    }
    // A failed ASSERT leaves only this helper, not the test that called it, so the id in the
    // message tells which lookup went wrong.
    void Go(int Id) { ASSERT_TRUE(Client.Locate("ID", Id, {})) << Id; }
    // Adds one entry to the change log, provided the new name differs from the present one.
    void Rename(int Id, const String& Name) {
        Go(Id);
        Client.Edit();
        Client.FieldByName("NAME")->SetAsString(Name);
        Client.Post();
    }
    void Remove(int Id) {
        Go(Id);
        Client.Delete();
    }
    // "id:name" per record, in order.
    std::vector<String> Rows(TDataSet& DS) {
        // The walk leaves the dataset at its end, so a test that needs a certain record afterwards
        // has to call Go again.
        std::vector<String> Result;
        DS.First();
        while (!DS.Eof()) {
            Result.push_back(DS.FieldByName("ID")->AsString() + ":" + DS.FieldByName("NAME")->AsString());
            DS.Next();
        }
        return Result;
    }
    String SourceName(int Id) {
        // A missing record is an expected outcome here, so it is returned as text and not reported
        // as a failure. The source's current record moves.
        if (!Source.Locate("ID", Id, {}))
            return "(gone)";
        return Source.FieldByName("NAME")->AsString();
    }
    // Writes straight to the source, bypassing provider and client. The client keeps its old
    // values, which is how the tests produce a conflict.
    void ChangeBehind(int Id, const String& Name) {
        ASSERT_TRUE(Source.Locate("ID", Id, {}));
        Source.Edit();
        Source.FieldByName("NAME")->SetAsString(Name);
        Source.Post();
    }

    // Members are destroyed in reverse order: the client goes before the provider it uses, and the
    // provider before its source.
    TSqlMemDataSet Source;
    TDataSetProvider Provider;
    TClientDataSet Client;
};

TEST_F(ClientChanges, TheLogCountsEveryChangeAndUndoesThemInReverse) {
    Rename(1, "a");
    Rename(1, "b");
    Client.AppendRecord({4, "four"});
    Remove(2);
    // The log counts changes, not records: two renames of record 1, one insert and one delete make
    // 4.
    EXPECT_EQ(Client.ChangeCount(), 4);
    EXPECT_EQ(Rows(Client), (std::vector<String>{"1:b", "3:three", "4:four"}));
    Go(1);
    EXPECT_EQ(Client.UpdateStatus(), usModified);
    // The old value is the one the provider delivered, not the "a" between the two renames.
    EXPECT_EQ(Client.FieldByName("NAME")->OldValue().AsString(), "one");
    Go(4);
    EXPECT_EQ(Client.UpdateStatus(), usInserted);
    EXPECT_TRUE(Client.FieldByName("NAME")->OldValue().IsNull());
    Go(3);
    EXPECT_EQ(Client.UpdateStatus(), usUnmodified);

    // Undo takes back the newest entry first, here the delete of record 2. The argument true also
    // moves the client to the record concerned.
    ASSERT_TRUE(Client.UndoLastChange(true));
    EXPECT_EQ(Client.FieldByName("ID")->AsInteger(), 2) << "followed to the record brought back";
    EXPECT_EQ(Client.RecNo(), 2) << "back where it was";
    EXPECT_EQ(Client.UpdateStatus(), usUnmodified);
    // Takes back the insert of record 4, this time without following it.
    ASSERT_TRUE(Client.UndoLastChange(false));
    EXPECT_EQ(Rows(Client), (std::vector<String>{"1:b", "2:two", "3:three"}));
    // Only the second rename is undone, so the name falls back to "a" and the record still counts
    // as modified. One more undo reaches "one" and makes it unmodified.
    ASSERT_TRUE(Client.UndoLastChange(true));
    EXPECT_EQ(Client.FieldByName("NAME")->AsString(), "a");
    EXPECT_EQ(Client.UpdateStatus(), usModified);
    ASSERT_TRUE(Client.UndoLastChange(true));
    EXPECT_EQ(Client.FieldByName("NAME")->AsString(), "one");
    EXPECT_EQ(Client.UpdateStatus(), usUnmodified);
    EXPECT_EQ(Client.ChangeCount(), 0);
    // An empty log is answered with false, which is what lets a loop undo until nothing is left.
    EXPECT_FALSE(Client.UndoLastChange(true));
}

TEST_F(ClientChanges, APostThatChangesNothingIsNotLogged) {
    Go(2);
    Client.Edit();
    // The dataset goes through Edit and Post, but the value assigned is the one already there.
    Client.FieldByName("NAME")->SetAsString("two");
    Client.Post();
    EXPECT_EQ(Client.ChangeCount(), 0);
    EXPECT_EQ(Client.UpdateStatus(), usUnmodified);
}

TEST_F(ClientChanges, CancelUpdatesBringsBackThePacket) {
    // Taken before the edits, to be compared with the rows after the cancel.
    TDataPacket Before = Client.Data();
    Rename(3, "c");
    Remove(1);
    // An inserted record that is then renamed has to vanish entirely, not fall back to "nine".
    Client.InsertRecord({9, "nine"});
    Rename(9, "nueve");
    Client.CancelUpdates();
    EXPECT_EQ(Client.ChangeCount(), 0);
    EXPECT_EQ(Rows(Client), (std::vector<String>{"1:one", "2:two", "3:three"}));
    TDataPacket After = Client.Data();
    EXPECT_EQ(After.Rows, Before.Rows);
    // The return value counts errors. With an empty log nothing is sent either, as the next line
    // checks.
    EXPECT_EQ(Client.ApplyUpdates(0), 0);
    EXPECT_TRUE(Source.Executed.empty());
}

TEST_F(ClientChanges, MergeChangeLogKeepsTheValuesAndSendsNothing) {
    Rename(2, "dos");
    Remove(3);
    // Accepts the changes locally and forgets that they were made: the new values become the old
    // ones and no statement is run. From here on the client says "dos" while the source still says
    // "two".
    Client.MergeChangeLog();
    EXPECT_EQ(Client.ChangeCount(), 0);
    EXPECT_EQ(Rows(Client), (std::vector<String>{"1:one", "2:dos"}));
    Go(2);
    EXPECT_EQ(Client.UpdateStatus(), usUnmodified);
    EXPECT_EQ(Client.FieldByName("NAME")->OldValue().AsString(), "dos");
    EXPECT_EQ(Client.ApplyUpdates(0), 0);
    EXPECT_TRUE(Source.Executed.empty());
    EXPECT_EQ(SourceName(2), "two");
}

TEST_F(ClientChanges, TheDeltaHoldsEachChangedRecordOnceInTheOrderOfItsFirstChange) {
    // Six log entries become three delta records. Record 3 comes first because its first rename
    // did, and its two renames are merged; record 6 is dropped.
    Rename(3, "c1");
    Remove(1);
    Rename(3, "c2");
    Client.AppendRecord({5, "five"});
    Client.AppendRecord({6, "six"});
    Remove(6); // inserted and deleted: nothing to resolve
    auto Delta = Client.MakeDelta();
    std::vector<String> Seen;
    Delta->First();
    while (!Delta->Eof()) {
        // Each entry reads id, update status, old name. The status numbers are 1 for modified, 2
        // for inserted and 3 for deleted, so "3:1:three" is record 3, modified, once called
        // "three".
        Seen.push_back(Delta->FieldByName("ID")->AsString() + ":" + IntToStr(Delta->UpdateStatus()) + ":" +
                       Show(Delta->FieldByName("NAME")->OldValue()));
        Delta->Next();
    }
    EXPECT_EQ(Seen, (std::vector<String>{"3:1:three", "1:3:one", "5:2:<null>"}));

    EXPECT_EQ(Client.ApplyUpdates(0), 0);
    // One statement per delta record, in the order of the delta.
    ASSERT_EQ(Source.Executed.size(), 3u);
    EXPECT_EQ(Source.Executed[0].SQL.substr(0, 6), "UPDATE");
    EXPECT_EQ(Source.Executed[1].SQL.substr(0, 6), "DELETE");
    EXPECT_EQ(Source.Executed[2].SQL.substr(0, 6), "INSERT");
    EXPECT_EQ(Rows(Source), (std::vector<String>{"2:two", "3:c2", "5:five"}));
    // Changes that were applied leave the log, and the client keeps its new values.
    EXPECT_EQ(Client.ChangeCount(), 0);
    EXPECT_EQ(Rows(Client), (std::vector<String>{"2:two", "3:c2", "5:five"}));
}

TEST_F(ClientChanges, ADeletedEditFindsTheRecordByItsOriginalValues) {
    Rename(2, "dos");
    // The source never saw "dos", so the rename and the delete come down to a single DELETE, whose
    // WHERE must look for "two".
    Remove(2);
    EXPECT_EQ(Client.ApplyUpdates(0), 0);
    ASSERT_EQ(Source.Executed.size(), 1u);
    EXPECT_EQ(Source.Executed[0].SQL, R"(DELETE FROM "T" WHERE "ID" = ? AND "NAME" = ? AND "NOTE" = ?)");
    EXPECT_EQ(Source.Executed[0].Values[1].AsString(), "two");
    EXPECT_EQ(SourceName(2), "(gone)");
}

TEST_F(ClientChanges, NewValuesCannotBeWrittenPastTheChangeLog) {
    Go(1);
    // On the client itself a new value may be set only by editing, or the log would miss the
    // change. The delta passed to a reconcile handler does accept it.
    EXPECT_THROW(Client.SetStateFieldValue(dsNewValue, Client.FieldByName("NAME"), Variant("sneaky")), EDatabaseError);
    EXPECT_EQ(Client.FieldByName("NAME")->AsString(), "one");
    EXPECT_EQ(Client.ChangeCount(), 0);
}

// A record changed by another user meanwhile, and what each reconcile action makes of it.
struct ReconcileCase {
    const char* Name;
    TReconcileAction Action;
    String NameAfter;     // the client's record after ApplyUpdates
    String OldAfter;      // its old value
    int ChangesAfter;
    // The conflict is still there on the second attempt unless the action removed it, so this
    // shows whether the change was dropped, rebased or merely kept.
    int ErrorsOfRetry;    // a second ApplyUpdates
    String SourceAfter;   // the source after the second ApplyUpdates
};
// GoogleTest finds this function through the argument's type and prints the case's name instead of
// its raw bytes.
void PrintTo(const ReconcileCase& C, std::ostream* Out) { *Out << C.Name; }

// ClientChanges is already a test fixture, so only the parameter interface is added to it.
class ClientReconcile : public ClientChanges, public ::testing::WithParamInterface<ReconcileCase> {};

TEST_P(ClientReconcile, TheActionDecidesWhatBecomesOfTheChange) {
    const ReconcileCase& C = GetParam();
    Rename(1, "mine");
    // The client's UPDATE searches for the old name "one", which the source no longer has, so it
    // matches no record and is reported as an error.
    ChangeBehind(1, "theirs");
    int Calls = 0;
    Client.SetOnReconcileError([&](TClientDataSet* Delta, const EUpdateError&, TUpdateKind, TReconcileAction& Action) {
        ++Calls;
        // A correction is written into the delta record before the action is returned, and from
        // there reaches the client's record.
        if (C.Action == raCorrect)
            Delta->SetStateFieldValue(dsNewValue, Delta->FieldByName("NAME"), Variant("fixed"));
        Action = C.Action;
    });
    // With -1 there is no limit on errors, so one failed record does not end the run.
    EXPECT_EQ(Client.ApplyUpdates(-1), 1);
    EXPECT_EQ(Calls, 1);
    Go(1);
    EXPECT_EQ(Client.FieldByName("NAME")->AsString(), C.NameAfter);
    EXPECT_EQ(Client.FieldByName("NAME")->OldValue().AsString(), C.OldAfter);
    EXPECT_EQ(Client.ChangeCount(), C.ChangesAfter);
    // The handler refers to local variables and would change the outcome again; without one, a
    // failing change simply stays in the log.
    Client.SetOnReconcileError(nullptr);
    EXPECT_EQ(Client.ApplyUpdates(-1), C.ErrorsOfRetry);
    EXPECT_EQ(SourceName(1), C.SourceAfter);
}

// Cancel drops the change and goes back to "one", while Refresh takes over "theirs". Merge keeps
// "mine" but makes "theirs" the old value, so the retry finds the record and overwrites it.
// Correct changes the new value only: the old one is still "one", and the retry fails again.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClientReconcile,
    ::testing::Values(ReconcileCase{"Skip", raSkip, "mine", "one", 1, 1, "theirs"},
                      ReconcileCase{"Abort", raAbort, "mine", "one", 1, 1, "theirs"},
                      ReconcileCase{"Cancel", raCancel, "one", "one", 0, 0, "theirs"},
                      ReconcileCase{"Refresh", raRefresh, "theirs", "theirs", 0, 0, "theirs"},
                      ReconcileCase{"MergeThenWriteOver", raMerge, "mine", "theirs", 1, 0, "mine"},
                      ReconcileCase{"CorrectKeepsTheConflict", raCorrect, "fixed", "one", 1, 1, "theirs"}),
    [](const auto& Info) { return String(Info.param.Name); });

TEST_F(ClientChanges, AbortStopsReconcilingAndRefreshDropsARecordGoneFromTheSource) {
    Rename(1, "mine");
    Rename(3, "tres");
    ChangeBehind(1, "theirs");
    ChangeBehind(3, "theirs too");
    int Calls = 0;
    Client.SetOnReconcileError([&](TClientDataSet*, const EUpdateError&, TUpdateKind, TReconcileAction& Action) {
        ++Calls;
        Action = raAbort;
    });
    // Both records fail, and both count as errors, although the handler is asked only about the
    // first: abort ends the reconciling and leaves the two changes in the log.
    EXPECT_EQ(Client.ApplyUpdates(-1), 2);
    EXPECT_EQ(Calls, 1);
    EXPECT_EQ(Client.ChangeCount(), 2);

    // Record 3 now has no counterpart to refresh from, so the same action has to remove it from
    // the client, whereas record 1 takes the source's value.
    ASSERT_TRUE(Source.Locate("ID", 3, {}));
    Source.Delete();
    Client.SetOnReconcileError([&](TClientDataSet*, const EUpdateError&, TUpdateKind, TReconcileAction& Action) {
        Action = raRefresh;
    });
    EXPECT_EQ(Client.ApplyUpdates(-1), 2);
    EXPECT_EQ(Client.ChangeCount(), 0);
    EXPECT_EQ(Rows(Client), (std::vector<String>{"1:theirs", "2:two"}));
}

TEST_F(ClientChanges, BookmarksFiltersAndLinksWorkAcrossChanges) {
    std::vector<String> Log;
    TDataSource Source1(nullptr);
    Source1.SetDataSet(&Client);
    TRecordingLink Link(Log);
    Link.SetDataSource(&Source1);
    Go(3);
    // The bookmark has to outlast an insert before the record and the deletion of another one, so
    // it cannot depend on the record's position.
    TBookmark Three = Client.GetBookmark();
    // Inserts before the current record 3, which is why 7 comes ahead of 3 in the list further
    // down.
    Client.InsertRecord({7, "seven"});
    Remove(1);
    ASSERT_TRUE(Client.BookmarkValid(Three));
    Client.GotoBookmark(Three);
    EXPECT_EQ(Client.FieldByName("NAME")->AsString(), "three");
    // Discards the events logged so far, so that the one looked for below can only come from the
    // undo.
    Log.clear();
    ASSERT_TRUE(Client.UndoLastChange(true));
    EXPECT_NE(std::find(Log.begin(), Log.end(), "DataSetChanged"), Log.end()) << "controls repaint after an undo";
    EXPECT_EQ(Client.FieldByName("ID")->AsInteger(), 1);

    Client.SetFilterText("ID > 2");
    Client.SetFiltered(true);
    EXPECT_EQ(Rows(Client), (std::vector<String>{"7:seven", "3:three"}));
    // The count follows the filter: two of the four records have an ID above 2.
    EXPECT_EQ(Client.RecordCount(), 2);
    Client.SetFiltered(false);
    EXPECT_EQ(Client.RecordCount(), 4);
    Link.SetDataSource(nullptr);
}

TEST_F(ClientChanges, PersistentFieldsShowPartOfTheRecordAndTheRestStillResolves) {
    // The form owns the dataset and the field created with new and deletes them at the end of the
    // test.
    TComponent Form(nullptr);
    auto* C = new TClientDataSet(&Form);
    C->SetProvider(&Provider);
    auto* Name = new TStringField(&Form);
    Name->SetFieldName("NAME");
    Name->SetSize(40);
    Name->SetDataSet(C);
    C->Open();
    // With a persistent field in place, opening adds no further ones: the client shows NAME alone.
    EXPECT_EQ(C->FieldCount(), 1);
    ASSERT_TRUE(C->Locate("NAME", "two", {}));
    C->Edit();
    Name->SetAsString("dos");
    C->Post();
    EXPECT_EQ(C->ApplyUpdates(0), 0);
    ASSERT_EQ(Source.Executed.size(), 1u);
    // The WHERE clause also names ID and NOTE, which have no field in this client; their values
    // still came with the packet and are kept.
    EXPECT_EQ(Source.Executed[0].SQL, R"(UPDATE "T" SET "NAME" = ? WHERE "ID" = ? AND "NAME" = ? AND "NOTE" = ?)");
    // The parameters follow the text of the statement: the first is the new name, the second the
    // ID.
    EXPECT_EQ(Source.Executed[0].Values[1].AsInteger(), 2) << "the key the client does not show";
    EXPECT_EQ(SourceName(2), "dos");

    // A persistent field of another size than the data is refused, not read past its buffer.
    C->Close();
    // The packet still carries NAME with size 40, so opening with a field of size 10 must fail.
    Name->SetSize(10);
    try {
        C->Open();
        // Leaves the test at once if no exception came.
        FAIL() << "opened";
    } catch (const EDatabaseError& E) {
        EXPECT_EQ(E.Message(), "Size mismatch for field 'NAME', expecting: 40 actual: 10");
    }
    // A failed open must not leave the dataset half open.
    EXPECT_FALSE(C->Active());
}

TEST_F(ClientChanges, BlobsAreWrittenButNeverCompared) {
    TSqlMemDataSet Notes;
    Notes.Columns = {{"ID", ftInteger}, {"MEMO", ftMemo}};
    Notes.Open();
    Notes.AppendRecord({1, "long text"});
    TDataSetProvider P;
    P.SetDataSet(&Notes);
    TClientDataSet C;
    C.SetProvider(&P);
    C.Open();
    EXPECT_EQ(C.FieldByName("MEMO")->AsString(), "long text");
    C.Edit();
    C.FieldByName("MEMO")->SetAsString("longer text");
    C.Post();
    EXPECT_EQ(C.ApplyUpdates(0), 0);
    ASSERT_EQ(Notes.Executed.size(), 1u);
    // The memo appears in SET but not in WHERE, so a memo changed meanwhile by someone else would
    // not be noticed as a conflict.
    EXPECT_EQ(Notes.Executed[0].SQL, R"(UPDATE "T" SET "MEMO" = ? WHERE "ID" = ?)");
    EXPECT_EQ(Notes.Executed[0].Values[0].AsString(), "longer text");
    Notes.First();
    EXPECT_EQ(Notes.FieldByName("MEMO")->AsString(), "longer text");
}

// A packet the client cannot hold is refused whole, never cut to fit.
struct PacketCase {
    const char* Name;
    TPacketField Field;
    Variant Value;
    const char* Message;
};
void PrintTo(const PacketCase& C, std::ostream* Out) { *Out << C.Name; }

// These tests build their packets by hand and need neither provider nor source.
class ClientPackets : public ::testing::TestWithParam<PacketCase> {};

TEST_P(ClientPackets, AValueThatDoesNotFitIsAnError) {
    const PacketCase& C = GetParam();
    TDataPacket Packet;
    TPacketField Id;
    Id.Name = "ID";
    Id.DataType = ftInteger;
    Packet.Fields = {Id, C.Field};
    // The first row fits and only the second is wrong, so the failure comes after a good row has
    // been accepted.
    Packet.Rows = {{1, "fine"}, {2, C.Value}};
    // The text "fine" suits only a string field. For other types the first row gets a null, so
    // that it cannot be what causes the error.
    if (C.Field.DataType != ftString)
        Packet.Rows[0][1] = Variant::Null();
    TClientDataSet Client;
    try {
        Client.SetData(Packet);
        FAIL() << "opened";
    } catch (const EDatabaseError& E) {
        EXPECT_EQ(E.Message(), C.Message);
    }
    EXPECT_FALSE(Client.Active());
}

// The name "V" is the one the expected messages quote.
TPacketField Field(TFieldType Type, int Size = 0) {
    TPacketField F;
    F.Name = "V";
    F.DataType = Type;
    F.Size = Size;
    return F;
}

// The string has 6 characters for a size of 4, 70000 is above the Smallint maximum of 32767, and
// three bytes meet a size of 2. In the last case the field type itself is refused, so its value is
// null.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClientPackets,
    ::testing::Values(PacketCase{"StringLongerThanItsField", Field(ftString, 4), "longer", "Value of field 'V' is longer than its size 4"},
                      PacketCase{"SmallintOutOfRange", Field(ftSmallint), 70000, "Invalid value for field 'V'"},
                      PacketCase{"BytesLongerThanTheField", Field(ftBytes, 2), Variant::FromBytes(TBytes{1, 2, 3}),
                                 "Value of field 'V' is longer than its size 2"},
                      PacketCase{"AFieldTypeWithoutABuffer", Field(ftADT), Variant::Null(), "Field 'V' is of an unknown type"}),
    [](const auto& Info) { return String(Info.param.Name); });

// --- the file ------------------------------------------------------------------------------------

class ClientFile : public ::testing::Test {
protected:
    void SetUp() override {
        Dir = CreateTempDirectory("clientfile");
        File = IncludeTrailingPathDelimiter(Dir) + "records.dat";
        // One column for each of thirteen field types, so that a type missing from the file format
        // shows up.
        Source.Columns = {{"ID", ftInteger},  {"NAME", ftString, 12}, {"WIDE", ftWideString, 6},
                          {"F", ftFloat},     {"BCD", ftBCD, 4},      {"D", ftDate},
                          {"T", ftTime},      {"DT", ftDateTime},     {"B", ftBoolean},
                          {"BIG", ftLargeint}, {"VB", ftVarBytes, 4}, {"MEMO", ftMemo},
                          {"BLOB", ftBlob}};
        Source.Open();
        Source.AppendRecord({1, "one", u"\u00e9t\u00e9", 1.5, Currency::FromScaled(12345), Variant::FromDateTime(45000),
                             Variant::FromDateTime(0.25), Variant::FromDateTime(45000.5), true,
                             std::int64_t{1} << 40, Variant::FromBytes(TBytes{1, 2}), "memo text",
                             Variant::FromBytes(TBytes{0, 255, 7})});
        // This record has a null in each column but ID; the one after it is filled as far as NAME.
        Source.AppendRecord({2});
        Source.AppendRecord({3, "three"});
        Source.FieldByName("ID")->SetProviderFlags({pfInUpdate, pfInWhere, pfInKey});
        Source.FieldByName("NAME")->SetOrigin("T.NAME");
        Provider.SetDataSet(&Source);
        Client.SetProvider(&Provider);
        Client.Open();
    }
    void TearDown() override {
        // Taking an error code keeps the cleanup from throwing; a directory that cannot be removed
        // does not fail the test.
        std::error_code Ignored;
        std::filesystem::remove_all(Dir, Ignored);
    }
    // Lists each field twice, as value and as old value, so that comparing two datasets also
    // compares what their change logs have to restore. Blobs get "-" in place of an old value.
    static std::vector<std::vector<String>> Texts(TDataSet& DS) {
        std::vector<std::vector<String>> Result;
        DS.First();
        while (!DS.Eof()) {
            std::vector<String> Row;
            for (int I = 0; I < DS.FieldCount(); ++I) {
                TField* F = DS.Fields().Fields(I);
                Row.push_back(Show(F->AsVariant()));
                Row.push_back(F->IsBlob() ? String("-") : Show(F->OldValue()));
            }
            Result.push_back(Row);
            DS.Next();
        }
        return Result;
    }
    TBytes FileBytes() {
        TFileStream S(File, fmOpenRead);
        TBytes B(static_cast<std::size_t>(S.Size()));
        S.ReadBuffer(B.data(), static_cast<std::int64_t>(B.size()));
        return B;
    }
    void WriteBytes(const TBytes& B) {
        TFileStream S(File, fmCreate);
        // For an empty array, creating the file is enough: it is left with length zero.
        if (!B.empty())
            S.WriteBuffer(B.data(), static_cast<std::int64_t>(B.size()));
    }

    String Dir, File;
    TSqlMemDataSet Source;
    TDataSetProvider Provider;
    TClientDataSet Client;
};

TEST_F(ClientFile, EveryTypeNullsAndTheChangeLogComeBackEqual) {
    ASSERT_TRUE(Client.Locate("ID", 3, {}));
    Client.Edit();
    Client.FieldByName("NAME")->SetAsString("drei");
    Client.FieldByName("MEMO")->SetAsString("added");
    Client.Post();
    ASSERT_TRUE(Client.Locate("ID", 2, {}));
    Client.Delete();
    Client.AppendRecord({4, "four"});
    // One modified, one deleted and one inserted record are pending at this point, which makes the
    // change count of 3 below.
    auto Before = Texts(Client);
    Client.SaveToFile(File);

    // This client has no provider while loading; field definitions, records and log must come from
    // the file alone.
    TClientDataSet Loaded;
    Loaded.LoadFromFile(File);
    EXPECT_TRUE(Loaded.Active());
    EXPECT_EQ(Texts(Loaded), Before);
    EXPECT_EQ(Loaded.ChangeCount(), 3);
    ASSERT_TRUE(Loaded.Locate("ID", 3, {}));
    EXPECT_EQ(Loaded.UpdateStatus(), usModified);
    EXPECT_EQ(Loaded.FieldByName("ID")->ProviderFlags(), (TProviderFlags{pfInUpdate, pfInWhere, pfInKey}));
    EXPECT_EQ(Loaded.FieldByName("NAME")->Origin(), "T.NAME");
    EXPECT_EQ(Loaded.FieldByName("WIDE")->Size(), 6);

    // The loaded log resolves as the original would have.
    Loaded.SetProvider(&Provider);
    EXPECT_EQ(Loaded.ApplyUpdates(0), 0);
    ASSERT_EQ(Source.Executed.size(), 3u);
    // The compared part ends in the first letter of MEMO, which is enough to show that both
    // changed fields are set. The INSERT leaves out the columns that are null.
    EXPECT_EQ(Source.Executed[0].SQL.substr(0, 29), R"(UPDATE "T" SET "NAME" = ?, "M)");
    EXPECT_EQ(Source.Executed[1].SQL.substr(0, 6), "DELETE");
    EXPECT_EQ(Source.Executed[2].SQL, R"(INSERT INTO "T" ("ID", "NAME") VALUES (?, ?))");
    EXPECT_EQ(Source.RecordCount(), 3);

    // And it still undoes.
    TClientDataSet Again;
    // Applying the updates did not rewrite the file, so it still holds the three changes.
    Again.LoadFromFile(File);
    // The work is done in the condition, which turns false when the log is empty.
    while (Again.UndoLastChange(false)) {
    }
    // Client still has its own log, since another dataset applied the changes. Cancelling it gives
    // the state that the undone copy must equal.
    Client.CancelUpdates();
    EXPECT_EQ(Texts(Again), Texts(Client));
}

// The common CRC-32, worked out bit by bit from the lowest bit up. The test has its own copy so
// that it can give a damaged file a matching checksum.
std::uint32_t Crc(const TBytes& B, std::size_t Size) {
    std::uint32_t C = 0xFFFFFFFFu;
    for (std::size_t I = 0; I < Size; ++I) {
        C ^= B[I];
        for (int K = 0; K < 8; ++K)
            C = (C & 1) ? 0xEDB88320u ^ (C >> 1) : C >> 1;
    }
    return C ^ 0xFFFFFFFFu;
}

// Damage of every kind is an error naming the file, and leaves the dataset closed.
struct DamageCase {
    const char* Name;
    // Receives the whole file and may change its length as well as its bytes.
    std::function<void(TBytes&)> Damage;
    bool FixChecksum; // rewrite the checksum, so that the structure itself must be checked
    const char* Message;
};
void PrintTo(const DamageCase& C, std::ostream* Out) { *Out << C.Name; }

class ClientFileDamage : public ClientFile, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(ClientFileDamage, IsACleanError) {
    const DamageCase& C = GetParam();
    Client.SaveToFile(File);
    TBytes B = FileBytes();
    C.Damage(B);
    // The checksum is the last 4 bytes and covers what precedes them. The size test keeps the
    // subtraction from wrapping on a shorter array.
    if (C.FixChecksum && B.size() >= 4) {
        std::uint32_t Sum = Crc(B, B.size() - 4);
        std::memcpy(B.data() + B.size() - 4, &Sum, 4);
    }
    WriteBytes(B);
    TClientDataSet Target;
    // The target is open with valid data before the load, so the last check shows that a failed
    // load closes it and does not leave the old records in place.
    Target.SetData(Client.Data());
    try {
        Target.LoadFromFile(File);
        FAIL() << "loaded";
    } catch (const EDatabaseError& E) {
        // The message has to tell what is wrong as well as which file it concerns.
        EXPECT_NE(String(E.what()).find(C.Message), String::npos) << E.what();
        EXPECT_NE(String(E.what()).find(File), String::npos) << E.what();
    }
    EXPECT_FALSE(Target.Active());
}

// Offsets into the file: 8 bytes of header, the version, the field count, then the first field's
// name length (4), its name "ID" and type byte.
constexpr std::size_t FirstFieldType = 8 + 4 + 4 + 4 + 2;

// Header and version are reported ahead of the checksum, as their cases leave it stale and still
// expect their own messages. Where the checksum is rewritten, the reader must find the fault in
// the structure: three bytes of 0xFF give a field count of 16777215.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClientFileDamage,
    ::testing::Values(
        DamageCase{"Empty", [](TBytes& B) { B.clear(); }, false, "no client dataset header"},
        DamageCase{"NotOurs", [](TBytes& B) { B[0] = 'X'; }, false, "no client dataset header"},
        DamageCase{"LaterVersion", [](TBytes& B) { B[8] = 2; }, false, "of version 2"},
        DamageCase{"CutInHalf", [](TBytes& B) { B.resize(B.size() / 2); }, false, "checksum mismatch"},
        DamageCase{"LastByteMissing", [](TBytes& B) { B.pop_back(); }, false, "checksum mismatch"},
        DamageCase{"OneBitFlipped", [](TBytes& B) { B[B.size() / 2] ^= 0x10; }, false, "checksum mismatch"},
        DamageCase{"TrailingByte", [](TBytes& B) { B.push_back(0); }, false, "checksum mismatch"},
        DamageCase{"LastCountCutWithAFreshChecksum",
                   [](TBytes& B) {
                       // Removes the 4 checksum bytes and one byte of the last count; the next
                       // line makes room again for the checksum the test then writes.
                       B.resize(B.size() - 5);
                       B.resize(B.size() + 4);
                   },
                   true, "truncated at changes"},
        DamageCase{"UnknownFieldType", [](TBytes& B) { B[FirstFieldType] = 200; }, true, "unknown field type"},
        DamageCase{"HugeFieldCount", [](TBytes& B) { B[12] = 0xFF; B[13] = 0xFF; B[14] = 0xFF; }, true,
                   "impossible count"},
        DamageCase{"StringLongerThanItsField",
                   [](TBytes& B) {
                       // The first record's NAME: after its id (4), status (1), change number (8),
                       // the ID value (1 + 4) comes NAME's marker and its 32-bit length.
                       const char Name[] = {'o', 'n', 'e'};
                       auto It = std::search(B.begin(), B.end(), Name, Name + 3);
                       ASSERT_NE(It, B.end());
                       // Changes the lowest byte of the length from 3 to 200, far above the
                       // field's size of 12.
                       It[-4] = 200;
                   },
                   true, "string longer than its field"}),
    [](const auto& Info) { return String(Info.param.Name); });

TEST_F(ClientFile, SavingOverAFileReplacesItWhole) {
    Client.SaveToFile(File);
    auto First = FileBytes();
    ASSERT_TRUE(Client.Locate("ID", 1, {}));
    Client.Delete();
    Client.SaveToFile(File);
    // The second save has one record less and one log entry, so the bytes must differ.
    EXPECT_NE(FileBytes(), First);
    // No temporary file may stay behind next to the finished one.
    EXPECT_FALSE(std::filesystem::exists(File + ".tmp"));
    TClientDataSet Loaded;
    Loaded.LoadFromFile(File);
    EXPECT_EQ(Loaded.RecordCount(), 2);
    // The deleted record is gone from the count, but its deletion is still in the log.
    EXPECT_EQ(Loaded.ChangeCount(), 1);
}

} // namespace
} // namespace orvan::test
