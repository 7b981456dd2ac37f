// Decimal divisions: SQLite divides two integers as integers, and a NUMERIC value that happens to
// be whole is stored as one, so 7.00 / 2 would be 3. The divisions the describe step found to be
// of exact numerics become sa_decimal_div(a, b, scale) calls, which divide exactly.
#include <initializer_list>
#include <string>
#include <string_view>

#include "engine/sql/Rewrite.h"
#include "engine/sql/RewriteDetail.h"

namespace asaengine::sql {

namespace {

using Diff = std::ptrdiff_t;

// A keyword cannot be an operand, so a chain of divisions neither starts at one nor runs across
// it. Text already rewritten in out wins over the source token, since the rendered word is what
// SQLite will see.
bool IsKeywordWord(const Node& n) {
    if (n.kind != Node::Leaf || n.tok.type != TokenType::Word) return false;
    // A word the rewrites wrote (the THEN of an IF made a CASE) is what it renders as; several
    // keywords in one ("IS NULL THEN") are no operand either.
    const std::string_view text = n.out.empty() ? std::string_view(n.tok.text) : std::string_view(n.out);
    if (text.find(' ') != std::string_view::npos) return true;
    for (std::string_view w :
         {"SELECT",    "FROM", "WHERE",    "AND",  "OR",    "NOT",    "AS",     "IS",
          "IN",        "LIKE", "BETWEEN",  "THEN", "ELSE",  "WHEN",   "CASE",   "END",
          "ON",        "JOIN", "ORDER",    "BY",   "GROUP", "HAVING", "UNION",  "EXCEPT",
          "INTERSECT", "ALL",  "DISTINCT", "ASC",  "DESC",  "LIMIT",  "OFFSET", "ESCAPE",
          "VALUES",    "SET",  "INTO",     "NULL", "OVER",  "WINDOW", "USING",  "COLLATE"})
        if (EqualsNoCase(text, w)) return true;
    return false;
}

// A node with children, such as a parenthesis, counts as one operand whatever it holds. Among
// leaves, operators and keywords are refused, and NULL is refused with them.
bool IsAtom(const Node& n) {
    if (n.kind != Node::Leaf) return true;
    switch (n.tok.type) {
    case TokenType::Word:
        return !IsKeywordWord(n);
    case TokenType::Op:
        return false;
    default:
        return true;
    }
}

// Whether level[i] ends an operand, so that a sign after it is a binary operator.
bool EndsOperand(const Nodes& level, std::size_t i) {
    // END and NULL are on the keyword list, yet each finishes a value: in "END - 1" or "NULL - 1"
    // the minus is binary.
    const Node& n = level[i];
    if (n.kind != Node::Leaf) return true;
    if (n.tok.type == TokenType::Word) return !IsKeywordWord(n) || n.IsWord("END") || n.IsWord("NULL");
    return n.tok.type != TokenType::Op;
}

// The end of the operand starting at i (signs, then a name chain with an optional call, or one
// node); i when none starts there.
std::size_t OperandEnd(const Nodes& level, std::size_t i) {
    // For the nodes - a . b (x) / 2 the result is 5: one sign, three nodes of the name chain, then
    // the parenthesis taken as its call. Signs with nothing usable after them give back i, not the
    // position after the signs, so callers can test for "no operand" by comparing with i.
    std::size_t j = i;
    while (j < level.size() && (level[j].IsOp("-") || level[j].IsOp("+") || level[j].IsOp("~")))
        ++j;
    if (j >= level.size() || !IsAtom(level[j])) return i;
    if (level[j].IsName()) {
        ++j;
        while (j + 1 < level.size() && level[j].IsOp(".") && level[j + 1].IsName())
            j += 2;
        if (j < level.size() && level[j].kind == Node::Paren) ++j;
        return j;
    }
    return j + 1;
}

bool IsMulOp(const Node& n) {
    return n.IsOp("*") || n.IsOp("/") || n.IsOp("%");
}

// Works in place, innermost levels first, so a parenthesis moved into a call has its own divisions
// already rewritten. Each level is then scanned once for chains of operands joined by *, / and %.
void RewriteLevel(Nodes& level, const std::function<int(std::size_t)>& scale_of) {
    for (Node& n : level)
        if (n.kind != Node::Leaf) RewriteLevel(n.kids, scale_of);
    std::size_t i = 0;
    while (i < level.size()) {
        // A sign right after an operand is a binary + or -, not the start of one.
        if ((level[i].IsOp("-") || level[i].IsOp("+")) && i > 0 && EndsOperand(level, i - 1)) {
            // In a - b / c the scan steps over the minus and starts the chain at b, giving a -
            // sa_decimal_div(b, c, scale). Taking the minus as a sign of b would swallow the
            // operator and leave a and the call side by side.
            ++i;
            continue;
        }
        const std::size_t start = i;
        const std::size_t first_end = OperandEnd(level, i);
        if (first_end == i) {
            ++i;
            continue;
        }
        // op is the index of the operator and end the index just past its right operand. A
        // negative scale means the step stays an ordinary operator.
        struct Step {
            std::size_t op, end;
            int scale;
        };
        std::vector<Step> steps;
        std::size_t j = first_end;
        bool any = false;
        // The chain is only measured here and level stays unchanged, so the indexes in steps hold
        // until the erase below. The star of SELECT * never gets this far, because SELECT is no
        // operand.
        while (j + 1 < level.size() && IsMulOp(level[j])) {
            const std::size_t k = OperandEnd(level, j + 1);
            if (k == j + 1) break;
            // scale_of is asked by the source offset of the slash and answers with a negative
            // number for a division to be left alone. * and % get -1 without asking.
            const int scale = level[j].IsOp("/") ? scale_of(level[j].tok.offset) : -1;
            any = any || scale >= 0;
            steps.push_back({j, k, scale});
            j = k;
        }
        // Without an exact division the nodes stay as they are. j is past at least the first
        // operand, so the scan still moves forward.
        if (!any) {
            i = j;
            continue;
        }
        // Left to right, as * / % associate: the chain so far is the dividend of each division.
        Nodes acc = detail::Slice(level, start, first_end);
        for (const Step& s : steps) {
            Nodes operand = detail::Slice(level, s.op + 1, s.end);
            // An ordinary step is appended to the dividend, which keeps the grouping: a * b / c
            // with scale 6 becomes sa_decimal_div(a * b, c, 6), not a times a quotient.
            if (s.scale < 0) {
                acc.push_back(level[s.op]);
                for (Node& n : operand)
                    acc.push_back(std::move(n));
                continue;
            }
            Node a = detail::Wrap(std::move(acc));
            Node b = detail::Wrap(std::move(operand));
            a.space_before = false;
            b.space_before = true;
            Nodes args = JoinCommas(
                {Nodes{std::move(a)}, Nodes{std::move(b)}, Nodes{Synthetic(std::to_string(s.scale))}});
            // The finished call becomes the left side of the next step, so in a / b / c the first
            // call ends up as the dividend of the second.
            acc = Nodes{Synthetic("sa_decimal_div", false), ParenOf(std::move(args), false)};
        }
        // The spacing and source span of the old chain must be read before the erase.
        // RewriteDateTexts finds its arguments by begin and end, so the replacement has to cover
        // the same stretch of source.
        acc.front().space_before = level[start].space_before;
        acc.front().begin = level[start].begin;
        acc.back().end = level[j - 1].end;
        level.erase(level.begin() + static_cast<Diff>(start), level.begin() + static_cast<Diff>(j));
        level.insert(level.begin() + static_cast<Diff>(start), acc.begin(), acc.end());
        i = start + acc.size();
    }
}

} // namespace

// scale_of receives the source offset of a slash and returns the scale of the result, or a
// negative number to keep SQLite's own division.
void RewriteDecimalDivisions(Nodes& level, const std::function<int(std::size_t)>& scale_of) {
    RewriteLevel(level, scale_of);
}

namespace {

// Matches whole numbers from 9223372036854775808 to 18446744073709551615, which SQLite would read
// as floating point and so lose digits. Points, exponents and hex prefixes fail the digits test.
bool IsWideLiteral(const Node& n) {
    if (n.kind != Node::Leaf || n.tok.type != TokenType::Number) return false;
    const std::string& t = n.tok.text;
    if (t.find_first_not_of("0123456789") != std::string::npos) return false;
    std::size_t z = t.find_first_not_of('0');
    if (z == std::string::npos) return false;
    const std::string digits = t.substr(z);
    // Compares as text because the values do not fit a signed 64-bit integer. With leading zeros
    // stripped, the longer number is larger, and for equal lengths text order is numeric order.
    auto above = [&](const char* limit) {
        const std::size_t n = std::char_traits<char>::length(limit);
        return digits.size() > n || (digits.size() == n && digits > limit);
    };
    return above("9223372036854775807") && !above("18446744073709551615");
}

bool IsComparison(const Node& n) {
    return n.IsOp("=") || n.IsOp("<>") || n.IsOp("!=") || n.IsOp("<") || n.IsOp(">") || n.IsOp("<=") ||
           n.IsOp(">=") || n.IsOp("!<") || n.IsOp("!>");
}

} // namespace

// value_list says that level is the inside of a VALUES or IN list, query_level that it is a query.
// They decide whether a literal standing alone is wrapped: in IN (N) it is, as a plain function
// argument f(N) it is not.
void RewriteWideLiterals(Nodes& level, bool value_list, bool query_level) {
    bool after_values = false; // in VALUES (...), (...), ...
    for (std::size_t i = 0; i < level.size(); ++i) {
        Node& n = level[i];
        // Commas and parentheses leave the flag as it is, so the second row of VALUES (1), (2) is
        // still known as a list; another leaf clears it.
        if (n.IsWord("VALUES")) after_values = true;
        else if (n.kind == Node::Leaf && !n.IsOp(",")) after_values = n.IsWord("VALUES");
        if (n.kind == Node::Paren) {
            const bool list = i > 0 && (level[i - 1].IsWord("VALUES") || level[i - 1].IsWord("IN") ||
                                        (after_values && level[i - 1].IsOp(",")) ||
                                        (value_list && level[i - 1].IsOp(",")));
            const bool query = !n.kids.empty() && (n.kids.front().IsWord("SELECT") || n.kids.front().IsWord("WITH"));
            RewriteWideLiterals(n.kids, list, query);
            continue;
        }
        if (n.kind != Node::Leaf) {
            RewriteWideLiterals(n.kids, false, false);
            continue;
        }
        if (!IsWideLiteral(n)) continue;
        const Node* prev = i > 0 ? &level[i - 1] : nullptr;
        const Node* next = i + 1 < level.size() ? &level[i + 1] : nullptr;
        auto is = [](const Node* m, std::initializer_list<std::string_view> words) {
            if (!m) return false;
            for (std::string_view w : words)
                if (m->IsWord(w) || m->IsOp(w)) return true;
            return false;
        };
        // -9223372036854775808 is SQLite's own integer: a unary minus keeps the literal as it is.
        // A minus is binary only after something that is plainly an operand.
        if (prev && prev->IsOp("-")) {
            const Node* before = i >= 2 ? &level[i - 2] : nullptr;
            const bool operand =
                before && (before->kind == Node::Paren ||
                           (before->kind == Node::Leaf && before->tok.type != TokenType::Op &&
                            !is(before, {"SELECT", "WHERE", "AND", "OR", "NOT", "BETWEEN", "THEN", "ELSE", "WHEN",
                                         "RETURN", "VALUES", "SET", "ON", "HAVING", "IN", "IS", "LIKE", "CASE", "BY",
                                         "DISTINCT", "ALL", "TOP", "LIMIT"})));
            // In a - N the minus is binary, so the literal goes on to the tests below, where the
            // minus itself qualifies it for wrapping.
            if (!operand) continue;
        }
        // This comes before the positions that qualify: in x = N * 2 the equals sign alone would
        // have the literal wrapped, but the multiplication keeps it as written.
        if (is(prev, {"*", "/", "%", "||", "^", "&", "|"}) || is(next, {"*", "/", "%", "||", "^", "&", "|"})) continue;
        const std::initializer_list<std::string_view> joined = {"=", "<>", "!=", "<", ">", "<=", ">=", "!<", "!>", "+", "-"};
        const bool item = (!prev || prev->IsOp(",")) && (!next || next->IsOp(","));
        const bool select_item = query_level && (is(prev, {"SELECT", "DISTINCT", "ALL", ","})) &&
                                 (!next || is(next, {",", "FROM", "AS", "INTO", "UNION", "EXCEPT", "INTERSECT",
                                                     "ORDER", "WHERE"}));
        // The upper end of BETWEEN: an AND after a BETWEEN with nothing but its lower end between.
        bool upper = false;
        // The walk looks at most six nodes back from the literal, which leaves room for a lower
        // end of four nodes. In x BETWEEN 1 AND 2 AND N it meets the earlier AND first and stops,
        // so N is not taken for an upper end.
        if (is(prev, {"AND"}))
            for (std::size_t k = i - 1; k-- > 0 && i - k <= 6;) {
                if (is(&level[k], {"BETWEEN"})) upper = true;
                if (upper || is(&level[k], {"AND", "OR", "WHERE", "ON", "WHEN", "HAVING"})) break;
            }
        if (!(is(prev, joined) || is(prev, {"BETWEEN"}) || upper || is(next, joined) || (item && value_list) ||
              select_item))
            continue;
        // The digits travel as a quoted string, as in sa_wide_literal('9223372036854775808'), so
        // SQLite never converts them to a number itself.
        Node call = Synthetic("sa_wide_literal", n.space_before);
        call.begin = n.begin;
        Node args = ParenOf({Synthetic(QuoteString(n.tok.text), false)}, false);
        args.end = n.end;
        // n refers to this very element, so everything needed from it is read before this
        // assignment, and the insert after it may move the whole vector.
        level[i] = std::move(call);
        level.insert(level.begin() + static_cast<Diff>(i) + 1, std::move(args));
        ++i;
    }
}

void RewriteUnsignedTexts(Nodes& level, const std::function<bool(std::size_t)>& named) {
    for (std::size_t i = 0; i < level.size(); ++i) {
        if (level[i].kind != Node::Leaf) {
            RewriteUnsignedTexts(level[i].kids, named);
            continue;
        }
        // A reference is judged by its first name alone: for t.c, named gets the offset of t, and
        // c is passed over because a dot precedes it.
        if (!level[i].IsName() || (i > 0 && level[i - 1].IsOp(".")) || !named(level[i].tok.offset)) continue;
        std::size_t j = i + 1; // past the reference: name [. name]...
        while (j + 1 < level.size() && level[j].IsOp(".") && level[j + 1].IsName())
            j += 2;
        Nodes ref(level.begin() + static_cast<Diff>(i), level.begin() + static_cast<Diff>(j));
        Node call = Synthetic("sa_unsigned_text", ref.front().space_before);
        call.begin = ref.front().begin;
        ref.front().space_before = false;
        Node args = ParenOf(std::move(ref), false);
        level.erase(level.begin() + static_cast<Diff>(i), level.begin() + static_cast<Diff>(j));
        level.insert(level.begin() + static_cast<Diff>(i), {std::move(call), std::move(args)});
        // Steps over the new argument list. It still holds the same names at the same offsets, so
        // visiting it would wrap them again without end.
        ++i;
    }
}

// date_text is given the source position where a node begins; for an argument starting there it
// returns a nonzero kind and sets end to where the argument stops. A node with begin 0 is not
// looked up.
void RewriteDateTexts(Nodes& level, const std::function<char(std::size_t, std::size_t&)>& date_text) {
    for (std::size_t i = 0; i < level.size(); ++i) {
        std::size_t end = 0;
        const char kind = level[i].begin == 0 ? 0 : date_text(level[i].begin, end);
        std::size_t j = i;
        // An argument can span several nodes, as x + 1 does, so the search runs on to the node
        // that ends exactly at end.
        if (kind)
            while (j < level.size() && level[j].end != end) ++j;
        if (!kind || j == level.size()) {
            // No argument starts here, or it spans more than this level holds: look inside.
            if (level[i].kind != Node::Leaf) RewriteDateTexts(level[i].kids, date_text);
            continue;
        }
        Nodes value(level.begin() + static_cast<Diff>(i), level.begin() + static_cast<Diff>(j) + 1);
        // Arguments nested deeper inside this one are wrapped first, since the finished call is
        // not visited again.
        for (Node& n : value)
            if (n.kind != Node::Leaf) RewriteDateTexts(n.kids, date_text);
        Node call = Synthetic("sa_date_text", value.front().space_before);
        call.begin = value.front().begin;
        value.front().space_before = false;
        value.push_back(Synthetic(",", false));
        // The kind goes in as a second, quoted one-character argument after the value.
        value.push_back(Synthetic(QuoteString(std::string(1, kind)), true));
        Node args = ParenOf(std::move(value), false);
        // Must be read before the erase, which removes level[j].
        args.end = level[j].end;
        level.erase(level.begin() + static_cast<Diff>(i), level.begin() + static_cast<Diff>(j) + 1);
        level.insert(level.begin() + static_cast<Diff>(i), {std::move(call), std::move(args)});
        // The wrapped value keeps its source positions, so entering the new parenthesis would
        // match the same argument again and never finish.
        ++i;
    }
}

} // namespace asaengine::sql
