// TAsaSession's server operations against the bundled engine: Ping over parameter texts with a
// library that has db_string_ping_server and with older ones that only find engines by name,
// LocateServers and its handler, GetProperty, and NeedQuotes over a table of identifiers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <set>
#include <stdexcept>

#include "tests/asa/AsaTestSupport.h"
#include "tests/asa/admin_Support.h"

namespace admintest {
namespace {

using namespace orvan;
using namespace asatest;

class AdminServers : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(CreateDatabase(File), 0); }
    TTempDir Dir;
    String File = Dir.File(UniqueName("srv") + ".db");
};

// --- Ping ------------------------------------------------------------------------------------------------

struct TPingCase {
    const char* Params; // "%E" stands for the running server's name
    bool WithPingEntry; // the answer of a library that has db_string_ping_server
    bool WithoutPingEntry;
};

String Expand(const char* Params, const String& Engine) {
    String Text = Params;
    for (std::size_t At; (At = Text.find("%E")) != String::npos;)
        Text.replace(At, 2, Engine);
    return Text;
}

TEST_F(AdminServers, PingAnswersWhetherTheNamedServerRunsWithAndWithoutThePingEntryPoint) {
    const TPingCase Cases[] = {
        {"eng=%E;dbn=nosuchdb", true, true}, // the server only: the database is not asked for
        {"ENG=%E;uid=DBA", true, true},      // upper-case engine part followed by a further part
        {"uid=DBA;Eng=%E", true, true},      // the engine part later in the text
        {"uid=DBA;eng=%E;dbn=x", true, true},
        // No engine part: the ping entry point reads the text as parameters; without it the whole text
        // is the server name.
        {"%E", false, true},
        {"eng=nosuch%E;uid=DBA", false, false},
        // Parameters that name no server: the ping entry point asks the library's default server (the
        // one running here); the fallback looks for a server of that odd name.
        {"dbn=nosuchdb", true, false},
    };
    // dblib17 exports db_string_ping_server; generation 6 does not, so Ping looks for the engine.
    for (const auto& [Library, HasPing] : {std::pair{"dblib17.dll", true}, std::pair{"dblib6.dll", false}}) {
        SCOPED_TRACE(Library);
        const String Engine = UniqueName("ping");
        auto Server = OpenServer(File, Engine, Library);
        auto Pinger = NewSession(Library);
        Pinger->InternalNeedLibrary();
        ASSERT_EQ(Pinger->db_string_ping_server != nullptr, HasPing);
        for (const TPingCase& C : Cases) {
            const String Params = Expand(C.Params, Engine);
            const bool Expected = HasPing ? C.WithPingEntry : C.WithoutPingEntry;
            EXPECT_EQ(Pinger->Ping(Wide(Params).c_str()), Expected) << Params;
            if (Expected) {
                EXPECT_EQ(Pinger->LastErrorCode(), 0) << Params;
            } else {
                EXPECT_LT(Pinger->LastErrorCode(), 0) << Params;
            }
        }
        // Raised only with WantExceptions.
        Pinger->SetWantExceptions(true);
        EXPECT_THROW((void)Pinger->Ping(Wide("eng=nosuch" + Engine).c_str()), EAsaException);
        EXPECT_EQ(Pinger->LastErrorCode(), SQLE_ENGINE_NOT_RUNNING);
        Server->Close();
    }
}

TEST_F(AdminServers, PingFindsNoServerOnceItStopped) {
    const String Engine = UniqueName("gone");
    auto Server = OpenServer(File, Engine);
    auto Pinger = NewSession();
    const std::u16string Params = Wide("eng=" + Engine);
    EXPECT_TRUE(Pinger->Ping(Params.c_str()));
    Server->Close();
    String StopParams = "eng=" + Engine;
    Pinger->db_stop_engine(Pinger->sqlcaptr, StopParams.data());
    EXPECT_FALSE(Pinger->Ping(Params.c_str()));
    EXPECT_EQ(Pinger->LastErrorCode(), SQLE_ENGINE_NOT_RUNNING);
}

// --- LocateServers ----------------------------------------------------------------------------------------

TEST_F(AdminServers, LocateReportsTheRunningServersAndStopsWhenTheHandlerSaysSo) {
    const String EngineA = UniqueName("locA"), EngineB = UniqueName("locB");
    auto A = OpenServer(File, EngineA);
    const String FileB = Dir.File(UniqueName("srvb") + ".db");
    ASSERT_EQ(CreateDatabase(FileB), 0);
    auto B = OpenServer(FileB, EngineB);

    auto Locator = NewSession();
    std::set<String> Names;
    std::set<String> Addresses;
    Locator->SetOnLocateServers(
        [&](TObject* Sender, const String& Name, const String& Address, int, bool& AbortLocate) {
            EXPECT_EQ(Sender, Locator.get());
            EXPECT_FALSE(AbortLocate) << "starts false";
            Names.insert(Name);
            Addresses.insert(Address);
        });
    EXPECT_TRUE(Locator->LocateServers()) << Locator->LastError();
    // Other test processes may run servers too; this process's two are among those found.
    EXPECT_EQ(Names.count(EngineA), 1u);
    EXPECT_EQ(Names.count(EngineB), 1u);
    EXPECT_EQ(Addresses.count("local:" + std::to_string(getpid())), 1u);

    int Calls = 0;
    Locator->SetOnLocateServers([&](TObject*, const String&, const String&, int, bool& AbortLocate) {
        ++Calls;
        AbortLocate = true;
    });
    EXPECT_TRUE(Locator->LocateServers());
    EXPECT_EQ(Calls, 1) << "the handler stopped the search after the first server";
}

