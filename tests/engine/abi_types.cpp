// Every host type code through the C interface: a value bound in an INSERT's input SQLDA, stored in
// a column of the matching declared type, fetched back through a cursor in the same host type;
// NULL by indicator; text cut to a short variable with its warning and full length.
#include <cstring>
#include <limits>
#include <string>

#include "engine/types/HostTypes.h"
#include "tests/engine/EngineClient.h"

namespace enginetest {
namespace {

// Builds the raw bytes of a host variable for each type, sends them through an INSERT and compares
// them with what a fetch delivers. The small helpers produce the memory layouts, Cases() pairs
// each layout with a column declaration and a type code, and one loop runs all cases through the
// same steps. Two further tests look at fetches that cannot deliver the value whole: text too long
// for its variable, and text that is no number.
template <class T>
std::string Bytes(T v) {
    return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}
// Layout of the variable-length types: a two-byte length in the machine's byte order, then the
// data without terminator. "ab" becomes 02 00 61 62 on a little-endian machine. The length must
// stay below 65536.
std::string Prefixed(const std::string& s) {
    const auto n = static_cast<std::uint16_t>(s.size());
    return std::string(reinterpret_cast<const char*>(&n), 2) + s;
}
// The buffer size follows from the precision alone. A digit string that does not fit fails the
// test here, before anything is sent.
std::string Packed(const char* digits, int precision, int scale) {
    std::string out(types::DecimalStorage(precision), '\0');
    EXPECT_TRUE(types::PackDecimal(digits, precision, scale, reinterpret_cast<unsigned char*>(out.data())));
    return out;
}
// The month counts from 0, so 1 is February. Weekday and day of the year stay 0 from the
// initialiser.
std::string Stamp(int y, int mo, int d, int h, int mi, int s, int us) {
    SQLDATETIME t{};
    t.year = static_cast<std::uint16_t>(y);
    t.month = static_cast<std::uint8_t>(mo);
    t.day = static_cast<std::uint8_t>(d);
    t.hour = static_cast<std::uint8_t>(h);
    t.minute = static_cast<std::uint8_t>(mi);
    t.second = static_cast<std::uint8_t>(s);
    t.microsecond = static_cast<std::uint32_t>(us);
    return Bytes(t);
}

struct TypeCase {
    const char* label;
    const char* decl;
    std::int16_t type;
    // For DT_DECIMAL not a byte count: the precision is in the low byte and the scale in the high
    // one, so NUMERIC(12,2) gives 12 + 2 * 256 = 524. For the length-prefixed types it includes
    // the two prefix bytes, as in 22 for VARCHAR(20).
    std::uint16_t sqllen;
    std::string value;    // the input variable's bytes
    std::size_t compared; // bytes of the output compared with the input (0 = all)
};

std::vector<TypeCase> Cases() {
    // Strings with zero bytes are built with an explicit length, because construction from a plain
    // literal stops at the first zero. Compared lengths count prefix and terminator: "two words"
    // is 2 + 9 = 11, and the euro sign with " 5" is 2 + 3 + 2 = 7 in UTF-8.
    return {
        {"int min", "INTEGER", DT_INT, 4, Bytes(std::numeric_limits<std::int32_t>::min()), 0},
        {"int max", "INTEGER", DT_INT, 4, Bytes(std::numeric_limits<std::int32_t>::max()), 0},
        {"smallint min", "SMALLINT", DT_SMALLINT, 2, Bytes<std::int16_t>(-32768), 0},
        {"tinyint max", "TINYINT", DT_TINYINT, 1, Bytes<std::uint8_t>(255), 0},
        {"bigint min", "BIGINT", DT_BIGINT, 8, Bytes(std::numeric_limits<std::int64_t>::min()), 0},
        {"bigint max", "BIGINT", DT_BIGINT, 8, Bytes(std::numeric_limits<std::int64_t>::max()), 0},
        {"unsigned int max", "UNSIGNED INT", DT_UNSINT, 4, Bytes<std::uint32_t>(4294967295u), 0},
        {"unsigned smallint max", "UNSIGNED SMALLINT", DT_UNSSMALLINT, 2, Bytes<std::uint16_t>(65535), 0},
        {"unsigned bigint max", "UNSIGNED BIGINT", DT_UNSBIGINT, 8, Bytes(std::numeric_limits<std::uint64_t>::max()), 0},
        {"double", "DOUBLE", DT_DOUBLE, 8, Bytes(-1.5e300), 0},
        {"float", "REAL", DT_FLOAT, 4, Bytes(3.25f), 0},
        {"decimal", "NUMERIC(12,2)", DT_DECIMAL, 12 | (2 << 8), Packed("-1234567890.12", 12, 2), 0},
        {"string", "VARCHAR(20)", DT_STRING, 20, std::string("hello\0", 6), 6},
        {"varchar", "VARCHAR(20)", DT_VARCHAR, 22, Prefixed("two words"), 11},
        {"fixchar pads", "CHAR(5)", DT_FIXCHAR, 5, "ab   ", 5},
        {"long varchar", "LONG VARCHAR", DT_LONGVARCHAR, 3000, Prefixed(std::string(2000, 'x')), 2002},
        {"binary with zero bytes", "BINARY(10)", DT_BINARY, 12, Prefixed(std::string("\0\1\2\0\xff", 5)), 7},
        {"long binary", "LONG BINARY", DT_LONGBINARY, 5000, Prefixed(std::string(4000, '\x7f')), 4002},
        {"bit", "BIT", DT_BIT, 1, Bytes<std::uint8_t>(1), 0},
        {"nstring utf-8", "NVARCHAR(10)", DT_NSTRING, 40, std::string("gr\xc3\xbc\xc3\x9f" "e\0", 8), 8},
        {"nvarchar utf-8", "NVARCHAR(10)", DT_NVARCHAR, 42, Prefixed("\xe2\x82\xac 5"), 7},
        {"date text", "DATE", DT_DATE, 11, std::string("2024-02-29\0", 11), 11},
        // Out by the default time_format and timestamp_format: milliseconds.
        {"time text", "TIME", DT_TIME, 13, std::string("23:59:58.125\0", 13), 13},
        {"timestamp text", "TIMESTAMP", DT_TIMESTAMP, 24, std::string("1999-12-31 23:59:59.000\0", 24), 23},
        {"timestamp struct", "TIMESTAMP", DT_TIMESTAMP_STRUCT, 16, Stamp(2024, 1, 29, 13, 14, 15, 123456), 0},
    };
}

class HostTypes : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(db.Status, 0);
        ASSERT_EQ(c.Connect(db.ConnectString()), 0) << c.Message();
    }
    // Must come before the client, so that the files outlive the connection.
    TestDatabase db;
    Client c;
};

