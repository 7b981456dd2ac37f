// Parsing a CREATE PROCEDURE / FUNCTION text: the header (parameters with modes and defaults,
// RESULT columns, RETURNS) and the Watcom-SQL body into the statement tree the interpreter runs.
// Expressions and SQL statements stay text (cut from the definition as written): the front end
// translates them when they run.
#include <new>

#include "engine/proc/Definition.h"
#include "engine/sql/Tokenizer.h"

namespace asaengine::proc {

namespace {

using sql::Token;
using sql::TokenType;

// Turns the text of a procedure or function into a Definition: names, parameters, result columns,
// return type and a tree of Statements. ParseDefinition makes the tokens, separates labels written
// against their keyword and runs Parser::Header, which reads the header and picks one of two body
// grammars: One for a Watcom-SQL statement, TsqlBlock after AS. Both grammars use Simple for
// statements of one piece and share the cursor pos and the counters nesting and loops. The first
// syntax error puts the offending token into arg, and its code is passed straight up through the
// callers.
constexpr int kMaxDepth = 100;

// One object parses one text. It keeps a view of the text and a reference to the tokens, so both
// must outlive it, and its cursor, label and exception lists start empty, so Header is meant to
// run once per object.
class Parser {
public:
    Parser(std::string_view text, const std::vector<Token>& tokens) : src(text), t(tokens) {}

    // The header is walked with the local index i; pos is set when the body begins, because the
    // body methods work on pos. Returns 0 or -131, and on failure d may be half filled, which
    // ParseDefinition clears.
    int Header(Definition& d) {
        std::size_t i = 0;
        if (Word(i, "ALTER")) {
            ++i;
        } else {
            if (!Word(i, "CREATE")) return Fail(i);
            ++i;
            if (Word(i, "OR") && Word(i + 1, "REPLACE")) i += 2;
        }
        if (Word(i, "FUNCTION"))
            d.is_function = true;
        else if (!Word(i, "PROCEDURE"))
            return Fail(i);
        ++i;
        if (!IsName(i)) return Fail(i);
        d.name = t[i++].text;
        // The first name was taken as the procedure's; a dot shows that it was the owner. For
        // DBA.p, d.name is "DBA" for a moment, then owner becomes "DBA" and name "p".
        if (Op(i, ".") && IsName(i + 1)) {
            d.owner = d.name;
            d.name = t[i + 1].text;
            i += 2;
        }
        // Transact-SQL parameters: @name type [= default] [OUTPUT], bare or in parentheses.
        if (IsName(i) && t[i].text[0] == '@') {
            if (const int rc = TsqlParams(i, d, false); rc != 0) return rc;
        } else if (Op(i, "(") && IsName(i + 1) && t[i + 1].text[0] == '@') {
            ++i;
            if (const int rc = TsqlParams(i, d, true); rc != 0) return rc;
        } else if (Op(i, "(")) {
            ++i;
            while (!Op(i, ")")) {
                Param p;
                if (Word(i, "IN"))
                    ++i;
                else if (Word(i, "OUT"))
                    p.mode = ParamMode::Out, ++i;
                else if (Word(i, "INOUT"))
                    p.mode = ParamMode::InOut, ++i;
                if (!IsName(i)) return Fail(i);
                p.name = t[i++].text;
                // Names are kept without a leading '@', as TsqlParams does too, so ParamIndex
                // compares both spellings alike.
                if (!p.name.empty() && p.name[0] == '@') p.name.erase(0, 1);
                const std::size_t type_from = i;
                // Commas inside parentheses do not end the type: for "a numeric(10,2), b integer"
                // the first type is "numeric(10,2)" and i stops at the comma after it.
                i = SkipTo(i, {"DEFAULT"}, true);
                if (i == type_from) return Fail(i);
                p.type_text = Span(type_from, i);
                p.type = types::ParseDeclaredType(p.type_text);
                if (Word(i, "DEFAULT") || Op(i, "=")) {
                    // Steps over the introducing token first, so that from is the first token of
                    // the default and an empty default is noticed when i has not moved.
                    const std::size_t from = ++i;
                    i = SkipTo(i, {}, true);
                    if (i == from) return Fail(i);
                    p.has_default = true;
                    p.default_expr = Span(from, i);
                }
                // ParamIndex ignores case, so "a" and "A" in one list are refused as duplicates.
                if (d.ParamIndex(p.name) >= 0) return Fail(i - 1);
                d.params.push_back(std::move(p));
                if (Op(i, ","))
                    ++i;
                else if (!Op(i, ")"))
                    return Fail(i);
            }
            ++i;
        }
        // The clauses after the parameter list may come in any order; the loop ends at the first
        // token that starts none of them, which is where the body, EXTERNAL, WITH or AS is
        // expected.
        for (;;) {
            if (Word(i, "RESULT") && Op(i + 1, "(")) {
                i += 2;
                d.has_result = true;
                while (!Op(i, ")")) {
                    ResultColumn c;
                    if (!IsName(i)) return Fail(i);
                    c.name = t[i++].text;
                    const std::size_t from = i;
                    // Column types are cut like parameter types, up to a comma or the closing
                    // parenthesis of the list itself.
                    i = SkipTo(i, {}, true);
                    if (i == from) return Fail(i);
                    c.type_text = Span(from, i);
                    c.type = types::ParseDeclaredType(c.type_text);
                    d.result.push_back(std::move(c));
                    if (Op(i, ","))
                        ++i;
                    else if (!Op(i, ")"))
                        return Fail(i);
                }
                ++i;
            } else if (Word(i, "NO") && Word(i + 1, "RESULT") && Word(i + 2, "SET")) {
                i += 3;
            } else if (Word(i, "RETURNS") && d.is_function) {
                const std::size_t from = ++i;
                // A return type has no closing mark, so it runs up to a word that can follow it.
                // "RETURNS long varchar DETERMINISTIC BEGIN" gives "long varchar", and the loop
                // above then reads DETERMINISTIC.
                while (i < t.size() && !Word(i, "BEGIN") && !Word(i, "DETERMINISTIC") && !Word(i, "NOT") &&
                       !Word(i, "RETURN") && !Word(i, "EXTERNAL") && !Word(i, "ON") && !Word(i, "SQL") &&
                       !Word(i, "AS"))
                    ++i;
                if (i == from) return Fail(i);
                d.returns_text = Span(from, i);
                d.returns = types::ParseDeclaredType(d.returns_text);
            } else if (Word(i, "DETERMINISTIC")) {
                ++i;
            } else if (Word(i, "NOT") && Word(i + 1, "DETERMINISTIC")) {
                i += 2;
            } else if (Word(i, "ON") && Word(i + 1, "EXCEPTION") && Word(i + 2, "RESUME")) {
                i += 3;
            } else if (Word(i, "SQL") && Word(i + 1, "SECURITY") && i + 2 < t.size()) {
                i += 3;
            } else {
                break;
            }
        }
        // RETURNS is required for a function, whether it is native or has a body.
        if (d.is_function && d.returns_text.empty()) return Fail(i);
        if (Word(i, "EXTERNAL") && Word(i + 1, "NAME") && i + 2 < t.size() &&
            t[i + 2].type == TokenType::String) {
            // A native has no body here: d.body stays empty, the string's content is not looked
            // at, and nothing may follow it.
            d.native = true;
            i += 3;
            return i == t.size() ? 0 : Fail(i);
        }
        if (Word(i, "WITH") && Word(i + 1, "RECOMPILE")) i += 2;
        if (Word(i, "AS")) {
            // A Transact-SQL body: statements without separators, up to the end of the text.
            pos = i + 1;
            if (pos >= t.size()) return Fail(pos);
            if (const int rc = TsqlBlock(d.body, false); rc != 0) return rc;
            if (pos != t.size()) return Fail(pos);
            // Checked after the whole body is read, since a GOTO may name a label further down.
            return CheckGotos(d.body, {});
        }
        if (i >= t.size()) return Fail(i);
        pos = i;
        Statement s;
        if (const int rc = One(s); rc != 0) return rc;
        // A plain BEGIN ... END is unwrapped so that its statements become the body directly. A
        // block with EXCEPTION handlers keeps them in branches, so it must stay a Block statement
        // of its own, as must a body of a single other statement.
        if (s.kind == Statement::Block && s.branches.empty())
            d.body = std::move(s.body);
        else
            d.body.push_back(std::move(s));
        while (Op(pos, ";"))
            ++pos;
        return pos == t.size() ? 0 : Fail(pos);
    }

