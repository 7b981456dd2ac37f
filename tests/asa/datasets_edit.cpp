// TAsaDataset with ReadOnly false on the bundled engine: a keyed table is edited, inserted into,
// deleted from and refreshed; another connection's change or delete is reported, never overwritten;
// queries that are no single table of the database (a join, a computed column, a derived table,
// a table the owner named does not own) open read-only and are refused for editing; a table
// without a primary key is edited through the cursor, its rows known by every field; the key
// columns are the edited table's.
#include <gtest/gtest.h>

#include "platform/db/DBConsts.h"
#include "tests/asa/datasets_Support.h"

namespace {

using namespace orvan;

class DatasetEdit : public dstest::TDatasetTest {
protected:
    void SetUp() override {
        TDatasetTest::SetUp();
        Exec("create table t (id int primary key, name varchar(20), n int)");
        Exec("insert into t values (1, 'one', 10), (2, 'two', 20), (3, 'three', 30)");
        Exec("commit");
    }
};

TEST_F(DatasetEdit, AKeyedTableIsEditedInsertedIntoDeletedFromAndRefreshed) {
    auto DS = Dataset("select id, name, n from t order by id", false);
    DS->Open();
    ASSERT_TRUE(DS->CanModify());
    DS->Next();
    DS->Edit();
    DS->FieldByName("name")->SetAsString("TWO");
    DS->Post();
    EXPECT_EQ(DS->RecNo(), 2);
    EXPECT_EQ(DS->FieldByName("name")->AsString(), "TWO");
    EXPECT_EQ(Int("select count(*) from t where id = 2 and name = 'TWO' and n = 20"), 1);

    DS->Append();
    DS->FieldByName("id")->SetAsInteger(4);
    DS->FieldByName("name")->SetAsString("four");
    DS->Post();
    EXPECT_EQ(DS->FieldByName("id")->AsInteger(), 4) << "an appended row is current";
    EXPECT_TRUE(DS->FieldByName("n")->IsNull());
    EXPECT_EQ(Int("select count(*) from t where id = 4 and name = 'four' and n is null"), 1);

    DS->First();
    DS->Delete();
    EXPECT_EQ(DS->FieldByName("id")->AsInteger(), 2) << "the next row takes the deleted one's place";
    EXPECT_EQ(Int("select count(*) from t"), 3);

    auto Other = Connect();
    Exec("insert into t values (9, 'nine', 90)", Other.get());
    Exec("commit", Other.get());
    DS->Refresh();
    DS->Last();
    EXPECT_EQ(DS->FieldByName("id")->AsInteger(), 9);
    EXPECT_EQ(DS->RecordCount(), 4);

    // A failed write is the server's error, and the dataset's rows still come from the server.
    DS->Append();
    DS->FieldByName("id")->SetAsInteger(9);
    try {
        DS->Post();
        ADD_FAILURE() << "a duplicate key was posted";
    } catch (const EOrvanDatasetError& E) {
        EXPECT_EQ(E.ErrorCode(), -193) << E.Message();
    }
    DS->Cancel();
    EXPECT_EQ(Int("select count(*) from t"), 4);
}

TEST_F(DatasetEdit, AnotherConnectionsChangeOrDeleteIsReported) {
    struct TCase {
        const char* Name;
        const char* Theirs;                  // what the other connection commits
        bool EditFirst;                      // this connection is editing the row meanwhile
        std::function<void(TDataSet&)> Mine; // what this one does afterwards
    } Cases[] = {
        {"edit after their update", "update t set n = 21 where id = 2", false, [](TDataSet& D) { D.Edit(); }},
        {"post after their update", "update t set name = null where id = 2", true, [](TDataSet& D) { D.Post(); }},
        {"delete after their update", "update t set n = 22 where id = 2", false, [](TDataSet& D) { D.Delete(); }},
        {"edit after their delete", "delete from t where id = 2", false, [](TDataSet& D) { D.Edit(); }},
        {"post after their delete", "delete from t where id = 2", true, [](TDataSet& D) { D.Post(); }},
        {"delete after their delete", "delete from t where id = 2", false, [](TDataSet& D) { D.Delete(); }},
    };
    auto Other = Connect();
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        Exec("delete from t");
        Exec("insert into t values (1, 'one', 10), (2, 'two', 20), (3, 'three', 30)");
        Exec("commit");
        auto DS = Dataset("select id, name, n from t order by id", false);
        DS->Open();
        DS->Next();
        if (C.EditFirst) {
            DS->Edit();
            DS->FieldByName("n")->SetAsInteger(99);
        }
        Exec(C.Theirs, Other.get());
        Exec("commit", Other.get());
        const String Error = dstest::MessageOf([&] { C.Mine(*DS); });
        EXPECT_TRUE(Error == _SOrvanRowChanged || Error.find("-197") != String::npos) << Error;
        if (DS->State() != dsBrowse)
            DS->Cancel();
        // Nothing of this connection's reached the rows, and no other row was touched.
        EXPECT_EQ(Int("select count(*) from t where n = 99"), 0);
        EXPECT_EQ(Int("select count(*) from t where id in (1, 3)"), 2);
        EXPECT_EQ(Int("select count(*) from t"), String(C.Theirs).rfind("delete", 0) == 0 ? 2 : 3);
    }
}

