// The read transactions of a cursor's open and first fetch, counted under the engine by the
// fault VFS (one shared WAL read lock per read transaction): the permission check, the count and
// the query's first rows read in one transaction, so the count answered at open is the count of
// the rows the fetches deliver; an opened cursor that has not read yet does not stand in the way
// of a schema change on its connection.
#include <string>
#include <vector>

#include "tests/engine/EngineClient.h"
#include "tests/engine/fault_Vfs.h"

namespace enginetest {
namespace {

class CursorReads : public ::testing::Test {
protected:
    void SetUp() override {
        fault::Install(); // before the connections open their files
        ASSERT_EQ(db.Status, 0);
        ASSERT_EQ(c.Connect(db.ConnectString()), 0) << c.Message();
        ASSERT_EQ(c.Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, label VARCHAR(20))"), 0) << c.Message();
        ASSERT_EQ(c.Exec("INSERT INTO t WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60) "
                         "SELECT i, 'row ' || i FROM n"),
                  0)
            << c.Message();
        ASSERT_EQ(c.Commit(), 0);
    }
    void TearDown() override { fault::Disarm(); }
    // Fetches every row of cursor "R" one by one; the ids in order.
    std::vector<int> FetchAll() {
        std::vector<int> ids;
        std::int32_t id = 0;
        Sqlda out(Lib17(), 1);
        out->sqld = 1;
        out.Var(0).sqltype = DT_INT;
        out.Var(0).sqllen = 4;
        out.Var(0).sqldata = &id;
        for (;;) {
            c.A.dbpp_fetch(&c.Ca, "R", CUR_RELATIVE, 1, out.get(), 0, 0);
            if (c.Code() != 0) break;
            ids.push_back(id);
        }
        EXPECT_EQ(c.Code(), 100) << c.Message();
        return ids;
    }

