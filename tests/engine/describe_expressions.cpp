// Describing expression columns through the C interface: the type an expression describes with is
// found from the text and the declarations (never from the rows), over a schema in the shape of the
// usual sample database, and exact numerics keep their scale in the values they give.
#include <chrono>
#include <string>
#include <vector>

#include "tests/engine/EngineClient.h"

namespace enginetest {
namespace {

// Serves both as the result of Columns and as the expected value in the view test. The meaning of
// len depends on the type: a size for most, but precision and scale packed together for
// DT_DECIMAL.
struct Described {
    std::int16_t type = 0; // nullable bit cleared
    std::uint16_t len = 0;
};

// Packs a decimal's precision into the low byte and its scale into the high byte, the form sqllen
// has for DT_DECIMAL. Dec(15, 2) is 15 + 2 * 256 = 527.
constexpr std::uint16_t Dec(int p, int s) {
    return static_cast<std::uint16_t>(p | (s << 8));
}

class Describe : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(db.Status, 0);
        ASSERT_EQ(c.Connect(db.ConnectString()), 0) << c.Message();
        // The statements run in order, tables before their rows. Many expected values below are
        // worked out from these rows: the five prices 9, 14, 14, 9 and 10 add up to 56.00, and the
        // five quantities to 281. Changing a row means working those values out again.
        for (const char* sql : {
                 "CREATE TABLE Products (ID INTEGER PRIMARY KEY, Name CHAR(15), Description CHAR(30), Size "
                 "CHAR(18),"
                 " Color CHAR(18), Quantity INTEGER, UnitPrice NUMERIC(15,2))",
                 "CREATE TABLE Employees (EmployeeID INTEGER PRIMARY KEY, Surname CHAR(20), GivenName "
                 "CHAR(20),"
                 " Salary NUMERIC(20,3), BirthDate DATE, StartDate DATE, Bonus DOUBLE, Code SMALLINT,"
                 " Big BIGINT, Note VARCHAR(40), Memo LONG VARCHAR)",
                 "INSERT INTO Products VALUES (300, 'Tee Shirt', 'Tank Top', 'Small', 'White', 28, 9.00)",
                 "INSERT INTO Products VALUES (301, 'Tee Shirt', 'V-neck', 'Medium', 'Orange', 54, 14.00)",
                 "INSERT INTO Products VALUES (302, 'Tee Shirt', 'Crew Neck', 'One size fits all', 'Black', "
                 "75, 14.00)",
                 "INSERT INTO Products VALUES (400, 'Baseball Cap', 'Cotton Cap', 'One size fits all', "
                 "'Black', 112, 9.00)",
                 "INSERT INTO Products VALUES (401, 'Baseball Cap', 'Wool cap', 'One size fits all', "
                 "'White', 12, 10.00)",
                 "INSERT INTO Employees VALUES (102, 'Whitney', 'Fran', 45700.000, '1958-06-05', "
                 "'1984-08-28', 0.5, 1,"
                 " 1, 'n', 'm')",
                 "INSERT INTO Employees VALUES (105, 'Cobb', 'Matthew', 62000.000, '1960-12-04', "
                 "'1985-01-01', 1.5, 2,"
                 " 2, 'n', 'm')",
                 "INSERT INTO Employees VALUES (129, 'Chin', 'Philip', 38500.125, '1966-10-30', "
                 "'1986-08-04', 2.5, 3,"
                 " 3, 'n', 'm')",
                 "CREATE FUNCTION PriceWithTax(p NUMERIC(15,2)) RETURNS NUMERIC(16,3) BEGIN RETURN p * 1.08; "
                 "END",
                 "CREATE VARIABLE counter INTEGER",
             })
            ASSERT_EQ(c.Exec(sql), 0) << c.Message() << " in " << sql;
        ASSERT_EQ(c.Commit(), 0);
    }

