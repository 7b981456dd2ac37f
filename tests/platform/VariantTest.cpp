// Variant: the platform's conversion rules between kinds (a table of successes and one of failures
// with their messages), arrays and byte arrays, currency, and comparison.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Variant.h"

using namespace orvan;

// The C++ type of the argument picks the kind, not its value: 1 is stored as varInteger, 1u as
// varLongWord and 1.5f as varSingle. Kinds without a C++ type of their own, such as a date or an
// OLE string, are reached through the named From functions.
TEST(Variant, KindsFollowTheCxxType) {
    struct Case {
        Variant V;
        TVarType Type;
    };
    // An array's kind is the varArray bit combined with the kind of its elements. The "or" yields
    // a plain integer, so both array rows need the cast back to TVarType. Both std::int64_t and
    // long long must land on varInt64, even where the compiler treats them as distinct types.
    const Case Cases[] = {
        {Variant(), varEmpty},
        {Variant::Null(), varNull},
        {Variant(std::int8_t{1}), varShortInt},
        {Variant(std::uint8_t{1}), varByte},
        {Variant(std::int16_t{1}), varSmallint},
        {Variant(std::uint16_t{1}), varWord},
        {Variant(1), varInteger},
        {Variant(1u), varLongWord},
        {Variant(std::int64_t{1}), varInt64},
        {Variant(1LL), varInt64},
        {Variant(std::uint64_t{1}), varUInt64},
        {Variant(1.5f), varSingle},
        {Variant(1.5), varDouble},
        {Variant(true), varBoolean},
        {Variant(Currency::FromInt(1)), varCurrency},
        {Variant::FromDateTime(1.0), varDate},
        {Variant("x"), varUTF8String},
        {Variant(String("x")), varUTF8String},
        {Variant(u"x"), varUString},
        {Variant::FromAnsiString("x"), varString},
        {Variant::FromOleStr(u"x"), varOleStr},
        {Variant::FromBytes(TBytes{1, 2}), static_cast<TVarType>(varArray | varByte)},
        {VarArrayOf({1, "a"}), static_cast<TVarType>(varArray | varVariant)},
    };
    // The message names the expected kind, since the failing row cannot be told from the line
    // number.
    for (const Case& C : Cases)
        EXPECT_EQ(C.V.VarType(), C.Type) << VarTypeAsText(C.Type);
}

TEST(Variant, Queries) {
    EXPECT_TRUE(VarIsOrdinal(Variant(true))); // Boolean counts as ordinal, as on the platform
    EXPECT_TRUE(VarIsOrdinal(Variant(std::uint64_t{5})));
    EXPECT_FALSE(VarIsOrdinal(Variant(1.0)));
    EXPECT_FALSE(VarIsOrdinal(Variant("1")));
    // Currency counts as a float kind, although its value is held as a scaled integer. A date does
    // not, although it is built from a double.
    EXPECT_TRUE(VarIsFloat(Variant(Currency())));
    EXPECT_FALSE(VarIsFloat(Variant::FromDateTime(1)));
    EXPECT_TRUE(VarIsStr(Variant::FromAnsiString("a")));
    EXPECT_TRUE(VarIsStr(Variant(u"a")));
    EXPECT_FALSE(VarIsStr(Variant::Null()));
    // An array without elements is still an array, so a null pointer with length 0 must not turn
    // into Null or Empty.
    EXPECT_TRUE(VarIsArray(Variant::FromBytes(nullptr, 0)));
    EXPECT_EQ(VarTypeAsText(varArray | varByte), "Array Byte");
}

