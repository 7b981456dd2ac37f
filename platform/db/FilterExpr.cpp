// Parser and evaluator of filter expressions: a recursive descent over the text into a small tree
// that is evaluated once per record.
#include "platform/db/FilterExpr.h"

#include <cctype>

#include "platform/db/DBConsts.h"
#include "platform/db/DataSet.h"

namespace orvan {

// One node of the parsed tree. Constants use Value, fields use FieldName, and the operator kinds
// use Op with Left. Right is filled only for nkBinary, so code that reads it must check Kind
// first.
struct TFilterExpression::Node {
    enum TKind : std::uint8_t { nkConst, nkField, nkUnary, nkBinary, nkIsNull };
    TKind Kind = nkConst;
    String Op; // "not", "-", "and", "or", "=", "<>", "<", ">", "<=", ">=", "+", "*", "/", "is", "isnot"
    Variant Value;
    String FieldName;
    std::unique_ptr<Node> Left;
    std::unique_ptr<Node> Right;
};

namespace {

using Node = TFilterExpression::Node;

enum TTokenKind : std::uint8_t { tkEnd, tkNumber, tkString, tkName, tkOp, tkLParen, tkRParen };

// Text holds the decoded content rather than the raw source: strings lose their outer quotes,
// bracketed names lose their brackets, and "!=" arrives as "<>".
struct Token {
    TTokenKind Kind = tkEnd;
    String Text;
};

// Recursive descent with one token of lookahead. Each Parse method below starts with FToken on its
// first token and leaves it on the first token it did not consume. Precedence follows the call
// chain, loosest first: or, and, not, comparison, + and -, * and /, unary minus, primary. So "a =
// 1 or b = 2 and c = 3" groups as a = 1 or (b = 2 and c = 3).
class Parser {
public:
    explicit Parser(const String& Text) : FText(Text) { Advance(); }

    std::unique_ptr<Node> Parse() {
        if (FToken.Kind == tkEnd)
            DatabaseError(SExprEmpty);
        auto Root = ParseOr();
        // ParseOr stops at the first token it cannot use, so leftovers such as the second "1" in
        // "a = 1 1" have to be rejected here or they would be silently dropped.
        if (FToken.Kind != tkEnd)
            DatabaseError(SExprTermination);
        return Root;
    }

private:
    static bool IsKeyword(const Token& T, const char* Word) { return T.Kind == tkName && SameText(T.Text, Word); }

    String Describe() const {
        if (FToken.Kind == tkEnd)
            return "end of expression";
        return "'" + FToken.Text + "'";
    }