    TestDatabase db;
    Client c;
};

struct ReadCase {
    const char* name;
    std::uint32_t options;
    bool row_counts;
    int reads; // read transactions of one open, first fetch and close
};

class ReadsPerOpen : public CursorReads, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadsPerOpen, OpenAndFirstFetchReadInOneTransaction) {
    const ReadCase& k = GetParam();
    ASSERT_EQ(c.Exec(std::string("SET TEMPORARY OPTION row_counts = '") + (k.row_counts ? "ON" : "OFF") + "'"), 0)
        << c.Message();
    std::int16_t n = 0;
    ASSERT_EQ(c.Prepare("SELECT id, label FROM t WHERE id = ?", n), 0) << c.Message();
    c.A.dbpp_declare(&c.Ca, "R", nullptr, "test", &n, k.options);
    ASSERT_EQ(c.Code(), 0) << c.Message();
    std::int32_t key = 0, id = 0;
    char label[32] = {};
    Sqlda in(Lib17(), 1), out(Lib17(), 2);
    in->sqld = 1;
    out->sqld = 2;
    in.Var(0).sqltype = DT_INT;
    in.Var(0).sqllen = 4;
    in.Var(0).sqldata = &key;
    out.Var(0).sqltype = DT_INT;
    out.Var(0).sqllen = 4;
    out.Var(0).sqldata = &id;
    out.Var(1).sqltype = DT_STRING;
    out.Var(1).sqllen = sizeof label;
    out.Var(1).sqldata = label;
    constexpr int kOpens = 20;
    fault::Arm(fault::Kind::ReadLock, 0);
    for (int i = 1; i <= kOpens; ++i) {
        key = i * 3;
        c.A.dbpp_open(&c.Ca, "R", nullptr, "test", &n, in.get(), 0, 0, k.options);
        ASSERT_EQ(c.Code(), 0) << c.Message();
        if (k.row_counts) EXPECT_EQ(c.Rows(), 1);
        c.A.dbpp_fetch(&c.Ca, "R", CUR_RELATIVE, 1, out.get(), 0, 0);
        ASSERT_EQ(c.Code(), 0) << c.Message();
        EXPECT_EQ(id, key);
        EXPECT_EQ(std::string(label), "row " + std::to_string(key));
        c.A.dbpp_close(&c.Ca, "R");
    }
    EXPECT_EQ(fault::Count(), kOpens * k.reads);
    fault::Disarm();
    c.Drop(n);
}

INSTANTIATE_TEST_SUITE_P(Cursors, ReadsPerOpen,
                         ::testing::Values(ReadCase{"ReadOnly", CUR_READONLY, false, 1},
                                           ReadCase{"ReadOnlyCounted", CUR_READONLY, true, 1},
                                           ReadCase{"NoScroll", CUR_READONLY | CUR_NOSCROLL, false, 1},
                                           ReadCase{"Insensitive", CUR_READONLY | CUR_INSENSITIVE, true, 1},
                                           // A keyset reads its rowids at open and each row afresh.
                                           ReadCase{"Updatable", CUR_UPDATE, false, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// A block of a keyset (an updatable cursor's, or a read-only cursor's once it went back) reads
// its rows in one read transaction, not one per row, and delivers the same rows.
TEST_F(CursorReads, AKeysetBlockReadsItsRowsInOneTransaction) {
    for (std::uint32_t options : {static_cast<std::uint32_t>(CUR_UPDATE), static_cast<std::uint32_t>(CUR_READONLY)}) {
        std::int16_t n = 0;
        ASSERT_EQ(c.OpenCursor("R", "SELECT id FROM t WHERE id > 5 ORDER BY id DESC", options, n), 0) << c.Message();
        std::vector<std::int32_t> ids(25);
        Sqlda out(Lib17(), 25);
        out->sqld = 25;
        for (int i = 0; i < 25; ++i) {
            out.Var(i).sqltype = DT_INT;
            out.Var(i).sqllen = 4;
            out.Var(i).sqldata = &ids[static_cast<std::size_t>(i)];
        }
        // The last row first: a read-only cursor goes over to its keyset here.
        c.A.dbpp_fetch_array(&c.Ca, "R", CUR_ABSOLUTE, -1, out.get(), 0, 0, 1);
        ASSERT_EQ(c.Code(), 0) << c.Message();
        EXPECT_EQ(ids[0], 6);
        fault::Arm(fault::Kind::ReadLock, 0);
        c.A.dbpp_fetch_array(&c.Ca, "R", CUR_ABSOLUTE, 11, out.get(), 0, 0, 25);
        ASSERT_EQ(c.Code(), 0) << c.Message();
        EXPECT_EQ(c.Rows(), 25);
        EXPECT_EQ(fault::Count(), 1) << "options " << options;
        fault::Disarm();
        for (int i = 0; i < 25; ++i) EXPECT_EQ(ids[static_cast<std::size_t>(i)], 50 - i);
        c.A.dbpp_close(&c.Ca, "R");
        c.Drop(n);
    }
}

TEST_F(CursorReads, TheCountAnsweredAtOpenIsTheCountOfTheRowsFetched) {
    Client other;
    ASSERT_EQ(other.Connect(db.ConnectString()), 0) << other.Message();
    ASSERT_EQ(c.Exec("SET TEMPORARY OPTION row_counts = 'ON'"), 0) << c.Message();
    for (std::uint32_t options : {static_cast<std::uint32_t>(CUR_READONLY), CUR_READONLY | CUR_NOSCROLL}) {
        std::int16_t n = 0;
        std::int32_t count = 0;
        ASSERT_EQ(c.OpenCursor("R", "SELECT id FROM t ORDER BY id", options, n, &count), 0) << c.Message();
        ASSERT_EQ(other.Exec("INSERT INTO t SELECT id + 1000, label FROM t WHERE id <= 5"), 0) << other.Message();
        ASSERT_EQ(other.Commit(), 0);
        const std::vector<int> ids = FetchAll();
        EXPECT_EQ(static_cast<std::int32_t>(ids.size()), count) << "options " << options;
        c.A.dbpp_close(&c.Ca, "R");
        c.Drop(n);
        // The next open counts and reads the rows as they now are.
        ASSERT_EQ(c.OpenCursor("R", "SELECT id FROM t ORDER BY id", options, n, &count), 0) << c.Message();
        EXPECT_EQ(static_cast<std::int32_t>(FetchAll().size()), count);
        EXPECT_EQ(count, 65);
        c.A.dbpp_close(&c.Ca, "R");
        c.Drop(n);
        ASSERT_EQ(other.Exec("DELETE FROM t WHERE id > 1000"), 0);
        ASSERT_EQ(other.Commit(), 0);
    }
}

TEST_F(CursorReads, AnOpenedCursorThatHasNotReadLeavesSchemaChangesFree) {
    std::int16_t n = 0;
    ASSERT_EQ(c.OpenCursor("R", "SELECT id FROM t ORDER BY id", CUR_READONLY, n), 0) << c.Message();
    EXPECT_EQ(c.Exec("CREATE TABLE other_table (a INT)"), 0) << c.Message();
    EXPECT_EQ(c.Exec("DROP TABLE other_table"), 0) << c.Message();
    ASSERT_EQ(c.Commit(), 0);
    // A second cursor's open takes the check over; the first one still reads its rows.
    std::int16_t m = 0;
    ASSERT_EQ(c.Prepare("SELECT count(*) FROM t", m), 0);
    c.A.dbpp_declare(&c.Ca, "S", nullptr, "test", &m, CUR_READONLY);
    c.A.dbpp_open(&c.Ca, "S", nullptr, "test", &m, nullptr, 0, 0, CUR_READONLY);
    ASSERT_EQ(c.Code(), 0) << c.Message();
    const std::vector<int> ids = FetchAll();
    ASSERT_EQ(ids.size(), 60u);
    EXPECT_EQ(ids.front(), 1);
    EXPECT_EQ(ids.back(), 60);
    c.A.dbpp_close(&c.Ca, "S");
    c.A.dbpp_close(&c.Ca, "R");
    c.Drop(m);
    c.Drop(n);
}

} // namespace
} // namespace enginetest