    std::string arg;

private:
    // Word, Op and IsName answer false past the last token, which lets the callers look several
    // tokens ahead without testing the size first.
    bool Word(std::size_t i, std::string_view w) const { return i < t.size() && t[i].IsWord(w); }
    bool Op(std::size_t i, std::string_view o) const { return i < t.size() && t[i].Is(o); }
    bool IsName(std::size_t i) const {
        return i < t.size() && (t[i].type == TokenType::Word || t[i].type == TokenType::Quoted);
    }
    int Fail(std::size_t i) {
        // Past the end there is no token to name, so arg becomes empty.
        arg = i < t.size() ? t[i].text : std::string();
        return -131;
    }
    std::string Span(std::size_t from, std::size_t to) const {
        if (from >= to || to > t.size()) return {};
        // Cuts by source offsets, so spacing and comments between the tokens survive; to is
        // exclusive. For "a + 1" with tokens at offsets 10, 12 and 14, a is 10 and b is 14 + 1 =
        // 15, which gives 5 characters.
        const std::size_t a = t[from].offset, b = t[to - 1].offset + t[to - 1].length;
        return std::string(src.substr(a, b - a));
    }
    // The first index at or after i, at parenthesis depth 0, holding a ',' or an unmatched ')'
    // (with stop_at_close), or one of the words.
    std::size_t SkipTo(std::size_t i, std::initializer_list<std::string_view> words,
                       bool stop_at_close) const {
        int depth = 0;
        for (; i < t.size(); ++i) {
            if (t[i].Is("("))
                ++depth;
            else if (t[i].Is(")")) {
                // The unmatched ')' belongs to the list that the caller is reading, so its index
                // is returned without stepping over it.
                if (depth == 0 && stop_at_close) return i;
                --depth;
            } else if (depth == 0) {
                if (t[i].Is(",")) return i;
                for (auto w : words)
                    if (t[i].IsWord(w)) return i;
            }
        }
        return i;
    }

    // The end of an expression or simple statement starting at i: a ';' at depth 0, or a word
    // that ends a block (END, ELSE, ELSEIF, ENDIF outside an IF or CASE expression), or one of
    // `stops` (THEN, LOOP, TYPE, TO ...) outside nested expressions.
    std::size_t ExprEnd(std::size_t i, std::initializer_list<std::string_view> stops) const {
        // Open CASE and IF expressions are counted so that their THEN, ELSE and END are not taken
        // for the statement's own. In "CASE x WHEN 1 THEN 2 END > 1 THEN" with THEN as a stop, the
        // first THEN is met with cases at 1 and passed over; END brings cases back to 0, and the
        // second THEN ends the expression.
        int depth = 0, cases = 0, ifs = 0;
        for (; i < t.size(); ++i) {
            const Token& k = t[i];
            if (k.Is("("))
                ++depth;
            else if (k.Is(")"))
                --depth;
            // An unmatched ')' ends the expression; the caller then finds a token it does not
            // expect there.
            if (depth < 0) return i;
            if (depth > 0) continue;
            if (k.Is(";")) return i;
            if (k.IsWord("CASE"))
                ++cases;
            else if (k.IsWord("END") && cases > 0)
                --cases;
            else if (k.IsWord("IF") && !(i > 0 && t[i - 1].IsWord("END")))
                ++ifs;
            else if (k.IsWord("ENDIF") && ifs > 0)
                --ifs;
            else if (cases == 0 && ifs == 0) {
                if (k.IsWord("END") || k.IsWord("ELSE") || k.IsWord("ELSEIF") || k.IsWord("ENDIF")) return i;
                for (auto w : stops)
                    if (k.IsWord(w)) return i;
            }
        }
        // No end was found, so the size of the token list is returned; the callers' Word tests
        // then answer false and the parse fails where a THEN, LOOP or WHEN was needed.
        return i;
    }

    // Reads statements until one of the words in ends, which is left at pos because the caller
    // needs to see which one it was: after an IF branch it may be ELSEIF, ELSE, END or ENDIF.
    int BlockUntil(proc::Block& out, std::initializer_list<std::string_view> ends) {
        // Bounds the recursion of One and BlockUntil for deeply nested text. The counter goes down
        // on success alone, as a failure ends the whole parse.
        if (++nesting > kMaxDepth) return Fail(pos);
        for (;;) {
            while (Op(pos, ";"))
                ++pos;
            if (pos >= t.size()) return Fail(pos);
            // Tested before a statement is read, so an empty block is accepted and a ';' after the
            // last statement does no harm.
            for (auto e : ends)
                if (Word(pos, e)) {
                    --nesting;
                    return 0;
                }
            Statement s;
            if (const int rc = One(s); rc != 0) return rc;
            out.push_back(std::move(s));
            // A ';' is needed between two statements but may be left out before the word that
            // closes the block.
            if (!Op(pos, ";")) {
                bool at_end = false;
                for (auto e : ends)
                    at_end = at_end || Word(pos, e);
                if (!at_end) return Fail(pos);
            }
        }
    }

    // END followed by the word (END IF, END LOOP); ENDIF alone for IF.
    int EndOf(std::string_view what) {
        // ENDIF is one word, so it is complete on its own; the other forms need END and, unless
        // what is empty, the word after it.
        if (what == "IF" && Word(pos, "ENDIF")) {
            ++pos;
            return 0;
        }
        if (!Word(pos, "END")) return Fail(pos);
        ++pos;
        if (!what.empty()) {
            if (!Word(pos, what)) return Fail(pos);
            ++pos;
        }
        return 0;
    }

    // A label before LOOP, WHILE, FOR or BEGIN; LEAVE and ITERATE name it, its END may repeat it.
    int One(Statement& s) {
        // Offset into the source text, not a token index; at the end of the text it is the text's
        // length.
        s.offset = pos < t.size() ? t[pos].offset : src.size();
        if (IsName(pos) && Op(pos + 1, ":") &&
            (Word(pos + 2, "LOOP") || Word(pos + 2, "WHILE") || Word(pos + 2, "FOR") || Word(pos + 2, "BEGIN"))) {
            s.label = t[pos].text;
            // A label may not repeat one that is still open around it. Once a labelled statement
            // is finished its label is gone from the list, so a later sibling can use the name
            // again.
            for (const auto& l : labels)
                if (sql::EqualsNoCase(l.first, s.label)) return Fail(pos);
            pos += 2;
            // The flag is false for BEGIN, which lets LEAVE name the block while ITERATE on it is
            // refused in Simple.
            labels.emplace_back(s.label, !Word(pos, "BEGIN"));
            const int rc = Unlabelled(s);
            // Popped before rc is examined, so the list matches the open statements on both paths.
            labels.pop_back();
            if (rc != 0) return rc;
            if (IsName(pos) && sql::EqualsNoCase(t[pos].text, s.label)) ++pos;
            return 0;
        }
        return Unlabelled(s);
    }

