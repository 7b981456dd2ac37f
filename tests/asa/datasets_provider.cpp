// TAsaDataset with the platform's provider and client dataset, its own provider statements, and as
// the detail of another TAsaDataset, on the bundled engine.
#include <gtest/gtest.h>

#include <vector>

#include "platform/db/ClientDataSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/Params.h"
#include "platform/db/Provider.h"
#include "tests/asa/datasets_Support.h"

namespace {

using namespace orvan;

// Checks a dataset in three roles: as the source behind a provider and client dataset, as the
// runner of a provider's own statements, and as a detail that follows a master. SetUp gives each
// test the same three rows of t. Changes made through the dataset are checked by counting rows
// with separate queries. DBFlags is compared before and after the work, because a provider's batch
// holds the session and has to leave that hold as it found it.
class DatasetProvider : public dstest::TDatasetTest {
protected:
    void SetUp() override {
        TDatasetTest::SetUp();
        Exec("create table t (id int primary key, name varchar(20), n int)");
        Exec("insert into t values (1, 'one', 10), (2, 'two', 20), (3, 'three', 30)");
        Exec("commit");
    }
};

TEST_F(DatasetProvider, AClientDataSetEditsThroughAProviderOverTheDataset) {
    auto Source = Dataset("select id, name, n from t order by id");
    TDataSetProvider Provider(nullptr);
    Provider.SetDataSet(Source.get());
    TClientDataSet Client(nullptr);
    Client.SetProvider(&Provider);
    Client.Open();
    ASSERT_EQ(Client.RecordCount(), 3);
    ASSERT_TRUE(Client.Locate("id", 2, {}));
    EXPECT_EQ(Client.FieldByName("name")->AsString(), "two");
    Client.Edit();
    // Clear makes the field null, so the update has to write a null and not a zero.
    Client.FieldByName("n")->Clear();
    Client.Post();
    ASSERT_TRUE(Client.Locate("id", 1, {}));
    Client.Delete();
    Client.AppendRecord({4, "four", 40});
    // The batch carries three changes: the update of row 2, the delete of row 1 and the insert of
    // row 4. Zero allows no error, and the answer is the number of errors met. ChangeCount drops
    // to zero only once the changes are merged into the client's data.
    EXPECT_EQ(Client.ApplyUpdates(0), 0);
    EXPECT_EQ(Client.ChangeCount(), 0);
    EXPECT_EQ(Int("select count(*) from t where id = 2 and n is null"), 1);
    EXPECT_EQ(Int("select count(*) from t where id = 1"), 0);
    EXPECT_EQ(Int("select count(*) from t where id = 4 and name = 'four' and n = 40"), 1);
    EXPECT_EQ(Source->DBFlags(), 0) << "the batch let the session go";

    // Another connection's change meanwhile is reported, not overwritten.
    ASSERT_TRUE(Client.Locate("id", 3, {}));
    Client.Edit();
    Client.FieldByName("name")->SetAsString("mine");
    Client.Post();
    auto Other = Connect();
    // The client still remembers 'three' as the old name of row 3. Once this update is committed,
    // the row no longer matches what the client read, and that is how the conflict is noticed.
    Exec("update t set name = 'theirs' where id = 3", Other.get());
    Exec("commit", Other.get());
    // -1 lets the batch go on past any number of errors, so the call returns the count of refused
    // rows, here 1, and 'theirs' stays in the table.
    EXPECT_EQ(Client.ApplyUpdates(-1), 1);
    EXPECT_EQ(Int("select count(*) from t where id = 3 and name = 'theirs'"), 1);
    Client.Close();
}

TEST_F(DatasetProvider, ProviderStatementsRunWithTheirParametersAndLeaveTheHoldAsItWas) {
    auto DS = Dataset("select id from t");
    for (const bool Held : {false, true}) {
        SCOPED_TRACE(Held ? "inside a provider's batch" : "outside");
        // The first round leaves n = 77 committed in row 2. Putting 20 back lets the second
        // round's count of 77 show only what that round did.
        Exec("update t set n = 20 where id = 2");
        Exec("commit");
        if (Held) DS->PSStartTransaction();
        // Taken after PSStartTransaction, so in the held round the baseline already includes the
        // batch's hold. Each statement below must come back to this value, not to zero.
        const std::uint8_t Flags = DS->DBFlags();
        const int Queries = Session->QueryCount();

        TParams Params(nullptr);
        Params.CreateParam(ftInteger, "n", ptInput)->SetValue(Variant(77));
        Params.CreateParam(ftInteger, "id", ptInput)->SetValue(Variant(2));
        EXPECT_EQ(DS->PSExecuteStatement("update t set n = ? where id = ?", &Params), 1);
        EXPECT_EQ(DS->DBFlags(), Flags);
        EXPECT_EQ(DS->PSExecuteStatement("update t set n = 0 where id = 99", nullptr), 0)
            << "no row is no failure";

        std::unique_ptr<TDataSet> Result;
        TParams One(nullptr);
        One.CreateParam(ftInteger, "id", ptInput)->SetValue(Variant(2));
        DS->PSExecuteStatement("select name, n from t where id = ?", &One, &Result);
        ASSERT_TRUE(Result);
        EXPECT_TRUE(Result->Active());
        EXPECT_EQ(Result->FieldByName("name")->AsString(), "two");
        EXPECT_EQ(Result->FieldByName("n")->AsInteger(), 77);
        EXPECT_EQ(DS->DBFlags(), Flags);
        // The result dataset has to be freed before the query count is compared, or its statement
        // would still be counted.
        Result.reset();

        // The failure is tried with and without a result pointer. Both ways must raise the
        // engine's error, leave the pointer empty and restore the flags.
        for (const bool WantResult : {false, true}) {
            std::unique_ptr<TDataSet> None;
            try {
                DS->PSExecuteStatement("select x from nosuchtable", nullptr, WantResult ? &None : nullptr);
                ADD_FAILURE() << "no error";
            } catch (const EOrvanDatasetError& E) {
                EXPECT_EQ(E.ErrorCode(), -141) << E.Message();
            }
            EXPECT_FALSE(None);
            EXPECT_EQ(DS->DBFlags(), Flags);
        }
        EXPECT_EQ(Session->QueryCount(), Queries) << "every statement made was freed";
        if (Held) {
            // False ends the batch with a rollback, so the 77 written inside it is gone. In the
            // round without a batch the same update stays.
            DS->PSEndTransaction(false);
            EXPECT_EQ(Int("select count(*) from t where n = 77"), 0) << "rolled back with the batch";
        } else {
            EXPECT_EQ(Int("select count(*) from t where n = 77"), 1);
        }
        EXPECT_EQ(DS->DBFlags(), 0);
    }
}

TEST_F(DatasetProvider, ADetailFollowsItsMasterAndEditsItsOwnRows) {
    Exec("create table d (id int primary key, t_id int, v varchar(10))");
    Exec("insert into d values (1, 1, 'a'), (2, 1, 'b'), (3, 2, 'c')");
    Exec("commit");
    auto Master = Dataset("select id, name from t order by id");
    TDataSource Link(nullptr);
    Link.SetDataSet(Master.get());
    // The parameter has the name of the master's id field, and that is how it gets its value each
    // time the master moves.
    auto Detail = Dataset("select id, t_id, v from d where t_id = :id order by id", false);
    Detail->SetDataSource(&Link);
    Master->Open();
    Detail->Open();
    // Walks the detail from its first row and leaves it at the end, so each call reads the whole
    // set for the master's current row.
    const auto Values = [&] {
        std::vector<String> V;
        for (Detail->First(); !Detail->Eof(); Detail->Next())
            V.push_back(Detail->FieldByName("v")->AsString());
        return V;
    };
    EXPECT_EQ(Values(), (std::vector<String>{"a", "b"}));
    Master->Next();
    EXPECT_EQ(Values(), (std::vector<String>{"c"}));
    Detail->Append();
    Detail->FieldByName("id")->SetAsInteger(4);
    // The new row is given 2, the master's current id, which is why it is in the detail's set
    // after the post.
    Detail->FieldByName("t_id")->SetAsInteger(2);
    Detail->FieldByName("v")->SetAsString("d");
    Detail->Post();
    EXPECT_EQ(Values(), (std::vector<String>{"c", "d"}));
    // Row 3 of the master has no detail rows, so the detail must become empty and not keep the
    // rows of row 2.
    Master->Next();
    EXPECT_TRUE(Detail->IsEmpty());
    Master->First();
    EXPECT_EQ(Values(), (std::vector<String>{"a", "b"}));
    EXPECT_EQ(Int("select count(*) from d where t_id = 2"), 2);
}

} // namespace
