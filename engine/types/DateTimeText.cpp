// Date and time parsing and formatting for the host types. Everything works on stack buffers:
// a fetch of a date column converts every row, so nothing here may allocate.
#include "engine/types/DateTimeText.h"

#include <array>
#include <bit>
#include <cstring>

namespace asaengine::types::detail {

namespace {

// Converts dates and times between text, DateTimeParts and the 16-byte SQLDATETIME. ParseDateTime
// first tries the fixed-position ParseCanonical and falls back to the piecewise date and time
// parsers. The Format functions write to a caller's buffer without a terminator and return a
// length; FormatPicture alone takes a capacity. CanonicalToSqlDateTime goes straight from storage
// text to the binary form and has to give the same bytes as ParseCanonical followed by
// ToSqlDateTime, so a change to the layout or the checks belongs in both paths. The only shared
// state is constant tables.
constexpr int kCumulativeDays[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads 1 to max_digits digits at text[pos]; advances pos.
bool ReadNumber(std::string_view text, std::size_t& pos, int max_digits, int& value) {
    // Reading stops at max_digits even if more digits follow, which the caller then meets where it
    // expects a separator. In "123:00" with a limit of 2 the value is 12 and the next character is
    // '3', so the time is refused. The limit also keeps value from overflowing.
    int digits = 0;
    value = 0;
    while (pos < text.size() && IsDigit(text[pos]) && digits < max_digits) {
        value = value * 10 + (text[pos] - '0');
        ++pos;
        ++digits;
    }
    return digits > 0;
}

bool ParseTimePart(std::string_view text, std::size_t& pos, DateTimeParts& out) {
    // Hours and minutes are required, seconds and fraction optional. out is written only after the
    // final range check, but pos may already have moved when this fails.
    int h = 0, m = 0, s = 0;
    if (!ReadNumber(text, pos, 2, h) || pos >= text.size() || text[pos] != ':') return false;
    ++pos;
    if (!ReadNumber(text, pos, 2, m)) return false;
    std::uint32_t micro = 0;
    if (pos < text.size() && text[pos] == ':') {
        ++pos;
        if (!ReadNumber(text, pos, 2, s)) return false;
        if (pos < text.size() && text[pos] == '.') {
            ++pos;
            int digits = 0;
            while (pos < text.size() && IsDigit(text[pos])) {
                // Digits past the sixth are consumed but dropped, so a longer fraction is
                // truncated, not rounded: ".1234567" gives 123456.
                if (digits < 6) micro = micro * 10 + static_cast<std::uint32_t>(text[pos] - '0');
                ++digits;
                ++pos;
            }
            if (digits == 0) return false;
            // Scales a short fraction to microseconds: ".5" leaves micro at 5 after one digit, and
            // five more multiplications make it 500000.
            for (; digits < 6; ++digits)
                micro *= 10;
        }
    }
    // A 12-hour time: '4:00AM', '4:30 pm', '12:15 a'.
    std::size_t k = pos;
    while (k < text.size() && text[k] == ' ') ++k;
    if (k < text.size() && (text[k] == 'a' || text[k] == 'A' || text[k] == 'p' || text[k] == 'P')) {
        const bool pm = text[k] == 'p' || text[k] == 'P';
        std::size_t e = k + 1;
        if (e < text.size() && (text[e] == 'm' || text[e] == 'M')) ++e;
        // The marker counts only at the end of the text or before a blank. Otherwise pos stays in
        // front of it, and ParseDateTime refuses the text because something is left over.
        if (e == text.size() || text[e] == ' ') {
            if (h < 1 || h > 12) return false;
            // Taking the hour modulo 12 first handles twelve o'clock: 12 AM becomes 0, 12 PM
            // becomes 12, and 4 PM becomes 16.
            h = pm ? (h % 12) + 12 : h % 12;
            pos = e;
        }
    }
    if (!ValidTime(h, m, s, micro)) return false;
    out.hour = h;
    out.minute = m;
    out.second = s;
    out.micro = micro;
    out.has_time = true;
    return true;
}

bool ParseDatePart(std::string_view text, std::size_t& pos, DateTimeParts& out) {
    int y = 0, mo = 0, d = 0;
    std::size_t start = pos;
    // The year needs exactly four digits, while month and day may have one or two, so "2024/3/7"
    // is accepted. Both separators must be the same character.
    if (!ReadNumber(text, pos, 4, y) || pos - start != 4 || pos >= text.size()) return false;
    const char sep = text[pos];
    if (sep != '-' && sep != '/' && sep != '.') return false;
    ++pos;
    if (!ReadNumber(text, pos, 2, mo) || pos >= text.size() || text[pos] != sep) return false;
    ++pos;
    if (!ReadNumber(text, pos, 2, d)) return false;
    if (!ValidDate(y, mo, d)) return false;
    out.year = y;
    out.month = mo;
    out.day = d;
    out.has_date = true;
    return true;
}

void Put2(char* out, int v) {
    // Writes the last two decimal digits with leading zeros, without a terminator; v must not be
    // negative.
    out[0] = static_cast<char>('0' + v / 10 % 10);
    out[1] = static_cast<char>('0' + v % 10);
}

} // namespace

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Guards the array index below; the 0 also means that no day can be valid in such a month.
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool ValidDate(int year, int month, int day) {
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= DaysInMonth(year, month);
}

bool ValidTime(int hour, int minute, int second, std::uint32_t micro) {
    // The upper limits are exclusive, so 24:00:00 and a leap second of 60 are refused.
    return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60 &&
           micro < 1000000;
}

int DayOfYear(int year, int month, int day) {
    // The result counts from 0 for 1 January, and month must already be 1 to 12 because it is used
    // as an index. For 1 March 2024 it is 59 + 1 + 1 - 1 = 60.
    return kCumulativeDays[month - 1] + (month > 2 && IsLeapYear(year) ? 1 : 0) + day - 1;
}

int DayOfWeek(int year, int month, int day) {
    // Days since 1 January of year 1 (a Monday) in the proleptic Gregorian calendar.
    const long y = year - 1;
    // With 0 as Sunday, the 1 added below makes day zero a Monday. For 1 January 2024, y is 2023
    // and days is 738395 + 505 - 20 + 5 = 738885, a multiple of 7, so the result is 1, Monday.
    const long days = y * 365 + y / 4 - y / 100 + y / 400 + DayOfYear(year, month, day);
    return static_cast<int>((days + 1) % 7);
}

// The storage forms 'YYYY-MM-DD' and 'YYYY-MM-DD HH:MM:SS' are what a date column nearly always
// holds; reading them digit by digit at fixed places is several times faster than the general path.
bool ParseCanonical(std::string_view t, DateTimeParts& out) {
    // These two lengths are what make the fixed indexes below valid, so this test has to come
    // first.
    if (t.size() != 10 && t.size() != 19) return false;
    const char* s = t.data();
    // The subtraction is stored unsigned, so characters below '0' wrap to huge values and the
    // single test against 9 catches both sides of the digit range.
    const unsigned d0 = static_cast<unsigned char>(s[0]) - '0', d1 = static_cast<unsigned char>(s[1]) - '0',
                   d2 = static_cast<unsigned char>(s[2]) - '0', d3 = static_cast<unsigned char>(s[3]) - '0',
                   d5 = static_cast<unsigned char>(s[5]) - '0', d6 = static_cast<unsigned char>(s[6]) - '0',
                   d8 = static_cast<unsigned char>(s[8]) - '0', d9 = static_cast<unsigned char>(s[9]) - '0';
    if (d0 > 9 || d1 > 9 || d2 > 9 || d3 > 9 || d5 > 9 || d6 > 9 || d8 > 9 || d9 > 9) return false;
    if (s[4] != '-' || s[7] != '-') return false;
    const int year = static_cast<int>(d0 * 1000 + d1 * 100 + d2 * 10 + d3);
    const int month = static_cast<int>(d5 * 10 + d6), day = static_cast<int>(d8 * 10 + d9);
    if (!ValidDate(year, month, day)) return false;
    int hour = 0, minute = 0, second = 0;
    if (t.size() == 19) {
        const unsigned h0 = static_cast<unsigned char>(s[11]) - '0',
                       h1 = static_cast<unsigned char>(s[12]) - '0',
                       m0 = static_cast<unsigned char>(s[14]) - '0',
                       m1 = static_cast<unsigned char>(s[15]) - '0',
                       s0 = static_cast<unsigned char>(s[17]) - '0',
                       s1 = static_cast<unsigned char>(s[18]) - '0';
        if (h0 > 9 || h1 > 9 || m0 > 9 || m1 > 9 || s0 > 9 || s1 > 9) return false;
        if (s[10] != ' ' || s[13] != ':' || s[16] != ':') return false;
        hour = static_cast<int>(h0 * 10 + h1);
        minute = static_cast<int>(m0 * 10 + m1);
        second = static_cast<int>(s0 * 10 + s1);
        if (!ValidTime(hour, minute, second, 0)) return false;
    }
    // Nothing is written to out before all checks have passed, so a refusal leaves it as it was.
    out = DateTimeParts{};
    out.year = year;
    out.month = month;
    out.day = day;
    out.has_date = true;
    out.hour = hour;
    out.minute = minute;
    out.second = second;
    // Set from the length, not from the values, so an explicit 00:00:00 still counts as having a
    // time.
    out.has_time = t.size() == 19;
    return true;
}

bool ParseDateTime(std::string_view text, DateTimeParts& out) {
    // A refusal here is not final: "10:30:45.5" also has ten characters, fails on its third, and
    // is then read by the general path.
    if (ParseCanonical(text, out)) return true;
    std::size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t'))
        ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t'))
        --e;
    text = text.substr(b, e - b);
    // Clears whatever the caller passed in. On failure out can still be partly filled: "2024-03-05
    // 25:00" stores the date before the hour is refused, so out is meaningful only when the result
    // is true.
    out = DateTimeParts{};
    std::size_t pos = 0;
    // A date starts with four digits and a separator; a time with one or two digits and ':'.
    const bool looks_like_date = text.size() >= 5 && IsDigit(text[0]) && IsDigit(text[1]) &&
                                 IsDigit(text[2]) && IsDigit(text[3]) &&
                                 (text[4] == '-' || text[4] == '/' || text[4] == '.');
    if (looks_like_date) {
        if (!ParseDatePart(text, pos, out)) return false;
        if (pos == text.size()) return true;
        // A blank or a 'T' must follow the date, and blanks may also precede the 'T'. Once there
        // is text after the date a full time is required, so "2024-03-05T" fails.
        if (text[pos] != ' ' && text[pos] != 'T') return false;
        while (pos < text.size() && text[pos] == ' ')
            ++pos;
        if (pos < text.size() && text[pos] == 'T') ++pos;
    }
    if (!ParseTimePart(text, pos, out)) return false;
    return pos == text.size();
}

std::size_t FormatDate(const DateTimeParts& p, char* out) {
    // Fills exactly ten characters, splitting the year into two pairs: 2024 is written as 20 and
    // 24.
    Put2(out, p.year / 100);
    Put2(out + 2, p.year % 100);
    out[4] = '-';
    Put2(out + 5, p.month);
    out[7] = '-';
    Put2(out + 8, p.day);
    return 10;
}

std::size_t FormatTime(const DateTimeParts& p, char* out) {
    Put2(out, p.hour);
    out[2] = ':';
    Put2(out + 3, p.minute);
    out[5] = ':';
    Put2(out + 6, p.second);
    // The fraction appears only when nonzero, and then with all six digits, so out needs room for
    // 15 characters here and for 26 in FormatTimestamp.
    if (p.micro == 0) return 8;
    out[8] = '.';
    std::uint32_t m = p.micro;
    // Filling from the right keeps the leading zeros: 1500 microseconds come out as "001500".
    for (int k = 14; k >= 9; --k) {
        out[k] = static_cast<char>('0' + m % 10);
        m /= 10;
    }
    return 15;
}

std::size_t FormatTimestamp(const DateTimeParts& p, char* out) {
    FormatDate(p, out);
    out[10] = ' ';
    return 11 + FormatTime(p, out + 11);
}

std::size_t FormatCanonical(const DateTimeParts& p, char* out) {
    if (p.has_date && p.has_time) return FormatTimestamp(p, out);
    if (p.has_date) return FormatDate(p, out);
    // Also taken when neither flag is set, so the result is then a time.
    return FormatTime(p, out);
}

namespace {

// Bounded output of FormatPicture: counts what does not fit, so the caller learns the length.
struct PictureSink {
    char* out;
    std::size_t cap;
    std::size_t n = 0;
    char last = 0;
    void Put(char c) {
        // Characters beyond cap are dropped but still counted, so a final n greater than cap tells
        // the caller that the output was cut.
        if (n < cap) out[n] = c;
        ++n;
        // Updated even for a character that did not fit, because the seconds case decides by it
        // whether a fraction is meant, and the returned length must not depend on cap.
        last = c;
    }
    void Put(std::string_view s) {
        for (char c : s) Put(c);
    }
    // v in at least `width` digits.
    void Number(unsigned long v, int width) {
        // Digits are collected lowest first and then emitted in reverse. Twenty places are enough
        // for the largest 64-bit value.
        char digits[24];
        int k = 0;
        do {
            digits[k++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v && k < 20);
        while (k < width && k < 20) digits[k++] = '0';
        while (k) Put(digits[--k]);
    }
};

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

std::size_t FormatPicture(const DateTimeParts& p, std::string_view f, char* out, std::size_t cap) {
    static constexpr std::string_view months[] = {"January", "February", "March",     "April",   "May",      "June",
                                                  "July",    "August",   "September", "October", "November", "December"};
    static constexpr std::string_view days[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                "Thursday", "Friday", "Saturday"};
    bool twelve = false;
    // This needs a pass of its own because the hour usually stands before the marker: in "hh:nn
    // aa", hour 15 must already be written as 03 when "aa" is reached. A single 'a' or 'p' does
    // not switch to 12 hours.
    for (std::size_t i = 0; i + 1 < f.size(); ++i) {
        const char a = Lower(f[i]), b = Lower(f[i + 1]);
        if ((a == 'a' || a == 'p') && b == a) twelve = true;
    }
    PictureSink sink{out, cap};
    const int dow = p.has_date ? DayOfWeek(p.year, p.month, p.day) : 0;
    bool after_hour = false;
    for (std::size_t i = 0; i < f.size();) {
        const char c = Lower(f[i]);
        std::size_t run = 1;
        while (i + run < f.size() && Lower(f[i + run]) == c) ++run;
        // The case of a run selects the style. For March, "MMM" gives "MAR", "mmm" gives "mar" and
        // "Mmm" gives "Mar". With numbers a mixed run drops the zero padding, so "Dd" writes day 5
        // as "5" where "dd" writes "05".
        bool upper = true, lower = true;
        for (std::size_t k = i; k < i + run; ++k) {
            upper = upper && f[k] >= 'A' && f[k] <= 'Z';
            lower = lower && f[k] >= 'a' && f[k] <= 'z';
        }
        const bool mixed = !upper && !lower;
        auto name = [&](std::string_view text) {
            for (char ch : text) sink.Put(upper ? Upper(ch) : lower ? Lower(ch) : ch);
        };
        auto two = [&](int v) { sink.Number(static_cast<unsigned long>(v % 100), mixed ? 1 : 2); };
        auto one = [&](int v) { sink.Number(static_cast<unsigned long>(v), 1); };
        // mm before ss means minutes too (mm:ss), as after hh.
        std::size_t next = i + run;
        while (next < f.size() && (f[next] == ':' || f[next] == ' ')) ++next;
        // Looks past colons and blanks only, so in "mm:ss" the first run is minutes, while in
        // "mm-dd" it stays a month.
        const bool before_second = next < f.size() && Lower(f[next]) == 's';
        switch (c) {
        case 'y':
            if (run >= 4) sink.Number(static_cast<unsigned long>(p.year), mixed ? 1 : 4);
            else two(p.year);
            break;
        case 'm':
            // In "yyyy-mm-dd hh:mm" the first "mm" is followed by '-' and no hour came before it,
            // so it is the month; the second comes after "hh" and is minutes. Runs of three or
            // more are month names wherever they stand.
            if (run <= 2 && (after_hour || before_second)) {
                if (run == 2) two(p.minute);
                else one(p.minute);
            } else if (run >= 4) {
                // Maps month 1 to 12 onto index 0 to 11, and also keeps the index inside the array
                // when month is 0 because there is no date.
                name(months[(p.month + 11) % 12]);
            } else if (run == 3) {
                name(months[(p.month + 11) % 12].substr(0, 3));
            } else if (run == 2) {
                two(p.month);
            } else {
                one(p.month);
            }
            break;
        case 'd':
            if (run >= 4) name(days[dow]);
            else if (run == 3) name(days[dow].substr(0, 3));
            else if (run == 2) two(p.day);
            else one(p.day);
            break;
        case 'j':
            // The 1 is added because DayOfYear counts from 0, so 1 January prints as 001. Shorter
            // runs, and values without a date, copy the letters through.
            if (run >= 3 && p.has_date)
                sink.Number(static_cast<unsigned long>(DayOfYear(p.year, p.month, p.day) + 1), mixed ? 1 : 3);
            else
                sink.Put(f.substr(i, run));
            break;
        case 'h': {
            int h = p.hour;
            // Hours 0 and 12 both show as 12, and 15 shows as 3.
            if (twelve) h = h % 12 == 0 ? 12 : h % 12;
            if (run >= 2) two(h);
            else one(h);
            after_hour = true;
            break;
        }
        case 'n':
            if (run >= 2) two(p.minute);
            else one(p.minute);
            break;
        case 's':
            // After a point the run means a fraction: with 123456 microseconds, "ss.sss" ends in
            // "123". The digits are truncated, and a run longer than six still writes only six.
            if (sink.n > 0 && sink.last == '.') {
                char micro[6];
                std::uint32_t m = p.micro;
                for (int k = 5; k >= 0; --k) {
                    micro[k] = static_cast<char>('0' + m % 10);
                    m /= 10;
                }
                sink.Put(std::string_view(micro, run < 6 ? run : 6));
            } else if (run >= 2) {
                two(p.second);
            } else {
                one(p.second);
            }
            break;
        case 'a':
        case 'p':
            if (run >= 2) sink.Put(p.hour < 12 ? "AM" : "PM");
            else sink.Put(f.substr(i, run));
            break;
        default:
            sink.Put(f.substr(i, run));
            break;
        }
        // Colons, blanks and 'm' keep the hour context, so "hh : mm" still means minutes. Any
        // other run ends it, and a later "mm" is a month again unless seconds follow.
        if (c != 'h' && c != 'm' && c != ':' && c != ' ') after_hour = false;
        i += run;
    }
    return sink.n;
}

void ToSqlDateTime(const DateTimeParts& p, void* out) {
    // Assembled as two words and copied once: the destination is often an unaligned slot of a
    // packed row buffer, and field-by-field stores followed by a copy stall the store buffer.
    static_assert(std::endian::native == std::endian::little, "SQLDATETIME is assembled little-endian");
    std::uint64_t lo = 0, hi = 0;
    // Without a date the date fields stay zero, which is the form FromSqlDateTime reads back as a
    // time alone. The month is stored from 0, hence the subtraction.
    if (p.has_date) {
        lo = static_cast<std::uint64_t>(p.year) | static_cast<std::uint64_t>(p.month - 1) << 16 |
             static_cast<std::uint64_t>(DayOfWeek(p.year, p.month, p.day)) << 24 |
             static_cast<std::uint64_t>(DayOfYear(p.year, p.month, p.day)) << 32 |
             static_cast<std::uint64_t>(p.day) << 48;
    }
    lo |= static_cast<std::uint64_t>(p.hour) << 56;
    // The second word starts at byte 8: minute, second, two zero bytes, then the microseconds in
    // four bytes.
    hi = static_cast<std::uint64_t>(p.minute) | static_cast<std::uint64_t>(p.second) << 8 |
         static_cast<std::uint64_t>(p.micro) << 32;
    auto* bytes = static_cast<unsigned char*>(out);
    std::memcpy(bytes, &lo, 8);
    std::memcpy(bytes + 8, &hi, 8);
}

namespace {

// For each year 0 to 9999: the day of the week of its 1 January (0 = Sunday) in the low three
// bits, and whether it is a leap year in bit 3 (year 0 is never read).
constexpr auto kYearStarts = [] {
    std::array<std::uint8_t, 10000> t{};
    for (unsigned year = 1; year < 10000; ++year) {
        const unsigned y = year - 1;
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        // 365 days are a week and a day: the days before the year count as y plus its leap days.
        t[year] = static_cast<std::uint8_t>((y + y / 4 - y / 100 + y / 400 + 1) % 7 | (leap ? 8u : 0u));
    }
    return t;
}();

// Per month (1 to 12) of a common [0] and a leap [1] year: the days before it and its days.
struct MonthSpan {
    std::uint16_t before;
    std::uint16_t days;
};
constexpr auto kMonthSpans = [] {
    constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Slot 0 of each row is unused, so a month from 1 to 12 is the index itself. In the leap row
    // March has 60 days before it, in the common row 59.
    std::array<std::array<MonthSpan, 13>, 2> t{};
    for (unsigned leap = 0; leap < 2; ++leap) {
        unsigned before = 0;
        for (unsigned m = 1; m <= 12; ++m) {
            const unsigned days = kDays[m - 1] + (leap && m == 2 ? 1 : 0);
            t[leap][m] = MonthSpan{static_cast<std::uint16_t>(before), static_cast<std::uint16_t>(days)};
            before += days;
        }
    }
    return t;
}();

} // namespace

bool CanonicalToSqlDateTime(std::string_view t, void* out) {
    // A date column's every value on every fetch: the digits and separators checked eight bytes at
    // a time; the leap year, the weekday of 1 January and the month's place in its year from
    // tables.
    static_assert(std::endian::native == std::endian::little, "the text is read as little-endian words");
    // False means only that the text is not in storage form: "2024/03/05" is refused here,
    // although ParseDateTime accepts it. out must have room for 16 bytes and is written only on
    // success.
    if (t.size() != 10 && t.size() != 19) return false;
    const char* s = t.data();
    // Byte i of the text is bits 8i to 8i+7 of the word. A byte is a digit when its high nibble is 3
    // and adding 6 leaves it 3 (the low nibble at most 9); no carry crosses into a byte that passes.
    const auto digits = [](std::uint64_t w, std::uint64_t mask) {
        const std::uint64_t high = 0xF0F0F0F0F0F0F0F0ull & mask, threes = 0x3030303030303030ull & mask;
        // The addition separates '9' from the character after it: 0x39 + 6 is 0x3F and keeps the
        // high nibble 3, while ':' is 0x3A + 6 = 0x40 and fails.
        return (w & high) == threes && ((w + 0x0606060606060606ull) & high) == threes;
    };
    std::uint64_t w = 0; // "YYYY-MM-"
    std::memcpy(&w, s, 8);
    std::uint16_t dd = 0; // "DD"
    std::memcpy(&dd, s + 8, 2);
    // The digit mask leaves out bytes 4 and 7, which the second comparison requires to be '-'.
    if (!digits(w, 0x00FFFF00FFFFFFFFull) || (w & 0xFF0000FF00000000ull) != 0x2D00002D00000000ull ||
        !digits(dd, 0xFFFF))
        return false;
    // Turns the digit characters into their values 0 to 9. The separator bytes hold leftovers,
    // which the masks and shifts below skip.
    const std::uint64_t d = w ^ 0x3030303030303030ull;
    // The year's digit pairs side by side (bytes 0 and 2), then joined.
    const std::uint32_t digits4 = static_cast<std::uint32_t>(d) & 0x0F0F0F0Fu;
    // For "2024" the bytes are 2, 0, 2, 4. Ten times each plus its right neighbour puts 20 in byte
    // 0 and 24 in byte 2, and the mask drops the other two. A byte reaches at most 99, so nothing
    // carries over. The next line makes 20 * 100 + 24.
    const std::uint32_t pairs = (digits4 * 10 + (digits4 >> 8)) & 0x00FF00FFu;
    const unsigned year = (pairs & 0xFF) * 100 + (pairs >> 16);
    const unsigned month = static_cast<unsigned>((d >> 40 & 0xF) * 10 + (d >> 48 & 0xF));
    const unsigned day = static_cast<unsigned>((dd & 0xF) * 10 + (dd >> 8 & 0xF));
    // The month must be checked before it indexes kMonthSpans; the upper limit for the day has to
    // wait until the span is known.
    if (year < 1 || month < 1 || month > 12 || day < 1) return false;
    const unsigned start = kYearStarts[year];
    const MonthSpan span = kMonthSpans[(start >> 3) & 1][month];
    if (day > span.days) return false;
    std::uint64_t hour = 0, minute = 0, second = 0;
    if (t.size() == 19) {
        std::uint64_t h = 0; // "HH:MM:SS"
        std::memcpy(&h, s + 11, 8);
        // Bytes 2 and 5 are left out of the digit mask and must both be ':'.
        if (s[10] != ' ' || !digits(h, 0xFFFF00FFFF00FFFFull) || (h & 0x0000FF0000FF0000ull) != 0x00003A00003A0000ull)
            return false;
        const std::uint64_t v = h ^ 0x3030303030303030ull;
        hour = (v & 0xF) * 10 + (v >> 8 & 0xF);
        minute = (v >> 24 & 0xF) * 10 + (v >> 32 & 0xF);
        second = (v >> 48 & 0xF) * 10 + (v >> 56 & 0xF);
        if (hour >= 24 || minute >= 60 || second >= 60) return false;
    }
    const unsigned day_of_year = span.before + day - 1;
    // For 5 March 2024 the day of the year is 60 + 5 - 1 = 64. The year starts on a Monday, 1, so
    // (1 + 64) % 7 = 2, a Tuesday.
    const unsigned day_of_week = ((start & 7) + day_of_year) % 7;
    const std::uint64_t lo = static_cast<std::uint64_t>(year) | static_cast<std::uint64_t>(month - 1) << 16 |
                             static_cast<std::uint64_t>(day_of_week) << 24 |
                             static_cast<std::uint64_t>(day_of_year) << 32 | static_cast<std::uint64_t>(day) << 48 |
                             hour << 56;
    // The microseconds stay zero because the storage form accepted here has no fraction.
    const std::uint64_t hi = minute | second << 8;
    auto* bytes = static_cast<unsigned char*>(out);
    std::memcpy(bytes, &lo, 8);
    std::memcpy(bytes + 8, &hi, 8);
    return true;
}

bool FromSqlDateTime(const SQLDATETIME& in, DateTimeParts& out) {
    out = DateTimeParts{};
    if (!ValidTime(in.hour, in.minute, in.second, in.microsecond)) return false;
    out.hour = in.hour;
    out.minute = in.minute;
    out.second = in.second;
    out.micro = in.microsecond;
    out.has_time = true;
    // An all-zero date marks a time alone. It cannot be confused with a real date, since January
    // is stored as month 0 but year and day are then at least 1.
    if (in.year == 0 && in.month == 0 && in.day == 0) return true;
    // The stored month counts from 0, so 1 is added before checking. If the date is refused, out
    // already holds the time and must not be used.
    if (!ValidDate(in.year, in.month + 1, in.day)) return false;
    out.year = in.year;
    out.month = in.month + 1;
    out.day = in.day;
    out.has_date = true;
    return true;
}

} // namespace asaengine::types::detail
