// The provider: the data packet it reads, and the SQL resolver checked through the statements and
// parameters it hands the source's PSExecuteStatement, which carries them out on its rows.
#include <gtest/gtest.h>

#include "SqlMemDataSet.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/Provider.h"

namespace orvan::test {
namespace {

// A source of ID (the key), NAME and NOTE (NULL in rows 1 and 3), a provider over it and a client
// dataset over the provider.
class ProviderResolve : public ::testing::Test {
protected:
    // The key flag is set before the client opens because the client gets its flags with the data.
    // Rows appended here go straight into the source and do not show up in Executed, so the tests
    // count the provider's statements alone.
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
    // Moves the cursor of DS, which the helpers below rely on to edit or read the current record.
    void Find(TDataSet& DS, int Id) { ASSERT_TRUE(DS.Locate("ID", Id, {})) << Id; }
    // Posts to the client only. The change waits in the client's log until ApplyUpdates, and the
    // source keeps its old name.
    void Rename(int Id, const String& Name) {
        Find(Client, Id);
        Client.Edit();
        Client.FieldByName("NAME")->SetAsString(Name);
        Client.Post();
    }
    // Leaves the source positioned on the row it read.
    String SourceName(int Id) {
        Find(Source, Id);
        return Source.FieldByName("NAME")->AsString();
    }
    // Changes a row of the source behind the client's back, as another user would.
    void ChangeBehind(int Id, const String& Name) {
        Find(Source, Id);
        Source.Edit();
        Source.FieldByName("NAME")->SetAsString(Name);
        Source.Post();
    }

