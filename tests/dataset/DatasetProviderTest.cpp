// The query dataset on the bundled engine: ExecSQL of statements without a result, and a client
// dataset resolved through a provider over it, whose inserts, updates and deletes reach the table
// and whose conflicting and failing changes come back as update errors with the database's code.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/db/ClientDataSet.h"
#include "platform/db/IndexDefs.h"
#include "platform/db/Provider.h"
#include "tests/asa/AsaTestSupport.h"
#include "tests/support/AsaTestDataset.h"
#include "DsBackend.h"

using namespace orvan;

namespace {

using test::TAsaTestDataset;

// A fresh database with t (id primary key, name, n): rows 1 'one' 10, 2 'two' 20, 3 'three' 30.
class TProviderTables {
public:
    // Throws when the database or the connection cannot be made, so a test does not go on over a
    // half-built database. The closing commit matters because several tests read the table through
    // a second connection, which must find the table and its three rows already committed.
    explicit TProviderTables(const String& LibraryFile = "dblib17.dll") : Library(LibraryFile) {
        File = Dir.File(asatest::UniqueName("pv") + ".db");
        if (asatest::CreateDatabase(File) != 0)
            throw Exception("the database could not be made");
        Session = Connect();
        Exec("create table t (id int primary key, name varchar(20), n int)");
        Exec("insert into t values (1, 'one', 10), (2, 'two', 20), (3, 'three', 30)");
        Exec("commit");
    }
    // Opens one more session on the same file through the same client library. The constructor
    // uses it for the fixture's own session, and the tests use it to see the table as another user
    // would. The connection is checked after Open, so a failed one ends in an exception with the
    // session's last error. The caller owns the result.
    std::unique_ptr<TAsaSession> Connect() {
        auto S = asatest::NewDbaSession(File, stServer, Library);
        S->Open();
        if (!S->Connected())
            throw Exception("no connection: " + S->LastError());
        return S;
    }
    // Runs on the fixture's own session unless On names another one. Only a negative code is an
    // error. Warnings such as 100, where a statement found no row, pass silently.
    void Exec(const String& SQL, TAsaSession* On = nullptr) {
        const int Code = asatest::ExecImm(On ? *On : *Session, SQL);
        if (Code < 0)
            throw Exception(SQL + ": SQLCODE " + std::to_string(Code));
    }
    // Unlike Exec, On has no fallback here: it is dereferenced, so it must not be null.
    long long Int(const String& SQL, TAsaSession* On) { return dstest::EngineValue(*On, SQL).AsInt64(); }
    // The dataset comes back closed, and it is given the session as a plain pointer. The fixture
    // must therefore outlive it, which is why each test declares F first.
    std::unique_ptr<TAsaTestDataset> Dataset(const String& SQL) {
        auto DS = std::make_unique<TAsaTestDataset>();
        DS->SetSession(Session.get());
        DS->SetText(SQL);
        return DS;
    }

