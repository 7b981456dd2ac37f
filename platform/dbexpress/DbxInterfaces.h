// The five driver interfaces a host and a driver library share (driver, connection, command, cursor,
// metadata), their option and type codes, the result codes, the trace record and callback, and the
// reference that a host holds an interface through. Declared here with the published method order;
// every method answers a 16-bit result code.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/rtl/Export.h"

namespace orvan {

using SQLResult = std::uint16_t;
// A 32-bit Boolean as the interfaces pass it: 0 is false; a driver writes -1 for true.
using LongBool = std::int32_t;

// --- result codes ------------------------------------------------------------------------------------
inline constexpr SQLResult DBXERR_NONE = 0;
inline constexpr SQLResult DBXERR_UNMAPPEDTYPE = 2; // a column or parameter type the driver cannot map
inline constexpr SQLResult DBXERR_NOTSUPPORTED = 5; // option or operation not supported
inline constexpr SQLResult DBXERR_TYPEMISMATCH = 6; // a getter called for a column of another type
inline constexpr SQLResult DBXERR_OUTOFRANGE = 8;   // column or parameter number out of range
inline constexpr SQLResult DBXERR_EOF = 10;         // end of the result set
inline constexpr SQLResult DBXERR_NODATA = 100;     // no (further) result set; no connection
inline constexpr SQLResult DBXERR_SQLERROR = 256;   // failed; the text comes from getErrorMessage

// --- logical types and subtypes --------------------------------------------------------------------
inline constexpr std::uint16_t fldUNKNOWN = 0;
inline constexpr std::uint16_t fldZSTRING = 1;
inline constexpr std::uint16_t fldDATE = 2;
inline constexpr std::uint16_t fldBLOB = 3;
inline constexpr std::uint16_t fldBOOL = 4;
inline constexpr std::uint16_t fldINT16 = 5;
inline constexpr std::uint16_t fldINT32 = 6;
inline constexpr std::uint16_t fldFLOAT = 7;
inline constexpr std::uint16_t fldBCD = 8;
inline constexpr std::uint16_t fldBYTES = 9;
inline constexpr std::uint16_t fldTIME = 10;
inline constexpr std::uint16_t fldTIMESTAMP = 11;
inline constexpr std::uint16_t fldUINT16 = 12;
inline constexpr std::uint16_t fldUINT32 = 13;
inline constexpr std::uint16_t fldFLOATIEEE = 14;
inline constexpr std::uint16_t fldVARBYTES = 15;
inline constexpr std::uint16_t fldLOCKINFO = 16;
inline constexpr std::uint16_t fldCURSOR = 17;
inline constexpr std::uint16_t fldINT64 = 18;
inline constexpr std::uint16_t fldUINT64 = 19;
inline constexpr std::uint16_t fldADT = 20;
inline constexpr std::uint16_t fldARRAY = 21;
inline constexpr std::uint16_t fldREF = 22;
inline constexpr std::uint16_t fldTABLE = 23;
inline constexpr std::uint16_t fldDATETIME = 24;
inline constexpr std::uint16_t fldFMTBCD = 25;
inline constexpr std::uint16_t fldstMEMO = 22;
inline constexpr std::uint16_t fldstBINARY = 23;

// --- option codes -------------------------------------------------------------------------------------
enum TSQLDriverOption : std::uint8_t { eDrvBlobSize, eDrvCallBack, eDrvCallBackInfo, eDrvRestrict };

enum TSQLConnectionOption : std::uint8_t {
    eConnAutoCommit,
    eConnBlockingMode,
    eConnBlobSize,
    eConnRoleName,
    eConnWaitOnLocks,
    eConnCommitRetain,
    eConnTxnIsoLevel,
    eConnNativeHandle,
    eConnServerVersion,
    eConnCallBack,
    eConnHostName,
    eConnDatabaseName,
    eConnCallBackInfo,
    eConnObjectMode,
    eConnMaxActiveComm,
    eConnServerCharSet,
    eConnSqlDialect,
    eConnRollbackRetain,
    eConnObjectQuoteChar,
    eConnConnectionName,
    eConnOSAuthentication,
    eConnSupportsTransaction,
    eConnMultipleTransaction,
    eConnServerPort,
    eConnOnLine,
    eConnTrimChar,
    eConnQualifiedName,
    eConnCatalogName,
    eConnSchemaName,
    eConnObjectName,
    eConnQuotedObjectName,
    eConnCustomInfo,
    eConnTimeOut
};

enum TSQLCommandOption : std::uint8_t {
    eCommRowsetSize,
    eCommBlobSize,
    eCommBlockRead,
    eCommBlockWrite,
    eCommParamCount,
    eCommNativeHandle,
    eCommCursorName,
    eCommStoredProc,
    eCommSQLDialect,
    eCommTransactionID,
    eCommPackageName,
    eCommTrimChar,
    eCommQualifiedName,
    eCommCatalogName,
    eCommSchemaName,
    eCommObjectName,
    eCommQuotedObjectName,
    eCommPrepareSQL,
    eCommDecimalSeparator
};

enum TSQLCursorOption : std::uint8_t { eCurObjectAttrName, eCurObjectTypeName, eCurParentFieldID };

enum TSQLMetaDataOption : std::uint8_t {
    eMetaCatalogName,
    eMetaSchemaName,
    eMetaDatabaseName,
    eMetaDatabaseVersion,
    eMetaTransactionIsoLevel,
    eMetaSupportsTransaction,
    eMetaMaxObjectNameLength,
    eMetaMaxColumnsInTable,
    eMetaMaxColumnsInSelect,
    eMetaMaxRowSize,
    eMetaMaxSQLLength,
    eMetaObjectQuoteChar,
    eMetaSQLEscapeChar,
    eMetaProcSupportsCursor,
    eMetaProcSupportsCursors,
    eMetaSupportsTransactions,
    eMetaPackageName
};

enum TSQLObjectType : std::uint8_t {
    eObjTypeDatabase,
    eObjTypeDataType,
    eObjTypeTable,
    eObjTypeView,
    eObjTypeSynonym,
    eObjTypeProcedure,
    eObjTypeUser,
    eObjTypeRole,
    eObjTypeUDT,
    eObjTypePackage
};

// Parameter directions of setParameter.
enum TSTMTParamType : std::uint8_t { paramUNKNOWN, paramIN, paramOUT, paramINOUT, paramRET };

// Table-type flags of getTables.
inline constexpr std::uint32_t eSQLTable = 1;
inline constexpr std::uint32_t eSQLView = 2;
inline constexpr std::uint32_t eSQLSystemTable = 4;

// --- values and trace --------------------------------------------------------------------------------
#pragma pack(push, 1)
// The timestamp structure (type 24): fractions are milliseconds here.
struct ORVAN_API TSQLTimeStamp {
    std::int16_t Year;
    std::uint16_t Month;
    std::uint16_t Day;
    std::uint16_t Hour;
    std::uint16_t Minute;
    std::uint16_t Second;
    std::uint32_t Fractions;
};

// What the trace callback receives: the message (zero-terminated, the rest zero-filled), its
// category, the callback information the host set on the connection, and a total length.
struct ORVAN_API TSQLTraceDesc {
    char pszTrace[1024];
    std::int32_t eTraceCat;
    std::int32_t ClientData;
    std::uint16_t uTotalMsgLen;
};
#pragma pack(pop)
static_assert(sizeof(TSQLTimeStamp) == 16);
static_assert(sizeof(TSQLTraceDesc) == 1034);

// The call type of a trace record.
inline constexpr std::int32_t cbTRACE = 27;

// The trace callback a host installs with the connection option eConnCallBack; the answer is ignored.
using TSQLCallbackEvent = std::int32_t (*)(std::int32_t CallType, void* CBInfo);

// --- interfaces -----------------------------------------------------------------------------------
// Interface identity, for QueryInterface.
struct ORVAN_API TGUID {
    std::uint32_t D1;
    std::uint16_t D2;
    std::uint16_t D3;
    std::uint8_t D4[8];
    friend bool operator==(const TGUID&, const TGUID&) = default;
};

inline constexpr std::int32_t S_OK = 0;
inline constexpr std::int32_t E_NOINTERFACE = static_cast<std::int32_t>(0x80004002u);

inline constexpr TGUID IID_IInterface{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr TGUID IID_ISQLDriver{
    0x5a1c0e01, 0x7d3b, 0x4c11, {0x9e, 0x21, 0x3f, 0x60, 0x11, 0xa4, 0x20, 0x01}};
inline constexpr TGUID IID_ISQLConnection{
    0x5a1c0e02, 0x7d3b, 0x4c11, {0x9e, 0x21, 0x3f, 0x60, 0x11, 0xa4, 0x20, 0x02}};
inline constexpr TGUID IID_ISQLCommand{
    0x5a1c0e03, 0x7d3b, 0x4c11, {0x9e, 0x21, 0x3f, 0x60, 0x11, 0xa4, 0x20, 0x03}};
inline constexpr TGUID IID_ISQLCursor{
    0x5a1c0e04, 0x7d3b, 0x4c11, {0x9e, 0x21, 0x3f, 0x60, 0x11, 0xa4, 0x20, 0x04}};
inline constexpr TGUID IID_ISQLMetaData{
    0x5a1c0e05, 0x7d3b, 0x4c11, {0x9e, 0x21, 0x3f, 0x60, 0x11, 0xa4, 0x20, 0x05}};

// The root of every interface: identity and the reference count. An object frees itself when the
// last reference is released. Nothing is ever deleted through an interface pointer.
class ORVAN_API IInterface {
public:
    virtual std::int32_t QueryInterface(const TGUID& IID, void** Obj) = 0;
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;

protected:
    ~IInterface() = default;
};

class ISQLConnection;
class ISQLCommand;
class ISQLCursor;
class ISQLMetaData;

// Out parameters (the ISQL... ** arguments) receive a new reference, or nullptr; whatever the
// pointer held before is overwritten, never released, so the host releases its old reference first.
class ORVAN_API ISQLDriver : public IInterface {
public:
    virtual SQLResult getSQLConnection(ISQLConnection** Connection) = 0;
    virtual SQLResult SetOption(TSQLDriverOption Option, std::intptr_t Value) = 0;
    virtual SQLResult GetOption(TSQLDriverOption Option, void* Value, std::int16_t MaxLength,
                                std::int16_t* Length) = 0;

protected:
    ~ISQLDriver() = default;
};

class ORVAN_API ISQLConnection : public IInterface {
public:
    virtual SQLResult connect(const char* ServerName, const char* UserName, const char* Password) = 0;
    virtual SQLResult disconnect() = 0;
    virtual SQLResult getSQLCommand(ISQLCommand** Command) = 0;
    virtual SQLResult getSQLMetaData(ISQLMetaData** MetaData) = 0;
    // Value is a number, or the address of a zero-terminated string or a callback (pointer-sized).
    virtual SQLResult SetOption(TSQLConnectionOption Option, std::intptr_t Value) = 0;
    virtual SQLResult GetOption(TSQLConnectionOption Option, void* Value, std::int16_t MaxLength,
                                std::int16_t* Length) = 0;
    virtual SQLResult beginTransaction(std::uint32_t TransactionId) = 0;
    virtual SQLResult commit(std::uint32_t TransactionId) = 0;
    virtual SQLResult rollback(std::uint32_t TransactionId) = 0;
    // Buffer must hold getErrorMessageLen's length plus the terminator.
    virtual SQLResult getErrorMessage(char* Buffer) = 0;
    virtual SQLResult getErrorMessageLen(std::int16_t* Length) = 0;

protected:
    ~ISQLConnection() = default;
};

class ORVAN_API ISQLCommand : public IInterface {
public:
    virtual SQLResult SetOption(TSQLCommandOption Option, std::intptr_t Value) = 0;
    virtual SQLResult GetOption(TSQLCommandOption Option, void* Value, std::int16_t MaxLength,
                                std::int16_t* Length) = 0;
    virtual SQLResult setParameter(std::uint16_t Number, std::uint16_t ChildPosition,
                                   TSTMTParamType ParamType, std::uint16_t DataType, std::uint16_t SubType,
                                   std::int32_t Precision, std::int32_t Scale, std::uint32_t Length,
                                   void* Buffer, std::int32_t NullIndicator) = 0;
    virtual SQLResult getParameter(std::uint16_t Number, std::uint16_t ChildPosition, void* Value,
                                   std::int32_t Length, std::int32_t* IsBlank) = 0;
    virtual SQLResult prepare(const char* SQL, std::uint16_t ParamCount) = 0;
    virtual SQLResult execute(ISQLCursor** Cursor) = 0;
    virtual SQLResult executeImmediate(const char* SQL, ISQLCursor** Cursor) = 0;
    virtual SQLResult getNextCursor(ISQLCursor** Cursor) = 0;
    virtual SQLResult getRowsAffected(std::uint32_t* Rows) = 0;
    virtual SQLResult close() = 0;
    virtual SQLResult getErrorMessage(char* Buffer) = 0;
    virtual SQLResult getErrorMessageLen(std::int16_t* Length) = 0;

protected:
    ~ISQLCommand() = default;
};

// The cursor generation with 28 methods.
class ORVAN_API ISQLCursor : public IInterface {
public:
    virtual SQLResult SetOption(TSQLCursorOption Option, std::intptr_t Value) = 0;
    virtual SQLResult GetOption(TSQLCursorOption Option, void* Value, std::int16_t MaxLength,
                                std::int16_t* Length) = 0;
    virtual SQLResult getErrorMessage(char* Buffer) = 0;
    virtual SQLResult getErrorMessageLen(std::int16_t* Length) = 0;
    virtual SQLResult getColumnCount(std::uint16_t* Columns) = 0;
    virtual SQLResult getColumnNameLength(std::uint16_t Column, std::uint16_t* Length) = 0;
    virtual SQLResult getColumnName(std::uint16_t Column, char* Name) = 0;
    virtual SQLResult getColumnType(std::uint16_t Column, std::uint16_t* Type, std::uint16_t* SubType) = 0;
    virtual SQLResult getColumnLength(std::uint16_t Column, std::uint32_t* Length) = 0;
    virtual SQLResult getColumnPrecision(std::uint16_t Column, std::int16_t* Precision) = 0;
    virtual SQLResult getColumnScale(std::uint16_t Column, std::int16_t* Scale) = 0;
    virtual SQLResult isNullable(std::uint16_t Column, LongBool* Nullable) = 0;
    virtual SQLResult isAutoIncrement(std::uint16_t Column, LongBool* AutoIncr) = 0;
    virtual SQLResult isReadOnly(std::uint16_t Column, LongBool* ReadOnly) = 0;
    virtual SQLResult isSearchable(std::uint16_t Column, LongBool* Searchable) = 0;
    virtual SQLResult isBlobSizeExact(std::uint16_t Column, LongBool* IsExact) = 0;
    virtual SQLResult next() = 0;
    virtual SQLResult getString(std::uint16_t Column, char* Value, LongBool* IsBlank) = 0;
    virtual SQLResult getShort(std::uint16_t Column, void* Value, LongBool* IsBlank) = 0;
    virtual SQLResult getLong(std::uint16_t Column, void* Value, LongBool* IsBlank) = 0;
    virtual SQLResult getDouble(std::uint16_t Column, void* Value, LongBool* IsBlank) = 0;
    virtual SQLResult getBcd(std::uint16_t Column, void* Value, LongBool* IsBlank) = 0;
    virtual SQLResult getTimeStamp(std::uint16_t Column, void* Value, LongBool* IsBlank) = 0;
    virtual SQLResult getTime(std::uint16_t Column, void* Value, LongBool* IsBlank) = 0;
    virtual SQLResult getDate(std::uint16_t Column, void* Value, LongBool* IsBlank) = 0;
    virtual SQLResult getBytes(std::uint16_t Column, void* Value, LongBool* IsBlank) = 0;
    virtual SQLResult getBlobSize(std::uint16_t Column, std::uint32_t* Length, LongBool* IsBlank) = 0;
    virtual SQLResult getBlob(std::uint16_t Column, void* Value, LongBool* IsBlank, std::uint32_t Length) = 0;

protected:
    ~ISQLCursor() = default;
};

class ORVAN_API ISQLMetaData : public IInterface {
public:
    virtual SQLResult SetOption(TSQLMetaDataOption Option, std::intptr_t Value) = 0;
    virtual SQLResult GetOption(TSQLMetaDataOption Option, void* Value, std::int16_t MaxLength,
                                std::int16_t* Length) = 0;
    virtual SQLResult getObjectList(TSQLObjectType ObjectType, ISQLCursor** Cursor) = 0;
    virtual SQLResult getTables(const char* TableName, std::uint32_t TableType, ISQLCursor** Cursor) = 0;
    virtual SQLResult getProcedures(const char* ProcedureName, std::uint32_t ProcedureType,
                                    ISQLCursor** Cursor) = 0;
    virtual SQLResult getColumns(const char* TableName, const char* ColumnName, std::uint32_t ColumnType,
                                 ISQLCursor** Cursor) = 0;
    virtual SQLResult getProcedureParams(const char* ProcedureName, const char* ParamName,
                                         ISQLCursor** Cursor) = 0;
    virtual SQLResult getIndices(const char* TableName, std::uint32_t IndexType, ISQLCursor** Cursor) = 0;
    virtual SQLResult getErrorMessage(char* Buffer) = 0;
    virtual SQLResult getErrorMessageLen(std::int16_t* Length) = 0;

protected:
    ~ISQLMetaData() = default;
};

// The entry point a driver library exports: hands out a driver for the vendor (client) library named.
using TGetSQLDriverProc = SQLResult (*)(const char* VendorLib, const char* ResourceFile, ISQLDriver** Driver);

// --- holding references --------------------------------------------------------------------------
// A counted reference to an interface: copying adds a reference, destruction releases it. Put()
// releases what is held and hands out the slot for an out parameter.
template <class I> class TDbxRef {
public:
    TDbxRef() = default;
    TDbxRef(const TDbxRef& Other) : FPtr(Other.FPtr) {
        if (FPtr) FPtr->AddRef();
    }
    TDbxRef(TDbxRef&& Other) noexcept : FPtr(Other.FPtr) { Other.FPtr = nullptr; }
    TDbxRef& operator=(TDbxRef Other) noexcept {
        I* Old = FPtr;
        FPtr = Other.FPtr;
        Other.FPtr = Old;
        return *this;
    }
    ~TDbxRef() { Reset(); }

    // Takes over a reference the caller already owns (no AddRef).
    static TDbxRef Adopt(I* Ptr) {
        TDbxRef R;
        R.FPtr = Ptr;
        return R;
    }
    void Reset() {
        I* Old = FPtr;
        FPtr = nullptr;
        if (Old) Old->Release();
    }
    // Gives up the reference without releasing it.
    I* Detach() {
        I* P = FPtr;
        FPtr = nullptr;
        return P;
    }
    I** Put() {
        Reset();
        return &FPtr;
    }
    I* Get() const { return FPtr; }
    I* operator->() const { return FPtr; }
    I& operator*() const { return *FPtr; }
    explicit operator bool() const { return FPtr != nullptr; }

private:
    I* FPtr = nullptr;
};

// The reference count of a driver's object: the first reference is the creator's, and the object
// deletes itself when the last is released. Derive as TDbxInterfaced<ISQLCursor> and answer IID.
template <class I> class TDbxInterfaced : public I {
public:
    TDbxInterfaced() = default;
    TDbxInterfaced(const TDbxInterfaced&) = delete;
    TDbxInterfaced& operator=(const TDbxInterfaced&) = delete;
    virtual ~TDbxInterfaced() = default;

    std::int32_t QueryInterface(const TGUID& IID, void** Obj) override {
        if (!Obj) return E_NOINTERFACE;
        if (IID == IID_IInterface || IID == InterfaceID()) {
            this->AddRef();
            *Obj = static_cast<I*>(this);
            return S_OK;
        }
        *Obj = nullptr;
        return E_NOINTERFACE;
    }
    std::uint32_t AddRef() override { return ++FRefCount; }
    std::uint32_t Release() override {
        const std::uint32_t Count = --FRefCount;
        if (Count == 0) delete this;
        return Count;
    }
    std::uint32_t RefCount() const { return FRefCount; }

protected:
    virtual const TGUID& InterfaceID() const = 0;

private:
    std::atomic<std::uint32_t> FRefCount{0};
};

} // namespace orvan
