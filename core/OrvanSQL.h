// OrvanBase, statement base: TOrvanSQL holds a prepared cursor and, independently, a prepared
// executable statement with their host variables, row buffers and blob streams, and sequences
// prepare, bind, open, fetch, execute, close and unprepare; a driver supplies every library call.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/OrvanBlob.h"
#include "core/OrvanSession.h"
#include "core/OrvanTypes.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/Export.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Variant.h"

namespace orvan {

class TPicture;
class TStream;
class TMemoryStream;

// The host-variable values of an open or execute call, in the order of the statement's places
// ("array of Variant"). {OrvanEmptyParam}, {} and {Null()} all mean: no host variables; a single
// NULL host variable is passed wrapped: {VarArrayOf({Null()})}.
using TOrvanVarValues = std::vector<Variant>;

// The database-independent statement component.
//
// Owns its column list, its three host-variable lists, the six row buffers of an open cursor, the
// blob manager (and through it the blob streams) and the blob-variable list. The session is a
// non-owning link kept by the session itself (AddQuery/RemoveQuery). Used from one thread at a time.
//
// Buffers: the block holds PreparedFetchCount rows of RecordSize bytes, the null block as many areas
// of NullsBufSize bytes; the current and the old row (and null area) are one row each. They are
// allocated by InternalAllocOpenBuffer when the driver has described the cursor and released by
// InternalFreeOpenBuffer when it is unprepared. No operation here reads or writes outside them: a
// column whose slot does not lie inside the row, or a row that has no buffer yet, reads as NULL and
// ignores writes.
//
// Destruction: driver overrides cannot be reached from this destructor, so a driver's destructor
// calls Destroying() first; it unprepares both statements and leaves the session while the driver
// is intact. The base destructor calls it too (then only the base steps run).
class ORVAN_API TOrvanSQL : public TOrvanSessionQuery {
public:
    explicit TOrvanSQL(TComponent* AOwner);
    ~TOrvanSQL() override;

    // Marks the component as being destroyed, then UnprepareOpen, UnprepareExecute and
    // SetSession(nullptr); idempotent. Failures of these steps are not raised (it runs from
    // destructors) and do not stop the steps after them.
    void Destroying() override;

    // --- session binding -----------------------------------------------------------------------
    // The session; without one, outside design mode, raises _ORVAN_ERR_SESS_NIL (code 0) directly.
    TOrvanSession* GetSession() const;
    TOrvanSession* Session() const { return GetSession(); }
    // The link without any check.
    TOrvanSession* GetSessionObject() const { return FSession; }
    // Leaves the present session (which unprepares this statement), then joins Value. Assigning the
    // same session again therefore unprepares and re-registers.
    void SetSession(TOrvanSession* Value);
    // When the entry points are stale: the session's InternalNeedLibrary, the driver's
    // InternalLoadLibraryProcs, then not stale. Every driver operation calls this first.
    void InternalNeedLibrary();
    void InternalInvalidateLibrary() override { FLibraryProcsDirty = true; }
    bool LibraryProcsDirty() const { return FLibraryProcsDirty; }

    // --- errors (through the session) ----------------------------------------------------------
    bool Check(void* Reserved1, int Reserved2, int Reserved3, bool RaiseError);
    void CheckPushError();
    bool CheckPopError(bool RaiseError);
    [[noreturn]] void RaiseLastError(EOrvanExceptionClass ExceptionClass, const String& Msg, int ErrorCode);
    String GetLastError() const;
    int GetLastErrorCode() const;
    String LastError() const { return GetLastError(); }
    int LastErrorCode() const { return GetLastErrorCode(); }
    bool WantExceptions() const { return FWantExceptions; }
    void SetWantExceptions(bool Value) { FWantExceptions = Value; }

