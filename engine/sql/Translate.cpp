// Translate: classifies a statement by its first words and hands it to the translator of its kind.
// Ordinary SQL goes through the tree rewrites; engine statements are lifted into Translation fields.
#include "engine/sql/Translate.h"

#include <new>

#include "engine/sql/ParamTargets.h"
#include "engine/sql/Rewrite.h"
#include "engine/sql/RewriteDetail.h"
#include "engine/sql/Statements.h"
#include "engine/sql/Tree.h"

namespace asaengine::sql {

namespace detail {

namespace {

// Makes a token that is not in the source text. Its length is 0, and the offset is borrowed from a
// neighbouring token so that it still refers to a place in the source.
Token WordToken(std::string_view text, std::size_t offset) {
    Token t;
    t.type = TokenType::Word;
    t.text = std::string(text);
    t.offset = offset;
    t.length = 0;
    t.space_before = true;
    return t;
}

// Cuts "FOR UPDATE [OF ...]" and "FOR READ ONLY" off the end of a query: SQLite has no such
// clause; the cursor's options carry what they mean.
void StripForClause(std::vector<Token>& tokens, Translation& out) {
    // Only a FOR outside parentheses counts, so one inside a subquery or a function call is left
    // alone. The loop stops before the last token because FOR needs a word after it.
    int depth = 0;
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        if (tokens[i].Is("(")) ++depth;
        if (tokens[i].Is(")")) --depth;
        if (depth == 0 && tokens[i].IsWord("FOR")) {
            if (tokens[i + 1].IsWord("UPDATE")) {
                out.for_update = true;
            } else if (tokens[i + 1].IsWord("READ") && i + 2 < tokens.size() &&
                       (tokens[i + 2].IsWord("ONLY") || tokens[i + 2].IsWord("WRITE"))) {
                out.read_only = tokens[i + 2].IsWord("ONLY");
                out.for_update = !out.read_only;
            } else {
                // Some other FOR: the scan goes on, and a FOR UPDATE further right is still found.
                continue;
            }
            // Drops everything from FOR to the end, including a column list after OF.
            tokens.resize(i);
            return;
        }
    }
}

// Takes the tokens by value because the FOR clause is cut from them. That has to come before
// TranslateTokens, which would otherwise carry the clause into the SQLite text.
int TranslateQuery(std::string_view source, std::vector<Token> tokens, const Context& context,
                   Translation& out, std::string& message_arg) {
    out.kind = StatementKind::Query;
    StripForClause(tokens, out);
    return TranslateTokens(source, tokens, 0, context, true, false, out, message_arg);
}

Token OpToken(std::string_view text, std::size_t offset) {
    Token t = WordToken(text, offset);
    t.type = TokenType::Op;
    return t;
}

// INSERT INTO t [(columns)] ON EXISTING ERROR | UPDATE | SKIP ...: the clause comes out of the
// tokens and `clause` is what the SQLite text gets at its end (an upsert on the primary key).
// -118 when the table has no primary key.
int OnExisting(std::vector<Token>& tokens, std::size_t after_table, const Context& context, const std::string& table,
               std::string& clause, std::string& message_arg) {
    // q starts just after the table name and moves past the column list, if there is one, to where
    // ON EXISTING would stand. The names in the list are collected on the way, since an upsert has
    // to set each of them.
    std::size_t q = after_table;
    std::vector<std::string> columns;
    if (q < tokens.size() && tokens[q].Is("(")) {
        int depth = 0;
        for (; q < tokens.size(); ++q) {
            if (tokens[q].Is("(")) ++depth;
            // The depth goes down only on a closing parenthesis. The one that brings it to 0 ends
            // the list, and the ++q below steps over it. If the list is never closed, q ends
            // beyond the tokens and the next check returns.
            if (tokens[q].Is(")") && --depth == 0) break;
            if (depth == 1 && (tokens[q].type == TokenType::Word || tokens[q].type == TokenType::Quoted))
                columns.push_back(tokens[q].text);
        }
        ++q;
    }
    // An ordinary INSERT leaves here with its tokens untouched and an empty clause. The bound
    // guarantees that the mode word at q + 2 exists.
    if (!(q + 2 < tokens.size() && tokens[q].IsWord("ON") && tokens[q + 1].IsWord("EXISTING"))) return 0;
    const Token& mode = tokens[q + 2];
    if (!(mode.IsWord("ERROR") || mode.IsWord("UPDATE") || mode.IsWord("SKIP"))) {
        message_arg = mode.text;
        return -131;
    }
    // Both flags are read before the erase, because mode refers to an element of tokens and would
    // not be valid afterwards.
    const bool skip = mode.IsWord("SKIP"), update = mode.IsWord("UPDATE");
    tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(q), tokens.begin() + static_cast<std::ptrdiff_t>(q + 3));
    // Without a primary_key callback the table counts as one without a key. The -118 applies to ON
    // EXISTING ERROR as well, since the mode is looked at later.
    const std::vector<std::string> key = context.primary_key ? context.primary_key(table) : std::vector<std::string>{};
    if (key.empty()) {
        message_arg = table;
        return -118;
    }
    if (!skip && !update) return 0; // ERROR: a row with that key already there is the usual error
    // Without a column list the INSERT fills the table's columns, so their names come from the
    // context.
    if (columns.empty() && context.columns_of) columns = context.columns_of(table);
    std::string target;
    for (const std::string& k : key) target += (target.empty() ? "" : ", ") + QuoteIdentifier(k);
    // For INSERT INTO t (id, name) ON EXISTING UPDATE with the key id, the clause becomes ON
    // CONFLICT (id) DO UPDATE SET id = excluded.id, name = excluded.name. Here excluded is
    // SQLite's name for the row that could not be inserted.
    clause = " ON CONFLICT (" + target + ") DO ";
    if (skip) {
        clause += "NOTHING";
    } else {
        std::string set;
        for (const std::string& c : columns)
            set += (set.empty() ? "" : ", ") + QuoteIdentifier(c) + " = excluded." + QuoteIdentifier(c);
        // With no column known, SET would have nothing after it and SQLite could not parse the
        // clause, so it becomes DO NOTHING.
        clause += set.empty() ? "NOTHING" : "UPDATE SET " + set;
    }
    // A SELECT as the source reads ON as part of its joins: it becomes a subquery with a WHERE.
    if (q < tokens.size() && !tokens[q].IsWord("VALUES") && !tokens[q].IsWord("DEFAULT")) {
        const std::size_t off = tokens[q].offset;
        // INSERT INTO t SELECT a FROM b becomes INSERT INTO t SELECT * FROM (SELECT a FROM b)
        // WHERE true. With the WHERE in place, SQLite's parser cannot take the ON of ON CONFLICT
        // for a join condition. VALUES and DEFAULT have no joins and need no wrapping.
        tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(q),
                      {WordToken("SELECT", off), OpToken("*", off), WordToken("FROM", off), OpToken("(", off)});
        const std::size_t end = tokens.empty() ? 0 : tokens.back().offset;
        tokens.push_back(OpToken(")", end));
        tokens.push_back(WordToken("WHERE", end));
        tokens.push_back(WordToken("true", end));
    }
    return 0;
}

