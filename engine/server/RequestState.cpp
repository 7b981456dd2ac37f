// Request bracketing, the wait callback and cancellation.
#include "engine/server/RequestState.h"

#include <string>

#include "engine/server/Secrets.h"

namespace asaengine::server {

// Brackets a client request and carries its cancel flag. Begin and End count nesting, so only the
// outermost pair fires callbacks and resets state; every Begin needs its End. Poll, called in
// between, drives the wait callback and reports cancellation.
void RequestState::Begin() {
    if (Depth++ > 0) return;
    Cancel.store(false, std::memory_order_relaxed);
    Started = LastWait = std::chrono::steady_clock::now();
    Working.store(true, std::memory_order_release);
    if (auto cb = reinterpret_cast<PlainCallback>(Callbacks[DB_CALLBACK_START])) cb(Ca);
}

void RequestState::End() {
    if (--Depth > 0) return;
    // The finish callback runs while Working is still true.
    if (auto cb = reinterpret_cast<PlainCallback>(Callbacks[DB_CALLBACK_FINISH])) cb(Ca);
    Working.store(false, std::memory_order_release);
    Cancel.store(false, std::memory_order_relaxed);
}

bool RequestState::Poll() {
    if (Cancel.load(std::memory_order_acquire)) return true;
    if (auto cb = reinterpret_cast<PlainCallback>(Callbacks[DB_CALLBACK_WAIT])) {
        const auto now = std::chrono::steady_clock::now();
        // A callback at 130 ms moves LastWait there, so the next comes no earlier than 230 ms.
        if (now - Started >= WaitAfter && now - LastWait >= WaitInterval) {
            LastWait = now;
            cb(Ca); // the handler may call db_cancel_request for this SQLCA
        }
    }
    return Cancel.load(std::memory_order_acquire);
}

void RequestState::Debug(std::string_view text) {
    auto cb = reinterpret_cast<DebugCallback>(Callbacks[DB_CALLBACK_DEBUG_MESSAGE]);
    if (!cb) return;
    std::string copy = MaskSecrets(text);
    cb(Ca, copy.data());
}

} // namespace asaengine::server
