// TFont, TControl and TWinControl over Qt widgets. Bounds, visibility and the tab list are kept here
// and pushed to the widget; the widget's own events (resize by the window manager, font changes) come
// back through an event filter.
#include "platform/forms/Controls.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QPointer>
#include <QVariant>

#include <algorithm>
#include <cmath>

#include "platform/forms/Forms.h"
#include "platform/forms/FormsQt.hpp"
#include "platform/rtl/Application.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

namespace orvan {

namespace {
// Holds the state of controls in plain fields and mirrors it onto Qt widgets, with a widget
// property leading back from a widget to its control. SetParent ties the pieces together: it
// updates the parent's lists, moves the widget, passes the font down and then applies bounds and
// visibility again. Changes of size, alignment or visibility end in Realign, which lays out
// aligned children and descends into those whose size changed. Keyboard navigation rests on the
// tab list of each parent, flattened depth first whenever it is needed.
constexpr const char* ControlProperty = "orvanControl";
}

namespace formsqt {

// The sign of the height picks the measure: -13 asks for a 13 pixel font, a positive value is
// fitted by cell height, and 0 keeps Qt's default size.
QFont ToQFont(const TFont& Font) {
    QFont F(QStringLiteral("Sans Serif"));
    F.setStyleHint(QFont::SansSerif);
    const int H = Font.Height();
    if (H < 0) {
        F.setPixelSize(-H);
    } else if (H > 0) {
        // A positive height is the cell (ascent plus descent): the largest size whose cell fits.
        int Pixels = H;
        // The search starts at H itself and goes down one pixel at a time, ending at 1 even if
        // that cell is still too tall.
        F.setPixelSize(Pixels);
        while (Pixels > 1 && QFontMetrics(F).height() > H) F.setPixelSize(--Pixels);
    }
    F.setBold(Font.Style().Contains(fsBold));
    F.setItalic(Font.Style().Contains(fsItalic));
    F.setUnderline(Font.Style().Contains(fsUnderline));
    F.setStrikeOut(Font.Style().Contains(fsStrikeOut));
    return F;
}

// Turns "&File" into "File" and "A && B" into "A & B". A single ampersand at the very end is
// dropped.
QString StripAccelerators(const QString& Text) {
    QString Result;
    Result.reserve(Text.size());
    for (qsizetype I = 0; I < Text.size(); ++I) {
        if (Text[I] == QLatin1Char('&')) {
            if (I + 1 < Text.size() && Text[I + 1] == QLatin1Char('&')) {
                Result += QLatin1Char('&');
                ++I;
            }
            continue;
        }
        Result += Text[I];
    }
    return Result;
}

} // namespace formsqt

// --- TFont ---------------------------------------------------------------------------------------------

TFont::TFont() = default;

void TFont::SetName(const String& Value) {
    if (Value == FName) return;
    FName = Value;
    Changed();
}
void TFont::SetHeight(int Value) {
    if (Value == FHeight) return;
    FHeight = Value;
    Changed();
}
// Converts at a fixed 96 pixels and 72 points to the inch: a height of -13 gives 9.75, rounded to
// 10. A positive height comes back as a negative size.
int TFont::Size() const {
    return static_cast<int>(std::lround(-FHeight * 72.0 / 96.0));
}
// The point size is stored only as a negative height, so it is rounded to whole pixels: 10 points
// become 13.33 and then -13, which Size reads back as 10.
void TFont::SetSize(int Value) {
    SetHeight(-static_cast<int>(std::lround(Value * 96.0 / 72.0)));
}
void TFont::SetStyle(TFontStyles Value) {
    if (Value == FStyle) return;
    FStyle = Value;
    Changed();
}
// Writes the fields directly so that a copy raises one change notification, where the setters
// could raise three. It is raised even if the values were equal, and the target keeps its own
// FOnChange.
void TFont::Assign(const TPersistent* Source) {
    if (const auto* F = dynamic_cast<const TFont*>(Source)) {
        if (F == this) return;
        FName = F->FName;
        FHeight = F->FHeight;
        FStyle = F->FStyle;
        Changed();
        return;
    }
    TPersistent::Assign(Source);
}
void TFont::Changed() {
    if (FOnChange) FOnChange(this);
}

// --- TControl ------------------------------------------------------------------------------------------

// The control's widget and the filter that brings the widget's own events back to the control.
struct TControl::TImpl : QObject {
    TControl* Control;
    // Turns null by itself when Qt destroys the widget, for instance together with its parent
    // widget. That is why users of Handle() test the result.
    QPointer<QWidget> Widget;

