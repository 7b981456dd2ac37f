// A dataset over rows held in memory, written against the record-buffer contract as a cursor-backed
// dataset is: rows keep the field buffer formats, a record buffer is [per column: a has-value byte and
// the value][calculated-field area][bookmark: row id (32 bits), flag (8 bits)], and the cursor is an
// index into the rows (-1 before the first, Count() after the last). Row ids never repeat, so
// bookmarks survive inserts and deletes.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "platform/db/DBConsts.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"
#include "platform/rtl/Streams.h"

namespace orvan::test {

// Supplies an in-memory dataset and two data links that observe it. TDataSet drives TMemDataSet
// through its overrides: InternalOpen lays out the buffers from Columns, GetRecord moves FCursor
// and copies a row into a buffer, field access works in the buffer that fits the dataset's state,
// and InternalPost copies the result back into FRows. Columns must therefore be filled before
// Open. TRecordingLink logs the notifications the dataset sends, and TGridModel reads the visible
// rows by moving its active record over them.
struct TColumn {
    String Name;
    TFieldType Type;
    int Size = 0;
    bool Required = false;
};

// FCursor is the position of the last fetch and not necessarily that of the active record. Code
// that needs the active row therefore takes the id from the buffer's bookmark and looks it up with
// IndexOfId.
class TMemDataSet : public TDataSet {
public:
    explicit TMemDataSet(TComponent* AOwner = nullptr) : TDataSet(AOwner) {}
    // Close has to run in this destructor: once it ends, virtual calls no longer reach
    // InternalClose and FreeRecordBuffer of this class, and the pool is gone. Exceptions stop here
    // because a destructor must not let them out.
    ~TMemDataSet() override {
        Destroying();
        try {
            Close();
        } catch (...) {
        }
    }

    std::vector<TColumn> Columns;
    bool ReadOnlyData = false;
    TDataSource* Master = nullptr;
    // Counts refused attempts too, since InternalEdit raises it before it fails.
    int EditCalls = 0;
    // InternalEdit refuses this many times ("Record locked"), as a server refuses a locked row.
    int FailEdits = 0;

    int StoredRowCount() const { return static_cast<int>(FRows.size()); }
    int RowIdAt(int Index) const { return FRows[static_cast<std::size_t>(Index)].Id; }
    // The row id of the active record, -1 when there is none.
    int ActiveId() const {
        TRecordBuffer B = const_cast<TMemDataSet*>(this)->ActiveBuffer();
        return B ? BookmarkId(B) : -1;
    }
    TDataSource* GetDataSource() const override { return Master; }
    // A record number is a position in FRows plus one, which stops matching what the user sees as
    // soon as a filter hides rows.
    bool IsSequenced() const override { return !HasRecordFilter(); }

    // Exposes the window for the tests.
    int WindowFirstId(int Index) const { return BookmarkId(Buffers(Index)); }
    int WindowCount() const { return BufferedRecordCount(); }
    int WindowActive() const { return ActiveRecord(); }
    int WindowSize() const { return BufferCount(); }

    // Rows outlive Close, so an id could still be found in a closed dataset; the cursor test rules
    // that out. The length test comes before ReadId, which copies 4 bytes.
    bool BookmarkValid(const TBookmark& Bookmark) override {
        if (!IsCursorOpen() || Bookmark.size() != 4)
            return false;
        return IndexOfId(ReadId(Bookmark.data())) >= 0;
    }
    // Orders by position and not by id: a row with id 9 inserted at the front sorts before id 1.
    // The id of a deleted row has index -1 and sorts before all existing rows. Empty bookmarks
    // have no id to read and go to the base class.
    int CompareBookmarks(const TBookmark& B1, const TBookmark& B2) override {
        if (B1.empty() || B2.empty())
            return TDataSet::CompareBookmarks(B1, B2);
        int I1 = IndexOfId(ReadId(B1.data())), I2 = IndexOfId(ReadId(B2.data()));
        return I1 < I2 ? -1 : I1 > I2 ? 1 : 0;
    }

