// Parsing procedure and function definitions: a table of texts with the parameters, result
// columns, return type and statement tree they must give, and mangled texts that must answer a
// syntax error, never a crash.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/proc/Definition.h"

namespace {

using asaengine::proc::Block;
using asaengine::proc::Definition;
using asaengine::proc::ParamMode;
using asaengine::proc::ParseDefinition;
using asaengine::proc::Statement;

// Flattens a statement tree into one line that can be compared as text: kinds separated by spaces,
// nested bodies in square brackets by recursion. The exception part of a block is not printed, so
// "block[set]" stands for a block with a handler too.
std::string Kinds(const Block& b) {
    // Indexed by the value of s.kind, so the entries have to follow the order of the enum in
    // Statement. A new kind needs its name at the same position, or later ones print wrongly.
    static const char* names[] = {
        "declare", "set",   "select-into", "select",         "sql",    "if",       "while",
        "loop",    "leave", "return",      "call",           "commit", "rollback", "message",
        "block",   "for",   "resignal",    "declare-cursor", "open",   "fetch",    "close",
        "iterate"};
    std::string out;
    for (const Statement& s : b) {
        if (!out.empty()) out += " ";
        out += (s.label.empty() ? "" : s.label + ":") + names[s.kind];
        // For LEAVE and ITERATE the name is the target label. For CALL it is the variable taking
        // the return value, so "r = call q(...)" prints call(r), while a plain "call q(1)" prints
        // just call.
        if ((s.kind == Statement::Leave || s.kind == Statement::Iterate || s.kind == Statement::Call) && !s.name.empty())
            out += "(" + s.name + ")";
        // The names are printed only when one DECLARE has several: "declare a, b, c int" gives
        // "declare a b c", a single variable just "declare".
        if (s.kind == Statement::Declare && s.names.size() > 1)
            for (const auto& n : s.names) out += " " + n;
        if (s.kind == Statement::If) {
            out += "[";
            // A branch with an empty condition is the ELSE. Every branch ends in a semicolon, even
            // with an empty body, so "when 2 then" with nothing after it prints "(a) = (2):;".
            for (const auto& [cond, body] : s.branches)
                out += (cond.empty() ? "else:" : cond + ":") + Kinds(body) + ";";
            out += "]";
        } else if (s.kind == Statement::While || s.kind == Statement::Loop || s.kind == Statement::Block ||
                   s.kind == Statement::For) {
            // expr holds the condition of a WHILE and is empty for a plain LOOP, so the colon
            // appears only when there is something before it: while[i < n:set] but loop[leave].
            out += "[" + s.expr + (s.expr.empty() ? "" : ":") + Kinds(s.body) + "]";
        } else if (s.kind == Statement::Message) {
            out += "(" + std::to_string(s.msg_type) + (s.to_client ? ",client" : "") + ")";
        } else if (s.kind == Statement::SelectInto) {
            // The text is the query with its INTO list taken out: "select a into x, y from t"
            // prints as "select a from t".
            out += "(" + s.text + ")";
        }
    }
    return out;
}

// Writes the definition's head in one fixed form. Modes come out in lower case whatever the source
// had, and a parameter without a mode prints as in. Type texts keep the spelling of the source.
std::string Header(const Definition& d) {
    std::string out =
        (d.owner.empty() ? "" : d.owner + ".") + d.name + (d.is_function ? " function" : "") + "(";
    for (std::size_t i = 0; i < d.params.size(); ++i) {
        const auto& p = d.params[i];
        // The std::string around the mode is needed: without it two char pointers would be added.
        out += (i ? ", " : "") +
               std::string(p.mode == ParamMode::In    ? "in "
                           : p.mode == ParamMode::Out ? "out "
                                                      : "inout ") +
               p.name + " " + p.type_text + (p.has_default ? " = " + p.default_expr : "");
    }
    out += ")";
    if (d.has_result) {
        out += " result(";
        for (std::size_t i = 0; i < d.result.size(); ++i)
            out += (i ? ", " : "") + d.result[i].name + " " + d.result[i].type_text;
        out += ")";
    }
    if (!d.returns_text.empty()) out += " returns " + d.returns_text;
    return out;
}

// header is compared with the output of Header and body with that of Kinds, so both must match
// those formats to the character.
struct ParseCase {
    const char* text;
    const char* header;
    const char* body;
};

TEST(ProcParse, DefinitionsGiveTheirHeaderAndStatementTree) {
    // Some cases give a tree that doesn't mirror the text. A CASE statement becomes an IF, with
    // "case a when 1" turned into the condition "(a) = (1)". PRINT becomes a message of type 0 to
    // the client. Other cases test where a word belongs: IF ... ENDIF and CASE ... END inside an
    // expression must not close the surrounding statement, and a quoted 'then' or 'end' is plain
    // text.
    const ParseCase cases[] = {
        {"create procedure p() begin end", "p()", ""},
        {"CREATE PROCEDURE dba.p(IN a INT, OUT b VARCHAR(10), INOUT c NUMERIC(5,2) DEFAULT 1.5, d long "
         "varchar = 'x')"
         " RESULT (x INT, y CHAR(3)) BEGIN SELECT a, b; END",
         "dba.p(in a INT, out b VARCHAR(10), inout c NUMERIC(5,2) = 1.5, in d long varchar = 'x') result(x "
         "INT, y "
         "CHAR(3))",
         "select"},
        {"create or replace function f(a int) returns varchar(20) deterministic begin return a || 'x' end",
         "f function(in a int) returns varchar(20)", "return"},
        {"alter function f(a int) returns int return a + 1", "f function(in a int) returns int", "return"},
        {"create procedure p(in n int) begin declare i int = 0; declare s varchar(10) default ''; "
         "while i < n loop set i = i + 1; if mod(i, 2) = 0 then set s = s || 'e'; elseif i = 3 then leave; "
         "else set s = s || 'o'; end if; end loop; end",
         "p(in n int)", "declare declare while[i < n:set if[mod(i, 2) = 0:set;i = 3:leave;else:set;]]"},
        {"create procedure p() begin loop begin declare x int; select count(*) into x from t where k = "
         "(select 1); "
         "end; leave; end loop; commit; rollback work; end",
         "p()",
         "loop[block[declare select-into(select count(*) from t where k = (select 1))] leave] commit "
         "rollback"},
        {"create procedure p() begin message 'a', 1 type warning to client; message 'b'; print 'c'; "
         "message 'd' type status to client debug only; call q(1); insert into t values (1); "
         "update t set k = 2; delete from t end",
         "p()", "message(1,client) message(0) message(0,client) message(3,client) call sql sql sql"},
        {"create procedure p() begin set x = if a then 1 else 2 endif; set y = case when a then 'then' else "
         "'end' "
         "end; if x = 1 then select 1 endif end",
         "p()", "set set if[x = 1:select;]"},
        {"create procedure p() begin if a = 1 then if b = 2 then set c = 3; end if; end if; end", "p()",
         "if[a = 1:if[b = 2:set;];]"},
        {"create procedure \"odd name\"(in \"a b\" int) begin end", "odd name(in a b int)", ""},
        {"create procedure p() begin select a into x, y from t; end", "p()", "select-into(select a from t)"},
        {"create procedure p() begin declare c dynamic scroll cursor for select a from t where b = 1; open "
         "c; "
         "fetch next c into x; fetch c into x, y; close c; end",
         "p()", "declare-cursor open fetch fetch close"},
        {"create procedure p() begin begin set x = 1; exception when others then resignal; end; end", "p()",
         "block[set]"},
        {"create procedure p() begin a: loop b: while x < 1 loop iterate a; leave b; leave; end loop b; end loop a; "
         "c: begin leave c; end c; d:for r as k cursor for select 1 do iterate d; end for d; e:loop leave e; "
         "end loop e; end",
         "p()", "a:loop[b:while[x < 1:iterate(a) leave(b) leave]] c:block[leave(c)] d:for[iterate(d)] "
         "e:loop[leave(e)]"},
        {"create procedure p() begin declare a, b, c int = 1; declare d int; r = call q(b = 2, a = 1); end", "p()",
         "declare a b c declare call(r)"},
        {"create procedure p() begin case a when 1 then set x = 1; when 2 then end case; "
         "case when a > 1 then leave; else set x = case a when 1 then 2 end; end case; end",
         "p()", "if[(a) = (1):set;(a) = (2):;] if[a > 1:leave;else:set;]"},
        {"create procedure p() begin for r as c no scroll cursor for select a from t where b in (1, 2) do "
         "set x = a; end for; end",
         "p()", "for[set]"},
    };
    for (const auto& pc : cases) {
        // A fresh Definition for each text, so nothing parsed earlier can show up in a later
        // comparison.
        Definition d;
        std::string arg;
        ASSERT_EQ(ParseDefinition(pc.text, d, arg), 0) << pc.text << " near " << arg;
        EXPECT_EQ(Header(d), pc.header) << pc.text;
        EXPECT_EQ(Kinds(d.body), pc.body) << pc.text;
        // The source must be kept unchanged, as the catalog tests expect the stored definition to
        // equal the statement sent.
        EXPECT_EQ(d.source, pc.text);
    }
}

TEST(ProcParse, SyntaxErrorsNameTheTokenNearTheFault) {
    // The second string is the token the error must name. It is empty when the text runs out:
    // after "set y = 1; end" the parser still wants the IF of END IF. In "declare a, int;" the
    // word int is taken as a second variable name, so the fault shows up at the semicolon, where a
    // type should stand. In "leave a b" the unknown label a is reported before the surplus b.
    const std::pair<const char*, const char*> cases[] = {
        {"create procedure p(in a) begin end", ")"},
        {"create procedure p() begin if x then set y = 1; end", ""},
        {"create procedure p() begin end end", "end"},
        {"create table t (a int)", "table"},
        // A label must name a statement around; ITERATE only a loop's.
        {"create procedure p() begin l1: loop leave l2; end loop l1; end", "l2"},
        {"create procedure p() begin b: begin l: loop iterate b; end loop; end b; end", "b"},
        {"create procedure p() begin iterate; end", "iterate"},
        {"create procedure p() begin l: loop leave l; end loop other; end", "other"},
        {"create procedure p() begin l: loop l: loop leave l; end loop; end loop; end", "l"},
        {"create procedure p() begin leave a b; end", "a"},
        {"create procedure p() begin declare a, a int; end", "a"},
        {"create procedure p() begin case x when 1 then set y = 1; end; end", ";"},
        {"create procedure p() begin case x else set y = 1; end case; end", "else"},
        {"create procedure p() begin declare a, int; end", ";"},
    };
    for (const auto& [text, near] : cases) {
        Definition d;
        std::string arg;
        EXPECT_EQ(ParseDefinition(text, d, arg), -131) << text;
        EXPECT_EQ(arg, near) << text;
    }
}

// Throws 3000 damaged variants of one valid definition at the parser. The base packs in defaults,
// a RESULT clause, loops, IF and CASE as expressions, SELECT INTO, MESSAGE and nested blocks, so
// the edits land in many parts of the grammar.
TEST(ProcParse, MangledTextsNeverCrash) {
    const std::string base =
        "create procedure p(in a int default 1, out b varchar(10)) result (x int) begin declare i int = 0; "
        "while i < a loop if i = 2 then leave; elseif i > 5 then return; else set i = i + 1; end if; end "
        "loop; "
        "select case when a > 1 then 'x' else 'y' end, if a then 1 else 2 endif into b, i from dummy; "
        "message 'm' type info to client; call q(a = 1, b); begin select 1; end; end";
    // The fixed seed makes every run produce the same texts, so a failure can be repeated. Plain
    // modulo is used on the generator's output, as the standard distributions may differ between
    // libraries.
    std::mt19937 rng(7);
    // Chosen to upset the nesting: openers without closers, a lone quote that swallows the rest of
    // the text, and an empty piece that adds just two spaces.
    const std::string pieces[] = {"(",     ")", ";", "end",  "if",    "then", "loop",
                                  "begin", "'", ",", "case", "endif", ""};
    for (int round = 0; round < 3000; ++round) {
        std::string text = base;
        const int edits = 1 + static_cast<int>(rng() % 4);
        // Cutting or erasing can leave the text empty; the loop must then stop, since the modulo
        // by its size would divide by zero.
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const std::size_t at = rng() % text.size();
            // One of three edits: erase 1 to 12 characters, insert a piece, or cut the text off at
            // this point. erase stops at the end of the string by itself.
            switch (rng() % 3) {
            case 0:
                text.erase(at, 1 + rng() % 12);
                break;
            case 1:
                text.insert(at, " " + pieces[rng() % std::size(pieces)] + " ");
                break;
            default:
                text.resize(at);
                break;
            }
        }
        Definition d;
        std::string arg;
        const int rc = ParseDefinition(text, d, arg);
        // An edit may well leave a valid definition, so 0 is accepted; the one error allowed is
        // the syntax error -131.
        EXPECT_TRUE(rc == 0 || rc == -131) << text;
    }
}

