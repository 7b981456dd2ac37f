// OrvanBase, session base: library loading with the current directory restored, the statement
// registry, the dataset reference count, the connect/disconnect sequences and the error store.
#include "core/OrvanSession.h"

#include <algorithm>
#include <cstring>

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/TypInfo.h"

namespace orvan {

// --- the statement seam ------------------------------------------------------------------------

TOrvanSessionQuery::~TOrvanSessionQuery() {
    // The statement is past the point where it could be unprepared; leave the list quietly so the
    // session never holds a pointer to a destroyed object.
    if (FSession) FSession->DetachQuery(this);
}

// --- construction and destruction --------------------------------------------------------------

#if defined(ORVAN_DRIVER_COPY)
TOrvanSession::TOrvanSession(TComponent* AOwner)
    : TComponent(AOwner), FAnsiCodePage(GetACP()), FOemCodePage(GetOEMCP()) {}
#else
TOrvanSession::TOrvanSession(TComponent* AOwner) : TComponent(AOwner) {}
#endif

TOrvanSession::~TOrvanSession() {
    // The driver's destructor normally ran Destroying(). When it did not, the driver's steps are out
    // of reach here: release what the base itself holds and detach every statement.
    TComponent::Destroying();
    if (!FShutDown) {
        FShutDown = true;
        FHandle = nullptr;
        if (FLibraryHandle) {
            for (TOrvanSessionQuery* Q : FQueries)
                Q->InternalInvalidateLibrary();
            FreeLibrary(FLibraryHandle);
            FLibraryHandle = nullptr;
        }
        FDataSets.clear();
        while (!FQueries.empty())
            RemoveQuery(FQueries.back());
    }
}

void TOrvanSession::Destroying() {
    TComponent::Destroying();
    if (FShutDown) return;
    FShutDown = true;
    ShutDown();
}

void TOrvanSession::ShutDown() {
    // Nothing may escape a destruction: a failing disconnect or finalisation is recorded as the last
    // error (RaiseLastError did so already for the session's own failures) and the shutdown goes on.
    try {
        Close();
    } catch (...) {
    }
    try {
        InternalFreeLibrary();
    } catch (...) {
        FLibraryHandle = nullptr;
        FLibraryLocation.clear();
    }
    for (TComponent* D : FDataSets)
        RemoveFreeNotification(D);
    FDataSets.clear();
    // Detach last first; because the session is being destroyed RemoveQuery only detaches.
    while (!FQueries.empty())
        RemoveQuery(FQueries.back());
}

void TOrvanSession::Fire(const TNotifyEvent& Event) {
    if (Event) Event(this);
}

// --- library handling --------------------------------------------------------------------------

void TOrvanSession::InternalNeedLibrary() {
    if (FLibraryHandle) return;
    InternalLoadLibrary();
    try {
        InternalLoadLibraryProcs();
        InternalInitLibrary();
    } catch (...) {
        // A library whose entry points or initialisation failed is released at once (without
        // finalising what was never initialised), so it is never used half-ready and the next use
        // tries again from the start.
        InternalInvalidateQueries();
        FreeLibrary(FLibraryHandle);
        FLibraryHandle = nullptr;
        FLibraryLocation.clear();
        throw;
    }
}

namespace {

// Puts the remembered current directory back when the load step ends, however it ends.
class TCurrentDirRestorer {
public:
    explicit TCurrentDirRestorer(String Dir) : FDir(std::move(Dir)) {}
    ~TCurrentDirRestorer() {
        if (!FDir.empty()) (void)SetCurrentDir(FDir);
    }
    TCurrentDirRestorer(const TCurrentDirRestorer&) = delete;
    TCurrentDirRestorer& operator=(const TCurrentDirRestorer&) = delete;

private:
    String FDir;
};

} // namespace

void TOrvanSession::InternalLoadLibrary() {
    String Path = Trim(FLibraryPath);
    if (Path.empty()) {
        const String Found = SearchLibraryPath(MapLibraryName(FLibraryFile));
        if (!Found.empty()) Path = ExtractFilePath(Found);
    }
    Path = IncludeTrailingPathDelimiter(Path);

    // The loader does not look into the current directory for a bare name, and a relative path
    // would be read against the directory we are about to enter: name the file absolutely first.
    const String FullName = Path.empty() ? String() : ExpandFileName(Path + FLibraryFile);
    const String SavedDir = GetCurrentDir();
    if (!Path.empty() && !SetCurrentDir(Path)) {
        const String OSText = GetLastOSErrorText();
        RaiseLastError(EOrvanExceptionClass(),
                       String(_ORVAN_ERR_LIB_PATH_NOT_FOUND) + " (" + Path + "," + OSText + ")", 0);
    }
    TCurrentDirRestorer Restore(Path.empty() ? String() : SavedDir);

    // Bare name first (the loader's own search), then the directory and the name.
    HMODULE H = LoadLibrary(FLibraryFile);
    if (!H && !Path.empty()) H = LoadLibrary(FullName);
    if (!H) {
        FLibraryHandle = nullptr;
        const String OSText = GetLastOSErrorText();
        RaiseLastError(EOrvanExceptionClass(),
                       String(_ORVAN_ERR_LIB_LOAD_FAILED) + " (" + FLibraryFile + "," + OSText + ")", 0);
    }
    FLibraryHandle = H;
    FLibraryLocation = Path;
}

void TOrvanSession::InternalFreeLibrary() {
    if (!FLibraryHandle) return;
    InternalInvalidateQueries();
    InternalFiniLibrary();
    FreeLibrary(FLibraryHandle);
    FLibraryHandle = nullptr;
    FLibraryLocation.clear();
}

void TOrvanSession::SetLibraryFile(const String& Value) {
    if (Value == FLibraryFile) return;
    if (Connected()) RaiseLastError(EOrvanExceptionClass(), _ORVAN_ERR_SESS_CONNECTED, 0);
    InternalFreeLibrary();
    FLibraryFile = Value;
}

void TOrvanSession::SetLibraryPath(const String& Value) {
    if (Value == FLibraryPath) return;
    if (Connected()) RaiseLastError(EOrvanExceptionClass(), _ORVAN_ERR_SESS_CONNECTED, 0);
    InternalFreeLibrary();
    FLibraryPath = Value;
}

// --- statement registry ------------------------------------------------------------------------

void TOrvanSession::AddQuery(TOrvanSessionQuery* SQL) {
    if (!SQL) return;
    if (SQL->FSession && SQL->FSession != this) SQL->FSession->RemoveQuery(SQL);
    if (std::find(FQueries.begin(), FQueries.end(), SQL) == FQueries.end()) FQueries.push_back(SQL);
    SQL->FSession = this;
}

void TOrvanSession::RemoveQuery(TOrvanSessionQuery* SQL) {
    if (!SQL || std::find(FQueries.begin(), FQueries.end(), SQL) == FQueries.end()) return;
    if (!ComponentState().Contains(csDestroying)) {
        SQL->UnprepareOpen();
        SQL->UnprepareExecute();
        SQL->InternalInvalidateLibrary();
    }
    DetachQuery(SQL);
}

void TOrvanSession::DetachQuery(TOrvanSessionQuery* SQL) noexcept {
    auto It = std::find(FQueries.begin(), FQueries.end(), SQL);
    if (It != FQueries.end()) FQueries.erase(It);
    if (SQL->FSession == this) SQL->FSession = nullptr;
}

TOrvanSessionQuery* TOrvanSession::GetQueryObject(int Index) const {
    if (Index < 0 || Index >= QueryCount()) return nullptr;
    return FQueries[static_cast<std::size_t>(Index)];
}

void TOrvanSession::InternalCloseQueries() {
    // By index: unpreparing may make a statement's driver touch the session, but never the list.
    for (std::size_t I = 0; I < FQueries.size(); ++I) {
        FQueries[I]->UnprepareOpen();
        if (I < FQueries.size()) FQueries[I]->UnprepareExecute();
    }
}

void TOrvanSession::InternalInvalidateQueries() {
    for (TOrvanSessionQuery* Q : FQueries)
        Q->InternalInvalidateLibrary();
}

// --- datasets and reference count --------------------------------------------------------------

void TOrvanSession::OpenSession(TComponent* DataSet) {
    Open();
    ++FRefCount;
    if (DataSet) {
        FDataSets.push_back(DataSet);
        // A dataset destroyed while listed must not leave a dangling entry behind.
        FreeNotification(DataSet);
    }
}

void TOrvanSession::CloseSession(TComponent* DataSet) {
    if (DataSet) {
        auto It = std::find(FDataSets.begin(), FDataSets.end(), DataSet);
        if (It != FDataSets.end()) FDataSets.erase(It);
        if (std::find(FDataSets.begin(), FDataSets.end(), DataSet) == FDataSets.end())
            RemoveFreeNotification(DataSet);
    }
    if (FRefCount > 0) --FRefCount;
    if (FRefCount == 0 && !FKeepConnection) Close();
}

TComponent* TOrvanSession::GetDataSet(int Index) const {
    if (Index < 0 || Index >= DataSetCount())
        throw EListError(Format("List index out of bounds (%d)", {Index}));
    return FDataSets[static_cast<std::size_t>(Index)];
}

void TOrvanSession::SetKeepConnection(bool Value) {
    if (Value == FKeepConnection) return;
    FKeepConnection = Value;
    if (!Value && FRefCount == 0) Close();
}

void TOrvanSession::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    if (Operation == opRemove)
        FDataSets.erase(std::remove(FDataSets.begin(), FDataSets.end(), AComponent), FDataSets.end());
}