    // Replaces FToken with the next token and moves FPos just past it. At the end of the text the
    // token stays tkEnd, so further calls are harmless.
    void Advance() {
        // The cast to unsigned char matters here and below: the ctype functions have undefined
        // behaviour for negative char values.
        while (FPos < FText.size() && std::isspace(static_cast<unsigned char>(FText[FPos])))
            ++FPos;
        FToken = Token();
        if (FPos >= FText.size())
            return;
        char C = FText[FPos];
        // A number may start with a dot, as in ".5", but only if a digit follows. A sign is not
        // part of the number; ParseUnary handles it.
        if (std::isdigit(static_cast<unsigned char>(C)) ||
            (C == '.' && FPos + 1 < FText.size() && std::isdigit(static_cast<unsigned char>(FText[FPos + 1])))) {
            std::size_t Start = FPos;
            // The scan takes any mix of digits and dots, so "1.2.3" becomes one token and the
            // conversion in ParsePrimary decides whether it is valid.
            while (FPos < FText.size() && (std::isdigit(static_cast<unsigned char>(FText[FPos])) || FText[FPos] == '.'))
                ++FPos;
            FToken = {tkNumber, FText.substr(Start, FPos - Start)};
            return;
        }
        if (C == '\'') {
            String Value;
            ++FPos;
            for (;;) {
                if (FPos >= FText.size())
                    DatabaseError(SExprStringError);
                if (FText[FPos] == '\'') {
                    // A doubled quote stands for one quote inside the string: 'it''s' yields it's.
                    // This test must come before the one that ends the string.
                    if (FPos + 1 < FText.size() && FText[FPos + 1] == '\'') {
                        Value += '\'';
                        FPos += 2;
                        continue;
                    }
                    ++FPos;
                    break;
                }
                Value += FText[FPos++];
            }
            FToken = {tkString, Value};
            return;
        }
        if (C == '[' || C == '"') {
            char Close = C == '[' ? ']' : '"';
            // The name runs to the first closing character with no escape for it, so [Unit Price]
            // works with its space but a bracketed name cannot contain "]".
            std::size_t End = FText.find(Close, FPos + 1);
            if (End == String::npos)
                DatabaseError(SExprNameError);
            FToken = {tkName, FText.substr(FPos + 1, End - FPos - 1)};
            FQuotedName = true;
            FPos = End + 1;
            return;
        }
        FQuotedName = false;
        // Bytes from 0x80 up count as letters, so names with non-ASCII characters need no
        // brackets.
        if (std::isalpha(static_cast<unsigned char>(C)) || C == '_' || static_cast<unsigned char>(C) >= 0x80) {
            std::size_t Start = FPos;
            // Dots are part of a name, so "Orders.Total" is a single token and is looked up as one
            // field name.
            while (FPos < FText.size() &&
                   (std::isalnum(static_cast<unsigned char>(FText[FPos])) || FText[FPos] == '_' ||
                    FText[FPos] == '.' || static_cast<unsigned char>(FText[FPos]) >= 0x80))
                ++FPos;
            FToken = {tkName, FText.substr(Start, FPos - Start)};
            return;
        }
        if (C == '(') {
            ++FPos;
            FToken = {tkLParen, "("};
            return;
        }
        if (C == ')') {
            ++FPos;
            FToken = {tkRParen, ")"};
            return;
        }
        // Two-character operators are tried before single ones; otherwise "<=" would split into
        // "<" and "=". On the last character, compare sees a shorter substring and simply does not
        // match.
        static const char* TwoChar[] = {"<>", "<=", ">=", "!="};
        for (const char* Op : TwoChar)
            if (FText.compare(FPos, 2, Op) == 0) {
                FPos += 2;
                // "!=" is folded into "<>" here, so the parser and evaluator need to know just one
                // spelling.
                FToken = {tkOp, String(Op) == "!=" ? "<>" : Op};
                return;
            }
        if (String("=<>+-*/").find(C) != String::npos) {
            ++FPos;
            FToken = {tkOp, String(1, C)};
            return;
        }
        DatabaseErrorFmt(SExprInvalidChar, {String(1, C)});
    }

    static std::unique_ptr<Node> Make(Node::TKind Kind, String Op, std::unique_ptr<Node> L,
                                      std::unique_ptr<Node> R = nullptr) {
        auto N = std::make_unique<Node>();
        N->Kind = Kind;
        N->Op = std::move(Op);
        N->Left = std::move(L);
        N->Right = std::move(R);
        return N;
    }

    std::unique_ptr<Node> ParseOr() {
        auto L = ParseAnd();
        while (IsKeyword(FToken, "or") && !FQuotedName) {
            Advance();
            // Each new operator takes the tree so far as its left operand, which makes chains
            // group from the left.
            L = Make(Node::nkBinary, "or", std::move(L), ParseAnd());
        }
        return L;
    }

    std::unique_ptr<Node> ParseAnd() {
        auto L = ParseNot();
        while (IsKeyword(FToken, "and") && !FQuotedName) {
            Advance();
            L = Make(Node::nkBinary, "and", std::move(L), ParseNot());
        }
        return L;
    }

    // "not" sits below the comparisons, so "not a = 1" means not (a = 1). The recursion accepts
    // repeated "not".
    std::unique_ptr<Node> ParseNot() {
        if (IsKeyword(FToken, "not") && !FQuotedName) {
            Advance();
            return Make(Node::nkUnary, "not", ParseNot());
        }
        return ParseCompare();
    }