// Each row keeps its conversion inside a function, so that it runs within the loop's try block and
// not while the table is being built.
TEST(Variant, ConversionsThatSucceed) {
    // A leap day, so the two text forms and the parse back also cover February 29. The lambdas
    // capture it by value.
    const TDateTime Day = EncodeDate(2024, 2, 29);
    struct Case {
        const char* Name;
        std::function<bool()> Check;
    };
    // Rounding to integer goes half to even: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. The
    // currency row holds 25000 ten-thousandths, which is 2.5 and gives 2 as well. True becomes -1,
    // not 1, both from a Boolean and from the text "True".
    const Case Cases[] = {
        {"string 12 to integer", [] { return Variant("12").AsInteger() == 12; }},
        {"string with blanks to integer", [] { return Variant(" 12").AsInteger() == 12; }},
        {"float string rounds to integer", [] { return Variant("2.5").AsInteger() == 2; }},
        {"True string to integer", [] { return Variant("True").AsInteger() == -1; }},
        {"empty to integer", [] { return Variant().AsInteger() == 0; }},
        {"true to integer", [] { return Variant(true).AsInteger() == -1; }},
        {"double rounds half to even",
         [] { return Variant(2.5).AsInteger() == 2 && Variant(3.5).AsInteger() == 4; }},
        {"negative half to even", [] { return Variant(-2.5).AsInteger() == -2; }},
        {"currency rounds half to even",
         [] { return Variant(Currency::FromScaled(25000)).AsInteger() == 2; }},
        {"int64 to double", [] { return Variant(std::int64_t{1} << 40).AsDouble() == 1099511627776.0; }},
        {"string to double", [] { return Variant("1.25").AsDouble() == 1.25; }},
        {"UnicodeString to int64", [] { return Variant(u"-77").AsInt64() == -77; }},
        {"AnsiString to integer", [] { return Variant::FromAnsiString("5").AsInteger() == 5; }},
        {"string to boolean",
         [] { return Variant("false").AsBoolean() == false && Variant("TRUE").AsBoolean(); }},
        {"number string to boolean",
         [] { return Variant("0").AsBoolean() == false && Variant("2").AsBoolean(); }},
        {"integer to boolean", [] { return Variant(0).AsBoolean() == false && Variant(-3).AsBoolean(); }},
        {"boolean to string", [] { return Variant(true).AsString() == "True"; }},
        {"double to string", [] { return Variant(0.1).AsString() == "0.1"; }},
        {"single to string keeps its precision", [] { return Variant(0.1f).AsString() == "0.1"; }},
        {"currency to string", [] { return Variant(Currency::FromScaled(-15)).AsString() == "-0.0015"; }},
        {"date to string", [Day] { return Variant::FromDateTime(Day).AsString() == "2024-02-29"; }},
        {"date time to string",
         [Day] { return Variant::FromDateTime(Day + 0.5).AsString() == "2024-02-29 12:00:00"; }},
        {"string to date", [Day] { return Variant("2024-02-29").AsDateTime() == Day; }},
        {"uint64 max to string",
         [] {
             // The largest unsigned value does not fit a signed 64-bit integer, so a detour
             // through AsInt64 would overflow here.
             return Variant(std::numeric_limits<std::uint64_t>::max()).AsString() == "18446744073709551615";
         }},
        {"string to uint64",
         [] {
             // Parsing needs the full unsigned range too: a double would round this 20-digit
             // number up to 2 to the power of 64, which is one too many.
             return Variant("18446744073709551615").AsUInt64() == std::numeric_limits<std::uint64_t>::max();
         }},
        {"double to currency", [] { return Variant(1.23456).AsCurrency().Scaled == 12346; }},
        {"string to currency is exact",
         [] {
             // Times 10000 this is 9223372036854775807, the largest scaled value there is. A
             // double holds about 16 significant digits and would lose the last ones, so the text
             // has to be read without one.
             return Variant("922337203685477.5807").AsCurrency().Scaled ==
                    std::numeric_limits<std::int64_t>::max();
         }},
        {"integer to currency", [] { return Variant(3).AsCurrency().Scaled == 30000; }},
        {"UTF-8 to UnicodeString", [] { return Variant("\xC3\xA9").AsUnicodeString() == u"\u00e9"; }},
        {"UnicodeString to UTF-8", [] { return Variant(u"\u00e9").AsString() == "\xC3\xA9"; }},
        {"VarToStr of Null", [] { return VarToStr(Variant::Null()).empty(); }},
        {"VarToStrDef of Empty", [] { return VarToStrDef(Variant(), "d") == "d"; }},
        {"AsType to Smallint", [] { return Variant("300").AsType(varSmallint).VarType() == varSmallint; }},
        {"AsType to AnsiString", [] { return Variant(7).AsType(varString).AsAnsiString() == "7"; }},
        {"AsType to Date", [] { return Variant(2.0).AsType(varDate).VarType() == varDate; }},
    };
    // A conversion that throws is reported under its row's name, and the remaining rows still run.
    for (const Case& C : Cases) {
        try {
            EXPECT_TRUE(C.Check()) << C.Name;
        } catch (const std::exception& E) {
            ADD_FAILURE() << C.Name << ": " << E.what();
        }
    }
}