    // Dispatches on the first word. The compound statements call BlockUntil and so recurse into
    // One; whatever is left is measured with ExprEnd and given to Simple.
    int Unlabelled(Statement& s) {
        const std::size_t start = pos;
        if (Word(pos, "BEGIN")) {
            ++pos;
            s.kind = Statement::Block;
            // EXCEPTION ends the statement list as END does, so the handlers are read separately
            // and land in branches, while the ordinary statements stay in body.
            if (const int rc = BlockUntil(s.body, {"END", "EXCEPTION"}); rc != 0) return rc;
            if (Word(pos, "EXCEPTION")) {
                // EXCEPTION WHEN OTHERS THEN ... : handlers of the errors of the block's statements.
                ++pos;
                while (Word(pos, "WHEN")) {
                    ++pos;
                    // WHEN OTHERS, or a list of declared exceptions and SQLSTATE 'xxxxx': kept as
                    // "OTHERS" or the states, comma-separated.
                    std::string states;
                    if (Word(pos, "OTHERS")) {
                        states = "OTHERS";
                        ++pos;
                    } else {
                        for (;;) {
                            std::string state;
                            if (Word(pos, "SQLSTATE")) {
                                ++pos;
                                if (Word(pos, "VALUE")) ++pos;
                                if (pos >= t.size() || t[pos].type != TokenType::String || t[pos].text.size() != 5)
                                    return Fail(pos);
                                state = t[pos++].text;
                            } else if (IsName(pos) && ExceptionState(t[pos].text)) {
                                // The name is resolved to its SQLSTATE while parsing, so the
                                // exception must have been declared earlier in the text.
                                state = *ExceptionState(t[pos++].text);
                            } else {
                                return Fail(pos);
                            }
                            // With e declared for state 99001, "WHEN SQLSTATE '42000', e THEN" is
                            // kept as "42000,99001".
                            states += (states.empty() ? "" : ",") + state;
                            if (!Op(pos, ",")) break;
                            ++pos;
                        }
                    }
                    if (!Word(pos, "THEN")) return Fail(pos);
                    ++pos;
                    proc::Block handler;
                    // A handler also ends at the next WHEN, which the loop above then reads as
                    // another handler.
                    if (const int rc = BlockUntil(handler, {"WHEN", "END"}); rc != 0) return rc;
                    s.branches.emplace_back(std::move(states), std::move(handler));
                }
                if (s.branches.empty()) return Fail(pos);
            }
            return EndOf("");
        }
        // RESIGNAL alone is handled here; RESIGNAL with an exception's name goes on to Simple,
        // which turns it into a Signal of that state.
        if (Word(pos, "RESIGNAL") && (Op(pos + 1, ";") || Word(pos + 1, "END") || pos + 1 >= t.size())) {
            s.kind = Statement::Resignal;
            ++pos;
            return 0;
        }
        if (Word(pos, "IF")) {
            s.kind = Statement::If;
            ++pos;
            // Each turn reads one condition and its statements and adds them as a branch; ELSEIF
            // starts another turn. Order counts, since the branches stand in the order written.
            for (;;) {
                const std::size_t from = pos;
                pos = ExprEnd(pos, {"THEN"});
                if (pos == from || !Word(pos, "THEN")) return Fail(pos);
                std::string cond = Span(from, pos);
                ++pos;
                proc::Block b;
                if (const int rc = BlockUntil(b, {"ELSEIF", "ELSE", "END", "ENDIF"}); rc != 0) return rc;
                s.branches.emplace_back(std::move(cond), std::move(b));
                if (Word(pos, "ELSEIF")) {
                    ++pos;
                    continue;
                }
                if (Word(pos, "ELSE")) {
                    ++pos;
                    proc::Block e;
                    if (const int rc = BlockUntil(e, {"END", "ENDIF"}); rc != 0) return rc;
                    // An empty condition marks the ELSE branch. It can't be confused with a
                    // written condition, because an empty one is refused above.
                    s.branches.emplace_back(std::string(), std::move(e));
                }
                return EndOf("IF");
            }
        }
        if (Word(pos, "CASE")) {
            // CASE [operand] WHEN value|condition THEN ... [ELSE ...] END CASE runs as an IF:
            // WHEN v of an operand is (operand) = (v), so a NULL operand takes the ELSE. When no
            // WHEN holds and there is no ELSE, nothing runs.
            s.kind = Statement::If;
            std::string operand;
            const std::size_t from = ++pos;
            // Without an operand the WHENs hold whole conditions; operand stays empty, and they
            // are used as they stand.
            if (!Word(pos, "WHEN")) {
                pos = ExprEnd(pos, {"WHEN"});
                if (pos == from || !Word(pos, "WHEN")) return Fail(pos);
                operand = Span(from, pos);
            }
            while (Word(pos, "WHEN")) {
                const std::size_t at = ++pos;
                pos = ExprEnd(pos, {"THEN"});
                if (pos == at || !Word(pos, "THEN")) return Fail(pos);
                std::string cond = Span(at, pos);
                // "CASE x WHEN 1 THEN" gives the condition "(x) = (1)". The parentheses keep an
                // operand such as a || b, or a value with operators of its own, together on its
                // side of the comparison.
                if (!operand.empty()) cond = "(" + operand + ") = (" + cond + ")";
                ++pos;
                proc::Block b;
                if (const int rc = BlockUntil(b, {"WHEN", "ELSE", "END"}); rc != 0) return rc;
                s.branches.emplace_back(std::move(cond), std::move(b));
            }
            if (s.branches.empty()) return Fail(pos);
            if (Word(pos, "ELSE")) {
                ++pos;
                proc::Block e;
                // ELSE must come last: a WHEN after it is not a stop word here, so it would be
                // read as a statement.
                if (const int rc = BlockUntil(e, {"END"}); rc != 0) return rc;
                s.branches.emplace_back(std::string(), std::move(e));
            }
            return EndOf("CASE");
        }
        if (Word(pos, "WHILE") || Word(pos, "LOOP")) {
            if (Word(pos, "WHILE")) {
                s.kind = Statement::While;
                const std::size_t from = ++pos;
                pos = ExprEnd(pos, {"LOOP"});
                if (pos == from || !Word(pos, "LOOP")) return Fail(pos);
                s.expr = Span(from, pos);
            } else {
                s.kind = Statement::Loop;
            }
            ++pos;
            // Counts the loops around the statement being parsed, so that an ITERATE without a
            // label can be refused outside a loop. It goes down again before rc is tested.
            ++loops;
            const int rc = BlockUntil(s.body, {"END"});
            --loops;
            if (rc != 0) return rc;
            // A WHILE may close with END WHILE as well as END LOOP; a LOOP takes END LOOP.
            if (s.kind == Statement::While && Word(pos, "END") && Word(pos + 1, "WHILE")) {
                pos += 2;
                return 0;
            }
            return EndOf("LOOP");
        }
        if (Word(pos, "FOR") && IsName(pos + 1) && Word(pos + 2, "AS")) {
            // FOR name AS cursor [options] CURSOR FOR query DO ... END FOR [name]
            s.kind = Statement::For;
            s.name = t[pos + 1].text;
            std::size_t i = pos + 3;
            // The tokens between AS and CURSOR, the cursor's name and options, are passed over and
            // not kept.
            while (i < t.size() && !Word(i, "CURSOR"))
                ++i;
            if (!Word(i, "CURSOR") || !Word(i + 1, "FOR")) return Fail(i);
            const std::size_t from = i + 2;
            int depth = 0;
            for (i = from; i < t.size(); ++i) {
                if (t[i].Is("(")) ++depth;
                if (t[i].Is(")")) --depth;
                // DO counts outside parentheses only, and a ';' reached first means that DO is
                // absent, so the search cannot run on into later statements.
                if (depth == 0 && (t[i].IsWord("DO") || t[i].Is(";"))) break;
            }
            if (i == from || !Word(i, "DO")) return Fail(i);
            s.text = Span(from, i);
            pos = i + 1;
            ++loops;
            const int rc = BlockUntil(s.body, {"END"});
            --loops;
            if (rc != 0) return rc;
            if (const int e = EndOf("FOR"); e != 0) return e;
            // When the loop's name equals its label, as in "x: FOR x AS ... END FOR x", the
            // trailing name is left for One, which takes it as the label. Otherwise it is taken
            // here and One may still find the label after it.
            if (IsName(pos) && sql::EqualsNoCase(t[pos].text, s.name) && !sql::EqualsNoCase(s.name, s.label))
                ++pos;
            return 0;
        }
        // Simple statements end at ';' or where the enclosing block goes on.
        const std::size_t end = ExprEnd(pos, {});
        if (end == pos) return Fail(pos);
        return Simple(s, start, end);
    }

