// TAsaAlertThread: the listener of a TAsaAlert. It subscribes on the alert's second connection, waits
// in the server's receive procedure and hands every message and time-out to the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "asa/AsaAlert.h"
#include "asa/AsaSQL.h"
#include "asa/AsaSession.h"
#include "platform/rtl/Export.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Threads.h"

namespace orvan {

// What a listener knows of its component. Read and written in the main thread only; Owner is
// cleared when the component is destroyed, so that a listener still finishing never reaches it.
struct ORVAN_API TAsaAlertLink {
    TAsaAlert* Owner = nullptr;
    int Pending = 0;   // listeners whose termination handler has not run yet
    int InHandler = 0; // OnReceive / OnTimeout calls of its listeners running now
};

// The listener thread.
//
// Owns its statement (bound to the connection it was created on) and, once the component let go of
// it, that connection too. It frees itself after its termination handler has run in the main
// thread; the statement and a connection it owns are released there, in the main thread, since
// the component's sessions and their statement lists are main-thread objects. In its own thread it
// uses only its statement and the values the component handed it before it started.
class ORVAN_API TAsaAlertThread : public TThread {
public:
    // Made by TAsaAlert::Start, which starts it once it has linked it.
    TAsaAlertThread(TAsaAlert* AOwner, TAsaSession* ASession);
    ~TAsaAlertThread() override;

    // Not told to terminate.
    bool IsWaiting() const { return !Terminated(); }
    // True while the thread waits for the main thread inside Synchronize.
    bool Synchronizing() const { return FSynchronizing.load(); }
    // The subscriber handle the server gave (0 before subscribing).
    std::int32_t MsgHandle() const { return FMsgHandle.load(); }
    // The error that ended the listener (code 0 when none); read once it has ended.
    const String& LastError() const { return FLastError; }
    std::int32_t LastErrorCode() const { return FLastErrorCode.load(); }

    // Runs Method in the main thread, with Synchronizing true meanwhile (also when Method raises).
    void Synchronize(const TThreadMethod& Method);

protected:
    void Execute() override;

private:
    enum TPhase : int { phStarting, phListening, phLeaving, phEnded };

    void DoReceive();
    void DoTimeout();
    void CheckToTerminate(const String& ErrorText, std::int32_t ErrorCode, bool TextGiven);
    // Runs "?=call <owner>Proc(...)" on the thread's statement; false when the call failed.
    bool Call(const char* Template, const char* Proc, const TOrvanVarValues& Values);
    // The procedure's return value after a successful Call.
    std::int32_t ReturnValue(const char* Proc);
    // Main thread, from the termination handler: frees the statement and a connection it owns.
    void ReleaseResources();
    // The receive call is the only request of this thread that a cancel may reach: the thread
    // enters it (unless it has been told to terminate) and leaves it under FCancelLock, and
    // CancelReceive cancels under the same lock, so a cancel can never land on the subscribe or
    // the unsubscribe call (nor on their owner lookups).
    bool EnterReceive();
    void LeaveReceive();
    // Main thread: cancels the request of the connection while the thread is inside its receive
    // call (a cancel that comes before the call's request has begun finds nothing and is repeated
    // by the caller). False when the thread is not inside it.
    bool CancelReceive();

    TAsaAlert* FOwner;
    std::atomic<bool> FSynchronizing{false};
    std::unique_ptr<TAsaSQL> FAsaSQL;
    std::atomic<std::int32_t> FMsgHandle{0};
    String FMsgName;
    String FMsg;
    std::int32_t FMsgParam = 0;
    String FLastError;
    std::atomic<std::int32_t> FLastErrorCode{0};

    // Handed over by Start before the thread runs.
    String FSubscription;
    std::int32_t FTimeout = 0;
    std::shared_ptr<TEvent> FWorkDone; // the component's FAlertWaiting of that start
    std::shared_ptr<TAsaAlertLink> FLink;
    // Where the thread stands (for the component's Stop).
    std::atomic<int> FPhase{phStarting};
    // The connection the thread works on (its statement's session).
    TAsaSession* FSession;
    std::mutex FCancelLock;
    bool FInReceive = false; // guarded by FCancelLock
    // Main thread only: one of this thread's handlers (OnReceive, OnTimeout) is running.
    bool FInHandler = false;
    // The connection, once the component let go of it (main thread only).
    std::unique_ptr<TAsaSession> FOwnSession;

    friend class TAsaAlert;
};

} // namespace orvan
