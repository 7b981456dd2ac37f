// Unconditional stops under running requests and held locks, and how long and with which message a
// connection waits for another connection's write lock (blocking_timeout).
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "tests/engine/EngineClient.h"

namespace enginetest {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Counts to a billion: runs far longer than any test waits, unless stopped.
const char* kLongQuery =
    "SELECT count(*) FROM (WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000000) "
    "SELECT i FROM n)";

// Waits until the client is inside a request (at most a few seconds).
bool WaitWorking(Client& c) {
    for (int i = 0; i < 1000; ++i) {
        if (c.A.db_is_working(&c.Ca)) return true;
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

// Runs an insert on `c` in a thread; answers its code, or cancels it and answers 1 when it has not
// ended within `limit` (it waits for a lock nobody gives up).
int InsertWithin(Client& c, const std::string& sql, std::chrono::milliseconds limit) {
    std::atomic<int> code{1};
    std::atomic<bool> done{false};
    std::thread t([&] {
        code = c.Exec(sql);
        done = true;
    });
    const auto until = Clock::now() + limit;
    while (!done && Clock::now() < until) std::this_thread::sleep_for(2ms);
    const bool ended = done;
    if (!ended) c.A.db_cancel_request(&c.Ca);
    t.join();
    return ended ? code.load() : 1;
}

class Stops : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(db.Status, 0);
        ASSERT_NE(admin.A.db_start_engine(&admin.Ca, ("-n " + db.Server + " " + db.File).c_str()), 0u)
            << admin.Message();
        ASSERT_EQ(holder.Connect(Params()), 0) << holder.Message();
        ASSERT_EQ(holder.Exec("CREATE TABLE acct (id INTEGER PRIMARY KEY, v INTEGER)"), 0) << holder.Message();
        ASSERT_EQ(holder.Exec("INSERT INTO acct VALUES (1, 10)"), 0);
        ASSERT_EQ(holder.Commit(), 0);
    }
    void TearDown() override {
        admin.A.db_stop_engine(&admin.Ca, ("ENG=" + db.Server + ";UNC=YES").c_str());
    }
    std::string Params() const { return "UID=DBA;PWD=" + db.Password + ";ENG=" + db.Server + ";DBN=test"; }
    // Stops the way the case says; the database runs again afterwards (on a server of the same name).
    void Stop(bool whole_server) {
        if (whole_server) {
            admin.A.db_stop_engine(&admin.Ca, ("ENG=" + db.Server + ";UNC=YES").c_str());
            ASSERT_EQ(admin.Code(), 0) << admin.Message();
            ASSERT_NE(admin.A.db_start_engine(&admin.Ca, ("-n " + db.Server + " " + db.File).c_str()), 0u)
                << admin.Message();
        } else {
            admin.A.db_stop_database(&admin.Ca, ("ENG=" + db.Server + ";DBN=test;UNC=YES").c_str());
            ASSERT_EQ(admin.Code(), 0) << admin.Message();
            admin.A.db_start_database(&admin.Ca, ("ENG=" + db.Server + ";DBF=" + db.File).c_str());
            ASSERT_EQ(admin.Code(), 0) << admin.Message();
        }
    }
    TestDatabase db;
    Client admin, holder;
};

struct StopCase {
    const char* name;
    bool whole_server;    // db_stop_engine, else db_stop_database
    bool holds_lock;      // the connection changed a row before (its transaction holds the write lock)
    bool running;         // the connection is inside a long query when the stop comes
};

class UnconditionalStop : public Stops, public ::testing::WithParamInterface<StopCase> {};

TEST_P(UnconditionalStop, EndsTheRequestAtOnceAndFreesTheWriteLock) {
    const StopCase& tc = GetParam();
    if (tc.holds_lock) ASSERT_EQ(holder.Exec("UPDATE acct SET v = 99 WHERE id = 1"), 0) << holder.Message();
    std::atomic<int> code{0};
    std::atomic<long long> ended_at{0};
    std::thread running;
    if (tc.running) {
        running = std::thread([&] {
            code = holder.Exec(kLongQuery);
            ended_at = Clock::now().time_since_epoch().count();
        });
        ASSERT_TRUE(WaitWorking(holder));
        std::this_thread::sleep_for(50ms);
    }
    const auto stop_at = Clock::now();
    Stop(tc.whole_server);
    const auto stopped = Clock::now();
    if (tc.running) {
        running.join();
        EXPECT_EQ(code, -308) << "the request learns that its connection is gone";
        EXPECT_LT(Clock::time_point(Clock::duration(ended_at.load())) - stop_at, 500ms);
        EXPECT_EQ(holder.Exec("SELECT 1"), -101) << "the connection was removed with its request";
    }
    EXPECT_LT(stopped - stop_at, 1500ms) << "the stop itself does not wait for the request to end on its own";

    // Another connection takes the write lock at once, with the default blocking_timeout of 0.
    Client other;
    ASSERT_EQ(other.Connect(Params()), 0) << other.Message();
    EXPECT_EQ(InsertWithin(other, "INSERT INTO acct VALUES (2, 20)", 3000ms), 0) << other.Message();
    EXPECT_EQ(other.Commit(), 0);
    EXPECT_EQ(other.Scalar("SELECT v FROM acct WHERE id = 1"), "10") << "the stopped connection's change is undone";
    if (!tc.running) {
        EXPECT_EQ(holder.Exec("SELECT 1"), -308);
        EXPECT_EQ(holder.Exec("SELECT 1"), -101);
    }
    holder.Connected = false;
}

INSTANTIATE_TEST_SUITE_P(Cases, UnconditionalStop,
                         ::testing::Values(StopCase{"EngineIdleWithLock", true, true, false},
                                           StopCase{"DatabaseIdleWithLock", false, true, false},
                                           StopCase{"EngineRunningWithLock", true, true, true},
                                           StopCase{"DatabaseRunningWithLock", false, true, true},
                                           StopCase{"EngineRunningReadOnly", true, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Stops, BlockingTimeoutIsTheWholeWaitAndTheMessageNamesHolderAndTable) {
    ASSERT_EQ(holder.Exec("GRANT CONNECT TO alice IDENTIFIED BY 'alice-Pw1'"), 0) << holder.Message();
    ASSERT_EQ(holder.Exec("GRANT DBA TO alice"), 0) << holder.Message();
    Client alice, waiter;
    ASSERT_EQ(alice.Connect("UID=alice;PWD=alice-Pw1;ENG=" + db.Server + ";DBN=test"), 0) << alice.Message();
    ASSERT_EQ(waiter.Connect(Params()), 0) << waiter.Message();
    ASSERT_EQ(alice.Exec("UPDATE DBA.acct SET v = 11 WHERE id = 1"), 0) << alice.Message();
    for (int timeout : {300, 700}) {
        ASSERT_EQ(waiter.Exec("SET TEMPORARY OPTION blocking_timeout = " + std::to_string(timeout)), 0);
        const auto start = Clock::now();
        EXPECT_EQ(waiter.Exec("INSERT INTO acct VALUES (3, 30)"), -210);
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        EXPECT_GE(waited, timeout - 20);
        EXPECT_LT(waited, timeout + 250) << "waited about twice the time set";
        EXPECT_EQ(waiter.Message(), "User 'alice' has the row in 'acct' locked");
        EXPECT_EQ(waiter.State(), "42W18");
    }
    ASSERT_EQ(alice.Commit(), 0);
    EXPECT_EQ(waiter.Exec("INSERT INTO acct VALUES (3, 30)"), 0) << waiter.Message();
    EXPECT_EQ(waiter.Commit(), 0);
}

} // namespace
} // namespace enginetest
