// The dataset tests' statement over the statement test driver of the core tests: the driver's
// in-memory results become a scrollable cursor (or a forward-only one) with positioned update,
// insert and delete. Every read copies the row afresh from the result, so a test that changes a row
// of the result directly plays another connection's committed change.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "dataset/OrvanBasDS.h"
#include "sql_TestDriver.h"

namespace dstest {

using orvan::String;
using orvan::Variant;
using stmttest::TLog;
using stmttest::TMemColumn;
using stmttest::TMemResult;

class TDsMemSQL : public stmttest::TStmtSQL {
public:
    TDsMemSQL(TLog& Log, orvan::TComponent* AOwner = nullptr) : TStmtSQL(Log, AOwner) {}
    ~TDsMemSQL() override { Destroying(); }

    // Rows copied from the result into the current row (each read of the server's row counts one).
    int RowsRead = 0;
    // The next positioned write fails with this code (0: writes succeed).
    int FailWriteCode = 0;
    // An inserted row goes where the integer column of this index orders it (as a query's ORDER BY
    // would place it in the re-run); -1: at the end.
    int InsertOrderedBy = -1;

    bool First() override;
    bool Last() override;
    bool Next() override;
    bool Curr() override;
    bool Prev() override;
    bool Modify() override;
    bool Append() override;
    bool Delete() override;

    // The open result's rows (the "table" other connections change).
    TMemResult* Result();

protected:
    bool InternalOpen(bool ReadOnly, orvan::TStringList& BlobVariables) override;
    void InternalClose() override;
    bool InternalFetchFirst() override;
    bool InternalFetchNext() override;
    bool InternalMoveToFirst() override;
    bool InternalMoveToLast() override;
    bool InternalMoveTo(int ARowPos) override;

private:
    bool Load(int Pos);
    bool Fail(int Code, const std::string& Message);
    void WriteRow(std::vector<Variant>& Row);
    int Count();
    int FPos = -1;
};

// TOrvanDataset over TDsMemSQL: the conversions between the driver's slots and the field formats.
class TMemDataset : public orvan::TOrvanDataset {
public:
    explicit TMemDataset(TLog& Log, orvan::TComponent* AOwner = nullptr) : TOrvanDataset(AOwner), FLog(Log) {}
    ~TMemDataset() override { Destroying(); }

    // Results every statement of this dataset knows besides its own (the key-column query's).
    std::map<std::string, TMemResult> Catalog;
    String KeyQuery;

    TDsMemSQL& Sql() { return static_cast<TDsMemSQL&>(*OrvanSQL()); }
    void SetText(const String& Text) { SQL().SetText(Text); }
    using TOrvanDataset::BookmarkOfs;
    using TOrvanDataset::BlobCacheOfs;
    using TOrvanDataset::NullsBufferOfs;
    using TOrvanDataset::RecBufSize;
    using TOrvanDataset::SetReadOnly;
    using TOrvanDataset::SetSyncInserts;
    using TOrvanDataset::ReadOnly;
    using TOrvanDataset::SQL;
    using TOrvanDataset::SetDBFlag;
    using TOrvanDataset::TrimSQL;
    using TOrvanDataset::ActiveBuffer;
    using TOrvanDataset::SetParamCheck;

protected:
    std::unique_ptr<orvan::TOrvanSQL> CreateOrvanSQL() override;
    void RecBufToField(const orvan::TOrvanFieldDef& Def, const std::uint8_t* RecBuf, void* FieldBuf) override;
    void FieldToRecBuf(const orvan::TOrvanFieldDef& Def, std::uint8_t* RecBuf, const void* FieldBuf) override;
    String QueryUniqueFields() override { return KeyQuery; }

private:
    TLog& FLog;
};

// A session, a dataset on it, and the log they share.
struct TDsFixture {
    TLog Log;
    stmttest::TStmtSession Session{Log};
    TMemDataset DS{Log};
    TDsFixture() { DS.SetSession(&Session); }
    // Puts Result under Text in the dataset's statement and sets the dataset's SQL to Text.
    void Query(const String& Text, TMemResult Result);
};

// Rows of ID (integer) and NAME (string of up to 20) with IDs First, First+Step, ...
TMemResult IdNameRows(int Count, int First = 1, int Step = 1);

} // namespace dstest
