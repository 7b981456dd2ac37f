// Passwords and keys never reach what a person may see: the debug messages (callback 9), the
// connection log (LOG=) and error texts, whichever way they were written (connection parameters,
// server switches of START= lines, SQL, SQL inside string literals). The log is the owner's only.
#include <sys/stat.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/server/Secrets.h"
#include "tests/engine/EngineClient.h"

namespace enginetest {
namespace {

// Feeds texts holding passwords and keys to the masking and checks that stars come out in their
// place, first on MaskSecrets alone and then through a real connection. In the second part
// CollectDebug gathers debug messages in gDebug while the engine writes a log file. ExpectHidden
// then looks for a secret in the messages, the log and the client's current error text, so it has
// to run right after the call under test.
TEST(MaskSecrets, HidesEverySecretFormAndLeavesOtherTextAlone) {
    struct Case {
        const char* text;
        // The value goes together with its quotes or braces, whatever its length, while the key
        // and the blanks around it stay: "Password = 'a;b''c' ;eng=x" turns into "Password = ***
        // ;eng=x". In the row whose doubled quote is never closed, the stars replace IDENTIFIED BY
        // as well.
        const char* masked;
    } cases[] = {
        {"UID=dba;PWD=pw1;ENG=x", "UID=dba;PWD=***;ENG=x"},
        {"uid=dba; Password = 'a;b''c' ;eng=x", "uid=dba; Password = *** ;eng=x"},
        {"Password='x';CREATE USER w PASSWORD=p", "Password=***;CREATE USER w PASSWORD=***"},
        {"CREATE DATABASE 'e.db' ENCRYPTED ON KEY 'k5' DBA PASSWORD p6",
         "CREATE DATABASE 'e.db' ENCRYPTED ON KEY *** DBA PASSWORD ***"},
        {"SET v = 'GRANT CONNECT TO u IDENTIFIED BY ''unterminated", "SET v = 'GRANT CONNECT TO u ***"},
        {"PWD={a;b};DBKEY=k2;DatabaseKey=\"k3\"", "PWD=***;DBKEY=***;DatabaseKey=***"},
        {"START=dbeng17 -su util1 -n s;UID=u", "START=dbeng17 -su *** -n s;UID=u"},
        {"-su 'u t i l' -ek key9 demo.db", "-su *** -ek *** demo.db"},
        {"DBS=-dk k4;DBF=a.db", "DBS=-dk ***;DBF=a.db"},
        {"GRANT CONNECT TO u IDENTIFIED BY pw2", "GRANT CONNECT TO u IDENTIFIED BY ***"},
        {"EXECUTE IMMEDIATE 'GRANT CONNECT TO u IDENTIFIED BY pw3'", "EXECUTE IMMEDIATE 'GRANT CONNECT TO u IDENTIFIED BY ***'"},
        {"EXECUTE IMMEDIATE 'EXECUTE IMMEDIATE ''CREATE USER v IDENTIFIED BY \"pw4\"'''",
         "EXECUTE IMMEDIATE 'EXECUTE IMMEDIATE ''CREATE USER v IDENTIFIED BY ***'''"},
        {"SELECT 'a;b=c', x FROM t WHERE y = 'PWD'", "SELECT 'a;b=c', x FROM t WHERE y = 'PWD'"},
        {"Connected to server \"s\" and database \"d\"", "Connected to server \"s\" and database \"d\""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(asaengine::server::MaskSecrets(c.text), c.masked) << c.text;
}

// Guards gDebug wherever it is touched. The mutex is not recursive, so a test that holds it must
// not call ExpectHidden, which locks it again; the tests below take it only after their loops.
std::mutex gLock;
std::vector<std::string> gDebug;

void CollectDebug(SQLCA*, char* text) {
    std::lock_guard g(gLock);
    gDebug.emplace_back(text ? text : "");
}

std::string ReadFile(const std::string& file) {
    // A file that cannot be opened reads as an empty string, so ExpectHidden can also be called
    // before a log exists.
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class Secrets : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(db.Status, 0);
        {
            std::lock_guard g(gLock);
            gDebug.clear();
        }
        c.A.db_register_a_callback(&c.Ca, DB_CALLBACK_DEBUG_MESSAGE, reinterpret_cast<void*>(&CollectDebug));
    }
    void TearDown() override {
        c.A.db_register_a_callback(&c.Ca, DB_CALLBACK_DEBUG_MESSAGE, nullptr);
        c.A.db_stop_engine(&c.Ca, ("ENG=" + db.Server + ";UNC=YES").c_str());
    }
    // Fails the test for every place the secret shows up.
    void ExpectHidden(const std::string& secret, const std::string& where) {
        std::lock_guard g(gLock);
        for (const auto& m : gDebug) EXPECT_EQ(m.find(secret), std::string::npos) << where << ": debug message " << m;
        const std::string log = ReadFile(Log());
        EXPECT_EQ(log.find(secret), std::string::npos) << where << ": log\n" << log;
        const std::string msg = c.Message();
        EXPECT_EQ(msg.find(secret), std::string::npos) << where << ": error text " << msg;
    }
    std::string Log() const { return db.Dir.File("conn.log"); }
    TestDatabase db;
    Client c;
};

TEST_F(Secrets, StatementsWithPasswordsShowThemNowhere) {
    // With a umask of 077 a log created with mode 0666 would end up as 0600 too, and the check
    // below would prove nothing. With 0 no bits are taken away from the mode the file is created
    // with.
    const mode_t old = ::umask(0); // the log's mode does not depend on the umask
    ASSERT_EQ(c.Connect(db.ConnectString("LOG=" + Log())), 0) << c.Message();
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat(Log().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ExpectHidden(db.Password, "connect");
    ASSERT_EQ(c.Exec("CREATE VARIABLE sv LONG VARCHAR"), 0) << c.Message();
    struct Case {
        const char* sql;
        const char* secret;
        bool may_fail; // the engine need not know the statement: it is traced all the same
    } cases[] = {
        {"SET sv = 'GRANT CONNECT TO u1 IDENTIFIED BY Zq7secretA'", "Zq7secretA", false},
        {"EXECUTE IMMEDIATE 'EXECUTE IMMEDIATE ''GRANT CONNECT TO u2 IDENTIFIED BY Zq7secretB'''", "Zq7secretB", true},
        {"GRANT CONNECT TO u3 IDENTIFIED BY 'Zq7secretC", "Zq7secretC", true},
        {"EXECUTE IMMEDIATE 'GRANT CONNECT TO u4 IDENTIFIED BY ''Zq7secretD'", "Zq7secretD", true},
        {"CREATE PROCEDURE p5() BEGIN MESSAGE 'GRANT CONNECT TO u5 IDENTIFIED BY Zq7secretE' TO CLIENT; END",
         "Zq7secretE", false},
        {"CALL p5()", "Zq7secretE", false},
    };
    // The order of the rows matters: CALL p5() needs the procedure that the row before it creates.
    // The same secret is thus looked for twice, after the CREATE that contains it and after the
    // run that sends it as a message.
    for (const auto& tc : cases) {
        const int code = c.Exec(tc.sql);
        if (!tc.may_fail) EXPECT_EQ(code, 0) << tc.sql << ": " << c.Message();
        ExpectHidden(tc.secret, tc.sql);
    }
    std::lock_guard g(gLock);
    EXPECT_FALSE(gDebug.empty()) << "the statements were traced";
    // Searching for a secret finds nothing in an empty log as well. This line shows that the
    // statement did reach the log, with only the password replaced and the closing quote kept.
    EXPECT_NE(ReadFile(Log()).find("Execute: SET sv = 'GRANT CONNECT TO u1 IDENTIFIED BY ***'"), std::string::npos)
        << ReadFile(Log());
}

TEST_F(Secrets, ConnectionParametersAndStartLinesShowThemNowhere) {
    struct Case {
        std::string params;
        std::string secret;
    } cases[] = {
        // A password with a ';' that was not quoted: its rest reads as a key without a value.
        {"UID=DBA;PWD=ab;Zq7secretF;ENG=" + db.Server, "Zq7secretF"},
        {"UID=DBA;PWD='Zq7secretG;ENG=" + db.Server, "Zq7secretG"},
        {"START=dbeng17 -su Zq7secretH -n " + db.Server + ";UID=DBA;PWD=" + db.Password + ";DBF=" + db.File +
             ";LOG=" + Log(),
         "Zq7secretH"},
        {"-su Zq7secretI;UID=DBA;PWD=wrong-Zq7secretJ;ENG=" + db.Server + ";DBF=" + db.File + ";LOG=" + Log(),
         "Zq7secretI"},
        {"UID=DBA;PWD=wrong-Zq7secretJ;ENG=" + db.Server + ";DBF=" + db.File, "Zq7secretJ"},
    };
    for (const auto& tc : cases) {
        // The code is ignored because rows with a wrong password or an unclosed quote are in the
        // table; what counts is what the attempt leaves behind.
        c.Connect(tc.params);
        ExpectHidden(tc.secret, tc.params);
        if (c.Connected) c.Disconnect();
    }
    std::lock_guard g(gLock);
    bool attempted = false;
    // At least one message must carry the masked switch, otherwise an engine that reported nothing
    // at all would pass.
    for (const auto& m : gDebug) attempted = attempted || m.find("-su ***") != std::string::npos;
    EXPECT_TRUE(attempted) << "the start line is shown, masked";
}

} // namespace
} // namespace enginetest
