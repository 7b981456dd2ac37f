// OrvanBase, core vocabulary: the exception with its database error code, the column types, the
// definitions of result columns and host variables with their packed buffer layout, the message
// table of the core and the unit's constants and routines. Nothing here talks to a database.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Export.h"
#include "platform/rtl/Set.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Variant.h"

namespace orvan {

class TObject;

// ---------------------------------------------------------------------------------------------
// Exceptions

// A failure of the library or of the database. ErrorCode is the database's code (SQLCODE) or 0 for
// failures the library detects itself. Drivers derive their own classes (EAsaException) without fields.
class ORVAN_API EOrvanException : public Exception {
public:
    // Reserved is accepted for the platform's constructor shape and ignored.
    EOrvanException(const String& Msg, int ErrorCode, int Reserved = 0);

    int ErrorCode() const noexcept { return FErrorCode; }

private:
    int FErrorCode;
};

// A class reference to EOrvanException or a descendant: the session's RaiseLastError raises through
// it, so a driver makes the session throw the driver's own class. EOrvanExceptionClass::Of<E>() names
// class E; a default-constructed reference names EOrvanException itself.
class ORVAN_API EOrvanExceptionClass {
public:
    constexpr EOrvanExceptionClass() : FRaise(&RaiseAs<EOrvanException>) {}
    template <class E> static constexpr EOrvanExceptionClass Of() {
        static_assert(std::is_base_of_v<EOrvanException, E>, "an EOrvanException class reference");
        return EOrvanExceptionClass(&RaiseAs<E>);
    }
    // Throws a new exception of the referenced class with Msg and ErrorCode.
    [[noreturn]] void Raise(const String& Msg, int ErrorCode) const;

    friend bool operator==(const EOrvanExceptionClass&, const EOrvanExceptionClass&) = default;

private:
    using TRaise = void (*)(const String&, int);
    constexpr explicit EOrvanExceptionClass(TRaise Raise) : FRaise(Raise) {}
    template <class E> [[noreturn]] static void RaiseAs(const String& Msg, int ErrorCode) {
        throw E(Msg, ErrorCode, 0);
    }
    TRaise FRaise;
};

// ---------------------------------------------------------------------------------------------
// Enumerations

// Type of a column or host variable. ntMemo, ntBlob and ntWideMemo are the blob kinds: their values
// live in blob streams, never in a row buffer (ntBinary is not a blob kind).
enum TOrvanFieldTypes : std::uint8_t {
    ntUnknown,
    ntString,     // 8-bit text, null-terminated in its slot (the size counts the terminator)
    ntInteger,    // signed, up to 32 bits
    ntInt64,      // signed 64 bits
    ntFloat,      // double
    ntCurrency,   // fixed-point currency
    ntDate,       // the driver's timestamp form
    ntTime,       // the driver's timestamp form
    ntDateTime,   // the driver's timestamp form
    ntBoolean,    // true/false
    ntBinary,     // bytes inside the row buffer
    ntMemo,       // long 8-bit text in a blob stream
    ntBlob,       // long binary data in a blob stream
    ntWideString, // UTF-8, null-terminated in the row buffer
    ntWideMemo,   // long UTF-8 text in a blob stream
};

// True for exactly the three blob kinds.
constexpr bool OrvanIsBlobType(TOrvanFieldTypes T) {
    return T == ntMemo || T == ntBlob || T == ntWideMemo;
}

enum TOrvanLocateOption : std::uint8_t { nloCaseInsensitive, nloPartialKey };
using TOrvanLocateOptions = TSet<TOrvanLocateOption>;

enum TOrvanGraphicType : std::uint8_t { gtBitmap, gtMetafile, gtIcon };

// Role of a result column in identifying a row; a hidden key field was added only for that purpose.
enum TOrvanKeyIndicator : std::uint8_t { kiRegularField, kiKeyField, kiHiddenKeyField };

using POrvanBigInt = std::int64_t*;

// ---------------------------------------------------------------------------------------------
// Column and host-variable definitions

class TOrvanFieldDefs;
class TOrvanSQL;

// One result column or host variable: its type and its slot (Offset, Size) inside a row buffer or
// a variable buffer. A definition created with an owner belongs to that list (the list frees it);
// destroying a definition removes it from its owner's list. Not copyable.
class ORVAN_API TOrvanFieldDef {
public:
    TOrvanFieldDef(TOrvanFieldDefs* Owner, const String& Name);
    ~TOrvanFieldDef();
    TOrvanFieldDef(const TOrvanFieldDef&) = delete;
    TOrvanFieldDef& operator=(const TOrvanFieldDef&) = delete;

