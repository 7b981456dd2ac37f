// A client dataset over a provider over a source whose statements run on the bundled engine: the
// source reads its table through a TAsaSQL and runs every statement the resolver hands it with host
// variables inside the session's transaction, so the client's changes reach the database and a change
// another connection made meanwhile comes back as an update error instead of being overwritten.
#include <memory>
#include <vector>

#include "platform/db/ClientDataSet.h"
#include "platform/db/Params.h"
#include "platform/db/Provider.h"
#include "platform/rtl/DateTime.h"
#include "tests/asa/exec_Support.h"
#include "tests/platform/db/MemDataSet.h"
#include "tests/support/AsaTestDataset.h"

namespace exectest {
namespace {

// The records of table items, re-read on every PSReset; statements through the session.
class TEngineSource : public orvan::test::TMemDataSet {
public:
    explicit TEngineSource(TAsaSession* ASession, String ATable = "items",
                           std::vector<orvan::test::TColumn> AColumns = {{"ID", ftInteger},
                                                                         {"NAME", ftString, 40},
                                                                         {"NOTE", ftString, 20}})
        : FSession(ASession), FTable(std::move(ATable)), FSQL(nullptr) {
        FSQL.SetSession(ASession);
        FSQL.SetWantExceptions(true);
        Columns = std::move(AColumns);
    }
    ~TEngineSource() override {
        Destroying();
        try {
            Close();
        } catch (...) {
        }
    }

    std::vector<String> Statements;

    void Load() {
        if (!Active())
            Open();
        FieldByName("ID")->SetProviderFlags({pfInUpdate, pfInWhere, pfInKey});
        while (!IsEmpty()) {
            First();
            Delete();
        }
        TAsaSQL Query(nullptr);
        Query.SetSession(FSession);
        String Select;
        for (const auto& C : Columns)
            Select += (Select.empty() ? "" : ", ") + C.Name;
        for (bool Row = Query.OpenRead("SELECT " + Select + " FROM " + FTable + " ORDER BY 1", {}); Row;
             Row = Query.Next()) {
            std::vector<Variant> Values;
            for (int I = 0; I < static_cast<int>(Columns.size()); ++I)
                Values.push_back(Query.GetFieldValue(I));
            AppendRecord(Values);
        }
        if (!Query.Opened())
            throw EDatabaseError(Query.LastError());
        Query.Close();
        // No read transaction stays open to hold other connections off.
        if (!FSession->InTransaction())
            FSession->Commit();
        First();
    }

