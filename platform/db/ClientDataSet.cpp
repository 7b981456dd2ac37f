// TClientDataSet: records in memory, the record-buffer contract over them, the change log and the
// reconciling of a provider's results. The file format is in ClientDataSetFile.cpp.
#include "platform/db/ClientDataSet.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "platform/db/DBConsts.h"
#include "platform/db/Params.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/TypInfo.h"

namespace orvan {

// --- blob streams ---------------------------------------------------------------------------------

// Collects what is written and, when it is freed, stores it as a new content of the record's slot:
// the content the slot held before stays, so the change log and a cancelled edit still find it.
class TClientDataSet::TBlobWriter : public TBytesStream {
public:
    // Initial is the content the stream starts with: the old value for bmReadWrite, nothing for
    // bmWrite. Slot is a raw pointer into a record, so the stream must be freed before that
    // record's buffer is freed or moved.
    TBlobWriter(TClientDataSet& DS, TField* Field, std::uint8_t* Slot, TBytes Initial, TRecordBuffer Mirror)
        : TBytesStream(std::move(Initial)), FDS(DS), FField(Field), FSlot(Slot), FMirror(Mirror) {}
    // This is where the write takes effect. The bytes are appended to FBlobs and the slot gets
    // their index: with four contents stored, the new one gets handle 4. Earlier entries are not
    // overwritten, so older handles keep their meaning.
    ~TBlobWriter() override {
        FDS.FBlobs->push_back(Bytes());
        auto Handle = static_cast<std::int32_t>(FDS.FBlobs->size() - 1);
        // Empty content is stored as NULL: the flag byte is 0, and readers then ignore the handle
        // behind it.
        FSlot[0] = Bytes().empty() ? 0 : 1;
        std::memcpy(FSlot + 1, &Handle, 4);
        if (FMirror)
            std::memcpy(FDS.SlotOf(FMirror, FField->FieldNo()), FSlot, 5);
        // A destructor must not let an exception out, so one raised by a change handler ends here;
        // the slot has been written by then. New values of a delta send no event, as in
        // SetFieldData.
        try {
            if (FDS.State() != dsNewValue)
                FDS.DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(FField));
        } catch (...) {
        }
    }

private:
    TClientDataSet& FDS;
    TField* FField;
    std::uint8_t* FSlot;
    // Null except when a delta's row itself is written; then it is the active buffer, which needs
    // the same five bytes (flag and handle) to show the same value.
    TRecordBuffer FMirror;
};

// --- life -----------------------------------------------------------------------------------------

TClientDataSet::TClientDataSet(TComponent* AOwner)
    : TDataSet(AOwner), FParams(std::make_unique<TParams>(this)), FBlobs(std::make_shared<std::vector<TBytes>>()) {}

void TClientDataSet::FetchParams() {
    if (!FProvider)
        DatabaseError(SNoDataSetProvider, this);
    FProvider->GetParams(*FParams);
}

// Close runs here and not only in the base class, because virtual calls still reach this class's
// InternalClose at this point. Detaching the provider afterwards keeps it from notifying a freed
// dataset.
TClientDataSet::~TClientDataSet() {
    Destroying();
    try {
        Close();
    } catch (...) {
    }
    SetProvider(nullptr);
}

// The provider is not owned. The free notification tells this dataset when the provider dies; the
// early return for an unchanged value leaves the existing registration alone.
void TClientDataSet::SetProvider(TDataSetProvider* Value) {
    if (Value == FProvider)
        return;
    if (FProvider)
        FProvider->RemoveFreeNotification(this);
    FProvider = Value;
    if (FProvider)
        FProvider->FreeNotification(this);
}

void TClientDataSet::Notification(TComponent* AComponent, TOperation Operation) {
    TDataSet::Notification(AComponent, Operation);
    // The provider is being freed, so the pointer is simply dropped; SetProvider would call back
    // into the dying object.
    if (Operation == opRemove && AComponent == FProvider)
        FProvider = nullptr;
}

// --- layout and values ----------------------------------------------------------------------------

int TClientDataSet::SlotSize(TFieldType Type, int Size, const String& Name) const {
    // Bytes of a value without the null flag, which LayOut adds. InternalOpen compares the result
    // with each bound field's DataSize, so a change here must be matched by the field classes.
    switch (Type) {
    case ftString:
    case ftFixedChar:
        // One byte for the closing zero: a string of size 20 takes 21 bytes.
        return Size + 1;
    case ftWideString:
    case ftFixedWideChar:
        return (Size + 1) * 2;
    case ftSmallint:
    case ftWord:
    case ftBoolean:
        return 2;
    case ftInteger:
    case ftAutoInc:
    case ftDate:
    case ftTime:
        return 4;
    case ftLargeint:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftDateTime:
        return 8;
    case ftTimeStamp:
        return static_cast<int>(sizeof(TSQLTimeStamp));
    case ftBytes:
        return Size;
    case ftVarBytes:
        // Two bytes in front hold the actual length, which PutValue writes before the content.
        return Size + 2;
    default:
        // A record holds just the blob's handle, an index into FBlobs; the content lives there.
        if (IsBlobType(Type))
            return 4;
        DatabaseErrorFmt(SUnknownFieldType, {Name}, this);
    }
}

// One definition per packet field, in the same order. This is what lets a field number N stand for
// entry N - 1 of FPacketFields and FOffsets.
void TClientDataSet::InternalInitFieldDefs() {
    FieldDefs().Clear();
    for (const TPacketField& F : FPacketFields) {
        FieldDefs().Add(F.Name, F.DataType, F.Size, F.Required);
        TFieldDef* Def = FieldDefs().Items(FieldDefs().Count() - 1);
        Def->SetPrecision(F.Precision);
        if (F.ReadOnly)
            Def->SetAttributes(Def->Attributes() + faReadonly);
    }
}

// Offsets of the slots, from the packet's fields (a definition per packet field, in order).
void TClientDataSet::LayOut() {
    // Slots lie one after the other, each a flag byte followed by its value. An integer and a
    // string of size 20 get offsets 0 and 5: the first takes 1 + 4 bytes, the second 1 + 21, so
    // FDataSize is 27.
    FOffsets.clear();
    FDataSize = 0;
    for (const TPacketField& F : FPacketFields) {
        // A negative size would make slots overlap, and a huge one could overflow the sums, so
        // both are refused before any arithmetic.
        if (F.Size < 0 || F.Size > 1 << 20)
            DatabaseError(SInvalidFieldSize, this);
        FOffsets.push_back(FDataSize);
        FDataSize += 1 + SlotSize(F.DataType, F.Size, F.Name);
    }
}

