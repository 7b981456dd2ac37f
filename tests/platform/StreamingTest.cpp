// Component streaming: round trips of every kind of published and defined property through the text
// form format, what is (not) written against defaults and ancestors, links resolved after loading
// (forward, to the root, across modules), events bound through the root's handler table, the loading
// states and the order of Loaded, nested objects, files, and the class registry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Streams.h"
#include "tests/platform/StreamingFixtures.h"

namespace streamtest {
namespace {

// A module read back from Text (a fresh one, owned by the test).
std::unique_ptr<TDataModule> Reload(const String& Text) {
    // A null owner leaves the returned pointer as the module's sole owner. TextToComponent fills
    // this existing module instead of creating one, so the name and the components in the text end
    // up on it.
    auto Module = std::make_unique<TDataModule>(nullptr);
    TextToComponent(Text, Module.get());
    return Module;
}

// The result is null for a name that is not in the module and also for a component that is not a
// TWidget. Tests that want a readable failure assert on it before using it.
TWidget* WidgetOf(TComponent& Module, const String& Name) {
    return dynamic_cast<TWidget*>(Module.FindComponent(Name));
}

class Streaming : public ::testing::Test {
protected:
    // The log is shared by the whole process, so entries left by an earlier test would break the
    // exact comparison of the Loaded order further down.
    void SetUp() override { LoadedLog().clear(); }
};

TEST_F(Streaming, EveryPropertyKindComesBackAsItWasWritten) {
    TDataModule Module(nullptr);
    Module.SetName("Module1");
    auto* W = new TWidget(&Module);
    W->SetName("W1");
    auto* Other = new TWidget(&Module);
    Other->SetName("W2");
    W->SetCount(-42);
    W->SetSmall(255);
    // These are the lowest signed and the highest unsigned 64-bit values. Passing either of them
    // through a narrower type, a double or the other signedness would change it.
    W->SetBig(std::numeric_limits<std::int64_t>::min());
    W->SetHuge(std::numeric_limits<std::uint64_t>::max());
    // 0.1 has no exact binary form, so the text must carry enough digits to give the same double
    // back; the check on the copy compares exactly.
    W->SetRatio(0.1);
    W->SetEnabled(false);
    // One string mixes what the text form treats differently: quotes of both kinds, a line break,
    // a tab, a control character and two-byte UTF-8 characters.
    W->SetCaption("it's a \"text\"\r\nwith lines, tabs\t, a zero \x01 and \xC3\xA9t\xC3\xA9");
    W->SetWide(u"wide \u00e9\u4e2d");
    W->SetColor(clBlue);
    W->SetColors(TColors{clGreen, clBlue});
    W->SetBuddy(Other);
    W->SetPartner(&Module);
    W->SetTag(-3);
    W->Lines()->AddStrings({"first", "", "it's third"});
    W->Items().Add()->SetLabel("one");
    // Only the second item gets a weight. The first keeps the one it was created with, so the text
    // must show Weight once and the copy must still have it for both.
    TWidgetItem* Second = W->Items().Add();
    Second->SetLabel("two");
    Second->SetWeight(5);
    W->Blob() = {0x00, 0x01, 0xFE, 0xFF};
    // 5000000000 does not fit in 32 bits, so the custom list has to be written and read with
    // 64-bit numbers.
    W->Extra() = {3, -4, 5000000000};

    const String Text = ComponentToText(&Module);
    // The text is the readable form (spot checks of each kind's spelling).
    EXPECT_NE(Text.find("object Module1: TDataModule\n  object W1: TWidget\n"), String::npos) << Text;
    // A single quote is doubled inside the quotes, while control characters leave them and become
    // decimal codes: the line break turns into #13#10, the tab into #9 and \x01 into #1. The UTF-8
    // bytes stay as they are.
    EXPECT_NE(Text.find("    Caption = 'it''s a \"text\"'#13#10'with lines, tabs'#9', a zero '#1' and "
                        "\xC3\xA9t\xC3\xA9'\n"),
              String::npos)
        << Text;
    EXPECT_NE(Text.find("    Huge = 18446744073709551615\n"), String::npos) << Text;
    EXPECT_NE(Text.find("    Color = clBlue\n"), String::npos) << Text;
    EXPECT_NE(Text.find("    Colors = [clGreen, clBlue]\n"), String::npos) << Text;
    EXPECT_NE(Text.find("    Enabled = False\n"), String::npos) << Text;
    EXPECT_NE(Text.find("    Buddy = W2\n"), String::npos) << Text;
    EXPECT_NE(Text.find("    Partner = Module1\n"), String::npos) << Text;
    EXPECT_NE(Text.find("    Lines.Strings = (\n      'first'\n      ''\n      'it''s third')\n"),
              String::npos)
        << Text;
    EXPECT_NE(
        Text.find("    Items = <\n      item\n        Label = 'one'\n      end\n      item\n        Label = "
                  "'two'\n        Weight = 5\n      end>\n"),
        String::npos)
        << Text;
    // Each byte becomes two hex digits in storage order, so 00 01 FE FF is written as 0001FEFF.
    EXPECT_NE(Text.find("    Blob = {\n      0001FEFF}\n"), String::npos) << Text;
    EXPECT_NE(Text.find("    Extra = (\n      3\n      -4\n      5000000000)\n"), String::npos) << Text;

    auto Copy = Reload(Text);
    EXPECT_EQ(Copy->Name(), "Module1");
    TWidget* R = WidgetOf(*Copy, "W1");
    ASSERT_NE(R, nullptr);
    EXPECT_EQ(R->Count(), -42);
    EXPECT_EQ(R->Small(), 255);
    EXPECT_EQ(R->Big(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(R->Huge(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(R->Ratio(), 0.1);
    EXPECT_FALSE(R->Enabled());
    EXPECT_EQ(R->Caption(), W->Caption());
    EXPECT_EQ(R->Wide(), W->Wide());
    EXPECT_EQ(R->Color(), clBlue);
    EXPECT_TRUE(R->Colors() == (TColors{clGreen, clBlue}));
    // Both links must lead into the copy, to its own W2 and to its own root, and not back to the
    // module that was written, which still exists here.
    EXPECT_EQ(R->Buddy(), WidgetOf(*Copy, "W2"));
    EXPECT_EQ(R->Partner(), Copy.get());
    EXPECT_EQ(R->Tag(), -3);
    EXPECT_EQ(R->Lines()->ToVector(), W->Lines()->ToVector());
    ASSERT_EQ(R->Items().Count(), 2);
    EXPECT_EQ(R->Items().Items(0)->Label(), "one");
    // The text holds no Weight for the first item, so this 1 is the value a new item starts with.
    EXPECT_EQ(R->Items().Items(0)->Weight(), 1);
    EXPECT_EQ(R->Items().Items(1)->Label(), "two");
    EXPECT_EQ(R->Items().Items(1)->Weight(), 5);
    EXPECT_EQ(R->Blob(), W->Blob());
    EXPECT_EQ(R->Extra(), W->Extra());
    // Written again, the copy gives the same text: nothing was lost or changed on the way.
    EXPECT_EQ(ComponentToText(Copy.get()), Text);
}

TEST_F(Streaming, StringsWithAnyBytesComeBackUnchanged) {
    // The explicit length 9 keeps the zero bytes; built from the literal alone, that string would
    // end at the first one and be empty. The case "#13" is three plain characters, which must not
    // come back as a carriage return.
    const String Cases[] = {"",
                            "'",
                            "''",
                            "#13",
                            String("\0in\0side\0", 9),
                            "\x7F\x1F",
                            "\xE4\xB8\xAD\xF0\x9F\x98\x80 four-byte",
                            "\xFF\xFE not UTF-8 at all",
                            String(5000, 'x') + "'" + String(5000, '\n')};
    for (const String& S : Cases) {
        TDataModule Module(nullptr);
        auto* W = new TWidget(&Module);
        W->SetName("W");
        W->SetCaption(S);
        W->Lines()->Add(S);
        const String Text = ComponentToText(&Module);
        auto Copy = Reload(Text);
        // The last case is over 10000 characters long, so only the start of the text goes into a
        // failure message.
        EXPECT_EQ(WidgetOf(*Copy, "W")->Caption(), S) << Text.substr(0, 200);
        // A line of a string list cannot hold a line break: the list splits it.
        if (S.find_first_of("\r\n") == String::npos) {
            // For the empty case this also shows that a list with one empty line is kept apart
            // from a list with no lines.
            EXPECT_EQ(WidgetOf(*Copy, "W")->Lines()->Strings(0), S);
        }
    }
}

TEST_F(Streaming, FloatsComeBackBitForBit) {
    // Besides ordinary values, the cases take in both zeros, the smallest subnormal number, the
    // largest finite one and both infinities, which need a spelling other than digits.
    const double Cases[] = {0.0,
                            -0.0,
                            3.0,
                            0.1,
                            1.0 / 3.0,
                            -1e300,
                            5e-324,
                            std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity()};
    for (const double D : Cases) {
        TDataModule Module(nullptr);
        auto* W = new TWidget(&Module);
        W->SetName("W");
        W->SetRatio(D);
        auto Copy = Reload(ComponentToText(&Module));
        const double Back = WidgetOf(*Copy, "W")->Ratio();
        // The bytes are compared because == calls 0.0 and -0.0 equal and would hide a lost sign.
        EXPECT_EQ(std::memcmp(&Back, &D, sizeof D), 0) << D << " came back as " << Back;
    }
    TDataModule Module(nullptr);
    auto* W = new TWidget(&Module);
    W->SetName("W");
    // NaN is tested apart from the others: it compares unequal even to itself, and only its being
    // a NaN is asked for here, not its exact bits.
    W->SetRatio(std::numeric_limits<double>::quiet_NaN());
    auto Copy = Reload(ComponentToText(&Module));
    EXPECT_TRUE(std::isnan(WidgetOf(*Copy, "W")->Ratio()));
}

TEST_F(Streaming, OnlyValuesThatDifferFromTheirDefaultsAreWritten) {
    TDataModule Module(nullptr);
    Module.SetName("M");
    auto* W = new TWidget(&Module);
    W->SetName("W");
    // Small has no declared default: a number without one is always written, so that a value a
    // constructor sets cannot hide the zero a user gave.
    EXPECT_EQ(ComponentToText(&Module),
              "object M: TDataModule\n  object W: TWidget\n    Small = 0\n  end\nend\n");
    // Both values now differ from their defaults. The default of Colors is not empty, so the empty
    // set must be written as []; if it were left out, reading would bring the default colours
    // back.
    W->SetCount(8);
    W->SetColors(TColors{});
    const String Text = ComponentToText(&Module);
    EXPECT_NE(Text.find("    Count = 8\n"), String::npos) << Text;
    EXPECT_NE(Text.find("    Colors = []\n"), String::npos) << Text;
    EXPECT_EQ(WidgetOf(*Reload(Text), "W")->Colors().Count(), 0u);
}

TEST_F(Streaming, AStoredConditionKeepsAPropertyOutOfTheText) {
    // A class registered for this test only: Secret is published but never stored.
    struct TVault : TComponent {
        using TComponent::TComponent;
        String FSecret = "", FNote;
        const String& Secret() const { return FSecret; }
        void SetSecret(const String& V) { FSecret = V; }
        const String& Note() const { return FNote; }
        void SetNote(const String& V) { FNote = V; }
        // The writer asks this for the object at hand, so the same property is left out while the
        // note is "draft" and written once it is "final".
        bool NoteStored() const { return FNote != "draft"; }
    };
    // Stored applies to the property declared just before it. A plain false rules Secret out for
    // good, while the member function decides about Note each time a component is written.
    // Register must come before the text below is read, since the reader finds TVault by its name.
    TPublish<TVault, TComponent>("TVault")
        .Property("Secret", &TVault::Secret, &TVault::SetSecret)
        .Stored(false)
        .Property("Note", &TVault::Note, &TVault::SetNote)
        .Stored(&TVault::NoteStored)
        .Register();
    TDataModule Module(nullptr);
    auto* V = new TVault(&Module);
    V->SetName("V");
    // Both values differ from the empty string the fields start with, so only the stored
    // conditions can keep them out of the text.
    V->SetSecret("hunter2");
    V->SetNote("draft");
    EXPECT_EQ(ComponentToText(&Module).find("hunter2"), String::npos);
    EXPECT_EQ(ComponentToText(&Module).find("draft"), String::npos);
    V->SetNote("final");
    EXPECT_NE(ComponentToText(&Module).find("Note = 'final'"), String::npos);
    // What is not stored is still read when a text has it.
    auto Copy = Reload("object M: TDataModule\n object V: TVault\n  Secret = 'given'\n end\nend\n");
    EXPECT_EQ(static_cast<TVault*>(Copy->FindComponent("V"))->Secret(), "given");
}

TEST_F(Streaming, DescendantsInheritPropertiesAndMayRedeclareADefault) {
    TDataModule Module(nullptr);
    auto* G = new TGadget(&Module);
    G->SetName("G");
    // Count is 9 by the gadget's constructor and its registration: at its default, not written.
    EXPECT_EQ(ComponentToText(&Module).find("Count"), String::npos);
    G->SetCount(7); // the widget's default, not the gadget's
    G->SetModel("X1");
    G->SetCaption("inherited");
    const String Text = ComponentToText(&Module);
    EXPECT_NE(Text.find("object G: TGadget\n"), String::npos) << Text;
    EXPECT_NE(Text.find("    Count = 7\n"), String::npos) << Text;
    auto Copy = Reload(Text);
    auto* R = dynamic_cast<TGadget*>(Copy->FindComponent("G"));
    ASSERT_NE(R, nullptr);
    // This is the value at risk: had 7 been left out as the widget's default, the new gadget would
    // have kept the 9 from its constructor.
    EXPECT_EQ(R->Count(), 7);
    EXPECT_EQ(R->Model(), "X1");
    EXPECT_EQ(R->Caption(), "inherited");
    // Its properties were read inside its ReadState, once.
    EXPECT_EQ(R->ReadStateCalls, 1);
    EXPECT_TRUE(R->ModelSetInReadState);

    // A class derived without registering writes the properties of the registered class it is; it
    // cannot be read back under its own name, and says so.
    TDataModule Other(nullptr);
    auto* U = new TUnregisteredGadget(&Other);
    U->SetName("U");
    U->SetModel("Y");
    const String UText = ComponentToText(&Other);
    // The header carries the object's real class name, although the properties come from TGadget's
    // registration. Inherited ones come first, so Small stands before Model.
    EXPECT_NE(UText.find("object U: TUnregisteredGadget\n    Small = 0\n    Model = 'Y'\n"), String::npos)
        << UText;
    TDataModule Target(nullptr);
    // Reading has to create the object from the class name in the header, and the registry has no
    // entry for this one.
    EXPECT_THROW(TextToComponent(UText, &Target), EClassNotFound);
}

TEST_F(Streaming, ADescendantWritesOnlyWhatDiffersFromItsAncestor) {
    TDataModule Ancestor(nullptr);
    Ancestor.SetName("Base");
    auto* A = new TWidget(&Ancestor);
    A->SetName("W1");
    A->SetCaption("same");
    A->SetCount(3);
    // Caption, Lines, Blob and Items all differ from their class defaults here. Whatever the
    // descendant leaves unchanged must still stay out of its text, because the comparison is with
    // this module and not with the defaults.
    A->Lines()->AddStrings({"a", "b"});
    A->Blob() = {1, 2};
    A->Items().Add()->SetLabel("kept");
    const String AncestorText = ComponentToText(&Ancestor);

    // The descendant starts as a copy of the ancestor and changes some things.
    auto Descendant = Reload(AncestorText);
    Descendant->SetName("Derived");
    TWidget* D = WidgetOf(*Descendant, "W1");
    D->SetCount(7); // back to the class default: differs from the ancestor, so it is written
    D->Lines()->Add("c");
    auto* Extra = new TWidget(Descendant.get());
    Extra->SetName("W2");
    Extra->SetBuddy(D);

    const String Text = ComponentToText(Descendant.get(), &Ancestor);
    // The roots are compared although their names differ, while W1 is matched by name. A changed
    // string list is written whole, with 'a' and 'b' again, and not just the added line. W2 has no
    // counterpart in the ancestor, so it is an "object" measured against the class defaults, which
    // is why Small = 0 appears.
    EXPECT_EQ(Text, "inherited Derived: TDataModule\n"
                    "  inherited W1: TWidget\n"
                    "    Count = 7\n"
                    "    Lines.Strings = (\n      'a'\n      'b'\n      'c')\n"
                    "  end\n"
                    "  object W2: TWidget\n"
                    "    Small = 0\n"
                    "    Buddy = W1\n"
                    "  end\n"
                    "end\n");
    // Reading the difference into another copy of the ancestor gives the descendant again.
    auto Rebuilt = Reload(AncestorText);
    // The strings in the text must replace the lines W1 already has. If they were added, the list
    // would hold a, b, a, b, c and the comparison below would fail.
    TextToComponent(Text, Rebuilt.get());
    EXPECT_EQ(Rebuilt->Name(), "Derived");
    // Both texts are written without an ancestor, so the full state is compared and not only the
    // differences.
    EXPECT_EQ(ComponentToText(Rebuilt.get()), ComponentToText(Descendant.get()));
    // "inherited" needs the component in the module read into.
    TDataModule Empty(nullptr);
    // W1 is looked up before W2 would be created, so the read fails with the target still empty.
    EXPECT_THROW(TextToComponent(Text, &Empty), EReadError);
    EXPECT_EQ(Empty.ComponentCount(), 0);
}

TEST_F(Streaming, AnOwnedObjectsPropertiesAreWrittenUnderItsNameAgainstDefaultsOrTheAncestor) {
    TDataModule Ancestor(nullptr);
    auto* A = new TWidget(&Ancestor);
    A->SetName("W");
    // Only the face is changed. The size stays at its default and must not appear in the text, as
    // the last check on the ancestor text shows.
    A->Font()->SetFace("Mono");
    A->Params()->Entries = {"id", "name"};
    const String AncestorText = ComponentToText(&Ancestor);
    EXPECT_NE(
        AncestorText.find(
            "    Font.Face = 'Mono'\n    Params.Data = {\n      02000000020000006964040000006E616D65}\n"),
        String::npos)
        << AncestorText;
    EXPECT_EQ(AncestorText.find("Font.Size"), String::npos) << AncestorText;

    auto Descendant = Reload(AncestorText);
    TWidget* D = WidgetOf(*Descendant, "W");
    EXPECT_EQ(D->Font()->Face(), "Mono");
    EXPECT_EQ(D->Params()->Entries, (std::vector<String>{"id", "name"}));
    // Against the ancestor only the changed sub-property is written, and the block only once it differs.
    D->Font()->SetSize(14);
    // Neither root has a name, so the first line holds only the class. Face and Params equal the
    // ancestor's and are left out.
    EXPECT_EQ(ComponentToText(Descendant.get(), &Ancestor),
              "inherited TDataModule\n  inherited W: TWidget\n    Font.Size = 14\n  end\nend\n");
    // An empty list is a change too, since the ancestor has two entries. If the block were skipped
    // for being empty, the rebuilt widget would keep "id" and "name".
    D->Params()->Entries.clear();
    const String Text = ComponentToText(Descendant.get(), &Ancestor);
    EXPECT_NE(Text.find("    Params.Data = {\n      00000000}\n"), String::npos) << Text;
    auto Rebuilt = Reload(AncestorText);
    TextToComponent(Text, Rebuilt.get());
    EXPECT_TRUE(WidgetOf(*Rebuilt, "W")->Params()->Entries.empty());
    // The size comes from the difference and the face from the ancestor text: reading one
    // sub-property leaves the other one alone.
    EXPECT_EQ(WidgetOf(*Rebuilt, "W")->Font()->Size(), 14);
    EXPECT_EQ(WidgetOf(*Rebuilt, "W")->Font()->Face(), "Mono");
}

TEST_F(Streaming, ABinaryBlockItsOwnerCannotReadIsReportedWithTheLine) {
    TDataModule Module(nullptr);
    // The message is checked as well as the type, so the exception is caught by hand, and FAIL
    // covers the case where nothing is raised.
    try {
        TextToComponent("object M: TDataModule\n  object W: TWidget\n    Count = 1\n"
                        "    Params.Data = {\n      05000000010000}\n  end\nend\n",
                        &Module);
        FAIL() << "a short block was read";
    } catch (const EReadError& E) {
        EXPECT_EQ(E.Message(), "Line 4: Error reading W.Params.Data: Stream read error");
    }
    // W stands in the text before the bad block, so a count of 0 means that a failed read leaves
    // none of its components in the module.
    EXPECT_EQ(Module.ComponentCount(), 0);
}

TEST_F(Streaming, AHandWrittenTextMayJoinStringsAndUseCharacterCodes) {
    auto Module = Reload("object M: TDataModule\n"
                         "  object W: TWidget\n"
                         "    caption = 'first line'#13#10 +\n"
                         "      'second '#$20AC' and '#8364\n"
                         "    COLOR = CLBLUE\n"
                         "    Colors = [ ]\n"
                         "    Ratio = -2.5E-3\n"
                         "    Count = +5\n"
                         "  END\n"
                         "END\n");
    TWidget* W = WidgetOf(*Module, "W");
    // The plus sign joins the strings across the line end. $20AC is hex for 8364, so both codes
    // name the same character, which is stored as three UTF-8 bytes.
    EXPECT_EQ(W->Caption(), "first line\r\nsecond \xE2\x82\xAC and \xE2\x82\xAC");
    // Keywords, property names and constants are all matched without regard to case: the text says
    // COLOR = CLBLUE and closes with END.
    EXPECT_EQ(W->Color(), clBlue);
    EXPECT_TRUE(W->Colors().empty());
    EXPECT_EQ(W->Ratio(), -2.5e-3);
    EXPECT_EQ(W->Count(), 5);
}

TEST_F(Streaming, AnInheritedComponentNestedInAnotherIsWrittenAndFoundThere) {
    const String AncestorText = "object Base: TDataModule\n"
                                "  object P: TPanelBox\n"
                                "    object Inner: TWidget\n      Caption = 'base'\n    end\n"
                                "  end\n"
                                "end\n";
    // Both modules are read from the same text, so they are equal until the changes below and
    // every difference written comes from those.
    auto Ancestor = Reload(AncestorText);
    auto Descendant = Reload(AncestorText);
    WidgetOf(*Descendant, "Inner")->SetCaption("derived");
    auto* Added = new TWidget(Descendant.get());
    Added->SetName("Added");
    // The owner passed to the constructor is the module, but the parent decides where the object
    // is written: Added appears inside P and not beside it.
    Added->SetParentComponent(Descendant->FindComponent("P"));
    const String Text = ComponentToText(Descendant.get(), Ancestor.get());
    // P has no changed property of its own. It is written as the frame around its children, so
    // that the reader knows where Inner is and where to put Added.
    EXPECT_EQ(Text, "inherited Base: TDataModule\n"
                    "  inherited P: TPanelBox\n"
                    "    inherited Inner: TWidget\n      Caption = 'derived'\n    end\n"
                    "    object Added: TWidget\n      Small = 0\n    end\n"
                    "  end\n"
                    "end\n");
    auto Rebuilt = Reload(AncestorText);
    TextToComponent(Text, Rebuilt.get());
    EXPECT_EQ(WidgetOf(*Rebuilt, "Inner")->Caption(), "derived");
    EXPECT_EQ(WidgetOf(*Rebuilt, "Added")->GetParentComponent(), Rebuilt->FindComponent("P"));
    EXPECT_EQ(ComponentToText(Rebuilt.get()), ComponentToText(Descendant.get()));
}

TEST_F(Streaming, LinksAreResolvedAfterEverythingIsRead) {
    // W1 links to W3 before W3 exists in the text, W3 back to W1 and to the root.
    auto Module = Reload("object M: TDataModule\n"
                         "  object W1: TWidget\n    Buddy = W3\n  end\n"
                         "  object W2: TWidget\n    Buddy = nil\n  end\n"
                         "  object W3: TWidget\n    Buddy = W1\n    Partner = M\n  end\n"
                         "end\n");
    EXPECT_EQ(WidgetOf(*Module, "W1")->Buddy(), WidgetOf(*Module, "W3"));
    // nil is an explicit empty link and is not looked up as a component's name.
    EXPECT_EQ(WidgetOf(*Module, "W2")->Buddy(), nullptr);
    EXPECT_EQ(WidgetOf(*Module, "W3")->Buddy(), WidgetOf(*Module, "W1"));
    // The root can be named like any of its components, so M leads to the module being read.
    EXPECT_EQ(WidgetOf(*Module, "W3")->Partner(), Module.get());
    // Each component's Loaded already saw its link.
    EXPECT_EQ(WidgetOf(*Module, "W1")->BuddyInLoaded, "W3");
}

TEST_F(Streaming, ALinkToAnotherModuleIsWrittenAndFoundByTheModulesName) {
    // The text holds only the name of this module, so it must still exist when the copy is read.
    TDataModule Shared(nullptr);
    Shared.SetName("SharedModule");
    auto* Target = new TWidget(&Shared);
    Target->SetName("Common");

    TDataModule Module(nullptr);
    Module.SetName("Local");
    auto* W = new TWidget(&Module);
    W->SetName("W");
    W->SetPartner(Target);
    const String Text = ComponentToText(&Module);
    // A component of another module is written with its module's name in front, unlike a link
    // inside the same module, which is the bare component name.
    EXPECT_NE(Text.find("Partner = SharedModule.Common\n"), String::npos) << Text;

    auto Copy = Reload(Text);
    // The copy links to the very same object, because only the link was written and not the
    // component behind it.
    EXPECT_EQ(WidgetOf(*Copy, "W")->Partner(), Target);
    // The link is a plain one: the target's end clears it.
    delete Target;
    EXPECT_EQ(WidgetOf(*Copy, "W")->Partner(), nullptr);
}

TEST_F(Streaming, ALinkToAComponentWithoutANameIsRefusedNotDropped) {
    TDataModule Module(nullptr);
    auto* W = new TWidget(&Module);
    W->SetName("W");
    TWidget Nameless(nullptr);
    W->SetBuddy(&Nameless);
    // A link is written as a name, and this one has none. Leaving the property out without an
    // error would turn the link into null on the next read.
    EXPECT_THROW(ComponentToText(&Module), EWriteError);
}

TEST_F(Streaming, EventsAreBoundToTheRootsHandlersByName) {
    TDataModule Module(nullptr);
    int Changes = 0;
    TObject* ChangedSender = nullptr;
    // The handlers must be in the root's table before the text is read, since the event names in
    // the text are looked up there.
    Module.EventHandlers()->Add<TNotifyEvent>("WidgetChanged", [&](TObject* Sender) {
        ++Changes;
        ChangedSender = Sender;
    });
    Module.EventHandlers()->Add<TCountEvent>("CountUp", [](TObject*, int& N) { N += 10; });
    TextToComponent("object M: TDataModule\n"
                    "  object W: TWidget\n    OnChange = WidgetChanged\n    OnCount = countup\n  end\n"
                    "end\n",
                    &Module);
    TWidget* W = WidgetOf(Module, "W");
    ASSERT_TRUE(W->OnChange());
    W->OnChange()(W);
    EXPECT_EQ(Changes, 1);
    EXPECT_EQ(ChangedSender, W);
    int N = 1;
    // The handler takes the number by reference, so the caller sees its change: 1 + 10 = 11.
    W->OnCount()(W, N);
    EXPECT_EQ(N, 11);
    // Written back as the handlers' names; a handler set in code has no name and is not written.
    String Text = ComponentToText(&Module);
    // The text that was read said countup; what is written is the spelling under which the handler
    // was added.
    EXPECT_NE(Text.find("    OnChange = WidgetChanged\n    OnCount = CountUp\n"), String::npos) << Text;
    W->SetOnChange([](TObject*) {});
    Text = ComponentToText(&Module);
    EXPECT_EQ(Text.find("OnChange"), String::npos) << Text;
}

TEST_F(Streaming, LoadedRunsOncePerComponentAfterAllIsReadInReadingOrderRootLast) {
    TDataModule Module(nullptr);
    Module.SetName("M");
    auto Copy = std::make_unique<TDataModule>(nullptr);
    TextToComponent("object M: TDataModule\n"
                    "  object B: TWidget\n    Caption = 'b'\n  end\n"
                    "  object P: TPanelBox\n"
                    "    object Inner: TWidget\n      Buddy = A\n    end\n"
                    "  end\n"
                    "  object A: TWidget\n    Buddy = B\n  end\n"
                    "end\n",
                    Copy.get());
    // The order is that of the headers in the text: P comes before the Inner nested in it, and A
    // comes last even though Inner links to it. The root makes no entry in this log.
    EXPECT_EQ(LoadedLog(), (std::vector<String>{"B", "P", "Inner", "A"}));
    for (const char* Name : {"B", "A"}) {
        TWidget* W = WidgetOf(*Copy, Name);
        EXPECT_EQ(W->LoadedCalls, 1) << Name;
        // Inside Loaded the component still counts as loading but no longer as reading. The
        // loading state is gone once the whole read has returned.
        EXPECT_TRUE(W->LoadingInLoaded) << Name;
        EXPECT_FALSE(W->ReadingInLoaded) << Name;
        EXPECT_FALSE(W->ComponentState().Contains(csLoading)) << Name;
    }
    EXPECT_TRUE(WidgetOf(*Copy, "B")->ReadingWhileSet);
    EXPECT_FALSE(Copy->ComponentState().Contains(csLoading));
    EXPECT_FALSE(Copy->ComponentState().Contains(csReading));
    // A nested object belongs to the root like every other (its name is the root's) and has the
    // component it is nested in as its parent.
    TComponent* Panel = Copy->FindComponent("P");
    ASSERT_NE(Panel, nullptr);
    auto* Inner = WidgetOf(*Copy, "Inner");
    ASSERT_NE(Inner, nullptr);
    EXPECT_EQ(Inner->Owner(), Copy.get());
    EXPECT_EQ(Inner->GetParentComponent(), Panel);
    EXPECT_EQ(WidgetOf(*Copy, "A")->GetParentComponent(), nullptr);
    EXPECT_EQ(Inner->Buddy(), WidgetOf(*Copy, "A"));
    EXPECT_EQ(Inner->LoadedCalls, 1);
    // And it is written nested again.
    const String Text = ComponentToText(Copy.get());
    // Small has no default and is therefore written for Inner as well, between the header and the
    // link.
    EXPECT_NE(Text.find("  object P: TPanelBox\n    object Inner: TWidget\n      Small = 0\n      Buddy = "
                        "A\n    end\n  end\n"),
              String::npos)
        << Text;
}

TEST_F(Streaming, ARootOfAnyRegisteredClassIsCreatedFromTheText) {
    TComponent Owner(nullptr);
    // With no root given, the class name in the text decides what is created, and the third
    // argument becomes its owner.
    TComponent* Made = TextToComponent("object Solo: TWidget\n  Caption = 'alone'\nend\n", nullptr, &Owner);
    auto* W = dynamic_cast<TWidget*>(Made);
    ASSERT_NE(W, nullptr);
    EXPECT_EQ(W->Owner(), &Owner);
    EXPECT_EQ(W->Name(), "Solo");
    EXPECT_EQ(W->Caption(), "alone");
    EXPECT_EQ(W->LoadedCalls, 1);
    // Reading into a component of an unrelated class is refused.
    TPanelBox Box(nullptr);
    // An existing root must fit the class named in the text. A TPanelBox is not a TWidget, so the
    // read is refused.
    EXPECT_THROW(TextToComponent("object Solo: TWidget\nend\n", &Box), EReadError);
}

TEST_F(Streaming, AModuleSavedToAFileLoadsBackAndAFailedSaveLeavesTheFileAlone) {
    const String Dir = CreateTempDirectory("streamtest");
    const String File = IncludeTrailingPathDelimiter(Dir) + "module.txt";
    {
        TDataModule Module(nullptr);
        Module.SetName("Saved");
        auto* W = new TWidget(&Module);
        W->SetName("W");
        W->SetCaption("on disk");
        WriteComponentResFile(File, &Module);

        TDataModule Loaded(nullptr);
        ReadComponentResFile(File, &Loaded);
        EXPECT_EQ(WidgetOf(Loaded, "W")->Caption(), "on disk");

        TWidget Nameless(nullptr);
        // The link to a component without a name makes the next write fail, this time with a good
        // file already in place.
        W->SetBuddy(&Nameless);
        EXPECT_THROW(WriteComponentResFile(File, &Module), EWriteError);
        TDataModule Again(nullptr);
        ReadComponentResFile(File, &Again);
        // The file must still hold the first save. This rules out emptying it before the whole
        // text has been produced.
        EXPECT_EQ(WidgetOf(Again, "W")->Caption(), "on disk");
        // Nameless is destroyed before Module because it was declared later, so the link is taken
        // away while both still exist.
        W->SetBuddy(nullptr);
    }
    EXPECT_THROW(ReadComponentResFile(IncludeTrailingPathDelimiter(Dir) + "missing.txt", nullptr),
                 EFOpenError);
    std::filesystem::remove_all(Dir);
}

TEST_F(Streaming, TheRegistryFindsClassesByNameWithoutRegardToCase) {
    // FindClass returns a reference and raises for an unknown name, while GetClass returns a
    // pointer that is null in that case. Comparing addresses shows that both reach the same entry.
    EXPECT_EQ(&FindClass("TWidget"), GetClass("twidget"));
    EXPECT_EQ(FindClass("TGadget").Parent(), GetClass("TWidget"));
    EXPECT_TRUE(FindClass("TDataModule").CanCreate());
    EXPECT_EQ(GetClass("TNoSuchClass"), nullptr);
    EXPECT_THROW(FindClass("TNoSuchClass"), EClassNotFound);
    // Inherited properties come first, in registration order; a redeclared one replaces its parent's.
    const auto Props = FindClass("TGadget").Properties();
    // This is an ASSERT because the lines below index into the list and would read past its end if
    // it were shorter.
    ASSERT_GE(Props.size(), 3u);
    EXPECT_EQ(Props[0]->Name(), "Tag");
    EXPECT_EQ(Props[1]->Name(), "Count");
    EXPECT_EQ(Props.back()->Name(), "Model");
    // The redeclared Count takes over its parent's place at index 1 and is not added at the end.
    // The lookup by name gives this same entry, which is not the widget's.
    EXPECT_EQ(FindClass("TGadget").FindProperty("count"), Props[1]);
    EXPECT_NE(FindClass("TGadget").FindProperty("Count"), FindClass("TWidget").FindProperty("Count"));
    // An object of an unregistered class gets the entry of the nearest registered class it derives
    // from.
    EXPECT_EQ(ClassInfoOf(TUnregisteredGadget(nullptr)), GetClass("TGadget"));
}

} // namespace
} // namespace streamtest
