// Field data, positioned changes, long values and the executable side through every call form of the
// client library: generation 4 and 5 (module record in every call, no pool), 6, 7 to 9 (national
// text as 8-bit), 10 and 11, 12 and later (the insert's block is cleared first, another
// prepare-describe form).
#include <string>

#include "tests/asa/exec_Support.h"

namespace exectest {
namespace {

// Runs the same two scenarios once for each listed client library. The fixture connects with the
// library named by the parameter, checks its generation and creates table g with one row; the
// tests then change rows through a cursor, or execute statements directly, and read the results
// back. Nothing in the test bodies depends on the generation, so all libraries must give the same
// results.
struct TLibrary {
    const char* File;
    int Generation;
};
// Googletest finds this by argument lookup and shows the file name in failures instead of the raw
// bytes of the struct.
void PrintTo(const TLibrary& L, std::ostream* Os) {
    *Os << L.File;
}

class Generations : public TExecTest, public ::testing::WithParamInterface<TLibrary> {
protected:
    void SetUp() override {
        TExecTest::SetUp();
        if (HasFatalFailure()) return;
        Connect(GetParam().File);
        if (HasFatalFailure()) return;
        // Without this check the tests could pass while exercising a different call form from the
        // one they are listed under.
        ASSERT_EQ(Session->sql_lib_version, GetParam().Generation);
        Exec("create table g (id int primary key, v varchar(20), n nvarchar(20), l long varchar, b long "
             "binary)");
        Exec("insert into g values (1, 'one', 'uno', 'first', null)");
        Exec("commit");
    }
};

TEST_P(Generations, ModifyAppendDeleteAndLongValuesWorkInThisCallForm) {
    // 70000 is beyond an unsigned 16-bit length (65535) and 40000 beyond a signed one (32767), so
    // lengths of that width would not do.
    const String Long = PatternText(70000);
    const TBytes Bytes = PatternBytes(40000);
    auto SQL = NewChangeSQL();
    ASSERT_TRUE(SQL->OpenWrite("select id, v, n, l, b from g order by id", {})) << SQL->LastError();
    EXPECT_EQ(SQL->GetFieldValue("l").AsString(), "first");
    SQL->SetFieldValue("v", "changed");
    // The last character is two bytes in UTF-8, and the same two bytes must come back whichever
    // way the library carries national text.
    SQL->SetFieldValue("n", "caf\xC3\xA9");
    SQL->SetFieldValue("l", Long);
    ASSERT_TRUE(SQL->Modify()) << SQL->LastError();
    EXPECT_TRUE(SQL->Lock()) << SQL->LastError();
    // Starts the new row empty. The null check on v after the append shows that nothing of row 1
    // was carried over.
    SQL->Clear();
    SQL->SetFieldValue("id", 2);
    SQL->SetFieldValue("b", Variant::FromBytes(Bytes));
    ASSERT_TRUE(SQL->Append()) << SQL->LastError();
    // The appended row has become the current one.
    EXPECT_EQ(SQL->GetFieldValue("id").AsInteger(), 2);
    EXPECT_TRUE(SQL->IsFieldNull("v"));
    SQL->Close();

    auto Read = NewChangeSQL();
    ASSERT_TRUE(Read->OpenRead("select id, v, n, l, b from g order by id", {})) << Read->LastError();
    EXPECT_EQ(Read->GetFieldValue("v").AsString(), "changed");
    EXPECT_EQ(Read->GetFieldValue("n").AsString(), "caf\xC3\xA9");
    EXPECT_EQ(Read->GetFieldValue("l").AsString(), Long);
    ASSERT_TRUE(Read->Next());
    EXPECT_TRUE(Read->GetFieldValue("b").AsBytes() == Bytes);
    Read->Close();

    ASSERT_TRUE(SQL->OpenWrite("select id from g where id = 2", {})) << SQL->LastError();
    ASSERT_TRUE(SQL->Delete()) << SQL->LastError();
    SQL->Close();
    EXPECT_EQ(QueryValue(*Session, "select count(*) from g").AsInteger(), 1);
}

TEST_P(Generations, ExecuteImmediateExplainAndOutputsWorkInThisCallForm) {
    auto SQL = NewChangeSQL();
    ASSERT_TRUE(SQL->ExecuteImmediate("update g set v = 'imm' where id = 1")) << SQL->LastError();
    EXPECT_EQ(SQL->RowsProcessed(), 1);
    ASSERT_TRUE(SQL->Execute("update g set v = ? where id = ?", {"exec", 1})) << SQL->LastError();
    EXPECT_EQ(SQL->RowsProcessed(), 1);
    // No row has id 7: the statement is valid, but Execute answers false when it changes nothing.
    EXPECT_FALSE(SQL->Execute("update g set v = ? where id = ?", {"none", 7}));
    EXPECT_EQ(SQL->RowsProcessed(), 0);
    ASSERT_TRUE(SQL->OpenRead("select id, v from g", {})) << SQL->LastError();
    EXPECT_EQ(SQL->GetFieldValue("v").AsString(), "exec");
    EXPECT_FALSE(SQL->Explain().empty()) << SQL->LastError();
    SQL->Close();
    Exec("create procedure p(in a int, out b int) begin set b = a + 1 end");
    // Only the in parameter gets a value; the second marker is the out parameter, fetched by name
    // afterwards: 41 + 1 = 42.
    ASSERT_TRUE(SQL->Execute("call p(?, ?)", {41})) << SQL->LastError();
    EXPECT_EQ(SQL->GetOutVar("b").AsInteger(), 42);
}

INSTANTIATE_TEST_SUITE_P(CallForms, Generations,
                         ::testing::Values(TLibrary{"dbl40t.dll", 4}, TLibrary{"dbl50t.dll", 5},
                                           TLibrary{"dblib6.dll", 6}, TLibrary{"dblib9.dll", 9},
                                           TLibrary{"dblib10.dll", 10}, TLibrary{"dblib12.dll", 12},
                                           TLibrary{"dblib17.dll", 17}),
                         [](const auto& Info) {
                             // Test names may not contain the dot of a file name, so the number is
                             // used. It must differ between entries, as names have to be unique.
                             return "Generation" + std::to_string(Info.param.Generation);
                         });

} // namespace
} // namespace exectest
