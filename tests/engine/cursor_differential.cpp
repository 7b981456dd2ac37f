// The same queries through the engine's cursors and through SQLite directly on the same file give
// the same rows, in the same order, at block sizes 1, 25 and 1000.
#include <sqlite3.h>

#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "tests/engine/EngineClient.h"

namespace enginetest {
namespace {

// One cell as both sides deliver it: NULL, or the value in the column's kind.
struct Cell {
    // Reads one table in two ways and demands equal results cell by cell. SetUpTestSuite fills and
    // commits table t once; for each pair of block size and cursor options the test then passes
    // the queries to ThroughSqlite, which opens the file itself, and to ThroughEngine, which
    // fetches in blocks into bound buffers. Both turn their rows into Cell values, guided by the
    // query's kinds string, so that a column lands in the same field on either side.
    bool null = true;
    std::int64_t i = 0;
    double d = 0;
    std::string s;
    bool operator==(const Cell& o) const {
        // Fields that a column's kind does not use keep their defaults on both sides, so comparing
        // the three together is enough. Doubles can be compared exactly because b holds eighths,
        // which binary represents without rounding.
        return null == o.null && (null || (i == o.i && d == o.d && s == o.s));
    }
};

struct DiffQuery {
    const char* sql;
    // The length serves as the column count, so there must be one letter for each column selected.
    const char* kinds; // per column: i integer, d double, s text
};

// Rows are compared by position, so a query with several rows needs a complete order. In the
// second one id settles the order among rows whose b is NULL, and the last one covers an empty
// result.
const DiffQuery kQueries[] = {
    {"SELECT id, a, b, c FROM t ORDER BY id", "idds"},
    {"SELECT id, c FROM t WHERE a > 500 ORDER BY b DESC, id", "is"},
    {"SELECT a % 10, count(*), sum(id) FROM t GROUP BY a % 10 ORDER BY 1", "iii"},
    {"SELECT x.id, y.c FROM t x JOIN t y ON y.id = x.id + 1 WHERE x.id % 3 = 0 ORDER BY x.id", "is"},
    {"SELECT id FROM t WHERE c IS NULL ORDER BY id", "i"},
    {"SELECT id, b FROM t WHERE id < 0", "id"},
};

std::vector<std::vector<Cell>> ThroughSqlite(const std::string& file, const DiffQuery& q) {
    std::vector<std::vector<Cell>> rows;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, q.sql, -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    const int n = static_cast<int>(std::strlen(q.kinds));
    while (sqlite3_step(st) == SQLITE_ROW) {
        std::vector<Cell> row(static_cast<std::size_t>(n));
        for (int c = 0; c < n; ++c) {
            Cell& cell = row[static_cast<std::size_t>(c)];
            // Asked before the value is read, since SQLite leaves the type undefined after a
            // conversion.
            cell.null = sqlite3_column_type(st, c) == SQLITE_NULL;
            if (cell.null) continue;
            if (q.kinds[c] == 'i') cell.i = sqlite3_column_int64(st, c);
            else if (q.kinds[c] == 'd') cell.d = sqlite3_column_double(st, c);
            else cell.s = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

std::vector<std::vector<Cell>> ThroughEngine(Client& c, const DiffQuery& q, int block, std::uint32_t options) {
    std::vector<std::vector<Cell>> rows;
    std::int16_t number = 0;
    EXPECT_EQ(c.OpenCursor("DIFF", q.sql, options, number), 0) << c.Message();
    const int n = static_cast<int>(std::strlen(q.kinds));
    // One descriptor covers the whole block, row after row: 4 columns at block size 25 take 100
    // variables, and column 3 of row 2 is number 2 * 4 + 3 = 11, counting from 0.
    SQLDA* da = c.A.alloc_sqlda(static_cast<std::uint32_t>(n * block));
    da->sqld = static_cast<std::int16_t>(n * block);
    // Sized once and not grown later, because the descriptor keeps raw pointers into these
    // vectors.
    std::vector<std::int64_t> ints(static_cast<std::size_t>(n * block));
    std::vector<double> dbls(static_cast<std::size_t>(n * block));
    std::vector<std::vector<char>> texts(static_cast<std::size_t>(n * block), std::vector<char>(64));
    for (int r = 0; r < block; ++r)
        for (int col = 0; col < n; ++col) {
            const std::size_t k = static_cast<std::size_t>(r * n + col);
            SQLVAR& v = da->sqlvar[k];
            if (q.kinds[col] == 'i') {
                v.sqltype = DT_BIGINT | DT_NULLABLE;
                v.sqldata = &ints[k];
            } else if (q.kinds[col] == 'd') {
                v.sqltype = DT_DOUBLE | DT_NULLABLE;
                v.sqldata = &dbls[k];
            } else {
                v.sqltype = DT_STRING | DT_NULLABLE;
                v.sqllen = 64;
                v.sqldata = texts[k].data();
            }
        }
    for (bool first = true;; first = false) {
        c.A.dbpp_fetch_array(&c.Ca, "DIFF", first ? CUR_ABSOLUTE : CUR_RELATIVE, 1, da, 0, 0,
                             static_cast<std::uint16_t>(block));
        // A last block that is not full must still answer 0, or its rows would be lost here. The
        // GROUP BY query has 10 rows, so at block size 25 the first fetch gives code 0 with Rows()
        // 10, and the next one gives 100 and ends the loop.
        if (c.Code() != 0) break;
        for (int r = 0; r < c.Rows(); ++r) {
            std::vector<Cell> row(static_cast<std::size_t>(n));
            for (int col = 0; col < n; ++col) {
                const std::size_t k = static_cast<std::size_t>(r * n + col);
                Cell& cell = row[static_cast<std::size_t>(col)];
                cell.null = *da->sqlvar[k].sqlind < 0;
                if (cell.null) continue;
                if (q.kinds[col] == 'i') cell.i = ints[k];
                else if (q.kinds[col] == 'd') cell.d = dbls[k];
                else cell.s = texts[k].data();
            }
            rows.push_back(std::move(row));
        }
    }
    EXPECT_EQ(c.Code(), 100) << c.Message();
    c.A.free_sqlda(da);
    c.A.dbpp_close(&c.Ca, "DIFF");
    c.Drop(number);
    return rows;
}

class Differential : public ::testing::TestWithParam<std::tuple<int, std::uint32_t>> {
protected:
    static void SetUpTestSuite() {
        db = new TestDatabase;
        ASSERT_EQ(db->Status, 0);
        Client c;
        ASSERT_EQ(c.Connect(db->ConnectString()), 0) << c.Message();
        ASSERT_EQ(c.Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, a INTEGER, b DOUBLE, c VARCHAR(40))"), 0);
        // Row 1 gets a = 7919 % 1000 = 919, b = 0.125 and c = 'text 31'. Every eleventh b and
        // every seventh c is NULL, so NULLs occur among both numbers and texts.
        ASSERT_EQ(c.Exec("INSERT INTO t WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                         "SELECT i, (i * 7919) % 1000, "
                         "CASE WHEN i % 11 = 0 THEN NULL ELSE i / 8.0 END, "
                         "CASE WHEN i % 7 = 0 THEN NULL ELSE 'text ' || (i * 31 % 977) END FROM n"),
                  0)
            << c.Message();
        ASSERT_EQ(c.Commit(), 0);
    }
    static void TearDownTestSuite() {
        delete db;
        db = nullptr;
    }
    static TestDatabase* db;
};
TestDatabase* Differential::db = nullptr;

TEST_P(Differential, EngineRowsEqualSqliteRows) {
    const auto [block, options] = GetParam();
    Client c;
    ASSERT_EQ(c.Connect(db->ConnectString()), 0) << c.Message();
    for (const auto& q : kQueries) {
        const auto expected = ThroughSqlite(db->File, q);
        const auto got = ThroughEngine(c, q, block, options);
        // Ends the test on a difference, as the loop below indexes expected by the size of got.
        ASSERT_EQ(got.size(), expected.size()) << q.sql;
        for (std::size_t r = 0; r < got.size(); ++r) ASSERT_TRUE(got[r] == expected[r]) << q.sql << " row " << r;
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, Differential,
                         ::testing::Combine(::testing::Values(1, 25, 1000),
                                            ::testing::Values(CUR_READONLY, CUR_READONLY | CUR_NOSCROLL,
                                                              CUR_READONLY | CUR_INSENSITIVE, CUR_UPDATE)),
                         [](const auto& info) {
                             // Test names must be unique, so both parameters go in: 3 block sizes
                             // times 4 option sets give 12 tests.
                             return "block" + std::to_string(std::get<0>(info.param)) + "_options" +
                                    std::to_string(std::get<1>(info.param));
                         });

} // namespace
} // namespace enginetest
