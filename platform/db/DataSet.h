// TDataSet: the state machine, the window of record buffers and the data events shared by every
// dataset. A descendant fills in the record-buffer contract (the protected virtual steps below):
// it allocates buffers, fills one from its cursor in GetRecord, answers field reads and writes against
// a buffer, forms and resolves bookmarks and writes edited records. The framework keeps BufferCount
// buffers (the most any attached data link asks for) plus one temporary buffer; buffers
// 0..RecordCount-1 hold consecutive records, ActiveRecord is the current one, and CurrentRecord tells
// which buffer the descendant's cursor stands on (-1: unknown, re-established by UpdateCursorPos).
// Used from one thread at a time, normally the main thread. A descendant's destructor calls
// Destroying() and Close() first: the base destructor can no longer reach the descendant's overrides.
#pragma once

#include <memory>
#include <vector>

#include "platform/db/DBCommon.h"
#include "platform/db/FieldDefs.h"
#include "platform/db/IndexDefs.h"
#include "platform/db/Fields.h"
#include "platform/db/ProviderSupport.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Variant.h"

namespace orvan {

class TDataSource;
class TFilterExpression;
class TIndexDef;
class TParams;

class ORVAN_API TDataSet : public TComponent, public IProviderSupport {
public:
    explicit TDataSet(TComponent* AOwner);
    ~TDataSet() override;

    // Opening and closing.
    bool Active() const { return FState != dsInactive; }
    void SetActive(bool Value);
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    TDataSetState State() const { return FState; }
    bool Modified() const { return FModified; }
    void SetModified(bool Value) { FModified = Value; }
    void CheckActive() const;
    void CheckInactive() const;
    // Posts a modified edit, cancels an unmodified one; raises when closed.
    void CheckBrowseMode();

    // Navigation.
    void First();
    void Last();
    void Next() { MoveBy(1); }
    void Prior() { MoveBy(-1); }
    // Moves by up to Distance records; answers the distance moved.
    int MoveBy(int Distance);
    bool Bof() const { return FBOF; }
    bool Eof() const { return FEOF; }
    bool IsEmpty() const { return FActiveRecord >= FRecordCount; }
    void Refresh();
    virtual void Resync(TResyncMode Mode);
    void UpdateCursorPos();
    void CursorPosChanged() { FCurrentRecord = -1; }
    int RecNo() const { return GetRecNo(); }
    void SetRecNo(int Value) { SetRecNoValue(Value); }
    int RecordCount() const { return GetRecordCount(); }
    int RecordSize() const { return GetRecordSize(); }
    virtual bool IsSequenced() const { return true; }
    bool CanModify() const { return GetCanModify(); }

    // Editing.
    void Edit();
    void Insert();
    void Append();
    // Virtual so that a descendant with states of its own (dsSetKey) can finish them.
    virtual void Post();
    virtual void Cancel();
    void Delete();
    // Inserts or appends a record with the given values (Empty leaves a field as it is) and posts it.
    void InsertRecord(const std::vector<Variant>& Values);
    void AppendRecord(const std::vector<Variant>& Values);
    // Puts the current record into edit state and sets its fields in order.
    void SetFields(const std::vector<Variant>& Values);
    // Asks the data links to write their pending control values (deUpdateRecord).
    void UpdateRecord();
    void ClearFields();

    // Controls.
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return FDisableCount != 0; }

