// The catalog: the queries the components send to the SYS views, the views after DDL, DEFAULT
// AUTOINCREMENT, users and logins, and the password hash primitives.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/catalog/Password.h"
#include "sql_TestDatabase.h"

namespace {

using asaengine::testing::TestDatabase;
using Rows = std::vector<std::string>;

// Fixture for the tests that need a filled catalog. gtest builds a new object for each test, so
// each starts with its own database and may rename or drop what SetUp made. The expected rows rely
// on the user ids that result: SYS is 0, DBA is 1 and jane, the first user added, is 2.
class CatalogQueries : public ::testing::Test {
protected:
    // A failed ASSERT here also keeps gtest from running the test body, so a broken setup shows up
    // once and not as a string of wrong rows.
    void SetUp() override {
        // The table comes first because both indexes and the view name it. Run reports a refused
        // statement as a row starting with "ERROR", so comparing with empty Rows checks both that
        // the statement succeeded and that it returned nothing.
        for (const char* s : {
                 "CREATE TABLE customer (id INTEGER NOT NULL DEFAULT AUTOINCREMENT PRIMARY KEY, "
                 "name VARCHAR(40) NOT NULL, notes LONG VARCHAR, amount NUMERIC(12,3), born DATE, pic LONG BINARY)",
                 "CREATE UNIQUE INDEX ix_customer_name ON DBA.customer (name DESC)",
                 "CREATE INDEX ix_customer_amount ON customer (amount, born)",
                 "CREATE VIEW rich AS SELECT name FROM customer WHERE amount > 1000",
                 "GRANT CONNECT TO jane IDENTIFIED BY 'JanePw'",
             }) {
            ASSERT_EQ(db.Run(s), Rows{}) << s;
        }
        int jane = 0;
        // The login is made for its last argument: CheckLogin writes the user's id there, and the
        // next statement needs that id to run as jane.
        ASSERT_EQ(asaengine::catalog::CheckLogin(db.db(), "jane", "JanePw", jane), 0);
        // Passing jane's id makes her the creator, which gives the catalog a table outside DBA.
        // The queries below need one to show that filters on creator and owner name work. The
        // named UNIQUE constraint supplies the index row marked 'U'.
        ASSERT_EQ(db.Run("CREATE TABLE orders (order_id INT PRIMARY KEY, cust INT, CONSTRAINT u_cust UNIQUE (cust))", {},
                         jane),
                  Rows{});
        jane_ = jane;
    }
    TestDatabase db;
    int jane_ = 0;
};

TEST_F(CatalogQueries, TheComponentsCatalogQueriesGiveTheRightRows) {
    // Each case pairs a query with its expected rows, columns joined by '|' and nulls written as
    // NULL. For example, amount NUMERIC(12,3) in the dbExpress columns query must give domain 3,
    // numeric, width and precision 12, scale 3 and nullable 1, while id, declared NOT NULL, ends
    // in 0. The index queries list no row for a primary key, just the created indexes and the
    // UNIQUE constraint.
    const std::vector<std::pair<std::string, Rows>> cases = {
        // table names (base tables of the DBA, then all owners)
        {"select user_name, table_name from sys.systable, sys.sysuserperms where creator=user_id and "
         "table_type='BASE' and creator=1 order by 1,2",
         {"DBA|customer"}},
        {"select user_name, table_name from sys.systable, sys.sysuserperms where creator=user_id and "
         "table_type='BASE' and user_name <> 'SYS' order by 1,2",
         {"DBA|customer", "jane|orders"}},
        // field names with and without owner
        {"select column_name from sys.systable st, sys.syscolumn sc, sys.sysuserperms up where "
         "st.table_id=sc.table_id and creator=user_id and table_name=:table_name and user_name=:user_name "
         "order by column_id",
         {"id", "name", "notes", "amount", "born", "pic"}},
        // primary key columns
        {"select column_name from sys.syscolumn, sys.systable where (sys.systable.table_id=sys.syscolumn.table_id) "
         "and (sys.systable.table_name='customer') and (pkey='Y')",
         {"id"}},
        // stored procedures: none yet
        {"select user_name, proc_name from sys.sysprocedure, sys.sysuserperms where creator=user_id order by 1,2", {}},
        // dbExpress tables, with the view
        {"select null, null, user_name, user_name+'.'+table_name, (if table_type='BASE' then 1 else (if "
         "table_type='VIEW' then 2 else 1 endif) endif) as tab_type from sys.systable, sys.sysuserperms where "
         "creator=user_id and (table_type='BASE' or table_type='VIEW') and creator=1 order by 3,4",
         {"NULL|NULL|DBA|DBA.customer|1", "NULL|NULL|DBA|DBA.rich|2"}},
        // dbExpress columns
        {"select null, null, user_name, table_name, column_name, column_id, 8, sc.domain_id as data_type, "
         "sd.domain_name as type_name, (if sc.domain_id=10 then 22 else (if sc.domain_id=12 then 23 else 0 endif) "
         "endif) as sub_type, sc.width as data_length, sc.width as data_prec, sc.scale as data_scale, (if "
         "sc.nulls='Y' then 1 else 0 endif) as data_nullable from sys.systable st, sys.syscolumn sc, sysdomain sd, "
         "sys.sysuserperms sp where st.table_id=sc.table_id and sc.domain_id=sd.domain_id and st.creator=user_id and "
         "st.table_name='customer' order by 6",
         {"NULL|NULL|DBA|customer|id|1|8|2|integer|0|4|4|0|0",
          "NULL|NULL|DBA|customer|name|2|8|9|varchar|0|40|40|0|0",
          "NULL|NULL|DBA|customer|notes|3|8|10|long varchar|22|32767|32767|0|1",
          "NULL|NULL|DBA|customer|amount|4|8|3|numeric|0|12|12|3|1",
          "NULL|NULL|DBA|customer|born|5|8|6|date|0|4|4|0|1",
          "NULL|NULL|DBA|customer|pic|6|8|12|long binary|23|32767|32767|0|1"}},
        // dbExpress indexes (unique, order as quoted identifiers)
        {"select null, null, user_name, table_name, index_name, column_name, sequence, null, (if \"unique\"='N' then "
         "1 else (if \"unique\"='Y' then 2 else (if \"unique\"='U' then 2 else 0 endif) endif) endif) as index_type, "
         "(if \"order\"='D' then 'd' else 'a' endif) as sort_order, null from sys.systable st, sys.sysindex si, "
         "sys.sysixcol sx, sys.syscolumn sc, sys.sysuserperms sp where st.table_id=si.table_id and "
         "si.table_id=sx.table_id and si.index_id=sx.index_id and sc.table_id=sx.table_id and "
         "sx.column_id=sc.column_id and si.creator=user_id and st.table_name='customer' order by 5,7",
         {"NULL|NULL|DBA|customer|ix_customer_amount|amount|0|NULL|1|a|NULL",
          "NULL|NULL|DBA|customer|ix_customer_amount|born|1|NULL|1|a|NULL",
          "NULL|NULL|DBA|customer|ix_customer_name|name|0|NULL|2|d|NULL"}},
        // procedure parameters and the parameter list of a dataset: right shape, no rows yet
        {"select parm_name, (if (parm_mode_in='Y' and parm_mode_out='N' and parm_type=0) then 1 else (if "
         "(parm_mode_in='Y' and parm_mode_out='Y' and parm_type=0) then 2 else (if (parm_mode_in='N' and "
         "parm_mode_out='Y' and parm_type=0) then 3 else (if (parm_mode_in='N' and parm_mode_out='Y' and "
         "parm_type=4) then 4 else 0 endif) endif) endif) endif) as parm_type, domain_id as data_type from "
         "sys.sysprocedure pr, sys.sysprocparm pp, sys.sysuserperms up where pr.proc_id=pp.proc_id and "
         "creator=user_id and proc_name=:proc_name order by pp.proc_id, parm_id",
         {}},
        {"select proc_defn from sys.sysprocedure, sys.sysuserperms where creator=user_id and proc_name=:proc_name",
         {}},
        {"select null, null, user_name, proc_name, parm_name, parm_id, (if (parm_mode_in='Y' and parm_mode_out='N' "
         "and parm_type=0) then 1 else 0 endif) as parm_type, pp.domain_id as data_type, (if pp.domain_id=10 then 22 "
         "else (if pp.domain_id=12 then 23 else 0 endif) endif) as sub_type, sd.domain_name as type_name, pp.width "
         "as data_length, pp.width as data_prec, pp.scale as data_scale, 1 as data_nullable from sys.sysprocedure "
         "sp, sys.sysprocparm pp, sysdomain sd, sys.sysuserperms up where sp.proc_id=pp.proc_id and "
         "pp.domain_id=sd.domain_id and sp.creator=user_id and proc_name='x''y' order by 6",
         {}},
        // the users
        {"select user_id, user_name from sys.sysuserperms order by 1", {"0|SYS", "1|DBA", "2|jane"}},
        {"select table_name, creator from sys.systable where table_name in ('orders', 'SYSTABLE', 'DUMMY') order by 1",
         {"DUMMY|0", "orders|2", "SYSTABLE|0"}},
        // the unique constraint shows as 'U', owned by the table's creator
        {"select \"unique\", si.creator from sys.sysindex si, sys.systable st where si.table_id = st.table_id and "
         "st.table_name = 'orders'",
         {"U|2"}},
        {"select view_def from sys.systable where table_name = 'rich'",
         {"CREATE VIEW rich AS SELECT name FROM customer WHERE amount > 1000"}},
        {"select \"default\", nulls from sys.syscolumn c join sys.systable t on c.table_id = t.table_id "
         "where table_name = 'customer' and column_name = 'id'",
         {"autoincrement|N"}},
    };
    // The same two arguments go to each query, whatever it uses. The field names query takes them
    // in order, :table_name as customer and :user_name as DBA; the queries with :proc_name get
    // customer there, and others have no variables at all.
    for (const auto& [text, rows] : cases) {
        // EXPECT lets the remaining queries run after a mismatch, and the message adds the SQLite
        // text the query was turned into, which tells a wrong translation from a wrong view.
        EXPECT_EQ(db.Run(text, {"customer", "DBA"}), rows) << text << "\n  as: " << db.last.sqlite_sql;
    }
}

// Follows one table by its id through a chain of DDL statements. The steps build on each other, so
// the order matters: the checks after the rename need the email column, and the last ones need the
// table gone.
TEST_F(CatalogQueries, ViewsFollowAlterRenameAndDrop) {
    const std::string ids = "select table_id from sys.systable where table_name = ?";
    // The id is kept as a one-row result, so it can be passed straight back as the argument list
    // of later queries and compared with later results as a whole.
    Rows before = db.Run(ids, {"customer"});
    ASSERT_EQ(before.size(), 1u);
    ASSERT_EQ(db.Run("ALTER TABLE customer ADD email VARCHAR(80)"), Rows{});
    ASSERT_EQ(db.Run("ALTER TABLE dba.customer RENAME client"), Rows{});
    // Renaming must keep the table_id, since column and index rows are found through it. The old
    // name must then find nothing.
    EXPECT_EQ(db.Run(ids, {"client"}), before);
    EXPECT_EQ(db.Run(ids, {"customer"}), Rows{});
    // The table started with six columns, so the added one has column_id 7, and its width comes
    // from VARCHAR(80).
    EXPECT_EQ(db.Run("select column_name, width from sys.syscolumn where table_id = ? and column_id = 7", before),
              Rows{"email|80"});
    // the autoincrement still numbers rows and still shows as the default after the rename
    EXPECT_EQ(db.Run("insert into client (name) values ('a')"), Rows{});
    // An explicit id above the counter moves the counter along: the first insert got 1, this one
    // stores 10, and the next one without an id must get 11, not 2.
    EXPECT_EQ(db.Run("insert into client (id, name) values (10, 'b')"), Rows{});
    EXPECT_EQ(db.Run("insert into client (name) values ('c')"), Rows{});
    EXPECT_EQ(db.Run("select id, name from client order by id"), (Rows{"1|a", "10|b", "11|c"}));
    EXPECT_EQ(db.Run("select \"default\" from sys.syscolumn where table_id = ? and column_id = 1", before),
              Rows{"autoincrement"});
    // Dropping the seventh column must also remove its catalog row, which brings the count back to
    // six.
    ASSERT_EQ(db.Run("ALTER TABLE client DROP email"), Rows{});
    EXPECT_EQ(db.Run("select count(*) from sys.syscolumn where table_id = ?", before), Rows{"6"});
    // The index is named through the table's new name, so this also checks that the indexes moved
    // along with the rename.
    ASSERT_EQ(db.Run("DROP INDEX client.ix_customer_amount"), Rows{});
    EXPECT_EQ(db.Run("select index_name from sys.sysindex where table_id = ?", before), Rows{"ix_customer_name"});
    ASSERT_EQ(db.Run("DROP VIEW rich"), Rows{});
    ASSERT_EQ(db.Run("DROP TABLE DBA.client"), Rows{});
    EXPECT_EQ(db.Run("select count(*) from sys.systable where table_id = ?", before), Rows{"0"});
    // Nobody dropped ix_customer_name by itself; its row has to vanish together with its table.
    EXPECT_EQ(db.Run("select count(*) from sys.sysindex where table_id = ?", before), Rows{"0"});
    // a new table gets a new id, never the dropped one's
    ASSERT_EQ(db.Run("CREATE TABLE customer (x int)"), Rows{});
    // The new table deliberately takes the original name, so an id looked up or remembered by name
    // would be caught here.
    EXPECT_NE(db.Run(ids, {"customer"}), before);
}

// Checks two sides of a column type: the domain, width and scale shown in SYSCOLUMN, and the
// declared text that SQLite reports for a result column.
TEST_F(CatalogQueries, TypesOfCreateTableKeepTheirDeclaredText) {
    ASSERT_EQ(db.Run("CREATE TABLE typed (a unsigned bigint, b long nvarchar, c timestamp default current timestamp, "
                     "d bit not null default 0, e double, f char(3), g binary(8), h tinyint, i money, "
                     "j varchar(10) default 'x', k time default current time, l date default current date, "
                     "PRIMARY KEY (h, f)) IN system"),
              Rows{});
    // Each row reads name:domain:width:scale:nulls:pkey. So "i:3:19:4:Y:N" says that money is
    // listed under the numeric domain 3 with width 19 and scale 4. Columns h and f show N for
    // nulls without a NOT NULL of their own, because they form the primary key; d shows N because
    // it was declared so.
    EXPECT_EQ(db.Run("select column_name || ':' || domain_id || ':' || width || ':' || scale || ':' || nulls || ':' || "
                     "pkey from sys.syscolumn c, sys.systable t where c.table_id = t.table_id and "
                     "t.table_name = 'typed' order by column_id"),
              (Rows{"a:23:8:0:Y:N", "b:34:32767:0:Y:N", "c:13:8:0:Y:N", "d:24:1:0:N:N", "e:5:8:0:Y:N",
                    "f:7:3:0:N:Y", "g:11:8:0:Y:N", "h:19:1:0:N:Y", "i:3:19:4:Y:N", "j:9:10:0:Y:N",
                    "k:14:8:0:Y:N", "l:6:4:0:Y:N"}));
    sqlite3_stmt* st = nullptr;
    // Preparing is enough to read declared types, no row is needed. The query selects bare columns
    // because SQLite reports no declared type for an expression.
    ASSERT_EQ(sqlite3_prepare_v2(db.db(), "select a, b, i from typed", -1, &st, nullptr), SQLITE_OK);
    EXPECT_STREQ(sqlite3_column_decltype(st, 0), "unsigned bigint");
    EXPECT_STREQ(sqlite3_column_decltype(st, 1), "long nvarchar");
    EXPECT_STREQ(sqlite3_column_decltype(st, 2), "money");
    // The strings from sqlite3_column_decltype belong to the statement, so it is finalized after
    // the comparisons.
    sqlite3_finalize(st);
    // Gives values for the two key columns alone, so that c, d, j, k and l must be filled from
    // their defaults.
    ASSERT_EQ(db.Run("insert into typed (h, f) values (1, 'abc')"), Rows{});
    // A default timestamp is stored in the one text form of its moment: six digits of fraction,
    // or none on a whole second.
    Rows r = db.Run("select length(c) in (19, 26), length(k) >= 8, l = date('now','localtime'), d, j from typed");
    // Stops before r[0] is read if the query did not give exactly one row.
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].substr(0, 2), "1|");
    // The remaining fields are the time of at least eight characters (hh:mm:ss), the date equal to
    // today's local date, the bit default 0 and the text default x.
    EXPECT_EQ(r[0].substr(2), "1|1|0|x");
}

