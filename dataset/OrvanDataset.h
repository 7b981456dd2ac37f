// OrvanBasDS, dataset core: TOrvanDataset presents the result set of one statement it owns to the
// dataset framework. It fills in the record-buffer contract (buffers that are byte copies of the
// statement's current row), maps navigation onto statement moves, writes edits through the
// statement's positioned changes, and searches the statement's rows for Locate, Lookup and keys.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/OrvanSQL.h"
#include "core/OrvanSession.h"
#include "dataset/OrvanDSConsts.h"
#include "dataset/OrvanIndexDefs.h"
#include "dataset/OrvanParams.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/Params.h"
#include "platform/rtl/Export.h"
#include "platform/rtl/StringList.h"

namespace orvan {

// The UTF-16 units a wide-string field of the column holds: its length in characters, but never
// fewer units than the text its UTF-8 slot can hold (a character outside the basic plane takes two
// units, and no slot byte gives more than one), so a value read from the row is never cut.
inline int OrvanWideFieldChars(const TOrvanFieldDef& Def) {
    const int Bytes = Def.Size() > 1 ? Def.Size() - 1 : 0;
    return Def.DisplayLen() > 0 && 2 * Def.DisplayLen() < Bytes ? 2 * Def.DisplayLen() : Bytes;
}
// Conversions between a UTF-8 slot of a row (Def.Size() bytes, zero-terminated) and a wide-string
// field buffer (OrvanWideFieldChars(Def) + 1 UTF-16 units), for the descendants' RecBufToField and
// FieldToRecBuf. Neither writes past its destination; a text too long for the slot is cut at a
// whole character.
ORVAN_API void OrvanUtf8SlotToWideField(const TOrvanFieldDef& Def, const std::uint8_t* Slot, void* FieldBuf);
ORVAN_API void OrvanWideFieldToUtf8Slot(const TOrvanFieldDef& Def, std::uint8_t* Slot, const void* FieldBuf);

class TOrvanDataset;

// The detail dataset's link to its master data source: a change of the master's whole record (which
// includes scrolling) or of its active state re-runs the detail with the master's values.
class ORVAN_API TOrvanDataLink : public TDataLink {
public:
    explicit TOrvanDataLink(TOrvanDataset* ADataset) : FDataset(ADataset) {}
    TOrvanDataset* Dataset() const { return FDataset; }

protected:
    void ActiveChanged() override;
    void RecordChanged(TField* Field) override;
    void CheckBrowseMode() override;

private:
    TOrvanDataset* FDataset;
};

using TOrvanUpdateRecordEvent = std::function<void(TDataSet* DataSet, TUpdateKind UpdateKind, TUpdateAction& Action)>;

// The database-independent dataset over one statement.
//
// Owns its statement (made by CreateOrvanSQL on first use, since a C++ constructor cannot reach the
// descendant's factory), its SQL lines, parameters, master link, key-field list, index definition
// and the old-row buffer; the record buffers are the framework's window, each a copy of one row:
//   [row data: RecordSize][calculated fields][blob cache: one reference per blob field]
//   [bookmark: row (int32), flag (byte), dataset tag (3 bytes)][null indicators: NullsBufSize]
// The session is the statement's (not owned); the dataset holds it open through its reference count
// while any use flag is set. Used from one thread at a time. A descendant's destructor calls
// Destroying() first, which closes and unprepares while the descendant's overrides still exist.
class ORVAN_API TOrvanDataset : public TDataSet {
public:
    explicit TOrvanDataset(TComponent* AOwner);
    ~TOrvanDataset() override;
    void Destroying() override;

    // --- preparing -----------------------------------------------------------------------------
    void Prepare();
    void UnPrepare();
    bool Prepared() const { return FPrepared; }
    void SetPreparedProperty(bool Value) {
        if (Value)
            Prepare();
        else
            UnPrepare();
    }
    virtual void CheckUnPrepared();
    // Close, then UnPrepare.
    virtual void Disconnect();
    // Adds (Value) or removes one reason for holding the session; answers whether it was held.
    virtual bool SetDBFlag(int Flag, bool Value);
    std::uint8_t DBFlags() const { return FDBFlags; }

