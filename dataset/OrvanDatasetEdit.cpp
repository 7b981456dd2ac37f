// OrvanBasDS, editing and refresh: edits are written through the statement's positioned changes,
// each checked against the row as the server has it now, and every write re-runs the query so that
// the rows shown come from the server.
#include <algorithm>
#include <array>
#include <cstring>

#include <openssl/sha.h>

#include "core/OrvanBlob.h"
#include "dataset/OrvanDataset.h"
#include "platform/db/DBConsts.h"

namespace orvan {

namespace {

// SHA-256 of Size bytes at Data, through libcrypto.
std::array<std::uint8_t, 32> Sha256(const std::uint8_t* Data, std::size_t Size) {
    std::array<std::uint8_t, 32> Digest{};
    ::SHA256(Data, Size, Digest.data());
    return Digest;
}

// A size of zero or less counts as equal before the pointers are looked at, so a part the record
// does not have never shows as a change. With bytes to compare, a missing buffer counts as
// different.
bool SameBytes(const std::uint8_t* A, const std::uint8_t* B, int Size) {
    if (Size <= 0)
        return true;
    if (!A || !B)
        return false;
    return std::memcmp(A, B, static_cast<std::size_t>(Size)) == 0;
}

} // namespace

// Keeps a long value as its size and digest, so two states of a row can be compared without
// holding both copies. A value with no buffer is hashed over zero bytes, and a negative size is
// raised to 0, because cast to size_t it would become a huge length.
TOrvanDataset::TLongPrint TOrvanDataset::LongPrintOf(const TOrvanBlobStream& Blob) {
    TLongPrint P;
    P.Known = true;
    P.Size = Blob.BlobSize();
    const std::uint8_t* Bytes = Blob.BlobBuf();
    P.Digest = Sha256(Bytes ? Bytes : reinterpret_cast<const std::uint8_t*>(""),
                      Bytes ? static_cast<std::size_t>(std::max(P.Size, 0)) : 0);
    return P;
}

void TOrvanDataset::NoteLongValueRead(TRecordBuffer Buffer, const TField* Field,
                                      const TOrvanBlobStream& Blob) {
    // Only a read with the statement on the buffer's row tells what that row held.
    if (!Buffer || Buffer != ActiveBuffer() || State() == dsCalcFields || State() == dsInsert)
        return;
    // BlobIndex counts blob fields only and gives -1 for a field it does not find. The slot it
    // returns here must be the one CurrentLongPrints fills for the same field, since
    // LongValuesChanged compares slot by slot.
    const int Index = BlobIndex(Field);
    if (Index < 0 || Index >= FBlobCount)
        return;
    // The first long value read for this buffer creates its entry. Later reads find the vector
    // already at full size, so the prints noted for its other blob fields are kept.
    std::vector<TLongPrint>& Prints = FReadPrints[Buffer];
    Prints.resize(static_cast<std::size_t>(FBlobCount));
    Prints[static_cast<std::size_t>(Index)] = LongPrintOf(Blob);
}

// Works on the row the statement holds, so the caller must have moved to it and read it first. It
// also clears streams with unsent writes, which is why InternalPost copies those away beforehand.
// With Only given, just the fields whose print is Known there are loaded.
std::vector<TOrvanDataset::TLongPrint> TOrvanDataset::CurrentLongPrints(const std::vector<TLongPrint>* Only) {
    std::vector<TLongPrint> Prints(static_cast<std::size_t>(FBlobCount));
    TOrvanSQL& S = *OrvanSQL();
    int Index = 0;
    for (int I = 0; I < Fields().Count() && Index < FBlobCount; ++I) {
        TField* Field = Fields().Fields(I);
        if (!Field->IsBlob())
            continue;
        TLongPrint& P = Prints[static_cast<std::size_t>(Index)];
        const bool Wanted = !Only || (static_cast<std::size_t>(Index) < Only->size() &&
                                      (*Only)[static_cast<std::size_t>(Index)].Known);
        // The slot advances before a field can be skipped, so that slots keep matching BlobIndex.
        // With fields ID, Memo, Name and Photo, Memo has slot 0 and Photo slot 1, even when Memo
        // is not wanted.
        ++Index;
        if (!Wanted || Field->FieldKind() != fkData || Field->FieldNo() <= 0)
            continue;
        // Field numbers start at 1 and null indicators at 0. A null is a known state of its own,
        // recorded without loading anything from the server.
        if (S.CurrNullsBuffer() && S.GetNullIndicator(S.CurrNullsBuffer(), Field->FieldNo() - 1)) {
            P.Known = true;
            P.Null = true;
            continue;
        }
        TOrvanBlobStream* Blob = S.BlobManager().BlobByName(Field->FieldName());
        // The server's value, not one written here.
        if (Blob->IsDirty())
            Blob->Clear();
        (void)Blob->Size(); // loads the value
        P = LongPrintOf(*Blob);
    }
    return Prints;
}

// A slot that is not Known on both sides says nothing and is passed over. Two nulls are equal
// whatever their size and digest, while a null against an empty value is a change.
bool TOrvanDataset::LongValuesChanged(const std::vector<TLongPrint>& Was,
                                      const std::vector<TLongPrint>& Now) {
    for (std::size_t I = 0; I < Was.size() && I < Now.size(); ++I) {
        const TLongPrint& A = Was[I];
        const TLongPrint& B = Now[I];
        if (!A.Known || !B.Known)
            continue;
        if (A.Null != B.Null || (!A.Null && (A.Size != B.Size || A.Digest != B.Digest)))
            return true;
    }
    return false;
}

void TOrvanDataset::DoBeforeEdit() {
    // Dropped at the start of each edit, so a check that failed in an earlier one does not let
    // this one skip its own. InternalEdit takes its unchecked branch only when it runs again after
    // a failure without this step in between.
    FRowChangedMode = false;
    TDataSet::DoBeforeEdit();
}

// Leaves behind what InternalPost compares the server's row with: FEditSnapshot for the record and
// null bytes, FEditPrints for the long values.
void TOrvanDataset::InternalEdit() {
    TRecordBuffer Rec = ActiveBuffer();
    if (!Rec)
        return;
    TOrvanSQL& S = *OrvanSQL();
    if (FRowChangedMode) {
        // The application chose to go ahead on its copy: what it overwrites is the row the failed
        // check read, which the statement still holds.
        FEditSnapshot.assign(static_cast<std::size_t>(FRecordSize + FNullsBufSize), 0);
        // The snapshot was sized and zeroed first, so even if the statement has no buffer it keeps
        // the length InternalPost tests for.
        if (FRecordSize > 0 && S.CurrBuffer())
            std::memcpy(FEditSnapshot.data(), S.CurrBuffer(), static_cast<std::size_t>(FRecordSize));
        if (FNullsBufSize > 0 && S.CurrNullsBuffer())
            std::memcpy(FEditSnapshot.data() + FRecordSize, S.CurrNullsBuffer(),
                        static_cast<std::size_t>(FNullsBufSize));
        FEditPrints = FBlobCount > 0 ? CurrentLongPrints(nullptr) : std::vector<TLongPrint>();
        return;
    }
    const int Row = BookmarkRow(Rec);
    FEditPrints.clear();
    // Without a row number there is no row to read again, so the check is passed over and only the
    // snapshot is taken. InternalPost makes the same test.
    if (Row != -1) {
        Check(S.MoveTo(Row));
        Check(S.Curr());
        bool Changed = !SameBytes(S.CurrBuffer(), Rec, FRecordSize) ||
                       !SameBytes(S.CurrNullsBuffer(), Rec + FNullsBufferOfs, FNullsBufSize);
        // The row keeps only the first bytes of a long value: every long value is taken whole here,
        // for the post to compare, and those the record was read with are compared now.
        if (!Changed && FBlobCount > 0) {
            FEditPrints = CurrentLongPrints(nullptr);
            // A long value that was not read with this record has no print to compare here. It is
            // still covered from now until the post, through FEditPrints.
            const auto Read = FReadPrints.find(Rec);
            Changed = Read != FReadPrints.end() && LongValuesChanged(Read->second, FEditPrints);
        }
        if (Changed) {
            // DatabaseError throws, so the flag has to be set before it for a repeated
            // InternalEdit to see it.
            FEditPrints.clear();
            FRowChangedMode = true;
            DatabaseError(_SOrvanRowChanged, this);
        }
    }
    // The null bytes follow the record bytes directly, unlike in the buffer, where they start at
    // FNullsBufferOfs. With a record of 100 bytes and 12 null bytes, the snapshot has 112 and its
    // nulls start at 100.
    FEditSnapshot.assign(Rec, Rec + FRecordSize);
    FEditSnapshot.insert(FEditSnapshot.end(), Rec + FNullsBufferOfs, Rec + FNullsBufferOfs + FNullsBufSize);
    // With the cached copies gone, a blob stream opened during the edit reads a non-null value
    // through the statement rather than from the cache.
    ClearBlobCache(Rec);
}

// The order matters: required fields, then the comparison with the server's row, then the copy of
// the record into the statement's buffers, then the change itself and the query run again. The
// comparison needs the server's bytes in the same buffers the copy overwrites.
void TOrvanDataset::InternalPost() {
    TDataSet::InternalPost(); // required fields
    TRecordBuffer Rec = ActiveBuffer();
    TOrvanSQL& S = *OrvanSQL();
    const bool Editing = State() == dsEdit;
    if (Editing) {
        // The row may have changed between the edit's check and now; a positioned update would
        // overwrite that change without a word.
        const int Row = BookmarkRow(Rec);
        // An empty snapshot, as InternalCancel or a finished post leaves it, fails the size test
        // unless the record itself has no bytes, and then nothing is compared.
        if (Row != -1 && FEditSnapshot.size() == static_cast<std::size_t>(FRecordSize + FNullsBufSize)) {
            // Reading the row again empties the statement's blob streams; what the edit wrote through
            // them must still go with the update.
            struct TWritten {
                TOrvanBlobStream* Stream;
                TBytes Bytes;
                int Size;
                bool Null;
            };
            std::vector<TWritten> Written;
            for (int I = 0; I < S.BlobManager().Count(); ++I) {
                TOrvanBlobStream* B = S.BlobManager().Items(I);
                if (B->IsDirty()) {
                    const std::uint8_t* P = B->BlobBuf();
                    Written.push_back({B, P ? TBytes(P, P + B->BlobSize()) : TBytes(), B->BlobSize(), B->IsNull()});
                }
            }
            Check(S.MoveTo(Row));
            Check(S.Curr());
            // Compared while the streams still hold the server's values. Once the loop below has
            // put the edit's bytes back, the edit's own text would count as somebody else's
            // change.
            const bool LongChanged =
                !FEditPrints.empty() && LongValuesChanged(FEditPrints, CurrentLongPrints(nullptr));
            // Restored before the error can be raised, so a refused post leaves the written long
            // values in their streams.
            for (TWritten& W : Written) {
                W.Stream->Truncate();
                W.Stream->SetBlobBuf(std::move(W.Bytes), W.Size);
                W.Stream->SetIsNull(W.Null);
            }
            // The snapshot is compared, not Rec, because Rec already holds the new values. If a
            // column was 10 at the edit and is now 12 in Rec, a server value of 10 passes and 11
            // raises the error.
            if (LongChanged || !SameBytes(S.CurrBuffer(), FEditSnapshot.data(), FRecordSize) ||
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
            // The statement's buffers hold the edit's values at this point, so the query is run
            // again before the error goes on. The snapshot and prints are kept, as the lines
            // clearing them are not reached.
            RefreshCursor(nullptr, nullptr, bfCurrent);
            throw;
        }
        FEditSnapshot.clear();
        FEditPrints.clear();
        RefreshCursor(nullptr, nullptr, bfCurrent);
    } else {
        Check(S.Append());
        // A record flagged bfEOF was added at the end, so the cursor falls back to the last row
        // instead of the current position.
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
        bool Changed = !SameBytes(S.CurrBuffer(), Rec, FRecordSize) ||
                       !SameBytes(S.CurrNullsBuffer(), Rec + FNullsBufferOfs, FNullsBufSize);
        // Of the long values, those the record was read with.
        if (const auto Read = FReadPrints.find(Rec); !Changed && Read != FReadPrints.end())
            Changed = LongValuesChanged(Read->second, CurrentLongPrints(&Read->second));
        if (Changed)
            DatabaseError(_SOrvanRowChanged, this);
    }
    Check(S.Delete());
    RefreshCursor(nullptr, nullptr, bfCurrent);
}

void TOrvanDataset::InternalCancel() {
    FEditSnapshot.clear();
    FEditPrints.clear();
    // Values written through the blob streams live outside the record buffer, so they have to be
    // dropped separately.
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
    // The new row's bytes are copied out first, because RefreshCursor closes the statement and
    // then needs them to look the row up.
    TRecordBuffer Temp = TempBuffer();
    if (FRecordSize > 0 && S.CurrBuffer())
        std::memcpy(Temp, S.CurrBuffer(), static_cast<std::size_t>(FRecordSize));
    if (FNullsBufSize > 0 && S.CurrNullsBuffer())
        std::memcpy(Temp + FNullsBufferOfs, S.CurrNullsBuffer(), static_cast<std::size_t>(FNullsBufSize));
    RefreshCursor(&FKeyFields, Temp, Flag);
}

void TOrvanDataset::RefreshCursor(const std::vector<TField*>* Keys, TRecordBuffer Buffer, TBookmarkFlag Flag) {
    // Taken before the statement is closed. Record numbers start at 1 and statement rows at 0, so
    // record 8 gives 7; after a delete, that is the place the following row moves up to.
    const int Target = Flag == bfCurrent ? GetRecNo() - 1 : 0;
    TOrvanSQL& S = *OrvanSQL();
    HookAfterClose(false);
    S.Close();
    HookAfterClose(true);
    GetCursor(true);
    if (Keys && Buffer) {
        (void)S.MoveToLast();
        // The search begins at the end of the result. If there is no row there or none matches the
        // keys, Flag decides the position below.
        if (S.Prev() && LocateRecordForKey(*Keys, Buffer, false, false, false, false, true, true, true, false))
            return;
    }
    switch (Flag) {
    case bfCurrent:
        (void)S.MoveToFirst();
        // Starts from the nearer end when the row count can be used. With 1000 rows, a target of
        // 800 is above 500 and is approached from the last row, while 100 is approached from the
        // first.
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

// Fills the fields SynchronizeCursor uses to find an inserted row again. The catalog is asked
// through a statement of its own, so the dataset's open result is not disturbed.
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
                    // Trailing blanks are cut, since a padded name would not match a field.
                    // Columns without a field in this dataset are left out.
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
    // Reached also when the catalog was not asked at all, or named no column that has a field
    // here.
    if (FKeyFields.empty())
        for (int I = 0; I < Fields().Count(); ++I) {
            TField* Field = Fields().Fields(I);
            // Only stored fields can be compared with the statement's rows.
            if (Field->FieldKind() == fkData && Field->FieldNo() > 0 && !Field->IsBlob())
                FKeyFields.push_back(Field);
        }
}

} // namespace orvan
