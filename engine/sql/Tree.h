// A statement's tokens folded into a tree by parentheses and CASE ... END, the form the rewrites
// work on; rendering turns it back into SQLite text, keeping the original spacing of what is unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/Tokenizer.h"

namespace asaengine::sql {

struct Node {
    enum Kind : std::uint8_t { Leaf, Paren, Case } kind = Leaf;
    Token tok;              // Leaf: the token; Paren: the opening parenthesis
    std::string out;        // Leaf: the SQLite text when it differs from the token's own rendering
    std::vector<Node> kids; // Paren: the nodes between the parentheses; Case: CASE ... END inclusive
    bool space_before = false;
    bool changed = false;   // this node or one inside it was rewritten
    bool exact_number = false; // Leaf: a variable of an exact numeric type, bound as its digits' text
    std::size_t begin = 0;  // span in the original text (for names of rewritten select items)
    std::size_t end = 0;

    bool IsWord(std::string_view w) const { return kind == Leaf && tok.IsWord(w); }
    bool IsOp(std::string_view op) const { return kind == Leaf && tok.Is(op); }
    bool IsName() const {
        return kind == Leaf && (tok.type == TokenType::Word || tok.type == TokenType::Quoted);
    }
};

using Nodes = std::vector<Node>;

Node LeafOf(Token token);
// Nodes made by the engine (a function name, a keyword, a comma): marked changed, a blank before.
Node Synthetic(std::string_view sqlite_text, bool space_before = true);
Node ParenOf(Nodes kids, bool space_before = false);

constexpr int kMaxNesting = 200;

// Folds parentheses. Returns 0 or -131 with message_arg the unbalanced token ("" at the end).
int BuildTree(const std::vector<Token>& tokens, Nodes& out, std::string& message_arg);

// Folds CASE ... END at one level (not inside parentheses; callers recurse).
void FoldCase(Nodes& level);

std::string Render(const Nodes& nodes);
void RenderTo(const Node& node, std::string& out);

// Splits a level at its commas (the commas are not kept).
std::vector<Nodes> SplitCommas(const Nodes& level);
Nodes JoinCommas(std::vector<Nodes> parts);

bool AnyChanged(const Nodes& nodes);

} // namespace asaengine::sql