    // --- statement and session -----------------------------------------------------------------
    TOrvanSQL* OrvanSQL();
    TOrvanSession* Session() { return GetSession(); }
    TOrvanSession* GetSession();
    void SetSession(TOrvanSession* Value);
    // False with a negative statement error code raises it as EOrvanDatasetError.
    void Check(bool Value);
    bool GetStillInProc();
    bool StillInProc() { return GetStillInProc(); }
    int GetRowsAffected();
    int RowsAffected() { return GetRowsAffected(); }
    // Continues a procedure that returns several result sets with its next one.
    void Resume();

    // --- properties ----------------------------------------------------------------------------
    const String& Text() const { return FText; }
    TOrvanParams* Params() { return FParams.get(); }
    // Takes the values of Value's parameters by name into the own list (the dataset must be closed).
    virtual void SetParamsList(const TOrvanParams* Value);
    TOrvanParam* ParamByName(const String& Value) const { return FParams->ParamByName(Value); }
    int ParamCount() const { return FParams->Count(); }
    int GetParamsCount() const { return FParams->Count(); }
    // Rebuilds the list from the SQL text (the dataset must be closed); values are not kept.
    void ResetParamsList();
    bool CacheBlobs() const { return FCacheBlobs; }
    void SetCacheBlobs(bool Value) { FCacheBlobs = Value; }
    bool IndexedLocate() const { return FIndexedLocate; }
    void SetIndexedLocate(bool Value) { FIndexedLocate = Value; }
    TOrvanIndexDefs& IndexFields() { return *FIndexFields; }
    const std::vector<TField*>& KeyFields() const { return FKeyFields; }
    bool RowChangedMode() const { return FRowChangedMode; }
    bool IsResumed() const { return FIsResumed; }
    TOrvanUpdateRecordEvent OnUpdateRecord() const { return FOnUpdateRecord; }
    void SetOnUpdateRecord(TOrvanUpdateRecordEvent Value) { FOnUpdateRecord = std::move(Value); }

    // --- the framework's operations this dataset answers ---------------------------------------
    bool GetFieldData(TField* Field, void* Buffer) override;
    void SetFieldData(TField* Field, const void* Buffer) override;
    bool GetFieldData(TField* Field, TBytes& Buffer);
    void SetFieldData(TField* Field, const TBytes& Buffer);
    bool GetCurrentRecord(TRecordBuffer Buffer) override;
    bool BookmarkValid(const TBookmark& Bookmark) override;
    int CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) override;
    bool IsSequenced() const override;
    int Translate(const char* Src, char* Dest, bool ToOem) override;
    TDataSource* GetDataSource() const override;
    void SetFiltered(bool Value) override;
    void SetOnFilterRecord(TFilterRecordEvent Value) override;
    bool Locate(const String& KeyFields, const Variant& KeyValues, TLocateOptions Options) override;
    Variant Lookup(const String& KeyFields, const Variant& KeyValues, const String& ResultFields) override;
    // A TOrvanDatasetBlobStream on the blob field (EInvalidCast for another field); the caller owns it.
    std::unique_ptr<TStream> CreateBlobStream(TField* Field, TBlobStreamMode Mode) override;

    // --- provider support ----------------------------------------------------------------------
    // A provider's batch holds the session (use flag 4) from the start of its transaction to its end.
    void PSStartTransaction() override;
    void PSEndTransaction(bool Commit) override;
    bool PSInTransaction() const override;
    // Runs ASQL (its '?' places take AParams' values in order) on a statement of its own on the
    // dataset's session; answers the rows the statement reports. No result set is handed back.
    int PSExecuteStatement(const String& ASQL, TParams* AParams,
                           std::unique_ptr<TDataSet>* ResultSet = nullptr) override;
    // The fields flagged as key, else the table's key columns found when the dataset was opened.
    String PSGetKeyFields() const override;
    TParams* PSGetParams() override;
    void PSSetParams(TParams* AParams) override;
    String PSGetQuoteChar() const override { return "\""; }
    bool PSIsSQLBased() const override { return true; }
    bool PSIsSQLSupported() const override { return true; }
    // Re-runs an open query in place, so that a provider reads current rows.
    void PSReset() override;
    // A statement failure becomes an update error with the database's code.
    std::unique_ptr<EUpdateError> PSGetUpdateException(const Exception& E, const EUpdateError* Prev) override;
    // True exactly when OnUpdateRecord set the action to uaApplied.
    bool PSUpdateRecord(TUpdateKind UpdateKind, TDataSet* Delta) override;

