// TOrvanSQL values: host-variable typing and sizing from Variants, the normalisation of the value
// list, rebinding on shape changes, designators, field reads and writes, dirty tests, clearing, and
// the tolerant and byte conversions.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <memory>

#include "core/OrvanSQL.h"
#include "platform/rtl/Streams.h"
#include "sql_TestDriver.h"

using namespace orvan;
using namespace stmttest;

namespace {

// Exercises the statement class against an in-memory test driver. A test builds a TStmtSQL or a
// TStmtFixture, feeds it Variants or a canned result keyed by its SQL text, and checks the types,
// buffers and values that come back. Case tables run under SCOPED_TRACE, so a failure names its
// row. Column tests share one fixture that merely registers its result, so the cursor must be
// opened before any column can be addressed. Raised errors are compared as text through MessageOf,
// which answers "(nothing raised)" when the call went through.
Variant Bytes(std::size_t N, std::uint8_t Fill = 0xAB) {
    TBytes B(N, Fill);
    return Variant::FromBytes(B);
}

// N counts characters while the result grows in bytes: five copies of a two-byte UTF-8 sequence
// are 5 characters but 10 bytes. The slot-limit tests depend on that difference.
std::string Repeat(const std::string& S, std::size_t N) {
    std::string R;
    for (std::size_t I = 0; I < N; ++I)
        R += S;
    return R;
}

} // namespace

// Integers of up to 32 signed bits share a 4-byte slot. The uint32 case holds 4000000000, above
// the signed maximum of 2147483647, so it moves to an 8-byte float, which stores it exactly. Text
// is split by content and not by its Variant kind: "hello" is ntString even as UTF-16, while an
// accent makes it ntWideString. Kinds with no host type give ntUnknown and length 0 instead of
// raising.
TEST(SqlVariableTyping, EachVariantKindGetsItsTypeAndTheDriversSlotSize) {
    TLog Log;
    TStmtSQL S(Log);
    struct Case {
        const char* Name;
        Variant Value;
        TOrvanFieldTypes Type;
        int Length;
    };
    const Case Cases[] = {
        {"empty", Variant(), ntUnknown, 0},
        {"null", Null(), ntUnknown, 0},
        {"int16", Variant(std::int16_t(-3)), ntInteger, 4},
        {"int32", Variant(7), ntInteger, 4},
        {"int8", Variant(std::int8_t(-1)), ntInteger, 4},
        {"uint8", Variant(std::uint8_t(200)), ntInteger, 4},
        {"uint16", Variant(std::uint16_t(60000)), ntInteger, 4},
        {"uint32", Variant(std::uint32_t(4000000000u)), ntFloat, 8},
        {"single", Variant(1.5f), ntFloat, 8},
        {"double", Variant(2.25), ntFloat, 8},
        {"currency", Variant(Currency::FromInt(3)), ntCurrency, 8},
        {"date", Variant::FromDateTime(45000.5), ntDateTime, 8},
        {"boolean", Variant(true), ntBoolean, 1},
        {"int64", Variant(std::int64_t(1) << 40), ntInt64, 8},
        // An unsigned 64-bit value is a 64-bit integer (sent in its unsigned form), never a NULL.
        {"uint64", Variant(std::uint64_t(1)), ntInt64, 8},
        {"uint64 max", Variant(std::numeric_limits<std::uint64_t>::max()), ntInt64, 8},
        {"ascii text", Variant("hello"), ntString, 8193},
        {"ansi text", Variant::FromAnsiString("hello"), ntString, 8193},
        {"unicode ascii", Variant(std::u16string(u"hello")), ntString, 8193},
        {"accented", Variant("caf\xc3\xa9"), ntWideString, 8193},
        {"ole accented", Variant::FromOleStr(u"\u00e9t\u00e9"), ntWideString, 8193},
        {"empty text", Variant(""), ntString, 8193},
        {"bytes", Bytes(10), ntBinary, 32767},
        {"variant array", VarArrayOf({Variant(1)}), ntUnknown, 0},
        {"two-dim bytes", VarArrayCreate({0, 1, 0, 1}, varByte), ntUnknown, 0},
        {"error", Variant::FromError(5), ntUnknown, 0},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Starts at a length that no case expects, so a call that leaves the output untouched
        // fails even in the ntUnknown cases, where 0 is wanted.
        int Length = -99;
        EXPECT_EQ(S.InternalGetVariableTypeAndLength(C.Value, Length), C.Type);
        EXPECT_EQ(Length, C.Length);
    }
}

