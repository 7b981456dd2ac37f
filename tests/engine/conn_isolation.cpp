// Isolation levels between two connections of one database: what a reader sees of another
// connection's uncommitted changes, when it waits for them, and what a repeatable read keeps.
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "tests/engine/sql_Corpus.h"

namespace enginetest {
namespace {

// Two connections to one database: writer makes and holds changes, reader is the one whose
// isolation level is tested. The schema is committed before the reader connects, so each test
// starts with no change pending. Both clients are declared after db and so are destroyed before
// it.
class Isolation : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(db.Status, 0);
        ASSERT_EQ(writer.Connect(db.ConnectString()), 0) << writer.Message();
        for (const std::string& s : SampleSchema()) ASSERT_EQ(writer.Exec(s), 0) << s << ": " << writer.Message();
        ASSERT_EQ(writer.Commit(), 0);
        ASSERT_EQ(reader.Connect(db.ConnectString()), 0) << reader.Message();
    }
    // The option is temporary and set on the reader's connection, so the writer keeps its own
    // level.
    void Level(const std::string& level) {
        ASSERT_EQ(reader.Exec("SET TEMPORARY OPTION isolation_level = '" + level + "'"), 0) << reader.Message();
    }
    // The writer changes a customer and keeps its transaction open.
    void ChangeCustomer() {
        // Takes customer 101 from 'Kingston' to 'Boston'. The change stays pending until the test
        // calls Commit or Rollback on the writer, and the tests use that moment to release the
        // reader.
        ASSERT_EQ(writer.Exec("UPDATE Customers SET City = 'Boston' WHERE ID = 101"), 0) << writer.Message();
    }
    TestDatabase db;
    Client writer;
    Client reader;
};

const char* const kCity = "SELECT City FROM Customers WHERE ID = 101";

TEST_F(Isolation, LevelZeroReadsWithoutWaitingAndNeverSeesMoreThanIsCommitted) {
    ChangeCustomer();
    // Uncommitted changes of another connection are not visible through SQLite: level 0 reads
    // the committed value, which is also what level 1 would read.
    const Answer a = Ask(reader, kCity);
    EXPECT_EQ(a.code, 0) << reader.Message();
    EXPECT_EQ(a.rows, std::vector<std::string>{"Kingston"});
    ASSERT_EQ(writer.Commit(), 0);
    // The same reader sees the new value at once, without ending its transaction: at this level an
    // earlier read does not pin what later ones see.
    EXPECT_EQ(Ask(reader, kCity).rows, std::vector<std::string>{"Boston"});
}

TEST_F(Isolation, LevelOneWithBlockingOffFailsOnAChangedTableAndNamesIt) {
    Level("1");
    ASSERT_EQ(reader.Exec("SET TEMPORARY OPTION blocking = 'OFF'"), 0);
    ChangeCustomer();
    const Answer refused = Ask(reader, kCity);
    EXPECT_EQ(refused.code, -210);
    EXPECT_EQ(refused.message, "User 'DBA' has the row in 'Customers' locked");
    // Customers is only one side of this join, and the query is refused all the same: one changed
    // table among those it reads is enough.
    EXPECT_EQ(Ask(reader, "SELECT COUNT(*) FROM Customers KEY JOIN SalesOrders").code, -210);
    // A table the writer did not change reads as usual.
    EXPECT_EQ(Ask(reader, "SELECT COUNT(*) FROM Products").rows, std::vector<std::string>{"3"});
    ASSERT_EQ(writer.Rollback(), 0);
    EXPECT_EQ(Ask(reader, kCity).rows, std::vector<std::string>{"Kingston"});
}

