// Statements the engine itself carries out rather than SQLite: options, connection variables,
// CREATE DATABASE and users. They are lifted into Translation fields; only value expressions
// become SQLite text ("SELECT <expr>").
#include "engine/sql/Statements.h"

namespace asaengine::sql::detail {

int TranslateSet(Reader& r, std::string_view source, const Context& context, Translation& out,
                 std::string& message_arg) {
    const bool temporary = r.Accept("TEMPORARY");
    if (r.Accept("OPTION")) {
        // SET [TEMPORARY] OPTION [user. | PUBLIC.]name = [value]
        out.kind = StatementKind::SetOption;
        out.option.temporary = temporary;
        std::string first;
        if (!r.Name(first)) return r.Error(message_arg);
        if (r.AcceptOp(".")) {
            out.option.user = first;
            if (!r.Name(out.option.name)) return r.Error(message_arg);
        } else {
            out.option.name = first;
        }
        if (!r.AcceptOp("=")) return r.Error(message_arg);
        if (r.AtEnd()) return 0; // no value: the option returns to its default
        std::string value;
        if (r.AcceptOp("-")) value = "-";
        const Token* t = r.Peek();
        if (!t || !(t->type == TokenType::String || t->type == TokenType::Number || t->type == TokenType::Word ||
                    t->type == TokenType::Quoted))
            return r.Error(message_arg);
        if (!value.empty() && t->type != TokenType::Number) return r.Error(message_arg);
        value += t->text;
        ++r.pos;
        if (!r.AtEnd()) return r.Error(message_arg);
        out.option.value = std::move(value);
        return 0;
    }
    if (temporary) return r.Error(message_arg);
    // SET name = expression: a connection variable.
    if (!r.Name(out.variable.name)) return r.Error(message_arg);
    if (!r.AcceptOp("=")) return r.Error(message_arg);
    if (r.AtEnd()) return r.Error(message_arg);
    out.kind = StatementKind::SetVariable;
    out.variable.has_value = true;
    return TranslateTokens(source, r.tokens, r.pos, context, true, true, out, message_arg);
}

int TranslateCreateVariable(Reader& r, std::string_view source, const Context& context, Translation& out,
                            std::string& message_arg) {
    // CREATE [OR REPLACE] VARIABLE name type [{= | DEFAULT} expression]
    if (r.Accept("OR")) {
        r.Accept("REPLACE");
        out.variable.if_exists = true;
    }
    r.Accept("VARIABLE");
    out.kind = StatementKind::CreateVariable;
    if (!r.Name(out.variable.name)) return r.Error(message_arg);
    std::size_t type_from = r.pos;
    int depth = 0;
    while (!r.AtEnd()) {
        const Token& t = *r.Peek();
        if (depth == 0 && (t.Is("=") || t.IsWord("DEFAULT"))) break;
        if (t.Is("(")) ++depth;
        if (t.Is(")")) --depth;
        ++r.pos;
    }
    if (r.pos == type_from) return r.Error(message_arg);
    const Token& a = r.tokens[type_from];
    const Token& b = r.tokens[r.pos - 1];
    out.variable.type = std::string(source.substr(a.offset, b.offset + b.length - a.offset));
    if (!IsKnownTypeName(out.variable.type)) {
        message_arg = a.text;
        return -131;
    }
    if (r.AtEnd()) return 0;
    ++r.pos;
    if (r.AtEnd()) return r.Error(message_arg);
    out.variable.has_value = true;
    return TranslateTokens(source, r.tokens, r.pos, context, true, true, out, message_arg);
}

int TranslateDropVariable(Reader& r, Translation& out, std::string& message_arg) {
    out.kind = StatementKind::DropVariable;
    if (r.PeekWord("IF") && r.PeekWord("EXISTS", 1)) {
        r.pos += 2;
        out.variable.if_exists = true;
    }
    if (!r.Name(out.variable.name) || !r.AtEnd()) return r.Error(message_arg);
    return 0;
}

int TranslateCreateDatabase(Reader& r, Translation& out, std::string& message_arg) {
    // CREATE DATABASE 'file' [clauses...]: DBA USER and DBA PASSWORD are read; the clauses of page
    // size, collation, encryption, logs and the like do not apply to a SQLite file and are skipped.
    out.kind = StatementKind::CreateDatabase;
    const Token* f = r.Peek();
    if (!f || f->type != TokenType::String || f->text.empty()) return r.Error(message_arg);
    out.database.file = f->text;
    ++r.pos;
    bool have_password = false;
    while (!r.AtEnd()) {
        if (r.PeekWord("DBA") && r.PeekWord("USER", 1)) {
            r.pos += 2;
            if (!r.NameOrString(out.database.dba_user)) return r.Error(message_arg);
        } else if (r.PeekWord("DBA") && r.PeekWord("PASSWORD", 1)) {
            r.pos += 2;
            if (!r.NameOrString(out.database.dba_password)) {
                message_arg = "DBA PASSWORD"; // what stands there is no value, but may be meant as one
                return -131;
            }
            have_password = true;
        } else {
            ++r.pos;
        }
    }
    if (out.database.dba_user.empty()) out.database.dba_user = "DBA";
    if (!have_password) {
        // There is no built-in DBA password: the creator must give one.
        message_arg = "DBA PASSWORD";
        return -131;
    }
    return 0;
}

int TranslateUser(Reader& r, Translation& out, std::string& message_arg) {
    // A syntax error right at the password names the keyword before it, never the password.
    bool at_secret = false;
    auto read_password = [&]() -> bool {
        if (!r.Accept("IDENTIFIED")) return true;
        at_secret = true;
        if (!r.Accept("BY")) return false;
        if (!r.NameOrString(out.user.password)) return false;
        out.user.has_password = true;
        at_secret = false;
        return true;
    };
    auto fail = [&]() {
        if (at_secret) {
            message_arg = "IDENTIFIED";
            return -131;
        }
        return r.Error(message_arg);
    };
    if (r.Accept("CREATE")) {
        // CREATE USER name [IDENTIFIED BY password] [LOGIN POLICY ...]
        if (!r.Accept("USER")) return r.Error(message_arg);
        out.kind = StatementKind::CreateUser;
        if (!r.Name(out.user.name)) return r.Error(message_arg);
        if (!read_password()) return fail();
        if (r.PeekWord("LOGIN") && r.PeekWord("POLICY", 1)) {
            r.pos += 2;
            if (!r.Name(out.user.login_policy)) return r.Error(message_arg);
        }
        if (r.PeekWord("FORCE")) r.pos = r.tokens.size();
        return r.AtEnd() ? 0 : r.Error(message_arg);
    }
    auto authority = [&](StatementKind kind, const char* preposition) {
        // GRANT DBA|RESOURCE TO u [, v ...] / REVOKE ... FROM u: one user per statement here.
        out.kind = kind;
        out.user.authority = r.Peek()->IsWord("DBA") ? "DBA" : "RESOURCE";
        ++r.pos;
        if (!r.Accept(preposition)) return r.Error(message_arg);
        if (!r.Name(out.user.name)) return r.Error(message_arg);
        return r.AtEnd() ? 0 : r.Error(message_arg);
    };
    if (r.Accept("GRANT")) {
        if (r.PeekWord("DBA") || r.PeekWord("RESOURCE")) return authority(StatementKind::CreateUser, "TO");
        // GRANT CONNECT TO name [IDENTIFIED BY password]
        if (!r.Accept("CONNECT")) return SQLE_INVALID_STATEMENT_CODE;
        if (!r.Accept("TO")) return r.Error(message_arg);
        out.kind = StatementKind::CreateUser;
        out.user.grant_form = true;
        if (!r.Name(out.user.name)) return r.Error(message_arg);
        if (!read_password()) return fail();
        return r.AtEnd() ? 0 : r.Error(message_arg);
    }
    if (r.Accept("REVOKE")) {
        if (r.PeekWord("DBA") || r.PeekWord("RESOURCE")) return authority(StatementKind::DropUser, "FROM");
        if (!r.Accept("CONNECT")) return SQLE_INVALID_STATEMENT_CODE;
        if (!r.Accept("FROM")) return r.Error(message_arg);
    } else if (r.Accept("DROP")) {
        if (!r.Accept("USER")) return r.Error(message_arg);
    } else {
        return SQLE_INVALID_STATEMENT_CODE;
    }
    out.kind = StatementKind::DropUser;
    if (!r.Name(out.user.name)) return r.Error(message_arg);
    return r.AtEnd() ? 0 : r.Error(message_arg);
}

} // namespace asaengine::sql::detail

