// Light fuzzing of the front end: random statements from SQL Anywhere's vocabulary and random bytes.
// Every text gets an answer (a translation or an error code), and every translation is text that
// SQLite can be asked to prepare.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sql_TestDatabase.h"

namespace {

// A 64-bit xorshift generator seeded by the caller, so the same seed replays the same texts and a
// failing round can be reproduced. The seed must not be zero: shifting and XORing zero gives zero
// again, and the sequence would never leave it.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint32_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return static_cast<std::uint32_t>(state_);
    }
    // Gives a value from 0 to n - 1. It divides by n, so n must not be zero.
    std::size_t Below(std::size_t n) { return Next() % n; }

private:
    std::uint64_t state_;
};

// Words are drawn by index, so an entry listed twice, such as *, comes up twice as often. The line
// comment entry carries its own newline; without it the comment would swallow all words after it.
// The names v1 and dba are the ones the vocabulary test's context recognizes.
const std::vector<std::string> kVocabulary = {
    "select", "from", "where", "if", "then", "else", "endif", "end", "case", "when", "top", "start", "at", "first",
    "(", ")", ",", ".", "+", "-", "*", "/", "||", "=", "<>", "?", ":p", "'text'", "'1'", "12", "0x1f", "null",
    "sys", "dba", "systable", "dummy", "emp", "id", "name", "current", "date", "timestamp", "user", "isnull",
    "ifnull", "left", "right", "string", "cast", "as", "convert", "integer", "varchar", "now", "today", "*",
    "union", "all", "order", "by", "desc", "for", "update", "read", "only", "and", "or", "not", "in", "exists",
    "insert", "into", "values", "delete", "set", "option", "temporary", "create", "table", "default",
    "autoincrement", "primary", "key", "drop", "index", "on", "alter", "add", "rename", "variable", "grant",
    "connect", "to", "identified", "database", "\"Q\"", "[B]", "-- c\n", "/* c */", ";", "v1", "mod", "locate",
};

// Repeated entries act as weights: plain select holds three of the fourteen places.
const std::vector<std::string> kStarts = {
    "select", "select", "select", "insert into emp", "update emp set", "delete from emp", "create table t (",
    "set", "set option", "create variable", "alter table emp", "drop", "grant connect to", "create view w as select",
};

std::string RandomStatement(Random& r) {
    std::string s = kStarts[r.Below(kStarts.size())];
    const std::size_t n = 1 + r.Below(30);
    for (std::size_t k = 0; k < n; ++k) {
        // Below(4) is zero about once in four draws, and then no space goes in, so neighbouring
        // words fuse: 12 followed by 0x1f becomes 120x1f.
        if (!s.empty() && r.Below(4)) s += ' ';
        s += kVocabulary[r.Below(kVocabulary.size())];
    }
    return s;
}

TEST(DialectFuzz, VocabularyStatementsAlwaysGetAnAnswer) {
    asaengine::testing::TestDatabase db;
    asaengine::sql::Context ctx;
    ctx.is_connection_variable = [](std::string_view n) { return n == "v1"; };
    ctx.is_user = [](std::string_view n) { return n == "dba"; };
    Random r(0x5eed);
    int translated = 0;
    for (int round = 0; round < 20000; ++round) {
        const std::string text = RandomStatement(r);
        asaengine::sql::Translation t;
        std::string arg;
        const int rc = asaengine::sql::Translate(text, ctx, t, arg);
        ASSERT_TRUE(rc == 0 || rc == -131 || rc == -130) << rc << " for " << text;
        // An error code, or a translation without SQL text, leaves nothing to prepare.
        if (rc != 0 || t.sqlite_sql.empty()) continue;
        ++translated;
        // The parameters the translation numbered are the ones it recorded.
        sqlite3_stmt* st = nullptr;
        // A refusal by SQLite is no failure here, since random words may name tables and columns
        // that do not exist. The check of st is needed as well: SQLite returns SQLITE_OK with a
        // null statement for text that holds nothing but blanks or comments.
        if (sqlite3_prepare_v2(db.db(), t.sqlite_sql.c_str(), -1, &st, nullptr) == SQLITE_OK && st) {
            EXPECT_EQ(sqlite3_bind_parameter_count(st), static_cast<int>(t.params.size())) << text << "\n -> " << t.sqlite_sql;
        }
        sqlite3_finalize(st);
    }
    EXPECT_GT(translated, 5000); // the vocabulary does reach the rewrites
}

