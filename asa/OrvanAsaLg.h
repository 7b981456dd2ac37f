// Unit OrvanAsaLg: the login component, which connects a session on request and asks the user for
// the login data in a modal form when needed, and that form.
#pragma once

#include <cstdint>
#include <memory>

#include "asa/AsaSession.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Forms.h"
#include "platform/forms/StdCtrls.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/Export.h"
#include "platform/rtl/Set.h"
#include "platform/rtl/Strings.h"

namespace orvan {

class TAsaSQL;

enum TAsaLoginOption : std::uint8_t { loAutoConnect, loAutoLibraryPath, loAllowDetails, loAlwaysDetails };
using TAsaLoginOptions = TSet<TAsaLoginOption>;

// Captions of the button that shows and hides the detail panel.
inline constexpr const char _ORVAN_TXT_MORE_SHOW[] = "More >>";
inline constexpr const char _ORVAN_TXT_MORE_HIDE[] = "More <<";

// One entry of the version list: what the list shows and the client library file it stands for
// (empty for "(Not listed)", which keeps the session's own file).
struct ORVAN_API TAsaLoginVersion {
    const char* Item;
    const char* LibraryFile;
};
inline constexpr TAsaLoginVersion AsaLoginVersions[] = {
    {"(Not listed)", ""},
    {"Watcom SQL 3.2", "dbl30t.dll"},
    {"Watcom SQL 4.0", "dbl40t.dll"},
    {"SQL Anywhere 5", "dbl50t.dll"},
    {"SQL Anywhere 6", "dblib6.dll"},
    {"SQL Anywhere 7", "dblib7.dll"},
    {"SQL Anywhere 8", "dblib8.dll"},
    {"SQL Anywhere 9", "dblib9.dll"},
    {"SQL Anywhere 10", "dblib10.dll"},
    {"SQL Anywhere 11", "dblib11.dll"},
    {"SQL Anywhere 12", "dblib12.dll"},
    {"SQL Anywhere 16", "dblib16.dll"},
    {"SQL Anywhere 17", "dblib17.dll"},
};

// The login form: user and password, and a detail panel (client library version, server name, start
// line, further connection parameters, database file) that "More >>" shows and hides. It exists only
// while TAsaLogin::Execute shows it. The controls are public as a form's published fields are.
class ORVAN_API TAsaLoginForm : public TForm {
public:
    explicit TAsaLoginForm(TComponent* AOwner);
    ~TAsaLoginForm() override;

    TGroupBox* gbLogin;
    TLabel* lblUserID;
    TEdit* edUserID;
    TLabel* lblPassword;
    TEdit* edPassword;
    TBevel* Bevel1;
    TPanel* pnlDatabaseParams;
    TLabel* lblVersion;
    TComboBox* cbVersion;
    TLabel* lblServerName;
    TEdit* edServerName;
    TLabel* lblStartLine;
    TEdit* edStartLine;
    TLabel* lblConnParams;
    TEdit* edConnParams;
    TLabel* lblDatabase;
    TEdit* edDatabase;
    TButton* btnBrowse;
    TPanel* pnlButtons;
    TButton* btnOK;
    TButton* btnCancel;
    TButton* btnMore;
    TOpenDialog* odDatabase;

    void FormCreate(TObject* Sender);
    void FormShow(TObject* Sender);
    void btnMoreClick(TObject* Sender);
    void btnBrowseClick(TObject* Sender);

    // Shows (true) or hides the detail panel and sizes the form for it.
    void SizeLoginForm(bool Show);
    // Shows or hides "More"; the OK and Cancel buttons stay right-aligned.
    void SetVisibleMore(bool Visible);
    // The library file of the chosen version; Default for "(Not listed)" or no choice.
    String GetComboVendorLib(const String& Default) const;
    // Chooses the version whose library file is exactly Value; without one the choice stays.
    void SetComboVendorLib(const String& Value);

    bool ToggleMore() const { return FToggleMore; }
    void SetToggleMore(bool Value) { FToggleMore = Value; }

private:
    bool FToggleMore = false; // the detail panel is shown
};

// Connects its session, with the stored credentials or after asking the user in TAsaLoginForm.
// Holds the session link through a statement it owns (which is told when the session goes). Main
// thread only: it shows a modal form.
class ORVAN_API TAsaLogin : public TComponent {
public:
    explicit TAsaLogin(TComponent* AOwner);
    ~TAsaLogin() override;

    TAsaLoginOptions Options() const { return FOptions; }
    // Stores Value when it differs, less loAllowDetails when loAlwaysDetails is in it.
    void SetOptions(TAsaLoginOptions Value);
    TAsaSession* GetSession() const;
    TAsaSession* Session() const { return GetSession(); }
    void SetSession(TAsaSession* Value);

    // Connects the session: at once with the stored user and password under loAutoConnect, else (or
    // when that fails) through the form. Raises EOrvanException _ORVAN_ERR_SESS_NIL without a session,
    // and whatever opening the session after the form raised. Answers whether the session is
    // connected afterwards (false when the user cancelled).
    bool Execute();

protected:
    // Shows the form; with OK copies its fields into the session and opens it.
    virtual void DoLogin();
    // Makes the form (a test or a descendant may supply its own); the caller owns it.
    virtual std::unique_ptr<TAsaLoginForm> CreateLoginForm();

private:
    bool DetailsEnabled() const {
        return FOptions.Contains(loAllowDetails) || FOptions.Contains(loAlwaysDetails);
    }
    TAsaSQL* FAsaSQL = nullptr; // owned (component child)
    TAsaLoginOptions FOptions;
};

} // namespace orvan