namespace asaengine::sql {

std::string MaskSecrets(std::string_view sa_text) {
    std::vector<Token> tokens;
    std::string ignored;
    if (Tokenize(sa_text, tokens, ignored) != 0) {
        // Text that does not tokenize is shown only up to a word that may introduce a secret.
        std::string lower;
        for (char c : sa_text) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        std::size_t cut = std::min(lower.find("password"), lower.find("identified"));
        if (cut == std::string::npos) return std::string(sa_text);
        return std::string(sa_text.substr(0, cut)) + "***";
    }
    std::string out;
    std::size_t copied = 0;
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        // PASSWORD x, IDENTIFIED BY x, and an encryption KEY 'x' of CREATE DATABASE.
        const bool secret_follows =
            tokens[i].IsWord("PASSWORD") || (tokens[i].IsWord("BY") && i > 0 && tokens[i - 1].IsWord("IDENTIFIED")) ||
            (tokens[i].IsWord("KEY") && tokens[i + 1].type == TokenType::String);
        if (!secret_follows) continue;
        const Token& s = tokens[i + 1];
        out += sa_text.substr(copied, s.offset - copied);
        out += "***";
        copied = s.offset + s.length;
    }
    out += sa_text.substr(copied);
    return out;
}

} // namespace asaengine::sql
