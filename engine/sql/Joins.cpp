// Joins as SQL Anywhere reads them: a KEY JOIN, and any join written without ON or USING, joins over
// the foreign keys between the new table and the tables before it; a NATURAL JOIN needs a column
// name the two sides share. Both are resolved here from the schema; SQLite only ever sees ON.
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/Rewrite.h"
#include "engine/sql/RewriteDetail.h"

namespace asaengine::sql::detail {

namespace {

// A table of a FROM clause: the name it has in the schema and the name the statement calls it by.
struct TableRef {
    std::string name;
    std::string correlation;
    bool derived = false; // a subquery or a procedure call: no keys of its own
    const std::string& Called() const { return correlation.empty() ? name : correlation; }
};

bool IsJoinWord(const Node& n) {
    for (std::string_view w : {"NATURAL", "KEY", "INNER", "LEFT", "RIGHT", "FULL", "OUTER", "CROSS", "JOIN"})
        if (n.IsWord(w)) return true;
    return false;
}

// Words that end a table reference (so they are never its correlation name).
bool EndsReference(const Node& n) {
    if (IsJoinWord(n)) return true;
    for (std::string_view w : {"ON", "USING", "FROM", "WHERE", "GROUP", "HAVING", "ORDER", "UNION", "EXCEPT", "INTERSECT",
                               "LIMIT", "WINDOW", "FOR", "OPTION", "WITH", "SET", "INTO", "VALUES", "OFFSET",
                               "APPLY"})
        if (n.IsWord(w)) return true;
    return false;
}

// Words that end a FROM clause at its level.
bool EndsFrom(const Node& n) {
    for (std::string_view w : {"WHERE", "GROUP", "HAVING", "ORDER", "UNION", "EXCEPT", "INTERSECT", "LIMIT",
                               "WINDOW", "FOR", "OPTION", "SET", "FROM"})
        if (n.IsWord(w)) return true;
    return false;
}

// The join operator at pos ([NATURAL|KEY] [INNER|LEFT|RIGHT|FULL [OUTER]|CROSS] JOIN): its end, or
// pos when none starts there.
std::size_t JoinOperatorEnd(const Nodes& in, std::size_t pos) {
    std::size_t k = pos;
    while (k < in.size() && IsJoinWord(in[k]) && !in[k].IsWord("JOIN")) ++k;
    if (k < in.size() && in[k].IsWord("JOIN") && !(k + 1 < in.size() && in[k + 1].IsOp(".")))
        return k + 1;
    return pos;
}

bool IsQuery(const Nodes& kids) {
    if (kids.empty()) return false;
    if (kids.front().IsWord("SELECT") || kids.front().IsWord("WITH")) return true;
    return kids.front().kind == Node::Paren && IsQuery(kids.front().kids);
}

std::string Pair(const TableRef& a, const TableRef& b) { return "'" + a.Called() + "' to '" + b.Called() + "'"; }

class JoinResolver {
public:
    JoinResolver(const Context& context, std::string& message_arg) : FContext(context), FArg(message_arg) {}

    // A FROM list: join chains separated by commas (a comma is a cross join, as written).
    int List(const Nodes& in, Nodes& out, std::vector<TableRef>& tables) {
        Nodes part;
        for (std::size_t i = 0; i <= in.size(); ++i) {
            if (i == in.size() || in[i].IsOp(",")) {
                if (const int rc = Chain(part, out, tables)) return rc;
                part.clear();
                if (i < in.size()) out.push_back(in[i]);
            } else {
                part.push_back(in[i]);
            }
        }
        return 0;
    }

private:
    // A table reference at pos: copied to out, its tables added; answers the position after it.
    int Reference(const Nodes& in, std::size_t& pos, Nodes& out, std::vector<TableRef>& tables) {
        if (pos >= in.size()) return 0;
        TableRef ref;
        bool nested = false;
        const Node& first = in[pos];
        if (first.kind == Node::Paren && !IsQuery(first.kids)) {
            // A parenthesised join: its joins are resolved within, its tables join what follows.
            Node p = first;
            p.kids.clear();
            std::vector<TableRef> inner;
            if (const int rc = List(first.kids, p.kids, inner)) return rc;
            out.push_back(std::move(p));
            tables.insert(tables.end(), inner.begin(), inner.end());
            nested = true;
            ++pos;
        } else if (first.kind == Node::Paren) {
            ref.derived = true;
            out.push_back(first);
            ++pos;
        } else if (first.IsName()) {
            // [owner.]name, or a procedure called in FROM
            while (pos + 2 < in.size() && in[pos].IsName() && in[pos + 1].IsOp(".") && in[pos + 2].IsName()) {
                out.push_back(in[pos]);
                out.push_back(in[pos + 1]);
                pos += 2;
            }
            ref.name = in[pos].tok.text;
            out.push_back(in[pos++]);
            if (pos < in.size() && in[pos].kind == Node::Paren) {
                ref.derived = true;
                out.push_back(in[pos++]);
            }
        } else {
            return 0;
        }
        // WITH (hints) are table hints, not names.
        if (pos + 1 < in.size() && in[pos].IsWord("WITH") && in[pos + 1].kind == Node::Paren) {
            out.push_back(in[pos++]);
            out.push_back(in[pos++]);
        }
        if (pos < in.size() && in[pos].IsWord("AS")) out.push_back(in[pos++]);
        if (pos < in.size() && in[pos].IsName() && !EndsReference(in[pos])) {
            ref.correlation = in[pos].tok.text;
            out.push_back(in[pos++]);
        }
        if (!nested) tables.push_back(std::move(ref));
        return 0;
    }