    TImpl(TControl* AControl, QWidget* AWidget) : Control(AControl), Widget(AWidget) {}

    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Watched != Widget) return false;
        switch (Event->type()) {
        case QEvent::Resize:
            // Children are sized by the control only; a window may be sized by the window manager.
            if (Widget->isWindow()) Control->WidgetResized();
            break;
        default:
            break;
        }
        return false;
    }
};

TControl::TControl(TComponent* AOwner, QWidget* AHandle)
    : TComponent(AOwner), FImpl(std::make_unique<TImpl>(this, AHandle)), FFont(std::make_unique<TFont>()) {
    AHandle->setProperty(ControlProperty, QVariant::fromValue(reinterpret_cast<quintptr>(this)));
    AHandle->installEventFilter(FImpl.get());
    AHandle->setFont(formsqt::ToQFont(*FFont));
    // Connected after the first setFont, so the default font does not count as a change made by
    // the user of the control.
    FFont->SetOnChange([this](TObject*) { FontChanged(); });
    // Until it has a parent a control shows nothing (a parentless widget would be a window of its own).
    AHandle->hide();
}

TControl::~TControl() {
    if (FParent) FParent->RemoveControl(this);
    FParent = nullptr;
    if (QWidget* W = FImpl->Widget) {
        // Filter and property come off first, so events raised while the widget is being deleted
        // no longer reach this half-destroyed control and FindControl cannot return it.
        W->removeEventFilter(FImpl.get());
        W->setProperty(ControlProperty, QVariant());
        delete W;
    }
}

QWidget* TControl::Handle() const {
    return FImpl->Widget;
}

void TControl::SetName(const String& NewName) {
    TComponent::SetName(NewName);
    if (QWidget* W = Handle()) W->setObjectName(formsqt::ToQ(NewName));
}

void TControl::SetParent(TWinControl* AParent) {
    if (AParent == FParent) return;
    // Walks up from the new parent. A cycle would make the loops that climb the parent chain run
    // forever.
    for (TWinControl* P = AParent; P; P = P->Parent())
        if (P == this) throw EInvalidOperation("A control cannot have itself as its parent");
    if (FParent) FParent->RemoveControl(this);
    FParent = AParent;
    QWidget* W = Handle();
    if (FParent) {
        FParent->InsertControl(this);
        if (W) W->setParent(FParent->Handle());
        if (FParentFont) {
            // Marks the copy as inherited; otherwise FontChanged would take it for a font of the
            // control's own and clear FParentFont.
            FApplyingFont = true;
            FFont->Assign(&FParent->Font());
            FApplyingFont = false;
        }
    } else if (W && !dynamic_cast<TForm*>(this)) {
        W->setParent(nullptr);
    }
    // Has to follow the reparenting: Qt's setParent moves the widget to (0, 0) and hides it, so
    // position and visibility must be applied again.
    ApplyBounds();
    ApplyVisible();
    if (FParent) {
        if (FAlign != alNone) FParent->Realign();
        if (TForm* Form = ParentForm()) Form->TabOrderChanged();
    }
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight) return;
    FLeft = ALeft;
    FTop = ATop;
    FWidth = AWidth;
    FHeight = AHeight;
    ApplyBounds();
    // The parent has the last word on an aligned control: with alTop a new height is kept, while
    // left, top and width are computed afresh.
    if (FParent && FAlign != alNone) FParent->Realign();
}

// Only the widget sees sizes clamped to zero; a negative FWidth or FHeight stays in the field.
void TControl::ApplyBounds() {
    if (QWidget* W = Handle()) W->setGeometry(FLeft, FTop, std::max(0, FWidth), std::max(0, FHeight));
}

void TControl::SetVisible(bool Value) {
    if (Value == FVisible) return;
    FVisible = Value;
    ApplyVisible();
    if (FParent && FAlign != alNone) FParent->Realign();
}

