// The statement tests' own driver over fixed in-memory results (see sql_TestDriver.h).
#include "sql_TestDriver.h"

#include <algorithm>
#include <cstring>

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Library.h"

using namespace orvan;

namespace stmttest {

// ---------------------------------------------------------------------------------------------
// Session

TStmtSession::TStmtSession(TLog& Log) : TOrvanSession(nullptr), FLog(Log) {
    // The C mathematics library on Linux stands in for a database client: it can really be loaded
    // and exports functions that can be looked up.
    SetLibraryFile("libm.so.6");
}

TStmtSession::~TStmtSession() {
    // Called while the object is still a TStmtSession. Once this body ends, virtual calls no
    // longer reach the overrides of this class.
    Destroying();
}

// The outcome is set beforehand through PendingCode and PendingMessage; the arguments other than
// RaiseError are ignored. A negative code is an error, zero and above is success. Both values are
// stored as the last error before the decision, so a caller that asked for no exception can still
// read them.
bool TStmtSession::Check(void*, int, int, bool RaiseError) {
    SetLastErrorCode(PendingCode);
    SetLastError(PendingMessage);
    if (PendingCode < 0) {
        if (RaiseError) RaiseLastError(EOrvanExceptionClass(), PendingMessage, PendingCode);
        return false;
    }
    return true;
}

// Puts the saved error back as the last one, then judges it by the same rule as Check: a negative
// code fails, and raises only on request.
bool TStmtSession::CheckPopError(bool RaiseError) {
    SetLastError(SavedLastError());
    SetLastErrorCode(SavedLastErrorCode());
    if (SavedLastErrorCode() < 0 && RaiseError)
        RaiseLastError(EOrvanExceptionClass(), SavedLastError(), SavedLastErrorCode());
    return SavedLastErrorCode() >= 0;
}

void TStmtSession::InternalLoadLibraryProcs() {
    FLog.push_back("Session.LoadLibraryProcs");
    // The typed pointer must match the real signature of cos, because the cast from a raw address
    // checks nothing.
    Cos = GetProcAddressAs<double (*)(double)>(LibraryHandle(), "cos");
}

void TStmtSession::InternalOpenDatabase(void*& Handle) {
    FLog.push_back("OpenDatabase");
    // There is no connection to open, so the session's own address serves as a handle that is not
    // null. It owns nothing and must not be freed.
    Handle = this;
}

// ---------------------------------------------------------------------------------------------
// Statement

TStmtSQL::TStmtSQL(TLog& Log, TComponent* AOwner) : TOrvanSQL(AOwner), FLog(Log) {}

TStmtSQL::~TStmtSQL() {
    // As in the session, this has to run before the derived part is gone.
    Destroying();
}

void TStmtSQL::InternalLoadLibraryProcs() {
    // Resolved from the session's loaded library, as a real driver resolves its entry points.
    auto* Sin = GetProcAddress(GetSession()->LibraryHandle(), "sin");
    // A failed lookup shows up as a different log entry instead of an error, so a test can tell
    // whether the session's library was loaded first.
    FLog.push_back(Sin ? "LoadLibraryProcs" : "LoadLibraryProcs(missing)");
}

// Prepares for opening first and for executing only if that succeeded. The second call names the
// base class on purpose: going through the override would count and log a second preparation.
bool TStmtSQL::InternalPrepare(const String& SQL) {
    return InternalPrepareOpen(SQL) && TOrvanSQL::InternalPrepareExecute(SQL);
}

// The library comes first, then the attempt is counted and logged, so a refused statement is
// recorded too. An SQL text without an entry in Results is still prepared, just without columns.
// AfterPrepare fires once the base has finished, whatever the base returned.
bool TStmtSQL::InternalPrepareOpen(const String& SQL) {
    InternalNeedLibrary();
    ++PrepareCalls;
    FLog.push_back("PrepareOpen:" + SQL);
    // Tests for a prefix: "FAIL now" is refused, "select FAIL" is not.
    if (SQL.rfind("FAIL", 0) == 0) return false;
    auto It = Results.find(SQL);
    // Points into Results and does not copy, so the entry has to stay in place while the statement
    // is prepared. It must be set before the description below, which reads the columns through
    // it.
    FResult = It == Results.end() ? nullptr : &It->second;
    if (FResult && !FResult->Columns.empty() && !InternalDescribePrepare()) return false;
    const bool Ok = TOrvanSQL::InternalPrepareOpen(SQL);
    DoEvent(AfterPrepare());
    return Ok;
}

// Turns the columns of the result into field definitions, sizes and allocates the buffers from
// them, and creates a stream for each blob column. It runs again on each preparation, hence the
// clearing of the old definitions and streams.
bool TStmtSQL::InternalDescribePrepare() {
    FieldDefs().Clear();
    int Record = 0;
    for (const TMemColumn& C : FResult->Columns) {
        // A blob column declared with size 0 gets BlobSize() + 4 bytes in the record; a column
        // with a size of its own keeps it.
        const int Size = C.Size == 0 && OrvanIsBlobType(C.Type) ? BlobSize() + 4 : C.Size;
        // 628 marks wide text, and TStmtBlobStream::IsWideMemo tests for this very number, so the
        // two places have to agree.
        const int Ext = C.Type == ntWideMemo || C.Type == ntWideString ? 628 : 460;
        InternalAddFieldDef(FieldDefs(), true, C.Name, C.Type, Ext, Size, Size, 0, 0, true, C.Key);
        Record += Size;
    }
    // Both sizes must be known before the buffers are allocated. Null indicators take two bytes
    // per column, so three columns need 6 bytes per row.
    SetRecordSize(Record);
    SetNullsBufSize(2 * static_cast<int>(FResult->Columns.size()));
    SetFetchCount(MaxFetchCount());
    InternalAllocOpenBuffer();
    // Streams of an earlier preparation go first, otherwise a column that kept its name would be
    // registered twice.
    BlobManager().Clear();
    for (int I = 0; I < FieldDefs().Count(); ++I)
        if (OrvanIsBlobType(FieldDefs().Items(I)->DataType()))
            InternalCreateBlobStream(FieldDefs().Items(I)->Name());
    return true;
}

bool TStmtSQL::InternalBindOpenVariables(TStringList&) {
    ++BindCalls;
    FLog.push_back("BindOpen");
    // The fixed results do not depend on variable values, so binding consists of the mark and the
    // count.
    VariablesQuery().SetIsBound(true);
    return true;
}

// The log entry and the BeforeOpen event come before the base opens, so a handler runs while the
// statement is not open yet.
bool TStmtSQL::InternalOpen(bool ReadOnly, TStringList& BlobVariables) {
    FLog.push_back(ReadOnly ? "Open(read)" : "Open(write)");
    DoEvent(BeforeOpen());
    return TOrvanSQL::InternalOpen(ReadOnly, BlobVariables);
}

void TStmtSQL::InternalClose() {
    if (Opened() && ThrowOnClose) OrvanDummyProc();
    // Closing a statement that is not open leaves no entry in the log, yet the base is still
    // called.
    if (Opened()) FLog.push_back("Close");
    TOrvanSQL::InternalClose();
}

void TStmtSQL::InternalUnprepareOpen() {
    FLog.push_back("UnprepareOpen");
    // From here on CurrentValue finds no result and returns null, so a stream can no longer load a
    // value.
    FResult = nullptr;
    TOrvanSQL::InternalUnprepareOpen();
}

// Unlike the preparation for opening, this looks up no result and describes no columns. Refusal by
// prefix, counting and logging are the same.
bool TStmtSQL::InternalPrepareExecute(const String& SQL) {
    InternalNeedLibrary();
    ++PrepareCalls;
    FLog.push_back("PrepareExecute:" + SQL);
    if (SQL.rfind("FAIL", 0) == 0) return false;
    return TOrvanSQL::InternalPrepareExecute(SQL);
}

bool TStmtSQL::InternalBindExecVariables(TStringList&) {
    ++BindCalls;
    FLog.push_back("BindExec");
    VariablesExecIn().SetIsBound(true);
    VariablesExecOut().SetIsBound(true);
    return true;
}

// Reads the input variables back out of their buffer, so Executed shows what a database would have
// received rather than what the test assigned. Passing no stream makes GetFieldData take long
// values from the slot itself. The list is emptied first and therefore holds the latest execution
// only.
bool TStmtSQL::InternalExecute(TStringList&) {
    FLog.push_back("Execute");
    Executed.clear();
    TOrvanVariableDefs& In = VariablesExecIn();
    for (int I = 0; I < In.Count(); ++I) {
        const TOrvanFieldDef* D = In.Items(I);
        Executed.push_back(GetFieldData(In.Buffer(), D->Offset(), D->Size(), D->DataType(), nullptr));
    }
    return true;
}

void TStmtSQL::InternalUnprepareExecute() {
    FLog.push_back("UnprepareExecute");
    TOrvanSQL::InternalUnprepareExecute();
}

// Gives the bytes a variable occupies in the buffer, and must match what GetFieldData and
// PutFieldData read and write there. The string slot includes the terminator and the binary slot
// its two length bytes, so both hold a little less than their size. Types not listed get no room.
int TStmtSQL::InternalGetVariableLength(TOrvanFieldTypes DataType) {
    switch (DataType) {
    case ntString:
    case ntWideString:
        return StringSlot;
    case ntInteger:
        return 4;
    case ntInt64:
    case ntFloat:
    case ntCurrency:
    case ntDate:
    case ntTime:
    case ntDateTime:
        return 8;
    case ntBoolean:
        return 1;
    case ntBinary:
    case ntMemo:
    case ntBlob:
    case ntWideMemo:
        return LongSlot;
    default:
        return 0;
    }
}

// The type is passed by reference and may be replaced by its narrow counterpart. This happens
// before the result is computed, so the returned number belongs to the type the caller ends up
// with.
int TStmtSQL::InternalGetVariableExtType(TOrvanFieldTypes& DataType) {
    if (WideAsString && DataType == ntWideString) DataType = ntString;
    if (WideAsString && DataType == ntWideMemo) DataType = ntMemo;
    return 400 + static_cast<int>(DataType);
}

// --- fetching ----------------------------------------------------------------------------------

int TStmtSQL::FetchBlock(int Start) {
    ++FetchCalls;
    ClearFetchBlock();
    FBlockStart = Start;
    const int Total = FResult ? static_cast<int>(FResult->Rows.size()) : 0;
    const int Rows = std::clamp(Total - Start, 0, FetchCount());
    for (int R = 0; R < Rows; ++R) {
        std::uint8_t* Row = Buffer() + static_cast<std::size_t>(R) * RecordSize();
        std::uint8_t* Nulls = NullsBuffer() + static_cast<std::size_t>(R) * NullsBufSize();
        for (int C = 0; C < FieldDefs().Count(); ++C) {
            const TOrvanFieldDef* D = FieldDefs().Items(C);
            const Variant& V =
                FResult->Rows[static_cast<std::size_t>(Start + R)][static_cast<std::size_t>(C)];
            PutNullIndicator(Nulls, C, V.IsNull());
            // Blobs get their null indicator here but no data; their stream fetches the value when
            // it is first asked for.
            if (!V.IsNull() && !OrvanIsBlobType(D->DataType()))
                PutFieldData(Row, D->Offset(), D->Size(), D->DataType(), V, nullptr);
        }
    }
    SetFetchedRows(Rows);
    SetFetchPos(0);
    return Rows;
}

// Makes the row at the fetch position the current one. The old buffers receive the same bytes, so
// current and old values agree until a field is changed. The streams are emptied last: one that
// still held the previous row's bytes would pass them off as this row's value.
void TStmtSQL::ConvertFetched() {
    if (RowBytes() > 0) {
        std::memcpy(CurrBuffer(), Buffer() + static_cast<std::size_t>(FetchPos()) * RecordSize(), RowBytes());
        std::memcpy(OldBuffer(), CurrBuffer(), RowBytes());
    }
    if (NullAreaBytes() > 0) {
        std::memcpy(CurrNullsBuffer(), NullsBuffer() + static_cast<std::size_t>(FetchPos()) * NullsBufSize(),
                    NullAreaBytes());
        std::memcpy(OldNullsBuffer(), CurrNullsBuffer(), NullAreaBytes());
    }
    BlobManager().ClearBlobs();
}

// For an empty result both ends are reported at once and the row position is -1; otherwise the
// cursor stands on row 0.
bool TStmtSQL::InternalFetchFirst() {
    FLog.push_back("FetchFirst");
    const int Rows = FetchBlock(0);
    SetBof(Rows == 0);
    SetEof(Rows == 0);
    SetRowPos(Rows > 0 ? 0 : -1);
    ConvertFetched();
    return Rows > 0;
}

// Steps within the block while it has rows left, and fetches the next block otherwise. With three
// rows and a fetch count of 2, the step from row 1 loads a block at row 2. The step after that
// finds nothing, sets Eof and returns false.
bool TStmtSQL::InternalFetchNext() {
    FLog.push_back("FetchNext");
    if (FetchPos() < FetchedRows() - 1) {
        SetFetchPos(FetchPos() + 1);
        SetRowPos(RowPos() + 1);
        ConvertFetched();
        return true;
    }
    const int Rows = FetchBlock(RowPos() + 1);
    // Has to look at Eof before it is updated. The first step past the end moves the position from
    // the last row to the one behind it; later attempts leave it there.
    if (!Eof()) SetRowPos(RowPos() + 1);
    SetEof(Rows == 0);
    if (Rows > 0) SetBof(false);
    ConvertFetched();
    return Rows > 0;
}

// Declaring the block empty makes the next InternalFetchNext fetch anew at RowPos() + 1. With -1
// that is row 0.
bool TStmtSQL::InternalMoveToFirst() {
    SetFetchPos(0);
    SetFetchedRows(0);
    ConvertFetched();
    SetRowPos(-1);
    return true;
}

bool TStmtSQL::InternalMoveToLast() {
    SetFetchPos(0);
    SetFetchedRows(0);
    ConvertFetched();
    SetRowPos(RowCount());
    return true;
}

// The next fetch begins one row after the given position, so 5 leads to row 6.
bool TStmtSQL::InternalMoveTo(int ARowPos) {
    SetFetchPos(0);
    SetFetchedRows(0);
    ConvertFetched();
    SetRowPos(ARowPos);
    return true;
}

bool TStmtSQL::First() {
    RequireOpened();
    return InternalFetchFirst();
}
bool TStmtSQL::Next() {
    RequireOpened();
    return InternalFetchNext();
}
// This driver only moves forward: Last and Prev check that the statement is open and report
// failure.
bool TStmtSQL::Last() {
    RequireOpened();
    return false;
}
// Fetches nothing and only tells whether the current block contains a row.
bool TStmtSQL::Curr() {
    RequireOpened();
    return FetchedRows() > 0;
}
bool TStmtSQL::Prev() {
    RequireOpened();
    return false;
}
// Modify, Append and Delete leave a log entry and report success; the rows in Results stay as they
// are.
bool TStmtSQL::Modify() {
    FLog.push_back("Modify");
    return true;
}
bool TStmtSQL::Append() {
    FLog.push_back("Append");
    return true;
}
bool TStmtSQL::Delete() {
    FLog.push_back("Delete");
    return true;
}

// The new stream registers with the manager, which owns it, so the caller must not delete the
// pointer.
TOrvanBlobStream* TStmtSQL::InternalCreateBlobStream(const String& FieldName) {
    return BlobManager().NewBlob<TStmtBlobStream>(FieldName);
}

// Adds the block's start to the position within it to find the row in the result. The pointer
// refers to the result itself. Null means there is no such value; that includes column -1, which a
// stream gets as its number when its name matches no column.
const Variant* TStmtSQL::CurrentValue(int Col) const {
    if (!FResult || FetchedRows() == 0) return nullptr;
    const int Row = FBlockStart + FetchPos();
    if (Row < 0 || Row >= static_cast<int>(FResult->Rows.size()) || Col < 0 ||
        Col >= static_cast<int>(FResult->Columns.size()))
        return nullptr;
    return &FResult->Rows[static_cast<std::size_t>(Row)][static_cast<std::size_t>(Col)];
}

// --- slots -------------------------------------------------------------------------------------

namespace {
// Fields are packed without padding, so a number may start at any offset, such as a double right
// after a one-byte boolean. Copying the bytes avoids a misaligned access.
template <class T> T Load(const std::uint8_t* P) {
    T V;
    std::memcpy(&V, P, sizeof V);
    return V;
}
// A slot too small for the type is left untouched, since half a number would be worse and a full
// one would overwrite the next field.
template <class T> void Store(std::uint8_t* P, int Size, T V) {
    if (Size >= static_cast<int>(sizeof V)) std::memcpy(P, &V, sizeof V);
}
// Reads from the beginning whatever the position was. GetBlobSize may load the value first, and
// the result is cut to what Read delivered. For wide text these are UTF-16 bytes.
TBytes ReadAll(TOrvanBlobStream& S) {
    S.SetPosition(0);
    TBytes B(static_cast<std::size_t>(std::max(S.GetBlobSize(), 0)));
    if (!B.empty()) B.resize(static_cast<std::size_t>(S.Read(B.data(), static_cast<std::int64_t>(B.size()))));
    return B;
}
} // namespace

Variant TStmtSQL::GetFieldData(const std::uint8_t* Buffer, int Offset, int Size, TOrvanFieldTypes DataType,
                               TOrvanBlobStream* Stream) {
    const std::uint8_t* P = Buffer ? Buffer + Offset : nullptr;
    switch (DataType) {
    case ntString:
    case ntWideString: {
        const auto* C = reinterpret_cast<const char*>(P);
        // Limited by the slot size, because text that fills the slot has no terminator to stop at.
        const std::size_t Len = strnlen(C, static_cast<std::size_t>(Size));
        return Variant(DataType == ntString ? AnsiToUtf8(std::string_view(C, Len)) : String(C, Len));
    }
    case ntInteger:
        return Variant(Load<std::int32_t>(P));
    case ntInt64:
        return Variant(Load<std::int64_t>(P));
    case ntFloat:
    case ntCurrency:
        return Variant(Load<double>(P));
    case ntDate:
    case ntTime:
    case ntDateTime:
        return Variant::FromDateTime(Load<double>(P));
    case ntBoolean:
        return Variant(P[0] != 0);
    // The first two bytes hold the length. It is capped at the room behind them: in a slot of 10
    // bytes a stored length of 20 yields 8.
    case ntBinary:
        return Variant::FromBytes(P + 2,
                                  static_cast<std::size_t>(std::min<int>(Load<std::uint16_t>(P), Size - 2)));
    case ntMemo:
    case ntBlob:
    case ntWideMemo: {
        if (!Stream) {
            // Without a stream (host variables) the slot holds the value itself: 8-bit text,
            // UTF-8 or bytes, up to a terminator or the slot's end.
            if (DataType == ntBlob) return Variant::FromBytes(P, static_cast<std::size_t>(Size));
            const auto* C = reinterpret_cast<const char*>(P);
            const std::string_view Text(C, strnlen(C, static_cast<std::size_t>(Size)));
            return Variant(DataType == ntMemo ? AnsiToUtf8(Text) : String(Text));
        }
        const TBytes B = ReadAll(*Stream);
        if (DataType == ntBlob) return Variant::FromBytes(B);
        if (DataType == ntMemo)
            return Variant(AnsiToUtf8(std::string_view(reinterpret_cast<const char*>(B.data()), B.size())));
        std::u16string W(B.size() / 2, u'\0');
        std::memcpy(W.data(), B.data(), W.size() * 2);
        return Variant(Utf16ToUtf8(W));
    }
    default:
        return Null();
    }
}

void TStmtSQL::PutFieldData(std::uint8_t* Buffer, int Offset, int Size, TOrvanFieldTypes DataType,
                            const Variant& Value, TOrvanBlobStream* Stream) {
    std::uint8_t* P = Buffer ? Buffer + Offset : nullptr;
    switch (DataType) {
    case ntString:
    case ntWideString: {
        const String S = DataType == ntString ? Utf8ToAnsi(SetVarToStr(Value)) : SetVarToStr(Value);
        if (Size < 1) return;
        // One byte is kept for the terminator: with size 5, "abcdefg" is stored as "abcd" and a
        // zero.
        const std::size_t N = std::min(S.size(), static_cast<std::size_t>(Size - 1));
        std::memcpy(P, S.data(), N);
        P[N] = 0;
        return;
    }
    case ntInteger:
        Store<std::int32_t>(P, Size, SetVarToInt(Value));
        return;
    case ntInt64:
        Store<std::int64_t>(P, Size, SetVarToInt64(Value));
        return;
    case ntFloat:
    case ntCurrency:
        Store<double>(P, Size, SetVarToFloat(Value));
        return;
    case ntDate:
    case ntTime:
    case ntDateTime:
        Store<double>(P, Size, SetVarToDateTime(Value));
        return;
    case ntBoolean:
        if (Size >= 1) P[0] = SetVarToBoolean(Value) ? 1 : 0;
        return;
    case ntBinary: {
        // Anything but a byte array is ignored and leaves the slot as it was.
        if (Value.VarType() != (varArray | varByte) || Size < 2) return;
        const TBytes B = Value.AsBytes();
        const auto N =
            static_cast<std::uint16_t>(std::min<std::size_t>(B.size(), static_cast<std::size_t>(Size - 2)));
        Store<std::uint16_t>(P, Size, N);
        if (N > 0) std::memcpy(P + 2, B.data(), N);
        return;
    }
    case ntMemo:
    case ntBlob:
    case ntWideMemo: {
        TBytes Bytes;
        if (DataType == ntBlob) {
            if (Value.VarType() != (varArray | varByte)) return;
            Bytes = Value.AsBytes();
        } else if (DataType == ntWideMemo && !Stream) {
            const String U = Value.AsString();
            Bytes.assign(U.begin(), U.end());
        } else if (DataType == ntWideMemo) {
            // A wide stream converts from UTF-16 itself, so it has to be given UTF-16. Without a
            // stream the slot takes UTF-8, which is also what GetFieldData expects there.
            const std::u16string W = Value.AsUnicodeString();
            Bytes.resize(W.size() * 2);
            if (!W.empty()) std::memcpy(Bytes.data(), W.data(), Bytes.size());
        } else {
            const AnsiString A = Utf8ToAnsi(Value.AsString());
            Bytes.assign(A.begin(), A.end());
        }
        if (Stream) {
            // Clearing first sets the position to 0 and removes the old value, of which a longer
            // one would otherwise keep its tail. An empty value therefore ends as NULL and not
            // dirty, because writing nothing changes nothing.
            Stream->Clear();
            Stream->Write(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
        } else if (P && Size > 0) {
            std::memcpy(P, Bytes.data(), std::min(Bytes.size(), static_cast<std::size_t>(Size)));
        }
        return;
    }
    default:
        return;
    }
}

// Indicators are signed 16-bit numbers, so column 2 has bytes 4 and 5. Only -1 means NULL.
bool TStmtSQL::GetNullIndicator(const std::uint8_t* ABuffer, int FieldNo) {
    return Load<std::int16_t>(ABuffer + 2 * FieldNo) == -1;
}

void TStmtSQL::PutNullIndicator(std::uint8_t* ABuffer, int FieldNo, bool IsNull) {
    Store<std::int16_t>(ABuffer + 2 * FieldNo, 2, static_cast<std::int16_t>(IsNull ? -1 : 0));
}

// ---------------------------------------------------------------------------------------------
// Blob stream

bool TStmtBlobStream::IsWideMemo() {
    return FieldExtType() == 628;
}

// Brings the current row's value into the buffer. Clear leaves the stream NULL, which already is
// the right result if there is no value. Byte arrays are taken as they are, other values as UTF-8
// text. The call is counted even when nothing is found.
void TStmtBlobStream::Load() {
    auto* SQL = Manager() ? dynamic_cast<TStmtSQL*>(Manager()->SQL()) : nullptr;
    const Variant* V = SQL ? SQL->CurrentValue(FieldNo()) : nullptr;
    Clear();
    if (SQL) ++SQL->LoadCalls;
    if (!V || V->IsNull()) return;
    const String Held = V->VarType() == (varArray | varByte) ? String() : V->AsString();
    TBytes B = V->VarType() == (varArray | varByte) ? V->AsBytes() : TBytes(Held.begin(), Held.end());
    // Taken before B is moved from, after which its size could no longer be relied on.
    const int N = static_cast<int>(B.size());
    SetBlobBuf(std::move(B), N);
    // A value of zero bytes counts as NULL in this driver.
    SetIsNull(N == 0);
}

int TStmtBlobStream::GetBlobSize() {
    const int Base = TOrvanBlobStream::GetBlobSize();
    if (Base > 0 || IsDirty()) return Base;
    Load();
    if (!IsWideMemo()) return BlobSize();
    const std::string_view U(reinterpret_cast<const char*>(BlobBuf()), static_cast<std::size_t>(BlobSize()));
    return static_cast<int>(Utf16Length(U) * 2);
}

// Loads on the first read by asking for the size, unless the stream was written to. Nothing is
// copied for a count of 0 or less, a negative position or one at or past the end, and the position
// then stays put.
std::int64_t TStmtBlobStream::Read(void* Buffer, std::int64_t Count) {
    if (!BlobBuf() && !IsDirty()) GetBlobSize();
    if (!BlobBuf() || Count <= 0 || BlobPos() < 0) return 0;
    if (!IsWideMemo()) {
        const std::int64_t K = std::min<std::int64_t>(Count, BlobSize() - BlobPos());
        if (K <= 0) return 0;
        std::memcpy(Buffer, BlobBuf() + BlobPos(), static_cast<std::size_t>(K));
        SetBlobPos(BlobPos() + K);
        return K;
    }
    // Wide text: the position counts UTF-16 bytes of the decoded text.
    const std::u16string W = Utf8ToUtf16(
        std::string_view(reinterpret_cast<const char*>(BlobBuf()), static_cast<std::size_t>(BlobSize())));
    const std::int64_t Total = static_cast<std::int64_t>(W.size()) * 2;
    // With 8 bytes in all and the position at 6, a request for 10 gives 2. The copy works on
    // bytes, so a read may end in the middle of a unit and the next one continues there.
    const std::int64_t K = std::min<std::int64_t>(Count, Total - BlobPos());
    if (K <= 0) return 0;
    std::memcpy(Buffer, reinterpret_cast<const std::uint8_t*>(W.data()) + BlobPos(),
                static_cast<std::size_t>(K));
    SetBlobPos(BlobPos() + K);
    return K;
}

// ---------------------------------------------------------------------------------------------

int TStmtFixture::Count(const std::string& Entry) const {
    return static_cast<int>(std::count(Log.begin(), Log.end(), Entry));
}

// Builds a result with a single integer column and one row per value, in the order given. An empty
// list gives a result that has its column but no rows.
TMemResult IntRows(const std::string& Column, std::vector<int> Values) {
    TMemResult R;
    R.Columns.push_back({Column, ntInteger, 4});
    for (int V : Values)
        R.Rows.push_back({Variant(V)});
    return R;
}

} // namespace stmttest
