// Positioned changes through an updatable cursor at the C interface: update of the named columns,
// delete, insert returning the stored row, fetch for update, the -197 and -633 refusals, with a
// second connection watching what is seen before and after COMMIT.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "tests/engine/poschange_Support.h"

namespace enginetest {
namespace {

// Drives positioned update, delete, insert and explain calls through a cursor named PC on a
// three-row item table, then checks codes, row counts and stored values. Connection a owns the
// cursor; connection b reads, or writes competing changes, to show what a commit makes visible.
// SetUp has to commit the rows before b can see them, and a test has to open the cursor before it
// fetches. Fetch delivers through the shared descriptor row into id, name, qty and inds, so
// results are read from those members. Values builds the descriptors that carry new column values
// into the calls.
class Positioned : public ::testing::Test {
protected:
    // A failed assertion here skips the test body but not TearDown, which is why row starts as
    // null and is tested before it is freed.
    void SetUp() override {
        ASSERT_TRUE(api.Complete());
        ASSERT_EQ(db.Status, 0);
        ASSERT_EQ(a.Connect(db.ConnectString()), 0) << a.Message();
        ASSERT_EQ(b.Connect(db.ConnectString()), 0) << b.Message();
        // Later tests depend on these column rules: id can fill itself, name may be NULL and has
        // no default, and qty falls back to 7.
        ASSERT_EQ(a.Exec("CREATE TABLE item (id INTEGER NOT NULL DEFAULT AUTOINCREMENT PRIMARY KEY, "
                         "name VARCHAR(30), qty INTEGER DEFAULT 7)"),
                  0)
            << a.Message();
        ASSERT_EQ(
            a.Exec(
                "INSERT INTO item (id, name, qty) VALUES (1, 'one', 10), (2, 'two', 20), (3, 'three', 30)"),
            0)
            << a.Message();
        ASSERT_EQ(a.Commit(), 0);
        // The bindings point at members of the fixture, so one descriptor serves each Fetch call
        // until TearDown releases it.
        row = a.A.alloc_sqlda(3);
        row->sqld = 3;
        BindInt(row->sqlvar[0], id, &inds[0]);
        BindText(row->sqlvar[1], name, &inds[1]);
        BindInt(row->sqlvar[2], qty, &inds[2]);
    }
    void TearDown() override {
        if (row) a.A.free_sqlda(row);
    }
    // The default query orders by id, so absolute position 2 is the row with id 2 as long as no
    // row has been removed. Tests of refused changes pass another query or other options.
    int Open(const std::string& sql = "SELECT id, name, qty FROM item ORDER BY id",
             std::uint32_t options = CUR_UPDATE) {
        std::int16_t n = 0;
        return a.OpenCursor("PC", sql, options, n);
    }
    // Returns the code left in a.Ca: 0 for a row, 100 past the end, -197 when there is no current
    // row to read. CUR_ABSOLUTE 2 goes to the second row, CUR_ABSOLUTE -1 to the last, and
    // CUR_RELATIVE 0 reads the current row again. Some tests clear id first, so that an old value
    // cannot pass for a fresh one.
    int Fetch(std::uint16_t orientation, int offset, std::uint16_t mode = 0) {
        a.A.dbpp_fetch(&a.Ca, "PC", orientation, offset, row, 0, mode);
        return a.Code();
    }
    // The indicator is tested first, because the buffer may still hold the text of an earlier
    // fetch when the column is NULL.
    std::string Name() const { return inds[1] < 0 ? "<null>" : std::string(name.data()); }
    // A values SQLDA as the components build it for dbpp_update: one variable per column, the
    // changed ones named; the others stay as alloc_sqlda left them.
    struct Values {
        // Da comes from the client's allocator and returns to it in the destructor, so the client
        // must outlive the Values object.
        Values(Client& c, int n) : C(c), Da(c.A.alloc_sqlda(static_cast<std::uint32_t>(n))), S(n) {
            Da->sqld = static_cast<std::int16_t>(n);
        }
        ~Values() { C.A.free_sqlda(Da); }
        // The value is copied into S before it is bound, so Da points at storage that lives as
        // long as this object and not at the parameter. The name set last is what selects the
        // column for the change.
        void Int(int i, const std::string& column, std::int32_t v) {
            S.ints[static_cast<std::size_t>(i)] = v;
            BindInt(Da->sqlvar[i], S.ints[static_cast<std::size_t>(i)], &S.inds[static_cast<std::size_t>(i)]);
            SetName(Da->sqlvar[i], column);
        }
        void Text(int i, const std::string& column, const std::string& v) {
            auto& t = S.texts[static_cast<std::size_t>(i)];
            std::memcpy(t.data(), v.c_str(), v.size() + 1);
            BindText(Da->sqlvar[i], t, &S.inds[static_cast<std::size_t>(i)]);
            SetName(Da->sqlvar[i], column);
        }
        // Binding as an integer also works for the text column name, since the negative indicator
        // makes the value NULL and the 0 is ignored.
        void Null(int i, const std::string& column) {
            Int(i, column, 0);
            S.inds[static_cast<std::size_t>(i)] = -1;
        }
        Client& C;
        SQLDA* Da;
        Slots S;
    };