    // The foreign keys between one table on the left and one on the right, as join conditions.
    std::vector<std::string> KeyConditions(const TableRef& l, const TableRef& r) {
        std::vector<std::string> out;
        if (!FContext.foreign_keys) return out;
        auto add = [&](const TableRef& from, const TableRef& to) {
            for (const ForeignKey& fk : FContext.foreign_keys(from.name)) {
                if (!EqualsNoCase(fk.referenced, to.name) || fk.columns.empty()) continue;
                std::string c;
                for (const auto& [col, refcol] : fk.columns) {
                    if (!c.empty()) c += " AND ";
                    c += QuotedName(from.Called()) + "." + QuotedName(col) + " = " + QuotedName(to.Called()) + "." + QuotedName(refcol);
                }
                out.push_back(std::move(c));
            }
        };
        add(l, r);
        add(r, l);
        return out;
    }

    // The key join of the right side with the tables before it: one foreign key for each pair of
    // tables it relates; a pair with several is ambiguous (-147), no pair at all is no join (-146).
    int KeyJoin(const std::vector<TableRef>& left, const std::vector<TableRef>& right, std::string& condition) {
        std::string cond;
        for (const TableRef& r : right) {
            for (const TableRef& l : left) {
                if (l.derived || r.derived) continue;
                std::vector<std::string> keys = KeyConditions(l, r);
                if (keys.size() > 1) {
                    FArg = Pair(l, r);
                    return -147;
                }
                if (keys.size() == 1) {
                    if (!cond.empty()) cond += " AND ";
                    cond += keys.front();
                }
            }
        }
        if (cond.empty()) {
            FArg = left.empty() || right.empty() ? std::string() : Pair(left.front(), right.front());
            return -146;
        }
        condition = "(" + cond + ")";
        return 0;
    }

    // A natural join needs a column name both sides have.
    int NaturalJoin(const std::vector<TableRef>& left, const std::vector<TableRef>& right) {
        if (FContext.columns_of) {
            for (const TableRef& r : right) {
                if (r.derived) return 0; // SQLite sees the subquery's columns itself
                for (const std::string& rc : FContext.columns_of(r.name)) {
                    for (const TableRef& l : left) {
                        if (l.derived) return 0;
                        for (const std::string& lc : FContext.columns_of(l.name))
                            if (EqualsNoCase(lc, rc)) return 0;
                    }
                }
            }
        }
        FArg = left.empty() || right.empty() ? std::string() : Pair(left.front(), right.front());
        return -146;
    }

