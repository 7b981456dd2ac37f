// The expression rewrites. Each pass works on one level of the tree and recurses into parentheses
// and CASE bodies, so a rewrite sees its operands already rewritten.
#include "engine/sql/Rewrite.h"

#include "engine/sql/RewriteDetail.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace asaengine::sql {

namespace detail {

Nodes Slice(const Nodes& level, std::size_t from, std::size_t to) {
    return Nodes(level.begin() + static_cast<std::ptrdiff_t>(from), level.begin() + static_cast<std::ptrdiff_t>(to));
}

// One operand as a single node: itself when it is one node, otherwise parenthesised.
Node Wrap(Nodes operand) {
    if (operand.size() == 1) {
        Node n = std::move(operand.front());
        return n;
    }
    bool space = operand.empty() ? false : operand.front().space_before;
    Node p = ParenOf(std::move(operand), space);
    return p;
}

} // namespace detail

namespace {

using Diff = std::ptrdiff_t;
using detail::Slice;
using detail::Wrap;

// Words that never start or continue an operand of +.
bool IsKeyword(const Node& n) {
    static constexpr std::array<std::string_view, 66> words = {
        "SELECT", "FROM",   "WHERE",    "AND",     "OR",        "NOT",     "AS",      "IS",     "IN",
        "LIKE",   "BETWEEN", "THEN",    "ELSE",    "WHEN",      "END",     "CASE",    "ON",     "JOIN",
        "ORDER",  "BY",     "GROUP",    "HAVING",  "UNION",     "EXCEPT",  "INTERSECT", "ALL", "DISTINCT",
        "ASC",    "DESC",   "LIMIT",    "OFFSET",  "ESCAPE",    "VALUES",  "SET",     "INTO",   "INSERT",
        "UPDATE", "DELETE", "CREATE",   "TABLE",   "VIEW",      "INDEX",   "DEFAULT", "PRIMARY", "KEY",
        "REFERENCES", "UNIQUE", "CHECK", "CONSTRAINT", "FOREIGN", "INNER",  "OUTER",  "WINDOW", "OVER",
        "CROSS",  "NATURAL", "USING",   "WITH",    "TOP",       "START",   "AT",      "FIRST",  "FOR",
        "COLLATE", "GLOB",  "REGEXP"};
    // A word the rewrites turned into something else (LEFT -> substr) is what it became.
    if (n.kind != Node::Leaf || n.tok.type != TokenType::Word || !n.out.empty()) return false;
    for (std::string_view w : words) {
        if (EqualsNoCase(n.tok.text, w)) return true;
    }
    return false;
}

bool IsAtomStart(const Node& n) {
    if (n.kind != Node::Leaf) return true;
    switch (n.tok.type) {
    case TokenType::Word:
        return !IsKeyword(n);
    case TokenType::Quoted:
    case TokenType::String:
    case TokenType::Number:
    case TokenType::Binary:
    case TokenType::Param:
        return true;
    case TokenType::Op:
        return false;
    }
    return false;
}

std::size_t AtomEnd(const Nodes& level, std::size_t j) {
    if (!level[j].IsName()) return j + 1;
    std::size_t k = j + 1;
    while (k + 1 < level.size() && level[k].IsOp(".") && level[k + 1].IsName()) k += 2;
    if (k < level.size() && level[k].kind == Node::Paren) ++k; // a function call
    return k;
}

bool IsMulOp(const Node& n) {
    return n.IsOp("*") || n.IsOp("/") || n.IsOp("%") || n.IsOp("&") || n.IsOp("|") || n.IsOp("^");
}

// End of the operand of + that starts at i (i itself when no operand starts there).
std::size_t ParseMul(const Nodes& level, std::size_t i) {
    std::size_t j = i;
    while (j < level.size() && (level[j].IsOp("-") || level[j].IsOp("+") || level[j].IsOp("~"))) ++j;
    if (j >= level.size() || !IsAtomStart(level[j])) return i;
    j = AtomEnd(level, j);
    while (j + 1 < level.size() && IsMulOp(level[j])) {
        std::size_t k = j + 1;
        while (k < level.size() && (level[k].IsOp("-") || level[k].IsOp("+") || level[k].IsOp("~"))) ++k;
        if (k >= level.size() || !IsAtomStart(level[k])) break;
        j = AtomEnd(level, k);
    }
    return j;
}

bool IsNumberLiteral(const Node& n) { return n.kind == Node::Leaf && n.tok.type == TokenType::Number; }

// Where the operand of || that ends just before `end` starts: a literal, a name (owner and table
// qualifiers included), a parenthesis or CASE, or a function call.
std::size_t OperandStart(const Nodes& level, std::size_t end) {
    std::size_t b = end - 1;
    if (level[b].kind == Node::Paren && b > 0 && level[b - 1].IsName() && !IsKeyword(level[b - 1])) --b;
    while (b >= 2 && level[b].IsName() && level[b - 1].IsOp(".") && level[b - 2].IsName()) b -= 2;
    return b;
}

// a || b: SQL Anywhere reads a NULL operand as the empty string.
void RewriteConcat(Nodes& level) {
    for (std::size_t i = 1; i + 1 < level.size(); ++i) {
        if (!level[i].IsOp("||")) continue;
        if (!IsAtomStart(level[i - 1]) && level[i - 1].kind == Node::Leaf) continue;
        if (!IsAtomStart(level[i + 1])) continue;
        auto wrap = [&](std::size_t from, std::size_t to) {
            Nodes operand = Slice(level, from, to);
            const bool space = operand.front().space_before;
            const std::size_t b = operand.front().begin, e = operand.back().end;
            operand.front().space_before = false;
            operand.push_back(Synthetic(",", false));
            operand.push_back(Synthetic("''"));
            Node call = ParenOf({Synthetic("coalesce", false), ParenOf(std::move(operand), false)}, space);
            call.begin = b;
            call.end = e;
            level.erase(level.begin() + static_cast<Diff>(from), level.begin() + static_cast<Diff>(to));
            level.insert(level.begin() + static_cast<Diff>(from), std::move(call));
            return to - from;
        };
        const std::size_t right_end = AtomEnd(level, i + 1);
        wrap(i + 1, right_end);
        // The left operand may already be wrapped as the right one of the previous ||.
        const bool done = level[i - 1].kind == Node::Paren && level[i - 1].changed && !level[i - 1].kids.empty() &&
                          level[i - 1].kids.front().IsWord("coalesce");
        if (!done) {
            const std::size_t from = OperandStart(level, i);
            i -= wrap(from, i) - 1;
        }
    }
}

void RewritePlus(Nodes& level) {
    std::size_t i = 0;
    while (i < level.size()) {
        std::size_t e = ParseMul(level, i);
        if (e == i) {
            ++i;
            continue;
        }
        std::vector<std::pair<std::size_t, std::size_t>> operands{{i, e}};
        std::vector<bool> plus;
        while (e < level.size() && (level[e].IsOp("+") || level[e].IsOp("-"))) {
            std::size_t e2 = ParseMul(level, e + 1);
            if (e2 == e + 1) break;
            plus.push_back(level[e].IsOp("+"));
            operands.emplace_back(e + 1, e2);
            e = e2;
        }
        if (plus.empty()) {
            i = e;
            continue;
        }
        const std::size_t begin = level[i].begin;
        const std::size_t end = level[e - 1].end;
        const bool space = level[i].space_before;
        const bool all_numbers = std::all_of(operands.begin(), operands.end(), [&](const auto& o) {
            return o.second == o.first + 1 && IsNumberLiteral(level[o.first]);
        });
        if (all_numbers) {
            i = e;
            continue;
        }
        // Only the values know what + and - mean (numbers add, strings concatenate, a date moves by
        // days, a date and a time make a timestamp): sa_arith folds the terms from the left, told
        // which operator joins them, which terms are string literals (never dates) and which are
        // exact numeric variables (their text is a number, never a string to concatenate).
        // Long chains nest by a hundred terms, inside SQLite's limit on function arguments.
        constexpr std::size_t kChunk = 100;
        Nodes acc;
        Nodes call;
        std::string ops;
        std::size_t k = 0;
        while (k < operands.size()) {
            Nodes args;
            ops.clear();
            if (!call.empty()) {
                Node inner = ParenOf(std::move(call), false);
                call.clear();
                Node w = ParenOf({Synthetic("sa_arith", false), std::move(inner)}, false);
                // sa_arith(...) as one argument: a parenthesised call reads as the call's value.
                args.push_back(std::move(w));
                ops += '?';
            }
            for (std::size_t n = 0; k < operands.size() && n < kChunk; ++k, ++n) {
                if (!ops.empty()) ops += plus[k - 1] ? '+' : '-';
                Node t = Wrap(Slice(level, operands[k].first, operands[k].second));
                ops += t.kind == Node::Leaf && t.tok.type == TokenType::String ? 's' : t.exact_number ? 'n' : '?';
                if (!args.empty()) args.push_back(Synthetic(",", false));
                t.space_before = !args.empty();
                args.push_back(std::move(t));
            }
            args.insert(args.begin(), {Synthetic(QuoteString(ops), false), Synthetic(",", false)});
            if (args.size() > 2) args[2].space_before = true;
            call = std::move(args);
        }
        acc.push_back(Synthetic("sa_arith", false));
        acc.push_back(ParenOf(std::move(call), false));
        acc.front().space_before = space;
        acc.front().begin = begin;
        acc.back().end = end;
        if (acc.size() == 2) acc.front().end = end;
        level.erase(level.begin() + static_cast<Diff>(i), level.begin() + static_cast<Diff>(e));
        level.insert(level.begin() + static_cast<Diff>(i), acc.begin(), acc.end());
        i += acc.size();
    }
}

// An exact numeric variable binds as the text of its digits, and SQLite orders every text after
// every number: as an operand of a comparison, [NOT] IN, [NOT] BETWEEN or CASE ... WHEN it is read
// as its number instead (a NUMERIC variable holding 1.00 is not greater than 2). Arithmetic reads
// it as a number anyway, || as its digits with its scale.
void CompareExactVariables(Nodes& level) {
    auto comparing = [](const Node& n) {
        if (n.kind != Node::Leaf) return false;
        if (n.IsWord("IN") || n.IsWord("BETWEEN")) return true;
        if (n.tok.type != TokenType::Op) return false;
        for (std::string_view op : {"=", "==", "<>", "!=", "<", ">", "<=", ">=", "!<", "!>"})
            if (n.tok.text == op) return true;
        return false;
    };
    // The variable a node is, also in parentheses ("(a) = (1)"); null for anything else.
    auto exact = [](Node& n) -> Node* {
        Node* p = &n;
        while (p->kind == Node::Paren && p->kids.size() == 1) p = &p->kids.front();
        return p->kind == Node::Leaf && p->exact_number ? p : nullptr;
    };
    for (std::size_t i = 0; i < level.size(); ++i) {
        Node* v = exact(level[i]);
        if (!v) continue;
        const Node* next = i + 1 < level.size() ? &level[i + 1] : nullptr;
        const Node* prev = i > 0 ? &level[i - 1] : nullptr;
        const bool before = next && (comparing(*next) || (next->IsWord("NOT") && i + 2 < level.size() &&
                                                          (level[i + 2].IsWord("IN") || level[i + 2].IsWord("BETWEEN"))));
        const bool after = prev && comparing(*prev) && !prev->IsWord("IN");
        // CASE a WHEN ...: the operand is the first node of the body.
        const bool operand = next && next->IsWord("WHEN") && (i == 0 || prev->IsWord("CASE"));
        if (!before && !after && !operand) continue;
        v->out = "CAST(" + v->out + " AS NUMERIC)";
        v->exact_number = false;
    }
}

void IfToCase(Nodes& level) {
    // IF c THEN a [ELSE b] ENDIF (or END IF) is an expression only with its ENDIF; an IF without one
    // (DROP TABLE IF EXISTS) stays as it is. One pass pairs each ENDIF with the nearest open IF.
    std::vector<std::size_t> open;
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (std::size_t k = 0; k < level.size(); ++k) {
        const bool end_if = level[k].IsWord("ENDIF") ||
                            (level[k].IsWord("END") && k + 1 < level.size() && level[k + 1].IsWord("IF"));
        if (end_if) {
            if (!open.empty()) {
                pairs.emplace_back(open.back(), k);
                open.pop_back();
            }
            if (level[k].IsWord("END")) ++k; // the IF of END IF opens nothing
        } else if (level[k].IsWord("IF")) {
            open.push_back(k);
        }
    }
    if (pairs.empty()) return;
    std::vector<bool> erase(level.size(), false);
    for (const auto& [i, close] : pairs) {
        level[i].out = "CASE WHEN";
        level[i].changed = true;
        level[i].tok.text = "CASE"; // so that FoldCase groups it
        if (level[close].IsWord("END")) {
            level[close].end = level[close + 1].end;
            erase[close + 1] = true;
        }
        level[close].out = "END";
        level[close].changed = true;
        level[close].tok.text = "END";
    }
    Nodes kept;
    kept.reserve(level.size());
    for (std::size_t k = 0; k < level.size(); ++k) {
        if (!erase[k]) kept.push_back(std::move(level[k]));
    }
    level = std::move(kept);
}

Nodes LimitNodes(Node count, const Node* start) {
    Nodes out{Synthetic("LIMIT")};
    count.space_before = true;
    out.push_back(std::move(count));
    if (start) {
        out.push_back(Synthetic("OFFSET"));
        if (start->kind == Node::Leaf && start->tok.type == TokenType::Number &&
            start->tok.text.find_first_not_of("0123456789") == std::string::npos && start->tok.text.size() < 18) {
            long long m = std::stoll(start->tok.text);
            out.push_back(Synthetic(std::to_string(m > 0 ? m - 1 : 0)));
        } else {
            Node s = *start;
            s.space_before = false;
            out.push_back(ParenOf({s, Synthetic("-"), Synthetic("1")}, true));
        }
    }
    return out;
}

void RewriteTop(Nodes& level) {
    for (std::size_t i = 0; i < level.size(); ++i) {
        if (!level[i].IsWord("SELECT")) continue;
        std::size_t j = i + 1;
        if (j < level.size() && (level[j].IsWord("DISTINCT") || level[j].IsWord("ALL"))) ++j;
        if (j >= level.size()) continue;
        Node count;
        bool have_start = false;
        Node start;
        std::size_t k;
        if (level[j].IsWord("TOP") && j + 1 < level.size() &&
            (level[j + 1].kind == Node::Paren ||
             (level[j + 1].kind == Node::Leaf &&
              (level[j + 1].tok.type == TokenType::Number || level[j + 1].tok.type == TokenType::Param ||
               (level[j + 1].tok.type == TokenType::Word && !IsKeyword(level[j + 1])))))) {
            count = level[j + 1];
            k = j + 2;
            if (k + 2 < level.size() && level[k].IsWord("START") && level[k + 1].IsWord("AT")) {
                start = level[k + 2];
                have_start = true;
                k += 3;
            }
        } else if (level[j].IsWord("FIRST")) {
            count = Synthetic("1");
            k = j + 1;
        } else {
            continue;
        }
        level.erase(level.begin() + static_cast<Diff>(j), level.begin() + static_cast<Diff>(k));
        if (j < level.size()) level[j].space_before = true;
        auto compound = [](const Node& n) {
            return n.IsWord("UNION") || n.IsWord("EXCEPT") || n.IsWord("INTERSECT") || n.IsWord("ALL");
        };
        // The last member of a compound ends before the ORDER BY / LIMIT of the whole compound.
        const bool after_compound = i > 0 && compound(level[i - 1]);
        std::size_t e = i + 1;
        while (e < level.size() && !compound(level[e]) &&
               !(after_compound && (level[e].IsWord("ORDER") || level[e].IsWord("LIMIT"))))
            ++e;
        Nodes limit = LimitNodes(std::move(count), have_start ? &start : nullptr);
        if (e < level.size() || after_compound) {
            // A member of a compound select takes LIMIT only inside a subquery.
            Nodes block = Slice(level, i, e);
            block.front().space_before = false;
            block.insert(block.end(), limit.begin(), limit.end());
            Nodes wrapped{Synthetic("SELECT * FROM", level[i].space_before), ParenOf(std::move(block), true)};
            level.erase(level.begin() + static_cast<Diff>(i), level.begin() + static_cast<Diff>(e));
            level.insert(level.begin() + static_cast<Diff>(i), wrapped.begin(), wrapped.end());
            i += 1;
        } else {
            level.insert(level.end(), limit.begin(), limit.end());
            level[i].changed = true;
        }
    }
}

Node TimeNode(std::string_view expr, const Node& from, const Node& to) {
    Node p = ParenOf({Synthetic(expr, false)}, from.space_before);
    p.begin = from.begin;
    p.end = to.end;
    return p;
}

} // namespace