TEST_F(Isolation, LevelOneWaitsForTheCommitAndThenReadsTheNewValue) {
    Level("1");
    ChangeCustomer();
    const auto start = std::chrono::steady_clock::now();
    // The read blocks, so it runs on its own thread while this one goes on to commit. The reader
    // is left alone here until get() returns.
    auto read = std::async(std::launch::async, [&] { return Ask(reader, kCity); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // A wait of zero only looks at the state: timeout means the read has not finished 200 ms after
    // it was started.
    EXPECT_EQ(read.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << "the read waits";
    ASSERT_EQ(writer.Commit(), 0);
    const Answer a = read.get();
    EXPECT_EQ(a.code, 0);
    EXPECT_EQ(a.rows, std::vector<std::string>{"Boston"});
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
}

TEST_F(Isolation, LevelOneGivesUpAfterTheBlockingTimeout) {
    Level("1");
    ASSERT_EQ(reader.Exec("SET TEMPORARY OPTION blocking_timeout = '100'"), 0);
    ChangeCustomer();
    const auto start = std::chrono::steady_clock::now();
    // The writer's transaction stays open until after this read, so only the timeout of 100 ms can
    // end the wait.
    EXPECT_EQ(Ask(reader, kCity).code, -210);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    ASSERT_EQ(writer.Commit(), 0);
}

TEST_F(Isolation, RepeatableReadsKeepWhatTheTransactionFirstRead) {
    // Snapshot comes last because its round switches on a PUBLIC option of the database. Before
    // that, asking for the level must fail with -201.
    for (const std::string level : {"2", "3", "Snapshot"}) {
        SCOPED_TRACE(level);
        if (level == "Snapshot") {
            EXPECT_EQ(reader.Exec("SET TEMPORARY OPTION isolation_level = 'Snapshot'"), -201)
                << "the database must allow snapshots first";
            ASSERT_EQ(writer.Exec("SET OPTION PUBLIC.allow_snapshot_isolation = 'On'"), 0) << writer.Message();
        }
        Level(level);
        const std::string q = "SELECT Quantity FROM Products WHERE ID = 300";
        // Read afresh in each round, because each round adds 1 to the quantity: from 28 it goes to
        // 29, 30 and 31. This read also opens the transaction whose view must hold.
        const std::string before = Ask(reader, q).rows.at(0);
        // The writer's update and commit succeed while the reader's transaction is open, so a
        // repeatable read does not hold up writers.
        ASSERT_EQ(writer.Exec("UPDATE Products SET Quantity = Quantity + 1 WHERE ID = 300"), 0);
        ASSERT_EQ(writer.Commit(), 0);
        EXPECT_EQ(Ask(reader, q).rows.at(0), before) << "the second read of the transaction";
        ASSERT_EQ(reader.Commit(), 0);
        EXPECT_EQ(Ask(reader, q).rows.at(0), std::to_string(std::stoi(before) + 1)) << "a new transaction";
        // Ends the transaction that the read above began, so the next round changes the level and
        // reads with none open.
        ASSERT_EQ(reader.Commit(), 0);
    }
}

TEST_F(Isolation, AWriteAfterAStaleRepeatableReadFailsInsteadOfLosingAnUpdate) {
    Level("2");
    ASSERT_EQ(Ask(reader, "SELECT Quantity FROM Products WHERE ID = 300").rows.at(0), "28");
    ASSERT_EQ(writer.Exec("UPDATE Products SET Quantity = 100 WHERE ID = 300"), 0);
    // From here the reader still sees 28 while 100 is committed. Adding 1 to its own view would
    // store 29 and wipe out the writer's value.
    ASSERT_EQ(writer.Commit(), 0);
    // The reader's snapshot is older than the committed change: its write cannot be based on it.
    EXPECT_EQ(reader.Exec("UPDATE Products SET Quantity = Quantity + 1 WHERE ID = 300"), -210);
    // Gives up the old snapshot. The repeated update then works on 100 and stores 101, so both
    // changes are kept.
    ASSERT_EQ(reader.Rollback(), 0);
    EXPECT_EQ(reader.Exec("UPDATE Products SET Quantity = Quantity + 1 WHERE ID = 300"), 0);
    ASSERT_EQ(reader.Commit(), 0);
    EXPECT_EQ(Ask(writer, "SELECT Quantity FROM Products WHERE ID = 300").rows.at(0), "101");
}

} // namespace
} // namespace enginetest