    // One join chain: a reference, then join operators with references and their conditions.
    int Chain(const Nodes& in, Nodes& out, std::vector<TableRef>& tables) {
        std::size_t pos = 0;
        std::vector<TableRef> left;
        if (const int rc = Reference(in, pos, out, left)) return rc;
        while (pos < in.size()) {
            const std::size_t op_end = JoinOperatorEnd(in, pos);
            if (op_end == pos) {
                // Not a join: left as written for SQLite to judge.
                out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(pos), in.end());
                break;
            }
            bool key = false, natural = false, cross = false;
            for (std::size_t k = pos; k < op_end; ++k) {
                key = key || in[k].IsWord("KEY");
                natural = natural || in[k].IsWord("NATURAL");
                cross = cross || in[k].IsWord("CROSS");
                if (!in[k].IsWord("KEY")) out.push_back(in[k]);
            }
            pos = op_end;
            std::vector<TableRef> right;
            const std::size_t right_at = out.size();
            if (const int rc = Reference(in, pos, out, right)) return rc;
            if (out.size() == right_at) {
                FArg = pos < in.size() ? in[pos].tok.text : std::string();
                return -131;
            }
            // The condition as written: ON ... up to the next join operator, or USING (...).
            const bool using_ = pos < in.size() && in[pos].IsWord("USING");
            const bool on = pos < in.size() && in[pos].IsWord("ON");
            std::size_t cond_end = pos;
            if (on) {
                cond_end = pos + 1;
                while (cond_end < in.size() && JoinOperatorEnd(in, cond_end) == cond_end) ++cond_end;
            } else if (using_) {
                cond_end = std::min(in.size(), pos + 2);
            }
            if (natural) {
                if (const int rc = NaturalJoin(left, right)) return rc;
            }
            if (!cross && !natural && !using_ && (key || !on)) {
                std::string condition;
                if (const int rc = KeyJoin(left, right, condition)) return rc;
                out.push_back(Synthetic("ON"));
                if (on) {
                    // KEY JOIN ... ON c: both the key and the condition must hold.
                    Nodes written(in.begin() + static_cast<std::ptrdiff_t>(pos + 1),
                                  in.begin() + static_cast<std::ptrdiff_t>(cond_end));
                    if (!written.empty()) written.front().space_before = false;
                    out.push_back(Synthetic(condition + " AND"));
                    out.push_back(ParenOf(std::move(written), true));
                } else {
                    out.push_back(Synthetic(condition));
                }
            } else {
                out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(pos),
                           in.begin() + static_cast<std::ptrdiff_t>(cond_end));
            }
            pos = cond_end;
            left.insert(left.end(), right.begin(), right.end());
        }
        tables.insert(tables.end(), left.begin(), left.end());
        return 0;
    }

    const Context& FContext;
    std::string& FArg;
};

// The end of a table reference at pos (a name with its qualifiers and correlation, or a
// parenthesis with its correlation); pos when none starts there.
std::size_t ReferenceEnd(const Nodes& in, std::size_t pos, std::string* name, std::string* correlation) {
    std::size_t k = pos;
    if (k >= in.size()) return pos;
    if (in[k].kind == Node::Paren) {
        ++k;
    } else if (in[k].IsName()) {
        while (k + 2 < in.size() && in[k + 1].IsOp(".") && in[k + 2].IsName()) k += 2;
        if (name) *name = in[k].tok.text;
        ++k;
        if (k < in.size() && in[k].kind == Node::Paren) ++k;
    } else {
        return pos;
    }
    if (k + 1 < in.size() && in[k].IsWord("WITH") && in[k + 1].kind == Node::Paren) k += 2;
    if (k < in.size() && in[k].IsWord("AS")) ++k;
    if (k < in.size() && in[k].IsName() && !EndsReference(in[k])) {
        if (correlation) *correlation = in[k].tok.text;
        ++k;
    }
    return k;
}

Nodes Span(const Nodes& in, std::size_t from, std::size_t to) {
    return Nodes(in.begin() + static_cast<std::ptrdiff_t>(from), in.begin() + static_cast<std::ptrdiff_t>(to));
}

void Append(Nodes& out, Nodes more) {
    if (!more.empty()) more.front().space_before = true;
    out.insert(out.end(), more.begin(), more.end());
}

// The top-level index of the first of `words` at or after `from` (level.size() when none).
std::size_t FindWord(const Nodes& level, std::size_t from, std::initializer_list<std::string_view> words) {
    for (std::size_t i = from; i < level.size(); ++i)
        for (std::string_view w : words)
            if (level[i].IsWord(w)) return i;
    return level.size();
}

} // namespace

