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

// The date_format kind of picture: each letter run by its value, case choosing names' capitals and
// numbers' leading zeros.
TEST(DateTexts, PicturesWriteEachPartAsTheLettersAsk) {
    detail::DateTimeParts p;
    ASSERT_TRUE(detail::ParseDateTime("2024-03-05 07:08:09.123456", p));
    struct Case {
        const char* picture;
        const char* text;
    } cases[] = {
        {"YYYY-MM-DD", "2024-03-05"},
        {"HH:NN:SS.SSS", "07:08:09.123"},
        {"YYYY-MM-DD HH:NN:SS.SSSSSS", "2024-03-05 07:08:09.123456"},
        {"DD.MM.YY", "05.03.24"},
        {"Mm/Dd/yyyy", "3/5/2024"},
        {"MMM Dd", "MAR 5"},
        {"mmm dd", "mar 05"},
        {"Mmmm", "March"},
        {"DDDD", "TUESDAY"},
        {"ddd", "tue"},
        {"Ddd", "Tue"},
        {"jjj", "065"},
        {"hh:mm", "07:08"},       // mm after hh: minutes
        {"mm:ss", "08:09"},       // mm before ss: minutes
        {"hh:nn aa", "07:08 AM"},
        {"yyyymmdd", "20240305"},
        {"[yyyy]", "[2024]"},     // other characters are copied
    };
    for (const Case& k : cases) {
        char out[64];
        const std::size_t n = detail::FormatPicture(p, k.picture, out, sizeof out);
        EXPECT_EQ(std::string(out, n), k.text) << k.picture;
    }
    detail::DateTimeParts pm;
    ASSERT_TRUE(detail::ParseDateTime("2024-12-31 00:30:00", pm));
    char out[64];
    EXPECT_EQ(std::string(out, detail::FormatPicture(pm, "Hh:nn pp", out, sizeof out)), "12:30 AM");
    ASSERT_TRUE(detail::ParseDateTime("2024-12-31 23:30:00", pm));
    EXPECT_EQ(std::string(out, detail::FormatPicture(pm, "Hh:nn aa, jjj", out, sizeof out)), "11:30 PM, 366");
    // Too little room: nothing past it is written, and the answer is the whole length.
    char small[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(detail::FormatPicture(p, "YYYY-MM-DD", small, 3), 10u);
    EXPECT_EQ(std::string(small, 4), "202x");
}

// A fetch with the connection's pictures: a DATE, TIME or TIMESTAMP source into any character
// variable by its kind's picture, any date text into DT_DATE / DT_TIME / DT_TIMESTAMP by the
// variable's kind; the structure and other sources as before.
TEST(DateTexts, FetchedTextFollowsTheKindsPicture) {
    std::string long_picture, long_text; // 150 characters: more than the conversion's stack room
    for (int k = 0; k < 30; ++k) long_picture += "YYYY-", long_text += "2024-";
    const DateTimePictures pictures{"DD.MM.YYYY", "HH:NN", "Mmm Dd YYYY HH:NN:SS.SS"};
    const DateTimePictures long_pictures{long_picture, "", ""};
    struct Case {
        const char* label;
        const char* stored;
        std::int16_t source; // declared type of the column (0: an expression of no date type)
        std::int16_t target;
        const DateTimePictures* pics;
        std::string text; // what the variable holds as text
        int rc;
    } cases[] = {
        {"date into string", "2024-03-05", DT_DATE, DT_STRING, &pictures, "05.03.2024", 0},
        {"date into fixchar", "2024-03-05", DT_DATE, DT_FIXCHAR, &pictures, "05.03.2024  ", 0},
        {"date into varchar", "2024-03-05", DT_DATE, DT_VARCHAR, &pictures, "05.03.2024", 0},
        {"date into nvarchar", "2024-03-05", DT_DATE, DT_NVARCHAR, &pictures, "05.03.2024", 0},
        {"time into string", "07:08:09.5", DT_TIME, DT_STRING, &pictures, "07:08", 0},
        {"timestamp into string", "2024-03-05 07:08:09.5", DT_TIMESTAMP, DT_STRING, &pictures,
         "Mar 5 2024 07:08:09.50", 0},
        {"timestamp into DT_DATE", "2024-03-05 07:08:09", DT_TIMESTAMP, DT_DATE, &pictures, "05.03.2024", 0},
        {"text into DT_TIMESTAMP", "2024-03-05", DT_VARCHAR, DT_TIMESTAMP, &pictures, "Mar 5 2024 00:00:00.00", 0},
        {"date text of a varchar column", "2024-03-05", DT_VARCHAR, DT_STRING, &pictures, "2024-03-05", 0},
        {"no date in a date column", "soon", DT_DATE, DT_STRING, &pictures, "soon", 0},
        {"without pictures", "2024-03-05 07:08:09", DT_TIMESTAMP, DT_STRING, nullptr, "2024-03-05 07:08:09", 0},
        {"without pictures into DT_TIME", "07:08:09", DT_TIME, DT_TIME, nullptr, "07:08:09", 0},
        {"empty picture", "07:08:09", DT_TIME, DT_TIME, &long_pictures, "07:08:09", 0},
        {"cut to the variable", "2024-03-05", DT_DATE, DT_STRING, &pictures, "05.03", 101},
        {"longer than the stack room", "2024-03-05", DT_DATE, DT_LONGVARCHAR, &long_pictures,
         long_text, 0},
    };
    for (const Case& k : cases) {
        char buf[256];
        std::memset(buf, 0x55, sizeof buf);
        std::int16_t ind = 99;
        SQLVAR var{};
        var.sqltype = k.target;
        var.sqllen = std::string_view(k.label) == "cut to the variable" ? 6
                     : k.target == DT_FIXCHAR                        ? 12
                                                                     : 200;
        var.sqldata = buf;
        var.sqlind = &ind;
        ValueView v;
        v.kind = ValueKind::Text;
        v.p = k.stored;
        v.n = std::strlen(k.stored);
        DeclaredType src;
        src.sqltype = k.source;
        EXPECT_EQ(StoreValue(v, src, var, k.pics), k.rc) << k.label;
        std::string got;
        if (k.target == DT_VARCHAR || k.target == DT_NVARCHAR || k.target == DT_LONGVARCHAR) {
            std::uint16_t len = 0;
            std::memcpy(&len, buf, 2);
            got.assign(buf + 2, len);
        } else if (k.target == DT_FIXCHAR) {
            got.assign(buf, 12);
        } else {
            got = buf;
        }
        EXPECT_EQ(got, k.text) << k.label;
    }
    // The structure never looks at the pictures.
    Bytes with{}, without{};
    for (Bytes* b : {&with, &without}) {
        SQLVAR var{};
        std::int16_t ind = 0;
        var.sqltype = DT_TIMESTAMP_STRUCT;
        var.sqllen = 16;
        var.sqldata = b->b;
        var.sqlind = &ind;
        ValueView v;
        v.kind = ValueKind::Text;
        v.p = "2024-03-05 07:08:09";
        v.n = 19;
        DeclaredType src;
        src.sqltype = DT_TIMESTAMP;
        ASSERT_EQ(StoreValue(v, src, var, b == &with ? &pictures : nullptr), 0);
    }
    EXPECT_TRUE(with == without);
}

} // namespace
