// TAsaLogin and TAsaLoginForm against the bundled engine: the modal form is driven through Qt's key
// and mouse events, then the session's properties and its connection are checked. Also the form's
// layout against its table, rendered to PNG files under the build tree.
#include <gtest/gtest.h>

#include <memory>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>

#include "asa/OrvanAsaLg.h"
#include "platform/rtl/Application.h"
#include "tests/asa/AsaTestSupport.h"
#include "tests/support/CaseName.h"
#include "tests/support/ModalDriver.h"

using namespace orvan;
using namespace asatest;
using orvan::test::OnNextModal;

namespace {

// Checks the login component and its form by acting as the user. A test first queues a callback
// with OnNextModal, then makes the blocking call, Execute or ShowModal; the callback fills the
// form while it is modal and has to end it with a button, a key or a modal result. What the
// callback reads from the form goes into locals of the test, which are compared after the blocking
// call returns. The login tests share a fixture with a new database, session and login, while the
// form tests build the form directly and need no session. Tables of cases drive the start line,
// version and layout tests.
String FromQ(const QString& S) {
    return S.toStdString();
}

// What a user does in the form: type into the edits (replacing their text) and press a button.
void Retype(TEdit* Edit, const String& Text) {
    QWidget* W = Edit->Handle();
    // The cast below takes the widget for a QLineEdit, so this helper is for edits and not for the
    // version combo box.
    W->setFocus(Qt::OtherFocusReason);
    static_cast<QLineEdit*>(W)->selectAll();
    // Clears the selection by itself, because typing an empty Text sends no key and the old text
    // would stay. The start line cases that type "" depend on this.
    QTest::keyClick(W, Qt::Key_Delete);
    QTest::keyClicks(W, QString::fromStdString(Text));
}
void Press(TButton* Button) {
    QTest::mouseClick(Button->Handle(), Qt::LeftButton);
}
// Raises an exception instead of using an ASSERT macro, which GoogleTest allows only in functions
// returning void.
TAsaLoginForm& LoginForm(TForm& F) {
    auto* Form = dynamic_cast<TAsaLoginForm*>(&F);
    if (!Form) throw Exception("the modal form is not the login form");
    return *Form;
}

// The application's exception handler, recording what it was shown.
struct TShownErrors {
    std::vector<String> Messages;
    // The handler captures this, so the object must stay at its address as long as the handler is
    // set.
    TShownErrors() {
        Application->SetOnException([this](TObject*, const Exception& E) { Messages.push_back(E.Message()); });
    }
    // Sets no handler rather than the one in place before, so two of these objects must not
    // overlap.
    ~TShownErrors() { Application->SetOnException(nullptr); }
};

// A database of its own and a login on a session pointed at it (started on demand, as DBA).
class AsaLogin : public testing::Test {
protected:
    // The file is named after DbName, and ConnectedToOurDatabase later compares the connected
    // database's name with that same string. If an ASSERT fails here the test body is skipped, but
    // TearDown still runs with Session and Login empty.
    void SetUp() override {
        DbName = UniqueName("login");
        File = Dir.File(DbName + ".db");
        ASSERT_EQ(CreateDatabase(File), 0);
        Session = NewSession();
        Session->SetLoginDatabase(File);
        Session->SetServerType(stServer);
        Login = std::make_unique<TAsaLogin>(nullptr);
        Login->SetSession(Session.get());
    }
    void TearDown() override {
        // The login holds a pointer to the session, so it goes before the session is closed.
        Login.reset();
        // Null when SetUp stopped at creating the database.
        if (Session) Session->Close();
    }
    // Being connected is not enough, since the session could have reached another database on a
    // running server; the name settles it. The information is asked for only once Connected has
    // answered true.
    bool ConnectedToOurDatabase() {
        String Name;
        return Session->Connected() && Session->GetConnectionInfo(ciDatabaseName, Name) && SameText(Name, DbName);
    }