    CursorApi api;
    TestDatabase db;
    Client a, b;
    SQLDA* row = nullptr;
    std::int32_t id = 0, qty = 0;
    std::vector<char> name = std::vector<char>(64);
    std::int16_t inds[3] = {0, 0, 0};
};

// Follows qty of row 2 from 20 to 42: b reads 20 until the commit, while the cursor's own reads
// give 42 at once. Three variables are sent but one is named, so name is still 'two' at the end.
TEST_F(Positioned, UpdateOfTheCurrentRowIsSeenByOthersOnlyAfterCommit) {
    ASSERT_EQ(Open(), 0) << a.Message();
    ASSERT_EQ(Fetch(CUR_ABSOLUTE, 2), 0);
    Values v(a, 3);
    v.Int(2, "QTY", 42); // names match the cursor's columns without regard to case
    api.update(&a.Ca, "PC", v.Da);
    ASSERT_EQ(a.Code(), 0) << a.Message();
    EXPECT_EQ(a.Rows(), 1);
    EXPECT_EQ(b.Scalar("SELECT qty FROM item WHERE id = 2"), "20") << "not committed yet";
    // Without this refetch qty would still hold the 20 from the first fetch.
    ASSERT_EQ(Fetch(CUR_RELATIVE, 0), 0);
    EXPECT_EQ(qty, 42) << "the cursor's re-read shows its own change";
    ASSERT_EQ(Fetch(CUR_ABSOLUTE, 1), 0);
    ASSERT_EQ(Fetch(CUR_RELATIVE, 1), 0);
    EXPECT_EQ(id, 2);
    EXPECT_EQ(qty, 42) << "so does scrolling back to the row";
    ASSERT_EQ(a.Commit(), 0) << a.Message();
    EXPECT_EQ(b.Scalar("SELECT qty FROM item WHERE id = 2"), "42");
    EXPECT_EQ(b.Scalar("SELECT name FROM item WHERE id = 2"), "two");
}

// The name decides, not the data: 99 and 555 are bound but unnamed, so the stored row becomes
// 1:uno:10 with its old id and qty.
TEST_F(Positioned, UpdateWritesOnlyTheColumnsWhoseVariablesCarryAName) {
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Fetch(CUR_ABSOLUTE, 1), 0);
    Values v(a, 3);
    v.Int(0, "id", 99);
    v.Text(1, "name", "uno");
    v.Int(2, "qty", 555);
    v.Da->sqlvar[0].sqlname.length = 0; // id and qty keep their data but no name
    v.Da->sqlvar[2].sqlname.length = 0;
    api.update(&a.Ca, "PC", v.Da);
    ASSERT_EQ(a.Code(), 0) << a.Message();
    ASSERT_EQ(a.Commit(), 0);
    EXPECT_EQ(b.Scalar("SELECT id || ':' || name || ':' || qty FROM item WHERE name = 'uno'"), "1:uno:10");
    // A NULL through the indicator, and the row read back.
    Values n(a, 3);
    // This update follows a commit without a new fetch, so it also requires the cursor to stay
    // open on row 1 across the commit.
    n.Null(1, "name");
    api.update(&a.Ca, "PC", n.Da);
    ASSERT_EQ(a.Code(), 0) << a.Message();
    ASSERT_EQ(Fetch(CUR_RELATIVE, 0), 0);
    EXPECT_EQ(Name(), "<null>");
    EXPECT_EQ(qty, 10);
}

// The key changes from 2 to 20 under the cursor, and both the refetch and a second update must
// still reach the row. A final count of 3 shows that the row was changed in place and not added a
// second time.
TEST_F(Positioned, UpdateOfTheKeyKeepsTheCursorOnTheRow) {
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Fetch(CUR_ABSOLUTE, 2), 0);
    Values v(a, 1);
    v.Int(0, "id", 20);
    api.update(&a.Ca, "PC", v.Da);
    ASSERT_EQ(a.Code(), 0) << a.Message();
    id = 0;
    ASSERT_EQ(Fetch(CUR_RELATIVE, 0), 0) << "the row is still the current row under its new key";
    EXPECT_EQ(id, 20);
    EXPECT_EQ(Name(), "two");
    Values q(a, 1);
    q.Int(0, "qty", 21);
    api.update(&a.Ca, "PC", q.Da);
    ASSERT_EQ(a.Code(), 0) << a.Message();
    ASSERT_EQ(a.Commit(), 0);
    EXPECT_EQ(b.Scalar("SELECT qty FROM item WHERE id = 20"), "21");
    EXPECT_EQ(b.Scalar("SELECT count(*) FROM item"), "3");
}

