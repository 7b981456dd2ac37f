// TPanel and TBevel: widgets that paint the platform's bevels in the palette's light and dark shades.
#include "platform/forms/ExtCtrls.h"

#include <QPainter>
#include <QWidget>

#include "platform/forms/FormsQt.hpp"

namespace orvan {

namespace {

// Draws the two-tone frame of a raised (light top left) or lowered (dark top left) bevel.
void DrawFrame(QPainter& P, const QRect& R, bool Raised, const QPalette& Pal) {
    const QColor TopLeft = Raised ? Pal.color(QPalette::Light) : Pal.color(QPalette::Dark);
    const QColor BottomRight = Raised ? Pal.color(QPalette::Dark) : Pal.color(QPalette::Light);
    P.setPen(TopLeft);
    P.drawLine(R.topLeft(), R.topRight());
    P.drawLine(R.topLeft(), R.bottomLeft());
    P.setPen(BottomRight);
    // These two sides are drawn last and run through both shared corners, so the top right and
    // bottom left pixels take the BottomRight shade.
    P.drawLine(R.bottomLeft(), R.bottomRight());
    P.drawLine(R.topRight(), R.bottomRight());
}

} // namespace

// Keeps no copy of the panel's state: each paint reads the bevels and the caption through Panel,
// so that pointer has to be set before the first paint event arrives.
class TPanelWidget : public QWidget {
public:
    TPanel* Panel = nullptr;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter P(this);
        P.fillRect(rect(), palette().color(QPalette::Window));
        QRect R = rect().adjusted(0, 0, -1, -1);
        // The outer bevel is handled first, and a value other than bvNone moves R in by one pixel,
        // so the inner frame lands inside the outer one. bvSpace draws nothing but still takes its
        // pixel: with bvSpace outside and bvLowered inside, the frame starts at pixel 1.
        for (TPanelBevel B : {Panel->FBevelOuter, Panel->FBevelInner}) {
            if (B == bvLowered || B == bvRaised) DrawFrame(P, R, B == bvRaised, palette());
            if (B != bvNone) R.adjust(1, 1, -1, -1);
        }
        if (!Panel->Caption().empty()) {
            P.setPen(palette().color(QPalette::WindowText));
            // Centred in the whole widget, not in what is left of R, so changing the bevels does
            // not shift the text.
            P.drawText(rect(), Qt::AlignCenter, formsqt::StripAccelerators(formsqt::ToQ(Panel->Caption())));
        }
    }
};

class TBevelWidget : public QWidget {
public:
    TBevel* Bevel = nullptr;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter P(this);
        const QColor Dark = palette().color(QPalette::Dark), Light = palette().color(QPalette::Light);
        const bool Raised = Bevel->FStyle == bsRaised;
        const QColor First = Raised ? Light : Dark, Second = Raised ? Dark : Light;
        const int W = width(), H = height();
        // Paints rows Y and Y + 1 in opposite shades; dark above light looks cut in, light above
        // dark looks raised.
        auto HLine = [&](int Y) {
            P.setPen(First);
            P.drawLine(0, Y, W - 1, Y);
            P.setPen(Second);
            P.drawLine(0, Y + 1, W - 1, Y + 1);
        };
        auto VLine = [&](int X) {
            P.setPen(First);
            P.drawLine(X, 0, X, H - 1);
            P.setPen(Second);
            P.drawLine(X + 1, 0, X + 1, H - 1);
        };
        switch (Bevel->FShape) {
        case bsBox:
            DrawFrame(P, rect().adjusted(0, 0, -1, -1), Raised, palette());
            break;
        case bsFrame:
            // Two frames one pixel apart with opposite shading: bsLowered gives a groove, bsRaised
            // a ridge.
            DrawFrame(P, rect().adjusted(0, 0, -2, -2), Raised, palette());
            DrawFrame(P, rect().adjusted(1, 1, -1, -1), !Raised, palette());
            break;
        case bsTopLine:
            HLine(0);
            break;
        case bsBottomLine:
            // The line is two pixels thick, so it starts at H - 2: with H = 50 it fills rows 48
            // and 49.
            HLine(H - 2);
            break;
        case bsLeftLine:
            VLine(0);
            break;
        case bsRightLine:
            VLine(W - 2);
            break;
        case bsSpacer:
            break;
        }
    }
};

namespace {
// Runs inside the constructors' base initialisers, because Qt needs its application object to
// exist before a widget is constructed.
template <class W> W* Make() {
    formsqt::EnsureApplication();
    return new W();
}
} // namespace

TPanel::TPanel(TComponent* AOwner) : TWinControl(AOwner, Make<TPanelWidget>()) {
    static_cast<TPanelWidget*>(Handle())->Panel = this;
    FWidth = 185;
    FHeight = 41;
    SetTabStop(false);
    ApplyBounds();
    ApplyTabStop();
}

TPanel::~TPanel() = default;

void TPanel::SetBevelOuter(TPanelBevel Value) {
    FBevelOuter = Value;
    // update() only schedules a repaint; paintEvent reads the new value later, and several changes
    // in a row can share one paint.
    Handle()->update();
}
void TPanel::SetBevelInner(TPanelBevel Value) {
    FBevelInner = Value;
    Handle()->update();
}
void TPanel::CaptionChanged() {
    Handle()->update();
}

TBevel::TBevel(TComponent* AOwner) : TControl(AOwner, Make<TBevelWidget>()) {
    static_cast<TBevelWidget*>(Handle())->Bevel = this;
    // Mouse events pass through to the widgets beneath, so a bevel laid over other controls does
    // not block them.
    Handle()->setAttribute(Qt::WA_TransparentForMouseEvents);
    FWidth = 50;
    FHeight = 50;
    ApplyBounds();
}

TBevel::~TBevel() = default;

void TBevel::SetShape(TBevelShape Value) {
    FShape = Value;
    Handle()->update();
}
void TBevel::SetStyle(TBevelStyle Value) {
    FStyle = Value;
    Handle()->update();
}

} // namespace orvan
