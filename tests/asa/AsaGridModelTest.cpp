// TDBTableModel over a dataset of the bundled engine: the model shows the cursor's rows through the
// data link's window, and an edit through the model is a positioned update the database keeps.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAbstractTableModel>
#include <QApplication>

#include "platform/db/DataSource.h"
#include "platform/forms/DBModel.h"
#include "platform/forms/Forms.h"
#include "tests/asa/AsaTestSupport.h"
#include "tests/support/AsaTestDataset.h"

using namespace orvan;
using namespace asatest;

namespace {

// Fills a table with thirty rows, opens an ordered query on it and reads it through a Qt item
// model that holds five rows at a time. Data runs from the session to the dataset and through the
// data source to the model; the cursor moves on the dataset and the model's window follows. An
// edit goes the other way and is checked with a separate count query.
TEST(AsaGridModel, ShowsTheCursorsRowsAndAnEditThroughTheModelReachesTheDatabase) {
    // Static, because Qt's application object keeps references to argc and argv beyond this call.
    static int Argc = 1;
    static char Arg0[] = "test_asa";
    static char* Argv[] = {Arg0, nullptr};
    InitializeForms(Argc, Argv);

    TTempDir Dir;
    const String File = Dir.File(UniqueName("grid") + ".db");
    ASSERT_EQ(CreateDatabase(File), 0);
    auto Session = NewDbaSession(File, stServer);
    Session->Open();
    ASSERT_TRUE(Session->Connected());
    ASSERT_EQ(ExecImm(*Session, "create table t (id int primary key, name varchar(20))"), 0);
    ASSERT_EQ(ExecImm(*Session, "insert into t (id, name) with recursive r(k) as (select 1 union all select k + 1 "
                                "from r where k < 30) select k, 'row ' + cast(k as varchar(10)) from r"),
              0);
    ASSERT_EQ(ExecImm(*Session, "commit"), 0);

    test::TAsaTestDataset DS;
    DS.SetSession(Session.get());
    DS.SetText("select id, name from t order by id");
    DS.SetReadOnly(false);
    TDataSource Source(nullptr);
    Source.SetDataSet(&DS);
    TDBTableModel Grid(&Source);
    QAbstractItemModelTester Tester(Grid.Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    Grid.SetBufferCount(5);
    DS.Open();
    QAbstractTableModel& M = *Grid.Model();
    auto Ids = [&] {
        std::vector<int> V;
        for (int R = 0; R < M.rowCount(); ++R) V.push_back(M.data(M.index(R, 0)).toInt());
        return V;
    };
    EXPECT_EQ(M.columnCount(), 2);
    EXPECT_EQ(Ids(), (std::vector<int>{1, 2, 3, 4, 5}));
    // From row 1 the cursor goes to row 13, and the window shifts just far enough to hold it as
    // its last row: 13 - 5 + 1 = 9 comes first.
    DS.MoveBy(12);
    EXPECT_EQ(Ids(), (std::vector<int>{9, 10, 11, 12, 13}));
    EXPECT_EQ(DS.FieldByName("id")->AsInteger(), 13);

    // Row 1 of the window is id 10 while the cursor stands on 13, so the edit has to reach the
    // addressed row. dsBrowse afterwards shows that it was posted without a separate call.
    ASSERT_TRUE(M.setData(M.index(1, 1), QStringLiteral("changed"), Qt::EditRole));
    EXPECT_EQ(DS.State(), dsBrowse);
    long long Count = 0;
    ASSERT_EQ(QueryInt(*Session, "select count(*) from t where id = 10 and name = 'changed'", Count), 0);
    EXPECT_EQ(Count, 1);
    EXPECT_EQ(M.data(M.index(1, 1)).toString(), QString("changed"));
    DS.Close();
    EXPECT_EQ(M.rowCount(), 0);
}

} // namespace