    // --- cursor statements ---------------------------------------------------------------------
    // UnprepareOpen, then InternalPrepareOpen.
    [[nodiscard]] bool PrepareOpen(const String& AQry);
    // Keeps (closing it) the prepared cursor of the same text, else prepares AQry; true when a
    // cursor is prepared and has at least one result column.
    [[nodiscard]] bool Describe(const String& AQry);
    // Prepares when the text is new, binds the values, opens; AfterOpen on success.
    [[nodiscard]] bool Open(const String& AQry, const TOrvanVarValues& VarValues, bool ReadOnly);
    // As Open (read-only / updatable), then fetches the first row; true when a row came. False both
    // for an empty result and for a failure: Opened tells them apart.
    [[nodiscard]] bool OpenRead(const String& AQry, const TOrvanVarValues& VarValues);
    [[nodiscard]] bool OpenWrite(const String& AQry, const TOrvanVarValues& VarValues);
    // The same on the prepared cursor; raise _ORVAN_ERR_CURS_NOT_PREPARED without one.
    [[nodiscard]] bool OpenPrepared(const TOrvanVarValues& VarValues, bool ReadOnly);
    [[nodiscard]] bool OpenReadPrepared(const TOrvanVarValues& VarValues);
    [[nodiscard]] bool OpenWritePrepared(const TOrvanVarValues& VarValues);
    void Close() { InternalClose(); }
    // InternalClose; InternalUnprepareOpen when prepared; clears VariablesQuery.
    void UnprepareOpen() override;
    // Require an open cursor (_ORVAN_ERR_CURS_NOT_OPENED); clear the block (zeros, every indicator
    // NULL), then position through the driver.
    [[nodiscard]] bool MoveToFirst();
    [[nodiscard]] bool MoveToLast();
    [[nodiscard]] bool MoveTo(int ARowPos);
    // Continues a stored procedure with its next result set; the base answers false.
    virtual bool Resume() { return false; }
    bool StillInProc() { return GetStillInProc(); }
    // The cursor moves forward only (a dataset then never asks it for a row behind it).
    bool IsUniDirectional() { return InternalIsUniDirectional(); }
    String TableName() { return GetTableName(); }

    // --- executable statements -----------------------------------------------------------------
    [[nodiscard]] bool PrepareExecute(const String& ASQL);
    [[nodiscard]] bool Execute(const String& ASQL, const TOrvanVarValues& VarValues);
    // Raises _ORVAN_ERR_STMT_NOT_PREPARED without a prepared executable statement.
    [[nodiscard]] bool ExecutePrepared(const TOrvanVarValues& VarValues);
    void UnprepareExecute() override;

    // --- both ----------------------------------------------------------------------------------
    // Unprepare, then InternalPrepare: one text prepared for opening and executing.
    [[nodiscard]] bool Prepare(const String& AQry);
    void Unprepare();

    // --- movement and positioned changes (the driver's) ----------------------------------------
    virtual bool First() = 0;
    virtual bool Last() = 0;
    virtual bool Next() = 0;
    virtual bool Curr() = 0;
    virtual bool Prev() = 0;
    virtual bool Modify() = 0;
    virtual bool Append() = 0;
    virtual bool Delete() = 0;

    // --- slots and indicators (the driver's) ---------------------------------------------------
    // Reads the Size-byte slot at Offset of Buffer; Stream is the column's blob stream for blob kinds.
    virtual Variant GetFieldData(const std::uint8_t* Buffer, int Offset, int Size, TOrvanFieldTypes DataType,
                                 TOrvanBlobStream* Stream) = 0;
    // Writes Value into the slot (or into Stream for blob kinds when one is given), never beyond Size.
    virtual void PutFieldData(std::uint8_t* Buffer, int Offset, int Size, TOrvanFieldTypes DataType,
                              const Variant& Value, TOrvanBlobStream* Stream) = 0;
    // Indicator FieldNo of a null area (NullsBufSize bytes): NULL?
    virtual bool GetNullIndicator(const std::uint8_t* ABuffer, int FieldNo) = 0;
    // The same answer; inline where the driver declared its indicators as 16-bit words, -1 for NULL
    // (SetWordIndicators), for readers that test an indicator for every value they read.
    bool IsNullIndicator(const std::uint8_t* ABuffer, int FieldNo) {
        if (!FWordIndicators) return GetNullIndicator(ABuffer, FieldNo);
        if (!ABuffer || FieldNo < 0 || 2 * (FieldNo + 1) > FNullsBufSize) return true;
        std::int16_t V;
        std::memcpy(&V, ABuffer + 2 * FieldNo, 2);
        return V == -1;
    }
    virtual void PutNullIndicator(std::uint8_t* ABuffer, int FieldNo, bool IsNull) = 0;
    // The blob value in the row is cut off and must be read through the stream.
    virtual bool GetBlobTruncIndicator(const std::uint8_t* ABuffer, int FieldNo) = 0;