    // The described columns of a prepared statement.
    std::vector<Described> Columns(const std::string& sql) {
        // The statement is prepared and described but no cursor is opened on it here, so the types
        // have to come without fetching its rows.
        std::vector<Described> out;
        std::int16_t number = 0;
        if (c.Prepare(sql, number) != 0) {
            // ASSERT macros return without a value and cannot be used in a function that returns
            // one. The failure is recorded instead, and the empty vector then fails the caller's
            // check on the number of columns.
            ADD_FAILURE() << "prepare failed " << c.Code() << " " << c.Message() << " for " << sql;
            return out;
        }
        Sqlda da(c.Lib, 20);
        c.A.dbpp_describe(&c.Ca, nullptr, "test", &number, da.get(), SQL_DESCRIBE_OUTPUT);
        // The loop is bounded by the 20 entries allocated as well as by sqld, since sqld reports
        // the query's full column count even when the descriptor is smaller.
        for (int i = 0; i < da->sqld && i < 20; ++i)
            out.push_back({static_cast<std::int16_t>(da.Var(i).sqltype & ~DT_NULLABLE),
                           static_cast<std::uint16_t>(da.Var(i).sqllen)});
        c.Drop(number);
        return out;
    }

    // The Client is declared last and so destroyed first, before the TestDatabase it is connected
    // to.
    TestDatabase db;
    Client c;
};

struct ExpressionCase {
    const char* expression;
    std::int16_t type;
    std::uint16_t len;
};

// String lengths add up over the operands: Name || ', ' || Color is 15 + 2 + 18 = 35, and 'Size: '
// + Size is 6 + 18 = 24. STRING(Name, Quantity) gives 26 because an integer counts as 11
// characters. Where branches differ in length the longer one counts, so 'many' and 'few' give 4.
TEST_F(Describe, ExpressionsDescribeWithTheTypeTheirTextGives) {
    // Integers enter decimal arithmetic as NUMERIC(10,0). A product adds precisions and scales:
    // UnitPrice * 1.5 is (15,2) by (2,1), giving (17,3). A sum keeps the larger integer part and
    // scale and adds a digit: UnitPrice + 1 has 13 + 1 + 2 = 16 digits. A quotient keeps the type
    // of its left operand here. Branches of a CASE merge without the extra digit: 1 and 2.5 need
    // 10 integer digits and one decimal, giving (11,1).
    const ExpressionCase cases[] = {
        // literals
        {"1", DT_INT, 4},
        {"3000000000", DT_BIGINT, 8},
        {"1.25", DT_DECIMAL, Dec(3, 2)},
        {"1e3", DT_DOUBLE, 8},
        {"'abc'", DT_VARCHAR, 3},
        {"NULL", DT_VARCHAR, 8192},
        // CAST, CONVERT
        {"CAST(7 AS NUMERIC(5,2))", DT_DECIMAL, Dec(5, 2)},
        {"CAST(Quantity AS VARCHAR(12))", DT_VARCHAR, 12},
        {"CONVERT(DATE, '2001-02-03')", DT_DATE, 10},
        {"CAST(UnitPrice AS DOUBLE)", DT_DOUBLE, 8},
        // arithmetic
        {"Quantity + 1", DT_INT, 4},
        {"Quantity * 2", DT_INT, 4},
        {"UnitPrice + 1", DT_DECIMAL, Dec(16, 2)},
        {"UnitPrice * Quantity", DT_DECIMAL, Dec(25, 2)},
        {"UnitPrice * 1.5", DT_DECIMAL, Dec(17, 3)},
        {"CAST(7 AS NUMERIC(5,2)) / 2", DT_DECIMAL, Dec(5, 2)},
        {"UnitPrice * 1e0", DT_DOUBLE, 8},
        {"-UnitPrice", DT_DECIMAL, Dec(15, 2)},
        {"Name || ', ' || Color", DT_VARCHAR, 35},
        {"'Size: ' + Size", DT_VARCHAR, 24},
        // aggregates
        {"COUNT(*)", DT_INT, 4},
        {"SUM(Quantity)", DT_BIGINT, 8},
        {"SUM(UnitPrice)", DT_DECIMAL, Dec(30, 2)},
        {"AVG(UnitPrice)", DT_DECIMAL, Dec(30, 6)},
        {"AVG(Quantity)", DT_DECIMAL, Dec(30, 6)},
        {"MAX(UnitPrice)", DT_DECIMAL, Dec(15, 2)},
        {"MIN(Name)", DT_FIXCHAR, 15},
        {"LIST(Color)", DT_LONGVARCHAR, 32767},
        // functions
        {"LENGTH(Name)", DT_INT, 4},
        {"LEFT(Description, 3)", DT_VARCHAR, 30},
        {"UPPER(Color)", DT_VARCHAR, 18},
        {"ROUND(UnitPrice, 1)", DT_DECIMAL, Dec(15, 2)},
        {"ABS(Quantity)", DT_INT, 4},
        {"SQRT(Quantity)", DT_DOUBLE, 8},
        {"MOD(Quantity, 7)", DT_INT, 4},
        {"REPLACE(Name, 'e', 'eeeeeeee')", DT_LONGVARCHAR, 32767}, // may grow past any sum of lengths
        {"STRING(Name, Quantity)", DT_VARCHAR, 26},
        {"TODAY()", DT_DATE, 10},
        {"NOW()", DT_TIMESTAMP, 26},
        {"CURRENT DATE", DT_DATE, 10},
        {"CURRENT TIMESTAMP", DT_TIMESTAMP, 26},
        {"ISNULL(Quantity, 0)", DT_INT, 4},
        {"COALESCE(UnitPrice, 0)", DT_DECIMAL, Dec(15, 2)},
        {"NUMBER(*)", DT_INT, 4},
        // conditionals
        {"IF Quantity > 50 THEN 'many' ELSE 'few' ENDIF", DT_VARCHAR, 4},
        {"CASE WHEN Quantity > 50 THEN UnitPrice ELSE 0 END", DT_DECIMAL, Dec(15, 2)},
        {"CASE Color WHEN 'White' THEN 1 WHEN 'Black' THEN 2.5 END", DT_DECIMAL, Dec(11, 1)},
        {"Quantity > 50", DT_INT, 4},
        // subqueries, stored functions, connection variables
        {"(SELECT MAX(UnitPrice) FROM Products)", DT_DECIMAL, Dec(15, 2)},
        {"(SELECT COUNT(*) FROM Products p2 WHERE p2.Color = Products.Color)", DT_INT, 4},
        {"PriceWithTax(UnitPrice)", DT_DECIMAL, Dec(16, 3)},
        {"counter + 1", DT_INT, 4},
        // functions without a static answer: evaluated alone on values of their arguments' types
        {"random()", DT_BIGINT, 8},
        {"hex(Name)", DT_VARCHAR, 8192},
        {"likelihood(UnitPrice, 0.5) * 2", DT_DOUBLE, 8},
        {"?", DT_VARCHAR, 8192},
    };
    for (const ExpressionCase& e : cases) {
        // The expression is the query's single item, and FROM Products gives its column names
        // something to resolve against, also for literals that need no table.
        const std::string sql = std::string("SELECT ") + e.expression + " FROM Products";
        SCOPED_TRACE(sql);
        const auto cols = Columns(sql);
        // A wrong count ends the whole test, as indexing the vector would be invalid. A wrong type
        // or length is recorded and the loop goes on to the next expression, with the trace naming
        // the query.
        ASSERT_EQ(cols.size(), 1u);
        EXPECT_EQ(cols[0].type, e.type);
        EXPECT_EQ(cols[0].len, e.len);
    }
}

