// TAsaStoredProc on the bundled engine: parameters described from the catalog (IN, OUT, INOUT and a
// function's result), ExecProc filling the outputs, Open and Resume walking a procedure's result sets,
// owner.name procedures, and the resumable open of procedures whose outputs precede a RESULT clause.
#include <gtest/gtest.h>

#include <vector>

#include "tests/asa/datasets_Support.h"

namespace {

using namespace orvan;

class DatasetProc : public dstest::TDatasetTest {
protected:
    void SetUp() override {
        TDatasetTest::SetUp();
        Exec("create table t (id int primary key, name varchar(20))");
        Exec("insert into t values (1, 'one'), (2, 'two'), (3, 'three')");
        Exec("create procedure io(in a int, inout b varchar(20), out c int) begin set b = b || '!'; "
             "set c = a * 2; end");
        Exec("create procedure sets(in lim int) begin select id from t where id <= lim order by id; "
             "select name, id from t where id > lim order by id desc; end");
        Exec("create function twice(in x int) returns int begin return x * 2; end");
        Exec("commit");
    }
    std::unique_ptr<TAsaStoredProc> Proc(const String& Name) {
        auto P = std::make_unique<TAsaStoredProc>();
        P->SetSession(Session.get());
        P->SetStoredProcName(Name);
        return P;
    }
};

TEST_F(DatasetProc, ParametersComeFromTheCatalogAndExecProcFillsTheOutputs) {
    struct TWant {
        const char* Name;
        TOrvanParamType Type;
        TOrvanParamDataType DataType;
    };
    struct TCase {
        const char* Proc;
        std::vector<TWant> Params;
        const char* Call;
    } Cases[] = {
        {"io", {{"a", nptInput, ntInteger}, {"b", nptInputOutput, ntString}, {"c", nptOutput, ntInteger}},
         "call io(:a,:b,:c)"},
        {"DBA.io", {{"a", nptInput, ntInteger}, {"b", nptInputOutput, ntString}, {"c", nptOutput, ntInteger}},
         "call DBA.io(:a,:b,:c)"},
        {"twice", {{"x", nptInput, ntInteger}, {"", nptResult, ntInteger}}, " = call twice(:x)"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Proc);
        auto P = Proc(C.Proc);
        P->Prepare();
        ASSERT_EQ(P->ParamCount(), static_cast<int>(C.Params.size()));
        String Result;
        for (int I = 0; I < P->ParamCount(); ++I) {
            const TOrvanParam* Got = P->Params()->GetParam(I);
            EXPECT_EQ(Got->ParamType(), C.Params[I].Type) << I;
            EXPECT_EQ(Got->DataType(), C.Params[I].DataType) << I;
            if (Got->ParamType() == nptResult)
                Result = Got->Name();
            else
                EXPECT_EQ(Got->Name(), C.Params[I].Name);
        }
        EXPECT_EQ(TrimRight(P->Text()), (Result.empty() ? String() : ":" + Result) + C.Call);
        P->UnPrepare();
        if (Result.empty()) {
            P->ParamByName("a")->SetAsInteger(21);
            P->ParamByName("b")->SetAsString("hi");
            P->ExecProc();
            EXPECT_EQ(P->ParamByName("b")->AsString(), "hi!");
            EXPECT_EQ(P->ParamByName("c")->AsInteger(), 42);
        } else {
            P->ParamByName("x")->SetAsInteger(8);
            P->ExecProc();
            EXPECT_EQ(P->ParamByName(Result)->AsInteger(), 16);
        }
        EXPECT_FALSE(P->Active());
        EXPECT_EQ(P->DBFlags(), 0);
    }
}

TEST_F(DatasetProc, OpenAndResumeWalkEveryResultSet) {
    auto P = Proc("sets");
    P->Prepare();
    P->ParamByName("lim")->SetAsInteger(1);
    P->Open();
    std::vector<std::vector<String>> Sets;
    for (;;) {
        Sets.emplace_back();
        for (P->First(); !P->Eof(); P->Next()) {
            String Row;
            for (int I = 0; I < P->FieldCount(); ++I)
                Row += (I ? "," : "") + P->Fields().Fields(I)->AsString();
            Sets.back().push_back(Row);
        }
        EXPECT_FALSE(P->CanModify()) << "a procedure's result is read-only";
        P->Resume();
        if (!P->Active())
            break;
        ASSERT_LT(Sets.size(), 5u);
    }
    EXPECT_EQ(Sets, (std::vector<std::vector<String>>{{"1"}, {"three,3", "two,2"}}));
    EXPECT_FALSE(P->Prepared()) << "past the last result set the call is done";
    EXPECT_EQ(P->DBFlags(), 0);
}

// Outputs declared before a RESULT clause (even "out" in a comment) make the open resumable; a
// procedure without one opens as the library describes it; a procedure the catalog does not know
// (another owner's name) needs nothing.
TEST_F(DatasetProc, AnOutputBeforeTheResultClauseMakesTheOpenResumable) {
    Exec("create procedure late(in a int, out b int) result(x int) begin set b = a + 1; select a as x; end");
    Exec("create procedure noted(in a int) /* out */ result(x int) begin select a as x; end");
    Exec("create procedure plain(in a int) result(x int) begin select a as x; end");
    Exec("commit");
    struct TCase {
        const char* Name;
        bool Late;
    } Cases[] = {{"late", true}, {"DBA.late", true}, {"noted", true}, {"plain", false}, {"nobody.late", false}};
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        auto P = Proc(C.Name);
        EXPECT_EQ(P->SPNeedsLateDescribe(), C.Late);
        if (String(C.Name).find("nobody") != String::npos)
            continue;
        P->Prepare();
        P->ParamByName("a")->SetAsInteger(5);
        P->Open();
        EXPECT_TRUE(P->AsaSQL().Resumable());
        EXPECT_EQ(P->FieldByName("x")->AsInteger(), 5);
        P->Close();
    }
}

} // namespace