// The valid first name does not save the call: qty stays 10, so the update takes effect as a whole
// or not at all. The check reads through a, because b would not see an uncommitted partial change.
TEST_F(Positioned, UpdateNamingAnUnknownColumnChangesNothing) {
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Fetch(CUR_ABSOLUTE, 1), 0);
    Values v(a, 2);
    v.Int(0, "qty", 1);
    v.Int(1, "no_such_column", 2);
    api.update(&a.Ca, "PC", v.Da);
    EXPECT_EQ(a.Code(), -143);
    EXPECT_NE(a.Message().find("no_such_column"), std::string::npos) << a.Message();
    EXPECT_EQ(a.Scalar("SELECT qty FROM item WHERE id = 1"), "10");
}

// Both column names agree in their first 30 characters, so the name alone is ambiguous. The
// variable at index 2 stands for the third column of the SELECT, and the result is 10:21.
TEST_F(Positioned, UpdateFindsLongColumnNamesByTheirDescribedThirtyCharacters) {
    const std::string first = "quantity_on_hand_in_the_main_warehouse_a"; // 40 characters
    const std::string second = "quantity_on_hand_in_the_main_warehouse_b";
    ASSERT_EQ(
        a.Exec("CREATE TABLE wide (id INTEGER PRIMARY KEY, " + first + " INTEGER, " + second + " INTEGER)"),
        0)
        << a.Message();
    ASSERT_EQ(a.Exec("INSERT INTO wide VALUES (1, 10, 20)"), 0);
    ASSERT_EQ(Open("SELECT id, " + first + ", " + second + " FROM wide"), 0) << a.Message();
    // No descriptor is passed, because row is laid out for item; the fetch is needed just to make
    // the row current.
    a.A.dbpp_fetch(&a.Ca, "PC", CUR_ABSOLUTE, 1, nullptr, 0, 0);
    ASSERT_EQ(a.Code(), 0);
    // DESCRIBE hands out both names cut to the same 30 characters; the variable's place decides.
    Values v(a, 3);
    v.Int(2, second.substr(0, 30), 21);
    api.update(&a.Ca, "PC", v.Da);
    ASSERT_EQ(a.Code(), 0) << a.Message();
    EXPECT_EQ(a.Scalar("SELECT " + first + " || ':' || " + second + " FROM wide"), "10:21");
    Values full(a, 1);
    full.Int(0, first.substr(0, 29), 1); // shorter than a whole SQLNAME: no such column
    api.update(&a.Ca, "PC", full.Da);
    EXPECT_EQ(a.Code(), -143);
}

struct AfterDelete {
    const char* what;
    std::uint16_t orientation;
    int offset;
    int code;
    int id; // the row then current, 0 when none
};

class DeleteThenMove : public Positioned, public ::testing::WithParamInterface<AfterDelete> {};

// With rows 1, 2 and 3, deleting 2 leaves the cursor in the gap between its neighbours. The
// refused update and second delete must not move it, since the relative moves in the parameters
// are counted from that gap.
TEST_P(DeleteThenMove, DeletedRowLeavesNoCurrentRowAndTheNeighboursInPlace) {
    const auto& p = GetParam();
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Fetch(CUR_ABSOLUTE, 2), 0);
    api.del(&a.Ca, "PC", nullptr, nullptr);
    ASSERT_EQ(a.Code(), 0) << a.Message();
    EXPECT_EQ(a.Rows(), 1);
    Values v(a, 1);
    v.Int(0, "qty", 1);
    api.update(&a.Ca, "PC", v.Da);
    EXPECT_EQ(a.Code(), -197) << "no current row after the delete";
    api.del(&a.Ca, "PC", nullptr, nullptr);
    EXPECT_EQ(a.Code(), -197);
    id = 0;
    EXPECT_EQ(Fetch(p.orientation, p.offset), p.code) << p.what;
    if (p.code == 0) {
        EXPECT_EQ(id, p.id) << p.what;
    }
}

