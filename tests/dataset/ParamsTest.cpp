// Dataset parameters: names found in SQL text, values and their types, the value list a statement
// is opened with, and the stored block "Data" byte for byte, in both its forms and when damaged.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dataset/OrvanParams.h"
#include "platform/db/Params.h"
#include "platform/rtl/DataModule.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/TypInfo.h"

namespace orvan {

// A component that keeps a parameter list the way a dataset does, published as "Params".
class TParamHolder : public TComponent {
public:
    // The list is a member built with this component as its owner, so Params() hands out a pointer
    // that callers must not delete and that dies with the holder.
    explicit TParamHolder(TComponent* AOwner) : TComponent(AOwner), FParams(this) {}
    TOrvanParams* Params() { return &FParams; }

private:
    TOrvanParams FParams;
};

namespace {

// Registration is a side effect of initializing this constant, which happens before the tests run.
// TextToComponent needs it to create a TParamHolder from the class name in the text.
const TClassInfo* const HolderRegistered =
    TPublish<TParamHolder, TComponent>("TParamHolder").Property("Params", &TParamHolder::Params).Register();

// Returns what WriteBinaryData produces. The stream stands at its end after writing, so it is
// rewound before the bytes are copied out.
std::vector<std::uint8_t> Block(const TOrvanParams& Params) {
    TMemoryStream S;
    Params.WriteBinaryData(S);
    std::vector<std::uint8_t> Bytes(static_cast<std::size_t>(S.Size()));
    S.SetPosition(0);
    S.ReadBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
    return Bytes;
}

// The reverse of Block: the bytes are put in a stream, which is rewound for the reader. Exceptions
// from ReadBinaryData pass through, and the test of damaged blocks relies on that.
void Read(TOrvanParams& Params, const std::vector<std::uint8_t>& Bytes) {
    TMemoryStream S;
    S.WriteBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
    S.SetPosition(0);
    Params.ReadBinaryData(S);
}

// Little-endian pieces for blocks written by hand.
struct Bytes {
    // The methods return the object itself so that calls can be chained; a chain ends with .B to
    // get the bytes.
    std::vector<std::uint8_t> B;
    // Appends the low byte first: 258 becomes 02 01 00 00. The cast to unsigned lets negative
    // values be shifted the same way, so -5 becomes FB FF FF FF.
    Bytes& I32(std::int32_t V) {
        for (int I = 0; I < 4; ++I) B.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(V) >> (8 * I)));
        return *this;
    }
    Bytes& U8(std::uint8_t V) {
        B.push_back(V);
        return *this;
    }
    // A 32-bit byte count followed by the bytes, with no terminator: "id" becomes 02 00 00 00 69
    // 64.
    Bytes& Text(const std::string& S) {
        I32(static_cast<std::int32_t>(S.size()));
        B.insert(B.end(), S.begin(), S.end());
        return *this;
    }
};

// The expected lists set the scanner's rules. Colons inside quoted text and the double colon of a
// cast start no name, while a name after a colon may itself be quoted. A plus sign does not end a
// name, so ":a+1" gives "a+1". Repeats are reported each time, and a lone colon gives one empty
// name.
TEST(ParamScanner, FindsNamesAsTheTextWritesThem) {
    struct Case {
        const char* Sql;
        std::vector<String> Names;
    } Cases[] = {
        {"SELECT * FROM t WHERE a = :a AND b = :b", {"a", "b"}},
        {"SELECT * FROM t WHERE a = :a OR b = :a", {"a", "a"}},
        {"SELECT ':notaparam', \":neither\" FROM t WHERE x = :x", {"x"}},
        {"SELECT * FROM t WHERE n = :\"my name\"", {"my name"}},
        {"SELECT * FROM t WHERE n = :'quoted'", {"quoted"}},
        {"SELECT CAST(x AS INT)::text, :p FROM t", {"p"}},
        {"SELECT * FROM t WHERE a = :a+1", {"a+1"}},
        {"CALL p(:x,:y);", {"x", "y"}},
        {"UPDATE t SET a = :a\nWHERE b = :b\r\n", {"a", "b"}},
        {"SELECT 1", {}},
        {"SELECT :", {""}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Sql);
        EXPECT_EQ(OrvanScanParamNames(C.Sql), C.Names);
    }
    const String Sql = "SELECT * FROM t WHERE a = :a";
    const String Copy = Sql;
    (void)OrvanScanParamNames(Sql);
    // Scanning must leave the caller's text as it was.
    EXPECT_EQ(Sql, Copy);
    OrvanCreateParams(nullptr, Sql); // no list: nothing happens
}

