// Scrolling: absolute and relative fetches in both directions, single rows and blocks, past both
// ends with the sqlerrd[2] answers, for every kind of cursor (streaming, remembering, keyset).
#include <cctype>
#include <fstream>
#include <string>
#include <vector>

#include "tests/engine/EngineClient.h"

namespace enginetest {
namespace {

constexpr int kRows = 60;

// Each test gets its own database whose table t holds ids 1 to 60, so with ORDER BY id a row's id
// equals its position and the expected ids can be read as positions. Open and Fetch share the
// cursor name "SC"; a test that opens it again closes it first.
class ScrollFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(db.Status, 0);
        ASSERT_EQ(c.Connect(db.ConnectString()), 0) << c.Message();
        ASSERT_EQ(c.Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, label VARCHAR(20))"), 0) << c.Message();
        // The recursion starts at 1 and adds one while i < 60, so the last row made is 60, not 59.
        ASSERT_EQ(c.Exec("INSERT INTO t WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60) "
                         "SELECT i, 'row ' || i FROM n"),
                  0)
            << c.Message();
        // The commit is what lets the second connections some tests open see these 60 rows.
        ASSERT_EQ(c.Commit(), 0);
    }
    // Frees the SQLDA the last Fetch left behind; it is null when the test never called Fetch. The
    // client is a member and still alive here, so its free function can be called.
    void TearDown() override {
        if (da) c.A.free_sqlda(da);
    }

    // Opens `cursor` over the query with the options; sets up an SQLDA of `width` integer rows.
    int Open(const std::string& sql, std::uint32_t options, std::int32_t* rowcount = nullptr) {
        // The statement number ends with this call, so a caller can close "SC" but has no number
        // with which to drop the statement. A test that needs the number calls OpenCursor itself.
        std::int16_t n = 0;
        return c.OpenCursor("SC", sql, options, n, rowcount);
    }
    // A copy of the SQLCA fields taken right after a fetch, so that a test can hold several
    // answers side by side while further calls overwrite the SQLCA.
    struct Answer {
        int code;
        int errd2;
        int first; // id of the first row delivered, 0 when none
    };
    // Builds a fresh SQLDA with one descriptor per row, since the queries read here have a single
    // column, and asks for `width` rows in one array fetch. `consecutive` also checks that the ids
    // rise by one within the block; pass false for a query whose ids have gaps, repeat or descend.
    Answer Fetch(std::uint16_t orientation, int offset, int width, bool consecutive = true) {
        if (da) c.A.free_sqlda(da);
        da = c.A.alloc_sqlda(static_cast<std::uint32_t>(width));
        da->sqld = static_cast<std::int16_t>(width);
        // Zeroing first means a slot that no row reached reads 0. The resize may move the buffer,
        // so it has to come before the loop that stores the slot addresses in the SQLDA.
        ids.assign(static_cast<std::size_t>(width), 0);
        for (int i = 0; i < width; ++i) {
            da->sqlvar[i].sqltype = DT_INT | DT_NULLABLE;
            da->sqlvar[i].sqllen = 4;
            da->sqlvar[i].sqldata = &ids[static_cast<std::size_t>(i)];
        }
        c.A.dbpp_fetch_array(&c.Ca, "SC", orientation, offset, da, 0, 0, static_cast<std::uint16_t>(width));
        // On 100 sqlerrd[2] is an overshoot, not a row count, and may be as large as 39 for a
        // single-row fetch, so it must not be used to index ids. A negative code counts as no rows
        // here too, although errd2 is still handed on unchanged.
        const int rows = c.Ca.sqlcode >= 0 && c.Ca.sqlcode != 100 ? c.Ca.sqlerrd[2] : 0;
        for (int i = 1; consecutive && i < rows; ++i)
            EXPECT_EQ(ids[static_cast<std::size_t>(i)], ids[0] + i) << "rows of a block follow each other";
        return {c.Ca.sqlcode, c.Ca.sqlerrd[2], rows > 0 ? ids[0] : 0};
    }

    TestDatabase db;
    Client c;
    // Owned by the fixture: every Fetch frees the one before and allocates its own, and TearDown
    // frees the last.
    SQLDA* da = nullptr;
    // The host variables the descriptors in `da` point into; both are renewed together in Fetch.
    std::vector<std::int32_t> ids;
};

// One move and its expected answer. The moves run one after another on the same open cursor, so a
// relative offset counts from where the step before left it.
struct Step {
    const char* what;
    std::uint16_t orientation;
    int offset;
    int width;
    int code;
    int errd2; // rows delivered; on 100: rows beyond the position before the first / after the last row
    int first;
};

