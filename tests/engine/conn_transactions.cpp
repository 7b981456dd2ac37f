// Transactions between connections: changes stay a connection's own until COMMIT, rollback
// discards them, and a re-read of a row of an open updatable cursor shows what another
// connection committed since the cursor opened.
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "tests/engine/EngineClient.h"

namespace enginetest {
namespace {

// Sets two client connections to one database against each other on a two-row account table. SetUp
// creates and commits the rows, so both connections start from balances 100 and 200. A typical
// test changes rows on one connection and reads on the other before and after the commit or
// rollback. Later tests hold a cursor open meanwhile: they bind variables through an SQLDA, move
// with dbpp_fetch and look at what lands in the variables. One test lets a forked process be the
// other writer.
class TwoConnections : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(db.Status, 0);
        ASSERT_EQ(a.Connect(db.ConnectString()), 0) << a.Message();
        ASSERT_EQ(b.Connect(db.ConnectString()), 0) << b.Message();
        ASSERT_EQ(a.Exec("CREATE TABLE acct (id INTEGER PRIMARY KEY, balance INTEGER NOT NULL)"), 0) << a.Message();
        ASSERT_EQ(a.Exec("INSERT INTO acct VALUES (1, 100)"), 0);
        ASSERT_EQ(a.Exec("INSERT INTO acct VALUES (2, 200)"), 0);
        ASSERT_EQ(a.Commit(), 0);
    }
    TestDatabase db;
    Client a, b;
};

TEST_F(TwoConnections, ChangesAreSeenByOthersOnlyAfterCommit) {
    ASSERT_EQ(a.Exec("UPDATE acct SET balance = 150 WHERE id = 1"), 0) << a.Message();
    EXPECT_EQ(a.Rows(), 1);
    EXPECT_EQ(a.Scalar("SELECT balance FROM acct WHERE id = 1"), "150") << "a sees its own change";
    EXPECT_EQ(b.Scalar("SELECT balance FROM acct WHERE id = 1"), "100") << "b does not see it yet";
    ASSERT_EQ(a.Commit(), 0) << a.Message();
    EXPECT_EQ(b.Scalar("SELECT balance FROM acct WHERE id = 1"), "150");
}

TEST_F(TwoConnections, RollbackDiscardsTheTransaction) {
    ASSERT_EQ(a.Exec("INSERT INTO acct VALUES (3, 300)"), 0);
    ASSERT_EQ(a.Exec("DELETE FROM acct WHERE id = 1"), 0);
    EXPECT_EQ(a.Scalar("SELECT count(*) FROM acct"), "2");
    ASSERT_EQ(a.Rollback(), 0);
    // An insert and a delete cancel out, so the count is 2 with or without the rollback. The next
    // two lines look at rows 1 and 3 themselves and do tell the difference.
    EXPECT_EQ(a.Scalar("SELECT count(*) FROM acct"), "2");
    EXPECT_EQ(a.Scalar("SELECT balance FROM acct WHERE id = 1"), "100");
    EXPECT_EQ(b.Scalar("SELECT count(*) FROM acct WHERE id = 3"), "0");
}

TEST_F(TwoConnections, DisconnectWithoutCommitRollsBack) {
    ASSERT_EQ(a.Exec("UPDATE acct SET balance = 0"), 0);
    a.Disconnect();
    // 100 + 200 again; had the disconnect committed, the sum would be 0.
    EXPECT_EQ(b.Scalar("SELECT sum(balance) FROM acct"), "300");
}

TEST_F(TwoConnections, SecondWriterWaitsForTheFirstCommit) {
    ASSERT_EQ(a.Exec("UPDATE acct SET balance = balance + 1 WHERE id = 1"), 0);
    std::thread writer([&] {
        // Blocks until a commits, as SQL Anywhere's blocking does, then applies on top.
        EXPECT_EQ(b.Exec("UPDATE acct SET balance = balance + 10 WHERE id = 1"), 0) << b.Message();
        EXPECT_EQ(b.Commit(), 0);
    });
    // Gives the writer time to run into the lock before a commits. The join has to come after the
    // commit, as the writer waits for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(a.Commit(), 0);
    writer.join();
    // 100 + 1 + 10. If b had worked from the balance it could see before the commit, a's 1 would
    // be lost and 110 would come out.
    EXPECT_EQ(a.Scalar("SELECT balance FROM acct WHERE id = 1"), "111");
}

