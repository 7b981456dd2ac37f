// Variant: the platform's tagged value with its kinds (VarType codes), arrays and byte arrays, and the
// conversion rules between kinds. Failed conversions raise EVariantError with the platform's messages.
#pragma once

#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Export.h"
#include "platform/rtl/Strings.h"

namespace orvan {

// The platform's fixed-point currency: a 64-bit integer scaled by 10000 (four decimals).
struct ORVAN_API Currency {
    std::int64_t Scaled = 0;

    constexpr Currency() = default;
    static constexpr Currency FromScaled(std::int64_t Raw) {
        Currency C;
        C.Scaled = Raw;
        return C;
    }
    // Rounds half to even at the fourth decimal; EVariantOverflowError when out of range.
    static Currency FromDouble(double Value);
    static constexpr Currency FromInt(std::int64_t Value) { return FromScaled(Value * 10000); }
    double ToDouble() const { return static_cast<double>(Scaled) / 10000.0; }
    friend constexpr auto operator<=>(const Currency&, const Currency&) = default;
};
// Shortest text: "1.5", "-0.0001", "12".
ORVAN_API String CurrToStr(Currency Value);
ORVAN_API Currency StrToCurr(std::string_view S);

using TVarType = std::uint16_t;
inline constexpr TVarType varEmpty = 0x0000;
inline constexpr TVarType varNull = 0x0001;
inline constexpr TVarType varSmallint = 0x0002;
inline constexpr TVarType varInteger = 0x0003;
inline constexpr TVarType varSingle = 0x0004;
inline constexpr TVarType varDouble = 0x0005;
inline constexpr TVarType varCurrency = 0x0006;
inline constexpr TVarType varDate = 0x0007;
inline constexpr TVarType varOleStr = 0x0008;
inline constexpr TVarType varDispatch = 0x0009;
inline constexpr TVarType varError = 0x000A;
inline constexpr TVarType varBoolean = 0x000B;
inline constexpr TVarType varVariant = 0x000C;
inline constexpr TVarType varUnknown = 0x000D;
inline constexpr TVarType varShortInt = 0x0010;
inline constexpr TVarType varByte = 0x0011;
inline constexpr TVarType varWord = 0x0012;
inline constexpr TVarType varLongWord = 0x0013;
inline constexpr TVarType varInt64 = 0x0014;
inline constexpr TVarType varUInt64 = 0x0015;
inline constexpr TVarType varString = 0x0100; // AnsiString: bytes in the system code page
inline constexpr TVarType varAny = 0x0101;
inline constexpr TVarType varUString = 0x0102; // UnicodeString (UTF-16)
// The framework's UTF-8 String. Not a code of the platform: it is this library's native string kind
// and reads as "String" in messages.
inline constexpr TVarType varUTF8String = 0x0103;
inline constexpr TVarType varTypeMask = 0x0FFF;
inline constexpr TVarType varArray = 0x2000;
inline constexpr TVarType varByRef = 0x4000;

enum TVariantRelationship : std::uint8_t { vrEqual, vrLessThan, vrGreaterThan, vrNotEqual };

struct ORVAN_API TVarArrayBound {
    int LowBound = 0;
    int ElementCount = 0;
};

class Variant;
namespace detail {
struct VarArrayData;
// Out of line so that Variant's inline constructors never need the complete array type.
struct ORVAN_API VarArrayDeleter {
    void operator()(VarArrayData* Data) const noexcept;
};
} // namespace detail

class ORVAN_API Variant {
public:
    Variant() noexcept = default; // Empty (Unassigned)
    Variant(const Variant& Other);
    Variant(Variant&& Other) noexcept;
    Variant& operator=(const Variant& Other);
    Variant& operator=(Variant&& Other) noexcept;
    ~Variant() = default;

    // Integer kinds follow the C++ type: int8 varShortInt, uint8 varByte, int16 varSmallint, uint16 varWord,
    // int32 varInteger, uint32 varLongWord, int64 varInt64, uint64 varUInt64.
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, char16_t> &&
             !std::same_as<T, char32_t> && !std::same_as<T, wchar_t>) Variant(T Value) {
        if constexpr (std::is_signed_v<T>) {
            SetSigned(static_cast<std::int64_t>(Value), sizeof(T));
        } else {
            SetUnsigned(static_cast<std::uint64_t>(Value), sizeof(T));
        }
    }
    // The scalar kinds are made inline: a fetched row makes one Variant per column read.
    Variant(bool Value) : FType(varBoolean) { FBool = Value; }
    Variant(float Value) : FType(varSingle) { FDouble = Value; }
    Variant(double Value) : FType(varDouble) { FDouble = Value; }
    Variant(Currency Value);
    Variant(const char* Value); // varUTF8String
    Variant(const std::string& Value);
    Variant(std::string&& Value);
    Variant(std::string_view Value);
    Variant(const char16_t* Value); // varUString
    Variant(const std::u16string& Value);
    Variant(std::u16string_view Value);

