// The statement tests' own driver: a session whose client library is the system's real math library
// and a TOrvanSQL descendant over fixed in-memory results. Every step logs what the base asked for,
// so tests can observe the sequences; values live in the driver's simple slot formats below.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/OrvanBlob.h"
#include "core/OrvanSQL.h"
#include "core/OrvanSession.h"

namespace stmttest {

using orvan::String;
using orvan::Variant;
using TLog = std::vector<std::string>;

// A session over a real loaded library (libm): Check reports the code the test sets.
class TStmtSession : public orvan::TOrvanSession {
public:
    explicit TStmtSession(TLog& Log);
    ~TStmtSession() override;

    int PendingCode = 0;
    std::string PendingMessage;
    double (*Cos)(double) = nullptr;

    bool Check(void*, int, int, bool RaiseError) override;
    bool CheckPopError(bool RaiseError) override;
    String GetLibraryVersion() override { return "stmt test"; }
    bool Stop() override { return false; }

protected:
    void InternalLoadLibraryProcs() override;
    void InternalOpenDatabase(void*& Handle) override;
    void InternalCloseDatabase() override { FLog.push_back("CloseDatabase"); }
    void InternalSetHandle(void*) override {}
    void InternalCommit(bool) override {}
    void InternalRollback() override {}

private:
    TLog& FLog;
};

struct TMemColumn {
    std::string Name;
    orvan::TOrvanFieldTypes Type = orvan::ntInteger;
    int Size = 4; // slot bytes; blob kinds get BlobSize + 4 when 0
    orvan::TOrvanKeyIndicator Key = orvan::kiRegularField;
};

// A result: its columns and rows (Null() for SQL NULL). A text without a result is an executable
// statement without result columns.
struct TMemResult {
    std::vector<TMemColumn> Columns;
    std::vector<std::vector<Variant>> Rows;
};

// Slot formats: ntString 8-bit zero-terminated, ntWideString UTF-8 zero-terminated, ntInteger int32,
// ntInt64 int64, ntFloat/ntCurrency/dates double, ntBoolean one byte, ntBinary 16-bit length and
// bytes; blob kinds through their stream (wide memo: UTF-16 in, UTF-8 held). Null indicators: one
// int16 per column, -1 NULL.
class TStmtSQL : public orvan::TOrvanSQL {
public:
    TStmtSQL(TLog& Log, orvan::TComponent* AOwner = nullptr);
    ~TStmtSQL() override;

    std::map<std::string, TMemResult> Results;
    bool UniDirectional = false;
    int StringSlot = 8193;     // InternalGetVariableLength(ntString / ntWideString)
    int LongSlot = 32767;      // ntBinary and the blob kinds
    bool WideAsString = false; // a driver for a client library without national text
    bool ThrowOnClose = false; // InternalClose fails as a missing entry point would
    int FetchCalls = 0;
    int BindCalls = 0;
    int PrepareCalls = 0;
    int LoadCalls = 0;
    // The values InternalExecute saw in VariablesExecIn, read back through GetFieldData.
    std::vector<Variant> Executed;

    // Base operations the tests call directly.
    using orvan::TOrvanSQL::InternalAddFieldDef;
    // Driver-side setters, reached by the tests that put the state where a driver would.
    using orvan::TOrvanSQL::SetRowCount;
    using orvan::TOrvanSQL::InternalCheckVarValues;
    using orvan::TOrvanSQL::InternalFreeOpenBuffer;
    using orvan::TOrvanSQL::InternalGetVariableTypeAndLength;
    using orvan::TOrvanSQL::InternalNeedNewVariables;
    using orvan::TOrvanSQL::InternalSetVariables;

    // The value of column Col on the current row of the open result (for the blob stream).
    virtual const Variant* CurrentValue(int Col) const;

    bool First() override;
    bool Last() override;
    bool Next() override;
    bool Curr() override;
    bool Prev() override;
    bool Modify() override;
    bool Append() override;
    bool Delete() override;
    Variant GetFieldData(const std::uint8_t* Buffer, int Offset, int Size, orvan::TOrvanFieldTypes DataType,
                         orvan::TOrvanBlobStream* Stream) override;
    void PutFieldData(std::uint8_t* Buffer, int Offset, int Size, orvan::TOrvanFieldTypes DataType,
                      const Variant& Value, orvan::TOrvanBlobStream* Stream) override;
    bool GetNullIndicator(const std::uint8_t* ABuffer, int FieldNo) override;
    void PutNullIndicator(std::uint8_t* ABuffer, int FieldNo, bool IsNull) override;
    bool GetBlobTruncIndicator(const std::uint8_t*, int) override { return true; }

protected:
    void InternalLoadLibraryProcs() override;
    void InternalInitFieldDef(orvan::TOrvanFieldDefs&, bool, int, void*, int) override {}
    bool InternalPrepare(const String& SQL) override;
    bool InternalPrepareOpen(const String& SQL) override;
    bool InternalDescribePrepare() override;
    bool InternalBindOpenVariables(orvan::TStringList& BlobVariables) override;
    bool InternalIsUniDirectional() override { return UniDirectional; }
    bool InternalOpen(bool ReadOnly, orvan::TStringList& BlobVariables) override;
    bool InternalDescribeOpen(bool) override { return false; }
    void InternalClose() override;
    void InternalUnprepareOpen() override;
    bool InternalPrepareExecute(const String& SQL) override;
    bool InternalBindExecVariables(orvan::TStringList& BlobVariables) override;
    bool InternalExecute(orvan::TStringList& BlobVariables) override;
    void InternalUnprepareExecute() override;
    int InternalGetVariableLength(orvan::TOrvanFieldTypes DataType) override;
    int InternalGetVariableExtType(orvan::TOrvanFieldTypes& DataType) override;
    bool InternalFetchFirst() override;
    bool InternalFetchNext() override;
    bool InternalMoveToFirst() override;
    bool InternalMoveToLast() override;
    bool InternalMoveTo(int ARowPos) override;
    orvan::TOrvanBlobStream* InternalCreateBlobStream(const String& FieldName) override;

private:
    // Fills the block from row Start on; answers the rows fetched.
    int FetchBlock(int Start);
    void ConvertFetched();

    TLog& FLog;
    const TMemResult* FResult = nullptr; // the prepared cursor's result
    int FBlockStart = 0;                 // result row of block row 0
};

// The driver's blob stream: loads the current row's value when it is read and not written.
class TStmtBlobStream : public orvan::TOrvanBlobStream {
public:
    using orvan::TOrvanBlobStream::TOrvanBlobStream;
    std::int64_t Read(void* Buffer, std::int64_t Count) override;
    int GetBlobSize() override;
    bool IsWideMemo() override;

private:
    void Load();
};

// A session, a statement registered with it and a shared log, for tests.
struct TStmtFixture {
    TLog Log;
    TStmtSession Session{Log};
    TStmtSQL SQL{Log};
    TStmtFixture() { SQL.SetSession(&Session); }
    int Count(const std::string& Entry) const;
};

// Builders for results.
TMemResult IntRows(const std::string& Column, std::vector<int> Values);

// The message and code of the EOrvanException that Fn raises, or "(nothing raised)".
template <class F> std::string MessageOf(F&& Fn) {
    try {
        Fn();
    } catch (const orvan::EOrvanException& E) {
        return E.Message() + " #" + std::to_string(E.ErrorCode());
    }
    return "(nothing raised)";
}

} // namespace stmttest
