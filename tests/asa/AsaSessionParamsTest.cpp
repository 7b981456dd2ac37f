// The connection strings TAsaSession builds from its properties: which parts appear, in which order,
// and that values can never add parameters of their own.
#include <gtest/gtest.h>

#include "asa/AsaSession.h"

using namespace orvan;

namespace {

// One row of the table: five property values to set, then the three strings the builders must
// return for them.
struct TParamsCase {
    // Also becomes the test name, where characters other than letters and digits turn into
    // underscores. Two names that differ only in such characters would collide.
    const char* Name;
    const char* Database;
    const char* Engine;
    const char* User;
    const char* Password;
    const char* ClientParams;
    const char* Connect;     // GetConnectDatabaseParams
    const char* StartRemote; // GetStartRemoteParams
    const char* StopRemote;  // GetStopRemoteParams
};

// The database name is the file name without directory and extension, so "/data/demo.db" gives
// "demo", and a blank engine name falls back to it. Starting passes the full path in dbf while
// stopping passes just the file name. Blank values leave out their part, but other values keep
// their spaces. A quoted value has its inner quotes doubled, so "x with a leading quote becomes
// """x".
const TParamsCase Cases[] = {
    {"everything empty", "", "", "", "", "", "", "", ""},
    {"file and user", "/data/demo.db", "", "dba", "", "", "eng=demo;dbn=demo;uid=dba",
     "eng=demo;dbf=/data/demo.db;dbn=demo", "eng=demo;dbf=demo.db;dbn=demo"},
    {"password follows the user", "/data/demo.db", "", "dba", "sql", "", "eng=demo;dbn=demo;uid=dba;pwd=sql",
     "eng=demo;dbf=/data/demo.db;dbn=demo", "eng=demo;dbf=demo.db;dbn=demo"},
    {"client params between engine and name", "/data/demo.db", "", "dba", "sql", "links=tcpip",
     "eng=demo;links=tcpip;dbn=demo;uid=dba;pwd=sql", "eng=demo;links=tcpip;dbf=/data/demo.db;dbn=demo",
     "eng=demo;links=tcpip;dbf=demo.db;dbn=demo"},
    {"blank engine counts as empty", "", "   ", "dba", "", "", "uid=dba", "", ""},
    {"blank engine falls back to the file", "/x/sales.db", "   ", "", "", "", "eng=sales;dbn=sales",
     "eng=sales;dbf=/x/sales.db;dbn=sales", "eng=sales;dbf=sales.db;dbn=sales"},
    {"engine keeps its trailing blank", "", "srv ", "", "", "", "eng=srv ", "eng=srv ", "eng=srv "},
    {"engine name wins over the file", "/x/sales.db", "central", "u", "", "", "eng=central;dbn=sales;uid=u",
     "eng=central;dbf=/x/sales.db;dbn=sales", "eng=central;dbf=sales.db;dbn=sales"},
    {"windows path with drive", "C:\\data\\Demo.DB", "", "", "", "", "eng=Demo;dbn=Demo",
     "eng=Demo;dbf=C:\\data\\Demo.DB;dbn=Demo", "eng=Demo;dbf=Demo.DB;dbn=Demo"},
    {"relative path", "./data/demo.db", "", "", "", "", "eng=demo;dbn=demo",
     "eng=demo;dbf=./data/demo.db;dbn=demo", "eng=demo;dbf=demo.db;dbn=demo"},
    {"bare database name", "demo", "", "", "", "", "eng=demo;dbn=demo", "eng=demo;dbf=demo;dbn=demo",
     "eng=demo;dbf=demo;dbn=demo"},
    {"blank user and password leave no parts", "/d/a.db", "", "  ", "  ", "", "eng=a;dbn=a",
     "eng=a;dbf=/d/a.db;dbn=a", "eng=a;dbf=a.db;dbn=a"},
    {"password without user", "", "e", "", "pw", "", "eng=e;pwd=pw", "eng=e", "eng=e"},
    {"user is passed as entered", "", "e", " Bob ", "", "", "eng=e;uid= Bob ", "eng=e", "eng=e"},
    // Values that could end their part or open a quoted value are quoted, so they stay one value.
    {"semicolon in the user is quoted", "", "e", "a;dbf=/etc/x", "", "", "eng=e;uid=\"a;dbf=/etc/x\"",
     "eng=e", "eng=e"},
    {"semicolon in the password is quoted", "", "e", "u", "p;w", "", "eng=e;uid=u;pwd=\"p;w\"", "eng=e",
     "eng=e"},
    {"leading quote is quoted and doubled", "", "e", "\"x", "", "", "eng=e;uid=\"\"\"x\"", "eng=e", "eng=e"},
    {"semicolon in the engine name is quoted", "", "a;b", "", "", "", "eng=\"a;b\"", "eng=\"a;b\"",
     "eng=\"a;b\""},
};

// Failure output then shows the short case name instead of a byte dump of the structure.
void PrintTo(const TParamsCase& C, std::ostream* Os) {
    *Os << C.Name;
}

class AsaSessionParams : public testing::TestWithParam<TParamsCase> {};

// The session is never opened. The three strings depend only on the properties set here, so no
// engine or library is involved.
TEST_P(AsaSessionParams, BuildersJoinTheirPartsInOrder) {
    const TParamsCase& C = GetParam();
    TAsaSession Session(nullptr);
    Session.SetLoginDatabase(C.Database);
    Session.SetLoginEngineName(C.Engine);
    Session.SetLoginUser(C.User);
    Session.SetLoginPassword(C.Password);
    Session.SetClientParams(C.ClientParams);
    EXPECT_EQ(Session.GetConnectDatabaseParams(), C.Connect);
    EXPECT_EQ(Session.GetStartRemoteParams(), C.StartRemote);
    EXPECT_EQ(Session.GetStopRemoteParams(), C.StopRemote);
}

// GoogleTest accepts only letters, digits and underscores in these names, so "file and user"
// becomes file_and_user.
INSTANTIATE_TEST_SUITE_P(Table, AsaSessionParams, testing::ValuesIn(Cases), [](const auto& Info) {
    std::string Name;
    // The cast to unsigned char is required because isalnum is undefined for negative values,
    // which a plain char may hold.
    for (const char* P = Info.param.Name; *P; ++P)
        Name += std::isalnum(static_cast<unsigned char>(*P)) ? *P : '_';
    return Name;
});

// The single parts come without separators; the combined builders add the semicolons.
TEST(AsaSessionParamsParts, EngineAndDatabasePartsStandAlone) {
    TAsaSession Session(nullptr);
    Session.SetLoginDatabase("/srv/db/orders.db");
    Session.SetClientParams("links=shmem");
    EXPECT_EQ(Session.GetEngineParam(), "eng=orders");
    EXPECT_EQ(Session.GetDatabaseFileParam(), "dbf=/srv/db/orders.db");
    EXPECT_EQ(Session.GetDatabaseNameParam(), "dbn=orders");
    // The client parameters are set but do not appear here, since this string names only the
    // engine and the database. The engine string below does carry them.
    EXPECT_EQ(Session.GetStartDatabaseParams(), "eng=orders;dbf=/srv/db/orders.db;dbn=orders");
    EXPECT_EQ(Session.GetConnectEngineParams(), "eng=orders;links=shmem");
}

// With neither engine nor database set, the client parameters are the whole string and no
// separator is put before them. They are passed on as written, which is how an eng part can come
// from here.
TEST(AsaSessionParamsParts, ClientParamsAloneMakeTheEngineString) {
    TAsaSession Session(nullptr);
    Session.SetClientParams("eng=x;links=tcpip");
    EXPECT_EQ(Session.GetConnectEngineParams(), "eng=x;links=tcpip");
    EXPECT_EQ(Session.GetConnectDatabaseParams(), "eng=x;links=tcpip");
}

} // namespace
