// Statement-level atomicity: a statement that fails or is cancelled undoes its own work and the
// transaction's earlier work stays; a CALL is one statement; when the transaction cannot survive
// (a full disk, an I/O error) the statement says the transaction was rolled back, and nothing of
// it is committed afterwards.
#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/engine/EngineClient.h"
#include "tests/engine/fault_Vfs.h"

namespace enginetest {
namespace {

// Runs for a second or two and writes one row: long enough for a cancel to arrive while it runs.
const char* kLongInsert =
    "INSERT INTO t SELECT count(*) + 1000 FROM (WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
    "SELECT i + 1 FROM n WHERE i < 4000000) SELECT i FROM n)";

class Atomicity : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(db.Status, 0);
        ASSERT_EQ(c.Connect(db.ConnectString()), 0) << c.Message();
        ASSERT_EQ(c.Exec("CREATE TABLE t (id INT PRIMARY KEY)"), 0) << c.Message();
    }
    // Cancels the request of `c` a moment after it started working.
    std::thread CancelSoon() {
        return std::thread([this] {
            for (int i = 0; i < 1000 && !c.A.db_is_working(&c.Ca); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            c.A.db_cancel_request(&c.Ca);
        });
    }
    // The ids in t as `client` reads them, in order.
    static std::string Ids(Client& client) {
        std::string ids;
        for (const auto& row : client.Query("SELECT id FROM t ORDER BY id"))
            ids += (ids.empty() ? "" : ",") + *row[0];
        return ids;
    }
    std::string Ids() { return Ids(c); }
    TestDatabase db;
    Client c;
};

// A long change cancelled inside a transaction with earlier work, on the roads a change takes.
struct CancelCase {
    const char* name;
    const char* sql;
    bool prepared; // prepared and run with dbpp_execute_into rather than EXECUTE IMMEDIATE
};

void PrintTo(const CancelCase& cc, std::ostream* os) {
    *os << cc.name;
}

class CancelledChange : public Atomicity, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CancelledChange, UndoesItselfAndTheTransactionGoesOn) {
    const CancelCase& cc = GetParam();
    ASSERT_EQ(c.Exec("INSERT INTO t VALUES (1)"), 0);
    std::int16_t number = 0;
    if (cc.prepared) ASSERT_EQ(c.Prepare(cc.sql, number), 0) << c.Message();
    std::thread canceller = CancelSoon();
    if (cc.prepared)
        c.A.dbpp_execute_into(&c.Ca, nullptr, "test", &number, nullptr, nullptr);
    else
        c.Exec(cc.sql);
    EXPECT_EQ(c.Code(), -299) << c.Message();
    canceller.join();
    EXPECT_EQ(c.State(), "57014");
    EXPECT_EQ(c.Exec("INSERT INTO t VALUES (2)"), 0) << "the transaction is still open";
    ASSERT_EQ(c.Commit(), 0);
    Client other;
    ASSERT_EQ(other.Connect(db.ConnectString()), 0);
    EXPECT_EQ(Ids(other), "1,2")
        << "the earlier work was committed, the cancelled statement's change was not";
}

INSTANTIATE_TEST_SUITE_P(
    Roads, CancelledChange,
    ::testing::Values(CancelCase{"insert_immediate", kLongInsert, false},
                      CancelCase{"insert_prepared", kLongInsert, true},
                      CancelCase{
                          "update_immediate",
                          "UPDATE t SET id = id + 100 WHERE (SELECT count(*) FROM (WITH RECURSIVE n(i) AS "
                          "(SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000000) SELECT i FROM n)) > 0",
                          false}),
    [](const ::testing::TestParamInfo<CancelCase>& info) { return std::string(info.param.name); });

TEST_F(Atomicity, CancelledFirstChangeLeavesNothingBehind) {
    std::thread canceller = CancelSoon();
    EXPECT_EQ(c.Exec(kLongInsert), -299) << c.Message();
    canceller.join();
    EXPECT_EQ(c.Commit(), 0);
    EXPECT_EQ(Ids(), "");
    // The write lock went with the statement: another connection writes at once.
    Client other;
    ASSERT_EQ(other.Connect(db.ConnectString()), 0);
    ASSERT_EQ(other.Exec("SET TEMPORARY OPTION blocking_timeout = 2000"), 0) << other.Message();
    EXPECT_EQ(other.Exec("INSERT INTO t VALUES (7)"), 0) << other.Message();
    EXPECT_EQ(other.Commit(), 0);
}

