// Parameter lists (values, types, directions, ParseSQL, AssignValues) and index definitions.
#include <gtest/gtest.h>

#include "platform/db/IndexDefs.h"
#include "platform/db/Params.h"

namespace orvan::test {
namespace {

// Turns an expected failure into a value: it runs Action and returns the message of the Exception
// raised, or "no error" if none is, so a single EXPECT_EQ checks both that the call fails and with
// which text.
template <class F> String ErrorOf(F&& Action) {
    try {
        Action();
    } catch (const Exception& E) {
        return E.what();
    }
    return "no error";
}

// Params lists one entry per marker in order of appearance, so a name used twice is expected
// twice.
struct ParseCase {
    const char* Name;
    const char* SQL;
    const char* Parsed;
    std::vector<String> Params;
};

class ParamsParseSQL : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParamsParseSQL, FindsTheParametersOutsideQuotesAndComments) {
    const ParseCase& C = GetParam();
    TParams Params;
    EXPECT_EQ(Params.ParseSQL(C.SQL, true), C.Parsed);
    std::vector<String> Names;
    for (int I = 0; I < Params.Count(); ++I) {
        Names.push_back(Params[I]->Name());
        // The SQL text gives a name and nothing else, so a parsed parameter starts as an input
        // without a value until the caller binds one.
        EXPECT_EQ(Params[I]->ParamType(), ptInput);
        EXPECT_FALSE(Params[I]->Bound());
    }
    EXPECT_EQ(Names, C.Params);
    // Without DoCreate the list stays as it was.
    TParams Kept;
    Kept.CreateParam(ftInteger, "x", ptInput);
    Kept.ParseSQL(C.SQL, false);
    EXPECT_EQ(Kept.Count(), 1);
}

// In DoubleColonIsAColon the pair in "a::int" shrinks to one colon and yields no parameter, while
// ":b" still becomes "?". In LoneColon no name follows the colon, so the text comes back
// unchanged. A doubled quote, as in 'it''s :x', does not end the string, so ":x" stays text.
const ParseCase ParseCases[] = {
    {"Plain", "select * from t where a = :a and b > :B_2", "select * from t where a = ? and b > ?", {"a", "B_2"}},
    {"Repeated", "where a = :p or b = :p", "where a = ? or b = ?", {"p", "p"}},
    {"QuotedStringsStay", "where s = ':not' and t = :yes", "where s = ':not' and t = ?", {"yes"}},
    {"DoubledQuoteInString", "where s = 'it''s :x' and t = :y", "where s = 'it''s :x' and t = ?", {"y"}},
    {"QuotedIdentifier", "select \":a\" from t where x = :\"my param\"", "select \":a\" from t where x = ?",
     {"my param"}},
    {"Comments", "select 1 -- :c\n/* :d */ from t where x = :e", "select 1 -- :c\n/* :d */ from t where x = ?",
     {"e"}},
    {"DoubleColonIsAColon", "select a::int, :b", "select a:int, ?", {"b"}},
    {"LoneColon", "select ':' || x from t where y = : ", "select ':' || x from t where y = : ", {}},
};

// gtest needs these names to be unique and made of letters, digits and underscores, which limits
// what a new case may put in Name.
INSTANTIATE_TEST_SUITE_P(Texts, ParamsParseSQL, ::testing::ValuesIn(ParseCases),
                         [](const ::testing::TestParamInfo<ParseCase>& Info) { return String(Info.param.Name); });

TEST(ParamLists, ValuesTypesAndLookupByName) {
    TParams Params;
    // Declared as ftUnknown so that the first value decides the type: 42 makes it ftInteger below.
    TParam* Id = Params.CreateParam(ftUnknown, "Id", ptInput);
    TParam* Name = Params.CreateParam(ftString, "Name", ptInputOutput);
    EXPECT_TRUE(Id->IsNull());
    EXPECT_FALSE(Id->Bound());
    Id->SetValue(42);
    EXPECT_EQ(Id->DataType(), ftInteger);
    EXPECT_TRUE(Id->Bound());
    EXPECT_EQ(Id->AsString(), "42");
    Name->SetAsString("x");
    // Lookup ignores case. For a missing name FindParam returns null, while ParamByName raises.
    EXPECT_EQ(Params.ParamByName("name")->AsString(), "x");
    EXPECT_EQ(Params.FindParam("none"), nullptr);
    EXPECT_EQ(ErrorOf([&] { Params.ParamByName("none"); }), "Parameter 'none' not found");
    // Names are separated by semicolons and the values come back as an array in the order asked
    // for, so element 0 is the 42 of Id.
    Variant Both = Params.ParamValues("ID;NAME");
    ASSERT_TRUE(Both.IsArray());
    EXPECT_EQ(Both.GetElement(0).AsInteger(), 42);
    // Clear sets a null that counts as a given value: unlike the new parameter above, which is
    // null and not bound, this one stays bound.
    Id->Clear();
    EXPECT_TRUE(Id->IsNull());
    EXPECT_TRUE(Id->Bound());
    Id->SetAsDateTime(36526.5);
    EXPECT_EQ(Id->DataType(), ftDateTime);
    EXPECT_EQ(Id->Value().VarType(), varDate);
    // Changing the type converts the value it holds.
    Name->SetAsString("12");
    Name->SetDataType(ftInteger);
    EXPECT_EQ(Name->Value().VarType(), varInteger);
    EXPECT_EQ(Name->AsInteger(), 12);
    // The list holds two parameters, so 2 is the first index past the end.
    EXPECT_EQ(ErrorOf([&] { Params.Items(2); }), "List index out of bounds (2)");
}

TEST(ParamLists, AssignValuesCopiesByNameAndKeepsDirections) {
    TParams Target;
    Target.CreateParam(ftUnknown, "A", ptInput);
    Target.CreateParam(ftUnknown, "B", ptOutput);
    TParams Source;
    Source.CreateParam(ftUnknown, "b", ptInput)->SetAsInteger(2);
    Source.CreateParam(ftUnknown, "C", ptInput)->SetAsInteger(3);
    // Matching ignores case, so the source's "b" fills the target's "B". "A" has no counterpart
    // and stays null, and "C" is not added because only parameters the target already has are
    // filled.
    Target.AssignValues(Source);
    EXPECT_TRUE(Target.ParamByName("A")->IsNull());
    EXPECT_EQ(Target.ParamByName("B")->AsInteger(), 2);
    EXPECT_EQ(Target.ParamByName("B")->ParamType(), ptOutput);
    // The name takes the source's spelling while the direction stays ptOutput; lookups by "B"
    // still work because they ignore case.
    EXPECT_EQ(Target.ParamByName("B")->Name(), "b");
    EXPECT_EQ(Target.FindParam("C"), nullptr);

    TParams Copy;
    Copy.Assign(&Target);
    EXPECT_TRUE(Copy.IsEqual(Target));
    // Changing the copy must make the lists differ, which proves that Assign gave it parameters of
    // its own.
    Copy.ParamByName("A")->SetAsInteger(1);
    EXPECT_FALSE(Copy.IsEqual(Target));
    EXPECT_EQ(Target.Count(), 2);
}

TEST(IndexDefinitions, FindAnIndexForFields) {
    TIndexDefs Defs;
    Defs.Add("PK", "ID", {ixPrimary, ixUnique});
    Defs.Add("ByName", "LAST; FIRST", {ixCaseInsensitive});
    Defs.Add("ByDate", "DATE;ID", {ixDescending});
    EXPECT_EQ(Defs.Count(), 3);
    EXPECT_EQ(Defs.Find("byname")->Fields(), "LAST; FIRST");
    EXPECT_EQ(ErrorOf([&] { Defs.Find("none"); }), "Index 'none' not found");
    // Uniqueness ignores case as Find does, otherwise "pk" and "PK" would answer to the same
    // lookup.
    EXPECT_EQ(ErrorOf([&] { Defs.Add("pk", "X", {}); }), "Duplicate index name 'pk'");

    // A request matches an index whose list begins with the same fields, whatever their case or
    // the spaces after a semicolon: "LAST;FIRST" finds "LAST; FIRST".
    const std::pair<const char*, const char*> Cases[] = {
        {"ID", "PK"}, {"last", "ByName"}, {"LAST;FIRST", "ByName"}, {"date", "ByDate"}, {"DATE;ID", "ByDate"},
    };
    for (const auto& [Fields, Index] : Cases) {
        TIndexDef* Def = Defs.GetIndexForFields(Fields, false);
        ASSERT_NE(Def, nullptr) << Fields;
        EXPECT_EQ(Def->Name(), Index) << Fields;
    }
    EXPECT_EQ(Defs.GetIndexForFields("FIRST", false), nullptr) << "only leading fields count";
    // With true as second argument only indexes with ixCaseInsensitive qualify, so ID finds
    // nothing although PK starts with it, and LAST still finds ByName.
    EXPECT_EQ(Defs.GetIndexForFields("ID", true), nullptr) << "PK is not case-insensitive";
    EXPECT_EQ(Defs.GetIndexForFields("LAST", true)->Name(), "ByName");
    EXPECT_EQ(ErrorOf([&] { Defs.FindIndexForFields("NONE"); }), "Index 'NONE' not found");

    int Updates = 0;
    TIndexDefs Lazy;
    // The updater fills the list on demand. The first Update runs it and marks the list as
    // updated, so the second one does nothing.
    Lazy.SetUpdater([&](TIndexDefs& D) {
        ++Updates;
        D.Add("I", "A", {});
    });
    Lazy.Update();
    Lazy.Update();
    EXPECT_EQ(Updates, 1);
    Lazy.SetUpdated(false);
    // Emptied before the next Update because the updater adds "I" again, and a name already in the
    // list is refused. The count of 1 then shows that the updater ran a second time.
    Lazy.Clear();
    Lazy.Update();
    EXPECT_EQ(Lazy.Count(), 1);
    TIndexDefs Copy;
    Copy.Assign(Defs);
    EXPECT_EQ(Copy.Count(), 3);
    EXPECT_TRUE(Copy.Items(0)->Options().Contains(ixPrimary));
}

} // namespace
} // namespace orvan::test