    // A statement of one piece, tokens [first, end): pos moves to end.
    int Simple(Statement& s, std::size_t first, std::size_t end) {
        // The full text is set first and replaced by the kinds that need a part of it. The order
        // of the tests below matters: special forms such as DECLARE ... EXCEPTION, EXEC @v = and
        // SELECT @v = come before the general tests on the same first word, and what matches none
        // becomes plain SQL.
        s.text = Span(first, end);
        pos = end;
        if (Word(first, "DECLARE") && IsName(first + 1) && Word(first + 2, "EXCEPTION")) {
            // DECLARE e EXCEPTION FOR SQLSTATE 'xxxxx': SIGNAL and the handlers name the state.
            if (!(Word(first + 3, "FOR") && Word(first + 4, "SQLSTATE"))) return Fail(first + 3);
            std::size_t i = first + 5;
            if (Word(i, "VALUE")) ++i;
            // The state must be the statement's last token and five characters long.
            if (i + 1 != end || t[i].type != TokenType::String || t[i].text.size() != 5) return Fail(i);
            // Remembered for the rest of the parse, so that ExceptionState can turn the name into
            // its state; nothing about the declaration is left for run time.
            exceptions.emplace_back(t[first + 1].text, t[i].text);
            s.kind = Statement::Block; // nothing to run
            s.unscoped = true;
            return 0;
        }
        if (Word(first, "SIGNAL") || (Word(first, "RESIGNAL") && end == first + 2)) {
            // SIGNAL e / RESIGNAL e: the state of a declared exception.
            if (end != first + 2 || !IsName(first + 1)) return Fail(first + 1);
            const std::string* state = ExceptionState(t[first + 1].text);
            if (!state) return Fail(first + 1);
            s.kind = Statement::Signal;
            s.name = t[first + 1].text;
            // The state replaces the statement's text, and the name is kept beside it.
            s.text = *state;
            return 0;
        }
        if (Word(first, "RAISERROR")) return Raiserror(s, first, end);
        if (Word(first, "EXECUTE") && Word(first + 1, "IMMEDIATE")) {
            // EXECUTE IMMEDIATE [WITH QUOTES | ESCAPES | RESULT SET ON | OFF] ... expression
            std::size_t i = first + 2;
            while (Word(i, "WITH")) {
                std::size_t k = i + 1;
                // Leaves k on the last word of the option's name, so ON or OFF is at k + 1 in each
                // form. With RESULT at token 11 and SET at 12, k becomes 12, ON is at 13 and i
                // moves to 14.
                if (Word(k, "RESULT") && Word(k + 1, "SET")) ++k;
                else if (!Word(k, "QUOTES") && !Word(k, "ESCAPES")) return Fail(k);
                if (!Word(k + 1, "ON") && !Word(k + 1, "OFF")) return Fail(k + 1);
                i = k + 2;
            }
            if (i >= end) return Fail(i);
            s.kind = Statement::Immediate;
            s.expr = Span(i, end);
            return 0;
        }
        if (Word(first, "SET") && Word(first + 1, "NOCOUNT") && (Word(first + 2, "ON") || Word(first + 2, "OFF")) &&
            end == first + 3) {
            // The engine sends no row-count messages for NOCOUNT to hold back.
            s.kind = Statement::Block;
            s.unscoped = true;
            return 0;
        }
        if ((Word(first, "EXEC") || Word(first, "EXECUTE")) && IsName(first + 1) && t[first + 1].text[0] == '@' &&
            Op(first + 2, "=") && first + 3 < end) {
            // EXEC @status = p ...: the procedure's return value goes to the variable.
            s.kind = Statement::Call;
            s.name = t[first + 1].text;
            // The assignment is cut out of the text: "EXEC @r = p 1" leaves name "@r" and text
            // "EXEC p 1".
            s.text = "EXEC " + Span(first + 3, end);
            return 0;
        }
        if (Word(first, "DECLARE")) {
            std::size_t i = first + 1;
            // A temporary table is declared with the statement's whole text, as SQL; this must be
            // tested before LOCAL can be taken for a variable's name.
            if (Word(i, "LOCAL") && Word(i + 1, "TEMPORARY")) {
                s.kind = Statement::Sql;
                return 0;
            }
            if (!IsName(i)) return Fail(i);
            // DECLARE name [NO SCROLL | DYNAMIC SCROLL | ...] CURSOR FOR query
            for (std::size_t k = i + 1; k < end && k <= i + 4; ++k) {
                if (!Word(k, "CURSOR")) continue;
                if (!Word(k + 1, "FOR") || k + 2 >= end) return Fail(k + 1);
                s.kind = Statement::DeclareCursor;
                s.name = t[i].text;
                s.text = Span(k + 2, end);
                return 0;
            }
            // DECLARE a, b, c type [= | DEFAULT expr]: each name a variable of its own.
            s.kind = Statement::Declare;
            s.name = t[i].text;
            for (;;) {
                // A name given twice in one list is refused, ignoring case.
                for (const auto& n : s.names)
                    if (sql::EqualsNoCase(n, t[i].text)) return Fail(i);
                s.names.push_back(t[i++].text);
                if (!Op(i, ",")) break;
                if (!IsName(++i)) return Fail(i);
            }
            const std::size_t type_from = i;
            while (i < end && !Op(i, "=") && !Word(i, "DEFAULT"))
                ++i;
            // Besides a missing type, this refuses CURSOR and EXCEPTION as types, so a declaration
            // of those in another shape is an error and not a variable.
            if (i == type_from || Word(type_from, "CURSOR") || Word(type_from, "EXCEPTION"))
                return Fail(type_from);
            s.type_text = Span(type_from, i);
            s.type = types::ParseDeclaredType(s.type_text);
            // i stands on '=' or DEFAULT here, so the expression starts one token later; with
            // nothing after it the statement is refused.
            if (i < end) {
                if (i + 1 >= end) return Fail(i + 1);
                s.expr = Span(i + 1, end);
            }
            return 0;
        }
        // Takes a name followed directly by '='. SET OPTION and SET TEMPORARY fall through and run
        // as SQL with their whole text.
        if (Word(first, "SET") && IsName(first + 1) && Op(first + 2, "=") && !Word(first + 1, "OPTION") &&
            !Word(first + 1, "TEMPORARY")) {
            s.kind = Statement::Set;
            s.name = t[first + 1].text;
            if (first + 3 >= end) return Fail(first + 3);
            s.expr = Span(first + 3, end);
            return 0;
        }
        if (Word(first, "SELECT") && first + 2 < end && t[first + 1].type == TokenType::Word &&
            t[first + 1].text[0] == '@' && Op(first + 2, "=")) {
            // SELECT @v = expr [, @w = expr] [FROM ...]: each item sets its variable, as
            // SELECT expr, ... INTO @v, ... does (one row; none leaves them as they were).
            s.kind = Statement::SelectInto;
            // Collects the expressions without their variables: "SELECT @a = x, @b = y FROM t"
            // gives the names @a and @b and the text "SELECT x, y FROM t". Names and expressions
            // stay in the same order, which pairs them up.
            std::string list;
            std::size_t i = first + 1;
            for (;;) {
                if (!(IsName(i) && t[i].text[0] == '@' && Op(i + 1, "="))) return Fail(i);
                s.names.push_back(t[i].text);
                const std::size_t from = i + 2;
                int depth = 0, cases = 0;
                for (i = from; i < end; ++i) {
                    if (t[i].Is("(")) ++depth;
                    if (t[i].Is(")")) --depth;
                    // Inside parentheses a comma or FROM belongs to a function call or subquery,
                    // and inside CASE to that expression, so neither ends the item.
                    if (depth != 0) continue;
                    if (t[i].IsWord("CASE")) ++cases;
                    if (t[i].IsWord("END") && cases > 0) --cases;
                    if (cases == 0 && (t[i].Is(",") || t[i].IsWord("FROM") || t[i].IsWord("WHERE"))) break;
                }
                if (i == from) return Fail(i);
                list += (list.empty() ? "" : ", ") + Span(from, i);
                if (!Op(i, ",")) break;
                ++i;
            }
            s.text = "SELECT " + list + (i < end ? " " + Span(i, end) : std::string());
            return 0;
        }
        if (Word(first, "SELECT")) {
            int depth = 0;
            for (std::size_t i = first; i < end; ++i) {
                if (t[i].Is("(")) ++depth;
                if (t[i].Is(")")) --depth;
                // INTO is taken at depth 0, so one inside a subquery is left alone. The target
                // list is cut out: "SELECT a, b INTO x, y FROM t" gives the names x and y and the
                // text "SELECT a, b FROM t".
                if (depth == 0 && t[i].IsWord("INTO")) {
                    s.kind = Statement::SelectInto;
                    std::size_t j = i + 1;
                    while (j < end && IsName(j)) {
                        s.names.push_back(t[j++].text);
                        if (!Op(j, ",")) break;
                        ++j;
                    }
                    // INTO without a name after it is an error, so a SelectInto has at least one
                    // target.
                    if (s.names.empty()) return Fail(j);
                    s.text = Span(first, i) + (j < end ? " " + Span(j, end) : std::string());
                    return 0;
                }
            }
            s.kind = Statement::Select;
            return 0;
        }
        // Needs exactly the word and a name; a longer OPEN or CLOSE is not matched and falls
        // through to plain SQL.
        if ((Word(first, "OPEN") || Word(first, "CLOSE")) && IsName(first + 1) && end == first + 2) {
            s.kind = Word(first, "OPEN") ? Statement::OpenCursor : Statement::CloseCursor;
            s.name = t[first + 1].text;
            return 0;
        }
        if (Word(first, "FETCH")) {
            std::size_t i = first + 1;
            // NEXT is skipped when a cursor's name follows. In "FETCH NEXT INTO x" the cursor
            // itself is called NEXT, so i stays on it.
            if (Word(i, "NEXT") && IsName(i + 1) && !Word(i + 1, "INTO")) ++i;
            if (!IsName(i) || !Word(i + 1, "INTO")) return Fail(i);
            s.kind = Statement::Fetch;
            s.name = t[i].text;
            for (i += 2; i < end && IsName(i);) {
                s.names.push_back(t[i++].text);
                if (!Op(i, ",")) break;
                ++i;
            }
            // Tokens left after the names are refused, which also catches two names with no comma
            // between them.
            if (s.names.empty() || i != end) return Fail(i);
            return 0;
        }
        if (Word(first, "LEAVE") || Word(first, "ITERATE")) {
            // The label must be one of the statements around; without one, the innermost loop.
            s.kind = Word(first, "LEAVE") ? Statement::Leave : Statement::Iterate;
            if (end == first + 2 && IsName(first + 1)) {
                bool found = false;
                for (const auto& l : labels)
                    if (sql::EqualsNoCase(l.first, t[first + 1].text))
                        found = s.kind == Statement::Leave || l.second;
                if (!found) return Fail(first + 1);
                s.name = t[first + 1].text;
                return 0;
            }
            if (end != first + 1) return Fail(first + 1);
            // An ITERATE without a label needs a loop to go on with.
            if (s.kind == Statement::Iterate && loops == 0) return Fail(first);
            return 0;
        }
        if (IsName(first) && Op(first + 1, "=") && Word(first + 2, "CALL")) {
            // var = CALL p(...): the procedure's return value goes to the variable.
            s.kind = Statement::Call;
            s.name = t[first].text;
            // The text starts at CALL, so "x = CALL p(1)" leaves "CALL p(1)" and the name x.
            s.text = Span(first + 2, end);
            return 0;
        }
        if (Word(first, "RETURN")) {
            s.kind = Statement::Return;
            // A RETURN without a value gets an empty expr, as Span returns an empty string for an
            // empty range.
            s.expr = Span(first + 1, end);
            return 0;
        }
        if (Word(first, "CALL") || Word(first, "EXEC") || Word(first, "EXECUTE")) {
            s.kind = Statement::Call;
            return 0;
        }
        // COMMIT and ROLLBACK alone or with WORK. Longer forms, such as a ROLLBACK to a savepoint,
        // are not matched and run as SQL.
        if ((Word(first, "COMMIT") || Word(first, "ROLLBACK")) &&
            (end == first + 1 || Word(first + 1, "WORK"))) {
            s.kind = Word(first, "COMMIT") ? Statement::Commit : Statement::Rollback;
            return 0;
        }
        if (Word(first, "MESSAGE") || Word(first, "PRINT")) {
            s.kind = Statement::Message;
            // PRINT is a message to the client from the start; MESSAGE has to ask for it with TO
            // CLIENT.
            s.to_client = Word(first, "PRINT");
            std::size_t i = first + 1;
            // The texts, comma-separated, up to TYPE / TO / DEBUG.
            for (;;) {
                const std::size_t from = i;
                // Nested parentheses, CASE and IF hide commas and the words TYPE, TO and DEBUG, so
                // these end a text only at its outer level. "MESSAGE 'a', f(x, y) TYPE INFO TO
                // CLIENT" gives two texts, 'a' and f(x, y), then msg_type 0 and to_client true.
                int depth = 0, cases = 0, ifs = 0;
                for (; i < end; ++i) {
                    if (t[i].Is("(")) ++depth;
                    if (t[i].Is(")")) --depth;
                    if (depth != 0) continue;
                    if (t[i].IsWord("CASE")) ++cases;
                    if (t[i].IsWord("END") && cases > 0) --cases;
                    if (t[i].IsWord("IF")) ++ifs;
                    if (t[i].IsWord("ENDIF") && ifs > 0) --ifs;
                    if (cases || ifs) continue;
                    if (t[i].Is(",") || t[i].IsWord("TYPE") || t[i].IsWord("TO") || t[i].IsWord("DEBUG"))
                        break;
                }
                if (i == from) return Fail(i);
                s.names.push_back(Span(from, i));
                if (Op(i, ",")) {
                    ++i;
                    continue;
                }
                break;
            }
            if (Word(i, "TYPE")) {
                ++i;
                if (Word(i, "INFO"))
                    s.msg_type = 0;
                else if (Word(i, "WARNING"))
                    s.msg_type = 1;
                else if (Word(i, "ACTION"))
                    s.msg_type = 2;
                else if (Word(i, "STATUS"))
                    s.msg_type = 3;
                else
                    return Fail(i);
                ++i;
            }
            if (Word(i, "TO")) {
                ++i;
                if (Word(i, "CLIENT"))
                    s.to_client = true;
                else if (!Word(i, "CONSOLE") && !Word(i, "LOG"))
                    return Fail(i);
                ++i;
            }
            // DEBUG ONLY is accepted and skipped; no field records it.
            if (Word(i, "DEBUG") && Word(i + 1, "ONLY")) i += 2;
            return i == end ? 0 : Fail(i);
        }
        s.kind = Statement::Sql;
        return 0;
    }