TEST_F(TwoConnections, RefetchOfAnUpdatableCursorRowShowsCommittedChanges) {
    std::int16_t n = 0;
    ASSERT_EQ(b.OpenCursor("UPD", "SELECT id, balance FROM acct ORDER BY id", CUR_UPDATE, n), 0) << b.Message();
    std::int32_t vals[2] = {0, 0};
    SQLDA* da = b.A.alloc_sqlda(2);
    da->sqld = 2;
    for (int i = 0; i < 2; ++i) {
        da->sqlvar[i].sqltype = DT_INT;
        // The fetches write straight into vals, so it has to stay alive as long as da is used.
        da->sqlvar[i].sqldata = &vals[i];
    }
    b.A.dbpp_fetch(&b.Ca, "UPD", CUR_RELATIVE, 1, da, 0, 0);
    ASSERT_EQ(b.Code(), 0);
    EXPECT_EQ(vals[1], 100);
    ASSERT_EQ(a.Exec("UPDATE acct SET balance = 999 WHERE id = 1"), 0);
    // An offset of 0 stays on the current row and reads it again.
    b.A.dbpp_fetch(&b.Ca, "UPD", CUR_RELATIVE, 0, da, 0, 0);
    EXPECT_EQ(vals[1], 100) << "not committed yet";
    ASSERT_EQ(a.Commit(), 0);
    b.A.dbpp_fetch(&b.Ca, "UPD", CUR_RELATIVE, 0, da, 0, 0);
    ASSERT_EQ(b.Code(), 0);
    EXPECT_EQ(vals[0], 1);
    EXPECT_EQ(vals[1], 999) << "the re-read shows the committed value";
    // Moving away and back also reads afresh.
    ASSERT_EQ(a.Exec("UPDATE acct SET balance = 5 WHERE id = 2"), 0);
    ASSERT_EQ(a.Commit(), 0);
    b.A.dbpp_fetch(&b.Ca, "UPD", CUR_ABSOLUTE, 2, da, 0, 0);
    EXPECT_EQ(vals[1], 5);
    b.A.free_sqlda(da);
}

TEST_F(TwoConnections, WriteSucceedsWhileOwnReadCursorIsOpenAfterAnotherCommit) {
    for (int i = 3; i <= 60; ++i) ASSERT_EQ(a.Exec("INSERT INTO acct VALUES (" + std::to_string(i) + ", 0)"), 0);
    ASSERT_EQ(a.Commit(), 0);
    for (std::uint32_t options : {CUR_READONLY | CUR_NOSCROLL, CUR_READONLY | CUR_INSENSITIVE}) {
        std::int16_t n = 0;
        ASSERT_EQ(b.OpenCursor("RO", "SELECT id FROM acct ORDER BY id", options, n), 0);
        std::int32_t id = 0;
        SQLDA* da = b.A.alloc_sqlda(1);
        da->sqld = 1;
        da->sqlvar[0].sqltype = DT_INT;
        da->sqlvar[0].sqldata = &id;
        for (int i = 0; i < 10; ++i) b.A.dbpp_fetch(&b.Ca, "RO", CUR_RELATIVE, 1, da, 0, 0);
        ASSERT_EQ(id, 10);
        // a commits after b's cursor began reading; b's own write must still go through.
        ASSERT_EQ(a.Exec("UPDATE acct SET balance = balance + 1 WHERE id = 1"), 0);
        ASSERT_EQ(a.Commit(), 0);
        // In SQLite's WAL mode a read transaction that began before another connection's commit
        // cannot be upgraded to a write. The steps here build that situation: b's cursor still has
        // rows to deliver, a has committed, and now b writes.
        EXPECT_EQ(b.Exec("UPDATE acct SET balance = balance + 1 WHERE id = 2"), 0) << b.Message();
        EXPECT_EQ(b.Commit(), 0);
        // and the cursor reads on where it was.
        b.A.dbpp_fetch(&b.Ca, "RO", CUR_RELATIVE, 1, da, 0, 0);
        EXPECT_EQ(b.Code(), 0);
        EXPECT_EQ(id, 11);
        if (!(options & CUR_NOSCROLL)) {
            b.A.dbpp_fetch(&b.Ca, "RO", CUR_ABSOLUTE, 3, da, 0, 0);
            EXPECT_EQ(id, 3);
        }
        b.A.free_sqlda(da);
        // The next pass opens a cursor of the same name, so this one is closed and its statement
        // dropped first.
        b.A.dbpp_close(&b.Ca, "RO");
        b.Drop(n);
    }
    // 200 plus 1 for each of the two cursor kinds.
    EXPECT_EQ(a.Scalar("SELECT balance FROM acct WHERE id = 2"), "202");
}

