// Host values meeting table columns through the C interface: a value written into a column is
// stored in that column's form (read back from the file with SQLite's own typeof), one compared
// with a column finds the rows SQL Anywhere would find, and a value that has no form of its
// column's type is refused with -157 and nothing stored. Long values travel as the components
// send them: in a LONG BINARY connection variable grown piece by piece.
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/engine/EngineClient.h"

namespace enginetest {
namespace {

// An input value with its own storage, in one host type.
struct In {
    std::int16_t type = DT_STRING;
    std::vector<char> data;
};

In Text(const std::string& s) {
    In v{DT_STRING, std::vector<char>(s.begin(), s.end())};
    v.data.push_back('\0');
    return v;
}
In Bytes(const std::string& s) {
    In v{DT_BINARY, std::vector<char>(2 + s.size())};
    const auto n = static_cast<std::uint16_t>(s.size());
    std::memcpy(v.data.data(), &n, 2);
    std::memcpy(v.data.data() + 2, s.data(), s.size());
    return v;
}
In Int(std::int32_t i) {
    In v{DT_INT, std::vector<char>(4)};
    std::memcpy(v.data.data(), &i, 4);
    return v;
}
In Real(double d) {
    In v{DT_DOUBLE, std::vector<char>(8)};
    std::memcpy(v.data.data(), &d, 8);
    return v;
}
// A SQLDATETIME (month 1-12 here; the structure counts from 0).
In Stamp(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    SQLDATETIME t{};
    t.year = static_cast<std::uint16_t>(year);
    t.month = static_cast<std::uint8_t>(month - 1);
    t.day = static_cast<std::uint8_t>(day);
    t.hour = static_cast<std::uint8_t>(hour);
    t.minute = static_cast<std::uint8_t>(minute);
    t.second = static_cast<std::uint8_t>(second);
    In v{DT_TIMESTAMP_STRUCT, std::vector<char>(sizeof t)};
    std::memcpy(v.data.data(), &t, sizeof t);
    return v;
}
// A connection variable named in the input place (type 600).
In Variable(const std::string& name) {
    In v = Text(name);
    v.type = DT_VARIABLE;
    return v;
}

const std::string kLongText(20000, 'q');
const std::string kBinary("a\0b\xff", 4);

class TargetBinding : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(db.Status, 0);
        ASSERT_EQ(c.Connect(db.ConnectString()), 0) << c.Message();
    }

    // The SQLDA of the values (freed by the caller with free_sqlda).
    SQLDA* Inputs(std::vector<In>& values) {
        SQLDA* da = c.A.alloc_sqlda(static_cast<std::uint32_t>(values.size()));
        da->sqld = static_cast<std::int16_t>(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            SQLVAR& v = da->sqlvar[i];
            v.sqltype = values[i].type;
            v.sqllen = static_cast<std::uint16_t>(values[i].data.size());
            v.sqldata = values[i].data.data();
            *v.sqlind = 0;
        }
        return da;
    }

    // Prepares and executes `sql` with the values; answers the SQLCODE (rows in Affected).
    int Execute(const std::string& sql, std::vector<In> values) {
        std::int16_t num = 0;
        if (c.Prepare(sql, num) != 0) return c.Code();
        SQLDA* in = Inputs(values);
        c.A.dbpp_execute_into(&c.Ca, nullptr, "test", &num, in, nullptr);
        const int code = c.Code();
        Affected = c.Rows();
        c.A.free_sqlda(in);
        c.Drop(num);
        return code;
    }

    // The integers of a query's first column, opened with the values; `code` gets the first failure.
    std::vector<int> Ids(const std::string& sql, std::vector<In> values, int* code = nullptr,
                         std::uint32_t options = CUR_READONLY) {
        std::vector<int> ids;
        std::int16_t num = 0;
        const std::string cursor = UniqueName("PT");
        SQLDA* in = Inputs(values);
        int rc = c.OpenCursor(cursor, sql, options, num, nullptr, in);
        if (rc == 0) {
            std::int32_t id = 0;
            SQLDA* out = c.A.alloc_sqlda(1);
            out->sqld = 1;
            out->sqlvar[0].sqltype = DT_INT;
            out->sqlvar[0].sqllen = 4;
            out->sqlvar[0].sqldata = &id;
            for (;;) {
                c.A.dbpp_fetch(&c.Ca, cursor.c_str(), CUR_RELATIVE, 1, out, 0, 0);
                if (c.Code() != 0) break;
                ids.push_back(id);
            }
            rc = c.Code() == 100 ? 0 : c.Code();
            c.A.free_sqlda(out);
            c.A.dbpp_close(&c.Ca, cursor.c_str());
        }
        c.A.free_sqlda(in);
        if (num != 0) c.Drop(num);
        if (code)
            *code = rc;
        else
            EXPECT_EQ(rc, 0) << c.Message() << " for " << sql;
        return ids;
    }

