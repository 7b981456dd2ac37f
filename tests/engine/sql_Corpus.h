// The statement corpus: a database in the shape of the sample database users know (customers,
// products, orders and their items, employees and departments, with their foreign keys) and a
// runner that answers a statement's rows or its SQLCODE through the client interface.
#pragma once

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/engine/EngineClient.h"

namespace enginetest {

// What a statement answers: its SQLCODE (0 or a warning) and, for queries, its rows as "a|b|c"
// with NULL as "NULL".
struct Answer {
    int code = 0;
    std::vector<std::string> rows;
    std::string message; // the error's text when code < 0
};

inline std::ostream& operator<<(std::ostream& os, const Answer& a) {
    os << "code " << a.code << " rows {";
    for (const auto& r : a.rows) os << " [" << r << "]";
    return os << " }";
}

// Runs one statement: queries and CALLs through a cursor (describe, fetch as text; a CALL's
// first result set), others at once.
inline Answer Ask(Client& c, const std::string& sql) {
    Answer a;
    std::string head;
    for (char ch : sql) {
        if (ch == ' ' || ch == '(') {
            if (!head.empty()) break;
            continue;
        }
        head += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    if (head != "SELECT" && head != "WITH" && head != "CALL") {
        a.code = c.Exec(sql);
        if (a.code < 0) a.message = c.Message();
        return a;
    }
    std::int16_t number = 0;
    const std::string cursor = UniqueName("C");
    a.code = c.OpenCursor(cursor, sql, CUR_READONLY, number);
    // 105: a CALL that gave no result set; < 0: the statement failed.
    if (a.code < 0 || a.code == 105) {
        a.message = c.Message();
        if (number) c.Drop(number);
        return a;
    }
    SQLDA* probe = c.A.alloc_sqlda(0);
    c.A.dbpp_describe_cursor(&c.Ca, cursor.c_str(), probe, SQL_DESCRIBE_OUTPUT);
    const int n = probe->sqld;
    c.A.free_sqlda(probe);
    SQLDA* da = c.A.alloc_sqlda(static_cast<std::uint32_t>(n));
    da->sqld = static_cast<std::int16_t>(n);
    std::vector<std::vector<char>> buffers(static_cast<std::size_t>(n), std::vector<char>(4096));
    for (int i = 0; i < n; ++i) {
        da->sqlvar[i].sqltype = DT_STRING | DT_NULLABLE;
        da->sqlvar[i].sqllen = 4096;
        da->sqlvar[i].sqldata = buffers[static_cast<std::size_t>(i)].data();
    }
    for (;;) {
        c.A.dbpp_fetch(&c.Ca, cursor.c_str(), CUR_RELATIVE, 1, da, 0, 0);
        if (c.Code() == 100) break;
        if (c.Code() < 0) {
            a.code = c.Code();
            a.message = c.Message();
            a.rows.clear();
            break;
        }
        std::string row;
        for (int k = 0; k < n; ++k) {
            if (k) row += '|';
            const SQLVAR& v = da->sqlvar[k];
            row += *v.sqlind < 0 ? std::string("NULL") : std::string(static_cast<const char*>(v.sqldata));
        }
        a.rows.push_back(std::move(row));
    }
    c.A.free_sqlda(da);
    c.A.dbpp_close(&c.Ca, cursor.c_str());
    c.Drop(number);
    return a;
}

// The sample schema and a few rows of each table. Departments and Employees reference each other
// (a department's head is an employee), so these two have two ways to be joined.
inline const std::vector<std::string>& SampleSchema() {
    static const std::vector<std::string> statements = {
        "CREATE TABLE Departments (DepartmentID INTEGER NOT NULL PRIMARY KEY, DepartmentName CHAR(40) NOT NULL, "
        "DepartmentHeadID INTEGER NULL, "
        "FOREIGN KEY FK_DepartmentHeadID_EmployeeID (DepartmentHeadID) REFERENCES Employees (EmployeeID))",
        "CREATE TABLE Employees (EmployeeID INTEGER NOT NULL PRIMARY KEY, ManagerID INTEGER NULL, "
        "Surname CHAR(20) NOT NULL, GivenName CHAR(20) NOT NULL, DepartmentID INTEGER NOT NULL "
        "REFERENCES Departments (DepartmentID), City CHAR(20) NULL, State CHAR(16) NULL, "
        "Salary NUMERIC(20,3) NOT NULL, StartDate DATE NOT NULL, BirthDate DATE NULL, Sex CHAR(2) NULL)",
        "CREATE TABLE Customers (ID INTEGER NOT NULL PRIMARY KEY, Surname CHAR(20) NOT NULL, GivenName CHAR(20) "
        "NOT NULL, City CHAR(20) NULL, State CHAR(16) NULL, CompanyName CHAR(35) NOT NULL)",
        "CREATE TABLE Products (ID INTEGER NOT NULL PRIMARY KEY, Name CHAR(15) NOT NULL, Description CHAR(30) NOT "
        "NULL, Size CHAR(18) NOT NULL, Color CHAR(18) NOT NULL, Quantity INTEGER NOT NULL, UnitPrice NUMERIC(15,2) "
        "NOT NULL)",
        "CREATE TABLE FinancialCodes (Code CHAR(2) NOT NULL PRIMARY KEY, Type CHAR(10) NOT NULL, Description "
        "CHAR(50) NULL)",
        "CREATE TABLE SalesOrders (ID INTEGER NOT NULL DEFAULT AUTOINCREMENT PRIMARY KEY, CustomerID INTEGER NOT "
        "NULL, OrderDate DATE NOT NULL, FinancialCode CHAR(2) NULL, Region CHAR(7) NULL, SalesRepresentative "
        "INTEGER NOT NULL, "
        "FOREIGN KEY FK_CustomerID_ID (CustomerID) REFERENCES Customers (ID), "
        "FOREIGN KEY FK_FinancialCode_Code (FinancialCode) REFERENCES FinancialCodes (Code), "
        "FOREIGN KEY FK_SalesRepresentative_EmployeeID (SalesRepresentative) REFERENCES Employees (EmployeeID))",
        "CREATE TABLE SalesOrderItems (ID INTEGER NOT NULL REFERENCES SalesOrders (ID), LineID SMALLINT NOT NULL, "
        "ProductID INTEGER NOT NULL REFERENCES Products (ID), Quantity INTEGER NOT NULL, ShipDate DATE NOT NULL, "
        "PRIMARY KEY (ID, LineID))",
        "INSERT INTO Departments VALUES (100, 'R & D', NULL), (200, 'Sales', NULL), (300, 'Finance', NULL)",
        "INSERT INTO Employees VALUES "
        "(102, 501, 'Whitney', 'Fran', 100, 'Needham', 'MA', 45700, '1984-08-28', '1958-06-05', 'F'), "
        "(105, 501, 'Cobb', 'Matthew', 100, 'Waltham', 'MA', 62000, '1985-01-01', '1960-12-04', 'M'), "
        "(129, 902, 'Chin', 'Philip', 200, 'Atlanta', 'GA', 38500, '1985-08-04', '1966-10-30', 'M'), "
        "(195, 902, 'Dill', 'Marc', 200, 'Milton', 'MA', 54800, '1985-12-06', '1963-07-19', 'M'), "
        "(148, 1293, 'Jordan', 'Julie', 300, 'Winchester', 'MA', 51432, '1984-10-04', '1951-12-13', 'F')",
        "UPDATE Departments SET DepartmentHeadID = 105 WHERE DepartmentID = 100",
        "UPDATE Departments SET DepartmentHeadID = 129 WHERE DepartmentID = 200",
        "UPDATE Departments SET DepartmentHeadID = 148 WHERE DepartmentID = 300",
        "INSERT INTO Customers VALUES (101, 'Devlin', 'Michaels', 'Kingston', 'NJ', 'The Power Group'), "
        "(102, 'Reiser', 'Beth', 'Rockwood', 'MD', 'AMF Corp.'), "
        "(103, 'Niedringhaus', 'Erin', 'Paoli', 'PA', 'Darling Associates')",
        "INSERT INTO Products VALUES (300, 'Tee Shirt', 'Tank Top', 'Small', 'White', 28, 9), "
        "(301, 'Tee Shirt', 'V-neck', 'Medium', 'Orange', 54, 14), "
        "(400, 'Baseball Cap', 'Cotton Cap', 'One size fits all', 'Black', 112, 9)",
        "INSERT INTO FinancialCodes VALUES ('r1', 'revenue', '1st half recurring revenue'), "
        "('e1', 'expense', 'Fees')",
        "INSERT INTO SalesOrders (CustomerID, OrderDate, FinancialCode, Region, SalesRepresentative) VALUES "
        "(101, '2000-03-16', 'r1', 'Eastern', 129), (101, '2000-04-20', 'r1', 'Eastern', 195), "
        "(102, '2000-07-14', 'r1', 'Western', 129)",
        "INSERT INTO SalesOrderItems VALUES (1, 1, 300, 12, '2000-03-17'), (1, 2, 400, 24, '2000-03-17'), "
        "(2, 1, 301, 12, '2000-04-21'), (3, 1, 300, 36, '2000-07-15')",
    };
    return statements;
}

// One statement of a corpus table and what it must answer: its rows, or its SQLCODE.
struct Case {
    std::string sql;
    std::vector<std::string> rows; // expected rows when code is 0
    int code = 0;
};

// A fresh database with the sample schema and one connection to it, and the check of a table of cases.
class SampleCorpusTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(db.Status, 0);
        ASSERT_EQ(c.Connect(db.ConnectString()), 0) << c.Message();
        for (const std::string& s : SampleSchema()) ASSERT_EQ(c.Exec(s), 0) << s << ": " << c.Message();
        ASSERT_EQ(c.Commit(), 0);
    }
    void Check(const std::vector<Case>& cases) {
        for (const Case& k : cases) {
            const Answer a = Ask(c, k.sql);
            if (k.code != 0) {
                EXPECT_EQ(a.code, k.code) << k.sql << " -> " << a << " " << a.message;
            } else {
                EXPECT_GE(a.code, 0) << k.sql << ": " << a.message;
                EXPECT_EQ(a.rows, k.rows) << k.sql;
            }
        }
    }
    TestDatabase db;
    Client c;
};

} // namespace enginetest