TEST_F(TwoConnections, RollbackLeavesOpenCursorsReadable) {
    for (int i = 3; i <= 40; ++i) ASSERT_EQ(a.Exec("INSERT INTO acct VALUES (" + std::to_string(i) + ", 0)"), 0);
    ASSERT_EQ(a.Commit(), 0);
    std::int16_t n = 0;
    ASSERT_EQ(a.OpenCursor("RB", "SELECT id FROM acct ORDER BY id", CUR_READONLY, n), 0);
    std::int32_t id = 0;
    SQLDA* da = a.A.alloc_sqlda(1);
    da->sqld = 1;
    da->sqlvar[0].sqltype = DT_INT;
    da->sqlvar[0].sqldata = &id;
    a.A.dbpp_fetch(&a.Ca, "RB", CUR_ABSOLUTE, 5, da, 0, 0);
    ASSERT_EQ(id, 5);
    ASSERT_EQ(a.Exec("DELETE FROM acct WHERE id > 30"), 0);
    ASSERT_EQ(a.Rollback(), 0) << a.Message();
    a.A.dbpp_fetch(&a.Ca, "RB", CUR_RELATIVE, 1, da, 0, 0);
    EXPECT_EQ(a.Code(), 0) << a.Message();
    EXPECT_EQ(id, 6);
    // Position -1 is the last row. The id would be 30 if the cursor still saw the delete.
    a.A.dbpp_fetch(&a.Ca, "RB", CUR_ABSOLUTE, -1, da, 0, 0);
    EXPECT_EQ(id, 40) << "the rolled-back delete is not seen";
    a.A.free_sqlda(da);
}

TEST_F(TwoConnections, AnotherProcessSharesTheDatabaseFile) {
    // A child process connects to the same file with its own connection and commits a change;
    // SQLite's locking keeps both processes consistent.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Client other;
        int status = other.Connect(db.ConnectString()) == 0 ? 0 : 1;
        if (status == 0 && other.Exec("UPDATE acct SET balance = 4242 WHERE id = 2") != 0) status = 2;
        if (status == 0 && other.Commit() != 0) status = 3;
        // The child must leave here: returning would run the fixture's teardown and the rest of
        // the test program a second time. _exit also skips exit handlers and destructors of
        // objects copied from the parent. The status tells the parent which step failed: 1 for
        // connect, 2 for update, 3 for commit.
        _exit(status);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(b.Scalar("SELECT balance FROM acct WHERE id = 2"), "4242");
}

TEST_F(TwoConnections, DdlCommitsPendingChanges) {
    ASSERT_EQ(a.Exec("UPDATE acct SET balance = 7 WHERE id = 2"), 0);
    ASSERT_EQ(a.Exec("CREATE TABLE other (x INT)"), 0) << a.Message();
    // Commit was not called on a, so b can see the 7 only because CREATE TABLE ended the
    // transaction.
    EXPECT_EQ(b.Scalar("SELECT balance FROM acct WHERE id = 2"), "7");
}

} // namespace
} // namespace enginetest