// A value stays in its slot while its bytes plus the slot's overhead fit, and turns into a memo or
// blob kind beyond that. Text needs one byte for the terminator: with a slot of 10, nine
// characters stay ntString and ten become ntMemo. Wide text is measured in UTF-8, so 4 two-byte
// characters need 8 + 1 bytes and fit, while 5 need 10 + 1 and do not.
TEST(SqlVariableTyping, LongTextsAndByteArraysArePromotedToTheirBlobKinds) {
    TLog Log;
    TStmtSQL S(Log);
    // Small slots bring both limits within reach of short values. They have to be set before the
    // typing call, which reads them.
    S.StringSlot = 10;
    S.LongSlot = 16;
    struct Case {
        const char* Name;
        Variant Value;
        TOrvanFieldTypes Type;
        // For a value kept in its slot this is the slot's size, whatever the value's own length.
        // For a promoted value it is the value's byte count: seven 3-byte characters give 21.
        int Length;
    };
    const Case Cases[] = {
        {"one character shorter than the slot", Variant(std::string(9, 'x')), ntString, 10},
        {"exactly the slot's characters", Variant(std::string(10, 'x')), ntMemo, 10},
        {"longer", Variant(std::string(25, 'x')), ntMemo, 25},
        {"wide text fitting the slot in UTF-8", Variant(Repeat("\xc3\xa9", 4)), ntWideString, 10},
        // 5 characters but 10 UTF-8 bytes: the slot would cut the last one
        {"wide text whose UTF-8 exceeds the slot", Variant(Repeat("\xc3\xa9", 5)), ntWideMemo, 10},
        {"wide text of 3-byte characters", Variant(Repeat("\xe2\x82\xac", 7)), ntWideMemo, 21},
        // a binary slot of 16 carries its 16-bit length and 14 bytes
        {"bytes up to what the slot carries", Bytes(14), ntBinary, 16},
        {"bytes filling the slot with its length word", Bytes(16), ntBlob, 16},
        {"bytes one beyond what the slot carries", Bytes(15), ntBlob, 15},
        {"bytes beyond the slot", Bytes(17), ntBlob, 17},
        {"empty bytes", Variant::FromBytes(TBytes{}), ntBinary, 16},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        int Length = 0;
        EXPECT_EQ(S.InternalGetVariableTypeAndLength(C.Value, Length), C.Type);
        EXPECT_EQ(Length, C.Length);
    }
}

// Follows the typing rule through a real execution: the bytes the driver received must equal the
// text given, on both sides of the limit.
TEST(SqlVariableTyping, WideTextThatFitsItsSlotInUtf8ReachesTheDriverUncut) {
    TStmtFixture F;
    // Leaves room for 11 bytes of text and the terminator, so 12 bytes are one too many.
    F.SQL.StringSlot = 12;
    const std::string Text = Repeat("\xc3\xa9", 6); // 6 characters, 12 bytes: too long for the slot
    ASSERT_TRUE(F.SQL.Execute("insert ?", {Variant(Text)}));
    EXPECT_EQ(F.SQL.VariablesExecIn().Items(0)->DataType(), ntWideMemo);
    EXPECT_EQ(F.SQL.Executed.at(0).AsString(), Text);
    const std::string Shorter = Repeat("\xc3\xa9", 5); // 10 bytes + terminator fit
    ASSERT_TRUE(F.SQL.Execute("insert ?", {Variant(Shorter)}));
    EXPECT_EQ(F.SQL.VariablesExecIn().Items(0)->DataType(), ntWideString);
    // Index 0 now holds the second statement's value, so Executed covers the latest execution and
    // does not pile up over several.
    EXPECT_EQ(F.SQL.Executed.at(0).AsString(), Shorter);
}

// A lone Null, Empty or OrvanEmptyParam counts as "no values" and collapses to Null, whereas an
// array is kept as it is, even with a single Null inside. When the first item is an array, the
// items after it are dropped: the list of three followed by 9 gives a count of 3. A byte array is
// the exception, being one binary value and not a list.
TEST(SqlVariableValues, TheValueListIsNormalisedIntoNoneOrAnArray) {
    struct Case {
        const char* Name;
        TOrvanVarValues Values;
        int Count; // -1: Null, no host variables
    };
    const Case Cases[] = {
        {"no values", {}, -1},
        {"OrvanEmptyParam", {OrvanEmptyParam}, -1},
        {"one Null", {Null()}, -1},
        {"one Empty", {Variant()}, -1},
        {"one Null wrapped in an array", {VarArrayOf({Null()})}, 1},
        {"one value", {Variant(5)}, 1},
        {"two values", {Variant(5), Null()}, 2},
        {"an array first: taken alone", {VarArrayOf({Variant(1), Variant(2), Variant(3)}), Variant(9)}, 3},
        {"a byte array is one value", {Bytes(3)}, 1},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        Variant Result;
        TStmtSQL::InternalCheckVarValues(C.Values, Result);
        if (C.Count < 0) {
            EXPECT_TRUE(Result.IsNull());
        } else {
            // Fatal on purpose: the bounds on the next line can be asked of an array but not of a
            // Null.
            ASSERT_TRUE(Result.IsArray());
            // Both bounds are inclusive, hence the + 1; bounds 0 and 2 mean three values.
            EXPECT_EQ(VarArrayHighBound(Result, 1) - VarArrayLowBound(Result, 1) + 1, C.Count);
        }
    }
}