    // Bookmarks: an empty bookmark stands for none.
    TBookmark GetBookmark() const;
    void GotoBookmark(const TBookmark& Bookmark);
    void FreeBookmark(TBookmark& Bookmark) { Bookmark.clear(); }
    TBookmark Bookmark() const { return GetBookmark(); }
    void SetBookmark(const TBookmark& Value) { GotoBookmark(Value); }
    bool BookmarkAvailable() const;
    virtual bool BookmarkValid(const TBookmark& Bookmark);
    // -1, 0 or 1 as Bookmark1 is before, at or after Bookmark2; the base compares the bytes.
    virtual int CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2);
    int BookmarkSize() const { return FBookmarkSize; }

    // Fields.
    TFields& Fields() { return *FFields; }
    const TFields& Fields() const { return *FFields; }
    TFieldDefs& FieldDefs() { return *FFieldDefs; }
    TField* FieldByName(const String& FieldName) const { return FFields->FieldByName(FieldName); }
    TField* FindField(const String& FieldName) const { return FFields->FindField(FieldName); }
    int FieldCount() const { return FFields->Count(); }
    // The fields named in a list separated by ';' (blanks around names trimmed); an unknown name is
    // "Field '%s' not found".
    void GetFieldList(std::vector<TField*>& List, const String& FieldNames) const;
    void GetFieldNames(std::vector<String>& List) const;
    // One field's value, or for several names a Variant array of their values.
    Variant FieldValues(const String& FieldNames) const;
    void SetFieldValues(const String& FieldNames, const Variant& Value);
    // True from the open of a dataset without persistent fields: its fields are the cursor's, made by
    // CreateFields and destroyed by DestroyFields when it closes.
    bool DefaultFields() const { return FDefaultFields; }
    void CreateFields();
    void DestroyFields();
    bool AutoCalcFields() const { return FAutoCalcFields; }
    void SetAutoCalcFields(bool Value) { FAutoCalcFields = Value; }
    int CalcFieldsSize() const { return FCalcFieldsSize; }

    // Searching. The base scans the records through the temporary buffer: Locate moves to the first
    // match and answers whether there was one; Lookup answers the result fields of the first match
    // (Null when none) without moving.
    virtual bool Locate(const String& KeyFields, const Variant& KeyValues, TLocateOptions Options);
    virtual Variant Lookup(const String& KeyFields, const Variant& KeyValues, const String& ResultFields);
    virtual std::unique_ptr<TStream> CreateBlobStream(TField* Field, TBlobStreamMode Mode);
    // True when the dataset is open and neither fetching a record nor scanning, so that Locate and
    // Lookup may move its cursor.
    bool CanScan() const;
    // Converts text between the dataset's character set and the application's; the base copies.
    virtual int Translate(const char* Src, char* Dest, bool ToOem);

    // Filters. Filter is an expression over field names ("id > 4 and name = 'x*'"); OnFilterRecord
    // is asked for every record while Filtered is true.
    bool Filtered() const { return FFiltered; }
    virtual void SetFiltered(bool Value);
    const String& Filter() const { return FFilterText; }
    virtual void SetFilterText(const String& Value);
    TFilterOptions FilterOptions() const { return FFilterOptions; }
    virtual void SetFilterOptions(TFilterOptions Value);
    TFilterRecordEvent OnFilterRecord() const { return FOnFilterRecord; }
    virtual void SetOnFilterRecord(TFilterRecordEvent Value);
    // Copies the current record's data into Buffer (when given) and answers whether it did; the
    // base has none to give.
    virtual bool GetCurrentRecord(TRecordBuffer /*Buffer*/) { return false; }
    bool FindFirst();
    bool FindLast();
    bool FindNext();
    bool FindPrior();
    bool Found() const { return FFound; }

    // The master data source of a detail dataset (nullptr for none); descendants with one override it.
    virtual TDataSource* GetDataSource() const { return nullptr; }
    // True when this dataset's master chain reaches DataSource.
    bool IsLinkedTo(const TDataSource* DataSource) const;

    // Events.
    TDataSetNotifyEvent BeforeOpen() const { return FBeforeOpen; }
    void SetBeforeOpen(TDataSetNotifyEvent V) { FBeforeOpen = std::move(V); }
    TDataSetNotifyEvent AfterOpen() const { return FAfterOpen; }
    void SetAfterOpen(TDataSetNotifyEvent V) { FAfterOpen = std::move(V); }
    TDataSetNotifyEvent BeforeClose() const { return FBeforeClose; }
    void SetBeforeClose(TDataSetNotifyEvent V) { FBeforeClose = std::move(V); }
    TDataSetNotifyEvent AfterClose() const { return FAfterClose; }
    void SetAfterClose(TDataSetNotifyEvent V) { FAfterClose = std::move(V); }
    TDataSetNotifyEvent BeforeInsert() const { return FBeforeInsert; }
    void SetBeforeInsert(TDataSetNotifyEvent V) { FBeforeInsert = std::move(V); }
    TDataSetNotifyEvent AfterInsert() const { return FAfterInsert; }
    void SetAfterInsert(TDataSetNotifyEvent V) { FAfterInsert = std::move(V); }
    TDataSetNotifyEvent BeforeEdit() const { return FBeforeEdit; }
    void SetBeforeEdit(TDataSetNotifyEvent V) { FBeforeEdit = std::move(V); }
    TDataSetNotifyEvent AfterEdit() const { return FAfterEdit; }
    void SetAfterEdit(TDataSetNotifyEvent V) { FAfterEdit = std::move(V); }
    TDataSetNotifyEvent BeforePost() const { return FBeforePost; }
    void SetBeforePost(TDataSetNotifyEvent V) { FBeforePost = std::move(V); }
    TDataSetNotifyEvent AfterPost() const { return FAfterPost; }
    void SetAfterPost(TDataSetNotifyEvent V) { FAfterPost = std::move(V); }
    TDataSetNotifyEvent BeforeCancel() const { return FBeforeCancel; }
    void SetBeforeCancel(TDataSetNotifyEvent V) { FBeforeCancel = std::move(V); }
    TDataSetNotifyEvent AfterCancel() const { return FAfterCancel; }
    void SetAfterCancel(TDataSetNotifyEvent V) { FAfterCancel = std::move(V); }
    TDataSetNotifyEvent BeforeDelete() const { return FBeforeDelete; }
    void SetBeforeDelete(TDataSetNotifyEvent V) { FBeforeDelete = std::move(V); }
    TDataSetNotifyEvent AfterDelete() const { return FAfterDelete; }
    void SetAfterDelete(TDataSetNotifyEvent V) { FAfterDelete = std::move(V); }
    TDataSetNotifyEvent BeforeScroll() const { return FBeforeScroll; }
    void SetBeforeScroll(TDataSetNotifyEvent V) { FBeforeScroll = std::move(V); }
    TDataSetNotifyEvent AfterScroll() const { return FAfterScroll; }
    void SetAfterScroll(TDataSetNotifyEvent V) { FAfterScroll = std::move(V); }
    TDataSetNotifyEvent BeforeRefresh() const { return FBeforeRefresh; }
    void SetBeforeRefresh(TDataSetNotifyEvent V) { FBeforeRefresh = std::move(V); }
    TDataSetNotifyEvent AfterRefresh() const { return FAfterRefresh; }
    void SetAfterRefresh(TDataSetNotifyEvent V) { FAfterRefresh = std::move(V); }
    TDataSetNotifyEvent OnNewRecord() const { return FOnNewRecord; }
    void SetOnNewRecord(TDataSetNotifyEvent V) { FOnNewRecord = std::move(V); }
    TDataSetNotifyEvent OnCalcFields() const { return FOnCalcFields; }
    void SetOnCalcFields(TDataSetNotifyEvent V) { FOnCalcFields = std::move(V); }
    TDataSetErrorEvent OnPostError() const { return FOnPostError; }
    void SetOnPostError(TDataSetErrorEvent V) { FOnPostError = std::move(V); }
    TDataSetErrorEvent OnEditError() const { return FOnEditError; }
    void SetOnEditError(TDataSetErrorEvent V) { FOnEditError = std::move(V); }
    TDataSetErrorEvent OnDeleteError() const { return FOnDeleteError; }
    void SetOnDeleteError(TDataSetErrorEvent V) { FOnDeleteError = std::move(V); }

    // Provider support. The defaults are those of a dataset that runs no SQL of its own: no
    // transactions, no statements ("SQL not supported"), no table name and no parameters.
    void PSStartTransaction() override {}
    void PSEndTransaction(bool /*Commit*/) override {}
    bool PSInTransaction() const override { return false; }
    // Runs ASQL with AParams; with ResultSet, the result set comes back there (the caller owns it).
    // Answers the number of rows affected.
    int PSExecuteStatement(const String& ASQL, TParams* AParams, std::unique_ptr<TDataSet>* ResultSet = nullptr) override;
    void PSExecute() override;
    // The order a provider reports for the records, nullptr when there is none.
    std::unique_ptr<TIndexDef> PSGetDefaultOrder() override { return nullptr; }
    // The fields whose ProviderFlags contain pfInKey, separated by ';'.
    String PSGetKeyFields() const override;
    TParams* PSGetParams() override { return nullptr; }
    String PSGetQuoteChar() const override { return "\""; }
    String PSGetTableName() const override { return String(); }
    // The update error a provider reports for E; Prev is the error before it in the batch.
    std::unique_ptr<EUpdateError> PSGetUpdateException(const Exception& E, const EUpdateError* Prev) override;
    bool PSIsSQLBased() const override { return false; }
    bool PSIsSQLSupported() const override { return false; }
    void PSReset() override {}
    void PSSetCommandText(const String& /*CommandText*/) override {}
    void PSSetParams(TParams* /*AParams*/) override {}
    // True when the dataset applied the update itself; false lets the provider apply it.
    bool PSUpdateRecord(TUpdateKind /*UpdateKind*/, TDataSet* /*Delta*/) override { return false; }

    // Field access for TField: the descendant's buffers.
    virtual bool GetFieldData(TField* Field, void* Buffer) = 0;
    virtual void SetFieldData(TField* Field, const void* Buffer) = 0;
    // Sends Event to every data source of this dataset (unless controls are disabled) and does the
    // dataset's own part of it (modified flag and calculated fields on a field change).
    void DataEvent(TDataEvent Event, std::intptr_t Info);
    // A field's value in another state (dsOldValue, dsCurValue, dsNewValue).
    Variant GetStateFieldValue(TDataSetState State, TField* Field);
    void SetStateFieldValue(TDataSetState State, TField* Field, const Variant& Value);

