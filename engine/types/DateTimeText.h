// Date and time values of the engine: parsing the texts a client or a table holds, the canonical
// storage texts, and the SQLDATETIME structure. Calendar is the proleptic Gregorian one, years 1-9999.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/abi/Structures.h"

namespace asaengine::types::detail {

struct DateTimeParts {
    int year = 0, month = 0, day = 0; // month 1-12
    int hour = 0, minute = 0, second = 0;
    std::uint32_t micro = 0;
    bool has_date = false;
    bool has_time = false;
};

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
bool ValidDate(int year, int month, int day);
bool ValidTime(int hour, int minute, int second, std::uint32_t micro);
int DayOfWeek(int year, int month, int day); // 0 = Sunday
int DayOfYear(int year, int month, int day); // 0 = 1 January

// Accepts, with blanks around: 'YYYY-MM-DD' (also '/' or '.' as separator), 'HH:MM[:SS[.fraction]]',
// and a date followed by a blank or 'T' and a time. Fractions beyond microseconds are cut.
// False for anything else or for an impossible date or time (31 February, 24:00).
bool ParseDateTime(std::string_view text, DateTimeParts& out);

// Canonical texts; buffers of at least 27 bytes. Answer the length written (no terminator).
std::size_t FormatDate(const DateTimeParts& p, char* out);      // YYYY-MM-DD
std::size_t FormatTime(const DateTimeParts& p, char* out);      // HH:MM:SS[.ffffff]
std::size_t FormatTimestamp(const DateTimeParts& p, char* out); // date, blank, time
// The storage text of whatever the parts hold: timestamp, date only or time only.
std::size_t FormatCanonical(const DateTimeParts& p, char* out);

// The value written by a picture of the date_format / DATEFORMAT kind: yyyy yy, mm m (month; minutes
// after hh or before ss), mmm (short name) mmmm (full name), dd d (day), ddd dddd (day's name), jjj
// (day of year), hh h, nn n, ss s, a run of s after a full stop for fractions, aa/pp for AM/PM (the
// 12-hour clock then); anything else is copied. A name in capitals comes out in capitals (MMM ->
// JAN), in small letters in small letters (mmm -> jan), in mixed case as the name is written (Mmm ->
// Jan); a number written in mixed case loses its leading zero (Mm -> 3). Writes at most `cap` bytes
// at `out` and answers the whole text's length (more than `cap`: write it again with more room).
std::size_t FormatPicture(const DateTimeParts& p, std::string_view picture, char* out, std::size_t cap);

// Parts to the client structure, written as its sizeof(SQLDATETIME) bytes at `out` (any
// alignment); a time-only value leaves the date fields 0.
void ToSqlDateTime(const DateTimeParts& p, void* out);
// The storage forms 'YYYY-MM-DD' and 'YYYY-MM-DD HH:MM:SS' straight into the structure, as
// ParseDateTime then ToSqlDateTime would write them; false (nothing written) for any other text,
// which then takes that way.
bool CanonicalToSqlDateTime(std::string_view text, void* out);
static_assert(sizeof(SQLDATETIME) == 16 && offsetof(SQLDATETIME, day_of_year) == 4 &&
              offsetof(SQLDATETIME, day) == 6 && offsetof(SQLDATETIME, second) == 9);
// The structure to parts: year, month and day all 0 mean a time of day only; otherwise the date must
// exist. False for an impossible date or time.
bool FromSqlDateTime(const SQLDATETIME& in, DateTimeParts& out);

} // namespace asaengine::types::detail
