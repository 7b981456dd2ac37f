// OrvanBasDS, editing and refresh: edits are written through the statement's positioned changes,
// each checked against the row as the server has it now, and every write re-runs the query so that
// the rows shown come from the server.
#include <cstring>

#include "dataset/OrvanDataset.h"
#include "platform/db/DBConsts.h"

namespace orvan {

namespace {

bool SameBytes(const std::uint8_t* A, const std::uint8_t* B, int Size) {
    if (Size <= 0)
        return true;
    if (!A || !B)
        return false;
    return std::memcmp(A, B, static_cast<std::size_t>(Size)) == 0;
}

} // namespace

void TOrvanDataset::DoBeforeEdit() {
    FRowChangedMode = false;
    TDataSet::DoBeforeEdit();
}

void TOrvanDataset::InternalEdit() {
    TRecordBuffer Rec = ActiveBuffer();
    if (!Rec)
        return;
    TOrvanSQL& S = *OrvanSQL();
    if (FRowChangedMode) {
        // The application chose to go ahead on its copy: what it overwrites is the row the failed
        // check read, which the statement still holds.
        FEditSnapshot.assign(static_cast<std::size_t>(FRecordSize + FNullsBufSize), 0);
        if (FRecordSize > 0 && S.CurrBuffer())
            std::memcpy(FEditSnapshot.data(), S.CurrBuffer(), static_cast<std::size_t>(FRecordSize));
        if (FNullsBufSize > 0 && S.CurrNullsBuffer())
            std::memcpy(FEditSnapshot.data() + FRecordSize, S.CurrNullsBuffer(),
                        static_cast<std::size_t>(FNullsBufSize));
        return;
    }
    const int Row = BookmarkRow(Rec);
    if (Row != -1) {
        Check(S.MoveTo(Row));
        Check(S.Curr());
        if (!SameBytes(S.CurrBuffer(), Rec, FRecordSize) ||
            !SameBytes(S.CurrNullsBuffer(), Rec + FNullsBufferOfs, FNullsBufSize)) {
            FRowChangedMode = true;
            DatabaseError(_SOrvanRowChanged, this);
        }
    }
    FEditSnapshot.assign(Rec, Rec + FRecordSize);
    FEditSnapshot.insert(FEditSnapshot.end(), Rec + FNullsBufferOfs, Rec + FNullsBufferOfs + FNullsBufSize);
    ClearBlobCache(Rec);
}

void TOrvanDataset::InternalPost() {
    TDataSet::InternalPost(); // required fields
    TRecordBuffer Rec = ActiveBuffer();
    TOrvanSQL& S = *OrvanSQL();
    const bool Editing = State() == dsEdit;
    if (Editing) {
        // The row may have changed between the edit's check and now; a positioned update would
        // overwrite that change without a word.
        const int Row = BookmarkRow(Rec);
        if (Row != -1 && FEditSnapshot.size() == static_cast<std::size_t>(FRecordSize + FNullsBufSize)) {
            Check(S.MoveTo(Row));
            Check(S.Curr());
            if (!SameBytes(S.CurrBuffer(), FEditSnapshot.data(), FRecordSize) ||
                !SameBytes(S.CurrNullsBuffer(), FEditSnapshot.data() + FRecordSize, FNullsBufSize))
                DatabaseError(_SOrvanRowChanged, this);
        }
    }
    if (FRecordSize > 0 && S.CurrBuffer())
        std::memcpy(S.CurrBuffer(), Rec, static_cast<std::size_t>(FRecordSize));
    if (FNullsBufSize > 0 && S.CurrNullsBuffer())
        std::memcpy(S.CurrNullsBuffer(), Rec + FNullsBufferOfs, static_cast<std::size_t>(FNullsBufSize));
    if (Editing) {
        try {
            Check(S.Modify());
        } catch (const EOrvanDatasetError&) {
            RefreshCursor(nullptr, nullptr, bfCurrent);
            throw;
        }
        FEditSnapshot.clear();
        RefreshCursor(nullptr, nullptr, bfCurrent);
    } else {
        Check(S.Append());
        SynchronizeCursor(GetBookmarkFlag(Rec) == bfEOF);
    }
}

void TOrvanDataset::InternalAddRecord(TRecordBuffer Buffer, bool Append) {
    TOrvanSQL& S = *OrvanSQL();
    if (FRecordSize > 0 && S.CurrBuffer())
        std::memcpy(S.CurrBuffer(), Buffer, static_cast<std::size_t>(FRecordSize));
    if (FNullsBufSize > 0 && S.CurrNullsBuffer())
        std::memcpy(S.CurrNullsBuffer(), Buffer + FNullsBufferOfs, static_cast<std::size_t>(FNullsBufSize));
    Check(S.Append());
    SynchronizeCursor(Append);
}

void TOrvanDataset::InternalDelete() {
    CheckCanModify();
    TOrvanSQL& S = *OrvanSQL();
    // A positioned delete removes whatever row stands at the position now: the row shown must
    // still be there as it was.
    if (TRecordBuffer Rec = ActiveBuffer(); Rec && BookmarkRow(Rec) != -1) {
        Check(S.MoveTo(BookmarkRow(Rec)));
        Check(S.Curr());
        if (!SameBytes(S.CurrBuffer(), Rec, FRecordSize) ||
            !SameBytes(S.CurrNullsBuffer(), Rec + FNullsBufferOfs, FNullsBufSize))
            DatabaseError(_SOrvanRowChanged, this);
    }
    Check(S.Delete());
    RefreshCursor(nullptr, nullptr, bfCurrent);
}

void TOrvanDataset::InternalCancel() {
    FEditSnapshot.clear();
    OrvanSQL()->BlobManager().ClearBlobs();
}

void TOrvanDataset::InternalRefresh() {
    if (GetStillInProc())
        DatabaseError(_SOrvanStoredProcRefresh, this);
    RefreshCursor(nullptr, nullptr, bfCurrent);
}

void TOrvanDataset::SynchronizeCursor(bool Appended) {
    const TBookmarkFlag Flag = Appended ? bfEOF : bfCurrent;
    if (!FSyncInserts) {
        RefreshCursor(nullptr, nullptr, Flag);
        return;
    }
    TOrvanSQL& S = *OrvanSQL();
    TRecordBuffer Temp = TempBuffer();
    if (FRecordSize > 0 && S.CurrBuffer())
        std::memcpy(Temp, S.CurrBuffer(), static_cast<std::size_t>(FRecordSize));
    if (FNullsBufSize > 0 && S.CurrNullsBuffer())
        std::memcpy(Temp + FNullsBufferOfs, S.CurrNullsBuffer(), static_cast<std::size_t>(FNullsBufSize));
    RefreshCursor(&FKeyFields, Temp, Flag);
}

void TOrvanDataset::RefreshCursor(const std::vector<TField*>* Keys, TRecordBuffer Buffer, TBookmarkFlag Flag) {
    const int Target = Flag == bfCurrent ? GetRecNo() - 1 : 0;
    TOrvanSQL& S = *OrvanSQL();
    HookAfterClose(false);
    S.Close();
    HookAfterClose(true);
    GetCursor(true);
    if (Keys && Buffer) {
        (void)S.MoveToLast();
        if (S.Prev() && LocateRecordForKey(*Keys, Buffer, false, false, false, false, true, true, true, false))
            return;
    }
    switch (Flag) {
    case bfCurrent:
        (void)S.MoveToFirst();
        if (FIsLast)
            (void)S.MoveToLast();
        else if (IsSequenced() && S.RowCount() / 2 < Target)
            (void)S.MoveToLast();
        (void)S.MoveTo(Target);
        break;
    case bfBOF:
        (void)S.MoveToFirst();
        break;
    default:
        (void)S.MoveToLast();
        break;
    }
}

void TOrvanDataset::UpdateKeyFields() {
    FKeyFields.clear();
    if (!ComponentState().Contains(csDesigning) && FSyncInserts && GetCanModify()) {
        try {
            std::unique_ptr<TOrvanSQL> Keys = CreateOrvanSQL();
            Keys->SetSession(GetSession());
            const String Table = OrvanSQL()->TableName();
            const String Query = QueryUniqueFields();
            if (!Table.empty() && !Query.empty()) {
                for (bool Row = Keys->OpenRead(Query, {VarArrayOf({Variant(Table)})}); Row; Row = Keys->Next()) {
                    const String Name = TrimRight(Keys->GetFieldValue(Variant(String("column_name"))).AsString());
                    if (TField* Field = FindField(Name))
                        FKeyFields.push_back(Field);
                }
                Keys->Close();
            }
            Keys->SetSession(nullptr);
        } catch (const Exception&) {
            // Without the catalog's answer every field is the key.
            FKeyFields.clear();
        }
    }
    if (FKeyFields.empty())
        for (int I = 0; I < Fields().Count(); ++I) {
            TField* Field = Fields().Fields(I);
            // Only stored fields can be compared with the statement's rows.
            if (Field->FieldKind() == fkData && Field->FieldNo() > 0 && !Field->IsBlob())
                FKeyFields.push_back(Field);
        }
}

} // namespace orvan
