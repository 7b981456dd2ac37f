// LOAD [INTO] TABLE t [(columns)] FROM 'file' [options] and UNLOAD [FROM] TABLE t | UNLOAD query
// TO 'file' | INTO FILE 'file' | INTO VARIABLE v [options]: the statement's parts into
// Translation::transfer. The file is only named here; the server opens it (cursor/Transfer.cpp).
#include <string>
#include <vector>

#include "engine/sql/Statements.h"

namespace asaengine::sql::detail {

namespace {

// An option's text as SQL Anywhere reads it: \n, \t, \r, \\ and \xHH stand for their characters.
std::string Unescaped(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as a character.
        if (s[i] != '\\' || i + 1 >= s.size()) {
            out += s[i];
            continue;
        }
        // Moves onto the character after the backslash, so the hex digits of \xHH are at i + 1 and
        // i + 2 from here on.
        const char c = s[++i];
        // Gives the digit's value or -1, so one helper serves both for the check and for the
        // conversion.
        auto hex = [](char h) {
            return h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
        };
        if (c == 'n') out += '\n';
        else if (c == 't') out += '\t';
        else if (c == 'r') out += '\r';
        else if (c == '\\') out += '\\';
        else if ((c == 'x' || c == 'X') && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
            // For \x2c this is 2 * 16 + 12 = 44, a comma.
            out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
            i += 2;
        } else {
            // An unknown escape keeps its backslash, so a path such as C:\data passes through
            // unchanged.
            out += '\\';
            out += c;
        }
    }
    return out;
}

// The result says whether ON or OFF was found; the setting itself goes to out. The comma
// expressions assign first and then return true, also for OFF. With neither word, out keeps its
// value.
bool OnOff(Reader& r, bool& out) {
    if (r.Accept("ON")) return out = true, true;
    if (r.Accept("OFF")) return out = false, true;
    return false;
}

// Moves past the token only if it is a string literal, so after a failure the reader still stands
// on the token that did not fit.
bool StringValue(Reader& r, std::string& out) {
    const Token* t = r.Peek();
    if (!t || t->type != TokenType::String) return false;
    out = Unescaped(t->text);
    ++r.pos;
    return true;
}

// The options after the file; load: LOAD's set, else UNLOAD's.
int Options(Reader& r, bool load, Translation::Transfer& x, std::string& message_arg) {
    // Options may come in any order, and a repeated one overwrites the earlier value. Fields of x
    // may already be changed when a later option fails; Translate discards the whole result then.
    // In the branches for LOAD, `load` is tested before Accept, so for UNLOAD the word is not
    // consumed and ends in the error at the bottom.
    while (!r.AtEnd()) {
        const std::size_t at = r.pos;
        bool flag = false;
        std::string text;
        if (r.Accept("DELIMITED")) {
            // The delimiter is checked after unescaping, and an empty one is refused because it
            // could not separate anything.
            if (!r.Accept("BY") || !StringValue(r, x.delimiter) || x.delimiter.empty()) return r.Error(message_arg);
        } else if (r.Accept("ROW")) {
            if (!r.Accept("DELIMITED") || !r.Accept("BY") || !StringValue(r, x.row_delimiter) || x.row_delimiter.empty())
                return r.Error(message_arg);
        } else if (r.Accept("QUOTES")) {
            if (!OnOff(r, x.quotes)) return r.Error(message_arg);
        } else if (r.Accept("QUOTE")) {
            // Exactly one byte after unescaping, so '\x22' is as good as a literal double quote.
            // quote_given records that the statement chose the character itself, which the value
            // in x.quote alone would not show.
            if (!StringValue(r, x.quote) || x.quote.size() != 1) return r.Error(message_arg);
            x.quote_given = true;
        } else if (r.Accept("ESCAPES")) {
            if (!OnOff(r, x.escapes)) return r.Error(message_arg);
        } else if (r.Accept("ESCAPE")) {
            // Read into text first, because escape_char is a single character and the length has
            // to be checked before it is taken.
            if (!r.Accept("CHARACTER") || !StringValue(r, text) || text.size() != 1) return r.Error(message_arg);
            x.escape_char = text[0];
        } else if (r.Accept("HEXADECIMAL")) {
            if (!OnOff(r, x.hexadecimal)) return r.Error(message_arg);
        } else if (r.Accept("FORMAT")) {
            // TEXT only; BCP and the other formats are not written or read here.
            if (!r.Accept("TEXT") && !(r.Peek() && r.Peek()->type == TokenType::String &&
                                       EqualsNoCase(r.Peek()->text, "text") && (++r.pos, true)))
                return r.Error(message_arg);
        } else if (r.Accept("ENCODING")) {
            // The files are UTF-8, as the database's text is.
            if (!StringValue(r, text) || !(EqualsNoCase(text, "UTF-8") || EqualsNoCase(text, "UTF8"))) {
                // StringValue has moved past a literal that names another encoding. Going back to
                // the token after ENCODING makes the error point at that name.
                r.pos = at + 1;
                return r.Error(message_arg);
            }
        } else if (load && r.Accept("SKIP")) {
            const Token* t = r.Peek();
            if (!t || t->type != TokenType::Number || t->text.find_first_not_of("0123456789") != std::string::npos ||
                t->text.size() > 9)
                return r.Error(message_arg);
            // The checks above allow digits only, and at most nine of them, so 1.5 and 1e3 are
            // refused and stoll cannot overflow: the largest value is 999999999.
            x.skip = std::stoll(t->text);
            ++r.pos;
        } else if (load && r.Accept("COMMENTS")) {
            if (!r.Accept("INTRODUCED") || !r.Accept("BY") || !StringValue(r, x.comments) || x.comments.empty())
                return r.Error(message_arg);
        } else if (load && r.Accept("STRIP")) {
            // ON is another spelling of RTRIM: both remove blanks on the right side.
            if (r.Accept("ON") || r.Accept("RTRIM")) x.strip = Translation::Transfer::RightStrip;
            else if (r.Accept("OFF")) x.strip = Translation::Transfer::NoStrip;
            else if (r.Accept("LTRIM")) x.strip = Translation::Transfer::LeftStrip;
            else if (r.Accept("BOTH")) x.strip = Translation::Transfer::BothStrip;
            else return r.Error(message_arg);
        } else if (load && r.Accept("DEFAULTS")) {
            if (!OnOff(r, x.defaults)) return r.Error(message_arg);
        } else if (load && r.Accept("CHECK")) {
            // Constraints are always checked.
            if (!r.Accept("CONSTRAINTS") || !OnOff(r, flag) || !flag) return r.Error(message_arg);
        } else if (load && (r.Accept("ORDER"))) {
            // ON and OFF are both accepted, and neither is stored in x.
            if (!OnOff(r, flag)) return r.Error(message_arg);
        } else if (load && r.Accept("WITH")) {
            // WITH CHECKPOINT ON|OFF, WITH {FILE NAME | ROW | CONTENT} LOGGING: SQLite's log holds every row.
            if (r.Accept("CHECKPOINT")) {
                if (!OnOff(r, flag)) return r.Error(message_arg);
            } else if (r.Accept("FILE")) {
                if (!r.Accept("NAME") || !r.Accept("LOGGING")) return r.Error(message_arg);
            } else if (r.Accept("ROW") || r.Accept("CONTENT")) {
                if (!r.Accept("LOGGING")) return r.Error(message_arg);
            } else {
                return r.Error(message_arg);
            }
        } else if (!load && r.Accept("APPEND")) {
            if (!OnOff(r, x.append)) return r.Error(message_arg);
        } else {
            return r.Error(message_arg); // COMPRESSED, ENCRYPTED, PCTFREE, ...: not yet
        }
    }
    return 0;
}

} // namespace

