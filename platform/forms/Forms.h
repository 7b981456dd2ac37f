// Forms: TForm (a top-level window with caption, border style, position, font and modal showing) and
// the application's loop over Qt's event loop, in which worker threads' synchronised calls run.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/forms/Controls.h"
#include "platform/rtl/Export.h"
#include "platform/rtl/Strings.h"

namespace orvan {

enum TFormBorderStyle : std::uint8_t { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TPosition : std::uint8_t {
    poDesigned,
    poDefault,
    poDefaultPosOnly,
    poDefaultSizeOnly,
    poScreenCenter,
    poDesktopCenter,
    poMainFormCenter,
    poOwnerFormCenter
};
enum TFormStyle : std::uint8_t { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
enum TCloseAction : std::uint8_t { caNone, caHide, caFree, caMinimize };

using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;

// A form: a window whose client area parents its controls. Left and Top place the window on the
// screen; Width and Height include the frame of the border style, counted as the platform's metrics
// count it (3 pixels a side and a 19-pixel caption for dialogs), so that a height written for the
// whole window leaves the client area the platform would; ClientWidth and ClientHeight are the
// area itself. The window manager draws the real frame. A form starts hidden. A descendant builds its
// controls in its constructor and then calls DoCreate, which fires OnCreate (where the platform's
// form loading ends). Main thread only.
class ORVAN_API TForm : public TWinControl {
public:
    explicit TForm(TComponent* AOwner);
    ~TForm() override;

    int ClientWidth() const override;
    int ClientHeight() const override;
    void SetClientWidth(int Value);
    void SetClientHeight(int Value);
    // Pixels the border style adds around the client area.
    int NonClientWidth() const;
    int NonClientHeight() const;

    TFormBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TFormBorderStyle Value);
    TPosition Position() const { return FPosition; }
    void SetPosition(TPosition Value) { FPosition = Value; }
    TFormStyle FormStyle() const { return FFormStyle; }
    void SetFormStyle(TFormStyle Value);

    // Shows the form and runs the event loop until ModalResult becomes non-zero (a button with a
    // modal result, Close, Escape on a cancel button, the window's close box); then OnCloseQuery and
    // OnClose decide whether it closes (caNone keeps it open), the form hides and the answer is the
    // ModalResult. EInvalidOperation "Cannot make a visible window modal" when the form is shown.
    int ShowModal();
    TModalResult ModalResult() const { return FModalResult; }
    void SetModalResult(TModalResult Value);
    bool Modal() const { return FModal; }
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    // Modal: ModalResult := mrCancel. Otherwise OnCloseQuery, OnClose and, unless caNone, Hide.
    void Close();
    // OnCloseQuery's answer (true without a handler).
    virtual bool CloseQuery();

    // The focused control while the form is shown; before that the control it will focus.
    TWinControl* ActiveControl() const;
    void SetActiveControl(TWinControl* Value);

    const TNotifyEvent& OnCreate() const { return FOnCreate; }
    void SetOnCreate(TNotifyEvent Value) { FOnCreate = std::move(Value); }
    const TNotifyEvent& OnDestroy() const { return FOnDestroy; }
    void SetOnDestroy(TNotifyEvent Value) { FOnDestroy = std::move(Value); }
    const TNotifyEvent& OnShow() const { return FOnShow; }
    void SetOnShow(TNotifyEvent Value) { FOnShow = std::move(Value); }
    const TNotifyEvent& OnHide() const { return FOnHide; }
    void SetOnHide(TNotifyEvent Value) { FOnHide = std::move(Value); }
    const TCloseEvent& OnClose() const { return FOnClose; }
    void SetOnClose(TCloseEvent Value) { FOnClose = std::move(Value); }
    const TCloseQueryEvent& OnCloseQuery() const { return FOnCloseQuery; }
    void SetOnCloseQuery(TCloseQueryEvent Value) { FOnCloseQuery = std::move(Value); }

    // The Enter and Escape keys: the focused button, else the default button; the cancel button.
    // Answers whether a button took the key.
    bool HandleDialogKey(bool Escape);

protected:
    // Fires OnCreate; a descendant calls it at the end of its constructor.
    void DoCreate();
    virtual void DoShow();
    virtual void DoHide();
    virtual void DoClose(TCloseAction& Action);
    void ApplyBounds() override;
    void ApplyVisible() override;
    void WidgetResized() override;
    bool AcceptsFocus() const override { return false; }
    void Notification(TComponent* AComponent, TOperation Operation) override;
    void CaptionChanged() override;

private:
    friend class TControl;
    friend class TWinControl;
    friend int RunApplication(TForm& MainForm);
    // The window's focus chain follows the tab lists; rebuilt when they change.
    void TabOrderChanged();
    void ApplyWindowFlags();
    void PlaceOnScreen();
    void CloseModal();

    struct TLoop;
    TFormBorderStyle FBorderStyle = bsSizeable;
    TPosition FPosition = poDefaultPosOnly;
    TFormStyle FFormStyle = fsNormal;
    TModalResult FModalResult = mrNone;
    bool FModal = false;
    bool FMainForm = false;
    TLoop* FLoop = nullptr; // the modal loop while ShowModal runs
    TWinControl* FActiveControl = nullptr;
    TNotifyEvent FOnCreate;
    TNotifyEvent FOnDestroy;
    TNotifyEvent FOnShow;
    TNotifyEvent FOnHide;
    TCloseEvent FOnClose;
    TCloseQueryEvent FOnCloseQuery;
};

// Starts the widget toolkit with the program's arguments when the program has not made its own
// QApplication; controls do it on first use otherwise (without a display, and with no platform chosen
// through QT_QPA_PLATFORM, it draws offscreen).
ORVAN_API void InitializeForms(int& argc, char** argv);
// Shows MainForm and runs the application's loop until it is closed; answers the loop's exit code.
ORVAN_API int RunApplication(TForm& MainForm);
// Runs the toolkit's pending events and the worker threads' synchronised calls once.
ORVAN_API void ProcessMessages();

} // namespace orvan