bool IsOwnerName(const Node& node, const Context& context) {
    if (!node.IsName()) return false;
    const std::string& n = node.tok.text;
    if (EqualsNoCase(n, "SYS") || EqualsNoCase(n, "DBO") || EqualsNoCase(n, "DBA")) return true;
    return context.is_user && context.is_user(n);
}

std::vector<std::string> TablesInScope(const std::vector<Token>& tokens) {
    std::vector<std::string> out;
    const bool insert = !tokens.empty() && tokens[0].IsWord("INSERT");
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& k = tokens[i];
        if (k.type != TokenType::Word && k.type != TokenType::Quoted) continue;
        if (i + 1 < tokens.size() && tokens[i + 1].Is(".") && !(i + 2 < tokens.size() && tokens[i + 2].Is("(")))
            continue; // an owner or a correlation name
        // INSERT [INTO] t or INSERT [INTO] owner.t: the target.
        if (insert && i > 0 &&
            (tokens[i - 1].IsWord("INTO") || tokens[i - 1].IsWord("INSERT") ||
             (i > 2 && tokens[i - 1].Is(".") && (tokens[i - 3].IsWord("INTO") || tokens[i - 3].IsWord("INSERT")))))
            continue;
        bool seen = false;
        for (const std::string& t : out)
            if (EqualsNoCase(t, k.text)) seen = true;
        if (!seen) out.push_back(k.text);
    }
    return out;
}

