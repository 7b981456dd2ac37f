// Static typing of query columns over the statement tree. An expression is read with the usual
// precedence (OR, AND, NOT, comparisons, bit operators, + - ||, * / %, unary signs) and typed
// bottom up; what the text cannot tell (column references, connection variables, stored
// functions) the caller answers through TypeSources.
#include "engine/proc/StaticTypes.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "engine/sql/Tokenizer.h"
#include "engine/sql/Tree.h"

namespace asaengine::proc {

namespace {

using sql::Node;
using sql::Nodes;
using sql::TokenType;
using types::DeclaredType;

// Upper limit of the precision that Decimal() and Capped() produce. Precision travels in the low
// byte of sqllen, so it must stay below 256 for ExactForm() to read it back.
constexpr int kMaxPrecision = 127;
// Longest length that Varchar() still describes as VARCHAR; one character more and it answers LONG
// VARCHAR.
constexpr std::uint16_t kLong = 32767;
constexpr int kMaxDepth = 64; // subqueries typed inside one another

// --- types ------------------------------------------------------------------------------------

DeclaredType Decl(const char* text) {
    return types::ParseDeclaredType(text);
}
DeclaredType Int() {
    return Decl("integer");
}
DeclaredType BigInt() {
    return Decl("bigint");
}
DeclaredType Double() {
    return Decl("double");
}
DeclaredType Date() {
    return Decl("date");
}
DeclaredType Time() {
    return Decl("time");
}
DeclaredType Timestamp() {
    return Decl("timestamp");
}
DeclaredType LongVarchar() {
    return Decl("long varchar");
}

// Builds a DECIMAL with precision in the low byte of sqllen and scale in the next: (10, 2) is
// stored as 10 + 2 * 256 = 522. Precision is clamped first because the scale's upper bound is the
// clamped precision, so the result keeps 0 <= s <= p.
DeclaredType Decimal(int p, int s) {
    p = std::clamp(p, 1, kMaxPrecision);
    s = std::clamp(s, 0, p);
    return DeclaredType{DT_DECIMAL, static_cast<std::uint16_t>(p | (s << 8)), 3, p,
                        static_cast<std::int16_t>(s)};
}

// Callers pass plain sums of lengths and leave both ends to this function: 20000 + 20000 = 40000
// exceeds kLong and becomes LONG VARCHAR, and a length of 0 becomes 1.
DeclaredType Varchar(std::size_t n) {
    if (n > kLong) return LongVarchar();
    if (n == 0) n = 1;
    return DeclaredType{DT_VARCHAR, static_cast<std::uint16_t>(n), 9, static_cast<std::int32_t>(n), 0};
}

// The families in which the rules below think. Rules that depend on width or signedness go back to
// the SQL type code itself.
enum class Cls : std::uint8_t { Int, Exact, Approx, Text, Binary, Date, Time, Timestamp, Other };

Cls ClassOf(const DeclaredType& t) {
    // Type codes are compared under TypeMask here and wherever else a base type is tested, so bits
    // outside the mask play no part in the class.
    switch (t.sqltype & TypeMask) {
    case DT_TINYINT:
    case DT_SMALLINT:
    case DT_INT:
    case DT_BIGINT:
    case DT_UNSINT:
    case DT_UNSSMALLINT:
    case DT_UNSBIGINT:
    case DT_BIT:
        return Cls::Int;
    case DT_DECIMAL:
        return Cls::Exact;
    case DT_FLOAT:
    case DT_DOUBLE:
        return Cls::Approx;
    case DT_FIXCHAR:
    case DT_VARCHAR:
    case DT_LONGVARCHAR:
    case DT_STRING:
    case DT_NFIXCHAR:
    case DT_NVARCHAR:
    case DT_LONGNVARCHAR:
    case DT_NSTRING:
        return Cls::Text;
    case DT_BINARY:
    case DT_LONGBINARY:
        return Cls::Binary;
    case DT_DATE:
        return Cls::Date;
    case DT_TIME:
        return Cls::Time;
    case DT_TIMESTAMP:
    case DT_TIMESTAMP_STRUCT:
        return Cls::Timestamp;
    default:
        return Cls::Other;
    }
}

bool IsNumber(Cls c) {
    return c == Cls::Int || c == Cls::Exact || c == Cls::Approx;
}

// Digits of an integer type, as its NUMERIC equivalent has them.
int IntDigits(const DeclaredType& t) {
    // BIGINT has no case of its own and takes the default of 19. So does a type that is no integer
    // at all, which is why the callers in this file first make sure that they hold an integer or a
    // decimal.
    switch (t.sqltype & TypeMask) {
    case DT_BIT:
        return 1;
    case DT_TINYINT:
        return 3;
    case DT_SMALLINT:
    case DT_UNSSMALLINT:
        return 5;
    case DT_INT:
    case DT_UNSINT:
        return 10;
    case DT_UNSBIGINT:
        return 20;
    default:
        return 19;
    }
}

// The exact numeric form (precision, scale) of an integer or decimal type.
void ExactForm(const DeclaredType& t, int& p, int& s) {
    if (ClassOf(t) == Cls::Exact) {
        // The reverse of the packing in Decimal(): 522 gives precision 522 & 0xFF = 10 and scale
        // 522 >> 8 = 2.
        p = t.sqllen & 0xFF;
        s = t.sqllen >> 8;
    } else {
        p = IntDigits(t);
        s = 0;
    }
}

// Integer types whose values can exceed a signed 32-bit INTEGER. UNSIGNED INT belongs here because
// of its upper half, so INTEGER with UNSIGNED INT meets in BIGINT.
bool IsWideInt(const DeclaredType& t) {
    const auto b = t.sqltype & TypeMask;
    return b == DT_BIGINT || b == DT_UNSBIGINT || b == DT_UNSINT;
}

// Characters of a value's text form, for the length of a concatenation.
std::size_t TextLength(const DeclaredType& t) {
    // Numbers get room beyond their digits: one character for an integer's sign, two for a
    // decimal's sign and point. An INTEGER thus counts 10 + 1 = 11 and a DECIMAL(10,2) counts 10 +
    // 2 = 12.
    switch (ClassOf(t)) {
    case Cls::Text:
    case Cls::Binary:
        return t.sqllen;
    case Cls::Int:
        return static_cast<std::size_t>(IntDigits(t)) + 1;
    case Cls::Exact:
        return static_cast<std::size_t>(t.sqllen & 0xFF) + 2;
    case Cls::Approx:
        return 30;
    case Cls::Date:
        return 10;
    case Cls::Time:
        return 15;
    case Cls::Timestamp:
        return 26;
    case Cls::Other:
        break;
    }
    return types::kExpressionTextLength;
}

// A typed value of the typer: unknown (no static answer), the NULL literal (takes the type of what
// it meets), or a described type. text_literal: a string constant, which makes + concatenate.
struct Ty {
    // Unknown is the default, so a plain Ty{} means "no static answer" throughout. The member t
    // carries a type only in the Known state and must not be read in the other two.
    enum State : std::uint8_t { Unknown, Null, Known } state = Unknown;
    DeclaredType t{};
    bool text_literal = false;

