// The dialect front end: SQL Anywhere texts and the rows they give when their translation runs on a
// real engine database.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sql_TestDatabase.h"

namespace {

using asaengine::testing::TestDatabase;
using Rows = std::vector<std::string>;

// One text and the rows it must give. A row is a single string with its columns joined by |, a
// null column reads NULL, and a statement that fails gives one row starting with ERROR.
struct Case {
    const char* text;
    Rows rows;
};

// Googletest builds a new fixture object for each test, so each one starts from the same four
// employees and may change or delete them without affecting the others.
class DialectRewrite : public ::testing::Test {
protected:
    void SetUp() override {
        // The setup statements pass through the front end as well and differ on purpose in form:
        // with and without INTO, with an owner, in double quotes and in brackets. Bob has a null
        // dept and Dee a null salary; the NULL cases of the tests rest on these two rows.
        for (const char* s : {
                 "CREATE TABLE DBA.emp (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(30), dept CHAR(4), "
                 "salary NUMERIC(10,2))",
                 "INSERT INTO emp VALUES (1, 'Ann', 'R&D', 5000.5)",
                 "INSERT emp VALUES (2, 'Bob', NULL, 4000)",
                 "INSERT INTO \"DBA\".\"emp\" (id, name, dept, salary) VALUES (3, 'Cy''s', 'OPS', 3000)",
                 "INSERT INTO [emp] VALUES (4, 'Dee', 'R&D', NULL)"}) {
            // A statement that returns no rows gives an empty list. An error would show up as a
            // row, so comparing with Rows{} also proves that the statement succeeded.
            ASSERT_EQ(db.Run(s), Rows{}) << s;
        }
    }
    // Besides the connection it offers last, the translation of the most recent Run, and context,
    // the settings a test may change before translating.
    TestDatabase db;
};

TEST_F(DialectRewrite, TextsGiveTheRowsSqlAnywhereGives) {
    // START AT counts from 1, so top 2 start at 3 over ids 1 to 4 gives 3 and 4. IFNULL with three
    // arguments picks the second for a null first argument and the third otherwise; with two, a
    // first argument that is not null gives NULL. LOCATE takes the searched text first, CHARINDEX
    // takes it second, and a LOCATE start position does not shift the result: searching 'hello
    // world' for 'o' from 6 gives 8.
    const Case cases[] = {
        // IF ... THEN ... ELSE ... ENDIF / END IF, nested and in parentheses
        {"select id, if dept is null then 'none' else dept endif from emp order by id",
         {"1|R&D", "2|none", "3|OPS", "4|R&D"}},
        {"select (if id=1 then 'one' else (if id=2 then 'two' else 'many' endif) endif) from emp order by id",
         {"one", "two", "many", "many"}},
        {"select if id < 3 then if id = 1 then 'a' else 'b' end if else 'c' end if from emp order by id",
         {"a", "b", "c", "c"}},
        {"select if id = 9 then 1 endif from emp where id = 1", {"NULL"}},
        // + concatenates strings, adds numbers, NULL stays NULL
        {"select name + '/' + dept from emp order by id", {"Ann/R&D", "NULL", "Cy's/OPS", "Dee/R&D"}},
        {"select id + 10, id + id * 2 from emp where id = 2", {"12|6"}},
        {"select 'a' + 'b', 1 + 2, '1' + 2, '2' - '1'", {"ab|3|3|1"}},
        // a string and a number add when the string is a number; otherwise the statement fails
        {"select 'x' + 2", {"ERROR sqlite: SQLCODE -157: 'x' to a numeric in select sa_arith('s+?', 'x', 2) AS \"'x' + 2\""}},
        {"select name + id from emp where id = 1",
         {"ERROR sqlite: SQLCODE -157: 'Ann' to a numeric in select sa_arith('?+?', name, id) AS \"name + id\" from emp "
          "where id = 1"}},
        {"select id - 1 + 10 from emp where id = 3", {"12"}},
        {"select 'n:' || name + '!' from emp where id = 1", {"n:Ann!"}},
        {"select (name + 'x') + (dept + 'y') from emp where id = 3", {"Cy'sxOPSy"}},
        // TOP / START AT / FIRST
        {"select top 2 id from emp order by id", {"1", "2"}},
        {"select top 2 start at 3 id from emp order by id", {"3", "4"}},
        {"select distinct top 1 dept from emp where dept is not null order by dept", {"OPS"}},
        {"select first id from emp order by id desc", {"4"}},
        {"select top 1 id from emp union all select top 1 id from emp order by 1", {"1", "1"}},
        {"select id from emp where id in (select top 1 id from emp order by id desc)", {"4"}},
        // owner qualifiers, quoted names, DUMMY
        {"select dba.emp.name from dba.emp where dba.emp.id = 1", {"Ann"}},
        {"select \"name\" from \"DBA\".\"emp\" where [id] = 4", {"Dee"}},
        {"select dummy_col from sys.dummy", {"0"}},
        {"select 42 from DUMMY", {"42"}},
        // functions
        {"select isnull(dept, 'x'), ifnull(dept, 'null', 'set') from emp where id = 2", {"x|null"}},
        {"select ifnull(dept, 'null', 'set'), ifnull(dept, 'null') from emp where id = 1", {"set|NULL"}},
        {"select left(name, 2), right(name, 2), substr(name, 2), substring(name, 2, 1) from emp where id = 1",
         {"An|nn|nn|n"}},
        {"select lcase(name), ucase(name), length(name) from emp where id = 3", {"cy's|CY'S|4"}},
        {"select string(name, '-', dept, '-', 7) from emp where id = 2", {"Bob--7"}},
        {"select locate('hello world', 'o'), locate('hello world', 'o', 6), locate('abc', 'z')", {"5|8|0"}},
        {"select charindex('l', 'hello')", {"3"}},
        {"select cast('2024-03-05 10:11:12' as date), cast(7 as varchar(10)) + 'x', convert(integer, '12')",
         {"2024-03-05|7x|12"}},
        {"select year('2024-03-05'), month('2024-03-05'), day('2024-03-05')", {"2024|3|5"}},
        {"select convert(char(10), '2024-03-05', 101), convert(varchar(20), '2024-03-05 14:07:09', 120), "
         "convert(char(8), '2024-03-05', 112), convert(varchar(5), 'abc', 101)",
         {"03/05/2024|2024-03-05 14:07:09|20240305|abc"}},
        {"select dateformat('2024-03-05 14:07:09', 'yyyy/mm/dd hh:nn:ss')", {"2024/03/05 14:07:09"}},
        {"select dateformat('2024-03-05', 'Mmm dd, yyyy')", {"Mar 05, 2024"}},
        {"select mod(17, 5), list(id) from emp where id < 3", {"2|1,2"}},
        {"select 0x4142 = cast('AB' as binary)", {"1"}},
        // current date and time are local and well formed
        {"select length(current date), length(today(*)), length(now(*)) >= 19, length(current timestamp) >= 19",
         {"10|10|1|1"}},
        {"select current date = date('now', 'localtime'), getdate() is not null", {"1|1"}},
        // escapes of string literals; other backslashes are characters
        {"select 'a\\\\b', length('x\\ny'), '\\x41\\x3f', 'C:\\data\\x.db'", {"a\\b|3|A?|C:\\data\\x.db"}},
        {"select number(*), name from emp where id < 3 order by id", {"1|Ann", "2|Bob"}},
        // comments of every kind
        {"select /* a */ id -- b\n from emp // c\n where id = 1", {"1"}},
        // FOR READ ONLY / FOR UPDATE are cursor options, not SQL
        {"select id from emp where id = 2 for read only", {"2"}},
        {"select id from emp where id = 2 for update", {"2"}},
        // DML forms of SQL Anywhere
        {"select count(*) from emp where salary > 3500", {"2"}},
    };
    // The cases only read the table, so their order does not matter and new ones can go anywhere.
    // EXPECT lets the loop go on after a mismatch, and the message shows the translated SQL beside
    // the source text.
    for (const Case& c : cases) {
        EXPECT_EQ(db.Run(c.text), c.rows) << c.text << "\n  as: " << db.last.sqlite_sql;
    }
}

// The steps build on each other: the update renames Ann, the delete leaves ids 1 and 2, and the
// truncate empties the table. Checks on db.last must directly follow the Run they are about,
// because the next Run replaces it.
TEST_F(DialectRewrite, DeleteAndUpdateWithoutFromOrIntoWork) {
    EXPECT_EQ(db.Run("update dba.emp set name = name + '+' where id = 1"), Rows{});
    EXPECT_EQ(db.last.kind, asaengine::sql::StatementKind::Update);
    // The table is reported without its owner, although the text says dba.emp.
    EXPECT_EQ(db.last.table, "emp");
    EXPECT_EQ(db.Run("select name from emp where id = 1"), Rows{"Ann+"});
    EXPECT_EQ(db.Run("delete emp where id > 2"), Rows{});
    EXPECT_EQ(db.last.kind, asaengine::sql::StatementKind::Delete);
    EXPECT_EQ(db.Run("select count(*) from emp"), Rows{"2"});
    EXPECT_EQ(db.Run("truncate table dba.emp"), Rows{});
    // TRUNCATE TABLE is reported as a Delete, not as a kind of its own.
    EXPECT_EQ(db.last.kind, asaengine::sql::StatementKind::Delete);
    EXPECT_EQ(db.Run("select count(*) from emp"), Rows{"0"});
}

// Rewriting an expression would change the column name that SQLite derives from it, so this test
// reads the names back from the prepared statement. Clients that look up columns by name depend on
// them.
TEST_F(DialectRewrite, RewrittenSelectItemsKeepTheirWrittenNames) {
    asaengine::sql::Translation t;
    std::string arg;
    ASSERT_EQ(asaengine::sql::Translate("select name+'.'+dept, id, if id=1 then 2 endif x from emp", {}, t, arg), 0);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db.db(), t.sqlite_sql.c_str(), -1, &st, nullptr), SQLITE_OK) << t.sqlite_sql;
    // The name is the source text of the item, character for character, with its quotes and
    // without added spaces. An alias in the text, as x for the third item, takes precedence.
    EXPECT_STREQ(sqlite3_column_name(st, 0), "name+'.'+dept");
    EXPECT_STREQ(sqlite3_column_name(st, 1), "id");
    EXPECT_STREQ(sqlite3_column_name(st, 2), "x");
    // SQLite reports a declared type only for a result that is a plain column reference. If the
    // translation wrapped id in an expression, this would be null.
    EXPECT_STREQ(sqlite3_column_decltype(st, 1), "INTEGER");
    // The names returned above belong to the statement, so it is finalized after they are compared
    // and before st is used for the next one.
    sqlite3_finalize(st);
    // An owner qualifier changes no value: the column keeps its own name.
    ASSERT_EQ(asaengine::sql::Translate("select dba.emp.name, \"DBA\".emp.id from dba.emp", {}, t, arg), 0);
    ASSERT_EQ(sqlite3_prepare_v2(db.db(), t.sqlite_sql.c_str(), -1, &st, nullptr), SQLITE_OK) << t.sqlite_sql;
    EXPECT_STREQ(sqlite3_column_name(st, 0), "name");
    EXPECT_STREQ(sqlite3_column_name(st, 1), "id");
    sqlite3_finalize(st);
}

