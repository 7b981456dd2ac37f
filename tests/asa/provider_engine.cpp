// A client dataset over a provider over a source whose statements run on the bundled engine: the
// source reads its table through a TAsaSQL and runs every statement the resolver hands it with host
// variables inside the session's transaction, so the client's changes reach the database and a change
// another connection made meanwhile comes back as an update error instead of being overwritten.
#include <memory>
#include <vector>

#include "platform/db/ClientDataSet.h"
#include "platform/db/Params.h"
#include "platform/db/Provider.h"
#include "tests/asa/exec_Support.h"
#include "tests/platform/db/MemDataSet.h"

namespace exectest {
namespace {

// The records of table items, re-read on every PSReset; statements through the session.
class TEngineSource : public orvan::test::TMemDataSet {
public:
    // Exceptions are switched on so that a failed statement can surface as an EOrvanException, the
    // type PSGetUpdateException looks for to pick up the engine's code. FSQL is bound here to the
    // session whose transaction the provider controls.
    explicit TEngineSource(TAsaSession* ASession) : FSession(ASession), FSQL(nullptr) {
        FSQL.SetSession(ASession);
        FSQL.SetWantExceptions(true);
        // The order must match the select list in Load, because AppendRecord there fills the
        // fields by position.
        Columns = {{"ID", ftInteger}, {"NAME", ftString, 40}, {"NOTE", ftString, 20}};
    }
    // An exception leaving a destructor would end the process, so whatever Close throws is
    // dropped. Closing here, not in the base destructor, means that it still runs while this
    // class's overrides and members exist.
    ~TEngineSource() override {
        Destroying();
        try {
            Close();
        } catch (...) {
        }
    }

    std::vector<String> Statements;

    // Serves both the first fill and each later PSReset: it opens the dataset only when needed,
    // empties it and reads the table afresh.
    void Load() {
        if (!Active())
            Open();
        // With the key marked, the resolver can find a record by ID alone, which the delete under
        // upWhereChanged depends on.
        FieldByName("ID")->SetProviderFlags({pfInUpdate, pfInWhere, pfInKey});
        // Without emptying first, a second Load would append to the old records: three rows would
        // become six.
        while (!IsEmpty()) {
            First();
            Delete();
        }
        // A statement of its own, so that reading the table doesn't disturb FSQL, which runs the
        // resolver's updates.
        TAsaSQL Query(nullptr);
        Query.SetSession(FSession);
        // OpenRead already stands on the first row, so the body runs before Next is called.
        for (bool Row = Query.OpenRead("SELECT id, name, note FROM items ORDER BY id", {}); Row; Row = Query.Next())
            AppendRecord({Query.GetFieldValue(0), Query.GetFieldValue(1), Query.GetFieldValue(2)});
        // The loop also ends at once when the query failed. Opened tells that case from an empty
        // table, which is a valid result.
        if (!Query.Opened())
            throw EDatabaseError(Query.LastError());
        // Closed before the commit below. That commit is skipped inside a running transaction,
        // because it would make part of a batch permanent that the provider may still have to roll
        // back.
        Query.Close();
        // No read transaction stays open to hold other connections off.
        if (!FSession->InTransaction())
            FSession->Commit();
        First();
    }