    // Leaves text_literal false, so a result built here does not count as a string constant, even
    // when its operands were constants.
    static Ty Of(DeclaredType d) {
        Ty r;
        r.state = Known;
        r.t = d;
        return r;
    }
    static Ty NullLiteral() {
        Ty r;
        r.state = Null;
        return r;
    }
    bool known() const { return state == Known; }
};

// The one type two values of a CASE, COALESCE or UNION meet in.
Ty Unify(const Ty& a, const Ty& b) {
    // Unknown wins over everything, including NULL: one branch that cannot be typed leaves the
    // whole expression untyped instead of giving a type that the other branch may contradict.
    if (a.state == Ty::Unknown || b.state == Ty::Unknown) return Ty{};
    // A NULL literal yields to the other side. When both are NULL the result is still the Null
    // state, so a later branch can decide the type.
    if (a.state == Ty::Null) return b;
    if (b.state == Ty::Null) return a;
    const Cls ca = ClassOf(a.t), cb = ClassOf(b.t);
    const auto ba = a.t.sqltype & TypeMask, bb = b.t.sqltype & TypeMask;
    if (ca == Cls::Int && cb == Cls::Int) {
        // Equal base types are kept, so SMALLINT with SMALLINT stays SMALLINT. Differing ones
        // widen: SMALLINT with TINYINT gives INTEGER, and INTEGER with BIGINT gives BIGINT.
        if (ba == bb) return a;
        return Ty::Of(IsWideInt(a.t) || IsWideInt(b.t) ? BigInt() : Int());
    }
    if (IsNumber(ca) && IsNumber(cb)) {
        if (ca == Cls::Approx || cb == Cls::Approx) return Ty::Of(Double());
        int p1, s1, p2, s2;
        ExactForm(a.t, p1, s1);
        ExactForm(b.t, p2, s2);
        // Integer digits and decimals are maximised separately so that neither side loses any.
        // DECIMAL(10,2) with DECIMAL(8,4): scale 4, integer digits max(8, 4) = 8, result
        // DECIMAL(12,4). An INTEGER with DECIMAL(10,2) gives max(10, 8) + 2 = 12, so
        // DECIMAL(12,2).
        const int s = std::max(s1, s2);
        return Ty::Of(Decimal(std::max(p1 - s1, p2 - s2) + s, s));
    }
    // Text absorbs whatever it meets, and the length must hold the text form of either side:
    // VARCHAR(5) with INTEGER is max(5, 11), so VARCHAR(11). A long type on either side makes the
    // result LONG VARCHAR.
    if (ca == Cls::Text || cb == Cls::Text) {
        const std::size_t n = std::max(TextLength(a.t), TextLength(b.t));
        if (ba == DT_LONGVARCHAR || bb == DT_LONGVARCHAR || ba == DT_LONGNVARCHAR || bb == DT_LONGNVARCHAR)
            return Ty::Of(LongVarchar());
        // Two NVARCHARs are the one text pair that keeps its own type here. The remaining pairs,
        // two fixed-length CHARs among them, come out as VARCHAR.
        if (ca == cb && ba == bb && ba == DT_NVARCHAR) {
            Ty r = a;
            r.t.sqllen = std::max(a.t.sqllen, b.t.sqllen);
            r.t.width = std::max(a.t.width, b.t.width);
            return r;
        }
        return Ty::Of(Varchar(n));
    }
    if (ca == cb && ca == Cls::Binary) {
        if (ba == DT_LONGBINARY || bb == DT_LONGBINARY) return Ty::Of(Decl("long binary"));
        Ty r = a;
        // The longer of the two lengths, in both fields that describe it; sqllen and width have to
        // change together.
        r.t.sqllen = std::max(a.t.sqllen, b.t.sqllen);
        r.t.width = std::max(a.t.width, b.t.width);
        return r;
    }
    // Numbers, text and binary have returned by now, so this covers pairs of DATE, TIME or
    // TIMESTAMP. Two types of class Other are not taken as equal, since the class says nothing
    // about what they are.
    if (ca == cb && ca != Cls::Other) return a;
    if ((ca == Cls::Date && cb == Cls::Timestamp) || (ca == Cls::Timestamp && cb == Cls::Date))
        return Ty::Of(Timestamp());
    return Ty{};
}

// Brings a computed precision under the limit by giving up decimals before integer digits: (130,
// 10) is three digits over and becomes (127, 7). The scale stops at 0.
DeclaredType Capped(int p, int s) {
    if (p > kMaxPrecision) {
        s = std::max(0, s - (p - kMaxPrecision));
        p = kMaxPrecision;
    }
    return Decimal(p, s);
}

} // namespace

// Sits outside the anonymous namespace so that other translation units can link to it; the
// namespace is closed before it and opened again after it. An integer operand takes part through
// ExactForm() as a decimal of scale 0, and operators other than * / % get the rule for + and -.
DeclaredType DecimalResult(char op, const DeclaredType& a, const DeclaredType& b) {
    int p1, s1, p2, s2;
    ExactForm(a, p1, s1);
    ExactForm(b, p2, s2);
    switch (op) {
    case '*':
        // Digits and decimals both add up: (10,2) * (5,3) gives (15,5).
        return Capped(p1 + p2, s1 + s2);
    case '/': {
        // The quotient keeps the larger scale; its integer part can grow by the divisor's decimals.
        const int s = std::max(s1, s2);
        // For (10,2) / (5,3) the scale is 3 and the precision (10 - 2) + 3 + 3 = 14. Dividing by
        // 0.001 multiplies by 1000, which is where the three additional integer digits come from.
        return Capped((p1 - s1) + s2 + s, s);
    }
    case '%': {
        const int s = std::max(s1, s2);
        // The same digits as a sum but without the carry: (10,2) % (5,3) gives max(8, 2) + 3 = 11,
        // so (11,3).
        return Capped(std::max(p1 - s1, p2 - s2) + s, s);
    }
    default: {
        const int s = std::max(s1, s2);
        // One digit is added for the carry, as in 9.9 + 9.9 = 19.8. For (10,2) + (5,3) that is
        // max(8, 2) + 3 + 1 = 12, so (12,3).
        return Capped(std::max(p1 - s1, p2 - s2) + s + 1, s);
    }
    }
}

namespace {

// Types one binary operator. The op is the operator's first character, except that Typer::Parse
// passes '|' for the concatenation ||. The tests run from special to general and their order
// matters: concatenation and dates must be settled before the numeric rules, which would take text
// operands for numbers.
Ty Arithmetic(char op, const Ty& a, const Ty& b) {
    if (a.state == Ty::Unknown || b.state == Ty::Unknown) return Ty{};
    if (a.state == Ty::Null && b.state == Ty::Null) return Ty::NullLiteral();
    // With one NULL operand the type follows the other side: a number keeps its type without the
    // growth that DecimalResult() would add, and || still yields text of the known side's length.
    // A date or text with NULL stays unknown for the other operators.
    if (a.state == Ty::Null || b.state == Ty::Null) {
        const Ty& other = a.state == Ty::Null ? b : a;
        if (op == '|') return Ty::Of(Varchar(TextLength(other.t)));
        return IsNumber(ClassOf(other.t)) ? Ty::Of(other.t) : Ty{};
    }
    const Cls ca = ClassOf(a.t), cb = ClassOf(b.t);
    if (op == '|') return Ty::Of(Varchar(TextLength(a.t) + TextLength(b.t))); // ||
    // + concatenates when a string constant takes part or when both sides are text: 'ab' + 5 is
    // VARCHAR(2 + 11). A text column plus a number fails this test and goes on to the numeric
    // rules, where it ends as DOUBLE.
    if (op == '+' && (a.text_literal || b.text_literal || (ca == Cls::Text && cb == Cls::Text)))
        return Ty::Of(Varchar(TextLength(a.t) + TextLength(b.t)));
    // Dates count in days: date +/- n is a date, date - date a day count, date + time a timestamp.
    if ((op == '+' || op == '-') && (ca == Cls::Date || ca == Cls::Timestamp) && IsNumber(cb))
        return Ty::Of(a.t);
    // With the date on the right only an integer on the left is accepted. The rule for the date on
    // the left takes numbers of each class.
    if (op == '+' && ca == Cls::Int && (cb == Cls::Date || cb == Cls::Timestamp)) return Ty::Of(b.t);
    if (op == '-' && (ca == Cls::Date || ca == Cls::Timestamp) && (cb == Cls::Date || cb == Cls::Timestamp))
        return Ty::Of(Int());
    if (op == '+' && ((ca == Cls::Date && cb == Cls::Time) || (ca == Cls::Time && cb == Cls::Date)))
        return Ty::Of(Timestamp());
    // Holds for division too, so an integer divided by an integer stays an integer and does not
    // reach DecimalResult().
    if (ca == Cls::Int && cb == Cls::Int) return Ty::Of(IsWideInt(a.t) || IsWideInt(b.t) ? BigInt() : Int());
    // One approximate operand makes the result DOUBLE, provided that the other is a number or
    // text; with a date or binary value there is no answer.
    if (ca == Cls::Approx || cb == Cls::Approx) {
        if ((IsNumber(ca) || ca == Cls::Text) && (IsNumber(cb) || cb == Cls::Text)) return Ty::Of(Double());
        return Ty{};
    }
    // Integer pairs and approximate operands are gone by now, so at least one side is a DECIMAL.
    if (IsNumber(ca) && IsNumber(cb)) return Ty::Of(DecimalResult(op, a.t, b.t));
    // Text in arithmetic converts to a number whose kind only the value knows.
    if ((IsNumber(ca) || ca == Cls::Text) && (IsNumber(cb) || cb == Cls::Text)) return Ty::Of(Double());
    return Ty{};
}

Ty NumberLiteral(const std::string& text) {
    std::size_t int_digits = 0, frac_digits = 0;
    // leading stays true until the first non-zero digit, so zeros in front are not counted: 007
    // has one integer digit and 100 has three.
    bool point = false, exponent = false, leading = true;
    for (char c : text) {
        if (c == '.') {
            point = true;
        } else if (c == 'e' || c == 'E') {
            exponent = true;
            break;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            if (point) {
                ++frac_digits;
            } else if (!(leading && c == '0')) {
                leading = false;
                ++int_digits;
            }
        }
    }
    // An exponent makes the literal approximate whatever its digits are. The loop stops at the
    // letter, so the exponent's own digits are not counted.
    if (exponent) return Ty::Of(Double());
    if (!point) {
        // Strings of equal length sort as their numbers do, so the limits are compared as text
        // with no conversion that could overflow: 2147483647 is INTEGER and 2147483648 is BIGINT.
        if (int_digits <= 9 || (int_digits == 10 && text <= "2147483647")) return Ty::Of(Int());
        if (int_digits < 19 || (int_digits == 19 && text <= "9223372036854775807")) return Ty::Of(BigInt());
        // Up to 2^64 - 1 the value is kept in UNSIGNED BIGINT's form (sql's wide literals).
        const std::string digits = text.substr(std::min(text.find_first_not_of('0'), text.size()));
        // At least 19 significant digits remain here. A 19-digit value has already failed the
        // BIGINT limit but fits in 64 unsigned bits; with 20 digits the text comparison decides,
        // and whatever is larger becomes a DECIMAL as long as the number.
        if (digits.size() < 20 || (digits.size() == 20 && digits <= "18446744073709551615"))
            return Ty::Of(types::ParseDeclaredType("unsigned bigint"));
        return Ty::Of(Decimal(static_cast<int>(int_digits), 0));
    }
    // 12.50 has two integer digits and two decimals and gives DECIMAL(4,2). In 0.05 the leading
    // zero does not count, which gives DECIMAL(2,2). The minimum of 1 keeps a literal without
    // counted digits at a valid precision.
    return Ty::Of(Decimal(static_cast<int>(std::max<std::size_t>(int_digits + frac_digits, 1)),
                          static_cast<int>(frac_digits)));
}

// The comparison is exact, so u has to be in upper case already, as Typer::Function() makes it.
bool OneOf(const std::string& u, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), u) != names.end();
}

// These words end the select list, the FROM clause and a condition in ReadBlock(). Adding or
// removing one moves the boundaries of all three.
bool IsClauseWord(const Node& n) {
    for (std::string_view w : {"FROM", "WHERE", "GROUP", "HAVING", "ORDER", "WINDOW", "LIMIT", "OFFSET",
                               "UNION", "EXCEPT", "INTERSECT", "INTO", "FOR"})
        if (n.IsWord(w)) return true;
    return false;
}

// Words that cannot be read as a column reference, an implicit alias or a table name. Primary()
// handles the ones that start an expression, such as NULL, IF and CURRENT, before it asks here.
bool IsKeyword(const Node& n) {
    for (std::string_view w :
         {"NULL",   "AND",     "OR",   "NOT",   "IS",      "IN",       "LIKE",   "BETWEEN", "THEN", "ELSE",
          "END",    "ENDIF",   "WHEN", "CASE",  "ESCAPE",  "DISTINCT", "ALL",    "AS",      "IF",   "EXISTS",
          "SELECT", "CURRENT", "TRUE", "FALSE", "UNKNOWN", "OVER",     "REGEXP", "SIMILAR", "GLOB"})
        if (n.IsWord(w)) return true;
    return IsClauseWord(n);
}

// Whether a node can end an operand (so a name after it is an alias).
bool EndsOperand(const Node& n) {
    // Parentheses and folded CASE expressions are complete operands. Among keywords only END,
    // ENDIF and NULL can close one, so in "NULL x" the x is an alias while in "NOT x" it is not.
    if (n.kind != Node::Leaf) return true;
    switch (n.tok.type) {
    case TokenType::Word:
        return !IsKeyword(n) || n.IsWord("END") || n.IsWord("ENDIF") || n.IsWord("NULL");
    case TokenType::Op:
        return false;
    default:
        return true;
    }
}

// --- one query block --------------------------------------------------------------------------

struct Replacement {
    // Byte offsets into the query text, with end exclusive.
    std::size_t begin, end;
    std::string text;
};