// A caller binds values by position, so the order of params must match the order in which the host
// variables appear in the text, whether they are named or not.
TEST_F(DialectRewrite, HostVariablesAreNumberedInTextOrder) {
    asaengine::sql::Translation t;
    std::string arg;
    ASSERT_EQ(asaengine::sql::Translate("select id from emp where name = :n and (id > ? or dept = :d) and id <> ?",
                                        {}, t, arg),
              0);
    ASSERT_EQ(t.params.size(), 4u);
    EXPECT_EQ(t.params[0].kind, asaengine::sql::HostRef::Named);
    EXPECT_EQ(t.params[0].name, "n");
    EXPECT_EQ(t.params[1].kind, asaengine::sql::HostRef::Positional);
    EXPECT_EQ(t.params[2].name, "d");
    EXPECT_EQ(t.params[3].kind, asaengine::sql::HostRef::Positional);
    // With the values bound, the condition reads name = 'Ann' and (id > 0 or dept = 'x') and id <>
    // 2, which leaves id 1. The values are given as text; the INTEGER affinity of id makes SQLite
    // compare them as numbers.
    EXPECT_EQ(db.Run("select id from emp where name = :n and (id > ? or dept = :d) and id <> ?",
                     {"Ann", "0", "x", "2"}),
              Rows{"1"});
    // TOP and START AT take host variables; they keep their numbers where LIMIT puts them.
    EXPECT_EQ(db.Run("select top ? start at ? id from emp where id <> ? order by id", {"2", "2", "3"}),
              (Rows{"2", "4"}));
    // A colon inside a string literal is text, not a variable.
    EXPECT_EQ(db.Run("select ':x' + name from emp where id = ?", {"4"}), Rows{":xDee"});
    // The question mark is the only parameter. Had :x been taken for a host variable, there would
    // be two.
    EXPECT_TRUE(db.last.params.size() == 1);
}

