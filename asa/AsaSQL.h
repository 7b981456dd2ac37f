// TAsaSQL: the SQL Anywhere statement. It prepares, describes, binds, opens, fetches, updates and executes
// through the client library its session loaded, with the session's SQLCA, module record and statement
// pool. The cursor side lives in AsaSQL.cpp, binding in AsaBinding.cpp, fetching in AsaFetch.cpp.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "asa/AsaApi.h"
#include "asa/AsaBlobStream.h"
#include "asa/AsaSession.h"
#include "core/OrvanBlob.h"
#include "core/OrvanSQL.h"
#include "core/OrvanTypes.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/Export.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Variant.h"

namespace orvan {

enum TAsaCursorType : std::uint8_t {
    actDefault,
    actDynamicScroll,
    actFixedScroll,
    actInsensitive,
    actNoScroll,
    actUnique
};

// Converts between the library's SQLDATETIME and the platform's date-time.
ORVAN_API TDateTime GetAsaTimeStamp(const Tsqldatetime& Value);
ORVAN_API void PutAsaTimeStamp(bool AlwaysDate, TDateTime Value, Tsqldatetime& Target);

// The SQL Anywhere statement component.
//
// Owns its SQLDAs (allocated by the client library and returned to it), its statement numbers while
// they are prepared (taken from and given back to the session's pool) and everything TOrvanSQL owns.
// The session, its SQLCA and its module record are not owned. Used from one thread at a time, and all
// statements of one session from one thread at a time, since they share the session's SQLCA.
//
// Row layout of an open cursor: sqlda_open holds FieldCount x FetchCount variables; variable
// r * n + c describes column c of block row r and points at that column's slot in row r of the block
// buffer and at indicator r * n + c of the null block (one 16-bit indicator per column, -1 = NULL).
class ORVAN_API TAsaSQL : public TOrvanSQL {
public:
    explicit TAsaSQL(TComponent* AOwner);
    ~TAsaSQL() override;

    // --- published properties (read at each open) ---
    TAsaCursorType CursorType() const { return FCursorType; }
    void SetCursorType(TAsaCursorType Value) {
        if (Value != FCursorType) FCursorType = Value;
    }
    TAsaTransIsolation TransIsolation() const { return FTransIsolation; }
    void SetTransIsolation(TAsaTransIsolation Value) {
        if (Value != FTransIsolation) FTransIsolation = Value;
    }
    // The prepared statement may deliver further result sets (needs generation 6 or later).
    bool GetResumable() const { return multi_result_set && sql_lib_version > 5; }
    bool Resumable() const { return GetResumable(); }
    void SetResumable(bool Value) {
        if (Value != multi_result_set) multi_result_set = Value;
    }
    // The name of the open (or last opened) cursor, "ORVAN-<statement number>".
    String CursorName() const;

    // --- movement (AsaFetch.cpp); each raises "The cursor is not opened" without an open cursor ---
    bool First() override;
    bool Last() override;
    bool Next() override;
    bool Curr() override;
    bool Prev() override;

    // --- positioned changes of the current row (AsaFieldData.cpp) ---
    bool Modify() override;
    bool Append() override;
    bool Delete() override;
    bool Lock();

    // --- slots and indicators (AsaFieldData.cpp) ---
    Variant GetFieldData(const std::uint8_t* Buffer, int Offset, int Size, TOrvanFieldTypes DataType,
                         TOrvanBlobStream* Stream) override;
    void PutFieldData(std::uint8_t* Buffer, int Offset, int Size, TOrvanFieldTypes DataType,
                      const Variant& Value, TOrvanBlobStream* Stream) override;
    // final: the statement declares this form for IsNullIndicator (SetWordIndicators).
    bool GetNullIndicator(const std::uint8_t* ABuffer, int FieldNo) final;
    void PutNullIndicator(std::uint8_t* ABuffer, int FieldNo, bool IsNull) override;
    bool GetBlobTruncIndicator(const std::uint8_t* ABuffer, int FieldNo) override;

    // --- typed reads of the current row by column position (AsaFieldData.cpp) ---
    // Each answers what GetFieldValue(Index) then AsInteger / AsInt64 / AsDouble / AsDateTime /
    // AsString would (the same value, the same exceptions), but reads the slot directly where the
    // column holds that kind, without making a Variant. False for NULL (Out untouched); a position
    // that names no column raises as GetFieldValue does.
    bool ReadInt32(int Index, std::int32_t& Out);
    bool ReadInt64(int Index, std::int64_t& Out);
    bool ReadDouble(int Index, double& Out);
    bool ReadDateTime(int Index, TDateTime& Out);
    // The text into Out, whose storage is reused: no allocation once it has grown to the longest value.
    bool ReadText(int Index, String& Out);