    // i moves past the list, including the closing ')' when parens is true, so Header can go on
    // with the clauses. Without parentheses the list ends where no comma follows a parameter.
    int TsqlParams(std::size_t& i, Definition& d, bool parens) {
        for (;;) {
            // The size test refuses a bare "@", which would leave an empty name.
            if (!IsName(i) || t[i].text[0] != '@' || t[i].text.size() < 2) return Fail(i);
            Param p;
            p.name = t[i++].text.substr(1);
            // Finds the end of a type or a default, stepping over commas in parentheses. For "@a
            // numeric(10,2) = 5 OUTPUT" the first scan stops at '=' and gives "numeric(10,2)"; the
            // second stops at OUTPUT and gives "5".
            auto scan = [&](std::size_t k) {
                int depth = 0;
                for (; k < t.size(); ++k) {
                    if (Op(k, "(")) {
                        ++depth;
                    } else if (Op(k, ")")) {
                        if (depth == 0) break;
                        --depth;
                    } else if (depth == 0 && (Op(k, ",") || Op(k, "=") || Word(k, "OUTPUT") || Word(k, "OUT") ||
                                              Word(k, "DEFAULT") || Word(k, "AS") || Word(k, "WITH"))) {
                        break;
                    }
                }
                return k;
            };
            const std::size_t type_from = i;
            i = scan(i);
            if (i == type_from) return Fail(i);
            p.type_text = Span(type_from, i);
            p.type = types::ParseDeclaredType(p.type_text);
            if (Op(i, "=") || Word(i, "DEFAULT")) {
                const std::size_t from = ++i;
                i = scan(i);
                if (i == from) return Fail(i);
                p.has_default = true;
                p.default_expr = Span(from, i);
            }
            // An OUTPUT parameter also takes the value it is given.
            if (Word(i, "OUTPUT") || Word(i, "OUT")) {
                p.mode = ParamMode::InOut;
                ++i;
            }
            // type_from - 1 is the token of the parameter's name, so the duplicate itself is
            // reported.
            if (d.ParamIndex(p.name) >= 0) return Fail(type_from - 1);
            d.params.push_back(std::move(p));
            if (Op(i, ",")) {
                ++i;
                continue;
            }
            if (parens) {
                if (!Op(i, ")")) return Fail(i);
                ++i;
            }
            return 0;
        }
    }

