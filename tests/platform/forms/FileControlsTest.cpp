// The open-file dialog (its filter in the toolkit's form, a file picked in the real dialog, the
// current directory kept), the drive list over the mount points and the directory list over the
// directory tree, on real directories.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QListWidget>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/forms/Dialogs.h"
#include "platform/forms/FileCtrl.h"
#include "platform/forms/Forms.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileNames.h"
#include "tests/support/CaseName.h"
#include "tests/support/TempDir.h"

using namespace orvan;
using orvan::test::TTempDir;

namespace {

// Static storage, because Qt's application object goes on using argc and argv after this function
// has returned.
void NeedApplication() {
    static int Argc = 1;
    static char Arg0[] = "test_forms";
    static char* Argv[] = {Arg0, nullptr};
    InitializeForms(Argc, Argv);
}

// A filter in label|patterns pairs, and the same filter as Qt's file dialog expects it.
struct TFilterCase {
    const char* Filter;
    const char* Qt;
};
// GoogleTest finds this by argument lookup, so it must stay in the same namespace as TFilterCase.
// Without it a case would be printed as raw bytes.
void PrintTo(const TFilterCase& C, std::ostream* Os) {
    *Os << C.Filter;
}
class OpenDialogFilter : public testing::TestWithParam<TFilterCase> {};

// QtFilter is asked directly, with no dialog opened and no application started here.
TEST_P(OpenDialogFilter, IsWrittenInTheToolkitsForm) {
    TOpenDialog D(nullptr);
    D.SetFilter(GetParam().Filter);
    EXPECT_EQ(D.QtFilter(), GetParam().Qt);
}

// Pairs are joined with ;; and patterns parted by blanks instead of semicolons. *.* becomes *, a
// label that already ends in its patterns does not get them twice, and a label without patterns is
// dropped.
const TFilterCase FilterCases[] = {
    {"Databases (*.db)|*.db|All Files (*.*)|*.*", "Databases (*.db);;All Files (*)"},
    {"Client libraries|*.dll;*.so", "Client libraries (*.dll *.so)"},
    {"Text (*.txt)|*.txt", "Text (*.txt)"},
    {"", ""},
    {"Odd pair without patterns", ""},
};
INSTANTIATE_TEST_SUITE_P(Filters, OpenDialogFilter, testing::ValuesIn(FilterCases), orvan::test::PrintedCaseName());

// Runs Pick on the file dialog once it is up.
void WhenFileDialogShows(std::function<void(QFileDialog&)> Pick) {
    // Execute blocks in an event loop of its own, so the pick has to be arranged beforehand. The
    // timer belongs to the application, which deletes it if the dialog never comes up.
    auto* Timer = new QTimer(QApplication::instance());
    // Pick is copied, since this function returns before the first tick. What the tests' lambdas
    // refer to is still alive, because the ticks arrive during Execute.
    QObject::connect(Timer, &QTimer::timeout, [Timer, Pick] {
        auto* Dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // No file dialog in front yet: the next tick, 10 ms later, looks again.
        if (!Dialog) return;
        // Stopped before Pick runs, because Pick may open a message box whose event loop would let
        // the timer fire a second time.
        Timer->stop();
        // Deleted later, as this code is still running inside the timer's own signal.
        Timer->deleteLater();
        Pick(*Dialog);
    });
    Timer->start(10);
}

TEST(OpenDialog, ExecuteAnswersThePickedFilesFullNameAndKeepsTheCurrentDirectory) {
    NeedApplication();
    TTempDir Dir;
    std::ofstream(Dir.File("a.db")) << "x";
    std::ofstream(Dir.File("b.txt")) << "x";
    TOpenDialog D(nullptr);
    D.SetFilter("Databases (*.db)|*.db|All Files (*.*)|*.*");
    D.SetOptions({ofNoChangeDir, ofPathMustExist, ofFileMustExist});
    D.SetFileName(Dir.File("a.db"));
    // Noted before the dialog runs, to be compared afterwards; the pick below is made in another
    // directory.
    const String Cwd = GetCurrentDir();
    // Filled while the dialog is open and checked after Execute, when the dialog itself is no
    // longer at hand.
    QString StartDir, Filter;
    WhenFileDialogShows([&](QFileDialog& F) {
        StartDir = F.directory().absolutePath();
        Filter = F.selectedNameFilter();
        F.selectFile(QString::fromStdString(Dir.File("b.txt")));
        // Called by name because accept is a protected slot of QFileDialog.
        QMetaObject::invokeMethod(&F, "accept");
    });
    ASSERT_TRUE(D.Execute());
    EXPECT_EQ(D.FileName(), Dir.File("b.txt"));
    // No initial directory was set, so the dialog's starting folder came from the file name. The
    // first filter of the list is the one selected.
    EXPECT_EQ(StartDir.toStdString(), Dir.Path());
    EXPECT_EQ(Filter, QString("Databases (*.db)"));
    EXPECT_EQ(GetCurrentDir(), Cwd);
}

TEST(OpenDialog, CancelAnswersFalseAndKeepsTheFileName) {
    NeedApplication();
    TOpenDialog D(nullptr);
    // A path that is not expected to exist: cancelling must hand it back unchanged and without
    // checking it.
    D.SetFileName("/nowhere/x.db");
    WhenFileDialogShows([](QFileDialog& F) { QMetaObject::invokeMethod(&F, "reject"); });
    EXPECT_FALSE(D.Execute());
    EXPECT_EQ(D.FileName(), "/nowhere/x.db");
}

// The dialog tells of a missing file in a message box of its own; this one closes it.
void CloseMessageBoxes() {
    auto* Timer = new QTimer(QApplication::instance());
    QObject::connect(Timer, &QTimer::timeout, [Timer] {
        // While the box is up it is the active modal widget in place of the file dialog, which is
        // how the two helpers tell them apart.
        auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!Box) return;
        Timer->stop();
        Timer->deleteLater();
        Box->reject();
    });
    Timer->start(10);
}

