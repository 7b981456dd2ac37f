// The dataset's own parameter list (rebuilt from a new SQL text keeping values by name, stored with
// the dataset in a data module) and master/detail over two tables of the bundled engine: the detail
// follows the master's record, is not re-run when the master's values stay the same, keeps values the
// application gave, and keeps its fields across re-runs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/DataModule.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/TypInfo.h"
#include "tests/asa/AsaTestSupport.h"
#include "tests/support/AsaTestDataset.h"
#include "DsBackend.h"

using namespace orvan;

namespace {

using test::TAsaTestDataset;

// The test dataset as a data module stores it: its session, its text and its parameters.
class TStoredTestDataset : public TAsaTestDataset {
public:
    explicit TStoredTestDataset(TComponent* AOwner) : TAsaTestDataset(AOwner) {}
    ~TStoredTestDataset() override { Destroying(); }
    using TOrvanDataset::ParamCheck;
    using TOrvanDataset::SetParamCheck;
};

const TClassInfo* const StoredRegistered = TPublish<TStoredTestDataset, TOrvanDataset>("TStoredTestDataset")
                                               .Property("Session", &TOrvanDataset::GetSession,
                                                         &TOrvanDataset::SetSession)
                                               .Property("SQL", &TStoredTestDataset::SQL)
                                               .Property("Params", &TOrvanDataset::Params)
                                               .Register();

// A fresh database with a master table m and a detail table d, and a DBA session on it.
class TTwoTables {
public:
    explicit TTwoTables(const String& Library = "dblib17.dll") {
        File = Dir.File(asatest::UniqueName("md") + ".db");
        if (asatest::CreateDatabase(File) != 0)
            throw Exception("the database could not be made");
        Session = asatest::NewDbaSession(File, stServer, Library);
        Session->Open();
        if (!Session->Connected())
            throw Exception("no connection: " + Session->LastError());
        // Masters 1 and 2 share group 1; master 3 is group 2, master 4 group 3 (no details).
        Exec("create table m (id int primary key, grp int, name varchar(20))");
        Exec("insert into m values (1, 1, 'one'), (2, 1, 'two'), (3, 2, 'three'), (4, 3, 'four')");
        Exec("create table d (id int primary key, grp int, v varchar(20))");
        Exec("insert into d values (10, 1, 'a'), (11, 1, 'b'), (20, 2, 'c'), (21, 2, 'd'), (22, 2, 'e')");
        Exec("commit");
    }
    void Exec(const String& SQL) {
        const int Code = asatest::ExecImm(*Session, SQL);
        if (Code < 0)
            throw Exception(SQL + ": SQLCODE " + std::to_string(Code));
    }
    std::unique_ptr<TAsaTestDataset> Dataset(const String& SQL, bool ReadOnly = true) {
        auto DS = std::make_unique<TAsaTestDataset>();
        DS->SetSession(Session.get());
        DS->SetReadOnly(ReadOnly);
        DS->SetText(SQL);
        return DS;
    }