int RewriteDmlFrom(Nodes& level, std::string& message_arg) {
    if (level.empty() || !(level[0].IsWord("UPDATE") || level[0].IsWord("DELETE"))) return 0;
    const bool update = level[0].IsWord("UPDATE");
    std::size_t i = 1;
    // TOP n [START AT m]
    Nodes top, start;
    if (i + 1 < level.size() && level[i].IsWord("TOP")) {
        top = Span(level, i + 1, i + 2);
        std::size_t k = i + 2;
        if (k + 2 < level.size() && level[k].IsWord("START") && level[k + 1].IsWord("AT")) {
            start = Span(level, k + 2, k + 3);
            k += 3;
        }
        level.erase(level.begin() + static_cast<std::ptrdiff_t>(i), level.begin() + static_cast<std::ptrdiff_t>(k));
    }
    if (!update) {
        if (i >= level.size() || !level[i].IsWord("FROM")) return 0;
        ++i;
    }
    std::string target, target_alias;
    const std::size_t target_at = i;
    const std::size_t target_end = ReferenceEnd(level, i, &target, &target_alias);
    if (target_end == i || target.empty()) return 0;
    const std::size_t set_at = update ? FindWord(level, target_end, {"SET"}) : target_end;
    const std::size_t from_at = FindWord(level, set_at, {"FROM"});
    const std::size_t where_at = FindWord(level, set_at, {"WHERE"});
    const std::size_t order_at = FindWord(level, set_at, {"ORDER"});
    if (from_at == level.size() && top.empty() && order_at == level.size()) return 0;
    const std::size_t from_end = std::min(where_at, order_at);
    const std::size_t where_end = order_at;
    Nodes from = from_at < from_end ? Span(level, from_at + 1, from_end) : Nodes{};
    Nodes where = where_at < where_end ? Span(level, where_at + 1, where_end) : Nodes{};
    Nodes order = order_at < level.size() ? Span(level, order_at, level.size()) : Nodes{};
    const std::string& called = target_alias.empty() ? target : target_alias;

    // Where the target is named in the FROM list again, it is the same table, not a second one.
    std::string target_in_from; // how the FROM list calls it
    Nodes joined_conditions;
    if (!from.empty()) {
        std::vector<Nodes> items;
        items.emplace_back();
        for (const Node& n : from) {
            if (n.IsOp(",")) items.emplace_back();
            else items.back().push_back(n);
        }
        Nodes rebuilt;
        for (Nodes& item : items) {
            // the references of the chain, its operators and conditions
            std::vector<Nodes> refs;
            std::vector<std::string> names, correlations;
            std::vector<Nodes> conditions;
            bool inner_only = true, has_target = false;
            std::size_t pos = 0;
            for (;;) {
                std::string name, correlation;
                const std::size_t e = ReferenceEnd(item, pos, &name, &correlation);
                if (e == pos) break;
                refs.push_back(Span(item, pos, e));
                names.push_back(name);
                correlations.push_back(correlation);
                if (EqualsNoCase(name, target) && (correlation.empty() || target_alias.empty() ||
                                                   EqualsNoCase(correlation, target_alias)))
                    has_target = true;
                pos = e;
                if (pos < item.size() && item[pos].IsWord("ON")) {
                    std::size_t c = pos + 1;
                    while (c < item.size() && JoinOperatorEnd(item, c) == c) ++c;
                    conditions.push_back(Span(item, pos + 1, c));
                    pos = c;
                } else if (pos < item.size() && item[pos].IsWord("USING")) {
                    inner_only = false;
                    break;
                }
                const std::size_t op_end = JoinOperatorEnd(item, pos);
                if (op_end == pos) break;
                for (std::size_t k = pos; k < op_end; ++k)
                    if (!(item[k].IsWord("JOIN") || item[k].IsWord("INNER") || item[k].IsWord("CROSS")))
                        inner_only = false;
                pos = op_end;
            }
            if (!has_target) {
                if (!rebuilt.empty()) rebuilt.push_back(Synthetic(",", false));
                Append(rebuilt, std::move(item));
                continue;
            }
            if (pos != item.size() || (!inner_only && update)) {
                // UPDATE over an outer join with the table being changed: not a form this engine can
                // run (a DELETE picks its rows in a subquery, where any join works).
                message_arg = "FROM";
                return -131;
            }
            for (std::size_t r = 0; r < refs.size(); ++r) {
                const bool is_target = EqualsNoCase(names[r], target) &&
                                       (correlations[r].empty() || target_alias.empty() ||
                                        EqualsNoCase(correlations[r], target_alias));
                if (is_target && target_in_from.empty()) {
                    target_in_from = correlations[r].empty() ? names[r] : correlations[r];
                    continue;
                }
                if (!rebuilt.empty()) rebuilt.push_back(Synthetic(",", false));
                Append(rebuilt, std::move(refs[r]));
            }
            for (Nodes& c : conditions) {
                if (!joined_conditions.empty()) joined_conditions.push_back(Synthetic("AND"));
                joined_conditions.push_back(ParenOf(std::move(c), true));
            }
        }
        // UPDATE: the target leaves the FROM list (SQLite joins it with the list itself) and its
        // join conditions become conditions of the statement. DELETE keeps the list for its subquery.
        if (!update) joined_conditions.clear();
        if (!target_in_from.empty() && update) from = std::move(rebuilt);
    }
    Nodes condition = std::move(where);
    if (!joined_conditions.empty()) {
        if (!condition.empty()) {
            Nodes both{ParenOf(std::move(condition), true), Synthetic("AND")};
            Append(both, std::move(joined_conditions));
            condition = std::move(both);
        } else {
            condition = std::move(joined_conditions);
        }
    }

    Nodes out(level.begin(), level.begin() + static_cast<std::ptrdiff_t>(target_end));
    // The FROM list may call the target by a correlation name: that is the target's name then.
    if (update && !target_in_from.empty() && !EqualsNoCase(target_in_from, called)) {
        if (!target_alias.empty()) {
            message_arg = target_in_from;
            return -131;
        }
        out.push_back(Synthetic("AS"));
        out.push_back(Synthetic(QuoteIdentifier(target_in_from)));
    }
    const std::string self = !target_in_from.empty() ? target_in_from : called;
    if (update) Append(out, Span(level, target_end, from_at < level.size() ? from_at : std::min(where_at, order_at)));
    const bool limited = !top.empty() || !order.empty();
    if (!limited) {
        if (update) {
            if (!from.empty()) {
                out.push_back(Synthetic("FROM"));
                Append(out, std::move(from));
            }
            if (!condition.empty()) {
                out.push_back(Synthetic("WHERE"));
                Append(out, std::move(condition));
            }
        } else {
            // DELETE t FROM list WHERE c: the target's rows the join finds.
            Nodes query{Synthetic("SELECT", false), Synthetic(QuoteIdentifier(self) + ".rowid"), Synthetic("FROM")};
            if (target_in_from.empty()) {
                Append(query, Span(level, target_at, target_end));
                if (!from.empty()) query.push_back(Synthetic(",", false));
            }
            Append(query, std::move(from));
            if (!condition.empty()) {
                query.push_back(Synthetic("WHERE"));
                Append(query, std::move(condition));
            }
            out.push_back(Synthetic("WHERE rowid IN"));
            out.push_back(ParenOf(std::move(query), true));
        }
        level = std::move(out);
        return 0;
    }
    if (update && !from.empty()) {
        message_arg = "FROM";
        return -131;
    }
    // TOP n / ORDER BY: the rows to change are chosen first, in that order.
    Nodes query{Synthetic("SELECT", false), Synthetic(QuoteIdentifier(self) + ".rowid"), Synthetic("FROM")};
    if (target_in_from.empty()) {
        Append(query, Span(level, target_at, target_end));
        if (!from.empty()) query.push_back(Synthetic(",", false));
    }
    Append(query, std::move(from));
    if (!condition.empty()) {
        query.push_back(Synthetic("WHERE"));
        Append(query, std::move(condition));
    }
    Append(query, std::move(order));
    if (!top.empty()) {
        query.push_back(Synthetic("LIMIT"));
        Append(query, std::move(top));
        if (!start.empty()) {
            query.push_back(Synthetic("OFFSET"));
            Nodes s{ParenOf(std::move(start), true), Synthetic("- 1")};
            Append(query, std::move(s));
        }
    }
    out.push_back(Synthetic("WHERE rowid IN"));
    out.push_back(ParenOf(std::move(query), true));
    level = std::move(out);
    return 0;
}