// One SELECT, cut into the parts that typing needs. items and names run in parallel. from holds
// the nodes without the word FROM, while the span from_begin to from_end includes it, because that
// text is handed to the callbacks as a clause.
struct Block {
    std::vector<Nodes> items;       // the select items without their aliases
    std::vector<std::string> names; // each item's name: its alias, or the name a reference reads
    Nodes from;                     // the nodes of the FROM clause (without FROM)
    std::vector<Nodes> conditions;  // WHERE and HAVING: typed for the divisions they hold
    std::size_t from_begin = 0;     // the FROM clause's span in the text (equal ends: none)
    std::size_t from_end = 0;
    bool group_by = false, having = false, limit = false, distinct = false;
};

// A literal of a type, standing for a column's value in a probe that reads no table.
std::string SampleOf(const Ty& ty) {
    // An unknown type still needs something that can stand in the probe, and NULL fits in place of
    // a value of whatever type.
    if (!ty.known()) return "NULL";
    switch (ClassOf(ty.t)) {
    case Cls::Int:
        return "1";
    case Cls::Exact:
        return "1.5";
    // The exponent is what makes this literal approximate; 1.5 alone would be read as a DECIMAL,
    // the sample used for Exact.
    case Cls::Approx:
        return "1.5e0";
    case Cls::Text:
        return "'a'";
    case Cls::Binary:
        return "0x00";
    case Cls::Date:
        return "CAST('2000-01-02' AS DATE)";
    case Cls::Time:
        return "CAST('12:00:00' AS TIME)";
    case Cls::Timestamp:
        return "CAST('2000-01-02 12:00:00' AS TIMESTAMP)";
    case Cls::Other:
        break;
    }
    return "NULL";
}

// Types the expressions of one block in two passes over the same nodes. With Recording on,
// Expression() collects the column references in Refs; the owner then puts their types into
// RefTypes, turns Recording off and runs Expression() again for the real answer. Src and Sources
// are held as a view and a reference, so both must outlive the object.
class Typer {
public:
    Typer(std::string_view src, const TypeSources& sources, int depth)
        : Src(src), Sources(sources), Depth(depth) {}

    // Pass 1 records the references; pass 2 types with their answers.
    bool Recording = true;
    // Each distinct reference once, at the place where it was first met. Callers build their
    // answers with the same indexes.
    std::vector<ColumnRef> Refs;
    // Keyed by the reference's joined token text. In pass 1 its entries are unknown and only mark
    // what has been seen; the owner overwrites them before pass 2.
    std::map<std::string, Ty> RefTypes;
    std::vector<Replacement> Replacements; // pass 2: what a probe puts in place of references and subqueries
    bool Aggregate = false;                // an aggregate function was met outside subqueries

    // Works on a copy because FoldCase() rearranges the nodes, and the caller's nodes are read
    // again in pass 2. Text left over makes the result unknown, but references and aggregates met
    // before that point stay recorded.
    Ty Expression(const Nodes& nodes) {
        Nodes level = nodes;
        sql::FoldCase(level);
        std::size_t i = 0;
        Ty t = Parse(level, i, 0);
        if (i != level.size()) return Ty{}; // something the typer does not read
        return t;
    }

    std::string_view Src;
    const TypeSources& Sources;
    int Depth;

private:
    // Returns nothing when the nodes' offsets do not lie in order within Src, so substr() cannot
    // be given a bad range.
    std::string Span(const Node& a, const Node& b) const {
        if (a.begin >= Src.size() || b.end > Src.size() || b.end < a.begin) return {};
        return std::string(Src.substr(a.begin, b.end - a.begin));
    }

    // Truth values have no type of their own here and count as INTEGER.
    static Ty Bool() { return Ty::Of(Int()); }

    // Binary operators by precedence; 0 when the node is none.
    static int Precedence(const Nodes& l, std::size_t i) {
        // Level 3 is left out because it belongs to the unary NOT, which Unary() reads. NOT counts
        // as a binary operator only when a predicate word such as IN or LIKE follows it.
        const Node& n = l[i];
        if (n.IsWord("OR")) return 1;
        if (n.IsWord("AND")) return 2;
        if (n.IsOp("=") || n.IsOp("<>") || n.IsOp("!=") || n.IsOp("<") || n.IsOp(">") || n.IsOp("<=") ||
            n.IsOp(">=") || n.IsOp("!<") || n.IsOp("!>") || n.IsWord("IS") || n.IsWord("IN") ||
            n.IsWord("LIKE") || n.IsWord("BETWEEN") || n.IsWord("REGEXP") || n.IsWord("GLOB") ||
            n.IsWord("SIMILAR") ||
            (n.IsWord("NOT") && i + 1 < l.size() &&
             (l[i + 1].IsWord("IN") || l[i + 1].IsWord("LIKE") || l[i + 1].IsWord("BETWEEN") ||
              l[i + 1].IsWord("REGEXP") || l[i + 1].IsWord("SIMILAR"))))
            return 4;
        if (n.IsOp("&") || n.IsOp("|") || n.IsOp("^")) return 5;
        if (n.IsOp("+") || n.IsOp("-") || n.IsOp("||")) return 6;
        if (n.IsOp("*") || n.IsOp("/") || n.IsOp("%")) return 7;
        return 0;
    }

    // Precedence climbing: reads one operand, then folds in operators that bind tighter than
    // min_prec, and leaves i on the first node it did not use. In 1 + 2 * 3 the right side of + is
    // read with level 6, so the * at level 7 goes into it.
    Ty Parse(const Nodes& l, std::size_t& i, int min_prec) {
        const std::size_t first = i;
        Ty lhs = Unary(l, i);
        const std::size_t first_end = i;
        while (i < l.size()) {
            const int prec = Precedence(l, i);
            // An operator of equal level ends the inner call, which makes operators group to the
            // left: in a - b - c the right side of the first minus is b alone.
            if (prec == 0 || prec <= min_prec) break;
            const Node& op = l[i];
            if (prec == 4) {
                // Comparisons and predicates give a truth value; their operands are read to be passed.
                if (op.IsWord("NOT")) ++i;
                // Past an optional NOT, w is the predicate itself. op still points to the NOT in
                // that case, so the branches below must test w.
                const Node& w = l[i++];
                if (w.IsWord("IS")) {
                    if (i < l.size() && l[i].IsWord("NOT")) ++i;
                    if (i < l.size() && (l[i].IsWord("NULL") || l[i].IsWord("TRUE") || l[i].IsWord("FALSE") ||
                                         l[i].IsWord("UNKNOWN")))
                        ++i;
                    else
                        Parse(l, i, 4);
                } else if (w.IsWord("IN")) {
                    // The parenthesis after IN is stepped over as one node. Its contents are not
                    // typed, so references and subqueries inside it are not recorded.
                    if (i < l.size() && l[i].kind == Node::Paren)
                        ++i;
                    else
                        return Ty{};
                } else if (w.IsWord("BETWEEN")) {
                    // Level 4 keeps both bounds from swallowing an AND, which has level 2. The
                    // first AND after the lower bound therefore belongs to BETWEEN, and a later
                    // one is left to the caller as a logical operator.
                    Parse(l, i, 4);
                    if (i >= l.size() || !l[i].IsWord("AND")) return Ty{};
                    ++i;
                    Parse(l, i, 4);
                } else {
                    if (w.IsWord("SIMILAR") && i < l.size() && l[i].IsWord("TO")) ++i;
                    Parse(l, i, 4);
                    if (i < l.size() && l[i].IsWord("ESCAPE")) {
                        ++i;
                        Parse(l, i, 4);
                    }
                }
                // The operand types are dropped, yet reading the operands was needed: it recorded
                // their references and, in pass 2, the divisions inside them.
                lhs = Bool();
                continue;
            }
            ++i;
            const std::size_t rhs_from = i;
            Ty rhs = Parse(l, i, prec);
            if (op.IsOp("||")) {
                // The operator's index comes from its address within l. For a || b || c the first
                // || stands right after the first operand, so a and b are noted; at the second one
                // lhs is already a concatenation and only c is noted. In a + b || c the left side
                // is not a single operand and is passed over.
                const auto op_at = static_cast<std::size_t>(&op - l.data());
                if (op_at == first_end) NoteUnsignedText(l, first, first_end, lhs); // lhs is the first operand
                NoteUnsignedText(l, rhs_from, i, rhs);
            }
            if (prec <= 2) {
                lhs = Bool();
            } else if (prec == 5) {
                // Bit operators are typed for two integers only; other operands, a NULL literal
                // included, give no answer.
                lhs = lhs.known() && rhs.known() && ClassOf(lhs.t) == Cls::Int && ClassOf(rhs.t) == Cls::Int
                          ? Ty::Of(IsWideInt(lhs.t) || IsWideInt(rhs.t) ? BigInt() : Int())
                          : Ty{};
            } else {
                const char c = op.IsOp("||") ? '|' : op.tok.text[0];
                // Arithmetic() overwrites lhs, but the division check below still needs the left
                // operand's type.
                const Ty left = lhs;
                lhs = Arithmetic(c, lhs, rhs);
                // Only pass 2 has real operand types, so divisions are reported there. What is
                // kept is the operator's offset with the result's scale: DECIMAL(10,2) / INTEGER
                // reports scale 2. Integer and DOUBLE quotients are left out.
                if (c == '/' && !Recording && Sources.divisions && left.known() && rhs.known() &&
                    lhs.known() && ClassOf(lhs.t) == Cls::Exact &&
                    (ClassOf(left.t) == Cls::Exact || ClassOf(rhs.t) == Cls::Exact))
                    Sources.divisions->emplace_back(op.tok.offset, lhs.t.scale);
            }
        }
        return lhs;
    }

    Ty Unary(const Nodes& l, std::size_t& i) {
        if (i >= l.size()) return Ty{};
        if (l[i].IsWord("NOT")) {
            ++i;
            // Reading at level 3 takes in comparisons and stops at AND: NOT a = 1 AND b = 2
            // negates only a = 1.
            Parse(l, i, 3);
            return Bool();
        }
        if (l[i].IsOp("-") || l[i].IsOp("+") || l[i].IsOp("~")) {
            const bool minus = l[i].IsOp("-");
            ++i;
            Ty t = Unary(l, i);
            // A signed string constant is used as a number, so a following + must add and not
            // concatenate.
            t.text_literal = false;
            if (minus && t.known()) {
                // The negative of an unsigned or narrow type needs a signed type that can hold it:
                // UNSIGNED INT goes to BIGINT, TINYINT to INTEGER, UNSIGNED BIGINT to
                // DECIMAL(20,0), and text becomes DOUBLE. b keeps the type from before the change,
                // so the later test still sees the original. The literal in -2147483648 is typed
                // without its sign and stays BIGINT.
                const auto b = t.t.sqltype & TypeMask;
                if (b == DT_UNSINT || b == DT_UNSSMALLINT || b == DT_TINYINT || b == DT_BIT)
                    t.t = b == DT_UNSINT ? BigInt() : Int();
                if (b == DT_UNSBIGINT) t.t = Decimal(20, 0);
                if (ClassOf(t.t) == Cls::Text) t.t = Double();
            }
            return t;
        }
        return Primary(l, i);
    }

