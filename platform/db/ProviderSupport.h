// IProviderSupport: what a data provider asks of the dataset it reads from and resolves to (its
// table and key, statements with parameters, transactions, update errors). TDataSet implements it
// with the defaults of a dataset that runs no SQL of its own; SQL-based datasets override them.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/db/DBCommon.h"

namespace orvan {

class TDataSet;
class TIndexDef;
class TParams;

enum TUpdateKind : std::uint8_t { ukModify, ukInsert, ukDelete };

// A failure while a provider applies an update: the message, where it happened, the server's code
// and the code of the failure before it in the same batch.
class ORVAN_API EUpdateError : public EDatabaseError {
public:
    EUpdateError(std::string Message, std::string Context, int ErrorCode, int PreviousError, std::string Original)
        : EDatabaseError(std::move(Message)), FContext(std::move(Context)), FErrorCode(ErrorCode),
          FPreviousError(PreviousError), FOriginalMessage(std::move(Original)) {}
    const std::string& Context() const { return FContext; }
    int ErrorCode() const { return FErrorCode; }
    int PreviousError() const { return FPreviousError; }
    // The message of the exception this error wraps.
    const std::string& OriginalMessage() const { return FOriginalMessage; }

private:
    std::string FContext;
    int FErrorCode;
    int FPreviousError;
    std::string FOriginalMessage;
};

// The provider's side of a dataset. Not owned through this interface: it is a view of the dataset.
class ORVAN_API IProviderSupport {
public:
    virtual ~IProviderSupport() = default;

    // Transactions around a batch of updates. PSInTransaction: one is open already (the provider
    // then leaves it to whoever opened it).
    virtual void PSStartTransaction() = 0;
    virtual void PSEndTransaction(bool Commit) = 0;
    virtual bool PSInTransaction() const = 0;
    // Runs ASQL with AParams (the values of its '?' places, in order); with ResultSet, the result
    // set comes back there (the caller owns it). Answers the number of rows affected, -1 when the
    // dataset cannot tell.
    virtual int PSExecuteStatement(const String& ASQL, TParams* AParams, std::unique_ptr<TDataSet>* ResultSet = nullptr) = 0;
    virtual void PSExecute() = 0;
    // The order a provider reports for the records, nullptr when there is none.
    virtual std::unique_ptr<TIndexDef> PSGetDefaultOrder() = 0;
    // The key fields, separated by ';'.
    virtual String PSGetKeyFields() const = 0;
    virtual TParams* PSGetParams() = 0;
    // What encloses a name in SQL text; a quote char inside a name is written twice.
    virtual String PSGetQuoteChar() const = 0;
    // The table updates are written to; empty when the dataset does not know one.
    virtual String PSGetTableName() const = 0;
    // The update error a provider reports for E; Prev is the error before it in the batch.
    virtual std::unique_ptr<EUpdateError> PSGetUpdateException(const Exception& E, const EUpdateError* Prev) = 0;
    virtual bool PSIsSQLBased() const = 0;
    virtual bool PSIsSQLSupported() const = 0;
    // Brings the dataset back to its first record with current data before a provider reads it.
    virtual void PSReset() = 0;
    virtual void PSSetCommandText(const String& CommandText) = 0;
    virtual void PSSetParams(TParams* AParams) = 0;
    // True when the dataset applied the update of Delta's current record itself; false lets the
    // provider apply it.
    virtual bool PSUpdateRecord(TUpdateKind UpdateKind, TDataSet* Delta) = 0;
};

} // namespace orvan
