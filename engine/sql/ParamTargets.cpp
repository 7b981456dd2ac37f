// Parameter targets: a read-only walk over a statement tree that recognises the few plain shapes
// in which a parameter meets a column and records that column on the parameter. Whatever is less
// plain (an operand of an expression, a column of one of several tables named without its table)
// is left alone: a value without a target binds as it was sent.
#include "engine/sql/ParamTargets.h"

#include <array>
#include <cctype>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/sql/Tokenizer.h"

namespace asaengine::sql::detail {

namespace {

// One source of rows: a table of a FROM clause or the table a change is made to.
struct Source {
    std::string table; // "" for a derived table, a table function or a common table expression
    std::string alias;
};

// The sources a column name may come from at one level of a statement, and the levels around it
// (a correlated subquery may qualify a column with an outer alias).
struct Scope {
    const Scope* outer = nullptr;
    std::vector<Source> sources;
    bool unsure = false; // a FROM clause of a shape not understood: unqualified names resolve to nothing

    // The table a column reference belongs to, or null when that is not plain.
    const std::string* Resolve(const std::string& qualifier) const {
        if (qualifier.empty()) {
            if (unsure || sources.size() != 1 || sources[0].table.empty()) return nullptr;
            return &sources[0].table;
        }
        for (const Scope* s = this; s; s = s->outer) {
            for (const Source& src : s->sources) {
                const std::string& name = src.alias.empty() ? src.table : src.alias;
                if (!name.empty() && EqualsNoCase(name, qualifier))
                    return src.table.empty() ? nullptr : &src.table;
            }
        }
        return nullptr;
    }
};

struct ColumnRef {
    std::string qualifier; // table or alias as written, "" when unqualified
    std::string column;
};

bool IsPlainWord(const Node& n, std::string_view w) {
    return n.kind == Node::Leaf && n.out.empty() && n.tok.IsWord(w);
}

template <std::size_t N> bool InWords(const Node& n, const std::array<std::string_view, N>& words) {
    if (n.kind != Node::Leaf || n.tok.type != TokenType::Word || !n.out.empty()) return false;
    for (std::string_view w : words)
        if (EqualsNoCase(n.tok.text, w)) return true;
    return false;
}

// Words after which a condition starts.
constexpr std::array<std::string_view, 9> kConditionStart = {"WHERE",  "AND",  "OR",   "NOT", "ON",
                                                             "HAVING", "WHEN", "THEN", "ELSE"};
// Words that, right after a value, make it an operand of a wider expression.
constexpr std::array<std::string_view, 10> kOperatorWords = {"IS",     "ISNULL", "NOTNULL", "LIKE",    "GLOB",
                                                             "REGEXP", "MATCH",  "IN",      "BETWEEN", "NOT"};
// Words that end a FROM clause.
constexpr std::array<std::string_view, 13> kFromEnd = {"WHERE",     "GROUP", "HAVING", "ORDER", "LIMIT",
                                                       "WINDOW",    "FOR",   "OFFSET", "UNION", "EXCEPT",
                                                       "INTERSECT", "FROM",  "OPTIONS"};
// Words that follow a table in a FROM clause and are never its alias.
constexpr std::array<std::string_view, 12> kNotAlias = {"JOIN",  "INNER",   "LEFT", "RIGHT", "FULL", "OUTER",
                                                        "CROSS", "NATURAL", "ON",   "USING", "KEY",  "SET"};
// Words that end the SET list of an UPDATE.
constexpr std::array<std::string_view, 5> kSetEnd = {"FROM", "WHERE", "ORDER", "LIMIT", "OPTIONS"};

bool IsComparison(const Node& n) {
    if (n.kind != Node::Leaf || n.tok.type != TokenType::Op) return false;
    static constexpr std::array<std::string_view, 10> ops = {"=", "==", "<>", "!=", "<",
                                                             ">", "<=", ">=", "!<", "!>"};
    for (std::string_view op : ops)
        if (n.tok.text == op) return true;
    return false;
}

// A name that reads a column or a table: a word or quoted identifier the rewrites left as written
// (a connection variable has become a parameter).
bool IsObjectName(const Node& n) {
    return n.IsName() && n.out.empty();
}

// The parameter number (1-based) of a node that is exactly one parameter, or 0.
std::size_t ParamNumber(const Node& n) {
    if (n.kind != Node::Leaf || n.out.size() < 2 || n.out[0] != '?') return 0;
    std::size_t k = 0;
    for (std::size_t i = 1; i < n.out.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(n.out[i]))) return 0;
        k = k * 10 + static_cast<std::size_t>(n.out[i] - '0');
    }
    return k;
}

