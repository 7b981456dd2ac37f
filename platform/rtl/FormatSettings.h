// TFormatSettings: the fixed, settable formatting rules shared by the number, date and Format routines.
// The defaults are locale-independent (ISO-like dates, '.' decimals) so results never depend on the host.
#pragma once

#include <array>
#include <string>

#include "platform/rtl/Export.h"

namespace orvan {

struct ORVAN_API TFormatSettings {
    char DecimalSeparator = '.';
    char ThousandSeparator = ',';
    char DateSeparator = '-';
    char TimeSeparator = ':';
    char ListSeparator = ',';
    std::string ShortDateFormat = "yyyy-mm-dd";
    std::string LongDateFormat = "yyyy-mm-dd";
    std::string ShortTimeFormat = "hh:nn";
    std::string LongTimeFormat = "hh:nn:ss";
    std::string TimeAMString = "AM";
    std::string TimePMString = "PM";
    std::string CurrencyString = "";
    // 0 = "$1", 1 = "1$", 2 = "$ 1", 3 = "1 $" as the platform numbers them.
    unsigned char CurrencyFormat = 3;
    unsigned char CurrencyDecimals = 2;
    std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::array<std::string, 12> LongMonthNames{"January",   "February", "March",    "April",
                                               "May",       "June",     "July",     "August",
                                               "September", "October",  "November", "December"};
    // Index 0 is Sunday, as DayOfWeek counts.
    std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::array<std::string, 7> LongDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                            "Thursday", "Friday", "Saturday"};
    // The platform's text for Boolean values when converted to strings.
    std::string TrueBoolStr = "True";
    std::string FalseBoolStr = "False";
};

// The process-wide settings used by every routine without an explicit TFormatSettings argument.
// Programs change them at start-up; they are not synchronised between threads.
extern ORVAN_API TFormatSettings FormatSettings;

} // namespace orvan