    // The words that begin a statement of a Transact-SQL body.
    bool TsqlStarter(std::size_t i) const {
        static constexpr std::string_view kWords[] = {
            "SELECT", "INSERT", "UPDATE", "DELETE", "DECLARE", "SET", "IF", "ELSE", "WHILE", "BEGIN", "END",
            "PRINT", "RETURN", "RAISERROR", "EXEC", "EXECUTE", "CALL", "BREAK", "CONTINUE", "COMMIT", "ROLLBACK",
            "OPEN", "FETCH", "CLOSE", "CREATE", "DROP", "ALTER", "TRUNCATE", "MESSAGE", "SIGNAL", "RESIGNAL",
            "GRANT", "REVOKE", "GOTO", "WAITFOR", "DEALLOCATE", "SAVE"};
        // Quoted names are excluded, so a column written as "select" in quotes does not start a
        // statement.
        if (i >= t.size() || t[i].type != TokenType::Word) return false;
        for (std::string_view w : kWords)
            if (t[i].IsWord(w)) return true;
        return false;
    }

    // Where a Transact-SQL statement or condition that starts at `from` ends: a ';' or an unmatched
    // ')' at depth 0, or the next word that begins a statement. A SELECT or SET that is part of the
    // statement (INSERT ... SELECT, UPDATE ... SET, UNION SELECT, FOR UPDATE, ON DELETE, CASE ...
    // END) does not end it.
    std::size_t TsqlEnd(std::size_t from, std::size_t first) const {
        // first is the statement's opening word and tells which later SELECT or SET belongs to it.
        // For a condition, first equals from, the condition's own first token.
        const bool insert = Word(first, "INSERT"), update = Word(first, "UPDATE");
        bool select_taken = false, set_taken = false;
        int depth = 0, cases = 0;
        for (std::size_t i = from; i < t.size(); ++i) {
            if (Op(i, "(")) {
                ++depth;
                continue;
            }
            if (Op(i, ")")) {
                // A ')' below depth 0 is returned as the end; TsqlOne reports it as an error.
                if (--depth < 0) return i;
                continue;
            }
            if (depth > 0) continue;
            if (Op(i, ";")) return i;
            // CASE and END are handled before the test for starting words, because END is also one
            // of those and would otherwise cut a CASE expression short.
            if (Word(i, "CASE")) {
                ++cases;
                continue;
            }
            if (Word(i, "END") && cases > 0) {
                --cases;
                continue;
            }
            if (cases > 0) continue;
            if (TsqlLabel(i)) return i;
            if (!TsqlStarter(i)) continue;
            if (i > 0) {
                const Token& prev = t[i - 1];
                // After these tokens a starting word continues the statement: UPDATE in FOR UPDATE
                // or ON EXISTING UPDATE, DELETE in ON DELETE, SELECT after UNION ALL, or a column
                // named like a keyword after a dot.
                if (prev.IsWord("FOR") || prev.IsWord("EXISTING") || prev.IsWord("ON") || prev.IsWord("UNION") ||
                    prev.IsWord("ALL") || prev.IsWord("EXCEPT") || prev.IsWord("INTERSECT") || prev.Is("."))
                    continue;
            }
            // One SELECT belongs to the INSERT. In "INSERT INTO t SELECT 1 SELECT 2" the first is
            // passed over and the second ends the statement. UPDATE treats its SET the same way.
            if (insert && Word(i, "SELECT") && !select_taken) {
                select_taken = true;
                continue;
            }
            if (update && Word(i, "SET") && !set_taken) {
                set_taken = true;
                continue;
            }
            return i;
        }
        return t.size();
    }

    // "name:" where a Transact-SQL statement may start: a label (no expression has a bare colon).
    bool TsqlLabel(std::size_t i) const { return IsName(i) && Op(i + 1, ":") && !TsqlStarter(i); }

    // Every GOTO names a label of its block or of a block around it (where the interpreter can go
    // on from), and no label is written twice.
    int CheckGotos(const proc::Block& block, std::vector<std::string> around) {
        // The labels of the whole block are gathered before its GOTOs are looked at, so a jump
        // forward passes as well as one backward.
        for (const Statement& s : block)
            if (s.kind == Statement::Label) {
                for (const std::string& l : around)
                    if (sql::EqualsNoCase(l, s.name)) return FailAt(s.offset, s.name);
                // around is this call's own copy: nested blocks receive these labels, but labels
                // of a nested block reach neither the blocks around it nor its siblings.
                around.push_back(s.name);
            }
        for (const Statement& s : block) {
            if (s.kind == Statement::Goto) {
                bool found = false;
                for (const std::string& l : around) found = found || sql::EqualsNoCase(l, s.name);
                if (!found) return FailAt(s.offset, s.name);
            }
            // Branches and body are both searched, since an IF keeps its statements in branches
            // and a WHILE or BEGIN in body.
            for (const auto& [cond, body] : s.branches)
                if (const int rc = CheckGotos(body, around); rc != 0) return rc;
            if (const int rc = CheckGotos(s.body, around); rc != 0) return rc;
        }
        return 0;
    }
    int FailAt(std::size_t, const std::string& name) {
        arg = name;
        return -131;
    }

    // Statements up to END (until_end) or the end of the text, into out.
    int TsqlBlock(proc::Block& out, bool until_end) {
        // Shares nesting with BlockUntil, and as there a failure leaves it raised because the
        // parse is over. No separator is required between statements: TsqlEnd finds where each one
        // stops, and any ';' is skipped.
        if (++nesting > kMaxDepth) return Fail(pos);
        for (;;) {
            while (Op(pos, ";"))
                ++pos;
            if (pos >= t.size()) {
                if (until_end) return Fail(pos);
                break;
            }
            // END is left at pos for TsqlOne to step over. In the outermost block no BEGIN matches
            // it, so there it is an error.
            if (Word(pos, "END")) {
                if (until_end) break;
                return Fail(pos);
            }
            if (const int rc = TsqlOne(out); rc != 0) return rc;
        }
        --nesting;
        return 0;
    }