TEST_F(DialectRewrite, ConnectionVariablesBecomeParameters) {
    // The translator has no list of variables of its own; it asks this callback whether a name is
    // one. The at sign is part of the name it is asked about.
    db.context.is_connection_variable = [](std::string_view n) { return n == "v_limit" || n == "@who"; };
    asaengine::sql::Translation t;
    std::string arg;
    ASSERT_EQ(asaengine::sql::Translate("select id, v_limit from emp where id < v_limit and name = @who and ? = 1",
                                        db.context, t, arg),
              0);
    // Each occurrence takes its own entry: v_limit appears twice and fills places 0 and 1, @who is
    // 2 and the question mark is 3. Connection variables and host variables share one numbering,
    // so the caller must fill both kinds by this list.
    ASSERT_EQ(t.params.size(), 4u);
    EXPECT_EQ(t.params[0].kind, asaengine::sql::HostRef::ConnectionVariable);
    EXPECT_EQ(t.params[0].name, "v_limit");
    EXPECT_EQ(t.params[2].name, "@who");
    EXPECT_EQ(t.params[3].kind, asaengine::sql::HostRef::Positional);
    // Aliases, qualified columns, tables and INSERT column lists of the same name are no variable
    // references; a variable in a value position is.
    for (const char* text : {"select id as v_limit, emp.v_limit from emp", "select id v_limit from emp",
                             "select v.id from emp v_limit", "insert into emp (id, v_limit) values (1, 2)",
                             "update emp set v_limit = 1", "select id from v_limit join emp on 1 = 1"}) {
        // The same t is passed again and again, still holding the four parameters from above on
        // the first round. The check for an empty list therefore also shows that Translate clears
        // old results.
        ASSERT_EQ(asaengine::sql::Translate(text, db.context, t, arg), 0) << text;
        EXPECT_TRUE(t.params.empty()) << text << " -> " << t.sqlite_sql;
    }
    // Here the same names stand where a value is expected, so both become parameters. The column
    // names in the list and on the left of SET stay as they are.
    ASSERT_EQ(asaengine::sql::Translate("insert into emp (id, name) values (v_limit, @who)", db.context, t, arg), 0);
    EXPECT_EQ(t.params.size(), 2u) << t.sqlite_sql;
    ASSERT_EQ(asaengine::sql::Translate("update emp set name = @who where id = v_limit", db.context, t, arg), 0);
    EXPECT_EQ(t.params.size(), 2u) << t.sqlite_sql;
}