// Brings the statement to a form in which tokens[pos] starts the target's name, whatever optional
// words were written, and records kind and table in out. The kind must be set before
// TranslateTokens runs, because the rewrites depend on it.
int TranslateDml(std::string_view source, std::vector<Token> tokens, const Context& context,
                 Translation& out, std::string& message_arg) {
    std::size_t pos = 1;
    // UPDATE|DELETE TOP n [START AT m]: the target follows.
    if (!tokens[0].IsWord("INSERT") && tokens.size() > 2 && tokens[1].IsWord("TOP")) {
        // Index of the token after TOP n. In DELETE TOP 5 START AT 10 FROM t, the words START AT
        // 10 take up 3 to 5, so the position becomes 6.
        pos = 3;
        if (tokens.size() > 5 && tokens[3].IsWord("START") && tokens[4].IsWord("AT")) pos = 6;
    }
    if (tokens[0].IsWord("INSERT")) {
        out.kind = StatementKind::Insert;
        // INTO is optional in the source but required by SQLite, so a missing one is added. Either
        // way tokens[pos] is then INTO, and the increment below steps over it.
        if (pos < tokens.size() && !tokens[pos].IsWord("INTO"))
            tokens.insert(tokens.begin() + 1, WordToken("INTO", tokens[pos].offset));
        ++pos;
    } else if (tokens[0].IsWord("DELETE")) {
        out.kind = StatementKind::Delete;
        // The same for FROM, which SQLite requires after DELETE. It goes in at pos, after a TOP
        // clause if there is one.
        if (pos < tokens.size() && !tokens[pos].IsWord("FROM"))
            tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(pos), WordToken("FROM", tokens[pos].offset));
        ++pos;
    } else {
        out.kind = StatementKind::Update;
    }
    // p runs on past the name while pos stays at its start, where an error is reported. OnExisting
    // then continues from p.
    std::size_t p = pos;
    if (!ObjectName(tokens, p, context, out.table)) {
        Reader r{tokens, pos};
        return r.Error(message_arg);
    }
    std::string on_existing;
    if (out.kind == StatementKind::Insert)
        if (const int rc = OnExisting(tokens, p, context, out.table, on_existing, message_arg); rc != 0) return rc;
    const int rc = TranslateTokens(source, tokens, 0, context, true, false, out, message_arg);
    // Appended after rendering, because the clause is already SQLite text and must not pass
    // through the rewrites. It is empty unless the statement is an INSERT with ON EXISTING.
    if (rc == 0) out.sqlite_sql += on_existing;
    return rc;
}

