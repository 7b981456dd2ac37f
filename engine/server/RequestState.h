// What the server knows about one client's SQLCA while it serves a request: the callbacks the client
// registered, whether a request is in progress, and a cancel request from another thread.
// Owned by the ABI layer's client table; connections keep a plain pointer to it (they die first).
// Callbacks are set and requests run on the client's thread; Working and Cancel are atomics because
// db_is_working and db_cancel_request arrive from other threads.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <string_view>

#include "engine/abi/Structures.h"

namespace asaengine::server {

using PlainCallback = void (*)(SQLCA*);
using DebugCallback = void (*)(SQLCA*, char*);
using MessageCallback = void (*)(SQLCA*, unsigned char, std::int32_t, unsigned short, char*);

struct RequestState {
    SQLCA* Ca = nullptr;
    std::array<void*, 16> Callbacks{};
    std::atomic<bool> Working{false};
    std::atomic<bool> Cancel{false};
    std::chrono::steady_clock::time_point Started{};
    std::chrono::steady_clock::time_point LastWait{};
    int Depth = 0; // nested requests (a connect that runs statements) report start/finish once

    // Start and finish of a request: callbacks 0 and 2 around it.
    void Begin();
    void End();
    // Called from SQLite's progress and busy handlers: drives the wait callback (1) once a request
    // has run longer than a moment, then about every WaitInterval. Answers true when the request
    // must stop (the client cancelled it).
    bool Poll();
    // Debug message (9), when the client registered for them; secrets in the text are masked.
    void Debug(std::string_view text);

    static constexpr std::chrono::milliseconds WaitAfter{100};
    static constexpr std::chrono::milliseconds WaitInterval{100};
};

} // namespace asaengine::server