    // Members are destroyed in reverse order, so the client goes first, then the provider, then
    // the source, and no link outlives its target.
    TSqlMemDataSet Source;
    TDataSetProvider Provider;
    TClientDataSet Client;
};

TEST_F(ProviderResolve, PacketCarriesFieldsFlagsAndEveryRow) {
    TSqlMemDataSet Closed;
    Closed.Columns = {{"ID", ftInteger, 0, true}, {"SECRET", ftString, 8}};
    Closed.Open();
    Closed.AppendRecord({7, "k"});
    Closed.FieldByName("SECRET")->SetProviderFlags({pfInWhere, pfHidden});
    // Set after the row was appended, so the value 7 was written while the field was still
    // writable.
    Closed.FieldByName("ID")->SetReadOnly(true);
    TDataSetProvider P;
    P.SetDataSet(&Closed);
    TDataPacket Packet = P.GetData();
    // Stops the test before the lines below index into a packet of the wrong shape.
    ASSERT_EQ(Packet.Fields.size(), 2u);
    EXPECT_EQ(Packet.Fields[0].Name, "ID");
    EXPECT_EQ(Packet.Fields[0].DataType, ftInteger);
    EXPECT_TRUE(Packet.Fields[0].Required);
    EXPECT_TRUE(Packet.Fields[0].ReadOnly);
    EXPECT_EQ(Packet.Fields[1].Size, 8);
    EXPECT_EQ(Packet.Fields[1].ProviderFlags, (TProviderFlags{pfInWhere, pfHidden}));
    ASSERT_EQ(Packet.Rows.size(), 1u);
    EXPECT_EQ(Packet.Rows[0][0].AsInteger(), 7);
    EXPECT_EQ(Packet.Rows[0][1].AsString(), "k");

    // A hidden field reaches the client with the records but is neither shown nor writable there.
    TClientDataSet C;
    C.SetProvider(&P);
    C.Open();
    TField* Secret = C.FieldByName("SECRET");
    // SECRET was never made invisible or read-only at the source; both follow from pfHidden. The
    // value itself still arrives, so it can take part in comparisons when changes are applied.
    EXPECT_FALSE(Secret->Visible());
    EXPECT_TRUE(Secret->ReadOnly());
    EXPECT_EQ(Secret->AsString(), "k");
    EXPECT_EQ(Secret->ProviderFlags(), (TProviderFlags{pfInWhere, pfHidden}));
}

TEST_F(ProviderResolve, ADatasetWithoutSQLReportsEveryRecordAsAnErrorAndKeepsIt) {
    // The framework's defaults through the interface: no table, no statements, no transactions.
    TMemDataSet Plain;
    Plain.Columns = {{"ID", ftInteger}, {"NAME", ftString, 10}};
    Plain.Open();
    Plain.AppendRecord({1, "one"});
    IProviderSupport& Support = Plain;
    EXPECT_FALSE(Support.PSIsSQLBased());
    EXPECT_EQ(Support.PSGetTableName(), "");
    TDataSetProvider P;
    P.SetDataSet(&Plain);
    TClientDataSet C;
    C.SetProvider(&P);
    C.Open();
    C.Edit();
    C.FieldByName("NAME")->SetAsString("uno");
    C.Post();
    String Message;
    // The handler leaves its action untouched, so the default raSkip applies and the change stays
    // in the log.
    C.SetOnReconcileError([&](TClientDataSet*, const EUpdateError& E, TUpdateKind, TReconcileAction&) { Message = E.Message(); });
    // The default table name is empty, so no statement can be built and the record becomes an
    // error instead of stopping the call.
    EXPECT_EQ(C.ApplyUpdates(-1), 1);
    EXPECT_EQ(Message, "Unable to resolve to dataset: no table name");
    EXPECT_EQ(C.ChangeCount(), 1);
    Plain.First();
    EXPECT_EQ(Plain.FieldByName("NAME")->AsString(), "one");
}

// A source whose records depend on a parameter, as a query's do.
class TParamSource : public TSqlMemDataSet {
public:
    // The filter plays the part of a WHERE clause: a row is seen only if its ID is at least MINID.
    // The starting value of 0 lets the rows 1 to 3 through.
    TParamSource() {
        FParams.CreateParam(ftInteger, "MINID", ptInput)->SetAsInteger(0);
        SetOnFilterRecord([this](TDataSet*, bool& Accept) {
            Accept = FieldByName("ID")->AsInteger() >= FParams.ParamByName("MINID")->AsInteger();
        });
        SetFiltered(true);
    }
    ~TParamSource() override {
        // Closing must happen here, while FParams and the filter handler that reads it still
        // exist; by the time the base destructor runs, FParams is already destroyed.
        Destroying();
        // An exception that leaves a destructor ends the program, so a failure to close is
        // swallowed.
        try {
            Close();
        } catch (...) {
        }
    }
    // Hands out a pointer to its own list, which stays owned by the dataset.
    TParams* PSGetParams() override { return &FParams; }
    // Copies the values by name into its own list, then closes, so that the next opening reads
    // rows under the new values.
    void PSSetParams(TParams* AParams) override {
        FParams.AssignValues(*AParams);
        Close();
    }

private:
    TParams FParams;
};

TEST_F(ProviderResolve, TheClientsParamsReachTheSourceWheneverItReads) {
    TParamSource Query;
    Query.Columns = {{"ID", ftInteger}};
    Query.Open();
    for (int Id : {1, 2, 3})
        Query.AppendRecord({Id});
    TDataSetProvider P;
    P.SetDataSet(&Query);
    TClientDataSet C;
    C.SetProvider(&P);
    // Brings the source's parameter list to the client without opening it, so MINID can be set
    // before the first read.
    C.FetchParams();
    ASSERT_EQ(C.Params().Count(), 1);
    EXPECT_EQ(C.Params().Items(0)->Name(), "MINID");
    C.Params().ParamByName("MINID")->SetAsInteger(2);
    // MINID is 2, so of the rows 1, 2 and 3 the last two arrive. After the change to 3, Refresh
    // sends the parameters again and one row is left.
    C.Open();
    EXPECT_EQ(C.RecordCount(), 2);
    C.First();
    EXPECT_EQ(C.FieldByName("ID")->AsInteger(), 2);
    C.Params().ParamByName("MINID")->SetAsInteger(3);
    C.Refresh();
    EXPECT_EQ(C.RecordCount(), 1);
    EXPECT_EQ(C.FieldByName("ID")->AsInteger(), 3);
}

TEST_F(ProviderResolve, ReadingAClosedSourceLeavesItClosedAndAnOpenOneWhereItWas) {
    // The source stands on row 2, not on the first or last, so a cursor left at either end by the
    // read would be noticed.
    Find(Source, 2);
    TDataPacket Packet = Provider.GetData();
    EXPECT_EQ(Packet.Rows.size(), 3u);
    EXPECT_EQ(Source.FieldByName("ID")->AsInteger(), 2);
    Source.Close();
    // The source is closed here, so the provider has to open it for the read and close it again
    // afterwards.
    Packet = Provider.GetData();
    EXPECT_EQ(Packet.Rows.size(), 3u);
    EXPECT_FALSE(Source.Active());
}

// One change, applied in each update mode: the statement, its parameters and what became of the rows.
struct ModeCase {
    const char* Name;
    TUpdateMode Mode;
    // Gets the fixture and the client; the change it makes is posted on the client and not yet
    // applied.
    std::function<void(ProviderResolve&, TClientDataSet&)> Change;
    const char* SQL;
    std::vector<Variant> Values;
};
// gtest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const ModeCase& C, std::ostream* Out) { *Out << C.Name; }

class ProviderModes : public ProviderResolve, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ProviderModes, StatementAndParametersPerMode) {
    const ModeCase& C = GetParam();
    Provider.SetUpdateMode(C.Mode);
    C.Change(*this, Client);
    // Taken after the client's change and before ApplyUpdates, so the difference checked at the
    // end can only come from the statement the provider ran.
    auto Before = Source.Snapshot();
    EXPECT_EQ(Client.ApplyUpdates(0), 0);
    ASSERT_EQ(Source.Executed.size(), 1u);
    EXPECT_EQ(Source.Executed[0].SQL, C.SQL);
    ASSERT_EQ(Source.Executed[0].Values.size(), C.Values.size());
    for (std::size_t I = 0; I < C.Values.size(); ++I) {
        const Variant& Got = Source.Executed[0].Values[I];
        // Nulls are checked by IsNull, and VarSameValue compares the real values.
        if (C.Values[I].IsNull())
            EXPECT_TRUE(Got.IsNull()) << I;
        else
            EXPECT_TRUE(VarSameValue(Got, C.Values[I])) << I << ": " << Got.AsString();
    }
    // The whole batch runs in a single transaction, which the provider opens and ends itself.
    EXPECT_EQ(Source.Transactions, (std::vector<String>{"start", "commit"}));
    EXPECT_EQ(Client.ChangeCount(), 0) << "the applied change left the log";
    EXPECT_NE(Source.Snapshot(), Before);
}

// These change functions return void because ASSERT_TRUE leaves a function with a plain return.
const auto RenameOne = [](ProviderResolve&, TClientDataSet& C) {
    ASSERT_TRUE(C.Locate("ID", 1, {}));
    C.Edit();
    C.FieldByName("NAME")->SetAsString("uno");
    C.Post();
};
// NOTE is changed before NAME, yet the expected statement sets NAME first: columns follow the
// order of the fields, not of the assignments.
const auto NoteTwo = [](ProviderResolve&, TClientDataSet& C) {
    ASSERT_TRUE(C.Locate("ID", 2, {}));
    C.Edit();
    C.FieldByName("NOTE")->Clear();
    C.FieldByName("NAME")->SetAsString("dos");
    C.Post();
};
const auto DeleteTwo = [](ProviderResolve&, TClientDataSet& C) {
    ASSERT_TRUE(C.Locate("ID", 2, {}));
    C.Delete();
};
// NOTE gets no value, so the INSERT leaves it out instead of writing a null.
const auto InsertFour = [](ProviderResolve&, TClientDataSet& C) { C.AppendRecord({4, "four"}); };

// Parameters come in statement order, new values first and then the compared old ones. Renaming
// row 1 under upWhereAll gives "uno", 1, "one": its NOTE is null and becomes IS NULL, which takes
// no parameter, since "= ?" never matches a null. A delete has no changed fields, so
// upWhereChanged comes down to the key alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProviderModes,
    ::testing::Values(
        ModeCase{"WhereAllComparesNullWithIsNull", upWhereAll, RenameOne,
                 R"(UPDATE "T" SET "NAME" = ? WHERE "ID" = ? AND "NAME" = ? AND "NOTE" IS NULL)", {"uno", 1, "one"}},
        ModeCase{"WhereChangedUsesKeyAndChangedFields", upWhereChanged, RenameOne,
                 R"(UPDATE "T" SET "NAME" = ? WHERE "ID" = ? AND "NAME" = ?)", {"uno", 1, "one"}},
        ModeCase{"WhereKeyOnly", upWhereKeyOnly, RenameOne, R"(UPDATE "T" SET "NAME" = ? WHERE "ID" = ?)", {"uno", 1}},
        ModeCase{"SetToNullIsAParameterOldValueCompared", upWhereChanged, NoteTwo,
                 R"(UPDATE "T" SET "NAME" = ?, "NOTE" = ? WHERE "ID" = ? AND "NAME" = ? AND "NOTE" = ?)",
                 {"dos", Variant::Null(), 2, "two", "x"}},
        ModeCase{"DeleteWhereAll", upWhereAll, DeleteTwo,
                 R"(DELETE FROM "T" WHERE "ID" = ? AND "NAME" = ? AND "NOTE" = ?)", {2, "two", "x"}},
        ModeCase{"DeleteWhereChangedIsTheKey", upWhereChanged, DeleteTwo, R"(DELETE FROM "T" WHERE "ID" = ?)", {2}},
        ModeCase{"DeleteKeyOnly", upWhereKeyOnly, DeleteTwo, R"(DELETE FROM "T" WHERE "ID" = ?)", {2}},
        ModeCase{"InsertNamesTheAssignedColumns", upWhereAll, InsertFour,
                 R"(INSERT INTO "T" ("ID", "NAME") VALUES (?, ?))", {4, "four"}}),
    [](const auto& Info) { return String(Info.param.Name); });

