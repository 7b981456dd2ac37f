// CREATE TABLE and ALTER TABLE: SQL Anywhere column definitions made acceptable to SQLite while
// the declared type text stays as written (column describes read it back). DEFAULT AUTOINCREMENT
// and IDENTITY are lifted out: the catalog installs what numbers the column (AfterStatement).
#include "engine/sql/Statements.h"

#include <cctype>

#include "engine/types/HostTypes.h"

namespace asaengine::sql::detail {

namespace {

using Tokens = std::vector<Token>;

Token Word(std::string_view text, const Token& near) {
    Token t;
    t.type = TokenType::Word;
    t.text = std::string(text);
    t.offset = near.offset;
    t.space_before = true;
    return t;
}

bool IsConstraintStart(const Token& t) {
    return t.IsWord("CONSTRAINT") || t.IsWord("PRIMARY") || t.IsWord("UNIQUE") || t.IsWord("FOREIGN") ||
           t.IsWord("CHECK");
}

// Character types, by the first words of a declared type.
bool IsCharacterType(const Tokens& item) {
    if (item.size() < 2 || item[1].type != TokenType::Word) return false;
    for (std::string_view w : {"char", "character", "varchar", "nchar", "nvarchar", "national", "text", "ntext",
                               "xml", "uniqueidentifierstr"}) {
        if (item[1].IsWord(w)) return true;
    }
    return item[1].IsWord("long") && item.size() > 2 && (item[2].IsWord("varchar") || item[2].IsWord("nvarchar"));
}

// The words that end a column's data type: what may follow it in a column definition.
bool EndsColumnType(const Token& t) {
    for (std::string_view w : {"NOT", "NULL", "DEFAULT", "PRIMARY", "UNIQUE", "CHECK", "REFERENCES", "COMPUTE",
                               "CONSTRAINT", "IDENTITY", "COLLATE", "CLUSTERED", "NONCLUSTERED", "GENERATED", "AS",
                               "FOREIGN", "INLINE", "PREFIX", "NO", "COMPRESSED", "AUTOINCREMENT"}) {
        if (t.IsWord(w)) return true;
    }
    return false;
}

// The data type of a column definition (its words and one argument list after the name); -131
// near the type's first word when it names no data type. A column written without a type passes.
int CheckColumnType(const Tokens& item, std::string& message_arg) {
    std::string text;
    std::size_t i = 1;
    for (; i < item.size() && item[i].type == TokenType::Word && !EndsColumnType(item[i]); ++i) {
        text += item[i].text;
        text += ' ';
    }
    if (text.empty()) return 0;
    if (i < item.size() && item[i].Is("(")) text += "(1)"; // the arguments do not decide the name
    if (IsKnownTypeName(text)) return 0;
    message_arg = item[1].text;
    return -131;
}

// A domain's definition in parts: the data type and its NULL / NOT NULL, DEFAULT and CHECK clauses.
struct DomainParts {
    Tokens type, nulls, fallback, check;
};

// 0, or -131 near the fault. `tokens` is the definition from its type on.
int SplitDomain(const Tokens& tokens, DomainParts& parts, std::string& message_arg) {
    std::size_t i = 0;
    for (; i < tokens.size() && tokens[i].type == TokenType::Word && !EndsColumnType(tokens[i]); ++i)
        parts.type.push_back(tokens[i]);
    if (i < tokens.size() && tokens[i].Is("(") && !parts.type.empty()) {
        for (; i < tokens.size(); ++i) {
            parts.type.push_back(tokens[i]);
            if (tokens[i].Is(")")) break;
        }
        if (i == tokens.size()) {
            message_arg.clear();
            return -131;
        }
        ++i;
    }
    auto fail = [&](std::size_t at) {
        message_arg = at < tokens.size() ? tokens[at].text : std::string();
        return -131;
    };
    if (parts.type.empty()) return fail(i);
    std::string text;
    for (const Token& t : parts.type) text += (t.type == TokenType::Word ? t.text + " " : t.text);
    if (!IsKnownTypeName(text)) return fail(0);
    while (i < tokens.size()) {
        const Token& t = tokens[i];
        if ((t.IsWord("NOT") && i + 1 < tokens.size() && tokens[i + 1].IsWord("NULL")) || t.IsWord("NULL")) {
            if (!parts.nulls.empty()) return fail(i);
            const std::size_t n = t.IsWord("NOT") ? 2 : 1;
            parts.nulls.assign(tokens.begin() + static_cast<std::ptrdiff_t>(i),
                               tokens.begin() + static_cast<std::ptrdiff_t>(i + n));
            i += n;
        } else if (t.IsWord("DEFAULT") || t.IsWord("CHECK")) {
            Tokens& into = t.IsWord("DEFAULT") ? parts.fallback : parts.check;
            if (!into.empty()) return fail(i);
            into.push_back(t);
            int depth = 0;
            for (++i; i < tokens.size(); ++i) {
                const Token& u = tokens[i];
                if (depth == 0 && (u.IsWord("NOT") || u.IsWord("NULL") || u.IsWord("CHECK") || u.IsWord("DEFAULT")) &&
                    !(u.IsWord("NULL") && into.size() == 1))
                    break;
                if (u.Is("(")) ++depth;
                if (u.Is(")")) --depth;
                into.push_back(u);
            }
            if (into.size() == 1 || (&into == &parts.check && !into[1].Is("("))) return fail(i);
        } else {
            return fail(i);
        }
    }
    return 0;
}

// A column declared with a domain: the domain's type in place of its name, and its NULL, DEFAULT
// and CHECK clauses where the column does not say otherwise (the CHECK's @variable stands for the
// column). False when the type is no domain.
bool ExpandDomain(Tokens& item, const Context& context) {
    if (item.size() < 2 || item[1].type != TokenType::Word || !context.domain) return false;
    if (item.size() > 2 && (item[2].Is("(") || (item[2].type == TokenType::Word && !EndsColumnType(item[2]))))
        return false;
    const std::string definition = context.domain(item[1].text);
    if (definition.empty()) return false;
    Tokens tokens;
    std::string ignored;
    DomainParts parts;
    if (Tokenize(definition, tokens, ignored) != 0 || SplitDomain(tokens, parts, ignored) != 0) return false;
    bool has_nulls = false, has_default = false;
    int depth = 0;
    for (std::size_t i = 2; i < item.size(); ++i) {
        if (item[i].Is("(")) ++depth;
        if (item[i].Is(")")) --depth;
        if (depth) continue;
        has_nulls = has_nulls || item[i].IsWord("NULL");
        has_default = has_default || item[i].IsWord("DEFAULT");
    }
    auto placed = [&](Tokens part) {
        for (Token& t : part) {
            t.offset = item[1].offset;
            if (t.type == TokenType::Word && t.text.size() > 1 && t.text[0] == '@') {
                t = item[0];
                t.offset = item[1].offset;
            }
            t.space_before = true;
        }
        return part;
    };
    Tokens out{item[0]};
    for (Token& t : placed(parts.type)) out.push_back(std::move(t));
    out.insert(out.end(), item.begin() + 2, item.end());
    if (!has_nulls)
        for (Token& t : placed(parts.nulls)) out.push_back(std::move(t));
    if (!has_default)
        for (Token& t : placed(parts.fallback)) out.push_back(std::move(t));
    for (Token& t : placed(parts.check)) out.push_back(std::move(t));
    item = std::move(out);
    return true;
}

// One column definition or table constraint (without the separating commas).
Tokens ProcessItem(const Tokens& item, Translation& out) {
    Tokens result;
    if (item.empty()) return result;
    if (IsConstraintStart(item[0])) {
        for (std::size_t i = 0; i < item.size(); ++i) {
            if (item[i].IsWord("CLUSTERED") || item[i].IsWord("NONCLUSTERED")) continue;
            result.push_back(item[i]);
            // FOREIGN KEY role (cols): SQLite takes no role name there.
            if (item[i].IsWord("KEY") && i > 0 && item[i - 1].IsWord("FOREIGN") && i + 2 < item.size() &&
                (item[i + 1].type == TokenType::Word || item[i + 1].type == TokenType::Quoted) &&
                item[i + 2].Is("("))
                ++i;
        }
        return result;
    }
    bool autoincrement = false;
    int depth = 0;
    for (std::size_t i = 1; i < item.size(); ++i) {
        if (item[i].Is("(")) ++depth;
        if (item[i].Is(")")) --depth;
        if (depth) continue;
        if (item[i].IsWord("IDENTITY")) autoincrement = true;
        if (item[i].IsWord("DEFAULT") && i + 1 < item.size() &&
            (item[i + 1].IsWord("AUTOINCREMENT") ||
             (item[i + 1].IsWord("GLOBAL") && i + 2 < item.size() && item[i + 2].IsWord("AUTOINCREMENT"))))
            autoincrement = true;
    }
    if (autoincrement) out.autoincrement_columns.push_back(item[0].text);
    depth = 0;
    for (std::size_t i = 0; i < item.size(); ++i) {
        const Token& t = item[i];
        if (t.Is("(")) ++depth;
        if (t.Is(")")) --depth;
        if (depth == 0 && i > 0) {
            if (t.IsWord("CLUSTERED") || t.IsWord("NONCLUSTERED") || t.IsWord("IDENTITY")) continue;
            if (t.IsWord("DEFAULT") && autoincrement && i + 1 < item.size() &&
                (item[i + 1].IsWord("AUTOINCREMENT") || item[i + 1].IsWord("GLOBAL"))) {
                i += item[i + 1].IsWord("GLOBAL") ? 2 : 1;
                if (i + 1 < item.size() && item[i + 1].Is("(")) { // GLOBAL AUTOINCREMENT (partition size)
                    while (i + 1 < item.size() && !item[i + 1].Is(")")) ++i;
                    ++i;
                }
                continue;
            }
            // The engine gives an autoincrement column its value after the row is in; a NOT NULL
            // check would refuse the row before that.
            if (autoincrement && t.IsWord("NOT") && i + 1 < item.size() && item[i + 1].IsWord("NULL")) {
                out.not_null_columns.push_back(item[0].text);
                ++i;
                continue;
            }
            if (t.IsWord("COMPUTE")) {
                result.push_back(Word("GENERATED", t));
                result.push_back(Word("ALWAYS", t));
                result.push_back(Word("AS", t));
                continue;
            }
        }
        result.push_back(t);
    }
    // A SQL Anywhere database compares text without regard to case unless told otherwise; the
    // column's collation says so to SQLite (comparisons, ORDER BY, keys and unique indexes).
    bool collate = false;
    for (const Token& t : item) collate = collate || t.IsWord("COLLATE");
    if (!collate && IsCharacterType(item)) {
        result.push_back(Word("COLLATE", item.back()));
        result.push_back(Word("NOCASE", item.back()));
    }
    return result;
}

// The items of a parenthesised list starting at tokens[open] ("("); returns the index after ")".
std::size_t SplitList(const Tokens& tokens, std::size_t open, std::vector<Tokens>& items) {
    int depth = 0;
    items.assign(1, Tokens{});
    for (std::size_t i = open + 1; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (t.Is("(")) ++depth;
        if (t.Is(")")) {
            if (depth == 0) return i + 1;
            --depth;
        }
        if (depth == 0 && t.Is(","))
            items.emplace_back();
        else
            items.back().push_back(t);
    }
    return tokens.size() + 1; // no closing parenthesis
}

Token Op(std::string_view text, const Token& near, bool space = false) {
    Token t;
    t.type = TokenType::Op;
    t.text = std::string(text);
    t.offset = near.offset;
    t.space_before = space;
    return t;
}

} // namespace

bool IsKnownTypeName(std::string_view type_text) {
    if (types::ParseDeclaredType(type_text).domain_id != 0) return true;
    // Types of SQL Anywhere the describes do not know by name yet: still taken as SQLite takes
    // them, as before, rather than refused.
    std::string words;
    for (char ch : type_text) {
        if (ch == '(') break;
        if (ch == ' ' && (words.empty() || words.back() == ' ')) continue;
        words += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    while (!words.empty() && words.back() == ' ') words.pop_back();
    for (std::string_view w : {"varbit", "long varbit", "bit varying", "sysname", "st_geometry"})
        if (words == w) return true;
    return false;
}

void ExpandCastDomains(std::vector<Token>& tokens, const Context& context) {
    if (!context.domain) return;
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        const bool cast = tokens[i].IsWord("CAST"), convert = tokens[i].IsWord("CONVERT");
        if ((!cast && !convert) || !tokens[i + 1].Is("(")) continue;
        // The one-word type: after the last AS at the top level of CAST's parentheses, first of CONVERT's.
        std::size_t at = 0, close = 0;
        int depth = 0;
        for (std::size_t k = i + 2; k < tokens.size(); ++k) {
            if (tokens[k].Is("(")) ++depth;
            if (tokens[k].Is(")") && depth-- == 0) {
                close = k;
                break;
            }
            if (depth == 0 && cast && tokens[k].IsWord("AS")) at = k + 1;
        }
        if (convert) at = i + 2;
        if (!at || !close || at >= close || tokens[at].type != TokenType::Word) continue;
        if (cast ? at + 1 != close : !(at + 1 < close && tokens[at + 1].Is(","))) continue;
        if (IsKnownTypeName(tokens[at].text)) continue;
        const std::string definition = context.domain(tokens[at].text);
        DomainDefinition parts;
        if (definition.empty() || !SplitDomainText(definition, parts)) continue;
        Tokens type;
        std::string ignored;
        if (Tokenize(parts.type, type, ignored) != 0 || type.empty()) continue;
        // The domain's type stands where its name stood (names of columns come from the text
        // around it).
        for (Token& t : type) {
            t.offset = tokens[at].offset;
            t.length = 0;
            t.space_before = true;
        }
        type.back().length = tokens[at].length;
        tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(at));
        tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(at), type.begin(), type.end());
    }
}

