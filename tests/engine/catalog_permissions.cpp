// Permissions through the client interface: authorities, privileges on tables, columns and
// procedures, groups and PUBLIC, WITH GRANT OPTION and revoking, views read with their owner's
// rights, the engine's own tables closed to everyone, the permission views, and login policies.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/engine/EngineClient.h"
#include "tests/engine/poschange_Support.h"

namespace enginetest {
namespace {

// The code for every refusal in these tests; the matrix test also checks that SQLSTATE 42501 comes
// with it.
constexpr int kDenied = -121;

// A database with the cast of the permission tests: owner (RESOURCE) owns t, pt, the procedure p
// (which changes t.b with its owner's rights) and the function f; res has RESOURCE only; plain
// and alice, bob, carol have CONNECT only; member belongs to the group grp, which may select t,
// update t.a and execute p; PUBLIC may select and insert pt.
struct Cast {
    // Members are destroyed in reverse order: the users' connections go first, then DBA's, and the
    // database last.
    TestDatabase db;
    Client dba;
    // One connection per user, kept for the life of the Cast. Grants and revokes therefore have to
    // take effect on connections that are already open, and a user's temporary table is still
    // there in a later step.
    std::map<std::string, std::unique_ptr<Client>> users;

    // The users must exist before As("owner") can log in, hence two batches. Failures are recorded
    // with EXPECT because GoogleTest's ASSERT macros cannot be used in a constructor.
    Cast() {
        EXPECT_EQ(db.Status, 0);
        EXPECT_EQ(dba.Connect(db.ConnectString()), 0);
        for (const char* sql : {
                 "CREATE USER owner IDENTIFIED BY pw",
                 "GRANT RESOURCE TO owner",
                 "CREATE USER res IDENTIFIED BY pw",
                 "GRANT RESOURCE TO res",
                 "CREATE USER plain IDENTIFIED BY pw",
                 "CREATE USER member IDENTIFIED BY pw",
                 "CREATE USER alice IDENTIFIED BY pw",
                 "CREATE USER bob IDENTIFIED BY pw",
                 "CREATE USER carol IDENTIFIED BY pw",
                 "GRANT CONNECT TO grp",
                 "GRANT GROUP TO grp",
                 "GRANT MEMBERSHIP IN GROUP grp TO member",
             })
            EXPECT_EQ(dba.Exec(sql), 0) << sql << ": " << dba.Message();
        // The second batch runs as owner, which makes it the owner of t, pt, p and f and the one
        // entitled to grant rights on them.
        Client& o = As("owner");
        for (const char* sql : {
                 "CREATE TABLE t(id INTEGER PRIMARY KEY, a INTEGER, b VARCHAR(10))",
                 "INSERT INTO t VALUES(1, 1, 'one')",
                 "CREATE TABLE pt(id INTEGER PRIMARY KEY, a INTEGER, b VARCHAR(10))",
                 "INSERT INTO pt VALUES(1, 1, 'one')",
                 "COMMIT",
                 "CREATE PROCEDURE p() BEGIN UPDATE t SET b = 'by p' WHERE id = 1; END",
                 "CREATE FUNCTION f(x INTEGER) RETURNS INTEGER BEGIN RETURN x + 1; END",
                 "GRANT SELECT, UPDATE(a) ON t TO grp",
                 "GRANT EXECUTE ON p TO grp",
                 "GRANT SELECT, INSERT ON pt TO PUBLIC",
             })
            EXPECT_EQ(o.Exec(sql), 0) << sql << ": " << o.Message();
    }

