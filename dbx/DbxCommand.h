// dbxorvan, commands and cursors: a command prepares and runs one statement (or a procedure call it
// builds) on a TAsaSQL of its own with the host's parameters; its cursors read the statement's current
// row in the host's value formats.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "asa/AsaSQL.h"
#include "dbx/DbxConnection.h"
#include "platform/dbexpress/DbxInterfaces.h"
#include "platform/rtl/Variant.h"

namespace orvan {

class TSQLItemsORVAN;
class TSQLCursorORVAN;

// A column or parameter description, owned by its list.
class TSQLDataItemORVAN {
public:
    explicit TSQLDataItemORVAN(TSQLItemsORVAN* Owner);
    virtual ~TSQLDataItemORVAN();
    TSQLDataItemORVAN(const TSQLDataItemORVAN&) = delete;
    TSQLDataItemORVAN& operator=(const TSQLDataItemORVAN&) = delete;

    virtual bool ValueIsNull() const = 0;

    String Name;
    TOrvanFieldTypes FieldType = ntUnknown;

private:
    friend class TSQLItemsORVAN;
    TSQLItemsORVAN* FOwner;
};

// One result column: its host type and where its value and indicator lie in the statement's current row.
class TSQLColumnORVAN final : public TSQLDataItemORVAN {
public:
    using TSQLDataItemORVAN::TSQLDataItemORVAN;
    bool ValueIsNull() const override {
        if (!NullIndicator) return true;
        std::int16_t V = 0;
        std::memcpy(&V, NullIndicator, 2);
        return V == -1;
    }

    std::uint16_t DbxType = 0;
    std::uint16_t SubType = 0;
    std::uint32_t Length = 0;
    std::int16_t Precision = 0;
    std::int16_t Scale = 0;
    const std::uint8_t* Value = nullptr;
    const std::uint8_t* NullIndicator = nullptr;
    TOrvanBlobStream* BlobStream = nullptr; // the statement's
    // The column holds an unsigned integer (its values above the signed range are not negative).
    bool Unsigned = false;
};

// One statement parameter and the value the host set.
class TSQLParamORVAN final : public TSQLDataItemORVAN {
public:
    using TSQLDataItemORVAN::TSQLDataItemORVAN;
    bool ValueIsNull() const override { return FValue.IsNull() || FValue.IsEmpty(); }

    void StoreString(const String& V);
    void StoreInteger(std::int32_t V);
    void StoreFloat(double V);
    void StoreCurrency(double V);
    void StoreDate(TDateTime V);
    void StoreTime(TDateTime V);
    void StoreDateTime(TDateTime V);
    void StoreBoolean(bool V);
    void StoreMemo(const String& V);
    void StoreBlob(const String& Bytes);
    void StoreNull();
    void StoreInt64(std::int64_t V);
    const Variant& Value() const { return FValue; }

    // A place of a procedure call that only returns a value (output or return value): the statement
    // takes no value for it.
    bool OutputOnly = false;
    // The direction the host gave with the value (paramUNKNOWN until it gives one).
    TSTMTParamType Direction = paramUNKNOWN;

private:
    Variant FValue = Variant::Null();
};

// An ordered list that owns its items; an index beyond the count gives none.
class TSQLItemsORVAN {
public:
    TSQLItemsORVAN() = default;
    ~TSQLItemsORVAN() { Clear(); }
    TSQLItemsORVAN(const TSQLItemsORVAN&) = delete;
    TSQLItemsORVAN& operator=(const TSQLItemsORVAN&) = delete;

    template <class T> T* Add() {
        auto* Item = new T(this);
        FItems.push_back(Item);
        return Item;
    }
    void Clear();
    int Count() const { return static_cast<int>(FItems.size()); }
    TSQLDataItemORVAN* Items(int Index) const {
        return Index >= 0 && Index < Count() ? FItems[static_cast<std::size_t>(Index)] : nullptr;
    }

private:
    friend class TSQLDataItemORVAN;
    void Remove(TSQLDataItemORVAN* Item);
    std::vector<TSQLDataItemORVAN*> FItems; // owned
};

class TSQLCommandORVAN final : public TDbxInterfaced<ISQLCommand> {
public:
    explicit TSQLCommandORVAN(TSQLConnectionORVAN* Connection);
    ~TSQLCommandORVAN() override;

