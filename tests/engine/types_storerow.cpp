// A fetch delivers a row from SQLite's values straight into the client's variables (StoreRow);
// every value must arrive exactly as the single-value conversion stores it from a view of the
// same column (StoreValue of ViewColumn): the same answer, the same data bytes, the same
// indicator, for every declared type, value kind and variable type a client can pair, including
// the pairs the direct way serves and the values it has to hand on (NULLs, integers beyond INT,
// texts too long for the variable, texts that are no date, unsigned values above INT64_MAX).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "engine/abi/Structures.h"
#include "engine/types/HostTypes.h"

namespace {

using namespace asaengine;
using namespace asaengine::types;

// Values as SQLite keeps them, written as the expressions that make them.
const char* const kValues[] = {
    "NULL", "0", "1", "-1", "2147483647", "2147483648", "-2147483649", "9223372036854775807",
    "-9223372036854775807 - 1", "2.5", "-0.0", "1e300", "'abc'", "''", "'0123456789012345678901234567890123456789'",
    "'caf\xc3\xa9 na\xc3\xafve'", "'12.345'", "'42'", "'2024-02-29'", "'2024-02-30'", "'2024-02-29 10:11:12'",
    "'2024-02-29 10:11:12.5'", "'0001-01-01'", "'9999-12-31 23:59:59'", "'2024-2-29'", "x'0102'",
    "x'8000000000000001'", "x''", "'6f9619ff-8b86-d011-b42d-00c04fc964ff'", "x'6f9619ff8b86d011b42d00c04fc964ff'",
};

// Declared types of the column the value is read from.
const char* const kDeclared[] = {"integer",    "bigint",       "unsigned bigint", "double",   "varchar(30)",
                                 "char(5)",    "nvarchar(10)", "long varchar",    "date",     "timestamp",
                                 "time",       "numeric(10,2)", "uniqueidentifier", "binary(8)", ""};

// Variables: type and length.
struct VarShape {
    std::int16_t type;
    std::uint16_t len;
};
const VarShape kVars[] = {{DT_INT, 4},        {DT_BIGINT, 8},   {DT_DOUBLE, 8},   {DT_STRING, 64},
                          {DT_STRING, 5},     {DT_STRING, 1},   {DT_STRING, 0},   {DT_TIMESTAMP_STRUCT, 16},
                          {DT_SMALLINT, 2},   {DT_FIXCHAR, 6},  {DT_VARCHAR, 12}, {DT_NSTRING, 6},
                          {DT_DATE, 11},      {DT_UNSBIGINT, 8}, {DT_BINARY, 20}, {DT_DECIMAL, 10 | 2 << 8}};

// One variable with its own data and indicator, filled with a pattern so that every byte written
// (and every byte left alone) shows.
struct Slot {
    std::array<unsigned char, 80> data;
    std::int16_t ind = 0x5A5A;
    SQLVAR var{};
    void Make(const VarShape& shape, bool with_data, bool with_ind) {
        data.fill(0xEE);
        ind = 0x5A5A;
        var = SQLVAR{};
        var.sqltype = static_cast<std::int16_t>(shape.type | DT_NULLABLE);
        var.sqllen = shape.len;
        var.sqldata = with_data ? data.data() : nullptr;
        var.sqlind = with_ind ? &ind : nullptr;
    }
};

class StoreRowTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(sqlite3_open(":memory:", &Db), SQLITE_OK); }
    void TearDown() override { sqlite3_close(Db); }

    // A statement standing on its one row.
    sqlite3_stmt* Row(const std::string& select_list) {
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(Db, ("SELECT " + select_list).c_str(), -1, &st, nullptr), SQLITE_OK)
            << select_list << ": " << sqlite3_errmsg(Db);
        if (st) EXPECT_EQ(sqlite3_step(st), SQLITE_ROW);
        return st;
    }

    sqlite3* Db = nullptr;
};

TEST_F(StoreRowTest, EveryValueArrivesAsTheSingleValueConversionStoresIt) {
    int compared = 0, stored = 0;
    // Without pictures, and with the pictures a connection's date_format, time_format and
    // timestamp_format options give (dates and times become text by them).
    const DateTimePictures pictures{"DD/MM/YYYY", "HH:NN", "YYYY-MM-DD HH:NN:SS"};
    for (const DateTimePictures* with : {static_cast<const DateTimePictures*>(nullptr), &pictures})
    for (const char* declared : kDeclared) {
        const DeclaredType type = ParseDeclaredType(declared);
        for (const char* value : kValues) {
            sqlite3_stmt* st = Row(value);
            ASSERT_NE(st, nullptr);
            for (const VarShape& shape : kVars)
                for (int form = 0; form < 3; ++form) {
                    const bool with_data = form != 1, with_ind = form != 2;
                    Slot expected, actual;
                    expected.Make(shape, with_data, with_ind);
                    actual.Make(shape, with_data, with_ind);
                    const int want = StoreValue(ViewColumn(st, 0), type, expected.var, with);
                    ColumnDelivery plan{&type};
                    int failed = -1;
                    const int got = StoreRow(st, 0, &plan, 1, &actual.var, failed, with);
                    const std::string what = std::string(value) + " from " + declared + " into type " +
                                             std::to_string(shape.type) + " len " + std::to_string(shape.len) +
                                             " form " + std::to_string(form) + (with ? " with pictures" : "");
                    EXPECT_EQ(got, want) << what;
                    EXPECT_EQ(failed, want < 0 ? 0 : -1) << what;
                    EXPECT_EQ(actual.ind, expected.ind) << what;
                    EXPECT_EQ(std::memcmp(actual.data.data(), expected.data.data(), actual.data.size()), 0) << what;
                    ++compared;
                    stored += want >= 0 ? 1 : 0;
                }
            sqlite3_finalize(st);
        }
    }
    EXPECT_EQ(compared, static_cast<int>(2 * std::size(kDeclared) * std::size(kValues) * std::size(kVars) * 3));
    EXPECT_GT(stored, compared / 4) << "the table exercises stores, not only refusals";
}

