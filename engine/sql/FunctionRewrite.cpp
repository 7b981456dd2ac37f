// The SQL Anywhere functions of the dialect in SQLite's terms: renamed where SQLite has the same
// function under another name, rearranged where the arguments differ, and the engine's own sa_*
// functions (registered per connection by the catalog) where SQLite has none.
#include <cctype>
#include <string>
#include <string_view>

#include "engine/sql/Rewrite.h"
#include "engine/sql/RewriteDetail.h"
#include "engine/types/HostTypes.h"

namespace asaengine::sql::detail {

namespace {

using Diff = std::ptrdiff_t;

std::size_t ArgCount(const Node& paren) {
    if (paren.kids.empty()) return 0;
    return SplitCommas(paren.kids).size();
}

Node CaseOf(Nodes kids, const Node& from, const Node& to) {
    Node c;
    c.kind = Node::Case;
    c.changed = true;
    c.space_before = from.space_before;
    c.begin = from.begin;
    c.end = to.end;
    c.kids = std::move(kids);
    return c;
}

bool IsTypeWord(const Nodes& type, std::initializer_list<std::string_view> names) {
    if (type.empty() || !type.front().IsName()) return false;
    for (std::string_view n : names) {
        if (EqualsNoCase(type.front().tok.text, n)) return true;
    }
    return false;
}

bool IsBinaryType(const Nodes& type) {
    if (IsTypeWord(type, {"binary", "varbinary", "image", "blob"})) return true;
    return type.size() >= 2 && type[0].IsWord("long") && (type[1].IsWord("binary") || type[1].IsWord("varbit"));
}

bool IsNumericType(const Nodes& type) {
    return IsTypeWord(type, {"int", "integer", "bigint", "smallint", "tinyint", "unsigned", "numeric", "decimal",
                             "dec", "float", "real", "double", "money", "smallmoney", "bit"});
}

// The declared length of a character or binary type and how it counts ('c' characters for the
// national types, 'b' bytes of text for the others, 'x' bytes of binary); 0 when it has none.
long long TypeLength(const Nodes& type, char& unit) {
    if (type.empty()) return 0;
    std::size_t k = 0;
    bool national = false;
    if (type[k].IsWord("national")) national = true, ++k;
    if (k >= type.size()) return 0;
    const Node& w = type[k];
    if (w.IsWord("nchar") || w.IsWord("nvarchar")) national = true;
    const bool text = w.IsWord("char") || w.IsWord("character") || w.IsWord("varchar") || w.IsWord("nchar") ||
                      w.IsWord("nvarchar");
    const bool binary = w.IsWord("binary") || w.IsWord("varbinary");
    if (!text && !binary) return 0;
    ++k;
    if (k < type.size() && type[k].IsWord("varying")) ++k;
    if (k >= type.size() || type[k].kind != Node::Paren || type[k].kids.empty()) return 0;
    const Node& n = type[k].kids.front();
    if (n.kind != Node::Leaf || n.tok.type != TokenType::Number ||
        n.tok.text.find_first_not_of("0123456789") != std::string::npos || n.tok.text.size() > 9)
        return 0;
    unit = binary ? 'x' : national ? 'c' : 'b';
    if (type[k].kids.size() >= 2 && type[k].kids[1].IsWord("char")) unit = 'c';
    return std::stoll(n.tok.text);
}

// CAST(expr AS type) in SQLite's terms: the date and time types become the functions that give
// SQL Anywhere's text forms (SQLite's CAST would make numbers of them); binary types become BLOB.
// Replaces level[i..i+1] (name and parenthesis).
void MapCast(Nodes& level, std::size_t i, Nodes expr, Nodes type) {
    Node& name = level[i];
    Node& paren = level[i + 1];
    if (expr.empty() || type.empty()) return; // CAST( AS t) and CAST(x AS): SQLite reports the error
    for (Node& n : expr) n.changed = true;
    expr.front().space_before = false;
    auto call = [&](std::string_view fn, Nodes args) {
        name.out = std::string(fn);
        name.changed = true;
        paren.kids = std::move(args);
        paren.changed = true;
    };
    // The value is checked first: a text that is no date (or no number) fails the statement
    // with -157 instead of becoming NULL or 0.
    auto checked = [&](std::string_view fn, Nodes args) {
        Nodes inner = std::move(args);
        if (!inner.empty()) inner.front().space_before = false;
        return Nodes{Synthetic(fn, false), ParenOf(std::move(inner), false)};
    };
    auto with_kind = [](Nodes e, std::string_view kind) {
        e.push_back(Synthetic(",", false));
        e.push_back(Synthetic(QuoteString(kind)));
        return e;
    };
    char unit = 0;
    const long long length = TypeLength(type, unit);
    if (IsTypeWord(type, {"uniqueidentifier"})) {
        // Kept as its text form, as a column of the type keeps it (SQLite would make a number of it).
        call("sa_uuid", std::move(expr));
    } else if (IsTypeWord(type, {"date"})) {
        call("date", checked("sa_valid_datetime", with_kind(std::move(expr), "date")));
    } else if (IsTypeWord(type, {"time"})) {
        // The stored text forms: a time keeps its fraction (SQLite's time() would cut it away), a
        // timestamp has six digits of one or none.
        Nodes value = checked("sa_valid_datetime", with_kind(std::move(expr), "time"));
        value.push_back(Synthetic(",", false));
        value.push_back(Synthetic("'time'"));
        call("sa_datetime_text", std::move(value));
    } else if (IsTypeWord(type, {"timestamp", "datetime", "smalldatetime"})) {
        Nodes value = checked("sa_valid_datetime", with_kind(std::move(expr), "timestamp"));
        value.push_back(Synthetic(",", false));
        value.push_back(Synthetic("'timestamp'"));
        call("sa_datetime_text", std::move(value));
    } else {
        if (IsNumericType(type)) {
            // A number beyond the type's range fails with -158 (SQLite would keep 300 as a TINYINT
            // or saturate a BIGINT).
            const types::DeclaredType declared = types::ParseDeclaredType(Render(type));
            const bool named = declared.domain_id != 0;
            std::string range;
            switch (named ? declared.sqltype : 0) {
            case DT_TINYINT: range = "0, 255"; break;
            case DT_SMALLINT: range = "-32768, 32767"; break;
            case DT_INT: range = "-2147483648, 2147483647"; break;
            case DT_BIGINT: range = "-9223372036854775808, 9223372036854775807"; break;
            case DT_UNSSMALLINT: range = "0, 65535"; break;
            case DT_UNSINT: range = "0, 4294967295"; break;
            case DT_UNSBIGINT: range = "0, 9223372036854775807"; break; // beyond: not yet (-158)
            case DT_DECIMAL:
                range = std::to_string(declared.sqllen & 0xFF) + ", " + std::to_string(declared.sqllen >> 8) + ", 'n'";
                break;
            default: break;
            }
            if (!range.empty()) {
                expr.push_back(Synthetic(",", false));
                expr.push_back(Synthetic(range));
            }
            expr = checked("sa_valid_number", std::move(expr));
        }
        if (length > 0) {
            // A shorter CHAR(n) or BINARY(n) cuts the value to its length.
            Nodes args = std::move(expr);
            args.push_back(Synthetic(",", false));
            args.push_back(Synthetic(std::to_string(length)));
            args.push_back(Synthetic(",", false));
            args.push_back(Synthetic(QuoteString(std::string(1, unit))));
            expr = checked("sa_truncate", std::move(args));
        }
        Nodes kids = std::move(expr);
        kids.push_back(Synthetic("AS"));
        if (IsBinaryType(type)) {
            kids.push_back(Synthetic("BLOB"));
        } else {
            if (!type.empty()) type.front().space_before = true;
        for (Node& n : type) kids.push_back(std::move(n));
        }
        call("CAST", std::move(kids));
    }
}

// Whether the name at level[i] stands where an expression's function call does, after an operator
// or a keyword that an expression follows, never where a type is written (after AS, a name, at the
// start of CONVERT's arguments).
bool InExpression(const Nodes& level, std::size_t i) {
    if (i == 0) return false;
    const Node& prev = level[i - 1];
    if (prev.kind != Node::Leaf) return false;
    if (prev.tok.type == TokenType::Op) return !prev.IsOp(".");
    for (std::string_view w : {"SELECT", "DISTINCT", "WHEN", "THEN", "ELSE", "WHERE", "AND", "OR", "NOT", "RETURN",
                               "LIKE", "HAVING", "ON", "BY", "ALL"})
        if (prev.IsWord(w)) return true;
    return false;
}

// `a [NOT] SIMILAR TO p [ESCAPE e]` as `a [NOT] REGEXP sa_similar_pattern(p [, e])`: the pattern
// runs to the next word or operator that ends an operand of a comparison.
void RewriteSimilarTo(Nodes& level) {
    for (std::size_t i = 0; i + 2 < level.size(); ++i) {
        if (!level[i].IsWord("SIMILAR") || !level[i + 1].IsWord("TO")) continue;
        std::size_t j = i + 2;
        auto ends = [](const Node& n) {
            if (n.kind != Node::Leaf) return false;
            if (n.tok.type == TokenType::Op)
                return n.IsOp(",") || n.IsOp("=") || n.IsOp("<") || n.IsOp(">") || n.IsOp("<=") || n.IsOp(">=") ||
                       n.IsOp("<>") || n.IsOp("!=") || n.IsOp(";");
            for (std::string_view w : {"AND", "OR", "ESCAPE", "THEN", "WHEN", "ELSE", "END", "FROM", "WHERE", "GROUP",
                                       "ORDER", "HAVING", "UNION", "EXCEPT", "INTERSECT", "LIMIT", "INTO", "IS",
                                       "NOT", "LIKE", "BETWEEN", "IN", "REGEXP", "SIMILAR", "AS", "DO", "LOOP"})
                if (n.IsWord(w)) return true;
            return false;
        };
        while (j < level.size() && !ends(level[j])) ++j;
        if (j == i + 2) continue; // no pattern: SQLite reports the syntax error
        Nodes args = Slice(level, i + 2, j);
        std::size_t stop = j;
        if (j + 1 < level.size() && level[j].IsWord("ESCAPE")) {
            args.push_back(Synthetic(",", false));
            args.push_back(level[j + 1]);
            stop = j + 2;
        }
        if (!args.empty()) args.front().space_before = false;
        Nodes call{Synthetic("REGEXP"), Synthetic("sa_similar_pattern"), ParenOf(std::move(args), false)};
        call[0].space_before = level[i].space_before;
        level.erase(level.begin() + static_cast<Diff>(i), level.begin() + static_cast<Diff>(stop));
        level.insert(level.begin() + static_cast<Diff>(i), call.begin(), call.end());
    }
}

// Words that never are or end an operand.
bool IsOperatorWord(const Node& n) {
    if (n.kind != Node::Leaf || n.tok.type != TokenType::Word) return false;
    for (std::string_view w : {"SELECT", "WHERE", "AND", "OR", "NOT", "THEN", "ELSE", "WHEN", "ON", "BY", "HAVING",
                               "SET", "RETURN", "IF", "ELSEIF", "WHILE", "LIKE", "IS", "IN", "BETWEEN", "CASE",
                               "DISTINCT", "ALL", "VALUES", "AS", "FROM", "END", "INTO", "ESCAPE", "REGEXP", "TOP",
                               "LIMIT", "OFFSET", "ORDER", "GROUP", "UNION", "EXCEPT", "INTERSECT", "DEFAULT"})
        if (n.IsWord(w)) return true;
    return false;
}

// Where the operand that begins at level[s] ends (prefix ~, - or + included): a literal, a name
// (qualified, or called with its arguments), a parenthesis or a CASE; s when none begins there.
std::size_t OperandEnd(const Nodes& level, std::size_t s) {
    std::size_t k = s;
    while (k < level.size() && (level[k].IsOp("~") || level[k].IsOp("-") || level[k].IsOp("+"))) ++k;
    if (k >= level.size()) return s;
    const Node& n = level[k];
    if (n.kind == Node::Paren || n.kind == Node::Case) return k + 1;
    if (n.kind != Node::Leaf || n.tok.type == TokenType::Op || IsOperatorWord(n)) return s;
    const bool word = n.tok.type == TokenType::Word || n.tok.type == TokenType::Quoted;
    ++k;
    while (word && k + 1 < level.size() && level[k].IsOp(".") && level[k + 1].IsName()) k += 2;
    if (word && k < level.size() && level[k].kind == Node::Paren) ++k;
    return k;
}

bool IsBitwiseOp(const Node& n) { return n.IsOp("&") || n.IsOp("|") || n.IsOp("^"); }

// The bitwise operators bind before every arithmetic one and fold from the left, as SQL Anywhere
// reads them (SQLite's & and | bind after + and -; it has no ^): each run `a & b ^ c | d` of
// operands becomes one parenthesised operand, ^ as sa_bitxor.
void RewriteBitwise(Nodes& level) {
    for (std::size_t s = 0; s < level.size(); ++s) {
        const bool start = s == 0 || (level[s - 1].kind == Node::Leaf && level[s - 1].tok.type == TokenType::Op &&
                                      !level[s - 1].IsOp(".")) ||
                           IsOperatorWord(level[s - 1]);
        if (!start) continue;
        std::size_t e = OperandEnd(level, s);
        if (e == s) continue;
        Nodes acc = Slice(level, s, e);
        const bool space = acc.front().space_before;
        acc.front().space_before = false;
        bool folded = false;
        while (e + 1 < level.size() && IsBitwiseOp(level[e])) {
            const std::size_t next = OperandEnd(level, e + 1);
            if (next == e + 1) break;
            Nodes right = Slice(level, e + 1, next);
            if (level[e].IsOp("^")) {
                right.front().space_before = true;
                acc.push_back(Synthetic(",", false));
                for (Node& n : right) acc.push_back(std::move(n));
                acc = Nodes{Synthetic("sa_bitxor", false), ParenOf(std::move(acc), false)};
            } else {
                Node op = level[e];
                op.space_before = true;
                right.front().space_before = true;
                acc.push_back(std::move(op));
                for (Node& n : right) acc.push_back(std::move(n));
                acc = Nodes{ParenOf(std::move(acc), false)};
            }
            folded = true;
            e = next;
        }
        if (!folded) continue;
        Node run = ParenOf(std::move(acc), space);
        run.changed = true;
        level.erase(level.begin() + static_cast<Diff>(s), level.begin() + static_cast<Diff>(e));
        level.insert(level.begin() + static_cast<Diff>(s), std::move(run));
    }
}

// Where ORDER BY stands at the top level of a LIST's arguments (kids.size() without one).
std::size_t ListOrderBy(const Nodes& kids) {
    for (std::size_t k = 0; k + 1 < kids.size(); ++k)
        if (kids[k].IsWord("ORDER") && kids[k + 1].IsWord("BY")) return k;
    return kids.size();
}

bool ListWithOrderOrDistinct(const Node& paren) {
    return !paren.kids.empty() && (paren.kids.front().IsWord("DISTINCT") || ListOrderBy(paren.kids) < paren.kids.size());
}

// LIST([DISTINCT] value [, delimiter] [ORDER BY key [ASC|DESC], ...]) as the arguments of sa_list;
// false (left as written, so SQLite reports it) when the parts are not there.
bool RewriteOrderedList(Node& paren) {
    Nodes kids = paren.kids;
    const bool distinct = kids.front().IsWord("DISTINCT");
    if (distinct) kids.erase(kids.begin());
    const std::size_t order = ListOrderBy(kids);
    std::vector<Nodes> values = SplitCommas(Slice(kids, 0, order));
    if (values.empty() || values.size() > 2 || values[0].empty() || (values.size() == 2 && values[1].empty()))
        return false;
    Nodes delimiter = values.size() == 2 ? std::move(values[1]) : Nodes{Synthetic("','", false)};
    std::vector<Nodes> args{Nodes{Synthetic(distinct ? "1" : "0", false)}, std::move(values[0]), std::move(delimiter)};
    if (order < kids.size()) {
        std::vector<Nodes> keys = SplitCommas(Slice(kids, order + 2, kids.size()));
        for (Nodes& key : keys) {
            bool descending = false;
            if (!key.empty() && (key.back().IsWord("DESC") || key.back().IsWord("ASC"))) {
                descending = key.back().IsWord("DESC");
                key.pop_back();
            }
            if (key.empty()) return false;
            args.push_back(std::move(key));
            args.push_back(Nodes{Synthetic(descending ? "1" : "0", false)});
        }
    }
    for (Nodes& a : args)
        if (!a.empty()) a.front().space_before = &a != &args.front();
    paren.kids = JoinCommas(std::move(args));
    paren.changed = true;
    return true;
}

// The arguments of SQL Anywhere's functions that must be numbers, by position (bit k: argument k):
// a text that is no number fails the statement with -157 where SQLite would read it as 0.
struct NumericArguments {
    const char* name;
    std::size_t min_argc, max_argc;
    unsigned positions;
};
constexpr NumericArguments kNumericArguments[] = {
    {"ABS", 1, 1, 1},       {"CEILING", 1, 1, 1},   {"CEIL", 1, 1, 1},   {"FLOOR", 1, 1, 1},
    {"SQRT", 1, 1, 1},      {"EXP", 1, 1, 1},       {"LN", 1, 1, 1},     {"LOG", 1, 1, 1},
    {"LOG10", 1, 1, 1},     {"SIN", 1, 1, 1},       {"COS", 1, 1, 1},    {"TAN", 1, 1, 1},
    {"ASIN", 1, 1, 1},      {"ACOS", 1, 1, 1},      {"ATAN", 1, 1, 1},   {"DEGREES", 1, 1, 1},
    {"RADIANS", 1, 1, 1},   {"SIGN", 1, 1, 1},      {"POWER", 2, 2, 3},  {"ATAN2", 2, 2, 3},
    {"ATN2", 2, 2, 3},      {"TRUNCNUM", 2, 2, 3},  {"LEFT", 2, 2, 2},   {"RIGHT", 2, 2, 2},
    {"REPEAT", 2, 2, 2},    {"REPLICATE", 2, 2, 2}, {"SPACE", 1, 1, 1},  {"SUBSTR", 2, 3, 6},
    {"SUBSTRING", 2, 3, 6}, {"LOCATE", 3, 3, 4},    {"DATEADD", 3, 3, 2},
};

void CheckNumericArguments(Node& paren, const std::string& fn, std::size_t argc) {
    unsigned positions = 0;
    for (const NumericArguments& a : kNumericArguments)
        if (EqualsNoCase(fn, a.name) && argc >= a.min_argc && argc <= a.max_argc) positions = a.positions;
    if (!positions) return;
    std::vector<Nodes> args = SplitCommas(paren.kids);
    bool any = false;
    for (std::size_t k = 0; k < args.size(); ++k) {
        Nodes& arg = args[k];
        if (!(positions & (1u << k)) || arg.empty()) continue;
        // A number written as one needs no check.
        const std::size_t sign = arg.size() == 2 && (arg[0].IsOp("-") || arg[0].IsOp("+")) ? 1 : 0;
        if (arg.size() == sign + 1 && arg[sign].kind == Node::Leaf && arg[sign].tok.type == TokenType::Number) continue;
        const bool space = arg.front().space_before;
        arg.front().space_before = false;
        Nodes checked{Synthetic("sa_valid_number", space), ParenOf(std::move(arg), false)};
        arg = std::move(checked);
        any = true;
    }
    if (!any) return;
    paren.kids = JoinCommas(std::move(args));
    paren.changed = true;
}

void RewriteFunction(Nodes& level, std::size_t i) {
    Node& name = level[i];
    Node& paren = level[i + 1];
    const std::string& fn = name.tok.text;
    auto rename = [&](std::string_view to) {
        name.out = std::string(to);
        name.changed = true;
    };
    const std::size_t argc = ArgCount(paren);
    auto is = [&](std::string_view w) { return EqualsNoCase(fn, w); };
    CheckNumericArguments(paren, fn, argc);

    if (is("ISNULL")) {
        rename("coalesce");
    } else if ((is("USER_NAME") || is("SUSER_NAME")) && argc == 0) {
        // The Transact-SQL names of the connection's user and of its database.
        rename("sa_current_user");
    } else if (is("DB_NAME") && argc == 0) {
        rename("sa_db_property");
        paren.kids = Nodes{Synthetic("'Name'", false)};
        paren.changed = true;
    } else if (is("DATE") && argc == 1) {
        // DATE(x) of a text that is no date fails with -157 (SQLite's date() would answer NULL or
        // roll 2001-02-29 over).
        Nodes inner = std::move(paren.kids);
        if (!inner.empty()) inner.front().space_before = false;
        inner.push_back(Synthetic(",", false));
        inner.push_back(Synthetic("'date'"));
        paren.kids = Nodes{Synthetic("sa_valid_datetime", false), ParenOf(std::move(inner), false)};
        paren.changed = true;
        rename("date");
    } else if (is("IFNULL") && (argc == 2 || argc == 3)) {
        // SQL Anywhere's IFNULL(a, b [, c]): b when a is NULL, otherwise c (NULL without c).
        std::vector<Nodes> args = SplitCommas(paren.kids);
        Nodes kids{Synthetic("CASE WHEN", false), Wrap(std::move(args[0])), Synthetic("IS NULL THEN"),
                   Wrap(std::move(args[1])), Synthetic("ELSE")};
        kids[1].space_before = kids[3].space_before = true;
        if (argc == 3) {
            kids.push_back(Wrap(std::move(args[2])));
            kids.back().space_before = true;
        } else {
            kids.push_back(Synthetic("NULL"));
        }
        kids.push_back(Synthetic("END"));
        Node c = CaseOf(std::move(kids), name, paren);
        level.erase(level.begin() + static_cast<Diff>(i), level.begin() + static_cast<Diff>(i) + 2);
        level.insert(level.begin() + static_cast<Diff>(i), std::move(c));
    } else if ((is("LCASE") || is("LOWER")) && argc == 1) {
        // Letters beyond ASCII change case too (SQLite's lower and upper keep them).
        rename("sa_lower");
    } else if ((is("UCASE") || is("UPPER")) && argc == 1) {
        rename("sa_upper");
    } else if (is("SUBSTRING")) {
        rename("substr");
    } else if (is("CHAR_LENGTH") || is("LEN")) {
        rename("length");
    } else if (is("ASCII") && argc == 1) {
        rename("sa_ascii");
    } else if (is("CHAR") && argc == 1 && InExpression(level, i)) {
        // CHAR(n) the function, not the type CHAR(n) of a CAST or a declaration.
        rename("sa_char");
    } else if (is("DATETIME") && argc == 1 && InExpression(level, i)) {
        MapCast(level, i, paren.kids, Nodes{Synthetic("TIMESTAMP")});
    } else if (is("ROUND") && argc == 2) {
        rename("sa_round");
    } else if (is("LOG") && argc == 1) {
        // The natural logarithm (SQLite's one-argument log is the common one).
        rename("ln");
    } else if ((is("ATN2") && argc == 2) || (is("COT") && argc == 1)) {
        rename(is("ATN2") ? "atan2" : "sa_cot");
    } else if (is("RAND") && argc <= 1) {
        rename("sa_rand");
    } else if ((is("REMAINDER") || is("MOD")) && argc == 2) {
        rename("sa_mod");
    } else if ((is("HEXTOINT") || is("INTTOHEX") || is("REVERSE")) && argc == 1) {
        rename(is("HEXTOINT") ? "sa_hextoint" : is("INTTOHEX") ? "sa_inttohex" : "sa_reverse");
    } else if (is("STR") && argc >= 1 && argc <= 3) {
        rename("sa_str");
    } else if ((is("INSERTSTR") && argc == 3) || (is("STUFF") && argc == 4) || (is("PATINDEX") && argc == 2) ||
               (is("YMD") && argc == 3)) {
        rename(is("INSERTSTR") ? "sa_insertstr" : is("STUFF") ? "sa_stuff" : is("PATINDEX") ? "sa_patindex" : "sa_ymd");
    } else if ((is("FIRST_VALUE") || is("LAST_VALUE")) && paren.kids.size() >= 3 &&
               (paren.kids[paren.kids.size() - 2].IsWord("IGNORE") ||
                paren.kids[paren.kids.size() - 2].IsWord("RESPECT")) &&
               paren.kids.back().IsWord("NULLS")) {
        // FIRST_VALUE(x IGNORE NULLS): the first value of the frame that is not NULL (RESPECT NULLS
        // is SQLite's own).
        const bool ignore = paren.kids[paren.kids.size() - 2].IsWord("IGNORE");
        paren.kids.resize(paren.kids.size() - 2);
        paren.changed = true;
        if (ignore) rename(is("FIRST_VALUE") ? "sa_first_value_nn" : "sa_last_value_nn");
    } else if (is("ERRORMSG") && argc == 1) {
        rename("sa_errormsg");
    } else if (is("BYTE_SUBSTR") && (argc == 2 || argc == 3)) {
        rename("sa_byte_substr");
    } else if (is("REGEXP_SUBSTR") && argc >= 2 && argc <= 4) {
        rename("sa_regexp_substr");
    } else if (is("SOUNDEX") && argc == 1) {
        // SQL Anywhere's SOUNDEX is a number this engine does not compute; SQLite's letter code
        // would be another answer under the same name.
        rename("sa_soundex");
    } else if (is("LEFT") && argc == 2) {
        std::vector<Nodes> args = SplitCommas(paren.kids);
        rename("substr");
        Nodes one{Synthetic("1", false)};
        paren.kids = JoinCommas({std::move(args[0]), std::move(one), std::move(args[1])});
        paren.changed = true;
    } else if (is("RIGHT") && argc == 2) {
        rename("sa_right");
    } else if ((is("STRTOUUID") || is("UUIDTOSTR")) && argc == 1) {
        rename("sa_uuid");
    } else if (is("STRING")) {
        rename("sa_string");
    } else if (is("LOCATE") && (argc == 2 || argc == 3)) {
        rename("sa_locate");
    } else if (is("CHARINDEX") && argc == 2) {
        std::vector<Nodes> args = SplitCommas(paren.kids);
        rename("instr");
        paren.kids = JoinCommas({std::move(args[1]), std::move(args[0])});
        paren.changed = true;
    } else if (is("DATEFORMAT") && argc == 2) {
        rename("sa_dateformat");
    } else if (((is("DATEADD") || is("DATEDIFF")) && argc == 3) || ((is("DATEPART") || is("DATENAME")) && argc == 2)) {
        // The date part is a word in SQL Anywhere; the function takes it as text.
        Node& part = paren.kids.front();
        if (part.kind == Node::Leaf && part.tok.type == TokenType::Word) {
            part.out = QuoteString(part.tok.text);
            part.changed = true;
        }
        name.out = is("DATEADD") ? "sa_dateadd" : is("DATEDIFF") ? "sa_datediff" : is("DATEPART") ? "sa_datepart"
                                                                                             : "sa_datename";
        name.changed = true;
    } else if ((is("MONTHNAME") || is("DAYNAME") || is("DOW")) && argc == 1) {
        rename(is("MONTHNAME") ? "sa_monthname" : is("DAYNAME") ? "sa_dayname" : "sa_dow");
    } else if (is("QUARTER") && argc == 1) {
        rename("sa_datepart");
        paren.kids.insert(paren.kids.begin(), {Synthetic("'quarter'", false), Synthetic(",", false)});
        if (paren.kids.size() > 2) paren.kids[2].space_before = true;
    } else if ((is("REPEAT") || is("REPLICATE")) && argc == 2) {
        rename("sa_repeat");
    } else if (is("SPACE") && argc == 1) {
        rename("sa_repeat");
        paren.kids.insert(paren.kids.begin(), {Synthetic("' '", false), Synthetic(",", false)});
        if (paren.kids.size() > 2) paren.kids[2].space_before = true;
    } else if (is("NUMBER") && paren.kids.size() == 1 && paren.kids[0].IsOp("*")) {
        // NUMBER(*): the row's number in the result.
        rename("row_number");
        paren.kids.clear();
        paren.changed = true;
        level.insert(level.begin() + static_cast<Diff>(i) + 2, Synthetic("OVER ()"));
    } else if (is("ARGN") && argc >= 2) {
        // ARGN(n, a, b, ...): the n-th of the values after n (NULL beyond them).
        std::vector<Nodes> args = SplitCommas(paren.kids);
        Node which = Wrap(std::move(args[0]));
        which.space_before = true;
        Nodes kids{Synthetic("CASE", false), which};
        for (std::size_t k = 1; k < args.size(); ++k) {
            Node v = Wrap(std::move(args[k]));
            v.space_before = true;
            kids.push_back(Synthetic("WHEN " + std::to_string(k) + " THEN"));
            kids.push_back(std::move(v));
        }
        kids.push_back(Synthetic("END"));
        Node c = CaseOf(std::move(kids), name, paren);
        level.erase(level.begin() + static_cast<Diff>(i), level.begin() + static_cast<Diff>(i) + 2);
        level.insert(level.begin() + static_cast<Diff>(i), std::move(c));
    } else if ((is("BYTE_LENGTH") || is("OCTET_LENGTH")) && argc == 1) {
        // Bytes of the value's text (or binary) form, where length counts characters.
        Nodes arg = std::move(paren.kids);
        if (!arg.empty()) arg.front().space_before = false;
        arg.push_back(Synthetic("AS BLOB"));
        paren.kids = Nodes{Synthetic("CAST", false), ParenOf(std::move(arg), false)};
        rename("length");
    } else if ((is("NEWID") && argc == 0) || (is("ISNUMERIC") && argc == 1) || (is("ISDATE") && argc == 1)) {
        rename(is("NEWID") ? "sa_newid" : is("ISNUMERIC") ? "sa_isnumeric" : "sa_isdate");
    } else if (is("TRUNCNUM") && argc == 2) {
        rename("sa_truncnum");
    } else if ((is("GREATER") || is("LESSER")) && argc == 2) {
        rename(is("GREATER") ? "sa_greater" : "sa_lesser");
    } else if (is("LIST") && ListWithOrderOrDistinct(paren)) {
        // LIST(DISTINCT ...) with a delimiter and LIST(... ORDER BY ...) are beyond SQLite's
        // group_concat: sa_list(distinct, value, delimiter, key, descending, ...) orders them.
        if (RewriteOrderedList(paren)) rename("sa_list");
    } else if (is("LIST") && (argc == 1 || argc == 2)) {
        rename("group_concat");
        if (argc == 1) {
            paren.kids.push_back(Synthetic(",", false));
            paren.kids.push_back(Synthetic("','", false));
        }
    } else if ((is("NOW") || is("GETDATE") || is("TODAY")) &&
               (argc == 0 || (paren.kids.size() == 1 && paren.kids[0].IsOp("*")))) {
        Node p = ParenOf({Synthetic(is("TODAY") ? kNowDate : kNowTimestamp, false)}, name.space_before);
        p.begin = name.begin;
        p.end = paren.end;
        level.erase(level.begin() + static_cast<Diff>(i), level.begin() + static_cast<Diff>(i) + 2);
        level.insert(level.begin() + static_cast<Diff>(i), std::move(p));
    } else if ((is("YEAR") || is("MONTH") || is("DAY") || is("HOUR") || is("MINUTE") || is("SECOND")) &&
               argc == 1) {
        // The part of a value that must be a date or time: anything else fails with -157.
        std::string part = fn;
        for (char& c : part) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        rename("sa_datepart");
        paren.kids.insert(paren.kids.begin(), {Synthetic(QuoteString(part), false), Synthetic(",", false)});
        if (paren.kids.size() > 2) paren.kids[2].space_before = true;
        paren.changed = true;
    } else if ((is("YEARS") || is("MONTHS") || is("WEEKS") || is("DAYS") || is("HOURS") || is("MINUTES") ||
                is("SECONDS")) &&
               (argc == 1 || argc == 2)) {
        std::string part = fn.substr(0, fn.size() - 1);
        for (char& c : part) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::string quoted = QuoteString(part);
        if (argc == 1) {
            // The count of the unit since the start of year 0.
            rename("sa_units");
            paren.kids.insert(paren.kids.begin(), {Synthetic(quoted, false), Synthetic(",", false)});
            if (paren.kids.size() > 2) paren.kids[2].space_before = true;
            paren.changed = true;
        } else {
            // DAYS(d, n) adds n days; DAYS(d1, d2) counts the days from d1 to d2.
            std::vector<Nodes> args = SplitCommas(paren.kids);
            Node a = Wrap(std::move(args[0])), b = Wrap(std::move(args[1]));
            a.space_before = b.space_before = false;
            Nodes kids{Synthetic("CASE WHEN typeof", false), ParenOf({b}, false), Synthetic("IN ('integer', 'real') THEN"),
                       Synthetic("sa_dateadd"),
                       ParenOf({Synthetic(quoted, false), Synthetic(",", false), b, Synthetic(",", false), a}, false),
                       Synthetic("ELSE"), Synthetic("sa_datediff"),
                       ParenOf({Synthetic(quoted, false), Synthetic(",", false), a, Synthetic(",", false), b}, false),
                       Synthetic("END")};
            Node c = CaseOf(std::move(kids), name, paren);
            level.erase(level.begin() + static_cast<Diff>(i), level.begin() + static_cast<Diff>(i) + 2);
            level.insert(level.begin() + static_cast<Diff>(i), std::move(c));
        }
    } else if (is("CONNECTION_PROPERTY") && (argc == 1 || argc == 2)) {
        rename("sa_connection_property");
    } else if (is("PROPERTY") && argc == 1) {
        rename("sa_property");
    } else if (is("DB_PROPERTY") && argc == 1) {
        rename("sa_db_property");
    } else if (is("CONVERT") && (argc == 2 || argc == 3)) {
        std::vector<Nodes> args = SplitCommas(paren.kids);
        Nodes value = std::move(args[1]);
        if (argc == 3 && !value.empty()) {
            // The style writes a date or time in one of SQL Anywhere's numbered forms.
            if (!args[2].empty()) args[2].front().space_before = true;
            value.front().space_before = false;
            Node styled = ParenOf(JoinCommas({std::move(value), std::move(args[2])}), false);
            value = Nodes{Synthetic("sa_datestyle", false), std::move(styled)};
        }
        MapCast(level, i, std::move(value), std::move(args[0]));
    } else if (is("CAST")) {
        for (std::size_t k = 0; k < paren.kids.size(); ++k) {
            if (paren.kids[k].IsWord("AS")) {
                MapCast(level, i, Slice(paren.kids, 0, k), Slice(paren.kids, k + 1, paren.kids.size()));
                break;
            }
        }
    }
}

} // namespace

// Whether level[i] is the name of a table, view, index or procedure (`CREATE TABLE Log (k INT)`,
// `INSERT INTO Str (a)`, `CALL Reverse(1)`), never a function however it is called.
bool ObjectName(const Nodes& level, std::size_t i) {
    if (i == 0) return false;
    const Node& prev = level[i - 1];
    if (prev.IsOp(".")) return true;
    for (std::string_view w : {"TABLE", "INTO", "UPDATE", "VIEW", "PROCEDURE", "FUNCTION", "INDEX", "REFERENCES",
                               "EXISTS", "JOIN", "TRIGGER", "CALL", "EXEC", "EXECUTE"})
        if (prev.IsWord(w)) return true;
    return false;
}

void RewriteFunctions(Nodes& level) {
    RewriteSimilarTo(level);
    for (std::size_t i = 0; i + 1 < level.size(); ++i) {
        if (level[i].kind == Node::Leaf && level[i].tok.type == TokenType::Word &&
            level[i + 1].kind == Node::Paren && !ObjectName(level, i)) {
            RewriteFunction(level, i);
        }
    }
    RewriteBitwise(level);
}


} // namespace asaengine::sql::detail
