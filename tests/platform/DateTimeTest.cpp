// Dates and times: encode/decode round trips across the calendar, invalid dates, values before 1899,
// millisecond rounding, time stamps, and text in both directions.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"

using namespace orvan;

TEST(DateTime, KnownDayNumbers) {
    // Day 0 of the scale. The whole part of a value counts days from here and the fraction is the
    // time of day, so 1900-01-01 is 2.
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_EQ(EncodeDate(1900, 1, 1), 2.0);
    EXPECT_EQ(EncodeDate(1970, 1, 1), static_cast<double>(UnixDateDelta));
    // DateDelta is the distance between this scale and the time stamp's, where 0001-01-01 is day 1
    // and not day 0. Hence the + 1.
    EXPECT_EQ(EncodeDate(1, 1, 1), -static_cast<double>(DateDelta) + 1);
    EXPECT_EQ(EncodeDate(2000, 3, 1) - EncodeDate(2000, 2, 28), 2.0); // 2000 is a leap year
    EXPECT_EQ(EncodeDate(1900, 3, 1) - EncodeDate(1900, 2, 28), 1.0); // 1900 is not
    // Days of the week count from 1 for Sunday to 7 for Saturday. The two dates below check that
    // this holds for day 0 and for negative values.
    EXPECT_EQ(DayOfWeek(EncodeDate(2024, 1, 7)), 1);                  // a Sunday
    EXPECT_EQ(DayOfWeek(EncodeDate(1899, 12, 30)), 7);                // a Saturday
    EXPECT_EQ(DayOfWeek(EncodeDate(1, 1, 1)), 2);                     // a Monday
}

TEST(DateTime, EveryDayRoundTripsThroughDecode) {
    // Every 97th day over the whole calendar, plus both ends: decode(encode(d)) == d.
    for (double D = EncodeDate(1, 1, 1); D <= EncodeDate(9999, 12, 31); D += 97) {
        std::uint16_t Y, M, Dd;
        DecodeDate(D, Y, M, Dd);
        ASSERT_EQ(EncodeDate(Y, M, Dd), D) << Y << "-" << M << "-" << Dd;
    }
    std::uint16_t Y, M, D;
    DecodeDate(EncodeDate(9999, 12, 31), Y, M, D);
    EXPECT_EQ(Y * 10000 + M * 100 + D, 99991231);
}

TEST(DateTime, InvalidDatesAndTimesAreRefused) {
    struct Case {
        int Y, M, D;
    };
    // Covers days past the end of a month, 29 February in years that aren't leap years (1900 is
    // divisible by 100 but not by 400), month 13, month and day 0, and the years just outside 1 to
    // 9999.
    const Case Bad[] = {{2023, 2, 29}, {2024, 2, 30}, {1900, 2, 29}, {2024, 4, 31}, {2024, 13, 1},
                        {2024, 0, 1},  {2024, 1, 0},  {0, 1, 1},     {10000, 1, 1}};
    for (const Case& C : Bad) {
        // An arbitrary start value that shows whether a refused call wrote to its result.
        TDateTime V = 123;
        EXPECT_FALSE(TryEncodeDate(C.Y, C.M, C.D, V)) << C.Y << "-" << C.M << "-" << C.D;
        EXPECT_EQ(V, 123); // untouched
        try {
            (void)EncodeDate(C.Y, C.M, C.D);
            ADD_FAILURE() << "no exception";
        } catch (const EConvertError& E) {
            EXPECT_STREQ(E.what(), "Invalid argument to date encode");
        }
    }
    TDateTime T = 0;
    EXPECT_TRUE(TryEncodeDate(2024, 2, 29, T));
    // Hour 24 is accepted only with all other parts zero. One millisecond more is refused, while
    // 24:00:00.000 gives exactly 1.0.
    EXPECT_FALSE(TryEncodeTime(24, 0, 0, 1, T));
    EXPECT_FALSE(TryEncodeTime(12, 60, 0, 0, T));
    EXPECT_FALSE(TryEncodeTime(12, 0, 60, 0, T));
    EXPECT_FALSE(TryEncodeTime(12, 0, 0, 1000, T));
    EXPECT_TRUE(TryEncodeTime(24, 0, 0, 0, T)); // the end of the day
    EXPECT_EQ(T, 1.0);
    EXPECT_THROW(EncodeTime(25, 0, 0, 0), EConvertError);
    EXPECT_EQ(DaysInMonth(2024, 2), 29);
    // A month that doesn't exist has 0 days; it raises no exception.
    EXPECT_EQ(DaysInMonth(2024, 13), 0);
}

