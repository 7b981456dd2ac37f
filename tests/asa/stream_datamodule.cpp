// A data module with a SQL Anywhere session and its statements, saved as text and loaded back on the
// bundled engine: the statements' session link comes back by name, the events by handler name, the
// session connects when loading ends (its password supplied by a handler, never read from the file),
// and the loaded statements run. Also: every published property survives a round trip, and every
// registered class's declared defaults are what its constructor sets.
#include <gtest/gtest.h>

#include <memory>

#include "asa/OrvanAsaLg.h"
#include "asa/OrvanAlert.h"
#include "asa/OrvanAsa.h"
#include "platform/rtl/Application.h"
#include "platform/rtl/DataModule.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/TypInfo.h"
#include "tests/asa/AsaTestSupport.h"
#include "tests/support/AsaTestDataset.h"

namespace {

using namespace orvan;
using orvan::test::TAsaTestDataset;

// The tests' thin dataset publishes what a driver's dataset does: its session and its text.
const TClassInfo* const TestDatasetRegistered =
    TPublish<TAsaTestDataset, TOrvanDataset>("TAsaTestDataset")
        .Property("Session", &TOrvanDataset::GetSession, &TOrvanDataset::SetSession)
        .Property("SQL", &TAsaTestDataset::SQL)
        .Register();

// Each test gets a database file of its own. MakeModule builds the module to be saved, and
// AddHandlers offers the same handler names to that module and to the one loaded from its text,
// because the text holds a handler's name and not its code. Handlers of both modules write to the
// fixture's Opened and Messages.
class StreamDataModule : public ::testing::Test {
protected:
    void SetUp() override {
        File = Dir.File(asatest::UniqueName("stream") + ".db");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its database.
        ASSERT_EQ(asatest::CreateDatabase(File), 0);
    }

    // The handlers a module offers its components' events: the password comes from the program.
    void AddHandlers(TDataModule& Module) {
        // The cast relies on this handler being bound to an event of a session, which passes
        // itself as Sender. Bound to BeforeConnect, it sets the password just before the login
        // needs it.
        Module.EventHandlers()->Add<TNotifyEvent>("SupplyPassword", [](TObject* Sender) {
            static_cast<TAsaSession*>(Sender)->SetLoginPassword(asatest::TestPassword());
        });
        // The lambda holds the fixture's this pointer. The modules are locals of the test body, so
        // they are gone before the fixture is.
        Module.EventHandlers()->Add<TNotifyEvent>("QueryOpened", [this](TObject*) { ++Opened; });
        Module.EventHandlers()->Add<TServerMessageEvent>(
            "ServerSaid", [this](TObject*, TServerMessageType, int, const String& Msg) { Messages += Msg; });
    }

    // Module "Data": Session1 and two statements linked to it, set up as a user would in a designer.
    std::unique_ptr<TDataModule> MakeModule() {
        auto Module = std::make_unique<TDataModule>(nullptr);
        Module->SetName("Data");
        AddHandlers(*Module);
        // The module owns what is created with it as owner, so these bare new expressions need no
        // delete. The order of creation also matters: it is the order in which the components are
        // written, Session1, Change, Query.
        auto* Session = new TAsaSession(Module.get());
        Session->SetName("Session1");
        Session->SetLibraryPath(asatest::LibDir());
        Session->SetLibraryFile("dblib17.dll");
        Session->SetLoginDatabase(File);
        Session->SetLoginUser("DBA");
        Session->SetServerType(stServer);
        Session->SetTransIsolation(atReadCommitted);
        Session->SetTrimBlanks(true);
        // The handler is looked up in the module's list instead of being passed as a fresh lambda,
        // since the writer needs a name, here SupplyPassword, to put in the text.
        Session->SetBeforeConnect(Module->EventHandlers()->Find<TNotifyEvent>("SupplyPassword"));
        Session->SetOnServerMessage(Module->EventHandlers()->Find<TServerMessageEvent>("ServerSaid"));
        auto* Change = new TAsaSQL(Module.get());
        Change->SetName("Change");
        Change->SetSession(Session);
        // Set on this statement alone, so the first test can expect an exception from Change,
        // while failures of Query are reported through its return value and LastError.
        Change->SetWantExceptions(true);
        auto* Query = new TAsaSQL(Module.get());
        Query->SetName("Query");
        Query->SetSession(Session);
        Query->SetCursorType(actFixedScroll);
        Query->SetAfterOpen(Module->EventHandlers()->Find<TNotifyEvent>("QueryOpened"));
        return Module;
    }