int CheckCastTypes(const std::vector<Token>& tokens, std::string& message_arg) {
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        const bool cast = tokens[i].IsWord("CAST"), convert = tokens[i].IsWord("CONVERT");
        if ((!cast && !convert) || !tokens[i + 1].Is("(")) continue;
        // The type's tokens: after the last AS at the top level of CAST's parentheses, before
        // the first comma of CONVERT's.
        std::size_t from = 0, to = 0;
        int depth = 0;
        for (std::size_t k = i + 2; k < tokens.size(); ++k) {
            if (tokens[k].Is("(")) ++depth;
            if (tokens[k].Is(")") && depth-- == 0) {
                if (cast || !to) to = k;
                break;
            }
            if (depth) continue;
            if (cast && tokens[k].IsWord("AS")) from = k + 1;
            if (convert && tokens[k].Is(",") && !to) to = k;
        }
        if (convert) from = i + 2;
        if (!from || to <= from || tokens[from].type != TokenType::Word) continue; // SQLite reports the rest
        std::string text;
        for (std::size_t k = from; k < to; ++k)
            text += tokens[k].type == TokenType::Word ? tokens[k].text + " " : tokens[k].text;
        if (IsKnownTypeName(text)) continue;
        // A domain's name was put in its type's place before (ExpandCastDomains).
        message_arg = tokens[from].text;
        return -131;
    }
    return 0;
}

