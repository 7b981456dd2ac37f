// Tests of the OrvanUtil string and path helpers: delimited fields, connection-string joining,
// path detection and file prefixes on Windows-style and POSIX names, replacement and trimming.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/OrvanUtil.h"
#include "tests/support/CaseName.h"

using namespace orvan;

namespace {

// Checks the text helpers against tables of cases, each a plain struct that holds one input and
// its expected answer. gtest finds the PrintTo overloads by argument-dependent lookup, so they
// have to stay in the namespace of their structs. Parameterised suites run one body per table
// entry; helpers with few cases are called straight from plain tests. Test names within a suite
// must be unique, so entries of one table should not print alike.
struct TFieldCase {
    const char* Text;
    char Delimiter;
    int Index;
    const char* Expected;
};

// What CTest and a failure show for the case.
void PrintTo(const TFieldCase& C, std::ostream* Os) {
    *Os << ::testing::PrintToString(std::string(C.Text)) << " field " << (C.Index < 0 ? "minus " : "")
        << (C.Index < 0 ? -C.Index : C.Index);
}

class ExtractFieldTest : public ::testing::TestWithParam<TFieldCase> {};

TEST_P(ExtractFieldTest, AnswersTheNumberedFieldOrEmpty) {
    const auto& C = GetParam();
    EXPECT_EQ(OrvanExtractField(C.Text, C.Delimiter, C.Index), C.Expected)
        << "'" << C.Text << "' index " << C.Index;
}

// Fields count from 1; zero, negative and too large numbers give empty text. In "a,,b" the gap
// between the commas is field 2, so "b" is field 3. For "a," both the empty field 2 and the absent
// field 3 give "", so the answer can't tell them apart. PrintTo leaves out the delimiter, so
// entries that differ only there would print the same.
INSTANTIATE_TEST_SUITE_P(Cases, ExtractFieldTest,
                         ::testing::Values(TFieldCase{"9.0.1", '.', 1, "9"}, TFieldCase{"9.0.1", '.', 2, "0"},
                                           TFieldCase{"9.0.1", '.', 3, "1"}, TFieldCase{"9.0.1", '.', 4, ""},
                                           TFieldCase{"9.0.1", '.', 0, ""}, TFieldCase{"9.0.1", '.', -3, ""},
                                           TFieldCase{"a,,b", ',', 2, ""}, TFieldCase{"a,,b", ',', 3, "b"},
                                           TFieldCase{"a,", ',', 2, ""}, TFieldCase{"a,", ',', 3, ""},
                                           TFieldCase{"abc", ',', 1, "abc"}, TFieldCase{"", ',', 1, ""},
                                           TFieldCase{"12.0.1.3769", '.', 4, "3769"}),
                         orvan::test::PrintedCaseName());

TEST(ConcateField, SeparatorOnlyAfterNonEmptyText) {
    String S;
    OrvanConcateField(S, ";", "eng=demo");
    EXPECT_EQ(S, "eng=demo");
    // The separator depends on the text already in S, not on the part, so ";" is added here
    // although nothing follows it.
    OrvanConcateField(S, ";", "");
    EXPECT_EQ(S, "eng=demo;"); // the plain form joins empty parts too
}

struct TConcateCase {
    const char* Text;
    const char* Part;
    const char* Expected;
};

// What CTest and a failure show for the case.
void PrintTo(const TConcateCase& C, std::ostream* Os) {
    *Os << ::testing::PrintToString(std::string(C.Text)) << " and "
        << ::testing::PrintToString(std::string(C.Part));
}

class ConcateEmptyFieldTest : public ::testing::TestWithParam<TConcateCase> {};

TEST_P(ConcateEmptyFieldTest, SkipsEmptyParts) {
    String S = GetParam().Text;
    OrvanConcateEmptyField(S, ";", GetParam().Part);
    EXPECT_EQ(S, GetParam().Expected);
}

// The four combinations of empty and non-empty text and part. Only the third has text on both
// sides and gets a ";". The second is where the plain form would leave "eng=x;".
INSTANTIATE_TEST_SUITE_P(Cases, ConcateEmptyFieldTest,
                         ::testing::Values(TConcateCase{"", "uid=dba", "uid=dba"},
                                           TConcateCase{"eng=x", "", "eng=x"},
                                           TConcateCase{"eng=x", "uid=dba", "eng=x;uid=dba"},
                                           TConcateCase{"", "", ""}),
                         orvan::test::PrintedCaseName());

struct TPathCase {
    const char* Text;
    bool IsPath;
    const char* Prefix;
};

// What CTest and a failure show for the case.
void PrintTo(const TPathCase& C, std::ostream* Os) {
    *Os << C.Text;
}

class FilePathTest : public ::testing::TestWithParam<TPathCase> {};

TEST_P(FilePathTest, DetectsPathsAndExtractsTheFilePrefix) {
    EXPECT_EQ(OrvanIsPath(GetParam().Text), GetParam().IsPath) << GetParam().Text;
    EXPECT_EQ(OrvanExtractFilePrefix(GetParam().Text), GetParam().Prefix) << GetParam().Text;
}

// A drive makes the first answer false, yet the directory is still cut from the prefix:
// "C:demo.db" gives false and "demo". Only the last extension goes, so "archive.tar.gz" keeps
// ".tar". A dot before the last separator starts no extension, so "data.d/demo" comes back whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilePathTest,
    ::testing::Values(
        TPathCase{"C:\\data\\demo.db", false, "demo"}, TPathCase{"c:/data/demo.db", false, "demo"},
        TPathCase{"C:demo.db", false, "demo"}, TPathCase{"\\\\server\\share\\sales.db", true, "sales"},
        TPathCase{"./data/demo.db", true, "demo"}, TPathCase{".\\data\\demo.db", true, "demo"},
        TPathCase{"../db/sales.db", true, "sales"}, TPathCase{"..\\db\\sales.db", true, "sales"},
        TPathCase{"/var/lib/orvan/demo.db", true, "demo"}, TPathCase{"/opt/my.app/readme", true, "readme"},
        TPathCase{"demo", false, "demo"}, TPathCase{"demo.db", false, "demo"},
        TPathCase{"archive.tar.gz", false, "archive.tar"},
        // Neither a drive nor a leading path: the separators inside stay.
        TPathCase{"data/demo.db", false, "data/demo"}, TPathCase{"data\\demo.db", false, "data\\demo"},
        TPathCase{"data.d/demo", false, "data.d/demo"}, TPathCase{".", false, ""},
        TPathCase{"...\\x", false, "...\\x"}, TPathCase{"", false, ""}),
    orvan::test::PrintedCaseName());