// Converts a value into its slot and raises when it does not fit, instead of cutting it. Callers
// must have run LayOut for the current FPacketFields, since the offsets come from there.
void TClientDataSet::PutValue(TBytes& Data, int Index, const Variant& Value) {
    const TPacketField& F = FPacketFields[static_cast<std::size_t>(Index)];
    std::uint8_t* Slot = Data.data() + FOffsets[static_cast<std::size_t>(Index)];
    int Size = SlotSize(F.DataType, F.Size, F.Name);
    // Clearing the whole slot makes NULL the default, supplies the closing zero of strings, and
    // leaves no old bytes behind a shorter value. InternalPost compares records byte by byte and
    // depends on that.
    std::memset(Slot, 0, static_cast<std::size_t>(Size) + 1);
    if (Value.IsNull() || Value.IsEmpty())
        return;
    std::uint8_t* D = Slot + 1;
    // memcpy, because slots are packed: a number may start at any offset, such as 1 or 6, where a
    // typed store could be misaligned.
    auto Put = [D](const auto& V) { std::memcpy(D, &V, sizeof V); };
    switch (F.DataType) {
    case ftString:
    case ftFixedChar: {
        String S = Value.AsString();
        if (S.size() > static_cast<std::size_t>(F.Size))
            DatabaseErrorFmt(SValueTooLong, {F.Name, F.Size}, this);
        std::memcpy(D, S.data(), S.size());
        break;
    }
    case ftWideString:
    case ftFixedWideChar: {
        UnicodeString S = Value.AsUnicodeString();
        if (S.size() > static_cast<std::size_t>(F.Size))
            DatabaseErrorFmt(SValueTooLong, {F.Name, F.Size}, this);
        std::memcpy(D, S.data(), S.size() * 2);
        break;
    }
    case ftSmallint: {
        std::int64_t V = Value.AsInt64();
        // Checked before narrowing: 40000 would otherwise be stored in a smallint as -25536.
        if (V < INT16_MIN || V > INT16_MAX)
            DatabaseErrorFmt(SFieldValueError, {F.Name}, this);
        Put(static_cast<std::int16_t>(V));
        break;
    }
    case ftWord: {
        std::int64_t V = Value.AsInt64();
        if (V < 0 || V > UINT16_MAX)
            DatabaseErrorFmt(SFieldValueError, {F.Name}, this);
        Put(static_cast<std::uint16_t>(V));
        break;
    }
    case ftBoolean:
        Put(static_cast<std::int16_t>(Value.AsBoolean() ? 1 : 0));
        break;
    case ftInteger:
    case ftAutoInc: {
        std::int64_t V = Value.AsInt64();
        if (V < INT32_MIN || V > INT32_MAX)
            DatabaseErrorFmt(SFieldValueError, {F.Name}, this);
        Put(static_cast<std::int32_t>(V));
        break;
    }
    case ftLargeint:
        Put(Value.AsInt64());
        break;
    case ftFloat:
    case ftCurrency:
        Put(Value.AsDouble());
        break;
    case ftBCD:
        Put(Value.AsCurrency().Scaled);
        break;
    case ftDate:
        Put(DateTimeToTimeStamp(Value.AsDateTime()).Date);
        break;
    case ftTime:
        Put(DateTimeToTimeStamp(Value.AsDateTime()).Time);
        break;
    case ftDateTime:
        Put(TimeStampToMSecs(DateTimeToTimeStamp(Value.AsDateTime())));
        break;
    case ftTimeStamp:
        Put(DateTimeToSQLTimeStamp(Value.AsDateTime()));
        break;
    case ftBytes:
    case ftVarBytes: {
        TBytes B = VarIsStr(Value) ? TBytes(Value.AsString().begin(), Value.AsString().end()) : Value.AsBytes();
        if (B.size() > static_cast<std::size_t>(F.Size))
            DatabaseErrorFmt(SValueTooLong, {F.Name, F.Size}, this);
        // The length goes first and D moves past it, so three bytes of content occupy five bytes
        // of the slot.
        if (F.DataType == ftVarBytes) {
            Put(static_cast<std::uint16_t>(B.size()));
            D += 2;
        }
        if (!B.empty())
            std::memcpy(D, B.data(), B.size());
        break;
    }
    default: {
        // Blobs: the content, 8-bit text for memos, UTF-16 units for wide memos, bytes otherwise.
        TBytes B;
        if (F.DataType == ftWideMemo) {
            UnicodeString S = Value.AsUnicodeString();
            B.resize(S.size() * 2);
            if (!S.empty())
                std::memcpy(B.data(), S.data(), B.size());
        } else if (VarIsStr(Value)) {
            String S = Value.AsString();
            B.assign(S.begin(), S.end());
        } else {
            B = Value.AsBytes();
        }
        if (B.empty())
            return; // an empty blob is NULL, as a written one is
        // Appended as a new entry, since rows, originals and log entries may still hold handles to
        // the older contents.
        FBlobs->push_back(std::move(B));
        Put(static_cast<std::int32_t>(FBlobs->size() - 1));
        break;
    }
    }
    // Set last, so a conversion that raises leaves the slot NULL and not half written.
    Slot[0] = 1;
}

// Replaces everything held before: records, log, deleted records and blobs. If a value cannot be
// stored, the old field list comes back but the records do not, and FHasData makes the next open
// ask the provider again.
void TClientDataSet::ReadPacket(const TDataPacket& Packet) {
    std::vector<TPacketField> Saved = std::move(FPacketFields);
    FPacketFields = Packet.Fields;
    try {
        LayOut();
        FRows.clear();
        FDeleted.clear();
        FLog.clear();
        // A new list, not a cleared one: a delta made by MakeDelta shares the old list and would
        // lose its contents.
        FBlobs = std::make_shared<std::vector<TBytes>>();
        FNextId = 1;
        FNextSeq = 1;
        FIndexValid = false;
        // Must come last, because RowsOf uses the offsets, FNextId and FBlobs set up above.
        FRows = RowsOf(Packet);
    } catch (...) {
        FRows.clear();
        FPacketFields = std::move(Saved);
        FHasData = false;
        throw;
    }
    FHasData = true;
}

// Builds the records apart from FRows, so that a caller can keep its old ones when a value is
// refused. It does use up ids and adds blobs to the current FBlobs.
std::vector<TClientDataSet::TRow> TClientDataSet::RowsOf(const TDataPacket& Packet) {
    std::vector<TRow> Rows;
    Rows.reserve(Packet.Rows.size());
    for (const auto& Values : Packet.Rows) {
        TRow Row;
        Row.Id = FNextId++;
        Row.Data.assign(static_cast<std::size_t>(FDataSize), 0);
        // A row with fewer values than fields leaves the remaining slots zeroed, that is NULL;
        // surplus values are ignored.
        int N = std::min(static_cast<int>(Values.size()), static_cast<int>(FPacketFields.size()));
        for (int I = 0; I < N; ++I)
            PutValue(Row.Data, I, Values[static_cast<std::size_t>(I)]);
        Rows.push_back(std::move(Row));
    }
    return Rows;
}