bool StartsQuery(const Nodes& kids) {
    return !kids.empty() && (kids[0].IsWord("SELECT") || kids[0].IsWord("WITH"));
}

// Whether the AND at `k` is the one of a BETWEEN (x BETWEEN a AND b): what follows it is no condition.
bool IsBetweenAnd(const Nodes& level, std::size_t k) {
    if (!level[k].IsWord("AND")) return false;
    for (std::size_t j = k; j-- > 0;) {
        if (level[j].IsWord("BETWEEN")) return true;
        if (level[j].IsOp(",") || InWords(level[j], kConditionStart)) return false;
    }
    return false;
}

// Whether an operand starting at `first` stands alone on its left: nothing binds it tighter.
bool StartsOperand(const Nodes& level, std::size_t first) {
    if (first == 0) return true;
    const Node& prev = level[first - 1];
    return prev.IsOp(",") || (InWords(prev, kConditionStart) && !IsBetweenAnd(level, first - 1));
}

// Whether an operand ending before `after` stands alone on its right.
bool EndsOperand(const Nodes& level, std::size_t after) {
    if (after >= level.size()) return true;
    const Node& next = level[after];
    if (next.IsOp(",")) return true;
    return next.kind == Node::Leaf && next.tok.type == TokenType::Word && next.out.empty() &&
           !InWords(next, kOperatorWords);
}

// A column reference [[schema.]table.]column ending at `last`; `first` is where it starts.
bool RefEndingAt(const Nodes& level, std::size_t last, ColumnRef& ref, std::size_t& first) {
    if (!IsObjectName(level[last])) return false;
    ref.column = level[last].tok.text;
    ref.qualifier.clear();
    first = last;
    if (last >= 2 && level[last - 1].IsOp(".") && IsObjectName(level[last - 2])) {
        ref.qualifier = level[last - 2].tok.text;
        first = last - 2;
        if (last >= 4 && level[last - 3].IsOp(".") && IsObjectName(level[last - 4])) first = last - 4;
    }
    return !(first > 0 && level[first - 1].IsOp("."));
}

// A column reference starting at `first`; `end` is the node after it.
bool RefStartingAt(const Nodes& level, std::size_t first, ColumnRef& ref, std::size_t& end) {
    if (first >= level.size() || !IsObjectName(level[first])) return false;
    std::size_t parts[3] = {first, 0, 0};
    std::size_t count = 1;
    std::size_t k = first + 1;
    while (count < 3 && k + 1 < level.size() && level[k].IsOp(".") && IsObjectName(level[k + 1])) {
        parts[count++] = k + 1;
        k += 2;
    }
    if (k < level.size() && (level[k].kind == Node::Paren || level[k].IsOp("."))) return false; // a call
    ref.column = level[parts[count - 1]].tok.text;
    ref.qualifier = count >= 2 ? level[parts[count - 2]].tok.text : std::string();
    end = k;
    return true;
}

// A possibly qualified object name at `k` ([schema.]name): its last part; k moves past it.
bool ObjectAt(const Nodes& level, std::size_t& k, std::size_t end, std::string& name) {
    if (k >= end || !IsObjectName(level[k])) return false;
    name = level[k].tok.text;
    ++k;
    while (k + 1 < end && level[k].IsOp(".") && IsObjectName(level[k + 1])) {
        name = level[k + 1].tok.text;
        k += 2;
    }
    return true;
}

class Walker {
public:
    explicit Walker(std::vector<HostRef>& params) : FParams(params) {}
    // Literal mode: the targets found are those of the string literals listed, in their order.
    Walker(std::vector<HostRef>& targets, const std::vector<const Node*>& literals) : FParams(targets) {
        FLiterals.emplace();
        for (std::size_t k = 0; k < literals.size(); ++k) FLiterals->emplace(literals[k], k + 1);
    }

