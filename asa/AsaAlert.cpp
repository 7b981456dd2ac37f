// TAsaAlert: starting and stopping the listener, sending and clearing through the application's
// session, the owner lookup of the procedures and the listener's termination handler.
#include "asa/AsaAlert.h"

#include <chrono>

#include "asa/AsaAlertThread.h"
#include "core/OrvanStrUtil.h"
#include "core/OrvanTypes.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/TypInfo.h"

namespace orvan {

namespace {

constexpr const char kSendCall[] = "?=call %sop_alert_send(?,?,?)";
constexpr const char kClearCall[] = "?=call %sop_alert_clear(?)";
constexpr const char kStopCall[] = "?=call %sop_alert_stop(?)";
constexpr const char kOwnerQuery[] = "select user_name from sys.sysprocedure, sys.sysuserperms where "
                                     "creator=user_id and proc_name='%s'";

// Codes a cancelled or stopped receive ends with; they end listening without a report.
bool EndsQuietly(int Code) {
    return Code == -2 || Code == -299 || Code == -302;
}

// A user name as the owner part of a procedure name: as it is when it is a plain identifier,
// otherwise as a quoted identifier, so that no catalog value can change what the call does.
String OwnerPart(const String& Name) {
    auto Plain = [](unsigned char C, bool First) {
        return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '_' ||
               (!First && ((C >= '0' && C <= '9') || C == '$' || C == '#' || C == '@'));
    };
    bool IsPlain = !Name.empty();
    for (std::size_t I = 0; I < Name.size() && IsPlain; ++I)
        IsPlain = Plain(static_cast<unsigned char>(Name[I]), I == 0);
    if (IsPlain) return Name;
    String Quoted = "\"";
    for (char C : Name) {
        if (C == '"') Quoted += '"';
        Quoted += C;
    }
    return Quoted + "\"";
}

// The major version of the server Session is connected to, 0 when it does not answer.
std::uint8_t ServerMajorVersion(TAsaSession* Session) {
    if (!Session) return 0;
    try {
        String Version;
        if (!Session->GetConnectionInfo(ciEngineVersion, Version) || Version.empty()) return 0;
        return static_cast<std::uint8_t>(StrToIntDef(OrvanExtractField(Version, '.', 1), 0));
    } catch (const Exception&) {
        return 0;
    }
}

} // namespace

const char* AsaAlertResultMessage(int Code) {
    switch (Code) {
    case -1: return _ORVANALERT_ERR_INVALID_HANDLE;
    case -2: return _ORVANALERT_ERR_CANCELLED;
    case -3: return _ORVANALERT_ERR_UNKNOWN_NAME;
    case -4: return _ORVANALERT_ERR_NO_MESSAGES;
    case -5: return _ORVANALERT_ERR_TIMED_OUT;
    case -6: return _ORVANALERT_ERR_NO_SUBSCRIBERS;
    case -7: return _ORVANALERT_ERR_NO_HANDLES;
    case -9: return _ORVANALERT_ERR_NOT_INSTALLED;
    case -10: return _ORVANALERT_ERR_UNSPECIFIED;
    default: return nullptr;
    }
}

TAsaAlert::TAsaAlert(TComponent* AOwner)
    : TComponent(AOwner), FAlertWaiting(std::make_shared<TEvent>(true, false)),
      FDuplicateSession(NewDuplicateSession()), FLink(std::make_shared<TAsaAlertLink>()) {
    FAsaSQL = new TAsaSQL(this); // owned (and freed) as a component of this one
    FAsaSQL->SetWantExceptions(true);
    FLink->Owner = this;
}

TAsaAlert::~TAsaAlert() {
    Destroying();
    if (TAsaAlertThread* T = FAlertThread) {
        if (T->IsWaiting()) {
            // Stop without its checks: destruction neither needs the application's session nor raises.
            try {
                StopListener(ServerMajorVersion(GetSession()), 2000);
            } catch (...) {
            }
        } else {
            (void)WaitForListener(T, 2000);
        }
        if (T->FWorkDone->WaitFor(0) == wrSignaled) {
            // Ended: it no longer uses the connection; its statement goes now, while the session exists.
            T->ReleaseResources();
            FAlertThread = nullptr;
        } else {
            LetListenerGo();
        }
    }
    // Let finishing listeners run their termination handlers, so that no thread outlives the
    // component for long; not from inside a handler of one of them, which could not finish now.
    if (IsMainThread() && FLink->InHandler == 0) {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (FLink->Pending > 0 && std::chrono::steady_clock::now() < Deadline)
            CheckSynchronize(5);
    }
    FLink->Owner = nullptr;
    FDuplicateSession.reset();
}

std::unique_ptr<TAsaSession> TAsaAlert::NewDuplicateSession() const {
    auto Session = std::make_unique<TAsaSession>(nullptr);
    Session->SetWantExceptions(false);
    return Session;
}

TAsaSession* TAsaAlert::GetSession() const {
    TOrvanSession* S = FAsaSQL->GetSessionObject();
    if (!S) return nullptr;
    auto* Asa = dynamic_cast<TAsaSession*>(S);
    if (!Asa) throw EInvalidCast("Invalid class typecast");
    return Asa;
}

void TAsaAlert::SetSession(TAsaSession* Value) {
    if (Value != FAsaSQL->GetSessionObject()) FAsaSQL->SetSession(Value);
}

bool TAsaAlert::IsWaiting() const {
    return FAlertThread && FAlertThread->IsWaiting();
}

String TAsaAlert::SubscribingFor() const {
    if (!IsWaiting()) return String();
    switch (FSubscriptionType) {
    case mtByNames:
        return FMessageNames;
    case mtByUserID:
        return Trim(FDuplicateSession->LoginUser());
    case mtByUserIDAndNames:
        return Trim(FMessageNames + ";" + FDuplicateSession->LoginUser());
    }
    return String();
}

String TAsaAlert::Check(int Code, bool RaiseError) {
    const char* Msg = AsaAlertResultMessage(Code);
    if (!Msg) return String();
    if (RaiseError && Code != -4) throw EAsaAlertException(Msg, Code);
    return Msg;
}

String TAsaAlert::GetProcCreator(const String& ProcName, TAsaSQL* Statement) {
    String Result;
    if (!Statement) return Result;
    try {
        if (Statement->OpenRead(Format(kOwnerQuery, {ProcName}), {})) {
            const Variant Owner = Statement->GetFieldValue(0);
            const String Name = Owner.IsNull() ? String() : Owner.AsString();
            if (!Name.empty()) Result = OwnerPart(Name) + ".";
        }
        Statement->Close();
    } catch (...) {
        // Not installed, not visible or cancelled: the calls go without the prefix.
    }
    return Result;
}

String TAsaAlert::CallText(const char* Template, const char* Proc, TAsaSQL* Statement) {
    return Format(Template, {GetProcCreator(Proc, Statement)});
}

int TAsaAlert::RunOnSession(const char* Template, const char* Proc, const TOrvanVarValues& Values) {
    // With WantExceptions on, a failed call raises out of Execute.
    if (!FAsaSQL->Execute(CallText(Template, Proc, FAsaSQL), Values))
        FAsaSQL->RaiseLastError(EOrvanExceptionClass::Of<EAsaAlertException>(), FAsaSQL->GetLastError(),
                                FAsaSQL->GetLastErrorCode());
    const Variant V = FAsaSQL->GetOutVar(Proc);
    return V.IsNull() ? 0 : V.AsInteger();
}

void TAsaAlert::Send(const String& MsgName, const String& Msg, std::int32_t MsgParam) {
    (void)Check(RunOnSession(kSendCall, "op_alert_send", {MsgName, Msg, MsgParam}), true);
}

void TAsaAlert::Clear(const String& MsgName) {
    (void)Check(RunOnSession(kClearCall, "op_alert_clear", {MsgName}), true);
}

void TAsaAlert::Start() {
    if (IsWaiting()) return;
    TAsaSession* S = GetSession();
    if (!S) throw EOrvanException(_ORVAN_ERR_SESS_NIL, 0);
    if (TAsaAlertThread* Old = FAlertThread) {
        // The listener before is still finishing. Once it has left the connection the connection is
        // free for the next one (its termination handler frees only its own statement then);
        // otherwise (started anew from inside its own handler) it keeps that connection.
        if (!WaitForListener(Old, 2000)) {
            LetListenerGo();
        } else {
            FAlertThread = nullptr;
        }
    }
    FDuplicateSession->Close();
    TAsaSession& D = *FDuplicateSession;
    D.SetClientParams(S->ClientParams());
    D.SetLibraryFile(S->LibraryFile());
    D.SetLibraryPath(S->LibraryPath());
    D.SetLoginDatabase(S->LoginDatabase());
    D.SetLoginEngineName(S->LoginEngineName());
    D.SetLoginPassword(S->LoginPassword());
    D.SetLoginUser(S->LoginUser());
    D.SetServerParams(S->ServerParams());
    D.SetServerType(S->ServerType());
    D.Open();
    if (!D.Connected()) throw EAsaException(D.LastError(), D.LastErrorCode());

    auto* T = new TAsaAlertThread(this, &D); // frees itself after its termination handler
    T->FTimeout = FTimeout;
    T->FWorkDone = FAlertWaiting;
    T->FLink = FLink;
    T->SetOnTerminate([Link = FLink](TObject* Sender) {
        auto* Listener = static_cast<TAsaAlertThread*>(Sender);
        --Link->Pending;
        try {
            if (Link->Owner) Link->Owner->ThreadDone(Sender);
        } catch (...) {
            Listener->ReleaseResources();
            throw;
        }
        Listener->ReleaseResources();
    });
    FAlertThread = T;
    // The listener is linked and IsWaiting is true from here; only now does it begin its work.
    T->FSubscription = SubscribingFor();
    ++FLink->Pending;
    T->Start();
}

void TAsaAlert::Stop() {
    if (!IsWaiting()) return;
    TAsaSession* S = GetSession();
    if (!S) throw EOrvanException(_ORVAN_ERR_SESS_NIL, 0);
    StopListener(ServerMajorVersion(S), INFINITE);
}

void TAsaAlert::StopListener(std::uint8_t MajorVersion, unsigned TimeoutMs) {
    TAsaAlertThread* T = FAlertThread;
    T->Terminate();
    Yield();
    bool Cancel = true;
    // Servers before 7 end a waiting receive through the stop procedure; it needs the handle, so
    // only a listener that has subscribed can be stopped that way.
    if (MajorVersion >= 1 && MajorVersion <= 6 && T->FPhase.load() == TAsaAlertThread::phListening) {
        try {
            (void)RunOnSession(kStopCall, "op_alert_stop", {T->MsgHandle()});
            Cancel = false;
        } catch (const Exception&) {
        }
    }
    // The cancel reaches the listener's receive call only; before it, the listener sees that it
    // has been told to terminate and does not begin one.
    if (Cancel) (void)T->CancelReceive();
    (void)WaitForListener(T, TimeoutMs);
}

bool TAsaAlert::WaitForListener(TAsaAlertThread* T, unsigned TimeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto Deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs == INFINITE ? 0 : TimeoutMs);
    for (;;) {
        if (T->FWorkDone->WaitFor(0) == wrSignaled) return true;
        // Waiting now for a listener that waits for the main thread would never end.
        if (T->FInHandler || T->Synchronizing()) return false;
        if (T->FWorkDone->WaitFor(10) == wrSignaled) return true;
        // A cancel that came before the receive call's request began found nothing: repeat it.
        (void)T->CancelReceive();
        if (TimeoutMs != INFINITE && Clock::now() >= Deadline) return false;
    }
}

