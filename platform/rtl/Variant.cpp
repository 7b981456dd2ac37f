// Variant: storage, kinds and the conversion rules between them. Conversions follow the platform:
// Empty reads as zero or empty text, Null refuses every conversion, floats round half to even into
// integers, text is parsed, and every refusal names the source and the target kind.
#include "platform/rtl/Variant.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

namespace orvan {

namespace detail {

// Implements a tagged value whose kind code decides which storage is live: a 64-bit union slot,
// one of two text fields, or an owned array block. Reads start in the As... methods, which switch
// over the kind; AsType builds on them to make a Variant of another kind. Integer targets lean on
// the 64-bit conversion plus a range check, and errors are raised again so that the message names
// the target first asked for. Typed array elements are stored through AsType, and comparison reads
// both sides through the same conversions. The array bit is set exactly when the array block is
// present.
struct VarArrayData {
    TVarType ElemType = varVariant;
    // One entry per dimension, in index order. VarArrayCreate refuses an empty bounds list, so an
    // array reached through a Variant has at least one entry, which VarArrayRedim relies on when
    // it takes the last one.
    std::vector<TVarArrayBound> Bounds;
    // Only one of Items and Bytes is filled, chosen by ElemType, and its size must stay equal to
    // Total(), because Offset checks an index against the bounds alone and not against the vector.
    std::vector<Variant> Items; // every element kind except varByte
    TBytes Bytes;               // varByte elements

