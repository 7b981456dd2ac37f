// String lists: sorted lists with each duplicates mode, the delimited-text forms (which must read back
// what they write), name=value access and the change events.
#include <gtest/gtest.h>

#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"

using namespace orvan;

namespace {
// Checks what TStringList does through its public calls, with Items turning a list into a vector
// so that one comparison covers the whole content and its order. Each test builds its own lists,
// so tests can run in any order. Inside a test the steps build on each other: indexes and counts
// expected later depend on the adds, removals and mode changes before them.
std::vector<String> Items(const TStrings& L) {
    return L.ToVector();
}
} // namespace

TEST(SortedStringList, DuplicatesModes) {
    TStringList L;
    L.SetSorted(true);
    L.AddStrings({"pear", "Apple", "fig"});
    EXPECT_EQ(Items(L), (std::vector<String>{"Apple", "fig", "pear"}));

    // dupIgnore (the default) keeps the list and answers the index of the string already there.
    EXPECT_EQ(L.Add("APPLE"), 0);
    EXPECT_EQ(L.Count(), 3);

    // The mode can change on a list that is already filled. "Fig" equals "fig" when case is
    // ignored, so Add throws, and the count of 3 afterwards shows that the refused string left
    // nothing behind.
    L.SetDuplicates(dupError);
    try {
        L.Add("Fig");
        FAIL() << "no exception";
    } catch (const EListError& E) {
        EXPECT_STREQ(E.what(), "String list does not allow duplicates");
    }
    EXPECT_EQ(L.Count(), 3);

    L.SetDuplicates(dupAccept);
    EXPECT_EQ(L.Add("FIG"), 1); // before the equal one already there
    EXPECT_EQ(Items(L), (std::vector<String>{"Apple", "FIG", "fig", "pear"}));

    // Case-sensitive lists tell "fig" and "FIG" apart.
    TStringList C;
    // Set before the first Add so that the duplicate check compares with case. Under the default
    // comparison the second Add would throw, as "Fig" did above.
    C.SetCaseSensitive(true);
    C.SetSorted(true);
    C.SetDuplicates(dupError);
    C.Add("fig");
    EXPECT_NO_THROW(C.Add("FIG"));
    EXPECT_EQ(C.Count(), 2);
}

TEST(SortedStringList, FindAndOperationsNotAllowed) {
    TStringList L{"b", "d", "f"};
    L.SetSorted(true);
    // Starts at a value that is no index, so the 1 below can only have come from Find.
    int I = -1;
    EXPECT_TRUE(L.Find("D", I));
    EXPECT_EQ(I, 1);
    EXPECT_FALSE(L.Find("e", I));
    // "e" falls between "d" at 1 and "f" at 2, so Find answers false with 2, the place where
    // inserting keeps the order.
    EXPECT_EQ(I, 2); // where it would go
    EXPECT_FALSE(L.Find("a", I));
    EXPECT_EQ(I, 0);
    EXPECT_EQ(L.IndexOf("F"), 2);
    // Calls that choose a position themselves could break the sort order, so a sorted list refuses
    // them. The same Insert works once sorting is off.
    EXPECT_THROW(L.Insert(0, "z"), EListError);
    EXPECT_THROW(L.SetStrings(0, "z"), EListError);
    EXPECT_THROW(L.Exchange(0, 1), EListError);
    L.SetSorted(false);
    L.Insert(0, "z");
    EXPECT_EQ(L.Strings(0), "z");
    L.SetSorted(true); // sorting again on the way in
    EXPECT_EQ(Items(L), (std::vector<String>{"b", "d", "f", "z"}));
}

TEST(StringList, IndexErrorsNameTheIndex) {
    TStringList L{"a"};
    // With one string only index 0 is valid; -1 and 1 are its nearest neighbours on each side.
    for (int Bad : {-1, 1}) {
        try {
            (void)L.Strings(Bad);
            // Unlike FAIL, this does not return from the test, so the other index is still tried.
            ADD_FAILURE() << Bad;
        } catch (const EListError& E) {
            EXPECT_EQ(String(E.what()), "List index out of bounds (" + std::to_string(Bad) + ")");
        }
    }
    EXPECT_THROW(L.Delete(1), EListError);
    EXPECT_THROW(L.Insert(2, "x"), EListError);
    EXPECT_NO_THROW(L.Insert(1, "x")); // inserting at Count appends
}

