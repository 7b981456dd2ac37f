// The changed-row check over long values, over every backend of DsBackend.h: a row keeps only the first
// bytes of a long text or binary value (none at all at the default BlobSize 0), so a change another
// connection made further into the value, or to its length alone, must still be reported at edit, post
// and delete; a value rewritten as it was is no change, and the dataset's own long values post fine.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>

#include "DsBackend.h"
#include "DsMemDriver.h"
#include "platform/db/Fields.h"
#include "tests/support/CaseName.h"

using namespace orvan;
using namespace dstest;

namespace {

const std::string RowChanged =
    "EDatabaseError Couldn't perform the edit because another user changed the record";
const std::string Nothing = "(nothing raised)";

// Size bytes of 'a' ending in Last: a change of the last byte lies far past any inline part.
std::string Text(std::size_t Size, char Last = 'a') {
    std::string S(Size, 'a');
    S.back() = Last;
    return S;
}
Variant Bytes(std::size_t Size, std::uint8_t Last) {
    TBytes B(Size);
    for (std::size_t I = 0; I < Size; ++I)
        B[I] = static_cast<std::uint8_t>(I * 7);
    B.back() = Last;
    return Variant::FromBytes(B);
}

// A stored value as bytes, whether the backend answers a long text as a string or as bytes.
TBytes BytesOf(const Variant& V) {
    if (V.VarType() == (varArray | varByte))
        return V.AsBytes();
    const String S = V.AsString();
    return TBytes(S.begin(), S.end());
}

// Table t: ID, NOTE (long text), PIC (long binary); row 2 holds NoteOf2 and PicOf2, rows 1 and 3
// short values.
struct TLongFixture : TBackendFixture {
    TLongFixture(const TBackend& B, const Variant& NoteOf2, const Variant& PicOf2, bool CacheBlobs = true)
        : TBackendFixture(B) {
        TMemResult R;
        R.Columns = {{"ID", ntInteger, 4}, {"NOTE", ntMemo, 0}, {"PIC", ntBlob, 0}};
        R.Rows = {{Variant(1), Variant("one"), Variant::FromBytes(TBytes{1})},
                  {Variant(2), NoteOf2, PicOf2},
                  {Variant(3), Variant("three"), Null()}};
        Table(R);
        Query("select ID, NOTE, PIC from t order by ID");
        SetReadOnly(false);
        DS().SetCacheBlobs(CacheBlobs);
        DS().Open();
        DS().SetRecNo(2);
    }
    TField* Note() { return DS().FieldByName("NOTE"); }
    TField* Pic() { return DS().FieldByName("PIC"); }
    // What the application shows of a long field: the whole value.
    String Shown(const String& Column) {
        TField* F = DS().FieldByName(Column);
        if (F->IsNull())
            return "<null>";
        if (SameText(Column, "PIC"))
            return "bytes:" + std::to_string(F->AsBytes().size());
        return F->AsString();
    }
    bool StoredIs(const String& Column, const Variant& Value) {
        const Variant V = Stored(2, Column);
        if (V.IsNull() || Value.IsNull())
            return V.IsNull() == Value.IsNull();
        return BytesOf(V) == BytesOf(Value);
    }
};

// What the other connection does to one long value of row 2.
struct TLongCase {
    const char* Name;
    const char* Column;
    Variant Was;    // the value this dataset read
    Variant Theirs; // the value the other connection commits
    bool Reported;  // a change the check must report
};
void PrintTo(const TLongCase& C, std::ostream* Os) {
    *Os << C.Name;
}

std::vector<TLongCase> LongCases() {
    return {
        {"text_changed_past_the_first_bytes", "NOTE", Variant(Text(3000, 'x')), Variant(Text(3000, 'y')),
         true},
        {"text_changed_in_length_only", "NOTE", Variant(Text(3000)), Variant(Text(3001)), true},
        {"binary_changed_past_the_first_bytes", "PIC", Bytes(5000, 1), Bytes(5000, 2), true},
        {"binary_changed_in_length_only", "PIC", Bytes(5000, 1), Bytes(4999, 1), true},
        {"text_null_to_value", "NOTE", Null(), Variant(Text(3000, 'x')), true},
        {"text_value_to_null", "NOTE", Variant(Text(3000, 'x')), Null(), true},
        {"text_rewritten_equal", "NOTE", Variant(Text(3000, 'x')), Variant(Text(3000, 'x')), false},
        {"binary_rewritten_equal", "PIC", Bytes(5000, 1), Bytes(5000, 1), false},
    };
}

class DatasetLongValueChanged : public ::testing::TestWithParam<std::tuple<TBackend, TLongCase>> {};

TEST_P(DatasetLongValueChanged, IsReportedAtEditAndAtPostAndNeverOverwritten) {
    const auto& [B, C] = GetParam();
    const bool IsNote = SameText(C.Column, "NOTE");
    TLongFixture F(B, IsNote ? C.Was : Variant(Text(3000)), IsNote ? Bytes(5000, 9) : C.Was);
    const String Before = F.Shown(C.Column);

    // At edit: the value was read before the other connection committed.
    F.OtherUpdate(2, C.Column, C.Theirs);
    EXPECT_EQ(ErrorOf([&] { F.DS().Edit(); }), C.Reported ? RowChanged : Nothing);
    if (C.Reported) {
        EXPECT_EQ(F.DS().State(), dsBrowse);
        EXPECT_EQ(F.Shown(C.Column), Before) << "the buffer keeps what was shown";
        F.DS().Refresh();
        F.DS().Edit();
    }
    ASSERT_EQ(F.DS().State(), dsEdit);

    // At post: the other connection commits again while this one writes the same column.
    const Variant Mine = IsNote ? Variant(Text(4000, 'm')) : Bytes(6000, 'm');
    if (IsNote)
        F.Note()->SetAsString(Mine.AsString());
    else
        F.Pic()->SetAsBytes(Mine.AsBytes());
    F.OtherUpdate(2, C.Column, C.Was); // back: a change whenever Was and Theirs differ
    EXPECT_EQ(ErrorOf([&] { F.DS().Post(); }), C.Reported ? RowChanged : Nothing);
    if (C.Reported) {
        EXPECT_EQ(F.DS().State(), dsEdit);
        EXPECT_TRUE(F.StoredIs(C.Column, C.Was)) << "the other connection's value stays";
        F.DS().Cancel();
    } else {
        EXPECT_TRUE(F.StoredIs(C.Column, Mine));
    }
    EXPECT_EQ(F.Stored().size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Changes, DatasetLongValueChanged,
                         ::testing::Combine(::testing::ValuesIn(AllBackends()),
                                            ::testing::ValuesIn(LongCases())),
                         orvan::test::PrintedCaseName());

class DatasetLongValues : public ::testing::TestWithParam<TBackend> {};

TEST_P(DatasetLongValues, ADeleteOfARowWhoseLongValueChangedIsRefused) {
    TLongFixture F(GetParam(), Variant(Text(3000, 'x')), Bytes(5000, 1));
    EXPECT_EQ(F.Shown("NOTE"), Text(3000, 'x'));
    F.OtherUpdate(2, "NOTE", Variant(Text(3000, 'y')));
    EXPECT_EQ(ErrorOf([&] { F.DS().Delete(); }), RowChanged);
    EXPECT_EQ(F.Stored().size(), 3u);
    F.DS().Refresh();
    F.DS().Delete(); // what is shown now is what the server holds
    EXPECT_EQ(F.Stored().size(), 2u);
    EXPECT_TRUE(F.Stored(2, "ID").IsNull());
}

// Whatever the application wrote, the next edit of the row compares with the values the post stored.
TEST_P(DatasetLongValues, TheDatasetsOwnLongValuesPostAndEditAgain) {
    for (bool CacheBlobs : {true, false}) {
        SCOPED_TRACE(CacheBlobs ? "blobs cached" : "blobs not cached");
        TLongFixture F(GetParam(), Variant(Text(3000, 'x')), Bytes(5000, 1), CacheBlobs);
        EXPECT_EQ(F.Shown("NOTE"), Text(3000, 'x'));
        EXPECT_EQ(F.Shown("PIC"), "bytes:5000");
        F.DS().Edit();
        EXPECT_EQ(F.Shown("NOTE"), Text(3000, 'x'));
        F.Note()->SetAsString(Text(3500, '1'));
        F.Pic()->SetAsBytes(Bytes(7000, 1).AsBytes());
        F.DS().Post();
        EXPECT_TRUE(F.StoredIs("NOTE", Variant(Text(3500, '1'))));
        EXPECT_TRUE(F.StoredIs("PIC", Bytes(7000, 1)));
        EXPECT_EQ(F.Shown("NOTE"), Text(3500, '1'));

        // Again, through the blob stream in pieces, and a value set to null.
        F.DS().Edit();
        {
            auto W = F.DS().CreateBlobStream(F.Note(), bmWrite);
            const std::string V = Text(9000, '2');
            for (std::size_t At = 0; At < V.size(); At += 1000)
                ASSERT_EQ(W->Write(V.data() + At, 1000), 1000);
        }
        F.Pic()->Clear();
        F.DS().Post();
        EXPECT_TRUE(F.StoredIs("NOTE", Variant(Text(9000, '2'))));
        EXPECT_TRUE(F.StoredIs("PIC", Null()));
        EXPECT_EQ(F.Shown("NOTE"), Text(9000, '2'));
        EXPECT_EQ(F.Shown("PIC"), "<null>");
        F.DS().Edit();
        F.DS().Cancel();
        F.DS().Delete();
        EXPECT_EQ(F.Stored().size(), 2u);
    }
}

// The application goes ahead on its copy after a reported change (the edit-error handler's retry):
// the post then compares with the long values the failed check read, so a further change is reported.
TEST_P(DatasetLongValues, ARetriedEditPostsOverTheChangeItSawAndNoOther) {
    TLongFixture F(GetParam(), Variant(Text(3000, 'x')), Bytes(5000, 1));
    EXPECT_EQ(F.Shown("NOTE"), Text(3000, 'x'));
    F.DS().SetOnEditError([](TDataSet*, const EDatabaseError&, TDataAction& Action) { Action = daRetry; });
    F.OtherUpdate(2, "NOTE", Variant(Text(3000, 'y')));
    F.DS().Edit();
    ASSERT_EQ(F.DS().State(), dsEdit);
    F.Note()->SetAsString(Text(3000, 'm'));
    F.OtherUpdate(2, "PIC", Bytes(5000, 2)); // a change the application has not seen
    EXPECT_EQ(ErrorOf([&] { F.DS().Post(); }), RowChanged);
    EXPECT_TRUE(F.StoredIs("NOTE", Variant(Text(3000, 'y'))));
    EXPECT_TRUE(F.StoredIs("PIC", Bytes(5000, 2)));
    F.DS().Cancel();

    // The edit's write emptied the record's copy of the value: it is read from the server again.
    EXPECT_EQ(F.Shown("NOTE"), Text(3000, 'y'));
    F.OtherUpdate(2, "NOTE", Variant(Text(3000, 'z')));
    F.DS().Edit(); // reported, retried
    ASSERT_EQ(F.DS().State(), dsEdit);
    F.Note()->SetAsString(Text(3000, 'm'));
    F.DS().Post();
    EXPECT_TRUE(F.StoredIs("NOTE", Variant(Text(3000, 'm')))) << "the change it chose to overwrite";
    EXPECT_TRUE(F.StoredIs("PIC", Bytes(5000, 2)));
}

// A value first read inside the edit is the one the server holds then, and the post compares with it.
TEST_P(DatasetLongValues, AValueFirstReadDuringTheEditIsTheServersCurrentOne) {
    TLongFixture F(GetParam(), Variant(Text(3000, 'x')), Bytes(5000, 1));
    F.OtherUpdate(2, "NOTE", Variant(Text(3000, 'y'))); // before this dataset showed the value
    F.DS().Edit();
    EXPECT_EQ(F.Shown("NOTE"), Text(3000, 'y'));
    F.Note()->SetAsString(Text(3000, 'y') + "z");
    F.DS().Post();
    EXPECT_TRUE(F.StoredIs("NOTE", Variant(Text(3000, 'y') + "z")));
}

INSTANTIATE_TEST_SUITE_P(Backends, DatasetLongValues, ::testing::ValuesIn(AllBackends()), BackendName());

// Over the driver its loads of long values are counted: scrolling loads none, whatever was shown
// before; the check at edit and post loads each long value of the one row once.
TEST(DatasetLongValuesMem, ScrollingLoadsNoLongValueAndTheCheckOnlyThoseOfTheEditedRow) {
    TLongFixture F(TBackend{"mem", nullptr, 0}, Variant(Text(3000, 'x')), Bytes(5000, 1));
    TDsMemSQL& S = F.Mem().DS.Sql();
    EXPECT_EQ(F.Shown("NOTE"), Text(3000, 'x'));
    const int Loads = S.LoadCalls;
    for (F.DS().First(); !F.DS().Eof(); F.DS().Next())
        (void)F.DS().FieldByName("ID")->AsInteger();
    for (F.DS().Last(); !F.DS().Bof(); F.DS().Prior())
        (void)F.DS().FieldByName("ID")->AsInteger();
    EXPECT_EQ(S.LoadCalls, Loads) << "no long value loaded while scrolling";
    F.DS().SetRecNo(2);
    F.DS().Edit();
    EXPECT_EQ(S.LoadCalls, Loads + 2) << "the two long values of the edited row";
    F.DS().FieldByName("ID")->SetAsInteger(20);
    F.DS().Post();
    EXPECT_EQ(S.LoadCalls, Loads + 4) << "and once more at the post";
    EXPECT_EQ(F.Stored(20, "NOTE").AsString(), Text(3000, 'x')) << "an unwritten long value stays";
}

} // namespace
