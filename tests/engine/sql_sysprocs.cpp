// The catalog's system procedures over the sample schema, as documentation calls them: the foreign
// keys, procedures and their columns, a row's identifying columns, an object's text and a query's
// described columns, each with the result columns SQL Anywhere gives them.
#include <string>
#include <vector>

#include "tests/engine/sql_Corpus.h"

namespace enginetest {
namespace {

// Each test runs catalog procedures on the sample database and compares what comes back with rows
// written as text, columns joined by bars and nulls spelled NULL. The fixture's start-up connects
// through its base class, then reads the database's name, which the tests splice into the expected
// rows because procedures report it as qualifier. A typical test first creates its own objects,
// then hands a table of calls, expected rows and, for failures, an error code to the checker.
// Table ids are looked up at run time, and column names are read from a cursor's description
// instead of its rows.
class SystemProcedures : public SampleCorpusTest {
protected:
    // The base goes first because the query below needs the connected client it sets up.
    void SetUp() override {
        SampleCorpusTest::SetUp();
        // A fatal assertion in the base's SetUp returns only from that function, so without this
        // test the query would run on a half-prepared fixture.
        if (HasFatalFailure()) return;
        const Answer name = Ask(c, "SELECT DB_NAME()");
        // Checked before the first row is indexed. A fatal failure here also keeps the test body
        // from running with an empty qualifier.
        ASSERT_EQ(name.rows.size(), 1u);
        q = name.rows[0];
    }
    // Any nonzero code fails, warnings included. The assertion leaves only this helper, so a test
    // body goes on after a failed statement and its later checks fail too.
    void Exec(const std::string& sql) { ASSERT_EQ(c.Exec(sql), 0) << sql << ": " << c.Message(); }
    // The names of a statement's result columns as the cursor describes them.
    std::vector<std::string> Describe(const std::string& sql) {
        std::vector<std::string> out;
        // Receives the statement's number when the cursor opens, and is what Drop needs at the
        // end.
        std::int16_t number = 0;
        const std::string cursor = UniqueName("D");
        // Only negative codes are errors here; a warning still leaves a cursor to describe. The
        // error comes back as a one-element list, so the caller's comparison fails and prints the
        // message.
        if (c.OpenCursor(cursor, sql, CUR_READONLY, number) < 0) return {"error " + c.Message()};
        // Room for 40 columns, twice the widest result described here, the 20 columns of
        // sa_describe_query.
        SQLDA* da = c.A.alloc_sqlda(40);
        c.A.dbpp_describe_cursor(&c.Ca, cursor.c_str(), da, SQL_DESCRIBE_OUTPUT);
        // The description can report more columns (sqld) than there was room for (sqln), so both
        // bound the loop. Names are copied by their stored length, without relying on a
        // terminator.
        for (int i = 0; i < da->sqld && i < da->sqln; ++i)
            out.push_back(std::string(da->sqlvar[i].sqlname.data, da->sqlvar[i].sqlname.length));
        // The names are already copied into strings, so the descriptor can go before the cursor is
        // closed and its statement dropped.
        c.A.free_sqlda(da);
        c.A.dbpp_close(&c.Ca, cursor.c_str());
        c.Drop(number);
        return out;
    }
    // For queries that must give exactly one row. The check is not a fatal one because those can
    // only be used in functions returning void; an empty string stands in when there is no row to
    // index.
    std::string One(const std::string& sql) {
        const Answer a = Ask(c, sql);
        EXPECT_EQ(a.rows.size(), 1u) << sql << ": " << a;
        return a.rows.empty() ? std::string() : a.rows[0];
    }
    // Filters by table name alone, so a name that exists under two owners gives two rows and fails
    // the check in One. The name is put between quotes as it is and must not contain a quote
    // itself.
    std::string Id(const std::string& table) {
        return One("SELECT table_id FROM SYS.SYSTAB WHERE table_name = '" + table + "'");
    }
    std::string q; // the database's name, every row's qualifier
};

// An expected row is the primary side (qualifier, owner, table, column), the foreign side in the
// same order, then key_seq, update_rule and delete_rule. The delete rule is 0 for CASCADE, 2 for
// SET NULL and 1 where the key names no action. A key of two columns gives two rows, with key_seq
// 1 for OrderID and 2 for Line.
TEST_F(SystemProcedures, SpFkeysListsEachKeyColumnByEitherSide) {
    // A key of two columns that cascades deletes, and one that names no columns of its table (its
    // primary key, then).
    Exec("CREATE TABLE Returns (n INT PRIMARY KEY, OrderID INT, Line SMALLINT, Product INT REFERENCES "
         "Products, "
         "FOREIGN KEY (OrderID, Line) REFERENCES SalesOrderItems (ID, LineID) ON DELETE CASCADE)");
    // The user has to exist before a table can be created under its name.
    Exec("GRANT CONNECT TO clerk IDENTIFIED BY clerkpw");
    // The referenced table carries its owner because the two sides belong to different users.
    // Product is left nullable, which ON DELETE SET NULL depends on.
    Exec("CREATE TABLE clerk.Complaints (n INT PRIMARY KEY, Product INT, "
         "FOREIGN KEY (Product) REFERENCES DBA.Products (ID) ON DELETE SET NULL)");
    // p ends with a bar so that a table name can follow it, and f also starts with one because it
    // follows the primary column. For example, p + "Customers|ID" + f +
    // "SalesOrders|CustomerID|1|1|1" makes the eleven columns of one row.
    const std::string p = q + "|DBA|", f = "|" + q + "|DBA|";
    // The arguments are table, owner and qualifier of the primary side, then the same three of the
    // foreign side. A NULL or omitted argument does not restrict the result, and an owner or
    // qualifier that matches nothing gives an empty result, not an error.
    Check({
        {"CALL sp_fkeys('Customers')", {p + "Customers|ID" + f + "SalesOrders|CustomerID|1|1|1"}},
        {"CALL sp_fkeys(NULL, NULL, NULL, 'SalesOrders')",
         {p + "Customers|ID" + f + "SalesOrders|CustomerID|1|1|1",
          p + "Employees|EmployeeID" + f + "SalesOrders|SalesRepresentative|1|1|1",
          p + "FinancialCodes|Code" + f + "SalesOrders|FinancialCode|1|1|1"}},
        {"CALL sp_fkeys(NULL, NULL, NULL, 'Returns')",
         {p + "Products|ID" + f + "Returns|Product|1|1|1",
          p + "SalesOrderItems|ID" + f + "Returns|OrderID|1|1|0",
          p + "SalesOrderItems|LineID" + f + "Returns|Line|2|1|0"}},
        // both sides named: the keys between those two tables only
        {"CALL sp_fkeys('Employees', 'DBA', NULL, 'Departments')",
         {p + "Employees|EmployeeID" + f + "Departments|DepartmentHeadID|1|1|1"}},
        {"CALL sp_fkeys('Employees', NULL, NULL, 'Customers')", {}},
        // a key between tables of two owners names each side's owner
        {"CALL sp_fkeys('Products', NULL, NULL, NULL, 'clerk')",
         {p + "Products|ID|" + q + "|clerk|Complaints|Product|1|1|2"}},
        {"CALL sp_fkeys('Customers', 'nobody')", {}},
        {"CALL sp_fkeys('Customers', NULL, 'elsewhere')", {}},
        {"CALL sp_fkeys(NULL, NULL, NULL, 'SalesOrders', NULL, 'elsewhere')", {}},
    });
}

// The two procedures are tested together because they must agree on parameters: an INOUT parameter
// counts as input and as output in the first but is a single row in the second. A function's
// return value is no output parameter (Twice shows 1 in, 0 out), yet it gets a row of its own,
// named after the function, behind the parameters.
TEST_F(SystemProcedures, SpStoredProceduresAndSpSprocColumnsDescribeProceduresAndFunctions) {
    // The parameters cover all three modes, and the RESULT clause adds two columns that
    // sp_sproc_columns lists after them. The types show how sizes are reported: NUMERIC(10,2) has
    // precision 10 and length 12, while VARCHAR(20) has 20 for both and NULL for scale and radix.
    Exec("CREATE PROCEDURE ShowOrders(IN cust INT, OUT n INT, INOUT tag VARCHAR(20)) RESULT (id INT, total "
         "NUMERIC(10,2)) BEGIN SELECT ID, 1.5 FROM SalesOrders WHERE CustomerID = cust; END");
    Exec("CREATE FUNCTION Twice(x INT) RETURNS INT BEGIN RETURN x * 2; END");
    Exec("GRANT CONNECT TO clerk IDENTIFIED BY clerkpw");
    Exec("GRANT RESOURCE TO clerk");
    // The body selects a row but there is no RESULT clause, so the expected number of result sets
    // is 0; only a declared result set counts.
    Exec("CREATE PROCEDURE clerk.Tally() BEGIN SELECT 1; END");
    const std::string p = q + "|DBA|";
    // Names are LIKE patterns: '%' with the owner clerk finds Tally alone, and 't%' as column
    // pattern keeps tag and total out of the five rows of ShowOrders. The owner narrows the
    // pattern further, so 'Show%' under clerk finds nothing.
    Check({
        // two in (cust and tag), two out (n and tag), a declared result set; a procedure
        {"CALL sp_stored_procedures('ShowOrders')", {p + "ShowOrders|2|2|1|NULL|1"}},
        {"CALL sp_stored_procedures('Twice')", {p + "Twice|1|0|0|NULL|2"}},
        {"CALL sp_stored_procedures('%', 'clerk')", {q + "|clerk|Tally|0|0|0|NULL|1"}},
        {"CALL sp_stored_procedures('Show%', 'clerk')", {}},
        {"CALL sp_stored_procedures('ShowOrders', NULL, 'elsewhere')", {}},
        // column_type: 1 IN, 4 OUT, 2 INOUT, 3 result column, 5 return value
        {"CALL sp_sproc_columns('ShowOrders')",
         {p + "ShowOrders|cust|1|4|integer|10|4|0|10|1|NULL", p + "ShowOrders|n|4|4|integer|10|4|0|10|1|NULL",
          p + "ShowOrders|tag|2|12|varchar|20|20|NULL|NULL|1|NULL",
          p + "ShowOrders|id|3|4|integer|10|4|0|10|1|NULL",
          p + "ShowOrders|total|3|2|numeric|10|12|2|10|1|NULL"}},
        {"CALL sp_sproc_columns('ShowOrders', NULL, NULL, 't%')",
         {p + "ShowOrders|tag|2|12|varchar|20|20|NULL|NULL|1|NULL",
          p + "ShowOrders|total|3|2|numeric|10|12|2|10|1|NULL"}},
        {"CALL sp_sproc_columns('Twice')",
         {p + "Twice|x|1|4|integer|10|4|0|10|1|NULL", p + "Twice|Twice|5|4|integer|10|4|0|10|1|NULL"}},
        {"CALL sp_sproc_columns('NoSuchProcedure')", {}},
    });
}

TEST_F(SystemProcedures, SpSpecialColumnsAndSpHelptextAnswerKeysAndDefinitions) {
    // A view has no primary key, so it serves both as the empty case of sp_special_columns and as
    // a one-line text for sp_helptext.
    Exec("CREATE VIEW Buyers AS SELECT ID, Surname FROM Customers");
    // The line breaks are part of the statement, since sp_helptext has to return one row for each
    // of the four lines with their indentation kept. The two literals join inside the third line.
    Exec("CREATE PROCEDURE ShowOrders(IN cust INT)\nBEGIN\n  SELECT ID FROM SalesOrders WHERE CustomerID = "
         "cust;\nEND");
    // The fourth argument picks the kind of column: 'R', which gives the same as leaving it out,
    // asks for the identifying ones, and 'V' for those that change by themselves. For sp_helptext
    // a name may carry its owner and is matched regardless of case, while the text returned keeps
    // the case it was written in.
    Check({
        // the primary key identifies a row; no column changes by itself
        {"CALL sp_special_columns('SalesOrderItems')",
         {"0|ID|4|integer|10|4|0|1", "0|LineID|5|smallint|5|2|0|1"}},
        {"CALL sp_special_columns('SalesOrderItems', 'DBA', NULL, 'R')",
         {"0|ID|4|integer|10|4|0|1", "0|LineID|5|smallint|5|2|0|1"}},
        {"CALL sp_special_columns('FinancialCodes')", {"0|Code|1|char|2|2|NULL|1"}},
        {"CALL sp_special_columns('SalesOrderItems', NULL, NULL, 'V')", {}},
        {"CALL sp_special_columns('Buyers')", {}},
        {"CALL sp_special_columns('SalesOrderItems', NULL, 'elsewhere')", {}},
        // the text as written, a row a line
        {"CALL sp_helptext('Buyers')", {"CREATE VIEW Buyers AS SELECT ID, Surname FROM Customers"}},
        {"CALL sp_helptext('DBA.ShowOrders')",
         {"CREATE PROCEDURE ShowOrders(IN cust INT)", "BEGIN",
          "  SELECT ID FROM SalesOrders WHERE CustomerID = cust;", "END"}},
        {"CALL sp_helptext('showorders')",
         {"CREATE PROCEDURE ShowOrders(IN cust INT)", "BEGIN",
          "  SELECT ID FROM SalesOrders WHERE CustomerID = cust;", "END"}},
        {"CALL sp_helptext('nobody.ShowOrders')", {}},
        {"CALL sp_helptext('Customers')", {}}, // a base table has no text
        {"CALL sp_helptext('NoSuchObject')", {}},
    });
}

TEST_F(SystemProcedures, SaDescribeQueryDescribesWithoutRunning) {
    // Fills user_type_id, user_type_name and correlation_name, which are NULL in every expected
    // row, even where the query gives its tables aliases.
    const std::string none = "NULL|NULL|NULL|";
    // The last four values are nulls_allowed, is_autoincrement, is_key_column and
    // is_added_key_column, so "0|1|1|0" for SalesOrders.ID is a generated key that the query
    // itself selects. A computed column has NULL in all five base columns. With add_keys, two
    // selected columns grow to five rows, but selecting the key of Products adds none. The Id
    // lookups run while this table is built, before the first call.
    Check({
        {"CALL sa_describe_query('SELECT s.ID, c.Surname, s.OrderDate + 1 AS next, UnitPrice * 2 FROM "
         "SalesOrders s "
         "JOIN Customers c ON c.ID = s.CustomerID, Products')",
         {"1|ID|2|integer|integer|4|0|4|" + none + Id("SalesOrders") + "|1|DBA|SalesOrders|ID|0|1|1|0",
          "2|Surname|7|char|char(20)|20|0|20|" + none + Id("Customers") + "|2|DBA|Customers|Surname|0|0|0|0",
          "3|next|6|date|date|4|0|4|" + none + "NULL|NULL|NULL|NULL|NULL|1|0|0|0",
          "4|UnitPrice * 2|3|numeric|numeric(25,2)|25|2|25|" + none + "NULL|NULL|NULL|NULL|NULL|1|0|0|0"}},
        // with add_keys the key columns the select list leaves out follow, marked as added
        {"CALL sa_describe_query('SELECT Quantity, BirthDate FROM SalesOrderItems, Employees WHERE 1 = 0', "
         "1)",
         {"1|Quantity|2|integer|integer|4|0|4|" + none + Id("SalesOrderItems") +
              "|4|DBA|SalesOrderItems|Quantity|0|0|0|0",
          "2|BirthDate|6|date|date|4|0|4|" + none + Id("Employees") + "|10|DBA|Employees|BirthDate|1|0|0|0",
          "3|ID|2|integer|integer|4|0|4|" + none + Id("SalesOrderItems") +
              "|1|DBA|SalesOrderItems|ID|0|0|1|1",
          "4|LineID|1|smallint|smallint|2|0|2|" + none + Id("SalesOrderItems") +
              "|2|DBA|SalesOrderItems|LineID|0|0|1|1",
          "5|EmployeeID|2|integer|integer|4|0|4|" + none + Id("Employees") +
              "|1|DBA|Employees|EmployeeID|0|0|1|1"}},
        {"CALL sa_describe_query('SELECT ID FROM Products', 1)",
         {"1|ID|2|integer|integer|4|0|4|" + none + Id("Products") + "|1|DBA|Products|ID|0|0|1|0"}},
        // a common table expression reads its base table; the branches of a UNION read no one column
        {"CALL sa_describe_query('WITH x AS (SELECT ID FROM Products) SELECT * FROM x')",
         {"1|ID|2|integer|integer|4|0|4|" + none + Id("Products") + "|1|DBA|Products|ID|0|0|1|0"}},
        {"CALL sa_describe_query('SELECT ID FROM Products UNION SELECT ID FROM Customers')",
         {"1|ID|2|integer|integer|4|0|4|" + none + "NULL|NULL|NULL|NULL|NULL|0|0|0|0"}},
        {"CALL sa_describe_query('SELECT ID FROM Products WHERE ID = ?')",
         {"1|ID|2|integer|integer|4|0|4|" + none + Id("Products") + "|1|DBA|Products|ID|0|0|1|0"}},
        {"CALL sa_describe_query('DELETE FROM Products')", {}, -130},
        {"CALL sa_describe_query('CALL sp_tables()')", {}, -130},
        {"CALL sa_describe_query('')", {}, -130},
        {"CALL sa_describe_query('SELECT 1; SELECT 2')", {}, -131},
        {"CALL sa_describe_query('SELECT nosuch FROM Products')", {}, -143},
        {"CALL sa_describe_query('SELECT * FROM NoSuchTable')", {}, -141},
    });
    // Described, not run: a query that fails on its first row describes all the same.
    Check({
        {"SELECT CAST(Name AS INTEGER) FROM Products", {}, -157},
        {"CALL sa_describe_query('SELECT CAST(Name AS INTEGER) AS n FROM Products')",
         {"1|n|2|integer|integer|4|0|4|" + none + "NULL|NULL|NULL|NULL|NULL|1|0|0|0"}},
    });
}

// A description must not reveal what the caller may not read, so the same procedure is called by a
// user with rights on one table only.
TEST_F(SystemProcedures, SaDescribeQueryJudgesTheQueryWithTheCallersRights) {
    Exec("GRANT CONNECT TO clerk IDENTIFIED BY clerkpw");
    Exec("GRANT SELECT ON Products TO clerk");
    // The user and its grant must be visible to a second connection, so the transaction ends
    // before that one opens.
    Exec("COMMIT");
    // Rights belong to the connected user, which is why the fixture's own client cannot be used
    // for these calls.
    Client clerk;
    ASSERT_EQ(clerk.Connect("UID=clerk;PWD=clerkpw;ENG=" + db.Server + ";DBF=" + db.File), 0)
        << clerk.Message();
    EXPECT_EQ(Ask(clerk, "CALL sa_describe_query('SELECT Name FROM Products')").rows.size(), 1u);
    // No grant covers Customers, so the call fails with the permission error although no row of
    // the table would be fetched.
    EXPECT_EQ(Ask(clerk, "CALL sa_describe_query('SELECT Surname FROM Customers')").code, -121);
}

// The other tests compare values by position and would not notice a renamed column, so the names
// are checked here.
TEST_F(SystemProcedures, ResultSetsCarryTheDocumentedColumnNames) {
    // The argument 'x' need not name an object: a call that finds no rows still describes its
    // columns, and the names are all that is compared.
    const struct {
        std::string call;
        std::vector<std::string> columns;
    } cases[] = {
        {"CALL sp_fkeys('Customers')",
         {"pktable_qualifier", "pktable_owner", "pktable_name", "pkcolumn_name", "fktable_qualifier",
          "fktable_owner", "fktable_name", "fkcolumn_name", "key_seq", "update_rule", "delete_rule"}},
        {"CALL sp_stored_procedures('x')",
         {"procedure_qualifier", "procedure_owner", "procedure_name", "num_input_params", "num_output_params",
          "num_result_sets", "remarks", "procedure_type"}},
        {"CALL sp_sproc_columns('x')",
         {"procedure_qualifier", "procedure_owner", "procedure_name", "column_name", "column_type",
          "data_type", "type_name", "precision", "length", "scale", "radix", "nullable", "remarks"}},
        {"CALL sp_special_columns('x')",
         {"scope", "column_name", "data_type", "type_name", "precision", "length", "scale", "pseudo_column"}},
        {"CALL sp_helptext('x')", {"text"}},
        {"CALL sa_describe_query('SELECT 1')",
         {"column_number",
          "name",
          "domain_id",
          "domain_name",
          "domain_name_with_size",
          "width",
          "scale",
          "declared_width",
          "user_type_id",
          "user_type_name",
          "correlation_name",
          "base_table_id",
          "base_column_id",
          "base_owner_name",
          "base_table_name",
          "base_column_name",
          "nulls_allowed",
          "is_autoincrement",
          "is_key_column",
          "is_added_key_column"}},
        {"CALL sp_pkeys('x')",
         {"table_qualifier", "table_owner", "table_name", "column_name", "key_seq", "pk_name"}},
    };
    // The check is not fatal, so one differing procedure does not hide the others.
    for (const auto& k : cases)
        EXPECT_EQ(Describe(k.call), k.columns) << k.call;
}

} // namespace
} // namespace enginetest