    // One statement (a BEGIN ... END counting as one) as the body of an IF, ELSE or WHILE.
    int TsqlSingle(proc::Block& out) {
        while (Op(pos, ";"))
            ++pos;
        // An IF, ELSE or WHILE needs a statement to govern; END or ELSE here would leave it empty.
        if (pos >= t.size() || Word(pos, "END") || Word(pos, "ELSE")) return Fail(pos);
        proc::Block part;
        if (const int rc = TsqlOne(part); rc != 0) return rc;
        // TsqlOne can add more than one statement: "DECLARE @a int, @b int" adds two. They are
        // wrapped in one Block, so that the result is a single statement either way.
        if (part.size() == 1) {
            out.push_back(std::move(part.front()));
        } else {
            Statement b;
            b.kind = Statement::Block;
            b.unscoped = true;
            b.body = std::move(part);
            out.push_back(std::move(b));
        }
        return 0;
    }

    // One Transact-SQL statement into out (a DECLARE of several variables gives one each).
    int TsqlOne(proc::Block& out) {
        // Appends to out and leaves pos after the statement. The caller has already skipped
        // separators and made sure that a token exists at pos, which the next line reads without a
        // test.
        Statement s;
        s.offset = t[pos].offset;
        s.unscoped = true;
        // BEGIN TRAN and BEGIN TRANSACTION open no block, so they go on to Simple and become SQL.
        if (Word(pos, "BEGIN") && !Word(pos + 1, "TRAN") && !Word(pos + 1, "TRANSACTION")) {
            ++pos;
            s.kind = Statement::Block;
            if (const int rc = TsqlBlock(s.body, true); rc != 0) return rc;
            ++pos; // END
            out.push_back(std::move(s));
            return 0;
        }
        if (Word(pos, "IF") || Word(pos, "WHILE")) {
            const bool loop = Word(pos, "WHILE");
            const std::size_t from = ++pos;
            // No THEN marks the end of a condition; the next word that can begin a statement does.
            // In "IF @a > 1 PRINT 'x'" the condition is "@a > 1" and pos stops at PRINT.
            pos = TsqlEnd(from, from);
            if (pos == from || pos >= t.size() || Op(pos, ";") || Op(pos, ")")) return Fail(pos);
            std::string cond = Span(from, pos);
            proc::Block body;
            // Raised only while the body of a WHILE is read, so that BREAK and CONTINUE inside it
            // are accepted.
            if (loop) ++loops;
            const int rc = TsqlSingle(body);
            if (loop) --loops;
            if (rc != 0) return rc;
            if (loop) {
                s.kind = Statement::While;
                s.expr = std::move(cond);
                s.body = std::move(body);
                out.push_back(std::move(s));
                return 0;
            }
            s.kind = Statement::If;
            s.branches.emplace_back(std::move(cond), std::move(body));
            // Looks past semicolons for ELSE with a separate index. pos moves only if ELSE is
            // there; otherwise the separators stay for the block to skip.
            std::size_t k = pos;
            while (Op(k, ";"))
                ++k;
            if (Word(k, "ELSE")) {
                pos = k + 1;
                proc::Block other;
                if (const int e = TsqlSingle(other); e != 0) return e;
                s.branches.emplace_back(std::string(), std::move(other));
            }
            out.push_back(std::move(s));
            return 0;
        }
        if (TsqlLabel(pos)) {
            s.kind = Statement::Label;
            s.name = t[pos].text;
            // Steps over the name and the colon; the labelled statement itself is read by the next
            // call.
            pos += 2;
            out.push_back(std::move(s));
            return 0;
        }
        if (Word(pos, "GOTO")) {
            if (!IsName(pos + 1)) return Fail(pos + 1);
            s.kind = Statement::Goto;
            s.name = t[pos + 1].text;
            pos += 2;
            out.push_back(std::move(s));
            return 0;
        }
        if (Word(pos, "BREAK") || Word(pos, "CONTINUE")) {
            if (loops == 0) return Fail(pos);
            // BREAK and CONTINUE become Leave and Iterate with no name, the same form as the
            // Watcom-SQL statements without a label.
            s.kind = Word(pos, "BREAK") ? Statement::Leave : Statement::Iterate;
            ++pos;
            out.push_back(std::move(s));
            return 0;
        }
        const std::size_t first = pos;
        // The search starts after the opening word, which is often a starting word itself and
        // would give an empty statement.
        const std::size_t end = TsqlEnd(first + 1, first);
        if (Op(end, ")")) return Fail(end);
        if (Word(first, "DECLARE") && IsName(first + 1) && t[first + 1].text[0] == '@') {
            // DECLARE @a type [= value], @b type ...: each variable with its own type.
            std::size_t i = first + 1;
            for (;;) {
                if (!IsName(i) || t[i].text[0] != '@') return Fail(i);
                Statement d;
                d.kind = Statement::Declare;
                d.offset = t[i].offset;
                d.name = t[i].text;
                d.names.push_back(t[i].text);
                // i moves from the name to the first token of the type; i - 1 is then the name,
                // which the duplicate test below reports.
                const std::size_t type_from = ++i;
                std::size_t k = type_from;
                int depth = 0;
                for (; k < end; ++k) {
                    if (Op(k, "(")) ++depth;
                    if (Op(k, ")")) --depth;
                    if (depth == 0 && (Op(k, ",") || Op(k, "=") || Word(k, "DEFAULT"))) break;
                }
                if (k == type_from) return Fail(k);
                d.type_text = Span(type_from, k);
                d.type = types::ParseDeclaredType(d.type_text);
                if (Op(k, "=") || Word(k, "DEFAULT")) {
                    const std::size_t from = ++k;
                    k = SkipTo(k, {}, true);
                    if (k == from || k > end) return Fail(from);
                    d.expr = Span(from, k);
                }
                // out holds the statements of the block read so far, so this finds a repeated name
                // in the same DECLARE as well as in an earlier one of the block.
                for (const Statement& before : out)
                    if (before.kind == Statement::Declare && sql::EqualsNoCase(before.name, d.name)) return Fail(i - 1);
                out.push_back(std::move(d));
                if (k >= end) break;
                if (!Op(k, ",")) return Fail(k);
                i = k + 1;
            }
            pos = end;
            return 0;
        }
        if (Word(first, "FETCH") && (Word(first + 1, "NEXT") || Word(first + 1, "FROM"))) {
            // FETCH [NEXT] [FROM] c INTO ...
            std::size_t i = first + 1;
            // NEXT and FROM are both optional and are dropped. Simple has no FROM in its own
            // FETCH, which is why this form is read here.
            if (Word(i, "NEXT")) ++i;
            if (Word(i, "FROM")) ++i;
            if (!IsName(i) || !Word(i + 1, "INTO")) return Fail(i);
            s.kind = Statement::Fetch;
            s.name = t[i].text;
            for (i += 2; i < end && IsName(i);) {
                s.names.push_back(t[i++].text);
                if (!Op(i, ",")) break;
                ++i;
            }
            if (s.names.empty() || i != end) return Fail(i);
            pos = end;
            out.push_back(std::move(s));
            return 0;
        }
        if (Word(first, "PRINT")) {
            if (const int rc = Simple(s, first, end); rc != 0) return rc;
            // PRINT 'format %1!', value, ...
            s.format = s.names.size() > 1;
            out.push_back(std::move(s));
            return 0;
        }
        if (Word(first, "SELECT") && first + 2 < end && IsName(first + 1) && t[first + 1].text[0] == '@' &&
            Op(first + 2, "=")) {
            if (const int rc = Simple(s, first, end); rc != 0) return rc;
            out.push_back(std::move(s));
            return 0;
        }
        if (Word(first, "RETURN")) {
            s.kind = Statement::Return;
            s.expr = Span(first + 1, end);
            pos = end;
            out.push_back(std::move(s));
            return 0;
        }
        // Everything else takes the path shared with Watcom-SQL. Simple moves pos to end, so the
        // block goes on from there.
        if (const int rc = Simple(s, first, end); rc != 0) return rc;
        out.push_back(std::move(s));
        return 0;
    }

