// The standard controls over QLabel, QLineEdit, QPushButton, QCheckBox, QComboBox, QListWidget and
// QGroupBox.
#include "platform/forms/StdCtrls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProxyStyle>
#include <QPushButton>
#include <QSignalBlocker>

#include "platform/forms/Forms.h"
#include "platform/forms/FormsQt.hpp"

namespace orvan {

using formsqt::FromQ;
using formsqt::ToQ;

namespace {

// Stands each control on a Qt widget and keeps the two in step. Make creates the widget once an
// application object exists, since Qt cannot build one without it, and As casts the handle back
// unchecked, so a control must ask for the type it created. User actions arrive as Qt signals and
// pass through Guarded to Click or an event handler. Changes from code go the other way; the combo
// and list boxes hold FSyncing meanwhile, so that signals these cause are not taken for the
// user's. Their items live in a string list whose changes rebuild the widget's rows.
template <class W> W* Make() {
    formsqt::EnsureApplication();
    return new W();
}

template <class W> W* As(const TControl* C) {
    return static_cast<W*>(C->Handle());
}

// The character a password edit shows for each one typed comes from the style; this style answers
// the edit's own PasswordChar and leaves everything else to the application's style.
class TPasswordStyle : public QProxyStyle {
public:
    explicit TPasswordStyle(char AChar) : Char(AChar) {}
    int styleHint(StyleHint Hint, const QStyleOption* Option, const QWidget* Widget,
                  QStyleHintReturn* Return) const override {
        // The hint is a character code, so the cast keeps a char above 127 positive: '\xB7' gives
        // 183, where a signed char would give -73.
        if (Hint == QStyle::SH_LineEdit_PasswordCharacter) return static_cast<unsigned char>(Char);
        return QProxyStyle::styleHint(Hint, Option, Widget, Return);
    }
    char Char;
};

} // namespace

// A string list that tells its control after every change outside an update bracket.
class TItemsList : public TStringList {
public:
    explicit TItemsList(std::function<void()> ASync) : FSync(std::move(ASync)) {}

protected:
    void Changed() override {
        TStringList::Changed();
        // Inside a bracket the call is held back, because a sync rebuilds every row of the widget.
        if (!FUpdating && FSync) FSync();
    }
    void SetUpdateState(bool Updating) override {
        TStringList::SetUpdateState(Updating);
        FUpdating = Updating;
        // The end of the bracket makes up for the held calls with a single sync: 100 strings added
        // inside it rebuild the rows once, not 100 times.
        if (!Updating && FSync) FSync();
    }

private:
    std::function<void()> FSync;
    bool FUpdating = false;
};

// --- TLabel --------------------------------------------------------------------------------------------

TLabel::TLabel(TComponent* AOwner) : TControl(AOwner, Make<QLabel>()) {
    // Plain text keeps Qt from guessing at markup: a caption such as "<b>x</b>" is shown with its
    // tags.
    As<QLabel>(this)->setTextFormat(Qt::PlainText);
    As<QLabel>(this)->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    AdjustBounds();
}

TLabel::~TLabel() {
    // The focus control may outlive the label and must not notify a destroyed one.
    if (FFocusControl) RemoveFreeNotification(FFocusControl);
}

void TLabel::SetFocusControl(TWinControl* Value) {
    if (Value == FFocusControl) return;
    // The registration moves with the pointer: the old control is released before the new one is
    // watched, and Notification clears the pointer if the watched control goes first.
    if (FFocusControl) RemoveFreeNotification(FFocusControl);
    FFocusControl = Value;
    if (Value) FreeNotification(Value);
    UpdateText();
}

void TLabel::SetShowAccelChar(bool Value) {
    if (Value == FShowAccelChar) return;
    FShowAccelChar = Value;
    UpdateText();
}

void TLabel::SetAutoSize(bool Value) {
    if (Value == FAutoSize) return;
    FAutoSize = Value;
    AdjustBounds();
}

void TLabel::SetWordWrap(bool Value) {
    FWordWrap = Value;
    As<QLabel>(this)->setWordWrap(Value);
    AdjustBounds();
}

void TLabel::Notification(TComponent* AComponent, TOperation Operation) {
    TControl::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == FFocusControl) {
        FFocusControl = nullptr;
        // The text depends on whether there is a focus control, so it is set anew, except when the
        // label itself is being destroyed and its widget should be left alone.
        if (!(ComponentState().Contains(csDestroying))) UpdateText();
    }
}