    // --- executable side (AsaSQLExec.cpp) ---
    [[nodiscard]] bool ExecuteImmediate(const String& ASQL);
    String Explain();
    bool Resume() override;
    // The one table the open cursor reads as the library describes it; empty when the cursor reads
    // several (a join), none, or the library does not say (TableName then falls back to the text).
    String DescribedTableName();

    // The session as a SQL Anywhere session (raises like GetSession without one).
    TAsaSession* AsaSession() const;

    // --- the library's state, named as the library names it ---
    Tminfo* minfo_ptr = nullptr;
    std::uint8_t sql_lib_version = 0;
    Tsqlda* sqlda_open = nullptr;        // without indicator storage: indicators live in the null block
    Tsqlda* sqlda_openbind = nullptr;    // with indicator storage
    std::int16_t stmt_open = 0;          // 0 when no cursor statement is prepared
    Tsqlda* sqlda_execbind = nullptr;    // with indicator storage
    Tsqlda* sqlda_execbindout = nullptr; // with indicator storage
    std::int16_t stmt_exec = 0;          // 0 when no executable statement is prepared
    bool multi_result_set = false;       // the result is described at open (a procedure call)
    bool ignore_blanks = false;          // the session's TrimBlanks, taken at each open

    Tdbpp_prepare dbpp_prepare = nullptr;
    // The prepare-describe form of the library's generation; generation 12 and later take one more
    // argument, so the two forms are kept apart and the field of the other generations stays unused.
    Tdbpp_prepare_describe dbpp_prepare_describe = nullptr;
    Tdbpp_prepare_describe_12 dbpp_prepare_describe_12 = nullptr;
    Tdbpp_dropstmt dbpp_dropstmt = nullptr;
    Tdbpp_execute_into dbpp_execute_into = nullptr;
    Tdbpp_execute_imm dbpp_execute_imm = nullptr;
    Tdbpp_describe dbpp_describe = nullptr;
    Tdbpp_describe_cursor dbpp_describe_cursor = nullptr;
    Tdbpp_describe_names dbpp_describe_names = nullptr;
    Tdbpp_declare dbpp_declare = nullptr;
    Tdbpp_open dbpp_open = nullptr;
    Tdbpp_explain dbpp_explain = nullptr;
    Tdbpp_fetch dbpp_fetch = nullptr;
    Tdbpp_fetch_array dbpp_fetch_array = nullptr;
    Tdbpp_get_data dbpp_get_data = nullptr;
    Tdbpp_put_into dbpp_put_into = nullptr;
    Tdbpp_update dbpp_update = nullptr;
    Tdbpp_delete dbpp_delete = nullptr;
    Tdbpp_resume dbpp_resume = nullptr;
    Tdbpp_close dbpp_close = nullptr;
    Talloc_sqlda alloc_sqlda = nullptr;
    Tfree_sqlda free_sqlda = nullptr;
    Talloc_sqlda alloc_sqlda_noind = nullptr;
    Tfill_sqlda fill_sqlda = nullptr;
    Tfree_sqlda free_sqlda_noind = nullptr;
    Tfree_sqlda free_filled_sqlda = nullptr;
    Tdbpp_commit dbpp_commit = nullptr;
    Tdbpp_rollback dbpp_rollback = nullptr;

protected:
    // The current row's slot of column Index for a typed read, with its definition; null for NULL.
    const std::uint8_t* TypedSlot(int Index, const TOrvanFieldDef*& Def);
    // How the current row's slot of a column is read, decided once per row layout (BuildColumns):
    // the column's kind with the form of its slot, where its slot and indicator lie inside the row
    // and the null area. srGeneral goes through GetFieldData.
    enum TSlotRead : std::uint8_t {
        srGeneral,
        srInt32,
        srUInt32,
        srInt64,
        srUInt64,
        srDouble,
        srText,     // 8-bit text in the system code page
        srWideText, // UTF-8 text
        srDateTime
    };
    struct TColumnRead {
        const TOrvanFieldDef* Def = nullptr;
        std::uint32_t Offset = 0;    // the slot in the row
        std::uint32_t End = 0;       // Offset + the slot's size
        std::uint32_t Indicator = 0; // the 16-bit indicator's byte in the null area
        TSlotRead Kind = srGeneral;
    };
    // Column Index's read where the current row can be read directly, else nullptr; Slot is the
    // column's slot in the current row, nullptr for NULL.
    const TColumnRead* DirectRead(int Index, const std::uint8_t*& Slot) const {
        // The reads hold for the buffers they were made with; any other layout goes the general way.
        if (static_cast<unsigned>(Index) >= FColumnReads.size() || FColumnReadsStamp != LayoutStamp())
            return nullptr;
        const TColumnRead& R = FColumnReads[static_cast<std::size_t>(Index)];
        if (R.Kind == srGeneral) return nullptr;
        std::int16_t Ind;
        std::memcpy(&Ind, CurrNulls() + R.Indicator, 2);
        Slot = Ind == -1 ? nullptr : CurrRow() + R.Offset;
        return &R;
    }
    Variant ReadCurrentField(const TOrvanFieldDef& Def) override; // AsaFieldData.cpp
    void BuildColumnReads();                                       // AsaFieldData.cpp
    // The typed reads of a column not read directly (AsaFieldData.cpp).
    bool ReadInt32General(int Index, std::int32_t& Out);
    bool ReadInt64General(int Index, std::int64_t& Out);
    bool ReadDoubleGeneral(int Index, double& Out);
    bool ReadDateTimeGeneral(int Index, TDateTime& Out);
    bool ReadTextGeneral(int Index, String& Out);