void TClientDataSet::InternalRefresh() {
    if (!FProvider)
        return; // records of its own (a packet or a file): nothing to read again
    // The log refers to records by id, and the records read below get new ids, so pending changes
    // could no longer be matched.
    if (!FLog.empty())
        DatabaseError(SRefreshWithChanges, this);
    TDataPacket Packet = FProvider->GetData(FParams.get());
    // The open fields and FOffsets were made for the present layout. Name, type and size must
    // agree field by field, or the new bytes would be read through the wrong slots.
    bool Same = Packet.Fields.size() == FPacketFields.size();
    for (std::size_t I = 0; Same && I < FPacketFields.size(); ++I)
        Same = Packet.Fields[I].Name == FPacketFields[I].Name && Packet.Fields[I].DataType == FPacketFields[I].DataType &&
               Packet.Fields[I].Size == FPacketFields[I].Size;
    if (!Same)
        DatabaseError(SRefreshLayout, this);
    // New ids: a bookmark of a record read before never finds a different record.
    auto Blobs = std::make_shared<std::vector<TBytes>>();
    // RowsOf stores blobs in FBlobs, so a fresh list is put in its place for the call. If the call
    // raises, the swap back gives the old records the list their handles index.
    std::swap(FBlobs, Blobs);
    try {
        FRows = RowsOf(Packet);
    } catch (...) {
        std::swap(FBlobs, Blobs);
        throw;
    }
    FDeleted.clear();
    FIndexValid = false;
    // Keeps the cursor within the new records: at 9 with only four left it becomes 3, and with
    // none left -1, before the first.
    FCursor = std::max(-1, std::min(FCursor, static_cast<int>(FRows.size()) - 1));
}

// The order matters: Close discards the records held, ReadPacket then brings in new ones and sets
// FHasData, and Open finds them there without asking the provider.
void TClientDataSet::SetData(const TDataPacket& Packet) {
    Close();
    ReadPacket(Packet);
    Open();
}

// Copies the records a user can reach: reading goes through First and Next, so a filter in force
// limits the result. Pending changes are included as current values, without their log.
TDataPacket TClientDataSet::Data() {
    CheckActive();
    CheckBrowseMode();
    TDataPacket Result;
    Result.Fields = FPacketFields;
    // Read through the fields, with the cursor on each record in turn.
    TBookmark Saved = GetBookmark();
    // Must be matched on both ways out, which is why the handler below enables the controls before
    // it raises again.
    DisableControls();
    try {
        First();
        while (!Eof()) {
            std::vector<Variant> Row;
            for (const TPacketField& F : FPacketFields) {
                TField* Field = FindField(F.Name);
                // A packet field without a field object, as can happen with persistent fields, is
                // passed on as NULL so that the columns keep their places.
                Row.push_back(Field ? Field->AsVariant() : Variant::Null());
            }
            Result.Rows.push_back(std::move(Row));
            Next();
        }
        if (!Saved.empty() && BookmarkValid(Saved))
            GotoBookmark(Saved);
    } catch (...) {
        EnableControls();
        throw;
    }
    EnableControls();
    return Result;
}

// --- open and close -------------------------------------------------------------------------------

void TClientDataSet::InternalOpen() {
    // Records already supplied by SetData or MakeDelta are used as they are; the provider is asked
    // only when there are none.
    if (!FHasData) {
        if (!FProvider)
            DatabaseError(SNoDataSetProvider, this);
        ReadPacket(FProvider->GetData(FParams.get()));
    }
    // Done again here because a delta, or records that came in some other way, may have changed
    // FPacketFields since the last call.
    LayOut();
    FieldDefs().SetUpdated(false);
    FieldDefs().Update();
    if (DefaultFields()) {
        CreateFields();
        for (const TPacketField& F : FPacketFields) {
            TField* Field = FindField(F.Name);
            if (!Field)
                continue;
            Field->SetProviderFlags(F.ProviderFlags);
            Field->SetOrigin(F.Origin);
            // A hidden field travels with the records so that the provider finds them by it; the
            // client neither shows nor changes it.
            if (F.ProviderFlags.Contains(pfHidden) && !FDelta) {
                Field->SetVisible(false);
                Field->SetReadOnly(true);
            }
        }
    }
    BindFields(true);
    // A persistent field must have the layout of the data it is bound to.
    for (int I = 0; I < Fields().Count(); ++I) {
        TField* Field = Fields().Fields(I);
        // Calculated fields have no slot, and a blob's slot holds a handle whatever size the field
        // reports, so neither is compared.
        if (Field->FieldNo() <= 0 || Field->IsBlob())
            continue;
        const TFieldDef* Def = FieldDefs().Items(Field->FieldNo() - 1);
        int Want = SlotSize(Def->DataType(), Def->Size(), Def->Name());
        // GetFieldData and SetFieldData copy DataSize bytes; a field larger than its slot would
        // run into the next one.
        if (Field->DataSize() != Want)
            DatabaseErrorFmt(SFieldSizeMismatch, {Field->DisplayName(), Def->Size(), Field->Size()}, this);
    }
    // A buffer is the record data, then the calculated fields, then a 4-byte record id and a
    // 1-byte bookmark flag. With 27 data bytes and no calculated fields that is 32 bytes: id at
    // 27, flag at 31.
    FBufferSize = FDataSize + CalcFieldsSize() + 5;
    SetBookmarkSize(4);
    // Before the first record, so that the first gmNext lands on record 0.
    FCursor = -1;
    FIndexValid = false;
    FOpen = true;
}

// Changes that were not applied are lost with the log. Without a provider the dataset has nothing
// to open again until records are supplied anew.
void TClientDataSet::InternalClose() {
    BindFields(false);
    if (DefaultFields())
        DestroyFields();
    FOpen = false;
    // The records go with the open: a dataset with a provider reads them again on the next open.
    FRows.clear();
    FDeleted.clear();
    FLog.clear();
    FBlobs = std::make_shared<std::vector<TBytes>>();
    FIndexValid = false;
    FHasData = false;
}

// --- record buffers -------------------------------------------------------------------------------

TRecordBuffer TClientDataSet::AllocRecordBuffer() {
    // FPool owns the memory and callers hold plain pointers. FBufferSize must be final by now,
    // which is why InternalOpen computes it.
    FPool.push_back(std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(FBufferSize)));
    std::memset(FPool.back().get(), 0, static_cast<std::size_t>(FBufferSize));
    return FPool.back().get();
}

void TClientDataSet::FreeRecordBuffer(TRecordBuffer& Buffer) {
    // Found by address and released by removing it from the pool. The caller's pointer is cleared
    // in either case.
    for (auto It = FPool.begin(); It != FPool.end(); ++It)
        if (It->get() == Buffer) {
            FPool.erase(It);
            break;
        }
    Buffer = nullptr;
}

