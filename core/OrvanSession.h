// OrvanBase, session base: TOrvanSession loads a database client library, connects and disconnects
// with its events, keeps the statements registered with it, a reference count kept by datasets,
// the transaction flags and the last-error store. Drivers (TAsaSession) supply the Internal... steps.
#pragma once

#include <vector>

#include "core/OrvanTypes.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/Export.h"
#include "platform/rtl/Library.h"
#include "platform/rtl/Strings.h"

namespace orvan {

class TOrvanSession;
class TOrvanSQL; // OrvanSQL.h; derives from TOrvanSessionQuery

// ---------------------------------------------------------------------------------------------
// The seam between a session and the statements registered with it.
//
// TOrvanSQL derives from TOrvanSessionQuery (which derives from TComponent). The session calls
// exactly these three operations on a registered statement, and nothing else:
//   UnprepareOpen()             - in InternalCloseQueries (Close) and RemoveQuery, before
//   UnprepareExecute()            UnprepareExecute, unless the session is being destroyed;
//   InternalInvalidateLibrary() - in InternalInvalidateQueries (the library is freed) and RemoveQuery.
// The session writes FSession: AddQuery sets it to the session, RemoveQuery clears it. A statement's
// SetSession(Value) is: if (FSession) FSession->RemoveQuery(this); if (Value) Value->AddQuery(this).
// A statement that dies while still registered leaves the session's list through this class's
// destructor (no call back into the half-destroyed statement); TOrvanSQL's own destructor should
// still do SetSession(nullptr) first, so that it is unprepared as described.
class ORVAN_API TOrvanSessionQuery : public TComponent {
public:
    explicit TOrvanSessionQuery(TComponent* AOwner) : TComponent(AOwner) {}
    ~TOrvanSessionQuery() override;

    virtual void UnprepareOpen() = 0;
    virtual void UnprepareExecute() = 0;
    // Marks the statement's client-library entry points stale.
    virtual void InternalInvalidateLibrary() = 0;

protected:
    // The session this statement is registered with, or none; maintained by the session.
    TOrvanSession* FSession = nullptr;

private:
    friend class TOrvanSession;
};

// ---------------------------------------------------------------------------------------------

// The database-independent connection component. It does not own its statements or datasets: it
// detaches statements when it goes, and forgets a dataset that is destroyed while it holds the
// session open. Used from one thread at a time; nothing is locked.
//
// Destruction: C++ cannot reach a driver's overrides from a base destructor, so the driver's
// destructor calls Destroying() first; that runs the whole shutdown (Close without the disconnect
// events, free the library, detach the statements) while the driver is still intact. Should a
// driver omit it, the base destructor still detaches statements and unloads the library, but it
// cannot disconnect through the driver.
class ORVAN_API TOrvanSession : public TComponent {
public:
    explicit TOrvanSession(TComponent* AOwner);
    ~TOrvanSession() override;

    // Marks the session as being destroyed and shuts it down (see above); idempotent.
    void Destroying() override;

    // --- library handling ---------------------------------------------------------------------
    // Loads, resolves and initialises the client library when none is loaded. Every operation that
    // calls into the library (the session's and the statements') calls this first.
    void InternalNeedLibrary();
    HMODULE LibraryHandle() const { return FLibraryHandle; }
    const String& LibraryFile() const { return FLibraryFile; }
    // Unchanged value: nothing. While connected: raises _ORVAN_ERR_SESS_CONNECTED (code 0) and keeps
    // the old value. Otherwise frees the library; the next use loads it afresh.
    void SetLibraryFile(const String& Value);
    const String& LibraryPath() const { return FLibraryPath; }
    void SetLibraryPath(const String& Value);
    // Directory of the last successful load, with a trailing '/', or empty (found by name alone).
    const String& LibraryLocation() const { return FLibraryLocation; }

    // --- statement registry (TOrvanSQL::SetSession) --------------------------------------------
    // Appends the statement and makes this session its session; a statement registered with
    // another session is removed from that one first, one already registered here is not doubled.
    void AddQuery(TOrvanSessionQuery* SQL);
    // Unless the session is being destroyed: UnprepareOpen, UnprepareExecute, InternalInvalidateLibrary
    // on the statement. Then clears its session and drops it from the list. A statement that is not
    // registered here is left alone.
    void RemoveQuery(TOrvanSessionQuery* SQL);
    int QueryCount() const { return static_cast<int>(FQueries.size()); }
    // The statement at Index, or nullptr when Index is out of range.
    TOrvanSessionQuery* GetQueryObject(int Index) const;
    // GetQuery(i) answers the TOrvanSQL at i (include OrvanSQL.h); GetQuery<T>(i) any statement class.
    template <class Q = TOrvanSQL> Q* GetQuery(int Index) const {
        return dynamic_cast<Q*>(GetQueryObject(Index));
    }