TEST_F(Atomicity, FailedFirstChangeReleasesTheWriteLock) {
    ASSERT_EQ(c.Exec("INSERT INTO t VALUES (1)"), 0);
    ASSERT_EQ(c.Commit(), 0);
    EXPECT_EQ(c.Exec("INSERT INTO t VALUES (1)"), -193);
    Client other;
    ASSERT_EQ(other.Connect(db.ConnectString()), 0);
    ASSERT_EQ(other.Exec("SET TEMPORARY OPTION blocking_timeout = 2000"), 0) << other.Message();
    EXPECT_EQ(other.Exec("INSERT INTO t VALUES (2)"), 0) << other.Message();
    EXPECT_EQ(other.Commit(), 0);
}

// A CALL is one statement: when the procedure fails, everything its body changed is undone and
// the caller's earlier work stays; an exception handler that takes the error keeps the body's work.
struct CallCase {
    const char* name;
    const char* body;
    bool as_cursor; // opened as a cursor rather than executed
    int code;
    const char* ids; // after the caller's COMMIT; the caller inserted 1 before the CALL
};

void PrintTo(const CallCase& cc, std::ostream* os) {
    *os << cc.name;
}

class CallAtomicity : public Atomicity, public ::testing::WithParamInterface<CallCase> {};

TEST_P(CallAtomicity, FailingCallUndoesTheWholeCallOnly) {
    const CallCase& cc = GetParam();
    ASSERT_EQ(c.Exec(std::string("CREATE PROCEDURE p() ") + cc.body), 0) << c.Message();
    ASSERT_EQ(c.Exec("INSERT INTO t VALUES (1)"), 0);
    int code;
    if (cc.as_cursor) {
        std::int16_t number = 0;
        code = c.OpenCursor("callcur", "CALL p()", CUR_READONLY, number);
        if (code >= 0) c.A.dbpp_close(&c.Ca, "callcur");
    } else {
        code = c.Exec("CALL p()");
    }
    EXPECT_EQ(code, cc.code) << c.Message();
    ASSERT_EQ(c.Commit(), 0);
    EXPECT_EQ(Ids(), cc.ids);
}

INSTANTIATE_TEST_SUITE_P(
    Procedures, CallAtomicity,
    ::testing::Values(
        CallCase{"failing_body",
                 "BEGIN INSERT INTO t VALUES (10); INSERT INTO t VALUES (11); INSERT INTO t VALUES (10); END",
                 false, -193, "1"},
        CallCase{"failing_body_opened_as_cursor",
                 "BEGIN INSERT INTO t VALUES (10); SELECT id FROM t; INSERT INTO t VALUES (1); END", true,
                 -193, "1"},
        CallCase{"failing_nested_call", "BEGIN INSERT INTO t VALUES (10); CALL q(); END", false, -265, "1"},
        CallCase{
            "handler_takes_the_error",
            "BEGIN INSERT INTO t VALUES (10); BEGIN INSERT INTO t VALUES (10); EXCEPTION WHEN OTHERS THEN "
            "INSERT INTO t VALUES (12); END; END",
            false, 0, "1,10,12"},
        CallCase{"succeeding_body", "BEGIN INSERT INTO t VALUES (10); INSERT INTO t VALUES (11); END", false,
                 0, "1,10,11"}),
    [](const ::testing::TestParamInfo<CallCase>& info) { return std::string(info.param.name); });

TEST_F(Atomicity, CancelledCallUndoesTheBodyAndKeepsEarlierWork) {
    ASSERT_EQ(c.Exec("CREATE PROCEDURE spin() BEGIN DECLARE i INT = 0; INSERT INTO t VALUES (10); "
                     "WHILE 1 = 1 LOOP SET i = i + 1; END LOOP; END"),
              0)
        << c.Message();
    ASSERT_EQ(c.Exec("INSERT INTO t VALUES (1)"), 0);
    std::thread canceller = CancelSoon();
    EXPECT_EQ(c.Exec("CALL spin()"), -299) << c.Message();
    canceller.join();
    ASSERT_EQ(c.Commit(), 0);
    EXPECT_EQ(Ids(), "1");
}