// The same method on labels, ITERATE, LEAVE, CASE statements and calls with named arguments, where
// the parser has to keep track of the labels around a statement.
TEST(ProcParse, MangledLabelsAndCaseStatementsNeverCrash) {
    const std::string base =
        "create procedure p(in a int) begin declare i, j int = 0; o: loop set i = i + 1; "
        "w: while j < a loop set j = j + 1; case j when 1 then iterate w; when 2 then leave o; "
        "else r = call q(b = 1, a = j); end case; end while; end loop o; "
        "b: begin case when i > 1 then leave b; end case; select @x = i, @y = j from dummy; end b; end";
    std::mt19937 rng(11);
    // Besides keywords, the pieces include the labels o and w from the base and a new one, so
    // edits produce duplicate, unknown and misplaced labels.
    const std::string pieces[] = {":", "lbl:", "o", "w", "end", "case", "when", "then", "loop", "leave", ";", ","};
    for (int round = 0; round < 3000; ++round) {
        std::string text = base;
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const std::size_t at = rng() % text.size();
            switch (rng() % 3) {
            case 0:
                text.erase(at, 1 + rng() % 12);
                break;
            case 1:
                text.insert(at, " " + pieces[rng() % std::size(pieces)] + " ");
                break;
            default:
                text.resize(at);
                break;
            }
        }
        Definition d;
        std::string arg;
        const int rc = ParseDefinition(text, d, arg);
        EXPECT_TRUE(rc == 0 || rc == -131) << text;
    }
    // The undamaged base has to parse. Otherwise the rounds above could all stop at the same early
    // error and still pass, with the later text hardly tried.
    Definition d;
    std::string arg;
    EXPECT_EQ(ParseDefinition(base, d, arg), 0) << arg;
}

} // namespace
