// MERGE INTO target USING source ON condition WHEN [NOT] MATCHED [AND condition] THEN action ...
// as a plan of SQLite statements (Translation::merge): the source's rows are numbered into a
// temporary table, each paired with the target rows the condition matches (a LEFT JOIN, so a row
// that matches none pairs with none), each pair given the first WHEN clause that takes it, and then
// each clause's action runs over its pairs: UPDATE [SET], DELETE, INSERT [VALUES], SKIP or RAISERROR
// (a pair that takes it fails the statement before anything changes). So every condition reads
// the tables as they were before the MERGE changed them.
#include <atomic>
#include <string>
#include <vector>

#include "engine/sql/Statements.h"

namespace asaengine::sql::detail {

namespace {

std::atomic<unsigned long long> g_merge_counter{0};

constexpr std::string_view kParamPrefix = "sa$merge$p";

struct Clause {
    bool matched = false;
    std::string condition; // AND ...: "" none
    enum Action : std::uint8_t { Update, Delete, Insert, Skip, Raise } action = Skip;
    long long error = 0; // Raise: the error number given, 0 for none
    std::string set;     // Update: the assignments
    std::string columns; // Insert: "(a, b)" or ""
    std::string values;  // Insert: the value list inside VALUES ( )
};

bool IsName(const Token& t) { return t.type == TokenType::Word || t.type == TokenType::Quoted; }

// Words that cannot be a correlation name after a table.
bool IsClauseWord(const Token& t) {
    return t.IsWord("USING") || t.IsWord("ON") || t.IsWord("WHEN") || t.IsWord("WITH");
}

} // namespace

int TranslateMerge(std::string_view source, const std::vector<Token>& original, const Context& context,
                   Translation& out, std::string& message_arg) {
    out.kind = StatementKind::Merge;
    out.source = std::string(source);
    // Host variables become names of the plan (sa$merge$p<k>), bound from the statement's k-th
    // value in every step that uses them.
    std::string text;
    std::size_t at = 0;
    for (const Token& t : original) {
        if (t.type != TokenType::Param) continue;
        text.append(source.substr(at, t.offset - at));
        text += " " + std::string(kParamPrefix) + std::to_string(out.params.size()) + " ";
        HostRef ref;
        ref.kind = t.text.empty() ? HostRef::Positional : HostRef::Named;
        ref.name = t.text;
        out.params.push_back(std::move(ref));
        at = t.offset + t.length;
    }
    text.append(source.substr(at));
    std::vector<Token> tokens;
    if (const int rc = Tokenize(text, tokens, message_arg); rc != 0) return rc;
    while (!tokens.empty() && tokens.back().Is(";")) tokens.pop_back();
    auto span = [&](std::size_t from, std::size_t to) {
        if (from >= to) return std::string();
        const std::size_t a = tokens[from].offset, b = tokens[to - 1].offset + tokens[to - 1].length;
        return text.substr(a, b - a);
    };
    Reader r{tokens, 1};
    auto fail = [&]() { return r.Error(message_arg); };
    if (!r.Accept("INTO")) return fail();
    // The target: [owner.]table [[AS] alias].
    const std::size_t target_from = r.pos;
    std::size_t p = r.pos;
    if (!ObjectName(tokens, p, context, out.table, &out.owner)) return fail();
    const std::string target = span(target_from, p);
    r.pos = p;
    std::string target_alias = out.table;
    if (r.Accept("AS")) {
        if (!r.Name(target_alias)) return fail();
    } else if (!r.AtEnd() && IsName(tokens[r.pos]) && !IsClauseWord(tokens[r.pos])) {
        r.Name(target_alias);
    }
    if (!r.Accept("USING")) return fail();
    // The source: [owner.]table or a parenthesised query, [[AS] alias].
    std::string source_text, source_alias, source_table;
    // WITH AUTO NAME: UPDATE without SET and INSERT without VALUES pair columns by name.
    bool auto_name = false;
    if (r.Accept("WITH")) {
        if (!r.Accept("AUTO") || !r.Accept("NAME")) return fail();
        auto_name = true;
    }
    if (r.AcceptOp("(")) {
        const std::size_t from = r.pos;
        int depth = 1;
        for (; r.pos < tokens.size(); ++r.pos) {
            if (tokens[r.pos].Is("(")) ++depth;
            if (tokens[r.pos].Is(")") && --depth == 0) break;
        }
        if (r.AtEnd()) return fail();
        source_text = "(" + span(from, r.pos) + ")";
        ++r.pos;
    } else {
        const std::size_t from = r.pos;
        std::string name;
        p = r.pos;
        if (!ObjectName(tokens, p, context, name)) return fail();
        source_text = span(from, p);
        source_alias = name;
        source_table = name;
        r.pos = p;
    }
    if (r.Accept("AS")) {
        if (!r.Name(source_alias)) return fail();
    } else if (!r.AtEnd() && IsName(tokens[r.pos]) && !IsClauseWord(tokens[r.pos])) {
        r.Name(source_alias);
    }
    if (source_alias.empty()) return fail(); // a derived table needs its name
    if (!r.Accept("ON")) return fail();
    // Up to the first WHEN at the top level: the condition; then the clauses.
    auto until_when = [&](std::size_t from) {
        int depth = 0, cases = 0;
        for (std::size_t i = from; i < tokens.size(); ++i) {
            if (tokens[i].Is("(")) ++depth;
            if (tokens[i].Is(")")) --depth;
            if (depth) continue;
            if (tokens[i].IsWord("CASE")) ++cases;
            if (tokens[i].IsWord("END") && cases > 0) --cases;
            if (cases == 0 && tokens[i].IsWord("WHEN")) return i;
        }
        return tokens.size();
    };
    const std::size_t on_from = r.pos;
    r.pos = until_when(on_from);
    if (r.pos == on_from) return fail();
    const std::string on = span(on_from, r.pos);
    // UPDATE without SET and INSERT without VALUES take the source's columns: a table's or view's
    // (a derived table's are not known before it runs).
    const std::vector<std::string> source_columns =
        source_table.empty() || !context.columns_of ? std::vector<std::string>{} : context.columns_of(source_table);
    const std::string source_ref = QuoteIdentifier(source_alias);
    // The source's columns for the target's columns `into`, as "a = s.a, ..." pairs (into, from):
    // by name with WITH AUTO NAME (the ones the source has); otherwise the source's columns in
    // order, and only where each already has the name of the column it goes into, so that taking
    // them by position or by name is the same (where the two would differ the form is refused).
    auto pair_columns = [&](const std::vector<std::string>& into, std::vector<std::pair<std::string, std::string>>& out_pairs) {
        out_pairs.clear();
        if (auto_name) {
            for (const std::string& column : into)
                for (const std::string& from : source_columns)
                    if (EqualsNoCase(column, from)) out_pairs.emplace_back(column, from);
            return !out_pairs.empty();
        }
        if (into.empty() || into.size() != source_columns.size()) return false;
        for (std::size_t k = 0; k < into.size(); ++k) {
            if (!EqualsNoCase(into[k], source_columns[k])) return false;
            out_pairs.emplace_back(into[k], source_columns[k]);
        }
        return true;
    };
    std::vector<Clause> clauses;
    while (r.Accept("WHEN")) {
        Clause c;
        c.matched = !r.Accept("NOT");
        if (!r.Accept("MATCHED")) return fail();
        const std::size_t next = until_when(r.pos);
        std::size_t then = r.pos;
        for (int depth = 0; then < next; ++then) {
            if (tokens[then].Is("(")) ++depth;
            if (tokens[then].Is(")")) --depth;
            if (depth == 0 && tokens[then].IsWord("THEN")) break;
        }
        if (then == next) return fail();
        if (r.Accept("AND")) {
            if (r.pos >= then) return fail();
            c.condition = span(r.pos, then);
        } else if (r.pos != then) {
            return fail();
        }
        r.pos = then + 1;
        if (r.Accept("UPDATE") && r.pos == next) {
            // Every column of the target from its column of the source.
            std::vector<std::pair<std::string, std::string>> pairs;
            if (!c.matched || !context.columns_of || !pair_columns(context.columns_of(out.table), pairs)) {
                --r.pos;
                return fail();
            }
            for (const auto& [column, from] : pairs)
                c.set += (c.set.empty() ? "" : ", ") + QuoteIdentifier(column) + " = " + source_ref + "." +
                         QuoteIdentifier(from);
            c.action = Clause::Update;
        } else if (r.pos > 0 && tokens[r.pos - 1].IsWord("UPDATE")) {
            if (!c.matched || !r.Accept("SET") || r.pos >= next) return fail();
            // SET [alias.]column = value: SQLite names the column alone.
            std::vector<Token> set(tokens.begin() + static_cast<std::ptrdiff_t>(r.pos),
                                   tokens.begin() + static_cast<std::ptrdiff_t>(next));
            std::string assignments;
            int depth = 0;
            std::size_t item = 0;
            for (std::size_t i = 0; i <= set.size(); ++i) {
                if (i < set.size()) {
                    if (set[i].Is("(")) ++depth;
                    if (set[i].Is(")")) --depth;
                    if (depth != 0 || !set[i].Is(",")) continue;
                }
                std::size_t from = item;
                if (from + 2 < i && set[from + 1].Is(".") && IsName(set[from]) &&
                    (EqualsNoCase(set[from].text, target_alias) || EqualsNoCase(set[from].text, out.table)))
                    from += 2;
                if (from >= i) {
                    r.pos += i;
                    return fail();
                }
                const std::size_t a = set[from].offset, b = set[i - 1].offset + set[i - 1].length;
                assignments += (assignments.empty() ? "" : ", ") + text.substr(a, b - a);
                item = i + 1;
            }
            c.action = Clause::Update;
            c.set = std::move(assignments);
        } else if (r.Accept("DELETE")) {
            if (!c.matched || r.pos != next) return fail();
            c.action = Clause::Delete;
        } else if (r.Accept("INSERT")) {
            if (c.matched) return fail();
            std::vector<std::string> listed;
            if ((r.Peek() && r.Peek()->Is("("))) {
                const std::size_t from = r.pos;
                while (r.pos < next && !tokens[r.pos].Is(")")) {
                    if (IsName(tokens[r.pos])) listed.push_back(tokens[r.pos].text);
                    ++r.pos;
                }
                if (r.pos >= next) return fail();
                ++r.pos;
                c.columns = span(from, r.pos);
            }
            c.action = Clause::Insert;
            if (r.pos == next) {
                // The source's columns into the listed ones, or into the target's.
                std::vector<std::pair<std::string, std::string>> pairs;
                const std::vector<std::string> into =
                    !listed.empty() ? listed
                    : context.columns_of ? context.columns_of(out.table) : std::vector<std::string>{};
                if (!pair_columns(into, pairs) || (!listed.empty() && pairs.size() != listed.size())) {
                    --r.pos;
                    return fail();
                }
                c.columns.clear();
                for (const auto& [column, from] : pairs) {
                    c.columns += (c.columns.empty() ? "(" : ", ") + QuoteIdentifier(column);
                    c.values += (c.values.empty() ? "" : ", ") + source_ref + "." + QuoteIdentifier(from);
                }
                c.columns += ")";
                r.pos = next;
                clauses.push_back(std::move(c));
                continue;
            }
            if (!r.Accept("VALUES") || !(r.Peek() && r.Peek()->Is("("))) return fail();
            if (!tokens[next - 1].Is(")") || next - 1 <= r.pos + 1) return fail();
            c.values = span(r.pos + 1, next - 1);
        } else if (r.Accept("SKIP")) {
            if (r.pos != next) return fail();
            c.action = Clause::Skip;
        } else if (r.Accept("RAISERROR")) {
            // RAISERROR [n]: n a positive integer.
            if (r.pos < next) {
                const Token& n = tokens[r.pos];
                if (n.type != TokenType::Number || r.pos + 1 != next ||
                    n.text.find_first_not_of("0123456789") != std::string::npos || n.text.size() > 9)
                    return fail();
                c.error = std::stoll(n.text);
                if (c.error <= 0) return fail();
            }
            c.action = Clause::Raise;
        } else {
            return fail();
        }
        r.pos = next;
        clauses.push_back(std::move(c));
    }
    if (!r.AtEnd() || clauses.empty()) return fail();

    // The plan's temporary tables: the numbered source rows and the pairs.
    const std::string id = std::to_string(++g_merge_counter);
    const std::string src = QuoteIdentifier("sa$merge" + id + "$src"), pairs = QuoteIdentifier("sa$merge" + id + "$pair");
    out.merge_tables = {"sa$merge" + id + "$src", "sa$merge" + id + "$pair"};
    const std::string ta = QuoteIdentifier(target_alias), sa = QuoteIdentifier(source_alias);
    // Plan steps are texts of this dialect, translated like any statement (their names, functions,
    // joins and divisions as in a query); the plan's host variables are variables of the context.
    Context plan_context = context;
    plan_context.is_connection_variable = [&context](std::string_view n) {
        if (n.size() > kParamPrefix.size() && n.substr(0, kParamPrefix.size()) == kParamPrefix) return true;
        return context.is_connection_variable && context.is_connection_variable(n);
    };
    plan_context.is_exact_variable = [&context](std::string_view n) {
        if (n.size() > kParamPrefix.size() && n.substr(0, kParamPrefix.size()) == kParamPrefix) return false;
        return context.is_exact_variable && context.is_exact_variable(n);
    };
    auto step = [&](MergeStep::Role role, StatementKind kind, const std::string& sa_text) {
        MergeStep s;
        s.role = role;
        s.tr.kind = kind;
        s.tr.table = kind == StatementKind::Other ? std::string() : out.table;
        std::vector<Token> t;
        if (int rc = Tokenize(sa_text, t, message_arg); rc != 0) return rc;
        if (int rc = TranslateTokens(sa_text, t, 0, plan_context, true, false, s.tr, message_arg); rc != 0) return rc;
        out.merge.push_back(std::move(s));
        return 0;
    };
    using Role = MergeStep::Role;
    const std::string numbered = "CREATE TEMPORARY TABLE " + src + " AS SELECT NUMBER(*) AS sa$n, " + sa + ".* FROM " +
                                 source_text + " AS " + sa;
    if (int rc = step(Role::Prepare, StatementKind::Other, numbered)) return rc;
    const std::string paired = "CREATE TEMPORARY TABLE " + pairs + " AS SELECT " + sa + ".sa$n AS sa$n, " + ta +
                               ".rowid AS sa$r, CAST(NULL AS INTEGER) AS sa$k FROM " + src + " AS " + sa + " LEFT OUTER JOIN " +
                               target + " AS " + ta + " ON " + on;
    if (int rc = step(Role::Prepare, StatementKind::Other, paired)) return rc;
    // A target row two source rows match would be changed twice.
    bool changes_matched = false;
    for (const Clause& c : clauses)
        changes_matched = changes_matched || (c.matched && c.action != Clause::Skip);
    if (changes_matched)
        if (int rc = step(Role::Unique, StatementKind::Query,
                          "SELECT sa$r FROM " + pairs + " WHERE sa$r IS NOT NULL GROUP BY sa$r HAVING COUNT(*) > 1"))
            return rc;
    // Each pair takes the first clause whose kind and condition hold for it.
    for (std::size_t k = 0; k < clauses.size(); ++k) {
        const Clause& c = clauses[k];
        std::string classify = "UPDATE " + pairs + " SET sa$k = " + std::to_string(k) + " WHERE sa$k IS NULL AND sa$r IS " +
                               (c.matched ? "NOT NULL" : "NULL");
        if (!c.condition.empty()) {
            classify += " AND EXISTS (SELECT 1 FROM " + src + " AS " + sa;
            if (c.matched) classify += ", " + target + " AS " + ta;
            classify += " WHERE " + sa + ".sa$n = " + pairs + ".sa$n";
            if (c.matched) classify += " AND " + ta + ".rowid = " + pairs + ".sa$r";
            classify += " AND (" + c.condition + "))";
        }
        if (int rc = step(Role::Prepare, StatementKind::Other, classify)) return rc;
    }
    // A pair that took a RAISERROR clause fails the statement before anything changes.
    for (std::size_t k = 0; k < clauses.size(); ++k) {
        if (clauses[k].action != Clause::Raise) continue;
        if (int rc = step(Role::Raise, StatementKind::Query,
                          "SELECT sa$n FROM " + pairs + " WHERE sa$k = " + std::to_string(k)))
            return rc;
        out.merge.back().error = clauses[k].error;
    }
    // The changes: deletes and updates of matched rows first, then the inserts, in source order.
    for (int pass = 0; pass < 2; ++pass)
        for (std::size_t k = 0; k < clauses.size(); ++k) {
            const Clause& c = clauses[k];
            const std::string which = std::to_string(k);
            if (pass == 0 && c.action == Clause::Delete) {
                if (int rc = step(Role::Change, StatementKind::Delete,
                                  "DELETE FROM " + target + " WHERE rowid IN (SELECT sa$r FROM " + pairs + " WHERE sa$k = " +
                                      which + ")"))
                    return rc;
            } else if (pass == 0 && c.action == Clause::Update) {
                if (int rc = step(Role::Change, StatementKind::Update,
                                  "UPDATE " + target + " AS " + ta + " SET " + c.set + " FROM " + pairs +
                                      " AS sa$pair JOIN " + src + " AS " + sa + " ON " + sa + ".sa$n = sa$pair.sa$n WHERE sa$pair.sa$k = " +
                                      which + " AND sa$pair.sa$r = " + ta + ".rowid"))
                    return rc;
            } else if (pass == 1 && c.action == Clause::Insert) {
                if (int rc = step(Role::Insert, StatementKind::Insert,
                                  "INSERT INTO " + target + (c.columns.empty() ? "" : " " + c.columns) + " SELECT " +
                                      c.values + " FROM " + pairs + " AS sa$pair JOIN " + src + " AS " + sa + " ON " +
                                      sa + ".sa$n = sa$pair.sa$n WHERE sa$pair.sa$k = " + which + " ORDER BY sa$pair.sa$n"))
                    return rc;
            }
        }
    return 0;
}

} // namespace asaengine::sql::detail