    // Members are destroyed in reverse order, so the session goes first and the temporary
    // directory holding the database file last.
    asatest::TTempDir Dir;
    String Library;
    String File;
    std::unique_ptr<TAsaSession> Session;
};

// The query dataset's statements and the provider through each client-library generation.
class DatasetExecSQL : public ::testing::TestWithParam<dstest::TBackend> {};
class DatasetProvider : public ::testing::TestWithParam<dstest::TBackend> {};
INSTANTIATE_TEST_SUITE_P(Generations, DatasetExecSQL, ::testing::ValuesIn(dstest::EngineBackends()),
                         dstest::BackendName());
INSTANTIATE_TEST_SUITE_P(Generations, DatasetProvider, ::testing::ValuesIn(dstest::EngineBackends()),
                         dstest::BackendName());

TEST_P(DatasetExecSQL, RunsWithTheParametersAndTellsTheRowsAffected) {
    TProviderTables F(GetParam().Library);
    // With k = 2 the statement touches rows 1 and 2 only, so the count is 2 and n becomes 11, 21
    // and 30.
    auto DS = F.Dataset("update t set n = n + 1 where id <= :k");
    DS->ParamByName("k")->SetAsInteger(2);
    DS->ExecSQL();
    EXPECT_EQ(DS->RowsAffected(), 2);
    EXPECT_FALSE(DS->Active());
    EXPECT_EQ(DS->DBFlags(), 0) << "the session is held for the run only";
    auto Other = F.Connect();
    // The commit goes through the dataset's own session before the other connection sums the
    // column, so the total of 62 does not depend on what ExecSQL left uncommitted.
    F.Exec("commit");
    EXPECT_EQ(F.Int("select sum(n) from t", Other.get()), 11 + 21 + 30);

    // A failing statement is the database's error, and releases the session as well.
    DS->SetText("update nosuchtable set n = 1");
    // A try block is used instead of EXPECT_THROW because the error code is checked too.
    // ADD_FAILURE does not throw, so it reports a missing error without being caught below.
    try {
        DS->ExecSQL();
        ADD_FAILURE() << "no error";
    } catch (const EOrvanDatasetError& E) {
        EXPECT_LT(E.ErrorCode(), 0);
    }
    EXPECT_EQ(DS->DBFlags(), 0);

    // An open dataset does not run a statement.
    DS->SetText("select id from t");
    DS->Open();
    EXPECT_THROW(DS->ExecSQL(), EDatabaseError);
}

TEST_P(DatasetExecSQL, TheSameTextKeepsTheDatasetOpen) {
    TProviderTables F(GetParam().Library);
    auto DS = F.Dataset("select id from t order by id");
    DS->Open();
    TStringList Same;
    // The list is filled from the dataset's own text, so the two compare equal and SetQuery has
    // nothing to change. The second text differs, which closes the dataset, and the reopened query
    // starts at id 2 because of id > 1.
    Same.SetText(DS->SQL().Text());
    DS->SetQuery(&Same);
    EXPECT_TRUE(DS->Active());
    Same.SetText("select id from t where id > 1 order by id");
    DS->SetQuery(&Same);
    EXPECT_FALSE(DS->Active());
    DS->Open();
    EXPECT_EQ(DS->FieldByName("id")->AsInteger(), 2);
}

// A client dataset over a provider over the query dataset.
struct TClientOverQuery {
    // The chain is linked from the table outwards and the client is opened last, when it has a
    // provider to fetch from. The rows it holds are those of this moment, so what another
    // connection commits later is unknown to it.
    explicit TClientOverQuery(TProviderTables& F) : Source(F.Dataset("select id, name, n from t order by id")) {
        Provider.SetDataSet(Source.get());
        Client.SetProvider(&Provider);
        Client.Open();
    }
    // ASSERT_TRUE leaves only this function when the row is not found. The calling test goes on,
    // with a failure recorded.
    void Find(int Id) { ASSERT_TRUE(Client.Locate("id", Id, {})) << Id; }

