// The front end's reading of where each parameter goes: the target column recorded on every
// HostRef of a translated statement, for the shapes that name one plainly and for look-alikes that
// must be left without a target.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "engine/sql/Translate.h"

namespace {

using asaengine::sql::HostRef;

// Each parameter as "table.column" or "table#ordinal" followed by '=' (stored), '?' (compared) or
// '~' (LIKE pattern); "-" without a target; parameters separated by blanks.
std::string Targets(const std::string& text) {
    asaengine::sql::Context context;
    // Just the exact name cv counts as a connection variable here. That is why "WHERE a = cv"
    // yields a parameter with the target "t.a?" although its text holds neither a question mark
    // nor a colon.
    context.is_connection_variable = [](std::string_view name) { return name == "cv"; };
    asaengine::sql::Translation t;
    std::string arg;
    // A failed translation comes back as text instead of stopping the test. No expected string
    // starts with "error", so the comparison in the caller fails and prints the code and the
    // argument.
    if (const int rc = asaengine::sql::Translate(text, context, t, arg); rc != 0)
        return "error " + std::to_string(rc) + " near " + arg;
    std::string out;
    // The marks follow the order of t.params, so the expected strings depend on that order too: a
    // parameter in a subquery is listed before one that follows it in the outer WHERE, as in "u.c?
    // t.d?".
    for (const HostRef& ref : t.params) {
        if (!out.empty()) out += ' ';
        // A parameter without a target still takes its place in the output, which keeps the later
        // ones aligned: "VALUES (? + 1, ?)" must read "- t.b=", not just "t.b=".
        if (ref.target_use == HostRef::NoTarget) {
            out += '-';
            continue;
        }
        out += ref.target_table;
        // An empty column name means the target is known by position only. Ordinals count from 1
        // and include values that are not parameters, so "VALUES (?, 1, ?)" gives t#1 and t#3.
        out += ref.target_column.empty() ? "#" + std::to_string(ref.target_ordinal) : "." + ref.target_column;
        // The last branch takes every remaining use, so a use newly added to HostRef would print
        // as '~' until it gets a mark of its own here.
        out += ref.target_use == HostRef::Stored ? '=' : ref.target_use == HostRef::Compared ? '?' : '~';
    }
    return out;
}

struct Case {
    const char* text;
    // Compared as a whole string, so spacing and order matter. An empty string means the statement
    // has no parameters, whereas "-" means one parameter without a target.
    const char* targets;
};

TEST(ParamTargets, PlainShapesNameTheirColumn) {
    const Case cases[] = {
        {"INSERT INTO t (a, b) VALUES (?, ?)", "t.a= t.b="},
        {"INSERT INTO t VALUES (?, 1, ?)", "t#1= t#3="},
        {"insert into DBA.t (a) values (?)", "t.a="},
        {"INSERT t (a, b) VALUES (?, ?)", "t.a= t.b="},
        {"INSERT INTO t (a, b) VALUES (?, ?), (?, ?)", "t.a= t.b= t.a= t.b="},
        {"INSERT INTO t (\"Odd Name\") VALUES (:v)", "t.Odd Name="},
        {"INSERT INTO t (a) SELECT x FROM u WHERE y = ?", "u.y?"},
        {"UPDATE t SET a = ?, b = ? WHERE c = ?", "t.a= t.b= t.c?"},
        {"UPDATE t AS x SET x.a = ? WHERE x.c = ?", "t.a= t.c?"},
        {"UPDATE t SET a = ? FROM t, u WHERE u.k = t.k AND u.b = ?", "t.a= u.b?"},
        {"DELETE FROM t WHERE a = ? AND b <> ?", "t.a? t.b?"},
        {"DELETE t WHERE a >= ?", "t.a?"},
        {"SELECT * FROM t WHERE a = ? OR b LIKE ? AND c NOT LIKE ?", "t.a? t.b~ t.c~"},
        {"SELECT * FROM t WHERE a LIKE ? ESCAPE '!'", "t.a~"},
        {"SELECT * FROM t WHERE a IN (?, ?, 3) AND b NOT IN (?)", "t.a? t.a? t.b?"},
        {"SELECT * FROM t WHERE a BETWEEN ? AND ? AND b NOT BETWEEN 1 AND ?", "t.a? t.a? t.b?"},
        {"SELECT * FROM t WHERE ? < a AND ? = t.b", "t.a? t.b?"},
        {"SELECT * FROM t WHERE (a = ?) AND NOT (b <> ?)", "t.a? t.b?"},
        {"SELECT * FROM t WHERE a = cv", "t.a?"},
        {"SELECT * FROM t WHERE a = :name", "t.a?"},
        {"SELECT x.a FROM t x JOIN u AS y ON x.k = y.k WHERE y.b = ? AND x.a = ?", "u.b? t.a?"},
        {"SELECT * FROM t LEFT OUTER JOIN u ON t.k = u.k WHERE u.b = ?", "u.b?"},
        {"SELECT * FROM t WHERE a = (SELECT max(b) FROM u WHERE u.c = ?) AND d = ?", "u.c? t.d?"},
        {"SELECT * FROM t WHERE a IN (SELECT b FROM u WHERE c = ?)", "u.c?"},
        {"SELECT * FROM t o WHERE EXISTS (SELECT 1 FROM u WHERE u.k = o.k AND o.a = ?)", "t.a?"},
        {"SELECT a FROM t WHERE a = ? UNION ALL SELECT b FROM u WHERE b = ?", "t.a? u.b?"},
        {"SELECT CASE WHEN a = ? THEN 1 ELSE 0 END FROM t", "t.a?"},
        {"SELECT TOP 5 * FROM t WHERE a = ? ORDER BY a", "t.a?"},
        {"SELECT * FROM t WHERE a = ? FOR UPDATE", "t.a?"},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the streamed SQL text tells which
    // row failed.
    for (const Case& c : cases)
        EXPECT_EQ(Targets(c.text), c.targets) << c.text;
}

// One parameter losing its target must not cost its neighbours theirs, hence the mixed rows such
// as "- t.c?". With "FROM t, u" a bare column name could belong to either table, so it gets no
// target, while the qualified u.b in the test above does.
TEST(ParamTargets, ValuesThatAreNotPlainlyAColumnsHaveNoTarget) {
    const Case cases[] = {
        // operands of wider expressions
        {"INSERT INTO t (a, b) VALUES (? + 1, ?)", "- t.b="},
        {"UPDATE t SET a = a + ? WHERE ? = c", "- t.c?"},
        {"SELECT * FROM t WHERE a + 1 = ? AND b = ? * 2 AND c = ? || 'x'", "- - -"},
        {"SELECT * FROM t WHERE f(a) = ? AND ? = g(b)", "- -"},
        {"SELECT * FROM t WHERE x BETWEEN 1 AND c = ?", "-"},
        {"SELECT * FROM t WHERE a LIKE ? || '%'", "-"},
        // no single table the name can belong to
        {"SELECT * FROM t, u WHERE a = ?", "-"},
        {"SELECT * FROM t x WHERE z.a = ?", "-"},
        {"SELECT * FROM (SELECT a FROM t) d WHERE d.a = ? AND a = ?", "- -"},
        {"WITH w AS (SELECT a FROM t) SELECT * FROM w WHERE a = ?", "-"},
        {"SELECT * FROM sa_rowgenerator(1, 5) WHERE row_num = ?", "-"},
        // no column at all
        {"SELECT ? FROM t", "-"},
        {"SELECT * FROM t WHERE ? = ?", "- -"},
        {"SELECT * FROM t WHERE a = ? IS NULL", "-"},
        {"INSERT INTO t DEFAULT VALUES", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Targets(c.text), c.targets) << c.text;
}

} // namespace