    void Statement(const Nodes& level, StatementKind kind) {
        CollectCommonTables(level);
        switch (kind) {
        case StatementKind::Query:
            Query(level, 0, level.size(), nullptr);
            break;
        case StatementKind::Insert:
            Insert(level);
            break;
        case StatementKind::Update:
            Update(level);
            break;
        case StatementKind::Delete:
            Delete(level);
            break;
        default:
            break;
        }
    }

private:
    // Names of common table expressions (WITH name [(columns)] AS (...)): never base tables.
    void CollectCommonTables(const Nodes& level) {
        for (std::size_t i = 0; i < level.size(); ++i) {
            const Node& n = level[i];
            if (n.kind == Node::Paren) {
                CollectCommonTables(n.kids);
                continue;
            }
            if (!IsObjectName(n) || i == 0 ||
                !(level[i - 1].IsWord("WITH") || level[i - 1].IsWord("RECURSIVE") || level[i - 1].IsOp(",")))
                continue;
            std::size_t k = i + 1;
            if (k < level.size() && level[k].kind == Node::Paren) ++k;
            if (k + 1 < level.size() && level[k].IsWord("AS") && level[k + 1].kind == Node::Paren)
                FCommon.push_back(n.tok.text);
        }
    }
    bool IsCommonTable(const std::string& name) const {
        for (const auto& c : FCommon)
            if (EqualsNoCase(c, name)) return true;
        return false;
    }

    void Mark(std::size_t param, const ColumnRef& ref, const std::string* table, HostRef::TargetUse use) {
        if (param == 0 || param > FParams.size() || !table || table->empty()) return;
        HostRef& h = FParams[param - 1];
        if (h.target_use != HostRef::NoTarget) return; // the first, plainest reading stands
        h.target_table = *table;
        h.target_column = ref.column;
        h.target_use = use;
    }
    void MarkOrdinal(std::size_t param, const std::string& table, int ordinal) {
        if (param == 0 || param > FParams.size()) return;
        HostRef& h = FParams[param - 1];
        if (h.target_use != HostRef::NoTarget) return;
        h.target_table = table;
        h.target_ordinal = ordinal;
        h.target_use = HostRef::Stored;
    }

    // The sources of a FROM clause whose first source is at `k`, up to the clause's end; answers
    // where the clause ends.
    std::size_t From(const Nodes& level, std::size_t k, std::size_t end, Scope& scope) {
        std::size_t stop = k;
        while (stop < end && !InWords(level[stop], kFromEnd))
            ++stop;
        while (k < stop) {
            Source src;
            std::string name;
            if (level[k].kind == Node::Paren) {
                ++k; // a derived table or a parenthesised join: its columns are not looked into
                scope.unsure = scope.unsure || !StartsQuery(level[k - 1].kids);
            } else if (ObjectAt(level, k, stop, name)) {
                if (k < stop && level[k].kind == Node::Paren)
                    ++k; // a table function
                else if (!IsCommonTable(name))
                    src.table = name;
            } else {
                scope.unsure = true;
                break;
            }
            if (k < stop && level[k].IsWord("AS")) ++k;
            if (k < stop && IsObjectName(level[k]) && !InWords(level[k], kNotAlias))
                src.alias = level[k++].tok.text;
            scope.sources.push_back(std::move(src));
            // Past the join's condition to the next source.
            while (k < stop && !level[k].IsOp(",") && !level[k].IsWord("JOIN"))
                ++k;
            if (k < stop) ++k;
        }
        return stop;
    }

    // A query, or several joined by UNION / EXCEPT / INTERSECT, in nodes [b, e).
    void Query(const Nodes& level, std::size_t b, std::size_t e, const Scope* outer) {
        while (b < e) {
            std::size_t seg_end = b;
            while (seg_end < e && !(level[seg_end].IsWord("UNION") || level[seg_end].IsWord("EXCEPT") ||
                                    level[seg_end].IsWord("INTERSECT")))
                ++seg_end;
            Scope scope;
            scope.outer = outer;
            for (std::size_t f = b; f < seg_end; ++f) {
                if (level[f].IsWord("FROM")) {
                    From(level, f + 1, seg_end, scope);
                    break;
                }
            }
            Scan(level, b, seg_end, scope);
            b = seg_end + 1;
        }
    }

    void Insert(const Nodes& level) {
        std::size_t k = 0;
        while (k < level.size() && !level[k].IsWord("INTO"))
            ++k;
        ++k;
        std::string table;
        if (!ObjectAt(level, k, level.size(), table)) return;
        if (IsCommonTable(table)) return;
        std::vector<std::string> columns;
        bool listed = false;
        if (k < level.size() && level[k].kind == Node::Paren) {
            listed = true;
            ForEachItem(level[k].kids, [&](const Nodes& kids, std::size_t b, std::size_t e) {
                columns.push_back(e == b + 1 && IsObjectName(kids[b]) ? kids[b].tok.text : std::string());
            });
            ++k;
        }
        Scope none;
        if (k >= level.size() || !level[k].IsWord("VALUES")) {
            SelectedValues(level, k, table, listed ? &columns : nullptr);
            Query(level, k, level.size(), nullptr); // INSERT ... SELECT: the query's own conditions
            return;
        }
        for (++k; k < level.size() && level[k].kind == Node::Paren; ++k) {
            std::size_t item = 0;
            ForEachItem(level[k].kids, [&](const Nodes& kids, std::size_t b, std::size_t e) {
                const std::size_t p = e == b + 1 ? Num(kids[b]) : 0;
                if (p && !listed) {
                    MarkOrdinal(p, table, static_cast<int>(item + 1));
                } else if (p && item < columns.size() && !columns[item].empty()) {
                    ColumnRef ref;
                    ref.column = columns[item];
                    Mark(p, ref, &table, HostRef::Stored);
                }
                ++item;
            });
            Scan(level[k].kids, 0, level[k].kids.size(), none);
            if (k + 1 < level.size() && level[k + 1].IsOp(",")) ++k;
        }
    }