TEST_F(Describe, EmployeeExpressionsUseTheirColumnsDeclarations) {
    // The same rules over other declarations: Salary * 1.1 is (20,3) by (2,1), giving (22,4), and
    // the two names with ', ' between them give 20 + 2 + 20 = 42. Code + Code widens from SMALLINT
    // to INT, Big makes the sum a BIGINT, and the LONG VARCHAR operand makes the whole
    // concatenation long.
    const ExpressionCase cases[] = {
        {"AVG(Salary)", DT_DECIMAL, Dec(30, 6)},
        {"SUM(Salary)", DT_DECIMAL, Dec(30, 3)},
        {"Salary * 1.1", DT_DECIMAL, Dec(22, 4)},
        {"Bonus * 2", DT_DOUBLE, 8},
        {"Code + Code", DT_INT, 4},
        {"Big + Code", DT_BIGINT, 8},
        {"YEAR(BirthDate)", DT_INT, 4},
        {"DATEADD(day, 1, StartDate)", DT_TIMESTAMP, 26},
        {"DATEDIFF(day, BirthDate, StartDate)", DT_INT, 4},
        {"MAX(StartDate)", DT_DATE, 10},
        {"Surname || ', ' || GivenName", DT_VARCHAR, 42},
        {"e.Note || 'x'", DT_VARCHAR, 41},
        {"Memo || Note", DT_LONGVARCHAR, 32767},
    };
    for (const ExpressionCase& e : cases) {
        // The table has an alias here, so the cases cover both columns named bare and one
        // qualified by the alias, e.Note.
        const std::string sql = std::string("SELECT ") + e.expression + " FROM Employees e";
        SCOPED_TRACE(sql);
        const auto cols = Columns(sql);
        ASSERT_EQ(cols.size(), 1u);
        EXPECT_EQ(cols[0].type, e.type);
        EXPECT_EQ(cols[0].len, e.len);
    }
}

