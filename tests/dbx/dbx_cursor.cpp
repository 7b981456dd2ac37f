// Commands and cursors through the interfaces: every column type's host type, subtype, length and
// getter, type mismatches, column numbers out of range, nulls, long values and the end of the data.
#include <cmath>
#include <cstring>

#include "tests/dbx/DbxTestSupport.h"

namespace dbxtest {
namespace {

using namespace orvan;

// Every test starts with a cursor that stands before the first of two rows: one next() reaches the
// row with values, a second the row of nulls. FRows is declared after FCommand, so it is destroyed
// first and the cursor goes before its command.
class Cursor : public TDbxTest {
protected:
    void SetUp() override {
        TDbxTest::SetUp();
        // The order of the columns is what the tests rely on: they address columns by number, from
        // 1 for c_char to 19 for c_blob. A column put in the middle shifts the numbers used in the
        // tests below.
        Exec("create table typed(c_char char(20), c_varchar varchar(10), c_int int, c_small smallint, "
             "c_tiny tinyint, c_big bigint, c_uint unsigned int, c_double double, c_float float, "
             "c_num numeric(10,2), c_money numeric(19,4), c_date date, c_time time, c_stamp timestamp, "
             "c_bit bit, c_bin binary(8), c_varbin varbinary(8), c_memo long varchar, c_blob long binary)");
        Exec("insert into typed values('abc', 'xy', -7, 12, 200, 1234567, 40000, 2.5, 0.25, 12.34, 99.125, "
             "'2024-02-29', '12:30:15.250', '2001-12-31 23:59:58.125', 1, 0x0102030405060708, 0x0a0b, "
             "'memo text', 0x00ff00)");
        // Naming c_int alone leaves the other 18 columns without a value, so the whole row reads
        // as null.
        Exec("insert into typed(c_int) values(null)");
        FCommand = NewCommand();
        FRows = Query(FCommand, "select * from typed");
    }
    TDbxRef<ISQLCommand> FCommand;
    TDbxRef<ISQLCursor> FRows;
};

// What the cursor is expected to report for one column; the name also serves as the trace text
// when a check fails.
struct TColumnCase {
    std::uint16_t Column;
    const char* Name;
    std::uint16_t Type;
    std::uint16_t SubType;
};

TEST_F(Cursor, EveryColumnTypeHasItsHostTypeAndSubtype) {
    // The five integer types, from tinyint to bigint and unsigned int, share fldINT32, and numeric
    // columns come as fldFLOAT. Only the two long types have a subtype other than 0.
    const TColumnCase Cases[] = {
        {1, "c_char", fldZSTRING, 0},
        {2, "c_varchar", fldZSTRING, 0},
        {3, "c_int", fldINT32, 0},
        {4, "c_small", fldINT32, 0},
        {5, "c_tiny", fldINT32, 0},
        {6, "c_big", fldINT32, 0},
        {7, "c_uint", fldINT32, 0},
        {8, "c_double", fldFLOAT, 0},
        {9, "c_float", fldFLOAT, 0},
        {10, "c_num", fldFLOAT, 0},
        {11, "c_money", fldFLOAT, 0},
        {12, "c_date", fldDATE, 0},
        {13, "c_time", fldTIME, 0},
        {14, "c_stamp", fldDATETIME, 0},
        {15, "c_bit", fldBOOL, 0},
        {16, "c_bin", fldBYTES, 0},
        {17, "c_varbin", fldBYTES, 0},
        {18, "c_memo", fldBLOB, fldstMEMO},
        {19, "c_blob", fldBLOB, fldstBINARY},
    };
    std::uint16_t Count = 0;
    ASSERT_EQ(FRows->getColumnCount(&Count), DBXERR_NONE);
    // A column added to the table without a case here stops the test at this point instead of
    // going unchecked.
    ASSERT_EQ(Count, std::size(Cases));
    for (const TColumnCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        // 99 is no expected type or subtype. Starting from 0 would hide a subtype that was not
        // written, since 0 is the right answer for most columns.
        std::uint16_t Type = 99, Sub = 99, NameLen = 0;
        ASSERT_EQ(FRows->getColumnType(C.Column, &Type, &Sub), DBXERR_NONE);
        EXPECT_EQ(Type, C.Type);
        EXPECT_EQ(Sub, C.SubType);
        ASSERT_EQ(FRows->getColumnNameLength(C.Column, &NameLen), DBXERR_NONE);
        // For "c_int" that is 5 characters and the terminator, so 6.
        EXPECT_EQ(NameLen, std::strlen(C.Name) + 1) << "the length counts the terminator";
        // getColumnName is given no buffer size, so the caller must provide the room. The longest
        // name here, c_varchar, needs 10 bytes.
        char Name[64];
        ASSERT_EQ(FRows->getColumnName(C.Column, Name), DBXERR_NONE);
        EXPECT_STREQ(Name, C.Name);
        LongBool Searchable = 0;
        ASSERT_EQ(FRows->isSearchable(C.Column, &Searchable), DBXERR_NONE);
        // True is -1 in a LongBool, not 1; the two long columns are the ones that cannot be
        // searched.
        EXPECT_EQ(Searchable, C.Type == fldBLOB ? 0 : -1);
    }
}

TEST_F(Cursor, LengthsPrecisionsAndScalesComeFromTheColumns) {
    struct TCase {
        std::uint16_t Column;
        std::uint32_t Length;
        std::int16_t Precision;
        std::int16_t Scale;
    };
    // A string column's length has room for the terminator: char(20) gives length 21 and precision
    // 20. The binary columns give 10 for a precision of 8. For numeric(10,2) the length is the 8
    // bytes of the double it is read as, the scale is 2 and the precision is reported as 0.
    const TCase Cases[] = {{1, 21, 20, 0}, {2, 11, 10, 0}, {3, 4, 0, 0},  {8, 8, 0, 0},
                           {10, 8, 0, 2},  {16, 10, 8, 0}, {17, 10, 8, 0}};
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Column);
        std::uint32_t Length = 0;
        // Most expected values are 0, so the variables start at -1 to show that the call wrote
        // them.
        std::int16_t Precision = -1, Scale = -1;
        EXPECT_EQ(FRows->getColumnLength(C.Column, &Length), DBXERR_NONE);
        EXPECT_EQ(FRows->getColumnPrecision(C.Column, &Precision), DBXERR_NONE);
        EXPECT_EQ(FRows->getColumnScale(C.Column, &Scale), DBXERR_NONE);
        EXPECT_EQ(Length, C.Length);
        EXPECT_EQ(Precision, C.Precision);
        EXPECT_EQ(Scale, C.Scale);
    }
}