// The caller's side of the normalisation rule: to send NULL as the one parameter it has to be
// wrapped in an array, because a bare Null runs the statement with no host variables at all.
TEST(SqlVariableValues, OpeningWithoutValuesRunsWithoutHostVariablesAndAWrappedNullPassesOne) {
    TStmtFixture F;
    F.SQL.Results["select a from t where a = ?"] = IntRows("a", {1});
    for (const TOrvanVarValues& None :
         {TOrvanVarValues{}, TOrvanVarValues{OrvanEmptyParam}, TOrvanVarValues{Null()}}) {
        ASSERT_TRUE(F.SQL.Open("select a from t where a = ?", None, true));
        EXPECT_EQ(F.SQL.VariablesQuery().Count(), 0);
    }
    ASSERT_TRUE(F.SQL.Open("select a from t where a = ?", {VarArrayOf({Null()})}, true));
    ASSERT_EQ(F.SQL.VariablesQuery().Count(), 1);
    // NULL carries no type of its own, so the variable exists but stays untyped.
    EXPECT_EQ(F.SQL.VariablesQuery().Items(0)->DataType(), ntUnknown);
    EXPECT_EQ(F.SQL.VariablesQuery().Items(0)->Name(), "?");
}

// Rebuilding the definitions drops the driver's binding, so it should happen just when the old
// layout no longer fits. Changed values of the same shape are written into the buffer that is
// already bound.
TEST(SqlVariableValues, VariablesAreRebuiltOnlyWhenCountTypeOrSizeChangeOrALongValueIsPresent) {
    TStmtFixture F;
    F.SQL.StringSlot = 10;
    TOrvanVariableDefs Defs;
    auto Set = [&](TOrvanVarValues V) {
        Variant Values;
        TStmtSQL::InternalCheckVarValues(V, Values);
        F.SQL.InternalSetVariables(Values, Defs);
        // Read before the next line sets the flag again. True means InternalSetVariables kept the
        // list it found; false means it rebuilt the list, or that the list was not bound before,
        // as on the first call.
        const bool WasBound = Defs.IsBound();
        Defs.SetIsBound(true); // as the driver does after binding
        return WasBound;
    };
    EXPECT_FALSE(Set({Variant(1), Variant("ab")}));
    EXPECT_TRUE(Set({Variant(2), Variant("cd")}));                                // same shape: binding kept
    // The count is still two, but 2 as a number is ntInteger and "2" as text is ntString, so the
    // slot differs in type and size.
    EXPECT_FALSE(Set({Variant("2"), Variant("cd")}));                             // an integer became text
    EXPECT_FALSE(Set({Variant("2"), Variant("cd"), Variant(3)}));                 // one more
    // Twenty characters exceed the slot of 10, which makes this variable a memo. The call after it
    // repeats the same values and still loses the binding.
    EXPECT_FALSE(Set({Variant("2"), Variant(std::string(20, 'x')), Variant(3)})); // a long value
    EXPECT_FALSE(Set({Variant("2"), Variant(std::string(20, 'x')), Variant(3)})); // ... always rebinds
    EXPECT_FALSE(Set({Variant("2"), Variant(std::string(21, 'x')), Variant(3)}));
    // An empty list normalises to Null, which empties the definitions as well.
    EXPECT_FALSE(Set({}));
    EXPECT_EQ(Defs.Count(), 0);
}

// Slots follow one another without padding. The integer sits at 0, the text at 4, the boolean at 4
// + 8193 = 8197, and the binary value at 8198, because the Null between them takes no space. With
// 32767 bytes for the binary slot the buffer comes to 40965.
TEST(SqlVariableValues, TheVariableBufferHoldsEveryValueInItsPackedSlot) {
    TStmtFixture F;
    TOrvanVariableDefs Defs;
    Variant Values = VarArrayOf({Variant(42), Variant("abc"), Variant(true), Null(), Bytes(3, 7)});
    F.SQL.InternalSetVariables(Values, Defs);
    ASSERT_EQ(Defs.Count(), 5);
    EXPECT_EQ(Defs.Items(1)->Offset(), 4);
    EXPECT_EQ(Defs.Items(2)->Offset(), 4 + 8193);
    EXPECT_EQ(Defs.Items(3)->Size(), 0);
    EXPECT_EQ(Defs.BufSize(), 4 + 8193 + 1 + 0 + 32767);
    // The test driver's external type code is 400 plus the field type.
    EXPECT_EQ(Defs.Items(1)->ExtDataType(), 400 + ntString);
    // Copied out instead of read through a cast pointer, since a packed buffer promises no
    // alignment.
    std::int32_t I = 0;
    std::memcpy(&I, Defs.Buffer(), 4);
    EXPECT_EQ(I, 42);
    EXPECT_STREQ(reinterpret_cast<const char*>(Defs.Buffer() + 4), "abc");
    EXPECT_EQ(Defs.Buffer()[4 + 8193], 1);
    // The Null's size of 0 puts the binary slot right behind the boolean's byte. This is the first
    // of the two length bytes, the low one on a little-endian machine.
    EXPECT_EQ(Defs.Buffer()[4 + 8193 + 1], 3); // 16-bit length of the binary value
}

