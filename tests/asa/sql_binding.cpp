// TAsaSQL type mapping and binding: library types to column definitions, host-variable sizes and codes
// by generation, input and output binding against the bundled engine, long host values through
// session variables in 32765-byte chunks, and the one-shot execution behind them.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/rtl/DateTime.h"
#include "tests/asa/sql_Support.h"
#include "tests/support/CaseName.h"

namespace sqltest {
namespace {

// --- the mapping of library types, on SQLVARs as a library describes them ----------------------------

class TMappingSQL : public TCountingSQL {
public:
    using TAsaSQL::InternalGetVariableExtType;
    using TAsaSQL::InternalGetVariableLength;
    using TAsaSQL::InternalInitFieldDef;
    using TCountingSQL::TCountingSQL;
};

// One row of the mapping table: a described type code and raw length word go in, and the column
// definition expected from them comes out. For DT_DECIMAL, Len is not a byte count but precision
// in the low byte and scale in the high byte.
struct TMapCase {
    std::int16_t Type;
    std::uint16_t Len;
    TOrvanFieldTypes DataType;
    // Ext is the type code the column is fetched in, without the nullable bit. Size is the bytes
    // of its slot in the record, so it includes a terminator or length word where the form has
    // one.
    int Ext, Size, Display, Precision, Decimals;
};

// What CTest and a failure show for the case.
void PrintTo(const TMapCase& C, std::ostream* Os) {
    *Os << "sqltype " << C.Type << " sqllen " << C.Len;
}

class SqlTypeMapping : public ::testing::TestWithParam<TMapCase> {};

// Describes the same column twice, once not null and once nullable, and checks both the
// definitions and the SQLVARs, which InternalInitFieldDef rewrites in place. No session is set, so
// the mapping has to work from the SQLVAR alone.
TEST_P(SqlTypeMapping, ALibraryTypeBecomesItsDefinitionAndFetchForm) {
    const TMapCase& C = GetParam();
    TMappingSQL SQL(nullptr);
    SQL.SetBlobSize(100); // long size of cursor columns: BlobSize + 4
    // The descriptor ends in a run of SQLVARs, so it is laid over raw storage sized for two of
    // them. The storage must be aligned for Tsqlda and start zeroed, because the test fills in
    // only part of each SQLVAR.
    alignas(Tsqlda) unsigned char Storage[AsaSqldaSize(2)] = {};
    auto* Sqlda = reinterpret_cast<Tsqlda*>(Storage);
    Sqlda->sqln = Sqlda->sqld = 2;
    for (int Nullable = 0; Nullable < 2; ++Nullable) {
        Tsqlvar& V = Sqlda->sqlvar[Nullable];
        // Bit 0 of sqltype is the nullable flag and the type codes themselves are even, so or-ing
        // in 0 or 1 gives the two variants without changing the type.
        V.sqltype = static_cast<std::int16_t>(C.Type | Nullable);
        V.sqllen = C.Len;
        std::memcpy(V.sqlname.data, "col", 3);
        // The name is copied without a terminator, so this length alone says where it ends.
        V.sqlname.length = 3;
    }
    TOrvanFieldDefs Defs;
    // Both calls add to the same Defs. That makes the second "col" a duplicate, which must come
    // out as "col_1" so that each column can still be found by name.
    SQL.InternalInitFieldDef(Defs, true, SQL.BlobSize() + 4, Sqlda, 0);
    SQL.InternalInitFieldDef(Defs, true, SQL.BlobSize() + 4, Sqlda, 1);
    ASSERT_EQ(Defs.Count(), 2);
    for (int Nullable = 0; Nullable < 2; ++Nullable) {
        const TOrvanFieldDef* D = Defs.Items(Nullable);
        EXPECT_EQ(D->DataType(), C.DataType);
        EXPECT_EQ(D->ExtDataType(), C.Ext);
        EXPECT_EQ(D->Size(), C.Size);
        EXPECT_EQ(D->DisplayLen(), C.Display);
        EXPECT_EQ(D->Precision(), C.Precision);
        EXPECT_EQ(D->Decimals(), C.Decimals);
        EXPECT_EQ(D->Nulls(), Nullable == 1);
        // The SQLVAR now describes the fetched form, keeping the nullable bit.
        EXPECT_EQ(Sqlda->sqlvar[Nullable].sqltype, C.Ext | Nullable);
        EXPECT_EQ(Sqlda->sqlvar[Nullable].sqllen, C.Size);
    }
    EXPECT_EQ(Defs.Items(0)->Name(), "col");
    EXPECT_EQ(Defs.Items(1)->Name(), "col_1");
}

// Slot size of the date and time types: date, time and timestamp are all fetched in this one
// structure.
constexpr int DT = sizeof(Tsqldatetime);
// How the sizes come about: text of up to 8192 bytes gets its length plus a terminator (8192 gives
// 8193), and longer text becomes a memo of 100 + 4 = 104 bytes. Binary adds a two-byte length word
// (10 gives 12). National text shows a quarter of its bytes, rounded down (400 gives 100, 10 gives
// 2). Of the decimals here, those with scale 4 and precision 10, 19 or 20 are currency, while
// (18,4) and (19,2) are floats.
INSTANTIATE_TEST_SUITE_P(
    Types, SqlTypeMapping,
    ::testing::Values(
        TMapCase{DT_DATE, 10, ntDate, 390, DT, 10, 0, 0}, TMapCase{DT_TIME, 8, ntTime, 390, DT, 8, 0, 0},
        TMapCase{DT_TIMESTAMP, 26, ntDateTime, 390, DT, 19, 0, 0},
        TMapCase{DT_TIMESTAMP_STRUCT, DT, ntDateTime, 390, DT, 19, 0, 0},
        TMapCase{DT_VARCHAR, 8192, ntString, 460, 8193, 8192, 0, 0},
        TMapCase{DT_VARCHAR, 8193, ntMemo, 460, 104, 0, 0, 0},
        TMapCase{DT_FIXCHAR, 10, ntString, 460, 11, 10, 0, 0},
        TMapCase{DT_STRING, 1, ntString, 460, 2, 1, 0, 0},
        TMapCase{DT_LONGVARCHAR, 32767, ntMemo, 460, 104, 0, 0, 0},
        // A described length beyond 32767 reads negative in 16 bits: a long value, never a negative slot.
        TMapCase{DT_VARCHAR, 40000, ntMemo, 460, 104, 0, 0, 0},
        TMapCase{DT_DOUBLE, 8, ntFloat, 480, 8, 10, 0, 0}, TMapCase{DT_FLOAT, 4, ntFloat, 480, 8, 10, 0, 0},
        TMapCase{DT_DECIMAL, 19 | (4 << 8), ntCurrency, 480, 8, 10, 19, 4},
        TMapCase{DT_DECIMAL, 10 | (4 << 8), ntCurrency, 480, 8, 10, 10, 4},
        TMapCase{DT_DECIMAL, 20 | (4 << 8), ntCurrency, 480, 8, 10, 20, 4},
        TMapCase{DT_DECIMAL, 18 | (4 << 8), ntFloat, 480, 8, 10, 18, 4},
        TMapCase{DT_DECIMAL, 19 | (2 << 8), ntFloat, 480, 8, 10, 19, 2},
        TMapCase{DT_INT, 4, ntInteger, 496, 4, 10, 0, 0},
        TMapCase{DT_SMALLINT, 2, ntInteger, 496, 4, 10, 0, 0},
        TMapCase{DT_TINYINT, 1, ntInteger, 496, 4, 10, 0, 0},
        TMapCase{DT_UNSSMALLINT, 2, ntInteger, 496, 4, 10, 0, 0},
        TMapCase{DT_UNSINT, 4, ntInteger, 612, 4, 10, 0, 0},
        TMapCase{DT_BIGINT, 8, ntInt64, 608, 8, 10, 0, 0},
        TMapCase{DT_UNSBIGINT, 8, ntInt64, 608, 8, 10, 0, 0},
        TMapCase{DT_BINARY, 10, ntBinary, 524, 12, 10, 0, 0},
        TMapCase{DT_BINARY, 40000, ntBlob, 460, 104, 0, 0, 0},
        TMapCase{DT_LONGBINARY, 32767, ntBlob, 460, 104, 0, 0, 0},
        TMapCase{DT_BIT, 1, ntBoolean, 624, 1, 5, 0, 0},
        TMapCase{DT_NVARCHAR, 400, ntWideString, 628, 401, 100, 0, 0},
        TMapCase{DT_NFIXCHAR, 10, ntWideString, 628, 11, 2, 0, 0},
        TMapCase{DT_NSTRING, 8192, ntWideString, 628, 8193, 2048, 0, 0},
        TMapCase{DT_NVARCHAR, 8193, ntWideMemo, 628, 104, 0, 0, 0},
        TMapCase{DT_LONGNVARCHAR, 32767, ntWideMemo, 628, 104, 0, 0, 0},
        TMapCase{DT_VARIABLE, 10, ntUnknown, 0, 0, 0, 0, 0}),
    orvan::test::PrintedCaseName());

// One row of the host-variable table: the slot length and type code a value of this field type is
// bound with, and the field type that replaces it when the library is too old for national text.
struct TVarCase {
    TOrvanFieldTypes Type;
    int Length;
    int Code;
    TOrvanFieldTypes Below10; // the type a library older than generation 10 gets
};

// What CTest and a failure show for the case.
void PrintTo(const TVarCase& C, std::ostream* Os) {
    *Os << "field type " << int(C.Type) << " length " << C.Length;
}

// TSqlTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface. TestWithParam would add a second Test base.
class SqlHostVariableTable : public TSqlTest, public ::testing::WithParamInterface<TVarCase> {};

// Runs each field type against a library of generation 17 and one of generation 9. The expected
// length is the same for both; only the national types change their code and field type.
TEST_P(SqlHostVariableTable, SizesAndCodesOfHostVariablesFollowTheGeneration) {
    for (const char* Library : {"dblib17.dll", "dblib9.dll"}) {
        SCOPED_TRACE(Library);
        Connect(Library);
        // A fatal assertion inside Connect returns only from Connect, so the test has to stop here
        // itself or it would go on without a usable session.
        if (HasFatalFailure()) return;
        TMappingSQL SQL(nullptr);
        SQL.SetSession(Session.get());
        TOrvanFieldTypes Type = GetParam().Type;
        EXPECT_EQ(SQL.InternalGetVariableLength(Type), GetParam().Length);
        const bool Old = Session->sql_lib_version < 10;
        // InternalGetVariableExtType can change Type through its argument. The length is therefore
        // asked for first, with the original type, and Type is compared only after this call. With
        // generation 9, ntWideString turns into ntString and code 628 into 460.
        const int Code = SQL.InternalGetVariableExtType(Type);
        EXPECT_EQ(Type, Old ? GetParam().Below10 : GetParam().Type);
        EXPECT_EQ(Code, Old && GetParam().Code == DT_NSTRING ? DT_STRING : GetParam().Code);
    }
}

// Short text is bound in 8193 bytes, 8192 characters and a terminator. Memo, blob and binary
// values take 32767 bytes, the largest length a signed 16-bit word can hold.
INSTANTIATE_TEST_SUITE_P(
    Types, SqlHostVariableTable,
    ::testing::Values(TVarCase{ntUnknown, 0, 0, ntUnknown}, TVarCase{ntString, 8193, 460, ntString},
                      TVarCase{ntInteger, 4, 496, ntInteger}, TVarCase{ntInt64, 8, 608, ntInt64},
                      TVarCase{ntFloat, 8, 480, ntFloat}, TVarCase{ntCurrency, 8, 480, ntCurrency},
                      TVarCase{ntDate, DT, 390, ntDate}, TVarCase{ntDateTime, DT, 390, ntDateTime},
                      TVarCase{ntBoolean, 1, 624, ntBoolean}, TVarCase{ntBinary, 32767, 524, ntBinary},
                      TVarCase{ntMemo, 32767, 460, ntMemo}, TVarCase{ntBlob, 32767, 524, ntBlob},
                      TVarCase{ntWideString, 8193, 628, ntString}, TVarCase{ntWideMemo, 32767, 628, ntMemo}),
    orvan::test::PrintedCaseName());

// --- against the engine ----------------------------------------------------------------------------

class SqlBinding : public TSqlTest {
protected:
    // Gives every test table n with ids 1 to 5, v from 'v1' to 'v5' and the one-letter long text
    // 'l'. The tests' expected counts and values rest on these rows.
    void SetUp() override {
        TSqlTest::SetUp();
        if (HasFatalFailure()) return;
        Exec("create table n (id int not null primary key, v varchar(10), l long varchar)");
        for (int i = 1; i <= 5; ++i)
            Exec("insert into n values (" + std::to_string(i) + ", 'v" + std::to_string(i) + "', 'l')");
        Exec("commit");
    }
};

// Follows described columns through to the fetch block: definition, place in the record, null
// indicators and the repeated SQLVARs of the second block row. Table m stays empty, so the join
// has no rows and only the layout is checked.
TEST_F(SqlBinding, DescribedColumnsOfTheEngineMapAsTheLibraryTypesSay) {
    Exec("create table m (a varchar(8192), b varchar(8193), c numeric(19,4), d numeric(18,4), e binary(10), "
         "f nvarchar(100), g unsigned int, h unsigned smallint, i unsigned bigint, j long binary)");
    auto SQL = NewSQL();
    // Long columns take BlobSize + 4 bytes in the record, so b and j are expected at 54.
    SQL->SetBlobSize(50);
    ASSERT_TRUE(SQL->PrepareOpen("select id, a, b, c, d, e, f, g, h, i, j from n, m")) << SQL->LastError();
    struct {
        const char* Name;
        TOrvanFieldTypes Type;
        int Size;
    } const Expected[] = {{"id", ntInteger, 4},     {"a", ntString, 8193}, {"b", ntMemo, 54},
                          {"c", ntCurrency, 8},     {"d", ntFloat, 8},     {"e", ntBinary, 12},
                          {"f", ntWideString, 401}, {"g", ntInteger, 4},   {"h", ntInteger, 4},
                          {"i", ntInt64, 8},        {"j", ntBlob, 54}};
    // This must be fatal, since the loop below indexes the definitions, the SQLVARs and Expected
    // by column number.
    ASSERT_EQ(SQL->GetFieldCount(), 11);
    int Offset = 0;
    for (int c = 0; c < 11; ++c) {
        const TOrvanFieldDef* D = SQL->FieldDefs().Items(c);
        SCOPED_TRACE(D->Name());
        EXPECT_EQ(D->Name(), Expected[c].Name);
        EXPECT_EQ(D->DataType(), Expected[c].Type);
        EXPECT_EQ(D->Size(), Expected[c].Size);
        // Slots are packed in column order; the SQLVAR of block row 1 points one record further.
        EXPECT_EQ(D->Offset(), Offset);
        EXPECT_EQ(static_cast<std::uint8_t*>(SQL->sqlda_open->sqlvar[c].sqldata), SQL->Buffer() + Offset);
        Offset += D->Size();
    }
    // The record has no padding: 4 + 8193 + 54 + 8 + 8 + 12 + 401 + 4 + 4 + 8 + 54 = 8750 bytes.
    EXPECT_EQ(SQL->RecordSize(), Offset);
    // One two-byte indicator for each of the 11 columns of a row.
    EXPECT_EQ(SQL->NullsBufSize(), 22);
    // The not-null column keeps bit 0 clear, the others set it.
    EXPECT_EQ(SQL->sqlda_open->sqlvar[0].sqltype, DT_INT);
    EXPECT_EQ(SQL->sqlda_open->sqlvar[1].sqltype, DT_STRING | 1);
    // Block row 1 repeats row 0's types at the next record and the next indicators.
    ASSERT_GT(SQL->PreparedFetchCount(), 1);
    // SQLVARs run row by row, so column c of block row r is at r * 11 + c. Column 3 of row 1 is
    // entry 14, and its indicator starts at byte 2 * 14 = 28 of the nulls buffer.
    EXPECT_EQ(SQL->sqlda_open->sqlvar[11 + 3].sqltype, SQL->sqlda_open->sqlvar[3].sqltype);
    EXPECT_EQ(static_cast<std::uint8_t*>(SQL->sqlda_open->sqlvar[11 + 3].sqldata),
              SQL->Buffer() + SQL->RecordSize() + SQL->FieldDefs().Items(3)->Offset());
    EXPECT_EQ(reinterpret_cast<std::uint8_t*>(SQL->sqlda_open->sqlvar[11 + 3].sqlind),
              SQL->NullsBuffer() + 2 * 14);
    // Blob-kind columns get their streams.
    EXPECT_EQ(SQL->BlobManager().Count(), 2);
}

// Binds one value of each kind in a single insert and reads the row back with SQLite, so that a
// mistake in binding cannot be hidden by a matching one in this class's own fetch code.
TEST_F(SqlBinding, HostVariablesOfEveryKindReachTheServer) {
    Exec("create table h (k int primary key, i int, b bigint, d double, s varchar(50), w nvarchar(50), "
         "ts timestamp, bt bit, bn binary(20), c numeric(19,4))");
    auto SQL = NewSQL();
    // The 250 milliseconds are there to show that the fraction of a second survives the binding.
    const TDateTime When = EncodeDateTime(2024, 3, 1, 10, 30, 15, 250);
    // The leading zero byte would cut the value short if it were handled as terminated text, and
    // 250 and 255 would be changed by a character conversion.
    const std::uint8_t Bytes[] = {0, 1, 2, 250, 255};
    ASSERT_TRUE(SQL->Execute("insert into h values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                             {Variant(1), Variant(-42), Variant(std::int64_t(1) << 40), Variant(2.5),
                              Variant("plain"), Variant("gr\xc3\xbc\xc3\x9f"), Variant::FromDateTime(When),
                              Variant(true), Variant::FromBytes(Bytes, sizeof Bytes),
                              Variant(Currency::FromDouble(12.5))}))
        << SQL->LastError();
    EXPECT_EQ(SQL->RowsProcessed(), 1);
    EXPECT_EQ(SQL->VariablesExecIn().Items(5)->DataType(), ntWideString);
    EXPECT_EQ(SQL->VariablesExecIn().Items(5)->ExtDataType(), DT_NSTRING);
    // SQLite opens the file as a separate reader and sees only committed rows, so the commit has
    // to come before the query.
    Exec("commit");
    const auto Rows = TSqlite::Get().Query(File, "select k, i, b, d, s, w, ts, bt, bn, c from h");
    ASSERT_EQ(Rows.size(), 1u);
    const auto& R = Rows[0];
    EXPECT_EQ(R[1].I, -42);
    EXPECT_EQ(R[2].I, std::int64_t(1) << 40);
    EXPECT_EQ(R[3].D, 2.5);
    EXPECT_EQ(R[4].S, "plain");
    EXPECT_EQ(R[5].S, "gr\xc3\xbc\xc3\x9f");
    // The first 23 characters reach exactly to the milliseconds; any further digits of the stored
    // fraction are left out of the comparison.
    EXPECT_EQ(R[6].S.substr(0, 23), "2024-03-01 10:30:15.250");
    EXPECT_EQ(R[7].I, 1);
    EXPECT_EQ(R[8].S, std::string(reinterpret_cast<const char*>(Bytes), sizeof Bytes));
    // SQLite may hold the number as an integer or as a float, so the cell is read from the field
    // that matches its type (2 is a float).
    EXPECT_EQ(R[9].Type == 2 ? R[9].D : static_cast<double>(R[9].I), 12.5);
}

TEST_F(SqlBinding, ALibraryOfGeneration9SendsNationalTextAsEightBitText) {
    Connect("dblib9.dll");
    if (HasFatalFailure()) return;
    Exec("create table w (k int primary key, w varchar(20))");
    auto SQL = NewSQL();
    ASSERT_TRUE(SQL->Execute("insert into w values (?, ?)", {Variant(1), Variant("caf\xc3\xa9")}))
        << SQL->LastError();
    // Below generation 10 the library has no national string code, so the second value must be
    // bound as ntString with DT_STRING and its UTF-8 bytes must arrive unchanged.
    const TOrvanFieldDef* D = SQL->VariablesExecIn().Items(1);
    EXPECT_EQ(D->DataType(), ntString);
    EXPECT_EQ(D->ExtDataType(), DT_STRING);
    Exec("commit");
    const auto Rows = TSqlite::Get().Query(File, "select w from w");
    ASSERT_EQ(Rows.size(), 1u);
    EXPECT_EQ(Rows[0][0].S, "caf\xc3\xa9"); // the system code page here is UTF-8
}

// Binding again costs a describe, so the Describe counter shows whether an open reused its
// binding. A new value of the same type must leave the counter alone, and a new type must raise
// it.
TEST_F(SqlBinding, OpenBindsQueryVariablesAndRebindsOnlyWhenTheirShapeChanges) {
    auto SQL = NewSQL();
    const String Q = "select id, v from n where id >= :lo order by id";
    ASSERT_TRUE(SQL->OpenRead(Q, {Variant(3)})) << SQL->LastError();
    EXPECT_EQ(SQL->GetFieldValue(0).AsInteger(), 3);
    const int Describes = Calls().Describe;
    ASSERT_TRUE(SQL->OpenRead(Q, {Variant(4)}));
    EXPECT_EQ(SQL->GetFieldValue(0).AsInteger(), 4);
    EXPECT_EQ(Calls().Describe, Describes) << "same shape: no new binding";
    ASSERT_TRUE(SQL->OpenRead(Q, {Variant("2")}));
    EXPECT_EQ(SQL->GetFieldValue(0).AsInteger(), 2);
    EXPECT_GT(Calls().Describe, Describes) << "an integer became a text: bound again";
    // The variable takes the name of the place it was bound to.
    EXPECT_EQ(SQL->VariablesQuery().Items(0)->Name(), "lo");
}

// Fewer values than the statement has places is the server's "not enough values for host variables"
// (-188) on open and on execute, whatever is missing; values beyond the places are ignored.
TEST_F(SqlBinding, TooFewHostValuesFailWithNotEnoughValuesAndExtraOnesAreIgnored) {
    auto SQL = NewSQL();
    // The coalesce calls turn a missing value that was quietly sent as NULL into a believable
    // count: (4) alone would give 4. Only the error check can then tell a refusal from an answer.
    const String Q = "select count(*) from n where id <= coalesce(?, 2) and v <> coalesce(?, 'none')";
    struct Case {
        const char* Name;
        TOrvanVarValues Values;
    };
    // A single NULL, no value at all and the empty parameter are listed separately because each
    // could be mistaken for a complete set of values. All of them must end in the same -188.
    const Case TooFew[] = {
        {"one of two", {Variant(4)}},
        {"one NULL of two", {VarArrayOf({Null()})}},
        {"none", {}},
        {"the empty parameter", {OrvanEmptyParam}},
    };
    for (const Case& C : TooFew) {
        SCOPED_TRACE(C.Name);
        EXPECT_FALSE(SQL->OpenRead(Q, C.Values));
        EXPECT_EQ(SQL->LastErrorCode(), -188) << SQL->LastError();
        EXPECT_FALSE(SQL->Opened());
        EXPECT_FALSE(SQL->Execute("update n set v = v where id = ? or id = ?", C.Values));
        EXPECT_EQ(SQL->LastErrorCode(), -188) << SQL->LastError();
    }
    ASSERT_TRUE(SQL->OpenRead(Q, {Variant(4), Null()})) << SQL->LastError();
    // The NULL falls back to 'none', which no row holds, so ids 1 to 4 are all counted.
    EXPECT_EQ(SQL->GetFieldValue(0).AsInteger(), 4) << "a NULL that is given is a value";
    ASSERT_TRUE(SQL->OpenRead(Q, {Variant(5), Variant("v1"), Variant(99)})) << SQL->LastError();
    // Ids 1 to 5 without 'v1' make 4. The third value, 99, has no place and must not matter.
    EXPECT_EQ(SQL->GetFieldValue(0).AsInteger(), 4);
    // After the refusal the same statement runs once it is given all its values.
    EXPECT_FALSE(SQL->OpenRead(Q, {Variant(4)}));
    ASSERT_TRUE(SQL->OpenRead(Q, {Variant(4), Variant("v1")})) << SQL->LastError();
    EXPECT_EQ(SQL->GetFieldValue(0).AsInteger(), 3);
    // A text run at once has no values at all: its places are refused the same way.
    EXPECT_FALSE(SQL->ExecuteImmediate("update n set v = ? where id = 1"));
    EXPECT_EQ(SQL->LastErrorCode(), -188) << SQL->LastError();
    // With WantExceptions the refusal is raised with its code.
    SQL->SetWantExceptions(true);
    // With exceptions on, a plain false would be a failure too, so reaching the line after the
    // call is reported.
    try {
        (void)SQL->OpenRead(Q, {Variant(4)});
        ADD_FAILURE() << "nothing raised";
    } catch (const EOrvanException& E) {
        EXPECT_EQ(E.ErrorCode(), -188) << E.Message();
    }
}

// Follows a 70000-byte value from the session variable's creation through its chunks to the stored
// row, and checks that the helper statements leave nothing behind.
TEST_F(SqlBinding, ALongHostValueTravelsInChunksOf32765BytesThroughASessionVariable) {
    Exec("create table lb (k int primary key, b long binary)");
    // i * 131 alone repeats every 256 bytes; the i >> 8 term changes the pattern from one such
    // block to the next, so chunks that are swapped, repeated or dropped show up in the final
    // comparison.
    TBytes Value(70000);
    for (std::size_t i = 0; i < Value.size(); ++i)
        Value[i] = static_cast<std::uint8_t>((i * 131) ^ (i >> 8));
    auto SQL = NewSQL();
    ASSERT_TRUE(SQL->Execute("insert into lb values (?, ?)", {Variant(1), Variant::FromBytes(Value)}))
        << SQL->LastError();
    EXPECT_EQ(SQL->VariablesExecIn().Items(1)->DataType(), ntBlob);
    // The chunks, then the statement itself (no binary input of its own).
    EXPECT_EQ(Calls().ExecIntoBinaryLengths, (std::vector<int>{32765, 32765, 4470, -1}));
    // The variable's number is the one-based place of the value: the blob is the second value,
    // hence blobparam2. It is created and emptied before the chunks go in, and dropped after the
    // insert has used it.
    const auto& Texts = Calls().ExecImmTexts;
    ASSERT_GE(Texts.size(), 3u);
    EXPECT_EQ(Texts[0], "create variable blobparam2 long binary");
    EXPECT_EQ(Texts[1], "set blobparam2=''");
    EXPECT_EQ(Texts.back(), "drop variable blobparam2");
    // Every one-shot statement gave its number back: only the executed statement holds one.
    int Taken = 0;
    // Find gives null for a number the pool has no entry for, so the entry is checked before
    // Taken() is asked.
    for (int Number = 1; Number <= 1000; ++Number)
        if (TAsaStatement* S = Session->StatementPool()->Find(Number); S && S->Taken()) ++Taken;
    EXPECT_EQ(Taken, 1);
    Exec("commit");
    const auto Rows = TSqlite::Get().Query(File, "select length(b), b from lb");
    ASSERT_EQ(Rows.size(), 1u);
    EXPECT_EQ(Rows[0][0].I, 70000);
    EXPECT_EQ(Rows[0][1].S, std::string(Value.begin(), Value.end()));
}

// A long text in a query travels in a long binary session variable too; it must still compare equal
// to the same text in a LONG VARCHAR column.
TEST_F(SqlBinding, ALongQueryValueLivesInASessionVariableForTheOpenOnly) {
    Exec("update n set l = '" + std::string(9000, 'z') + "' where id = 2");
    Exec("commit");
    auto SQL = NewSQL();
    const String Text(9000, 'z');
    ASSERT_TRUE(SQL->OpenRead("select id from n where l = ?", {Variant(Text)})) << SQL->LastError();
    EXPECT_EQ(SQL->GetFieldValue(0).AsInteger(), 2);
    // Only row 2 holds the 9000-character text; the other rows have 'l', so a second row would
    // mean the comparison went wrong.
    EXPECT_FALSE(SQL->Next());
    const auto& Texts = Calls().ExecImmTexts;
    ASSERT_FALSE(Texts.empty());
    EXPECT_EQ(Texts.front(), "create variable blobparam1 long binary");
    EXPECT_EQ(Texts.back(), "drop variable blobparam1");
    // A long value binds again at every open: its variable is made per run.
    ASSERT_TRUE(SQL->OpenRead("select id from n where l = ?", {Variant(Text)}));
    EXPECT_EQ(SQL->GetFieldValue(0).AsInteger(), 2);
    // Texts is a reference to the live record, so it now includes the second open as well. One
    // drop for each open means no variable is left to clash with the next one of the same name.
    EXPECT_EQ(std::count(Texts.begin(), Texts.end(), "drop variable blobparam1"), 2);
}

// Tries the lengths around the limit of the 8193-byte string slot. 8192 characters and their
// terminator just fit; 8193 characters fill the slot with no room for the terminator, so they must
// go as a memo.
TEST_F(SqlBinding, ATextOfExactlyTheStringSlotIsSentAsALongValue) {
    Exec("create table lt (k int primary key, t long varchar)");
    auto SQL = NewSQL();
    for (int Length : {8192, 8193, 20000}) {
        SCOPED_TRACE(Length);
        const String Text(static_cast<std::size_t>(Length), 'q');
        // The length is also the key, so each row carries its own expected length for the checks
        // below.
        ASSERT_TRUE(SQL->Execute("insert into lt values (?, ?)", {Variant(Length), Variant(Text)}))
            << SQL->LastError();
        EXPECT_EQ(SQL->VariablesExecIn().Items(1)->DataType(), Length + 1 > 8193 ? ntMemo : ntString);
    }
    Exec("commit");
    // Every value arrives whole and as text: a long text travels in a long binary session variable,
    // and a LONG VARCHAR column takes the variable's bytes as its text.
    const auto Rows = TSqlite::Get().Query(File, "select k, length(t), typeof(t) from lt order by k");
    ASSERT_EQ(Rows.size(), 3u);
    for (const auto& R : Rows) {
        EXPECT_EQ(R[0].I, R[1].I);
        EXPECT_EQ(R[2].S, "text") << "a " << R[0].I << "-character text stored as " << R[2].S;
    }
    // And they read back whole through a cursor.
    auto Read = NewSQL();
    ASSERT_TRUE(Read->OpenRead("select k, t from lt order by k", {})) << Read->LastError();
    // OpenRead already stands on the first row, so the row is read before Next() is called; a
    // plain while loop on Next() would skip it.
    do {
        EXPECT_EQ(Read->GetFieldValue(1).AsString(),
                  String(static_cast<std::size_t>(Read->GetFieldValue(0).AsInteger()), 'q'));
    } while (Read->Next());
}

// Without values a one-shot statement goes straight to the immediate entry point. With values it
// has to be prepared, executed and dropped, and its number must return to the pool.
TEST_F(SqlBinding, OneShotExecutionWithoutValuesPreparesNothingAndWithValuesFreesItsNumber) {
    auto SQL = NewSQL();
    // The library is loaded first, so that the counting forwarders are in place and anything done
    // while loading is cleared by the Reset() below.
    SQL->InternalNeedLibrary();
    Calls().Reset();
    EXPECT_TRUE(SQL->InternalLocalExecute("update n set v = 'w' where id = 1", Null()));
    EXPECT_EQ(Calls().Prepare, 0);
    EXPECT_EQ(Calls().ExecImm, 1);
    EXPECT_TRUE(
        SQL->InternalLocalExecute("update n set v = ? where id = ?", VarArrayOf({Variant("x"), Variant(2)})));
    // The counters run on from the first call, so 1 here means that only the statement with values
    // was prepared.
    EXPECT_EQ(Calls().Prepare, 1);
    EXPECT_EQ(Calls().ExecInto, 1);
    ASSERT_EQ(Calls().DropNumbers.size(), 1u);
    TAsaStatement* Entry = Session->StatementPool()->Find(Calls().DropNumbers[0]);
    ASSERT_NE(Entry, nullptr);
    EXPECT_FALSE(Entry->Taken());
    long long Count = 0;
    // The count runs in the same session, so it sees the update without a commit. QueryInt returns
    // 0 on success and puts the answer in Count.
    ASSERT_EQ(asatest::QueryInt(*Session, "select count(*) from n where v = 'x' and id = 2", Count), 0);
    EXPECT_EQ(Count, 1);
}

// A select run through Execute returns its row in output variables, which can be reached by name
// or by zero-based index.
TEST_F(SqlBinding, OutputValuesAreReadBackByNameAndLongOnesGetA32767ByteSlot) {
    auto SQL = NewSQL();
    ASSERT_TRUE(SQL->Execute("select v, l from n where id = ?", {Variant(3)})) << SQL->LastError();
    EXPECT_EQ(SQL->GetOutVar("v").AsString(), "v3");
    EXPECT_EQ(SQL->GetOutVar(1).AsString(), "l");
    ASSERT_EQ(SQL->VariablesExecOut().Count(), 2);
    EXPECT_EQ(SQL->VariablesExecOut().Items(1)->Size(), 32767);
    EXPECT_EQ(SQL->VariablesExecOut().Items(1)->DataType(), ntMemo);
    // The same statement with another value reuses the binding.
    const int Describes = Calls().Describe;
    ASSERT_TRUE(SQL->Execute("select v, l from n where id = ?", {Variant(4)}));
    EXPECT_EQ(SQL->GetOutVar("v").AsString(), "v4");
    EXPECT_EQ(Calls().Describe, Describes);
}

// The value list skips output places: for (in, out, in) the values 2 and 40 go to a and c, and b
// comes back as 2 + 40 = 42.
TEST_F(SqlBinding, AnOutputOnlyProcedureArgumentTakesNoHostVariable) {
    const int Code = asatest::ExecImm(
        *Session, "create procedure pout(in a int, out b int, in c int) begin set b = a + c; end");
    if (Code == -130) GTEST_SKIP() << "the engine does not take procedures yet";
    // A negative code is an error; a positive one is only a warning and does not stop the test.
    ASSERT_GE(Code, 0);
    auto SQL = NewSQL();
    ASSERT_TRUE(SQL->Execute("call pout(?, ?, ?)", {Variant(2), Variant(40)})) << SQL->LastError();
    EXPECT_EQ(SQL->GetOutVar("b").AsInteger(), 42);
    // The output place needs no value, the others do.
    EXPECT_FALSE(SQL->Execute("call pout(?, ?, ?)", {Variant(2)}));
    EXPECT_EQ(SQL->LastErrorCode(), -188) << SQL->LastError();
}

} // namespace
} // namespace sqltest
