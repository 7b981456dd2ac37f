// Metadata through the interfaces: tables, procedures, columns, procedure parameters and indexes of a
// schema made in the test, as the bundled engine's catalog holds them (owners, system objects, quoted
// names), with the host's metadata column names, row numbers, filters and type translation.
#include <cstring>

#include "tests/dbx/DbxTestSupport.h"

namespace dbxtest {
namespace {

using namespace orvan;

using TRow = std::vector<String>;

// Every row of a metadata cursor, each column as text: strings as read, integers as digits, a blank
// as "-", a getter's refusal as "#<code>".
std::vector<TRow> Rows(ISQLCursor& Cursor) {
    std::vector<TRow> Result;
    std::uint16_t Count = 0;
    EXPECT_EQ(Cursor.getColumnCount(&Count), DBXERR_NONE);
    SQLResult R;
    // The loop ends on any status but success, so the last one is kept in R and checked after the
    // loop. A failure halfway would otherwise look like a shorter result.
    while ((R = Cursor.next()) == DBXERR_NONE) {
        TRow Row;
        for (std::uint16_t c = 1; c <= Count; ++c) {
            std::uint16_t Type = 0, Sub = 0;
            EXPECT_EQ(Cursor.getColumnType(c, &Type, &Sub), DBXERR_NONE);
            LongBool Blank = 0;
            if (Type == fldZSTRING) {
                std::uint32_t Len = 0;
                EXPECT_EQ(Cursor.getColumnLength(c, &Len), DBXERR_NONE);
                // getColumnLength of a string column includes the terminator, so the buffer is
                // exactly large enough. The filler is not zero, which makes a missing terminator
                // visible in the text.
                String Buffer(Len, '\x7f');
                const SQLResult G = Cursor.getString(c, Buffer.data(), &Blank);
                // The status is looked at first, because after a refusal the blank flag has no
                // meaning. A getter that answers 5 appears as "#5" in the expected rows.
                Row.push_back(G != DBXERR_NONE ? "#" + std::to_string(G)
                              : Blank          ? "-"
                                               : String(Buffer.c_str()));
            } else {
                std::int32_t V = 0;
                // Columns of every other type are read as 32-bit integers; one that getLong does
                // not accept shows up as its error code.
                const SQLResult G = Cursor.getLong(c, &V, &Blank);
                Row.push_back(G != DBXERR_NONE ? "#" + std::to_string(G) : Blank ? "-" : std::to_string(V));
            }
        }
        Result.push_back(Row);
    }
    EXPECT_EQ(R, DBXERR_EOF);
    return Result;
}

std::vector<String> Names(ISQLCursor& Cursor) {
    std::vector<String> Result;
    std::uint16_t Count = 0;
    EXPECT_EQ(Cursor.getColumnCount(&Count), DBXERR_NONE);
    for (std::uint16_t c = 1; c <= Count; ++c) {
        std::uint16_t Len = 0;
        EXPECT_EQ(Cursor.getColumnNameLength(c, &Len), DBXERR_NONE);
        // A metadata cursor gives 5 for "RECNO", while the cursor of a query counts the terminator
        // too. The extra byte is for that terminator, and the filler shows whether it was written.
        String Name(Len + 1, '\x7f');
        EXPECT_EQ(Cursor.getColumnName(c, Name.data()), DBXERR_NONE);
        EXPECT_EQ(Name[Len], '\0') << "the length does not count the terminator";
        Result.push_back(Name.c_str());
    }
    return Result;
}

// Column Index of each row.
std::vector<String> Column(const std::vector<TRow>& Rows, std::size_t Index) {
    // Index counts from 1 like the cursor's columns. A row that is too short gives "?", and so
    // does index 0, because the unsigned subtraction wraps to the largest number.
    std::vector<String> Result;
    for (const TRow& R : Rows)
        Result.push_back(Index - 1 < R.size() ? R[Index - 1] : "?");
    return Result;
}

// The schema covers what the catalog queries must tell apart: two owners, tables and a view, plain
// and unique indexes, a procedure and a function, and names with a space or a quote.
class MetaData : public TDbxTest {
protected:
    void SetUp() override {
        TDbxTest::SetUp();
        // The tests expect these columns in this order. The primary key makes id the one column
        // that is not nullable.
        Exec(
            "create table orders(id int primary key, note long varchar, code char(20), amount numeric(10,2), "
            "made date, data long binary, flag bit)");
        Exec("create table \"Order Items\"(order_id int, qty smallint)");
        Exec("create table \"it's\"(x int)");
        Exec("create view v_orders as select id from orders");
        Exec("create index ix_code on orders(code)");
        // One descending and one ascending column in the same index, so the sort order has to be
        // reported per column.
        Exec("create unique index ux_made on orders(made desc, amount)");
        Exec("grant connect to bob identified by Bob2pass");
        Exec("grant resource to bob");
        // The user must exist before a table can be made under that name. This is the table that
        // belongs to someone other than the default owner.
        Exec("create table bob.stock(item varchar(10))");
        // One parameter for each direction: in, out and inout.
        Exec(
            "create procedure p_io(in a int, out b varchar(30), inout c long varchar) begin set b = 'x' end");
        Exec("create function f_twice(n int) returns int begin return n * 2 end");
        Exec("commit");
        ASSERT_EQ(FConnection->getSQLMetaData(FMeta.Put()), DBXERR_NONE);
    }
    // A failed request gives no cursor; the helper then returns an empty list, so the test goes on
    // and reports the failure without touching a null pointer.
    std::vector<TRow> Tables(const char* Name, std::uint32_t Type) {
        TDbxRef<ISQLCursor> C;
        EXPECT_EQ(FMeta->getTables(Name, Type, C.Put()), DBXERR_NONE) << ErrorText(*FMeta);
        return C ? Rows(*C) : std::vector<TRow>{};
    }
    TDbxRef<ISQLMetaData> FMeta;
};

TEST_F(MetaData, TablesOfTheUserWithId1ByDefaultAndOfEveryOwnerWithTheSystemFlag) {
    using V = std::vector<String>;
    // The order regards case: the capital O of "Order Items" sorts before the small i of "it's".
    // The view and bob's table are missing from the list, as they should be for type 0.
    EXPECT_EQ(Column(Tables("", 0), 4), (V{"DBA.Order Items", "DBA.it's", "DBA.orders"}))
        << "type 0 is base tables of the user with id 1";
    const std::vector<TRow> Base = Tables("", eSQLTable | eSQLSystemTable);
    const V BaseNames = Column(Base, 4);
    // The flag does more than add system tables: it lifts the restriction to one owner, so bob's
    // table appears as well.
    EXPECT_NE(std::find(BaseNames.begin(), BaseNames.end(), "bob.stock"), BaseNames.end());
    EXPECT_NE(std::find(BaseNames.begin(), BaseNames.end(), "SYS.SYSDOMAIN"), BaseNames.end());
    EXPECT_EQ(std::find(BaseNames.begin(), BaseNames.end(), "DBA.v_orders"), BaseNames.end());
    for (const TRow& R : Base) {
        EXPECT_EQ(R[1], "<NULL>") << "the catalog name reads as its placeholder, not as a null";
        // Rows are indexed from 0 here, while Column() counts from 1: R[4] is the fifth column,
        // the table type, with 1 for a table and 2 for a view.
        EXPECT_EQ(R[4], "1");
        // For "DBA.orders" the first four characters are compared with "DBA" and a dot.
        EXPECT_EQ(R[3].substr(0, R[2].size() + 1), R[2] + ".") << "the table name carries its owner";
    }
    const std::vector<TRow> Views = Tables("", eSQLView | eSQLSystemTable);
    for (const TRow& R : Views)
        EXPECT_EQ(R[4], "2") << R[3];
    const V ViewNames = Column(Views, 4);
    EXPECT_NE(std::find(ViewNames.begin(), ViewNames.end(), "DBA.v_orders"), ViewNames.end());
    EXPECT_NE(std::find(ViewNames.begin(), ViewNames.end(), "SYS.SYSTABLE"), ViewNames.end());
    // The two kinds do not overlap, so asking for both gives as many rows as the two lists
    // together.
    EXPECT_EQ(Tables("", eSQLTable | eSQLView | eSQLSystemTable).size(), Base.size() + Views.size());
    // Rows come ordered by owner, then name, and are numbered from 1.
    for (std::size_t i = 0; i < Base.size(); ++i)
        EXPECT_EQ(Base[i][0], std::to_string(i + 1));
    EXPECT_EQ(Column(Tables("", eSQLView), 4), (V{"DBA.v_orders"}));
}

TEST_F(MetaData, ATableNameFilterMatchesExactlyAndRowsAreNumberedAfterFiltering) {
    using V = std::vector<String>;
    const std::vector<TRow> One = Tables("DBA.orders", eSQLTable | eSQLSystemTable);
    ASSERT_EQ(One.size(), 1u);
    EXPECT_EQ(One[0], (TRow{"1", "<NULL>", "DBA", "DBA.orders", "1"}));
    EXPECT_TRUE(Tables("DBA.ORDERS", eSQLTable).empty()) << "the filter regards case";
    // getTables compares the name with its owner in front, whereas getColumns accepts the bare
    // name. The names it returns can be passed back as a filter unchanged.
    EXPECT_TRUE(Tables("orders", eSQLTable).empty()) << "the filter is the owner-qualified name";
    // Tables of DBA sort before bob's in the full list, so the 1 shows that the numbers are given
    // after filtering.
    EXPECT_EQ(Column(Tables("bob.stock", eSQLTable | eSQLSystemTable), 1), (V{"1"}));
}

TEST_F(MetaData, TheColumnsOfATableWithTheirTypesLengthsAndPrecisions) {
    TDbxRef<ISQLCursor> C;
    ASSERT_EQ(FMeta->getColumns("orders", "", 0, C.Put()), DBXERR_NONE) << ErrorText(*FMeta);
    // Names and types can be read before the first next(), so Names() leaves the cursor in place
    // for Rows() below.
    EXPECT_EQ(Names(*C),
              (std::vector<String>{"RECNO", "CATALOG_NAME", "SCHEMA_NAME", "TABLE_NAME", "COLUMN_NAME",
                                   "COLUMN_POSITION", "COLUMN_TYPE", "COLUMN_DATATYPE", "COLUMN_TYPENAME",
                                   "COLUMN_SUBTYPE", "COLUMN_LENGTH", "COLUMN_PRECISION", "COLUMN_SCALE",
                                   "COLUMN_NULLABLE"}));
    // The length of char(20) is 20 here, without the terminator that a query cursor adds. For
    // numeric(10,2) the 10 stands in the length column and the precision is 0. Both long types
    // share data type 3 and differ by subtype, 22 for text and 23 for binary.
    const std::vector<TRow> Expected = {
        {"1", "<NULL>", "DBA", "orders", "id", "1", "8", "6", "integer", "0", "4", "0", "0", "0"},
        {"2", "<NULL>", "DBA", "orders", "note", "2", "8", "3", "long varchar", "22", "32767", "0", "0", "1"},
        {"3", "<NULL>", "DBA", "orders", "code", "3", "8", "1", "char", "0", "20", "20", "0", "1"},
        {"4", "<NULL>", "DBA", "orders", "amount", "4", "8", "7", "numeric", "0", "10", "0", "2", "1"},
        {"5", "<NULL>", "DBA", "orders", "made", "5", "8", "2", "date", "0", "4", "0", "0", "1"},
        {"6", "<NULL>", "DBA", "orders", "data", "6", "8", "3", "long binary", "23", "32767", "0", "0", "1"},
        {"7", "<NULL>", "DBA", "orders", "flag", "7", "8", "4", "bit", "0", "1", "0", "0", "1"},
    };
    EXPECT_EQ(Rows(*C), Expected);
}

TEST_F(MetaData, AnOwnerPrefixIsDroppedAndAColumnFilterKeepsOneColumn) {
    TDbxRef<ISQLCursor> C;
    ASSERT_EQ(FMeta->getColumns("DBA.orders", "code", 0, C.Put()), DBXERR_NONE) << ErrorText(*FMeta);
    const std::vector<TRow> R = Rows(*C);
    ASSERT_EQ(R.size(), 1u);
    EXPECT_EQ(R[0][0], "1") << "the only row is row 1";
    EXPECT_EQ(R[0][4], "code");
    // No user is called anyone, and the table is still found as bob's: the part before the dot is
    // cut off and not used to choose the owner.
    ASSERT_EQ(FMeta->getColumns("anyone.stock", "", 0, C.Put()), DBXERR_NONE) << ErrorText(*FMeta);
    EXPECT_EQ(Column(Rows(*C), 3), (std::vector<String>{"bob"})) << "the name under any owner";
}

TEST_F(MetaData, QuotedNamesAndANameWithAQuoteAreLookedUpAsThemselves) {
    TDbxRef<ISQLCursor> C;
    // The name is passed without quotation marks around it; the space needs no special treatment
    // by the caller.
    ASSERT_EQ(FMeta->getColumns("Order Items", "", 0, C.Put()), DBXERR_NONE) << ErrorText(*FMeta);
    EXPECT_EQ(Column(Rows(*C), 5), (std::vector<String>{"order_id", "qty"}));
    ASSERT_EQ(FMeta->getColumns("it's", "", 0, C.Put()), DBXERR_NONE) << ErrorText(*FMeta);
    EXPECT_EQ(Column(Rows(*C), 5), (std::vector<String>{"x"}));
    // A name made to end the literal early is a name like any other: no table has it.
    ASSERT_EQ(FMeta->getColumns("x' or '1'='1", "", 0, C.Put()), DBXERR_NONE) << ErrorText(*FMeta);
    EXPECT_TRUE(Rows(*C).empty());
    // This name also contains a closing bracket, and the index request has to take it as a plain
    // name just the same.
    ASSERT_EQ(FMeta->getIndices("nothing') or ('1'='1", 0, C.Put()), DBXERR_NONE) << ErrorText(*FMeta);
    EXPECT_TRUE(Rows(*C).empty());
    // A name longer than any statement buffer is still only a name.
    const String Long(5000, 'n');
    // With 5000 characters the request still succeeds and finds nothing; the length is not an
    // error.
    ASSERT_EQ(FMeta->getColumns(Long.c_str(), "", 0, C.Put()), DBXERR_NONE) << ErrorText(*FMeta);
    EXPECT_TRUE(Rows(*C).empty());
}

TEST_F(MetaData, IndexesWithTheirTypeAndSortOrder) {
    TDbxRef<ISQLCursor> C;
    ASSERT_EQ(FMeta->getIndices("DBA.orders", 0, C.Put()), DBXERR_NONE) << ErrorText(*FMeta);
    EXPECT_EQ(Names(*C), (std::vector<String>{"RECNO", "CATALOG_NAME", "SCHEMA_NAME", "TABLE_NAME",
                                              "INDEX_NAME", "COLUMN_NAME", "COLUMN_POSITION", "PKEY_NAME",
                                              "INDEX_TYPE", "SORT_ORDER", "FILTER"}));
    // The positions of index columns start at 0, while those of table columns start at 1. The type
    // is 1 for a plain and 2 for a unique index, and "#5" means that the getter refused the
    // column. The primary key of the table has no row of its own.
    const std::vector<TRow> Expected = {
        {"1", "<NULL>", "DBA", "orders", "ix_code", "code", "0", "#5", "1", "a", "#5"},
        {"2", "<NULL>", "DBA", "orders", "ux_made", "made", "0", "#5", "2", "d", "#5"},
        {"3", "<NULL>", "DBA", "orders", "ux_made", "amount", "1", "#5", "2", "a", "#5"},
    };
    EXPECT_EQ(Rows(*C), Expected);
}

TEST_F(MetaData, ProceduresAndTheirParametersWithDirections) {
    TDbxRef<ISQLCursor> C;
    ASSERT_EQ(FMeta->getProcedures("", 0, C.Put()), DBXERR_NONE) << ErrorText(*FMeta);
    EXPECT_EQ(Names(*C), (std::vector<String>{"RECNO", "CATALOG_NAME", "SCHEMA_NAME", "PROC_NAME",
                                              "PROC_TYPE", "IN_PARAMS", "OUT_PARAMS"}));
    const std::vector<TRow> All = Rows(*C);
    const std::vector<String> Procs = Column(All, 4);
    // The list may hold procedures of other owners too, so the test looks for its own two and does
    // not compare the whole list.
    EXPECT_NE(std::find(Procs.begin(), Procs.end(), "DBA.p_io"), Procs.end());
    EXPECT_NE(std::find(Procs.begin(), Procs.end(), "DBA.f_twice"), Procs.end());
    ASSERT_EQ(FMeta->getProcedures("DBA.p_io", 0, C.Put()), DBXERR_NONE) << ErrorText(*FMeta);
    // Both parameter counts read 0 although p_io has three parameters; to learn about them a
    // caller has to use getProcedureParams.
    EXPECT_EQ(Rows(*C), (std::vector<TRow>{{"1", "<NULL>", "DBA", "DBA.p_io", "1", "0", "0"}}));

    ASSERT_EQ(FMeta->getProcedureParams("DBA.p_io", "", C.Put()), DBXERR_NONE) << ErrorText(*FMeta);
    EXPECT_EQ(Names(*C)[4], "PARAM_NAME");
    // The seventh value is the direction: 1 for in, 2 for out and 3 for inout. For b it is
    // followed by data type 1, subtype 0, the type name varchar and 30 as both length and
    // precision.
    const std::vector<TRow> Expected = {
        {"1", "<NULL>", "DBA", "p_io", "a", "1", "1", "6", "0", "integer", "4", "0", "0", "1"},
        {"2", "<NULL>", "DBA", "p_io", "b", "2", "2", "1", "0", "varchar", "30", "30", "0", "1"},
        {"3", "<NULL>", "DBA", "p_io", "c", "3", "3", "3", "22", "long varchar", "32767", "0", "0", "1"},
    };
    EXPECT_EQ(Rows(*C), Expected);
    ASSERT_EQ(FMeta->getProcedureParams("f_twice", "", C.Put()), DBXERR_NONE) << ErrorText(*FMeta);
    // The function has one parameter, n, but two rows: its return value is listed as well, with
    // direction 4.
    EXPECT_EQ(Column(Rows(*C), 7), (std::vector<String>{"1", "4"})) << "an input and the return value";
    ASSERT_EQ(FMeta->getProcedureParams("p_io", "b", C.Put()), DBXERR_NONE) << ErrorText(*FMeta);
    EXPECT_EQ(Column(Rows(*C), 5), (std::vector<String>{"b"}));
}

TEST_F(MetaData, ColumnDescriptionsOfTheMetadataCursor) {
    TDbxRef<ISQLCursor> C;
    ASSERT_EQ(FMeta->getTables("", 0, C.Put()), DBXERR_NONE);
    std::uint32_t Len = 0;
    EXPECT_EQ(C->getColumnLength(1, &Len), DBXERR_NONE);
    EXPECT_EQ(Len, 4u);
    EXPECT_EQ(C->getColumnLength(5, &Len), DBXERR_NONE);
    EXPECT_EQ(Len, 4u);
    EXPECT_EQ(C->getColumnLength(2, &Len), DBXERR_NONE);
    // "<NULL>" has 6 characters and a terminator. A caller that allocates by this length must have
    // room for the text, so the test sets a lower limit and not an exact size.
    EXPECT_GE(Len, 7u) << "room for the placeholder of the catalog name";
    EXPECT_EQ(C->getColumnLength(4, &Len), DBXERR_NONE);
    EXPECT_GE(Len, 129u);
    std::uint16_t Type = 0, Sub = 9;
    EXPECT_EQ(C->getColumnType(4, &Type, &Sub), DBXERR_NONE);
    EXPECT_EQ(Type, fldZSTRING);
    EXPECT_EQ(Sub, 0);
    std::int16_t P = -1;
    EXPECT_EQ(C->getColumnPrecision(1, &P), DBXERR_NONE);
    EXPECT_EQ(P, 0);
    // The scale is answered even for column 77, while type and length refuse a number outside the
    // result.
    EXPECT_EQ(C->getColumnScale(77, &P), DBXERR_NONE);
    LongBool Flag = 5;
    EXPECT_EQ(C->isReadOnly(1, &Flag), DBXERR_NONE);
    // Metadata is read-only, whereas the same question to the cursor of a query is answered with
    // 0.
    EXPECT_EQ(Flag, -1);
    EXPECT_EQ(C->isNullable(1, &Flag), DBXERR_NONE);
    EXPECT_EQ(Flag, 0);
    EXPECT_EQ(C->isBlobSizeExact(1, &Flag), DBXERR_NOTSUPPORTED);
    // The result of getTables has 5 columns, so 0 and 6 are the nearest numbers outside it.
    for (std::uint16_t Bad : {std::uint16_t(0), std::uint16_t(6)}) {
        EXPECT_EQ(C->getColumnType(Bad, &Type, &Sub), DBXERR_OUTOFRANGE);
        EXPECT_EQ(C->getColumnLength(Bad, &Len), DBXERR_OUTOFRANGE);
        std::int32_t V;
        EXPECT_EQ(C->getLong(Bad, &V, &Flag), DBXERR_OUTOFRANGE);
        double D;
        // The number is checked before the kind of getter: getDouble is not supported by this
        // cursor, as the call further down shows, yet a bad number gives the range error.
        EXPECT_EQ(C->getDouble(Bad, &D, &Flag), DBXERR_OUTOFRANGE);
    }
    ASSERT_EQ(C->next(), DBXERR_NONE);
    double D;
    // From here on the column exists and a row is fetched. A getter that does not fit answers that
    // it is not supported, where a query cursor would report a type mismatch.
    EXPECT_EQ(C->getDouble(1, &D, &Flag), DBXERR_NOTSUPPORTED);
    std::int16_t S;
    EXPECT_EQ(C->getShort(1, &S, &Flag), DBXERR_NOTSUPPORTED) << "the row number has no short form";
    char Text[8];
    EXPECT_EQ(C->getString(1, Text, &Flag), DBXERR_NOTSUPPORTED);
    EXPECT_EQ(C->SetOption(eCurObjectAttrName, 0), DBXERR_NOTSUPPORTED);
}

TEST_F(MetaData, ARequestThatFailsHandsTheCommandsMessageToTheMetadataObject) {
    // The connection object stays alive and only its session ends, so the request gets as far as
    // the command and fails there with a message.
    ASSERT_EQ(FConnection->disconnect(), DBXERR_NONE);
    TDbxRef<ISQLCursor> C;
    EXPECT_EQ(FMeta->getColumns("orders", "", 0, C.Put()), DBXERR_SQLERROR);
    EXPECT_FALSE(C);
    // Reading the text also clears it, so it is kept in a variable for the checks that follow.
    const String Text = ErrorText(*FMeta);
    EXPECT_NE(Text, "");
    EXPECT_EQ(Text.substr(Text.size() - 2), "\r\n");
    EXPECT_EQ(ErrorText(*FMeta), "") << "read once";
}

TEST_F(MetaData, OptionsAndUnsupportedRequests) {
    std::uint8_t B = 9;
    std::int16_t Len = 9;
    for (TSQLMetaDataOption O :
         {eMetaCatalogName, eMetaSchemaName, eMetaDatabaseName, eMetaDatabaseVersion}) {
        // Set anew for each option, because the option before has already written a 0. An empty
        // name still takes one byte, its terminator, and the length does not count it.
        B = 9;
        EXPECT_EQ(FMeta->GetOption(O, &B, 1, &Len), DBXERR_NONE);
        EXPECT_EQ(B, 0);
        EXPECT_EQ(Len, 0);
    }
    for (TSQLMetaDataOption O :
         {eMetaSupportsTransaction, eMetaProcSupportsCursor, eMetaProcSupportsCursors}) {
        // A yes or no answer fills one byte, and here the length is 1.
        EXPECT_EQ(FMeta->GetOption(O, &B, 1, &Len), DBXERR_NONE);
        EXPECT_EQ(B, 1);
        EXPECT_EQ(Len, 1);
    }
    // The two option names differ by one letter and have opposite answers, 1 for the singular and
    // 0 for the plural.
    EXPECT_EQ(FMeta->GetOption(eMetaSupportsTransactions, &B, 1, &Len), DBXERR_NONE);
    EXPECT_EQ(B, 0);
    B = 9;
    EXPECT_EQ(FMeta->GetOption(eMetaObjectQuoteChar, &B, 1, &Len), DBXERR_NONE);
    EXPECT_EQ(B, 0);
    // The level is set on the connection and read through the metadata object, so the answer
    // follows the connection's present setting. It needs 4 bytes, unlike the flags above.
    ASSERT_EQ(FConnection->SetOption(eConnTxnIsoLevel, 1), DBXERR_NONE);
    std::int32_t Level = 0;
    EXPECT_EQ(FMeta->GetOption(eMetaTransactionIsoLevel, &Level, 4, &Len), DBXERR_NONE);
    EXPECT_EQ(Level, 1);
    EXPECT_EQ(FMeta->GetOption(eMetaMaxRowSize, &Level, 4, &Len), DBXERR_NOTSUPPORTED);
    // Setting a package name is accepted, while an option that is not known here is refused, so
    // success depends on the option.
    EXPECT_EQ(FMeta->SetOption(eMetaPackageName, 0), DBXERR_NONE);
    EXPECT_EQ(FMeta->SetOption(eMetaMaxRowSize, 0), DBXERR_NOTSUPPORTED);
    TDbxRef<ISQLCursor> C;
    EXPECT_EQ(FMeta->getObjectList(eObjTypeTable, C.Put()), DBXERR_NOTSUPPORTED);
    EXPECT_FALSE(C);
}

} // namespace
} // namespace dbxtest