TEST_F(ProviderResolve, ProviderFlagsAndOriginDecideWhatIsWrittenAndCompared) {
    // The origin names the real column: the statement below uses its last part, FULL_NAME, while
    // the client still calls the field NAME.
    Source.FieldByName("NAME")->SetOrigin("T.FULL_NAME");
    Client.Close();
    Client.Open();
    EXPECT_EQ(Client.FieldByName("NAME")->Origin(), "T.FULL_NAME");
    // Set on the client and not on the source, so the delta must carry the client's own flags to
    // the resolver.
    Client.FieldByName("NOTE")->SetProviderFlags({pfInUpdate}); // never compared
    ASSERT_TRUE(Client.Locate("ID", 2, {}));
    Client.Edit();
    Client.FieldByName("NAME")->SetAsString("dos");
    Client.FieldByName("NOTE")->SetAsString("y");
    Client.Post();
    auto Delta = Client.MakeDelta();
    // GenerateSQL works on the delta's current record, so the delta has to be positioned first.
    Delta->First();
    TParams Params;
    EXPECT_EQ(Provider.GenerateSQL(ukModify, *Delta, upWhereAll, Params),
              R"(UPDATE "T" SET "FULL_NAME" = ?, "NOTE" = ? WHERE "ID" = ? AND "FULL_NAME" = ?)");
    // Two new values, the key and the old name make four; NOTE adds no comparison.
    EXPECT_EQ(Params.Count(), 4);
    // A compared old value is named OLD_ plus the field name, not the column name, which keeps it
    // apart from the new value of the same field.
    EXPECT_EQ(Params.Items(3)->Name(), "OLD_NAME");

    // A field without pfInUpdate is not written; when nothing else changed there is no statement.
    Client.CancelUpdates();
    Client.FieldByName("NOTE")->SetProviderFlags({pfInWhere});
    ASSERT_TRUE(Client.Locate("ID", 2, {}));
    Client.Edit();
    Client.FieldByName("NOTE")->SetAsString("y");
    Client.Post();
    // NOTE is the sole change and may not be written, so the record counts as applied without any
    // statement.
    EXPECT_EQ(Client.ApplyUpdates(0), 0);
    EXPECT_TRUE(Source.Executed.empty());

    // An insert with no field to write is an error, not an empty statement.
    for (int I = 0; I < Client.FieldCount(); ++I)
        Client.Fields().Fields(I)->SetProviderFlags({pfInWhere});
    Client.AppendRecord({9, "nine"});
    String Message;
    Client.SetOnReconcileError([&](TClientDataSet*, const EUpdateError& E, TUpdateKind, TReconcileAction&) { Message = E.Message(); });
    EXPECT_EQ(Client.ApplyUpdates(-1), 1);
    EXPECT_EQ(Message, "No field of the record can be written (none has pfInUpdate)");
    EXPECT_TRUE(Source.Executed.empty());
}