    // INSERT ... SELECT a, b FROM ...: an item that is a value alone goes into its column (a
    // single query block; one with DISTINCT, TOP or several blocks is left alone).
    void SelectedValues(const Nodes& level, std::size_t k, const std::string& table,
                        const std::vector<std::string>* columns) {
        if (k >= level.size() || !level[k].IsWord("SELECT")) return;
        std::size_t end = ++k;
        while (end < level.size() && !InWords(level[end], kFromEnd)) ++end;
        for (std::size_t j = end; j < level.size(); ++j)
            if (level[j].IsWord("UNION") || level[j].IsWord("EXCEPT") || level[j].IsWord("INTERSECT")) return;
        if (k < end && (level[k].IsWord("DISTINCT") || level[k].IsWord("ALL") || level[k].IsWord("TOP") ||
                        level[k].IsWord("FIRST")))
            return;
        std::size_t item = 0;
        for (std::size_t b = k; b <= end && b < level.size();) {
            std::size_t e = b;
            while (e < end && !level[e].IsOp(",")) ++e;
            const std::size_t p = e == b + 1 ? Num(level[b]) : 0;
            if (p && !columns) {
                MarkOrdinal(p, table, static_cast<int>(item + 1));
            } else if (p && item < columns->size() && !(*columns)[item].empty()) {
                ColumnRef ref;
                ref.column = (*columns)[item];
                Mark(p, ref, &table, HostRef::Stored);
            }
            ++item;
            b = e + 1;
            if (e >= end) break;
        }
    }

    void Update(const Nodes& level) {
        std::size_t k = 1;
        Source target;
        if (!ObjectAt(level, k, level.size(), target.table)) return;
        if (k < level.size() && level[k].IsWord("AS")) ++k;
        if (k < level.size() && IsObjectName(level[k]) && !level[k].IsWord("SET"))
            target.alias = level[k++].tok.text;
        if (k >= level.size() || !level[k].IsWord("SET")) return;
        Scope scope;
        scope.sources.push_back(target);
        std::size_t set_end = ++k;
        while (set_end < level.size() && !InWords(level[set_end], kSetEnd))
            ++set_end;
        if (set_end < level.size() && level[set_end].IsWord("FROM"))
            From(level, set_end + 1, level.size(), scope);
        // SET column = ?: the column is the changed table's, qualified or not.
        for (std::size_t b = k; b < set_end;) {
            std::size_t e = b;
            while (e < set_end && !level[e].IsOp(","))
                ++e;
            ColumnRef ref;
            std::size_t after = 0;
            if (RefStartingAt(level, b, ref, after) && after + 2 == e && level[after].IsOp("=")) {
                const std::string* table =
                    ref.qualifier.empty() ? &target.table : scope.Resolve(ref.qualifier);
                Mark(Num(level[after + 1]), ref, table, HostRef::Stored);
            }
            b = e + 1;
        }
        Scan(level, 0, level.size(), scope);
    }

    void Delete(const Nodes& level) {
        Scope scope;
        std::size_t k = 1;
        while (k < level.size() && level[k].IsWord("FROM"))
            k = From(level, k + 1, level.size(), scope);
        Scan(level, 0, level.size(), scope);
    }

    // Calls fn(kids, b, e) for every comma-separated item [b, e) of a parenthesised list.
    template <class Fn> static void ForEachItem(const Nodes& kids, Fn&& fn) {
        std::size_t b = 0;
        for (std::size_t i = 0; i <= kids.size(); ++i) {
            if (i == kids.size() || kids[i].IsOp(",")) {
                fn(kids, b, i);
                b = i + 1;
            }
        }
    }