// From the gap, next is id 3 and previous is id 1. Absolute positions count the two remaining
// rows, so position 2 is id 3, position -1 is also id 3, and position 3 is past the end with code
// 100.
INSTANTIATE_TEST_SUITE_P(Moves, DeleteThenMove,
                         ::testing::Values(AfterDelete{"refetch", CUR_RELATIVE, 0, -197, 0},
                                           AfterDelete{"next", CUR_RELATIVE, 1, 0, 3},
                                           AfterDelete{"previous", CUR_RELATIVE, -1, 0, 1},
                                           AfterDelete{"second absolute is the old third", CUR_ABSOLUTE, 2, 0,
                                                       3},
                                           AfterDelete{"last", CUR_ABSOLUTE, -1, 0, 3},
                                           AfterDelete{"past the shrunk end", CUR_ABSOLUTE, 3, 100, 0}),
                         [](const auto& info) {
                             // Test names take letters, digits and underscores, so "past the
                             // shrunk end" becomes past_the_shrunk_end. The cast is needed because
                             // isalnum is undefined for negative char values.
                             std::string s;
                             for (const char* c = info.param.what; *c; ++c)
                                 s += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return s;
                         });

TEST_F(Positioned, DeleteIsSeenByOthersOnlyAfterCommit) {
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Fetch(CUR_ABSOLUTE, 1), 0);
    api.del(&a.Ca, "PC", nullptr, nullptr);
    ASSERT_EQ(a.Code(), 0) << a.Message();
    EXPECT_EQ(b.Scalar("SELECT count(*) FROM item"), "3");
    ASSERT_EQ(a.Commit(), 0);
    EXPECT_EQ(b.Scalar("SELECT count(*) FROM item"), "2");
    EXPECT_EQ(b.Scalar("SELECT count(*) FROM item WHERE id = 1"), "0");
}

// An insert needs no current row, so nothing is fetched first. The descriptor gives data for name
// alone; id becomes 4, after the highest key 3, and qty becomes 7. Both come back through row, as
// after a fetch.
TEST_F(Positioned, PutIntoReturnsTheStoredRowWithDefaultsAndAutoincrement) {
    ASSERT_EQ(Open(), 0);
    // As the components send an insert: no indicators, every column named, NULL as no data.
    SQLDA* v = a.A.alloc_sqlda_noind(3);
    v->sqld = 3;
    std::vector<char> text(31);
    std::memcpy(text.data(), "four", 5);
    SetName(v->sqlvar[0], "id");
    v->sqlvar[0].sqltype = DT_INT | DT_NULLABLE;
    SetName(v->sqlvar[1], "name");
    v->sqlvar[1].sqltype = DT_STRING | DT_NULLABLE;
    v->sqlvar[1].sqllen = 31;
    v->sqlvar[1].sqldata = text.data();
    SetName(v->sqlvar[2], "qty");
    v->sqlvar[2].sqltype = DT_INT | DT_NULLABLE;
    // Neither -1 can be mistaken for the expected 4 and 7, so the checks prove that put_into wrote
    // both members.
    id = qty = -1;
    api.put_into(&a.Ca, "PC", v, row);
    ASSERT_EQ(a.Code(), 0) << a.Message();
    EXPECT_EQ(a.Rows(), 1);
    EXPECT_EQ(id, 4) << "autoincrement filled";
    EXPECT_EQ(Name(), "four");
    EXPECT_EQ(qty, 7) << "the column's default";
    EXPECT_EQ(b.Scalar("SELECT count(*) FROM item"), "3") << "not committed yet";
    // The inserted row is the current row: a refetch reads it and a positioned update reaches it.
    id = 0;
    ASSERT_EQ(Fetch(CUR_RELATIVE, 0), 0);
    EXPECT_EQ(id, 4);
    Values u(a, 1);
    u.Int(0, "qty", 8);
    api.update(&a.Ca, "PC", u.Da);
    ASSERT_EQ(a.Code(), 0) << a.Message();
    ASSERT_EQ(a.Commit(), 0);
    EXPECT_EQ(b.Scalar("SELECT name || ':' || qty FROM item WHERE id = 4"), "four:8");
    // Must match alloc_sqlda_noind; descriptors from alloc_sqlda go back through free_sqlda.
    a.A.free_sqlda_noind(v);
}

