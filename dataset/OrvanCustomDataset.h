// OrvanBasDS, query datasets: TOrvanCustomDataset, a dataset over SQL text the application writes,
// which runs queries as cursors and statements without a result through ExecSQL, and reports the
// table it writes to a provider.
#pragma once

#include "dataset/OrvanDataset.h"
#include "platform/rtl/Export.h"

namespace orvan {

// Still abstract: a driver's dataset supplies the statement and the field conversions.
class ORVAN_API TOrvanCustomDataset : public TOrvanDataset {
public:
    explicit TOrvanCustomDataset(TComponent* AOwner) : TOrvanDataset(AOwner) {}

    using TOrvanDataset::DataSource;
    using TOrvanDataset::ParamCheck;
    using TOrvanDataset::ReadOnly;
    using TOrvanDataset::SetDataSource;
    using TOrvanDataset::SetParamCheck;
    using TOrvanDataset::SetQuery;
    using TOrvanDataset::SetReadOnly;
    using TOrvanDataset::SetSyncInserts;
    using TOrvanDataset::SQL;
    using TOrvanDataset::SyncInserts;

    // Runs the SQL text without a result (the dataset must be closed) with the parameters' values;
    // the session is held for the run only. RowsAffected tells the rows it reported.
    void ExecSQL();

    void PSExecute() override { ExecSQL(); }
    // The table the SQL text reads, for a provider's generated updates.
    String PSGetTableName() const override;
    void PSSetCommandText(const String& CommandText) override;
    // The framework's order, else the ORDER BY of the open query (descending columns separately).
    std::unique_ptr<TIndexDef> PSGetDefaultOrder() override;
};

} // namespace orvan
