// Every host type code through a real SQLite table: a client's input variable is loaded and bound,
// the row is read back with the declared type SQLite reports and stored into an output variable.
#include <cfloat>
#include <cmath>
#include <limits>

#include "tests/engine/types_TestSupport.h"

namespace typestest {
namespace {

// Sends integers, text, binary, floating point, decimals and dates through a table column and
// checks what arrives. The tests walk tables of cases or type pairs: they typically build an input
// GuardedVar, write the value in the type's own layout, and hand it to RoundTrip with an output
// GuardedVar. The return code, the guard bytes and the arriving data or indicator are then
// checked. Small helpers keep buffer size, sqllen and memory layout in agreement, such as IntSize,
// where types not listed count as 8 bytes.
std::size_t IntSize(std::int16_t t) {
    switch (t) {
    case DT_TINYINT:
    case DT_BIT:
        return 1;
    case DT_SMALLINT:
    case DT_UNSSMALLINT:
        return 2;
    case DT_INT:
    case DT_UNSINT:
        return 4;
    default:
        return 8;
    }
}

// A __int128 holds both negative values and the top of the unsigned 64-bit range, so one case
// table serves all the integer types. The cast must pick a C type of the width IntSize reports for
// the same code; change the two together.
void WriteInt(GuardedVar& v, std::int16_t t, __int128 value) {
    switch (t) {
    case DT_TINYINT:
    case DT_BIT:
        v.Set(static_cast<std::uint8_t>(value));
        break;
    case DT_SMALLINT:
        v.Set(static_cast<std::int16_t>(value));
        break;
    case DT_UNSSMALLINT:
        v.Set(static_cast<std::uint16_t>(value));
        break;
    case DT_INT:
        v.Set(static_cast<std::int32_t>(value));
        break;
    case DT_UNSINT:
        v.Set(static_cast<std::uint32_t>(value));
        break;
    case DT_BIGINT:
        v.Set(static_cast<std::int64_t>(value));
        break;
    default:
        v.Set(static_cast<std::uint64_t>(value));
        break;
    }
}

// The separate branches keep signedness: the bytes FF FF must widen to 65535 for DT_UNSSMALLINT
// but to -1 for DT_SMALLINT.
__int128 ReadInt(const GuardedVar& v, std::int16_t t) {
    switch (t) {
    case DT_TINYINT:
    case DT_BIT:
        return v.As<std::uint8_t>();
    case DT_SMALLINT:
        return v.As<std::int16_t>();
    case DT_UNSSMALLINT:
        return v.As<std::uint16_t>();
    case DT_INT:
        return v.As<std::int32_t>();
    case DT_UNSINT:
        return v.As<std::uint32_t>();
    case DT_BIGINT:
        return v.As<std::int64_t>();
    default:
        return v.As<std::uint64_t>();
    }
}

// std::to_string has no __int128 form, so digits are taken from the right and inserted at the
// front: 42 gives '2', then '4' before it. A negative value recurses once on its negation, which
// works for all but the lowest __int128; the cases stay within 64 bits. The do-while makes zero
// print as "0" and not as nothing.
std::string Text128(__int128 v) {
    if (v < 0) return "-" + Text128(-v);
    std::string s;
    do {
        s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
        v /= 10;
    } while (v);
    return s;
}

struct IntCase {
    const char* decl;
    std::int16_t in_type;
    __int128 in;
    std::int16_t out_type;
    int rc;
    // Compared only when rc is 0; the refused cases put 0 here as a filler.
    __int128 out;
};

constexpr __int128 kU64Max = std::numeric_limits<std::uint64_t>::max();

TEST(TypesRoundTrip, IntegersKeepTheirLimitsAndRefuseWhatDoesNotFit) {
    const IntCase cases[] = {
        {"integer", DT_INT, INT32_MIN, DT_INT, 0, INT32_MIN},
        {"integer", DT_INT, INT32_MAX, DT_INT, 0, INT32_MAX},
        {"int", DT_INT, -1, DT_BIGINT, 0, -1},
        {"bigint", DT_BIGINT, INT64_MIN, DT_BIGINT, 0, INT64_MIN},
        {"bigint", DT_BIGINT, INT64_MAX, DT_BIGINT, 0, INT64_MAX},
        {"bigint", DT_BIGINT, 2147483648LL, DT_INT, SQLE_CONVERSION_ERROR, 0},
        {"bigint", DT_BIGINT, -2147483649LL, DT_INT, SQLE_CONVERSION_ERROR, 0},
        {"smallint", DT_SMALLINT, -32768, DT_SMALLINT, 0, -32768},
        {"smallint", DT_SMALLINT, 32767, DT_SMALLINT, 0, 32767},
        {"integer", DT_INT, 32768, DT_SMALLINT, SQLE_CONVERSION_ERROR, 0},
        {"integer", DT_INT, -32769, DT_SMALLINT, SQLE_CONVERSION_ERROR, 0},
        // TINYINT is unsigned: 0 to 255.
        {"tinyint", DT_TINYINT, 0, DT_TINYINT, 0, 0},
        {"tinyint", DT_TINYINT, 255, DT_TINYINT, 0, 255},
        {"integer", DT_INT, 256, DT_TINYINT, SQLE_CONVERSION_ERROR, 0},
        {"integer", DT_INT, -1, DT_TINYINT, SQLE_CONVERSION_ERROR, 0},
        {"unsigned smallint", DT_UNSSMALLINT, 65535, DT_UNSSMALLINT, 0, 65535},
        {"unsigned smallint", DT_UNSSMALLINT, 65535, DT_INT, 0, 65535}, // how the components fetch it
        {"integer", DT_INT, 65536, DT_UNSSMALLINT, SQLE_CONVERSION_ERROR, 0},
        {"unsigned int", DT_UNSINT, 4294967295LL, DT_UNSINT, 0, 4294967295LL},
        {"integer", DT_INT, -1, DT_UNSINT, SQLE_CONVERSION_ERROR, 0},
        {"bigint", DT_BIGINT, 4294967296LL, DT_UNSINT, SQLE_CONVERSION_ERROR, 0},
        // Unsigned bigints beyond INT64_MAX survive the table whole.
        {"unsigned bigint", DT_UNSBIGINT, kU64Max, DT_UNSBIGINT, 0, kU64Max},
        {"unsigned bigint", DT_UNSBIGINT, static_cast<__int128>(INT64_MAX) + 1, DT_UNSBIGINT, 0,
         static_cast<__int128>(INT64_MAX) + 1},
        {"unsigned bigint", DT_UNSBIGINT, kU64Max, DT_BIGINT, SQLE_CONVERSION_ERROR, 0},
        {"unsigned bigint", DT_UNSBIGINT, kU64Max, DT_INT, SQLE_CONVERSION_ERROR, 0},
        {"unsigned bigint", DT_UNSBIGINT, 42, DT_BIGINT, 0, 42},
        {"bigint", DT_BIGINT, -5, DT_UNSBIGINT, SQLE_CONVERSION_ERROR, 0},
        {"bit", DT_BIT, 1, DT_BIT, 0, 1},
        {"bit", DT_BIT, 0, DT_BIT, 0, 0},
        {"bit", DT_BIT, 7, DT_INT, 0, 1}, // any non-zero byte is true
        {"integer", DT_INT, 12, DT_BIT, 0, 1},
    };
    for (const IntCase& c : cases) {
        SCOPED_TRACE(std::string(c.decl) + " " + Text128(c.in) + " -> " + std::to_string(c.out_type));
        GuardedVar in(c.in_type, IntSize(c.in_type), static_cast<std::uint16_t>(IntSize(c.in_type)));
        in.indicator = 0;
        WriteInt(in, c.in_type, c.in);
        GuardedVar out(c.out_type, IntSize(c.out_type), static_cast<std::uint16_t>(IntSize(c.out_type)));
        EXPECT_EQ(RoundTrip(c.decl, in.var, out.var), c.rc);
        // The guard is checked even when the conversion is refused, since an error path may also
        // write to the output.
        EXPECT_TRUE(out.GuardIntact());
        if (c.rc == 0) {
            EXPECT_EQ(Text128(ReadInt(out, c.out_type)), Text128(c.out));
            EXPECT_EQ(out.indicator, 0);
        }
    }
}

struct TextCase {
    const char* decl;
    std::int16_t in_type;
    std::string in;
    std::int16_t out_type;
    // This counts overhead as well as payload: 5 for DT_VARCHAR is a two-byte prefix and three
    // characters, while 4 for DT_STRING is three characters and the terminator.
    std::uint16_t out_len; // sqllen of the output variable (its whole data size)
    int rc;
    std::string out; // the first out_len bytes of the output's data
    // Zero when the whole value fitted. After a cut it is the full length in bytes, not
    // characters: kEuro + "uro" reports 6 although it has 4 characters.
    std::int16_t indicator;
};

// The types named here carry a two-byte length before their data; the others take the raw bytes.
// No terminator is added, so for DT_STRING and DT_NSTRING the caller writes it.
void LoadText(GuardedVar& v, std::int16_t t, const std::string& s) {
    if (t == DT_VARCHAR || t == DT_NVARCHAR || t == DT_BINARY || t == DT_LONGBINARY || t == DT_LONGVARCHAR ||
        t == DT_LONGNVARCHAR)
        v.SetPrefixed(s);
    else
        v.SetBytes(s);
}

// Gives the exact input size for the layout LoadText writes. For "abc" that is 4 with a
// terminator, 3 for the fixed forms, and 5 for the prefixed ones, which is also the fallback for
// an unlisted type.
std::uint16_t InLength(std::int16_t t, const std::string& s) {
    if (t == DT_STRING || t == DT_NSTRING) return static_cast<std::uint16_t>(s.size() + 1);
    if (t == DT_FIXCHAR || t == DT_NFIXCHAR) return static_cast<std::uint16_t>(s.size());
    return static_cast<std::uint16_t>(s.size() + 2);
}

// Builds the expected image of a prefixed variable, with the length copied in the host's byte
// order. The length is 16 bits, so s must stay under 65536 bytes. It counts the bytes actually
// stored: after a cut from "abcdef" to "abc" it is 3, and the 6 shows up only in the indicator.
std::string Prefixed(const std::string& s) {
    const auto n = static_cast<std::uint16_t>(s.size());
    return std::string(reinterpret_cast<const char*>(&n), 2) + s;
}

const std::string kEuro = "\xE2\x82\xAC"; // one character, three bytes

// DT_NSTRING with 5 bytes leaves 4 for text, enough for the three-byte euro sign and "u". With 3
// bytes only 2 remain, the sign does not fit, and the result is empty: a terminator followed by
// bytes still holding the buffer's A5 fill. DT_NFIXCHAR with 3 bytes keeps the "a" and pads the
// rest with blanks. Plain DT_STRING with 3 bytes splits the sign after E2 82.
TEST(TypesRoundTrip, TextAndBinaryFormsFillTheirBuffersAndReportCuts) {
    const std::string euro_uro = kEuro + "uro"; // 6 bytes, 4 characters
    const TextCase cases[] = {
        {"varchar(10)", DT_STRING, "abc", DT_STRING, 10, 0, std::string("abc\0", 4), 0},
        {"varchar(10)", DT_STRING, "abcdef", DT_STRING, 4, SQLE_TRUNCATED, std::string("abc\0", 4), 6},
        {"varchar(10)", DT_STRING, "abc", DT_STRING, 4, 0, std::string("abc\0", 4), 0},
        {"varchar(10)", DT_STRING, "", DT_STRING, 4, 0, std::string("\0", 1), 0},
        {"char(10)", DT_FIXCHAR, "abc", DT_FIXCHAR, 6, 0, "abc   ", 0},
        {"char(10)", DT_STRING, "abc", DT_FIXCHAR, 2, SQLE_TRUNCATED, "ab", 3},
        {"varchar(10)", DT_VARCHAR, "xyz", DT_VARCHAR, 8, 0, Prefixed("xyz"), 0},
        {"varchar(10)", DT_STRING, "abcdef", DT_VARCHAR, 5, SQLE_TRUNCATED, Prefixed("abc"), 6},
        {"long varchar", DT_LONGVARCHAR, std::string(300, 'q'), DT_LONGVARCHAR, 302, 0,
         Prefixed(std::string(300, 'q')), 0},
        {"long varchar", DT_LONGVARCHAR, std::string(300, 'q'), DT_STRING, 101, SQLE_TRUNCATED,
         std::string(100, 'q') + '\0', 300},
        // National forms cut at a character boundary; the 8-bit forms cut bytes.
        {"nvarchar(10)", DT_NSTRING, euro_uro, DT_NSTRING, 5, SQLE_TRUNCATED, kEuro + "u" + '\0', 6},
        {"nvarchar(10)", DT_NSTRING, euro_uro, DT_NSTRING, 3, SQLE_TRUNCATED, std::string("\0\xA5\xA5", 3),
         6},
        {"nvarchar(10)", DT_NVARCHAR, euro_uro, DT_NVARCHAR, 4, SQLE_TRUNCATED,
         std::string("\0\0", 2) + "\xA5\xA5", 6},
        {"nchar(4)", DT_NFIXCHAR, euro_uro, DT_NFIXCHAR, 4, SQLE_TRUNCATED, kEuro + "u", 6},
        {"nchar(4)", DT_NSTRING, "a" + kEuro, DT_NFIXCHAR, 3, SQLE_TRUNCATED, "a  ", 4},
        {"nvarchar(10)", DT_NVARCHAR, euro_uro, DT_NSTRING, 7, 0, euro_uro + '\0', 0},
        {"long nvarchar", DT_LONGNVARCHAR, euro_uro, DT_LONGNVARCHAR, 8, 0, Prefixed(euro_uro), 0},
        {"long nvarchar", DT_LONGNVARCHAR, "a" + euro_uro, DT_LONGNVARCHAR, 5, SQLE_TRUNCATED, Prefixed("a"),
         7},
        {"varchar(10)", DT_STRING, euro_uro, DT_STRING, 3, SQLE_TRUNCATED, std::string("\xE2\x82\0", 3), 6},
        // Binary keeps every byte, NULs included; an empty value stays a value.
        {"binary(4)", DT_BINARY, std::string("\0\1\2\xFF", 4), DT_BINARY, 6, 0,
         Prefixed(std::string("\0\1\2\xFF", 4)), 0},
        {"long binary", DT_LONGBINARY, std::string("\0\1\2\xFF", 4), DT_LONGBINARY, 4, SQLE_TRUNCATED,
         Prefixed(std::string("\0\1", 2)), 4},
        {"long binary", DT_BINARY, "", DT_BINARY, 4, 0, Prefixed(""), 0},
        {"varbinary(8)", DT_BINARY, "hello", DT_STRING, 10, 0, std::string("hello\0", 6), 0},
        {"varchar(8)", DT_STRING, "hello", DT_BINARY, 10, 0, Prefixed("hello"), 0},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(std::string(c.decl) + " '" + c.in + "' -> " + std::to_string(c.out_type) + "/" +
                     std::to_string(c.out_len));
        const std::uint16_t in_len = InLength(c.in_type, c.in);
        GuardedVar in(c.in_type, in_len, in_len);
        in.indicator = 0;
        // InLength reserved one byte past the text for these two types, so this index is the last
        // one in the buffer.
        if (c.in_type == DT_STRING || c.in_type == DT_NSTRING) in.Data()[c.in.size()] = 0;
        LoadText(in, c.in_type, c.in);
        GuardedVar out(c.out_type, c.out_len, c.out_len);
        EXPECT_EQ(RoundTrip(c.decl, in.var, out.var), c.rc);
        EXPECT_TRUE(out.GuardIntact());
        // Only as many bytes as the case spells out are compared. Expected strings holding a NUL
        // are built so that it counts in their size; a bare literal would stop at the first one
        // and leave the terminator untested.
        EXPECT_EQ(out.Bytes(c.out.size()), c.out);
        EXPECT_EQ(out.indicator, c.indicator);
    }
}

// Comparisons are exact, with no tolerance: 0.1 must come back as the same double. Narrowing to an
// integer cuts toward zero, but a value out of range, such as 3e9 for DT_INT, is refused instead
// of being clamped. 1e308 is refused for DT_FLOAT for the same reason, as float ends near 3.4e38.
TEST(TypesRoundTrip, FloatingPointValuesKeepTheirBitsAndRangeChecks) {
    struct Case {
        const char* decl;
        std::int16_t in_type;
        double in;
        std::int16_t out_type;
        int rc;
        double out;
    };
    const Case cases[] = {
        {"double", DT_DOUBLE, DBL_MAX, DT_DOUBLE, 0, DBL_MAX},
        {"double", DT_DOUBLE, -DBL_MIN, DT_DOUBLE, 0, -DBL_MIN},
        {"double", DT_DOUBLE, 0.1, DT_DOUBLE, 0, 0.1},
        {"real", DT_FLOAT, 1.5, DT_FLOAT, 0, 1.5},
        {"double", DT_DOUBLE, 1e308, DT_FLOAT, SQLE_CONVERSION_ERROR, 0},
        {"double", DT_DOUBLE, 2.7, DT_INT, 0, 2}, // toward zero
        {"double", DT_DOUBLE, -2.7, DT_INT, 0, -2},
        {"double", DT_DOUBLE, 3e9, DT_INT, SQLE_CONVERSION_ERROR, 0},
        {"double", DT_DOUBLE, 1e20, DT_BIGINT, SQLE_CONVERSION_ERROR, 0},
        {"integer", DT_INT, 7, DT_DOUBLE, 0, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.decl) + " " + std::to_string(c.in) + " -> " + std::to_string(c.out_type));
        const std::size_t in_size = c.in_type == DT_FLOAT ? 4 : (c.in_type == DT_INT ? 4 : 8);
        GuardedVar in(c.in_type, in_size, static_cast<std::uint16_t>(in_size));
        in.indicator = 0;
        if (c.in_type == DT_FLOAT)
            in.Set(static_cast<float>(c.in));
        else if (c.in_type == DT_INT)
            in.Set(static_cast<std::int32_t>(c.in));
        else
            in.Set(c.in);
        const std::size_t out_size = c.out_type == DT_FLOAT || c.out_type == DT_INT ? 4 : 8;
        GuardedVar out(c.out_type, out_size, static_cast<std::uint16_t>(out_size));
        EXPECT_EQ(RoundTrip(c.decl, in.var, out.var), c.rc);
        EXPECT_TRUE(out.GuardIntact());
        if (c.rc != 0) continue;
        if (c.out_type == DT_FLOAT)
            EXPECT_EQ(out.As<float>(), static_cast<float>(c.out));
        else if (c.out_type == DT_INT)
            EXPECT_EQ(out.As<std::int32_t>(), static_cast<std::int32_t>(c.out));
        else if (c.out_type == DT_BIGINT)
            EXPECT_EQ(out.As<std::int64_t>(), static_cast<std::int64_t>(c.out));
        else
            EXPECT_EQ(out.As<double>(), c.out);
    }
}

// Both the input and the expected DT_DECIMAL bytes come from here, so packed results are compared
// byte for byte, and p and s must match the sqllen of the variable concerned. A text that cannot
// be packed is reported by EXPECT_TRUE, yet the buffer is still returned and the test goes on.
std::string Pack(const std::string& text, int p, int s) {
    std::string b(DecimalStorage(p), '\0');
    EXPECT_TRUE(PackDecimal(text, p, s, reinterpret_cast<unsigned char*>(b.data()))) << text;
    return b;
}

// A smaller target scale rounds, while too few integer digits refuse. 12.55 into precision 4,
// scale 1 becomes 12.6. 12345678.90 has eight integer digits, but precision 5 with scale 2 leaves
// room for three, so it is an error.
TEST(TypesRoundTrip, DecimalsArriveExactlyWithTheirScale) {
    struct Case {
        const char* decl;
        std::string in; // packed with the column's precision and scale
        int p, s;
        std::int16_t out_type;
        std::uint16_t out_len;
        int rc;
        // Raw bytes of the output, whatever its type. The DT_DOUBLE case lists them low byte
        // first, so it expects a little-endian host.
        std::string out;
    };
    const Case cases[] = {
        {"numeric(10,2)", "12.50", 10, 2, DT_DECIMAL, 10 | 2 << 8, 0, Pack("12.50", 10, 2)},
        {"numeric(10,2)", "12.50", 10, 2, DT_STRING, 12, 0, std::string("12.50\0", 6)},
        {"numeric(10,2)", "-7.00", 10, 2, DT_STRING, 12, 0, std::string("-7.00\0", 6)},
        {"numeric(10,2)", "12.55", 10, 2, DT_DECIMAL, 4 | 1 << 8, 0, Pack("12.6", 4, 1)}, // rounds half away
        {"numeric(10,2)", "12345678.90", 10, 2, DT_DECIMAL, 5 | 2 << 8, SQLE_CONVERSION_ERROR, ""},
        {"decimal(15,4)", "12345678901.2345", 15, 4, DT_DECIMAL, 15 | 4 << 8, 0,
         Pack("12345678901.2345", 15, 4)},
        {"numeric(19,4)", "12.5", 19, 4, DT_DOUBLE, 8, 0, std::string("\0\0\0\0\0\0\x29\x40", 8)}, // 12.5
        {"numeric(10,2)", "0.01", 10, 2, DT_INT, 4, 0, std::string("\0\0\0\0", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.decl) + " " + c.in + " -> " + std::to_string(c.out_type));
        // sqllen holds precision and scale, not bytes, so the buffer size comes from
        // DecimalStorage. For 15 and 4 it is 15 + 4 * 256 = 1039.
        const auto in_len = static_cast<std::uint16_t>(c.p | c.s << 8);
        GuardedVar in(DT_DECIMAL, DecimalStorage(c.p), in_len);
        in.indicator = 0;
        in.SetBytes(Pack(c.in, c.p, c.s));
        // A decimal's out_len has its precision in the low byte: 4 | 1 << 8 is 260, and 260 & 0xFF
        // is 4. For the other types out_len already is the byte count.
        const std::size_t out_size = c.out_type == DT_DECIMAL ? DecimalStorage(c.out_len & 0xFF) : c.out_len;
        GuardedVar out(c.out_type, out_size, c.out_len);
        EXPECT_EQ(RoundTrip(c.decl, in.var, out.var), c.rc);
        EXPECT_TRUE(out.GuardIntact());
        if (c.rc == 0) {
            EXPECT_EQ(out.Bytes(c.out.size()), c.out);
        }
    }
}

// Months count from zero, so Stamp(2024, 2, 1, ...) is 1 March; days count from one. The weekday
// and day-of-year fields stay zero, so the output's values for them have to be computed from the
// date. Nothing is range-checked here, which lets the cases send month 13 or hour 24.
SQLDATETIME Stamp(int y, int mo0, int d, int h, int mi, int s, std::uint32_t us) {
    SQLDATETIME t{};
    t.year = static_cast<std::uint16_t>(y);
    t.month = static_cast<std::uint8_t>(mo0);
    t.day = static_cast<std::uint8_t>(d);
    t.hour = static_cast<std::uint8_t>(h);
    t.minute = static_cast<std::uint8_t>(mi);
    t.second = static_cast<std::uint8_t>(s);
    t.microsecond = us;
    return t;
}

// Expected weekdays count from Sunday as 0, and days of the year from 0. For 1 March 2024, a
// Friday, that gives 5 and 31 + 29 = 60; for 1 March 1900 it gives 4 and 31 + 28 = 59, which pins
// the century leap-year rule.
TEST(TypesRoundTrip, TimestampStructuresCarryCalendarFields) {
    struct Case {
        const char* decl;
        SQLDATETIME in;
        int rc_in;
        // expected output fields
        int year, month, dow, doy, day, hour, minute, second;
        std::uint32_t micro;
    };
    const Case cases[] = {
        {"timestamp", Stamp(2024, 2, 1, 10, 30, 15, 250000), 0, 2024, 2, 5, 60, 1, 10, 30, 15, 250000},
        {"date", Stamp(2024, 1, 29, 0, 0, 0, 0), 0, 2024, 1, 4, 59, 29, 0, 0, 0, 0}, // leap day, Thursday
        {"date", Stamp(2000, 1, 29, 0, 0, 0, 0), 0, 2000, 1, 2, 59, 29, 0, 0, 0, 0}, // 2000 is a leap year
        {"date", Stamp(1900, 2, 1, 0, 0, 0, 0), 0, 1900, 2, 4, 59, 1, 0, 0, 0, 0},   // 1900 is not
        {"date", Stamp(1, 0, 1, 0, 0, 0, 0), 0, 1, 0, 1, 0, 1, 0, 0, 0, 0},          // a Monday
        {"timestamp", Stamp(9999, 11, 31, 23, 59, 59, 999999), 0, 9999, 11, 5, 364, 31, 23, 59, 59, 999999},
        {"time", Stamp(0, 0, 0, 8, 5, 3, 7), 0, 0, 0, 0, 0, 0, 8, 5, 3, 7}, // a time of day only
        {"date", Stamp(2023, 1, 29, 0, 0, 0, 0), SQLE_CONVERSION_ERROR, 0, 0, 0, 0, 0, 0, 0, 0,
         0}, // 29 Feb 2023
        {"date", Stamp(2024, 1, 31, 0, 0, 0, 0), SQLE_CONVERSION_ERROR, 0, 0, 0, 0, 0, 0, 0, 0,
         0}, // 31 February
        {"date", Stamp(2024, 12, 1, 0, 0, 0, 0), SQLE_CONVERSION_ERROR, 0, 0, 0, 0, 0, 0, 0, 0,
         0}, // month 13
        {"time", Stamp(0, 0, 0, 24, 0, 0, 0), SQLE_CONVERSION_ERROR, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"time", Stamp(0, 0, 0, 1, 0, 0, 1000000), SQLE_CONVERSION_ERROR, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.decl) + " " + std::to_string(c.in.year) + "-" +
                     std::to_string(c.in.month) + "-" + std::to_string(c.in.day));
        GuardedVar in(DT_TIMESTAMP_STRUCT, sizeof(SQLDATETIME), sizeof(SQLDATETIME));
        in.indicator = 0;
        in.Set(c.in);
        GuardedVar out(DT_TIMESTAMP_STRUCT, sizeof(SQLDATETIME), sizeof(SQLDATETIME));
        // ASSERT ends the whole test here, as the fields below mean nothing once the code is
        // wrong.
        ASSERT_EQ(RoundTrip(c.decl, in.var, out.var), c.rc_in);
        EXPECT_TRUE(out.GuardIntact());
        if (c.rc_in != 0) continue;
        const auto t = out.As<SQLDATETIME>();
        EXPECT_EQ(t.year, c.year);
        EXPECT_EQ(t.month, c.month);
        EXPECT_EQ(t.day_of_week, c.dow);
        EXPECT_EQ(t.day_of_year, c.doy);
        EXPECT_EQ(t.day, c.day);
        EXPECT_EQ(t.hour, c.hour);
        EXPECT_EQ(t.minute, c.minute);
        EXPECT_EQ(t.second, c.second);
        EXPECT_EQ(t.microsecond, c.micro);
    }
}