    String PSGetTableName() const override { return FTable; }
    bool PSIsSQLBased() const override { return true; }
    bool PSIsSQLSupported() const override { return true; }
    void PSReset() override { Load(); }
    bool PSInTransaction() const override { return FSession->InTransaction(); }
    void PSStartTransaction() override { FSession->StartTransaction(); }
    void PSEndTransaction(bool Commit) override {
        if (Commit)
            FSession->Commit();
        else
            FSession->Rollback();
    }
    int PSExecuteStatement(const String& ASQL, TParams* AParams, std::unique_ptr<TDataSet>* = nullptr) override {
        Statements.push_back(ASQL);
        TOrvanVarValues Values;
        for (int I = 0; AParams && I < AParams->Count(); ++I)
            Values.push_back(AParams->Items(I)->IsNull() ? Variant::Null() : AParams->Items(I)->Value());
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
        if (const auto* Server = dynamic_cast<const EOrvanException*>(&E))
            return std::make_unique<EUpdateError>(E.Message(), String(), Server->ErrorCode(),
                                                  Prev ? Prev->ErrorCode() : 0, E.Message());
        return TMemDataSet::PSGetUpdateException(E, Prev);
    }

private:
    TAsaSession* FSession;
    String FTable;
    TAsaSQL FSQL;
};

class ProviderOnEngine : public TExecTest {
protected:
    void SetUp() override {
        TExecTest::SetUp();
        if (HasFatalFailure())
            return;
        Exec("create table items (id int primary key, name varchar(40) not null, note varchar(20) null)");
        Exec("insert into items values (1, 'one', null)");
        Exec("insert into items values (2, 'two', 'x')");
        Exec("insert into items values (3, 'three', null)");
        Exec("commit");
        Source = std::make_unique<TEngineSource>(Session.get());
        Source->Load();
        Provider.SetDataSet(Source.get());
        Client.SetProvider(&Provider);
        Client.Open();
        Other = SecondSession();
    }
    void TearDown() override {
        Client.Close();
        Source.reset();
        Other.reset();
        TExecTest::TearDown();
    }
    void Rename(int Id, const String& Name) {
        ASSERT_TRUE(Client.Locate("ID", Id, {}));
        Client.Edit();
        Client.FieldByName("NAME")->SetAsString(Name);
        Client.Post();
    }
    // What another connection sees.
    Variant Seen(const String& SQL) { return QueryValue(*Other, SQL); }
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
    Client.AppendRecord({4, "it's four"});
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
    Client.SetOnReconcileError([&](TClientDataSet* Delta, const EUpdateError& E, TUpdateKind Kind, TReconcileAction&) {
        Errors.push_back(E.Message());
        EXPECT_EQ(Kind, ukModify);
        EXPECT_EQ(Delta->FieldByName("NAME")->OldValue().AsString(), "one");
    });
    EXPECT_EQ(Client.ApplyUpdates(-1), 1);
    EXPECT_EQ(Errors, (std::vector<String>{"Record not found or changed by another user"}));
    EXPECT_EQ(Seen("select name from items where id = 1").AsString(), "theirs");
    EXPECT_EQ(Client.ChangeCount(), 1);

