// Bad input to the component reader: every malformed or inconsistent text raises EReadError (or
// EClassNotFound for an unknown class) naming the line where it went wrong, never crashes, and leaves
// nothing behind: the components the read made are freed, the module read into keeps no component
// and no loading state.
#include <gtest/gtest.h>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "tests/platform/StreamingFixtures.h"
#include "tests/support/CaseName.h"

namespace streamtest {
namespace {

enum TExpected { ReadError, ClassNotFound };

// One row of the table: the text to read, the kind of exception it must raise, the line (counted
// from 1) the message must start with, and a fragment the message must contain.
struct TBadText {
    const char* Name;
    String Text;
    TExpected Error;
    int Line;
    const char* Says; // part of the message
};

// GoogleTest finds this overload by argument-dependent lookup and shows a case by its name instead
// of dumping the whole structure.
void PrintTo(const TBadText& Case, std::ostream* Os) {
    *Os << Case.Name;
}

const String Head = "object M: TDataModule\n  object W: TWidget\n";
const String Tail = "  end\nend\n";

std::vector<TBadText> BadTexts() {
    // Several values sit just past a limit: 256 for a byte, 2147483648 for 32 bits,
    // 18446744073709551616 for 64 bits, and #1114112 just above the last Unicode code point;
    // #55296 is the first surrogate. DuplicateNameAcrossNesting shows that names are unique in the
    // whole module, not only within one panel. ReferenceOfTheWrongClass uses M, which does exist
    // but is the root module. In ExtraValueInDefinedList the first element is a valid integer, so
    // the failure comes in the middle of the list.
    return {
        {"UnknownClass", "object M: TDataModule\n  object X: TNoSuchClass\n  end\nend\n", ClassNotFound, 2,
         "Class TNoSuchClass not found"},
        {"UnknownNestedClass",
         Head + "  end\n  object P: TPanelBox\n    object Q: TMissing\n    end\n  end\nend\n", ClassNotFound,
         5, "Class TMissing not found"},
        {"UnknownProperty", Head + "    Count = 1\n    Bogus = 2\n" + Tail, ReadError, 4,
         "Error reading W.Bogus: Property Bogus does not exist"},
        {"UnknownNestedProperty", Head + "    Lines.Nothing = 1\n" + Tail, ReadError, 3,
         "Property Nothing does not exist"},
        {"PathThroughAValue", Head + "    Caption.Length = 1\n" + Tail, ReadError, 3, "does not exist"},
        {"StringForAnInteger", Head + "    Count = 'seven'\n" + Tail, ReadError, 3, "an integer expected"},
        {"FloatForAnInteger", Head + "    Count = 1.5\n" + Tail, ReadError, 3, "an integer expected"},
        {"IntegerForAString", Head + "    Caption = 12\n" + Tail, ReadError, 3, "a string expected"},
        {"ListForAString", Head + "    Caption = (\n      'a')\n" + Tail, ReadError, 3, "a string expected"},
        {"NotABoolean", Head + "    Enabled = Yes\n" + Tail, ReadError, 3, "True or False expected"},
        {"UnknownEnumValue", Head + "    Color = clPink\n" + Tail, ReadError, 3,
         "clPink is not a value of TColor"},
        {"UnknownSetElement", Head + "    Colors = [clRed, clPink]\n" + Tail, ReadError, 3,
         "clPink is not a value of TColor"},
        {"ByteOutOfRange", Head + "    Small = 256\n" + Tail, ReadError, 3, "integer out of range"},
        {"NegativeForUnsigned", Head + "    Huge = -1\n" + Tail, ReadError, 3, "integer out of range"},
        {"IntegerBeyond64Bits", Head + "    Big = 18446744073709551616\n" + Tail, ReadError, 3,
         "Integer out of range"},
        {"Int32OutOfRange", Head + "    Count = 2147483648\n" + Tail, ReadError, 3, "integer out of range"},
        {"TruncatedBeforeEnd", Head + "    Count = 1\n  end\n", ReadError, 5, "Unexpected end of file"},
        {"TruncatedAfterEquals", Head + "    Count =", ReadError, 3, "Unexpected end of file"},
        {"TruncatedInString", Head + "    Caption = 'abc", ReadError, 3, "Unterminated string"},
        {"LineBreakInString", Head + "    Caption = 'abc\n  def'\n" + Tail, ReadError, 3,
         "Unterminated string"},
        {"TruncatedInList", Head + "    Lines.Strings = (\n      'a'\n", ReadError, 5,
         "Unexpected end of file"},
        {"TruncatedInBinary", Head + "    Blob = {\n      0A0B", ReadError, 4, "Unexpected end of file"},
        {"OddHexBlock", Head + "    Count = 1\n    Blob = {\n      ABC}\n" + Tail, ReadError, 4,
         "odd number of hex digits"},
        {"NotHex", Head + "    Blob = {0G}\n" + Tail, ReadError, 3, "hex digits expected"},
        {"BinaryForAString", Head + "    Caption = {00}\n" + Tail, ReadError, 3, "a string expected"},
        {"StringForBinary", Head + "    Blob = 'AB'\n" + Tail, ReadError, 3, "binary data"},
        {"BadCharacterCode", Head + "    Caption = #1114112\n" + Tail, ReadError, 3,
         "Invalid character code"},
        {"SurrogateCode", Head + "    Caption = #55296\n" + Tail, ReadError, 3, "Invalid character code"},
        {"MissingReference", Head + "    Count = 1\n    Buddy = Nobody\n" + Tail, ReadError, 4,
         "Error reading W.Buddy: Unresolved reference to Nobody"},
        {"MissingModuleReference", Head + "    Partner = NoModule.W\n" + Tail, ReadError, 3,
         "Unresolved reference to NoModule.W"},
        {"ReferenceOfTheWrongClass", Head + "    Buddy = M\n" + Tail, ReadError, 3,
         "M is a TDataModule, not a TWidget"},
        {"MissingHandler", Head + "    OnChange = NoHandler\n" + Tail, ReadError, 3,
         "Event handler NoHandler not found"},
        {"HandlerOfAnotherType", Head + "    OnCount = Changed\n" + Tail, ReadError, 3,
         "The event handler Changed is of another type"},
        {"DuplicateName", Head + "  end\n  object W: TWidget\n  end\nend\n", ReadError, 4,
         "A component named W already exists"},
        {"DuplicateNameAcrossNesting",
         Head + "  end\n  object P: TPanelBox\n    object W: TWidget\n    end\n  end\nend\n", ReadError, 5,
         "A component named W already exists"},
        {"InvalidName", "object M: TDataModule\n  object 9W: TWidget\n  end\nend\n", ReadError, 2,
         "a component name or class expected"},
        {"InheritedWithoutAncestor", "object M: TDataModule\n  inherited W: TWidget\n  end\nend\n", ReadError,
         2, "The inherited component W does not exist"},
        {"NamelessInherited", "object M: TDataModule\n  inherited TWidget\n  end\nend\n", ReadError, 2,
         "An inherited object needs its name"},
        {"ItemClassAsComponent", "object M: TDataModule\n  object I: TWidgetItem\n  end\nend\n", ReadError, 2,
         "Class TWidgetItem cannot be created"},
        {"TextAfterTheRoot", Head + Tail + "object N: TDataModule\nend\n", ReadError, 5,
         "Unexpected text after the end"},
        {"NoObjectAtAll", "\n\n", ReadError, 3, "holds no object"},
        {"NotAnObject", "Count = 1\n", ReadError, 1, "'object' expected"},
        {"MissingEquals", Head + "    Count 1\n" + Tail, ReadError, 3, "'=' expected"},
        {"StrayCharacter", Head + "    Count = 1\n    @\n" + Tail, ReadError, 4, "a property name expected"},
        {"TooDeep", Head + "    Extra = " + String(200, '(') + String(200, ')') + "\n" + Tail, ReadError, 3,
         "nested too deeply"},
        {"ExtraValueInDefinedList", Head + "    Extra = (\n      1\n      'two')\n" + Tail, ReadError, 5,
         "an integer expected"},
        {"CollectionForAList", Head + "    Items = (\n      1)\n" + Tail, ReadError, 3,
         "a collection <item ... end> expected"},
        {"UnknownItemProperty", Head + "    Items = <\n      item\n        Colour = 1\n      end>\n" + Tail,
         ReadError, 5, "Error reading W.Items[0].Colour: Property Colour does not exist"},
        {"RootOfAnotherClass", "object M: TWidget\nend\n", ReadError, 1,
         "A TWidget cannot be read into a TDataModule"},
    };
}

class StreamingBadInput : public ::testing::TestWithParam<TBadText> {};

// Reads one bad text into a module that outlives the failure, then checks the exception first and
// the module's state after it. An exception of any other type is not caught here and fails the
// test by itself.
TEST_P(StreamingBadInput, RaisesWithTheLineAndLeavesNothingBehind) {
    const TBadText& Case = GetParam();
    // The log is shared by the whole process, so entries from earlier tests have to go before it
    // can be expected to stay empty.
    LoadedLog().clear();
    // Live is compared with its value at the start rather than with zero, so widgets held
    // elsewhere do not matter.
    const int LiveBefore = TWidget::Live;
    TDataModule Module(nullptr);
    // HandlerOfAnotherType needs this: Changed must be found, but as a TNotifyEvent, which does
    // not fit OnCount. MissingHandler asks for a name that is not registered.
    Module.EventHandlers()->Add<TNotifyEvent>("Changed", [](TObject*) {});
    String Message;
    bool Raised = false;
    try {
        TextToComponent(Case.Text, &Module);
    } catch (const EClassNotFound& E) {
        Raised = true;
        EXPECT_EQ(Case.Error, ClassNotFound) << E.Message();
        // The text is copied out because the exception object is gone once its handler ends, and
        // the checks on it come later.
        Message = E.Message();
    } catch (const EReadError& E) {
        Raised = true;
        EXPECT_EQ(Case.Error, ReadError) << E.Message();
        Message = E.Message();
    }
    // Stops here if nothing was raised, since the checks below would then be made on an empty
    // message and a module that was read successfully.
    ASSERT_TRUE(Raised);
    EXPECT_EQ(Message.rfind("Line " + std::to_string(Case.Line) + ": ", 0), 0u) << Message;
    EXPECT_NE(Message.find(Case.Says), String::npos) << Message;
    EXPECT_EQ(TWidget::Live, LiveBefore);
    EXPECT_EQ(Module.ComponentCount(), 0);
    EXPECT_FALSE(Module.ComponentState().Contains(csLoading));
    EXPECT_FALSE(Module.ComponentState().Contains(csReading));
    EXPECT_TRUE(LoadedLog().empty());
}

// Makes one test out of each row, so a failing text is reported under its own name and does not
// stop the others.
INSTANTIATE_TEST_SUITE_P(Texts, StreamingBadInput, ::testing::ValuesIn(BadTexts()),
                         orvan::test::PrintedCaseName());

// With no root passed in, the reader creates the root itself under the given owner, so a failed
// read has to free that root as well as its children. The other tests here read into a module they
// made themselves.
TEST(StreamingFailures, ARootTheReaderMadeIsFreedWithEverythingInIt) {
    const int LiveBefore = TWidget::Live;
    TComponent Owner(nullptr);
    // The first text fails in a property of the root itself, the second on a reference held by a
    // child of the root.
    EXPECT_THROW(TextToComponent("object Solo: TWidget\n  Count = 'x'\nend\n", nullptr, &Owner), EReadError);
    EXPECT_THROW(TextToComponent("object M: TDataModule\n  object W: TWidget\n    Buddy = Gone\n  end\nend\n",
                                 nullptr, &Owner),
                 EReadError);
    // A root that was only partly read would still be listed here, because Owner was handed over
    // as its owner.
    EXPECT_EQ(Owner.ComponentCount(), 0);
    EXPECT_EQ(TWidget::Live, LiveBefore);
}

// All three components are read without error, and the failure comes only when Loaded runs on them
// in the order of the text. The exception must arrive as the EInvalidOperation that was thrown,
// not turned into an EReadError with a line number.
TEST(StreamingFailures, AFailingLoadedFreesWhatWasMadeAndKeepsItsOwnException) {
    LoadedLog().clear();
    const int LiveBefore = TFragile::Live;
    TDataModule Module(nullptr);
    EXPECT_THROW(TextToComponent("object M: TDataModule\n"
                                 "  object F1: TFragile\n  end\n"
                                 "  object F2: TFragile\n    Fail = True\n  end\n"
                                 "  object F3: TFragile\n  end\n"
                                 "end\n",
                                 &Module),
                 EInvalidOperation);
    // Loaded ran up to the failing component and no further.
    EXPECT_EQ(LoadedLog(), (std::vector<String>{"F1", "F2"}));
    // F1 had already finished its Loaded and F3 had not begun, but both must be freed along with
    // F2.
    EXPECT_EQ(TFragile::Live, LiveBefore);
    EXPECT_EQ(Module.ComponentCount(), 0);
    EXPECT_FALSE(Module.ComponentState().Contains(csLoading));
}

// A failed read may free only what it created. W is matched by "inherited" to a component that was
// already there, while Added is new and fails on its Count, so W has to stay and Added has to go.
TEST(StreamingFailures, ComponentsThatWereThereBeforeSurviveAFailedRead) {
    TDataModule Module(nullptr);
    // The module owns this widget and frees it at the end of the test, so there is no delete.
    auto* Existing = new TWidget(&Module);
    Existing->SetName("W");
    EXPECT_THROW(TextToComponent("object M: TDataModule\n"
                                 "  inherited W: TWidget\n    Caption = 'changed'\n  end\n"
                                 "  object Added: TWidget\n    Count = 'bad'\n  end\n"
                                 "end\n",
                                 &Module),
                 EReadError);
    // ASSERT, because the next line takes the first component by index.
    ASSERT_EQ(Module.ComponentCount(), 1);
    EXPECT_EQ(Module.Components(0), Existing);
    // The reader had been through W when Added failed, so the flags it sets on a component while
    // reading must be cleared on W too, or W would look as if it were still loading.
    EXPECT_FALSE(Existing->ComponentState().Contains(csLoading));
    EXPECT_FALSE(Existing->ComponentState().Contains(csReading));
    // Loaded belongs to a read that succeeds, so the surviving widget must not have received the
    // call.
    EXPECT_EQ(Existing->LoadedCalls, 0);
}

TEST(StreamingFailures, AStreamThatEndsShortIsAReadErrorNotACrash) {
    // Every prefix of a valid text fails cleanly (or, for the whole text, succeeds).
    TDataModule Source(nullptr);
    Source.SetName("M");
    auto* W = new TWidget(&Source);
    W->SetName("W");
    // The quote and the line break inside the caption make the writer escape them, so some of the
    // prefixes end within an escaped string.
    W->SetCaption("x'y\n");
    W->Lines()->Add("line");
    // The blob, the list and the collection item put every bracketed form in the text, so cuts
    // fall inside each of them, including between the two hex digits of a byte.
    W->Blob() = {1, 2, 3};
    W->Items().Add()->SetLabel("i");
    const String Text = ComponentToText(&Source);
    // Taken after W was created, so the source widget is part of the starting count.
    const int LiveBefore = TWidget::Live;
    for (std::size_t N = 0; N < Text.size(); ++N) {
        // A new module for each prefix, so that nothing from one read can affect the next.
        TDataModule Module(nullptr);
        bool Failed = false;
        try {
            TextToComponent(Text.substr(0, N), &Module);
        } catch (const EReadError&) {
            Failed = true;
        }
        // Only the final newline may be missing.
        if (N + 1 < Text.size()) {
            // Each prefix shorter by two or more characters must fail, the empty one included.
            // With N at size - 1 only the last newline is cut off, the final "end" is whole, and
            // either outcome is accepted.
            EXPECT_TRUE(Failed) << N;
        }
        // A prefix that was read successfully rightly leaves its components in the module, so the
        // count is checked only after a failure.
        if (Failed) {
            EXPECT_EQ(Module.ComponentCount(), 0) << N;
        }
    }
    // By now each module has been destroyed, so even the widgets of a successful read are gone and
    // the count must be back at its start.
    EXPECT_EQ(TWidget::Live, LiveBefore);
}

} // namespace
} // namespace streamtest
