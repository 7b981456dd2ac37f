// Input conversion: a client's variable into an owned HostValue, and a host value into the storage
// form of the column it is meant for. Every read is bounded by the variable's sqllen or its
// type's fixed size, whatever lengths the client's buffers claim.
#include <cstring>

#include "engine/types/DateTimeText.h"
#include "engine/types/HostTypes.h"
#include "engine/types/NumberText.h"

namespace asaengine::types {

namespace {

// The one code for a value that cannot be converted. FitDeclaredLength reports a value that is too
// long with a code of its own.
constexpr int kCannotConvert = SQLE_CONVERSION_ERROR;

// Longest connection-variable name read from a DT_VARIABLE (identifiers are at most 128 bytes).
constexpr std::size_t kMaxVariableName = 128;

// Copies byte by byte because a client's pointer need not be aligned for T. It reads sizeof(T)
// bytes whatever sqllen says.
template <class T> T ReadFixed(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Copies the bytes, so the value no longer depends on the client's buffer. The length is explicit
// and zero bytes inside are kept, which is why blobs use it too.
void SetText(HostValue& out, ValueKind kind, const char* p, std::size_t n) {
    out.kind = kind;
    out.bytes.assign(p, n);
}

// Leaves bytes alone; LoadHostVar has emptied them before.
void SetInteger(HostValue& out, std::int64_t v) {
    out.kind = ValueKind::Integer;
    out.i = v;
}

// Length up to the terminator, or the whole bound if there is none, without looking past the
// bound. "abc" with its terminator in 10 bytes gives 3; ten bytes without one give 10.
std::size_t BoundedLength(const char* p, std::size_t bound) {
    const void* nul = std::memchr(p, '\0', bound);
    return nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - p) : bound;
}

// The data follows a two-byte length, and sqllen covers both. With sqllen 12, a claimed length of
// 50 is cut to 10. Below 2 there is no room for the prefix, so it is not read.
std::size_t PrefixedLength(const char* p, std::size_t sqllen) {
    if (sqllen < 2) return 0;
    const auto len = ReadFixed<std::uint16_t>(p);
    return len < sqllen - 2 ? len : sqllen - 2;
}

// The canonical storage text of a date/time; a midnight timestamp stores as its date.
void SetDateTime(HostValue& out, detail::DateTimeParts parts) {
    // Clearing has_time makes FormatCanonical write the date alone: 2024-03-01 00:00:00 becomes
    // 2024-03-01. The has_date test keeps a plain midnight time, which would otherwise have
    // nothing left to write.
    if (parts.has_date && parts.hour == 0 && parts.minute == 0 && parts.second == 0 && parts.micro == 0)
        parts.has_time = false;
    char buf[32];
    const std::size_t n = detail::FormatCanonical(parts, buf);
    SetText(out, ValueKind::Text, buf, n);
}

// An unsigned value above INT64_MAX lies in the signed field as its bits, so 18446744073709551615
// reads as -1. Only host_type tells it from a real -1, so it has to stay in step with i.
bool IsUnsignedBig(const HostValue& v) {
    return v.host_type == DT_UNSBIGINT && v.kind == ValueKind::Integer && v.i < 0;
}

// The host value as a number (Text is parsed).
bool ValueNumber(const HostValue& v, detail::Number& n) {
    // Blobs and NULL are no numbers and give false; ConvertToInteger handles its one blob case
    // before calling this.
    switch (v.kind) {
    case ValueKind::Integer:
        n.kind = detail::Number::Integer;
        // Going through uint64_t first widens the bits without their sign; 128 bits then hold both
        // the signed and the unsigned range.
        n.i = IsUnsignedBig(v) ? static_cast<__int128>(static_cast<std::uint64_t>(v.i)) : v.i;
        return true;
    case ValueKind::Real:
        n.kind = detail::Number::Real;
        n.d = v.d;
        return true;
    case ValueKind::Text:
        return detail::ParseNumber(v.bytes, n);
    default:
        return false;
    }
}

// For Integer and Real values only, which the callers check: any other kind would be written from
// i.
std::string NumberText(const HostValue& v) {
    char buf[detail::kNumberTextMax];
    if (v.kind == ValueKind::Real) return std::string(buf, detail::FormatDouble(v.d, buf));
    const __int128 w = IsUnsignedBig(v) ? static_cast<__int128>(static_cast<std::uint64_t>(v.i)) : v.i;
    return std::string(buf, detail::FormatInteger(w, buf));
}

// Brings blob, number or text to one 128-bit integer, checks it against the range of the column
// type, and only then changes v. A failed conversion leaves the value as it was.
int ConvertToInteger(HostValue& v, std::int16_t t) {
    detail::Number n;
    __int128 w = 0;
    if (std::uint64_t u = 0;
        v.kind == ValueKind::Blob && UnsignedOfBlob(v.bytes.data(), v.bytes.size(), u)) {
        // An UNSIGNED BIGINT above INT64_MAX as a column keeps it (a value read from one).
        w = static_cast<__int128>(u);
    } else if (!ValueNumber(v, n) || !detail::NumberToInteger(n, w)) {
        return kCannotConvert;
    }
    // These limits stay in force for BIGINT, which has no case below. The 128-bit type lets
    // UINT64_MAX be compared without wrapping.
    __int128 lo = INT64_MIN, hi = INT64_MAX;
    switch (t) {
    case DT_TINYINT:
        lo = 0, hi = UINT8_MAX;
        break;
    case DT_SMALLINT:
        lo = INT16_MIN, hi = INT16_MAX;
        break;
    case DT_UNSSMALLINT:
        lo = 0, hi = UINT16_MAX;
        break;
    case DT_INT:
        lo = INT32_MIN, hi = INT32_MAX;
        break;
    case DT_UNSINT:
        lo = 0, hi = UINT32_MAX;
        break;
    case DT_UNSBIGINT:
        lo = 0, hi = UINT64_MAX;
        break;
    case DT_BIT:
        // A BIT takes any number: 5 and -3 both become 1, and the range check below cannot fail
        // for it.
        w = w != 0 ? 1 : 0;
        break;
    default:
        break;
    }
    // Out of range is an error, not a wrap: 300 for a TINYINT is refused.
    if (w < lo || w > hi) return kCannotConvert;
    v.kind = ValueKind::Integer;
    v.i =
        static_cast<std::int64_t>(static_cast<std::uint64_t>(w)); // UNSIGNED BIGINT above INT64_MAX: its bits
    // Goes with the new i: IsUnsignedBig reads the sign bit according to this type, so a stale one
    // would turn a large unsigned value negative, or the reverse.
    v.host_type = t;
    v.bytes.clear();
    return SQLE_NOERROR;
}

// Rewrites the text in the form the column type stores: parse, check that the needed part is
// there, format. Numbers and blobs are refused, and v is changed only on success.
int ConvertToDateTime(HostValue& v, std::int16_t t) {
    if (v.kind != ValueKind::Text) return kCannotConvert;
    // A text already in the storage form of a date or a whole-second timestamp is what parsing and
    // writing it again would give.
    if (unsigned char scratch[sizeof(SQLDATETIME)];
        ((t == DT_DATE && v.bytes.size() == 10) || (t == DT_TIMESTAMP && v.bytes.size() == 19)) &&
        detail::CanonicalToSqlDateTime(v.bytes, scratch))
        return SQLE_NOERROR;
    detail::DateTimeParts parts;
    if (!detail::ParseDateTime(v.bytes, parts)) return kCannotConvert;
    char buf[32];
    std::size_t n = 0;
    if (t == DT_DATE) {
        // A time alone cannot fill a DATE, nor a TIMESTAMP below. TIME has no such check, so a
        // text with a date is accepted and its date dropped.
        if (!parts.has_date) return kCannotConvert;
        n = detail::FormatDate(parts, buf);
    } else if (t == DT_TIME) {
        n = detail::FormatTime(parts, buf);
    } else {
        if (!parts.has_date) return kCannotConvert;
        n = detail::FormatTimestamp(parts, buf);
    }
    v.bytes.assign(buf, n);
    return SQLE_NOERROR;
}

} // namespace

// Turns the variable into a value that owns its data. On an error the value stays NULL with the
// host type set, so the return code must be checked: the value alone looks like a NULL that was
// sent.
int LoadHostVar(const SQLVAR& var, HostValue& out) {
    const auto t = static_cast<std::int16_t>(var.sqltype & TypeMask);
    // Every field is reset first, so a HostValue used again keeps nothing from its last row.
    out.kind = ValueKind::Null;
    out.i = 0;
    out.d = 0.0;
    out.bytes.clear();
    out.host_type = t;
    // A negative indicator means NULL. It is tested before the data pointer is used, since the
    // data has no meaning then. A missing data pointer also counts as NULL, not as an error.
    if (var.sqlind && *var.sqlind < 0) return SQLE_NOERROR;
    if (!var.sqldata) return SQLE_NOERROR;
    const char* p = static_cast<const char*>(var.sqldata);
    switch (t) {
    case DT_STRING:
    case DT_NSTRING:
        SetText(out, ValueKind::Text, p, BoundedLength(p, var.sqllen));
        return SQLE_NOERROR;
    case DT_FIXCHAR:
    case DT_NFIXCHAR:
        // All sqllen bytes belong to the value, trailing blanks and zero bytes included; no
        // terminator is looked for.
        SetText(out, ValueKind::Text, p, var.sqllen);
        return SQLE_NOERROR;
    case DT_VARCHAR:
    case DT_NVARCHAR:
    case DT_LONGVARCHAR:
    case DT_LONGNVARCHAR:
        SetText(out, ValueKind::Text, p + 2, PrefixedLength(p, var.sqllen));
        return SQLE_NOERROR;
    case DT_BINARY:
    case DT_LONGBINARY:
        SetText(out, ValueKind::Blob, p + 2, PrefixedLength(p, var.sqllen));
        return SQLE_NOERROR;
    case DT_DATE:
    case DT_TIME:
    case DT_TIMESTAMP: {
        detail::DateTimeParts parts;
        // The text may end at a terminator or fill the whole variable. Parsing it here means that
        // a bad date fails on input, before any column is known.
        if (!detail::ParseDateTime(std::string_view(p, BoundedLength(p, var.sqllen)), parts))
            return kCannotConvert;
        SetDateTime(out, parts);
        return SQLE_NOERROR;
    }
    case DT_TIMESTAMP_STRUCT: {
        detail::DateTimeParts parts;
        if (!detail::FromSqlDateTime(ReadFixed<SQLDATETIME>(p), parts)) return kCannotConvert;
        SetDateTime(out, parts);
        return SQLE_NOERROR;
    }
    case DT_TINYINT:
        SetInteger(out, ReadFixed<std::uint8_t>(p));
        return SQLE_NOERROR;
    case DT_BIT:
        SetInteger(out, ReadFixed<std::uint8_t>(p) != 0 ? 1 : 0);
        return SQLE_NOERROR;
    case DT_SMALLINT:
        SetInteger(out, ReadFixed<std::int16_t>(p));
        return SQLE_NOERROR;
    case DT_UNSSMALLINT:
        SetInteger(out, ReadFixed<std::uint16_t>(p));
        return SQLE_NOERROR;
    case DT_INT:
        SetInteger(out, ReadFixed<std::int32_t>(p));
        return SQLE_NOERROR;
    case DT_UNSINT:
        SetInteger(out, ReadFixed<std::uint32_t>(p));
        return SQLE_NOERROR;
    case DT_BIGINT:
        SetInteger(out, ReadFixed<std::int64_t>(p));
        return SQLE_NOERROR;
    case DT_UNSBIGINT:
        // Values above INT64_MAX become negative here; host_type, set at the top, lets
        // IsUnsignedBig recognise them later.
        SetInteger(out, static_cast<std::int64_t>(ReadFixed<std::uint64_t>(p)));
        return SQLE_NOERROR;
    case DT_DOUBLE:
        out.kind = ValueKind::Real;
        out.d = ReadFixed<double>(p);
        return SQLE_NOERROR;
    case DT_FLOAT:
        out.kind = ValueKind::Real;
        out.d = ReadFixed<float>(p);
        return SQLE_NOERROR;
    case DT_DECIMAL: {
        std::string text;
        // The low byte of sqllen is the precision and the high byte the scale, so 522 means 10
        // digits with 2 after the point. They also decide how many bytes are read. The result
        // stays text because a double could not hold up to 127 digits.
        if (!UnpackDecimal(reinterpret_cast<const unsigned char*>(p), var.sqllen & 0xFF, var.sqllen >> 8,
                           text))
            return kCannotConvert;
        out.kind = ValueKind::Text;
        out.bytes = std::move(text);
        return SQLE_NOERROR;
    }
    case DT_VARIABLE: {
        // The name is a terminated identifier. sqllen is the length the input place was described
        // with (an INT place says 4), not the name's: clients set only the type and the data.
        const std::size_t n = BoundedLength(p, kMaxVariableName + 1);
        if (n > kMaxVariableName) return kCannotConvert;
        // The value is the variable's name, not its content; host_type DT_VARIABLE tells the two
        // apart.
        SetText(out, ValueKind::Text, p, n);
        return SQLE_NOERROR;
    }
    default:
        return kCannotConvert;
    }
}

namespace {

// A value for a UNIQUEIDENTIFIER: its 16 bytes or its text, kept as the canonical text.
int ConvertToUuid(HostValue& v) {
    // Bytes and text both end as the same canonical text, so a column holds one form whichever the
    // client sent. A blob of any length but 16, a number or a text that does not parse is a
    // conversion error, with v unchanged.
    unsigned char bytes[kUuidBytes];
    if (v.kind == ValueKind::Blob && v.bytes.size() == kUuidBytes)
        std::memcpy(bytes, v.bytes.data(), kUuidBytes);
    else if (v.kind != ValueKind::Text || !ParseUuidText(v.bytes, bytes))
        return kCannotConvert;
    char text[kUuidTextLength];
    FormatUuid(bytes, text);
    v.kind = ValueKind::Text;
    v.bytes.assign(text, kUuidTextLength);
    return SQLE_NOERROR;
}

} // namespace

// For a value above INT64_MAX going anywhere but an UNSIGNED BIGINT: the bits of
// 18446744073709551615 would be taken for -1, so it becomes its decimal text. Other values are
// left alone.
void KeepUnsignedValue(HostValue& v, const DeclaredType& target) {
    if (!IsUnsignedBig(v) || (target.sqltype & TypeMask) == DT_UNSBIGINT) return;
    v.bytes = NumberText(v);
    v.kind = ValueKind::Text;
}

// Changes v in place to the kind the column stores. NULL passes for every type; whether the column
// allows it is not checked here. The uuid test has to precede the switch, because such a column is
// DT_BINARY by type and its text would be marked as a blob.
int ConvertForColumn(HostValue& v, const DeclaredType& target) {
    if (v.kind == ValueKind::Null) return SQLE_NOERROR;
    if (target.uuid) return ConvertToUuid(v);
    const auto t = static_cast<std::int16_t>(target.sqltype & TypeMask);
    switch (t) {
    case DT_TINYINT:
    case DT_SMALLINT:
    case DT_UNSSMALLINT:
    case DT_INT:
    case DT_UNSINT:
    case DT_BIGINT:
    case DT_UNSBIGINT:
    case DT_BIT:
        return ConvertToInteger(v, t);
    case DT_DOUBLE:
    case DT_FLOAT: {
        detail::Number n;
        // Text is parsed as a number and a blob is refused. A FLOAT column gets the same double as
        // a DOUBLE one, with no rounding to single precision here.
        if (!ValueNumber(v, n)) return kCannotConvert;
        v.kind = ValueKind::Real;
        v.d = detail::NumberToDouble(n);
        v.bytes.clear();
        return SQLE_NOERROR;
    }
    case DT_DECIMAL: {
        const int precision = target.sqllen & 0xFF;
        const int scale = target.sqllen >> 8;
        char buf[detail::kNumberTextMax + 160];
        std::size_t n = 0;
        int int_digits = 0;
        bool ok = false;
        // An integer goes through its text, which also gives large unsigned values their true
        // digits. A blob matches no branch, so ok stays false and the conversion fails.
        if (v.kind == ValueKind::Real)
            ok = detail::NormaliseDecimal(v.d, scale, buf, sizeof buf, n, int_digits);
        else if (v.kind == ValueKind::Integer)
            ok = detail::NormaliseDecimal(NumberText(v), scale, buf, sizeof buf, n, int_digits);
        else if (v.kind == ValueKind::Text)
            ok = detail::NormaliseDecimal(v.bytes, scale, buf, sizeof buf, n, int_digits);
        // The scale reserves its digits: numeric(5,2) leaves 3 before the point, so 1234.5 with 4
        // is refused.
        if (!ok || int_digits > precision - scale) return kCannotConvert;
        v.kind = ValueKind::Text;
        v.bytes.assign(buf, n);
        return SQLE_NOERROR;
    }
    case DT_DATE:
    case DT_TIME:
    case DT_TIMESTAMP:
    case DT_TIMESTAMP_STRUCT:
        return ConvertToDateTime(v, t);
    case DT_FIXCHAR:
    case DT_VARCHAR:
    case DT_LONGVARCHAR:
    case DT_STRING:
    case DT_NFIXCHAR:
    case DT_NVARCHAR:
    case DT_LONGNVARCHAR:
    case DT_NSTRING:
        // Only numbers need new bytes. Text stays as it is, and a blob keeps its bytes and is
        // merely marked as text.
        if (v.kind == ValueKind::Integer || v.kind == ValueKind::Real) v.bytes = NumberText(v);
        v.kind = ValueKind::Text;
        return SQLE_NOERROR;
    case DT_BINARY:
    case DT_LONGBINARY:
        // A number is stored as the characters of its decimal text, not its binary form: 12
        // becomes two bytes.
        if (v.kind == ValueKind::Integer || v.kind == ValueKind::Real) v.bytes = NumberText(v);
        v.kind = ValueKind::Blob;
        return SQLE_NOERROR;
    default:
        return SQLE_NOERROR; // no declared type: the value goes as sent
    }
}

// Meant for a value that ConvertForColumn has already handled: an integer still waiting to become
// text would pass unmeasured. Types without a declared length, and those found by affinity with
// domain 0, have no limit.
int FitDeclaredLength(HostValue& v, const DeclaredType& target, bool truncate) {
    if (v.kind != ValueKind::Text && v.kind != ValueKind::Blob) return SQLE_NOERROR;
    if (target.uuid) return SQLE_NOERROR; // kept as its text, whatever its 16 bytes describe
    const auto t = static_cast<std::int16_t>(target.sqltype & TypeMask);
    const bool chars = t == DT_NFIXCHAR || t == DT_NVARCHAR;
    // A UNIQUEIDENTIFIER is kept as its text form: its 16 bytes are no limit on that.
    if (!(chars || t == DT_FIXCHAR || t == DT_VARCHAR || t == DT_BINARY) || target.width <= 0 || target.domain_id == 0 ||
        target.uuid)
        return SQLE_NOERROR;
    const auto limit = static_cast<std::size_t>(target.width);
    std::size_t keep = v.bytes.size();
    if (chars) {
        std::size_t n = 0;
        // Counts UTF-8 characters by their first bytes, skipping the continuation bytes
        // (10xxxxxx). The cut falls where the character after the last allowed one begins: for
        // nchar(2), "aéb" has 4 bytes and is cut at offset 3, leaving "aé" whole.
        for (std::size_t i = 0; i < v.bytes.size(); ++i) {
            if ((static_cast<unsigned char>(v.bytes[i]) & 0xC0) == 0x80) continue;
            if (n == limit) {
                keep = i;
                break;
            }
            ++n;
        }
    } else if (keep > limit) {
        // This limit is in bytes. For char(2), "aé" has 3 bytes and the cut at 2 would split the
        // é, so keep steps back to 1 and "a" remains.
        keep = limit;
        // Text is cut at a character boundary; binary at the byte.
        if (t != DT_BINARY)
            while (keep > 0 && (static_cast<unsigned char>(v.bytes[keep]) & 0xC0) == 0x80) --keep;
    }
    if (keep == v.bytes.size()) return SQLE_NOERROR;
    // Without truncate the excess is an error, whatever the bytes are, trailing blanks included,
    // and v keeps its full length.
    if (!truncate) return -638;
    v.bytes.resize(keep);
    return SQLE_NOERROR;
}

} // namespace asaengine::types
