// Describe types from declared column types: the SQL Anywhere type names as CREATE TABLE writes
// them, with SQLite's affinity rules as the fallback for any other text, and the type names that
// messages and the catalog show.
#include <algorithm>
#include <cctype>

#include "engine/types/HostTypes.h"

namespace asaengine::types {

namespace {

// Largest value of a signed 16-bit length. It caps each sqllen that Make writes and each length
// argument, and it serves as both sqllen and width of the LONG types.
constexpr std::uint16_t kLongLength = 32767;

// One entry per distinct description, not per spelling: "int" and "integer" share Int. FromBase
// has a case for each entry, and one added without a case there would come out as an empty
// DeclaredType.
enum class Base : std::uint8_t {
    TinyInt,
    SmallInt,
    Int,
    BigInt,
    UnsInt,
    UnsSmallInt,
    UnsBigInt,
    Bit,
    Real,
    Double,
    Float,
    Numeric,
    Decimal,
    Money,
    SmallMoney,
    Char,
    VarChar,
    LongVarChar,
    NChar,
    NVarChar,
    LongNVarChar,
    Binary,
    VarBinary,
    LongBinary,
    Date,
    Time,
    Timestamp,
    UniqueId,
    UniqueIdStr
};

// One accepted spelling. The words must have the exact form ParseDeclaredType builds (lower case,
// one blank between words, no parentheses), because the lookup compares whole strings. An entry in
// any other form would never match.
struct Name {
    std::string_view words;
    Base base;
};

// Word sequences as they appear in declared types, blanks collapsed, lower case.
constexpr Name kNames[] = {
    {"tinyint", Base::TinyInt},
    {"unsigned tinyint", Base::TinyInt},
    {"tinyint unsigned", Base::TinyInt},
    {"smallint", Base::SmallInt},
    {"int", Base::Int},
    {"integer", Base::Int},
    {"bigint", Base::BigInt},
    {"unsigned int", Base::UnsInt},
    {"unsigned integer", Base::UnsInt},
    {"int unsigned", Base::UnsInt},
    {"integer unsigned", Base::UnsInt},
    {"unsigned smallint", Base::UnsSmallInt},
    {"smallint unsigned", Base::UnsSmallInt},
    {"unsigned bigint", Base::UnsBigInt},
    {"bigint unsigned", Base::UnsBigInt},
    {"bit", Base::Bit},
    {"real", Base::Real},
    {"double", Base::Double},
    {"double precision", Base::Double},
    {"float", Base::Float},
    {"numeric", Base::Numeric},
    {"decimal", Base::Decimal},
    {"dec", Base::Decimal},
    {"money", Base::Money},
    {"smallmoney", Base::SmallMoney},
    {"char", Base::Char},
    {"character", Base::Char},
    {"varchar", Base::VarChar},
    {"character varying", Base::VarChar},
    {"char varying", Base::VarChar},
    {"long varchar", Base::LongVarChar},
    {"text", Base::LongVarChar},
    {"xml", Base::LongVarChar},
    {"nchar", Base::NChar},
    {"national char", Base::NChar},
    {"national character", Base::NChar},
    {"nvarchar", Base::NVarChar},
    {"nchar varying", Base::NVarChar},
    {"national char varying", Base::NVarChar},
    {"national character varying", Base::NVarChar},
    {"long nvarchar", Base::LongNVarChar},
    {"ntext", Base::LongNVarChar},
    {"binary", Base::Binary},
    {"varbinary", Base::VarBinary},
    {"binary varying", Base::VarBinary},
    {"long binary", Base::LongBinary},
    {"image", Base::LongBinary},
    {"blob", Base::LongBinary},
    {"date", Base::Date},
    {"time", Base::Time},
    {"timestamp", Base::Timestamp},
    {"datetime", Base::Timestamp},
    {"smalldatetime", Base::Timestamp},
    {"timestamp with time zone", Base::Timestamp},
    {"datetimeoffset", Base::Timestamp},
    {"uniqueidentifier", Base::UniqueId},
    {"uniqueidentifierstr", Base::UniqueIdStr},
};

// Takes sqllen in 32 bits so that the national types can pass 4 * n without wrapping; the cap
// comes before the narrowing. For nchar(10000) the 40000 bytes become 32767 while width stays
// 10000. The packed decimal length survives the cap, since its largest value is 127 + 127 * 256 =
// 32639.
DeclaredType Make(std::int16_t sqltype, std::uint32_t sqllen, std::int16_t domain, std::int32_t width,
                  std::int16_t scale = 0) {
    return DeclaredType{sqltype, static_cast<std::uint16_t>(std::min<std::uint32_t>(sqllen, kLongLength)),
                        domain, width, scale};
}

// A length argument of char(n) and its relatives: absent or 0 means 1, capped at 32767.
std::uint32_t Length(int nargs, const long* args) {
    // args is read only when nargs says that an argument was written.
    if (nargs < 1 || args[0] < 1) return 1;
    return static_cast<std::uint32_t>(std::min<long>(args[0], kLongLength));
}

// Only FLOAT, NUMERIC, DECIMAL and the character and binary types with a length look at the
// arguments; elsewhere they are ignored, so int(11) describes the same as int. The numbers given
// to Make are, in order, sqllen, domain id and width, and the domain id is what DomainName turns
// back into a name.
DeclaredType FromBase(Base base, int nargs, const long* args) {
    switch (base) {
    case Base::TinyInt:
        return Make(DT_TINYINT, 1, 19, 1);
    case Base::SmallInt:
        return Make(DT_SMALLINT, 2, 1, 2);
    case Base::Int:
        return Make(DT_INT, 4, 2, 4);
    case Base::BigInt:
        return Make(DT_BIGINT, 8, 20, 8);
    case Base::UnsInt:
        return Make(DT_UNSINT, 4, 21, 4);
    case Base::UnsSmallInt:
        return Make(DT_UNSSMALLINT, 2, 22, 2);
    case Base::UnsBigInt:
        return Make(DT_UNSBIGINT, 8, 23, 8);
    case Base::Bit:
        return Make(DT_BIT, 1, 24, 1);
    case Base::Real:
        return Make(DT_FLOAT, 4, 4, 4);
    case Base::Double:
        return Make(DT_DOUBLE, 8, 5, 8);
    case Base::Float:
        // FLOAT(p): single precision up to 24 binary digits, double beyond; plain FLOAT is single.
        if (nargs >= 1 && args[0] > 24) return Make(DT_DOUBLE, 8, 5, 8);
        return Make(DT_FLOAT, 4, 4, 4);
    case Base::Numeric:
    case Base::Decimal:
    case Base::Money:
    case Base::SmallMoney: {
        // Precision and scale of a plain NUMERIC or DECIMAL. The two money types replace them with
        // fixed values and ignore arguments.
        long p = 30, s = 6;
        if (base == Base::Money) p = 19, s = 4;
        if (base == Base::SmallMoney) p = 10, s = 4;
        if ((base == Base::Numeric || base == Base::Decimal) && nargs >= 1) {
            // Precision is clamped first because it is the upper limit of the scale: numeric(5,9)
            // becomes 5,5. A precision written alone means scale 0, not the default 6. The limit
            // 127 is also the largest precision PackDecimal and UnpackDecimal accept.
            p = std::clamp<long>(args[0], 1, 127);
            s = nargs >= 2 ? std::clamp<long>(args[1], 0, p) : 0;
        }
        // Only DECIMAL has its own domain; the money types share that of NUMERIC and are therefore
        // shown as "numeric".
        const std::int16_t domain = base == Base::Decimal ? 27 : 3;
        // Here sqllen is no byte count: the low byte holds the precision and the high byte the
        // scale. numeric(10,2) gives 10 + 2 * 256 = 522, which LoadHostVar and ConvertForColumn
        // take apart with & 0xFF and >> 8.
        return Make(DT_DECIMAL, static_cast<std::uint32_t>(p | (s << 8)), domain,
                    static_cast<std::int32_t>(p), static_cast<std::int16_t>(s));
    }
    case Base::Char: {
        const auto n = Length(nargs, args);
        return Make(DT_FIXCHAR, n, 7, static_cast<std::int32_t>(n));
    }
    case Base::VarChar: {
        const auto n = Length(nargs, args);
        return Make(DT_VARCHAR, n, 9, static_cast<std::int32_t>(n));
    }
    case Base::LongVarChar:
        return Make(DT_LONGVARCHAR, kLongLength, 10, kLongLength);
    case Base::NChar: {
        const auto n = Length(nargs, args);
        // sqllen counts bytes, four for each character, while width counts characters: nchar(10)
        // gives 40 and 10. FitDeclaredLength relies on width being in characters for the national
        // types.
        return Make(DT_NFIXCHAR, 4 * n, 32, static_cast<std::int32_t>(n));
    }
    case Base::NVarChar: {
        const auto n = Length(nargs, args);
        return Make(DT_NVARCHAR, 4 * n, 33, static_cast<std::int32_t>(n));
    }
    case Base::LongNVarChar:
        return Make(DT_LONGNVARCHAR, kLongLength, 34, kLongLength);
    case Base::Binary: {
        const auto n = Length(nargs, args);
        return Make(DT_BINARY, n, 11, static_cast<std::int32_t>(n));
    }
    case Base::VarBinary: {
        const auto n = Length(nargs, args);
        // The host type is the same as for BINARY; only the domain, 28 against 11, keeps the two
        // apart.
        return Make(DT_BINARY, n, 28, static_cast<std::int32_t>(n));
    }
    case Base::LongBinary:
        return Make(DT_LONGBINARY, kLongLength, 12, kLongLength);
    case Base::Date:
        // For the three date and time types sqllen is the length of the longest text: 10 for
        // YYYY-MM-DD, 15 for HH:MM:SS.ffffff, and 26 for both with a blank between. The width is a
        // separate figure and not that length.
        return Make(DT_DATE, 10, 6, 4);
    case Base::Time:
        return Make(DT_TIME, 15, 14, 8);
    case Base::Timestamp:
        return Make(DT_TIMESTAMP, 26, 13, 8);
    case Base::UniqueId: {
        // Described exactly like binary(16), so the uuid flag is the only difference.
        // ConvertForColumn and FitDeclaredLength test the flag before they act on the host type,
        // because the column keeps text and not the 16 bytes.
        DeclaredType t = Make(DT_BINARY, kUuidBytes, 11, kUuidBytes);
        t.uuid = true;
        return t;
    }
    case Base::UniqueIdStr:
        // An ordinary 36-character column without the uuid flag: its values get the text
        // conversion and the length check, not the UUID parsing.
        return Make(DT_FIXCHAR, 36, 7, 36);
    }
    return {};
}

// SQLite's affinity rules for a declared type that names no SQL Anywhere type.
DeclaredType ByAffinity(std::string_view lower) {
    // The tests are substring searches and the first hit wins, so their order is part of the rule:
    // "floating point" contains "int" and becomes BIGINT, not DOUBLE. Domain 0 marks a type found
    // this way; DomainName has no name for it, and FitDeclaredLength enforces no length.
    auto has = [&](std::string_view s) { return lower.find(s) != std::string_view::npos; };
    if (has("int")) return Make(DT_BIGINT, 8, 0, 8);
    if (has("char") || has("clob") || has("text")) return Make(DT_LONGVARCHAR, kLongLength, 0, kLongLength);
    if (has("blob")) return Make(DT_LONGBINARY, kLongLength, 0, kLongLength);
    if (has("real") || has("floa") || has("doub")) return Make(DT_DOUBLE, 8, 0, 8);
    // Nothing matched: the value is described as expression text, but with domain 0 in place of
    // the one TypeOfExpression sets, so that its length does not become a limit on the column.
    DeclaredType t = TypeOfExpression(ValueKind::Text);
    t.domain_id = 0;
    return t;
}

} // namespace

// One pass fills two buffers: words for the exact lookup and lower for the affinity search.
// "Numeric (10, 2)" gives the words "numeric" and the arguments 10 and 2. Words after the
// parentheses are kept too, so "int(10) unsigned" is looked up as "int unsigned".
DeclaredType ParseDeclaredType(std::string_view text) {
    // Lower-case words outside parentheses, joined by one blank; numbers inside them.
    char words[96];
    std::size_t nw = 0;
    long args[2] = {0, 0};
    int nargs = 0;
    bool any = false, in_parens = false, overflow = false;
    char lower[96];
    std::size_t nl = 0;
    for (std::size_t k = 0; k < text.size(); ++k) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[k])));
        // Takes the text as it stands, with parentheses and punctuation. What lies beyond the
        // buffer is dropped, so the affinity search sees the first 96 characters only.
        if (nl < sizeof lower) lower[nl++] = c;
        if (in_parens) {
            if (c == ')') {
                in_parens = false;
            } else if (c >= '0' && c <= '9') {
                // The count starts with the first digit or comma, so empty parentheses leave it at
                // 0 and the type keeps its defaults.
                if (nargs == 0) nargs = 1;
                long& a = args[nargs - 1];
                // Saturates at 1000000, which keeps the next a * 10 + 9 within even a 32-bit long
                // however many digits follow.
                a = std::min<long>(a * 10 + (c - '0'), 1000000);
            } else if (c == ',') {
                if (nargs == 0) nargs = 1;
                // The count stops at 2, which keeps the index within args.
                if (nargs < 2) ++nargs;
            }
            // Signs, blanks and letters inside the parentheses are skipped: varchar(20 char) has
            // the length 20.
            continue;
        }
        if (c == '(') {
            in_parens = true;
            continue;
        }
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
            if (nw >= sizeof words) {
                // An incomplete word list must not be looked up; the flag sends the text to the
                // affinity rules.
                overflow = true;
                continue;
            }
            words[nw++] = c;
            any = true;
        } else if (nw > 0 && words[nw - 1] != ' ') {
            if (nw >= sizeof words) {
                overflow = true;
                continue;
            }
            words[nw++] = ' '; // blanks and quotes separate words
        }
    }
    // A blank is left over when a separator ends the text or precedes the parenthesis, and the
    // exact comparison would fail on it.
    while (nw > 0 && words[nw - 1] == ' ')
        --nw;
    // Empty text, or text with no word outside parentheses, gives the empty type instead of going
    // through the affinity rules.
    if (!any) return {};
    const std::string_view w(words, nw);
    if (!overflow)
        for (const Name& name : kNames)
            if (name.words == w) return FromBase(name.base, nargs, args);
    return ByAffinity(std::string_view(lower, nl));
}

