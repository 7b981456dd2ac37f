// Shared fixtures of the alert tests: a fresh database with a connected DBA session, more sessions
// on it, alert components whose events are recorded, serving the main thread's synchronised calls
// while a test waits, and counts of the process's threads and of the database's connections.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "asa/OrvanAlert.h"
#include "asa/OrvanAsa.h"
#include "tests/asa/AsaTestSupport.h"

namespace alerttest {

using namespace orvan;

struct TReceived {
    String Name;
    String Msg;
    std::int32_t Param = 0;
    bool operator==(const TReceived&) const = default;
};
void PrintTo(const TReceived& R, std::ostream* Os);

// What an alert's events delivered, in order. Extra lets a test act inside OnReceive.
struct TRecorder {
    std::vector<TReceived> Messages;
    int Timeouts = 0;
    int Stopped = 0;
    std::function<void(const TReceived&)> OnMessage;
    std::function<void(bool& Continue)> OnTimeout; // when set, OnTimeout is assigned
    void Attach(TAsaAlert& Alert);
};

// The errors the application's exception handler was given while it lives.
class TAppErrors {
public:
    TAppErrors();
    ~TAppErrors();
    TAppErrors(const TAppErrors&) = delete;
    TAppErrors& operator=(const TAppErrors&) = delete;
    struct TError {
        String Class;
        String Message;
        int Code = 0;
    };
    std::vector<TError> Errors;
};

class TAlertTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Another connected DBA session on the database.
    std::unique_ptr<TAsaSession> NewSession();
    // An alert on Session (default: the fixture's) for Names, its events recorded in Rec.
    std::unique_ptr<TAsaAlert> NewAlert(TRecorder& Rec, const String& Names, TAsaSession* On = nullptr);
    // Serves synchronised calls until Done answers true or Ms passed; answers Done().
    static bool WaitFor(const std::function<bool()>& Done, unsigned Ms = 5000);
    // Serves synchronised calls for Ms.
    static void Serve(unsigned Ms);
    // Until the alert's listener holds its subscription on the server.
    static bool WaitSubscribed(TAsaAlert& Alert, unsigned Ms = 5000);
    // The threads of this process.
    static int ThreadCount();
    // Waits (serving) until the process has at most Count threads; answers the count then.
    static int WaitThreads(int Count, unsigned Ms = 2000);
    // The database's connections that this process holds (the server's own count).
    int ConnectionCount();

    std::unique_ptr<asatest::TTempDir> Dir;
    String File;
    std::unique_ptr<TAsaSession> Session;
};

// Milliseconds F takes.
long long TimeMs(const std::function<void()>& F);

} // namespace alerttest
