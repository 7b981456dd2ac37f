// Conversions between value kinds and host types, the packed decimal format, the bounds of input
// reads and the conversion of host values to a column's storage form.
#include "tests/engine/types_TestSupport.h"

namespace typestest {
namespace {

// Values are built by hand and sent through the conversion functions in both directions. On the
// way out, a ValueView as a column would give it goes through StoreValue into a host variable,
// guided by the column's declared type. On the way in, LoadHostVar reads a host variable into a
// HostValue, ConvertForColumn gives that the column's storage form and BindValue hands it to
// SQLite. Most tests walk a table of cases, and those with host variables use guard bytes behind
// the data to catch writes past the end.
ValueView Int(std::int64_t i) {
    ValueView v;
    v.kind = ValueKind::Integer;
    v.i = i;
    return v;
}
ValueView Real(double d) {
    ValueView v;
    v.kind = ValueKind::Real;
    v.d = d;
    return v;
}
// The view only borrows the characters, so the text must outlive it; string literals do. The
// length leaves out the terminator, and a null pointer is not allowed because strlen reads it.
ValueView Text(const char* s) {
    ValueView v;
    v.kind = ValueKind::Text;
    v.p = s;
    v.n = std::strlen(s);
    return v;
}

// A value stored into a DT_STRING of 64 bytes: the text a client sees, or the code.
std::string AsString(const ValueView& v, const char* decl = "") {
    // The 64 bytes leave room for every text expected here, so a truncation code can only mean
    // that something else went wrong.
    GuardedVar out(DT_STRING, 64, 64);
    const int rc = StoreValue(v, ParseDeclaredType(decl), out.var);
    // Tested before the code is looked at, so a refused conversion is held to the same bound as a
    // successful one.
    EXPECT_TRUE(out.GuardIntact());
    // The code becomes part of the text, so a caller's failed comparison prints it.
    if (rc != 0) return "rc " + std::to_string(rc);
    // The string ends at the terminator that StoreValue wrote: the buffer starts out filled with
    // guard bytes and has no zero of its own.
    return std::string(reinterpret_cast<const char*>(out.Data()));
}

// The declared type decides the text: the integer 12 shows as "12.00" in a numeric(10,2) column,
// and -1 shows as 18446744073709551615 in an unsigned bigint one.
TEST(TypesConversions, NumbersShowAsTextTheWayTheirColumnsDeclareThem) {
    struct Case {
        ValueView v;
        const char* decl;
        const char* text;
    };
    // The rounding cases belong to output only. Here 2.675 gives 2.68 because its decimal text is
    // rounded, whereas ConvertForColumn, tested further down, rounds the exact binary value and
    // gives 2.67. Changing one side to match the other breaks one of the two tests.
    const Case cases[] = {
        {Int(42), "", "42"},
        {Int(INT64_MIN), "bigint", "-9223372036854775808"},
        {Int(-1), "unsigned bigint", "18446744073709551615"}, // the bits of an unsigned value
        {Int(12), "numeric(10,2)", "12.00"},
        {Real(12.5), "numeric(10,2)", "12.50"},
        // A double in a NUMERIC column is the decimal it was written as (2.675, held as the double
        // just below it), and rounds as that decimal does.
        {Real(2.675), "numeric(10,2)", "2.68"},
        {Real(1.005), "numeric(10,2)", "1.01"},
        {Real(0.1 + 0.2), "numeric(10,2)", "0.30"},
        {Real(-2.675), "numeric(10,2)", "-2.68"},
        {Text("3.14159"), "decimal(6,3)", "3.142"},
        {Real(0.1), "double", "0.1"},
        {Real(static_cast<float>(0.1)), "real",
         "0.1"}, // a REAL column shows its float, not the widened double
        {Real(1e300), "", "1e+300"},
        {Real(-0.5), "", "-0.5"},
        {Text("abc"), "numeric(10,2)", "abc"}, // not a number: shown as stored
    };
    for (const Case& c : cases)
        EXPECT_EQ(AsString(c.v, c.decl), c.text) << c.decl;
}

// The whole text has to be a number: blanks around it, a sign and an exponent are accepted,
// trailing letters, a second sign and empty text are not. "inf" and "nan" are refused too,
// although strtod would take them.
TEST(TypesConversions, TextBecomesANumberOnlyWhenItIsOne) {
    struct Case {
        const char* text;
        std::int16_t type;
        int rc;
        double value; // read back in the type
    };
    // The limits are tested one step outside: 2147483648 is one more than an INT holds, and
    // 18446744073709551616 one more than an unsigned 64-bit integer. 1e39 is a valid double but
    // beyond the largest float, about 3.4e38. A fraction is cut, not rounded, so "4.9" becomes 4.
    const Case cases[] = {
        {"42", DT_INT, 0, 42},
        {"  -17 ", DT_INT, 0, -17},
        {"+8", DT_SMALLINT, 0, 8},
        {"1e3", DT_INT, 0, 1000},
        {"4.9", DT_INT, 0, 4},
        {"2147483648", DT_INT, SQLE_CONVERSION_ERROR, 0},
        {"18446744073709551615", DT_UNSBIGINT, 0, 18446744073709551615.0},
        {"18446744073709551616", DT_UNSBIGINT, SQLE_CONVERSION_ERROR, 0},
        {"abc", DT_INT, SQLE_CONVERSION_ERROR, 0},
        {"", DT_INT, SQLE_CONVERSION_ERROR, 0},
        {"12abc", DT_BIGINT, SQLE_CONVERSION_ERROR, 0},
        {"--1", DT_INT, SQLE_CONVERSION_ERROR, 0},
        {"inf", DT_DOUBLE, SQLE_CONVERSION_ERROR, 0},
        {"nan", DT_DOUBLE, SQLE_CONVERSION_ERROR, 0},
        {"0.25", DT_DOUBLE, 0, 0.25},
        {"1e39", DT_FLOAT, SQLE_CONVERSION_ERROR, 0},
        {"1", DT_BIT, 0, 1},
        {"x", DT_BIT, SQLE_CONVERSION_ERROR, 0},
        {"300", DT_TINYINT, SQLE_CONVERSION_ERROR, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "' -> " + std::to_string(c.type));
        // Eight bytes hold the widest type in the table, so one size serves all of them.
        GuardedVar out(c.type, 8, 8);
        // Clears the data area only; the guard bytes behind it keep their pattern for the check
        // below.
        std::memset(out.Data(), 0, 8);
        // An empty declared type gives no hint about the column, so the text and the variable's
        // type alone decide the result.
        EXPECT_EQ(StoreValue(Text(c.text), DeclaredType{}, out.var), c.rc);
        EXPECT_TRUE(out.GuardIntact());
        // After a refusal there is no value to compare; the code and the guard bytes have been
        // checked already.
        if (c.rc != 0) continue;
        double got = 0;
        // The bytes must be read back in the width and signedness of the type stored. DT_FLOAT
        // occurs only in a failing case and has no branch, so a new successful case of another
        // type needs one here, or it is compared as 0.
        switch (c.type) {
        case DT_INT:
            got = out.As<std::int32_t>();
            break;
        case DT_SMALLINT:
            got = out.As<std::int16_t>();
            break;
        case DT_BIGINT:
            got = static_cast<double>(out.As<std::int64_t>());
            break;
        case DT_UNSBIGINT:
            // A double has 53 bits of precision, so 18446744073709551615 becomes 2^64 here and in
            // the expected literal alike, and the two compare equal.
            got = static_cast<double>(out.As<std::uint64_t>());
            break;
        case DT_DOUBLE:
            got = out.As<double>();
            break;
        case DT_BIT:
        case DT_TINYINT:
            got = out.As<std::uint8_t>();
            break;
        default:
            break;
        }
        EXPECT_EQ(got, c.value);
    }
}

// SQLite stores signed 64-bit integers, so the largest unsigned value is held as -1 and only the
// declared type tells the two apart.
TEST(TypesConversions, UnsignedBigintStorageReadsBackUnsignedInEveryNumericForm) {
    const DeclaredType ubig = ParseDeclaredType("unsigned bigint");
    GuardedVar d(DT_DOUBLE, 8, 8);
    EXPECT_EQ(StoreValue(Int(-1), ubig, d.var), 0);
    EXPECT_EQ(d.As<double>(), 18446744073709551615.0);
    // The value has 20 digits, the precision asked for. For decimals sqllen carries the precision
    // in its low byte and the scale in its high one, so 20 means no decimals.
    GuardedVar dec(DT_DECIMAL, DecimalStorage(20), 20);
    EXPECT_EQ(StoreValue(Int(-1), ubig, dec.var), 0);
    std::string text;
    ASSERT_TRUE(UnpackDecimal(dec.Data(), 20, 0, text));
    EXPECT_EQ(text, "18446744073709551615");
    GuardedVar small(DT_SMALLINT, 2, 2);
    // Read as unsigned, the value is far beyond a SMALLINT. If the declared type were ignored, the
    // -1 would fit and this would pass wrongly.
    EXPECT_EQ(StoreValue(Int(-1), ubig, small.var), SQLE_CONVERSION_ERROR);
    // The same bits in a signed column are the signed value.
    EXPECT_EQ(StoreValue(Int(-1), ParseDeclaredType("bigint"), small.var), 0);
    EXPECT_EQ(small.As<std::int16_t>(), -1);
}

// Three stored forms, lower-case text, upper-case text and sixteen raw bytes, must give the same
// output. The bytes follow the order of the digits in the text, with no group reversed.
TEST(TypesConversions, AUniqueIdentifierIsItsSixteenBytesForBinaryVariablesAndItsTextForTextOnes) {
    const DeclaredType uuid = ParseDeclaredType("uniqueidentifier");
    ASSERT_TRUE(uuid.uuid);
    const std::string text = "0f8fad5b-d9cb-469f-a165-70867728950e";
    // The length is given explicitly so that the string is these sixteen bytes whatever their
    // values.
    const std::string bytes("\x0f\x8f\xad\x5b\xd9\xcb\x46\x9f\xa1\x65\x70\x86\x77\x28\x95\x0e", 16);
    ValueView stored_text;
    stored_text.kind = ValueKind::Text;
    stored_text.p = text.data();
    stored_text.n = text.size();
    const std::string upper = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    // Takes over the length along with the kind, which holds because both spellings have 36
    // characters.
    ValueView stored_upper = stored_text;
    stored_upper.p = upper.data();
    ValueView stored_bytes;
    stored_bytes.kind = ValueKind::Blob;
    stored_bytes.p = bytes.data();
    stored_bytes.n = bytes.size();
    for (const ValueView& v : {stored_text, stored_upper, stored_bytes}) {
        // Eighteen bytes are a two-byte length and the sixteen of the value.
        GuardedVar bin(DT_BINARY, 18, 18);
        EXPECT_EQ(StoreValue(v, uuid, bin.var), 0);
        // The prefix is 16 with its low byte first, and it does not count its own two bytes.
        EXPECT_EQ(bin.Bytes(18), std::string("\x10\x00", 2) + bytes);
        EXPECT_TRUE(bin.GuardIntact());
        // Exactly 36 characters and the terminator. The text comes out in lower case even when it
        // was stored in upper case.
        GuardedVar str(DT_STRING, 37, 37);
        EXPECT_EQ(StoreValue(v, uuid, str.var), 0);
        EXPECT_EQ(str.Bytes(37), text + std::string(1, '\0'));
        // A variable too short for the bytes gets what fits and the cut is reported.
        GuardedVar shortbin(DT_BINARY, 10, 10);
        EXPECT_EQ(StoreValue(v, uuid, shortbin.var), SQLE_TRUNCATED);
        EXPECT_TRUE(shortbin.GuardIntact());
    }
    // Anything else stored in such a column is no value of it.
    const std::string junk = "not a uuid";
    ValueView bad;
    bad.kind = ValueKind::Text;
    bad.p = junk.data();
    bad.n = junk.size();
    // The variable is large enough, so the error can only come from the stored text.
    GuardedVar out(DT_BINARY, 18, 18);
    EXPECT_EQ(StoreValue(bad, uuid, out.var), SQLE_CONVERSION_ERROR);
    // The stored value is valid this time; it is the integer target that has no form for an
    // identifier.
    GuardedVar integer(DT_INT, 4, 4);
    EXPECT_EQ(StoreValue(stored_text, uuid, integer.var), SQLE_CONVERSION_ERROR);
}

TEST(TypesConversions, BlobsDoNotBecomeNumbersOrDates) {
    const char bytes[] = {1, 2, 3};
    ValueView blob;
    blob.kind = ValueKind::Blob;
    blob.p = bytes;
    blob.n = 3;
    for (std::int16_t t :
         {DT_INT, DT_DOUBLE, DT_DECIMAL, DT_DATE, DT_TIMESTAMP_STRUCT, DT_BIT, DT_VARIABLE}) {
        // For a decimal, sqllen is precision and scale, not a byte count: 10 means ten digits
        // without decimals. The other types get the size of the data area.
        GuardedVar out(t, 32, t == DT_DECIMAL ? 10 : 32);
        EXPECT_EQ(StoreValue(blob, DeclaredType{}, out.var), SQLE_CONVERSION_ERROR) << t;
        EXPECT_TRUE(out.GuardIntact());
    }
}

// Two digits share a byte, and the low half of the last byte is the sign, C for plus and D for
// minus. With precision 10 and scale 2, 12.5 is the number 1250, filled up with zeros on the left:
// 00 00 00 01 25 0C.
TEST(TypesConversions, PackedDecimalsHaveTheSignInTheLastNibble) {
    struct Case {
        const char* text;
        int p, s;
        bool ok;
        std::string bytes;
        const char* back; // UnpackDecimal of the bytes
    };
    // Digits beyond the scale are rounded half away from zero, so -0.005 becomes -0.01, and zero
    // takes the plus sign. Precision is tested after rounding, which is why 999.995 fails where
    // 999.994 fits. The 35-digit case leaves the bytes empty and is checked only by unpacking it
    // again.
    const Case cases[] = {
        {"12.5", 10, 2, true, std::string("\x00\x00\x00\x01\x25\x0C", 6), "12.50"},
        {"-12.5", 10, 2, true, std::string("\x00\x00\x00\x01\x25\x0D", 6), "-12.50"},
        {"-0.005", 5, 2, true, std::string("\x00\x00\x1D", 3), "-0.01"},
        {"0.004", 5, 2, true, std::string("\x00\x00\x0C", 3), "0.00"},
        {"999.995", 5, 2, false, "", nullptr}, // rounds to 1000.00: six digits
        {"999.994", 5, 2, true, std::string("\x99\x99\x9C", 3), "999.99"},
        {"1000", 5, 2, false, "", nullptr},
        {"7", 1, 0, true, std::string("\x7C", 1), "7"},
        {"1.5e2", 4, 0, true, std::string("\x00\x15\x0C", 3), "150"},
        {"12345678901234567890123456789012345", 35, 0, true, "", "12345678901234567890123456789012345"},
        {"abc", 10, 2, false, "", nullptr},
        {"1.2.3", 10, 2, false, "", nullptr},
        {"5", 3, 4, false, "", nullptr}, // scale beyond precision
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Four extra bytes with a known pattern follow the storage, so a write past its end can be
        // seen.
        std::string packed(DecimalStorage(c.p) + 4, '\x77');
        auto* out = reinterpret_cast<unsigned char*>(packed.data());
        // Checked together with the extra bytes for refused inputs too, because PackDecimal must
        // stay within its storage even when it fails.
        EXPECT_EQ(PackDecimal(c.text, c.p, c.s, out), c.ok);
        EXPECT_EQ(packed.substr(DecimalStorage(c.p)), std::string(4, '\x77')); // nothing past the storage
        if (!c.ok) continue;
        if (!c.bytes.empty()) {
            EXPECT_EQ(packed.substr(0, DecimalStorage(c.p)), c.bytes);
        }
        std::string back;
        ASSERT_TRUE(UnpackDecimal(out, c.p, c.s, back));
        EXPECT_EQ(back, c.back);
    }
    // Precision 3 takes two bytes, three digits and a sign. The first array has A where a digit
    // belongs, the second has 3 where the sign belongs; both must be refused.
    const unsigned char bad_digit[] = {0x0A, 0x0C};
    const unsigned char bad_sign[] = {0x01, 0x23};
    std::string text;
    EXPECT_FALSE(UnpackDecimal(bad_digit, 3, 0, text));
    EXPECT_FALSE(UnpackDecimal(bad_sign, 3, 0, text));
}

TEST(TypesConversions, InputReadsStayInsideTheVariable) {
    // The same HostValue serves every block, so each load has to replace what the last one left.
    // The binary block shows it: it expects no bytes right after "wxyz" was loaded.
    HostValue hv;
    { // No terminator within sqllen: exactly sqllen bytes.
        // The bytes behind the four characters are guard bytes, not zeros, so a read that looked
        // for a terminator would bring them along.
        GuardedVar in(DT_STRING, 4, 4);
        in.SetBytes("abcd");
        // A fresh GuardedVar starts with an arbitrary indicator; 0 marks the variable as holding a
        // value.
        in.indicator = 0;
        ASSERT_EQ(LoadHostVar(in.var, hv), 0);
        EXPECT_EQ(hv.bytes, "abcd");
    }
    { // A length prefix claiming more than the variable holds is cut to the variable.
        // Six bytes are the two-byte length and four characters, so the claimed 1000 must be cut
        // to 4.
        GuardedVar in(DT_VARCHAR, 6, 6);
        in.SetPrefixed("wxyz");
        const std::uint16_t lie = 1000;
        std::memcpy(in.Data(), &lie, 2);
        in.indicator = 0;
        ASSERT_EQ(LoadHostVar(in.var, hv), 0);
        EXPECT_EQ(hv.bytes, "wxyz");
    }
    { // A binary variable too small for its length prefix carries nothing.
        // One byte cannot even hold the length prefix. The result is an empty blob, which is a
        // value and not NULL.
        GuardedVar in(DT_BINARY, 1, 1);
        in.indicator = 0;
        ASSERT_EQ(LoadHostVar(in.var, hv), 0);
        EXPECT_EQ(hv.kind, ValueKind::Blob);
        EXPECT_TRUE(hv.bytes.empty());
    }
    { // Fixed char: all sqllen bytes, blanks included.
        GuardedVar in(DT_FIXCHAR, 5, 5);
        in.SetBytes("ab   ");
        in.indicator = 0;
        ASSERT_EQ(LoadHostVar(in.var, hv), 0);
        EXPECT_EQ(hv.bytes, "ab   ");
    }
    { // A connection variable's name, for the caller to resolve; the place's described length
      // (4 for an INT place) does not cut it.
        GuardedVar in(DT_VARIABLE, 16, 4);
        // The explicit count of 11 keeps the terminator in the string; it is what ends the name,
        // as sqllen says nothing about it.
        in.SetBytes(std::string("blobparam1\0", 11));
        in.indicator = 0;
        ASSERT_EQ(LoadHostVar(in.var, hv), 0);
        // The type is kept with the name so that a caller can tell it from ordinary text and look
        // the variable up.
        EXPECT_EQ(hv.host_type, DT_VARIABLE);
        EXPECT_EQ(hv.bytes, "blobparam1");
    }
    { // A name longer than any identifier is refused, not read on.
        // With a sqllen of 0 and 199 characters before the terminator, the limit on a name's
        // length is all that stops the read.
        GuardedVar in(DT_VARIABLE, 200, 0);
        in.SetBytes(std::string(199, 'v') + '\0');
        in.indicator = 0;
        EXPECT_EQ(LoadHostVar(in.var, hv), SQLE_CONVERSION_ERROR);
    }
    { // Negative indicators other than -1 are NULL too; the nullable bit does not matter.
        // The nullable bit is part of the type code and must be masked off before the type is
        // recognised.
        GuardedVar in(static_cast<std::int16_t>(DT_INT | DT_NULLABLE), 4, 4);
        in.Set(std::int32_t{9});
        in.indicator = -2;
        ASSERT_EQ(LoadHostVar(in.var, hv), 0);
        EXPECT_EQ(hv.kind, ValueKind::Null);
    }
    {
        // The length packs precision 5 into the low byte and scale 2 into the high one, which
        // takes three bytes of storage.
        GuardedVar in(DT_DECIMAL, 3, 5 | 2 << 8);
        in.SetBytes("\x0A\x00\x0C");
        in.indicator = 0;
        EXPECT_EQ(LoadHostVar(in.var, hv), SQLE_CONVERSION_ERROR);
    }
    {
        // A type code the engine does not know is refused, not read as raw bytes.
        GuardedVar in(999, 4, 4);
        in.indicator = 0;
        EXPECT_EQ(LoadHostVar(in.var, hv), SQLE_CONVERSION_ERROR);
    }
}

TEST(TypesConversions, TimestampStructuresBindAsTheirStorageTexts) {
    struct Case {
        SQLDATETIME in;
        const char* text;
    };
    // The month counts from zero as in the structure, so 2 stands for March in the texts below.
    auto stamp = [](int y, int mo0, int d, int h, int mi, int s, std::uint32_t us) {
        SQLDATETIME t{};
        t.year = static_cast<std::uint16_t>(y);
        t.month = static_cast<std::uint8_t>(mo0);
        t.day = static_cast<std::uint8_t>(d);
        t.hour = static_cast<std::uint8_t>(h);
        t.minute = static_cast<std::uint8_t>(mi);
        t.second = static_cast<std::uint8_t>(s);
        t.microsecond = us;
        return t;
    };
    // The text is as short as the value allows: zero microseconds are left out, and at midnight
    // the time is too. A year of 0 means there is no date, so only the time is written, and a
    // structure of zeros gives "00:00:00", not an empty text.
    const Case cases[] = {
        {stamp(2024, 2, 1, 10, 30, 15, 250000), "2024-03-01 10:30:15.250000"},
        {stamp(2024, 2, 1, 10, 30, 15, 0), "2024-03-01 10:30:15"},
        {stamp(2024, 2, 1, 0, 0, 0, 0), "2024-03-01"},
        {stamp(0, 0, 0, 7, 0, 0, 0), "07:00:00"},
        {stamp(0, 0, 0, 0, 0, 0, 0), "00:00:00"},
    };
    for (const Case& c : cases) {
        GuardedVar in(DT_TIMESTAMP_STRUCT, sizeof(SQLDATETIME), sizeof(SQLDATETIME));
        in.Set(c.in);
        in.indicator = 0;
        HostValue hv;
        ASSERT_EQ(LoadHostVar(in.var, hv), 0);
        EXPECT_EQ(hv.kind, ValueKind::Text);
        EXPECT_EQ(hv.bytes, c.text);
    }
}

// ConvertForColumn changes the value in place. The expected kind and content are therefore
// compared after failures as well, where the value must still be what was passed in.
TEST(TypesConversions, HostValuesTakeTheStorageFormOfTheirColumn) {
    struct Case {
        HostValue in;
        const char* decl;
        int rc;
        ValueKind kind;
        std::int64_t i;
        std::string bytes;
    };
    auto text = [](const char* s) {
        HostValue v;
        v.kind = ValueKind::Text;
        v.bytes = s;
        v.host_type = DT_STRING;
        return v;
    };
    // The host type matters for negative numbers: -1 from a DT_UNSBIGINT variable is the largest
    // unsigned value and fits an unsigned bigint column, while -1 from a DT_BIGINT is out of range
    // there.
    auto integer = [](std::int64_t i, std::int16_t host = DT_BIGINT) {
        HostValue v;
        v.kind = ValueKind::Integer;
        v.i = i;
        v.host_type = host;
        return v;
    };
    auto dbl = [](double d) {
        HostValue v;
        v.kind = ValueKind::Real;
        v.d = d;
        v.host_type = DT_DOUBLE;
        return v;
    };
    const HostValue real = dbl(2.5);
    // Decimals are stored as text with exactly the declared scale, so 2.5 becomes "2.50". In
    // numeric(5,2) three digits are left before the point, so 1234.5 is refused while 123.456
    // rounds to 123.46. A double going into an integer column loses its fraction, a bit column
    // turns 5 into 1, and a column without a declared type takes the text unchanged.
    const Case cases[] = {
        {text("42"), "integer", 0, ValueKind::Integer, 42, ""},
        {text("x"), "integer", SQLE_CONVERSION_ERROR, ValueKind::Text, 0, "x"},
        {integer(70000), "smallint", SQLE_CONVERSION_ERROR, ValueKind::Integer, 70000, ""},
        {integer(-1), "tinyint", SQLE_CONVERSION_ERROR, ValueKind::Integer, -1, ""},
        {integer(-1, DT_UNSBIGINT), "unsigned bigint", 0, ValueKind::Integer, -1, ""}, // UINT64_MAX, as bits
        {integer(-1), "unsigned bigint", SQLE_CONVERSION_ERROR, ValueKind::Integer, -1, ""},
        {text("18446744073709551615"), "unsigned bigint", 0, ValueKind::Integer, -1, ""},
        {integer(5), "bit", 0, ValueKind::Integer, 1, ""},
        {real, "integer", 0, ValueKind::Integer, 2, ""},
        {real, "numeric(5,2)", 0, ValueKind::Text, 0, "2.50"},
        // A double rounds from its exact binary value, half away from zero: 3.125 and -0.625 are
        // ties, 2.675 is held as 2.67499999...
        {dbl(3.125), "numeric(5,2)", 0, ValueKind::Text, 0, "3.13"},
        {dbl(-0.625), "numeric(5,2)", 0, ValueKind::Text, 0, "-0.63"},
        {dbl(2.675), "numeric(5,2)", 0, ValueKind::Text, 0, "2.67"},
        {dbl(0.1 + 0.2), "numeric(5,2)", 0, ValueKind::Text, 0, "0.30"},
        {dbl(1e-300), "numeric(5,2)", 0, ValueKind::Text, 0, "0.00"},
        {text("123.456"), "numeric(5,2)", 0, ValueKind::Text, 0, "123.46"},
        {text("1234.5"), "numeric(5,2)", SQLE_CONVERSION_ERROR, ValueKind::Text, 0, "1234.5"},
        {text("2024-03-01"), "timestamp", 0, ValueKind::Text, 0, "2024-03-01 00:00:00"},
        {text("2024-03-01 10:00:00"), "date", 0, ValueKind::Text, 0, "2024-03-01"},
        {text("2024-03-01 10:00:00"), "time", 0, ValueKind::Text, 0, "10:00:00"},
        {text("10:00"), "date", SQLE_CONVERSION_ERROR, ValueKind::Text, 0, "10:00"},
        {integer(7), "varchar(10)", 0, ValueKind::Text, 0, "7"},
        {text("raw"), "binary(3)", 0, ValueKind::Blob, 0, "raw"},
        {text("as sent"), "", 0, ValueKind::Text, 0, "as sent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.decl) + " <- " + c.in.bytes + "/" + std::to_string(c.in.i));
        // A copy, because the cases are constant and the conversion writes to its argument.
        HostValue v = c.in;
        EXPECT_EQ(ConvertForColumn(v, ParseDeclaredType(c.decl)), c.rc);
        EXPECT_EQ(v.kind, c.kind);
        // An integer lives in i and text or a blob in bytes; the other member means nothing for
        // that kind and is not compared.
        if (c.kind == ValueKind::Integer)
            EXPECT_EQ(v.i, c.i);
        else
            EXPECT_EQ(v.bytes, c.bytes);
    }
}

TEST(TypesConversions, EmptyTextAndBlobBindAsValuesNotNull) {
    MemoryDb db;
    db.Exec("CREATE TABLE t(a varchar(5), b long binary)");
    sqlite3_stmt* ins = db.Prepare("INSERT INTO t VALUES (?1, ?2)");
    // Only the kinds are set, so the contents are empty. SQLite binds NULL when it is given a null
    // data pointer, so BindValue must not pass one on for an empty value.
    HostValue text, blob;
    text.kind = ValueKind::Text;
    blob.kind = ValueKind::Blob;
    ASSERT_EQ(BindValue(ins, 1, text), 0);
    ASSERT_EQ(BindValue(ins, 2, blob), 0);
    ASSERT_EQ(sqlite3_step(ins), SQLITE_DONE);
    sqlite3_finalize(ins);
    sqlite3_stmt* sel = db.Prepare("SELECT a, b, a IS NULL, b IS NULL FROM t");
    ASSERT_EQ(sqlite3_step(sel), SQLITE_ROW);
    EXPECT_EQ(ViewColumn(sel, 0).kind, ValueKind::Text);
    // The view may point into the statement's current row, so the statement is finalized only
    // after its last use.
    const ValueView b = ViewColumn(sel, 1);
    EXPECT_EQ(b.kind, ValueKind::Blob);
    EXPECT_NE(b.p, nullptr); // callers may copy from it without asking
    EXPECT_EQ(b.n, 0u);
    // Asks SQLite itself, so that the result does not rest on ViewColumn alone.
    EXPECT_EQ(sqlite3_column_int(sel, 2), 0);
    EXPECT_EQ(sqlite3_column_int(sel, 3), 0);
    sqlite3_finalize(sel);

    sqlite3_stmt* one = db.Prepare("SELECT ?1");
    // Parameters count from 1 and the statement has just one, so index 2 is out of range. The
    // error from SQLite comes back as a conversion error.
    EXPECT_EQ(BindValue(one, 2, text), SQLE_CONVERSION_ERROR); // no such parameter
    sqlite3_finalize(one);
}

TEST(TypesConversions, OutputWithoutDataOnlySetsTheIndicator) {
    // Zeroing the structure leaves sqldata null, which is the case under test: a caller that wants
    // the indicator but no data.
    SQLVAR var{};
    std::int16_t ind = 77;
    var.sqltype = DT_STRING;
    var.sqllen = 10;
    var.sqlind = &ind;
    EXPECT_EQ(StoreValue(Text("hello"), DeclaredType{}, var), 0);
    // The 77 set above must be replaced by 0, meaning not null and not cut.
    EXPECT_EQ(ind, 0);
}

TEST(TypesConversions, ZeroLengthTextVariablesTakeNothingAndReportTheCut) {
    // With no data bytes the storage is all guard, so even a lone terminator written to it would
    // be noticed.
    GuardedVar out(DT_STRING, 0, 0);
    EXPECT_EQ(StoreValue(Text("abc"), DeclaredType{}, out.var), SQLE_TRUNCATED);
    // After a cut the indicator holds the full length of the value, here the three characters of
    // "abc", so a client can learn the size it needs.
    EXPECT_EQ(out.indicator, 3);
    EXPECT_TRUE(out.GuardIntact());
    // A single byte has no room for the two-byte length prefix, so nothing of the value can be
    // stored.
    GuardedVar bin(DT_BINARY, 1, 1);
    EXPECT_EQ(StoreValue(Text("abc"), DeclaredType{}, bin.var), SQLE_TRUNCATED);
    EXPECT_TRUE(bin.GuardIntact());
}

TEST(TypesConversions, CutIndicatorsStopAt32767) {
    // The length must exceed the largest 16-bit indicator. Stored without a limit, 40000 would
    // wrap to -25536, and a negative indicator means NULL to a client.
    const std::string big(40000, 'z');
    ValueView v;
    v.kind = ValueKind::Text;
    v.p = big.data();
    v.n = big.size();
    GuardedVar out(DT_STRING, 10, 10);
    EXPECT_EQ(StoreValue(v, DeclaredType{}, out.var), SQLE_TRUNCATED);
    EXPECT_EQ(out.indicator, 32767);
}

} // namespace
} // namespace typestest