TEST_F(Positioned, PutIntoWithAnExplicitKeyThatExistsFailsAndStoresNothing) {
    ASSERT_EQ(Open(), 0);
    Values v(a, 2);
    v.Int(0, "id", 2);
    v.Text(1, "name", "dup");
    api.put_into(&a.Ca, "PC", v.Da, row);
    EXPECT_EQ(a.Code(), -193) << a.Message();
    EXPECT_EQ(a.Scalar("SELECT count(*) FROM item WHERE name = 'dup'"), "0");
}

TEST_F(Positioned, ChangesWithoutACurrentRowAnswerNoCurrentRow) {
    ASSERT_EQ(Open(), 0);
    Values v(a, 1);
    v.Int(0, "qty", 1);
    // Pass 0 runs right after the open, before the first row. Pass 1 first asks for position 4 of
    // three rows, which answers 100 and leaves the cursor after the last row.
    for (int moves = 0; moves < 2; ++moves) {
        // Before the first row, then after the last.
        if (moves == 1) {
            ASSERT_EQ(Fetch(CUR_ABSOLUTE, 4), 100);
        }
        api.update(&a.Ca, "PC", v.Da);
        EXPECT_EQ(a.Code(), -197);
        EXPECT_EQ(a.State(), "24503");
        api.del(&a.Ca, "PC", nullptr, nullptr);
        EXPECT_EQ(a.Code(), -197);
        a.A.dbpp_fetch(&a.Ca, "PC", CUR_RELATIVE, 0, nullptr, 0, FETCH_FOR_UPDATE);
        EXPECT_EQ(a.Code(), -197);
    }
    EXPECT_EQ(b.Scalar("SELECT sum(qty) FROM item"), "60");
}

// A cursor that opens and reads but takes no changes, because of its options or its query. Each
// query returns an integer, a text and an integer, so the fixture's row descriptor fits them all.
struct ReadOnlyCase {
    const char* what;
    const char* sql;
    std::uint32_t options;
};

class ReadOnly : public Positioned, public ::testing::WithParamInterface<ReadOnlyCase> {};

TEST_P(ReadOnly, EveryChangeIsRefusedWithReadOnlyCursor) {
    const auto& p = GetParam();
    ASSERT_EQ(Open(p.sql, p.options), 0) << a.Message();
    // A current row is needed here, so that -633 is told apart from the -197 of a cursor without
    // one.
    ASSERT_EQ(Fetch(CUR_ABSOLUTE, 1), 0) << a.Message();
    Values v(a, 1);
    v.Int(0, "qty", 1);
    api.update(&a.Ca, "PC", v.Da);
    EXPECT_EQ(a.Code(), -633) << p.what;
    EXPECT_EQ(a.State(), "42W30");
    api.del(&a.Ca, "PC", nullptr, nullptr);
    EXPECT_EQ(a.Code(), -633) << p.what;
    api.put_into(&a.Ca, "PC", v.Da, nullptr);
    EXPECT_EQ(a.Code(), -633) << p.what;
    a.A.dbpp_fetch(&a.Ca, "PC", CUR_RELATIVE, 0, nullptr, 0, FETCH_FOR_UPDATE);
    EXPECT_EQ(a.Code(), -633) << p.what;
    EXPECT_EQ(b.Scalar("SELECT count(*) || ':' || sum(qty) FROM item"), "3:60");
}

// The first three cases are read-only through their options. The others ask for CUR_UPDATE and are
// refused because of the query: FOR READ ONLY, two tables, grouping, DISTINCT or UNION. The open
// itself still answers 0.
INSTANTIATE_TEST_SUITE_P(
    Cursors, ReadOnly,
    ::testing::Values(
        ReadOnlyCase{"read-only option", "SELECT id, name, qty FROM item", CUR_READONLY},
        ReadOnlyCase{"insensitive", "SELECT id, name, qty FROM item", CUR_INSENSITIVE},
        ReadOnlyCase{"no scroll", "SELECT id, name, qty FROM item", CUR_READONLY | CUR_NOSCROLL},
        ReadOnlyCase{"for read only", "SELECT id, name, qty FROM item FOR READ ONLY", CUR_UPDATE},
        ReadOnlyCase{"join", "SELECT a.id, b.name, a.qty FROM item a, item b WHERE a.id = b.id", CUR_UPDATE},
        ReadOnlyCase{"grouped", "SELECT max(id), name, sum(qty) FROM item GROUP BY name", CUR_UPDATE},
        ReadOnlyCase{"distinct", "SELECT DISTINCT id, name, qty FROM item", CUR_UPDATE},
        ReadOnlyCase{"union", "SELECT id, name, qty FROM item UNION SELECT 9, 'x', 9", CUR_UPDATE}),
    [](const auto& info) {
        std::string s;
        for (const char* c = info.param.what; *c; ++c)
            s += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return s;
    });