TEST_F(ProviderResolve, RefreshReadsTheSourceAgainOnlyWithoutPendingChanges) {
    ChangeBehind(2, "theirs");
    ASSERT_TRUE(Client.Locate("ID", 3, {}));
    // Taken on row 3, which nobody changes, so the bookmark becomes invalid through the reading
    // itself and not because its row is gone.
    TBookmark Old = Client.GetBookmark();
    Client.Refresh();
    ASSERT_TRUE(Client.Locate("ID", 2, {}));
    EXPECT_EQ(Client.FieldByName("NAME")->AsString(), "theirs");
    EXPECT_FALSE(Client.BookmarkValid(Old)) << "records read again are new records";
    Rename(1, "mine");
    // Reading again would throw the pending rename away, so Refresh raises and leaves the log and
    // the edited value as they were.
    EXPECT_THROW(Client.Refresh(), EDatabaseError);
    EXPECT_EQ(Client.ChangeCount(), 1);
    ASSERT_TRUE(Client.Locate("ID", 1, {}));
    EXPECT_EQ(Client.FieldByName("NAME")->AsString(), "mine");
}

TEST_F(ProviderResolve, ValuesTravelAsParametersNeverAsText) {
    const String Hostile = "x'; DELETE FROM \"T\"; --";
    Rename(1, Hostile);
    ASSERT_EQ(Client.ApplyUpdates(0), 0);
    ASSERT_EQ(Source.Executed.size(), 1u);
    // The statement holds a marker where the name goes, and the text travels unchanged as the
    // first value. The quote inside it therefore ends nothing, and all three rows are still
    // stored.
    EXPECT_EQ(Source.Executed[0].SQL.find("DELETE"), String::npos);
    EXPECT_EQ(Source.Executed[0].Values[0].AsString(), Hostile);
    EXPECT_EQ(SourceName(1), Hostile);
    EXPECT_EQ(Source.StoredRowCount(), 3);
}

// Names with the quote character inside, owner-qualified and already quoted table names.
struct QuoteCase {
    const char* Table;
    const char* Quote;
    const char* Expected;
};
void PrintTo(const QuoteCase& C, std::ostream* Out) { *Out << C.Table; }

class ProviderQuoting : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(ProviderQuoting, NamesAreQuotedWithTheQuoteCharDoubledInside) {
    const QuoteCase& C = GetParam();
    TSqlMemDataSet Source;
    Source.Table = C.Table;
    Source.Quote = C.Quote;
    // The second column has the quote character inside its name, so field names go through the
    // same doubling as table names: with a double quote, NA"ME has to come out as "NA""ME".
    Source.Columns = {{"K", ftInteger}, {String("NA") + C.Quote + "ME", ftString, 10}};
    Source.Open();
    Source.AppendRecord({1, "a"});
    Source.Fields().Fields(0)->SetProviderFlags({pfInUpdate, pfInWhere, pfInKey});
    TDataSetProvider Provider;
    Provider.SetDataSet(&Source);
    Provider.SetUpdateMode(upWhereKeyOnly);
    TClientDataSet Client;
    Client.SetProvider(&Provider);
    Client.Open();
    Client.Edit();
    // Addressed by index because the name differs with the quote character of the case.
    Client.Fields().Fields(1)->SetAsString("b");
    Client.Post();
    auto Delta = Client.MakeDelta();
    Delta->First();
    TParams Params;
    String Q = C.Quote;
    EXPECT_EQ(Provider.GenerateSQL(ukModify, *Delta, upWhereKeyOnly, Params),
              "UPDATE " + String(C.Expected) + " SET " + Q + "NA" + Q + Q + "ME" + Q + " = ? WHERE " + Q + "K" + Q + " = ?");
}