    TOrvanFieldDefs* Owner() const { return FOwner; }
    const String& Name() const { return FName; }
    // Stores the name and recomputes AnsiName.
    void SetName(const String& Value);
    int FieldNo() const { return FFieldNo; }
    TOrvanFieldTypes DataType() const { return FDataType; }
    int ExtDataType() const { return FExtDataType; }
    int Size() const { return FSize; }
    int Offset() const { return FOffset; }
    int DisplayLen() const { return FDisplayLen; }
    int Precision() const { return FPrecision; }
    int Decimals() const { return FDecimals; }
    bool Nulls() const { return FNulls; }
    TOrvanKeyIndicator KeyIndicator() const { return FKeyIndicator; }
    // The name in the system's 8-bit code page (what goes to the client library).
    const AnsiString& AnsiName() const { return FAnsiName; }
    void SetAnsiName(const AnsiString& Value) { FAnsiName = Value; }

private:
    // The type and the slot describe the statement's row and variable buffers: the statement
    // (InternalAddFieldDef) fills them in right after AddFieldDef, drivers change them through the
    // statement's protected helpers, and applications only read them. Changing Size later does not
    // move the definitions after this one.
    friend class TOrvanSQL;
    void SetFieldNo(int Value) { FFieldNo = Value; }
    void SetDataType(TOrvanFieldTypes Value) { FDataType = Value; }
    void SetExtDataType(int Value) { FExtDataType = Value; }
    void SetSize(int Value) { FSize = Value; }
    void SetOffset(int Value) { FOffset = Value; }
    void SetDisplayLen(int Value) { FDisplayLen = Value; }
    void SetPrecision(int Value) { FPrecision = Value; }
    void SetDecimals(int Value) { FDecimals = Value; }
    void SetNulls(bool Value) { FNulls = Value; }
    void SetKeyIndicator(TOrvanKeyIndicator Value) { FKeyIndicator = Value; }

    friend class TOrvanFieldDefs;
    TOrvanFieldDefs* FOwner = nullptr;
    String FName;
    int FFieldNo = 0;
    TOrvanFieldTypes FDataType = ntUnknown;
    int FExtDataType = 0;
    int FSize = 0;
    int FOffset = 0;
    int FDisplayLen = 0;
    int FPrecision = 0;
    int FDecimals = 0;
    bool FNulls = false;
    TOrvanKeyIndicator FKeyIndicator = kiRegularField;
    AnsiString FAnsiName;
};

// An ordered list of definitions that owns them. Slots are packed in list order without padding:
// definition i lies at the sum of the sizes before it, and the whole buffer is Size() bytes.
class ORVAN_API TOrvanFieldDefs {
public:
    TOrvanFieldDefs() = default;
    virtual ~TOrvanFieldDefs();
    TOrvanFieldDefs(const TOrvanFieldDefs&) = delete;
    TOrvanFieldDefs& operator=(const TOrvanFieldDefs&) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    // The definition at Index, or nullptr when Index is out of range (never raises).
    TOrvanFieldDef* Items(int Index) const {
        return Index >= 0 && Index < Count() ? FItems[static_cast<std::size_t>(Index)].get() : nullptr;
    }
    TOrvanFieldDef* operator[](int Index) const { return Items(Index); }
    // Appends a definition named Name whose Offset is the sum of the sizes already in the list and
    // whose FieldNo is its index; the caller sets type and size next.
    TOrvanFieldDef* AddFieldDef(const String& Name);
    // Frees the definitions, last first.
    virtual void Clear();
    // Sum of Size over all definitions.
    int Size() const;
    // Index of the first definition whose name matches under the locale-aware case-insensitive
    // comparison, or -1.
    int IndexOf(const String& Name) const;
    TOrvanFieldDef* FieldByName(const String& FieldName) const;
    // True when a definition of a blob kind is present.
    bool AnyBlob() const;

private:
    friend class TOrvanFieldDef;
    void Adopt(TOrvanFieldDef* Def);
    void Detach(TOrvanFieldDef* Def) noexcept;
    std::vector<std::unique_ptr<TOrvanFieldDef>> FItems;
};

// Host variables with the buffer their values lie in, side by side as the layout rule says.
class ORVAN_API TOrvanVariableDefs : public TOrvanFieldDefs {
public:
    TOrvanVariableDefs() = default;
    ~TOrvanVariableDefs() override;

