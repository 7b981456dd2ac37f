// TOpenDialog over QFileDialog. The dialog is the toolkit's own widget rather than the desktop's, so
// it behaves the same everywhere, headless runs included.
#include "platform/forms/Dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include <vector>

#include "platform/forms/FormsQt.hpp"
#include "platform/rtl/FileNames.h"

namespace orvan {

using formsqt::FromQ;
using formsqt::ToQ;

namespace {

// Turns a '|'-separated filter string into Qt name filters and runs a modal Qt file dialog from
// the component's stored settings. Execute gets its filters from QtFilter, which cuts the string
// with SplitBar, and shows them in a TOpenFileDialog, whose accept can refuse a choice. FFileName
// and FFilterIndex are both input and result: they preset the dialog and are overwritten only
// after an accepted choice.
std::vector<String> SplitBar(const String& S) {
    std::vector<String> Parts;
    String Cur;
    for (char C : S) {
        if (C == '|') {
            Parts.push_back(Cur);
            Cur.clear();
        } else {
            Cur += C;
        }
    }
    // The text after the last bar always counts as a part, even when empty, so "A|*.a" gives two
    // parts and "A|*.a|" three.
    Parts.push_back(Cur);
    return Parts;
}

// Refuses to accept a file in a folder that does not exist (ofPathMustExist without ofFileMustExist:
// the toolkit checks only whole files).
class TOpenFileDialog : public QFileDialog {
public:
    TOpenFileDialog(bool APathMustExist) : PathMustExist(APathMustExist) {}
    bool PathMustExist;

protected:
    void accept() override {
        if (PathMustExist) {
            const QStringList Files = selectedFiles();
            // Returning without the base call keeps the dialog open. Only the first selected file
            // is checked.
            if (!Files.isEmpty() && !QFileInfo(Files.first()).absoluteDir().exists()) return;
        }
        QFileDialog::accept();
    }
};

} // namespace

TOpenDialog::TOpenDialog(TComponent* AOwner) : TComponent(AOwner) {}
TOpenDialog::~TOpenDialog() = default;

String TOpenDialog::QtFilter() const {
    if (FFilter.empty()) return String();
    const std::vector<String> Parts = SplitBar(FFilter);
    String Result;
    // A description without a pattern part is dropped: "A|*.a|B" yields just the pair A.
    for (std::size_t I = 0; I + 1 < Parts.size(); I += 2) {
        String Description = Trim(Parts[I]);
        // The description may show its patterns already; the toolkit reads the patterns from the last
        // parentheses, so they are written there from the pattern part.
        if (!Description.empty() && Description.back() == ')') {
            const auto Open = Description.rfind('(');
            // "Databases (*.db)" becomes "Databases", so the patterns are not shown twice.
            if (Open != String::npos) Description = Trim(Description.substr(0, Open));
        }
        String Patterns;
        String Cur;
        // Empty patterns are skipped, so "*.db;;*.mdb" gives "*.db *.mdb".
        auto Flush = [&] {
            String P = Trim(Cur);
            Cur.clear();
            if (P.empty()) return;
            if (P == "*.*") P = "*"; // every file, with or without a dot
            if (!Patterns.empty()) Patterns += ' ';
            Patterns += P;
        };
        for (char C : Parts[I + 1]) {
            if (C == ';')
                Flush();
            else
                Cur += C;
        }
        // The last pattern has no ';' behind it to flush it.
        Flush();
        if (!Result.empty()) Result += ";;";
        Result += Description + " (" + Patterns + ")";
    }
    return Result;
}

bool TOpenDialog::Execute() {
    formsqt::EnsureApplication();
    const String SavedDir = GetCurrentDir();
    TOpenFileDialog Dialog(FOptions.Contains(ofPathMustExist));
    Dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    Dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Multiple selection is tested first; ExistingFiles also demands existing files, so
    // ofFileMustExist adds nothing there.
    Dialog.setFileMode(FOptions.Contains(ofAllowMultiSelect) ? QFileDialog::ExistingFiles
                       : FOptions.Contains(ofFileMustExist)  ? QFileDialog::ExistingFile
                                                             : QFileDialog::AnyFile);
    if (FOptions.Contains(ofForceShowHidden)) Dialog.setFilter(Dialog.filter() | QDir::Hidden);
    if (!FTitle.empty()) Dialog.setWindowTitle(ToQ(FTitle));
    if (!FDefaultExt.empty()) Dialog.setDefaultSuffix(ToQ(FDefaultExt));
    // Without SkipEmptyParts an empty filter would give a list of one empty entry.
    const QStringList Filters = ToQ(QtFilter()).split(QStringLiteral(";;"), Qt::SkipEmptyParts);
    if (!Filters.isEmpty()) {
        Dialog.setNameFilters(Filters);
        // An FFilterIndex of 2 selects Filters[1]; anything out of range falls back to the first
        // filter.
        const int Index = FFilterIndex >= 1 && FFilterIndex <= Filters.size() ? FFilterIndex - 1 : 0;
        Dialog.selectNameFilter(Filters[Index]);
    }
    QString Dir = ToQ(FInitialDir);
    if (Dir.isEmpty() && !FFileName.empty()) Dir = QFileInfo(ToQ(FFileName)).absolutePath();
    if (!Dir.isEmpty()) Dialog.setDirectory(Dir);
    // Only the bare name is passed, since a full path would move the dialog away from FInitialDir.
    if (!FFileName.empty()) Dialog.selectFile(QFileInfo(ToQ(FFileName)).fileName());
    const bool Accepted = Dialog.exec() == QDialog::Accepted && !Dialog.selectedFiles().isEmpty();
    if (Accepted) {
        FFileName = FromQ(QFileInfo(Dialog.selectedFiles().first()).absoluteFilePath());
        const QString Chosen = Dialog.selectedNameFilter();
        const int Index = static_cast<int>(Filters.indexOf(Chosen));
        // Without filters the search gives -1 and FFilterIndex stays as it was.
        if (Index >= 0) FFilterIndex = Index + 1;
    }
    if (GetCurrentDir() != SavedDir) SetCurrentDir(SavedDir);
    return Accepted;
}

} // namespace orvan