// Chooses text and buddy together, because QLabel treats '&' as a mark only while it has a buddy.
// For the caption "&Name" with accelerators on, a focus control gives an underlined N, and without
// one the mark is stripped and "Name" is shown. With accelerators off the '&' stays visible, which
// needs doubling when a buddy is set: "A&B" is passed as "A&&B".
void TLabel::UpdateText() {
    auto* L = As<QLabel>(this);
    if (!L) return;
    const QString Text = ToQ(Caption());
    if (!FShowAccelChar) {
        // Every '&' is text: Qt reads "&&" as one.
        L->setText(FFocusControl ? QString(Text).replace(QLatin1Char('&'), QStringLiteral("&&")) : Text);
        L->setBuddy(FFocusControl ? FFocusControl->Handle() : nullptr);
    } else if (FFocusControl) {
        // Qt underlines the letter and makes Alt+letter focus the buddy.
        L->setText(Text);
        L->setBuddy(FFocusControl->Handle());
    } else {
        L->setBuddy(nullptr);
        L->setText(formsqt::StripAccelerators(Text));
    }
    AdjustBounds();
}

void TLabel::CaptionChanged() {
    UpdateText();
}

void TLabel::FontChanged() {
    // The base runs first because AdjustBounds measures with the font the widget has at that
    // moment.
    TControl::FontChanged();
    AdjustBounds();
}

// Measures the text as the user sees it, without accelerator marks, and resizes the label at its
// present position. It does nothing when AutoSize is off, so callers need not test for that.
void TLabel::AdjustBounds() {
    if (!FAutoSize) return;
    auto* L = As<QLabel>(this);
    if (!L) return;
    const QFontMetrics M(L->font());
    const QString Shown = FShowAccelChar ? formsqt::StripAccelerators(ToQ(Caption())) : ToQ(Caption());
    int W = 0, H = 0;
    if (FWordWrap && FWidth > 0) {
        // With wrapping the width is given and only the height is sought; the 100000 merely leaves
        // room for the text to grow downwards. A label with no width yet is measured unwrapped
        // below.
        const QRect R = M.boundingRect(QRect(0, 0, FWidth, 100000), Qt::TextWordWrap, Shown);
        W = FWidth;
        H = R.height();
    } else {
        // The widest line sets the width and the line count the height: "ab\ncde" is as wide as
        // "cde" and two lines high. An empty caption splits into one empty line, so the label
        // keeps the height of one line at width 0.
        const QStringList Lines = Shown.split(QLatin1Char('\n'));
        for (const QString& Line : Lines) W = std::max(W, M.horizontalAdvance(Line));
        H = M.height() * static_cast<int>(Lines.size());
    }
    SetBounds(FLeft, FTop, W, H);
}

// --- TEdit ---------------------------------------------------------------------------------------------

TEdit::TEdit(TComponent* AOwner) : TWinControl(AOwner, Make<QLineEdit>()) {
    FWidth = 121;
    FHeight = 21;
    ApplyBounds();
    ApplyTabStop();
    // Qt emits textChanged for typing and for setText alike, so OnChange needs no separate call in
    // SetText.
    QObject::connect(As<QLineEdit>(this), &QLineEdit::textChanged, [this] {
        if (FOnChange) Guarded([this] { FOnChange(this); });
    });
}

TEdit::~TEdit() = default;

String TEdit::Text() const {
    return FromQ(As<QLineEdit>(this)->text());
}
void TEdit::SetText(const String& Value) {
    As<QLineEdit>(this)->setText(ToQ(Value));
}

void TEdit::SetPasswordChar(char Value) {
    if (Value == FPasswordChar) return;
    FPasswordChar = Value;
    auto* E = As<QLineEdit>(this);
    if (Value == '\0') {
        E->setEchoMode(QLineEdit::Normal);
        // A null style returns the edit to the application's style, and with it the usual password
        // character.
        E->setStyle(nullptr);
    } else {
        auto* Style = new TPasswordStyle(Value);
        // QWidget::setStyle does not take ownership, so the edit is made the parent to have the
        // style deleted along with it.
        Style->setParent(E); // goes with the edit
        E->setStyle(Style);
        E->setEchoMode(QLineEdit::Password);
    }
}

void TEdit::SetMaxLength(int Value) {
    FMaxLength = Value;
    // Zero or less falls back to 32767, QLineEdit's own default, while MaxLength() still returns
    // the value as given. Qt cuts text already longer than a new limit.
    As<QLineEdit>(this)->setMaxLength(Value > 0 ? Value : 32767);
}

void TEdit::SetReadOnly(bool Value) {
    FReadOnly = Value;
    As<QLineEdit>(this)->setReadOnly(Value);
}

void TEdit::SelectAll() {
    As<QLineEdit>(this)->selectAll();
}

// --- TButton -------------------------------------------------------------------------------------------