// Describes a result that has no declared column, from the kind of its value. A NULL says nothing
// about its type and is treated like text. Unlike ByAffinity, this sets real domain ids, so
// DomainName can name the result.
DeclaredType TypeOfExpression(ValueKind kind, std::size_t text_length) {
    switch (kind) {
    case ValueKind::Integer:
        return Make(DT_BIGINT, 8, 20, 8);
    case ValueKind::Real:
        return Make(DT_DOUBLE, 8, 5, 8);
    case ValueKind::Blob:
        return Make(DT_LONGBINARY, kLongLength, 12, kLongLength);
    case ValueKind::Text:
    case ValueKind::Null:
        break;
    }
    // text_length matters for text and NULL only. Up to the limit the answer is the same VARCHAR
    // whatever the actual length, and beyond it LONG VARCHAR.
    if (text_length > kExpressionTextLength) return Make(DT_LONGVARCHAR, kLongLength, 10, kLongLength);
    return Make(DT_VARCHAR, kExpressionTextLength, 9, kExpressionTextLength);
}

// Sets the type and length only; the data and indicator pointers of var stay as they were. The
// mask drops a nullable bit already in type, so the parameter alone decides it.
void DescribeVar(const DeclaredType& type, bool nullable, SQLVAR& var) {
    var.sqltype = static_cast<std::int16_t>((type.sqltype & TypeMask) | (nullable ? DT_NULLABLE : 0));
    var.sqllen = type.sqllen;
}