void TAsaAlert::LetListenerGo() {
    TAsaAlertThread* T = FAlertThread;
    T->FOwnSession = std::move(FDuplicateSession);
    FDuplicateSession = NewDuplicateSession();
    FAlertWaiting = std::make_shared<TEvent>(true, false);
    FAlertThread = nullptr;
}

void TAsaAlert::ThreadDone(TObject* Sender) {
    if (ComponentState().Contains(csDestroying)) return;
    auto* T = static_cast<TAsaAlertThread*>(Sender);
    const std::shared_ptr<TAsaAlertLink> Link = FLink; // tells whether a handler destroyed the component
    std::exception_ptr HandlerError;
    if (FOnStopped) {
        const TNotifyEvent Handler = FOnStopped;
        try {
            Handler(this);
        } catch (...) {
            HandlerError = std::current_exception();
        }
    }
    if (Link->Owner) {
        const int Code = T->LastErrorCode();
        if (Code < 0 && !EndsQuietly(Code)) {
            try {
                throw EAsaAlertException(T->LastError(), Code);
            } catch (const EAsaAlertException&) {
                OrvanApplicationHandleException(this);
            }
        }
    }
    if (Link->Owner && FAlertThread == T) {
        FAlertThread = nullptr;
        T->ReleaseResources();
        try {
            FDuplicateSession->Close();
        } catch (const Exception&) {
            OrvanApplicationHandleException(this);
        }
    }
    if (HandlerError) {
        // An exception of OnStopped goes where the application's exceptions go, as from any event.
        try {
            std::rethrow_exception(HandlerError);
        } catch (...) {
            OrvanApplicationHandleException(Link->Owner);
        }
    }
}

// --- published properties -----------------------------------------------------------------------------

ORVAN_ENUM_NAMES(TSubscriptionType, mtByNames, mtByUserID, mtByUserIDAndNames);

namespace {
// The alert's own statement is an internal part (not one of the module's components): only the
// session link it answers for the alert is stored.
const TClassInfo* const AsaAlertRegistered =
    TPublish<TAsaAlert, TComponent>()
        .Property("MessageNames", &TAsaAlert::MessageNames, &TAsaAlert::SetMessageNames)
        .Property("SubscriptionType", &TAsaAlert::SubscriptionType, &TAsaAlert::SetSubscriptionType,
                  mtByNames)
        .Property("Session", &TAsaAlert::GetSession, &TAsaAlert::SetSession)
        .Property("Timeout", &TAsaAlert::Timeout, &TAsaAlert::SetTimeout, 0)
        .Property("OnReceive", &TAsaAlert::OnReceive, &TAsaAlert::SetOnReceive)
        .Property("OnStopped", &TAsaAlert::OnStopped, &TAsaAlert::SetOnStopped)
        .Property("OnTimeout", &TAsaAlert::OnTimeout, &TAsaAlert::SetOnTimeout)
        .Register();
} // namespace

} // namespace orvan