// Accented text is typed ntWideString by default. With the driver's switch on, the definition ends
// up as ntString, and the external code follows the changed type, not the first one.
TEST(SqlVariableValues, TheDriverMayChangeAVariablesTypeForItsLibrary) {
    TStmtFixture F;
    F.SQL.WideAsString = true;
    ASSERT_TRUE(F.SQL.Execute("insert ?", {Variant("caf\xc3\xa9")}));
    EXPECT_EQ(F.SQL.VariablesExecIn().Items(0)->DataType(), ntString);
    EXPECT_EQ(F.SQL.VariablesExecIn().Items(0)->ExtDataType(), 400 + ntString);
}

// Both lists are searched by the same designator, a name in any case or a position. A position is
// not shifted by the length of the output list: with one output variable, position 1 misses there
// and then picks the second input value, 20.
TEST(SqlVariableValues, GetOutVarLooksInTheOutputListFirstThenTheInputList) {
    TStmtFixture F;
    ASSERT_TRUE(F.SQL.Execute("call p(?, ?)", {Variant(10), Variant(20)}));
    // Input variables start out named "?", so one needs a name of its own before it can be found
    // by name.
    F.SQL.VariablesExecIn().Items(1)->SetName("arg2");
    TOrvanVariableDefs& Out = F.SQL.VariablesExecOut();
    F.SQL.InternalAddFieldDef(Out, false, "result", ntInteger, 496, 4, 0, 0, 0, false, kiRegularField);
    // The buffer has to be sized after the definition is added and before the copy below, which
    // writes the integer's 4 bytes into it.
    Out.SetBufSize(Out.Size());
    const std::int32_t R = 99;
    std::memcpy(Out.Buffer(), &R, 4);
    EXPECT_EQ(F.SQL.GetOutVar(Variant("RESULT")).AsInteger(), 99);
    EXPECT_EQ(F.SQL.GetOutVar(Variant(0)).AsInteger(), 99); // position 0 of the output list
    EXPECT_EQ(F.SQL.GetOutVar(Variant(1)).AsInteger(), 20); // not in the output list: the input list
    EXPECT_EQ(F.SQL.GetOutVar(Variant("arg2")).AsInteger(), 20);
    EXPECT_EQ(MessageOf([&] { F.SQL.GetOutVar(Variant("nope")); }), "Host variable \"nope\" not found #0");
    // Position 2 is beyond both lists: one output variable and two input variables.
    EXPECT_EQ(MessageOf([&] { F.SQL.GetOutVar(Variant(2)); }), "Host variable \"2\" not found #0");
    // The session keeps the plain text; the " #0" belongs to the raised message.
    EXPECT_EQ(F.Session.LastError(), "Host variable \"2\" not found");
}

// ---------------------------------------------------------------------------------------------
// Result columns

namespace {

// Registers one result for the column tests. Opening is left to the test, because whether it opens
// for reading or for writing decides what it may do with the row.
struct SqlFields : ::testing::Test {
    TStmtFixture F;
    void SetUp() override {
        TMemResult R;
        // The order matters, as tests address columns by position: Id is 0 and Flag is 5. The six
        // types are all different, so a type alone identifies a column here.
        R.Columns = {{"Id", ntInteger, 4, kiHiddenKeyField},
                     {"Name", ntString, 8},
                     {"Price", ntFloat, 8},
                     {"Raw", ntBinary, 6},
                     {"Notes", ntMemo, 0},
                     {"Flag", ntBoolean, 1}};
        // The first row has a value in every column and the second has nothing but its Id, so one
        // Next switches a test from values to NULLs.
        R.Rows = {
            {Variant(1), Variant("abc"), Variant(2.5), Bytes(4, 1), Variant("long text"), Variant(true)},
            {Variant(2), Null(), Null(), Null(), Null(), Null()}};
        F.SQL.Results["select * from goods"] = R;
    }
    // The text must equal the key registered in SetUp. A failing ASSERT leaves this helper and not
    // the test that called it, so the test would carry on without a cursor.
    void OpenWrite() { ASSERT_TRUE(F.SQL.OpenWrite("select * from goods", {})); }
};

} // namespace

