// The text form format: its parser (the whole text is parsed into a tree before anything is made), the
// reader that builds components from the tree, the writer, and the save and load helpers.
#include "platform/rtl/Filer.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "platform/rtl/Application.h"
#include "platform/rtl/Collection.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/TypInfo.h"

namespace orvan {

// --- the parsed tree ----------------------------------------------------------------------------------

namespace {
// The tree types refer to each other in a ring: a value holds items, an item holds properties, a
// property points to a value. The unique_ptr in TPropNode is what closes the ring with incomplete
// types.
struct TPropNode;
struct TItemNode {
    int Line = 0;
    std::vector<TPropNode> Props;
};
} // namespace

// One parsed value, tagged by Kind. The parser fills just the fields that belong to the kind and
// leaves the others at their defaults, so a reader has to check Kind before it touches a field.
struct TReader::TValue {
    enum TKind : std::uint8_t {
        vaInteger,
        vaFloat,
        vaString,
        vaIdent,
        vaSet,
        vaList,
        vaBinary,
        vaCollection
    };
    TKind Kind = vaInteger;
    int Line = 0;
    // Sign and magnitude are kept apart so that one kind serves both signed and unsigned
    // properties. -9223372036854775808 is Negative with magnitude 2^63, and 18446744073709551615
    // fits as well; the range check waits until ReadInteger or ReadUInt64 knows the wanted type.
    bool Negative = false;       // vaInteger: the sign ...
    std::uint64_t Magnitude = 0; // ... and the magnitude (up to 2^64 - 1)
    double Float = 0;
    String Text; // vaString, vaIdent
    // Filled for vaSet, in the order of the text. Items below serves vaList, Bytes vaBinary and
    // Elements vaCollection.
    std::vector<String> Names;
    std::vector<TValue> Items;
    TBytes Bytes;
    std::vector<TItemNode> Elements;
};

namespace {
struct TPropNode {
    String Name;
    int Line = 0;
    std::unique_ptr<TReader::TValue> Value;
};
} // namespace

// One "object" or "inherited" block. Name is empty when the header gives a class alone. Props and
// Children keep the order of the text within each vector, but how the two were interleaved is not
// recorded.
struct TReader::TNode {
    bool Inherited = false;
    String Name;
    String ClassName;
    int Line = 0;
    std::vector<TPropNode> Props;
    std::vector<std::unique_ptr<TNode>> Children;
};

// A link to another component, kept until the whole tree has been read because its target may come
// later in the text. Where and Line are copied when the link is met, since the reader has moved on
// by the time it is resolved.
struct TReader::TFixup {
    TPersistent* Instance;
    const TPropInfo* Prop;
    String Target;
    String Where; // "Statement1.Session", for the message
    int Line;
};

namespace {

using TValue = TReader::TValue;
using TNode = TReader::TNode;

// Objects, lists and collections nest at most this deep: deeper input is refused, not recursed into.
constexpr int MaxNesting = 64;

// Used while the text is parsed, before any component exists, so throwing here leaves nothing to
// undo.
[[noreturn]] void SyntaxError(int Line, const String& Msg) {
    throw EReadError(Format("Line %d: %s", {Line, Msg}));
}

// Tests ASCII ranges directly, so the result does not depend on the locale. The '\0' that Peek
// returns at the end of the text is in none of these classes, which is what stops the scanning
// loops there.
bool IsIdentStart(char C) {
    return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '_';
}
bool IsIdentChar(char C) {
    return IsIdentStart(C) || (C >= '0' && C <= '9');
}
bool IsDigit(char C) {
    return C >= '0' && C <= '9';
}
// Gives 0 to 15, or -1 for any other character, so callers test the sign before using the result.
int HexDigit(char C) {
    if (C >= '0' && C <= '9') return C - '0';
    if (C >= 'A' && C <= 'F') return C - 'A' + 10;
    if (C >= 'a' && C <= 'f') return C - 'a' + 10;
    return -1;
}

// Appends one code point as one to four UTF-8 bytes. U+20AC takes the three-byte branch: 0xE0 | 2,
// 0x80 | 2, 0x80 | 0x2C, that is E2 82 AC. ParseString has already refused surrogates and values
// above 0x10FFFF.
void AppendUtf8(String& S, std::uint32_t Cp) {
    if (Cp < 0x80) {
        S += static_cast<char>(Cp);
    } else if (Cp < 0x800) {
        S += static_cast<char>(0xC0 | (Cp >> 6));
        S += static_cast<char>(0x80 | (Cp & 0x3F));
    } else if (Cp < 0x10000) {
        S += static_cast<char>(0xE0 | (Cp >> 12));
        S += static_cast<char>(0x80 | ((Cp >> 6) & 0x3F));
        S += static_cast<char>(0x80 | (Cp & 0x3F));
    } else {
        S += static_cast<char>(0xF0 | (Cp >> 18));
        S += static_cast<char>(0x80 | ((Cp >> 12) & 0x3F));
        S += static_cast<char>(0x80 | ((Cp >> 6) & 0x3F));
        S += static_cast<char>(0x80 | (Cp & 0x3F));
    }
}

// A recursive-descent parser working on one position, FPos, and one line counter, FLine. Code that
// moves FPos across a line feed must also count it, or the line numbers in later messages go
// wrong.
class TParser {
public:
    // Keeps a reference to Text and not a copy, so the string has to outlive the parser.
    explicit TParser(const String& Text) : FText(Text) {
        if (FText.compare(0, 3, "\xEF\xBB\xBF") == 0) FPos = 3; // a byte-order mark an editor may add
    }

    // Accepts exactly one root object with nothing but blanks around it. Empty or blank text is an
    // error too, not a null tree.
    std::unique_ptr<TNode> ParseRoot() {
        SkipBlanks();
        if (AtEnd()) SyntaxError(FLine, "The text holds no object");
        auto Root = ParseObject(0);
        SkipBlanks();
        if (!AtEnd()) SyntaxError(FLine, "Unexpected text after the end of the root object");
        return Root;
    }

private:
    bool AtEnd() const { return FPos >= FText.size(); }
    // The '\0' at the end lets callers compare the next character without testing AtEnd first.
    // Where the message should differ at the end of the text, they ask AtEnd as well.
    char Peek() const { return AtEnd() ? '\0' : FText[FPos]; }

    void SkipBlanks() {
        while (!AtEnd()) {
            const char C = FText[FPos];
            // Lines are counted on '\n' alone; '\r' is skipped as a blank, so a CR LF pair counts
            // as one line.
            if (C == '\n') {
                ++FLine;
            } else if (C != ' ' && C != '\t' && C != '\r') {
                break;
            }
            ++FPos;
        }
    }

    // Builds the message from what stands at FPos. Bytes outside printable ASCII are shown by
    // number, so a stray 0xC3 appears as #195 instead of half a UTF-8 character.
    [[noreturn]] void Unexpected(const char* Expected) {
        if (AtEnd()) SyntaxError(FLine, Format("Unexpected end of file (%s expected)", {String(Expected)}));
        const unsigned char C = static_cast<unsigned char>(FText[FPos]);
        const String Shown = C >= 32 && C < 127 ? String(1, static_cast<char>(C)) : Format("#%d", {int(C)});
        SyntaxError(FLine, Format("%s expected but '%s' found", {String(Expected), Shown}));
    }

    void Expect(char C, const char* What) {
        SkipBlanks();
        if (Peek() != C) Unexpected(What);
        ++FPos;
    }

    String Ident(const char* What) {
        SkipBlanks();
        if (!IsIdentStart(Peek())) Unexpected(What);
        const std::size_t Start = FPos;
        while (!AtEnd() && IsIdentChar(FText[FPos]))
            ++FPos;
        return FText.substr(Start, FPos - Start);
    }

    // Name or Name.Name... (property paths, links to components of other modules).
    String QualifiedIdent(const char* What) {
        String Result = Ident(What);
        // The dot is taken only when a name starts directly after it. "Font.Size" becomes one
        // name, while in "Font. Size" the dot is left for the caller, which then reports it.
        while (Peek() == '.' && FPos + 1 < FText.size() && IsIdentStart(FText[FPos + 1])) {
            ++FPos;
            Result += '.';
            Result += Ident(What);
        }
        return Result;
    }