TEST(StringList, DelimitedTextQuotesWhatNeedsQuotesAndReadsItBack) {
    struct Case {
        std::vector<String> Items;
        const char* Comma;
    };
    // A lone empty string has to be written as a pair of quotes, because empty text reads back as
    // an empty list (last case). Between two delimiters an empty string needs no quotes.
    const Case Cases[] = {
        {{"a", "b"}, "a,b"},
        {{"a b", "c"}, "\"a b\",c"},
        {{"x,y"}, "\"x,y\""},
        {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
        {{""}, "\"\""},
        {{"a", "", "b"}, "a,,b"},
        {{"tab\there"}, "\"tab\there\""},
        {{}, ""},
    };
    for (const Case& C : Cases) {
        TStringList L;
        for (const String& S : C.Items)
            L.Add(S);
        EXPECT_EQ(L.CommaText(), C.Comma);
        TStringList Back;
        Back.SetCommaText(L.CommaText());
        EXPECT_EQ(Items(Back), C.Items) << C.Comma;
    }
}

TEST(StringList, SetDelimitedTextSplitsAtBlanksUnlessStrict) {
    TStringList L;
    L.SetCommaText("one two, \"three four\" ,five,");
    // A blank separates like a comma, but blanks next to a comma add no empty item. The comma at
    // the end does open one more item, hence the fifth, empty string.
    EXPECT_EQ(Items(L), (std::vector<String>{"one", "two", "three four", "five", ""}));

    L.SetDelimiter(';');
    L.SetQuoteChar('\'');
    // In strict mode only ';' separates, so "a b" stays whole and " c " keeps its blanks. Quotes
    // still protect a delimiter, as in 'd;e'.
    L.SetStrictDelimiter(true);
    L.SetDelimitedText("a b; c ;'d;e'");
    EXPECT_EQ(Items(L), (std::vector<String>{"a b", " c ", "d;e"}));
    EXPECT_EQ(L.DelimitedText(), "a b; c ;'d;e'");
    EXPECT_EQ(L.CommaText(), "\"a b\",\" c \",d;e"); // CommaText keeps its own delimiter and quote
}

TEST(StringList, TextSplitsAtEveryLineBreakKind) {
    TStringList L;
    L.SetText("a\r\nb\nc\rd");
    // The pair \r\n counts as one break; taken as two it would put an empty string between "a" and
    // "b".
    EXPECT_EQ(Items(L), (std::vector<String>{"a", "b", "c", "d"}));
    L.SetText("x\n\ny\n");
    // A break ends a line rather than starting one: the last \n adds no empty string, while the
    // doubled one in the middle does. Text ends each line with \n, so it returns the input
    // unchanged.
    EXPECT_EQ(Items(L), (std::vector<String>{"x", "", "y"}));
    EXPECT_EQ(L.Text(), "x\n\ny\n");
}

TEST(StringList, NamesAndValues) {
    TStringList L;
    L.SetText("Database=demo\nUser=dba\nflag\nEmpty=");
    EXPECT_EQ(L.Names(0), "Database");
    // A line without '=' has no name, and ValueFromIndex below finds no value in it either.
    EXPECT_EQ(L.Names(2), "");
    EXPECT_EQ(L.Values("user"), "dba"); // names compare without case
    EXPECT_EQ(L.Values("missing"), "");
    EXPECT_EQ(L.ValueFromIndex(2), "");
    EXPECT_EQ(L.IndexOfName("EMPTY"), 3);
    // A known name has its line rewritten in place; an unknown one, such as "New" below, is
    // appended.
    L.SetValues("User", "sys");
    EXPECT_EQ(L.Strings(1), "User=sys");
    L.SetValues("New", "1");
    EXPECT_EQ(L.Strings(L.Count() - 1), "New=1");
    L.SetValues("Database", ""); // an empty value removes the line
    EXPECT_EQ(L.IndexOfName("Database"), -1);
    // Removing "Database" moved the following lines up, so index 0 is now the User line. The name
    // stays and only the value is replaced.
    L.SetValueFromIndex(0, "x");
    EXPECT_EQ(L.Strings(0), "User=x");
}

TEST(StringList, ObjectsTravelWithTheirStrings) {
    TObject A, B;
    TStringList L;
    L.AddObject("b", &B);
    L.AddObject("a", &A);
    // The strings went in as b, a. Sorting swaps them, and each object must move along: &A to
    // index 0 and &B to index 1.
    L.SetSorted(true);
    EXPECT_EQ(L.Objects(0), &A);
    EXPECT_EQ(L.IndexOfObject(&B), 1);
    TStringList Copy;
    Copy.Assign(&L);
    EXPECT_EQ(Copy.Objects(1), &B);
    EXPECT_EQ(Items(Copy), Items(L));
}

TEST(StringList, ChangeEventsOncePerUpdateBracket) {
    TStringList L;
    std::vector<String> Log;
    // Both handlers log the count at the moment they run, which proves the order: "changing" still
    // sees 0 strings, "change" already sees 1.
    L.SetOnChanging([&](TObject* Sender) {
        EXPECT_EQ(Sender, &L);
        Log.push_back("changing " + std::to_string(L.Count()));
    });
    L.SetOnChange([&](TObject*) { Log.push_back("change " + std::to_string(L.Count())); });
    L.Add("a");
    EXPECT_EQ(Log, (std::vector<String>{"changing 0", "change 1"}));
    Log.clear();
    L.BeginUpdate();
    // Brackets nest. The inner EndUpdate reports nothing, and the outer one sends a single
    // "change" for both adds, with the count gone from 1 to 3.
    L.BeginUpdate();
    L.Add("b");
    L.Add("c");
    L.EndUpdate();
    EXPECT_EQ(Log, (std::vector<String>{"changing 1"}));
    L.EndUpdate();
    EXPECT_EQ(Log, (std::vector<String>{"changing 1", "change 3"}));
    Log.clear();
    L.Clear();
    EXPECT_EQ(Log, (std::vector<String>{"changing 3", "change 0"}));
    Log.clear();
    L.Clear(); // nothing to clear, nothing to report
    EXPECT_TRUE(Log.empty());
}

TEST(StringList, AssignFromAnUnrelatedClassFails) {
    TStringList L{"kept"};
    TComponent C(nullptr);
    try {
        L.Assign(&C);
        FAIL() << "no exception";
    } catch (const EConvertError& E) {
        EXPECT_STREQ(E.what(), "Cannot assign a TComponent to a TStringList");
    }
    try {
        L.Assign(nullptr);
        FAIL() << "no exception";
    } catch (const EConvertError& E) {
        EXPECT_STREQ(E.what(), "Cannot assign a nil to a TStringList");
    }
    // Both refused assignments left the old content alone.
    EXPECT_EQ(L.Count(), 1);
}

TEST(StringList, StreamRoundTripDropsAByteOrderMark) {
    TStringList L{"\xC3\xA9t\xC3\xA9", "two"};
    TMemoryStream M;
    L.SaveToStream(M);
    // Saving leaves the position behind the written bytes, so it must go back to the start before
    // loading.
    M.SetPosition(0);
    TStringList Back;
    Back.LoadFromStream(M);
    EXPECT_EQ(Items(Back), Items(L));
    // The three leading bytes are the UTF-8 byte order mark, which must not end up in front of
    // "x". Back still holds the earlier strings, so this also shows that loading replaces the
    // content.
    TStringStream Bom("\xEF\xBB\xBF"
                      "x\ny");
    Back.LoadFromStream(Bom);
    EXPECT_EQ(Items(Back), (std::vector<String>{"x", "y"}));
}