// DBA.orders is split at the dot and each part quoted on its own. In a name that is already
// quoted, the dot of "x.y" belongs to the name and does not split it. The last case shows that the
// doubling follows the source's own quote character.
INSTANTIATE_TEST_SUITE_P(Cases, ProviderQuoting,
                         ::testing::Values(QuoteCase{"my\"tab", "\"", "\"my\"\"tab\""},
                                           QuoteCase{"DBA.orders", "\"", "\"DBA\".\"orders\""},
                                           QuoteCase{"\"DBA\".\"x.y\"", "\"", "\"DBA\".\"x.y\""},
                                           QuoteCase{"we`ird", "`", "`we``ird`"}));

TEST_F(ProviderResolve, MalformedOrUnquotableNamesAreRefused) {
    // Among these are a quote that is never closed, an empty part between two dots and text that
    // goes on after a closing quote. Each must raise, since there is no single way to read it as a
    // name.
    for (const char* Table : {"\"open", "a..b", "\"a\"b", ""}) {
        Source.Table = Table;
        Rename(1, "again");
        auto Delta = Client.MakeDelta();
        Delta->First();
        TParams Params;
        EXPECT_THROW(Provider.GenerateSQL(ukModify, *Delta, upWhereAll, Params), EDatabaseError) << Table;
        // Puts row 1 back to "one", so the rename in the next round is again a real change.
        Client.CancelUpdates();
    }
    Source.Table = "T";
    Source.Quote = "";
    Rename(1, "again");
    auto Delta = Client.MakeDelta();
    Delta->First();
    TParams Params;
    // Here the names go into the statement bare.
    EXPECT_EQ(Provider.GenerateSQL(ukModify, *Delta, upWhereKeyOnly, Params), "UPDATE T SET NAME = ? WHERE ID = ?");
    Source.Table = "T; DROP TABLE T";
    // Without quotes around it a name with spaces and a semicolon would become part of the
    // statement, so anything but a plain name has to raise.
    EXPECT_THROW(Provider.GenerateSQL(ukModify, *Delta, upWhereKeyOnly, Params), EDatabaseError);
}

// The update compares NAME with the value the client read, "one". The source now holds "theirs",
// so no row matches, and that is what the resolver reports as an error.
TEST_F(ProviderResolve, ARowChangedByAnotherUserIsAnUpdateErrorNotOverwritten) {
    Rename(1, "mine");
    ChangeBehind(1, "theirs");
    std::vector<String> Seen;
    // The delta stands on the failing record: its value is the client's new one, OldValue is what
    // was first read, and the action arrives preset to raSkip.
    Client.SetOnReconcileError([&](TClientDataSet* Delta, const EUpdateError& E, TUpdateKind Kind, TReconcileAction& Action) {
        Seen.push_back(E.Message());
        EXPECT_EQ(Kind, ukModify);
        EXPECT_EQ(Delta->FieldByName("NAME")->AsString(), "mine");
        EXPECT_EQ(Delta->FieldByName("NAME")->OldValue().AsString(), "one");
        EXPECT_EQ(Action, raSkip);
    });
    EXPECT_EQ(Client.ApplyUpdates(-1), 1);
    EXPECT_EQ(Seen, (std::vector<String>{"Record not found or changed by another user"}));
    EXPECT_EQ(SourceName(1), "theirs");
    EXPECT_EQ(Client.ChangeCount(), 1) << "the change stays to be resolved";
    Find(Client, 1);
    // An error leaves the client's record as it was: still modified and with the user's value.
    EXPECT_EQ(Client.UpdateStatus(), usModified);
    EXPECT_EQ(Client.FieldByName("NAME")->AsString(), "mine");
}

TEST_F(ProviderResolve, KeyOnlyWithoutAKeyWritesNothing) {
    // Replaces the whole set of flags, which drops pfInKey. The client is opened again to receive
    // this.
    Source.FieldByName("ID")->SetProviderFlags({pfInUpdate, pfInWhere});
    Client.Close();
    Client.Open();
    // upWhereChanged needs a key too: the changed fields alone could match several rows.
    for (TUpdateMode Mode : {upWhereKeyOnly, upWhereChanged}) {
        Provider.SetUpdateMode(Mode);
        Rename(2, "dos");
        String Message;
        Client.SetOnReconcileError([&](TClientDataSet*, const EUpdateError& E, TUpdateKind, TReconcileAction&) {
            Message = E.Message();
        });
        EXPECT_EQ(Client.ApplyUpdates(-1), 1);
        EXPECT_EQ(Message, "Unable to find record. No key specified");
        // The missing key is noticed before anything is sent, so a statement without a key
        // condition never reaches the source.
        EXPECT_TRUE(Source.Executed.empty());
        // Brings row 2 back to "two", so each mode starts from the same state.
        Client.CancelUpdates();
    }
    // The source's own key fields stand in for the flags.
    Source.KeyFields = "ID";
    Provider.SetUpdateMode(upWhereKeyOnly);
    Rename(2, "dos");
    // The client was not opened again after KeyFields was set, so the provider asks the source for
    // its key when it resolves, not when it reads.
    EXPECT_EQ(Client.ApplyUpdates(0), 0);
    ASSERT_EQ(Source.Executed.size(), 1u);
    EXPECT_EQ(Source.Executed[0].SQL, R"(UPDATE "T" SET "NAME" = ? WHERE "ID" = ?)");
}

