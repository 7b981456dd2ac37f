// TAsaSQL, executable side: preparing a statement that is run rather than opened, running it with input
// and output host variables, immediate execution, the access plan and the table of an open cursor, and
// the next result set of a procedure call.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "asa/AsaSQL.h"
#include "platform/rtl/CodePages.h"

namespace orvan {

namespace {
constexpr EOrvanExceptionClass AsaError = EOrvanExceptionClass::Of<EAsaException>();
} // namespace

bool TAsaSQL::InternalPrepareExecute(const String& SQL) {
    InternalNeedLibrary();
    TAsaStatementPool* Pool = AsaSession()->StatementPool();
    stmt_exec = static_cast<std::int16_t>(Pool->Next());
    PrepareInto(stmt_exec, SQL);
    if (!CheckHere()) return false;
    Pool->Use(stmt_exec);
    const bool Result = TOrvanSQL::InternalPrepareExecute(SQL);
    DoEvent(AfterPrepare());
    return Result;
}

bool TAsaSQL::InternalExecute(TStringList& BlobVariables) {
    Dbpp(dbpp_execute_into, nullptr, ModuleArg(), &stmt_exec, sqlda_execbind, sqlda_execbindout);
    // Taken before the outcome is recorded: an OnError handler may run statements on the same SQLCA.
    const int Rows = Ca()->sqlerrd[2];
    CheckPushError();
    SetRowsProcessed(Rows);
    InternalDropBlobVariables(&BlobVariables);
    InternalAutoCommit();
    bool Result = CheckPopError(FWantExceptions);
    if (Result) Result = CheckHere();
    return Result;
}

void TAsaSQL::InternalUnprepareExecute() {
    if (sqlda_execbind) free_sqlda(sqlda_execbind);
    sqlda_execbind = nullptr;
    if (sqlda_execbindout) free_sqlda(sqlda_execbindout);
    sqlda_execbindout = nullptr;
    if (FIsPreparedExecute && stmt_exec != 0) {
        if (stmt_open == stmt_exec) stmt_open = 0;
        multi_result_set = false;
        InternalDropStatement(stmt_exec);
        TOrvanSQL::InternalUnprepareExecute();
        if (!IsDestroying()) DoEvent(AfterUnprepare());
    } else {
        TOrvanSQL::InternalUnprepareExecute();
    }
}

bool TAsaSQL::ExecuteImmediate(const String& ASQL) {
    StatementToOem(ASQL);
    InternalNeedLibrary();
    AnsiString Text = Utf8ToAnsi(ASQL);
    Dbpp(dbpp_execute_imm, Text.data(), static_cast<std::uint16_t>(2));
    const int Rows = Ca()->sqlerrd[2];
    CheckPushError();
    SetRowsProcessed(Rows);
    InternalAutoCommit();
    bool Result = CheckPopError(FWantExceptions);
    if (Result) Result = CheckHere();
    return Result;
}

String TAsaSQL::Explain() {
    String Result;
    if (!FOpened) RaiseLastError(AsaError, _ORVAN_ERR_CURS_NOT_OPENED, 0);
    Tsqlda* Sqlda = alloc_sqlda(1);
    if (!Sqlda) return Result;
    char Plan[302] = {};
    Sqlda->sqlvar[0].sqltype = DT_STRING;
    Sqlda->sqlvar[0].sqllen = 300;
    Sqlda->sqlvar[0].sqldata = Plan;
    Sqlda->sqld = Sqlda->sqln;
    Dbpp(dbpp_explain, CursorArg(), static_cast<std::uint16_t>(0), Sqlda);
    if (CheckHere()) Result = AnsiToUtf8(std::string_view(Plan, strnlen(Plan, 301)));
    free_sqlda(Sqlda);
    return Result;
}

bool TAsaSQL::Resume() {
    if (!FOpened) RaiseLastError(AsaError, _ORVAN_ERR_CURS_NOT_OPENED, 0);
    Dbpp(dbpp_resume, CursorArg());
    const int Count = Ca()->sqlerrd[2];
    SetRowCount(std::abs(Count));
    CheckHere();
    if (LastErrorCode() < 0 || LastErrorCode() == SQLE_PROCEDURE_COMPLETE) {
        FStillInProc = false;
        return false;
    }
    FFetchPos = 0;
    FFetchedRows = 0;
    FRowPos = -1;
    FBOF = false;
    FEOF = false;
    FExactRows = Count > 0 ? Count : -1;
    FServerPos = -1;
    FBetweenRows = false;
    if (!InternalDescribeOpen(FReadOnly)) return false;
    FFirstFetchOp = true;
    if (InternalFetchNext()) return true;
    // An empty result set is a set all the same: the loop over the sets goes on to the ones after it.
    // It has no row, so the statement stands before its first row as on any empty result.
    if (!FEOF) return false;
    FRowPos = -1;
    FBOF = true;
    return true;
}

String TAsaSQL::GetTableName() {
    String Result = DescribedTableName();
    if (Result.empty()) Result = TOrvanSQL::GetTableName();
#if defined(ORVAN_DRIVER_COPY)
    Result = AsaSession()->TranslateText(Result, false);
#endif
    return Result;
}

String TAsaSQL::DescribedTableName() {
    String Result;
    if (FOpened && sql_lib_version > 4) {
        Tsqlda* Sqlda = alloc_sqlda_noind(1);
        if (Sqlda) {
            Sqlda->sqlvar[0].sqltype = DT_STRING;
            Sqlda->sqlvar[0].sqllen = 128;
            Sqlda->sqld = Sqlda->sqln;
            if (fill_sqlda(Sqlda)) {
                Dbpp(dbpp_describe_names, nullptr, nullptr, nullptr, CursorArg(), Sqlda, 5u,
                     static_cast<std::uint16_t>(2));
                const char* Data = static_cast<const char*>(Sqlda->sqlvar[0].sqldata);
                if (Ca()->sqlcode == 0 && Data)
                    Result = AnsiToUtf8(std::string_view(Data, strnlen(Data, 128)));
                free_filled_sqlda(Sqlda);
            } else {
                free_sqlda_noind(Sqlda);
            }
        }
    }
    return Result;
}

} // namespace orvan
