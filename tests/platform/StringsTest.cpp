// Strings and code pages: conversions that must never fail on bad data, number parsing at its edges,
// locale-aware comparison and the editing helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

using namespace orvan;

// Runs the string and code page routines on literal input and compares exact results. Text outside
// ASCII is written mostly as byte escapes, so what is tested does not depend on the encoding of
// the source. Larger sets of cases sit in tables whose loops print the case on failure. The tests
// share one piece of state, the process-wide ANSI code page: the last test changes it and must put
// it back.
TEST(Utf, RoundTripsBmpAndSupplementaryCharacters) {
    const String Text = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"; // A, e-acute, euro, an emoji
    const UnicodeString U = Utf8ToUtf16(Text);
    // The emoji is U+1F600. Less 0x10000 that leaves 0xF600, whose upper ten bits 0x3D give 0xD83D
    // and whose lower ten bits 0x200 give 0xDE00.
    EXPECT_EQ(U, (UnicodeString{u'A', 0x00E9, 0x20AC, 0xD83D, 0xDE00}));
    EXPECT_EQ(Utf16ToUtf8(U), Text);
    EXPECT_EQ(Utf16Length(Text), 5u); // the emoji counts two UTF-16 units
}

TEST(Utf, MalformedInputBecomesReplacementCharacters) {
    struct Case {
        const char* Name;
        String In;
        UnicodeString Out;
    };
    // Each bad byte yields its own U+FFFD, not each bad sequence: the three bytes of an encoded
    // surrogate give three. The first input is split into two literals because "b" is a hex digit
    // and would be read as part of the \x80 escape.
    const Case Cases[] = {
        {"lone continuation",
         "a\x80"
         "b",
         u"a\uFFFDb"},
        {"truncated sequence", "a\xE2\x82", u"a\uFFFD\uFFFD"},
        {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(Utf8ToUtf16(C.In), C.Out) << C.Name;
    EXPECT_EQ(Utf16ToUtf8(UnicodeString{u'x', 0xD800}), "x\xEF\xBF\xBD"); // unpaired surrogate
}

TEST(Trim, RemovesControlCharactersAndBlanksOnly) {
    // Control characters such as \x01 are cut from the ends just like blanks, while the blank
    // inside the text stays.
    EXPECT_EQ(Trim(" \t\r\nabc d\x01 "), "abc d");
    EXPECT_EQ(TrimLeft("  a "), "a ");
    EXPECT_EQ(TrimRight("  a \n"), "  a");
    EXPECT_EQ(Trim("\xC2\xA0x"), "\xC2\xA0x"); // a non-breaking space is text, not a blank
    EXPECT_EQ(Trim(u"  wide  "), u"wide");
}

TEST(Case, OrdinalRoutinesFoldAsciiOnlyAnsiRoutinesFoldUnicode) {
    // The bytes of e-acute pass through the ASCII routine unchanged; the Ansi routine below turns
    // C3 A9 into C3 89, the capital letter.
    EXPECT_EQ(UpperCase("abc\xC3\xA9"), "ABC\xC3\xA9");
    EXPECT_EQ(AnsiUpperCase("abc\xC3\xA9"), "ABC\xC3\x89");
    EXPECT_EQ(AnsiLowerCase("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");
    EXPECT_TRUE(SameText("Hello", "hELLO"));
    EXPECT_FALSE(SameText("\xC3\xA9", "\xC3\x89"));
    EXPECT_TRUE(AnsiSameText("\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"));
    EXPECT_FALSE(AnsiSameText("e", "\xC3\xA9")); // accents still matter
}

TEST(Compare, OrdinalAndCollatedOrder) {
    EXPECT_LT(CompareStr("B", "a"), 0);  // byte order: upper case first
    EXPECT_LT(CompareText("a", "B"), 0); // case folded
    EXPECT_EQ(CompareText("abc", "ABC"), 0);
    // When one text is the beginning of the other, the shorter one comes first.
    EXPECT_LT(CompareText("ab", "abc"), 0);
    EXPECT_LT(AnsiCompareText("\xC3\xA9t\xC3\xA9", "f"), 0); // collation puts e-acute with e, before f
    EXPECT_GT(CompareStr("\xC3\xA9t\xC3\xA9", "f"), 0);      // while bytes put it after z
    EXPECT_NE(AnsiCompareStr("a", "A"), 0);
    EXPECT_EQ(AnsiCompareText("a", "A"), 0);
    EXPECT_NE(AnsiCompareText("ab\x01", "AB"), 0);          // control characters are not ignorable text here
    EXPECT_EQ(AnsiCompareText("e\xCC\x81", "\xC3\x89"), 0); // e + combining acute is E-acute
}

TEST(StrToInt, AcceptsThePlatformSyntaxAndRejectsTheRest) {
    struct Case {
        const char* In;
        bool Ok;
        std::int64_t Value;
    };
    // Blanks are accepted in front but not behind, and a sign or hex prefix needs at least one
    // digit after it. The values around 2147483647 mark both ends of the int range; one past the
    // end is refused instead of wrapping.
    const Case Cases[] = {
        {"0", true, 0},
        {"  42", true, 42},
        {"-17", true, -17},
        {"+5", true, 5},
        {"$FF", true, 255},
        {"0x1f", true, 31},
        {"2147483647", true, 2147483647LL},
        {"-2147483648", true, -2147483648LL},
        {"2147483648", false, 0},
        {"", false, 0},
        {" ", false, 0},
        {"12a", false, 0},
        {"42 ", false, 0},
        {"1.5", false, 0},
        {"-", false, 0},
        {"$", false, 0},
        {"0x", false, 0},
    };
    for (const Case& C : Cases) {
        // No case expects -99, so a call that answers true without storing a number is caught.
        int V = -99;
        EXPECT_EQ(TryStrToInt(C.In, V), C.Ok) << C.In;
        if (C.Ok) {
            EXPECT_EQ(V, C.Value) << C.In;
        }
    }
    std::int64_t L = 0;
    // The negative range reaches one further than the positive: this magnitude fits with a minus
    // sign and is refused without it.
    EXPECT_TRUE(TryStrToInt64("-9223372036854775808", L));
    EXPECT_EQ(L, std::numeric_limits<std::int64_t>::min());
    EXPECT_FALSE(TryStrToInt64("9223372036854775808", L));
    EXPECT_EQ(StrToIntDef("x", 7), 7);
    try {
        StrToInt("abc");
        FAIL() << "no exception";
    } catch (const EConvertError& E) {
        EXPECT_STREQ(E.what(), "'abc' is not a valid integer value");
    }
}

TEST(FloatToStr, FifteenDigitsAndThePlatformsChoiceOfNotation) {
    struct Case {
        double In;
        const char* Out;
    };
    // Fifteen significant digits hide the binary rounding of 0.1 + 0.2, which is really
    // 0.30000000000000004. They also set the switch to an exponent: 1e14 has 15 digits and is
    // written out, 1e15 would need 16. On the small side 0.0001 is still written out and 0.00001
    // is not.
    const Case Cases[] = {
        {0.0, "0"},
        {1.0, "1"},
        {-2.5, "-2.5"},
        {0.1 + 0.2, "0.3"},
        {1e14, "100000000000000"},
        {1e15, "1E15"},
        {0.0001, "0.0001"},
        {0.00001, "1E-5"},
        {123456.789, "123456.789"},
        {1.0 / 3, "0.333333333333333"},
        {-1.5e-10, "-1.5E-10"},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(FloatToStr(C.In), C.Out) << C.Out;
    EXPECT_EQ(FloatToStr(std::numeric_limits<double>::infinity()), "INF");
    EXPECT_EQ(FloatToStr(std::nan("")), "NAN");
    TFormatSettings Comma;
    Comma.DecimalSeparator = ',';
    EXPECT_EQ(FloatToStr(2.5, Comma), "2,5");
}

TEST(StrToFloat, ParsesWithTheSettingsSeparatorOnly) {
    EXPECT_DOUBLE_EQ(StrToFloat(" 1.5e3 "), 1500.0);
    EXPECT_DOUBLE_EQ(StrToFloat("-.5"), -0.5);
    double D = 0;
    // "1e" lacks the digits of its exponent. "NAN" is refused although FloatToStr writes it, so
    // that output cannot be read back.
    for (const char* Bad : {"", "1,5", "1.2.3", "e5", "1e", "abc", "NAN", "1 2"})
        EXPECT_FALSE(TryStrToFloat(Bad, D)) << Bad;
    TFormatSettings Comma;
    Comma.DecimalSeparator = ',';
    EXPECT_DOUBLE_EQ(StrToFloat("1,25", Comma), 1.25);
    // The point gets no second meaning once the comma is the separator; the text is refused.
    EXPECT_THROW(StrToFloat("1.25", Comma), EConvertError);
}

TEST(Quoting, DoublesEmbeddedQuotesAndUndoesThem) {
    EXPECT_EQ(QuotedStr("it's"), "'it''s'");
    EXPECT_EQ(QuotedStr(""), "''");
    EXPECT_EQ(AnsiQuotedStr("say \"hi\"", '"'), "\"say \"\"hi\"\"\"");
    // Reading stops at the closing quote, so " rest" is dropped. Text that does not begin with the
    // quote comes back as it is, and a missing closing quote is taken to be at the end of the
    // text.
    EXPECT_EQ(AnsiDequotedStr("'it''s' rest", '\''), "it's");
    EXPECT_EQ(AnsiDequotedStr("plain", '\''), "plain");
    EXPECT_EQ(AnsiDequotedStr("'open", '\''), "open");
}

TEST(StringReplace, FirstOrAllWithOrWithoutCase) {
    // Without flags the search minds case and stops after one hit, so the "X" is passed over and
    // the later "x" is replaced.
    EXPECT_EQ(StringReplace("aXbxc", "x", "-", {}), "aXb-c");
    EXPECT_EQ(StringReplace("aXbxc", "x", "-", {rfIgnoreCase}), "a-bxc");
    EXPECT_EQ(StringReplace("aXbxc", "x", "-", {rfReplaceAll, rfIgnoreCase}), "a-b-c");
    EXPECT_EQ(StringReplace("aaa", "a", "aa", {rfReplaceAll}), "aaaaaa"); // replacements are not rescanned
    // An empty pattern matches nowhere, so even rfReplaceAll returns the text unchanged.
    EXPECT_EQ(StringReplace("abc", "", "x", {rfReplaceAll}), "abc");
}

TEST(Search, PosCopyAndLastDelimiterAreOneBased) {
    EXPECT_EQ(Pos("b", "abcb"), 2u);
    // The search starts at the third character, but the answer still counts from the start of the
    // text. 0 means not found.
    EXPECT_EQ(Pos("b", "abcb", 3), 4u);
    EXPECT_EQ(Pos("z", "abc"), 0u);
    EXPECT_EQ(Pos("", "abc"), 0u);
    EXPECT_EQ(Copy("abcdef", 2, 3), "bcd");
    EXPECT_EQ(Copy("abc", 10, 2), "");
    // A start of 0 is treated as 1 without shortening the count, so two characters come back, not
    // one.
    EXPECT_EQ(Copy("abc", 0, 2), "ab");
    // The first argument is a set of characters, not a word. In a/b\c the last character from the
    // set is the backslash in position 4.
    EXPECT_EQ(LastDelimiter("/\\", "a/b\\c"), 4u);
    EXPECT_TRUE(IsValidIdent("_Query1"));
    EXPECT_FALSE(IsValidIdent("1Query"));
    EXPECT_FALSE(IsValidIdent("a-b"));
}

TEST(CodePages, ConvertThroughIconvWithQuestionMarksForTheUnmappable) {
    const String Utf8 = "caf\xC3\xA9 \xE2\x82\xAC"; // "cafe-acute euro"
    const std::string Cp1252 = ConvertCodePage(Utf8, CP_UTF8, 1252);
    // In code page 1252 e-acute is the single byte E9 and the euro sign is 80.
    EXPECT_EQ(Cp1252, "caf\xE9 \x80");
    EXPECT_EQ(ConvertCodePage(Cp1252, 1252, CP_UTF8), Utf8);
    // Six bytes go in but two question marks come out: one for each character, not for each byte.
    EXPECT_EQ(ConvertCodePage("\xE2\x82\xAC\xE6\x97\xA5", CP_UTF8, CP_LATIN1),
              "??");                                              // neither exists in Latin-1
    EXPECT_EQ(ConvertCodePage("a\x81z", 1252, CP_UTF8), "a?z");   // 0x81 is unassigned in 1252
    EXPECT_EQ(ConvertCodePage("\x82", 437, CP_UTF8), "\xC3\xA9"); // OEM e-acute
}

TEST(CodePages, SystemCodePageDrivesAnsiConversions) {
    // The code page belongs to the whole process, so it is saved here and restored at the end. The
    // checks between use EXPECT, which carries on after a failure and so still reaches the
    // restore.
    const unsigned Saved = GetACP();
    EXPECT_EQ(Saved, CP_UTF8);
    EXPECT_EQ(Utf8ToAnsi("\xC3\xA9"), "\xC3\xA9");
    SetACP(1252);
    EXPECT_EQ(Utf8ToAnsi("\xC3\xA9"), "\xE9");
    EXPECT_EQ(AnsiToUtf8("\xE9"), "\xC3\xA9");
    EXPECT_EQ(AnsiToUnicode("\xE9"), u"\u00E9");
    // Byte 82 is e-acute in the OEM page, and the ANSI page set above stores that letter as E9.
    EXPECT_EQ(OemToAnsi("\x82"), "\xE9");
    // An unknown page is refused before anything changes: GetACP still answers 1252.
    EXPECT_THROW(SetACP(999999), EConvertError);
    EXPECT_EQ(GetACP(), 1252u);
    SetACP(Saved);
}