    // Takes at most one comparison and does not loop, so in "a = b = c" the second "=" is left
    // over and raises an error in the caller.
    std::unique_ptr<Node> ParseCompare() {
        auto L = ParseAdd();
        if (FToken.Kind == tkOp &&
            (FToken.Text == "=" || FToken.Text == "<>" || FToken.Text == "<" || FToken.Text == ">" ||
             FToken.Text == "<=" || FToken.Text == ">=")) {
            String Op = FToken.Text;
            Advance();
            return Make(Node::nkBinary, Op, std::move(L), ParseAdd());
        }
        if (IsKeyword(FToken, "is") && !FQuotedName) {
            Advance();
            bool Negate = false;
            if (IsKeyword(FToken, "not")) {
                Negate = true;
                Advance();
            }
            if (!IsKeyword(FToken, "null"))
                DatabaseErrorFmt(SExprExpected, {Describe()});
            Advance();
            // The operand is a whole additive expression, so "a + b is null" tests the sum.
            return Make(Node::nkIsNull, Negate ? "isnot" : "is", std::move(L));
        }
        return L;
    }

    std::unique_ptr<Node> ParseAdd() {
        auto L = ParseMul();
        while (FToken.Kind == tkOp && (FToken.Text == "+" || FToken.Text == "-")) {
            String Op = FToken.Text;
            Advance();
            // Left grouping matters for subtraction: "10 - 4 - 3" is built as (10 - 4) - 3 and
            // gives 3, not 9.
            L = Make(Node::nkBinary, Op, std::move(L), ParseMul());
        }
        return L;
    }

    std::unique_ptr<Node> ParseMul() {
        auto L = ParseUnary();
        while (FToken.Kind == tkOp && (FToken.Text == "*" || FToken.Text == "/")) {
            String Op = FToken.Text;
            Advance();
            L = Make(Node::nkBinary, Op, std::move(L), ParseUnary());
        }
        return L;
    }

    // Minus binds tighter than * and /, so "-a * b" is (-a) * b.
    std::unique_ptr<Node> ParseUnary() {
        if (FToken.Kind == tkOp && FToken.Text == "-") {
            Advance();
            return Make(Node::nkUnary, "-", ParseUnary());
        }
        return ParsePrimary();
    }

    std::unique_ptr<Node> ParsePrimary() {
        auto N = std::make_unique<Node>();
        switch (FToken.Kind) {
        case tkNumber: {
            N->Kind = Node::nkConst;
            // A dot decides the type: "5" becomes a 64-bit integer and "5.0" a double. Arithmetic
            // later treats the two differently.
            if (FToken.Text.find('.') == String::npos) {
                std::int64_t I = 0;
                if (!TryStrToInt64(FToken.Text, I))
                    DatabaseErrorFmt(SExprExpected, {Describe()});
                N->Value = I;
            } else {
                double D = 0;
                if (!TryStrToFloat(FToken.Text, D))
                    DatabaseErrorFmt(SExprExpected, {Describe()});
                N->Value = D;
            }
            Advance();
            return N;
        }
        case tkString:
            N->Kind = Node::nkConst;
            N->Value = FToken.Text;
            Advance();
            return N;
        case tkName:
            // The literal words are recognised only when unquoted, so a field that is called Null
            // can still be reached as [Null]. Kind keeps its nkConst default in these branches.
            if (!FQuotedName && SameText(FToken.Text, "null")) {
                N->Value = Null();
            } else if (!FQuotedName && SameText(FToken.Text, "true")) {
                N->Value = true;
            } else if (!FQuotedName && SameText(FToken.Text, "false")) {
                N->Value = false;
            } else if (!FQuotedName && (SameText(FToken.Text, "and") || SameText(FToken.Text, "or") ||
                                        SameText(FToken.Text, "not") || SameText(FToken.Text, "is"))) {
                DatabaseErrorFmt(SExprExpected, {Describe()});
            } else {
                N->Kind = Node::nkField;
                N->FieldName = FToken.Text;
            }
            Advance();
            return N;
        case tkLParen: {
            Advance();
            // Parentheses leave no node of their own; the inner tree is returned as it is. A
            // constant in parentheses therefore still counts as a constant for wildcard matching.
            auto Inner = ParseOr();
            if (FToken.Kind != tkRParen)
                DatabaseErrorFmt(SExprNoRParen, {Describe()});
            Advance();
            return Inner;
        }
        default:
            DatabaseErrorFmt(SExprExpected, {Describe()});
        }
    }