protected:
    friend class TField;
    friend class TDataSource;
    friend class TFieldDefs;
    friend class TFields;

    // The record-buffer contract.
    virtual TRecordBuffer AllocRecordBuffer() = 0;
    virtual void FreeRecordBuffer(TRecordBuffer& Buffer) = 0;
    virtual TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) = 0;
    virtual int GetRecordSize() const = 0;
    virtual void InternalOpen() = 0;
    virtual void InternalClose() = 0;
    virtual void InternalInitFieldDefs() = 0;
    virtual bool IsCursorOpen() const = 0;
    virtual void InternalFirst() = 0;
    virtual void InternalLast() = 0;
    virtual void InternalGotoBookmark(const std::uint8_t* Bookmark) = 0;
    virtual void InternalSetToRecord(TRecordBuffer Buffer) = 0;
    virtual void InternalInitRecord(TRecordBuffer Buffer) = 0;
    virtual void InternalHandleException() = 0;
    virtual void GetBookmarkData(TRecordBuffer Buffer, std::uint8_t* Data) const = 0;
    virtual void SetBookmarkData(TRecordBuffer Buffer, const std::uint8_t* Data) = 0;
    virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) const = 0;
    virtual void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) = 0;
    // Defaults: writes are refused unless overridden ("Cannot modify a read-only dataset").
    virtual void InternalAddRecord(TRecordBuffer Buffer, bool Append);
    virtual void InternalDelete();
    virtual void InternalPost();   // the base checks the required fields
    virtual void InternalEdit() {}
    virtual void InternalCancel() {}
    virtual void InternalInsert() {}
    virtual void InternalRefresh() {}
    virtual bool GetCanModify() const { return true; }
    virtual int GetRecNo() const { return -1; }
    virtual void SetRecNoValue(int /*Value*/) {}
    virtual int GetRecordCount() const { return -1; }
    virtual void ClearCalcFields(TRecordBuffer /*Buffer*/) {}
    virtual void InitRecord(TRecordBuffer Buffer);
    // Runs the calculated fields for Buffer (descendants call it from GetRecord).
    virtual void GetCalcFields(TRecordBuffer Buffer);
    virtual void CalculateFields(TRecordBuffer Buffer);
    virtual void OpenCursor(bool InfoQuery);
    virtual void CloseCursor();
    virtual void DoOnCalcFields();
    virtual void DoOnNewRecord();
    virtual void DoBeforeOpen();
    virtual void DoAfterOpen();
    virtual void DoBeforeClose();
    virtual void DoAfterClose();
    virtual void DoBeforeInsert();
    virtual void DoAfterInsert();
    virtual void DoBeforeEdit();
    virtual void DoAfterEdit();
    virtual void DoBeforePost();
    virtual void DoAfterPost();
    virtual void DoBeforeCancel();
    virtual void DoAfterCancel();
    virtual void DoBeforeDelete();
    virtual void DoAfterDelete();
    virtual void DoBeforeScroll();
    virtual void DoAfterScroll();
    virtual void DoBeforeRefresh();
    virtual void DoAfterRefresh();

    // The search of the Find family: from the first or last record (Restart) or from the current one.
    virtual bool FindRecord(bool Restart, bool GoForward);

    // Helpers for descendants.
    void CheckCanModify() const;
    void CheckBiDirectional() const {}
    void CheckRequiredFields();
    void BindFields(bool Binding);
    void InitFieldDefs();
    void SetBookmarkSize(int Value) { FBookmarkSize = Value; }
    // Runs the record filter (expression, then OnFilterRecord) over Buffer in the filter state;
    // descendants call it from GetRecord when Filtered() and read fields from FilterBuffer() then.
    bool FilterRecord(TRecordBuffer Buffer);
    bool HasRecordFilter() const { return FFiltered && (FOnFilterRecord || FFilterExpr); }
    TRecordBuffer FilterBuffer() const { return FFilterBuf; }
    TRecordBuffer ActiveBuffer() const { return FRecordCount > 0 || FState == dsInsert ? FBuffers[FActiveRecord] : nullptr; }
    TRecordBuffer TempBuffer() const { return FBuffers.empty() ? nullptr : FBuffers[FBufferCount]; }
    TRecordBuffer CalcBuffer() const { return FCalcBuffer; }
    TRecordBuffer Buffers(int Index) const { return FBuffers[Index]; }
    int BufferCount() const { return FBufferCount; }
    int ActiveRecord() const { return FActiveRecord; }
    int CurrentRecord() const { return FCurrentRecord; }
    int BufferedRecordCount() const { return FRecordCount; }
    bool GetNextRecord();
    bool GetPriorRecord();
    int GetNextRecords();
    int GetPriorRecords();
    void SetState(TDataSetState Value);
    // Enters a temporary state without data events; RestoreState returns to the saved one.
    TDataSetState SetTempState(TDataSetState Value);
    void RestoreState(TDataSetState Value);
    void SetBufferCount(int Value);
    void UpdateBufferCount();
    void ClearBuffers();
    void ActivateBuffers();
    void SetCurrentRecord(int Index);
    void MoveBuffer(int CurIndex, int NewIndex);
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    friend class TDataLink;
    using TDataOperation = void (TDataSet::*)();
    void CheckOperation(TDataOperation Operation, const TDataSetErrorEvent& ErrorEvent);
    void BeginInsertAppend();
    void EndInsertAppend();
    void DoInsertAppendRecord(const std::vector<Variant>& Values, bool Append);
    void SetBufListSize(int Value);
    void FreeFieldBuffers() {}
    void AddDataSource(TDataSource* Source);
    void RemoveDataSource(TDataSource* Source);
    void DoInternalOpen();
    void OpenCursorComplete();
    // Walks the cursor from the first record through the temporary buffer until one matches.
    bool ScanForMatch(const std::vector<TField*>& Fields, const Variant& Values, TLocateOptions Options);
    bool RecordMatches(const std::vector<TField*>& Fields, const Variant& Values, TLocateOptions Options) const;
    void CalcFieldLayout();
    void DoPost() { InternalPost(); }
    void DoEdit() { InternalEdit(); }
    void DoDelete() { InternalDelete(); }

    TDataSetState FState = dsInactive;
    bool FModified = false;
    bool FBOF = true;
    bool FEOF = true;
    bool FDefaultFields = false;
    bool FAutoCalcFields = true;
    bool FInternalOpenComplete = false;
    bool FFound = false;
    bool FFiltered = false;
    int FDisableCount = 0;
    // Scans in progress (Locate, Lookup); a lookup field does not look into a dataset that is
    // scanning, so lookups that lead back to each other end instead of recursing.
    int FScanDepth = 0;
    TDataSetState FDisableState = dsInactive;
    TDataEvent FEnableEvent = deDataSetChange;
    int FBufferCount = 0;
    int FRecordCount = 0;
    int FActiveRecord = 0;
    int FCurrentRecord = -1;
    int FBookmarkSize = 0;
    int FCalcFieldsSize = 0;
    // FBufferCount + 1 buffers once open; the last one is the temporary buffer.
    std::vector<TRecordBuffer> FBuffers;
    TRecordBuffer FCalcBuffer = nullptr;
    TRecordBuffer FFilterBuf = nullptr;
    std::unique_ptr<TFields> FFields;
    std::unique_ptr<TFieldDefs> FFieldDefs;
    std::vector<TDataSource*> FDataSources;
    String FFilterText;
    TFilterOptions FFilterOptions;
    std::unique_ptr<TFilterExpression> FFilterExpr;
    TFilterRecordEvent FOnFilterRecord;
    TDataSetNotifyEvent FBeforeOpen, FAfterOpen, FBeforeClose, FAfterClose, FBeforeInsert, FAfterInsert,
        FBeforeEdit, FAfterEdit, FBeforePost, FAfterPost, FBeforeCancel, FAfterCancel, FBeforeDelete,
        FAfterDelete, FBeforeScroll, FAfterScroll, FBeforeRefresh, FAfterRefresh, FOnNewRecord, FOnCalcFields;
    TDataSetErrorEvent FOnPostError, FOnEditError, FOnDeleteError;
};

} // namespace orvan