bool SplitDomainText(std::string_view definition, DomainDefinition& out) {
    Tokens tokens;
    std::string ignored;
    DomainParts parts;
    if (Tokenize(definition, tokens, ignored) != 0 || tokens.empty() || SplitDomain(tokens, parts, ignored) != 0)
        return false;
    auto text = [&](const Tokens& part, std::size_t skip) {
        if (part.size() <= skip) return std::string();
        const Token& a = part[skip];
        const Token& b = part.back();
        return std::string(definition.substr(a.offset, b.offset + b.length - a.offset));
    };
    out.type = text(parts.type, 0);
    out.nulls = text(parts.nulls, 0);
    out.fallback = text(parts.fallback, 1);
    out.check = text(parts.check, 1);
    return true;
}

int TranslateCreateDomain(Reader& r, std::string_view source, Translation& out, std::string& message_arg) {
    out.kind = StatementKind::Ddl;
    out.ddl = DdlKind::CreateDomain;
    if (!r.Name(out.domain.name)) return r.Error(message_arg);
    r.Accept("AS");
    if (r.AtEnd()) return r.Error(message_arg);
    const Tokens rest(r.tokens.begin() + static_cast<std::ptrdiff_t>(r.pos), r.tokens.end());
    DomainParts parts;
    if (const int rc = SplitDomain(rest, parts, message_arg)) return rc;
    const Token& a = rest.front();
    const Token& b = rest.back();
    out.domain.definition = std::string(source.substr(a.offset, b.offset + b.length - a.offset));
    out.source = std::string(source);
    return 0;
}