TEST_F(Describe, ColumnsOfSeveralItemsStarsAndAliasesLineUp) {
    const auto cols =
        Columns("SELECT ID, UnitPrice * 2 AS twice, *, COUNT(*) OVER () n, Quantity total FROM Products");
    // The star expands to the seven columns of Products: 1 + 1 + 7 + 1 + 1 = 11. They take indexes
    // 2 to 8 with UnitPrice last, which puts the window count at 9 and total at 10.
    ASSERT_EQ(cols.size(), 11u);
    EXPECT_EQ(cols[0].type, DT_INT);
    EXPECT_EQ(cols[1].type, DT_DECIMAL);
    EXPECT_EQ(cols[1].len, Dec(25, 2)) << "an integer operand counts as NUMERIC(10,0)";
    EXPECT_EQ(cols[8].type, DT_DECIMAL) << "UnitPrice through *";
    EXPECT_EQ(cols[9].type, DT_INT) << "the window count after the star";
    EXPECT_EQ(cols[10].type, DT_INT);
}

TEST_F(Describe, TheTypeOfAColumnNeverDependsOnTheRows) {
    // The same query described over no rows, over rows whose values happen to be whole numbers,
    // and over rows with fractions: one type every time.
    for (const char* step :
         {"DELETE FROM Products", "INSERT INTO Products (ID, Quantity, UnitPrice) VALUES (1, 2, 3)",
          "INSERT INTO Products (ID, Quantity, UnitPrice) VALUES (2, 2, 3.25)"}) {
        // The steps build on each other: the table is empty at first, then holds the price 3, then
        // 3 and 3.25 together. They must stay in this order for each pass to describe over the
        // rows intended.
        ASSERT_EQ(c.Exec(step), 0) << step;
        SCOPED_TRACE(step);
        const auto cols =
            Columns("SELECT SUM(UnitPrice), MAX(Quantity * UnitPrice), AVG(Quantity) FROM Products");
        ASSERT_EQ(cols.size(), 3u);
        EXPECT_EQ(cols[0].type, DT_DECIMAL);
        EXPECT_EQ(cols[0].len, Dec(30, 2));
        EXPECT_EQ(cols[1].type, DT_DECIMAL);
        // Quantity counts as (10,0) and UnitPrice is (15,2), so the product has 25 digits and
        // scale 2. MAX passes its argument's type through.
        EXPECT_EQ(cols[1].len, Dec(25, 2));
        EXPECT_EQ(cols[2].len, Dec(30, 6));
    }
}

TEST_F(Describe, UnionBranchesMeetInOneType) {
    // The first branch alone would make an integer column of 2.5.
    auto cols = Columns("SELECT 1 UNION SELECT 2.5");
    ASSERT_EQ(cols.size(), 1u);
    EXPECT_EQ(cols[0].type, DT_DECIMAL);
    // The integer branch needs 10 digits before the point and 2.5 needs one after it, which makes
    // (11,1).
    EXPECT_EQ(cols[0].len, Dec(11, 1));
    cols = Columns("SELECT Quantity FROM Products UNION ALL SELECT UnitPrice FROM Products");
    ASSERT_EQ(cols.size(), 1u);
    EXPECT_EQ(cols[0].type, DT_DECIMAL);
    // UnitPrice has 13 digits before the point, enough for the integer's 10, so the merged type is
    // simply (15,2).
    EXPECT_EQ(cols[0].len, Dec(15, 2));
    // The merged type governs the values too: the integer 28 from the first branch is fetched with
    // two decimals.
    EXPECT_EQ(c.Query("SELECT Quantity FROM Products WHERE ID = 300 UNION ALL SELECT UnitPrice FROM Products "
                      "WHERE ID = 300"),
              (std::vector<Row>{{"28.00"}, {"9.00"}}));
}

struct ValueCase {
    const char* query;
    const char* text; // the value fetched as a string
};

