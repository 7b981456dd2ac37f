// Masking of passwords and keys in connection strings, start lines and SQL text.
#include "engine/server/Secrets.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "engine/sql/Tokenizer.h"

namespace asaengine::server {
namespace {

constexpr std::string_view kMask = "***";
constexpr int kMaxDepth = 8; // string literals inside string literals inside ...

std::string Mask(std::string_view text, int depth);

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

bool IsSecretSwitch(std::string_view w) {
    return EqualNoCase(w, "-su") || EqualNoCase(w, "-ek") || EqualNoCase(w, "-dk");
}

// The end of a value that starts at `i`: a quoted value ('..', "..", {..}) up to its closing quote
// (or the end of the text when it never closes), any other up to `stop` or the end.
std::size_t ValueEnd(std::string_view t, std::size_t i, std::string_view stop) {
    if (i < t.size() && (t[i] == '\'' || t[i] == '"' || t[i] == '{')) {
        const char close = t[i] == '{' ? '}' : t[i];
        for (std::size_t j = i + 1; j < t.size(); ++j) {
            if (t[j] != close) continue;
            if (close != '}' && j + 1 < t.size() && t[j + 1] == close) {
                ++j; // a doubled quote stands for one
                continue;
            }
            return j + 1;
        }
        return t.size();
    }
    std::size_t j = i;
    while (j < t.size() && stop.find(t[j]) == std::string_view::npos) ++j;
    return j;
}

// Switches of start lines: the word after -su, -ek or -dk.
std::string MaskSwitches(std::string_view t) {
    std::string out;
    std::size_t i = 0;
    bool secret_next = false;
    while (i < t.size()) {
        if (std::isspace(static_cast<unsigned char>(t[i]))) {
            out.push_back(t[i++]);
            continue;
        }
        // A word ends at a blank or ';' (parameters may follow switches); quotes group blanks.
        std::size_t end = i;
        while (end < t.size() && !std::isspace(static_cast<unsigned char>(t[end])) && t[end] != ';') {
            if (t[end] == '"' || t[end] == '\'') end = ValueEnd(t, end, "");
            else ++end;
        }
        if (end == i) { // ';'
            out.push_back(t[i++]);
            secret_next = false;
            continue;
        }
        const std::string_view word = t.substr(i, end - i);
        if (secret_next) {
            out += kMask;
            secret_next = false;
        } else {
            out += word;
            secret_next = IsSecretSwitch(word);
        }
        i = end;
    }
    return out;
}

// Connection parameters: the value of a secret key, and the switches inside START= and DBS=.
std::string MaskParameters(std::string_view t) {
    std::string out;
    std::size_t i = 0;
    while (i < t.size()) {
        const std::size_t eq = t.find('=', i);
        const std::size_t semi = t.find(';', i);
        if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq)) {
            // No key here: copy up to the next separator.
            const std::size_t end = semi == std::string_view::npos ? t.size() : semi + 1;
            out.append(t.substr(i, end - i));
            i = end;
            continue;
        }
        const std::string_view key = Trim(t.substr(i, eq - i));
        out.append(t.substr(i, eq + 1 - i));
        std::size_t v = eq + 1;
        while (v < t.size() && t[v] != ';' && std::isspace(static_cast<unsigned char>(t[v]))) out.push_back(t[v++]);
        const std::size_t end = ValueEnd(t, v, ";");
        const std::string_view value = t.substr(v, end - v);
        if (IsSecretKey(key) && !value.empty()) out += kMask;
        else if (EqualNoCase(key, "START") || EqualNoCase(key, "STARTLINE") || EqualNoCase(key, "DBS") ||
                 EqualNoCase(key, "DATABASESWITCHES"))
            out += MaskSwitches(value);
        else
            out.append(value);
        i = end;
    }
    return out;
}

std::string Quote(std::string_view s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'') q.push_back('\'');
        q.push_back(c);
    }
    return q + "'";
}

// SQL: PASSWORD x, IDENTIFIED BY x, KEY 'x' (an encryption key), and the same in the statements
// string literals hold.
std::string MaskSql(std::string_view t, int depth) {
    std::vector<sql::Token> tokens;
    std::string ignored;
    if (sql::Tokenize(t, tokens, ignored) != 0) {
        // A message of the form "Label: text" (the debug messages name what they show that way).
        if (const auto colon = t.find(": "); colon != std::string_view::npos && colon > 0 &&
            std::all_of(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(colon),
                        [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == ' '; }))
            return std::string(t.substr(0, colon + 2)) + MaskSql(t.substr(colon + 2), depth);
        // Text that does not tokenize (an unterminated literal) is shown only up to a word that may
        // introduce a secret.
        std::string lower(t);
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::size_t cut = std::min({lower.find("password"), lower.find("identified"), lower.find("key")});
        if (cut == std::string::npos) return std::string(t);
        return std::string(t.substr(0, cut)) + std::string(kMask);
    }
    std::string out;
    std::size_t copied = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const sql::Token& tok = tokens[i];
        const sql::Token* next = i + 1 < tokens.size() ? &tokens[i + 1] : nullptr;
        // PASSWORD = x as well, unless the parameter pass masked it already.
        if (tok.IsWord("PASSWORD") && next && next->Is("=") && i + 2 < tokens.size() && !tokens[i + 2].Is("*") &&
            !tokens[i + 2].Is("**")) {
            ++i;
            next = &tokens[i + 1];
        }
        const bool secret_follows =
            next && !next->Is("=") &&
            (tok.IsWord("PASSWORD") || (tok.IsWord("BY") && i > 0 && tokens[i - 1].IsWord("IDENTIFIED")) ||
             (tok.IsWord("KEY") && next->type == sql::TokenType::String));
        if (secret_follows) {
            out.append(t.substr(copied, next->offset - copied));
            out += kMask;
            copied = next->offset + next->length;
            ++i;
            continue;
        }
        if (tok.type != sql::TokenType::String || depth >= kMaxDepth) continue;
        const std::string inner = Mask(tok.text, depth + 1);
        if (inner == tok.text) continue;
        out.append(t.substr(copied, tok.offset - copied));
        out += Quote(inner);
        copied = tok.offset + tok.length;
    }
    out.append(t.substr(copied));
    return out;
}

// The forms in this order: parameters first (so "PASSWORD=x" is read as a parameter, not as SQL's
// PASSWORD followed by "="), then switches, then SQL.
std::string Mask(std::string_view text, int depth) {
    return MaskSql(MaskSwitches(MaskParameters(text)), depth);
}

} // namespace

bool IsSecretKey(std::string_view key) {
    key = Trim(key);
    return EqualNoCase(key, "PWD") || EqualNoCase(key, "PASSWORD") || EqualNoCase(key, "DBKEY") ||
           EqualNoCase(key, "DATABASEKEY");
}

std::string MaskSecrets(std::string_view text) { return Mask(text, 0); }

} // namespace asaengine::server