    // --- host variables (OrvanSQLValues.cpp) ---------------------------------------------------
    // The output value named or numbered by AVarName: VariablesExecOut first, then VariablesExecIn;
    // _ORVAN_ERR_PARAM_NOT_FOUND with the designator's text otherwise.
    Variant GetOutVar(const Variant& AVarName);

    // --- result columns of the current row (OrvanSQLValues.cpp) --------------------------------
    // Designators: an ordinal Variant addresses by zero-based position, anything else by name
    // (its text, compared without regard to case).
    bool FindField(const String& FieldName) const;
    int GetFieldCount() const { return FFieldDefs.Count(); }
    // Empty when out of range.
    String GetFieldName(int FieldNo) const;
    // The attribute, or ntUnknown / 0 / false for no such column; never raise.
    TOrvanFieldTypes GetFieldType(const Variant& FieldName) const;
    int GetFieldSize(const Variant& FieldName) const;
    int GetFieldLength(const Variant& FieldName) const;
    int GetFieldPrecision(const Variant& FieldName) const;
    int GetFieldDecimals(const Variant& FieldName) const;
    bool GetFieldNulls(const Variant& FieldName) const;
    // The column's indicator in the current null area; _ORVAN_ERR_FIELD_NOT_FOUND for no such column.
    bool IsFieldNull(const Variant& FieldName);
    // Changed against the fetched row (indicator, text, bytes, or the blob stream's dirty flag).
    bool IsFieldDirty(const Variant& FieldName);
    // Any column dirty; requires an open cursor.
    bool IsDirty();
    bool CanModify() const { return FOpened && !FReadOnly; }
    // The column's value in the current / old row; Null when the column is NULL there.
    Variant GetFieldValue(const Variant& FieldName);
    Variant GetOldValue(const Variant& FieldName);
    // Read-only cursor first, unknown column next; Null clears the column to NULL, anything else is
    // written by the driver and clears the indicator.
    void SetFieldValue(const Variant& FieldName, const Variant& Value);
    // By name only; an unknown name does nothing.
    void ClearField(const String& FieldName);
    void ClearFieldNotNull(const String& FieldName);
    // Every column except hidden key columns; require an open, updatable cursor.
    void Clear();
    void ClearNotNull();

    // --- whole values between blob columns and streams or pictures (OrvanSQLValues.cpp) --------
    void StreamToBlob(const Variant& FieldName, TStream* AStream);
    void BlobToStream(const Variant& FieldName, TStream* AStream);
    void GraphicToBlob(const Variant& FieldName, TPicture* APicture, TOrvanGraphicType AGraphicType);
    void BlobToGraphic(const Variant& FieldName, TPicture* APicture, TOrvanGraphicType AGraphicType);

    // --- tolerant conversions for drivers (OrvanSQLConvert.cpp); never raise -------------------
    static String SetVarToStr(const Variant& AValue);
    static int SetVarToInt(const Variant& AValue);
    static std::int64_t SetVarToInt64(const Variant& AValue);
    static double SetVarToFloat(const Variant& AValue);
    static bool SetVarToBoolean(const Variant& AValue);
    static TDateTime SetVarToDateTime(const Variant& AValue);
    // Null for BufLen < 1, else a byte array 0 .. BufLen - 1 holding a copy.
    static Variant StrToVarByte(const char* StrBuf, int BufLen);
    // Null without a stream, else StrToVarByte of its whole memory (whatever the position).
    static Variant StreamToVarByte(TMemoryStream* AStream);
    // The memory stream's bytes as 8-bit text in the system code page, as a string; empty without one.
    static String StreamToStr(TMemoryStream* AStream);
    // Small integer kinds: the ordinal test; any other code: an exact type test.
    static bool CheckVarType(const Variant& AValue, TVarType AVarType);
    // Records S as the session's LastStatement; S itself is not converted.
    void StatementToOem(const String& S);