    // l[from, to) as the argument of a conversion to text: when it is a plain column reference
    // typed UNSIGNED BIGINT, its offset goes to Sources.unsigned_texts.
    void NoteUnsignedText(const Nodes& l, std::size_t from, std::size_t to, const Ty& t) const {
        // Date values are noted first because the checks below return early and accept only plain
        // references. Through this call each place that converts to text needs to call just the
        // one function.
        NoteDateText(l, from, to, t);
        // A name chain has names at even positions and dots between them, so its length is odd: x
        // is 1, t.x is 3, owner.t.x is 5. An even length cannot be a reference and is dropped
        // before the nodes are looked at.
        if (Recording || !Sources.unsigned_texts || !t.known() || (t.t.sqltype & TypeMask) != DT_UNSBIGINT ||
            from >= to || to > l.size() || (to - from) % 2 == 0)
            return;
        for (std::size_t k = from; k < to; ++k)
            if ((k - from) % 2 == 0 ? !l[k].IsName() : !l[k].IsOp(".")) return;
        Sources.unsigned_texts->push_back(l[from].tok.offset);
    }

    // l[from, to) as the argument of a conversion to text: when it is typed DATE, TIME or TIMESTAMP,
    // its span goes to Sources.date_texts.
    void NoteDateText(const Nodes& l, std::size_t from, std::size_t to, const Ty& t) const {
        if (Recording || !Sources.date_texts || !t.known() || from >= to || to > l.size() || l[from].begin == 0)
            return;
        const auto base = t.t.sqltype & TypeMask;
        // The kind is one letter, d, t or s, for DATE, TIME and both timestamp codes. Zero means
        // that the type is not reported.
        const char kind = base == DT_DATE ? 'd' : base == DT_TIME ? 't'
                        : base == DT_TIMESTAMP || base == DT_TIMESTAMP_STRUCT ? 's' : 0;
        if (kind) Sources.date_texts->push_back({l[from].begin, l[to - 1].end, kind});
    }

    // Builds the key from the tokens without the blanks between them, so "t . x" and "t.x" share
    // one entry in RefTypes.
    Ty Reference(const Nodes& l, std::size_t from, std::size_t to) {
        std::string text;
        for (std::size_t k = from; k < to; ++k) {
            if (l[k].IsOp("."))
                text += '.';
            else
                text += l[k].tok.text;
        }
        // Only a name without qualifier can be a variable, and it is asked for only when no column
        // type is known, so a column hides a variable of the same name. The name is not replaced
        // in the probe, since a variable can be read without a table.
        if (to == from + 1 && Sources.variable && !Recording) {
            // A name that is no column of the query but a connection variable has its declared type.
            auto it = RefTypes.find(text);
            if ((it == RefTypes.end() || !it->second.known()))
                if (auto v = Sources.variable(text)) return Record(l[from], l[to - 1], Ty::Of(*v), false);
        }
        if (Recording) {
            // emplace() succeeds on the first sight of a text only, which keeps Refs free of
            // duplicates. The type is not known yet, so pass 1 answers unknown.
            if (RefTypes.emplace(text, Ty{}).second)
                Refs.push_back(ColumnRef{text, l[from].begin, l[to - 1].end});
            return Ty{};
        }
        // Each occurrence is recorded for replacement, even of a repeated reference, because a
        // probe has no FROM clause from which any of them could be read.
        auto it = RefTypes.find(text);
        return Record(l[from], l[to - 1], it == RefTypes.end() ? Ty{} : it->second, true);
    }

    // Remembers what a probe puts in place of a reference or subquery.
    Ty Record(const Node& a, const Node& b, Ty t, bool replace) {
        if (!Recording && replace) Replacements.push_back({a.begin, b.end, SampleOf(t)});
        return t;
    }

    // Loops because these clauses can follow one another. Their contents are skipped untyped, so
    // references in PARTITION BY or ORDER BY are not recorded.
    static void SkipWindow(const Nodes& l, std::size_t& i) {
        // f(...) OVER (...) / OVER name, WITHIN GROUP (...), FILTER (...)
        while (i < l.size()) {
            if (l[i].IsWord("OVER") && i + 1 < l.size()) {
                i += 2;
            } else if (l[i].IsWord("WITHIN") && i + 2 < l.size() && l[i + 1].IsWord("GROUP")) {
                i += 3;
            } else if (l[i].IsWord("FILTER") && i + 1 < l.size() && l[i + 1].kind == Node::Paren) {
                i += 2;
            } else {
                break;
            }
        }
    }

    // IF c THEN a [ELSE b] ENDIF | END IF, at l[i] == IF.
    Ty IfExpression(const Nodes& l, std::size_t& i) {
        // Looks for the ENDIF or END IF that belongs to this IF, counting nested ones in depth,
        // and remembers the first THEN and ELSE at depth 0.
        std::size_t k = i + 1, then_at = 0, else_at = 0;
        int depth = 0;
        for (; k < l.size(); ++k) {
            const bool end_if =
                l[k].IsWord("ENDIF") || (l[k].IsWord("END") && k + 1 < l.size() && l[k + 1].IsWord("IF"));
            // The IF in "END IF" closes an expression and must not be counted as the start of
            // another one.
            if (l[k].IsWord("IF") && !(k > 0 && l[k - 1].IsWord("END")))
                ++depth;
            else if (end_if && depth > 0)
                --depth;
            else if (end_if)
                break;
            else if (depth == 0 && l[k].IsWord("THEN") && !then_at)
                then_at = k;
            else if (depth == 0 && l[k].IsWord("ELSE") && !else_at)
                else_at = k;
        }
        // On failure i stays where it was, so Expression() finds nodes left over and answers
        // unknown.
        if (k >= l.size() || !then_at) return Ty{};
        const std::size_t stop = else_at ? else_at : k;
        Ty a = Expression(Nodes(l.begin() + static_cast<std::ptrdiff_t>(then_at) + 1,
                                l.begin() + static_cast<std::ptrdiff_t>(stop)));
        // Without ELSE the other outcome is NULL, which lets the THEN branch alone decide the
        // type.
        Ty b = else_at ? Expression(Nodes(l.begin() + static_cast<std::ptrdiff_t>(else_at) + 1,
                                          l.begin() + static_cast<std::ptrdiff_t>(k)))
                       : Ty::NullLiteral();
        // The condition does not affect the result type. It is typed for its references and
        // divisions only.
        Expression(Nodes(l.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                         l.begin() + static_cast<std::ptrdiff_t>(then_at)));
        i = k + (l[k].IsWord("END") ? 2 : 1);
        return Unify(a, b);
    }

    Ty CaseExpression(const Node& c) {
        // CASE [x] WHEN .. THEN r .. [ELSE e] END: the kids are CASE, the parts, END.
        const Nodes& k = c.kids;
        if (k.size() < 2) return Ty{};
        // Starting from NULL lets the first branch decide the type and later ones widen it.
        Ty t = Ty::NullLiteral();
        bool any = false;
        std::size_t seg = 1;
        const Node* lead = nullptr;
        // Types the segment from seg up to end. Only a segment opened by THEN or ELSE is a result
        // and is unified; the operand after CASE and the WHEN conditions are read just for their
        // references. An empty segment, as in CASE WHEN, is passed over.
        auto close = [&](std::size_t end) {
            if (end <= seg) return;
            Ty r = Expression(Nodes(k.begin() + static_cast<std::ptrdiff_t>(seg),
                                    k.begin() + static_cast<std::ptrdiff_t>(end)));
            if (lead && (lead->IsWord("THEN") || lead->IsWord("ELSE"))) {
                t = Unify(t, r);
                any = true;
            }
        };
        // Counts open IF expressions inside a branch, so that their THEN and ELSE do not split the
        // CASE.
        int depth = 0;
        for (std::size_t j = 1; j + 1 < k.size(); ++j) {
            const bool end_if =
                k[j].IsWord("ENDIF") || (k[j].IsWord("END") && j + 1 < k.size() && k[j + 1].IsWord("IF"));
            if (k[j].IsWord("IF") && !k[j - 1].IsWord("END"))
                ++depth;
            else if (end_if && depth > 0)
                --depth;
            if (depth > 0) continue;
            if (k[j].IsWord("WHEN") || k[j].IsWord("THEN") || k[j].IsWord("ELSE")) {
                close(j);
                lead = &k[j];
                seg = j + 1;
            }
        }
        // The last segment ends before the closing END, which is the last kid.
        close(k.size() - 1);
        return any ? t : Ty{};
    }

    Ty Subquery(const Node& paren);