TEST_F(Describe, ExactNumericsKeepTheirScaleAndDivideExactly) {
    ASSERT_EQ(c.Exec("CREATE TABLE Ledger (Amount NUMERIC(10,2))"), 0);
    ASSERT_EQ(c.Exec("INSERT INTO Ledger VALUES (1234.25), (5303.75)"), 0);
    // Results are rounded to the scale of their type, not cut: 2 / 3 at scale 2 is 0.67, and 9.00
    // / 28 = 0.3214... becomes 0.32. In 1 + UnitPrice / 2 * 3 the quotient 4.50 has to survive as
    // a decimal inside the larger expression to reach 14.50. The three salaries add up to
    // 146200.125, and a third of that is 48733.375, shown with the six decimals of AVG. Dividing
    // by zero gives NULL rather than an error.
    const ValueCase cases[] = {
        {"SELECT SUM(Amount) FROM Ledger", "6538.00"},
        {"SELECT SUM(UnitPrice) FROM Products", "56.00"},
        {"SELECT UnitPrice FROM Products WHERE ID = 300", "9.00"},
        {"SELECT UnitPrice * Quantity FROM Products WHERE ID = 300", "252.00"},
        {"SELECT CAST(7 AS NUMERIC(5,2)) / 2", "3.50"},
        {"SELECT UnitPrice / 2 FROM Products WHERE ID = 300", "4.50"}, // 9.00 is stored as the integer 9
        {"SELECT UnitPrice / Quantity FROM Products WHERE ID = 300", "0.32"},
        {"SELECT 1 + UnitPrice / 2 * 3 FROM Products WHERE ID = 300", "14.50"},
        {"SELECT CAST(1 AS NUMERIC(10,2)) / 3", "0.33"},
        {"SELECT CAST(2 AS NUMERIC(10,2)) / 3", "0.67"},
        {"SELECT -CAST(2 AS NUMERIC(10,2)) / 3", "-0.67"},
        {"SELECT CAST(10 AS NUMERIC(5,2)) / CAST(4 AS NUMERIC(5,1))", "2.50"},
        {"SELECT CAST(1 AS NUMERIC(30,10)) / 3", "0.3333333333"},
        {"SELECT CAST(1 AS NUMERIC(5,2)) / 0", "<null>"},
        {"SELECT IF Quantity > 50 THEN (UnitPrice) / 4 ELSE 0 ENDIF FROM Products WHERE ID = 301", "3.50"},
        {"SELECT CASE WHEN Quantity > 50 THEN -UnitPrice / 4 END FROM Products WHERE ID = 301", "-3.50"},
        {"SELECT 7 / 2", "3"}, // integers still divide as integers
        {"SELECT 0.1 + 0.2", "0.3"},
        {"SELECT AVG(Salary) FROM Employees", "48733.375000"},
        {"SELECT SUM(Salary) FROM Employees", "146200.125"},
        {"SELECT AVG(Quantity) FROM Products", "56.200000"},
        {"SELECT MAX(Salary) FROM Employees", "62000.000"},
    };
    for (const ValueCase& v : cases) {
        SCOPED_TRACE(v.query);
        // The comparison is on text, so a value that is numerically right but has lost its
        // trailing zeros, such as 4.5 for 4.50, fails.
        EXPECT_EQ(c.Scalar(v.query), v.text);
    }
}

TEST_F(Describe, DecimalDivisionsHoldInConditionsAndKeepTheColumnName) {
    // 14.00 / 4 is 3.50, not the integer 3: the condition holds for the two 14.00 rows only.
    EXPECT_EQ(c.Scalar("SELECT COUNT(*) FROM Products WHERE UnitPrice / 4 > 3.25"), "2");
    // Products 301 and 302 both cost 14.00 and give 3.50, and the smaller id is 301. Integer
    // division would give 3 and match no row.
    EXPECT_EQ(c.Scalar("SELECT MIN(ID) FROM Products WHERE UnitPrice / 4 = 3.5"), "301");
    // One color qualifies: Black has 14.00 + 9.00 = 23.00, and a quarter of that is 5.75, with two
    // rows in the group. White comes to 19.00 / 4 = 4.75 and Orange to 3.50.
    EXPECT_EQ(c.Scalar("SELECT COUNT(*) FROM Products GROUP BY Color HAVING SUM(UnitPrice) / 4 = 5.75"), "2");
    std::int16_t number = 0;
    ASSERT_EQ(c.Prepare("SELECT UnitPrice / 2 FROM Products", number), 0);
    Sqlda da(c.Lib, 1);
    c.A.dbpp_describe(&c.Ca, nullptr, "test", &number, da.get(), SQL_DESCRIBE_OUTPUT);
    // An unnamed expression takes its own text as the column name. However the division is carried
    // out, the name has to stay as the query wrote it.
    EXPECT_EQ(std::string(da.Var(0).sqlname.data, static_cast<std::size_t>(da.Var(0).sqlname.length)),
              "UnitPrice / 2");
    c.Drop(number);
}