TEST(DateTime, TimesRoundTripToTheMillisecond) {
    // The step is one millisecond short of 86.4 seconds, so hours, minutes, seconds and
    // milliseconds all vary. The second value, 86399, is 00:01:26.399. Since 399 and 1000 share no
    // factor, the first 1000 steps meet every millisecond part once.
    for (int Ms = 0; Ms < MSecsPerDay; Ms += 86399) {
        const auto H = static_cast<std::uint16_t>(Ms / 3600000),
                   N = static_cast<std::uint16_t>(Ms / 60000 % 60),
                   S = static_cast<std::uint16_t>(Ms / 1000 % 60), Z = static_cast<std::uint16_t>(Ms % 1000);
        const TDateTime V = EncodeDateTime(2024, 6, 15, H, N, S, Z);
        std::uint16_t Y, Mo, D, H2, N2, S2, Z2;
        DecodeDateTime(V, Y, Mo, D, H2, N2, S2, Z2);
        ASSERT_EQ((std::vector<int>{Y, Mo, D, H2, N2, S2, Z2}), (std::vector<int>{2024, 6, 15, H, N, S, Z}))
            << Ms;
    }
    // A value a hair below midnight rounds up into the next day instead of showing 23:59:59.1000.
    std::uint16_t Y, M, D, H, N, S, Z;
    // The value is about 0.0009 ms short of midnight. Rounding to the millisecond has to come
    // before the split into parts, so that the carry runs through day, month and year.
    DecodeDateTime(EncodeDate(2024, 12, 31) + 0.99999999999, Y, M, D, H, N, S, Z);
    EXPECT_EQ((std::vector<int>{Y, M, D, H, N, S, Z}), (std::vector<int>{2025, 1, 1, 0, 0, 0, 0}));
}

TEST(DateTime, ValuesBefore1899CountTheTimeAwayFromZero) {
    const TDateTime V = EncodeDateTime(1899, 12, 29, 6, 0, 0, 0);
    // The day is -1 and the six hours are 0.25, added to its size and not to its value: -1.25, not
    // -0.75. Code that takes floor() of such a value gets the wrong day.
    EXPECT_DOUBLE_EQ(V, -1.25);
    std::uint16_t Y, M, D, H, N, S, Z;
    DecodeDateTime(V, Y, M, D, H, N, S, Z);
    EXPECT_EQ((std::vector<int>{Y, M, D, H, N, S, Z}), (std::vector<int>{1899, 12, 29, 6, 0, 0, 0}));
    const TTimeStamp T = DateTimeToTimeStamp(V);
    // A time stamp keeps day and time apart, so the time is a plain count forward from midnight
    // even for negative values.
    EXPECT_EQ(T.Date, DateDelta - 1);
    EXPECT_EQ(T.Time, 6 * 3600000);
    EXPECT_DOUBLE_EQ(TimeStampToDateTime(T), V);
}

TEST(DateTime, TimeStamps) {
    const TDateTime V = EncodeDateTime(2001, 2, 3, 4, 5, 6, 7);
    const TTimeStamp T = DateTimeToTimeStamp(V);
    EXPECT_EQ(T.Date, 730519); // day 1 is 0001-01-01
    // Milliseconds since midnight: 4:05:06.007 is 14706 seconds and 7 ms, so 14706007.
    EXPECT_EQ(T.Time, ((4 * 60 + 5) * 60 + 6) * 1000 + 7);
    const double Ms = TimeStampToMSecs(T);
    const TTimeStamp Back = MSecsToTimeStamp(Ms);
    EXPECT_EQ(Back.Date, T.Date);
    EXPECT_EQ(Back.Time, T.Time);
    // The time of day is a binary fraction in a double, so the way back is compared within a
    // tolerance. The integer fields above have to match exactly.
    EXPECT_NEAR(TimeStampToDateTime(Back), V, 1e-9);
    try {
        (void)TimeStampToDateTime(TTimeStamp{-1, 5});
        FAIL() << "no exception";
    } catch (const EConvertError& E) {
        // The message puts the time before the date, in the order of the structure's fields.
        EXPECT_STREQ(E.what(), "'5.-1' is not a valid timestamp");
    }
    // Day 0 is refused because days start at 1. The next line has a valid day, but its time is one
    // past the last millisecond of a day.
    EXPECT_THROW(TimeStampToDateTime(TTimeStamp{0, 0}), EConvertError);
    EXPECT_THROW(TimeStampToDateTime(TTimeStamp{MSecsPerDay, 1}), EConvertError);
}

