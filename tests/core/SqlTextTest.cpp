// Tests of the SQL tokenizer and the three extractors: tables of texts with the expected tokens and
// results, and bad input (every prefix of real texts, random bytes) that must end cleanly.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/OrvanUtil.h"
#include "tests/support/CaseName.h"

using namespace orvan;

namespace {

const char* KindName(TOrvanTokenKind K) {
    // The position in this array is the numeric value of the token kind, so its order must follow
    // the enum, with "assign" at the index of tkAssignment. A kind inserted in the enum needs its
    // name at the same place here, or every later name shifts and the expected lists below stop
    // matching.
    static const char* Names[] = {
        "unknown",   "table", "field", "asc",     "desc",      "select", "from",    "where",    "groupby",
        "having",    "union", "plan",  "orderby", "forupdate", "end",    "pred",    "value",    "isnull",
        "isnotnull", "like",  "and",   "or",      "number",    "all",    "comment", "distinct", "assign"};
    // Kinds beyond tkAssignment give "?" rather than a read past the array.
    return K <= tkAssignment ? Names[K] : "?";
}

// All tokens of a text as "kind:text", tracking the section the way the extractors do.
std::vector<std::string> Tokens(const std::string& SQL) {
    std::vector<std::string> Out;
    std::size_t Pos = 0;
    // The tokenizer is told the section by its caller, and the same word can change kind with it:
    // in "SELECT t.* FROM t" the star is "all" because the section is SELECT, and the last t is a
    // "table" because the section is FROM by then.
    TOrvanTokenKind Section = tkUnknown;
    std::string Tok;
    for (;;) {
        const TOrvanTokenKind K = OrvanNextToken(SQL, Pos, Section, Tok);
        // The end token is dropped here, which is why empty text and text of mere separators
        // expect an empty list.
        if (K == tkEnd) break;
        // The section changes after the keyword has been read, so a keyword is itself classified
        // under the section before it.
        if (OrvanIsSectionToken(K)) Section = K;
        Out.push_back(std::string(KindName(K)) + ":" + Tok);
    }
    return Out;
}

struct TTokenCase {
    const char* SQL;
    std::vector<std::string> Expected;
};

// What CTest and a failure show for the case.
void PrintTo(const TTokenCase& C, std::ostream* Os) {
    *Os << C.SQL;
}

class TokenizerTest : public ::testing::TestWithParam<TTokenCase> {};

// The whole list is compared, so a missing, extra or reordered token fails the case as surely as a
// wrong kind or text.
TEST_P(TokenizerTest, ClassifiesEveryToken) {
    EXPECT_EQ(Tokens(GetParam().SQL), GetParam().Expected) << GetParam().SQL;
}

// Keywords of several words come back as one token with single blanks and the letters as written:
// "is  not\nnull" gives "is not null". When the following words do not fit, the first is returned
// alone and the rest are read again, so "a IS NOT b" gives value IS, then fields NOT and b. Blanks
// also matter around operators: "x := 5" yields a field, an assignment and a number, "x:=5" yields
// the assignment "x:=" and the number, and "a=:p" stays a single field.
INSTANTIATE_TEST_SUITE_P(
    Texts, TokenizerTest,
    ::testing::Values(
        TTokenCase{"SELECT * FROM owner.customer c WHERE x = 1",
                   {"select:SELECT", "all:*", "from:FROM", "table:owner", "field:customer", "table:c",
                    "where:WHERE", "field:x", "pred:=", "number:1"}},
        TTokenCase{"SELECT t.* FROM t", {"select:SELECT", "table:t", "all:*", "from:FROM", "table:t"}},
        TTokenCase{"select distinct a from T",
                   {"select:select", "distinct:distinct", "field:a", "from:from", "table:T"}},
        // DISTINCT and the star are special only in the SELECT section.
        TTokenCase{"WHERE DISTINCT * x", {"where:WHERE", "field:DISTINCT", "field:*", "field:x"}},
        TTokenCase{"a IS NULL", {"field:a", "isnull:IS NULL"}},
        TTokenCase{"a is  not\nnull", {"field:a", "isnotnull:is not null"}},
        TTokenCase{"a IS b", {"field:a", "value:IS", "field:b"}},
        TTokenCase{"a IS NOT b", {"field:a", "value:IS", "field:NOT", "field:b"}},
        TTokenCase{"x IS 'NULL'", {"field:x", "value:IS", "value:NULL"}},
        TTokenCase{"GROUP  BY a HAVING b", {"groupby:GROUP BY", "field:a", "having:HAVING", "field:b"}},
        TTokenCase{"group x", {"field:group", "field:x"}}, TTokenCase{"FOR UPDATE", {"forupdate:FOR UPDATE"}},
        TTokenCase{"for x", {"field:for", "field:x"}},
        TTokenCase{"Order By a DESC, b asc, c Descending, d ASCENDING",
                   {"orderby:Order By", "field:a", "desc:DESC", "field:b", "asc:asc", "field:c",
                    "desc:Descending", "field:d", "asc:ASCENDING"}},
        TTokenCase{"ORDER x", {"field:ORDER", "field:x"}},
        TTokenCase{"a UNION b PLAN c", {"field:a", "union:UNION", "field:b", "plan:PLAN", "field:c"}},
        TTokenCase{"a LIKE 'x%' AND b OR NULL",
                   {"field:a", "like:LIKE", "value:x%", "and:AND", "field:b", "or:OR", "value:NULL"}},
        // Quoted names and literals.
        TTokenCase{"FROM \"my table\" x", {"from:FROM", "value:my table", "table:x"}},
        TTokenCase{"'it''s' `bq`", {"value:it's", "value:bq"}},
        TTokenCase{"\"own\".\"tab\"", {"table:own", "field:tab"}},
        TTokenCase{"t.\"Col 1\"", {"table:t", "field:Col 1"}}, TTokenCase{"x'abc' y", {"value:", "field:y"}},
        // Unterminated quotes are ordinary characters of their word.
        TTokenCase{"a = 'abc", {"field:a", "pred:=", "field:'abc"}},
        TTokenCase{"it's x", {"field:it's", "field:x"}},
        // Comments of the three forms; a comment glued to a word ends the word first.
        TTokenCase{"a /* c */ b", {"field:a", "comment:/* c ", "field:b"}},
        TTokenCase{"a // c\nb", {"field:a", "comment:// c", "field:b"}},
        TTokenCase{"a -- c\r\nb", {"field:a", "comment:-- c", "field:b"}},
        TTokenCase{"t/*x*/u", {"field:t", "comment:/*x", "field:u"}},
        TTokenCase{"a /* never closed", {"field:a", "comment:/* never closed"}},
        TTokenCase{"a/b c-d", {"field:a/b", "field:c-d"}},
        // Predicates, numbers, assignments and markers.
        TTokenCase{"a <> b >= c", {"field:a", "pred:<>", "field:b", "pred:>=", "field:c"}},
        TTokenCase{"a=:p", {"field:a=:p"}},
        TTokenCase{"3.14 1.2.3 a1", {"number:3.14", "number:1.2.3", "field:a1"}},
        TTokenCase{"x := 5", {"field:x", "assign::=", "number:5"}},
        TTokenCase{"x:=5", {"assign:x:=", "number:5"}}, TTokenCase{".FROM", {"field:FROM"}},
        // Layout characters: tabs separate words like blanks do.
        TTokenCase{"SELECT\t*\tFROM\tt", {"select:SELECT", "all:*", "from:FROM", "table:t"}},
        TTokenCase{"SELECT Größe FROM Straße", {"select:SELECT", "field:Größe", "from:FROM", "table:Straße"}},
        TTokenCase{"  ,, \r\n ", {}}, TTokenCase{"", {}},
        // A statement's semicolon separates like a blank; it is part of no word.
        TTokenCase{"SELECT a FROM t;", {"select:SELECT", "field:a", "from:FROM", "table:t"}},
        TTokenCase{"a;b ; 'c;d'", {"field:a", "field:b", "value:c;d"}},
        // Bracketed names are names, unquoted; a bracket glued to a word is an ordinary character.
        TTokenCase{"FROM [dba].[Order Lines] x",
                   {"from:FROM", "table:dba", "field:Order Lines", "table:x"}},
        TTokenCase{"[a]]b] x[1] [open", {"field:a]b", "field:x[1]", "field:[open"}}),
    orvan::test::PrintedCaseName());

TEST(Tokenizer, EndAnswersEmptyTextAndStaysAtTheEnd) {
    // Starts with junk so that the empty result proves the end token clears the text instead of
    // leaving the old one.
    std::string Tok = "junk";
    std::size_t Pos = 0;
    EXPECT_EQ(OrvanNextToken("  ", Pos, tkUnknown, Tok), tkEnd);
    EXPECT_EQ(Tok, "");
    // The two blanks are consumed on the way to the end, so the position equals the text's size.
    EXPECT_EQ(Pos, 2u);
    Pos = 1000; // past the end: answered as the end, never read
    EXPECT_EQ(OrvanNextToken("abc", Pos, tkUnknown, Tok), tkEnd);
    // A position past the end is pulled back to the size, here from 1000 to 3, so a caller that
    // goes on calling stays at the end.
    EXPECT_EQ(Pos, 3u);
}

// --- extractors ----------------------------------------------------------------------------------

const char* const LongQuery = R"(SELECT o.id, o.order_date, c.name AS customer_name,
       SUM(l.qty * l.price) AS total
  FROM dba.orders o
  JOIN dba.customers c ON c.id = o.customer_id
  LEFT OUTER JOIN dba.order_lines l ON l.order_id = o.id
 WHERE o.order_date >= :from_date AND o.status IN ('open', 'shipped')
   AND c.region = :region -- only active regions, not :ignored
 GROUP BY o.id, o.order_date, c.name
HAVING SUM(l.qty * l.price) > :min_total
 ORDER BY total DESC, o.order_date, c.name ASC)";