    // --- properties ----------------------------------------------------------------------------
    TOrvanBlobManager& BlobManager() { return *FBlobManager; }
    int BlobSize() const { return FBlobSize; }
    // Ignored unless 0 <= Value <= 32763.
    void SetBlobSize(int Value);
    int MaxFetchCount() const { return FMaxFetchCount; }
    // Ignored unless 1 <= Value <= 1000.
    void SetMaxFetchCount(int Value);
    bool Bof() const { return FBOF; }
    bool Eof() const { return FEOF; }
    // The current and the old row and their null areas. The old row is the current row as the
    // cursor delivered it, copied when it is first asked for. The current row's accessors hand
    // out writable storage, so they settle the old row first; a reader that only looks at the row
    // takes CurrRow / CurrNulls, which copy nothing. A driver moves to a row with TakeCurrentRow.
    std::uint8_t* CurrBuffer() {
        SettleOldRow();
        return Data(FCurrBuffer);
    }
    std::uint8_t* OldBuffer() {
        SettleOldRow();
        return Data(FOldBuffer);
    }
    std::uint8_t* CurrNullsBuffer() {
        SettleOldRow();
        return Data(FCurrNullsBuffer);
    }
    std::uint8_t* OldNullsBuffer() {
        SettleOldRow();
        return Data(FOldNullsBuffer);
    }
    const std::uint8_t* CurrRow() const { return FCurrBuffer.empty() ? nullptr : FCurrBuffer.data(); }
    const std::uint8_t* CurrNulls() const { return FCurrNullsBuffer.empty() ? nullptr : FCurrNullsBuffer.data(); }
    // The fetched block and its null block (PreparedFetchCount rows each).
    std::uint8_t* Buffer() { return Data(FBuffer); }
    std::uint8_t* NullsBuffer() { return Data(FNullsBuffer); }
    int NullsBufSize() const { return FNullsBufSize; }
    int RecordSize() const { return FRecordSize; }
    int RowPos() const { return FRowPos; }
    int RowCount() const { return FRowCount; }
    int FetchCount() const { return FFetchCount; }
    int PreparedFetchCount() const { return FPreparedFetchCount; }
    int FetchPos() const { return FFetchPos; }
    int FetchedRows() const { return FFetchedRows; }
    TOrvanFieldDefs& FieldDefs() { return FFieldDefs; }
    const TOrvanFieldDefs& FieldDefs() const { return FFieldDefs; }
    bool IsPreparedOpen() const { return FIsPreparedOpen; }
    bool IsPreparedExecute() const { return FIsPreparedExecute; }
    bool Opened() const { return FOpened; }
    // The last cursor open was read-only (kept after Close, until the next open).
    bool ReadOnly() const { return FReadOnly; }
    const String& CurrOpenStatement() const { return FCurrOpenStatement; }
    const String& CurrExecStatement() const { return FCurrExecStatement; }
    int RowsProcessed() const { return FRowsProcessed; }
    void SetRowsProcessed(int Value) { FRowsProcessed = Value; }
    TOrvanVariableDefs& VariablesQuery() { return FVariablesQuery; }
    TOrvanVariableDefs& VariablesExecIn() { return FVariablesExecIn; }
    TOrvanVariableDefs& VariablesExecOut() { return FVariablesExecOut; }
    // Names of the blob host variables the driver created for the current open or execute.
    TStringList& BlobVariables() { return FBlobVariables; }