// Without a parent the widget is hidden whatever FVisible says. The field keeps the wanted state
// until SetParent applies it.
void TControl::ApplyVisible() {
    QWidget* W = Handle();
    if (!W) return;
    if (FParent)
        W->setVisible(FVisible);
    else
        W->hide();
}

// Every control up the chain must be visible and the topmost one must be a form, so a tree that is
// not on a form never counts as showing.
bool TControl::Showing() const {
    const TControl* C = this;
    while (C) {
        if (!C->FVisible) return false;
        if (!C->FParent) return dynamic_cast<const TForm*>(C) != nullptr;
        C = C->FParent;
    }
    return false;
}

void TControl::SetEnabled(bool Value) {
    if (Value == FEnabled) return;
    FEnabled = Value;
    if (QWidget* W = Handle()) W->setEnabled(Value);
}

void TControl::SetCaption(const String& Value) {
    if (Value == FCaption) return;
    FCaption = Value;
    CaptionChanged();
}

void TControl::SetAlign(TAlign Value) {
    if (Value == FAlign) return;
    FAlign = Value;
    // Runs for alNone too: the control then keeps its last bounds and its siblings take the space
    // it gave up.
    if (FParent) FParent->Realign();
}

void TControl::SetHint(const String& Value) {
    FHint = Value;
    if (QWidget* W = Handle()) W->setToolTip(formsqt::ToQ(Value));
}

// Switching on copies the parent's font at once, or leaves that to SetParent if there is no parent
// yet. Switching off leaves the current font as it is.
void TControl::SetParentFont(bool Value) {
    FParentFont = Value;
    if (Value && FParent) {
        FApplyingFont = true;
        FFont->Assign(&FParent->Font());
        FApplyingFont = false;
    }
}

// A change made outside an FApplyingFont section detaches the control from its parent's font. The
// Assign on each child raises that child's own FontChanged, so the font travels down the tree and
// stops at controls with FParentFont off.
void TControl::FontChanged() {
    if (!FApplyingFont) FParentFont = false;
    if (QWidget* W = Handle()) W->setFont(formsqt::ToQFont(*FFont));
    if (auto* Win = dynamic_cast<TWinControl*>(this)) {
        for (TControl* C : Win->FControls) {
            if (!C->FParentFont) continue;
            C->FApplyingFont = true;
            C->FFont->Assign(FFont.get());
            C->FApplyingFont = false;
        }
    }
}

void TControl::Click() {
    if (FOnClick) FOnClick(this);
}

TForm* TControl::ParentForm() const {
    return GetParentForm(this);
}

// Hands an exception from Call to the application's handler, with this control as the sender, so
// it does not unwind into the caller. Qt's event code is not built for exceptions passing through
// it.
void TControl::Guarded(const std::function<void()>& Call) {
    try {
        Call();
    } catch (...) {
        Application->HandleException(this);
    }
}

// --- TWinControl ---------------------------------------------------------------------------------------

TWinControl::TWinControl(TComponent* AOwner, QWidget* AHandle) : TControl(AOwner, AHandle) {}

TWinControl::~TWinControl() {
    Destroying();
    // Children go with their parent, as on the platform; a child nobody owns belongs to whoever made
    // it, so it is only let go.
    while (!FControls.empty()) {
        TControl* C = FControls.back();
        if (C->Owner())
            delete C;
        else
            C->SetParent(nullptr);
        // Deleting or detaching C normally takes it out of the list through RemoveControl. This
        // check makes sure each pass shortens the list, so the loop ends.
        if (!FControls.empty() && FControls.back() == C) FControls.pop_back();
    }
}

TControl* TWinControl::Controls(int Index) const {
    if (Index < 0 || Index >= ControlCount())
        throw EListError(Format("List index out of bounds (%d)", {Index}));
    return FControls[static_cast<std::size_t>(Index)];
}

// Only windowed controls enter the tab list, and at its end, so the initial tab order is the order
// of insertion.
void TWinControl::InsertControl(TControl* AControl) {
    FControls.push_back(AControl);
    if (auto* W = dynamic_cast<TWinControl*>(AControl)) FTabList.push_back(W);
}

