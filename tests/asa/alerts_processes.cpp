// Alerts between two processes on one database file: this test's TAsaAlert and a second process
// (asa_alert_peer) that answers every message it receives with one of its own.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "tests/asa/alerts_Support.h"

extern char** environ;

namespace alerttest {
namespace {

// The peer process with its standard output on a pipe.
class TPeer {
public:
    explicit TPeer(const std::vector<std::string>& Args) {
        int Fds[2];
        if (pipe(Fds) != 0) return;
        posix_spawn_file_actions_t Actions;
        posix_spawn_file_actions_init(&Actions);
        posix_spawn_file_actions_adddup2(&Actions, Fds[1], 1);
        posix_spawn_file_actions_addclose(&Actions, Fds[0]);
        std::vector<char*> Argv;
        for (const std::string& A : Args)
            Argv.push_back(const_cast<char*>(A.c_str()));
        Argv.push_back(nullptr);
        setenv("ASA_PEER_PASSWORD", asatest::TestPassword().c_str(), 1);
        if (posix_spawn(&FPid, Argv[0], &Actions, nullptr, Argv.data(), environ) != 0) FPid = -1;
        unsetenv("ASA_PEER_PASSWORD");
        posix_spawn_file_actions_destroy(&Actions);
        close(Fds[1]);
        FOut = Fds[0];
        fcntl(FOut, F_SETFL, O_NONBLOCK);
    }
    ~TPeer() {
        if (FPid > 0 && !FExited) {
            kill(FPid, SIGKILL);
            waitpid(FPid, nullptr, 0);
        }
        if (FOut >= 0) close(FOut);
    }
    TPeer(const TPeer&) = delete;
    TPeer& operator=(const TPeer&) = delete;

    bool Running() const { return FPid > 0; }
    // Whether a line starting with Prefix has come (reads what is there, without waiting).
    bool Said(const std::string& Prefix) {
        char Buf[512];
        ssize_t N;
        while ((N = read(FOut, Buf, sizeof Buf)) > 0)
            FText.append(Buf, static_cast<std::size_t>(N));
        return FText.rfind(Prefix, 0) == 0 || FText.find("\n" + Prefix) != std::string::npos;
    }
    const std::string& Text() const { return FText; }
    // The exit status, waiting up to Ms; -1 when it did not end.
    int Exit(unsigned Ms) {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
        while (std::chrono::steady_clock::now() < Deadline) {
            int Status = 0;
            if (waitpid(FPid, &Status, WNOHANG) == FPid) {
                FExited = true;
                return WIFEXITED(Status) ? WEXITSTATUS(Status) : 128;
            }
            CheckSynchronize(10);
        }
        return -1;
    }

private:
    pid_t FPid = -1;
    int FOut = -1;
    bool FExited = false;
    std::string FText;
};

using Processes = TAlertTest;

TEST_F(Processes, MessagesTravelBothWaysBetweenTwoProcessesOnOneFile) {
    constexpr int Count = 40;
    TRecorder Rec;
    auto A = NewAlert(Rec, "pong");
    A->Start();
    ASSERT_TRUE(WaitSubscribed(*A));
    TPeer Peer({ASA_ALERT_PEER, asatest::LibDir(), File, "ping", "pong", std::to_string(Count)});
    ASSERT_TRUE(Peer.Running());
    ASSERT_TRUE(WaitFor([&] { return Peer.Said("listening"); }, 10000)) << Peer.Text();
    std::vector<TReceived> Expected;
    for (int I = 1; I <= Count; ++I) {
        A->Send("ping", "m" + std::to_string(I), I);
        Expected.push_back({"pong", "echo m" + std::to_string(I), I});
    }
    ASSERT_TRUE(WaitFor([&] { return Rec.Messages.size() >= Expected.size(); }, 10000))
        << Rec.Messages.size() << " of " << Count << "; peer: " << Peer.Text();
    EXPECT_EQ(Peer.Exit(10000), 0) << Peer.Text();
    EXPECT_TRUE(Peer.Said("done " + std::to_string(Count)));
    Serve(150);
    EXPECT_EQ(Rec.Messages, Expected) << "each once, in the order sent";
    // The peer's subscription ended with it: nobody in either process listens for "ping" now.
    EXPECT_THROW(A->Send("ping", "after", 0), EAsaAlertException);
}

TEST_F(Processes, AListenerRestartedBetweenAnswersGetsEachAnswerOnce) {
    // The peer answers each message; here the test's listener restarts between the answers it
    // waits for, so every answer reaches a listener that holds its subscription.
    constexpr int Count = 10;
    TRecorder Rec;
    auto A = NewAlert(Rec, "back");
    A->Start();
    ASSERT_TRUE(WaitSubscribed(*A));
    TPeer Peer({ASA_ALERT_PEER, asatest::LibDir(), File, "out", "back", std::to_string(Count)});
    ASSERT_TRUE(WaitFor([&] { return Peer.Said("listening"); }, 10000)) << Peer.Text();
    for (int I = 1; I <= Count; ++I) {
        A->Send("out", "n", I);
        ASSERT_TRUE(WaitFor([&] { return Rec.Messages.size() == static_cast<std::size_t>(I); }, 5000))
            << "answer " << I << "; peer: " << Peer.Text();
        A->Stop();
        A->Start();
        ASSERT_TRUE(WaitSubscribed(*A));
    }
    EXPECT_EQ(Peer.Exit(10000), 0) << Peer.Text();
    Serve(150);
    ASSERT_EQ(Rec.Messages.size(), static_cast<std::size_t>(Count));
    for (int I = 0; I < Count; ++I)
        EXPECT_EQ(Rec.Messages[static_cast<std::size_t>(I)].Param, I + 1);
    EXPECT_EQ(Rec.Stopped, Count);
}

} // namespace
} // namespace alerttest