    // The conditions in nodes [b, e) of a level, and every nested level.
    void Scan(const Nodes& level, std::size_t b, std::size_t e, const Scope& scope) {
        for (std::size_t i = b; i < e; ++i) {
            const Node& n = level[i];
            if (n.kind != Node::Leaf) {
                if (StartsQuery(n.kids))
                    Query(n.kids, 0, n.kids.size(), &scope);
                else
                    Scan(n.kids, 0, n.kids.size(), scope);
                continue;
            }
            ColumnRef ref;
            std::size_t first = 0;
            if (IsComparison(n) && i > b && i + 1 < e) {
                // column op ?
                if (RefEndingAt(level, i - 1, ref, first) && first >= b && StartsOperand(level, first) &&
                    EndsOperand(level, i + 2))
                    Mark(Num(level[i + 1]), ref, scope.Resolve(ref.qualifier), HostRef::Compared);
                // ? op column
                std::size_t end = 0;
                const std::size_t p = Num(level[i - 1]);
                if (p && StartsOperand(level, i - 1) && RefStartingAt(level, i + 1, ref, end) && end <= e &&
                    EndsOperand(level, end))
                    Mark(p, ref, scope.Resolve(ref.qualifier), HostRef::Compared);
                continue;
            }
            const bool like = IsPlainWord(n, "LIKE"), in = IsPlainWord(n, "IN"),
                       between = IsPlainWord(n, "BETWEEN");
            if (!(like || in || between) || i == b || i + 1 >= e) continue;
            std::size_t last = i - 1;
            if (level[last].IsWord("NOT")) {
                if (last == b) continue;
                --last;
            }
            if (!RefEndingAt(level, last, ref, first) || first < b || !StartsOperand(level, first)) continue;
            const std::string* table = scope.Resolve(ref.qualifier);
            if (like) {
                if (EndsOperand(level, i + 2)) Mark(Num(level[i + 1]), ref, table, HostRef::Pattern);
            } else if (in) {
                const Node& list = level[i + 1];
                if (list.kind != Node::Paren || StartsQuery(list.kids)) continue;
                ForEachItem(list.kids, [&](const Nodes& kids, std::size_t ib, std::size_t ie) {
                    if (ie == ib + 1) Mark(Num(kids[ib]), ref, table, HostRef::Compared);
                });
            } else {
                std::size_t and_at = i + 1;
                while (and_at < e && !level[and_at].IsWord("AND"))
                    ++and_at;
                if (and_at == i + 2) Mark(Num(level[i + 1]), ref, table, HostRef::Compared);
                if (and_at + 1 < e && EndsOperand(level, and_at + 2))
                    Mark(Num(level[and_at + 1]), ref, table, HostRef::Compared);
            }
        }
    }

    // The number (1-based) of the value a node stands for: a parameter's, or in literal mode a
    // listed literal's; 0 for anything else.
    std::size_t Num(const Node& n) const {
        if (!FLiterals) return ParamNumber(n);
        if (n.kind != Node::Leaf || n.tok.type != TokenType::String || !n.out.empty()) return 0;
        const auto it = FLiterals->find(&n);
        return it == FLiterals->end() ? 0 : it->second;
    }

    std::vector<HostRef>& FParams;
    std::optional<std::unordered_map<const Node*, std::size_t>> FLiterals; // literal mode: node -> number
    std::vector<std::string> FCommon;
};

void CollectLiterals(const Nodes& level, std::vector<const Node*>& out) {
    for (const Node& n : level) {
        if (n.kind != Node::Leaf)
            CollectLiterals(n.kids, out);
        else if (n.tok.type == TokenType::String && n.out.empty())
            out.push_back(&n);
    }
}

} // namespace

void AnnotateTargets(const Nodes& tree, StatementKind kind, std::vector<HostRef>& params) {
    if (params.empty()) return;
    Walker(params).Statement(tree, kind);
}

void RewriteTargetLiterals(Nodes& tree, StatementKind kind, const LiteralForm& form) {
    std::vector<const Node*> literals;
    CollectLiterals(tree, literals);
    if (literals.empty()) return;
    std::vector<HostRef> targets(literals.size());
    Walker(targets, literals).Statement(tree, kind);
    std::string text;
    for (std::size_t k = 0; k < literals.size(); ++k) {
        if (targets[k].target_use == HostRef::NoTarget) continue;
        const Node& lit = *literals[k];
        if (!form(targets[k], lit.tok.text, text) || text == lit.tok.text) continue;
        // The walk only read the tree; the node is one of its own.
        Node& node = const_cast<Node&>(lit);
        node.out = QuoteString(text);
        node.changed = true;
    }
}

} // namespace asaengine::sql::detail
