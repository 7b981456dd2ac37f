// What a connection keeps of the schema for its inserts, across schema changes here or on another
// connection: the autoincrement column of the tables it inserted into (@@identity), and the
// triggers that cut long values while string_rtruncation is OFF.
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/engine/EngineClient.h"

namespace enginetest {
namespace {

struct IdentityCase {
    const char* name;
    const char* before;     // columns of t while the first insert runs
    const char* first;      // that insert, and the @@identity it leaves
    const char* first_identity;
    const char* after;      // columns of t once it is dropped and made again
    const char* seed;       // rows the maker of the new t puts in first ("" none)
    const char* second;     // the insert after the change, and the @@identity it leaves
    const char* second_identity;
};

void PrintTo(const IdentityCase& k, std::ostream* os) {
    *os << k.name;
}

const IdentityCase kCases[] = {
    // The numbering moved to another column: the new column's value, never the old name's.
    {"moved_column", "id INT DEFAULT AUTOINCREMENT PRIMARY KEY, v INT", "INSERT INTO t (id, v) VALUES (7, 0)", "7",
     "v INT, k INT DEFAULT AUTOINCREMENT PRIMARY KEY", "INSERT INTO t (v, k) VALUES (0, 41)",
     "INSERT INTO t (v) VALUES (1)", "42"},
    // The new table numbers nothing: the insert leaves @@identity as it was, though the old
    // column's name is still there.
    {"numbering_gone", "id INT DEFAULT AUTOINCREMENT PRIMARY KEY, v INT", "INSERT INTO t (id, v) VALUES (7, 0)", "7",
     "id INT PRIMARY KEY, v INT", "", "INSERT INTO t (id, v) VALUES (500, 1)", "7"},
    // The old table numbered nothing; the new one does.
    {"numbering_new", "id INT PRIMARY KEY, v INT", "INSERT INTO t (id, v) VALUES (500, 1)", "0",
     "id INT PRIMARY KEY, v INT DEFAULT AUTOINCREMENT", "INSERT INTO t (id, v) VALUES (1, 41)",
     "INSERT INTO t (id) VALUES (2)", "42"},
};

class IdentityAcrossSchemas : public ::testing::TestWithParam<std::tuple<IdentityCase, bool>> {
protected:
    void SetUp() override {
        ASSERT_EQ(db.Status, 0);
        ASSERT_EQ(a.Connect(db.ConnectString()), 0) << a.Message();
        ASSERT_EQ(b.Connect(db.ConnectString()), 0) << b.Message();
    }
    TestDatabase db;
    Client a, b;
};

class CutAcrossSchemas : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ASSERT_EQ(db.Status, 0);
        ASSERT_EQ(a.Connect(db.ConnectString()), 0) << a.Message();
        ASSERT_EQ(b.Connect(db.ConnectString()), 0) << b.Message();
    }
    TestDatabase db;
    Client a, b;
};

TEST_P(IdentityAcrossSchemas, ReadsTheTableAsItNowIs) {
    const auto& [k, same_connection] = GetParam();
    Client& maker = same_connection ? a : b;
    ASSERT_EQ(a.Exec(std::string("CREATE TABLE t (") + k.before + ")"), 0) << a.Message();
    ASSERT_EQ(a.Exec(k.first), 0) << a.Message();
    EXPECT_EQ(a.Scalar("SELECT @@identity"), k.first_identity);
    ASSERT_EQ(a.Commit(), 0);

    ASSERT_EQ(maker.Exec("DROP TABLE t"), 0) << maker.Message();
    ASSERT_EQ(maker.Exec(std::string("CREATE TABLE t (") + k.after + ")"), 0) << maker.Message();
    if (*k.seed) {
        ASSERT_EQ(maker.Exec(k.seed), 0) << maker.Message();
    }
    ASSERT_EQ(maker.Commit(), 0);

    ASSERT_EQ(a.Exec(k.second), 0) << a.Message();
    EXPECT_EQ(a.Scalar("SELECT @@identity"), k.second_identity);
    ASSERT_EQ(a.Commit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, IdentityAcrossSchemas, ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<IdentityCase, bool>>& info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_here" : "_elsewhere");
    });