    // --- datasets and reference count ----------------------------------------------------------
    // Open; count one more user; remember DataSet (when given, no duplicate check).
    void OpenSession(TComponent* DataSet);
    // Forget the first occurrence of DataSet; count one user less (never below 0); Close when no
    // user is left and KeepConnection is false.
    void CloseSession(TComponent* DataSet);
    int DataSetCount() const { return static_cast<int>(FDataSets.size()); }
    // EListError "List index out of bounds (%d)" outside 0..DataSetCount-1.
    TComponent* GetDataSet(int Index) const;
    int RefCount() const { return FRefCount; }
    bool KeepConnection() const { return FKeepConnection; }
    void SetKeepConnection(bool Value);

    // --- connecting ----------------------------------------------------------------------------
    // BeforeConnect, InternalNeedLibrary, InternalSetHandle(none), InternalOpenDatabase,
    // InTransaction := false, AfterConnect. Nothing when connected.
    void Open();
    // InternalCloseQueries, BeforeDisconnect, disconnect (or release an acquired handle),
    // InTransaction := false, handle := none, RefCount := 0, AfterDisconnect. Nothing when not
    // connected; no events while the session is being destroyed.
    void Close();
    bool Connected() const { return FHandle != nullptr; }
    // While the component is read from a stream only remembers Value (Loaded applies it).
    void SetConnected(bool Value);
    void* Handle() const { return FHandle; }
    // Attaches a connection opened elsewhere (closing this session's own first); none detaches.
    void SetHandle(void* Value);
    bool ConnectOnLoading() const { return FConnectOnLoading; }
    void SetConnectOnLoading(bool Value) { FConnectOnLoading = Value; }

    // --- transactions --------------------------------------------------------------------------
    bool InTransaction() const { return FInTransaction; }
    // Raises _ORVAN_ERR_SESS_TRANS_ACTIVE when one is active; otherwise commits what is pending and
    // marks a user transaction as active.
    void StartTransaction();
    void Commit();
    void Rollback();
    bool AutoCommit() const { return FAutoCommit; }
    void SetAutoCommit(bool Value) { FAutoCommit = Value; }
    bool CommitOnDisconnect() const { return FCommitOnDisconnect; }
    void SetCommitOnDisconnect(bool Value) { FCommitOnDisconnect = Value; }

    // --- errors --------------------------------------------------------------------------------
    const String& LastError() const { return FLastError; }
    void SetLastError(const String& Value) { FLastError = Value; }
    int LastErrorCode() const { return FLastErrorCode; }
    void SetLastErrorCode(int Value) { FLastErrorCode = Value; }
    // Stores Msg and ErrorCode as the last error and raises them as ExceptionClass.
    [[noreturn]] void RaiseLastError(EOrvanExceptionClass ExceptionClass, const String& Msg, int ErrorCode);
    // Records the outcome of the last client-library call without raising and saves it, so that a
    // clean-up call cannot overwrite it; CheckPopError puts it back.
    void CheckPushError();
    // Reads the outcome of the last client-library call: records it as the last error, fires OnError,
    // raises when RaiseError and it is an error; true when the call succeeded. Every caller passes
    // nullptr, 0, 0 for the first three arguments.
    virtual bool Check(void* Reserved1, int Reserved2, int Reserved3, bool RaiseError) = 0;
    // Restores the pair saved by CheckPushError, raising it when it was an error and RaiseError.
    virtual bool CheckPopError(bool RaiseError) = 0;
    bool WantExceptions() const { return FWantExceptions; }
    void SetWantExceptions(bool Value) { FWantExceptions = Value; }

    // --- other ---------------------------------------------------------------------------------
    // Runs SQL directly on the session; the base (and the SQL Anywhere session) answers false.
    [[nodiscard]] virtual bool Execute(const String& SQL);
    virtual String GetLibraryVersion() = 0;
    // Whether a server answers; the base answers false.
    [[nodiscard]] virtual bool Ping(const char16_t* Params);
    // Cancels the request in progress; answers whether a request was cancelled (true when none runs).
    virtual bool Stop() = 0;
    // The OEM conversion hook: text passes through unchanged (callers work in place or copy first).
    // In the driver library's copy of the units it converts, while OEMConvert is on, from the ANSI to
    // the OEM code page (ToOem) or back, Len bytes that keep their length (single-byte pages).
    void TranslateChar(const char* Src, char* Dest, int Len, bool ToOem);
#if defined(ORVAN_DRIVER_COPY)
    // The driver copy's conversion of whole texts, whatever their length becomes.
    String TranslateText(const String& Text, bool ToOem) const;
    // The code pages of the conversion: the process's ANSI and OEM pages unless set.
    unsigned AnsiCodePage() const { return FAnsiCodePage; }
    void SetAnsiCodePage(unsigned Value) { FAnsiCodePage = Value; }
    unsigned OemCodePage() const { return FOemCodePage; }
    void SetOemCodePage(unsigned Value) { FOemCodePage = Value; }
#endif
    const String& LastStatement() const { return FLastStatement; }
    const String& LoginDatabase() const { return FLoginDatabase; }
    void SetLoginDatabase(const String& Value) { FLoginDatabase = Value; }
    const String& LoginUser() const { return FLoginUser; }
    void SetLoginUser(const String& Value) { FLoginUser = Value; }
    const String& LoginPassword() const { return FLoginPassword; }
    void SetLoginPassword(const String& Value) { FLoginPassword = Value; }
    bool OEMConvert() const { return FOEMConvert; }
    void SetOEMConvert(bool Value) { FOEMConvert = Value; }