namespace {

// IN, INOUT and OUT arguments and two result sets in one procedure: the outputs come back from a run,
// an open walks the result sets and leaves the outputs as they were (an open hands none back).
TEST_F(DatasetProc, AProcedureWithArgumentsOfEveryDirectionAndTwoResultSets) {
    Exec("create procedure everything(in a int, inout b varchar(20), out c int) begin set b = b || '!'; "
         "set c = a * 2; select id from t where id <= a order by id; "
         "select name from t where id > a order by id; end");
    Exec("commit");
    auto P = Proc("everything");
    P->Prepare();
    ASSERT_EQ(P->ParamCount(), 3);
    P->ParamByName("a")->SetAsInteger(1);
    P->ParamByName("b")->SetAsString("x");
    P->ParamByName("c")->SetAsInteger(7);
    P->Open();
    std::vector<String> Rows;
    for (int Set = 0; P->Active(); ++Set) {
        ASSERT_LT(Set, 3);
        for (P->First(); !P->Eof(); P->Next())
            Rows.push_back(std::to_string(Set) + ":" + P->Fields().Fields(0)->AsString());
        EXPECT_EQ(P->ParamByName("c")->AsInteger(), 7) << "an open hands back no output: c keeps its value";
        EXPECT_EQ(P->ParamByName("b")->AsString(), "x");
        P->Resume();
    }
    EXPECT_EQ(Rows, (std::vector<String>{"0:1", "1:two", "1:three"}));
    P->ExecProc();
    EXPECT_EQ(P->ParamByName("b")->AsString(), "x!");
    EXPECT_EQ(P->ParamByName("c")->AsInteger(), 2);
    // Opened again after a run, the outputs keep the run's values.
    P->ParamByName("b")->SetAsString("y");
    P->Open();
    EXPECT_EQ(P->ParamByName("c")->AsInteger(), 2);
    P->Close();
}

} // namespace

namespace {

// The generated call writes plain names as they are and every other name as a quoted identifier, so
// a name is always a name: a procedure named with a space or a quote runs, and a name written as SQL
// runs nothing.
TEST_F(DatasetProc, TheCallNamesTheProcedureAsAnIdentifier) {
    Exec("create procedure \"my proc\"(in a int, out b int) begin set b = a + 1; end");
    Exec("create procedure \"it\"\"s\"(in a int, out b int) begin set b = a + 2; end");
    Exec("commit");
    struct TCase {
        const char* Name;
        const char* Call;
        int B; // b after ExecProc with a = 10; 0: the call is refused
    } Cases[] = {
        {"io", "call io(:a,:b,:c)", 0},
        {"my proc", "call \"my proc\"(:a,:b)", 11},
        {"DBA.my proc", "call DBA.\"my proc\"(:a,:b)", 11},
        {"it\"s", "call \"it\"\"s\"(:a,:b)", 12},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        auto P = Proc(C.Name);
        P->Prepare();
        EXPECT_EQ(TrimRight(P->Text()), C.Call);
        if (C.B == 0)
            continue;
        P->ParamByName("a")->SetAsInteger(10);
        P->UnPrepare();
        P->ExecProc();
        EXPECT_EQ(P->ParamByName("b")->AsInteger(), C.B);
    }
    for (const char* Name : {"io(1,'',2); drop table t; --", "x\"(1); drop table t; --"}) {
        SCOPED_TRACE(Name);
        auto P = Proc(Name);
        EXPECT_THROW(P->ExecProc(), EOrvanDatasetError);
    }
    EXPECT_EQ(Int("select count(*) from t"), 3);
    const struct {
        const char* Name;
        const char* Quoted;
    } Names[] = {{"p_1", "p_1"}, {"@x#$", "@x#$"}, {"1p", "\"1p\""}, {"a b", "\"a b\""}, {"", "\"\""},
                 {"a\"b", "\"a\"\"b\""}, {"a;b", "\"a;b\""}};
    for (const auto& N : Names)
        EXPECT_EQ(AsaQuoteIdentifier(N.Name), N.Quoted) << N.Name;
}

} // namespace