    asatest::TTempDir Dir;
    String File;
    // Counts openings in the saved module as well as in the loaded one. A test that opens
    // something before saving has to set it back to 0 before it counts what loading does.
    int Opened = 0;
    String Messages;
};

// The saved module is destroyed at the end of the inner block, so what is checked afterwards rests
// on the text and the newly registered handlers. Writing the loaded module once more and comparing
// the whole text also catches a property that has no check of its own.
TEST_F(StreamDataModule, ASavedModuleLoadsBackConnectedAndItsStatementsRun) {
    const String Saved = Dir.File("data.txt");
    String Text;
    {
        auto Module = MakeModule();
        auto* Session = static_cast<TAsaSession*>(Module->FindComponent("Session1"));
        // The session has to be open when the module is written: that is what puts Connected =
        // True in the text and makes the loaded module connect.
        Session->Open(); // the BeforeConnect handler gives the password
        ASSERT_TRUE(Session->Connected());
        WriteComponentResFile(Saved, Module.get());
        TStringList Lines;
        Lines.LoadFromFile(Saved);
        Text = Lines.Text();
    }
    // The spaces and line ends are part of what is searched for. Two spaces mark an object inside
    // the module and four a property of that object, and the line end keeps a longer value from
    // matching.
    EXPECT_NE(Text.find("  object Session1: TAsaSession\n"), String::npos) << Text;
    EXPECT_NE(Text.find("    Connected = True\n"), String::npos) << Text;
    EXPECT_NE(Text.find("    ServerType = stServer\n"), String::npos) << Text;
    EXPECT_NE(Text.find("    TransIsolation = atReadCommitted\n"), String::npos) << Text;
    EXPECT_NE(Text.find("    BeforeConnect = SupplyPassword\n"), String::npos) << Text;
    EXPECT_NE(Text.find("    OnServerMessage = ServerSaid\n"), String::npos) << Text;
    // One search spans three lines, so it also fixes that Session is the first property written
    // for Query and that CursorType follows directly.
    EXPECT_NE(Text.find("  object Query: TAsaSQL\n    Session = Session1\n    CursorType = actFixedScroll\n"),
              String::npos)
        << Text;
    // The password stays out of the file.
    EXPECT_EQ(Text.find(asatest::TestPassword()), String::npos) << Text;
    // The property name is searched for as well, because a line with an empty or changed value
    // would pass the search for the password itself.
    EXPECT_EQ(Text.find("LoginPassword"), String::npos) << Text;

    TDataModule Loaded(nullptr);
    // The handlers must be there before the read: the session connects as loading ends, and by
    // then BeforeConnect must already lead to SupplyPassword.
    AddHandlers(Loaded);
    ReadComponentResFile(Saved, &Loaded);
    // A component that is missing or of another class gives a null pointer here, which the
    // assertion after the three lookups stops before it is used.
    auto* Session = dynamic_cast<TAsaSession*>(Loaded.FindComponent("Session1"));
    auto* Change = dynamic_cast<TAsaSQL*>(Loaded.FindComponent("Change"));
    auto* Query = dynamic_cast<TAsaSQL*>(Loaded.FindComponent("Query"));
    ASSERT_TRUE(Session && Change && Query);
    // Loaded connected the session: its BeforeConnect handler, read by name, gave the password.
    ASSERT_TRUE(Session->Connected()) << Session->LastError();
    // The text held no password, so this value can have come from the handler alone.
    EXPECT_EQ(Session->LoginPassword(), asatest::TestPassword());
    EXPECT_EQ(Change->GetSessionObject(), Session);
    EXPECT_EQ(Query->GetSessionObject(), Session);
    // The two are Change and Query. The session counts the statements linked to it, so this checks
    // the link from the session's side.
    EXPECT_EQ(Session->QueryCount(), 2);
    EXPECT_EQ(Session->TransIsolation(), atReadCommitted);
    EXPECT_TRUE(Session->TrimBlanks());
    EXPECT_TRUE(Change->WantExceptions());
    EXPECT_EQ(Query->CursorType(), actFixedScroll);

    // The loaded statements work on the connection.
    ASSERT_TRUE(Change->ExecuteImmediate("create table streamed (id integer primary key, name varchar(20))"));
    // The two spaces after the word are deliberate: they are what TrimBlanks has to remove for the
    // comparison with "one" below to hold.
    ASSERT_TRUE(Change->ExecuteImmediate("insert into streamed values (1, 'one  ')"));
    ASSERT_TRUE(Query->OpenRead("select name from streamed where id = 1", {})) << Query->LastError();
    EXPECT_EQ(Query->GetFieldValue(0).AsString(), "one"); // TrimBlanks came back too
    // Query was never opened in the saved module, so the count needs no reset and the single call
    // belongs to the loaded one.
    EXPECT_EQ(Opened, 1);                                 // AfterOpen, bound by name
    Query->Close();
    // A statement error raises, as the streamed WantExceptions says.
    EXPECT_THROW((void)Change->ExecuteImmediate("insert into no_such_table values (1)"), EAsaException);

    // Saved again, the loaded module gives the same text.
    EXPECT_EQ(ComponentToText(&Loaded), Text);
}

// The text still records that the session was connected, but ConnectOnLoading = False keeps the
// load from acting on it. The session stays closed until the program supplies a password and calls
// Open.
TEST_F(StreamDataModule, WithoutConnectOnLoadingTheModuleLoadsDisconnectedAndConnectsLater) {
    String Text;
    {
        auto Module = MakeModule();
        auto* Session = static_cast<TAsaSession*>(Module->FindComponent("Session1"));
        Session->SetConnectOnLoading(false);
        // Without the handler the password has to be set directly. It also leaves no BeforeConnect
        // line in the text, so nothing can fill in the password of the loaded session, which the
        // check for an empty one below depends on.
        Session->SetBeforeConnect(nullptr);
        Session->SetLoginPassword(asatest::TestPassword());
        Session->Open();
        Text = ComponentToText(Module.get());
    }
    // The two lines are matched together: the connected state is stored as it was, and the
    // property that stops it from being acted on comes right after it.
    EXPECT_NE(Text.find("    Connected = True\n    ConnectOnLoading = False\n"), String::npos) << Text;
    TDataModule Loaded(nullptr);
    AddHandlers(Loaded);
    TextToComponent(Text, &Loaded);
    auto* Session = static_cast<TAsaSession*>(Loaded.FindComponent("Session1"));
    EXPECT_FALSE(Session->Connected());
    EXPECT_TRUE(Session->LoginPassword().empty());
    Session->SetLoginPassword(asatest::TestPassword());
    Session->Open();
    ASSERT_TRUE(Session->Connected());
    auto* Query = static_cast<TAsaSQL*>(Loaded.FindComponent("Query"));
    long long One = 0;
    // The table dummy always has exactly one row, so this proves a working connection without
    // creating any table first.
    ASSERT_TRUE(Query->OpenRead("select 1 from dummy", {})) << Query->LastError();
    One = Query->GetFieldValue(0).AsInt64();
    EXPECT_EQ(One, 1);
}

// Loading is all or nothing at run time. The exception from the failed login leaves
// TextToComponent, the components read so far are freed, and the module is no longer marked as
// loading.
TEST_F(StreamDataModule, AConnectThatFailsWhileLoadingFailsTheLoadAndFreesWhatWasRead) {
    String Text;
    {
        auto Module = MakeModule();
        auto* Session = static_cast<TAsaSession*>(Module->FindComponent("Session1"));
        Session->Open();
        Text = ComponentToText(Module.get());
    }
    // No handler gives the password this time: the engine refuses the login.
    TDataModule Loaded(nullptr);
    // Each handler name the text mentions is offered, though the handlers do nothing. That leaves
    // the login as the thing that fails, and not the search for a handler.
    Loaded.EventHandlers()->Add<TNotifyEvent>("SupplyPassword", [](TObject*) {});
    Loaded.EventHandlers()->Add<TNotifyEvent>("QueryOpened", [](TObject*) {});
    Loaded.EventHandlers()->Add<TServerMessageEvent>("ServerSaid",
                                                     [](TObject*, TServerMessageType, int, const String&) {});
    // The exception type matters: EAsaException is the engine refusing the login, whereas a name
    // that cannot be resolved shows up as EReadError in the test with two modules.
    EXPECT_THROW(TextToComponent(Text, &Loaded), EAsaException);
    // Session1, Change and Query had been read from the text, so the count would be 3 if the
    // failed load had left them behind.
    EXPECT_EQ(Loaded.ComponentCount(), 0);
    EXPECT_FALSE(Loaded.ComponentState().Contains(csLoading));
}

// The same failed login as in the test before, with the opposite outcome: in a module being
// designed the error is handed to the application's handler, and the components stay so that they
// can still be edited.
TEST_F(StreamDataModule, AtDesignTimeAFailedConnectGoesToTheApplicationAndTheModuleStillLoads) {
    String Text;
    {
        auto Module = MakeModule();
        auto* Session = static_cast<TAsaSession*>(Module->FindComponent("Session1"));
        Session->Open();
        Text = ComponentToText(Module.get());
    }
    String Reported;
    // The lambda refers to the local Reported and Application outlives this test, so the handler
    // has to be removed again before the function ends.
    Application->SetOnException([&](TObject*, const Exception& E) { Reported = E.Message(); });
    TDataModule Designed(nullptr);
    // Must come before the load. The components take the design state from their module, as the
    // check of csDesigning on the session shows, and that state decides where the error goes.
    Designed.SetDesigning(true);
    Designed.EventHandlers()->Add<TNotifyEvent>("SupplyPassword", [](TObject*) {}); // gives none
    Designed.EventHandlers()->Add<TNotifyEvent>("QueryOpened", [](TObject*) {});
    Designed.EventHandlers()->Add<TServerMessageEvent>(
        "ServerSaid", [](TObject*, TServerMessageType, int, const String&) {});
    // Not wrapped in an expectation: an exception leaving this call would fail the test.
    TextToComponent(Text, &Designed);
    Application->SetOnException(nullptr);
    auto* Session = dynamic_cast<TAsaSession*>(Designed.FindComponent("Session1"));
    ASSERT_NE(Session, nullptr);
    EXPECT_TRUE(Session->ComponentState().Contains(csDesigning));
    EXPECT_FALSE(Session->Connected());
    EXPECT_FALSE(Reported.empty());
    // All three components are kept, where the failed load at run time leaves 0.
    EXPECT_EQ(Designed.ComponentCount(), 3);
    EXPECT_EQ(dynamic_cast<TAsaSQL*>(Designed.FindComponent("Query"))->GetSessionObject(), Session);
}

// A link to a component of another module is written with that module's name in front, so the
// other module has to be loaded first under the same name. The test tries both cases, without the
// shared module and with it.
TEST_F(StreamDataModule, StatementsOfOneModuleUseTheSessionOfAnotherByItsModulesName) {
    const String SharedFile = Dir.File("shared.txt");
    const String StatementsFile = Dir.File("statements.txt");
    {
        auto Shared = MakeModule();
        // The name is set before writing because it becomes the first half of the link,
        // SharedData.Session1. Within one module the link is just Session1.
        Shared->SetName("SharedData");
        TDataModule Statements(nullptr);
        Statements.SetName("Reports");
        auto* Report = new TAsaSQL(&Statements);
        Report->SetName("Report");
        Report->SetSession(static_cast<TAsaSession*>(Shared->FindComponent("Session1")));
        // This session was never opened, so the module loads without connecting, and the test
        // opens the session itself further down.
        WriteComponentResFile(SharedFile, Shared.get());
        WriteComponentResFile(StatementsFile, &Statements);
    }
    TStringList Saved;
    Saved.LoadFromFile(StatementsFile);
    EXPECT_NE(Saved.Text().find("    Session = SharedData.Session1\n"), String::npos) << Saved.Text();

    // Without the shared module the link has nothing to name.
    {
        TDataModule Alone(nullptr);
        // The original modules ended with the block above, so no SharedData is left to be found.
        // The read fails and the module stays empty.
        EXPECT_THROW(ReadComponentResFile(StatementsFile, &Alone), EReadError);
        EXPECT_EQ(Alone.ComponentCount(), 0);
    }
    TDataModule Shared(nullptr);
    AddHandlers(Shared);
    // The shared module is read before the statements, since their link is looked up by name among
    // the modules that already exist.
    ReadComponentResFile(SharedFile, &Shared);
    // Declared after Shared and therefore destroyed before it, so Report goes while the session it
    // is linked to still exists.
    TDataModule Reports(nullptr);
    ReadComponentResFile(StatementsFile, &Reports);
    auto* Session = static_cast<TAsaSession*>(Shared.FindComponent("Session1"));
    auto* Report = static_cast<TAsaSQL*>(Reports.FindComponent("Report"));
    ASSERT_EQ(Report->GetSessionObject(), Session);
    // Change and Query of the shared module plus Report from the other one make 3, so a link
    // across modules counts like any other.
    EXPECT_EQ(Session->QueryCount(), 3);
    Session->Open(); // the BeforeConnect handler, read by name, gives the password
    ASSERT_TRUE(Session->Connected()) << Session->LastError();
    ASSERT_TRUE(Report->OpenRead("select 40 + 2 from dummy", {})) << Report->LastError();
    EXPECT_EQ(Report->GetFieldValue(0).AsInteger(), 42);
    Report->Close();
}

// LoginPassword can be read but is not written, so files that contain it still load and lose it
// the next time they are saved. The text has no Connected line, so no login is tried with this
// password.
TEST_F(StreamDataModule, APasswordInAnOlderFileIsReadButNeverWrittenAgain) {
    TDataModule Loaded(nullptr);
    TextToComponent("object Data: TDataModule\n"
                    "  object Session1: TAsaSession\n"
                    "    LoginUser = 'DBA'\n"
                    "    LoginPassword = 'from-an-old-file'\n"
                    "  end\n"
                    "end\n",
                    &Loaded);
    auto* Session = static_cast<TAsaSession*>(Loaded.FindComponent("Session1"));
    EXPECT_EQ(Session->LoginPassword(), "from-an-old-file");
    EXPECT_EQ(ComponentToText(&Loaded).find("from-an-old-file"), String::npos);
}

// Sets the properties and events of a session and a statement, copies them through text and checks
// the copy. Neither session is ever opened, so the library path, database and engine named here
// need not exist.
TEST_F(StreamDataModule, EveryPublishedSessionAndStatementPropertySurvivesARoundTrip) {
    TDataModule Module(nullptr);
    Module.SetName("Data");
    auto* S = new TAsaSession(&Module);
    S->SetName("S");
    // A property that equals its default is left out of the text, and the copy then gets the value
    // from its constructor. A setting therefore tests the round trip only when it differs from the
    // default, which also goes for any property added here.
    S->SetAutoCommit(false);
    S->SetClientParams("CS=utf8");
    S->SetCommitOnDisconnect(false);
    S->SetConnectOnLoading(false);
    S->SetKeepConnection(false);
    S->SetLibraryFile("");
    S->SetLibraryPath("/opt/lib");
    // In memory the path has single backslashes. They must come through the quoting of the text
    // unchanged.
    S->SetLoginDatabase("C:\\data\\x.db");
    S->SetLoginEngineName("eng1");
    S->SetLoginUser("user");
    S->SetOEMConvert(true);
    S->SetServerParams("-c 8m");
    S->SetServerType(stWorkgroup);
    S->SetTransIsolation(atSerializable);
    S->SetTrimBlanks(true);
    S->SetWantExceptions(true);
    S->SetWantRowCounts(false);
    S->SetTag(12);
    auto* Q = new TAsaSQL(&Module);
    Q->SetName("Q");
    Q->SetSession(S);
    Q->SetCursorType(actUnique);
    // Differs from the session's atSerializable on purpose, so a value that ended up on the wrong
    // component would be noticed.
    Q->SetTransIsolation(atReapeatableRead);
    Q->SetWantExceptions(true);
    // Every event, each to a handler of its own name.
    int Fired = 0;
    // Registers a counting handler under the given name and returns the registered one, so that
    // the event it is assigned to can be written by name.
    auto Notify = [&](const char* Name) {
        Module.EventHandlers()->Add<TNotifyEvent>(Name, [&](TObject*) { ++Fired; });
        return Module.EventHandlers()->Find<TNotifyEvent>(Name);
    };
    S->SetAfterConnect(Notify("H1"));
    S->SetBeforeConnect(Notify("H2"));
    S->SetAfterDisconnect(Notify("H3"));
    S->SetBeforeDisconnect(Notify("H4"));
    S->SetOnConnectionDropped(Notify("H5"));
    S->SetOnConnectionTerminated(Notify("H6"));
    S->SetOnError(Notify("H7"));
    S->SetOnServerFinish(Notify("H8"));
    S->SetOnServerStart(Notify("H9"));
    // These events have signatures of their own. A handler is added and found by its event type as
    // well as its name, so both calls must use the same type.
    Module.EventHandlers()->Add<TBackupEvent>("HB", [](TObject*, const String&, int, int, bool&) {});
    S->SetOnBackup(Module.EventHandlers()->Find<TBackupEvent>("HB"));
    Module.EventHandlers()->Add<TDebugMessageEvent>("HD", [](TObject*, const String&) {});
    S->SetOnDebugMessage(Module.EventHandlers()->Find<TDebugMessageEvent>("HD"));
    Module.EventHandlers()->Add<TLocateServersEvent>(
        "HL", [](TObject*, const String&, const String&, int, bool&) {});
    S->SetOnLocateServers(Module.EventHandlers()->Find<TLocateServersEvent>("HL"));
    Module.EventHandlers()->Add<TServerMessageEvent>("HM",
                                                     [](TObject*, TServerMessageType, int, const String&) {});
    S->SetOnServerMessage(Module.EventHandlers()->Find<TServerMessageEvent>("HM"));
    Module.EventHandlers()->Add<TServerWaitEvent>("HW", [](TObject*, bool&) {});
    S->SetOnServerWait(Module.EventHandlers()->Find<TServerWaitEvent>("HW"));
    Q->SetAfterOpen(Notify("Q1"));
    Q->SetBeforeOpen(Notify("Q2"));
    Q->SetAfterClose(Notify("Q3"));
    Q->SetBeforeClose(Notify("Q4"));
    Q->SetAfterPrepare(Notify("Q5"));
    Q->SetAfterUnprepare(Notify("Q6"));

    const String Text = ComponentToText(&Module);
    TDataModule Copy(nullptr);
    // The copy offers the same handler names.
    for (const char* Name :
         {"H1", "H2", "H3", "H4", "H5", "H6", "H7", "H8", "H9", "Q1", "Q2", "Q3", "Q4", "Q5", "Q6"})
        Copy.EventHandlers()->Add<TNotifyEvent>(Name, [](TObject*) {});
    Copy.EventHandlers()->Add<TBackupEvent>("HB", [](TObject*, const String&, int, int, bool&) {});
    Copy.EventHandlers()->Add<TDebugMessageEvent>("HD", [](TObject*, const String&) {});
    Copy.EventHandlers()->Add<TLocateServersEvent>("HL",
                                                   [](TObject*, const String&, const String&, int, bool&) {});
    Copy.EventHandlers()->Add<TServerMessageEvent>("HM",
                                                   [](TObject*, TServerMessageType, int, const String&) {});
    Copy.EventHandlers()->Add<TServerWaitEvent>("HW", [](TObject*, bool&) {});
    // The handler names have all been added to the copy by now, as the text refers to each of
    // them.
    TextToComponent(Text, &Copy);
    auto* CS = static_cast<TAsaSession*>(Copy.FindComponent("S"));
    auto* CQ = static_cast<TAsaSQL*>(Copy.FindComponent("Q"));
    EXPECT_FALSE(CS->AutoCommit());
    EXPECT_EQ(CS->ClientParams(), "CS=utf8");
    EXPECT_FALSE(CS->CommitOnDisconnect());
    EXPECT_FALSE(CS->ConnectOnLoading());
    EXPECT_FALSE(CS->KeepConnection());
    EXPECT_EQ(CS->LibraryFile(), "");
    EXPECT_EQ(CS->LibraryPath(), "/opt/lib");
    EXPECT_EQ(CS->LoginDatabase(), "C:\\data\\x.db");
    EXPECT_EQ(CS->LoginEngineName(), "eng1");
    EXPECT_EQ(CS->LoginUser(), "user");
    EXPECT_TRUE(CS->OEMConvert());
    EXPECT_EQ(CS->ServerParams(), "-c 8m");
    EXPECT_EQ(CS->ServerType(), stWorkgroup);
    EXPECT_EQ(CS->TransIsolation(), atSerializable);
    EXPECT_TRUE(CS->TrimBlanks());
    EXPECT_TRUE(CS->WantExceptions());
    EXPECT_FALSE(CS->WantRowCounts());
    EXPECT_EQ(CS->Tag(), 12);
    // Compared with the copy's own session, not with S: both modules are alive here, and a link
    // leading back into the original would be wrong.
    EXPECT_EQ(CQ->GetSessionObject(), CS);
    EXPECT_EQ(CQ->CursorType(), actUnique);
    EXPECT_EQ(CQ->TransIsolation(), atReapeatableRead);
    EXPECT_TRUE(CQ->WantExceptions());
    // Each event is bound to the handler of its own name (written back the same way).
    EXPECT_EQ(TEventHandlers::HandlerName(CS->AfterConnect()), "H1");
    // A few names are sampled, one of them from an event with its own signature. The comparison of
    // the whole text below covers the remaining ones.
    EXPECT_EQ(TEventHandlers::HandlerName(CS->OnError()), "H7");
    EXPECT_EQ(TEventHandlers::HandlerName(CS->OnServerWait()), "HW");
    EXPECT_EQ(TEventHandlers::HandlerName(CQ->AfterUnprepare()), "Q6");
    EXPECT_EQ(ComponentToText(&Copy), Text);
    // Saving looks at the handlers' names without calling them. The copy's handlers count nothing,
    // so this speaks for the original module.
    EXPECT_EQ(Fired, 0);
}

// The text is compared as a whole, so an extra object or property line would fail the test,
// including one for a statement the alert keeps for itself.
TEST_F(StreamDataModule, AnAlertComesBackWithItsSessionAndHandlersButNotItsInternalStatement) {
    TDataModule Module(nullptr);
    Module.SetName("Data");
    Module.EventHandlers()->Add<TReceiveEvent>("Received",
                                               [](TObject*, const String&, const String&, int) {});
    Module.EventHandlers()->Add<TTimeoutEvent>("TimedOut", [](TObject*, bool&) {});
    auto* Session = new TAsaSession(&Module);
    Session->SetName("Session1");
    auto* Alert = new TAsaAlert(&Module);
    Alert->SetName("Alert1");
    Alert->SetSession(Session);
    Alert->SetMessageNames("orders;stock");
    Alert->SetSubscriptionType(mtByUserIDAndNames);
    Alert->SetTimeout(500);
    Alert->SetOnReceive(Module.EventHandlers()->Find<TReceiveEvent>("Received"));
    Alert->SetOnTimeout(Module.EventHandlers()->Find<TTimeoutEvent>("TimedOut"));
    const String Text = ComponentToText(&Module);
    // The order of the lines is fixed by the class and not by the calls above: Session was set
    // first but is written third, after MessageNames and SubscriptionType.
    EXPECT_EQ(Text, "object Data: TDataModule\n"
                    "  object Session1: TAsaSession\n"
                    "  end\n"
                    "  object Alert1: TAsaAlert\n"
                    "    MessageNames = 'orders;stock'\n"
                    "    SubscriptionType = mtByUserIDAndNames\n"
                    "    Session = Session1\n"
                    "    Timeout = 500\n"
                    "    OnReceive = Received\n"
                    "    OnTimeout = TimedOut\n"
                    "  end\n"
                    "end\n");
    TDataModule Copy(nullptr);
    Copy.EventHandlers()->Add<TReceiveEvent>("Received", [](TObject*, const String&, const String&, int) {});
    Copy.EventHandlers()->Add<TTimeoutEvent>("TimedOut", [](TObject*, bool&) {});
    TextToComponent(Text, &Copy);
    auto* CopyAlert = dynamic_cast<TAsaAlert*>(Copy.FindComponent("Alert1"));
    ASSERT_NE(CopyAlert, nullptr);
    EXPECT_EQ(CopyAlert->GetSession(), Copy.FindComponent("Session1"));
    EXPECT_EQ(CopyAlert->MessageNames(), "orders;stock");
    EXPECT_EQ(CopyAlert->SubscriptionType(), mtByUserIDAndNames);
    EXPECT_EQ(CopyAlert->Timeout(), 500);
    EXPECT_EQ(TEventHandlers::HandlerName(CopyAlert->OnReceive()), "Received");
    // Session1 and Alert1. Anything else that loading added to the module as a component would
    // raise the count.
    EXPECT_EQ(Copy.ComponentCount(), 2);
    EXPECT_EQ(ComponentToText(&Copy), Text);
}

// Checks a property that holds a set of options, first at its default, where no line is written,
// and then with a changed value, which is written as a list of names in brackets.
TEST_F(StreamDataModule, ALoginComesBackWithItsOptionsAndSessionButNotItsInternalStatement) {
    TDataModule Module(nullptr);
    Module.SetName("Data");
    auto* Session = new TAsaSession(&Module);
    Session->SetName("Session1");
    auto* Login = new TAsaLogin(&Module);
    Login->SetName("Login1");
    // The login has no session yet, so apart from its name there is nothing to write unless the
    // declared default of Options differs from what the constructor sets.
    EXPECT_EQ(ComponentToText(&Module), "object Data: TDataModule\n"
                                        "  object Session1: TAsaSession\n"
                                        "  end\n"
                                        "  object Login1: TAsaLogin\n"
                                        "  end\n"
                                        "end\n")
        << "the constructor's options are the default";
    Login->SetSession(Session);
    Login->SetOptions({loAutoConnect, loAlwaysDetails});
    const String Text = ComponentToText(&Module);
    EXPECT_NE(Text.find("Options = [loAutoConnect, loAlwaysDetails]"), String::npos) << Text;
    TDataModule Copy(nullptr);
    TextToComponent(Text, &Copy);
    auto* CopyLogin = dynamic_cast<TAsaLogin*>(Copy.FindComponent("Login1"));
    ASSERT_NE(CopyLogin, nullptr);
    EXPECT_EQ(CopyLogin->GetSession(), Copy.FindComponent("Session1"));
    // The extra parentheses are needed because the preprocessor would otherwise take the comma
    // inside the braces as one between macro arguments.
    EXPECT_EQ(CopyLogin->Options(), (TAsaLoginOptions{loAutoConnect, loAlwaysDetails}));
    EXPECT_EQ(Copy.ComponentCount(), 2);
    EXPECT_EQ(ComponentToText(&Copy), Text);
}

// A module with a session and an active dataset over it, the dataset written before or after the
// session: loaded back, the dataset is open on the session's connection whichever comes first.
class StreamActiveDataset : public StreamDataModule, public ::testing::WithParamInterface<bool> {};

// Runs once with the dataset written after the session and once before it. In the second case the
// dataset is read as active while its session does not exist yet, so opening it has to wait until
// the whole module has been read.
TEST_P(StreamActiveDataset, AStoredActiveDatasetOpensWhenLoadingEnds) {
    const bool DatasetFirst = GetParam();
    {
        auto Session = asatest::NewDbaSession(File, stServer);
        Session->Open();
        ASSERT_EQ(
            asatest::ExecImm(*Session, "create table streamed (id integer primary key, name varchar(20))"),
            0);
        ASSERT_EQ(asatest::ExecImm(*Session, "insert into streamed values (1, 'one'), (2, 'two')"), 0);
        // Committed and closed before the module is built, so that its session, a different
        // connection, finds the rows.
        ASSERT_EQ(asatest::ExecImm(*Session, "commit"), 0);
    }
    String Text;
    {
        auto Module = MakeModule();
        auto* Session = static_cast<TAsaSession*>(Module->FindComponent("Session1"));
        TAsaTestDataset* Rows = nullptr;
        if (DatasetFirst) {
            // Moved to the front of the module: it is written (and read) before the session.
            Module->RemoveComponent(Session);
            // The new dataset goes to the end of the module's list, which now holds Change and
            // Query. Inserting the session again puts it last, giving Change, Query, Rows,
            // Session1.
            Rows = new TAsaTestDataset(Module.get());
            Module->InsertComponent(Session);
        } else {
            Rows = new TAsaTestDataset(Module.get());
        }
        Rows->SetName("Rows");
        Rows->SetSession(Session);
        Rows->SetText("select id, name from streamed order by id");
        Rows->SetAfterOpen([](TDataSet*) {});
        Module->EventHandlers()->Add<TDataSetNotifyEvent>("RowsOpened", [this](TDataSet*) { ++Opened; });
        Rows->SetAfterOpen(Module->EventHandlers()->Find<TDataSetNotifyEvent>("RowsOpened"));
        // The session has not been opened by the test. Opening the dataset connects it, with the
        // password from the BeforeConnect handler.
        Rows->Open();
        ASSERT_TRUE(Rows->Active());
        Text = ComponentToText(Module.get());
        // Opening the dataset for the save has already called RowsOpened once. The reset lets the
        // later check for 1 count the loaded dataset alone.
        Opened = 0;
    }
    EXPECT_NE(Text.find("  object Rows: TAsaTestDataset\n    Active = True\n"), String::npos) << Text;
    EXPECT_NE(Text.find("    AfterOpen = RowsOpened\n    Session = Session1\n"
                        "    SQL.Strings = (\n      'select id, name from streamed order by id')\n"),
              String::npos)
        << Text;
    // The left side is true when the dataset stands earlier in the text, so one comparison serves
    // both parameter values and shows that the order intended was really written.
    EXPECT_EQ(Text.find("Rows: TAsaTestDataset") < Text.find("Session1: TAsaSession"), DatasetFirst) << Text;

    TDataModule Loaded(nullptr);
    AddHandlers(Loaded);
    // AddHandlers does not know this name, as it belongs to this test, so the loaded module has to
    // be given it separately.
    Loaded.EventHandlers()->Add<TDataSetNotifyEvent>("RowsOpened", [this](TDataSet*) { ++Opened; });
    TextToComponent(Text, &Loaded);
    auto* Rows = dynamic_cast<TAsaTestDataset*>(Loaded.FindComponent("Rows"));
    auto* Session = dynamic_cast<TAsaSession*>(Loaded.FindComponent("Session1"));
    ASSERT_TRUE(Rows && Session);
    // Nothing has called Open on the loaded module: the stored Active = True alone opened the
    // dataset.
    ASSERT_TRUE(Rows->Active());
    EXPECT_TRUE(Session->Connected());
    EXPECT_EQ(Rows->GetSession(), Session);
    EXPECT_EQ(Opened, 1);
    // The dataset stands on its first row, id 1, after loading. The step to id 2 shows that it can
    // also be moved.
    EXPECT_EQ(Rows->FieldByName("name")->AsString(), "one");
    Rows->Next();
    EXPECT_EQ(Rows->FieldByName("id")->AsString(), "2");
    EXPECT_EQ(ComponentToText(&Loaded), Text);
}

// GoogleTest appends the returned text to the test's name, so it must be unique and contain no
// spaces.
INSTANTIATE_TEST_SUITE_P(Order, StreamActiveDataset, ::testing::Bool(),
                         [](const auto& Info) { return Info.param ? "DatasetFirst" : "SessionFirst"; });

// Goes through the registry instead of a fixed list, so a class registered later is checked
// without a change here. It needs no database and so does without the fixture.
TEST(StreamRegistry, EveryRegisteredClassDeclaresTheDefaultsItsConstructorSets) {
    // A default that differs from what the constructor sets would make a saved value equal to the
    // default vanish from the file and come back as the constructor's value.
    int Checked = 0;
    for (const TClassInfo* Info : RegisteredClasses()) {
        // The check needs a new object to look at, so classes that are not components or that the
        // registry cannot create are passed over.
        if (!Info->IsComponent() || !Info->CanCreate()) continue;
        std::unique_ptr<TComponent> Fresh(Info->Create(nullptr));
        for (const TPropInfo* P : Info->Properties()) {
            // Without a declared default there is nothing to compare with the constructor's value.
            if (!P->HasDefault()) continue;
            EXPECT_TRUE(P->IsDefault(*Fresh)) << Info->Name() << "." << P->Name();
            ++Checked;
        }
    }
    // A lower limit, so that new classes and properties do not break the test, while an empty
    // registry or lost declarations cannot let the loop pass with nothing checked.
    EXPECT_GE(Checked, 19); // Tag on every component class, the session's twelve, the statement's three
    // A session and a statement just made write no property at all.
    TDataModule Module(nullptr);
    Module.SetName("M");
    (new TAsaSession(&Module))->SetName("S");
    (new TAsaSQL(&Module))->SetName("Q");
    // Checks the same rule from the writer's side: a property line here would mean that a value
    // set by the constructor was not recognised as the default.
    EXPECT_EQ(ComponentToText(&Module),
              "object M: TDataModule\n  object S: TAsaSession\n  end\n  object Q: TAsaSQL\n  end\nend\n");
}

} // namespace