// The final 51 proves the order: a locks the row at 10 and sets it to 50, and b's waiting qty + 1
// runs after a's commit. Had b gone first, its 11 would have been overwritten and the result would
// be 50.
TEST_F(Positioned, FetchForUpdateHoldsOffOtherWritersUntilCommit) {
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Fetch(CUR_ABSOLUTE, 1), 0);
    ASSERT_EQ(Fetch(CUR_RELATIVE, 0, FETCH_FOR_UPDATE), 0) << a.Message();
    EXPECT_EQ(qty, 10);
    std::atomic<bool> done{false};
    // The thread uses b and done by reference, so the test leaves b alone until the join and must
    // join before these locals go away.
    std::thread writer([&] {
        EXPECT_EQ(b.Exec("UPDATE item SET qty = qty + 1 WHERE id = 1"), 0) << b.Message();
        EXPECT_EQ(b.Commit(), 0);
        done = true;
    });
    // A writer that starts late weakens the next check but cannot make it fail, since done is
    // false in that case too.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(done.load()) << "the other writer waits for the locked row";
    Values v(a, 1);
    v.Int(0, "qty", 50);
    api.update(&a.Ca, "PC", v.Da);
    EXPECT_EQ(a.Code(), 0) << a.Message();
    // The commit releases the row and has to come before the join, or each side would wait for the
    // other.
    ASSERT_EQ(a.Commit(), 0);
    writer.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(a.Scalar("SELECT qty FROM item WHERE id = 1"), "51") << "the waiting update applied on top";
}

// Refetching in place gives 'three' while b's change is uncommitted and 'drei' after b commits, so
// the values come from the table and not from what the cursor read earlier.
TEST_F(Positioned, RefetchAfterAnotherConnectionsCommitSeesItsValues) {
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Fetch(CUR_ABSOLUTE, 3), 0);
    ASSERT_EQ(b.Exec("UPDATE item SET name = 'drei' WHERE id = 3"), 0);
    ASSERT_EQ(Fetch(CUR_RELATIVE, 0), 0);
    EXPECT_EQ(Name(), "three") << "uncommitted change stays b's";
    ASSERT_EQ(b.Commit(), 0);
    ASSERT_EQ(Fetch(CUR_RELATIVE, 0), 0);
    EXPECT_EQ(Name(), "drei");
    // A positioned update after that keeps b's change to the other column.
    Values v(a, 1);
    // Naming qty alone matters: writing back the whole row as first fetched would turn 'drei' into
    // 'three' again.
    v.Int(0, "qty", 33);
    api.update(&a.Ca, "PC", v.Da);
    ASSERT_EQ(a.Code(), 0) << a.Message();
    ASSERT_EQ(a.Commit(), 0);
    EXPECT_EQ(b.Scalar("SELECT name || ':' || qty FROM item WHERE id = 3"), "drei:33");
}

// The condition selects ids 2 and 3 when the cursor opens. Setting their qty to 5 and 1 breaks the
// condition, yet both are still delivered with their new values; a row deleted from the table
// answers -197.
TEST_F(Positioned, ARowChangedOutOfTheConditionStaysAMemberWithItsNewValues) {
    ASSERT_EQ(Open("SELECT id, name, qty FROM item WHERE qty >= 20 ORDER BY id"), 0);
    ASSERT_EQ(Fetch(CUR_ABSOLUTE, 1), 0);
    EXPECT_EQ(id, 2);
    Values v(a, 1);
    v.Int(0, "qty", 5);
    api.update(&a.Ca, "PC", v.Da);
    ASSERT_EQ(a.Code(), 0) << a.Message();
    ASSERT_EQ(Fetch(CUR_RELATIVE, 0), 0) << "the cursor's own change";
    EXPECT_EQ(id, 2);
    EXPECT_EQ(qty, 5);
    ASSERT_EQ(a.Commit(), 0);
    // Another connection's committed change, read when the cursor comes back to the row.
    ASSERT_EQ(b.Exec("UPDATE item SET qty = 1, name = 'drei' WHERE id = 3"), 0);
    ASSERT_EQ(b.Commit(), 0);
    // The cursor reaches id 3 for the first time here, when its qty is already 1, and still treats
    // it as a member.
    ASSERT_EQ(Fetch(CUR_RELATIVE, 1), 0);
    EXPECT_EQ(id, 3);
    EXPECT_EQ(Name(), "drei");
    EXPECT_EQ(qty, 1);
    // Gone from the table: no row.
    ASSERT_EQ(b.Exec("DELETE FROM item WHERE id = 3"), 0);
    ASSERT_EQ(b.Commit(), 0);
    EXPECT_EQ(Fetch(CUR_RELATIVE, 0), -197);
}

