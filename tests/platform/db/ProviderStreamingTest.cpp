// A provider and a client dataset streamed with a data module: their settings, their links (the
// client's provider, the provider's dataset; resolved once the module is read) and their events
// come back, and the loaded client resolves through the loaded provider.
#include <gtest/gtest.h>

#include "SqlMemDataSet.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/Provider.h"
#include "platform/rtl/DataModule.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/TypInfo.h"

namespace orvan::test {
namespace {

// Initialised before any test runs, so the reader can create the dataset from the class name
// TSqlMemDataSet in the text. The constant exists for the sake of the call.
const TClassInfo* const SqlMemRegistered = RegisterClass<TSqlMemDataSet, TDataSet>();

TEST(ProviderStreaming, ProviderAndClientComeBackLinkedAndResolving) {
    int Reconciled = 0, UpdateErrors = 0;
    // Registers the same two handler names on whichever module it is given. The text stores an
    // event as a name only, so a module must know these names before it is read. Both modules
    // count into the same two variables.
    auto Handlers = [&](TDataModule& M) {
        M.EventHandlers()->Add<TResolverErrorEvent>(
            "UpdateFailed", [&](TDataSetProvider*, TClientDataSet*, const EUpdateError&, TUpdateKind, TResolverResponse&) {
                ++UpdateErrors;
            });
        M.EventHandlers()->Add<TReconcileErrorEvent>(
            "Reconcile", [&](TClientDataSet*, const EUpdateError&, TUpdateKind, TReconcileAction& Action) {
                ++Reconciled;
                Action = raCancel;
            });
    };
    TDataModule Module(nullptr);
    Module.SetName("Data");
    Handlers(Module);
    // Local is created before Resolver, and Resolver before Rows, so in the text each link names a
    // component that appears further down. Reading it back therefore exercises links that cannot
    // be resolved at once.
    auto* Local = new TClientDataSet(&Module);
    Local->SetName("Local");
    auto* Resolver = new TDataSetProvider(&Module);
    Resolver->SetName("Resolver");
    auto* Rows = new TSqlMemDataSet(&Module);
    Rows->SetName("Rows");
    Local->SetProvider(Resolver);
    Resolver->SetDataSet(Rows);
    Resolver->SetUpdateMode(upWhereKeyOnly);
    // Taken from the module's table, not written as a new lambda, so that the writer can find the
    // name UpdateFailed for it.
    Resolver->SetOnUpdateError(Module.EventHandlers()->Find<TResolverErrorEvent>("UpdateFailed"));
    Local->SetOnReconcileError(Module.EventHandlers()->Find<TReconcileErrorEvent>("Reconcile"));
    const String Text = ComponentToText(&Module);
    EXPECT_EQ(Text, "object Data: TDataModule\n"
                    "  object Local: TClientDataSet\n"
                    "    Provider = Resolver\n"
                    "    OnReconcileError = Reconcile\n"
                    "  end\n"
                    "  object Resolver: TDataSetProvider\n"
                    "    DataSet = Rows\n"
                    "    UpdateMode = upWhereKeyOnly\n"
                    "    OnUpdateError = UpdateFailed\n"
                    "  end\n"
                    "  object Rows: TSqlMemDataSet\n"
                    "  end\n"
                    "end\n");

    TDataModule Copy(nullptr);
    // Has to come before TextToComponent, which looks the event names up in this module.
    Handlers(Copy);
    TextToComponent(Text, &Copy);
    // Writing the copy again must give the same text, so nothing was lost or added on the way.
    EXPECT_EQ(ComponentToText(&Copy), Text);
    auto* CopyLocal = dynamic_cast<TClientDataSet*>(Copy.FindComponent("Local"));
    auto* CopyResolver = dynamic_cast<TDataSetProvider*>(Copy.FindComponent("Resolver"));
    auto* CopyRows = dynamic_cast<TSqlMemDataSet*>(Copy.FindComponent("Rows"));
    ASSERT_TRUE(CopyLocal && CopyResolver && CopyRows);
    EXPECT_EQ(CopyLocal->Provider(), CopyResolver);
    EXPECT_EQ(CopyResolver->DataSet(), CopyRows);
    EXPECT_EQ(CopyResolver->UpdateMode(), upWhereKeyOnly);

    // The loaded components work together: a record without a key is an error both handlers see.
    CopyRows->Columns = {{"ID", ftInteger}, {"NAME", ftString, 10}};
    CopyRows->Open();
    CopyRows->AppendRecord({1, "one"});
    CopyLocal->Open();
    CopyLocal->Edit();
    CopyLocal->FieldByName("NAME")->SetAsString("uno");
    CopyLocal->Post();
    // The mode is upWhereKeyOnly and no field has pfInKey yet, so the update cannot find its
    // record. The limit of -1 lets the batch finish, and the one error is returned.
    EXPECT_EQ(CopyLocal->ApplyUpdates(-1), 1);
    EXPECT_EQ(UpdateErrors, 1);
    EXPECT_EQ(Reconciled, 1);
    EXPECT_EQ(CopyLocal->ChangeCount(), 0) << "cancelled by the handler";
    CopyRows->FieldByName("ID")->SetProviderFlags({pfInUpdate, pfInWhere, pfInKey});
    // The flags travel with the data, so the client has to be closed and opened again to learn
    // that ID is the key.
    CopyLocal->Close();
    CopyLocal->Open();
    CopyLocal->Edit();
    CopyLocal->FieldByName("NAME")->SetAsString("uno");
    CopyLocal->Post();
    EXPECT_EQ(CopyLocal->ApplyUpdates(0), 0);
    EXPECT_EQ(CopyRows->Executed.back().SQL, R"(UPDATE "T" SET "NAME" = ? WHERE "ID" = ?)");

    // Deleting the provider must clear the client's link, or the client would keep a dangling
    // pointer.
    delete CopyResolver;
    EXPECT_EQ(CopyLocal->Provider(), nullptr);
}

TEST(ProviderStreaming, AProviderLinkToSomethingElseIsRefusedWithItsLine) {
    TDataModule Module(nullptr);
    try {
        TextToComponent("object Data: TDataModule\n"
                        "  object Other: TClientDataSet\n  end\n"
                        "  object Local: TClientDataSet\n    Provider = Other\n  end\n"
                        "end\n",
                        &Module);
        FAIL() << "a client dataset was taken for a provider";
    } catch (const EReadError& E) {
        EXPECT_EQ(E.Message(), "Line 5: Error reading Local.Provider: Other is a TClientDataSet, not a TDataSetProvider");
    }
    // A failed load leaves nothing behind: the components already created for the text are gone
    // from the module.
    EXPECT_EQ(Module.ComponentCount(), 0);
}

} // namespace
} // namespace orvan::test