// A batch with one record that cannot be applied: within MaxErrors the rest is committed, beyond it
// the transaction is rolled back and nothing is kept.
struct MaxErrorsCase {
    int MaxErrors;
    int Errors;
    std::vector<String> Transactions;
    String TwoInSource;
    int ChangesLeft;
};
// The limit is the one thing that tells these cases apart, so it serves as the printed form.
void PrintTo(const MaxErrorsCase& C, std::ostream* Out) { *Out << C.MaxErrors; }

class ProviderMaxErrors : public ProviderResolve, public ::testing::WithParamInterface<MaxErrorsCase> {};

// Row 1 was changed behind the client and always fails, while row 2 can be written. Whether row 2
// keeps its new value shows how the batch ended.
TEST_P(ProviderMaxErrors, ErrorsBeyondTheLimitRollBack) {
    const MaxErrorsCase& C = GetParam();
    Rename(1, "mine");
    Rename(2, "dos");
    ChangeBehind(1, "theirs");
    EXPECT_EQ(Client.ApplyUpdates(C.MaxErrors), C.Errors);
    EXPECT_EQ(Source.Transactions, C.Transactions);
    EXPECT_EQ(SourceName(2), C.TwoInSource);
    EXPECT_EQ(SourceName(1), "theirs");
    EXPECT_EQ(Client.ChangeCount(), C.ChangesLeft);
}

// With a limit of 0 the single error is one too many: everything is rolled back, row 2 is "two"
// again and both changes stay. With 1 the error is still within the limit, so row 2 is committed
// and one change is left. A limit of -1 accepts any number of errors.
INSTANTIATE_TEST_SUITE_P(Cases, ProviderMaxErrors,
                         ::testing::Values(MaxErrorsCase{0, 1, {"start", "rollback"}, "two", 2},
                                           MaxErrorsCase{1, 1, {"start", "commit"}, "dos", 1},
                                           MaxErrorsCase{-1, 1, {"start", "commit"}, "dos", 1}));

TEST_F(ProviderResolve, ATransactionOpenedBeforeIsLeftToItsOpener) {
    // Row 2 is renamed first because changes are applied in the order they were made: it must be
    // written before row 1 fails and ends the batch.
    Rename(2, "dos");
    Rename(1, "mine");
    ChangeBehind(1, "theirs");
    // Opened by the test, so ending it is the test's job as well, done in the last line.
    Source.PSStartTransaction();
    // One error exceeds the limit of 0, but the provider did not open the transaction and may not
    // roll it back. What it wrote for row 2 therefore stands, and that change leaves the log.
    EXPECT_EQ(Client.ApplyUpdates(0), 1);
    EXPECT_EQ(Source.Transactions, (std::vector<String>{"start"})) << "neither committed nor rolled back";
    EXPECT_EQ(SourceName(2), "dos");
    EXPECT_EQ(Client.ChangeCount(), 1) << "what was written is no longer a change; the error is";
    Source.PSEndTransaction(true);
}

TEST_F(ProviderResolve, TheFirstErrorBeyondTheLimitStopsTheBatch) {
    Rename(1, "mine");
    Rename(3, "tres");
    ChangeBehind(1, "theirs");
    EXPECT_EQ(Client.ApplyUpdates(0), 1);
    // Executed counts attempts, so the one entry is the statement for row 1 that matched nothing.
    EXPECT_EQ(Source.Executed.size(), 1u) << "nothing after the failing record ran";
    EXPECT_EQ(SourceName(3), "three");
    EXPECT_EQ(Client.ChangeCount(), 2);
}

// The provider's OnUpdateError answers.
struct ResponseCase {
    const char* Name;
    // The answer the handler gives for the conflict on row 1; the fields after it say what should
    // follow from it.
    TResolverResponse Response;
    int Errors;
    String OneInSource;
    int ChangesLeft;
    std::vector<String> Transactions;
};
void PrintTo(const ResponseCase& C, std::ostream* Out) { *Out << C.Name; }

class ProviderResponses : public ProviderResolve, public ::testing::WithParamInterface<ResponseCase> {};

TEST_P(ProviderResponses, OnUpdateErrorDecides) {
    const ResponseCase& C = GetParam();
    Rename(1, "mine");
    ChangeBehind(1, "theirs");
    int Calls = 0;
    // The handler sees the error before it is counted, and its answer decides whether it is
    // counted at all.
    Provider.SetOnUpdateError([&](TDataSetProvider*, TClientDataSet* Delta, const EUpdateError& E, TUpdateKind Kind,
                                  TResolverResponse& Response) {
        ++Calls;
        EXPECT_EQ(E.Message(), "Record not found or changed by another user");
        EXPECT_EQ(Kind, ukModify);
        EXPECT_EQ(Delta->FieldByName("ID")->AsInteger(), 1);
        Response = C.Response;
    });
    EXPECT_EQ(Client.ApplyUpdates(-1), C.Errors);
    // Not an exact count, because after rrApply the record is tried again and may bring the
    // handler a second error.
    EXPECT_GE(Calls, 1);
    EXPECT_EQ(SourceName(1), C.OneInSource);
    EXPECT_EQ(Client.ChangeCount(), C.ChangesLeft);
    EXPECT_EQ(Source.Transactions, C.Transactions);
}

