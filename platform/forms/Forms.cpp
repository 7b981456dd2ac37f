// TForm over a QDialog, the modal loop, and the application object of the widget toolkit with the
// hook that lets worker threads' synchronised calls run inside its event loop.
#include "platform/forms/Forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

#include <cstdlib>

#include "platform/forms/FormsQt.hpp"
#include "platform/forms/StdCtrls.h"
#include "platform/rtl/Application.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Threads.h"

namespace orvan {

namespace {

// The program's arguments for an application made here: Qt keeps referring to them.
int GArgc = 1;
char GArg0[] = "orvan";
char* GArgv[] = {GArg0, nullptr};
// The application that carries the hook, or null; it lets HookSynchronize be called repeatedly
// without connecting twice.
QCoreApplication* GHooked = nullptr;

void HookSynchronize(QCoreApplication* App) {
    if (GHooked == App) return;
    GHooked = App;
    // The wake function may run on a worker thread. The queued call hands CheckSynchronize to the
    // thread App lives in, where its event loop runs it.
    SetWakeMainThread([App] {
        QMetaObject::invokeMethod(
            App, [] { CheckSynchronize(0); }, Qt::QueuedConnection);
    });
    // The wake function holds App as a plain pointer, so it is taken out when the application
    // goes. Clearing GHooked lets a later application be hooked, even one at the same address.
    QObject::connect(App, &QObject::destroyed, [] {
        SetWakeMainThread(nullptr);
        GHooked = nullptr;
    });
    // Calls queued before the hook was there.
    QMetaObject::invokeMethod(
        App, [] { CheckSynchronize(0); }, Qt::QueuedConnection);
}

void MakeApplication(int& Argc, char** Argv) {
    // Only when none of the three variables has a value is the offscreen platform chosen. This
    // must come before the QApplication is constructed, since Qt picks its platform there.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Made once and kept for the life of the process: widgets of static objects may outlive main.
    new QApplication(Argc, Argv);
    // The loop is ended by ApplyVisible when the main form hides; otherwise Qt could end it when
    // the last visible window closes.
    QApplication::setQuitOnLastWindowClosed(false);
}

// The form's window: the dialog keys and the close box go to the form.
class TFormWindow : public QDialog {
public:
    explicit TFormWindow(TForm* AForm) : QDialog(nullptr), Form(AForm) {}
    TForm* Form;

protected:
    void keyPressEvent(QKeyEvent* Event) override {
        const int Key = Event->key();
        // Enter on the number pad arrives with KeypadModifier, so that one is let through.
        // Combinations such as Ctrl+Enter go on to QWidget, as does a key that no button took.
        if (Event->modifiers() == Qt::NoModifier || Event->modifiers() == Qt::KeypadModifier) {
            if ((Key == Qt::Key_Return || Key == Qt::Key_Enter) && Form->HandleDialogKey(false)) return;
            if (Key == Qt::Key_Escape && Form->HandleDialogKey(true)) return;
        }
        QWidget::keyPressEvent(Event); // not QDialog's: Escape does not close by itself
    }
    void closeEvent(QCloseEvent* Event) override {
        // Ignored first, so that Qt does not close the window itself: Close decides, and hiding
        // goes through ApplyVisible. Exceptions are caught here because they must not pass through
        // Qt's event delivery.
        Event->ignore();
        try {
            Form->Close();
        } catch (...) {
            Application->HandleException(Form);
        }
    }
    // A QDialog rejects on its own in some paths (the platform's close request): route it to Close.
    void reject() override {
        try {
            Form->Close();
        } catch (...) {
            Application->HandleException(Form);
        }
    }
};

// Walks depth first in the order of Controls, so buttons inside panels are found too.
// HandleDialogKey takes the first match in this order.
void CollectButtons(const TWinControl* Parent, std::vector<TButton*>& List) {
    for (int I = 0; I < Parent->ControlCount(); ++I) {
        TControl* C = Parent->Controls(I);
        if (auto* B = dynamic_cast<TButton*>(C)) List.push_back(B);
        if (auto* W = dynamic_cast<TWinControl*>(C)) CollectButtons(W, List);
    }
}

} // namespace

namespace formsqt {

void EnsureApplication() {
    // Three cases: without an application one is made from the built-in arguments, a plain
    // QCoreApplication is refused because widgets cannot run on it, and an existing QApplication
    // is just hooked.
    QCoreApplication* App = QCoreApplication::instance();
    if (!App) {
        MakeApplication(GArgc, GArgv);
        App = QCoreApplication::instance();
    } else if (!qobject_cast<QApplication*>(App)) {
        throw EInvalidOperation("Forms need a QApplication; the program runs a QCoreApplication");
    }
    HookSynchronize(App);
}

} // namespace formsqt

void InitializeForms(int& argc, char** argv) {
    // The caller's arguments count only if no application exists yet, so this has to run before
    // the first control is made. EnsureApplication then finds the application and adds the hook.
    if (!QCoreApplication::instance()) MakeApplication(argc, argv);
    formsqt::EnsureApplication();
}

void ProcessMessages() {
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
    // Only the main thread may run the synchronised calls; they are also run here directly,
    // without waiting for the queued wake-up.
    if (IsMainThread()) CheckSynchronize(0);
}

int RunApplication(TForm& MainForm) {
    formsqt::EnsureApplication();
    // Set before Show, so that hiding the form from then on makes ApplyVisible quit the loop.
    MainForm.FMainForm = true;
    MainForm.Show();
    // OnShow may have hidden the form again. The loop is then not entered, since no later hiding
    // of this form would end it.
    const int Code = MainForm.Showing() ? QApplication::exec() : 0;
    MainForm.FMainForm = false;
    return Code;
}

// --- TForm ---------------------------------------------------------------------------------------------

struct TForm::TLoop {
    QEventLoop Loop;
};

namespace {
// Called while the form's base class is still being constructed, so the window may only store the
// pointer, not use the form.
QWidget* NewFormWindow(TForm* Form) {
    formsqt::EnsureApplication();
    return new TFormWindow(Form);
}
} // namespace

TForm::TForm(TComponent* AOwner) : TWinControl(AOwner, NewFormWindow(this)) {
    FVisible = false;
    SetTabStop(false);
    ApplyTabStop();
    // With the default bsSizeable the window is 328 by 267, which leaves a client area of 320 by
    // 240.
    FWidth = 320 + NonClientWidth();
    FHeight = 240 + NonClientHeight();
    ApplyWindowFlags();
    ApplyBounds();
    // The application's forms are found through its module registry, as its data modules are.
    Application->AddModule(this);
}

TForm::~TForm() {
    Destroying();
    Application->RemoveModule(this);
    // Runs while the form's own fields, FActiveControl among them, are still intact.
    if (FOnDestroy) Guarded([this] { FOnDestroy(this); });
    if (FLoop) FLoop->Loop.quit();
    if (FActiveControl) RemoveFreeNotification(FActiveControl);
    FActiveControl = nullptr;
}

void TForm::DoCreate() {
    if (FOnCreate) Guarded([this] { FOnCreate(this); });
}

int TForm::NonClientWidth() const {
    switch (FBorderStyle) {
    case bsNone:
        return 0;
    case bsSizeable:
    case bsSizeToolWin:
        return 8;
    default:
        return 6;
    }
}

// Frame plus caption: the caption counts 19 pixels, or 16 for the tool windows. A bsDialog form
// with a Height of 125 has a client height of 125 - 25 = 100.
int TForm::NonClientHeight() const {
    switch (FBorderStyle) {
    case bsNone:
        return 0;
    case bsSizeable:
        return 8 + 19;
    case bsSizeToolWin:
        return 8 + 16;
    case bsToolWindow:
        return 6 + 16;
    default:
        return 6 + 19;
    }
}

int TForm::ClientWidth() const {
    // A window smaller than its frame has an empty client area, never a negative one.
    return std::max(0, FWidth - NonClientWidth());
}
int TForm::ClientHeight() const {
    return std::max(0, FHeight - NonClientHeight());
}
void TForm::SetClientWidth(int Value) {
    SetBounds(FLeft, FTop, Value + NonClientWidth(), FHeight);
}
void TForm::SetClientHeight(int Value) {
    SetBounds(FLeft, FTop, FWidth, Value + NonClientHeight());
}

void TForm::SetBorderStyle(TFormBorderStyle Value) {
    if (Value == FBorderStyle) return;
    // Read before FBorderStyle changes, because both are computed from it. Going from bsSizeable
    // to bsDialog turns 328 by 267 into 326 by 265 around the same 320 by 240.
    const int W = ClientWidth(), H = ClientHeight();
    FBorderStyle = Value;
    // The client area stays; the window grows or shrinks by the new frame.
    FWidth = W + NonClientWidth();
    FHeight = H + NonClientHeight();
    ApplyWindowFlags();
    ApplyBounds();
}

void TForm::SetFormStyle(TFormStyle Value) {
    if (Value == FFormStyle) return;
    FFormStyle = Value;
    ApplyWindowFlags();
}

void TForm::ApplyWindowFlags() {
    QWidget* W = Handle();
    if (!W) return;
    Qt::WindowFlags Flags;
    switch (FBorderStyle) {
    case bsNone:
        Flags = Qt::Window | Qt::FramelessWindowHint;
        break;
    case bsDialog:
        Flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                Qt::WindowCloseButtonHint;
        break;
    case bsSingle:
        // CustomizeWindowHint switches off the default decorations, so just the listed ones
        // appear; there is no maximise button, as ApplyBounds fixes this style's size.
        Flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
        break;
    case bsToolWindow:
    case bsSizeToolWin:
        Flags = Qt::Tool;
        break;
    case bsSizeable:
        Flags = Qt::Window;
        break;
    }
    if (FFormStyle == fsStayOnTop) Flags |= Qt::WindowStaysOnTopHint;
    // Has to be read before the flags are set. The window is shown again directly, not through
    // SetVisible, so OnShow and OnHide do not fire for a change of flags.
    const bool WasVisible = W->isVisible();
    W->setWindowFlags(Flags); // hides a shown window
    if (WasVisible) W->show();
}

void TForm::ApplyBounds() {
    QWidget* W = Handle();
    if (!W) return;
    const bool Fixed = FBorderStyle != bsSizeable && FBorderStyle != bsSizeToolWin;
    if (Fixed) {
        W->setFixedSize(ClientWidth(), ClientHeight());
    } else {
        // setFixedSize pins both the minimum and the maximum. When the style becomes sizeable
        // again, both limits must be lifted before resize can take effect.
        W->setMinimumSize(0, 0);
        W->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        W->resize(ClientWidth(), ClientHeight());
    }
    W->move(FLeft, FTop);
}

void TForm::WidgetResized() {
    QWidget* W = Handle();
    if (!W) return;
    // A resize that ApplyBounds asked for already matches the fields and stops here. Other sizes,
    // such as the user dragging the border, are taken over with the frame added back.
    if (W->width() == ClientWidth() && W->height() == ClientHeight()) return;
    FWidth = W->width() + NonClientWidth();
    FHeight = W->height() + NonClientHeight();
    Realign();
}

void TForm::CaptionChanged() {
    if (QWidget* W = Handle()) W->setWindowTitle(formsqt::ToQ(Caption()));
}

void TForm::PlaceOnScreen() {
    // Stays invalid for the positions not handled below, and Left and Top are then left as they
    // are.
    QRect Area;
    if (FPosition == poScreenCenter || FPosition == poDesktopCenter) {
        if (QScreen* S = QGuiApplication::primaryScreen()) Area = S->availableGeometry();
    } else if (FPosition == poMainFormCenter || FPosition == poOwnerFormCenter) {
        // Both values centre on the form that owns this one; when the owner is no form or is not
        // showing, the primary screen is used.
        if (auto* OwnerForm = dynamic_cast<TForm*>(Owner()); OwnerForm && OwnerForm->Showing())
            Area = QRect(OwnerForm->Left(), OwnerForm->Top(), OwnerForm->Width(), OwnerForm->Height());
        else if (QScreen* S = QGuiApplication::primaryScreen())
            Area = S->availableGeometry();
    }
    if (Area.isValid()) {
        // On an area of 1920 by 1080 at the origin, a 328 by 267 form gets Left (1920 - 328) / 2 =
        // 796 and Top (1080 - 267) / 2 = 406.
        FLeft = Area.x() + (Area.width() - FWidth) / 2;
        FTop = Area.y() + (Area.height() - FHeight) / 2;
        ApplyBounds();
    }
}

void TForm::TabOrderChanged() {
    std::vector<TWinControl*> List;
    CollectTabOrder(List);
    QWidget* Prev = nullptr;
    for (TWinControl* C : List) {
        C->ApplyTabStop();
        QWidget* W = C->Handle();
        if (!W || W->focusPolicy() == Qt::NoFocus) continue;
        // Qt links two widgets at a time, so the chain is built from each neighbouring pair. Prev
        // skips widgets without focus, which keeps the chain unbroken.
        if (Prev) QWidget::setTabOrder(Prev, W);
        Prev = W;
    }
}

void TForm::ApplyVisible() {
    QWidget* W = Handle();
    if (!W) return;
    if (FVisible) {
        if (W->isVisible()) return;
        // The tab chain and the position are settled before OnShow, so its handler can still
        // change them before the window appears.
        TabOrderChanged();
        PlaceOnScreen();
        DoShow();
        if (!FVisible) return; // OnShow hid it again
        W->show();
        if (QGuiApplication::platformName() != QLatin1String("offscreen")) W->raise();
        W->activateWindow();
        TWinControl* Target = FActiveControl;
        // The remembered control may have become unable to take the focus; the search for the next
        // control then starts from the beginning.
        if (!Target || !Target->CanFocus()) Target = FindNextControl(nullptr, true, true);
        if (Target && Target->Handle()) Target->Handle()->setFocus(Qt::TabFocusReason);
    } else {
        // A window that is not on the screen fires no OnHide and does not end the application's
        // loop.
        if (!W->isVisible()) return;
        // The focus is remembered for the next time the form is shown.
        if (TWinControl* C = ActiveControl()) SetActiveControl(C);
        W->hide();
        DoHide();
        if (FMainForm) QCoreApplication::quit();
    }
}

void TForm::DoShow() {
    if (FOnShow) Guarded([this] { FOnShow(this); });
}
void TForm::DoHide() {
    if (FOnHide) Guarded([this] { FOnHide(this); });
}
void TForm::DoClose(TCloseAction& Action) {
    // Not wrapped in Guarded: an exception reaches the caller of Close, and for the window's own
    // events and modal closing it is caught in closeEvent, reject and CloseModal.
    if (FOnClose) FOnClose(this, Action);
}

bool TForm::CloseQuery() {
    bool CanClose = true;
    if (FOnCloseQuery) FOnCloseQuery(this, CanClose);
    return CanClose;
}

void TForm::Close() {
    // Only the result is set here. ShowModal's loop then asks OnCloseQuery and OnClose through
    // CloseModal, so they are not asked twice.
    if (FModal) {
        SetModalResult(mrCancel);
        return;
    }
    if (!CloseQuery()) return;
    // caFree hides as caHide does: a form belongs to its owner (or its unique_ptr), which frees it.
    TCloseAction Action = caHide;
    DoClose(Action);
    if (Action != caNone) Hide();
}

void TForm::SetModalResult(TModalResult Value) {
    FModalResult = Value;
    // Outside ShowModal FLoop is null and the value is merely stored. mrNone does not end the
    // loop.
    if (FLoop && Value != mrNone) FLoop->Loop.quit();
}

void TForm::CloseModal() {
    TCloseAction Action = caHide;
    try {
        // OnClose is called even after CloseQuery refused, with Action at caNone, so its handler
        // has the last word. If either handler raises, the form closes with the result it had.
        Action = CloseQuery() ? caHide : caNone;
        DoClose(Action);
    } catch (...) {
        Application->HandleException(this);
        Action = caHide;
    }
    // Clearing the result is the signal to ShowModal to go on waiting.
    if (Action == caNone) FModalResult = mrNone;
}

int TForm::ShowModal() {
    QWidget* W = Handle();
    if (FVisible || FModal || (W && W->isVisible()))
        throw EInvalidOperation("Cannot make a visible window modal");
    formsqt::EnsureApplication();
    TLoop Loop;
    FModal = true;
    FModalResult = mrNone;
    // Must be set while the window is hidden, as Qt does not apply a change of modality to a
    // visible one.
    W->setWindowModality(Qt::ApplicationModal);
    // Cleans up on return and on an exception alike. It is declared after Loop and so destroyed
    // before it, which means FLoop never points to a dead loop. The window is hidden before its
    // modality is taken back.
    struct TReset {
        TForm* Form;
        QWidget* Window;
        ~TReset() {
            Form->FLoop = nullptr;
            Form->FModal = false;
            Form->Hide();
            if (Window) Window->setWindowModality(Qt::NonModal);
        }
    } Reset{this, W};
    FLoop = &Loop;
    Show();
    for (;;) {
        // OnShow may already have set a result. The quit it caused came before exec and would have
        // no effect on it, so the loop must not be entered then.
        if (FModalResult == mrNone) Loop.Loop.exec(QEventLoop::DialogExec);
        // If a button sets mrOk and OnCloseQuery refuses, CloseModal puts mrNone back, the break
        // is not taken and the loop runs again.
        if (FModalResult != mrNone) CloseModal();
        if (FModalResult != mrNone) break;
    }
    return FModalResult;
}

TWinControl* TForm::ActiveControl() const {
    QWidget* W = Handle();
    if (W && W->isVisible()) {
        if (QWidget* F = W->focusWidget()) {
            // The focused widget may belong to a control that is not a TWinControl, so the search
            // climbs the parents. The form itself does not count as its own active control.
            for (TControl* C = FindControl(F); C; C = C->Parent())
                if (auto* Win = dynamic_cast<TWinControl*>(C); Win && Win != this) return Win;
        }
    }
    return FActiveControl;
}

void TForm::SetActiveControl(TWinControl* Value) {
    // The notification follows the pointer: the old control is released and the new one watched,
    // so that Notification can clear the field when it is destroyed.
    if (Value != FActiveControl) {
        if (FActiveControl) RemoveFreeNotification(FActiveControl);
        FActiveControl = Value;
        if (Value) FreeNotification(Value);
    }
    // On a shown form the focus moves at once, even if Value was already the active control.
    // Otherwise ApplyVisible uses the field at the next showing.
    QWidget* W = Handle();
    if (Value && W && W->isVisible() && Value->CanFocus() && Value->Handle())
        Value->Handle()->setFocus(Qt::OtherFocusReason);
}

void TForm::Notification(TComponent* AComponent, TOperation Operation) {
    TWinControl::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == FActiveControl) FActiveControl = nullptr;
}

bool TForm::HandleDialogKey(bool Escape) {
    std::vector<TButton*> Buttons;
    CollectButtons(this, Buttons);
    if (!Escape) {
        // For Enter a focused button goes before the default one; Escape skips this step and looks
        // only for a Cancel button.
        if (QWidget* W = Handle(); W && W->focusWidget()) {
            if (auto* B = dynamic_cast<TButton*>(FindControl(W->focusWidget())); B && B->CanFocus()) {
                B->Click();
                return true;
            }
        }
    }
    for (TButton* B : Buttons) {
        // Hidden or disabled buttons are passed over, so the next match in order gets the key.
        // With no match the answer is false, and the window passes the key on.
        if ((Escape ? B->Cancel() : B->Default()) && B->Showing() && B->Enabled()) {
            B->Click();
            return true;
        }
    }
    return false;
}

} // namespace orvan