    // The variable buffer, owned by the list; nullptr when none is allocated.
    std::uint8_t* Buffer() const { return FBuffer.get(); }
    int BufSize() const { return FBufSize; }
    // Replaces the buffer by Value zero-filled bytes (old contents are not kept). On allocation
    // failure EOutOfMemory propagates and the list is left without a buffer.
    void SetBufSize(int Value);
    bool IsBound() const { return FIsBound; }
    void SetIsBound(bool Value) { FIsBound = Value; }
    // Fills the whole buffer with zero bytes, when there is one.
    void ClearBuffer();
    // Clears the definitions, releases the buffer, BufSize := 0, IsBound := false.
    void Clear() override;

private:
    std::unique_ptr<std::uint8_t[]> FBuffer;
    int FBufSize = 0;
    bool FIsBound = false;
};

// ---------------------------------------------------------------------------------------------
// Module constants

inline constexpr const char16_t* szOrvanVersion = u"1.98n";
inline constexpr const char16_t* szOrvanLibraryName = u"Orvan";
inline constexpr const char16_t* szOrvanLibraryShortName = u"ORVAN"; // prefix of cursor names
inline constexpr const char* szOrvanLibraryShortAnsiName = "ORVAN";  // module name for the client library

// Null for the whole life of the program: passed as the single host-variable value, it means that
// a statement has no host variables.
extern ORVAN_API const Variant OrvanEmptyParam;

// ---------------------------------------------------------------------------------------------
// Resource strings of the core. Other units and drivers raise the same texts through these names.

inline constexpr const char _ORVAN_ERR_LIB_PATH_NOT_FOUND[] = "Could not find database library path";
inline constexpr const char _ORVAN_ERR_LIB_LOAD_FAILED[] = "Could not load the Database Interface library";
inline constexpr const char _ORVAN_ERR_LIB_INIT_FAILED[] = "Unable to initialize database interface";
inline constexpr const char _ORVAN_ERR_LIB_WRONG[] =
    "Function not supported by this version of the Database Interface library";
inline constexpr const char _ORVAN_ERR_SESS_NIL[] = "The session property is not linked to a session";
inline constexpr const char _ORVAN_ERR_SESS_TRANS_ACTIVE[] = "A user transaction is already in progress";
inline constexpr const char _ORVAN_ERR_SESS_CONNECTED[] =
    "Cannot perform this operation while connected to a database";
inline constexpr const char _ORVAN_ERR_SESS_INVALID_HANDLE[] = "Invalid database handle";
inline constexpr const char _ORVAN_ERR_STMT_NOT_PREPARED[] = "The statement is not prepared";
inline constexpr const char _ORVAN_ERR_CURS_NOT_QUERY[] = "The statement doesn't return a result-set";
inline constexpr const char _ORVAN_ERR_CURS_IS_QUERY[] = "The statement returns a result-set";
inline constexpr const char _ORVAN_ERR_CURS_BI_NOT_SUPP[] = "Bidirectional cursors not supported";
inline constexpr const char _ORVAN_ERR_CURS_NOT_PREPARED[] = "The cursor is not prepared";
inline constexpr const char _ORVAN_ERR_CURS_NOT_OPENED[] = "The cursor is not opened";
inline constexpr const char _ORVAN_ERR_CURS_READ_ONLY[] = "The cursor is read-only";
inline constexpr const char _ORVAN_ERR_CURS_MISSING_ROWID[] = "Cursor is missing rowid";
inline constexpr const char _ORVAN_ERR_FIELD_NOT_FOUND[] = "Field \"%s\" not found";
inline constexpr const char _ORVAN_ERR_PARAM_NOT_FOUND[] = "Host variable \"%s\" not found";
inline constexpr const char _ORVAN_ERR_BLOB_REQUIRED[] = "Field \"%s\" is not a blob";
inline constexpr const char _ORVAN_ERR_BLOB_STREAM_INVALID[] = "Not a valid stream parameter";
inline constexpr const char _ORVAN_ERR_BLOB_PICTURE_INVALID[] = "Not a valid picture parameter";
inline constexpr const char _ORVAN_TXT_TRUE[] = "True";
inline constexpr const char _ORVAN_TXT_FALSE[] = "False";

// One entry of the exported message table.
struct ORVAN_API TOrvanResourceString {
    const char* Ident;
    const char* Text;
};
// The core's message table in declaration order, for lookups by identifier.
ORVAN_API const std::vector<TOrvanResourceString>& OrvanBaseResourceStrings();
// The text stored under Ident, or nullptr for an unknown identifier.
ORVAN_API const char* OrvanLoadResString(const String& Ident);

// ---------------------------------------------------------------------------------------------
// Module routines

// Stand-in for a client-library entry point the loaded library lacks: raises EOrvanException with
// the _ORVAN_ERR_LIB_WRONG text and code 0, never returns.
[[noreturn]] ORVAN_API void OrvanDummyProc();
// The quiet placeholder: returns 0.
ORVAN_API int OrvanDummyProcNoExcept();

// OrvanDummyProcFor<F>() is an OrvanDummyProc with the signature of entry-point type F, so a missing
// entry point can be stored in its typed slot and still reports the missing function when called.
// Exported, so that each stand-in has one address in the whole program: AsaIsMissing compares with it.
template <class F> struct TOrvanDummyProc;
template <class R, class... A> struct ORVAN_API TOrvanDummyProc<R (*)(A...)> {
    static R Proc(A...) { OrvanDummyProc(); }
};
template <class F> constexpr F OrvanDummyProcFor() {
    return &TOrvanDummyProc<F>::Proc;
}

// Hands the exception being handled to the application's exception handler when one is installed,
// otherwise swallows it. Call only from inside a catch block.
ORVAN_API void OrvanApplicationHandleException(TObject* Sender);

} // namespace orvan