    // --- events --------------------------------------------------------------------------------
    const TNotifyEvent& AfterOpen() const { return FAfterOpen; }
    void SetAfterOpen(TNotifyEvent Value) { FAfterOpen = std::move(Value); }
    const TNotifyEvent& BeforeOpen() const { return FBeforeOpen; }
    void SetBeforeOpen(TNotifyEvent Value) { FBeforeOpen = std::move(Value); }
    const TNotifyEvent& AfterClose() const { return FAfterClose; }
    void SetAfterClose(TNotifyEvent Value) { FAfterClose = std::move(Value); }
    const TNotifyEvent& BeforeClose() const { return FBeforeClose; }
    void SetBeforeClose(TNotifyEvent Value) { FBeforeClose = std::move(Value); }
    const TNotifyEvent& AfterPrepare() const { return FAfterPrepare; }
    void SetAfterPrepare(TNotifyEvent Value) { FAfterPrepare = std::move(Value); }
    const TNotifyEvent& AfterUnprepare() const { return FAfterUnprepare; }
    void SetAfterUnprepare(TNotifyEvent Value) { FAfterUnprepare = std::move(Value); }

    // Bounds of BlobSize and MaxFetchCount.
    static constexpr int MaxBlobSize = 32763;
    static constexpr int MaxMaxFetchCount = 1000;

protected:
    // --- driver steps, in slot order --------------------------------------------------------------
    // 1. Resolve the driver's statement entry points.
    virtual void InternalLoadLibraryProcs() = 0;
    // 2. Append the definition of column Index of the driver's description block Descriptor to Defs
    // (LongSize: the slot of blob-kind columns). The base never calls it.
    virtual void InternalInitFieldDef(TOrvanFieldDefs& Defs, bool MakeUnique, int LongSize, void* Descriptor,
                                      int Index) = 0;
    // 3. Prepare one text for both cursor and execution use.
    virtual bool InternalPrepare(const String& SQL) = 0;
    // 4. Base: records the text and the prepared flag, answers true. Drivers call it at the end of
    // their own successful prepare.
    virtual bool InternalPrepareOpen(const String& SQL);
    // 5. Describe the prepared cursor's columns and allocate the row buffers.
    virtual bool InternalDescribePrepare() = 0;
    // 6. Bind VariablesQuery.
    virtual bool InternalBindOpenVariables(TStringList& BlobVariables) = 0;
    // 7. The cursor moves forward only.
    virtual bool InternalIsUniDirectional() = 0;
    // 8. Base: RowPos -1, not Bof, not Eof, read-only flag, Opened; answers true.
    virtual bool InternalOpen(bool ReadOnly, TStringList& BlobVariables);
    // 9. Describe a cursor whose columns are only known after opening.
    virtual bool InternalDescribeOpen(bool ReadOnly) = 0;
    // 10. Base: resets the position state (Bof and Eof true, RowPos -1, RowCount 0), not Opened.
    virtual void InternalClose();
    // 11. Base: frees the buffers and the blob streams, clears the columns and the text.
    virtual void InternalUnprepareOpen();
    // 12. Base: records the text and the prepared flag, answers true.
    virtual bool InternalPrepareExecute(const String& SQL);
    // 13. Bind VariablesExecIn and VariablesExecOut.
    virtual bool InternalBindExecVariables(TStringList& BlobVariables) = 0;
    // 14. Run the executable statement.
    virtual bool InternalExecute(TStringList& BlobVariables) = 0;
    // 15. Base: clears the text and the prepared flag.
    virtual void InternalUnprepareExecute();
    // 16. Slot size of a host variable of a type.
    virtual int InternalGetVariableLength(TOrvanFieldTypes DataType) = 0;
    // 17. The driver's code for a host variable of a type; may change the type.
    virtual int InternalGetVariableExtType(TOrvanFieldTypes& DataType) = 0;
    // The driver's code for a host variable made from Value: the type's code unless the value needs
    // another form of that type (an unsigned 64-bit integer); may change the type likewise.
    virtual int InternalGetValueExtType(const Variant& /*Value*/, TOrvanFieldTypes& DataType) {
        return InternalGetVariableExtType(DataType);
    }
    // 18, 19. Bind input / output variables to the driver's description block. The base never calls
    // them, and their arguments are the driver's own structures (a statement number, a descriptor it
    // allocates), so a driver may override these opaque forms or declare its own typed ones under the
    // same names; the base forms answer false.
    virtual bool InternalBindVariables(void* /*Statement*/, TOrvanVariableDefs& /*Variables*/,
                                       void*& /*Descriptor*/, TStringList* /*BlobVariables*/) {
        return false;
    }
    virtual bool InternalBindOutVariables(void* /*Statement*/, TOrvanVariableDefs& /*Variables*/,
                                          void*& /*Descriptor*/, TStringList* /*BlobVariables*/) {
        return false;
    }
    // 20 - 24. Fetching and positioning.
    virtual bool InternalFetchFirst() = 0;
    virtual bool InternalFetchNext() = 0;
    virtual bool InternalMoveToFirst() = 0;
    virtual bool InternalMoveToLast() = 0;
    virtual bool InternalMoveTo(int ARowPos) = 0;
    // 25. A new stream of the driver's class for the column, registered with BlobManager().
    virtual TOrvanBlobStream* InternalCreateBlobStream(const String& FieldName) = 0;
    // 26. A stored procedure still has result sets or output pending; the base answers false.
    virtual bool GetStillInProc() { return false; }
    // 27. The table the cursor reads, from its text.
    virtual String GetTableName();

