// Describe types from declared column types: type code, described length, domain, width, scale.
#include "tests/engine/types_TestSupport.h"

namespace typestest {
namespace {

// Checks how declared column text and expression kinds turn into host type descriptions.
// ParseDeclaredType maps the text to a DeclaredType, and DescribeVar copies that description into
// a client's SQLVAR, while TypeOfExpression works from a value's kind and text length instead. The
// last test takes its declarations from sqlite3_column_decltype, so it also covers what SQLite
// does to the spelling on the way. The tests share no state.
struct DescribeCase {
    const char* decl;
    std::int16_t sqltype;
    // For DT_DECIMAL this is not a byte count: precision sits in the low byte and scale in the
    // high byte, so numeric(10,2) gives 10 | 2 << 8 = 522.
    std::uint16_t sqllen;
    std::int16_t domain;
    // Counted in the column's own units, so it can differ from sqllen: nchar(10) has width 10 but
    // a sqllen of 40, and date has width 4 against a text length of 10.
    std::int32_t width;
    std::int16_t scale;
};

TEST(TypesDescribe, DeclaredTypesDescribeAsSqlAnywhereDoes) {
    const DescribeCase cases[] = {
        {"integer", DT_INT, 4, 2, 4, 0},
        {"INT", DT_INT, 4, 2, 4, 0},
        {"smallint", DT_SMALLINT, 2, 1, 2, 0},
        {"tinyint", DT_TINYINT, 1, 19, 1, 0},
        {"bigint", DT_BIGINT, 8, 20, 8, 0},
        {"unsigned int", DT_UNSINT, 4, 21, 4, 0},
        {"UNSIGNED  SMALLINT", DT_UNSSMALLINT, 2, 22, 2, 0},
        {"unsigned bigint", DT_UNSBIGINT, 8, 23, 8, 0},
        {"bigint unsigned", DT_UNSBIGINT, 8, 23, 8, 0},
        {"bit", DT_BIT, 1, 24, 1, 0},
        {"double", DT_DOUBLE, 8, 5, 8, 0},
        {"double precision", DT_DOUBLE, 8, 5, 8, 0},
        {"float", DT_FLOAT, 4, 4, 4, 0},
        {"real", DT_FLOAT, 4, 4, 4, 0},
        {"float(53)", DT_DOUBLE, 8, 5, 8, 0},
        {"numeric(10,2)", DT_DECIMAL, 10 | 2 << 8, 3, 10, 2},
        {"NUMERIC( 19 , 4 )", DT_DECIMAL, 19 | 4 << 8, 3, 19, 4},
        {"decimal(5)", DT_DECIMAL, 5, 27, 5, 0},
        {"numeric", DT_DECIMAL, 30 | 6 << 8, 3, 30, 6},
        {"money", DT_DECIMAL, 19 | 4 << 8, 3, 19, 4},
        {"char(10)", DT_FIXCHAR, 10, 7, 10, 0},
        {"char", DT_FIXCHAR, 1, 7, 1, 0},
        {"varchar(30)", DT_VARCHAR, 30, 9, 30, 0},
        {"character varying(8192)", DT_VARCHAR, 8192, 9, 8192, 0},
        {"varchar(8193)", DT_VARCHAR, 8193, 9, 8193, 0},
        {"varchar(100000)", DT_VARCHAR, 32767, 9, 32767, 0},
        {"long varchar", DT_LONGVARCHAR, 32767, 10, 32767, 0},
        {"text", DT_LONGVARCHAR, 32767, 10, 32767, 0},
        {"nchar(10)", DT_NFIXCHAR, 40, 32, 10, 0},
        {"nvarchar(100)", DT_NVARCHAR, 400, 33, 100, 0},
        {"long nvarchar", DT_LONGNVARCHAR, 32767, 34, 32767, 0},
        {"binary(10)", DT_BINARY, 10, 11, 10, 0},
        {"varbinary(200)", DT_BINARY, 200, 28, 200, 0},
        {"long binary", DT_LONGBINARY, 32767, 12, 32767, 0},
        {"date", DT_DATE, 10, 6, 4, 0},
        {"time", DT_TIME, 15, 14, 8, 0},
        {"timestamp", DT_TIMESTAMP, 26, 13, 8, 0},
        {"datetime", DT_TIMESTAMP, 26, 13, 8, 0},
        {"uniqueidentifier", DT_BINARY, 16, 11, 16, 0},
        // Not SQL Anywhere names: SQLite's affinity decides, with no domain.
        {"INTEGER_ish", DT_BIGINT, 8, 0, 8, 0},
        {"clob", DT_LONGVARCHAR, 32767, 0, 32767, 0},
        {"floating", DT_DOUBLE, 8, 0, 8, 0},
        {"floating point", DT_BIGINT, 8, 0, 8, 0}, // "poINT": SQLite reads it as an integer type
        {"boolean", DT_VARCHAR, kExpressionTextLength, 0, kExpressionTextLength, 0},
        {"", 0, 0, 0, 0, 0},
        {"  ", 0, 0, 0, 0, 0},
    };
    for (const DescribeCase& c : cases) {
        SCOPED_TRACE(std::string("'") + c.decl + "'");
        const DeclaredType t = ParseDeclaredType(c.decl);
        EXPECT_EQ(t.sqltype, c.sqltype);
        EXPECT_EQ(t.sqllen, c.sqllen);
        EXPECT_EQ(t.domain_id, c.domain);
        EXPECT_EQ(t.width, c.width);
        EXPECT_EQ(t.scale, c.scale);
        // Domain 0 means the text matched no known domain, so only non-zero ids are required to
        // have a name.
        if (c.domain != 0) {
            EXPECT_FALSE(DomainName(c.domain).empty());
        }
    }
}

TEST(TypesDescribe, LongAndOddTextNeverOverrunsTheParser) {
    std::string long_text(5000, 'x');
    EXPECT_EQ(ParseDeclaredType(long_text).domain_id, 0);
    // A length too large for a 64-bit integer must end at the 32767 cap rather than wrap to some
    // small number.
    EXPECT_EQ(ParseDeclaredType("varchar(99999999999999999999)").sqllen, 32767);
    EXPECT_EQ(ParseDeclaredType("varchar(").sqltype, DT_VARCHAR);
    EXPECT_EQ(ParseDeclaredType("\"varchar\"(12)").sqllen, 12);
    // Precision and scale are each capped at 127, giving 127 + 127 * 256 = 32639.
    EXPECT_EQ(ParseDeclaredType("numeric(200,300)").sqllen, 127 | 127 << 8);
}

TEST(TypesDescribe, DescribeVarSetsTheNullableBitAndKeepsNameAndData) {
    SQLVAR var{};
    int data = 0;
    var.sqldata = &data;
    var.sqlname.length = 3;
    DescribeVar(ParseDeclaredType("varchar(30)"), true, var);
    EXPECT_EQ(var.sqltype, DT_VARCHAR | DT_NULLABLE);
    EXPECT_EQ(var.sqllen, 30);
    EXPECT_EQ(var.sqldata, &data);
    EXPECT_EQ(var.sqlname.length, 3);
    // The same var still carries DT_NULLABLE from the call above; the type must be assigned, not
    // merged, for plain DT_INT to come out.
    DescribeVar(ParseDeclaredType("integer"), false, var);
    EXPECT_EQ(var.sqltype, DT_INT);
}

TEST(TypesDescribe, ExpressionsDescribeFromTheirValues) {
    EXPECT_EQ(TypeOfExpression(ValueKind::Integer).sqltype, DT_BIGINT);
    EXPECT_EQ(TypeOfExpression(ValueKind::Real).sqltype, DT_DOUBLE);
    EXPECT_EQ(TypeOfExpression(ValueKind::Blob).sqltype, DT_LONGBINARY);
    // A text of length 20 still gets the full kExpressionTextLength; a length one past that limit
    // moves to DT_LONGVARCHAR.
    const DeclaredType text = TypeOfExpression(ValueKind::Text, 20);
    EXPECT_EQ(text.sqltype, DT_VARCHAR);
    EXPECT_EQ(text.sqllen, kExpressionTextLength);
    EXPECT_EQ(TypeOfExpression(ValueKind::Text, kExpressionTextLength + 1).sqltype, DT_LONGVARCHAR);
    EXPECT_EQ(TypeOfExpression(ValueKind::Null).sqltype, DT_VARCHAR);
}

TEST(TypesDescribe, DeclaredTypesReachUsThroughSqliteUnchanged) {
    MemoryDb db;
    db.Exec("CREATE TABLE t(a numeric(10,2), b \"unsigned bigint\", c long varchar, d nvarchar(5))");
    sqlite3_stmt* s = db.Prepare("SELECT a, b, c, d, a + 1 FROM t");
    const std::int16_t expect[] = {DT_DECIMAL, DT_UNSBIGINT, DT_LONGVARCHAR, DT_NVARCHAR, 0};
    for (int c = 0; c < 5; ++c) {
        // a + 1 is an expression, for which SQLite returns a null pointer; it is replaced before
        // parsing because a string cannot be built from null. Its expected type code is 0.
        const char* dt = sqlite3_column_decltype(s, c);
        EXPECT_EQ(ParseDeclaredType(dt ? dt : "").sqltype, expect[c]) << c;
    }
    sqlite3_finalize(s);
}

} // namespace
} // namespace typestest
