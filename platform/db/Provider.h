// TDataSetProvider: reads a source dataset into a data packet and resolves a client's changes back to
// it, per changed record through the source's PSUpdateRecord or, failing that, through SQL statements
// it generates for the source's table and runs with PSExecuteStatement inside one transaction.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/db/DBCommon.h"
#include "platform/db/ProviderSupport.h"
#include "platform/rtl/Variant.h"

namespace orvan {

class TClientDataSet;
class TDataSet;
class TParams;

// Which fields find the record an UPDATE or DELETE means: every field with pfInWhere, the key and
// the changed fields, or the key alone.
enum TUpdateMode : std::uint8_t { upWhereAll, upWhereChanged, upWhereKeyOnly };
// A provider's answer to an update error: skip (the record stays an error), abort the whole batch,
// merge (write the changes over the record as it is now, found by its key), apply (try again with
// the values the handler put into the delta), ignore (drop the change as if it had been applied).
enum TResolverResponse : std::uint8_t { rrSkip, rrAbort, rrMerge, rrApply, rrIgnore };
// A client's answer to a record the provider could not apply: skip (keep the change), abort (stop
// reconciling, keep this and the remaining changes), merge (keep the changes, take the record's
// present values as its new originals), correct (keep the values the handler wrote), cancel (undo
// the change of the record), refresh (undo it and take the record's present values).
enum TReconcileAction : std::uint8_t { raSkip, raAbort, raMerge, raCorrect, raCancel, raRefresh };
enum TUpdateStatus : std::uint8_t { usUnmodified, usModified, usInserted, usDeleted };
using TUpdateStatusSet = TSet<TUpdateStatus>;

// One field of a data packet: what a client needs to make its field.
struct ORVAN_API TPacketField {
    String Name;
    TFieldType DataType = ftUnknown;
    int Size = 0;
    int Precision = 0;
    bool Required = false;
    bool ReadOnly = false;
    TProviderFlags ProviderFlags;
    String Origin; // the column the field comes from ("table.column" or "column"), empty: its name
};

// The records of a source dataset: field descriptions and one value per field per row (Null for
// NULL), in the source's order.
struct ORVAN_API TDataPacket {
    std::vector<TPacketField> Fields;
    std::vector<std::vector<Variant>> Rows;
};

// What became of one changed record of a delta.
struct ORVAN_API TUpdateResult {
    int RowId = 0;                    // the delta record's RowId
    TUpdateKind Kind = ukModify;
    bool Applied = false;             // written and kept (its transaction was committed)
    std::shared_ptr<EUpdateError> Error; // set for a record that is an error
};

// The outcome of a batch: the records of the delta tried, in order, the number of errors, and
// whether the batch ran to its end. A batch the provider rolled back applied nothing: Applied is
// false for every record then. Inside a transaction someone else opened, Applied tells what was
// written in it.
struct ORVAN_API TApplyResult {
    std::vector<TUpdateResult> Records;
    int ErrorCount = 0;
    bool Committed = false;
};

class TDataSetProvider;
using TResolverErrorEvent = std::function<void(TDataSetProvider* Sender, TClientDataSet* DataSet, const EUpdateError& E,
                                               TUpdateKind UpdateKind, TResolverResponse& Response)>;
using TBeforeUpdateRecordEvent = std::function<void(TDataSetProvider* Sender, TDataSet* SourceDS,
                                                    TClientDataSet* DeltaDS, TUpdateKind UpdateKind, bool& Applied)>;

// Message texts of the provider and the client dataset.
inline constexpr const char* SNoDataSetProvider = "Missing data provider or data packet";
inline constexpr const char* SNoProviderDataSet = "Provider has no dataset";
inline constexpr const char* SNoTableName = "Unable to resolve to dataset: no table name";
inline constexpr const char* SNoUpdatableFields = "No field of the record can be written (none has pfInUpdate)";
inline constexpr const char* SNoKeySpecified = "Unable to find record. No key specified";
inline constexpr const char* SRecordChanged = "Record not found or changed by another user";
inline constexpr const char* STooManyRecordsChanged = "Update affected %d records instead of one";
inline constexpr const char* SRecordsNotCounted = "The dataset cannot tell how many records the update affected";
inline constexpr const char* SBadFieldName = "Name '%s' cannot be written without a quote character";
inline constexpr const char* SBadTableName = "Invalid table name '%s'";

// The provider component. Holds a non-owning link to its source dataset (cleared when that is
// destroyed). Used from one thread at a time, as its dataset is.
class ORVAN_API TDataSetProvider : public TComponent {
public:
    explicit TDataSetProvider(TComponent* AOwner = nullptr);
    ~TDataSetProvider() override;

    TDataSet* DataSet() const { return FDataSet; }
    void SetDataSet(TDataSet* Value);
    TUpdateMode UpdateMode() const { return FUpdateMode; }
    void SetUpdateMode(TUpdateMode Value) { FUpdateMode = Value; }
    TResolverErrorEvent OnUpdateError() const { return FOnUpdateError; }
    void SetOnUpdateError(TResolverErrorEvent Value) { FOnUpdateError = std::move(Value); }
    TBeforeUpdateRecordEvent BeforeUpdateRecord() const { return FBeforeUpdateRecord; }
    void SetBeforeUpdateRecord(TBeforeUpdateRecordEvent Value) { FBeforeUpdateRecord = std::move(Value); }

    // Every record of the source, read from its first (the source is opened for the read when it is
    // closed, and closed again afterwards; an open one keeps its position). Params, when given and
    // not empty, go to the source first (PSSetParams), as the values its query is opened with.
    TDataPacket GetData(TParams* Params = nullptr);
    // The source's parameters (PSGetParams) copied into Params; empty when it has none.
    void GetParams(TParams& Params);
    // The present values of the record of Delta's current record, found by its key (or, without a
    // key, by every field with pfInWhere) among the source's records after PSReset; false when the
    // record is no longer there.
    bool FetchCurrent(TClientDataSet& Delta, std::vector<Variant>& Values);

    // Applies the changed records of Delta in order, inside one transaction of the source (unless
    // one is open already: then in that one, which its opener ends). More than MaxErrors errors
    // (MaxErrors < 0: no limit) stop the batch and roll the provider's transaction back; so does
    // rrAbort. Exceptions other than the framework's, and those of handlers, propagate after the
    // rollback.
    TApplyResult ApplyUpdates(TClientDataSet& Delta, int MaxErrors);

    // The statement the SQL resolver writes for Delta's current record in the given mode (the
    // parameters receive its values, in the order of the '?' places).
    String GenerateSQL(TUpdateKind Kind, TClientDataSet& Delta, TUpdateMode Mode, TParams& Params) const;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    IProviderSupport& Source() const;
    // Applies one record: BeforeUpdateRecord, then PSUpdateRecord, then the SQL resolver.
    void ApplyRecord(TUpdateKind Kind, TClientDataSet& Delta, TUpdateMode Mode);
    void ExecuteSQL(TUpdateKind Kind, TClientDataSet& Delta, TUpdateMode Mode);

    TDataSet* FDataSet = nullptr;
    TUpdateMode FUpdateMode = upWhereAll;
    TResolverErrorEvent FOnUpdateError;
    TBeforeUpdateRecordEvent FBeforeUpdateRecord;
};

} // namespace orvan