// A row that another connection removed gives the same -197 as one deleted through the cursor, and
// the count of 2 shows that the update did not bring it back.
TEST_F(Positioned, UpdateOfARowAnotherConnectionDeletedAnswersNoCurrentRow) {
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Fetch(CUR_ABSOLUTE, 2), 0);
    ASSERT_EQ(b.Exec("DELETE FROM item WHERE id = 2"), 0);
    ASSERT_EQ(b.Commit(), 0);
    Values v(a, 1);
    v.Int(0, "qty", 1);
    api.update(&a.Ca, "PC", v.Da);
    EXPECT_EQ(a.Code(), -197);
    EXPECT_EQ(a.Scalar("SELECT count(*) FROM item"), "2");
}

// Two errors are kept apart: -170 for a cursor name that is unknown or null, and -180 for a known
// cursor that has been closed.
TEST_F(Positioned, CallsOnUnknownOrClosedCursorsAreErrors) {
    Values v(a, 1);
    v.Int(0, "qty", 1);
    api.update(&a.Ca, "NOPE", v.Da);
    EXPECT_EQ(a.Code(), -170);
    api.del(&a.Ca, nullptr, nullptr, nullptr);
    EXPECT_EQ(a.Code(), -170);
    ASSERT_EQ(Open(), 0);
    a.A.dbpp_close(&a.Ca, "PC");
    api.update(&a.Ca, "PC", v.Da);
    EXPECT_EQ(a.Code(), -180);
    api.put_into(&a.Ca, "PC", nullptr, nullptr);
    EXPECT_EQ(a.Code(), -180);
}

// The last line adds up the effects: the put with a negative count adds a fourth row without a
// name, and the update to NULL empties the name of row 1, which leaves 4 rows and 2 names.
TEST_F(Positioned, MalformedSqldasAreAnsweredNeverFollowed) {
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Fetch(CUR_ABSOLUTE, 1), 0);
    api.update(&a.Ca, "PC", nullptr);
    EXPECT_EQ(a.Code(), 0) << "nothing named, nothing changed";
    SQLDA* v = a.A.alloc_sqlda(2);
    v->sqld = 2;
    v->sqlvar[0].sqlname.length = 200; // longer than the name field: read within it
    // Filling the whole field leaves no terminator to stop a read, so the stated length of 200 has
    // to be limited to the field's size.
    std::memset(v->sqlvar[0].sqlname.data, 'q', sizeof v->sqlvar[0].sqlname.data);
    v->sqlvar[0].sqltype = DT_STRING;
    api.update(&a.Ca, "PC", v);
    EXPECT_EQ(a.Code(), -143);
    // A negative length counts as no name, so this variable is skipped and the update acts on the
    // second one alone.
    v->sqlvar[0].sqlname.length = -5;
    SetName(v->sqlvar[1], "name");
    v->sqlvar[1].sqltype = DT_VARIABLE; // no data: NULL
    api.update(&a.Ca, "PC", v);
    EXPECT_EQ(a.Code(), 0) << a.Message();
    v->sqld = -3;
    api.put_into(&a.Ca, "PC", v, nullptr);
    EXPECT_EQ(a.Code(), 0) << "no values: a row of defaults";
    v->sqld = 2;
    // With the type still DT_VARIABLE, the data is read as the name of a variable; none is called
    // that, hence -260.
    char unknown[] = "no_such_variable";
    v->sqlvar[1].sqldata = unknown;
    api.update(&a.Ca, "PC", v);
    EXPECT_EQ(a.Code(), -260);
    a.A.free_sqlda(v);
    ASSERT_EQ(a.Commit(), 0);
    EXPECT_EQ(b.Scalar("SELECT count(*) || ':' || count(name) FROM item"), "4:2");
}

