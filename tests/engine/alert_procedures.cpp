// The alert procedures as the alert component calls them ("?=call op_alert_...(?...)" run with
// dbpp_execute_into, results read by name): catalog listing, delivery between two connections in
// order, subscriptions by name and by user, time-out (-5), stop and db_cancel_request ending a
// waiting receive promptly, clear, unsubscribe, and delivery between two processes.
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <map>
#include <thread>

#include "tests/engine/EngineClient.h"

namespace enginetest {
namespace {

using Clock = std::chrono::steady_clock;
using Values = std::map<std::string, std::optional<std::string>>;

// Runs a call the component's way: values for the places the input describe does not mark
// output-only, every described output read back by name. Answers the SQLCODE.
int Run(Client& c, const std::string& sql, const std::vector<std::string>& inputs, Values& out) {
    // Cleared before anything can fail, so that an early return does not leave the values of the
    // previous call to be read as new ones.
    out.clear();
    std::int16_t number = 0;
    if (const int rc = c.Prepare(sql, number); rc != 0) return rc;
    Sqlda in(c.Lib, 8), res(c.Lib, 8);
    in->sqld = 8;
    c.A.dbpp_describe(&c.Ca, nullptr, "test", &number, in.get(), SQL_DESCRIBE_INPUT);
    // Eight strings from the start and no resizing later, because the descriptor keeps raw
    // pointers into them until the statement has run.
    std::vector<std::string> values(8);
    std::size_t k = 0;
    for (int i = 0; i < in->sqld && i < 8; ++i) {
        SQLVAR& v = in.Var(i);
        // The describe call leaves the parameter flags in the indicator. They must be taken out
        // before the indicator gets its normal meaning below; the unsigned type keeps the bit
        // tests free of sign extension.
        const auto flags = static_cast<std::uint16_t>(*v.sqlind);
        v.sqltype = DT_STRING | DT_NULLABLE;
        v.sqldata = nullptr;
        *v.sqlind = -1;
        // An output-only place stays null and uses up no input. For op_alert_receive the two
        // inputs thus land on the handle and the time-out, and msg_name, which the catalog lists
        // as out only, is passed over.
        if ((flags & DT_PROCEDURE_OUT) && !(flags & DT_PROCEDURE_IN)) continue;
        if (k < inputs.size()) {
            values[static_cast<std::size_t>(i)] = inputs[k];
            v.sqldata = values[static_cast<std::size_t>(i)].data();
            // The length includes the terminating zero, so "1000" is passed with length 5. A place
            // for which no input is left keeps its null pointer and indicator -1 and goes in as
            // NULL.
            v.sqllen = static_cast<std::uint16_t>(inputs[k].size() + 1);
            *v.sqlind = 0;
        }
        ++k;
    }
    res->sqld = 8;
    c.A.dbpp_describe(&c.Ca, nullptr, "test", &number, res.get(), SQL_DESCRIBE_OUTPUT);
    // Capped at the eight variables allocated above, and written back so that the execute fills no
    // more columns than have buffers.
    const int m = std::min<int>(res->sqld, 8);
    res->sqld = static_cast<std::int16_t>(m);
    std::vector<std::vector<char>> buffers(static_cast<std::size_t>(m), std::vector<char>(512));
    for (int i = 0; i < m; ++i) {
        res.Var(i).sqltype = DT_STRING | DT_NULLABLE;
        res.Var(i).sqllen = 512;
        res.Var(i).sqldata = buffers[static_cast<std::size_t>(i)].data();
    }
    c.A.dbpp_execute_into(&c.Ca, nullptr, "test", &number, in.get(), res.get());
    // Saved before the Drop below, which is a request of its own and sets the SQLCODE again.
    const int rc = c.Ca.sqlcode;
    // A negative code leaves out empty, while a warning still has its values read.
    for (int i = 0; i < m && rc >= 0; ++i) {
        const SQLVAR& v = res.Var(i);
        // The column name is taken with its stored length and not as a zero-terminated string. A
        // negative indicator means NULL, kept as an empty optional so that it differs from an
        // empty string.
        out[std::string(v.sqlname.data, static_cast<std::size_t>(v.sqlname.length))] =
            *v.sqlind < 0 ? std::nullopt
                          : std::optional<std::string>(buffers[static_cast<std::size_t>(i)].data());
    }
    c.Drop(number);
    return rc;
}

// The procedures' return values; INT32_MIN when the call itself failed (its code in `code`).
struct Alerts {
    // Holds a reference, so the client has to outlive this object.
    explicit Alerts(Client& client) : c(client) {}
    // Builds the call text, for example "?=call op_alert_receive(?,?,?,?,?)" for five places.
    // places counts the outputs too, so it can be larger than the number of inputs.
    int Call(const std::string& proc, const std::vector<std::string>& in, int places) {
        std::string sql = "?=call " + owner + proc + "(";
        for (int i = 0; i < places; ++i)
            sql += i ? ",?" : "?";
        sql += ")";
        code = Run(c, sql, in, out);
        // The return value is found under the procedure's own name, without the owner even when
        // the call was qualified. A warning counts as failure here as well, since any code other
        // than 0 gives INT32_MIN.
        if (code != 0 || !out.count(proc) || !out[proc]) return INT32_MIN;
        return std::stoi(*out[proc]);
    }
    int Subscribe(const std::string& names) { return Call("op_alert_subscribe", {names}, 1); }
    int Receive(int handle, int timeout) {
        return Call("op_alert_receive", {std::to_string(handle), std::to_string(timeout)}, 5);
    }
    int Send(const std::string& name, const std::string& msg, int param) {
        return Call("op_alert_send", {name, msg, std::to_string(param)}, 3);
    }
    int Clear(const std::string& name) { return Call("op_alert_clear", {name}, 1); }
    int Stop(int handle) { return Call("op_alert_stop", {std::to_string(handle)}, 1); }
    int Unsubscribe(int handle) { return Call("op_alert_unsubscribe", {std::to_string(handle)}, 1); }
    // The message of the latest call, as name|text|number. Each Call replaces out, so this must be
    // read before the next one; a missing value and a NULL both show as <null>.
    std::string Got() {
        auto v = [&](const char* n) { return out.count(n) && out[n] ? *out[n] : std::string("<null>"); };
        return v("msg_name") + "|" + v("msg") + "|" + v("msg_param");
    }
    Client& c;
    std::string owner; // "DBA." as the component's owner lookup makes it, or nothing
    int code = 0;
    Values out;
};

// Cuts off fractions, so 199.9 ms counts as 199. Bounds compared with it should leave some room.
long long Ms(Clock::duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// Two connections to one database, by habit a as the subscriber and b as the sender. la and lb are
// declared after the clients they refer to, so they are set up later and destroyed earlier.
struct AlertFixture : ::testing::Test {
    void SetUp() override {
        ASSERT_EQ(db.Status, 0);
        ASSERT_EQ(a.Connect(db.ConnectString()), 0) << a.Message();
        ASSERT_EQ(b.Connect(db.ConnectString()), 0) << b.Message();
    }
    void TearDown() override {
        a.Disconnect();
        b.Disconnect();
    }
    TestDatabase db;
    Client a, b;
    Alerts la{a}, lb{b};
};

TEST_F(AlertFixture, ProceduresAreListedOwnedByDbaWithTheirParameters) {
    for (const char* p : {"op_alert_subscribe", "op_alert_receive", "op_alert_send", "op_alert_clear",
                          "op_alert_stop", "op_alert_unsubscribe"}) {
        // The component's owner lookup.
        EXPECT_EQ(a.Scalar(std::string("select user_name from sys.sysprocedure, sys.sysuserperms where "
                                       "creator=user_id and proc_name='") +
                           p + "'"),
                  "DBA")
            << p;
    }
    const auto parms = a.Query(
        "SELECT parm_name, parm_mode_in, parm_mode_out FROM SYS.SYSPROCPARM p JOIN SYS.SYSPROCEDURE r "
        "ON r.proc_id = p.proc_id WHERE r.proc_name = 'op_alert_receive' AND p.parm_type = 0 ORDER BY "
        "parm_id");
    // Fatal, because the rows are indexed below. They are ordered by parm_id, so row 2 is the
    // third parameter, the first one that carries a result.
    ASSERT_EQ(parms.size(), 5u);
    EXPECT_EQ(*parms[2][0], "msg_name");
    EXPECT_EQ(*parms[2][2], "Y");
    EXPECT_EQ(*parms[2][1], "N");
    EXPECT_EQ(*parms[4][0], "msg_param");
}

// The procedures a database file lists in its catalog, read with SQLite directly (no login).
int ListedInFile(const std::string& file) {
    sqlite3* db = nullptr;
    // Stays -1 when the file cannot be opened or queried, which keeps a failed read apart from a
    // catalog that lists nothing.
    int n = -1;
    // Read-only without the create flag, so a missing file is an error and not a new empty
    // database.
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(
                db, "SELECT count(*) FROM sa_procedure WHERE creator = 1 AND proc_name LIKE 'op_alert_%'", -1,
                &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int(st, 0);
        // SQLite accepts a null statement here, so a failed prepare needs no branch. The statement
        // has to go before the close, which would otherwise refuse; the handle is closed even
        // after a failed open, as SQLite requires.
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return n;
}

// Checks both ways of making a database. The file is read directly, so the count of 6 cannot come
// from something a first login would have added.
TEST(AlertCatalog, NewDatabasesListTheProceduresBeforeAnyLogin) {
    TempDir dir;
    const std::string tool_made = dir.File("tool.db");
    ASSERT_EQ(CreateDatabase(tool_made, "pw"), 0);
    EXPECT_EQ(ListedInFile(tool_made), 6) << "made by orvan-dbinit";
    Client util;
    const std::string server = UniqueName("util");
    // A server started without a database file; the -su password is the one used to log in to
    // utility_db, from which CREATE DATABASE is run.
    ASSERT_NE(util.A.db_start_engine(&util.Ca, ("-n " + server + " -su util-pw").c_str()), 0u);
    ASSERT_EQ(util.Connect("UID=DBA;PWD=util-pw;ENG=" + server + ";DBN=utility_db"), 0) << util.Message();
    const std::string made = dir.File("made.db");
    ASSERT_EQ(util.Exec("CREATE DATABASE '" + made + "' DBA PASSWORD 'pw'"), 0) << util.Message();
    EXPECT_EQ(ListedInFile(made), 6) << "made by CREATE DATABASE";
    util.Disconnect();
    util.A.db_stop_engine(&util.Ca, ("ENG=" + server + ";UNC=YES").c_str());
}

TEST_F(AlertFixture, MessagesReachTheSubscriberInTheOrderSent) {
    // One subscription for two names, separated by a semicolon. Its messages share one queue, so
    // the order sent holds across the names: orders, INVOICES, orders.
    const int h = la.Subscribe("orders;invoices");
    ASSERT_GE(h, 0) << la.code << " " << a.Message();
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(lb.Send(i == 2 ? "INVOICES" : "orders", "m" + std::to_string(i), i), 0);
    EXPECT_EQ(la.Receive(h, 1000), 0) << la.code;
    EXPECT_EQ(la.Got(), "orders|m1|1");
    EXPECT_EQ(la.Receive(h, 1000), 0);
    // The name comes back as the sender spelled it, not as it was subscribed.
    EXPECT_EQ(la.Got(), "INVOICES|m2|2") << "names match without regard to case";
    EXPECT_EQ(la.Receive(h, 1000), 0);
    EXPECT_EQ(la.Got(), "orders|m3|3");
    // -6 says that nobody subscribes to the name; the message is not kept for a later subscriber.
    EXPECT_EQ(lb.Send("nobody-listens", "x", 0), -6);
    EXPECT_EQ(la.Unsubscribe(h), 0);
}

TEST_F(AlertFixture, CallsQualifiedWithTheOwnerWork) {
    la.owner = lb.owner = "DBA.";
    const int h = la.Subscribe("q");
    ASSERT_GE(h, 0) << la.code << " " << a.Message();
    EXPECT_EQ(lb.Send("q", "qualified", 3), 0) << lb.code;
    EXPECT_EQ(la.Receive(h, 1000), 0) << la.code;
    EXPECT_EQ(la.Got(), "q|qualified|3");
    // Nobody is waiting at this point, yet the stop is not lost: the next receive on the handle
    // answers -2 at once instead of using its time-out.
    EXPECT_EQ(lb.Stop(h), 0);
    EXPECT_EQ(la.Receive(h, 1000), -2);
    EXPECT_EQ(la.Unsubscribe(h), 0);
}

TEST_F(AlertFixture, AnOpenTransactionElsewhereDelaysNothing) {
    ASSERT_EQ(b.Exec("CREATE TABLE busy (a INT)"), 0);
    ASSERT_EQ(b.Exec("INSERT INTO busy VALUES (1)"), 0); // b now holds the database's write lock
    // A third connection, because b is the one with the open transaction and could not show that
    // other senders get past its lock.
    Client third;
    ASSERT_EQ(third.Connect(db.ConnectString()), 0) << third.Message();
    Alerts l3(third);
    const auto t0 = Clock::now();
    const int h = la.Subscribe("t");
    ASSERT_GE(h, 0) << la.code;
    // Delivered although b has not committed and later rolls back: sending is not part of the
    // sender's transaction.
    EXPECT_EQ(lb.Send("t", "from inside a transaction", 1), 0);
    EXPECT_EQ(la.Receive(h, 1000), 0);
    EXPECT_EQ(l3.Send("t", "second", 2), 0);
    EXPECT_EQ(la.Receive(h, 1000), 0);
    EXPECT_EQ(la.Got(), "t|second|2");
    EXPECT_LT(Ms(Clock::now() - t0), 1000);
    EXPECT_EQ(b.Rollback(), 0);
}

TEST_F(AlertFixture, StoppingTheDatabaseEndsAWaitingReceive) {
    const int h = la.Subscribe("s");
    ASSERT_GE(h, 0);
    const auto t0 = Clock::now();
    // From here until get() the other thread works with a and la, so this thread keeps its hands
    // off them. A time-out of 0 waits without limit, which leaves the stop of the database as the
    // thing that ends the receive.
    auto waiting = std::async(std::launch::async, [&] {
        la.Receive(h, 0);
        return la.code;
    });
    // Gives the other thread time to reach its wait, so that the stop hits a receive already under
    // way.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    Client admin;
    admin.A.db_stop_database(&admin.Ca, ("ENG=" + db.Server + ";DBN=test;UNC=YES").c_str());
    ASSERT_EQ(admin.Code(), 0) << admin.Message();
    EXPECT_EQ(waiting.get(), -308);
    EXPECT_LT(Ms(Clock::now() - t0), 1500);
    // The receive's connection learned it already (its statement's drop answered -308).
    EXPECT_EQ(a.Exec("SELECT 1"), -101) << "the connection is gone";
    EXPECT_EQ(b.Exec("SELECT 1"), -308);
    // The engine ended both connections, so the clients' own notes are corrected before TearDown
    // disconnects them.
    a.Connected = b.Connected = false;
}

TEST_F(AlertFixture, SubscriptionByUserReceivesMessagesNamedAfterTheUser) {
    const int h = la.Subscribe("DBA");
    ASSERT_GE(h, 0);
    // Subscribed as DBA and sent as dba: a user's name is matched without regard to case, like
    // other alert names.
    EXPECT_EQ(lb.Send("dba", "for the dba", 5), 0);
    EXPECT_EQ(la.Receive(h, 1000), 0);
    EXPECT_EQ(la.Got(), "dba|for the dba|5");
}

TEST_F(AlertFixture, WaitingReceiveWakesWhenAMessageArrives) {
    const int h = la.Subscribe("late");
    ASSERT_GE(h, 0);
    const auto t0 = Clock::now();
    auto waiting = std::async(std::launch::async, [&] { return la.Receive(h, 10000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(lb.Send("late", "now", 1), 0);
    EXPECT_EQ(waiting.get(), 0);
    // Far below the 10000 ms time-out, so it was the message that woke the receive.
    EXPECT_LT(Ms(Clock::now() - t0), 2000);
    EXPECT_EQ(la.Got(), "late|now|1");
}

TEST_F(AlertFixture, WaitingReceiveDrivesTheWaitCallback) {
    // Atomic because the callback may run while another thread looks, and static because a
    // callback without captures can reach nothing else.
    static std::atomic<int> waits{0};
    waits = 0;
    a.A.db_register_a_callback(&a.Ca, DB_CALLBACK_WAIT, reinterpret_cast<void*>(+[](SQLCA*) { ++waits; }));
    const int h = la.Subscribe("w");
    ASSERT_GE(h, 0);
    // Nothing is sent, so the receive runs its full 600 ms and ends with -5. Within that time the
    // wait callback must have run at least twice.
    EXPECT_EQ(la.Receive(h, 600), -5);
    a.A.db_register_a_callback(&a.Ca, DB_CALLBACK_WAIT, nullptr);
    EXPECT_GE(waits.load(), 2) << "the client hears that its request waits";
}

TEST_F(AlertFixture, ReceiveTimesOutWithMinusFive) {
    const int h = la.Subscribe("quiet");
    ASSERT_GE(h, 0);
    const auto t0 = Clock::now();
    EXPECT_EQ(la.Receive(h, 200), -5);
    const auto ms = Ms(Clock::now() - t0);
    // 10 ms under the requested 200 to allow for rounding and clock differences; a receive that
    // did not wait would still fail.
    EXPECT_GE(ms, 190);
    EXPECT_LT(ms, 2000);
    EXPECT_EQ(la.Receive(h, -1), -5) << "a negative time-out does not wait";
}

// One way to end a waiting receive, with the time-out it is started with.
struct EndCase {
    const char* name;
    int timeout; // 0: wait until a message or a stop
    bool cancel; // db_cancel_request on the waiting connection instead of op_alert_stop
};

class WaitingReceiveEnds : public AlertFixture, public ::testing::WithParamInterface<EndCase> {};

TEST_P(WaitingReceiveEnds, PromptlyWellBeforeItsTimeout) {
    const EndCase& k = GetParam();
    const int h = la.Subscribe("never");
    ASSERT_GE(h, 0);
    const auto t0 = Clock::now();
    auto waiting = std::async(std::launch::async, [&] {
        const int rv = la.Receive(h, k.timeout);
        // The value and the code are handed over together, because a cancelled call has no value
        // of its own and is known by its code.
        return std::make_pair(rv, la.code);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    if (k.cancel) {
        // The request may only just be starting: cancel until it is seen.
        while (waiting.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready &&
               Ms(Clock::now() - t0) < 5000) {
            // The one call made on a's SQLCA while the other thread is inside a request on it. A
            // cancel that comes before the request has begun has nothing to end, hence the
            // repetition, limited to 5 seconds.
            a.A.db_cancel_request(&a.Ca);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    } else {
        EXPECT_EQ(lb.Stop(h), 0);
    }
    const auto [rv, code] = waiting.get();
    const auto ms = Ms(Clock::now() - t0);
    // The two ways differ in where they show. A cancel fails the statement, so the code is -299
    // and the value just INT32_MIN; a stop lets the call succeed with code 0 and reports itself as
    // the return value -2.
    if (k.cancel) {
        EXPECT_EQ(code, -299) << "the call itself is interrupted";
    } else {
        EXPECT_EQ(code, 0);
        EXPECT_EQ(rv, -2);
    }
    EXPECT_LT(ms, 1500) << "ended at once, not at its time-out";
    // The subscription is still usable afterwards.
    EXPECT_EQ(lb.Send("never", "after", 2), 0);
    EXPECT_EQ(la.Receive(h, 1000), 0);
    EXPECT_EQ(la.Got(), "never|after|2");
}

// GoogleTest finds this by its name and argument type and uses it to print the parameter; without
// it failures would show the raw bytes of the struct.
void PrintTo(const EndCase& k, std::ostream* os) {
    *os << k.name;
}

// Both ways to end the wait, each with a long time-out and with none. The last argument makes the
// case name the end of the test's name, so names have to be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Ways, WaitingReceiveEnds,
                         ::testing::Values(EndCase{"StopLongTimeout", 20000, false},
                                           EndCase{"StopNoTimeout", 0, false},
                                           EndCase{"CancelLongTimeout", 20000, true},
                                           EndCase{"CancelNoTimeout", 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AlertFixture, ClearRemovesWaitingMessagesOfThatName) {
    const int h = la.Subscribe("x;y");
    ASSERT_GE(h, 0);
    EXPECT_EQ(lb.Send("x", "1", 1), 0);
    EXPECT_EQ(lb.Send("x", "2", 2), 0);
    EXPECT_EQ(lb.Send("y", "3", 3), 0);
    // Clears both messages in one call and without regard to case, which is why the second Clear
    // finds nothing and answers -4.
    EXPECT_EQ(lb.Clear("X"), 0);
    EXPECT_EQ(lb.Clear("x"), -4) << "nothing of that name is waiting";
    EXPECT_EQ(la.Receive(h, 500), 0);
    EXPECT_EQ(la.Got(), "y|3|3");
    // The message for y was the last one, so this receive runs into its short time-out.
    EXPECT_EQ(la.Receive(h, 50), -5);
}

TEST_F(AlertFixture, HandlesBelongToTheirSubscriber) {
    const int h = la.Subscribe("mine");
    ASSERT_GE(h, 0);
    EXPECT_EQ(lb.Receive(h, 10), -1) << "another connection cannot take the subscriber's messages";
    EXPECT_EQ(lb.Unsubscribe(h), -1);
    // A handle number that was not given out gets the same -1 as one that belongs to another
    // connection.
    EXPECT_EQ(la.Receive(h + 1000, 10), -1);
    EXPECT_EQ(la.Unsubscribe(h), 0);
    EXPECT_EQ(la.Receive(h, 10), -1);
    EXPECT_EQ(la.Unsubscribe(h), -1);
    // On a live handle any connection may call stop, as other tests here do with lb. After the
    // unsubscribe it gets -1 too, and a send to the name finds no subscriber.
    EXPECT_EQ(lb.Stop(h), -1);
    EXPECT_EQ(lb.Send("mine", "gone", 0), -6);
}

TEST_F(AlertFixture, ClosingTheConnectionEndsItsSubscriptions) {
    ASSERT_GE(la.Subscribe("bye"), 0);
    // Shows that the subscription counted before the close, so the -6 afterwards comes from the
    // disconnect.
    EXPECT_EQ(lb.Send("bye", "1", 1), 0);
    a.Disconnect();
    EXPECT_EQ(lb.Send("bye", "2", 2), -6);
}

// The other process: connects to the same database file and either subscribes and waits, or sends.
// Reports through a pipe; exits without running the parent's destructors.
void Child(const std::string& connect, bool subscribe, int fd) {
    // Set to 0 only after a successful connection and the last report, so the parent can tell a
    // child that never got that far.
    int status = 1;
    {
        // The inner block destroys the client in the normal way before _exit, which runs no
        // destructors.
        Client c;
        if (c.Connect(connect) == 0) {
            Alerts l(c);
            std::string report;
            if (subscribe) {
                // The handle goes out as the first line, because the parent needs it to stop the
                // receive later and must not send before the subscription exists.
                const int h = l.Subscribe("cross");
                report = std::to_string(h) + "\n";
                (void)!::write(fd, report.data(), report.size());
                int rv = l.Receive(h, 10000);
                report = std::to_string(rv) + "|" + l.Got() + "\n";
                (void)!::write(fd, report.data(), report.size());
                // Then it waits without a time-out until the other process stops it.
                rv = l.Receive(h, 0);
                report = std::to_string(rv) + "\n";
            } else {
                // Starts as -6 so that the loop is entered. It goes on while nobody subscribes, at
                // most 200 tries 20 ms apart, about 4 seconds, and any other answer ends it.
                int rv = -6;
                // Until the parent's subscription is there.
                for (int i = 0; i < 200 && rv == -6; ++i) {
                    rv = l.Send("cross", "from the child", 99);
                    if (rv == -6) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
                report = std::to_string(rv) + "\n";
            }
            (void)!::write(fd, report.data(), report.size());
            status = 0;
        }
    }
    ::_exit(status);
}

// Reads byte by byte so that nothing after the line break is taken from the pipe; the next report
// stays there for the next call. At the end of the pipe it answers what it has, possibly nothing.
std::string ReadLine(int fd) {
    std::string line;
    char ch = 0;
    while (::read(fd, &ch, 1) == 1 && ch != '\n')
        line += ch;
    return line;
}

TEST(AlertProcesses, MessagesTravelBetweenProcessesBothWays) {
    TestDatabase db;
    ASSERT_EQ(db.Status, 0);
    {
        // The server and database run in this process before the fork, so the child finds them in
        // its copy of the registry and opens the file with its own connections.
        Client p;
        // AutoStop=NO is meant to keep the database running once this client is gone at the end of
        // the block, so that the fork happens with no connection of p open.
        ASSERT_EQ(p.Connect(db.ConnectString("AutoStop=NO")), 0) << p.Message();
    }
    int pipe1[2];
    ASSERT_EQ(::pipe(pipe1), 0);
    const pid_t subscriber = ::fork();
    if (subscriber == 0) Child(db.ConnectString(), true, pipe1[1]);
    ::close(pipe1[1]);
    // Waits for the child's first line, so the subscription is in place before anything is sent to
    // it. With the parent's write end closed, a child that ends early ends this read too.
    const int handle = std::stoi(ReadLine(pipe1[0]));
    ASSERT_GE(handle, 0);
    Client p;
    ASSERT_EQ(p.Connect(db.ConnectString()), 0) << p.Message();
    Alerts lp(p);
    const auto t0 = Clock::now();
    EXPECT_EQ(lp.Send("cross", "from the parent", 42), 0) << "the other process's subscriber counts";
    EXPECT_EQ(ReadLine(pipe1[0]), "0|cross|from the parent|42");
    EXPECT_LT(Ms(Clock::now() - t0), 3000);
    // Lets the child get from its first receive into the second, the one without a time-out.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto t1 = Clock::now();
    EXPECT_EQ(lp.Stop(handle), 0) << "a subscriber of another process can be stopped";
    EXPECT_EQ(ReadLine(pipe1[0]), "-2");
    EXPECT_LT(Ms(Clock::now() - t1), 2000);
    int status = 0;
    ::waitpid(subscriber, &status, 0);
    // The raw wait status is 0 only for a normal exit with code 0; an exit code of 1 would show as
    // 256.
    EXPECT_EQ(status, 0);
    ::close(pipe1[0]);

    // And back: this process subscribes, the child sends.
    const int h = lp.Subscribe("cross");
    ASSERT_GE(h, 0);
    int pipe2[2];
    ASSERT_EQ(::pipe(pipe2), 0);
    const pid_t sender = ::fork();
    if (sender == 0) Child(db.ConnectString(), false, pipe2[1]);
    ::close(pipe2[1]);
    EXPECT_EQ(lp.Receive(h, 10000), 0) << lp.code;
    EXPECT_EQ(lp.Got(), "cross|from the child|99");
    EXPECT_EQ(ReadLine(pipe2[0]), "0");
    ::waitpid(sender, &status, 0);
    EXPECT_EQ(status, 0);
    ::close(pipe2[0]);
    p.Disconnect();
    p.A.db_stop_engine(&p.Ca, ("ENG=" + db.Server + ";UNC=YES").c_str());
}

TEST(AlertProcesses, SubscribersOfAnEndedProcessNoLongerCount) {
    TestDatabase db;
    ASSERT_EQ(db.Status, 0);
    {
        Client p;
        ASSERT_EQ(p.Connect(db.ConnectString("AutoStop=NO")), 0) << p.Message();
    }
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        Client c;
        Alerts l(c);
        // The connection is tried first and the subscription only if it succeeded, so '1' means
        // that a subscription really exists when the process ends.
        const char ok = c.Connect(db.ConnectString()) == 0 && l.Subscribe("ghost") >= 0 ? '1' : '0';
        (void)!::write(fds[1], &ok, 1);
        ::_exit(0); // ends without unsubscribing or disconnecting
    }
    char ok = 0;
    ASSERT_EQ(::read(fds[0], &ok, 1), 1);
    ASSERT_EQ(ok, '1');
    // The child is reaped before the send, so its process is gone for certain when the subscribers
    // are counted.
    int status = 0;
    ::waitpid(child, &status, 0);
    Client p;
    ASSERT_EQ(p.Connect(db.ConnectString()), 0) << p.Message();
    Alerts lp(p);
    // The subscription was not given up by its owner, so -6 means that it was left out because its
    // process no longer runs.
    EXPECT_EQ(lp.Send("ghost", "anyone?", 0), -6);
    ::close(fds[0]);
    ::close(fds[1]);
    p.Disconnect();
    p.A.db_stop_engine(&p.Ca, ("ENG=" + db.Server + ";UNC=YES").c_str());
}

} // namespace
} // namespace enginetest
