/*
 * Creates a table whose columns cover many SQL types, fills one row and leaves a second nearly
 * empty, then prints what the statement reports for each field of its current row beside what
 * SQLite reads from the same database file. The values are printed, not compared; the one
 * assertion made here is that the select opens, so the output has to be read by eye.
 */
#include "tests/asa/sql_Support.h"
using namespace sqltest;
TEST_F(TSqlTest, Probe) {
    Exec("create table t (id int primary key, i smallint, b bigint, d double, n numeric(12,2), s "
         "varchar(30), c char(10), dt date, ts timestamp, bn binary(8), bt bit, ti tinyint, u unsigned int, "
         "us unsigned smallint, ub unsigned bigint, f real, tm time, ns nvarchar(100), lv long varchar, lb "
         "long binary, m numeric(19,4))");
    Exec("insert into t values (1, -5, 1234567890123, 2.5, 12.34, 'hello', 'ab', '2024-03-01', '2024-03-01 "
         "10:30:15.250', 0x0102, 1, 7, 4000000000, 65000, 9000000000000000000, 1.25, '10:11:12', "
         "'h\xc3\xa9llo', 'long text', 0x00ff, 12.5)");
    Exec("insert into t (id) values (2)");
    Exec("commit");
    auto SQL = NewSQL();
    SQL->SetBlobSize(1000);
    ASSERT_TRUE(SQL->OpenRead("select * from t order by id", {})) << SQL->LastError();
    for (int c = 0; c < SQL->GetFieldCount(); ++c) {
        auto* D = SQL->FieldDefs().Items(c);
        // The null and array tests come first, so AsString is asked only of a value that is
        // neither. The strings behind the c_str() calls live until the whole printf has ended.
        printf("%s type %d ext %d size %d disp %d prec %d dec %d nulls %d libtype %d val '%s'\n",
               D->Name().c_str(), D->DataType(), D->ExtDataType(), D->Size(), D->DisplayLen(), D->Precision(),
               D->Decimals(), D->Nulls(), SQL->sqlda_open->sqlvar[c].sqltype,
               SQL->GetFieldValue(c).IsNull()    ? "NULL"
               : SQL->GetFieldValue(c).IsArray() ? "array"
                                                 : SQL->GetFieldValue(c).AsString().c_str());
    }
    auto Rows = TSqlite::Get().Query(File, "select * from t order by id");
    for (auto& C : Rows[0])
        printf("[%d %lld %g '%s'] ", C.Type, (long long)C.I, C.D, C.S.c_str());
    printf("\nrowcount %d\n", SQL->RowCount());
    auto Rows2 = TSqlite::Get().Query(File, "select name from sqlite_master");
    for (auto& R : Rows2)
        printf("%s ", R[0].S.c_str());
}
