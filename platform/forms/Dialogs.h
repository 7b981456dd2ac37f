// The open-file dialog: a component that asks the user for a file when executed.
#pragma once

#include <cstdint>

#include "platform/rtl/Component.h"
#include "platform/rtl/Export.h"
#include "platform/rtl/Set.h"
#include "platform/rtl/Strings.h"

namespace orvan {

enum TOpenOption : std::uint8_t {
    ofReadOnly,
    ofOverwritePrompt,
    ofHideReadOnly,
    ofNoChangeDir,
    ofShowHelp,
    ofNoValidate,
    ofAllowMultiSelect,
    ofExtensionDifferent,
    ofPathMustExist,
    ofFileMustExist,
    ofCreatePrompt,
    ofShareAware,
    ofNoReadOnlyReturn,
    ofNoTestFileCreate,
    ofNoNetworkButton,
    ofNoLongNames,
    ofOldStyleDialog,
    ofNoDereferenceLinks,
    ofEnableIncludeNotify,
    ofEnableSizing,
    ofDontAddToRecent,
    ofForceShowHidden
};
using TOpenOptions = TSet<TOpenOption>;

// Filter in the platform's form: pairs of description and patterns separated by '|'
// ("Databases (*.db)|*.db|All Files (*.*)|*.*"); several patterns of one pair by ';'. Execute shows the
// toolkit's own (non-native) file dialog modally, starting in InitialDir or the folder of FileName;
// the current directory never changes. Main thread only.
class ORVAN_API TOpenDialog : public TComponent {
public:
    explicit TOpenDialog(TComponent* AOwner);
    ~TOpenDialog() override;

    // True when the user chose a file; its full name is then FileName.
    bool Execute();

    const String& FileName() const { return FFileName; }
    void SetFileName(const String& Value) { FFileName = Value; }
    const String& Filter() const { return FFilter; }
    void SetFilter(const String& Value) { FFilter = Value; }
    // 1-based, as on the platform.
    int FilterIndex() const { return FFilterIndex; }
    void SetFilterIndex(int Value) { FFilterIndex = Value; }
    const String& InitialDir() const { return FInitialDir; }
    void SetInitialDir(const String& Value) { FInitialDir = Value; }
    const String& Title() const { return FTitle; }
    void SetTitle(const String& Value) { FTitle = Value; }
    const String& DefaultExt() const { return FDefaultExt; }
    void SetDefaultExt(const String& Value) { FDefaultExt = Value; }
    TOpenOptions Options() const { return FOptions; }
    void SetOptions(TOpenOptions Value) { FOptions = Value; }

    // The filter in the toolkit's form ("Databases (*.db);;All Files (*)").
    String QtFilter() const;

private:
    String FFileName;
    String FFilter;
    int FFilterIndex = 1;
    String FInitialDir;
    String FTitle;
    String FDefaultExt;
    TOpenOptions FOptions{ofHideReadOnly, ofEnableSizing};
};

} // namespace orvan