TButton::TButton(TComponent* AOwner) : TWinControl(AOwner, Make<QPushButton>()) {
    FWidth = 75;
    FHeight = 25;
    ApplyBounds();
    ApplyTabStop();
    auto* B = As<QPushButton>(this);
    // In a QDialog, Qt would otherwise make push buttons auto-default, and the one with the focus
    // would take over as default; here only SetDefault decides.
    B->setAutoDefault(false);
    // Going through the virtual Click gives a mouse click and a call from code the same path,
    // modal result included.
    QObject::connect(B, &QPushButton::clicked, [this] { Guarded([this] { Click(); }); });
}

TButton::~TButton() = default;

void TButton::SetDefault(bool Value) {
    FDefault = Value;
    As<QPushButton>(this)->setDefault(Value);
}

void TButton::Click() {
    // The form's result is set before the base fires OnClick, so the handler already finds it in
    // place. A button outside any form skips this and just fires OnClick.
    if (FModalResult != mrNone)
        if (TForm* Form = ParentForm()) Form->SetModalResult(FModalResult);
    TWinControl::Click();
}

void TButton::CaptionChanged() {
    As<QPushButton>(this)->setText(ToQ(Caption()));
}

// --- TCheckBox -----------------------------------------------------------------------------------------

TCheckBox::TCheckBox(TComponent* AOwner) : TWinControl(AOwner, Make<QCheckBox>()) {
    FWidth = 97;
    FHeight = 17;
    ApplyBounds();
    ApplyTabStop();
    QObject::connect(As<QCheckBox>(this), &QCheckBox::toggled, [this](bool On) {
        // FChecked is the state already reported; a signal that brings nothing new must not fire
        // OnClick again.
        if (On == FChecked) return;
        FChecked = On;
        Guarded([this] { Click(); });
    });
}

TCheckBox::~TCheckBox() = default;

void TCheckBox::SetChecked(bool Value) {
    if (Value == FChecked) return;
    FChecked = Value;
    {
        // With the widget's signals blocked, the toggled handler stays out of it and the Click
        // below is the only one for this change. FChecked is set beforehand, so a handler that
        // reads Checked() sees the new value.
        const QSignalBlocker Block(As<QCheckBox>(this));
        As<QCheckBox>(this)->setChecked(Value);
    }
    Click();
}

void TCheckBox::CaptionChanged() {
    As<QCheckBox>(this)->setText(ToQ(Caption()));
}

// --- TComboBox -----------------------------------------------------------------------------------------

class TComboBox::TItems : public TItemsList {
    using TItemsList::TItemsList;
};

TComboBox::TComboBox(TComponent* AOwner)
    : TWinControl(AOwner, Make<QComboBox>()), FItems(std::make_unique<TItems>([this] { ItemsChanged(); })) {
    FWidth = 145;
    FHeight = 21;
    auto* C = As<QComboBox>(this);
    C->setEditable(true);
    // Without this, Enter in the edit would add the typed text to the widget's rows, which would
    // then no longer match FItems.
    C->setInsertPolicy(QComboBox::NoInsert);
    C->setCurrentIndex(-1);
    ApplyBounds();
    ApplyTabStop();
    // Qt emits activated only for a choice made by the user, even when the same item is chosen
    // again.
    QObject::connect(C, &QComboBox::activated, [this](int) {
        if (FSyncing) return;
        if (FOnChange) Guarded([this] { FOnChange(this); });
    });
    QObject::connect(C, &QComboBox::editTextChanged, [this](const QString&) {
        if (FSyncing || FStyle == csDropDownList) return;
        auto* Box = As<QComboBox>(this);
        // Choosing an item also changes the edit's text, but only typing marks the line edit as
        // modified. The test leaves the choice to the activated handler, so OnChange does not fire
        // twice for it.
        if (!Box->lineEdit() || !Box->lineEdit()->isModified()) return;
        if (FOnChange) Guarded([this] { FOnChange(this); });
    });
}

// Defined here because the unique_ptr needs the complete TItems, which the header only declares.
TComboBox::~TComboBox() = default;

TStrings& TComboBox::Items() {
    return *FItems;
}

void TComboBox::SetStyle(TComboBoxStyle Value) {
    if (Value == FStyle) return;
    FStyle = Value;
    auto* C = As<QComboBox>(this);
    const int Index = C->currentIndex();
    // Switching editability creates or removes the inner line edit, so the index is put back
    // afterwards, and FSyncing mutes the signals this raises.
    FSyncing = true;
    C->setEditable(Value != csDropDownList);
    if (Value != csDropDownList) C->setInsertPolicy(QComboBox::NoInsert);
    C->setCurrentIndex(Index);
    FSyncing = false;
}