// Maps the domain ids that FromBase and TypeOfExpression hand out back to names. Any other id, the
// 0 of ByAffinity included, gives an empty view, which callers must expect. The views point at
// literals and stay valid.
std::string_view DomainName(std::int16_t domain_id) {
    switch (domain_id) {
    case 1:
        return "smallint";
    case 2:
        return "integer";
    case 3:
        return "numeric";
    case 4:
        return "float";
    case 5:
        return "double";
    case 6:
        return "date";
    case 7:
        return "char";
    case 8:
        return "char";
    case 9:
        return "varchar";
    case 10:
        return "long varchar";
    case 11:
        return "binary";
    case 12:
        return "long binary";
    case 13:
        return "timestamp";
    case 14:
        return "time";
    case 19:
        return "tinyint";
    case 20:
        return "bigint";
    case 21:
        return "unsigned int";
    case 22:
        return "unsigned smallint";
    case 23:
        return "unsigned bigint";
    case 24:
        return "bit";
    case 27:
        return "decimal";
    case 28:
        return "varbinary";
    case 32:
        return "nchar";
    case 33:
        return "nvarchar";
    case 34:
        return "long nvarchar";
    default:
        return {};
    }
}

// Names a host type for messages, with or without the nullable bit. It sees less than DomainName:
// VARBINARY and UNIQUEIDENTIFIER columns are both "binary" here. An unlisted type gives "unknown",
// not an empty view.
std::string_view HostTypeName(std::int16_t sqltype) {
    switch (sqltype & TypeMask) {
    case DT_DATE:
        return "date";
    case DT_TIME:
        return "time";
    case DT_TIMESTAMP_STRUCT:
    case DT_TIMESTAMP:
        return "timestamp";
    case DT_VARCHAR:
        return "varchar";
    case DT_FIXCHAR:
        return "char";
    case DT_LONGVARCHAR:
        return "long varchar";
    case DT_STRING:
        return "string";
    case DT_DOUBLE:
        return "double";
    case DT_FLOAT:
        return "float";
    case DT_DECIMAL:
        return "decimal";
    case DT_INT:
        return "integer";
    case DT_SMALLINT:
        return "smallint";
    case DT_BINARY:
        return "binary";
    case DT_LONGBINARY:
        return "long binary";
    case DT_VARIABLE:
        return "variable";
    case DT_TINYINT:
        return "tinyint";
    case DT_BIGINT:
        return "bigint";
    case DT_UNSINT:
        return "unsigned int";
    case DT_UNSSMALLINT:
        return "unsigned smallint";
    case DT_UNSBIGINT:
        return "unsigned bigint";
    case DT_BIT:
        return "bit";
    case DT_NSTRING:
        return "nstring";
    case DT_NFIXCHAR:
        return "nchar";
    case DT_NVARCHAR:
        return "nvarchar";
    case DT_LONGNVARCHAR:
        return "long nvarchar";
    default:
        return "unknown";
    }
}

} // namespace asaengine::types
