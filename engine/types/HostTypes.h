// Host types of the engine: how a value travels between a SQLite column or parameter and a client's
// SQLVAR in each host type code, and how declared SQL Anywhere column types are described.
// Used by the cursor and statement layers on every fetch and bind; the common paths allocate nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/abi/Structures.h"

struct sqlite3_stmt;
struct sqlite3_value;

namespace asaengine {

namespace types {

// SQLCODEs this module answers beyond those of engine/abi/Structures.h (named apart from its
// SQLE_* so that the shared table may add them without a clash).
constexpr std::int32_t kSqlNoIndicator = -181; // 22002 "No indicator variable provided for NULL result"
constexpr std::int32_t kSqlNoMemory = -78;     // 08W26 "Dynamic memory exhausted"

// ---------------------------------------------------------------------------------------------
// Storage forms in SQLite (what BindValue writes and what StoreValue expects to read back):
//   integers of every width, bit     INTEGER (bit as 0/1)
//   unsigned bigint above INT64_MAX  BLOB of the value's 8 bytes, most significant first (the first
//                                    byte is 0x80 or more). SQLite orders every BLOB after every number
//                                    and BLOBs among themselves by their bytes, so ORDER BY, MIN/MAX
//                                    and comparisons of such a column with values in this form are
//                                    right; no affinity changes a BLOB, so nothing is lost. Read back
//                                    through a column declared UNSIGNED BIGINT it is the value again.
//                                    Older files hold such values as an INTEGER of the same 64 bits (a
//                                    negative int64); an UNSIGNED BIGINT column still reads them so
//   double, float                    REAL
//   decimal / numeric                TEXT of the exact digits ("-12.50"); a column of NUMERIC affinity
//                                    may keep it as INTEGER or REAL, which is exact up to 15 digits
//   char, varchar, long varchar,
//   the national forms               TEXT (UTF-8)
//   binary, varbinary, long binary   BLOB
//   date                             TEXT 'YYYY-MM-DD'
//   time                             TEXT 'HH:MM:SS' or 'HH:MM:SS.ffffff'
//   timestamp                        TEXT 'YYYY-MM-DD HH:MM:SS' or 'YYYY-MM-DD HH:MM:SS.ffffff'
//                                    (a SQLDATETIME at midnight binds as the date form 'YYYY-MM-DD')
//   uniqueidentifier                 TEXT of the 8-4-4-4-12 lower-case hexadecimal groups, the form
//                                    NEWID() makes and a string conversion shows; described and
//                                    fetched as BINARY(16), the groups' bytes in order. A 16-byte
//                                    BLOB (how such a column kept a binary value once) reads as well
// ---------------------------------------------------------------------------------------------

enum class ValueKind : std::uint8_t { Null, Integer, Real, Text, Blob };

// A value seen without owning it: a column of a stepped statement or a value in a RowStore.
// For Text and Blob, p/n are the bytes (Text is not terminated); valid until the statement steps,
// resets or the column is read in another form, or until the RowStore grows.
struct ValueView {
    ValueKind kind = ValueKind::Null;
    std::int64_t i = 0;
    double d = 0.0;
    const char* p = nullptr;
    std::size_t n = 0;
};

// The current row's column `col` of a statement that sqlite3_step answered SQLITE_ROW for; no copy.
ValueView ViewColumn(sqlite3_stmt* stmt, int col);
// The same view of a value SQLite answered (sqlite3_column_value), kept as valid as the value.
ValueView ViewValue(sqlite3_value* value);

// A column's type as DESCRIBE reports it, derived from the declared type text.
// sqltype 0 means "no declared type" (an expression): ask TypeOfExpression instead.
struct DeclaredType {
    std::int16_t sqltype = 0;   // DT_* code, nullable bit clear
    std::uint16_t sqllen = 0;   // the length DESCRIBE reports (see ParseDeclaredType)
    std::int16_t domain_id = 0; // SYS.SYSDOMAIN id, 0 when the text names no known type
    std::int32_t width = 0;     // SYS.SYSCOLUMN width: characters, bytes, precision or storage size
    std::int16_t scale = 0;     // decimal scale, 0 for every other type
    bool uuid = false;          // UNIQUEIDENTIFIER: described as BINARY(16), kept as its text
};

// UNIQUEIDENTIFIER's two forms: 16 bytes and the 36-character text (see the storage forms).
constexpr std::size_t kUuidBytes = 16;
constexpr std::size_t kUuidTextLength = 36;
// The bytes of a text form (hexadecimal digits of either case, optionally in braces); false for
// anything else.
bool ParseUuidText(std::string_view text, unsigned char* out);
// The lower-case text form of 16 bytes into out (kUuidTextLength bytes, not terminated).
void FormatUuid(const unsigned char* bytes, char* out);

// Declared type text as SQL Anywhere writes it in CREATE TABLE (case and blanks free; "varchar(30)",
// "numeric(10,2)", "unsigned bigint", "long binary", "" ...). Described lengths:
//   tinyint 1, smallint 2, integer 4, bigint 8 (and their unsigned forms), bit 1, real/float 4,
//   double 8, numeric/decimal(p,s) p | s << 8 (default 30,6), char/varchar/binary/varbinary(n) n
//   (default 1), the national char forms 4 × n bytes (UTF-8 worst case), the long forms 32767,
//   date 10, time 15, timestamp 26 (the lengths of their longest text forms).
// Lengths are capped at 32767. Text that names no SQL Anywhere type falls back to SQLite's
// affinity rules (INT -> bigint, CHAR/CLOB/TEXT -> long varchar, BLOB -> long binary,
// REAL/FLOA/DOUB -> double, anything else -> what TypeOfExpression gives text) with domain_id 0.
DeclaredType ParseDeclaredType(std::string_view decltype_text);

// Describe type of a result column without a declared type, from the kind of a value it produced
// (Null when no row was looked at). Integers describe as BIGINT, reals as DOUBLE, blobs as LONG
// BINARY, text and unknown as VARCHAR(8192) (the longest the components keep inline), or as LONG
// VARCHAR when `text_length` (the longest value seen, when the caller looked) is beyond that.
DeclaredType TypeOfExpression(ValueKind first_value_kind, std::size_t text_length = 0);
constexpr std::uint16_t kExpressionTextLength = 8192;

// Sets var.sqltype (bit 0 = nullable) and var.sqllen as DESCRIBE does; name and data untouched.
void DescribeVar(const DeclaredType& type, bool nullable, SQLVAR& var);

// SYS.SYSDOMAIN name of a domain id ("integer", "varchar", ...), empty for an unknown id.
std::string_view DomainName(std::int16_t domain_id);
// Name of a host type code for messages ("integer", "timestamp", ...); bit 0 ignored.
std::string_view HostTypeName(std::int16_t sqltype);

// Writes a value into an output variable in the form of var.sqltype (bit 0 ignored), as a fetch or
// an output host variable receives it. `source` is the column's declared type (a default
// DeclaredType when there is none): it formats decimals with their scale and reads unsigned bigints
// back. The text and binary forms never write past var.sqllen; the fixed forms write their own size
// whatever sqllen says (integers and BIT by width, DOUBLE 8, FLOAT 4, DT_TIMESTAMP_STRUCT
// sizeof(SQLDATETIME), DT_DECIMAL DecimalStorage of the precision in sqllen's low byte).
// Answers:
//   0    value stored, indicator 0
//   101  value cut to fit; indicator = the value's full length in bytes (at most 32767)
//   -157 the value cannot be converted to this type or is out of its range; nothing is stored
//   -181 (kSqlNoIndicator) the value is NULL and the variable has no indicator (sqlind null);
//        the data is emptied (zero / empty text) so no earlier value shows through
// NULL with an indicator sets it to -1 and empties the data the same way. When sqldata is null,
// only the indicator is written. Text forms: DT_STRING/DT_DATE/DT_TIME/DT_TIMESTAMP zero-terminated
// in sqllen bytes; DT_FIXCHAR blank-padded to sqllen bytes, no terminator; DT_VARCHAR, DT_BINARY and
// the long forms (DT_LONGVARCHAR, DT_LONGBINARY, DT_LONGNVARCHAR) a 2-byte length and the bytes in
// sqllen bytes in all. The 8-bit forms are cut at a byte; the national forms (DT_NSTRING,
// DT_NFIXCHAR, DT_NVARCHAR, DT_LONGNVARCHAR) at a UTF-8 character boundary, so what arrives is
// always whole characters. DT_DECIMAL is packed decimal (see PackDecimal).
//
// With `pictures` (a fetch for a client), a date, time or timestamp becomes text by the picture of
// its kind: a value of a DATE, TIME or TIMESTAMP source into a character variable, and any value
// into a DT_DATE, DT_TIME or DT_TIMESTAMP variable (by the variable's kind). Without, and for a
// value that is no date or time, the text is the stored one. The structure form never looks at them.
struct DateTimePictures {
    std::string_view date, time, timestamp; // date_format, time_format, timestamp_format
};
int StoreValue(const ValueView& v, const DeclaredType& source, SQLVAR& var,
               const DateTimePictures* pictures = nullptr);
// The text of a stored date, time or timestamp by the picture of its kind ('d', 't', 's'): false
// (out untouched) when the text is no value of that kind or the picture is empty.
bool PictureText(std::string_view stored, char kind, const DateTimePictures& pictures, std::string& out);

// How a fetch hands one result column to variables of one host type, chosen once per column and
// variable type rather than for every value: the common pairs (an integer into INT or BIGINT, a
// double into DOUBLE, a character column's text into a zero-terminated string, a stored date or
// timestamp into SQLDATETIME) are read straight from SQLite's value into the variable; a value of
// another kind than the pair expects, and every other pair, go through StoreValue.
enum class Delivery : std::uint8_t { General, Int32, Int64, Double, String, DateTimeStruct };
struct ColumnDelivery {
    const DeclaredType* source = nullptr; // the column's declared type
    std::int16_t host = -1;               // the variable type `how` was chosen for (nullable bit clear)
    Delivery how = Delivery::General;
};
// Columns first .. first+n-1 of a stepped statement's current row into vars[0 .. n-1], each as
// StoreValue(ViewColumn(stmt, first + c), *plan[c].source, vars[c], pictures) stores it, to the same bytes
// and indicators. plan[c].source must be set; the rest is kept up to date here. Answers the first
// negative code (its column's index in `failed`; the columns after it are not stored), else 101
// when any value was cut, else 0.
int StoreRow(sqlite3_stmt* stmt, int first, ColumnDelivery* plan, int n, SQLVAR* vars, int& failed,
             const DateTimePictures* pictures = nullptr);

// An input value owned by the engine, read from a client's variable.
struct HostValue {
    ValueKind kind = ValueKind::Null;
    std::int64_t i = 0;
    double d = 0.0;
    std::string bytes;          // Text (UTF-8 / 8-bit) or Blob content; a DT_VARIABLE name
    std::int16_t host_type = 0; // the DT_* code it was read from (nullable bit clear); with
                                // DT_UNSBIGINT a negative i is an unsigned value above INT64_MAX
};

// The host values the engine itself hands to its statements: an integer, a text.
inline HostValue IntValue(std::int64_t v) {
    HostValue h;
    h.kind = ValueKind::Integer;
    h.i = v;
    return h;
}
inline HostValue TextValue(std::string_view s) {
    HostValue h;
    h.kind = ValueKind::Text;
    h.bytes = std::string(s);
    return h;
}

// Reads an input variable. A negative indicator (-1), or no data pointer (how an SQLDA without indicators
// sends NULL), gives Null. Text forms are read up to the terminator within sqllen bytes (DT_STRING and the
// date/time texts) or as sqllen bytes (DT_FIXCHAR) or by their 2-byte length, never beyond sqllen.
// Date/time texts and SQLDATETIME become the canonical storage texts above; an invalid date or
// time answers -157. DT_DECIMAL becomes the exact digits as Text. A DT_VARIABLE answers 0 with
// kind Text, host_type DT_VARIABLE and the variable's name in `bytes` (read to its terminator,
// at most 128 bytes, whatever sqllen says): the caller resolves it.
int LoadHostVar(const SQLVAR& var, HostValue& out);

// Binds a host value to parameter `param_index` (1-based) with sqlite3_bind_*. An empty text or
// blob stays empty (never NULL). Unsigned 64-bit values above INT64_MAX bind in their storage form,
// the 8-byte BLOB (see the storage forms). Answers 0, or -78 when SQLite runs out of memory or the value is too big,
// -157 for any other refusal (an index out of range is a caller's fault). With `copy` false a
// text or blob is bound where it lies, without SQLite's copy: the value's bytes must then stay
// as they are until the parameter is bound anew, the bindings are cleared or the statement is
// finalized.
int BindValue(sqlite3_stmt* stmt, int param_index, const HostValue& value, bool copy = true);

// Converts a host value to the storage form of a column declared `target`, as an INSERT or UPDATE
// or a comparison with that column would: text to numbers for numeric columns, a date/time value
// to the date, time or timestamp text the column holds, range checks of the integer widths and of
// decimal precision. For callers that know a parameter's target column; BindValue alone keeps the
// value as sent. Answers 0 or -157.
int ConvertForColumn(HostValue& value, const DeclaredType& target);
// A converted value stored where a declared length holds (a variable of CHAR/VARCHAR/BINARY(n),
// counted in bytes, or NCHAR/NVARCHAR(n), counted in characters): cut to the length when
// `truncate`, otherwise -638 when it is longer. 0 when it fits.
int FitDeclaredLength(HostValue& value, const DeclaredType& target, bool truncate);

// The stored form of an UNSIGNED BIGINT above INT64_MAX: its value when p/n are such a BLOB.
constexpr std::size_t kUnsignedBlobBytes = 8;
inline bool UnsignedOfBlob(const char* p, std::size_t n, std::uint64_t& out) {
    if (n != kUnsignedBlobBytes || !p || (static_cast<unsigned char>(p[0]) & 0x80) == 0) return false;
    out = 0;
    for (std::size_t k = 0; k < n; ++k) out = out << 8 | static_cast<unsigned char>(p[k]);
    return true;
}

// An UNSIGNED BIGINT value above INT64_MAX travels as its 64 bits, the storage form that only an
// UNSIGNED BIGINT column (or a comparison with one) reads back as the value. For any other use of
// the value, `target` being the parameter's target column (sqltype 0 for none), this makes it its
// exact digits as text, which SQLite compares and computes with by value. Other values stay.
void KeepUnsignedValue(HostValue& value, const DeclaredType& target);

// Packed decimal of DT_DECIMAL: precision digits in (precision / 2 + 1) bytes, two digits per byte
// high nibble first, right-aligned, the last nibble the sign (0xC positive, 0xD negative; 0xF is
// read as positive). The digits are the value × 10^scale.
constexpr std::size_t DecimalStorage(int precision) {
    return static_cast<std::size_t>(precision / 2 + 1);
}
// Packs the decimal text (optional sign, digits, optional '.' and digits) rounded half away from
// zero to `scale`; false when it does not fit precision digits or the text is no number.
bool PackDecimal(std::string_view text, int precision, int scale, unsigned char* out);
// Unpacks into text ("-12.50"; no trailing zero trimming: exactly `scale` decimals); false for an
// invalid nibble.
bool UnpackDecimal(const unsigned char* in, int precision, int scale, std::string& out);

} // namespace types
} // namespace asaengine
