// Output conversion: a SQLite value into a client's variable in the form its type code asks for.
// Runs for every column of every fetched row, so the common cases (integers, doubles, short text,
// dates) take a direct path and nothing here allocates; text is built in stack buffers. A fetch
// reads its columns through StoreColumn, which serves the commonest pairs from SQLite's value
// directly and hands every other one to StoreValue.
#include <sqlite3.h>

#include <cfloat>
#include <cmath>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/types/DateTimeText.h"
#include "engine/types/HostTypes.h"
#include "engine/types/NumberText.h"

namespace asaengine::types {

namespace {

using detail::Number;

constexpr int kOk = SQLE_NOERROR;
constexpr int kTruncated = SQLE_TRUNCATED;
constexpr int kCannotConvert = SQLE_CONVERSION_ERROR;

void SetIndicator(SQLVAR& var, std::int16_t v) {
    if (var.sqlind) *var.sqlind = v;
}

std::int16_t FullLength(std::size_t n) {
    return n > 32767 ? std::int16_t{32767} : static_cast<std::int16_t>(n);
}

bool IsNational(std::int16_t t) {
    return t == DT_NSTRING || t == DT_NFIXCHAR || t == DT_NVARCHAR || t == DT_LONGNVARCHAR;
}

std::int16_t Base(const DeclaredType& t) {
    return static_cast<std::int16_t>(t.sqltype & TypeMask);
}

// Backs a cut at byte k off to the start of the UTF-8 character it would split.
std::size_t CutAtCharacter(const char* p, std::size_t k) {
    while (k > 0 && (static_cast<unsigned char>(p[k]) & 0xC0) == 0x80)
        --k;
    return k;
}

// Writes bytes in the text or binary form of type t.
int PutBytes(SQLVAR& var, std::int16_t t, const char* p, std::size_t n) {
    char* out = static_cast<char*>(var.sqldata);
    const std::size_t total = var.sqllen;
    std::size_t k = 0;
    switch (t) {
    case DT_STRING:
    case DT_NSTRING:
    case DT_DATE:
    case DT_TIME:
    case DT_TIMESTAMP: {
        if (total == 0) break;
        k = n < total - 1 ? n : total - 1;
        if (k < n && IsNational(t)) k = CutAtCharacter(p, k);
        if (k) std::memcpy(out, p, k);
        out[k] = '\0';
        break;
    }
    case DT_FIXCHAR:
    case DT_NFIXCHAR: {
        k = n < total ? n : total;
        if (k < n && IsNational(t)) k = CutAtCharacter(p, k);
        if (k) std::memcpy(out, p, k);
        if (total > k) std::memset(out + k, ' ', total - k);
        break;
    }
    default: { // 2-byte length, then the bytes: VARCHAR, BINARY and the long forms
        if (total < 2) break;
        const std::size_t cap = total - 2;
        k = n < cap ? n : cap;
        if (k < n && IsNational(t)) k = CutAtCharacter(p, k);
        const auto len = static_cast<std::uint16_t>(k);
        std::memcpy(out, &len, 2);
        if (k) std::memcpy(out + 2, p, k);
        break;
    }
    }
    if (k < n) {
        SetIndicator(var, FullLength(n));
        return kTruncated;
    }
    SetIndicator(var, 0);
    return kOk;
}

// An UNSIGNED BIGINT value above INT64_MAX, in its BLOB form: read from such a column, or the
// result of arithmetic with one (a numeric source; a binary one is never read so).
bool UnsignedBlob(const ValueView& v, const DeclaredType& src, std::uint64_t& out) {
    if (v.kind != ValueKind::Blob) return false;
    switch (Base(src)) {
    case DT_TINYINT:
    case DT_SMALLINT:
    case DT_UNSSMALLINT:
    case DT_INT:
    case DT_UNSINT:
    case DT_BIGINT:
    case DT_UNSBIGINT:
    case DT_DECIMAL:
    case DT_DOUBLE:
    case DT_FLOAT:
        return UnsignedOfBlob(v.p, v.n, out);
    default:
        return false;
    }
}

// The value's integer, reading an UNSIGNED BIGINT column's storage above INT64_MAX (its BLOB, or
// the negative integer of its bits in older files) back as the value.
bool ToInteger(const ValueView& v, const DeclaredType& src, __int128& out) {
    if (std::uint64_t u = 0; UnsignedBlob(v, src, u)) {
        out = static_cast<__int128>(u);
        return true;
    }
    switch (v.kind) {
    case ValueKind::Integer:
        out = Base(src) == DT_UNSBIGINT && v.i < 0 ? static_cast<__int128>(static_cast<std::uint64_t>(v.i))
                                                   : static_cast<__int128>(v.i);
        return true;
    case ValueKind::Real: {
        Number n;
        n.kind = Number::Real;
        n.d = v.d;
        return detail::NumberToInteger(n, out);
    }
    case ValueKind::Text: {
        Number n;
        return detail::ParseNumber(std::string_view(v.p, v.n), n) && detail::NumberToInteger(n, out);
    }
    default:
        return false;
    }
}

bool ToDouble(const ValueView& v, const DeclaredType& src, double& out) {
    if (std::uint64_t u = 0; UnsignedBlob(v, src, u)) {
        out = static_cast<double>(u);
        return true;
    }
    switch (v.kind) {
    case ValueKind::Integer:
        out = Base(src) == DT_UNSBIGINT && v.i < 0 ? static_cast<double>(static_cast<std::uint64_t>(v.i))
                                                   : static_cast<double>(v.i);
        return true;
    case ValueKind::Real:
        out = v.d;
        return true;
    case ValueKind::Text: {
        Number n;
        if (!detail::ParseNumber(std::string_view(v.p, v.n), n)) return false;
        out = detail::NumberToDouble(n);
        return true;
    }
    default:
        return false;
    }
}

template <class T> int PutFixed(SQLVAR& var, T value) {
    if (var.sqldata) std::memcpy(var.sqldata, &value, sizeof value);
    SetIndicator(var, 0);
    return kOk;
}

template <class T>
int PutInteger(SQLVAR& var, const ValueView& v, const DeclaredType& src, __int128 lo, __int128 hi) {
    __int128 w = 0;
    if (!ToInteger(v, src, w) || w < lo || w > hi) return kCannotConvert;
    return PutFixed<T>(var, static_cast<T>(w));
}

// A double read from a decimal column, with exactly `scale` decimals. It is rounded from its
// shortest text, the decimal it was written as: 2.675 is held as 2.67499999999999982..., and a
// NUMERIC(10,2) column holding it shows 2.68, as the value written rounds.
bool DecimalOfDouble(double d, int scale, char* out, std::size_t cap, std::size_t& len, int& int_digits) {
    char shortest[detail::kNumberTextMax];
    const std::size_t n = detail::FormatDouble(d, shortest);
    return detail::NormaliseDecimal(std::string_view(shortest, n), scale, out, cap, len, int_digits);
}

// The value as text the way a text variable shows it: decimals with their column's scale,
// REAL columns at single precision, unsigned bigints unsigned. Answers the bytes to copy.
struct TextOf {
    const char* p = nullptr;
    std::size_t n = 0;
    char buf[detail::kNumberTextMax + 160];
};

bool ValueText(const ValueView& v, const DeclaredType& src, TextOf& t) {
    const std::int16_t base = Base(src);
    const bool decimal = base == DT_DECIMAL && src.scale >= 0;
    int int_digits = 0;
    if (std::uint64_t u = 0; UnsignedBlob(v, src, u)) {
        t.n = detail::FormatInteger(static_cast<__int128>(u), t.buf);
        t.p = t.buf;
        if (decimal && src.scale > 0) {
            char tmp[detail::kNumberTextMax];
            std::memcpy(tmp, t.buf, t.n);
            return detail::NormaliseDecimal(std::string_view(tmp, t.n), src.scale, t.buf, sizeof t.buf, t.n,
                                            int_digits);
        }
        return true;
    }
    switch (v.kind) {
    case ValueKind::Integer: {
        __int128 w = 0;
        ToInteger(v, src, w);
        t.n = detail::FormatInteger(w, t.buf);
        t.p = t.buf;
        if (decimal && src.scale > 0) {
            char tmp[detail::kNumberTextMax];
            std::memcpy(tmp, t.buf, t.n);
            if (!detail::NormaliseDecimal(std::string_view(tmp, t.n), src.scale, t.buf, sizeof t.buf, t.n,
                                          int_digits))
                return false;
        }
        return true;
    }
    case ValueKind::Real:
        t.p = t.buf;
        if (decimal && std::isfinite(v.d) && DecimalOfDouble(v.d, src.scale, t.buf, sizeof t.buf, t.n, int_digits))
            return true;
        if (base == DT_FLOAT && v.d <= FLT_MAX && v.d >= -FLT_MAX) {
            // A REAL column holds a float widened to double; its shortest double text ("0.10000000149011612")
            // is not what was stored, the float's own shortest text is.
            auto [end, ec] = std::to_chars(t.buf, t.buf + sizeof t.buf, static_cast<float>(v.d));
            if (ec == std::errc()) {
                t.n = static_cast<std::size_t>(end - t.buf);
                return true;
            }
        }
        t.n = detail::FormatDouble(v.d, t.buf);
        return true;
    case ValueKind::Text:
        if (decimal && v.n < 200 &&
            detail::NormaliseDecimal(std::string_view(v.p, v.n), src.scale, t.buf, sizeof t.buf, t.n,
                                     int_digits)) {
            t.p = t.buf;
            return true;
        }
        t.p = v.p;
        t.n = v.n;
        return true;
    case ValueKind::Blob:
        t.p = v.p;
        t.n = v.n;
        return true;
    case ValueKind::Null:
        break;
    }
    return false;
}

// The parts written by a picture into a text variable of type t.
int PutPicture(SQLVAR& var, std::int16_t t, const detail::DateTimeParts& parts, std::string_view picture) {
    if (!var.sqldata) {
        SetIndicator(var, 0);
        return kOk;
    }
    char buf[128];
    const std::size_t n = detail::FormatPicture(parts, picture, buf, sizeof buf);
    if (n <= sizeof buf) return PutBytes(var, t, buf, n);
    std::string text(n, '\0'); // a picture that long is rare enough to pay for the room
    detail::FormatPicture(parts, picture, text.data(), n);
    return PutBytes(var, t, text.data(), n);
}

int PutDateTimeText(SQLVAR& var, std::int16_t t, const ValueView& v, const DateTimePictures* pictures) {
    if (v.kind != ValueKind::Text) return kCannotConvert;
    detail::DateTimeParts parts;
    if (!detail::ParseDateTime(std::string_view(v.p, v.n), parts)) return kCannotConvert;
    if ((t == DT_DATE || t == DT_TIMESTAMP) && !parts.has_date) return kCannotConvert;
    if (pictures) {
        const std::string_view picture =
            t == DT_DATE ? pictures->date : t == DT_TIME ? pictures->time : pictures->timestamp;
        if (!picture.empty()) return PutPicture(var, t, parts, picture);
    }
    char buf[32];
    std::size_t n = 0;
    if (t == DT_DATE)
        n = detail::FormatDate(parts, buf);
    else if (t == DT_TIME)
        n = detail::FormatTime(parts, buf);
    else
        n = detail::FormatTimestamp(parts, buf);
    if (!var.sqldata) {
        SetIndicator(var, 0);
        return kOk;
    }
    return PutBytes(var, t, buf, n);
}

// A DATE, TIME or TIMESTAMP source's value into a character variable, by its kind's picture;
// false when the value is no date or time (its stored text then goes as it is).
bool PutSourcePicture(SQLVAR& var, std::int16_t t, const ValueView& v, const DeclaredType& src,
                      const DateTimePictures& pictures, int& rc) {
    const std::int16_t base = Base(src);
    const std::string_view picture = base == DT_DATE                                         ? pictures.date
                                     : base == DT_TIME                                       ? pictures.time
                                     : base == DT_TIMESTAMP || base == DT_TIMESTAMP_STRUCT ? pictures.timestamp
                                                                                             : std::string_view();
    if (picture.empty() || v.kind != ValueKind::Text) return false;
    detail::DateTimeParts parts;
    if (!detail::ParseDateTime(std::string_view(v.p, v.n), parts)) return false;
    if (base != DT_TIME && !parts.has_date) return false;
    rc = PutPicture(var, t, parts, picture);
    return true;
}

int PutTimestampStruct(SQLVAR& var, const ValueView& v) {
    if (v.kind != ValueKind::Text) return kCannotConvert;
    if (var.sqldata && detail::CanonicalToSqlDateTime(std::string_view(v.p, v.n), var.sqldata)) {
        SetIndicator(var, 0);
        return kOk;
    }
    detail::DateTimeParts parts;
    if (!detail::ParseDateTime(std::string_view(v.p, v.n), parts)) return kCannotConvert;
    if (var.sqldata) detail::ToSqlDateTime(parts, var.sqldata);
    SetIndicator(var, 0);
    return kOk;
}

int PutDecimal(SQLVAR& var, const ValueView& v, const DeclaredType& src) {
    const int precision = var.sqllen & 0xFF;
    const int scale = var.sqllen >> 8;
    char buf[detail::kNumberTextMax + 160];
    std::string_view text;
    std::size_t n = 0;
    int int_digits = 0;
    switch (v.kind) {
    case ValueKind::Integer: {
        __int128 w = 0;
        ToInteger(v, src, w);
        n = detail::FormatInteger(w, buf);
        text = std::string_view(buf, n);
        break;
    }
    case ValueKind::Real:
        if (!std::isfinite(v.d) || !DecimalOfDouble(v.d, scale, buf, sizeof buf, n, int_digits)) return kCannotConvert;
        text = std::string_view(buf, n);
        break;
    case ValueKind::Text:
        text = std::string_view(v.p, v.n);
        break;
    case ValueKind::Blob:
        if (std::uint64_t u = 0; UnsignedBlob(v, src, u)) {
            n = detail::FormatInteger(static_cast<__int128>(u), buf);
            text = std::string_view(buf, n);
            break;
        }
        return kCannotConvert;
    default:
        return kCannotConvert;
    }
    unsigned char packed[80];
    if (!PackDecimal(text, precision, scale, packed)) return kCannotConvert;
    if (var.sqldata) std::memcpy(var.sqldata, packed, DecimalStorage(precision));
    SetIndicator(var, 0);
    return kOk;
}

// A UNIQUEIDENTIFIER column's value: its 16 bytes for a binary variable, its text for a text one.
int StoreUuid(const ValueView& v, SQLVAR& var, std::int16_t t) {
    unsigned char bytes[kUuidBytes];
    if (v.kind == ValueKind::Blob && v.n == kUuidBytes)
        std::memcpy(bytes, v.p, kUuidBytes);
    else if (v.kind != ValueKind::Text || !ParseUuidText(std::string_view(v.p, v.n), bytes))
        return kCannotConvert;
    switch (t) {
    case DT_BINARY:
    case DT_LONGBINARY:
        if (!var.sqldata) break;
        return PutBytes(var, t, reinterpret_cast<const char*>(bytes), kUuidBytes);
    case DT_STRING:
    case DT_NSTRING:
    case DT_FIXCHAR:
    case DT_NFIXCHAR:
    case DT_VARCHAR:
    case DT_NVARCHAR:
    case DT_LONGVARCHAR:
    case DT_LONGNVARCHAR: {
        if (!var.sqldata) break;
        char text[kUuidTextLength];
        FormatUuid(bytes, text);
        return PutBytes(var, t, text, kUuidTextLength);
    }
    default:
        return kCannotConvert;
    }
    SetIndicator(var, 0);
    return kOk;
}

// NULL: the indicator says so, and the data holds an empty value of its type.
int StoreNull(SQLVAR& var, std::int16_t t) {
    if (var.sqldata) {
        char* out = static_cast<char*>(var.sqldata);
        switch (t) {
        case DT_STRING:
        case DT_NSTRING:
        case DT_DATE:
        case DT_TIME:
        case DT_TIMESTAMP:
            if (var.sqllen > 0) out[0] = '\0';
            break;
        case DT_FIXCHAR:
        case DT_NFIXCHAR:
            std::memset(out, ' ', var.sqllen);
            break;
        case DT_VARCHAR:
        case DT_NVARCHAR:
        case DT_LONGVARCHAR:
        case DT_LONGNVARCHAR:
        case DT_BINARY:
        case DT_LONGBINARY:
            if (var.sqllen >= 2) std::memset(out, 0, 2);
            break;
        case DT_TINYINT:
        case DT_BIT:
            out[0] = 0;
            break;
        case DT_SMALLINT:
        case DT_UNSSMALLINT:
            std::memset(out, 0, 2);
            break;
        case DT_INT:
        case DT_UNSINT:
        case DT_FLOAT:
            std::memset(out, 0, 4);
            break;
        case DT_BIGINT:
        case DT_UNSBIGINT:
        case DT_DOUBLE:
            std::memset(out, 0, 8);
            break;
        case DT_TIMESTAMP_STRUCT:
            std::memset(out, 0, sizeof(SQLDATETIME));
            break;
        case DT_DECIMAL: {
            const int precision = var.sqllen & 0xFF;
            unsigned char packed[80];
            if (PackDecimal("0", precision, 0, packed)) std::memcpy(out, packed, DecimalStorage(precision));
            break;
        }
        default:
            break;
        }
    }
    if (!var.sqlind) return kSqlNoIndicator;
    *var.sqlind = -1;
    return kOk;
}

// A copy of a short text (most column values) without a call: two overlapping fixed-size moves.
inline void CopyText(char* out, const char* p, std::size_t k) {
    if (k >= 16 && k <= 32) {
        std::memcpy(out, p, 16);
        std::memcpy(out + k - 16, p + k - 16, 16);
    } else if (k >= 8 && k < 16) {
        std::memcpy(out, p, 8);
        std::memcpy(out + k - 8, p + k - 8, 8);
    } else {
        std::memcpy(out, p, k);
    }
}

// The character types, whose stored text a string variable receives as it is.
bool IsCharacter(std::int16_t base) {
    switch (base) {
    case DT_FIXCHAR:
    case DT_VARCHAR:
    case DT_STRING:
    case DT_LONGVARCHAR:
    case DT_NFIXCHAR:
    case DT_NVARCHAR:
    case DT_NSTRING:
    case DT_LONGNVARCHAR:
        return true;
    default:
        return false;
    }
}

} // namespace

Delivery PlanDelivery(const DeclaredType& src, std::int16_t t) {
    // The pairs StoreValue serves before anything else looks at the value, whatever its kind
    // turns out to be; a UNIQUEIDENTIFIER column always goes its own way.
    if (src.uuid) return Delivery::General;
    switch (t) {
    case DT_INT:
        return Base(src) == DT_UNSBIGINT ? Delivery::General : Delivery::Int32;
    case DT_BIGINT:
        return Base(src) == DT_UNSBIGINT ? Delivery::General : Delivery::Int64;
    case DT_DOUBLE:
        return Delivery::Double;
    case DT_STRING:
        return IsCharacter(Base(src)) ? Delivery::String : Delivery::General;
    case DT_TIMESTAMP_STRUCT:
        return Delivery::DateTimeStruct;
    default:
        return Delivery::General;
    }
}

int StoreRow(sqlite3_stmt* stmt, int first, ColumnDelivery* plan, int n, SQLVAR* vars, int& failed,
             const DateTimePictures* pictures) {
    int code = kOk;
    const int end = first + n;
    for (int col = first; col < end; ++col, ++plan, ++vars) {
        SQLVAR& var = *vars;
        ColumnDelivery& d = *plan;
        const auto t = static_cast<std::int16_t>(var.sqltype & TypeMask);
        if (t != d.host) [[unlikely]] {
            d.host = t;
            d.how = PlanDelivery(*d.source, t);
        }
        sqlite3_value* value = sqlite3_column_value(stmt, col);
        // Each case does what StoreValue does for its pair and that kind of value, step for step.
        switch (d.how) {
        case Delivery::Int32:
            if (sqlite3_value_type(value) == SQLITE_INTEGER) {
                const std::int64_t i = sqlite3_value_int64(value);
                if (i >= INT32_MIN && i <= INT32_MAX) {
                    PutFixed<std::int32_t>(var, static_cast<std::int32_t>(i));
                    continue;
                }
            }
            break;
        case Delivery::Int64:
            if (sqlite3_value_type(value) == SQLITE_INTEGER) {
                PutFixed<std::int64_t>(var, sqlite3_value_int64(value));
                continue;
            }
            break;
        case Delivery::Double:
            if (sqlite3_value_type(value) == SQLITE_FLOAT) {
                PutFixed<double>(var, sqlite3_value_double(value));
                continue;
            }
            break;
        case Delivery::String:
            if (var.sqldata && var.sqllen > 0 && sqlite3_value_type(value) == SQLITE_TEXT) {
                const char* p = reinterpret_cast<const char*>(sqlite3_value_text(value));
                if (!p) break;
                const auto len = static_cast<std::size_t>(sqlite3_value_bytes(value));
                char* out = static_cast<char*>(var.sqldata);
                const std::size_t k = len < var.sqllen - 1u ? len : var.sqllen - 1u;
                CopyText(out, p, k);
                out[k] = '\0';
                if (k < len) {
                    SetIndicator(var, FullLength(len));
                    code = kTruncated;
                } else {
                    SetIndicator(var, 0);
                }
                continue;
            }
            break;
        case Delivery::DateTimeStruct:
            if (var.sqldata && sqlite3_value_type(value) == SQLITE_TEXT) {
                const char* p = reinterpret_cast<const char*>(sqlite3_value_text(value));
                if (p && detail::CanonicalToSqlDateTime(
                             std::string_view(p, static_cast<std::size_t>(sqlite3_value_bytes(value))), var.sqldata)) {
                    SetIndicator(var, 0);
                    continue;
                }
            }
            break;
        case Delivery::General:
            break;
        default:
            __builtin_unreachable(); // `how` only ever holds what PlanDelivery answers
        }
        const int rc = StoreValue(ViewValue(value), *d.source, var, pictures);
        if (rc < 0) {
            failed = col - first;
            return rc;
        }
        if (rc > 0) code = rc;
    }
    return code;
}

bool PictureText(std::string_view stored, char kind, const DateTimePictures& pictures, std::string& out) {
    const std::string_view picture = kind == 'd' ? pictures.date : kind == 't' ? pictures.time
                                    : kind == 's' ? pictures.timestamp : std::string_view();
    detail::DateTimeParts parts;
    if (picture.empty() || !detail::ParseDateTime(stored, parts) || (kind != 't' && !parts.has_date)) return false;
    char buf[128];
    const std::size_t n = detail::FormatPicture(parts, picture, buf, sizeof buf);
    if (n <= sizeof buf) {
        out.assign(buf, n);
        return true;
    }
    out.assign(n, '\0');
    detail::FormatPicture(parts, picture, out.data(), n);
    return true;
}

int StoreValue(const ValueView& v, const DeclaredType& src, SQLVAR& var, const DateTimePictures* pictures) {
    const auto t = static_cast<std::int16_t>(var.sqltype & TypeMask);
    if (v.kind == ValueKind::Null) return StoreNull(var, t);
    if (src.uuid) return StoreUuid(v, var, t);

    // The hot cases first: a value already in the variable's form.
    if (v.kind == ValueKind::Integer && Base(src) != DT_UNSBIGINT) {
        if (t == DT_BIGINT) return PutFixed<std::int64_t>(var, v.i);
        if (t == DT_INT && v.i >= INT32_MIN && v.i <= INT32_MAX)
            return PutFixed<std::int32_t>(var, static_cast<std::int32_t>(v.i));
    } else if (v.kind == ValueKind::Real && t == DT_DOUBLE) {
        return PutFixed<double>(var, v.d);
    }

    switch (t) {
    case DT_TINYINT:
        return PutInteger<std::uint8_t>(var, v, src, 0, UINT8_MAX);
    case DT_SMALLINT:
        return PutInteger<std::int16_t>(var, v, src, INT16_MIN, INT16_MAX);
    case DT_UNSSMALLINT:
        return PutInteger<std::uint16_t>(var, v, src, 0, UINT16_MAX);
    case DT_INT:
        return PutInteger<std::int32_t>(var, v, src, INT32_MIN, INT32_MAX);
    case DT_UNSINT:
        return PutInteger<std::uint32_t>(var, v, src, 0, UINT32_MAX);
    case DT_BIGINT:
        return PutInteger<std::int64_t>(var, v, src, INT64_MIN, INT64_MAX);
    case DT_UNSBIGINT:
        return PutInteger<std::uint64_t>(var, v, src, 0, UINT64_MAX);
    case DT_BIT: {
        __int128 w = 0;
        if (!ToInteger(v, src, w)) return kCannotConvert;
        return PutFixed<std::uint8_t>(var, w != 0 ? 1 : 0);
    }
    case DT_DOUBLE: {
        double d = 0;
        if (!ToDouble(v, src, d)) return kCannotConvert;
        return PutFixed<double>(var, d);
    }
    case DT_FLOAT: {
        double d = 0;
        if (!ToDouble(v, src, d) || d > FLT_MAX || d < -FLT_MAX) return kCannotConvert;
        return PutFixed<float>(var, static_cast<float>(d));
    }
    case DT_DECIMAL:
        return PutDecimal(var, v, src);
    case DT_DATE:
    case DT_TIME:
    case DT_TIMESTAMP:
        return PutDateTimeText(var, t, v, pictures);
    case DT_TIMESTAMP_STRUCT:
        return PutTimestampStruct(var, v);
    case DT_STRING:
    case DT_NSTRING:
    case DT_FIXCHAR:
    case DT_NFIXCHAR:
    case DT_VARCHAR:
    case DT_NVARCHAR:
    case DT_LONGVARCHAR:
    case DT_LONGNVARCHAR:
    case DT_BINARY:
    case DT_LONGBINARY: {
        if (int rc = 0; pictures && t != DT_BINARY && t != DT_LONGBINARY &&
                        PutSourcePicture(var, t, v, src, *pictures, rc))
            return rc;
        TextOf text;
        if (!ValueText(v, src, text)) return kCannotConvert;
        if (!var.sqldata) {
            SetIndicator(var, 0);
            return kOk;
        }
        return PutBytes(var, t, text.p, text.n);
    }
    default:
        return kCannotConvert;
    }
}

} // namespace asaengine::types