// Input text is normalised, so the output does not depend on its spelling: 2024/3/1 returns as
// 2024-03-01, and a T separator without seconds becomes a blank and :00. A fraction is written
// with six digits, .25 as .250000, and left out when there was none. A date widens to a timestamp
// at midnight, but a time of day cannot become a date.
TEST(TypesRoundTrip, DateAndTimeTextFormsConvertBothWays) {
    struct Case {
        const char* decl;
        std::int16_t in_type;
        std::string in;
        // When this is non-zero the value is rejected on the way in, and the output columns of the
        // case are only fillers.
        int rc_in;
        std::int16_t out_type;
        std::uint16_t out_len;
        int rc_out;
        std::string out;
    };
    const Case cases[] = {
        {"date", DT_DATE, "2024-02-29", 0, DT_DATE, 11, 0, std::string("2024-02-29\0", 11)},
        {"date", DT_DATE, "2024/3/1", 0, DT_DATE, 11, 0, std::string("2024-03-01\0", 11)},
        {"date", DT_DATE, "2023-02-29", SQLE_CONVERSION_ERROR, 0, 0, 0, ""},
        {"date", DT_DATE, "2024-02-31", SQLE_CONVERSION_ERROR, 0, 0, 0, ""},
        {"date", DT_DATE, "yesterday", SQLE_CONVERSION_ERROR, 0, 0, 0, ""},
        {"timestamp", DT_TIMESTAMP, "2024-03-01 10:30:15.25", 0, DT_TIMESTAMP, 27, 0,
         std::string("2024-03-01 10:30:15.250000\0", 27)},
        {"timestamp", DT_TIMESTAMP, "2024-03-01T10:30", 0, DT_TIMESTAMP, 27, 0,
         std::string("2024-03-01 10:30:00\0", 20)},
        {"timestamp", DT_TIMESTAMP, "2024-03-01 10:30:15.25", 0, DT_DATE, 11, 0,
         std::string("2024-03-01\0", 11)},
        {"timestamp", DT_TIMESTAMP, "2024-03-01 10:30:15.25", 0, DT_TIME, 16, 0,
         std::string("10:30:15.250000\0", 16)},
        {"timestamp", DT_TIMESTAMP, "2024-03-01 10:30:15", 0, DT_DATE, 6, SQLE_TRUNCATED,
         std::string("2024-\0", 6)},
        {"time", DT_TIME, "23:59:59", 0, DT_TIME, 9, 0, std::string("23:59:59\0", 9)},
        {"time", DT_TIME, "24:00:00", SQLE_CONVERSION_ERROR, 0, 0, 0, ""},
        {"time", DT_TIME, "12:00:00", 0, DT_DATE, 11, SQLE_CONVERSION_ERROR, ""},
        {"date", DT_DATE, "2024-03-01", 0, DT_TIMESTAMP, 27, 0, std::string("2024-03-01 00:00:00\0", 20)},
        {"date", DT_DATE, "2024-03-01", 0, DT_STRING, 20, 0, std::string("2024-03-01\0", 11)},
        {"varchar(20)", DT_STRING, "not a date", 0, DT_DATE, 11, SQLE_CONVERSION_ERROR, ""},
        {"integer", DT_INT, "", 0, DT_TIMESTAMP_STRUCT, sizeof(SQLDATETIME), SQLE_CONVERSION_ERROR, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.decl) + " '" + c.in + "' -> " + std::to_string(c.out_type));
        const std::size_t in_size = c.in_type == DT_INT ? 4 : c.in.size() + 1;
        GuardedVar in(c.in_type, in_size, static_cast<std::uint16_t>(in_size));
        in.indicator = 0;
        // This case ignores c.in and stores 5, an integer that must not be taken for a date.
        if (c.in_type == DT_INT)
            in.Set(std::int32_t{5});
        else {
            in.SetBytes(c.in);
            in.Data()[c.in.size()] = 0;
        }
        GuardedVar out(c.out_type, c.out_len, c.out_len);
        const int rc = RoundTrip(c.decl, in.var, out.var);
        // An input error hides the output step, so rc_out counts only when the input was accepted.
        EXPECT_EQ(rc, c.rc_in != 0 ? c.rc_in : c.rc_out);
        EXPECT_TRUE(out.GuardIntact());
        // SQLE_TRUNCATED is a positive warning and still delivers data, so the condition is not a
        // test for zero: the cut to 6 bytes must leave "2024-" and a terminator.
        if (rc >= 0) {
            EXPECT_EQ(out.Bytes(c.out.size()), c.out);
        }
    }
}