int ResolveJoins(Nodes& level, const Context& context, std::string& message_arg) {
    for (Node& n : level)
        if (n.kind != Node::Leaf)
            if (const int rc = ResolveJoins(n.kids, context, message_arg)) return rc;
    // (query) UNION [ALL] (query): SQLite takes no parentheses around the members of a compound
    // query. A member without ORDER BY or a row limit of its own stands as it is (so a recursive
    // member still names its table directly); one with them becomes SELECT * FROM (member).
    auto compound = [](const Node& n) { return n.IsWord("UNION") || n.IsWord("EXCEPT") || n.IsWord("INTERSECT"); };
    for (std::size_t i = 0; i < level.size(); ++i) {
        if (level[i].kind != Node::Paren || !IsQuery(level[i].kids)) continue;
        const bool after = i > 0 && (compound(level[i - 1]) || ((level[i - 1].IsWord("ALL") || level[i - 1].IsWord("DISTINCT")) &&
                                                                i > 1 && compound(level[i - 2])));
        const bool before = i + 1 < level.size() && compound(level[i + 1]);
        const bool starts = i == 0 || level[i - 1].IsWord("AS") || level[i - 1].kind == Node::Paren;
        if (!after && !(before && starts)) continue;
        bool own_limits = false;
        for (const Node& k : level[i].kids)
            own_limits = own_limits || k.IsWord("ORDER") || k.IsWord("LIMIT") || k.IsWord("TOP") || k.IsWord("FIRST") ||
                         compound(k);
        Node member = std::move(level[i]);
        if (own_limits) {
            Nodes wrapped{Synthetic("SELECT * FROM", member.space_before), member};
            wrapped[1].space_before = true;
            level.erase(level.begin() + static_cast<std::ptrdiff_t>(i));
            level.insert(level.begin() + static_cast<std::ptrdiff_t>(i), wrapped.begin(), wrapped.end());
            ++i;
        } else {
            Nodes kids = std::move(member.kids);
            if (!kids.empty()) kids.front().space_before = member.space_before || i > 0;
            level.erase(level.begin() + static_cast<std::ptrdiff_t>(i));
            level.insert(level.begin() + static_cast<std::ptrdiff_t>(i), kids.begin(), kids.end());
            i += kids.size() - 1;
        }
    }
    // (query) [AS] dt (a, b): the derived table's columns are named by a common table expression,
    // which SQLite knows: ((WITH sa_derived(a, b) AS (query) SELECT * FROM sa_derived)) AS dt.
    for (std::size_t i = 0; i + 2 < level.size(); ++i) {
        if (level[i].kind != Node::Paren || !IsQuery(level[i].kids)) continue;
        std::size_t k = i + 1;
        if (level[k].IsWord("AS")) ++k;
        if (k + 1 >= level.size() || !level[k].IsName() || EndsReference(level[k]) || level[k + 1].kind != Node::Paren)
            continue;
        bool names = !level[k + 1].kids.empty();
        for (const Node& n : level[k + 1].kids) names = names && (n.IsName() || n.IsOp(","));
        if (!names) continue;
        Node columns = level[k + 1];
        columns.space_before = false;
        Node query = level[i];
        query.space_before = true;
        Nodes inner{Synthetic("WITH", false), Synthetic("sa_derived"), columns, Synthetic("AS"), query,
                    Synthetic("SELECT * FROM sa_derived")};
        Node wrapped = ParenOf(std::move(inner), level[i].space_before);
        level[i] = std::move(wrapped);
        level.erase(level.begin() + static_cast<std::ptrdiff_t>(k + 1));
    }
    for (std::size_t i = 0; i < level.size(); ++i) {
        if (!level[i].IsWord("FROM")) continue;
        std::size_t e = i + 1;
        while (e < level.size() && !EndsFrom(level[e])) ++e;
        bool any_join = false;
        for (std::size_t k = i + 1; k < e; ++k)
            any_join = any_join || level[k].IsWord("JOIN") || (level[k].kind == Node::Paren && !IsQuery(level[k].kids));
        if (!any_join) continue;
        Nodes items(level.begin() + static_cast<std::ptrdiff_t>(i + 1), level.begin() + static_cast<std::ptrdiff_t>(e));
        Nodes out;
        std::vector<TableRef> tables;
        JoinResolver resolver(context, message_arg);
        if (const int rc = resolver.List(items, out, tables)) return rc;
        level.erase(level.begin() + static_cast<std::ptrdiff_t>(i + 1), level.begin() + static_cast<std::ptrdiff_t>(e));
        level.insert(level.begin() + static_cast<std::ptrdiff_t>(i + 1), out.begin(), out.end());
        i += out.size();
    }
    return 0;
}

} // namespace asaengine::sql::detail