    // Answers whether the field has a value and copies it only when Buffer is given, so a null
    // Buffer serves as a test for null. A positive FieldNo is a stored column, found through
    // FOffsets; other fields lie in the calculated area behind FDataSize.
    bool GetFieldData(TField* Field, void* Buffer) override {
        TRecordBuffer Rec = GetActiveRecBuf();
        if (!Rec)
            return false;
        if (Field->FieldNo() > 0) {
            const std::uint8_t* Slot = Rec + FOffsets[static_cast<std::size_t>(Field->FieldNo() - 1)];
            if (Slot[0] == 0)
                return false;
            if (Buffer)
                std::memcpy(Buffer, Slot + 1, static_cast<std::size_t>(Field->DataSize()));
            return true;
        }
        // For old and current values GetActiveRecBuf returns a stored row, which ends at FDataSize
        // and has no calculated area. Reading a calculated slot there would run past its end.
        TDataSetState S = State();
        if (S != dsBrowse && S != dsEdit && S != dsInsert && S != dsCalcFields && S != dsFilter)
            return false;
        const std::uint8_t* Slot = Rec + FDataSize + Field->Offset();
        if (Slot[0] == 0)
            return false;
        if (Buffer)
            std::memcpy(Buffer, Slot + 1, static_cast<std::size_t>(Field->DataSize()));
        return true;
    }

    void SetFieldData(TField* Field, const void* Buffer) override {
        TDataSetState S = State();
        if (!IsWriteMode(S))
            DatabaseError(SNotEditing, this);
        TRecordBuffer Rec = GetActiveRecBuf();
        if (!Rec)
            DatabaseError(SNotEditing, this);
        if (Field->FieldNo() > 0) {
            // While fields are being calculated only the calculated area may change, so a handler
            // cannot alter stored columns.
            if (S == dsCalcFields)
                DatabaseError(SNotEditing, this);
            if (Field->ReadOnly() && S != dsSetKey && S != dsFilter)
                DatabaseErrorFmt(SFieldReadOnly, {Field->DisplayName()}, this);
            // Validation comes before the write, so a rejected value leaves the buffer as it was.
            Field->Validate(Buffer);
            WriteSlot(Rec + FOffsets[static_cast<std::size_t>(Field->FieldNo() - 1)], Field->DataSize(), Buffer);
        } else {
            WriteSlot(Rec + FDataSize + Field->Offset(), Field->DataSize(), Buffer);
        }
        // Values written while calculating, filtering or setting a new value are not reported as
        // field changes. The field travels as an integer in the event's argument.
        if (S != dsCalcFields && S != dsFilter && S != dsNewValue)
            DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(Field));
    }