    // Source is declared first because the constructor's body links the others to it. On
    // destruction the client goes first, then the provider, then the dataset they read from.
    std::unique_ptr<TAsaTestDataset> Source;
    TDataSetProvider Provider;
    TClientDataSet Client;
};

TEST_P(DatasetProvider, AClientsInsertsUpdatesAndDeletesReachTheTable) {
    TProviderTables F(GetParam().Library);
    TClientOverQuery C(F);
    EXPECT_EQ(C.Source->PSGetTableName(), "t");
    EXPECT_FALSE(C.Source->Active()) << "the provider read a closed source and closed it again";
    ASSERT_EQ(C.Client.RecordCount(), 3);

    // One change of each kind is made: row 4 is inserted, row 2 modified and row 3 deleted. Post
    // and Delete change only the client's copy, and the table is untouched until ApplyUpdates.
    C.Client.Append();
    C.Client.FieldByName("id")->SetAsInteger(4);
    C.Client.FieldByName("name")->SetAsString("four");
    C.Client.FieldByName("n")->SetAsInteger(40);
    C.Client.Post();
    C.Find(2);
    C.Client.Edit();
    C.Client.FieldByName("name")->SetAsString("TWO");
    // Clear makes the value null, not 0, so the check further down asks for n is null.
    C.Client.FieldByName("n")->Clear();
    C.Client.Post();
    C.Find(3);
    C.Client.Delete();
    std::vector<std::string> Errors;
    C.Client.SetOnReconcileError([&](TClientDataSet*, const EUpdateError& E, TUpdateKind, TReconcileAction&) {
        Errors.push_back(E.Message());
    });
    // An error limit of -1 means that no number of errors stops the batch. The result is the
    // number of records refused.
    EXPECT_EQ(C.Client.ApplyUpdates(-1), 0);
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(Errors.empty()) << Errors.front();
    EXPECT_EQ(C.Client.ChangeCount(), 0);
    EXPECT_EQ(C.Source->DBFlags(), 0) << "the batch's transaction is over";

    // Committed: another connection sees every change.
    auto Other = F.Connect();
    // Three rows plus one insert less one delete leaves three, so the count alone proves little.
    // The queries after it look at each changed row.
    EXPECT_EQ(F.Int("select count(*) from t", Other.get()), 3);
    EXPECT_EQ(F.Int("select n from t where id = 4 and name = 'four'", Other.get()), 40);
    EXPECT_EQ(F.Int("select count(*) from t where id = 2 and name = 'TWO' and n is null", Other.get()), 1);
    EXPECT_EQ(F.Int("select count(*) from t where id = 3", Other.get()), 0);
}

TEST_P(DatasetProvider, AChangeByAnotherConnectionIsAnUpdateErrorAndNothingIsOverwritten) {
    TProviderTables F(GetParam().Library);
    TClientOverQuery C(F);
    auto Other = F.Connect();
    // The client has already fetched row 1 as 'one', so this committed change makes its copy
    // stale.
    F.Exec("update t set name = 'theirs' where id = 1", Other.get());
    F.Exec("commit", Other.get());

    C.Find(1);
    C.Client.Edit();
    C.Client.FieldByName("name")->SetAsString("mine");
    C.Client.Post();
    // Row 2 has no conflict. It shows that a refused record does not keep the others in the batch
    // from being applied: one error is returned, and n = 22 still reaches the table.
    C.Find(2);
    C.Client.Edit();
    C.Client.FieldByName("n")->SetAsInteger(22);
    C.Client.Post();
    std::vector<std::string> Errors;
    C.Client.SetOnReconcileError([&](TClientDataSet*, const EUpdateError& E, TUpdateKind Kind, TReconcileAction&) {
        EXPECT_EQ(Kind, ukModify);
        Errors.push_back(E.Message());
    });
    EXPECT_EQ(C.Client.ApplyUpdates(-1), 1);
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_NE(Errors[0].find("changed by another user"), std::string::npos) << Errors[0];
    EXPECT_EQ(C.Client.ChangeCount(), 1) << "the refused change stays with the client";
    // The commit leaves this connection without an open transaction, so the reads after it begin a
    // new one.
    F.Exec("commit", Other.get());
    EXPECT_EQ(F.Int("select count(*) from t where id = 1 and name = 'theirs'", Other.get()), 1);
    EXPECT_EQ(F.Int("select n from t where id = 2", Other.get()), 22);
}

TEST_P(DatasetProvider, AStatementFailureCarriesTheDatabasesCode) {
    TProviderTables F(GetParam().Library);
    TClientOverQuery C(F);
    C.Client.Append();
    C.Client.FieldByName("id")->SetAsInteger(1); // the key is taken
    C.Client.FieldByName("name")->SetAsString("again");
    C.Client.Post();
    // Code starts at 0, so the comparison with -193 also fails if the handler is not called at
    // all.
    int Code = 0;
    C.Client.SetOnReconcileError(
        [&](TClientDataSet*, const EUpdateError& E, TUpdateKind, TReconcileAction&) { Code = E.ErrorCode(); });
    EXPECT_EQ(C.Client.ApplyUpdates(-1), 1);
    EXPECT_EQ(Code, -193) << "primary key not unique";
    EXPECT_EQ(C.Source->DBFlags(), 0);
}

TEST_P(DatasetProvider, OnUpdateRecordAppliesARecordOnlyWhenItSaysSo) {
    // Set has no effect in the row without a handler. In the second row the handler runs but
    // leaves Action at the uaFail it came in with. Only uaApplied makes PSUpdateRecord return
    // true; uaSkip gives false, just like failing.
    struct Case {
        bool Handler;
        TUpdateAction Set;
        bool Applied;
    } Cases[] = {{false, uaFail, false}, {true, uaFail, false}, {true, uaSkip, false}, {true, uaApplied, true}};
    TProviderTables F(GetParam().Library);
    for (const Case& K : Cases) {
        auto DS = F.Dataset("select id from t");
        int Calls = 0;
        if (K.Handler)
            DS->SetOnUpdateRecord([&](TDataSet* Delta, TUpdateKind Kind, TUpdateAction& Action) {
                ++Calls;
                EXPECT_EQ(Delta, nullptr);
                EXPECT_EQ(Kind, ukDelete);
                EXPECT_EQ(Action, uaFail);
                if (K.Set != uaFail)
                    Action = K.Set;
            });
        EXPECT_EQ(DS->PSUpdateRecord(ukDelete, nullptr), K.Applied);
        EXPECT_EQ(Calls, K.Handler ? 1 : 0);
    }
}

TEST_P(DatasetProvider, ParametersTravelToTheProviderAndBack) {
    TProviderTables F(GetParam().Library);
    auto DS = F.Dataset("select id from t where id >= :lo and name <> :name");
    // lo gets a value and a type, name only a type. The provider's list must show both types
    // translated, nptInput to ptInput and nptInputOutput to ptInputOutput.
    DS->ParamByName("lo")->SetAsInteger(2);
    DS->ParamByName("lo")->SetParamType(nptInput);
    DS->ParamByName("name")->SetParamType(nptInputOutput);
    TParams* P = DS->PSGetParams();
    ASSERT_EQ(P->Count(), 2);
    EXPECT_EQ(P->Items(0)->Name(), "lo");
    EXPECT_EQ(P->Items(0)->ParamType(), ptInput);
    EXPECT_EQ(P->Items(0)->AsInteger(), 2);
    EXPECT_EQ(P->Items(1)->ParamType(), ptInputOutput);

    TParams Given;
    // The new values are matched to the query's parameters: id >= 3 and name <> 'x' leaves only
    // row 3. The dataset is opened before they are given, to show that PSSetParams closes it.
    Given.CreateParam(ftInteger, "lo", ptInput)->SetAsInteger(3);
    Given.CreateParam(ftString, "name", ptInput)->SetAsString("x");
    DS->Open();
    DS->PSSetParams(&Given);
    EXPECT_FALSE(DS->Active());
    DS->Open();
    EXPECT_EQ(DS->FieldByName("id")->AsInteger(), 3);
    EXPECT_EQ(DS->RecordCount(), 1);
}

TEST_P(DatasetProvider, ATransactionHoldsTheSessionAndARollbackUndoesTheStatements) {
    TProviderTables F(GetParam().Library);
    auto DS = F.Dataset("select id, name, n from t order by id");
    EXPECT_FALSE(DS->PSInTransaction());
    DS->PSStartTransaction();
    EXPECT_TRUE(DS->PSInTransaction());
    EXPECT_NE(DS->DBFlags(), 0);
    // The statement has question marks instead of names, so the values count by position: 9 goes
    // to id and null to name.
    TParams Values;
    Values.CreateParam(ftInteger, "id", ptInput)->SetAsInteger(9);
    Values.CreateParam(ftString, "name", ptInput)->Clear();
    EXPECT_EQ(DS->PSExecuteStatement("insert into t (id, name) values (?, ?)", &Values), 1);
    EXPECT_EQ(DS->PSExecuteStatement("update t set n = 0 where id > 100", nullptr), 0) << "no row is a count of 0";
    // False asks for a rollback. The insert had reported one row, yet afterwards the other
    // connection finds no row 9 and the session is no longer held.
    DS->PSEndTransaction(false);
    EXPECT_FALSE(DS->PSInTransaction());
    EXPECT_EQ(DS->DBFlags(), 0);
    auto Other = F.Connect();
    EXPECT_EQ(F.Int("select count(*) from t where id = 9", Other.get()), 0);
}

TEST_P(DatasetProvider, ResetShowsCurrentRowsAndTheOrderComesFromTheQuery) {
    TProviderTables F(GetParam().Library);
    auto DS = F.Dataset("select id, name, n from t order by n desc, name");
    DS->Open();
    auto Other = F.Connect();
    F.Exec("insert into t values (4, 'four', 40)", Other.get());
    F.Exec("commit", Other.get());
    // The row is already committed by the other connection, but the open dataset keeps its three
    // rows until PSReset. Row 4 then comes first, since its n of 40 is the highest and the order
    // is descending.
    EXPECT_EQ(DS->RecordCount(), 3);
    DS->PSReset();
    EXPECT_EQ(DS->RecordCount(), 4);
    DS->First();
    EXPECT_EQ(DS->FieldByName("id")->AsInteger(), 4);
    std::unique_ptr<TIndexDef> Order = DS->PSGetDefaultOrder();
    ASSERT_NE(Order, nullptr);
    // The two lists are separate: a descending column appears in DescFields only and is not
    // repeated in Fields.
    EXPECT_EQ(Order->Fields(), "name");
    EXPECT_EQ(Order->DescFields(), "n");
}

} // namespace