    // Held by reference, so the text must outlive the parser.
    const String& FText;
    std::size_t FPos = 0;
    Token FToken;
    // Tells whether the current name was written in brackets or double quotes, so that [or] is a
    // field and not an operator. It is meaningful only while FToken is a tkName; numbers and
    // strings leave the old value in place.
    bool FQuotedName = false;
};

bool IsText(const Variant& V) {
    return VarIsStr(V);
}

// Glob match with '*' for any run of characters.
bool WildMatch(std::string_view Text, std::string_view Pattern) {
    // Star is the position of the latest '*' in the pattern and Mark the text position where its
    // run currently ends. Only the latest star needs retrying, so no recursion is needed.
    std::size_t T = 0, P = 0, Star = std::string_view::npos, Mark = 0;
    while (T < Text.size()) {
        if (P < Pattern.size() && Pattern[P] == '*') {
            Star = P++;
            Mark = T;
        } else if (P < Pattern.size() && Pattern[P] == Text[T]) {
            ++P;
            ++T;
        } else if (Star != std::string_view::npos) {
            // On a mismatch the latest star swallows one more character and matching restarts
            // after it. With "abcb" and "a*b", the star first takes nothing, "b" matches too
            // early, and retries extend the run to "bc" so that the final "b" matches.
            P = Star + 1;
            T = ++Mark;
        } else {
            return false;
        }
    }
    // Stars left once the text is used up match the empty run, so "abc" matches "abc*".
    while (P < Pattern.size() && Pattern[P] == '*')
        ++P;
    return P == Pattern.size();
}

Variant Eval(const Node& N, const TDataSet& DataSet, TFilterOptions Options);

Variant Compare(const String& Op, const Variant& A, const Variant& B, TFilterOptions Options, bool BIsPattern) {
    // A comparison with a null operand is false for every operator, "<>" included. The result is a
    // plain false and not null, so "not (a = 1)" is true when a is null.
    if (A.IsNull() || B.IsNull() || A.IsEmpty() || B.IsEmpty())
        return false;
    int C = 0;
    if (IsText(A) && IsText(B)) {
        String SA = A.AsString();
        String SB = B.AsString();
        bool CaseInsensitive = Options.Contains(foCaseInsensitive);
        if (CaseInsensitive) {
            SA = AnsiUpperCase(SA);
            SB = AnsiUpperCase(SB);
        }
        // Wildcards apply only to "=" and "<>" with a constant on the right. Name = 'A*' matches
        // by pattern, while 'A*' = Name or a star inside field data compares literally, as does
        // everything under foNoPartialCompare.
        if ((Op == "=" || Op == "<>") && BIsPattern && !Options.Contains(foNoPartialCompare) &&
            SB.find('*') != String::npos) {
            bool Match = WildMatch(SA, SB);
            return Op == "=" ? Match : !Match;
        }
        C = SA < SB ? -1 : SA > SB ? 1 : 0;
    } else {
        TVariantRelationship R;
        try {
            R = VarCompareValue(A, B);
        } catch (const EVariantError&) {
            DatabaseError(SExprTypeMis);
        }
        // Values that are unequal but have no order satisfy "<>" alone; "<" and ">" are both false
        // for them.
        if (R == vrNotEqual)
            return Op == "<>";
        C = R == vrLessThan ? -1 : R == vrGreaterThan ? 1 : 0;
    }
    if (Op == "=")
        return C == 0;
    if (Op == "<>")
        return C != 0;
    if (Op == "<")
        return C < 0;
    if (Op == ">")
        return C > 0;
    if (Op == "<=")
        return C <= 0;
    return C >= 0;
}

// Turns an operand of "and", "or" or "not" into a bool. Null counts as false, and a non-boolean
// such as a number is a type mismatch, not a test for non-zero.
bool Truth(const Variant& V) {
    if (V.IsNull() || V.IsEmpty())
        return false;
    if (V.VarType() == varBoolean)
        return V.AsBoolean();
    DatabaseError(SExprTypeMis);
}

Variant Arithmetic(const String& Op, const Variant& A, const Variant& B) {
    if (A.IsNull() || B.IsNull())
        return Null();
    if (Op == "+" && IsText(A) && IsText(B))
        return Variant(A.AsString() + B.AsString());
    try {
        // Division is left out of the integer path, so 7 / 2 gives 3.5 instead of 3.
        bool Integral = VarIsOrdinal(A) && VarIsOrdinal(B) && Op != "/";
        if (Integral) {
            std::int64_t X = A.AsInt64(), Y = B.AsInt64();
            if (Op == "+")
                return Variant(X + Y);
            if (Op == "-")
                return Variant(X - Y);
            return Variant(X * Y);
        }
        double X = A.AsDouble(), Y = B.AsDouble();
        if (Op == "+")
            return Variant(X + Y);
        if (Op == "-")
            return Variant(X - Y);
        if (Op == "*")
            return Variant(X * Y);
        // Dividing by zero yields null, so a comparison on the result is false for that record and
        // no error is raised.
        if (Y == 0)
            return Null();
        return Variant(X / Y);
    } catch (const EVariantError&) {
        DatabaseError(SExprTypeMis);
    }
}

// Walks the tree recursively for the current record of DataSet. Results are not cached, so the
// same tree can be evaluated again after the data set moves.
Variant Eval(const Node& N, const TDataSet& DataSet, TFilterOptions Options) {
    switch (N.Kind) {
    case Node::nkConst:
        return N.Value;
    case Node::nkField: {
        // Fields are looked up by name on each evaluation, so an unknown name is reported here and
        // not when the expression is parsed.
        TField* Field = DataSet.FindField(N.FieldName);
        if (!Field)
            DatabaseErrorFmt(SFieldNotFound, {N.FieldName}, &DataSet);
        // Memo fields are the blob types let through; other blobs cannot be used in a filter.
        if (Field->IsBlob() && Field->DataType() != ftMemo && Field->DataType() != ftWideMemo)
            DatabaseErrorFmt(SExprBadField, {N.FieldName}, &DataSet);
        return Field->AsVariant();
    }
    case Node::nkIsNull: {
        Variant V = Eval(*N.Left, DataSet, Options);
        bool IsNull = V.IsNull() || V.IsEmpty();
        return N.Op == "is" ? IsNull : !IsNull;
    }
    case Node::nkUnary: {
        Variant V = Eval(*N.Left, DataSet, Options);
        if (N.Op == "not") {
            // "not" of a null operand is false rather than true, so a null boolean field passes
            // neither "Flag" nor "not Flag".
            if (V.IsNull())
                return false;
            return !Truth(V);
        }
        if (V.IsNull())
            return Null();
        try {
            if (VarIsOrdinal(V))
                return Variant(-V.AsInt64());
            return Variant(-V.AsDouble());
        } catch (const EVariantError&) {
            DatabaseError(SExprTypeMis);
        }
    }
    case Node::nkBinary: {
        if (N.Op == "and")
            return Truth(Eval(*N.Left, DataSet, Options)) && Truth(Eval(*N.Right, DataSet, Options));
        if (N.Op == "or")
            return Truth(Eval(*N.Left, DataSet, Options)) || Truth(Eval(*N.Right, DataSet, Options));
        Variant A = Eval(*N.Left, DataSet, Options);
        Variant B = Eval(*N.Right, DataSet, Options);
        if (N.Op == "+" || N.Op == "-" || N.Op == "*" || N.Op == "/")
            return Arithmetic(N.Op, A, B);
        return Compare(N.Op, A, B, Options, N.Right->Kind == Node::nkConst);
    }
    }
    return Null();
}

} // namespace

// Parses the text once, up front. Syntax errors are raised from here, so a constructed object has
// a tree and Evaluate can dereference FRoot without a check.
TFilterExpression::TFilterExpression(const String& Text, TFilterOptions Options) : FOptions(Options) {
    Parser P(Text);
    FRoot = P.Parse();
}

// Defined here because Node is a complete type only in this file, and deleting the tree needs the
// complete type.
TFilterExpression::~TFilterExpression() = default;

Variant TFilterExpression::Evaluate(const TDataSet& DataSet) const {
    return Eval(*FRoot, DataSet, FOptions);
}

// Reduces the result to keep or drop the record. Null drops it, and a non-boolean result, as from
// "Amount + 1", raises a type mismatch.
bool TFilterExpression::Accepts(const TDataSet& DataSet) const {
    Variant V = Evaluate(DataSet);
    if (V.IsNull() || V.IsEmpty())
        return false;
    if (V.VarType() != varBoolean)
        DatabaseError(SExprTypeMis, &DataSet);
    return V.AsBoolean();
}

} // namespace orvan