// Runs each pairing of 7 input and 13 output types, 91 in all, since the handling of NULL must not
// depend on either type.
TEST(TypesRoundTrip, NullTravelsByIndicatorAndNeedsOneToArrive) {
    const std::int16_t in_types[] = {DT_INT,     DT_STRING, DT_BINARY, DT_TIMESTAMP_STRUCT,
                                     DT_DECIMAL, DT_DOUBLE, DT_BIT};
    const std::int16_t out_types[] = {DT_INT,     DT_BIGINT,  DT_STRING, DT_FIXCHAR,          DT_VARCHAR,
                                      DT_BINARY,  DT_DOUBLE,  DT_DATE,   DT_TIMESTAMP_STRUCT, DT_DECIMAL,
                                      DT_NSTRING, DT_TINYINT, DT_BIT};
    for (std::int16_t it : in_types) {
        for (std::int16_t ot : out_types) {
            SCOPED_TRACE(std::to_string(it) + " -> " + std::to_string(ot));
            // No value is written into this variable: with an indicator of -1 its bytes must not
            // be interpreted, so one 16-byte buffer serves every input type.
            GuardedVar in(static_cast<std::int16_t>(it | DT_NULLABLE), 16, 16);
            in.indicator = -1;
            const std::uint16_t out_len = ot == DT_DECIMAL ? 10 | 2 << 8 : 16;
            GuardedVar with(static_cast<std::int16_t>(ot | DT_NULLABLE), 16, out_len);
            EXPECT_EQ(RoundTrip("varchar(10)", in.var, with.var), 0);
            EXPECT_EQ(with.indicator, -1);
            EXPECT_TRUE(with.GuardIntact());
            // With nowhere to report NULL, the store has to fail with kSqlNoIndicator rather than
            // leave a value that looks real.
            GuardedVar without(ot, 16, out_len, /*with_indicator=*/false);
            EXPECT_EQ(RoundTrip("varchar(10)", in.var, without.var), kSqlNoIndicator);
            EXPECT_TRUE(without.GuardIntact());
        }
    }
    // A variable without data is how an SQLDA without indicators sends NULL.
    SQLVAR no_data{};
    // sqldata stays null from the braces above, and the type has no DT_NULLABLE bit; the NULL
    // still has to reach the output's indicator as -1.
    no_data.sqltype = DT_STRING;
    no_data.sqllen = 10;
    GuardedVar out(DT_STRING, 8, 8);
    EXPECT_EQ(RoundTrip("varchar(10)", no_data, out.var), 0);
    EXPECT_EQ(out.indicator, -1);
}

} // namespace
} // namespace typestest
