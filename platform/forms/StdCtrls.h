// The standard controls: labels with accelerators, edits, buttons with modal results, check boxes,
// combo and list boxes, group boxes. Each stands on the matching Qt widget.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/forms/Controls.h"
#include "platform/rtl/Export.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"

namespace orvan {

// A text. An '&' in the caption marks the next letter as the accelerator (Alt and the letter focus
// FocusControl); "&&" is an '&'. With AutoSize the label takes the size of its text in its font.
class ORVAN_API TLabel : public TControl {
public:
    explicit TLabel(TComponent* AOwner);
    ~TLabel() override;

    TWinControl* FocusControl() const { return FFocusControl; }
    void SetFocusControl(TWinControl* Value);
    bool ShowAccelChar() const { return FShowAccelChar; }
    void SetShowAccelChar(bool Value);
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool Value);
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool Value);

protected:
    void CaptionChanged() override;
    void FontChanged() override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    void UpdateText();
    void AdjustBounds();
    TWinControl* FFocusControl = nullptr;
    bool FShowAccelChar = true;
    bool FAutoSize = true;
    bool FWordWrap = false;
};

// A one-line text entry. A PasswordChar other than '\0' shows every character as that one.
class ORVAN_API TEdit : public TWinControl {
public:
    explicit TEdit(TComponent* AOwner);
    ~TEdit() override;

    String Text() const;
    void SetText(const String& Value);
    char PasswordChar() const { return FPasswordChar; }
    void SetPasswordChar(char Value);
    int MaxLength() const { return FMaxLength; }
    // 0: no limit.
    void SetMaxLength(int Value);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value);
    void SelectAll();
    // After every change of the text, by the user or by SetText.
    const TNotifyEvent& OnChange() const { return FOnChange; }
    void SetOnChange(TNotifyEvent Value) { FOnChange = std::move(Value); }

private:
    char FPasswordChar = '\0';
    int FMaxLength = 0;
    bool FReadOnly = false;
    TNotifyEvent FOnChange;
};

// A push button. Click sets the form's ModalResult to the button's ModalResult (when not mrNone),
// then fires OnClick. Enter in the form clicks the Default button (unless another button has the
// focus), Escape the Cancel button.
class ORVAN_API TButton : public TWinControl {
public:
    explicit TButton(TComponent* AOwner);
    ~TButton() override;

    bool Default() const { return FDefault; }
    void SetDefault(bool Value);
    bool Cancel() const { return FCancel; }
    void SetCancel(bool Value) { FCancel = Value; }
    TModalResult ModalResult() const { return FModalResult; }
    void SetModalResult(TModalResult Value) { FModalResult = Value; }
    void Click() override;

protected:
    void CaptionChanged() override;

private:
    bool FDefault = false;
    bool FCancel = false;
    TModalResult FModalResult = mrNone;
};

// A box that can be checked. Changing Checked, by the user or by SetChecked, fires OnClick.
class ORVAN_API TCheckBox : public TWinControl {
public:
    explicit TCheckBox(TComponent* AOwner);
    ~TCheckBox() override;

    bool Checked() const { return FChecked; }
    void SetChecked(bool Value);

protected:
    void CaptionChanged() override;

private:
    bool FChecked = false;
};

enum TComboBoxStyle : std::uint8_t { csDropDown, csSimple, csDropDownList };

// A drop-down list: csDropDownList only chooses among Items, csDropDown also takes typed text.
// Setting ItemIndex or Text from code fires no OnChange; the user's choice does.
class ORVAN_API TComboBox : public TWinControl {
public:
    explicit TComboBox(TComponent* AOwner);
    ~TComboBox() override;

    TStrings& Items();
    TComboBoxStyle Style() const { return FStyle; }
    void SetStyle(TComboBoxStyle Value);
    // -1: none.
    int ItemIndex() const;
    void SetItemIndex(int Value);
    // The edit's text (csDropDown) or the chosen item's; setting it chooses the item of that text
    // (exactly) in a list, and with none there chooses nothing.
    String Text() const;
    void SetText(const String& Value);
    const TNotifyEvent& OnChange() const { return FOnChange; }
    void SetOnChange(TNotifyEvent Value) { FOnChange = std::move(Value); }

private:
    class TItems;
    void ItemsChanged();
    std::unique_ptr<TItems> FItems;
    TComboBoxStyle FStyle = csDropDown;
    TNotifyEvent FOnChange;
    bool FSyncing = false;
};

// A list to choose one item from. OnClick when the user chooses, OnDblClick on a double click.
class ORVAN_API TListBox : public TWinControl {
public:
    explicit TListBox(TComponent* AOwner);
    ~TListBox() override;

    TStrings& Items();
    int ItemIndex() const;
    void SetItemIndex(int Value);
    const TNotifyEvent& OnDblClick() const { return FOnDblClick; }
    void SetOnDblClick(TNotifyEvent Value) { FOnDblClick = std::move(Value); }

protected:
    void ItemsChanged();

private:
    class TItems;
    std::unique_ptr<TItems> FItems;
    TNotifyEvent FOnDblClick;
    bool FSyncing = false;
};

// A framed box with a caption that groups controls; its children are placed from its top left.
class ORVAN_API TGroupBox : public TWinControl {
public:
    explicit TGroupBox(TComponent* AOwner);
    ~TGroupBox() override;

protected:
    void CaptionChanged() override;
    bool AcceptsFocus() const override { return false; }
};

} // namespace orvan