// --- connecting --------------------------------------------------------------------------------

void TOrvanSession::Open() {
    if (FHandle) return;
    Fire(FBeforeConnect);
    InternalNeedLibrary();
    InternalSetHandle(nullptr);
    // The handle becomes the session's only once the driver has connected, so a failed connect
    // leaves the session disconnected.
    void* NewHandle = nullptr;
    InternalOpenDatabase(NewHandle);
    if (!NewHandle) return;
    FHandle = NewHandle;
    FInTransaction = false;
    Fire(FAfterConnect);
}

void TOrvanSession::Close() {
    if (!FHandle) return;
    const bool Destroying = ComponentState().Contains(csDestroying);
    InternalCloseQueries();
    if (!Destroying) Fire(FBeforeDisconnect);
    if (FAcquiredHandle) {
        InternalSetHandle(nullptr);
        FAcquiredHandle = false;
    } else {
        InternalCloseDatabase();
    }
    FInTransaction = false;
    FHandle = nullptr;
    FRefCount = 0;
    if (!Destroying) Fire(FAfterDisconnect);
}

void TOrvanSession::SetConnected(bool Value) {
    if (ComponentState().Contains(csReading)) {
        FStreamedConnected = Value;
        return;
    }
    if (Value)
        Open();
    else
        Close();
}

