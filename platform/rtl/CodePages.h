// Code-page conversions between the framework's UTF-8 strings and 8-bit text in the system ("ANSI")
// and OEM code pages, done with iconv. The system code page is UTF-8 unless the program sets another.
#pragma once

#include <string>
#include <string_view>

#include "platform/rtl/Export.h"
#include "platform/rtl/Strings.h"

namespace orvan {

// Code pages are named by the platform's numbers.
inline constexpr unsigned CP_UTF8 = 65001;
inline constexpr unsigned CP_UTF16LE = 1200;
inline constexpr unsigned CP_ASCII = 20127;
inline constexpr unsigned CP_LATIN1 = 28591;

// The system ("ANSI") code page. Setting a page iconv does not know raises EConvertError and keeps the old
// one.
ORVAN_API unsigned GetACP();
ORVAN_API void SetACP(unsigned CodePage);
// The OEM code page, 437 by default.
ORVAN_API unsigned GetOEMCP();
ORVAN_API void SetOEMCP(unsigned CodePage);
// True when iconv can convert between UTF-8 and the page.
ORVAN_API bool IsCodePageSupported(unsigned CodePage);

// Convert 8-bit text between two code pages. Characters the target page lacks become '?' and
// malformed input bytes become '?' too, as the platform's conversions do; the call never fails on data.
ORVAN_API std::string ConvertCodePage(std::string_view Text, unsigned FromCodePage, unsigned ToCodePage);

ORVAN_API AnsiString Utf8ToAnsi(std::string_view S);
ORVAN_API String AnsiToUtf8(std::string_view S);
ORVAN_API UnicodeString AnsiToUnicode(std::string_view S);
ORVAN_API AnsiString UnicodeToAnsi(std::u16string_view S);
ORVAN_API AnsiString OemToAnsi(std::string_view S);
ORVAN_API AnsiString AnsiToOem(std::string_view S);

} // namespace orvan
