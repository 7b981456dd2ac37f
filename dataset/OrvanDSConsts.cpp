// OrvanBasDS, messages and errors (see OrvanDSConsts.h).
#include "dataset/OrvanDSConsts.h"

namespace orvan {

const std::vector<TOrvanResourceString>& OrvanBasDSResourceStrings() {
// #Name turns the identifier into the lookup key, while Name beside it supplies the message text.
#define ORVAN_DS_RES(Name) TOrvanResourceString{#Name, Name}
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid between calls.
    static const std::vector<TOrvanResourceString> Table = {
        ORVAN_DS_RES(_SOrvanEmptySQLStatement),  ORVAN_DS_RES(_SOrvanDataSetPrepared),
        ORVAN_DS_RES(_SOrvanRowChanged),         ORVAN_DS_RES(_SOrvanFieldUndefinedType),
        ORVAN_DS_RES(_SOrvanNoStoredProcName),   ORVAN_DS_RES(_SOrvanTooManyResultProcParams),
        ORVAN_DS_RES(_SOrvanStoredProcCompleted), ORVAN_DS_RES(_SOrvanNoParameterType),
        ORVAN_DS_RES(_SOrvanStoredProcRefresh),  ORVAN_DS_RES(_SOrvanNoFieldAccess),
        ORVAN_DS_RES(_SOrvanNoMissingOrderBy),
    };
#undef ORVAN_DS_RES
    return Table;
}

EOrvanDatasetError::EOrvanDatasetError(const String& Msg, int ErrorCode, int)
    : EDatabaseError(Msg), FErrorCode(ErrorCode) {}

void OrvanCheckError(const String& Msg, int ErrorCode) {
    // A code of 0 or 100 returns silently and -1 throws, so a caller that must report a failure
    // has to pass a negative code.
    if (ErrorCode < 0)
        throw EOrvanDatasetError(Msg, ErrorCode, 0);
}

} // namespace orvan