// Fills out.table, out.owner and out.transfer and leaves sqlite_sql empty, as there is no single
// SQLite statement for a load. tokens[0] is LOAD, so the reader starts at 1.
int TranslateLoad(std::string_view source, const std::vector<Token>& tokens, const Context& context, Translation& out,
                  std::string& message_arg) {
    out.kind = StatementKind::Load;
    out.source = std::string(source);
    Reader r{tokens, 1};
    // INTO is optional, so the result is ignored.
    r.Accept("INTO");
    if (!r.Accept("TABLE")) return r.Error(message_arg);
    // ObjectName advances this copy. r.pos stays at the start of the name until it has been read,
    // so an error is reported there.
    std::size_t p = r.pos;
    if (!ObjectName(tokens, p, context, out.table, &out.owner)) return r.Error(message_arg);
    r.pos = p;
    if (r.AcceptOp("(")) {
        // The list needs at least one name: () fails on the first Name call, and a trailing comma
        // fails on the next. Without a list, columns stays empty.
        for (;;) {
            std::string c;
            if (!r.Name(c)) return r.Error(message_arg);
            out.transfer.columns.push_back(c);
            if (r.AcceptOp(")")) break;
            if (!r.AcceptOp(",")) return r.Error(message_arg);
        }
    }
    if (r.Accept("USING")) {
        if (!r.Accept("FILE")) return r.Error(message_arg); // CLIENT FILE, VALUE, COLUMN: not yet
    } else if (!r.Accept("FROM")) {
        return r.Error(message_arg);
    }
    if (!StringValue(r, out.transfer.file) || out.transfer.file.empty()) return r.Error(message_arg);
    return Options(r, true, out.transfer, message_arg);
}

