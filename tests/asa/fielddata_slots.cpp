// TAsaSQL field data without a server: the SQLDATETIME conversions at their edges (31 February,
// 24:00:00, pure times, negative date-times, 1 March 2024) and reading and writing every slot type,
// with the bytes around each slot watched so that nothing is written past its size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "asa/OrvanAsa.h"
#include "platform/rtl/DateTime.h"

namespace {

using namespace orvan;

Tsqldatetime Stamp(int Year, int Month0, int Day, int Hour, int Min, int Sec, std::uint32_t Micro) {
    Tsqldatetime T{};
    T.year = static_cast<std::uint16_t>(Year);
    T.month = static_cast<std::uint8_t>(Month0);
    T.day = static_cast<std::uint8_t>(Day);
    T.hour = static_cast<std::uint8_t>(Hour);
    T.minute = static_cast<std::uint8_t>(Min);
    T.second = static_cast<std::uint8_t>(Sec);
    T.microsecond = Micro;
    return T;
}

// --- SQLDATETIME to date-time ------------------------------------------------------------------------

struct TGetCase {
    const char* Name;
    Tsqldatetime Value;
    TDateTime Expected;
};
void PrintTo(const TGetCase& C, std::ostream* Os) {
    *Os << C.Name;
}

class AsaTimeStampGet : public ::testing::TestWithParam<TGetCase> {};

TEST_P(AsaTimeStampGet, InvalidDateOrTimeFieldsDropThatPartOnly) {
    EXPECT_NEAR(GetAsaTimeStamp(GetParam().Value), GetParam().Expected, 1e-9);
}

TEST_P(AsaTimeStampGet, TheDateIsTheWholeDaysOfTheTimeStamp) {
    EXPECT_EQ(GetAsaDate(GetParam().Value), std::trunc(GetAsaTimeStamp(GetParam().Value)));
}

// Every month and day field, the impossible ones too, in years around the calendar's edges and
// around day 0, at midnight and at the end of the day.
TEST(AsaTimeStampDate, IsTheWholeDaysOfTheTimeStampForEveryDayField) {
    for (const int Year : {0, 1, 4, 100, 1600, 1899, 1900, 2000, 2023, 2024, 9999, 10000})
        for (int Month0 = 0; Month0 <= 12; ++Month0)
            for (int Day = 0; Day <= 32; ++Day)
                for (const int Hour : {0, 23}) {
                    const Tsqldatetime V = Stamp(Year, Month0, Day, Hour, Hour ? 59 : 0, 0, Hour ? 999999 : 0);
                    ASSERT_EQ(GetAsaDate(V), std::trunc(GetAsaTimeStamp(V)))
                        << Year << "-" << Month0 + 1 << "-" << Day << " " << Hour;
                }
}

INSTANTIATE_TEST_SUITE_P(
    Edges, AsaTimeStampGet,
    ::testing::Values(
        TGetCase{"Valid", Stamp(2024, 2, 1, 10, 30, 15, 250000), EncodeDateTime(2024, 3, 1, 10, 30, 15, 250)},
        TGetCase{"ThirtyFirstFebruaryKeepsTheTime", Stamp(2024, 1, 31, 10, 0, 0, 0), EncodeTime(10, 0, 0, 0)},
        TGetCase{"TwentyNinthFebruaryOfALeapYear", Stamp(2024, 1, 29, 0, 0, 0, 0), EncodeDate(2024, 2, 29)},
        TGetCase{"TwentyNinthFebruaryOfAnotherYear", Stamp(2023, 1, 29, 6, 0, 0, 0), EncodeTime(6, 0, 0, 0)},
        TGetCase{"MidnightAt24KeepsTheDate", Stamp(2024, 2, 1, 24, 0, 0, 0), EncodeDate(2024, 3, 1)},
        TGetCase{"Minute60", Stamp(2024, 2, 1, 10, 60, 0, 0), EncodeDate(2024, 3, 1)},
        TGetCase{"AMillionMicroseconds", Stamp(2024, 2, 1, 10, 0, 0, 1000000), EncodeDate(2024, 3, 1)},
        TGetCase{"MicrosecondsRoundTowardZero", Stamp(2024, 2, 1, 0, 0, 0, 999999),
                 EncodeDate(2024, 3, 1) + EncodeTime(0, 0, 0, 999)},
        TGetCase{"YearZero", Stamp(0, 0, 1, 12, 0, 0, 0), EncodeTime(12, 0, 0, 0)},
        TGetCase{"Month12", Stamp(2024, 12, 1, 12, 0, 0, 0), EncodeTime(12, 0, 0, 0)},
        TGetCase{"DayZero", Stamp(2024, 0, 0, 12, 0, 0, 0), EncodeTime(12, 0, 0, 0)},
        TGetCase{"PureTimeWithZeroDateFields", Stamp(0, 0, 0, 8, 15, 0, 0), EncodeTime(8, 15, 0, 0)},
        // Before 30 December 1899 the day count is negative and the time still counts forward.
        TGetCase{"BeforeDayZeroTheTimeIsSubtracted", Stamp(1800, 0, 1, 6, 0, 0, 0),
                 EncodeDate(1800, 1, 1) - 0.25}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// --- date-time to SQLDATETIME ------------------------------------------------------------------------

TEST(AsaTimeStampPut, FirstMarch2024AsDateTimeFillsEveryField) {
    Tsqldatetime T;
    std::memset(&T, 0x77, sizeof T);
    PutAsaTimeStamp(true, EncodeDateTime(2024, 3, 1, 10, 30, 15, 250), T);
    EXPECT_EQ(T.year, 2024);
    EXPECT_EQ(T.month, 2);
    EXPECT_EQ(T.day_of_week, 5); // a Friday
    EXPECT_EQ(T.day_of_year, 60);
    EXPECT_EQ(T.day, 1);
    EXPECT_EQ(T.hour, 10);
    EXPECT_EQ(T.minute, 30);
    EXPECT_EQ(T.second, 15);
    EXPECT_EQ(T.microsecond, 250000u);
}

TEST(AsaTimeStampPut, APureTimeLeavesTheDateFieldsZeroOnlyAsATime) {
    const TDateTime Time = EncodeTime(10, 30, 0, 0);
    Tsqldatetime AsTime, AsDateTime;
    std::memset(&AsTime, 0x77, sizeof AsTime);
    PutAsaTimeStamp(false, Time, AsTime);
    EXPECT_EQ(AsTime.year, 0);
    EXPECT_EQ(AsTime.month, 0);
    EXPECT_EQ(AsTime.day, 0);
    EXPECT_EQ(AsTime.day_of_year, 0);
    EXPECT_EQ(AsTime.day_of_week, 0);
    EXPECT_EQ(AsTime.hour, 10);
    EXPECT_EQ(AsTime.minute, 30);
    PutAsaTimeStamp(true, Time, AsDateTime);
    EXPECT_EQ(AsDateTime.year, 1899);
    EXPECT_EQ(AsDateTime.month, 11);
    EXPECT_EQ(AsDateTime.day, 30);
    EXPECT_EQ(AsDateTime.day_of_week, 6); // a Saturday
    EXPECT_EQ(AsDateTime.day_of_year, 363);
}

TEST(AsaTimeStampPut, DayOfYearCountsFromZeroThroughLeapYears) {
    const struct {
        int Y, M, D, DayOfYear;
    } Cases[] = {
        {2024, 1, 1, 0}, {2024, 12, 31, 365}, {2023, 12, 31, 364}, {2000, 3, 1, 60}, {1900, 3, 1, 59}};
    for (const auto& C : Cases) {
        Tsqldatetime T;
        PutAsaTimeStamp(true,
                        EncodeDate(static_cast<std::uint16_t>(C.Y), static_cast<std::uint16_t>(C.M),
                                   static_cast<std::uint16_t>(C.D)),
                        T);
        EXPECT_EQ(T.day_of_year, C.DayOfYear) << C.Y << "-" << C.M << "-" << C.D;
    }
}

TEST(AsaTimeStampPut, DateTimesRoundTripOverFiveCenturiesAndBeforeDayZero) {
    for (int Year = 1601; Year <= 2101; Year += 7) {
        for (int Month = 1; Month <= 12; Month += 5) {
            const TDateTime V = EncodeDateTime(static_cast<std::uint16_t>(Year),
                                               static_cast<std::uint16_t>(Month), 28, 23, 59, 58, 999);
            Tsqldatetime T;
            PutAsaTimeStamp(true, V, T);
            EXPECT_NEAR(GetAsaTimeStamp(T), V, 1e-8) << Year << "-" << Month;
        }
    }
    // A negative value: the sign belongs to the day count, the fraction is still the time of day.
    Tsqldatetime T;
    PutAsaTimeStamp(true, -1.25, T);
    EXPECT_EQ(T.year, 1899);
    EXPECT_EQ(T.month, 11);
    EXPECT_EQ(T.day, 29);
    EXPECT_EQ(T.hour, 6);
    EXPECT_NEAR(GetAsaTimeStamp(T), -1.25, 1e-9);
}

// --- slots ---------------------------------------------------------------------------------------

constexpr std::uint8_t Canary = 0xA5;
constexpr int Margin = 8;

// A slot of Size bytes at offset Margin of a buffer that has Margin canary bytes on either side.
struct TSlot {
    explicit TSlot(int Size, std::uint8_t Fill = 0)
        : Bytes(static_cast<std::size_t>(Size + 2 * Margin), Canary), Size(Size) {
        std::memset(Bytes.data() + Margin, Fill, static_cast<std::size_t>(Size));
    }
    std::uint8_t* Data() { return Bytes.data() + Margin; }
    bool CanariesIntact() const {
        for (int i = 0; i < Margin; ++i)
            if (Bytes[static_cast<std::size_t>(i)] != Canary ||
                Bytes[Bytes.size() - 1 - static_cast<std::size_t>(i)] != Canary)
                return false;
        return true;
    }
    std::string Text(int N) const {
        return std::string(reinterpret_cast<const char*>(Bytes.data() + Margin), static_cast<std::size_t>(N));
    }
    std::vector<std::uint8_t> Bytes;
    int Size;
};

class AsaSlots : public ::testing::Test {
protected:
    void Put(TSlot& S, TOrvanFieldTypes Type, const Variant& V) {
        SQL.PutFieldData(S.Bytes.data(), Margin, S.Size, Type, V, nullptr);
    }
    Variant Get(TSlot& S, TOrvanFieldTypes Type) {
        return SQL.GetFieldData(S.Bytes.data(), Margin, S.Size, Type, nullptr);
    }
    TAsaSQL SQL{nullptr};
};

struct TSlotCase {
    const char* Name;
    TOrvanFieldTypes Type;
    int Size;
    Variant Value;
    std::string Stored; // the slot's bytes afterwards (its first Stored.size() bytes; the rest stays 0)
    std::function<void(const Variant&)> CheckRead;
};
void PrintTo(const TSlotCase& C, std::ostream* Os) {
    *Os << C.Name;
}

std::string Le16(int V) {
    return std::string{static_cast<char>(V & 0xFF), static_cast<char>((V >> 8) & 0xFF)};
}
std::string Raw(const void* P, std::size_t N) {
    return std::string(static_cast<const char*>(P), N);
}
auto ReadsText(const String& Expected) {
    return [Expected](const Variant& V) { EXPECT_EQ(V.AsString(), Expected); };
}
auto ReadsBytes(const std::string& Expected) {
    return [Expected](const Variant& V) {
        const TBytes B = V.AsBytes();
        EXPECT_EQ(std::string(B.begin(), B.end()), Expected);
    };
}
auto ReadsDouble(double Expected) {
    return [Expected](const Variant& V) { EXPECT_DOUBLE_EQ(V.AsDouble(), Expected); };
}
auto ReadsInt64(std::int64_t Expected) {
    return [Expected](const Variant& V) { EXPECT_EQ(V.AsInt64(), Expected); };
}

std::vector<TSlotCase> SlotCases() {
    const std::int32_t I42 = 42, I32Max = INT32_MAX, I32Min = INT32_MIN;
    const std::int64_t I64Min = std::numeric_limits<std::int64_t>::min();
    const std::int64_t Big = 1099511627776;
    const double Half = 12.5;
    const std::string Five = "\x01\x02\x03\x04\x05", Twenty = "ABCDEFGHIJKLMNOPQRST";
    return {
        {"StringFitsWithTerminator", ntString, 8, "hello", std::string("hello\0", 6), ReadsText("hello")},
        {"StringCutToSizeMinusOne", ntString, 4, "hello", std::string("hel\0", 4), ReadsText("hel")},
        {"StringOfAnInteger", ntString, 8, 123, std::string("123\0", 4), ReadsText("123")},
        // The system code page is UTF-8 here: an 8-bit slot is cut before a character that does not
        // fit whole, never inside it.
        {"StringCutBeforeAUtf8Character", ntString, 3, "a\xC3\xA9", std::string("a\0", 2), ReadsText("a")},
        {"StringKeepsAUtf8CharacterThatFits", ntString, 4, "a\xC3\xA9\xE2\x82\xAC",
         std::string("a\xC3\xA9\0", 4), ReadsText("a\xC3\xA9")},
        {"StringNeverHalfASurrogatePair", ntString, 5, "ab\xF0\x9F\x98\x80", std::string("ab\0", 3),
         ReadsText("ab")},
        {"WideStringWhole", ntWideString, 9, "a\xC3\xA9\xE2\x82\xAC",
         std::string("a\xC3\xA9\xE2\x82\xAC\0", 7), ReadsText("a\xC3\xA9\xE2\x82\xAC")},
        // Room for four bytes of text: the euro sign would need three more than "a" and "é" leave.
        {"WideStringCutBeforeACharacterThatDoesNotFit", ntWideString, 5, "a\xC3\xA9\xE2\x82\xAC",
         std::string("a\xC3\xA9\0", 4), ReadsText("a\xC3\xA9")},
        {"WideStringNeverHalfASurrogatePair", ntWideString, 4, "ab\xF0\x9F\x98\x80", std::string("ab\0", 3),
         ReadsText("ab")},
        // A long wide value's slot is sized in UTF-8 bytes and holds all of them, without terminator.
        {"WideMemoFillsItsSlotWhole", ntWideMemo, 9, "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC",
         "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", nullptr},
        {"WideMemoCutBeforeACharacter", ntWideMemo, 8, "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC",
         std::string("\xE2\x82\xAC\xE2\x82\xAC\0", 7), ReadsText("\xE2\x82\xAC\xE2\x82\xAC")},
        {"WideMemoIgnoresANumber", ntWideMemo, 4, 7, std::string(4, '\0'), nullptr},
        {"MemoWithoutStreamNeedsNoTerminator", ntMemo, 4, "abcdef", "abcd", nullptr},
        {"MemoIgnoresABoolean", ntMemo, 4, true, std::string(4, '\0'), nullptr},
        {"Integer", ntInteger, 4, 42, Raw(&I42, 4), ReadsInt64(42)},
        {"IntegerOfNumericText", ntInteger, 4, " 42", Raw(&I42, 4), ReadsInt64(42)},
        {"IntegerAtItsHighestLimit", ntInteger, 4, std::int64_t{INT32_MAX}, Raw(&I32Max, 4), ReadsInt64(INT32_MAX)},
        {"IntegerAtItsLowestLimit", ntInteger, 4, std::int64_t{INT32_MIN}, Raw(&I32Min, 4), ReadsInt64(INT32_MIN)},
        {"Int64AtItsLimit", ntInt64, 8, std::numeric_limits<std::int64_t>::min(), Raw(&I64Min, 8),
         ReadsInt64(std::numeric_limits<std::int64_t>::min())},
        {"IntegerTooSmallASlotWritesNothing", ntInteger, 2, 42, std::string(2, '\0'), nullptr},
        {"Int64", ntInt64, 8, Big, Raw(&Big, 8), ReadsInt64(Big)},
        {"Float", ntFloat, 8, 12.5, Raw(&Half, 8), ReadsDouble(12.5)},
        {"CurrencyIsADouble", ntCurrency, 8, Currency::FromDouble(12.5), Raw(&Half, 8), ReadsDouble(12.5)},
        {"BooleanTrue", ntBoolean, 1, true, "\x01", [](const Variant& V) { EXPECT_TRUE(V.AsBoolean()); }},
        {"BooleanOfZero", ntBoolean, 1, 0, std::string(1, '\0'),
         [](const Variant& V) { EXPECT_FALSE(V.AsBoolean()); }},
        // A binary slot reads as many bytes as its length word says: the value as stored, so that
        // writing it back leaves the row as it was.
        {"BinaryFiveIntoTwelve", ntBinary, 12, Variant::FromBytes(Five.data(), 5), Le16(5) + Five,
         ReadsBytes(Five)},
        {"BinaryTwoBytesIntoTwentyTwo", ntBinary, 22, Variant::FromBytes("\x00\xff", 2),
         Le16(2) + std::string("\x00\xff", 2), ReadsBytes(std::string("\x00\xff", 2))},
        {"BinaryEmpty", ntBinary, 12, Variant::FromBytes(TBytes{}), Le16(0), ReadsBytes("")},
        {"BinaryFillsItsSlotWhole", ntBinary, 7, Variant::FromBytes(Five.data(), 5), Le16(5) + Five,
         ReadsBytes(Five)},
        {"BinaryTwentyIntoTwelve", ntBinary, 12, Variant::FromBytes(Twenty.data(), 20),
         Le16(10) + Twenty.substr(0, 10), ReadsBytes(Twenty.substr(0, 10))},
        {"BinaryIgnoresText", ntBinary, 12, "ABCDE", std::string(12, '\0'), nullptr},
        {"BlobWithoutStreamCopiesAtMostTheSlot", ntBlob, 8, Variant::FromBytes(Twenty.data(), 20),
         Twenty.substr(0, 8), ReadsBytes(Twenty.substr(0, 8))},
        {"BlobIgnoresText", ntBlob, 4, "ABCDE", std::string(4, '\0'), nullptr},
        {"UnknownWritesNothing", ntUnknown, 4, 42, std::string(4, '\0'),
         [](const Variant& V) { EXPECT_TRUE(V.IsNull()); }},
    };
}

class AsaSlotTable : public AsaSlots, public ::testing::WithParamInterface<TSlotCase> {};

TEST_P(AsaSlotTable, WritesTheSlotFormNeverPastTheSlotAndReadsItBack) {
    const TSlotCase& C = GetParam();
    TSlot S(C.Size);
    Put(S, C.Type, C.Value);
    EXPECT_TRUE(S.CanariesIntact());
    ASSERT_LE(static_cast<int>(C.Stored.size()), C.Size);
    EXPECT_EQ(S.Text(static_cast<int>(C.Stored.size())), C.Stored);
    EXPECT_EQ(S.Text(C.Size).substr(C.Stored.size()),
              std::string(static_cast<std::size_t>(C.Size) - C.Stored.size(), '\0'));
    if (C.CheckRead) C.CheckRead(Get(S, C.Type));
}

INSTANTIATE_TEST_SUITE_P(Types, AsaSlotTable, ::testing::ValuesIn(SlotCases()),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// The write path refuses a value that cannot become the slot's type with the platform's conversion
// error and leaves the slot as it was: storing 0, false or 30 December 1899 instead would be sent by
// the next Modify as if the application had meant it.
struct TRefusedCase {
    const char* Name;
    TOrvanFieldTypes Type;
    Variant Value;
};
void PrintTo(const TRefusedCase& C, std::ostream* Os) {
    *Os << C.Name;
}

class AsaSlotRefusals : public AsaSlots, public ::testing::WithParamInterface<TRefusedCase> {};

TEST_P(AsaSlotRefusals, AValueThatCannotConvertRaisesAndLeavesTheSlot) {
    const TRefusedCase& C = GetParam();
    TSlot S(static_cast<int>(sizeof(Tsqldatetime)), 0x5A);
    const std::string Before = S.Text(S.Size);
    EXPECT_THROW(Put(S, C.Type, C.Value), Exception);
    EXPECT_EQ(S.Text(S.Size), Before);
    EXPECT_TRUE(S.CanariesIntact());
}

INSTANTIATE_TEST_SUITE_P(
    Values, AsaSlotRefusals,
    ::testing::Values(TRefusedCase{"IntegerOfText", ntInteger, "abc"},
                      TRefusedCase{"IntegerOfEmptyText", ntInteger, ""},
                      TRefusedCase{"IntegerBeyond32Bits", ntInteger, std::int64_t{1} << 31},
                      TRefusedCase{"IntegerBelow32Bits", ntInteger, -(std::int64_t{1} << 31) - 1},
                      TRefusedCase{"IntegerOfAByteArray", ntInteger, Variant::FromBytes("\x01", 1)},
                      TRefusedCase{"Int64OfText", ntInt64, "12abc"},
                      TRefusedCase{"FloatOfText", ntFloat, "twelve"},
                      TRefusedCase{"CurrencyOfText", ntCurrency, "1,2,3"},
                      TRefusedCase{"BooleanOfText", ntBoolean, "maybe"},
                      TRefusedCase{"DateTimeOfText", ntDateTime, "not a date"},
                      TRefusedCase{"DateTimeNaN", ntDateTime,
                                   Variant::FromDateTime(std::numeric_limits<double>::quiet_NaN())},
                      TRefusedCase{"DateNaN", ntDate, Variant::FromDateTime(std::numeric_limits<double>::quiet_NaN())},
                      TRefusedCase{"TimeNaN", ntTime, Variant::FromDateTime(std::numeric_limits<double>::quiet_NaN())},
                      TRefusedCase{"DateTimePlusInfinity", ntDateTime,
                                   Variant::FromDateTime(std::numeric_limits<double>::infinity())},
                      TRefusedCase{"DateTimeMinusInfinity", ntDateTime,
                                   Variant::FromDateTime(-std::numeric_limits<double>::infinity())},
                      TRefusedCase{"DateTimeAfterYear9999", ntDateTime, Variant::FromDateTime(2958466.0)},
                      TRefusedCase{"DateTimeBeforeYear1", ntDateTime, Variant::FromDateTime(-693594.0)},
                      TRefusedCase{"DateTimeOfNaNDouble", ntDateTime, std::numeric_limits<double>::quiet_NaN()}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(AsaSlots, TheCalendarsFirstAndLastMomentsAreStillWritten) {
    for (const TDateTime V : {EncodeDate(1, 1, 1), EncodeDateTime(1, 1, 1, 23, 59, 59, 999),
                              EncodeDateTime(9999, 12, 31, 23, 59, 59, 999)}) {
        TSlot S(static_cast<int>(sizeof(Tsqldatetime)));
        ASSERT_NO_THROW(Put(S, ntDateTime, Variant::FromDateTime(V))) << V;
        EXPECT_NEAR(Get(S, ntDateTime).AsDateTime(), V, 1e-8) << V;
    }
}

TEST_F(AsaSlots, DateTimeSlotsHoldTheStructureAndReadBackByKind) {
    const TDateTime V = EncodeDateTime(2024, 3, 1, 10, 30, 15, 250);
    for (TOrvanFieldTypes Type : {ntDate, ntTime, ntDateTime}) {
        TSlot S(static_cast<int>(sizeof(Tsqldatetime)));
        Put(S, Type, Variant::FromDateTime(V));
        EXPECT_TRUE(S.CanariesIntact());
        Tsqldatetime T;
        std::memcpy(&T, S.Data(), sizeof T);
        EXPECT_EQ(T.year, 2024) << Type; // a date-time's date is kept for every kind
        EXPECT_EQ(T.hour, 10) << Type;
        EXPECT_NEAR(Get(S, Type).AsDateTime(), V, 1e-8) << Type;
    }
    // A pure time in a time slot leaves the date fields 0 and reads back as the pure time.
    TSlot Time(static_cast<int>(sizeof(Tsqldatetime)));
    Put(Time, ntTime, Variant::FromDateTime(EncodeTime(23, 59, 59, 999)));
    EXPECT_NEAR(Get(Time, ntTime).AsDateTime(), EncodeTime(23, 59, 59, 999), 1e-9);
}

TEST_F(AsaSlots, AShortDateTimeSlotIsWrittenOnlyAsFarAsItGoes) {
    TSlot S(14);
    Put(S, ntDateTime, Variant::FromDateTime(EncodeDateTime(2024, 3, 1, 10, 30, 15, 250)));
    EXPECT_TRUE(S.CanariesIntact());
}

TEST_F(AsaSlots, TextSlotsAreNeverReadPastTheirSize) {
    TSlot S(5, 'x'); // no terminator inside the slot; the canary after it is not text
    EXPECT_EQ(Get(S, ntString).AsString(), "xxxxx");
    EXPECT_EQ(Get(S, ntWideString).AsString(), "xxxxx");
}

TEST_F(AsaSlots, NoBufferOrANegativeOffsetIsLeftAlone) {
    EXPECT_NO_THROW(SQL.PutFieldData(nullptr, 0, 4, ntInteger, 1, nullptr));
    EXPECT_TRUE(SQL.GetFieldData(nullptr, 0, 4, ntInteger, nullptr).IsNull());
    TSlot S(4);
    SQL.PutFieldData(S.Data(), -1, 4, ntInteger, 1, nullptr);
    EXPECT_TRUE(S.CanariesIntact());
}

} // namespace