    SQLResult SetOption(TSQLCommandOption Option, std::intptr_t Value) override;
    SQLResult GetOption(TSQLCommandOption Option, void* Value, std::int16_t MaxLength,
                        std::int16_t* Length) override;
    SQLResult setParameter(std::uint16_t Number, std::uint16_t ChildPosition, TSTMTParamType ParamType,
                           std::uint16_t DataType, std::uint16_t SubType, std::int32_t Precision,
                           std::int32_t Scale, std::uint32_t Length, void* Buffer,
                           std::int32_t NullIndicator) override;
    SQLResult getParameter(std::uint16_t Number, std::uint16_t ChildPosition, void* Value,
                           std::int32_t Length, std::int32_t* IsBlank) override;
    SQLResult prepare(const char* SQL, std::uint16_t ParamCount) override;
    SQLResult execute(ISQLCursor** Cursor) override;
    SQLResult executeImmediate(const char* SQL, ISQLCursor** Cursor) override;
    SQLResult getNextCursor(ISQLCursor** Cursor) override;
    SQLResult getRowsAffected(std::uint32_t* Rows) override;
    SQLResult close() override;
    SQLResult getErrorMessage(char* Buffer) override;
    SQLResult getErrorMessageLen(std::int16_t* Length) override;

    // --- for the connection and the cursors ---
    // The connection goes: the statement leaves its session and every cursor stops reading.
    void ConnectionGone();
    // The row buffers the cursors read are about to be replaced or freed.
    void InvalidateCursors() { ++FGeneration; }
    std::uint32_t Generation() const { return FGeneration; }
    // The cursors of this generation may read the columns: the statement still holds the row they
    // point into.
    // Asked by every getter, so it is defined here, where the cursor's getters can inline it.
    bool RowIsCurrent(std::uint32_t Generation) const {
        return Generation == FGeneration && FConnection && FSQL->GetSessionObject() && FRowBase &&
               FSQL->CurrRow() == FRowBase && FSQL->CurrNulls() == FNullBase;
    }
    TSQLItemsORVAN& Columns() { return FColumns; }
    TAsaSQL& SQL() { return *FSQL; }
    TDbxErrorList& Errors() { return FErrors; }
    void AddCursor(TSQLCursorORVAN* Cursor) { FCursors.push_back(Cursor); }
    void RemoveCursor(TSQLCursorORVAN* Cursor);
    void Trace(const String& Msg) {
        if (FConnection) FConnection->TraceMessage(Msg);
    }

protected:
    const TGUID& InterfaceID() const override { return IID_ISQLCommand; }

private:
    template <class F> SQLResult Guarded(F&& Step);
    // Raises the statement's failure when Success is false and its code is negative.
    void CheckResult(bool Success);
    TOrvanVarValues CollectValues() const;
    bool RowsExpected();
    SQLResult BuildColumns();
    // A cursor of the current generation in Cursor; the columns' building decides the result.
    SQLResult OpenCursor(ISQLCursor** Cursor);
    String BuildProcedureCall(const String& Name, SQLResult& Result);

    TSQLConnectionORVAN* FConnection; // not owned; cleared when the connection goes
    std::unique_ptr<TAsaSQL> FSQL;
    std::int32_t FBlobSize = 0;
    TSQLItemsORVAN FColumns;
    TSQLItemsORVAN FParams;
    bool FStoredProc = false;
    bool FHasOutputParams = false;
    TDbxErrorList FErrors;
    // Bumped whenever the statement's row buffers are replaced, so that older cursors stop reading.
    std::uint32_t FGeneration = 0;
    // Where the columns were laid out when they were built.
    const std::uint8_t* FRowBase = nullptr;
    const std::uint8_t* FNullBase = nullptr;
    std::vector<TSQLCursorORVAN*> FCursors; // not owned; detached when this command goes
};

// A cursor over its command's current row. Keeps a plain pointer to the command, cleared when the
// command goes; a cursor whose command has gone or moved on to another result answers 256.
class TSQLCursorORVAN final : public TDbxInterfaced<ISQLCursor> {
public:
    explicit TSQLCursorORVAN(TSQLCommandORVAN* Command);
    ~TSQLCursorORVAN() override;