// rrSkip counts the error and keeps the change; rrAbort also rolls back, even though the limit of
// -1 would allow the error. rrMerge finds the row by its key alone and so writes "mine" over
// "theirs". rrIgnore drops the change without counting it. With rrApply the unchanged record fails
// again, and it ends like rrSkip instead of looping.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProviderResponses,
    ::testing::Values(ResponseCase{"Skip", rrSkip, 1, "theirs", 1, {"start", "commit"}},
                      ResponseCase{"Abort", rrAbort, 1, "theirs", 1, {"start", "rollback"}},
                      ResponseCase{"MergeWritesOverByKey", rrMerge, 0, "mine", 0, {"start", "commit"}},
                      ResponseCase{"IgnoreDropsTheChange", rrIgnore, 0, "theirs", 0, {"start", "commit"}},
                      ResponseCase{"ApplyUnchangedGivesUp", rrApply, 1, "theirs", 1, {"start", "commit"}}),
    [](const auto& Info) { return String(Info.param.Name); });

TEST_F(ProviderResolve, ApplyRetriesAndMergeWritesTheHandlersCorrection) {
    // A failure that passes: rrApply tries the record again.
    int Failures = 1;
    Source.BeforeExecute = [&](const String&) {
        // The first call finds 1 and raises, and later calls find 0 or less and pass, so exactly
        // one attempt fails.
        if (Failures-- > 0)
            throw EDatabaseError("deadlock");
    };
    Provider.SetOnUpdateError(
        [&](TDataSetProvider*, TClientDataSet*, const EUpdateError&, TUpdateKind, TResolverResponse& Response) {
            Response = rrApply;
        });
    Rename(1, "mine");
    EXPECT_EQ(Client.ApplyUpdates(0), 0);
    EXPECT_EQ(SourceName(1), "mine");
    // The failed attempt is recorded as well as the one that worked.
    EXPECT_EQ(Source.Executed.size(), 2u);

    // A conflict the handler settles: its new value, written over the record found by its key.
    ChangeBehind(2, "theirs");
    Rename(2, "dos");
    Provider.SetOnUpdateError(
        [&](TDataSetProvider*, TClientDataSet* Delta, const EUpdateError&, TUpdateKind, TResolverResponse& Response) {
            // Changes the new value in the delta, which is what the merge writes. The source gets
            // "corrected", neither "dos" nor "theirs".
            Delta->SetStateFieldValue(dsNewValue, Delta->FieldByName("NAME"), Variant("corrected"));
            Response = rrMerge;
        });
    EXPECT_EQ(Client.ApplyUpdates(0), 0);
    EXPECT_EQ(SourceName(2), "corrected");
}

TEST_F(ProviderResolve, AHandlerThatRaisesRollsBackAndKeepsEveryChange) {
    // Renamed first so that row 2 is already written when the handler raises; without that there
    // would be nothing to roll back.
    Rename(2, "dos");
    Rename(1, "mine");
    ChangeBehind(1, "theirs");
    Provider.SetOnUpdateError([&](TDataSetProvider*, TClientDataSet* Delta, const EUpdateError&, TUpdateKind,
                                  TResolverResponse&) {
        // Old values are what was read; they cannot be written.
        Delta->SetStateFieldValue(dsOldValue, Delta->FieldByName("NAME"), Variant("theirs"));
    });
    // An exception from the handler is not a record error to be counted: it leaves ApplyUpdates
    // even with the limit of -1, after the rollback, and both changes stay in the log.
    EXPECT_THROW(Client.ApplyUpdates(-1), EDatabaseError);
    EXPECT_EQ(Source.Transactions, (std::vector<String>{"start", "rollback"}));
    EXPECT_EQ(SourceName(2), "two");
    EXPECT_EQ(Client.ChangeCount(), 2);
}

TEST_F(ProviderResolve, AHandlerThatMovesTheDeltaSkipsNoRecord) {
    Rename(1, "mine");
    Rename(2, "dos");
    Rename(3, "tres");
    ChangeBehind(1, "theirs");
    // Moves the delta on from the failing record. The provider has to return to its own place, or
    // row 2 would be passed over.
    Provider.SetOnUpdateError([&](TDataSetProvider*, TClientDataSet* Delta, const EUpdateError&, TUpdateKind,
                                  TResolverResponse&) { Delta->Next(); });
    // Moves to the last record before each statement is built and answers false, meaning the
    // dataset did not apply the record. The statement must still be made for the record whose turn
    // it is.
    Source.UpdateRecord = [&](TUpdateKind, TDataSet* Delta) {
        Delta->Last();
        return false;
    };
    EXPECT_EQ(Client.ApplyUpdates(-1), 1);
    EXPECT_EQ(SourceName(2), "dos");
    EXPECT_EQ(SourceName(3), "tres");
    // One statement for each of the three records, so none was skipped and none was run twice.
    EXPECT_EQ(Source.Executed.size(), 3u);
}

