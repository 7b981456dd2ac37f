// Every column type through TAsaDataset's fields on the bundled engine: a value is read, changed by
// an edit and posted, and read back both through a new dataset and by the server's own comparison,
// at the limits of each type and as NULL. A write a SQL Anywhere column cannot hold is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "platform/rtl/DateTime.h"
#include "tests/asa/datasets_Support.h"

namespace {

using namespace orvan;

// Stored and Read must name one value, and so must Written and Literal: the first of each pair
// goes to or comes from the server as SQL, the second passes through the field. Stored and Literal
// are pasted into statements as they stand, so text and dates carry their own quotes.
struct TTypeCase {
    const char* Name;
    const char* Column;  // the column's declared type
    const char* Stored;  // the row's value as SQL
    Variant Read;        // what the field shows for it
    Variant Written;     // what the edit writes
    const char* Literal; // the written value as SQL, which the server compares the column with
};

Variant Day(int Y, int M, int D) {
    return Variant::FromDateTime(EncodeDate(Y, M, D));
}
Variant Moment(int Y, int Mo, int D, int H, int Mi, int S, int Ms) {
    return Variant::FromDateTime(EncodeDateTime(Y, Mo, D, H, Mi, S, Ms));
}
// EncodeTime alone leaves the day part zero, which is what a time column's field is expected to
// show.
Variant Clock(int H, int Mi, int S, int Ms) {
    return Variant::FromDateTime(EncodeTime(H, Mi, S, Ms));
}
Variant Bytes(std::initializer_list<std::uint8_t> B) {
    return Variant::FromBytes(TBytes(B));
}

// The variant type number is part of the text, so a mismatch between values that print alike still
// shows in a failure message.
std::string Show(const Variant& V) {
    if (V.IsNull())
        return "<null>";
    if (VarIsArray(V)) {
        std::string S = "bytes";
        // The high bound is the last index, not the count, hence the inclusive comparison.
        for (int I = 0; I <= VarArrayHighBound(V, 1); ++I)
            S += " " + std::to_string(VarArrayGet(V, {I}).AsInteger());
        return S;
    }
    return V.AsString() + " (type " + std::to_string(V.VarType()) + ")";
}

// Byte arrays are compared through their printed elements, so an array never matches a scalar or
// NULL. For scalars NULL matches nothing, not even another NULL, so a field that is unexpectedly
// empty fails the check.
bool Same(const Variant& A, const Variant& B) {
    if (VarIsArray(A) || VarIsArray(B))
        return Show(A) == Show(B);
    return !A.IsNull() && !B.IsNull() && A == B;
}

// The lowest int is written as -2147483647 - 1 because 2147483648 does not fit an int literal.
// 9007199254740993 is 2^53 + 1, which a double cannot hold, so a bigint passed through floating
// point would come back changed. numeric(19,4) is expected as Currency and numeric(12,2) as a
// double. Read and Written differ in each case; with equal values a lost edit would go unnoticed.
const TTypeCase TypeCases[] = {
    {"integer", "int", "-2147483648", Variant(-2147483647 - 1), Variant(2147483647), "2147483647"},
    {"smallint", "smallint", "-32768", Variant(-32768), Variant(32767), "32767"},
    {"bigint", "bigint", "-9223372036854775807", Variant(std::int64_t(-9223372036854775807LL)),
     Variant(std::int64_t(9007199254740993LL)), "9007199254740993"},
    {"double", "double", "1.5e300", Variant(1.5e300), Variant(-2.25e-300), "-2.25e-300"},
    {"numeric as money", "numeric(19,4)", "123456789012.3456", Variant(Currency::FromDouble(123456789012.3456)),
     Variant(Currency::FromDouble(-0.0001)), "-0.0001"},
    {"numeric", "numeric(12,2)", "1234567890.12", Variant(1234567890.12), Variant(-7.25), "-7.25"},
    {"date before 1900", "date", "'1850-03-01'", Day(1850, 3, 1), Day(9999, 12, 31), "'9999-12-31'"},
    {"date of year 1", "date", "'0001-01-01'", Day(1, 1, 1), Day(2024, 2, 29), "'2024-02-29'"},
    {"time with milliseconds", "time", "'12:34:56.789'", Clock(12, 34, 56, 789), Clock(23, 59, 59, 999),
     "'23:59:59.999'"},
    {"midnight", "time", "'00:00:00'", Clock(0, 0, 0, 0), Clock(0, 0, 0, 1), "'00:00:00.001'"},
    {"timestamp before 1900", "timestamp", "'1776-07-04 12:00:00.250'", Moment(1776, 7, 4, 12, 0, 0, 250),
     Moment(9999, 12, 31, 23, 59, 59, 999), "'9999-12-31 23:59:59.999'"},
    {"timestamp of the epoch", "timestamp", "'1899-12-30 00:00:00'", Moment(1899, 12, 30, 0, 0, 0, 0),
     Moment(1, 1, 1, 0, 0, 0, 1), "'0001-01-01 00:00:00.001'"},
    {"bit", "bit", "1", Variant(true), Variant(false), "0"},
    {"varchar", "varchar(10)", "'abc'", Variant("abc"), Variant("abcdefghij"), "'abcdefghij'"},
    {"binary", "binary(4)", "0x01020304", Bytes({1, 2, 3, 4}), Bytes({9, 0, 7, 255}), "0x090007ff"},
    {"nvarchar", "nvarchar(8)", "'\xc3\xa4\xc3\xb6\xc3\xbc'", Variant("\xc3\xa4\xc3\xb6\xc3\xbc"),
     Variant("\xe6\x97\xa5\xe6\x9c\xac\xe2\x82\xacx"), "'\xe6\x97\xa5\xe6\x9c\xac\xe2\x82\xacx'"},
};

// SetUp runs for each test, so every one starts on a fresh database and creates the tables it
// needs.
class DatasetFields : public dstest::TDatasetTest {};

TEST_F(DatasetFields, EveryColumnTypeReadsEditsPostsAndReadsBack) {
    int N = 0;
    for (const TTypeCase& C : TypeCases) {
        SCOPED_TRACE(C.Name);
        const String Table = "t" + std::to_string(++N);
        Exec("create table " + Table + " (id int primary key, v " + C.Column + ")");
        // Row 2 starts as NULL so that the edits below cover both replacing a value and filling an
        // empty column.
        Exec("insert into " + Table + " values (1, " + C.Stored + "), (2, null)");
        Exec("commit");
        auto DS = Dataset("select id, v from " + Table + " order by id", false);
        DS->Open();
        // The field object follows the cursor: the same pointer serves row 1 and row 2 through the
        // moves below.
        TField* V = DS->FieldByName("v");
        EXPECT_TRUE(Same(V->AsVariant(), C.Read)) << Show(V->AsVariant()) << " read, " << Show(C.Read) << " stored";
        DS->Next();
        EXPECT_TRUE(V->IsNull()) << "NULL reads as NULL";
        DS->First();
        DS->Edit();
        V->SetAsVariant(C.Written);
        DS->Post();
        DS->Next();
        DS->Edit();
        V->SetAsVariant(C.Read);
        DS->Post();
        DS->Close();

        auto Back = Dataset("select id, v from " + Table + " order by id");
        Back->Open();
        EXPECT_TRUE(Same(Back->FieldByName("v")->AsVariant(), C.Written))
            << Show(Back->FieldByName("v")->AsVariant()) << " read back, " << Show(C.Written) << " written";
        // The server's own comparison catches a conversion that is wrong in the same way on
        // writing and on reading, which the read back alone would let pass.
        EXPECT_EQ(Int("select count(*) from " + Table + " where id = 1 and v = " + C.Literal), 1)
            << "the server holds " << C.Literal;
        Back->Next();
        EXPECT_TRUE(Same(Back->FieldByName("v")->AsVariant(), C.Read)) << "the NULL row took the first value";

        // And back to NULL.
        Back->Close();
        // Reopening puts the cursor on the row with id 1, thanks to the order by, so Edit needs no
        // move first.
        DS->Open();
        DS->Edit();
        DS->FieldByName("v")->Clear();
        DS->Post();
        DS->Close();
        EXPECT_EQ(Int("select count(*) from " + Table + " where id = 1 and v is null"), 1);
    }
}

// The conversions at the edges the engine does not reach, on the column definitions it describes: a
// Boolean slot holding 2, a binary slot whose length says less than its size, a wide-string slot too
// small for the text, and the date part a time and a date write.
TEST_F(DatasetFields, SlotsAtTheirEdges) {
    Exec("create table e (b bit, bin binary(8), w nvarchar(5), t time, d date)");
    TAsaSQL Describe(nullptr);
    Describe.SetSession(Session.get());
    // Preparing is enough to get the column definitions; the statement is never opened and the
    // table stays empty.
    ASSERT_TRUE(Describe.Prepare("select b, bin, w, t, d from e")) << Describe.LastError();
    ASSERT_EQ(Describe.FieldDefs().Count(), 5);
    const TOrvanFieldDef& Bit = *Describe.FieldDefs().Items(0);
    const TOrvanFieldDef& Bin = *Describe.FieldDefs().Items(1);
    const TOrvanFieldDef& Wide = *Describe.FieldDefs().Items(2);
    const TOrvanFieldDef& Time = *Describe.FieldDefs().Items(3);
    const TOrvanFieldDef& Date = *Describe.FieldDefs().Items(4);

    std::uint8_t Slot[16] = {2};
    // B starts at neither 0 nor 1, so a conversion that wrote nothing would be noticed.
    std::int16_t B = 7;
    TAsaFieldFormats::RecBufToField(Bit, Slot, &B);
    EXPECT_EQ(B, 1);
    B = -3;
    TAsaFieldFormats::FieldToRecBuf(Bit, Slot, &B);
    EXPECT_EQ(Slot[0], 1);

    // Ten bytes are a two-byte length, low byte first, and the eight bytes of the column.
    ASSERT_EQ(Bin.Size(), 10);
    // The length says 3, so only abc counts and the x bytes are leftovers. The two 0x55 bytes lie
    // behind the ten-byte slot and reveal an overrun.
    std::uint8_t Row[12] = {3, 0, 'a', 'b', 'c', 'x', 'x', 'x', 'x', 'x', 0x55, 0x55};
    std::uint8_t Field[9] = {};
    Field[8] = 0xEE;
    TAsaFieldFormats::RecBufToField(Bin, Row, Field);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(Field), 8), std::string("abc\0\0\0\0\0", 8))
        << "what lies past the value's length is not shown";
    EXPECT_EQ(Field[8], 0xEE) << "nothing past the field";
    const std::uint8_t Eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    TAsaFieldFormats::FieldToRecBuf(Bin, Row, Eight);
    EXPECT_EQ(Row[0] | (Row[1] << 8), 8);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(Row + 2), 8), std::string("\1\2\3\4\5\6\7\10", 8));
    EXPECT_EQ(Row[10], 0x55) << "nothing past the slot";

    // 21 leaves room for five characters of up to four UTF-8 bytes each and the closing zero.
    ASSERT_EQ(Wide.Size(), 21);
    std::uint8_t Utf8[24];
    std::memset(Utf8, 0x55, sizeof Utf8);
    // Twelve characters of two bytes need 24 bytes, but the slot has 20 for text, so the last two
    // characters are dropped.
    const std::u16string Long(12, u'\u00e4');
    TAsaFieldFormats::FieldToRecBuf(Wide, Utf8, Long.c_str());
    EXPECT_EQ(std::strlen(reinterpret_cast<char*>(Utf8)), 20u) << "ten whole characters of two bytes";
    EXPECT_EQ(Utf8[21], 0x55) << "nothing past the slot";

    Tsqldatetime Stamp{};
    // A time field counts milliseconds since midnight: 43200005 is 12:00:00.005, and its 5 ms
    // become 5000 microseconds in the stamp.
    const std::int32_t Noon = 12 * 3600000 + 5;
    TAsaFieldFormats::FieldToRecBuf(Time, reinterpret_cast<std::uint8_t*>(&Stamp), &Noon);
    EXPECT_EQ(Stamp.year, 0);
    EXPECT_EQ(Stamp.hour, 12);
    EXPECT_EQ(Stamp.microsecond, 5000u);
    // A date field counts days, and DateDelta is the count for 1899-12-30. The stamp's month is
    // zero-based, so December is 11.
    const std::int32_t EpochDay = DateDelta;
    TAsaFieldFormats::FieldToRecBuf(Date, reinterpret_cast<std::uint8_t*>(&Stamp), &EpochDay);
    EXPECT_EQ(Stamp.year, 1899);
    EXPECT_EQ(Stamp.month, 11);
    EXPECT_EQ(Stamp.day, 30);
    std::int32_t Back = 0;
    TAsaFieldFormats::RecBufToField(Date, reinterpret_cast<const std::uint8_t*>(&Stamp), &Back);
    EXPECT_EQ(Back, DateDelta);
}

// A date or time stamp past the year 9999 has no SQL Anywhere form: the write is refused and the row
// keeps what it had.
TEST_F(DatasetFields, AValuePastTheYear9999IsRefusedAndTheRowKeepsItsValue) {
    Exec("create table d (id int primary key, day date, ts timestamp)");
    Exec("insert into d values (1, '2000-01-02', '2000-01-02 03:04:05')");
    Exec("commit");
    auto DS = Dataset("select id, day, ts from d", false);
    DS->Open();
    // A TDateTime counts days, so adding 1 gives the first day of the year 10000.
    const TDateTime Beyond = EncodeDate(9999, 12, 31) + 1;
    for (const char* Name : {"day", "ts"}) {
        SCOPED_TRACE(Name);
        DS->Edit();
        // The refusal comes when the field is set, before Post, and leaves the dataset in edit
        // state. The Post that follows must succeed with the old value and ends the edit before
        // the next column's turn.
        EXPECT_THROW(DS->FieldByName(Name)->SetAsDateTime(Beyond), EConvertError);
        DS->Post();
    }
    EXPECT_EQ(Int("select count(*) from d where day = '2000-01-02' and ts = '2000-01-02 03:04:05'"), 1);
}

} // namespace