// Runs through the life of several users in one database. Ids follow the order of creation, the
// creator Owner being 1 and bob 2, and later steps use the 2 to act as bob, so a user added before
// him would break them.
TEST(CatalogUsers, LoginsCheckTheStoredHash) {
    TestDatabase db("Owner", "Top-Secret1");
    ASSERT_EQ(db.Run("CREATE USER bob IDENTIFIED BY 'bobpw'"), Rows{});
    // Without IDENTIFIED BY the user exists but has no password. The cases below show that such a
    // user cannot log in with an empty one.
    ASSERT_EQ(db.Run("GRANT CONNECT TO nopw"), Rows{});
    struct LoginCase {
        const char* user;
        const char* password;
        int rc;
        int id;
    };
    // User names match in any case, while passwords must match exactly, including case and a
    // trailing blank. DBA is refused because the creator is called Owner here. An unknown user and
    // a wrong password give the same code, -103.
    const LoginCase cases[] = {
        {"Owner", "Top-Secret1", 0, 1}, {"OWNER", "Top-Secret1", 0, 1}, {"owner", "top-secret1", -103, 0},
        {"Owner", "", -103, 0},         {"DBA", "Top-Secret1", -103, 0}, {"bob", "bobpw", 0, 2},
        {"BOB", "bobpw", 0, 2},         {"bob", "bobpw ", -103, 0},     {"SYS", "", -103, 0},
        {"nopw", "", -103, 0},          {"", "", -103, 0},              {"nobody", "x", -103, 0},
    };
    for (const LoginCase& c : cases) {
        int id = 0;
        EXPECT_EQ(asaengine::catalog::CheckLogin(db.db(), c.user, c.password, id), c.rc) << c.user << "/" << c.password;
        // The id is compared after a successful login only; the 0 in the failing cases is a filler
        // and no promise about the output argument.
        if (c.rc == 0) {
            EXPECT_EQ(id, c.id) << c.user;
        }
    }
    // The file holds no password in the clear.
    sqlite3_stmt* st = nullptr;
    // Asks SQLite directly for rows of the user table whose stored columns contain a password as
    // plain text. instr gives a position counted from 1, or 0 when nothing is found, so the count
    // must be 0.
    ASSERT_EQ(sqlite3_prepare_v2(db.db(), "select count(*) from sa_user where instr(password_hash, 'bobpw') or "
                                          "instr(password_salt, 'bobpw') or instr(password_hash, 'Top-Secret1')",
                                 -1, &st, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 0);
    sqlite3_finalize(st);
    // GRANT CONNECT to an existing user changes the password; CREATE USER cannot repeat a name.
    ASSERT_EQ(db.Run("GRANT CONNECT TO bob IDENTIFIED BY newpw"), Rows{});
    int id = 0;
    // The old password must stop working as soon as the new one is set. The failed and the
    // successful login together show that the hash was replaced and not added to.
    EXPECT_EQ(asaengine::catalog::CheckLogin(db.db(), "bob", "bobpw", id), -103);
    EXPECT_EQ(asaengine::catalog::CheckLogin(db.db(), "bob", "newpw", id), 0);
    // Bob collides with bob because names ignore case, and the error repeats the name as the
    // statement spelled it.
    EXPECT_EQ(db.Run("CREATE USER Bob IDENTIFIED BY x"), Rows{"ERROR -110: Bob"});
    // Only a DBA manages users; the creator and SYS cannot be dropped.
    EXPECT_EQ(db.Run("CREATE USER eve IDENTIFIED BY x", {}, 2), Rows{"ERROR -121: eve"});
    // Two refusals are told apart: -121 means the action is not permitted, here even without a
    // restricted user running it, and -140 means that the named user does not exist.
    EXPECT_EQ(db.Run("DROP USER owner"), Rows{"ERROR -121: owner"});
    EXPECT_EQ(db.Run("DROP USER ghost"), Rows{"ERROR -140: ghost"});
    // Authorities: a user granted DBA manages users; revoked, no longer.
    ASSERT_EQ(db.Run("GRANT DBA TO bob"), Rows{});
    EXPECT_TRUE(asaengine::catalog::IsDba(db.db(), 2));
    // The same statement failed for user 2 above; the DBA authority granted in between is what
    // lets it through, and it really creates eve, whom later steps use.
    EXPECT_EQ(db.Run("CREATE USER eve IDENTIFIED BY x", {}, 2), Rows{});
    // GRANT DBA alone also shows up as resource authority, hence Y|Y for bob. Eve was created by a
    // DBA but inherits nothing from that, hence N|N.
    EXPECT_EQ(db.Run("select dbaauth, resourceauth from sys.sysuserperms where user_name in ('bob', 'eve') "
                     "order by user_id"),
              (Rows{"Y|Y", "N|N"}));
    ASSERT_EQ(db.Run("REVOKE DBA FROM bob"), Rows{});
    EXPECT_FALSE(asaengine::catalog::IsDba(db.db(), 2));
    // With his authority revoked, bob is refused again, while the next line runs the same grant
    // without his id and succeeds. That shows the refusal depends on who runs the statement and
    // not on eve.
    EXPECT_EQ(db.Run("GRANT RESOURCE TO eve", {}, 2), Rows{"ERROR -121: eve"});
    EXPECT_EQ(db.Run("GRANT RESOURCE TO eve"), Rows{});
    // The creator cannot lose DBA, and the last check of this test confirms that the refused
    // statement left the authority in place.
    EXPECT_EQ(db.Run("REVOKE DBA FROM Owner"), Rows{"ERROR -121: Owner"});
    EXPECT_EQ(db.Run("GRANT DBA TO nobody"), Rows{"ERROR -140: nobody"});
    ASSERT_EQ(db.Run("REVOKE CONNECT FROM bob"), Rows{});
    // Revoking CONNECT ends the login although newpw was still the right password a moment ago.
    EXPECT_EQ(asaengine::catalog::CheckLogin(db.db(), "bob", "newpw", id), -103);
    // The stored spelling comes back, not the lower or upper case forms that the statements and
    // logins above used.
    EXPECT_EQ(asaengine::catalog::UserName(db.db(), 1), "Owner");
    EXPECT_TRUE(asaengine::catalog::IsDba(db.db(), 1));
}

// Checks that a second schema creation is refused and changes nothing: user 1 must still be jane,
// not the x offered by the second call.
TEST(CatalogUsers, SchemaIsCreatedOnceWithTheCreatorsUser) {
    TestDatabase db("jane", "pw");
    EXPECT_TRUE(asaengine::catalog::HasSchema(db.db()));
    std::string err;
    EXPECT_EQ(asaengine::catalog::CreateSchema(db.db(), "x", "y", err), -110);
    EXPECT_EQ(db.Run("select user_name from sys.sysuserperms where user_id = 1"), Rows{"jane"});
    // Sorted by name, the ids 2, 10 and 33 stand for integer, long varchar and nvarchar. The
    // components' queries compare with such numbers, for instance 10 to recognise a long text, so
    // the numbering has to stay fixed.
    EXPECT_EQ(db.Run("select domain_name from sys.sysdomain where domain_id in (2, 10, 33) order by 1"),
              (Rows{"integer", "long varchar", "nvarchar"}));
}

// Known inputs with known digests catch an error that a round trip would miss, since a wrong hash
// still verifies against itself.
TEST(CatalogPassword, PrimitivesMatchPublishedVectors) {
    // Reads each byte as unsigned, because with a signed char a byte from 0x80 up would give a
    // negative index into the digits. The byte 0xba becomes 'b' for the high half and 'a' for the
    // low half.
    auto hex = [](const std::string& s) {
        static const char* d = "0123456789abcdef";
        std::string out;
        for (unsigned char c : s) out += std::string{d[c >> 4], d[c & 15]};
        return out;
    };
    EXPECT_EQ(hex(asaengine::catalog::Sha256("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // "abc" fits into one 64-byte block; 1000 bytes take 16 blocks with the padding, so this
    // covers carrying the state from block to block. The first 16 hex digits, eight bytes, are
    // enough to tell.
    EXPECT_EQ(hex(asaengine::catalog::Sha256(std::string(1000, 'a'))).substr(0, 16), "41edece42d63e8d9");
    // RFC 7914, section 11: PBKDF2-HMAC-SHA256 ("passwd", "salt", 1, 64)
    EXPECT_EQ(hex(asaengine::catalog::Pbkdf2Sha256("passwd", "salt", 1, 64)),
              "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
              "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
    asaengine::catalog::PasswordHash a, b;
    ASSERT_TRUE(asaengine::catalog::NewPasswordHash("same", a, 2));
    ASSERT_TRUE(asaengine::catalog::NewPasswordHash("same", b, 2));
    // The same password must give another salt and so another digest each time, otherwise equal
    // passwords could be recognised in the user table. Verification still works because the salt
    // is kept beside the digest.
    EXPECT_NE(a.salt, b.salt);
    EXPECT_NE(a.digest, b.digest);
    EXPECT_TRUE(asaengine::catalog::VerifyPassword("same", a));
    EXPECT_FALSE(asaengine::catalog::VerifyPassword("Same", a));
}

// A user table written before the digests came from libcrypto keeps admitting its users: this
// hash (10,000 iterations, a salt with a zero and a high byte) was made by the engine's former
// hand-written PBKDF2.
TEST(CatalogPassword, HashesStoredByEarlierVersionsStillVerify) {
    asaengine::catalog::PasswordHash stored;
    // The length is given because the salt contains a zero byte: a string built from the literal
    // alone would end there after 7 bytes and not hold all 16, and the digest would no longer
    // match.
    stored.salt = std::string("\x01\x02salt\xff\x00pepper!!", 16);
    stored.iterations = 10000;
    const char* hex = "0cacb0a8f52358efa43d6080c363dc91d8a1cde355250586a7a69b6ec9272db6";
    // Turns 64 hex digits into 32 bytes, two digits at a time: the first pair "0c" becomes 12.
    for (int i = 0; i < 32; ++i) stored.digest += static_cast<char>(std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));
    EXPECT_TRUE(asaengine::catalog::VerifyPassword("Sesame-17", stored));
    EXPECT_FALSE(asaengine::catalog::VerifyPassword("Sesame-18", stored));
    // A password that is a mere prefix of the right one must fail, just like one with a different
    // last character.
    EXPECT_FALSE(asaengine::catalog::VerifyPassword("Sesame-1", stored));
    // Each variant is a copy with a single field changed, so a refusal can come from that field
    // alone.
    auto fewer = stored;
    fewer.iterations = 9999; // the strength is part of the hash: another count is another digest
    EXPECT_FALSE(asaengine::catalog::VerifyPassword("Sesame-17", fewer));
    auto cut = stored;
    // A digest of 31 correct bytes must be refused, which fails if the comparison stops at the
    // shorter length.
    cut.digest.pop_back();
    EXPECT_FALSE(asaengine::catalog::VerifyPassword("Sesame-17", cut));
}

} // namespace

namespace {

// Text columns without a COLLATE clause ignore case in comparisons and in their key, for varchar
// and long varchar alike; an explicit collation wins over that.
TEST(CatalogTables, TextColumnsCompareWithoutRegardToCaseUnlessTheyCollateOtherwise) {
    TestDatabase db;
    ASSERT_EQ(db.Run("CREATE TABLE names (n varchar(10) PRIMARY KEY, b long varchar, c char(5) COLLATE BINARY, i int)"),
              Rows{});
    ASSERT_EQ(db.Run("insert into names values ('abc', 'Xy', 'Q', 1)"), Rows{});
    EXPECT_EQ(db.Run("select i from names where n = 'ABC' and b = 'xY'"), Rows{"1"});
    EXPECT_EQ(db.Run("select count(*) from names where c = 'q'"), Rows{"0"});
    // 'ABC' counts as a duplicate of the key 'abc'. This error comes from SQLite, so only its
    // first 12 characters, "ERROR sqlite", are compared and the wording after them is left open.
    EXPECT_EQ(db.Run("insert into names values ('ABC', '', '', 2)").front().substr(0, 12), "ERROR sqlite");
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db.db(), "select n from names", -1, &st, nullptr), SQLITE_OK);
    EXPECT_STREQ(sqlite3_column_decltype(st, 0), "varchar(10)"); // the collation is no part of the type
    sqlite3_finalize(st);
}

// A computed column is filled on insert and marked 'C' in SYSCOLUMN, while ordinary ones show 'R'.
// The two spellings of the UTC default must mean the same.
TEST(CatalogTables, ComputedColumnsAndUtcDefaultsAreColumnsLikeAnyOther) {
    TestDatabase db;
    ASSERT_EQ(db.Run("CREATE TABLE c (a int, b int COMPUTE (a * 2), u timestamp DEFAULT UTC TIMESTAMP, "
                     "v timestamp DEFAULT CURRENT UTC TIMESTAMP)"),
              Rows{});
    ASSERT_EQ(db.Run("insert into c (a) values (21)"), Rows{});
    // b is 21 * 2 = 42. u = v holds because both defaults of one insert take the same moment. The
    // length is 19 for a whole second and 26 with a point and six digits of fraction.
    EXPECT_EQ(db.Run("select b, u = v, length(u) in (19, 26) from c"), Rows{"42|1|1"});
    EXPECT_EQ(db.Run("select column_name || ':' || column_type from sys.syscolumn sc join sys.systable st on "
                     "sc.table_id = st.table_id where table_name = 'c' order by column_id"),
              (Rows{"a:R", "b:C", "u:R", "v:R"}));
}

TEST(CatalogTables, TemporaryTablesBelongToTheConnectionAndStayOutOfTheCatalog) {
    TestDatabase db;
    // Three ways to ask for a temporary table: a local declaration, a global one and the # prefix.
    // They must end up in the same place, SQLite's temp schema.
    for (const char* text : {"DECLARE LOCAL TEMPORARY TABLE tmp1 (a int) ON COMMIT PRESERVE ROWS",
                             "CREATE GLOBAL TEMPORARY TABLE tmp2 (a int) NOT TRANSACTIONAL",
                             "CREATE TABLE #tmp3 (a int)"}) {
        ASSERT_EQ(db.Run(text), Rows{}) << text << " -> " << db.last.sqlite_sql;
    }
    EXPECT_EQ(db.Run("insert into #tmp3 values (7)"), Rows{});
    EXPECT_EQ(db.Run("select a from #tmp3"), Rows{"7"});
    // The exact count shows that all three went to the temp schema and that the engine itself
    // keeps no table there on this connection, which a change to the engine could break.
    EXPECT_EQ(db.Run("select count(*) from sqlite_temp_master where type = 'table'"), Rows{"3"});
    // The pattern matches each of the three names, so a single one leaking into the catalog would
    // make the count differ from 0.
    EXPECT_EQ(db.Run("select count(*) from sys.systable where table_name like '%tmp%'"), Rows{"0"});
    EXPECT_EQ(db.Run("DROP TABLE #tmp3"), Rows{});
}

} // namespace

namespace {

// Attaching must notice a catalog with a low version number and rebuild its views, leaving the
// database usable without any step by the caller.
TEST(CatalogUpgrade, OlderViewsAreRecreatedOnAttach) {
    TestDatabase db;
    // A database as an older engine left it: a view without a column the components read now.
    char* err = nullptr;
    // Goes to SQLite directly to put the database into the old state: SYSCOLUMN is replaced by a
    // view with just table_id, and the stored version is set to 1 so that the attach has a reason
    // to act.
    ASSERT_EQ(sqlite3_exec(db.db(),
                           "DROP VIEW SYSCOLUMN; CREATE VIEW SYSCOLUMN AS SELECT 1 AS table_id;"
                           "UPDATE sa_database SET value = '1' WHERE name = 'catalog_version'",
                           nullptr, nullptr, &err),
              SQLITE_OK);
    // Makes sure that the UPDATE found its row. Otherwise the attach would see a current version
    // and the test would say nothing about upgrading.
    ASSERT_EQ(asaengine::catalog::CatalogVersion(db.db()), 1);
    ASSERT_EQ(asaengine::catalog::AttachConnection(db.db()), 0);
    EXPECT_GT(asaengine::catalog::CatalogVersion(db.db()), 1);
    // This query reads column_name and column_type-independent data that the stub view lacks, so
    // it can succeed only if SYSCOLUMN was really recreated and not merely the version number
    // raised.
    EXPECT_EQ(db.Run("select column_name from sys.syscolumn sc join sys.systable st on sc.table_id = st.table_id "
                     "where table_name = 'DUMMY'"),
              Rows{"dummy_col"});
}

} // namespace
