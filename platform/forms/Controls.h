// The control model of the forms layer: TControl (bounds in pixels of the parent's client area,
// visibility, caption, alignment, font) and TWinControl (child controls, tab order, focus), each
// standing on a Qt widget it owns. The header names Qt's classes only by forward declaration, so a
// program that uses the components without forms needs nothing of Qt to compile.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/rtl/Component.h"
#include "platform/rtl/Export.h"
#include "platform/rtl/Set.h"
#include "platform/rtl/Strings.h"

class QWidget;

namespace orvan {

class TWinControl;
class TForm;

enum TAlign : std::uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient };

enum TFontStyle : std::uint8_t { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TSet<TFontStyle>;

// The answer of a modal form: the value of the button that closed it.
using TModalResult = int;
inline constexpr TModalResult mrNone = 0;
inline constexpr TModalResult mrOk = 1;
inline constexpr TModalResult mrCancel = 2;
inline constexpr TModalResult mrAbort = 3;
inline constexpr TModalResult mrRetry = 4;
inline constexpr TModalResult mrIgnore = 5;
inline constexpr TModalResult mrYes = 6;
inline constexpr TModalResult mrNo = 7;
inline constexpr TModalResult mrClose = 8;

// A control's font as the platform describes it: a face name, a height in pixels (negative: the
// character height without internal leading; positive: the cell height) and a style. On this system
// every face is drawn with the system's sans-serif font at that height, so layouts written for the
// platform's dialog font keep their proportions.
class ORVAN_API TFont : public TPersistent {
public:
    TFont();
    const String& Name() const { return FName; }
    void SetName(const String& Value);
    int Height() const { return FHeight; }
    void SetHeight(int Value);
    // Points at 96 pixels per inch: -Height * 72 / 96, rounded.
    int Size() const;
    void SetSize(int Value);
    TFontStyles Style() const { return FStyle; }
    void SetStyle(TFontStyles Value);
    void Assign(const TPersistent* Source) override;
    // The owning control re-applies the font when it changes.
    const TNotifyEvent& OnChange() const { return FOnChange; }
    void SetOnChange(TNotifyEvent Value) { FOnChange = std::move(Value); }

private:
    void Changed();
    String FName = "MS Sans Serif";
    int FHeight = -11;
    TFontStyles FStyle;
    TNotifyEvent FOnChange;
};

// A visual element of a form. The control owns its widget; Left, Top, Width and Height are pixels of
// the parent's client area (for a form, of the screen). A control without parent shows nothing.
// Destroying a TWinControl destroys the controls it parents, as the platform does. Main thread only.
class ORVAN_API TControl : public TComponent {
public:
    ~TControl() override;

    TWinControl* Parent() const { return FParent; }
    virtual void SetParent(TWinControl* AParent);

    int Left() const { return FLeft; }
    int Top() const { return FTop; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    void SetLeft(int Value) { SetBounds(Value, FTop, FWidth, FHeight); }
    void SetTop(int Value) { SetBounds(FLeft, Value, FWidth, FHeight); }
    void SetWidth(int Value) { SetBounds(FLeft, FTop, Value, FHeight); }
    void SetHeight(int Value) { SetBounds(FLeft, FTop, FWidth, Value); }
    virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
    // The inner area children are placed in; for plain controls the whole control.
    virtual int ClientWidth() const { return FWidth; }
    virtual int ClientHeight() const { return FHeight; }

    bool Visible() const { return FVisible; }
    virtual void SetVisible(bool Value);
    // Visible, and so is every parent up to a shown form.
    bool Showing() const;
    bool Enabled() const { return FEnabled; }
    virtual void SetEnabled(bool Value);
    const String& Caption() const { return FCaption; }
    void SetCaption(const String& Value);
    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign Value);
    const String& Hint() const { return FHint; }
    void SetHint(const String& Value);

    TFont& Font() { return *FFont; }
    const TFont& Font() const { return *FFont; }
    // True while the control takes its parent's font (the default); setting the font clears it.
    bool ParentFont() const { return FParentFont; }
    void SetParentFont(bool Value);