// An empty Table means that no name is expected, either because the text has no usable FROM or
// because FROM opens a derived table.
struct TTableCase {
    const char* SQL;
    const char* Table;
};

// What CTest and a failure show for the case.
void PrintTo(const TTableCase& C, std::ostream* Os) {
    *Os << C.SQL;
}

class TableNameTest : public ::testing::TestWithParam<TTableCase> {};

TEST_P(TableNameTest, FindsTheFirstTableAfterFrom) {
    EXPECT_EQ(OrvanGetTableNameFromSQL(GetParam().SQL), GetParam().Table) << GetParam().SQL;
}

// Qualifiers are dropped and the last part of the name wins: "db.dba.customer" gives "customer".
// Case is kept, quotes and brackets are removed and a doubled closing bracket counts as one, so
// "[a]]b]" gives "a]b". A keyword right after FROM yields no name. The search ends at the first
// semicolon outside quotes: "SELECT 1; SELECT * FROM t" gives nothing, while the semicolon in
// 'a;b' does not stop it.
INSTANTIATE_TEST_SUITE_P(
    Texts, TableNameTest,
    ::testing::Values(
        TTableCase{"SELECT * FROM owner.customer c WHERE x = 1", "customer"},
        TTableCase{"SELECT * FROM \"my table\" WHERE a = 1", "my table"},
        TTableCase{"SELECT * FROM \"dba\".\"Order Lines\" ol", "Order Lines"},
        TTableCase{"SELECT * FROM dba.\"Order Lines\"", "Order Lines"}, TTableCase{"SELECT 1", ""},
        TTableCase{"SELECT * FROM", ""}, TTableCase{"SELECT * FROM WHERE a = 1", ""},
        TTableCase{"SELECT * FROM /* main */ orders", "orders"},
        TTableCase{"SELECT * FROM -- main\n orders", "orders"},
        TTableCase{"select a from Customer", "Customer"}, TTableCase{"SELECT a FROM t1, t2", "t1"},
        TTableCase{"SELECT *\nFROM\tcustomer\tWHERE id = 1", "customer"},
        TTableCase{"SELECT * FROM customer/*c*/ WHERE id = 1", "customer"},
        TTableCase{"SELECT * FROM orders WHERE (a = :a AND (b = :b OR (c IN (:c1, :c2))))", "orders"},
        TTableCase{"SELECT * FROM Straße s", "Straße"}, TTableCase{LongQuery, "orders"}, TTableCase{"", ""},
        TTableCase{"FROM 'x", "'x"},
        // A statement's end is not part of the name, and a second statement is not looked at.
        TTableCase{"SELECT * FROM customer;", "customer"}, TTableCase{"SELECT * FROM dba.customer ;", "customer"},
        TTableCase{"SELECT 1; SELECT * FROM t", ""}, TTableCase{"SELECT * FROM t1;\nSELECT * FROM t2", "t1"},
        TTableCase{"SELECT 'a;b' FROM t", "t"},
        // Quoted owners and tables in every quoting the server knows.
        TTableCase{"SELECT * FROM [dba].[Order Lines]", "Order Lines"},
        TTableCase{"SELECT * FROM [customer] c", "customer"}, TTableCase{"SELECT * FROM [a]]b]", "a]b"},
        TTableCase{"SELECT * FROM \"dba\".\"customer\";", "customer"},
        TTableCase{"SELECT * FROM `dba`.`customer`", "customer"},
        TTableCase{"SELECT * FROM db.dba.customer", "customer"},
        // A derived table has no name that could be updated; a parenthesised join names its first.
        TTableCase{"SELECT * FROM (SELECT a FROM t) dt", ""}, TTableCase{"SELECT * FROM ( SELECT a FROM t ) dt", ""},
        TTableCase{"SELECT * FROM ((select a from t)) dt", ""},
        TTableCase{"SELECT * FROM (t1 JOIN t2 ON t1.a = t2.a)", "t1"}, TTableCase{"SELECT * FROM (t1)", "t1"}),
    orvan::test::PrintedCaseName());