// name_pos is the index of the view's name; the original text is kept in out.source beside the
// translated one. Unlike queries and DML, the statement is translated with resolve_variables off,
// as a view is stored and outlives the variables of a connection.
int TranslateCreateView(std::string_view source, std::vector<Token> tokens, std::size_t name_pos,
                        const Context& context, Translation& out, std::string& message_arg) {
    out.kind = StatementKind::Ddl;
    out.ddl = DdlKind::CreateView;
    out.source = std::string(source);
    std::size_t p = name_pos;
    if (!ObjectName(tokens, p, context, out.table, &out.owner)) {
        Reader r{tokens, name_pos};
        return r.Error(message_arg);
    }
    std::size_t n = tokens.size();
    // SQLite has no WITH CHECK OPTION, so it is cut when it ends the statement. Testing n >= 3
    // first keeps the unsigned subtractions from wrapping around.
    if (n >= 3 && tokens[n - 3].IsWord("WITH") && tokens[n - 2].IsWord("CHECK") && tokens[n - 1].IsWord("OPTION"))
        tokens.resize(n - 3);
    return TranslateTokens(source, tokens, 0, context, false, false, out, message_arg);
}

// Copies the tokens SQLite understands into kept, then reads the index and table names from there.
// The same kept tokens are translated, so parsing and output agree.
int TranslateCreateIndex(std::string_view source, std::vector<Token> tokens, const Context& context,
                         Translation& out, std::string& message_arg) {
    out.kind = StatementKind::Ddl;
    out.ddl = DdlKind::CreateIndex;
    // SQLite knows neither clustering nor dbspaces.
    std::vector<Token> kept;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        // IsWord matches unquoted words only, so an index or column written as "clustered" in
        // quotes is kept.
        if (tokens[i].IsWord("CLUSTERED") || tokens[i].IsWord("NONCLUSTERED")) continue;
        // The dbspace clause is recognised by its place: IN as the last token but one, right after
        // the closing parenthesis of the column list.
        if (tokens[i].IsWord("IN") && i + 2 == tokens.size() && !kept.empty() && kept.back().Is(")")) break;
        kept.push_back(tokens[i]);
    }
    Reader r{kept, 1};
    r.Accept("UNIQUE");
    if (!r.Accept("INDEX")) return r.Error(message_arg);
    // Skipped only to reach the name. The three words stay in kept, and SQLite handles them
    // itself.
    if (r.PeekWord("IF") && r.PeekWord("NOT", 1) && r.PeekWord("EXISTS", 2)) r.pos += 3;
    if (!r.Name(out.index_name)) return r.Error(message_arg);
    if (!r.Accept("ON")) return r.Error(message_arg);
    std::size_t p = r.pos;
    if (!ObjectName(kept, p, context, out.table, &out.owner)) return r.Error(message_arg);
    return TranslateTokens(source, kept, 0, context, false, false, out, message_arg);
}

