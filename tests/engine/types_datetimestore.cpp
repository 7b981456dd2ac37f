// Dates, times and timestamps have one stored text per value whichever road they take into a
// table (a literal of INSERT or UPDATE, a host variable, a procedure's variable, ...), so equal
// values are equal texts and text order is value order; and a literal or host value of another
// spelling compared with such a column compares as the value it names. Checked through the C
// interface, the stored texts read back from the file with SQLite alone.
#include <sqlite3.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/engine/EngineClient.h"

namespace enginetest {
namespace {

struct Host {
    std::int16_t type = DT_STRING;
    std::vector<char> data;
};

Host Text(const std::string& s) {
    Host v{DT_STRING, std::vector<char>(s.begin(), s.end())};
    v.data.push_back('\0');
    return v;
}
Host Int(std::int32_t i) {
    Host v{DT_INT, std::vector<char>(4)};
    std::memcpy(v.data.data(), &i, 4);
    return v;
}

class DateTimeStorage : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_EQ(db.Status, 0);
        ASSERT_EQ(c.Connect(db.ConnectString()), 0) << c.Message();
    }

    SQLDA* Inputs(std::vector<Host>& values) {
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

    int Execute(const std::string& sql, std::vector<Host> values) {
        std::int16_t num = 0;
        if (c.Prepare(sql, num) != 0) return c.Code();
        SQLDA* in = Inputs(values);
        c.A.dbpp_execute_into(&c.Ca, nullptr, "test", &num, in, nullptr);
        const int code = c.Code();
        c.A.free_sqlda(in);
        c.Drop(num);
        return code;
    }

    // The ids a query finds, opened with the host values (in the order fetched).
    std::vector<int> Ids(const std::string& sql, std::vector<Host> values = {}) {
        std::vector<int> ids;
        std::int16_t num = 0;
        const std::string cursor = UniqueName("DT");
        SQLDA* in = Inputs(values);
        int rc = c.OpenCursor(cursor, sql, CUR_READONLY, num, nullptr, in);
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
        EXPECT_EQ(rc, 0) << c.Message() << " for " << sql;
        return ids;
    }

    // The stored texts of a column, read from the committed file with SQLite alone, by id.
    std::vector<std::string> StoredTexts(const std::string& table, const std::string& column) {
        std::vector<std::string> out;
        sqlite3* file = nullptr;
        if (sqlite3_open_v2(db.File.c_str(), &file, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            const std::string sql = "SELECT typeof(" + column + ") || '|' || " + column + " FROM " + table +
                                    " ORDER BY id";
            if (sqlite3_prepare_v2(file, sql.c_str(), -1, &st, nullptr) == SQLITE_OK)
                while (sqlite3_step(st) == SQLITE_ROW)
                    out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
            sqlite3_finalize(st);
        }
        sqlite3_close(file);
        return out;
    }

    TestDatabase db;
    Client c;
};

// One value of a type in several spellings, the stored text they must all take, and a later
// value of the type (for order).
struct TypeCase {
    const char* type;
    std::vector<std::string> spellings;
    const char* stored;
    const char* later;
};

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
    const char* what;
    std::function<int(DateTimeStorage&, const std::string& table, int id, const std::string& value)> write;
};

std::string Quoted(const std::string& s) {
    std::string q = "'";
    for (char ch : s) q += ch == '\'' ? std::string("''") : std::string(1, ch);
    return q + "'";
}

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
        {"procedure variable",
         [](DateTimeStorage& f, const std::string& t, int id, const std::string& v) {
             return f.c.Exec("call put_" + t + "(" + std::to_string(id) + ", " + Quoted(v) + ")");
         }},
    };
    int n = 0;
    for (const TypeCase& k : kTypes) {
        const std::string t = "dt" + std::to_string(n++);
        SCOPED_TRACE(t + " " + k.type);
        ASSERT_EQ(c.Exec("create table " + t + " (id integer primary key, v " + k.type + ")"), 0) << c.Message();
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
        ASSERT_EQ(c.Commit(), 0);

        const std::vector<std::string> stored = StoredTexts(t, "v");
        ASSERT_EQ(stored.size(), all.size() + 1);
        for (std::size_t i = 0; i < all.size(); ++i)
            EXPECT_EQ(stored[i], std::string("text|") + k.stored)
                << roads[i / k.spellings.size()].what << " of '" << k.spellings[i % k.spellings.size()] << "'";

        EXPECT_EQ(c.Scalar("select count(distinct v) from " + t), "2");
        EXPECT_EQ(c.Scalar("select count(*) from (select v from " + t + " group by v) g"), "2");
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
            EXPECT_EQ(Ids("select id from " + t + " where v in ('1999-01-01', " + q + ") order by id"), all);
            EXPECT_EQ(Ids("select id from " + t + " where v between " + q + " and " + q + " order by id"), all);
            EXPECT_EQ(Ids("select id from " + t + " where v > " + q + " order by id"), std::vector<int>{later});
            EXPECT_EQ(Ids("select id from " + t + " where v > ? order by id", {Text(s)}), std::vector<int>{later});
            EXPECT_EQ(Ids("select id from " + t + " where v <= " + q + " order by id"), all);
            EXPECT_TRUE(Ids("select id from " + t + " where v < " + q).empty());
            EXPECT_TRUE(Ids("select id from " + t + " where v <> " + q + " and id <> " + std::to_string(later)).empty());
        }
    }
}

} // namespace
} // namespace enginetest
