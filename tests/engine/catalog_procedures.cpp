// The procedure views and the component queries over them, with catalog rows in place as the
// procedure half of the engine will write them, and the catalog's view of owners and users.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sql_TestDatabase.h"

namespace {

using asaengine::testing::TestDatabase;
using Rows = std::vector<std::string>;

// Fixture for queries that join procedures to their owners. GoogleTest builds a new instance for
// each test, so the user and rows written by SetUp never carry over from one test to another. The
// queries find an owner by matching a procedure's creator number to a user_id, so the seeded
// numbers have to agree with the ids the database gives its users.
class CatalogProcedures : public ::testing::Test {
protected:
    void SetUp() override {
        // The granted user has to get id 2, since op_alert_send is seeded with creator 2. Without
        // that user the creator=user_id join would silently drop the procedure instead of failing.
        ASSERT_EQ(db.Run("GRANT CONNECT TO alerts IDENTIFIED BY 'pw'"), Rows{});
        // The rows a CREATE PROCEDURE leaves: the definition as written, one row per parameter.
        char* err = nullptr;
        // These rows go straight to SQLite, not through Run, so they must already be in SQLite's
        // dialect and match the table's column order. Parameter x has 1 after its name where a and
        // b have 0; that value is read back as parm_type and marks the result column.
        ASSERT_EQ(sqlite3_exec(db.db(),
                               "INSERT INTO sa_procedure VALUES (1, 'sp_get', 1, "
                               "'create procedure sp_get(in a int, out b varchar(10)) result(x int) begin end', NULL);"
                               "INSERT INTO sa_procedure VALUES (2, 'op_alert_send', 2, "
                               "'create procedure op_alert_send(in n long varchar) begin end', NULL);"
                               "INSERT INTO sa_procparm VALUES (1, 1, 'a', 0, 'Y', 'N', 2, 4, 0, NULL);"
                               "INSERT INTO sa_procparm VALUES (1, 2, 'b', 0, 'N', 'Y', 9, 10, 0, NULL);"
                               "INSERT INTO sa_procparm VALUES (1, 3, 'x', 1, 'N', 'Y', 2, 4, 0, NULL);"
                               "INSERT INTO sa_procparm VALUES (2, 1, 'n', 0, 'Y', 'N', 10, 32767, 0, NULL);",
                               nullptr, nullptr, &err),
                  SQLITE_OK)
            << (err ? err : "");
    }
    TestDatabase db;
};

TEST_F(CatalogProcedures, ProcedureQueriesOfTheComponentsAnswerFromTheViews) {
    // The nested ifs turn the mode flags into a code, and the two parameter queries number them
    // differently: an out parameter is 3 in the first but 2 in the second, where in-out takes 3.
    // For sp_get, a (Y/N) gives 1, b (N/Y) gives 3, and x gives 0 because its parm_type of 1 fails
    // every branch.
    const std::vector<std::pair<std::string, Rows>> cases = {
        {"select user_name, proc_name from sys.sysprocedure, sys.sysuserperms where creator=user_id order by 1,2",
         // user names sort without regard to case, as in a case-insensitive SQL Anywhere database
         {"alerts|op_alert_send", "DBA|sp_get"}},
        {"select user_name from sys.sysprocedure, sys.sysuserperms where creator=user_id and proc_name='op_alert_send'",
         {"alerts"}},
        {"select null, null, user_name, user_name+'.'+proc_name, 1, 0, 0 from sys.sysprocedure, sys.sysuserperms "
         "where creator=user_id order by 3,4",
         {"NULL|NULL|alerts|alerts.op_alert_send|1|0|0", "NULL|NULL|DBA|DBA.sp_get|1|0|0"}},
        {"select parm_name, (if (parm_mode_in='Y' and parm_mode_out='N' and parm_type=0) then 1 else (if "
         "(parm_mode_in='Y' and parm_mode_out='Y' and parm_type=0) then 2 else (if (parm_mode_in='N' and "
         "parm_mode_out='Y' and parm_type=0) then 3 else (if (parm_mode_in='N' and parm_mode_out='Y' and "
         "parm_type=4) then 4 else 0 endif) endif) endif) endif) as parm_type, domain_id as data_type from "
         "sys.sysprocedure pr, sys.sysprocparm pp, sys.sysuserperms up where pr.proc_id=pp.proc_id and "
         "creator=user_id and proc_name=:proc_name and user_name='DBA' order by pp.proc_id, parm_id",
         {"a|1|2", "b|3|9", "x|0|2"}},
        {"select proc_defn from sys.sysprocedure, sys.sysuserperms where creator=user_id and proc_name=:proc_name",
         {"create procedure sp_get(in a int, out b varchar(10)) result(x int) begin end"}},
        {"select null, null, user_name, proc_name, parm_name, parm_id, (if (parm_mode_in='Y' and parm_mode_out='N' "
         "and parm_type=0) then 1 else (if (parm_mode_in='N' and parm_mode_out='Y' and parm_type=0) then 2 else (if "
         "(parm_mode_in='Y' and parm_mode_out='Y' and parm_type=0) then 3 else (if (parm_mode_in='N' and "
         "parm_mode_out='Y' and parm_type=4) then 4 else 0 endif) endif) endif) endif) as parm_type, pp.domain_id as "
         "data_type, (if pp.domain_id=10 then 22 else (if pp.domain_id=12 then 23 else 0 endif) endif) as sub_type, "
         "sd.domain_name as type_name, pp.width as data_length, pp.width as data_prec, pp.scale as data_scale, 1 as "
         "data_nullable from sys.sysprocedure sp, sys.sysprocparm pp, sysdomain sd, sys.sysuserperms up where "
         "sp.proc_id=pp.proc_id and pp.domain_id=sd.domain_id and sp.creator=user_id and proc_name='op_alert_send' "
         "order by 6",
         {"NULL|NULL|alerts|op_alert_send|n|1|1|10|22|long varchar|32767|32767|0|1"}},
    };
    // Every case gets the same bound value, even those with no :proc_name, so Run has to accept a
    // value that the statement does not use. On failure the message shows both the source text and
    // the SQLite text it became.
    for (const auto& [text, rows] : cases) {
        EXPECT_EQ(db.Run(text, {"sp_get"}), rows) << text << "\n  as: " << db.last.sqlite_sql;
    }
}

TEST(CatalogOwners, CreatorIsTheNamedOwnerOrTheUserWhoCreated) {
    TestDatabase db;
    // The predicate is true for exactly "jane", in that case, and does not consult the users that
    // GRANT creates. It is set before the first statement that uses jane as an owner prefix.
    db.context.is_user = [](std::string_view n) { return n == "jane"; };
    ASSERT_EQ(db.Run("GRANT CONNECT TO jane IDENTIFIED BY pw"), Rows{});
    ASSERT_EQ(db.Run("CREATE TABLE jane.t1 (a int)"), Rows{});
    // The table name has no owner, so ownership comes from the third argument, the id of the user
    // running the statement. Here 2 is jane, hence t2|jane below.
    ASSERT_EQ(db.Run("CREATE TABLE t2 (a int)", {}, 2), Rows{});
    ASSERT_EQ(db.Run("CREATE VIEW DBA.v1 AS SELECT a FROM jane.t1"), Rows{});
    // The index is created without a user id, yet its expected creator is 2: it follows the owner
    // of the table, not the default user.
    ASSERT_EQ(db.Run("CREATE INDEX ix1 ON jane.t1 (a)"), Rows{});
    EXPECT_EQ(db.Run("select table_name, user_name, table_type from sys.systable st join sys.sysuserperms up on "
                     "st.creator = up.user_id where table_name in ('t1', 't2', 'v1') order by 1"),
              (Rows{"t1|jane|BASE", "t2|jane|BASE", "v1|DBA|VIEW"}));
    EXPECT_EQ(db.Run("select index_name, creator from sys.sysindex where creator <> 0"), Rows{"ix1|2"});
}

TEST(CatalogOwners, CurrentUserIsTheLoggedInUser) {
    TestDatabase db("Boss", "pw1");
    ASSERT_EQ(db.Run("GRANT CONNECT TO Ann IDENTIFIED BY pw2"), Rows{});
    int id = 0;
    // The login name differs in case from the granted "Ann", and the check still returns 0. It
    // also makes Ann the session user: no other call comes before the query that expects current
    // user to be Ann, in the spelling used by GRANT.
    ASSERT_EQ(asaengine::catalog::CheckLogin(db.db(), "ann", "pw2", id), 0);
    EXPECT_EQ(db.Run("select current user, user, user_name from sys.sysuserperms where user_name = current user"),
              Rows{"Ann|Ann|Ann"});
    // The default for who must be worked out at each insert, not fixed when the table is created,
    // or both rows would name Ann.
    ASSERT_EQ(db.Run("CREATE TABLE audit (n int, who varchar(128) default current user, at timestamp default "
                     "current timestamp)"),
              Rows{});
    ASSERT_EQ(db.Run("insert into audit (n) values (1)"), Rows{});
    // Id 1 is Boss, the user the database was opened with. Switching between the two inserts is
    // what makes the second row differ while the first keeps Ann.
    ASSERT_EQ(asaengine::catalog::SetSessionUser(db.db(), 1), 0);
    ASSERT_EQ(db.Run("insert into audit (n) values (2)"), Rows{});
    EXPECT_EQ(db.Run("select n, who from audit order by n"), (Rows{"1|Ann", "2|Boss"}));
}

TEST(CatalogAutoincrement, AddedColumnNumbersExistingRowsAndGoesOn) {
    TestDatabase db;
    ASSERT_EQ(db.Run("CREATE TABLE t (name varchar(10))"), Rows{});
    // Insertion order matters, because the column added later is expected to number these rows 1,
    // 2 and 3 in that order.
    for (const char* n : {"a", "b", "c"}) ASSERT_EQ(db.Run(std::string("insert into t values ('") + n + "')"), Rows{});
    // SQLite's own ALTER TABLE rejects a NOT NULL column without a non-null default, so this
    // statement cannot be passed through unchanged. Existing rows need numbers, and the counter
    // must then stand at 3 so that the next insert gets 4.
    ASSERT_EQ(db.Run("ALTER TABLE t ADD id bigint NOT NULL DEFAULT AUTOINCREMENT"), Rows{});
    ASSERT_EQ(db.Run("insert into t (name) values ('d')"), Rows{});
    EXPECT_EQ(db.Run("select id, name from t order by id"), (Rows{"1|a", "2|b", "3|c", "4|d"}));
    // Its NOT NULL still holds for updates and shows in the catalog.
    EXPECT_EQ(db.Run("update t set id = null where id = 1").front().substr(0, 12), "ERROR sqlite");
    // Ordering by column_id puts name first, nullable and without a default, and the added id
    // second.
    EXPECT_EQ(db.Run("select nulls, \"default\" from sys.syscolumn c, sys.systable s where c.table_id = s.table_id "
                     "and table_name = 't' order by column_id"),
              (Rows{"Y|NULL", "N|autoincrement"}));
    // IDENTITY is the same thing in Transact-SQL words, and an explicit value is kept.
    ASSERT_EQ(db.Run("CREATE TABLE u (id int identity primary key, v int)"), Rows{});
    // The explicit 5 also moves the counter, so the next row gets 6 rather than 1 or 2.
    ASSERT_EQ(db.Run("insert into u (id, v) values (5, 0)"), Rows{});
    ASSERT_EQ(db.Run("insert into u (v) values (1)"), Rows{});
    EXPECT_EQ(db.Run("select id, v from u order by id"), (Rows{"5|0", "6|1"}));
}

} // namespace
