// TAsaSQL, cursor side: entry points by generation, statement numbers from the session's pool, prepare
// and describe (after prepare, or after open for procedure calls), the columns and the row layout over
// the block buffer, declare and open with the options word, close with autocommit, and unprepare.
#include "asa/AsaSQL.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "asa/AsaTypeInfo.h"
#include "platform/rtl/CodePages.h"

namespace orvan {

namespace {

// Passed to RaiseLastError so that opening a procedure without a result set surfaces as an
// EAsaException.
constexpr EOrvanExceptionClass AsaError = EOrvanExceptionClass::Of<EAsaException>();

// sqln is a 16-bit count: a block of rows x columns variables must stay below it, or the library would
// see a negative or wrapped count and the row layout would point past the SQLDA.
constexpr int MaxSqlVars = 32767;

// Library types that the column mapping turns into a blob kind: long strings and binaries, and string
// types longer than the longest inline string.
bool IsLongLibraryType(const Tsqlvar& Var) {
    const int Type = Var.sqltype & DT_TYPES;
    const int Len = static_cast<std::int16_t>(Var.sqllen);
    switch (Type) {
    case DT_LONGVARCHAR:
    case DT_LONGBINARY:
    case DT_LONGNVARCHAR:
        return true;
    case DT_VARCHAR:
    case DT_FIXCHAR:
    case DT_STRING:
    case DT_NSTRING:
    case DT_NFIXCHAR:
    case DT_NVARCHAR:
        // The limit itself still counts as inline: a length of 8192 gives false, 8193 gives true.
        return Len > 8192;
    default:
        return false;
    }
}

} // namespace

TAsaSQL::TAsaSQL(TComponent* AOwner) : TOrvanSQL(AOwner) {
    // These two defaults must agree with the ones given in the property registration at the end,
    // since a property equal to its registered default is normally not stored.
    FCursorType = actDefault;
    FTransIsolation = atUnchanged;
    SetWordIndicators(true); // GetNullIndicator (AsaFieldData.cpp)
}

TAsaSQL::~TAsaSQL() {
    // Unprepare while this class's overrides can still be reached: they give the statement numbers back
    // to the pool and the SQLDAs back to the library.
    Destroying();
}

// Gives null when no session is assigned, but throws when the assigned session is of another kind.
// Callers that dereference the result, Ca among them, therefore need a session to be set first.
TAsaSession* TAsaSQL::AsaSession() const {
    TOrvanSession* S = GetSession();
    auto* Asa = dynamic_cast<TAsaSession*>(S);
    if (!Asa && S) throw EAsaException(_ORVAN_ERR_SESS_NIL, 0, 0);
    return Asa;
}

Tsqlca* TAsaSQL::Ca() const {
    return AsaSession()->sqlcaptr;
}

// The library's entry points take a non-const char pointer, so the module name lives in a writable
// static array instead of a string literal. The same name goes with the statement number in
// prepare, describe, declare, open and drop.
char* TAsaSQL::ModuleArg() {
    static char Module[] = "ORVAN";
    static_assert(sizeof Module == sizeof "ORVAN");
    return Module;
}

String TAsaSQL::CursorName() const {
    UnicodeString Name;
    for (const char16_t* P = FCursorName; *P; ++P)
        Name.push_back(*P);
    return AnsiToUtf8(UnicodeToAnsi(Name));
}

// Fills the entry-point slots from the session's loaded library. Of the two prepare-and-describe
// slots just one gets a real entry point, chosen by version; the other gets the AsaMissingProc
// placeholder. PrepareInto must branch on the same version limit of 12, or it would call the
// placeholder.
void TAsaSQL::InternalLoadLibraryProcs() {
    TAsaSession* S = AsaSession();
    // Points at the session's own structure and not at a copy, so it is valid only as long as that
    // session exists.
    minfo_ptr = &S->minfo;
    sql_lib_version = S->sql_lib_version;
    HMODULE H = S->LibraryHandle();
    AsaResolveProc(H, "dbpp_prepare", dbpp_prepare);
    if (sql_lib_version >= 16) {
        // The version 16 entry point goes into the slot named for 12, so PrepareInto needs a
        // single branch for everything from 12 up.
        AsaResolveProc(H, "dbpp_prepare_describe_16", dbpp_prepare_describe_12);
        dbpp_prepare_describe = AsaMissingProc<Tdbpp_prepare_describe>();
    } else if (sql_lib_version >= 12) {
        AsaResolveProc(H, "dbpp_prepare_describe_12", dbpp_prepare_describe_12);
        dbpp_prepare_describe = AsaMissingProc<Tdbpp_prepare_describe>();
    } else {
        AsaResolveProc(H, "dbpp_prepare_describe", dbpp_prepare_describe);
        dbpp_prepare_describe_12 = AsaMissingProc<Tdbpp_prepare_describe_12>();
    }
    AsaResolveProc(H, "dbpp_dropstmt", dbpp_dropstmt);
    AsaResolveProc(H, "dbpp_execute_into", dbpp_execute_into);
    AsaResolveProc(H, "dbpp_execute_imm", dbpp_execute_imm);
    AsaResolveProc(H, "dbpp_describe", dbpp_describe);
    AsaResolveProc(H, "dbpp_describe_cursor", dbpp_describe_cursor);
    AsaResolveProc(H, "dbpp_describe_names", dbpp_describe_names);
    AsaResolveProc(H, "dbpp_declare", dbpp_declare);
    AsaResolveProc(H, "dbpp_open", dbpp_open);
    AsaResolveProc(H, "dbpp_explain", dbpp_explain);
    AsaResolveProc(H, "dbpp_fetch", dbpp_fetch);
    AsaResolveProc(H, "dbpp_fetch_array", dbpp_fetch_array);
    AsaResolveProc(H, "dbpp_get_data", dbpp_get_data);
    AsaResolveProc(H, "dbpp_put_into", dbpp_put_into);
    AsaResolveProc(H, "dbpp_update", dbpp_update);
    AsaResolveProc(H, "dbpp_delete", dbpp_delete);
    AsaResolveProc(H, "dbpp_resume", dbpp_resume);
    AsaResolveProc(H, "dbpp_close", dbpp_close);
    AsaResolveProc(H, "alloc_sqlda", alloc_sqlda);
    AsaResolveProc(H, "free_sqlda", free_sqlda);
    AsaResolveProc(H, "alloc_sqlda_noind", alloc_sqlda_noind);
    AsaResolveProc(H, "fill_sqlda", fill_sqlda);
    AsaResolveProc(H, "free_sqlda_noind", free_sqlda_noind);
    AsaResolveProc(H, "free_filled_sqlda", free_filled_sqlda);
    AsaResolveProc(H, "dbpp_commit", dbpp_commit);
    AsaResolveProc(H, "dbpp_rollback", dbpp_rollback);
}

// Prepares the text under the given number with the call that fits the library: version 12 and up,
// 7 to 11, or older. Version 9, for example, takes the middle branch. The outcome is left in the
// SQLCA, so the caller has to check it.
void TAsaSQL::PrepareInto(std::int16_t& Number, const String& SQL) {
    // The calls want a writable buffer in the ANSI code page; this local copy provides it and
    // lives until they return.
    AnsiString Text = Utf8ToAnsi(SQL);
    if (sql_lib_version >= 12)
        dbpp_prepare_describe_12(Ca(), nullptr, ModuleArg(), &Number, Text.data(), nullptr, nullptr, 1, 0, 0);
    else if (sql_lib_version >= 7)
        dbpp_prepare_describe(Ca(), nullptr, ModuleArg(), &Number, Text.data(), nullptr, nullptr, 1, 0);
    else
        Dbpp(dbpp_prepare, nullptr, ModuleArg(), &Number, Text.data(), nullptr, 1u);
}

// Prepares once and lets the cursor side and the executable side share the number. From here on
// stmt_exec equals stmt_open, which is how InternalUnprepareOpen recognises that there is only one
// statement to drop.
bool TAsaSQL::InternalPrepare(const String& SQL) {
    if (!InternalPrepareOpen(SQL)) return false;
    stmt_exec = stmt_open;
    return TOrvanSQL::InternalPrepareExecute(SQL);
}

// Takes a number, prepares under it, then probes the statement to choose between describing now
// and waiting for the open. On failure the SQLDA, buffer, field definitions and statement number
// are released again, so a later attempt starts clean.
bool TAsaSQL::InternalPrepareOpen(const String& SQL) {
    InternalNeedLibrary();
    // Reset first, so that a procedure call prepared earlier cannot make this statement look like
    // one.
    multi_result_set = false;
    TAsaStatementPool* Pool = AsaSession()->StatementPool();
    stmt_open = static_cast<std::int16_t>(Pool->Next());
    PrepareInto(stmt_open, SQL);
    // A failed prepare leaves before Pool->Use, so the number is not marked as used and there is
    // no statement to drop.
    if (!CheckHere()) return false;

    Pool->Use(stmt_open);
    bool Result = false;
    // With room for no variables, the probe can return just the column count in sqld and the
    // counters in the SQLCA.
    Tsqlda* Probe = alloc_sqlda_noind(0);
    try {
        Dbpp(dbpp_describe, nullptr, ModuleArg(), &stmt_open, Probe, SQL_DESCRIBE_PROBE);
        if (Probe && CheckHere()) {
            // A zero in this counter after the probe marks a procedure call, whose columns are
            // described only once the cursor is open. Libraries up to version 4 never take that
            // path.
            multi_result_set = Ca()->sqlerrd[2] == 0 && sql_lib_version > 4;
            bool Described = true;
            if (multi_result_set)
                Pool->Clear();
            else
                Described = Probe->sqld == 0 || InternalDescribePrepare();
            // A statement with no columns (sqld 0) passes as described without a SQLDA, since
            // there is no row to lay out.
            if (Described) {
                Result = TOrvanSQL::InternalPrepareOpen(SQL);
                DoEvent(AfterPrepare());
            }
        }
    } catch (...) {
        // An AfterPrepare handler can throw after the base class has finished. If the statement
        // already counts as prepared, its SQLDA and number are kept for InternalUnprepareOpen;
        // dropping them here as well would release them twice.
        if (!FIsPreparedOpen) {
            if (sqlda_open) free_sqlda_noind(sqlda_open);
            sqlda_open = nullptr;
            InternalDropStatement(stmt_open);
        }
        if (Probe) free_sqlda_noind(Probe);
        throw;
    }
    if (!Result) {
        if (sqlda_open) free_sqlda_noind(sqlda_open);
        sqlda_open = nullptr;
        InternalFreeOpenBuffer();
        FFieldDefs.Clear();
        InternalDropStatement(stmt_open);
    }
    if (Probe) free_sqlda_noind(Probe);
    return Result;
}

// Describes twice: first with an empty SQLDA to learn the column count, then with one large enough
// for a block of rows. Returns false when an allocation or the first describe fails; the caller
// then does the cleanup.
bool TAsaSQL::InternalDescribePrepare() {
    if (sqlda_open) free_sqlda_noind(sqlda_open);
    sqlda_open = alloc_sqlda_noind(0);
    if (!sqlda_open) return false;
    Dbpp(dbpp_describe, nullptr, ModuleArg(), &stmt_open, sqlda_open, SQL_DESCRIBE_OUTPUT);
    if (!CheckHere()) return false;
    const int n = std::max<int>(sqlda_open->sqld, 0);
    free_sqlda_noind(sqlda_open);
    sqlda_open = nullptr;
    // Keeps rows x columns within the 16-bit count. With 40 columns, 32767 / 40 gives 819, so a
    // maximum of 1000 rows is cut to 819 and the SQLDA gets 32760 variables. The outer max keeps
    // at least one row, and n = 0 avoids the division.
    SetFetchCount(std::max(1, std::min(FMaxFetchCount, n > 0 ? MaxSqlVars / n : FMaxFetchCount)));
    sqlda_open = alloc_sqlda_noind(static_cast<std::uint32_t>(n * FFetchCount));
    if (!sqlda_open) return false;
    Dbpp(dbpp_describe, nullptr, ModuleArg(), &stmt_open, sqlda_open, SQL_DESCRIBE_OUTPUT);
    // The describe sets sqld to the columns of one row; raising it to sqln makes the variables of
    // all the rows in the block count.
    sqlda_open->sqld = sqlda_open->sqln;
    BuildColumns(n, false);
    return true;
}

// Turns the described SQLDA into field definitions and binds every variable to its place in the
// block buffer. It expects sqlda_open to hold n x FFetchCount variables with the first n
// described. AfterOpen selects whether long names are asked for by cursor name or by statement
// number.
void TAsaSQL::BuildColumns(int n, bool AfterOpen) {
    SetRecordSize(0);
    SetNullsBufSize(0);
    FFieldDefs.Clear();
    bool LongNames = false;
    int Record = 0;
    Tsqlvar* Vars = sqlda_open->sqlvar;
    for (int r = 0; r < FFetchCount; ++r) {
        for (int c = 0; c < n; ++c) {
            if (r == 0) {
                if (Vars[c].sqlname.length >= 30) LongNames = true;
                // Read before InternalInitFieldDef, which receives the same SQLDA and may map the
                // variable to another type.
                const bool Unsigned64 = (Vars[c].sqltype & DT_TYPES) == DT_UNSBIGINT;
                InternalInitFieldDef(FFieldDefs, true, FBlobSize + 4, sqlda_open, c);
                if (Unsigned64 && FFieldDefs.Items(c)) {
                    // Fetched in its own form: a value above the signed 64-bit range arrives as what it
                    // is instead of failing the fetch.
                    Vars[c].sqltype = static_cast<std::int16_t>(DT_UNSBIGINT | (Vars[c].sqltype & DT_NULLS_ALLOWED));
                    SetFieldDefTypes(*FFieldDefs.Items(c), ntInt64, DT_UNSBIGINT);
                }
                // Added up after the field definition is initialised and any type override is
                // made, so the record length uses the final sqllen.
                Record += Vars[c].sqllen;
            } else {
                // The describe fills just the first n variables, so later rows copy their column
                // from row 0. With 3 columns, row 2 column 1 is variable 2 * 3 + 1 = 7.
                Tsqlvar& V = Vars[r * n + c];
                V.sqltype = Vars[c].sqltype;
                V.sqllen = Vars[c].sqllen;
                std::memcpy(&V.sqlname, &Vars[c].sqlname, sizeof V.sqlname);
            }
        }
    }
    SetRecordSize(Record);
    // One 16-bit null indicator per column, hence two bytes each for a single row.
    SetNullsBufSize(2 * n);

    // The name field inside a SQLDA variable holds at most 30 bytes, so a name of that length may
    // be cut. A second describe then fetches the names into 128-byte strings.
    if (LongNames && sql_lib_version > 4 && n > 0) {
        Tsqlda* Names = alloc_sqlda_noind(static_cast<std::uint32_t>(n));
        if (Names) {
            for (int c = 0; c < n; ++c) {
                Names->sqlvar[c].sqltype = DT_STRING;
                Names->sqlvar[c].sqllen = 128;
            }
            Names->sqld = Names->sqln;
            // fill_sqlda allocates the data areas from the types and lengths set above, so those
            // must come first. Once it succeeds, the SQLDA has to go back through
            // free_filled_sqlda, which releases those areas too.
            if (fill_sqlda(Names)) {
                if (AfterOpen)
                    Dbpp(dbpp_describe_names, nullptr, nullptr, nullptr, CursorArg(), Names, 5u,
                         static_cast<std::uint16_t>(1));
                else
                    Dbpp(dbpp_describe_names, nullptr, ModuleArg(), &stmt_open, nullptr, Names, 5u,
                         static_cast<std::uint16_t>(1));
                for (int c = 0; c < n; ++c) {
                    TOrvanFieldDef* Def = FFieldDefs.Items(c);
                    const char* Data = static_cast<const char*>(Names->sqlvar[c].sqldata);
                    if (!Def || !Data) continue;
                    // The storage is 128 bytes whatever the library wrote: never read past it.
                    const std::size_t Len = strnlen(Data, 128);
#if defined(ORVAN_DRIVER_COPY)
                    if (Len >= 29) Def->SetName(AsaSession()->TranslateText(String(Data, Len), false));
#else
                    if (Len >= 29) Def->SetName(AnsiToUtf8(std::string_view(Data, Len)));
#endif
                }
                free_filled_sqlda(Names);
            } else {
                free_sqlda_noind(Names);
            }
        }
    }

    // Needs the record and indicator sizes set above, and must come before the binding loop, which
    // takes its addresses from these buffers.
    InternalAllocOpenBuffer();
    BlobManager().Clear();
    // One flag per byte of the record, indexed by a column's offset: an unsigned column at offset
    // 12 sets entry 12. The bounds test skips offsets outside the record.
    FUnsignedSlots.assign(static_cast<std::size_t>(Record), 0);
    for (int c = 0; c < FFieldDefs.Count(); ++c) {
        const TOrvanFieldDef* Def = FFieldDefs.Items(c);
        const int Ext = Def->ExtDataType() & DT_TYPES;
        if ((Ext == DT_UNSINT || Ext == DT_UNSBIGINT) && Def->Offset() >= 0 && Def->Offset() < Record)
            FUnsignedSlots[static_cast<std::size_t>(Def->Offset())] = 1;
    }
    BuildColumnReads();
    std::uint8_t* Data = Buffer();
    auto* Indicator = reinterpret_cast<std::int16_t*>(NullsBuffer());
    // Lays the rows one after another without gaps. With columns of 4 and 10 bytes, row 1 starts
    // at byte 14, while its first indicator is the third in the indicator buffer.
    for (int r = 0; r < FFetchCount; ++r) {
        for (int c = 0; c < n; ++c) {
            TOrvanFieldDef* Def = FFieldDefs.Items(c);
            if (!Def) continue;
            Tsqlvar& V = Vars[r * n + c];
            V.sqldata = Data;
            V.sqlind = Indicator;
            // Blob streams belong to the column and not to the row, so they are created during the
            // first row only.
            if (r == 0 && OrvanIsBlobType(Def->DataType())) InternalCreateBlobStream(Def->Name());
            if (Data) Data += Def->Size();
            if (Indicator) ++Indicator;
        }
    }
}

// Declares and opens the cursor, records the row count, then either keeps the layout made at
// prepare or describes the open cursor. Returns false on a negative code; warnings, which are
// positive, let the open go on.
bool TAsaSQL::InternalOpen(bool ReadOnly, TStringList& BlobVariables) {
    std::uint32_t Options = ReadOnly ? CUR_READONLY : CUR_UPDATE;
    switch (FCursorType) {
    case actFixedScroll:
        Options |= CUR_SCROLL;
        break;
    case actInsensitive:
        Options |= CUR_INSENSITIVE;
        break;
    case actNoScroll:
        Options |= CUR_NOSCROLL;
        break;
    case actUnique:
        Options |= CUR_UNIQUE;
        break;
    default:
        break;
    }
    std::int16_t Level = 0;
    if (FTransIsolation != atUnchanged) {
        Options |= CUR_ISOLATION;
        // The library's level is one below the enum value, so value 1 becomes level 0. Without
        // CUR_ISOLATION in the options the level stays 0 and asks for nothing.
        Level = static_cast<std::int16_t>(FTransIsolation - 1);
    }

    DoEvent(BeforeOpen());

    // The statement number makes the cursor name distinct: statement 17 opens ORVAN-17. Both the
    // wide and the narrow copy are cut at 30 characters, so they always agree.
    const std::string Name = std::string("ORVAN-") + std::to_string(stmt_open);
    std::size_t i = 0;
    for (; i < Name.size() && i < 30; ++i)
        FCursorName[i] = static_cast<char16_t>(Name[i]);
    FCursorName[i] = 0;
    FCursorAnsi.assign(Name.data(), i);

    Dbpp(dbpp_declare, CursorArg(), nullptr, ModuleArg(), &stmt_open, Options);
    Dbpp(dbpp_open, CursorArg(), nullptr, ModuleArg(), &stmt_open, sqlda_openbind,
         static_cast<std::int16_t>(0), Level, Options);

    // Taken before the outcome is recorded: an OnError handler may run statements on the same SQLCA.
    const int Count = Ca()->sqlerrd[2];
    // Saves the outcome of the open before the blob variables are dropped, so that statements run
    // for the drop do not replace it. CheckPopError below brings it back.
    CheckPushError();
    // An estimate of -250 is reported as 250 rows, while FExactRows becomes -1; a count of 0 is
    // treated as not exact either.
    SetRowCount(std::abs(Count));
    // A negative count is the server's estimate; the true one is found when a move needs it.
    FExactRows = Count > 0 ? Count : -1;
    FServerPos = -1;
    FBetweenRows = false;
    InternalDropBlobVariables(&BlobVariables);
    if (CheckPopError(FWantExceptions)) CheckHere();
    if (LastErrorCode() < 0) return false;

    bool Result = true;
    ignore_blanks = AsaSession()->TrimBlanks();
    try {
        // An ordinary cursor keeps the columns found at prepare. Procedure calls have none yet,
        // and a unique cursor may gain columns from the server, so both are described again after
        // the open.
        if (!multi_result_set && FCursorType != actUnique) {
            // Blob columns and updatable cursors work on one row at a time. Reducing the count is
            // enough here, because the SQLDA and buffer were already sized for the larger block.
            SetFetchCount(FFieldDefs.AnyBlob() || !ReadOnly ? 1 : FPreparedFetchCount);
        } else {
            // The procedure ended without producing a result set, so there is no cursor to
            // describe or fetch from.
            if (LastErrorCode() == SQLE_PROCEDURE_COMPLETE)
                RaiseLastError(AsaError, _ORVAN_ERR_CURS_NOT_QUERY, 0);
            Result = InternalDescribeOpen(ReadOnly);
        }
    } catch (...) {
        // The server cursor is already open at this point, so the base open still runs before the
        // exception goes on, just as on the normal path.
        FStillInProc = Result && multi_result_set;
        TOrvanSQL::InternalOpen(ReadOnly, BlobVariables);
        throw;
    }
    FStillInProc = Result && multi_result_set;
    TOrvanSQL::InternalOpen(ReadOnly, BlobVariables);
    FFirstFetchOp = true;
    return Result;
}

// The counterpart of InternalDescribePrepare for an open cursor: it asks by cursor name and
// discards any earlier SQLDA and buffer first. The column count comes from an empty SQLDA, the
// types from one sized for a single row.
bool TAsaSQL::InternalDescribeOpen(bool ReadOnly) {
    if (sqlda_open) free_sqlda_noind(sqlda_open);
    sqlda_open = nullptr;
    InternalFreeOpenBuffer();
    sqlda_open = alloc_sqlda_noind(0);
    if (!sqlda_open) return false;
    Dbpp(dbpp_describe_cursor, CursorArg(), sqlda_open, SQL_DESCRIBE_OUTPUT);
    if (!CheckHere()) return false;
    const int n = std::max<int>(sqlda_open->sqld, 0);
    free_sqlda_noind(sqlda_open);
    sqlda_open = alloc_sqlda_noind(static_cast<std::uint32_t>(n));
    if (!sqlda_open) return false;
    Dbpp(dbpp_describe_cursor, CursorArg(), sqlda_open, SQL_DESCRIBE_OUTPUT);

    SetFetchCount(std::max(1, std::min(FMaxFetchCount, n > 0 ? MaxSqlVars / n : FMaxFetchCount)));
    bool Long = false;
    // Tested on the raw library types, because BuildColumns has not yet made field definitions
    // that could be asked for blobs.
    for (int c = 0; c < n && c < sqlda_open->sqln; ++c)
        Long = Long || IsLongLibraryType(sqlda_open->sqlvar[c]);
    if (!ReadOnly || Long) SetFetchCount(1);
    // A block needs a larger SQLDA and a fresh describe; for a single row the one already
    // described is used as it is.
    if (FFetchCount > 1) {
        free_sqlda_noind(sqlda_open);
        sqlda_open = alloc_sqlda_noind(static_cast<std::uint32_t>(n * FFetchCount));
        if (!sqlda_open) return false;
        Dbpp(dbpp_describe_cursor, CursorArg(), sqlda_open, SQL_DESCRIBE_OUTPUT);
    }
    sqlda_open->sqld = sqlda_open->sqln;
    BuildColumns(n, true);
    return true;
}

// Closes on the server first and commits afterwards, then lets the base class finish. If nothing
// is open, neither events nor a commit happen. During destruction the events are held back while
// the server work still takes place.
void TAsaSQL::InternalClose() {
    if (!FOpened) {
        TOrvanSQL::InternalClose();
        return;
    }
    if (!IsDestroying()) DoEvent(BeforeClose());
    Dbpp(dbpp_close, CursorArg());
    InternalAutoCommit();
    FStillInProc = false;
    TOrvanSQL::InternalClose();
    if (!IsDestroying()) DoEvent(AfterClose());
}

void TAsaSQL::InternalUnprepareOpen() {
    FColumnReads.clear();
    // The two SQLDAs come from different allocators: the output one was made by alloc_sqlda_noind
    // and needs its matching free, whereas the bind one goes back through free_sqlda. The pointers
    // are cleared so a repeated call does nothing with them.
    if (sqlda_open) free_sqlda_noind(sqlda_open);
    sqlda_open = nullptr;
    if (sqlda_openbind) free_sqlda(sqlda_openbind);
    sqlda_openbind = nullptr;
    if (FIsPreparedOpen && stmt_open != 0) {
        // A statement shared with the executable side (Prepare) is dropped once, by whichever side goes
        // first.
        if (stmt_exec == stmt_open) stmt_exec = 0;
        multi_result_set = false;
        InternalDropStatement(stmt_open);
        TOrvanSQL::InternalUnprepareOpen();
        if (!IsDestroying()) DoEvent(AfterUnprepare());
    } else {
        TOrvanSQL::InternalUnprepareOpen();
    }
}

// Returns the number to the session's pool and drops the statement on the server. The number is
// taken by reference because the library wants its address.
void TAsaSQL::InternalDropStatement(std::int16_t& Number) {
    AsaSession()->StatementPool()->Drop(Number);
    Dbpp(dbpp_dropstmt, nullptr, ModuleArg(), &Number);
}

// Commits only when the session has autocommit on and no transaction is running, so an explicit
// transaction is never ended by closing a cursor.
void TAsaSQL::InternalAutoCommit() {
    TAsaSession* S = AsaSession();
    if (S->InTransaction() || !S->AutoCommit()) return;
    Tsqlca* C = Ca();
    Dbpp(dbpp_commit, 0u);
    // The code and the state (five characters and a terminator) are kept because a rollback
    // overwrites the SQLCA. If the commit fails with a negative code and the rollback succeeds,
    // callers still see the commit's failure.
    const std::int32_t Code = C->sqlcode;
    char State[6];
    std::memcpy(State, C->sqlstate, sizeof State);
    if (Code < 0) Dbpp(dbpp_rollback, 0u);
    std::memcpy(C->sqlstate, State, sizeof State);
    C->sqlcode = Code;
}

// Makes the blob manager create this library's stream type; BuildColumns calls it once for each
// blob column.
TOrvanBlobStream* TAsaSQL::InternalCreateBlobStream(const String& FieldName) {
    return BlobManager().NewBlob<TAsaBlobStream>(FieldName);
}

// --- published properties -----------------------------------------------------------------------------

namespace {
// The statement's settings and events; Session comes from the base statement.
const TClassInfo* const AsaSQLRegistered =
    TPublish<TAsaSQL, TOrvanSQL>()
        .Property("CursorType", &TAsaSQL::CursorType, &TAsaSQL::SetCursorType, actDefault)
        .Property("TransIsolation", &TAsaSQL::TransIsolation, &TAsaSQL::SetTransIsolation, atUnchanged)
        .Property("WantExceptions", &TOrvanSQL::WantExceptions, &TOrvanSQL::SetWantExceptions, false)
        .Property("AfterOpen", &TOrvanSQL::AfterOpen, &TOrvanSQL::SetAfterOpen)
        .Property("BeforeOpen", &TOrvanSQL::BeforeOpen, &TOrvanSQL::SetBeforeOpen)
        .Property("AfterClose", &TOrvanSQL::AfterClose, &TOrvanSQL::SetAfterClose)
        .Property("BeforeClose", &TOrvanSQL::BeforeClose, &TOrvanSQL::SetBeforeClose)
        .Property("AfterPrepare", &TOrvanSQL::AfterPrepare, &TOrvanSQL::SetAfterPrepare)
        .Property("AfterUnprepare", &TOrvanSQL::AfterUnprepare, &TOrvanSQL::SetAfterUnprepare)
        .Register();
} // namespace

} // namespace orvan