// The list keeps one position per occurrence, so :a, :A and :c count as 3, but positions 0 and 1
// hold the same object. Names match without regard to case, and the first spelling stays as the
// alias.
TEST(Params, RepeatedNamesShareTheFirstParameterAndPassOneValue) {
    TOrvanParams Params;
    OrvanCreateParams(&Params, "SELECT * FROM t WHERE a = :a OR b = :A OR c = :c");
    ASSERT_EQ(Params.Count(), 3);
    EXPECT_EQ(Params.GetParam(1), Params.GetParam(0));
    EXPECT_EQ(Params.GetParam(1)->Alias(), "a");
    Params.GetParam(1)->SetAsInteger(7);
    EXPECT_EQ(Params.ParamByName("a")->AsInteger(), 7);
    Params.ParamByName("c")->SetAsString("x");
    const Variant Values = Params.GetParamValues();
    // A high bound of 1 means two values for three positions: the shared parameter is passed once.
    ASSERT_EQ(VarArrayHighBound(Values, 1), 1);
    EXPECT_EQ(Values[0].AsInteger(), 7);
    EXPECT_EQ(Values[1].AsString(), "x");
}

// A fresh parameter is a state of its own: not bound, yet not null either. It passes 0, whereas a
// parameter emptied with Clear passes null, as the next test shows.
TEST(Params, AParameterNeverGivenAValuePassesZeroNotNull) {
    TOrvanParams Params;
    OrvanCreateParams(&Params, "SELECT :p");
    TOrvanParam* P = Params.GetParam(0);
    EXPECT_FALSE(P->Bound());
    EXPECT_FALSE(P->IsNull());
    EXPECT_EQ(P->DataType(), ntUnknown);
    const Variant Values = Params.GetParamValues();
    EXPECT_FALSE(Values[0].IsNull());
    EXPECT_EQ(Values[0].AsInteger(), 0);
}

// Five parameters give three values. "out" and "res" are skipped, so "io" lands at index 1 and
// "big" at index 2. "big" has no direction set and is passed all the same.
TEST(Params, TheValueListTakesInputsOnlyAndNullsAsNull) {
    TOrvanParams Params;
    Params.CreateParam("in")->SetAsInteger(1);
    Params.GetParam(0)->SetParamType(nptInput);
    Params.CreateParam("out")->SetParamType(nptOutput);
    Params.CreateParam("res")->SetParamType(nptResult);
    TOrvanParam* Io = Params.CreateParam("io");
    Io->SetParamType(nptInputOutput);
    Io->SetAsFloat(2.5);
    // Clear after a value makes the parameter null, so the 2.5 must not reach the value list.
    Io->Clear();
    TOrvanParam* Big = Params.CreateParam("big");
    Big->SetAsVariant(Variant(std::int64_t{9007199254740993}));
    const Variant Values = Params.GetParamValues();
    ASSERT_EQ(VarArrayHighBound(Values, 1), 2);
    EXPECT_EQ(Values[0].AsInteger(), 1);
    EXPECT_TRUE(Values[1].IsNull());
    // 2^53 + 1: a double would pass 2^53.
    EXPECT_EQ(Values[2].AsInt64(), 9007199254740993);

    // With nothing to pass the result is a null Variant, not an empty array. This holds for a list
    // of outputs only and for a list without parameters.
    TOrvanParams Outputs;
    Outputs.CreateParam("o")->SetParamType(nptOutput);
    EXPECT_TRUE(Outputs.GetParamValues().IsNull());
    EXPECT_TRUE(TOrvanParams().GetParamValues().IsNull());
}