    // --- buffers and definitions, for the driver -------------------------------------------------
    // PreparedFetchCount := FetchCount; allocates the six buffers zero-filled from FetchCount,
    // RecordSize and NullsBufSize, which the driver sets first.
    void InternalAllocOpenBuffer();
    // Destroys every blob stream, releases the buffers; PreparedFetchCount, RecordSize and
    // NullsBufSize := 0.
    void InternalFreeOpenBuffer();
    // Appends a definition and sets its attributes. With MakeUnique, a name already in the list
    // (case-insensitive) becomes Name_1, Name_2, ... (the first free one).
    TOrvanFieldDef* InternalAddFieldDef(TOrvanFieldDefs& Defs, bool MakeUnique, const String& Name,
                                        TOrvanFieldTypes DataType, int ExtDataType, int Size, int DisplayLen,
                                        int Precision, int Decimals, bool Nulls,
                                        TOrvanKeyIndicator KeyIndicator);
    // Zeroes the block (RecordSize x FetchCount bytes) and sets every indicator of the null block
    // (NullsBufSize x FetchCount bytes) to bytes of 255.
    void ClearFetchBlock();
    // Makes Row (RecordSize bytes) and Nulls (NullsBufSize bytes) the current row and null area, as
    // the cursor delivered them; either may be nullptr (that part stays as it is). The old row is
    // their copy, made when it is first needed (an edit of the current row, a read of the old row).
    void TakeCurrentRow(const std::uint8_t* Row, const std::uint8_t* Nulls) {
        const auto Record = static_cast<std::size_t>(FRecordSize);
        const auto Area = static_cast<std::size_t>(FNullsBufSize);
        if (Row && Record > 0 && Record <= FCurrBuffer.size()) std::memcpy(FCurrBuffer.data(), Row, Record);
        if (Nulls && Area > 0 && Area <= FCurrNullsBuffer.size()) std::memcpy(FCurrNullsBuffer.data(), Nulls, Area);
        FOldPending = true;
    }
    // Copies the current row and null area into the old ones when TakeCurrentRow left that pending.
    // Every write into the current row comes after this (the writable accessors call it).
    void SettleOldRow() {
        if (FOldPending) CopyOldRow();
    }
    // Changes whenever the buffers are allocated or released: what a driver derived from a row
    // layout holds while it stays the same.
    std::uint32_t LayoutStamp() const { return FLayoutStamp; }
    // The driver's indicators are one 16-bit word per column, -1 for NULL, at 2 x FieldNo of an area
    // of NullsBufSize bytes, and its GetNullIndicator answers exactly that (see IsNullIndicator).
    void SetWordIndicators(bool Value) { FWordIndicators = Value; }
    // Buffer is the storage of the current or of the old row (copies nothing).
    bool IsRowStorage(const std::uint8_t* Buffer) const {
        return Buffer && ((!FCurrBuffer.empty() && Buffer == FCurrBuffer.data()) ||
                          (!FOldBuffer.empty() && Buffer == FOldBuffer.data()));
    }
    // Reads Def's value in the current row (ReadField's path): a driver may read its own slots directly.
    virtual Variant ReadCurrentField(const TOrvanFieldDef& Def);
    // The cursor state is the driver's to keep in step with the server cursor and the buffers: these
    // setters are for the driver only, the properties are read-only to applications.
    void SetBof(bool Value) { FBOF = Value; }
    void SetEof(bool Value) { FEOF = Value; }
    void SetRowPos(int Value) { FRowPos = Value; }
    void SetRowCount(int Value) { FRowCount = Value; }
    void SetRecordSize(int Value) { FRecordSize = Value < 0 ? 0 : Value; }
    void SetNullsBufSize(int Value) { FNullsBufSize = Value < 0 ? 0 : Value; }
    // A definition's type and size belong to the row layout; a driver changes them through these
    // (before InternalAllocOpenBuffer lays the buffers out).
    static void SetFieldDefTypes(TOrvanFieldDef& Def, TOrvanFieldTypes DataType, int ExtDataType) {
        Def.SetDataType(DataType);
        Def.SetExtDataType(ExtDataType);
    }
    static void SetFieldDefSize(TOrvanFieldDef& Def, int Size) { Def.SetSize(Size < 0 ? 0 : Size); }
    void SetFetchCount(int Value) { FFetchCount = Value < 0 ? 0 : Value; }
    void SetFetchPos(int Value) { FFetchPos = Value; }
    void SetFetchedRows(int Value) { FFetchedRows = Value; }
    // Byte sizes of the allocated block, null block, row and null area (0 when none).
    std::size_t BlockBytes() const { return FBuffer.size(); }
    std::size_t NullBlockBytes() const { return FNullsBuffer.size(); }
    std::size_t RowBytes() const { return FCurrBuffer.size(); }
    std::size_t NullAreaBytes() const { return FCurrNullsBuffer.size(); }
    void DoEvent(const TNotifyEvent& Event) {
        if (Event) Event(this);
    }
    bool IsDestroying() const { return ComponentState().Contains(csDestroying); }