    // --- TOrvanSQL's steps (AsaSQL.cpp unless noted) ---
    void InternalLoadLibraryProcs() override;
    void InternalInitFieldDef(TOrvanFieldDefs& Defs, bool MakeUnique, int LongSize, void* Descriptor,
                              int Index) override; // AsaBinding.cpp
    bool InternalPrepare(const String& SQL) override;
    bool InternalPrepareOpen(const String& SQL) override;
    bool InternalDescribePrepare() override;
    bool InternalBindOpenVariables(TStringList& BlobVariables) override; // AsaBinding.cpp
    bool InternalIsUniDirectional() override { return FCursorType == actNoScroll; }
    bool InternalOpen(bool ReadOnly, TStringList& BlobVariables) override;
    bool InternalDescribeOpen(bool ReadOnly) override;
    void InternalClose() override;
    void InternalUnprepareOpen() override;
    bool InternalPrepareExecute(const String& SQL) override;             // AsaSQLExec.cpp
    bool InternalBindExecVariables(TStringList& BlobVariables) override; // AsaBinding.cpp
    bool InternalExecute(TStringList& BlobVariables) override;           // AsaSQLExec.cpp
    void InternalUnprepareExecute() override;                            // AsaSQLExec.cpp
    int InternalGetVariableLength(TOrvanFieldTypes DataType) override;   // AsaBinding.cpp
    int InternalGetVariableExtType(TOrvanFieldTypes& DataType) override; // AsaBinding.cpp
    int InternalGetValueExtType(const Variant& Value, TOrvanFieldTypes& DataType) override; // AsaBinding.cpp
    // Statement: the std::int16_t statement number; Descriptor: the Tsqlda* the binding sets.
    bool InternalBindVariables(void* Statement, TOrvanVariableDefs& Variables, void*& Descriptor,
                               TStringList* BlobVariables) override; // AsaBinding.cpp
    bool InternalBindOutVariables(void* Statement, TOrvanVariableDefs& Variables, void*& Descriptor,
                                  TStringList* BlobVariables) override; // AsaBinding.cpp
    bool InternalFetchFirst() override;                                 // AsaFetch.cpp
    bool InternalFetchNext() override;                                  // AsaFetch.cpp
    bool InternalMoveToFirst() override;                                // AsaFetch.cpp
    bool InternalMoveToLast() override;                                 // AsaFetch.cpp
    bool InternalMoveTo(int ARowPos) override;                          // AsaFetch.cpp
    TOrvanBlobStream* InternalCreateBlobStream(const String& FieldName) override;
    bool GetStillInProc() override { return FStillInProc; }
    String GetTableName() override; // AsaSQLExec.cpp

    // The SQLCA every call of this statement uses: the session's.
    Tsqlca* Ca() const;
    // Calls a dbpp_ entry point in the call form of the library's generation.
    template <typename... A, typename... V> void Dbpp(void (*Proc)(Tsqlca*, A...), V&&... Args) {
        AsaCallDbpp(Proc, sql_lib_version, Ca(), minfo_ptr, std::forward<V>(Args)...);
    }
    // Check (none, 0, 0, WantExceptions).
    bool CheckHere() { return Check(nullptr, 0, 0, FWantExceptions); }
    // The cursor's name as 8-bit text for the library (kept from the open: fetches pass it each time).
    char* CursorArg() { return FCursorAnsi.data(); }
    static char* ModuleArg();

