// Dates, times and timestamps have one stored text per value whichever road they take into a
// table (a literal of INSERT or UPDATE, a host variable, a procedure's variable, ...), so equal
// values are equal texts and text order is value order; and a literal or host value of another
// spelling compared with such a column compares as the value it names. Checked through the C
// interface, the stored texts read back from the file with SQLite alone.
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/engine/EngineClient.h"
#include "tests/engine/poschange_Support.h"

namespace enginetest {
namespace {

// The size of data later becomes the variable's sqllen, so the bytes held here must be exactly
// what the engine is to be told about, a text's terminator included.
struct Host {
    std::int16_t type = DT_STRING;
    std::vector<char> data;
};

// The terminator is part of the data and so of the declared length: "2024-1-5" is sent as 9 bytes,
// 8 characters and the NUL.
Host Text(const std::string& s) {
    Host v{DT_STRING, std::vector<char>(s.begin(), s.end())};
    v.data.push_back('\0');
    return v;
}
// The value is copied as raw bytes in the machine's own order, and the 4 bytes of data give the
// sqllen that DT_INT is sent with.
Host Int(std::int32_t i) {
    Host v{DT_INT, std::vector<char>(4)};
    std::memcpy(v.data.data(), &i, 4);
    return v;
}

// Each test gets its own database and connection. The helpers cover the writing ways that need
// more than a plain statement (host values, positioned changes) and the two ways of reading back:
// Ids asks the engine, StoredTexts the file itself.
class DateTimeStorage : public ::testing::Test {
public:
    // A failed ASSERT here keeps the test body from running, so the tests can take the connection
    // as given.
    void SetUp() override {
        ASSERT_EQ(db.Status, 0);
        ASSERT_EQ(c.Connect(db.ConnectString()), 0) << c.Message();
    }

    // Builds a descriptor whose variables point straight into the buffers of values; nothing is
    // copied. The vector must therefore outlive the descriptor and not be changed while it is in
    // use, which is why it is taken by non-const reference. The caller releases the result with
    // free_sqlda. An empty vector gives a descriptor with sqld 0.
    SQLDA* Inputs(std::vector<Host>& values) {
        SQLDA* da = c.A.alloc_sqlda(static_cast<std::uint32_t>(values.size()));
        da->sqld = static_cast<std::int16_t>(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            SQLVAR& v = da->sqlvar[i];
            v.sqltype = values[i].type;
            v.sqllen = static_cast<std::uint16_t>(values[i].data.size());
            // sqlind is written through just below without being set here, so this relies on
            // alloc_sqlda having given each variable an indicator. Zero in it marks the value as
            // not null.
            v.sqldata = values[i].data.data();
            *v.sqlind = 0;
        }
        return da;
    }

    // Prepares, executes with the host values and drops the statement. The values come in by value
    // so that the buffers the descriptor points into live until the end of the call. A failing
    // prepare returns before anything is allocated.
    int Execute(const std::string& sql, std::vector<Host> values) {
        std::int16_t num = 0;
        if (c.Prepare(sql, num) != 0) return c.Code();
        SQLDA* in = Inputs(values);
        c.A.dbpp_execute_into(&c.Ca, nullptr, "test", &num, in, nullptr);
        // Taken before the clean-up, because Drop goes through the same client and the answer must
        // be the execution's own code.
        const int code = c.Code();
        c.A.free_sqlda(in);
        c.Drop(num);
        return code;
    }