    // --- host-variable values (OrvanSQLValues.cpp) -----------------------------------------------
    // The caller's values as one Variant: Null for none, else a Variant array.
    static void InternalCheckVarValues(const TOrvanVarValues& VarValues, Variant& Result);
    // Type and slot size of a host variable holding Value (with the long-value promotion).
    TOrvanFieldTypes InternalGetVariableTypeAndLength(const Variant& Value, int& Length);
    // True unless Values has the shape of Defs (count, each type and size, no blob kind).
    bool InternalNeedNewVariables(const Variant& Values, TOrvanVariableDefs& Defs);
    // Rebuilds Defs when the shape changed (which clears IsBound), then writes every value.
    void InternalSetVariables(const Variant& Values, TOrvanVariableDefs& Defs);
    // Zeroes the column's slot in the current row and sets or clears its indicator.
    void InternalClearField(const TOrvanFieldDef& Def, bool SetNull);
    // The column addressed by a designator, nullptr when none.
    TOrvanFieldDef* FindFieldDef(const Variant& Designator) const { return FindDef(FFieldDefs, Designator); }
    // A position in a signed integer kind (what a caller reading by column number passes) goes
    // straight to its definition, inline: no conversion that can fail, no text made. Other kinds
    // (unsigned and Boolean positions, names) take FindDefOther.
    static TOrvanFieldDef* FindDef(const TOrvanFieldDefs& Defs, const Variant& Designator) {
        switch (Designator.VarType()) {
        case varInteger:
        case varSmallint:
        case varShortInt:
        case varInt64: {
            const std::int64_t Index = Designator.AsInt64();
            return Index >= 0 && Index < Defs.Count() ? Defs.Items(static_cast<int>(Index)) : nullptr;
        }
        default:
            return FindDefOther(Defs, Designator);
        }
    }
    static TOrvanFieldDef* FindDefOther(const TOrvanFieldDefs& Defs, const Variant& Designator);
    // The designator as the messages show it.
    static String DesignatorText(const Variant& Designator);
    // The column or raise _ORVAN_ERR_FIELD_NOT_FOUND.
    TOrvanFieldDef& FieldDefOrRaise(const Variant& Designator) {
        TOrvanFieldDef* Def = FindDef(FFieldDefs, Designator);
        if (!Def) RaiseFieldNotFound(Designator);
        return *Def;
    }
    // Raises Msg as EOrvanException with code 0 through the session.
    [[noreturn]] void RaiseError(const String& Msg);
    [[noreturn]] void RaiseFieldNotFound(const Variant& Designator);
    void RequireOpened();
    // Whether Def's slot lies inside a row buffer of RowBytes() bytes / its indicator inside a null
    // area of NullAreaBytes() bytes.
    // Both are asked for every value read, so they are defined here, where the reads can inline them.
    bool SlotInRow(const TOrvanFieldDef& Def) const {
        const std::int64_t End = static_cast<std::int64_t>(Def.Offset()) + Def.Size();
        return Def.Offset() >= 0 && Def.Size() >= 0 && End <= static_cast<std::int64_t>(FCurrBuffer.size()) &&
               End <= static_cast<std::int64_t>(FOldBuffer.size());
    }
    bool IndicatorInArea(int FieldNo) const {
        // The driver owns the layout inside an area; the base only makes sure there is an area with
        // room for one indicator per column up to FieldNo (NullsBufSize is set from the column count):
        // at least one byte per column.
        if (FieldNo < 0 || FCurrNullsBuffer.empty() || FOldNullsBuffer.empty()) return false;
        const int Columns = FFieldDefs.Count();
        return FieldNo < Columns && FCurrNullsBuffer.size() >= static_cast<std::size_t>(Columns);
    }