// Compares what matters of a SQLDATETIME: the calendar and clock fields (the weekday and the day
// of the year are the engine's to compute).
void ExpectSameStamp(const std::string& a, const std::string& b, const char* label) {
    SQLDATETIME x, y;
    // memcpy avoids reading a struct through a character buffer that may not be aligned for it.
    // The second buffer is longer than the struct; the rest is ignored.
    std::memcpy(&x, a.data(), sizeof x);
    std::memcpy(&y, b.data(), sizeof y);
    EXPECT_EQ(std::tie(x.year, x.month, x.day, x.hour, x.minute, x.second, x.microsecond),
              std::tie(y.year, y.month, y.day, y.hour, y.minute, y.second, y.microsecond))
        << label;
    // The fixed weekday ties this helper to the date of the one struct case; a second case with
    // another date would need its own expected value.
    EXPECT_EQ(y.day_of_week, 4) << label << ": 29 February 2024 (month 1 counted from 0) was a Thursday";
}

TEST_F(HostTypes, EveryTypeCodeRoundTripsThroughInsertAndFetch) {
    int k = 0;
    for (const auto& tc : Cases()) {
        // A new table per case (t0, t1, ...) because the column type changes.
        const std::string table = "t" + std::to_string(k++);
        ASSERT_EQ(c.Exec("CREATE TABLE " + table + " (id INTEGER PRIMARY KEY, v " + tc.decl + ")"), 0)
            << tc.label << ": " << c.Message();
        std::int16_t ins = 0;
        ASSERT_EQ(c.Prepare("INSERT INTO " + table + " (id, v) VALUES (?, ?)", ins), 0) << tc.label;
        SQLDA* in = c.A.alloc_sqlda(2);
        in->sqld = 2;
        // A writable copy, since sqldata is not a pointer to const and the case is.
        std::string value = tc.value;
        std::int32_t id = 1;
        in->sqlvar[0].sqltype = DT_INT;
        in->sqlvar[0].sqldata = &id;
        in->sqlvar[1].sqltype = tc.type;
        in->sqlvar[1].sqllen = tc.sqllen;
        in->sqlvar[1].sqldata = value.data();
        *in->sqlvar[0].sqlind = *in->sqlvar[1].sqlind = 0;
        c.A.dbpp_execute_into(&c.Ca, nullptr, "test", &ins, in, nullptr);
        ASSERT_EQ(c.Code(), 0) << tc.label << ": " << c.Message();
        // The descriptor holds the address of id, so changing the variable is enough for the
        // second row; nothing is bound again.
        id = 2;
        *in->sqlvar[1].sqlind = -1; // and a NULL
        c.A.dbpp_execute_into(&c.Ca, nullptr, "test", &ins, in, nullptr);
        ASSERT_EQ(c.Code(), 0) << tc.label << ": " << c.Message();
        c.A.free_sqlda(in);

        std::int16_t sel = 0;
        // The order by id puts the value in the first row and the NULL in the second, which the
        // checks below rely on.
        ASSERT_EQ(c.OpenCursor("TC", "SELECT v FROM " + table + " ORDER BY id", CUR_READONLY, sel), 0) << tc.label;
        // One column times two rows gives two variables, so sqlvar[r] belongs to row r.
        SQLDA* out = c.A.alloc_sqlda(2);
        out->sqld = 2;
        // At least sqllen bytes plus 8 spare ones, filled with 0x55 so that bytes the fetch leaves
        // unwritten do not pass for a result.
        std::string got0(std::max<std::size_t>(tc.value.size(), tc.sqllen) + 8, '\x55');
        std::string got1 = got0;
        for (int r = 0; r < 2; ++r) {
            out->sqlvar[r].sqltype = static_cast<std::int16_t>(tc.type | DT_NULLABLE);
            out->sqlvar[r].sqllen = tc.sqllen;
            out->sqlvar[r].sqldata = (r == 0 ? got0 : got1).data();
        }
        c.A.dbpp_fetch_array(&c.Ca, "TC", CUR_ABSOLUTE, 1, out, 0, 0, 2);
        ASSERT_EQ(c.Code(), 0) << tc.label << ": " << c.Message();
        ASSERT_EQ(c.Rows(), 2) << tc.label;
        EXPECT_EQ(*out->sqlvar[0].sqlind, 0) << tc.label;
        EXPECT_EQ(*out->sqlvar[1].sqlind, -1) << tc.label << ": NULL arrives as indicator -1";
        // Zero means the whole input. The text timestamp compares 23 of its 24 bytes, leaving out
        // the terminator.
        const std::size_t n = tc.compared ? tc.compared : tc.value.size();
        if (tc.type == DT_TIMESTAMP_STRUCT) ExpectSameStamp(tc.value, got0, tc.label);
        else EXPECT_EQ(got0.substr(0, n), tc.value.substr(0, n)) << tc.label;
        c.A.free_sqlda(out);
        // The cursor name is used again by the next case, so the cursor is closed and both
        // statements are dropped here.
        c.A.dbpp_close(&c.Ca, "TC");
        c.Drop(sel);
        c.Drop(ins);
    }
}

