// A bare name in a client statement that is both a connection variable and a column of a table the
// statement names is the column; only a name no such table has is the variable. Checked through the
// C interface: reads, filters, changes, joins, subqueries, INSERT ... VALUES (whose target's columns
// are not in scope), and an updatable cursor that must stay updatable.
#include <string>
#include <vector>

#include "tests/engine/poschange_Support.h"

namespace enginetest {
namespace {

class VarCol : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(db.Status, 0);
        ASSERT_EQ(c.Connect(db.ConnectString()), 0) << c.Message();
        for (const char* sql : {
                 "CREATE TABLE blobs (id INTEGER NOT NULL PRIMARY KEY, data VARCHAR(40))",
                 "INSERT INTO blobs (id, data) VALUES (1, 'column-1'), (2, 'column-2')",
                 "CREATE TABLE notes (id INTEGER NOT NULL PRIMARY KEY, note VARCHAR(20))",
                 "INSERT INTO notes (id, note) VALUES (1, 'note-1'), (2, 'note-2')",
                 "COMMIT",
                 // Variables named like columns, and one that no table has.
                 "CREATE VARIABLE data VARCHAR(40)",
                 "SET data = 'variable'",
                 "CREATE VARIABLE note VARCHAR(20)",
                 "SET note = 'note-variable'",
                 "CREATE VARIABLE wanted VARCHAR(40)",
                 "SET wanted = 'column-2'",
             })
            ASSERT_EQ(c.Exec(sql), 0) << sql << ": " << c.Message();
    }

    std::vector<std::string> Column(const std::string& sql) {
        std::vector<std::string> out;
        for (const Row& r : c.Query(sql))
            out.push_back(r.empty() || !r[0] ? "<null>" : *r[0]);
        return out;
    }

    TestDatabase db;
    Client c;
};

struct ReadCase {
    const char* what;
    const char* sql;
    std::vector<std::string> expected;
};

TEST_F(VarCol, ReadsResolveToTheColumnUnlessNoTableHasTheName) {
    const std::vector<ReadCase> cases = {
        {"select list", "SELECT data FROM blobs ORDER BY id", {"column-1", "column-2"}},
        {"any case of the name", "SELECT DATA FROM blobs ORDER BY id", {"column-1", "column-2"}},
        {"owner-qualified table", "SELECT data FROM DBA.blobs ORDER BY id", {"column-1", "column-2"}},
        {"where compares the column",
         "SELECT id FROM blobs WHERE data = 'column-' || id ORDER BY id",
         {"1", "2"}},
        {"where with a literal", "SELECT id FROM blobs WHERE data = 'column-2'", {"2"}},
        {"join: the column of the second table",
         "SELECT b.id || ':' || note FROM blobs b JOIN notes n ON n.id = b.id "
         "ORDER BY b.id",
         {"1:note-1", "2:note-2"}},
        {"subquery names the table", "SELECT (SELECT max(data) FROM blobs)", {"column-2"}},
        {"a variable no table has still binds", "SELECT id FROM blobs WHERE data = wanted", {"2"}},
        {"no table: the variable", "SELECT data || '/' || note", {"variable/note-variable"}},
        {"a table without the column: the variable",
         "SELECT data || '@' || id FROM notes ORDER BY id",
         {"variable@1", "variable@2"}},
    };
    for (const auto& k : cases)
        EXPECT_EQ(Column(k.sql), k.expected) << k.what << ": " << k.sql;
}

struct ChangeCase {
    const char* what;
    const char* sql;
    int rows;
    std::vector<std::string> after; // data of blobs by id
};

TEST_F(VarCol, ChangesResolveToTheColumnUnlessNoTableHasTheName) {
    const std::vector<ChangeCase> cases = {
        {"update set from the column",
         "UPDATE blobs SET data = data || '+' WHERE id = 1",
         1,
         {"column-1+", "column-2"}},
        {"update where on the column",
         "UPDATE blobs SET data = 'x' WHERE data = 'column-2'",
         1,
         {"column-1", "x"}},
        {"update set from a variable no table has",
         "UPDATE blobs SET data = wanted WHERE id = 1",
         1,
         {"column-2", "column-2"}},
        {"delete where on the column", "DELETE FROM blobs WHERE data = 'column-1'", 1, {"column-2"}},
        // VALUES has no row of the target: there the name is the variable, as SQL Anywhere reads it.
        {"insert values: the variable",
         "INSERT INTO blobs (id, data) VALUES (3, data)",
         1,
         {"column-1", "column-2", "variable"}},
        {"insert values into an owner's table: the variable",
         "INSERT INTO DBA.blobs (id, data) VALUES (3, data)",
         1,
         {"column-1", "column-2", "variable"}},
        {"insert select: the source's column",
         "INSERT INTO blobs (id, data) SELECT id + 10, data FROM blobs",
         2,
         {"column-1", "column-2", "column-1", "column-2"}},
        {"insert select: a column of the joined table",
         "INSERT INTO blobs (id, data) SELECT n.id + 20, note FROM notes n ORDER BY n.id",
         2,
         {"column-1", "column-2", "note-1", "note-2"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.what) + ": " + k.sql);
        EXPECT_EQ(c.Exec(k.sql), 0) << c.Message();
        EXPECT_EQ(c.Rows(), k.rows);
        EXPECT_EQ(Column("SELECT blobs.data FROM blobs ORDER BY id"), k.after);
        EXPECT_EQ(c.Scalar("SELECT data"), "variable") << "the variable itself is untouched";
        ASSERT_EQ(c.Rollback(), 0);
    }
}

