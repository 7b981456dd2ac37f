// TClientDataSet: a dataset whose records live in memory, filled from a provider's data packet (or
// a file), edited locally with a change log and resolved back through its provider. The same class
// serves as the delta a provider resolves: every changed record once, with its original values.
#pragma once

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/db/DataSet.h"
#include "platform/db/Provider.h"

namespace orvan {

class TClientDataSet;
class TClientFileCursor;
using TReconcileErrorEvent = std::function<void(TClientDataSet* DataSet, const EUpdateError& E, TUpdateKind UpdateKind,
                                                TReconcileAction& Action)>;

inline constexpr const char* SValueTooLong = "Value of field '%s' is longer than its size %d";
inline constexpr const char* SRefreshWithChanges = "Must apply updates before refreshing data";
inline constexpr const char* SRefreshLayout = "The provider's fields have changed: close and open the dataset";
inline constexpr const char* SBadClientFile = "%s: not a client dataset file or damaged (%s)";
inline constexpr const char* SClientFileVersion = "%s: client dataset file of version %d, which this version cannot read";

// Owns its rows, the deleted rows kept for the change log, the change log itself and the blob
// contents. The provider link is non-owning and cleared when the provider is destroyed. Used from
// one thread at a time.
//
// Rows keep the field buffer formats: per field definition a has-value byte and DataSize bytes (a
// blob holds the index of its content). A record buffer is [rows' slots][calculated fields][row id
// (32 bits)][bookmark flag (8 bits)]; the row id is the bookmark and never repeats.
class ORVAN_API TClientDataSet : public TDataSet {
public:
    explicit TClientDataSet(TComponent* AOwner = nullptr);
    ~TClientDataSet() override;

    // The provider Open reads from and ApplyUpdates resolves through.
    TDataSetProvider* Provider() const { return FProvider; }
    void SetProvider(TDataSetProvider* Value);

    // Values for the provider's source, handed over whenever the records are read (Open, Refresh);
    // FetchParams fills them with the source's parameters.
    TParams& Params() { return *FParams; }
    void FetchParams();

    // Replaces the fields and records by the packet's (the change log starts empty) and opens.
    void SetData(const TDataPacket& Packet);
    // The records as they are now (deleted ones left out), with the packet's field descriptions.
    TDataPacket Data();

    // The change log. ChangeCount is the number of entries (each post, insert or delete is one).
    int ChangeCount() const { return static_cast<int>(FLog.size()); }
    // Takes the last entry back; with FollowChange the cursor goes to the record it concerned.
    // False when the log is empty.
    bool UndoLastChange(bool FollowChange);
    // Takes every change back.
    void CancelUpdates();
    // Keeps the changes as they are: they become the records' original values.
    void MergeChangeLog();
    // Of the current record.
    TUpdateStatus UpdateStatus() const;
    // The id of the current record (what a provider's results name), -1 when there is none.
    int RowId() const;
    // True when Field's value in the current record differs from its original value.
    bool FieldChanged(TField* Field) const;

    // Writes the changed records through the provider (MaxErrors: as the provider's ApplyUpdates),
    // keeps what was applied, then hands every error to OnReconcileError. Answers the number of
    // errors.
    int ApplyUpdates(int MaxErrors);
    // A new dataset holding every changed record once, in the order of its first change.
    std::unique_ptr<TClientDataSet> MakeDelta();
    TReconcileErrorEvent OnReconcileError() const { return FOnReconcileError; }
    void SetOnReconcileError(TReconcileErrorEvent Value) { FOnReconcileError = std::move(Value); }

    // The records, their original values and the change log in this library's client dataset file
    // format (platform/db/README.md). Loading replaces everything and opens; a file that is not
    // one, is damaged or truncated raises EDatabaseError and leaves the dataset closed.
    void SaveToStream(TStream& Stream);
    void LoadFromStream(TStream& Stream, const String& Name = "stream");
    void SaveToFile(const String& FileName);
    void LoadFromFile(const String& FileName);