TEST(DialectFuzz, ArbitraryBytesAlwaysGetAnAnswer) {
    Random r(42);
    for (int round = 0; round < 5000; ++round) {
        // Lengths run from 0 to 199, so the empty text occurs too. The string carries its own
        // length, so a zero byte among the random ones does not cut it short.
        std::string text(r.Below(200), '\0');
        for (char& c : text) c = static_cast<char>(r.Next());
        asaengine::sql::Translation t;
        std::string arg;
        const int rc = asaengine::sql::Translate(text, {}, t, arg);
        EXPECT_TRUE(rc == 0 || rc == -131 || rc == -130) << rc;
        (void)asaengine::sql::MaskSecrets(text);
    }
}

} // namespace

namespace {

TEST(DialectFuzz, EveryFunctionFormWithOddArgumentsGetsAnAnswer) {
    const char* functions[] = {"isnull", "ifnull", "lcase", "ucase", "substring", "char_length", "len", "ascii",
                               "left", "right", "string", "locate", "charindex", "dateformat", "dateadd",
                               "datediff", "datepart", "datename", "monthname", "dayname", "dow", "quarter",
                               "repeat", "replicate", "space", "truncnum", "greater", "lesser", "list", "mod",
                               "now", "getdate", "today", "year", "month", "day", "hour", "minute", "second",
                               "convert", "cast", "number", "byte_length", "newid", "isnumeric", "isdate"};
    const char* args[] = {"", "1", "'x'", "a", "?", "1+'b'", "as", "as date", "*", "x as timestamp", "day"};
    asaengine::testing::TestDatabase db;
    for (const char* f : functions) {
        for (int count = 0; count <= 3; ++count) {
            int combos = 1;
            for (int k = 0; k < count; ++k) combos *= static_cast<int>(std::size(args));
            // Reads c as a number in base 11, one digit per argument, lowest digit first, which
            // visits each combination once. With count 2, c = 13 gives digit 2 ('x') and then
            // digit 1 (1), so the call is f('x', 1). Counts 0 to 3 make 1 + 11 + 121 + 1331 = 1464
            // texts per function.
            for (int c = 0; c < combos; ++c) {
                std::string text = std::string("select ") + f + "(";
                int rest = c;
                for (int k = 0; k < count; ++k) {
                    if (k) text += ", ";
                    text += args[rest % std::size(args)];
                    rest /= static_cast<int>(std::size(args));
                }
                // The call becomes an operand of +, so its form is also tried inside the rewrite
                // of that operator.
                text += ") + 1 from dummy";
                asaengine::sql::Translation t;
                std::string arg;
                const int rc = asaengine::sql::Translate(text, {}, t, arg);
                // Unlike in the other two fuzz tests, -130 is not accepted: the texts begin with
                // select, which is a known statement.
                ASSERT_TRUE(rc == 0 || rc == -131) << text;
                if (rc != 0) continue;
                sqlite3_stmt* st = nullptr;
                if (sqlite3_prepare_v2(db.db(), t.sqlite_sql.c_str(), -1, &st, nullptr) == SQLITE_OK && st) {
                    EXPECT_EQ(sqlite3_bind_parameter_count(st), static_cast<int>(t.params.size())) << text;
                    // Runs the statement to its end so that the SQL functions meet the odd
                    // arguments too. Parameters are left unbound, which SQLite reads as NULL. A
                    // step that fails ends the loop and does not fail the test.
                    while (sqlite3_step(st) == SQLITE_ROW) {
                    }
                }
                sqlite3_finalize(st);
            }
        }
    }
}

} // namespace