    asatest::TTempDir Dir;
    String File;
    std::unique_ptr<TAsaSession> Session;
};

// Master/detail through each client-library generation.
class DatasetMasterDetail : public ::testing::TestWithParam<dstest::TBackend> {};
INSTANTIATE_TEST_SUITE_P(Generations, DatasetMasterDetail, ::testing::ValuesIn(dstest::EngineBackends()),
                         dstest::BackendName());

std::vector<String> Column(TDataSet& DS, const char* Name) {
    std::vector<String> Values;
    for (DS.First(); !DS.Eof(); DS.Next())
        Values.push_back(DS.FieldByName(Name)->AsString());
    return Values;
}

TEST(DatasetParams, ANewTextRebuildsTheListKeepingValuesOfSurvivingNames) {
    TStoredTestDataset DS(nullptr);
    DS.SetText("select * from t where a = :a and b = :b");
    DS.ParamByName("a")->SetAsInteger(5);
    DS.ParamByName("b")->SetAsString("x");
    TOrvanParams* const Held = DS.Params();
    DS.SetText("select * from t where b = :b and c = :c");
    EXPECT_EQ(DS.Params(), Held) << "a list taken before the change is still the dataset's";
    ASSERT_EQ(DS.ParamCount(), 2);
    EXPECT_EQ(Held->Count(), 2);
    EXPECT_EQ(DS.Params()->GetParam(0)->Name(), "b");
    EXPECT_EQ(DS.ParamByName("b")->AsString(), "x");
    EXPECT_FALSE(DS.ParamByName("c")->Bound());
    EXPECT_THROW(DS.ParamByName("a"), EOrvanException);

    // Without ParamCheck the list stays as it was; ResetParamsList builds it from the text anew.
    DS.SetParamCheck(false);
    DS.SetText("select * from t where z = :z");
    ASSERT_EQ(DS.ParamCount(), 2);
    EXPECT_EQ(DS.ParamByName("b")->AsString(), "x");
    DS.ResetParamsList();
    ASSERT_EQ(DS.ParamCount(), 1);
    EXPECT_EQ(DS.Params()->GetParam(0)->Name(), "z");
    EXPECT_FALSE(DS.Params()->GetParam(0)->Bound());

    // SetParamsList takes values by name, the list itself stays.
    TOrvanParams Other;
    Other.CreateParam("z")->SetAsInteger(9);
    Other.CreateParam("unknown")->SetAsInteger(1);
    DS.SetParamsList(&Other);
    ASSERT_EQ(DS.ParamCount(), 1);
    EXPECT_EQ(DS.ParamByName("z")->AsInteger(), 9);
}

TEST(DatasetParams, ADataModuleWithStoredParameterValuesLoadsBackEqual) {
    TDataModule Module(nullptr);
    Module.SetName("Data");
    auto* Session = new TAsaSession(&Module);
    Session->SetName("Session1");
    auto* DS = new TStoredTestDataset(&Module);
    DS->SetName("Query");
    DS->SetSession(Session);
    DS->SetText("select * from t where id = :id and name = :name and at < :at");
    DS->ParamByName("id")->SetAsInteger(42);
    DS->ParamByName("name")->SetAsString("O'Neil");
    DS->ParamByName("at")->SetAsDateTime(EncodeDate(2024, 2, 29) + EncodeTime(13, 14, 15, 0));
    DS->Params()->GetParam(0)->SetParamType(nptInput);
    const String Text = ComponentToText(&Module);
    EXPECT_NE(Text.find("Params.Data = {"), String::npos) << Text;

    TDataModule Loaded(nullptr);
    TextToComponent(Text, &Loaded);
    auto* Back = dynamic_cast<TStoredTestDataset*>(Loaded.FindComponent("Query"));
    ASSERT_NE(Back, nullptr);
    EXPECT_EQ(Back->Session(), Loaded.FindComponent("Session1"));
    EXPECT_EQ(Back->Text(), DS->Text());
    // The text read before the block does not rebuild the stored list.
    EXPECT_TRUE(Back->Params()->IsEqual(*DS->Params())) << ComponentToText(&Loaded);
    EXPECT_EQ(Back->ParamByName("name")->AsString(), "O'Neil");
    EXPECT_EQ(Back->ParamByName("id")->DataType(), ntInteger);
    EXPECT_EQ(Back->ParamByName("id")->ParamType(), nptInput);
    EXPECT_EQ(ComponentToText(&Loaded), Text);
}

TEST_P(DatasetMasterDetail, TheDetailFollowsTheMasterAndIsNotReRunForTheSameKey) {
    TTwoTables F(GetParam().Library);
    auto Master = F.Dataset("select id, grp, name from m order by id", false);
    TDataSource Source(nullptr);
    Source.SetDataSet(Master.get());
    auto Detail = F.Dataset("select id, v from d where grp = :grp order by id");
    Detail->SetDataSource(&Source);
    int Runs = 0;
    Detail->SetAfterOpen([&](TDataSet*) { ++Runs; });
    Master->Open();
    Detail->Open();
    EXPECT_EQ(Runs, 1);
    TField* const V = Detail->FieldByName("v");
    EXPECT_EQ(Column(*Detail, "v"), (std::vector<String>{"a", "b"}));

    // Master 2 has the same group: same rows, no re-run.
    Master->Next();
    EXPECT_EQ(Runs, 1);
    EXPECT_EQ(Column(*Detail, "v"), (std::vector<String>{"a", "b"}));

    Master->Next(); // group 2
    EXPECT_EQ(Runs, 2);
    EXPECT_EQ(Detail->FieldByName("v"), V) << "the detail keeps its fields";
    EXPECT_TRUE(Detail->Active());
    EXPECT_EQ(Column(*Detail, "v"), (std::vector<String>{"c", "d", "e"}));
    EXPECT_FALSE(Detail->ParamByName("grp")->Bound()) << "a master value keeps following the master";

    Master->Next(); // group 3: no detail rows
    EXPECT_EQ(Runs, 3);
    EXPECT_TRUE(Detail->IsEmpty());

    // Editing the master record without touching its key does not re-run; changing it does.
    Master->First();
    EXPECT_EQ(Runs, 4);
    Master->Edit();
    Master->FieldByName("name")->SetAsString("uno");
    Master->Post();
    EXPECT_EQ(Runs, 4);
    EXPECT_EQ(Column(*Detail, "v"), (std::vector<String>{"a", "b"}));
    Master->Edit();
    Master->FieldByName("grp")->SetAsInteger(2);
    Master->Post();
    EXPECT_EQ(Master->FieldByName("id")->AsInteger(), 1);
    EXPECT_EQ(Column(*Detail, "v"), (std::vector<String>{"c", "d", "e"}));

    // Closing and opening the master re-runs the detail over the master's first record.
    Master->Close();
    Master->Open();
    EXPECT_EQ(Column(*Detail, "v"), (std::vector<String>{"c", "d", "e"}));
}

TEST_P(DatasetMasterDetail, AValueTheApplicationGaveIsNotOverriddenByTheMaster) {
    TTwoTables F(GetParam().Library);
    auto Master = F.Dataset("select id, grp from m order by id");
    TDataSource Source(nullptr);
    Source.SetDataSet(Master.get());
    auto Detail = F.Dataset("select id, v from d where grp = :grp order by id");
    Detail->SetDataSource(&Source);
    Detail->ParamByName("grp")->SetAsInteger(2);
    Master->Open();
    Detail->Open();
    EXPECT_EQ(Column(*Detail, "v"), (std::vector<String>{"c", "d", "e"}));
    Master->Last();
    EXPECT_EQ(Column(*Detail, "v"), (std::vector<String>{"c", "d", "e"}));
}

TEST_P(DatasetMasterDetail, ADetailEditIsPostedBeforeTheMasterMoves) {
    TTwoTables F(GetParam().Library);
    auto Master = F.Dataset("select id, grp from m order by id");
    TDataSource Source(nullptr);
    Source.SetDataSet(Master.get());
    auto Detail = F.Dataset("select id, v from d where grp = :grp order by id", false);
    Detail->SetDataSource(&Source);
    Master->Open();
    Detail->Open();
    Detail->Edit();
    Detail->FieldByName("v")->SetAsString("changed");
    Master->Last(); // group 3
    EXPECT_EQ(Detail->State(), dsBrowse);
    EXPECT_TRUE(Detail->IsEmpty());
    Master->First();
    EXPECT_EQ(Column(*Detail, "v"), (std::vector<String>{"changed", "b"}));
}

TEST_P(DatasetMasterDetail, AMasterWithoutTheParameterFieldIsAnError) {
    TTwoTables F(GetParam().Library);
    auto Master = F.Dataset("select id from m order by id");
    TDataSource Source(nullptr);
    Source.SetDataSet(Master.get());
    auto Detail = F.Dataset("select id, v from d where grp = :grp order by id");
    Detail->SetDataSource(&Source);
    Master->Open();
    EXPECT_THROW(Detail->Open(), EDatabaseError);
    EXPECT_FALSE(Detail->Active());
}

} // namespace