// Columns and Directions are lists joined by semicolons that match by position. A column without a
// direction counts as ASC, so both lists have the same number of entries.
struct TOrderCase {
    const char* SQL;
    const char* Columns;
    const char* Directions;
};

// What CTest and a failure show for the case.
void PrintTo(const TOrderCase& C, std::ostream* Os) {
    *Os << C.SQL;
}

class OrderByTest : public ::testing::TestWithParam<TOrderCase> {};

TEST_P(OrderByTest, ListsColumnsWithTheirDirections) {
    // The stale value shows that the out parameter is overwritten even when the text has no ORDER
    // BY and the expected list is empty.
    std::string Directions = "stale";
    EXPECT_EQ(OrvanGetOrderByFromSQL(GetParam().SQL, Directions), GetParam().Columns) << GetParam().SQL;
    EXPECT_EQ(Directions, GetParam().Directions) << GetParam().SQL;
}

// For "a DESC, t.b, 3" the result is "a;b;3" with "DESC;ASC;ASC": qualifiers go, a column number
// is kept as text and long forms such as DESCENDING are shortened. A second direction for the same
// column is ignored. NULLS is skipped just when FIRST or LAST follows, so "a NULLS, b" lists NULLS
// as a column of its own with ASC. The first list ends at UNION, FOR, LIMIT or a semicolon, so an
// ORDER BY after the UNION adds nothing.
INSTANTIATE_TEST_SUITE_P(
    Texts, OrderByTest,
    ::testing::Values(TOrderCase{"SELECT a, b FROM t ORDER BY a DESC, t.b, 3", "a;b;3", "DESC;ASC;ASC"},
                      TOrderCase{"SELECT * FROM t ORDER BY a ASC, b", "a;b", "ASC;ASC"},
                      TOrderCase{"SELECT * FROM t", "", ""}, TOrderCase{"SELECT * FROM t ORDER BY", "", ""},
                      TOrderCase{"SELECT * FROM t ORDER BY a FOR UPDATE", "a", "ASC"},
                      TOrderCase{"SELECT * FROM t ORDER BY a UNION SELECT * FROM u ORDER BY b", "a", "ASC"},
                      TOrderCase{"order by \"Last Name\" DESCENDING, first_name ASCENDING",
                                 "Last Name;first_name", "DESC;ASC"},
                      TOrderCase{"ORDER BY a /* newest first */ DESC", "a", "DESC"},
                      TOrderCase{"order by 2 desc, 1", "2;1", "DESC;ASC"},
                      TOrderCase{"ORDER BY dba.t.c DESC", "c", "DESC"},
                      // A direction without a column before it leaves both lists aligned.
                      TOrderCase{"ORDER BY DESC", "", ""},
                      TOrderCase{"ORDER BY a DESC DESC, b", "a;b", "DESC;ASC"},
                      TOrderCase{"SELECT * FROM Straße ORDER BY Größe DESC", "Größe", "DESC"},
                      TOrderCase{LongQuery, "total;order_date;name", "DESC;ASC;ASC"},
                      // The statement's end, NULLS FIRST/LAST, COLLATE and the clauses after the list
                      // name no columns.
                      TOrderCase{"SELECT * FROM t ORDER BY a;", "a", "ASC"},
                      TOrderCase{"SELECT * FROM t ORDER BY a DESC;", "a", "DESC"},
                      TOrderCase{"SELECT * FROM t ORDER BY a; DELETE FROM t", "a", "ASC"},
                      TOrderCase{"SELECT * FROM t ORDER BY a NULLS LAST, b DESC NULLS FIRST", "a;b", "ASC;DESC"},
                      TOrderCase{"SELECT * FROM t ORDER BY a ASC NULLS FIRST", "a", "ASC"},
                      TOrderCase{"SELECT * FROM t ORDER BY name COLLATE \"de\" DESC, id", "name;id", "DESC;ASC"},
                      TOrderCase{"SELECT * FROM t ORDER BY name COLLATE nocase", "name", "ASC"},
                      TOrderCase{"SELECT * FROM t ORDER BY a FOR READ ONLY", "a", "ASC"},
                      TOrderCase{"SELECT * FROM t ORDER BY a DESC FOR XML AUTO", "a", "DESC"},
                      TOrderCase{"SELECT * FROM t ORDER BY a LIMIT 10 OFFSET 5", "a", "ASC"},
                      // A column that merely looks like one of those words still counts when quoted.
                      TOrderCase{"SELECT * FROM t ORDER BY \"nulls\", [last] DESC", "nulls;last", "ASC;DESC"},
                      TOrderCase{"SELECT * FROM t ORDER BY nulls DESC, a NULLS, b", "nulls;a;NULLS;b",
                                 "DESC;ASC;ASC;ASC"},
                      TOrderCase{"SELECT * FROM t ORDER BY [dba].[t].[Last Name] DESC", "Last Name", "DESC"},
                      TOrderCase{"SELECT * FROM t ORDER BY \"dba\".\"t\".\"c\", dba.t.d", "c;d", "ASC;ASC"}),
    orvan::test::PrintedCaseName());

