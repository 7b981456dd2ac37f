// The login dialog on the bundled engine: asks for the login data of a database, connects, and shows
// the server's name and version in a second form.
//
//   orvan_login_example [--png DIR] DATABASE
//
// With a display the dialog waits for you (user DBA is filled in; type the password the database was
// made with). Without one (QT_QPA_PLATFORM=offscreen, or no DISPLAY) the program plays the user: it
// types the password from the environment variable ORVAN_DBA_PASSWORD, presses OK and closes the
// second form itself. With --png both forms are also saved as pictures into DIR.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <iostream>
#include <string>

#include "asa/OrvanAsa.h"
#include "asa/OrvanAsaLg.h"
#include "platform/forms/Forms.h"
#include "platform/forms/StdCtrls.h"
#include "platform/rtl/Application.h"

using namespace orvan;

namespace {

std::string PngDir;

void SavePicture(TForm& Form, const char* Name) {
    if (PngDir.empty()) return;
    QDir().mkpath(QString::fromStdString(PngDir));
    const QString File = QString::fromStdString(PngDir + "/" + Name + ".png");
    if (Form.Handle()->grab().save(File))
        std::cout << "picture of the " << Name << " form: " << File.toStdString() << "\n";
}

bool Headless() {
    return QGuiApplication::platformName() == QLatin1String("offscreen");
}

// Runs Act on the next form shown modally, once it is on the screen.
void WhenShown(std::function<void(TForm&)> Act) {
    auto* Timer = new QTimer(QApplication::instance());
    QObject::connect(Timer, &QTimer::timeout, [Timer, Act] {
        QWidget* W = QApplication::activeModalWidget();
        auto* Form = W ? dynamic_cast<TForm*>(FindControl(W)) : nullptr;
        if (!Form) return;
        Timer->stop();
        Timer->deleteLater();
        Act(*Form);
    });
    Timer->start(20);
}

// The second form: what the server says about itself.
class TServerForm : public TForm {
public:
    TServerForm(const String& Name, const String& Version) : TForm(nullptr) {
        SetBorderStyle(bsDialog);
        SetPosition(poScreenCenter);
        SetCaption("Connected");
        SetClientWidth(280);
        SetClientHeight(96);
        auto* Server = new TLabel(this);
        Server->SetParent(this);
        Server->SetBounds(16, 16, 0, 0);
        Server->SetCaption("Server: " + Name);
        auto* VersionLabel = new TLabel(this);
        VersionLabel->SetParent(this);
        VersionLabel->SetBounds(16, 36, 0, 0);
        VersionLabel->SetCaption("Version: " + Version);
        auto* Ok = new TButton(this);
        Ok->SetParent(this);
        Ok->SetBounds(188, 60, 75, 23);
        Ok->SetCaption("OK");
        Ok->SetDefault(true);
        Ok->SetCancel(true);
        Ok->SetModalResult(mrOk);
        DoCreate();
    }
};

} // namespace

int main(int argc, char** argv) {
    InitializeForms(argc, argv);
    std::string Database;
    for (int I = 1; I < argc; ++I) {
        const std::string Arg = argv[I];
        if (Arg == "--png" && I + 1 < argc)
            PngDir = argv[++I];
        else
            Database = Arg;
    }
    if (Database.empty()) {
        std::cerr << "usage: orvan_login_example [--png DIR] DATABASE\n"
                     "  (make one with: ORVAN_DBA_PASSWORD=... build/bin/orvan-dbinit -p - DATABASE)\n";
        return 2;
    }
    Application->SetOnException([](TObject*, const Exception& E) {
        if (Headless())
            std::cerr << "error: " << E.Message() << "\n";
        else
            QMessageBox::warning(nullptr, "Login", QString::fromStdString(E.Message()));
    });

    TAsaSession Session(nullptr);
    Session.SetLibraryPath(ORVAN_LIB_DIR); // the bundled engine of the build tree
    Session.SetLibraryFile("dblib17.dll");
    // Connecting runs in the client library's directory, so a relative name is made absolute here.
    Session.SetLoginDatabase(QFileInfo(QString::fromStdString(Database)).absoluteFilePath().toStdString());
    Session.SetLoginUser("DBA");
    Session.SetServerParams("start=dbeng17"); // a server started for the database file
    Session.SetServerType(stServer);
    TAsaLogin Login(nullptr);
    Login.SetSession(&Session);

    for (;;) {
        if (Headless()) {
            WhenShown([](TForm& F) {
                auto& Form = dynamic_cast<TAsaLoginForm&>(F);
                SavePicture(Form, "login");
                const char* Password = std::getenv("ORVAN_DBA_PASSWORD");
                Form.edPassword->SetText(Password ? Password : "");
                Form.btnOK->Click();
            });
        }
        try {
            if (!Login.Execute()) {
                std::cout << "cancelled\n";
                return 1;
            }
            break;
        } catch (const Exception& E) {
            Application->HandleException(&Login);
            if (Headless()) return 1; // nobody to try again
        }
    }

    String Name, Version;
    if (!Session.GetConnectionInfo(ciEngineName, Name)) Name = "?";
    if (!Session.GetConnectionInfo(ciEngineVersion, Version)) Version = "?";
    std::cout << "connected to server " << Name << ", server version " << Version << "\n";

    TServerForm Shown(Name, Version);
    if (Headless()) {
        WhenShown([](TForm& F) {
            SavePicture(F, "server");
            F.SetModalResult(mrOk);
        });
    }
    Shown.ShowModal();
    Session.Close();
    return 0;
}
