// OrvanBase, core vocabulary: the exception, the definition lists with their packed slots, the
// message table and the module routines.
#include "core/OrvanTypes.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/rtl/Application.h"
#include "platform/rtl/CodePages.h"

namespace orvan {

// --- EOrvanException ---------------------------------------------------------------------------

EOrvanException::EOrvanException(const String& Msg, int ErrorCode, int /*Reserved*/)
    : Exception(Msg), FErrorCode(ErrorCode) {}

void EOrvanExceptionClass::Raise(const String& Msg, int ErrorCode) const {
    FRaise(Msg, ErrorCode);
    // FRaise always throws; this only satisfies [[noreturn]] should a reference ever be empty.
    throw EOrvanException(Msg, ErrorCode, 0);
}

// --- TOrvanFieldDef ----------------------------------------------------------------------------

TOrvanFieldDef::TOrvanFieldDef(TOrvanFieldDefs* Owner, const String& Name) {
    // The name first: once adopted, the list owns this object, so nothing may fail after that.
    SetName(Name);
    if (Owner) Owner->Adopt(this);
}

TOrvanFieldDef::~TOrvanFieldDef() {
    if (FOwner) FOwner->Detach(this);
}

void TOrvanFieldDef::SetName(const String& Value) {
    FName = Value;
    FAnsiName = Utf8ToAnsi(FName);
}

// --- TOrvanFieldDefs ---------------------------------------------------------------------------

TOrvanFieldDefs::~TOrvanFieldDefs() {
    // Non-virtual on purpose: a descendant's Clear has already run in its own destructor.
    TOrvanFieldDefs::Clear();
}

void TOrvanFieldDefs::Adopt(TOrvanFieldDef* Def) {
    FItems.emplace_back(Def);
    Def->FOwner = this;
}

void TOrvanFieldDefs::Detach(TOrvanFieldDef* Def) noexcept {
    // A definition being destroyed by its user leaves the list without being freed a second time.
    auto It = std::find_if(FItems.begin(), FItems.end(), [Def](const auto& P) { return P.get() == Def; });
    if (It == FItems.end()) return;
    (void)It->release();
    FItems.erase(It);
}

TOrvanFieldDef* TOrvanFieldDefs::AddFieldDef(const String& Name) {
    const int Offset = Size();
    auto* Def = new TOrvanFieldDef(this, Name); // adopted by this list in its constructor
    Def->FFieldNo = Count() - 1;
    Def->FOffset = Offset;
    return Def;
}

void TOrvanFieldDefs::Clear() {
    while (!FItems.empty()) {
        std::unique_ptr<TOrvanFieldDef> Last = std::move(FItems.back());
        FItems.pop_back();
        Last->FOwner = nullptr;
    }
}

int TOrvanFieldDefs::Size() const {
    int Total = 0;
    for (const auto& Def : FItems)
        Total += Def->FSize;
    return Total;
}

int TOrvanFieldDefs::IndexOf(const String& Name) const {
    for (std::size_t I = 0; I < FItems.size(); ++I)
        if (AnsiSameText(FItems[I]->FName, Name)) return static_cast<int>(I);
    return -1;
}

TOrvanFieldDef* TOrvanFieldDefs::FieldByName(const String& FieldName) const {
    return Items(IndexOf(FieldName));
}

bool TOrvanFieldDefs::AnyBlob() const {
    return std::any_of(FItems.begin(), FItems.end(),
                       [](const auto& D) { return OrvanIsBlobType(D->FDataType); });
}

// --- TOrvanVariableDefs ------------------------------------------------------------------------

TOrvanVariableDefs::~TOrvanVariableDefs() {
    TOrvanVariableDefs::Clear();
}

void TOrvanVariableDefs::SetBufSize(int Value) {
    FBuffer.reset();
    FBufSize = 0;
    if (Value <= 0) return; // no usable buffer space; a negative size is no size
    std::uint8_t* P = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(Value)]();
    if (!P) throw EOutOfMemory("Out of memory");
    FBuffer.reset(P);
    FBufSize = Value;
}

void TOrvanVariableDefs::ClearBuffer() {
    if (FBuffer) std::memset(FBuffer.get(), 0, static_cast<std::size_t>(FBufSize));
}

void TOrvanVariableDefs::Clear() {
    TOrvanFieldDefs::Clear();
    FBuffer.reset();
    FBufSize = 0;
    FIsBound = false;
}

// --- module constants and routines -------------------------------------------------------------

const Variant OrvanEmptyParam = Variant::Null();

const std::vector<TOrvanResourceString>& OrvanBaseResourceStrings() {
#define ORVAN_RES(Id)                                                                                        \
    TOrvanResourceString {                                                                                   \
#Id, Id                                                                                              \
    }
    static const std::vector<TOrvanResourceString> Table = {
        ORVAN_RES(_ORVAN_ERR_LIB_PATH_NOT_FOUND),
        ORVAN_RES(_ORVAN_ERR_LIB_LOAD_FAILED),
        ORVAN_RES(_ORVAN_ERR_LIB_INIT_FAILED),
        ORVAN_RES(_ORVAN_ERR_LIB_WRONG),
        ORVAN_RES(_ORVAN_ERR_SESS_NIL),
        ORVAN_RES(_ORVAN_ERR_SESS_TRANS_ACTIVE),
        ORVAN_RES(_ORVAN_ERR_SESS_CONNECTED),
        ORVAN_RES(_ORVAN_ERR_SESS_INVALID_HANDLE),
        ORVAN_RES(_ORVAN_ERR_STMT_NOT_PREPARED),
        ORVAN_RES(_ORVAN_ERR_CURS_NOT_QUERY),
        ORVAN_RES(_ORVAN_ERR_CURS_IS_QUERY),
        ORVAN_RES(_ORVAN_ERR_CURS_BI_NOT_SUPP),
        ORVAN_RES(_ORVAN_ERR_CURS_NOT_PREPARED),
        ORVAN_RES(_ORVAN_ERR_CURS_NOT_OPENED),
        ORVAN_RES(_ORVAN_ERR_CURS_READ_ONLY),
        ORVAN_RES(_ORVAN_ERR_CURS_MISSING_ROWID),
        ORVAN_RES(_ORVAN_ERR_FIELD_NOT_FOUND),
        ORVAN_RES(_ORVAN_ERR_PARAM_NOT_FOUND),
        ORVAN_RES(_ORVAN_ERR_BLOB_REQUIRED),
        ORVAN_RES(_ORVAN_ERR_BLOB_STREAM_INVALID),
        ORVAN_RES(_ORVAN_ERR_BLOB_PICTURE_INVALID),
        ORVAN_RES(_ORVAN_TXT_TRUE),
        ORVAN_RES(_ORVAN_TXT_FALSE),
    };
#undef ORVAN_RES
    return Table;
}

const char* OrvanLoadResString(const String& Ident) {
    for (const auto& R : OrvanBaseResourceStrings())
        if (Ident == R.Ident) return R.Text;
    return nullptr;
}

void OrvanDummyProc() {
    throw EOrvanException(_ORVAN_ERR_LIB_WRONG, 0, 0);
}

int OrvanDummyProcNoExcept() {
    return 0;
}

void OrvanApplicationHandleException(TObject* Sender) {
    // The application object swallows the exception when no handler is installed.
    Application->HandleException(Sender);
}

} // namespace orvan
