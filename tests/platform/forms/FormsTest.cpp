// TForm on real widgets: modal results from buttons and keys, closing rules, frame metrics, alignment,
// tab order, accelerators, password edits, fonts, and worker threads' synchronised calls served while
// a modal form waits.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <memory>

#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Forms.h"
#include "platform/forms/StdCtrls.h"
#include "platform/rtl/Application.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Threads.h"
#include "tests/support/CaseName.h"
#include "tests/support/ModalDriver.h"

using namespace orvan;
using orvan::test::OnNextModal;
using orvan::test::TypeInto;

namespace {

// A dialog of the usual shape: a name edit, a password edit with their labels, OK (default, mrOk) and
// Cancel (cancel, mrCancel).
struct TDialog {
    // The form owns every control that Make creates, so the raw pointers below stay valid as long
    // as Form does and must not outlive it. Nothing here deletes them separately.
    std::unique_ptr<TForm> Form = std::make_unique<TForm>(nullptr);
    TLabel* lblName;
    TEdit* edName;
    TLabel* lblPassword;
    TEdit* edPassword;
    TButton* btnOK;
    TButton* btnCancel;

    // The order of creation matters: no tab order is set, and the SelectNext test counts on
    // edPassword coming straight after edName.
    TDialog() {
        Form->SetBorderStyle(bsDialog);
        Form->SetClientWidth(240);
        Form->SetClientHeight(120);
        Form->SetCaption("Test dialog");
        lblName = Make<TLabel>(8, 10);
        lblName->SetCaption("&Name:");
        edName = Make<TEdit>(80, 8, 150, 21);
        // Ties the label's Alt key to the edit. The accelerator test presses Alt+N and Alt+P and
        // expects the focus to land on these controls.
        lblName->SetFocusControl(edName);
        lblPassword = Make<TLabel>(8, 38);
        lblPassword->SetCaption("&Password:");
        edPassword = Make<TEdit>(80, 36, 150, 21);
        edPassword->SetPasswordChar('*');
        lblPassword->SetFocusControl(edPassword);
        btnOK = Make<TButton>(80, 80, 75, 23);
        btnOK->SetCaption("OK");
        btnOK->SetDefault(true);
        btnOK->SetModalResult(mrOk);
        btnCancel = Make<TButton>(160, 80, 75, 23);
        btnCancel->SetCaption("Cancel");
        btnCancel->SetCancel(true);
        btnCancel->SetModalResult(mrCancel);
    }
    // The form is both owner, which governs lifetime, and parent, which governs placement. A
    // negative W or H keeps the size the control already has; the labels rely on this because they
    // size themselves to their text.
    template <class C> C* Make(int L, int T, int W = -1, int H = -1) {
        auto* Control = new C(Form.get());
        Control->SetParent(Form.get());
        Control->SetBounds(L, T, W < 0 ? Control->Width() : W, H < 0 ? Control->Height() : H);
        return Control;
    }
};

// One way of closing the form. Act runs inside the modal loop, after "alice" has been typed, and
// Expected is what ShowModal must then return.
struct TCloseCase {
    const char* How;
    std::function<void(TDialog&)> Act;
    TModalResult Expected;
};
// GoogleTest finds this overload through the argument's type, and PrintedCaseName builds the case
// name from its output. Case 5, "the window's close box", becomes "05_the_window_s_close_box",
// since the apostrophe counts as a gap.
void PrintTo(const TCloseCase& C, std::ostream* Os) {
    *Os << C.How;
}

class FormModalResult : public testing::TestWithParam<TCloseCase> {};

TEST_P(FormModalResult, ShowModalAnswersWhatClosedTheForm) {
    TDialog D;
    bool Shown = false;
    D.Form->SetOnShow([&](TObject*) { Shown = true; });
    // The script has to be registered first, because ShowModal blocks until the form closes.
    // Typing before Act lets the test check that the text is still readable once the form is gone
    // from the screen.
    OnNextModal([&](TForm&) {
        TypeInto(D.edName->Handle(), "alice");
        GetParam().Act(D);
    });
    EXPECT_EQ(D.Form->ShowModal(), GetParam().Expected);
    EXPECT_TRUE(Shown);
    EXPECT_EQ(D.edName->Text(), "alice");
    // Closing hides the form but does not destroy it, so both the form's own flag and the Qt
    // widget can still be asked.
    EXPECT_FALSE(D.Form->Visible());
    EXPECT_FALSE(D.Form->Handle()->isVisible());
}

// The position in this array is the number that starts the case name, so a case inserted in the
// middle renames those after it.
const TCloseCase CloseCases[] = {
    {"Enter in an edit clicks the default button",
     [](TDialog& D) { QTest::keyClick(D.edName->Handle(), Qt::Key_Return); }, mrOk},
    {"Escape clicks the cancel button", [](TDialog& D) { QTest::keyClick(D.edName->Handle(), Qt::Key_Escape); },
     mrCancel},
    {"a mouse click on OK", [](TDialog& D) { QTest::mouseClick(D.btnOK->Handle(), Qt::LeftButton); }, mrOk},
    {"a mouse click on Cancel", [](TDialog& D) { QTest::mouseClick(D.btnCancel->Handle(), Qt::LeftButton); },
     mrCancel},
    {"Enter on the focused Cancel button clicks it, not the default",
     [](TDialog& D) {
         // The focus has to move first: with it still in the edit, Enter would click the default
         // button and give mrOk.
         D.btnCancel->SetFocus();
         QTest::keyClick(D.btnCancel->Handle(), Qt::Key_Return);
     },
     mrCancel},
    {"the window's close box", [](TDialog& D) { D.Form->Handle()->close(); }, mrCancel},
    {"Close from code", [](TDialog& D) { D.Form->Close(); }, mrCancel},
    {"a modal result set from code", [](TDialog& D) { D.Form->SetModalResult(mrRetry); }, mrRetry},
};
INSTANTIATE_TEST_SUITE_P(Ways, FormModalResult, testing::ValuesIn(CloseCases), orvan::test::PrintedCaseName());

TEST(Form, EscapeWithoutCancelButtonLeavesTheFormOpen) {
    TDialog D;
    // OK remains the only button that can end the dialog, and Escape has nothing left to click.
    D.btnCancel->SetCancel(false);
    bool StillOpen = false;
    OnNextModal([&](TForm& F) {
        QTest::keyClick(D.edName->Handle(), Qt::Key_Escape);
        StillOpen = F.Handle()->isVisible() && F.ModalResult() == mrNone;
        // Ends the loop with a result other than mrCancel. If this click were missing, the
        // driver's own timeout would cancel the form and the mrOk check would fail.
        QTest::mouseClick(D.btnOK->Handle(), Qt::LeftButton);
    });
    EXPECT_EQ(D.Form->ShowModal(), mrOk);
    EXPECT_TRUE(StillOpen);
}

TEST(Form, CloseActionNoneKeepsTheModalFormOpenUntilAllowed) {
    TDialog D;
    int Closes = 0;
    // Runs for each attempt to close. The first, from OK, is refused, which must also put the
    // modal result back to mrNone; the second, from Cancel, goes through, so ShowModal answers
    // mrCancel and Closes ends at 2.
    D.Form->SetOnClose([&](TObject*, TCloseAction& Action) {
        if (++Closes == 1) Action = caNone;
    });
    bool OpenAfterFirst = false;
    OnNextModal([&](TForm& F) {
        QTest::mouseClick(D.btnOK->Handle(), Qt::LeftButton);
        // Once the loop has seen the first close refused:
        QTimer::singleShot(20, [&] {
            OpenAfterFirst = F.Handle()->isVisible() && F.ModalResult() == mrNone;
            QTest::mouseClick(D.btnCancel->Handle(), Qt::LeftButton);
        });
    });
    EXPECT_EQ(D.Form->ShowModal(), mrCancel);
    EXPECT_EQ(Closes, 2);
    EXPECT_TRUE(OpenAfterFirst);
}

TEST(Form, ShowModalOfAShownFormRaises) {
    TDialog D;
    D.Form->Show();
    EXPECT_THROW(D.Form->ShowModal(), EInvalidOperation);
    // The refused ShowModal leaves the form shown as before, so it is hidden here before the
    // dialog is destroyed.
    D.Form->Hide();
}

TEST(Form, ButtonClickSetsModalResultBeforeItsOnClickRuns) {
    TDialog D;
    // Starts at a value different from mrOk, so the check also fails if the click handler does not
    // run at all.
    TModalResult SeenInClick = -1;
    D.btnOK->SetOnClick([&](TObject*) { SeenInClick = D.Form->ModalResult(); });
    OnNextModal([&](TForm&) { QTest::mouseClick(D.btnOK->Handle(), Qt::LeftButton); });
    EXPECT_EQ(D.Form->ShowModal(), mrOk);
    EXPECT_EQ(SeenInClick, mrOk);
}

// --- frame, client area, alignment -----------------------------------------------------------------

TEST(Form, DialogFrameAddsToTheClientAreaAsThePlatformCountsIt) {
    TForm Form(nullptr);
    Form.SetBorderStyle(bsDialog);
    // The dialog frame adds 6 to the width and 25 to the height: 313 + 6 = 319 and 310 + 25 = 335.
    // Backwards, an outer height of 151 leaves 151 - 25 = 126 for the client area.
    Form.SetClientWidth(313);
    Form.SetClientHeight(310);
    EXPECT_EQ(Form.Width(), 319);
    EXPECT_EQ(Form.Height(), 335);
    Form.SetHeight(151);
    EXPECT_EQ(Form.ClientHeight(), 126);
    // The Qt widget has the size of the client area, without the frame that Width and Height
    // count.
    EXPECT_EQ(Form.Handle()->height(), 126);
    EXPECT_EQ(Form.Handle()->width(), 313);
}

TEST(Form, ScreenCenterPlacesTheWholeWindowInTheMiddleWhenShown) {
    TDialog D;
    D.Form->SetPosition(poScreenCenter);
    D.Form->SetBounds(0, 0, 300, 200);
    QRect Area;
    OnNextModal([&](TForm& F) {
        Area = QGuiApplication::primaryScreen()->availableGeometry();
        F.SetModalResult(mrOk);
    });
    D.Form->ShowModal();
    // The 300 by 200 set above is the outer size, frame included. In an available area of 1024 by
    // 768 at the origin, Left would be 362 and Top 284.
    EXPECT_EQ(D.Form->Left(), Area.x() + (Area.width() - 300) / 2);
    EXPECT_EQ(D.Form->Top(), Area.y() + (Area.height() - 200) / 2);
    // Designed: where it was put.
    D.Form->SetPosition(poDesigned);
    D.Form->SetBounds(10, 20, 300, 200);
    OnNextModal([&](TForm& F) { F.SetModalResult(mrOk); });
    D.Form->ShowModal();
    EXPECT_EQ(D.Form->Left(), 10);
    EXPECT_EQ(D.Form->Top(), 20);
    // For a window, Qt's pos() includes the frame, so it can be compared directly with Left and
    // Top.
    EXPECT_EQ(D.Form->Handle()->pos(), QPoint(10, 20));
}

TEST(Form, BottomAlignedPanelFollowsTheClientHeight) {
    TForm Form(nullptr);
    Form.SetBorderStyle(bsDialog);
    Form.SetClientWidth(313);
    Form.SetClientHeight(310);
    auto* Panel = new TPanel(&Form);
    Panel->SetParent(&Form);
    Panel->SetBounds(0, 271, 313, 39);
    Panel->SetAlign(alBottom);
    // The panel keeps its height of 39 and sits at the client's lower edge: 310 - 39 = 271. An
    // outer height of 151 gives a client height of 126, so it moves to 126 - 39 = 87.
    EXPECT_EQ(Panel->Top(), 271);
    Form.SetHeight(151);
    EXPECT_EQ(Panel->Top(), 87);
    EXPECT_EQ(Panel->Width(), 313);
    EXPECT_EQ(Panel->Handle()->geometry(), QRect(0, 87, 313, 39));
    // A hidden panel gives up its space. Fill therefore gets all that Top leaves, 126 - 20 = 106;
    // with the bottom panel still visible it would be 67.
    Panel->SetVisible(false);
    auto* Top = new TPanel(&Form);
    Top->SetParent(&Form);
    Top->SetHeight(20);
    Top->SetAlign(alTop);
    auto* Fill = new TPanel(&Form);
    Fill->SetParent(&Form);
    Fill->SetAlign(alClient);
    EXPECT_EQ(Fill->Handle()->geometry(), QRect(0, 20, 313, 106));
}

TEST(Form, FontMapsToTheSansFontAtTheSameHeight) {
    TDialog D;
    // A negative Height is the character height in pixels, so -11 must arrive as pixel size 11 in
    // controls that take their font from the form.
    D.Form->Font().SetHeight(-11);
    EXPECT_EQ(D.edName->Handle()->font().pixelSize(), 11);
    EXPECT_EQ(QFontInfo(D.lblName->Handle()->font()).styleHint(), QFont::SansSerif);
    D.Form->Font().SetHeight(-16);
    EXPECT_EQ(D.edName->Handle()->font().pixelSize(), 16);
    EXPECT_EQ(D.edName->Font().Height(), -16);
    // An auto-sized label is as high as a line of its font.
    EXPECT_EQ(D.lblName->Height(), QFontMetrics(D.lblName->Handle()->font()).height());
    // A control with its own font keeps it.
    D.edPassword->Font().SetHeight(-20);
    // Setting the edit's own font has switched its ParentFont off, so this change reaches edName
    // but leaves edPassword at 20.
    D.Form->Font().SetHeight(-12);
    EXPECT_EQ(D.edPassword->Handle()->font().pixelSize(), 20);
    EXPECT_FALSE(D.edPassword->ParentFont());
    EXPECT_EQ(D.edName->Handle()->font().pixelSize(), 12);
}

// --- focus, tab order, accelerators -----------------------------------------------------------------

TEST(Form, TabWalksTheTabOrderIntoGroupsAndSkipsNonTabStops) {
    TForm Form(nullptr);
    // The parent decides which tab order a control belongs to: SetTabOrder counts within the group
    // or within the form, not across both.
    auto Add = [&](TWinControl* C, TWinControl* Parent, int Top) {
        C->SetParent(Parent);
        C->SetTop(Top);
        return C;
    };
    auto* Group = static_cast<TGroupBox*>(Add(new TGroupBox(&Form), &Form, 0));
    Group->SetHeight(120);
    auto* A = static_cast<TEdit*>(Add(new TEdit(&Form), Group, 20));
    auto* B = static_cast<TEdit*>(Add(new TEdit(&Form), Group, 50));
    auto* Skipped = static_cast<TButton*>(Add(new TButton(&Form), Group, 80));
    Skipped->SetTabStop(false);
    auto* Ok = static_cast<TButton*>(Add(new TButton(&Form), &Form, 150));
    B->SetTabOrder(0); // B before A within the group
    Group->SetTabOrder(1); // the group after the OK button
    // The group is replaced by its tab stops in their own order. Neither the group itself nor the
    // button without a tab stop appears.
    EXPECT_EQ(Form.TabStops(), (std::vector<TWinControl*>{Ok, B, A}));

    std::vector<TWinControl*> Seen;
    OnNextModal([&](TForm& F) {
        // The active control is noted before each Tab, so the first entry is the control focused
        // on showing, and the fourth proves that the walk wraps from A back to Ok.
        for (int I = 0; I < 4; ++I) {
            Seen.push_back(F.ActiveControl());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        F.SetModalResult(mrOk);
    });
    Form.ShowModal();
    EXPECT_EQ(Seen, (std::vector<TWinControl*>{Ok, B, A, Ok}));
    // Without a tab stop the button can still take the focus from a mouse click, only not from the
    // Tab key.
    EXPECT_EQ(Skipped->Handle()->focusPolicy(), Qt::ClickFocus);
}

TEST(Form, ActiveControlSetBeforeShowingGetsTheFocus) {
    TDialog D;
    D.Form->SetActiveControl(D.edPassword);
    TWinControl* Focused = nullptr;
    OnNextModal([&](TForm& F) {
        Focused = F.ActiveControl();
        F.SetModalResult(mrOk);
    });
    D.Form->ShowModal();
    EXPECT_EQ(Focused, D.edPassword);
}

TEST(Form, SelectNextInOnShowMovesToTheFollowingTabStop) {
    TDialog D;
    // OnShow runs before the driver's script, so the script sees whether the focus chosen here
    // survives the rest of the showing.
    D.Form->SetOnShow([&](TObject*) { D.Form->SelectNext(D.edName, true, true); });
    TWinControl* Focused = nullptr;
    OnNextModal([&](TForm& F) {
        Focused = F.ActiveControl();
        F.SetModalResult(mrOk);
    });
    D.Form->ShowModal();
    EXPECT_EQ(Focused, D.edPassword);
}

TEST(Form, LabelAcceleratorFocusesItsControl) {
    TDialog D;
    TWinControl* AfterAltP = nullptr;
    TWinControl* AfterAltN = nullptr;
    OnNextModal([&](TForm& F) {
        // The key goes to the form's widget, not to an edit, so the form has to find the label.
        // Alt+P comes first so that Alt+N must then move the focus back.
        QTest::keyClick(F.Handle(), Qt::Key_P, Qt::AltModifier);
        AfterAltP = F.ActiveControl();
        QTest::keyClick(F.Handle(), Qt::Key_N, Qt::AltModifier);
        AfterAltN = F.ActiveControl();
        F.SetModalResult(mrOk);
    });
    D.Form->ShowModal();
    EXPECT_EQ(AfterAltP, D.edPassword);
    EXPECT_EQ(AfterAltN, D.edName);
}

TEST(Label, AcceleratorMarkIsNotShownAsText) {
    TForm Form(nullptr);
    auto* L = new TLabel(&Form);
    L->SetParent(&Form);
    // A single & marks the next character as the accelerator and && stands for one literal &,
    // hence "Start & stop". With ShowAccelChar off the caption is shown unchanged, and the label's
    // width must follow the longer text.
    L->SetCaption("Sta&rt && stop");
    auto* Q = static_cast<QLabel*>(L->Handle());
    EXPECT_EQ(Q->text(), QString("Start & stop"));
    L->SetShowAccelChar(false);
    EXPECT_EQ(Q->text(), QString("Sta&rt && stop"));
    EXPECT_EQ(L->Width(), QFontMetrics(Q->font()).horizontalAdvance("Sta&rt && stop"));
}

TEST(Label, FocusControlIsClearedWhenItGoes) {
    TForm Form(nullptr);
    auto* L = new TLabel(&Form);
    auto* E = new TEdit(&Form);
    L->SetParent(&Form);
    E->SetParent(&Form);
    L->SetCaption("&Name:");
    L->SetFocusControl(E);
    // The edit goes before its owner and before the label that refers to it. The label must drop
    // both its own reference and the Qt buddy, or a later accelerator would reach a deleted
    // control.
    delete E;
    EXPECT_EQ(L->FocusControl(), nullptr);
    EXPECT_EQ(static_cast<QLabel*>(L->Handle())->buddy(), nullptr);
}

TEST(Edit, PasswordCharMasksWhatIsTypedButTextIsTheRealText) {
    TDialog D;
    auto* Q = static_cast<QLineEdit*>(D.edPassword->Handle());
    EXPECT_EQ(Q->echoMode(), QLineEdit::Password);
    // The mask character is supplied through the widget's style, so it is asked for there, with
    // the widget passed along.
    EXPECT_EQ(Q->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, Q), '*');
    QTest::keyClicks(Q, "s3cret");
    EXPECT_EQ(D.edPassword->Text(), "s3cret");
    EXPECT_EQ(Q->displayText(), QString("******"));
    // A zero character turns masking off, and the text already typed becomes visible.
    D.edPassword->SetPasswordChar('\0');
    EXPECT_EQ(Q->displayText(), QString("s3cret"));
}

TEST(ComboBox, ItemsFollowTheListAndOnlyTheUsersChoiceFiresOnChange) {
    TForm Form(nullptr);
    auto* C = new TComboBox(&Form);
    C->SetParent(&Form);
    C->SetStyle(csDropDownList);
    int Changes = 0;
    C->SetOnChange([&](TObject*) { ++Changes; });
    C->Items().Add("one");
    C->Items().Add("two");
    C->Items().Add("three");
    auto* Q = static_cast<QComboBox*>(C->Handle());
    EXPECT_EQ(Q->count(), 3);
    C->SetItemIndex(1);
    EXPECT_EQ(C->Text(), "two");
    // Setting the text selects the item that matches it; a text that is not in the list leaves no
    // selection, index -1. None of these changes from code may fire OnChange.
    C->SetText("three");
    EXPECT_EQ(C->ItemIndex(), 2);
    C->SetText("none of them");
    EXPECT_EQ(C->ItemIndex(), -1);
    EXPECT_EQ(Changes, 0);
    C->Items().SetStrings(0, "uno");
    EXPECT_EQ(Q->itemText(0), QString("uno"));
    // Selects a known item first, so that one press of Down moves from 0 to 1 and counts as the
    // single change made by the user.
    C->SetItemIndex(0);
    OnNextModal([&](TForm& F) {
        C->SetFocus();
        QTest::keyClick(Q, Qt::Key_Down);
        F.SetModalResult(mrOk);
    });
    Form.ShowModal();
    EXPECT_EQ(C->ItemIndex(), 1);
    EXPECT_EQ(Changes, 1);
}

TEST(CheckBox, SettingCheckedFiresOnClickOnce) {
    TForm Form(nullptr);
    auto* C = new TCheckBox(&Form);
    C->SetParent(&Form);
    int Clicks = 0;
    C->SetOnClick([&](TObject*) { ++Clicks; });
    C->SetChecked(true);
    // The box is already checked, so this is no change and must not count as another click.
    C->SetChecked(true);
    EXPECT_EQ(Clicks, 1);
    C->SetCaption("&Null value");
    Form.Show();
    // Clicks near the left edge at half height, where the check box itself is drawn. The click
    // unchecks it and brings the count to 2.
    QTest::mouseClick(C->Handle(), Qt::LeftButton, {}, QPoint(6, C->Height() / 2));
    Form.Hide();
    EXPECT_FALSE(C->Checked());
    EXPECT_EQ(Clicks, 2);
}

// --- threads ---------------------------------------------------------------------------------------

class TClosingThread : public TThread {
public:
    // Only a reference is kept, so the form must outlive the thread. The tests declare the thread
    // after the dialog, which destroys it first.
    explicit TClosingThread(TForm& AForm) : Form(AForm) {}
    // Waits here, while Form and RanInMainThread still exist, because Execute uses both from its
    // synchronised call.
    ~TClosingThread() override {
        Terminate();
        WaitFor();
    }
    TForm& Form;
    std::atomic<bool> RanInMainThread{false};

protected:
    void Execute() override {
        Synchronize([this] {
            // Set before the modal result, so the flag already holds its final value when
            // ShowModal returns.
            RanInMainThread = IsMainThread();
            Form.SetModalResult(mrOk);
        });
    }
};

TEST(Form, SynchronisedCallsOfAThreadRunWhileAModalFormWaits) {
    TDialog D;
    TClosingThread Thread(*D.Form);
    // Started from inside the modal loop, the thread depends on that loop to run its call. Nothing
    // else in the test sets mrOk, so the result shows that the call was served.
    OnNextModal([&](TForm&) { Thread.Start(); });
    EXPECT_EQ(D.Form->ShowModal(), mrOk);
    EXPECT_TRUE(Thread.RanInMainThread);
}

TEST(Form, ApplicationLoopRunsUntilTheMainFormClosesAndServesThreads) {
    TDialog D;
    TClosingThread Thread(*D.Form);
    // The thread's call closes nothing here (the form is not modal); the timer closes the main form
    // once the call has run.
    QTimer::singleShot(0, [&] { Thread.Start(); });
    // Checks every 5 ms whether the thread's call has run. It stops before closing the form and
    // uses deleteLater, since it cannot be deleted directly while its own timeout is being
    // handled.
    auto* Poll = new QTimer(QApplication::instance());
    QObject::connect(Poll, &QTimer::timeout, [&, Poll] {
        if (!Thread.RanInMainThread) return;
        Poll->stop();
        Poll->deleteLater();
        D.Form->Close();
    });
    Poll->start(5);
    EXPECT_EQ(RunApplication(*D.Form), 0);
    EXPECT_TRUE(Thread.RanInMainThread);
    EXPECT_FALSE(D.Form->Visible());
}

TEST(Form, ExceptionInAnEventHandlerGoesToTheApplicationsHandler) {
    TDialog D;
    String Seen;
    Application->SetOnException([&](TObject*, const Exception& E) { Seen = E.Message(); });
    D.btnOK->SetOnClick([](TObject*) { throw Exception("handler failed"); });
    OnNextModal([&](TForm&) { QTest::mouseClick(D.btnOK->Handle(), Qt::LeftButton); });
    // The click sets the modal result before its handler runs, so the form still closes with mrOk
    // although the handler throws.
    EXPECT_EQ(D.Form->ShowModal(), mrOk);
    // The handler refers to the local Seen, so it has to be removed before the test returns.
    Application->SetOnException(nullptr);
    EXPECT_EQ(Seen, "handler failed");
}

} // namespace

TEST(Form, AFormIsInTheApplicationsModuleRegistryForItsLifetime) {
    TModuleRegistry& Modules = Application->Modules();
    // Counts are compared with this starting value, so forms registered elsewhere do not disturb
    // the test.
    const int Before = Modules.Count();
    auto Owned = std::make_unique<TComponent>(nullptr);
    auto* Child = new TForm(Owned.get()); // owned forms are the application's forms too
    {
        TForm Alone(nullptr);
        EXPECT_EQ(Modules.Count(), Before + 2);
        EXPECT_GE(Modules.IndexOf(&Alone), 0);
        EXPECT_GE(Modules.IndexOf(Child), 0);
    }
    EXPECT_EQ(Modules.Count(), Before + 1);
    // Destroying the owner deletes Child and takes it out of the registry. Afterwards the pointer
    // serves only as a value to search for.
    Owned.reset();
    EXPECT_EQ(Modules.Count(), Before);
    EXPECT_EQ(Modules.IndexOf(Child), -1);
}