    // Blob contents live in FBlobs; a record holds the index of its content, and every write makes a
    // new content, so a cancelled edit still finds the old one.
    bool BlobStreams = true; // false: the framework's default, no blob streams
    // Reading gets a copy of the content and is settled before the write checks, so it works in
    // browse state and on read-only fields. Without a current record, or for a field that is not a
    // stored column, the stream is empty and not connected to the dataset.
    std::unique_ptr<TStream> CreateBlobStream(TField* Field, TBlobStreamMode Mode) override {
        if (!BlobStreams)
            return TDataSet::CreateBlobStream(Field, Mode);
        TRecordBuffer Rec = GetActiveRecBuf();
        if (Field->FieldNo() <= 0 || !Rec)
            return std::make_unique<TBytesStream>();
        std::uint8_t* Slot = Rec + FOffsets[static_cast<std::size_t>(Field->FieldNo() - 1)];
        TBytes Content;
        if (Slot[0]) {
            std::int32_t Handle;
            std::memcpy(&Handle, Slot + 1, 4);
            Content = FBlobs[static_cast<std::size_t>(Handle)];
        }
        if (Mode == bmRead)
            return std::make_unique<TBytesStream>(Content);
        if (!IsWriteMode(State()))
            DatabaseError(SNotEditing, this);
        if (Field->ReadOnly())
            DatabaseErrorFmt(SFieldReadOnly, {Field->DisplayName()}, this);
        // Read-write starts from the old content, plain writing from nothing. The writer keeps a
        // pointer into the record buffer, so the stream has to be destroyed while that buffer is
        // still in use for this record.
        return std::make_unique<TBlobWriter>(*this, Field, Slot, Mode == bmReadWrite ? Content : TBytes());
    }

protected:
    // The pool owns the memory and the base class gets a bare pointer. The size comes from
    // FBufferSize, so buffers must be allocated after InternalOpen has computed it.
    TRecordBuffer AllocRecordBuffer() override {
        FPool.push_back(std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(FBufferSize)));
        return FPool.back().get();
    }
    void FreeRecordBuffer(TRecordBuffer& Buffer) override {
        for (auto It = FPool.begin(); It != FPool.end(); ++It)
            if (It->get() == Buffer) {
                FPool.erase(It);
                break;
            }
        Buffer = nullptr;
    }

    // Moves the cursor one step and fills Buffer, going on in the same direction while the filter
    // rejects rows. The cursor stops at -1 and at the row count, so repeated calls do not run
    // away: with 3 rows and the cursor on 2, gmNext moves to 3 and answers grEOF, and a following
    // gmPrior returns to 2 and delivers the last row.
    TGetResult GetRecord(TRecordBuffer Buffer, TGetMode Mode, bool) override {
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
            const Row& R = FRows[static_cast<std::size_t>(FCursor)];
            std::memcpy(Buffer, R.Data.data(), static_cast<std::size_t>(FDataSize));
            WriteBookmark(Buffer, R.Id, bfCurrent);
            // Calculated fields are filled before the filter runs because a filter may read them.
            GetCalcFields(Buffer);
            if (!HasRecordFilter() || FilterRecord(Buffer))
                return grOK;
            // gmCurrent does not move, so trying again would test the same rejected row forever.
            if (Mode == gmCurrent)
                return grEOF;
        }
    }

    int GetRecordSize() const override { return FDataSize; }

    void InternalInitFieldDefs() override {
        FieldDefs().Clear();
        for (const TColumn& C : Columns)
            FieldDefs().Add(C.Name, C.Type, C.Size, C.Required);
    }

    void InternalOpen() override {
        // Marks the definitions as outdated so that Update rebuilds them and a change of Columns
        // between two openings is picked up.
        FieldDefs().SetUpdated(false);
        FieldDefs().Update();
        if (DefaultFields())
            CreateFields();
        // Binding comes before the layout because the buffer size below includes the calculated
        // fields of the bound set.
        BindFields(true);
        FOffsets.clear();
        FDataSize = 0;
        // Each column takes one has-value byte plus its data. For an integer and a string of 20,
        // ID starts at 0 and takes 1 + 4, NAME starts at 5 and takes 1 + 21, and FDataSize becomes
        // 27.
        for (const TColumn& C : Columns) {
            FOffsets.push_back(FDataSize);
            FDataSize += 1 + ColumnDataSize(C);
        }
        // The last 5 bytes are the row id and the flag, so the example above gives 32 bytes
        // without calculated fields.
        FBufferSize = FDataSize + CalcFieldsSize() + 5;
        // Rows kept from an earlier opening are brought to the new length. Added bytes are zero,
        // so a column added at the end reads as null in them; the columns before it must keep
        // their order and sizes for the old data to make sense.
        for (Row& R : FRows)
            R.Data.resize(static_cast<std::size_t>(FDataSize));
        SetBookmarkSize(4);
        FCursor = -1;
        FOpen = true;
    }

    // Rows, blobs and the id counter stay, so the same data is there when the dataset is opened
    // again.
    void InternalClose() override {
        BindFields(false);
        if (DefaultFields())
            DestroyFields();
        FOpen = false;
    }

    bool IsCursorOpen() const override { return FOpen; }
    // This and InternalLast park the cursor just outside the rows, so that the next gmNext or
    // gmPrior lands on the first or the last one.
    void InternalFirst() override { FCursor = -1; }
    void InternalLast() override { FCursor = static_cast<int>(FRows.size()); }

    void InternalGotoBookmark(const std::uint8_t* Bookmark) override {
        int Index = IndexOfId(ReadId(Bookmark));
        if (Index < 0)
            DatabaseError(SRecordNotFound, this);
        FCursor = Index;
    }

    void InternalSetToRecord(TRecordBuffer Buffer) override {
        // A new record has no row yet: the cursor stays where the record goes in.
        if (GetBookmarkFlag(Buffer) == bfInserted)
            return;
        InternalGotoBookmark(Buffer + FDataSize + CalcFieldsSize());
    }

    // Zeroed has-value bytes make every stored column null. No row has the id -1, since ids start
    // at 1, so the bookmark cannot match one by accident.
    void InternalInitRecord(TRecordBuffer Buffer) override {
        std::memset(Buffer, 0, static_cast<std::size_t>(FDataSize));
        WriteBookmark(Buffer, -1, bfInserted);
    }

    void ClearCalcFields(TRecordBuffer Buffer) override {
        std::memset(Buffer + FDataSize, 0, static_cast<std::size_t>(CalcFieldsSize()));
    }

    void InternalHandleException() override {}

    void GetBookmarkData(TRecordBuffer Buffer, std::uint8_t* Data) const override {
        std::memcpy(Data, Buffer + FDataSize + CalcFieldsSize(), 4);
    }
    void SetBookmarkData(TRecordBuffer Buffer, const std::uint8_t* Data) override {
        std::memcpy(Buffer + FDataSize + CalcFieldsSize(), Data, 4);
    }
    // The flag is the byte after the 4-byte id and the last one of the buffer: byte 31 of 32 in a
    // record with 27 data bytes and no calculated fields.
    TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) const override {
        return static_cast<TBookmarkFlag>(Buffer[FDataSize + CalcFieldsSize() + 4]);
    }
    void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) override {
        Buffer[FDataSize + CalcFieldsSize() + 4] = Value;
    }

    bool GetCanModify() const override { return !ReadOnlyData; }

    // With FailEdits at 2, two attempts raise the error and the third goes through.
    void InternalEdit() override {
        ++EditCalls;
        if (FailEdits > 0) {
            --FailEdits;
            DatabaseError("Record locked", this);
        }
    }

    // The base class goes first, so if it raises, nothing has been stored. An edit finds its row
    // by the id in the buffer, because the cursor may have moved since the edit began. A new
    // record goes to the end when its flag is bfEOF and to the cursor position otherwise.
    void InternalPost() override {
        TDataSet::InternalPost();
        TRecordBuffer Buffer = ActiveBuffer();
        if (State() == dsEdit) {
            int Index = IndexOfId(BookmarkId(Buffer));
            if (Index < 0)
                DatabaseError(SRecordNotFound, this);
            std::memcpy(FRows[static_cast<std::size_t>(Index)].Data.data(), Buffer, static_cast<std::size_t>(FDataSize));
            FCursor = Index;
            return;
        }
        AddRow(Buffer, GetBookmarkFlag(Buffer) == bfEOF);
    }

    void InternalAddRecord(TRecordBuffer Buffer, bool Append) override { AddRow(Buffer, Append); }

    // Removes the row at the cursor, not the active record, so the cursor has to be on the right
    // row already. Afterwards FCursor points at the row that followed, or equals the row count if
    // the last one went.
    void InternalDelete() override {
        if (FCursor < 0 || FCursor >= static_cast<int>(FRows.size()))
            DatabaseError(SRecordNotFound, this);
        FRows.erase(FRows.begin() + FCursor);
    }

    int GetRecNo() const override {
        // While calculated fields are computed, the record in question is the one in the
        // calculation buffer, which need not be the active one.
        TRecordBuffer B = State() == dsCalcFields ? CalcBuffer() : const_cast<TMemDataSet*>(this)->ActiveBuffer();
        if (!B || (IsEmpty() && State() != dsInsert))
            return -1;
        int Index = IndexOfId(BookmarkId(B));
        return Index < 0 ? -1 : Index + 1;
    }

    void SetRecNoValue(int Value) override {
        CheckBrowseMode();
        // The current number and numbers outside 1 to the row count are ignored without any scroll
        // event.
        if (!IsSequenced() || Value == RecNo() || Value < 1 || Value > static_cast<int>(FRows.size()))
            return;
        DoBeforeScroll();
        // The base class must drop its idea of the cursor position before FCursor is set by hand;
        // Resync then refills the window around the new row.
        CursorPosChanged();
        FCursor = Value - 1;
        Resync(TResyncMode{rmCenter});
        DoAfterScroll();
    }

    int GetRecordCount() const override {
        CheckActive();
        if (!HasRecordFilter())
            return static_cast<int>(FRows.size());
        // Filtered: count what the filter accepts, through the temporary buffer.
        auto* Self = const_cast<TMemDataSet*>(this);
        int Count = 0;
        // The count walks the real cursor over all rows, so its position is saved and put back.
        // Fetching into the temporary buffer leaves the window's buffers alone.
        int Saved = FCursor;
        Self->CursorPosChanged();
        Self->FCursor = -1;
        while (Self->GetRecord(Self->TempBuffer(), gmNext, false) == grOK)
            ++Count;
        Self->FCursor = Saved;
        return Count;
    }

