// Result sets of a CALL opened as a cursor, walked one after another with dbpp_resume; messages
// of MESSAGE ... TO CLIENT through the message callback during the request; a running procedure
// cancelled from another thread.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "proc_ProcClient.h"

namespace enginetest {
namespace {

using Rows = std::vector<Row>;

TEST_F(ProcClient, ResultSetsArriveInOrderThroughResume) {
    ASSERT_EQ(Exec("create table t (k int primary key, v varchar(10))"), 0);
    ASSERT_EQ(Exec("insert into t values (1, 'one')"), 0);
    ASSERT_EQ(Exec("insert into t values (2, 'two')"), 0);
    // The three queries differ in what decides their result: the first depends on lim through its
    // WHERE, the second is constant, and the third runs only when lim is above 1.
    ASSERT_EQ(
        Exec("create procedure three(in lim int) begin select v, k from t where k <= lim order by k; "
             "select 'x' as letter, 42 as answer; if lim > 1 then select count(*) as n from t; end if; end"),
        0);
    std::vector<ResultSetRows> sets;
    int probe = -1;
    // Walk opens the cursor, gathers the sets in order and returns the final code; 105 says the
    // procedure has completed, so it is the expected ending and not an error.
    EXPECT_EQ(Walk("call three(2)", sets, &probe), 105);
    EXPECT_EQ(probe, 0); // the result is known only when the call runs
    ASSERT_EQ(sets.size(), 3u);
    EXPECT_EQ(sets[0].columns, (std::vector<std::string>{"v", "k"}));
    EXPECT_EQ(sets[0].rows, (Rows{{"one", "1"}, {"two", "2"}}));
    EXPECT_EQ(sets[1].columns, (std::vector<std::string>{"letter", "answer"}));
    EXPECT_EQ(sets[1].rows, (Rows{{"x", "42"}}));
    EXPECT_EQ(sets[2].rows, (Rows{{"2"}}));
    // A branch not taken yields no result set; an empty result is still a result set.
    sets.clear();
    // With lim 0 no key is low enough, and 0 > 1 is false, so the third query doesn't run. That
    // leaves an empty first set, which still has its column names, and the constant one.
    EXPECT_EQ(Walk("call three(0)", sets), 105);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_TRUE(sets[0].rows.empty());
    EXPECT_EQ(sets[0].columns, (std::vector<std::string>{"v", "k"}));
}

TEST_F(ProcClient, ResultClauseNamesAndTypesTheColumns) {
    // The query returns two bare constants, so the names and types seen below can come only from
    // the RESULT clause.
    ASSERT_EQ(Exec("create procedure r() result (id integer, label varchar(5)) begin select 7, 'abc'; end"),
              0);
    std::int16_t number = 0;
    const std::string cursor = "RC";
    ASSERT_EQ(c.OpenCursor(cursor, "call r()", CUR_READONLY, number), 0) << c.Message();
    SQLDA* da = c.A.alloc_sqlda(2);
    c.A.dbpp_describe_cursor(&c.Ca, cursor.c_str(), da, SQL_DESCRIBE_OUTPUT);
    ASSERT_EQ(da->sqld, 2);
    // sqlname carries its length and isn't read as zero-terminated text, so the string is built
    // from both.
    EXPECT_EQ(std::string(da->sqlvar[0].sqlname.data, da->sqlvar[0].sqlname.length), "id");
    // The mask clears the lowest bit, which marks a nullable type, so the comparison holds whether
    // or not the column may be null.
    EXPECT_EQ(da->sqlvar[0].sqltype & 0x7FFE, DT_INT);
    EXPECT_EQ(da->sqlvar[1].sqltype & 0x7FFE, DT_VARCHAR);
    EXPECT_EQ(da->sqlvar[1].sqllen, 5);
    c.A.free_sqlda(da);
    // The procedure has one result set and the open already stands on it, so the first resume
    // finds the end.
    resume(&c.Ca, cursor.c_str());
    EXPECT_EQ(c.Code(), 105);
    resume(&c.Ca, cursor.c_str()); // and again: still none, the cursor stays usable
    EXPECT_EQ(c.Code(), 105);
    c.A.dbpp_close(&c.Ca, cursor.c_str());
    EXPECT_EQ(c.Code(), 0);
    // Reopening runs the procedure again.
    c.A.dbpp_open(&c.Ca, cursor.c_str(), nullptr, "test", &number, nullptr, 0, 0, CUR_READONLY);
    // The code is 0 and not 105, because the new run has a result set to stand on.
    EXPECT_EQ(c.Code(), 0);
    c.A.dbpp_close(&c.Ca, cursor.c_str());
}

TEST_F(ProcClient, CallWithoutResultSetOpensWithProcedureCompleted) {
    ASSERT_EQ(Exec("create table t (k int)"), 0);
    ASSERT_EQ(Exec("create procedure fill() begin insert into t values (1); end"), 0);
    std::vector<ResultSetRows> sets;
    // Without a result set the open itself answers 105. The body has still run, and just once: the
    // count below is 1.
    EXPECT_EQ(Walk("call fill()", sets), 105);
    EXPECT_TRUE(sets.empty());
    EXPECT_EQ(c.Scalar("select count(*) from t"), "1");
    // resume on a cursor that is not open, and on one that was never declared
    resume(&c.Ca, "NOPE");
    EXPECT_EQ(c.Code(), -170);
}

TEST_F(ProcClient, ResultSetsOfANestedCallReachTheClient) {
    ASSERT_EQ(Exec("create procedure inner_p(in n int) begin select n * 10 as tens; end"), 0);
    // The inner procedure's query joins the outer one's results at the point of the call, so the
    // client sees 'first' and then 3 * 10 = 30, under the inner column name.
    ASSERT_EQ(Exec("create procedure outer_p() begin select 'first' as w; call inner_p(3); end"), 0);
    std::vector<ResultSetRows> sets;
    EXPECT_EQ(Walk("call outer_p()", sets), 105);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].rows, (Rows{{"first"}}));
    EXPECT_EQ(sets[1].columns, (std::vector<std::string>{"tens"}));
    EXPECT_EQ(sets[1].rows, (Rows{{"30"}}));
}