// These statements are checked by their translation alone, with no database behind them. One
// Translation is reused throughout, so a field left over from an earlier statement would show up
// in a later check.
TEST(DialectStatements, EngineStatementsAreLiftedIntoFields) {
    using asaengine::sql::StatementKind;
    asaengine::sql::Translation t;
    std::string arg;
    asaengine::sql::Context ctx;

    // The user and the option name keep the case in which they were written, and the value is held
    // as text even when it is a number.
    ASSERT_EQ(asaengine::sql::Translate("SET TEMPORARY OPTION DBA.isolation_level = 3", ctx, t, arg), 0);
    EXPECT_EQ(t.kind, StatementKind::SetOption);
    EXPECT_TRUE(t.option.temporary);
    EXPECT_EQ(t.option.user, "DBA");
    EXPECT_EQ(t.option.name, "isolation_level");
    EXPECT_EQ(t.option.value, "3");
    // The quotes around the value are removed and the closing semicolon is accepted. The temporary
    // flag must go back to false after the statement before.
    ASSERT_EQ(asaengine::sql::Translate("set option public.row_counts = 'ON';", ctx, t, arg), 0);
    EXPECT_FALSE(t.option.temporary);
    EXPECT_EQ(t.option.user, "public");
    EXPECT_EQ(t.option.value, "ON");
    // Nothing after the equals sign is valid and gives an empty value. Without an equals sign or a
    // name the outcome is different: set option = 1 is a syntax error in the cases further down.
    ASSERT_EQ(asaengine::sql::Translate("SET OPTION ansi_update_constraints =", ctx, t, arg), 0);
    EXPECT_EQ(t.option.value, "");

    ASSERT_EQ(asaengine::sql::Translate("create variable blob_1 long binary", ctx, t, arg), 0);
    EXPECT_EQ(t.kind, StatementKind::CreateVariable);
    EXPECT_EQ(t.variable.name, "blob_1");
    // The type is kept as written, including a second word or a precision in parentheses.
    EXPECT_EQ(t.variable.type, "long binary");
    EXPECT_FALSE(t.variable.has_value);
    ASSERT_EQ(asaengine::sql::Translate("CREATE VARIABLE n numeric(10,2) = 1 + ?", ctx, t, arg), 0);
    EXPECT_EQ(t.variable.type, "numeric(10,2)");
    EXPECT_TRUE(t.variable.has_value);
    // The initial value is translated into a SELECT that computes it, so the caller can run it and
    // store the result. The plus goes to sa_arith, which decides between adding and concatenating
    // once the value of ?1 is known.
    EXPECT_EQ(t.sqlite_sql, "SELECT sa_arith('?+?', 1, ?1)"); // a host value may be text
    // From here on the context knows blob_1 as a variable; the statements before were translated
    // without such a callback.
    ctx.is_connection_variable = [](std::string_view n) { return n == "blob_1"; };
    // The name on the left is the target and goes to variable.name. The same name on the right is
    // read for its value and becomes the first parameter, ahead of the host variable blob_host.
    ASSERT_EQ(asaengine::sql::Translate("set blob_1=blob_1 || :blob_host", ctx, t, arg), 0);
    EXPECT_EQ(t.kind, StatementKind::SetVariable);
    EXPECT_EQ(t.variable.name, "blob_1");
    ASSERT_EQ(t.params.size(), 2u);
    EXPECT_EQ(t.params[0].kind, asaengine::sql::HostRef::ConnectionVariable);
    EXPECT_EQ(t.params[1].name, "blob_host");
    // A quoted variable name is the variable too, not a text literal.
    ASSERT_EQ(asaengine::sql::Translate("set \"blob_1\" = \"blob_1\" || :blob_host", ctx, t, arg), 0);
    EXPECT_EQ(t.variable.name, "blob_1");
    ASSERT_EQ(t.params.size(), 2u) << t.sqlite_sql;
    EXPECT_EQ(t.params[0].kind, asaengine::sql::HostRef::ConnectionVariable);
    EXPECT_EQ(t.params[0].name, "blob_1");
    ASSERT_EQ(asaengine::sql::Translate("drop variable blob_1", ctx, t, arg), 0);
    EXPECT_EQ(t.kind, StatementKind::DropVariable);
    EXPECT_EQ(t.variable.name, "blob_1");

    // The page size, collation and encryption clauses stand around the two DBA clauses and must
    // not disturb them. In the password the doubled quote stands for one, so Pw''1 is read as
    // Pw'1.
    ASSERT_EQ(asaengine::sql::Translate("CREATE DATABASE '/tmp/x/new.db' PAGE SIZE 4096 COLLATION '1252LATIN1' "
                                        "DBA USER 'jane' DBA PASSWORD 'Pw''1' ENCRYPTED OFF",
                                        ctx, t, arg),
              0);
    EXPECT_EQ(t.kind, StatementKind::CreateDatabase);
    EXPECT_EQ(t.database.file, "/tmp/x/new.db");
    EXPECT_EQ(t.database.dba_user, "jane");
    EXPECT_EQ(t.database.dba_password, "Pw'1");
    // No built-in DBA password: the statement must give one.
    EXPECT_EQ(asaengine::sql::Translate("CREATE DATABASE 'x.db' DBA USER u", ctx, t, arg), -131);

    // GRANT CONNECT and CREATE USER fill the same user fields, and grant_form tells them apart.
    // The password may be written in double quotes or in single quotes and is stored without them.
    ASSERT_EQ(asaengine::sql::Translate("GRANT CONNECT TO bob IDENTIFIED BY \"Pw\"", ctx, t, arg), 0);
    EXPECT_EQ(t.kind, StatementKind::CreateUser);
    EXPECT_TRUE(t.user.grant_form);
    EXPECT_EQ(t.user.name, "bob");
    EXPECT_EQ(t.user.password, "Pw");
    ASSERT_EQ(asaengine::sql::Translate("create user carl identified by 'x y'", ctx, t, arg), 0);
    EXPECT_FALSE(t.user.grant_form);
    EXPECT_EQ(t.user.password, "x y");
    ASSERT_EQ(asaengine::sql::Translate("REVOKE CONNECT FROM carl", ctx, t, arg), 0);
    // Revoking CONNECT is treated as dropping the user, the counterpart of granting it.
    EXPECT_EQ(t.kind, StatementKind::DropUser);

    // The first word alone does not settle the kind: ROLLBACK WORK is a Rollback, while ROLLBACK
    // TO SAVEPOINT is Other, since it must not end the transaction. A statement that begins with
    // WITH counts as a Query if a select follows.
    const std::pair<const char*, StatementKind> kinds[] = {
        {"COMMIT", StatementKind::Commit},           {"commit work", StatementKind::Commit},
        {"ROLLBACK WORK", StatementKind::Rollback},  {"begin transaction", StatementKind::BeginTransaction},
        {"call dba.sp_x(1)", StatementKind::Call},   {"savepoint s1", StatementKind::Other},
        {"rollback to savepoint s1", StatementKind::Other},
        {"load table t from 'f.csv'", StatementKind::Load},
        {"unload select * from t to 'f.csv'", StatementKind::Unload},
        {"merge into t using s on t.a = s.a when matched then delete", StatementKind::Merge},
        {"with a as (select 1 x) select x from a", StatementKind::Query},
    };
    for (const auto& [text, kind] : kinds) {
        ASSERT_EQ(asaengine::sql::Translate(text, ctx, t, arg), 0) << text;
        EXPECT_EQ(t.kind, kind) << text;
    }
    EXPECT_EQ(t.kind, StatementKind::Query);
}