TEST(DateTime, FormattingTokens) {
    const TDateTime V = EncodeDateTime(2024, 3, 5, 14, 7, 9, 45);
    struct Case {
        const char* Fmt;
        const char* Out;
    };
    // An m right after an hour means minutes: "h:mm" shows 07, while the m after the quoted 'of'
    // is the month, 3. An am/pm or a/p mark anywhere in the format turns the hour before it to the
    // 12-hour clock. Quoted text is copied as it stands, and an empty format gives the same as
    // "c".
    const Case Cases[] = {
        {"yyyy-mm-dd hh:nn:ss.zzz", "2024-03-05 14:07:09.045"},
        {"d/m/yy", "5-3-24"}, // '/' is the settings' date separator
        {"dddd, mmmm d", "Tuesday, March 5"},
        {"ddd mmm", "Tue Mar"},
        {"h:mm am/pm", "2:07 pm"},
        {"hh:mm AM/PM", "02:07 PM"},
        {"h a/p", "2 p"},
        {"\"Day\" d 'of' m", "Day 5 of 3"},
        {"c", "2024-03-05 14:07:09"},
        {"ddddd t", "2024-03-05 14:07"},
        {"", "2024-03-05 14:07:09"},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(FormatDateTime(C.Fmt, V), C.Out) << C.Fmt;
    EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 3, 5)), "2024-03-05"); // midnight shows no time
    EXPECT_EQ(TimeToStr(EncodeTime(0, 0, 1, 0)), "00:00:01");
    // On the 12-hour clock hour 0 is written as 12.
    EXPECT_EQ(FormatDateTime("h:nn am/pm", EncodeTime(0, 30, 0, 0)), "12:30 am");
}

TEST(DateTime, ParsingFollowsTheSettings) {
    EXPECT_EQ(StrToDate("2024-03-05"), EncodeDate(2024, 3, 5));
    // A slash is accepted though the default separator is a dash, and month and day need no
    // leading zero.
    EXPECT_EQ(StrToDate("2024/3/5"), EncodeDate(2024, 3, 5));
    EXPECT_EQ(StrToDate("99-12-31"), EncodeDate(1999, 12, 31)); // two-digit years: 1950..2049
    EXPECT_EQ(StrToDate("49-01-01"), EncodeDate(2049, 1, 1));
    // Digits after the point are a fraction of a second: ".5" is 500 ms, not 5.
    EXPECT_NEAR(StrToDateTime("2024-03-05 14:07:09.5"), EncodeDateTime(2024, 3, 5, 14, 7, 9, 500), 1e-9);
    EXPECT_NEAR(StrToDateTime("2024-03-05T01:02"), EncodeDateTime(2024, 3, 5, 1, 2, 0, 0), 1e-9);
    EXPECT_NEAR(StrToTime("2:30 PM"), EncodeTime(14, 30, 0, 0), 1e-9);
    EXPECT_NEAR(StrToTime("12:00 am"), 0.0, 1e-9);
    TFormatSettings De;
    De.ShortDateFormat = "dd.mm.yyyy";
    De.DateSeparator = '.';
    // The settings decide the order of the parts as well as the separator. They are passed with
    // the call, so the defaults stay as they were.
    EXPECT_EQ(StrToDate("05.03.2024", De), EncodeDate(2024, 3, 5));
    EXPECT_EQ(DateToStr(EncodeDate(2024, 3, 5), De), "05.03.2024");
    // Besides impossible dates and times these are texts with something left over, an hour above
    // 12 with pm, and a lone number. The Try form answers false for all of them and doesn't throw.
    for (const char* Bad :
         {"", "2024-02-30", "2024-13-01", "abc", "2024-03-05 25:00", "2024-03-05 x", "13:00 pm", "5"}) {
        TDateTime V = 0;
        EXPECT_FALSE(TryStrToDateTime(Bad, V)) << Bad;
    }
    try {
        (void)StrToDate("31.02.2024", De);
        FAIL() << "no exception";
    } catch (const EConvertError& E) {
        EXPECT_STREQ(E.what(), "'31.02.2024' is not a valid date");
    }
}

TEST(DateTime, ClockIsLocalAndConsistent) {
    const TDateTime N = Now();
    const TDateTime D = Date();
    EXPECT_LE(D, N);
    EXPECT_LT(N - D, 1.0 + 1e-6);
    EXPECT_GT(N, EncodeDate(2020, 1, 1));
    // Date() has no time part, so it is a whole number.
    EXPECT_EQ(D, std::floor(D));
    EXPECT_GE(Time(), 0.0);
    EXPECT_LT(Time(), 1.0);
}
