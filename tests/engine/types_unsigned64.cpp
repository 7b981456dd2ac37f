// UNSIGNED BIGINT values over the whole 64-bit range through the C interface: written from host
// variables, they are read back exactly, sort and compare by value (ORDER BY, comparisons with host
// values and small literals, BETWEEN, MIN/MAX), GET DATA hands out their digits, and arithmetic or a
// narrowing CAST of a value above the signed range fails with an error instead of answering its bits
// as a negative number.
#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/engine/EngineClient.h"
#include "tests/engine/poschange_Support.h"

namespace enginetest {
namespace {

constexpr std::uint64_t kSignedMax = 9223372036854775807ULL;
constexpr std::uint64_t kU64Max = 18446744073709551615ULL;

// The values of the table, by id (inserted in another order, so that the order read is the engine's).
const std::uint64_t kValues[] = {0, 1, 2147483648ULL, 4294967295ULL, kSignedMax, kSignedMax + 1, kU64Max};
constexpr int kCount = 7;

class Unsigned64 : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(db.Status, 0);
        ASSERT_EQ(c.Connect(db.ConnectString()), 0) << c.Message();
        ASSERT_EQ(c.Exec("create table u(id int primary key, ub unsigned bigint)"), 0) << c.Message();
        for (int id : {6, 0, 5, 2, 4, 1, 3})
            ASSERT_EQ(Run("insert into u(id, ub) values (?, ?)", {Int(id), kValues[id]}), 0) << c.Message();
        ASSERT_EQ(c.Commit(), 0);
    }

    // An input value: an id (DT_INT) or an unsigned 64-bit value (DT_UNSBIGINT).
    struct In {
        std::int16_t type = DT_UNSBIGINT;
        char data[8] = {};
        In(std::uint64_t u) { std::memcpy(data, &u, 8); } // NOLINT: the table reads best unwrapped
    };
    static In Int(std::int32_t i) {
        In v(0);
        v.type = DT_INT;
        std::memcpy(v.data, &i, 4);
        return v;
    }

    SQLDA* Inputs(std::vector<In>& values) {
        SQLDA* da = c.A.alloc_sqlda(static_cast<std::uint32_t>(values.size()));
        da->sqld = static_cast<std::int16_t>(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            da->sqlvar[i].sqltype = values[i].type;
            da->sqlvar[i].sqllen = values[i].type == DT_INT ? 4 : 8;
            da->sqlvar[i].sqldata = values[i].data;
            *da->sqlvar[i].sqlind = 0;
        }
        return da;
    }

    int Run(const std::string& sql, std::vector<In> values) {
        std::int16_t num = 0;
        if (c.Prepare(sql, num) != 0) return c.Code();
        SQLDA* in = Inputs(values);
        c.A.dbpp_execute_into(&c.Ca, nullptr, "test", &num, in, nullptr);
        const int code = c.Code();
        c.A.free_sqlda(in);
        c.Drop(num);
        return code;
    }

    // The first column of every row of a query, fetched as `type` (DT_STRING: the text; DT_INT or
    // DT_UNSBIGINT: the number in decimal); `code` gets the first failure (0 when none).
    std::vector<std::string> Column(const std::string& sql, std::vector<In> values, int& code,
                                    std::int16_t type = DT_STRING) {
        std::vector<std::string> out;
        std::int16_t num = 0;
        const std::string cursor = UniqueName("U");
        SQLDA* in = Inputs(values);
        code = c.OpenCursor(cursor, sql, CUR_READONLY, num, nullptr, in);
        if (code == 0) {
            char buf[64];
            SQLDA* da = c.A.alloc_sqlda(1);
            da->sqld = 1;
            da->sqlvar[0].sqltype = static_cast<std::int16_t>(type | DT_NULLABLE);
            da->sqlvar[0].sqllen = type == DT_STRING ? sizeof buf : type == DT_INT ? 4 : 8;
            da->sqlvar[0].sqldata = buf;
            for (;;) {
                std::memset(buf, 0, sizeof buf);
                c.A.dbpp_fetch(&c.Ca, cursor.c_str(), CUR_RELATIVE, 1, da, 0, 0);
                if (c.Code() != 0) break;
                if (*da->sqlvar[0].sqlind < 0) {
                    out.emplace_back("NULL");
                } else if (type == DT_STRING) {
                    out.emplace_back(buf);
                } else if (type == DT_INT) {
                    std::int32_t i = 0;
                    std::memcpy(&i, buf, 4);
                    out.push_back(std::to_string(i));
                } else {
                    std::uint64_t u = 0;
                    std::memcpy(&u, buf, 8);
                    out.push_back(std::to_string(u));
                }
            }
            code = c.Code() == 100 ? 0 : c.Code();
            c.A.free_sqlda(da);
            c.A.dbpp_close(&c.Ca, cursor.c_str());
        }
        c.A.free_sqlda(in);
        if (num != 0) c.Drop(num);
        return out;
    }