// Params holds the names without their colons, joined by semicolons in order of appearance. A name
// used twice is listed twice, so "a = :p OR b = :p" expects "p;p" and positions still match the
// markers.
struct TParamsCase {
    const char* SQL;
    const char* Params;
};

// What CTest and a failure show for the case.
void PrintTo(const TParamsCase& C, std::ostream* Os) {
    *Os << C.SQL;
}

class ParamsTest : public ::testing::TestWithParam<TParamsCase> {};

TEST_P(ParamsTest, ListsMarkersOutsideLiteralsAndComments) {
    EXPECT_EQ(OrvanGetParamsFromSQL(GetParam().SQL), GetParam().Params) << GetParam().SQL;
}

// In "SET x:=:y" the first colon belongs to the assignment and the second starts the marker y. A
// name ends at a character such as + or a closing parenthesis, so ":a+:b" gives "a;b", and a colon
// with no name after it gives nothing. A quote that is never closed hides nothing: "':x" still
// yields x. Unlike the table and ORDER BY searches, this one goes on past a semicolon.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParamsTest,
    ::testing::Values(
        TParamsCase{"SELECT * FROM t WHERE a = :p1 AND b IN (:p2, :p3) AND c = ':x'", "p1;p2;p3"},
        TParamsCase{"x := 5", ""}, TParamsCase{"SET x:=:y", "y"},
        TParamsCase{"UPDATE t SET a = :a, b=:b WHERE id = :id", "a;b;id"},
        TParamsCase{"INSERT INTO t (a, b) VALUES (:a, :b)", "a;b"},
        TParamsCase{"SELECT * FROM t WHERE a = :p OR b = :p", "p;p"},
        TParamsCase{"/* :c */ SELECT * FROM t WHERE a = :p // :d\n AND b = \":e\" -- :f", "p"},
        TParamsCase{"SELECT * FROM orders WHERE (a = :a AND (b = :b OR (c IN (:c1, :c2))))", "a;b;c1;c2"},
        TParamsCase{"SELECT * FROM a JOIN b ON b.x = a.x AND b.y = :y WHERE a.z = :z", "y;z"},
        TParamsCase{"SELECT * FROM sp_orders(:cust, :since)", "cust;since"},
        TParamsCase{"WHERE a = :p1;", "p1"}, TParamsCase{"WHERE v = :a+:b", "a;b"},
        TParamsCase{"WHERE a = :", ""}, TParamsCase{"WHERE c = ':x", "x"},
        TParamsCase{"WHERE name = :имя AND größe > :größe", "имя;größe"},
        TParamsCase{"SELECT 'a:b', \"c:d\" FROM t", ""},
        TParamsCase{LongQuery, "from_date;region;min_total"},
        // Every statement of a batch is searched.
        TParamsCase{"UPDATE t SET a = :a; UPDATE u SET b = :b;", "a;b"}),
    orvan::test::PrintedCaseName());

