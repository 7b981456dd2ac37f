// A dataset of the bundled engine in a QTableView: the login connects the session (with the password
// from ORVAN_DBA_PASSWORD at once, else through the login form), a table "parts" is made and filled
// the first time, and the dataset over it is shown in a grid on a form. Editing a cell posts the
// change to the database.
//
//   orvan_grid_example [--png FILE] DATABASE
//
// Without a display (QT_QPA_PLATFORM=offscreen, or no DISPLAY) the program changes one cell through
// the grid's model, as typing would, prints the rows the grid shows, saves the form as FILE with
// --png and ends.
#include <QApplication>
#include <QFileInfo>
#include <QTableView>
#include <QWidget>

#include <cstdlib>
#include <iostream>
#include <string>

#include "asa/OrvanAsa.h"
#include "asa/OrvanAsaDS.h"
#include "asa/OrvanAsaLg.h"
#include "platform/db/DataSource.h"
#include "platform/forms/DBModel.h"
#include "platform/forms/Forms.h"
#include "platform/rtl/Application.h"

using namespace orvan;

namespace {

bool Headless() {
    return QGuiApplication::platformName() == QLatin1String("offscreen");
}

void Run(TAsaSession& Session, const char* SQL) {
    TAsaSQL Statement(nullptr);
    Statement.SetSession(&Session);
    Statement.SetWantExceptions(true);
    (void)Statement.ExecuteImmediate(SQL);
}

// Prints the rows the grid's model holds, as the grid shows them.
void PrintRows(const QAbstractItemModel& M) {
    for (int R = 0; R < M.rowCount(); ++R) {
        std::string Line;
        for (int C = 0; C < M.columnCount(); ++C) {
            if (C) Line += " | ";
            Line += M.data(M.index(R, C)).toString().toStdString();
        }
        std::cout << Line << "\n";
    }
}

} // namespace

int main(int argc, char** argv) {
    InitializeForms(argc, argv);
    std::string Database, Png;
    for (int I = 1; I < argc; ++I) {
        const std::string Arg = argv[I];
        if (Arg == "--png" && I + 1 < argc)
            Png = argv[++I];
        else
            Database = Arg;
    }
    if (Database.empty()) {
        std::cerr << "usage: orvan_grid_example [--png FILE] DATABASE\n";
        return 2;
    }
    Application->SetOnException([](TObject*, const Exception& E) { std::cerr << "error: " << E.Message() << "\n"; });

    TAsaSession Session(nullptr);
    Session.SetLibraryPath(ORVAN_LIB_DIR);
    Session.SetLibraryFile("dblib17.dll");
    Session.SetLoginDatabase(QFileInfo(QString::fromStdString(Database)).absoluteFilePath().toStdString());
    Session.SetServerParams("start=dbeng17");
    Session.SetServerType(stServer);
    Session.SetLoginUser("DBA");
    if (const char* Password = std::getenv("ORVAN_DBA_PASSWORD")) Session.SetLoginPassword(Password);
    TAsaLogin Login(nullptr);
    Login.SetSession(&Session);
    Login.SetOptions({loAutoConnect, loAllowDetails});
    try {
        if (!Login.Execute()) return 1;
        TAsaSQL Probe(nullptr);
        Probe.SetSession(&Session);
        if (!Probe.ExecuteImmediate("select count(*) from parts")) {
            Run(Session, "create table parts (id int primary key, name varchar(30), stock int)");
            Run(Session, "insert into parts values (1, 'bolt', 120), (2, 'nut', 300), (3, 'washer', 75), "
                         "(4, 'spring', 40), (5, 'gear', 12), (6, 'shaft', 8), (7, 'bearing', 25)");
            Run(Session, "commit");
        }
    } catch (const Exception&) {
        Application->HandleException(nullptr);
        return 1;
    }

    TAsaDataset Parts;
    Parts.SetSession(&Session);
    Parts.SQL().SetText("select id, name, stock from parts order by id");
    Parts.SetReadOnly(false);
    TDataSource Source(nullptr);
    Source.SetDataSet(&Parts);

    TForm Form(nullptr);
    Form.SetCaption("Parts");
    Form.SetPosition(poScreenCenter);
    Form.SetClientWidth(360);
    Form.SetClientHeight(220);
    QTableView View(Form.Handle());
    View.setGeometry(8, 8, 344, 204);

    TDBTableModel Grid(&Source); // the two lines that put a dataset into a view
    Grid.ShowIn(&View);
    try {
        Parts.Open();
    } catch (const Exception&) {
        Application->HandleException(nullptr);
        return 1;
    }

    if (!Headless()) return RunApplication(Form);

    Form.Show();
    QApplication::processEvents();
    // What typing "lock washer" into the third row's name does.
    QAbstractItemModel& M = *Grid.Model();
    if (!M.setData(M.index(2, 1), QStringLiteral("lock washer"), Qt::EditRole)) return 1;
    Parts.Close();
    Parts.Open(); // read back from the database
    QApplication::processEvents();
    PrintRows(M);
    if (!Png.empty() && Form.Handle()->grab().save(QString::fromStdString(Png)))
        std::cout << "picture of the grid: " << Png << "\n";
    Form.Hide();
    Parts.Close();
    Session.Close();
    return 0;
}