int TranslateCreateTable(std::string_view source, const std::vector<Token>& tokens, const Context& context,
                         Translation& out, std::string& message_arg) {
    out.kind = StatementKind::Ddl;
    out.ddl = DdlKind::CreateTable;
    Reader r{tokens, 1};
    bool temporary = false;
    if (r.Accept("GLOBAL") || r.Accept("LOCAL")) {
        if (!r.Accept("TEMPORARY")) return r.Error(message_arg);
        temporary = true;
    }
    // A name with # in front is a Transact-SQL temporary table: it lives as long as the connection.
    if (r.PeekWord("TABLE") && r.Peek(1) && r.Peek(1)->type == TokenType::Word && !r.Peek(1)->text.empty() &&
        r.Peek(1)->text[0] == '#')
        temporary = true;
    if (!r.Accept("TABLE")) return r.Error(message_arg);
    Tokens head{tokens[0]};
    if (temporary) head.push_back(Word("TEMP", tokens[0]));
    head.push_back(Word("TABLE", tokens[0]));
    if (r.PeekWord("IF") && r.PeekWord("NOT", 1) && r.PeekWord("EXISTS", 2)) {
        for (int k = 0; k < 3; ++k) head.push_back(tokens[r.pos++]);
    }
    std::size_t p = r.pos;
    if (!ObjectName(tokens, p, context, out.table, &out.owner)) return r.Error(message_arg);
    for (std::size_t i = r.pos; i < p; ++i) head.push_back(tokens[i]);
    r.pos = p;
    if (r.AtEnd() || !r.Peek()->Is("(")) return r.Error(message_arg);
    std::vector<Tokens> items;
    const std::size_t after = SplitList(tokens, r.pos, items);
    if (after > tokens.size()) {
        message_arg.clear();
        return -131;
    }
    head.push_back(tokens[r.pos]);
    for (std::size_t k = 0; k < items.size(); ++k) {
        if (items[k].empty()) {
            r.pos = after - 1;
            return r.Error(message_arg);
        }
        if (!IsConstraintStart(items[k][0])) {
            const std::string domain = items[k].size() > 1 ? items[k][1].text : std::string();
            if (ExpandDomain(items[k], context)) out.domain_columns.emplace_back(items[k][0].text, domain);
            if (const int rc = CheckColumnType(items[k], message_arg)) return rc;
        }
        if (k) head.push_back(Op(",", items[k].front()));
        for (Token& t : ProcessItem(items[k], out)) head.push_back(std::move(t));
    }
    head.push_back(tokens[after - 1]);
    // What follows the column list (IN dbspace, ON COMMIT ..., NOT TRANSACTIONAL, PCTFREE n) says
    // how SQL Anywhere stores the table; a SQLite table has none of it.
    return TranslateTokens(source, head, 0, context, false, false, out, message_arg);
}