    // Refresh takes what the database holds now, read again through the source.
    Client.SetOnReconcileError([&](TClientDataSet*, const EUpdateError&, TUpdateKind, TReconcileAction& Action) {
        Action = raRefresh;
    });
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
    EXPECT_LT(Code, 0);
    EXPECT_EQ(Seen("select name from items where id = 2").AsString(), "two");
}

// Every compared type must find its own record again: a WHERE over dates, times, time stamps,
// doubles, numerics, bits and national strings that the engine does not match would turn each update
// into a false conflict.
TEST_F(ProviderOnEngine, EveryTypeComparesEqualToItselfInTheWhereClause) {
    Exec("create table typed (id int primary key, d date, t time, ts timestamp, f double, n numeric(10,2), "
         "b bit, w nvarchar(10), m long varchar)");
    // Written through host variables, as the components write them.
    TAsaSQL Insert(nullptr);
    Insert.SetSession(Session.get());
    ASSERT_TRUE(Insert.Execute("insert into typed values (1, ?, ?, ?, 0.1, 12.25, 1, ?, 'memo')",
                               {Variant::FromDateTime(EncodeDate(2024, 2, 29)),
                                Variant::FromDateTime(EncodeTime(10, 30, 15, 250)),
                                Variant::FromDateTime(EncodeDateTime(2024, 2, 29, 23, 59, 58, 125)),
                                "\xC3\xA9t\xC3\xA9"}))
        << Insert.LastError();
    Exec("insert into typed values (2, null, null, null, null, null, null, null, null)");
    Exec("commit");
    TEngineSource Typed(Session.get(), "typed",
                        {{"ID", ftInteger}, {"D", ftDate}, {"T", ftTime}, {"TS", ftDateTime}, {"F", ftFloat},
                         {"N", ftBCD, 2}, {"B", ftBoolean}, {"W", ftWideString, 10}, {"M", ftMemo}});
    Typed.Load();
    TDataSetProvider P;
    P.SetDataSet(&Typed);
    P.SetUpdateMode(upWhereAll);
    TClientDataSet C;
    C.SetProvider(&P);
    C.Open();
    ASSERT_EQ(C.RecordCount(), 2);
    std::vector<String> Errors;
    C.SetOnReconcileError([&](TClientDataSet*, const EUpdateError& E, TUpdateKind, TReconcileAction&) {
        Errors.push_back(E.Message());
    });
    for (int Id : {1, 2}) {
        ASSERT_TRUE(C.Locate("ID", Id, {}));
        C.Edit();
        C.FieldByName("M")->SetAsString("changed " + IntToStr(Id));
        C.Post();
    }
    EXPECT_EQ(C.ApplyUpdates(-1), 0);
    EXPECT_EQ(Errors, std::vector<String>{});
    ASSERT_FALSE(Typed.Statements.empty());
    EXPECT_EQ(Typed.Statements.back().find("\"M\" = ?"), Typed.Statements.back().rfind("\"M\" = ?"))
        << "the memo is set, never compared: " << Typed.Statements.back();
    EXPECT_EQ(Seen("select m from typed where id = 1").AsString(), "changed 1");
    EXPECT_EQ(Seen("select m from typed where id = 2").AsString(), "changed 2");
    EXPECT_EQ(Seen("select count(*) from typed where f = 0.1 and n = 12.25 and b = 1").AsInteger(), 1);

    // And a record the client did not change is refused when another connection changed any of them.
    OtherExec("update typed set ts = '2024-02-29 23:59:58.126000' where id = 1");
    ASSERT_TRUE(C.Locate("ID", 1, {}));
    C.Edit();
    C.FieldByName("M")->SetAsString("again");
    C.Post();
    EXPECT_EQ(C.ApplyUpdates(-1), 1);
    EXPECT_EQ(Seen("select m from typed where id = 1").AsString(), "changed 1");
}


TEST_F(ProviderOnEngine, AKeyTheDatabaseAssignsIsSeenAfterARefreshAndNeverGuessed) {
    Exec("create table auto_items (id int default autoincrement primary key, name varchar(20) not null)");
    Exec("commit");
    TEngineSource Auto(Session.get(), "auto_items", {{"ID", ftInteger}, {"NAME", ftString, 20}});
    Auto.Load();
    TDataSetProvider P;
    P.SetDataSet(&Auto);
    TClientDataSet C;
    C.SetProvider(&P);
    C.Open();
    C.AppendRecord({Variant::Null(), "new"});
    EXPECT_EQ(C.ApplyUpdates(0), 0);
    EXPECT_EQ(Auto.Statements.back(), R"(INSERT INTO "auto_items" ("NAME") VALUES (?))");
    EXPECT_EQ(Seen("select count(*) from auto_items where name = 'new' and id is not null").AsInteger(), 1);
    ASSERT_TRUE(C.FieldByName("ID")->IsNull()) << "not read back";

    // Changed again before a refresh, the record cannot be found: an error, not a write elsewhere.
    C.Edit();
    C.FieldByName("NAME")->SetAsString("renamed");
    C.Post();
    EXPECT_EQ(C.ApplyUpdates(-1), 1);
    EXPECT_EQ(Seen("select count(*) from auto_items where name = 'new'").AsInteger(), 1);
    C.CancelUpdates();
    C.Refresh();
    EXPECT_EQ(C.FieldByName("ID")->AsInteger(), Seen("select id from auto_items").AsInteger());
}

// The same over the dataset layer's own dataset on a read-only cursor: the provider reads the records
// through the dataset's conversions, the resolver's statements run beside the cursor on its session,
// and PSReset runs the query again.
class TCursorSource : public orvan::test::TAsaTestDataset {
public:
    using TAsaTestDataset::TAsaTestDataset;
    ~TCursorSource() override { Destroying(); }