// Integer Variants of any width are positions; everything else is turned into text and looked up
// as a name. So 1 finds "Name", while 1.0 and "1" look for a column called "1" and fail.
TEST_F(SqlFields, DesignatorsAddressByPositionWhenOrdinalAndByCaseInsensitiveNameOtherwise) {
    OpenWrite();
    struct Case {
        const char* Name;
        Variant Designator;
        const char* Column; // nullptr: no such column
        // Null for the array, which has no text to show; for that case the test asks merely that
        // something is raised.
        const char* Text;   // the designator as messages show it
    };
    const Case Cases[] = {
        {"int position", Variant(1), "Name", "1"},
        {"byte position", Variant(std::uint8_t(2)), "Price", "2"},
        {"int64 position", Variant(std::int64_t(5)), "Flag", "5"},
        {"name", Variant("Price"), "Price", "Price"},
        {"other case", Variant("pRiCe"), "Price", "pRiCe"},
        {"wide name", Variant(std::u16string(u"NOTES")), "Notes", "NOTES"},
        {"one past the end", Variant(6), nullptr, "6"},
        {"negative", Variant(-1), nullptr, "-1"},
        {"huge unsigned", Variant(std::numeric_limits<std::uint64_t>::max()), nullptr,
         "18446744073709551615"},
        {"a float is a name", Variant(1.0), nullptr, "1"},
        {"a digit string is a name", Variant("1"), nullptr, "1"},
        {"unknown name", Variant("missing"), nullptr, "missing"},
        {"null", Null(), nullptr, ""},
        {"array", VarArrayOf({Variant(1)}), nullptr, nullptr},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        if (C.Column) {
            // Comparing types is enough to prove that the right column was found, since no two
            // columns of this result share one.
            EXPECT_EQ(F.SQL.GetFieldType(C.Designator), F.SQL.FieldDefs().FieldByName(C.Column)->DataType());
            EXPECT_NO_THROW((void)F.SQL.GetFieldValue(C.Designator));
        } else {
            // Attribute getters answer a neutral value for an unknown column, whereas reading,
            // testing or writing its value raises. Code that only asks about a column therefore
            // needs no handler.
            EXPECT_EQ(F.SQL.GetFieldType(C.Designator), ntUnknown);
            EXPECT_EQ(F.SQL.GetFieldSize(C.Designator), 0);
            EXPECT_FALSE(F.SQL.GetFieldNulls(C.Designator));
            const std::string Msg = MessageOf([&] { (void)F.SQL.GetFieldValue(C.Designator); });
            if (C.Text)
                EXPECT_EQ(Msg, std::string("Field \"") + C.Text + "\" not found #0");
            else
                EXPECT_NE(Msg, "(nothing raised)");
            EXPECT_NE(MessageOf([&] { (void)F.SQL.IsFieldNull(C.Designator); }), "(nothing raised)");
            EXPECT_NE(MessageOf([&] { (void)F.SQL.IsFieldDirty(C.Designator); }), "(nothing raised)");
            EXPECT_NE(MessageOf([&] { F.SQL.SetFieldValue(C.Designator, Variant(1)); }), "(nothing raised)");
        }
    }
}

// Hidden key columns count too, so Id is among the six and keeps position 0.
TEST_F(SqlFields, AttributeGettersAnswerTheDefinitionsAttributes) {
    OpenWrite();
    EXPECT_EQ(F.SQL.GetFieldCount(), 6);
    EXPECT_EQ(F.SQL.GetFieldName(1), "Name");
    EXPECT_EQ(F.SQL.GetFieldName(6), "");
    EXPECT_EQ(F.SQL.GetFieldName(-1), "");
    EXPECT_TRUE(F.SQL.FindField("notes"));
    // FindField takes names alone: "0" is not read as a position, although a column 0 exists.
    EXPECT_FALSE(F.SQL.FindField("0"));
    EXPECT_EQ(F.SQL.GetFieldSize(Variant("Name")), 8);
    EXPECT_EQ(F.SQL.GetFieldLength(Variant("Name")), 8);
    EXPECT_TRUE(F.SQL.GetFieldNulls(Variant("Name")));
    EXPECT_EQ(F.SQL.GetFieldPrecision(Variant("Name")), 0);
    EXPECT_EQ(F.SQL.GetFieldDecimals(Variant(99)), 0);
}

TEST_F(SqlFields, FieldValuesReadTheCurrentRowAndNullColumnsReadAsNull) {
    OpenWrite();
    EXPECT_EQ(F.SQL.GetFieldValue(Variant("Name")).AsString(), "abc");
    EXPECT_DOUBLE_EQ(F.SQL.GetFieldValue(Variant(2)).AsDouble(), 2.5);
    // The value comes back with the 4 bytes it was given, not padded to the column's size of 6.
    EXPECT_EQ(F.SQL.GetFieldValue(Variant("Raw")).AsBytes(), TBytes(4, 1));
    EXPECT_EQ(F.SQL.GetFieldValue(Variant("Notes")).AsString(), "long text");
    EXPECT_TRUE(F.SQL.GetFieldValue(Variant("Flag")).AsBoolean());
    ASSERT_TRUE(F.SQL.Next());
    // Begins at 1 because Id, column 0, has a value in this row as well.
    for (int I = 1; I < 6; ++I) {
        SCOPED_TRACE(I);
        EXPECT_TRUE(F.SQL.IsFieldNull(Variant(I)));
        EXPECT_TRUE(F.SQL.GetFieldValue(Variant(I)).IsNull());
        EXPECT_TRUE(F.SQL.GetOldValue(Variant(I)).IsNull());
    }
}

