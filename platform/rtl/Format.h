// Format: the platform's printf-style formatting of an argument list ("%s", "%d", "%0:s", "%-10.3f").
// Every malformed format or incompatible argument raises EConvertError; nothing is ever read past the list.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/rtl/Export.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Strings.h"

namespace orvan {

class Variant;

// One argument of Format. It refers to, and does not copy, string and Variant arguments: build it only
// inside the call's argument list.
class ORVAN_API TVarRec {
public:
    enum TKind : std::uint8_t {
        vkInteger,
        vkUnsigned,
        vkFloat,
        vkString,
        vkUnicode,
        vkChar,
        vkBoolean,
        vkPointer,
        vkVariant
    };

    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>) TVarRec(T Value) {
        if constexpr (std::is_signed_v<T>) {
            FKind = vkInteger;
            FInt = Value;
        } else {
            FKind = vkUnsigned;
            FUInt = Value;
        }
        F64Bit = sizeof(T) > 4;
    }
    TVarRec(bool Value) : FKind(vkBoolean), FInt(Value ? 1 : 0) {}
    TVarRec(char Value) : FKind(vkChar), FInt(static_cast<unsigned char>(Value)) {}
    TVarRec(double Value) : FKind(vkFloat), FFloat(Value) {}
    TVarRec(float Value) : FKind(vkFloat), FFloat(Value) {}
    TVarRec(long double Value) : FKind(vkFloat), FFloat(static_cast<double>(Value)) {}
    TVarRec(const char* Value)
        : FKind(vkString), FStr(Value ? std::string_view(Value) : std::string_view()) {}
    TVarRec(const std::string& Value) : FKind(vkString), FStr(Value) {}
    TVarRec(std::string_view Value) : FKind(vkString), FStr(Value) {}
    TVarRec(const std::u16string& Value) : FKind(vkUnicode), FUStr(Value) {}
    TVarRec(std::u16string_view Value) : FKind(vkUnicode), FUStr(Value) {}
    TVarRec(const char16_t* Value)
        : FKind(vkUnicode), FUStr(Value ? std::u16string_view(Value) : std::u16string_view()) {}
    TVarRec(const void* Value) : FKind(vkPointer), FPtr(Value) {}
    TVarRec(const Variant& Value) : FKind(vkVariant), FVariant(&Value) {}

    TKind Kind() const { return FKind; }
    bool Is64Bit() const { return F64Bit; }
    std::int64_t AsInt() const { return FInt; }
    std::uint64_t AsUInt() const { return FUInt; }
    double AsFloat() const { return FFloat; }
    std::string_view AsStr() const { return FStr; }
    std::u16string_view AsUStr() const { return FUStr; }
    const void* AsPointer() const { return FPtr; }
    const Variant* AsVariant() const { return FVariant; }

private:
    TKind FKind = vkInteger;
    bool F64Bit = false;
    union {
        std::int64_t FInt = 0;
        std::uint64_t FUInt;
        double FFloat;
        const void* FPtr;
        const Variant* FVariant;
    };
    std::string_view FStr;
    std::u16string_view FUStr;
};

// Conversion specifiers, upper or lower case: d u x (integers; precision = minimum digits), e f g n m
// (floats, integers accepted; n adds thousand separators, m is currency), s (strings, chars, Booleans as
// True/False and Variants; precision = maximum characters), p (pointers). "%%" is a percent sign. Index
// "%1:s" selects the argument and the following specifiers continue after it; "*" takes a width or precision
// from the next integer argument; "-" aligns left. Failures raise EConvertError: "Format '%s' invalid or
// incompatible with argument" or "No argument for format '%s'".
ORVAN_API String Format(std::string_view Fmt, std::initializer_list<TVarRec> Args);
ORVAN_API String Format(std::string_view Fmt, std::initializer_list<TVarRec> Args,
                        const TFormatSettings& Settings);

// Fixed-point and other float formats of the platform: ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency.
enum TFloatFormat : std::uint8_t { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };
ORVAN_API String FloatToStrF(double Value, TFloatFormat Fmt, int Precision, int Digits);
ORVAN_API String FloatToStrF(double Value, TFloatFormat Fmt, int Precision, int Digits,
                             const TFormatSettings& Settings);

} // namespace orvan