TEST_F(AdminServers, LocateWithoutAHandlerOrEntryPointAnswersFalseAndCallsNoHandler) {
    auto Server = OpenServer(File, UniqueName("loc"));
    auto Locator = NewSession();
    EXPECT_FALSE(Locator->LocateServers()) << "no handler";
    // Generation 7 has no db_locate_servers.
    auto Old = NewSession("dblib7.dll");
    int Calls = 0;
    Old->SetOnLocateServers([&](TObject*, const String&, const String&, int, bool&) { ++Calls; });
    EXPECT_FALSE(Old->LocateServers());
    Old->InternalNeedLibrary();
    EXPECT_EQ(Old->db_locate_servers, nullptr);
    EXPECT_EQ(Calls, 0);
}

TEST_F(AdminServers, AnExceptionOfTheLocateHandlerReachesTheCallerAndReleasesTheBinding) {
    auto Server = OpenServer(File, UniqueName("locx"));
    auto Locator = NewSession();
    Locator->SetOnLocateServers([](TObject*, const String&, const String&, int, bool&) {
        throw std::runtime_error("handler failed");
    });
    EXPECT_THROW((void)Locator->LocateServers(), std::runtime_error);
    int Calls = 0;
    Locator->SetOnLocateServers([&](TObject*, const String&, const String&, int, bool&) { ++Calls; });
    EXPECT_TRUE(Locator->LocateServers());
    EXPECT_GE(Calls, 1) << "a second search reaches the new handler";
}

// --- GetProperty
// --------------------------------------------------------------------------------------------

TEST_F(AdminServers, GetPropertyAnswersTheLibraryVersionAndTheServerAddress) {
    struct TCase {
        const char* Library;
        TAsaPropertyType Type;
        bool Answers;
        String Value;
    };
    const String Address = "local:" + std::to_string(getpid());
    const TCase Cases[] = {
        {"dblib17.dll", ptDbLibVersion, true, "17.0.0.1000"},
        {"dblib12.dll", ptDbLibVersion, true, "12.0.0.1000"},
        {"dblib17.dll", ptServerAddress, true, Address},
        // Generation 7 has no db_get_property: false, the value untouched.
        {"dblib7.dll", ptDbLibVersion, false, "untouched"},
    };
    for (const TCase& C : Cases) {
        auto Session = NewSession(C.Library);
        String Value = "untouched";
        EXPECT_EQ(Session->GetProperty(C.Type, Value), C.Answers) << C.Library;
        EXPECT_EQ(Value, C.Value) << C.Library;
    }
}

TEST_F(AdminServers, GetLibraryVersionIsTheConnectedServersVersion) {
    auto Session = NewDbaSession(File, stServer);
    Session->SetLoginEngineName(UniqueName("version"));
    EXPECT_EQ(Session->GetLibraryVersion(), "") << "no connection, no version";
    Session->Open();
    EXPECT_EQ(Session->GetLibraryVersion().rfind("17.", 0), 0u) << Session->GetLibraryVersion();
}

// --- NeedQuotes
// -----------------------------------------------------------------------------------------------

TEST_F(AdminServers, NeedQuotesFollowsTheIdentifierRules) {
    struct TCase {
        const char16_t* Identifier;
        bool Needs;
    };
    const TCase Cases[] = {
        {u"customer", false}, {u"_tmp9", false}, {u"@var", false},  {u"Straße", false},
        {u"select", true},    {u"Table", true},  {u"9lives", true}, {u"two words", true},
        {u"my-column", true}, {u"", true},       {u"a'b", true},    {u"x\"y", true},
    };
    auto Session = NewSession();
    for (bool WantExceptions : {false, true}) {
        Session->SetWantExceptions(WantExceptions); // the answer is a warning: never raised
        for (const TCase& C : Cases) {
            const String Text = Utf16ToUtf8(C.Identifier);
            EXPECT_EQ(Session->NeedQuotes(C.Identifier), C.Needs) << Text;
            EXPECT_EQ(Session->LastErrorCode(), C.Needs ? SQLE_WARNING : 0) << Text;
            if (C.Needs) {
                EXPECT_EQ(Session->LastError().rfind("Warning: ", 0), 0u) << Session->LastError();
            }
        }
    }
}

} // namespace
} // namespace admintest