// --- bad input -----------------------------------------------------------------------------------

// Every prefix of real texts (cut inside quotes, comments and keywords) and random bytes must be
// tokenized to the end with progress on every call; the sanitizer build checks the reads.
void ExpectCleanRun(const std::string& SQL) {
    std::size_t Pos = 0;
    TOrvanTokenKind Section = tkUnknown;
    std::string Tok;
    for (std::size_t Calls = 0;; ++Calls) {
        const std::size_t Before = Pos;
        const TOrvanTokenKind K = OrvanNextToken(SQL, Pos, Section, Tok);
        // The position may reach the size but never pass it, whatever the token kind, the end
        // token included.
        ASSERT_LE(Pos, SQL.size());
        // The end token leaves before the progress check, because at the end of the text the
        // position may rightly stay where it is.
        if (K == tkEnd) break;
        ASSERT_GT(Pos, Before) << "no progress in: " << SQL;
        // Each earlier token took at least one byte, so there cannot be more of them than the text
        // has bytes. A failed ASSERT returns from this function, which also keeps the extractors
        // below from running on a text that the tokenizer does not get through.
        ASSERT_LE(Calls, SQL.size());
        if (OrvanIsSectionToken(K)) Section = K;
    }
    // The extractors run on the same text and their results are dropped, since cut or random text
    // has no expected answer; what counts is that they return.
    std::string Directions;
    (void)OrvanGetTableNameFromSQL(SQL);
    (void)OrvanGetOrderByFromSQL(SQL, Directions);
    (void)OrvanGetParamsFromSQL(SQL);
}

