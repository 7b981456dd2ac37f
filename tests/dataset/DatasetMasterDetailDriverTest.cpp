// Master/detail over the statement test driver: what the detail's statement is asked to do when the
// master moves, closes and opens, seen in the driver's log.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "DsMemDriver.h"

using namespace orvan;
using namespace dstest;

namespace {

int Count(const TLog& Log, const std::string& Entry) {
    return static_cast<int>(std::count(Log.begin(), Log.end(), Entry));
}

TEST(DatasetMasterDetailDriver, TheDetailStatementRunsAgainOnlyForNewMasterValues) {
    TDsFixture Master;
    TMemResult Rows = IdNameRows(4);
    Rows.Rows[1][0] = Variant(1); // masters 1, 1, 3, 4
    Master.Query("select ID, NAME from m", Rows);
    TDataSource Source(nullptr);
    Source.SetDataSet(&Master.DS);
    TDsFixture Detail;
    Detail.Query("select ID, NAME from d where ID = :ID", IdNameRows(2, 100));
    Detail.DS.SetDataSource(&Source);
    int Closes = 0;
    Detail.DS.SetBeforeClose([&](TDataSet*) { ++Closes; });
    Master.DS.Open();
    Detail.DS.Open();
    EXPECT_EQ(Detail.DS.ParamByName("ID")->AsInteger(), 1);
    EXPECT_FALSE(Detail.DS.ParamByName("ID")->Bound());
    const int Prepares = Count(Detail.Log, "PrepareOpen:select ID, NAME from d where ID = :ID");
    Detail.Log.clear();

    Master.DS.Next(); // the same ID
    EXPECT_EQ(Count(Detail.Log, "Open(read)"), 0);
    Master.DS.Next(); // ID 3
    EXPECT_EQ(Count(Detail.Log, "Open(read)"), 1);
    EXPECT_EQ(Count(Detail.Log, "Close"), 1);
    EXPECT_EQ(Detail.DS.ParamByName("ID")->AsInteger(), 3);
    EXPECT_EQ(Detail.DS.FieldByName("ID")->AsInteger(), 100) << "the re-run stands on its first row";
    Master.DS.Last(); // ID 4
    EXPECT_EQ(Count(Detail.Log, "Open(read)"), 2);
    EXPECT_EQ(Detail.DS.ParamByName("ID")->AsInteger(), 4);
    EXPECT_EQ(Closes, 0) << "the detail is re-run in place, not closed";
    EXPECT_EQ(Count(Detail.Log, "PrepareOpen:select ID, NAME from d where ID = :ID"), 0)
        << "and stays prepared (" << Prepares << " preparation at the open)";
    EXPECT_TRUE(Detail.DS.Active());

    // A closed master leaves the detail alone; opening it again re-runs the detail for its first row.
    Master.DS.Close();
    EXPECT_TRUE(Detail.DS.Active());
    Master.DS.Open();
    EXPECT_EQ(Detail.DS.ParamByName("ID")->AsInteger(), 1);
    EXPECT_EQ(Count(Detail.Log, "Open(read)"), 3);
}

} // namespace