// The cursor keeps the row being edited apart from the row as fetched. Writes go to the first and
// GetOldValue reads the second, for slot values and memos alike.
TEST_F(SqlFields, SetFieldValueWritesTheCurrentRowAndLeavesTheOldRow) {
    OpenWrite();
    F.SQL.SetFieldValue(Variant("Name"), Variant("xyz"));
    F.SQL.SetFieldValue(Variant("Notes"), Variant("new memo"));
    EXPECT_EQ(F.SQL.GetFieldValue(Variant("Name")).AsString(), "xyz");
    EXPECT_EQ(F.SQL.GetOldValue(Variant("Name")).AsString(), "abc");
    EXPECT_EQ(F.SQL.GetFieldValue(Variant("Notes")).AsString(), "new memo");
    // text longer than the slot is cut by the driver, never written past it
    F.SQL.SetFieldValue(Variant("Name"), Variant(std::string(100, 'q')));
    // The slot of 8 holds 7 characters and the terminator, so 93 of the 100 are dropped.
    EXPECT_EQ(F.SQL.GetFieldValue(Variant("Name")).AsString(), std::string(7, 'q'));
    // Price is the column after Name, so its unchanged value shows that the long text did not run
    // on into it.
    EXPECT_EQ(F.SQL.GetFieldValue(Variant("Price")).AsDouble(), 2.5);
    // Null clears to NULL with a zeroed slot
    F.SQL.SetFieldValue(Variant("Price"), Null());
    EXPECT_TRUE(F.SQL.IsFieldNull(Variant("Price")));
    ASSERT_TRUE(F.SQL.Next());
    F.SQL.SetFieldValue(Variant("Price"), Variant(4.0));
    // Writing a value also takes back the null indicator that the second row was fetched with;
    // Name, which was not written, stays NULL.
    EXPECT_FALSE(F.SQL.IsFieldNull(Variant("Price")));
    EXPECT_TRUE(F.SQL.IsFieldNull(Variant("Name")));
}

// The read-only test comes before the column lookup, so an unknown name gets the same message as a
// known one.
TEST_F(SqlFields, SetFieldValueOnAReadOnlyCursorRaisesReadOnlyEvenForAnUnknownColumn) {
    ASSERT_TRUE(F.SQL.OpenRead("select * from goods", {}));
    EXPECT_EQ(MessageOf([&] { F.SQL.SetFieldValue(Variant("nope"), Variant(1)); }),
              "The cursor is read-only #0");
    EXPECT_EQ(MessageOf([&] { F.SQL.SetFieldValue(Variant("Name"), Variant(1)); }),
              "The cursor is read-only #0");
    EXPECT_EQ(MessageOf([&] { F.SQL.Clear(); }), "The cursor is read-only #0");
    EXPECT_FALSE(F.SQL.CanModify());
    // the read-only flag outlives the cursor
    F.SQL.Close();
    EXPECT_EQ(MessageOf([&] { F.SQL.SetFieldValue(Variant("Name"), Variant(1)); }),
              "The cursor is read-only #0");
    // Clear looks for an open cursor first and for write access second, the other way round from
    // SetFieldValue. That is why the same closed, read-only statement gives two different
    // messages.
    EXPECT_EQ(MessageOf([&] { F.SQL.Clear(); }), "The cursor is not opened #0");
}

// The hidden key is what still identifies the row, so Clear passes it over and Id keeps both its
// value 1 and its indicator.
TEST_F(SqlFields, ClearSkipsHiddenKeyColumnsAndLeavesEveryOtherColumnNullWithAZeroedSlot) {
    OpenWrite();
    F.SQL.Clear();
    EXPECT_FALSE(F.SQL.IsFieldNull(Variant("Id")));
    EXPECT_EQ(F.SQL.GetFieldValue(Variant("Id")).AsInteger(), 1);
    for (int I = 1; I < 6; ++I) {
        SCOPED_TRACE(I);
        const TOrvanFieldDef* D = F.SQL.FieldDefs().Items(I);
        EXPECT_TRUE(F.SQL.IsFieldNull(Variant(I)));
        // A column's slot is found by adding its offset to the start of the current row's buffer.
        const std::uint8_t* Slot = F.SQL.CurrBuffer() + D->Offset();
        // Checked in the raw bytes because a NULL read hides what the slot holds. For a column of
        // size 0 the range is empty and the test holds trivially.
        EXPECT_TRUE(std::all_of(Slot, Slot + D->Size(), [](std::uint8_t B) { return B == 0; }));
    }
    // Zeroes the slots but marks the columns not NULL, so the text column reads as an empty
    // string.
    F.SQL.ClearNotNull();
    EXPECT_FALSE(F.SQL.IsFieldNull(Variant("Name")));
    EXPECT_EQ(F.SQL.GetFieldValue(Variant("Name")).AsString(), "");
}

TEST_F(SqlFields, ClearFieldByNameIgnoresUnknownNames) {
    OpenWrite();
    EXPECT_NO_THROW(F.SQL.ClearField("nope"));
    // The digit is taken as a name, finds nothing and is ignored; column 1 is not touched.
    EXPECT_NO_THROW(F.SQL.ClearFieldNotNull("1"));
    F.SQL.ClearField("NAME");
    EXPECT_TRUE(F.SQL.IsFieldNull(Variant("Name")));
    F.SQL.ClearFieldNotNull("name");
    EXPECT_FALSE(F.SQL.IsFieldNull(Variant("Name")));
    EXPECT_EQ(F.SQL.GetFieldValue(Variant("Name")).AsString(), "");
}