// Two kinds of failure are kept apart: a value with no meaning in the target kind "could not
// convert", while a number outside the target's range is an "overflow".
TEST(Variant, ConversionsThatFailNameBothKinds) {
    struct Case {
        const char* Name;
        std::function<void()> Call;
        const char* Message;
        // Selects which exception the row must raise: true for EVariantOverflowError, false for
        // another EVariantError.
        bool Overflow;
    };
    // The messages name the source kind first and the target second, so a swap of the two shows
    // up. NaN to integer counts as overflow, because it is a number without a place in the range.
    // The date text has the right form but month 13, and still fails as a conversion.
    const Case Cases[] = {
        {"abc to integer", [] { (void)Variant("abc").AsInteger(); },
         "Could not convert variant of type (String) into type (Integer)", false},
        {"abc UnicodeString to double", [] { (void)Variant(u"abc").AsDouble(); },
         "Could not convert variant of type (UnicodeString) into type (Double)", false},
        {"Null to integer", [] { (void)Variant::Null().AsInteger(); },
         "Could not convert variant of type (Null) into type (Integer)", false},
        {"Null to string", [] { (void)Variant::Null().AsString(); },
         "Could not convert variant of type (Null) into type (String)", false},
        {"Null to boolean", [] { (void)Variant::Null().AsBoolean(); },
         "Could not convert variant of type (Null) into type (Boolean)", false},
        {"Null to date", [] { (void)Variant::Null().AsDateTime(); },
         "Could not convert variant of type (Null) into type (Date)", false},
        {"array to string", [] { (void)VarArrayOf({1}).AsString(); },
         "Could not convert variant of type (Array Variant) into type (String)", false},
        {"text to boolean", [] { (void)Variant("maybe").AsBoolean(); },
         "Could not convert variant of type (String) into type (Boolean)", false},
        {"int64 beyond integer", [] { (void)Variant(std::int64_t{1} << 40).AsInteger(); },
         "Overflow while converting variant of type (Int64) into type (Integer)", true},
        {"huge double to int64", [] { (void)Variant(1e300).AsInt64(); },
         "Overflow while converting variant of type (Double) into type (Int64)", true},
        {"NaN to integer", [] { (void)Variant(std::nan("")).AsInteger(); },
         "Overflow while converting variant of type (Double) into type (Integer)", true},
        {"negative to uint64", [] { (void)Variant(-1).AsUInt64(); },
         "Overflow while converting variant of type (Integer) into type (UInt64)", true},
        {"300 to Byte", [] { (void)Variant(300).AsType(varByte); },
         "Overflow while converting variant of type (Integer) into type (Byte)", true},
        {"big uint64 to int64", [] { (void)Variant(std::numeric_limits<std::uint64_t>::max()).AsInt64(); },
         "Overflow while converting variant of type (UInt64) into type (Int64)", true},
        {"double beyond currency", [] { (void)Variant(1e30).AsCurrency(); },
         "Overflow while converting variant of type (Double) into type (Currency)", true},
        {"bad date text", [] { (void)Variant("2024-13-01").AsDateTime(); },
         "Could not convert variant of type (String) into type (Date)", false},
    };
    for (const Case& C : Cases) {
        try {
            C.Call();
            // A call that returns normally is a failure too; without this line such a row would
            // pass unnoticed.
            ADD_FAILURE() << C.Name << ": no exception";
        } catch (const EVariantOverflowError& E) {
            // Arriving in this handler is right only for rows marked as overflow. The message is
            // compared in full, not by a part of it.
            EXPECT_TRUE(C.Overflow) << C.Name;
            EXPECT_STREQ(E.what(), C.Message) << C.Name;
        } catch (const EVariantError& E) {
            EXPECT_FALSE(C.Overflow) << C.Name;
            EXPECT_STREQ(E.what(), C.Message) << C.Name;
        }
    }
}

TEST(Variant, CopiesAreDeepAndMovesLeaveEmpty) {
    // The nested array makes the copy cover a variant that itself owns storage.
    Variant A = VarArrayOf({1, "two", VarArrayOf({3})});
    Variant B = A;
    // Writing to the copy must leave the source alone: element 0 becomes 100 in B and stays 1 in
    // A.
    B.PutElement(0, 100);
    EXPECT_EQ(A.GetElement(0).AsInteger(), 1);
    EXPECT_EQ(B.GetElement(0).AsInteger(), 100);
    EXPECT_EQ(A.GetElement(2).GetElement(0).AsInteger(), 3);
    Variant C = std::move(A);
    // A moved-from variant reads as Empty, not as an array without elements.
    EXPECT_TRUE(A.IsEmpty()); // NOLINT(bugprone-use-after-move): the moved-from state is specified
    EXPECT_EQ(C.GetElement(1).AsString(), "two");
    // An assignment that released the target before reading the source would destroy the value
    // here.
    C = C; // self-assignment keeps the value
    // Three elements counted from 0 give a high bound of 2; the dimension argument itself counts
    // from 1.
    EXPECT_EQ(VarArrayHighBound(C, 1), 2);
}