TEST_F(Cursor, ColumnNumbersOutsideTheResultAnswer8) {
    // 0 and 20 lie directly outside the valid numbers 1 to 19, and 65535 is the largest number the
    // parameter can carry.
    for (std::uint16_t Column : {std::uint16_t(0), std::uint16_t(20), std::uint16_t(65535)}) {
        // The outputs have no starting value because only the status is looked at. No row has been
        // fetched either, so the getters must refuse the column number before they look for a row.
        std::uint16_t Type, Sub, Len16;
        std::uint32_t Len;
        std::int16_t P;
        char Buffer[64];
        std::int32_t V;
        LongBool Blank;
        EXPECT_EQ(FRows->getColumnType(Column, &Type, &Sub), DBXERR_OUTOFRANGE);
        EXPECT_EQ(FRows->getColumnNameLength(Column, &Len16), DBXERR_OUTOFRANGE);
        EXPECT_EQ(FRows->getColumnName(Column, Buffer), DBXERR_OUTOFRANGE);
        EXPECT_EQ(FRows->getColumnLength(Column, &Len), DBXERR_OUTOFRANGE);
        EXPECT_EQ(FRows->getColumnPrecision(Column, &P), DBXERR_OUTOFRANGE);
        EXPECT_EQ(FRows->getColumnScale(Column, &P), DBXERR_OUTOFRANGE);
        EXPECT_EQ(FRows->getLong(Column, &V, &Blank), DBXERR_OUTOFRANGE);
        EXPECT_EQ(FRows->getString(Column, Buffer, &Blank), DBXERR_OUTOFRANGE);
        EXPECT_EQ(FRows->getBlobSize(Column, &Len, &Blank), DBXERR_OUTOFRANGE);
        EXPECT_EQ(FRows->isSearchable(Column, &Blank), DBXERR_OUTOFRANGE);
    }
    // These three answer for every number.
    LongBool Flag = 5;
    // Columns 0 and 99 do not exist, yet both get an answer. The expected flag alternates between
    // -1 and 0 from call to call, so a value left over from the call before would fail.
    EXPECT_EQ(FRows->isNullable(0, &Flag), DBXERR_NONE);
    EXPECT_EQ(Flag, -1);
    EXPECT_EQ(FRows->isAutoIncrement(99, &Flag), DBXERR_NONE);
    EXPECT_EQ(Flag, 0);
    EXPECT_EQ(FRows->isBlobSizeExact(99, &Flag), DBXERR_NONE);
    EXPECT_EQ(Flag, -1);
    // This one is asked about a column that exists; the test says nothing about its answer for
    // other numbers.
    EXPECT_EQ(FRows->isReadOnly(1, &Flag), DBXERR_NONE);
    EXPECT_EQ(Flag, 0);
}

