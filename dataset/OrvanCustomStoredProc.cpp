// OrvanBasDS, stored-procedure datasets: parameter discovery from the catalog, the generated call,
// ExecProc and the output values filled back.
#include "dataset/OrvanCustomStoredProc.h"

#include "core/OrvanStrUtil.h"
#include "platform/db/DBConsts.h"
#include "platform/rtl/TypInfo.h"

namespace orvan {

TOrvanParamDataType OrvanCatalogParamType(int DomainId) {
    switch (DomainId) {
    case 1: case 2: case 19: case 21: case 22: return ntInteger;
    case 3: case 4: case 5: case 27: return ntFloat;
    case 6: return ntDate;
    case 7: case 8: case 9: case 32: case 33: case 34: case 35: return ntString;
    case 10: case 36: return ntMemo;
    case 11: case 28: return ntBinary;
    case 12: return ntBlob;
    case 13: return ntDateTime;
    case 14: return ntTime;
    case 20: case 23: return ntInt64;
    case 24: case 30: return ntBoolean;
    // A domain number not listed still yields a parameter in CreateParamDesc, only one without a
    // known data type.
    default: return ntUnknown;
    }
}

void TOrvanCustomStoredProc::SetProcName(const String& Value) {
    if (ComponentState().Contains(csReading)) {
        FProcName = Value;
        return;
    }
    CheckInactive();
    if (Value == FProcName)
        return;
    FProcName = Trim(Value);
    SetPrepared(false);
    // The empty list is what sends the next preparation to the catalog: SetPrepared calls
    // CreateParamDesc only when there are no parameters.
    Params()->Clear();
    SQL().Clear();
}

void TOrvanCustomStoredProc::ExecProc() {
    CheckInactive();
    // Flag 3 holds the session during the run, and clearing it as the last flag also unprepares
    // the call. An earlier Prepare holds flag 1, so the preparation then survives.
    SetDBFlag(3, true);
    try {
        CreateCursor(false);
    } catch (...) {
        SetDBFlag(3, false);
        throw;
    }
    SetDBFlag(3, false);
}

void TOrvanCustomStoredProc::CopyParams(TOrvanParams* Value) {
    if (!Value)
        return;
    // Parameters already present are copied without touching the server or the preparation.
    if (Prepared() || Params()->Count() > 0) {
        Value->Assign(Params());
        return;
    }
    // In query mode SetPrepared looks the parameters up but skips PrepareSQL, so the call itself
    // is not prepared just to learn its parameters.
    SetQueryMode(true);
    try {
        Prepare();
        Value->Assign(Params());
        UnPrepare();
    } catch (...) {
        SetQueryMode(false);
        throw;
    }
    SetQueryMode(false);
}

void TOrvanCustomStoredProc::SetParamsList(const TOrvanParams* Value) {
    CheckInactive();
    if (!Value)
        return;
    if (Prepared()) {
        // The list is exchanged while unprepared because Prepare generates the call text from it.
        // If Value is empty, Prepare reads the catalog instead.
        UnPrepare();
        Params()->Assign(Value);
        Prepare();
    } else {
        Params()->Assign(Value);
    }
}

void TOrvanCustomStoredProc::CreateCursor(bool GenHandle) {
    if (FProcName.empty())
        DatabaseError(_SOrvanNoStoredProcName, this);
    // The base version's test for empty SQL lines cannot be made here, since the call text comes
    // into being only inside SetPrepared.
    SetPrepared(true);
    GetCursor(GenHandle);
}

void TOrvanCustomStoredProc::GetCursor(bool GenHandle) {
    TOrvanDataset::GetCursor(GenHandle);
    // Output values are read after every successful run, with or without a cursor, which includes
    // the re-run made by RefreshParams.
    GetResults();
}

void TOrvanCustomStoredProc::GetResults() {
    TOrvanSQL& S = *OrvanSQL();
    for (int I = 0; I < Params()->Count(); ++I) {
        TOrvanParam* P = Params()->GetParam(I);
        const TOrvanParamType Type = P->ParamType();
        if (Type != nptInputOutput && Type != nptOutput && Type != nptResult)
            continue;
        // A parameter the statement did not return keeps the value it had.
        if (S.VariablesExecOut().IndexOf(P->Name()) < 0)
            continue;
        const Variant Value = S.GetOutVar(P->Name());
        if ((P->DataType() == ntBinary || P->DataType() == ntBlob) && VarIsArray(Value)) {
            TBytes Bytes;
            // The array counts from 0: a high bound of 2 gives three bytes, and -1 gives none.
            for (int K = 0; K <= VarArrayHighBound(Value, 1); ++K)
                Bytes.push_back(static_cast<std::uint8_t>(VarArrayGet(Value, {K}).AsInteger()));
            P->SetBlobData(Bytes.data(), static_cast<int>(Bytes.size()));
        } else {
            P->SetAsVariant(Value);
        }
    }
}

void TOrvanCustomStoredProc::CreateParamDesc() {
    std::unique_ptr<TOrvanSQL> Catalog = CreateOrvanSQL();
    Catalog->SetSession(GetSession());
    String Owner, Name = FProcName;
    // "hr.pay.calc" splits into owner "hr" and name "pay.calc"; without a dot the owner stays
    // empty.
    const auto Dot = FProcName.find('.');
    if (Dot != String::npos) {
        Owner = Trim(FProcName.substr(0, Dot));
        Name = FProcName.substr(Dot + 1);
    }
    // The order is fixed by QuerySPParamList: the procedure name first, then the owner, which is
    // added only when the query text has a parameter for it.
    std::vector<Variant> Values{Variant(Trim(Name))};
    if (!Owner.empty())
        Values.push_back(Variant(Owner));
    // OrvanCheckError throws only for codes below zero, so a failed open that carries no such code
    // is reported as -1.
    if (!Catalog->Open(QuerySPParamList(Owner), TOrvanVarValues{VarArrayOf(Values)}, true))
        OrvanCheckError(Catalog->LastError(), Catalog->LastErrorCode() < 0 ? Catalog->LastErrorCode() : -1);
    while (Catalog->Next()) {
        const String ParmName = TrimRight(Catalog->GetFieldValue("parm_name").AsString());
        const int Direction = Catalog->GetFieldValue("parm_type").AsInteger();
        const TOrvanParamDataType Type = OrvanCatalogParamType(Catalog->GetFieldValue("data_type").AsInteger());
        // Rows outside the range of directions are passed over, which also keeps the cast below
        // within the enumeration.
        if (Direction <= 0 || Direction > nptResult)
            continue;
        TOrvanParam* P = Params()->CreateParam(ParmName);
        P->SetAlias(ParmName);
        P->SetDataType(Type);
        P->SetParamType(static_cast<TOrvanParamType>(Direction));
    }
    // A fetch that failed is an error, not the end of the list.
    if (Catalog->LastErrorCode() < 0)
        OrvanCheckError(Catalog->LastError(), Catalog->LastErrorCode());
    Catalog->Close();
    Catalog.reset();
    SetServerParams();
}

// Inputs "@a" and "@b" with a result "@r" give the argument text ":a,:b" and the result text ":r".
// Parameters without a direction are left out here and refused later by PrepareSQL.
void TOrvanCustomStoredProc::SetServerParams() {
    String ParamText, ResultText;
    for (int I = 0; I < Params()->Count(); ++I) {
        const TOrvanParam* P = Params()->GetParam(I);
        String Name = P->Alias();
        if (!Name.empty() && Name[0] == '@')
            Name.erase(0, 1);
        if (P->ParamType() == nptResult)
            ResultText = ":" + Name;
        else if (P->ParamType() != nptUnknown) {
            if (!ParamText.empty())
                ParamText += ',';
            ParamText += ":" + Name;
        }
    }
    SQL().Clear();
    if (!FProcName.empty())
        BuildSPCallStatement(ResultText, ParamText);
}

// Both checks run before the server sees the call. CopyParams does not come through here, because
// query mode skips this step.
void TOrvanCustomStoredProc::PrepareSQL(const String& SQLText) {
    int Results = 0;
    for (int I = 0; I < Params()->Count(); ++I) {
        const TOrvanParam* P = Params()->GetParam(I);
        if (P->ParamType() == nptUnknown)
            DatabaseErrorFmt(_SOrvanNoParameterType, {P->Alias()}, this);
        if (P->ParamType() == nptResult)
            ++Results;
    }
    if (Results > 1)
        DatabaseError(_SOrvanTooManyResultProcParams, this);
    TOrvanDataset::PrepareSQL(SQLText);
}

// The base version would disconnect and rebuild the parameters from the text. Here the text is
// generated from the parameters, in the middle of SetPrepared, so neither may happen.
void TOrvanCustomStoredProc::QueryChanged() {
    SetTextOnly();
}

// --- published properties -----------------------------------------------------------------------------

namespace {
// Stored with forms and data modules: the procedure's name besides what every dataset of the layer
// stores (its parameters with their types, directions and values among them).
const TClassInfo* const StoredProcRegistered =
    TPublish<TOrvanCustomStoredProc, TOrvanDataset>()
        .Property("StoredProcName", &TOrvanCustomStoredProc::StoredProcName, &TOrvanCustomStoredProc::SetStoredProcName)
        .Register();
} // namespace

} // namespace orvan
