// String routines of the run-time library. Case-insensitive ordinal routines fold ASCII only, as the
// platform's do; the Ansi* routines use ICU for Unicode case mapping and collation.
#include "platform/rtl/Strings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>

#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include "platform/rtl/Exceptions.h"

namespace orvan {

// Converts, compares, parses, formats and edits strings for the rest of the library, working on
// UTF-8 bytes unless a signature says UTF-16. The Unicode conversions rest on one decoder and one
// encoder, and the ICU case mapping goes through UTF-16 and back, while collation reads UTF-8
// directly. Number parsing is layered: the Try functions do the work and report failure as false,
// and the raising and Def forms wrap them. FormatSettings is the shared mutable state, read
// without a lock at the moment of each call by the overloads that take no settings. ICU failures
// do not surface, because the callers drop back to ASCII or byte-wise rules.
TFormatSettings FormatSettings;

// --- UTF-8 / UTF-16 --------------------------------------------------------------------------------------

namespace {

// Stands in for input that cannot be decoded, so conversions go on instead of failing.
constexpr char32_t Replacement = 0xFFFD;

// Decodes one code point at S[I], advancing I; malformed sequences (overlong, surrogates, truncated,
// beyond U+10FFFF) consume one byte and yield U+FFFD.
char32_t DecodeUtf8(std::string_view S, std::size_t& I) {
    const auto B0 = static_cast<unsigned char>(S[I]);
    if (B0 < 0x80) {
        ++I;
        return B0;
    }
    int Len = 0;
    char32_t Cp = 0;
    // Smallest code point that needs this sequence length. C0 80 would decode to 0, below 0x80,
    // and is refused as overlong.
    char32_t Min = 0;
    if ((B0 & 0xE0) == 0xC0) {
        Len = 2;
        Cp = B0 & 0x1F;
        Min = 0x80;
    } else if ((B0 & 0xF0) == 0xE0) {
        Len = 3;
        Cp = B0 & 0x0F;
        Min = 0x800;
    } else if ((B0 & 0xF8) == 0xF0) {
        Len = 4;
        Cp = B0 & 0x07;
        Min = 0x10000;
    } else {
        // A stray continuation byte, or a lead byte of F8 and above, cannot start a sequence.
        ++I;
        return Replacement;
    }
    if (I + Len > S.size()) {
        ++I;
        return Replacement;
    }
    for (int K = 1; K < Len; ++K) {
        const auto B = static_cast<unsigned char>(S[I + K]);
        if ((B & 0xC0) != 0x80) {
            // Skipping just the lead byte lets decoding resume at the next one, so a valid
            // character right after a broken sequence is still read.
            ++I;
            return Replacement;
        }
        Cp = (Cp << 6) | (B & 0x3F);
    }
    if (Cp < Min || Cp > 0x10FFFF || (Cp >= 0xD800 && Cp <= 0xDFFF)) {
        ++I;
        return Replacement;
    }
    I += Len;
    return Cp;
}

// Expects a code point already checked by the caller; surrogates and values beyond U+10FFFF are
// not filtered here. The lead byte carries the highest bits and each later byte six more, so
// U+20AC becomes E2 82 AC.
void AppendUtf8(String& Out, char32_t Cp) {
    if (Cp < 0x80) {
        Out += static_cast<char>(Cp);
    } else if (Cp < 0x800) {
        Out += static_cast<char>(0xC0 | (Cp >> 6));
        Out += static_cast<char>(0x80 | (Cp & 0x3F));
    } else if (Cp < 0x10000) {
        Out += static_cast<char>(0xE0 | (Cp >> 12));
        Out += static_cast<char>(0x80 | ((Cp >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (Cp & 0x3F));
    } else {
        Out += static_cast<char>(0xF0 | (Cp >> 18));
        Out += static_cast<char>(0x80 | ((Cp >> 12) & 0x3F));
        Out += static_cast<char>(0x80 | ((Cp >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (Cp & 0x3F));
    }
}

// The unsigned cast matters: where char is signed, bytes of multi-byte UTF-8 characters are
// negative and would otherwise count as blanks.
bool IsTrimmed(char C) {
    return static_cast<unsigned char>(C) <= ' ';
}

// Bytes from 0x80 up lie outside the tested range, so multi-byte UTF-8 sequences pass through
// intact and the length never changes.
char AsciiUpper(char C) {
    return (C >= 'a' && C <= 'z') ? static_cast<char>(C - 'a' + 'A') : C;
}
char AsciiLower(char C) {
    return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C;
}

} // namespace

UnicodeString Utf8ToUtf16(std::string_view S) {
    UnicodeString Out;
    // An upper bound, so no reallocation follows: each sequence yields at most as many UTF-16
    // units as it has bytes.
    Out.reserve(S.size());
    std::size_t I = 0;
    while (I < S.size()) {
        const char32_t Cp = DecodeUtf8(S, I);
        if (Cp >= 0x10000) {
            // Splits the 20 bits above 0x10000 into two surrogates. For U+1F600 the offset is
            // 0xF600, whose upper ten bits 0x3D give D83D and lower ten bits 0x200 give DE00.
            Out += static_cast<char16_t>(0xD800 + ((Cp - 0x10000) >> 10));
            Out += static_cast<char16_t>(0xDC00 + ((Cp - 0x10000) & 0x3FF));
        } else {
            Out += static_cast<char16_t>(Cp);
        }
    }
    return Out;
}

String Utf16ToUtf8(std::u16string_view S) {
    String Out;
    Out.reserve(S.size());
    for (std::size_t I = 0; I < S.size(); ++I) {
        char32_t Cp = S[I];
        // The bounds test comes before S[I + 1] is read, so a high surrogate at the very end falls
        // to the next branch and becomes U+FFFD.
        if (Cp >= 0xD800 && Cp <= 0xDBFF && I + 1 < S.size() && S[I + 1] >= 0xDC00 && S[I + 1] <= 0xDFFF) {
            Cp = 0x10000 + ((Cp - 0xD800) << 10) + (S[I + 1] - 0xDC00);
            // The low surrogate is already consumed; without this step it would be seen again as
            // unpaired.
            ++I;
        } else if (Cp >= 0xD800 && Cp <= 0xDFFF) {
            Cp = Replacement;
        }
        AppendUtf8(Out, Cp);
    }
    return Out;
}

// Decodes by the same rules as Utf8ToUtf16 without building the text, so the count equals the
// length of that function's result, malformed bytes included.
std::size_t Utf16Length(std::string_view S) {
    std::size_t N = 0;
    std::size_t I = 0;
    while (I < S.size())
        N += DecodeUtf8(S, I) >= 0x10000 ? 2 : 1;
    return N;
}

bool IsAscii(std::string_view S) {
    return std::all_of(S.begin(), S.end(), [](char C) { return static_cast<unsigned char>(C) < 0x80; });
}

// --- trimming and case ----------------------------------------------------------------------------

String Trim(std::string_view S) {
    // B and E close in on the kept range [B, E). As each loop stops when they meet, text made up
    // of blanks gives an empty string.
    std::size_t B = 0;
    std::size_t E = S.size();
    while (B < E && IsTrimmed(S[B]))
        ++B;
    while (E > B && IsTrimmed(S[E - 1]))
        --E;
    return String(S.substr(B, E - B));
}

String TrimLeft(std::string_view S) {
    std::size_t B = 0;
    while (B < S.size() && IsTrimmed(S[B]))
        ++B;
    return String(S.substr(B));
}

String TrimRight(std::string_view S) {
    std::size_t E = S.size();
    while (E > 0 && IsTrimmed(S[E - 1]))
        --E;
    return String(S.substr(0, E));
}

UnicodeString Trim(std::u16string_view S) {
    std::size_t B = 0;
    std::size_t E = S.size();
    while (B < E && S[B] <= u' ')
        ++B;
    while (E > B && S[E - 1] <= u' ')
        --E;
    return UnicodeString(S.substr(B, E - B));
}

String UpperCase(std::string_view S) {
    String R(S);
    for (char& C : R)
        C = AsciiUpper(C);
    return R;
}

String LowerCase(std::string_view S) {
    String R(S);
    for (char& C : R)
        C = AsciiLower(C);
    return R;
}

namespace {

// Maps through UTF-16 with the root locale, so the result does not depend on the user's language.
// Any ICU failure ends in the ASCII-only mapping instead of an error.
String IcuCaseMap(std::string_view S, bool Upper) {
    const UnicodeString U = Utf8ToUtf16(S);
    // Case mapping can lengthen text, as when "ß" becomes "SS"; the spare units let short texts
    // succeed at the first attempt.
    std::u16string Out(U.size() + 8, u'\0');
    for (int Attempt = 0; Attempt < 2; ++Attempt) {
        UErrorCode Err = U_ZERO_ERROR;
        const auto Src = reinterpret_cast<const UChar*>(U.data());
        auto Dst = reinterpret_cast<UChar*>(Out.data());
        const int32_t N = Upper ? u_strToUpper(Dst, static_cast<int32_t>(Out.size()), Src,
                                               static_cast<int32_t>(U.size()), "", &Err)
                                : u_strToLower(Dst, static_cast<int32_t>(Out.size()), Src,
                                               static_cast<int32_t>(U.size()), "", &Err);
        if (Err == U_BUFFER_OVERFLOW_ERROR) {
            // On overflow ICU still returns the full length needed, so the second attempt has room
            // for the text and a terminator.
            Out.assign(static_cast<std::size_t>(N) + 1, u'\0');
            continue;
        }
        if (U_FAILURE(Err)) return Upper ? UpperCase(S) : LowerCase(S);
        Out.resize(static_cast<std::size_t>(N));
        return Utf16ToUtf8(Out);
    }
    // Reached when both attempts report overflow.
    return Upper ? UpperCase(S) : LowerCase(S);
}

} // namespace

String AnsiUpperCase(std::string_view S) {
    // For pure ASCII the root-locale mapping gives the same result, so the conversion to UTF-16
    // and back is spared.
    return IsAscii(S) ? UpperCase(S) : IcuCaseMap(S, true);
}
String AnsiLowerCase(std::string_view S) {
    return IsAscii(S) ? LowerCase(S) : IcuCaseMap(S, false);
}

// --- comparison --------------------------------------------------------------------------------------------

int CompareStr(std::string_view A, std::string_view B) {
    // The bytes compare as unsigned values, which for valid UTF-8 is code point order. The result
    // is then reduced to -1, 0 or 1.
    const int R = A.compare(B);
    return R < 0 ? -1 : (R > 0 ? 1 : 0);
}

bool SameStr(std::string_view A, std::string_view B) {
    return A == B;
}

int CompareText(std::string_view A, std::string_view B) {
    const std::size_t N = std::min(A.size(), B.size());
    for (std::size_t I = 0; I < N; ++I) {
        // Folding to upper case fixes where the characters between 'Z' and 'a' sort: '_' (0x5F)
        // comes after every letter. Unsigned values put non-ASCII bytes after ASCII.
        const auto CA = static_cast<unsigned char>(AsciiUpper(A[I]));
        const auto CB = static_cast<unsigned char>(AsciiUpper(B[I]));
        if (CA != CB) return CA < CB ? -1 : 1;
    }
    // With equal common parts the shorter text sorts first, so "ab" precedes "ABC".
    return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
}

bool SameText(std::string_view A, std::string_view B) {
    // ASCII folding keeps the length, so texts of different size can be refused without looking at
    // their bytes.
    return A.size() == B.size() && CompareText(A, B) == 0;
}

namespace {

// Root-locale collators, opened once. ICU collators are safe for concurrent const use (ucol_strcoll*).
struct TCollators {
    // A null pointer means ICU could not open the collator; Collate then uses the ordinal
    // comparison.
    UCollator* CaseSensitive = nullptr;
    UCollator* CaseInsensitive = nullptr;
    TCollators() {
        UErrorCode Err = U_ZERO_ERROR;
        CaseSensitive = ucol_open("", &Err);
        if (U_FAILURE(Err)) CaseSensitive = nullptr;
        // ICU functions do nothing when handed a failed status, so the code must be reset or a
        // first failure would also block the second collator.
        Err = U_ZERO_ERROR;
        CaseInsensitive = ucol_open("", &Err);
        if (U_FAILURE(Err)) {
            CaseInsensitive = nullptr;
        } else {
            // Secondary strength: letters that differ only in case are the same, accents still count.
            ucol_setStrength(CaseInsensitive, UCOL_SECONDARY);
        }
    }
    ~TCollators() {
        if (CaseSensitive) ucol_close(CaseSensitive);
        if (CaseInsensitive) ucol_close(CaseInsensitive);
    }
};

const TCollators& Collators() {
    // Built at first use; the language makes this initialization safe when several threads arrive
    // together. The collators stay open until the program's static objects are destroyed.
    static const TCollators Instance;
    return Instance;
}

// Coll and IgnoreCase must match, since IgnoreCase picks the ordinal fallback and whether ties are
// broken by bytes. With IgnoreCase set, a tie is returned as 0.
int Collate(UCollator* Coll, std::string_view A, std::string_view B, bool IgnoreCase) {
    if (!Coll) return IgnoreCase ? CompareText(A, B) : CompareStr(A, B);
    UErrorCode Err = U_ZERO_ERROR;
    const UCollationResult R = ucol_strcollUTF8(Coll, A.data(), static_cast<int32_t>(A.size()), B.data(),
                                                static_cast<int32_t>(B.size()), &Err);
    if (U_FAILURE(Err)) return IgnoreCase ? CompareText(A, B) : CompareStr(A, B);
    if (R == UCOL_EQUAL && !IgnoreCase) return CompareStr(A, B); // distinct texts never compare equal
    return R == UCOL_LESS ? -1 : (R == UCOL_GREATER ? 1 : 0);
}

} // namespace

int AnsiCompareStr(std::string_view A, std::string_view B) {
    return Collate(Collators().CaseSensitive, A, B, false);
}

int AnsiCompareText(std::string_view A, std::string_view B) {
    const bool Ascii = IsAscii(A) && IsAscii(B);
    // A shortcut for the common case: ASCII texts equal but for case need no collation.
    if (Ascii && SameText(A, B)) return 0;
    const int R = Collate(Collators().CaseInsensitive, A, B, true);
    // The collation ignores control characters; plain ASCII texts that differ beyond case must not
    // compare equal because of that.
    if (R == 0 && Ascii) return CompareText(A, B);
    return R;
}

bool AnsiSameText(std::string_view A, std::string_view B) {
    return AnsiCompareText(A, B) == 0;
}
bool AnsiSameStr(std::string_view A, std::string_view B) {
    // Needs no collation: AnsiCompareStr breaks ties by bytes, so it too answers 0 just for
    // identical texts.
    return A == B;
}

bool StartsStr(std::string_view SubText, std::string_view Text) {
    // No length test is needed, because substr clips to a shorter Text, which then compares
    // unequal. An empty SubText matches.
    return Text.substr(0, SubText.size()) == SubText;
}
bool EndsStr(std::string_view SubText, std::string_view Text) {
    // The size test must come first, or the unsigned subtraction would wrap and substr would
    // throw.
    return Text.size() >= SubText.size() && Text.substr(Text.size() - SubText.size()) == SubText;
}
bool StartsText(std::string_view SubText, std::string_view Text) {
    return Text.size() >= SubText.size() && AnsiSameText(Text.substr(0, SubText.size()), SubText);
}
bool EndsText(std::string_view SubText, std::string_view Text) {
    return Text.size() >= SubText.size() && AnsiSameText(Text.substr(Text.size() - SubText.size()), SubText);
}
bool ContainsStr(std::string_view Text, std::string_view SubText) {
    return Text.find(SubText) != std::string_view::npos;
}
bool ContainsText(std::string_view Text, std::string_view SubText) {
    // Searches the upper-cased forms of both, so mappings that expand count as matches: "straße"
    // contains "SS".
    return AnsiUpperCase(Text).find(AnsiUpperCase(SubText)) != String::npos;
}

// --- numbers ----------------------------------------------------------------------------------------------

String IntToStr(std::int64_t Value) {
    return std::to_string(Value);
}
String UIntToStr(std::uint64_t Value) {
    return std::to_string(Value);
}

String IntToHex(std::uint64_t Value, int Digits) {
    static const char Hex[] = "0123456789ABCDEF";
    String R;
    // The loop body runs at least once, so zero gives "0". Digits go in at the front: 0x1F builds
    // "F", then "1F".
    do {
        R.insert(R.begin(), Hex[Value & 0xF]);
        Value >>= 4;
    } while (Value != 0);
    // Digits is a minimum and never cuts: 0x1F with 4 gives "001F", with 1 it stays "1F".
    if (Digits > 0 && R.size() < static_cast<std::size_t>(Digits)) R.insert(0, Digits - R.size(), '0');
    return R;
}

namespace {

// Parses the platform's integer syntax into a magnitude and sign; false on any syntax error or when
// the magnitude exceeds Limit.
bool ParseInteger(std::string_view S, std::uint64_t Limit, std::uint64_t& Magnitude, bool& Negative) {
    std::size_t I = 0;
    while (I < S.size() && (S[I] == ' ' || S[I] == '\t'))
        ++I;
    Negative = false;
    if (I < S.size() && (S[I] == '+' || S[I] == '-')) {
        Negative = S[I] == '-';
        ++I;
    }
    int Base = 10;
    if (I < S.size() && S[I] == '$') {
        Base = 16;
        ++I;
    } else if (I + 1 < S.size() && S[I] == '0' && (S[I + 1] == 'x' || S[I + 1] == 'X')) {
        Base = 16;
        I += 2;
    }
    // Covers empty text, a lone sign and a prefix without digits, such as "$" or "0x".
    if (I >= S.size()) return false;
    std::uint64_t V = 0;
    for (; I < S.size(); ++I) {
        const char C = S[I];
        int D;
        if (C >= '0' && C <= '9') {
            D = C - '0';
        } else if (Base == 16 && C >= 'a' && C <= 'f') {
            D = C - 'a' + 10;
        } else if (Base == 16 && C >= 'A' && C <= 'F') {
            D = C - 'A' + 10;
        } else {
            return false;
        }
        // Tests before multiplying, so V never wraps and never passes Limit. With a limit of 100
        // and V = 10, digit 0 compares 10 with 100 / 10 = 10 and is taken, while digit 1 compares
        // 10 with 99 / 10 = 9 and is refused.
        if (V > (Limit - static_cast<std::uint64_t>(D)) / static_cast<std::uint64_t>(Base)) return false;
        V = V * Base + D;
    }
    Magnitude = V;
    return true;
}

[[noreturn]] void InvalidInteger(std::string_view S) {
    throw EConvertError("'" + String(S) + "' is not a valid integer value");
}

} // namespace

bool TryStrToInt64(std::string_view S, std::int64_t& Value) {
    std::uint64_t M = 0;
    bool Neg = false;
    // The limit is 2^63, one above the largest positive value, so that the most negative number
    // can be parsed as a magnitude. The next test refuses 2^63 without a minus sign.
    if (!ParseInteger(S, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1, M, Neg))
        return false;
    if (!Neg && M > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    // Negating while still unsigned avoids signed overflow: for M = 2^63, 0 - M is again 2^63,
    // which converts to the smallest int64.
    Value = Neg ? static_cast<std::int64_t>(0 - M) : static_cast<std::int64_t>(M);
    return true;
}

bool TryStrToInt(std::string_view S, int& Value) {
    std::int64_t V = 0;
    // Parsing in 64 bits first turns the int range check into a plain comparison. Value is left
    // untouched on failure.
    if (!TryStrToInt64(S, V) || V < std::numeric_limits<int>::min() || V > std::numeric_limits<int>::max())
        return false;
    Value = static_cast<int>(V);
    return true;
}

bool TryStrToUInt64(std::string_view S, std::uint64_t& Value) {
    std::uint64_t M = 0;
    bool Neg = false;
    // "-0" is accepted as zero; any other negative number is refused.
    if (!ParseInteger(S, std::numeric_limits<std::uint64_t>::max(), M, Neg) || (Neg && M != 0)) return false;
    Value = M;
    return true;
}

int StrToInt(std::string_view S) {
    int V = 0;
    if (!TryStrToInt(S, V)) InvalidInteger(S);
    return V;
}

int StrToIntDef(std::string_view S, int Default) {
    int V = 0;
    // The default also replaces numbers that are well formed but out of range for int.
    return TryStrToInt(S, V) ? V : Default;
}

std::int64_t StrToInt64(std::string_view S) {
    std::int64_t V = 0;
    if (!TryStrToInt64(S, V)) InvalidInteger(S);
    return V;
}

std::int64_t StrToInt64Def(std::string_view S, std::int64_t Default) {
    std::int64_t V = 0;
    return TryStrToInt64(S, V) ? V : Default;
}

String FloatToStr(double Value) {
    return FloatToStr(Value, FormatSettings);
}

String FloatToStr(double Value, const TFormatSettings& Settings) {
    if (std::isnan(Value)) return "NAN";
    if (std::isinf(Value)) return Value < 0 ? "-INF" : "INF";
    // Also catches negative zero, which therefore loses its sign.
    if (Value == 0) return "0";
    // Fifteen significant digits, then the shortest of fixed and scientific notation as the platform
    // chooses them: scientific when the decimal point would lie beyond the digits or more than four
    // places before them.
    char Buf[40];
    // One digit before the point and 14 after it make 15 significant digits, already rounded.
    // Value is finite here, so the text is far shorter than the buffer.
    std::snprintf(Buf, sizeof Buf, "%.14e", Value);
    const String Sci(Buf);
    const std::size_t EPos = Sci.find('e');
    const bool Neg = Sci[0] == '-';
    String Digits;
    for (std::size_t I = Neg ? 1 : 0; I < EPos; ++I)
        if (Sci[I] != '.') Digits += Sci[I];
    const int Exp = std::stoi(Sci.substr(EPos + 1));
    // Trailing zeros are dropped but one digit always stays. 1234.5 leaves Digits = "12345" and
    // Exp = 3.
    while (Digits.size() > 1 && Digits.back() == '0')
        Digits.pop_back();
    String R = Neg ? "-" : "";
    // 1E15 has Exp 15 and turns scientific, as does 0.00001 with Exp -5, giving "1E-5"; the
    // exponent has no plus sign or padding.
    if (Exp >= 15 || Exp < -4) {
        R += Digits[0];
        if (Digits.size() > 1) {
            R += Settings.DecimalSeparator;
            R += Digits.substr(1);
        }
        R += 'E';
        R += std::to_string(Exp);
        return R;
    }
    if (Exp < 0) {
        R += '0';
        R += Settings.DecimalSeparator;
        // Zeros between the separator and the first digit: 0.00012 has Exp -4, so three zeros
        // precede "12".
        R.append(static_cast<std::size_t>(-Exp - 1), '0');
        R += Digits;
        return R;
    }
    // Exp 3 means four integer digits, so "12345" splits into "1234" and "5". When there are fewer
    // digits than that, zeros fill up: 1200 has Digits "12" and gets two.
    const std::size_t IntDigits = static_cast<std::size_t>(Exp) + 1;
    if (Digits.size() <= IntDigits) {
        R += Digits;
        R.append(IntDigits - Digits.size(), '0');
    } else {
        R += Digits.substr(0, IntDigits);
        R += Settings.DecimalSeparator;
        R += Digits.substr(IntDigits);
    }
    return R;
}

bool TryStrToFloat(std::string_view S, double& Value) {
    return TryStrToFloat(S, Value, FormatSettings);
}

bool TryStrToFloat(std::string_view S, double& Value, const TFormatSettings& Settings) {
    // Accepted: blanks, sign, digits, one decimal separator, digits, optional exponent, blanks.
    const String T = Trim(S);
    if (T.empty()) return false;
    // N is the same number in the form from_chars reads, with '.' as the separator whatever the
    // settings say: "1,5" becomes "1.5" when the separator is ','.
    String N;
    N.reserve(T.size());
    std::size_t I = 0;
    if (T[I] == '+' || T[I] == '-') N += T[I++];
    bool AnyDigit = false;
    while (I < T.size() && T[I] >= '0' && T[I] <= '9') {
        N += T[I++];
        AnyDigit = true;
    }
    if (I < T.size() && T[I] == Settings.DecimalSeparator) {
        N += '.';
        ++I;
        while (I < T.size() && T[I] >= '0' && T[I] <= '9') {
            N += T[I++];
            AnyDigit = true;
        }
    }
    // Digits may stand on either side of the separator, so "5." and ".5" pass, but a sign or
    // separator alone does not.
    if (!AnyDigit) return false;
    if (I < T.size() && (T[I] == 'e' || T[I] == 'E')) {
        N += 'e';
        ++I;
        if (I < T.size() && (T[I] == '+' || T[I] == '-')) N += T[I++];
        bool ExpDigit = false;
        while (I < T.size() && T[I] >= '0' && T[I] <= '9') {
            N += T[I++];
            ExpDigit = true;
        }
        if (!ExpDigit) return false;
    }
    // Anything left over, such as a second separator, a thousands separator or an inner blank,
    // makes the text invalid.
    if (I != T.size()) return false;
    const char* Begin = N.data();
    // from_chars accepts a leading minus but not a plus.
    if (*Begin == '+') ++Begin;
    double V = 0;
    const auto [Ptr, Ec] = std::from_chars(Begin, N.data() + N.size(), V);
    // A number outside the range of double is reported here as an error, and Value keeps its old
    // content.
    if (Ec != std::errc() || Ptr != N.data() + N.size()) return false;
    Value = V;
    return true;
}

double StrToFloat(std::string_view S) {
    return StrToFloat(S, FormatSettings);
}

double StrToFloat(std::string_view S, const TFormatSettings& Settings) {
    double V = 0;
    if (!TryStrToFloat(S, V, Settings))
        throw EConvertError("'" + String(S) + "' is not a valid floating point value");
    return V;
}

double StrToFloatDef(std::string_view S, double Default) {
    double V = 0;
    return TryStrToFloat(S, V) ? V : Default;
}

String BoolToStr(bool Value, bool UseBoolStrs) {
    // The texts come from the global settings, so they are "True" and "False" only as long as the
    // program leaves them so.
    if (UseBoolStrs) return Value ? FormatSettings.TrueBoolStr : FormatSettings.FalseBoolStr;
    return Value ? "-1" : "0";
}

bool TryStrToBool(std::string_view S, bool& Value) {
    const String T = Trim(S);
    // The English words are accepted whatever the settings hold, so text written with them stays
    // readable after the settings' texts change.
    if (SameText(T, "True") || SameText(T, FormatSettings.TrueBoolStr)) {
        Value = true;
        return true;
    }
    if (SameText(T, "False") || SameText(T, FormatSettings.FalseBoolStr)) {
        Value = false;
        return true;
    }
    double D = 0;
    // The number is read with the global decimal separator, so both "-1" and "0" from BoolToStr
    // convert back.
    if (TryStrToFloat(T, D)) {
        Value = D != 0;
        return true;
    }
    return false;
}

bool StrToBool(std::string_view S) {
    bool V = false;
    if (!TryStrToBool(S, V)) throw EConvertError("'" + String(S) + "' is not a valid boolean value");
    return V;
}

// --- quoting, searching, editing ----------------------------------------------------------------------

String AnsiQuotedStr(std::string_view S, char Quote) {
    String R;
    R.reserve(S.size() + 2);
    R += Quote;
    for (char C : S) {
        R += C;
        if (C == Quote) R += Quote;
    }
    R += Quote;
    return R;
}

String QuotedStr(std::string_view S, char Quote) {
    return AnsiQuotedStr(S, Quote);
}

String AnsiDequotedStr(std::string_view S, char Quote) {
    if (S.empty() || S[0] != Quote) return String(S);
    String R;
    std::size_t I = 1;
    while (I < S.size()) {
        if (S[I] == Quote) {
            // Two quotes in a row stand for one in the value and must be tested before treating
            // the quote as closing: 'it''s' gives it's.
            if (I + 1 < S.size() && S[I + 1] == Quote) {
                R += Quote;
                I += 2;
                continue;
            }
            return R; // closing quote: what follows is not part of the value
        }
        R += S[I++];
    }
    return R; // no closing quote: the rest is the value
}

String DequotedStr(std::string_view S, char Quote) {
    return AnsiDequotedStr(S, Quote);
}

String StringReplace(std::string_view S, std::string_view OldPattern, std::string_view NewPattern,
                     TReplaceFlags Flags) {
    // An empty pattern would match at every position without moving From forward, so replacing all
    // would never end.
    if (OldPattern.empty()) return String(S);
    const bool IgnoreCase = Flags.Contains(rfIgnoreCase);
    const String Hay = IgnoreCase ? AnsiUpperCase(S) : String(S);
    const String Needle = IgnoreCase ? AnsiUpperCase(OldPattern) : String(OldPattern);
    // Upper-casing can change byte lengths outside ASCII; fall back to ASCII folding then, so that
    // positions found in Hay are positions in S.
    const bool SameShape = Hay.size() == S.size() && Needle.size() == OldPattern.size();
    const String H2 = SameShape ? Hay : (IgnoreCase ? UpperCase(S) : String(S));
    const String N2 = SameShape ? Needle : (IgnoreCase ? UpperCase(OldPattern) : String(OldPattern));
    String R;
    std::size_t From = 0;
    while (true) {
        const std::size_t At = H2.find(N2, From);
        if (At == String::npos) break;
        // Text between matches is copied from S, not from the folded H2, so its case is preserved.
        R.append(S.substr(From, At - From));
        R.append(NewPattern);
        // The search resumes behind the match in the source and never looks at inserted text, so
        // replacing "a" by "aa" ends normally.
        From = At + N2.size();
        if (!Flags.Contains(rfReplaceAll)) break;
    }
    R.append(S.substr(From));
    return R;
}

std::size_t Pos(std::string_view SubStr, std::string_view S, std::size_t Offset) {
    // Offset 0 must be refused before 1 is subtracted, as the unsigned value would wrap. An empty
    // SubStr is never found.
    if (Offset < 1 || SubStr.empty() || Offset > S.size()) return 0;
    // Converts to a 0-based start and back: "b" in "abcb" from Offset 3 searches from index 2,
    // finds index 3 and answers 4.
    const std::size_t At = S.find(SubStr, Offset - 1);
    return At == std::string_view::npos ? 0 : At + 1;
}

String Copy(std::string_view S, std::size_t Index, std::size_t Count) {
    // Index 0 is treated as 1 without shortening Count.
    if (Index < 1) Index = 1;
    // Without this test substr would throw for a start beyond the end; it clips an excessive Count
    // by itself.
    if (Index > S.size()) return String();
    return String(S.substr(Index - 1, Count));
}

String StringOfChar(char Ch, std::size_t Count) {
    return String(Count, Ch);
}

std::size_t LastDelimiter(std::string_view Delimiters, std::string_view S) {
    // Each byte of Delimiters counts separately: "/." in "a/b.c" finds the dot at index 3 and
    // answers 4.
    const std::size_t At = S.find_last_of(Delimiters);
    return At == std::string_view::npos ? 0 : At + 1;
}

// Accepts ASCII letters, digits and '_', with no digit in front. Dotted names and non-ASCII
// letters are refused.
bool IsValidIdent(std::string_view Ident) {
    if (Ident.empty()) return false;
    auto Alpha = [](char C) { return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || C == '_'; };
    if (!Alpha(Ident[0])) return false;
    return std::all_of(Ident.begin() + 1, Ident.end(),
                       [&](char C) { return Alpha(C) || (C >= '0' && C <= '9'); });
}

} // namespace orvan
