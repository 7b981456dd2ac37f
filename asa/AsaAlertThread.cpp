// TAsaAlertThread: subscribe, the receive loop, unsubscribe, and the hand-over of messages and
// time-outs to the main thread.
#include "asa/AsaAlertThread.h"

#include "platform/rtl/Format.h"

namespace orvan {

namespace {

constexpr const char kSubscribeCall[] = "?=call %sop_alert_subscribe(?)";
constexpr const char kReceiveCall[] = "?=call %sop_alert_receive(?,?,?,?,?)";
constexpr const char kUnsubscribeCall[] = "?=call %sop_alert_unsubscribe(?)";

String TextOf(const Variant& V) {
    return V.IsNull() || V.IsEmpty() ? String() : V.AsString();
}

std::int32_t IntOf(const Variant& V) {
    return V.IsNull() || V.IsEmpty() ? 0 : V.AsInteger();
}

// Keeps a flag (or a count) raised for the life of a scope, also when the scope is left by an exception.
class TRaised {
public:
    TRaised(bool& Flag, int& Count) : FFlag(Flag), FCount(Count) {
        FFlag = true;
        ++FCount;
    }
    ~TRaised() {
        FFlag = false;
        --FCount;
    }
    TRaised(const TRaised&) = delete;
    TRaised& operator=(const TRaised&) = delete;

private:
    bool& FFlag;
    int& FCount;
};

} // namespace

TAsaAlertThread::TAsaAlertThread(TAsaAlert* AOwner, TAsaSession* ASession)
    : FOwner(AOwner), FAsaSQL(std::make_unique<TAsaSQL>(nullptr)), FWorkDone(std::make_shared<TEvent>(true, false)),
      FLink(std::make_shared<TAsaAlertLink>()), FSession(ASession) {
    FAsaSQL->SetSession(ASession);
    FAsaSQL->SetWantExceptions(false);
    SetFreeOnTerminate(true);
}

TAsaAlertThread::~TAsaAlertThread() {
    // Normally released in the main thread by the termination handler already.
    ReleaseResources();
}

void TAsaAlertThread::ReleaseResources() {
    FAsaSQL.reset();
    FOwnSession.reset();
}

void TAsaAlertThread::Synchronize(const TThreadMethod& Method) {
    struct TClear {
        std::atomic<bool>& Flag;
        ~TClear() { Flag.store(false); }
    };
    const TClear Clear{FSynchronizing};
    FSynchronizing.store(true);
    // The flag also drops in the main thread as soon as Method has run there: from then on this
    // thread no longer waits for the main thread, so a Stop that follows may wait for it, even
    // before this thread has woken up.
    TThread::Synchronize(this, [this, &Method] {
        const TClear Done{FSynchronizing};
        Method();
    });
}

bool TAsaAlertThread::Call(const char* Template, const char* Proc, const TOrvanVarValues& Values) {
    const String Text = Format(Template, {TAsaAlert::GetProcCreator(Proc, FAsaSQL.get())});
    return FAsaSQL->Execute(Text, Values);
}

std::int32_t TAsaAlertThread::ReturnValue(const char* Proc) {
    return IntOf(FAsaSQL->GetOutVar(Proc));
}

void TAsaAlertThread::CheckToTerminate(const String& ErrorText, std::int32_t ErrorCode, bool TextGiven) {
    if (ErrorCode >= 0) return;
    String Text = ErrorText;
    if (!TextGiven) {
        const char* Msg = AsaAlertResultMessage(ErrorCode);
        Text = Msg ? Msg : "";
    }
    FLastError = Text;
    FLastErrorCode.store(ErrorCode);
    Terminate();
}

void TAsaAlertThread::Execute() {
    FWorkDone->ResetEvent();
    FSynchronizing.store(false);
    FLastErrorCode.store(0);
    FMsgHandle.store(0);
    bool Subscribed = false;
    try {
        if (Call(kSubscribeCall, "op_alert_subscribe", {FSubscription})) {
            const std::int32_t Handle = ReturnValue("op_alert_subscribe");
            FMsgHandle.store(Handle);
            Subscribed = Handle >= 0;
            CheckToTerminate(String(), Handle, false);
        } else {
            CheckToTerminate(FAsaSQL->GetLastError(), FAsaSQL->GetLastErrorCode(), true);
        }
        if (!Terminated()) {
            FPhase.store(phListening);
            const std::int32_t Timeout = FTimeout;
            while (!Terminated()) {
                if (!EnterReceive()) break;
                const bool Received = Call(kReceiveCall, "op_alert_receive", {FMsgHandle.load(), Timeout});
                LeaveReceive();
                if (!Received) {
                    CheckToTerminate(FAsaSQL->GetLastError(), FAsaSQL->GetLastErrorCode(), true);
                    continue;
                }
                const std::int32_t Result = ReturnValue("op_alert_receive");
                if (Result == 0) {
                    FMsgName = TextOf(FAsaSQL->GetOutVar("msg_name"));
                    FMsg = TextOf(FAsaSQL->GetOutVar("msg"));
                    FMsgParam = IntOf(FAsaSQL->GetOutVar("msg_param"));
                    Synchronize([this] { DoReceive(); });
                } else if (Result == -5) {
                    Synchronize([this] { DoTimeout(); });
                } else {
                    CheckToTerminate(String(), Result, false);
                }
            }
        }
    } catch (...) {
        // A handler that raised, or a failure of the framework: listening ends without a report.
        Terminate();
    }
    FPhase.store(phLeaving);
    if (Subscribed) {
        try {
            // No cancel of the component reaches this call (see CancelReceive); one that the client
            // library still delivered late to it is answered by making the call again, so that the
            // subscription never outlives the listener.
            for (int Attempt = 0; Attempt < 3; ++Attempt) {
                if (Call(kUnsubscribeCall, "op_alert_unsubscribe", {FMsgHandle.load()}) ||
                    FAsaSQL->GetLastErrorCode() != SQLE_INTERRUPTED)
                    break;
            }
        } catch (...) {
        }
    }
    FPhase.store(phEnded);
    FWorkDone->SetEvent();
}

bool TAsaAlertThread::EnterReceive() {
    const std::lock_guard Guard(FCancelLock);
    if (Terminated()) return false;
    FInReceive = true;
    return true;
}

void TAsaAlertThread::LeaveReceive() {
    const std::lock_guard Guard(FCancelLock);
    FInReceive = false;
}

bool TAsaAlertThread::CancelReceive() {
    const std::lock_guard Guard(FCancelLock);
    if (!FInReceive) return false;
    (void)FSession->Stop();
    return true;
}

void TAsaAlertThread::DoReceive() {
    TAsaAlert* Owner = FLink->Owner;
    if (!Owner || Owner->ComponentState().Contains(csDestroying) || !Owner->FOnReceive) return;
    // A copy: the handler may assign another handler, or destroy the component.
    const TReceiveEvent Handler = Owner->FOnReceive;
    const TRaised Running(FInHandler, FLink->InHandler);
    Handler(Owner, FMsgName, FMsg, FMsgParam);
}

void TAsaAlertThread::DoTimeout() {
    TAsaAlert* Owner = FLink->Owner;
    if (!Owner || Owner->ComponentState().Contains(csDestroying) || !Owner->FOnTimeout) return;
    const TTimeoutEvent Handler = Owner->FOnTimeout;
    bool Continue = true;
    {
        const TRaised Running(FInHandler, FLink->InHandler);
        Handler(Owner, Continue);
    }
    if (!Continue) Terminate();
}

} // namespace orvan
