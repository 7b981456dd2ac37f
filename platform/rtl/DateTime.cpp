// Date and time routines. Everything goes through the millisecond time stamp (day number since 1 January
// of year 1, milliseconds of the day), so rounding to the millisecond happens in exactly one place.
#include "platform/rtl/DateTime.h"

#include <cctype>
#include <cmath>
#include <ctime>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

namespace orvan {

namespace {

// Day number of a proleptic Gregorian date, 1 January of year 1 being day 1.
std::int32_t DayNumber(int Y, int M, int D) {
    // Days that precede each month in a common year. M must be 1..12, which TryEncodeDate checks
    // before it calls.
    static const int Before[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const int I = Y - 1;
    int N = I * 365 + I / 4 - I / 100 + I / 400 + Before[M - 1] + D;
    // The leap day of Y itself counts only once February is over.
    if (M > 2 && IsLeapYear(static_cast<std::uint16_t>(Y))) ++N;
    return N;
}

// Inverse of DayNumber. For N = 1, Z is 306, Era and Yoe are 0, Doy is 306 and Mp is 10, which
// gives day 1, month 1, year 1.
void FromDayNumber(std::int32_t N, int& Y, int& M, int& D) {
    // Civil-from-days over an era of 400 years, shifted so that March is the first month.
    const std::int64_t Z = static_cast<std::int64_t>(N) - 1 + 306; // days since 0000-03-01
    // An era has 146097 days. Shifting a negative Z first makes the division round down, so that
    // Doe stays within 0..146096.
    const std::int64_t Era = (Z >= 0 ? Z : Z - 146096) / 146097;
    const std::int64_t Doe = Z - Era * 146097;
    // The correction terms take out the leap days passed so far in the era, so that the division
    // by 365 gives a year of 0..399 even on the last day of a leap year.
    const std::int64_t Yoe = (Doe - Doe / 1460 + Doe / 36524 - Doe / 146096) / 365;
    const std::int64_t Doy = Doe - (365 * Yoe + Yoe / 4 - Yoe / 100);
    // From March on, the month lengths repeat in groups of five that add up to 153 days, so this
    // division finds the month without a table. February comes last in the shifted year, so its
    // varying length does not disturb the formula.
    const std::int64_t Mp = (5 * Doy + 2) / 153;
    D = static_cast<int>(Doy - (153 * Mp + 2) / 5 + 1);
    M = static_cast<int>(Mp < 10 ? Mp + 3 : Mp - 9);
    // January and February belong to the shifted year that began the March before, hence the extra
    // 1.
    Y = static_cast<int>(Yoe + Era * 400 + (M <= 2 ? 1 : 0));
}

} // namespace

bool IsLeapYear(std::uint16_t Year) {
    return (Year % 4 == 0) && ((Year % 100 != 0) || (Year % 400 == 0));
}

// Answers 0 for a month outside 1..12, so that no day number can pass a check against it.
std::uint16_t DaysInMonth(std::uint16_t Year, std::uint16_t Month) {
    static const std::uint16_t Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (Month < 1 || Month > 12) return 0;
    return Month == 2 && IsLeapYear(Year) ? 29 : Days[Month - 1];
}

bool TryEncodeDate(std::uint16_t Year, std::uint16_t Month, std::uint16_t Day, TDateTime& Date) {
    // The range limits keep the result within four-digit years. On failure Date is left as it was.
    if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 || Day > DaysInMonth(Year, Month))
        return false;
    // DayNumber counts from year 1, while a TDateTime counts from 1899-12-30; DateDelta is the
    // distance between the two.
    Date = DayNumber(Year, Month, Day) - DateDelta;
    return true;
}

bool TryEncodeTime(std::uint16_t Hour, std::uint16_t Min, std::uint16_t Sec, std::uint16_t MSec,
                   TDateTime& Time) {
    // 24:00:00.000 is accepted as the end of the day and yields one whole day; any later time with
    // hour 24 fails the next check.
    if (Hour == 24 && Min == 0 && Sec == 0 && MSec == 0) {
        Time = 1.0;
        return true;
    }
    if (Hour > 23 || Min > 59 || Sec > 59 || MSec > 999) return false;
    // The floating-point factors make the whole sum a double, so the division keeps the fraction:
    // 06:00 is 21600000 ms and gives 0.25.
    Time = (Hour * 3600000.0 + Min * 60000.0 + Sec * 1000.0 + MSec) / MSecsPerDay;
    return true;
}

bool TryEncodeDateTime(std::uint16_t Year, std::uint16_t Month, std::uint16_t Day, std::uint16_t Hour,
                       std::uint16_t Min, std::uint16_t Sec, std::uint16_t MSec, TDateTime& Value) {
    // Both parts go into locals first, so Value changes only when date and time are both valid.
    TDateTime D = 0;
    TDateTime T = 0;
    if (!TryEncodeDate(Year, Month, Day, D) || !TryEncodeTime(Hour, Min, Sec, MSec, T)) return false;
    // Before 1899-12-30 the fraction counts away from zero, as the platform stores such values.
    Value = D >= 0 ? D + T : D - T;
    return true;
}

TDateTime EncodeDate(std::uint16_t Year, std::uint16_t Month, std::uint16_t Day) {
    TDateTime R = 0;
    if (!TryEncodeDate(Year, Month, Day, R)) throw EConvertError("Invalid argument to date encode");
    return R;
}

TDateTime EncodeTime(std::uint16_t Hour, std::uint16_t Min, std::uint16_t Sec, std::uint16_t MSec) {
    TDateTime R = 0;
    if (!TryEncodeTime(Hour, Min, Sec, MSec, R)) throw EConvertError("Invalid argument to time encode");
    return R;
}

// Same composition as TryEncodeDateTime, but the exception tells whether the date or the time was
// at fault. For 1899-12-29 06:00, D is -1 and T is 0.25, so the result is -1.25.
TDateTime EncodeDateTime(std::uint16_t Year, std::uint16_t Month, std::uint16_t Day, std::uint16_t Hour,
                         std::uint16_t Min, std::uint16_t Sec, std::uint16_t MSec) {
    const TDateTime D = EncodeDate(Year, Month, Day);
    const TDateTime T = EncodeTime(Hour, Min, Sec, MSec);
    return D >= 0 ? D + T : D - T;
}

TTimeStamp DateTimeToTimeStamp(TDateTime Value) {
    TTimeStamp R;
    // Rounding the whole value at once lets a time that rounds up to midnight carry into the day,
    // so date and time always come from the same rounded number.
    const double Ms = std::round(Value * MSecsPerDay);
    // Values far outside the calendar clamp rather than overflow the integer fields.
    const double Limit = 3.0e15;
    // Infinities and NaN become 0, which is midnight of 1899-12-30. The limit of 3.0e15 ms is
    // about 34.7 million days and fits the 32-bit day number.
    const std::int64_t L =
        static_cast<std::int64_t>(std::isfinite(Ms) ? std::fmax(-Limit, std::fmin(Limit, Ms)) : 0);
    // Integer division truncates toward zero, which suits the sign rule of negative values: -1.25
    // is -108000000 ms, giving day -1.
    R.Date = static_cast<std::int32_t>(DateDelta + L / MSecsPerDay);
    // The time of day is the size of the remainder regardless of sign, so -1.25 yields 21600000
    // ms, or 06:00.
    R.Time = static_cast<std::int32_t>((L < 0 ? -L : L) % MSecsPerDay);
    return R;
}

TDateTime TimeStampToDateTime(const TTimeStamp& Value) {
    // Accepts only a time within one day and a day number from 1 on, the day of 1 January of year
    // 1.
    if (Value.Time < 0 || Value.Time >= MSecsPerDay || Value.Date <= 0)
        throw EConvertError(Format("'%d.%d' is not a valid timestamp", {Value.Date, Value.Time}));
    const double Days = static_cast<double>(Value.Date) - DateDelta;
    const double Frac = static_cast<double>(Value.Time) / MSecsPerDay;
    // Mirrors DateTimeToTimeStamp: the fraction is subtracted for days before 1899-12-30, so that
    // converting back gives the same stamp.
    return Days < 0 ? Days - Frac : Days + Frac;
}

double TimeStampToMSecs(const TTimeStamp& Value) {
    // Counts from day number 0, not from 1899-12-30, so the result is not a TDateTime scaled to
    // milliseconds.
    return static_cast<double>(Value.Date) * MSecsPerDay + static_cast<double>(Value.Time);
}

TTimeStamp MSecsToTimeStamp(double MSecs) {
    TTimeStamp R;
    // A fraction of a millisecond is cut off here, not rounded as in DateTimeToTimeStamp.
    const std::int64_t L = static_cast<std::int64_t>(MSecs);
    R.Date = static_cast<std::int32_t>(L / MSecsPerDay);
    R.Time = static_cast<std::int32_t>(L % MSecsPerDay);
    return R;
}

void DecodeDate(TDateTime Date, std::uint16_t& Year, std::uint16_t& Month, std::uint16_t& Day) {
    const TTimeStamp T = DateTimeToTimeStamp(Date);
    // Dates before year 1 cannot be expressed and are answered as 0/0/0; callers such as the
    // formatter must expect month 0.
    if (T.Date <= 0) {
        Year = Month = Day = 0;
        return;
    }
    int Y = 0, M = 0, D = 0;
    FromDayNumber(T.Date, Y, M, D);
    Year = static_cast<std::uint16_t>(Y);
    Month = static_cast<std::uint16_t>(M);
    Day = static_cast<std::uint16_t>(D);
}

void DecodeTime(TDateTime Time, std::uint16_t& Hour, std::uint16_t& Min, std::uint16_t& Sec,
                std::uint16_t& MSec) {
    // Taking the time from the rounded stamp keeps it consistent with DecodeDate: a value a
    // fraction of a millisecond before midnight decodes as 00:00 of the next day in both.
    std::int32_t Ms = DateTimeToTimeStamp(Time).Time;
    Hour = static_cast<std::uint16_t>(Ms / 3600000);
    Ms %= 3600000;
    Min = static_cast<std::uint16_t>(Ms / 60000);
    Ms %= 60000;
    Sec = static_cast<std::uint16_t>(Ms / 1000);
    MSec = static_cast<std::uint16_t>(Ms % 1000);
}

void DecodeDateTime(TDateTime Value, std::uint16_t& Year, std::uint16_t& Month, std::uint16_t& Day,
                    std::uint16_t& Hour, std::uint16_t& Min, std::uint16_t& Sec, std::uint16_t& MSec) {
    DecodeDate(Value, Year, Month, Day);
    DecodeTime(Value, Hour, Min, Sec, MSec);
}

int DayOfWeek(TDateTime Date) {
    const std::int32_t N = DateTimeToTimeStamp(Date).Date;
    // Day number 1 was a Monday and gives 2, so the result runs from 1 for Sunday to 7 for
    // Saturday. The second modulo keeps the result in range for negative day numbers.
    return static_cast<int>(((N % 7) + 7) % 7) + 1;
}

TDateTime Now() {
    timespec Ts{};
    clock_gettime(CLOCK_REALTIME, &Ts);
    std::tm Tm{};
    // Breaks the time down in the local time zone, so Now answers local time rather than UTC. The
    // milliseconds come from the same clock reading.
    localtime_r(&Ts.tv_sec, &Tm);
    // tm_year counts from 1900 and tm_mon from 0. A leap second is reported as 60, which
    // EncodeTime would refuse, so it is held at 59.
    return EncodeDate(static_cast<std::uint16_t>(Tm.tm_year + 1900),
                      static_cast<std::uint16_t>(Tm.tm_mon + 1), static_cast<std::uint16_t>(Tm.tm_mday)) +
           EncodeTime(static_cast<std::uint16_t>(Tm.tm_hour), static_cast<std::uint16_t>(Tm.tm_min),
                      static_cast<std::uint16_t>(Tm.tm_sec > 59 ? 59 : Tm.tm_sec),
                      static_cast<std::uint16_t>(Ts.tv_nsec / 1000000));
}

TDateTime Date() {
    return std::floor(Now());
}

TDateTime Time() {
    const TDateTime N = Now();
    return N - std::floor(N);
}

// --- text ----------------------------------------------------------------------------------------------

namespace {

String Pad2(int V) {
    return V < 10 ? "0" + std::to_string(V) : std::to_string(V);
}

// Pads with zeros on the left up to N digits; a longer number is kept whole.
String PadN(int V, std::size_t N) {
    String S = std::to_string(V);
    if (S.size() < N) S.insert(0, N - S.size(), '0');
    return S;
}

// Only S is lowered for the comparison, so What must already be in lower case.
bool StartsNoCase(std::string_view S, std::size_t I, std::string_view What) {
    if (I + What.size() > S.size()) return false;
    for (std::size_t K = 0; K < What.size(); ++K)
        if (std::tolower(static_cast<unsigned char>(S[I + K])) != What[K]) return false;
    return true;
}

// True when an AM/PM token follows position I in the format (outside quotes), making hours 12-based.
bool HasAmPm(std::string_view F, std::size_t I) {
    char Quote = 0;
    for (; I < F.size(); ++I) {
        const char C = F[I];
        // Inside quotes only the same quote character ends the literal, so an apostrophe within
        // double quotes is plain text.
        if (Quote) {
            if (C == Quote) Quote = 0;
            continue;
        }
        if (C == '"' || C == '\'') {
            Quote = C;
            continue;
        }
        if (StartsNoCase(F, I, "am/pm") || StartsNoCase(F, I, "a/p") || StartsNoCase(F, I, "ampm"))
            return true;
    }
    return false;
}

// Walks the format one token at a time, a token being a run of the same letter in either case or a
// single other character. Composite tokens call this function again with a format from Fs; such a
// nested format is searched for AM/PM on its own.
void AppendFormatted(String& Out, std::string_view F, TDateTime Value, const TFormatSettings& Fs, int Depth) {
    // The caller starts at depth 0, so two levels of nesting are expanded and a third adds
    // nothing.
    if (Depth > 2) return; // nested 'c'/'ddddd' formats that refer to themselves
    std::uint16_t Y, Mo, D, H, Mi, S, Ms;
    DecodeDateTime(Value, Y, Mo, D, H, Mi, S, Ms);
    // Lets 'm' mean minutes after an hour. Separators and quoted text leave it set, so in "hh:mm"
    // the second token is minutes; other date and time fields clear it.
    bool LastWasHour = false;
    std::size_t I = 0;
    while (I < F.size()) {
        const char C = F[I];
        const char L = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
        std::size_t N = 1;
        while (I + N < F.size() && std::tolower(static_cast<unsigned char>(F[I + N])) == L &&
               std::isalpha(static_cast<unsigned char>(C)))
            ++N;
        switch (L) {
        case '"':
        case '\'': {
            // Quoted text is copied without its quotes. If the closing quote is missing, the rest
            // of the format is taken as literal text.
            std::size_t J = I + 1;
            while (J < F.size() && F[J] != C)
                ++J;
            Out.append(F.substr(I + 1, J - I - 1));
            I = J < F.size() ? J + 1 : J;
            continue;
        }
        case 'y':
            // One or two letters give the year within the century, three or more give at least
            // four digits: 2005 becomes "05" or "2005".
            Out += N <= 2 ? Pad2(Y % 100) : PadN(Y, 4);
            LastWasHour = false;
            break;
        case 'm':
            // Three or more letters mean a month name even right after an hour.
            if (LastWasHour && N <= 2) {
                Out += N == 1 ? std::to_string(Mi) : Pad2(Mi);
            } else if (N == 1) {
                Out += std::to_string(Mo);
            } else if (N == 2) {
                Out += Pad2(Mo);
            } else if (Mo >= 1 && Mo <= 12) {
                Out += N == 3 ? Fs.ShortMonthNames[Mo - 1] : Fs.LongMonthNames[Mo - 1];
            }
            LastWasHour = false;
            break;
        case 'd':
            // One or two letters give the day number, three or four its name, five the short and
            // more the long date format. DayOfWeek starts at 1 for Sunday, so the name arrays
            // start with Sunday at index 0.
            if (N == 1)
                Out += std::to_string(D);
            else if (N == 2)
                Out += Pad2(D);
            else if (N == 3)
                Out += Fs.ShortDayNames[DayOfWeek(Value) - 1];
            else if (N == 4)
                Out += Fs.LongDayNames[DayOfWeek(Value) - 1];
            else if (N == 5)
                AppendFormatted(Out, Fs.ShortDateFormat, Value, Fs, Depth + 1);
            else
                AppendFormatted(Out, Fs.LongDateFormat, Value, Fs, Depth + 1);
            LastWasHour = false;
            break;
        case 'h': {
            int Hour = H;
            // The marker usually stands after the hour, so the rest of the format has to be
            // searched before the hour is written. On a 12-hour clock 0 becomes 12 and 13 becomes
            // 1.
            if (HasAmPm(F, I + N)) {
                Hour %= 12;
                if (Hour == 0) Hour = 12;
            }
            Out += N == 1 ? std::to_string(Hour) : Pad2(Hour);
            LastWasHour = true;
            I += N;
            continue;
        }
        case 'n':
            Out += N == 1 ? std::to_string(Mi) : Pad2(Mi);
            LastWasHour = false;
            break;
        case 's':
            Out += N == 1 ? std::to_string(S) : Pad2(S);
            LastWasHour = false;
            break;
        case 'z':
            // With three letters 7 ms is written as "007", with fewer as "7", which would be
            // misread after a decimal point.
            Out += N >= 3 ? PadN(Ms, 3) : std::to_string(Ms);
            LastWasHour = false;
            break;
        case 't':
            AppendFormatted(Out, N == 1 ? Fs.ShortTimeFormat : Fs.LongTimeFormat, Value, Fs, Depth + 1);
            LastWasHour = false;
            break;
        case 'c':
            AppendFormatted(Out, Fs.ShortDateFormat, Value, Fs, Depth + 1);
            // The time is left out at exact midnight, judged on the rounded stamp, so a pure date
            // prints without "00:00:00".
            if (DateTimeToTimeStamp(Value).Time != 0) {
                Out += ' ';
                AppendFormatted(Out, Fs.LongTimeFormat, Value, Fs, Depth + 1);
            }
            LastWasHour = false;
            break;
        case 'a':
            // The run length N covers just the first letter here, so each marker advances by its
            // own full length. The case of that letter in the format decides the case of the
            // output.
            if (StartsNoCase(F, I, "am/pm")) {
                const bool Upper = F[I] == 'A';
                Out += H < 12 ? (Upper ? "AM" : "am") : (Upper ? "PM" : "pm");
                I += 5;
                continue;
            }
            if (StartsNoCase(F, I, "a/p")) {
                const bool Upper = F[I] == 'A';
                Out += H < 12 ? (Upper ? "A" : "a") : (Upper ? "P" : "p");
                I += 3;
                continue;
            }
            // This form takes the texts from the settings, unlike the two fixed markers above.
            if (StartsNoCase(F, I, "ampm")) {
                Out += H < 12 ? Fs.TimeAMString : Fs.TimePMString;
                I += 4;
                continue;
            }
            // A run of 'a' that starts no marker is copied as it stands.
            Out.append(F.substr(I, N));
            break;
        case '/':
            Out += Fs.DateSeparator;
            break;
        case ':':
            Out += Fs.TimeSeparator;
            break;
        default:
            Out.append(F.substr(I, N));
            break;
        }
        I += N;
    }
}

} // namespace

String FormatDateTime(std::string_view Fmt, TDateTime Value) {
    return FormatDateTime(Fmt, Value, FormatSettings);
}

String FormatDateTime(std::string_view Fmt, TDateTime Value, const TFormatSettings& Settings) {
    String Out;
    // An empty format is treated as "c", the short date followed by the long time unless it is
    // midnight.
    AppendFormatted(Out, Fmt.empty() ? std::string_view("c") : Fmt, Value, Settings, 0);
    return Out;
}

String DateToStr(TDateTime Value) {
    return DateToStr(Value, FormatSettings);
}
String DateToStr(TDateTime Value, const TFormatSettings& Settings) {
    return FormatDateTime(Settings.ShortDateFormat, Value, Settings);
}
String TimeToStr(TDateTime Value) {
    return TimeToStr(Value, FormatSettings);
}
String TimeToStr(TDateTime Value, const TFormatSettings& Settings) {
    return FormatDateTime(Settings.LongTimeFormat, Value, Settings);
}
String DateTimeToStr(TDateTime Value) {
    return DateTimeToStr(Value, FormatSettings);
}
String DateTimeToStr(TDateTime Value, const TFormatSettings& Settings) {
    return FormatDateTime("c", Value, Settings);
}

// --- parsing ------------------------------------------------------------------------------------------

namespace {

struct TScanner {
    std::string_view S;
    std::size_t I = 0;

