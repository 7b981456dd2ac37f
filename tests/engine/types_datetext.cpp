// The fetch's direct conversion of a stored date text into SQLDATETIME against the general way
// (ParseDateTime, then ToSqlDateTime): the same 16 bytes for every date of the calendar's edge
// years and every month and day number around the valid ones, for timestamps, and the same
// refusal (through StoreValue, -157) for every text the general way refuses.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/abi/Structures.h"
#include "engine/types/DateTimeText.h"
#include "engine/types/HostTypes.h"

namespace {

using namespace asaengine;
using namespace asaengine::types;

struct Bytes {
    unsigned char b[16];
    bool operator==(const Bytes& o) const { return std::memcmp(b, o.b, 16) == 0; }
};

// The general way; false where it refuses the text.
bool General(const std::string& text, Bytes& out) {
    detail::DateTimeParts parts;
    std::memset(out.b, 0xEE, 16);
    if (!detail::ParseDateTime(text, parts)) return false;
    detail::ToSqlDateTime(parts, out.b);
    return true;
}

// What a fetch into a DT_TIMESTAMP_STRUCT variable delivers.
int Stored(const std::string& text, Bytes& out) {
    std::memset(out.b, 0xEE, 16);
    std::int16_t ind = 99;
    SQLVAR var{};
    var.sqltype = DT_TIMESTAMP_STRUCT;
    var.sqllen = 16;
    var.sqldata = out.b;
    var.sqlind = &ind;
    ValueView v;
    v.kind = ValueKind::Text;
    v.p = text.data();
    v.n = text.size();
    const int rc = StoreValue(v, DeclaredType{}, var);
    if (rc == 0) EXPECT_EQ(ind, 0) << text;
    return rc;
}

// Answers whether the text was taken the direct way.
bool Compare(const std::string& text) {
    Bytes general{}, stored{}, direct{};
    const bool ok = General(text, general);
    const int rc = Stored(text, stored);
    EXPECT_EQ(rc == 0, ok) << text << " answered " << rc;
    if (ok) EXPECT_TRUE(stored == general) << text;
    std::memset(direct.b, 0xEE, 16);
    if (!detail::CanonicalToSqlDateTime(text, direct.b)) return false;
    EXPECT_TRUE(ok) << text << " taken directly but refused the general way";
    EXPECT_TRUE(direct == general) << text;
    return true;
}

TEST(DateTexts, TheDirectConversionWritesWhatTheGeneralWayWrites) {
    char buf[64];
    int compared = 0, direct = 0, valid = 0;
    for (int year : {0, 1, 2, 3, 4, 99, 100, 101, 399, 400, 1582, 1600, 1700, 1899, 1900, 1970, 1999, 2000, 2023,
                     2024, 2100, 2400, 9998, 9999}) {
        for (int month = 0; month <= 13; ++month)
            for (int day = 0; day <= 32; ++day) {
                std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
                direct += Compare(buf) ? 1 : 0;
                valid += detail::ValidDate(year, month, day) ? 1 : 0;
                ++compared;
            }
        // A whole year day by day, with a moment of each day.
        for (int doy = 0; doy < 366; ++doy) {
            std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", year, 1 + doy % 12, 1 + doy % 31,
                          doy % 25, doy % 61, (doy * 7) % 61);
            direct += Compare(buf) ? 1 : 0;
            valid += detail::ValidDate(year, 1 + doy % 12, 1 + doy % 31) && doy % 25 < 24 && doy % 61 < 60 &&
                             (doy * 7) % 61 < 60
                         ? 1
                         : 0;
            ++compared;
        }
    }
    EXPECT_EQ(compared, 24 * (14 * 33 + 366));
    EXPECT_EQ(direct, valid) << "every valid storage text is taken the direct way";
}

TEST(DateTexts, TextsOutsideTheStorageFormsTakeTheGeneralWay) {
    for (const char* text : {"2024-02-29", "2023-02-29", "2024-2-29", "2024/02/29", "2024-02-29T10:11:12",
                             "2024-02-29 10:11", "2024-02-29 10:11:12.5", " 2024-02-29", "2024-02-29 ",
                             "2024-02-29 24:00:00", "2024-02-29 23:60:00", "2024-02-29 23:59:60", "2024-02-29x10:11:12",
                             "10:11:12", "12:00", "2024-0a-01", "+024-01-01", "-024-01-01", "2024-01-01 1a:00:00",
                             "", "2024-12-31 23:59:59", "0001-01-01 00:00:00", "9999-12-31 23:59:59"})
        Compare(text);
    Bytes b{};
    EXPECT_TRUE(detail::CanonicalToSqlDateTime("2024-02-29 10:11:12", b.b));
    EXPECT_FALSE(detail::CanonicalToSqlDateTime("2024-02-29T10:11:12", b.b));
    EXPECT_FALSE(detail::CanonicalToSqlDateTime("2024-2-29", b.b));
}

} // namespace
