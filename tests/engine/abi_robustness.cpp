// Bad input at the C interface gets an error code, never a crash: null pointers where structures
// belong, descriptors that claim more than they hold, calls out of order, nonsense SQL.
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/engine/EngineClient.h"

namespace enginetest {
namespace {

// Feeds invalid calls to the newest library and expects a negative SQLCODE, a null or zero result,
// or simply a return. Each fixture test starts with its own database, a connection and a table t
// holding the row (1, 'x'). Two of the tests finish with a normal query on that row, which shows
// that the connection survived the bad calls. The last test needs no table and reads the client's
// log file instead.
class Robustness : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(db.Status, 0);
        ASSERT_EQ(c.Connect(db.ConnectString()), 0) << c.Message();
        ASSERT_EQ(c.Exec("CREATE TABLE t (a INTEGER, b VARCHAR(10))"), 0);
        ASSERT_EQ(c.Exec("INSERT INTO t VALUES (1, 'x')"), 0);
    }
    // Declared before the client and so destroyed after it: the client disconnects before the
    // directory with the database is removed.
    TestDatabase db;
    Client c;
};

TEST_F(Robustness, NullArgumentsAnswerErrors) {
    const Api& a = c.A;
    a.dbpp_execute_imm(&c.Ca, nullptr, 2);
    EXPECT_LT(c.Code(), 0);
    std::int16_t n = 0;
    a.dbpp_prepare_describe(&c.Ca, nullptr, nullptr, &n, nullptr, nullptr, nullptr, 1, 0);
    EXPECT_LT(c.Code(), 0);
    a.dbpp_fetch(&c.Ca, nullptr, CUR_RELATIVE, 1, nullptr, 0, 0);
    EXPECT_LT(c.Code(), 0);
    a.dbpp_open(&c.Ca, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0);
    EXPECT_LT(c.Code(), 0);
    a.dbpp_declare(&c.Ca, "X", nullptr, nullptr, nullptr, 0);
    EXPECT_LT(c.Code(), 0);
    a.dbpp_close(&c.Ca, "nosuch");
    EXPECT_LT(c.Code(), 0);
    a.dbpp_describe(&c.Ca, nullptr, nullptr, &n, nullptr, SQL_DESCRIBE_OUTPUT);
    EXPECT_LT(c.Code(), 0) << "no such statement";
    a.dbpp_getoption(&c.Ca, 0, nullptr, "row_counts", nullptr);
    EXPECT_LT(c.Code(), 0);
    a.dbpp_setoption(&c.Ca, 1, nullptr, nullptr, nullptr);
    EXPECT_LT(c.Code(), 0);
    // Without an SQLCA there is no place for a code, so just the return value can be checked. The
    // void calls below pass by returning at all.
    EXPECT_EQ(a.db_string_connect(nullptr, "UID=DBA"), 0u);
    EXPECT_EQ(a.db_is_working(nullptr), 0);
    EXPECT_EQ(a.db_cancel_request(nullptr), 0);
    EXPECT_EQ(a.sqlerror_message(&c.Ca, nullptr, 10), nullptr);
    a.dbpp_commit(nullptr, 0);
    a.free_sqlda(nullptr);
    a.free_filled_sqlda(nullptr);
    EXPECT_EQ(a.fill_sqlda(nullptr), nullptr);
    // Still connected and working.
    EXPECT_EQ(c.Scalar("SELECT a FROM t"), "1");
}

TEST_F(Robustness, DescriptorsThatClaimMoreThanTheyHoldAreNotOverrun) {
    std::int16_t n = 0;
    ASSERT_EQ(c.Prepare("SELECT a, b FROM t WHERE a = ? OR b = ?", n), 0);
    // sqld says 2 inputs while the SQLDA has room for 1.
    SQLDA* in = c.A.alloc_sqlda(1);
    in->sqld = 2;
    std::int32_t v = 1;
    in->sqlvar[0].sqltype = DT_INT;
    in->sqlvar[0].sqldata = &v;
    SQLDA* out = c.A.alloc_sqlda(1);
    out->sqld = 5;
    // The statement is found by the number in n; the string "t" differs from the one
    // Client::Prepare passed.
    c.A.dbpp_execute_into(&c.Ca, nullptr, "t", &n, in, out);
    EXPECT_EQ(c.Code(), -188);
    // An input variable without data pointer counts as NULL.
    SQLDA* in2 = c.A.alloc_sqlda(2);
    in2->sqld = 2;
    in2->sqlvar[0].sqltype = DT_INT;
    in2->sqlvar[0].sqldata = nullptr;
    in2->sqlvar[1].sqltype = DT_STRING;
    in2->sqlvar[1].sqllen = 2;
    in2->sqlvar[1].sqldata = const_cast<char*>("x");
    // The first condition compares with NULL and cannot match, but b = 'x' still finds the row, so
    // the code is 0.
    c.A.dbpp_execute_into(&c.Ca, nullptr, "t", &n, in2, nullptr);
    EXPECT_EQ(c.Code(), 0) << c.Message();
    // Output variables without data pointers receive only their indicators.
    out->sqld = 2;
    // Again more claimed than held: sqld is 2 with room for 1. Warnings are allowed here, hence
    // the check for not negative.
    out->sqlvar[0].sqltype = DT_INT | DT_NULLABLE;
    out->sqlvar[0].sqldata = nullptr;
    c.A.dbpp_execute_into(&c.Ca, nullptr, "t", &n, in2, out);
    EXPECT_GE(c.Code(), 0);
    // A negative sqln describes nothing.
    SQLDA* odd = c.A.alloc_sqlda(1);
    odd->sqln = -3;
    c.A.dbpp_describe(&c.Ca, nullptr, "t", &n, odd, SQL_DESCRIBE_OUTPUT);
    // The column count is still reported, so a caller can learn how much room to allocate.
    EXPECT_EQ(odd->sqld, 2);
    for (SQLDA* d : {in, in2, out, odd}) c.A.free_sqlda(d);
}

TEST_F(Robustness, NonsenseSqlAnswersSyntaxErrors) {
    // Covers empty text, cut-off statements, an open quote, control bytes and two statements in
    // one call.
    const char* texts[] = {"", ";", "SELECT", "SELECT * FROM", "SELECT ((((1", "DROP", "'unterminated", "\x01\x02\xff",
                           "SELECT 1; SELECT 2", "UPDATE t SET", "INSERT INTO t VALUES ("};
    for (const char* t : texts) EXPECT_LT(c.Exec(t), 0) << t;
    EXPECT_EQ(c.Scalar("SELECT b FROM t"), "x");
}

TEST(LogFile, ConnectionsWriteTheirDebugTrailToTheLogWithoutPasswords) {
    TestDatabase db;
    ASSERT_EQ(db.Status, 0);
    const std::string log = db.Dir.File("client.log");
    {
        // The inner scope destroys the client, and with it ends db_fini, before the log is read.
        Client c;
        ASSERT_EQ(c.Connect(db.ConnectString("LOG=" + log)), 0) << c.Message();
        c.Disconnect();
    }
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    // Also guards the next check, which an empty or missing log would pass.
    EXPECT_NE(text.str().find("Connected to server"), std::string::npos) << text.str();
    EXPECT_EQ(text.str().find(db.Password), std::string::npos);
}

} // namespace
} // namespace enginetest