    // Reads one operand at l[i] and moves i past it. Where it cannot read a node it returns
    // unknown and leaves i in place, which in the end makes Expression() reject the whole text.
    Ty Primary(const Nodes& l, std::size_t& i) {
        const Node& n = l[i];
        if (n.kind == Node::Case) {
            ++i;
            return CaseExpression(n);
        }
        if (n.kind == Node::Paren) {
            ++i;
            if (!n.kids.empty() && (n.kids.front().IsWord("SELECT") || n.kids.front().IsWord("WITH")))
                return Subquery(n);
            // A parenthesised list is typed by its first part; for a single expression in
            // parentheses that is the expression itself.
            const auto parts = sql::SplitCommas(n.kids);
            Ty t = Expression(parts.front());
            return t;
        }
        switch (n.tok.type) {
        case TokenType::Number:
            ++i;
            return NumberLiteral(n.tok.text);
        case TokenType::String: {
            ++i;
            Ty t = Ty::Of(Varchar(n.tok.text.size()));
            t.text_literal = true;
            return t;
        }
        case TokenType::Binary:
            ++i;
            // Two characters of the token make one byte, rounded up and at least 1: five
            // characters give binary(3).
            return Ty::Of(
                Decl(("binary(" + std::to_string(std::max<std::size_t>((n.tok.text.size() + 1) / 2, 1)) + ")")
                         .c_str()));
        case TokenType::Param:
            ++i;
            return Ty{}; // a host variable's type is the client's
        case TokenType::Op:
            return Ty{};
        case TokenType::Word:
        case TokenType::Quoted:
            break;
        }
        if (n.tok.type == TokenType::Word) {
            if (n.IsWord("NULL")) {
                ++i;
                return Ty::NullLiteral();
            }
            if (n.IsWord("IF")) return IfExpression(l, i);
            // EXISTS gives a truth value whatever its query selects, so the parenthesis is stepped
            // over unread.
            if (n.IsWord("EXISTS") && i + 1 < l.size() && l[i + 1].kind == Node::Paren) {
                i += 2;
                return Bool();
            }
            if (n.IsWord("CURRENT") && i + 1 < l.size()) {
                std::size_t k = i + 1;
                if (l[k].IsWord("UTC") && k + 1 < l.size()) ++k;
                const Node& w = l[k];
                Ty t;
                if (w.IsWord("DATE"))
                    t = Ty::Of(Date());
                else if (w.IsWord("TIME"))
                    t = Ty::Of(Time());
                else if (w.IsWord("TIMESTAMP"))
                    t = Ty::Of(Timestamp());
                else if (w.IsWord("USER") || w.IsWord("PUBLISHER") || w.IsWord("DATABASE"))
                    t = Ty::Of(Varchar(128));
                else
                    return Ty{};
                // i moves only once the word after CURRENT has been recognised.
                i = k + 1;
                return t;
            }
            if (n.IsWord("USER") && !(i + 1 < l.size() && l[i + 1].kind == Node::Paren)) {
                ++i;
                return Ty::Of(Varchar(128));
            }
            if (IsKeyword(n)) return Ty{};
        }
        // A name chain: a reference, or a function when a parenthesis follows.
        std::size_t k = i + 1;
        // Stops after the last name of the chain. In t.* the star is no name, so k stays on the
        // dot and the expression is rejected as not read in full.
        while (k + 1 < l.size() && l[k].IsOp(".") && l[k + 1].IsName())
            k += 2;
        if (k < l.size() && l[k].kind == Node::Paren) {
            // Only the last name counts, so owner.f(...) is looked up as f.
            const Node& name = l[k - 1];
            const Node& args = l[k];
            i = k + 1;
            // f(...) OVER (...) is a window function: it gives a value per row and groups nothing.
            const bool window = i < l.size() && l[i].IsWord("OVER");
            SkipWindow(l, i);
            // Function() raises Aggregate for SUM and the like. Putting the earlier value back
            // keeps SUM(x) OVER () from marking the block as aggregated, without losing a mark
            // that was already there.
            const bool aggregate = Aggregate;
            Ty t = Function(name, args);
            if (window) Aggregate = aggregate;
            return t;
        }
        const std::size_t from = i;
        i = k;
        return Reference(l, from, k);
    }

    Ty Function(const Node& name, const Node& args);

    // The text of a type written in CAST or CONVERT (a domain's name: the domain's data type).
    std::string TypeText(const Nodes& type) const {
        // Sources.domain_type is asked only about a single word that the type parser does not know
        // itself. An empty answer leaves the text as written.
        if (type.empty()) return {};
        std::string text = Span(type.front(), type.back());
        if (type.size() == 1 && Sources.domain_type && types::ParseDeclaredType(text).domain_id == 0)
            if (std::string d = Sources.domain_type(text); !d.empty()) return d;
        return text;
    }
};

Ty Typer::Function(const Node& name, const Node& paren) {
    // Built-in names are compared in upper case; a stored function is looked up under the name as
    // written.
    const std::string f = sql::UpperCase(name.tok.text);
    std::vector<Nodes> argn;
    if (!paren.kids.empty()) argn = sql::SplitCommas(paren.kids);
    const std::size_t argc = argn.size();
    if (f == "CAST") {
        for (std::size_t k = 0; k < paren.kids.size(); ++k)
            if (paren.kids[k].IsWord("AS")) {
                // The value does not influence the type of a CAST. It is typed to record its
                // references and to see whether its conversion to text has to be noted.
                const Ty value =
                    Expression(Nodes(paren.kids.begin(), paren.kids.begin() + static_cast<std::ptrdiff_t>(k)));
                const DeclaredType t = types::ParseDeclaredType(TypeText(
                    Nodes(paren.kids.begin() + static_cast<std::ptrdiff_t>(k) + 1, paren.kids.end())));
                // Only a CAST to a text type converts to text, so other targets are not noted.
                if (t.sqltype != 0 && ClassOf(t) == Cls::Text) NoteUnsignedText(paren.kids, 0, k, value);
                return t.sqltype != 0 && t.domain_id != 0 ? Ty::Of(t) : Ty{};
            }
        return Ty{};
    }
    if (f == "CONVERT" && argc >= 2) {
        // CONVERT has the type first and the value second, the reverse of CAST. Only the form
        // without a third argument is noted as a conversion to text.
        const Ty value = Expression(argn[1]);
        const DeclaredType t = types::ParseDeclaredType(TypeText(argn[0]));
        if (t.sqltype == 0 || t.domain_id == 0) return Ty{};
        if (argc == 2 && ClassOf(t) == Cls::Text) NoteUnsignedText(argn[1], 0, argn[1].size(), value);
        if (argc == 3 && ClassOf(t) == Cls::Text) return Ty::Of(t);
        return Ty::Of(t);
    }
    // Date parts are words, not references.
    const bool date_part = OneOf(f, {"DATEADD", "DATEDIFF", "DATEPART", "DATENAME"});
    std::vector<Ty> a;
    for (std::size_t k = 0; k < argc; ++k) {
        // A placeholder keeps a in step with argn. Without this the word day in DATEADD(day, 1, d)
        // would be recorded as a column reference.
        if (date_part && k == 0) {
            a.push_back(Ty::Of(Varchar(16)));
            continue;
        }
        if (argn[k].size() == 1 && argn[k][0].IsOp("*")) {
            a.push_back(Ty::Of(Int()));
            continue;
        }
        // A copy is trimmed of what is not part of the value: DISTINCT in front, the ORDER BY of
        // LIST, and IGNORE NULLS or RESPECT NULLS at the end. Left in place, these words would
        // make the argument unreadable.
        Nodes arg = argn[k];
        if (!arg.empty() && arg.front().IsWord("DISTINCT")) arg.erase(arg.begin());
        if (f == "LIST") {
            for (std::size_t j = 0; j < arg.size(); ++j)
                if (arg[j].IsWord("ORDER")) arg.resize(j);
        }
        if ((f == "FIRST_VALUE" || f == "LAST_VALUE") && arg.size() >= 3 && arg.back().IsWord("NULLS") &&
            (arg[arg.size() - 2].IsWord("IGNORE") || arg[arg.size() - 2].IsWord("RESPECT")))
            arg.resize(arg.size() - 2);
        a.push_back(Expression(arg));
    }
    // These three helpers accept an index past the last argument and answer unknown, Other or the
    // default text length, so the rules below need not check argc before each use.
    auto arg = [&](std::size_t k) { return k < a.size() ? a[k] : Ty{}; };
    auto cls = [&](std::size_t k) { return k < a.size() && a[k].known() ? ClassOf(a[k].t) : Cls::Other; };
    auto text_len = [&](std::size_t k) {
        return k < a.size() && a[k].known() ? TextLength(a[k].t) : std::size_t{types::kExpressionTextLength};
    };

    // Aggregates.
    if (OneOf(f, {"COUNT", "COUNT_BIG"})) {
        Aggregate = true;
        return Ty::Of(f == "COUNT" ? Int() : BigInt());
    }
    if (f == "SUM" && argc == 1) {
        Aggregate = true;
        const Ty t = arg(0);
        // A sum over the bare NULL literal still gets a type, while an unknown argument leaves the
        // sum unknown.
        if (!t.known()) return t.state == Ty::Null ? Ty::Of(Int()) : Ty{};
        switch (ClassOf(t.t)) {
        case Cls::Int:
            return Ty::Of(BigInt());
        case Cls::Exact: {
            int p, s;
            ExactForm(t.t, p, s);
            // The precision is raised to at least 30 to hold a total over many rows and the scale
            // is kept: DECIMAL(10,2) sums to DECIMAL(30,2).
            return Ty::Of(Decimal(std::max(p, 30), s));
        }
        default:
            return Ty::Of(Double());
        }
    }
    if (f == "AVG" && argc == 1) {
        Aggregate = true;
        const Ty t = arg(0);
        if (!t.known()) return t.state == Ty::Null ? Ty::Of(Double()) : Ty{};
        switch (ClassOf(t.t)) {
        case Cls::Int:
        case Cls::Exact: {
            int p, s;
            ExactForm(t.t, p, s);
            // An average needs decimals even over integers, so the scale is at least 6: INTEGER
            // gives DECIMAL(30,6) and DECIMAL(12,8) gives DECIMAL(30,8).
            return Ty::Of(Decimal(std::max(p, 30), std::max(s, 6)));
        }
        default:
            return Ty::Of(Double());
        }
    }
    if (OneOf(f, {"MIN", "MAX"}) && argc == 1) {
        Aggregate = true;
        return arg(0);
    }
    if (OneOf(f, {"LIST", "GROUP_CONCAT", "XMLAGG"})) {
        Aggregate = true;
        return Ty::Of(LongVarchar());
    }
    if (OneOf(f,
              {"STDDEV", "STDDEV_POP", "STDDEV_SAMP", "VARIANCE", "VAR_POP", "VAR_SAMP", "COVAR_POP",
               "COVAR_SAMP", "CORR", "REGR_SLOPE", "REGR_INTERCEPT", "REGR_R2", "REGR_AVGX", "REGR_AVGY",
               "REGR_SXX", "REGR_SYY", "REGR_SXY"})) {
        Aggregate = true;
        return Ty::Of(Double());
    }
    if (OneOf(f, {"REGR_COUNT", "GROUPING", "BIT_AND", "BIT_OR", "BIT_XOR"})) {
        Aggregate = true;
        return Ty::Of(Int());
    }
    // Window functions leave Aggregate alone, since they give one value per row.
    if (OneOf(f, {"FIRST_VALUE", "LAST_VALUE", "LAG", "LEAD", "NTH_VALUE"})) return arg(0);
    if (OneOf(f, {"ROW_NUMBER", "RANK", "DENSE_RANK", "NTILE", "NUMBER"})) return Ty::Of(Int());
    if (OneOf(f, {"PERCENT_RANK", "CUME_DIST"})) return Ty::Of(Double());

    // Values that meet in one type.
    if (OneOf(f, {"COALESCE", "ISNULL", "GREATER", "LESSER", "ARGN"}) && argc >= 1) {
        // The first argument of ARGN only selects among the others, so it is left out: ARGN(2,
        // 'a', 'bc') is VARCHAR(2).
        Ty t = f == "ARGN" ? Ty::NullLiteral() : arg(0);
        for (std::size_t k = 1; k < argc; ++k)
            t = Unify(t, arg(k));
        return t;
    }
    // The first argument is only tested for NULL and its type does not enter the result. With two
    // arguments the other outcome is NULL.
    if (f == "IFNULL" && (argc == 2 || argc == 3))
        return argc == 3 ? Unify(arg(1), arg(2)) : Unify(arg(1), Ty::NullLiteral());
    if (f == "NULLIF" && argc == 2) return arg(0);

    // Numbers.
    if (f == "SIGN" && argc == 1) return Ty::Of(Decl("smallint"));
    if (OneOf(f, {"ABS", "ROUND", "TRUNCNUM", "TRUNCATE"}) && argc >= 1) {
        if (arg(0).known() && ClassOf(arg(0).t) == Cls::Text) return Ty::Of(Double());
        return arg(0);
    }
    if (OneOf(f, {"CEILING", "CEIL", "FLOOR"}) && argc == 1) {
        if (cls(0) == Cls::Exact) {
            int p, s;
            ExactForm(arg(0).t, p, s);
            // One integer digit is added because rounding can carry: 99.5 is DECIMAL(3,1), and its
            // ceiling 100 needs 3 - 1 + 1 = 3 digits.
            return Ty::Of(Decimal(p - s + 1, 0));
        }
        // Arguments that are neither integer nor decimal, unknown ones included, give DOUBLE.
        return cls(0) == Cls::Int ? arg(0) : Ty::Of(Double());
    }
    if (OneOf(f, {"MOD", "REMAINDER"}) && argc == 2) return Arithmetic('%', arg(0), arg(1));
    if (OneOf(f, {"SQRT", "EXP", "LOG", "LOG10", "LN", "POWER", "PI", "RAND", "SIN", "COS", "TAN", "ASIN",
                  "ACOS", "ATAN", "ATAN2", "ATN2", "COT", "DEGREES", "RADIANS"}))
        return Ty::Of(Double());

    // Text.
    if (OneOf(f, {"LENGTH", "CHAR_LENGTH", "CHARACTER_LENGTH", "LEN", "BYTE_LENGTH", "OCTET_LENGTH",
                  "BIT_LENGTH", "LOCATE", "CHARINDEX", "INSTR", "ASCII", "UNICODE", "PATINDEX", "DIFFERENCE",
                  "SOUNDEX", "ISNUMERIC", "ISDATE", "HEXTOINT", "SIMILAR"}))
        return Ty::Of(Int());
    if (OneOf(f, {"UPPER", "LOWER", "UCASE", "LCASE", "TRIM", "LTRIM", "RTRIM", "LEFT", "RIGHT", "SUBSTR",
                  "SUBSTRING", "REVERSE", "BYTE_SUBSTR", "REGEXP_SUBSTR"}) &&
        argc >= 1) {
        const Ty t = arg(0);
        // A variable-length text argument keeps its type and length, which bound the result.
        // Fixed-length text falls through to VARCHAR of the same length, as the result may be
        // shorter, and a number is counted by its text form: an INTEGER gives VARCHAR(11).
        if (t.known() && ClassOf(t.t) == Cls::Text && (t.t.sqltype & TypeMask) != DT_FIXCHAR &&
            (t.t.sqltype & TypeMask) != DT_NFIXCHAR)
            return Ty::Of(t.t);
        if (t.state == Ty::Unknown) return Ty{};
        return Ty::Of(Varchar(text_len(0)));
    }
    // Lengths that bound the result: the arguments' text lengths added up.
    if (OneOf(f, {"STRING", "INSERTSTR", "STUFF"})) {
        std::size_t n = 0;
        for (std::size_t k = 0; k < argc; ++k) {
            // An argument of unknown type counts with the default text length, so the sum is
            // computed even when some arguments have no type.
            n += text_len(k);
            if (f == "STRING") NoteUnsignedText(argn[k], 0, argn[k].size(), arg(k));
        }
        return Ty::Of(Varchar(n));
    }
    if (OneOf(f, {"REPLACE", "REPEAT", "REPLICATE", "SPACE", "LPAD", "RPAD"})) return Ty::Of(LongVarchar());
    if (OneOf(f, {"DATENAME", "DAYNAME", "MONTHNAME"})) return Ty::Of(Varchar(30));
    if (f == "STR" && argc >= 1) {
        // As long as the length asked for (10 by default, at most 255).
        std::size_t n = argc == 1 ? 10 : 255;
        if (argc >= 2 && argn[1].size() == 1 && argn[1][0].kind == Node::Leaf &&
            argn[1][0].tok.type == TokenType::Number && argn[1][0].tok.text.size() <= 3 &&
            argn[1][0].tok.text.find_first_not_of("0123456789") == std::string::npos)
            n = std::clamp<std::size_t>(std::stoul(argn[1][0].tok.text), 1, 255);
        return Ty::Of(Varchar(n));
    }
    if (f == "INTTOHEX" && argc == 1) return Ty::Of(Varchar(16));
    // INTTOHEX with one argument has been answered above with 16, so the 40 applies only to calls
    // with another number of arguments.
    if (OneOf(f, {"DATEFORMAT", "STR", "INTTOHEX"})) return Ty::Of(Varchar(f == "DATEFORMAT" ? 128 : 40));
    if (f == "UUIDTOSTR" && argc == 1) return Ty::Of(Varchar(36));
    if (f == "ERRORMSG" && argc == 1) return Ty::Of(Varchar(255));
    if (OneOf(f, {"CHAR", "NCHAR"}) && argc == 1) return Ty::Of(Varchar(4));

    // Dates and times.
    if (OneOf(f, {"YEAR", "MONTH", "DAY", "HOUR", "MINUTE", "SECOND", "DATEPART", "DATEDIFF", "DOW",
                  "QUARTER", "MILLISECOND"}))
        return Ty::Of(Int());
    // One argument makes these functions count units, which is an integer; a second argument makes
    // them shift a timestamp.
    if (OneOf(f, {"HOURS", "MINUTES", "SECONDS", "DAYS", "WEEKS", "MONTHS", "YEARS"}))
        return argc >= 2 ? Ty::Of(Timestamp()) : Ty::Of(Int());
    if (OneOf(f, {"NOW", "GETDATE", "GETUTCDATE", "DATEADD", "DATETIME"})) return Ty::Of(Timestamp());
    if (OneOf(f, {"TODAY", "DATE", "YMD"})) return Ty::Of(Date());

    // A stored function answers its declared return type.
    if (Sources.function && !Recording)
        if (auto t = Sources.function(name.tok.text)) return Ty::Of(*t);
    // Reached by names that no rule above answered, and in pass 1 by stored functions too, since
    // Sources.function is asked only in pass 2. Being asked last, it cannot override a built-in
    // answer.
    return Ty{};
}

