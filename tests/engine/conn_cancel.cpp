// Requests in progress: start/finish callbacks around every request, the wait callback while a
// request runs long, cancel from another thread (-299) and db_is_working, and different SQLCAs
// working at the same time.
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/engine/EngineClient.h"

namespace enginetest {
namespace {

// Counts to a billion: runs far longer than any test waits, unless cancelled.
const char* kLongQuery =
    "SELECT count(*) FROM (WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000000) "
    "SELECT i FROM n)";

// Each test gets its own database and one connected client. db is declared before c, so c is
// destroyed first, while the database object still exists.
class Requests : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(db.Status, 0);
        ASSERT_EQ(c.Connect(db.ConnectString()), 0) << c.Message();
    }
    TestDatabase db;
    Client c;
};

// The main thread blocks in the long query while a second thread watches the same SQLCA and
// cancels it. db_is_working and db_cancel_request are therefore called on an SQLCA that another
// thread is using, which is the use under test.
TEST_F(Requests, CancelFromAnotherThreadInterruptsTheRequest) {
    EXPECT_EQ(c.A.db_is_working(&c.Ca), 0);
    std::atomic<bool> saw_working{false};
    std::thread canceller([&] {
        // Polls at most 500 times with 5 ms between, about 2.5 s, so a request that never shows as
        // working fails the checks below instead of hanging here.
        for (int i = 0; i < 500 && !c.A.db_is_working(&c.Ca); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        saw_working = c.A.db_is_working(&c.Ca) == 1;
        // The pause lets the query get further into its run, so the cancel meets a request at work
        // rather than one just starting.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(c.A.db_cancel_request(&c.Ca), 1);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(c.Exec(kLongQuery), -299);
    const auto took = std::chrono::steady_clock::now() - start;
    // The join comes before saw_working is read and before the locals the lambda refers to go out
    // of scope. The time was taken earlier, so it covers the request alone.
    canceller.join();
    EXPECT_TRUE(saw_working);
    EXPECT_EQ(c.State(), "57014");
    EXPECT_LT(took, std::chrono::seconds(20));
    EXPECT_EQ(c.A.db_is_working(&c.Ca), 0);
    // The return value tells whether there was a request to cancel: 1 above while the query ran, 0
    // now that the SQLCA is idle.
    EXPECT_EQ(c.A.db_cancel_request(&c.Ca), 0) << "nothing left to cancel";
    EXPECT_EQ(c.Scalar("SELECT 5"), "5") << "the connection goes on working";
}

// State shared between a test and its callbacks. The callbacks are plain functions that get
// nothing but the SQLCA, so they find this through g_counters. With cancel_after at -1 the wait
// handler does not cancel, because its count goes 1, 2, 3 and does not meet -1.
struct Counters {
    std::atomic<int> start{0}, finish{0}, wait{0};
    const Api* api = nullptr;
    int cancel_after = -1;
};
// Must point to a live Counters for as long as any of the callbacks below is registered, since
// they use it without a null check.
Counters* g_counters = nullptr;

TEST_F(Requests, StartFinishAndWaitCallbacksReachTheirSqlca) {
    Counters counters;
    counters.api = &c.A;
    counters.cancel_after = 3;
    g_counters = &counters;
    // The unary plus turns the lambda into a function pointer, which the cast to void* needs. That
    // conversion exists only for lambdas that capture nothing, hence the global.
    c.A.db_register_a_callback(&c.Ca, DB_CALLBACK_START, reinterpret_cast<void*>(+[](SQLCA*) { ++g_counters->start; }));
    c.A.db_register_a_callback(&c.Ca, DB_CALLBACK_FINISH, reinterpret_cast<void*>(+[](SQLCA*) { ++g_counters->finish; }));
    // The wait handler cancels after a few calls, as a client's "abort" button would.
    c.A.db_register_a_callback(&c.Ca, DB_CALLBACK_WAIT, reinterpret_cast<void*>(+[](SQLCA* ca) {
                                   // Equality makes this ask for the cancel once, on the third
                                   // call. The count of exactly 3 checked below then also shows
                                   // that no further wait callback came after it.
                                   if (++g_counters->wait == g_counters->cancel_after) g_counters->api->db_cancel_request(ca);
                               }));
    ASSERT_EQ(c.Exec("SELECT 1"), 0);
    EXPECT_EQ(counters.start, 1);
    EXPECT_EQ(counters.finish, 1);
    EXPECT_EQ(counters.wait, 0) << "a quick request does not wait";

    // A cancelled request is still a complete one to the callbacks: start and finish both go from
    // 1 to 2, so the pair stays balanced when the request ends with -299.
    EXPECT_EQ(c.Exec(kLongQuery), -299);
    EXPECT_EQ(counters.wait, 3);
    EXPECT_EQ(counters.start, 2);
    EXPECT_EQ(counters.finish, 2);

    // Another SQLCA's requests do not reach these callbacks.
    Client other;
    ASSERT_EQ(other.Connect(db.ConnectString()), 0);
    ASSERT_EQ(other.Exec("SELECT 1"), 0);
    EXPECT_EQ(counters.start, 2);
    // A null pointer removes one callback and leaves the others: after the next request start
    // stays at 2 while finish goes from 2 to 3.
    c.A.db_register_a_callback(&c.Ca, DB_CALLBACK_START, nullptr);
    ASSERT_EQ(c.Exec("SELECT 1"), 0);
    EXPECT_EQ(counters.start, 2) << "unregistered";
    EXPECT_EQ(counters.finish, 3);
    // The fixture's client outlives counters, which is a local of this test. The remaining
    // callbacks are taken off before g_counters is cleared, so none can run with a null or
    // dangling pointer.
    for (int index : {DB_CALLBACK_FINISH, DB_CALLBACK_WAIT}) c.A.db_register_a_callback(&c.Ca, index, nullptr);
    g_counters = nullptr;
}

// A cancel that the library took must end the request with -299 wherever it lands: the start
// callback cancels before the prepare has done anything, so the prepare sees it.
TEST_F(Requests, ACancelDuringPrepareEndsThePrepare) {
    // Statics can be used inside a lambda without capturing them, so the callback stays
    // convertible to a function pointer.
    static const Api* api = nullptr;
    static std::atomic<bool> cancel_at_start{false};
    static std::atomic<int> accepted{0};
    api = &c.A;
    c.A.db_register_a_callback(&c.Ca, DB_CALLBACK_START, reinterpret_cast<void*>(+[](SQLCA* ca) {
                                   // exchange(false) reads and clears the flag in one step, so
                                   // only the first request after arming is cancelled. The later
                                   // prepare and drop also run this callback, find false and go
                                   // through. accepted adds up what the cancel returned, so 1
                                   // means one cancel that was taken.
                                   if (cancel_at_start.exchange(false)) accepted += api->db_cancel_request(ca);
                               }));
    cancel_at_start = true;
    std::int16_t number = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(c.Prepare(kLongQuery, number), -299);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(accepted, 1) << "the library took the cancel";
    // The same text now prepares, so the cancel ended with the request it hit and did not stay
    // pending on the SQLCA. This prepare is the one that leaves a statement for Drop.
    EXPECT_EQ(c.Prepare(kLongQuery, number), 0) << "the next request is not cancelled";
    EXPECT_EQ(c.Drop(number), 0);
    c.A.db_register_a_callback(&c.Ca, DB_CALLBACK_START, nullptr);
}

TEST_F(Requests, PreparingAndDescribingALongQueryDoesNotRunIt) {
    // Counting to a billion takes minutes; describing it must not.
    std::int16_t number = 0;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(c.Prepare(kLongQuery, number), 0) << c.Message();
    // Made for two columns though the query has one, so the sqld of 1 checked below is the number
    // of columns found, not the size asked for here.
    Sqlda da(c.Lib, 2);
    c.A.dbpp_describe(&c.Ca, nullptr, "test", &number, da.get(), SQL_DESCRIBE_OUTPUT);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    ASSERT_EQ(da->sqld, 1);
    // The nullable flag is a bit in sqltype. Masking it off compares the base type alone, whether
    // or not the column is reported as nullable.
    EXPECT_EQ(da.Var(0).sqltype & ~DT_NULLABLE, DT_INT) << "count(*) is an INT, known without a row";
    EXPECT_EQ(c.Drop(number), 0);
}

// Preparing does not count, so the long work starts in dbpp_open, and that is the call the second
// thread has to hit. The statement itself survives the cancelled open and is dropped normally at
// the end.
TEST_F(Requests, ACancelDuringOpenOfAnAggregateEndsTheOpen) {
    std::int16_t number = 0;
    ASSERT_EQ(c.Prepare(kLongQuery, number), 0);
    c.A.dbpp_declare(&c.Ca, "agg", nullptr, "test", &number, CUR_READONLY);
    ASSERT_EQ(c.Code(), 0);
    std::thread canceller([&] {
        // Same bounded wait as in the first test, about 2.5 s at most. The prepare and declare are
        // finished before this thread starts, so the work it sees is the open.
        for (int i = 0; i < 500 && !c.A.db_is_working(&c.Ca); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(c.A.db_cancel_request(&c.Ca), 1);
    });
    const auto start = std::chrono::steady_clock::now();
    c.A.dbpp_open(&c.Ca, "agg", nullptr, "test", &number, nullptr, 0, 0, CUR_READONLY);
    const auto took = std::chrono::steady_clock::now() - start;
    canceller.join();
    EXPECT_EQ(c.Code(), -299) << "the aggregate runs at open, where the cancel finds it";
    EXPECT_LT(took, std::chrono::seconds(10));
    Sqlda da(c.Lib, 1);
    c.A.dbpp_fetch(&c.Ca, "agg", CUR_RELATIVE, 1, da.get(), 1, 0);
    EXPECT_EQ(c.Code(), -180) << "a cancelled open leaves the cursor closed";
    EXPECT_EQ(c.Drop(number), 0);
}

// Lets the test choose which fetch is cancelled. The wait callback stays registered throughout,
// but does nothing until armed is set, so the open and the first fetch may wait without being
// cancelled.
struct FetchCancel {
    const Api* api = nullptr;
    std::atomic<bool> armed{false};
};
// Set before the wait callback is registered and cleared after it is removed, as with g_counters.
FetchCancel* g_fetch_cancel = nullptr;

TEST_F(Requests, ACancelledFetchLosesNoRow) {
    // Three rows, each a fraction of a second of counting apart. The second fetch is cancelled
    // from its wait callback; fetching again still reads the second row, then the third.
    const char* query =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000000) "
        "SELECT i FROM n WHERE i % 1000000 = 0";
    FetchCancel fc;
    fc.api = &c.A;
    g_fetch_cancel = &fc;
    c.A.db_register_a_callback(&c.Ca, DB_CALLBACK_WAIT, reinterpret_cast<void*>(+[](SQLCA* ca) {
                                   if (g_fetch_cancel->armed.exchange(false)) g_fetch_cancel->api->db_cancel_request(ca);
                               }));
    std::int16_t number = 0;
    ASSERT_EQ(c.OpenCursor("slow", query, CUR_READONLY, number), 0) << c.Message();
    Sqlda da(c.Lib, 1);
    std::int64_t value = 0;
    std::int16_t ind = 0;
    da->sqld = 1;
    // The type and length match the std::int64_t behind sqldata. The descriptor is bound once and
    // used by each fetch, so value holds the row of the latest successful one.
    da.Var(0).sqltype = DT_BIGINT | DT_NULLABLE;
    da.Var(0).sqllen = 8;
    da.Var(0).sqldata = &value;
    da.Var(0).sqlind = &ind;
    // Moves one row on and returns the resulting code: 0 for a row, 100 past the last, -299 when
    // cancelled.
    auto next = [&] {
        c.A.dbpp_fetch(&c.Ca, "slow", CUR_RELATIVE, 1, da.get(), 1, 0);
        return c.Code();
    };
    ASSERT_EQ(next(), 0);
    EXPECT_EQ(value, 1000000);
    fc.armed = true;
    EXPECT_EQ(next(), -299);
    // The callback clears the flag when it fires. Clearing it here as well keeps a cancel that was
    // not used from hitting the next fetch.
    fc.armed = false;
    ASSERT_EQ(next(), 0) << c.Message();
    // Both fetches asked for one row forward. Had the cancelled one moved the cursor, this would
    // read 3000000.
    EXPECT_EQ(value, 2000000) << "the row the cancel interrupted";
    ASSERT_EQ(next(), 0);
    EXPECT_EQ(value, 3000000);
    EXPECT_EQ(next(), 100);
    c.A.dbpp_close(&c.Ca, "slow");
    c.A.db_register_a_callback(&c.Ca, DB_CALLBACK_WAIT, nullptr);
    g_fetch_cancel = nullptr;
}

// The work of an aggregate, counted by a stored function that writes down every call: preparing
// runs nothing, and prepare, open and fetch together run the query once, whether or not the open
// counts the rows.
TEST_F(Requests, AnAggregateRunsOnceFromPrepareToFirstRow) {
    for (const char* sql : {"CREATE TABLE calls (n INTEGER)", "INSERT INTO calls VALUES (0)", "CREATE TABLE t (id INTEGER)",
                            "INSERT INTO t VALUES (1), (2), (3), (4), (5)",
                            "CREATE FUNCTION tick(x INTEGER) RETURNS INTEGER BEGIN UPDATE calls SET n = n + 1; "
                            "RETURN x; END"})
        ASSERT_EQ(c.Exec(sql), 0) << c.Message() << " in " << sql;
    ASSERT_EQ(c.Commit(), 0);
    for (const char* row_counts : {"Off", "On"}) {
        SCOPED_TRACE(std::string("row_counts ") + row_counts);
        ASSERT_EQ(c.Exec(std::string("SET TEMPORARY OPTION row_counts = '") + row_counts + "'"), 0);
        // Starts each round from zero, so the expected count is 5 in both. The counter is read on
        // the connection that changes it, so it shows without a commit.
        ASSERT_EQ(c.Exec("UPDATE calls SET n = 0"), 0);
        std::int16_t number = 0;
        // tick returns its argument and adds 1 to calls.n, so one run over ids 1 to 5 gives SUM
        // 15, COUNT 5 and n = 5. A second run would leave n at 10.
        ASSERT_EQ(c.Prepare("SELECT SUM(tick(id)), COUNT(*) FROM t", number), 0) << c.Message();
        EXPECT_EQ(c.Scalar("SELECT n FROM calls"), "0") << "preparing runs nothing";
        c.A.dbpp_declare(&c.Ca, "once", nullptr, "test", &number, CUR_READONLY);
        std::int32_t rows = 0;
        c.A.dbpp_open(&c.Ca, "once", nullptr, "test", &number, nullptr, 0, 0, CUR_READONLY);
        // Taken straight after the open, before the Scalar below sends another request through the
        // same client.
        rows = c.Rows();
        ASSERT_EQ(c.Code(), 0) << c.Message();
        EXPECT_EQ(rows, 1) << "one row, known at open";
        EXPECT_EQ(c.Scalar("SELECT n FROM calls"), "5") << "the aggregate ran at open";
        Sqlda da(c.Lib, 2);
        char sum[16] = {}, count[16] = {};
        da->sqld = 2;
        da.Var(0).sqltype = DT_STRING;
        da.Var(0).sqllen = sizeof sum;
        da.Var(0).sqldata = sum;
        da.Var(1).sqltype = DT_STRING;
        da.Var(1).sqllen = sizeof count;
        da.Var(1).sqldata = count;
        c.A.dbpp_fetch(&c.Ca, "once", CUR_RELATIVE, 1, da.get(), 1, 0);
        ASSERT_EQ(c.Code(), 0) << c.Message();
        EXPECT_STREQ(sum, "15");
        EXPECT_STREQ(count, "5");
        // The fetch past the only row must report the end without running the query again, which
        // the last reading of calls.n confirms.
        c.A.dbpp_fetch(&c.Ca, "once", CUR_RELATIVE, 1, da.get(), 1, 0);
        EXPECT_EQ(c.Code(), 100);
        c.A.dbpp_close(&c.Ca, "once");
        EXPECT_EQ(c.Scalar("SELECT n FROM calls"), "5") << "and only once";
        EXPECT_EQ(c.Drop(number), 0);
    }
}

// COUNT(*) OVER () adds the total to each row and does not fold the rows into one. A check that
// took any COUNT(*) for an aggregate would promise one row at open, where there are three.
TEST_F(Requests, AWindowCountIsNoAggregateAndKeepsItsRows) {
    ASSERT_EQ(c.Exec("CREATE TABLE t (id INTEGER)"), 0);
    ASSERT_EQ(c.Exec("INSERT INTO t VALUES (1), (2), (3)"), 0);
    for (const char* row_counts : {"Off", "On"}) {
        SCOPED_TRACE(std::string("row_counts ") + row_counts);
        ASSERT_EQ(c.Exec(std::string("SET TEMPORARY OPTION row_counts = '") + row_counts + "'"), 0);
        std::int16_t number = 0;
        std::int32_t rows = 0;
        ASSERT_EQ(c.OpenCursor("win", "SELECT id, COUNT(*) OVER () FROM t ORDER BY id", CUR_READONLY, number, &rows), 0)
            << c.Message();
        EXPECT_NE(rows, 1) << "three rows, never an exact one";
        // The exact number is required only with row_counts on. With it off, any value but 1
        // passes.
        if (std::string(row_counts) == "On") EXPECT_EQ(rows, 3);
        c.A.dbpp_close(&c.Ca, "win");
        c.Drop(number);
        EXPECT_EQ(c.Query("SELECT id, COUNT(*) OVER () FROM t ORDER BY id"),
                  (std::vector<Row>{{"1", "3"}, {"2", "3"}, {"3", "3"}}));
    }
}

TEST_F(Requests, DifferentSqlcasWorkConcurrently) {
    ASSERT_EQ(c.Exec("CREATE TABLE log (who INTEGER, n INTEGER)"), 0);
    constexpr int kThreads = 4, kRows = 100;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Each thread has its own Client, and so its own SQLCA and connection. Errors are
            // counted in an atomic and checked after the join.
            Client mine;
            if (mine.Connect(db.ConnectString()) != 0) {
                ++failures;
                return;
            }
            for (int i = 0; i < kRows; ++i) {
                if (mine.Exec("INSERT INTO log VALUES (" + std::to_string(t) + ", " + std::to_string(i) + ")") != 0) ++failures;
                // Commits after rows 9, 19 and so on to 99, ten at a time. The last commit falls
                // on the last row, so nothing is pending when the thread ends and c can count all
                // 400.
                if (i % 10 == 9 && mine.Commit() != 0) ++failures;
            }
            if (mine.Scalar("SELECT count(*) FROM log WHERE who = " + std::to_string(t)) != std::to_string(kRows)) ++failures;
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(c.Scalar("SELECT count(*) FROM log"), std::to_string(kThreads * kRows));
}

TEST_F(Requests, CancelDuringTheProcedureLookupOfACallIsAnInterrupt) {
    ASSERT_EQ(c.Exec("CREATE PROCEDURE target() BEGIN END"), 0) << c.Message();
    // Enough procedures that finding one takes SQLite long enough to look at the cancel.
    sqlite3* file = nullptr;
    // The filler rows go straight into the catalog table through a separate SQLite handle, which
    // is closed before the engine is used again. The plain call after it shows that target is
    // still found among them.
    ASSERT_EQ(sqlite3_open(db.File.c_str(), &file), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(file,
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                           "INSERT INTO sa_procedure(proc_name, creator, proc_defn) "
                           "SELECT 'filler' || i, 1, 'CREATE PROCEDURE filler' || i || '() BEGIN END' FROM n",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(file);
    sqlite3_close(file);
    ASSERT_EQ(c.Exec("CALL target()"), 0) << c.Message();
    // The start callback holds the request past the wait threshold, so the first time SQLite looks
    // back (in the lookup: the call's arguments are too few steps) the wait handler cancels.
    c.A.db_register_a_callback(&c.Ca, DB_CALLBACK_START, reinterpret_cast<void*>(+[](SQLCA*) {
                                   std::this_thread::sleep_for(std::chrono::milliseconds(150));
                               }));
    static const Api* api = nullptr;
    api = &c.A;
    // This handler cancels whenever it is called, with no one-shot flag, so both callbacks must be
    // off before the last call can succeed.
    c.A.db_register_a_callback(&c.Ca, DB_CALLBACK_WAIT,
                               reinterpret_cast<void*>(+[](SQLCA* ca) { api->db_cancel_request(ca); }));
    EXPECT_EQ(c.Exec("CALL target()"), -299) << c.Message();
    EXPECT_EQ(c.State(), "57014");
    for (int index : {DB_CALLBACK_START, DB_CALLBACK_WAIT}) c.A.db_register_a_callback(&c.Ca, index, nullptr);
    EXPECT_EQ(c.Exec("CALL target()"), 0) << c.Message();
}

} // namespace
} // namespace enginetest
