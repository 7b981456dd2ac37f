// The test driver of SessionTestSupport.h.
#include "SessionTestSupport.h"

#include <cstdint>
#include <cstdio>

using namespace orvan;

namespace orvantest {

std::string TestLibDir() {
    return ORVAN_LIB_DIR;
}
std::string TestLibFile() {
    return ORVAN_CORE_TESTLIB;
}

TTestSession::TTestSession(TComponent* AOwner, TLog& Log) : TOrvanSession(AOwner), FLog(Log) {
    SetLibraryFile(TestLibFile());
    SetLibraryPath(TestLibDir());
    // Builds one handler per event name. The inner lambda keeps just the pointer, so Name must be
    // a string literal or something else that outlives the session. An event whose Sender is
    // another object leaves no log entry.
    auto Event = [this](const char* Name) {
        return [this, Name](TObject* Sender) {
            if (Sender == this) FLog.push_back(Name);
        };
    };
    SetBeforeConnect(Event("BeforeConnect"));
    SetAfterConnect(Event("AfterConnect"));
    SetBeforeDisconnect(Event("BeforeDisconnect"));
    SetAfterDisconnect(Event("AfterDisconnect"));
    SetOnError(Event("OnError"));
}

// Destroying runs here because virtual calls made after this body ends no longer reach the
// overrides of this class. The log is held by reference and must outlive the session.
TTestSession::~TTestSession() {
    Destroying();
}

bool TTestSession::Check(void*, int, int, bool RaiseError) {
    FLog.push_back(RaiseError ? "Check(raise)" : "Check(quiet)");
    // Code and message are stored before OnError fires, so a handler can already read them. Only a
    // negative PendingCode fails; zero or a positive code returns true with its message still
    // stored.
    SetLastErrorCode(PendingCode);
    SetLastError(PendingMessage);
    if (PendingCode < 0) {
        if (OnError()) OnError()(this);
        if (RaiseError) RaiseLastError(EOrvanExceptionClass(), PendingMessage, PendingCode);
        return false;
    }
    return true;
}

bool TTestSession::CheckPopError(bool RaiseError) {
    // Puts the saved error back as the last error before deciding. Unlike Check, this neither logs
    // nor fires OnError.
    SetLastError(SavedLastError());
    SetLastErrorCode(SavedLastErrorCode());
    if (SavedLastErrorCode() < 0 && RaiseError)
        RaiseLastError(EOrvanExceptionClass(), SavedLastError(), SavedLastErrorCode());
    return SavedLastErrorCode() >= 0;
}

void TTestSession::InternalLoadLibraryProcs() {
    FLog.push_back("LoadLibraryProcs");
    // With RequireEntryPoint off, the lookup asks for a name meant to be absent, so Answer becomes
    // the raising stub instead of a null pointer.
    void* Found =
        GetProcAddress(LibraryHandle(), RequireEntryPoint ? "orvan_testlib_answer" : "no_such_entry");
    Answer = Found ? reinterpret_cast<int (*)()>(Found) : OrvanDummyProcFor<int (*)()>();
}

void TTestSession::InternalInitLibrary() {
    FLog.push_back("InitLibrary");
    // FailInit is tested first, so a forced failure never calls Answer.
    if (FailInit || Answer() != 42) RaiseLastError(EOrvanExceptionClass(), _ORVAN_ERR_LIB_INIT_FAILED, 0);
}

void TTestSession::InternalFiniLibrary() {
    FLog.push_back("FiniLibrary");
}

void TTestSession::InternalOpenDatabase(void*& Handle) {
    FLog.push_back("OpenDatabase");
    // The step is logged before it can fail, and a failed open leaves Handle unassigned.
    if (FailOpen) RaiseLastError(EOrvanExceptionClass(), "Error -103: Invalid user ID or password", -103);
    Handle = HandleToOpen;
}

void TTestSession::InternalCloseDatabase() {
    FLog.push_back("CloseDatabase");
}

void TTestSession::InternalSetHandle(void* Value) {
    if (!Value) {
        FLog.push_back("SetHandle(none)");
        return;
    }
    char Buf[40];
    std::snprintf(Buf, sizeof Buf, "SetHandle(%#lx)",
                  static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(Value)));
    FLog.push_back(Buf);
}

void TTestSession::InternalCommit(bool RaiseError) {
    FLog.push_back(RaiseError ? "Commit(raise)" : "Commit(quiet)");
}

void TTestSession::InternalRollback() {
    FLog.push_back("Rollback");
}

} // namespace orvantest