private:
    // Collects the written bytes in memory and stores them only when the stream is destroyed;
    // until then the record keeps its old content.
    class TBlobWriter : public TBytesStream {
    public:
        TBlobWriter(TMemDataSet& DS, TField* Field, std::uint8_t* Slot, TBytes Initial)
            : TBytesStream(std::move(Initial)), FDS(DS), FField(Field), FSlot(Slot) {}
        ~TBlobWriter() override {
            FDS.FBlobs.push_back(Bytes());
            auto Handle = static_cast<std::int32_t>(FDS.FBlobs.size() - 1);
            // Empty content makes the field null.
            FSlot[0] = Bytes().empty() ? 0 : 1;
            std::memcpy(FSlot + 1, &Handle, 4);
            // A listener may raise an exception, which must not leave a destructor; by now the
            // record has already been updated.
            try {
                FDS.DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(FField));
            } catch (...) {
            }
        }

    private:
        TMemDataSet& FDS;
        TField* FField;
        std::uint8_t* FSlot;
    };

    // Data holds the column slots only, FDataSize bytes; the calculated area and the bookmark
    // exist just in record buffers. The id stays with the row while its index shifts.
    struct Row {
        int Id;
        TBytes Data;
    };

    // The size of a value without its has-value byte. It must agree with the field's DataSize,
    // because reads and writes copy that many bytes: a larger DataSize would run into the next
    // slot. A wide string of 3 takes 8 bytes, and ftVarBytes of 4 takes 6 with its length.
    static int ColumnDataSize(const TColumn& C) {
        switch (C.Type) {
        case ftString:
        case ftFixedChar:
            return C.Size + 1;
        case ftWideString:
            return (C.Size + 1) * 2;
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
            return C.Size;
        case ftVarBytes:
            return C.Size + 2;
        default:
            // Blobs: the index of their content in FBlobs.
            return IsBlobType(C.Type) ? 4 : 0;
        }
    }

    // Chooses the buffer that field access works in for the current state. A null result reads as
    // a null field and makes a write fail.
    TRecordBuffer GetActiveRecBuf() const {
        auto* Self = const_cast<TMemDataSet*>(this);
        switch (State()) {
        case dsBrowse:
        case dsBlockRead:
            return IsEmpty() ? nullptr : Self->ActiveBuffer();
        // There is no test for an empty dataset here, since the first record of one is entered in
        // the active buffer before any row exists.
        case dsEdit:
        case dsInsert:
        case dsNewValue:
            return Self->ActiveBuffer();
        case dsCalcFields:
            return CalcBuffer();
        case dsFilter:
            return FilterBuffer();
        case dsOldValue:
        case dsCurValue: {
            TRecordBuffer Active = Self->ActiveBuffer();
            if (!Active)
                return nullptr;
            int Index = IndexOfId(BookmarkId(Active));
            if (Index < 0)
                return nullptr;
            // The stored row is what the record was before the edit.
            return const_cast<std::uint8_t*>(FRows[static_cast<std::size_t>(Index)].Data.data());
        }
        default:
            return nullptr;
        }
    }

    // A null Buffer clears the field. The value bytes are zeroed too, so no old data stays behind
    // the cleared has-value byte.
    static void WriteSlot(std::uint8_t* Slot, int Size, const void* Buffer) {
        Slot[0] = Buffer ? 1 : 0;
        if (Buffer)
            std::memcpy(Slot + 1, Buffer, static_cast<std::size_t>(Size));
        else
            std::memset(Slot + 1, 0, static_cast<std::size_t>(Size));
    }

    // Gives the row a fresh id and leaves the cursor on it. An insert goes before the cursor's
    // row: with the cursor on 2 of 5 rows the new one takes index 2 and the old one moves to 3.
    // The limits turn a cursor of -1 into index 0.
    void AddRow(TRecordBuffer Buffer, bool Append) {
        Row R{FNextId++, TBytes(Buffer, Buffer + FDataSize)};
        int N = static_cast<int>(FRows.size());
        int At = Append ? N : std::max(0, std::min(FCursor, N));
        FRows.insert(FRows.begin() + At, std::move(R));
        FCursor = At;
    }

    // Copies instead of casting the pointer because the id can lie at an unaligned address, such
    // as offset 27.
    static int ReadId(const std::uint8_t* Data) {
        std::int32_t Id;
        std::memcpy(&Id, Data, 4);
        return Id;
    }
    int BookmarkId(TRecordBuffer Buffer) const { return ReadId(Buffer + FDataSize + CalcFieldsSize()); }
    void WriteBookmark(TRecordBuffer Buffer, std::int32_t Id, TBookmarkFlag Flag) {
        std::memcpy(Buffer + FDataSize + CalcFieldsSize(), &Id, 4);
        Buffer[FDataSize + CalcFieldsSize() + 4] = Flag;
    }
    // Searches on each call since inserts and deletes shift the positions; -1 means that the row
    // no longer exists or never did.
    int IndexOfId(int Id) const {
        for (std::size_t I = 0; I < FRows.size(); ++I)
            if (FRows[I].Id == Id)
                return static_cast<int>(I);
        return -1;
    }

    std::vector<Row> FRows;
    // Entries are added and not removed, so the indexes kept in rows and edit buffers stay valid.
    std::vector<TBytes> FBlobs;
    // Where each column's has-value byte starts, indexed by FieldNo - 1.
    std::vector<int> FOffsets;
    std::vector<std::unique_ptr<std::uint8_t[]>> FPool;
    int FDataSize = 0;
    int FBufferSize = 5;
    int FCursor = -1;
    int FNextId = 1;
    bool FOpen = false;
};