TEST_F(Describe, ChangesDivideExactNumericsExactly) {
    // 9.00 and 14.00 are stored as integers; halved as integers they would lose their .50.
    ASSERT_EQ(c.Exec("UPDATE Products SET UnitPrice = UnitPrice / 2 WHERE ID IN (300, 301)"), 0)
        << c.Message();
    EXPECT_EQ(c.Scalar("SELECT UnitPrice FROM Products WHERE ID = 300"), "4.50");
    EXPECT_EQ(c.Scalar("SELECT UnitPrice FROM Products WHERE ID = 301"), "7.00");
    // This builds on the update above. With 301 now at 7.00, product 302 is the one row left at
    // 14.00; before that update both would have matched. The column is qualified by its table here
    // to cover that spelling in a condition.
    ASSERT_EQ(c.Exec("UPDATE Products SET Quantity = 1 WHERE Products.UnitPrice / 4 > 3.25"), 0) << c.Message();
    EXPECT_EQ(c.Scalar("SELECT ID FROM Products WHERE Quantity = 1"), "302") << "14.00 / 4 is 3.50";
    // The remaining prices are 4.50, 7.00, 14.00, 9.00 and 10.00. A quarter of 10.00 is the one
    // that equals 2.5, so exactly product 401 is deleted.
    ASSERT_EQ(c.Exec("DELETE FROM Products WHERE UnitPrice / 4 = 2.5"), 0) << c.Message();
    EXPECT_EQ(c.Scalar("SELECT COUNT(*) FROM Products"), "4") << "10.00 / 4 is 2.50: that row went";
    EXPECT_EQ(c.Scalar("SELECT COUNT(*) FROM Products WHERE ID = 401"), "0");
}

TEST_F(Describe, ADecimalWrittenAsALiteralRoundsAsItWasWritten) {
    // 1.005 is held as the double just below it; the column shows what was written, rounded.
    ASSERT_EQ(c.Exec("INSERT INTO Products (ID, UnitPrice) VALUES (900, 1.005), (901, 2.675)"), 0);
    EXPECT_EQ(c.Scalar("SELECT UnitPrice FROM Products WHERE ID = 900"), "1.01");
    // 2.675 too has its nearest double slightly below it, so rounding the binary value would give
    // 2.67. The expected 2.68 comes from rounding the decimal as written.
    EXPECT_EQ(c.Scalar("SELECT UnitPrice FROM Products WHERE ID = 901"), "2.68");
}