// --- query structure --------------------------------------------------------------------------

// The select list, the FROM span and the clauses of one SELECT block starting at l[0] (SELECT).
bool ReadBlock(const Nodes& l, Block& b) {
    // Starts behind SELECT. A return of false means that the block has no usable select list, and
    // the caller then gives up on the whole query.
    std::size_t i = 1;
    while (i < l.size()) {
        if (l[i].IsWord("DISTINCT")) {
            b.distinct = true;
            ++i;
        } else if (l[i].IsWord("ALL") || l[i].IsWord("FIRST")) {
            ++i;
        } else if (l[i].IsWord("TOP") && i + 1 < l.size()) {
            b.limit = true;
            // Steps over TOP and its count, then over the three nodes of START AT n if they
            // follow.
            i += 2;
            if (i + 1 < l.size() && l[i].IsWord("START") && l[i + 1].IsWord("AT")) i += 3;
        } else {
            break;
        }
    }
    std::size_t end = i;
    while (end < l.size() && !IsClauseWord(l[end]))
        ++end;
    // A select list with no items cannot be typed.
    if (end == i) return false;
    for (Nodes& item : sql::SplitCommas(Nodes(l.begin() + static_cast<std::ptrdiff_t>(i),
                                              l.begin() + static_cast<std::ptrdiff_t>(end)))) {
        if (item.empty()) return false;
        const std::size_t n = item.size();
        std::string name;
        if (n >= 3 && item[n - 2].IsWord("AS")) {
            name = item[n - 1].tok.text;
            item.resize(n - 2);
        } else if (n >= 2 && (item[n - 1].IsName() || item[n - 1].tok.type == TokenType::String) &&
                   item[n - 1].kind == Node::Leaf && !IsKeyword(item[n - 1]) && EndsOperand(item[n - 2]) &&
                   !item[n - 2].IsOp(".") && !item[n - 2].IsWord("CURRENT") && !item[n - 2].IsWord("UTC")) {
            // An alias without AS is a plain name right behind something that can end an operand:
            // in "a b" the b is an alias, in "a + b" it is not. A name after a dot belongs to the
            // reference, and the word after CURRENT or UTC belongs to the special value.
            name = item[n - 1].tok.text;
            item.resize(n - 1);
        } else if (item.back().IsName()) {
            name = item.back().tok.text; // a reference names its column
        }
        // Unnamed items get an empty name so that items and names keep the same indexes.
        b.items.push_back(std::move(item));
        b.names.push_back(std::move(name));
    }
    std::size_t k = end;
    if (k < l.size() && l[k].IsWord("INTO")) return false;
    if (k < l.size() && l[k].IsWord("FROM")) {
        std::size_t f = k + 1;
        while (f < l.size() && !IsClauseWord(l[f]))
            ++f;
        b.from_begin = l[k].begin;
        // When nothing follows FROM, f - 1 is the FROM node itself, so the index stays valid.
        b.from_end = l[f - 1].end;
        b.from.assign(l.begin() + static_cast<std::ptrdiff_t>(k) + 1,
                      l.begin() + static_cast<std::ptrdiff_t>(f));
        k = f;
    }
    for (; k < l.size(); ++k) {
        if (l[k].IsWord("GROUP")) b.group_by = true;
        if (l[k].IsWord("HAVING")) b.having = true;
        if (l[k].IsWord("LIMIT")) b.limit = true;
        if (l[k].IsWord("WHERE") || l[k].IsWord("HAVING")) {
            // The condition ends at the next clause word. k is not moved ahead, so the outer loop
            // still sees the clauses that follow.
            std::size_t e = k + 1;
            while (e < l.size() && !IsClauseWord(l[e]))
                ++e;
            if (e > k + 1)
                b.conditions.emplace_back(l.begin() + static_cast<std::ptrdiff_t>(k) + 1,
                                          l.begin() + static_cast<std::ptrdiff_t>(e));
        }
    }
    return true;
}