TGetResult TClientDataSet::GetRecord(TRecordBuffer Buffer, TGetMode Mode, bool) {
    // FCursor runs from -1 (before the first) to N (behind the last). Next and prior stop at those
    // ends, so repeated calls there keep answering grEOF or grBOF without moving further.
    int N = static_cast<int>(FRows.size());
    for (;;) {
        switch (Mode) {
        case gmCurrent:
            if (FCursor < 0)
                return grBOF;
            if (FCursor >= N)
                return grEOF;
            break;
        case gmNext:
            if (FCursor < N)
                ++FCursor;
            if (FCursor >= N)
                return grEOF;
            break;
        case gmPrior:
            if (FCursor >= 0)
                --FCursor;
            if (FCursor < 0)
                return grBOF;
            break;
        }
        const TRow& R = FRows[static_cast<std::size_t>(FCursor)];
        std::memcpy(Buffer, R.Data.data(), static_cast<std::size_t>(FDataSize));
        // The id has to be in the buffer before handlers run: GetRecNo, called while fields are
        // calculated, looks the record up by it.
        WriteBookmark(Buffer, R.Id, bfCurrent);
        // Calculated before the filter is asked, so a filter can test calculated fields too.
        GetCalcFields(Buffer);
        if (!HasRecordFilter() || FilterRecord(Buffer))
            return grOK;
        // A rejected record sends next and prior round the loop to the following one. The current
        // record has no following one, so it is reported as not there instead of looping forever.
        if (Mode == gmCurrent)
            return grEOF;
    }
}

// The id is copied out with memcpy because its offset, the sum of data and calculated sizes, need
// not be a multiple of 4.
int TClientDataSet::BufferId(TRecordBuffer Buffer) const {
    std::int32_t Id;
    std::memcpy(&Id, Buffer + FDataSize + CalcFieldsSize(), 4);
    return Id;
}

void TClientDataSet::WriteBookmark(TRecordBuffer Buffer, std::int32_t Id, TBookmarkFlag Flag) const {
    std::memcpy(Buffer + FDataSize + CalcFieldsSize(), &Id, 4);
    Buffer[FDataSize + CalcFieldsSize() + 4] = Flag;
}

void TClientDataSet::GetBookmarkData(TRecordBuffer Buffer, std::uint8_t* Data) const {
    std::memcpy(Data, Buffer + FDataSize + CalcFieldsSize(), 4);
}

void TClientDataSet::SetBookmarkData(TRecordBuffer Buffer, const std::uint8_t* Data) {
    std::memcpy(Buffer + FDataSize + CalcFieldsSize(), Data, 4);
}

TBookmarkFlag TClientDataSet::GetBookmarkFlag(TRecordBuffer Buffer) const {
    return static_cast<TBookmarkFlag>(Buffer[FDataSize + CalcFieldsSize() + 4]);
}

void TClientDataSet::SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) {
    Buffer[FDataSize + CalcFieldsSize() + 4] = Value;
}

// Covers just the calculated part; the record data before it and the id and flag behind it stay as
// they are.
void TClientDataSet::ClearCalcFields(TRecordBuffer Buffer) {
    std::memset(Buffer + FDataSize, 0, static_cast<std::size_t>(CalcFieldsSize()));
}

// Rebuilds the map from id to position only when it was marked invalid. Code that replaces FRows
// as a whole must clear FIndexValid, or lookups return old positions.
void TClientDataSet::Reindex() const {
    if (FIndexValid)
        return;
    FIndex.clear();
    for (std::size_t I = 0; I < FRows.size(); ++I)
        FIndex[FRows[I].Id] = static_cast<int>(I);
    FIndexValid = true;
}

// The index follows inserts and erases in place (only the records after the place move), so a run
// of appends, or of undoing them, never rebuilds it.
void TClientDataSet::InsertRowAt(int At, TRow Row) {
    FRows.insert(FRows.begin() + At, std::move(Row));
    if (!FIndexValid)
        return;
    // Everything from At on has moved up by one. An append rewrites a single entry, an insert at
    // the front rewrites them all.
    for (std::size_t I = static_cast<std::size_t>(At); I < FRows.size(); ++I)
        FIndex[FRows[I].Id] = static_cast<int>(I);
}

void TClientDataSet::EraseRowAt(int At) {
    // The id is read from the row, so this has to happen before the row is erased.
    if (FIndexValid)
        FIndex.erase(FRows[static_cast<std::size_t>(At)].Id);
    FRows.erase(FRows.begin() + At);
    if (!FIndexValid)
        return;
    for (std::size_t I = static_cast<std::size_t>(At); I < FRows.size(); ++I)
        FIndex[FRows[I].Id] = static_cast<int>(I);
}

// Gives the position in FRows, or -1 for an unknown id. The position holds only until the next
// insert or erase.
int TClientDataSet::IndexOfId(int Id) const {
    Reindex();
    auto It = FIndex.find(Id);
    return It == FIndex.end() ? -1 : It->second;
}

// The pointer leads into the vector FRows, so it must not be kept across an insert or erase.
// Deleted records are not found, since they live in FDeleted.
TClientDataSet::TRow* TClientDataSet::FindRow(int Id) {
    int Index = IndexOfId(Id);
    return Index < 0 ? nullptr : &FRows[static_cast<std::size_t>(Index)];
}

const TClientDataSet::TRow* TClientDataSet::FindRow(int Id) const {
    int Index = IndexOfId(Id);
    return Index < 0 ? nullptr : &FRows[static_cast<std::size_t>(Index)];
}

// A bookmark is the 4-byte record id. It stays valid while other records come and go, and ends
// when its own record is deleted.
bool TClientDataSet::BookmarkValid(const TBookmark& Bookmark) {
    if (!IsCursorOpen() || Bookmark.size() != 4)
        return false;
    std::int32_t Id;
    std::memcpy(&Id, Bookmark.data(), 4);
    return IndexOfId(Id) >= 0;
}

// Compares positions, not ids: a record inserted at the front has the highest id but comes first.
// Bookmarks of another size, such as empty ones, go to the base class; an unknown id has position
// -1 and sorts first.
int TClientDataSet::CompareBookmarks(const TBookmark& B1, const TBookmark& B2) {
    if (B1.size() != 4 || B2.size() != 4)
        return TDataSet::CompareBookmarks(B1, B2);
    std::int32_t Id1, Id2;
    std::memcpy(&Id1, B1.data(), 4);
    std::memcpy(&Id2, B2.data(), 4);
    int I1 = IndexOfId(Id1), I2 = IndexOfId(Id2);
    return I1 < I2 ? -1 : I1 > I2 ? 1 : 0;
}

void TClientDataSet::InternalGotoBookmark(const std::uint8_t* Bookmark) {
    std::int32_t Id;
    std::memcpy(&Id, Bookmark, 4);
    // Resolved before FCursor is touched, so a failed search leaves the cursor where it was.
    int Index = IndexOfId(Id);
    if (Index < 0)
        DatabaseError(SRecordNotFound, this);
    FCursor = Index;
}