// What counts as a change depends on the kind: text up to its terminator, whole slots for bytes
// and the boolean, the null indicator, and the stream's own flag for a memo. The test edits the
// row buffer directly so that one of these changes at a time.
TEST_F(SqlFields, DirtyTestsCompareTheCurrentRowWithTheFetchedRowByTheColumnsKind) {
    OpenWrite();
    EXPECT_FALSE(F.SQL.IsDirty());
    // text: only the characters up to the terminator count, not the bytes after it
    std::uint8_t* Name = F.SQL.CurrBuffer() + F.SQL.FieldDefs().Items(1)->Offset();
    // "abc" fills bytes 0 to 2 and its terminator is byte 3, so byte 5 is leftover space that must
    // not count.
    Name[5] = 'Z';
    EXPECT_FALSE(F.SQL.IsFieldDirty(Variant("Name")));
    Name[1] = 'X';
    EXPECT_TRUE(F.SQL.IsFieldDirty(Variant("Name")));
    EXPECT_TRUE(F.SQL.IsDirty());
    // bytes: any byte of the slot
    std::uint8_t* Raw = F.SQL.CurrBuffer() + F.SQL.FieldDefs().Items(3)->Offset();
    // The last byte of the 6-byte slot; flipping a bit changes it whatever it held.
    Raw[5] ^= 1;
    EXPECT_TRUE(F.SQL.IsFieldDirty(Variant("Raw")));
    // a value cleared without NULL changes the slot's bytes
    EXPECT_FALSE(F.SQL.IsFieldDirty(Variant("Flag")));
    F.SQL.ClearFieldNotNull("Flag"); // zeroed slot, still not NULL: the byte changed
    EXPECT_TRUE(F.SQL.IsFieldDirty(Variant("Flag")));
    // the null indicator alone
    EXPECT_FALSE(F.SQL.IsFieldDirty(Variant("Price")));
    // Index 2 is Price. Its value bytes stay as fetched, so the indicator alone makes the
    // difference.
    F.SQL.PutNullIndicator(F.SQL.CurrNullsBuffer(), 2, true);
    EXPECT_TRUE(F.SQL.IsFieldDirty(Variant("Price")));
    // blob kinds: the stream's dirty flag
    EXPECT_FALSE(F.SQL.IsFieldDirty(Variant("Notes")));
    // Goes straight to the stream and bypasses SetFieldValue, which shows that the flag is kept by
    // the stream itself.
    F.SQL.BlobManager().BlobByName("notes")->Truncate();
    EXPECT_TRUE(F.SQL.IsFieldDirty(Variant("Notes")));
    // moving to the next row makes everything clean again
    ASSERT_TRUE(F.SQL.Next());
    EXPECT_FALSE(F.SQL.IsDirty());
}

TEST_F(SqlFields, IsDirtyTestsColumnsFromTheFirstAndStopsAtTheFirstDirtyOne) {
    OpenWrite();
    // Take the memo column's stream away: reaching that column now raises, which shows how far
    // IsDirty looked.
    TOrvanBlobStream* Memo = F.SQL.BlobManager().BlobByName("Notes");
    F.SQL.BlobManager().RemoveBlob(Memo);
    // RemoveBlob detaches the stream without deleting it, so ownership has to be taken here or the
    // stream would leak.
    std::unique_ptr<TOrvanBlobStream> Gone(Memo);
    // Columns 0 to 3 are clean, so the search goes on to column 4, the memo, and raises there.
    EXPECT_EQ(MessageOf([&] { (void)F.SQL.IsDirty(); }), "Field \"Notes\" is not a blob #0");
    F.SQL.SetFieldValue(Variant("Raw"), Bytes(2, 9)); // column 3, before the memo
    // Column 3 is dirty now, so the search ends before it reaches the memo and nothing is raised.
    EXPECT_TRUE(F.SQL.IsDirty());
}

TEST(SqlFieldsWithoutRow, ColumnsOfAPreparedCursorWithoutBuffersReadAsNullAndIgnoreWrites) {
    // A driver that describes before allocating (or a broken one) must not make the base read
    // outside a buffer: with columns but no row buffers every column reads as NULL.
    TStmtFixture F;
    F.SQL.Results["select a from t"] = IntRows("a", {1});
    ASSERT_TRUE(F.SQL.Open("select a from t", {}, false));
    // Releases the row buffers but leaves the column definitions, so names still resolve while
    // there is no memory behind them.
    F.SQL.InternalFreeOpenBuffer();
    EXPECT_TRUE(F.SQL.IsFieldNull(Variant("a")));
    EXPECT_TRUE(F.SQL.GetFieldValue(Variant("a")).IsNull());
    EXPECT_FALSE(F.SQL.IsFieldDirty(Variant(0)));
    // The write is dropped silently instead of raising, since the column is known and the cursor
    // is writable.
    EXPECT_NO_THROW(F.SQL.SetFieldValue(Variant("a"), Variant(5)));
    EXPECT_NO_THROW(F.SQL.Clear());
    EXPECT_TRUE(F.SQL.MoveToFirst());
}

// ---------------------------------------------------------------------------------------------
// Conversions