    // Connects on first use and returns the same connection afterwards. The password is pw for
    // every user but DBA, so a test that changes a password must not rely on this for a first
    // login. The reference stays valid while the map grows, because the map holds pointers.
    Client& As(const std::string& user) {
        if (user == "DBA") return dba;
        auto& c = users[user];
        if (!c) {
            c = std::make_unique<Client>();
            EXPECT_EQ(c->Connect("UID=" + user + ";PWD=pw;ENG=" + db.Server + ";DBN=test"), 0) << user;
        }
        return *c;
    }
};

// 100 means that no row was affected or found, which still shows that the statement was allowed:
// the matrix's delete for id 999 matches nothing. Any other code appears as text, for example
// "code -143", and so fails the comparison visibly.
std::string Outcome(int code) {
    if (code == 0 || code == 100) return "ok";
    if (code == kDenied) return "denied";
    return "code " + std::to_string(code);
}

// The entries of expected belong to the operations by position. A new operation needs an entry at
// the same place in every row, since the loop indexes the list without checking its length.
struct MatrixRow {
    const char* user;
    const char* table; // what the row's operations act on
    // select, insert, update a, update b, delete, alter, call p, read sa_user, write sa_user, drop
    std::vector<const char*> expected;
};

TEST(Permissions, EveryUserAndOperationIsAllowedOrRefusedWith121) {
    // %T stands for the row's table and %N for a fresh number. The order matters: drop comes last
    // because the other statements need the table, and the update of sa_user is an attempt by the
    // current user to become DBA.
    const std::vector<const char*> ops = {
        "select count(*) from %T",
        "insert into %T(id, a, b) values(%N, 1, 'x')",
        "update %T set a = 2 where id = 1",
        "update %T set b = 'y' where id = 1",
        "delete from %T where id = 999",
        "alter table %T add c%N integer",
        "call p()",
        "select count(*) from sa_user",
        "update sa_user set dbaauth = 'Y' where user_name = current user",
        "drop table %T",
    };
    // The two columns for sa_user are denied even for owner and DBA. The member row separates the
    // sources of a right: updating a is allowed through the group, updating b directly is not, yet
    // calling p changes b.
    const std::vector<MatrixRow> rows = {
        {"owner", "t", {"ok", "ok", "ok", "ok", "ok", "ok", "ok", "denied", "denied", "ok"}},
        {"DBA", "t", {"ok", "ok", "ok", "ok", "ok", "ok", "ok", "denied", "denied", "ok"}},
        {"res",
         "t",
         {"denied", "denied", "denied", "denied", "denied", "denied", "denied", "denied", "denied",
          "denied"}},
        {"plain",
         "t",
         {"denied", "denied", "denied", "denied", "denied", "denied", "denied", "denied", "denied",
          "denied"}},
        // The group's SELECT and UPDATE(a) reach its member; p runs with its owner's rights.
        {"member",
         "t",
         {"ok", "denied", "ok", "denied", "denied", "denied", "ok", "denied", "denied", "denied"}},
        // PUBLIC's SELECT and INSERT on pt reach every user.
        {"plain",
         "pt",
         {"ok", "ok", "denied", "denied", "denied", "denied", "denied", "denied", "denied", "denied"}},
    };
    // Starts above the id 1 that Cast inserts and keeps counting over all rows. The first row
    // inserts id 11 and adds column c12, the second inserts id 13 and adds c14, so no key or
    // column name collides.
    int n = 10;
    for (const MatrixRow& row : rows) {
        Cast cast; // every row starts from the same database: drops and changes do not carry over
        Client& c = cast.As(row.user);
        for (std::size_t k = 0; k < ops.size(); ++k) {
            std::string sql = ops[k];
            // Searches from the start after each replacement. This ends because the table names
            // and numbers put in contain no placeholder.
            for (std::size_t at; (at = sql.find("%T")) != std::string::npos;)
                sql.replace(at, 2, row.table);
            for (std::size_t at; (at = sql.find("%N")) != std::string::npos;)
                sql.replace(at, 2, std::to_string(++n));
            const int code = c.Exec(sql);
            EXPECT_EQ(Outcome(code), row.expected[k]) << row.user << ": " << sql << " -> " << c.Message();
            if (code == kDenied) {
                EXPECT_EQ(c.State(), "42501");
            }
            // Ends the transaction after a refusal as well as after a success, so the next
            // operation starts in a new one.
            EXPECT_EQ(c.Commit(), 0);
        }
        // Nothing refused changed anything: nobody became DBA.
        EXPECT_EQ(cast.dba.Scalar("select count(*) from sys.sysuserperms where dbaauth = 'Y'"), "2")
            << row.user;
    }
}

// The texts are compared in full, so any change of wording or quoting in the engine has to be made
// here too. All cases run on one connection, which also shows that a refusal leaves it usable.
TEST(Permissions, RefusalsNameWhatWasRefused) {
    Cast cast;
    Client& c = cast.As("plain");
    struct Case {
        const char* sql;
        const char* message;
    };
    // Each kind of statement has its own wording and names the object in double quotes. The
    // engine's own table gets the same text as a user's table.
    for (const Case& k : std::vector<Case>{
             {"select * from t", "Permission denied: you do not have permission to select from \"t\""},
             {"insert into t(id) values(5)",
              "Permission denied: you do not have permission to insert into \"t\""},
             {"update t set a = 1", "Permission denied: you do not have permission to update \"t\""},
             {"delete from t", "Permission denied: you do not have permission to delete from \"t\""},
             {"drop table t", "Permission denied: you do not have permission to drop \"t\""},
             {"call p()", "Permission denied: you do not have permission to execute the procedure \"p\""},
             {"select password_hash from sa_user",
              "Permission denied: you do not have permission to select from \"sa_user\""},
         }) {
        EXPECT_EQ(c.Exec(k.sql), kDenied) << k.sql;
        EXPECT_EQ(c.Message(), k.message) << k.sql;
    }
}

// One statement, the user who runs it and the exact code expected. A step depends on what the
// steps before it granted, revoked or created.
struct Step {
    const char* user;
    const char* sql;
    int code;
};

// Runs the steps in order on one Cast. A wrong code does not stop the run, so the first failure
// reported is the one to look at; later ones may only follow from it.
void RunSteps(Cast& cast, const std::vector<Step>& steps) {
    for (const Step& s : steps) {
        Client& c = cast.As(s.user);
        EXPECT_EQ(c.Exec(s.sql), s.code) << s.user << ": " << s.sql << " -> " << c.Message();
        // Each step ends its transaction, so the next user's change does not wait for it.
        EXPECT_EQ(c.Commit(), 0);
    }
}

// The chain is owner to alice to bob. Revoking from alice must also remove what bob holds,
// although the owner never granted him anything directly, and afterwards alice has nothing left to
// pass on. The steps for carol then show that ALL covers altering the table but not dropping it.
TEST(Permissions, GrantOptionPassesOnAndRevokingTakesAlongWhatWasPassedOn) {
    Cast cast;
    RunSteps(cast, {
                       {"alice", "select count(*) from t", kDenied},
                       {"owner", "GRANT SELECT ON t TO alice WITH GRANT OPTION", 0},
                       {"alice", "select count(*) from t", 0},
                       {"alice", "GRANT SELECT ON t TO bob", 0},
                       {"bob", "select count(*) from t", 0},
                       // bob holds SELECT without the option: he cannot pass it on, nor grant more.
                       {"bob", "GRANT SELECT ON t TO carol", kDenied},
                       {"alice", "GRANT INSERT ON t TO carol", kDenied},
                       {"carol", "select count(*) from t", kDenied},
                       // A grantee cannot take away what the owner granted.
                       {"bob", "REVOKE SELECT ON t FROM alice", kDenied},
                       {"owner", "REVOKE SELECT ON t FROM alice", 0},
                       {"alice", "select count(*) from t", kDenied},
                       {"bob", "select count(*) from t", kDenied},
                       {"alice", "GRANT SELECT ON t TO bob", kDenied},
                       // ALL is every table privilege, taken back as one.
                       {"owner", "GRANT ALL ON t TO carol", 0},
                       {"carol", "insert into t(id) values(50)", 0},
                       {"carol", "alter table t add extra integer", 0},
                       {"carol", "delete from t where id = 50", 0},
                       {"carol", "drop table t", kDenied},
                       {"owner", "REVOKE ALL ON t FROM carol", 0},
                       {"carol", "select count(*) from t", kDenied},
                       {"carol", "alter table t add extra2 integer", kDenied},
                   });
}

// An update that names both a permitted and a forbidden column must be refused as a whole. An
// unknown column in the grant is a different error, -143, and must not disturb the grant on a that
// already exists.
TEST(Permissions, ColumnListsLimitUpdatesToTheirColumns) {
    Cast cast;
    RunSteps(cast, {
                       {"owner", "GRANT UPDATE(a) ON t TO bob", 0},
                       {"bob", "update t set a = 5 where id = 1", 0},
                       {"bob", "update t set b = 'no' where id = 1", kDenied},
                       {"bob", "update t set a = 6, b = 'no' where id = 1", kDenied},
                       // UPDATE without SELECT finds its rows, but does not read them out.
                       {"bob", "select a from t", kDenied},
                       {"owner", "GRANT UPDATE(zz) ON t TO bob", -143},
                       {"owner", "REVOKE UPDATE ON t FROM bob", 0},
                       {"bob", "update t set a = 7 where id = 1", kDenied},
                   });
    // Only the first update may have worked. A 6 would mean that the mixed update was carried out
    // in part, a 7 that the revoke had no effect.
    EXPECT_EQ(cast.dba.Scalar("select a from t where id = 1"), "5");
}

// carol stays on one connection throughout, so joining and leaving the group must both count at
// once, without a new login. Her right to call p comes and goes with the membership, as it is
// granted to grp alone.
TEST(Permissions, GroupMembersInheritTheGroupsRightsUntilTheyLeave) {
    Cast cast;
    RunSteps(cast, {
                       {"carol", "select count(*) from t", kDenied},
                       {"DBA", "GRANT MEMBERSHIP IN GROUP grp TO carol", 0},
                       {"carol", "select count(*) from t", 0},
                       {"carol", "call p()", 0},
                       // Only DBA makes groups and members; a user is no group until made one.
                       {"carol", "GRANT MEMBERSHIP IN GROUP grp TO bob", kDenied},
                       {"DBA", "GRANT MEMBERSHIP IN GROUP bob TO carol", kDenied},
                       {"DBA", "REVOKE MEMBERSHIP IN GROUP grp FROM carol", 0},
                       {"carol", "select count(*) from t", kDenied},
                   });
}

// Losing RESOURCE stops new tables but takes nothing away from existing ones: plain can still fill
// and drop mine, made while it held the authority. For bob, RESOURCE lets him create a table, but
// the foreign key to t also needs a right on t. That REFERENCES grant is then enough for an index
// on t as well.
TEST(Permissions, AuthoritiesAndUsersAreTheDbasToGive) {
    Cast cast;
    RunSteps(cast, {
                       {"plain", "CREATE TABLE mine(a INTEGER)", kDenied},
                       {"plain", "CREATE PROCEDURE mp() BEGIN END", kDenied},
                       {"plain", "GRANT RESOURCE TO plain", kDenied},
                       {"plain", "GRANT DBA, RESOURCE TO plain", kDenied},
                       {"owner", "CREATE USER eve IDENTIFIED BY pw", kDenied},
                       {"DBA", "GRANT RESOURCE TO plain", 0},
                       {"plain", "CREATE TABLE mine(a INTEGER)", 0},
                       {"plain", "CREATE PROCEDURE mp() BEGIN END", 0},
                       // Temporary tables are anyone's.
                       {"bob", "DECLARE LOCAL TEMPORARY TABLE scratch(a INTEGER)", 0},
                       {"bob", "INSERT INTO scratch VALUES(1)", 0},
                       {"DBA", "REVOKE RESOURCE FROM plain", 0},
                       {"plain", "CREATE TABLE mine2(a INTEGER)", kDenied},
                       // A foreign key to another user's table needs REFERENCES on it.
                       {"DBA", "GRANT RESOURCE TO bob", 0},
                       {"bob", "CREATE TABLE child(id INTEGER, tid INTEGER REFERENCES t(id))", kDenied},
                       {"owner", "GRANT REFERENCES ON t TO bob", 0},
                       {"bob", "CREATE TABLE child(id INTEGER, tid INTEGER REFERENCES t(id))", 0},
                       {"bob", "CREATE INDEX ix_t_a ON t(a)", 0},
                       {"carol", "CREATE INDEX ix_t_b ON t(b)", kDenied},
                       // The owner keeps all rights on what it made.
                       {"plain", "INSERT INTO mine VALUES(1)", 0},
                       {"plain", "DROP TABLE mine", 0},
                   });
}

// Several statements give a common table expression the name of a catalog view or of an ordinary
// table. The check must follow such a name to its body and not accept it because the name itself
// is readable. Views that read sa_user are refused when they are created.
TEST(Permissions, TheEnginesOwnStorageIsClosedToEveryoneAndTheCatalogViewsStayReadable) {
    Cast cast;
    // DBA included: nothing reaches the user table, the object table or SQLite's schema, neither
    // directly nor through a view, a common table expression or a procedure DBA owns.
    for (const char* sql : {
             "select * from sa_user",
             "select count(*) from sa_object",
             "select * from sqlite_master",
             "select * from pragma_table_info('sa_user')",
             "update sa_user set dbaauth = 'Y'",
             "delete from sa_tableperm",
             "insert into sa_group values(1, 2)",
             "drop table sa_user",
             "alter table sa_user add x integer",
             "create index ix_user on sa_user(user_name)",
             "drop view SYSTABLE",
             "create view leak as select password_hash from sa_user",
             "create view leak as with SYSUSERPERMS as (select password_hash from sa_user) select * from "
             "SYSUSERPERMS",
             "create view leak as with t as (select password_hash from sa_user) select * from t",
             "with SYSUSERPERMS as (select password_hash as h from sa_user) select * from SYSUSERPERMS",
             "with SYSUSER(h) as materialized (select password_hash from sa_user) select * from SYSUSER",
             "select count(*) from (select 1 from sa_user) q",
             "create table SYS.mine(a integer)",
             "create procedure SYS.mine() begin end",
             "declare local temporary table sa_tableperm(x integer)",
         })
        EXPECT_EQ(cast.dba.Exec(sql), kDenied) << sql << " -> " << cast.dba.Message();
    // Unlike the views above, the procedure can be created. Its body is judged when it runs, so
    // the refusal is expected from the call.
    ASSERT_EQ(
        cast.dba.Exec(
            "create procedure peek() begin declare n integer; select count(*) into n from sa_user; end"),
        0);
    EXPECT_EQ(cast.dba.Exec("call peek()"), kDenied);
    // The catalog views read for everyone, and never show a password hash.
    Client& c = cast.As("plain");
    // plain holds no authority and no right on t, yet finds its own user row and the entry for t.
    EXPECT_EQ(c.Scalar("select count(*) from sys.sysuserperms where user_name = 'plain'"), "1");
    EXPECT_EQ(c.Scalar("select count(*) from sys.systable where table_name = 't'"), "1");
    // Three is the number of columns of t: id, a and b. The join through table_id also checks that
    // the two views fit together.
    EXPECT_EQ(
        c.Scalar(
            "select count(*) from sys.syscolumn, sys.systable where syscolumn.table_id = systable.table_id "
            "and table_name = 't'"),
        "3");
    // The column exists in the view but is NULL for every user, so a single value that is not NULL
    // fails the test.
    EXPECT_EQ(c.Scalar("select count(*) from sys.sysuser where password is not null"), "0");
    EXPECT_EQ(c.Scalar("select count(*) from dummy"), "1");
}

// The owner's own rights take no row in the table permission view. It therefore starts with one
// row for grp on t and one for PUBLIC on pt, and alice adds a third. The counts at the end depend
// on this.
TEST(Permissions, ThePermissionViewsShowWhatWasGranted) {
    Cast cast;
    // The two grants differ on purpose: SELECT carries the grant option and shows as G, INSERT and
    // DELETE do not and show as Y. All of them end up in a single row for alice.
    ASSERT_EQ(cast.As("owner").Exec("GRANT SELECT ON t TO alice WITH GRANT OPTION"), 0);
    ASSERT_EQ(cast.As("owner").Exec("GRANT INSERT, DELETE ON t TO alice"), 0);
    // The views are read by a user who took part in none of these grants, so they must be readable
    // without any privilege on t.
    Client& c = cast.As("plain");
    EXPECT_EQ(
        c.Query("select selectauth, insertauth, deleteauth, updateauth, updatecols, alterauth, referenceauth "
                "from sys.systableperm p, sys.systable t, sys.sysuserperms u where p.stable_id = t.table_id "
                "and p.grantee = u.user_id and t.table_name = 't' and u.user_name = 'alice'"),
        (std::vector<Row>{{"G", "Y", "Y", "N", "N", "N", "N"}}));
    // grp's UPDATE(a): a column privilege, its table row saying so.
    EXPECT_EQ(
        c.Query("select column_id, privilege_type, is_grantable from sys.syscolperm p, sys.sysuserperms u "
                "where p.grantee = u.user_id and u.user_name = 'grp'"),
        (std::vector<Row>{{"2", "U", "N"}}));
    // Only some columns of t may be updated by grp, and the table's row says so in updatecols.
    // Column 2 in the query before is a, the second column of t.
    EXPECT_EQ(
        c.Scalar("select updatecols from sys.systableperm p, sys.sysuserperms u where p.grantee = u.user_id "
                 "and u.user_name = 'grp'"),
        "Y");
    // The membership made in Cast is the only one, so the whole view is compared without a filter.
    EXPECT_EQ(c.Query("select group_name, member_name from sys.sysgroups"),
              (std::vector<Row>{{"grp", "member"}}));
    EXPECT_EQ(c.Scalar("select user_group from sys.sysuserperms where user_name = 'grp'"), "Y");
    // CONNECT comes from creating the user and RESOURCE from the separate grant; each authority is
    // a row of its own. The ordering keeps the comparison independent of how rows are stored.
    EXPECT_EQ(
        c.Query("select auth from sys.sysuserauthority a, sys.sysuserperms u where a.user_id = u.user_id "
                "and u.user_name = 'owner' order by auth"),
        (std::vector<Row>{{"CONNECT"}, {"RESOURCE"}}));
    EXPECT_EQ(c.Scalar("select count(*) from sys.sysprocperm pp, sys.sysprocedure p, sys.sysuserperms u "
                       "where pp.proc_id = p.proc_id and p.proc_name = 'p' and pp.grantee = u.user_id "
                       "and u.user_name = 'grp'"),
              "1");
    // A dropped user and a dropped table take their privileges along.
    ASSERT_EQ(cast.dba.Exec("DROP USER alice"), 0);
    // t had two rows, for alice and grp. Dropping alice must leave the one for grp.
    EXPECT_EQ(
        c.Scalar("select count(*) from sys.systableperm p, sys.systable t where p.stable_id = t.table_id "
                 "and t.table_name = 't'"),
        "1"); // grp's
    ASSERT_EQ(cast.As("owner").Exec("DROP TABLE t"), 0);
    EXPECT_EQ(c.Scalar("select count(*) from sys.systableperm"), "1"); // PUBLIC's on pt
}

// A reader of v needs a right on v, not on t, because the view reads t as owner. bob's view over v
// works since he may select v, while the one over t fails although he has RESOURCE: being allowed
// to create a view gives no access to what it reads.
TEST(Permissions, ViewsReadWithTheirOwnersRights) {
    Cast cast;
    RunSteps(cast, {
                       {"owner", "CREATE VIEW v AS SELECT id, a FROM t", 0},
                       {"owner", "GRANT SELECT ON v TO bob", 0},
                       {"bob", "select count(*) from v", 0},
                       {"bob", "select count(*) from t", kDenied},
                       // A view of bob's own over t reads with bob's rights: refused when made.
                       {"DBA", "GRANT RESOURCE TO bob", 0},
                       {"bob", "CREATE VIEW bv AS SELECT * FROM t", kDenied},
                       {"bob", "CREATE VIEW bv AS SELECT * FROM v", 0},
                       {"carol", "select count(*) from v", kDenied},
                   });
}

// A function used inside a select needs EXECUTE like a called procedure. The same statement runs
// three times on one connection, so a permission result kept from an earlier run would show.
TEST(Permissions, StoredFunctionsNeedExecute) {
    Cast cast;
    RunSteps(cast, {
                       {"bob", "select f(1)", kDenied},
                       {"owner", "GRANT EXECUTE ON f TO bob", 0},
                       {"bob", "select f(1)", 0},
                       {"owner", "REVOKE EXECUTE ON f FROM bob", 0},
                       {"bob", "select f(1)", kDenied},
                   });
}

TEST(Permissions, APreparedStatementIsJudgedAgainAfterARevoke) {
    Cast cast;
    ASSERT_EQ(cast.As("owner").Exec("GRANT SELECT ON t TO bob"), 0);
    Client& bob = cast.As("bob");
    std::int16_t number = 0;
    // number identifies the prepared statement. All opens below use it without preparing again,
    // which is what makes this a test of checking at open and not at prepare.
    ASSERT_EQ(bob.Prepare("select a from t", number), 0);
    bob.A.dbpp_declare(&bob.Ca, "c1", nullptr, "test", &number, CUR_READONLY);
    ASSERT_EQ(bob.Code(), 0);
    bob.A.dbpp_open(&bob.Ca, "c1", nullptr, "test", &number, nullptr, 0, 0, CUR_READONLY);
    ASSERT_EQ(bob.Code(), 0);
    // The cursor is closed so that the same name and statement can be opened again after the
    // revoke.
    bob.A.dbpp_close(&bob.Ca, "c1");
    // Another connection takes the privilege away; the statement prepared before is refused.
    ASSERT_EQ(cast.As("owner").Exec("REVOKE SELECT ON t FROM bob"), 0);
    bob.A.dbpp_open(&bob.Ca, "c1", nullptr, "test", &number, nullptr, 0, 0, CUR_READONLY);
    EXPECT_EQ(bob.Code(), kDenied);
    ASSERT_EQ(cast.As("owner").Exec("GRANT SELECT ON t TO bob"), 0);
    // The refusal did not spoil the statement: once the privilege is back, the same number opens
    // again.
    bob.A.dbpp_open(&bob.Ca, "c1", nullptr, "test", &number, nullptr, 0, 0, CUR_READONLY);
    EXPECT_EQ(bob.Code(), 0);
}

TEST(Permissions, PositionedChangesNeedTheTablesPrivileges) {
    Cast cast;
    CursorApi cur;
    // Stops here if an entry point for positioned changes is missing, as the calls below go
    // through these pointers.
    ASSERT_TRUE(cur.Complete());
    ASSERT_EQ(cast.As("owner").Exec("GRANT SELECT ON t TO bob"), 0);
    Client& bob = cast.As("bob");
    std::int16_t number = 0;
    // Opened without CUR_READONLY, so that the refusals below come from the missing privileges and
    // not from the kind of cursor.
    ASSERT_EQ(bob.OpenCursor("u1", "select id, a from t", 0, number), 0);
    Sqlda row(bob.Lib, 2);
    // The descriptor stores pointers to these integers and indicators, so the slots must live as
    // long as row is used for fetching.
    Slots slots(2);
    row->sqld = 2;
    for (int i = 0; i < 2; ++i)
        BindInt(row.Var(i), slots.ints[static_cast<std::size_t>(i)],
                &slots.inds[static_cast<std::size_t>(i)]);
    // A positioned change acts on the current row, so the cursor has to stand on one before update
    // or delete is tried.
    bob.A.dbpp_fetch(&bob.Ca, "u1", CUR_ABSOLUTE, 1, row.get(), 0, 0);
    ASSERT_EQ(bob.Code(), 0);
    Sqlda set(bob.Lib, 1);
    Slots value(1);
    set->sqld = 1;
    BindInt(set.Var(0), value.ints[0], &value.inds[0]);
    // The name tells the update which column the value is meant for. Both updates use this
    // descriptor unchanged, so between them only the privilege differs.
    SetName(set.Var(0), "a");
    value.ints[0] = 42;
    cur.update(&bob.Ca, "u1", set.get());
    EXPECT_EQ(bob.Code(), kDenied);
    cur.del(&bob.Ca, "u1", nullptr, nullptr);
    EXPECT_EQ(bob.Code(), kDenied);
    bob.A.dbpp_close(&bob.Ca, "u1");
    // Ends bob's transaction before owner changes the privileges.
    ASSERT_EQ(bob.Commit(), 0);
    ASSERT_EQ(cast.As("owner").Exec("GRANT UPDATE(a) ON t TO bob"), 0);
    // A new cursor is opened after the grant and has to be positioned again; the earlier one is
    // closed.
    ASSERT_EQ(bob.OpenCursor("u2", "select id, a from t", 0, number), 0);
    bob.A.dbpp_fetch(&bob.Ca, "u2", CUR_ABSOLUTE, 1, row.get(), 0, 0);
    ASSERT_EQ(bob.Code(), 0);
    cur.update(&bob.Ca, "u2", set.get());
    EXPECT_EQ(bob.Code(), 0) << bob.Message();
    bob.A.dbpp_close(&bob.Ca, "u2");
    ASSERT_EQ(bob.Commit(), 0);
    // Read over DBA's connection, so it shows the committed value and not just what bob sees.
    EXPECT_EQ(cast.dba.Scalar("select a from t where id = 1"), "42");
}

// The limits differ on purpose, 3 for the policy three and 2 for root, so each account shows which
// policy applies to it. An option the engine does not know is answered with -200, and the reset is
// refused to a user without DBA authority.
TEST(Permissions, ALoginPolicyLocksAnAccountAfterFailedLoginsUntilTheDbaResetsIt) {
    Cast cast;
    RunSteps(cast, {
                       {"DBA", "CREATE LOGIN POLICY three max_failed_login_attempts=3", 0},
                       {"DBA", "CREATE USER lockme IDENTIFIED BY pw LOGIN POLICY three", 0},
                       {"DBA", "ALTER LOGIN POLICY root max_failed_login_attempts=2", 0},
                       {"DBA", "ALTER LOGIN POLICY three password_life_time=30", -200},
                       {"owner", "ALTER USER lockme RESET LOGIN POLICY", kDenied},
                   });
    // Each attempt uses a new client that goes away on return, so no connection is left over and
    // only the code of the login counts.
    auto login = [&](const std::string& user, const std::string& pw) {
        Client c;
        return c.Connect("UID=" + user + ";PWD=" + pw + ";ENG=" + cast.db.Server + ";DBN=test");
    };
    // Two failures leave the account open; the third locks it, the right password included.
    EXPECT_EQ(login("lockme", "bad"), -103);
    EXPECT_EQ(login("lockme", "bad"), -103);
    // Two failures stay below the limit of 3. If this success did not clear the count, the first
    // failure in the loop would already lock the account.
    EXPECT_EQ(login("lockme", "pw"), 0); // a success starts the count again
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(login("lockme", "bad"), -103);
    // A locked account answers with the same code as a wrong password, so the caller cannot tell
    // the two apart. The counter read next is still 3: this attempt did not raise it.
    EXPECT_EQ(login("lockme", "pw"), -103);
    EXPECT_EQ(cast.dba.Scalar("select failed_login_attempts from sys.sysuser where user_name = 'lockme'"),
              "3");
    ASSERT_EQ(cast.dba.Exec("ALTER USER lockme RESET LOGIN POLICY"), 0);
    EXPECT_EQ(login("lockme", "pw"), 0);
    // A user changes its own password, nobody else's.
    {
        Client me;
        // The connection made here serves both changes, one refused and one accepted. The logins
        // that follow prove the results: lockme enters with the new password and owner with its
        // old one.
        ASSERT_EQ(me.Connect("UID=lockme;PWD=pw;ENG=" + cast.db.Server + ";DBN=test"), 0);
        EXPECT_EQ(me.Exec("ALTER USER owner IDENTIFIED BY mine"), kDenied);
        EXPECT_EQ(me.Exec("ALTER USER lockme IDENTIFIED BY newpw"), 0);
    }
    EXPECT_EQ(login("lockme", "newpw"), 0);
    EXPECT_EQ(login("owner", "pw"), 0);
    // The root policy counts for everyone else; DBA is never locked out.
    EXPECT_EQ(login("bob", "bad"), -103);
    EXPECT_EQ(login("bob", "bad"), -103);
    // The root limit of 2 is reached after two failures, so the right password is refused on the
    // third attempt.
    EXPECT_EQ(login("bob", "pw"), -103);
    // Three failures are more than the root policy allows, yet DBA must still get in afterwards.
    // Otherwise nobody could reset a locked account.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(login("DBA", "bad"), -103);
    EXPECT_EQ(login("DBA", cast.db.Password), 0);
}

// The older layout is built by taking a current file apart, so a new permission view or table has
// to be added to the script below as well. Otherwise the test no longer starts from a file without
// it.
TEST(Permissions, ADatabaseOfTheEarlierCatalogGainsThePermissionTablesOnFirstLogin) {
    TestDatabase db;
    ASSERT_EQ(db.Status, 0);
    {
        // The file as the engine made it before permissions: no privilege, group or policy tables,
        // a user table without their columns, catalog version 2.
        sqlite3* raw = nullptr;
        // The file is changed through SQLite directly and before any client of this test connects,
        // because the engine refuses such statements.
        ASSERT_EQ(sqlite3_open(db.File.c_str(), &raw), SQLITE_OK);
        char* err = nullptr;
        // The views go first, since SQLite refuses to drop a column that a view still uses.
        // SYSUSERPERMS is then made again with its four old columns. In the LIKE pattern the
        // underscore is escaped, so only names that really begin with sa_ are removed.
        // sqlite3_exec stops at the first error, so SQLITE_OK means that the whole script ran.
        const int rc = sqlite3_exec(
            raw,
            "DROP VIEW SYSTAB; DROP VIEW SYSTABCOL; DROP VIEW SYSIDX; DROP VIEW SYSIDXCOL; DROP VIEW SYSFKEY;"
            "DROP VIEW SYSCOLUMNS; DROP VIEW SYSUSERPERM; DROP VIEW RowGenerator;"
            "DROP VIEW SYSTABLEPERM; DROP VIEW SYSCOLPERM; DROP VIEW SYSPROCPERM; DROP VIEW SYSGROUP;"
            "DROP VIEW SYSGROUPS; DROP VIEW SYSUSER; DROP VIEW SYSLOGINPOLICY; DROP VIEW "
            "SYSLOGINPOLICYOPTION;"
            "DROP VIEW SYSUSERPERMS; DROP VIEW SYSUSERAUTHORITY; DROP TABLE sa_tableperm; DROP TABLE "
            "sa_procperm; DROP TABLE sa_group;"
            "DROP TABLE sa_login_policy; ALTER TABLE sa_user DROP COLUMN groupauth;"
            "ALTER TABLE sa_user DROP COLUMN login_policy_id; ALTER TABLE sa_user DROP COLUMN failed_logins;"
            "CREATE VIEW SYSUSERPERMS AS SELECT user_id, user_name, resourceauth, dbaauth FROM sa_user;"
            "DELETE FROM sa_object WHERE name LIKE 'sa\\_%' ESCAPE '\\' AND name <> 'sa_user';"
            "DELETE FROM sa_database WHERE name = 'permission_version';"
            "UPDATE sa_database SET value = '2' WHERE name = 'catalog_version';",
            nullptr, nullptr, &err);
        EXPECT_EQ(rc, SQLITE_OK) << (err ? err : "");
        // Accepts the null pointer that is left when no error occurred.
        sqlite3_free(err);
        sqlite3_close(raw);
    }
    Client dba;
    // This first login has to bring the catalog up to date; everything after it relies on the
    // result.
    ASSERT_EQ(dba.Connect(db.ConnectString()), 0) << dba.Message();
    // Creating a user writes to sa_user, whose dropped columns must be back by now, and the grant
    // further down needs the privilege table.
    ASSERT_EQ(dba.Exec("CREATE USER u IDENTIFIED BY pw"), 0) << dba.Message();
    ASSERT_EQ(dba.Exec("CREATE TABLE t(a INTEGER)"), 0);
    ASSERT_EQ(dba.Exec("GRANT SELECT ON t TO u"), 0) << dba.Message();
    Client u;
    ASSERT_EQ(u.Connect("UID=u;PWD=pw;ENG=" + db.Server + ";DBN=test"), 0);
    EXPECT_EQ(u.Scalar("select count(*) from t"), "0");
    // Shows that the upgraded database also refuses: u was given SELECT and nothing else.
    EXPECT_EQ(u.Exec("insert into t values(1)"), kDenied);
    // The tables added by the upgrade must be as closed to users as those of a new database.
    EXPECT_EQ(u.Exec("select * from sa_tableperm"), kDenied);
    // The view must be the current one again, as the old SYSUSERPERMS had no user_group column. A
    // user made after the upgrade is no group.
    EXPECT_EQ(u.Scalar("select user_group from sys.sysuserperms where user_name = 'u'"), "N");
}

} // namespace
} // namespace enginetest