// Sorts out what is being dropped. Variables and users go to their own translators, domains become
// fields of out.domain without SQLite text, and tables, views and indexes end in a DROP statement
// built from the parsed name. PROCEDURE, FUNCTION and LOGIN do not arrive here, as Dispatch takes
// them first.
int TranslateDrop(std::string_view source, std::vector<Token> tokens, const Context& context,
                  Translation& out, std::string& message_arg) {
    Reader r{tokens, 1};
    if (r.PeekWord("VARIABLE")) {
        ++r.pos;
        return TranslateDropVariable(r, out, message_arg);
    }
    if (r.PeekWord("USER")) {
        // TranslateUser also serves CREATE USER and GRANT CONNECT, so it has to start at the verb.
        r.pos = 0;
        return TranslateUser(r, out, message_arg);
    }
    out.kind = StatementKind::Ddl;
    if (r.Accept("DOMAIN") || r.Accept("DATATYPE")) {
        // DROP DOMAIN [IF EXISTS] name: the record goes; columns made with it keep its type.
        out.ddl = DdlKind::DropDomain;
        if (r.PeekWord("IF") && r.PeekWord("EXISTS", 1)) {
            r.pos += 2;
            out.domain.if_exists = true;
        }
        if (!r.Name(out.domain.name) || !r.AtEnd()) return r.Error(message_arg);
        out.source = std::string(source);
        return 0;
    }
    // Looked at before the Accept calls below consume the word, because the rest of the method
    // still needs to know it.
    const bool index = r.PeekWord("INDEX");
    if (r.Accept("TABLE")) {
        out.ddl = DdlKind::DropTable;
    } else if (r.Accept("VIEW")) {
        out.ddl = DdlKind::DropView;
    } else if (r.Accept("INDEX")) {
        out.ddl = DdlKind::DropIndex;
    } else {
        out.kind = StatementKind::Other;
        return SQLE_INVALID_STATEMENT_CODE;
    }
    const bool if_exists = r.PeekWord("IF") && r.PeekWord("EXISTS", 1);
    if (if_exists) r.pos += 2;
    // [owner.][table.]name: SQLite names an index alone, SQL Anywhere may name it after its table.
    std::vector<std::string> parts;
    std::string part;
    if (!r.Name(part)) return r.Error(message_arg);
    parts.push_back(part);
    while (r.AcceptOp(".")) {
        if (!r.Name(part)) return r.Error(message_arg);
        parts.push_back(part);
    }
    if (!r.AtEnd()) return r.Error(message_arg);
    if (index) {
        // The last part is the index and the one before it the table: DROP INDEX dba.t.ix gives
        // index_name ix and table t, and the owner is not used.
        out.index_name = parts.back();
        if (parts.size() >= 2) out.table = parts[parts.size() - 2];
    } else {
        out.table = parts.back();
        // A table or view has at most an owner in front, so three parts are an error.
        if (parts.size() > 2) return r.Error(message_arg);
    }
    (void)context;
    (void)source;
    // Only the bare name is written. SQLite would read a prefix such as dba. as the name of an
    // attached database.
    out.sqlite_sql = std::string("DROP ") + (out.ddl == DdlKind::DropTable  ? "TABLE "
                                             : out.ddl == DdlKind::DropView ? "VIEW "
                                                                            : "INDEX ") +
                     (if_exists ? "IF EXISTS " : "") + QuoteIdentifier(index ? out.index_name : out.table);
    return 0;
}