int TranslateAlterTable(std::string_view source, std::vector<Token> tokens, const Context& context,
                        Translation& out, std::string& message_arg) {
    out.kind = StatementKind::Ddl;
    out.ddl = DdlKind::AlterTable;
    std::size_t p = 2;
    if (!ObjectName(tokens, p, context, out.table)) {
        Reader r{tokens, 2};
        return r.Error(message_arg);
    }
    Reader r{tokens, p};
    Tokens head(tokens.begin(), tokens.begin() + static_cast<std::ptrdiff_t>(p));
    if (r.AtEnd()) return r.Error(message_arg);
    const Token& verb = *r.Peek();
    if (r.Accept("ADD")) {
        head.push_back(verb);
        if (!r.Accept("COLUMN") && !r.AtEnd() && IsConstraintStart(*r.Peek())) {
            head.insert(head.end(), tokens.begin() + static_cast<std::ptrdiff_t>(r.pos), tokens.end());
            return TranslateTokens(source, head, 0, context, false, false, out, message_arg);
        }
        head.push_back(Word("COLUMN", verb));
        Tokens item(tokens.begin() + static_cast<std::ptrdiff_t>(r.pos), tokens.end());
        if (item.empty()) return r.Error(message_arg);
        const std::string domain = item.size() > 1 ? item[1].text : std::string();
        if (ExpandDomain(item, context)) out.domain_columns.emplace_back(item[0].text, domain);
        if (const int rc = CheckColumnType(item, message_arg)) return rc;
        for (Token& t : ProcessItem(item, out)) head.push_back(std::move(t));
        return TranslateTokens(source, head, 0, context, false, false, out, message_arg);
    }
    if (r.PeekWord("DROP") || r.PeekWord("DELETE")) {
        ++r.pos;
        const bool constraint = !r.AtEnd() && (IsConstraintStart(*r.Peek()));
        if (!constraint) {
            r.Accept("COLUMN");
            std::string column;
            if (!r.Name(column) || !r.AtEnd()) return r.Error(message_arg);
            out.sqlite_sql = "ALTER TABLE " + QuoteIdentifier(out.table) + " DROP COLUMN " + QuoteIdentifier(column);
            return 0;
        }
        head.push_back(verb);
        head.insert(head.end(), tokens.begin() + static_cast<std::ptrdiff_t>(r.pos), tokens.end());
        return TranslateTokens(source, head, 0, context, false, false, out, message_arg);
    }
    if (r.Accept("RENAME")) {
        std::string a, b;
        if (r.Accept("TO")) {
            if (!r.Name(a) || !r.AtEnd()) return r.Error(message_arg);
            out.new_name = a;
            out.sqlite_sql = "ALTER TABLE " + QuoteIdentifier(out.table) + " RENAME TO " + QuoteIdentifier(a);
            return 0;
        }
        r.Accept("COLUMN");
        if (!r.Name(a)) return r.Error(message_arg);
        if (r.AtEnd()) {
            out.new_name = a;
            out.sqlite_sql = "ALTER TABLE " + QuoteIdentifier(out.table) + " RENAME TO " + QuoteIdentifier(a);
            return 0;
        }
        if (!r.Accept("TO") || !r.Name(b) || !r.AtEnd()) return r.Error(message_arg);
        out.sqlite_sql = "ALTER TABLE " + QuoteIdentifier(out.table) + " RENAME COLUMN " + QuoteIdentifier(a) +
                         " TO " + QuoteIdentifier(b);
        return 0;
    }
    // ALTER/MODIFY of a column: SQLite cannot change a column in place; it reports its own error.
    return TranslateTokens(source, tokens, 0, context, false, false, out, message_arg);
}

} // namespace asaengine::sql::detail

namespace asaengine::sql {

bool IsKnownTypeName(std::string_view type_text) { return detail::IsKnownTypeName(type_text); }

bool SplitDomainDefinition(std::string_view definition, DomainDefinition& out) {
    return detail::SplitDomainText(definition, out);
}

} // namespace asaengine::sql