    // Skips blanks and compares without regard to case, but does not consume the word: callers add
    // its length to FPos themselves. The check of the following character keeps "EndDate" from
    // being taken for "end".
    bool PeekKeyword(const char* Word) {
        SkipBlanks();
        const std::size_t N = std::char_traits<char>::length(Word);
        if (FPos + N > FText.size()) return false;
        if (!SameText(std::string_view(FText).substr(FPos, N), Word)) return false;
        return FPos + N == FText.size() || !IsIdentChar(FText[FPos + N]);
    }

    // Depth is 0 for the root and grows by one for each nested object; a depth of 64 is still
    // accepted and 65 is refused. The property values of an object count on from its depth, so
    // both kinds of nesting share one limit.
    std::unique_ptr<TNode> ParseObject(int Depth) {
        if (Depth > MaxNesting) SyntaxError(FLine, "Objects are nested too deeply");
        auto Node = std::make_unique<TNode>();
        SkipBlanks();
        Node->Line = FLine;
        if (PeekKeyword("object")) {
            FPos += 6;
        } else if (PeekKeyword("inherited")) {
            FPos += 9;
            Node->Inherited = true;
        } else {
            Unexpected("'object'");
        }
        // The first word is a name only if a colon follows: "object Button1: TButton" gives both,
        // "object TButton" gives an unnamed object of that class.
        const String First = Ident("a component name or class");
        SkipBlanks();
        if (Peek() == ':') {
            ++FPos;
            Node->Name = First;
            Node->ClassName = Ident("a class name");
        } else {
            Node->ClassName = First;
        }
        // The root is the component read into; a nested inherited object is found by its name.
        if (Node->Inherited && Node->Name.empty() && Depth > 0)
            SyntaxError(Node->Line, "An inherited object needs its name");
        for (;;) {
            SkipBlanks();
            if (AtEnd())
                SyntaxError(FLine, Format("Unexpected end of file ('end' of %s expected)",
                                          {Node->Name.empty() ? Node->ClassName : Node->Name}));
            // The keywords are tested before a property is tried, so a line starting with one of
            // these whole words is not read as a property.
            if (PeekKeyword("end")) {
                FPos += 3;
                break;
            }
            if (PeekKeyword("object") || PeekKeyword("inherited")) {
                Node->Children.push_back(ParseObject(Depth + 1));
                continue;
            }
            Node->Props.push_back(ParseProperty(Depth));
        }
        return Node;
    }

    TPropNode ParseProperty(int Depth) {
        TPropNode Prop;
        SkipBlanks();
        Prop.Line = FLine;
        Prop.Name = QualifiedIdent("a property name");
        Expect('=', "'='");
        // The value is one level deeper than its object or item, which is how lists and
        // collections inside it come under the nesting limit.
        Prop.Value = std::make_unique<TValue>(ParseValue(Depth + 1));
        return Prop;
    }

    // Picks the kind from the first character alone, without backtracking. A word such as True,
    // nil or an unsigned INF comes out as vaIdent; what it means is decided by the Read method
    // that takes it.
    TValue ParseValue(int Depth) {
        if (Depth > MaxNesting) SyntaxError(FLine, "Values are nested too deeply");
        SkipBlanks();
        TValue V;
        V.Line = FLine;
        const char C = Peek();
        if (IsDigit(C) || C == '-' || C == '+') {
            ParseNumber(V);
        } else if (C == '\'' || C == '#') {
            V.Kind = TValue::vaString;
            V.Text = ParseString();
        } else if (IsIdentStart(C)) {
            V.Kind = TValue::vaIdent;
            V.Text = QualifiedIdent("a value");
        } else if (C == '[') {
            ++FPos;
            V.Kind = TValue::vaSet;
            SkipBlanks();
            // "[]" is an empty set. Once an element has been read, a comma demands another, so
            // "[a,]" is refused.
            if (Peek() != ']') {
                for (;;) {
                    V.Names.push_back(Ident("a set element"));
                    SkipBlanks();
                    if (Peek() == ',') {
                        ++FPos;
                        continue;
                    }
                    break;
                }
            }
            Expect(']', "']'");
        } else if (C == '(') {
            ++FPos;
            V.Kind = TValue::vaList;
            // List elements are separated by blanks, not commas, and may be of mixed kinds,
            // including further lists. "(1 2 (3))" gives three items, the last one a list.
            for (;;) {
                SkipBlanks();
                if (Peek() == ')') {
                    ++FPos;
                    break;
                }
                // Without this test the recursive call would fail at the end of the text asking
                // for a value, which hides that the closing parenthesis is what is missing.
                if (AtEnd()) Unexpected("')'");
                V.Items.push_back(ParseValue(Depth + 1));
            }
        } else if (C == '{') {
            ++FPos;
            V.Kind = TValue::vaBinary;
            ParseBinary(V);
        } else if (C == '<') {
            ++FPos;
            V.Kind = TValue::vaCollection;
            for (;;) {
                SkipBlanks();
                if (Peek() == '>') {
                    ++FPos;
                    break;
                }
                // Between the angle brackets only "item ... end" blocks are allowed; "<>" is an
                // empty collection.
                if (!PeekKeyword("item")) Unexpected("'item' or '>'");
                TItemNode Item;
                Item.Line = FLine;
                FPos += 4;
                for (;;) {
                    SkipBlanks();
                    if (AtEnd()) Unexpected("'end'");
                    if (PeekKeyword("end")) {
                        FPos += 3;
                        break;
                    }
                    // An item costs two levels: in a collection at depth 1, the values of an
                    // item's properties are parsed at depth 3. Nested collections therefore reach
                    // the limit sooner than nested lists.
                    Item.Props.push_back(ParseProperty(Depth + 1));
                }
                V.Elements.push_back(std::move(Item));
            }
        } else {
            Unexpected("a value");
        }
        return V;
    }

    // Scans the extent of the number first and converts it afterwards, so the form of the text
    // decides between integer and float: "5" is vaInteger, "5.0" and "5e0" are vaFloat.
    void ParseNumber(TValue& V) {
        const std::size_t Start = FPos;
        bool Negative = false;
        if (Peek() == '-' || Peek() == '+') {
            Negative = Peek() == '-';
            ++FPos;
        }
        // ParseValue sends a word here only behind a sign. INF without a sign is an ordinary
        // identifier that ReadFloat understands.
        if (IsIdentStart(Peek())) { // -INF, +INF
            const String Word = Ident("a number");
            if (!SameText(Word, "INF")) SyntaxError(V.Line, "A number expected");
            V.Kind = TValue::vaFloat;
            V.Float =
                Negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
            return;
        }
        if (!IsDigit(Peek())) Unexpected("a digit");
        while (IsDigit(Peek()))
            ++FPos;
        bool IsFloat = false;
        // The point belongs to the number only with a digit after it, so a number cannot end in a
        // bare point.
        if (Peek() == '.' && FPos + 1 < FText.size() && IsDigit(FText[FPos + 1])) {
            IsFloat = true;
            ++FPos;
            while (IsDigit(Peek()))
                ++FPos;
        }
        if (Peek() == 'e' || Peek() == 'E') {
            IsFloat = true;
            ++FPos;
            if (Peek() == '-' || Peek() == '+') ++FPos;
            if (!IsDigit(Peek())) Unexpected("an exponent");
            while (IsDigit(Peek()))
                ++FPos;
        }
        // Catches "12ab", which would otherwise be read as 12 followed by the start of a property
        // named "ab".
        if (IsIdentChar(Peek())) Unexpected("the end of the number");
        // std::from_chars accepts a leading '-' but not a '+', so a plus sign is stepped over
        // here.
        const char* First = FText.data() + Start + ((FText[Start] == '+') ? 1 : 0);
        const char* Last = FText.data() + FPos;
        if (IsFloat) {
            V.Kind = TValue::vaFloat;
            const auto R = std::from_chars(First, Last, V.Float);
            // Both tests are needed: ec reports a value that a double cannot represent, such as
            // 1e999, and ptr shows whether the whole text was used.
            if (R.ec != std::errc() || R.ptr != Last) SyntaxError(V.Line, "Invalid floating-point number");
            return;
        }
        V.Kind = TValue::vaInteger;
        V.Negative = Negative;
        // The conversion to an unsigned type accepts no sign, so it starts behind it: "-5" gives
        // Negative with magnitude 5. 18446744073709551616, one more than 2^64 - 1, is reported as
        // out of range.
        const char* Digits = FText.data() + Start + ((FText[Start] == '+' || FText[Start] == '-') ? 1 : 0);
        const auto R = std::from_chars(Digits, Last, V.Magnitude);
        if (R.ec != std::errc() || R.ptr != Last) SyntaxError(V.Line, "Integer out of range");
    }