TEST(TokenizerBadInput, EveryPrefixOfRealTextsEndsCleanly) {
    const std::string Texts[] = {LongQuery,
                                 "SELECT 'it''s' AS \"a\"\"b\" FROM `t` /* x */ WHERE a IS NOT NULL",
                                 "x := :y // c\n ORDER BY a DESC FOR UPDATE"};
    // The bound is inclusive, so the empty text and the whole text are run as well as every cut
    // between them.
    for (const std::string& T : Texts)
        for (std::size_t N = 0; N <= T.size(); ++N)
            ExpectCleanRun(T.substr(0, N));
}

TEST(TokenizerBadInput, RandomBytesEndCleanly) {
    // The fixed seed and the plain modulo below give the same texts on each run and with each
    // standard library, because the output of mt19937 is set by the standard while that of the
    // distribution classes is not. A failure can thus be repeated.
    std::mt19937 Rng(20261222);
    // Mostly characters that open, close or separate tokens, plus letters that can form keywords,
    // so that short random texts often reach the special cases. The last two bytes lie outside
    // ASCII.
    std::string Alphabet = "\"'`/*-.:=<>,() \t\r\n0123456789aZISNULLORDERBY\x80\xff";
    // Added separately because a string built from a literal stops at the first zero byte. With
    // it, the texts also hold zero bytes in their middle.
    Alphabet += '\0';
    for (int Round = 0; Round < 2000; ++Round) {
        // Lengths run from 0 to 63, so empty texts occur too.
        std::string S(Rng() % 64, ' ');
        for (char& C : S)
            C = Alphabet[Rng() % Alphabet.size()];
        ExpectCleanRun(S);
    }
}

TEST(TokenizerBadInput, LongRunsOfLookAheadKeywordsDoNotNest) {
    std::string S;
    // Each of the four words can start a longer keyword, and here the next word never completes
    // it: IS meets GROUP, GROUP meets ORDER, ORDER meets FOR and FOR meets the next IS. A
    // look-ahead that called itself for the following word would go deeper with each one, through
    // 400000 words, and could exhaust the stack.
    for (int I = 0; I < 100000; ++I)
        S += "IS GROUP ORDER FOR ";
    std::size_t Pos = 0;
    std::string Tok;
    std::size_t Count = 0;
    while (OrvanNextToken(S, Pos, tkUnknown, Tok) != tkEnd)
        ++Count;
    // 100000 rounds of four words make 400000 tokens. A look-ahead that swallowed the word it had
    // peeked at would give fewer.
    EXPECT_EQ(Count, 400000u);
}

} // namespace