// COMMIT, ROLLBACK and BEGIN TRANSACTION are returned as a kind with no SQLite text, while the
// savepoint statements are returned as text with the kind Other. Words left over after a complete
// statement are an error.
int TranslateTransaction(std::vector<Token> tokens, Translation& out, std::string& message_arg) {
    Reader r{tokens, 0};
    if (r.Accept("COMMIT")) {
        out.kind = StatementKind::Commit;
        if (!r.Accept("WORK")) {
            std::string name;
            // The transaction name is optional and is not kept. The result of Name can be ignored
            // because AtEnd below catches a token that is no name.
            if (r.Accept("TRAN") || r.Accept("TRANSACTION")) r.Name(name);
        }
        return r.AtEnd() ? 0 : r.Error(message_arg);
    }
    if (r.Accept("ROLLBACK")) {
        if (r.PeekWord("TO")) {
            // ROLLBACK TO SAVEPOINT name: SQLite has it as written.
            out.kind = StatementKind::Other;
            r.Accept("TO");
            // SAVEPOINT may be left out in the source; the text for SQLite is written in full
            // either way.
            r.Accept("SAVEPOINT");
            std::string name;
            if (!r.Name(name) || !r.AtEnd()) return r.Error(message_arg);
            out.sqlite_sql = "ROLLBACK TO SAVEPOINT " + QuoteIdentifier(name);
            return 0;
        }
        out.kind = StatementKind::Rollback;
        if (!r.Accept("WORK")) {
            std::string name;
            if (r.Accept("TRAN") || r.Accept("TRANSACTION")) r.Name(name);
        }
        return r.AtEnd() ? 0 : r.Error(message_arg);
    }
    if (r.Accept("BEGIN")) {
        // A BEGIN without TRAN or TRANSACTION opens a compound statement, which Translate has
        // already returned as a batch before it calls Dispatch.
        if (!(r.Accept("TRAN") || r.Accept("TRANSACTION"))) return SQLE_INVALID_STATEMENT_CODE;
        std::string name;
        r.Name(name);
        out.kind = StatementKind::BeginTransaction;
        return r.AtEnd() ? 0 : r.Error(message_arg);
    }
    if (r.Accept("SAVEPOINT") || (r.Accept("RELEASE") && r.Accept("SAVEPOINT"))) {
        // Read from the first token, because the reader has moved on and no longer shows which
        // verb it accepted.
        const bool release = tokens[0].IsWord("RELEASE");
        // SAVEPOINT and RELEASE SAVEPOINT share this default, so a release without a name matches
        // a savepoint without one.
        std::string name = "sa_savepoint";
        if (!r.AtEnd() && !r.Name(name)) return r.Error(message_arg);
        if (!r.AtEnd()) return r.Error(message_arg);
        out.kind = StatementKind::Other;
        out.sqlite_sql = (release ? "RELEASE SAVEPOINT " : "SAVEPOINT ") + QuoteIdentifier(name);
        return 0;
    }
    return SQLE_INVALID_STATEMENT_CODE;
}

