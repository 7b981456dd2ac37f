// A data module with a session, a query dataset, its master's data source and a stored-procedure
// dataset, saved as text and loaded back: the settings, links, text and parameters come back, an
// active dataset opens again when loading ends, and the loaded datasets run.
#include <gtest/gtest.h>

#include "platform/db/DataSource.h"
#include "platform/rtl/DataModule.h"
#include "platform/rtl/Filer.h"
#include "tests/asa/datasets_Support.h"

namespace {

using namespace orvan;

// Builds a module in code, saves it as text, loads the text into a second module and compares the
// two. The first module is destroyed before loading, so whatever works afterwards came from the
// text alone. The password is not part of that text: a handler registered by name supplies it when
// the session connects, so both modules need the same handler. The loaded datasets are then run
// against the database to show that their links and parameters work.
class DatasetStream : public dstest::TDatasetTest {
protected:
    void SetUp() override {
        TDatasetTest::SetUp();
        Exec("create table t (id int primary key, name varchar(20))");
        Exec("insert into t values (1, 'one'), (2, 'two')");
        Exec("create procedure io(in a int, out c int) begin set c = a * 3; end");
        Exec("commit");
    }
    void AddHandlers(TDataModule& Module) {
        // The handler is found again by this name when the text is loaded, so the name must be the
        // same in both modules.
        Module.EventHandlers()->Add<TNotifyEvent>("SupplyPassword", [](TObject* Sender) {
            static_cast<TAsaSession*>(Sender)->SetLoginPassword(asatest::TestPassword());
        });
    }
};

TEST_F(DatasetStream, DatasetsAndProceduresTravelWithTheirModule) {
    String Text;
    {
        TDataModule Module(nullptr);
        Module.SetName("Data");
        AddHandlers(Module);
        // The components get the module as their owner and are not deleted here; they go with it
        // at the end of the block.
        auto* S = new TAsaSession(&Module);
        S->SetName("Session1");
        S->SetLibraryPath(asatest::LibDir());
        S->SetLibraryFile("dblib17.dll");
        S->SetLoginDatabase(File);
        S->SetLoginUser("DBA");
        S->SetServerType(stServer);
        S->SetBeforeConnect(Module.EventHandlers()->Find<TNotifyEvent>("SupplyPassword"));
        auto* Master = new TAsaDataset(&Module);
        Master->SetName("Master");
        Master->SetSession(S);
        Master->SQL().SetText("select id, name from t order by id");
        auto* Link = new TDataSource(&Module);
        Link->SetName("MasterLink");
        Link->SetDataSet(Master);
        auto* Detail = new TAsaDataset(&Module);
        Detail->SetName("Detail");
        Detail->SetSession(S);
        Detail->SetCursorType(actInsensitive);
        Detail->SetReadOnly(false);
        Detail->SetSyncInserts(true);
        Detail->SetParamCheck(false);
        Detail->SQL().SetText("select id, name from t where id >= :id");
        // ParamCheck is off, so the parameter is made by hand and not taken from the text.
        Detail->Params()->CreateParam("id")->SetAsInteger(2);
        Detail->SetDataSource(Link);
        auto* Proc = new TAsaStoredProc(&Module);
        Proc->SetName("Proc");
        Proc->SetSession(S);
        Proc->SetStoredProcName("DBA.io");
        S->Open();
        // Only Master is opened among the datasets. Its saved Active = True is what makes it open
        // again after loading.
        Master->Open();
        Text = ComponentToText(&Module);
    }
    for (const char* Want :
         {"  object Master: TAsaDataset\n", "    Session = Session1\n", "    CursorType = actInsensitive\n",
          "    ReadOnly = False\n", "    SyncInserts = True\n", "    ParamCheck = False\n",
          "    DataSource = MasterLink\n", "  object Proc: TAsaStoredProc\n",
          "    StoredProcName = 'DBA.io'\n", "    Active = True\n"})
        EXPECT_NE(Text.find(Want), String::npos) << Want << " in\n" << Text;
    EXPECT_EQ(Text.find(asatest::TestPassword()), String::npos);
    // Proc was created last, so the text from its name to the end holds nothing of Detail, whose
    // own ReadOnly = False would otherwise be found.
    EXPECT_EQ(Text.substr(Text.find("object Proc")).find("ReadOnly"), String::npos)
        << "a procedure's results stay read-only: nothing to store";

    TDataModule Loaded(nullptr);
    // Has to come before the text is loaded: Master opens when loading ends, which connects the
    // session and needs the password handler.
    AddHandlers(Loaded);
    TextToComponent(Text, &Loaded);
    auto* S = dynamic_cast<TAsaSession*>(Loaded.FindComponent("Session1"));
    auto* Master = dynamic_cast<TAsaDataset*>(Loaded.FindComponent("Master"));
    auto* Detail = dynamic_cast<TAsaDataset*>(Loaded.FindComponent("Detail"));
    auto* Proc = dynamic_cast<TAsaStoredProc*>(Loaded.FindComponent("Proc"));
    ASSERT_TRUE(S && Master && Detail && Proc);
    EXPECT_TRUE(Master->Active()) << "opened again when loading ended";
    EXPECT_EQ(Master->GetSession(), S);
    EXPECT_EQ(Detail->CursorType(), actInsensitive);
    EXPECT_FALSE(Detail->ReadOnly());
    EXPECT_TRUE(Detail->SyncInserts());
    EXPECT_FALSE(Detail->ParamCheck());
    EXPECT_EQ(Detail->DataSource(), Loaded.FindComponent("MasterLink"));
    EXPECT_EQ(Detail->ParamByName("id")->AsInteger(), 2) << "the stored value";
    EXPECT_EQ(Proc->StoredProcName(), "DBA.io");
    // Compared before Detail is opened and Proc is prepared, because an open Detail would be saved
    // with an Active line that the first text does not have.
    EXPECT_EQ(ComponentToText(&Loaded), Text) << "saved again, the same text";

    Detail->Open();
    // Master stands on id 1, yet the first row is "two": the stored value 2 is used for :id. The
    // master's 1 would have let row 1 into the result.
    EXPECT_EQ(Detail->FieldByName("name")->AsString(), "two");
    EXPECT_TRUE(Detail->CanModify());
    Proc->Prepare();
    Proc->ParamByName("a")->SetAsInteger(5);
    Proc->ExecProc();
    EXPECT_EQ(Proc->ParamByName("c")->AsInteger(), 15);
    Proc->UnPrepare();
    Detail->Close();
}

} // namespace