bool RewriteEnv::IsColumn(std::string_view name) {
    if (!context || !context->is_column || !tokens) return false;
    if (!tables) tables = std::make_shared<std::vector<std::string>>(TablesInScope(*tokens));
    for (const std::string& t : *tables)
        if (context->is_column(t, name)) return true;
    return false;
}

void RewriteNames(Nodes& level, RewriteEnv& env) {
    for (std::size_t i = 0; i < level.size(); ++i) {
        Node& n = level[i];
        if (n.kind != Node::Leaf) {
            // The column list of INSERT INTO t (a, b) names columns, never connection variables.
            const bool insert_columns = n.kind == Node::Paren && i >= 2 && level[i - 1].IsName() &&
                                        level[i - 2].IsWord("INTO");
            if (insert_columns && env.resolve_variables) {
                RewriteEnv columns = env;
                columns.resolve_variables = false;
                RewriteNames(n.kids, columns);
            } else {
                RewriteNames(n.kids, env);
            }
            continue;
        }
        const bool after_dot = i > 0 && level[i - 1].IsOp(".");
        const bool before_dot = i + 1 < level.size() && level[i + 1].IsOp(".");
        if (n.tok.type == TokenType::Param) {
            HostRef ref;
            ref.kind = n.tok.text.empty() ? HostRef::Positional : HostRef::Named;
            ref.name = n.tok.text;
            env.params->push_back(std::move(ref));
            n.out = "?" + std::to_string(env.params->size());
            continue;
        }
        if (!n.IsName()) continue;
        if (!after_dot && before_dot && i + 2 < level.size() && level[i + 2].IsName() &&
            IsOwnerName(n, *env.context)) {
            // owner.object: SQLite has one namespace per database; the qualifier only says who owns it.
            // Not a change of value: the column keeps the name SQLite gives it.
            Node& object = level[i + 2];
            object.space_before = n.space_before;
            object.begin = n.begin;
            level.erase(level.begin() + static_cast<Diff>(i), level.begin() + static_cast<Diff>(i) + 2);
            --i;
            continue;
        }
        // @@name: a global variable of the connection.
        if (n.tok.type == TokenType::Word && n.tok.text.size() > 2 && n.tok.text.compare(0, 2, "@@") == 0 &&
            !after_dot) {
            std::string name = n.tok.text.substr(2);
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            n.out = "sa_global(" + QuoteString(name) + ")";
            n.changed = true;
            continue;
        }
        // A quoted name takes part only as a possible variable reference below: every keyword test
        // asks for an unquoted word.
        if ((n.tok.type != TokenType::Word && n.tok.type != TokenType::Quoted) || after_dot) continue;
        const Node* next = i + 1 < level.size() ? &level[i + 1] : nullptr;
        // CURRENT UTC TIMESTAMP and UTC TIMESTAMP (a DEFAULT): the same without the time zone.
        const bool current_utc = n.IsWord("CURRENT") && next && next->IsWord("UTC") && i + 2 < level.size() &&
                                 level[i + 2].IsWord("TIMESTAMP");
        const bool default_utc = n.IsWord("UTC") && next && next->IsWord("TIMESTAMP") && i > 0 &&
                                 level[i - 1].IsWord("DEFAULT");
        if (current_utc || default_utc) {
            const std::size_t count = current_utc ? 3 : 2;
            Node t = TimeNode(kNowUtcTimestamp, n, level[i + count - 1]);
            level.erase(level.begin() + static_cast<Diff>(i), level.begin() + static_cast<Diff>(i + count));
            level.insert(level.begin() + static_cast<Diff>(i), std::move(t));
            continue;
        }
        if (n.IsWord("CURRENT") && next &&
            (next->IsWord("DATE") || next->IsWord("TIME") || next->IsWord("TIMESTAMP"))) {
            std::string_view e = next->IsWord("DATE") ? kNowDate : next->IsWord("TIME") ? kNowTime : kNowTimestamp;
            Node t = TimeNode(e, n, *next);
            level.erase(level.begin() + static_cast<Diff>(i), level.begin() + static_cast<Diff>(i) + 2);
            level.insert(level.begin() + static_cast<Diff>(i), std::move(t));
            continue;
        }
        // CURRENT USER, USER and (for a new row) LAST USER: the connection's login name.
        const bool current_user = (n.IsWord("CURRENT") || n.IsWord("LAST")) && next && next->IsWord("USER");
        const bool bare_user = n.IsWord("USER") && !(next && (next->kind == Node::Paren || next->IsOp("."))) &&
                               !(i > 0 && level[i - 1].IsWord("AS"));
        if (current_user || bare_user) {
            const Node& last = current_user ? *next : n;
            Node u = ParenOf({Synthetic("sa_current_user()", false)}, n.space_before);
            u.begin = n.begin;
            u.end = last.end;
            level.erase(level.begin() + static_cast<Diff>(i),
                        level.begin() + static_cast<Diff>(i) + (current_user ? 2 : 1));
            level.insert(level.begin() + static_cast<Diff>(i), std::move(u));
            continue;
        }
        if (n.IsWord("CURRENT_TIMESTAMP") || n.IsWord("CURRENT_DATE") || n.IsWord("CURRENT_TIME") ||
            (n.IsWord("TIMESTAMP") && i > 0 && level[i - 1].IsWord("DEFAULT"))) {
            std::string_view e = n.IsWord("CURRENT_DATE")   ? kNowDate
                                 : n.IsWord("CURRENT_TIME") ? kNowTime
                                                            : kNowTimestamp;
            level[i] = TimeNode(e, n, n);
            continue;
        }
        // Where a table name or an alias stands, a name is never a variable reference.
        const Node* prev = i > 0 ? &level[i - 1] : nullptr;
        const bool object_position =
            prev && (prev->IsWord("FROM") || prev->IsWord("JOIN") || prev->IsWord("INTO") || prev->IsWord("UPDATE") ||
                     prev->IsWord("TABLE") || prev->kind != Node::Leaf ||
                     (prev->kind == Node::Leaf && prev->tok.type != TokenType::Op && !IsKeyword(*prev) &&
                      !prev->IsWord("IF") && !prev->IsWord("ELSEIF") &&
                      !(prev->IsWord("TO") && i >= 2 && level[i - 2].IsWord("SIMILAR"))));
        if (env.resolve_variables && env.context->is_connection_variable && !before_dot && !object_position &&
            !(next && next->kind == Node::Paren) && !(i > 0 && level[i - 1].IsWord("AS")) &&
            !(next && next->IsOp("=") && i > 0 && (level[i - 1].IsWord("SET") || level[i - 1].IsOp(","))) &&
            env.context->is_connection_variable(n.tok.text) && !env.IsColumn(n.tok.text)) {
            HostRef ref;
            ref.kind = HostRef::ConnectionVariable;
            ref.name = n.tok.text;
            n.exact_number = env.context->is_exact_variable && env.context->is_exact_variable(ref.name);
            env.params->push_back(std::move(ref));
            n.out = "?" + std::to_string(env.params->size());
            n.changed = true;
        }
    }
}

