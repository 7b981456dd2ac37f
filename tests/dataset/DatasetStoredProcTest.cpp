// The stored-procedure dataset on the bundled engine: parameters found in the catalog (by name, or
// by owner and name), the generated call with the name quoted, ExecProc with output, in/out and
// result parameters filled back, and the checks made before a call is prepared.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/rtl/DataModule.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/TypInfo.h"
#include "tests/asa/AsaTestSupport.h"
#include "tests/support/AsaTestDataset.h"
#include "DsBackend.h"

using namespace orvan;

namespace {

using test::TAsaTestStoredProc;

// The test procedure as a form stores it.
class TStoredTestProc : public TAsaTestStoredProc {
public:
    explicit TStoredTestProc(TComponent* AOwner) : TAsaTestStoredProc(AOwner) {}
    // Destroying is called while the object is still a TStoredTestProc. Once the base destructors
    // run, its dynamic type is no longer this class.
    ~TStoredTestProc() override { Destroying(); }
};
// The registration runs during static initialization, ahead of the tests, so the class name met in
// a stored text can be turned back into an object.
const TClassInfo* const StoredProcTestRegistered =
    TPublish<TStoredTestProc, TOrvanCustomStoredProc>("TStoredTestProc").Register();

// Makes a fresh database with one procedure that has an in, an inout and an out parameter, one
// function with a result, and a table that serves only to show that no name was run as SQL.
class TProcedures {
public:
    explicit TProcedures(const String& Library = "dblib17.dll") {
        File = Dir.File(asatest::UniqueName("sp") + ".db");
        if (asatest::CreateDatabase(File) != 0)
            throw Exception("the database could not be made");
        Session = asatest::NewDbaSession(File, stServer, Library);
        Session->Open();
        if (!Session->Connected())
            throw Exception("no connection: " + Session->LastError());
        Exec("create table t (id int primary key)");
        // For a = 21 and b = 'hi' the procedure gives b = 'hi!' and c = 42. Because b is both read
        // and written, running it again with the same list appends another mark.
        Exec("create procedure p_io(in a int, inout b varchar(20), out c int) begin set b = b || '!'; "
             "set c = a * 2; end");
        Exec("create function f_twice(in x int) returns int begin return x * 2; end");
        Exec("commit");
    }
    // Only negative codes throw; warnings pass.
    void Exec(const String& SQL) {
        const int Code = asatest::ExecImm(*Session, SQL);
        if (Code < 0)
            throw Exception(SQL + ": SQLCODE " + std::to_string(Code));
    }
    // The dataset is returned unprepared and holds a plain pointer to the session, so it must be
    // destroyed before the fixture.
    std::unique_ptr<TAsaTestStoredProc> Proc(const String& Name) {
        auto P = std::make_unique<TAsaTestStoredProc>();
        P->SetSession(Session.get());
        P->SetStoredProcName(Name);
        return P;
    }