    // --- searching -----------------------------------------------------------------------------
    bool LocateNext(const String& KeyFields, const Variant& KeyValues, TLocateOptions Options);
    bool LocateWild(const String& KeyFields, const Variant& KeyValues, bool CaseInsensitive);
    bool LocateNextWild(const String& KeyFields, const Variant& KeyValues, bool CaseInsensitive);
    bool FindKey(const std::vector<Variant>& KeyValues);
    void FindNearest(const std::vector<Variant>& KeyValues);
    bool GotoKey();
    void GotoNearest();

    // The bookmark block's size and its layout, for descendants and tests.
    static constexpr int BookmarkBlockSize = 8;

protected:
    friend class TOrvanDatasetBlobStream;
    // The blob cache by field: the entry of Field in Buffer (nullptr: not cached); storing changes only
    // the active buffer's entry (an empty value empties it).
    int BlobIndex(const TField* Field) const;
    const TBytes* GetBlobData(const TField* Field, TRecordBuffer Buffer) const;
    void SetBlobData(const TField* Field, TRecordBuffer Buffer, TBytes Value);

    // --- the database-specific steps -----------------------------------------------------------
    virtual std::unique_ptr<TOrvanSQL> CreateOrvanSQL() = 0;
    // One column between the statement's record format (RecBuf: the column's bytes in a record
    // buffer) and the framework's field format (FieldBuf).
    virtual void RecBufToField(const TOrvanFieldDef& Def, const std::uint8_t* RecBuf, void* FieldBuf) = 0;
    virtual void FieldToRecBuf(const TOrvanFieldDef& Def, std::uint8_t* RecBuf, const void* FieldBuf) = 0;
    virtual void CreateHandle();
    virtual void PrepareSQL(const String& SQL);
    virtual void CreateCursor(bool GenHandle);
    virtual void CreateParamDesc() {}
    virtual void SetServerParams() {}
    virtual Variant GetParamValues();
    virtual void GetCursor(bool GenHandle);
    // SQL text with one parameter (the table name) whose column "column_name" lists its key columns.
    virtual String QueryUniqueFields() { return String(); }
    virtual void SetDataSource(TDataSource* Value);
    virtual void SetQuery(TStrings* Value);
    virtual void QueryChanged();
    // Appends one new parameter per name the SQL text marks to List (nothing without a list).
    void CreateParams(TOrvanParams* List, const String& Text) const { OrvanCreateParams(List, Text); }
    // Master/detail: the master's field values into the parameters that were given no value of their
    // own, and the re-run of the detail's statement after the master moved.
    void SetParamsFromCursor();
    void RefreshParams();

    // --- protected properties ------------------------------------------------------------------
    TDataSource* DataSource() const { return GetDataSource(); }
    bool ParamCheck() const { return FParamCheck; }
    void SetParamCheck(bool Value) { FParamCheck = Value; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value);
    TStringList& SQL() { return FSQL; }
    bool SyncInserts() const { return FSyncInserts; }
    void SetSyncInserts(bool Value);
    bool QueryMode() const { return FQueryMode; }
    void SetQueryMode(bool Value) { FQueryMode = Value; }

    void SetPrepared(bool Value);
    // Takes the SQL lines' text as the statement text, nothing more (no disconnect, no new parameters).
    void SetTextOnly() { FText = FSQL.Text(); }
    String TrimSQL(const String& SQL) const;
    void FreeStatement();
    // The buffer field access works on in the current state, nullptr when none.
    TRecordBuffer GetActiveRecBuf();
    TRecordBuffer GetOldRecord();
    void ClearBlobCache(TRecordBuffer Buffer);
    // The blob-cache reference of the Index-th blob field of Buffer (nullptr: not cached).
    TBytes* CachedBlob(TRecordBuffer Buffer, int Index) const;
    void SetCachedBlob(TRecordBuffer Buffer, int Index, std::unique_ptr<TBytes> Value);

    // Record-buffer layout, valid while open.
    int RecBufSize() const { return FRecBufSize; }
    int BlobCacheOfs() const { return FBlobCacheOfs; }
    int BookmarkOfs() const { return FBookmarkOfs; }
    int NullsBufferOfs() const { return FNullsBufferOfs; }
    // Row position in a buffer's bookmark block.
    int BookmarkRow(TRecordBuffer Buffer) const;

