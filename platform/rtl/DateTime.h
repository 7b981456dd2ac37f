// Date and time as the platform keeps it: TDateTime is a double counting days since 30 December 1899,
// its fraction the time of day. Encoding, decoding, clocks, and text conversion with TFormatSettings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/Export.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Strings.h"

namespace orvan {

using TDateTime = double;
using TDate = double;
using TTime = double;

inline constexpr int HoursPerDay = 24;
inline constexpr int MinsPerDay = 24 * 60;
inline constexpr int SecsPerDay = 24 * 60 * 60;
inline constexpr int MSecsPerSec = 1000;
inline constexpr int MSecsPerDay = SecsPerDay * MSecsPerSec;
// Days between 1 January of year 1 (day 1 of a time stamp) and 30 December 1899.
inline constexpr int DateDelta = 693594;
// Days between 30 December 1899 and 1 January 1970.
inline constexpr int UnixDateDelta = 25569;

// Date: days since 1 January of year 1, that day being 1; Time: milliseconds since midnight.
struct ORVAN_API TTimeStamp {
    std::int32_t Time = 0;
    std::int32_t Date = 0;
};

ORVAN_API bool IsLeapYear(std::uint16_t Year);
// 0 for a month outside 1..12.
ORVAN_API std::uint16_t DaysInMonth(std::uint16_t Year, std::uint16_t Month);

// Valid ranges: year 1..9999, month 1..12, day 1..DaysInMonth; hour 0..23 (24:00:00.000 is accepted as
// the end of the day), minute and second 0..59, millisecond 0..999. Encode* raise EConvertError
// "Invalid argument to date encode" / "Invalid argument to time encode"; TryEncode* answer false.
ORVAN_API TDateTime EncodeDate(std::uint16_t Year, std::uint16_t Month, std::uint16_t Day);
ORVAN_API TDateTime EncodeTime(std::uint16_t Hour, std::uint16_t Min, std::uint16_t Sec, std::uint16_t MSec);
ORVAN_API TDateTime EncodeDateTime(std::uint16_t Year, std::uint16_t Month, std::uint16_t Day,
                                   std::uint16_t Hour, std::uint16_t Min, std::uint16_t Sec,
                                   std::uint16_t MSec);
ORVAN_API bool TryEncodeDate(std::uint16_t Year, std::uint16_t Month, std::uint16_t Day, TDateTime& Date);
ORVAN_API bool TryEncodeTime(std::uint16_t Hour, std::uint16_t Min, std::uint16_t Sec, std::uint16_t MSec,
                             TDateTime& Time);
ORVAN_API bool TryEncodeDateTime(std::uint16_t Year, std::uint16_t Month, std::uint16_t Day,
                                 std::uint16_t Hour, std::uint16_t Min, std::uint16_t Sec, std::uint16_t MSec,
                                 TDateTime& Value);

// Decoding rounds to the nearest millisecond. Negative values (before 1899-12-30) decode as the
// platform does: the integral part is the day, the fraction's magnitude the time of day.
ORVAN_API void DecodeDate(TDateTime Date, std::uint16_t& Year, std::uint16_t& Month, std::uint16_t& Day);
ORVAN_API void DecodeTime(TDateTime Time, std::uint16_t& Hour, std::uint16_t& Min, std::uint16_t& Sec,
                          std::uint16_t& MSec);
ORVAN_API void DecodeDateTime(TDateTime Value, std::uint16_t& Year, std::uint16_t& Month, std::uint16_t& Day,
                              std::uint16_t& Hour, std::uint16_t& Min, std::uint16_t& Sec,
                              std::uint16_t& MSec);
// 1 = Sunday ... 7 = Saturday.
ORVAN_API int DayOfWeek(TDateTime Date);

// Local clock.
ORVAN_API TDateTime Date();
ORVAN_API TDateTime Time();
ORVAN_API TDateTime Now();

ORVAN_API TTimeStamp DateTimeToTimeStamp(TDateTime Value);
// EConvertError "'%d.%d' is not a valid timestamp" for a non-positive date or a time outside one day.
ORVAN_API TDateTime TimeStampToDateTime(const TTimeStamp& Value);
ORVAN_API double TimeStampToMSecs(const TTimeStamp& Value);
ORVAN_API TTimeStamp MSecsToTimeStamp(double MSecs);

// Text. DateToStr uses ShortDateFormat, TimeToStr LongTimeFormat; DateTimeToStr omits the time when it
// is midnight. FormatDateTime understands the platform's tokens: y yy yyyy m mm mmm mmmm d dd ddd dddd
// ddddd dddddd c h hh n nn s ss z zzz t tt am/pm a/p ampm / : and "quoted" or 'quoted' literals.
ORVAN_API String DateToStr(TDateTime Value);
ORVAN_API String DateToStr(TDateTime Value, const TFormatSettings& Settings);
ORVAN_API String TimeToStr(TDateTime Value);
ORVAN_API String TimeToStr(TDateTime Value, const TFormatSettings& Settings);
ORVAN_API String DateTimeToStr(TDateTime Value);
ORVAN_API String DateTimeToStr(TDateTime Value, const TFormatSettings& Settings);
ORVAN_API String FormatDateTime(std::string_view Format, TDateTime Value);
ORVAN_API String FormatDateTime(std::string_view Format, TDateTime Value, const TFormatSettings& Settings);

// Parsing follows the order of year, month and day in ShortDateFormat, with DateSeparator (also '/', '-'
// or '.') between the parts; a two-digit year means 1950..2049. Times are h[:n[:s[.z]]] with optional
// AM/PM. Invalid text raises EConvertError "'%s' is not a valid date" / "... time" / "... date and time".
ORVAN_API TDateTime StrToDate(std::string_view S);
ORVAN_API TDateTime StrToDate(std::string_view S, const TFormatSettings& Settings);
ORVAN_API TDateTime StrToTime(std::string_view S);
ORVAN_API TDateTime StrToTime(std::string_view S, const TFormatSettings& Settings);
ORVAN_API TDateTime StrToDateTime(std::string_view S);
ORVAN_API TDateTime StrToDateTime(std::string_view S, const TFormatSettings& Settings);
ORVAN_API bool TryStrToDate(std::string_view S, TDateTime& Value,
                            const TFormatSettings& Settings = FormatSettings);
ORVAN_API bool TryStrToTime(std::string_view S, TDateTime& Value,
                            const TFormatSettings& Settings = FormatSettings);
ORVAN_API bool TryStrToDateTime(std::string_view S, TDateTime& Value,
                                const TFormatSettings& Settings = FormatSettings);

} // namespace orvan