TEST(VariantArray, BoundsDimensionsAndIndexChecks) {
    // Bounds come in pairs of low and high, one pair per dimension: the first runs from 1 to 3,
    // the second from -1 to 0, which makes 3 * 2 = 6 elements.
    Variant M = VarArrayCreate({1, 3, -1, 0}, varInteger);
    EXPECT_EQ(VarArrayDimCount(M), 2);
    EXPECT_EQ(VarArrayLowBound(M, 1), 1);
    EXPECT_EQ(VarArrayHighBound(M, 1), 3);
    EXPECT_EQ(VarArrayLowBound(M, 2), -1);
    EXPECT_EQ(VarArrayHighBound(M, 2), 0);
    // The elements have the array's kind before anything is stored in them, and read as 0.
    EXPECT_EQ(M.GetElement({2, -1}).VarType(), varInteger);
    M.PutElement({3, 0}, "42"); // converted to the element kind
    EXPECT_EQ(M.GetElement({3, 0}).VarType(), varInteger);
    EXPECT_EQ(M.GetElement({3, 0}).AsInteger(), 42);
    EXPECT_EQ(M.GetElement({1, 0}).AsInteger(), 0);
    EXPECT_THROW(M.GetElement({4, 0}), EVariantBadIndexError);
    EXPECT_THROW(M.GetElement({1, 1}), EVariantBadIndexError);
    EXPECT_THROW(M.GetElement(1), EVariantBadIndexError); // wrong number of indices
    // Dimensions count from 1 to 2 here, so 3 names none.
    EXPECT_THROW(VarArrayLowBound(M, 3), EVariantBadIndexError);
    // A low bound without its high bound is refused. So is a high bound two below the low one, and
    // so is Null as an element kind.
    EXPECT_THROW(VarArrayCreate({0}, varVariant), EVariantError);
    EXPECT_THROW(VarArrayCreate({5, 3}, varVariant), EVariantError);
    EXPECT_THROW(VarArrayCreate({0, 1}, varNull), EVariantError);
    EXPECT_THROW(Variant(1).GetElement(0), EVariantError);
    // Asking a plain value for its dimensions gives 0, while asking it for an element raises.
    EXPECT_EQ(VarArrayDimCount(Variant(1)), 0);
    // A high bound exactly one below the low bound is allowed and means no elements, unlike the
    // pair 5 and 3 above.
    const Variant Empty = VarArrayCreate({0, -1}, varVariant);
    EXPECT_EQ(VarArrayHighBound(Empty, 1), -1);
}

TEST(VariantArray, ByteArraysShareTheirStorageWithLock) {
    const std::uint8_t Raw[] = {0, 1, 254, 255};
    Variant B = Variant::FromBytes(Raw, sizeof Raw);
    EXPECT_EQ(VarArrayLowBound(B, 1), 0);
    EXPECT_EQ(VarArrayHighBound(B, 1), 3);
    EXPECT_EQ(B.GetElement(2).VarType(), varByte);
    EXPECT_EQ(B.GetElement(2).AsInteger(), 254);
    // The pointer leads to the variant's own bytes, so the write to P[0] below shows up in AsBytes
    // without being stored back.
    std::uint8_t* P = VarArrayLock(B);
    ASSERT_NE(P, nullptr);
    P[0] = 9;
    VarArrayUnlock(B);
    EXPECT_EQ(B.AsBytes(), (TBytes{9, 1, 254, 255}));
    // The value is converted to the element kind before it is stored, and 256 is one more than a
    // byte holds.
    EXPECT_THROW(B.PutElement(0, 256), EVariantOverflowError);
    // The second argument is the new high bound, not a count: 0 to 5 makes six elements. The four
    // old bytes stay and the two new ones are zero.
    VarArrayRedim(B, 5);
    EXPECT_EQ(B.AsBytes(), (TBytes{9, 1, 254, 255, 0, 0}));
    Variant None = Variant::FromBytes(nullptr, 0);
    // With no bytes there is nothing to point at, so a caller has to expect a null pointer for an
    // empty array.
    EXPECT_EQ(VarArrayLock(None), nullptr);
    EXPECT_EQ(VarArrayHighBound(None, 1), -1);
    EXPECT_EQ(Variant(u"AB").AsBytes(), (TBytes{'A', 0, 'B', 0})); // UTF-16 bytes of a UnicodeString
    // An array of variants is turned into bytes element by element, each one converted to a
    // number.
    EXPECT_EQ(VarArrayOf({1, 2}).AsBytes(), (TBytes{1, 2}));
}