TEST(OpenDialog, FileMustExistRefusesANameThatIsNotThere) {
    NeedApplication();
    TTempDir Dir;
    std::ofstream(Dir.File("real.db")) << "x";
    TOpenDialog D(nullptr);
    D.SetOptions({ofPathMustExist, ofFileMustExist});
    D.SetInitialDir(Dir.Path());
    // Starts as false, so the test also fails if the callback never gets as far as setting it.
    bool StillOpen = false;
    WhenFileDialogShows([&](QFileDialog& F) {
        F.selectFile(QString::fromStdString(Dir.File("missing.db")));
        // Must be armed before accept: the message box blocks inside that call, and nothing after
        // it would run until the box is closed.
        CloseMessageBoxes();
        QMetaObject::invokeMethod(&F, "accept");
        // Still visible means the first accept was refused. The second, with a file that exists,
        // ends Execute.
        StillOpen = F.isVisible();
        F.selectFile(QString::fromStdString(Dir.File("real.db")));
        QMetaObject::invokeMethod(&F, "accept");
    });
    ASSERT_TRUE(D.Execute());
    EXPECT_TRUE(StillOpen);
    EXPECT_EQ(D.FileName(), Dir.File("real.db"));
}

TEST(OpenDialog, PathMustExistRefusesAFolderThatIsNotThere) {
    NeedApplication();
    TTempDir Dir;
    TOpenDialog D(nullptr);
    // Without ofFileMustExist a new file name is fine as long as its folder exists, so new.db is
    // accepted at the end although no such file was made.
    D.SetOptions({ofPathMustExist});
    D.SetInitialDir(Dir.Path());
    bool StillOpen = false;
    WhenFileDialogShows([&](QFileDialog& F) {
        F.selectFile(QString::fromStdString(Dir.File("no-such-folder/new.db")));
        QMetaObject::invokeMethod(&F, "accept");
        StillOpen = F.isVisible();
        F.selectFile(QString::fromStdString(Dir.File("new.db")));
        QMetaObject::invokeMethod(&F, "accept");
    });
    ASSERT_TRUE(D.Execute());
    EXPECT_TRUE(StillOpen);
    EXPECT_EQ(D.FileName(), Dir.File("new.db"));
}

// --- drive and directory lists ----------------------------------------------------------------------

TEST(DriveList, HoldsTheRootAndTheMountPointOfTheCurrentDirectory) {
    NeedApplication();
    const std::vector<String> Mounts = MountPoints();
    // An ASSERT, since front() on an empty vector is undefined.
    ASSERT_FALSE(Mounts.empty());
    EXPECT_EQ(Mounts.front(), "/");
    // In sorted order the root comes first, being the beginning of all the other paths.
    EXPECT_TRUE(std::is_sorted(Mounts.begin(), Mounts.end()));
    EXPECT_EQ(std::find(Mounts.begin(), Mounts.end(), "/proc"), Mounts.end());
    TForm Form(nullptr);
    auto* Drives = new TDriveComboBox(&Form);
    Drives->SetParent(&Form);
    EXPECT_EQ(Drives->Items().Count(), static_cast<int>(Mounts.size()));
    const String Drive = Drives->Drive();
    // The chosen drive has to be a leading part of the current directory's path.
    EXPECT_EQ(GetCurrentDir().compare(0, Drive.size(), Drive), 0) << Drive;
}