    // Reverse destruction ends the session before the directory with its database file is removed.
    asatest::TTempDir Dir;
    String File;
    std::unique_ptr<TAsaSession> Session;
};

// The procedure tests through each client-library generation.
class DatasetStoredProcOn : public ::testing::TestWithParam<dstest::TBackend> {};
INSTANTIATE_TEST_SUITE_P(Generations, DatasetStoredProcOn, ::testing::ValuesIn(dstest::EngineBackends()),
                         dstest::BackendName());

TEST_P(DatasetStoredProcOn, FindsTheParametersAndFillsOutputsBack) {
    TProcedures F(GetParam().Library);
    auto P = F.Proc("p_io");
    // No parameter was declared, so the three checked below come from the database's catalog, in
    // the order of the procedure's declaration.
    P->Prepare();
    ASSERT_EQ(P->ParamCount(), 3);
    struct Want {
        const char* Name;
        TOrvanParamType Type;
        TOrvanParamDataType DataType;
    } Wants[] = {{"a", nptInput, ntInteger}, {"b", nptInputOutput, ntString}, {"c", nptOutput, ntInteger}};
    for (int I = 0; I < 3; ++I) {
        EXPECT_EQ(P->Params()->GetParam(I)->Name(), Wants[I].Name);
        EXPECT_EQ(P->Params()->GetParam(I)->ParamType(), Wants[I].Type) << Wants[I].Name;
        EXPECT_EQ(P->Params()->GetParam(I)->DataType(), Wants[I].DataType) << Wants[I].Name;
    }
    // The text comes from a list of lines and can end in a line break, which TrimRight takes off
    // before the comparison.
    EXPECT_EQ(TrimRight(P->Text()), "call p_io(:a,:b,:c)");
    // The parameters outlive UnPrepare, so values can be given by name afterwards. ExecProc then
    // starts from an unprepared dataset, prepares it for the run and leaves it unprepared.
    P->UnPrepare();

    P->ParamByName("a")->SetAsInteger(21);
    P->ParamByName("b")->SetAsString("hi");
    P->ExecProc();
    EXPECT_EQ(P->ParamByName("c")->AsInteger(), 42);
    EXPECT_EQ(P->ParamByName("b")->AsString(), "hi!");
    EXPECT_EQ(P->DBFlags(), 0) << "the session is held for the run only";
    EXPECT_FALSE(P->Prepared());

    // Later runs use the parameters as they are.
    P->ParamByName("a")->SetAsInteger(5);
    P->ExecProc();
    EXPECT_EQ(P->ParamByName("c")->AsInteger(), 10);
    EXPECT_EQ(P->ParamByName("b")->AsString(), "hi!!");
}

TEST_P(DatasetStoredProcOn, AFunctionsResultGoesToItsResultParameter) {
    TProcedures F(GetParam().Library);
    auto P = F.Proc("f_twice");
    P->Prepare();
    // The result parameter is found by its type, since its name is chosen by the lookup and not by
    // the function's declaration. Exactly one must exist before ResultName is used in the checks
    // below.
    int Results = 0;
    String ResultName;
    for (int I = 0; I < P->ParamCount(); ++I)
        if (P->Params()->GetParam(I)->ParamType() == nptResult) {
            ++Results;
            ResultName = P->Params()->GetParam(I)->Name();
        }
    ASSERT_EQ(Results, 1) << P->Text();
    EXPECT_EQ(TrimRight(P->Text()), ":" + ResultName + " = call f_twice(:x)");
    P->UnPrepare();
    P->ParamByName("x")->SetAsInteger(7);
    P->ExecProc();
    EXPECT_EQ(P->ParamByName(ResultName)->AsInteger(), 14);
}

TEST_P(DatasetStoredProcOn, TheOwnerRestrictsTheLookupAndANameIsNeverReadAsSQL) {
    TProcedures F(GetParam().Library);
    // Blanks around the owner are ignored, and a wrong owner finds nothing even though p_io
    // exists. The last two names carry a double and a single quote, which would end a quoted name
    // or a string if they were pasted into a statement as they are. They must simply match no
    // procedure.
    struct Case {
        const char* Name;
        int Params;
    } Cases[] = {{"DBA.p_io", 3}, {" DBA .p_io", 3}, {"nobody.p_io", 0}, {"no_such_proc", 0},
                 {"p_io\"(1,2,3); drop table t; --", 0}, {"x'; drop table t; --.p_io", 0}};
    for (const Case& C : Cases) {
        auto P = F.Proc(C.Name);
        TOrvanParams Copy;
        // Copying the parameters of a dataset that was not prepared looks them up in the catalog,
        // then leaves it unprepared with the session released.
        P->CopyParams(&Copy);
        EXPECT_EQ(Copy.Count(), C.Params) << C.Name;
        EXPECT_FALSE(P->Prepared()) << C.Name;
        EXPECT_EQ(P->DBFlags(), 0) << C.Name;
        if (C.Params == 0) {
            EXPECT_THROW(P->ExecProc(), EOrvanDatasetError) << C.Name << ": an unknown procedure";
        }
    }
    // Had the drop in either name been run, this count would fail.
    EXPECT_NO_THROW((void)dstest::EngineValue(*F.Session, "select count(*) from t")) << "the table is still there";
}

TEST_P(DatasetStoredProcOn, WhatIsCheckedBeforeACall) {
    TProcedures F(GetParam().Library);
    auto Empty = F.Proc("");
    try {
        Empty->ExecProc();
        ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& E) {
        EXPECT_EQ(E.Message(), "Empty or missing Stored Procedure name");
    }
    EXPECT_EQ(Empty->DBFlags(), 0);

    auto P = F.Proc("p_io");
    TOrvanParams List;
    P->CopyParams(&List);
    // Index 2 is c. With its type taken away the call cannot be built, and the error has to name
    // that parameter. The session must be released after this failure too.
    List.GetParam(2)->SetParamType(nptUnknown);
    P->SetParamsList(&List);
    try {
        P->Prepare();
        ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& E) {
        EXPECT_NE(E.Message().find("No parameter type for parameter 'c'"), std::string::npos) << E.Message();
    }
    EXPECT_EQ(P->DBFlags(), 0);

    // Now both a and c are results. A call has room for one result in front of it, so Prepare
    // refuses the list.
    List.GetParam(2)->SetParamType(nptResult);
    List.GetParam(0)->SetParamType(nptResult);
    P->SetParamsList(&List);
    EXPECT_THROW(P->Prepare(), EDatabaseError);

    // A list given to a prepared dataset replaces its own and is prepared again.
    auto Q = F.Proc("p_io");
    Q->Prepare();
    TOrvanParams Two;
    Q->CopyParams(&Two);
    delete Two.GetParam(2); // a parameter leaves its list when freed
    Q->SetParamsList(&Two);
    // Giving the list did not leave the dataset unprepared, and the call was built anew from the
    // two parameters that remain.
    EXPECT_TRUE(Q->Prepared());
    EXPECT_EQ(Q->ParamCount(), 2);
    EXPECT_EQ(TrimRight(Q->Text()), "call p_io(:a,:b)");

    // A new name empties the parameters and the call.
    Q->UnPrepare();
    Q->SetStoredProcName("f_twice");
    EXPECT_EQ(Q->ParamCount(), 0);
    EXPECT_TRUE(Q->SQL().Text().empty());
}

TEST(DatasetStoredProc, TravelsWithItsFormWithItsNameAndParameters) {
    TDataModule Module(nullptr);
    Module.SetName("Data");
    // The module owns the components created with it, so nothing here deletes them.
    auto* Proc = new TStoredTestProc(&Module);
    Proc->SetName("Proc");
    // The quotes and the blank in the name check that it is stored and read back character for
    // character.
    Proc->SetStoredProcName("DBA.\"add it\"");
    TOrvanParam* A = Proc->Params()->CreateParam("a");
    A->SetParamType(nptInput);
    A->SetAsInteger(7);
    TOrvanParam* Sum = Proc->Params()->CreateParam("total");
    Sum->SetParamType(nptInputOutput);
    Sum->SetAsFloat(2.5);
    TOrvanParam* Result = Proc->Params()->CreateParam("Result");
    Result->SetParamType(nptResult);
    Result->SetAsString("");
    const String Text = ComponentToText(&Module);
    EXPECT_NE(Text.find("StoredProcName = 'DBA.\"add it\"'"), String::npos) << Text;
    EXPECT_NE(Text.find("Params.Data = {"), String::npos) << Text;

    TDataModule Loaded(nullptr);
    TextToComponent(Text, &Loaded);
    // The cast gives null both for a missing component and for one of another class, so the
    // assertion covers both.
    auto* Back = dynamic_cast<TStoredTestProc*>(Loaded.FindComponent("Proc"));
    ASSERT_NE(Back, nullptr);
    EXPECT_EQ(Back->StoredProcName(), "DBA.\"add it\"");
    EXPECT_TRUE(Back->Params()->IsEqual(*Proc->Params())) << "the stored name does not empty the stored parameters";
    EXPECT_EQ(Back->Params()->ParamByName("total")->ParamType(), nptInputOutput);
    EXPECT_EQ(Back->Params()->ParamByName("Result")->ParamType(), nptResult);
    // Writing the loaded module again must give the same text, which also catches a property that
    // the separate checks above do not look at.
    EXPECT_EQ(ComponentToText(&Loaded), Text);
}

} // namespace