void TWinControl::RemoveControl(TControl* AControl) {
    FControls.erase(std::remove(FControls.begin(), FControls.end(), AControl), FControls.end());
    if (auto* W = dynamic_cast<TWinControl*>(AControl))
        FTabList.erase(std::remove(FTabList.begin(), FTabList.end(), W), FTabList.end());
    // The control has already left FControls, so the layout gives its space to the remaining
    // siblings.
    if (AControl->FAlign != alNone) Realign();
}

void TWinControl::Notification(TComponent* AComponent, TOperation Operation) {
    TControl::Notification(AComponent, Operation);
}

// The order is not stored as a number; it is the position in the parent's tab list, or -1 without
// a parent.
int TWinControl::TabOrder() const {
    if (!Parent()) return -1;
    const auto& L = Parent()->FTabList;
    auto It = std::find(L.begin(), L.end(), this);
    return It == L.end() ? -1 : static_cast<int>(It - L.begin());
}

void TWinControl::SetTabOrder(int Value) {
    if (!Parent()) return;
    auto& L = Parent()->FTabList;
    auto It = std::find(L.begin(), L.end(), this);
    if (It == L.end()) return;
    L.erase(It);
    // The index counts after the removal: moving A to 2 in A, B, C, D gives B, C, A, D. Values out
    // of range go to the nearest end.
    const int Index = std::clamp(Value, 0, static_cast<int>(L.size()));
    L.insert(L.begin() + Index, this);
    if (TForm* Form = ParentForm()) Form->TabOrderChanged();
}

void TWinControl::SetTabStop(bool Value) {
    if (Value == FTabStop) return;
    FTabStop = Value;
    ApplyTabStop();
}

// StrongFocus accepts both Tab and mouse click. A control that is no tab stop can still be clicked
// into, unless it does not accept focus at all.
void TWinControl::ApplyTabStop() {
    if (QWidget* W = Handle())
        W->setFocusPolicy(!AcceptsFocus() ? Qt::NoFocus : FTabStop ? Qt::StrongFocus : Qt::ClickFocus);
}

void TWinControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    // Compared before the base call overwrites the fields. A mere move needs no layout, because
    // children are placed relative to this control.
    const bool Resized = AWidth != FWidth || AHeight != FHeight;
    TControl::SetBounds(ALeft, ATop, AWidth, AHeight);
    if (Resized) Realign();
}

// One hidden or disabled ancestor is enough to rule out focus.
bool TWinControl::CanFocus() const {
    for (const TControl* C = this; C; C = C->Parent())
        if (!C->Visible() || !C->Enabled()) return false;
    return AcceptsFocus();
}

bool TWinControl::Focused() const {
    QWidget* W = Handle();
    // Asks the control's own window, so the answer can be true while that window is not the active
    // one.
    return W && W->window()->focusWidget() == W;
}

void TWinControl::SetFocus() {
    TForm* Form = ParentForm();
    // While the form is not on screen the request is only recorded as its active control. This
    // comes before the CanFocus test, so nothing is thrown at that stage.
    if (Form && !(Form->Handle() && Form->Handle()->isVisible())) {
        Form->SetActiveControl(this);
        return;
    }
    if (!CanFocus()) throw EInvalidOperation("Cannot focus a disabled or invisible window");
    if (QWidget* W = Handle()) W->setFocus(Qt::OtherFocusReason);
}

// Each control precedes its own children: if A holds A1 and A2 and is followed by B, the list is
// A, A1, A2, B.
void TWinControl::CollectTabOrder(std::vector<TWinControl*>& List) const {
    for (TWinControl* W : FTabList) {
        List.push_back(W);
        W->CollectTabOrder(List);
    }
}

std::vector<TWinControl*> TWinControl::TabStops() const {
    std::vector<TWinControl*> All, Result;
    CollectTabOrder(All);
    // Unlike FindNextControl, this does not look at visibility or the enabled state.
    for (TWinControl* W : All)
        if (W->TabStop() && W->AcceptsFocus()) Result.push_back(W);
    return Result;
}