// Made out of alphabetical order, so a list that does not sort is noticed. There are three direct
// subdirectories, one nested one, and a file that must not be listed.
struct TTree {
    TTempDir Dir;
    TTree() {
        for (const char* D : {"beta", "alpha", "alpha/inner", "gamma"})
            std::filesystem::create_directories(Dir.File(D));
        std::ofstream(Dir.File("file.txt")) << "not a directory";
    }
};

TEST(DirectoryList, ShowsThePathFromTheRootThenTheSubdirectoriesSorted) {
    NeedApplication();
    TTree T;
    TForm Form(nullptr);
    auto* List = new TDirectoryListBox(&Form);
    List->SetParent(&Form);
    List->SetDirectory(T.Dir.Path());
    const int PathItems = List->PathItemCount();
    // Counts the slashes: /tmp/x has two, and its path items are /, /tmp and /tmp/x, one more than
    // that.
    const int Depth = static_cast<int>(std::count(T.Dir.Path().begin(), T.Dir.Path().end(), '/'));
    EXPECT_EQ(PathItems, Depth + 1);
    EXPECT_EQ(List->GetItemPath(0), "/");
    EXPECT_EQ(List->GetItemPath(PathItems - 1), T.Dir.Path());
    EXPECT_EQ(List->Items().Count(), PathItems + 3);
    EXPECT_EQ(List->GetItemPath(PathItems), T.Dir.File("alpha"));
    EXPECT_EQ(List->GetItemPath(PathItems + 2), T.Dir.File("gamma"));
    // Trimmed, so that blanks around the name in the item's text do not matter.
    EXPECT_EQ(Trim(List->Items().Strings(PathItems)), "alpha");
    EXPECT_EQ(List->ItemIndex(), PathItems - 1); // the current directory is chosen
}

TEST(DirectoryList, OpeningAnItemMakesItTheDirectoryAndTellsOnChange) {
    NeedApplication();
    TTree T;
    TForm Form(nullptr);
    auto* List = new TDirectoryListBox(&Form);
    List->SetParent(&Form);
    // The trailing slash is dropped, as the next check shows.
    List->SetDirectory(T.Dir.Path() + "/");
    EXPECT_EQ(List->Directory(), T.Dir.Path());
    int Changes = 0;
    // Set after the first SetDirectory, so the count begins with the opening of alpha.
    List->SetOnChange([&](TObject*) { ++Changes; });
    // Indexes below PathItemCount are the path, so this one is the first subdirectory.
    List->SetItemIndex(List->PathItemCount()); // alpha
    List->OpenCurrent();
    EXPECT_EQ(List->Directory(), T.Dir.File("alpha"));
    EXPECT_EQ(Changes, 1);
    EXPECT_EQ(List->GetItemPath(List->PathItemCount()), T.Dir.File("alpha/inner"));
    // A double click on a path item goes back up.
    Form.Show();
    (void)QTest::qWaitForWindowExposed(Form.Handle());
    auto* W = static_cast<QListWidget*>(List->Handle());
    // The last path item, at count - 1, is alpha itself; the one before it is the directory that
    // holds it.
    const int Parent = List->PathItemCount() - 2;
    // Scrolled into view first, as the click goes to a point of the viewport and must land on the
    // item.
    W->scrollToItem(W->item(Parent));
    const QRect R = W->visualItemRect(W->item(Parent));
    // A double click: the press and release of the first click, then the second.
    QTest::mouseClick(W->viewport(), Qt::LeftButton, {}, R.center());
    QTest::mouseDClick(W->viewport(), Qt::LeftButton, {}, R.center());
    Form.Hide();
    EXPECT_EQ(List->Directory(), T.Dir.Path());
    EXPECT_EQ(Changes, 2);
    // A path that is a file throws and leaves the directory as it was.
    EXPECT_THROW(List->SetDirectory(T.Dir.File("file.txt")), EInvalidOperation);
    EXPECT_EQ(List->Directory(), T.Dir.Path());
}

TEST(DriveList, ChoosingADriveMovesTheLinkedDirectoryList) {
    NeedApplication();
    TTree T;
    TForm Form(nullptr);
    auto* List = new TDirectoryListBox(&Form);
    List->SetParent(&Form);
    List->SetDirectory(T.Dir.Path());
    auto* Drives = new TDriveComboBox(&Form);
    Drives->SetParent(&Form);
    Drives->SetDirList(List);
    EXPECT_EQ(List->Directory(), T.Dir.Path()); // already on that drive: stays
    Drives->SetDrive("/");
    if (List->Drive() == "/") {
        EXPECT_EQ(List->Directory(), T.Dir.Path());
    } else {
        EXPECT_EQ(List->Directory(), "/");
    }
    // Deleted ahead of the combo box that is linked to it: the link must become null instead of
    // pointing at a list that is gone.
    delete List;
    EXPECT_EQ(Drives->DirList(), nullptr);
}

} // namespace
