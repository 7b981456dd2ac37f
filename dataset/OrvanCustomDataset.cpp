// OrvanBasDS, query datasets: ExecSQL and the provider operations of a dataset over SQL text.
#include "dataset/OrvanCustomDataset.h"

#include "core/OrvanSqlText.h"
#include "platform/db/IndexDefs.h"

namespace orvan {

// Flag 2 opens the session if no other flag holds it. Clearing it as the last flag unprepares the
// statement and closes the session again, on the failure path as well, so a failed run keeps
// nothing open.
void TOrvanCustomDataset::ExecSQL() {
    CheckInactive();
    SetDBFlag(2, true);
    try {
        CreateCursor(false);
    } catch (...) {
        SetDBFlag(2, false);
        throw;
    }
    SetDBFlag(2, false);
}

String TOrvanCustomDataset::PSGetTableName() const {
    return OrvanGetTableNameFromSQL(Text());
}

void TOrvanCustomDataset::PSSetCommandText(const String& CommandText) {
    if (!CommandText.empty())
        SQL().SetText(CommandText);
}

std::unique_ptr<TIndexDef> TOrvanCustomDataset::PSGetDefaultOrder() {
    std::unique_ptr<TIndexDef> Result = TOrvanDataset::PSGetDefaultOrder();
    if (Result || IndexFields().Count() == 0)
        return Result;
    String Fields, Desc;
    for (int I = 0; I < IndexFields().Count(); ++I) {
        const TOrvanIndexDef* Def = IndexFields().Items(I);
        // Each column joins one of two ';' lists: index columns A ascending, B descending and C
        // ascending give Fields "A;C" and descending fields "B".
        String& List = Def->Descending() ? Desc : Fields;
        if (!List.empty())
            List += ';';
        List += Def->Name();
    }
    Result = std::make_unique<TIndexDef>(nullptr, String(), Fields, TIndexOptions{});
    Result->SetDescFields(Desc);
    return Result;
}

} // namespace orvan
