// TAsaAlert: named messages between the connections of one database. Subscribing opens a second
// connection (a copy of the application's session settings) on which a listener thread waits in the
// server's receive procedure; sending and clearing go through the application's own session.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "asa/AsaSQL.h"
#include "asa/AsaSession.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/Export.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Threads.h"

namespace orvan {

class TAsaAlertThread;
struct ORVAN_API TAsaAlertLink;

enum TSubscriptionType : std::uint8_t { mtByNames, mtByUserID, mtByUserIDAndNames };

using TReceiveEvent =
    std::function<void(TObject* Sender, const String& MsgName, const String& Msg, std::int32_t MsgParam)>;
using TTimeoutEvent = std::function<void(TObject* Sender, bool& Continue)>;

// Raised for a result code of the alert procedures or a failed call; adds nothing.
class ORVAN_API EAsaAlertException : public EAsaException {
public:
    using EAsaException::EAsaException;
};

// Resource strings of the alerts: the messages of the procedures' result codes.
inline constexpr const char _ORVANALERT_ERR_INVALID_HANDLE[] = "Invalid subscriber handle specified";
inline constexpr const char _ORVANALERT_ERR_CANCELLED[] = "Operation was cancelled";
inline constexpr const char _ORVANALERT_ERR_UNKNOWN_NAME[] = "The message-name is unknown";
inline constexpr const char _ORVANALERT_ERR_NO_MESSAGES[] = "No messages are waiting";
inline constexpr const char _ORVANALERT_ERR_TIMED_OUT[] = "The operation timed out";
inline constexpr const char _ORVANALERT_ERR_NO_SUBSCRIBERS[] = "No subscribers registered for this message";
inline constexpr const char _ORVANALERT_ERR_NO_HANDLES[] = "No subscriber handles available";
inline constexpr const char _ORVANALERT_ERR_NOT_INSTALLED[] = "External functions not properly installed";
inline constexpr const char _ORVANALERT_ERR_UNSPECIFIED[] = "Unspecified error";

// The message of a result code of the alert procedures, or nullptr for a code without one.
ORVAN_API const char* AsaAlertResultMessage(int Code);

// The alert component.
//
// Owns the duplicate session (the listener's connection), its statement for Send, Clear and the
// stop call (an owned component, on the application's Session) and the manual-reset event the
// listener sets when its work ends. The listener thread frees itself; the component keeps a plain
// pointer to the one running. Every operation, every event and the termination handler run in the
// main thread; the listener touches only its own statement and connection and what Start handed it.
//
// Lifecycle: Idle -> Start -> Listening -> Stop (or the listener ending on an error or on a time-out
// handler's Continue = false) -> Stopping -> termination handler -> Idle. Stopping and destroying
// from the main thread return once the listener has left its connection; from inside the listener's
// own OnReceive or OnTimeout they return at once and the listener ends when the handler returns.
// A listener the component has to let go of before it ended (destroyed, or started anew from inside
// a handler) takes its connection along and closes it itself.
class ORVAN_API TAsaAlert : public TComponent {
public:
    explicit TAsaAlert(TComponent* AOwner);
    ~TAsaAlert() override;

    // Begins listening; nothing while already listening.
    void Start();
    // Ends listening; nothing while not listening.
    void Stop();
    // A listener exists and has not been told to end.
    bool IsWaiting() const;
    // The subscription list in force; empty while not listening.
    String SubscribingFor() const;
    // Sends a message to every subscriber of MsgName (through Session). Raises EAsaAlertException
    // for a result code with a message (-6 when nobody subscribed to the name), and the failure of
    // the call itself.
    void Send(const String& MsgName, const String& Msg, std::int32_t MsgParam);
    // Drops the messages of MsgName that wait for their subscribers; nothing waiting is no error.
    void Clear(const String& MsgName);

    // --- published properties ---
    const String& MessageNames() const { return FMessageNames; }
    void SetMessageNames(const String& Value) { FMessageNames = Value; }
    TSubscriptionType SubscriptionType() const { return FSubscriptionType; }
    void SetSubscriptionType(TSubscriptionType Value) { FSubscriptionType = Value; }
    TAsaSession* GetSession() const;
    TAsaSession* Session() const { return GetSession(); }
    void SetSession(TAsaSession* Value);
    std::int32_t Timeout() const { return FTimeout; }
    void SetTimeout(std::int32_t Value) { FTimeout = Value; }
    const TReceiveEvent& OnReceive() const { return FOnReceive; }
    void SetOnReceive(TReceiveEvent Value) { FOnReceive = std::move(Value); }
    const TNotifyEvent& OnStopped() const { return FOnStopped; }
    void SetOnStopped(TNotifyEvent Value) { FOnStopped = std::move(Value); }
    const TTimeoutEvent& OnTimeout() const { return FOnTimeout; }
    void SetOnTimeout(TTimeoutEvent Value) { FOnTimeout = std::move(Value); }

    // The running (or stopping) listener, none when idle; the listener's connection.
    TAsaAlertThread* AlertThread() const { return FAlertThread; }
    TAsaSession* DuplicateSession() const { return FDuplicateSession.get(); }

protected:
    // The message of Code; with RaiseError, a code that has one (other than -4) raises it instead.
    String Check(int Code, bool RaiseError);
    // The owner prefix of a procedure ("owner." or empty), looked up on Statement; never raises.
    static String GetProcCreator(const String& ProcName, TAsaSQL* Statement);
    // The listener's termination handler (main thread).
    void ThreadDone(TObject* Sender);

private:
    // The part of Stop after its checks: tell the listener, unblock its call, wait for its end.
    void StopListener(std::uint8_t MajorVersion, unsigned TimeoutMs);
    // Waits until the listener has left its connection, repeating the cancel of its request while it
    // is in its receive loop (a cancel that arrives between two calls finds nothing to cancel).
    // Returns at once when the listener waits for the main thread, and after TimeoutMs (INFINITE:
    // no limit). True when it has ended.
    bool WaitForListener(TAsaAlertThread* Thread, unsigned TimeoutMs);
    // Hands the duplicate session and the event to the listener, which has not ended yet and is no
    // longer the component's, and makes fresh ones.
    void LetListenerGo();
    std::unique_ptr<TAsaSession> NewDuplicateSession() const;
    // The call text of Template for Proc, with its owner prefix looked up on Statement.
    static String CallText(const char* Template, const char* Proc, TAsaSQL* Statement);
    // Runs a procedure call on FAsaSQL and answers its return value (raises on a failed call).
    int RunOnSession(const char* Template, const char* Proc, const TOrvanVarValues& Values);

    TAsaAlertThread* FAlertThread = nullptr;
    // Shared with the listener that runs, which may outlive the component (see LetListenerGo).
    std::shared_ptr<TEvent> FAlertWaiting;
    std::unique_ptr<TAsaSession> FDuplicateSession;
    TAsaSQL* FAsaSQL = nullptr; // owned as a component of this one
    String FMessageNames;
    TSubscriptionType FSubscriptionType = mtByNames;
    std::int32_t FTimeout = 0;
    TReceiveEvent FOnReceive;
    TNotifyEvent FOnStopped;
    TTimeoutEvent FOnTimeout;
    // What listeners hold of the component: cleared when it is destroyed.
    std::shared_ptr<TAsaAlertLink> FLink;

    friend class TAsaAlertThread;
};

} // namespace orvan