void TClientDataSet::InternalSetToRecord(TRecordBuffer Buffer) {
    // A record being inserted carries id -1 and has no row to go to; the cursor stays and later
    // decides where the record is placed.
    if (GetBookmarkFlag(Buffer) == bfInserted)
        return;
    InternalGotoBookmark(Buffer + FDataSize + CalcFieldsSize());
}

void TClientDataSet::InternalInitRecord(TRecordBuffer Buffer) {
    std::memset(Buffer, 0, static_cast<std::size_t>(FDataSize));
    WriteBookmark(Buffer, -1, bfInserted);
}

int TClientDataSet::GetRecNo() const {
    TRecordBuffer B = State() == dsCalcFields ? CalcBuffer() : const_cast<TClientDataSet*>(this)->ActiveBuffer();
    if (!B || (IsEmpty() && State() != dsInsert))
        return -1;
    // Counted from 1 over all records, whether or not a filter hides some. A record being inserted
    // has id -1, is not found, and gives -1.
    int Index = IndexOfId(BufferId(B));
    return Index < 0 ? -1 : Index + 1;
}

void TClientDataSet::SetRecNoValue(int Value) {
    CheckBrowseMode();
    // An unreachable number is ignored without an error, and so is the present one, which avoids
    // needless scroll events.
    if (!IsSequenced() || Value == RecNo() || Value < 1 || Value > static_cast<int>(FRows.size()))
        return;
    DoBeforeScroll();
    CursorPosChanged();
    FCursor = Value - 1;
    Resync(TResyncMode{rmCenter});
    DoAfterScroll();
}

int TClientDataSet::GetRecordCount() const {
    CheckActive();
    if (!HasRecordFilter())
        return static_cast<int>(FRows.size());
    // With a filter the records have to be walked and tested, so the cost grows with their number.
    // The walk moves FCursor and fills the temporary buffer, hence the cast away from const and
    // the saved cursor.
    auto* Self = const_cast<TClientDataSet*>(this);
    int Count = 0;
    int Saved = FCursor;
    Self->CursorPosChanged();
    Self->FCursor = -1;
    while (Self->GetRecord(Self->TempBuffer(), gmNext, false) == grOK)
        ++Count;
    Self->FCursor = Saved;
    return Count;
}

// --- field values ---------------------------------------------------------------------------------

TRecordBuffer TClientDataSet::GetActiveRecBuf() const {
    // Picks the record that field access works on in the present state. A null result means there
    // is no record: reads then give NULL, and writes raise an error.
    auto* Self = const_cast<TClientDataSet*>(this);
    switch (State()) {
    case dsBrowse:
    case dsBlockRead:
        return IsEmpty() ? nullptr : Self->ActiveBuffer();
    case dsEdit:
    case dsInsert:
        return Self->ActiveBuffer();
    case dsCalcFields:
        return CalcBuffer();
    case dsFilter:
        return FilterBuffer();
    case dsNewValue: {
        // A delta's new values are its rows themselves, so that a handler's corrections stay.
        TRecordBuffer Active = Self->ActiveBuffer();
        if (!Active || IsEmpty())
            return nullptr;
        TRow* Row = Self->FindRow(BufferId(Active));
        return FDelta && Row ? Row->Data.data() : Active;
    }
    case dsOldValue: {
        TRecordBuffer Active = Self->ActiveBuffer();
        if (!Active || IsEmpty())
            return nullptr;
        const TRow* Row = FindRow(BufferId(Active));
        if (!Row)
            return nullptr; // a record being inserted has no old values
        if (Row->Status == usInserted)
            return nullptr;
        // An unmodified row stores no original, so its present data serve as the old values.
        if (Row->Status == usUnmodified)
            return const_cast<std::uint8_t*>(Row->Data.data());
        return const_cast<std::uint8_t*>(Row->Original.data());
    }
    default:
        return nullptr;
    }
}

bool TClientDataSet::GetFieldData(TField* Field, void* Buffer) {
    TRecordBuffer Rec = GetActiveRecBuf();
    if (!Rec)
        return false;
    // Data fields count from 1 and have a slot in the record; the others are calculated and lie
    // behind the data. False means NULL, and a null Buffer just asks whether there is a value.
    if (Field->FieldNo() > 0) {
        const std::uint8_t* Slot = SlotOf(Rec, Field->FieldNo());
        if (Slot[0] == 0)
            return false;
        if (Buffer && Field->DataSize() > 0)
            std::memcpy(Buffer, Slot + 1, static_cast<std::size_t>(Field->DataSize()));
        return true;
    }
    TDataSetState S = State();
    // For old and new values the record may be a row's own data, which ends at FDataSize.
    // Calculated fields would be read beyond it, so they count as NULL there.
    if (S != dsBrowse && S != dsEdit && S != dsInsert && S != dsCalcFields && S != dsFilter)
        return false;
    const std::uint8_t* Slot = Rec + FDataSize + Field->Offset();
    if (Slot[0] == 0)
        return false;
    if (Buffer)
        std::memcpy(Buffer, Slot + 1, static_cast<std::size_t>(Field->DataSize()));
    return true;
}

void TClientDataSet::SetFieldData(TField* Field, const void* Buffer) {
    TDataSetState S = State();
    if (!IsWriteMode(S))
        DatabaseError(SNotEditing, this);
    // Writing new values past the edit state would change a record behind the change log's back;
    // only a delta (whose changes a provider's handler corrects) takes them.
    if (S == dsNewValue && !FDelta)
        DatabaseError(SNotEditing, this);
    TRecordBuffer Rec = GetActiveRecBuf();
    if (!Rec)
        DatabaseError(SNotEditing, this);
    // A null Value stores NULL and clears the bytes behind the flag, so that two NULLs are equal
    // in the byte comparison of InternalPost.
    auto Write = [](std::uint8_t* Slot, int Size, const void* Value) {
        Slot[0] = Value ? 1 : 0;
        if (Value)
            std::memcpy(Slot + 1, Value, static_cast<std::size_t>(Size));
        else
            std::memset(Slot + 1, 0, static_cast<std::size_t>(Size));
    };
    if (Field->FieldNo() > 0) {
        // While fields are calculated, the record's own data must not change; only calculated
        // fields may be set.
        if (S == dsCalcFields)
            DatabaseError(SNotEditing, this);
        if (Field->ReadOnly() && S != dsSetKey && S != dsFilter)
            DatabaseErrorFmt(SFieldReadOnly, {Field->DisplayName()}, this);
        // Runs before the write, so a value refused by an exception leaves the slot as it was.
        Field->Validate(Buffer);
        Write(SlotOf(Rec, Field->FieldNo()), Field->DataSize(), Buffer);
        // The value went into the delta's row, not into the buffer the delta shows. Copying the
        // slot with its flag keeps the two equal.
        if (S == dsNewValue && Rec != ActiveBuffer())
            std::memcpy(SlotOf(ActiveBuffer(), Field->FieldNo()), SlotOf(Rec, Field->FieldNo()),
                        static_cast<std::size_t>(Field->DataSize()) + 1);
    } else {
        Write(Rec + FDataSize + Field->Offset(), Field->DataSize(), Buffer);
    }
    // The other three states write on behalf of the dataset itself, and a change event from there
    // would report an edit the user did not make.
    if (S != dsCalcFields && S != dsFilter && S != dsNewValue)
        DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(Field));
}