TWinControl* TWinControl::FindNextControl(TWinControl* CurControl, bool GoForward, bool CheckTabStop) const {
    std::vector<TWinControl*> List;
    CollectTabOrder(List);
    if (List.empty()) return nullptr;
    const int Count = static_cast<int>(List.size());
    auto It = std::find(List.begin(), List.end(), CurControl);
    // An unknown or null CurControl starts one step outside the wanted end: of 4 controls, forward
    // starts at 3 and steps to 0, backward starts at 0 and steps to 3.
    int Start = It == List.end() ? (GoForward ? Count - 1 : 0) : static_cast<int>(It - List.begin());
    int I = Start;
    for (int Step = 0; Step < Count; ++Step) {
        I = GoForward ? (I + 1) % Count : (I + Count - 1) % Count;
        TWinControl* C = List[static_cast<std::size_t>(I)];
        // The search wraps round; back at the start, no other control qualified.
        if (C == CurControl) break;
        if ((!CheckTabStop || C->TabStop()) && C->CanFocus()) return C;
    }
    return nullptr;
}

void TWinControl::SelectNext(TWinControl* CurControl, bool GoForward, bool CheckTabStop) {
    if (TWinControl* C = FindNextControl(CurControl, GoForward, CheckTabStop)) C->SetFocus();
}

void TWinControl::Realign() {
    // Ignores calls that arrive while this parent is already laying out its children.
    if (FAligning) return;
    FAligning = true;
    int L = 0, T = 0, R = ClientWidth(), B = ClientHeight();
    // Sets the fields directly because SetBounds on an aligned child would call back into this
    // parent's Realign.
    auto Place = [](TControl* C, int X, int Y, int W, int H) {
        if (X == C->FLeft && Y == C->FTop && W == C->FWidth && H == C->FHeight) return;
        const bool Resized = W != C->FWidth || H != C->FHeight;
        C->FLeft = X;
        C->FTop = Y;
        C->FWidth = W;
        C->FHeight = H;
        C->ApplyBounds();
        if (auto* Win = dynamic_cast<TWinControl*>(C); Win && Resized) Win->Realign();
    };
    // The order of kinds decides who gets the corners. In a 400 by 300 area, a 40 high top and a
    // 20 high bottom span the full width, a 100 wide left control gets height 240, and the client
    // control gets 300 by 240 at (100, 40). Within a kind, the order of FControls counts.
    for (TAlign Kind : {alTop, alBottom, alLeft, alRight, alClient}) {
        for (TControl* C : FControls) {
            if (C->FAlign != Kind || !C->FVisible) continue;
            switch (Kind) {
            case alTop:
                Place(C, L, T, R - L, C->FHeight);
                T += C->FHeight;
                break;
            case alBottom:
                Place(C, L, B - C->FHeight, R - L, C->FHeight);
                B -= C->FHeight;
                break;
            case alLeft:
                Place(C, L, T, C->FWidth, B - T);
                L += C->FWidth;
                break;
            case alRight:
                Place(C, R - C->FWidth, T, C->FWidth, B - T);
                R -= C->FWidth;
                break;
            case alClient:
                // The remaining rectangle is not reduced, so several alClient controls share the
                // same area. The clamp covers edges that have used up more than there was.
                Place(C, L, T, std::max(0, R - L), std::max(0, B - T));
                break;
            case alNone:
                break;
            }
        }
    }
    FAligning = false;
}

// --- lookups -------------------------------------------------------------------------------------------

TControl* FindControl(const QWidget* Widget) {
    // Climbs from inner widgets that carry no property to the nearest one that belongs to a
    // control.
    for (const QWidget* W = Widget; W; W = W->parentWidget()) {
        const QVariant V = W->property(ControlProperty);
        if (V.isValid()) return reinterpret_cast<TControl*>(V.value<quintptr>());
    }
    return nullptr;
}

TForm* GetParentForm(const TControl* Control) {
    // Climbs to the topmost control, which may be Control itself. The result is null if that is
    // not a form, and a form placed inside another control yields the outer one.
    const TControl* C = Control;
    while (C && C->Parent()) C = C->Parent();
    return const_cast<TForm*>(dynamic_cast<const TForm*>(C));
}

} // namespace orvan
