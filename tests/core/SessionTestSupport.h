// A small driver for TOrvanSession and a statement stand-in: their steps record what the base
// class asks for in one shared log and answer as the test tells them. The driver's "client
// library" is the real orvan_core_testlib shared library.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/OrvanSession.h"
#include "platform/rtl/Library.h"

namespace orvantest {

using TLog = std::vector<std::string>;

class TTestSession : public orvan::TOrvanSession {
public:
    TTestSession(orvan::TComponent* AOwner, TLog& Log);
    ~TTestSession() override;

    // What the driver answers when asked.
    void* HandleToOpen = reinterpret_cast<void*>(0x1001); // InternalOpenDatabase's handle
    bool FailOpen = false;                                // InternalOpenDatabase raises a connect error
    bool FailInit = false;                                // InternalInitLibrary raises
    bool RequireEntryPoint = true; // InternalLoadLibraryProcs needs orvan_testlib_answer
    int PendingCode = 0;           // the outcome Check reads (as from a client library's SQLCA)
    std::string PendingMessage;

    // The entry point resolved from the loaded library (or the raising stub).
    int (*Answer)() = nullptr;

    using orvan::TOrvanSession::InternalCloseQueries;
    using orvan::TOrvanSession::InternalFreeLibrary;
    using orvan::TOrvanSession::Loaded;
    using orvan::TOrvanSession::SavedLastError;
    using orvan::TOrvanSession::SavedLastErrorCode;

    bool Check(void*, int, int, bool RaiseError) override;
    bool CheckPopError(bool RaiseError) override;
    orvan::String GetLibraryVersion() override { return "test 1.0"; }
    bool Stop() override { return false; }

protected:
    void InternalLoadLibraryProcs() override;
    void InternalInitLibrary() override;
    void InternalFiniLibrary() override;
    void InternalOpenDatabase(void*& Handle) override;
    void InternalCloseDatabase() override;
    void InternalSetHandle(void* Value) override;
    void InternalCommit(bool RaiseError) override;
    void InternalRollback() override;

private:
    TLog& FLog;
};

// Stands in for TOrvanSQL as far as the session is concerned.
class TTestQuery : public orvan::TOrvanSessionQuery {
public:
    TTestQuery(orvan::TComponent* AOwner, TLog& Log, std::string Name)
        : TOrvanSessionQuery(AOwner), FLog(Log), FTag(std::move(Name)) {}
    orvan::TOrvanSession* Session() const { return FSession; }
    // As TOrvanSQL::SetSession does it.
    void SetSession(orvan::TOrvanSession* Value) {
        if (FSession) FSession->RemoveQuery(this);
        if (Value) Value->AddQuery(this);
    }
    void UnprepareOpen() override { FLog.push_back("UnprepareOpen(" + FTag + ")"); }
    void UnprepareExecute() override { FLog.push_back("UnprepareExecute(" + FTag + ")"); }
    void InternalInvalidateLibrary() override { FLog.push_back("InvalidateLibrary(" + FTag + ")"); }

private:
    TLog& FLog;
    std::string FTag;
};

// Directory of the test library and its file name, from the build.
std::string TestLibDir();
std::string TestLibFile();

} // namespace orvantest