// With 60 rows, position 0 is before the first and 61 after the last, and a negative absolute
// offset k means 61 + k. A block leaves the cursor on its last delivered row: after 51 to 60 it
// stands on 60, so the next move aims at 61 and overshoots by 0. Absolute 100 gives 100 - 61 = 39;
// absolute -100 aims at 61 - 100 = -39. Inserting or reordering a step changes what the relative
// steps after it must answer.
const Step kScroll[] = {
    {"first block", CUR_ABSOLUTE, 1, 25, 0, 25, 1},
    {"next block", CUR_RELATIVE, 1, 25, 0, 25, 26},
    {"last, partial block", CUR_RELATIVE, 1, 25, 0, 10, 51},
    {"next runs past the end", CUR_RELATIVE, 1, 25, 100, 0, 0},
    {"block back from after the end", CUR_RELATIVE, -25, 25, 0, 25, 36},
    {"last block from the end", CUR_ABSOLUTE, -25, 25, 0, 25, 36},
    {"last row", CUR_ABSOLUTE, -1, 1, 0, 1, 60},
    {"absolute 0 is before the start", CUR_ABSOLUTE, 0, 1, 100, 0, 0},
    {"back from before the start", CUR_RELATIVE, -1, 1, 100, -1, 0},
    {"forward from before the start", CUR_RELATIVE, 1, 1, 0, 1, 1},
    {"one past the last", CUR_ABSOLUTE, 61, 1, 100, 0, 0},
    {"far past the last", CUR_ABSOLUTE, 100, 1, 100, 39, 0},
    {"into the middle", CUR_ABSOLUTE, 30, 1, 0, 1, 30},
    {"refetch the current row", CUR_RELATIVE, 0, 1, 0, 1, 30},
    {"block back to the first row", CUR_RELATIVE, -29, 25, 0, 25, 1},
    {"before the start from the end", CUR_ABSOLUTE, -61, 1, 100, 0, 0},
    {"block across the end", CUR_ABSOLUTE, 58, 25, 0, 3, 58},
    {"block wholly before the start", CUR_ABSOLUTE, -100, 25, 100, -39, 0},
    {"relative from before the start", CUR_RELATIVE, 5, 3, 0, 3, 5},
    {"previous row", CUR_RELATIVE, -3, 1, 0, 1, 4},
};

// The name becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores.
struct CursorKind {
    const char* name;
    std::uint32_t options;
};

class Scroll : public ScrollFixture, public ::testing::WithParamInterface<CursorKind> {};

// The steps use EXPECT, so the walk goes on after a mismatch; a cursor that went astray in one
// step can fail the relative ones behind it, which makes the first failure reported the one to
// look at.
TEST_P(Scroll, EveryMoveLandsWhereSqlAnywhereWouldPutIt) {
    ASSERT_EQ(Open("SELECT id FROM t ORDER BY id", GetParam().options), 0) << c.Message();
    for (const auto& s : kScroll) {
        const Answer a = Fetch(s.orientation, s.offset, s.width);
        EXPECT_EQ(a.code, s.code) << s.what;
        EXPECT_EQ(a.errd2, s.errd2) << s.what;
        EXPECT_EQ(a.first, s.first) << s.what;
    }
}

