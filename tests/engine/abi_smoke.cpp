// First contact with a client library file: a database made by the tool, a connection, a table,
// rows in and out.
#include "tests/engine/EngineClient.h"

namespace enginetest {
namespace {

TEST(AbiSmoke, ToolDatabaseConnectsAndRoundTripsRows) {
    TestDatabase db;
    ASSERT_EQ(db.Status, 0);
    ASSERT_TRUE(Lib17().Loaded()) << Lib17().Error;
    Client c;
    ASSERT_EQ(c.Connect(db.ConnectString()), 0) << c.Message();
    ASSERT_EQ(c.Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(20))"), 0) << c.Message();
    ASSERT_EQ(c.Exec("INSERT INTO t VALUES (1, 'one')"), 0) << c.Message();
    ASSERT_EQ(c.Exec("INSERT INTO t VALUES (2, 'two')"), 0) << c.Message();
    auto rows = c.Query("SELECT id, name FROM t ORDER BY id");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(*rows[1][1], "two");
}

} // namespace
} // namespace enginetest