std::unique_ptr<TStream> TClientDataSet::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
    // A reader gets a copy of the content and a writer collects its own bytes, so neither changes
    // the stored blob. What is written reaches the record when the stream is freed, which
    // therefore must happen before the record is posted.
    TRecordBuffer Rec = GetActiveRecBuf();
    if (Field->FieldNo() <= 0 || !Rec)
        return std::make_unique<TBytesStream>();
    std::uint8_t* Slot = SlotOf(Rec, Field->FieldNo());
    TBytes Content;
    if (Slot[0]) {
        std::int32_t Handle;
        std::memcpy(&Handle, Slot + 1, 4);
        // A handle outside the list reads as empty content instead of reaching past its end.
        if (Handle >= 0 && static_cast<std::size_t>(Handle) < FBlobs->size())
            Content = (*FBlobs)[static_cast<std::size_t>(Handle)];
    }
    if (Mode == bmRead)
        return std::make_unique<TBytesStream>(Content);
    TDataSetState S = State();
    if (!IsWriteMode(S) || (S == dsNewValue && !FDelta))
        DatabaseError(SNotEditing, this);
    if (Field->ReadOnly())
        DatabaseErrorFmt(SFieldReadOnly, {Field->DisplayName()}, this);
    TRecordBuffer Mirror = S == dsNewValue && Rec != ActiveBuffer() ? ActiveBuffer() : nullptr;
    return std::make_unique<TBlobWriter>(*this, Field, Slot, Mode == bmReadWrite ? Content : TBytes(), Mirror);
}

// --- writing and the change log -------------------------------------------------------------------

void TClientDataSet::InternalPost() {
    TDataSet::InternalPost();
    TRecordBuffer Buffer = ActiveBuffer();
    if (State() == dsEdit) {
        // Looked up by id, since the cursor need not stand on the record being edited.
        int Index = IndexOfId(BufferId(Buffer));
        if (Index < 0)
            DatabaseError(SRecordNotFound, this);
        TRow& Row = FRows[static_cast<std::size_t>(Index)];
        FCursor = Index;
        // Blobs are compared by handle here: writing one again with the same content gives a new
        // handle and therefore counts as a change.
        if (std::memcmp(Row.Data.data(), Buffer, static_cast<std::size_t>(FDataSize)) == 0)
            return; // nothing changed: nothing to log
        TLogEntry Entry;
        Entry.Kind = lkModify;
        Entry.RowId = Row.Id;
        // Log entries hold the state just before their own change, so taking them back newest
        // first restores each step in turn.
        Entry.Before = Row.Data;
        Entry.StatusBefore = Row.Status;
        Entry.SeqBefore = Row.Seq;
        FLog.push_back(std::move(Entry));
        // Original and Seq are taken at the first change only. Stock going from 5 to 6 and then 7
        // leaves two log entries, an Original of 5 and one Seq. An inserted row keeps usInserted,
        // as the provider has no original of it.
        if (Row.Status == usUnmodified) {
            Row.Original = Row.Data;
            Row.Status = usModified;
            Row.Seq = FNextSeq++;
        }
        std::memcpy(Row.Data.data(), Buffer, static_cast<std::size_t>(FDataSize));
        return;
    }
    InternalAddRecord(Buffer, GetBookmarkFlag(Buffer) == bfEOF);
}

void TClientDataSet::InternalAddRecord(TRecordBuffer Buffer, bool Append) {
    TRow Row;
    Row.Id = FNextId++;
    Row.Data.assign(Buffer, Buffer + FDataSize);
    Row.Status = usInserted;
    Row.Seq = FNextSeq++;
    int N = static_cast<int>(FRows.size());
    // Without Append the record goes in front of the one at the cursor. The limits cover a cursor
    // of -1, as in an empty dataset, which gives position 0.
    int At = Append ? N : std::max(0, std::min(FCursor, N));
    TLogEntry Entry;
    Entry.Kind = lkInsert;
    Entry.RowId = Row.Id;
    FLog.push_back(std::move(Entry));
    InsertRowAt(At, std::move(Row));
    FCursor = At;
}

void TClientDataSet::InternalDelete() {
    if (FCursor < 0 || FCursor >= static_cast<int>(FRows.size()))
        DatabaseError(SRecordNotFound, this);
    TRow Row = std::move(FRows[static_cast<std::size_t>(FCursor)]);
    // The row's content was moved out above, but its integer Id can still be read there, which
    // EraseRowAt needs for the index.
    EraseRowAt(FCursor);
    TLogEntry Entry;
    Entry.Kind = lkDelete;
    Entry.RowId = Row.Id;
    // Undo puts the record back at this position.
    Entry.Index = FCursor;
    Entry.StatusBefore = Row.Status;
    Entry.SeqBefore = Row.Seq;
    Entry.Before = Row.Data;
    Entry.OriginalBefore = Row.Original;
    // A record inserted here and deleted again is unknown to the provider, so it only stays in the
    // log, where Undo can bring it back.
    if (Row.Status != usInserted) {
        // The delete of a record the provider knows: kept, with its original values, to be resolved.
        if (Row.Status == usUnmodified) {
            Row.Original = Row.Data;
            Row.Seq = FNextSeq++;
        }
        Row.Status = usDeleted;
        FDeleted.push_back(std::move(Row));
    }
    FLog.push_back(std::move(Entry));
}

// Takes back one entry that the caller has already removed from the log. The entries of one record
// must be undone newest first, because each restores the state its own change found.
void TClientDataSet::Undo(const TLogEntry& Entry) {
    switch (Entry.Kind) {
    case lkModify: {
        TRow* Row = FindRow(Entry.RowId);
        if (!Row)
            return;
        Row->Data = Entry.Before;
        Row->Status = Entry.StatusBefore;
        Row->Seq = Entry.SeqBefore;
        // Follows the rule that an unmodified row has no Original, while a modified one has one of
        // full record length.
        if (Row->Status == usUnmodified)
            Row->Original.clear();
        else if (Row->Original.size() != Row->Data.size())
            Row->Original = Row->Data; // only from an inconsistent file: a changed row keeps originals

        break;
    }
    case lkInsert: {
        int Index = IndexOfId(Entry.RowId);
        if (Index >= 0) {
            EraseRowAt(Index);
        }
        break;
    }
    case lkDelete: {
        // Finds nothing for a record that was inserted here, since such a row never went into
        // FDeleted.
        FDeleted.erase(std::remove_if(FDeleted.begin(), FDeleted.end(),
                                      [&](const TRow& R) { return R.Id == Entry.RowId; }),
                       FDeleted.end());
        TRow Row;
        Row.Id = Entry.RowId;
        Row.Data = Entry.Before;
        if (Entry.StatusBefore == usModified)
            Row.Original = Entry.OriginalBefore.size() == Row.Data.size() ? Entry.OriginalBefore : Row.Data;
        Row.Status = Entry.StatusBefore;
        Row.Seq = Entry.SeqBefore;
        // CancelRow may undo this entry while later changes to other records stay, so the old
        // position can lie beyond the present end.
        int At = std::max(0, std::min(Entry.Index, static_cast<int>(FRows.size())));
        InsertRowAt(At, std::move(Row));
        break;
    }
    }
}