TEST(Variant, ComparisonFollowsVarCompareValue) {
    EXPECT_EQ(VarCompareValue(Variant(), Variant()), vrEqual);
    EXPECT_EQ(VarCompareValue(Variant::Null(), Variant::Null()), vrEqual);
    // Null equals only Null in these cases, and Empty is not equal to 0 either, although AsInteger
    // turns Empty into 0.
    EXPECT_EQ(VarCompareValue(Variant::Null(), Variant(0)), vrNotEqual);
    EXPECT_EQ(VarCompareValue(Variant(), Variant(0)), vrNotEqual);
    EXPECT_EQ(VarCompareValue(Variant(1), Variant(2.5)), vrLessThan);
    EXPECT_EQ(VarCompareValue(Variant("10"), Variant(9)), vrGreaterThan); // text compared as a number
    // UTF-8 and UTF-16 text can be compared with each other; neither side is a number, so the
    // order is that of the text.
    EXPECT_EQ(VarCompareValue(Variant("abc"), Variant(u"abd")), vrLessThan);
    // Both operands have the same 64 bits, all ones. Only a comparison that minds the sign sees
    // the first as the larger.
    EXPECT_EQ(VarCompareValue(Variant(std::numeric_limits<std::uint64_t>::max()), Variant(std::int64_t{-1})),
              vrGreaterThan);
    EXPECT_EQ(
        VarCompareValue(Variant(std::int64_t{9007199254740993LL}), Variant(std::int64_t{9007199254740992LL})),
        vrGreaterThan); // exact, where doubles could not tell them apart
    // With a number on one side the text has to be read as a number, and "abc" cannot be. The
    // operator below answers false for the same pair.
    EXPECT_THROW(VarCompareValue(Variant("abc"), Variant(1)), EVariantError);
    EXPECT_FALSE(Variant("abc") == Variant(1)); // == never raises
    EXPECT_TRUE(Variant::FromBytes(TBytes{1, 2}) == Variant::FromBytes(TBytes{1, 2}));
    EXPECT_FALSE(Variant::FromBytes(TBytes{1, 2}) == Variant::FromBytes(TBytes{1, 3}));
    // Arrays are equal by content, element by element, not by sharing storage.
    EXPECT_TRUE(VarArrayOf({1, "a"}) == VarArrayOf({1, "a"}));
}

TEST(Currency, TextRoundTripAndRounding) {
    // Scaled counts ten-thousandths, so 12345 is 1.2345. Trailing zeros are dropped, and with them
    // the decimal point: 10000 prints as 1.
    EXPECT_EQ(CurrToStr(Currency::FromScaled(12345)), "1.2345");
    EXPECT_EQ(CurrToStr(Currency::FromScaled(10000)), "1");
    // The smallest value has no positive counterpart in 64 bits, so the digits cannot come from
    // simply negating it.
    EXPECT_EQ(CurrToStr(Currency::FromScaled(std::numeric_limits<std::int64_t>::min())),
              "-922337203685477.5808");
    // The value is -0.5 ten-thousandths, and the half goes away from zero to -1; half to even
    // would have given 0.
    EXPECT_EQ(StrToCurr("-0.00005").Scaled, -1); // the fifth decimal rounds the fourth
    EXPECT_EQ(StrToCurr("1.5").Scaled, 15000);
    EXPECT_EQ(StrToCurr("1e2").Scaled, 1000000);
    EXPECT_THROW(StrToCurr("x"), EConvertError);
    // Times 10000 this is 9223372036854780000, just above the 64-bit maximum of
    // 9223372036854775807. Text that is no number raises EConvertError instead.
    EXPECT_THROW(StrToCurr("922337203685478"), EVariantOverflowError);
}
