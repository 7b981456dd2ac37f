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
