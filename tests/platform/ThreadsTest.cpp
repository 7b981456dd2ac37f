// Threads: calls synchronised from a worker into the main thread, OnTerminate and FreeOnTerminate,
// events, and a named mutex contended by a second process.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Threads.h"

using namespace orvan;
using namespace std::chrono_literals;

// Exercises worker threads, events and named mutexes from the main thread, which has to serve a
// worker's synchronised calls, through CheckSynchronize or WaitFor, before that worker can go on.
// TLambdaThread makes a worker of a lambda, ServeUntil serves calls until a condition holds, and
// TLockHolder runs a second process that is steered through two pipes. Workers report through
// captured locals, so a worker must have ended before those locals go out of scope. Values that
// two threads use at the same time are atomic; plain ones are read after a WaitFor, join or
// Synchronize has ordered the accesses.
extern char** environ;

namespace {

// A thread whose Execute is a lambda.
class TLambdaThread : public TThread {
public:
    explicit TLambdaThread(std::function<void(TLambdaThread&)> Body) : FBody(std::move(Body)) {}
    ~TLambdaThread() override {
        // The body may use this object's members: stop it while they still exist.
        if (Started() && !Finished() && !FreeOnTerminate()) {
            // Terminate is only a request that the body sees through Terminated. A body that never
            // looks at it keeps WaitFor waiting until it returns by itself.
            Terminate();
            WaitFor();
        }
    }
    using TThread::Synchronize;
    using TThread::Terminated;
    // Gives the body a way to choose the value that WaitFor returns.
    void SetResult(int V) { SetReturnValue(V); }

protected:
    void Execute() override { FBody(*this); }

private:
    std::function<void(TLambdaThread&)> FBody;
};

// Serves synchronised calls until Done answers true or the time is up.
bool ServeUntil(const std::function<bool()>& Done, std::chrono::milliseconds Limit = 5000ms) {
    // The steady clock does not jump when the system time is set, so the limit holds.
    const auto End = std::chrono::steady_clock::now() + Limit;
    while (!Done()) {
        if (std::chrono::steady_clock::now() > End) return false;
        // Waits up to 10 ms for a call to serve, which keeps the loop from spinning while Done is
        // still looked at often.
        CheckSynchronize(10);
    }
    return true;
}

} // namespace

TEST(Thread, SynchronizeRunsTheCallInTheMainThreadWhileTheWorkerWaits) {
    std::atomic<int> Stage{0};
    std::thread::id RanIn;
    int SeenByWorker = 0;
    int Shared = 0;
    TLambdaThread T([&](TLambdaThread& Self) {
        Stage = 1;
        Self.Synchronize([&] {
            RanIn = std::this_thread::get_id();
            Shared = 7;
        });
        SeenByWorker = Shared; // the call has completed when Synchronize returns
        Stage = 2;
    });
    T.Start();
    while (Stage.load() < 1)
        std::this_thread::sleep_for(1ms);
    // Time for the worker to get into Synchronize. Nothing here serves calls meanwhile, so Stage
    // cannot reach 2 however long the sleep takes.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(Stage.load(), 1); // blocked in Synchronize: the main thread has not served it yet
    ASSERT_TRUE(ServeUntil([&] { return Stage.load() == 2; }));
    T.WaitFor();
    EXPECT_EQ(RanIn, MainThreadID());
    EXPECT_EQ(SeenByWorker, 7);
}

TEST(Thread, AWorkerInSynchronizeWaitsUntilTheMainThreadServesIt) {
    std::atomic<bool> Before{false}, After{false};
    TLambdaThread T([&](TLambdaThread& Self) {
        Before = true;
        Self.Synchronize([] {});
        After = true;
    });
    T.Start();
    while (!Before)
        std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(After.load()); // the main thread has not called CheckSynchronize
    // True means that a call was served. The 2000 ms are an upper limit, since the worker's call
    // is normally waiting already.
    EXPECT_TRUE(CheckSynchronize(2000));
    T.WaitFor();
    EXPECT_TRUE(After.load());
    EXPECT_FALSE(CheckSynchronize(0)); // nothing left
}

TEST(Thread, AnExceptionInTheSynchronizedCallReachesTheWorker) {
    String Caught;
    TLambdaThread T([&](TLambdaThread& Self) {
        try {
            // Thrown while the main thread is inside WaitFor, the exception must not come out
            // there. It is carried over and raised again from the worker's Synchronize.
            Self.Synchronize([] { throw EConvertError("in main"); });
        } catch (const EConvertError& E) {
            Caught = E.Message();
        }
    });
    T.Start();
    T.WaitFor(); // serves the call itself
    EXPECT_EQ(Caught, "in main");
}