// A storage failure in the middle of a transaction: SQL Anywhere's code, a text that says the
// transaction was rolled back, and indeed nothing of the transaction afterwards — the COMMIT that
// follows has nothing to commit, and the connection goes on with a transaction of its own.
struct StorageCase {
    fault::Kind kind;
    int code;
    const char* state;
    const char* text; // the start of the message
};

void PrintTo(const StorageCase& sc, std::ostream* os) {
    *os << fault::KindName(sc.kind);
}

class StorageFailures : public Atomicity, public ::testing::WithParamInterface<StorageCase> {
protected:
    void SetUp() override {
        fault::Install(); // before the connection opens its file
        Atomicity::SetUp();
    }
    void TearDown() override { fault::Disarm(); }
};

TEST_P(StorageFailures, FailureInTheMiddleRollsTheTransactionBackAndSaysSo) {
    const StorageCase& sc = GetParam();
    // Rows wide enough that changing all of them in a savepoint spills its journal to a file in
    // the middle of the statement, where the fault hits.
    const std::string pad(1500, 'x');
    ASSERT_EQ(c.Exec("CREATE TABLE wide (id INT PRIMARY KEY, v INT, pad LONG VARCHAR)"), 0);
    for (int i = 0; i < 80; ++i)
        ASSERT_EQ(c.Exec("INSERT INTO wide VALUES (" + std::to_string(i) + ", 0, '" + pad + "')"), 0);
    ASSERT_EQ(c.Commit(), 0);
    ASSERT_EQ(c.Exec("INSERT INTO t VALUES (1)"), 0);
    fault::Arm(sc.kind, 1);
    const int code = c.Exec("UPDATE wide SET v = v + 1");
    fault::Disarm();
    ASSERT_TRUE(fault::Fired()) << "the statement did not reach the file";
    EXPECT_EQ(code, sc.code) << c.Message();
    EXPECT_EQ(c.State(), sc.state);
    EXPECT_EQ(c.Message().rfind(sc.text, 0), 0u) << c.Message();
    EXPECT_NE(c.Message().find("-- transaction rolled back"), std::string::npos) << c.Message();
    EXPECT_EQ(c.Commit(), 0);
    EXPECT_EQ(Ids(), "") << "the row of the rolled-back transaction was committed";
    EXPECT_EQ(c.Scalar("SELECT sum(v) FROM wide"), "0");
    EXPECT_EQ(c.Exec("INSERT INTO t VALUES (2)"), 0);
    EXPECT_EQ(c.Commit(), 0);
    EXPECT_EQ(Ids(), "2");
}

INSTANTIATE_TEST_SUITE_P(Faults, StorageFailures,
                         ::testing::Values(StorageCase{fault::Kind::DiskFull, -304, "40W04", "Disk full '"},
                                           StorageCase{fault::Kind::Write, -305, "40W05", "I/O error "}),
                         [](const ::testing::TestParamInfo<StorageCase>& info) {
                             return std::string(info.param.kind == fault::Kind::DiskFull ? "disk_full"
                                                                                         : "io_error");
                         });

// The client's own savepoints live beside the statements' ones: releasing the outermost ends the
// transaction as SQLite's RELEASE does, rolling back to one undoes what followed it.
TEST_F(Atomicity, ClientSavepointsKeepTheirMeaning) {
    ASSERT_EQ(c.Exec("SAVEPOINT a"), 0) << c.Message();
    ASSERT_EQ(c.Exec("INSERT INTO t VALUES (1)"), 0);
    ASSERT_EQ(c.Exec("SAVEPOINT b"), 0) << c.Message();
    ASSERT_EQ(c.Exec("INSERT INTO t VALUES (2)"), 0);
    ASSERT_EQ(c.Exec("ROLLBACK TO SAVEPOINT b"), 0) << c.Message();
    ASSERT_EQ(c.Exec("INSERT INTO t VALUES (3)"), 0);
    ASSERT_EQ(c.Exec("RELEASE SAVEPOINT a"), 0) << c.Message();
    EXPECT_EQ(c.Commit(), 0) << c.Message();
    EXPECT_EQ(c.Exec("INSERT INTO t VALUES (4)"), 0) << c.Message();
    EXPECT_EQ(c.Commit(), 0) << c.Message();
    Client other;
    ASSERT_EQ(other.Connect(db.ConnectString()), 0);
    EXPECT_EQ(Ids(other), "1,3,4");
}

} // namespace
} // namespace enginetest
