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
    for (std::string_view w : {"ON", "USING", "WHERE", "GROUP", "HAVING", "ORDER", "UNION", "EXCEPT", "INTERSECT",
                               "LIMIT", "WINDOW", "FOR", "OPTION", "WITH", "SET", "INTO", "VALUES", "OFFSET",
                               "APPLY"})
        if (n.IsWord(w)) return true;
    return false;
}

// Words that end a FROM clause at its level.
bool EndsFrom(const Node& n) {
    for (std::string_view w : {"WHERE", "GROUP", "HAVING", "ORDER", "UNION", "EXCEPT", "INTERSECT", "LIMIT",
                               "WINDOW", "FOR", "OPTION", "SET"})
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

std::string Quoted(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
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
                    c += Quoted(from.Called()) + "." + Quoted(col) + " = " + Quoted(to.Called()) + "." + Quoted(refcol);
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

} // namespace

int ResolveJoins(Nodes& level, const Context& context, std::string& message_arg) {
    for (Node& n : level)
        if (n.kind != Node::Leaf)
            if (const int rc = ResolveJoins(n.kids, context, message_arg)) return rc;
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
