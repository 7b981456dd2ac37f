// Tree building and rendering for the rewrites.
#include "engine/sql/Tree.h"

#include <cctype>

namespace asaengine::sql {

// The node covers the source from begin up to, not including, end. Its out stays empty, so
// RenderTo writes it from the token's type until a rewrite fills out.
Node LeafOf(Token token) {
    Node n;
    n.kind = Node::Leaf;
    n.space_before = token.space_before;
    n.begin = token.offset;
    n.end = token.offset + token.length;
    n.tok = std::move(token);
    return n;
}

// RenderTo prints out as it stands, so a Word holding a longer SQL fragment is never quoted as an
// identifier. No source offsets are set here.
Node Synthetic(std::string_view sqlite_text, bool space_before) {
    Node n;
    n.kind = Node::Leaf;
    // Punctuation stays punctuation, so later passes see the commas and operators they made.
    const bool op = sqlite_text == "," || sqlite_text == "||" || sqlite_text == "-" || sqlite_text == "+" ||
                    sqlite_text == "%";
    n.tok.type = op ? TokenType::Op : TokenType::Word;
    n.tok.text = std::string(sqlite_text);
    n.out = std::string(sqlite_text);
    n.space_before = space_before;
    n.changed = true;
    return n;
}

Node ParenOf(Nodes kids, bool space_before) {
    Node n;
    n.kind = Node::Paren;
    n.tok.type = TokenType::Op;
    n.tok.text = "(";
    n.space_before = space_before;
    n.changed = true;
    // The span must be read before kids is moved away. It runs from the first child to the last,
    // without the parentheses; an empty list leaves the offsets at their defaults.
    if (!kids.empty()) {
        n.begin = kids.front().begin;
        n.end = kids.back().end;
    }
    n.kids = std::move(kids);
    return n;
}

// stack holds one node list per open level and opens the parentheses still waiting, so stack is
// always one longer than opens. For "f(a)", "(" starts a second list, a goes there, and ")" makes
// that list the kids of a Paren placed after f. On an error out stays empty.
int BuildTree(const std::vector<Token>& tokens, Nodes& out, std::string& message_arg) {
    out.clear();
    std::vector<Nodes> stack;
    std::vector<Node> opens;
    stack.emplace_back();
    // The rewrites recurse into parentheses and CASE bodies; nesting far beyond what any statement
    // needs is refused here instead of exhausting the stack there.
    int depth = 0;
    const Token* prev = nullptr;
    for (const Token& t : tokens) {
        // In "IF ... END IF" the END has already lowered the depth, so counting the second IF
        // would leave the depth one too high after each such block.
        const bool if_of_end_if = t.IsWord("IF") && prev && prev->IsWord("END");
        prev = &t;
        if (t.Is("(") || t.IsWord("CASE") || (t.IsWord("IF") && !if_of_end_if)) ++depth;
        // BEGIN is not counted, so its END can arrive at depth 0; the check keeps the count from
        // going negative.
        if ((t.Is(")") || t.IsWord("END") || t.IsWord("ENDIF")) && depth > 0) --depth;
        if (depth > kMaxNesting) {
            message_arg = t.text;
            return -131;
        }
        if (t.Is("(")) {
            opens.push_back(LeafOf(t));
            opens.back().kind = Node::Paren;
            stack.emplace_back();
        } else if (t.Is(")")) {
            if (opens.empty()) {
                message_arg = ")";
                return -131;
            }
            Node p = std::move(opens.back());
            opens.pop_back();
            p.kids = std::move(stack.back());
            stack.pop_back();
            // LeafOf set the end just after "("; now the span reaches past the closing
            // parenthesis.
            p.end = t.offset + t.length;
            stack.back().push_back(std::move(p));
        } else {
            stack.back().push_back(LeafOf(t));
        }
    }
    if (!opens.empty()) {
        message_arg.clear(); // the end of the statement came before the closing parenthesis
        return -131;
    }
    out = std::move(stack.front());
    return 0;
}

// Works on this one list and does not descend into Paren kids. A CASE or END without its partner
// stays a plain leaf. In "CASE a CASE b END END" items 2 to 4 fold first, the last END moves to
// index 3, and it then closes the CASE at 0.
void FoldCase(Nodes& level) {
    // Innermost first: find an END whose nearest preceding open CASE is at the same level.
    std::vector<std::size_t> opens;
    for (std::size_t i = 0; i < level.size(); ++i) {
        if (level[i].IsWord("CASE")) {
            opens.push_back(i);
        } else if (level[i].IsWord("END") && !opens.empty()) {
            std::size_t start = opens.back();
            opens.pop_back();
            Node c;
            c.kind = Node::Case;
            c.space_before = level[start].space_before;
            c.begin = level[start].begin;
            c.end = level[i].end;
            for (std::size_t k = start; k <= i; ++k) {
                c.changed = c.changed || level[k].changed;
                c.kids.push_back(std::move(level[k]));
            }
            level.erase(level.begin() + static_cast<std::ptrdiff_t>(start),
                        level.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            level.insert(level.begin() + static_cast<std::ptrdiff_t>(start), std::move(c));
            // The list has shrunk, so the scan resumes right after the new node; keeping the old i
            // would skip items.
            i = start;
        }
    }
}

void RenderTo(const Node& node, std::string& out) {
    if (node.space_before && !out.empty() && out.back() != ' ' && out.back() != '(') out += ' ';
    // "?" then "12" written together must not read as parameter ?112 once the ? is numbered.
    if (node.kind == Node::Leaf && node.tok.type == TokenType::Number && !out.empty() &&
        std::isdigit(static_cast<unsigned char>(out.back())))
        out += ' ';
    switch (node.kind) {
    case Node::Paren:
        out += '(';
        for (const Node& k : node.kids) RenderTo(k, out);
        out += ')';
        return;
    case Node::Case:
        // The kids include the CASE and END leaves, so nothing is added around them.
        for (const Node& k : node.kids) RenderTo(k, out);
        return;
    case Node::Leaf:
        break;
    }
    if (!node.out.empty()) {
        out += node.out;
        return;
    }
    const Token& t = node.tok;
    switch (t.type) {
    case TokenType::Word:
        out += QuoteIdentifier(t.text) == t.text ? t.text : QuoteIdentifier(t.text);
        break;
    case TokenType::Quoted: {
        out += '"';
        for (char c : t.text) {
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
        break;
    }
    case TokenType::String:
        out += QuoteString(t.text);
        break;
    case TokenType::Binary:
        out += "X'";
        // A SQLite blob literal needs an even number of hex digits: ABC becomes X'0ABC'.
        if (t.text.size() % 2) out += '0';
        out += t.text;
        out += '\'';
        break;
    case TokenType::Op:
        // SQLite lacks these two operators; "not less than" is >= and "not greater than" is <=.
        if (t.text == "!<")
            out += ">=";
        else if (t.text == "!>")
            out += "<=";
        else
            out += t.text;
        break;
    case TokenType::Number:
        out += t.text;
        break;
    case TokenType::Param:
        out += '?'; // numbered by the rewrite (Node::out); never the host variable's name
        break;
    }
}

std::string Render(const Nodes& nodes) {
    std::string out;
    for (const Node& n : nodes) RenderTo(n, out);
    return out;
}

// Commas inside parentheses belong to a Paren's kids, so "a, f(b, c)" gives two parts. An empty
// list gives one empty part, not none.
std::vector<Nodes> SplitCommas(const Nodes& level) {
    std::vector<Nodes> parts(1);
    for (const Node& n : level) {
        if (n.IsOp(","))
            parts.emplace_back();
        else
            parts.back().push_back(n);
    }
    return parts;
}

// The commas are Synthetic, so AnyChanged is true for any result joined from two or more parts.
Nodes JoinCommas(std::vector<Nodes> parts) {
    Nodes out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out.push_back(Synthetic(",", false));
        for (Node& n : parts[i]) out.push_back(std::move(n));
    }
    return out;
}

// Descends into kids because an edit deep inside a Paren need not have set the flag on the nodes
// around it.
bool AnyChanged(const Nodes& nodes) {
    for (const Node& n : nodes) {
        if (n.changed) return true;
        if (n.kind != Node::Leaf && AnyChanged(n.kids)) return true;
    }
    return false;
}

} // namespace asaengine::sql