TEST_F(DatasetEdit, WhatIsNoSingleTableIsRefusedForEditing) {
    Exec("create table nokey (id int, name varchar(20))");
    Exec("insert into nokey values (1, 'a'), (1, 'a')");
    Exec("create table parent (id int primary key, label varchar(10))");
    Exec("create table child (id int primary key, parent_id int references parent(id), v int)");
    Exec("insert into parent values (1, 'p')");
    Exec("insert into child values (10, 1, 5)");
    // A table of another owner, named with and without its owner; an owner that does not own it.
    Exec("grant connect to u2 identified by 'U2pw'");
    Exec("grant resource to u2");
    Exec("create table u2.owned (k int primary key, id int, name varchar(20))");
    Exec("insert into u2.owned values (1, 1, 'theirs')");
    Exec("commit");
    struct TCase {
        const char* SQL;
        bool Editable;
    } Cases[] = {
        // A table without a primary key is edited through the cursor, its rows known by every field.
        {"select id, name from nokey", true},
        {"select id, name from DBA.nokey", true},
        {"select child.id, v, label from child key join parent", false},
        {"select c.id, c.v from child c, parent p where c.parent_id = p.id", false},
        {"select id, n + 1 as m from t", false},
        {"select id, name from t where id in (select id from nokey)", true},
        {"select (select count(*) from nokey) as c, id from t", false},
        {"select id, name from (select id, name from t) d", false},
        {"select id, name from t", true},
        {"select id, name from DBA.t", true},
        {"select k, id from u2.owned", true},
        {"select k, id from owned", true},
        {"select k, id from DBA.owned", false},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.SQL);
        auto DS = Dataset(C.SQL, false);
        DS->Open();
        ASSERT_FALSE(DS->Eof());
        EXPECT_EQ(DS->CanModify(), C.Editable);
        if (C.Editable)
            continue;
        EXPECT_EQ(dstest::MessageOf([&] { DS->Edit(); }), SDataSetReadOnly);
        EXPECT_EQ(dstest::MessageOf([&] { DS->Append(); }), SDataSetReadOnly);
        EXPECT_EQ(dstest::MessageOf([&] { DS->Delete(); }), SDataSetReadOnly);
        EXPECT_EQ(DS->State(), dsBrowse);
        // Opened again it still is not editable, and a read-only dataset over it opens as before.
        DS->Close();
        DS->Open();
        EXPECT_FALSE(DS->CanModify());
    }
    EXPECT_EQ(Int("select count(*) from nokey"), 2);
    EXPECT_EQ(Int("select count(*) from child"), 1);
}

