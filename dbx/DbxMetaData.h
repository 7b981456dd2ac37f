// dbxorvan, metadata: catalog requests (tables, procedures, columns, procedure parameters, indexes) run
// as queries on the SQL Anywhere system tables through a command of the connection, and the cursor that
// presents their rows under the host's metadata column names.
#pragma once

#include <cstdint>

#include "dbx/DbxConnection.h"
#include "platform/dbexpress/DbxInterfaces.h"

namespace orvan {

// Turns a host's catalog request into a cursor over the answering rows, with one object taking the
// requests and a second one presenting the rows. Each listing method hands back its cursor through
// an out parameter, and Run takes a request reduced to a kind, flags, a statement name and a
// filter. The row cursor is constructed with a kind, flags and filter of the same types, because
// its column descriptions depend on the kind. Both objects keep an error list of their own, so a
// message has to be asked of the object whose call failed.
enum TDbxMetaKind : std::uint8_t {
    mkTables = 2,
    mkProcedures = 5,
    mkColumns = 9,
    mkProcedureParams = 10,
    mkIndexes = 11
};

// Keeps a plain pointer to its connection, cleared when the connection goes (requests then answer 100).
class TSQLMetaDataORVAN final : public TDbxInterfaced<ISQLMetaData> {
public:
    explicit TSQLMetaDataORVAN(TSQLConnectionORVAN* Connection);
    ~TSQLMetaDataORVAN() override;

    SQLResult SetOption(TSQLMetaDataOption Option, std::intptr_t Value) override;
    SQLResult GetOption(TSQLMetaDataOption Option, void* Value, std::int16_t MaxLength,
                        std::int16_t* Length) override;
    SQLResult getObjectList(TSQLObjectType ObjectType, ISQLCursor** Cursor) override;
    SQLResult getTables(const char* TableName, std::uint32_t TableType, ISQLCursor** Cursor) override;
    SQLResult getProcedures(const char* ProcedureName, std::uint32_t ProcedureType,
                            ISQLCursor** Cursor) override;
    SQLResult getColumns(const char* TableName, const char* ColumnName, std::uint32_t ColumnType,
                         ISQLCursor** Cursor) override;
    SQLResult getProcedureParams(const char* ProcedureName, const char* ParamName,
                                 ISQLCursor** Cursor) override;
    SQLResult getIndices(const char* TableName, std::uint32_t IndexType, ISQLCursor** Cursor) override;
    // Takes no buffer size, so the caller must first make room according to getErrorMessageLen.
    SQLResult getErrorMessage(char* Buffer) override;
    SQLResult getErrorMessageLen(std::int16_t* Length) override;

    // Only forgets the pointer and calls nothing on the connection, so it can run while the
    // connection is being torn down.
    void ConnectionGone() { FConnection = nullptr; }

protected:
    const TGUID& InterfaceID() const override { return IID_ISQLMetaData; }

private:
    SQLResult Run(TDbxMetaKind Kind, std::uint32_t Flags, const String& StatementName, const String& Filter,
                  ISQLCursor** Cursor);

    // Has no default initializer, unlike the fields below, so the constructor must set it.
    TSQLConnectionORVAN* FConnection;
    // Starts at a real kind because zero is not an enumerator of TDbxMetaKind.
    TDbxMetaKind FKind = mkTables;
    std::uint32_t FFlags = 0;
    TDbxErrorList FErrors;
};

class TSQLMetaDataCursorORVAN final : public TDbxInterfaced<ISQLCursor> {
public:
    TSQLMetaDataCursorORVAN(TDbxRef<ISQLCommand> Command, TDbxRef<ISQLCursor> Cursor, TDbxMetaKind Kind,
                            std::uint32_t Flags, const String& Filter);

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
    // Length is the caller's statement of how much Value can hold; getBlobSize supplies the figure
    // beforehand.
    SQLResult getBlob(std::uint16_t Column, void* Value, LongBool* IsBlank, std::uint32_t Length) override;

protected:
    const TGUID& InterfaceID() const override { return IID_ISQLCursor; }

private:
    // Left incomplete here: Info returns a pointer to it and Unsupported tests that pointer for
    // null, which needs no definition. Inline code in this header that read one of its members
    // would not compile.
    struct TColumnInfo;
    // The description of Column (from 1) for this kind, or nullptr.
    const TColumnInfo* Info(std::uint16_t Column) const;
    SQLResult AdvanceCommandCursor();
    // Looks the column up before refusing, so that a bad column number and an unavailable
    // conversion give different codes. For a kind with four columns, column 3 gives
    // DBXERR_NOTSUPPORTED, while 0 and 5 give DBXERR_OUTOFRANGE.
    SQLResult Unsupported(std::uint16_t Column) const {
        return Info(Column) ? DBXERR_NOTSUPPORTED : DBXERR_OUTOFRANGE;
    }

    // Declared before FCursor on purpose of order: members are destroyed in reverse, so the cursor
    // reference goes first, while the command reference is still held.
    TDbxRef<ISQLCommand> FCommand;
    TDbxRef<ISQLCursor> FCursor;
    TDbxMetaKind FKind;
    std::uint32_t FFlags;
    std::int32_t FRowCounter = 0;
    // A copy of its own, so the string passed to the constructor need not outlive that call.
    String FFilter;
    TDbxErrorList FErrors;
};

} // namespace orvan