// Needs at least one token, which Translate checks before the call. The tests run from top to
// bottom, and some special forms must come before the general one with the same verb. The
// reference `first` points into tokens, so nothing may use it once tokens has been moved; the
// branches that move it return at once.
int Dispatch(std::string_view source, std::vector<Token> tokens, const Context& context, Translation& out,
             std::string& message_arg) {
    const Token& first = tokens[0];
    if (first.IsWord("SELECT") || first.IsWord("WITH") || first.Is("("))
        return TranslateQuery(source, std::move(tokens), context, out, message_arg);
    if (first.IsWord("INSERT") || first.IsWord("UPDATE") || first.IsWord("DELETE"))
        return TranslateDml(source, std::move(tokens), context, out, message_arg);
    if (first.IsWord("MERGE")) return TranslateMerge(source, tokens, context, out, message_arg);
    if (first.IsWord("LOAD")) return TranslateLoad(source, tokens, context, out, message_arg);
    if (first.IsWord("UNLOAD")) return TranslateUnload(source, tokens, context, out, message_arg);
    if (first.IsWord("CREATE")) {
        // Starts at the word after CREATE, which decides the translator. Some branches only peek
        // at that word and others consume it, depending on where the translator called expects the
        // reader to stand.
        Reader r{tokens, 1};
        if (r.PeekWord("TABLE") || (r.PeekWord("GLOBAL") || r.PeekWord("LOCAL")))
            return TranslateCreateTable(source, tokens, context, out, message_arg);
        if (r.PeekWord("VIEW")) return TranslateCreateView(source, std::move(tokens), 2, context, out, message_arg);
        if (r.PeekWord("INDEX") || r.PeekWord("UNIQUE") || r.PeekWord("CLUSTERED") || r.PeekWord("NONCLUSTERED"))
            return TranslateCreateIndex(source, std::move(tokens), context, out, message_arg);
        if (r.PeekWord("VARIABLE") || (r.PeekWord("OR") && r.PeekWord("REPLACE", 1) && r.PeekWord("VARIABLE", 2)))
            return TranslateCreateVariable(r, source, context, out, message_arg);
        if (r.Accept("DATABASE")) return TranslateCreateDatabase(r, out, message_arg);
        if (r.Accept("DOMAIN") || r.Accept("DATATYPE")) return TranslateCreateDomain(r, source, out, message_arg);
        if (r.PeekWord("USER")) {
            // Back to the verb, because the translator called here also handles statements with
            // other first words.
            r.pos = 0;
            return TranslateUser(r, out, message_arg);
        }
        if (r.PeekWord("LOGIN")) {
            r.pos = 0;
            return TranslatePolicy(r, out, message_arg);
        }
        return SQLE_INVALID_STATEMENT_CODE;
    }
    if (first.IsWord("DECLARE") && tokens.size() > 3 && tokens[1].IsWord("LOCAL") && tokens[2].IsWord("TEMPORARY") &&
        tokens[3].IsWord("TABLE")) {
        // DECLARE LOCAL TEMPORARY TABLE is CREATE LOCAL TEMPORARY TABLE by another name.
        tokens[0].text = "CREATE";
        // Since the first word was changed in the tokens themselves, the translator sees an
        // ordinary CREATE. The source text still has the original wording.
        return TranslateCreateTable(source, tokens, context, out, message_arg);
    }
    if (first.IsWord("TRUNCATE") && tokens.size() >= 3 && tokens[1].IsWord("TABLE")) {
        // TRUNCATE TABLE t deletes every row; SQLite's DELETE without WHERE does it as fast.
        out.kind = StatementKind::Delete;
        std::size_t p = 2;
        // Nothing may follow the name. If something does, p is the index of that surplus token and
        // the error is reported there.
        if (!ObjectName(tokens, p, context, out.table) || p != tokens.size()) {
            Reader r{tokens, p};
            return r.Error(message_arg);
        }
        out.sqlite_sql = "DELETE FROM " + QuoteIdentifier(out.table);
        return 0;
    }
    // Must come before the general DROP below, since TranslateDrop knows no routines and would
    // return the invalid statement code.
    if (first.IsWord("DROP") && tokens.size() > 1 && (tokens[1].IsWord("PROCEDURE") || tokens[1].IsWord("FUNCTION")))
        return TranslateDropRoutine(tokens, context, out, message_arg);
    // Covers DROP LOGIN, ALTER LOGIN and ALTER USER. DROP USER is left out on purpose of the
    // condition and reaches TranslateUser by way of TranslateDrop. For ALTER this has to stand
    // before the branch below, which accepts nothing but TABLE.
    if ((first.IsWord("DROP") || first.IsWord("ALTER")) && tokens.size() > 1 &&
        (tokens[1].IsWord("LOGIN") || (first.IsWord("ALTER") && tokens[1].IsWord("USER")))) {
        Reader r{tokens, 0};
        return TranslatePolicy(r, out, message_arg);
    }
    if (first.IsWord("DROP")) return TranslateDrop(source, std::move(tokens), context, out, message_arg);
    if (first.IsWord("ALTER")) {
        if (tokens.size() < 2 || !tokens[1].IsWord("TABLE")) return SQLE_INVALID_STATEMENT_CODE;
        return TranslateAlterTable(source, std::move(tokens), context, out, message_arg);
    }
    if (first.IsWord("COMMIT") || first.IsWord("ROLLBACK") || first.IsWord("BEGIN") || first.IsWord("SAVEPOINT") ||
        first.IsWord("RELEASE"))
        return TranslateTransaction(std::move(tokens), out, message_arg);
    if (first.IsWord("SET")) {
        Reader r{tokens, 1};
        return TranslateSet(r, source, context, out, message_arg);
    }
    if (first.IsWord("GRANT") || first.IsWord("REVOKE")) {
        Reader r{tokens, 0};
        // GRANT CONNECT and a single DBA or RESOURCE authority change the user table itself;
        // everything else is a privilege, a group or a list of authorities.
        const bool user_form = tokens.size() > 1 && (tokens[1].IsWord("CONNECT") ||
                                                     ((tokens[1].IsWord("DBA") || tokens[1].IsWord("RESOURCE")) &&
                                                      tokens.size() == 4));
        // The count of four tokens picks out a single authority for a single user: GRANT DBA TO
        // bob has four and goes to TranslateUser, GRANT DBA, RESOURCE TO bob has six and goes to
        // TranslatePermission.
        return user_form ? TranslateUser(r, out, message_arg) : TranslatePermission(r, out, message_arg);
    }
    if (first.IsWord("CALL") || first.IsWord("EXEC") || first.IsWord("EXECUTE") ||
        (first.type == TokenType::Param && tokens.size() > 2 && tokens[1].Is("=") &&
         (tokens[2].IsWord("CALL") || tokens[2].IsWord("EXEC") || tokens[2].IsWord("EXECUTE"))))
        return TranslateCallStatement(source, tokens, context, out, message_arg);
    return SQLE_INVALID_STATEMENT_CODE;
}

} // namespace

