// Procedures and functions in the front end: CREATE [OR REPLACE] / ALTER PROCEDURE|FUNCTION and
// DROP PROCEDURE|FUNCTION are lifted into fields (the procedure layer parses the text itself), and
// CALL in its forms ("CALL p(...)", "EXEC p ...", "? = CALL f(...)", named arguments p = v)
// becomes one SQLite SELECT that yields the values the call passes.
#include <string>
#include <vector>

#include "engine/sql/Statements.h"

namespace asaengine::sql::detail {

namespace {

// Builds a token that the client did not write. The caller passes the offset of a real token, so
// the made one still points into the source, and space_before keeps it separate from its
// neighbour.
Token Made(TokenType type, std::string text, std::size_t offset) {
    Token t;
    t.type = type;
    t.text = std::move(text);
    t.offset = offset;
    t.space_before = true;
    return t;
}

// Splits [from, to) at depth-0 commas.
std::vector<std::vector<Token>> SplitArguments(const std::vector<Token>& tokens, std::size_t from,
                                               std::size_t to) {
    // An empty range gives no arguments, but a comma always opens another one: "1,,2" gives three
    // with an empty middle, and a trailing comma leaves an empty last one. Commas inside
    // parentheses stay in their argument, so "1, g(2, 3)" gives two.
    std::vector<std::vector<Token>> out;
    if (from >= to) return out;
    out.emplace_back();
    int depth = 0;
    for (std::size_t i = from; i < to; ++i) {
        const Token& t = tokens[i];
        if (t.Is("(")) ++depth;
        if (t.Is(")")) --depth;
        if (depth == 0 && t.Is(",")) {
            out.emplace_back();
            continue;
        }
        out.back().push_back(t);
    }
    return out;
}

} // namespace

bool IsRoutineDdl(const std::vector<Token>& tokens) {
    std::size_t i = 1;
    if (tokens.empty()) return false;
    if (tokens[0].IsWord("CREATE")) {
        // Needing more than three tokens means the word after REPLACE exists; otherwise i stays at
        // 1, where OR matches neither keyword.
        if (tokens.size() > 3 && tokens[1].IsWord("OR") && tokens[2].IsWord("REPLACE")) i = 3;
    } else if (!tokens[0].IsWord("ALTER")) {
        return false;
    }
    return i < tokens.size() && (tokens[i].IsWord("PROCEDURE") || tokens[i].IsWord("FUNCTION"));
}

int TranslateRoutineDdl(std::string_view source, const std::vector<Token>& tokens, const Context& context,
                        Translation& out, std::string& message_arg) {
    // Expects a statement that IsRoutineDdl accepted: the PROCEDURE or FUNCTION word is stepped
    // over without a check. Nothing after the name is examined here.
    Reader r{tokens, 1};
    out.kind = StatementKind::CreateProcedure;
    out.source = std::string(source);
    if (tokens[0].IsWord("ALTER")) {
        // ALTER shares the CreateProcedure kind; must_exist is what tells it from CREATE OR
        // REPLACE.
        out.routine.replace = out.routine.must_exist = true;
    } else if (r.Accept("OR")) {
        r.Accept("REPLACE");
        out.routine.replace = true;
    }
    out.routine.is_function = r.PeekWord("FUNCTION");
    ++r.pos;
    // ObjectName advances a copy, so on failure r still stands at the start of the name and the
    // error is reported there.
    std::size_t p = r.pos;
    if (!ObjectName(tokens, p, context, out.procedure, &out.owner)) return r.Error(message_arg);
    return 0;
}

int TranslateDropRoutine(const std::vector<Token>& tokens, const Context& context, Translation& out,
                         std::string& message_arg) {
    Reader r{tokens, 1};
    out.kind = StatementKind::DropProcedure;
    out.routine.is_function = r.PeekWord("FUNCTION");
    ++r.pos;
    // Both words are needed, so a lone IF is left to be read as the name.
    if (r.PeekWord("IF") && r.PeekWord("EXISTS", 1)) {
        r.pos += 2;
        out.routine.if_exists = true;
    }
    std::size_t p = r.pos;
    if (!ObjectName(tokens, p, context, out.procedure, &out.owner)) return r.Error(message_arg);
    r.pos = p;
    // Unlike the CREATE form, nothing may follow the name; a leftover token is reported as the
    // error.
    return r.AtEnd() ? 0 : r.Error(message_arg);
}

int TranslateCallStatement(std::string_view source, const std::vector<Token>& tokens, const Context& context,
                           Translation& out, std::string& message_arg) {
    Reader r{tokens, 0};
    out.kind = StatementKind::Call;
    // The SELECT is built as tokens: first the return value's place, then one item per argument,
    // so argument k (from 0) is always column k + 1.
    std::vector<Token> select{Made(TokenType::Word, "SELECT", tokens[0].offset)};
    if (tokens[0].type == TokenType::Param) {
        // "? = CALL f(...)": the return value's place comes first, as the client describes it.
        out.call_returns = true;
        select.push_back(tokens[0]);
        r.pos = 2;
    } else {
        // NULL holds the first column when no return value is asked for, keeping the argument
        // columns where they are in the other form.
        select.push_back(Made(TokenType::Word, "NULL", tokens[0].offset));
    }
    const bool exec = r.PeekWord("EXEC") || r.PeekWord("EXECUTE");
    ++r.pos; // CALL / EXEC / EXECUTE
    std::size_t p = r.pos;
    if (!ObjectName(tokens, p, context, out.procedure, &out.owner)) return r.Error(message_arg);
    r.pos = p;
    // Without parentheses the arguments run to the end of the statement, which only EXEC and
    // EXECUTE allow; a CALL must then end after the name, leaving an empty range.
    std::size_t from = r.pos, to = tokens.size();
    if (r.AcceptOp("(")) {
        // Starts at 1 because the opening parenthesis is already consumed. In "p(g(1))" the depth
        // goes 2, 1, 0, and i stops at the outer closing one.
        int depth = 1;
        std::size_t i = r.pos;
        for (; i < tokens.size(); ++i) {
            if (tokens[i].Is("(")) ++depth;
            if (tokens[i].Is(")") && --depth == 0) break;
        }
        if (i >= tokens.size()) {
            message_arg.clear();
            return -131;
        }
        if (i + 1 != tokens.size()) {
            message_arg = tokens[i + 1].text;
            return -131;
        }
        from = r.pos;
        to = i;
    } else if (!exec && !r.AtEnd()) {
        return r.Error(message_arg);
    }
    // Both run parallel to out.call_args, one entry per argument, and are read again once the
    // whole SELECT is translated.
    std::vector<std::size_t> counts;
    std::vector<bool> exact;
    for (auto& arg : SplitArguments(tokens, from, to)) {
        Translation::CallArg a;
        // Transact-SQL marks an argument that takes an OUTPUT parameter's value back.
        if (exec && arg.size() >= 2 && (arg.back().IsWord("OUTPUT") || arg.back().IsWord("OUT"))) arg.pop_back();
        // A leading "name =" is always taken as a named argument, never as a comparison. Three
        // tokens are required, so a value remains after the erase.
        if (arg.size() >= 3 && (arg[0].type == TokenType::Word || arg[0].type == TokenType::Quoted) &&
            arg[1].Is("=")) {
            a.name = arg[0].text;
            if (!a.name.empty() && a.name[0] == '@') a.name.erase(0, 1);
            arg.erase(arg.begin(), arg.begin() + 2);
        }
        if (arg.empty()) {
            message_arg.assign(1, ',');
            return -131;
        }
        // How many parameters the argument contributes tells which of them are its own.
        Translation alone;
        // A trial translation of this argument by itself; only its parameters are used, its SQL is
        // dropped.
        alone.kind = StatementKind::Call;
        if (const int rc = TranslateTokens(source, arg, 0, context, true, true, alone, message_arg); rc != 0)
            return rc;
        counts.push_back(alone.params.size());
        // True only for a bare host parameter; "? + 1" also contributes one parameter but gets no
        // place.
        exact.push_back(arg.size() == 1 && arg[0].type == TokenType::Param);
        if (arg.size() == 1 && alone.params.size() == 1 &&
            alone.params[0].kind == HostRef::ConnectionVariable)
            a.variable = alone.params[0].name;
        out.call_args.push_back(std::move(a));
        select.push_back(Made(TokenType::Op, ",", arg[0].offset));
        select.insert(select.end(), arg.begin(), arg.end());
    }
    // This pass fills out.sqlite_sql and out.params for the whole call, numbering the parameters
    // across all arguments.
    if (const int rc = TranslateTokens(source, select, 0, context, true, false, out, message_arg); rc != 0)
        return rc;
    // The parameters of argument k follow those of the arguments before it.
    std::size_t next = out.call_returns ? 1 : 0;
    // For "? = CALL f(?, a + ?, ?)" with a being a column-like name that adds no parameter, counts
    // are 1, 1, 1 and next starts at 1: the first argument gets place 1, the second none, the
    // third place 3. next advances for every argument, placed or not.
    for (std::size_t k = 0; k < out.call_args.size(); ++k) {
        if (exact[k] && counts[k] == 1) out.call_args[k].place = static_cast<int>(next);
        next += counts[k];
    }
    return 0;
}

} // namespace asaengine::sql::detail