TEST(Thread, OnTerminateRunsInTheMainThreadAndFatalExceptionsAreKept) {
    std::thread::id TerminatedIn;
    TObject* Sender = nullptr;
    TLambdaThread T([](TLambdaThread& Self) {
        // Set before the throw, so the 5 returned by WaitFor shows that an escaping exception
        // neither wipes the result nor surfaces in WaitFor.
        Self.SetResult(5);
        throw Exception("boom");
    });
    T.SetOnTerminate([&](TObject* S) {
        TerminatedIn = std::this_thread::get_id();
        Sender = S;
    });
    T.Start();
    EXPECT_EQ(T.WaitFor(), 5);
    EXPECT_EQ(TerminatedIn, MainThreadID());
    EXPECT_EQ(Sender, &T);
    ASSERT_TRUE(T.FatalException());
    try {
        // The exception is held as a pointer that cannot be looked into; throwing it again is the
        // way to reach its message.
        std::rethrow_exception(T.FatalException());
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), "boom");
    }
    EXPECT_NE(T.ThreadID(), MainThreadID());
    // A thread object runs once. Starting it again after it has finished throws.
    EXPECT_THROW(T.Start(), EThread);
}

TEST(Thread, FreeOnTerminateDeletesTheObjectAfterOnTerminate) {
    struct TSelfFreeing : TLambdaThread {
        std::atomic<bool>* Gone;
        TSelfFreeing(std::atomic<bool>* G) : TLambdaThread([](TLambdaThread&) {}), Gone(G) {}
        ~TSelfFreeing() override { *Gone = true; }
    };
    std::atomic<bool> Gone{false};
    bool TerminateSeen = false;
    // There is no delete because the object frees itself. Everything is set up before Start, since
    // the object may be gone at any moment once served, and T must not be used after that.
    auto* T = new TSelfFreeing(&Gone);
    T->SetFreeOnTerminate(true);
    // Gone is set by the destructor, so finding it still false here proves that the handler ran
    // first.
    T->SetOnTerminate([&](TObject*) { TerminateSeen = !Gone; });
    T->Start();
    // OnTerminate needs the main thread, so waiting without serving calls would never see the
    // object freed.
    ASSERT_TRUE(ServeUntil([&] { return Gone.load(); }));
    EXPECT_TRUE(TerminateSeen);
}

TEST(Thread, TerminateEndsALoopAndTheDestructorWaits) {
    std::atomic<int> Loops{0};
    std::atomic<bool> Ended{false};
    {
        TLambdaThread T([&](TLambdaThread& Self) {
            while (!Self.Terminated()) {
                ++Loops;
                std::this_thread::sleep_for(1ms);
            }
            Ended = true;
        });
        T.Start();
        // Makes sure the loop is running before the block ends, so that the destructor really has
        // a live worker to stop. Loops and Ended are declared outside the block because the worker
        // uses them until then.
        while (Loops.load() < 3)
            std::this_thread::sleep_for(1ms);
    } // destructor: Terminate + WaitFor
    EXPECT_TRUE(Ended.load());
}

TEST(Thread, CheckSynchronizeBelongsToTheMainThread) {
    bool Raised = false;
    // A plain std::thread is enough to be "not the main thread". The exception has to be caught
    // inside it, because one that leaves a std::thread ends the program.
    std::thread([&] {
        try {
            CheckSynchronize(0);
        } catch (const EThread&) {
            Raised = true;
        }
    }).join();
    EXPECT_TRUE(Raised);
    EXPECT_TRUE(IsMainThread());
    int Direct = 0;
    TThread::Synchronize(nullptr, [&] { Direct = 1; }); // from the main thread: runs at once
    EXPECT_EQ(Direct, 1);
}

TEST(Event, ManualResetReleasesEveryWaiterAndStaysSet) {
    // The first argument asks for manual reset, the second gives the initial state: here not set.
    TEvent E(true, false);
    std::atomic<int> Released{0};
    std::vector<std::thread> Waiters;
    for (int I = 0; I < 3; ++I)
        Waiters.emplace_back([&] {
            if (E.WaitFor(5000) == wrSignaled) ++Released;
        });
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(Released.load(), 0);
    E.SetEvent();
    for (auto& W : Waiters)
        W.join();
    EXPECT_EQ(Released.load(), 3);
    // Three waiters have passed and the event is still set; only ResetEvent clears it.
    EXPECT_EQ(E.WaitFor(0), wrSignaled);
    E.ResetEvent();
    EXPECT_EQ(E.WaitFor(0), wrTimeout);
}