// CUR_NOSCROLL is not among the kinds because the walk goes backwards; such a cursor has its own
// test below.
INSTANTIATE_TEST_SUITE_P(Kinds, Scroll,
                         ::testing::Values(CursorKind{"ReadOnlyDynamic", CUR_READONLY},
                                           CursorKind{"Insensitive", CUR_READONLY | CUR_INSENSITIVE},
                                           CursorKind{"FixedScroll", CUR_READONLY | CUR_SCROLL},
                                           CursorKind{"Updatable", CUR_UPDATE},
                                           CursorKind{"DefaultOptions", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScrollFixture, LastBlockOfAShortResultIsTheWholeResult) {
    ASSERT_EQ(Open("SELECT id FROM t WHERE id <= 10 ORDER BY id", CUR_READONLY), 0);
    // With 10 rows the block starts at 11 - 25 = -14, before the first row, but its 25 positions
    // reach up to 10. The part that overlaps the result is delivered with code 0, unlike a block
    // that lies wholly before the start, which answers 100.
    const Answer a = Fetch(CUR_ABSOLUTE, -25, 25);
    EXPECT_EQ(a.code, 0);
    EXPECT_EQ(a.errd2, 10);
    EXPECT_EQ(a.first, 1);
}

TEST_F(ScrollFixture, AFetchFarPastTheEndTellsHowManyRowsTheResultHas) {
    // With row_counts OFF the open answers an estimate; the overshoot of a positioning fetch far past
    // the end is exact, for a result not read yet as for one read to its end.
    ASSERT_EQ(c.Exec("SET TEMPORARY OPTION row_counts = 'OFF'"), 0) << c.Message();
    const std::uint32_t kinds[] = {CUR_READONLY, CUR_READONLY | CUR_INSENSITIVE, CUR_UPDATE};
    for (std::uint32_t options : kinds) {
        std::int32_t estimate = 0;
        ASSERT_EQ(Open("SELECT id FROM t WHERE id > 23 ORDER BY id", options, &estimate), 0) << c.Message();
        // The first pass meets a result whose end has not been reached, the second the same cursor
        // already standing after its last row; both must answer the same number.
        for (int pass = 0; pass < 2; ++pass) {
            // No SQLDA is passed: the fetch is there to move the cursor and report the overshoot,
            // not to deliver values.
            c.A.dbpp_fetch(&c.Ca, "SC", CUR_ABSOLUTE, 0x7fffffff, nullptr, 0, 0);
            EXPECT_EQ(c.Ca.sqlcode, 100);
            // Ids 24 to 60 are 37 rows, so the position after the last is 38 and the overshoot is
            // the offset minus 38. A caller gets the row count back as offset - sqlerrd[2] - 1.
            EXPECT_EQ(c.Ca.sqlerrd[2], 0x7fffffff - 38) << "37 rows, options " << options;
        }
        EXPECT_EQ(Fetch(CUR_RELATIVE, -1, 1).first, 60) << "the cursor stands after the last row";
        c.A.dbpp_close(&c.Ca, "SC");
    }
}

TEST_F(ScrollFixture, UpdatableCursorOverALimitedQueryScrollsLikeAReadOnlyOne) {
    // A re-read by rowid cannot be answered without running the limited query again, so this
    // cursor keeps no keyset; it still scrolls both ways.
    ASSERT_EQ(Open("SELECT id FROM t ORDER BY id LIMIT 30 OFFSET 10", CUR_UPDATE), 0) << c.Message();
    // The limited result is ids 11 to 40 at positions 1 to 30, so an id is its position plus 10.
    // The block from 1 ends on position 25, the next finds the 5 rows left and ends on 30, and 28
    // back from there is position 2, id 12.
    EXPECT_EQ(Fetch(CUR_ABSOLUTE, -1, 1).first, 40);
    EXPECT_EQ(Fetch(CUR_ABSOLUTE, 1, 25).first, 11);
    EXPECT_EQ(Fetch(CUR_RELATIVE, 1, 25).errd2, 5);
    EXPECT_EQ(Fetch(CUR_RELATIVE, -28, 1).first, 12);
}

TEST_F(ScrollFixture, NoScrollCursorReadsForwardAndRefusesToGoBack) {
    ASSERT_EQ(Open("SELECT id FROM t ORDER BY id", CUR_READONLY | CUR_NOSCROLL), 0);
    EXPECT_EQ(Fetch(CUR_RELATIVE, 1, 25).first, 1);
    // A block leaves the cursor on its last row, here 25, and offset 0 reads that row again
    // without moving.
    EXPECT_EQ(Fetch(CUR_RELATIVE, 0, 1).first, 25) << "the current row can be read again";
    EXPECT_EQ(Fetch(CUR_RELATIVE, 1, 25).first, 26);
    // The cursor stands on 50, so this aims at row 25, which has already gone by; the answer is an
    // error code, not 100.
    EXPECT_EQ(Fetch(CUR_RELATIVE, -25, 25).code, -668);
}

TEST_F(ScrollFixture, AValueThatCannotBeStoredEndsTheBlockAtItsRow) {
    // Row 13 holds a text no INT variable takes: a block read through it delivers the 12 rows
    // before, answers -157 and stands on row 13; reading on continues after it. The same for a
    // streaming cursor of each kind and for one that remembers its rows.
    ASSERT_EQ(c.Exec("UPDATE t SET label = 'x' WHERE id = 13"), 0) << c.Message();
    for (const std::uint32_t options : {std::uint32_t{CUR_READONLY | CUR_NOSCROLL}, std::uint32_t{CUR_READONLY},
                                        std::uint32_t{CUR_READONLY | CUR_INSENSITIVE}}) {
        // The CASE gives the text 'x' for row 13 and the integer id for the others, so the
        // conversion to the INT variable fails in the middle of a block rather than at its start.
        ASSERT_EQ(Open("SELECT CASE WHEN label = 'x' THEN label ELSE id END FROM t ORDER BY id", options), 0)
            << c.Message();
        const Answer failed = Fetch(CUR_RELATIVE, 1, 25);
        EXPECT_EQ(failed.code, -157) << "options " << options;
        EXPECT_EQ(failed.errd2, 12) << "options " << options;
        // Fetch reports `first` as 0 for a negative code, so the delivered rows are checked in the
        // buffer itself: slot 11 is the twelfth row.
        EXPECT_EQ(ids[11], 12) << "options " << options;
        const Answer next = Fetch(CUR_RELATIVE, 1, 25);
        EXPECT_EQ(next.code, 0) << "options " << options;
        EXPECT_EQ(next.errd2, 25) << "options " << options;
        // The cursor stands on the failed row 13, so one forward is 14. That block ends on 38, and
        // the last one holds 39 to 60, which is 22 rows.
        EXPECT_EQ(next.first, 14) << "options " << options;
        const Answer last = Fetch(CUR_RELATIVE, 1, 25);
        EXPECT_EQ(last.code, 0) << "options " << options;
        EXPECT_EQ(last.errd2, 22) << "the last block holds rows 39 to 60; options " << options;
        EXPECT_EQ(last.first, 39) << "options " << options;
        EXPECT_EQ(Fetch(CUR_RELATIVE, 1, 25).code, 100) << "options " << options;
        c.A.dbpp_close(&c.Ca, "SC");
    }
}

TEST_F(ScrollFixture, FetchOnAnUnopenedOrUnknownCursorIsAnError) {
    // Walks the cursor through its states: -170 while the name is not declared, -180 once declared
    // but not open, -172 for opening it twice, and -180 again for closing it twice.
    EXPECT_EQ(Fetch(CUR_RELATIVE, 1, 1).code, -170);
    std::int16_t n = 0;
    ASSERT_EQ(c.Prepare("SELECT id FROM t", n), 0);
    c.A.dbpp_declare(&c.Ca, "SC", nullptr, "test", &n, CUR_READONLY);
    EXPECT_EQ(Fetch(CUR_RELATIVE, 1, 1).code, -180);
    c.A.dbpp_open(&c.Ca, "SC", nullptr, "test", &n, nullptr, 0, 0, CUR_READONLY);
    ASSERT_EQ(c.Code(), 0);
    c.A.dbpp_open(&c.Ca, "SC", nullptr, "test", &n, nullptr, 0, 0, CUR_READONLY);
    EXPECT_EQ(c.Code(), -172);
    // This close answers 0, which shows that the refused second open left the first one in place.
    c.A.dbpp_close(&c.Ca, "SC");
    EXPECT_EQ(c.Code(), 0);
    c.A.dbpp_close(&c.Ca, "SC");
    EXPECT_EQ(c.Code(), -180);
}

TEST_F(ScrollFixture, SqldaSmallerThanTheBlockIsNeverOverrun) {
    ASSERT_EQ(Open("SELECT id FROM t ORDER BY id", CUR_READONLY), 0);
    // Room for 3 rows while 25 are asked for: 3 arrive, nothing beyond is written.
    std::vector<std::int32_t> store(4, -7);
    // Allocated apart from the fixture's `da` because its size must differ from the row count
    // asked for; the test therefore frees it itself.
    SQLDA* small = c.A.alloc_sqlda(3);
    small->sqld = 3;
    for (int i = 0; i < 3; ++i) {
        small->sqlvar[i].sqltype = DT_INT;
        small->sqlvar[i].sqldata = &store[static_cast<std::size_t>(i)];
    }
    // The row count says 25 while sqld has room for 3 rows of one column; the smaller of the two
    // must decide.
    c.A.dbpp_fetch_array(&c.Ca, "SC", CUR_ABSOLUTE, 1, small, 0, 0, 25);
    EXPECT_EQ(c.Code(), 0);
    EXPECT_EQ(c.Rows(), 3);
    EXPECT_EQ(store[2], 3);
    // The fourth element has no descriptor, so it keeps its -7 unless the fetch writes beyond the
    // third row.
    EXPECT_EQ(store[3], -7);
    c.A.free_sqlda(small);
}

// Since 0 in `expected` stands for an estimate, a case cannot ask for an exact count of zero rows.
struct CountCase {
    const char* what;
    const char* row_counts;
    const char* sql;
    std::uint32_t options;
    int expected; // exact count, or 0 = "a negative estimate"
};

class RowCounts : public ScrollFixture, public ::testing::WithParamInterface<CountCase> {};

TEST_P(RowCounts, OpenAnswersExactCountsOrNegativeEstimates) {
    const auto& p = GetParam();
    // The option has to be set before the open, because the count or estimate is answered by the
    // open itself.
    ASSERT_EQ(c.Exec(std::string("SET TEMPORARY OPTION row_counts = '") + p.row_counts + "'"), 0) << c.Message();
    std::int32_t rows = 0;
    ASSERT_EQ(Open(p.sql, p.options, &rows), 0) << c.Message();
    // The sign tells the two answers apart: an exact count is positive, an estimate negative. The
    // size of an estimate is not checked here.
    if (p.expected > 0) EXPECT_EQ(rows, p.expected) << p.what;
    else EXPECT_LT(rows, 0) << p.what;
    // The count does not disturb reading.
    EXPECT_EQ(Fetch(CUR_ABSOLUTE, 1, 1).code, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RowCounts,
    ::testing::Values(CountCase{"all rows, counted", "ON", "SELECT id FROM t", CUR_READONLY, 60},
                      CountCase{"filtered, counted", "ON", "SELECT id FROM t WHERE id > 50", CUR_READONLY, 10},
                      CountCase{"expression, counted", "ON", "SELECT count(*) FROM t", CUR_READONLY, 1},
                      CountCase{"all rows, estimated", "OFF", "SELECT id FROM t", CUR_READONLY, 0},
                      CountCase{"filtered, estimated", "OFF", "SELECT id FROM t WHERE id > 50", CUR_READONLY, 0},
                      CountCase{"join, estimated", "OFF", "SELECT a.id FROM t a, t b WHERE a.id = b.id", CUR_READONLY, 0},
                      CountCase{"updatable keyset, counted", "ON", "SELECT id FROM t WHERE id <= 7", CUR_UPDATE, 7}),
    [](const auto& info) {
        // Test names may hold letters, digits and underscores, so each other character becomes an
        // underscore: "all rows, counted" turns into "all_rows__counted". Two descriptions that
        // differ in punctuation alone would collide.
        std::string name = info.param.what;
        for (auto& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// An estimate is remembered by the statement between its opens; every change of the table, by
// this connection or another, shows in a later estimate (another connection's from the open
// after this connection read again).
TEST_F(ScrollFixture, EstimatesFollowChangesOfTheTable) {
    ASSERT_EQ(c.Exec("SET TEMPORARY OPTION row_counts = 'OFF'"), 0) << c.Message();
    std::int16_t n = 0;
    std::int32_t rows = 0;
    ASSERT_EQ(c.OpenCursor("SC", "SELECT id FROM t", CUR_READONLY, n, &rows), 0) << c.Message();
    EXPECT_EQ(rows, -60);
    // Closes and opens the same prepared statement without preparing it again, which is what
    // brings an estimate remembered by the statement into play. It leaves the cursor open and
    // returns the open's sqlerrd[2].
    auto reopen = [&] {
        c.A.dbpp_close(&c.Ca, "SC");
        c.A.dbpp_open(&c.Ca, "SC", nullptr, "test", &n, nullptr, 0, 0, CUR_READONLY);
        EXPECT_EQ(c.Ca.sqlcode, 0) << c.Message();
        return c.Ca.sqlerrd[2];
    };
    EXPECT_EQ(reopen(), -60);
    ASSERT_EQ(c.Exec("INSERT INTO t VALUES (70, 'own')"), 0) << c.Message();
    // The table has 61 rows now, yet -70 is expected: the estimates in this test follow the
    // highest id, not the number of rows. Deleting id 70 brings it back to -60, and id 90 makes it
    // -90.
    EXPECT_EQ(reopen(), -70) << "this connection's uncommitted insert";
    ASSERT_EQ(c.Commit(), 0);
    EXPECT_EQ(reopen(), -70);
    ASSERT_EQ(c.Exec("DELETE FROM t WHERE id = 70"), 0) << c.Message();
    ASSERT_EQ(c.Commit(), 0);
    EXPECT_EQ(reopen(), -60);

    Client other;
    ASSERT_EQ(other.Connect(db.ConnectString()), 0);
    ASSERT_EQ(other.Exec("INSERT INTO t VALUES (90, 'other')"), 0) << other.Message();
    ASSERT_EQ(other.Commit(), 0);
    // Without this read between the other connection's commit and the reopen, the remembered
    // estimate may still be the old one.
    EXPECT_EQ(Fetch(CUR_ABSOLUTE, 1, 1).first, 1); // a read of this connection
    EXPECT_EQ(reopen(), -90);
    c.A.dbpp_close(&c.Ca, "SC");
}

TEST_F(ScrollFixture, PermanentRowCountsSettingReachesOtherOpenConnections) {
    Client other;
    ASSERT_EQ(other.Connect(db.ConnectString()), 0);
    std::int16_t n = 0;
    std::int32_t rows = 0;
    // Opened before the setting changes, to show that this connection starts out with estimates.
    ASSERT_EQ(other.OpenCursor("O1", "SELECT id FROM t WHERE id > 20", CUR_READONLY, n, &rows), 0);
    EXPECT_LT(rows, 0);
    ASSERT_EQ(c.Exec("SET OPTION PUBLIC.row_counts = 'ON'"), 0) << c.Message();
    // The same connection and the same query, without reconnecting: ids 21 to 60 must now be
    // counted exactly as 40.
    ASSERT_EQ(other.OpenCursor("O2", "SELECT id FROM t WHERE id > 20", CUR_READONLY, n, &rows), 0);
    EXPECT_EQ(rows, 40);
}

// A read-only scrollable cursor that moves back stands on the same rows whatever way it keeps
// them (rowids for a query over one table, the rows themselves otherwise): every move answers
// what the forward read of the same query answered at that position.
class ScrollBackQueries : public ScrollFixture, public ::testing::WithParamInterface<const char*> {
protected:
    // Ids of `width` rows from the move (0 on 100), ids[0] first; code in c.Code().
    std::vector<int> Move(std::uint16_t orientation, int offset, int width) {
        // The queries of this suite descend, skip or repeat ids, so the check for consecutive ids
        // is switched off.
        Answer a = Fetch(orientation, offset, width, false);
        std::vector<int> got;
        // An error gives an empty vector just as the end does; a caller that must tell them apart
        // looks at c.Code().
        if (a.code == 0)
            for (int i = 0; i < a.errd2; ++i) got.push_back(ids[static_cast<std::size_t>(i)]);
        return got;
    }
};

TEST_P(ScrollBackQueries, EveryMoveAnswersTheRowsOfTheForwardRead) {
    const std::string sql = GetParam();
    // The forward-only cursor supplies the reference: what it reads at each position is what the
    // scrolling cursors must answer there.
    ASSERT_EQ(Open(sql, CUR_READONLY | CUR_NOSCROLL), 0) << c.Message();
    std::vector<int> all;
    for (;;) {
        const std::vector<int> got = Move(CUR_RELATIVE, 1, 7);
        if (got.empty()) break;
        all.insert(all.end(), got.begin(), got.end());
    }
    // The loop ends on the first empty block, whatever its cause; this makes sure that it was the
    // end of the rows and not an error.
    ASSERT_EQ(c.Code(), 100);
    // The moves below reach back to rows n - 6 and n / 2 - 2; with 8 rows both are row 2, so the
    // targets stay inside the result.
    ASSERT_GE(all.size(), 8u) << sql;
    c.A.dbpp_close(&c.Ca, "SC");
    const int n = static_cast<int>(all.size());
    // Cuts the wanted range to the rows that exist, as a block fetch does: rows(n - 2, 5) gives
    // the last three.
    auto rows = [&](int from, int count) { // positions from 1
        std::vector<int> v;
        for (int k = from; k < from + count && k <= n; ++k)
            if (k >= 1) v.push_back(all[static_cast<std::size_t>(k - 1)]);
        return v;
    };
    for (std::uint32_t options : {static_cast<std::uint32_t>(CUR_READONLY), CUR_READONLY | CUR_SCROLL,
                                  CUR_READONLY | CUR_INSENSITIVE}) {
        ASSERT_EQ(Open(sql, options), 0) << c.Message();
        // Again one walk, where each relative move starts from the end of the move before. With n
        // = 60: last row 60, then 59, then five back to 54 for a block of 54 to 57.
        const struct {
            const char* what;
            std::uint16_t orientation;
            int offset, width;
            std::vector<int> want;
        } moves[] = {
            {"first three", CUR_ABSOLUTE, 1, 3, rows(1, 3)},
            {"the row before", CUR_RELATIVE, -1, 1, rows(2, 1)},
            {"last row", CUR_ABSOLUTE, -1, 1, rows(n, 1)},
            {"the one before the last", CUR_RELATIVE, -1, 1, rows(n - 1, 1)},
            {"a block back", CUR_RELATIVE, -5, 4, rows(n - 6, 4)},
            {"the middle", CUR_ABSOLUTE, n / 2, 1, rows(n / 2, 1)},
            {"back two", CUR_RELATIVE, -2, 1, rows(n / 2 - 2, 1)},
            {"forward across the end", CUR_ABSOLUTE, n - 2, 5, rows(n - 2, 5)},
            {"from the end", CUR_ABSOLUTE, -3, 3, rows(n - 2, 3)},
            {"first again", CUR_ABSOLUTE, 1, 1, rows(1, 1)},
        };
        for (const auto& m : moves)
            EXPECT_EQ(Move(m.orientation, m.offset, m.width), m.want) << sql << ", " << m.what << ", options " << options;
        c.A.dbpp_close(&c.Ca, "SC");
    }
}

// Each query needs one integer column and at least 8 rows. Those without ORDER BY also rely on two
// runs giving the same order. The tests are named by index, so a query added in the middle
// renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Queries, ScrollBackQueries,
    ::testing::Values("SELECT id FROM t ORDER BY id DESC", "SELECT id FROM t WHERE id % 3 = 0",
                      "SELECT id FROM t WHERE label LIKE 'row 1%' OR id > 50 ORDER BY label",
                      "SELECT id FROM t WHERE id IN (SELECT id * 2 FROM t) ORDER BY id DESC",
                      "SELECT id FROM t ORDER BY id LIMIT 20 OFFSET 5", "SELECT DISTINCT id / 2 FROM t",
                      "SELECT a.id FROM t a JOIN t b ON b.id = a.id + 1 ORDER BY a.id DESC",
                      "SELECT max(id) FROM t GROUP BY id % 9 ORDER BY 1", "SELECT id + 1 FROM t ORDER BY 1 DESC",
                      "SELECT id FROM t UNION ALL SELECT id FROM t WHERE id < 5"));

// The rows a read-only cursor stands on again after going back are read afresh by their rowids:
// what another connection committed meanwhile shows, a row it deleted is no current row (not a
// silent step to its neighbour); an insensitive cursor keeps the values it read.
TEST_F(ScrollFixture, ReadOnlyCursorGoingBackReadsItsRowsAgainByRowid) {
    // A table of its own with v equal to id, so that a value can change while the row keeps its
    // key and place.
    ASSERT_EQ(c.Exec("CREATE TABLE u (id INTEGER PRIMARY KEY, v INT)"), 0) << c.Message();
    ASSERT_EQ(c.Exec("INSERT INTO u SELECT id, id FROM t"), 0) << c.Message();
    ASSERT_EQ(c.Commit(), 0);
    Client other;
    ASSERT_EQ(other.Connect(db.ConnectString()), 0) << other.Message();
    for (std::uint32_t options : {static_cast<std::uint32_t>(CUR_READONLY), CUR_READONLY | CUR_INSENSITIVE}) {
        ASSERT_EQ(Open("SELECT v FROM u WHERE id > 10 ORDER BY id", options), 0) << c.Message();
        // Going to the last row first takes the cursor over the whole result, so rows 57 to 59 are
        // behind it before the other connection changes them.
        EXPECT_EQ(Fetch(CUR_ABSOLUTE, -1, 1).first, 60);
        ASSERT_EQ(other.Exec("UPDATE u SET v = 1059 WHERE id = 59"), 0) << other.Message();
        ASSERT_EQ(other.Exec("DELETE FROM u WHERE id = 58"), 0) << other.Message();
        ASSERT_EQ(other.Commit(), 0);
        // Counted from the end these are ids 59, 58 and 57. The last one checks that the deletion
        // did not shift the positions of the rows around it.
        const Answer changed = Fetch(CUR_ABSOLUTE, -2, 1);
        const Answer deleted = Fetch(CUR_ABSOLUTE, -3, 1);
        const Answer earlier = Fetch(CUR_ABSOLUTE, -4, 1);
        if (options & CUR_INSENSITIVE) {
            EXPECT_EQ(changed.first, 59);
            EXPECT_EQ(deleted.first, 58);
        } else {
            EXPECT_EQ(changed.first, 1059) << "the committed change shows";
            EXPECT_EQ(deleted.code, -197) << "the deleted row is not there to read";
        }
        EXPECT_EQ(earlier.code, 0);
        EXPECT_EQ(earlier.first, 57);
        c.A.dbpp_close(&c.Ca, "SC");
        // Puts back the changed and the deleted row so that the pass with the other cursor kind
        // starts from the same data.
        ASSERT_EQ(other.Exec("UPDATE u SET v = 59 WHERE id = 59"), 0);
        ASSERT_EQ(other.Exec("INSERT INTO u VALUES (58, 58)"), 0);
        ASSERT_EQ(other.Commit(), 0);
    }
}

// Resident memory of this process in KB. The second number in statm counts resident pages, and the
// factor 4 holds for pages of 4 KB; the result is 0 when the file cannot be read.
std::size_t ResidentKb() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * 4;
}

TEST(Streaming, ForwardReadOfALargeResultDoesNotGrowMemory) {
    TestDatabase db;
    ASSERT_EQ(db.Status, 0);
    Client c;
    ASSERT_EQ(c.Connect(db.ConnectString()), 0);
    ASSERT_EQ(c.Exec("CREATE TABLE big (id INTEGER PRIMARY KEY, pad VARCHAR(200))"), 0);
    // printf pads the id with zeros to 200 characters, so every row has the same size and its
    // content can be worked out from its id.
    ASSERT_EQ(c.Exec("INSERT INTO big WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200000) "
                     "SELECT i, printf('%0200d', i) FROM n"),
              0)
        << c.Message();
    ASSERT_EQ(c.Commit(), 0);
    for (std::uint32_t options : {CUR_READONLY | CUR_NOSCROLL, static_cast<std::uint32_t>(CUR_READONLY)}) {
        std::int16_t n = 0;
        ASSERT_EQ(c.OpenCursor("BIG", "SELECT id, pad FROM big", options, n), 0);
        // Two columns by 25 rows: row r has its id in descriptor 2r and its pad in 2r + 1, so row
        // 3 uses 6 and 7.
        SQLDA* da = c.A.alloc_sqlda(50);
        da->sqld = 50;
        std::vector<std::int32_t> ids(25);
        // 256 bytes take the 200 characters and the terminator. The buffers are filled with zeros
        // here, before the first measurement, so they do not count as growth.
        std::vector<std::vector<char>> pads(25, std::vector<char>(256));
        for (int r = 0; r < 25; ++r) {
            da->sqlvar[2 * r].sqltype = DT_INT;
            da->sqlvar[2 * r].sqldata = &ids[static_cast<std::size_t>(r)];
            da->sqlvar[2 * r + 1].sqltype = DT_STRING;
            da->sqlvar[2 * r + 1].sqllen = 256;
            da->sqlvar[2 * r + 1].sqldata = pads[static_cast<std::size_t>(r)].data();
        }
        const std::size_t before = ResidentKb();
        long total = 0;
        for (;;) {
            // The 200000 rows come in 8000 full blocks, and the fetch after them answers 100. An
            // error leaves the loop the same way, which is why the code is checked behind it.
            c.A.dbpp_fetch_array(&c.Ca, "BIG", CUR_RELATIVE, 1, da, 0, 0, 25);
            if (c.Code() != 0) break;
            total += c.Rows();
        }
        const std::size_t after = ResidentKb();
        EXPECT_EQ(c.Code(), 100);
        EXPECT_EQ(total, 200000);
        // 200000 rows of 200 bytes are 40 MB; a streaming read keeps well under a tenth of that.
        EXPECT_LT(after, before + 4096) << "options " << options;
        c.A.free_sqlda(da);
        c.A.dbpp_close(&c.Ca, "BIG");
        c.Drop(n);
    }
}

// Going back on a read-only scrollable cursor over one table holds the rows' rowids, not the rows:
// "last" then "prior" then a walk back over 200000 rows of 200 bytes (40 MB) stays within 16
// bytes a row, and the rows read are the right ones.
TEST(Streaming, ScrollingBackOverALargeResultHoldsRowidsOnly) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers keep freed memory in quarantine or shadow every block: resident memory says
    // nothing about what the cursor holds there.
    GTEST_SKIP() << "resident memory is not the cursor's under a sanitizer";
#endif
    TestDatabase db;
    ASSERT_EQ(db.Status, 0);
    Client c;
    ASSERT_EQ(c.Connect(db.ConnectString()), 0);
    ASSERT_EQ(c.Exec("CREATE TABLE big (id INTEGER PRIMARY KEY, pad VARCHAR(200))"), 0);
    ASSERT_EQ(c.Exec("INSERT INTO big WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200000) "
                     "SELECT i, printf('%0200d', i) FROM n"),
              0)
        << c.Message();
    ASSERT_EQ(c.Commit(), 0);
    std::int16_t n = 0;
    ASSERT_EQ(c.OpenCursor("BIG", "SELECT id, pad FROM big WHERE id > 0 ORDER BY id", CUR_READONLY, n), 0)
        << c.Message();
    SQLDA* da = c.A.alloc_sqlda(50);
    da->sqld = 50;
    std::vector<std::int32_t> ids(25);
    std::vector<std::vector<char>> pads(25, std::vector<char>(256));
    for (int r = 0; r < 25; ++r) {
        da->sqlvar[2 * r].sqltype = DT_INT;
        da->sqlvar[2 * r].sqldata = &ids[static_cast<std::size_t>(r)];
        da->sqlvar[2 * r + 1].sqltype = DT_STRING;
        da->sqlvar[2 * r + 1].sqllen = 256;
        da->sqlvar[2 * r + 1].sqldata = pads[static_cast<std::size_t>(r)].data();
    }
    c.A.dbpp_fetch_array(&c.Ca, "BIG", CUR_ABSOLUTE, 1, da, 0, 0, 25); // the first block streams
    ASSERT_EQ(c.Code(), 0);
    // Measured after the first block, so that what opening and streaming need is already included
    // and the difference shows what going back adds.
    const std::size_t before = ResidentKb();
    // Asking for the last row makes the cursor run through the whole result, the point at which it
    // has to start keeping something for each row.
    c.A.dbpp_fetch_array(&c.Ca, "BIG", CUR_ABSOLUTE, -1, da, 0, 0, 1);
    ASSERT_EQ(c.Code(), 0) << c.Message();
    EXPECT_EQ(ids[0], 200000);
    c.A.dbpp_fetch_array(&c.Ca, "BIG", CUR_RELATIVE, -1, da, 0, 0, 1);
    ASSERT_EQ(c.Code(), 0);
    EXPECT_EQ(ids[0], 199999);
    // The id has 6 digits, so 194 zeros come before it; this shows that the long column is also
    // that of the right row.
    EXPECT_EQ(std::string(pads[0].data()), std::string(200 - 6, '0') + "199999");
    long walked = 0;
    // Walks back in blocks that do not overlap, each read forward: the first is 199974 to 199998,
    // the last 24 to 48. That makes 7999 blocks of 25, or 199975 rows. A wrong first or last id
    // ends the walk early and shows up as a smaller total.
    for (int start = 199974; start >= 1; start -= 25) {
        c.A.dbpp_fetch_array(&c.Ca, "BIG", CUR_ABSOLUTE, start, da, 0, 0, 25);
        if (c.Code() != 0 || ids[0] != start || ids[24] != start + 24) break;
        walked += c.Rows();
    }
    EXPECT_EQ(walked, 199975);
    // Taken while the cursor is still open, so that what it keeps is counted. The limit comes to
    // 3125 KB for the rowids plus 2048 KB of allowance.
    const std::size_t after = ResidentKb();
    // 16 bytes a row of 200000 rows are 3.1 MiB; the rows themselves would be over 40 MB.
    EXPECT_LT(after, before + 200000 * 16 / 1024 + 2048);
    c.A.free_sqlda(da);
    c.A.dbpp_close(&c.Ca, "BIG");
    c.Drop(n);
}

} // namespace
} // namespace enginetest
