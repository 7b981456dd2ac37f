// Shared fixtures of the alert tests (see alerts_Support.h).
#include "tests/asa/alerts_Support.h"

#include <chrono>
#include <filesystem>
#include <typeinfo>

#include "platform/rtl/Application.h"
#include "platform/rtl/Threads.h"

namespace alerttest {

// GoogleTest finds this overload through the namespace of TReceived and uses it to show readable
// values when a comparison fails.
void PrintTo(const TReceived& R, std::ostream* Os) {
    *Os << "{" << R.Name << ", " << R.Msg << ", " << R.Param << "}";
}

// The handlers capture this, so the recorder must outlive the alert. OnMessage is looked up at
// each message and may be set later, but OnTimeout is tested only here and must be set before
// Attach.
void TRecorder::Attach(TAsaAlert& Alert) {
    Alert.SetOnReceive([this](TObject*, const String& Name, const String& Msg, std::int32_t Param) {
        Messages.push_back({Name, Msg, Param});
        if (OnMessage) OnMessage(Messages.back());
    });
    if (OnTimeout)
        Alert.SetOnTimeout([this](TObject*, bool& Continue) {
            // Counting comes first, so the callback sees the current number: during the third
            // time-out Timeouts is already 3.
            ++Timeouts;
            OnTimeout(Continue);
        });
    Alert.SetOnStopped([this](TObject*) { ++Stopped; });
}

// The handler is application-wide and the destructor clears it instead of restoring an earlier
// one, so only one instance should live at a time.
TAppErrors::TAppErrors() {
    Application->SetOnException([this](TObject*, const Exception& E) {
        TError Err;
        Err.Class = typeid(E).name();
        Err.Message = E.Message();
        if (const auto* O = dynamic_cast<const EOrvanException*>(&E)) Err.Code = O->ErrorCode();
        Errors.push_back(Err);
    });
}

TAppErrors::~TAppErrors() {
    Application->SetOnException(nullptr);
}

void TAlertTest::SetUp() {
    Dir = std::make_unique<asatest::TTempDir>();
    File = Dir->File(asatest::UniqueName("alerts") + ".db");
    ASSERT_EQ(asatest::CreateDatabase(File), 0);
    Session = asatest::NewDbaSession(File, stServer);
    Session->Open();
    ASSERT_TRUE(Session->Connected()) << Session->LastError();
}

void TAlertTest::TearDown() {
    // Nothing a test started may still wait for the main thread.
    Serve(20);
}

std::unique_ptr<TAsaSession> TAlertTest::NewSession() {
    auto S = asatest::NewDbaSession(File, stServer);
    S->Open();
    EXPECT_TRUE(S->Connected()) << S->LastError();
    return S;
}

std::unique_ptr<TAsaAlert> TAlertTest::NewAlert(TRecorder& Rec, const String& Names, TAsaSession* On) {
    auto A = std::make_unique<TAsaAlert>(nullptr);
    A->SetSession(On ? On : Session.get());
    A->SetMessageNames(Names);
    Rec.Attach(*A);
    return A;
}

// Done is called repeatedly, and once more at the deadline, so it must be cheap and free of side
// effects. CheckSynchronize runs the listener's queued calls on this thread; without it no event
// would arrive while a test waits.
bool TAlertTest::WaitFor(const std::function<bool()>& Done, unsigned Ms) {
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
    while (!Done()) {
        if (std::chrono::steady_clock::now() >= Deadline) return Done();
        CheckSynchronize(5);
    }
    return true;
}

void TAlertTest::Serve(unsigned Ms) {
    (void)WaitFor([] { return false; }, Ms);
}

bool TAlertTest::WaitSubscribed(TAsaAlert& Alert, unsigned Ms) {
    // The thread is tested first because it is null while the alert is idle.
    return WaitFor([&] { return Alert.AlertThread() && Alert.AlertThread()->MsgHandle() > 0; }, Ms);
}

// Linux lists one entry per thread here, the main thread included. On an error the count reached
// so far is returned.
int TAlertTest::ThreadCount() {
    std::error_code Ec;
    int N = 0;
    for (auto It = std::filesystem::directory_iterator("/proc/self/task", Ec);
         !Ec && It != std::filesystem::directory_iterator(); It.increment(Ec))
        ++N;
    return N;
}

int TAlertTest::WaitThreads(int Count, unsigned Ms) {
    (void)WaitFor([&] { return ThreadCount() <= Count; }, Ms);
    return ThreadCount();
}

int TAlertTest::ConnectionCount() {
    TAsaSQL Q(nullptr);
    Q.SetSession(Session.get());
    if (!Q.OpenRead("call sa_db_info()", {})) {
        // ASSERT macros need a void function, so the failure is added by hand and -1 marks it.
        ADD_FAILURE() << "sa_db_info: " << Q.LastError();
        return -1;
    }
    return Q.GetFieldValue("ConnCount").AsInteger();
}

long long TimeMs(const std::function<void()>& F) {
    const auto T0 = std::chrono::steady_clock::now();
    F();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - T0).count();
}

} // namespace alerttest