TEST(DialectStatements, MaskSecretsHidesEveryPassword) {
    // Text outside the secret must come back unchanged, down to a trailing blank. KEY introduces a
    // secret after ENCRYPTED ON but not in a primary or foreign key. In the unterminated case the
    // mask already starts at IDENTIFIED and covers the rest, because the end of the password
    // cannot be found.
    const std::pair<const char*, const char*> cases[] = {
        {"GRANT CONNECT TO bob IDENTIFIED BY 'Pw1'", "GRANT CONNECT TO bob IDENTIFIED BY ***"},
        {"create database 'a.db' dba user u dba password zz9", "create database 'a.db' dba user u dba password ***"},
        {"create user x identified by \"q\" ", "create user x identified by *** "},
        {"select 1", "select 1"},
        {"CREATE DATABASE 'e.db' ENCRYPTED ON KEY 'k3y' DBA USER u DBA PASSWORD 'p'",
         "CREATE DATABASE 'e.db' ENCRYPTED ON KEY *** DBA USER u DBA PASSWORD ***"},
        {"create table t (a int primary key, b int, foreign key fk (b) references t (a))",
         "create table t (a int primary key, b int, foreign key fk (b) references t (a))"},
        {"GRANT CONNECT TO bob IDENTIFIED BY 'unterminated", "GRANT CONNECT TO bob ***"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(asaengine::sql::MaskSecrets(in), out);
}

TEST(DialectErrors, BadTextAnswersSyntaxErrorWithTheToken) {
    // The second member is the token reported with the error. An unterminated string, quoted name
    // or comment is reported from its opening mark to the end of the text. An empty token means
    // that the text ended too early, as with the missing parenthesis or the drop without a name.
    const std::pair<const char*, std::string> cases[] = {
        {"select 'abc from t", "'abc from t"},
        {"select \"abc from t", "\"abc from t"},
        {"select /* open", "/* open"},
        {"select (1 from t", ""},
        {"select 1) from t", ")"},
        {"select 1; select 2", "select"},
        {"select `x`", "`x`"},
        {"select 12abc", "12abc"},
        {"set option = 1", "="},
        {"drop table", ""},
    };
    for (const auto& [text, token] : cases) {
        asaengine::sql::Translation t;
        std::string arg;
        EXPECT_EQ(asaengine::sql::Translate(text, {}, t, arg), -131) << text;
        EXPECT_EQ(arg, token) << text;
    }
    // -130 is for texts that are no statement known to the front end: an empty one, a lone
    // semicolon or an unknown first word. A known statement with an error inside gives -131
    // instead.
    for (const char* text : {"", "  ;", "frobnicate the table", "REORGANIZE TABLE t", "EXPLAIN select 1"}) {
        asaengine::sql::Translation t;
        std::string arg;
        EXPECT_EQ(asaengine::sql::Translate(text, {}, t, arg), -130) << text;
    }
}

// Error arguments can reach messages and logs. An unterminated string is normally reported whole,
// which here would print the password, so the reported token has to be something else in these
// texts. They also cover a missing BY and a stray parenthesis before the password.
TEST(DialectErrors, SyntaxErrorsNeverNameAPassword) {
    for (const char* text : {"GRANT CONNECT TO u IDENTIFIED BY 'Secret1", "create user u identified 'Secret1'",
                             "create user u identified Secret1", "CREATE DATABASE 'x.db' DBA PASSWORD 'Secret1",
                             "CREATE DATABASE 'x.db' DBA PASSWORD ( Secret1", "grant connect to u identified by"}) {
        asaengine::sql::Translation t;
        std::string arg;
        EXPECT_EQ(asaengine::sql::Translate(text, {}, t, arg), -131) << text;
        EXPECT_EQ(arg.find("Secret1"), std::string::npos) << text << " -> " << arg;
    }
}

TEST(DialectErrors, IncompleteFunctionFormsReachSqliteAsErrors) {
    asaengine::testing::TestDatabase db;
    for (const char* text : {"select cast( as timestamp)", "select convert(, 1)",
                             "select ifnull(, 1)", "select left(, )", "select dateadd(, , )", "select mod(1, )",
                             "select now(1, 2)", "select if then else endif"}) {
        const std::vector<std::string> rows = db.Run(text);
        // Stops the test unless there is exactly one row, since the next line reads rows[0].
        // Comparing the first five characters leaves the wording of the message open.
        ASSERT_EQ(rows.size(), 1u) << text;
        EXPECT_EQ(rows[0].substr(0, 5), "ERROR") << text << " -> " << rows[0];
    }
}

TEST(DialectErrors, RandomAndTruncatedTextNeverCrashes) {
    const std::string samples[] = {
        "select (if a='x' then 1 else (if b then 2 endif) endif) as t, user_name+'.'+table_name from sys.systable",
        "CREATE TABLE t (id integer default autoincrement primary key, d timestamp default current timestamp)",
        "select top 5 start at 2 isnull(a,b), ifnull(x,y,z), left(s,3) from DBA.\"t\" where c = :p and d = ?",
        "set temporary option public.x = 'y'", "create database 'f.db' dba user a dba password b",
        "alter table t rename u", "drop index t.ix", "grant connect to u identified by p",
    };
    std::uint32_t seed = 12345;
    // A linear congruential generator whose unsigned arithmetic wraps at 2^32 by definition, so
    // the edits are the same in each run and on each platform.
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    const std::string alphabet = "ab(),.;'\"[]:?+-*/=<> \n-/*ifthenelseendifcasewhenselecttopstartat0x1";
    for (const std::string& s : samples) {
        // Cuts each sample at each length, from the empty text up to the whole, so the text ends
        // once inside each token and each clause.
        for (std::size_t cut = 0; cut <= s.size(); ++cut) {
            asaengine::sql::Translation t;
            std::string arg;
            int rc = asaengine::sql::Translate(s.substr(0, cut), {}, t, arg);
            EXPECT_TRUE(rc == 0 || rc == -131 || rc == -130) << rc;
            (void)asaengine::sql::MaskSecrets(s.substr(0, cut));
        }
        // Each round starts again from the intact sample and makes four edits, which keeps the
        // text close to real SQL and lets it get further than pure noise would.
        for (int round = 0; round < 300; ++round) {
            std::string m = s;
            for (int k = 0; k < 4; ++k) {
                // The position may equal the length. That is a valid place to insert, so text can
                // also grow at its end; erasing and overwriting need an existing character and
                // test for it. Adding one also keeps the divisor above zero when the text is
                // empty.
                std::size_t at = next() % (m.size() + 1);
                switch (next() % 3) {
                case 0: m.insert(at, 1, alphabet[next() % alphabet.size()]); break;
                case 1: if (at < m.size()) m.erase(at, 1); break;
                // Overwriting takes any byte value, including zero and bytes above 127, while
                // inserting draws from characters that matter to SQL.
                default: if (at < m.size()) m[at] = static_cast<char>(next() % 256); break;
                }
            }
            asaengine::sql::Translation t;
            std::string arg;
            int rc = asaengine::sql::Translate(m, {}, t, arg);
            EXPECT_TRUE(rc == 0 || rc == -131 || rc == -130) << rc;
        }
    }
}

} // namespace

namespace {

TEST(DialectErrors, NestingBeyondAnyRealStatementIsRefused) {
    // 5000 balanced parentheses are correct SQL in form, so depth is the only reason to refuse
    // them. The answer must be an ordinary syntax error and not an exhausted stack.
    std::string deep = "select " + std::string(5000, '(') + "1" + std::string(5000, ')');
    asaengine::sql::Translation t;
    std::string arg;
    EXPECT_EQ(asaengine::sql::Translate(deep, {}, t, arg), -131);
    std::string cases = "select ";
    for (int i = 0; i < 3000; ++i) cases += "case when 1=1 then ";
    cases += "1";
    EXPECT_EQ(asaengine::sql::Translate(cases, {}, t, arg), -131);
    // Many IF expressions one after the other are no nesting.
    std::string flat = "select 0";
    // Each IF is closed before the next one opens, so 400 of them stay at a shallow depth. This
    // guards against a limit that counts expressions in total. The sum starts at 0 and adds 1 for
    // each, giving 400.
    for (int i = 0; i < 400; ++i) flat += " + if 1=1 then 1 else 0 end if";
    ASSERT_EQ(asaengine::sql::Translate(flat + " from dummy", {}, t, arg), 0);
    asaengine::testing::TestDatabase db;
    EXPECT_EQ(db.Run(flat), std::vector<std::string>{"400"});
}

TEST(DialectRewriteMore, RenamedFunctionsTakePartInPlus) {
    asaengine::testing::TestDatabase db;
    // The plus must recognize what its operands yield after they are rewritten: LEFT, UCASE and a
    // cast to char give text to join, an IF with numbers gives a number to add. Evaluation goes
    // from left to right, so 10 - 2 - 3 + 1 is 6, and a null operand makes the result NULL.
    const std::pair<const char*, const char*> cases[] = {
        {"select left('abcdef', 2) + right('abcdef', 2)", "abef"},
        {"select isnull(null, 'x') + '-' + ucase('y')", "x-Y"},
        {"select 1 + if 1=1 then 2 else 3 endif + 4", "7"},
        {"select 'v' + cast(2 as char(1)) + string(3)", "v23"},
        {"select 2 * 3 + 1, 1 + 2 * 3, -1 + 5, 10 - 2 - 3 + 1", "7|7|4|6"},
        {"select '2.5' + 1.5", "4.0"},
        {"select 7 + '3'", "10"},
        {"select null + 'x', 'x' + null", "NULL|NULL"},
    };
    for (const auto& [text, row] : cases) {
        EXPECT_EQ(db.Run(text), std::vector<std::string>{row}) << text << "\n  as: " << db.last.sqlite_sql;
    }
}

} // namespace

namespace {

// DATEDIFF counts the boundaries crossed, not the time elapsed: 23:59 to 00:01 is one day, and
// 04:00 to 05:50 is one hour. Weeks begin on Sunday, so Saturday 2 March to Sunday 3 March is one
// week, while that Sunday to the next Saturday is none. DATEADD keeps to the end of a shorter
// month: 31 January plus one month is 29 February in 2024.
TEST(DialectRewriteMore, DateArithmeticCountsAsSqlAnywhereCounts) {
    asaengine::testing::TestDatabase db;
    const std::pair<const char*, const char*> cases[] = {
        {"select dateadd(day, 1, '2024-02-28'), dateadd(month, 1, '2024-01-31')",
         "2024-02-29 00:00:00|2024-02-29 00:00:00"},
        {"select dateadd(hour, -1, '2024-03-01 00:30:00'), dateadd(yy, 1, '2024-02-29 10:00:00')",
         "2024-02-29 23:30:00|2025-02-28 10:00:00"},
        {"select dateadd(ms, 1500, '2024-01-01 00:00:00'), dateadd(wk, 2, '2024-01-01')",
         "2024-01-01 00:00:01.500000|2024-01-15 00:00:00"},
        {"select datediff(day, '2024-01-01 23:59', '2024-01-02 00:01'), datediff(month, '2024-01-31', '2024-02-01')",
         "1|1"},
        {"select datediff(year, '2023-12-31', '2024-01-01'), datediff(hour, '2024-01-01 04:00', '2024-01-01 05:50')",
         "1|1"},
        {"select datediff(minute, '2024-01-01 04:00:59', '2024-01-01 04:01:00'), datediff(day, '2024-03-01', "
         "'2024-02-01')",
         "1|-29"},
        {"select datediff(week, '2024-03-02', '2024-03-03'), datediff(week, '2024-03-03', '2024-03-09')", "1|0"},
        {"select datepart(weekday, '2024-03-03'), datepart(dayofyear, '2024-03-01'), datepart(quarter, '2024-05-01')",
         "1|61|2"},
        {"select datename(month, '2024-03-05'), dayname('2024-03-05'), dow('2024-03-05'), monthname('2024-12-01')",
         "March|Tuesday|3|December"},
        {"select quarter('2024-11-30'), datepart(hh, '2024-01-01 13:14:15'), datename(mi, '13:14:15')", "4|13|14"},
        {"select repeat('ab', 3), space(3) || '|', replicate('x', 0), repeat(null, 2)", "ababab|   |||NULL"},
        {"select truncnum(123.456, 1), truncnum(-1.99, 0), truncnum(1234, -2), truncnum(7, 2)", "123.4|-1.0|1200.0|7"},
        {"select greater(1, 5), lesser(1, 5)", "5|1"},
        {"select byte_length('h\xc3\xa9'), length('h\xc3\xa9'), length(newid()), newid() <> newid()", "3|2|36|1"},
        // A UNIQUEIDENTIFIER's text form, from its text in any spelling or from its 16 bytes.
        {"select cast('{0F8FAD5B-D9CB-469F-A165-70867728950E}' as uniqueidentifier), "
         "strtouuid(x'0f8fad5bd9cb469fa16570867728950e'), uuidtostr('0f8fad5b-d9cb-469f-a165-70867728950e'), "
         "cast(null as uniqueidentifier), cast(newid() as uniqueidentifier) like '%-%-%-%-%'",
         "0f8fad5b-d9cb-469f-a165-70867728950e|0f8fad5b-d9cb-469f-a165-70867728950e|"
         "0f8fad5b-d9cb-469f-a165-70867728950e|NULL|1"},
        {"select isnumeric('12.5'), isnumeric(' 7 '), isnumeric('x1'), isdate('2024-02-29'), isdate('2023-02-29')",
         "1|1|0|1|0"},
        {"select dateadd(day, 1, null), datediff(day, null, '2024-01-01')", "NULL|NULL"},
    };
    for (const auto& [text, row] : cases) {
        EXPECT_EQ(db.Run(text), std::vector<std::string>{row}) << text << "\n  as: " << db.last.sqlite_sql;
    }
    // An unknown date part must come back as an error row, not as a value or NULL.
    EXPECT_EQ(db.Run("select datepart(fortnight, '2024-01-01')").front().substr(0, 5), "ERROR");
    // A text that is no date is an error, never NULL.
    EXPECT_EQ(db.Run("select dateadd(day, 1, 'not a date')").front().substr(0, 32), "ERROR sqlite: SQLCODE -157: 'not");
    // The year would be 11024, beyond the year 9999 at which SQLite's date functions end.
    EXPECT_EQ(db.Run("select dateadd(year, 9000, '2024-01-01')").front().substr(0, 5), "ERROR");
    // Neither is a text or 16 bytes that are no UNIQUEIDENTIFIER (SQLite's CAST would make 0 of it).
    EXPECT_EQ(db.Run("select cast('0f8fad5b' as uniqueidentifier)").front().substr(0, 32),
              "ERROR sqlite: SQLCODE -157: '0f8");
    // The comparison stops after the SQLCODE and its colon, 27 characters, so how the bytes are
    // shown in the message is left open.
    EXPECT_EQ(db.Run("select strtouuid(x'0f8f')").front().substr(0, 27), "ERROR sqlite: SQLCODE -157:");
}

} // namespace
