// The provider defaults of a dataset.
#include "platform/db/DBConsts.h"
#include "platform/db/DataSet.h"
#include "platform/db/IndexDefs.h"
#include "platform/db/Params.h"

namespace orvan {

// Answers a provider's requests on behalf of a dataset that runs no SQL: both execute calls end in
// a database error, while the key list and update errors are built from the dataset's own fields
// and the exception passed in.
int TDataSet::PSExecuteStatement(const String&, TParams*, std::unique_ptr<TDataSet>*) {
    DatabaseError(SProviderSQLNotSupported, this);
}

void TDataSet::PSExecute() {
    DatabaseError(SProviderExecuteNotSupported, this);
}

String TDataSet::PSGetKeyFields() const {
    String Result;
    for (int I = 0; I < FFields->Count(); ++I) {
        TField* Field = FFields->Fields(I);
        if (Field->ProviderFlags().Contains(pfInKey)) {
            // The separator precedes each name but the first, so no key fields gives an empty
            // string.
            if (!Result.empty())
                Result += ';';
            Result += Field->FieldName();
        }
    }
    return Result;
}

std::unique_ptr<EUpdateError> TDataSet::PSGetUpdateException(const Exception& E, const EUpdateError* Prev) {
    // Only the previous error code is replaced, with 0 when Prev is null.
    if (const auto* Update = dynamic_cast<const EUpdateError*>(&E))
        return std::make_unique<EUpdateError>(Update->Message(), Update->Context(), Update->ErrorCode(),
                                              Prev ? Prev->ErrorCode() : 0, Update->OriginalMessage());
    return std::make_unique<EUpdateError>(E.Message(), String(), 0, Prev ? Prev->ErrorCode() : 0, E.Message());
}

} // namespace orvan