    // The ids a query finds, opened with the host values (in the order fetched).
    std::vector<int> Ids(const std::string& sql, std::vector<Host> values = {}) {
        // A failure is reported by the EXPECT at the end and not to the caller, who then gets the
        // rows fetched so far, possibly none.
        std::vector<int> ids;
        std::int16_t num = 0;
        const std::string cursor = UniqueName("DT");
        SQLDA* in = Inputs(values);
        int rc = c.OpenCursor(cursor, sql, CUR_READONLY, num, nullptr, in);
        if (rc == 0) {
            std::int32_t id = 0;
            SQLDA* out = c.A.alloc_sqlda(1);
            // One integer column is bound, so the query has to give the id as its single column.
            out->sqld = 1;
            out->sqlvar[0].sqltype = DT_INT;
            out->sqlvar[0].sqllen = 4;
            out->sqlvar[0].sqldata = &id;
            for (;;) {
                // A relative step of 1 moves to the next row, and each fetch overwrites the same
                // id variable, so the value is copied into ids before the next step.
                c.A.dbpp_fetch(&c.Ca, cursor.c_str(), CUR_RELATIVE, 1, out, 0, 0);
                if (c.Code() != 0) break;
                ids.push_back(id);
            }
            // Code 100 is the normal end of the rows and counts as success; another code that
            // ended the loop is kept and fails the expectation below.
            rc = c.Code() == 100 ? 0 : c.Code();
            c.A.free_sqlda(out);
            c.A.dbpp_close(&c.Ca, cursor.c_str());
        }
        c.A.free_sqlda(in);
        // num stays 0 when opening gave no statement number, and then there is nothing to drop.
        if (num != 0) c.Drop(num);
        EXPECT_EQ(rc, 0) << c.Message() << " for " << sql;
        return ids;
    }