TEST_F(Cursor, EachGetterReadsItsTypeInTheHostFormat) {
    // The cursor starts before the first row, so the values can be read only after this step.
    ASSERT_EQ(FRows->next(), DBXERR_NONE);
    // 7 is neither of the two answers, 0 for a value and -1 for a null, so the flag must really be
    // written.
    LongBool Blank = 7;
    char Text[32];
    ASSERT_EQ(FRows->getString(1, Text, &Blank), DBXERR_NONE);
    EXPECT_EQ(Blank, 0);
    // The column is char(20) and the value has 3 characters. Comparing just those 3 leaves open
    // whether blanks follow them.
    EXPECT_EQ(String(Text).substr(0, 3), "abc");
    EXPECT_EQ(GetString(*FRows, 2), "xy");
    EXPECT_EQ(GetLong(*FRows, 3), -7);
    EXPECT_EQ(GetLong(*FRows, 4), 12);
    // 200 does not fit a signed byte and would read as -56 if taken for one; 40000 in column 7
    // would likewise turn into -25536 in a signed 16-bit integer.
    EXPECT_EQ(GetLong(*FRows, 5), 200);
    EXPECT_EQ(GetLong(*FRows, 6), 1234567);
    EXPECT_EQ(GetLong(*FRows, 7), 40000);
    double D = 0;
    ASSERT_EQ(FRows->getDouble(8, &D, &Blank), DBXERR_NONE);
    // 2.5 and 0.25 have exact binary forms, so equality is right here. 12.34 has none, which is
    // why the numeric columns are compared with a tolerance.
    EXPECT_EQ(D, 2.5);
    ASSERT_EQ(FRows->getDouble(9, &D, &Blank), DBXERR_NONE);
    EXPECT_EQ(D, 0.25);
    ASSERT_EQ(FRows->getDouble(10, &D, &Blank), DBXERR_NONE);
    EXPECT_NEAR(D, 12.34, 1e-9);
    ASSERT_EQ(FRows->getDouble(11, &D, &Blank), DBXERR_NONE);
    EXPECT_NEAR(D, 99.125, 1e-9);
    std::int32_t Day = 0;
    ASSERT_EQ(FRows->getDate(12, &Day, &Blank), DBXERR_NONE);
    // 693594 is the number of 30 December 1899 in this count, and 29 February 2024 comes 45351
    // days later, which makes 738945.
    EXPECT_EQ(Day, 693594 + 45351) << "2024-02-29 as days from 1 January of year 1 (that day is 1)";
    std::int32_t Ms = 0;
    ASSERT_EQ(FRows->getTime(13, &Ms, &Blank), DBXERR_NONE);
    // 12:30:15 is 45015 seconds, so 45015000 is expected; with the stored .250 it would be
    // 45015250.
    EXPECT_EQ(Ms, (12 * 3600 + 30 * 60 + 15) * 1000) << "the milliseconds of the stored time are dropped";
    TSQLTimeStamp TS{};
    ASSERT_EQ(FRows->getTimeStamp(14, &TS, &Blank), DBXERR_NONE);
    EXPECT_EQ(TS.Year, 2001);
    EXPECT_EQ(TS.Month, 12);
    EXPECT_EQ(TS.Day, 31);
    EXPECT_EQ(TS.Hour, 23);
    EXPECT_EQ(TS.Minute, 59);
    EXPECT_EQ(TS.Second, 58);
    // The fraction is in milliseconds, .125 giving 125. Unlike getTime, getTimeStamp keeps it.
    EXPECT_EQ(TS.Fractions, 125u);
    std::int16_t Short = -1;
    // A bit column has the type fldBOOL and is read with getShort, as 0 or 1.
    ASSERT_EQ(FRows->getShort(15, &Short, &Blank), DBXERR_NONE);
    EXPECT_EQ(Short, 1);
    std::uint8_t Bytes[16] = {};
    ASSERT_EQ(FRows->getBytes(16, Bytes, &Blank), DBXERR_NONE);
    const std::uint8_t Bin[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(std::memcmp(Bytes, Bin, 8), 0);
    // The stored value has 2 bytes in a column of 8. With the buffer filled beforehand, byte 8,
    // the first one past the column's width, shows whether the getter wrote too far.
    std::memset(Bytes, 0xEE, sizeof Bytes);
    ASSERT_EQ(FRows->getBytes(17, Bytes, &Blank), DBXERR_NONE);
    EXPECT_EQ(Bytes[0], 0x0a);
    EXPECT_EQ(Bytes[1], 0x0b);
    EXPECT_EQ(Bytes[8], 0xEE) << "nothing beyond the column's bytes is written";
    std::uint32_t Size = 0;
    ASSERT_EQ(FRows->getBlobSize(18, &Size, &Blank), DBXERR_NONE);
    EXPECT_EQ(Blank, 0);
    EXPECT_EQ(Size, 9u);
    char Memo[16] = {};
    // The size from getBlobSize is passed on as the number of bytes to read. It is the 9
    // characters of the text without a terminator, so the string is built from pointer and length.
    ASSERT_EQ(FRows->getBlob(18, Memo, &Blank, Size), DBXERR_NONE);
    EXPECT_EQ(String(Memo, Size), "memo text");
    ASSERT_EQ(FRows->getBlobSize(19, &Size, &Blank), DBXERR_NONE);
    EXPECT_EQ(Size, 3u);
    // The value begins and ends with a zero byte. Starting from 9 proves that those zeros were
    // written, and the first one that the value is not cut like a C string.
    std::uint8_t Blob[3] = {9, 9, 9};
    ASSERT_EQ(FRows->getBlob(19, Blob, &Blank, 3), DBXERR_NONE);
    EXPECT_EQ(Blob[0], 0);
    EXPECT_EQ(Blob[1], 0xff);
    EXPECT_EQ(Blob[2], 0);
}

// Whatever pictures the user set for dates as text, the driver reads the same date, time and
// timestamp.
TEST_F(Cursor, TheDateFormatOptionsNeverChangeTheDatesRead) {
    // Each picture loses something: the first has a two-digit year, the second no seconds and the
    // third no time of day. Values taken from such text could not match the expectations below.
    Exec("set temporary option date_format = 'Mm/Dd/YY'");
    Exec("set temporary option time_format = 'hh:nn aa'");
    Exec("set temporary option timestamp_format = 'DD.MM.YYYY'");
    auto Command = NewCommand();
    // The options are set before this query runs, so it needs a cursor of its own; FRows was
    // opened earlier. The condition leaves out the row of nulls.
    auto Rows = Query(Command, "select c_date, c_time, c_stamp from typed where c_date is not null");
    ASSERT_EQ(Rows->next(), DBXERR_NONE);
    LongBool Blank = 7;
    std::int32_t Day = 0;
    ASSERT_EQ(Rows->getDate(1, &Day, &Blank), DBXERR_NONE);
    EXPECT_EQ(Day, 693594 + 45351);
    std::int32_t Ms = 0;
    ASSERT_EQ(Rows->getTime(2, &Ms, &Blank), DBXERR_NONE);
    EXPECT_EQ(Ms, (12 * 3600 + 30 * 60 + 15) * 1000);
    TSQLTimeStamp TS{};
    ASSERT_EQ(Rows->getTimeStamp(3, &TS, &Blank), DBXERR_NONE);
    EXPECT_EQ(TS.Year, 2001);
    EXPECT_EQ(TS.Month, 12);
    EXPECT_EQ(TS.Day, 31);
    // The picture 'DD.MM.YYYY' has no place for the time, so these parts can only come from the
    // stored value.
    EXPECT_EQ(TS.Hour, 23);
    EXPECT_EQ(TS.Minute, 59);
    EXPECT_EQ(TS.Second, 58);
    EXPECT_EQ(TS.Fractions, 125u);
}

TEST_F(Cursor, AGetterOfAnotherTypeAnswers6AndGetBlobSizeAnswers2) {
    // With a row of values fetched, a refusal below is due to the column's type and not to a
    // missing row or a null.
    ASSERT_EQ(FRows->next(), DBXERR_NONE);
    char Buffer[64];
    std::uint8_t Any[64];
    LongBool Blank;
    std::uint32_t Size;
    EXPECT_EQ(FRows->getString(3, Buffer, &Blank), DBXERR_TYPEMISMATCH) << "getString on an integer";
    EXPECT_EQ(FRows->getLong(1, Any, &Blank), DBXERR_TYPEMISMATCH);
    // An integer column is not converted for the caller: neither the shorter nor the
    // floating-point getter accepts it, only getLong.
    EXPECT_EQ(FRows->getShort(3, Any, &Blank), DBXERR_TYPEMISMATCH);
    EXPECT_EQ(FRows->getDouble(3, Any, &Blank), DBXERR_TYPEMISMATCH);
    // Date, time and timestamp are separate types as well. A timestamp cannot be read as its date
    // part, nor a date as a timestamp at midnight.
    EXPECT_EQ(FRows->getDate(14, Any, &Blank), DBXERR_TYPEMISMATCH);
    EXPECT_EQ(FRows->getTime(12, Any, &Blank), DBXERR_TYPEMISMATCH);
    EXPECT_EQ(FRows->getTimeStamp(12, Any, &Blank), DBXERR_TYPEMISMATCH);
    EXPECT_EQ(FRows->getBytes(1, Any, &Blank), DBXERR_TYPEMISMATCH);
    EXPECT_EQ(FRows->getBlob(1, Any, &Blank, 4), DBXERR_TYPEMISMATCH);
    // On the same string column getBlob reports a type mismatch and getBlobSize an unmapped type,
    // so a caller cannot test both for one code.
    EXPECT_EQ(FRows->getBlobSize(1, &Size, &Blank), DBXERR_UNMAPPEDTYPE);
    // Column 10 is the numeric one, and even there no BCD value is given; its value comes through
    // getDouble.
    EXPECT_EQ(FRows->getBcd(10, Any, &Blank), DBXERR_NOTSUPPORTED);
    EXPECT_EQ(FRows->SetOption(eCurObjectAttrName, 0), DBXERR_NOTSUPPORTED);
    std::int16_t Len;
    EXPECT_EQ(FRows->GetOption(eCurObjectAttrName, Any, 4, &Len), DBXERR_NOTSUPPORTED);
}

TEST_F(Cursor, NullsAreBlankAndOnlyDateAndTimeWriteZero) {
    // The second step leads to the row inserted with nulls.
    ASSERT_EQ(FRows->next(), DBXERR_NONE);
    ASSERT_EQ(FRows->next(), DBXERR_NONE);
    LongBool Blank = 0;
    char Text[32];
    std::memset(Text, 'q', sizeof Text);
    EXPECT_EQ(FRows->getString(1, Text, &Blank), DBXERR_NONE);
    EXPECT_EQ(Blank, -1);
    EXPECT_EQ(Text[0], 'q') << "nothing written for a null";
    std::int32_t V = 55;
    // The flag still holds -1 from the string, so it is cleared to make this call set it again.
    Blank = 0;
    EXPECT_EQ(FRows->getLong(3, &V, &Blank), DBXERR_NONE);
    EXPECT_EQ(Blank, -1);
    EXPECT_EQ(V, 55);
    // For a null, getLong leaves the caller's 55 alone, while getDate and getTime overwrite it
    // with 0. Callers must go by the flag, since 0 is also the time of midnight.
    V = 55;
    EXPECT_EQ(FRows->getDate(12, &V, &Blank), DBXERR_NONE);
    EXPECT_EQ(Blank, -1);
    EXPECT_EQ(V, 0);
    V = 55;
    EXPECT_EQ(FRows->getTime(13, &V, &Blank), DBXERR_NONE);
    EXPECT_EQ(V, 0);
    std::uint32_t Size = 77;
    Blank = 0;
    EXPECT_EQ(FRows->getBlobSize(18, &Size, &Blank), DBXERR_NONE);
    EXPECT_EQ(Blank, -1);
    Blank = 0;
    EXPECT_EQ(FRows->getBlob(19, Text, &Blank, 4), DBXERR_NONE);
    EXPECT_EQ(Blank, -1);
}

TEST_F(Cursor, NextPastTheLastRowAnswers10AndAddsNoMessage) {
    EXPECT_EQ(FRows->next(), DBXERR_NONE);
    EXPECT_EQ(FRows->next(), DBXERR_NONE);
    // The table has two rows, so the third call is the first past the end. Asking again gives the
    // same answer, and the end of the data leaves no error text behind.
    EXPECT_EQ(FRows->next(), DBXERR_EOF);
    EXPECT_EQ(FRows->next(), DBXERR_EOF);
    EXPECT_EQ(ErrorText(*FRows), "");
}

TEST_F(Cursor, AnUnmappableColumnTypeAnswers2AndTheOtherColumnsStayReadable) {
    TDbxRef<ISQLCommand> C = NewCommand();
    TDbxRef<ISQLCursor> Rows;
    // The status reports the nvarchar column, but the statement did run. A caller that drops the
    // cursor on any status other than DBXERR_NONE would lose the readable columns.
    EXPECT_EQ(C->executeImmediate("select 5 as n, cast('wide' as nvarchar(10)) as w", Rows.Put()),
              DBXERR_UNMAPPEDTYPE);
    ASSERT_TRUE(Rows) << "the cursor is handed out with the result";
    std::uint16_t Type = 99, Sub = 99;
    // Describing the column succeeds; the unknown type shows in the answer and not in the status.
    EXPECT_EQ(Rows->getColumnType(2, &Type, &Sub), DBXERR_NONE);
    EXPECT_EQ(Type, fldUNKNOWN);
    ASSERT_EQ(Rows->next(), DBXERR_NONE);
    EXPECT_EQ(GetLong(*Rows, 1), 5);
    char Buffer[64];
    LongBool Blank;
    EXPECT_EQ(Rows->getString(2, Buffer, &Blank), DBXERR_TYPEMISMATCH);
}

TEST_F(Cursor, A64BitValueBeyondThe32BitRangeIsRefusedNotCut) {
    Exec("create table big(b bigint, u unsigned int)");
    Exec("insert into big values(2147483647, 2147483647)");
    // 4294967297 is 2^32 + 1, so its low 32 bits alone would read as a harmless 1. 3000000000 fits
    // the unsigned column but would come out as -1294967296.
    Exec("insert into big values(4294967297, 3000000000)");
    Exec("insert into big values(-2147483648, 0)");
    TDbxRef<ISQLCommand> C = NewCommand();
    // Descending order puts the row that is refused first, so the two limits read after it also
    // show that a refused value does not stop the cursor.
    TDbxRef<ISQLCursor> Rows = Query(C, "select b, u from big order by b desc");
    ASSERT_EQ(Rows->next(), DBXERR_NONE);
    std::int32_t V = 0;
    LongBool Blank = 0;
    EXPECT_EQ(Rows->getLong(1, &V, &Blank), DBXERR_SQLERROR);
    // The message is fetched from the command here and from the cursor below, and both ways lead
    // to the same text. The second one names the column that was refused.
    EXPECT_NE(ErrorText(*C).find("outside the 32-bit integer range"), String::npos);
    EXPECT_EQ(Rows->getLong(2, &V, &Blank), DBXERR_SQLERROR);
    EXPECT_NE(ErrorText(*Rows).find("\"u\""), String::npos) << "the message is the cursor's command's";
    ASSERT_EQ(Rows->next(), DBXERR_NONE);
    EXPECT_EQ(GetLong(*Rows, 1), 2147483647);
    EXPECT_EQ(GetLong(*Rows, 2), 2147483647);
    ASSERT_EQ(Rows->next(), DBXERR_NONE);
    // Written as a subtraction because 2147483648 does not fit an int, so the minus sign would
    // apply to a wider type.
    EXPECT_EQ(GetLong(*Rows, 1), -2147483647 - 1);
    EXPECT_EQ(GetLong(*Rows, 2), 0);
}

TEST_F(Cursor, ALongValueIsReadWholeThroughItsStream) {
    Exec("create table longs(id int, m long varchar, b long binary)");
    TDbxRef<ISQLCommand> Ins = NewCommand();
    ASSERT_EQ(Ins->prepare("insert into longs values(1, ?, ?)", 2), DBXERR_NONE) << ErrorText(*Ins);
    String Text;
    // Both values are longer than 65535 bytes, so a 16-bit length could not hold them. The
    // repeating alphabet makes a lost or repeated piece show, unless its length is a multiple of
    // 26.
    for (int i = 0; i < 100000; ++i)
        Text += static_cast<char>('a' + i % 26);
    String Bytes(70000, '\0');
    // Steps of 7 pass through all 256 byte values before repeating, so the data is full of zero
    // bytes and a length found by looking for a terminator would be wrong.
    for (std::size_t i = 0; i < Bytes.size(); ++i)
        Bytes[i] = static_cast<char>(i * 7);
    // The memo is bound with length 0 and still arrives with all 100000 characters, so its end is
    // found by the terminator. The binary value needs its length given, as it contains zeros.
    ASSERT_EQ(Ins->setParameter(1, 0, paramIN, fldBLOB, fldstMEMO, 0, 0, 0, Text.data(), 0), DBXERR_NONE);
    ASSERT_EQ(Ins->setParameter(2, 0, paramIN, fldBLOB, fldstBINARY, 0, 0,
                                static_cast<std::uint32_t>(Bytes.size()), Bytes.data(), 0),
              DBXERR_NONE);
    // An insert has no result set: execute succeeds and leaves the holder empty.
    TDbxRef<ISQLCursor> None;
    ASSERT_EQ(Ins->execute(None.Put()), DBXERR_NONE) << ErrorText(*Ins);
    EXPECT_FALSE(None);
    TDbxRef<ISQLCommand> C = NewCommand();
    TDbxRef<ISQLCursor> Rows = Query(C, "select m, b from longs");
    ASSERT_EQ(Rows->next(), DBXERR_NONE);
    std::uint32_t Size = 0;
    LongBool Blank = 0;
    ASSERT_EQ(Rows->getBlobSize(1, &Size, &Blank), DBXERR_NONE) << ErrorText(*C);
    ASSERT_EQ(Size, Text.size());
    String Read(Size, '\0');
    ASSERT_EQ(Rows->getBlob(1, Read.data(), &Blank, Size), DBXERR_NONE);
    EXPECT_EQ(Read, Text);
    ASSERT_EQ(Rows->getBlobSize(2, &Size, &Blank), DBXERR_NONE);
    ASSERT_EQ(Size, Bytes.size());
    // Filled with a nonzero byte, so that the zeros in the value have to be written by getBlob.
    String ReadBytes(Size, '\x55');
    ASSERT_EQ(Rows->getBlob(2, ReadBytes.data(), &Blank, Size), DBXERR_NONE);
    EXPECT_EQ(ReadBytes, Bytes);
    // Reading again starts at the beginning again.
    String Again(10, '\0');
    // Column 2 has been read in between and a shorter length is asked for; the answer is
    // "abcdefghij", not a continuation of the first read.
    ASSERT_EQ(Rows->getBlob(1, Again.data(), &Blank, 10), DBXERR_NONE);
    EXPECT_EQ(Again, Text.substr(0, 10));
}

TEST_F(Cursor, TrimBlanksFromTheParametersCutsTrailingBlanksOfStrings) {
    struct TCase {
        const char* Params;
        const char* Expected;
    };
    // Only the first case cuts the three trailing blanks. The value "yes" does not turn trimming
    // on, nor does leaving the parameter out, and the two leading blanks stay in all cases.
    for (const TCase& T :
         {TCase{";trimblanks=ON", "  abc"}, TCase{";TrimBlanks=yes", "  abc   "}, TCase{"", "  abc   "}}) {
        SCOPED_TRACE(T.Params);
        // The setting is part of the connect parameters, so each case needs a connection of its
        // own.
        TDbxRef<ISQLConnection> Conn = NewConnection();
        ASSERT_EQ(Conn->connect((ServerParams() + T.Params).c_str(), "DBA", TestPassword().c_str()),
                  DBXERR_NONE)
            << ErrorText(*Conn);
        TDbxRef<ISQLCommand> C;
        ASSERT_EQ(Conn->getSQLCommand(C.Put()), DBXERR_NONE);
        TDbxRef<ISQLCursor> Rows = Query(C, "select '  abc   ' as s");
        ASSERT_EQ(Rows->next(), DBXERR_NONE);
        EXPECT_EQ(GetString(*Rows, 1), T.Expected);
        // The cursor and the command are let go first, so that nothing of this case is still open
        // on the connection when it disconnects.
        Rows.Reset();
        C.Reset();
        EXPECT_EQ(Conn->disconnect(), DBXERR_NONE);
    }
}

} // namespace
} // namespace dbxtest