    // --- the record-buffer contract ------------------------------------------------------------
    TRecordBuffer AllocRecordBuffer() override;
    void FreeRecordBuffer(TRecordBuffer& Buffer) override;
    TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) override;
    int GetRecordSize() const override;
    void InternalOpen() override;
    void InternalClose() override;
    void InternalInitFieldDefs() override;
    bool IsCursorOpen() const override;
    void InternalFirst() override;
    void InternalLast() override;
    void InternalGotoBookmark(const std::uint8_t* Bookmark) override;
    void InternalSetToRecord(TRecordBuffer Buffer) override;
    void InternalInitRecord(TRecordBuffer Buffer) override;
    void InternalHandleException() override;
    void GetBookmarkData(TRecordBuffer Buffer, std::uint8_t* Data) const override;
    void SetBookmarkData(TRecordBuffer Buffer, const std::uint8_t* Data) override;
    TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) const override;
    void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) override;
    void InitRecord(TRecordBuffer Buffer) override;
    void ClearCalcFields(TRecordBuffer Buffer) override;
    bool GetCanModify() const override;
    int GetRecNo() const override;
    void SetRecNoValue(int Value) override;
    int GetRecordCount() const override;
    void OpenCursor(bool InfoQuery) override;
    void CloseCursor() override;

    // --- editing and refresh -------------------------------------------------------------------
    void DoBeforeEdit() override;
    void InternalEdit() override;
    void InternalPost() override;
    void InternalAddRecord(TRecordBuffer Buffer, bool Append) override;
    void InternalDelete() override;
    void InternalCancel() override;
    void InternalRefresh() override;
    // Re-runs the query and positions it: on the row matching Buffer's key values when Keys is given,
    // else by Flag (bfCurrent: the current record number; bfBOF: the start; bfEOF: the end).
    void RefreshCursor(const std::vector<TField*>* Keys, TRecordBuffer Buffer, TBookmarkFlag Flag);
    void SynchronizeCursor(bool Appended);
    void UpdateKeyFields();

    // --- searching -----------------------------------------------------------------------------
    void UpdateIndexFields();
    bool MapsToIndex(const std::vector<TField*>& Fields, bool Wildcard) const;
    int CompareNulls(const std::uint8_t* KeyNulls, const std::uint8_t* RowNulls, int Column, bool& KeyHasValue,
                     bool& RowHasValue);
    int CompareStringValue(const String& Key, const String& Row, int Length, bool CaseInsensitive,
                           bool Wildcard) const;
    int CompareValues(const std::uint8_t* Key, const std::uint8_t* Row, int Length, const TOrvanFieldDef& Def,
                      TFieldType FieldType, bool CaseInsensitive, bool Wildcard);
    bool LocateRecordForKey(const std::vector<TField*>& Fields, TRecordBuffer KeyBuffer, bool CaseInsensitive,
                            bool PartialKey, bool Wildcard, bool Nearest, bool MoveOnMatch, bool CheckIndex,
                            bool FromCurrent, bool ContinueAfterCurrent);
    bool LocateRecord(const String& KeyFields, const Variant& KeyValues, TLocateOptions Options, bool Wildcard,
                      bool Synchronize, bool NextOnly);
    void SetKeyFields(const std::vector<Variant>& KeyValues);
    bool RecordFilter(TRecordBuffer Buffer);

