// Servers and databases: starting and stopping with the codes SQL Anywhere gives, autostart and
// autostop, the utility database's CREATE DATABASE and the orvan-dbinit tool.
#include <filesystem>
#include <string>

#include "tests/engine/EngineClient.h"

namespace enginetest {
namespace {

// Drives the client library's start, stop and find calls for servers and databases and compares
// the SQLCODE each one leaves. The fixture gives every test a fresh database and a client c. Start
// and the stop calls work on c's SQLCA, and Code reads it, so a check has to follow its call
// before c does anything else. Further Client objects log in and hold connections. TearDown asks
// for an unconditional stop of the named server and does not look at the answer, because many
// tests end with that server gone.
struct ServerFixture : ::testing::Test {
    void SetUp() override { ASSERT_EQ(db.Status, 0); }
    void TearDown() override { c.A.db_stop_engine(&c.Ca, ("ENG=" + db.Server + ";UNC=YES").c_str()); }
    std::uint32_t Start(const std::string& p) { return c.A.db_start_engine(&c.Ca, p.c_str()); }
    int Code() const { return c.Ca.sqlcode; }
    TestDatabase db;
    Client c;
};

TEST_F(ServerFixture, StartEngineTwiceAnswersAlreadyRunning) {
    EXPECT_NE(Start("-n " + db.Server + " " + db.File), 0u);
    EXPECT_EQ(Code(), 0);
    // A zero return does not mean that no server runs. The code -96 tells "already running" apart,
    // and db_find_engine then confirms that the first server is still there.
    EXPECT_EQ(Start("ENG=" + db.Server), 0u);
    EXPECT_EQ(Code(), -96);
    EXPECT_NE(c.A.db_find_engine(&c.Ca, db.Server.c_str()), 0);
    c.A.db_stop_engine(&c.Ca, ("ENG=" + db.Server).c_str());
    EXPECT_EQ(Code(), 0);
    EXPECT_EQ(c.A.db_find_engine(&c.Ca, db.Server.c_str()), 0);
    c.A.db_stop_engine(&c.Ca, ("ENG=" + db.Server).c_str());
    EXPECT_EQ(Code(), -100);
}

TEST_F(ServerFixture, StartParametersMaySetServerSwitchesAheadOfConnectionParameters) {
    // One string carries both forms: a switch first, then semicolon-separated parameters. The two
    // logins prove that both parts were read, since each database takes its own password.
    EXPECT_NE(Start("-su util-pw;eng=" + db.Server + ";dbf=" + db.File + ";dbn=named"), 0u) << c.Message();
    Client util, user;
    EXPECT_EQ(util.Connect("UID=DBA;PWD=util-pw;ENG=" + db.Server + ";DBN=utility_db"), 0) << util.Message();
    EXPECT_EQ(user.Connect("UID=DBA;PWD=" + db.Password + ";ENG=" + db.Server + ";DBN=named"), 0) << user.Message();
}

TEST_F(ServerFixture, DatabaseStartAndStopCodes) {
    ASSERT_NE(Start("ENG=" + db.Server), 0u);
    const std::string other = db.Dir.File("other.db");
    ASSERT_EQ(CreateDatabase(other, "pw2"), 0);
    struct Step {
        const char* what;
        std::string params;
        bool start;
        int code;
    } steps[] = {
        {"start on a server that is not running", "ENG=nosuch_" + db.Server + ";DBF=" + db.File, true, -100},
        {"start a missing file", "ENG=" + db.Server + ";DBF=" + db.Dir.File("none.db"), true, -82},
        {"start the file", "ENG=" + db.Server + ";DBF=" + db.File + ";DBN=first", true, 0},
        {"same name again", "ENG=" + db.Server + ";DBF=" + other + ";DBN=first", true, -77},
        {"same file again", "ENG=" + db.Server + ";DBF=" + db.File + ";DBN=second", true, -816},
        {"second database", "ENG=" + db.Server + ";DBF=" + other + ";DBN=second", true, 0},
        {"stop an unknown database", "ENG=" + db.Server + ";DBN=third", false, -83},
        {"stop by name", "ENG=" + db.Server + ";DBN=second", false, 0},
        {"stop by file name", "ENG=" + db.Server + ";DBF=test.db", false, 0},
        {"stop it again", "ENG=" + db.Server + ";DBN=first", false, -83},
    };
    // The steps share one server and build on each other. For example, -77 needs "first" to be
    // running already, and the last -83 holds because the stop by file name ended that same
    // database.
    for (const auto& s : steps) {
        if (s.start) c.A.db_start_database(&c.Ca, s.params.c_str());
        else c.A.db_stop_database(&c.Ca, s.params.c_str());
        EXPECT_EQ(Code(), s.code) << s.what << ": " << c.Message();
    }
}

TEST_F(ServerFixture, StopIsDeniedWhileConnectionsRemainUnlessUnconditional) {
    ASSERT_NE(Start("-n " + db.Server + " " + db.File), 0u);
    Client user;
    ASSERT_EQ(user.Connect("UID=DBA;PWD=" + db.Password + ";ENG=" + db.Server), 0) << user.Message();
    c.A.db_stop_database(&c.Ca, ("ENG=" + db.Server + ";DBN=test").c_str());
    EXPECT_EQ(Code(), -75);
    c.A.db_stop_engine(&c.Ca, ("ENG=" + db.Server).c_str());
    EXPECT_EQ(Code(), -75);
    // A refused stop must leave the open connection working. The same stop succeeds below once the
    // user has disconnected.
    EXPECT_EQ(user.Scalar("SELECT 7"), "7");
    user.Disconnect();
    c.A.db_stop_engine(&c.Ca, ("ENG=" + db.Server).c_str());
    EXPECT_EQ(Code(), 0);
}

TEST_F(ServerFixture, UnconditionalStopDropsConnectionsWhichLearnItAtTheirNextRequest) {
    ASSERT_NE(Start("-n " + db.Server + " " + db.File), 0u);
    Client user;
    static std::string dropped;
    // The callback is a lambda turned into a plain function pointer, so it can capture nothing and
    // writes to a static. The marker is set again for each run and differs from the empty text
    // stored for a null name.
    dropped = "<none>";
    user.A.db_register_a_callback(&user.Ca, DB_CALLBACK_CONN_DROPPED,
                                  reinterpret_cast<void*>(+[](SQLCA*, char* name) { dropped = name ? name : ""; }));
    ASSERT_EQ(user.Connect("UID=DBA;PWD=" + db.Password + ";ENG=" + db.Server + ";CON=mine"), 0) << user.Message();
    c.A.db_stop_engine(&c.Ca, ("ENG=" + db.Server + ";UNC=YES").c_str());
    EXPECT_EQ(Code(), 0);
    // The first request after the stop reports -308 and has run the callback by the time it
    // returns. The next one gets -101.
    EXPECT_EQ(user.Exec("SELECT 1"), -308);
    EXPECT_EQ(dropped, "mine");
    EXPECT_EQ(user.Exec("SELECT 1"), -101) << "the connection is gone";
    user.A.db_register_a_callback(&user.Ca, DB_CALLBACK_CONN_DROPPED, nullptr);
    // The server ended this connection, so the client's own flag is cleared by hand.
    user.Connected = false;
}

TEST_F(ServerFixture, AutostartedServerStopsWithItsLastConnection) {
    Client a, b;
    ASSERT_EQ(a.Connect(db.ConnectString()), 0) << a.Message();
    ASSERT_EQ(b.Connect(db.ConnectString()), 0) << b.Message();
    EXPECT_NE(c.A.db_find_engine(&c.Ca, db.Server.c_str()), 0);
    // Two connections are needed here: the server has to survive the first disconnect and end with
    // the second.
    a.Disconnect();
    EXPECT_NE(c.A.db_find_engine(&c.Ca, db.Server.c_str()), 0);
    b.Disconnect();
    EXPECT_EQ(c.A.db_find_engine(&c.Ca, db.Server.c_str()), 0);
}

TEST_F(ServerFixture, AutoStopNoKeepsTheServer) {
    Client a;
    ASSERT_EQ(a.Connect(db.ConnectString("AutoStop=NO")), 0) << a.Message();
    a.Disconnect();
    EXPECT_NE(c.A.db_find_engine(&c.Ca, db.Server.c_str()), 0);
    // Code 0 shows that the server was still up with no connection left. A stopped one would give
    // -100.
    c.A.db_stop_engine(&c.Ca, ("ENG=" + db.Server).c_str());
    EXPECT_EQ(Code(), 0);
}

TEST_F(ServerFixture, FailedLoginLeavesNoAutostartedServer) {
    Client a;
    // The DBF parameter makes this attempt start a server before the password is judged, so the
    // refusal has to take that server down again.
    EXPECT_EQ(a.Connect("UID=DBA;PWD=wrong;ENG=" + db.Server + ";DBF=" + db.File), -103);
    EXPECT_EQ(c.A.db_find_engine(&c.Ca, db.Server.c_str()), 0);
}

TEST_F(ServerFixture, ServerNameDefaultsToTheFileBaseName) {
    // Without ENG a running default server would take the database; a library file no other
    // test keeps servers in shows the naming on its own.
    static Library lib("libdblib11.so");
    ASSERT_TRUE(lib.Loaded()) << lib.Error;
    Client a(lib);
    ASSERT_EQ(a.Connect("UID=DBA;PWD=" + db.Password + ";DBF=" + db.File), 0) << a.Message();
    SQLDA* da = a.A.alloc_sqlda(1);
    char buf[64] = {};
    da->sqld = 1;
    da->sqlvar[0].sqltype = DT_STRING;
    da->sqlvar[0].sqllen = sizeof buf;
    da->sqlvar[0].sqldata = buf;
    EXPECT_EQ(a.A.db_connection_info(&a.Ca, 2, da), 1);
    // The database file is test.db, and both answers are its name without the extension.
    EXPECT_STREQ(buf, "test");
    EXPECT_EQ(a.A.db_connection_info(&a.Ca, 3, da), 1);
    EXPECT_STREQ(buf, "test");
    a.A.free_sqlda(da);
}

TEST_F(ServerFixture, UtilityDatabaseCreatesADatabaseWithTheGivenDbaPassword) {
    // No database file is given, so the server starts with the utility database alone to log in
    // to.
    ASSERT_NE(Start("-n " + db.Server + " -su util-pw"), 0u);
    Client util;
    EXPECT_EQ(util.Connect("UID=DBA;PWD=wrong;ENG=" + db.Server + ";DBN=utility_db"), -103);
    ASSERT_EQ(util.Connect("UID=DBA;PWD=util-pw;ENG=" + db.Server + ";DBN=utility_db"), 0) << util.Message();
    const std::string file = db.Dir.File("made.db");
    ASSERT_EQ(util.Exec("CREATE DATABASE '" + file + "' DBA USER 'boss' DBA PASSWORD 'b0ss-pw'"), 0) << util.Message();
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(util.Exec("CREATE DATABASE '" + file + "' DBA PASSWORD 'x'"), -110);
    // Tables cannot be made in the utility database.
    EXPECT_LT(util.Exec("CREATE TABLE t (a INT)"), 0);
    Client boss;
    // The DBF parameter brings the new file up on the running server. The wrong password is tried
    // first to show that the one from CREATE DATABASE is enforced.
    EXPECT_EQ(boss.Connect("UID=boss;PWD=other;DBF=" + file + ";ENG=" + db.Server), -103);
    ASSERT_EQ(boss.Connect("UID=boss;PWD=b0ss-pw;DBF=" + file + ";ENG=" + db.Server), 0) << boss.Message();
    EXPECT_EQ(boss.Scalar("SELECT 1 + 1"), "2");
}

TEST_F(ServerFixture, UtilityDatabaseWithoutPasswordAdmitsNobody) {
    ASSERT_NE(Start("-n " + db.Server), 0u);
    Client util;
    EXPECT_EQ(util.Connect("UID=DBA;PWD=;ENG=" + db.Server + ";DBN=utility_db"), -103);
    EXPECT_EQ(util.Connect("UID=DBA;PWD=sql;ENG=" + db.Server + ";DBN=utility_db"), -103);
}

TEST(DbInitTool, RefusesMissingPasswordAndExistingFile) {
    TempDir dir;
    const std::string file = dir.File("t.db");
    // The path is put in single quotes because std::system hands the line to a shell, where a
    // space would split it.
    const std::string tool = std::string("'") + ORVAN_BIN_DIR + "/orvan-dbinit'";
    EXPECT_NE(std::system((tool + " '" + file + "' 2>/dev/null").c_str()), 0);
    // The refusal must come before the file is created, or the CreateDatabase call below would
    // meet an existing file.
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(CreateDatabase(file, "pw"), 0);
    EXPECT_NE(std::system((tool + " -p pw '" + file + "' >/dev/null 2>&1").c_str()), 0);
}

TEST(Messages, SqlerrorMessageGivesTheFullTextAndState) {
    TestDatabase db;
    ASSERT_EQ(db.Status, 0);
    Client c;
    ASSERT_EQ(c.Connect(db.ConnectString()), 0);
    struct Case {
        std::string sql;
        int code;
        const char* state;
        const char* text;
    } cases[] = {
        {"SELECT * FROM nosuch", -141, "42W33", "Table 'nosuch' not found"},
        {"SELECT nosuchcol FROM SYS.DUMMY", -143, "52003", "Column 'nosuchcol' not found"},
        {"CREATE TABLE p (a INT PRIMARY KEY)", 0, "00000", ""},
        {"INSERT INTO p VALUES (1)", 0, "00000", ""},
        {"INSERT INTO p VALUES (1)", -193, "23W01", "Primary key for table 'p' is not unique"},
        {"UPDATE p SET a = 2 WHERE a = 99", 100, "02000", "Row not found"},
    };
    // The cases run in order on one connection: the second INSERT fails with -193 because the
    // first stored the same key. Code, state and text are read after each statement, so a success
    // must also reset them to "00000" and an empty message.
    for (const auto& k : cases) {
        EXPECT_EQ(c.Exec(k.sql), k.code) << k.sql << ": " << c.Message();
        EXPECT_EQ(c.State(), k.state) << k.sql;
        EXPECT_EQ(c.Message(), k.text) << k.sql;
    }
}

} // namespace
} // namespace enginetest