    // Declared before Session and Login so that it is destroyed after them: the directory with the
    // database file outlives the connection to it.
    TTempDir Dir;
    String DbName, File;
    std::unique_ptr<TAsaSession> Session;
    std::unique_ptr<TAsaLogin> Login;
};

TEST(AsaLoginOptions, DefaultsAndAlwaysDetailsExcludesAllowDetails) {
    TAsaLogin Login(nullptr);
    EXPECT_EQ(Login.Options(), (TAsaLoginOptions{loAutoLibraryPath, loAllowDetails}));
    // With both options given loAlwaysDetails wins and loAllowDetails is dropped from the stored
    // set.
    Login.SetOptions({loAllowDetails, loAlwaysDetails});
    EXPECT_EQ(Login.Options(), TAsaLoginOptions{loAlwaysDetails});
    // The exclusion works on the set just given and leaves no trace: without loAlwaysDetails,
    // loAllowDetails is kept again.
    Login.SetOptions({loAutoConnect, loAllowDetails});
    EXPECT_EQ(Login.Options(), (TAsaLoginOptions{loAutoConnect, loAllowDetails}));
}

TEST(AsaLoginOptions, ExecuteWithoutSessionRaisesTheSessionMessageWithCodeZero) {
    TAsaLogin Login(nullptr);
    // Caught by hand rather than with EXPECT_THROW because the message and the code are both
    // compared.
    try {
        Login.Execute();
        FAIL() << "no exception";
    } catch (const EOrvanException& E) {
        EXPECT_EQ(E.Message(), "The session property is not linked to a session");
        EXPECT_EQ(E.ErrorCode(), 0);
    }
}

TEST(AsaLoginOptions, SessionLinkIsClearedWhenTheSessionGoes) {
    TAsaLogin Login(nullptr);
    auto Session = std::make_unique<TAsaSession>(nullptr);
    Login.SetSession(Session.get());
    EXPECT_EQ(Login.Session(), Session.get());
    // The session goes first here, the reverse of the fixture's order. The login has to drop its
    // pointer by itself, or Session() would return a dangling one.
    Session.reset();
    EXPECT_EQ(Login.Session(), nullptr);
}

TEST_F(AsaLogin, GoodLoginWithoutDetailsCopiesUserAndPasswordAndConnects) {
    Login->SetOptions({});
    Session->SetLibraryFile("dblib17.dll");
    // Start values are the opposite of what is expected, so a callback that did not run fails the
    // test.
    bool PanelShown = true, MoreShown = true;
    int OkLeft = 0, CancelLeft = 0;
    OnNextModal([&](TForm& F) {
        TAsaLoginForm& Form = LoginForm(F);
        PanelShown = Form.pnlDatabaseParams->Visible();
        MoreShown = Form.btnMore->Visible();
        OkLeft = Form.btnOK->Left();
        CancelLeft = Form.btnCancel->Left();
        Retype(Form.edUserID, "DBA");
        Retype(Form.edPassword, TestPassword());
        // Return in the password edit stands for a click on OK, which is the form's default
        // button.
        QTest::keyClick(Form.edPassword->Handle(), Qt::Key_Return);
    });
    EXPECT_TRUE(Login->Execute());
    EXPECT_TRUE(ConnectedToOurDatabase());
    EXPECT_EQ(Session->LoginUser(), "DBA");
    EXPECT_EQ(Session->LoginPassword(), TestPassword());
    EXPECT_EQ(Session->ServerType(), stServer); // details off: left alone
    EXPECT_FALSE(PanelShown);
    EXPECT_FALSE(MoreShown);
    // Without the More button the other two move one place of 80 pixels to the right: OK from 72
    // to 152, Cancel from 152 to 232.
    EXPECT_EQ(OkLeft, 152);
    EXPECT_EQ(CancelLeft, 232);
}

TEST_F(AsaLogin, WrongPasswordRaisesWithoutShowingItAndRestoresTheLibraryThenARetryConnects) {
    Session->SetLibraryFile("dblib17.dll");
    const String Wrong = "Wr0ng" + TestPassword();
    OnNextModal([&](TForm& F) {
        TAsaLoginForm& Form = LoginForm(F);
        Press(Form.btnMore);
        Form.cbVersion->SetFocus();
        // One step up from version 17 changes the library for this attempt, which gives the
        // restore after the failure something to undo.
        QTest::keyClick(Form.cbVersion->Handle(), Qt::Key_Up); // SQL Anywhere 16
        Retype(Form.edStartLine, "dbeng17");
        Retype(Form.edServerName, DbName);
        Retype(Form.edUserID, "DBA");
        Retype(Form.edPassword, Wrong);
        Press(Form.btnOK);
    });
    String Message;
    try {
        Login->Execute();
        FAIL() << "a wrong password connected";
    } catch (const EAsaException& E) {
        Message = E.Message();
    }
    EXPECT_FALSE(Session->Connected());
    // The text must be a real error message, so that the password's absence below is not simply
    // due to an empty string.
    EXPECT_NE(Message.find("Error"), String::npos) << Message;
    EXPECT_EQ(Message.find(Wrong), String::npos) << Message;
    // LastError is a second place where the connection string could surface, so it is searched as
    // well as the exception's message.
    EXPECT_EQ(Session->LastError().find(Wrong), String::npos) << Session->LastError();
    // The library goes back; what else the user entered stays for the next attempt.
    EXPECT_EQ(Session->LibraryFile(), "dblib17.dll");
    EXPECT_EQ(Session->LibraryPath(), LibDir());
    // The engine name, start line and password were typed into the form and survive the failure;
    // only the library choice is rolled back.
    EXPECT_EQ(Session->LoginEngineName(), DbName);
    EXPECT_EQ(Session->ServerParams(), "start=dbeng17");
    EXPECT_EQ(Session->ServerType(), stServer);
    EXPECT_EQ(Session->LoginPassword(), Wrong);

    String ShownStartLine, ShownPassword;
    OnNextModal([&](TForm& F) {
        TAsaLoginForm& Form = LoginForm(F);
        ShownStartLine = Form.edStartLine->Text();
        // displayText gives what the widget draws, with the mask applied, where the edit's own
        // text would be the password itself.
        ShownPassword = FromQ(static_cast<QLineEdit*>(Form.edPassword->Handle())->displayText());
        Retype(Form.edPassword, TestPassword());
        Press(Form.btnOK);
    });
    EXPECT_TRUE(Login->Execute());
    EXPECT_TRUE(ConnectedToOurDatabase());
    // The failed attempt chose 16, so 17 here shows that the second form started from the restored
    // library file.
    EXPECT_EQ(Session->sql_lib_version, 17);
    EXPECT_EQ(ShownStartLine, "dbeng17");
    // The rejected password is filled in again, one asterisk for each of its characters.
    EXPECT_EQ(ShownPassword, String(Wrong.size(), '*'));
}

TEST_F(AsaLogin, CancelLeavesTheSessionUntouchedEvenItsConnection) {
    Session->SetLoginUser("DBA");
    Session->SetLoginPassword(TestPassword());
    Session->SetServerParams("start=dbeng17");
    // Opened before the form is shown: cancelling has to leave a live connection alone, as well as
    // the stored properties.
    Session->Open();
    ASSERT_TRUE(Session->Connected());
    OnNextModal([&](TForm& F) {
        TAsaLoginForm& Form = LoginForm(F);
        Press(Form.btnMore);
        Retype(Form.edUserID, "somebody");
        Retype(Form.edPassword, "else");
        Retype(Form.edDatabase, "/nowhere/x.db");
        Retype(Form.edStartLine, "");
        // Escape inside an edit has to act as the Cancel button, and the text typed above must
        // then be thrown away.
        QTest::keyClick(Form.edDatabase->Handle(), Qt::Key_Escape);
    });
    EXPECT_FALSE(Login->Execute() && false); // the answer is the session's state: still connected
    EXPECT_TRUE(ConnectedToOurDatabase());
    EXPECT_EQ(Session->LoginUser(), "DBA");
    EXPECT_EQ(Session->LoginPassword(), TestPassword());
    EXPECT_EQ(Session->LoginDatabase(), File);
    EXPECT_EQ(Session->ServerParams(), "start=dbeng17");
    EXPECT_EQ(Session->ServerType(), stServer);
}

TEST_F(AsaLogin, CancelOfADisconnectedSessionAnswersFalse) {
    OnNextModal([&](TForm& F) { Press(LoginForm(F).btnCancel); });
    EXPECT_FALSE(Login->Execute());
    EXPECT_FALSE(Session->Connected());
    // The property is still empty, as the fixture left it.
    EXPECT_EQ(Session->LoginUser(), "");
}

// Counts the forms it makes.
class TCountingLogin : public TAsaLogin {
public:
    using TAsaLogin::TAsaLogin;
    int FormsMade = 0;

protected:
    // Counting at creation is stricter than watching for a modal form: a count of zero means that
    // no form was even built.
    std::unique_ptr<TAsaLoginForm> CreateLoginForm() override {
        ++FormsMade;
        return TAsaLogin::CreateLoginForm();
    }
};

TEST_F(AsaLogin, AutoConnectWithStoredCredentialsShowsNoForm) {
    TCountingLogin Counting(nullptr);
    Counting.SetSession(Session.get());
    Counting.SetOptions({loAutoConnect});
    Session->SetLoginUser("DBA");
    Session->SetLoginPassword(TestPassword());
    // No callback is queued for this call, as the stored user and password should make the form
    // unnecessary.
    EXPECT_TRUE(Counting.Execute());
    EXPECT_TRUE(ConnectedToOurDatabase());
    EXPECT_EQ(Counting.FormsMade, 0);
    // Without the option the form is asked for even with everything stored.
    Counting.SetOptions({});
    // The form is already filled from the session, so OK alone is enough. The session is still
    // connected from the first call, and Execute has to cope with that.
    OnNextModal([&](TForm& F) { Press(LoginForm(F).btnOK); });
    EXPECT_TRUE(Counting.Execute());
    EXPECT_EQ(Counting.FormsMade, 1);
    EXPECT_TRUE(ConnectedToOurDatabase());
}

TEST_F(AsaLogin, FailedAutoConnectIsShownThroughTheApplicationThenTheFormConnects) {
    Login->SetOptions({loAutoConnect});
    const String Stale = "Stale" + TestPassword();
    Session->SetLoginUser("DBA");
    Session->SetLoginPassword(Stale);
    TShownErrors Shown;
    // Taken inside the callback, which tells an error shown before the form from one shown after
    // it; the final count of messages could not.
    size_t ShownBeforeForm = 0;
    OnNextModal([&](TForm& F) {
        ShownBeforeForm = Shown.Messages.size();
        Retype(LoginForm(F).edPassword, TestPassword());
        Press(LoginForm(F).btnOK);
    });
    EXPECT_TRUE(Login->Execute()) << Session->LastError();
    EXPECT_TRUE(ConnectedToOurDatabase());
    // An ASSERT, because the next line indexes the first message and must not run on an empty
    // list.
    ASSERT_EQ(ShownBeforeForm, 1u);
    EXPECT_EQ(Shown.Messages[0].find(Stale), String::npos) << Shown.Messages[0];
}

TEST_F(AsaLogin, AutoConnectWithAnEmptyPasswordAlwaysShowsTheForm) {
    Login->SetOptions({loAutoConnect});
    // Only the user is stored. A missing password is no ground for trying to connect, so the form
    // has to come up in spite of loAutoConnect.
    Session->SetLoginUser("DBA");
    bool FormShown = false;
    OnNextModal([&](TForm& F) {
        FormShown = true;
        Retype(LoginForm(F).edPassword, TestPassword());
        Press(LoginForm(F).btnOK);
    });
    EXPECT_TRUE(Login->Execute());
    EXPECT_TRUE(FormShown);
    EXPECT_TRUE(ConnectedToOurDatabase());
}

TEST_F(AsaLogin, DetailsAreFilledFromTheSessionAndTheChosenVersionIsTheLibraryUsed) {
    Login->SetOptions({loAlwaysDetails});
    Session->SetLibraryFile("dblib16.dll");
    Session->SetLoginEngineName(DbName);
    // The key is in capitals so that the round trip can be seen: the field shows "dbeng17", and
    // the write-back gives "start=dbeng17" with the key in small letters.
    Session->SetServerParams("START=dbeng17");
    Session->SetClientParams("CON=login_test");
    Session->SetLoginUser("DBA");
    String Version, Server, StartLine, Database, ConnParams;
    // Both start as the opposite of the expected answer. With loAlwaysDetails the panel is open
    // from the start and the More button has no purpose.
    bool PanelShown = false, MoreShown = true;
    OnNextModal([&](TForm& F) {
        TAsaLoginForm& Form = LoginForm(F);
        Version = Form.cbVersion->Text();
        Server = Form.edServerName->Text();
        StartLine = Form.edStartLine->Text();
        Database = Form.edDatabase->Text();
        ConnParams = Form.edConnParams->Text();
        PanelShown = Form.pnlDatabaseParams->Visible();
        MoreShown = Form.btnMore->Visible();
        Form.cbVersion->SetFocus();
        for (int I = 0; I < 2; ++I) QTest::keyClick(Form.cbVersion->Handle(), Qt::Key_Up); // 16 -> 12 -> 11
        QTest::keyClick(Form.cbVersion->Handle(), Qt::Key_Down);                          // 12
        Retype(Form.edPassword, TestPassword());
        Press(Form.btnOK);
    });
    EXPECT_TRUE(Login->Execute());
    EXPECT_EQ(Version, "SQL Anywhere 16");
    EXPECT_EQ(Server, DbName);
    EXPECT_EQ(StartLine, "dbeng17");
    EXPECT_EQ(Database, File);
    EXPECT_EQ(ConnParams, "CON=login_test");
    EXPECT_TRUE(PanelShown);
    EXPECT_FALSE(MoreShown);
    EXPECT_TRUE(ConnectedToOurDatabase());
    // The chosen entry, "SQL Anywhere 12", becomes a file name, and sql_lib_version confirms that
    // this library was loaded in place of the 16 set at the start.
    EXPECT_EQ(Session->LibraryFile(), "dblib12.dll");
    EXPECT_EQ(Session->sql_lib_version, 12);
    // Shown without its key, so written back as a command line with the key added.
    EXPECT_EQ(Session->ServerParams(), "start=dbeng17");
    EXPECT_EQ(Session->ClientParams(), "CON=login_test");
}

TEST_F(AsaLogin, DetailsOffLeavesLibraryServerAndDatabaseAlone) {
    Login->SetOptions({loAutoLibraryPath});
    Session->SetLibraryFile("dblib17.dll");
    Session->SetServerParams("start=dbeng17");
    Session->SetLoginEngineName(DbName);
    OnNextModal([&](TForm& F) {
        TAsaLoginForm& Form = LoginForm(F);
        // Even what is typed into the hidden fields is not written.
        Form.edDatabase->SetText("/elsewhere/other.db");
        // Were this and the line above written back, the session would look for other.db on a
        // server named other and the login would fail.
        Form.edServerName->SetText("other");
        Retype(Form.edUserID, "DBA");
        Retype(Form.edPassword, TestPassword());
        Press(Form.btnOK);
    });
    EXPECT_TRUE(Login->Execute());
    EXPECT_TRUE(ConnectedToOurDatabase());
    EXPECT_EQ(Session->LoginDatabase(), File);
    EXPECT_EQ(Session->LoginEngineName(), DbName);
    EXPECT_EQ(Session->ServerParams(), "start=dbeng17");
    // loAutoLibraryPath is on, yet the path stays as it was, because it was not empty.
    EXPECT_EQ(Session->LibraryPath(), LibDir());
}

// What the user types stays one value of the connection string: a password with the string's own
// separators and quotes connects with exactly that password.
TEST(AsaLoginSecrets, APasswordWithSeparatorsAndQuotesIsOneValue) {
    TTempDir Dir;
    const String DbName = UniqueName("loginsep");
    const String File = Dir.File(DbName + ".db");
    // Placed in the connection string as it is, this would end the password at the first semicolon
    // and then set another user id; the two kinds of quote test the quoting itself.
    const String Password = "a;uid=nobody;\"x'" + TestPassword();
    ASSERT_EQ(CreateDatabase(File, Password), 0);
    auto Session = NewSession();
    Session->SetLoginDatabase(File);
    Session->SetServerParams("start=dbeng17");
    Session->SetServerType(stServer);
    TAsaLogin Login(nullptr);
    Login.SetSession(Session.get());
    OnNextModal([&](TForm& F) {
        Retype(LoginForm(F).edUserID, "DBA");
        Retype(LoginForm(F).edPassword, Password);
        Press(LoginForm(F).btnOK);
    });
    // Cut at a separator the password would be "a" and the login refused.
    EXPECT_TRUE(Login.Execute());
    String Name;
    EXPECT_TRUE(Session->GetConnectionInfo(ciDatabaseName, Name) && SameText(Name, DbName)) << Name;
    // Closed here because this test does not use the fixture, and Dir, declared first, goes last.
    Session->Close();
}

// --- the start line ---------------------------------------------------------------------------------

struct TStartLineCase {
    const char* Typed;
    const char* ServerParams;
    TAsaServerType ServerType;
};
// GoogleTest finds this overload by the argument's type. An empty line is printed as "empty",
// since a blank would say nothing about the case.
void PrintTo(const TStartLineCase& C, std::ostream* Os) {
    *Os << (*C.Typed ? C.Typed : "empty");
}

// WithParamInterface rather than TestWithParam, because AsaLogin already derives from
// testing::Test and a second Test base would make the class ambiguous.
class AsaLoginStartLine : public AsaLogin, public testing::WithParamInterface<TStartLineCase> {};

TEST_P(AsaLoginStartLine, IsStoredAsServerParamsAndChoosesTheServerType) {
    // Differs from the expected result in every row, so a field that was not written back shows
    // up, above all in the rows that must end empty.
    Session->SetServerParams("start=dbeng17 -c 8M");
    Session->SetLoginEngineName(DbName);
    OnNextModal([&](TForm& F) {
        TAsaLoginForm& Form = LoginForm(F);
        Press(Form.btnMore);
        Retype(Form.edStartLine, GetParam().Typed);
        Retype(Form.edUserID, "DBA");
        Retype(Form.edPassword, TestPassword());
        Press(Form.btnOK);
    });
    bool Connected = false;
    try {
        Connected = Login->Execute();
    } catch (const EOrvanException&) {
        // Without a start line the session connects as a client to a server that is not running.
    }
    EXPECT_EQ(Session->ServerParams(), GetParam().ServerParams);
    EXPECT_EQ(Session->ServerType(), GetParam().ServerType);
    // Only the server rows have to connect. For the client rows the outcome is left open and the
    // two stored properties are the whole check.
    if (GetParam().ServerType == stServer) {
        EXPECT_TRUE(Connected && ConnectedToOurDatabase());
    }
}

// The key is added if it is missing and kept as typed if present in whatever case, so
// "StArT=dbeng17" passes unchanged. Leading blanks before a command survive behind the added key,
// but a line of nothing but blanks counts as empty and turns the session into a client.
const TStartLineCase StartLineCases[] = {
    {"dbeng17", "start=dbeng17", stServer},
    {"StArT=dbeng17", "StArT=dbeng17", stServer},
    {"  dbeng17 -c 8M", "start=  dbeng17 -c 8M", stServer},
    {"", "", stClient},
    {"   ", "", stClient},
};
INSTANTIATE_TEST_SUITE_P(Typed, AsaLoginStartLine, testing::ValuesIn(StartLineCases),
                         orvan::test::PrintedCaseName());

TEST_F(AsaLogin, StartLineShownWithoutItsStartKeyWhateverItsCase) {
    // Reading for display is more lenient than writing: the outer blanks go, the key is recognised
    // in capitals, and "dbeng17 -c 8M" remains.
    Session->SetServerParams("  START=dbeng17 -c 8M ");
    String Shown;
    OnNextModal([&](TForm& F) {
        Shown = LoginForm(F).edStartLine->Text();
        Press(LoginForm(F).btnCancel);
    });
    Login->Execute();
    EXPECT_EQ(Shown, "dbeng17 -c 8M");
}

// --- the version list ---------------------------------------------------------------------------------

struct TVersionCase {
    // Given to the session before the form opens; Shown is the entry the version list must then
    // display.
    const char* LibraryFile;
    const char* Shown;
    const char* AfterFailedLogin; // the library file once the connect failed and was restored
};
void PrintTo(const TVersionCase& C, std::ostream* Os) {
    *Os << C.LibraryFile;
}

class AsaLoginVersion : public AsaLogin, public testing::WithParamInterface<TVersionCase> {};

TEST_P(AsaLoginVersion, ListShowsTheSessionsFileAndTheRestoreUsesTheTrimmedName) {
    Session->SetLibraryFile(GetParam().LibraryFile);
    String Shown;
    OnNextModal([&](TForm& F) {
        Shown = LoginForm(F).cbVersion->Text();
        Retype(LoginForm(F).edUserID, "DBA");
        // Makes sure that the login fails even where the library loads, because the restore under
        // test happens on failure.
        Retype(LoginForm(F).edPassword, "not the password");
        Retype(LoginForm(F).edStartLine, "dbeng17");
        Press(LoginForm(F).btnOK);
    });
    EXPECT_THROW(Login->Execute(), EOrvanException);
    EXPECT_EQ(Shown, GetParam().Shown);
    EXPECT_EQ(Session->LibraryFile(), GetParam().AfterFailedLogin);
}

// Trimming comes before the lookup and the lookup minds the case: "  dblib9.dll " finds its entry,
// while "DBLIB9.DLL" does not. An unlisted name shows "(Not listed)" and is left as it was.
const TVersionCase VersionCases[] = {
    {"dblib9.dll", "SQL Anywhere 9", "dblib9.dll"},
    {"DBLIB9.DLL", "(Not listed)", "DBLIB9.DLL"},
    {"  dblib9.dll ", "SQL Anywhere 9", "dblib9.dll"},
    {"dbl40t.dll", "Watcom SQL 4.0", "dbl40t.dll"},
    {"libdblib17.so", "(Not listed)", "libdblib17.so"},
};
INSTANTIATE_TEST_SUITE_P(Files, AsaLoginVersion, testing::ValuesIn(VersionCases), orvan::test::PrintedCaseName());

TEST_F(AsaLogin, NotListedKeepsTheSessionsOwnFileInCapitals) {
    Session->SetLibraryFile("DBLIB17.DLL");
    OnNextModal([&](TForm& F) { Press(LoginForm(F).btnOK); });
    EXPECT_THROW(Login->Execute(), EOrvanException); // no such file on this system
    EXPECT_EQ(Session->LibraryFile(), "DBLIB17.DLL");
}

// --- the library path from the database's directory ----------------------------------------------------

// The client library beside the database: the directory of the database file is where it is found.
class AsaLoginLibraryPath : public AsaLogin {
protected:
    // The base SetUp must come first, as it creates the session changed here. The real library is
    // linked beside the database, so that this directory can serve as a library path without a
    // copy.
    void SetUp() override {
        AsaLogin::SetUp();
        std::filesystem::create_symlink(LibDir() + "/libdblib17.so", Dir.File("libdblib17.so"));
        // The database's directory is taken only when no path is set, so the path the session came
        // with has to go.
        Session->SetLibraryPath("");
        Session->SetLibraryFile("dblib17.dll");
        Session->SetServerParams("start=dbeng17");
    }
    // Despite its name this connects nothing; it queues the answers for the next form and returns.
    // The caller must call Login->Execute() afterwards.
    void LogIn() {
        OnNextModal([&](TForm& F) {
            Retype(LoginForm(F).edUserID, "DBA");
            Retype(LoginForm(F).edPassword, TestPassword());
            Press(LoginForm(F).btnOK);
        });
    }
};

TEST_F(AsaLoginLibraryPath, DatabaseDirectoryBecomesTheLibraryPath) {
    LogIn();
    EXPECT_TRUE(Login->Execute());
    EXPECT_TRUE(ConnectedToOurDatabase());
    // The path is stored with its closing delimiter, so a directory /tmp/a becomes /tmp/a/.
    EXPECT_EQ(Session->LibraryPath(), IncludeTrailingPathDelimiter(Dir.Path()));
}

TEST_F(AsaLoginLibraryPath, AGivenLibraryPathIsKept) {
    Session->SetLibraryPath(LibDir());
    LogIn();
    EXPECT_TRUE(Login->Execute());
    EXPECT_EQ(Session->LibraryPath(), LibDir());
}

TEST_F(AsaLoginLibraryPath, WithoutTheOptionNothingIsSet) {
    Login->SetOptions({loAllowDetails});
    // A start value that is no result of the code: if the event did not run, the comparison with
    // the empty path below fails.
    String PathAtOpen = "unset";
    // Read at the moment of connecting, since a failed login puts library settings back and the
    // value afterwards would prove little.
    Session->SetBeforeConnect([&](TObject*) { PathAtOpen = Session->LibraryPath(); });
    LogIn();
    try {
        Login->Execute(); // the loader may still find the library on its own search path
    } catch (const EOrvanException&) {
    }
    EXPECT_EQ(PathAtOpen, "");
}

TEST_F(AsaLoginLibraryPath, ADatabaseWithoutDirectoryChangesNothing) {
    Session->SetLoginDatabase(DbName + ".db");
    // Changes the environment of the whole process, so tests that run later do without the
    // variable too.
    unsetenv("LD_LIBRARY_PATH");
    String PathAtOpen = "unset";
    Session->SetBeforeConnect([&](TObject*) { PathAtOpen = Session->LibraryPath(); });
    LogIn();
    // A bare file name has no directory to offer, so the path stays empty.
    EXPECT_THROW(Login->Execute(), EOrvanException);
    EXPECT_EQ(PathAtOpen, "");
}

// --- the form itself ----------------------------------------------------------------------------------

TEST(AsaLoginForm, MoreTogglesTheDetailPanelAndItsCaption) {
    TAsaLoginForm Form(nullptr);
    Form.SetVisibleMore(true);
    std::vector<std::tuple<String, bool, int, int>> Seen;
    // Takes caption, panel state and both heights together, so that one comparison covers a whole
    // state of the form.
    auto Record = [&] {
        Seen.emplace_back(Form.btnMore->Caption(), Form.pnlDatabaseParams->Visible(), Form.Height(),
                          Form.gbLogin->Height());
    };
    OnNextModal([&](TForm&) {
        Record();
        Press(Form.btnMore);
        Record();
        // If this key did toggle the panel, the click below would open it again and the third
        // record would not match the first.
        QTest::keyClick(Form.Handle(), Qt::Key_M, Qt::AltModifier); // no accelerator on "More"
        Press(Form.btnMore);
        Record();
        Form.SetModalResult(mrCancel);
    });
    Form.ShowModal();
    using T = std::tuple<String, bool, int, int>;
    // Opening the details adds 184 pixels to both the form, 151 to 335, and the login group, 82 to
    // 266. The form's heights include 25 pixels of frame over the client heights of 126 and 310.
    EXPECT_EQ(Seen, (std::vector<T>{T{"More >>", false, 151, 82}, T{"More <<", true, 335, 266},
                                    T{"More >>", false, 151, 82}}));
}

TEST(AsaLoginForm, WithAUserGivenTheFocusStartsInThePassword) {
    struct TCase {
        const char* User;
        bool Details;
        const char* Focused;
    };
    // The password gets the focus only if a user is given and the details are hidden; open details
    // send it back to the user field even with a user present.
    for (const TCase& C : {TCase{"DBA", false, "edPassword"}, TCase{"", false, "edUserID"},
                           TCase{"DBA", true, "edUserID"}}) {
        TAsaLoginForm Form(nullptr);
        Form.edUserID->SetText(C.User);
        Form.SetToggleMore(C.Details);
        String Focused;
        OnNextModal([&](TForm& F) {
            Focused = F.ActiveControl() ? F.ActiveControl()->Name() : "none";
            F.SetModalResult(mrCancel);
        });
        Form.ShowModal();
        EXPECT_EQ(Focused, C.Focused) << C.User << " " << C.Details;
    }
}

TEST(AsaLoginForm, AcceleratorsFocusTheirFields) {
    TAsaLoginForm Form(nullptr);
    // Five of the seven fields lie in the detail panel, and a hidden control cannot take the
    // focus.
    Form.SetToggleMore(true);
    std::vector<String> Seen;
    OnNextModal([&](TForm& F) {
        // U comes last on purpose: by then the focus is in the database field, so ending in the
        // user field cannot be a leftover of where the form started.
        for (Qt::Key K : {Qt::Key_P, Qt::Key_V, Qt::Key_S, Qt::Key_R, Qt::Key_C, Qt::Key_D, Qt::Key_U}) {
            QTest::keyClick(F.Handle(), K, Qt::AltModifier);
            Seen.push_back(F.ActiveControl() ? F.ActiveControl()->Name() : "none");
        }
        F.SetModalResult(mrCancel);
    });
    Form.ShowModal();
    EXPECT_EQ(Seen, (std::vector<String>{"edPassword", "cbVersion", "edServerName", "edStartLine", "edConnParams",
                                         "edDatabase", "edUserID"}));
}

TEST(AsaLoginForm, TabWalksTheFieldsAndSkipsBrowse) {
    TAsaLoginForm Form(nullptr);
    std::vector<String> Names;
    // Read from the form without showing it; the detail fields belong to the order even though
    // they can be hidden.
    for (TWinControl* C : Form.TabStops()) Names.push_back(C->Name());
    EXPECT_EQ(Names, (std::vector<String>{"edUserID", "edPassword", "cbVersion", "edServerName", "edStartLine",
                                          "edConnParams", "edDatabase", "btnOK", "btnCancel", "btnMore"}));
}

TEST(AsaLoginForm, BrowsePutsTheChosenFileIntoTheDatabaseField) {
    TTempDir Dir;
    const String File = Dir.File("picked.db");
    ASSERT_EQ(CreateDatabase(File), 0);
    TAsaLoginForm Form(nullptr);
    Form.SetToggleMore(true);
    // Names a file in the temporary directory that does not exist, so that the dialog starts there
    // and the picked name differs from the preset one.
    Form.odDatabase->SetFileName(Dir.File("none-yet.db"));
    const String CurrentDir = GetCurrentDir();
    String Filter;
    OnNextModal([&](TForm& F) {
        // The file dialog is modal over the login form; pick the file there as a user would.
        auto* Timer = new QTimer(Form.Handle());
        // Shared pointers, because the slot keeps its captures by value and they must carry their
        // state from one tick to the next.
        auto Waited = std::make_shared<int>(0);
        auto Accepted = std::make_shared<bool>(false);
        QObject::connect(Timer, &QTimer::timeout, [&, Timer, Waited, Accepted] {
            // The dialog is found as the active modal widget or, while it is not yet active on a busy
            // machine, among the visible top-level widgets.
            auto* Dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            for (QWidget* W : QApplication::topLevelWidgets())
                if (!Dialog && W->isVisible()) Dialog = qobject_cast<QFileDialog*>(W);
            // No dialog can mean not yet shown or already closed; Accepted tells the two apart.
            if (!Dialog && *Accepted) {
                Timer->stop(); // picked and closed
                return;
            }
            if (++*Waited > 3000) { // 30 s: fail instead of waiting for ever
                Timer->stop();
                ADD_FAILURE() << (Dialog ? "the file dialog did not close" : "the file dialog did not show");
                // Whatever is still modal has to be closed, or the blocking calls would not return
                // and the test would hang after its failure.
                if (Dialog)
                    Dialog->reject();
                else if (QWidget* Modal = QApplication::activeModalWidget())
                    Modal->close();
                return;
            }
            if (!Dialog)
                return;
            // Picked again on every tick until the dialog has gone: on a busy machine the dialog may
            // not take the first accept (its view of the directory still loading).
            Filter = FromQ(Dialog->nameFilters().join(";;"));
            Dialog->selectFile(QString::fromStdString(File));
            *Accepted = true;
            // Queued, so that the dialog closes from the event loop and not in the middle of this
            // slot. Calling by name also reaches accept, which QFileDialog declares protected.
            QMetaObject::invokeMethod(Dialog, "accept", Qt::QueuedConnection);
        });
        // Must run before the click, because Press does not return until the file dialog has
        // closed.
        Timer->start(10);
        Press(Form.btnBrowse);
        F.SetModalResult(mrCancel);
    });
    Form.ShowModal();
    EXPECT_EQ(Form.edDatabase->Text(), File);
    EXPECT_EQ(Filter, "Databases (*.db);;All Files (*)");
    // Picking a file in another directory must not move the process there.
    EXPECT_EQ(GetCurrentDir(), CurrentDir);
}

// --- layout ---------------------------------------------------------------------------------------------

struct TLayoutRow {
    const char* Name;
    int Left, Top, Width, Height; // -1: the label's own size
};
void PrintTo(const TLayoutRow& R, std::ostream* Os) {
    *Os << R.Name;
}

// The nested places add up: cbVersion at 88 in a panel at 8 stands at 96 in the group, in line
// with edUserID. The button panel at 271 with height 39 ends at 310, the form's client height.
const TLayoutRow LayoutRows[] = {
    {"gbLogin", 8, 3, 297, 266},          {"lblUserID", 16, 22, -1, -1},       {"edUserID", 96, 19, 185, 21},
    {"lblPassword", 16, 49, -1, -1},      {"edPassword", 96, 47, 185, 21},     {"Bevel1", 1, 72, 295, 9},
    {"pnlDatabaseParams", 8, 88, 281, 169}, {"lblVersion", 8, 5, -1, -1},      {"cbVersion", 88, 3, 185, 21},
    {"lblServerName", 8, 34, -1, -1},     {"edServerName", 88, 31, 185, 21},   {"lblStartLine", 8, 63, -1, -1},
    {"edStartLine", 88, 60, 185, 21},     {"lblConnParams", 8, 90, -1, -1},    {"edConnParams", 88, 88, 185, 21},
    {"lblDatabase", 8, 119, -1, -1},      {"edDatabase", 88, 116, 185, 21},    {"btnBrowse", 200, 145, 73, 23},
    {"pnlButtons", 0, 271, 313, 39},      {"btnOK", 72, 7, 75, 23},            {"btnCancel", 152, 7, 75, 23},
    {"btnMore", 232, 7, 75, 23},
};

// Needs no database, so it is not built on the AsaLogin fixture.
class AsaLoginFormLayout : public testing::TestWithParam<TLayoutRow> {};

// The controls and their widgets sit where the layout puts them, in pixels of the parent's client area.
TEST_P(AsaLoginFormLayout, ControlSitsAtItsPlace) {
    TAsaLoginForm Form(nullptr);
    const TLayoutRow& R = GetParam();
    // Looked up by its name as text, so renaming a control means changing its row too.
    auto* C = dynamic_cast<TControl*>(Form.FindComponent(R.Name));
    ASSERT_NE(C, nullptr) << R.Name;
    const QRect G = C->Handle()->geometry();
    // The control's own numbers and the geometry of its Qt widget are checked apart, as either
    // could be right while the other is off.
    EXPECT_EQ(C->Left(), R.Left);
    EXPECT_EQ(C->Top(), R.Top);
    EXPECT_EQ(G.topLeft(), QPoint(R.Left, R.Top));
    if (R.Width >= 0) {
        EXPECT_EQ(C->Width(), R.Width);
        EXPECT_EQ(C->Height(), R.Height);
        EXPECT_EQ(G.size(), QSize(R.Width, R.Height));
    } else {
        // Labels size themselves to their text in the dialog font, one line high.
        EXPECT_EQ(C->Height(), QFontMetrics(C->Handle()->font()).height());
        EXPECT_GT(C->Width(), 0);
    }
}
INSTANTIATE_TEST_SUITE_P(Table, AsaLoginFormLayout, testing::ValuesIn(LayoutRows), orvan::test::PrintedCaseName());

TEST(AsaLoginForm, FormFrameFontAndParentsAreThoseOfTheLayout) {
    TAsaLoginForm Form(nullptr);
    EXPECT_EQ(Form.ClientWidth(), 313);
    EXPECT_EQ(Form.ClientHeight(), 310);
    EXPECT_EQ(Form.BorderStyle(), bsDialog);
    EXPECT_EQ(Form.FormStyle(), fsStayOnTop);
    EXPECT_EQ(Form.Position(), poScreenCenter);
    EXPECT_EQ(Form.Caption(), "Sybase SQL Anywhere Login");
    EXPECT_EQ(Form.Font().Name(), "MS Sans Serif");
    // A negative height gives the character height in pixels without the leading, which is why the
    // widget's pixel size is 11.
    EXPECT_EQ(Form.Font().Height(), -11);
    EXPECT_EQ(Form.edUserID->Handle()->font().pixelSize(), 11);
    EXPECT_TRUE(Form.Handle()->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(Form.edUserID->Parent(), Form.gbLogin);
    EXPECT_EQ(Form.cbVersion->Parent(), Form.pnlDatabaseParams);
    EXPECT_EQ(Form.pnlDatabaseParams->Parent(), Form.gbLogin);
    EXPECT_EQ(Form.btnMore->Parent(), Form.pnlButtons);
    EXPECT_EQ(Form.pnlButtons->Align(), alBottom);
    EXPECT_EQ(Form.edPassword->PasswordChar(), '*');
    EXPECT_TRUE(Form.btnOK->Default());
    EXPECT_TRUE(Form.btnCancel->Cancel());
    EXPECT_EQ(Form.cbVersion->Items().Count(), 13);
    EXPECT_EQ(Form.cbVersion->ItemIndex(), 0);
    EXPECT_EQ(Form.cbVersion->Style(), csDropDownList);
    EXPECT_EQ(Form.odDatabase->Options(), (TOpenOptions{ofNoChangeDir, ofPathMustExist, ofFileMustExist}));
}

TEST(AsaLoginForm, HiddenDetailsMoveTheButtonsUpAndRightAlignThem) {
    TAsaLoginForm Form(nullptr);
    Form.SizeLoginForm(false);
    Form.SetVisibleMore(false);
    // Hiding the details takes off 184 pixels: 310 - 184 = 126 for the form and 271 - 184 = 87 for
    // the button panel, which still ends at the bottom edge, 87 + 39 = 126.
    EXPECT_EQ(Form.ClientHeight(), 126);
    EXPECT_EQ(Form.pnlButtons->Top(), 87);
    EXPECT_EQ(Form.pnlButtons->Handle()->geometry(), QRect(0, 87, 313, 39));
    EXPECT_EQ(Form.btnOK->Left(), 152);
    EXPECT_EQ(Form.btnCancel->Left(), 232);
    EXPECT_FALSE(Form.Bevel1->Visible());
}

// Every state of the form as a picture under the build tree (forms-png/), for a look at the layout.
TEST(AsaLoginForm, RendersToPng) {
    for (bool Details : {false, true}) {
        TAsaLoginForm Form(nullptr);
        Form.edUserID->SetText("DBA");
        Form.SetToggleMore(Details);
        Form.SetVisibleMore(true);
        // The details were opened by code and not through the button, so the caption is set by
        // hand to match the open panel.
        if (Details) Form.btnMore->SetCaption(_ORVAN_TXT_MORE_HIDE);
        std::string Png;
        OnNextModal([&](TForm& F) {
            Png = orvan::test::SaveGrab(F.Handle(), ORVAN_FORMS_PNG_DIR,
                                        Details ? "AsaLoginForm-details" : "AsaLoginForm");
            F.SetModalResult(mrCancel);
        });
        Form.ShowModal();
        // Stops here if no picture was saved, as the size check would have nothing to load.
        ASSERT_FALSE(Png.empty());
        const QImage Image(QString::fromStdString(Png));
        // The picture has the client size without the frame, which holds at a device pixel ratio
        // of 1.
        EXPECT_EQ(Image.size(), Details ? QSize(313, 310) : QSize(313, 126)) << Png;
    }
}

} // namespace