void TOrvanSession::SetHandle(void* Value) {
    if (Connected()) Close();
    if (Value) {
        InternalNeedLibrary();
        Fire(FBeforeConnect);
        InternalSetHandle(Value);
        FHandle = Value;
        FAcquiredHandle = true;
        Fire(FAfterConnect);
    } else {
        InternalSetHandle(nullptr);
    }
}

void TOrvanSession::Loaded() {
    TComponent::Loaded();
    const bool Designing = ComponentState().Contains(csDesigning);
    try {
        if (!Designing && !FConnectOnLoading)
            SetConnected(false);
        else if (FStreamedConnected)
            Open();
    } catch (...) {
        // At design time a failed connect must not stop the form from loading.
        if (!Designing) throw;
        OrvanApplicationHandleException(this);
    }
}

// --- transactions ------------------------------------------------------------------------------

void TOrvanSession::StartTransaction() {
    if (FInTransaction) RaiseLastError(EOrvanExceptionClass(), _ORVAN_ERR_SESS_TRANS_ACTIVE, 0);
    InternalCommit(FWantExceptions);
    FInTransaction = true;
}

void TOrvanSession::Commit() {
    InternalCommit(FWantExceptions);
    FInTransaction = false;
}

void TOrvanSession::Rollback() {
    InternalRollback();
    FInTransaction = false;
}

// --- errors ------------------------------------------------------------------------------------

void TOrvanSession::RaiseLastError(EOrvanExceptionClass ExceptionClass, const String& Msg, int ErrorCode) {
    FLastError = Msg;
    FLastErrorCode = ErrorCode;
    ExceptionClass.Raise(FLastError, FLastErrorCode);
}

void TOrvanSession::CheckPushError() {
    (void)Check(nullptr, 0, 0, false);
    FSavedLastError = FLastError;
    FSavedLastErrorCode = FLastErrorCode;
}

// --- other -------------------------------------------------------------------------------------

bool TOrvanSession::Execute(const String& /*SQL*/) {
    return false;
}

bool TOrvanSession::Ping(const char16_t* /*Params*/) {
    return false;
}

#if defined(ORVAN_DRIVER_COPY)
String TOrvanSession::TranslateText(const String& Text, bool ToOem) const {
    if (!FOEMConvert || Text.empty() || FAnsiCodePage == FOemCodePage) return Text;
    return ToOem ? ConvertCodePage(Text, FAnsiCodePage, FOemCodePage)
                 : ConvertCodePage(Text, FOemCodePage, FAnsiCodePage);
}

void TOrvanSession::TranslateChar(const char* Src, char* Dest, int Len, bool ToOem) {
    if (!FOEMConvert || !Src || !Dest || Len <= 0) return;
    const String Converted = TranslateText(String(Src, static_cast<std::size_t>(Len)), ToOem);
    // Only a conversion that keeps the length fits the caller's bytes; callers of texts that may grow
    // or shrink use TranslateText.
    if (Converted.size() == static_cast<std::size_t>(Len)) std::memcpy(Dest, Converted.data(), Converted.size());
}
#else
void TOrvanSession::TranslateChar(const char* /*Src*/, char* /*Dest*/, int /*Len*/, bool /*ToOem*/) {
    // Deliberately no conversion: OEMConvert is kept and streamed, but text passes through as is.
}
#endif

// --- published properties -----------------------------------------------------------------------------

namespace {
// The base publishes nothing itself: the driver's session publishes the properties it supports.
const TClassInfo* const SessionRegistered = RegisterClass<TOrvanSession, TComponent>();
} // namespace

} // namespace orvan