TEST_F(StoreRowTest, ARowIsStoredColumnByColumnUpToItsFirstFailure) {
    // Five columns of the common pairs, a cut text in the middle and a refused value after it: the
    // row answers the refusal with its column, the columns before it are stored, the ones after
    // it are left alone.
    sqlite3_stmt* st = Row("7, 8000000000, 0.25, 'a text longer than the slot', 'no date', 9");
    ASSERT_NE(st, nullptr);
    const DeclaredType integer = ParseDeclaredType("integer"), big = ParseDeclaredType("bigint"),
                       dbl = ParseDeclaredType("double"), text = ParseDeclaredType("varchar(30)"),
                       date = ParseDeclaredType("date");
    std::vector<ColumnDelivery> plan = {{&integer}, {&big}, {&dbl}, {&text}, {&date}, {&integer}};
    const VarShape shapes[] = {{DT_INT, 4}, {DT_BIGINT, 8}, {DT_DOUBLE, 8}, {DT_STRING, 8}, {DT_TIMESTAMP_STRUCT, 16},
                               {DT_INT, 4}};
    Slot slots[6];
    SQLVAR vars[6];
    for (int c = 0; c < 6; ++c) {
        slots[c].Make(shapes[c], true, true);
        vars[c] = slots[c].var;
    }
    int failed = -1;
    EXPECT_EQ(StoreRow(st, 0, plan.data(), 6, vars, failed), SQLE_CONVERSION_ERROR);
    EXPECT_EQ(failed, 4);
    std::int32_t i = 0;
    std::int64_t b = 0;
    double d = 0;
    std::memcpy(&i, slots[0].data.data(), 4);
    std::memcpy(&b, slots[1].data.data(), 8);
    std::memcpy(&d, slots[2].data.data(), 8);
    EXPECT_EQ(i, 7);
    EXPECT_EQ(b, 8000000000);
    EXPECT_EQ(d, 0.25);
    EXPECT_STREQ(reinterpret_cast<const char*>(slots[3].data.data()), "a text ");
    EXPECT_EQ(slots[3].ind, static_cast<std::int16_t>(std::strlen("a text longer than the slot")))
        << "a cut text's indicator holds its full length";
    EXPECT_EQ(slots[5].ind, 0x5A5A) << "nothing after the failing column is stored";
    EXPECT_EQ(slots[5].data[0], 0xEE);

    // Without the refusal the row answers the cut (101).
    plan.assign({{&integer}, {&big}, {&dbl}, {&text}});
    EXPECT_EQ(StoreRow(st, 0, plan.data(), 4, vars, failed), SQLE_TRUNCATED);
    sqlite3_finalize(st);
}

TEST_F(StoreRowTest, APlanFollowsTheVariablesOfEachRow) {
    // One plan kept across rows whose variables change type (as the rows of one block may): each
    // value is stored in the form of its own variable.
    sqlite3_stmt* st = Row("123, '2024-03-01'");
    ASSERT_NE(st, nullptr);
    const DeclaredType integer = ParseDeclaredType("integer"), date = ParseDeclaredType("date");
    ColumnDelivery plan[2] = {{&integer}, {&date}};
    const VarShape rows[][2] = {{{DT_INT, 4}, {DT_TIMESTAMP_STRUCT, 16}},
                                {{DT_STRING, 10}, {DT_STRING, 11}},
                                {{DT_DOUBLE, 8}, {DT_DATE, 11}},
                                {{DT_INT, 4}, {DT_TIMESTAMP_STRUCT, 16}}};
    for (const auto& row : rows) {
        Slot expected[2], actual[2];
        SQLVAR vars[2];
        for (int c = 0; c < 2; ++c) {
            expected[c].Make(row[c], true, true);
            actual[c].Make(row[c], true, true);
            vars[c] = actual[c].var;
            EXPECT_EQ(StoreValue(ViewColumn(st, c), *plan[c].source, expected[c].var), 0);
        }
        int failed = -1;
        EXPECT_EQ(StoreRow(st, 0, plan, 2, vars, failed), 0);
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(std::memcmp(actual[c].data.data(), expected[c].data.data(), actual[c].data.size()), 0)
                << "row of types " << row[0].type << ", " << row[1].type << " column " << c;
            EXPECT_EQ(actual[c].ind, 0);
        }
    }
    sqlite3_finalize(st);
}

} // namespace