TEST(ReplaceChar, ReplacesEveryCharacterOfTheSet) {
    EXPECT_EQ(OrvanReplaceChar("\\", "/", "C:\\backup\\demo"), "C:/backup/demo");
    // The first argument is a set of characters, and each hit takes the whole replacement: both a
    // and b become "xy". Matching "ab" as a word would give "xycxy".
    EXPECT_EQ(OrvanReplaceChar("ab", "xy", "abcab"), "xyxycxyxy");
    EXPECT_EQ(OrvanReplaceChar("", "-", "abc"), "abc");
    EXPECT_EQ(OrvanReplaceChar("/\\", "", "a/b\\c"), "abc");
}

struct TTrimCase {
    const char* Text;
    const char* Expected;
};

// What CTest and a failure show for the case.
void PrintTo(const TTrimCase& C, std::ostream* Os) {
    *Os << ::testing::PrintToString(std::string(C.Text));
}

class TrimTrailBlanksTest : public ::testing::TestWithParam<TTrimCase> {};

TEST_P(TrimTrailBlanksTest, CutsBlanksAndControlsInPlace) {
    // The helper writes into its argument, so the literal is first copied to a writable buffer. A
    // case may have at most 63 characters plus the terminator.
    char Buf[64];
    std::strcpy(Buf, GetParam().Text);
    EXPECT_EQ(OrvanTrimTrailBlanks(Buf), Buf);
    EXPECT_STREQ(Buf, GetParam().Expected);
}

// Only the end is cut: " a b \x01" loses the control character and the space before it but keeps
// its leading blank. The last case ends in bytes above 0x7F, which are negative where char is
// signed and must not pass for blanks.
INSTANTIATE_TEST_SUITE_P(Cases, TrimTrailBlanksTest,
                         ::testing::Values(TTrimCase{"abc \t\r\n ", "abc"}, TTrimCase{"abc", "abc"},
                                           TTrimCase{"   ", ""}, TTrimCase{"", ""},
                                           TTrimCase{" a b \x01", " a b"},
                                           TTrimCase{"caf\xc3\xa9  ", "caf\xc3\xa9"}),
                         orvan::test::PrintedCaseName());

TEST(TrimTrailBlanks, NullStaysNull) {
    EXPECT_EQ(OrvanTrimTrailBlanks(nullptr), nullptr);
}

} // namespace