    // Product of the dimension sizes; one dimension of size 0 makes the whole array empty.
    std::size_t Total() const {
        std::size_t N = 1;
        for (const auto& B : Bounds)
            N *= static_cast<std::size_t>(B.ElementCount);
        // Without dimensions the loop would leave the neutral factor 1, so that case is answered
        // as 0.
        return Bounds.empty() ? 0 : N;
    }
    // Position of an element, first index varying fastest; npos when any index is outside its bounds.
    std::size_t Offset(const int* Indices, std::size_t Count) const {
        // An index list of the wrong length is treated like an index out of bounds, so callers
        // have one failure value to test.
        if (Count != Bounds.size()) return static_cast<std::size_t>(-1);
        std::size_t Off = 0;
        std::size_t Stride = 1;
        for (std::size_t D = 0; D < Count; ++D) {
            // Subtracting in 64 bits keeps an extreme index or low bound from overflowing int. Rel
            // is the zero-based position within this dimension.
            const std::int64_t Rel = static_cast<std::int64_t>(Indices[D]) - Bounds[D].LowBound;
            if (Rel < 0 || Rel >= Bounds[D].ElementCount) return static_cast<std::size_t>(-1);
            // With bounds 0..1 and 0..2, index (1, 2) gives 1 * 1 + 2 * 2 = 5, the last of the six
            // elements. The stride grows by the size of each dimension already passed.
            Off += static_cast<std::size_t>(Rel) * Stride;
            Stride *= static_cast<std::size_t>(Bounds[D].ElementCount);
        }
        return Off;
    }
};

// Defined here, where the array type is complete, so that delete runs its destructor and releases
// the elements, including arrays nested in them.
void VarArrayDeleter::operator()(VarArrayData* Data) const noexcept {
    delete Data;
}

} // namespace detail

namespace {

// Marked noreturn so that conversion switches can end in it without a return value. To is copied
// into the message before the throw, so a temporary's text may be passed.
[[noreturn]] void CastError(TVarType From, const char* To) {
    throw EVariantError("Could not convert variant of type (" + VarTypeAsText(From) + ") into type (" + To +
                        ")");
}

// A separate exception class for a value that was readable but does not fit, which lets ToInt64
// and its callers tell range failures from kinds that cannot be converted.
[[noreturn]] void OverflowError(TVarType From, const char* To) {
    throw EVariantOverflowError("Overflow while converting variant of type (" + VarTypeAsText(From) +
                                ") into type (" + To + ")");
}

[[noreturn]] void BadIndex() {
    throw EVariantBadIndexError("Variant or safe array index out of bounds");
}

// Compares the whole code, so an array of strings, which carries varArray as well, does not count
// as a string.
bool IsStrType(TVarType T) {
    return T == varOleStr || T == varString || T == varUString || T == varUTF8String;
}

// These kinds keep their value in FInt, sign-extended to 64 bits; the kinds of IsUnsignedOrdinal
// keep theirs in FUInt. Boolean belongs to neither and is added by VarIsOrdinal.
bool IsSignedOrdinal(TVarType T) {
    return T == varSmallint || T == varInteger || T == varShortInt || T == varInt64;
}

bool IsUnsignedOrdinal(TVarType T) {
    return T == varByte || T == varWord || T == varLongWord || T == varUInt64;
}

// Rounds half to even and checks the range of a signed 64-bit integer.
bool RoundToInt64(double V, std::int64_t& Out) {
    // NaN and the infinities have no integer value; Out is left untouched on every false return.
    if (!std::isfinite(V)) return false;
    // nearbyint follows the current rounding mode, which by default takes 2.5 to 2 and 3.5 to 4.
    const double R = std::nearbyint(V);
    // The limits are -2^63 and 2^63, both exact as doubles. The lower one fits and is accepted,
    // the upper one is one past the largest Int64 and must be refused before the cast, which would
    // be undefined for it.
    if (R < -9223372036854775808.0 || R >= 9223372036854775808.0) return false;
    Out = static_cast<std::int64_t>(R);
    return true;
}

// The UTF-8 text of a string kind.
String StrOf(TVarType T, const String& S, const UnicodeString& U) {
    if (T == varUTF8String) return S;
    if (T == varString) return AnsiToUtf8(S);
    return Utf16ToUtf8(U);
}

} // namespace

// --- Currency -------------------------------------------------------------------------------------------

Currency Currency::FromDouble(double Value) {
    // Scaling comes before rounding, so the rounding falls on the fourth decimal. A product that
    // overflows to infinity, or a NaN, is caught by the finite check below.
    const double Scaled = std::nearbyint(Value * 10000.0);
    if (!std::isfinite(Scaled) || Scaled < -9223372036854775808.0 || Scaled >= 9223372036854775808.0)
        OverflowError(varDouble, "Currency");
    return FromScaled(static_cast<std::int64_t>(Scaled));
}

// Writes the integer part, then the four decimals without their trailing zeros: a scaled 15000
// gives "1.5", 120000 gives "12" with no separator.
String CurrToStr(Currency Value) {
    const bool Neg = Value.Scaled < 0;
    // The magnitude is formed in unsigned arithmetic because negating the smallest Int64 as a
    // signed value would overflow.
    const std::uint64_t Mag =
        Neg ? 0 - static_cast<std::uint64_t>(Value.Scaled) : static_cast<std::uint64_t>(Value.Scaled);
    String R = Neg ? "-" : "";
    R += UIntToStr(Mag / 10000);
    String Frac = std::to_string(Mag % 10000);
    // Restores the leading zeros that a plain number loses: a remainder of 5 becomes "0005", that
    // is 0.0005 and not 0.5.
    Frac.insert(0, 4 - Frac.size(), '0');
    while (!Frac.empty() && Frac.back() == '0')
        Frac.pop_back();
    if (!Frac.empty()) {
        R += FormatSettings.DecimalSeparator;
        R += Frac;
    }
    return R;
}

// Reads sign, integer digits and decimals into integers, with surrounding blanks trimmed.
// "12.34567" gives IntPart 12, Frac 3456 and RoundUp from the 7, so the scaled result is 123457,
// or 12.3457.
Currency StrToCurr(std::string_view S) {
    // Exact decimal parsing: binary floating point would lose the fourth decimal of large amounts.
    const String T = Trim(S);
    std::size_t I = 0;
    bool Neg = false;
    // The sign is consumed whether it is plus or minus, but only a minus sets Neg.
    if (I < T.size() && (T[I] == '+' || T[I] == '-')) Neg = T[I++] == '-';
    std::uint64_t IntPart = 0;
    bool Any = false;
    bool Overflow = false;
    while (I < T.size() && T[I] >= '0' && T[I] <= '9') {
        IntPart = IntPart * 10 + static_cast<std::uint64_t>(T[I++] - '0');
        // The limit is the largest Int64 divided by 10000. The flag stays set because further
        // digits may wrap IntPart back to a small number.
        if (IntPart > 922337203685477ull) Overflow = true;
        Any = true;
    }
    std::uint64_t Frac = 0;
    int FracDigits = 0;
    bool RoundUp = false;
    if (I < T.size() && T[I] == FormatSettings.DecimalSeparator) {
        ++I;
        while (I < T.size() && T[I] >= '0' && T[I] <= '9') {
            // Four decimals are kept and the fifth only decides the rounding; later digits must
            // still be digits but have no effect. A half therefore rounds away from zero here,
            // unlike in FromDouble.
            if (FracDigits < 4) {
                Frac = Frac * 10 + static_cast<std::uint64_t>(T[I] - '0');
                ++FracDigits;
            } else if (FracDigits == 4) {
                RoundUp = T[I] >= '5';
                ++FracDigits;
            }
            ++I;
            Any = true;
        }
    }
    // Text that is not plain digits, such as an exponent form, gets a second chance as a float,
    // with the precision of a double. The error quotes the text as given, before trimming.
    if (!Any || I != T.size()) {
        double D = 0;
        if (TryStrToFloat(T, D)) return Currency::FromDouble(D);
        throw EConvertError("'" + String(S) + "' is not a valid floating point value");
    }
    // Raised only now, after the fallback, so that a long digit run followed by an exponent is
    // judged by its float value instead.
    if (Overflow) OverflowError(varUTF8String, "Currency");
    // Pads short fractions to four places: "1.5" has Frac 5 after one digit, which must become
    // 5000.
    while (FracDigits < 4) {
        Frac *= 10;
        ++FracDigits;
    }
    // Adding the rounding unit to the combined number lets it carry: "1.99995" gives 19999 + 1 =
    // 20000, which is 2.
    std::uint64_t Mag = IntPart * 10000 + std::min<std::uint64_t>(Frac, 9999) + (RoundUp ? 1 : 0);
    // The integer part may sit exactly on its limit and still go over with the decimals added:
    // 922337203685477 with Frac 5808 is one more than the largest Int64.
    if (Mag > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        OverflowError(varUTF8String, "Currency");
    return Currency::FromScaled(Neg ? -static_cast<std::int64_t>(Mag) : static_cast<std::int64_t>(Mag));
}

// --- construction -------------------------------------------------------------------------------------

Variant::Variant(const Variant& Other) {
    CopyFrom(Other);
}

// Takes over the strings and the array block without copying and leaves the source Empty, so its
// kind never points at storage it no longer has.
Variant::Variant(Variant&& Other) noexcept
    : FType(Other.FType), FStr(std::move(Other.FStr)), FUStr(std::move(Other.FUStr)),
      FArray(std::move(Other.FArray)) {
    // The union is carried over through its 64-bit integer member, which spans the full slot
    // whichever kind is live.
    FInt = Other.FInt;
    Other.FType = varEmpty;
    Other.FInt = 0;
}

Variant& Variant::operator=(const Variant& Other) {
    if (this != &Other) {
        // The copy is finished before anything in this object changes, so a failed allocation
        // leaves the old value intact. It also allows assigning from a Variant nested in this
        // one's own array.
        Variant Copy(Other);
        *this = std::move(Copy);
    }
    return *this;
}

Variant& Variant::operator=(Variant&& Other) noexcept {
    // Without this test, moving a Variant onto itself would end by marking it Empty and clearing
    // its text.
    if (this != &Other) {
        FType = Other.FType;
        FInt = Other.FInt;
        FStr = std::move(Other.FStr);
        FUStr = std::move(Other.FUStr);
        FArray = std::move(Other.FArray);
        Other.FType = varEmpty;
        Other.FInt = 0;
        // A moved-from string has an unspecified content, so both are cleared to match the Empty
        // kind; the moved-from array pointer is already null.
        Other.FStr.clear();
        Other.FUStr.clear();
    }
    return *this;
}

// Meant for a freshly constructed object: when Other has no array, one already held here would be
// left in place.
void Variant::CopyFrom(const Variant& Other) {
    FType = Other.FType;
    FInt = Other.FInt;
    FStr = Other.FStr;
    FUStr = Other.FUStr;
    // Copies the whole block, and the Items vector copies its Variants in turn, so nested arrays
    // are duplicated too and the two values share nothing.
    if (Other.FArray) FArray.reset(new detail::VarArrayData(*Other.FArray));
}

void Variant::Reset() noexcept {
    FType = varEmpty;
    FInt = 0;
    FStr.clear();
    FUStr.clear();
    FArray.reset();
}

// Stores the scaled integer, not the amount: 1.5 is kept as 15000 in FInt. Conversions that read
// FInt for this kind must divide by 10000.
Variant::Variant(Currency Value) : FType(varCurrency) {
    FInt = Value.Scaled;
}
// A null pointer gives empty text, not the Null kind; the UTF-16 pointer constructor below does
// the same.
Variant::Variant(const char* Value) : FType(varUTF8String), FStr(Value ? Value : "") {}
Variant::Variant(const std::string& Value) : FType(varUTF8String), FStr(Value) {}
Variant::Variant(std::string&& Value) : FType(varUTF8String), FStr(std::move(Value)) {}
Variant::Variant(std::string_view Value) : FType(varUTF8String), FStr(Value) {}
Variant::Variant(const char16_t* Value) : FType(varUString), FUStr(Value ? Value : u"") {}
Variant::Variant(const std::u16string& Value) : FType(varUString), FUStr(Value) {}
Variant::Variant(std::u16string_view Value) : FType(varUString), FUStr(Value) {}

// Goes through the UTF-8 constructor only to store the bytes and then changes the tag. No
// conversion takes place, so the bytes must already be in the system code page.
Variant Variant::FromAnsiString(AnsiString Value) {
    Variant V(std::move(Value));
    V.FType = varString;
    return V;
}

// Shares storage with varUString; only the tag tells the two UTF-16 kinds apart.
Variant Variant::FromOleStr(WideString Value) {
    Variant V(Value);
    V.FType = varOleStr;
    return V;
}

// The code is kept in FInt, but the numeric and text conversions do not list this kind and refuse
// it.
Variant Variant::FromError(std::int32_t Code) {
    Variant V;
    V.FType = varError;
    V.FInt = Code;
    return V;
}

Variant Variant::FromBytes(const void* Data, std::size_t Count) {
    // The bounds are int, so a larger count could not be expressed as a high bound.
    if (Count > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw EOutOfMemory("Out of memory");
    // A count of 0 gives the bounds 0..-1, which VarArrayCreate accepts as an empty array. The
    // copy is then skipped, as Data may be null in that case.
    Variant V = VarArrayCreate({0, static_cast<int>(Count) - 1}, varByte);
    if (Count > 0) std::memcpy(V.FArray->Bytes.data(), Data, Count);
    return V;
}

Variant Variant::FromBytes(const TBytes& Bytes) {
    return FromBytes(Bytes.data(), Bytes.size());
}

// --- conversions ----------------------------------------------------------------------------------------

namespace {

std::int64_t ToInt64(const Variant& V, const char* Target);

} // namespace

// The base of the integer conversions; ToInt64 wraps it to put another target name into the
// message. Null, errors and arrays end in the default branch.
std::int64_t Variant::ConvertToInt64() const {
    switch (FType) {
    case varEmpty:
        return 0;
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varInt64:
        return FInt;
    case varByte:
    case varWord:
    case varLongWord:
        return static_cast<std::int64_t>(FUInt);
    case varUInt64:
        // The upper half of the unsigned range would turn negative in the cast.
        if (FUInt > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            OverflowError(FType, "Int64");
        return static_cast<std::int64_t>(FUInt);
    case varBoolean:
        return FBool ? -1 : 0;
    case varSingle:
    case varDouble:
    case varDate: {
        std::int64_t R = 0;
        if (!RoundToInt64(FDouble, R)) OverflowError(FType, "Int64");
        return R;
    }
    case varCurrency: {
        std::int64_t R = 0;
        // Exact half-to-even on the scaled integer: a double would round large amounts wrongly.
        const std::int64_t Q = FInt / 10000;
        // The remainder takes the sign of the amount, hence two mirrored tests. 2.5 is 25000: Q 2,
        // Rem 5000, even, stays 2. 3.5 goes to 4, and -3.5 has Q -3 and Rem -5000 and goes to -4.
        const std::int64_t Rem = FInt % 10000;
        R = Q;
        if (Rem > 5000 || (Rem == 5000 && (Q % 2) != 0)) ++R;
        if (Rem < -5000 || (Rem == -5000 && (Q % 2) != 0)) --R;
        return R;
    }
    case varOleStr:
    case varString:
    case varUString:
    case varUTF8String: {
        const String S = StrOf(FType, FStr, FUStr);
        std::int64_t I = 0;
        // Whole numbers are tried first because a double cannot hold every integer above 2^53.
        // "2.5" then reads as a float and rounds to 2, and boolean words come last.
        if (TryStrToInt64(S, I)) return I;
        double D = 0;
        if (TryStrToFloat(S, D)) {
            // The text was a valid number, so a failure here is an overflow and not a cast error.
            if (!RoundToInt64(D, I)) OverflowError(FType, "Int64");
            return I;
        }
        bool B = false;
        if (TryStrToBool(S, B)) return B ? -1 : 0;
        CastError(FType, "Int64");
    }
    default:
        CastError(FType, "Int64");
    }
}

namespace {

// Runs the 64-bit conversion and raises its failure again under the target the caller really
// wants, so that asking for a Byte reports Byte and not Int64. The overflow handler stands first
// so that a range failure keeps its own class.
std::int64_t ToInt64(const Variant& V, const char* Target) {
    try {
        return V.AsInt64();
    } catch (const EVariantOverflowError&) {
        OverflowError(V.VarType(), Target);
    } catch (const EVariantError&) {
        CastError(V.VarType(), Target);
    }
}

} // namespace

// Reached when the value is not already a signed kind of 32 bits or fewer. Rounding is done before
// the range test, so 2147483647.4 still fits.
std::int32_t Variant::ConvertToInteger() const {
    const std::int64_t V = ToInt64(*this, "Integer");
    if (V < std::numeric_limits<std::int32_t>::min() || V > std::numeric_limits<std::int32_t>::max())
        OverflowError(FType, "Integer");
    return static_cast<std::int32_t>(V);
}

std::uint64_t Variant::AsUInt64() const {
    if (FType == varUInt64) return FUInt;
    // Text is tried as unsigned first, so "18446744073709551615" is accepted although it exceeds
    // Int64. Failing that, it follows the general path, which also reads fractions.
    if (IsStrType(FType)) {
        std::uint64_t U = 0;
        if (TryStrToUInt64(StrOf(FType, FStr, FUStr), U)) return U;
    }
    // All remaining kinds pass through Int64, so results above the Int64 maximum come only from
    // varUInt64 and from text.
    const std::int64_t V = ToInt64(*this, "UInt64");
    if (V < 0) OverflowError(FType, "UInt64");
    return static_cast<std::uint64_t>(V);
}

// Integers beyond 2^53 may lose their last digits here. Text must read as a number: unlike the
// integer conversion, boolean words are not tried.
double Variant::ConvertToDouble() const {
    switch (FType) {
    case varEmpty:
        return 0;
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varInt64:
        return static_cast<double>(FInt);
    case varByte:
    case varWord:
    case varLongWord:
    case varUInt64:
        return static_cast<double>(FUInt);
    case varBoolean:
        return FBool ? -1.0 : 0.0;
    case varSingle:
    case varDouble:
    case varDate:
        return FDouble;
    case varCurrency:
        return static_cast<double>(FInt) / 10000.0;
    case varOleStr:
    case varString:
    case varUString:
    case varUTF8String: {
        double D = 0;
        if (TryStrToFloat(StrOf(FType, FStr, FUStr), D)) return D;
        CastError(FType, "Double");
    }
    default:
        CastError(FType, "Double");
    }
}

// Text and ordinals are converted without passing through a double where their form allows it, to
// keep all four decimals; only float kinds are scaled in floating point.
Currency Variant::AsCurrency() const {
    switch (FType) {
    case varCurrency:
        return Currency::FromScaled(FInt);
    case varEmpty:
        return Currency();
    case varOleStr:
    case varString:
    case varUString:
    case varUTF8String:
        try {
            // StrToCurr sees plain UTF-8 and would report that kind, so its errors are raised
            // again with the kind this Variant really has.
            return StrToCurr(StrOf(FType, FStr, FUStr));
        } catch (const EVariantOverflowError&) {
            OverflowError(FType, "Currency");
        } catch (const EConvertError&) {
            CastError(FType, "Currency");
        }
    default:
        break;
    }
    // Arrays are not taken here, because their kind code carries the array bit and matches no
    // ordinal.
    if (VarIsOrdinal(*this)) {
        const std::int64_t V = ToInt64(*this, "Currency");
        // FromInt multiplies by 10000 without a check of its own. The limit times 10000 is
        // 9223372036854770000, which still fits in an Int64.
        if (V > 922337203685477 || V < -922337203685477) OverflowError(FType, "Currency");
        return Currency::FromInt(V);
    }
    if (FType == varSingle || FType == varDouble || FType == varDate) {
        try {
            return Currency::FromDouble(FDouble);
        } catch (const EVariantError&) {
            // FromDouble reports Double as its source; this puts Single or Date back into the
            // message where it applies.
            OverflowError(FType, "Currency");
        }
    }
    CastError(FType, "Currency");
}

TDateTime Variant::ConvertToDateTime() const {
    switch (FType) {
    case varDate:
    case varDouble:
    case varSingle:
        return FDouble;
    case varOleStr:
    case varString:
    case varUString:
    case varUTF8String: {
        TDateTime D = 0;
        const String S = StrOf(FType, FStr, FUStr);
        // Date text is tried before a plain number, which is then taken as a day count in the
        // TDateTime scale.
        if (TryStrToDateTime(S, D) || TryStrToFloat(S, D)) return D;
        CastError(FType, "Date");
    }
    case varNull:
    case varError:
        CastError(FType, "Date");
    default:
        break;
    }
    if (IsArray()) CastError(FType, "Date");
    // Integers, Boolean, Currency and Empty are read as a day number through the double
    // conversion; a failure is raised again so that it names Date as the target.
    try {
        return AsDouble();
    } catch (const EVariantError&) {
        CastError(FType, "Date");
    }
}

bool Variant::AsBoolean() const {
    switch (FType) {
    case varEmpty:
        return false;
    case varBoolean:
        return FBool;
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varInt64:
    // The scaled integer is zero only when the amount is, so no division is needed: 0.0001 is
    // stored as 1 and reads as true.
    case varCurrency:
        return FInt != 0;
    case varByte:
    case varWord:
    case varLongWord:
    case varUInt64:
        return FUInt != 0;
    case varSingle:
    case varDouble:
    case varDate:
        return FDouble != 0;
    case varOleStr:
    case varString:
    case varUString:
    case varUTF8String: {
        bool B = false;
        // Only what TryStrToBool accepts converts; there is no separate attempt to read the text
        // as a number and compare it with zero.
        if (TryStrToBool(StrOf(FType, FStr, FUStr), B)) return B;
        CastError(FType, "Boolean");
    }
    default:
        CastError(FType, "Boolean");
    }
}

// Separators and the words for true and false come from FormatSettings, so the text follows the
// current settings. Null, errors and arrays are refused; VarToStr is the variant of this call that
// tolerates Null.
String Variant::AsString() const {
    switch (FType) {
    case varEmpty:
        return String();
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varInt64:
        return IntToStr(FInt);
    case varByte:
    case varWord:
    case varLongWord:
    case varUInt64:
        return UIntToStr(FUInt);
    case varBoolean:
        return FBool ? FormatSettings.TrueBoolStr : FormatSettings.FalseBoolStr;
    case varSingle:
        // A single has about seven significant digits; more would show the binary noise of widening.
        return FloatToStrF(FDouble, ffGeneral, 7, 0);
    case varDouble:
        return FloatToStr(FDouble);
    case varDate:
        return DateTimeToStr(FDouble);
    case varCurrency:
        return CurrToStr(Currency::FromScaled(FInt));
    case varOleStr:
    case varString:
    case varUString:
    case varUTF8String:
        return StrOf(FType, FStr, FUStr);
    default:
        CastError(FType, "String");
    }
}

AnsiString Variant::AsAnsiString() const {
    // Returned as stored, which spares a round trip through UTF-8 that could change bytes without
    // a counterpart.
    if (FType == varString) return FStr;
    try {
        return Utf8ToAnsi(AsString());
    } catch (const EVariantOverflowError&) {
        throw;
    } catch (const EVariantError&) {
        CastError(FType, "String");
    }
}

UnicodeString Variant::AsUnicodeString() const {
    // Both UTF-16 kinds return their text directly; everything else is written as UTF-8 text first
    // and widened, so number formatting is the same as in AsString.
    if (FType == varUString || FType == varOleStr) return FUStr;
    try {
        return Utf8ToUtf16(AsString());
    } catch (const EVariantError&) {
        CastError(FType, "UnicodeString");
    }
}

TBytes Variant::AsBytes() const {
    // Copies the bytes in storage order, so an array of several dimensions comes out flat with its
    // first index varying fastest.
    if (FType == (varArray | varByte)) return FArray->Bytes;
    switch (FType) {
    case varEmpty:
        return TBytes();
    case varString:
    case varUTF8String:
        // The stored bytes are given without re-encoding, so the same text may yield different
        // bytes as varString and as varUTF8String.
        return TBytes(FStr.begin(), FStr.end());
    case varUString:
    case varOleStr: {
        TBytes B;
        B.reserve(FUStr.size() * 2);
        // Each UTF-16 unit is written low byte first, independent of the machine's byte order:
        // 'A', 0x0041, gives 41 00.
        for (char16_t C : FUStr) {
            B.push_back(static_cast<std::uint8_t>(C & 0xFF));
            B.push_back(static_cast<std::uint8_t>(C >> 8));
        }
        return B;
    }
    default:
        break;
    }
    if (IsArray() && FArray->Bounds.size() == 1) {
        // An array of Variants holding byte values, as programs sometimes build by hand.
        TBytes B;
        B.reserve(FArray->Items.size());
        for (const Variant& E : FArray->Items) {
            // Elements may be of any kind that converts to an integer, so text "65" gives 65. One
            // element that fails or lies outside 0..255 aborts the whole conversion, with the
            // element's kind in the message.
            const std::int64_t I = ToInt64(E, "Byte");
            if (I < 0 || I > 255) OverflowError(E.VarType(), "Byte");
            B.push_back(static_cast<std::uint8_t>(I));
        }
        return B;
    }
    CastError(FType, "Array Byte");
}

// Gives a new Variant and leaves this one unchanged. Same-kind requests return early as a plain
// copy, which also covers kinds the switch below does not handle, such as errors and arrays.
Variant Variant::AsType(TVarType Type) const {
    if (Type == FType) return *this;
    if (Type == varVariant) return *this;
    // Asking for Empty or Null discards the value whatever it is, and so cannot fail.
    if (Type == varEmpty) return Variant();
    if (Type == varNull) return Null();
    const char* Name = nullptr;
    // Shared by the small integer kinds: converts to 64 bits, rounding floats, then tests the
    // limits, so the narrowing casts below cannot change the value. 255.4 fits a Byte, 255.5
    // rounds to 256 and does not. True counts as -1 and so falls outside the unsigned ranges.
    auto RangeCheck = [&](std::int64_t Lo, std::int64_t Hi, const char* N) {
        const std::int64_t V = ToInt64(*this, N);
        if (V < Lo || V > Hi) OverflowError(FType, N);
        return V;
    };
    switch (Type) {
    case varSmallint:
        return Variant(static_cast<std::int16_t>(RangeCheck(-32768, 32767, "Smallint")));
    case varInteger:
        return Variant(AsInteger());
    case varShortInt:
        return Variant(static_cast<std::int8_t>(RangeCheck(-128, 127, "ShortInt")));
    case varByte:
        return Variant(static_cast<std::uint8_t>(RangeCheck(0, 255, "Byte")));
    case varWord:
        return Variant(static_cast<std::uint16_t>(RangeCheck(0, 65535, "Word")));
    case varLongWord:
        return Variant(static_cast<std::uint32_t>(RangeCheck(0, 4294967295LL, "LongWord")));
    case varInt64:
        return Variant(ToInt64(*this, "Int64"));
    case varUInt64:
        return Variant(AsUInt64());
    case varSingle: {
        Name = "Single";
        double D = 0;
        try {
            D = AsDouble();
        } catch (const EVariantError&) {
            CastError(FType, Name);
        }
        // Infinities and NaN exist in a Single and pass through; only finite values beyond its
        // largest magnitude are refused.
        if (std::isfinite(D) && std::fabs(D) > std::numeric_limits<float>::max()) OverflowError(FType, Name);
        return Variant(static_cast<float>(D));
    }
    case varDouble:
        return Variant(AsDouble());
    case varCurrency:
        return Variant(AsCurrency());
    case varDate:
        return FromDateTime(AsDateTime());
    case varBoolean:
        return Variant(AsBoolean());
    case varOleStr:
        return FromOleStr(AsUnicodeString());
    case varString:
        return FromAnsiString(AsAnsiString());
    case varUString:
        return Variant(AsUnicodeString());
    case varUTF8String:
        return Variant(AsString());
    default:
        break;
    }
    // Accepts whatever AsBytes accepts, text included, and gives the result the bounds 0..n-1
    // regardless of the source's own bounds.
    if (Type == (varArray | varByte)) return FromBytes(AsBytes());
    // The temporary name lives until the end of this expression, and CastError has built its
    // message from it by then.
    CastError(FType, VarTypeAsText(Type).c_str());
}

// --- arrays ---------------------------------------------------------------------------------------------

Variant Variant::GetElement(int Index) const {
    // The braces select the initializer_list overload; a plain Index would make this method call
    // itself without end. PutElement below relies on the same choice.
    return GetElement({Index});
}

void Variant::PutElement(int Index, const Variant& Value) {
    PutElement({Index}, Value);
}

// Returns a copy, so changing the result does not change the array; PutElement is the way to write
// back.
Variant Variant::GetElement(std::initializer_list<int> Indices) const {
    if (!FArray) throw EVariantError("Variant is not an array");
    const std::size_t Off = FArray->Offset(Indices.begin(), Indices.size());
    if (Off == static_cast<std::size_t>(-1)) BadIndex();
    // Bytes are stored packed and get their Variant wrapper only when read, as a varByte value.
    if (FArray->ElemType == varByte) return Variant(FArray->Bytes[Off]);
    return FArray->Items[Off];
}

// The value is converted to the element kind before it is stored, so a refused conversion leaves
// the old element in place.
void Variant::PutElement(std::initializer_list<int> Indices, const Variant& Value) {
    if (!FArray) throw EVariantError("Variant is not an array");
    const std::size_t Off = FArray->Offset(Indices.begin(), Indices.size());
    if (Off == static_cast<std::size_t>(-1)) BadIndex();
    if (FArray->ElemType == varByte) {
        FArray->Bytes[Off] = Value.AsType(varByte).FUInt & 0xFF;
    } else if (FArray->ElemType == varVariant) {
        // An array of Variants takes any kind as it is, including Null and other arrays, which are
        // copied in.
        FArray->Items[Off] = Value;
    } else {
        FArray->Items[Off] = Value.AsType(FArray->ElemType);
    }
}

// Builds the block completely before it is attached to a Variant, so an exception on the way frees
// it through the unique_ptr.
Variant VarArrayCreate(std::initializer_list<int> Bounds, TVarType ElementType) {
    if (Bounds.size() == 0 || Bounds.size() % 2 != 0) throw EVariantError("Invalid argument");
    // Empty, Null, Dispatch, Error, Unknown and Any are refused, as are codes with the array or
    // reference bit set.
    switch (ElementType) {
    case varSmallint:
    case varInteger:
    case varSingle:
    case varDouble:
    case varCurrency:
    case varDate:
    case varOleStr:
    case varBoolean:
    case varVariant:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varUInt64:
    case varString:
    case varUString:
    case varUTF8String:
        break;
    default:
        throw EVariantError("Invalid argument");
    }
    auto Data = std::unique_ptr<detail::VarArrayData, detail::VarArrayDeleter>(new detail::VarArrayData);
    Data->ElemType = ElementType;
    const int* B = Bounds.begin();
    std::size_t Total = 1;
    for (std::size_t I = 0; I < Bounds.size(); I += 2) {
        // Computed in 64 bits, because the distance between two int bounds may exceed int. Bounds
        // 1..3 give 3 elements, 5..4 give 0.
        const std::int64_t Count = static_cast<std::int64_t>(B[I + 1]) - B[I] + 1;
        if (Count < 0) throw EVariantError("Invalid argument");
        Data->Bounds.push_back({B[I], static_cast<int>(Count)});
        Total *= static_cast<std::size_t>(Count);
        // The limit is tested after each dimension, so the next multiplication never starts from a
        // total already past it.
        if (Total > (std::size_t{1} << 31)) throw EOutOfMemory("Out of memory");
    }
    if (ElementType == varByte) {
        Data->Bytes.assign(Total, 0);
    } else if (ElementType == varVariant) {
        Data->Items.resize(Total);
    } else {
        // Every element gets its real kind from the start: empty text for string kinds, otherwise
        // 0 converted to the kind, which is False for Boolean. Elements of varVariant are left
        // Empty by the resize above.
        const Variant Init =
            IsStrType(ElementType) ? Variant("").AsType(ElementType) : Variant(0).AsType(ElementType);
        Data->Items.assign(Total, Init);
    }
    Variant V;
    V.FType = static_cast<TVarType>(varArray | ElementType);
    V.FArray = std::move(Data);
    return V;
}

Variant VarArrayOf(std::initializer_list<Variant> Values) {
    // The explicit vector selects the overload below instead of this one.
    return VarArrayOf(std::vector<Variant>(Values));
}

Variant VarArrayOf(const std::vector<Variant>& Values) {
    // An empty list gives the bounds 0..-1. The low bound is 0, so the loop index serves directly
    // as the element index.
    Variant V = VarArrayCreate({0, static_cast<int>(Values.size()) - 1}, varVariant);
    for (std::size_t I = 0; I < Values.size(); ++I)
        V.PutElement(static_cast<int>(I), Values[I]);
    return V;
}

int VarArrayDimCount(const Variant& V) {
    return V.FArray ? static_cast<int>(V.FArray->Bounds.size()) : 0;
}

int VarArrayLowBound(const Variant& V, int Dim) {
    if (!V.FArray) throw EVariantError("Variant is not an array");
    if (Dim < 1 || Dim > static_cast<int>(V.FArray->Bounds.size())) BadIndex();
    return V.FArray->Bounds[static_cast<std::size_t>(Dim - 1)].LowBound;
}

// For an empty dimension the result is one below the low bound, so a loop from low to high runs
// zero times.
int VarArrayHighBound(const Variant& V, int Dim) {
    if (!V.FArray) throw EVariantError("Variant is not an array");
    if (Dim < 1 || Dim > static_cast<int>(V.FArray->Bounds.size())) BadIndex();
    const auto& B = V.FArray->Bounds[static_cast<std::size_t>(Dim - 1)];
    return B.LowBound + B.ElementCount - 1;
}

// Takes no lock and counts nothing. The pointer goes straight into the vector and holds only until
// the array is resized, replaced or destroyed.
std::uint8_t* VarArrayLock(Variant& V) {
    if (!V.FArray || V.FArray->ElemType != varByte || V.FArray->Bytes.empty()) return nullptr;
    return V.FArray->Bytes.data();
}

const std::uint8_t* VarArrayData(const Variant& V) {
    if (!V.FArray || V.FArray->ElemType != varByte || V.FArray->Bytes.empty()) return nullptr;
    return V.FArray->Bytes.data();
}

// The last dimension varies slowest in storage, so changing it adds or drops elements at the end
// and no other element moves. A 2 by 3 array grown to 2 by 4 keeps offsets 0 to 5 and gains 6 and
// 7.
void VarArrayRedim(Variant& V, int HighBound) {
    if (!V.FArray) throw EVariantError("Variant is not an array");
    auto& Last = V.FArray->Bounds.back();
    const std::int64_t Count = static_cast<std::int64_t>(HighBound) - Last.LowBound + 1;
    // A high bound one below the low bound is allowed and empties the array.
    if (Count < 0) throw EVariantError("Invalid argument");
    Last.ElementCount = static_cast<int>(Count);
    const std::size_t Total = V.FArray->Total();
    if (V.FArray->ElemType == varByte) {
        V.FArray->Bytes.resize(Total, 0);
    } else {
        V.FArray->Items.resize(Total);
    }
}

Variant VarArrayGet(const Variant& V, std::initializer_list<int> Indices) {
    return V.GetElement(Indices);
}
void VarArrayPut(Variant& V, const Variant& Value, std::initializer_list<int> Indices) {
    V.PutElement(Indices, Value);
}

// --- queries ----------------------------------------------------------------------------------------------

bool VarIsClear(const Variant& V) {
    return V.VarType() == varEmpty;
}

bool VarIsOrdinal(const Variant& V) {
    const TVarType T = V.VarType();
    return IsSignedOrdinal(T) || IsUnsignedOrdinal(T) || T == varBoolean;
}

// Currency counts as a float although it is stored as an integer. Date does not, although it is
// stored as a double, so VarIsNumeric is false for dates too.
bool VarIsFloat(const Variant& V) {
    const TVarType T = V.VarType();
    return T == varSingle || T == varDouble || T == varCurrency;
}

bool VarIsNumeric(const Variant& V) {
    return VarIsOrdinal(V) || VarIsFloat(V);
}
bool VarIsStr(const Variant& V) {
    return IsStrType(V.VarType());
}
bool VarIsType(const Variant& V, TVarType Type) {
    return V.VarType() == Type;
}

// Names the base kind with the flag bits masked off, then puts the prefixes in front: 0x2011 is
// "Array Byte", and with the reference bit added "Ref Array Byte".
String VarTypeAsText(TVarType Type) {
    String Name;
    switch (Type & varTypeMask) {
    case varEmpty:
        Name = "Empty";
        break;
    case varNull:
        Name = "Null";
        break;
    case varSmallint:
        Name = "Smallint";
        break;
    case varInteger:
        Name = "Integer";
        break;
    case varSingle:
        Name = "Single";
        break;
    case varDouble:
        Name = "Double";
        break;
    case varCurrency:
        Name = "Currency";
        break;
    case varDate:
        Name = "Date";
        break;
    case varOleStr:
        Name = "OleStr";
        break;
    case varDispatch:
        Name = "Dispatch";
        break;
    case varError:
        Name = "Error";
        break;
    case varBoolean:
        Name = "Boolean";
        break;
    case varVariant:
        Name = "Variant";
        break;
    case varUnknown:
        Name = "Unknown";
        break;
    case varShortInt:
        Name = "ShortInt";
        break;
    case varByte:
        Name = "Byte";
        break;
    case varWord:
        Name = "Word";
        break;
    case varLongWord:
        Name = "LongWord";
        break;
    case varInt64:
        Name = "Int64";
        break;
    case varUInt64:
        Name = "UInt64";
        break;
    case varString:
        Name = "String";
        break;
    case varAny:
        Name = "Any";
        break;
    case varUString:
        Name = "UnicodeString";
        break;
    // Deliberately the same word as for varString, so a message does not tell the two apart.
    case varUTF8String:
        Name = "String";
        break;
    default:
        // Codes without a name are shown in hexadecimal after a dollar sign, so this function has
        // an answer for every code and error messages can depend on it.
        Name = "$" + IntToHex(Type & varTypeMask, 4);
        break;
    }
    if (Type & varArray) Name = "Array " + Name;
    if (Type & varByRef) Name = "Ref " + Name;
    return Name;
}

// --- free conversions and comparison -------------------------------------------------------------------

String VarToStr(const Variant& V) {
    // Null has to be caught here because AsString refuses it; Empty needs no test, since AsString
    // already turns it into empty text.
    return V.IsNull() ? String() : V.AsString();
}

String VarToStrDef(const Variant& V, const String& Default) {
    return (V.IsNull() || V.IsEmpty()) ? Default : V.AsString();
}

UnicodeString VarToWideStr(const Variant& V) {
    return V.IsNull() ? UnicodeString() : V.AsUnicodeString();
}
TDateTime VarToDateTime(const Variant& V) {
    return V.AsDateTime();
}
Variant VarAsType(const Variant& V, TVarType Type) {
    return V.AsType(Type);
}

namespace {

// Needs only operator< of T and gives an ordered answer; vrNotEqual is left to the cases in
// VarCompareValue where no order exists.
template <class T> TVariantRelationship Relate(const T& A, const T& B) {
    return A < B ? vrLessThan : (B < A ? vrGreaterThan : vrEqual);
}

} // namespace

// The branches run from kinds without an order to the general case, and each relies on the earlier
// ones having returned. What is left at the end is compared as doubles, so text "2.5" equals 2.5,
// while text that is no number raises EVariantError.
TVariantRelationship VarCompareValue(const Variant& A, const Variant& B) {
    const TVarType TA = A.VarType();
    const TVarType TB = B.VarType();
    // Empty and Null equal only themselves and have no order against other values, so they are
    // settled before any conversion: Null would raise, and Empty would compare as 0.
    if (TA == varEmpty) return TB == varEmpty ? vrEqual : vrNotEqual;
    if (TA == varNull) return TB == varNull ? vrEqual : vrNotEqual;
    if (TB == varEmpty || TB == varNull) return vrNotEqual;
    if (A.IsArray() || B.IsArray()) {
        // Arrays are tested for equality only. Element kind, dimensions and bounds must all agree,
        // so the same values at 0..2 and at 1..3 differ.
        if (TA != TB || VarArrayDimCount(A) != VarArrayDimCount(B)) return vrNotEqual;
        for (int D = 1; D <= VarArrayDimCount(A); ++D)
            if (VarArrayLowBound(A, D) != VarArrayLowBound(B, D) ||
                VarArrayHighBound(A, D) != VarArrayHighBound(B, D))
                return vrNotEqual;
        if (TA == (varArray | varByte)) return A.AsBytes() == B.AsBytes() ? vrEqual : vrNotEqual;
        if (VarArrayDimCount(A) != 1) return vrNotEqual;
        // Elements are compared by this same function, so nested arrays are followed and elements
        // of different kinds may still be equal, as Integer 1 and Double 1.0 are.
        for (int I = VarArrayLowBound(A, 1); I <= VarArrayHighBound(A, 1); ++I)
            if (VarCompareValue(A.GetElement(I), B.GetElement(I)) != vrEqual) return vrNotEqual;
        return vrEqual;
    }
    const bool SA = IsStrType(TA);
    const bool SB = IsStrType(TB);
    // Both sides are brought to UTF-8 first, so texts of different string kinds compare by
    // content.
    if (SA && SB) return Relate(A.AsString(), B.AsString());
    // Compared as scaled integers, because large amounts could lose their last decimal in a
    // double.
    if (TA == varCurrency && TB == varCurrency) return Relate(A.AsCurrency().Scaled, B.AsCurrency().Scaled);
    const bool IA = VarIsOrdinal(A);
    const bool IB = VarIsOrdinal(B);
    if (IA && IB) {
        // Exact integer comparison, also across the signed/unsigned 64-bit boundary.
        const bool UA = TA == varUInt64 &&
                        A.AsUInt64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        const bool UB = TB == varUInt64 &&
                        B.AsUInt64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        // A value above the Int64 maximum exceeds anything the other side can hold unless that is
        // just as large. So UInt64 2^63 is greater than Int64 -1, where a cast to unsigned would
        // say the opposite, and AsInt64 below never overflows.
        if (UA || UB) {
            if (UA && UB) return Relate(A.AsUInt64(), B.AsUInt64());
            return UA ? vrGreaterThan : vrLessThan;
        }
        return Relate(A.AsInt64(), B.AsInt64());
    }
    // Numbers against numbers or text that reads as a number.
    return Relate(A.AsDouble(), B.AsDouble());
}

// Turns values that cannot be compared, such as a number and the text "abc", into a plain "not the
// same". The equality operator is built on this and so does not raise for them.
bool VarSameValue(const Variant& A, const Variant& B) {
    try {
        return VarCompareValue(A, B) == vrEqual;
    } catch (const EVariantError&) {
        return false;
    }
}

bool operator==(const Variant& A, const Variant& B) {
    return VarSameValue(A, B);
}

} // namespace orvan