    // 'text' parts, a quote doubled inside, and #n characters, side by side; parts may be joined by '+'.
    String ParseString() {
        String Result;
        for (;;) {
            // Reset for each part: after a '+' another string has to follow, or the text is
            // refused.
            bool Any = false;
            for (;;) {
                const char C = Peek();
                if (C == '\'') {
                    Any = true;
                    ++FPos;
                    for (;;) {
                        // A quoted part has to close on its own line. A missing quote is thus
                        // reported where it occurred instead of swallowing the lines that follow;
                        // a line break inside a string is written as #10 or #13.
                        if (AtEnd() || FText[FPos] == '\n' || FText[FPos] == '\r')
                            SyntaxError(FLine, "Unterminated string");
                        const char D = FText[FPos++];
                        if (D == '\'') {
                            // Two quotes in a row stand for one and keep the part open: 'it''s'
                            // yields it's. A single quote closes the part.
                            if (Peek() == '\'') {
                                Result += '\'';
                                ++FPos;
                                continue;
                            }
                            break;
                        }
                        Result += D;
                    }
                } else if (C == '#') {
                    Any = true;
                    ++FPos;
                    std::uint32_t Cp = 0;
                    int Digits = 0;
                    const bool Hex = Peek() == '$';
                    if (Hex) {
                        ++FPos;
                        // The digit limits keep Cp from overflowing: seven hex digits reach
                        // 0xFFFFFFF and eight decimal ones 99999999, both within 32 bits. A digit
                        // left over after the limit is an error below, not the start of something
                        // else.
                        while (HexDigit(Peek()) >= 0 && Digits < 7) {
                            Cp = Cp * 16 + static_cast<std::uint32_t>(HexDigit(FText[FPos++]));
                            ++Digits;
                        }
                    } else {
                        while (IsDigit(Peek()) && Digits < 8) {
                            Cp = Cp * 10 + static_cast<std::uint32_t>(FText[FPos++] - '0');
                            ++Digits;
                        }
                    }
                    if (Digits == 0 || (Hex ? HexDigit(Peek()) >= 0 : IsDigit(Peek())))
                        SyntaxError(FLine, "Invalid character code in a string");
                    // Surrogates and values past 0x10FFFF are not characters and have no valid
                    // UTF-8 form.
                    if (Cp > 0x10FFFF || (Cp >= 0xD800 && Cp <= 0xDFFF))
                        SyntaxError(FLine, "Invalid character code in a string");
                    AppendUtf8(Result, Cp);
                } else {
                    break;
                }
            }
            if (!Any) Unexpected("a string");
            // A '+' after the string joins the next part (a long text split over lines).
            const std::size_t SavedPos = FPos;
            const int SavedLine = FLine;
            SkipBlanks();
            if (Peek() == '+') {
                ++FPos;
                SkipBlanks();
                continue;
            }
            // No '+' followed, so the look ahead is taken back. Position and line go back
            // together; restoring the position alone would count the skipped line breaks a second
            // time.
            FPos = SavedPos;
            FLine = SavedLine;
            return Result;
        }
    }

    // High holds the first digit of a pair until the second arrives. Blanks and line breaks may
    // fall anywhere, even between the two: 'A' and 'F' on separate lines still give the byte 175.
    void ParseBinary(TValue& V) {
        int High = -1;
        for (;;) {
            if (AtEnd()) SyntaxError(FLine, "Unexpected end of file ('}' of binary data expected)");
            const char C = FText[FPos++];
            if (C == '}') break;
            if (C == '\n') {
                ++FLine;
                continue;
            }
            if (C == ' ' || C == '\t' || C == '\r') continue;
            const int D = HexDigit(C);
            if (D < 0) SyntaxError(FLine, "Invalid binary data (hex digits expected)");
            if (High < 0) {
                High = D;
            } else {
                V.Bytes.push_back(static_cast<std::uint8_t>(High * 16 + D));
                High = -1;
            }
        }
        // Reported at the line where the value starts, since the missing digit could be anywhere
        // in the block.
        if (High >= 0) SyntaxError(V.Line, "Binary data has an odd number of hex digits");
    }