TEST_F(HostTypes, TextCutToAShortVariableWarnsWithTheFullLength) {
    ASSERT_EQ(c.Exec("CREATE TABLE s (v VARCHAR(40))"), 0);
    ASSERT_EQ(c.Exec("INSERT INTO s VALUES ('abcdefghij')"), 0);
    std::int16_t n = 0;
    ASSERT_EQ(c.OpenCursor("CUT", "SELECT v FROM s", CUR_READONLY, n), 0);
    SQLDA* out = c.A.alloc_sqlda(1);
    out->sqld = 1;
    char buf[8];
    std::memset(buf, '#', sizeof buf);
    out->sqlvar[0].sqltype = DT_STRING | DT_NULLABLE;
    // The five bytes include the terminator: "abcd" and a zero fill buf[0] to buf[4], and buf[5]
    // must keep its '#'.
    out->sqlvar[0].sqllen = 5;
    out->sqlvar[0].sqldata = buf;
    c.A.dbpp_fetch(&c.Ca, "CUT", CUR_RELATIVE, 1, out, 0, 0);
    // A positive code is a warning: the row is delivered and counted, and the indicator holds 10,
    // the length of the uncut text.
    EXPECT_EQ(c.Code(), 101);
    EXPECT_EQ(c.State(), "01004");
    EXPECT_EQ(c.Rows(), 1);
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(buf[5], '#') << "nothing written past sqllen";
    EXPECT_EQ(*out->sqlvar[0].sqlind, 10);
    c.A.free_sqlda(out);
}

TEST_F(HostTypes, ValueThatCannotConvertIsRefused) {
    ASSERT_EQ(c.Exec("CREATE TABLE s (v VARCHAR(40))"), 0);
    ASSERT_EQ(c.Exec("INSERT INTO s VALUES ('not a number')"), 0);
    std::int16_t n = 0;
    // Opening succeeds because the target type is not known yet; the conversion to DT_INT is
    // refused at the fetch.
    ASSERT_EQ(c.OpenCursor("CV", "SELECT v FROM s", CUR_READONLY, n), 0);
    SQLDA* out = c.A.alloc_sqlda(1);
    out->sqld = 1;
    std::int32_t v = 0;
    out->sqlvar[0].sqltype = DT_INT | DT_NULLABLE;
    out->sqlvar[0].sqldata = &v;
    c.A.dbpp_fetch(&c.Ca, "CV", CUR_RELATIVE, 1, out, 0, 0);
    EXPECT_EQ(c.Code(), -157);
    c.A.free_sqlda(out);
}

} // namespace
} // namespace enginetest