    const std::string* ExceptionState(std::string_view name) const {
        // Searched from the newest entry, so a later declaration of the same name wins over an
        // earlier one. The pointer refers into exceptions and holds until another declaration is
        // added, so callers copy the state at once.
        for (auto it = exceptions.rbegin(); it != exceptions.rend(); ++it)
            if (sql::EqualsNoCase(it->first, name)) return &it->second;
        return nullptr;
    }

    // RAISERROR number [format] [, argument, ...]: number and format are one token each (a
    // literal or a variable), as SQL Anywhere writes them, with no comma between.
    int Raiserror(Statement& s, std::size_t first, std::size_t end) {
        std::size_t i = first + 1;
        // Checks a single token: a variable starting with '@' fits in either place, a number only
        // as the error number and a string only as the format.
        auto one = [&](std::size_t k, bool number) {
            if (k >= end) return false;
            if (t[k].type == TokenType::Word && t[k].text[0] == '@') return true;
            return number ? t[k].type == TokenType::Number : t[k].type == TokenType::String;
        };
        if (!one(i, true)) return Fail(i);
        s.kind = Statement::Raiserror;
        s.expr = t[i++].text;
        if (i < end && !Op(i, ",")) {
            if (!one(i, false)) return Fail(i);
            s.names.push_back(Span(i, i + 1));
            ++i;
        } else {
            // Keeps the first place for the format even when there is none, so that arguments
            // start at names[1] in both cases. "RAISERROR 20001 'bad %1!', @x" gives expr "20001"
            // and names with the format and "@x".
            s.names.emplace_back();
        }
        while (Op(i, ",")) {
            const std::size_t from = ++i;
            // An argument may contain commas inside parentheses; one at depth 0 starts the next
            // argument.
            for (int depth = 0; i < end; ++i) {
                if (Op(i, "(")) ++depth;
                if (Op(i, ")")) --depth;
                if (depth == 0 && Op(i, ",")) break;
            }
            if (i == from) return Fail(from);
            s.names.push_back(Span(from, i));
        }
        return i == end ? 0 : Fail(i);
    }

    std::string_view src;
    const std::vector<Token>& t;
    // Index of the next token of the body; the body methods leave it after what they have read, or
    // on the word that their caller must look at.
    std::size_t pos = 0;
    std::vector<std::pair<std::string, std::string>> exceptions; // declared exceptions: name, SQLSTATE
    // Open statement lists, counted by BlockUntil and TsqlBlock together and limited by kMaxDepth.
    int nesting = 0;
    int loops = 0;                                         // loops around the statement parsed
    std::vector<std::pair<std::string, bool>> labels; // labels around it; true: of a loop
};

} // namespace

// Position of the parameter, ignoring case, or -1. The parser uses it to refuse duplicates while
// the list is still growing.
int Definition::ParamIndex(std::string_view n) const {
    for (std::size_t i = 0; i < params.size(); ++i)
        if (sql::EqualsNoCase(params[i].name, n)) return static_cast<int>(i);
    return -1;
}

// Returns 0 with out complete, or a non-zero code with out reset to an empty Definition, so that a
// caller does not see a half-parsed one. The text is copied into out.source on success.
int ParseDefinition(std::string_view text, Definition& out, std::string& arg) {
    out = Definition{};
    arg.clear();
    try {
        std::vector<Token> tokens;
        if (const int rc = sql::Tokenize(text, tokens, arg, true); rc != 0) return rc;
        // "lbl:LOOP" written without a space reads as a host variable after the label's name.
        for (std::size_t k = 1; k < tokens.size(); ++k) {
            Token& c = tokens[k];
            // A Param token directly after a word, with no space between, is a candidate; a host
            // variable written with a space before its colon is left alone.
            if (c.type != TokenType::Param || tokens[k - 1].type != TokenType::Word || c.space_before) continue;
            Token w = c;
            w.type = TokenType::Word;
            if (!w.IsWord("LOOP") && !w.IsWord("WHILE") && !w.IsWord("FOR") && !w.IsWord("BEGIN")) continue;
            // For "lbl:LOOP" at offset 0 the Param covers offset 3, length 5. It becomes ':' at 3
            // with length 1, and the new word LOOP gets offset 4 and length 4, so that Span still
            // cuts the right text.
            w.offset = c.offset + 1;
            w.length = c.length - 1;
            c.type = TokenType::Op;
            c.text = ":";
            c.length = 1;
            // Must come last: inserting can move the tokens in memory, after which the reference c
            // is no longer valid.
            tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(k + 1), std::move(w));
        }
        // Semicolons at the end are removed first, so Header can compare its position with the
        // token count to make sure that nothing follows.
        while (!tokens.empty() && tokens.back().Is(";"))
            tokens.pop_back();
        Parser p(text, tokens);
        const int rc = p.Header(out);
        if (rc != 0) {
            arg = p.arg;
            out = Definition{};
            return rc;
        }
        out.source = std::string(text);
        return 0;
    } catch (const std::bad_alloc&) {
        out = Definition{};
        return -131;
    }
}

// Gives back a type as SQL text from its code and length.
std::string TypeText(const types::DeclaredType& type) {
    const auto n = std::to_string(type.sqllen);
    switch (type.sqltype) {
    case DT_TINYINT:
        return "tinyint";
    case DT_SMALLINT:
        return "smallint";
    case DT_INT:
        return "integer";
    case DT_BIGINT:
        return "bigint";
    case DT_UNSINT:
        return "unsigned int";
    case DT_UNSSMALLINT:
        return "unsigned smallint";
    case DT_UNSBIGINT:
        return "unsigned bigint";
    case DT_BIT:
        return "bit";
    case DT_FLOAT:
        return "real";
    case DT_DOUBLE:
        return "double";
    case DT_DECIMAL:
        // The length of a decimal holds the precision in the low byte and the scale above it: 522
        // is 2 * 256 + 10, which gives "numeric(10,2)".
        return "numeric(" + std::to_string(type.sqllen & 0xFF) + "," + std::to_string(type.sqllen >> 8) + ")";
    case DT_FIXCHAR:
        return "char(" + n + ")";
    case DT_VARCHAR:
    case DT_STRING:
        return "varchar(" + n + ")";
    case DT_LONGVARCHAR:
        return "long varchar";
    case DT_NFIXCHAR:
        // National types use width and not sqllen; a width of zero or less is written as 1, so the
        // text has a usable length.
        return "nchar(" + std::to_string(type.width > 0 ? type.width : 1) + ")";
    case DT_NVARCHAR:
    case DT_NSTRING:
        return "nvarchar(" + std::to_string(type.width > 0 ? type.width : 1) + ")";
    case DT_LONGNVARCHAR:
        return "long nvarchar";
    case DT_BINARY:
        return "binary(" + n + ")";
    case DT_LONGBINARY:
        return "long binary";
    case DT_DATE:
        return "date";
    case DT_TIME:
        return "time";
    case DT_TIMESTAMP:
    case DT_TIMESTAMP_STRUCT:
        return "timestamp";
    default:
        // A code not listed above is written as the unbounded text type, so there is a type name
        // for any input.
        return "long varchar";
    }
}

} // namespace asaengine::proc
