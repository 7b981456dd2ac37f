// Connection strings: a table of good and malformed strings through db_string_connect, and the
// parser's view of keys, quoting and masking.
#include <cctype>
#include <string>

#include "engine/server/ConnectionString.h"
#include "tests/engine/EngineClient.h"

namespace enginetest {
namespace {

using asaengine::server::ConnectionString;
using asaengine::server::ConnParam;

// Connects with strings good and bad and compares the answered code, then tests the parser by
// itself. A row of kConnCases builds its string from the TestDatabase of the running test, because
// server name, password and path come from that object. After connecting, the test checks that a
// query works or, on failure, that the client is not connected. The parser tests need no engine:
// they call Parse first and then look at the values, the masked text or the error.
struct ConnCase {
    const char* label;
    // A plain function pointer, so the lambdas in the table must not capture anything and must
    // return a std::string. A bare literal would give the lambda another return type, hence the
    // explicit std::string("=abc") in one row.
    std::string (*make)(const TestDatabase&);
    // Expected result of Connect: -95 where the string itself is malformed, -103 where user or
    // password is refused, -100 where no server runs and none is started.
    int code;
};

const ConnCase kConnCases[] = {
    {"short keys", [](const TestDatabase& d) { return "UID=DBA;PWD=" + d.Password + ";ENG=" + d.Server + ";DBF=" + d.File; }, 0},
    {"long keys", [](const TestDatabase& d) {
         return "UserID=DBA;Password=" + d.Password + ";ServerName=" + d.Server + ";DatabaseFile=" + d.File;
     }, 0},
    {"keys in any case, blanks and empty parts", [](const TestDatabase& d) {
         return " uid = dba ;; pWd=" + d.Password + "; EngineName=" + d.Server + " ;databasefile=" + d.File + ";";
     }, 0},
    {"quoted values", [](const TestDatabase& d) {
         return "UID='DBA';PWD=\"" + d.Password + "\";ENG={" + d.Server + "};DBF='" + d.File + "'";
     }, 0},
    {"database name given", [](const TestDatabase& d) {
         return "UID=DBA;PWD=" + d.Password + ";ENG=" + d.Server + ";DBF=" + d.File + ";DBN=main";
     }, 0},
    {"start line names the server and file", [](const TestDatabase& d) {
         return "UID=DBA;PWD=" + d.Password + ";START=dbeng17 -n " + d.Server + " " + d.File;
     }, 0},
    {"unused client keys are accepted", [](const TestDatabase& d) {
         return "UID=DBA;PWD=" + d.Password + ";ENG=" + d.Server + ";DBF=" + d.File + ";CommLinks=tcpip;CharSet=utf8;APP=x";
     }, 0},
    {"wrong password", [](const TestDatabase& d) { return "UID=DBA;PWD=nope;ENG=" + d.Server + ";DBF=" + d.File; }, -103},
    {"password letter case matters", [](const TestDatabase& d) {
         return "UID=DBA;PWD=S3CRET-PW;ENG=" + d.Server + ";DBF=" + d.File;
     }, -103},
    {"unknown user", [](const TestDatabase& d) { return "UID=nobody;PWD=" + d.Password + ";ENG=" + d.Server + ";DBF=" + d.File; }, -103},
    {"no user", [](const TestDatabase& d) { return "PWD=" + d.Password + ";ENG=" + d.Server + ";DBF=" + d.File; }, -103},
    {"no server running and no file", [](const TestDatabase& d) { return "UID=DBA;PWD=" + d.Password + ";ENG=" + d.Server; }, -100},
    {"autostart switched off", [](const TestDatabase& d) {
         // Same as the first row but for the last key, which turns off the start from DBF, so the
         // answer changes from 0 to -100.
         return "UID=DBA;PWD=" + d.Password + ";ENG=" + d.Server + ";DBF=" + d.File + ";AutoStart=NO";
     }, -100},
    {"file does not exist", [](const TestDatabase& d) {
         return "UID=DBA;PWD=" + d.Password + ";ENG=" + d.Server + ";DBF=" + d.Dir.File("missing.db");
     }, -82},
    {"key without value separator", [](const TestDatabase& d) { return "UID=DBA;PWD;ENG=" + d.Server; }, -95},
    {"unknown key", [](const TestDatabase& d) { return "UID=DBA;Colour=blue;ENG=" + d.Server; }, -95},
    {"unterminated quote", [](const TestDatabase& d) { return "UID=DBA;PWD='abc;ENG=" + d.Server; }, -95},
    {"text after a quoted value", [](const TestDatabase& d) { return "UID='DBA'x;ENG=" + d.Server; }, -95},
    {"value without key", [](const TestDatabase&) { return std::string("=abc"); }, -95},
    {"start line with dangling -n", [](const TestDatabase& d) { return "UID=DBA;PWD=" + d.Password + ";START=dbeng17 -n"; }, -95},
};

class ConnectionStrings : public ::testing::TestWithParam<ConnCase> {};

TEST_P(ConnectionStrings, ConnectAnswersTheExpectedCode) {
    TestDatabase db;
    ASSERT_EQ(db.Status, 0);
    Client c;
    const std::string text = GetParam().make(db);
    EXPECT_EQ(c.Connect(text), GetParam().code) << GetParam().label << ": " << c.Message();
    if (GetParam().code == 0) {
        EXPECT_EQ(c.Scalar("SELECT 1"), "1");
    }
    if (GetParam().code != 0) {
        // A failed connection leaves nothing connected on the SQLCA.
        EXPECT_EQ(c.Exec("SELECT 1"), -101);
        // and never shows the password in its message.
        EXPECT_EQ(c.Message().find(db.Password), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ConnectionStrings, ::testing::ValuesIn(kConnCases), [](const auto& info) {
    std::string name = info.param.label;
    // GoogleTest wants unique names of letters, digits and underscores, so "wrong password"
    // becomes wrong_password, and two labels must not differ in punctuation alone. The cast is
    // there because isalnum is undefined for negative char values.
    for (auto& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

TEST(ConnectionStringParser, QuotedValueKeepsSeparatorsAndDoubledQuotes) {
    ConnectionString cs;
    std::string err;
    // Inside quotes a semicolon is part of the value and two quotes stand for one, so 'a;b''c'
    // reads as a;b'c. Braces keep = and ; in the same way.
    ASSERT_EQ(cs.Parse("PWD='a;b''c';UID={x=y;z}", err), 0) << err;
    EXPECT_EQ(cs.GetOr(ConnParam::Password, ""), "a;b'c");
    EXPECT_EQ(cs.GetOr(ConnParam::UserID, ""), "x=y;z");
}

TEST(ConnectionStringParser, MaskedTextHidesEveryPassword) {
    ConnectionString cs;
    std::string err;
    // PWD and Password are two spellings of one parameter; both values must go, not just the one
    // that a lookup would return.
    ASSERT_EQ(cs.Parse("UID=dba;PWD=topsecret;ENG=x;Password=again", err), 0);
    const std::string masked = cs.Masked();
    EXPECT_EQ(masked.find("topsecret"), std::string::npos);
    EXPECT_EQ(masked.find("again"), std::string::npos);
    EXPECT_NE(masked.find("ENG=x"), std::string::npos);
}

TEST(ConnectionStringParser, ParseErrorNamesTheKeyNotTheValue) {
    ConnectionString cs;
    std::string err;
    EXPECT_EQ(cs.Parse("PWD='hidden", err), -95);
    EXPECT_EQ(err.find("hidden"), std::string::npos);
}

TEST(ConnectionStringParser, ArbitraryBytesNeverCrash) {
    // Every prefix of a nasty string is either accepted or answered with -95.
    const std::string nasty = "uid='a\"b;{c=;;=}pwd=\"x''y\";eng={;'};dbf=\x01\xff;=;";
    // The bound is inclusive, so the empty string and the whole one are tried too, and cuts fall
    // inside quotes and braces. A new parser per pass keeps one prefix from influencing the next.
    for (std::size_t n = 0; n <= nasty.size(); ++n) {
        ConnectionString cs;
        std::string err;
        const int rc = cs.Parse(nasty.substr(0, n), err);
        EXPECT_TRUE(rc == 0 || rc == -95) << n;
    }
}

TEST(ConnectionStrings, DebugMessagesShowTheAttemptWithoutThePassword) {
    TestDatabase db;
    ASSERT_EQ(db.Status, 0);
    // Static so that the lambda below can use it without a capture; only a captureless lambda
    // converts to a function pointer. It is cleared because it survives a repeated run of the
    // test.
    static std::string seen;
    seen.clear();
    Client c;
    c.A.db_register_a_callback(&c.Ca, DB_CALLBACK_DEBUG_MESSAGE,
                               reinterpret_cast<void*>(+[](SQLCA*, char* text) { seen += std::string(text) + "\n"; }));
    ASSERT_EQ(c.Connect(db.ConnectString()), 0) << c.Message();
    ASSERT_EQ(c.Exec("CREATE USER joe IDENTIFIED BY 'joes-pw'"), 0) << c.Message();
    // Proves that messages arrived; the two searches for passwords would also succeed on an empty
    // text.
    EXPECT_NE(seen.find("Attempting to connect"), std::string::npos) << seen;
    EXPECT_NE(seen.find("Connected to server"), std::string::npos) << seen;
    EXPECT_EQ(seen.find(db.Password), std::string::npos) << seen;
    EXPECT_EQ(seen.find("joes-pw"), std::string::npos) << seen;
}

} // namespace
} // namespace enginetest
