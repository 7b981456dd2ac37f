// TAsaSQL, type mapping and binding: library type codes to column and variable definitions, host-variable
// sizes and codes by generation, input and output SQLDAs of prepared statements, and the session
// variables through which long host values travel to the server in 32765-byte chunks.
#include <algorithm>
#include <cstring>

#include "asa/AsaSQL.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/Format.h"

namespace orvan {

namespace {

// The longest string kept inline in a row; longer ones are long values read through a blob stream.
constexpr int MaxInlineString = 8192;
// A binary host variable: 16-bit length, then at most this many bytes.
constexpr int MaxBinaryData = static_cast<int>(AsaLongPieceSize) - 2;
constexpr int DateTimeSlot = static_cast<int>(sizeof(Tsqldatetime));

// The SQLVAR's name: up to the first zero or 30 characters (the length field is not consulted).
String SqlName(const Tsqlvar& Var) {
    // A 30-character name fills the array and leaves no room for a terminating zero, so the scan
    // is bounded by the array size.
    const std::size_t Len = strnlen(Var.sqlname.data, sizeof Var.sqlname.data);
    return AnsiToUtf8(std::string_view(Var.sqlname.data, Len));
}

// What one library type becomes: the component's type, the code and slot size to request from the
// library, and display facts. MapLibraryType fills it by position, so the order of the members
// matters. The defaults describe an unknown type with no slot.
struct TMapping {
    TOrvanFieldTypes DataType = ntUnknown;
    int ExtDataType = 0;
    int Size = 0;
    int DisplayLen = 0;
    int Precision = 0;
    int Decimals = 0;
};

// Chooses the host form for a described type. L is the described length as a signed 16-bit number,
// and LongSize becomes the slot size of values too long to be inline. A type without a case comes
// back as ntUnknown with size 0.
TMapping MapLibraryType(int Type, int L, int LongSize) {
    // A described length above 32767 reads as negative in 16 bits: such a value cannot be inline.
    const bool Long = L < 0 || L > MaxInlineString;
    switch (Type) {
    case DT_DATE:
        return {ntDate, DT_TIMESTAMP_STRUCT, DateTimeSlot, 10};
    case DT_TIME:
        return {ntTime, DT_TIMESTAMP_STRUCT, DateTimeSlot, 8};
    case DT_TIMESTAMP_STRUCT:
    case DT_TIMESTAMP:
        return {ntDateTime, DT_TIMESTAMP_STRUCT, DateTimeSlot, 19};
    case DT_VARCHAR:
    case DT_FIXCHAR:
    case DT_STRING:
        if (Long) return {ntMemo, DT_STRING, LongSize, 0};
        // The slot has one byte more than the text, for the terminating zero. A described length
        // of 8192 gives a slot of 8193 bytes; 8193 is already a memo.
        return {ntString, DT_STRING, L + 1, L};
    case DT_LONGVARCHAR:
        return {ntMemo, DT_STRING, LongSize, 0};
    case DT_DOUBLE:
    case DT_FLOAT:
        return {ntFloat, DT_DOUBLE, 8, 10};
    case DT_DECIMAL: {
        // For decimals the length is not a byte count: the low byte holds the precision and the
        // high byte the scale. L = 1043 (0x0413) gives precision 19 and scale 4, hence ntCurrency;
        // L = 522 (0x020A) gives 10 and 2, hence ntFloat.
        const int Precision = L & 0xFF;
        const int Scale = (L >> 8) & 0xFF;
        const bool Money = Scale == 4 && (Precision == 10 || Precision == 19 || Precision == 20);
        return {Money ? ntCurrency : ntFloat, DT_DOUBLE, 8, 10, Precision, Scale};
    }
    case DT_INT:
    case DT_SMALLINT:
    case DT_TINYINT:
    case DT_UNSSMALLINT:
        // The full range of each of these types, the unsigned 16-bit one included, fits a signed
        // 32-bit integer. DT_UNSINT does not and keeps its own code below.
        return {ntInteger, DT_INT, 4, 10};
    case DT_UNSINT:
        return {ntInteger, DT_UNSINT, 4, 10};
    case DT_BIGINT:
    case DT_UNSBIGINT:
        // Unsigned values also get the signed code here; BindOutVariables puts the unsigned one
        // back for output parameters.
        return {ntInt64, DT_BIGINT, 8, 10};
    case DT_BINARY:
        // A binary slot carries its 16-bit length in front: beyond a 32767-byte slot it is a long value.
        if (L < 0 || L > MaxBinaryData) return {ntBlob, DT_STRING, LongSize, 0};
        // Two bytes more than the data, for the length in front: the longest inline value, 32765
        // bytes, fills a slot of 32767.
        return {ntBinary, DT_BINARY, L + 2, L};
    case DT_LONGBINARY:
        return {ntBlob, DT_STRING, LongSize, 0};
    case DT_BIT:
        return {ntBoolean, DT_BIT, 1, 5};
    case DT_NSTRING:
    case DT_NFIXCHAR:
    case DT_NVARCHAR:
        if (Long) return {ntWideMemo, DT_NSTRING, LongSize, 0};
        // The length counts bytes, and a UTF-8 character takes up to four of them: L = 40 gives a
        // slot of 41 bytes and a display width of 10 characters.
        return {ntWideString, DT_NSTRING, L + 1, L / 4};
    case DT_LONGNVARCHAR:
        return {ntWideMemo, DT_NSTRING, LongSize, 0};
    default:
        return {};
    }
}

} // namespace

// Works in both directions: it adds a field definition from the described variable, then rewrites
// that variable in place with the type and size to be received. Whoever needs the type the server
// described must read it before this call, as BindOutVariables does.
void TAsaSQL::InternalInitFieldDef(TOrvanFieldDefs& Defs, bool MakeUnique, int LongSize, void* Descriptor,
                                   int Index) {
    auto* Sqlda = static_cast<Tsqlda*>(Descriptor);
    Tsqlvar& Var = Sqlda->sqlvar[Index];
    const bool Nulls = (Var.sqltype & DT_NULLS_ALLOWED) != 0;
    // The unsigned length is reread as signed, which is how MapLibraryType recognises an oversized
    // value: 40000 arrives there as -25536 and is mapped as long.
    const TMapping M =
        MapLibraryType(Var.sqltype & DT_TYPES, static_cast<std::int16_t>(Var.sqllen), LongSize);
#if defined(ORVAN_DRIVER_COPY)
    const String Name = AsaSession()->TranslateText(SqlName(Var), false);
#else
    const String Name = SqlName(Var);
#endif
    InternalAddFieldDef(Defs, MakeUnique, Name, M.DataType, M.ExtDataType, M.Size, M.DisplayLen,
                        M.Precision, M.Decimals, Nulls, kiRegularField);
    // The nullable bit was masked off for the mapping and has to be put back, because the new type
    // code replaces the whole field.
    Var.sqltype = static_cast<std::int16_t>(M.ExtDataType | (Nulls ? DT_NULLS_ALLOWED : 0));
    Var.sqllen = static_cast<std::uint16_t>(M.Size);
}

int TAsaSQL::InternalGetVariableLength(TOrvanFieldTypes DataType) {
    switch (DataType) {
    case ntString:
    case ntWideString:
        return MaxInlineString + 1;
    case ntInteger:
        return 4;
    case ntInt64:
    case ntFloat:
    case ntCurrency:
        return 8;
    case ntDate:
    case ntTime:
    case ntDateTime:
        return DateTimeSlot;
    case ntBoolean:
        return 1;
    case ntBinary:
    case ntMemo:
    case ntBlob:
    case ntWideMemo:
        return static_cast<int>(AsaLongPieceSize);
    default:
        return 0;
    }
}

// DataType is passed by reference because the answer may change it: national text falls back to
// its 8-bit counterpart when the library cannot take it, and the caller's type then agrees with
// the code returned.
int TAsaSQL::InternalGetVariableExtType(TOrvanFieldTypes& DataType) {
    switch (DataType) {
    case ntString:
    case ntMemo:
        return DT_STRING;
    case ntInteger:
        return DT_INT;
    case ntInt64:
        return DT_BIGINT;
    case ntFloat:
    case ntCurrency:
        return DT_DOUBLE;
    case ntDate:
    case ntTime:
    case ntDateTime:
        return DT_TIMESTAMP_STRUCT;
    case ntBoolean:
        return DT_BIT;
    case ntBinary:
    case ntBlob:
        return DT_BINARY;
    case ntWideString:
    case ntWideMemo:
        // National text travels as UTF-8 only from generation 10; older libraries get 8-bit text.
        InternalNeedLibrary();
        if (sql_lib_version >= 10) return DT_NSTRING;
        DataType = DataType == ntWideString ? ntString : ntMemo;
        return DT_STRING;
    default:
        return 0;
    }
}

int TAsaSQL::InternalGetValueExtType(const Variant& Value, TOrvanFieldTypes& DataType) {
    // An unsigned 64-bit value goes as UNSIGNED BIGINT, so that one beyond 2^63 - 1 keeps its value.
    if (DataType == ntInt64 && Value.VarType() == varUInt64) return DT_UNSBIGINT;
    return InternalGetVariableExtType(DataType);
}

bool TAsaSQL::InternalBindOpenVariables(TStringList& BlobVariables) {
    // BindVariables overwrites the descriptor pointer without freeing what it held, so the
    // previous one must be released first. A bind that fails after allocating leaves its
    // descriptor here, to be freed by the next call.
    if (sqlda_openbind) free_sqlda(sqlda_openbind);
    sqlda_openbind = nullptr;
    const bool Bound = BindVariables(stmt_open, FVariablesQuery, sqlda_openbind, &BlobVariables);
    FVariablesQuery.SetIsBound(Bound);
    return Bound;
}

bool TAsaSQL::InternalBindExecVariables(TStringList& BlobVariables) {
    if (sqlda_execbind) free_sqlda(sqlda_execbind);
    sqlda_execbind = nullptr;
    if (sqlda_execbindout) free_sqlda(sqlda_execbindout);
    sqlda_execbindout = nullptr;
    // Inputs come first, and outputs are described only if they succeed. Both sets of variables
    // then carry the same bound state, so neither counts as bound when the other failed.
    bool Bound = BindVariables(stmt_exec, FVariablesExecIn, sqlda_execbind, &BlobVariables);
    if (Bound) Bound = BindOutVariables(stmt_exec, FVariablesExecOut, sqlda_execbindout);
    FVariablesExecIn.SetIsBound(Bound);
    FVariablesExecOut.SetIsBound(Bound);
    return Bound;
}

bool TAsaSQL::InternalBindVariables(void* Statement, TOrvanVariableDefs& Variables, void*& Descriptor,
                                    TStringList* BlobVariables) {
    auto* Sqlda = static_cast<Tsqlda*>(Descriptor);
    const bool Result =
        BindVariables(*static_cast<std::int16_t*>(Statement), Variables, Sqlda, BlobVariables);
    // Written back on failure too: the pointer passed in may have been replaced by a new
    // allocation, which the caller must be able to free.
    Descriptor = Sqlda;
    return Result;
}

bool TAsaSQL::InternalBindOutVariables(void* Statement, TOrvanVariableDefs& Variables, void*& Descriptor,
                                       TStringList*) {
    auto* Sqlda = static_cast<Tsqlda*>(Descriptor);
    const bool Result = BindOutVariables(*static_cast<std::int16_t*>(Statement), Variables, Sqlda);
    Descriptor = Sqlda;
    return Result;
}

// Describes the input places twice: into an empty descriptor to learn their number, then into one
// with that many variables. Each place is then pointed at its value in the buffer of Variables, so
// that buffer must stay where it is until the statement has run. On success the caller owns Sqlda;
// on failure it may be null or still allocated.
bool TAsaSQL::BindVariables(std::int16_t& Number, TOrvanVariableDefs& Variables, Tsqlda*& Sqlda,
                            TStringList* BlobVariables) {
    Sqlda = alloc_sqlda(0);
    if (!Sqlda) return false;
    Dbpp(dbpp_describe, nullptr, ModuleArg(), &Number, Sqlda, SQL_DESCRIBE_INPUT);
    if (!CheckHere()) return false;
    const int n = std::max<int>(Sqlda->sqld, 0);
    free_sqlda(Sqlda);
    Sqlda = alloc_sqlda(static_cast<std::uint32_t>(n));
    if (!Sqlda) return false;
    Dbpp(dbpp_describe, nullptr, ModuleArg(), &Number, Sqlda, SQL_DESCRIBE_INPUT);

    std::uint8_t* Data = Variables.Buffer();
    int k = 0;
    // i counts the statement's places and k the definitions; they part at output-only arguments,
    // which use up no definition. With places OUT, IN, IN and two definitions, place 1 takes
    // definition 0 and place 2 takes definition 1.
    for (int i = 0; i < n && i < Sqlda->sqln; ++i) {
        Tsqlvar& Var = Sqlda->sqlvar[i];
        std::int16_t Ignored = 0;
        std::int16_t& Indicator = Var.sqlind ? *Var.sqlind : Ignored;
        // DESCRIBE leaves the direction flags in the indicator itself, so they must be copied
        // before it is overwritten with 0 or -1. An in-out argument has both flags set and is
        // bound like an input.
        const auto Flags = static_cast<std::uint16_t>(Indicator);
        if ((Flags & DT_PROCEDURE_OUT) && !(Flags & DT_PROCEDURE_IN)) {
            // An output-only procedure argument takes no host variable: it is sent as NULL.
            Indicator = -1;
            continue;
        }
        TOrvanFieldDef* Def = k < Variables.Count() ? Variables.Items(k) : nullptr;
        ++k;
        if (!Def) {
            // No value left for this place: the statement is given only the places before it, and
            // the server answers "not enough values for host variables". Sending NULL instead would
            // run the statement with a value nobody gave.
            Sqlda->sqld = static_cast<std::int16_t>(i);
            break;
        }
        Def->SetName(SqlName(Var));
        const TOrvanFieldTypes Type = Def->DataType();
        if (Type == ntUnknown) {
            Indicator = -1;
        } else if (OrvanIsBlobType(Type)) {
            // InternalLocalExecute passes no list. The statement that fills a session variable is
            // itself bound through this method, and with a list it could start creating variables
            // of its own.
            if (BlobVariables) {
                const String Name = Format("blobparam%d", {i + 1});
                Def->SetAnsiName(Utf8ToAnsi(Name));
                if (InternalCreateBlobVariable(Name, Data, Def->Size())) {
                    // Recorded once the variable exists and is filled; InternalDropBlobVariables
                    // later drops exactly the names in this list.
                    BlobVariables->Add(Name);
                    Var.sqltype = DT_VARIABLE;
                    // For DT_VARIABLE the data pointer leads to the variable's name, not its
                    // value. The text belongs to Def, whose name must not change while the
                    // descriptor is in use.
                    Var.sqldata = const_cast<char*>(Def->AnsiName().c_str());
                }
            }
            Indicator = 0;
        } else {
            Var.sqltype = static_cast<std::int16_t>(Def->ExtDataType() & ~DT_NULLS_ALLOWED);
            Var.sqllen = static_cast<std::uint16_t>(Def->Size());
            Var.sqldata = Data;
            Indicator = 0;
        }
        // The step is taken for NULL and long values as well, since their definitions occupy room
        // in the buffer too. Sizes 4, 9 and 8 put the values at offsets 0, 4 and 13.
        if (Data) Data += Def->Size();
    }
    return true;
}

bool TAsaSQL::BindOutVariables(std::int16_t& Number, TOrvanVariableDefs& Variables, Tsqlda*& Sqlda) {
    Sqlda = alloc_sqlda(0);
    if (!Sqlda) return false;
    Dbpp(dbpp_describe, nullptr, ModuleArg(), &Number, Sqlda, SQL_DESCRIBE_OUTPUT);
    if (!CheckHere()) return false;
    const int n = Sqlda->sqld;
    free_sqlda(Sqlda);
    Sqlda = nullptr;
    // A statement without output is a success with a null descriptor, not a failure.
    if (n <= 0) return true;
    Sqlda = alloc_sqlda(static_cast<std::uint32_t>(n));
    if (!Sqlda) return false;
    Dbpp(dbpp_describe, nullptr, ModuleArg(), &Number, Sqlda, SQL_DESCRIBE_OUTPUT);
    // Definitions from an earlier bind must go first: the loops below rely on definition i
    // belonging to described variable i.
    Variables.Clear();
    const int Described = std::min<int>(n, Sqlda->sqln);
    for (int i = 0; i < Described; ++i) {
        // Has to be read before InternalInitFieldDef, which replaces the described type with
        // DT_BIGINT.
        const bool Unsigned64 = (Sqlda->sqlvar[i].sqltype & DT_TYPES) == DT_UNSBIGINT;
        InternalInitFieldDef(Variables, false, static_cast<int>(AsaLongPieceSize), Sqlda, i);
        if (Unsigned64 && Variables.Items(i)) {
            // Received in its own form, as a fetched column is: a value above the signed 64-bit range
            // arrives as what it is instead of failing the statement.
            Sqlda->sqlvar[i].sqltype =
                static_cast<std::int16_t>(DT_UNSBIGINT | (Sqlda->sqlvar[i].sqltype & DT_NULLS_ALLOWED));
            SetFieldDefTypes(*Variables.Items(i), ntInt64, DT_UNSBIGINT);
        }
    }
    // Addresses are handed out in a second pass because the buffer can be sized only when all
    // definitions are known.
    Variables.SetBufSize(Variables.Size());
    std::uint8_t* Data = Variables.Buffer();
    for (int i = 0; i < Described; ++i) {
        TOrvanFieldDef* Def = Variables.Items(i);
        if (!Def) continue;
        Sqlda->sqlvar[i].sqldata = Data;
        if (Data) Data += Def->Size();
    }
    return true;
}

// Runs a helper statement apart from the component's own ones. With Null for Values it is executed
// immediately; otherwise it is prepared under a number from the session's pool, bound, executed
// and dropped again.
bool TAsaSQL::InternalLocalExecute(const String& SQL, const Variant& Values) {
    if (Values.IsNull()) {
        AnsiString Text = Utf8ToAnsi(SQL);
        Dbpp(dbpp_execute_imm, Text.data(), static_cast<std::uint16_t>(2));
        return CheckHere();
    }
    TAsaStatementPool* Pool = AsaSession()->StatementPool();
    auto Number = static_cast<std::int16_t>(Pool->Next());
    PrepareInto(Number, SQL);
    if (!CheckHere()) return false;
    Pool->Use(Number);
    TOrvanVariableDefs Temporary;
    Tsqlda* In = nullptr;
    bool Result = false;
    // Shared by the normal and the exception path, so the statement is dropped and the descriptor
    // freed either way. Temporary is declared outside the try block because the descriptor points
    // into its buffer during execution.
    auto Release = [&] {
        InternalDropStatement(Number);
        if (In) free_sqlda(In);
        In = nullptr;
    };
    try {
        InternalSetVariables(Values, Temporary);
        if (BindVariables(Number, Temporary, In, nullptr)) {
            Dbpp(dbpp_execute_into, nullptr, ModuleArg(), &Number, In, static_cast<Tsqlda*>(nullptr));
            Result = CheckHere();
        }
    } catch (...) {
        Release();
        throw;
    }
    Release();
    return Result;
}

// Creates a session variable on the server, sets it to an empty string and appends the value piece
// by piece through the host variable blob_host. A null Buffer leaves it empty.
bool TAsaSQL::InternalCreateBlobVariable(const String& Name, const std::uint8_t* Buffer, int Size) {
    if (!InternalLocalExecute(Format("create variable %s long binary", {Name}), Null())) return false;
    if (!InternalLocalExecute(Format("set %s=''", {Name}), Null())) return false;
    if (Buffer) {
        const String Append = Format("set %s=%s || :blob_host", {Name, Name});
        int Position = 0;
        do {
            // A piece is limited to what one binary host variable can carry: 70000 bytes go as
            // 32765, 32765 and 4470. The loop tests its condition at the end, so a Size of 0 still
            // sends one empty piece.
            const int Chunk = std::min(Size - Position, MaxBinaryData);
            Variant Values =
                VarArrayOf({Variant::FromBytes(Buffer + Position, static_cast<std::size_t>(Chunk))});
            // An empty chunk would make a Null byte array (no host variable at all): send an empty one.
            if (Chunk == 0) Values = VarArrayOf({Variant::FromBytes(TBytes{})});
            InternalLocalExecute(Append, Values);
            Position += Chunk;
        } while (Position < Size && LastErrorCode() >= 0);
    }
    return LastErrorCode() == 0;
}

void TAsaSQL::InternalDropBlobVariables(TStringList* BlobVariables) {
    if (!BlobVariables) return;
    for (int i = 0; i < BlobVariables->Count(); ++i)
        InternalLocalExecute(Format("drop variable %s", {BlobVariables->Strings(i)}), Null());
}

} // namespace orvan