TEST(Params, SettersTypeTheValue) {
    TOrvanParam P;
    // The stamp has both a date and a time part, so the checks can tell that SetAsDate drops the
    // time and SetAsTime drops the date.
    const TDateTime Stamp = EncodeDateTime(2024, 2, 29, 13, 45, 10, 250);
    P.SetAsDate(Stamp);
    EXPECT_EQ(P.DataType(), ntDate);
    EXPECT_DOUBLE_EQ(P.AsDateTime(), EncodeDate(2024, 2, 29));
    P.SetAsTime(Stamp);
    EXPECT_EQ(P.DataType(), ntTime);
    // The value is a fraction of a day, so 1e-9 allows a rounding error of about 0.09 ms, well
    // below the millisecond the stamp is given in.
    EXPECT_NEAR(P.AsDateTime(), EncodeTime(13, 45, 10, 250), 1e-9);
    EXPECT_TRUE(P.Bound());

    // Text that does not parse as the parameter's numeric type becomes 0 instead of raising an
    // error, and the type stays. Only an untyped parameter takes its type from the call and
    // becomes ntString.
    struct TextCase {
        TOrvanParamDataType Type;
        const char* Text;
        Variant Expected;
    } Texts[] = {
        {ntInteger, "42", Variant(42)},
        {ntInteger, "forty-two", Variant(0)},
        {ntFloat, "2.5", Variant(2.5)},
        {ntFloat, "x", Variant(0)},
        {ntBoolean, "True", Variant(true)},
        {ntUnknown, "text", Variant("text")},
    };
    for (const TextCase& C : Texts) {
        SCOPED_TRACE(C.Text);
        TOrvanParam T;
        T.SetDataType(C.Type);
        T.SetText(C.Text);
        EXPECT_EQ(T.Value(), C.Expected);
        EXPECT_EQ(T.DataType(), C.Type == ntUnknown ? ntString : C.Type);
    }

    // The type a fresh parameter takes from each kind of Variant. The unsigned cases are the
    // unexpected ones: a 32-bit value becomes ntFloat, and a 64-bit value leaves the type unknown,
    // as does null.
    struct KindCase {
        Variant Value;
        TOrvanParamDataType Type;
    } Kinds[] = {
        {Variant(std::int16_t{5}), ntInteger},   {Variant(std::uint32_t{5}), ntFloat},
        {Variant(2.0), ntFloat},                 {Variant(Currency::FromInt(3)), ntCurrency},
        {Variant::FromDateTime(2.5), ntDateTime}, {Variant("s"), ntString},
        {Variant(true), ntBoolean},              {Variant(std::int64_t{5}), ntInt64},
        {Variant::Null(), ntUnknown},            {Variant(std::uint64_t{5}), ntUnknown},
    };
    for (const KindCase& C : Kinds) {
        SCOPED_TRACE(C.Value.VarType());
        // A new parameter for each case, because one that already has a type would keep it.
        TOrvanParam V;
        V.SetAsVariant(C.Value);
        EXPECT_EQ(V.DataType(), C.Type);
    }
    // An empty Variant leaves the parameter unbound but makes it null, unlike a parameter that was
    // never touched, which is not null.
    TOrvanParam Unassigned;
    Unassigned.SetAsVariant(Variant());
    EXPECT_FALSE(Unassigned.Bound());
    EXPECT_TRUE(Unassigned.IsNull());

    TOrvanParam Typed;
    Typed.SetAsInteger(3);
    // The text is converted to the type already there, so "12" is stored as the integer 12.
    Typed.SetAsVariant(Variant("12"));
    EXPECT_EQ(Typed.DataType(), ntInteger) << "a typed parameter keeps its type";
    EXPECT_EQ(Typed.AsInteger(), 12);
}

