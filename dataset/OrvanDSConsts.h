// OrvanBasDS, messages and errors: the dataset layer's message table, its exception with the
// database's error code, and the routine that turns a statement's failure into that exception.
#pragma once

#include <vector>

#include "core/OrvanTypes.h"
#include "platform/db/DBCommon.h"
#include "platform/rtl/Export.h"
#include "platform/rtl/Strings.h"

namespace orvan {

inline constexpr const char _SOrvanEmptySQLStatement[] = "No SQL statement available";
inline constexpr const char _SOrvanDataSetPrepared[] = "Cannot perform this operation on an open or prepared dataset";
inline constexpr const char _SOrvanRowChanged[] = "Couldn't perform the edit because another user changed the record";
inline constexpr const char _SOrvanFieldUndefinedType[] = "Field '%s' is of unknown type";
inline constexpr const char _SOrvanNoStoredProcName[] = "Empty or missing Stored Procedure name";
inline constexpr const char _SOrvanTooManyResultProcParams[] = "Too many Stored Function result parameters";
inline constexpr const char _SOrvanStoredProcCompleted[] = "The Stored Procedure has completed";
inline constexpr const char _SOrvanNoParameterType[] = "No parameter type for parameter '%s'";
inline constexpr const char _SOrvanStoredProcRefresh[] = "Cannot perform this operation on a Stored Procedure";
inline constexpr const char _SOrvanNoFieldAccess[] = "Cannot access field '%s' in a filter";
inline constexpr const char _SOrvanNoMissingOrderBy[] = "Missing or unsupported ORDER BY clause to build index";

// The dataset layer's message table in declaration order, for lookups by identifier.
ORVAN_API const std::vector<TOrvanResourceString>& OrvanBasDSResourceStrings();

// A statement failure seen through a dataset: the statement's message and the database's code.
class ORVAN_API EOrvanDatasetError : public EDatabaseError {
public:
    // Reserved is accepted for the platform's constructor shape and ignored.
    EOrvanDatasetError(const String& Msg, int ErrorCode, int Reserved = 0);
    int ErrorCode() const noexcept { return FErrorCode; }

private:
    int FErrorCode;
};

// Raises EOrvanDatasetError(Msg, ErrorCode) when ErrorCode is below zero; codes of zero and above
// (success, no row, warnings) are not errors here.
ORVAN_API void OrvanCheckError(const String& Msg, int ErrorCode);

} // namespace orvan