    // --- private operations of the class ---
    // Gives Number back to the pool and drops it in the library; neither checked nor cleared.
    void InternalDropStatement(std::int16_t& Number);
    // Commits (rolling back a failed commit) unless a user transaction is open or AutoCommit is off;
    // the commit's outcome stays in the SQLCA.
    void InternalAutoCommit();
    // Prepares SQL into Number with the library's prepare form of this generation.
    void PrepareInto(std::int16_t& Number, const String& SQL);
    // Builds the columns and the row layout from sqlda_open (n described, n x FetchCount allocated).
    void BuildColumns(int n, bool AfterOpen);
    // AsaBinding.cpp
    bool InternalLocalExecute(const String& SQL, const Variant& Values);
    bool InternalCreateBlobVariable(const String& Name, const std::uint8_t* Buffer, int Size);
    void InternalDropBlobVariables(TStringList* BlobVariables);
    bool BindVariables(std::int16_t& Number, TOrvanVariableDefs& Variables, Tsqlda*& Sqlda,
                       TStringList* BlobVariables);
    bool BindOutVariables(std::int16_t& Number, TOrvanVariableDefs& Variables, Tsqlda*& Sqlda);
    // AsaFetch.cpp
    void ConvertFetchedBuffers();
    void TrimFetchBuffer();
    // One fetch call: a block into the block buffer (Data) or a positioning without data. Target is
    // the row (from 0) the call asks for first, or NoTarget for a count from the end of a result of
    // unknown size; Width the rows asked for. Rows gets the rows delivered (on 100: where the position
    // lay). The outcome is recorded like Check, but raised only by RaiseFetchError, once the movement
    // has put the statement's state in order. A block that fails after delivering at least Wanted
    // rows is taken as a short block: the row that failed reports its error when a fetch reaches it.
    int FetchCall(bool Data, std::uint16_t Orientation, std::int32_t Offset, int Target, int Wanted, int& Rows);
    // FetchCall for a block / a positioning whose first row is Target, relative to the server cursor
    // when its position is known, absolute otherwise.
    int FetchBlockAt(int Target, int Wanted, int& Rows);
    int PositionAt(int Target, int& Rows);
    // Raises the recorded failure of the last fetch when WantExceptions asks for it.
    void RaiseFetchError(int Code);
    // FetchedRows from the last block (0 on code 100), trimmed when asked.
    void TakeBlock(int Code, int Rows);
    void FirstFetchShrink();
    void RequireOpenCursor();
    // The exact number of rows of the result, found with positioning fetches when the open reported
    // only an estimate; -1 when a fetch failed (Code: its code). Leaves the server cursor where the
    // last probe put it.
    int LearnRowCount(int& Code);
    // The result has exactly Rows rows.
    void LearnEnd(int Rows);
    // AsaFieldData.cpp
    bool IsBlobTruncated(TOrvanBlobStream* Stream);
    // The long value of a positioned change's column into its session variable (listed in Variables).
    bool BindBlobColumn(const TOrvanFieldDef& Def, int Index, Tsqlvar& Var, TStringList& Variables,
                        std::vector<AnsiString>& Names);
    // Drops the listed variables of a change that did not complete, keeping its error; never raises.
    void DropVariablesAfterFailure(TStringList& Variables);
    // The first row of the block was cut in blob-kind columns only (their inline part).
    bool OnlyLongValuesCut();
    // Buffer is the current or old row and an unsigned 32-bit column's slot starts at Offset.
    bool IsUnsignedRowSlot(const std::uint8_t* Buffer, int Offset);

    char16_t FCursorName[31] = {};
    AnsiString FCursorAnsi;
    TAsaCursorType FCursorType = actDefault;
    TAsaTransIsolation FTransIsolation = atUnchanged;
    bool FStillInProc = false;
    bool FFirstFetchOp = false;
    // Where the server cursor stands, in row positions from 0: -1 before the first row, the row count
    // after the last; ServerUnknown after a failed fetch or an insert (the next fetch then goes by
    // absolute position), ServerAfterLast after the last row of a result whose size is not known.
    // With FBetweenRows (after a positioned delete) it stands between rows FServerPos - 1 and FServerPos.
    static constexpr int ServerUnknown = -0x7fffffff - 1;
    static constexpr int ServerAfterLast = 0x7fffffff;
    static constexpr int NoTarget = ServerUnknown;
    int FServerPos = -1;
    bool FBetweenRows = false;
    // The exact number of rows of the result, -1 while only the open's estimate is known.
    int FExactRows = -1;
    // The last block fetch was cut short by a row that failed after the rows asked for.
    bool FFetchCutShort = false;
    // Per byte of a row: 1 where the slot of an unsigned 32-bit or 64-bit column (code 612, 620) starts,
    // so that its values above the signed range read as what they are rather than as negative numbers.
    std::vector<std::uint8_t> FUnsignedSlots;
    // One per column of the row layout, in column order (BuildColumnReads); empty without one.
    std::vector<TColumnRead> FColumnReads;
    std::uint32_t FColumnReadsStamp = 0; // the LayoutStamp they were made for

    friend class TAsaBlobStream;
};

} // namespace orvan
