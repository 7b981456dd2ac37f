// SQL Anywhere tokenizer. It accepts what SQL Anywhere accepts in identifiers (letters, digits,
// _, @, #, $ and any byte above 0x7f) so that names SQLite would reject can be quoted on output.
#include "engine/sql/Tokenizer.h"

#include <cctype>
#include <string>

namespace asaengine::sql {

namespace {

// The parameter is unsigned char so that bytes above 0x7f reach isalpha as values from 128 up; a
// negative value there would be undefined behaviour. Every byte of a multi-byte UTF-8 letter is at
// least 0x80, so such letters stay whole inside a word.
bool IsIdentStart(unsigned char c) { return std::isalpha(c) || c == '_' || c == '@' || c == '#' || c == '$' || c >= 0x80; }
bool IsIdentChar(unsigned char c) { return IsIdentStart(c) || std::isdigit(c); }

// Takes the text from `at` to the end of its line, at most 30 bytes. `at` must not lie past the
// end of text, or substr throws; Tokenize passes the start of the token it is reading, which is
// inside.
std::string Near(std::string_view text, std::size_t at) {
    // SQL Anywhere names the token where parsing stopped; a long remainder is cut like its messages.
    std::string_view rest = text.substr(at);
    std::size_t n = 0;
    while (n < rest.size() && n < 30 && rest[n] != '\n') ++n;
    return std::string(rest.substr(0, n));
}

} // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// A quoted identifier fails this test whatever it spells, so "select" in double quotes stays a
// name and is not taken for the keyword.
bool Token::IsWord(std::string_view word) const { return type == TokenType::Word && EqualsNoCase(text, word); }

// Plain means non-empty, not starting with a digit, and made of letters, digits and underscores.
// So emp_id comes back unchanged, while my#col and 2nd get quotes, and a"b is written as "a""b".
std::string QuoteIdentifier(std::string_view name) {
    bool plain = !name.empty() && !std::isdigit(static_cast<unsigned char>(name[0]));
    for (unsigned char c : name) {
        if (!(std::isalnum(c) || c == '_')) plain = false;
    }
    if (plain) return std::string(name);
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

// O'Brien becomes 'O''Brien'. Backslashes are copied as they are, because SQLite gives them no
// meaning inside a string literal.
std::string QuoteString(std::string_view value) {
    std::string out = "'";
    for (char c : value) {
        if (c == '\'') out += '\'';
        out += c;
    }
    out += '\'';
    return out;
}

// One pass over the text: each turn of the loop recognises one blank, comment or token at i, moves
// i past it and continues. The order of the branches matters, since comments must be tried before
// the operators - and /, and 0x before plain numbers. After a fault, out still holds the tokens
// read before it, so callers must go by the return value.
int Tokenize(std::string_view text, std::vector<Token>& out, std::string& message_arg, bool colon_ops) {
    out.clear();
    std::size_t i = 0;
    const std::size_t n = text.size();
    bool space = false;
    // Reads i as the end of the token, so a branch must move i past the token before calling it.
    // Length counts the source bytes, not the value: 'it''s' has length 7 and a text of 4
    // characters. It also clears `space`, which blanks and comments set for the token that follows
    // them.
    auto push = [&](TokenType type, std::string value, std::size_t start) {
        Token t;
        t.type = type;
        t.text = std::move(value);
        t.offset = start;
        t.length = i - start;
        t.space_before = space;
        out.push_back(std::move(t));
        space = false;
    };
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Zero at the last byte, so the two-character tests below fail there without a bounds
        // check of their own.
        const unsigned char next = i + 1 < n ? static_cast<unsigned char>(text[i + 1]) : 0;
        const std::size_t start = i;
        if (std::isspace(c)) {
            space = true;
            ++i;
            continue;
        }
        if ((c == '-' && next == '-') || (c == '/' && next == '/')) {
            while (i < n && text[i] != '\n') ++i;
            space = true;
            continue;
        }
        if (c == '/' && next == '*') {
            std::size_t end = text.find("*/", i + 2);
            if (end == std::string_view::npos) {
                message_arg = Near(text, start);
                return -131;
            }
            i = end + 2;
            space = true;
            continue;
        }
        if (c == '\'') {
            std::string value;
            ++i;
            bool closed = false;
            while (i < n) {
                if (text[i] == '\'') {
                    if (i + 1 < n && text[i + 1] == '\'') {
                        value += '\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                // SQL Anywhere's escapes in string literals: \\, \n and \xHH; any other
                // backslash is an ordinary character (so C:\data\x.db keeps its backslashes).
                if (text[i] == '\\' && i + 1 < n) {
                    // An escape has to be handled before the plain copy below. A backslash before
                    // a quote is no escape, so in 'C:\' the quote still closes the string.
                    const char e = text[i + 1];
                    if (e == '\\') {
                        value += '\\';
                        i += 2;
                        continue;
                    }
                    if (e == 'n') {
                        value += '\n';
                        i += 2;
                        continue;
                    }
                    // Both digits are checked here, so stoi cannot throw. With \x41 the value gets
                    // 0x41, the letter A; \x4 followed by a non-digit stays as written.
                    if ((e == 'x' || e == 'X') && i + 3 < n && std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
                        std::isxdigit(static_cast<unsigned char>(text[i + 3]))) {
                        value += static_cast<char>(std::stoi(std::string(text.substr(i + 2, 2)), nullptr, 16));
                        i += 4;
                        continue;
                    }
                }
                value += text[i++];
            }
            if (!closed) {
                message_arg = Near(text, start);
                return -131;
            }
            push(TokenType::String, std::move(value), start);
            continue;
        }
        if (c == '"' || c == '[') {
            const char close = c == '"' ? '"' : ']';
            std::string value;
            ++i;
            bool closed = false;
            while (i < n) {
                if (text[i] == close) {
                    // Doubling works for the double quote only. Inside brackets the first ] ends
                    // the name, so a name in brackets cannot contain one.
                    if (close == '"' && i + 1 < n && text[i + 1] == '"') {
                        value += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                value += text[i++];
            }
            // An empty identifier is refused like an unterminated one, whereas the empty string
            // literal '' above is a valid token.
            if (!closed || value.empty()) {
                message_arg = Near(text, start);
                return -131;
            }
            push(TokenType::Quoted, std::move(value), start);
            continue;
        }
        // At least one hex digit must follow. Otherwise 0x falls to the number branch, which reads
        // the 0 and then fails on the x.
        if (c == '0' && (next == 'x' || next == 'X') && i + 2 < n &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            i += 2;
            std::size_t digits = i;
            while (i < n && std::isxdigit(static_cast<unsigned char>(text[i]))) ++i;
            push(TokenType::Binary, std::string(text.substr(digits, i - digits)), start);
            continue;
        }
        if (std::isdigit(c) || (c == '.' && std::isdigit(next))) {
            while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
            if (i < n && text[i] == '.') {
                ++i;
                while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
            }
            // The exponent is looked at through e, and i moves only once a digit is found. For 1e+
            // the position stays on the letter e, and the check below rejects the token.
            if (i < n && (text[i] == 'e' || text[i] == 'E')) {
                std::size_t e = i + 1;
                if (e < n && (text[e] == '+' || text[e] == '-')) ++e;
                if (e < n && std::isdigit(static_cast<unsigned char>(text[e]))) {
                    i = e;
                    while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
                }
            }
            if (i < n && IsIdentStart(static_cast<unsigned char>(text[i]))) {
                // "12abc" is no number and no identifier in SQL Anywhere either.
                message_arg = Near(text, start);
                return -131;
            }
            push(TokenType::Number, std::string(text.substr(start, i - start)), start);
            continue;
        }
        if (IsIdentStart(c)) {
            while (i < n && IsIdentChar(static_cast<unsigned char>(text[i]))) ++i;
            push(TokenType::Word, std::string(text.substr(start, i - start)), start);
            continue;
        }
        if (c == '?') {
            ++i;
            push(TokenType::Param, std::string(), start);
            continue;
        }
        if (c == ':') {
            if (IsIdentStart(next)) {
                ++i;
                while (i < n && IsIdentChar(static_cast<unsigned char>(text[i]))) ++i;
                // Leaves out the colon: for :id at offset 0, i ends at 3 and the text is the 2
                // characters from offset 1.
                push(TokenType::Param, std::string(text.substr(start + 1, i - start - 1)), start);
                continue;
            }
            if (colon_ops) {
                ++i;
                push(TokenType::Op, ":", start);
                continue;
            }
            message_arg = Near(text, start);
            return -131;
        }
        // Tried before the single characters, or <= would come out as < and =. At the end of the
        // text substr gives one character, which matches none of these.
        static constexpr std::string_view two[] = {"<=", ">=", "<>", "!=", "||", "!<", "!>"};
        bool matched = false;
        for (std::string_view op : two) {
            if (text.substr(i, 2) == op) {
                i += 2;
                push(TokenType::Op, std::string(op), start);
                matched = true;
                break;
            }
        }
        if (matched) continue;
        if (std::string_view("(),.;+-*/%=<>&|^~").find(static_cast<char>(c)) != std::string_view::npos) {
            ++i;
            push(TokenType::Op, std::string(1, static_cast<char>(c)), start);
            continue;
        }
        // Reached for a byte that starts no token, such as { or a ! with neither =, < nor > after
        // it.
        message_arg = Near(text, start);
        return -131;
    }
    return 0;
}

} // namespace asaengine::sql
