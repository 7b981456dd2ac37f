// Statements: numbers and their reuse, the describe forms, execution with input and output
// variables, options and connection variables.
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/engine/EngineClient.h"

namespace enginetest {
namespace {

// Every test starts with a fresh fixture object, so the statements, options and variables one test
// makes through its Client are not carried over in that object to the next.
class Statements : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so no test works on a half-built
    // table. The tests count on exactly two rows, ids 1 and 2, and on id and name being NOT NULL
    // while price is not.
    void SetUp() override {
        ASSERT_EQ(db.Status, 0);
        ASSERT_EQ(c.Connect(db.ConnectString()), 0) << c.Message();
        // The last column's name has 38 characters on purpose: it exceeds the 30 that SQLNAME can
        // hold, which the describe test relies on.
        ASSERT_EQ(c.Exec("CREATE TABLE item (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(30) NOT NULL, "
                         "price NUMERIC(10,2), a_column_name_longer_than_thirty_chars INTEGER)"),
                  0)
            << c.Message();
        ASSERT_EQ(c.Exec("INSERT INTO item VALUES (1, 'apple', 1.25, 7)"), 0) << c.Message();
        ASSERT_EQ(c.Exec("INSERT INTO item VALUES (2, 'pear', 2.50, 8)"), 0);
    }
    // Members are destroyed in reverse order of declaration, so the Client goes before the
    // TestDatabase it is connected to. Swapping the two lines would reverse that.
    TestDatabase db;
    Client c;
};

TEST_F(Statements, DroppedNumbersAreReusedAndTakenOnesAreNot) {
    // The number passed to Prepare is both input and output: 0 asks for a new one, and the number
    // assigned comes back in the same variable.
    std::int16_t first = 0, second = 0;
    ASSERT_EQ(c.Prepare("SELECT 1", first), 0);
    ASSERT_EQ(c.Prepare("SELECT 2", second), 0);
    EXPECT_NE(first, 0);
    EXPECT_NE(first, second);
    // Asking for a number that is taken gives another one.
    std::int16_t third = first;
    ASSERT_EQ(c.Prepare("SELECT 3", third), 0);
    EXPECT_NE(third, first);
    EXPECT_NE(third, second);
    // A dropped number passed back is used again.
    ASSERT_EQ(c.Drop(first), 0);
    // A copy is passed, so that first keeps the dropped number for the comparison after Prepare
    // has written its answer.
    std::int16_t again = first;
    ASSERT_EQ(c.Prepare("SELECT 4", again), 0);
    EXPECT_EQ(again, first);
    EXPECT_EQ(c.Drop(again), 0);
    EXPECT_EQ(c.Drop(again), -130) << "dropping twice";
    // A statement that fails to prepare takes no number.
    std::int16_t bad = 0;
    // The misspelled keyword makes the prepare fail, and the variable must still hold the 0 it
    // came in with, so a caller cannot mistake it for a usable statement.
    EXPECT_LT(c.Prepare("SELEKT nonsense", bad), 0);
    EXPECT_EQ(bad, 0);
}

TEST_F(Statements, PrepareDescribeFillsOutputAndInputDescriptors) {
    SQLDA* out = c.A.alloc_sqlda(10);
    SQLDA* in = c.A.alloc_sqlda(10);
    std::int16_t n = 0;
    // One call prepares the statement and fills both descriptors. The number it leaves in n is
    // what the later describe calls in this test use.
    c.A.dbpp_prepare_describe(&c.Ca, nullptr, "test", &n,
                              "SELECT id, name, price, a_column_name_longer_than_thirty_chars FROM item WHERE id > ? AND name <> :nm",
                              out, in, 1, 0);
    ASSERT_EQ(c.Code(), 0) << c.Message();
    ASSERT_EQ(out->sqld, 4);
    EXPECT_EQ(out->sqlvar[0].sqltype, DT_INT) << "NOT NULL integer: no nullable bit";
    EXPECT_EQ(out->sqlvar[1].sqltype, DT_VARCHAR);
    EXPECT_EQ(out->sqlvar[1].sqllen, 30);
    EXPECT_EQ(out->sqlvar[2].sqltype, DT_DECIMAL | DT_NULLABLE);
    // A decimal's length packs two values: precision in the low byte and scale in the high byte.
    // NUMERIC(10,2) gives 10 + 2 * 256 = 522.
    EXPECT_EQ(out->sqlvar[2].sqllen, 10 | (2 << 8));
    // The name is built from its stored length rather than read up to a terminator, as a name that
    // fills all 30 characters leaves no room to count on one.
    EXPECT_EQ(std::string(out->sqlvar[1].sqlname.data, out->sqlvar[1].sqlname.length), "name");
    EXPECT_EQ(out->sqlvar[3].sqlname.length, 30) << "SQLNAME holds 30 characters";
    ASSERT_EQ(in->sqld, 2);
    // The first place is a bare question mark; the second is a named one, and its name comes back
    // without the colon.
    EXPECT_EQ(std::string(in->sqlvar[1].sqlname.data, in->sqlvar[1].sqlname.length), "nm");

    // The probe answers the column count and that the shape is known now.
    SQLDA* probe = c.A.alloc_sqlda_noind(0);
    c.A.dbpp_describe(&c.Ca, nullptr, "test", &n, probe, SQL_DESCRIBE_PROBE);
    EXPECT_EQ(c.Code(), 0);
    EXPECT_EQ(probe->sqld, 4);
    EXPECT_NE(c.Ca.sqlerrd[2], 0);

    // A descriptor too small for the columns is told the count and not overrun.
    SQLDA* small = c.A.alloc_sqlda(1);
    // The descriptor has room for one column, yet sqld becomes 4. Code that walks sqlvar must
    // therefore bound itself by the room allocated and not by sqld alone.
    c.A.dbpp_describe(&c.Ca, nullptr, "test", &n, small, SQL_DESCRIBE_OUTPUT);
    EXPECT_EQ(small->sqld, 4);

    // Long names come through describe_names.
    SQLDA* names = c.A.alloc_sqlda_noind(4);
    // Count, types and lengths have to be set before fill_sqlda, which allocates the data buffers
    // from them. With 128 bytes each, the 38-character name fits with its terminator.
    names->sqld = 4;
    for (int i = 0; i < 4; ++i) {
        names->sqlvar[i].sqltype = DT_STRING;
        names->sqlvar[i].sqllen = 128;
    }
    ASSERT_NE(c.A.fill_sqlda(names), nullptr);
    c.A.dbpp_describe_names(&c.Ca, nullptr, "test", &n, nullptr, names, 5, 1);
    EXPECT_EQ(c.Code(), 0);
    EXPECT_STREQ(static_cast<char*>(names->sqlvar[3].sqldata), "a_column_name_longer_than_thirty_chars");
    // This releases the buffers made by fill_sqlda along with the descriptor; the plain free calls
    // below are for descriptors whose data was not allocated that way.
    c.A.free_filled_sqlda(names);

    // Each descriptor goes back through the call that matches its allocation: alloc_sqlda with
    // free_sqlda, alloc_sqlda_noind with free_sqlda_noind.
    for (SQLDA* d : {out, in, small}) c.A.free_sqlda(d);
    c.A.free_sqlda_noind(probe);
}

TEST_F(Statements, CursorDescribesAndNamesItsTable) {
    std::int16_t n = 0;
    ASSERT_EQ(c.OpenCursor("C1", "SELECT name FROM item", CUR_READONLY, n), 0);
    SQLDA* out = c.A.alloc_sqlda(2);
    c.A.dbpp_describe_cursor(&c.Ca, "C1", out, SQL_DESCRIBE_OUTPUT);
    EXPECT_EQ(out->sqld, 1);
    SQLDA* table = c.A.alloc_sqlda_noind(1);
    table->sqld = 1;
    table->sqlvar[0].sqltype = DT_STRING;
    table->sqlvar[0].sqllen = 128;
    ASSERT_NE(c.A.fill_sqlda(table), nullptr);
    // The statement arguments are null because the cursor name identifies the query. The last
    // argument is 2 here and yields the table's name, where the 1 in the previous test yielded the
    // column's.
    c.A.dbpp_describe_names(&c.Ca, nullptr, nullptr, nullptr, "C1", table, 5, 2);
    EXPECT_EQ(c.Code(), 0);
    EXPECT_STREQ(static_cast<char*>(table->sqlvar[0].sqldata), "item");
    c.A.free_filled_sqlda(table);
    c.A.free_sqlda(out);
}

TEST_F(Statements, ExecuteIntoBindsInputsAndReturnsOutputs) {
    std::int16_t ins = 0;
    ASSERT_EQ(c.Prepare("INSERT INTO item (id, name, price) VALUES (?, ?, ?)", ins), 0) << c.Message();
    SQLDA* in = c.A.alloc_sqlda(3);
    in->sqld = 3;
    std::int32_t id = 3;
    char name[] = "plum";
    double price = 3.75;
    // The braces overwrite the whole entry, so the indicator pointer set up by alloc_sqlda is
    // passed back in; leaving it out would lose it and break the writes through sqlind below.
    in->sqlvar[0] = {DT_INT, 4, &id, in->sqlvar[0].sqlind, {}};
    in->sqlvar[1] = {DT_STRING, sizeof name, name, in->sqlvar[1].sqlind, {}};
    in->sqlvar[2] = {DT_DOUBLE, 8, &price, in->sqlvar[2].sqlind, {}};
    // An indicator of 0 marks a value as present. It is set explicitly because a negative one
    // would turn the value into NULL.
    for (int i = 0; i < 3; ++i) *in->sqlvar[i].sqlind = 0;
    c.A.dbpp_execute_into(&c.Ca, nullptr, "test", &ins, in, nullptr);
    ASSERT_EQ(c.Code(), 0) << c.Message();
    EXPECT_EQ(c.Rows(), 1);
    // NULL through the indicator.
    id = 4;
    *in->sqlvar[2].sqlind = -1;
    // The descriptor holds addresses, so the changed id and indicator are picked up without
    // binding again. This adds row 4 with a NULL price.
    c.A.dbpp_execute_into(&c.Ca, nullptr, "test", &ins, in, nullptr);
    ASSERT_EQ(c.Code(), 0) << c.Message();
    // Too few values for the places.
    in->sqld = 2;
    c.A.dbpp_execute_into(&c.Ca, nullptr, "test", &ins, in, nullptr);
    // The statement has three places but sqld now announces two values, so the execution is
    // refused with -188.
    EXPECT_EQ(c.Code(), -188);

    std::int16_t sel = 0;
    ASSERT_EQ(c.Prepare("SELECT name, price FROM item WHERE id = ?", sel), 0);
    SQLDA* out = c.A.alloc_sqlda(2);
    out->sqld = 2;
    char got[8] = {};
    double got_price = 0;
    out->sqlvar[0].sqltype = DT_STRING;
    out->sqlvar[0].sqllen = 3; // "plum" does not fit: cut, warning 101, indicator = full length
    out->sqlvar[0].sqldata = got;
    out->sqlvar[1].sqltype = DT_DOUBLE | DT_NULLABLE;
    out->sqlvar[1].sqldata = &got_price;
    // The input descriptor is reused with its first entry alone, which still points at id. Setting
    // id before each execution selects the row.
    in->sqld = 1;
    id = 3;
    c.A.dbpp_execute_into(&c.Ca, nullptr, "test", &sel, in, out);
    EXPECT_EQ(c.Code(), 101);
    // The length of 3 includes the terminator, which leaves two characters of "plum". The
    // indicator of 4 tells the caller how long the whole value was.
    EXPECT_STREQ(got, "pl");
    EXPECT_EQ(*out->sqlvar[0].sqlind, 4);
    EXPECT_DOUBLE_EQ(got_price, 3.75);
    id = 4;
    c.A.dbpp_execute_into(&c.Ca, nullptr, "test", &sel, in, out);
    // Row 4 was inserted above with a NULL price, which comes back as -1 in the indicator.
    EXPECT_EQ(*out->sqlvar[1].sqlind, -1);
    id = 99;
    c.A.dbpp_execute_into(&c.Ca, nullptr, "test", &sel, in, out);
    EXPECT_EQ(c.Code(), 100);
    c.A.free_sqlda(in);
    c.A.free_sqlda(out);
}

TEST_F(Statements, AffectedRowCountsAndTheNoRowWarning) {
    struct Case {
        const char* sql;
        int code;
        int rows;
    } cases[] = {
        {"UPDATE item SET price = price + 1", 0, 2},
        {"UPDATE item SET price = 0 WHERE id = 42", 100, 0},
        {"DELETE FROM item WHERE id = 2", 0, 1},
        {"DELETE FROM item WHERE id = 2", 100, 0},
        {"INSERT INTO item (id, name) SELECT id + 10, name FROM item", 0, 1},
    };
    // The cases run in order on the same table and depend on it: the first DELETE removes id 2, so
    // its repetition finds nothing, and the INSERT copies the single row left, as id 11.
    for (const auto& k : cases) {
        EXPECT_EQ(c.Exec(k.sql), k.code) << k.sql << ": " << c.Message();
        EXPECT_EQ(c.Rows(), k.rows) << k.sql;
    }
}

// Returns the option's value as text. The buffer is zeroed and one byte longer than the length
// announced, so the result is terminated even if nothing is written to it. The SQLCODE is handed
// out if the caller passes a pointer.
std::string GetOpt(Client& c, const char* name, int* code = nullptr) {
    char buf[31] = {};
    SQLDA* da = c.A.alloc_sqlda(1);
    da->sqld = 1;
    da->sqlvar[0].sqltype = DT_STRING;
    da->sqlvar[0].sqllen = 30;
    da->sqlvar[0].sqldata = buf;
    c.A.dbpp_getoption(&c.Ca, 0, nullptr, name, da);
    if (code) *code = c.Code();
    c.A.free_sqlda(da);
    return buf;
}

int SetOpt(Client& c, const char* name, const char* value) {
    SQLDA* da = c.A.alloc_sqlda(1);
    da->sqld = 1;
    da->sqlvar[0].sqltype = DT_STRING;
    // The length counts the terminator, as for other DT_STRING values. The const_cast is needed
    // because sqldata is not a pointer to const.
    da->sqlvar[0].sqllen = static_cast<std::uint16_t>(std::strlen(value) + 1);
    da->sqlvar[0].sqldata = const_cast<char*>(value);
    c.A.dbpp_setoption(&c.Ca, 1, nullptr, name, da);
    c.A.free_sqlda(da);
    // Freeing the descriptor does not involve the SQLCA, so the code read here is still that of
    // the setoption call.
    return c.Code();
}

TEST_F(Statements, OptionsAreValidatedStoredAndReadBack) {
    EXPECT_EQ(GetOpt(c, "isolation_level"), "0");
    EXPECT_EQ(GetOpt(c, "row_counts"), "OFF");
    EXPECT_EQ(SetOpt(c, "isolation_level", "3"), 0);
    EXPECT_EQ(GetOpt(c, "ISOLATION_LEVEL"), "3");
    EXPECT_EQ(SetOpt(c, "isolation_level", "7"), -201);
    EXPECT_EQ(SetOpt(c, "row_counts", "maybe"), -201);
    EXPECT_EQ(SetOpt(c, "row_counts", "on"), 0);
    // Switch values are accepted in any of the spellings tried here and read back in capitals,
    // while date_format below comes back exactly as it was given.
    EXPECT_EQ(GetOpt(c, "row_counts"), "ON");
    EXPECT_EQ(SetOpt(c, "ansi_update_constraints", "Off"), 0);
    EXPECT_EQ(GetOpt(c, "ansi_update_constraints"), "OFF");
    EXPECT_EQ(SetOpt(c, "date_format", "DD.MM.YYYY"), 0);
    EXPECT_EQ(GetOpt(c, "date_format"), "DD.MM.YYYY");
    int code = 0;
    GetOpt(c, "no_such_option", &code);
    // An unknown option name gives -200, unlike the -201 above for a known option with a value it
    // does not accept.
    EXPECT_EQ(code, -200);
    ASSERT_EQ(c.Exec("SET TEMPORARY OPTION isolation_level = 1"), 0) << c.Message();
    EXPECT_EQ(GetOpt(c, "isolation_level"), "1");
    // Temporary settings belong to the connection.
    Client other;
    ASSERT_EQ(other.Connect(db.ConnectString()), 0);
    EXPECT_EQ(GetOpt(other, "isolation_level"), "0");
    // A permanent PUBLIC setting reaches other connections.
    ASSERT_EQ(c.Exec("SET OPTION PUBLIC.blocking_timeout = 5000"), 0) << c.Message();
    // This connection was open before the option was set, so the new value must reach existing
    // connections and not just later ones.
    EXPECT_EQ(GetOpt(other, "blocking_timeout"), "5000");
}

TEST_F(Statements, ConnectionVariablesHoldValuesForStatementsAndHostVariables) {
    ASSERT_EQ(c.Exec("CREATE VARIABLE wanted INTEGER"), 0) << c.Message();
    EXPECT_EQ(c.Exec("CREATE VARIABLE wanted INTEGER"), -110);
    // A variable has no value until the first SET, so it reads as NULL.
    EXPECT_EQ(c.Scalar("SELECT wanted"), "<null>");
    ASSERT_EQ(c.Exec("SET wanted = 1 + 1"), 0) << c.Message();
    EXPECT_EQ(c.Scalar("SELECT name FROM item WHERE id = wanted"), "pear");
    // A DT_VARIABLE host variable names the connection variable whose value it stands for.
    std::int16_t n = 0;
    ASSERT_EQ(c.Prepare("SELECT name FROM item WHERE id = ?", n), 0);
    SQLDA* in = c.A.alloc_sqlda(1);
    in->sqld = 1;
    char varname[] = "wanted";
    in->sqlvar[0].sqltype = DT_VARIABLE;
    in->sqlvar[0].sqllen = sizeof varname;
    in->sqlvar[0].sqldata = varname;
    *in->sqlvar[0].sqlind = 0;
    SQLDA* out = c.A.alloc_sqlda(1);
    out->sqld = 1;
    char got[16] = {};
    out->sqlvar[0].sqltype = DT_STRING;
    out->sqlvar[0].sqllen = sizeof got;
    out->sqlvar[0].sqldata = got;
    // The entry carries the variable's name and not its value. The variable holds 2, so the query
    // finds "pear".
    c.A.dbpp_execute_into(&c.Ca, nullptr, "test", &n, in, out);
    EXPECT_EQ(c.Code(), 0) << c.Message();
    EXPECT_STREQ(got, "pear");
    // "nosuch" has as many letters as "wanted", so it fits the array and the length already in the
    // descriptor stays right.
    std::strcpy(varname, "nosuch");
    c.A.dbpp_execute_into(&c.Ca, nullptr, "test", &n, in, out);
    EXPECT_EQ(c.Code(), -260);
    c.A.free_sqlda(in);
    c.A.free_sqlda(out);
    ASSERT_EQ(c.Exec("DROP VARIABLE wanted"), 0);
    EXPECT_EQ(c.Exec("SET wanted = 3"), -260);
    EXPECT_EQ(c.Exec("DROP VARIABLE wanted"), -260);
    // Variables belong to their connection.
    ASSERT_EQ(c.Exec("CREATE VARIABLE mine VARCHAR(10)"), 0);
    Client other;
    ASSERT_EQ(other.Connect(db.ConnectString()), 0);
    EXPECT_EQ(other.Exec("SET mine = 'x'"), -260);
}

TEST_F(Statements, AStatementServesOneOpenCursorAtATime) {
    std::int16_t n = 0;
    ASSERT_EQ(c.OpenCursor("A1", "SELECT id FROM item ORDER BY id", CUR_READONLY, n), 0);
    // Declaring a second cursor over a statement in use is allowed; the conflict shows when that
    // cursor is opened, or when the statement is executed directly.
    c.A.dbpp_declare(&c.Ca, "A2", nullptr, "test", &n, CUR_READONLY);
    ASSERT_EQ(c.Code(), 0);
    c.A.dbpp_open(&c.Ca, "A2", nullptr, "test", &n, nullptr, 0, 0, CUR_READONLY);
    EXPECT_EQ(c.Code(), -172);
    c.A.dbpp_execute_into(&c.Ca, nullptr, "test", &n, nullptr, nullptr);
    EXPECT_EQ(c.Code(), -172);
    // The first cursor was not disturbed.
    std::int32_t id = 0;
    SQLDA* da = c.A.alloc_sqlda(1);
    da->sqld = 1;
    da->sqlvar[0].sqltype = DT_INT;
    da->sqlvar[0].sqldata = &id;
    // One step forward from the starting position must give the first row, id 1. A refused call
    // that had restarted or moved the cursor would show here.
    c.A.dbpp_fetch(&c.Ca, "A1", CUR_RELATIVE, 1, da, 0, 0);
    EXPECT_EQ(c.Code(), 0);
    EXPECT_EQ(id, 1);
    c.A.dbpp_close(&c.Ca, "A1");
    // Closing the first cursor frees the statement, and the earlier declaration of A2 is still
    // good, so it opens without being declared again.
    c.A.dbpp_open(&c.Ca, "A2", nullptr, "test", &n, nullptr, 0, 0, CUR_READONLY);
    EXPECT_EQ(c.Code(), 0);
    c.A.free_sqlda(da);
}

// A cursor name declared again over the same query (as the components do before every open)
// takes the new options; over another query it reads that query. A cursor whose statement was
// dropped is unknown under any spelling of its name, whichever cursor was named last.
TEST_F(Statements, ACursorDeclaredAgainTakesTheNewOptionsAndStatement) {
    std::int32_t id = 0;
    SQLDA* da = c.A.alloc_sqlda(1);
    da->sqld = 1;
    da->sqlvar[0].sqltype = DT_INT;
    da->sqlvar[0].sqldata = &id;
    auto fetch = [&](const char* cursor, std::uint16_t orientation, int offset) {
        // The id is cleared first, so a fetch that returns no row cannot pass a check with the
        // value of the one before.
        id = 0;
        c.A.dbpp_fetch(&c.Ca, cursor, orientation, offset, da, 0, 0);
        return c.Code();
    };
    ASSERT_EQ(c.Commit(), 0);
    std::int16_t n = 0, m = 0;
    // Both queries return the same two rows in opposite order, so the first id fetched, 1 or 2,
    // tells which statement the cursor is reading.
    ASSERT_EQ(c.Prepare("SELECT id FROM item ORDER BY id", n), 0);
    ASSERT_EQ(c.Prepare("SELECT id FROM item ORDER BY id DESC", m), 0);
    // Each entry differs from the one before it in statement or options, so anything kept from the
    // previous declaration shows up. The last repeats the first, after an updatable cursor has
    // used the name.
    const struct {
        std::int16_t* statement;
        std::uint32_t options;
        int first, back; // the first row, and the code of a step back from the second row
    } declares[] = {
        {&n, CUR_READONLY | CUR_NOSCROLL, 1, -668},
        {&n, CUR_READONLY, 1, 0},
        {&m, CUR_READONLY | CUR_NOSCROLL, 2, -668},
        {&n, CUR_UPDATE, 1, 0},
        {&n, CUR_READONLY | CUR_NOSCROLL, 1, -668},
    };
    for (const auto& d : declares) {
        c.A.dbpp_declare(&c.Ca, "Again", nullptr, "test", d.statement, d.options);
        ASSERT_EQ(c.Code(), 0) << c.Message();
        c.A.dbpp_open(&c.Ca, "aGAIN", nullptr, "test", d.statement, nullptr, 0, 0, d.options);
        ASSERT_EQ(c.Code(), 0) << c.Message();
        // A keyset knows its count at open; a read-only cursor answers the table's estimate.
        EXPECT_EQ(c.Rows(), d.options == CUR_UPDATE ? 2 : -2) << "options " << d.options;
        EXPECT_EQ(fetch("AGAIN", CUR_RELATIVE, 1), 0);
        EXPECT_EQ(id, d.first) << "options " << d.options;
        EXPECT_EQ(fetch("again", CUR_RELATIVE, 1), 0);
        // Two fetches have reached the second row. Stepping back gives 0 on a scrolling cursor and
        // -668 on one declared with CUR_NOSCROLL.
        EXPECT_EQ(fetch("Again", CUR_RELATIVE, -1), d.back) << "options " << d.options;
        c.A.dbpp_close(&c.Ca, "Again");
    }
    EXPECT_EQ(fetch("Again", CUR_RELATIVE, 1), -180) << "closed";
    // The last declaration was over n, so dropping n takes the cursor with it and the code changes
    // from -180, not open, to -170, not known.
    c.Drop(n);
    EXPECT_EQ(fetch("Again", CUR_RELATIVE, 1), -170) << "its statement is gone";
    EXPECT_EQ(fetch("AGAIN", CUR_RELATIVE, 1), -170);
    c.Drop(m);
    c.A.free_sqlda(da);
}

TEST_F(Statements, ConnectionInfoReportsAnEngineVersionTheComponentsCanParse) {
    SQLDA* da = c.A.alloc_sqlda(1);
    char buf[64] = {};
    da->sqld = 1;
    da->sqlvar[0].sqltype = DT_STRING;
    da->sqlvar[0].sqllen = sizeof buf;
    da->sqlvar[0].sqldata = buf;
    ASSERT_EQ(c.A.db_connection_info(&c.Ca, 1, da), 1);
    // The major version before the first dot; never 6, whose servers leave a cursor elsewhere
    // after a short block and make the components compute positions differently.
    const int major = std::atoi(buf);
    EXPECT_GE(major, 7) << buf;
    EXPECT_NE(std::string(buf).find('.'), std::string::npos);
    c.A.free_sqlda(da);
}

TEST_F(Statements, NotConnectedAnswers101) {
    Client idle;
    EXPECT_EQ(idle.Exec("SELECT 1"), -101);
    std::int16_t n = 0;
    EXPECT_EQ(idle.Prepare("SELECT 1", n), -101);
    // Called directly with this client's own SQLCA, as a commit has to report the absent
    // connection just as Exec and Prepare do.
    idle.A.dbpp_commit(&idle.Ca, 0);
    EXPECT_EQ(idle.Code(), -101);
    EXPECT_EQ(idle.State(), "08003");
}

} // namespace
} // namespace enginetest