// Puts the window back over the records after a change that did not go through the edit states:
// the cursor on the record with id FollowId when it is there, else near where it stood.
void TClientDataSet::AfterDataChange() {
    if (!Active())
        return;
    // Read first, while the active buffer still holds the record shown; Resync below refills the
    // buffers.
    int Id = RowId();
    int Index = Id >= 0 ? IndexOfId(Id) : -1;
    // The record is gone, so the cursor stays near its place. With no records left this gives 0,
    // which GetRecord answers with grEOF.
    if (Index < 0)
        Index = std::max(0, std::min(FCursor, static_cast<int>(FRows.size()) - 1));
    CursorPosChanged();
    FCursor = Index;
    Resync(TResyncMode{});
}

bool TClientDataSet::SeekRow(int Id) {
    int Index = IndexOfId(Id);
    if (Index < 0)
        return false;
    if (RowId() == Id && State() == dsBrowse)
        return true;
    CheckBrowseMode();
    CursorPosChanged();
    FCursor = Index;
    Resync(TResyncMode{});
    // Resync may settle on another record when a filter hides this one, so the result is checked
    // by id.
    return RowId() == Id;
}

bool TClientDataSet::UndoLastChange(bool FollowChange) {
    CheckActive();
    CheckBrowseMode();
    if (FLog.empty())
        return false;
    TLogEntry Entry = std::move(FLog.back());
    FLog.pop_back();
    Undo(Entry);
    // An undone insert has no record to follow, so the id is not found and the window is only put
    // right again.
    int Index = FollowChange ? IndexOfId(Entry.RowId) : -1;
    if (Index >= 0) {
        CursorPosChanged();
        FCursor = Index;
        Resync(TResyncMode{});
    } else {
        AfterDataChange();
    }
    return true;
}

void TClientDataSet::CancelUpdates() {
    CheckActive();
    // Drops an edit still in progress first; it is not in the log yet. The log is then undone from
    // its end.
    Cancel();
    while (!FLog.empty()) {
        TLogEntry Entry = std::move(FLog.back());
        FLog.pop_back();
        Undo(Entry);
    }
    FDeleted.clear();
    AfterDataChange();
}

void TClientDataSet::MergeChangeLog() {
    CheckActive();
    CheckBrowseMode();
    // Accepts the present values as they are, without sending anything to the provider. Afterwards
    // the changes can be neither undone nor applied.
    for (TRow& Row : FRows) {
        Row.Status = usUnmodified;
        Row.Original.clear();
        Row.Seq = 0;
    }
    FDeleted.clear();
    FLog.clear();
}

void TClientDataSet::CancelRow(int RowId) {
    for (std::size_t I = FLog.size(); I-- > 0;) {
        if (FLog[I].RowId != RowId)
            continue;
        TLogEntry Entry = std::move(FLog[I]);
        FLog.erase(FLog.begin() + static_cast<std::ptrdiff_t>(I));
        Undo(Entry);
    }
}

TUpdateStatus TClientDataSet::UpdateStatus() const {
    if (State() == dsInsert)
        return usInserted;
    TRecordBuffer Active = const_cast<TClientDataSet*>(this)->ActiveBuffer();
    if (!Active || IsEmpty())
        return usUnmodified;
    const TRow* Row = FindRow(BufferId(Active));
    return Row ? Row->Status : usUnmodified;
}

// -1 stands for no stored record, as with a closed or empty dataset or an insert in progress. Ids
// given out start at 1.
int TClientDataSet::RowId() const {
    if (!Active() || IsEmpty() || State() == dsInsert)
        return -1;
    TRecordBuffer Active = const_cast<TClientDataSet*>(this)->ActiveBuffer();
    return Active ? BufferId(Active) : -1;
}

bool TClientDataSet::FieldChanged(TField* Field) const {
    if (!Field || Field->FieldNo() <= 0)
        return false;
    TRecordBuffer Active = const_cast<TClientDataSet*>(this)->ActiveBuffer();
    if (!Active || IsEmpty())
        return false;
    // Compares the stored row, not the edit buffer, so a change counts only once it is posted.
    const TRow* Row = FindRow(BufferId(Active));
    if (!Row || Row->Status == usUnmodified || Row->Status == usDeleted)
        return false;
    const std::uint8_t* Now = SlotOf(const_cast<std::uint8_t*>(Row->Data.data()), Field->FieldNo());
    // An inserted record has nothing to compare with, so each field that holds a value counts as
    // changed.
    if (Row->Status == usInserted)
        return Now[0] != 0;
    const std::uint8_t* Was = SlotOf(const_cast<std::uint8_t*>(Row->Original.data()), Field->FieldNo());
    if (Now[0] != Was[0])
        return true;
    if (Now[0] == 0)
        return false;
    if (Field->IsBlob()) {
        std::int32_t H1, H2;
        std::memcpy(&H1, Now + 1, 4);
        std::memcpy(&H2, Was + 1, 4);
        auto Content = [&](std::int32_t H) {
            return H >= 0 && static_cast<std::size_t>(H) < FBlobs->size() ? (*FBlobs)[static_cast<std::size_t>(H)]
                                                                          : TBytes();
        };
        // Equal handles mean equal content and spare the comparison. Different handles can still
        // hold the same bytes after a rewrite, and that is no change.
        return H1 != H2 && Content(H1) != Content(H2);
    }
    return std::memcmp(Now + 1, Was + 1, static_cast<std::size_t>(Field->DataSize())) != 0;
}

// --- resolving ------------------------------------------------------------------------------------