    static Variant Null() {
        Variant V;
        V.FType = varNull;
        return V;
    }
    static Variant Unassigned() { return Variant(); }
    static Variant FromDateTime(TDateTime Value) { // varDate
        Variant V(Value);
        V.FType = varDate;
        return V;
    }
    static Variant FromAnsiString(AnsiString Value);               // varString
    static Variant FromOleStr(WideString Value);                   // varOleStr
    static Variant FromError(std::int32_t Code);                   // varError
    static Variant FromBytes(const void* Data, std::size_t Count); // varArray|varByte, bounds 0..Count-1
    static Variant FromBytes(const TBytes& Bytes);

    TVarType VarType() const noexcept { return FType; }
    bool IsEmpty() const noexcept { return FType == varEmpty; }
    bool IsNull() const noexcept { return FType == varNull; }
    bool IsArray() const noexcept { return (FType & varArray) != 0; }

    // Conversions by the platform's rules: Empty gives 0/""/false; Null and unconvertible values raise
    // EVariantError "Could not convert variant of type (%s) into type (%s)"; values out of the target's
    // range raise EVariantOverflowError "Overflow while converting variant of type (%s) into type (%s)".
    // Floats round half to even into integers; strings are parsed (integers, then floats, then True/False);
    // true is -1 as an integer.
    // The kinds a value most often already has are answered inline (field values are read this way
    // once per column and row); every other kind goes through the full conversion.
    std::int32_t AsInteger() const {
        return FType == varInteger || FType == varSmallint || FType == varShortInt ? static_cast<std::int32_t>(FInt)
                                                                                    : ConvertToInteger();
    }
    std::int64_t AsInt64() const {
        return FType == varInteger || FType == varInt64 || FType == varSmallint || FType == varShortInt
                   ? FInt
                   : ConvertToInt64();
    }
    std::uint64_t AsUInt64() const;
    double AsDouble() const { return FType == varDouble ? FDouble : ConvertToDouble(); }
    Currency AsCurrency() const;
    TDateTime AsDateTime() const { return FType == varDate ? FDouble : ConvertToDateTime(); }
    bool AsBoolean() const;
    String AsString() const; // UTF-8 text of the value
    AnsiString AsAnsiString() const;
    UnicodeString AsUnicodeString() const;
    // Byte array content (varArray|varByte) as bytes; a string gives its bytes; others raise.
    TBytes AsBytes() const;
    // Conversion to another kind, as VarAsType.
    Variant AsType(TVarType Type) const;

    // Array access; Index is a position between the low and the high bound of dimension 1.
    // Out of the bounds raises EVariantBadIndexError "Variant or safe array index out of bounds".
    Variant GetElement(int Index) const;
    void PutElement(int Index, const Variant& Value);
    Variant GetElement(std::initializer_list<int> Indices) const;
    void PutElement(std::initializer_list<int> Indices, const Variant& Value);
    Variant operator[](int Index) const { return GetElement(Index); }

    // Comparison by VarCompareValue; Null == Null and Empty == Empty; Null differs from every value.
    friend ORVAN_API bool operator==(const Variant& A, const Variant& B);

private:
    friend struct detail::VarArrayData;
    friend ORVAN_API Variant VarArrayCreate(std::initializer_list<int> Bounds, TVarType ElementType);
    friend ORVAN_API int VarArrayDimCount(const Variant& V);
    friend ORVAN_API int VarArrayLowBound(const Variant& V, int Dim);
    friend ORVAN_API int VarArrayHighBound(const Variant& V, int Dim);
    friend ORVAN_API std::uint8_t* VarArrayLock(Variant& V);
    friend ORVAN_API const std::uint8_t* VarArrayData(const Variant& V);
    friend ORVAN_API void VarArrayRedim(Variant& V, int HighBound);