    String PSGetTableName() const override { return "items"; }
    bool PSIsSQLBased() const override { return true; }
    bool PSIsSQLSupported() const override { return true; }
    void PSReset() override { Load(); }
    // Transaction state, start and end all go to the session FSQL uses, so the resolver's
    // statements and the provider's commit or rollback share one connection.
    bool PSInTransaction() const override { return FSession->InTransaction(); }
    void PSStartTransaction() override { FSession->StartTransaction(); }
    void PSEndTransaction(bool Commit) override {
        if (Commit)
            FSession->Commit();
        else
            FSession->Rollback();
    }
    // The returned row count is how a conflict shows. If the client's old name is 'one' but the
    // row now says 'theirs', the where clause matches nothing, 0 comes back, and the resolver
    // reports the record as changed by another user.
    int PSExecuteStatement(const String& ASQL, TParams* AParams, std::unique_ptr<TDataSet>* = nullptr) override {
        Statements.push_back(ASQL);
        TOrvanVarValues Values;
        // A null parameter is passed as an explicit Null variant instead of through its Value.
        // Without a parameter list the loop doesn't run and the statement gets no host variables.
        for (int I = 0; AParams && I < AParams->Count(); ++I)
            Values.push_back(AParams->Items(I)->IsNull() ? Variant::Null() : AParams->Items(I)->Value());
        // Only a lone null is rewrapped, as an array holding one Null. A list such as {Null, 5} or
        // {5} goes on as it is.
        if (Values.size() == 1 && Values[0].IsNull())
            Values = {VarArrayOf({Variant::Null()})};
        if (!FSQL.Execute(ASQL, Values)) {
            // "Row not found" is a warning: the statement ran and changed nothing.
            if (FSQL.LastErrorCode() == SQLE_NOTFOUND)
                return 0;
            throw EDatabaseError(FSQL.LastError());
        }
        return FSQL.RowsProcessed();
    }
    // The engine's code travels with the update error.
    std::unique_ptr<EUpdateError> PSGetUpdateException(const Exception& E, const EUpdateError* Prev) override {
        // Only engine exceptions carry a code worth passing on; others take the base class's
        // conversion. The previous error's code is chained in, or 0 when there was none.
        if (const auto* Server = dynamic_cast<const EOrvanException*>(&E))
            return std::make_unique<EUpdateError>(E.Message(), String(), Server->ErrorCode(),
                                                  Prev ? Prev->ErrorCode() : 0, E.Message());
        return TMemDataSet::PSGetUpdateException(E, Prev);
    }

private:
    // Borrowed, not owned: the session must outlive this source, which is why TearDown destroys
    // the source before the base fixture cleans up.
    TAsaSession* FSession;
    TAsaSQL FSQL;
};

// Client edits stay in memory until ApplyUpdates sends them through Provider and Source to
// Session. Other is a second connection to the same database, used both to create conflicts and to
// check what was really committed.
class ProviderOnEngine : public TExecTest {
protected:
    void SetUp() override {
        TExecTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so it has to be
        // checked before the session is used.
        if (HasFatalFailure())
            return;
        Exec("create table items (id int primary key, name varchar(40) not null, note varchar(20) null)");
        Exec("insert into items values (1, 'one', null)");
        Exec("insert into items values (2, 'two', 'x')");
        Exec("insert into items values (3, 'three', null)");
        // Committed so that the second connection can see the rows and isn't held off by an open
        // transaction.
        Exec("commit");
        Source = std::make_unique<TEngineSource>(Session.get());
        Source->Load();
        Provider.SetDataSet(Source.get());
        Client.SetProvider(&Provider);
        // From here the client works on its own copy: what Other changes later remains unknown to
        // it until a refresh or merge.
        Client.Open();
        Other = SecondSession();
    }
    // Taken down from the user to the used: the client, the source that borrows the session, the
    // second connection, then the base fixture.
    void TearDown() override {
        Client.Close();
        Source.reset();
        Other.reset();
        TExecTest::TearDown();
    }
    // Changes the client's copy only; nothing reaches the database before ApplyUpdates.
    void Rename(int Id, const String& Name) {
        ASSERT_TRUE(Client.Locate("ID", Id, {}));
        Client.Edit();
        Client.FieldByName("NAME")->SetAsString(Name);
        Client.Post();
    }
    // What another connection sees.
    Variant Seen(const String& SQL) { return QueryValue(*Other, SQL); }
    // The commit makes the change visible to the main session and releases its locks, which could
    // otherwise block the update under test.
    void OtherExec(const String& SQL) {
        ASSERT_EQ(asatest::ExecImm(*Other, SQL), 0) << SQL << ": " << Other->LastError();
        Other->Commit();
    }

