// The statement corpus over the sample schema: for each feature group a table of statements and
// the answer SQL Anywhere gives for them (rows, or the SQLCODE of its error), through the client
// interface.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/engine/poschange_Support.h"
#include "tests/engine/sql_Corpus.h"

namespace enginetest {
namespace {

// Runs SQL statements through the client interface and compares their rows or SQLCODEs with
// written-down answers. Each Corpus test starts from its own copy of the sample schema and mostly
// hands a table of cases to Check, which sends them in order over the one connection c. A case
// therefore sees the tables, options and variables that earlier cases left, and moving one can
// change later answers. A case with code 0 also accepts a warning, and its rows are compared; with
// another code only the code is. Tests that a table cannot express use their own cursors, threads,
// files or a second Client.
class Corpus : public SampleCorpusTest {
protected:
    // Gives the row's text when the answer has exactly one row, and otherwise a marker such as "<0
    // rows>". A failing statement is reported here and still returns the marker, so the caller's
    // comparison fails with readable text instead of indexing an empty vector.
    std::string One(const std::string& sql) {
        const Answer a = Ask(c, sql);
        EXPECT_GE(a.code, 0) << sql << ": " << c.Message();
        return a.rows.size() == 1 ? a.rows[0] : "<" + std::to_string(a.rows.size()) + " rows>";
    }
};

// The counts follow from the sample rows: customer 101 has orders 1 and 2, customer 102 has order
// 3, and 103 has none. The outer join therefore gives 103 a count of 0, as COUNT(s.ID) skips NULL.
// Tee Shirt sums to 60 because products 300 and 301 share that name: 12 + 36 + 12. CROSS JOIN and
// the comma give 3 * 3 = 9.
TEST_F(Corpus, JoinsWithoutAConditionFollowTheForeignKeys) {
    Check({
        // KEY JOIN and a join without ON: over the one foreign key between the two tables
        {"SELECT s.ID, c.Surname FROM SalesOrders s KEY JOIN Customers c ORDER BY s.ID",
         {"1|Devlin", "2|Devlin", "3|Reiser"}},
        {"SELECT COUNT(*) FROM Customers JOIN SalesOrders", {"3"}},
        {"SELECT COUNT(*) FROM Customers INNER JOIN SalesOrders", {"3"}},
        {"SELECT c.ID, COUNT(s.ID) FROM Customers c LEFT OUTER JOIN SalesOrders s GROUP BY c.ID ORDER BY c.ID",
         {"101|2", "102|1", "103|0"}},
        {"SELECT p.Name, SUM(i.Quantity) FROM Products p KEY JOIN SalesOrderItems i GROUP BY p.Name ORDER BY p.Name",
         {"Baseball Cap|24", "Tee Shirt|60"}},
        {"SELECT COUNT(*) FROM SalesOrders KEY JOIN Employees", {"3"}},
        {"SELECT COUNT(*) FROM DBA.SalesOrders KEY JOIN DBA.Customers", {"3"}},
        // a chain: each new table joins the tables before it that it has a key with
        {"SELECT COUNT(*) FROM SalesOrders KEY JOIN SalesOrderItems KEY JOIN Products", {"4"}},
        {"SELECT COUNT(*) FROM Customers KEY JOIN SalesOrders KEY JOIN SalesOrderItems", {"4"}},
        {"SELECT COUNT(*) FROM Customers KEY JOIN (SalesOrders KEY JOIN SalesOrderItems)", {"4"}},
        // KEY JOIN ... ON: the key and the condition
        {"SELECT COUNT(*) FROM SalesOrders KEY JOIN Customers ON Customers.ID = 101", {"2"}},
        // in a subquery
        {"SELECT Surname FROM Customers WHERE ID IN (SELECT c.ID FROM Customers c KEY JOIN SalesOrders s "
         "WHERE s.Region = 'Western')",
         {"Reiser"}},
        // written conditions, CROSS JOIN and commas stay what they say
        {"SELECT COUNT(*) FROM Employees JOIN Departments ON Employees.DepartmentID = Departments.DepartmentID", {"5"}},
        {"SELECT COUNT(*) FROM Customers CROSS JOIN Products", {"9"}},
        {"SELECT COUNT(*) FROM Customers, Products", {"9"}},
        // NATURAL JOIN over the column names both have
        {"SELECT e.Surname, d.DepartmentName FROM Employees e NATURAL JOIN Departments d WHERE e.EmployeeID = 129",
         {"Chin|Sales"}},
        // no key: no way to join; two keys (a department's head is an employee): more than one way
        {"SELECT COUNT(*) FROM Customers KEY JOIN Products", {}, -146},
        {"SELECT COUNT(*) FROM Customers JOIN Products", {}, -146},
        {"SELECT COUNT(*) FROM Employees a JOIN Employees b", {}, -146},
        {"SELECT COUNT(*) FROM Customers NATURAL JOIN FinancialCodes", {}, -146},
        {"SELECT COUNT(*) FROM Employees KEY JOIN Departments", {}, -147},
        {"SELECT COUNT(*) FROM Employees LEFT OUTER JOIN Departments", {}, -147},
        {"SELECT COUNT(*) FROM SalesOrders KEY JOIN Employees KEY JOIN Departments", {}, -147},
    });
}

TEST_F(Corpus, JoinErrorsNameTheTables) {
    // Customers and Products have no key between them, while Employees and Departments have one in
    // each direction, which is what separates -146 from -147. The messages are read from the
    // client straight after Ask.
    EXPECT_EQ(Ask(c, "SELECT * FROM Employees KEY JOIN Departments").code, -147);
    EXPECT_EQ(c.Message(), "There is more than one way to join 'Employees' to 'Departments'");
    EXPECT_EQ(Ask(c, "SELECT * FROM Customers c KEY JOIN Products").code, -146);
    // The text uses the correlation name 'c' where the statement gave one, and the table's own
    // name otherwise.
    EXPECT_EQ(c.Message(), "There is no way to join 'c' to 'Products'");
}

TEST_F(Corpus, AViewKeepsTheKeyJoinItWasCreatedWith) {
    ASSERT_EQ(c.Exec("CREATE VIEW OrderCustomers AS SELECT s.ID, c.Surname FROM SalesOrders s KEY JOIN Customers c"),
              0)
        << c.Message();
    Check({{"SELECT * FROM OrderCustomers ORDER BY ID", {"1|Devlin", "2|Devlin", "3|Reiser"}}});
    // The join is resolved when the view is created: CREATE VIEW itself fails with -146, not a
    // later SELECT from the view.
    EXPECT_EQ(c.Exec("CREATE VIEW Nothing AS SELECT * FROM Customers KEY JOIN Products"), -146);
}

TEST_F(Corpus, AKeyJoinInAProcedureBodyFollowsTheKeys) {
    // The key join sits among a procedure's statements and is mixed with the parameter cust. It
    // must be worked out there just as in a statement sent directly.
    ASSERT_EQ(c.Exec("CREATE PROCEDURE OrdersOf(IN cust INTEGER) RESULT (n INTEGER) BEGIN "
                     "SELECT COUNT(*) FROM Customers KEY JOIN SalesOrders WHERE Customers.ID = cust; END"),
              0)
        << c.Message();
    std::int16_t n = 0;
    const std::string cursor = UniqueName("P");
    // This test opens, fetches and closes the cursor itself instead of using Ask. Customer 101 has
    // two orders, so the first fetched row reads "2".
    ASSERT_EQ(c.OpenCursor(cursor, "CALL OrdersOf(101)", CUR_READONLY, n), 0) << c.Message();
    Sqlda da(c.Lib, 1);
    char buf[32] = {};
    std::int16_t ind = 0;
    da->sqld = 1;
    da.Var(0).sqltype = DT_STRING;
    da.Var(0).sqllen = sizeof buf;
    da.Var(0).sqldata = buf;
    // The descriptor is pointed at a local indicator and a zeroed 32-byte buffer. Both have to
    // stay in scope until the fetch has written to them.
    da.Var(0).sqlind = &ind;
    c.A.dbpp_fetch(&c.Ca, cursor.c_str(), CUR_RELATIVE, 1, da.get(), 0, 0);
    ASSERT_EQ(c.Code(), 0) << c.Message();
    EXPECT_STREQ(buf, "2");
    c.A.dbpp_close(&c.Ca, cursor.c_str());
}

// SQLite by itself may read a double-quoted word that matches no column as a string. Here the
// comparison with "Devlin" must fail with -143 as an unknown column, and not quietly compare with
// text.
TEST_F(Corpus, DoubleQuotedNamesAreNamesNeverText) {
    Check({
        {"SELECT \"Surname\" FROM \"Customers\" WHERE \"ID\" = 101", {"Devlin"}},
        {"SELECT \"nosuchcol\" FROM Customers", {}, -143},
        {"SELECT ID FROM Customers WHERE Surname = \"Devlin\"", {}, -143},
        {"SELECT COUNT(*) FROM \"SYS\".\"SYSTABLE\" WHERE table_name = 'Customers'", {"1"}},
    });
}

// The auto-increment column of a table is remembered between inserts: a table made again with
// or without one must show in @@identity at the next insert.
TEST_F(Corpus, IdentityFollowsTheTableAsItIsNow) {
    ASSERT_EQ(c.Exec("CREATE TABLE ident_t (k INT PRIMARY KEY, v INT)"), 0) << c.Message();
    ASSERT_EQ(c.Exec("INSERT INTO ident_t VALUES (10, 1)"), 0) << c.Message();
    // This table has no autoincrement column, so the value read here is whatever the connection
    // held before. The next version of the table, under the same name, does have one.
    const std::string before = One("SELECT @@identity");
    ASSERT_EQ(c.Exec("DROP TABLE ident_t"), 0) << c.Message();
    ASSERT_EQ(c.Exec("CREATE TABLE ident_t (k INT DEFAULT AUTOINCREMENT PRIMARY KEY, v INT)"), 0) << c.Message();
    // The table is named in capitals here and in lower case when created. What is remembered about
    // its autoincrement column must be found under either spelling, and the first generated key is
    // 1.
    ASSERT_EQ(c.Exec("INSERT INTO IDENT_T (v) VALUES (5)"), 0) << c.Message();
    EXPECT_EQ(One("SELECT @@identity"), "1");
    ASSERT_EQ(c.Exec("INSERT INTO ident_t (v) VALUES (6)"), 0) << c.Message();
    EXPECT_EQ(One("SELECT @@identity"), "2");
    ASSERT_EQ(c.Exec("DROP TABLE ident_t"), 0) << c.Message();
    ASSERT_EQ(c.Exec("CREATE TABLE ident_t (k INT PRIMARY KEY, v INT)"), 0) << c.Message();
    // The third version has a plain key again. Its 70 must not show in @@identity, which stays at
    // the 2 generated by the table of the same name that was dropped.
    ASSERT_EQ(c.Exec("INSERT INTO ident_t VALUES (70, 7)"), 0) << c.Message();
    EXPECT_EQ(One("SELECT @@identity"), "2");
    EXPECT_NE(before, "70");
}

// The sample schema inserts three orders with generated keys 1 to 3, so the next one is 4.
TEST_F(Corpus, GlobalVariablesReportTheConnectionsState) {
    ASSERT_EQ(c.Exec("INSERT INTO SalesOrders (CustomerID, OrderDate, Region, SalesRepresentative) "
                     "VALUES (103, '2001-01-02', 'Central', 195)"),
              0)
        << c.Message();
    EXPECT_EQ(One("SELECT @@identity"), "4");
    // A SELECT of @@identity ran between the INSERT and this line. Its answer "1|0" shows that
    // reading a variable does not replace the row count of the last change.
    EXPECT_EQ(One("SELECT @@rowcount, @@error"), "1|0");
    ASSERT_EQ(c.Exec("UPDATE Products SET Quantity = Quantity + 1 WHERE Name = 'Tee Shirt'"), 0);
    // Products 300 and 301 are both called Tee Shirt, which makes two changed rows.
    EXPECT_EQ(One("SELECT @@rowcount"), "2");
    // An insert into a table without an autoincrement column leaves @@identity as it was.
    ASSERT_EQ(c.Exec("INSERT INTO FinancialCodes VALUES ('e2', 'expense', NULL)"), 0);
    EXPECT_EQ(One("SELECT @@identity"), "4");
    EXPECT_EQ(c.Exec("UPDATE NoSuchTable SET x = 1"), -141);
    // This must be the first statement after the failed UPDATE, because @@error speaks of the
    // statement before it. The check only asks for something other than 0.
    EXPECT_NE(One("SELECT @@error"), "0");
    EXPECT_EQ(One("SELECT @@version"), "17.0.0.1000");
    EXPECT_EQ(One("SELECT @@servername"), db.Server);
    EXPECT_EQ(One("SELECT @@isolation"), "0");
    ASSERT_EQ(c.Exec("SET TEMPORARY OPTION isolation_level = 2"), 0);
    EXPECT_EQ(One("SELECT @@isolation"), "2");
    // The inserts and updates above left work open. It is committed first so that the count of 0
    // is known before BEGIN TRANSACTION raises it to 1.
    ASSERT_EQ(c.Exec("COMMIT"), 0);
    EXPECT_EQ(One("SELECT @@trancount"), "0");
    ASSERT_EQ(c.Exec("BEGIN TRANSACTION"), 0);
    EXPECT_EQ(One("SELECT @@trancount"), "1");
    ASSERT_EQ(c.Exec("COMMIT"), 0);
    EXPECT_EQ(One("SELECT @@trancount"), "0");
    Client other;
    ASSERT_EQ(other.Connect(db.ConnectString()), 0);
    // Connection numbers are compared with each other and not with fixed values, since the test
    // does not choose them.
    EXPECT_NE(One("SELECT @@spid"), Ask(other, "SELECT @@spid").rows.at(0));
    EXPECT_EQ(Ask(c, "SELECT @@nosuchvariable").code, -143);
}

// @@nestlevel counts the stored procedures (and functions) running one inside another, @@procid
// names the innermost by its proc_id; both are 0 outside any.
TEST_F(Corpus, NestLevelAndProcIdFollowTheRunningProcedure) {
    // The procedures write what they see into the trace table, because values read inside a
    // running body could not otherwise be looked at afterwards. The seq column keeps the order of
    // the calls.
    for (const char* sql :
         {"CREATE TABLE trace (seq INT DEFAULT AUTOINCREMENT PRIMARY KEY, lvl INT, pid INT, who VARCHAR(20))",
          "CREATE FUNCTION f_level() RETURNS INT BEGIN RETURN @@nestlevel; END",
          "CREATE PROCEDURE inner_p() BEGIN INSERT INTO trace (lvl, pid, who) VALUES (@@nestlevel, @@procid, 'inner'); END",
          "CREATE PROCEDURE outer_p() BEGIN "
          "INSERT INTO trace (lvl, pid, who) VALUES (@@nestlevel, @@procid, 'outer'); CALL inner_p(); "
          "INSERT INTO trace (lvl, pid, who) VALUES (f_level(), @@procid, 'outer after'); END"})
        ASSERT_EQ(c.Exec(sql), 0) << sql << ": " << c.Message();
    // outer_p runs at level 1 and inner_p, called from it, at level 2. In the third row f_level()
    // adds a level of its own and gives 2, while @@procid in the same INSERT is still evaluated in
    // outer_p. A plain BEGIN ... END batch counts as no procedure, hence "0|0".
    Check({
        {"SELECT @@nestlevel, @@procid, f_level()", {"0|0|1"}},
        {"CALL outer_p()", {}},
        {"SELECT t.lvl, t.who, p.proc_name FROM trace t LEFT OUTER JOIN SYS.SYSPROCEDURE p ON p.proc_id = t.pid "
         "ORDER BY t.seq",
         {"1|outer|outer_p", "2|inner|inner_p", "2|outer after|outer_p"}},
        {"SELECT @@nestlevel, @@procid", {"0|0"}},
        {"BEGIN INSERT INTO trace (lvl, pid, who) VALUES (@@nestlevel, @@procid, 'batch'); END", {}},
        {"SELECT lvl, pid FROM trace WHERE who = 'batch'", {"0|0"}},
        {"SELECT @@dbts", {}, -143},
    });
}

// Adding a number moves a date by days, and subtracting two dates counts them. From 1984-08-28, 30
// days lead over the 31st to 1984-09-27. From 2000-01-31 to 2001-01-31 there are 366 days because
// 2000-02-29 lies between. In the COUNT, a start date plus 365 must pass 1985-10-01: employee 102
// misses it, while 148, who started on 1984-10-04, just makes it, which leaves 4 of 5.
TEST_F(Corpus, DateArithmeticGivesDatesAndDayCounts) {
    Check({
        {"SELECT StartDate + 1, StartDate - 1 FROM Employees WHERE EmployeeID = 102", {"1984-08-29|1984-08-27"}},
        {"SELECT 30 + StartDate FROM Employees WHERE EmployeeID = 102", {"1984-09-27"}},
        {"SELECT StartDate - BirthDate FROM Employees WHERE EmployeeID = 102", {"9581"}},
        {"SELECT CAST('2001-01-31' AS DATE) + 30, CAST('2000-03-01' AS DATE) - 1", {"2001-03-02|2000-02-29"}},
        {"SELECT CAST('2001-01-31' AS DATE) - CAST('2000-01-31' AS DATE)", {"366"}},
        {"SELECT CAST('2024-03-05' AS DATE) + CAST('10:11:12' AS TIME)", {"2024-03-05 10:11:12.000"}},
        {"SELECT StartDate + 1 - 1 FROM Employees WHERE EmployeeID = 148", {"1984-10-04"}},
        {"SELECT COUNT(*) FROM Employees WHERE StartDate + 365 > '1985-10-01'", {"4"}},
        {"SELECT CAST(NULL AS DATE) + 1, DATEADD(day, 1, NULL)", {"NULL|NULL"}},
        // invalid dates and failed conversions are errors, never NULL or 0
        {"SELECT DAYNAME('2001-02-29')", {}, -157},
        {"SELECT MONTHNAME('2001-13-01')", {}, -157},
        {"SELECT YEAR('abc')", {}, -157},
        {"SELECT DATEADD(day, 1, '2001-02-30')", {}, -157},
        {"SELECT DATEDIFF(day, 'yesterday', '2001-01-01')", {}, -157},
        {"SELECT CAST('2001-02-30' AS DATE)", {}, -157},
        {"SELECT CAST('25:00' AS TIME)", {}, -157},
        {"SELECT CAST('abc' AS INT)", {}, -157},
        {"SELECT CAST('12x' AS NUMERIC(10,2))", {}, -157},
        {"SELECT CONVERT(INTEGER, 'abc')", {}, -157},
        {"SELECT CAST(' 42 ' AS INT), CAST('2001-02-28' AS DATE), YEAR('2001-02-28')", {"42|2001-02-28|2001"}},
        // 12-hour times
        {"SELECT CAST('4:00AM' AS TIME), CAST('4:30 pm' AS TIME), CAST('12:15AM' AS TIME), HOUR('2001-01-01 12:05 PM')",
         {"04:00:00.000|16:30:00.000|00:15:00.000|12"}},
        {"SELECT CAST('13:00PM' AS TIME)", {}, -157},
        // DATEFORMAT: capitals give capitals, mixed case drops the leading zero
        {"SELECT DATEFORMAT('2024-03-05 07:08:09', 'MMM'), DATEFORMAT('2024-03-05', 'Mmmm'), "
         "DATEFORMAT('2024-03-05', 'DDDD'), DATEFORMAT('2024-03-05 07:08:09', 'Mm/Dd/yyyy Hh:nn')",
         {"MAR|March|TUESDAY|3/5/2024 7:08"}},
    });
}

// date_format, time_format and timestamp_format write a date, time or timestamp that becomes text:
// fetched as text, CAST or CONVERT to a character type, STRING and ||. Comparisons and what is
// stored go by the value, whatever the pictures.
TEST_F(Corpus, DateFormatOptionsWriteDatesThatBecomeText) {
    // Options set by one case stay in force for those after it, until the case with an empty value
    // brings the default form back. DATE plus 1 stays a date and uses date_format; DATEADD gives a
    // timestamp and uses timestamp_format. MAX shows that ordering ignores the picture: it finds
    // Dec 6, 1985, where comparing the texts would pick "Oct 4, 1984". A cast to CHAR(3) cuts the
    // formatted text, giving "Jan".
    Check({
        // the defaults
        {"SELECT StartDate, CAST(StartDate AS VARCHAR(20)), StartDate || '' FROM Employees WHERE EmployeeID = 102",
         {"1984-08-28|1984-08-28|1984-08-28"}},
        {"SELECT CAST('10:11:12.345678' AS TIME), DATEADD(hour, 1, StartDate) FROM Employees WHERE EmployeeID = 102",
         {"10:11:12.345|1984-08-28 01:00:00.000"}},
        {"SET TEMPORARY OPTION date_format = 'Mmm Dd, YYYY'", {}},
        {"SET TEMPORARY OPTION time_format = 'hh:nn aa'", {}},
        {"SET TEMPORARY OPTION timestamp_format = 'DD.MM.YYYY HH:NN'", {}},
        {"SELECT StartDate, BirthDate FROM Employees WHERE EmployeeID = 102", {"Aug 28, 1984|Jun 5, 1958"}},
        {"SELECT 'Started ' || StartDate, CAST(StartDate AS CHAR(12)), CONVERT(VARCHAR(20), StartDate) "
         "FROM Employees WHERE EmployeeID = 102",
         {"Started Aug 28, 1984|Aug 28, 1984|Aug 28, 1984"}},
        {"SELECT STRING(Surname, ' ', StartDate), CAST(StartDate AS CHAR(3)) FROM Employees WHERE EmployeeID = 105",
         {"Cobb Jan 1, 1985|Jan"}},
        {"SELECT CAST('16:30' AS TIME), CAST('2024-03-05 16:30:59' AS TIMESTAMP), DATEADD(day, 1, StartDate) "
         "FROM Employees WHERE EmployeeID = 102",
         {"04:30 PM|05.03.2024 16:30|29.08.1984 00:00"}},
        {"SELECT StartDate + 1 FROM Employees WHERE EmployeeID = 102", {"Aug 29, 1984"}},
        // text that only looks like a date, and DATEFORMAT, keep their own form
        {"SELECT '1984-08-28', CAST('1984-08-28' AS VARCHAR(10)), DATEFORMAT(StartDate, 'yyyy/mm/dd') "
         "FROM Employees WHERE EmployeeID = 102",
         {"1984-08-28|1984-08-28|1984/08/28"}},
        // comparisons and grouping go by the value
        {"SELECT COUNT(*) FROM Employees WHERE StartDate = '1984-08-28'", {"1"}},
        {"SELECT COUNT(*) FROM Employees WHERE StartDate BETWEEN '1984-01-01' AND '1984-12-31'", {"2"}},
        {"SELECT MAX(StartDate) FROM Employees", {"Dec 6, 1985"}},
        // what is stored stays the value: written, then read back by its value
        {"UPDATE Employees SET StartDate = StartDate + 1 WHERE EmployeeID = 102", {}},
        {"INSERT INTO SalesOrders (CustomerID, OrderDate, Region, SalesRepresentative) "
         "SELECT 103, StartDate, 'Central', 102 FROM Employees WHERE EmployeeID = 102", {}},
        {"SELECT COUNT(*) FROM SalesOrders WHERE OrderDate = '1984-08-29'", {"1"}},
        {"SELECT YEAR(OrderDate), DATEDIFF(day, '1984-08-01', OrderDate), DATEFORMAT(OrderDate, 'yyyy-mm-dd') "
         "FROM SalesOrders WHERE CustomerID = 103",
         {"1984|28|1984-08-29"}},
        {"SET TEMPORARY OPTION date_format =", {}},
        {"SELECT OrderDate FROM SalesOrders WHERE CustomerID = 103", {"1984-08-29"}},
    });
}

// The range is judged after the value has been fitted to the type. CAST(255.9 AS TINYINT) drops
// the fraction and gives 255, which fits, while 300 and -1 do not. NUMERIC(5,2) leaves three
// digits before the point, so 999.99 fits and 12345.678 fails.
TEST_F(Corpus, NumbersBeyondTheirTypeAreErrorsNeverKeptOrSaturated) {
    Check({
        // CAST and CONVERT: -158 "Value out of range for destination"
        {"SELECT CAST(255 AS TINYINT), CAST(255.9 AS TINYINT), CAST(-32768 AS SMALLINT), CAST(2147483647 AS INT)",
         {"255|255|-32768|2147483647"}},
        {"SELECT CAST(300 AS TINYINT)", {}, -158},
        {"SELECT CAST(-1 AS TINYINT)", {}, -158},
        {"SELECT CONVERT(SMALLINT, 70000)", {}, -158},
        {"SELECT CAST('3000000000' AS INTEGER)", {}, -158},
        {"SELECT CAST(-1 AS UNSIGNED INT)", {}, -158},
        {"SELECT CAST(1e20 AS BIGINT)", {}, -158},
        {"SELECT CAST(12345.678 AS NUMERIC(5,2))", {}, -158},
        {"SELECT CAST(Salary AS NUMERIC(4,0)) FROM Employees", {}, -158},
        {"SELECT CAST(999.99 AS NUMERIC(5,2)), CAST(Salary AS INT), CAST(NULL AS TINYINT) FROM Employees "
         "WHERE EmployeeID = 102",
         {"999.99|45700|NULL"}},
        // DATE() of a text that is no date
        {"SELECT DATE('2001-02-29')", {}, -157},
        {"SELECT DATE('2001-02-28 10:00:00'), DATE(OrderDate) FROM SalesOrders WHERE ID = 1",
         {"2001-02-28|2000-03-16"}},
    });
    // On store: the row is refused, the table keeps what it had.
    ASSERT_EQ(c.Exec("CREATE TABLE Ranges (k INT PRIMARY KEY, t TINYINT NULL, s SMALLINT NULL, n NUMERIC(5,2) NULL, "
                     "u UNSIGNED INT NULL, v VARCHAR(3) NULL)"),
              0)
        << c.Message();
    // Row 1 sits at the edge of several types, so that a small step fails: 255 + 1 leaves TINYINT
    // and 999.99 * 10 leaves NUMERIC(5,2). 999.996 is refused because rounding to two places makes
    // it 1000.00. The refused inserts use key 2 and must leave nothing, so the final SELECT finds
    // row 1 alone, with t at 254.
    Check({
        {"INSERT INTO Ranges VALUES (1, 255, -32768, 999.99, 4294967295, 'abc')", {}},
        {"INSERT INTO Ranges (k, t) VALUES (2, 256)", {}, -158},
        {"INSERT INTO Ranges (k, s) VALUES (2, 32768)", {}, -158},
        {"INSERT INTO Ranges (k, n) VALUES (2, 1000)", {}, -158},
        {"INSERT INTO Ranges (k, n) VALUES (2, 999.996)", {}, -158},
        {"INSERT INTO Ranges (k, u) VALUES (2, -1)", {}, -158},
        {"INSERT INTO Ranges (k, v, t) VALUES (2, 'abc', 300)", {}, -158},
        {"UPDATE Ranges SET t = t + 1", {}, -158},
        {"UPDATE Ranges SET n = n * 10", {}, -158},
        {"UPDATE Ranges SET t = t - 1, v = 'xy'", {}},
        {"SELECT * FROM Ranges", {"1|254|-32768|999.99|4294967295|xy"}},
    });
}

// Integer literals between 2^63 and 2^64 - 1 are UNSIGNED BIGINT values where they are stored and
// compared, never SQLite's nearest float (which would store 18446744073709551616).
TEST_F(Corpus, LiteralsOfTheUnsignedBigintRangeKeepTheirValue) {
    // Values on both sides of 2^63 share one column. Taken as signed 64-bit numbers the two large
    // ones would be negative and sort before 5. Taken as floats, 18446744073709551614 and
    // 18446744073709551615 would be equal, and the comparison with > would find no row. Adding 1
    // to the largest value has no result in the type and answers -157.
    ASSERT_EQ(c.Exec("CREATE TABLE Wide (k INT PRIMARY KEY, u UNSIGNED BIGINT)"), 0) << c.Message();
    Check({
        {"INSERT INTO Wide VALUES (1, 18446744073709551615), (2, 9223372036854775808), (3, 5)", {}},
        {"SELECT k, u FROM Wide ORDER BY u", {"3|5", "2|9223372036854775808", "1|18446744073709551615"}},
        {"SELECT 18446744073709551615, 9223372036854775808, 9223372036854775807, -9223372036854775808",
         {"18446744073709551615|9223372036854775808|9223372036854775807|-9223372036854775808"}},
        {"SELECT 18446744073709551615 - 1, 18446744073709551614 + 1, (SELECT 18446744073709551615)",
         {"18446744073709551614|18446744073709551615|18446744073709551615"}},
        {"SELECT k FROM Wide WHERE u = 18446744073709551615", {"1"}},
        {"SELECT k FROM Wide WHERE 9223372036854775808 = u", {"2"}},
        {"SELECT k FROM Wide WHERE u BETWEEN 9223372036854775808 AND 18446744073709551615 ORDER BY k", {"1", "2"}},
        {"SELECT k FROM Wide WHERE u IN (18446744073709551615, 5) ORDER BY k", {"1", "3"}},
        {"SELECT k FROM Wide WHERE u > 18446744073709551614", {"1"}},
        {"UPDATE Wide SET u = 18446744073709551614 WHERE k = 3", {}},
        {"SELECT u FROM Wide WHERE k = 3", {"18446744073709551614"}},
        {"SELECT 18446744073709551615 + 1", {}, -157},
    });
}

TEST_F(Corpus, AFailedConversionRunsTheExceptionHandler) {
    // The handler returns SQLCODE as the function's result, which makes the caught error visible
    // as a value. A failure inside one call therefore does not fail the SELECT around it.
    ASSERT_EQ(c.Exec("CREATE FUNCTION Converted(IN s VARCHAR(20)) RETURNS INTEGER BEGIN "
                     "DECLARE x INTEGER; SET x = CAST(s AS INTEGER); RETURN x; "
                     "EXCEPTION WHEN OTHERS THEN RETURN SQLCODE; END"),
              0)
        << c.Message();
    // Both calls stand in one SELECT: the first takes the normal path and returns 17, the second
    // ends in the handler and returns -157.
    Check({{"SELECT Converted('17'), Converted('seventeen')", {"17|-157"}}});
}

// With || a NULL operand counts as an empty string, so NULL || NULL gives an empty field between
// the two bars of "ab||x1". With + the operands decide: two strings are joined, but one number
// makes it addition, so '10' + 5 is 15 and 'ten' + 5 is a failed conversion. There 1 + NULL stays
// NULL.
TEST_F(Corpus, ConcatenationReadsNullAsEmptyAndPlusFollowsTheOperands) {
    Check({
        {"SELECT 'a' || NULL || 'b', NULL || NULL, 'x' || 1", {"ab||x1"}},
        {"SELECT Surname || ', ' || GivenName FROM Customers WHERE ID = 101", {"Devlin, Michaels"}},
        {"SELECT GivenName || ' ' || Surname FROM Employees WHERE EmployeeID = 195", {"Marc Dill"}},
        {"SELECT 'abc' + 'def', '10' + 5, 5 + '10', '5' - '2', 1 + NULL", {"abcdef|15|15|3|NULL"}},
        {"SELECT Quantity + '1' FROM Products WHERE ID = 300", {"29"}},
        {"SELECT Surname + ' of ' + City FROM Customers WHERE ID = 102", {"Reiser of Rockwood"}},
        {"SELECT 'ten' + 5", {}, -157},
        {"SELECT ID + Surname FROM Customers WHERE ID = 101", {}, -157},
    });
}

// The bytes c3 a9 are one character in UTF-8. A limit of 2 bytes falls in the middle of it, so
// VARCHAR(2) keeps just "h" and VARCHAR(3) keeps "h" and the whole character. NCHAR(2) counts
// characters and keeps both. Unlike a store into a column, a cast cuts without an error.
TEST_F(Corpus, CastToAShorterStringCutsTheValue) {
    Check({
        {"SELECT CAST('abcdef' AS CHAR(3)), CAST('abcdef' AS VARCHAR(10)), CAST(Surname AS CHAR(3)) "
         "FROM Customers WHERE ID = 102",
         {"abc|abcdef|Rei"}},
        // national types count characters; CHAR counts bytes and never cuts a character in two
        {"SELECT CAST('h\xc3\xa9llo' AS NCHAR(2)), CAST('h\xc3\xa9llo' AS VARCHAR(2)), CAST('h\xc3\xa9llo' AS "
         "VARCHAR(3))",
         {"h\xc3\xa9|h|h\xc3\xa9"}},
        {"SELECT CAST(0x010203 AS BINARY(2)) = 0x0102", {"1"}},
    });
}

TEST_F(Corpus, DeclaredLengthsHoldOnStore) {
    // The columns pair a type that counts characters with types that count bytes, and a LONG
    // VARCHAR with no declared length, which takes 5000 bytes.
    ASSERT_EQ(c.Exec("CREATE TABLE Lengths (k INTEGER PRIMARY KEY, n NVARCHAR(4), v VARCHAR(4), b VARBINARY(2), "
                     "u UNIQUEIDENTIFIER NULL, l LONG VARCHAR NULL)"),
              0)
        << c.Message();
    // Four accented letters are 8 bytes and still fit NVARCHAR(4), while three of them are 6 bytes
    // and fail in VARCHAR(4). After the option is turned OFF the same three are cut to two
    // letters, exactly 4 bytes. The city is cut to 20 bytes, which leaves the blank after "Too" at
    // its end.
    Check({
        // string_rtruncation is ON: a longer value is refused, and nothing of the statement stays
        {"INSERT INTO Lengths (k, n) VALUES (1, 'abcdef')", {}, -638},
        {"INSERT INTO Customers (ID, Surname, GivenName, CompanyName) VALUES (200, "
         "'ThisSurnameIsTooLongForTwenty', 'A', 'C')",
         {}, -638},
        {"SELECT COUNT(*) FROM Customers", {"3"}},
        // national types count characters, the others bytes
        {"INSERT INTO Lengths (k, n, v) VALUES (2, '\xc3\xa9\xc3\xa8\xc3\xaa\xc3\xab', 'abcd')", {}},
        {"INSERT INTO Lengths (k, v) VALUES (3, '\xc3\xa9\xc3\xa8\xc3\xaa')", {}, -638},
        {"INSERT INTO Lengths (k, b) VALUES (4, 0x010203)", {}, -638},
        {"INSERT INTO Lengths (k, b, u, l) VALUES (5, 0x0102, NEWID(), REPEAT('x', 5000))", {}},
        {"UPDATE Customers SET City = 'A City Name Far Too Long' WHERE ID = 101", {}, -638},
        {"UPDATE Lengths SET n = n || 'x' WHERE k = 2", {}, -638},
        {"SELECT k, n, v, length(l) FROM Lengths ORDER BY k", {"2|\xc3\xa9\xc3\xa8\xc3\xaa\xc3\xab|abcd|NULL", "5|NULL|NULL|5000"}},
        // OFF: the value is cut to the length, at a character boundary
        {"SET TEMPORARY OPTION string_rtruncation = 'OFF'", {}},
        {"INSERT INTO Lengths (k, n, v, b) VALUES (6, 'abcdef', '\xc3\xa9\xc3\xa8\xc3\xaa', 0x010203)", {}},
        {"UPDATE Customers SET City = 'A City Name Far Too Long' WHERE ID = 101", {}},
        {"SELECT n, v, b = 0x0102 FROM Lengths WHERE k = 6", {"abcd|\xc3\xa9\xc3\xa8|1"}},
        {"SELECT City FROM Customers WHERE ID = 101", {"A City Name Far Too "}},
    });
}

TEST_F(Corpus, ALongValueStoredByAProcedureRunsItsExceptionHandler) {
    // The parameter is VARCHAR(10), so 'toolong' passes the call and is refused by the CHAR(2)
    // column. That puts the error inside the body, where the handler can take it.
    ASSERT_EQ(c.Exec("CREATE FUNCTION AddCode(IN k VARCHAR(10)) RETURNS INTEGER BEGIN "
                     "INSERT INTO FinancialCodes VALUES (k, 'expense', NULL); RETURN 0; "
                     "EXCEPTION WHEN OTHERS THEN RETURN SQLCODE; END"),
              0)
        << c.Message();
    // The second call's failure must not take back the row that the first one stored in the same
    // SELECT: x1 is there afterwards.
    Check({
        {"SELECT AddCode('x1'), AddCode('toolong')", {"0|-638"}},
        {"SELECT Code FROM FinancialCodes ORDER BY Code", {"e1", "r1", "x1"}},
    });
}

TEST_F(Corpus, APositionedChangeHoldsTheDeclaredLengthToo) {
    CursorApi api;
    ASSERT_TRUE(api.Complete());
    std::int16_t n = 0;
    // The cursor is opened for update and ordered by Code, so its first row is known to be "e1".
    // The change goes to the row the cursor stands on, and a fetch is needed before it.
    ASSERT_EQ(c.OpenCursor("PC", "SELECT Code, Description FROM FinancialCodes ORDER BY Code", CUR_UPDATE, n), 0)
        << c.Message();
    Slots slots(2);
    Sqlda row(c.Lib, 2);
    row->sqld = 2;
    BindText(row.Var(0), slots.texts[0], &slots.inds[0]);
    BindText(row.Var(1), slots.texts[1], &slots.inds[1]);
    c.A.dbpp_fetch(&c.Ca, "PC", CUR_RELATIVE, 1, row.get(), 0, 0);
    ASSERT_EQ(c.Code(), 0) << c.Message();
    ASSERT_STREQ(slots.texts[0].data(), "e1");
    Slots change(1);
    Sqlda set(c.Lib, 1);
    set->sqld = 1;
    BindText(set.Var(0), change.texts[0], &change.inds[0]);
    // The change has its own descriptor with one variable that carries the column's name.
    // Description, which the fetch also read, is not part of the update.
    SetName(set.Var(0), "Code");
    std::strcpy(change.texts[0].data(), "e99");
    api.update(&c.Ca, "PC", set.get());
    EXPECT_EQ(c.Code(), -638) << "CHAR(2) takes two bytes";
    // The refused update leaves the cursor on its row, so a shorter value can be sent without
    // fetching again.
    std::strcpy(change.texts[0].data(), "e9");
    api.update(&c.Ca, "PC", set.get());
    EXPECT_EQ(c.Code(), 0) << c.Message();
    c.A.dbpp_close(&c.Ca, "PC");
    c.Drop(n);
    Check({{"SELECT Code FROM FinancialCodes ORDER BY Code", {"e9", "r1"}}});
}

TEST_F(Corpus, DeclaredLengthsHoldForVariables) {
    // The assignment is too long for the variable, yet creating the function succeeds. The length
    // is checked when the assignment runs.
    ASSERT_EQ(c.Exec("CREATE FUNCTION Cut() RETURNS VARCHAR(10) BEGIN DECLARE v VARCHAR(3); SET v = 'abcdef'; "
                     "RETURN v; END"),
              0)
        << c.Message();
    ASSERT_EQ(c.Exec("CREATE VARIABLE cv CHAR(2)"), 0);
    // The option is read at run time: the function was created while truncation was an error, and
    // after OFF the same function returns "abc". The connection variable of CHAR(2) follows the
    // same rule and keeps "ab".
    Check({
        {"SELECT Cut()", {}, -638},
        {"SET cv = 'abc'", {}, -638},
        {"SET TEMPORARY OPTION string_rtruncation = 'OFF'", {}},
        {"SELECT Cut()", {"abc"}},
        {"SET cv = 'abc'", {}},
        {"SELECT cv", {"ab"}},
    });
}

// Each change is followed by a SELECT that shows which rows it reached, and later cases work on
// the changed data. The Sales department has employees 129 and 195, whose salaries rise by 100.
// Order 1 holds 12 of product 300 and 24 of product 400, so their stock goes from 28 to 16 and
// from 112 to 88, while 301 stays at 54. The last DELETE finds customer 103, whose outer-joined
// order is NULL.
TEST_F(Corpus, UpdateAndDeleteWithAFromListChangeTheRowsTheJoinFinds) {
    Check({
        {"UPDATE Employees SET Salary = Salary + 100 FROM Employees JOIN Departments ON Employees.DepartmentID = "
         "Departments.DepartmentID WHERE DepartmentName = 'Sales'",
         {}},
        {"SELECT EmployeeID, CAST(Salary AS INTEGER) FROM Employees ORDER BY EmployeeID",
         {"102|45700", "105|62000", "129|38600", "148|51432", "195|54900"}},
        // the table changed is named again in the key join: the same rows, not a second table
        {"UPDATE Products SET Quantity = Products.Quantity - i.Quantity FROM Products KEY JOIN SalesOrderItems i "
         "WHERE i.ID = 1",
         {}},
        {"SELECT ID, Quantity FROM Products ORDER BY ID", {"300|16", "301|54", "400|88"}},
        {"UPDATE Customers SET City = 'Westwood' FROM Customers c KEY JOIN SalesOrders s WHERE s.Region = 'Western'",
         {}},
        {"SELECT ID, City FROM Customers ORDER BY ID", {"101|Kingston", "102|Westwood", "103|Paoli"}},
        {"UPDATE SalesOrders SET Region = 'North' FROM Customers WHERE Customers.ID = SalesOrders.CustomerID AND "
         "Customers.State = 'NJ'",
         {}},
        {"SELECT ID, Region FROM SalesOrders ORDER BY ID", {"1|North", "2|North", "3|Western"}},
        {"DELETE FROM SalesOrderItems FROM SalesOrderItems KEY JOIN Products WHERE Products.Name = 'Baseball Cap'", {}},
        {"SELECT ID, LineID FROM SalesOrderItems ORDER BY ID, LineID", {"1|1", "2|1", "3|1"}},
        {"DELETE SalesOrderItems FROM SalesOrderItems i KEY JOIN SalesOrders s WHERE s.Region = 'Western'", {}},
        {"SELECT ID, LineID FROM SalesOrderItems ORDER BY ID, LineID", {"1|1", "2|1"}},
        {"UPDATE Products SET Color = 'Red' FROM Products LEFT OUTER JOIN SalesOrderItems", {}, -131},
        // the customers without orders
        {"DELETE FROM Customers FROM Customers c LEFT OUTER JOIN SalesOrders s ON s.CustomerID = c.ID WHERE s.ID IS "
         "NULL",
         {}},
        {"SELECT ID FROM Customers ORDER BY ID", {"101", "102"}},
    });
}

// ORDER BY decides which rows TOP takes. The largest quantity is 36, so the first DELETE removes
// item 3|1. START AT 2 skips one row of the ordered remainder 1|1, 1|2, 2|1 and removes 1|2. The
// second UPDATE runs over ID downwards and therefore picks 301 of the two red products.
TEST_F(Corpus, UpdateAndDeleteTopChangeTheFirstRowsInOrder) {
    Check({
        {"UPDATE TOP 2 Products SET Color = 'Red' ORDER BY ID", {}},
        {"SELECT ID, Color FROM Products ORDER BY ID", {"300|Red", "301|Red", "400|Black"}},
        {"UPDATE TOP 1 Products SET Color = 'Blue' WHERE Color = 'Red' ORDER BY ID DESC", {}},
        {"SELECT ID, Color FROM Products ORDER BY ID", {"300|Red", "301|Blue", "400|Black"}},
        {"DELETE TOP 1 FROM SalesOrderItems ORDER BY Quantity DESC", {}},
        {"SELECT ID, LineID FROM SalesOrderItems ORDER BY ID, LineID", {"1|1", "1|2", "2|1"}},
        {"DELETE TOP 1 START AT 2 FROM SalesOrderItems ORDER BY ID, LineID", {}},
        {"SELECT ID, LineID FROM SalesOrderItems ORDER BY ID, LineID", {"1|1", "2|1"}},
    });
}

TEST_F(Corpus, InsertOnExistingUpdatesSkipsOrFailsOnThePrimaryKey) {
    // A table without a primary key offers nothing to recognise an existing row by, so ON EXISTING
    // on it is refused with -118.
    ASSERT_EQ(c.Exec("CREATE TABLE NoKey (a INTEGER)"), 0);
    // Each form is tried with a key that exists and, for UPDATE and SKIP, with one that does not.
    // Product 300 is changed to 99 and product 500 is added. With SKIP, 'r1' keeps its type
    // "revenue" while 'z9' from the same SELECT is stored.
    Check({
        {"INSERT INTO Products (ID, Name, Description, Size, Color, Quantity, UnitPrice) ON EXISTING UPDATE "
         "VALUES (300, 'Tee Shirt', 'Tank Top', 'Small', 'White', 99, 9)",
         {}},
        {"INSERT INTO Products (ID, Name, Description, Size, Color, Quantity, UnitPrice) ON EXISTING UPDATE "
         "VALUES (500, 'Visor', 'Plastic', 'One size', 'White', 5, 7)",
         {}},
        {"SELECT ID, Quantity FROM Products ORDER BY ID", {"300|99", "301|54", "400|112", "500|5"}},
        {"INSERT INTO FinancialCodes ON EXISTING SKIP SELECT 'r1', 'x', 'y' UNION ALL SELECT 'z9', 'expense', 'new'",
         {}},
        {"SELECT Code, Type FROM FinancialCodes ORDER BY Code", {"e1|expense", "r1|revenue", "z9|expense"}},
        {"INSERT INTO FinancialCodes ON EXISTING ERROR VALUES ('r1', 'x', 'y')", {}, -193},
        {"INSERT INTO NoKey ON EXISTING SKIP VALUES (1)", {}, -118},
    });
}

// With two arguments the functions count the unit boundaries crossed, not full units. From
// 1998-07-13 to 1999-01-01 there are 6 month changes, though less than six whole months pass; from
// 06:07:12 to 07:00:00 there are 53 minute changes in 52 minutes and 48 seconds. With one argument
// HOURS is the day count times 24 plus the hour: 729948 * 24 + 6 = 17518758. A number as second
// argument moves the date instead.
TEST_F(Corpus, UnitFunctionsCountAndMove) {
    Check({
        {"SELECT DAYS('1998-07-13 06:07:12'), HOURS('1998-07-13 06:07:12'), WEEKS('1998-07-13'), "
         "MONTHS('1998-07-13'), YEARS('1998-07-13')",
         {"729948|17518758|104278|23982|1998"}},
        {"SELECT DAYS('1998-07-13', '1998-08-13'), MONTHS('1998-07-13', '1999-01-01'), "
         "MINUTES('1998-07-13 06:07:12', '1998-07-13 07:00:00')",
         {"31|6|53"}},
        {"SELECT DAYS(StartDate, 3) FROM Employees WHERE EmployeeID = 102", {"1984-08-31 00:00:00.000"}},
        {"SELECT YEARS('not a date')", {}, -157},
    });
}

TEST_F(Corpus, PropertiesOfTheConnectionServerAndDatabase) {
    // The option is given a value of its own so that CONNECTION_PROPERTY can be seen to report
    // this connection's setting.
    ASSERT_EQ(c.Exec("SET TEMPORARY OPTION blocking_timeout = '250'"), 0);
    const std::string number = One("SELECT @@spid");
    Check({
        {"SELECT CONNECTION_PROPERTY('Number') = @@spid, CONNECTION_PROPERTY('Userid'), "
         "CONNECTION_PROPERTY('blocking_timeout'), CONNECTION_PROPERTY('NoSuchProperty')",
         {"1|DBA|250|NULL"}},
        {"SELECT PROPERTY('ProductVersion'), PROPERTY('Name') = @@servername, DB_PROPERTY('Name'), "
         "DB_PROPERTY('PageSize') > 0",
         {"17.0.0.1000|1|test|1"}},
    });
    EXPECT_EQ(One("SELECT CONNECTION_PROPERTY('Number', " + number + ")"), number);
    // Adding 1000 gives a number that no connection of this test has. The property of an unknown
    // connection is NULL, not an error.
    EXPECT_EQ(One("SELECT CONNECTION_PROPERTY('Number', " + number + " + 1000)"), "NULL");
    Check({
        {"SELECT CONNECTION_PROPERTY('CommLink'), DATEDIFF(minute, CONNECTION_PROPERTY('LoginTime'), NOW()) "
         "BETWEEN 0 AND 5, CONNECTION_PROPERTY('TimeZoneAdjustment') = "
         "DATEDIFF(minute, CURRENT UTC TIMESTAMP, CURRENT TIMESTAMP)",
         {"local|1|1"}},
        {"SELECT DB_PROPERTY('Alias') = DB_PROPERTY('Name'), DB_PROPERTY('ConnCount'), DB_PROPERTY('ReadOnly'), "
         "DB_PROPERTY('LogName') = DB_PROPERTY('File') || '-wal', DB_PROPERTY('FreePages') >= 0",
         {"1|1|Off|1|1"}},
        {"SELECT DB_PROPERTY('FileSize') * DB_PROPERTY('PageSize') > 0, DB_PROPERTY('NoSuchProperty'), "
         "PROPERTY('NoSuchProperty')",
         {"1|NULL|NULL"}},
    });
    Client other;
    // The name given with CON is what the property 'Name' reports below, and the second connection
    // raises ConnCount from 1 to 2.
    ASSERT_EQ(other.Connect(db.ConnectString() + ";CON=second"), 0);
    EXPECT_EQ(One("SELECT DB_PROPERTY('ConnCount')"), "2");
    // another connection of the database: what it is, not its options
    const std::string theirs = Ask(other, "SELECT @@spid").rows.at(0);
    EXPECT_EQ(One("SELECT CONNECTION_PROPERTY('Number', " + theirs + "), CONNECTION_PROPERTY('Userid', " + theirs +
                  "), CONNECTION_PROPERTY('Name', " + theirs + "), CONNECTION_PROPERTY('BlockedOn', " + theirs +
                  "), CONNECTION_PROPERTY('blocking_timeout', " + theirs + ")"),
              theirs + "|DBA|second|0|NULL");
    // The login time of c is asked for from both sides. The inner query runs first, on c, and its
    // text is placed into the statement that the other connection runs.
    EXPECT_EQ(Ask(other, "SELECT CONNECTION_PROPERTY('LoginTime', " + number + ") = '" +
                             One("SELECT CONNECTION_PROPERTY('LoginTime')") + "'")
                  .rows.at(0),
              "1");
    // The file's size in pages follows what it holds.
    const std::string pages = One("SELECT DB_PROPERTY('FileSize')");
    ASSERT_EQ(c.Exec("CREATE TABLE bulk (v LONG VARCHAR)"), 0) << c.Message();
    // Twenty rows of 100000 bytes are about 2 million bytes, or some 488 pages of 4096 bytes. That
    // is well past the 100 pages of growth checked below, so small differences in storage do not
    // matter.
    ASSERT_EQ(c.Exec("INSERT INTO bulk SELECT REPEAT('x', 100000) FROM dbo.RowGenerator WHERE row_num <= 20"), 0)
        << c.Message();
    ASSERT_EQ(c.Commit(), 0);
    EXPECT_GT(std::stoll(One("SELECT DB_PROPERTY('FileSize')")), std::stoll(pages) + 100);
}

TEST_F(Corpus, DerivedTablesNameTheirColumns) {
    // COUNT(*) has no name of its own inside the derived table; the list after the alias supplies
    // it. The second case also uses such a name in WHERE.
    Check({
        {"SELECT dt.n, dt.c FROM (SELECT State, COUNT(*) FROM Employees GROUP BY State) AS dt(n, c) ORDER BY dt.n",
         {"GA|1", "MA|4"}},
        {"SELECT x FROM (SELECT 1 UNION ALL SELECT 2) d (x) WHERE x > 1", {"2"}},
    });
}

// Ask skips leading blanks and parentheses when it looks for the first word, so the query that
// begins with "(" still goes through a cursor. In the last case ORDER BY and TOP belong to the
// parenthesised member alone: it yields 400, the highest product ID, and the 1 before it is
// untouched.
TEST_F(Corpus, CompoundQueriesTakeParenthesisedMembers) {
    Check({
        {"WITH RECURSIVE r(n) AS ((SELECT 1) UNION ALL (SELECT n + 1 FROM r WHERE n < 3)) SELECT n FROM r", {"1", "2", "3"}},
        {"(SELECT ID FROM Customers WHERE ID < 102) UNION (SELECT ID FROM Products WHERE ID = 300) ORDER BY 1",
         {"101", "300"}},
        {"SELECT 1 UNION ALL (SELECT TOP 1 ID FROM Products ORDER BY ID DESC)", {"1", "400"}},
    });
}

// SQLite accepts almost any word as a column type, so a misspelt type would otherwise create a
// table. The names have to be checked before the statement is run, in CREATE TABLE, ALTER TABLE,
// CREATE VARIABLE, CAST and CONVERT alike, also inside a nested cast. T2 counts 12 columns: eleven
// from its CREATE and one from the ALTER.
TEST_F(Corpus, AnUnknownTypeNameIsASyntaxErrorNearIt) {
    Check({
        {"CREATE TABLE T1 (a INT4 NOT NULL)", {}, -131},
        {"CREATE TABLE T1 (a INTEGER, b VARCHR(10))", {}, -131},
        {"CREATE TABLE T1 (a NUMBER(10, 2) DEFAULT 0)", {}, -131},
        {"ALTER TABLE Products ADD Weight FLOATY", {}, -131},
        {"CREATE VARIABLE v STRNG", {}, -131},
        {"SELECT CAST(1 AS INTGER)", {}, -131},
        {"SELECT CONVERT(VARCHR(5), 12)", {}, -131},
        {"SELECT CAST(CAST(1 AS NOSUCH) AS INT)", {}, -131},
        {"SELECT CAST(12.345 AS NUMERIC(5,1)), CAST('abcdef' AS CHAR(3)), CONVERT(CHAR(2), 'xyz')", {"12.3|abc|xy"}},
        // nothing was made by the refused statements
        {"SELECT COUNT(*) FROM SYS.SYSTAB WHERE table_name = 'T1'", {"0"}},
        {"SELECT COUNT(*) FROM SYS.SYSTABCOL WHERE column_name = 'Weight'", {"0"}},
        // the names and synonyms the engine knows, with what may follow a type
        {"CREATE TABLE T2 (a UNSIGNED BIGINT NOT NULL PRIMARY KEY, b DOUBLE PRECISION NULL, "
         "c LONG VARCHAR, d CHARACTER VARYING(10) DEFAULT 'x', e TIMESTAMP WITH TIME ZONE, "
         "f NUMERIC(10,2) CHECK (f > 0), g DATETIME, h MONEY, i UNIQUEIDENTIFIER, j BIT NOT NULL DEFAULT 0, "
         "k INT IDENTITY UNIQUE)",
         {}},
        {"ALTER TABLE T2 ADD l NVARCHAR(20) NULL", {}},
        {"CREATE TABLE T5 (a VARBIT(8), b LONG VARBIT, c SYSNAME)", {}},
        {"SELECT COUNT(*) FROM SYS.SYSTABCOL c JOIN SYS.SYSTAB t ON t.table_id = c.table_id WHERE t.table_name = 'T2'",
         {"12"}},
    });
    // The message names the type as it was written, not the column or the table.
    EXPECT_EQ(Ask(c, "CREATE TABLE T3 (a VARCHR(10))").message, "Syntax error near 'VARCHR'");
}

// What a column definition says itself wins over the domain: Refund is declared NULL DEFAULT 1, so
// it takes NULL and is 1.00 when left out, while Total gets the domain's 0. The domain's scale
// makes these 0.00 and 12.50. CAST to Amount rounds 2.345 to 2.35, and CAST(Total AS ShortCode)
// cuts the text "12.50" to "12.5". NUMERIC(10,2) has room for eight digits before the point, so
// 123456789.5 fails. Domain names match without regard to case.
TEST_F(Corpus, AColumnOfADomainTakesItsTypeNullsDefaultAndCheck) {
    Check({
        {"CREATE DOMAIN Amount NUMERIC(10,2) NOT NULL DEFAULT 0 CHECK (@value >= 0)", {}},
        {"CREATE DATATYPE ShortCode AS CHAR(4)", {}},
        {"CREATE TABLE Ledger (ID INTEGER NOT NULL PRIMARY KEY, Total Amount, Refund amount NULL DEFAULT 1, "
         "Code ShortCode)",
         {}},
        {"INSERT INTO Ledger (ID, Code) VALUES (1, 'ab')", {}},
        {"INSERT INTO Ledger (ID, Total, Refund) VALUES (2, 12.5, NULL)", {}},
        {"SELECT ID, Total, Refund, Code FROM Ledger ORDER BY ID", {"1|0.00|1.00|ab", "2|12.50|NULL|NULL"}},
        // the domain's NOT NULL and CHECK hold for the column; its type's length too
        {"INSERT INTO Ledger (ID, Total) VALUES (3, NULL)", {}, -195},
        {"INSERT INTO Ledger (ID, Total) VALUES (3, -1)", {}, -209},
        {"INSERT INTO Ledger (ID, Code) VALUES (3, 'abcde')", {}, -638},
        {"SELECT COUNT(*) FROM Ledger", {"2"}},
        // described as the domain's type
        {"SELECT c.column_name, c.width, c.scale FROM SYS.SYSTABCOL c JOIN SYS.SYSTAB t ON t.table_id = c.table_id "
         "WHERE t.table_name = 'Ledger' AND c.column_name IN ('Total', 'Code') ORDER BY c.column_name",
         {"Code|4|0", "Total|10|2"}},
        {"ALTER TABLE Ledger ADD Fee Amount", {}},
        // CAST and CONVERT to a domain: its data type (rounded to its scale, cut to its length)
        {"SELECT CAST(2.345 AS Amount), CONVERT(ShortCode, 'abcdef'), CAST(Total AS ShortCode) FROM Ledger WHERE ID = 2",
         {"2.35|abcd|12.5"}},
        {"SELECT CAST(123456789.5 AS Amount)", {}, -158},
        {"SELECT CAST(1 AS NoSuchDomain)", {}, -131},
        {"INSERT INTO Ledger (ID, Fee) VALUES (4, -2)", {}, -209},
        // a name is one domain; what a definition cannot be
        {"CREATE DOMAIN AMOUNT INTEGER", {}, -110},
        {"CREATE DOMAIN Bad NOSUCHTYPE", {}, -131},
        {"CREATE DOMAIN Bad INTEGER CHECK @value > 0", {}, -131},
        {"CREATE DOMAIN Bad INTEGER NOT NULL NULL", {}, -131},
        {"CREATE DOMAIN Bad", {}, -131},
        {"CREATE TABLE T4 (a Bad)", {}, -131},
    });
    // The domain is the database's: another connection uses it.
    Client other;
    ASSERT_EQ(other.Connect(db.ConnectString()), 0) << other.Message();
    EXPECT_EQ(Ask(other, "CREATE TABLE Ledger2 (Total Amount)").code, 0) << other.Message();
    // The other connection's table gets the CHECK of the domain as well, not just its data type.
    EXPECT_EQ(Ask(other, "INSERT INTO Ledger2 VALUES (-5)").code, -209);
}

TEST_F(Corpus, ADomainNeedsResourceAuthorityAndItsRecordIsTheEngines) {
    // The CHECK names its value @v here and @value in the other tests: the variable stands for the
    // column's value whatever it is called.
    ASSERT_EQ(c.Exec("CREATE DOMAIN Amount NUMERIC(10,2) CHECK (@v >= 0)"), 0) << c.Message();
    ASSERT_EQ(c.Exec("GRANT CONNECT TO clerk IDENTIFIED BY 'clerk-pw'"), 0) << c.Message();
    ASSERT_EQ(c.Commit(), 0);
    Client clerk;
    ASSERT_EQ(clerk.Connect("UID=clerk;PWD=clerk-pw;ENG=" + db.Server + ";DBF=" + db.File), 0) << clerk.Message();
    // The user clerk has been granted CONNECT and nothing else, which is not enough to create a
    // domain. Another test grants RESOURCE and sees the same kind of statement succeed.
    EXPECT_EQ(Ask(clerk, "CREATE DOMAIN Code CHAR(4)").code, -121);
    // nobody reads or writes the record of the domains directly, DBA included
    EXPECT_EQ(Ask(c, "SELECT * FROM sa_domain").code, -121);
    EXPECT_EQ(Ask(c, "DELETE FROM sa_domain").code, -121);
    // a table a procedure creates takes the domain too
    ASSERT_EQ(c.Exec("CREATE PROCEDURE MakeLedger() BEGIN CREATE TABLE PLedger (Total Amount); END"), 0)
        << c.Message();
    // The CREATE TABLE stands in a body and runs when the procedure is called. Both effects of the
    // domain are checked on its table: the CHECK refuses -1, and the scale rounds 2.345 to 2.35.
    ASSERT_EQ(c.Exec("CALL MakeLedger()"), 0) << c.Message();
    EXPECT_EQ(Ask(c, "INSERT INTO PLedger VALUES (-1)").code, -209);
    EXPECT_EQ(Ask(c, "INSERT INTO PLedger VALUES (2.345)").code, 0) << c.Message();
    EXPECT_EQ(One("SELECT Total FROM PLedger"), "2.35");
}

TEST_F(Corpus, DomainsAreListedUsedByProceduresAndDropped) {
    // The cases follow a domain from creation to its drop, and much of their order matters.
    // Doubled(1.25) gives 2.50 for x, the domain's default 0.00 for z and "abcd" for c. An unknown
    // type in a body is reported by the CALL, not by CREATE PROCEDURE. The use of Amount must
    // follow its column through a renamed table and a renamed column, so DROP DOMAIN keeps failing
    // with -198 until the table itself is dropped.
    Check({
        {"SELECT COUNT(*) FROM SYS.SYSUSERTYPE", {"0"}},
        {"CREATE DOMAIN Amount NUMERIC(10,2) NOT NULL DEFAULT 0 CHECK (@value >= 0)", {}},
        {"CREATE DATATYPE ShortCode VARCHAR(4) NULL", {}},
        {"CREATE DOMAIN Flag BIT", {}},
        {"SELECT type_name, domain_id, nulls, width, scale, \"default\", \"check\", base_type_str, creator "
         "FROM SYS.SYSUSERTYPE ORDER BY type_name",
         {"Amount|3|N|10|2|0|(@value >= 0)|NUMERIC(10,2)|1", "Flag|24|U|1|0|NULL|NULL|BIT|1",
          "ShortCode|9|Y|4|0|NULL|NULL|VARCHAR(4)|1"}},
        {"SELECT COUNT(DISTINCT type_id), MIN(type_id) >= 100 FROM SYS.SYSUSERTYPE", {"3|1"}},
        // a procedure's parameters and variables of a domain take its type and its default
        {"CREATE PROCEDURE Doubled(IN a Amount) RESULT (v VARCHAR(40)) BEGIN DECLARE x Amount; DECLARE z Amount; "
         "DECLARE c ShortCode = 'abcd'; SET x = a * 2; SELECT x || ' ' || z || ' ' || c; END",
         {}},
        {"CALL Doubled(1.25)", {"2.50 0.00 abcd"}},
        {"CREATE PROCEDURE TooLong() BEGIN DECLARE c ShortCode = 'abcdef'; SELECT c; END", {}},
        {"CALL TooLong()", {}, -638},
        {"CREATE PROCEDURE Unknown() BEGIN DECLARE x NoSuchType; SET x = 1; END", {}},
        {"CALL Unknown()", {}, -131},
        // DROP DOMAIN of a domain a column still uses: the catalog's reference error, nothing dropped
        {"CREATE TABLE Priced (k INT PRIMARY KEY, a Amount)", {}},
        {"DROP DOMAIN Amount", {}, -198},
        {"INSERT INTO Priced (k) VALUES (1)", {}},
        {"INSERT INTO Priced VALUES (2, 3.456)", {}},
        {"SELECT k, a FROM Priced ORDER BY k", {"1|0.00", "2|3.46"}},
        {"ALTER TABLE Priced RENAME Costed", {}},
        {"DROP DOMAIN Amount", {}, -198},
        {"ALTER TABLE Costed RENAME a TO amount", {}},
        {"DROP DOMAIN Amount", {}, -198},
        {"DROP TABLE Costed", {}},
        // a column added with it, until the column goes
        {"CREATE TABLE Tagged (k INT PRIMARY KEY)", {}},
        {"ALTER TABLE Tagged ADD f Flag", {}},
        {"DROP DATATYPE Flag", {}, -198},
        {"ALTER TABLE Tagged DROP f", {}},
        // once no column uses it, the record goes
        {"DROP DOMAIN Amount", {}},
        {"DROP DOMAIN Amount", {}, -131},
        {"DROP DOMAIN IF EXISTS Amount", {}},
        {"DROP DATATYPE Flag", {}},
        {"SELECT type_name FROM SYS.SYSUSERTYPE", {"ShortCode"}},
        {"CREATE TABLE Again (a Amount)", {}, -131},
        // a table made again without the domain does not keep it in use
        {"CREATE DOMAIN Amount NUMERIC(10,2)", {}},
        {"CREATE TABLE Again (a Amount)", {}},
        {"DROP TABLE Again", {}},
        {"CREATE TABLE Again (a NUMERIC(10,2))", {}},
        {"DROP DOMAIN Amount", {}},
    });
    // The record of which columns use a domain is closed to direct reading, as the record of the
    // domains themselves is.
    EXPECT_EQ(Ask(c, "SELECT * FROM sa_domain_column").code, -121);
    ASSERT_EQ(c.Exec("CREATE TABLE Held (k INT, s ShortCode)"), 0) << c.Message();
    const Answer held = Ask(c, "DROP DOMAIN ShortCode");
    EXPECT_EQ(held.code, -198);
    // The message describes the use as a foreign key: the column 's' stands in the place of the
    // key's name and 'Held' is the table that holds it.
    EXPECT_EQ(held.message, "Primary key for row in table 'SYSUSERTYPE' is referenced by foreign key 's' in table 'Held'");
    ASSERT_EQ(c.Exec("DROP TABLE Held"), 0) << c.Message();
    // a temporary table's column holds it too, while the table lasts
    ASSERT_EQ(c.Exec("DECLARE LOCAL TEMPORARY TABLE Scratch (s ShortCode)"), 0) << c.Message();
    // The temporary table is the sole user of the domain at this point, as Held has just been
    // dropped.
    EXPECT_EQ(Ask(c, "DROP DOMAIN ShortCode").code, -198);
    ASSERT_EQ(c.Exec("DROP TABLE Scratch"), 0) << c.Message();
    // Only its creator or a DBA drops a domain.
    ASSERT_EQ(c.Exec("GRANT CONNECT TO clerk IDENTIFIED BY 'clerk-pw'"), 0) << c.Message();
    // With RESOURCE clerk may create and drop a domain of their own. The -121 for ShortCode
    // therefore comes from who created it and not from a missing right to work with domains.
    ASSERT_EQ(c.Exec("GRANT RESOURCE TO clerk"), 0) << c.Message();
    ASSERT_EQ(c.Commit(), 0);
    Client clerk;
    ASSERT_EQ(clerk.Connect("UID=clerk;PWD=clerk-pw;ENG=" + db.Server + ";DBF=" + db.File), 0) << clerk.Message();
    EXPECT_EQ(Ask(clerk, "DROP DOMAIN ShortCode").code, -121);
    EXPECT_EQ(Ask(clerk, "CREATE DOMAIN Mine INTEGER").code, 0) << clerk.Message();
    EXPECT_EQ(Ask(clerk, "DROP DOMAIN Mine").code, 0) << clerk.Message();
    EXPECT_EQ(Ask(c, "DROP DOMAIN ShortCode").code, 0) << c.Message();
}

// The order inside LIST is separate from the order of the query. By salary downwards the names run
// Cobb 62000, Dill 54800, Jordan 51432, Whitney 45700, Chin 38500. With two keys, department 200
// holds Chin and Dill, so Surname puts 129 before 195. The case with 9 and 10 would come out
// reversed if the keys were compared as text. A NULL value is left out of the list, while a NULL
// key just moves its value to the front.
TEST_F(Corpus, ListOrdersAndDropsDuplicatesAsAsked) {
    Check({
        {"SELECT LIST(Surname ORDER BY Surname) FROM Employees", {"Chin,Cobb,Dill,Jordan,Whitney"}},
        {"SELECT LIST(Surname, '; ' ORDER BY Salary DESC) FROM Employees", {"Cobb; Dill; Jordan; Whitney; Chin"}},
        // several keys, the second breaking ties of the first
        {"SELECT LIST(EmployeeID ORDER BY DepartmentID DESC, Surname) FROM Employees", {"148,129,195,105,102"}},
        // per group, and an expression as the key
        {"SELECT DepartmentID, LIST(GivenName, '/' ORDER BY LENGTH(GivenName), GivenName) FROM Employees "
         "GROUP BY DepartmentID ORDER BY DepartmentID",
         {"100|Fran/Matthew", "200|Marc/Philip", "300|Julie"}},
        // DISTINCT with and without a delimiter and an order
        {"SELECT LIST(DISTINCT Name ORDER BY Name) FROM Products", {"Baseball Cap,Tee Shirt"}},
        {"SELECT LIST(DISTINCT State, '-' ORDER BY State DESC) FROM Employees", {"MA-GA"}},
        {"SELECT LIST(DISTINCT ProductID ORDER BY ProductID) FROM SalesOrderItems", {"300,301,400"}},
        // text keys compare as the columns do, without regard to case; NULL values are left out
        {"SELECT LIST(v ORDER BY v) FROM (SELECT 'b' AS v UNION ALL SELECT 'A' UNION ALL SELECT NULL "
         "UNION ALL SELECT 'c') x",
         {"A,b,c"}},
        // numbers order as numbers, NULL keys first
        {"SELECT LIST(v ORDER BY k) FROM (SELECT 'ten' AS v, 10 AS k UNION ALL SELECT 'nine', 9 "
         "UNION ALL SELECT 'none', NULL) x",
         {"none,nine,ten"}},
        // no rows: NULL
        {"SELECT LIST(Surname ORDER BY Surname) FROM Employees WHERE EmployeeID = 0", {"NULL"}},
        // the plain forms stay as they were
        {"SELECT LIST(Code) FROM FinancialCodes WHERE Code = 'r1'", {"r1"}},
        {"SELECT LIST(ORDER BY Surname) FROM Employees", {}, -131},
    });
}

TEST_F(Corpus, AnOrderedListWorksInAProcedureAndWithAVariableDelimiter) {
    ASSERT_EQ(c.Exec("CREATE VARIABLE sep VARCHAR(3)"), 0) << c.Message();
    // The delimiter comes from a connection variable and so is not known when the statement is
    // read. Its three characters fill VARCHAR(3) exactly.
    ASSERT_EQ(c.Exec("SET sep = ' + '"), 0) << c.Message();
    EXPECT_EQ(One("SELECT LIST(DISTINCT City, sep ORDER BY City DESC) FROM Employees WHERE State = 'MA'"),
              "Winchester + Waltham + Needham + Milton");
    // The list is selected INTO a variable first and returned by a second SELECT, which tests the
    // ordered form inside a body with a parameter in its WHERE.
    ASSERT_EQ(c.Exec("CREATE PROCEDURE Names(IN d INTEGER) RESULT (names LONG VARCHAR) BEGIN "
                     "DECLARE s LONG VARCHAR; "
                     "SELECT LIST(Surname, '/' ORDER BY Surname DESC) INTO s FROM Employees WHERE DepartmentID = d; "
                     "SELECT s; END"),
              0)
        << c.Message();
    EXPECT_EQ(One("CALL Names(100)"), "Whitney/Cobb");
    // No employee is in department 999. The aggregate still returns one row and its value is NULL,
    // which One gives as the text "NULL".
    EXPECT_EQ(One("CALL Names(999)"), "NULL");
}

TEST_F(Corpus, SpTablesListsTheTablesByNameOwnerAndType) {
    ASSERT_EQ(c.Exec("CREATE VIEW Buyers AS SELECT ID, Surname FROM Customers"), 0) << c.Message();
    const std::string q = One("SELECT DB_PROPERTY('Name')") + "|";
    // Each expected row begins with the database name. If the name came back empty the prefix
    // would be a bare "|", so the test stops here instead of failing in every case below.
    ASSERT_NE(q, "|");
    // The fourth argument is one string holding a list of quoted type names, so each quote in it
    // is doubled: '''TABLE'', ''VIEW''' passes 'TABLE', 'VIEW'. Name patterns use %, and a NULL
    // argument does not restrict. A filter that matches nothing gives an empty result, not an
    // error.
    Check({
        {"CALL sp_tables('Customers')", {q + "DBA|Customers|TABLE|NULL"}},
        {"CALL sp_tables('Sales%', 'DBA')", {q + "DBA|SalesOrderItems|TABLE|NULL", q + "DBA|SalesOrders|TABLE|NULL"}},
        {"CALL sp_tables('%', 'DBA', NULL, '''VIEW''')", {q + "DBA|Buyers|VIEW|NULL"}},
        {"CALL sp_tables('Buyers', NULL, NULL, '''TABLE'', ''VIEW''')", {q + "DBA|Buyers|VIEW|NULL"}},
        {"CALL sp_tables('Buyers', NULL, NULL, '''TABLE''')", {}},
        {"CALL sp_tables('SYSTAB', 'SYS')", {q + "SYS|SYSTAB|SYSTEM TABLE|NULL"}},
        {"CALL sp_tables('Customers', 'SYS')", {}},
        {"CALL sp_tables('Customers', NULL, 'nosuchdatabase')", {}},
        {"CALL sp_tables('NoSuchTable')", {}},
    });
}

// Transact-SQL procedures as the documentation writes them: @ parameters with defaults and OUTPUT,
// statements without separators, SELECT @v = ..., PRINT, RETURN, EXEC with positional, named and
// OUTPUT arguments and a return status.
TEST_F(Corpus, TransactSqlProceduresRunAsWritten) {
    // The bodies are sent with their line breaks, as the statements have no semicolons to part
    // them. The variable orders is created on the same connection to receive OUTPUT values in the
    // cases below.
    for (const char* ddl : {
             "CREATE PROCEDURE ShowCustomer @id INT AS SELECT Surname, City FROM Customers WHERE ID = @id",
             "CREATE PROCEDURE OrderCount @cust INT, @total INT OUTPUT AS\n"
             "  SELECT @total = COUNT(*) FROM SalesOrders WHERE CustomerID = @cust\n"
             "  PRINT 'customer %1! has %2! orders', @cust, @total\n"
             "  IF @total = 0 RETURN 1\n"
             "  RETURN 0",
             "CREATE PROCEDURE CountAll AS\n"
             "BEGIN\n"
             "  DECLARE @n INT, @status INT, @list VARCHAR(100)\n"
             "  SELECT @list = ''\n"
             "  DECLARE @id INT\n"
             "  SELECT @id = MIN(ID) FROM Customers\n"
             "  WHILE @id IS NOT NULL\n"
             "  BEGIN\n"
             "    EXEC @status = OrderCount @id, @n OUTPUT\n"
             "    SELECT @list = @list || CAST(@id AS VARCHAR(10)) || ':' || CAST(@n AS VARCHAR(10)) || '/' || "
             "CAST(@status AS VARCHAR(1)) || ' '\n"
             "    SELECT @id = MIN(ID) FROM Customers WHERE ID > @id\n"
             "  END\n"
             "  SELECT @list AS counts\n"
             "END",
             "CREATE PROCEDURE Priced (@low NUMERIC(10,2) = 10, @high NUMERIC(10,2) = 100) AS\n"
             "  SELECT Name, UnitPrice FROM Products WHERE UnitPrice BETWEEN @low AND @high ORDER BY ID",
             "CREATE VARIABLE orders INT",
         })
        ASSERT_EQ(c.Exec(ddl), 0) << ddl << ": " << c.Message();
    // CountAll walks the customer IDs by asking for the next larger MIN(ID) and ends when that is
    // NULL. It writes ID, order count and return status, so 103 without orders gives "103:0/1",
    // and the text ends in a blank. Priced runs from 10 to 100 by default and finds only the 14.00
    // shirt; with 5 as its first argument it finds all three products. EXEC cases list no rows
    // because Ask opens a cursor for CALL but not for EXEC.
    Check({
        {"CALL ShowCustomer(102)", {"Reiser|Rockwood"}},
        {"EXEC ShowCustomer 101", {}},
        {"CALL CountAll()", {"101:2/0 102:1/0 103:0/1 "}},
        {"CALL Priced()", {"Tee Shirt|14.00"}},
        {"CALL Priced(@high = 10)", {}},
        {"CALL Priced(5)", {"Tee Shirt|9.00", "Tee Shirt|14.00", "Baseball Cap|9.00"}},
        {"EXEC OrderCount 101, @total = orders OUTPUT", {}},
        {"SELECT orders", {"2"}},
        {"CALL OrderCount(103, orders)", {}},
        {"SELECT orders", {"0"}},
        // what a Transact-SQL body cannot be
        {"CREATE PROCEDURE Broken @a INT AS IF @a = 1 ELSE SELECT 1", {}, -131},
        {"CREATE PROCEDURE Broken @a INT AS BREAK", {}, -131},
        {"CREATE PROCEDURE Broken @a INT AS BEGIN SELECT 1", {}, -131},
    });
}

// GOTO in a Transact-SQL body goes on after its label: forward past statements, backward as a
// loop, out of a WHILE or a BEGIN ... END; a label must be in the GOTO's block or one around it.
TEST_F(Corpus, TransactSqlGotoGoesOnAfterItsLabel) {
    // Countdown jumps backward to repeat and forward to finish. In Checked, one jump leaves a
    // WHILE from inside its block, and the statements after too_big run on into those after
    // failed, which lets both errors share one ending.
    for (const char* ddl : {
             "CREATE PROCEDURE Countdown @from INT AS\n"
             "  DECLARE @n INT, @list VARCHAR(100)\n"
             "  SELECT @n = @from, @list = ''\n"
             "again:\n"
             "  IF @n <= 0 GOTO done\n"
             "  SELECT @list = @list || CAST(@n AS VARCHAR(5)) || ' '\n"
             "  SELECT @n = @n - 1\n"
             "  GOTO again\n"
             "done:\n"
             "  SELECT @list || 'go' AS counted",
             "CREATE PROCEDURE Checked @qty INT AS\n"
             "BEGIN\n"
             "  DECLARE @msg VARCHAR(40)\n"
             "  IF @qty < 0 BEGIN SELECT @msg = 'negative' GOTO failed END\n"
             "  WHILE @qty > 0\n"
             "  BEGIN\n"
             "    IF @qty > 100 GOTO too_big\n"
             "    SELECT @qty = @qty - 50\n"
             "  END\n"
             "  SELECT 'fine ' || CAST(@qty AS VARCHAR(10))\n"
             "  RETURN 0\n"
             "too_big:\n"
             "  SELECT @msg = 'too big'\n"
             "failed:\n"
             "  SELECT 'failed: ' || @msg\n"
             "  RETURN 1\n"
             "END",
         })
        ASSERT_EQ(c.Exec(ddl), 0) << ddl << ": " << c.Message();
    // Checked(70) goes from 70 to 20 to -30 before the loop condition fails, hence "fine -30". 170
    // is over 100 on the first pass and leaves at once, and -1 jumps to failed without reaching
    // the loop. The refused bodies fail when the procedure is created, so a missing, doubled or
    // unreachable label never waits for a call.
    Check({
        {"CALL Countdown(3)", {"3 2 1 go"}},
        {"CALL Countdown(0)", {"go"}},
        {"CALL Checked(70)", {"fine -30"}},
        {"CALL Checked(-1)", {"failed: negative"}},
        {"CALL Checked(170)", {"failed: too big"}},
        // a label no GOTO can reach from where it stands, one that does not exist, one written twice
        {"CREATE PROCEDURE Broken AS GOTO inside BEGIN inside: PRINT 'x' END", {}, -131},
        {"CREATE PROCEDURE Broken AS GOTO nowhere", {}, -131},
        {"CREATE PROCEDURE Broken AS twice: PRINT 'a' twice: PRINT 'b'", {}, -131},
        {"CREATE PROCEDURE Broken AS GOTO", {}, -131},
    });
}

// EXECUTE IMMEDIATE runs the text an expression gives as statements of the body, with its variables.
TEST_F(Corpus, ExecuteImmediateRunsTheTextAsStatementsOfTheBody) {
    // CountOf builds a SELECT ... INTO whose target n is the procedure's own variable, which shows
    // that the text runs within the body's scope. RowsOf needs WITH RESULT SET ON to pass the rows
    // of its text to the caller.
    for (const char* ddl : {
             "CREATE TABLE Log (k INT)",
             "CREATE PROCEDURE CountOf(IN tname VARCHAR(30)) RESULT (n INT) BEGIN DECLARE n INT; "
             "EXECUTE IMMEDIATE 'SELECT COUNT(*) INTO n FROM ' || tname; SELECT n; END",
             "CREATE PROCEDURE RowsOf(IN tname VARCHAR(30)) BEGIN "
             "EXECUTE IMMEDIATE WITH RESULT SET ON 'SELECT Surname FROM ' || tname || ' ORDER BY Surname'; END",
         })
        ASSERT_EQ(c.Exec(ddl), 0) << ddl << ": " << c.Message();
    // The three inserts come from a variable, from a direct statement and from a nested block with
    // its own variable. They leave 5, 6 and 7, which is also why CountOf('Log') answers 3. Errors
    // in the text appear when it runs: an unknown table gives -141 and a misspelt first word -130,
    // while a bad option on EXECUTE IMMEDIATE itself is a -131.
    Check({
        {"BEGIN DECLARE s VARCHAR(100); SET s = 'INSERT INTO Log VALUES (5)'; EXECUTE IMMEDIATE s; END", {}},
        {"EXECUTE IMMEDIATE 'INSERT INTO Log VALUES (6)'", {}},
        {"BEGIN EXECUTE IMMEDIATE 'BEGIN DECLARE x INT; SET x = 7; INSERT INTO Log VALUES (x); END'; END", {}},
        {"SELECT LIST(k ORDER BY k) FROM Log", {"5,6,7"}},
        {"CALL CountOf('Log')", {"3"}},
        {"CALL CountOf('Customers')", {"3"}},
        {"CALL RowsOf('Customers')", {"Devlin", "Niedringhaus", "Reiser"}},
        {"CALL CountOf('NoSuchTable')", {}, -141},
        {"BEGIN EXECUTE IMMEDIATE 'SELEC 1'; END", {}, -130},
        {"BEGIN EXECUTE IMMEDIATE WITH NOTHING ON 'SELECT 1'; END", {}, -131},
    });
}

// Named exceptions, SIGNAL, RESIGNAL and the handlers that take them by name, by SQLSTATE or as
// OTHERS; RAISERROR with continue_after_raiserror ON (the call fails with -631 when it ends) and OFF
// (the statement fails where it stands, and a handler takes it).
TEST_F(Corpus, ExceptionsAreSignalledAndHandledByNameAndState) {
    // Checked declares its exceptions in the outer block and handles them in the inner one, and it
    // has no handler for none_left. Passed writes a row in its handler before RESIGNAL, so that
    // the undoing of that row can be seen. Raised shows SQLCODE and @@error side by side.
    for (const char* ddl : {
             "CREATE PROCEDURE Checked(IN qty INT) RESULT (outcome VARCHAR(60)) BEGIN "
             "DECLARE too_many EXCEPTION FOR SQLSTATE '99001'; "
             "DECLARE none_left EXCEPTION FOR SQLSTATE '99002'; "
             "BEGIN "
             "  IF qty > 100 THEN SIGNAL too_many; END IF; "
             "  IF qty = 0 THEN SIGNAL none_left; END IF; "
             "  IF qty < 0 THEN SELECT CAST('minus' AS INT); END IF; "
             "  SELECT 'fine ' || qty; "
             "EXCEPTION "
             "  WHEN too_many THEN SELECT 'too many ' || SQLSTATE || ' ' || SQLCODE; "
             "  WHEN SQLSTATE '53018' THEN SELECT 'not a number ' || SQLSTATE || ' ' || SQLCODE; "
             "END; END",
             "CREATE PROCEDURE Passed(IN qty INT) BEGIN "
             "DECLARE too_many EXCEPTION FOR SQLSTATE '99001'; "
             "BEGIN IF qty > 100 THEN SIGNAL too_many; END IF; "
             "EXCEPTION WHEN OTHERS THEN INSERT INTO FinancialCodes VALUES ('x1', 'expense', 'noted'); RESIGNAL; "
             "END; END",
             "CREATE PROCEDURE Raised(IN qty INT) RESULT (outcome VARCHAR(60)) BEGIN "
             "BEGIN "
             "  IF qty < 0 THEN RAISERROR 17001 'quantity %1! is negative', qty; END IF; "
             "  SELECT 'after ' || @@error; "
             "EXCEPTION WHEN OTHERS THEN SELECT 'caught ' || SQLCODE || ' ' || @@error; "
             "END; END",
         })
        ASSERT_EQ(c.Exec(ddl), 0) << ddl << ": " << c.Message();
    // A signalled exception of one's own has SQLCODE -297 and its declared state, while the failed
    // CAST brings -157 and state 53018. With continue_after_raiserror ON, the call Raised(-2)
    // fails as a whole. With OFF the handler takes over and reports -631 in SQLCODE but the given
    // number 17001 in @@error. The option is set back to On and tried once more to show that it
    // acts at the time of the call.
    Check({
        {"CALL Checked(5)", {"fine 5"}},
        {"CALL Checked(500)", {"too many 99001 -297"}},
        {"CALL Checked(-1)", {"not a number 53018 -157"}},
        {"CALL Checked(0)", {}, -297}, // no handler takes 99002: it goes on to the caller
        {"CALL Passed(1)", {}},
        {"CALL Passed(500)", {}, -297}, // RESIGNAL: the call fails and its change is undone
        {"SELECT COUNT(*) FROM FinancialCodes WHERE Code = 'x1'", {"0"}},
        {"CALL Raised(1)", {"after 0"}},
        {"CALL Raised(-2)", {}, -631},
        {"SET TEMPORARY OPTION continue_after_raiserror = 'Off'", {}},
        {"CALL Raised(-2)", {"caught -631 17001"}},
        {"SET TEMPORARY OPTION continue_after_raiserror = 'On'", {}},
        {"CALL Raised(-2)", {}, -631},
        // an exception must be declared before SIGNAL or a handler names it
        {"CREATE PROCEDURE Undeclared() BEGIN SIGNAL nothing_like_it; END", {}, -131},
        {"CREATE PROCEDURE Undeclared() BEGIN SELECT 1; EXCEPTION WHEN nothing_like_it THEN SELECT 2; END", {}, -131},
    });
    // The text is checked here because Check compares only codes. %1! is replaced by the argument
    // after the format, -3 in the first case and a string in the second, which runs outside any
    // procedure.
    EXPECT_EQ(c.Exec("CALL Raised(-3)"), -631);
    EXPECT_EQ(c.Message(), "RAISERROR executed: quantity -3 is negative");
    EXPECT_EQ(c.Exec("RAISERROR 17005 'stopped at %1!', 'the top'"), -631);
    EXPECT_EQ(c.Message(), "RAISERROR executed: stopped at the top");
}

// MERGE in its WHEN forms: each source row takes the first clause whose kind (MATCHED or NOT
// MATCHED) and AND condition hold, over the tables as they were before the MERGE.
TEST_F(Corpus, MergeAppliesTheFirstClauseThatHoldsForEachSourceRow) {
    // The rows are picked so that each clause is used: delivery 1 matches with a quantity, 2
    // matches with 0, 5 is new with a quantity and 6 is new with 0. Stock rows 3 and 4 have no
    // delivery and must stay as they are.
    for (const char* ddl : {
             "CREATE TABLE Stock (ID INT PRIMARY KEY, Name CHAR(15) NOT NULL, Qty INT NOT NULL, Price NUMERIC(8,2))",
             "CREATE TABLE Delivery (ID INT PRIMARY KEY, Name CHAR(15), Qty INT, Price NUMERIC(8,2))",
             "INSERT INTO Stock VALUES (1, 'cap', 10, 9), (2, 'shirt', 5, 14), (3, 'visor', 7, 7), (4, 'sock', 1, 2)",
             "INSERT INTO Delivery VALUES (1, 'cap', 5, 9.5), (2, 'shirt', 0, NULL), (5, 'scarf', 3, 12), "
             "(6, 'glove', 0, 4)",
         })
        ASSERT_EQ(c.Exec(ddl), 0) << ddl << ": " << c.Message();
    ASSERT_EQ(c.Commit(), 0);
    // Delivery 1 raises cap to 10 + 5 = 15, 2 deletes shirt, 5 adds scarf and 6 is skipped, which
    // makes 3 changed rows. The clause with Qty = 0 has to stand before the plain MATCHED one, or
    // shirt would be updated instead. ON s.ID = 1 is true for all four deliveries and would change
    // one row several times, hence -300. In the case with -195 the insert leaves out Name, which
    // is NOT NULL. The final sum 15 + 5 + 1 + 3 = 24 shows that the failed statements changed
    // nothing.
    Check({
        {"MERGE INTO Stock s USING Delivery d ON s.ID = d.ID "
         "WHEN MATCHED AND d.Qty = 0 THEN DELETE "
         "WHEN MATCHED THEN UPDATE SET Qty = s.Qty + d.Qty, s.Price = COALESCE(d.Price, s.Price) "
         "WHEN NOT MATCHED AND d.Qty > 0 THEN INSERT (ID, Name, Qty, Price) VALUES (d.ID, d.Name, d.Qty, d.Price) "
         "WHEN NOT MATCHED THEN SKIP",
         {}},
        {"SELECT @@rowcount", {"3"}},
        {"SELECT ID, Name, Qty, Price FROM Stock ORDER BY ID",
         {"1|cap|15|9.50", "3|visor|7|7.00", "4|sock|1|2.00", "5|scarf|3|12.00"}},
        // a derived table as the source, the target's own name as its correlation name
        {"MERGE INTO Stock USING (SELECT 3 AS pid, 2 AS taken) AS t ON Stock.ID = t.pid "
         "WHEN MATCHED THEN UPDATE SET Qty = Qty - t.taken",
         {}},
        {"SELECT Qty FROM Stock WHERE ID = 3", {"5"}},
        // nothing matched and no clause for it: the row-not-found warning, nothing changed
        {"MERGE INTO Stock s USING Delivery d ON s.ID = d.ID AND d.ID = 6 WHEN MATCHED THEN DELETE", {}},
        {"SELECT COUNT(*) FROM Stock", {"4"}},
        // a target row two source rows match would be changed twice: an error, nothing changed
        {"MERGE INTO Stock s USING Delivery d ON s.ID = 1 WHEN MATCHED THEN UPDATE SET Qty = 0", {}, -300},
        {"SELECT Qty FROM Stock WHERE ID = 1", {"15"}},
        // an insert that breaks a constraint fails the whole MERGE
        {"MERGE INTO Stock s USING Delivery d ON s.ID = d.ID WHEN MATCHED THEN UPDATE SET Qty = s.Qty + 1 "
         "WHEN NOT MATCHED THEN INSERT (ID, Qty) VALUES (d.ID, d.Qty)",
         {}, -195},
        // a name both tables have needs its correlation name
        {"MERGE INTO Stock s USING Delivery d ON s.ID = d.ID WHEN MATCHED THEN UPDATE SET Qty = Qty + 1", {}, -144},
        {"SELECT SUM(Qty) FROM Stock", {"24"}},
        // what the engine does not take yet, and what is no MERGE
        {"MERGE INTO Stock s USING Delivery d ON s.ID = d.ID WHEN MATCHED THEN RAISERROR 'no'", {}, -131},
        {"MERGE INTO Stock s USING Delivery d ON s.ID = d.ID WHEN NOT MATCHED THEN DELETE", {}, -131},
        {"MERGE INTO Stock s USING Delivery d ON s.ID = d.ID", {}, -131},
        {"MERGE INTO Stock s USING (SELECT 1) ON s.ID = 1 WHEN MATCHED THEN DELETE", {}, -131},
        {"MERGE INTO NoSuchTable s USING Delivery d ON s.ID = d.ID WHEN MATCHED THEN DELETE", {}, -141},
    });
}

// THEN RAISERROR [n] fails the MERGE before anything changes when a row takes the clause; UPDATE
// without SET sets every column of the target from the source's column of its name, INSERT
// without VALUES inserts the source's columns in order.
TEST_F(Corpus, MergeRaisesAndTakesTheSourcesColumnsWithoutSetOrValues) {
    // Arrival has the same columns in the same order as Shelf, while Prices has fewer and in
    // another order. That difference decides which of the short forms are accepted below.
    for (const char* ddl : {
             "CREATE TABLE Shelf (ID INT PRIMARY KEY, Name CHAR(15), Qty INT, Price NUMERIC(8,2))",
             "CREATE TABLE Arrival (ID INT PRIMARY KEY, Name CHAR(15), Qty INT, Price NUMERIC(8,2))",
             "CREATE TABLE Prices (Price NUMERIC(8,2), ID INT PRIMARY KEY)",
             "INSERT INTO Shelf VALUES (1, 'cap', 10, 9), (2, 'shirt', 5, 14), (3, 'visor', 7, 7)",
             "INSERT INTO Arrival VALUES (1, 'cap 2', 5, 9.5), (5, 'scarf', 3, 12)",
             "INSERT INTO Prices VALUES (15, 2), (1.25, 8)",
         })
        ASSERT_EQ(c.Exec(ddl), 0) << ddl << ": " << c.Message();
    ASSERT_EQ(c.Commit(), 0);
    // The first MERGE stores scarf as ID 5, and so "MATCHED AND a.ID = 5" holds in the next.
    // RAISERROR without a number gives -1254 and with one gives -631. Prices offers 15 for ID 2
    // and 1.25 for ID 8. Matching by name sets just the price of shirt and leaves its name and
    // quantity. The row with ID 8 is inserted, deleted and inserted again in the two accepted
    // ways, so the table ends with 5 rows.
    Check({
        // a RAISERROR clause no row takes changes nothing about the others
        {"MERGE INTO Shelf s USING Arrival a ON s.ID = a.ID WHEN MATCHED AND a.Qty > 100 THEN RAISERROR "
         "WHEN MATCHED THEN UPDATE WHEN NOT MATCHED THEN INSERT",
         {}},
        {"SELECT @@rowcount", {"2"}},
        {"SELECT ID, Name, Qty, Price FROM Shelf ORDER BY ID",
         {"1|cap 2|5|9.50", "2|shirt|5|14.00", "3|visor|7|7.00", "5|scarf|3|12.00"}},
        // a row that takes it fails the whole statement: nothing changed
        {"MERGE INTO Shelf s USING Arrival a ON s.ID = a.ID WHEN NOT MATCHED THEN INSERT "
         "WHEN MATCHED AND a.ID = 5 THEN RAISERROR WHEN MATCHED THEN DELETE",
         {}, -1254},
        {"MERGE INTO Shelf s USING Arrival a ON s.ID = a.ID WHEN MATCHED AND a.ID = 1 THEN RAISERROR 17001 "
         "WHEN MATCHED THEN DELETE",
         {}, -631},
        {"SELECT @@error", {"-631"}},
        {"MERGE INTO Shelf s USING Arrival a ON s.ID = a.ID + 10 WHEN NOT MATCHED THEN RAISERROR 17002", {}, -631},
        {"SELECT COUNT(*) FROM Shelf", {"4"}},
        // WITH AUTO NAME: by name, so a source with fewer columns in another order sets only those
        {"MERGE INTO Shelf USING WITH AUTO NAME Prices p ON Shelf.ID = p.ID WHEN MATCHED THEN UPDATE", {}},
        {"SELECT Name, Price FROM Shelf WHERE ID = 2", {"shirt|15.00"}},
        // without it, where taking the columns in order would pair them otherwise than by name: refused
        {"MERGE INTO Shelf USING Prices p ON Shelf.ID = p.ID WHEN MATCHED THEN UPDATE", {}, -131},
        {"MERGE INTO Shelf s USING Prices p ON s.ID = p.ID WHEN NOT MATCHED THEN INSERT", {}, -131},
        {"MERGE INTO Shelf s USING Prices p ON s.ID = p.ID WHEN NOT MATCHED THEN INSERT (ID, Price)", {}, -131},
        // the source's columns into the columns the INSERT names, by name and in order alike
        {"MERGE INTO Shelf s USING Prices p ON s.ID = p.ID WHEN NOT MATCHED THEN INSERT (Price, ID)", {}},
        {"SELECT ID, Name, Price FROM Shelf WHERE ID = 8", {"8|NULL|1.25"}},
        {"DELETE FROM Shelf WHERE ID = 8", {}},
        {"MERGE INTO Shelf s USING WITH AUTO NAME Prices p ON s.ID = p.ID WHEN NOT MATCHED THEN INSERT (ID, Price)",
         {}},
        {"SELECT ID, Name, Price FROM Shelf WHERE ID = 8", {"8|NULL|1.25"}},
        {"MERGE INTO Shelf s USING WITH AUTO NAME Prices p ON s.ID = p.ID WHEN NOT MATCHED THEN INSERT (ID, Qty)",
         {}, -131},
        // the source's columns of a derived table are not known before it runs
        {"MERGE INTO Shelf s USING (SELECT 9 AS ID) AS d ON s.ID = d.ID WHEN NOT MATCHED THEN INSERT", {}, -131},
        {"MERGE INTO Shelf s USING (SELECT 2 AS ID) AS d ON s.ID = d.ID WHEN MATCHED THEN UPDATE", {}, -131},
        {"MERGE INTO Shelf s USING Arrival a ON s.ID = a.ID WHEN NOT MATCHED THEN UPDATE", {}, -131},
        {"MERGE INTO Shelf s USING Arrival a ON s.ID = a.ID WHEN MATCHED THEN RAISERROR 1 2", {}, -131},
        {"MERGE INTO Shelf s USING WITH NAME Arrival a ON s.ID = a.ID WHEN MATCHED THEN UPDATE", {}, -131},
        {"SELECT COUNT(*) FROM Shelf", {"5"}},
    });
}

TEST_F(Corpus, MergeTakesHostVariablesConnectionVariablesAndRunsInProcedures) {
    ASSERT_EQ(c.Exec("CREATE TABLE Counter (Name VARCHAR(10) PRIMARY KEY, Hits INT NOT NULL)"), 0) << c.Message();
    // The host variables in the order they stand: the source's, then the clauses'.
    std::int16_t number = 0;
    ASSERT_EQ(c.Prepare("MERGE INTO Counter t USING (SELECT ? AS n) AS s ON t.Name = s.n "
                        "WHEN MATCHED THEN UPDATE SET Hits = Hits + ? WHEN NOT MATCHED THEN INSERT VALUES (s.n, ?)",
                        number),
              0)
        << c.Message();
    // The same prepared statement runs three times. The first "a" and the "b" are new and start
    // with 1, while the second "a" matches and adds 10, which gives a=11 and b=1.
    for (const char* name : {"a", "b", "a"}) {
        SQLDA* in = c.A.alloc_sqlda(3);
        in->sqld = 3;
        char n[4] = {};
        std::snprintf(n, sizeof n, "%s", name);
        std::int32_t add = 10, first = 1;
        // The whole SQLVAR is assigned at once, so the indicator pointer that alloc_sqlda set up
        // is passed through. Leaving it out would lose it, and the loop below writes through that
        // pointer.
        in->sqlvar[0] = {DT_STRING, sizeof n, n, in->sqlvar[0].sqlind, {}};
        in->sqlvar[1] = {DT_INT, 4, &add, in->sqlvar[1].sqlind, {}};
        in->sqlvar[2] = {DT_INT, 4, &first, in->sqlvar[2].sqlind, {}};
        // An indicator of 0 marks the value as present; a negative one would send NULL.
        for (int i = 0; i < 3; ++i) *in->sqlvar[i].sqlind = 0;
        c.A.dbpp_execute_into(&c.Ca, nullptr, "test", &number, in, nullptr);
        EXPECT_EQ(c.Code(), 0) << c.Message();
        EXPECT_EQ(c.Rows(), 1);
        c.A.free_sqlda(in);
    }
    c.Drop(number);
    EXPECT_EQ(One("SELECT LIST(Name || '=' || Hits, ',' ORDER BY Name) FROM Counter"), "a=11,b=1");
    ASSERT_EQ(c.Exec("CREATE VARIABLE who VARCHAR(10)"), 0);
    ASSERT_EQ(c.Exec("SET who = 'b'"), 0);
    ASSERT_EQ(c.Exec("CREATE PROCEDURE Hit(IN n VARCHAR(10), IN k INT) BEGIN "
                     "MERGE INTO Counter t USING (SELECT n AS n) AS s ON t.Name = s.n "
                     "WHEN MATCHED THEN UPDATE SET Hits = Hits + k WHEN NOT MATCHED THEN INSERT VALUES (s.n, k); END"),
              0)
        << c.Message();
    // The first case reads the source row from the connection variable who and sets b to 0. The
    // procedure then takes both its key and its amount from parameters: c is new and starts with
    // 5, and a goes from 11 to 16.
    Check({
        {"MERGE INTO Counter t USING (SELECT who AS n) AS s ON t.Name = s.n WHEN MATCHED THEN UPDATE SET Hits = 0", {}},
        {"CALL Hit('c', 5)", {}},
        {"CALL Hit('a', 5)", {}},
        {"SELECT LIST(Name || '=' || Hits, ',' ORDER BY Name) FROM Counter", {"a=16,b=0,c=5"}},
    });
    // MERGE needs the rights it uses: SELECT on the source, the target's UPDATE for its updates.
    ASSERT_EQ(c.Exec("GRANT CONNECT TO clerk IDENTIFIED BY 'clerk-pw'"), 0) << c.Message();
    // UPDATE is left out on purpose, so that the rights can be told apart clause by clause.
    ASSERT_EQ(c.Exec("GRANT SELECT, INSERT ON Counter TO clerk"), 0) << c.Message();
    ASSERT_EQ(c.Commit(), 0);
    Client clerk;
    ASSERT_EQ(clerk.Connect("UID=clerk;PWD=clerk-pw;ENG=" + db.Server + ";DBF=" + db.File), 0) << clerk.Message();
    EXPECT_EQ(Ask(clerk, "MERGE INTO DBA.Counter t USING (SELECT 'd' AS n) AS s ON t.Name = s.n "
                         "WHEN NOT MATCHED THEN INSERT VALUES (s.n, 1)").code,
              0)
        << clerk.Message();
    // The row 'd' was inserted just above and would now match, but the UPDATE clause needs a right
    // that clerk does not have.
    EXPECT_EQ(Ask(clerk, "MERGE INTO DBA.Counter t USING (SELECT 'd' AS n) AS s ON t.Name = s.n "
                         "WHEN MATCHED THEN UPDATE SET Hits = 2").code,
              -121);
    EXPECT_EQ(Ask(clerk, "MERGE INTO DBA.Counter t USING DBA.Stock s ON t.Name = s.Name "
                         "WHEN NOT MATCHED THEN INSERT VALUES (s.Name, 1)").code,
              -141);
}

// LOAD TABLE and UNLOAD: text files on the server's machine in SQL Anywhere's form (strings in
// quotes with the quote doubled, escapes, NULL as nothing, binary as 0x...), read back as written.
TEST_F(Corpus, LoadAndUnloadMoveRowsThroughTextFiles) {
    // The files go into the directory of the database file, which belongs to this test's own
    // database.
    const std::string dir = db.File.substr(0, db.File.rfind('/'));
    const std::string in = dir + "/stock.csv", out = dir + "/stock.txt", tabbed = dir + "/tabbed.txt";
    {
        // Binary mode keeps the line ends as written, since one line ends in CR LF on purpose. The
        // lines cover a header, a comment, both kinds of quotes, a delimiter inside quotes, a
        // doubled quote, the escape for a line break, empty fields, an empty line and blanks after
        // unquoted text.
        std::FILE* f = std::fopen(in.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("ID,Name,Qty,Price\n"
                   "1,'cap',10,9.5\n"
                   "# counted again on Monday\n"
                   "2,\"shirt, large\",5,\n"
                   "3,'it''s\\none',,7\n"
                   "\n"
                   "4,plain text  ,1,2\r\n",
                   f);
        std::fclose(f);
    }
    // Gives the whole file as text, or an empty string when it cannot be opened, so that a missing
    // file shows up as a failed comparison.
    auto read = [](const std::string& file) {
        std::string text;
        if (std::FILE* f = std::fopen(file.c_str(), "rb")) {
            char buf[512];
            for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
            std::fclose(f);
        }
        return text;
    };
    ASSERT_EQ(c.Exec("CREATE TABLE Stock (ID INT PRIMARY KEY, Name VARCHAR(20), Qty INT DEFAULT 0, "
                     "Price NUMERIC(8,2), Made DATE DEFAULT '2001-01-01', Pic LONG BINARY)"),
              0)
        << c.Message();
    // SKIP 1 passes over the header line, and the comment and the empty line give no row, which
    // leaves four. An empty field becomes NULL even where the column has a default, as Qty of row
    // 3 shows. A column outside the list, like Made, is NULL as well. Unquoted text loses its
    // trailing blanks.
    Check({
        {"LOAD TABLE Stock (ID, Name, Qty, Price) FROM '" + in + "' COMMENTS INTRODUCED BY '#' SKIP 1", {}},
        {"SELECT ID, Name, Qty, Price, Made FROM Stock ORDER BY ID",
         {"1|cap|10|9.50|NULL", "2|shirt, large|5|NULL|NULL", "3|it's\none|NULL|7.00|NULL",
          "4|plain text|1|2.00|NULL"}},
        {"SELECT @@rowcount", {"4"}},
        {"UPDATE Stock SET Pic = 0x00ff10, Made = '2024-03-05' WHERE ID = 4", {}},
        {"UNLOAD TABLE Stock TO '" + out + "'", {}},
        {"UNLOAD SELECT ID, Name FROM Stock WHERE ID < 3 ORDER BY ID TO '" + tabbed + "' DELIMITED BY '\\t' QUOTES OFF",
         {}},
    });
    // NULL is written as nothing between the commas, so rows 1 to 3 end in ",,". The line break
    // within row 3 is written as an escape, which keeps each row on one line of the file.
    EXPECT_EQ(read(out), "1,'cap',10,9.50,,\n2,'shirt, large',5,,,\n3,'it''s\\none',,7.00,,\n"
                         "4,'plain text',1,2.00,'2024-03-05',0x00ff10\n");
    EXPECT_EQ(read(tabbed), "1\tcap\n2\tshirt, large\n");
    // What UNLOAD wrote, LOAD reads back as it was; DEFAULTS ON leaves the other columns their defaults.
    Check({
        {"DELETE FROM Stock", {}},
        {"LOAD TABLE Stock FROM '" + out + "'", {}},
        {"SELECT ID, Name, Qty, Price, Made, Pic = 0x00ff10 FROM Stock ORDER BY ID",
         {"1|cap|10|9.50|NULL|NULL", "2|shirt, large|5|NULL|NULL|NULL", "3|it's\none|NULL|7.00|NULL|NULL",
          "4|plain text|1|2.00|2024-03-05|1"}},
        {"DELETE FROM Stock", {}},
        {"LOAD TABLE Stock (ID, Name) FROM '" + tabbed + "' DELIMITED BY '\\t' DEFAULTS ON", {}},
        {"SELECT ID, Name, Qty, Made FROM Stock ORDER BY ID", {"1|cap|0|2001-01-01", "2|shirt, large|0|2001-01-01"}},
        // INTO VARIABLE: the text in a variable, with the delimiters asked for
        {"CREATE VARIABLE txt LONG VARCHAR", {}},
        {"UNLOAD SELECT ID, Name FROM Stock ORDER BY ID INTO VARIABLE txt DELIMITED BY ';' ROW DELIMITED BY '|'", {}},
        {"SELECT txt", {"1;'cap'|2;'shirt, large'|"}},
        // a value that is no number for its column, a row longer than the columns: the LOAD fails whole
        {"LOAD TABLE Stock (ID, Qty) FROM '" + in + "' SKIP 2", {}, -157},
        {"LOAD TABLE Stock (ID) FROM '" + tabbed + "' DELIMITED BY '\\t'", {}, -300},
        {"SELECT COUNT(*) FROM Stock", {"2"}},
        // files that are not there or not files, tables that are not there
        {"LOAD TABLE Stock FROM '" + dir + "/nosuch.csv'", {}, -602},
        {"UNLOAD TABLE Stock TO '" + dir + "'", {}, -602},
        {"LOAD TABLE NoSuch FROM '" + in + "'", {}, -141},
        {"LOAD TABLE Stock (NoSuch) FROM '" + in + "'", {}, -143},
        // formats and options not taken yet
        {"LOAD TABLE Stock FROM '" + in + "' FORMAT BCP", {}, -131},
        {"UNLOAD TABLE Stock TO '" + out + "' COMPRESSED", {}, -131},
        {"LOAD TABLE Stock USING CLIENT FILE '" + in + "'", {}, -131},
    });
    // This reads the message of the last case in the table above, the one with CLIENT FILE. A case
    // added after it would change what is compared here.
    EXPECT_EQ(c.Message(), "Syntax error near 'CLIENT'");
    EXPECT_EQ(Ask(c, "LOAD TABLE Stock FROM '" + dir + "/nosuch.csv'").code, -602);
    // Only the beginning of the text is compared; what follows the dashes is left open.
    EXPECT_EQ(c.Message().rfind("Cannot access file '" + dir + "/nosuch.csv' -- ", 0), 0u) << c.Message();
}

// The paths as the server checks them: only a DBA reads or writes files; no file of the engine's own
// (the database, its log and companions, through a link or not) and no other database is read or
// written; the values of a file never become SQL.
TEST_F(Corpus, LoadAndUnloadKeepToTheFilesTheyMayTouch) {
    const std::string dir = db.File.substr(0, db.File.rfind('/'));
    ASSERT_EQ(c.Exec("CREATE TABLE Notes (ID INT PRIMARY KEY, Body VARCHAR(60))"), 0) << c.Message();
    ASSERT_EQ(c.Exec("INSERT INTO Notes VALUES (1, 'one')"), 0) << c.Message();
    ASSERT_EQ(c.Commit(), 0);
    const std::string link = dir + "/looks-harmless.txt";
    // The link has an innocent name and points at the running database, so judging the path by its
    // text alone would not notice.
    ASSERT_EQ(::symlink(db.File.c_str(), link.c_str()), 0);
    const std::string other = dir + "/other.db";
    {
        sqlite3* o = nullptr;
        // This database is made with SQLite directly and is not opened through the server. It has
        // to be recognised from the file itself, not from a list of running databases.
        ASSERT_EQ(sqlite3_open(other.c_str(), &o), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(o, "CREATE TABLE x(a); INSERT INTO x VALUES (1)", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(o);
    }
    const std::string hard = dir + "/hard-link.txt";
    // A hard link is a second name for the same file, and following symbolic links does not reveal
    // it. It needs a comparison of the files themselves.
    ASSERT_EQ(::link(db.File.c_str(), hard.c_str()), 0);
    // The cases name the database directly, its log, both links, the other database and a
    // companion file of that one, which does not exist yet. All of them are refused with -121
    // before any row moves, and Notes keeps its single row.
    Check({
        {"UNLOAD TABLE Notes TO '" + db.File + "'", {}, -121},
        {"UNLOAD TABLE Notes TO '" + db.File + "-wal'", {}, -121},
        {"UNLOAD TABLE Notes TO '" + link + "'", {}, -121},
        {"UNLOAD TABLE Notes TO '" + hard + "'", {}, -121},
        {"UNLOAD TABLE Notes TO '" + other + "'", {}, -121},
        {"UNLOAD TABLE Notes TO '" + other + "-journal'", {}, -121},
        {"LOAD TABLE Notes FROM '" + db.File + "'", {}, -121},
        {"LOAD TABLE Notes FROM '" + other + "'", {}, -121},
        {"SELECT COUNT(*) FROM Notes", {"1"}},
    });
    // The other database is as it was.
    {
        // The file is read with SQLite again, to see its content without asking the server that
        // was told to overwrite it.
        sqlite3* o = nullptr;
        ASSERT_EQ(sqlite3_open(other.c_str(), &o), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(o, "SELECT a FROM x", -1, &st, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_step(st), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int(st, 0), 1);
        sqlite3_finalize(st);
        sqlite3_close(o);
    }
    // The database is whole and still answers.
    EXPECT_EQ(One("SELECT Body FROM Notes"), "one");
    // A file's text is only ever a value: a quote in it ends nothing.
    const std::string tricky = dir + "/tricky.csv";
    {
        std::FILE* f = std::fopen(tricky.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // The first row is unquoted text that contains a quote and a comment mark. The second is
        // quoted, and its doubled quotes stand for single ones, so 'a'',''b' is the one value
        // a','b.
        std::fputs("2,x'); DROP TABLE Notes; --\n3,'a'',''b'\n", f);
        std::fclose(f);
    }
    Check({
        {"LOAD TABLE Notes FROM '" + tricky + "'", {}},
        {"SELECT ID, Body FROM Notes ORDER BY ID", {"1|one", "2|x'); DROP TABLE Notes; --", "3|a','b"}},
    });
    // Only a DBA: another user, even one who may insert into the table, gets -121.
    ASSERT_EQ(c.Exec("GRANT CONNECT TO clerk IDENTIFIED BY 'clerk-pw'"), 0) << c.Message();
    // INSERT on the table would be enough to store the same rows one by one. The refusal below
    // therefore comes from the use of a file and not from the rights on the table.
    ASSERT_EQ(c.Exec("GRANT SELECT, INSERT ON Notes TO clerk"), 0) << c.Message();
    ASSERT_EQ(c.Exec("CREATE VARIABLE t LONG VARCHAR"), 0) << c.Message();
    ASSERT_EQ(c.Commit(), 0);
    Client clerk;
    ASSERT_EQ(clerk.Connect("UID=clerk;PWD=clerk-pw;ENG=" + db.Server + ";DBF=" + db.File), 0) << clerk.Message();
    EXPECT_EQ(Ask(clerk, "LOAD TABLE DBA.Notes FROM '" + tricky + "'").code, -121);
    EXPECT_EQ(Ask(clerk, "UNLOAD TABLE DBA.Notes TO '" + dir + "/clerk.txt'").code, -121);
    // Connection variables belong to one connection, so clerk creates a variable of their own for
    // the UNLOAD below.
    ASSERT_EQ(Ask(clerk, "CREATE VARIABLE t LONG VARCHAR").code, 0);
    // into a variable no file is touched: the user's SELECT right is enough
    EXPECT_EQ(Ask(clerk, "UNLOAD SELECT ID FROM DBA.Notes ORDER BY ID INTO VARIABLE t").code, 0) << clerk.Message();
    // The three rows are those of the DBA, so the refused LOAD by clerk added nothing.
    EXPECT_EQ(One("SELECT COUNT(*) FROM Notes"), "3");
}

// A server started with -sf local_io secures its files: LOAD TABLE and UNLOAD to a file are refused
// even for a DBA, UNLOAD INTO VARIABLE still runs.
TEST(CorpusSecured, AServerThatSecuresLocalFilesRefusesLoadAndUnload) {
    TestDatabase db;
    ASSERT_EQ(db.Status, 0);
    Client c;
    // The server is started by this connection, and START carries the switch to it. The option
    // takes a list, and local_io is found as its second entry.
    ASSERT_EQ(c.Connect(db.ConnectString("START=-sf cmdshell,local_io")), 0) << c.Message();
    const std::string dir = db.File.substr(0, db.File.rfind('/'));
    ASSERT_EQ(c.Exec("CREATE TABLE t (a INT)"), 0) << c.Message();
    ASSERT_EQ(c.Exec("INSERT INTO t VALUES (1)"), 0) << c.Message();
    EXPECT_EQ(c.Exec("UNLOAD TABLE t TO '" + dir + "/t.txt'"), -121);
    EXPECT_EQ(c.Message(), "Permission denied: the server's files are secured (-sf local_io): cannot unload to a file");
    // The refusal has to come before the file is opened for writing, or an empty file would be
    // left behind.
    EXPECT_FALSE(std::filesystem::exists(dir + "/t.txt"));
    EXPECT_EQ(c.Exec("LOAD TABLE t FROM '" + db.File + "'"), -121);
    ASSERT_EQ(c.Exec("CREATE VARIABLE v LONG VARCHAR"), 0) << c.Message();
    EXPECT_EQ(c.Exec("UNLOAD TABLE t INTO VARIABLE v"), 0) << c.Message();
    // A variable receives the same text a file would: the value and a line end.
    EXPECT_EQ(c.Scalar("SELECT v"), "1\n");
}

// ARGN counts its choices from 1 and gives NULL when the number is past the last one. The chosen
// value keeps its type, so 10 + 1 is 11. The accented letter takes two bytes, which makes 6 bytes
// but 5 characters.
TEST_F(Corpus, ArgnAndOctetLengthPickAndCount) {
    Check({
        {"SELECT ARGN(2, 'a', 'b', 'c'), ARGN(4, 'a', 'b', 'c'), ARGN(1, 10, 20) + 1", {"b|NULL|11"}},
        {"SELECT Surname FROM Employees WHERE ARGN(2, 100, DepartmentID) = 300", {"Jordan"}},
        {"SELECT OCTET_LENGTH('h\xc3\xa9llo'), BYTE_LENGTH('h\xc3\xa9llo'), LENGTH('h\xc3\xa9llo')", {"6|6|5"}},
    });
}

TEST_F(Corpus, SpColumnsAndSpPkeysDescribeTheColumnsAndKeys) {
    // The name is read from the database and placed in front of each expected row; the line below
    // checks that both ways of asking for it agree.
    const std::string qualifier = One("SELECT DB_NAME()");
    EXPECT_EQ(qualifier, One("SELECT DB_PROPERTY('Name')"));
    // Position and nullability can be checked against the schema: BirthDate is the tenth column of
    // Employees and the one listed here that allows NULL, so its row has 1 where the others have
    // 0. The two-column key of SalesOrderItems gives two rows, numbered in key order. Patterns
    // work on table and column names, and an unknown table, owner or database gives no rows, not
    // an error.
    Check({
        {"SELECT USER_NAME(), SUSER_NAME()", {"DBA|DBA"}},
        {"CALL sp_columns('Products')",
         {qualifier + "|DBA|Products|ID|4|integer|10|4|0|10|0|NULL|1|NULL",
          qualifier + "|DBA|Products|Name|1|char|15|15|NULL|NULL|0|NULL|2|NULL",
          qualifier + "|DBA|Products|Description|1|char|30|30|NULL|NULL|0|NULL|3|NULL",
          qualifier + "|DBA|Products|Size|1|char|18|18|NULL|NULL|0|NULL|4|NULL",
          qualifier + "|DBA|Products|Color|1|char|18|18|NULL|NULL|0|NULL|5|NULL",
          qualifier + "|DBA|Products|Quantity|4|integer|10|4|0|10|0|NULL|6|NULL",
          qualifier + "|DBA|Products|UnitPrice|2|numeric|15|17|2|10|0|NULL|7|NULL"}},
        {"CALL sp_columns('SalesOrder%', 'DBA', NULL, '%Date')",
         {qualifier + "|DBA|SalesOrderItems|ShipDate|9|date|10|6|NULL|NULL|0|NULL|5|NULL",
          qualifier + "|DBA|SalesOrders|OrderDate|9|date|10|6|NULL|NULL|0|NULL|3|NULL"}},
        {"CALL sp_columns('Employees', NULL, NULL, 'BirthDate')",
         {qualifier + "|DBA|Employees|BirthDate|9|date|10|6|NULL|NULL|1|NULL|10|NULL"}},
        {"CALL sp_columns('NoSuchTable')", {}},
        {"CALL sp_columns('Products', 'nobody')", {}},
        {"CALL sp_pkeys('SalesOrderItems')",
         {qualifier + "|DBA|SalesOrderItems|ID|1|SalesOrderItems", qualifier + "|DBA|SalesOrderItems|LineID|2|SalesOrderItems"}},
        {"CALL sp_pkeys('Customers', 'DBA', '" + qualifier + "')", {qualifier + "|DBA|Customers|ID|1|Customers"}},
        {"CALL sp_pkeys('Customers', 'DBA', 'elsewhere')", {}},
    });
}

TEST_F(Corpus, StatementsTheEngineCannotRunFailWithAnError) {
    Check({
        {"SELECT * FROM SYS.SYSNOSUCHVIEW", {}, -141},
    });
}

// The sample schema supplies the expected answers: Products has seven columns and SalesOrders
// three foreign keys, each with its one column. RowGenerator is read both with its owner and
// without, and holds the numbers 1 to 255.
TEST_F(Corpus, TheNewerCatalogViewsAndTheRowGeneratorDescribeTheDatabase) {
    Check({
        {"SELECT table_name, table_type, table_type_str FROM SYS.SYSTAB WHERE table_name = 'Customers'",
         {"Customers|1|BASE"}},
        {"SELECT COUNT(*) FROM SYS.SYSTABCOL c JOIN SYS.SYSTAB t ON t.table_id = c.table_id WHERE t.table_name = "
         "'Products'",
         {"7"}},
        {"SELECT p.table_name, k.foreign_columns FROM SYS.SYSFKEY k JOIN SYS.SYSTAB f ON f.table_id = "
         "k.foreign_table_id JOIN SYS.SYSTAB p ON p.table_id = k.primary_table_id WHERE f.table_name = 'SalesOrders' "
         "ORDER BY 1",
         {"Customers|CustomerID", "Employees|SalesRepresentative", "FinancialCodes|FinancialCode"}},
        {"SELECT user_name FROM SYS.SYSUSER WHERE user_id = 1", {"DBA"}},
        {"SELECT dbaauth FROM SYS.SYSUSERPERM WHERE user_name = 'DBA'", {"Y"}},
        {"SELECT cname, coltype, nulls FROM SYS.SYSCOLUMNS WHERE tname = 'FinancialCodes' ORDER BY colno",
         {"Code|CHAR(2)|N", "Type|CHAR(10)|N", "Description|CHAR(50)|Y"}},
        {"SELECT COUNT(*), MIN(row_num), MAX(row_num) FROM dbo.RowGenerator", {"255|1|255"}},
        {"SELECT row_num FROM RowGenerator WHERE row_num <= 3 ORDER BY row_num", {"1", "2", "3"}},
    });
}

TEST(CorpusCatalog, ADatabaseOfTheOlderCatalogGetsTheNewerViewsOnFirstOpen) {
    TestDatabase db;
    ASSERT_EQ(db.Status, 0);
    {
        // The catalog as the previous version left it: without the newer views.
        sqlite3* raw = nullptr;
        // The file is altered with SQLite before a server has been started on it, and closed again
        // before the client connects. The first connection then meets an older catalog version and
        // must bring back what was dropped.
        ASSERT_EQ(sqlite3_open(db.File.c_str(), &raw), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(raw,
                               "DROP VIEW SYSTAB; DROP VIEW SYSFKEY; DROP VIEW RowGenerator; "
                               "UPDATE sa_database SET value = '2' WHERE name = 'catalog_version'",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK)
            << sqlite3_errmsg(raw);
        sqlite3_close(raw);
    }
    Client c;
    ASSERT_EQ(c.Connect(db.ConnectString()), 0) << c.Message();
    // The view lists itself, which shows that it exists again and that the catalog knows it.
    EXPECT_EQ(Ask(c, "SELECT COUNT(*) FROM SYS.SYSTAB WHERE table_name = 'SYSTAB'").rows, std::vector<std::string>{"1"});
    // RowGenerator is tested apart from SYSTAB because each view was dropped on its own and has to
    // be made again.
    EXPECT_EQ(Ask(c, "SELECT MAX(row_num) FROM dbo.RowGenerator").rows, std::vector<std::string>{"255"});
}

TEST_F(Corpus, SystemProceduresListTheConnectionsAndTheDatabase) {
    Client other;
    ASSERT_EQ(other.Connect(db.ConnectString("CON=second")), 0) << other.Message();
    const std::string me = One("SELECT @@spid"), them = Ask(other, "SELECT @@spid").rows.at(0);
    std::vector<std::string> numbers = {me, them};
    // The numbers are text and are sorted by value, since as text "10" would come before "9". The
    // procedure is expected to list the connections in that order.
    std::sort(numbers.begin(), numbers.end(), [](const std::string& a, const std::string& b) { return std::stoi(a) < std::stoi(b); });
    // This change stays uncommitted until the rollback near the end. It is what the reading thread
    // is going to wait for.
    ASSERT_EQ(other.Exec("UPDATE Customers SET City = 'Boston' WHERE ID = 101"), 0);
    Check({
        {"CALL sa_conn_list()", numbers},
        {"CALL sa_conn_info(" + them + ")", {them + "|second|DBA|0|||local||0|0|0|0|0||1|0"}},
        {"CALL sa_db_info()", {"0|test|" + db.File + "|2|4096|" + db.File + "-wal"}},
    });
    // A read at isolation level 1 waits for the other's change; the other sees whom it waits for.
    ASSERT_EQ(c.Exec("SET TEMPORARY OPTION isolation_level = 1"), 0) << c.Message();
    ASSERT_EQ(c.Exec("SET TEMPORARY OPTION blocking_timeout = 20000"), 0) << c.Message();
    // While this thread runs, c belongs to it, and the main thread works through the other
    // connection. Its own number was read beforehand for that reason.
    std::thread reader([&] { (void)Ask(c, "SELECT City FROM Customers WHERE ID = 101"); });
    std::string blocked_on = "0";
    // The reader needs a moment to reach the lock, so the state is polled up to 400 times with
    // pauses of 10 ms, about 4 seconds. That is less than the blocking timeout of 20000 ms, so the
    // reader is still waiting when the loop ends.
    for (int k = 0; k < 400 && blocked_on == "0"; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        blocked_on = Ask(other, "SELECT CONNECTION_PROPERTY('BlockedOn', " + me + ")").rows.at(0);
    }
    EXPECT_EQ(blocked_on, them);
    EXPECT_EQ(Ask(other, "SELECT CONNECTION_PROPERTY('BlockedOn')").rows.at(0), "0");
    // The rollback must come before the join. It frees the row and lets the reader finish; the
    // other way round, the join would sit until the reader's timeout.
    ASSERT_EQ(other.Rollback(), 0);
    reader.join();
    // With the reader done, its connection must no longer be reported as blocked, so the value
    // goes back to 0.
    EXPECT_EQ(Ask(other, "SELECT CONNECTION_PROPERTY('BlockedOn', " + me + ")").rows.at(0), "0");
}

} // namespace
} // namespace enginetest
