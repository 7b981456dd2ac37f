// Inside the front end: the per-statement translators Translate dispatches to, and the small
// reader over a statement's tokens they share.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/Tokenizer.h"
#include "engine/sql/Translate.h"

namespace asaengine::sql::detail {

constexpr int SQLE_INVALID_STATEMENT_CODE = -130;

// A read position in a statement's tokens.
struct Reader {
    const std::vector<Token>& tokens;
    std::size_t pos = 0;

    bool AtEnd() const { return pos >= tokens.size(); }
    const Token* Peek(std::size_t ahead = 0) const {
        return pos + ahead < tokens.size() ? &tokens[pos + ahead] : nullptr;
    }
    bool PeekWord(std::string_view w, std::size_t ahead = 0) const {
        const Token* t = Peek(ahead);
        return t && t->IsWord(w);
    }
    bool Accept(std::string_view w) {
        if (!PeekWord(w)) return false;
        ++pos;
        return true;
    }
    bool AcceptOp(std::string_view op) {
        const Token* t = Peek();
        if (!t || !t->Is(op)) return false;
        ++pos;
        return true;
    }
    // A name (word or quoted identifier); false without moving when none is next.
    bool Name(std::string& out) {
        const Token* t = Peek();
        if (!t || (t->type != TokenType::Word && t->type != TokenType::Quoted)) return false;
        out = t->text;
        ++pos;
        return true;
    }
    // A value as SQL Anywhere accepts it for user names and passwords: name or string literal.
    bool NameOrString(std::string& out) {
        const Token* t = Peek();
        if (!t || (t->type != TokenType::Word && t->type != TokenType::Quoted && t->type != TokenType::String))
            return false;
        out = t->text;
        ++pos;
        return true;
    }
    // -131 near the current token (or "" at the end).
    int Error(std::string& message_arg) const {
        message_arg = AtEnd() ? std::string() : tokens[pos].text;
        return -131;
    }
};

// Translates tokens [from, end) as an SQL statement (or, with select_prefix, as the value
// expression of "SELECT <expr>"), running all rewrites. Sets out.sqlite_sql and out.params.
int TranslateTokens(std::string_view source, const std::vector<Token>& tokens, std::size_t from,
                    const Context& context, bool resolve_variables, bool select_prefix, Translation& out,
                    std::string& message_arg);

// Engine statements (no SQLite text, or only a value expression).
int TranslateSet(Reader& r, std::string_view source, const Context& context, Translation& out,
                 std::string& message_arg);
int TranslateCreateVariable(Reader& r, std::string_view source, const Context& context, Translation& out,
                            std::string& message_arg);
int TranslateDropVariable(Reader& r, Translation& out, std::string& message_arg);
int TranslateCreateDatabase(Reader& r, Translation& out, std::string& message_arg);
int TranslateUser(Reader& r, Translation& out, std::string& message_arg);
// GRANT / REVOKE of privileges, EXECUTE, groups and authority lists (Grants.cpp); r at the verb.
int TranslatePermission(Reader& r, Translation& out, std::string& message_arg);
// CREATE / ALTER / DROP LOGIN POLICY and ALTER USER (Grants.cpp); r at the first word.
int TranslatePolicy(Reader& r, Translation& out, std::string& message_arg);

// SQL statements with table bookkeeping.
int TranslateCreateTable(std::string_view source, const std::vector<Token>& tokens, const Context& context,
                         Translation& out, std::string& message_arg);
int TranslateAlterTable(std::string_view source, std::vector<Token> tokens, const Context& context,
                        Translation& out, std::string& message_arg);

// CREATE DOMAIN | DATATYPE name [AS] type [NULL | NOT NULL] [DEFAULT value] [CHECK (condition)];
// r past CREATE.
int TranslateCreateDomain(Reader& r, std::string_view source, Translation& out, std::string& message_arg);

// Whether a declared type text names a data type the engine knows (the built-in names and their
// synonyms); "int4", "number" or a misspelt name do not.
bool IsKnownTypeName(std::string_view type_text);

// The types of CAST(v AS type) and CONVERT(type, v): a name that is no data type (a domain's
// included) is -131 near it.
int CheckCastTypes(const std::vector<Token>& tokens, std::string& message_arg);

// CAST(v AS d) and CONVERT(d, v) of a domain d: the domain's data type in place of its name.
void ExpandCastDomains(std::vector<Token>& tokens, const Context& context);
bool SplitDomainText(std::string_view definition, DomainDefinition& out);

// MERGE (Merge.cpp): the plan of SQLite statements that runs it.
int TranslateMerge(std::string_view source, const std::vector<Token>& tokens, const Context& context,
                   Translation& out, std::string& message_arg);

// LOAD TABLE and UNLOAD (Transfer.cpp).
int TranslateLoad(std::string_view source, const std::vector<Token>& tokens, const Context& context, Translation& out,
                  std::string& message_arg);
int TranslateUnload(std::string_view source, const std::vector<Token>& tokens, const Context& context,
                    Translation& out, std::string& message_arg);

// Procedures and functions (Routines.cpp).
bool IsRoutineDdl(const std::vector<Token>& tokens);
int TranslateRoutineDdl(std::string_view source, const std::vector<Token>& tokens, const Context& context,
                        Translation& out, std::string& message_arg);
int TranslateDropRoutine(const std::vector<Token>& tokens, const Context& context, Translation& out,
                         std::string& message_arg);
int TranslateCallStatement(std::string_view source, const std::vector<Token>& tokens, const Context& context,
                           Translation& out, std::string& message_arg);

// The object name at `pos` when it is [owner.]name: the name (and the owner), pos moved past it.
bool ObjectName(const std::vector<Token>& tokens, std::size_t& pos, const Context& context, std::string& name,
                std::string* owner = nullptr);

} // namespace asaengine::sql::detail