// Name and alias are separate keys, each matched without regard to case. A failed lookup raises an
// exception and does not return null.
TEST(Params, ByNameAndAliasAndErrors) {
    TOrvanParams Params;
    TOrvanParam* P = Params.CreateParam("Customer");
    P->SetAlias("cust");
    EXPECT_EQ(Params.ParamByName("CUSTOMER"), P);
    EXPECT_EQ(Params.ParamByAlias("CUST"), P);
    try {
        (void)Params.ParamByName("nobody");
        FAIL();
    } catch (const EOrvanException& E) {
        EXPECT_EQ(E.Message(), "Host variable \"nobody\" not found");
        EXPECT_EQ(E.ErrorCode(), 0);
    }
    EXPECT_THROW((void)Params.ParamByAlias("nobody"), EOrvanException);
    TOrvanParam Untyped(nullptr, "u");
    // This line proves that the call throws. The try block after it only checks the message and
    // would pass silently if nothing were thrown.
    EXPECT_THROW((void)Untyped.GetDataSize(), EDatabaseError);
    try {
        (void)Untyped.GetDataSize();
    } catch (const EDatabaseError& E) {
        EXPECT_EQ(E.Message(), "Field 'u' is of unknown type");
    }
    // The parameter's destructor takes it out of Params, so the list does not destroy it a second
    // time. P must not be used after this.
    delete P;
    EXPECT_EQ(Params.Count(), 0) << "a destroyed parameter leaves its list";
}

// Directions are carried over by meaning: each platform direction arrives as its namesake in this
// list.
TEST(Params, AssignedFromThePlatformListSwapsTheDirections) {
    TParams Platform;
    Platform.CreateParam(ftInteger, "a", ptInput)->SetValue(Variant(1));
    Platform.CreateParam(ftInteger, "b", ptOutput)->SetValue(Variant(2));
    Platform.CreateParam(ftInteger, "c", ptInputOutput)->SetValue(Variant(3));
    Platform.CreateParam(ftInteger, "d", ptResult)->SetValue(Variant(4));
    TOrvanParams Params;
    Params.Assign(&Platform);
    ASSERT_EQ(Params.Count(), 4);
    EXPECT_EQ(Params.GetParam(0)->ParamType(), nptInput);
    EXPECT_EQ(Params.GetParam(1)->ParamType(), nptOutput);
    EXPECT_EQ(Params.GetParam(2)->ParamType(), nptInputOutput);
    EXPECT_EQ(Params.GetParam(3)->ParamType(), nptResult);
    // Pins the numbers as well: output is 3 and input-output is 2. The stored block holds the
    // direction as one byte, so renumbering them would change how existing blocks read.
    EXPECT_EQ(Params.GetParam(1)->ParamType(), 3);
    EXPECT_EQ(Params.GetParam(2)->ParamType(), 2);
    EXPECT_EQ(Params.GetParam(0)->AsInteger(), 1);
    EXPECT_EQ(Params.GetParam(3)->Alias(), "d");

    // Equality covers the values too: changing the copy's first value from 1 to 2 breaks it, and
    // AssignValues then brings the 2 back into Params.
    TOrvanParams Copy;
    Copy.Assign(&Params);
    EXPECT_TRUE(Copy.IsEqual(Params));
    Copy.GetParam(0)->SetAsInteger(2);
    EXPECT_FALSE(Copy.IsEqual(Params));
    Params.AssignValues(Copy);
    EXPECT_EQ(Params.GetParam(0)->AsInteger(), 2);
}

// Fixes the stored layout. A version marker and the count come first. Each entry then has two
// texts, the type byte, the payload size and payload, a null flag, a bound flag and the direction.
// The value 258 is stored as 02 01 00 00, so a wrong byte order would show. Any change here makes
// blocks already stored unreadable or misread.
TEST(ParamBlock, IsWrittenByteForByte) {
    TOrvanParams Params;
    TOrvanParam* P = Params.CreateParam("id");
    P->SetAlias("id");
    P->SetAsInteger(258);
    P->SetParamType(nptInput);
    const std::vector<std::uint8_t> Expected = Bytes()
                                                   .I32(0x7FFFFF01)
                                                   .I32(1)
                                                   .Text("id")
                                                   .Text("id")
                                                   .U8(ntInteger)
                                                   .I32(4)
                                                   .I32(258)
                                                   .U8(0)
                                                   .U8(1)
                                                   .U8(nptInput)
                                                   .B;
    EXPECT_EQ(Block(Params), Expected);
}

