// String types of the framework and the string routines Delphi-style code uses: trimming, case,
// comparison (ordinal and locale-aware), number conversion, quoting, search and replace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Export.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Set.h"

namespace orvan {

// UTF-8 text: the framework's string.
using String = std::string;
// Bytes in the system code page (UTF-8 unless the program sets another, see CodePages.h). It is the
// same C++ type as String; moving text between the two always goes through AnsiToUtf8/Utf8ToAnsi.
using AnsiString = std::string;
// UTF-16 text, for structures and streams that are UTF-16 by definition.
using UnicodeString = std::u16string;
using WideString = std::u16string;
using TBytes = std::vector<std::uint8_t>;
using Word = std::uint16_t;

inline constexpr const char* sLineBreak = "\n";

// --- UTF-8 / UTF-16 -----------------------------------------------------------------------------
// Malformed input never fails: each invalid byte or unpaired surrogate becomes U+FFFD.
ORVAN_API UnicodeString Utf8ToUtf16(std::string_view S);
ORVAN_API String Utf16ToUtf8(std::u16string_view S);
// Number of UTF-16 code units of a UTF-8 text: the platform's character count.
ORVAN_API std::size_t Utf16Length(std::string_view S);
// True when every byte is 7-bit ASCII.
ORVAN_API bool IsAscii(std::string_view S);

// --- trimming and case ------------------------------------------------------------------------------
// Trim removes leading/trailing characters up to and including ' ' (control characters and blanks).
ORVAN_API String Trim(std::string_view S);
ORVAN_API String TrimLeft(std::string_view S);
ORVAN_API String TrimRight(std::string_view S);
ORVAN_API UnicodeString Trim(std::u16string_view S);
// ASCII-only case mapping, as the platform's UpperCase/LowerCase.
ORVAN_API String UpperCase(std::string_view S);
ORVAN_API String LowerCase(std::string_view S);
// Full Unicode case mapping.
ORVAN_API String AnsiUpperCase(std::string_view S);
ORVAN_API String AnsiLowerCase(std::string_view S);

// --- comparison -------------------------------------------------------------------------------------------
// Ordinal comparisons answer <0, 0 or >0. CompareText/SameText ignore ASCII case only.
ORVAN_API int CompareStr(std::string_view A, std::string_view B);
ORVAN_API bool SameStr(std::string_view A, std::string_view B);
ORVAN_API int CompareText(std::string_view A, std::string_view B);
ORVAN_API bool SameText(std::string_view A, std::string_view B);
// Locale-aware comparisons of Unicode text (collation of the root locale); the Text forms ignore case
// and accents only where the collation says letters are the same letter in another case.
ORVAN_API int AnsiCompareStr(std::string_view A, std::string_view B);
ORVAN_API int AnsiCompareText(std::string_view A, std::string_view B);
ORVAN_API bool AnsiSameText(std::string_view A, std::string_view B);
ORVAN_API bool AnsiSameStr(std::string_view A, std::string_view B);
ORVAN_API bool StartsStr(std::string_view SubText, std::string_view Text);
ORVAN_API bool EndsStr(std::string_view SubText, std::string_view Text);
ORVAN_API bool StartsText(std::string_view SubText, std::string_view Text);
ORVAN_API bool EndsText(std::string_view SubText, std::string_view Text);
ORVAN_API bool ContainsStr(std::string_view Text, std::string_view SubText);
ORVAN_API bool ContainsText(std::string_view Text, std::string_view SubText);

// --- numbers ----------------------------------------------------------------------------------------------
ORVAN_API String IntToStr(std::int64_t Value);
ORVAN_API String UIntToStr(std::uint64_t Value);
// Upper-case hexadecimal, zero-padded to at least Digits.
ORVAN_API String IntToHex(std::uint64_t Value, int Digits = 0);
// Accepts optional blanks before the number, a sign, decimal digits or hexadecimal with '$' or '0x'.
// Invalid text or overflow raises EConvertError "'%s' is not a valid integer value".
ORVAN_API int StrToInt(std::string_view S);
ORVAN_API int StrToIntDef(std::string_view S, int Default);
ORVAN_API bool TryStrToInt(std::string_view S, int& Value);
ORVAN_API std::int64_t StrToInt64(std::string_view S);
ORVAN_API std::int64_t StrToInt64Def(std::string_view S, std::int64_t Default);
ORVAN_API bool TryStrToInt64(std::string_view S, std::int64_t& Value);
ORVAN_API bool TryStrToUInt64(std::string_view S, std::uint64_t& Value);
// Shortest text with 15 significant digits (the platform's general format), e.g. "0.1", "1E20", "NAN", "INF".
ORVAN_API String FloatToStr(double Value);
ORVAN_API String FloatToStr(double Value, const TFormatSettings& Settings);
// The decimal separator of the settings; surrounding blanks allowed; EConvertError
// "'%s' is not a valid floating point value" otherwise.
ORVAN_API double StrToFloat(std::string_view S);
ORVAN_API double StrToFloat(std::string_view S, const TFormatSettings& Settings);
ORVAN_API double StrToFloatDef(std::string_view S, double Default);
ORVAN_API bool TryStrToFloat(std::string_view S, double& Value);
ORVAN_API bool TryStrToFloat(std::string_view S, double& Value, const TFormatSettings& Settings);
// "True"/"False" with UseBoolStrs, else "-1"/"0" as the platform does.
ORVAN_API String BoolToStr(bool Value, bool UseBoolStrs = false);
// "True"/"False" (any case, also the settings' texts) or a number (non-zero = true); EConvertError otherwise.
ORVAN_API bool StrToBool(std::string_view S);
ORVAN_API bool TryStrToBool(std::string_view S, bool& Value);

// --- quoting, searching, editing --------------------------------------------------------------------------
// Encloses in Quote and doubles each embedded Quote: QuotedStr("it's") = "'it''s'".
ORVAN_API String QuotedStr(std::string_view S, char Quote = '\'');
ORVAN_API String AnsiQuotedStr(std::string_view S, char Quote);
// Reverse of AnsiQuotedStr: the text between the quotes with doubled quotes undone; text that does
// not start with Quote comes back unchanged.
ORVAN_API String AnsiDequotedStr(std::string_view S, char Quote);
ORVAN_API String DequotedStr(std::string_view S, char Quote = '\'');

enum TReplaceFlag : std::uint8_t { rfReplaceAll, rfIgnoreCase };
using TReplaceFlags = TSet<TReplaceFlag>;
ORVAN_API String StringReplace(std::string_view S, std::string_view OldPattern, std::string_view NewPattern,
                               TReplaceFlags Flags);
// 1-based byte position of SubStr in S at or after Offset, 0 when not found (as the platform's Pos).
ORVAN_API std::size_t Pos(std::string_view SubStr, std::string_view S, std::size_t Offset = 1);
// Copy(S, Index, Count) with a 1-based Index; out-of-range parts are clipped, never fail.
ORVAN_API String Copy(std::string_view S, std::size_t Index, std::size_t Count = std::string::npos);
ORVAN_API String StringOfChar(char Ch, std::size_t Count);
// 1-based byte position of the last character of S that is one of Delimiters, 0 when none.
ORVAN_API std::size_t LastDelimiter(std::string_view Delimiters, std::string_view S);
ORVAN_API bool IsValidIdent(std::string_view Ident);

} // namespace orvan