// The path shared by queries, DML, views and indexes: copy the tokens from `from` on, check the
// casts, build a tree, rewrite it in place and render it. out.kind must be set beforehand, because
// it selects the steps that apply. With select_prefix a SELECT is put in front, so that a bare
// expression can be translated as a query.
int TranslateTokens(std::string_view source, const std::vector<Token>& tokens, std::size_t from,
                    const Context& context, bool resolve_variables, bool select_prefix, Translation& out,
                    std::string& message_arg) {
    std::vector<Token> part;
    if (select_prefix) part.push_back(WordToken("SELECT", from < tokens.size() ? tokens[from].offset : 0));
    // A `from` beyond the end is limited to the size, which gives an empty range and leads to the
    // -131 below.
    part.insert(part.end(), tokens.begin() + static_cast<std::ptrdiff_t>(std::min(from, tokens.size())),
                tokens.end());
    // With the prefix, a size of 1 means that only the added SELECT is there and no expression
    // follows it.
    if (part.empty() || (select_prefix && part.size() == 1)) {
        message_arg.clear();
        return -131;
    }
    ExpandCastDomains(part, context);
    if (int rc = CheckCastTypes(part, message_arg)) return rc;
    Nodes tree;
    if (int rc = BuildTree(part, tree, message_arg)) return rc;
    // The environment holds pointers to part, to out.params and to the context, so it must not
    // outlive this call.
    RewriteEnv env{&context, &out.params, resolve_variables, &part, nullptr};
    RewriteNames(tree, env);
    if (int rc = ResolveJoins(tree, context, message_arg)) return rc;
    // DDL skips this block, as it has no parameters or literals that are matched to a target
    // column.
    if (out.kind == StatementKind::Query || out.kind == StatementKind::Insert || out.kind == StatementKind::Update ||
        out.kind == StatementKind::Delete) {
        AnnotateTargets(tree, out.kind, out.params);
        if (context.literal_form) RewriteTargetLiterals(tree, out.kind, context.literal_form);
    }
    if (out.kind == StatementKind::Update || out.kind == StatementKind::Delete)
        if (int rc = RewriteDmlFrom(tree, message_arg)) return rc;
    // This callback and the others in Context may be empty, and their rewrites are then left out.
    // Calling an empty std::function would throw.
    if (context.unsigned_text) RewriteUnsignedTexts(tree, context.unsigned_text);
    if (context.date_text) RewriteDateTexts(tree, context.date_text);
    RewriteWideLiterals(tree);
    RewriteExpressions(tree);
    if (context.decimal_division) RewriteDecimalDivisions(tree, context.decimal_division);
    // Left out with select_prefix, because the SELECT added there has no counterpart in the source
    // text that the names are taken from.
    if (out.kind == StatementKind::Query && !select_prefix) KeepSelectNames(tree, source);
    // Written as the last step, so a failure above leaves sqlite_sql as it was. out.params may
    // already have entries by then.
    out.sqlite_sql = Render(tree);
    return 0;
}

// Reads name or owner.name, each part plain or quoted. dba.employee sets owner to dba and name to
// employee and moves pos by 3; a single name moves it by 1. On failure pos stays where it was. A
// third part is not read: for a.b.c, pos stops at the second dot and the caller has to deal with
// it.
bool ObjectName(const std::vector<Token>& tokens, std::size_t& pos, const Context& context, std::string& name,
                std::string* owner) {
    auto is_name = [&](std::size_t i) {
        return i < tokens.size() && (tokens[i].type == TokenType::Word || tokens[i].type == TokenType::Quoted);
    };
    if (!is_name(pos)) return false;
    if (pos + 2 < tokens.size() && tokens[pos + 1].Is(".") && is_name(pos + 2)) {
        (void)context;
        // Callers that do not need the owner pass no pointer, and the owner is then dropped
        // without an error.
        if (owner) *owner = tokens[pos].text;
        name = tokens[pos + 2].text;
        pos += 3;
        return true;
    }
    name = tokens[pos].text;
    pos += 1;
    return true;
}

} // namespace detail

