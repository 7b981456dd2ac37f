// A data source streamed with a data module: its settings, its dataset link (written before the
// dataset it names, resolved once the module is read) and its events come back, and the link is a
// live one (the dataset's end clears it).
#include <gtest/gtest.h>

#include "platform/rtl/DataModule.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/TypInfo.h"
#include "tests/platform/db/MemDataSet.h"

namespace orvan::test {
namespace {

// Round-trips a data module through text: one test streams a module out, reads the text into a
// second module and compares the two, the other feeds in a link to an object of the wrong class.
// The reader creates components from the class names in the text, so TMemDataSet is registered
// here, during static initialization and before either test runs.
const TClassInfo* const MemRegistered = RegisterClass<TMemDataSet, TDataSet>();

TEST(DataSourceStreaming, ASourceComesBackLinkedToTheDatasetItNames) {
    TDataModule Module(nullptr);
    Module.SetName("Data");
    int Changes = 0;
    Module.EventHandlers()->Add<TDataChangeEvent>("RowChanged", [&](TObject*, TField*) { ++Changes; });
    // Source is created before Rows, which puts its DataSet line in the text ahead of the object
    // it names.
    auto* Source = new TDataSource(&Module);
    Source->SetName("Source");
    auto* Rows = new TMemDataSet(&Module);
    Rows->SetName("Rows");
    Source->SetDataSet(Rows);
    Source->SetAutoEdit(false);
    Source->SetOnDataChange(Module.EventHandlers()->Find<TDataChangeEvent>("RowChanged"));
    const String Text = ComponentToText(&Module);
    EXPECT_EQ(Text, "object Data: TDataModule\n"
                    "  object Source: TDataSource\n"
                    "    AutoEdit = False\n"
                    "    DataSet = Rows\n"
                    "    OnDataChange = RowChanged\n"
                    "  end\n"
                    "  object Rows: TMemDataSet\n"
                    "  end\n"
                    "end\n");

    TDataModule Copy(nullptr);
    // Handlers are found by name in the module being read, so the copy needs its own RowChanged
    // before the text is read.
    Copy.EventHandlers()->Add<TDataChangeEvent>("RowChanged", [&](TObject*, TField*) { ++Changes; });
    TextToComponent(Text, &Copy);
    auto* CopySource = dynamic_cast<TDataSource*>(Copy.FindComponent("Source"));
    auto* CopyRows = dynamic_cast<TMemDataSet*>(Copy.FindComponent("Rows"));
    ASSERT_TRUE(CopySource && CopyRows);
    EXPECT_EQ(CopySource->DataSet(), CopyRows);
    EXPECT_FALSE(CopySource->AutoEdit());
    EXPECT_TRUE(CopySource->Enabled());
    ASSERT_TRUE(CopySource->OnDataChange());
    // The count of exactly 1 also shows that neither linking nor reading fired the handler
    // earlier.
    CopySource->OnDataChange()(CopySource, nullptr);
    EXPECT_EQ(Changes, 1);
    EXPECT_EQ(ComponentToText(&Copy), Text);
    delete CopyRows;
    EXPECT_EQ(CopySource->DataSet(), nullptr);
}

TEST(DataSourceStreaming, ALinkToSomethingThatIsNotADatasetIsRefusedWithItsLine) {
    TDataModule Module(nullptr);
    try {
        TextToComponent("object Data: TDataModule\n"
                        "  object Other: TDataSource\n  end\n"
                        "  object Source: TDataSource\n    DataSet = Other\n  end\n"
                        "end\n",
                        &Module);
        FAIL() << "a data source was taken for a dataset";
    } catch (const EReadError& E) {
        EXPECT_EQ(E.Message(),
                  "Line 5: Error reading Source.DataSet: Other is a TDataSource, not a TDataSet");
    }
    // The refused read leaves neither Other nor Source behind in the module.
    EXPECT_EQ(Module.ComponentCount(), 0);
}

} // namespace
} // namespace orvan::test