// Besides one value of each kind, the list holds a cleared parameter, an output without a value
// and one with no type, so the flags have to survive where there is no value to compare.
TEST(ParamBlock, EveryTypeReadsBackEqual) {
    TOrvanParams Params;
    // Two letters outside ASCII take two bytes each in UTF-8, so the text is 7 bytes for 5
    // characters. A length counted in characters would cut it short.
    Params.CreateParam("s")->SetAsString("Grüße");
    Params.CreateParam("i")->SetAsInteger(-7);
    Params.CreateParam("big")->SetAsVariant(Variant(std::int64_t{-9007199254740993}));
    Params.CreateParam("f")->SetAsFloat(0.1);
    Params.CreateParam("c")->SetAsCurrency(12.5);
    Params.CreateParam("d")->SetAsDate(EncodeDate(1, 1, 1));
    Params.CreateParam("t")->SetAsTime(EncodeTime(23, 59, 59, 999));
    Params.CreateParam("dt")->SetAsDateTime(EncodeDateTime(9999, 12, 31, 12, 0, 0, 5));
    Params.CreateParam("b")->SetAsBoolean(true);
    Params.CreateParam("m")->SetAsMemo("line 1\nline 2");
    Params.CreateParam("blob")->SetAsBlob(TBytes{0, 1, 2, 255});
    Params.CreateParam("null")->SetAsInteger(1);
    // Index 11 is the parameter "null" created just above. It was given an integer first, so its
    // type has to come back along with the null flag.
    Params.GetParam(11)->Clear();
    TOrvanParam* Out = Params.CreateParam("out");
    Out->SetParamType(nptOutput);
    Params.CreateParam("untyped");

    TOrvanParams Back;
    Read(Back, Block(Params));
    ASSERT_EQ(Back.Count(), Params.Count());
    for (int I = 0; I < Params.Count(); ++I) {
        SCOPED_TRACE(Params.GetParam(I)->Name());
        const TOrvanParam* A = Params.GetParam(I);
        const TOrvanParam* B = Back.GetParam(I);
        EXPECT_EQ(B->Name(), A->Name());
        EXPECT_EQ(B->DataType(), A->DataType());
        EXPECT_EQ(B->IsNull(), A->IsNull());
        EXPECT_EQ(B->Bound(), A->Bound());
        EXPECT_EQ(B->ParamType(), A->ParamType());
        // Null parameters are compared by their flags alone.
        if (!A->IsNull()) {
            EXPECT_EQ(B->Value(), A->Value());
        }
    }
    EXPECT_EQ(Back.ParamByName("big")->DataType(), ntInt64);
    // The number is -(2^53 + 1), which a double cannot hold; a detour through one would give
    // -9007199254740992.
    EXPECT_EQ(Back.ParamByName("big")->Value().AsInt64(), -9007199254740993);
    EXPECT_TRUE(Back.IsEqual(Params));
}

// The writer cuts a value at 2048 bytes, the same limit above which the reader rejects a payload,
// so the two must change together. Binary data keeps its bytes but not its type, since it returns
// as ntBlob.
TEST(ParamBlock, LongValuesAreCutAndBinaryComesBackAsBlob) {
    TOrvanParams Params;
    Params.CreateParam("long")->SetAsString(std::string(3000, 'x'));
    Params.CreateParam("bin")->SetAsBinary("abc");
    TOrvanParams Back;
    Read(Back, Block(Params));
    EXPECT_EQ(Back.GetParam(0)->AsString(), std::string(2048, 'x'));
    EXPECT_EQ(Back.GetParam(1)->DataType(), ntBlob);
    EXPECT_EQ(Back.GetParam(1)->AsBlob(), (TBytes{'a', 'b', 'c'}));
}

