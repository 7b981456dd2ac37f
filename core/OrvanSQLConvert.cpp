// OrvanBase, statement conversions: the tolerant Variant conversions drivers use when they store a
// value into a typed slot (each failure gives a fixed fallback), and the byte-array conversions.
#include <exception>
#include <limits>

#include "core/OrvanSQL.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/Streams.h"

namespace orvan {

// Only exceptions derived from std::exception turn into the empty string; anything else thrown
// still reaches the caller, as in the sibling conversions.
String TOrvanSQL::SetVarToStr(const Variant& AValue) {
    try {
        return VarToStr(AValue);
    } catch (const std::exception&) {
        return String();
    }
}

int TOrvanSQL::SetVarToInt(const Variant& AValue) {
    try {
        // Booleans are answered before AsInteger is asked, so true is stored as 1 whatever numeric
        // form the Variant itself gives it.
        if (AValue.VarType() == varBoolean) return AValue.AsBoolean() ? 1 : 0;
        return AValue.AsInteger();
    } catch (const std::exception&) {
        return 0;
    }
}

std::int64_t TOrvanSQL::SetVarToInt64(const Variant& AValue) {
    try {
        if (AValue.VarType() == varBoolean) return AValue.AsBoolean() ? 1 : 0;
        return AValue.AsInt64();
    } catch (const std::exception&) {
        return 0;
    }
}

double TOrvanSQL::SetVarToFloat(const Variant& AValue) {
    try {
        if (AValue.VarType() == varBoolean) return AValue.AsBoolean() ? 1.0 : 0.0;
        return AValue.AsDouble();
    } catch (const std::exception&) {
        return 0.0;
    }
}

bool TOrvanSQL::SetVarToBoolean(const Variant& AValue) {
    try {
        return AValue.AsBoolean();
    } catch (const std::exception&) {
        return false;
    }
}

TDateTime TOrvanSQL::SetVarToDateTime(const Variant& AValue) {
    try {
        return AValue.AsDateTime();
    } catch (const std::exception&) {
        // Zero is also a real TDateTime, midnight on 30 December 1899, so the result alone does
        // not reveal a failed conversion.
        return 0.0;
    }
}

Variant TOrvanSQL::StrToVarByte(const char* StrBuf, int BufLen) {
    // Zero length yields Null rather than an empty array, and a negative length must stop here
    // because the cast to size_t would make it huge.
    if (BufLen < 1 || !StrBuf) return Null();
    return Variant::FromBytes(StrBuf, static_cast<std::size_t>(BufLen));
}

Variant TOrvanSQL::StreamToVarByte(TMemoryStream* AStream) {
    if (!AStream) return Null();
    const std::int64_t Size = AStream->Size();
    // The length travels on as an int, so 2147483648 bytes would not survive the cast; an empty
    // stream passes here and becomes Null in StrToVarByte.
    if (Size > std::numeric_limits<int>::max()) return Null();
    return StrToVarByte(reinterpret_cast<const char*>(AStream->Memory()), static_cast<int>(Size));
}

String TOrvanSQL::StreamToStr(TMemoryStream* AStream) {
    if (!AStream || !AStream->Memory()) return String();
    // The stream's bytes are 8-bit text in the system code page, exactly Size of them.
    const auto Size = static_cast<std::size_t>(AStream->Size());
    return AnsiToUtf8(std::string_view(reinterpret_cast<const char*>(AStream->Memory()), Size));
}

bool TOrvanSQL::CheckVarType(const Variant& AValue, TVarType AVarType) {
    switch (AVarType) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
        // The small integer types count as one family: a varInteger value of 70000 passes for
        // varByte, because the kind is tested and not the range.
        return VarIsOrdinal(AValue);
    default:
        return AValue.VarType() == AVarType;
    }
}

} // namespace orvan