std::unique_ptr<TClientDataSet> TClientDataSet::MakeDelta() {
    CheckActive();
    CheckBrowseMode();
    auto Delta = std::make_unique<TClientDataSet>(nullptr);
    // Has to be set before Open: InternalOpen then leaves hidden fields writable, and new values
    // may be corrected.
    Delta->FDelta = true;
    Delta->FPacketFields = FPacketFields;
    // The flags the client's fields carry now are the ones the provider resolves by.
    for (TPacketField& F : Delta->FPacketFields)
        if (TField* Field = FindField(F.Name)) {
            F.ProviderFlags = Field->ProviderFlags();
            F.Origin = Field->Origin();
        }
    // Shared, because the copied rows hold handles into this list. Blobs a handler writes to the
    // delta are appended to it too, so corrected rows can be copied back as they are.
    Delta->FBlobs = FBlobs;
    Delta->LayOut();
    for (const TRow& Row : FRows)
        if (Row.Status != usUnmodified)
            Delta->FRows.push_back(Row);
    for (const TRow& Row : FDeleted)
        Delta->FRows.push_back(Row);
    // Puts inserts, changes and deletes in the order in which each record was first changed. A
    // record inserted third goes behind a delete made second, even though deleted rows were
    // collected last.
    std::stable_sort(Delta->FRows.begin(), Delta->FRows.end(),
                     [](const TRow& A, const TRow& B) { return A.Seq < B.Seq; });
    Delta->FNextId = FNextId;
    // Makes Open use the rows collected here; without it the delta, which has no provider, could
    // not open.
    Delta->FHasData = true;
    Delta->Open();
    return Delta;
}

int TClientDataSet::ApplyUpdates(int MaxErrors) {
    CheckActive();
    CheckBrowseMode();
    if (!FProvider)
        DatabaseError(SNoDataSetProvider, this);
    // An empty log means there is nothing to send, so the provider is not called at all.
    if (FLog.empty())
        return 0;
    std::unique_ptr<TClientDataSet> Delta = MakeDelta();
    TApplyResult Result = FProvider->ApplyUpdates(*Delta, MaxErrors);
    Reconcile(Result, *Delta);
    return Result.ErrorCount;
}

// Settles the outcome in two steps: applied records lose their log entries and become unmodified,
// then each error is offered to the handler, whose action decides about that record. Records with
// no action keep their changes for the next ApplyUpdates.
void TClientDataSet::Reconcile(const TApplyResult& Result, TClientDataSet& Delta) {
    // What was written is kept first, so that nothing a handler does loses it.
    // One pass over the log and the deleted records, however large the batch.
    std::unordered_set<int> Applied;
    for (const TUpdateResult& R : Result.Records)
        if (R.Applied)
            Applied.insert(R.RowId);
    // Records inserted and deleted again never reached the delta; a kept batch is done with them.
    FLog.erase(std::remove_if(FLog.begin(), FLog.end(),
                              [&](const TLogEntry& E) {
                                  // The second condition concerns records inserted and deleted
                                  // again: they are missing from the delta, so the provider
                                  // reports no result for them.
                                  return Applied.count(E.RowId) != 0 ||
                                         (Result.Committed && Delta.IndexOfId(E.RowId) < 0);
                              }),
               FLog.end());
    for (int Id : Applied)
        if (TRow* Row = FindRow(Id)) {
            // The values just written are what the provider now holds, so later changes start from
            // them.
            Row->Status = usUnmodified;
            Row->Original.clear();
            Row->Seq = 0;
        }
    FDeleted.erase(std::remove_if(FDeleted.begin(), FDeleted.end(), [&](const TRow& R) { return Applied.count(R.Id) != 0; }),
                   FDeleted.end());
    bool Abort = false;
    for (const TUpdateResult& R : Result.Records) {
        // After an abort the remaining errors are passed over, and their changes stay pending.
        if (!R.Error || Abort)
            continue;
        // Places the delta on the failed record, so that the handler and FetchCurrent see the
        // right one; a record that cannot be reached is skipped.
        if (!Delta.SeekRow(R.RowId))
            continue;
        TReconcileAction Action = raSkip;
        if (FOnReconcileError)
            FOnReconcileError(&Delta, *R.Error, R.Kind, Action);
        switch (Action) {
        case raSkip:
            break;
        case raAbort:
            Abort = true;
            break;
        case raCancel:
            CancelRow(R.RowId);
            break;
        case raCorrect: {
            // The handler's values (written to the delta's new values) become the record's.
            const TRow* Fixed = Delta.FindRow(R.RowId);
            TRow* Row = FindRow(R.RowId);
            // A deleted record has no row in FRows, so there is nothing to correct. The data
            // include blob handles, which are valid here because the list is shared.
            if (Fixed && Row && Row->Status != usUnmodified)
                Row->Data = Fixed->Data;
            break;
        }
        case raMerge:
        case raRefresh: {
            std::vector<Variant> Values;
            // The source has no earlier version of a record whose insert failed, so nothing is
            // fetched and Found stays false.
            bool Found = FProvider && R.Kind != ukInsert && FProvider->FetchCurrent(Delta, Values);
            if (Action == raMerge) {
                // The record as it is now becomes the original the changes are resolved against.
                if (!Found)
                    break;
                TBytes Now(static_cast<std::size_t>(FDataSize), 0);
                for (std::size_t I = 0; I < FPacketFields.size() && I < Values.size(); ++I)
                    PutValue(Now, static_cast<int>(I), Values[I]);
                // Only Original is replaced: the user's values in Data stay and will be sent
                // again, now compared with the current source record.
                if (TRow* Row = FindRow(R.RowId))
                    Row->Original = Now;
                // If the failed change was a delete, the record waits in FDeleted, and its
                // original has to be renewed there.
                for (TRow& Gone : FDeleted)
                    if (Gone.Id == R.RowId)
                        Gone.Original = Now;
                break;
            }
            // Comes before the new values are stored: it clears the record's log entries and
            // brings a deleted record back into FRows. A record whose insert failed vanishes here,
            // and the search below then ends the case.
            CancelRow(R.RowId);
            int Index = IndexOfId(R.RowId);
            if (Index < 0)
                break;
            if (!Found) {
                // Gone from the source: so it goes here.
                EraseRowAt(Index);
                break;
            }
            TRow& Row = FRows[static_cast<std::size_t>(Index)];
            // Written straight into the row without a log entry, since these are the source's own
            // values and nothing needs to be applied.
            for (std::size_t I = 0; I < FPacketFields.size() && I < Values.size(); ++I)
                PutValue(Row.Data, static_cast<int>(I), Values[I]);
            break;
        }
        }
    }
    // Once, after all records are settled, because the steps above change FRows without refreshing
    // the window.
    AfterDataChange();
}

// --- published properties -----------------------------------------------------------------------------

namespace {
// The records themselves are not streamed with a form: they come from the provider (or a file) when
// the dataset opens.
const TClassInfo* const ClientDataSetRegistered =
    TPublish<TClientDataSet, TDataSet>()
        .Property("Provider", &TClientDataSet::Provider, &TClientDataSet::SetProvider)
        .Property("OnReconcileError", &TClientDataSet::OnReconcileError, &TClientDataSet::SetOnReconcileError)
        .Register();
} // namespace

} // namespace orvan
