// Native procedures in the engine itself (this process's registry, a real connection on a real
// database): listed in the catalog owned by DBA, dispatched by CALL like stored ones with their
// OUT values, return value and result rows, and a native that waits until the request is cancelled.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "EngineClient.h"
#include "engine/cursor/Calls.h"
#include "engine/cursor/Session.h"
#include "engine/proc/Native.h"
#include "engine/server/Connect.h"

namespace enginetest {
namespace {

namespace proc = asaengine::proc;
namespace server = asaengine::server;
namespace cursor = asaengine::cursor;

// An SQLDA of n text variables with their own storage.
class TextDa {
public:
    // The SQLDA is laid over the bytes of mem, and its variables point into bufs and inds. Those
    // vectors get their size here and must not be resized. A copy of this object would still point
    // into the original's storage, so pass the da member around instead of copying.
    explicit TextDa(int n)
        : mem(SqldaSize(static_cast<std::size_t>(n)), 0), bufs(static_cast<std::size_t>(n)),
          inds(static_cast<std::size_t>(n), 0) {
        da = reinterpret_cast<SQLDA*>(mem.data());
        da->sqln = da->sqld = static_cast<std::int16_t>(n);
        for (int i = 0; i < n; ++i) {
            // 256 is used three times and has to agree: the buffer, sqllen, and the bound in Set,
            // which cuts longer text to 255 characters plus the zero.
            bufs[static_cast<std::size_t>(i)].assign(256, 0);
            SQLVAR& v = da->sqlvar[i];
            v.sqltype = DT_STRING | DT_NULLABLE;
            v.sqllen = 256;
            v.sqldata = bufs[static_cast<std::size_t>(i)].data();
            v.sqlind = &inds[static_cast<std::size_t>(i)];
        }
    }
    void Set(int i, const std::string& s) {
        std::snprintf(bufs[static_cast<std::size_t>(i)].data(), 256, "%s", s.c_str());
        inds[static_cast<std::size_t>(i)] = 0;
    }
    // The text stays in the buffer; a negative indicator alone makes the value null, and Set
    // clears it again.
    void SetNull(int i) { inds[static_cast<std::size_t>(i)] = -1; }
    // A null reads as "<null>", so a comparison can tell it from empty text.
    std::string Get(int i) const {
        return inds[static_cast<std::size_t>(i)] < 0 ? "<null>" : bufs[static_cast<std::size_t>(i)].data();
    }
    SQLDA* da;

private:
    std::vector<char> mem;
    std::vector<std::vector<char>> bufs;
    std::vector<std::int16_t> inds;
};

// Runs again for each test in the fixture, so registering the same names repeatedly must not
// multiply them; the catalog test counts exactly three.
void RegisterTestNatives() {
    proc::NativeProcedure add;
    add.name = "t_native_add";
    add.params = {{"a", proc::ParamMode::In, "integer"},
                  {"b", proc::ParamMode::In, "integer"},
                  {"s", proc::ParamMode::Out, "integer"}};
    add.returns = "integer";
    add.fn = [](proc::NativeCall& c) {
        // The declared type doesn't keep nulls out, so the native has to check the kind before
        // reading the integer. message_arg names the parameter the error is about.
        if (c.args[0].kind == asaengine::types::ValueKind::Null) {
            c.message_arg = "a";
            return -195;
        }
        // The index counts from 0 over all parameters, in and out alike, so s is number 2. The
        // return value is a fixed 7, which can't be mistaken for the sum.
        c.SetOut(2, c.args[0].i + c.args[1].i);
        c.Return(7);
        return 0;
    };
    proc::RegisterNative(add);
    proc::NativeProcedure rows;
    rows.name = "t_native_rows";
    rows.params = {{"n", proc::ParamMode::In, "integer"}};
    rows.result = {{"k", "integer"}, {"label", "varchar(10)"}};
    rows.fn = [](proc::NativeCall& c) {
        // Builds one row per k from 1 to n, with values in the order of the result columns; n = 3
        // gives three rows, and n below 1 gives none.
        for (std::int64_t k = 1; k <= c.args[0].i; ++k) {
            asaengine::types::HostValue a, b;
            a.kind = asaengine::types::ValueKind::Integer;
            a.i = k;
            b.kind = asaengine::types::ValueKind::Text;
            b.bytes = "row" + std::to_string(k);
            c.rows.push_back({a, b});
        }
        return 0;
    };
    proc::RegisterNative(rows);
    proc::NativeProcedure wait;
    wait.name = "t_native_wait";
    wait.returns = "integer";
    wait.fn = [](proc::NativeCall& c) {
        // Polls for the stop flag every 10 ms. Left alone it gives up after 1000 rounds, about 10
        // seconds, and returns -5, so a cancel that doesn't work shows as a failed test and not as
        // a hang.
        for (int i = 0; i < 1000; ++i) {
            if (c.Stopped()) return -299;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        c.Return(-5);
        return 0;
    };
    proc::RegisterNative(wait);
}

class Natives : public ::testing::Test {
protected:
    void SetUp() override {
        // The natives have to be in the registry before InstallNatives writes them to this
        // database's catalog further down.
        RegisterTestNatives();
        ASSERT_EQ(db.Status, 0);
        request.Ca = &ca;
        server::ConnectionString cs;
        std::string arg;
        ASSERT_EQ(cs.Parse(db.ConnectString(), arg), 0);
        std::unique_ptr<server::Connection> conn;
        ASSERT_EQ(server::Connect(cs, &request, conn, arg), 0) << arg;
        // Done while conn is still held here; the next line moves the connection into the session.
        ASSERT_EQ(proc::InstallNatives(conn->Db()), 0);
        session = std::make_unique<cursor::Session>(std::move(conn));
    }
    void TearDown() override { session.reset(); }

    // Prepares and executes one statement and gives back its code. Begin and End enclose just the
    // execution, so a prepare error returns without opening a request. The row count and the error
    // argument are dropped; in and out may be null for statements without places.
    int Run(const std::string& sql, SQLDA* in, SQLDA* out) {
        cursor::Statement st(*session->Conn);
        std::string arg;
        if (const int rc = st.Prepare(sql, arg); rc != 0) return rc;
        std::int32_t rows = 0;
        request.Begin();
        const int rc = session->Execute(st, in, out, rows, arg);
        request.End();
        return rc;
    }

    // Order matters: members are destroyed in reverse, so the session goes before the request
    // state and the database its connection was opened with. TearDown already ends it explicitly.
    TestDatabase db;
    SQLCA ca{};
    server::RequestState request;
    std::unique_ptr<cursor::Session> session;
};

TEST_F(Natives, ListedInTheCatalogOwnedByDba) {
    // Reads the catalog tables straight through SQLite. The subquery joins each parameter as name,
    // type, then the in and out flags, so "s:0NY" is an ordinary parameter that is output only,
    // and type 4 marks the return value.
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(
                  session->Conn->Db(),
                  "SELECT u.user_name, p.proc_defn, (SELECT group_concat(parm_name || ':' || parm_type || "
                  "parm_mode_in || parm_mode_out, ',') FROM SYSPROCPARM pp WHERE pp.proc_id = p.proc_id) "
                  "FROM SYSPROCEDURE p JOIN SYSUSERPERMS u ON u.user_id = p.creator "
                  "WHERE p.proc_name = 't_native_add'",
                  -1, &st, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "DBA");
    // Nobody wrote this statement: it is put together from the registered name, parameters and
    // return type.
    EXPECT_STREQ(
        reinterpret_cast<const char*>(sqlite3_column_text(st, 1)),
        "create function DBA.t_native_add(in a integer, in b integer, out s integer) returns integer "
        "external name 'native'");
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 2)),
                 "a:0YN,b:0YN,s:0NY,t_native_add:4NY");
    sqlite3_finalize(st);
    // Installing again lists nothing twice.
    ASSERT_EQ(proc::InstallNatives(session->Conn->Db()), 0);
    ASSERT_EQ(sqlite3_prepare_v2(session->Conn->Db(),
                                 "SELECT count(*) FROM SYSPROCEDURE WHERE proc_name LIKE 't_native_%'", -1,
                                 &st, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 3);
    sqlite3_finalize(st);
}

TEST_F(Natives, CallPassesArgumentsAndReturnsOutValuesAndTheReturnValue) {
    // The two areas are laid out differently. Input has a place for every question mark: return
    // value, a, b, s. Output has just the places that receive something, so the return value is 0
    // and s is 1, not 3.
    TextDa in(4), out(2);
    in.SetNull(0); // the return place
    in.Set(1, "20");
    in.Set(2, "22");
    in.SetNull(3); // s, output only
    ASSERT_EQ(Run("? = call t_native_add(?, ?, ?)", in.da, out.da), 0);
    EXPECT_EQ(out.Get(0), "7");
    EXPECT_EQ(out.Get(1), "42"); // the arguments arrived as the integers the native declared
    // The native's own error code, and a native called from a stored procedure.
    in.SetNull(1);
    // Place 1 is a, so the native's null check fires and its code comes back from the call
    // unchanged.
    EXPECT_EQ(Run("? = call t_native_add(?, ?, ?)", in.da, out.da), -195);
    // Here the out value goes to the local variable x: 1 + 2 gives 3, and times 10 that makes the
    // 30 read below.
    ASSERT_EQ(Run("create procedure wrap(out r int) begin declare x int; call t_native_add(1, 2, x); set r = "
                  "x * 10; "
                  "end",
                  nullptr, nullptr),
              0);
    TextDa in2(1), out2(1);
    in2.SetNull(0);
    ASSERT_EQ(Run("call wrap(?)", in2.da, out2.da), 0);
    EXPECT_EQ(out2.Get(0), "30");
}

TEST_F(Natives, ResultRowsOfANativeReadThroughACursor) {
    std::int16_t number = 0;
    std::string arg;
    // No statement name is given, so Prepare hands back a number, and Find looks the statement up
    // by it.
    ASSERT_EQ(session->Prepare(nullptr, &number, "call t_native_rows(3)", arg), 0);
    ASSERT_EQ(session->Declare("N1", session->Find(nullptr, &number), CUR_READONLY), 0);
    cursor::Cursor* c = session->FindCursor("N1");
    std::int32_t rowcount = 0;
    // OpenCall runs the native; the rows it collected are then read like those of a query.
    ASSERT_EQ(cursor::OpenCall(*c, nullptr, CUR_READONLY, rowcount, arg), 0) << arg;
    TextDa row(2);
    std::vector<std::string> got;
    std::int32_t delivered = 0;
    while (c->Fetch(CUR_RELATIVE, 1, row.da, 1, delivered, arg) == 0)
        got.push_back(row.Get(0) + "|" + row.Get(1));
    EXPECT_EQ(got, (std::vector<std::string>{"1|row1", "2|row2", "3|row3"}));
    // A native has a single result set, so resuming finds no further one and answers 105,
    // procedure complete.
    EXPECT_EQ(cursor::ResumeCall(*c, rowcount, arg), 105);
}

TEST_F(Natives, WaitingNativeEndsAtOnceWhenTheRequestIsCancelled) {
    // The delay lets the call below get into its waiting loop first. The thread sets the flag
    // directly, without going through the session the main thread is using.
    std::thread canceller([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        request.Cancel.store(true);
    });
    TextDa in(1), out(1);
    in.SetNull(0);
    const auto start = std::chrono::steady_clock::now();
    // This has to stay an EXPECT: an ASSERT would leave the function before the join, and
    // destroying a joinable thread ends the process.
    EXPECT_EQ(Run("? = call t_native_wait()", in.da, out.da), -299);
    canceller.join();
    // The cancel comes after about 100 ms and the native looks every 10 ms, so 3 seconds is
    // generous, yet well below the 10 seconds of a wait that ran to its end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

} // namespace
} // namespace enginetest