    // --- events (published by the driver's session) --------------------------------------------
    const TNotifyEvent& AfterConnect() const { return FAfterConnect; }
    void SetAfterConnect(TNotifyEvent Value) { FAfterConnect = std::move(Value); }
    const TNotifyEvent& BeforeConnect() const { return FBeforeConnect; }
    void SetBeforeConnect(TNotifyEvent Value) { FBeforeConnect = std::move(Value); }
    const TNotifyEvent& AfterDisconnect() const { return FAfterDisconnect; }
    void SetAfterDisconnect(TNotifyEvent Value) { FAfterDisconnect = std::move(Value); }
    const TNotifyEvent& BeforeDisconnect() const { return FBeforeDisconnect; }
    void SetBeforeDisconnect(TNotifyEvent Value) { FBeforeDisconnect = std::move(Value); }
    const TNotifyEvent& OnError() const { return FOnError; }
    void SetOnError(TNotifyEvent Value) { FOnError = std::move(Value); }
    const TNotifyEvent& OnConnectionTerminated() const { return FOnConnectionTerminated; }
    void SetOnConnectionTerminated(TNotifyEvent Value) { FOnConnectionTerminated = std::move(Value); }

protected:
    // Driver steps, in the documented slot order.
    virtual void InternalLoadLibraryProcs() = 0;
    virtual void InternalInitLibrary() {}
    virtual void InternalFiniLibrary() {}
    // Connects; on success stores the connection handle in Handle.
    virtual void InternalOpenDatabase(void*& Handle) = 0;
    virtual void InternalCloseDatabase() = 0;
    // Makes Value (a foreign handle) or, when none, the session's own handle the one later calls use.
    virtual void InternalSetHandle(void* Value) = 0;
    virtual void InternalCommit(bool RaiseError) = 0;
    virtual void InternalRollback() = 0;

    // Loads LibraryFile (configured path, else the searched location; bare name first, then path
    // and name), restoring the current directory on every path.
    void InternalLoadLibrary();
    // Marks every statement's entry points stale, finalises and releases the library.
    void InternalFreeLibrary();
    void InternalCloseQueries();
    void InternalInvalidateQueries();

    void Loaded() override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

    // The pair saved by CheckPushError, for the driver's CheckPopError.
    const String& SavedLastError() const { return FSavedLastError; }
    int SavedLastErrorCode() const { return FSavedLastErrorCode; }
    bool AcquiredHandle() const { return FAcquiredHandle; }
    bool StreamedConnected() const { return FStreamedConnected; }
    // Statements record the text they were handed (TOrvanSQL is a friend for this).
    void SetLastStatement(const String& Value) { FLastStatement = Value; }

private:
    friend class TOrvanSQL;
    friend class TOrvanSessionQuery;
    void DetachQuery(TOrvanSessionQuery* SQL) noexcept;
    void ShutDown();
    void Fire(const TNotifyEvent& Event);

    std::vector<TOrvanSessionQuery*> FQueries; // not owned
    std::vector<TComponent*> FDataSets;        // not owned
    bool FAutoCommit = true;
    bool FCommitOnDisconnect = true;
    bool FInTransaction = false;
    bool FKeepConnection = true;
    int FRefCount = 0;
    bool FAcquiredHandle = false;
    void* FHandle = nullptr;
    HMODULE FLibraryHandle = nullptr;
    String FLibraryFile;
    String FLibraryPath;
    String FLibraryLocation;
    String FLoginDatabase;
    String FLoginUser;
    String FLoginPassword;
    bool FOEMConvert = false;
#if defined(ORVAN_DRIVER_COPY)
    unsigned FAnsiCodePage;
    unsigned FOemCodePage;
#endif
    bool FConnectOnLoading = true;
    bool FStreamedConnected = false;
    String FLastError;
    int FLastErrorCode = 0;
    String FSavedLastError;
    int FSavedLastErrorCode = 0;
    String FLastStatement;
    TNotifyEvent FAfterConnect;
    TNotifyEvent FBeforeConnect;
    TNotifyEvent FAfterDisconnect;
    TNotifyEvent FBeforeDisconnect;
    TNotifyEvent FOnError;
    TNotifyEvent FOnConnectionTerminated;
    bool FWantExceptions = false;
    bool FShutDown = false; // Destroying() has run the shutdown
    bool FClosing = false;  // Close is running
};

} // namespace orvan