    const TNotifyEvent& OnClick() const { return FOnClick; }
    void SetOnClick(TNotifyEvent Value) { FOnClick = std::move(Value); }
    // What a mouse click does: OnClick.
    virtual void Click();

    // The widget that stands for the control (owned by it).
    QWidget* Handle() const;

    void SetName(const String& NewName) override;

protected:
    // A concrete control hands over the widget it made; the control owns it from then on.
    TControl(TComponent* AOwner, QWidget* AHandle);
    virtual void CaptionChanged() {}
    virtual void FontChanged();
    // Applies FLeft.. to the widget; forms translate them to their window.
    virtual void ApplyBounds();
    virtual void ApplyVisible();
    // The window manager resized the control's window (forms only).
    virtual void WidgetResized() {}
    // The form the control sits on (nullptr when none), walking up the parents.
    TForm* ParentForm() const;
    // Guards every call from the toolkit into the components: an exception goes to the application's
    // handler, never through the toolkit's event loop.
    void Guarded(const std::function<void()>& Call);

    int FLeft = 0;
    int FTop = 0;
    int FWidth = 0;
    int FHeight = 0;
    bool FVisible = true;

private:
    friend class TWinControl;
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
    std::unique_ptr<TFont> FFont;
    TWinControl* FParent = nullptr;
    bool FEnabled = true;
    bool FParentFont = true;
    bool FApplyingFont = false;
    TAlign FAlign = alNone;
    String FCaption;
    String FHint;
    TNotifyEvent FOnClick;
};

// A control that parents other controls and can take the keyboard focus. Its children are placed by
// their bounds and their Align; its tab list orders the focusable children (TabOrder).
class ORVAN_API TWinControl : public TControl {
public:
    ~TWinControl() override;

    int ControlCount() const { return static_cast<int>(FControls.size()); }
    // EListError "List index out of bounds (%d)" outside 0..ControlCount-1.
    TControl* Controls(int Index) const;

    // Position in the parent's tab list; -1 without parent. Setting it moves the control there
    // (clamped to the list), the others keep their relative order.
    int TabOrder() const;
    void SetTabOrder(int Value);
    bool TabStop() const { return FTabStop; }
    void SetTabStop(bool Value);

    // Gives the control the keyboard focus; on a form that is not shown yet it becomes the control
    // the form focuses when it appears.
    virtual void SetFocus();
    bool Focused() const;
    // Visible and enabled along the parents up to the form.
    bool CanFocus() const;

    // The tab stops of this control's tree in tab order, as the Tab key walks them.
    std::vector<TWinControl*> TabStops() const;
    // The control Tab (GoForward) or Shift+Tab reaches from CurControl within this control's tree;
    // with CheckTabStop only tab stops count. Wraps around; nullptr when there is none.
    TWinControl* FindNextControl(TWinControl* CurControl, bool GoForward, bool CheckTabStop) const;
    // Focuses FindNextControl(CurControl, ...).
    void SelectNext(TWinControl* CurControl, bool GoForward, bool CheckTabStop);

    // Places the aligned children in the client area (alTop, alBottom, alLeft, alRight, alClient, in
    // that order, each kind in the order of the children); done whenever sizes or alignment change.
    void Realign();

    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;

protected:
    TWinControl(TComponent* AOwner, QWidget* AHandle);
    // Applies the focus policy of TabStop; controls that never take the focus override it.
    virtual void ApplyTabStop();
    virtual bool AcceptsFocus() const { return true; }
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    friend class TControl;
    friend class TForm;
    void InsertControl(TControl* AControl);
    void RemoveControl(TControl* AControl);
    void CollectTabOrder(std::vector<TWinControl*>& List) const;

    std::vector<TControl*> FControls;    // in creation order; owned in the sense of destruction
    std::vector<TWinControl*> FTabList;  // the TWinControls among them, in tab order
    bool FTabStop = true;
    bool FAligning = false;
};

// The control whose widget is Widget or holds it (nullptr when none does).
ORVAN_API TControl* FindControl(const QWidget* Widget);
// The form a control sits on, nullptr when none.
ORVAN_API TForm* GetParentForm(const TControl* Control);

} // namespace orvan