// A link that writes every notification it hears into a shared log.
class TRecordingLink : public TDataLink {
public:
    // The log is held by reference and must outlive the link. The tag goes before each entry, so
    // several links can share one log and still be told apart.
    explicit TRecordingLink(std::vector<String>& Log, String Tag = "") : FLog(Log), FTag(std::move(Tag)) {}

protected:
    void ActiveChanged() override { Put("ActiveChanged(" + String(Active() ? "true" : "false") + ")"); }
    void CheckBrowseMode() override { Put("CheckBrowseMode"); }
    void DataSetChanged() override { Put("DataSetChanged"); }
    void DataSetScrolled(int Distance) override { Put("DataSetScrolled(" + IntToStr(Distance) + ")"); }
    void EditingChanged() override { Put("EditingChanged(" + String(Editing() ? "true" : "false") + ")"); }
    void LayoutChanged() override { Put("LayoutChanged"); }
    void RecordChanged(TField* Field) override { Put("RecordChanged(" + (Field ? Field->FieldName() : "nil") + ")"); }
    void UpdateData() override { Put("UpdateData"); }
    void FocusControl(TField** Field) override { Put("FocusControl(" + (*Field)->FieldName() + ")"); }

private:
    void Put(const String& S) { FLog.push_back(FTag + S); }
    std::vector<String>& FLog;
    String FTag;
};