    // --- state the driver keeps up to date ----------------------------------------------------------
    bool FLibraryProcsDirty = true;
    bool FReadOnly = false;
    bool FIsPreparedOpen = false;
    bool FIsPreparedExecute = false;
    bool FOpened = false;
    String FCurrOpenStatement;
    String FCurrExecStatement;
    TOrvanFieldDefs FFieldDefs;
    TOrvanVariableDefs FVariablesQuery;
    TOrvanVariableDefs FVariablesExecIn;
    TOrvanVariableDefs FVariablesExecOut;
    int FFetchCount = 0;
    int FPreparedFetchCount = 0;
    int FFetchPos = 0;
    int FFetchedRows = 0;
    int FRowPos = -1;
    int FRecordSize = 0;
    int FNullsBufSize = 0;
    int FRowCount = 0;
    bool FBOF = false;
    bool FEOF = false;
    bool FWantExceptions = false;
    int FBlobSize = 0;
    int FRowsProcessed = 0;
    int FMaxFetchCount = 25;

private:
    static std::uint8_t* Data(std::vector<std::uint8_t>& V) { return V.empty() ? nullptr : V.data(); }
    void CopyOldRow();
    // The steps shared by the four Open... variants after the text is settled.
    bool OpenSequence(const String* AQry, const TOrvanVarValues& VarValues, bool ReadOnly, bool FetchFirst);
    bool ExecuteSequence(const String* ASQL, const TOrvanVarValues& VarValues);
    TOrvanBlobStream& BlobOf(const TOrvanFieldDef& Def);
    Variant ReadField(const Variant& FieldName, bool Old);
    void ClearAll(bool SetNull);

    std::vector<std::uint8_t> FBuffer;
    std::vector<std::uint8_t> FCurrBuffer;
    std::vector<std::uint8_t> FOldBuffer;
    std::vector<std::uint8_t> FNullsBuffer;
    std::vector<std::uint8_t> FCurrNullsBuffer;
    std::vector<std::uint8_t> FOldNullsBuffer;
    std::unique_ptr<TOrvanBlobManager> FBlobManager;
    TStringList FBlobVariables;
    TNotifyEvent FAfterOpen;
    TNotifyEvent FBeforeOpen;
    TNotifyEvent FAfterClose;
    TNotifyEvent FBeforeClose;
    TNotifyEvent FAfterPrepare;
    TNotifyEvent FAfterUnprepare;
    bool FTornDown = false;
    // The old row is still to be copied from the current row (TakeCurrentRow).
    bool FOldPending = false;
    std::uint32_t FLayoutStamp = 0;
    bool FWordIndicators = false;
};

} // namespace orvan