// Works in three steps: build the tokens of a query that yields the rows, read the target and the
// options, then translate the query. The table form is turned into a SELECT, so both forms share
// the last two steps.
int TranslateUnload(std::string_view source, const std::vector<Token>& tokens, const Context& context,
                    Translation& out, std::string& message_arg) {
    out.kind = StatementKind::Unload;
    out.source = std::string(source);
    Reader r{tokens, 1};
    std::vector<Token> query;
    if (r.PeekWord("TABLE") || (r.PeekWord("FROM") && r.PeekWord("TABLE", 1))) {
        r.Accept("FROM");
        r.Accept("TABLE");
        const std::size_t from = r.pos;
        std::size_t p = r.pos;
        if (!ObjectName(tokens, p, context, out.table, &out.owner)) return r.Error(message_arg);
        r.pos = p;
        // Builds SELECT * FROM name out of copies of real tokens, so each keeps an offset inside
        // the source text. UNLOAD TABLE dba.t gives SELECT * FROM dba.t. The copies of
        // tokens[from] also need their type set, because the name they come from may be quoted.
        query.push_back(tokens[0]);
        query.back().text = "SELECT";
        query.push_back(tokens[from]);
        query.back().type = TokenType::Op;
        query.back().text = "*";
        query.push_back(tokens[from]);
        query.back().type = TokenType::Word;
        query.back().text = "FROM";
        query.insert(query.end(), tokens.begin() + static_cast<std::ptrdiff_t>(from),
                     tokens.begin() + static_cast<std::ptrdiff_t>(p));
    } else {
        // The query runs up to TO or INTO FILE | VARIABLE at its top level.
        int depth = 0;
        std::size_t end = r.pos;
        for (; end < tokens.size(); ++end) {
            // The depth keeps a TO or INTO inside parentheses from ending the query. INTO counts
            // at the top level only with FILE, VARIABLE or CLIENT after it; CLIENT stops the scan
            // too, but is refused as a target below.
            if (tokens[end].Is("(")) ++depth;
            if (tokens[end].Is(")")) --depth;
            if (depth) continue;
            if (tokens[end].IsWord("TO")) break;
            if (tokens[end].IsWord("INTO") && end + 1 < tokens.size() &&
                (tokens[end + 1].IsWord("FILE") || tokens[end + 1].IsWord("VARIABLE") ||
                 tokens[end + 1].IsWord("CLIENT")))
                break;
        }
        // Refuses an empty query, a statement without a target, and text that cannot begin a
        // query. The first two tests also guarantee that tokens[r.pos] exists for the third.
        if (end == r.pos || end >= tokens.size() ||
            !(tokens[r.pos].IsWord("SELECT") || tokens[r.pos].IsWord("WITH") || tokens[r.pos].Is("(")))
            return r.Error(message_arg);
        query.assign(tokens.begin() + static_cast<std::ptrdiff_t>(r.pos), tokens.begin() + static_cast<std::ptrdiff_t>(end));
        r.pos = end;
    }
    // The addition inside the condition steps over INTO FILE. Its result is greater than zero, so
    // it counts as true.
    if (r.Accept("TO") || (r.PeekWord("INTO") && r.PeekWord("FILE", 1) && (r.pos += 2))) {
        if (!StringValue(r, out.transfer.file) || out.transfer.file.empty()) return r.Error(message_arg);
    } else if (r.PeekWord("INTO") && r.PeekWord("VARIABLE", 1)) {
        r.pos += 2;
        if (!r.Name(out.transfer.variable)) return r.Error(message_arg);
    } else {
        return r.Error(message_arg); // INTO CLIENT FILE: not yet
    }
    if (const int rc = Options(r, false, out.transfer, message_arg)) return rc;
    // The rows are those of the query, translated as any query is.
    Translation q;
    // TranslateTokens chooses its rewrites by the kind, so it must be set to Query first. A
    // separate Translation is used because out has to stay an Unload.
    q.kind = StatementKind::Query;
    if (const int rc = TranslateTokens(source, query, 0, context, true, false, q, message_arg)) return rc;
    // Only the text and the parameters are taken over; table, owner and transfer in out were
    // filled above.
    out.sqlite_sql = std::move(q.sqlite_sql);
    out.params = std::move(q.params);
    return 0;
}

} // namespace asaengine::sql::detail