// Two equal rows of a table without a key: an edit and a delete reach the one row the cursor is on.
TEST_F(DatasetEdit, ATableWithoutAKeyChangesOnlyTheRowOfTheCursor) {
    Exec("create table nokey (id int, name varchar(20))");
    Exec("insert into nokey values (1, 'a'), (1, 'a'), (2, 'b')");
    Exec("commit");
    auto DS = Dataset("select id, name from nokey", false);
    DS->Open();
    ASSERT_TRUE(DS->CanModify());
    DS->Next();
    DS->Edit();
    DS->FieldByName("name")->SetAsString("changed");
    DS->Post();
    EXPECT_EQ(Int("select count(*) from nokey where name = 'a'"), 1);
    EXPECT_EQ(Int("select count(*) from nokey where name = 'changed'"), 1);
    DS->First();
    ASSERT_EQ(DS->FieldByName("name")->AsString(), "a");
    DS->Delete();
    EXPECT_EQ(Int("select count(*) from nokey"), 2);
    EXPECT_EQ(Int("select count(*) from nokey where name = 'a'"), 0);
    EXPECT_EQ(Int("select count(*) from nokey where id = 2 and name = 'b'"), 1);
    EXPECT_EQ(Int("select count(*) from nokey where name = 'changed'"), 1);
}

// The key columns a new row is found by are the primary key of the table the dataset edits.
TEST_F(DatasetEdit, TheKeyColumnsAreThoseOfTheEditedTable) {
    Exec("grant connect to u2 identified by 'U2pw'");
    Exec("grant resource to u2");
    Exec("create table u2.owned (name varchar(20) primary key, id int, n int)");
    Exec("insert into u2.owned values ('x', 1, 1)");
    Exec("commit");
    struct TCase {
        const char* SQL;
        const char* Keys;
    } Cases[] = {{"select id, name, n from t", "id"}, {"select id, name, n from u2.owned", "name"}};
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.SQL);
        auto DS = Dataset(C.SQL, false);
        DS->SetSyncInserts(true);
        DS->Open();
        EXPECT_EQ(DS->PSGetKeyFields(), C.Keys);
        DS->Append();
        DS->FieldByName("id")->SetAsInteger(50);
        DS->FieldByName("name")->SetAsString("fifty");
        DS->Post();
        EXPECT_EQ(DS->FieldByName("name")->AsString(), "fifty") << "the new row is found by its key";
    }
}

} // namespace

namespace {

// Only a session that counts rows exactly makes the dataset sequenced; the cursor type is the
// statement's and changes only while the dataset is closed.
TEST_F(DatasetEdit, RowCountsAndTheCursorType) {
    for (const bool Counts : {true, false}) {
        SCOPED_TRACE(Counts ? "row counts" : "no row counts");
        Session->SetWantRowCounts(Counts);
        auto DS = Dataset("select id from t order by id");
        DS->Open();
        EXPECT_EQ(DS->IsSequenced(), Counts);
        DS->SetRecNo(3);
        EXPECT_EQ(DS->FieldByName("id")->AsInteger(), Counts ? 3 : 1) << "RecNo is set only when sequenced";
        DS->Last();
        EXPECT_EQ(DS->FieldByName("id")->AsInteger(), 3);
    }
    auto DS = Dataset("select id from t");
    EXPECT_EQ(DS->CursorType(), actDefault);
    DS->SetCursorType(actNoScroll);
    EXPECT_EQ(DS->AsaSQL().CursorType(), actNoScroll);
    DS->Open();
    EXPECT_THROW(DS->SetCursorType(actInsensitive), EDatabaseError);
    DS->SetCursorType(actNoScroll); // the same type asks nothing
    EXPECT_EQ(DS->CursorType(), actNoScroll);
}

} // namespace
