// TAsaLogin and TAsaLoginForm. The form is built here control by control with the platform's layout
// (pixels of the client area); the login copies the session into the form, and the form back into the
// session only when the user closes it with OK.
#include "platform/rtl/TypInfo.h"
#include "asa/OrvanAsaLg.h"

#include "asa/AsaSQL.h"
#include "core/OrvanTypes.h"
#include "platform/rtl/Application.h"
#include "platform/rtl/FileNames.h"

namespace orvan {

namespace {

// The form adds one combo item for each entry of AsaLoginVersions, so this count also bounds the
// combo's item index.
constexpr int VersionCount = static_cast<int>(sizeof AsaLoginVersions / sizeof AsaLoginVersions[0]);

// Creates a control that Owner frees and Parent shows. A negative W or H keeps the size the
// control's own constructor gave it, which is how labels are placed.
template <class C> C* Place(TComponent* Owner, TWinControl* Parent, const char* Name, int L, int T, int W = -1,
                            int H = -1) {
    auto* Control = new C(Owner);
    Control->SetName(Name);
    Control->SetParent(Parent);
    Control->SetBounds(L, T, W < 0 ? Control->Width() : W, H < 0 ? Control->Height() : H);
    return Control;
}

// Focus must already exist, so each edit or combo is created before its label. The letter after
// '&' in the caption is the shortcut that moves the focus there.
TLabel* PlaceLabel(TComponent* Owner, TWinControl* Parent, const char* Name, int L, int T, const char* Caption,
                   TWinControl* Focus) {
    auto* Label = Place<TLabel>(Owner, Parent, Name, L, T);
    Label->SetCaption(Caption);
    Label->SetFocusControl(Focus);
    return Label;
}

// Position of the first "start=" in S, whatever its letter case; npos when there is none.
std::size_t FindStart(const String& S) {
    // The search runs on an upper-case copy, but the position is used on the original text: "-x
    // Start=srv" gives 3.
    const String Upper = UpperCase(S);
    return Upper.find("START=");
}

} // namespace

// --- TAsaLoginForm -------------------------------------------------------------------------------------

TAsaLoginForm::TAsaLoginForm(TComponent* AOwner) : TForm(AOwner) {
    SetName("AsaLoginForm");
    SetBorderStyle(bsDialog);
    SetFormStyle(fsStayOnTop);
    SetPosition(poScreenCenter);
    Font().SetName("MS Sans Serif");
    Font().SetHeight(-11);
    SetCaption("Sybase SQL Anywhere Login");
    SetClientWidth(313);
    SetClientHeight(310);

    gbLogin = Place<TGroupBox>(this, this, "gbLogin", 8, 3, 297, 266);
    edUserID = Place<TEdit>(this, gbLogin, "edUserID", 96, 19, 185, 21);
    lblUserID = PlaceLabel(this, gbLogin, "lblUserID", 16, 22, "&User ID:", edUserID);
    edPassword = Place<TEdit>(this, gbLogin, "edPassword", 96, 47, 185, 21);
    edPassword->SetPasswordChar('*');
    lblPassword = PlaceLabel(this, gbLogin, "lblPassword", 16, 49, "&Password:", edPassword);
    Bevel1 = Place<TBevel>(this, gbLogin, "Bevel1", 1, 72, 295, 9);
    Bevel1->SetShape(bsBottomLine);
    // Holds all the detail fields, so SizeLoginForm can show or hide them with one call.
    pnlDatabaseParams = Place<TPanel>(this, gbLogin, "pnlDatabaseParams", 8, 88, 281, 169);
    pnlDatabaseParams->SetBevelOuter(bvNone);

    cbVersion = Place<TComboBox>(this, pnlDatabaseParams, "cbVersion", 88, 3, 185, 21);
    // A drop-down list takes no free text, so the item index alone tells which version is chosen.
    cbVersion->SetStyle(csDropDownList);
    cbVersion->Items().BeginUpdate();
    for (const TAsaLoginVersion& V : AsaLoginVersions) cbVersion->Items().Add(V.Item);
    cbVersion->Items().EndUpdate();
    lblVersion = PlaceLabel(this, pnlDatabaseParams, "lblVersion", 8, 5, "&Version:", cbVersion);
    edServerName = Place<TEdit>(this, pnlDatabaseParams, "edServerName", 88, 31, 185, 21);
    lblServerName = PlaceLabel(this, pnlDatabaseParams, "lblServerName", 8, 34, "&Server name:", edServerName);
    edStartLine = Place<TEdit>(this, pnlDatabaseParams, "edStartLine", 88, 60, 185, 21);
    lblStartLine = PlaceLabel(this, pnlDatabaseParams, "lblStartLine", 8, 63, "Sta&rt line:", edStartLine);
    edConnParams = Place<TEdit>(this, pnlDatabaseParams, "edConnParams", 88, 88, 185, 21);
    lblConnParams = PlaceLabel(this, pnlDatabaseParams, "lblConnParams", 8, 90, "&Conn. params:", edConnParams);
    edDatabase = Place<TEdit>(this, pnlDatabaseParams, "edDatabase", 88, 116, 185, 21);
    lblDatabase = PlaceLabel(this, pnlDatabaseParams, "lblDatabase", 8, 119, "&Database:", edDatabase);
    btnBrowse = Place<TButton>(this, pnlDatabaseParams, "btnBrowse", 200, 145, 73, 23);
    btnBrowse->SetCaption("&Browse...");
    btnBrowse->SetTabStop(false);
    btnBrowse->SetOnClick([this](TObject* Sender) { btnBrowseClick(Sender); });

    pnlButtons = Place<TPanel>(this, this, "pnlButtons", 0, 271, 313, 39);
    pnlButtons->SetBevelOuter(bvNone);
    pnlButtons->SetAlign(alBottom);
    btnOK = Place<TButton>(this, pnlButtons, "btnOK", 72, 7, 75, 23);
    btnOK->SetCaption("OK");
    btnOK->SetDefault(true);
    // A modal result on a button ends ShowModal with that value; DoLogin copies the fields back
    // for mrOk only.
    btnOK->SetModalResult(mrOk);
    btnCancel = Place<TButton>(this, pnlButtons, "btnCancel", 152, 7, 75, 23);
    btnCancel->SetCaption("Cancel");
    btnCancel->SetCancel(true);
    btnCancel->SetModalResult(mrCancel);
    btnMore = Place<TButton>(this, pnlButtons, "btnMore", 232, 7, 75, 23);
    btnMore->SetCaption(_ORVAN_TXT_MORE_SHOW);
    btnMore->SetOnClick([this](TObject* Sender) { btnMoreClick(Sender); });

    // The tab orders of the layout (creation order gives the same; stated for the reader).
    gbLogin->SetTabOrder(0);
    pnlButtons->SetTabOrder(1);
    edUserID->SetTabOrder(0);
    edPassword->SetTabOrder(1);
    pnlDatabaseParams->SetTabOrder(2);
    cbVersion->SetTabOrder(0);
    edServerName->SetTabOrder(1);
    edStartLine->SetTabOrder(2);
    edConnParams->SetTabOrder(3);
    edDatabase->SetTabOrder(4);
    btnBrowse->SetTabOrder(5);
    btnMore->SetTabOrder(2);

    odDatabase = new TOpenDialog(this);
    odDatabase->SetName("odDatabase");
    odDatabase->SetFilter("Databases (*.db)|*.db|All Files (*.*)|*.*");
    // ofNoChangeDir keeps browsing from changing the working directory of the process, on which
    // relative file names depend.
    odDatabase->SetOptions({ofNoChangeDir, ofPathMustExist, ofFileMustExist});

    SetOnCreate([this](TObject* Sender) { FormCreate(Sender); });
    SetOnShow([this](TObject* Sender) { FormShow(Sender); });
    // Must stay last: FormCreate uses cbVersion, and its handler has to be set before the creation
    // event.
    DoCreate();
}

TAsaLoginForm::~TAsaLoginForm() = default;

// Preselects item 0, which GetComboVendorLib treats as no choice of a library.
void TAsaLoginForm::FormCreate(TObject*) {
    FToggleMore = false;
    cbVersion->SetItemIndex(0);
}

// The layout is applied here, so the toggle has to be set before the form is shown. In the short
// form with a user ID already filled in, the focus moves on to the next tab stop, the password.
void TAsaLoginForm::FormShow(TObject*) {
    SizeLoginForm(FToggleMore);
    if (!FToggleMore && !edUserID->Text().empty()) SelectNext(edUserID, true, true);
}

void TAsaLoginForm::btnMoreClick(TObject* Sender) {
    FToggleMore = !FToggleMore;
    // With a Sender that is no button, the caption stays and only the layout changes.
    if (auto* Button = dynamic_cast<TButton*>(Sender))
        Button->SetCaption(FToggleMore ? _ORVAN_TXT_MORE_HIDE : _ORVAN_TXT_MORE_SHOW);
    SizeLoginForm(FToggleMore);
}

void TAsaLoginForm::btnBrowseClick(TObject*) {
    if (odDatabase->Execute()) edDatabase->SetText(odDatabase->FileName());
}

// Both heights change by the same 184 pixels (335 - 151 and 266 - 82), so the space around the
// group box stays equal. The window grows before the box and shrinks after it, so the box never
// outgrows the window in between. The button panel follows the bottom edge by its alignment.
void TAsaLoginForm::SizeLoginForm(bool Show) {
    pnlDatabaseParams->SetVisible(Show);
    Bevel1->SetVisible(Show);
    if (Show) {
        SetHeight(335);
        gbLogin->SetHeight(266);
    } else {
        gbLogin->SetHeight(82);
        SetHeight(151);
    }
}

void TAsaLoginForm::SetVisibleMore(bool Visible) {
    btnMore->SetVisible(Visible);
    if (Visible) {
        btnOK->SetLeft(72);
        btnCancel->SetLeft(152);
    } else {
        // Without the third button the other two move one place right, OK to 152 and Cancel to
        // 232, so the row still ends at the same edge.
        btnOK->SetLeft(152);
        btnCancel->SetLeft(btnMore->Left());
    }
}

String TAsaLoginForm::GetComboVendorLib(const String& Default) const {
    const int Index = cbVersion->ItemIndex();
    // Covers no selection (-1) as well as item 0; DoLogin passes the session's current library
    // file as Default, which is then kept.
    if (Index <= 0 || Index >= VersionCount) return Default;
    return AsaLoginVersions[Index].LibraryFile;
}

// Needs an exact match. An unlisted file leaves the selection at item 0, so GetComboVendorLib
// later hands the same file back instead of replacing it.
void TAsaLoginForm::SetComboVendorLib(const String& Value) {
    for (int I = 1; I < VersionCount; ++I) {
        if (Value == AsaLoginVersions[I].LibraryFile) {
            cbVersion->SetItemIndex(I);
            return;
        }
    }
}

// --- TAsaLogin -----------------------------------------------------------------------------------------

TAsaLogin::TAsaLogin(TComponent* AOwner) : TComponent(AOwner) {
    FAsaSQL = new TAsaSQL(this);
    FAsaSQL->SetWantExceptions(false);
    // The same set is declared as the default of the published Options property below; change both
    // together.
    FOptions = {loAutoLibraryPath, loAllowDetails};
}

TAsaLogin::~TAsaLogin() = default; // the statement goes with the other owned components

void TAsaLogin::SetOptions(TAsaLoginOptions Value) {
    if (Value == FOptions) return;
    // Details that are always shown need no button to toggle them: {loAllowDetails,
    // loAlwaysDetails} is kept as {loAlwaysDetails}, and DoLogin then hides the button.
    if (Value.Contains(loAlwaysDetails)) Value -= loAllowDetails;
    FOptions = Value;
}

// The statement holds the only reference to the session; the result is nullptr when none is set or
// it is of another class.
TAsaSession* TAsaLogin::GetSession() const {
    return dynamic_cast<TAsaSession*>(FAsaSQL->GetSessionObject());
}

void TAsaLogin::SetSession(TAsaSession* Value) {
    if (Value != GetSession()) FAsaSQL->SetSession(Value);
}

std::unique_ptr<TAsaLoginForm> TAsaLogin::CreateLoginForm() {
    return std::make_unique<TAsaLoginForm>(nullptr);
}

bool TAsaLogin::Execute() {
    TAsaSession* S = GetSession();
    if (!S) throw EOrvanException(_ORVAN_ERR_SESS_NIL, 0);
    // Tries the stored login first, without a dialog. An exception is shown to the user and
    // control falls through to the dialog; an Open that returns normally ends the call either way.
    if (!S->LoginUser().empty() && !S->LoginPassword().empty() && FOptions.Contains(loAutoConnect)) {
        try {
            S->Close();
            S->Open();
            return S->Connected();
        } catch (...) {
            Application->HandleException(this);
        }
    }
    DoLogin();
    return S->Connected();
}

void TAsaLogin::DoLogin() {
    TAsaSession* S = GetSession();
    if (!S) throw EOrvanException(_ORVAN_ERR_SESS_NIL, 0);
    std::unique_ptr<TAsaLoginForm> Form = CreateLoginForm();
    // Read once for both directions: if the detail fields were not filled, they must not be read
    // back, or blanks would overwrite the session's settings.
    const bool Details = DetailsEnabled();

    Form->edUserID->SetText(S->LoginUser());
    Form->edPassword->SetText(S->LoginPassword());
    // Taken before anything changes, since a failed Open puts these two values back.
    const String SavedFile = Trim(S->LibraryFile());
    const String SavedPath = Trim(S->LibraryPath());
    if (Details) {
        Form->SetComboVendorLib(SavedFile);
        Form->edServerName->SetText(S->LoginEngineName());
        String StartLine = S->ServerParams();
        const std::size_t At = FindStart(StartLine);
        // Removes the six characters of "start=", so "start=srv -x" is shown as "srv -x"; the
        // prefix is added again after OK.
        if (At != String::npos) StartLine.erase(At, 6);
        Form->edStartLine->SetText(Trim(StartLine));
        Form->edDatabase->SetText(S->LoginDatabase());
        Form->edConnParams->SetText(S->ClientParams());
        Form->odDatabase->SetFileName(Form->edDatabase->Text());
    }
    Form->SetToggleMore(FOptions.Contains(loAlwaysDetails));
    Form->SetVisibleMore(FOptions.Contains(loAllowDetails));

    if (Form->ShowModal() != mrOk) return;

    // Closed only after OK, so a cancelled dialog leaves an open connection alone.
    S->Close();
    S->SetLoginUser(Form->edUserID->Text());
    S->SetLoginPassword(Form->edPassword->Text());
    if (Details) {
        S->SetLibraryFile(Form->GetComboVendorLib(SavedFile));
        S->SetLoginEngineName(Form->edServerName->Text());
        const String Typed = Form->edStartLine->Text();
        const String Trimmed = Trim(Typed);
        // A line with its own "start=" is stored as typed, a blank one clears the parameters, and
        // "srv -x" becomes "start=srv -x".
        if (FindStart(Trimmed) != String::npos)
            S->SetServerParams(Typed);
        else if (Trimmed.empty())
            S->SetServerParams(String());
        else
            S->SetServerParams("start=" + Typed);
        // Depends on the parameters set just above: a start line selects stServer, none selects
        // stClient.
        S->SetServerType(S->ServerParams().empty() ? stClient : stServer);
        S->SetLoginDatabase(Form->edDatabase->Text());
        S->SetClientParams(Form->edConnParams->Text());
        if (FOptions.Contains(loAutoLibraryPath)) {
            const String Dir = ExtractFilePath(S->LoginDatabase());
            // Only a session that had no library path gets the database's folder; a database name
            // without a folder changes nothing.
            if (!Dir.empty() && SavedPath.empty()) S->SetLibraryPath(Dir);
        }
    }
    // Every value has been copied by now, so the dialog is gone before connecting starts.
    Form.reset();

    try {
        S->Open();
    } catch (...) {
        // Only the library settings are rolled back. The user, server and database just typed stay
        // in the session, so the next dialog offers them for correction.
        S->SetLibraryFile(SavedFile);
        S->SetLibraryPath(SavedPath);
        throw;
    }
}

ORVAN_ENUM_NAMES(TAsaLoginOption, loAutoConnect, loAutoLibraryPath, loAllowDetails, loAlwaysDetails);

namespace {
// Stored with forms and data modules: the options and the session the dialog fills in.
const TClassInfo* const LoginRegistered =
    TPublish<TAsaLogin, TComponent>()
        .Property("Options", &TAsaLogin::Options, &TAsaLogin::SetOptions,
                  TAsaLoginOptions{loAutoLibraryPath, loAllowDetails})
        .Property("Session", &TAsaLogin::GetSession, &TAsaLogin::SetSession)
        .Register();
} // namespace

} // namespace orvan
