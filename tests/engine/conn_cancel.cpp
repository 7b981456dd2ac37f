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

class Requests : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(db.Status, 0);
        ASSERT_EQ(c.Connect(db.ConnectString()), 0) << c.Message();
    }
    TestDatabase db;
    Client c;
};

TEST_F(Requests, CancelFromAnotherThreadInterruptsTheRequest) {
    EXPECT_EQ(c.A.db_is_working(&c.Ca), 0);
    std::atomic<bool> saw_working{false};
    std::thread canceller([&] {
        for (int i = 0; i < 500 && !c.A.db_is_working(&c.Ca); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        saw_working = c.A.db_is_working(&c.Ca) == 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(c.A.db_cancel_request(&c.Ca), 1);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(c.Exec(kLongQuery), -299);
    const auto took = std::chrono::steady_clock::now() - start;
    canceller.join();
    EXPECT_TRUE(saw_working);
    EXPECT_EQ(c.State(), "57014");
    EXPECT_LT(took, std::chrono::seconds(20));
    EXPECT_EQ(c.A.db_is_working(&c.Ca), 0);
    EXPECT_EQ(c.A.db_cancel_request(&c.Ca), 0) << "nothing left to cancel";
    EXPECT_EQ(c.Scalar("SELECT 5"), "5") << "the connection goes on working";
}

struct Counters {
    std::atomic<int> start{0}, finish{0}, wait{0};
    const Api* api = nullptr;
    int cancel_after = -1;
};
Counters* g_counters = nullptr;

TEST_F(Requests, StartFinishAndWaitCallbacksReachTheirSqlca) {
    Counters counters;
    counters.api = &c.A;
    counters.cancel_after = 3;
    g_counters = &counters;
    c.A.db_register_a_callback(&c.Ca, DB_CALLBACK_START, reinterpret_cast<void*>(+[](SQLCA*) { ++g_counters->start; }));
    c.A.db_register_a_callback(&c.Ca, DB_CALLBACK_FINISH, reinterpret_cast<void*>(+[](SQLCA*) { ++g_counters->finish; }));
    // The wait handler cancels after a few calls, as a client's "abort" button would.
    c.A.db_register_a_callback(&c.Ca, DB_CALLBACK_WAIT, reinterpret_cast<void*>(+[](SQLCA* ca) {
                                   if (++g_counters->wait == g_counters->cancel_after) g_counters->api->db_cancel_request(ca);
                               }));
    ASSERT_EQ(c.Exec("SELECT 1"), 0);
    EXPECT_EQ(counters.start, 1);
    EXPECT_EQ(counters.finish, 1);
    EXPECT_EQ(counters.wait, 0) << "a quick request does not wait";

    EXPECT_EQ(c.Exec(kLongQuery), -299);
    EXPECT_EQ(counters.wait, 3);
    EXPECT_EQ(counters.start, 2);
    EXPECT_EQ(counters.finish, 2);

    // Another SQLCA's requests do not reach these callbacks.
    Client other;
    ASSERT_EQ(other.Connect(db.ConnectString()), 0);
    ASSERT_EQ(other.Exec("SELECT 1"), 0);
    EXPECT_EQ(counters.start, 2);
    c.A.db_register_a_callback(&c.Ca, DB_CALLBACK_START, nullptr);
    ASSERT_EQ(c.Exec("SELECT 1"), 0);
    EXPECT_EQ(counters.start, 2) << "unregistered";
    EXPECT_EQ(counters.finish, 3);
    for (int index : {DB_CALLBACK_FINISH, DB_CALLBACK_WAIT}) c.A.db_register_a_callback(&c.Ca, index, nullptr);
    g_counters = nullptr;
}

TEST_F(Requests, DifferentSqlcasWorkConcurrently) {
    ASSERT_EQ(c.Exec("CREATE TABLE log (who INTEGER, n INTEGER)"), 0);
    constexpr int kThreads = 4, kRows = 100;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            Client mine;
            if (mine.Connect(db.ConnectString()) != 0) {
                ++failures;
                return;
            }
            for (int i = 0; i < kRows; ++i) {
                if (mine.Exec("INSERT INTO log VALUES (" + std::to_string(t) + ", " + std::to_string(i) + ")") != 0) ++failures;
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
    c.A.db_register_a_callback(&c.Ca, DB_CALLBACK_WAIT,
                               reinterpret_cast<void*>(+[](SQLCA* ca) { api->db_cancel_request(ca); }));
    EXPECT_EQ(c.Exec("CALL target()"), -299) << c.Message();
    EXPECT_EQ(c.State(), "57014");
    for (int index : {DB_CALLBACK_START, DB_CALLBACK_WAIT}) c.A.db_register_a_callback(&c.Ca, index, nullptr);
    EXPECT_EQ(c.Exec("CALL target()"), 0) << c.Message();
}

} // namespace
} // namespace enginetest