TEST_F(Describe, ViewAndDerivedTableExpressionsAreTypedFromTheirText) {
    ASSERT_EQ(c.Exec("CREATE VIEW PriceList AS SELECT Name, UnitPrice * 2 AS Doubled, Quantity + 1 AS More "
                     "FROM Products"),
              0);
    // This view names its columns in a list after its own name, where PriceList uses aliases in
    // the query. Outer queries must find the types by either kind of name.
    ASSERT_EQ(c.Exec("CREATE VIEW Totals (Colour, Total, Items) AS SELECT Color, SUM(UnitPrice), COUNT(*) "
                     "FROM Products "
                     "GROUP BY Color"),
              0);
    struct Case {
        const char* query;
        std::vector<Described> expect;
    };
    // Types carry on through the layers: Doubled is (15,2) by (10,0), giving (25,2), and adding 1
    // to it gives (26,2). Total is a SUM at (30,2), and doubling it in the join gives 30 + 10 = 40
    // digits.
    const Case cases[] = {
        {"SELECT Name, Doubled, More FROM PriceList",
         {{DT_FIXCHAR, 15}, {DT_DECIMAL, Dec(25, 2)}, {DT_INT, 4}}},
        {"SELECT p.Doubled + 1 FROM PriceList p", {{DT_DECIMAL, Dec(26, 2)}}},
        {"SELECT Total, Items FROM Totals", {{DT_DECIMAL, Dec(30, 2)}, {DT_INT, 4}}},
        {"SELECT d.n + 1 FROM (SELECT COUNT(*) AS n FROM Products) d", {{DT_INT, 4}}},
        {"SELECT s, t.q FROM (SELECT SUM(UnitPrice) s, MAX(Quantity) q FROM Products) AS t",
         {{DT_DECIMAL, Dec(30, 2)}, {DT_INT, 4}}},
        {"SELECT x.Total * 2 FROM Products JOIN Totals x ON x.Colour = Products.Color",
         {{DT_DECIMAL, Dec(40, 2)}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.query);
        const auto cols = Columns(k.query);
        // Equal sizes are required before the loop, which uses one index for both vectors.
        ASSERT_EQ(cols.size(), k.expect.size());
        for (std::size_t i = 0; i < cols.size(); ++i) {
            EXPECT_EQ(cols[i].type, k.expect[i].type) << i;
            EXPECT_EQ(cols[i].len, k.expect[i].len) << i;
        }
    }
}

TEST_F(Describe, AProcedureResultSetIsTypedFromItsTextAndRunsOnce) {
    ASSERT_EQ(c.Exec("CREATE TABLE calls (n INTEGER)"), 0);
    ASSERT_EQ(c.Exec("INSERT INTO calls VALUES (0)"), 0);
    // The function records each call in the table, a side effect that shows how often the
    // procedure's query really ran. It returns its argument unchanged, so the totals are not
    // affected.
    ASSERT_EQ(
        c.Exec(
            "CREATE FUNCTION tick(x NUMERIC(15,2)) RETURNS NUMERIC(15,2) BEGIN UPDATE calls SET n = n + 1; "
            "RETURN x; END"),
        0);
    ASSERT_EQ(c.Exec("CREATE PROCEDURE totals() BEGIN SELECT SUM(tick(UnitPrice)) AS total, COUNT(*) AS n, "
                     "AVG(Quantity) AS q FROM Products; END"),
              0);
    std::int16_t number = 0;
    ASSERT_EQ(c.OpenCursor("tot", "CALL totals()", CUR_READONLY, number), 0) << c.Message();
    Sqlda da(c.Lib, 4);
    // The columns are described through the open cursor, by its name. This must not run the
    // procedure's query a second time.
    c.A.dbpp_describe_cursor(&c.Ca, "tot", da.get(), SQL_DESCRIBE_OUTPUT);
    ASSERT_EQ(da->sqld, 3);
    EXPECT_EQ(da.Var(0).sqltype & ~DT_NULLABLE, DT_DECIMAL);
    // The type of tick's result is its declared NUMERIC(15,2), which SUM widens to (30,2).
    EXPECT_EQ(da.Var(0).sqllen, Dec(30, 2));
    EXPECT_EQ(da.Var(1).sqltype & ~DT_NULLABLE, DT_INT);
    EXPECT_EQ(da.Var(2).sqllen, Dec(30, 6));
    c.A.dbpp_close(&c.Ca, "tot");
    c.Drop(number);
    // One run calls tick once for each of the five products. A further run just to find the types
    // would raise the count to 10.
    EXPECT_EQ(c.Scalar("SELECT n FROM calls"), "5") << "the body's query ran once, for its rows";
}

TEST_F(Describe, DescribingAViewOfALongAggregateDoesNotRunIt) {
    // Counting to a billion takes minutes; its type is in the text.
    ASSERT_EQ(
        c.Exec("CREATE VIEW Slow AS SELECT COUNT(*) AS n FROM (WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL "
               "SELECT i + 1 FROM r WHERE i < 1000000000) SELECT i FROM r) q"),
        0);
    // The time measured covers preparing, describing and dropping the statement, all done inside
    // Columns. A steady clock is used so that a change of the system time cannot upset the limit.
    const auto start = std::chrono::steady_clock::now();
    const auto cols = Columns("SELECT n, n + 1 FROM Slow");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    ASSERT_EQ(cols.size(), 2u);
    EXPECT_EQ(cols[0].type, DT_INT);
    // The sum takes its type from the view's COUNT(*), so it too has to be found without
    // evaluating n.
    EXPECT_EQ(cols[1].type, DT_INT);
}

} // namespace
} // namespace enginetest
