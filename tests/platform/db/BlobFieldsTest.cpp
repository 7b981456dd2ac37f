// Blob, memo and wide memo fields through a dataset's blob streams, and the provider defaults.
#include "Fixture.h"
#include "platform/db/Params.h"

namespace orvan::test {
namespace {

// Turns the outcome of a call into text, so one comparison checks both that it failed and how.
// Exceptions outside the Exception family pass through and fail the test.
template <class F> String ErrorOf(F&& Action) {
    try {
        Action();
    } catch (const Exception& E) {
        return E.what();
    }
    return "no error";
}

class BlobFieldStreams : public ::testing::Test {
protected:
    void SetUp() override {
        DS.Columns = {{"ID", ftInteger}, {"NOTE", ftMemo}, {"DATA", ftBlob}, {"WIDE", ftWideMemo}};
        DS.Open();
        DS.AppendRecord({1, "first note", Variant::FromBytes(TBytes{0, 1, 2}), "\xC3\xA9t\xC3\xA9"});
        // Only ID is given, so the three blob fields of this record are null.
        DS.AppendRecord({2});
        DS.First();
    }
    TMemDataSet DS;
};

TEST_F(BlobFieldStreams, ValuesGoThroughTheStreams) {
    TField* Note = DS.FieldByName("NOTE");
    TField* Data = DS.FieldByName("DATA");
    TField* Wide = DS.FieldByName("WIDE");
    EXPECT_TRUE(Note->IsBlob());
    // A blob takes up no space in the record buffer; its value is reached through a stream.
    EXPECT_EQ(Note->DataSize(), 0);
    EXPECT_EQ(Note->AsString(), "first note");
    EXPECT_EQ(Note->Text(), "first note");
    // The display text is a placeholder, not the content: capitals while there is a value,
    // "(Memo)" and "(Blob)" once the field is null.
    EXPECT_EQ(Note->DisplayText(), "(MEMO)");
    EXPECT_EQ(Data->AsBytes(), (TBytes{0, 1, 2}));
    EXPECT_EQ(Data->AsVariant().VarType(), varArray | varByte);
    EXPECT_EQ(Data->DisplayText(), "(BLOB)");
    EXPECT_EQ(Wide->AsString(), "\xC3\xA9t\xC3\xA9");
    // The wide memo holds UTF-16, two bytes for each of three units, while the same text takes
    // five bytes in UTF-8.
    EXPECT_EQ(dynamic_cast<TBlobField*>(Wide)->BlobSize(), 6) << "three UTF-16 units";
    DS.Next();
    EXPECT_TRUE(Note->IsNull());
    EXPECT_TRUE(Note->AsVariant().IsNull());
    EXPECT_EQ(Note->DisplayText(), "(Memo)");
    EXPECT_EQ(Data->DisplayText(), "(Blob)");
}

TEST_F(BlobFieldStreams, EditPostAndCancel) {
    auto* Note = dynamic_cast<TBlobField*>(DS.FieldByName("NOTE"));
    EXPECT_EQ(ErrorOf([&] { Note->SetAsString("x"); }), "Dataset not in edit or insert mode");
    DS.Edit();
    Note->SetAsString("changed");
    EXPECT_TRUE(DS.Modified());
    EXPECT_EQ(Note->AsString(), "changed");
    DS.Cancel();
    EXPECT_EQ(Note->AsString(), "first note");
    DS.Edit();
    TStringStream Source("from a stream");
    Note->LoadFromStream(Source);
    DS.Post();
    DS.Close();
    DS.Open();
    // The field is looked up again, because closing and reopening may have replaced the field
    // objects.
    Note = dynamic_cast<TBlobField*>(DS.FieldByName("NOTE"));
    TStringStream Target;
    Note->SaveToStream(Target);
    EXPECT_EQ(Target.DataString(), "from a stream");
    // After Post and a reopen the stored value is also the old value.
    EXPECT_EQ(Note->OldValue().AsString(), "from a stream");
}

TEST(DataSetProvider, DefaultsOfADatasetWithoutSQL) {
    auto DS = MakeRows(1);
    DS->SetName("Plain");
    EXPECT_FALSE(DS->PSIsSQLBased());
    EXPECT_FALSE(DS->PSInTransaction());
    EXPECT_EQ(DS->PSGetTableName(), "");
    EXPECT_EQ(DS->PSGetParams(), nullptr);
    EXPECT_EQ(DS->PSGetDefaultOrder(), nullptr);
    TParams Params;
    // The dataset's name is put in front of the message.
    EXPECT_EQ(ErrorOf([&] { DS->PSExecuteStatement("delete from t", &Params); }), "Plain: SQL not supported");
    EXPECT_EQ(DS->PSGetKeyFields(), "");
    DS->FieldByName("ID")->SetProviderFlags({pfInUpdate, pfInWhere, pfInKey});
    // Key fields come from the pfInKey flag, so there were none before it was set.
    EXPECT_EQ(DS->PSGetKeyFields(), "ID");
    EXPECT_FALSE(DS->PSUpdateRecord(ukModify, DS.get()));
    EDatabaseError First("first");
    auto E1 = DS->PSGetUpdateException(First, nullptr);
    EXPECT_EQ(E1->Message(), "first");
    EXPECT_EQ(E1->PreviousError(), 0);
    EUpdateError Coded("second", "ctx", 42, 0, "orig");
    auto E2 = DS->PSGetUpdateException(Coded, E1.get());
    EXPECT_EQ(E2->ErrorCode(), 42);
    // The code of the earlier exception, 42, becomes the PreviousError of the next; without an
    // earlier one it is 0.
    auto E3 = DS->PSGetUpdateException(First, E2.get());
    EXPECT_EQ(E3->PreviousError(), 42);
}

} // namespace
} // namespace orvan::test
