// SQL Anywhere's date arithmetic over the engine's date and time texts. Date parts are named as
// SQL Anywhere names them (year/yy/yyyy, quarter/qq, month/mm, week/wk, day/dd, dayofyear/dy,
// weekday/dw, hour/hh, minute/mi/n, second/ss, millisecond/ms, microsecond/mcs); DATEDIFF counts
// the boundaries of the part between the two values, as SQL Anywhere does.
#include "engine/catalog/DateFunctions.h"

#include <sqlite3.h>

#include <cctype>
#include <climits>
#include <cmath>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <cstdio>
#include <string>
#include <string_view>

#include "engine/types/DateTimeText.h"
#include "engine/types/HostTypes.h"
#include "engine/types/NumberText.h"

namespace asaengine::catalog::detail {

void ConversionError(sqlite3_context* ctx, std::string_view text, std::string_view type) {
    std::string msg = "SQLCODE -157: '";
    msg.append(text.substr(0, 200));
    msg += "' to a ";
    msg += type;
    sqlite3_result_error(ctx, msg.c_str(), static_cast<int>(msg.size()));
}

namespace {

using types::detail::DateTimeParts;

enum class Part : std::uint8_t {
    Year, Quarter, Month, Week, Day, DayOfYear, Weekday, Hour, Minute, Second, Milli, Micro,
    IsoYear, IsoWeek, IsoDay, // ISO 8601 weeks (DATEPART and DATENAME only)
    Bad
};

Part PartOf(std::string_view s) {
    std::string p;
    for (char c : s) p += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    struct Name {
        const char* text;
        Part part;
    };
    static constexpr Name names[] = {
        {"year", Part::Year},       {"yy", Part::Year},         {"yyyy", Part::Year},       {"quarter", Part::Quarter},
        {"qq", Part::Quarter},      {"q", Part::Quarter},       {"month", Part::Month},     {"mm", Part::Month},
        {"m", Part::Month},         {"week", Part::Week},       {"wk", Part::Week},         {"ww", Part::Week},
        {"day", Part::Day},         {"dd", Part::Day},          {"d", Part::Day},           {"dayofyear", Part::DayOfYear},
        {"dy", Part::DayOfYear},    {"y", Part::DayOfYear},     {"weekday", Part::Weekday}, {"dw", Part::Weekday},
        {"hour", Part::Hour},       {"hh", Part::Hour},         {"minute", Part::Minute},   {"mi", Part::Minute},
        {"n", Part::Minute},        {"second", Part::Second},   {"ss", Part::Second},       {"s", Part::Second},
        {"millisecond", Part::Milli}, {"ms", Part::Milli},      {"microsecond", Part::Micro}, {"mcs", Part::Micro},
        {"us", Part::Micro},        {"calyearofweek", Part::IsoYear}, {"cyr", Part::IsoYear},
        {"calweekofyear", Part::IsoWeek}, {"cwk", Part::IsoWeek}, {"caldayofweek", Part::IsoDay},
        {"cdw", Part::IsoDay},
    };
    for (const Name& n : names) {
        if (p == n.text) return n.part;
    }
    return Part::Bad;
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t DaysFromCivil(int y, int m, int d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * static_cast<unsigned>(m + (m > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(d) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}
void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

constexpr std::int64_t kMicrosPerDay = 86400LL * 1000000;

std::int64_t Micros(const DateTimeParts& p) {
    const std::int64_t days = p.has_date ? DaysFromCivil(p.year, p.month, p.day) : DaysFromCivil(1900, 1, 1);
    return days * kMicrosPerDay + ((p.hour * 60LL + p.minute) * 60 + p.second) * 1000000 + p.micro;
}
DateTimeParts FromMicros(std::int64_t us) {
    DateTimeParts p;
    std::int64_t days = us / kMicrosPerDay;
    std::int64_t rest = us % kMicrosPerDay;
    if (rest < 0) rest += kMicrosPerDay, --days;
    CivilFromDays(days, p.year, p.month, p.day);
    p.micro = static_cast<std::uint32_t>(rest % 1000000);
    rest /= 1000000;
    p.second = static_cast<int>(rest % 60);
    p.minute = static_cast<int>(rest / 60 % 60);
    p.hour = static_cast<int>(rest / 3600);
    p.has_date = p.has_time = true;
    return p;
}

// A value as a date, time or timestamp: 1 with its parts, 0 for NULL, -1 once the statement has
// failed with -157 because the value is no date or time (31 February, 'abc').
int Arg(sqlite3_context* ctx, sqlite3_value* v, DateTimeParts& out) {
    if (sqlite3_value_type(v) == SQLITE_NULL) return 0;
    const unsigned char* t = sqlite3_value_text(v);
    if (!t) return 0;
    const std::string_view text(reinterpret_cast<const char*>(t), static_cast<std::size_t>(sqlite3_value_bytes(v)));
    if (types::detail::ParseDateTime(text, out)) return 1;
    ConversionError(ctx, text, "timestamp");
    return -1;
}

std::string_view PartArg(sqlite3_value* v) {
    const unsigned char* t = sqlite3_value_text(v);
    return t ? std::string_view(reinterpret_cast<const char*>(t), static_cast<std::size_t>(sqlite3_value_bytes(v)))
             : std::string_view();
}

void ResultTimestamp(sqlite3_context* ctx, const DateTimeParts& p) {
    if (p.year < 1 || p.year > 9999) {
        sqlite3_result_error(ctx, "date value out of range", -1);
        return;
    }
    char buf[40];
    std::size_t n = types::detail::FormatTimestamp(p, buf);
    sqlite3_result_text(ctx, buf, static_cast<int>(n), SQLITE_TRANSIENT);
}

// 1 = Sunday, as SQL Anywhere's DOW and DATEPART(weekday, ...).
int Dow(const DateTimeParts& p) { return types::detail::DayOfWeek(p.year, p.month, p.day) + 1; }

void DateAdd(sqlite3_context* ctx, int, sqlite3_value** argv) {
    DateTimeParts p;
    if (sqlite3_value_type(argv[1]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    if (const int a = Arg(ctx, argv[2], p); a <= 0) {
        if (a == 0) sqlite3_result_null(ctx);
        return;
    }
    const Part part = PartOf(PartArg(argv[0]));
    const std::int64_t n = sqlite3_value_int64(argv[1]);
    if (n > 100000000 || n < -100000000) {
        sqlite3_result_error(ctx, "date value out of range", -1);
        return;
    }
    if (!p.has_date) p.year = 1900, p.month = 1, p.day = 1, p.has_date = true;
    switch (part) {
    case Part::Year:
    case Part::Quarter:
    case Part::Month: {
        const std::int64_t months = part == Part::Year ? n * 12 : part == Part::Quarter ? n * 3 : n;
        std::int64_t total = p.year * 12LL + (p.month - 1) + months;
        p.year = static_cast<int>(total / 12);
        p.month = static_cast<int>(total % 12) + 1;
        if (p.year >= 1 && p.year <= 9999) {
            const int last = types::detail::DaysInMonth(p.year, p.month);
            if (p.day > last) p.day = last; // 31 January + 1 month is the last of February
        }
        ResultTimestamp(ctx, p);
        return;
    }
    case Part::Bad:
    case Part::IsoYear:
    case Part::IsoWeek:
    case Part::IsoDay:
        sqlite3_result_error(ctx, "invalid date part", -1);
        return;
    default:
        break;
    }
    std::int64_t unit = 0;
    switch (part) {
    case Part::Week: unit = 7 * kMicrosPerDay; break;
    case Part::Day:
    case Part::DayOfYear:
    case Part::Weekday: unit = kMicrosPerDay; break;
    case Part::Hour: unit = 3600LL * 1000000; break;
    case Part::Minute: unit = 60LL * 1000000; break;
    case Part::Second: unit = 1000000; break;
    case Part::Milli: unit = 1000; break;
    default: unit = 1; break;
    }
    ResultTimestamp(ctx, FromMicros(Micros(p) + n * unit));
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

void DateDiff(sqlite3_context* ctx, int, sqlite3_value** argv) {
    DateTimeParts a, b;
    const int ka = Arg(ctx, argv[1], a);
    if (ka < 0) return;
    const int kb = Arg(ctx, argv[2], b);
    if (kb < 0) return;
    if (ka == 0 || kb == 0) return sqlite3_result_null(ctx);
    if (!a.has_date) a.year = 1900, a.month = 1, a.day = 1;
    if (!b.has_date) b.year = 1900, b.month = 1, b.day = 1;
    const std::int64_t ua = Micros(a), ub = Micros(b);
    std::int64_t r = 0;
    switch (PartOf(PartArg(argv[0]))) {
    case Part::Year: r = b.year - a.year; break;
    case Part::Quarter: r = (b.year * 4LL + (b.month - 1) / 3) - (a.year * 4LL + (a.month - 1) / 3); break;
    case Part::Month: r = (b.year * 12LL + b.month) - (a.year * 12LL + a.month); break;
    case Part::Week: {
        // Weeks begin on Sunday; 1970-01-04 was one.
        const std::int64_t da = FloorDiv(ua, kMicrosPerDay) - 3, db = FloorDiv(ub, kMicrosPerDay) - 3;
        r = FloorDiv(db, 7) - FloorDiv(da, 7);
        break;
    }
    case Part::Day:
    case Part::DayOfYear:
    case Part::Weekday: r = FloorDiv(ub, kMicrosPerDay) - FloorDiv(ua, kMicrosPerDay); break;
    case Part::Hour: r = FloorDiv(ub, 3600000000LL) - FloorDiv(ua, 3600000000LL); break;
    case Part::Minute: r = FloorDiv(ub, 60000000) - FloorDiv(ua, 60000000); break;
    case Part::Second: r = FloorDiv(ub, 1000000) - FloorDiv(ua, 1000000); break;
    case Part::Milli: r = FloorDiv(ub, 1000) - FloorDiv(ua, 1000); break;
    case Part::Micro: r = ub - ua; break;
    case Part::IsoYear:
    case Part::IsoWeek:
    case Part::IsoDay:
    case Part::Bad: sqlite3_result_error(ctx, "invalid date part", -1); return;
    }
    sqlite3_result_int64(ctx, r);
}

constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
constexpr const char* kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

bool PartValue(Part part, const DateTimeParts& p, std::int64_t& v) {
    switch (part) {
    case Part::Year: v = p.year; return true;
    case Part::Quarter: v = (p.month - 1) / 3 + 1; return true;
    case Part::Month: v = p.month; return true;
    case Part::Week: v = (types::detail::DayOfYear(p.year, p.month, p.day) +
                          types::detail::DayOfWeek(p.year, 1, 1)) / 7 + 1;
        return true;
    case Part::Day: v = p.day; return true;
    case Part::DayOfYear: v = types::detail::DayOfYear(p.year, p.month, p.day) + 1; return true;
    case Part::Weekday: v = Dow(p); return true;
    case Part::Hour: v = p.hour; return true;
    case Part::Minute: v = p.minute; return true;
    case Part::Second: v = p.second; return true;
    case Part::Milli: v = p.micro / 1000; return true;
    case Part::Micro: v = p.micro; return true;
    case Part::IsoYear:
    case Part::IsoWeek:
    case Part::IsoDay: {
        // ISO 8601: weeks begin on Monday, and week 1 of a year is the one holding its first Thursday.
        const int iso_day = (types::detail::DayOfWeek(p.year, p.month, p.day) + 6) % 7 + 1;
        if (part == Part::IsoDay) {
            v = iso_day;
            return true;
        }
        int y = 0, m = 0, d = 0;
        CivilFromDays(DaysFromCivil(p.year, p.month, p.day) + (4 - iso_day), y, m, d); // that week's Thursday
        v = part == Part::IsoYear ? y : types::detail::DayOfYear(y, m, d) / 7 + 1;
        return true;
    }
    case Part::Bad: return false;
    }
    return false;
}

void DatePart(sqlite3_context* ctx, int, sqlite3_value** argv) {
    DateTimeParts p;
    if (const int a = Arg(ctx, argv[1], p); a <= 0) {
        if (a == 0) sqlite3_result_null(ctx);
        return;
    }
    std::int64_t v = 0;
    if (!PartValue(PartOf(PartArg(argv[0])), p, v)) {
        sqlite3_result_error(ctx, "invalid date part", -1);
        return;
    }
    sqlite3_result_int64(ctx, v);
}

void DateName(sqlite3_context* ctx, int, sqlite3_value** argv) {
    DateTimeParts p;
    if (const int a = Arg(ctx, argv[1], p); a <= 0) {
        if (a == 0) sqlite3_result_null(ctx);
        return;
    }
    const Part part = PartOf(PartArg(argv[0]));
    std::string out;
    if (part == Part::Month && p.has_date) {
        out = kMonths[p.month - 1];
    } else if (part == Part::Weekday && p.has_date) {
        out = kDays[Dow(p) - 1];
    } else {
        std::int64_t v = 0;
        if (!PartValue(part, p, v)) {
            sqlite3_result_error(ctx, "invalid date part", -1);
            return;
        }
        out = std::to_string(v);
    }
    sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

void NameOf(sqlite3_context* ctx, sqlite3_value* v, bool month) {
    DateTimeParts p;
    if (const int a = Arg(ctx, v, p); a <= 0 || !p.has_date) {
        if (a == 0) sqlite3_result_null(ctx);
        if (a > 0) ConversionError(ctx, reinterpret_cast<const char*>(sqlite3_value_text(v)), "date");
        return;
    }
    sqlite3_result_text(ctx, month ? kMonths[p.month - 1] : kDays[Dow(p) - 1], -1, SQLITE_STATIC);
}
void MonthName(sqlite3_context* ctx, int, sqlite3_value** argv) { NameOf(ctx, argv[0], true); }
void DayName(sqlite3_context* ctx, int, sqlite3_value** argv) { NameOf(ctx, argv[0], false); }
void DowOf(sqlite3_context* ctx, int, sqlite3_value** argv) {
    DateTimeParts p;
    if (const int a = Arg(ctx, argv[0], p); a <= 0 || !p.has_date) {
        if (a == 0) sqlite3_result_null(ctx);
        if (a > 0) ConversionError(ctx, reinterpret_cast<const char*>(sqlite3_value_text(argv[0])), "date");
        return;
    }
    sqlite3_result_int(ctx, Dow(p));
}

// A text that is a whole number or decimal (blanks around allowed), as SQL Anywhere converts it.
bool NumberOf(std::string_view s, bool& integer, long long& i, double& d) {
    std::string buf(s);
    const char* b = buf.c_str();
    char* end = nullptr;
    auto rest_blank = [](const char* p) {
        while (*p == ' ' || *p == '\t') ++p;
        return *p == '\0';
    };
    errno = 0;
    const long long iv = std::strtoll(b, &end, 10);
    if (end != b && errno == 0 && rest_blank(end)) {
        integer = true;
        i = iv;
        return true;
    }
    errno = 0;
    const double dv = std::strtod(b, &end);
    if (end != b && errno == 0 && rest_blank(end) && buf.find_first_of("xXnNiI") == std::string::npos) {
        integer = false;
        d = dv;
        return true;
    }
    return false;
}

// A text of an integer beyond the signed 64-bit range but within 39 digits (an UNSIGNED BIGINT's
// digits): its exact value. False for any other text.
bool WideOf(std::string_view s, __int128& out) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    const bool negative = !s.empty() && s.front() == '-';
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) s.remove_prefix(1);
    if (s.empty() || s.size() > 38 || s.find_first_not_of("0123456789") != std::string_view::npos) return false;
    __int128 v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    if (negative) v = -v;
    if (v >= INT64_MIN && v <= INT64_MAX) return false;
    out = v;
    return true;
}

std::string_view TextOf(sqlite3_value* v) {
    const unsigned char* p = sqlite3_value_text(v);
    return p ? std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_value_bytes(v)))
             : std::string_view();
}

// One value while sa_arith folds its terms.
struct Term {
    enum Kind : std::uint8_t { Null, Integer, Real, Text, Date, Stamp } kind = Null;
    long long i = 0;
    bool wide = false; // an Integer beyond the signed 64-bit range (an UNSIGNED BIGINT's), in w
    __int128 w = 0;
    double d = 0;
    std::string text;
    bool literal = false; // a string literal of the statement: never a date
    DateTimeParts parts;   // Date, Stamp

    double Real_() const { return kind == Integer ? (wide ? static_cast<double>(w) : static_cast<double>(i)) : d; }
    __int128 Wide() const { return wide ? w : static_cast<__int128>(i); }
    bool IsNumber() const { return kind == Integer || kind == Real; }
    // A text as a number; false when it is none.
    bool AsNumber(Term& out) const {
        bool integer = false;
        if (WideOf(text, out.w)) {
            out.kind = Integer, out.wide = true;
            return true;
        }
        if (!NumberOf(text, integer, out.i, out.d)) return false;
        out.kind = integer ? Integer : Real;
        return true;
    }
    // A date or timestamp, or a text that holds one (a text of the statement never does).
    bool AsDate(DateTimeParts& out) const {
        if (kind == Date || kind == Stamp) {
            out = parts;
            return true;
        }
        if (kind != Text || literal) return false;
        return types::detail::ParseDateTime(text, out) && out.has_date;
    }
    bool AsTime(DateTimeParts& out) const {
        if (kind != Text || literal) return false;
        return types::detail::ParseDateTime(text, out) && !out.has_date && out.has_time;
    }
    std::string AsText() const {
        char buf[40];
        switch (kind) {
        case Integer: {
            if (!wide) return std::to_string(i);
            char digits[48];
            return std::string(digits, types::detail::FormatInteger(w, digits));
        }
        case Real: std::snprintf(buf, sizeof buf, "%.15g", d); return buf;
        case Date: return std::string(buf, types::detail::FormatDate(parts, buf));
        case Stamp: return std::string(buf, types::detail::FormatTimestamp(parts, buf));
        default: return text;
        }
    }
};

// A term as sa_arith's operator list marks it: 's' a string literal of the statement, 'n' an exact
// numeric variable, whose text (its digits) is its number.
Term TermOf(sqlite3_value* v, char mark) {
    const bool literal = mark == 's';
    Term t;
    std::uint64_t u = 0;
    if (sqlite3_value_type(v) == SQLITE_BLOB &&
        types::UnsignedOfBlob(static_cast<const char*>(sqlite3_value_blob(v)),
                              static_cast<std::size_t>(sqlite3_value_bytes(v)), u)) {
        // An UNSIGNED BIGINT above INT64_MAX in its stored form.
        t.kind = Term::Integer, t.wide = true, t.w = static_cast<__int128>(u);
        return t;
    }
    switch (sqlite3_value_type(v)) {
    case SQLITE_NULL: break;
    case SQLITE_INTEGER: t.kind = Term::Integer, t.i = sqlite3_value_int64(v); break;
    case SQLITE_FLOAT: t.kind = Term::Real, t.d = sqlite3_value_double(v); break;
    default: t.kind = Term::Text, t.text = std::string(TextOf(v)), t.literal = literal; break;
    }
    if (Term n; mark == 'n' && t.kind == Term::Text && t.AsNumber(n)) return n;
    return t;
}

// A text in a numeric operation: its number, or the statement fails with -157.
bool Numeric(sqlite3_context* ctx, const Term& t, Term& out) {
    if (t.IsNumber()) {
        out = t;
        return true;
    }
    if (t.kind == Term::Text && t.AsNumber(out)) return true;
    ConversionError(ctx, t.AsText(), "numeric");
    return false;
}

// A date or timestamp moved by a number of days (a date by whole days).
bool MoveDays(sqlite3_context* ctx, const DateTimeParts& p, const Term& days, bool negate, Term& out) {
    const double n = days.Real_() * (negate ? -1 : 1);
    if (n > 3660000 || n < -3660000) {
        ConversionError(ctx, days.AsText(), "date");
        return false;
    }
    DateTimeParts q = p;
    if (!q.has_time) {
        const std::int64_t whole = days.kind == Term::Integer ? days.i * (negate ? -1 : 1) : static_cast<std::int64_t>(n);
        CivilFromDays(DaysFromCivil(q.year, q.month, q.day) + whole, q.year, q.month, q.day);
        q.has_date = true;
        out.kind = Term::Date;
    } else {
        q = FromMicros(Micros(p) + static_cast<std::int64_t>(n * static_cast<double>(kMicrosPerDay)));
        out.kind = Term::Stamp;
    }
    if (q.year < 1 || q.year > 9999) {
        ConversionError(ctx, days.AsText(), "date");
        return false;
    }
    out.parts = q;
    return true;
}

bool Arithmetic(sqlite3_context* ctx, const Term& a, const Term& b, bool plus, Term& r) {
    if (a.kind == Term::Null || b.kind == Term::Null) {
        r = Term{};
        return true;
    }
    DateTimeParts da, db;
    const bool a_date = a.AsDate(da), b_date = b.AsDate(db);
    if (a_date && b_date && !plus) {
        // date - date: the days between them; with a time of day in either, the fraction too.
        if (!da.has_time && !db.has_time) {
            r.kind = Term::Integer;
            r.i = DaysFromCivil(da.year, da.month, da.day) - DaysFromCivil(db.year, db.month, db.day);
        } else {
            r.kind = Term::Real;
            r.d = static_cast<double>(Micros(da) - Micros(db)) / static_cast<double>(kMicrosPerDay);
        }
        return true;
    }
    if (plus && (a_date || b_date)) {
        // date + time: the timestamp of that time on that day.
        DateTimeParts t;
        const DateTimeParts& d = a_date ? da : db;
        if (!d.has_time && (a_date ? b : a).AsTime(t)) {
            r.kind = Term::Stamp;
            r.parts = d;
            r.parts.hour = t.hour, r.parts.minute = t.minute, r.parts.second = t.second, r.parts.micro = t.micro;
            r.parts.has_time = true;
            return true;
        }
    }
    if ((a_date && !b_date) || (b_date && !a_date && plus)) {
        Term days;
        if (!Numeric(ctx, a_date ? b : a, days)) return false;
        return MoveDays(ctx, a_date ? da : db, days, !plus, r);
    }
    if (plus && a.kind == Term::Text && b.kind == Term::Text) {
        r.kind = Term::Text;
        r.text = a.text + b.text;
        return true;
    }
    Term x, y;
    if (!Numeric(ctx, a, x) || !Numeric(ctx, b, y)) return false;
    if (x.kind == Term::Integer && y.kind == Term::Integer && (x.wide || y.wide)) {
        // Exact in 128 bits; a result beyond what an UNSIGNED BIGINT holds fails instead of rounding.
        const __int128 w = plus ? x.Wide() + y.Wide() : x.Wide() - y.Wide();
        r.kind = Term::Integer;
        if (w >= INT64_MIN && w <= INT64_MAX) {
            r.i = static_cast<long long>(w);
            return true;
        }
        r.wide = true, r.w = w;
        if (w < 0 || w > static_cast<__int128>(UINT64_MAX)) {
            ConversionError(ctx, r.AsText(), "unsigned bigint");
            return false;
        }
        return true;
    }
    if (x.kind == Term::Integer && y.kind == Term::Integer &&
        !(plus ? __builtin_add_overflow(x.i, y.i, &r.i) : __builtin_sub_overflow(x.i, y.i, &r.i))) {
        r.kind = Term::Integer;
        return true;
    }
    r.kind = Term::Real;
    r.d = plus ? x.Real_() + y.Real_() : x.Real_() - y.Real_();
    return true;
}

// sa_arith('ops', t0, t1, ...): + and - of SQL Anywhere, folded from the left. ops holds a letter
// for each term ('s' a string literal, 'n' an exact numeric variable, '?' anything else) with the
// operators between them.
void SaArith(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    const std::string_view ops = TextOf(argv[0]);
    if (argc < 2 || ops.size() != static_cast<std::size_t>(2 * (argc - 1) - 1)) {
        sqlite3_result_error(ctx, "sa_arith: bad operator list", -1);
        return;
    }
    Term acc = TermOf(argv[1], ops[0]);
    for (int k = 2; k < argc; ++k) {
        const std::size_t at = static_cast<std::size_t>(2 * (k - 1));
        Term next = TermOf(argv[k], ops[at]);
        Term r;
        if (!Arithmetic(ctx, acc, next, ops[at - 1] == '+', r)) return;
        acc = std::move(r);
        acc.literal = false;
    }
    switch (acc.kind) {
    case Term::Null: sqlite3_result_null(ctx); break;
    case Term::Integer:
        if (acc.wide) {
            // Above INT64_MAX: the form an UNSIGNED BIGINT column keeps, so that it compares with one.
            char bytes[types::kUnsignedBlobBytes];
            auto u = static_cast<std::uint64_t>(acc.w);
            for (std::size_t k = sizeof bytes; k-- > 0; u >>= 8) bytes[k] = static_cast<char>(u & 0xFF);
            sqlite3_result_blob(ctx, bytes, sizeof bytes, SQLITE_TRANSIENT);
            break;
        }
        sqlite3_result_int64(ctx, acc.i);
        break;
    case Term::Real: sqlite3_result_double(ctx, acc.d); break;
    default: {
        const std::string t = acc.AsText();
        sqlite3_result_text(ctx, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
    }
    }
}

void RangeError(sqlite3_context* ctx, std::string_view value) {
    std::string msg = "SQLCODE -158: ";
    msg.append(value.substr(0, 60));
    sqlite3_result_error(ctx, msg.c_str(), static_cast<int>(msg.size()));
}

// Whether a number lies in the range of the CAST's type: sa_valid_number(x, lo, hi) for the
// integer types (x counts as cut toward zero, as the CAST cuts it), sa_valid_number(x, p, s, 'n')
// for NUMERIC(p, s) (x rounded to s decimals has at most p - s digits before the point).
bool InRange(int argc, sqlite3_value** argv, const Term& n) {
    const bool integer = n.kind == Term::Integer && !n.wide;
    // Above INT64_MAX: only a NUMERIC of 20 digits and more holds it here (SQLite's CAST would
    // saturate an UNSIGNED BIGINT's value).
    if (n.wide) return argc == 4 && sqlite3_value_int64(argv[1]) - sqlite3_value_int64(argv[2]) >= 20;
    if (argc == 4) {
        const long long p = sqlite3_value_int64(argv[1]), s = sqlite3_value_int64(argv[2]);
        if (p - s > 18) return true;
        long double limit = 1;
        for (long long k = 0; k < p - s; ++k) limit *= 10;
        long double v = integer ? static_cast<long double>(n.i) : static_cast<long double>(n.d);
        long double scale = 1;
        for (long long k = 0; k < s && k < 30; ++k) scale *= 10;
        v = std::fabs(std::round(v * scale) / scale);
        return v < limit;
    }
    const long long lo = sqlite3_value_int64(argv[1]), hi = sqlite3_value_int64(argv[2]);
    if (integer) return n.i >= lo && n.i <= hi;
    const double t = std::trunc(n.d);
    // hi + 1 as a double: INT64_MAX itself has no double of its own.
    return !std::isnan(t) && t >= static_cast<double>(lo) && t < static_cast<double>(hi) + 1.0;
}

// sa_valid_number(x): x itself when it is a number or a text that is one; the statement fails with
// -157 otherwise (CAST('abc' AS INT) is an error, never 0). With a range (above) a number beyond it
// fails with -158, as SQL Anywhere's "value out of range for destination".
void SaValidNumber(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    const int type = sqlite3_value_type(argv[0]);
    if (type == SQLITE_TEXT) {
        Term t = TermOf(argv[0], '?'), n;
        if (!t.AsNumber(n)) return ConversionError(ctx, t.text, "numeric");
        if (argc > 1 && !InRange(argc, argv, n)) return RangeError(ctx, t.text);
    } else if (argc > 1 && (type == SQLITE_INTEGER || type == SQLITE_FLOAT)) {
        Term n;
        n.kind = type == SQLITE_INTEGER ? Term::Integer : Term::Real;
        n.i = sqlite3_value_int64(argv[0]);
        n.d = sqlite3_value_double(argv[0]);
        if (!InRange(argc, argv, n)) {
            const char* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
            return RangeError(ctx, text ? text : "");
        }
    }
    // An UNSIGNED BIGINT above the signed range is kept as its 8 bytes; SQLite's CAST would read
    // them as a text and answer 0.
    if (std::uint64_t u = 0; type == SQLITE_BLOB &&
                             types::UnsignedOfBlob(static_cast<const char*>(sqlite3_value_blob(argv[0])),
                                                   static_cast<std::size_t>(sqlite3_value_bytes(argv[0])), u))
        return ConversionError(ctx, std::to_string(u), "numeric");
    sqlite3_result_value(ctx, argv[0]);
}

// sa_unsigned_text(x): x read from an UNSIGNED BIGINT column (the describe step knows it is one) on
// its way to a text: above INT64_MAX its 8-byte form, or in older files the negative integer of its
// bits, becomes the value's digits; anything else is x itself.
void SaUnsignedText(sqlite3_context* ctx, int, sqlite3_value** argv) {
    std::uint64_t u = 0;
    const int type = sqlite3_value_type(argv[0]);
    const bool blob = type == SQLITE_BLOB &&
                      types::UnsignedOfBlob(static_cast<const char*>(sqlite3_value_blob(argv[0])),
                                            static_cast<std::size_t>(sqlite3_value_bytes(argv[0])), u);
    if (!blob && type == SQLITE_INTEGER && sqlite3_value_int64(argv[0]) < 0)
        u = static_cast<std::uint64_t>(sqlite3_value_int64(argv[0]));
    else if (!blob)
        return sqlite3_result_value(ctx, argv[0]);
    const std::string digits = std::to_string(u);
    sqlite3_result_text(ctx, digits.data(), static_cast<int>(digits.size()), SQLITE_TRANSIENT);
}

// sa_wide_literal('digits'): an integer literal of the statement above 2^63 - 1 (and at most
// 2^64 - 1) in the 8-byte form an UNSIGNED BIGINT column keeps it, so that it stores, compares and
// adds as that value instead of as SQLite's nearest float.
void SaWideLiteral(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const std::string_view t = TextOf(argv[0]);
    std::uint64_t u = 0;
    for (char c : t) {
        if (c < '0' || c > '9' || u > (UINT64_MAX - static_cast<std::uint64_t>(c - '0')) / 10)
            return ConversionError(ctx, t, "unsigned bigint");
        u = u * 10 + static_cast<std::uint64_t>(c - '0');
    }
    char bytes[types::kUnsignedBlobBytes];
    for (std::size_t k = sizeof bytes; k-- > 0; u >>= 8) bytes[k] = static_cast<char>(u & 0xFF);
    sqlite3_result_blob(ctx, bytes, sizeof bytes, SQLITE_TRANSIENT);
}

// sa_valid_datetime(x, 'date'|'time'|'timestamp'): the canonical text of x when it is such a
// value; the statement fails with -157 for anything else. A time made a timestamp is on today.
void SaValidDateTime(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    const std::string_view kind = TextOf(argv[1]);
    const std::string text(TextOf(argv[0]));
    DateTimeParts p;
    const bool ok = types::detail::ParseDateTime(text, p);
    if (!ok || (kind == "date" && !p.has_date)) return ConversionError(ctx, text, std::string(kind));
    if (kind == "timestamp" && !p.has_date) {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        p.year = local.tm_year + 1900, p.month = local.tm_mon + 1, p.day = local.tm_mday, p.has_date = true;
    }
    char buf[40];
    const std::size_t n = types::detail::FormatCanonical(p, buf);
    sqlite3_result_text(ctx, buf, static_cast<int>(n), SQLITE_TRANSIENT);
}

// sa_units(part, value): YEARS, MONTHS, WEEKS, DAYS, HOURS, MINUTES, SECONDS of one value, counted
// from the start of year 0 (YEARS is the year itself).
void SaUnits(sqlite3_context* ctx, int, sqlite3_value** argv) {
    DateTimeParts p;
    if (const int a = Arg(ctx, argv[1], p); a <= 0) {
        if (a == 0) sqlite3_result_null(ctx);
        return;
    }
    if (!p.has_date) p.year = 1900, p.month = 1, p.day = 1;
    const std::int64_t days = DaysFromCivil(p.year, p.month, p.day) - DaysFromCivil(0, 1, 1);
    const std::string_view part = PartArg(argv[0]);
    std::int64_t v = 0;
    if (part == "year") v = p.year;
    else if (part == "month") v = p.year * 12LL + p.month - 1;
    else if (part == "week") v = days / 7;
    else if (part == "day") v = days;
    else if (part == "hour") v = days * 24 + p.hour;
    else if (part == "minute") v = (days * 24 + p.hour) * 60 + p.minute;
    else v = ((days * 24 + p.hour) * 60 + p.minute) * 60 + p.second;
    sqlite3_result_int64(ctx, v);
}

// sa_datetime_text(x, 'date'|'time'|'timestamp'): the stored text of a value of that type (what a
// host value written into such a column becomes: YYYY-MM-DD, HH:MM:SS[.ffffff], date blank time;
// a time of a timestamp, the date of a moment); x itself when it is no text of such a value.
// With a third argument (applied to what a column already holds) x also stays as it is where the
// type would keep only part of it (a date with a time of day other than midnight, a time with a
// date), so that nothing is lost.
void SaDateTimeText(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) return sqlite3_result_value(ctx, argv[0]);
    const std::string_view kind = TextOf(argv[1]);
    DateTimeParts p;
    if (!types::detail::ParseDateTime(TextOf(argv[0]), p)) return sqlite3_result_value(ctx, argv[0]);
    const bool midnight = p.hour == 0 && p.minute == 0 && p.second == 0 && p.micro == 0;
    const bool whole = argc > 2;
    if ((kind != "time" && !p.has_date) || (whole && kind == "time" && p.has_date) ||
        (whole && kind == "date" && p.has_time && !midnight))
        return sqlite3_result_value(ctx, argv[0]);
    char buf[40];
    const std::size_t n = kind == "date"   ? types::detail::FormatDate(p, buf)
                          : kind == "time" ? types::detail::FormatTime(p, buf)
                                           : types::detail::FormatTimestamp(p, buf);
    sqlite3_result_text(ctx, buf, static_cast<int>(n), SQLITE_TRANSIENT);
}

struct Function {
    const char* name;
    int argc;
    void (*fn)(sqlite3_context*, int, sqlite3_value**);
    bool deterministic = true;
};
constexpr Function kFunctions[] = {
    {"sa_dateadd", 3, DateAdd},   {"sa_datediff", 3, DateDiff}, {"sa_datepart", 2, DatePart},
    {"sa_datename", 2, DateName}, {"sa_monthname", 1, MonthName}, {"sa_dayname", 1, DayName},
    {"sa_dow", 1, DowOf},
    {"sa_arith", -1, SaArith},    {"sa_units", 2, SaUnits},    {"sa_valid_number", 1, SaValidNumber},
    {"sa_valid_number", 3, SaValidNumber}, {"sa_valid_number", 4, SaValidNumber},
    {"sa_unsigned_text", 1, SaUnsignedText},  {"sa_wide_literal", 1, SaWideLiteral},
    {"sa_valid_datetime", 2, SaValidDateTime, false}, {"sa_datetime_text", 2, SaDateTimeText},
    {"sa_datetime_text", 3, SaDateTimeText},
};

} // namespace

int RegisterDateFunctions(sqlite3* db) {
    for (const Function& f : kFunctions) {
        int rc = sqlite3_create_function_v2(db, f.name, f.argc, SQLITE_UTF8 | (f.deterministic ? SQLITE_DETERMINISTIC : 0), nullptr, f.fn,
                                            nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return rc;
    }
    return SQLITE_OK;
}

} // namespace asaengine::catalog::detail