// The first integer tells the forms apart: here it is 2, a plain count, where the newer form has
// its version marker. An untyped entry ends right after its type byte, with no size or payload.
// The flags are not stored, so "a" is bound because reading sets its value, while "b" stays
// unbound.
TEST(ParamBlock, TheOlderFormReadsWithTheSettersFlags) {
    // No version: the first integer is the count; entries end after the payload.
    const std::vector<std::uint8_t> Old = Bytes()
                                              .I32(2)
                                              .Text("a")
                                              .Text("a")
                                              .U8(ntInteger)
                                              .I32(4)
                                              .I32(5)
                                              .Text("b")
                                              .Text("b")
                                              .U8(ntUnknown)
                                              .B;
    TOrvanParams Params;
    Read(Params, Old);
    ASSERT_EQ(Params.Count(), 2);
    EXPECT_EQ(Params.GetParam(0)->AsInteger(), 5);
    EXPECT_TRUE(Params.GetParam(0)->Bound());
    EXPECT_FALSE(Params.GetParam(0)->IsNull());
    EXPECT_FALSE(Params.GetParam(1)->Bound());
    EXPECT_EQ(Params.GetParam(1)->ParamType(), nptUnknown);
}

// Each case breaks one rule of the layout and must raise EReadError. The entry being read when the
// damage is met may or may not remain in the list, so the count is checked as an upper limit.
TEST(ParamBlock, ADamagedBlockIsAReadErrorAndKeepsWhatWasRead) {
    // The chain returns a reference to a temporary. Plain auto makes a copy of it; auto& would
    // refer to an object already destroyed.
    const auto Good = Bytes().I32(0x7FFFFF01).I32(1).Text("a").Text("a").U8(ntInteger).I32(4).I32(5).U8(0).U8(1).U8(1);
    struct Case {
        const char* What;
        std::vector<std::uint8_t> Block;
        int KeptBefore; // parameters read before the damage
    } Cases[] = {
        {"ends inside the first entry", Bytes().I32(0x7FFFFF01).I32(1).Text("abc").B, 1},
        {"a name longer than the block", Bytes().I32(0x7FFFFF01).I32(1).I32(1 << 30).B, 1},
        {"a negative name length", Bytes().I32(0x7FFFFF01).I32(1).I32(-5).B, 1},
        {"an unknown type", Bytes().I32(0x7FFFFF01).I32(1).Text("a").Text("a").U8(200).B, 1},
        {"a payload above 2048 bytes",
         [] {
             Bytes B;
             B.I32(0x7FFFFF01).I32(1).Text("a").Text("a").U8(ntString).I32(3000);
             // All 3000 announced bytes are present, so the error has to come from the size limit
             // and not from the block running out.
             B.B.resize(B.B.size() + 3000, 'x');
             return B.B;
         }(),
         1},
        {"an integer payload of two bytes", Bytes().I32(0x7FFFFF01).I32(1).Text("a").Text("a").U8(ntInteger).I32(2).U8(1).U8(0).B, 1},
        {"an unknown direction",
         Bytes().I32(0x7FFFFF01).I32(1).Text("a").Text("a").U8(ntInteger).I32(4).I32(5).U8(0).U8(1).U8(9).B, 1},
        {"a second entry cut short", [&] {
             Bytes B = Good;
             // Bytes 0 to 3 hold the version marker, so byte 4 is the low byte of the count and
             // the count goes from 1 to 2.
             B.B[4] = 2; // count 2, only one entry follows
             return B.B;
         }(),
         2},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.What);
        TOrvanParams Params;
        EXPECT_THROW(Read(Params, C.Block), EReadError);
        EXPECT_LE(Params.Count(), C.KeptBefore);
    }
}