TEST(SqlConversions, TolerantConversionsAnswerTheirFallbackInsteadOfRaising) {
    // One input and the answer expected from each of the five conversions, so a row shows how they
    // agree on the same value.
    struct Case {
        const char* Name;
        Variant Value;
        std::string Str;
        int Int;
        std::int64_t Int64;
        double Float;
        bool Bool;
    };
    // The double is rounded and not cut, so 2.75 gives 3. The value 1 << 40 does not fit 32 bits,
    // so the int conversion falls back to 0 while the 64-bit and float ones keep it. Text that is
    // not a number gives 0 and false but is returned unchanged as a string.
    const Case Cases[] = {
        {"null", Null(), "", 0, 0, 0.0, false},
        {"empty", Variant(), "", 0, 0, 0.0, false},
        {"true", Variant(true), "True", 1, 1, 1.0, true},
        {"false", Variant(false), "False", 0, 0, 0.0, false},
        {"text not a number", Variant("abc"), "abc", 0, 0, 0.0, false},
        {"numeric text", Variant("12"), "12", 12, 12, 12.0, true},
        {"double", Variant(2.75), "2.75", 3, 3, 2.75, true},
        {"beyond 32 bits", Variant(std::int64_t(1) << 40), "1099511627776", 0, std::int64_t(1) << 40,
         1099511627776.0, true},
        {"array", VarArrayOf({Variant(1)}), "", 0, 0, 0.0, false},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(TOrvanSQL::SetVarToStr(C.Value), C.Str);
        EXPECT_EQ(TOrvanSQL::SetVarToInt(C.Value), C.Int);
        EXPECT_EQ(TOrvanSQL::SetVarToInt64(C.Value), C.Int64);
        EXPECT_DOUBLE_EQ(TOrvanSQL::SetVarToFloat(C.Value), C.Float);
        EXPECT_EQ(TOrvanSQL::SetVarToBoolean(C.Value), C.Bool);
    }
    // A plain number is taken as a date serial, so 2.75 stays 2.75; whatever cannot be read as a
    // date gives 0.0.
    const std::pair<Variant, TDateTime> Dates[] = {{Null(), 0.0},
                                                   {Variant("not a date"), 0.0},
                                                   {VarArrayOf({Variant(1)}), 0.0},
                                                   {Variant::FromDateTime(45000.25), 45000.25},
                                                   {Variant(2.75), 2.75}};
    for (const auto& [Value, Expected] : Dates)
        EXPECT_DOUBLE_EQ(TOrvanSQL::SetVarToDateTime(Value), Expected);
}

TEST(SqlConversions, ByteConversionsCopyExactlyTheGivenBytes) {
    // A length of zero, a negative length and a null pointer all give Null, not an empty byte
    // array.
    EXPECT_TRUE(TOrvanSQL::StrToVarByte("abc", 0).IsNull());
    EXPECT_TRUE(TOrvanSQL::StrToVarByte("abc", -5).IsNull());
    EXPECT_TRUE(TOrvanSQL::StrToVarByte(nullptr, 3).IsNull());
    // The length decides how much is copied, so the zero in the middle does not end the value as
    // it would a C string.
    const Variant V = TOrvanSQL::StrToVarByte("a\0c", 3);
    EXPECT_EQ(V.VarType(), varArray | varByte);
    EXPECT_EQ(VarArrayLowBound(V, 1), 0);
    EXPECT_EQ(VarArrayHighBound(V, 1), 2);
    EXPECT_EQ(V.AsBytes(), (TBytes{'a', 0, 'c'}));

    EXPECT_TRUE(TOrvanSQL::StreamToVarByte(nullptr).IsNull());
    TMemoryStream M;
    // An empty stream gives Null as well, in line with a string of length 0.
    EXPECT_TRUE(TOrvanSQL::StreamToVarByte(&M).IsNull());
    M.WriteBuffer("hello", 5);
    M.SetPosition(3); // the position does not matter
    EXPECT_EQ(TOrvanSQL::StreamToVarByte(&M).AsBytes(), (TBytes{'h', 'e', 'l', 'l', 'o'}));
    // Converts the same stream a second time and still gets the whole text, so the earlier
    // conversion used nothing up.
    EXPECT_EQ(TOrvanSQL::StreamToStr(&M), "hello");
    EXPECT_EQ(TOrvanSQL::StreamToStr(nullptr), "");
}

// For the small integer codes the question is whether the value is any ordinal: an int64 5 passes
// as varInteger and true passes as varByte. Other codes must match exactly, so an int 5 is not
// varInt64 and a single 2.5 is not varDouble.
TEST(SqlConversions, CheckVarTypeTestsSmallIntegersByOrdinalityAndOtherKindsExactly) {
    struct Case {
        Variant Value;
        TVarType Code;
        bool Expected;
    };
    const Case Cases[] = {
        {Variant(5), varSmallint, true},
        {Variant(std::int64_t(5)), varInteger, true},
        {Variant(std::uint8_t(5)), varWord, true},
        {Variant(true), varByte, true},
        {Variant(2.5), varInteger, false},
        {Variant("5"), varShortInt, false},
        {Variant(2.5), varDouble, true},
        {Variant(2.5f), varDouble, false},
        {Variant(std::int64_t(5)), varInt64, true},
        {Variant(5), varInt64, false},
        {Null(), varNull, true},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(VarTypeAsText(C.Value.VarType()) + " as " + VarTypeAsText(C.Code));
        EXPECT_EQ(TOrvanSQL::CheckVarType(C.Value, C.Code), C.Expected);
    }
}