bool IsStar(const Nodes& item) {
    // Matches * and t.* only. A multiplication has an operand after its star, so the star is not
    // the last node there.
    return !item.empty() && item.back().IsOp("*") && (item.size() == 1 || item[item.size() - 2].IsOp("."));
}

struct Query {
    std::string with;          // "WITH ... " in front of the first block, or ""
    std::vector<Block> blocks; // the UNION / EXCEPT / INTERSECT branches
};

bool ReadQuery(const Nodes& top, std::string_view src, Query& q) {
    std::size_t i = 0;
    if (!top.empty() && top[0].IsWord("WITH")) {
        // WITH name [(cols)] AS (query), ...: the common tables are parenthesised, so the first
        // SELECT at this level starts the query.
        i = 1;
        // Common tables sit inside parenthesis nodes, so their own SELECTs are not visible at this
        // level.
        while (i < top.size() && !top[i].IsWord("SELECT"))
            ++i;
        if (i >= top.size()) return false;
        q.with = std::string(src.substr(top[0].begin, top[i].begin - top[0].begin));
    }
    // Branches split at the set operators; a parenthesised branch reads inside.
    std::vector<Nodes> branches(1);
    for (; i < top.size(); ++i) {
        if (top[i].IsWord("UNION") || top[i].IsWord("EXCEPT") || top[i].IsWord("INTERSECT") ||
            top[i].IsWord("MINUS")) {
            // ALL or DISTINCT after a set operator belongs to neither branch and is dropped.
            if (i + 1 < top.size() && (top[i + 1].IsWord("ALL") || top[i + 1].IsWord("DISTINCT"))) ++i;
            branches.emplace_back();
            continue;
        }
        branches.back().push_back(top[i]);
    }
    for (Nodes& b : branches) {
        const Nodes* level = &b;
        // Unwraps nested parentheses such as ((SELECT ...)). The pointer stays valid because the
        // branches are not changed in this loop.
        while (level->size() >= 1 && level->front().kind == Node::Paren)
            level = &level->front().kids;
        if (level->empty() || !level->front().IsWord("SELECT")) return false;
        Block block;
        if (!ReadBlock(*level, block)) return false;
        q.blocks.push_back(std::move(block));
    }
    if (q.blocks.size() > 1)
        for (Block& b : q.blocks)
            b.limit = true; // a union makes any number of rows
    return !q.blocks.empty();
}

std::string WithReplacements(std::string_view src, std::size_t begin, std::size_t end,
                             std::vector<Replacement> reps) {
    // reps is taken by value so that it can be sorted. Sorting by start lets the text be copied in
    // one forward walk, with at marking the end of what has been written.
    std::sort(reps.begin(), reps.end(),
              [](const Replacement& a, const Replacement& b) { return a.begin < b.begin; });
    std::string out;
    std::size_t at = begin;
    for (const Replacement& r : reps) {
        if (r.begin < at || r.end > end) continue; // inside one already replaced
        out.append(src.substr(at, r.begin - at));
        // The blanks keep the sample from merging with its neighbours into another token: t.x+1
        // with an INTEGER x becomes " 1 +1".
        out += ' ';
        out += r.text;
        out += ' ';
        at = r.end;
    }
    out.append(src.substr(at, end - at));
    return out;
}

// Declared ahead because the functions call each other in a circle: TypeNodes() reaches itself
// through FromSourceText(), ViewColumns() and Typer::Subquery(). Each round raises depth, and
// TypeNodes() stops above kMaxDepth, which also ends a view that reads itself.
std::vector<StaticColumn> TypeNodes(const Nodes& top, std::string_view src, int count,
                                    const TypeSources& sources, int depth, bool* aggregate = nullptr);

bool Parse(std::string_view text, Nodes& tree);

// The columns of a view from its defining text (CREATE VIEW name [(columns)] AS query).
std::vector<StaticColumn> ViewColumns(const std::string& text, const TypeSources& sources, int depth) {
    Nodes tree;
    if (!Parse(text, tree)) return {};
    std::size_t as = 0;
    // An AS counts only when a query or a parenthesis follows it, so other uses of the word in
    // front of the definition are passed over.
    while (as + 1 < tree.size() &&
           !(tree[as].IsWord("AS") && (tree[as + 1].IsWord("SELECT") || tree[as + 1].IsWord("WITH") ||
                                       tree[as + 1].kind == Node::Paren)))
        ++as;
    if (as + 1 >= tree.size()) return {};
    std::vector<std::string> listed;
    if (as > 0 && tree[as - 1].kind == Node::Paren)
        for (const Nodes& n : sql::SplitCommas(tree[as - 1].kids))
            if (n.size() == 1 && n[0].IsName()) listed.push_back(n[0].tok.text);
    // The view's own text goes along as src, since the nodes' offsets refer to it and not to the
    // query that reads the view. A count of -1 takes the number of columns from the select list.
    auto cols = TypeNodes(Nodes(tree.begin() + static_cast<std::ptrdiff_t>(as) + 1, tree.end()), text, -1,
                          sources, depth + 1);
    // The listed names replace those of the query only if the counts agree; otherwise a name could
    // land on the wrong column.
    if (listed.size() == cols.size())
        for (std::size_t k = 0; k < cols.size(); ++k)
            cols[k].name = listed[k];
    return cols;
}

// The type of a reference that reads an expression column of a derived table or view of the
// block's FROM clause, from that table's own text; nullopt when none is found.
std::optional<DeclaredType> FromSourceText(const Block& b, const std::string& ref, std::string_view src,
                                           const TypeSources& sources, int depth) {
    if (depth > kMaxDepth) return std::nullopt;
    const std::size_t dot = ref.rfind('.');
    const std::string column = dot == std::string::npos ? ref : ref.substr(dot + 1);
    std::string qualifier;
    // The qualifier is the part right before the column, with an owner cut off: "dba.t.x" gives
    // column x and qualifier t.
    if (dot != std::string::npos) {
        const std::size_t before = ref.rfind('.', dot - 1);
        qualifier = ref.substr(before == std::string::npos ? 0 : before + 1,
                               dot - (before == std::string::npos ? 0 : before + 1));
    }
    const Nodes& f = b.from;
    // Set from ON or USING up to the next comma or JOIN, so that names in a join condition are not
    // taken for tables.
    bool in_condition = false;
    for (std::size_t i = 0; i < f.size(); ++i) {
        const Node& n = f[i];
        if (n.IsOp(",") || n.IsWord("JOIN")) {
            in_condition = false;
            continue;
        }
        if (n.IsWord("ON") || n.IsWord("USING")) in_condition = true;
        if (in_condition) continue;
        const bool derived = n.kind == Node::Paren && !n.kids.empty() &&
                             (n.kids.front().IsWord("SELECT") || n.kids.front().IsWord("WITH"));
        const bool named = n.IsName() && !IsKeyword(n) && !n.IsWord("INNER") && !n.IsWord("LEFT") &&
                           !n.IsWord("RIGHT") && !n.IsWord("FULL") && !n.IsWord("OUTER") &&
                           !n.IsWord("CROSS") && !n.IsWord("NATURAL") && !n.IsWord("KEY");
        if (!derived && !named) continue;
        // The table's name (the last part of owner.name) and its correlation name.
        std::size_t j = i + 1;
        std::string name = n.kind == Node::Leaf ? n.tok.text : std::string();
        while (!derived && j + 1 < f.size() && f[j].IsOp(".") && f[j + 1].IsName()) {
            name = f[j + 1].tok.text;
            j += 2;
        }
        // Without a correlation name a table is addressed by its own name.
        std::string alias = name;
        if (j < f.size() && f[j].IsWord("AS")) ++j;
        if (j < f.size() && f[j].IsName() && !IsKeyword(f[j]) && !f[j].IsWord("JOIN") &&
            !f[j].IsWord("INNER") && !f[j].IsWord("LEFT") && !f[j].IsWord("RIGHT") && !f[j].IsWord("CROSS") &&
            !f[j].IsWord("NATURAL") && !f[j].IsWord("KEY") && !f[j].IsWord("FULL")) {
            alias = f[j].tok.text;
            ++j;
        }
        // The loop's ++i then moves on to the node after the table and its alias.
        i = j - 1;
        // A qualified reference looks only at the table it names. An unqualified one tries the
        // tables in the order of the FROM clause, and the first with a typed column of that name
        // answers.
        if (!qualifier.empty() && !sql::EqualsNoCase(qualifier, alias)) continue;
        std::vector<StaticColumn> cols;
        if (derived)
            cols = TypeNodes(n.kids, src, -1, sources, depth + 1);
        else if (sources.view_text) {
            const std::string text = sources.view_text(name);
            if (!text.empty()) cols = ViewColumns(text, sources, depth);
        }
        // A column found without a type is not an answer; the search goes on with the next table.
        for (const StaticColumn& c : cols)
            if (sql::EqualsNoCase(c.name, column) && c.type) return c.type;
    }
    return std::nullopt;
}