// The components grow a long value in a variable and then write it; neither step names a column.
TEST_F(VarCol, AVariableGrownInPlaceIsWrittenIntoTheColumn) {
    ASSERT_EQ(c.Exec("CREATE VARIABLE blobparam1 LONG VARCHAR"), 0) << c.Message();
    ASSERT_EQ(c.Exec("SET blobparam1 = 'ab'"), 0) << c.Message();
    ASSERT_EQ(c.Exec("SET blobparam1 = blobparam1 || 'cd'"), 0) << c.Message();
    ASSERT_EQ(c.Exec("UPDATE blobs SET data = blobparam1 WHERE id = 2"), 0) << c.Message();
    EXPECT_EQ(c.Scalar("SELECT data FROM blobs WHERE id = 2"), "abcd");
    // SET names the variable even where a column of that name exists.
    ASSERT_EQ(c.Exec("SET data = data || '!'"), 0) << c.Message();
    EXPECT_EQ(c.Scalar("SELECT data"), "variable!");
}

// The schema is read for each statement: a table created after the variable was used is seen.
TEST_F(VarCol, ATableCreatedLaterHidesTheVariableToo) {
    EXPECT_EQ(c.Scalar("SELECT note FROM blobs WHERE id = 1"), "note-variable");
    ASSERT_EQ(c.Exec("ALTER TABLE blobs ADD note VARCHAR(20)"), 0) << c.Message();
    ASSERT_EQ(c.Exec("UPDATE blobs SET note = 'added' WHERE id = 1"), 0) << c.Message();
    EXPECT_EQ(c.Scalar("SELECT note FROM blobs WHERE id = 1"), "added");
}

// Procedure bodies follow the same rule for their parameters and locals.
TEST_F(VarCol, AProcedureParameterIsHiddenByAColumnButNotInValues) {
    ASSERT_EQ(c.Exec("CREATE PROCEDURE put_data(IN data VARCHAR(40)) BEGIN "
                     "INSERT INTO DBA.blobs (id, data) VALUES (5, data); "
                     "UPDATE blobs SET data = data || '#' WHERE id = 1; END"),
              0)
        << c.Message();
    ASSERT_EQ(c.Exec("CALL put_data('from-proc')"), 0) << c.Message();
    EXPECT_EQ(Column("SELECT blobs.data FROM blobs ORDER BY id"),
              (std::vector<std::string>{"column-1#", "column-2", "from-proc"}));
}

TEST_F(VarCol, AnUpdatableCursorOverTheTableStaysUpdatable) {
    CursorApi api;
    ASSERT_TRUE(api.Complete());
    std::int16_t number = 0;
    ASSERT_EQ(c.OpenCursor("VC", "SELECT id, data FROM blobs ORDER BY id", CUR_UPDATE, number), 0)
        << c.Message();
    Slots s(2);
    SQLDA* row = c.A.alloc_sqlda(2);
    row->sqld = 2;
    BindInt(row->sqlvar[0], s.ints[0], &s.inds[0]);
    BindText(row->sqlvar[1], s.texts[1], &s.inds[1]);
    c.A.dbpp_fetch(&c.Ca, "VC", CUR_ABSOLUTE, 2, row, 0, 0);
    ASSERT_EQ(c.Code(), 0) << c.Message();
    EXPECT_EQ(s.ints[0], 2);
    EXPECT_EQ(std::string(s.texts[1].data()), "column-2");

    Slots v(2);
    SQLDA* values = c.A.alloc_sqlda(2);
    values->sqld = 2;
    BindInt(values->sqlvar[0], v.ints[0], &v.inds[0]);
    const std::string changed = "changed";
    std::memcpy(v.texts[1].data(), changed.c_str(), changed.size() + 1);
    BindText(values->sqlvar[1], v.texts[1], &v.inds[1]);
    SetName(values->sqlvar[1], "data");
    api.update(&c.Ca, "VC", values);
    EXPECT_EQ(c.Code(), 0) << c.Message();
    c.A.free_sqlda(values);
    c.A.free_sqlda(row);
    c.A.dbpp_close(&c.Ca, "VC");
    EXPECT_EQ(c.Scalar("SELECT blobs.data FROM blobs WHERE id = 2"), "changed");
    EXPECT_EQ(c.Scalar("SELECT data"), "variable");
}

} // namespace
} // namespace enginetest