// Rebuilds the rows from FItems, keeping the selection by position, not by text. With index 2
// chosen, a list cut to two items ends at -1; an editable box then gets its former text back,
// since clear() has emptied the edit.
void TComboBox::ItemsChanged() {
    auto* C = As<QComboBox>(this);
    const QString Typed = C->currentText();
    const int Index = C->currentIndex();
    FSyncing = true;
    C->clear();
    for (int I = 0; I < FItems->Count(); ++I) C->addItem(ToQ(FItems->Strings(I)));
    C->setCurrentIndex(Index < C->count() ? Index : -1);
    if (FStyle != csDropDownList && C->currentIndex() < 0) C->setEditText(Typed);
    FSyncing = false;
}

int TComboBox::ItemIndex() const {
    return As<QComboBox>(this)->currentIndex();
}

void TComboBox::SetItemIndex(int Value) {
    auto* C = As<QComboBox>(this);
    FSyncing = true;
    // Any index outside the list means no choice, and an editable box then loses its text too, so
    // that nothing remains of the former item.
    C->setCurrentIndex(Value >= 0 && Value < C->count() ? Value : -1);
    if (C->currentIndex() < 0 && C->isEditable()) C->setEditText(QString());
    FSyncing = false;
}

String TComboBox::Text() const {
    return FromQ(As<QComboBox>(this)->currentText());
}

void TComboBox::SetText(const String& Value) {
    auto* C = As<QComboBox>(this);
    FSyncing = true;
    // findText gives -1 when no item matches, which clears the choice. With the items "Red" and
    // "Blue", setting "blue" finds nothing: a csDropDownList box shows no item, the other styles
    // show "blue" as typed text.
    const int Index = C->findText(ToQ(Value), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (FStyle == csDropDownList) {
        C->setCurrentIndex(Index);
    } else {
        // The index goes first because setting it overwrites the edit's text.
        C->setCurrentIndex(Index);
        C->setEditText(ToQ(Value));
    }
    FSyncing = false;
}

// --- TListBox ------------------------------------------------------------------------------------------

class TListBox::TItems : public TItemsList {
    using TItemsList::TItemsList;
};

TListBox::TListBox(TComponent* AOwner)
    : TWinControl(AOwner, Make<QListWidget>()), FItems(std::make_unique<TItems>([this] { ItemsChanged(); })) {
    FWidth = 121;
    FHeight = 97;
    ApplyBounds();
    ApplyTabStop();
    auto* L = As<QListWidget>(this);
    L->setSelectionMode(QAbstractItemView::SingleSelection);
    QObject::connect(L, &QListWidget::itemClicked, [this](QListWidgetItem*) {
        if (!FSyncing) Guarded([this] { Click(); });
    });
    // Qt's activation covers the double click and, depending on the platform, the Enter key, so
    // both can reach OnDblClick.
    QObject::connect(L, &QListWidget::itemActivated, [this](QListWidgetItem*) {
        if (!FSyncing && FOnDblClick) Guarded([this] { FOnDblClick(this); });
    });
}

TListBox::~TListBox() = default;

TStrings& TListBox::Items() {
    return *FItems;
}

// Same scheme as the combo box: rows are rebuilt from FItems and the selected position is kept if
// it still exists, otherwise nothing is selected.
void TListBox::ItemsChanged() {
    auto* L = As<QListWidget>(this);
    const int Index = L->currentRow();
    FSyncing = true;
    L->clear();
    for (int I = 0; I < FItems->Count(); ++I) L->addItem(ToQ(FItems->Strings(I)));
    L->setCurrentRow(Index < L->count() ? Index : -1);
    FSyncing = false;
}

int TListBox::ItemIndex() const {
    return As<QListWidget>(this)->currentRow();
}

void TListBox::SetItemIndex(int Value) {
    auto* L = As<QListWidget>(this);
    FSyncing = true;
    // An index outside the list, -1 included, clears the selection.
    L->setCurrentRow(Value >= 0 && Value < L->count() ? Value : -1);
    FSyncing = false;
}

// --- TGroupBox -----------------------------------------------------------------------------------------

TGroupBox::TGroupBox(TComponent* AOwner) : TWinControl(AOwner, Make<QGroupBox>()) {
    FWidth = 185;
    FHeight = 105;
    // The box only groups other controls, so it is taken out of the tab order before ApplyTabStop
    // passes the setting on.
    SetTabStop(false);
    ApplyBounds();
    ApplyTabStop();
}

TGroupBox::~TGroupBox() = default;

void TGroupBox::CaptionChanged() {
    As<QGroupBox>(this)->setTitle(ToQ(Caption()));
}

} // namespace orvan