    // The ids of the rows a condition over u finds, in id order.
    std::string Ids(const std::string& where, std::vector<In> values) {
        int code = 0;
        const auto ids = Column("select id from u where " + where + " order by id", std::move(values), code, DT_INT);
        if (code != 0) return "error " + std::to_string(code) + " " + c.Message();
        std::string s;
        for (const auto& id : ids) s += (s.empty() ? "" : ",") + id;
        return s;
    }

    // typeof of the stored value, read from the committed file with SQLite alone.
    std::string StoredType(int id) {
        sqlite3* file = nullptr;
        std::string out = "<no row>";
        if (sqlite3_open_v2(db.File.c_str(), &file, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            const std::string sql = "select typeof(ub) from u where id = " + std::to_string(id);
            if (sqlite3_prepare_v2(file, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
                out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            sqlite3_finalize(st);
        }
        sqlite3_close(file);
        return out;
    }

    // Table b: one row of a BINARY(8) value whose bytes look like the stored form of 2^64 - 1, and
    // an UNSIGNED BIGINT 2^64 - 2 in the older form of a file (the negative integer of its bits).
    void AddTableB() {
        ASSERT_EQ(c.Exec("create table b(id int primary key, bin binary(8), ub unsigned bigint)"), 0) << c.Message();
        ASSERT_EQ(c.Commit(), 0);
        ASSERT_EQ(c.Disconnect(), 0);
        sqlite3* file = nullptr;
        ASSERT_EQ(sqlite3_open(db.File.c_str(), &file), SQLITE_OK);
        const int rc = sqlite3_exec(file, "insert into b values (1, x'FFFFFFFFFFFFFFFF', -2)", nullptr, nullptr, nullptr);
        sqlite3_close(file);
        ASSERT_EQ(rc, SQLITE_OK);
        ASSERT_EQ(c.Connect(db.ConnectString()), 0) << c.Message();
    }

    TestDatabase db;
    Client c;
};

TEST_F(Unsigned64, EveryValueReadsBackExactlyAsANumberAndAsText) {
    for (int id = 0; id < kCount; ++id) {
        SCOPED_TRACE(id);
        const std::string expect = std::to_string(kValues[id]);
        int code = 0;
        const std::string sql = "select ub from u where id = " + std::to_string(id);
        EXPECT_EQ(Column(sql, {}, code, DT_UNSBIGINT), std::vector<std::string>{expect});
        EXPECT_EQ(code, 0) << c.Message();
        EXPECT_EQ(Column(sql, {}, code), std::vector<std::string>{expect});
        EXPECT_EQ(c.Scalar("select max(ub) from u where id = " + std::to_string(id)), expect);
        // Above the signed range the file holds a BLOB, which no SQLite affinity rounds.
        EXPECT_EQ(StoredType(id), kValues[id] > kSignedMax ? "blob" : "integer");
    }
}

TEST_F(Unsigned64, OrderMinMaxAndComparisonsGoByValue) {
    int code = 0;
    EXPECT_EQ(Column("select id from u order by ub", {}, code, DT_INT),
              (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6"}));
    EXPECT_EQ(Column("select id from u order by ub desc", {}, code, DT_INT),
              (std::vector<std::string>{"6", "5", "4", "3", "2", "1", "0"}));
    EXPECT_EQ(c.Scalar("select max(ub) from u"), "18446744073709551615");
    EXPECT_EQ(c.Scalar("select min(ub) from u where ub > 4294967295"), "9223372036854775807");

    struct Case {
        const char* where;
        std::vector<In> values;
        const char* ids;
    };
    const Case cases[] = {
        {"ub > 5", {}, "2,3,4,5,6"},
        {"ub < 5", {}, "0,1"},
        {"ub >= 2147483648", {}, "2,3,4,5,6"},
        {"ub > ?", {In(kSignedMax)}, "5,6"},
        {"ub >= ?", {In(kSignedMax + 1)}, "5,6"},
        {"ub < ?", {In(kU64Max)}, "0,1,2,3,4,5"},
        {"ub <= ?", {In(kSignedMax)}, "0,1,2,3,4"},
        {"ub = ?", {In(kSignedMax + 1)}, "5"},
        {"ub = ?", {In(kU64Max)}, "6"},
        {"ub = ?", {In(kSignedMax)}, "4"},
        {"ub <> ?", {In(kU64Max)}, "0,1,2,3,4,5"},
        {"ub between ? and ?", {In(4294967295ULL), In(kSignedMax + 1)}, "3,4,5"},
        {"ub between ? and ?", {In(kSignedMax + 1), In(kU64Max)}, "5,6"},
        {"ub in (?, ?)", {In(1), In(kU64Max)}, "1,6"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(Ids(k.where, k.values), k.ids) << k.where << " with " << k.values.size() << " values";
}

TEST_F(Unsigned64, UpdatesThroughHostVariablesKeepTheValue) {
    ASSERT_EQ(Run("update u set ub = ? where id = ?", {In(kU64Max - 1), Int(0)}), 0) << c.Message();
    ASSERT_EQ(Run("update u set ub = ? where id = ?", {In(3), Int(6)}), 0) << c.Message();
    int code = 0;
    EXPECT_EQ(Column("select ub from u order by ub desc", {}, code).front(), "18446744073709551614");
    EXPECT_EQ(Column("select id from u order by ub", {}, code, DT_INT),
              (std::vector<std::string>{"1", "6", "2", "3", "4", "5", "0"}));
}

// + and - compute exactly over the whole range; a result beyond it and a narrowing CAST fail with an
// error, never with the value's bits read as a negative number.
TEST_F(Unsigned64, ArithmeticIsExactOrAnError) {
    struct Case {
        const char* expr;
        int id;
        const char* value; // nullptr: the statement fails
    };
    const Case cases[] = {
        {"ub + 0", 4, "9223372036854775807"},
        {"ub - 1", 3, "4294967294"},
        {"ub + 0", 6, "18446744073709551615"},
        {"ub - 1", 6, "18446744073709551614"},
        {"ub - 1", 5, "9223372036854775807"},
        {"ub - ub", 6, "0"},
        {"(ub - 1) + 1", 6, "18446744073709551615"},
        {"cast(ub as bigint)", 4, "9223372036854775807"},
        {"ub + 1", 6, nullptr},
        {"ub + ub", 5, nullptr},
        {"cast(ub as bigint)", 6, nullptr},
        {"cast(ub as integer)", 5, nullptr},
    };
    for (const Case& k : cases) {
        int code = 0;
        const auto got = Column(std::string("select ") + k.expr + " from u where id = " + std::to_string(k.id), {},
                                code);
        if (k.value) {
            EXPECT_EQ(code, 0) << k.expr << ": " << c.Message();
            EXPECT_EQ(got, std::vector<std::string>{k.value}) << k.expr << " of id " << k.id;
        } else {
            EXPECT_LT(code, 0) << k.expr << " of id " << k.id << " answered without an error";
            for (const auto& v : got) EXPECT_NE(v.front(), '-') << k.expr << " read " << v;
        }
    }
    // A computed value compares with the column by value.
    EXPECT_EQ(Ids("ub - 1 > ?", {In(kSignedMax)}), "6");
    EXPECT_EQ(Ids("ub = ? + 0", {In(kU64Max)}), "6");
}

// Inside a function body the value travels through variables, is stored into and read from a table,
// compared and shown as text as it is.
TEST_F(Unsigned64, AProcedureVariableKeepsTheValue) {
    struct Case {
        const char* returns;
        const char* body; // v holds the value of row 6 (2^64 - 1)
        const char* value;
    };
    const Case cases[] = {
        {"unsigned bigint", "return v;", "18446744073709551615"},
        {"varchar(30)", "return v;", "18446744073709551615"},
        {"varchar(30)", "declare s varchar(30); set s = v; return s;", "18446744073709551615"},
        {"unsigned bigint", "declare w unsigned bigint; set w = v; return w;", "18446744073709551615"},
        {"unsigned bigint", "return v - 1;", "18446744073709551614"},
        {"int", "return (select count(*) from u where ub = v);", "1"},
        {"int", "return (select count(*) from u where ub >= v - 1);", "1"},
        {"int", "return (select count(*) from u where ub > 5 and ub < v);", "4"},
        {"unsigned bigint", "update u set ub = v - 2 where id = 0; return (select ub from u where id = 0);",
         "18446744073709551613"},
    };
    int n = 0;
    for (const Case& k : cases) {
        const std::string name = "fu" + std::to_string(n++);
        ASSERT_EQ(c.Exec("create function " + name + "() returns " + k.returns +
                         " begin declare v unsigned bigint; select ub into v from u where id = 6; " + k.body +
                         " end"),
                  0)
            << c.Message();
        EXPECT_EQ(c.Scalar("select " + name + "()"), k.value) << k.body;
    }
}

// A file written before values above the signed range were kept as BLOBs holds their bits as a
// negative integer; an UNSIGNED BIGINT column still reads it as the value.
TEST_F(Unsigned64, TheOlderFormOfAFileStillReadsAsTheValue) {
    ASSERT_EQ(c.Disconnect(), 0);
    sqlite3* file = nullptr;
    ASSERT_EQ(sqlite3_open(db.File.c_str(), &file), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(file, "update u set ub = -1 where id = 6", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(file);
    ASSERT_EQ(c.Connect(db.ConnectString()), 0) << c.Message();
    int code = 0;
    EXPECT_EQ(Column("select ub from u where id = 6", {}, code, DT_UNSBIGINT),
              std::vector<std::string>{"18446744073709551615"});
    EXPECT_EQ(code, 0) << c.Message();
}

// GET DATA hands out the value's digits, as a fetch into a text variable shows them, in every kind of
// cursor and in pieces of any size, also for the older form of a file; an 8-byte binary value that
// looks like the stored form stays its bytes.
TEST_F(Unsigned64, GetDataGivesTheDigits) {
    CursorApi api;
    ASSERT_TRUE(api.Complete());
    ASSERT_NO_FATAL_FAILURE(AddTableB());

    struct Case {
        const char* select; // one row
        std::string value;
    };
    const Case cases[] = {
        {"select ub from u where id = 6", "18446744073709551615"},
        {"select ub from u where id = 5", "9223372036854775808"},
        {"select ub from u where id = 4", "9223372036854775807"},
        {"select ub - 1 from u where id = 6", "18446744073709551614"},
        {"select max(ub) from u", "18446744073709551615"},
        {"select ub from b", "18446744073709551614"},         // the older form
        {"select bin from b", std::string(8, '\xFF')},        // binary data as it is
    };
    const std::uint32_t kinds[] = {CUR_READONLY | CUR_NOSCROLL, CUR_READONLY, CUR_READONLY | CUR_INSENSITIVE,
                                   CUR_UPDATE};
    for (const Case& k : cases) {
        for (std::uint32_t options : kinds) {
            for (std::uint16_t size : {std::uint16_t{64}, std::uint16_t{7}}) {
                SCOPED_TRACE(std::string(k.select) + " options " + std::to_string(options) + " size " +
                             std::to_string(size));
                std::int16_t num = 0;
                ASSERT_EQ(c.OpenCursor("GD", k.select, options, num), 0) << c.Message();
                c.A.dbpp_fetch(&c.Ca, "GD", CUR_RELATIVE, 1, nullptr, 0, 0);
                ASSERT_EQ(c.Code(), 0) << c.Message();
                const Pieces got = ReadPieces(c, api, "GD", 1, 0, size);
                EXPECT_EQ(got.last_code, 0) << c.Message();
                EXPECT_EQ(got.bytes, k.value);
                c.A.dbpp_close(&c.Ca, "GD");
                c.Drop(num);
            }
        }
    }
}

// A conversion of the column to text shows the value's digits, wherever the column stands alone as
// what is converted; a binary column's bytes that look the same are converted as they are.
TEST_F(Unsigned64, ConversionsOfTheColumnToTextGiveTheDigits) {
    ASSERT_NO_FATAL_FAILURE(AddTableB());
    const std::string max = "18446744073709551615", min = "9223372036854775808";
    struct Case {
        std::string select; // one row, one column
        std::string value;
    };
    const Case cases[] = {
        {"select cast(ub as varchar(30)) from u where id = 6", max},
        {"select cast(ub as varchar) from u where id = 5", min},
        {"select cast(u.ub as long varchar) from u where id = 6", max},
        {"select cast(ub as char(20)) from u where id = 6", max},
        {"select convert(varchar(30), ub) from u where id = 6", max},
        {"select ub || '' from u where id = 6", max},
        {"select 'x' || ub || 'y' from u where id = 5", "x" + min + "y"},
        {"select ub || ub from u where id = 6", max + max},
        {"select string(ub, '!') from u where id = 6", max + "!"},
        {"select string('n=', x.ub) from u x where id = 5", "n=" + min},
        {"select cast(id as varchar) || '=' || cast(ub as varchar(30)) from u where id = 6", "6=" + max},
        {"select cast(ub as varchar(30)) from u where id = 4", "9223372036854775807"},
        {"select cast(ub as varchar(30)) from b", "18446744073709551614"}, // the older form
        {"select ub || '' from b", "18446744073709551614"},
        {"select length(cast(bin as varchar(30))) from b", "8"},            // binary data as it is
        {"select length(bin || '') from b", "8"},
    };
    for (const Case& k : cases) {
        int code = 0;
        EXPECT_EQ(Column(k.select, {}, code), std::vector<std::string>{k.value}) << k.select;
        EXPECT_EQ(code, 0) << k.select << ": " << c.Message();
    }
    int code = 0;
    EXPECT_EQ(Ids("cast(ub as varchar(30)) = '" + max + "'", {}), "6");
    EXPECT_EQ(Ids("ub || '' like '9%'", {}), "4,5");
    EXPECT_EQ(Column("select ub || '' from u where id = ?", {Int(6)}, code), std::vector<std::string>{max});
    EXPECT_EQ(code, 0) << c.Message();
    EXPECT_EQ(Column("select cast(ub as varchar(30)) from u order by id", {}, code),
              (std::vector<std::string>{"0", "1", "2147483648", "4294967295", "9223372036854775807", min, max}));
    EXPECT_EQ(code, 0) << c.Message();
    // Several columns, in a read-only and in an updatable cursor.
    for (std::uint32_t options : {std::uint32_t{CUR_READONLY}, std::uint32_t{CUR_UPDATE}}) {
        const auto rows = c.Query("select id, cast(ub as varchar(30)), ub, ub || '' from u where id >= 5 order by id",
                                  25, options);
        ASSERT_EQ(rows.size(), 2u) << options;
        for (std::size_t r = 0; r < 2; ++r) {
            const std::string expect = r == 0 ? min : max;
            EXPECT_EQ(rows[r], (Row{std::to_string(5 + r), expect, expect, expect})) << options;
        }
    }
}

} // namespace
} // namespace enginetest