std::vector<StaticColumn> TypeNodes(const Nodes& top, std::string_view src, int count,
                                    const TypeSources& sources, int depth, bool* aggregate) {
    // Sized before anything can fail, so a caller who gave a count gets that many columns back,
    // untyped at worst.
    std::vector<StaticColumn> result(count > 0 ? static_cast<std::size_t>(count) : 0);
    Query q;
    if (depth > kMaxDepth || !ReadQuery(top, src, q)) return result;
    std::vector<std::vector<Ty>> branch_types;
    std::vector<std::vector<std::string>> branch_probes;
    for (const Block& b : q.blocks) {
        // Each branch has its own typer because the same reference can mean another column under
        // another FROM clause.
        Typer typer(src, sources, depth);
        for (const Nodes& item : b.items)
            if (!IsStar(item)) typer.Expression(item);
        if (aggregate && (typer.Aggregate || b.group_by)) *aggregate = true;
        // Conditions are read for divisions only. An aggregate in HAVING must not count as one of
        // the select list, so the flag is saved before and restored after.
        const bool aggregated = typer.Aggregate;
        if (sources.divisions)
            for (const Nodes& c : b.conditions)
                typer.Expression(c);
        typer.Aggregate = aggregated;
        // answers runs parallel to typer.Refs; an entry left empty means that the callback had no
        // type for that reference.
        std::vector<std::optional<DeclaredType>> answers(typer.Refs.size());
        if (!typer.Refs.empty() && sources.columns) {
            const std::string from = b.from_end > b.from_begin
                                         ? std::string(src.substr(b.from_begin, b.from_end - b.from_begin))
                                         : std::string();
            sources.columns(q.with, from, typer.Refs, answers);
        }
        const std::string from_text = b.from_end > b.from_begin
                                          ? std::string(src.substr(b.from_begin, b.from_end - b.from_begin))
                                          : std::string();
        for (std::size_t k = 0; k < typer.Refs.size(); ++k) {
            // A column of a derived table or view that is an expression there: typed from its text,
            // and only as the last resort from a value.
            if (!answers[k]) answers[k] = FromSourceText(b, typer.Refs[k].text, src, sources, depth);
            // Asked last, only for what is still open, and only when there is a FROM clause to
            // read a value from.
            if (!answers[k] && sources.first_value && !from_text.empty())
                answers[k] = sources.first_value(q.with, from_text, typer.Refs[k]);
            typer.RefTypes[typer.Refs[k].text] = answers[k] ? Ty::Of(*answers[k]) : Ty{};
        }
        // From here on RefTypes holds the answers, and the same items are read again for their
        // types.
        typer.Recording = false;
        std::vector<Ty> types;
        std::vector<std::string> probes;
        for (const Nodes& item : b.items) {
            if (IsStar(item)) {
                // Stars get empty entries so that index k means the same item in items, types and
                // probes.
                types.emplace_back();
                probes.emplace_back();
                continue;
            }
            // Each probe covers one item, so it must start without the replacements of the
            // previous one.
            typer.Replacements.clear();
            types.push_back(typer.Expression(item));
            // The item becomes a query without FROM, with samples in place of its references:
            // f(t.x) + 1 with an INTEGER x turns into "SELECT f( 1 ) + 1".
            probes.push_back("SELECT " +
                             WithReplacements(src, item.front().begin, item.back().end, typer.Replacements));
        }
        // The conditions are typed only for their divisions of exact numerics.
        if (sources.divisions)
            for (const Nodes& c : b.conditions) {
                typer.Replacements.clear();
                typer.Expression(c);
            }
        branch_types.push_back(std::move(types));
        branch_probes.push_back(std::move(probes));
    }
    // Columns by position: items before the first star from the front, after the last from the back.
    const std::vector<Nodes>& items = q.blocks.front().items;
    // Both equal to items.size() means that the list has no star.
    std::size_t first_star = items.size(), last_star = items.size();
    for (std::size_t k = 0; k < items.size(); ++k)
        if (IsStar(items[k])) {
            if (first_star == items.size()) first_star = k;
            last_star = k;
        }
    if (count < 0) {
        count = static_cast<int>(items.size());
        result.resize(items.size());
    }
    const bool stars = first_star != items.size();
    // Without a star each item is one column, so a different count means that positions cannot be
    // trusted, and the columns stay untyped.
    if (!stars && items.size() != static_cast<std::size_t>(count)) return result;
    for (const auto& bt : branch_types)
        if (bt.size() != items.size()) return result; // branches that do not line up: no answer
    for (std::size_t k = 0; k < items.size(); ++k) {
        if (IsStar(items[k])) continue;
        // For "a, t.*, b" with a count of 6, a is column 0 and b is 6 - (3 - 2) = 5. An item
        // between two stars has no position that can be told from either end and is skipped.
        std::size_t col = k;
        if (stars && k > last_star)
            col = static_cast<std::size_t>(count) - (items.size() - k);
        else if (stars && k > first_star)
            continue;
        // Also catches a count smaller than the items behind the star: the unsigned subtraction
        // wraps to a huge number and falls out here.
        if (col >= result.size()) continue;
        // The names of a union come from its first branch; the types are unified over all of them.
        result[col].name = q.blocks.front().names[k];
        Ty t = branch_types.front()[k];
        for (std::size_t b = 1; b < branch_types.size(); ++b)
            t = Unify(t, branch_types[b][k]);
        result[col].compound = branch_types.size() > 1;
        if (t.known()) {
            result[col].type = t.t;
        } else if (t.state == Ty::Null) {
            result[col].type = types::TypeOfExpression(types::ValueKind::Null);
        } else if (branch_types.size() == 1) {
            // A probe is offered only for a single block, as one branch's value would not tell the
            // type that a union settles on.
            result[col].probe = branch_probes.front()[k];
        }
    }
    return result;
}

Ty Typer::Subquery(const Node& paren) {
    // Pass 1 does not look inside, so the subquery's references and aggregates are not charged to
    // the outer block. In pass 2 TypeNodes() runs both passes on it with its own FROM clause.
    if (Recording) return Ty{};
    auto cols = TypeNodes(paren.kids, Src, -1, Sources, Depth + 1);
    // A subquery used as a value has the type of its first column.
    Ty t = !cols.empty() && cols.front().type ? Ty::Of(*cols.front().type) : Ty{};
    // In a probe one sample value replaces the subquery, parentheses included.
    Record(paren, paren, t, true);
    return t;
}

bool Parse(std::string_view text, Nodes& tree) {
    std::vector<sql::Token> tokens;
    std::string arg;
    if (sql::Tokenize(text, tokens, arg) != 0) return false;
    // Semicolons at the end are dropped before the tree is built. A text with nothing left counts
    // as not parsed, so callers can rely on at least one node after success.
    while (!tokens.empty() && tokens.back().Is(";"))
        tokens.pop_back();
    return sql::BuildTree(tokens, tree, arg) == 0 && !tree.empty();
}

} // namespace

// A negative count asks for as many columns as the select list has items. If the text cannot be
// parsed, the result still has count untyped columns, or none for a negative count.
std::vector<StaticColumn> TypeQueryColumns(std::string_view text, int count, const TypeSources& sources) {
    Nodes tree;
    if (!Parse(text, tree)) return std::vector<StaticColumn>(static_cast<std::size_t>(std::max(count, 0)));
    return TypeNodes(tree, text, count, sources, 0);
}

// Types the expressions of an UPDATE or DELETE for one side effect: Typer::Parse() adds their
// exact divisions to sources.divisions. Other statements, and a caller that wants no divisions,
// end without work.
void FindChangeDivisions(std::string_view text, const TypeSources& sources) {
    Nodes tree;
    if (!sources.divisions || !Parse(text, tree) || tree.empty()) return;
    // Index of the first node from a given place on that is one of the words, or tree.size() if
    // there is none. Only the top level is searched, so a WHERE inside a subquery is not found.
    auto at = [&](std::size_t from, std::initializer_list<std::string_view> words) {
        std::size_t k = from;
        for (; k < tree.size(); ++k)
            for (std::string_view w : words)
                if (tree[k].IsWord(w)) return k;
        return k;
    };
    auto span = [&](std::size_t a, std::size_t b) {
        return a < b ? std::string(text.substr(tree[a].begin, tree[b - 1].end - tree[a].begin))
                     : std::string();
    };
    std::vector<Nodes> expressions;
    std::string from;
    std::size_t where = tree.size();
    if (tree[0].IsWord("UPDATE")) {
        const std::size_t set = at(1, {"SET"});
        if (set >= tree.size()) return;
        const std::size_t end = at(set + 1, {"FROM", "WHERE", "ORDER", "LIMIT", "OPTION"});
        for (const Nodes& a : sql::SplitCommas(Nodes(tree.begin() + static_cast<std::ptrdiff_t>(set) + 1,
                                                     tree.begin() + static_cast<std::ptrdiff_t>(end)))) {
            // Only what follows the first = of an assignment is an expression; the column in front
            // of it is the target.
            std::size_t eq = 0;
            while (eq < a.size() && !a[eq].IsOp("="))
                ++eq;
            if (eq + 1 < a.size())
                expressions.emplace_back(a.begin() + static_cast<std::ptrdiff_t>(eq) + 1, a.end());
        }
        // Neither statement has a FROM clause in the shape of a query's, so one is put together
        // for Sources.columns: UPDATE t SET a = a / 3 FROM u becomes "FROM t, u".
        from = "FROM " + span(1, set);
        if (end < tree.size() && tree[end].IsWord("FROM")) {
            const std::size_t stop = at(end + 1, {"WHERE", "ORDER", "LIMIT", "OPTION"});
            from += ", " + span(end + 1, stop);
        }
        where = at(end, {"WHERE"});
    } else if (tree[0].IsWord("DELETE")) {
        // The word FROM is optional after DELETE; first is the index of the table either way.
        const std::size_t first = tree.size() > 1 && tree[1].IsWord("FROM") ? 2 : 1;
        where = at(first, {"WHERE"});
        from = "FROM " + span(first, std::min(where, at(first, {"ORDER", "LIMIT", "OPTION"})));
    } else {
        return;
    }
    if (where < tree.size())
        expressions.emplace_back(
            tree.begin() + static_cast<std::ptrdiff_t>(where) + 1,
            tree.begin() + static_cast<std::ptrdiff_t>(at(where + 1, {"ORDER", "LIMIT", "OPTION"})));
    // The same two passes as in TypeNodes(), but a reference is resolved through Sources.columns
    // alone. The first run only collects references.
    Typer typer(text, sources, 0);
    for (const Nodes& e : expressions)
        typer.Expression(e);
    std::vector<std::optional<DeclaredType>> answers(typer.Refs.size());
    if (!typer.Refs.empty() && sources.columns) sources.columns("", from, typer.Refs, answers);
    for (std::size_t k = 0; k < typer.Refs.size(); ++k)
        typer.RefTypes[typer.Refs[k].text] = answers[k] ? Ty::Of(*answers[k]) : Ty{};
    typer.Recording = false;
    // The returned types are not needed; this run exists for the divisions it reports.
    for (const Nodes& e : expressions)
        typer.Expression(e);
}

AggregateShape ShapeOfQuery(std::string_view text) {
    AggregateShape shape;
    Nodes tree;
    Query q;
    if (!Parse(text, tree) || !ReadQuery(tree, text, q)) return shape;
    for (const Block& b : q.blocks) {
        // Declared before the typer, which keeps a reference to it. Empty sources are enough
        // because only pass 1 runs, and that already finds the aggregates.
        TypeSources none;
        Typer typer(text, none, 0);
        for (const Nodes& item : b.items)
            if (!IsStar(item)) typer.Expression(item);
        if (typer.Aggregate || b.group_by) shape.aggregate = true;
        // An aggregate without GROUP BY gives exactly one row, as in SELECT COUNT(*) FROM t.
        // HAVING, TOP or LIMIT could remove that row and a union could add others, so each of them
        // rules it out.
        shape.one_row = q.blocks.size() == 1 && typer.Aggregate && !b.group_by && !b.having && !b.limit;
    }
    return shape;
}

} // namespace asaengine::proc