    std::unique_ptr<TEngineSource> Source;
    TDataSetProvider Provider;
    TClientDataSet Client;
    std::unique_ptr<TAsaSession> Other;
};

TEST_F(ProviderOnEngine, TheClientsChangesReachTheDatabase) {
    EXPECT_EQ(Client.RecordCount(), 3);
    Rename(1, "uno");
    ASSERT_TRUE(Client.Locate("ID", 2, {}));
    Client.Delete();
    // NOTE is left out and so stays null. The apostrophe would break the statement if the text
    // were pasted into the SQL.
    Client.AppendRecord({4, "it's four"});
    // The argument is the number of errors tolerated, and the result is the number that occurred.
    EXPECT_EQ(Client.ApplyUpdates(0), 0);
    EXPECT_EQ(Client.ChangeCount(), 0);
    EXPECT_EQ(Seen("select name from items where id = 1").AsString(), "uno");
    EXPECT_EQ(Seen("select count(*) from items where id = 2").AsInteger(), 0);
    EXPECT_EQ(Seen("select name from items where id = 4 and note is null").AsString(), "it's four");
    // Every value went as a host variable.
    for (const String& SQL : Source->Statements) {
        EXPECT_EQ(SQL.find("uno"), String::npos) << SQL;
        EXPECT_EQ(SQL.find("four"), String::npos) << SQL;
    }
    EXPECT_FALSE(Session->InTransaction());
}

TEST_F(ProviderOnEngine, AChangeAnotherConnectionMadeIsReportedNotOverwritten) {
    Rename(1, "mine");
    OtherExec("update items set name = 'theirs' where id = 1");
    std::vector<String> Errors;
    // Action is left as it came in, and the change then stays pending, as the ChangeCount of 1
    // below shows.
    Client.SetOnReconcileError([&](TClientDataSet* Delta, const EUpdateError& E, TUpdateKind Kind, TReconcileAction&) {
        Errors.push_back(E.Message());
        EXPECT_EQ(Kind, ukModify);
        EXPECT_EQ(Delta->FieldByName("NAME")->OldValue().AsString(), "one");
    });
    // -1 sets no limit on errors.
    EXPECT_EQ(Client.ApplyUpdates(-1), 1);
    EXPECT_EQ(Errors, (std::vector<String>{"Record not found or changed by another user"}));
    EXPECT_EQ(Seen("select name from items where id = 1").AsString(), "theirs");
    EXPECT_EQ(Client.ChangeCount(), 1);

    // Refresh takes what the database holds now, read again through the source.
    Client.SetOnReconcileError([&](TClientDataSet*, const EUpdateError&, TUpdateKind, TReconcileAction& Action) {
        Action = raRefresh;
    });
    // The update still fails first, so one error is counted; the refresh then drops the pending
    // change, leaving 0.
    EXPECT_EQ(Client.ApplyUpdates(-1), 1);
    EXPECT_EQ(Client.ChangeCount(), 0);
    ASSERT_TRUE(Client.Locate("ID", 1, {}));
    EXPECT_EQ(Client.FieldByName("NAME")->AsString(), "theirs");
    EXPECT_EQ(Seen("select name from items where id = 1").AsString(), "theirs");
}

TEST_F(ProviderOnEngine, MergeWritesTheChangeOverTheRecordAsItIsNow) {
    Rename(1, "mine");
    OtherExec("update items set name = 'theirs' where id = 1");
    Client.SetOnReconcileError([&](TClientDataSet*, const EUpdateError&, TUpdateKind, TReconcileAction& Action) {
        Action = raMerge;
    });
    // The merge keeps "mine" as the new value but replaces the old value "one" with "theirs". The
    // next apply therefore compares against the row as it now stands and succeeds.
    EXPECT_EQ(Client.ApplyUpdates(-1), 1);
    ASSERT_TRUE(Client.Locate("ID", 1, {}));
    EXPECT_EQ(Client.FieldByName("NAME")->OldValue().AsString(), "theirs");
    Client.SetOnReconcileError(nullptr);
    EXPECT_EQ(Client.ApplyUpdates(-1), 0) << "applied over what the user now saw";
    EXPECT_EQ(Seen("select name from items where id = 1").AsString(), "mine");
}

TEST_F(ProviderOnEngine, TooManyErrorsRollTheWholeBatchBackOnTheServer) {
    Rename(2, "dos"); // first in the batch, and fine
    Rename(1, "mine");
    OtherExec("update items set name = 'theirs' where id = 1");
    // One error exceeds the limit of 0, so the update of record 2 is undone although it succeeded,
    // and both changes stay pending.
    EXPECT_EQ(Client.ApplyUpdates(0), 1);
    EXPECT_EQ(Seen("select name from items where id = 2").AsString(), "two") << "rolled back";
    EXPECT_EQ(Client.ChangeCount(), 2);
    EXPECT_FALSE(Session->InTransaction());
    // Within the limit the good record is committed and the conflict stays.
    EXPECT_EQ(Client.ApplyUpdates(1), 1);
    EXPECT_EQ(Seen("select name from items where id = 2").AsString(), "dos");
    EXPECT_EQ(Seen("select name from items where id = 1").AsString(), "theirs");
    EXPECT_EQ(Client.ChangeCount(), 1);
}

TEST_F(ProviderOnEngine, TheUpdateModeDecidesWhetherAnotherChangeConflicts) {
    OtherExec("update items set note = 'changed' where id = 3");
    ASSERT_TRUE(Client.Locate("ID", 3, {}));
    Client.Delete();
    Provider.SetUpdateMode(upWhereChanged);
    EXPECT_EQ(Client.ApplyUpdates(-1), 0) << "only the key is compared for a delete";
    EXPECT_EQ(Seen("select count(*) from items where id = 3").AsInteger(), 0);

    // The client still holds the note 'x'. Under upWhereAll that old value is compared and matches
    // no row; under upWhereChanged only the key and the changed name count, and the other
    // connection's note survives.
    OtherExec("update items set note = 'changed' where id = 2");
    Rename(2, "dos");
    Provider.SetUpdateMode(upWhereAll);
    EXPECT_EQ(Client.ApplyUpdates(-1), 1) << "every field is compared";
    Provider.SetUpdateMode(upWhereChanged);
    EXPECT_EQ(Client.ApplyUpdates(-1), 0) << "the note the other connection changed is not ours";
    EXPECT_EQ(Seen("select name from items where id = 2").AsString(), "dos");
    EXPECT_EQ(Seen("select note from items where id = 2").AsString(), "changed");
}

TEST_F(ProviderOnEngine, AServerErrorCarriesTheEnginesCode) {
    Client.AppendRecord({2, "duplicate"});
    int Code = 0;
    Client.SetOnReconcileError([&](TClientDataSet*, const EUpdateError& E, TUpdateKind Kind, TReconcileAction&) {
        EXPECT_EQ(Kind, ukInsert);
        Code = E.ErrorCode();
    });
    EXPECT_EQ(Client.ApplyUpdates(-1), 1);
    // Errors have negative codes and warnings positive ones, so this proves that the engine's own
    // error came through, not the initial 0.
    EXPECT_LT(Code, 0);
    EXPECT_EQ(Seen("select name from items where id = 2").AsString(), "two");
}

} // namespace
} // namespace exectest