    // The stored texts of a column, read from the committed file with SQLite alone, by id.
    std::vector<std::string> StoredTexts(const std::string& table, const std::string& column) {
        // This is a second connection to the file, so it sees committed rows only: callers commit
        // before asking. If the file or the query can't be opened the result is empty, which the
        // callers' comparisons with expected texts show up.
        std::vector<std::string> out;
        sqlite3* file = nullptr;
        if (sqlite3_open_v2(db.File.c_str(), &file, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            // Type and value come in one string, so a NULL ("null|") differs from an empty text
            // ("text|") and a number stored in place of a text is noticed. Without the coalesce a
            // NULL would make the whole concatenation NULL, and the string below would be built
            // from a null pointer.
            const std::string sql = "SELECT typeof(" + column + ") || '|' || coalesce(" + column + ", '') FROM " + table +
                                    " ORDER BY id";
            if (sqlite3_prepare_v2(file, sql.c_str(), -1, &st, nullptr) == SQLITE_OK)
                while (sqlite3_step(st) == SQLITE_ROW)
                    out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
            // Finalizing a null statement does nothing, so this also holds when the prepare
            // failed; likewise the handle is closed below whether or not the open succeeded, as
            // SQLite asks.
            sqlite3_finalize(st);
        }
        sqlite3_close(file);
        return out;
    }

    // Through an updatable cursor: the row put into it, or (update) the row of the id fetched and
    // its value changed; the value sent as text, named by its column.
    int Positioned(const std::string& t, int id, const std::string& value, bool update) {
        // The cursor selects id and v, and the two kinds of change use it differently: an update
        // first fetches the row of the id to stand on it, an insert needs no current row and goes
        // straight to put_into. Returns the first code that isn't 0, so an update whose row isn't
        // found returns the fetch's code and changes nothing.
        std::int16_t num = 0;
        const std::string cursor = UniqueName("PZ");
        int rc = c.OpenCursor(cursor, "select id, v from " + t + (update ? " where id = " + std::to_string(id) : ""),
                              CUR_UPDATE, num);
        Slots slots(2);
        SQLDA* row = c.A.alloc_sqlda(2);
        row->sqld = 2;
        BindInt(row->sqlvar[0], slots.ints[0], &slots.inds[0]);
        BindText(row->sqlvar[1], slots.texts[1], &slots.inds[1]);
        if (rc == 0 && update) {
            c.A.dbpp_fetch(&c.Ca, cursor.c_str(), CUR_RELATIVE, 1, row, 0, 0);
            rc = c.Code();
        }
        if (rc == 0) {
            Slots in_slots(2);
            SQLDA* in = c.A.alloc_sqlda(2);
            // An update sends v alone, as variable 0; an insert sends id and v. The position of v
            // in the descriptor thus differs between the two, and the names set below say which
            // column each variable is for.
            in->sqld = update ? 1 : 2;
            // One byte more than the size, to take the terminator along. The slot's buffer must
            // have room for it, which the short spellings of these tests respect.
            std::memcpy(in_slots.texts[1].data(), value.c_str(), value.size() + 1);
            in_slots.ints[0] = id;
            if (update) {
                std::memcpy(in_slots.texts[0].data(), value.c_str(), value.size() + 1);
                BindText(in->sqlvar[0], in_slots.texts[0], &in_slots.inds[0]);
                SetName(in->sqlvar[0], "v");
                api.update(&c.Ca, cursor.c_str(), in);
            } else {
                BindInt(in->sqlvar[0], in_slots.ints[0], &in_slots.inds[0]);
                SetName(in->sqlvar[0], "id");
                BindText(in->sqlvar[1], in_slots.texts[1], &in_slots.inds[1]);
                SetName(in->sqlvar[1], "v");
                api.put_into(&c.Ca, cursor.c_str(), in, nullptr);
            }
            // Read before the frees, the close and the drop, so that what is returned is the
            // result of the change itself.
            rc = c.Code();
            c.A.free_sqlda(in);
        }
        c.A.free_sqlda(row);
        c.A.dbpp_close(&c.Ca, cursor.c_str());
        if (num != 0) c.Drop(num);
        return rc;
    }

    // The database is declared before the client, so it is constructed first and destroyed last:
    // the client is gone before the database it is connected to.
    TestDatabase db;
    Client c;
    CursorApi api;
};

// One value of a type in several spellings, the stored text they must all take, and a later
// value of the type (for order).
struct TypeCase {
    // This text goes unchanged into the CREATE TABLE and the procedure's parameter, so it must be
    // a type name the engine's SQL accepts.
    const char* type;
    std::vector<std::string> spellings;
    const char* stored;
    const char* later;
};

// The cases fix the form of a fraction: a zero one is left out ("10:30:00.000" is stored as
// "10:30:00"), another has six digits, and digits past the sixth are cut ("10:30:15.2500009" is
// stored as "10:30:15.250000"). Text order stays value order across both forms, since "10:30:00"
// is a prefix of "10:30:00.000001" and so sorts before it.
const TypeCase kTypes[] = {
    {"date", {"2024-01-05", "2024-1-5", "2024/01/05", " 2024-1-05 "}, "2024-01-05", "2024-01-06"},
    {"time",
     {"10:30:15.25", "10:30:15.250", "10:30:15.250000", "10:30:15.2500009", "10:30:15.25 AM"},
     "10:30:15.250000",
     "10:30:15.3"},
    {"time", {"10:30", "10:30:00", "10:30:00.000", "10:30 am"}, "10:30:00", "10:30:00.000001"},
    {"timestamp",
     {"2024-01-05 10:30:15.25", "2024-01-05 10:30:15.250", "2024-1-5 10:30:15.250000", "2024-01-05T10:30:15.250",
      "2024/01/05 10:30:15.25"},
     "2024-01-05 10:30:15.250000",
     "2024-01-05 10:30:15.26"},
    {"timestamp", {"2024-01-05", "2024-1-5 00:00", "2024-01-05 00:00:00.000"}, "2024-01-05 00:00:00",
     "2024-01-05 00:00:00.5"},
};

// The ways a value is written into column v of table t (id given).
struct Road {
    // Names the road in failure messages; write returns 0 on success and otherwise a nonzero code.
    const char* what;
    std::function<int(DateTimeStorage&, const std::string& table, int id, const std::string& value)> write;
};

// Doubles each single quote inside the text, so it's becomes 'it''s'.
std::string Quoted(const std::string& s) {
    std::string q = "'";
    for (char ch : s) q += ch == '\'' ? std::string("''") : std::string(1, ch);
    return q + "'";
}

// For each type every road writes every spelling under its own id, then one later value is added.
// With 15 roads and the 4 spellings of the date case, ids 1 to 60 hold the same value and id 61
// the later one. The file must show one text for the 60, and the queries must tell the two values
// apart whatever spelling they are asked with.
TEST_F(DateTimeStorage, EveryRoadStoresOneTextAndEverySpellingFindsIt) {
    const std::vector<Road> roads = {
        {"literal insert naming the columns",
         [](DateTimeStorage& f, const std::string& t, int id, const std::string& v) {
             return f.c.Exec("insert into " + t + " (id, v) values (" + std::to_string(id) + ", " + Quoted(v) + ")");
         }},
        {"literal insert by position",
         [](DateTimeStorage& f, const std::string& t, int id, const std::string& v) {
             return f.c.Exec("insert into " + t + " values (" + std::to_string(id) + ", " + Quoted(v) + ")");
         }},
        {"literal update",
         [](DateTimeStorage& f, const std::string& t, int id, const std::string& v) {
             // The row is first made with v left out, so that the update is what writes the value.
             if (int rc = f.c.Exec("insert into " + t + " (id) values (" + std::to_string(id) + ")")) return rc;
             return f.c.Exec("update " + t + " set v = " + Quoted(v) + " where id = " + std::to_string(id));
         }},
        {"host insert",
         [](DateTimeStorage& f, const std::string& t, int id, const std::string& v) {
             return f.Execute("insert into " + t + " (id, v) values (?, ?)", {Int(id), Text(v)});
         }},
        {"host update",
         [](DateTimeStorage& f, const std::string& t, int id, const std::string& v) {
             if (int rc = f.c.Exec("insert into " + t + " (id) values (" + std::to_string(id) + ")")) return rc;
             return f.Execute("update " + t + " set v = ? where id = ?", {Text(v), Int(id)});
         }},
        {"cast in an insert",
         [](DateTimeStorage& f, const std::string& t, int id, const std::string& v) {
             // A road is handed the table's name but not its type, so the type for the cast is
             // looked up in the catalog.
             const std::string type = f.c.Scalar("select coltype from sys.syscolumns where tname = '" + t +
                                                 "' and cname = 'v'");
             return f.c.Exec("insert into " + t + " (id, v) values (" + std::to_string(id) + ", cast(" + Quoted(v) +
                             " as " + type + "))");
         }},
        {"merge insert",
         [](DateTimeStorage& f, const std::string& t, int id, const std::string& v) {
             // The source is a single row holding the id. No row of the table has that id yet, so
             // the not-matched branch runs.
             return f.c.Exec("merge into " + t + " using (select " + std::to_string(id) +
                             " as k) s on " + t + ".id = s.k when not matched then insert (id, v) values (s.k, " +
                             Quoted(v) + ")");
         }},
        {"merge update",
         [](DateTimeStorage& f, const std::string& t, int id, const std::string& v) {
             // Here the row is made beforehand so that the merge finds it and takes the matched
             // branch.
             if (int rc = f.c.Exec("insert into " + t + " (id) values (" + std::to_string(id) + ")")) return rc;
             return f.c.Exec("merge into " + t + " using (select " + std::to_string(id) + " as k) s on " + t +
                             ".id = s.k when matched then update set v = " + Quoted(v));
         }},
        {"insert select",
         [](DateTimeStorage& f, const std::string& t, int id, const std::string& v) {
             return f.c.Exec("insert into " + t + " (id, v) select " + std::to_string(id) + ", " + Quoted(v));
         }},
        {"host insert select",
         [](DateTimeStorage& f, const std::string& t, int id, const std::string& v) {
             // The host values are items of a select list, so the statement ties the second one to
             // the date column by its position alone.
             return f.Execute("insert into " + t + " select ?, ? from dummy", {Int(id), Text(v)});
         }},
        {"host merge insert",
         [](DateTimeStorage& f, const std::string& t, int id, const std::string& v) {
             return f.Execute("merge into " + t + " using (select " + std::to_string(id) + " as k) s on " + t +
                                  ".id = s.k when not matched then insert (id, v) values (s.k, ?)",
                              {Text(v)});
         }},
        {"load table",
         [](DateTimeStorage& f, const std::string& t, int id, const std::string& v) {
             // Ids start again at 1 for each table, so a later table reuses the name; opening with
             // "w" empties the old file first.
             const std::string file = f.db.Dir.File("load" + std::to_string(id) + ".csv");
             FILE* out = std::fopen(file.c_str(), "w");
             if (!out) return -1;
             // The quotes keep the blanks of a spelling like " 2024-1-05 " inside the value.
             std::fprintf(out, "%d,'%s'\n", id, v.c_str());
             // Closing flushes the line to disk, which has to happen before the engine reads the
             // file.
             std::fclose(out);
             return f.c.Exec("load table " + t + " (id, v) from '" + file + "'");
         }},
        {"positioned insert",
         [](DateTimeStorage& f, const std::string& t, int id, const std::string& v) {
             return f.Positioned(t, id, v, false);
         }},
        {"positioned update",
         [](DateTimeStorage& f, const std::string& t, int id, const std::string& v) {
             if (int rc = f.c.Exec("insert into " + t + " (id) values (" + std::to_string(id) + ")")) return rc;
             return f.Positioned(t, id, v, true);
         }},
        {"procedure variable",
         [](DateTimeStorage& f, const std::string& t, int id, const std::string& v) {
             return f.c.Exec("call put_" + t + "(" + std::to_string(id) + ", " + Quoted(v) + ")");
         }},
    };
    // Tables are numbered and not named by type, because time and timestamp each occur in two
    // cases.
    int n = 0;
    for (const TypeCase& k : kTypes) {
        const std::string t = "dt" + std::to_string(n++);
        SCOPED_TRACE(t + " " + k.type);
        ASSERT_EQ(c.Exec("create table " + t + " (id integer primary key, v " + k.type + ")"), 0) << c.Message();
        // The parameter x has the column's type, so this road passes the text through a typed
        // variable before the insert.
        ASSERT_EQ(c.Exec("create procedure put_" + t + "(in i integer, in x " + k.type + ") begin insert into " +
                         t + " (id, v) values (i, x) end"),
                  0)
            << c.Message();
        std::vector<int> all;
        int id = 0;
        for (const Road& r : roads)
            for (const std::string& s : k.spellings) {
                ++id;
                EXPECT_EQ(r.write(*this, t, id, s), 0) << r.what << " of '" << s << "': " << c.Message();
                all.push_back(id);
            }
        const int later = ++id;
        ASSERT_EQ(Execute("insert into " + t + " (id, v) values (?, ?)", {Int(later), Text(k.later)}), 0);
        // StoredTexts reads through another connection and would not see the rows without this.
        ASSERT_EQ(c.Commit(), 0);

        // Rows come back by id and the later value has the highest one, so stored[i] belongs to
        // all[i]. Ids run through the spellings within each road, so the quotient names the road
        // and the remainder the spelling: in the date case i = 13 is road 3 (host insert) with
        // spelling 1 ("2024-1-5").
        const std::vector<std::string> stored = StoredTexts(t, "v");
        ASSERT_EQ(stored.size(), all.size() + 1);
        for (std::size_t i = 0; i < all.size(); ++i)
            EXPECT_EQ(stored[i], std::string("text|") + k.stored)
                << roads[i / k.spellings.size()].what << " of '" << k.spellings[i % k.spellings.size()] << "'";

        EXPECT_EQ(c.Scalar("select count(distinct v) from " + t), "2");
        EXPECT_EQ(c.Scalar("select count(*) from (select v from " + t + " group by v) g"), "2");
        // Each group is represented by its highest id, so the answer shows both that there are
        // just two groups and that the earlier value sorts first.
        EXPECT_EQ(Ids("select max(id) from " + t + " group by v order by v"),
                  (std::vector<int>{all.back(), later}));
        EXPECT_EQ(Ids("select b.id from " + t + " a join " + t + " b on a.v = b.v where a.id = 1 order by b.id"),
                  all);
        for (const std::string& s : k.spellings) {
            SCOPED_TRACE("spelling '" + s + "'");
            const std::string q = Quoted(s);
            EXPECT_EQ(Ids("select id from " + t + " where v = ? order by id", {Text(s)}), all);
            EXPECT_EQ(Ids("select id from " + t + " where ? = v order by id", {Text(s)}), all);
            EXPECT_EQ(Ids("select id from " + t + " where v = " + q + " order by id"), all);
            EXPECT_EQ(Ids("select id from " + t + " where " + q + " = v order by id"), all);
            // The 1999 value is held by no row, so the match has to come from the spelling.
            EXPECT_EQ(Ids("select id from " + t + " where v in ('1999-01-01', " + q + ") order by id"), all);
            EXPECT_EQ(Ids("select id from " + t + " where v between " + q + " and " + q + " order by id"), all);
            // Comparing raw texts would fail here: "10:30:15.250000" is greater than "10:30:15.25"
            // as text, so the equal rows would be found along with the later one.
            EXPECT_EQ(Ids("select id from " + t + " where v > " + q + " order by id"), std::vector<int>{later});
            EXPECT_EQ(Ids("select id from " + t + " where v > ? order by id", {Text(s)}), std::vector<int>{later});
            EXPECT_EQ(Ids("select id from " + t + " where v <= " + q + " order by id"), all);
            // The opposite trap: "2024-01-05" is less than "2024/01/05" as text because '-' sorts
            // before '/', though both name the same day.
            EXPECT_TRUE(Ids("select id from " + t + " where v < " + q).empty());
            EXPECT_TRUE(Ids("select id from " + t + " where v <> " + q + " and id <> " + std::to_string(later)).empty());
        }
    }
}

// The current moment stored by a column's default, by NOW() and by CURRENT TIME has the one text
// of its value: what a fetch as text shows with all six digits of fraction (less a zero fraction),
// and what a host value of it finds.
TEST_F(DateTimeStorage, TheCurrentMomentIsStoredInTheOneTextForm) {
    // Both formats are set to six digits so that a value fetched as text shows its whole fraction
    // and can be compared with the stored one.
    ASSERT_EQ(c.Exec("set temporary option time_format = 'HH:NN:SS.SSSSSS'"), 0) << c.Message();
    ASSERT_EQ(c.Exec("set temporary option timestamp_format = 'YYYY-MM-DD HH:NN:SS.SSSSSS'"), 0) << c.Message();
    ASSERT_EQ(c.Exec("create table now_t (id integer primary key, ts timestamp default current timestamp, "
                     "t time default current time, n timestamp)"),
              0)
        << c.Message();
    // Row 1 takes ts and t from the column defaults and leaves n NULL; row 2 gets its values from
    // expressions.
    ASSERT_EQ(c.Exec("insert into now_t (id) values (1)"), 0) << c.Message();
    ASSERT_EQ(c.Exec("insert into now_t (id, ts, t, n) values (2, now(), current time, current timestamp)"), 0)
        << c.Message();
    ASSERT_EQ(c.Commit(), 0);
    for (const char* column : {"ts", "t", "n"}) {
        SCOPED_TRACE(column);
        const std::vector<std::string> stored = StoredTexts("now_t", column);
        for (std::size_t row = 0; row < stored.size(); ++row) {
            const std::string id = std::to_string(row + 1);
            std::string shown = c.Scalar(std::string("select ") + column + " from now_t where id = " + id);
            if (shown == "<null>") continue;
            // The picture writes a zero fraction but the stored text has none, so the 7 characters
            // of ".000000" are removed: "10:30:00.000000" becomes "10:30:00".
            if (shown.size() > 7 && shown.compare(shown.size() - 7, 7, ".000000") == 0) shown.resize(shown.size() - 7);
            EXPECT_EQ(stored[row], "text|" + shown);
            // The id is part of the condition because both rows may hold the same moment.
            EXPECT_EQ(Ids(std::string("select id from now_t where ") + column + " = ? and id = " + id, {Text(shown)}),
                      std::vector<int>{static_cast<int>(row + 1)});
        }
    }
    // The loop skips NULLs, so this makes sure that row 2's n was really stored and not passed
    // over.
    EXPECT_EQ(c.Scalar("select count(*) from now_t where n is not null"), "1");
}

// CAST keeps a time's fraction and gives a timestamp's in six digits: what it stores is the
// column's one text. As text in a query it is written by time_format and timestamp_format.
TEST_F(DateTimeStorage, CastGivesTheStoredTextForm) {
    ASSERT_EQ(c.Exec("create table cast_t (id integer primary key, v time, w timestamp, d date)"), 0) << c.Message();
    ASSERT_EQ(c.Exec("insert into cast_t values (1, cast('10:30:15.25' as time), "
                     "cast('2024-1-5 10:30:15.25' as timestamp), cast('2024-1-5 10:30' as date)), "
                     "(2, cast('2024-01-05 10:30:15' as time), cast('2024-1-5' as timestamp), null)"),
              0)
        << c.Message();
    ASSERT_EQ(c.Commit(), 0);
    // A cast to time of a text with a date keeps just its time part, as row 2 shows.
    EXPECT_EQ(StoredTexts("cast_t", "v"), (std::vector<std::string>{"text|10:30:15.250000", "text|10:30:15"}));
    EXPECT_EQ(StoredTexts("cast_t", "w"),
              (std::vector<std::string>{"text|2024-01-05 10:30:15.250000", "text|2024-01-05 00:00:00"}));
    EXPECT_EQ(StoredTexts("cast_t", "d"), (std::vector<std::string>{"text|2024-01-05", "null|"}));

    // No format option is set in this test, and the query shows three digits of fraction, even for
    // a zero one: "10:30:15.000" where the column stores "10:30:15".
    EXPECT_EQ(c.Scalar("select cast('10:30:15.25' as time) || ''"), "10:30:15.250");
    EXPECT_EQ(c.Scalar("select cast('2024-01-05 10:30:15' as time) || ''"), "10:30:15.000");
    EXPECT_EQ(c.Scalar("select cast('2024-1-5 10:30:15.25' as timestamp) || ''"), "2024-01-05 10:30:15.250");
    EXPECT_EQ(c.Scalar("select cast('2024-1-5' as timestamp) || ''"), "2024-01-05 00:00:00.000");
    EXPECT_EQ(c.Scalar("select cast('2024-1-5 10:30' as date) || ''"), "2024-01-05");
}

// Raw SQLite on the database file, as a file written by an older engine holds its values.
void WriteFile(const std::string& file, const std::string& sql) {
    // The function returns void because ASSERT_EQ leaves it with a plain return. Opening without
    // the create flag makes a wrong path fail instead of producing a new empty file.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "") << " for " << sql;
    sqlite3_free(err);
    sqlite3_close(db);
}

// A database whose date columns hold values as an older engine kept literals: the next connection
// gives them their one stored text, once, without the table's triggers seeing it as a change, and
// leaves alone what is no value of the column's type or would lose part of itself.
TEST_F(DateTimeStorage, ValuesAnOlderEngineStoredAsTypedCompareAsTheirValues) {
    ASSERT_EQ(c.Exec("create table old (id integer primary key, d date, t time, ts timestamp, n varchar(10))"), 0)
        << c.Message();
    ASSERT_EQ(c.Exec("create table changes (id integer)"), 0) << c.Message();
    ASSERT_EQ(c.Commit(), 0);
    // The connection is ended before the file is written directly, and it is the next Connect that
    // has to find and convert the values.
    ASSERT_EQ(c.Disconnect(), 0);
    // Deleting the datetime_texts row makes the next connection treat the file as not converted
    // yet. The trigger reacts to updates, so these inserts leave changes empty and a row there
    // later can come from an update alone.
    WriteFile(db.File,
              "CREATE TRIGGER old_changed AFTER UPDATE ON old BEGIN INSERT INTO changes VALUES (new.id); END;"
              "INSERT INTO old VALUES (1, '2024-1-5', '10:30:15.25', '2024-01-05 10:30:15.250', '2024-1-5');"
              "INSERT INTO old VALUES (2, '2024-01-05', '10:30:15.250000', '2024-01-05 10:30:15.250000', 'x');"
              "INSERT INTO old VALUES (3, 'not a date', '25:00', '2024-01-05 13:45:00.000', 'y');"
              "INSERT INTO old VALUES (4, '2024-01-05 13:45', '2024-01-05 10:30', '2024-01-05', 'z');"
              "DELETE FROM sa_database WHERE name = 'datetime_texts';");
    Client again;
    ASSERT_EQ(again.Connect(db.ConnectString()), 0) << again.Message();
    // Row 3 is no date and stays. Row 4 has a time of day that a date would lose, so it stays as
    // well.
    EXPECT_EQ(StoredTexts("old", "d"),
              (std::vector<std::string>{"text|2024-01-05", "text|2024-01-05", "text|not a date", "text|2024-01-05 13:45"}));
    EXPECT_EQ(StoredTexts("old", "t"), (std::vector<std::string>{"text|10:30:15.250000", "text|10:30:15.250000",
                                                                 "text|25:00", "text|2024-01-05 10:30"}));
    // A bare date in a timestamp column loses nothing by becoming midnight, so row 4 is converted
    // here, unlike the date with a time in column d.
    EXPECT_EQ(StoredTexts("old", "ts"),
              (std::vector<std::string>{"text|2024-01-05 10:30:15.250000", "text|2024-01-05 10:30:15.250000",
                                        "text|2024-01-05 13:45:00", "text|2024-01-05 00:00:00"}));
    // A character column keeps what it was given.
    EXPECT_EQ(StoredTexts("old", "n")[0], "text|2024-1-5");
    EXPECT_EQ(again.Scalar("select count(*) from changes"), "0");
    EXPECT_EQ(again.Scalar("select count(*) from old where t = '10:30:15.25' and ts = '2024-1-5 10:30:15.25' "
                           "and d = '2024-01-05'"),
              "2");
    // The triggers are the table's again.
    ASSERT_EQ(again.Exec("update old set n = 'w' where id = 2"), 0) << again.Message();
    // One update gives one entry: the trigger fires again after the conversion, which itself added
    // none.
    EXPECT_EQ(again.Scalar("select count(*) from changes"), "1");
    ASSERT_EQ(again.Commit(), 0);
    // Done once: a value written the old way afterwards is not looked at again.
    ASSERT_EQ(again.Disconnect(), 0);
    // Converted, this would read "10:30:15.500000"; finding it unchanged after the third
    // connection shows that the conversion did not run again.
    WriteFile(db.File, "UPDATE old SET t = '10:30:15.5' WHERE id = 2");
    Client third;
    ASSERT_EQ(third.Connect(db.ConnectString()), 0) << third.Message();
    EXPECT_EQ(StoredTexts("old", "t")[1], "text|10:30:15.5");
}

} // namespace
} // namespace enginetest