    void Blanks() {
        while (I < S.size() && (S[I] == ' ' || S[I] == '\t'))
            ++I;
    }
    bool AtEnd() {
        Blanks();
        return I >= S.size();
    }
    // Unsigned number of 1..MaxDigits digits; Digits answers how many were read.
    bool Number(int& V, int& Digits, int MaxDigits = 4) {
        Blanks();
        V = 0;
        Digits = 0;
        while (I < S.size() && std::isdigit(static_cast<unsigned char>(S[I])) && Digits < MaxDigits) {
            V = V * 10 + (S[I] - '0');
            ++I;
            ++Digits;
        }
        if (Digits == 0) return false;
        // A further digit after MaxDigits makes the number invalid rather than splitting it: with
        // a limit of 2, "123" fails.
        return I >= S.size() || !std::isdigit(static_cast<unsigned char>(S[I]));
    }
    bool Sep(char Expected) {
        Blanks();
        // Besides the configured separator, '/', '-' and '.' are accepted, so dates typed in
        // another style still parse.
        if (I < S.size() && (S[I] == Expected || S[I] == '/' || S[I] == '-' || S[I] == '.')) {
            ++I;
            return true;
        }
        return false;
    }
};

bool ScanDate(TScanner& Sc, TDateTime& Value, const TFormatSettings& Fs) {
    // The order of year, month and day is the order of their first letters in ShortDateFormat.
    char Order[3] = {0, 0, 0};
    int K = 0;
    for (char C : Fs.ShortDateFormat) {
        const char L = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
        // Repeated letters are skipped, so "dd/mm/yyyy" gives d, m, y.
        if ((L == 'y' || L == 'm' || L == 'd') && K < 3 && Order[0] != L && Order[1] != L) Order[K++] = L;
    }
    // A format that does not name all three parts falls back to year, month, day.
    if (K != 3) {
        Order[0] = 'y';
        Order[1] = 'm';
        Order[2] = 'd';
    }
    int N[3] = {0, 0, 0};
    int Dg[3] = {0, 0, 0};
    int Count = 0;
    if (!Sc.Number(N[0], Dg[0])) return false;
    Count = 1;
    if (Sc.Sep(Fs.DateSeparator)) {
        if (!Sc.Number(N[1], Dg[1])) return false;
        Count = 2;
        // A separator without a number after it is not part of the date; the position goes back so
        // that the caller sees it as remaining text.
        const std::size_t Save = Sc.I;
        if (Sc.Sep(Fs.DateSeparator)) {
            if (Sc.Number(N[2], Dg[2])) {
                Count = 3;
            } else {
                Sc.I = Save;
            }
        }
    }
    // A single number is not a date, which also lets a text such as "10:30" fall through to the
    // time parser in TryStrToDateTime.
    if (Count < 2) return false;
    int Y = 0, M = 0, D = 0, YDigits = 4;
    if (Count == 3) {
        for (int P = 0; P < 3; ++P) {
            if (Order[P] == 'y') {
                Y = N[P];
                YDigits = Dg[P];
            } else if (Order[P] == 'm') {
                M = N[P];
            } else {
                D = N[P];
            }
        }
    } else {
        // Two numbers are month and day (in the format's order) of the current year.
        std::uint16_t CY, CM, CD;
        DecodeDate(Now(), CY, CM, CD);
        Y = CY;
        // P moves only on month and day, so with the order d, m, y the text "5/6" means 5 June.
        int P = 0;
        for (char O : Order) {
            if (O == 'y') continue;
            (O == 'm' ? M : D) = N[P++];
        }
    }
    // Years typed with one or two digits fall in 1950..2049: 49 becomes 2049 and 50 becomes 1950.
    // YDigits starts at 4, so the current year is never shifted, and "0049" stays year 49.
    if (YDigits <= 2) Y += Y < 50 ? 2000 : 1900;
    // A coarse check only; TryEncodeDate still refuses days the month lacks, such as 30 February.
    if (Y < 1 || Y > 9999 || M < 1 || M > 12 || D < 1 || D > 31) return false;
    return TryEncodeDate(static_cast<std::uint16_t>(Y), static_cast<std::uint16_t>(M),
                         static_cast<std::uint16_t>(D), Value);
}

bool ScanTime(TScanner& Sc, TDateTime& Value, const TFormatSettings& Fs) {
    int H = 0, M = 0, S = 0, Ms = 0, Dg = 0;
    if (!Sc.Number(H, Dg, 2)) return false;
    // A colon is accepted even when the settings name another time separator.
    auto TimeSep = [&] {
        Sc.Blanks();
        if (Sc.I < Sc.S.size() && (Sc.S[Sc.I] == Fs.TimeSeparator || Sc.S[Sc.I] == ':')) {
            ++Sc.I;
            return true;
        }
        return false;
    };
    if (TimeSep()) {
        if (!Sc.Number(M, Dg, 2)) return false;
        if (TimeSep()) {
            if (!Sc.Number(S, Dg, 2)) return false;
            // The fraction must follow the seconds directly, after a point or the configured
            // decimal separator.
            if (Sc.I < Sc.S.size() && (Sc.S[Sc.I] == '.' || Sc.S[Sc.I] == Fs.DecimalSeparator)) {
                ++Sc.I;
                if (!Sc.Number(Ms, Dg, 3)) return false;
                // The digits are a decimal fraction, so they are scaled to milliseconds: ".5" is
                // 500 and ".25" is 250. More than three digits are refused by Number.
                if (Dg == 1)
                    Ms *= 100;
                else if (Dg == 2)
                    Ms *= 10;
            }
        }
    } else if (Sc.AtEnd()) {
        return false; // a bare number is not a time
    }
    Sc.Blanks();
    const std::string_view Rest = Sc.S.substr(Sc.I);
    auto Eat = [&](std::string_view Word) {
        if (Rest.size() >= Word.size() && StartsNoCase(Sc.S, Sc.I, Word)) {
            Sc.I += Word.size();
            return true;
        }
        return false;
    };
    // The configured markers are lowered because StartsNoCase lowers only the scanned text. An
    // empty one is skipped below, since it would match anywhere.
    String AmL = Fs.TimeAMString, PmL = Fs.TimePMString;
    for (char& C : AmL)
        C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    for (char& C : PmL)
        C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    if (Eat("am") || (!AmL.empty() && Eat(AmL))) {
        // With a marker the hour must be on the 12-hour clock, so "13 pm" is refused; 12 am
        // becomes 0 and 12 pm stays 12.
        if (H < 1 || H > 12) return false;
        if (H == 12) H = 0;
    } else if (Eat("pm") || (!PmL.empty() && Eat(PmL))) {
        if (H < 1 || H > 12) return false;
        if (H != 12) H += 12;
    }
    return TryEncodeTime(static_cast<std::uint16_t>(H), static_cast<std::uint16_t>(M),
                         static_cast<std::uint16_t>(S), static_cast<std::uint16_t>(Ms), Value);
}

} // namespace

bool TryStrToDate(std::string_view S, TDateTime& Value, const TFormatSettings& Settings) {
    TScanner Sc{S};
    TDateTime D = 0;
    // Text left over after the date makes the whole string invalid, and Value is written only on
    // success.
    if (!ScanDate(Sc, D, Settings) || !Sc.AtEnd()) return false;
    Value = D;
    return true;
}

bool TryStrToTime(std::string_view S, TDateTime& Value, const TFormatSettings& Settings) {
    TScanner Sc{S};
    TDateTime T = 0;
    if (!ScanTime(Sc, T, Settings) || !Sc.AtEnd()) return false;
    Value = T;
    return true;
}

bool TryStrToDateTime(std::string_view S, TDateTime& Value, const TFormatSettings& Settings) {
    TScanner Sc{S};
    TDateTime D = 0;
    // The date is tried first. Once one is found, the rest must be empty or a valid time; there is
    // no second attempt to read the whole text as a time.
    if (ScanDate(Sc, D, Settings)) {
        if (Sc.AtEnd()) {
            Value = D;
            return true;
        }
        if (Sc.I < S.size() && (S[Sc.I] == 'T' || S[Sc.I] == 't')) ++Sc.I; // ISO 8601 separator
        TDateTime T = 0;
        if (!ScanTime(Sc, T, Settings) || !Sc.AtEnd()) return false;
        // Same sign rule as in TryEncodeDateTime: before 1899-12-30 the time is subtracted.
        Value = D >= 0 ? D + T : D - T;
        return true;
    }
    // Starts again from the beginning of S, because the failed date scan has moved its own cursor.
    return TryStrToTime(S, Value, Settings);
}

TDateTime StrToDate(std::string_view S) {
    return StrToDate(S, FormatSettings);
}
TDateTime StrToDate(std::string_view S, const TFormatSettings& Settings) {
    TDateTime V = 0;
    if (!TryStrToDate(S, V, Settings)) throw EConvertError("'" + String(S) + "' is not a valid date");
    return V;
}
TDateTime StrToTime(std::string_view S) {
    return StrToTime(S, FormatSettings);
}
TDateTime StrToTime(std::string_view S, const TFormatSettings& Settings) {
    TDateTime V = 0;
    if (!TryStrToTime(S, V, Settings)) throw EConvertError("'" + String(S) + "' is not a valid time");
    return V;
}
TDateTime StrToDateTime(std::string_view S) {
    return StrToDateTime(S, FormatSettings);
}
TDateTime StrToDateTime(std::string_view S, const TFormatSettings& Settings) {
    TDateTime V = 0;
    if (!TryStrToDateTime(S, V, Settings))
        throw EConvertError("'" + String(S) + "' is not a valid date and time");
    return V;
}

} // namespace orvan