// The part of a grid that matters to the framework: BufferCount rows, read by moving the link's
// ActiveRecord over them as a grid paints, and the row it highlights.
class TGridModel : public TDataLink {
public:
    // The row count is set before a data source is attached, so the dataset learns the wanted
    // window size as soon as the link joins it.
    explicit TGridModel(int Rows, String Column) : FColumn(std::move(Column)) { SetBufferCount(Rows); }

    // The column's text per visible row, and the index of the highlighted one.
    std::vector<String> Rows() const {
        std::vector<String> Result;
        if (!Active())
            return Result;
        auto* Self = const_cast<TGridModel*>(this);
        // Fields read the record the link's ActiveRecord points at, so the loop moves it over the
        // visible rows. It has to be put back, or the highlighted row would end up as the last one
        // read.
        int Saved = ActiveRecord();
        for (int I = 0; I < RecordCount(); ++I) {
            Self->SetActiveRecord(I);
            Result.push_back(DataSet()->FieldByName(FColumn)->DisplayText());
        }
        Self->SetActiveRecord(Saved);
        return Result;
    }
    int Current() const { return ActiveRecord(); }
    // Counts changes of the whole dataset and scrolls; a change of a single record does not raise
    // it.
    int Paints = 0;

protected:
    void DataSetChanged() override { ++Paints; }
    void DataSetScrolled(int) override { ++Paints; }

private:
    String FColumn;
};

} // namespace orvan::test