private:
    friend class TOrvanDataLink;
    void DoAfterStatementClose();
    void DoAfterStatementUnprepare();
    void HookAfterClose(bool On);
    void HookAfterUnprepare(bool On);
    void WriteBookmark(TRecordBuffer Buffer, int Row, TBookmarkFlag Flag) const;
    bool OwnBookmark(const std::uint8_t* Bookmark) const;
    // The column of a stored field's number, nullptr when there is none (or its slot is unusable).
    const TOrvanFieldDef* ColumnOf(const TField* Field) const {
        const int Index = Field->FieldNo() - 1;
        return Index >= 0 && Index < static_cast<int>(FColumns.size()) ? FColumns[static_cast<std::size_t>(Index)]
                                                                        : nullptr;
    }
    int BlobFieldCount() const;
    bool GotoKeyInternal(bool Nearest);
    // Refuses a search of a dataset over a forward-only cursor (SDataSetUnidirectional).
    void CheckScrollable();
    bool DoLocate(const String& KeyFields, const Variant& KeyValues, TLocateOptions Options, bool Wildcard,
                  bool NextOnly);

    std::unique_ptr<TOrvanSQL> FOrvanSQL;
    TStringList FSQL;
    String FText;
    bool FParamCheck = true;
    bool FPrepared = false;
    TRecordBuffer FFilterBuffer = nullptr;
    std::vector<std::uint8_t> FOldRecBuf;
    int FRecBufSize = 0;
    bool FReadOnly = true;
    int FBlobCacheOfs = 0;
    int FBookmarkOfs = 0;
    int FNullsBufferOfs = 0;
    int FRecordSize = 0;
    int FNullsBufSize = 0;
    int FBlobCount = 0;
    std::unique_ptr<TOrvanParams> FParams;
    std::unique_ptr<TOrvanDataLink> FDataLink;
    // The values the open cursor was opened with: a master move that gives the same values does not
    // re-run the detail.
    Variant FCursorValues;
    bool FHasCursorValues = false;
    std::uint8_t FDBFlags = 0;
    bool FIsLast = false;
    bool FQueryMode = false;
    bool FResumeMode = false;
    bool FIsResumed = false;
    bool FRowChangedMode = false;
    bool FSyncInserts = false;
    std::vector<TField*> FKeyFields;
    std::unique_ptr<TOrvanIndexDefs> FIndexFields;
    TRecordBuffer FIndexBuffer = nullptr;
    bool FIndexedLocate = true;
    bool FCacheBlobs = true;
    std::unique_ptr<TParams> FPSParams;
    TOrvanUpdateRecordEvent FOnUpdateRecord;
    // The user's filter handler; the framework holds a wrapper that keeps its exceptions from a fetch.
    TFilterRecordEvent FOnFilter;
    // Tells this dataset's bookmarks from any other's (bytes 5..7 of the block).
    std::uint32_t FBookmarkTag = 0;
    bool FDisconnected = false;
    // The record buffers this dataset handed out (their blob caches are released with them).
    std::vector<std::unique_ptr<std::uint8_t[]>> FBufferPool;
    // The row as the server had it when the edit began (row data, then null indicators): a post
    // refuses to overwrite a row that changed since.
    std::vector<std::uint8_t> FEditSnapshot;
    // The row the framework last put the statement on or read (-1 before the first row): on a
    // forward-only statement a request for the row before the first one is answered without a move.
    int FStandRow = -1;
    // The statement's columns while open, nullptr where a column's slot does not lie inside the row
    // (such a column reads as null and takes no writes); built once per open for the field reads.
    std::vector<const TOrvanFieldDef*> FColumns;
    // A record buffer of the open layout for judging a row a search found by the record filter (the
    // temporary buffer holds the key then).
    std::vector<std::uint8_t> FScratch;
    bool RowPassesFilter();

    // A long value as this dataset saw it: null or its length and a SHA-256 digest of its bytes as
    // the statement's blob stream holds them. The row buffer keeps only the first bytes of a long
    // value (none at BlobSize 0), so the changed-row check compares these as well.
    struct TLongPrint {
        bool Known = false; // false: not read, nothing to compare
        bool Null = false;
        int Size = 0;
        std::array<std::uint8_t, 32> Digest{};
    };
    static TLongPrint LongPrintOf(const TOrvanBlobStream& Blob);
    // Notes what a read through the blob stream of Field delivered for Buffer (its stream holds the
    // whole value then); called by the dataset blob stream.
    void NoteLongValueRead(TRecordBuffer Buffer, const TField* Field, const TOrvanBlobStream& Blob);
    // The long values of the statement's current row, one per blob field in BlobIndex order; with
    // Only, just those known there (each loaded from the server).
    std::vector<TLongPrint> CurrentLongPrints(const std::vector<TLongPrint>* Only);
    // A value known on both sides that differs.
    static bool LongValuesChanged(const std::vector<TLongPrint>& Was, const std::vector<TLongPrint>& Now);
    // Per record buffer, the long values read for it since it was filled (dropped with its blob cache).
    std::unordered_map<const std::uint8_t*, std::vector<TLongPrint>> FReadPrints;
    // The long values of the row when the edit began, compared again at the post.
    std::vector<TLongPrint> FEditPrints;
    // Values SetKeyFields was given: the key searches compare that many leading index fields.
    int FKeyValueCount = 0;
};

} // namespace orvan