    SQLResult SetOption(TSQLCursorOption Option, std::intptr_t Value) override;
    SQLResult GetOption(TSQLCursorOption Option, void* Value, std::int16_t MaxLength,
                        std::int16_t* Length) override;
    SQLResult getErrorMessage(char* Buffer) override;
    SQLResult getErrorMessageLen(std::int16_t* Length) override;
    SQLResult getColumnCount(std::uint16_t* Columns) override;
    SQLResult getColumnNameLength(std::uint16_t Column, std::uint16_t* Length) override;
    SQLResult getColumnName(std::uint16_t Column, char* Name) override;
    SQLResult getColumnType(std::uint16_t Column, std::uint16_t* Type, std::uint16_t* SubType) override;
    SQLResult getColumnLength(std::uint16_t Column, std::uint32_t* Length) override;
    SQLResult getColumnPrecision(std::uint16_t Column, std::int16_t* Precision) override;
    SQLResult getColumnScale(std::uint16_t Column, std::int16_t* Scale) override;
    SQLResult isNullable(std::uint16_t Column, LongBool* Nullable) override;
    SQLResult isAutoIncrement(std::uint16_t Column, LongBool* AutoIncr) override;
    SQLResult isReadOnly(std::uint16_t Column, LongBool* ReadOnly) override;
    SQLResult isSearchable(std::uint16_t Column, LongBool* Searchable) override;
    SQLResult isBlobSizeExact(std::uint16_t Column, LongBool* IsExact) override;
    SQLResult next() override;
    SQLResult getString(std::uint16_t Column, char* Value, LongBool* IsBlank) override;
    SQLResult getShort(std::uint16_t Column, void* Value, LongBool* IsBlank) override;
    SQLResult getLong(std::uint16_t Column, void* Value, LongBool* IsBlank) override;
    SQLResult getDouble(std::uint16_t Column, void* Value, LongBool* IsBlank) override;
    SQLResult getBcd(std::uint16_t Column, void* Value, LongBool* IsBlank) override;
    SQLResult getTimeStamp(std::uint16_t Column, void* Value, LongBool* IsBlank) override;
    SQLResult getTime(std::uint16_t Column, void* Value, LongBool* IsBlank) override;
    SQLResult getDate(std::uint16_t Column, void* Value, LongBool* IsBlank) override;
    SQLResult getBytes(std::uint16_t Column, void* Value, LongBool* IsBlank) override;
    SQLResult getBlobSize(std::uint16_t Column, std::uint32_t* Length, LongBool* IsBlank) override;
    SQLResult getBlob(std::uint16_t Column, void* Value, LongBool* IsBlank, std::uint32_t Length) override;

    void CommandGone() { FCommand = nullptr; }
    // The statement already stands on the first row (the next result set of a procedure): the first
    // next delivers that row instead of moving past it.
    void SetRowPending(bool Value) { FRowPending = Value; }

protected:
    const TGUID& InterfaceID() const override { return IID_ISQLCursor; }

private:
    // The column Column (from 1), checked for the cursor's validity and the number: 0, 8 or 256.
    SQLResult Find(std::uint16_t Column, TSQLColumnORVAN*& Col);
    // Find's answer when the cursor cannot read the column (its message, or out of range).
    SQLResult FindRefused(std::uint16_t Column, TSQLColumnORVAN*& Col);
    // As Find, then the column's type must be Type (else Mismatch); a null column is reported blank.
    SQLResult FindTyped(std::uint16_t Column, std::uint16_t Type, TSQLColumnORVAN*& Col,
                        SQLResult Mismatch = 6);
    SQLResult Failure(const String& Msg);
    TDbxErrorList& Errors() { return FCommand ? FCommand->Errors() : FOwnErrors; }

    TSQLCommandORVAN* FCommand;
    std::uint32_t FGeneration;
    TDbxErrorList FOwnErrors; // only for a cursor whose command has gone
    bool FRowPending = false;
};

} // namespace orvan
