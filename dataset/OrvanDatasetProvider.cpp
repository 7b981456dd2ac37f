// OrvanBasDS, provider support: what a data provider asks of the dataset (transactions around its
// batch, statements with parameters, key fields, parameters, update errors, applying records itself).
#include "core/OrvanSqlText.h"
#include "dataset/OrvanDataset.h"
#include "platform/db/DBConsts.h"
#include "platform/db/Params.h"

namespace orvan {

// Answers the calls a data provider makes while it works through a batch of updates. Two dataset
// flags bracket that work: flag 4 is up from the start of the provider's transaction to its end,
// flag 5 while one statement runs, and an exception lowers them too. Parameters are copied between
// the dataset's own FParams and FPSParams, the platform-typed list handed out. Statements run on
// an object of their own in the dataset's session, so they fall inside its transaction.
void TOrvanDataset::PSStartTransaction() {
    SetDBFlag(4, true);
    try {
        if (TOrvanSession* S = GetSession())
            S->StartTransaction();
    } catch (...) {
        SetDBFlag(4, false);
        throw;
    }
}

// Flag 4 comes down whether the commit or rollback succeeds or throws, and also when there is no
// session to tell.
void TOrvanDataset::PSEndTransaction(bool Commit) {
    try {
        if (TOrvanSession* S = GetSession()) {
            if (Commit)
                S->Commit();
            else
                S->Rollback();
        }
    } catch (...) {
        SetDBFlag(4, false);
        throw;
    }
    SetDBFlag(4, false);
}

bool TOrvanDataset::PSInTransaction() const {
    TOrvanSession* S = const_cast<TOrvanDataset*>(this)->GetSession();
    return S && S->InTransaction();
}

int TOrvanDataset::PSExecuteStatement(const String& ASQL, TParams* AParams, std::unique_ptr<TDataSet>* ResultSet) {
    if (ResultSet)
        DatabaseError(SProviderSQLNotSupported, this);
    std::vector<Variant> Values;
    if (AParams)
        for (int I = 0; I < AParams->Count(); ++I) {
            const TParam* P = AParams->Items(I);
            Values.push_back(P->IsNull() ? Null() : P->Value());
        }
    // With no parameters the value is Null, not an empty array, the same form GetParamValues
    // gives.
    const TOrvanVarValues VarValues{Values.empty() ? Null() : VarArrayOf(Values)};
    // Its own statement: the dataset's cursor, if open, stays where it is.
    std::unique_ptr<TOrvanSQL> Statement = CreateOrvanSQL();
    Statement->SetSession(GetSession());
    // The earlier state is kept so that an outer holder of flag 5 still has it after this call.
    const bool Held = SetDBFlag(5, true);
    int Rows = 0;
    try {
        // A warning (no row matched: 100) is no failure; the row count tells the provider the rest.
        if (!Statement->Execute(ASQL, VarValues) && Statement->LastErrorCode() <= 0)
            OrvanCheckError(Statement->LastError(), Statement->LastErrorCode() < 0 ? Statement->LastErrorCode() : -1);
        Rows = Statement->RowsProcessed();
    } catch (...) {
        // The statement goes first, so its clean-up still runs under flag 5.
        Statement.reset();
        if (!Held)
            SetDBFlag(5, false);
        throw;
    }
    Statement.reset();
    if (!Held)
        SetDBFlag(5, false);
    return Rows;
}

String TOrvanDataset::PSGetKeyFields() const {
    String Result = TDataSet::PSGetKeyFields();
    if (!Result.empty())
        return Result;
    // Used only when the base class names no keys: fields ID and LINE give "ID;LINE".
    for (const TField* Field : FKeyFields) {
        if (!Result.empty())
            Result += ';';
        Result += Field->FieldName();
    }
    return Result;
}

TParams* TOrvanDataset::PSGetParams() {
    // The list is rebuilt on each call, so items from an earlier call are gone.
    FPSParams->Clear();
    for (int I = 0; I < FParams->Count(); ++I) {
        const TOrvanParam* P = FParams->GetParam(I);
        TParamType Type = ptUnknown;
        switch (P->ParamType()) {
        case nptInput: Type = ptInput; break;
        case nptInputOutput: Type = ptInputOutput; break;
        case nptOutput: Type = ptOutput; break;
        case nptResult: Type = ptResult; break;
        default: break;
        }
        TParam* Item = FPSParams->CreateParam(ftUnknown, P->Name(), Type);
        Item->SetValue(P->Value());
    }
    return FPSParams.get();
}

void TOrvanDataset::PSSetParams(TParams* AParams) {
    // An empty or null list keeps the current values, but the dataset is closed either way.
    if (AParams && AParams->Count() > 0)
        FParams->Assign(AParams);
    Close();
}

void TOrvanDataset::PSReset() {
    TDataSet::PSReset();
    if (IsCursorOpen() && !GetStillInProc()) {
        RefreshCursor(nullptr, nullptr, bfCurrent);
        Resync({});
    }
}

std::unique_ptr<EUpdateError> TOrvanDataset::PSGetUpdateException(const Exception& E, const EUpdateError* Prev) {
    if (const auto* Failure = dynamic_cast<const EOrvanDatasetError*>(&E))
        return std::make_unique<EUpdateError>(Failure->Message(), String(), Failure->ErrorCode(),
                                              Prev ? Prev->ErrorCode() : 0, Failure->Message());
    return TDataSet::PSGetUpdateException(E, Prev);
}

bool TOrvanDataset::PSUpdateRecord(TUpdateKind UpdateKind, TDataSet* Delta) {
    if (!FOnUpdateRecord)
        return false;
    // A handler that leaves Action alone counts as not having applied the record.
    TUpdateAction Action = uaFail;
    FOnUpdateRecord(Delta, UpdateKind, Action);
    return Action == uaApplied;
}

} // namespace orvan
