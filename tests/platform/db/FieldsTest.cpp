// Fields: the buffer format of each type byte for byte, conversions between the value kinds, text
// events and display properties, persistent and dynamic fields.
#include <cstring>
#include <functional>
#include <string>

#include "Fixture.h"
#include "platform/rtl/DateTime.h"

namespace orvan::test {
namespace {

// Checks field objects on top of TMemDataSet, mostly by writing through one accessor and reading
// back through others. Two parameterized suites run tables of cases: one compares the raw bytes a
// setter leaves in the record, the other the exact message of a refused conversion. The remaining
// tests set up their own datasets for nulls, text events, field lists, and the binding of
// persistent and dynamic fields at open and close. BytesOf builds expected bytes by copying a
// value's memory, so they follow the machine's byte order, while the byte lists written by hand
// are little-endian.
template <class T> TBytes BytesOf(const T& Value) {
    TBytes B(sizeof(T));
    std::memcpy(B.data(), &Value, sizeof(T));
    return B;
}

// Turns an exception into its message so that a test can compare it as text. An action that
// succeeds gives "no error", which makes a missing exception show up as an ordinary mismatch;
// exceptions not derived from Exception pass through.
template <class F> String ErrorOf(F&& Action) {
    try {
        Action();
    } catch (const Exception& E) {
        return E.what();
    }
    return "no error";
}

struct FormatCase {
    const char* Name;
    TFieldType Type;
    // The declared column size: characters for the string types, bytes for the byte types,
    // decimals for BCD, and 0 where the type alone fixes the width.
    int Size;
    std::function<void(TField*)> Set;
    TBytes Expected;
    String Text; // AsString afterwards
};

class FieldBufferFormat : public ::testing::TestWithParam<FormatCase> {};

// Reads the value raw while the record is still being inserted and as text after Post, so both the
// edit buffer and the stored row are covered.
TEST_P(FieldBufferFormat, IsThePlatformLayout) {
    const FormatCase& C = GetParam();
    TMemDataSet DS;
    DS.Columns = {{"F", C.Type, C.Size}};
    DS.Open();
    TField* F = DS.FieldByName("F");
    EXPECT_EQ(F->DataType(), C.Type);
    EXPECT_EQ(F->DataSize(), static_cast<int>(C.Expected.size()));
    DS.Append();
    C.Set(F);
    // The filler is neither 0 nor a value the cases expect, so a padding byte that GetData failed
    // to write would show.
    TBytes Raw(C.Expected.size(), 0xAA);
    ASSERT_TRUE(F->GetData(Raw.data()));
    EXPECT_EQ(Raw, C.Expected);
    DS.Post();
    EXPECT_EQ(F->AsString(), C.Text);
}

// As a TDateTime this counts days from 30 December 1899. The date buffers count 1 January of year
// 1 as day 1, which is 693594 more: 36526 + 693594 = 730120, the number in the date cases below.
const TDateTime Y2K = 36526; // 1 January 2000

// Strings carry a terminating zero, so size 5 takes 6 bytes and a wide string of size 3 takes (3 +
// 1) * 2 = 8. A cut never splits a UTF-8 character: "ab" plus a two-byte letter is 4 bytes, and at
// size 3 the whole letter goes. BCD is a 64-bit integer scaled by 10000 after rounding to its
// decimals: 1.255 becomes 1.26, stored as 12600. Noon and half a second is 43200 * 1000 + 500 =
// 43200500 milliseconds. VarBytes puts a two-byte length before the data.
const FormatCase FormatCases[] = {
    {"String", ftString, 5, [](TField* F) { F->SetAsString("abc"); }, {'a', 'b', 'c', 0, 0, 0}, "abc"},
    {"StringCutToSize", ftString, 3, [](TField* F) { F->SetAsString("abcdef"); }, {'a', 'b', 'c', 0}, "abc"},
    {"StringKeepsWholeCharacters", ftString, 3, [](TField* F) { F->SetAsString("ab\xC3\xA9"); }, {'a', 'b', 0, 0},
     "ab"},
    {"WideString", ftWideString, 3, [](TField* F) { F->SetAsString("a\xC3\xA9"); }, {'a', 0, 0xE9, 0, 0, 0, 0, 0},
     "a\xC3\xA9"},
    {"Smallint", ftSmallint, 0, [](TField* F) { F->SetAsInteger(-2); }, {0xFE, 0xFF}, "-2"},
    {"Word", ftWord, 0, [](TField* F) { F->SetAsInteger(65535); }, {0xFF, 0xFF}, "65535"},
    {"Integer", ftInteger, 0, [](TField* F) { F->SetAsString("258"); }, {2, 1, 0, 0}, "258"},
    {"AutoInc", ftAutoInc, 0, [](TField* F) { F->SetAsInteger(7); }, {7, 0, 0, 0}, "7"},
    {"Largeint", ftLargeint, 0, [](TField* F) { F->SetAsLargeInt(std::int64_t(1) << 40); }, {0, 0, 0, 0, 0, 1, 0, 0},
     "1099511627776"},
    {"BooleanTrue", ftBoolean, 0, [](TField* F) { F->SetAsBoolean(true); }, {0xFF, 0xFF}, "True"},
    {"BooleanFalseFromText", ftBoolean, 0, [](TField* F) { F->SetAsString("f"); }, {0, 0}, "False"},
    {"Float", ftFloat, 0, [](TField* F) { F->SetAsFloat(1.5); }, BytesOf(1.5), "1.5"},
    {"Currency", ftCurrency, 0, [](TField* F) { F->SetAsCurrency(Currency::FromScaled(12345)); }, BytesOf(1.2345),
     "1.2345"},
    {"BCD", ftBCD, 2, [](TField* F) { F->SetAsFloat(1.255); }, BytesOf(std::int64_t(12600)), "1.26"},
    {"DateIsADayNumberFromYearOne", ftDate, 0, [](TField* F) { F->SetAsDateTime(EncodeDate(1, 1, 1)); },
     BytesOf(std::int32_t(1)), "0001-01-01"},
    {"Date", ftDate, 0, [](TField* F) { F->SetAsDateTime(Y2K + 0.75); }, BytesOf(std::int32_t(730120)),
     "2000-01-01"},
    {"TimeIsMilliseconds", ftTime, 0, [](TField* F) { F->SetAsDateTime(EncodeTime(12, 0, 0, 500)); },
     BytesOf(std::int32_t(43200500)), "12:00:00"},
    {"DateTimeIsADoubleOfMilliseconds", ftDateTime, 0,
     [](TField* F) { F->SetAsDateTime(Y2K + EncodeTime(12, 0, 0, 0)); },
     BytesOf(730120.0 * 86400000.0 + 43200000.0), "2000-01-01 12:00:00"},
    {"TimeStamp", ftTimeStamp, 0, [](TField* F) { F->SetAsDateTime(Y2K + EncodeTime(1, 2, 3, 4)); },
     BytesOf(TSQLTimeStamp{2000, 1, 1, 1, 2, 3, 4}), "2000-01-01 01:02:03"},
    {"Bytes", ftBytes, 4, [](TField* F) { F->SetAsBytes({1, 2}); }, {1, 2, 0, 0}, String("\x01\x02\0\0", 4)},
    {"VarBytes", ftVarBytes, 4, [](TField* F) { F->SetAsBytes({1, 2}); }, {2, 0, 1, 2, 0, 0}, "\x01\x02"},
};

INSTANTIATE_TEST_SUITE_P(Types, FieldBufferFormat, ::testing::ValuesIn(FormatCases),
                         [](const ::testing::TestParamInfo<FormatCase>& Info) { return String(Info.param.Name); });

struct ErrorCase {
    const char* Name;
    TFieldType Type;
    std::function<void(TField*)> Act;
    const char* Message;
};

class FieldValueErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(FieldValueErrors, AreDatabaseErrorsWithThePlatformText) {
    const ErrorCase& C = GetParam();
    TMemDataSet DS;
    DS.Columns = {{"F", C.Type, C.Type == ftString ? 10 : 0}};
    // Sends blob access to the base class, whose refusal is the message BlobWithoutStreams
    // expects; the other cases open no blob stream.
    DS.BlobStreams = false;
    DS.Open();
    // The dataset must be in a write state, or each setter would fail with the "not editing" error
    // before its value is looked at.
    DS.Append();
    EXPECT_EQ(ErrorOf([&] { C.Act(DS.FieldByName("F")); }), C.Message);
}

// Text that cannot be parsed is quoted in the message, while a number out of range is shown bare
// together with the limits of the type.
const ErrorCase ErrorCases[] = {
    {"NotAnInteger", ftInteger, [](TField* F) { F->SetAsString("12x"); },
     "'12x' is not a valid integer value for field 'F'"},
    {"SmallintRange", ftSmallint, [](TField* F) { F->SetAsInteger(40000); },
     "40000 is not a valid value for field 'F'. The allowed range is -32768 to 32767"},
    {"WordRange", ftWord, [](TField* F) { F->SetAsInteger(-1); },
     "-1 is not a valid value for field 'F'. The allowed range is 0 to 65535"},
    {"IntegerFromAHugeFloat", ftInteger, [](TField* F) { F->SetAsFloat(1e12); },
     "1000000000000 is not a valid value for field 'F'. The allowed range is -2147483648 to 2147483647"},
    {"LargeintReadAsInteger", ftLargeint,
     [](TField* F) {
         // Two to the power 33 fits the 64-bit field, so the write succeeds; the error comes from
         // reading it back as a 32-bit integer.
         F->SetAsLargeInt(std::int64_t(1) << 33);
         (void)F->AsInteger();
     },
     "8589934592 is not a valid value for field 'F'. The allowed range is -2147483648 to 2147483647"},
    {"NotAFloat", ftFloat, [](TField* F) { F->SetAsString("1.2.3"); },
     "'1.2.3' is not a valid floating point value for field 'F'"},
    {"NotABoolean", ftBoolean, [](TField* F) { F->SetAsString("maybe"); },
     "'maybe' is not a valid boolean value for field 'F'"},
    {"BooleanAsDate", ftBoolean, [](TField* F) { (void)F->AsDateTime(); }, "Cannot access field 'F' as type DateTime"},
    {"BlobWithoutStreams", ftBlob, [](TField* F) { F->SetAsString("x"); },
     "Field 'F' cannot be read as a blob by this dataset"},
};

INSTANTIATE_TEST_SUITE_P(Values, FieldValueErrors, ::testing::ValuesIn(ErrorCases),
                         [](const ::testing::TestParamInfo<ErrorCase>& Info) { return String(Info.param.Name); });

TEST(FieldObjects, ConversionsAndNulls) {
    TMemDataSet DS;
    DS.Columns = {{"I", ftInteger}, {"S", ftString, 10}, {"D", ftFloat}, {"B", ftBoolean}, {"T", ftDateTime}};
    DS.Open();
    DS.Append();
    TField* I = DS.FieldByName("I");
    TField* S = DS.FieldByName("S");
    TField* D = DS.FieldByName("D");
    TField* B = DS.FieldByName("B");
    TField* T = DS.FieldByName("T");
    // Append leaves every has-value byte at 0, so each type must read as null before anything is
    // written, with empty text rather than an error.
    for (TField* F : {I, S, D, B, T}) {
        EXPECT_TRUE(F->IsNull()) << F->FieldName();
        EXPECT_TRUE(F->AsVariant().IsNull()) << F->FieldName();
        EXPECT_EQ(F->AsString(), "") << F->FieldName();
    }
    EXPECT_EQ(I->AsInteger(), 0);
    I->SetAsFloat(2.5); // half to even
    EXPECT_EQ(I->AsInteger(), 2);
    I->SetAsVariant(Variant("41"));
    EXPECT_EQ(I->AsFloat(), 41.0);
    EXPECT_EQ(I->AsVariant().VarType(), varInteger);
    S->SetAsInteger(12);
    EXPECT_EQ(S->AsInteger(), 12);
    D->SetAsString("0.25");
    EXPECT_EQ(D->AsFloat(), 0.25);
    // Currency counts ten-thousandths, so 0.25 is 2500 units.
    EXPECT_EQ(D->AsCurrency(), Currency::FromScaled(2500));
    B->SetAsVariant(Variant(true));
    EXPECT_TRUE(B->AsBoolean());
    T->SetAsString("2000-01-01 06:00:00");
    // Six in the morning is a quarter of a day, hence the 0.25.
    EXPECT_DOUBLE_EQ(T->AsDateTime(), Y2K + 0.25);
    EXPECT_EQ(T->AsVariant().VarType(), varDate);
    I->SetAsVariant(Null());
    EXPECT_TRUE(I->IsNull());
    S->SetAsString("");
    EXPECT_FALSE(S->IsNull()) << "an empty string is a value of a string field";
    I->SetAsString("");
    EXPECT_TRUE(I->IsNull()) << "empty text clears a number";
}

// A string field's text is read through a buffer on the stack up to 255 characters and on the heap
// beyond: both read the whole value, a shorter value after a longer one nothing of the longer one.
TEST(FieldObjects, AStringFieldReadsItsWholeTextAtEverySize) {
    // The sizes lie on both sides of the 255-character limit, with 254, 255 and 256 catching a
    // mistake of one in either direction.
    for (const int Size : {1, 20, 254, 255, 256, 300, 1000}) {
        SCOPED_TRACE("size " + std::to_string(Size));
        TMemDataSet DS;
        DS.Columns = {{"S", ftString, Size}};
        DS.Open();
        TField* S = DS.FieldByName("S");
        const String Long(static_cast<std::size_t>(Size), 'x');
        // Half the size gives a shorter value of another letter, so leftovers of the long one
        // would be visible. Size 1 halves to 0, which would be an empty string, so it uses a
        // single letter instead.
        const String Short = Size > 1 ? String(static_cast<std::size_t>(Size / 2), 'y') : String("y");
        for (const String& Value : {Long, Short}) {
            DS.Append();
            S->SetAsString(Value);
            DS.Post();
            EXPECT_EQ(S->AsString(), Value);
            const Variant V = S->AsVariant();
            ASSERT_EQ(V.VarType(), varUTF8String);
            EXPECT_EQ(V.AsString(), Value);
        }
        // A record posted untouched holds a null. It comes after the longer values, so it also
        // shows that a null does not pick up earlier text.
        DS.Append();
        DS.Post();
        EXPECT_TRUE(S->AsVariant().IsNull());
        EXPECT_EQ(S->AsString(), "");
    }
}

TEST(FieldObjects, TextEventsAndDisplayProperties) {
    auto DS = MakeRows(2);
    TField* Name = DS->FieldByName("NAME");
    TField* Id = DS->FieldByName("ID");
    EXPECT_EQ(Name->DisplayName(), "NAME");
    // A string field is as wide as its size, 20 here; the integer field has a width of 10 that
    // does not come from a column size.
    EXPECT_EQ(Name->DisplayWidth(), 20);
    EXPECT_EQ(Id->DisplayWidth(), 10);
    Name->SetDisplayLabel("Customer name");
    EXPECT_EQ(Name->DisplayName(), "Customer name");
    EXPECT_TRUE(Name->Visible());
    // The handler may call AsString because that reads the value without raising OnGetText again.
    // Display is true for DisplayText and false for Text, which the two kinds of brackets tell
    // apart.
    Name->SetOnGetText([](TField* F, String& Text, bool Display) {
        Text = (Display ? "<" : "[") + F->AsString() + (Display ? ">" : "]");
    });
    EXPECT_EQ(Name->DisplayText(), "<row 1>");
    EXPECT_EQ(Name->Text(), "[row 1]");
    Name->SetOnSetText([](TField* F, const String& Text) { F->SetAsString(UpperCase(Text)); });
    // SetText ends in a write to the record buffer, which the dataset refuses outside a write
    // state.
    DS->Edit();
    Name->SetText("shout");
    EXPECT_EQ(Name->AsString(), "SHOUT");
    DS->Cancel();
    TFloatField* F = nullptr;
    TMemDataSet Money;
    Money.Columns = {{"PRICE", ftCurrency}};
    Money.Open();
    F = dynamic_cast<TFloatField*>(Money.FieldByName("PRICE"));
    ASSERT_NE(F, nullptr);
    EXPECT_TRUE(F->IsCurrency());
}

TEST(FieldObjects, FieldListsAndValues) {
    auto DS = MakeRows(3);
    std::vector<TField*> List;
    // Blanks around names, letter case and the empty part after the last semicolon are all
    // ignored, and the result follows the order of the list, not of the columns.
    DS->GetFieldList(List, " NAME ;id; ");
    ASSERT_EQ(List.size(), 2u);
    EXPECT_EQ(List[0]->FieldName(), "NAME");
    EXPECT_EQ(List[1]->FieldName(), "ID");
    List.clear();
    EXPECT_EQ(ErrorOf([&] { DS->GetFieldList(List, "ID;NOPE"); }), "Field 'NOPE' not found");
    EXPECT_EQ(DS->FieldValues("id").AsInteger(), 1);
    // Several names give an array in the order of the names, counted from 0, so element 1 is NAME;
    // a single name, as above, gives a plain value.
    Variant Both = DS->FieldValues("ID;NAME");
    ASSERT_TRUE(Both.IsArray());
    EXPECT_EQ(Both.GetElement(1).AsString(), "row 1");
    DS->Edit();
    DS->SetFieldValues("ID;NAME", VarArrayOf({Variant(9), Variant("nine")}));
    DS->Post();
    EXPECT_EQ(DS->FieldByName("NAME")->AsString(), "nine");
    EXPECT_EQ(DS->FindField("nope"), nullptr);
    EXPECT_EQ(ErrorOf([&] { DS->Fields().Fields(5); }), "Field index out of range");
}

TEST(FieldObjects, PersistentFieldsAreBoundByNameAtOpen) {
    TComponent Form(nullptr);
    auto* DS = new TMemDataSet(&Form);
    DS->SetName("Customers");
    DS->Columns = {{"ID", ftInteger}, {"NAME", ftString, 20}, {"CITY", ftString, 10}};
    auto* Name = new TStringField(&Form);
    Name->SetFieldName("NAME");
    Name->SetSize(20);
    Name->SetDataSet(DS);
    DS->Open();
    EXPECT_EQ(DS->FieldCount(), 1) << "persistent fields are the dataset's only fields";
    // FieldNo is the position of the column in the cursor, counted from 1, and not the position
    // among the fields: NAME is the dataset's only field but its second column.
    EXPECT_EQ(Name->FieldNo(), 2);
    EXPECT_FALSE(DS->DefaultFields());
    DS->Close();
    EXPECT_EQ(DS->FieldCount(), 1) << "and they stay after closing";

    auto* Missing = new TIntegerField(&Form);
    Missing->SetFieldName("NOPE");
    Missing->SetDataSet(DS);
    EXPECT_EQ(ErrorOf([&] { DS->Open(); }), "Customers: Field 'NOPE' not found");
    EXPECT_FALSE(DS->Active());
    delete Missing; // the field leaves the dataset with its end
    EXPECT_EQ(DS->FieldCount(), 1);

    auto* Wrong = new TIntegerField(&Form);
    Wrong->SetFieldName("CITY");
    Wrong->SetDataSet(DS);
    EXPECT_EQ(ErrorOf([&] { DS->Open(); }), "Customers: Type mismatch for field 'CITY', expecting: Integer actual: String");
    // Detaching the mismatched field is what lets the later Open succeed; Form still owns it.
    Wrong->SetDataSet(nullptr);
    EXPECT_EQ(ErrorOf([&] {
                  auto* Dup = new TStringField(&Form);
                  Dup->SetFieldName("NAME");
                  try {
                      Dup->SetDataSet(DS);
                  } catch (...) {
                      // The refused field would otherwise stay in Form, so it is deleted here, and
                      // the exception goes on to ErrorOf, which compares its message.
                      delete Dup;
                      throw;
                  }
              }),
              "Customers: Duplicate field name 'NAME'");
    // Only an open dataset refuses new fields, so it is opened again with NAME as its one field.
    DS->Open();
    EXPECT_EQ(ErrorOf([&] { Wrong->SetDataSet(DS); }), "Customers: Cannot perform this operation on an open dataset");
}

// The definitions of a closed dataset come from the cursor's description without opening it.
TEST(FieldObjects, FieldDefsOfAClosedDatasetAreReadOnDemand) {
    TMemDataSet DS;
    DS.Columns = {{"ID", ftInteger, 0, true}, {"NAME", ftString, 12}};
    EXPECT_EQ(DS.FieldDefs().Count(), 0);
    // Update reaches InternalInitFieldDefs, which needs only Columns and no open cursor.
    DS.FieldDefs().Update();
    EXPECT_FALSE(DS.Active());
    ASSERT_EQ(DS.FieldDefs().Count(), 2);
    EXPECT_EQ(DS.FieldDefs()[0]->FieldNo(), 1);
    EXPECT_TRUE(DS.FieldDefs()[0]->Required());
    EXPECT_EQ(DS.FieldDefs()[1]->Size(), 12);
    EXPECT_EQ(DS.FieldDefs().Find("NAME")->DataType(), ftString);
    EXPECT_EQ(ErrorOf([&] { DS.FieldDefs().Find("X"); }), "Field 'X' not found");
    // A definition becomes a field of its type on demand.
    TComponent Owner(nullptr);
    // The new field is attached to the dataset although another component owns it. Owner is
    // declared after DS and so is destroyed first, taking the field out while the dataset still
    // exists.
    TField* F = DS.FieldDefs()[1]->CreateField(&Owner);
    EXPECT_NE(dynamic_cast<TStringField*>(F), nullptr);
    EXPECT_EQ(F->Size(), 12);
    EXPECT_EQ(DS.FindField("NAME"), F);
}

// Without persistent fields the dataset makes its own at open, one per column, and owns them;
// closing destroys them, which is why the component count falls to 0 as well.
TEST(FieldObjects, DynamicFieldsComeAndGoWithTheCursor) {
    auto DS = MakeRows(1);
    EXPECT_TRUE(DS->DefaultFields());
    EXPECT_EQ(DS->FieldCount(), 2);
    EXPECT_EQ(DS->FieldByName("NAME")->Owner(), DS.get());
    EXPECT_EQ(DS->FieldDefs().Count(), 2);
    EXPECT_EQ(DS->FieldDefs().Find("name")->Size(), 20);
    DS->Close();
    EXPECT_EQ(DS->FieldCount(), 0);
    EXPECT_EQ(DS->ComponentCount(), 0);
}

} // namespace
} // namespace orvan::test