TEST_F(ProcClient, ErrorInABodyFailsTheOpenWithItsCode) {
    // Creating the procedure succeeds, as the missing table is noticed only at run time. The first
    // query is fine, yet its rows must not reach the client: the failure is reported by the open.
    ASSERT_EQ(Exec("create procedure bad() begin select 1 as a; select * from missing_table; end"), 0);
    std::vector<ResultSetRows> sets;
    EXPECT_EQ(Walk("call bad()", sets), -141);
    EXPECT_TRUE(sets.empty());
}

struct Message {
    int type;
    std::string text;
    bool during_request;
};
// The callbacks are plain functions that get no pointer to the test, so what they see is kept in
// globals. These outlast a single test, which is why the list is cleared before use.
std::vector<Message> g_messages;
std::atomic<bool> g_in_request{false};

void OnStart(SQLCA*) {
    g_in_request = true;
}
void OnFinish(SQLCA*) {
    g_in_request = false;
}
// The text comes with a length, so it is copied out by that length. The request flag is read at
// the moment of arrival; checking it after Exec would be too late, as OnFinish has cleared it by
// then.
void OnMessage(SQLCA*, unsigned char type, std::int32_t, unsigned short length, char* text) {
    g_messages.push_back({type, std::string(text, length), g_in_request.load()});
}