    // A long value sent the components' way: a LONG BINARY variable, emptied, then grown with
    // SET v = v || :piece, one binary piece of at most 32765 bytes per statement.
    void SendLong(const std::string& var, const std::string& value) {
        ASSERT_EQ(c.Exec("create variable " + var + " long binary"), 0) << c.Message();
        ASSERT_EQ(c.Exec("set " + var + " = ''"), 0) << c.Message();
        for (std::size_t pos = 0; pos < value.size(); pos += 32765)
            ASSERT_EQ(Execute("set " + var + " = " + var + " || :piece", {Bytes(value.substr(pos, 32765))}),
                      0)
                << c.Message();
    }

    // "typeof|value" of one stored value, read from the committed file with SQLite alone; a value
    // longer than 100 bytes shows as its length, a shorter blob in hex.
    std::string Stored(const std::string& table, const std::string& column, int id) {
        const std::string& v = column;
        const std::string sql = "SELECT typeof(" + v + ") || '|' || CASE WHEN length(CAST(" + v +
                                " AS BLOB)) > 100 THEN 'length ' || length(CAST(" + v +
                                " AS BLOB)) WHEN typeof(" + v + ") = 'blob' THEN hex(" + v + ") ELSE " + v +
                                " END FROM " + table + " WHERE id = " + std::to_string(id);
        sqlite3* file = nullptr;
        std::string out = "<no row>";
        if (sqlite3_open_v2(db.File.c_str(), &file, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(file, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
                out = std::string("<") + sqlite3_errmsg(file) + ">";
            else if (sqlite3_step(st) == SQLITE_ROW)
                out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            sqlite3_finalize(st);
        }
        sqlite3_close(file);
        return out;
    }

    TestDatabase db;
    Client c;
    int Affected = 0;
};

struct StoreCase {
    const char* what;
    const char* column_type;
    In value;
    const char* stored; // typeof|value as Stored shows it
};

// Every value is written three ways (INSERT naming the column, INSERT by position, UPDATE ... SET)
// and must arrive in the same form each time.
TEST_F(TargetBinding, AWrittenValueTakesTheFormOfItsColumn) {
    SendLong("longtext", kLongText);
    SendLong("longbytes", kBinary);
    std::string big(40000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    SendLong("bigbytes", big);
    const StoreCase cases[] = {
        {"long text in a long binary variable", "long varchar", Variable("longtext"), "text|length 20000"},
        {"binary value into text", "long varchar", Bytes("abc"), "text|abc"},
        {"binary into binary", "long binary", Bytes(kBinary), "blob|610062FF"},
        {"binary variable into binary", "long binary", Variable("longbytes"), "blob|610062FF"},
        {"long binary variable into binary", "long binary", Variable("bigbytes"), "blob|length 40000"},
        {"text into binary", "long binary", Text("abc"), "blob|616263"},
        {"digits into binary", "varbinary(10)", Text("123"), "blob|313233"},
        {"integer into text", "varchar(20)", Int(42), "text|42"},
        {"digits into integer", "integer", Text("42"), "integer|42"},
        {"text into double", "double", Text("1.5"), "real|1.5"},
        {"integer into bit", "bit", Int(5), "integer|1"},
        {"midnight into timestamp", "timestamp", Stamp(2024, 2, 29), "text|2024-02-29 00:00:00"},
        {"moment into timestamp", "timestamp", Stamp(2024, 2, 29, 13, 45, 6), "text|2024-02-29 13:45:06"},
        {"date text into timestamp", "timestamp", Text("2024-02-29"), "text|2024-02-29 00:00:00"},
        {"midnight into date", "date", Stamp(2024, 2, 29), "text|2024-02-29"},
        {"moment into date", "date", Text("2024-02-29 13:45"), "text|2024-02-29"},
        {"short time text into time", "time", Text("9:05"), "text|09:05:00"},
        // NEWID() makes text, so a uniqueidentifier column keeps the text it is sent.
        {"uuid text into uniqueidentifier", "uniqueidentifier", Text("0f8fad5b-d9cb-469f-a165-70867728950e"),
         "text|0f8fad5b-d9cb-469f-a165-70867728950e"},
        // Its 16 bytes, and its text in capitals or braces, are kept as that same text.
        {"uuid bytes into uniqueidentifier", "uniqueidentifier",
         Bytes(std::string("\x0f\x8f\xad\x5b\xd9\xcb\x46\x9f\xa1\x65\x70\x86\x77\x28\x95\x0e", 16)),
         "text|0f8fad5b-d9cb-469f-a165-70867728950e"},
        {"capital uuid text into uniqueidentifier", "uniqueidentifier",
         Text("{0F8FAD5B-D9CB-469F-A165-70867728950E}"), "text|0f8fad5b-d9cb-469f-a165-70867728950e"},
    };
    int table = 0;
    for (const StoreCase& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string t = "st" + std::to_string(table++);
        ASSERT_EQ(c.Exec("create table " + t + " (id integer primary key, v " + k.column_type + ")"), 0)
            << c.Message();
        EXPECT_EQ(Execute("insert into " + t + " (id, v) values (1, ?)", {k.value}), 0) << c.Message();
        EXPECT_EQ(Execute("insert into " + t + " values (?, ?)", {Int(2), k.value}), 0) << c.Message();
        ASSERT_EQ(c.Exec("insert into " + t + " (id) values (3)"), 0) << c.Message();
        EXPECT_EQ(Execute("update " + t + " set v = ? where id = 3", {k.value}), 0) << c.Message();
        EXPECT_EQ(Affected, 1);
        ASSERT_EQ(c.Commit(), 0);
        for (int id : {1, 2, 3})
            EXPECT_EQ(Stored(t, "v", id), k.stored) << "row " << id;
    }
}

TEST_F(TargetBinding, AValueWithoutAFormOfItsColumnIsRefusedAndNothingIsStored) {
    const StoreCase cases[] = {
        {"letters into integer", "integer", Text("abc"), ""},
        {"out of a smallint's range", "smallint", Int(70000), ""},
        {"too many digits for the precision", "numeric(4,2)", Text("123.4"), ""},
        {"no date", "date", Text("not a date"), ""},
        {"a time into a timestamp", "timestamp", Text("10:30"), ""},
        {"no uuid", "uniqueidentifier", Text("0f8fad5b-d9cb-469f-a165-70867728950"), ""},
        {"fifteen bytes for a uuid", "uniqueidentifier", Bytes(std::string(15, '\x01')), ""},
    };
    int table = 0;
    for (const StoreCase& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string t = "bad" + std::to_string(table++);
        ASSERT_EQ(c.Exec("create table " + t + " (id integer primary key, v " + k.column_type + ")"), 0)
            << c.Message();
        EXPECT_EQ(Execute("insert into " + t + " (id, v) values (1, ?)", {k.value}), -157);
        EXPECT_EQ(Execute("insert into " + t + " values (?, ?)", {Int(2), k.value}), -157);
        ASSERT_EQ(c.Exec("insert into " + t + " (id) values (3)"), 0) << c.Message();
        EXPECT_EQ(Execute("update " + t + " set v = ? where id = 3", {k.value}), -157);
        ASSERT_EQ(c.Commit(), 0);
        EXPECT_EQ(c.Scalar("select count(*) from " + t + " where v is not null"), "0");
        EXPECT_EQ(c.Scalar("select count(*) from " + t), "1");
    }
}

struct FindCase {
    const char* sql;
    In value;
    std::vector<int> ids;
};

TEST_F(TargetBinding, AComparedValueFindsTheRowsItEquals) {
    ASSERT_EQ(c.Exec("create table cmp (id integer primary key, l long varchar, b long binary, ts timestamp, "
                     "d date, n integer)"),
              0)
        << c.Message();
    ASSERT_EQ(c.Exec("insert into cmp values (1, '" + kLongText +
                     "', 0x6100620f, '2024-02-29 00:00:00', "
                     "'2024-02-29', 2)"),
              0)
        << c.Message();
    ASSERT_EQ(c.Exec("insert into cmp values (2, 'short', 0x616263, '2023-01-01 08:00:00', '2023-01-01', 1)"),
              0);
    ASSERT_EQ(c.Commit(), 0);
    SendLong("longtext", kLongText);
    SendLong("pattern", std::string(500, 'q') + "%");
    const FindCase cases[] = {
        {"select id from cmp where l = ?", Variable("longtext"), {1}},
        {"select id from cmp where ? = l", Variable("longtext"), {1}},
        {"select id from cmp where l <> ? order by id", Variable("longtext"), {2}},
        {"select c.id from cmp as c where c.l = ?", Variable("longtext"), {1}},
        {"select id from cmp where l in (?, 'none')", Variable("longtext"), {1}},
        {"select id from cmp where l like ?", Variable("pattern"), {1}},
        {"select id from cmp where l = ?", Bytes("short"), {2}},
        {"select id from cmp where b = ?", Bytes(std::string("a\0b\x0f", 4)), {1}},
        {"select id from cmp where b = ?", Text("abc"), {2}},
        {"select id from cmp where ts = ?", Stamp(2024, 2, 29), {1}},
        {"select id from cmp where ts = ?", Text("2024-02-29"), {1}},
        {"select id from cmp where ts between ? and '2024-03-01'", Stamp(2024, 2, 29), {1}},
        {"select id from cmp where d = ?", Stamp(2024, 2, 29), {1}},
        // A date is its day's midnight: earlier than ten o'clock that day, so nothing of the
        // moment may be cut away before the comparison.
        {"select id from cmp where d < ? order by id", Stamp(2024, 2, 29, 10), {1, 2}},
        {"select id from cmp where d = ?", Stamp(2024, 2, 29, 10), {}},
        // Numbers compare by value: 2 < 2.5 (an integer column does not turn 2.5 into 2).
        {"select id from cmp where n < ? order by id", Real(2.5), {1, 2}},
        {"select id from cmp where n = ?", Text("2"), {1}},
        {"select id from cmp where id in (select id from cmp where l = ?)", Variable("longtext"), {1}},
    };
    for (const FindCase& k : cases)
        EXPECT_EQ(Ids(k.sql, {k.value}), k.ids) << k.sql;
    // An updatable cursor reads each row again by its key with the same bound values.
    for (const FindCase& k : cases)
        EXPECT_EQ(Ids(k.sql, {k.value}, nullptr, CUR_UPDATE), k.ids) << "updatable: " << k.sql;
}

TEST_F(TargetBinding, AConnectionVariableNamedInTheTextMeetsItsColumnToo) {
    ASSERT_EQ(c.Exec("create table memo (id integer primary key, l long varchar)"), 0);
    SendLong("blobparam1", kLongText);
    ASSERT_EQ(c.Exec("insert into memo (id, l) values (1, blobparam1)"), 0) << c.Message();
    ASSERT_EQ(c.Exec("insert into memo values (2, blobparam1)"), 0) << c.Message();
    ASSERT_EQ(c.Commit(), 0);
    EXPECT_EQ(Stored("memo", "l", 1), "text|length 20000");
    EXPECT_EQ(Stored("memo", "l", 2), "text|length 20000");
    EXPECT_EQ(Ids("select id from memo where l = blobparam1 order by id", {}), (std::vector<int>{1, 2}));
    ASSERT_EQ(c.Exec("delete from memo where l = blobparam1"), 0) << c.Message();
    EXPECT_EQ(c.Rows(), 2);
}

TEST_F(TargetBinding, AStatementExecutedAgainBindsEachExecutionsOwnValues) {
    // One prepared INSERT executed with texts and binaries of every length around the short-string
    // size, NULLs between them, and the same variables rewritten before each execution: every row
    // holds the values of its own execution.
    ASSERT_EQ(c.Exec("CREATE TABLE rep (id INT PRIMARY KEY, s VARCHAR(60), b LONG BINARY, d DATE)"), 0)
        << c.Message();
    std::int16_t num = 0;
    ASSERT_EQ(c.Prepare("INSERT INTO rep (id, s, b, d) VALUES (?, ?, ?, ?)", num), 0) << c.Message();
    std::vector<In> values = {Int(0), Text(std::string(40, ' ')), Bytes(std::string(40, ' ')), Text("2000-01-01")};
    SQLDA* in = Inputs(values);
    auto text_of = [](int k) { return std::string(static_cast<std::size_t>(k), static_cast<char>('a' + k % 26)); };
    auto date_of = [](int k) { return "2024-03-" + std::string(k % 28 + 1 < 10 ? "0" : "") + std::to_string(k % 28 + 1); };
    for (int k = 0; k < 40; ++k) {
        std::memcpy(values[0].data.data(), &k, 4);
        const std::string s = text_of(k), b = "\x01" + text_of(39 - k), d = date_of(k);
        std::memcpy(values[1].data.data(), s.c_str(), s.size() + 1);
        const auto n = static_cast<std::uint16_t>(b.size());
        std::memcpy(values[2].data.data(), &n, 2);
        std::memcpy(values[2].data.data() + 2, b.data(), b.size());
        std::memcpy(values[3].data.data(), d.c_str(), d.size() + 1);
        *in->sqlvar[1].sqlind = k % 7 == 3 ? -1 : 0; // now and then a NULL text
        c.A.dbpp_execute_into(&c.Ca, nullptr, "test", &num, in, nullptr);
        ASSERT_EQ(c.Code(), 0) << c.Message() << " at " << k;
    }
    c.A.free_sqlda(in);
    c.Drop(num);
    ASSERT_EQ(c.Commit(), 0);
    for (int k = 0; k < 40; ++k) {
        EXPECT_EQ(Stored("rep", "coalesce(s, '<null>')", k), "text|" + (k % 7 == 3 ? std::string("<null>") : text_of(k)))
            << k;
        std::string hex = "01";
        for (char ch : text_of(39 - k)) {
            static const char* const kHex = "0123456789ABCDEF";
            hex += kHex[static_cast<unsigned char>(ch) >> 4];
            hex += kHex[static_cast<unsigned char>(ch) & 15];
        }
        EXPECT_EQ(Stored("rep", "b", k), "blob|" + hex) << k;
        EXPECT_EQ(Stored("rep", "d", k), "text|" + date_of(k)) << k;
    }
    // A query prepared once and opened again with other texts in the same variables finds each
    // text's rows, through a streaming cursor and through a keyset that reads every row again
    // with the values it was opened with.
    for (const std::uint32_t options : {std::uint32_t{CUR_READONLY}, std::uint32_t{CUR_UPDATE}}) {
        std::int16_t q = 0;
        ASSERT_EQ(c.Prepare("SELECT id FROM rep WHERE s = ? OR s = ? ORDER BY id", q), 0) << c.Message();
        const std::string cursor = UniqueName("RB");
        c.A.dbpp_declare(&c.Ca, cursor.c_str(), nullptr, "test", &q, options);
        ASSERT_EQ(c.Code(), 0) << c.Message();
        std::vector<In> keys = {Text(std::string(40, ' ')), Text(std::string(40, ' '))};
        SQLDA* kin = Inputs(keys);
        std::int32_t id = 0;
        SQLDA* out = c.A.alloc_sqlda(1);
        out->sqld = 1;
        out->sqlvar[0].sqltype = DT_INT;
        out->sqlvar[0].sqllen = 4;
        out->sqlvar[0].sqldata = &id;
        for (int k : {8, 22, 33, 1}) {
            for (int j = 0; j < 2; ++j) {
                const std::string t = text_of(k + j);
                std::memcpy(keys[static_cast<std::size_t>(j)].data.data(), t.c_str(), t.size() + 1);
            }
            c.A.dbpp_open(&c.Ca, cursor.c_str(), nullptr, "test", &q, kin, 0, 0, options);
            ASSERT_EQ(c.Code(), 0) << c.Message();
            std::vector<int> ids;
            // Forward, then the first row again: a keyset reads it anew.
            for (c.A.dbpp_fetch(&c.Ca, cursor.c_str(), CUR_RELATIVE, 1, out, 0, 0); c.Code() == 0;
                 c.A.dbpp_fetch(&c.Ca, cursor.c_str(), CUR_RELATIVE, 1, out, 0, 0))
                ids.push_back(id);
            EXPECT_EQ(c.Code(), 100) << c.Message();
            EXPECT_EQ(ids, (std::vector<int>{k, k + 1})) << "options " << options << " key " << k;
            if (options == CUR_UPDATE) {
                c.A.dbpp_fetch(&c.Ca, cursor.c_str(), CUR_ABSOLUTE, 1, out, 0, 0);
                EXPECT_EQ(c.Code(), 0) << c.Message();
                EXPECT_EQ(id, k);
            }
            c.A.dbpp_close(&c.Ca, cursor.c_str());
        }
        c.A.free_sqlda(out);
        c.A.free_sqlda(kin);
        c.Drop(q);
    }
}

TEST_F(TargetBinding, ACursorReadingOnAfterItsSnapshotWasReleasedKeepsItsTextValue) {
    // A cursor opened with a text host value stands in an old snapshot when another connection
    // commits; this connection's next write makes it let go of that snapshot, and reading on
    // passes over the rows before its position again with the value it was opened with.
    ASSERT_EQ(c.Exec("CREATE TABLE snap (id INT PRIMARY KEY, label VARCHAR(40))"), 0) << c.Message();
    ASSERT_EQ(c.Exec("CREATE TABLE side (id INT PRIMARY KEY)"), 0) << c.Message();
    ASSERT_EQ(c.Exec("INSERT INTO snap WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40) "
                     "SELECT i, CASE WHEN i % 2 = 0 THEN 'an even row with a long label' ELSE 'odd' END FROM n"),
              0)
        << c.Message();
    ASSERT_EQ(c.Commit(), 0);
    std::int16_t q = 0;
    ASSERT_EQ(c.Prepare("SELECT id FROM snap WHERE label = ? ORDER BY id", q), 0) << c.Message();
    std::vector<In> key = {Text("an even row with a long label")};
    SQLDA* in = Inputs(key);
    c.A.dbpp_open(&c.Ca, "SNAP", nullptr, "test", &q, in, 0, 0, CUR_READONLY);
    ASSERT_EQ(c.Code(), 0) << c.Message();
    std::int32_t id = 0;
    SQLDA* out = c.A.alloc_sqlda(1);
    out->sqld = 1;
    out->sqlvar[0].sqltype = DT_INT;
    out->sqlvar[0].sqllen = 4;
    out->sqlvar[0].sqldata = &id;
    std::vector<int> ids;
    for (int k = 0; k < 5; ++k) {
        c.A.dbpp_fetch(&c.Ca, "SNAP", CUR_RELATIVE, 1, out, 0, 0);
        ASSERT_EQ(c.Code(), 0) << c.Message();
        ids.push_back(id);
    }
    Client other;
    ASSERT_EQ(other.Connect(db.ConnectString()), 0) << other.Message();
    ASSERT_EQ(other.Exec("INSERT INTO snap VALUES (100, 'an even row with a long label')"), 0) << other.Message();
    ASSERT_EQ(other.Commit(), 0) << other.Message();
    ASSERT_EQ(c.Exec("INSERT INTO side VALUES (1)"), 0) << c.Message();
    for (;;) {
        c.A.dbpp_fetch(&c.Ca, "SNAP", CUR_RELATIVE, 1, out, 0, 0);
        if (c.Code() != 0) break;
        ids.push_back(id);
    }
    EXPECT_EQ(c.Code(), 100) << c.Message();
    std::vector<int> want;
    for (int i = 2; i <= 40; i += 2) want.push_back(i);
    // The row the other connection committed is there when the read begins afresh.
    want.push_back(100);
    EXPECT_EQ(ids, want);
    c.A.dbpp_close(&c.Ca, "SNAP");
    c.A.free_sqlda(out);
    c.A.free_sqlda(in);
    c.Drop(q);
    ASSERT_EQ(c.Rollback(), 0);
}

TEST_F(TargetBinding, ATemporaryTableIsATargetLikeAnyOther) {
    ASSERT_EQ(
        c.Exec("declare local temporary table tmp (id integer primary key, l long varchar, ts timestamp)"), 0)
        << c.Message();
    SendLong("longtext", kLongText);
    ASSERT_EQ(Execute("insert into tmp values (1, ?, ?)", {Variable("longtext"), Stamp(2024, 2, 29)}), 0)
        << c.Message();
    EXPECT_EQ(c.Scalar("select typeof(l) || ' ' || length(l) || ' ' || ts from tmp"),
              "text 20000 2024-02-29 00:00:00.000");
    EXPECT_EQ(Ids("select id from tmp where l = ? and ts = ?", {Variable("longtext"), Text("2024-02-29")}),
              std::vector<int>{1});
}

TEST_F(TargetBinding, AComparisonThatCannotConvertIsRefused) {
    ASSERT_EQ(c.Exec("create table cmp (id integer primary key, d date, l long varchar)"), 0);
    ASSERT_EQ(c.Exec("insert into cmp values (1, '2024-02-29', 'x')"), 0);
    int code = 0;
    Ids("select id from cmp where d = ?", {Text("not a date")}, &code);
    EXPECT_EQ(code, -157);
    // A pattern is text whatever the column: LIKE on a date column matches its text.
    EXPECT_EQ(Ids("select id from cmp where d like ?", {Text("2024-%")}), std::vector<int>{1});
}

} // namespace
} // namespace enginetest