    String PSGetTableName() const override { return "items"; }
    String PSGetKeyFields() const override { return "ID"; }
    bool PSIsSQLBased() const override { return true; }
    bool PSIsSQLSupported() const override { return true; }
    void PSReset() override {
        if (Active())
            Refresh();
    }
    bool PSInTransaction() const override { return Session()->InTransaction(); }
    void PSStartTransaction() override { Session()->StartTransaction(); }
    void PSEndTransaction(bool Commit) override {
        if (Commit)
            Session()->Commit();
        else
            Session()->Rollback();
    }
    int PSExecuteStatement(const String& ASQL, TParams* AParams, std::unique_ptr<TDataSet>* = nullptr) override {
        TAsaSQL Statement(nullptr);
        Statement.SetSession(Session());
        Statement.SetWantExceptions(true);
        TOrvanVarValues Values;
        for (int I = 0; AParams && I < AParams->Count(); ++I)
            Values.push_back(AParams->Items(I)->IsNull() ? Variant::Null() : AParams->Items(I)->Value());
        if (Values.size() == 1 && Values[0].IsNull())
            Values = {VarArrayOf({Variant::Null()})};
        if (!Statement.Execute(ASQL, Values)) {
            if (Statement.LastErrorCode() == SQLE_NOTFOUND)
                return 0;
            throw EDatabaseError(Statement.LastError());
        }
        return Statement.RowsProcessed();
    }

private:
    TOrvanSession* Session() const { return const_cast<TCursorSource*>(this)->GetSession(); }
};

class ProviderOnCursor : public TExecTest {
protected:
    void SetUp() override {
        TExecTest::SetUp();
        if (HasFatalFailure())
            return;
        Exec("create table items (id int primary key, name varchar(40) not null, note varchar(20) null)");
        Exec("insert into items values (1, 'one', null)");
        Exec("insert into items values (2, 'two', 'x')");
        Exec("commit");
        Source = std::make_unique<TCursorSource>();
        Source->SetSession(Session.get());
        Source->SetReadOnly(true);
        Source->SetText("select id, name, note from items order by id");
        Provider.SetDataSet(Source.get());
        Client.SetProvider(&Provider);
        Other = SecondSession();
    }
    void TearDown() override {
        Client.Close();
        Source.reset();
        Other.reset();
        TExecTest::TearDown();
    }

    std::unique_ptr<TCursorSource> Source;
    TDataSetProvider Provider;
    TClientDataSet Client;
    std::unique_ptr<TAsaSession> Other;
};

TEST_F(ProviderOnCursor, EditsThroughTheClientAndAConflictReported) {
    Client.Open();
    EXPECT_FALSE(Source->Active()) << "a closed source is closed again after the read";
    ASSERT_EQ(Client.RecordCount(), 2);
    ASSERT_TRUE(Client.Locate("ID", 2, {}));
    EXPECT_EQ(Client.FieldByName("NAME")->AsString(), "two");
    EXPECT_EQ(Client.FieldByName("NOTE")->AsString(), "x");
    Client.Edit();
    Client.FieldByName("NOTE")->Clear();
    Client.Post();
    Client.AppendRecord({3, "three"});
    EXPECT_EQ(Client.ApplyUpdates(0), 0);
    EXPECT_TRUE(QueryValue(*Other, "select note from items where id = 2").IsNull());
    EXPECT_EQ(QueryValue(*Other, "select name from items where id = 3").AsString(), "three");

    Source->Open(); // open from here on: PSReset runs its query again
    ASSERT_TRUE(Client.Locate("ID", 1, {}));
    Client.Edit();
    Client.FieldByName("NAME")->SetAsString("mine");
    Client.Post();
    ASSERT_EQ(asatest::ExecImm(*Other, "update items set name = 'theirs' where id = 1"), 0);
    Other->Commit();
    Client.SetOnReconcileError([&](TClientDataSet*, const EUpdateError& E, TUpdateKind, TReconcileAction& Action) {
        EXPECT_EQ(E.Message(), "Record not found or changed by another user");
        Action = raRefresh;
    });
    EXPECT_EQ(Client.ApplyUpdates(-1), 1);
    ASSERT_TRUE(Client.Locate("ID", 1, {}));
    EXPECT_EQ(Client.FieldByName("NAME")->AsString(), "theirs");
    EXPECT_EQ(QueryValue(*Other, "select name from items where id = 1").AsString(), "theirs");
    EXPECT_EQ(Client.ChangeCount(), 0);
}

} // namespace
} // namespace exectest
