// Tokens of SQL Anywhere text: words, quoted identifiers ("x", [x]), string literals with ''
// escapes, numbers, binary literals (0x..), host variables (? and :name) and operators.
// Comments (--, //, /* */) and blanks are dropped; each token remembers whether blanks preceded it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace asaengine::sql {

enum class TokenType : std::uint8_t {
    Word,       // identifier or keyword, as written
    Quoted,     // "x" or [x]: text holds the name without quotes
    String,     // '...': text holds the value, quotes removed and '' undone
    Number,     // 12, 1.5, .5, 1e10
    Binary,     // 0x0aff: text holds the hex digits
    Param,      // ?: text empty; :name: text holds the name
    Op,         // operators and punctuation: ( ) , . ; + - * / % = < > <= >= <> != || & | ^ ~ !< !>
};

struct Token {
    TokenType type = TokenType::Op;
    std::string text;
    std::size_t offset = 0;  // where it starts in the original text
    std::size_t length = 0;  // how many bytes of the original text it spans
    bool space_before = false;

    bool Is(std::string_view op) const { return type == TokenType::Op && text == op; }
    // Case-insensitive keyword test; only plain words match.
    bool IsWord(std::string_view word) const;
};

// Splits text into tokens. Returns 0, or -131 with message_arg the text near the fault (an
// unterminated string, identifier or comment; a character no token starts with). With
// colon_ops a ':' that starts no host variable name is an operator (the colon of a statement
// label in a procedure body) instead of a fault.
int Tokenize(std::string_view text, std::vector<Token>& out, std::string& message_arg, bool colon_ops = false);

// Case-insensitive ASCII comparison.
bool EqualsNoCase(std::string_view a, std::string_view b);

// How a word or identifier is written for SQLite: plain when it is a simple SQLite identifier,
// otherwise double-quoted with quotes doubled.
std::string QuoteIdentifier(std::string_view name);
// A string literal for SQLite: quoted, quotes doubled.
std::string QuoteString(std::string_view value);

} // namespace asaengine::sql