    const String& FText;
    std::size_t FPos = 0;
    int FLine = 1;
};

// The inverse of ParseString. Control characters leave the quotes and become #n, so a, line feed,
// b is written 'a'#10'b' and the result stays on one line. Bytes from 128 up are copied unchanged
// inside the quotes, which keeps UTF-8 sequences whole.
String QuoteString(const String& S) {
    String Result;
    bool InQuote = false;
    for (const char Ch : S) {
        const unsigned char C = static_cast<unsigned char>(Ch);
        if (C < 32 || C == 127) {
            if (InQuote) Result += '\'';
            InQuote = false;
            Result += '#';
            Result += std::to_string(C);
        } else {
            if (!InQuote) Result += '\'';
            InQuote = true;
            if (Ch == '\'') Result += '\'';
            Result += Ch;
        }
    }
    if (InQuote) Result += '\'';
    // An empty string needs its two quotes, because a property without a value could not be
    // parsed.
    return Result.empty() ? String("''") : Result;
}

// Whether the ancestor object can be compared property by property with Prop: Prop belongs to a class
// the ancestor is an instance of.
bool AncestorHas(const TPersistent* Ancestor, const TPropInfo* Prop) {
    if (!Ancestor) return false;
    const TClassInfo* Info = ClassInfoOf(*Ancestor);
    // Compares the property records themselves and not just the names: a property of the same name
    // that the ancestor's class publishes separately does not count as comparable.
    return Info && Info->FindProperty(Prop->Name()) == Prop;
}

} // namespace

// --- TComponent's streaming defaults --------------------------------------------------------------------

namespace {
// The root of every component class's published properties.
const TClassInfo* const ComponentRegistered =
    TPublish<TComponent>()
        .Property("Tag", &TComponent::Tag, &TComponent::SetTag, std::intptr_t(0))
        .Register();
} // namespace

// Called by ReadComponentNode after it has made this component's node the current one. ReadData
// takes its properties and children from that node, so it works only within such a call.
void TComponent::ReadState(TReader& Reader) {
    Reader.ReadData(this);
}

// Called by WriteComponent between the header line and "end". WriteData finds the ancestor in the
// writer, because this signature has no place for it.
void TComponent::WriteState(TWriter& Writer) {
    Writer.WriteData(this);
}

// The default reports no children. The writer learns of nested components solely through the calls
// made to Proc, so a component that is not passed to it does not appear in the text.
void TComponent::GetChildren(const std::function<void(TComponent* Child)>& Proc, TComponent* Root) {
    (void)Proc;
    (void)Root;
}

// --- TWriter --------------------------------------------------------------------------------------------

TWriter::TWriter(TStream& Stream) : FStream(Stream) {}
TWriter::~TWriter() = default;

// Text gathers in FBuffer and reaches the stream in WriteDescendent. CollectionText relies on
// this, as it swaps the buffer to catch a part of the text.
void TWriter::Put(const String& Text) {
    FBuffer += Text;
}

void TWriter::NewLine() {
    FBuffer += '\n';
}

String TWriter::Indent() const {
    return String(static_cast<std::size_t>(FLevel) * 2, ' ');
}

void TWriter::WriteRootComponent(TComponent* Root) {
    WriteDescendent(Root, nullptr);
}

// The text goes to the stream in a single write after the whole tree is done, so an exception
// while the text is being built leaves the stream untouched. With an Ancestor the text records
// only differences and has to be read into an existing component.
void TWriter::WriteDescendent(TComponent* Root, TComponent* Ancestor) {
    if (!Root) throw EWriteError("No component to write");
    FBuffer.clear();
    // Both roots stay set for the whole run: ReferenceName measures names from them, and WriteData
    // looks up the ancestors of children in the ancestor's root.
    FRoot = Root;
    FAncestorRoot = Ancestor;
    FLevel = 0;
    WriteComponent(Root, Ancestor);
    FStream.WriteBuffer(FBuffer.data(), static_cast<std::int64_t>(FBuffer.size()));
    FBuffer.clear();
}

// Writes header, body and "end" of one component. "inherited" means that the component will
// already exist when the text is read and is found by name; "object" means that it will be
// created.
void TWriter::WriteComponent(TComponent* Instance, TComponent* Ancestor) {
    if (FLevel > MaxNesting) throw EWriteError("Components are nested too deeply");
    Put(Indent() + (Ancestor ? "inherited " : "object ") +
        (Instance->Name().empty() ? String() : Instance->Name() + ": ") + Instance->ClassName());
    NewLine();
    ++FLevel;
    // Saved and put back because the children are written through this same method while their
    // parent's WriteState is still running.
    TComponent* SavedAncestor = FAncestorComponent;
    FAncestorComponent = Ancestor;
    Instance->WriteState(*this);
    FAncestorComponent = SavedAncestor;
    --FLevel;
    Put(Indent() + "end");
    NewLine();
}

// Properties come before children, the same order in which ReadData applies them.
void TWriter::WriteData(TComponent* Instance) {
    TComponent* Ancestor = FAncestorComponent;
    // An empty prefix, since these properties belong to the component itself; nested objects add
    // theirs on the way down.
    WriteProperties(Instance, Ancestor, String());
    Instance->GetChildren(
        [&](TComponent* Child) {
            TComponent* ChildAncestor = nullptr;
            if (Ancestor && !Child->Name().empty()) {
                // The root owns its components, wherever they are nested; a component may own some too.
                TComponent* Candidate = FAncestorRoot ? FAncestorRoot->FindComponent(Child->Name()) : nullptr;
                if (!Candidate) Candidate = Ancestor->FindComponent(Child->Name());
                // The exact class has to match. A component that has the same name but another
                // class is written as a new "object" with everything that differs from the
                // defaults. Unnamed children are treated the same way, as there is nothing to find
                // them by.
                if (Candidate && typeid(*Candidate) == typeid(*Child)) ChildAncestor = Candidate;
            }
            WriteComponent(Child, ChildAncestor);
        },
        FRoot);
}

// Walks the published properties and descends into object properties, extending the prefix: the
// Size of an object property Font is written as "Font.Size = 12". Properties the object defines
// itself follow last, under the same prefix.
void TWriter::WriteProperties(TPersistent* Instance, const TPersistent* Ancestor, const String& Prefix) {
    if (const TClassInfo* Info = ClassInfoOf(*Instance)) {
        for (const TPropInfo* P : Info->Properties()) {
            if (!P->IsStored(*Instance)) continue;
            const bool Compare = AncestorHas(Ancestor, P);
            if (P->Kind() == tkClass) {
                TPersistent* Object = P->Object(*Instance);
                if (!Object) continue;
                // Stays null when the ancestor lacks this property; the nested properties are then
                // compared with their defaults instead.
                const TPersistent* AncestorObject = Compare ? P->Object(*Ancestor) : nullptr;
                if (auto* Collection = dynamic_cast<TCollection*>(Object)) {
                    const auto* AncestorCollection = dynamic_cast<const TCollection*>(AncestorObject);
                    WriteCollectionProperty(Prefix + P->Name(), *Collection, AncestorCollection);
                } else {
                    WriteProperties(Object, AncestorObject, Prefix + P->Name() + ".");
                }
                continue;
            }
            // With an ancestor its value is the reference, not the default. If the ancestor's Tag
            // is 5 and this one is 0, "Tag = 0" is written although 0 is the default; leaving it
            // out would bring back the 5 on reading.
            const bool Differs =
                Compare ? !P->SameValue(*Instance, *Ancestor, *this) : !P->IsDefault(*Instance);
            if (!Differs) continue;
            BeginProperty(Prefix + P->Name());
            P->WriteValue(*this, *Instance);
            EndProperty();
        }
    }
    // DefineProperties gets only the writer, so prefix and ancestor are handed over in fields.
    // They are restored afterwards because this method calls itself for nested objects.
    const String SavedPrefix = FPrefix;
    const TPersistent* SavedAncestor = FAncestor;
    FPrefix = Prefix;
    FAncestor = Ancestor;
    Instance->DefineProperties(*this);
    FPrefix = SavedPrefix;
    FAncestor = SavedAncestor;
}

void TWriter::WriteCollectionProperty(const String& Name, TCollection& Collection,
                                      const TCollection* Ancestor) {
    // Items have no identity to compare one by one: the collection is written whole when its text
    // differs from the ancestor's (or, without one, when it has items).
    const String Text = CollectionText(Collection);
    // When the ancestor has items and this collection is empty, the texts differ and "<>" is
    // written. ReadCollection clears before it adds, so this is how the removal of inherited items
    // is recorded.
    if (Ancestor ? Text == CollectionText(const_cast<TCollection&>(*Ancestor)) : Collection.Count() == 0)
        return;
    BeginProperty(Name);
    // The finished text goes in by Put, so BeginValue is called by hand; otherwise EndProperty
    // would find no value written.
    BeginValue();
    Put(Text);
    EndProperty();
}

// Renders the collection into a buffer of its own and returns the text. FLevel is left as it is,
// so two collections rendered at the same point get the same indentation and equal contents
// compare equal.
String TWriter::CollectionText(TCollection& Collection) {
    // Written with the writer's own state, saved around it: the items' properties are properties too.
    const String SavedBuffer = std::move(FBuffer);
    const bool SavedWritten = FValueWritten;
    const int SavedList = FListDepth;
    const String SavedPrefix = FPrefix;
    FBuffer.clear();
    FPrefix.clear();
    FListDepth = 0;
    Put("<");
    for (int I = 0; I < Collection.Count(); ++I) {
        NewLine();
        // "item" stands one level inside the property and the item's properties one further; both
        // steps are taken back before the next item.
        ++FLevel;
        Put(Indent() + "item");
        NewLine();
        ++FLevel;
        // No ancestor is passed, so each item is written against its properties' defaults and the
        // text is complete in itself.
        WriteProperties(Collection.Items(I), nullptr, String());
        --FLevel;
        Put(Indent() + "end");
        --FLevel;
    }
    // Follows the last "end" without a line break, giving "end>", or "<>" when there are no items.
    Put(">");
    String Text = std::move(FBuffer);
    FBuffer = SavedBuffer;
    FValueWritten = SavedWritten;
    FListDepth = SavedList;
    FPrefix = SavedPrefix;
    return Text;
}

// Starts the line but leaves out the blank after '=', which BeginValue adds. Both counters are
// reset so that EndProperty can check what was written in between.
void TWriter::BeginProperty(const String& Name) {
    Put(Indent() + Name + " =");
    FValueWritten = false;
    FListDepth = 0;
}

// Holds writers to the format: one value per property and every list closed. Text breaking this
// could not be parsed back, so the writing fails here instead.
void TWriter::EndProperty() {
    if (FListDepth != 0) throw EWriteError("A list of a property was not closed");
    if (!FValueWritten) throw EWriteError("A property was written without a value");
    NewLine();
}

// Has to come before the text of every value. Inside a list each element gets a line of its own,
// two blanks deeper per list level; outside a list a second value is refused.
void TWriter::BeginValue() {
    if (FListDepth > 0) {
        NewLine();
        Put(Indent() + String(static_cast<std::size_t>(FListDepth) * 2, ' '));
        return;
    }
    if (FValueWritten) throw EWriteError("A property has one value (write a list for several)");
    FValueWritten = true;
    Put(" ");
}

void TWriter::WriteInteger(std::int64_t Value) {
    BeginValue();
    Put(std::to_string(Value));
}

// Kept apart from WriteInteger so that values above 2^63 - 1 are not turned into negative numbers.
void TWriter::WriteUInt64(std::uint64_t Value) {
    BeginValue();
    Put(std::to_string(Value));
}

void TWriter::WriteFloat(double Value) {
    BeginValue();
    if (std::isnan(Value)) {
        // Written as words that ReadFloat accepts. INF and NAN come back as identifiers, while
        // -INF goes through ParseNumber because of its sign.
        Put("NAN");
    } else if (std::isinf(Value)) {
        Put(Value < 0 ? "-INF" : "INF");
    } else {
        char Buffer[64];
        // Without a precision, std::to_chars gives the shortest text that reads back as exactly
        // the same double, regardless of locale. 3.0 comes out as "3" and is completed to "3.0"
        // below; "1e+20" already shows that it is a float.
        const auto R = std::to_chars(Buffer, Buffer + sizeof Buffer, Value);
        String Text(Buffer, R.ptr);
        // Keep it a floating-point number when read back into any kind of value.
        if (Text.find_first_of(".e") == String::npos) Text += ".0";
        Put(Text);
    }
}

void TWriter::WriteBoolean(bool Value) {
    BeginValue();
    Put(Value ? "True" : "False");
}

void TWriter::WriteString(const String& Value) {
    BeginValue();
    Put(QuoteString(Value));
}

// Names have no quoting in the text, so empty ones and those with characters other than letters,
// digits, '_' and '.' are refused before anything is put into the buffer.
void TWriter::WriteIdent(const String& Value) {
    if (Value.empty()) throw EWriteError("An empty name cannot be written");
    for (const char C : Value)
        if (!IsIdentChar(C) && C != '.') throw EWriteError(Format("'%s' is not a name", {Value}));
    BeginValue();
    Put(Value);
}

void TWriter::WriteListBegin() {
    // Called before the depth is raised, because the parenthesis itself is a value of the
    // surrounding property or list.
    BeginValue();
    Put("(");
    ++FListDepth;
}

void TWriter::WriteListEnd() {
    if (FListDepth == 0) throw EWriteError("No list to end");
    // The parenthesis follows the last element on the same line; an empty list becomes "()".
    Put(")");
    --FListDepth;
}

void TWriter::WriteSetNames(const std::vector<String>& Names) {
    BeginValue();
    String Text = "[";
    for (std::size_t I = 0; I < Names.size(); ++I) {
        if (I) Text += ", ";
        Text += Names[I];
    }
    Put(Text + "]");
}

// Writes 32 bytes, that is 64 digits, to a line: 40 bytes give one full line and one of 8 bytes.
// No bytes at all give "{}".
void TWriter::WriteBinary(const TBytes& Bytes) {
    static const char Hex[] = "0123456789ABCDEF";
    BeginValue();
    Put("{");
    const String LineIndent = Indent() + String(static_cast<std::size_t>(FListDepth + 1) * 2, ' ');
    for (std::size_t I = 0; I < Bytes.size(); I += 32) {
        NewLine();
        String Line = LineIndent;
        for (std::size_t J = I; J < Bytes.size() && J < I + 32; ++J) {
            // High half first, as ParseBinary expects: 0xAF becomes 'A' and then 'F'.
            Line += Hex[Bytes[J] >> 4];
            Line += Hex[Bytes[J] & 15];
        }
        Put(Line);
    }
    Put("}");
}

// The writing half of a property an object defines itself; the read procedure is ignored here.
// WriteData has to write exactly one value, a list if there are several, or EndProperty raises an
// error.
void TWriter::DefineProperty(const String& Name, const TReaderProc&, const TWriterProc& WriteData,
                             bool HasData) {
    if (!HasData || !WriteData) return;
    BeginProperty(FPrefix + Name);
    WriteData(*this);
    EndProperty();
}

void TWriter::DefineBinaryProperty(const String& Name, const TStreamProc&, const TStreamProc& WriteData,
                                   bool HasData) {
    if (!HasData || !WriteData) return;
    // The procedure writes raw bytes to a stream in memory, and these are turned into hex text
    // afterwards. BeginProperty comes later, so a failing procedure leaves no half-written line.
    TMemoryStream Data;
    WriteData(Data);
    TBytes Bytes(static_cast<std::size_t>(Data.Size()));
    if (!Bytes.empty()) std::copy(Data.Memory(), Data.Memory() + Bytes.size(), Bytes.begin());
    BeginProperty(FPrefix + Name);
    WriteBinary(Bytes);
    EndProperty();
}

// Gives the text by which FindReference can find Target again, or "" when there is no target or a
// name on the way is missing. A component owned by the root is "Query1"; one owned by another
// module is "Module2.Query1".
String TWriter::ReferenceName(const TComponent* Target, bool OfAncestor) const {
    if (!Target) return String();
    // An ancestor's links are named from the ancestor's root. Links that point to corresponding
    // components therefore get the same name in both trees and can be compared as text.
    const TComponent* Root = OfAncestor ? FAncestorRoot : FRoot;
    if (Target == Root) return Target->Name();
    // The path of names up to the root; a component outside the root is named from its module.
    String Path;
    for (const TComponent* C = Target; C && C != Root; C = C->Owner()) {
        // One unnamed owner makes the whole path useless, so no partial path is returned.
        if (C->Name().empty()) return String();
        Path = Path.empty() ? C->Name() : C->Name() + "." + Path;
    }
    return Path;
}

// --- TReader --------------------------------------------------------------------------------------------

TReader::TReader(TStream& Stream) : FStream(Stream) {}
// Defined here because destroying the tree and the fixups needs the complete types TNode and
// TFixup, which exist only in this source.
TReader::~TReader() = default;

void TReader::ErrorAt(int Line, const String& Msg) const {
    // Tells ApplyValue that the message already carries line and property, so that it passes the
    // exception on instead of wrapping it once more.
    FRaised = true;
    if (!FPropPath.empty()) throw EReadError(Format("Line %d: Error reading %s: %s", {Line, FPropPath, Msg}));
    throw EReadError(Format("Line %d: %s", {Line, Msg}));
}

void TReader::Error(const String& Msg) const {
    ErrorAt(CurrentLine(), Msg);
}

// Finds the most precise line known: the list element last taken, then the list, then the value,
// then the property.
int TReader::CurrentLine() const {
    if (!FLists.empty()) {
        const auto& [List, Next] = FLists.back();
        // Next already points past the element handed out last, so with Next = 2 the line is that
        // of Items[1].
        if (Next > 0 && Next <= List->Items.size()) return List->Items[Next - 1].Line;
        return List->Line;
    }
    return FValue ? FValue->Line : FPropLine;
}

const TEventHandlers* TReader::Handlers() const {
    return FRoot ? FRoot->EventHandlers() : nullptr;
}

// Parses everything first, then creates or checks the root, reads the tree into it, resolves the
// links and finally calls Loaded. If a step after the parsing fails, the components made so far
// are deleted and the exception goes on to the caller. Owner matters only when no Root is given.
TComponent* TReader::ReadRootComponent(TComponent* Root, TComponent* Owner) {
    // The text from the stream's position to its end.
    const std::int64_t Size = FStream.Size() - FStream.Position();
    String Text(static_cast<std::size_t>(Size > 0 ? Size : 0), '\0');
    if (!Text.empty()) FStream.ReadBuffer(Text.data(), static_cast<std::int64_t>(Text.size()));
    // The tree is kept in a member because the current node, value and lists are plain pointers
    // into it. It has its own copies of the strings, so Text is not needed after this.
    FTree = TParser(Text).ParseRoot();
    const TNode& Node = *FTree;

    try {
        // The class must be registered even when an existing Root is passed, as the check of the
        // root's type below depends on it.
        const TClassInfo* Info = GetClass(Node.ClassName);
        if (!Info) {
            FRaised = true;
            throw EClassNotFound(Format("Line %d: Class %s not found", {Node.Line, Node.ClassName}));
        }
        if (!Root) {
            if (Node.Inherited)
                ErrorAt(Node.Line, "An inherited root needs an existing component to read into");
            if (!Info->IsComponent() || !Info->CanCreate())
                ErrorAt(Node.Line, Format("Class %s cannot be created", {Node.ClassName}));
            Root = CreateComponent(*Info, Owner, Node.Line);
        } else if (!Info->IsInstance(Root)) {
            ErrorAt(Node.Line, Format("A %s cannot be read into a %s", {Node.ClassName, Root->ClassName()}));
        }
        FRoot = Root;
        // Has to come before any child is read: the root thereby becomes the first entry of
        // FLoaded, and the Loaded order below skips exactly that entry to put the root at the end.
        StartLoading(Root);
        if (!Node.Name.empty() && Root->Name() != Node.Name) SetComponentName(*Root, Node);
        ReadComponentNode(Node, Root);
        // Comes after the whole tree, so links may point forward, and before Loaded, so components
        // find their links set when it is called.
        ResolveFixups();
        // Loaded once per component, in reading order, the root last.
        std::vector<TComponent*> Order(FLoaded.begin() + 1, FLoaded.end());
        Order.push_back(Root);
        for (TComponent* C : Order) {
            // Cleared one component at a time, just before its own Loaded; those later in the
            // order are still marked as reading.
            C->SetComponentState(csReading, false);
            C->Loaded();
        }
    } catch (...) {
        // Leave the components that were there before out of the loading states; free what was made,
        // the last made first (a component made later may be owned by one made earlier).
        for (TComponent* C : FLoaded)
            if (std::find(FCreated.begin(), FCreated.end(), C) == FCreated.end()) {
                // Reached by components that were not made here: a root passed in and inherited
                // children. The created ones need no reset, as they are deleted next.
                C->SetComponentState(csReading, false);
                C->SetComponentState(csLoading, false);
            }
        for (auto It = FCreated.rbegin(); It != FCreated.rend(); ++It)
            delete *It;
        FCreated.clear();
        FLoaded.clear();
        FFixups.clear();
        throw;
    }
    FCreated.clear();
    FLoaded.clear();
    return Root;
}

// Enters the new component in FCreated at once, so that any later failure can free it. A failing
// constructor is reported with the line of the object.
TComponent* TReader::CreateComponent(const TClassInfo& Info, TComponent* Owner, int Line) {
    TComponent* C = nullptr;
    try {
        C = Info.Create(Owner);
    } catch (const std::exception& E) {
        ErrorAt(Line, Format("Error creating a %s: %s", {Info.Name(), String(E.what())}));
    }
    FCreated.push_back(C);
    return C;
}

void TReader::StartLoading(TComponent* C) {
    C->SetComponentState(csLoading, true);
    C->SetComponentState(csReading, true);
    // Two "inherited" blocks may name the same component; the search keeps it from being listed,
    // and Loaded, twice.
    if (std::find(FLoaded.begin(), FLoaded.end(), C) == FLoaded.end()) FLoaded.push_back(C);
}

// SetName may refuse the name. Its exception is turned into a read error with the line where the
// object starts.
void TReader::SetComponentName(TComponent& C, const TNode& Node) {
    try {
        C.SetName(Node.Name);
    } catch (const std::exception& E) {
        ErrorAt(Node.Line, E.what());
    }
}

// Hands node and display name to ReadData through fields, since ReadState passes on only the
// reader. Both are put back afterwards because children are read while their parent is still in
// progress.
void TReader::ReadComponentNode(const TNode& Node, TComponent* Instance) {
    const TNode* SavedNode = FNode;
    const String SavedName = FObjectName;
    FNode = &Node;
    // The first part of names in messages such as "Statement1.Session"; an unnamed component is
    // shown by its class.
    FObjectName = Instance->Name().empty() ? Instance->ClassName() : Instance->Name();
    Instance->ReadState(*this);
    FNode = SavedNode;
    FObjectName = SavedName;
}

// All properties are applied first, in the order of the text, then the children. A child can thus
// count on its parent's properties, but a property cannot rely on children from the same text.
void TReader::ReadData(TComponent* Instance) {
    if (!FNode) throw EReadError("ReadData outside of a component being read");
    const TNode& Node = *FNode;
    for (const TPropNode& Prop : Node.Props)
        ReadProperty(*Instance, Prop.Name, *Prop.Value, Prop.Line, FObjectName + "." + Prop.Name);
    for (const auto& Child : Node.Children)
        ReadChild(*Child, Instance);
}

// Finds or creates the component for a nested block, then gives it its state, name, parent and
// contents, in that order. The name comes before the contents so that messages can use it.
TComponent* TReader::ReadChild(const TNode& Node, TComponent* Parent) {
    const TClassInfo* Info = GetClass(Node.ClassName);
    if (!Info) {
        FRaised = true;
        throw EClassNotFound(Format("Line %d: Class %s not found", {Node.Line, Node.ClassName}));
    }
    TComponent* C = nullptr;
    if (Node.Inherited) {
        // Looked up in the root, whatever the nesting in the text, because the root owns the
        // components however deep they are placed.
        C = FRoot->FindComponent(Node.Name);
        if (!C) ErrorAt(Node.Line, Format("The inherited component %s does not exist", {Node.Name}));
        // A derived class is accepted: the text may name a base class of the component that
        // exists.
        if (!Info->IsInstance(C))
            ErrorAt(Node.Line, Format("The inherited component %s is a %s, not a %s",
                                      {Node.Name, C->ClassName(), Node.ClassName}));
    } else {
        if (!Info->IsComponent() || !Info->CanCreate())
            ErrorAt(Node.Line, Format("Class %s cannot be created", {Node.ClassName}));
        // The owner is the root and not Parent; the place in the hierarchy comes from
        // SetParentComponent below.
        C = CreateComponent(*Info, FRoot, Node.Line);
    }
    // Set before name and parent, so the code run by those two can already tell that the component
    // is being loaded.
    StartLoading(C);
    if (!Node.Inherited && !Node.Name.empty()) SetComponentName(*C, Node);
    try {
        C->SetParentComponent(Parent);
    } catch (const std::exception& E) {
        ErrorAt(Node.Line, E.what());
    }
    ReadComponentNode(Node, C);
    return C;
}

// Resolves a path step by step: for "Font.Size" the first call finds the object property Font and
// calls itself on that object with "Size". A name that leads to no published property goes to
// DefineProperties. FullName stays unchanged throughout and serves the messages.
void TReader::ReadProperty(TPersistent& Instance, const String& Path, const TValue& Value, int Line,
                           const String& FullName) {
    const TClassInfo* Info = ClassInfoOf(Instance);
    const std::size_t Dot = Path.find('.');
    if (Dot != String::npos) {
        const TPropInfo* P = Info ? Info->FindProperty(std::string_view(Path).substr(0, Dot)) : nullptr;
        // If the part before the dot is not an object property, the whole dotted path is still
        // offered to DefineProperties, as an object may define such a name itself.
        if (P && P->Kind() == tkClass) {
            TPersistent* Object = P->Object(Instance);
            if (!Object) {
                // ApplyValue, which normally sets the path, has not been entered yet; without this
                // the message would not name the property.
                FPropPath = FullName;
                ErrorAt(Line, Format("Property %s has no object", {P->Name()}));
            }
            ReadProperty(*Object, Path.substr(Dot + 1), Value, Line, FullName);
            return;
        }
    } else if (const TPropInfo* P = Info ? Info->FindProperty(Path) : nullptr) {
        // An object property named without a dot can take a collection value only. The contents of
        // other objects are given through dotted names.
        if (P->Kind() == tkClass) {
            ApplyValue(FullName, Value, Line, [&] {
                auto* Collection = dynamic_cast<TCollection*>(P->Object(Instance));
                if (!Collection || Value.Kind != TValue::vaCollection)
                    Error(Collection ? "Invalid property value (a collection <item ... end> expected)"
                                     : "Invalid property value (the property has nested properties)");
                ReadCollection(*Collection, Value, FullName);
            });
            return;
        }
        ApplyValue(FullName, Value, Line, [&] { P->ReadValue(*this, Instance); });
        return;
    }
    // Not published: one of the properties the object defines itself.
    ApplyValue(FullName, Value, Line, [&] {
        const String SavedName = FPropName;
        const bool SavedFound = FPropFound;
        // DefineProperties offers all the names an object knows, and DefineProperty compares each
        // with this one. FPropFound then shows whether one matched, which is the only way to tell
        // an unknown property.
        FPropName = Path;
        FPropFound = false;
        Instance.DefineProperties(*this);
        const bool Found = FPropFound;
        FPropName = SavedName;
        FPropFound = SavedFound;
        if (!Found) Error(Format("Property %s does not exist", {Path}));
    });
}

// Replaces the contents: existing items are cleared and one is added for each "item", so items are
// not merged with inherited ones.
void TReader::ReadCollection(TCollection& Collection, const TValue& Value, const String& FullName) {
    // The items' properties are read with their own values; the collection's value is restored after.
    const TValue* SavedValue = FValue;
    const bool SavedTaken = FValueTaken;
    auto SavedLists = std::move(FLists);
    // A moved-from vector has no guaranteed contents, so it is emptied explicitly before the items
    // use it.
    FLists.clear();
    Collection.Clear();
    int Index = 0;
    for (const TItemNode& Element : Value.Elements) {
        TCollectionItem* Item = Collection.Add();
        // The index counts from 0, so messages read like "Grid1.Columns[0].Title".
        const String ItemName = Format("%s[%d]", {FullName, Index++});
        for (const TPropNode& Prop : Element.Props)
            ReadProperty(*Item, Prop.Name, *Prop.Value, Prop.Line, ItemName + "." + Prop.Name);
    }
    FValue = SavedValue;
    FValueTaken = SavedTaken;
    FLists = std::move(SavedLists);
}

// Sets up the state for one property value, runs Apply, and puts the outer state back, which lets
// collections read properties inside a property. Any standard exception from Apply leaves as an
// error naming the property and line.
void TReader::ApplyValue(const String& FullName, const TValue& Value, int Line,
                         const std::function<void()>& Apply) {
    const String SavedPath = FPropPath;
    const TValue* SavedValue = FValue;
    const bool SavedTaken = FValueTaken;
    auto SavedLists = std::move(FLists);
    FLists.clear();
    FPropPath = FullName;
    FValue = &Value;
    FValueTaken = false;
    FPropLine = Line;
    try {
        Apply();
        // ReadListEnd closes a list and refuses leftover elements. A list still open here means
        // that this check was skipped, so its remaining elements would be lost unnoticed.
        if (!FLists.empty()) Error("A list was not read to its end");
    } catch (const EFilerError&) {
        // Errors made by the reader itself already say where they happened. Others, for instance
        // from a property setter, get the place added by WrapCurrent.
        if (FRaised) throw;
        WrapCurrent(Line);
    } catch (const std::exception&) {
        WrapCurrent(Line);
    }
    FPropPath = SavedPath;
    FValue = SavedValue;
    FValueTaken = SavedTaken;
    FLists = std::move(SavedLists);
}

// Must be called from within a catch block: the bare throw raises the current exception again just
// to get at its message. It does not return.
void TReader::WrapCurrent(int Line) {
    // A setter's or a read procedure's own failure, named with the property and the line.
    try {
        throw;
    } catch (const std::exception& E) {
        ErrorAt(FValue ? CurrentLine() : Line, E.what());
    }
}

// The single source of values for the Read methods: the next element of the innermost open list,
// or else the property's one value. The result points into the parsed tree.
const TReader::TValue& TReader::NextValue(const char* Expected) {
    if (!FValue) throw EReadError("No property value is being read");
    if (!FLists.empty()) {
        auto& [List, Next] = FLists.back();
        if (Next >= List->Items.size())
            Error(Format("Invalid property value (%s expected, the list ends)", {String(Expected)}));
        // The position moves on before the caller checks the kind, so that an error raised by that
        // check finds this very element in CurrentLine.
        return List->Items[Next++];
    }
    if (FValueTaken)
        Error(Format("Invalid property value (%s expected, the property has one value)", {String(Expected)}));
    FValueTaken = true;
    return *FValue;
}

namespace {
// Being noreturn, it can end methods such as ReadFloat and ReadBoolean, which have nothing to
// return at that point.
[[noreturn]] void KindError(const TReader& Reader, const char* Expected) {
    Reader.Error(Format("Invalid property value (%s expected)", {String(Expected)}));
}
} // namespace

std::int64_t TReader::ReadInteger() {
    const TValue& V = NextValue("an integer");
    if (V.Kind != TValue::vaInteger) KindError(*this, "an integer");
    // The negative range reaches one further than the positive: the magnitude may be 2^63 with a
    // minus sign and 2^63 - 1 without.
    const std::uint64_t Limit = V.Negative ? std::uint64_t(1) << 63 : (std::uint64_t(1) << 63) - 1;
    if (V.Magnitude > Limit) Error("Invalid property value (integer out of range)");
    // The subtraction is done unsigned, where it wraps without overflow. For the magnitude 2^63 it
    // gives 2^63 again, whose bits are the smallest std::int64_t; negating a signed value could
    // not get there.
    return V.Negative ? static_cast<std::int64_t>(0 - V.Magnitude) : static_cast<std::int64_t>(V.Magnitude);
}

std::uint64_t TReader::ReadUInt64() {
    const TValue& V = NextValue("an integer");
    if (V.Kind != TValue::vaInteger) KindError(*this, "an integer");
    // "-0" is accepted as 0; any other negative number is out of range.
    if (V.Negative && V.Magnitude != 0) Error("Invalid property value (integer out of range)");
    return V.Magnitude;
}

double TReader::ReadFloat() {
    const TValue& V = NextValue("a number");
    if (V.Kind == TValue::vaFloat) return V.Float;
    // Integers are accepted for floating-point properties, so "Width = 5" works. Magnitudes above
    // 2^53 may be rounded to the nearest double.
    if (V.Kind == TValue::vaInteger) {
        const double D = static_cast<double>(V.Magnitude);
        return V.Negative ? -D : D;
    }
    if (V.Kind == TValue::vaIdent) {
        if (SameText(V.Text, "NAN")) return std::numeric_limits<double>::quiet_NaN();
        if (SameText(V.Text, "INF")) return std::numeric_limits<double>::infinity();
    }
    KindError(*this, "a number");
}

// Takes the two words in any case; the numbers 0 and 1 are refused.
bool TReader::ReadBoolean() {
    const TValue& V = NextValue("True or False");
    if (V.Kind == TValue::vaIdent) {
        if (SameText(V.Text, "True")) return true;
        if (SameText(V.Text, "False")) return false;
    }
    KindError(*this, "True or False");
}

String TReader::ReadString() {
    const TValue& V = NextValue("a string");
    if (V.Kind != TValue::vaString) KindError(*this, "a string");
    return V.Text;
}

String TReader::ReadIdent() {
    const TValue& V = NextValue("a name");
    if (V.Kind != TValue::vaIdent) KindError(*this, "a name");
    return V.Text;
}

std::vector<String> TReader::ReadSetNames() {
    const TValue& V = NextValue("a set");
    if (V.Kind != TValue::vaSet) KindError(*this, "a set [...]");
    return V.Names;
}

void TReader::ReadListBegin() {
    const TValue& V = NextValue("a list");
    if (V.Kind != TValue::vaList) KindError(*this, "a list (...)");
    // NextValue has already moved the outer list past this one, so after ReadListEnd reading goes
    // on with the element behind it.
    FLists.emplace_back(&V, 0);
}

bool TReader::EndOfList() const {
    // Without an open list the answer is true, so a loop that runs until the end of the list
    // stops.
    if (FLists.empty()) return true;
    return FLists.back().second >= FLists.back().first->Items.size();
}

void TReader::ReadListEnd() {
    if (FLists.empty()) Error("No list to end");
    if (!EndOfList()) Error("Invalid property value (the list has more elements than expected)");
    // Returns to the surrounding list, whose position was kept on the stack.
    FLists.pop_back();
}

// The reading half: called for each name the object offers, it acts on the first one that matches
// the property wanted. A match without a read procedure still counts as found, and the value is
// then ignored.
void TReader::DefineProperty(const String& Name, const TReaderProc& ReadData, const TWriterProc&, bool) {
    if (FPropFound || !SameText(Name, FPropName)) return;
    FPropFound = true;
    if (ReadData) ReadData(*this);
}

void TReader::DefineBinaryProperty(const String& Name, const TStreamProc& ReadData, const TStreamProc&,
                                   bool) {
    if (FPropFound || !SameText(Name, FPropName)) return;
    FPropFound = true;
    const TValue& V = NextValue("binary data");
    if (V.Kind != TValue::vaBinary) KindError(*this, "binary data {...}");
    TMemoryStream Data;
    if (!V.Bytes.empty()) Data.WriteBuffer(V.Bytes.data(), static_cast<std::int64_t>(V.Bytes.size()));
    // Writing left the position at the end; the read procedure has to start at the first byte.
    Data.SetPosition(0);
    if (ReadData) ReadData(Data);
}

void TReader::AddFixup(TPersistent& Instance, const TPropInfo& Prop, const String& Name) {
    // Path and line are taken now, because they describe another property by the time
    // ResolveFixups runs.
    FFixups.push_back(TFixup{&Instance, &Prop, Name, FPropPath, CurrentLine()});
}

// Splits the name at the dots and tries three starting points in turn: the root's components, the
// root by its own name, then the other modules by theirs. With "Module2.Query1" the last way finds
// Query1 in Module2. Returns null if all fail.
TComponent* TReader::FindReference(const String& Name) const {
    std::vector<String> Parts;
    std::size_t Start = 0;
    for (;;) {
        const std::size_t Dot = Name.find('.', Start);
        Parts.push_back(Name.substr(Start, Dot == String::npos ? String::npos : Dot - Start));
        if (Dot == String::npos) break;
        Start = Dot + 1;
    }
    // Follows the parts from First on, one owner at a time, and stops at the first one missing.
    // With no parts left it returns its starting point, which is how a link to a module itself is
    // found.
    auto Walk = [&](TComponent* From, std::size_t First) -> TComponent* {
        for (std::size_t I = First; From && I < Parts.size(); ++I)
            From = From->FindComponent(Parts[I]);
        return From;
    };
    // Tried first, so a component of the root wins over a module with the same name.
    if (TComponent* C = Walk(FRoot, 0)) return C;
    if (SameText(FRoot->Name(), Parts[0]))
        if (TComponent* C = Walk(FRoot, 1)) return C;
    // A component of another module: "Module.Name".
    const TModuleRegistry& Modules = Application->Modules();
    for (int I = 0; I < Modules.Count(); ++I) {
        TComponent* Module = Modules.Items(I);
        if (Module != FRoot && SameText(Module->Name(), Parts[0]))
            if (TComponent* C = Walk(Module, 1)) return C;
    }
    return nullptr;
}

void TReader::ResolveFixups() {
    for (const TFixup& F : FFixups) {
        // Puts back the path recorded with the link, so that errors name the property it belongs
        // to and not the one read last.
        FPropPath = F.Where;
        TComponent* Target = FindReference(F.Target);
        if (!Target) ErrorAt(F.Line, Format("Unresolved reference to %s", {F.Target}));
        bool Set = false;
        try {
            Set = F.Prop->SetReference(*F.Instance, Target);
        } catch (const std::exception& E) {
            ErrorAt(F.Line, E.what());
        }
        // A false result means that the component found is not of the class the property expects.
        if (!Set)
            ErrorAt(F.Line,
                    Format("%s is a %s, not a %s", {F.Target, Target->ClassName(), F.Prop->TypeName()}));
    }
    FPropPath.clear();
    FFixups.clear();
}

// --- the primitives of the typed properties --------------------------------------------------------------

namespace detail {

void WriteOrdinal(TWriter& Writer, std::int64_t Value) {
    Writer.WriteInteger(Value);
}
void WriteFloatValue(TWriter& Writer, double Value) {
    Writer.WriteFloat(Value);
}
void WriteBooleanValue(TWriter& Writer, bool Value) {
    Writer.WriteBoolean(Value);
}
void WriteIdentValue(TWriter& Writer, const String& Value) {
    // WriteIdent refuses an empty name, so "no value" gets a word of its own.
    Writer.WriteIdent(Value.empty() ? String("nil") : Value);
}
void WriteStringValue(TWriter& Writer, const String& Value) {
    Writer.WriteString(Value);
}
void WriteSetValue(TWriter& Writer, const std::vector<String>& Names) {
    Writer.WriteSetNames(Names);
}

// Narrows the 64-bit value to the range of the property's type: with Min 0 and Max 255, the value
// 300 is refused instead of being cut down to 44.
std::int64_t ReadOrdinal(TReader& Reader, std::int64_t Min, std::int64_t Max) {
    const std::int64_t Value = Reader.ReadInteger();
    if (Value < Min || Value > Max) Reader.Error("Invalid property value (integer out of range)");
    return Value;
}

void WriteUnsignedOrdinal(TWriter& Writer, std::uint64_t Value) {
    Writer.WriteUInt64(Value);
}

// Needs no lower bound, as ReadUInt64 has already refused negative numbers.
std::uint64_t ReadUnsignedOrdinal(TReader& Reader, std::uint64_t Max) {
    const std::uint64_t Value = Reader.ReadUInt64();
    if (Value > Max) Reader.Error("Invalid property value (integer out of range)");
    return Value;
}

double ReadFloatValue(TReader& Reader) {
    return Reader.ReadFloat();
}
bool ReadBooleanValue(TReader& Reader) {
    return Reader.ReadBoolean();
}

// Enumeration values are stored by name, so the text does not depend on their numeric order. A
// negative ordinal marks an unknown name.
int ReadEnumValue(TReader& Reader, const TEnumType& Type) {
    const String Name = Reader.ReadIdent();
    const int Ordinal = Type.Ordinal(Name);
    if (Ordinal < 0)
        Reader.Error(Format("Invalid property value (%s is not a value of %s)", {Name, Type.Name()}));
    return Ordinal;
}

// Returns the ordinals in the order of the text; a name given twice appears twice in the result.
std::vector<int> ReadSetValue(TReader& Reader, const TEnumType& Type) {
    std::vector<int> Result;
    for (const String& Name : Reader.ReadSetNames()) {
        const int Ordinal = Type.Ordinal(Name);
        if (Ordinal < 0)
            Reader.Error(Format("Invalid property value (%s is not a value of %s)", {Name, Type.Name()}));
        Result.push_back(Ordinal);
    }
    return Result;
}

String ReadStringValue(TReader& Reader) {
    return Reader.ReadString();
}

String ReferenceName(TWriter& Writer, const TComponent* Target, bool OfAncestor) {
    return Writer.ReferenceName(Target, OfAncestor);
}

void WriteReference(TWriter& Writer, const TComponent* Target) {
    // Handled before ReferenceName, which answers "" both for no target and for one that cannot be
    // named; the two need different treatment here.
    if (!Target) {
        Writer.WriteIdent("nil");
        return;
    }
    const String Name = Writer.ReferenceName(Target, false);
    // A link that cannot be named would come back as no link at all: refuse to write it.
    if (Name.empty())
        throw EWriteError(Format("A link to the unnamed %s cannot be stored", {Target->ClassName()}));
    Writer.WriteIdent(Name);
}

// "nil" can be set at once. A real name is only noted, since its component may not have been
// created yet.
void ReadReference(TReader& Reader, TPersistent& Instance, const TPropInfo& Prop) {
    const String Name = Reader.ReadIdent();
    if (SameText(Name, "nil")) {
        Prop.SetReference(Instance, nullptr);
        return;
    }
    Reader.AddFixup(Instance, Prop, Name);
}

String ReadHandlerName(TReader& Reader) {
    return Reader.ReadIdent();
}

const TEventHandlers* ReaderHandlers(TReader& Reader) {
    return Reader.Handlers();
}

// Tells two failures apart: a handler that exists under this name but does not fit the property's
// type, and one that does not exist at all. A root without a handler table counts as the second
// case.
void RaiseHandlerError(TReader& Reader, const String& Handler, const TPropInfo& Prop) {
    (void)Prop;
    const TEventHandlers* Handlers = Reader.Handlers();
    if (Handlers && Handlers->Contains(Handler))
        Reader.Error(Format("The event handler %s is of another type", {Handler}));
    Reader.Error(Format("Event handler %s not found", {Handler}));
}

} // namespace detail

// --- helpers --------------------------------------------------------------------------------------------

void WriteComponentRes(TStream& Stream, TComponent* Instance) {
    TWriter Writer(Stream);
    Writer.WriteRootComponent(Instance);
}

void WriteComponentResFile(const String& FileName, TComponent* Instance) {
    // The text is made first, so that a component that cannot be written leaves the file as it was.
    const String Text = ComponentToText(Instance);
    TFileStream File(FileName, fmCreate);
    File.WriteBuffer(Text.data(), static_cast<std::int64_t>(Text.size()));
}

// With an Instance the text is read into it and Owner is not used; without one a new component is
// made for Owner. The stream is read from its position to its end, so nothing else may follow the
// text.
TComponent* ReadComponentRes(TStream& Stream, TComponent* Instance, TComponent* Owner) {
    TReader Reader(Stream);
    return Reader.ReadRootComponent(Instance, Owner);
}

TComponent* ReadComponentResFile(const String& FileName, TComponent* Instance, TComponent* Owner) {
    TFileStream File(FileName, fmOpenRead | fmShareDenyWrite);
    return ReadComponentRes(File, Instance, Owner);
}

// With an Ancestor the result holds just the differences and starts with "inherited", so
// TextToComponent then needs an existing Instance to read it into.
String ComponentToText(TComponent* Instance, TComponent* Ancestor) {
    TStringStream Stream;
    TWriter Writer(Stream);
    Writer.WriteDescendent(Instance, Ancestor);
    return Stream.DataString();
}

TComponent* TextToComponent(const String& Text, TComponent* Instance, TComponent* Owner) {
    TStringStream Stream(Text);
    return ReadComponentRes(Stream, Instance, Owner);
}

} // namespace orvan