TEST(Event, AutoResetReleasesOneWaiterPerSignal) {
    TEvent E(false, true);
    EXPECT_EQ(E.WaitFor(0), wrSignaled);
    EXPECT_EQ(E.WaitFor(0), wrTimeout); // reset by the first wait
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_EQ(E.WaitFor(50), wrTimeout);
    // Slightly less than the 50 ms asked for, to allow for timer rounding.
    EXPECT_GE(std::chrono::steady_clock::now() - Start, 45ms);
    std::atomic<int> Released{0};
    // The comparison adds 1 or 0. Which waiter gets the single signal is left open; the other must
    // run into its time-out, so the sum is 1 either way.
    std::thread A([&] { Released += E.WaitFor(2000) == wrSignaled; });
    std::thread B([&] { Released += E.WaitFor(300) == wrSignaled; });
    std::this_thread::sleep_for(20ms);
    E.SetEvent();
    A.join();
    B.join();
    EXPECT_EQ(Released.load(), 1);
}

namespace {

// The helper process of tests/support that holds a named mutex until its stdin closes.
class TLockHolder {
public:
    TLockHolder(const String& Name, unsigned TimeoutMs = 10000) {
        int In[2], Out[2];
        // With O_CLOEXEC the helper keeps only the two ends that are duplicated onto its stdin and
        // stdout. Otherwise it would also inherit the write end of its own stdin and never see
        // that pipe close when Release is called.
        if (pipe2(In, O_CLOEXEC) != 0 || pipe2(Out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t Fa;
        posix_spawn_file_actions_init(&Fa);
        posix_spawn_file_actions_adddup2(&Fa, In[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&Fa, Out[1], STDOUT_FILENO);
        const String Timeout = std::to_string(TimeoutMs);
        char* Argv[] = {const_cast<char*>(ORVAN_LOCKHOLDER), const_cast<char*>(Name.c_str()),
                        const_cast<char*>(Timeout.c_str()), nullptr};
        const int Rc = posix_spawn(&FPid, ORVAN_LOCKHOLDER, &Fa, nullptr, Argv, environ);
        // The parent then closes the ends that belong to the helper. If it kept the write end of
        // the output pipe, ReadLine would never see the end of the data after the helper died.
        posix_spawn_file_actions_destroy(&Fa);
        ::close(In[0]);
        ::close(Out[1]);
        FStdin = In[1];
        FStdout = Out[0];
        // posix_spawn returns its error code instead of setting errno.
        if (Rc != 0) throw std::runtime_error("spawn");
    }
    ~TLockHolder() {
        // The order matters: the helper runs until its stdin closes, so waiting first could block
        // for ever.
        Release();
        Wait();
        if (FStdout >= 0) ::close(FStdout);
    }
    // The first line the holder writes: "held" or "timeout".
    String ReadLine() {
        String Line;
        char C;
        // Reads single bytes so that nothing behind the line break is taken. The end of the data
        // also ends the line, so a helper that dies silently gives an empty string.
        while (::read(FStdout, &C, 1) == 1 && C != '\n')
            Line += C;
        return Line;
    }
    void Release() {
        if (FStdin >= 0) ::close(FStdin);
        // Release is called again by the destructor. The -1 keeps that call from closing a
        // descriptor number that may by then belong to something else.
        FStdin = -1;
    }
    // SIGKILL cannot be caught, so the helper gets no chance to release the mutex or tidy up. Call
    // it before Wait, which forgets the process id.
    void Kill() { ::kill(FPid, SIGKILL); }
    int Wait() {
        // A process can be waited for once. Later calls, such as the one from the destructor,
        // return the status kept from the first.
        if (FPid <= 0) return FStatus;
        ::waitpid(FPid, &FStatus, 0);
        FPid = -1;
        return FStatus;
    }

private:
    pid_t FPid = -1;
    int FStdin = -1;
    int FStdout = -1;
    int FStatus = 0;
};

String UniqueName(const char* Test) {
    // The process id keeps test runs that overlap on one machine from contending for the same
    // mutex; the suffix separates the tests of one run.
    return "orvan-test-" + std::to_string(::getpid()) + "-" + Test;
}

} // namespace

TEST(NamedMutex, HeldByASecondProcess) {
    const String Name = UniqueName("second-process");
    TNamedMutex M(Name);
    TLockHolder Holder(Name);
    // Reading this line is the synchronisation: from here on the helper is known to own the mutex.
    ASSERT_EQ(Holder.ReadLine(), "held");
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_FALSE(M.Acquire(150));
    EXPECT_GE(std::chrono::steady_clock::now() - Start, 140ms); // it waited for its time-out
    EXPECT_FALSE(M.Held());
    Holder.Release(); // the holder releases and exits
    EXPECT_TRUE(M.Acquire(5000));
    // A wait status of 0 means a normal exit with code 0.
    EXPECT_EQ(Holder.Wait(), 0);
    // Now the other side waits for us.
    TLockHolder Second(Name, 200);
    // M is held here, so the helper's 200 ms run out.
    EXPECT_EQ(Second.ReadLine(), "timeout");
    M.Release();
}

TEST(NamedMutex, AHolderThatDiesReleasesIt) {
    const String Name = UniqueName("crash");
    TLockHolder Holder(Name);
    ASSERT_EQ(Holder.ReadLine(), "held");
    Holder.Kill();
    // Waiting makes sure the process is gone before the mutex is tried.
    Holder.Wait();
    TNamedMutex M(Name);
    EXPECT_TRUE(M.Acquire(2000));
    M.Release();
}

TEST(NamedMutex, ExcludesThreadsOfOneProcessAndIsRecursivePerObject) {
    const String Name = UniqueName("threads");
    TNamedMutex A(Name);
    ASSERT_TRUE(A.Acquire(0));
    EXPECT_TRUE(A.Acquire(0)); // again by its holder
    // Starts as true so that the false expected below must come from Acquire. By the second thread
    // it is false, so true is news again.
    bool OtherGot = true;
    std::thread([&] {
        TNamedMutex B(Name);
        OtherGot = B.Acquire(50);
    }).join();
    EXPECT_FALSE(OtherGot);
    // Two acquisitions need two releases. The second one frees the mutex, and a third throws
    // because nothing is held.
    A.Release();
    EXPECT_TRUE(A.Held()); // one acquisition still open
    A.Release();
    EXPECT_THROW(A.Release(), EThread);
    std::thread([&] {
        TNamedMutex B(Name);
        OtherGot = B.Acquire(50);
    }).join();
    EXPECT_TRUE(OtherGot); // released when the other object was destroyed
}

TEST(NamedMutex, TheLastReleaseRemovesTheLockFileAndWaitersMoveToTheNewOne) {
    const String Name = UniqueName("file");
    TNamedMutex A(Name);
    const std::string File = A.LockFileName();
    ASSERT_TRUE(A.Acquire(1000));
    ASSERT_TRUE(A.Acquire(0));
    A.Release();
    // The count went from 2 to 1, so the file must stay.
    EXPECT_EQ(::access(File.c_str(), F_OK), 0) << "still held once";
    A.Release();
    EXPECT_NE(::access(File.c_str(), F_OK), 0) << "no lock file is left behind";

    // Threads that take turns (each waiting on a file the one before removes) never hold it at once.
    std::atomic<int> Inside{0}, Overlaps{0}, Turns{0};
    std::vector<std::thread> Threads;
    for (int T = 0; T < 4; ++T)
        Threads.emplace_back([&] {
            TNamedMutex M(Name);
            for (int I = 0; I < 50; ++I) {
                if (!M.Acquire(5000)) {
                    // A time-out is counted as a failure too, so Overlaps covers both faults. The
                    // turn is skipped because there is nothing to release.
                    ++Overlaps;
                    continue;
                }
                // The increment answers the new value in one atomic step: anything but 1 means
                // another thread is inside. The yield below invites the others in while this one
                // holds the mutex.
                if (++Inside != 1) ++Overlaps;
                std::this_thread::yield();
                --Inside;
                ++Turns;
                M.Release();
            }
        });
    for (auto& T : Threads) T.join();
    EXPECT_EQ(Overlaps, 0);
    // Four threads with 50 turns each.
    EXPECT_EQ(Turns, 200);
    EXPECT_NE(::access(File.c_str(), F_OK), 0);

    // A holder that dies leaves its file; the next one to hold and release it removes it.
    TLockHolder Holder(Name);
    ASSERT_EQ(Holder.ReadLine(), "held");
    Holder.Kill();
    Holder.Wait();
    // A file alone does not mean that the mutex is held: this one is left over, and the Acquire
    // below still succeeds.
    EXPECT_EQ(::access(File.c_str(), F_OK), 0);
    ASSERT_TRUE(A.Acquire(2000));
    A.Release();
    EXPECT_NE(::access(File.c_str(), F_OK), 0);
}

TEST(NamedMutex, NamesNeverLeaveTheLockDirectory) {
    TNamedMutex M("../../etc/passwd");
    const String& F = M.LockFileName();
    // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
    EXPECT_EQ(F.rfind("/tmp/orvan-mutex-", 0), 0u) << F;
    // "/tmp/" takes up positions 0 to 4. No slash from 5 on means that the file lies directly in
    // that directory, whatever the mutex name contains.
    EXPECT_EQ(F.find('/', 5), String::npos) << F;
    // Replacing the slash must not make two different names share one lock.
    EXPECT_NE(TNamedMutex("a/b").LockFileName(), TNamedMutex("a_b").LockFileName());
    // File systems commonly limit a file name to 255 bytes, so a name of 1000 characters has to be
    // shortened.
    EXPECT_LT(TNamedMutex(String(1000, 'x')).LockFileName().size(), 255u);
    EXPECT_TRUE(M.Acquire(1000));
    M.Release();
    ::unlink(F.c_str());
}
