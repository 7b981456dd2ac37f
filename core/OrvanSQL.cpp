// OrvanBase, statement base: session binding, the prepare / open / execute / close / unprepare
// sequences, the row buffers of an open cursor and the ranges of MaxFetchCount and BlobSize.
#include "core/OrvanSQL.h"

#include <algorithm>
#include <cstring>

#include "core/OrvanSqlText.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/TypInfo.h"

namespace orvan {

// Runs a statement through fixed sequences and leaves the database work to Internal steps, whose
// base versions here mostly keep state. The open calls meet in OpenSequence and the execute calls
// in ExecuteSequence: both record the text with the session, drop or reuse what is prepared, set
// the variables, then prepare, bind and run. Cursor and executable statement have separate texts,
// prepared flags and variables, but share FBlobVariables. Unpreparing a cursor closes it first and
// frees its row buffers and blob streams.
TOrvanSQL::TOrvanSQL(TComponent* AOwner)
    : TOrvanSessionQuery(AOwner), FBlobManager(std::make_unique<TOrvanBlobManager>(this)) {}

TOrvanSQL::~TOrvanSQL() {
    // A driver normally ran this already from its own destructor; here only the base steps remain.
    Destroying();
    // This has to follow Destroying, because unpreparing the cursor reaches
    // InternalFreeOpenBuffer, which uses the manager. The manager points back to this statement,
    // so it goes while the statement's fields still exist.
    FBlobManager.reset();
}

// May be called more than once; the steps after the flag run the first time only. Once ~TOrvanSQL
// is running, virtual calls no longer reach a descendant, so a driver that has its own steps must
// call this from its own destructor.
void TOrvanSQL::Destroying() {
    TOrvanSessionQuery::Destroying();
    if (FTornDown) return;
    FTornDown = true;
    // Destroying runs from destructors: a failing client-library call (a library that can no
    // longer be loaded, a missing entry point) must neither escape nor stop the later steps, or the
    // session would keep a registration of a statement that is gone.
    const auto Quietly = [](auto&& Step) {
        try {
            Step();
        } catch (...) {
        }
    };
    Quietly([this] { UnprepareOpen(); });
    Quietly([this] { UnprepareExecute(); });
    // The session goes last: the steps above may call GetSession, which raises outside design mode
    // once there is no session.
    Quietly([this] { SetSession(nullptr); });
}

// ---------------------------------------------------------------------------------------------
// Session binding and errors

TOrvanSession* TOrvanSQL::GetSession() const {
    // Null is returned in design mode only. Everywhere else a missing session raises, so the null
    // checks of the callers below are for the designer.
    if (!FSession && !ComponentState().Contains(csDesigning)) throw EOrvanException(_ORVAN_ERR_SESS_NIL, 0);
    return FSession;
}

// FSession is not assigned here; the link is left to RemoveQuery and AddQuery. Setting the same
// session again removes the statement and adds it anew.
void TOrvanSQL::SetSession(TOrvanSession* Value) {
    if (FSession) FSession->RemoveQuery(this);
    if (Value) Value->AddQuery(this);
}

void TOrvanSQL::InternalNeedLibrary() {
    if (!FLibraryProcsDirty) return;
    TOrvanSession* S = GetSession();
    if (!S) return; // design mode without a session: nothing to load from
    S->InternalNeedLibrary();
    InternalLoadLibraryProcs();
    // Cleared only after both steps have succeeded, so a load that raised is tried again at the
    // next call.
    FLibraryProcsDirty = false;
}

bool TOrvanSQL::Check(void* Reserved1, int Reserved2, int Reserved3, bool RaiseError) {
    TOrvanSession* S = GetSession();
    if (!S) return false;
    return S->Check(Reserved1, Reserved2, Reserved3, RaiseError);
}

void TOrvanSQL::CheckPushError() {
    if (TOrvanSession* S = GetSession()) S->CheckPushError();
}

bool TOrvanSQL::CheckPopError(bool RaiseError) {
    TOrvanSession* S = GetSession();
    return S ? S->CheckPopError(RaiseError) : false;
}

void TOrvanSQL::RaiseLastError(EOrvanExceptionClass ExceptionClass, const String& Msg, int ErrorCode) {
    // The session gets the failure first; the raise below is reached without a session, or if this
    // call returns.
    if (TOrvanSession* S = GetSession()) S->RaiseLastError(ExceptionClass, Msg, ErrorCode);
    // Design mode without a session: there is no last-error store, but the failure still surfaces.
    ExceptionClass.Raise(Msg, ErrorCode);
}

void TOrvanSQL::RaiseError(const String& Msg) {
    RaiseLastError(EOrvanExceptionClass(), Msg, 0);
}

String TOrvanSQL::GetLastError() const {
    TOrvanSession* S = GetSession();
    return S ? S->LastError() : String();
}

int TOrvanSQL::GetLastErrorCode() const {
    TOrvanSession* S = GetSession();
    return S ? S->LastErrorCode() : 0;
}

// Hands the text to the session as its last statement. The sequences call it before anything else,
// so the text is on record even when a later step fails.
void TOrvanSQL::StatementToOem(const String& S) {
    if (TOrvanSession* Sess = GetSession()) Sess->SetLastStatement(S);
}

// ---------------------------------------------------------------------------------------------
// Cursor statements

bool TOrvanSQL::PrepareOpen(const String& AQry) {
    StatementToOem(AQry);
    UnprepareOpen();
    return InternalPrepareOpen(AQry);
}

bool TOrvanSQL::Describe(const String& AQry) {
    StatementToOem(AQry);
    if (AQry != FCurrOpenStatement)
        UnprepareOpen();
    else
        InternalClose();
    // Still prepared with the same text: the definitions from that prepare stand. A new prepare
    // must also have produced at least one field definition to count as success.
    if (FIsPreparedOpen) return true;
    return InternalPrepareOpen(AQry) && FFieldDefs.Count() > 0;
}

// A null AQry means the statement prepared earlier. With FetchFirst the answer tells whether a row
// was fetched, so false can also mean an empty result; nothing here closes the cursor in that
// case, and FAfterOpen is not fired.
bool TOrvanSQL::OpenSequence(const String* AQry, const TOrvanVarValues& VarValues, bool ReadOnly,
                             bool FetchFirst) {
    if (AQry) {
        StatementToOem(*AQry);
        // An updatable open needs a statement prepared for it; one left from a read-only open is
        // prepared again.
        const bool WasReadOnly = FReadOnly;
        // After OpenRead, an OpenWrite of the same text prepares again, while a second OpenRead
        // only closes the cursor and reuses the prepared statement.
        if (*AQry != FCurrOpenStatement || (FetchFirst && !ReadOnly && WasReadOnly))
            UnprepareOpen();
        else
            InternalClose();
    } else {
        // The steps below rely on this call not returning, since they would go on to open a
        // statement that was never prepared.
        if (!FIsPreparedOpen) RaiseError(_ORVAN_ERR_CURS_NOT_PREPARED);
        InternalClose();
    }
    Variant Values;
    InternalCheckVarValues(VarValues, Values);
    // Must come after the unprepare above, because UnprepareOpen clears FVariablesQuery and would
    // discard the new values.
    InternalSetVariables(Values, FVariablesQuery);
    // The list goes to both the bind and the open step, so entries of an earlier run must be gone
    // by then.
    FBlobVariables.Clear();
    if (AQry && !FIsPreparedOpen && !InternalPrepareOpen(*AQry)) return false;
    // Variables still bound from an earlier run are not bound again; only their values were
    // replaced above.
    if (!FVariablesQuery.IsBound() && !InternalBindOpenVariables(FBlobVariables)) return false;
    if (!InternalOpen(ReadOnly, FBlobVariables)) return false;
    if (!FetchFirst) {
        DoEvent(FAfterOpen);
        return true;
    }
    // A cursor that moves only forward cannot be asked for its first row. It has just been opened
    // and stands before that row, so fetching the next one gives the same result.
    const bool Fetched = InternalIsUniDirectional() ? InternalFetchNext() : InternalFetchFirst();
    if (Fetched) DoEvent(FAfterOpen);
    return Fetched;
}

bool TOrvanSQL::Open(const String& AQry, const TOrvanVarValues& VarValues, bool ReadOnly) {
    return OpenSequence(&AQry, VarValues, ReadOnly, false);
}

bool TOrvanSQL::OpenRead(const String& AQry, const TOrvanVarValues& VarValues) {
    return OpenSequence(&AQry, VarValues, true, true);
}

bool TOrvanSQL::OpenWrite(const String& AQry, const TOrvanVarValues& VarValues) {
    return OpenSequence(&AQry, VarValues, false, true);
}

bool TOrvanSQL::OpenPrepared(const TOrvanVarValues& VarValues, bool ReadOnly) {
    return OpenSequence(nullptr, VarValues, ReadOnly, false);
}

bool TOrvanSQL::OpenReadPrepared(const TOrvanVarValues& VarValues) {
    return OpenSequence(nullptr, VarValues, true, true);
}

bool TOrvanSQL::OpenWritePrepared(const TOrvanVarValues& VarValues) {
    return OpenSequence(nullptr, VarValues, false, true);
}

// Can be called in any state: closing an already closed cursor only resets the counters again, and
// the unprepare step is skipped when nothing is prepared. Closing comes first, while the statement
// is still there.
void TOrvanSQL::UnprepareOpen() {
    InternalClose();
    if (FIsPreparedOpen) InternalUnprepareOpen();
    FVariablesQuery.Clear();
}

void TOrvanSQL::RequireOpened() {
    if (!FOpened) RaiseError(_ORVAN_ERR_CURS_NOT_OPENED);
}

void TOrvanSQL::ClearFetchBlock() {
    // Sized from FetchCount as the driver reads the block, but never beyond what was allocated.
    const std::size_t Rows = FFetchCount > 0 ? static_cast<std::size_t>(FFetchCount) : 0;
    // With 10 rows of 64 bytes allocated, 640 bytes are cleared. If FetchCount is raised to 20
    // afterwards, the product is 1280, but the buffer still has 640 and the smaller number wins.
    const std::size_t Data = std::min(FBuffer.size(), Rows * static_cast<std::size_t>(FRecordSize));
    const std::size_t Nulls = std::min(FNullsBuffer.size(), Rows * static_cast<std::size_t>(FNullsBufSize));
    if (Data > 0) std::memset(FBuffer.data(), 0, Data);
    // The null area is filled with 255 and not with 0 like the data, so the two fills must not be
    // merged. Rows the driver does not overwrite keep these values.
    if (Nulls > 0) std::memset(FNullsBuffer.data(), 255, Nulls);
}

// Saves the current row and its null area as the old row. The flag is cleared because the copy it
// announces is made here.
void TOrvanSQL::CopyOldRow() {
    FOldPending = false;
    // Both rows (and both areas) are allocated together with the same size.
    const std::size_t Row = std::min(FCurrBuffer.size(), FOldBuffer.size());
    const std::size_t Area = std::min(FCurrNullsBuffer.size(), FOldNullsBuffer.size());
    if (Row > 0) std::memcpy(FOldBuffer.data(), FCurrBuffer.data(), Row);
    if (Area > 0) std::memcpy(FOldNullsBuffer.data(), FCurrNullsBuffer.data(), Area);
}

// The check comes first, so a call on a closed cursor raises before the block is touched. Clearing
// before the move keeps rows of the previous block from being taken for new ones; MoveToLast and
// MoveTo follow the same order.
bool TOrvanSQL::MoveToFirst() {
    RequireOpened();
    ClearFetchBlock();
    return InternalMoveToFirst();
}

bool TOrvanSQL::MoveToLast() {
    RequireOpened();
    ClearFetchBlock();
    return InternalMoveToLast();
}

bool TOrvanSQL::MoveTo(int ARowPos) {
    RequireOpened();
    ClearFetchBlock();
    return InternalMoveTo(ARowPos);
}

// ---------------------------------------------------------------------------------------------
// Executable statements

bool TOrvanSQL::PrepareExecute(const String& ASQL) {
    StatementToOem(ASQL);
    UnprepareExecute();
    return InternalPrepareExecute(ASQL);
}

bool TOrvanSQL::ExecuteSequence(const String* ASQL, const TOrvanVarValues& VarValues) {
    if (ASQL) {
        StatementToOem(*ASQL);
        // A different text drops the old statement; the same text keeps it, and the prepare step
        // below is then skipped. There is no cursor to close on this side.
        if (*ASQL != FCurrExecStatement) UnprepareExecute();
    } else if (!FIsPreparedExecute) {
        RaiseError(_ORVAN_ERR_STMT_NOT_PREPARED);
    }
    Variant Values;
    InternalCheckVarValues(VarValues, Values);
    // As in OpenSequence, the values are set after a possible unprepare, which would clear them.
    InternalSetVariables(Values, FVariablesExecIn);
    // Done on every run, also when the statement stays prepared, so output of the previous
    // execution is not left over.
    FVariablesExecOut.ClearBuffer();
    FBlobVariables.Clear();
    if (ASQL && !FIsPreparedExecute && !InternalPrepareExecute(*ASQL)) return false;
    if (!FVariablesExecIn.IsBound() && !InternalBindExecVariables(FBlobVariables)) return false;
    return InternalExecute(FBlobVariables);
}

bool TOrvanSQL::Execute(const String& ASQL, const TOrvanVarValues& VarValues) {
    return ExecuteSequence(&ASQL, VarValues);
}

bool TOrvanSQL::ExecutePrepared(const TOrvanVarValues& VarValues) {
    return ExecuteSequence(nullptr, VarValues);
}

void TOrvanSQL::UnprepareExecute() {
    if (FIsPreparedExecute) InternalUnprepareExecute();
    FVariablesExecIn.Clear();
    FVariablesExecOut.Clear();
}

bool TOrvanSQL::Prepare(const String& AQry) {
    StatementToOem(AQry);
    Unprepare();
    return InternalPrepare(AQry);
}

// Drops both sides, the cursor and the executable statement, as Prepare needs before it starts
// over.
void TOrvanSQL::Unprepare() {
    UnprepareOpen();
    UnprepareExecute();
}

// ---------------------------------------------------------------------------------------------
// Base implementations of the driver steps

bool TOrvanSQL::InternalPrepareOpen(const String& SQL) {
    // The text is kept to be compared at the next open; equal text is what lets a prepared
    // statement be reused.
    FCurrOpenStatement = SQL;
    FIsPreparedOpen = true;
    return true;
}

bool TOrvanSQL::InternalOpen(bool ReadOnly, TStringList& /*BlobVariables*/) {
    // Row position -1 is before the first row. Both end flags are false until a fetch or move
    // finds out more, whereas a closed cursor has both set.
    FRowPos = -1;
    FBOF = false;
    FEOF = false;
    FReadOnly = ReadOnly;
    FOpened = true;
    return true;
}

// Resets the position and the counters but keeps the text, the prepared flag, the field
// definitions and the buffers, so the same statement can be opened again without a new prepare.
void TOrvanSQL::InternalClose() {
    FFetchPos = 0;
    FFetchedRows = 0;
    FRowPos = -1;
    FBOF = true;
    FEOF = true;
    FRowCount = 0;
    FOpened = false;
}

void TOrvanSQL::InternalUnprepareOpen() {
    InternalFreeOpenBuffer();
    FFieldDefs.Clear();
    FCurrOpenStatement.clear();
    FIsPreparedOpen = false;
}

bool TOrvanSQL::InternalPrepareExecute(const String& SQL) {
    FCurrExecStatement = SQL;
    FIsPreparedExecute = true;
    return true;
}

void TOrvanSQL::InternalUnprepareExecute() {
    FCurrExecStatement.clear();
    FIsPreparedExecute = false;
}

String TOrvanSQL::GetTableName() {
    return OrvanGetTableNameFromSQL(FCurrOpenStatement);
}

// ---------------------------------------------------------------------------------------------
// Buffers and definitions

void TOrvanSQL::InternalAllocOpenBuffer() {
    // Remembers how many rows the block was allocated for, as FFetchCount may change later. The
    // record and null sizes must be set before this call: 10 rows of 64 bytes give a block of 640,
    // while the current and the old row get 64 each.
    FPreparedFetchCount = FFetchCount;
    const auto Rows = static_cast<std::size_t>(FPreparedFetchCount);
    const auto Record = static_cast<std::size_t>(FRecordSize);
    const auto Nulls = static_cast<std::size_t>(FNullsBufSize);
    // assign() replaces the old contents with zero bytes whatever was there before.
    FBuffer.assign(Rows * Record, 0);
    FCurrBuffer.assign(Record, 0);
    FOldBuffer.assign(Record, 0);
    FNullsBuffer.assign(Rows * Nulls, 0);
    FCurrNullsBuffer.assign(Nulls, 0);
    FOldNullsBuffer.assign(Nulls, 0);
    FOldPending = false;
    // Changes with each allocation and each release, so a stamp remembered from before no longer
    // matches.
    ++FLayoutStamp;
}

void TOrvanSQL::InternalFreeOpenBuffer() {
    FBlobManager->Clear();
    // Swapping with an empty temporary gives the memory back; clear() would keep the capacity.
    for (auto* V : {&FBuffer, &FCurrBuffer, &FOldBuffer, &FNullsBuffer, &FCurrNullsBuffer, &FOldNullsBuffer})
        std::vector<std::uint8_t>().swap(*V);
    FOldPending = false;
    ++FLayoutStamp;
    FPreparedFetchCount = 0;
    // With the sizes at zero, ClearFetchBlock computes empty areas until the next allocation.
    FRecordSize = 0;
    FNullsBufSize = 0;
}

TOrvanFieldDef* TOrvanSQL::InternalAddFieldDef(TOrvanFieldDefs& Defs, bool MakeUnique, const String& Name,
                                               TOrvanFieldTypes DataType, int ExtDataType, int Size,
                                               int DisplayLen, int Precision, int Decimals, bool Nulls,
                                               TOrvanKeyIndicator KeyIndicator) {
    String Unique = Name;
    // If ID is taken, ID_1 is tried, then ID_2, until a free name is found. Without MakeUnique the
    // name is passed on as it is, even if it is already there.
    if (MakeUnique && Defs.IndexOf(Name) >= 0) {
        for (int N = 1;; ++N) {
            Unique = Name + "_" + IntToStr(N);
            if (Defs.IndexOf(Unique) < 0) break;
        }
    }
    TOrvanFieldDef* Def = Defs.AddFieldDef(Unique);
    Def->SetDataType(DataType);
    Def->SetExtDataType(ExtDataType);
    // Offsets of later definitions are sums of sizes; a negative size would move them backwards.
    Def->SetSize(Size < 0 ? 0 : Size);
    Def->SetDisplayLen(DisplayLen);
    Def->SetPrecision(Precision);
    Def->SetDecimals(Decimals);
    Def->SetNulls(Nulls);
    Def->SetKeyIndicator(KeyIndicator);
    return Def;
}

void TOrvanSQL::SetBlobSize(int Value) {
    // A value out of range is ignored without an error and the old one stays. Zero is accepted
    // here, whereas SetMaxFetchCount needs at least 1.
    if (Value >= 0 && Value <= MaxBlobSize) FBlobSize = Value;
}

void TOrvanSQL::SetMaxFetchCount(int Value) {
    if (Value >= 1 && Value <= MaxMaxFetchCount) FMaxFetchCount = Value;
}

// --- published properties -----------------------------------------------------------------------------

namespace {
// The statement's session link, by name; GetSessionObject because GetSession raises without one.
const bool SQLRegistered = [] {
    // Runs while the module's static objects are initialized, before any code can rely on the
    // published property. The constant exists only to trigger this.
    RegisterClass<TOrvanSessionQuery, TComponent>();
    TPublish<TOrvanSQL, TOrvanSessionQuery>()
        .Property("Session", &TOrvanSQL::GetSessionObject, &TOrvanSQL::SetSession)
        .Register();
    return true;
}();
} // namespace

} // namespace orvan