// One variable cannot take the cursor's three columns, so the insert fails as a whole. Counting
// through a would reveal even an uncommitted row.
TEST_F(Positioned, PutIntoRefusesAReturnSqldaTooSmallForTheRow) {
    ASSERT_EQ(Open(), 0);
    Values v(a, 1);
    v.Text(0, "name", "x");
    SQLDA* small = a.A.alloc_sqlda(1);
    small->sqld = 1;
    BindInt(small->sqlvar[0], id, &inds[0]);
    api.put_into(&a.Ca, "PC", v.Da, small);
    EXPECT_EQ(a.Code(), -758);
    EXPECT_EQ(a.Scalar("SELECT count(*) FROM item"), "3") << "nothing inserted";
    a.A.free_sqlda(small);
}

// The first call fetches the whole plan, which then serves as the measure for the shortened one;
// the last call shows that a closed cursor answers -180.
TEST_F(Positioned, ExplainDescribesThePlanAndCutsItToTheVariable) {
    ASSERT_EQ(Open("SELECT id, name, qty FROM item WHERE id = 2", CUR_READONLY), 0);
    std::vector<char> text(300, 'x');
    std::int16_t ind = 5;
    SQLDA* da = a.A.alloc_sqlda(1);
    da->sqld = 1;
    da->sqlvar[0].sqltype = DT_STRING;
    da->sqlvar[0].sqllen = 300;
    da->sqlvar[0].sqldata = text.data();
    da->sqlvar[0].sqlind = &ind;
    api.explain(&a.Ca, "PC", 0, da);
    ASSERT_EQ(a.Code(), 0) << a.Message();
    const std::string plan(text.data());
    EXPECT_NE(plan.find("SEARCH"), std::string::npos) << plan;
    EXPECT_NE(plan.find("item"), std::string::npos) << plan;
    EXPECT_EQ(ind, 0);
    // Too small a variable: the text is cut inside it, the indicator says how long it was.
    std::vector<char> small(12, 'x');
    da->sqlvar[0].sqllen = 8;
    da->sqlvar[0].sqldata = small.data();
    api.explain(&a.Ca, "PC", 0, da);
    EXPECT_EQ(a.Code(), 0);
    EXPECT_EQ(std::string(small.data()), plan.substr(0, 7));
    EXPECT_EQ(ind, static_cast<std::int16_t>(plan.size()));
    // Truncation is a warning: the code stays 0, and this flag and the indicator tell the caller
    // about it.
    EXPECT_EQ(a.Ca.sqlwarn[1], 'W');
    EXPECT_EQ(small[8], 'x') << "nothing written past the variable";
    a.A.dbpp_close(&a.Ca, "PC");
    api.explain(&a.Ca, "PC", 0, da);
    EXPECT_EQ(a.Code(), -180);
    a.A.free_sqlda(da);
}

// With no index on tag, the plan scans t, then searches i by its key, then sorts for the ORDER BY.
// The newline in front of SEARCH i shows that the step starts a line of its own.
TEST_F(Positioned, ExplainOfAJoinShowsEachStepOnALine) {
    ASSERT_EQ(a.Exec("CREATE TABLE tag (item_id INTEGER, label VARCHAR(10))"), 0);
    ASSERT_EQ(Open("SELECT i.id, i.name, t.label FROM item i JOIN tag t ON t.item_id = i.id ORDER BY t.label",
                   CUR_READONLY),
              0)
        << a.Message();
    std::vector<char> text(1000);
    SQLDA* da = a.A.alloc_sqlda(1);
    da->sqld = 1;
    da->sqlvar[0].sqltype = DT_STRING;
    da->sqlvar[0].sqllen = 1000;
    da->sqlvar[0].sqldata = text.data();
    api.explain(&a.Ca, "PC", 0, da);
    ASSERT_EQ(a.Code(), 0) << a.Message();
    const std::string plan(text.data());
    // SQLite names the tables by the query's correlation names.
    EXPECT_NE(plan.find("SCAN t"), std::string::npos) << plan;
    EXPECT_NE(plan.find("\nSEARCH i"), std::string::npos) << "one step a line: " << plan;
    EXPECT_NE(plan.find("ORDER BY"), std::string::npos) << plan;
    a.A.free_sqlda(da);
}

} // namespace
} // namespace enginetest