    bool GetFieldData(TField* Field, void* Buffer) override;
    void SetFieldData(TField* Field, const void* Buffer) override;
    std::unique_ptr<TStream> CreateBlobStream(TField* Field, TBlobStreamMode Mode) override;
    bool BookmarkValid(const TBookmark& Bookmark) override;
    int CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) override;
    bool IsSequenced() const override { return !HasRecordFilter(); }

protected:
    TRecordBuffer AllocRecordBuffer() override;
    void FreeRecordBuffer(TRecordBuffer& Buffer) override;
    TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) override;
    int GetRecordSize() const override { return FDataSize; }
    void InternalOpen() override;
    void InternalClose() override;
    void InternalInitFieldDefs() override;
    bool IsCursorOpen() const override { return FOpen; }
    void InternalFirst() override { FCursor = -1; }
    void InternalLast() override { FCursor = static_cast<int>(FRows.size()); }
    void InternalGotoBookmark(const std::uint8_t* Bookmark) override;
    void InternalSetToRecord(TRecordBuffer Buffer) override;
    void InternalInitRecord(TRecordBuffer Buffer) override;
    void InternalHandleException() override {}
    void GetBookmarkData(TRecordBuffer Buffer, std::uint8_t* Data) const override;
    void SetBookmarkData(TRecordBuffer Buffer, const std::uint8_t* Data) override;
    TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) const override;
    void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) override;
    void ClearCalcFields(TRecordBuffer Buffer) override;
    void InternalPost() override;
    void InternalAddRecord(TRecordBuffer Buffer, bool Append) override;
    void InternalDelete() override;
    // Reads the provider's records again; refused while changes wait to be applied.
    void InternalRefresh() override;
    int GetRecNo() const override;
    void SetRecNoValue(int Value) override;
    int GetRecordCount() const override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    friend class TDataSetProvider;
    class TBlobWriter;

    struct TRow {
        int Id = 0;
        TBytes Data;     // the values now
        TBytes Original; // the values of the packet (after the last merge); empty for an inserted row
        TUpdateStatus Status = usUnmodified;
        long long Seq = 0; // order of the record's first change, for the delta
    };
    enum TLogKind : std::uint8_t { lkModify, lkInsert, lkDelete };
    // One entry of the change log: enough to take it back.
    struct TLogEntry {
        TLogKind Kind = lkModify;
        int RowId = 0;
        TBytes Before;            // lkModify, lkDelete: the values before the post or delete
        TBytes OriginalBefore;    // lkDelete of a modified row: its original values
        TUpdateStatus StatusBefore = usUnmodified;
        long long SeqBefore = 0;
        int Index = 0;            // lkDelete: where the row stood
    };

    void CheckData() const;
    void LayOut();
    int SlotSize(TFieldType Type, int Size, const String& Name) const;
    std::uint8_t* SlotOf(TRecordBuffer Rec, int FieldNo) const { return Rec + FOffsets[static_cast<std::size_t>(FieldNo - 1)]; }
    TRecordBuffer GetActiveRecBuf() const;
    TRow* FindRow(int Id);
    const TRow* FindRow(int Id) const;
    int IndexOfId(int Id) const;
    void Reindex() const;
    void InsertRowAt(int At, TRow Row);
    void EraseRowAt(int At);
    int BufferId(TRecordBuffer Buffer) const;
    void WriteBookmark(TRecordBuffer Buffer, std::int32_t Id, TBookmarkFlag Flag) const;
    // Puts Value into the slot of field definition Index of Data (a whole row).
    void PutValue(TBytes& Data, int Index, const Variant& Value);
    void ReadPacket(const TDataPacket& Packet);
    // The packet's rows as records (new ids); the fields stay.
    std::vector<TRow> RowsOf(const TDataPacket& Packet);
    void Undo(const TLogEntry& Entry);
    // Takes every change of one row back.
    void CancelRow(int RowId);
    void Reconcile(const TApplyResult& Result, TClientDataSet& Delta);
    void AfterDataChange();
    // Puts the cursor on the record with this id; false when there is none.
    bool SeekRow(int Id);
    // The file format (ClientDataSetFile.cpp): one row's values, and their reading back.
    void WriteValues(TBytes& Out, const TBytes& Data) const;
    void ReadValues(TClientFileCursor& In, TBytes& Data);

    TDataSetProvider* FProvider = nullptr;
    std::unique_ptr<TParams> FParams;
    TReconcileErrorEvent FOnReconcileError;
    std::vector<TPacketField> FPacketFields; // field descriptions the data came with
    bool FHasData = false;                   // rows come from a packet or file, not from the provider on open
    bool FDelta = false;                     // a delta: changed records of every status, all fields
    std::vector<TRow> FRows;                 // the records the cursor shows
    std::vector<TRow> FDeleted;              // deleted records awaiting ApplyUpdates
    std::vector<TLogEntry> FLog;
    std::shared_ptr<std::vector<TBytes>> FBlobs;
    mutable std::unordered_map<int, int> FIndex; // row id -> index in FRows
    mutable bool FIndexValid = false;
    std::vector<int> FOffsets;
    std::vector<std::unique_ptr<std::uint8_t[]>> FPool;
    int FDataSize = 0;
    int FBufferSize = 5;
    int FCursor = -1;
    int FNextId = 1;
    long long FNextSeq = 1;
    bool FOpen = false;
};

} // namespace orvan
