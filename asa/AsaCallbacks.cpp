// The callback bindings and the C entry points the client library calls. A callback whose SQLCA has no
// binding for its index (registered by another program part, or already released) does nothing.
#include "asa/AsaCallbacks.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "asa/AsaSession.h"

namespace orvan {

namespace {

struct TBinding {
    TAsaSession* Session = nullptr;
    int InUse = 0; // callbacks running on any thread right now
};

using TKey = std::pair<const Tsqlca*, int>;

std::mutex& BindingLock() {
    static std::mutex Lock;
    return Lock;
}
std::condition_variable& BindingIdle() {
    static std::condition_variable Idle;
    return Idle;
}
std::map<TKey, TBinding>& Bindings() {
    static std::map<TKey, TBinding> Map;
    return Map;
}
// Bindings whose callback runs on this thread, innermost last; lets a handler release its own
// binding (a connection that ends inside a callback) without waiting for itself.
thread_local std::vector<const TBinding*> RunningHere;

// Runs Handler on the session bound to (Sqlca, Index), holding the binding in use meanwhile.
template <typename THandler> void Dispatch(Tsqlca* Sqlca, int Index, THandler&& Handler) {
    TBinding* Binding = nullptr;
    {
        std::lock_guard<std::mutex> Guard(BindingLock());
        auto It = Bindings().find(TKey(Sqlca, Index));
        if (It == Bindings().end() || !It->second.Session) return;
        Binding = &It->second;
        ++Binding->InUse;
    }
    RunningHere.push_back(Binding);
    struct TRelease {
        TBinding* B;
        ~TRelease() {
            RunningHere.pop_back();
            std::lock_guard<std::mutex> Guard(BindingLock());
            --B->InUse;
            BindingIdle().notify_all();
        }
    } Release{Binding};
    // An exception must not unwind into the client library's C frames.
    try {
        Handler(*Binding->Session);
    } catch (...) {
    }
}

extern "C" void AsaStartCallback(Tsqlca* Sqlca) {
    Dispatch(Sqlca, DB_CALLBACK_START, [](TAsaSession& S) { S.DoServerStart(); });
}
extern "C" void AsaFinishCallback(Tsqlca* Sqlca) {
    Dispatch(Sqlca, DB_CALLBACK_FINISH, [](TAsaSession& S) { S.DoServerFinish(); });
}
extern "C" void AsaWaitCallback(Tsqlca* Sqlca) {
    Dispatch(Sqlca, DB_CALLBACK_WAIT, [Sqlca](TAsaSession& S) { S.DoServerWait(Sqlca); });
}
extern "C" void AsaMessageCallback(Tsqlca* Sqlca, unsigned char MessageType, std::int32_t MessageCode,
                                   std::uint16_t Length, char* Text) {
    Dispatch(Sqlca, DB_CALLBACK_MESSAGE,
             [&](TAsaSession& S) { S.DoServerMessage(MessageType, MessageCode, Length, Text); });
}
extern "C" void AsaConnDroppedCallback(Tsqlca* Sqlca, char*) {
    Dispatch(Sqlca, DB_CALLBACK_CONN_DROPPED, [](TAsaSession& S) { S.DoConnectionDropped(); });
}
extern "C" void AsaDebugCallback(Tsqlca* Sqlca, char* Text) {
    Dispatch(Sqlca, DB_CALLBACK_DEBUG_MESSAGE, [Text](TAsaSession& S) { S.DoDebugMessage(Text); });
}

} // namespace

TAsaCallback AsaCallbackFor(int Index) {
    switch (Index) {
    case DB_CALLBACK_START:
        return reinterpret_cast<TAsaCallback>(&AsaStartCallback);
    case DB_CALLBACK_WAIT:
        return reinterpret_cast<TAsaCallback>(&AsaWaitCallback);
    case DB_CALLBACK_FINISH:
        return reinterpret_cast<TAsaCallback>(&AsaFinishCallback);
    case DB_CALLBACK_MESSAGE:
        return reinterpret_cast<TAsaCallback>(&AsaMessageCallback);
    case DB_CALLBACK_CONN_DROPPED:
        return reinterpret_cast<TAsaCallback>(&AsaConnDroppedCallback);
    case DB_CALLBACK_DEBUG_MESSAGE:
        return reinterpret_cast<TAsaCallback>(&AsaDebugCallback);
    default:
        return nullptr;
    }
}

void AsaBindCallback(const Tsqlca* Sqlca, int Index, TAsaSession* Session) {
    std::lock_guard<std::mutex> Guard(BindingLock());
    Bindings()[TKey(Sqlca, Index)].Session = Session;
}

void AsaUnbindCallback(const Tsqlca* Sqlca, int Index) {
    std::unique_lock<std::mutex> Guard(BindingLock());
    auto It = Bindings().find(TKey(Sqlca, Index));
    if (It == Bindings().end()) return;
    TBinding* Binding = &It->second;
    Binding->Session = nullptr; // no new dispatch starts from here on
    int Own = 0;
    for (const TBinding* B : RunningHere)
        if (B == Binding) ++Own;
    BindingIdle().wait(Guard, [&] { return Binding->InUse <= Own; });
    if (Own == 0) Bindings().erase(It);
    // With a callback of this binding still running on this thread, the entry stays (empty) until
    // that callback has returned; it holds no session, so nothing is dispatched through it.
}

TAsaSession* AsaBoundSession(const Tsqlca* Sqlca, int Index) {
    std::lock_guard<std::mutex> Guard(BindingLock());
    auto It = Bindings().find(TKey(Sqlca, Index));
    return It == Bindings().end() ? nullptr : It->second.Session;
}

} // namespace orvan