    std::int32_t ConvertToInteger() const;
    std::int64_t ConvertToInt64() const;
    double ConvertToDouble() const;
    TDateTime ConvertToDateTime() const;
    void SetSigned(std::int64_t Value, std::size_t Size) {
        FType = Size == 1 ? varShortInt : Size == 2 ? varSmallint : Size == 4 ? varInteger : varInt64;
        FInt = Value;
    }
    void SetUnsigned(std::uint64_t Value, std::size_t Size) {
        FType = Size == 1 ? varByte : Size == 2 ? varWord : Size == 4 ? varLongWord : varUInt64;
        FUInt = Value;
    }
    void Reset() noexcept;
    void CopyFrom(const Variant& Other);

    TVarType FType = varEmpty;
    union {
        std::int64_t FInt = 0;
        std::uint64_t FUInt;
        double FDouble;
        bool FBool;
    };
    // Text kinds keep their text here: UTF-8 for varUTF8String, the code-page bytes for varString.
    std::string FStr;
    UnicodeString FUStr; // varUString, varOleStr
    std::unique_ptr<detail::VarArrayData, detail::VarArrayDeleter>
        FArray; // varArray kinds; deep-copied with the Variant
};

inline Variant Null() {
    return Variant::Null();
}
inline Variant Unassigned() {
    return Variant();
}

// Queries.
inline TVarType VarType(const Variant& V) {
    return V.VarType();
}
inline bool VarIsNull(const Variant& V) {
    return V.IsNull();
}
inline bool VarIsEmpty(const Variant& V) {
    return V.IsEmpty();
}
ORVAN_API bool VarIsClear(const Variant& V);
// Ordinal: Smallint, Integer, ShortInt, Byte, Word, LongWord, Int64, UInt64, Boolean.
ORVAN_API bool VarIsOrdinal(const Variant& V);
ORVAN_API bool VarIsFloat(const Variant& V);   // Single, Double, Currency
ORVAN_API bool VarIsNumeric(const Variant& V); // ordinal or float
ORVAN_API bool VarIsStr(const Variant& V);     // OleStr, String, UString, UTF8String
inline bool VarIsArray(const Variant& V) {
    return V.IsArray();
}
ORVAN_API bool VarIsType(const Variant& V, TVarType Type);
// The platform's name of a kind: "Empty", "Null", "Integer", "String", "UnicodeString", "Array Byte" ...
ORVAN_API String VarTypeAsText(TVarType Type);

// Conversions. VarToStr answers "" for Null; VarToStrDef the default for Null and Empty.
ORVAN_API String VarToStr(const Variant& V);
ORVAN_API String VarToStrDef(const Variant& V, const String& Default);
ORVAN_API UnicodeString VarToWideStr(const Variant& V);
ORVAN_API TDateTime VarToDateTime(const Variant& V);
ORVAN_API Variant VarAsType(const Variant& V, TVarType Type);
ORVAN_API TVariantRelationship VarCompareValue(const Variant& A, const Variant& B);
ORVAN_API bool VarSameValue(const Variant& A, const Variant& B);

// Arrays. Bounds are given as pairs low, high per dimension: VarArrayCreate({0, 9}, varVariant).
// Elements start as Empty (varVariant) or zero (other kinds). An odd bound count, a high bound below
// low - 1 or an unsupported element kind raises EVariantError.
ORVAN_API Variant VarArrayCreate(std::initializer_list<int> Bounds, TVarType ElementType);
// A one-dimensional array of Variants holding Values, bounds 0..n-1.
ORVAN_API Variant VarArrayOf(std::initializer_list<Variant> Values);
ORVAN_API Variant VarArrayOf(const std::vector<Variant>& Values);
ORVAN_API int VarArrayDimCount(const Variant& V); // 0 for a non-array
// Dim is 1-based; a non-array or a bad dimension raises EVariantError.
ORVAN_API int VarArrayLowBound(const Variant& V, int Dim);
ORVAN_API int VarArrayHighBound(const Variant& V, int Dim);
// Direct access to the storage of a byte array (varArray|varByte), nullptr for other Variants and
// for an empty array. Unlock is a no-op kept for the platform's call pattern.
ORVAN_API std::uint8_t* VarArrayLock(Variant& V);
inline void VarArrayUnlock(Variant&) {}
ORVAN_API const std::uint8_t* VarArrayData(const Variant& V);
// Changes the high bound of the last (for one dimension: the only) dimension, keeping elements.
ORVAN_API void VarArrayRedim(Variant& V, int HighBound);
ORVAN_API Variant VarArrayGet(const Variant& V, std::initializer_list<int> Indices);
ORVAN_API void VarArrayPut(Variant& V, const Variant& Value, std::initializer_list<int> Indices);

} // namespace orvan