// One prepared INSERT executed again and again: @@identity follows its table when the table is
// made again with its numbering on another column, by this connection or another one, and then
// again while nothing changes.
TEST_P(CutAcrossSchemas, APreparedInsertFollowsItsTablesNumbering) {
    const bool same_connection = GetParam();
    Client& maker = same_connection ? a : b;
    ASSERT_EQ(a.Exec("CREATE TABLE t (id INT DEFAULT AUTOINCREMENT PRIMARY KEY, v INT, k INT)"), 0) << a.Message();
    ASSERT_EQ(a.Commit(), 0);
    std::int16_t n = 0;
    ASSERT_EQ(a.Prepare("INSERT INTO t (v) VALUES (1)", n), 0) << a.Message();
    auto insert = [&] {
        a.A.dbpp_execute_into(&a.Ca, nullptr, "test", &n, nullptr, nullptr);
        EXPECT_EQ(a.Code(), 0) << a.Message();
        return a.Scalar("SELECT @@identity");
    };
    EXPECT_EQ(insert(), "1");
    EXPECT_EQ(insert(), "2");
    ASSERT_EQ(a.Commit(), 0);
    ASSERT_EQ(maker.Exec("DROP TABLE t"), 0) << maker.Message();
    ASSERT_EQ(maker.Exec("CREATE TABLE t (id INT DEFAULT 0, v INT, k INT DEFAULT AUTOINCREMENT PRIMARY KEY)"), 0)
        << maker.Message();
    ASSERT_EQ(maker.Exec("INSERT INTO t (v, k) VALUES (0, 41)"), 0) << maker.Message();
    ASSERT_EQ(maker.Commit(), 0);
    EXPECT_EQ(insert(), "42");
    EXPECT_EQ(insert(), "43");
    ASSERT_EQ(a.Commit(), 0);
    // Numbering gone: the insert leaves @@identity as it was.
    ASSERT_EQ(maker.Exec("DROP TABLE t"), 0) << maker.Message();
    ASSERT_EQ(maker.Exec("CREATE TABLE t (id INT DEFAULT 0, v INT, k INT)"), 0) << maker.Message();
    ASSERT_EQ(maker.Commit(), 0);
    EXPECT_EQ(insert(), "43");
    EXPECT_EQ(a.Scalar("SELECT count(*) FROM t"), "1");
    ASSERT_EQ(a.Commit(), 0);
    a.Drop(n);
}

// string_rtruncation OFF: a table made after the connection's first cut insert, by the connection
// itself or by another one, has its values cut too, and one dropped and made again with a longer
// column keeps what fits.
TEST_P(CutAcrossSchemas, FollowsTheTablesAsTheyNowAre) {
    const bool same_connection = GetParam();
    Client& maker = same_connection ? a : b;
    ASSERT_EQ(a.Exec("SET TEMPORARY OPTION string_rtruncation = 'OFF'"), 0) << a.Message();
    ASSERT_EQ(a.Exec("CREATE TABLE first_t (v VARCHAR(3))"), 0) << a.Message();
    ASSERT_EQ(a.Exec("INSERT INTO first_t VALUES ('abcdef')"), 0) << a.Message();
    ASSERT_EQ(a.Commit(), 0);

    ASSERT_EQ(maker.Exec("CREATE TABLE t (v VARCHAR(2))"), 0) << maker.Message();
    ASSERT_EQ(a.Exec("INSERT INTO t VALUES ('abcdef')"), 0) << a.Message();
    ASSERT_EQ(a.Commit(), 0);
    ASSERT_EQ(maker.Exec("DROP TABLE t"), 0) << maker.Message();
    ASSERT_EQ(maker.Exec("CREATE TABLE t (v VARCHAR(4))"), 0) << maker.Message();
    ASSERT_EQ(a.Exec("INSERT INTO t VALUES ('abcdef')"), 0) << a.Message();
    ASSERT_EQ(a.Exec("INSERT INTO first_t VALUES ('ghijkl')"), 0) << a.Message();
    ASSERT_EQ(a.Commit(), 0);
    EXPECT_EQ(a.Query("SELECT v FROM t"), (std::vector<Row>{{"abcd"}}));
    EXPECT_EQ(a.Query("SELECT v FROM first_t ORDER BY v"), (std::vector<Row>{{"abc"}, {"ghi"}}));
}

INSTANTIATE_TEST_SUITE_P(Changes, CutAcrossSchemas, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "here" : "elsewhere");
                         });

} // namespace
} // namespace enginetest