void RewriteExpressions(Nodes& level) {
    IfToCase(level);
    FoldCase(level);
    for (Node& n : level) {
        if (n.kind == Node::Paren) {
            RewriteExpressions(n.kids);
        } else if (n.kind == Node::Case && n.kids.size() >= 2) {
            // The body between CASE and END is a level of its own.
            Nodes body(n.kids.begin() + 1, n.kids.end() - 1);
            RewriteExpressions(body);
            Node head = std::move(n.kids.front());
            Node tail = std::move(n.kids.back());
            n.kids.clear();
            n.kids.push_back(std::move(head));
            for (Node& b : body) n.kids.push_back(std::move(b));
            n.kids.push_back(std::move(tail));
        }
    }
    detail::RewriteFunctions(level);
    RewriteTop(level);
    RewriteConcat(level);
    RewritePlus(level);
    CompareExactVariables(level);
}

void KeepSelectNames(Nodes& top, std::string_view source) {
    std::size_t s = 0;
    while (s < top.size() && !top[s].IsWord("SELECT")) ++s;
    if (s == top.size()) return;
    std::size_t i = s + 1;
    if (i < top.size() && (top[i].IsWord("DISTINCT") || top[i].IsWord("ALL"))) ++i;
    static constexpr std::string_view ends[] = {"FROM", "INTO", "WHERE", "GROUP", "HAVING", "ORDER",
                                                "UNION", "EXCEPT", "INTERSECT", "LIMIT", "WINDOW"};
    std::size_t item = i;
    for (std::size_t k = i;; ++k) {
        bool at_end = k >= top.size();
        if (!at_end) {
            for (std::string_view w : ends) at_end = at_end || top[k].IsWord(w);
        }
        if (at_end || top[k].IsOp(",")) {
            if (k > item) {
                Nodes span = Slice(top, item, k);
                bool aliased = false;
                for (const Node& n : span) aliased = aliased || n.IsWord("AS");
                // "expr name": a name after anything but an operator or a dot is an alias.
                if (span.size() >= 2 && span.back().IsName() && !IsKeyword(span.back())) {
                    const Node& prev = span[span.size() - 2];
                    if (prev.kind != Node::Leaf || prev.tok.type != TokenType::Op) aliased = true;
                }
                const std::size_t b = span.front().begin, e = span.back().end;
                if (!aliased && AnyChanged(span) && e > b && e <= source.size()) {
                    std::string name(source.substr(b, e - b));
                    Node as = Synthetic("AS");
                    Node alias = Synthetic("\"" + [&] {
                        std::string q;
                        for (char c : name) {
                            if (c == '"') q += '"';
                            q += c;
                        }
                        return q;
                    }() + "\"");
                    top.insert(top.begin() + static_cast<Diff>(k), {as, alias});
                    k += 2;
                }
            }
            if (at_end) break;
            item = k + 1;
        }
    }
}

} // namespace asaengine::sql