TEST(ParamBlock, IsStoredWithItsOwnerAndOnlyWhenItDiffersFromTheAncestor) {
    TOrvanParams Params;
    Params.CreateParam("p")->SetAsString("value");

    // The filer asks for the block; without an ancestor it is written when the list is not empty.
    struct Recorder : TFiler {
        // Each declaration is added to the list and the tests look at its first entry, so every
        // call of DefineProperties gets a new Recorder.
        std::vector<std::pair<String, bool>> Declared;
        TStreamProc Write;
        void DefineProperty(const String&, const TReaderProc&, const TWriterProc&, bool) override {}
        void DefineBinaryProperty(const String& Name, const TStreamProc&, const TStreamProc& W, bool HasData) override {
            Declared.emplace_back(Name, HasData);
            // The callback is kept so that the test can run it later, as a filer would when it
            // writes the property.
            Write = W;
        }
        void SetAncestor(const TPersistent* A) { FAncestor = A; }
    };
    Recorder R;
    Params.DefineProperties(R);
    ASSERT_EQ(R.Declared.size(), 1u);
    EXPECT_EQ(R.Declared[0].first, "Data");
    EXPECT_TRUE(R.Declared[0].second);
    TMemoryStream S;
    // The registered writer must produce a block of the same size as calling WriteBinaryData
    // directly.
    R.Write(S);
    EXPECT_EQ(S.Size(), static_cast<std::int64_t>(Block(Params).size()));

    // The property is declared even for an empty list; only the HasData flag says that there is
    // nothing to write.
    TOrvanParams Empty;
    Recorder R2;
    Empty.DefineProperties(R2);
    EXPECT_FALSE(R2.Declared[0].second);

    TOrvanParams Same;
    Same.Assign(&Params);
    Recorder R3;
    R3.SetAncestor(&Same);
    Params.DefineProperties(R3);
    EXPECT_FALSE(R3.Declared[0].second) << "equal to the ancestor: nothing to write";
    // Changing the ancestor is enough: Params itself is untouched, yet now differs and has to be
    // written.
    Same.GetParam(0)->SetAsString("other");
    Recorder R4;
    R4.SetAncestor(&Same);
    Params.DefineProperties(R4);
    EXPECT_TRUE(R4.Declared[0].second);
}

TEST(ParamBlock, TravelsWithItsOwnerThroughTheTextFormAndAgainstAnAncestor) {
    TDataModule Module(nullptr);
    Module.SetName("Data");
    // Module owns the holder and destroys it, so there is no delete here.
    auto* Holder = new TParamHolder(&Module);
    Holder->SetName("Query");
    OrvanCreateParams(Holder->Params(), "SELECT * FROM t WHERE a = :a AND b = :b");
    Holder->Params()->ParamByName("a")->SetAsInteger(5);
    // The apostrophe is the quote character of the text form, so this checks that such a value
    // survives the trip.
    Holder->Params()->ParamByName("b")->SetAsString("it's");
    const String Text = ComponentToText(&Module);
    EXPECT_NE(Text.find("Params.Data = {"), String::npos) << Text;

    TDataModule Loaded(nullptr);
    // The query component is created by the loader from the text, so the holder found in Loaded is
    // a new object with its own list.
    TextToComponent(Text, &Loaded);
    auto* Back = dynamic_cast<TParamHolder*>(Loaded.FindComponent("Query"));
    ASSERT_NE(Back, nullptr);
    EXPECT_TRUE(Back->Params()->IsEqual(*Holder->Params()));
    EXPECT_EQ(Back->Params()->ParamByName("b")->AsString(), "it's");

    // A descendant equal to its ancestor stores no block; one that differs stores it.
    EXPECT_EQ(ComponentToText(&Loaded, &Module).find("Params.Data"), String::npos);
    // The ancestor still has 5 for "a", so the 6 makes the lists differ and the block is written
    // again.
    Back->Params()->ParamByName("a")->SetAsInteger(6);
    EXPECT_NE(ComponentToText(&Loaded, &Module).find("Params.Data"), String::npos);

    // A damaged block in the text is a read error with the line; nothing is half made.
    String Damaged = Text;
    // The position is just after the opening brace, and the insertion shifts the whole block by
    // one byte. Its first four bytes become 0A 01 FF FF where 01 FF FF 7F stood, so the version
    // marker is no longer recognized.
    const auto At = Damaged.find("Params.Data = {") + std::string("Params.Data = {").size();
    Damaged.replace(At, 0, " 0A");
    // A new module, so that finding no "Query" in it proves the failed load left nothing behind.
    TDataModule Failed(nullptr);
    EXPECT_THROW(TextToComponent(Damaged, &Failed), EReadError);
    EXPECT_EQ(Failed.FindComponent("Query"), nullptr);
}

} // namespace
} // namespace orvan
