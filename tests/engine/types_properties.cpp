// Round-trip properties over many generated values: what the engine writes as text reads back as
// the same number, packed decimals unpack to the digits they were given, and every date of a span
// of years crosses the structure form and back unchanged with the right weekday.
#include <charconv>
#include <random>

#include "tests/engine/types_TestSupport.h"

namespace typestest {
namespace {

std::string StoreAsString(const ValueView& v, const DeclaredType& src) {
    GuardedVar out(DT_STRING, 64, 64);
    EXPECT_EQ(StoreValue(v, src, out.var), 0);
    EXPECT_TRUE(out.GuardIntact());
    return std::string(reinterpret_cast<const char*>(out.Data()));
}

TEST(TypesProperties, DoublesAndIntegersReadBackFromTheirTextExactly) {
    std::mt19937_64 rng(7);
    for (int k = 0; k < 20000; ++k) {
        ValueView d;
        d.kind = ValueKind::Real;
        std::uint64_t bits = rng();
        std::memcpy(&d.d, &bits, sizeof d.d);
        if (!std::isfinite(d.d)) continue;
        const std::string text = StoreAsString(d, DeclaredType{});
        double back = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), back);
        ASSERT_TRUE(ec == std::errc() && end == text.data() + text.size()) << text;
        ASSERT_EQ(std::memcmp(&back, &d.d, sizeof back), 0) << text;

        ValueView i;
        i.kind = ValueKind::Integer;
        i.i = static_cast<std::int64_t>(rng()) >> (rng() % 64);
        ASSERT_EQ(StoreAsString(i, DeclaredType{}), std::to_string(i.i));
        // And text of a number converts into the integer variable as that number.
        const std::string digits = std::to_string(i.i);
        ValueView t;
        t.kind = ValueKind::Text;
        t.p = digits.data();
        t.n = digits.size();
        GuardedVar big(DT_BIGINT, 8, 8);
        ASSERT_EQ(StoreValue(t, DeclaredType{}, big.var), 0);
        ASSERT_EQ(big.As<std::int64_t>(), i.i);
    }
}

TEST(TypesProperties, PackedDecimalsKeepEveryDigit) {
    std::mt19937_64 rng(11);
    for (int k = 0; k < 5000; ++k) {
        const int p = 1 + static_cast<int>(rng() % 60);
        const int s = static_cast<int>(rng() % (p + 1));
        std::string text;
        if (rng() % 2) text.push_back('-');
        const int int_digits = static_cast<int>(rng() % (p - s + 1));
        if (int_digits == 0) text.push_back('0');
        for (int d = 0; d < int_digits; ++d)
            text.push_back(static_cast<char>('0' + (d == 0 ? 1 + rng() % 9 : rng() % 10)));
        if (s > 0) {
            text.push_back('.');
            for (int d = 0; d < s; ++d)
                text.push_back(static_cast<char>('0' + rng() % 10));
        }
        std::vector<unsigned char> packed(DecimalStorage(p));
        ASSERT_TRUE(PackDecimal(text, p, s, packed.data())) << text << " " << p << "," << s;
        std::string back;
        ASSERT_TRUE(UnpackDecimal(packed.data(), p, s, back));
        // A negative zero comes back without its sign.
        const bool zero = text.find_first_not_of("-0.") == std::string::npos;
        ASSERT_EQ(back, zero && text[0] == '-' ? text.substr(1) : text) << p << "," << s;
    }
}

TEST(TypesProperties, EveryDayOfFiveCenturiesCrossesTheStructureUnchanged) {
    MemoryDb db;
    db.Exec("CREATE TABLE t(d date)");
    db.Exec("WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM n WHERE x < 182621) "
            "INSERT INTO t SELECT date('1800-01-01', '+' || x || ' days') FROM n");
    sqlite3_stmt* s =
        db.Prepare("SELECT d, CAST(strftime('%w', d) AS INTEGER), CAST(strftime('%j', d) AS INTEGER) FROM t");
    const DeclaredType type = ParseDeclaredType("date");
    int rows = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
        ++rows;
        GuardedVar out(DT_TIMESTAMP_STRUCT, sizeof(SQLDATETIME), sizeof(SQLDATETIME));
        ASSERT_EQ(StoreValue(ViewColumn(s, 0), type, out.var), 0);
        const auto ts = out.As<SQLDATETIME>();
        ASSERT_EQ(ts.day_of_week, sqlite3_column_int(s, 1)) << sqlite3_column_text(s, 0);
        ASSERT_EQ(ts.day_of_year + 1, sqlite3_column_int(s, 2)) << sqlite3_column_text(s, 0);
        // Back as an input variable: the same storage text.
        HostValue hv;
        ASSERT_EQ(LoadHostVar(out.var, hv), 0);
        ASSERT_EQ(hv.bytes, reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    }
    sqlite3_finalize(s);
    EXPECT_EQ(rows, 182622);
}

} // namespace
} // namespace typestest