TEST_F(ProviderResolve, PSUpdateRecordComesFirst) {
    std::vector<TUpdateKind> Kinds;
    Source.UpdateRecord = [&](TUpdateKind Kind, TDataSet* Delta) {
        Kinds.push_back(Kind);
        // True tells the provider that the record is done, so no SQL is made for it; false sends
        // the record on to the resolver.
        return Delta->FieldByName("ID")->AsInteger() == 1; // applies record 1 itself
    };
    Rename(1, "mine");
    Rename(2, "dos");
    EXPECT_EQ(Client.ApplyUpdates(0), 0);
    // The dataset is asked about both records, not just the one it takes over.
    EXPECT_EQ(Kinds, (std::vector<TUpdateKind>{ukModify, ukModify}));
    ASSERT_EQ(Source.Executed.size(), 1u) << "only record 2 went to SQL";
    EXPECT_EQ(Source.Executed[0].Values[0].AsString(), "dos");
    EXPECT_EQ(SourceName(1), "one") << "the dataset said it applied record 1; the provider wrote nothing";
    EXPECT_EQ(Client.ChangeCount(), 0);
}

TEST_F(ProviderResolve, AStatementThatFailsIsTheRecordsErrorAndTheRestGoOn) {
    // Raises for deletes only, so the same batch holds one record that fails and one that works.
    Source.BeforeExecute = [&](const String& SQL) {
        if (SQL.find("DELETE") != String::npos)
            throw EDatabaseError("locked");
    };
    Find(Client, 3);
    Client.Delete();
    // Made after the delete, so it is applied after the failure and shows that the batch went on.
    Rename(2, "dos");
    std::vector<String> Errors;
    Client.SetOnReconcileError([&](TClientDataSet*, const EUpdateError& E, TUpdateKind Kind, TReconcileAction&) {
        EXPECT_EQ(Kind, ukDelete);
        Errors.push_back(E.Message());
    });
    EXPECT_EQ(Client.ApplyUpdates(-1), 1);
    EXPECT_EQ(Errors, (std::vector<String>{"locked"}));
    EXPECT_EQ(SourceName(2), "dos");
    // Row 3 is still stored in the source, while the client goes on hiding it below, because its
    // delete waits to be applied again.
    EXPECT_EQ(Source.StoredRowCount(), 3);
    EXPECT_EQ(Client.ChangeCount(), 1);
    EXPECT_EQ(Client.RecordCount(), 2) << "the delete stays pending";
}

TEST_F(ProviderResolve, LinksClearWhenTheSourceOrTheProviderGoesAndNothingIsLost) {
    // Held by unique_ptr so the test can destroy the source and the provider one at a time while
    // the client lives on.
    auto Gone = std::make_unique<TSqlMemDataSet>();
    Gone->Columns = {{"ID", ftInteger}};
    Gone->Open();
    Gone->AppendRecord({1});
    auto P = std::make_unique<TDataSetProvider>();
    P->SetDataSet(Gone.get());
    TClientDataSet C;
    C.SetProvider(P.get());
    C.Open();
    C.Edit();
    C.FieldByName("ID")->SetAsInteger(2);
    C.Post();
    Gone.reset();
    EXPECT_EQ(P->DataSet(), nullptr);
    // With no dataset behind the provider there is nothing to apply to, so the call raises instead
    // of returning an error count, and the log stays whole.
    EXPECT_THROW(C.ApplyUpdates(0), EDatabaseError);
    EXPECT_EQ(C.ChangeCount(), 1);
    P.reset();
    // The provider's destruction clears the client's link. The edited record remains readable, and
    // applying raises again without touching the change.
    EXPECT_EQ(C.Provider(), nullptr);
    EXPECT_THROW(C.ApplyUpdates(0), EDatabaseError);
    EXPECT_EQ(C.ChangeCount(), 1);
    EXPECT_EQ(C.FieldByName("ID")->AsInteger(), 2);
}

TEST_F(ProviderResolve, ARowCountTheDatasetCannotGiveIsAnError) {
    // Stands in for the number of rows a statement reports as affected. With -1 the provider
    // cannot confirm that exactly one record was written, so it must treat the update as failed.
    Source.Answer = -1;
    Rename(1, "mine");
    String Message;
    Client.SetOnReconcileError([&](TClientDataSet*, const EUpdateError& E, TUpdateKind, TReconcileAction&) { Message = E.Message(); });
    EXPECT_EQ(Client.ApplyUpdates(0), 1);
    EXPECT_EQ(Message, "The dataset cannot tell how many records the update affected");
    // The limit of 0 is exceeded, so the statement is undone and row 1 reads "one" again.
    EXPECT_EQ(Source.Transactions, (std::vector<String>{"start", "rollback"}));
    EXPECT_EQ(SourceName(1), "one");
    EXPECT_EQ(Client.ChangeCount(), 1);
}

TEST_F(ProviderResolve, ARecordMatchedTwiceIsAnErrorAndRolledBack) {
    // Added after the client opened, so the client knows one record with ID 1 while the source
    // holds two.
    Source.AppendRecord({1, "one", Variant::Null()}); // a duplicate the key does not rule out
    // With the key alone in the WHERE clause the update hits both rows. One record was meant, so
    // two affected rows are an error.
    Provider.SetUpdateMode(upWhereKeyOnly);
    Rename(1, "mine");
    EXPECT_EQ(Client.ApplyUpdates(0), 1);
    EXPECT_EQ(Source.Transactions, (std::vector<String>{"start", "rollback"}));
    // Both rows had been written by then; the rollback brings the old name back.
    EXPECT_EQ(SourceName(1), "one");
}

} // namespace
} // namespace orvan::test
