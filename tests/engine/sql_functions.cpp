// The built-in functions over the sample schema, one table of statements per category with the
// answers SQL Anywhere gives (rows fetched as text, or the SQLCODE of the error), through the client
// interface; and the types their results are described with, which never depend on the rows.
#include <string>
#include <vector>

#include "tests/engine/sql_Corpus.h"

namespace enginetest {
namespace {

// A statement and the described types of its columns, each as "sqltype/sqllen" (nullable bit clear).
struct Typed {
    std::string sql;
    std::vector<std::string> types;
};

class Functions : public SampleCorpusTest {
protected:
    std::vector<std::string> Described(const std::string& sql) {
        std::vector<std::string> out;
        std::int16_t number = 0;
        const std::string cursor = UniqueName("T");
        if (c.OpenCursor(cursor, sql, CUR_READONLY, number) < 0) {
            ADD_FAILURE() << sql << ": " << c.Message();
            return out;
        }
        SQLDA* da = c.A.alloc_sqlda(32);
        c.A.dbpp_describe_cursor(&c.Ca, cursor.c_str(), da, SQL_DESCRIBE_OUTPUT);
        for (int k = 0; k < da->sqld && k < 32; ++k)
            out.push_back(std::to_string(da->sqlvar[k].sqltype & ~1) + "/" + std::to_string(da->sqlvar[k].sqllen));
        c.A.free_sqlda(da);
        c.A.dbpp_close(&c.Ca, cursor.c_str());
        c.Drop(number);
        return out;
    }
    void CheckTypes(const std::vector<Typed>& cases) {
        for (const Typed& k : cases) EXPECT_EQ(Described(k.sql), k.types) << k.sql;
    }
};

TEST_F(Functions, StringFunctions) {
    Check({
        // ASCII: the first character's code, 0 for an empty string; CHAR: NULL outside 0 to 255
        {"SELECT ASCII('A'), ASCII(''), ASCII(NULL), CHAR(65) || CHAR(66), CHAR(300), CHAR(-1), CHAR(NULL)",
         {"65|0|NULL|AB|NULL|NULL|NULL"}},
        {"SELECT NCHAR(300), NCHAR(65), NCHAR(NULL), NCHAR(-1), NCHAR(1114112), CAST('abc' AS NCHAR(2))",
         {"\xc4\xac|A|NULL|NULL|NULL|ab"}},
        // CHAR as a type still is the type
        {"SELECT CAST('abc' AS CHAR(2)), CONVERT(CHAR(4), 65), CAST(Surname AS CHAR(3)) FROM Customers WHERE ID = 101",
         {"ab|65|Dev"}},
        // case beyond ASCII
        {"SELECT UCASE('\xc3\xa0" "bc'), LCASE('\xc3\x80" "BC'), UPPER('\xc3\xa9t\xc3\xa9'), "
         "LOWER('\xce\x91\xce\x92\xce\x93 \xd0\x90\xd0\x91\xd0\x92')",
         {"\xc3\x80" "BC|\xc3\xa0" "bc|\xc3\x89T\xc3\x89|\xce\xb1\xce\xb2\xce\xb3 \xd0\xb0\xd0\xb1\xd0\xb2"}},
        {"SELECT UPPER(Surname), LOWER(GivenName) FROM Employees WHERE EmployeeID = 129", {"CHIN|philip"}},
        // INSERTSTR(position, s1, s2): after `position` characters of s1
        {"SELECT INSERTSTR(0, 'def', 'abc'), INSERTSTR(2, 'abcdef', 'XX'), INSERTSTR(10, 'abc', 'x'), "
         "INSERTSTR(1, 'h\xc3\xa9llo', 'X'), INSERTSTR(-1, 'abc', 'x'), INSERTSTR(1, NULL, 'x')",
         {"abcdef|abXXcdef|abcx|hX\xc3\xa9llo|NULL|NULL"}},
        // STUFF(s1, start, length, s2): NULL s2 deletes; NULL for a negative start or length or a
        // start beyond s1
        {"SELECT STUFF('chocolate pie', 11, 3, 'cake'), STUFF('abcdef', 2, 3, NULL), STUFF('abc', 2, 0, 'XY'), "
         "STUFF('abc', 2, 10, 'Z'), STUFF('abc', 4, 0, 'd'), STUFF('abc', -1, 1, 'x'), STUFF('abc', 1, -1, 'x')",
         {"chocolate cake|aef|aXYbc|aZ|NULL|NULL|NULL"}},
        {"SELECT REVERSE('abc'), REVERSE('h\xc3\xa9'), REVERSE(''), REVERSE(NULL)", {"cba|\xc3\xa9h||NULL"}},
        // PATINDEX: LIKE's wildcards and sets; without a leading % the match must begin at 1
        {"SELECT PATINDEX('%b%', 'abc'), PATINDEX('b%', 'abc'), PATINDEX('%_c', 'abc'), PATINDEX('%[0-9]%', 'ab12'), "
         "PATINDEX('%[^a-b]%', 'ab12'), PATINDEX('%C%', 'abc'), PATINDEX('%z%', 'abc'), PATINDEX('%\xc3\xa9%', "
         "'h\xc3\xa9llo'), PATINDEX('%b', 'abc'), PATINDEX(NULL, 'a')",
         {"2|0|2|3|3|3|0|2|0|NULL"}},
        {"SELECT Surname FROM Employees WHERE PATINDEX('%o%', Surname) = 2 ORDER BY Surname", {"Cobb", "Jordan"}},
        {"SELECT PATINDEX('%a%c', 'xabc'), PATINDEX('a%c', 'abxc'), PATINDEX('%[]]%', 'a]b'), PATINDEX('%[a-]%', 'x-')",
         {"2|1|2|2"}},
        // a pattern of many %s takes time in proportion to its length, and no stack
        {"SELECT PATINDEX(REPEAT('%a', 20000) || 'b', REPEAT('a', 1000)), "
         "PATINDEX(REPEAT('%a', 20000) || '%', REPEAT('a', 30000))",
         {"0|1"}},
        // BYTE_SUBSTR counts bytes
        {"SELECT BYTE_SUBSTR('abcdef', 2, 3), BYTE_SUBSTR('abcdef', -2), BYTE_SUBSTR('abcdef', 3), "
         "BYTE_SUBSTR('h\xc3\xa9llo', 4, 2), BYTE_SUBSTR(NULL, 1), BYTE_SUBSTR('abc', -9223372036854775807, "
         "-9223372036854775807) || '|', BYTE_SUBSTR('abc', 2, 9223372036854775807)",
         {"bcd|ef|cdef|ll|NULL|||bc"}},
        {"SELECT LEFT('abcdef', 2), LEFT(NULL, 2), LEFT('abc', NULL), RIGHT('abcdef', 2), RIGHT(NULL, 2), "
         "LEFT('abc', 10), RIGHT('abc', 10)",
         {"ab|NULL|NULL|ef|NULL|abc|abc"}},
        {"SELECT LOCATE('abcabc', 'b'), LOCATE('abcabc', 'b', 3), LOCATE('abcabc', 'b', -1), LOCATE('abc', 'z'), "
         "CHARINDEX('c', 'abcdef'), CHARINDEX(NULL, 'abc')",
         {"2|5|5|0|3|NULL"}},
        {"SELECT REPEAT('ab', 3), REPLICATE('x', 2), SPACE(3) || '|', LTRIM('  a ') || '|', RTRIM(' a  ') || '|', "
         "TRIM('  a  ') || '|'",
         {"ababab|xx|   ||a || a||a|"}},
        // SQL Anywhere's SOUNDEX is a number the engine does not compute: an error, never SQLite's
        // letter code under the same name
        {"SELECT SOUNDEX('Smith')", {}, -265},
        {"SELECT SOUNDEX(Surname) FROM Employees WHERE 1 = 0", {}, -265},
    });
}

TEST_F(Functions, NumericFunctions) {
    Check({
        // LOG is the natural logarithm
        {"SELECT ROUND(LOG(100), 6), LOG10(100), ROUND(EXP(1), 6), ROUND(LN(10), 6)", {"4.60517|2|2.718282|2.302585"}},
        // ROUND with negative places rounds to tens, hundreds...; half away from zero
        {"SELECT ROUND(123.456, 2), ROUND(123.456, -1), ROUND(125, -1), ROUND(-125, -1), ROUND(-2.5, 0), "
         "ROUND(149, -2), ROUND(150, -2), ROUND(5, -3), ROUND(NULL, 1), ROUND(1.5, NULL)",
         {"123.460|120.000|130|-130|-3.0|100|200|0|NULL|NULL"}},
        {"SELECT ROUND(Salary, -3), ROUND(UnitPrice, 0) FROM Employees, Products WHERE EmployeeID = 102 AND ID = 301",
         {"46000.000|14.00"}},
        {"SELECT ROUND('abc', 1)", {}, -157},
        {"SELECT TRUNCNUM(123.456, 2), TRUNCNUM(123.456, -1), TRUNCNUM(-1.99, 0)", {"123.450|120.000|-1.00"}},
        // MOD and REMAINDER: the sign of the dividend, fractions kept, NULL for a zero divisor
        {"SELECT MOD(7, 3), MOD(-7, 3), MOD(7, -3), MOD(7.5, 2), MOD(5, 0), REMAINDER(7, 3), REMAINDER(-7, 3)",
         {"1|-1|1|1.5|NULL|1|-1"}},
        {"SELECT MOD(Salary, 1000) FROM Employees WHERE EmployeeID = 148", {"432.000"}},
        {"SELECT SIGN(-3), SIGN(0), SIGN(2.5), SIGN(NULL)", {"-1|0|1|NULL"}},
        {"SELECT ROUND(COT(1), 6), ATN2(1, 1) = ATAN2(1, 1), DEGREES(PI()), POWER(2, 3), SQRT(16)",
         {"0.642093|1|180|8|4"}},
        {"SELECT COT(0)", {}, -158},
        {"SELECT ABS(-9223372036854775807 - 1)", {}, -158},
        // RAND: a seed starts the sequence anew
        {"SELECT RAND(7) = RAND(7), RAND(1) = RAND(2), RAND() >= 0 AND RAND() < 1", {"1|0|1"}},
        // STR(x [, length [, decimals]]): rounded, right-aligned, asterisks where the whole part does
        // not fit
        {"SELECT STR(123.456), STR(123.456, 8, 2), STR(1234567890123, 5), STR(-12.5, 6, 1), STR(1.5), "
         "STR(123.456, 5, 2), STR(5, 0), STR(NULL)",
         {"       123|  123.46|*****| -12.5|         2|123.5|NULL|NULL"}},
        {"SELECT STR(Salary, 9, 1) FROM Employees WHERE EmployeeID = 148", {"  51432.0"}},
        // halves round away from zero
        {"SELECT STR(2.5), STR(-2.5, 3), STR(0.125, 5, 2), STR(9.5, 1)", {"         3| -3| 0.13|*"}},
        {"SELECT LENGTH(STR(1, 100)), STR(12, 40, 1) = REPEAT(' ', 36) || '12.0'", {"100|1"}},
    });
}

// A text that is no number where a function takes a number fails with -157 (SQLite would read it
// as 0 and answer without an error); a text that is one is taken.
TEST_F(Functions, ATextThatIsNoNumberIsAFailedConversion) {
    Check({
        {"SELECT ABS('x')", {}, -157},
        {"SELECT CEILING('x')", {}, -157},
        {"SELECT SQRT('abc')", {}, -157},
        {"SELECT POWER(2, 'x')", {}, -157},
        {"SELECT TRUNCNUM('x', 1)", {}, -157},
        {"SELECT LEFT('abc', 'x')", {}, -157},
        {"SELECT RIGHT('abc', 'x')", {}, -157},
        {"SELECT REPEAT('x', 'y')", {}, -157},
        {"SELECT SPACE('y')", {}, -157},
        {"SELECT SUBSTR('abc', 'x')", {}, -157},
        {"SELECT SUBSTRING('abc', 1, 'x')", {}, -157},
        {"SELECT BYTE_SUBSTR('abc', 'x')", {}, -157},
        {"SELECT LOCATE('abc', 'b', 'x')", {}, -157},
        {"SELECT DATEADD(day, 'x', '2024-01-01')", {}, -157},
        {"SELECT MOD('x', 2)", {}, -157},
        {"SELECT LEFT(Surname, City) FROM Employees", {}, -157},
        {"SELECT ABS('-5'), LEFT('abcdef', '2'), SUBSTR('abcdef', ' 3', 2), POWER('2', 3), ABS(NULL), "
         "LEFT('abc', LENGTH('abc') - 1), DATEADD(day, '1', '2024-01-01')",
         {"5|ab|cd|8|NULL|ab|2024-01-02 00:00:00.000"}},
    });
}

// The bitwise operators bind before the arithmetic ones and fold from the left; ^ is the exclusive or.
TEST_F(Functions, BitwiseOperators) {
    Check({
        {"SELECT 5 ^ 3, 5 & 3, 5 | 3, ~5, -5 & 3, NULL ^ 1", {"6|1|7|-6|3|NULL"}},
        {"SELECT 3 + 3 & 1, 2 * 5 ^ 3, 12 & 10 ^ 6 | 1, (1 + 2) ^ 1, ABS(-5) & 4", {"4|12|15|2|4"}},
        {"SELECT EmployeeID ^ 1, EmployeeID & 7, Employees.EmployeeID | 2 FROM Employees WHERE EmployeeID = 105",
         {"104|1|107"}},
        {"SELECT COUNT(*) FROM Employees WHERE EmployeeID & 1 = 1 AND DepartmentID ^ 100 <> 0", {"2"}},
        {"SELECT 'x' ^ 1", {}, -157},
    });
}

TEST_F(Functions, HexadecimalConversions) {
    Check({
        // eight digits are the 32 bits of a signed integer; longer texts only extend the sign
        {"SELECT HEXTOINT('0x1F'), HEXTOINT('ff'), HEXTOINT('0xFFFFFFFF'), HEXTOINT('0x00000100'), HEXTOINT('100'), "
         "HEXTOINT('0xffffffff80000001'), HEXTOINT(NULL)",
         {"31|255|-1|256|256|-2147483647|NULL"}},
        {"SELECT HEXTOINT('0x0080000001')", {}, -158},
        {"SELECT HEXTOINT('0xZZ')", {}, -157},
        {"SELECT HEXTOINT('')", {}, -157},
        {"SELECT INTTOHEX(1000000000), INTTOHEX(255), INTTOHEX(-1), INTTOHEX(4294967295), INTTOHEX(NULL)",
         {"3b9aca00|000000ff|ffffffff|00000000ffffffff|NULL"}},
        {"SELECT HEXTOINT(INTTOHEX(EmployeeID)) FROM Employees WHERE EmployeeID = 195", {"195"}},
    });
}

TEST_F(Functions, DateFunctions) {
    Check({
        // YMD: a month or day outside its range carries over
        {"SELECT YMD(2001, 2, 28), YMD(1992, 15, 1), YMD(2001, 13, 1), YMD(2001, 2, 30), YMD(2000, 0, 1), "
         "YMD(2000, 3, 0), YMD(NULL, 1, 1)",
         {"2001-02-28|1993-03-01|2002-01-01|2001-03-02|1999-12-01|2000-02-29|NULL"}},
        {"SELECT YMD(10000, 1, 1)", {}, -158},
        {"SELECT COUNT(*) FROM Employees WHERE StartDate < YMD(1985, 1, 1)", {"2"}},
        // DATETIME is CAST AS TIMESTAMP
        {"SELECT DATETIME('2001-01-01 10:00'), DATETIME(StartDate) FROM Employees WHERE EmployeeID = 102",
         {"2001-01-01 10:00:00.000|1984-08-28 00:00:00.000"}},
        {"SELECT DATETIME('abc')", {}, -157},
        // ISO 8601 weeks: 2021-01-01 lies in week 53 of 2020; weeks begin on Monday
        {"SELECT DATEPART(cyr, '2021-01-01'), DATEPART(cwk, '2021-01-01'), DATEPART(cdw, '2021-01-03'), "
         "DATEPART(calyearofweek, '2024-12-30'), DATEPART(calweekofyear, '2024-12-30'), "
         "DATEPART(caldayofweek, '2024-12-30'), DATENAME(cwk, '2024-06-15')",
         {"2020|53|7|2025|1|1|24"}},
        {"SELECT DATEADD(cwk, 1, '2024-01-01')", {}, -300},
        {"SELECT DATEPART(wk, '2024-01-06'), DATEPART(week, '2024-01-07'), DATEPART(dy, '2024-02-01'), "
         "DATEPART(dw, '2024-01-07'), DATEPART(ms, '2024-01-01 10:00:00.123456'), "
         "DATEPART(mcs, '2024-01-01 10:00:00.123456')",
         {"1|2|32|1|123|123456"}},
        {"SELECT DOW('2024-01-07'), QUARTER('2024-05-05'), DATENAME(month, '2024-03-05'), DATENAME(dw, '2024-03-05')",
         {"1|2|March|Tuesday"}},
    });
}

TEST_F(Functions, RegularExpressions) {
    Check({
        // REGEXP and SIMILAR TO match the whole value, without regard to case
        {"SELECT 'abc' REGEXP 'a.c', 'abc' REGEXP 'b', 'ABC' REGEXP '[a-c]+', NULL REGEXP 'a'", {"1|0|1|NULL"}},
        {"SELECT Surname FROM Employees WHERE Surname REGEXP 'c.*' ORDER BY 1", {"Chin", "Cobb"}},
        {"SELECT Surname FROM Employees WHERE Surname NOT REGEXP 'c.*' AND Surname SIMILAR TO '%i%' ORDER BY 1",
         {"Dill", "Whitney"}},
        {"SELECT Surname FROM Employees WHERE Surname SIMILAR TO '(Cobb|Chin)' OR Surname SIMILAR TO 'D_ll' "
         "ORDER BY 1",
         {"Chin", "Cobb", "Dill"}},
        // a full stop is itself in SIMILAR TO; the escape character makes % plain
        {"SELECT 'a%b' SIMILAR TO 'a!%b' ESCAPE '!', 'axb' SIMILAR TO 'a!%b' ESCAPE '!', 'a.c' SIMILAR TO 'a.c', "
         "'abc' SIMILAR TO 'a.c', 'abc' NOT SIMILAR TO 'a%', 'aaa' SIMILAR TO 'a{2,3}'",
         {"1|0|1|0|0|1"}},
        {"SELECT CASE WHEN 'abc' SIMILAR TO '[a-c]+' THEN 'y' ELSE 'n' END, 'ab' || 'c' SIMILAR TO 'a' || '%'",
         {"y|1"}},
        // characters special to regular expressions but not to SIMILAR TO are themselves; classes
        // inside sets
        {"SELECT 'a$b' SIMILAR TO 'a$b', 'a^b' SIMILAR TO 'a^b', 'a/b' SIMILAR TO 'a/b', 'x' SIMILAR TO "
         "'[[:ALPHA:]]', '1' SIMILAR TO '[[:ALPHA:]]', 'a1' SIMILAR TO '[[:alpha:]][[:DIGIT:]]', "
         "'cab' SIMILAR TO '(a|b)%', 'aXc' SIMILAR TO 'a[^b]c', '' SIMILAR TO '%', '' SIMILAR TO '_'",
         {"1|1|1|1|0|1|0|1|1|0"}},
        {"SELECT 'abc' REGEXP '('", {}, -300},
        // Perl's classes, case beyond ASCII
        {"SELECT '5' REGEXP '\\d', 'x' REGEXP '\\d', '\xc3\x89T\xc3\x89' REGEXP '\xc3\xa9t\xc3\xa9', "
         "'a1_' REGEXP '\\w+'",
         {"1|0|1|1"}},
        // long values match; one that needs more backtracking than the engine keeps fails the
        // statement, never the process
        {"SELECT REPEAT('a', 100000) REGEXP 'a*', REPEAT('ab', 50000) SIMILAR TO '(ab)+', "
         "LENGTH(REGEXP_SUBSTR(REPEAT('ab', 50000), '(ab)+'))",
         {"1|1|100000"}},
        {"SELECT LENGTH(REGEXP_SUBSTR(REPEAT('ab', 500000), '(a|b)*'))", {}, -300},
        // REGEXP_SUBSTR(s, pattern [, start [, occurrence]]): characters, not bytes
        {"SELECT REGEXP_SUBSTR('abc123def456', '[0-9]+'), REGEXP_SUBSTR('abc123def456', '[0-9]+', 1, 2), "
         "REGEXP_SUBSTR('abc123def456', '[0-9]+', 7), REGEXP_SUBSTR('abc', '[0-9]+'), "
         "REGEXP_SUBSTR('h\xc3\xa9llo w\xc3\xb6rld', 'w.r'), REGEXP_SUBSTR(NULL, 'a')",
         {"123|456|456|NULL|w\xc3\xb6r|NULL"}},
        {"SELECT REGEXP_SUBSTR(City, '[a-z]+'), REGEXP_SUBSTR(City, '[a-z]+', 2) FROM Employees WHERE EmployeeID = 148",
         {"Winchester|inchester"}},
        {"SELECT REGEXP_SUBSTR('abc', 'b', 0)", {}, -158},
    });
}

TEST_F(Functions, StatisticsAggregatesAndWindows) {
    Check({
        // Salaries 45700, 62000, 38500, 54800, 51432
        {"SELECT ROUND(STDDEV(Salary), 4), ROUND(STDDEV_POP(Salary), 4), ROUND(STDDEV_SAMP(Salary), 4), "
         "ROUND(VARIANCE(Salary), 2), ROUND(VAR_POP(Salary), 2), ROUND(VAR_SAMP(Salary), 2) FROM Employees",
         {"8925.3529|7983.0783|8925.3529|79661924.8|63729539.84|79661924.8"}},
        {"SELECT ROUND(COVAR_POP(Salary, EmployeeID), 2), ROUND(COVAR_SAMP(Salary, EmployeeID), 2), "
         "ROUND(CORR(Salary, EmployeeID), 6) FROM Employees",
         {"31114.08|38892.6|0.114526"}},
        {"SELECT ROUND(REGR_SLOPE(Salary, EmployeeID), 6), ROUND(REGR_INTERCEPT(Salary, EmployeeID), 4), "
         "REGR_COUNT(Salary, EmployeeID), ROUND(REGR_R2(Salary, EmployeeID), 6), REGR_AVGX(Salary, EmployeeID), "
         "REGR_AVGY(Salary, EmployeeID), ROUND(REGR_SXX(Salary, EmployeeID), 2), ROUND(REGR_SYY(Salary, EmployeeID), 2), "
         "ROUND(REGR_SXY(Salary, EmployeeID), 2) FROM Employees",
         {"26.865096|46838.1199|5|0.013116|135.8|50486.4|5790.8|318647699.2|155570.4"}},
        // one row: the sample forms have none, the population forms 0; no rows: NULL (REGR_COUNT 0)
        {"SELECT STDDEV(Salary), VAR_SAMP(Salary), VAR_POP(Salary), COVAR_SAMP(Salary, 1), CORR(Salary, Salary) "
         "FROM Employees WHERE EmployeeID = 102",
         {"NULL|NULL|0|NULL|NULL"}},
        {"SELECT VAR_POP(Salary), REGR_COUNT(Salary, ManagerID) FROM Employees WHERE 1 = 0", {"NULL|0"}},
        // a pair with a NULL does not count
        {"SELECT REGR_COUNT(NULLIF(DepartmentID, 100), EmployeeID), REGR_COUNT(EmployeeID, NULLIF(DepartmentID, 200)), "
         "COUNT(*) FROM Employees",
         {"3|3|5"}},
        {"SELECT DepartmentID, VAR_POP(Salary) FROM Employees GROUP BY DepartmentID ORDER BY 1",
         {"100|66422500", "200|66422500", "300|0"}},
        {"SELECT STDDEV('abc')", {}, -157},
        {"SELECT SUM(v) FROM (SELECT 9223372036854775807 AS v UNION ALL SELECT 1) d", {}, -158},
        // as window functions, frames that move take rows away again
        {"SELECT EmployeeID, REGR_COUNT(Salary, EmployeeID) OVER (ORDER BY EmployeeID ROWS BETWEEN 1 PRECEDING AND "
         "CURRENT ROW), VAR_POP(Salary) OVER (ORDER BY EmployeeID ROWS BETWEEN 1 PRECEDING AND CURRENT ROW) "
         "FROM Employees ORDER BY 1",
         {"102|1|0", "105|2|66422500", "129|2|138062500", "148|2|41809156", "195|2|2835856"}},
        {"SELECT EmployeeID, ROUND(STDDEV(Salary) OVER (PARTITION BY DepartmentID), 4) FROM Employees ORDER BY 1",
         {"102|11525.8405", "105|11525.8405", "129|11525.8405", "148|NULL", "195|11525.8405"}},
        // SQLite's ranking functions answer as SQL Anywhere's
        {"SELECT EmployeeID, ROW_NUMBER() OVER (ORDER BY EmployeeID), RANK() OVER (ORDER BY DepartmentID), "
         "DENSE_RANK() OVER (ORDER BY DepartmentID), PERCENT_RANK() OVER (ORDER BY DepartmentID), "
         "CUME_DIST() OVER (ORDER BY DepartmentID), NTILE(2) OVER (ORDER BY EmployeeID) FROM Employees ORDER BY 1",
         {"102|1|1|1|0|0.4|1", "105|2|1|1|0|0.4|1", "129|3|3|2|0.5|0.8|1", "148|4|5|3|1|1|2", "195|5|3|2|0.5|0.8|2"}},
        {"SELECT EmployeeID, FIRST_VALUE(Surname) OVER (ORDER BY EmployeeID), LAST_VALUE(Surname) OVER (ORDER BY "
         "EmployeeID ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING), LAG(EmployeeID) OVER (ORDER BY "
         "EmployeeID), LEAD(EmployeeID, 1, 0) OVER (ORDER BY EmployeeID) FROM Employees WHERE DepartmentID = 100 "
         "ORDER BY 1",
         {"102|Whitney|Cobb|NULL|105", "105|Whitney|Cobb|102|0"}},
        // IGNORE NULLS: the first or last value of the frame that is not NULL
        {"SELECT EmployeeID, FIRST_VALUE(NULLIF(DepartmentID, 100) IGNORE NULLS) OVER (ORDER BY EmployeeID), "
         "LAST_VALUE(NULLIF(DepartmentID, 200) IGNORE NULLS) OVER (ORDER BY EmployeeID ROWS BETWEEN 1 PRECEDING AND "
         "CURRENT ROW), FIRST_VALUE(NULLIF(DepartmentID, 100) RESPECT NULLS) OVER (ORDER BY EmployeeID) "
         "FROM Employees ORDER BY 1",
         {"102|NULL|100|NULL", "105|NULL|100|NULL", "129|200|100|NULL", "148|200|300|NULL", "195|200|300|NULL"}},
    });
}

TEST_F(Functions, FunctionsInProcedureBodies) {
    ASSERT_EQ(c.Exec("CREATE FUNCTION Shown(IN v INTEGER) RETURNS VARCHAR(40) BEGIN "
                     "DECLARE s VARCHAR(40); DECLARE digits VARCHAR(10) = '%[0-9]%'; "
                     "SET s = INTTOHEX(v) || ' ' || STR(v, 6) || ' ' || UCASE(REVERSE('\xc3\xa9t\xc3\xa9')); "
                     "IF s SIMILAR TO digits THEN SET s = s || ' ' || CAST(ROUND(v, -1) AS VARCHAR(10)); END IF; "
                     "RETURN s; END"),
              0)
        << c.Message();
    Check({{"SELECT Shown(125)", {"0000007d    125 \xc3\x89T\xc3\x89 130"}}});
}

// ERRORMSG() in an exception handler: the message of the error it took, with its arguments; an
// outer handler's once an inner one has ended; '' outside a handler.
TEST_F(Functions, ErrormsgTellsTheErrorTheHandlerTook) {
    ASSERT_EQ(c.Exec("CREATE FUNCTION Failing(IN what INT) RETURNS VARCHAR(200) BEGIN "
                     "DECLARE m VARCHAR(200); DECLARE n INT; "
                     "BEGIN "
                     "  IF what = 1 THEN SET m = (SELECT nosuchcolumn FROM Employees); "
                     "  ELSE SET n = CAST('abc' AS INT); END IF; "
                     "EXCEPTION WHEN OTHERS THEN "
                     "  SET m = ERRORMSG() || ' / '; "
                     "  BEGIN SET n = CAST('x' AS INT); EXCEPTION WHEN OTHERS THEN "
                     "    SET m = m || ERRORMSG() || ' / '; END; "
                     "  SET m = m || ERRORMSG() || ' / ' || SQLCODE; "
                     "END; "
                     "RETURN m; END"),
              0)
        << c.Message();
    Check({
        {"SELECT Failing(1)", {"Column 'nosuchcolumn' not found / Cannot convert 'x' to a numeric / "
                               "Column 'nosuchcolumn' not found / -143"}},
        {"SELECT Failing(2)", {"Cannot convert 'abc' to a numeric / Cannot convert 'x' to a numeric / "
                               "Cannot convert 'abc' to a numeric / -157"}},
        {"SELECT ERRORMSG() || '|'", {"|"}},
    });
}

TEST_F(Functions, MiscellaneousFunctions) {
    Check({
        // IFNULL(a, b [, c]): b when a is NULL, else c (NULL without c)
        {"SELECT IFNULL(NULL, 1), IFNULL(2, 1), IFNULL(2, 1, 3), ISNULL(NULL, NULL, 3), NULLIF(1, 1), NULLIF(1, 2), "
         "COALESCE(NULL, 'x')",
         {"1|NULL|3|3|NULL|1|x"}},
        // GREATER and LESSER compare texts without regard to case, as the database does
        {"SELECT GREATER(1, 2), LESSER(1, 2), GREATER('a', 'B'), LESSER('a', 'B'), GREATER(1.5, 1), GREATER(1, NULL), "
         "LESSER(NULL, 'a'), GREATER('abc', 'ABC')",
         {"2|1|B|a|1.5|NULL|NULL|abc"}},
        {"SELECT GREATER(Surname, GivenName), LESSER(StartDate, BirthDate) FROM Employees WHERE EmployeeID = 105",
         {"Matthew|1960-12-04"}},
        {"SELECT ARGN(2, 'a', 'b', 'c'), ARGN(0, 'a'), LENGTH(NEWID()), NEWID() = NEWID()", {"b|NULL|36|0"}},
        {"SELECT UUIDTOSTR(STRTOUUID('0ED1B4E0-EC7E-11D1-8B6F-00AA00B3E2D5'))", {"0ed1b4e0-ec7e-11d1-8b6f-00aa00b3e2d5"}},
        {"SELECT STRTOUUID('nope')", {}, -157},
        // ERRORMSG of a code or a SQLSTATE: the message with its arguments left empty
        {"SELECT ERRORMSG(-158), ERRORMSG('42W36'), ERRORMSG(0), ERRORMSG(-99999), ERRORMSG(NULL)",
         {"Value  out of range for destination|Procedure '' not found||NULL|NULL"}},
        {"SELECT ISDATE('2024-01-01'), ISDATE('2001-02-29'), ISDATE(NULL), ISNUMERIC('1.5'), ISNUMERIC('x'), "
         "ISNUMERIC(NULL)",
         {"1|0|0|1|0|0"}},
    });
}

TEST_F(Functions, ArgumentsFromConnectionVariables) {
    for (const char* s : {"CREATE VARIABLE pat VARCHAR(20)", "SET pat = 'C%'", "CREATE VARIABLE amt NUMERIC(10,2)",
                          "SET amt = 1234.56", "CREATE VARIABLE cnt VARCHAR(5)", "SET cnt = 'x'"})
        ASSERT_EQ(c.Exec(s), 0) << s << ": " << c.Message();
    Check({
        {"SELECT Surname FROM Employees WHERE Surname SIMILAR TO pat ORDER BY 1", {"Chin", "Cobb"}},
        {"SELECT ROUND(amt, -2), MOD(amt, 100), STR(amt, 10, 1), TRUNCNUM(amt, -1), SIGN(amt), "
         "HEXTOINT(INTTOHEX(amt))",
         {"1200.00|34.56|    1234.6|1230.00|1|1234"}},
        {"SELECT LEFT('abc', cnt)", {}, -157},
        {"SET pat = '[0-9]+'", {}},
        {"SELECT REGEXP_SUBSTR('ab12cd', pat), 'x12' REGEXP pat, '12' REGEXP pat, '12' NOT SIMILAR TO pat", {"12|0|1|0"}},
    });
}

TEST_F(Functions, VarexistsTellsTheConnectionsVariables) {
    Check({
        {"SELECT VAREXISTS('fv'), VAREXISTS(NULL)", {"0|NULL"}},
        {"CREATE VARIABLE fv INT", {}},
        {"SELECT VAREXISTS('fv'), VAREXISTS('FV'), VAREXISTS('fw')", {"1|1|0"}},
        {"CREATE FUNCTION HasFv() RETURNS INT BEGIN RETURN VAREXISTS('fv'); END", {}},
        {"SELECT HasFv()", {"1"}},
    });
    Client other;
    ASSERT_EQ(other.Connect(db.ConnectString()), 0) << other.Message();
    EXPECT_EQ(Ask(other, "SELECT VAREXISTS('fv'), HasFv()").rows, std::vector<std::string>{"0|0"});
    Check({
        {"DROP VARIABLE fv", {}},
        {"SELECT VAREXISTS('fv'), HasFv()", {"0|0"}},
    });
}

// A table or procedure named like a function keeps its name where the statement names it.
TEST_F(Functions, ObjectsNamedLikeFunctionsAreObjects) {
    Check({
        {"CREATE TABLE Log (k INT, Date DATE)", {}},
        {"CREATE TABLE Str (a VARCHAR(10))", {}},
        {"INSERT INTO Log (k, Date) VALUES (CAST(LOG(1) AS INT), '2001-02-03')", {}},
        {"INSERT INTO Str (a) VALUES (STR(5, 3))", {}},
        {"CREATE PROCEDURE Reverse(IN v INT) RESULT (r INT) BEGIN SELECT -v; END", {}},
        {"SELECT k, Date FROM Log", {"0|2001-02-03"}},
        {"SELECT a, DBA.Log.k FROM Str, Log", {"  5|0"}},
        {"CALL Reverse(4)", {"-4"}},
        {"SELECT table_name FROM SYS.SYSTAB WHERE table_name IN ('Log', 'Str') ORDER BY 1", {"Log", "Str"}},
    });
}

TEST_F(Functions, ResultTypesFollowTheFunctionNotTheRows) {
    // DT_INT 496, DT_SMALLINT 500, DT_DOUBLE 480, DT_DATE 384, DT_TIMESTAMP 392, DT_VARCHAR 448,
    // DT_DECIMAL 484 (precision | scale << 8)
    CheckTypes({
        {"SELECT SIGN(2.5), SIGN(Salary), HEXTOINT('ff'), PATINDEX('%a%', Surname), ASCII(Surname) FROM Employees",
         {"500/2", "500/2", "496/4", "496/4", "496/4"}},
        {"SELECT STDDEV(Salary), VAR_POP(EmployeeID), CORR(Salary, EmployeeID), REGR_SXY(Salary, EmployeeID), "
         "REGR_COUNT(Salary, EmployeeID) FROM Employees",
         {"480/8", "480/8", "480/8", "480/8", "496/4"}},
        {"SELECT STDDEV(Salary) FROM Employees WHERE 1 = 0", {"480/8"}},
        {"SELECT YMD(2001, 1, 1), DATETIME('2001-01-01'), LOG(10), COT(1), RAND()",
         {"384/10", "392/26", "480/8", "480/8", "480/8"}},
        {"SELECT ROUND(Salary, -3), MOD(Salary, 1000), REMAINDER(7, 3), MOD(7.5, 2) FROM Employees",
         {"484/788", "484/788", "496/4", "484/267"}},
        {"SELECT REVERSE(City), BYTE_SUBSTR(City, 1, 2), REGEXP_SUBSTR(City, 'a') FROM Employees",
         {"448/20", "448/20", "448/20"}},
        {"SELECT UUIDTOSTR(NEWID()), GREATER(EmployeeID, ManagerID), LESSER(Surname, 'x') FROM Employees",
         {"448/36", "496/4", "448/20"}},
        // STR is as long as the length asked for
        {"SELECT STR(1), STR(1, 100), STR(1, 20, 2), STR(Salary, EmployeeID), INTTOHEX(EmployeeID) FROM Employees",
         {"448/10", "448/100", "448/20", "448/255", "448/16"}},
        {"SELECT FIRST_VALUE(Surname IGNORE NULLS) OVER (ORDER BY EmployeeID), LAST_VALUE(Salary IGNORE NULLS) OVER "
         "(ORDER BY EmployeeID) FROM Employees",
         {"452/20", "484/788"}},
    });
}

} // namespace
} // namespace enginetest