TEST_F(ProcClient, MessagesToTheClientArriveInOrderWithTheirTypesDuringTheRequest) {
    g_messages.clear();
    c.A.db_register_a_callback(&c.Ca, DB_CALLBACK_START, reinterpret_cast<void*>(&OnStart));
    c.A.db_register_a_callback(&c.Ca, DB_CALLBACK_FINISH, reinterpret_cast<void*>(&OnFinish));
    c.A.db_register_a_callback(&c.Ca, DB_CALLBACK_MESSAGE, reinterpret_cast<void*>(&OnMessage));
    // With n = 2 the loop sends two status messages between the first message and 'careful'. The
    // one without TO CLIENT must be missing from the list, which leaves six. A message with no
    // type arrives as 0, the same as type info.
    ASSERT_EQ(Exec("create procedure talk(in n int) begin declare i int = 1; "
                   "message 'starting ', n to client; "
                   "while i <= n loop message 'step ' || i type status to client; set i = i + 1; end loop; "
                   "message 'careful' type warning to client; message 'do it' type action to client; "
                   "message 'to the console only'; message 'info' type info to client; end"),
              0);
    EXPECT_EQ(Exec("call talk(2)"), 0);
    const std::vector<std::pair<int, std::string>> want = {{0, "starting 2"}, {3, "step 1"}, {3, "step 2"},
                                                           {1, "careful"},    {2, "do it"},  {0, "info"}};
    // Stops the test on a wrong count, since the loop below indexes both lists.
    ASSERT_EQ(g_messages.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(g_messages[i].type, want[i].first) << i;
        EXPECT_EQ(g_messages[i].text, want[i].second) << i;
        EXPECT_TRUE(g_messages[i].during_request) << i;
    }
    // MESSAGE and compound statements sent as they are run like a body.
    EXPECT_EQ(Exec("message 'direct' type action to client"), 0);
    EXPECT_EQ(Exec("begin declare n int = 3; message 'batch ' || n to client; end"), 0);
    // Six messages from the procedure and two from the direct statements make eight.
    ASSERT_EQ(g_messages.size(), want.size() + 2);
    EXPECT_EQ(g_messages[want.size()].type, 2);
    EXPECT_EQ(g_messages[want.size()].text, "direct");
    EXPECT_EQ(g_messages[want.size() + 1].text, "batch 3");
    // An unterminated string is a syntax error, and the count checked at the end shows that it
    // sent nothing.
    EXPECT_EQ(Exec("message 'unfinished"), -131);
    // A null pointer takes the message callback away; the start and finish callbacks stay
    // registered.
    c.A.db_register_a_callback(&c.Ca, DB_CALLBACK_MESSAGE, nullptr);
    EXPECT_EQ(Exec("call talk(1)"), 0); // without a callback the messages go nowhere
    EXPECT_EQ(g_messages.size(), want.size() + 2);
}

TEST_F(ProcClient, CompoundStatementRunsAsABatch) {
    ASSERT_EQ(Exec("create table t (k int primary key)"), 0);
    // i runs from 0 to 3, so four rows go in.
    EXPECT_EQ(Exec("begin declare i int = 0; while i < 4 loop insert into t values (i); set i = i + 1; end "
                   "loop; end"),
              0);
    EXPECT_EQ(c.Scalar("select count(*) from t"), "4");
    // The second insert repeats the primary key and ends the batch with -193. A batch is not
    // undone as a whole.
    EXPECT_EQ(Exec("begin insert into t values (9); insert into t values (9); end"), -193);
    EXPECT_EQ(c.Scalar("select count(*) from t where k = 9"), "1"); // statements before the failure stay done
    // BEGIN also opens a transaction; followed by TRANSACTION it must not be taken for the start
    // of a compound statement with a missing END.
    EXPECT_EQ(Exec("begin transaction"), 0);
    EXPECT_EQ(Exec("rollback"), 0);
}

TEST_F(ProcClient, EndlessLoopStopsOnCancelFromAnotherThread) {
    ASSERT_EQ(
        Exec("create procedure spin() begin declare i bigint = 0; while 1 = 1 loop set i = i + 1; end loop; "
             "end"),
        0);
    std::thread canceller([this] {
        // A cancel sent before the call has started would have nothing to stop, so the thread
        // waits for the connection to report work, for at most 200 * 5 ms = 1 second. The further
        // 50 ms let the loop get going.
        for (int i = 0; i < 200 && !c.A.db_is_working(&c.Ca); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        c.A.db_cancel_request(&c.Ca);
    });
    const auto start = std::chrono::steady_clock::now();
    // The procedure has no way out of its own, so this line returns only because of the cancel.
    EXPECT_EQ(Exec("call spin()"), -299);
    // The thread uses the connection through this, so it has to finish before the test goes on
    // with the connection or ends.
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(c.Scalar("select 1"), "1"); // the connection goes on
}

} // namespace
} // namespace enginetest
