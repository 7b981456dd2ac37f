// CREATE TABLE and ALTER TABLE: SQL Anywhere column definitions made acceptable to SQLite while
// the declared type text stays as written (column describes read it back). DEFAULT AUTOINCREMENT
// and IDENTITY are lifted out: the catalog installs what numbers the column (AfterStatement).
#include "engine/sql/Statements.h"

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