// Entry point: tokenizes the text, sets aside what has to stay in one piece (compound statements
// and routine definitions), makes sure a single statement is left and passes it to Dispatch. A
// nonzero result comes with an empty Translation, so callers never see a half-filled one, and
// message_arg holds the text for the message.
int Translate(std::string_view sa_text, const Context& context, Translation& out, std::string& message_arg) {
    // Fields left from an earlier call would otherwise mix with the new result, since the
    // translators set only those they need.
    out = Translation{};
    message_arg.clear();
    try {
        std::vector<Token> tokens;
        int tokenized = Tokenize(sa_text, tokens, message_arg);
        if (tokenized != 0) {
            // A procedure body or compound statement may hold statement labels ("lbl: LOOP").
            std::vector<Token> labelled;
            // The second attempt writes its message here, so the first one in message_arg survives
            // if the labelled reading is not accepted.
            std::string ignored;
            // The colon is allowed only for text that begins a block or defines a routine. In any
            // other statement a stray colon stays the error it was in the first attempt.
            if (Tokenize(sa_text, labelled, ignored, true) == 0 && !labelled.empty() &&
                (labelled[0].IsWord("BEGIN") || detail::IsRoutineDdl(labelled))) {
                tokens = std::move(labelled);
                message_arg.clear();
                tokenized = 0;
            }
        }
        if (tokenized != 0) {
            // The text near a fault (an unterminated string) may be a password; messages never show one.
            if (MaskSecrets(sa_text) != sa_text) message_arg = "***";
            return tokenized;
        }
        while (!tokens.empty() && tokens.back().Is(";")) tokens.pop_back();
        // A compound statement sent as it is runs like a procedure body (MESSAGE ... TO CLIENT too).
        if (!tokens.empty() && ((tokens[0].IsWord("BEGIN") && !(tokens.size() > 1 && (tokens[1].IsWord("TRAN") ||
                                                                                     tokens[1].IsWord("TRANSACTION")))) ||
                                tokens[0].IsWord("MESSAGE") || tokens[0].IsWord("PRINT") ||
                                tokens[0].IsWord("RAISERROR") ||
                                (tokens[0].IsWord("EXECUTE") && tokens.size() > 1 && tokens[1].IsWord("IMMEDIATE")))) {
            // The text is passed on whole and nothing in it is translated here. This must happen
            // before the search for semicolons below, which would reject the statements inside the
            // block. BEGIN TRAN and BEGIN TRANSACTION are excluded above and go on to Dispatch.
            out.kind = StatementKind::Batch;
            out.source = std::string(sa_text);
            return 0;
        }
        // A procedure body holds statements of its own, separated by semicolons.
        if (detail::IsRoutineDdl(tokens)) {
            // Also ahead of the semicolon check, for the same reason.
            const int rc = detail::TranslateRoutineDdl(sa_text, tokens, context, out, message_arg);
            if (rc != 0) out = Translation{};
            return rc;
        }
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            if (tokens[i].Is(";")) {
                // One statement per request: what follows the separator is where it goes wrong.
                message_arg = tokens[i + 1].text;
                return -131;
            }
        }
        // Reached when the text held nothing but blanks, comments or semicolons. Dispatch reads
        // tokens[0] and must not be called then.
        if (tokens.empty()) return detail::SQLE_INVALID_STATEMENT_CODE;
        int rc = detail::Dispatch(sa_text, std::move(tokens), context, out, message_arg);
        if (rc != 0) {
            // The argument is copied before out is reset, so it survives even if the caller's
            // string is a part of out.
            std::string keep = message_arg;
            out = Translation{};
            message_arg = std::move(keep);
        }
        return rc;
    } catch (const std::bad_alloc&) {
        // Running out of memory is turned into an error code with an empty argument, and the
        // partly built result is released. Other exceptions pass through to the caller.
        out = Translation{};
        message_arg.clear();
        return -131;
    }
}

} // namespace asaengine::sql
