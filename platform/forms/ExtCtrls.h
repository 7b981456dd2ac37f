// Panels (a plain or bevelled area that parents controls, often aligned to an edge of its parent) and
// bevels (a sunken or raised line or frame drawn on the parent).
#pragma once

#include <cstdint>

#include "platform/forms/Controls.h"
#include "platform/rtl/Export.h"

namespace orvan {

enum TPanelBevel : std::uint8_t { bvNone, bvLowered, bvRaised, bvSpace };

// A panel; its caption is drawn in its middle.
class ORVAN_API TPanel : public TWinControl {
public:
    explicit TPanel(TComponent* AOwner);
    ~TPanel() override;

    TPanelBevel BevelOuter() const { return FBevelOuter; }
    void SetBevelOuter(TPanelBevel Value);
    TPanelBevel BevelInner() const { return FBevelInner; }
    void SetBevelInner(TPanelBevel Value);

protected:
    void CaptionChanged() override;
    bool AcceptsFocus() const override { return false; }

private:
    friend class TPanelWidget;
    TPanelBevel FBevelOuter = bvRaised;
    TPanelBevel FBevelInner = bvNone;
};

enum TBevelShape : std::uint8_t { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer };
enum TBevelStyle : std::uint8_t { bsLowered, bsRaised };

// A bevel: nothing but the lines of its Shape in its Style.
class ORVAN_API TBevel : public TControl {
public:
    explicit TBevel(TComponent* AOwner);
    ~TBevel() override;

    TBevelShape Shape() const { return FShape; }
    void SetShape(TBevelShape Value);
    TBevelStyle Style() const { return FStyle; }
    void SetStyle(TBevelStyle Value);

private:
    friend class TBevelWidget;
    TBevelShape FShape = bsBox;
    TBevelStyle FStyle = bsLowered;
};

} // namespace orvan
