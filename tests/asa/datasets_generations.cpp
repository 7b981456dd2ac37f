// The SQL Anywhere datasets over every client-library generation the components support: the
// table a cursor edits is found in each call form (the library names it from generation 5; before,
// the query's text does), a keyed table is edited and a join refused, and a procedure's parameters
// come from the catalog and its outputs back from ExecProc.
#include <gtest/gtest.h>

#include "platform/db/DBConsts.h"
#include "tests/asa/datasets_Support.h"

namespace {

using namespace orvan;

// Runs two scenarios once for each listed client library, each time on a newly created database
// file and a session opened through that library. The file name and the expected generation arrive
// as the test parameter, and SetUp compares the generation with the one the session reports before
// it builds the tables and the procedure, so a run cannot pass on another library's call form. The
// tests then edit through a dataset and count the stored rows with separate queries, or describe a
// procedure and run it.
struct TLibrary {
    const char* File;
    int Generation;
};

class DatasetGenerations : public dstest::TDatasetTest, public ::testing::WithParamInterface<TLibrary> {
protected:
    // Does not call the base SetUp, because the database and the session are made here: the
    // session needs the parameter's library file. A failed ASSERT here keeps the test body from
    // running.
    void SetUp() override {
        File = Dir.File(asatest::UniqueName("asadsgen") + ".db");
        ASSERT_EQ(asatest::CreateDatabase(File), 0);
        Session = asatest::NewDbaSession(File, stServer, GetParam().File);
        Session->Open();
        ASSERT_TRUE(Session->Connected()) << Session->LastError();
        ASSERT_EQ(Session->sql_lib_version, GetParam().Generation);
        Exec("create table t (id int primary key, name varchar(20), day date)");
        Exec("create table u (id int primary key, t_id int)");
        Exec("insert into t values (1, 'one', '1850-01-02'), (2, 'two', '2024-02-29')");
        Exec("insert into u values (1, 1)");
        Exec("create procedure io(in a int, inout b varchar(20), out c int) begin set b = b || '!'; "
             "set c = a * 2; end");
        Exec("commit");
    }
};

TEST_P(DatasetGenerations, AKeyedTableIsEditedAndAJoinIsRefused) {
    auto DS = Dataset("select id, name, day from t order by id", false);
    DS->Open();
    ASSERT_TRUE(DS->CanModify());
    EXPECT_EQ(DS->FieldByName("day")->AsDateTime(), EncodeDate(1850, 1, 2));
    DS->Next();
    DS->Edit();
    DS->FieldByName("name")->SetAsString("TWO");
    DS->FieldByName("day")->SetAsDateTime(EncodeDate(9999, 12, 31));
    DS->Post();
    DS->Append();
    // The day field is left untouched in the appended row, so the row must be stored with a null
    // day and not with a zero date.
    DS->FieldByName("id")->SetAsInteger(3);
    DS->FieldByName("name")->SetAsString("three");
    DS->Post();
    EXPECT_EQ(Text("select count(*) from t where id = 2 and name = 'TWO' and day = '9999-12-31'"), "1");
    EXPECT_EQ(Text("select count(*) from t where id = 3 and name = 'three' and day is null"), "1");
    DS->Close();

    // The same join is written as a comma list and with the JOIN keyword, since a table name taken
    // from the query's text has to be refused in both spellings.
    for (const char* Join : {"select t.id, name from t, u where t.id = u.t_id",
                             "select t.id, t.name from t join u on t.id = u.t_id"}) {
        SCOPED_TRACE(Join);
        auto J = Dataset(Join, false);
        J->Open();
        EXPECT_FALSE(J->CanModify());
        EXPECT_EQ(dstest::MessageOf([&] { J->Edit(); }), SDataSetReadOnly);
    }
}

TEST_P(DatasetGenerations, AProceduresParametersAndOutputs) {
    TAsaStoredProc P(nullptr);
    P.SetSession(Session.get());
    P.SetStoredProcName("DBA.io");
    P.Prepare();
    ASSERT_EQ(P.ParamCount(), 3);
    EXPECT_EQ(P.Params()->GetParam(1)->ParamType(), nptInputOutput);
    P.ParamByName("a")->SetAsInteger(4);
    P.ParamByName("b")->SetAsString("x");
    // The values must outlive UnPrepare, and ExecProc has to start from the unprepared state. With
    // a = 4 and b = "x" the procedure gives c = 4 * 2 = 8 and b = "x!".
    P.UnPrepare();
    P.ExecProc();
    EXPECT_EQ(P.ParamByName("b")->AsString(), "x!");
    EXPECT_EQ(P.ParamByName("c")->AsInteger(), 8);
}

INSTANTIATE_TEST_SUITE_P(CallForms, DatasetGenerations,
                         ::testing::Values(TLibrary{"dbl40t.dll", 4}, TLibrary{"dbl50t.dll", 5},
                                           TLibrary{"dblib6.dll", 6}, TLibrary{"dblib7.dll", 7},
                                           TLibrary{"dblib12.dll", 12}, TLibrary{"dblib17.dll", 17}),
                         [](const auto& Info) { return "Generation" + std::to_string(Info.param.Generation); });

} // namespace
