// Threads, main-thread synchronisation, events and the machine-wide named mutex. A worker's
// Synchronize puts its call on one process-wide queue and sleeps until the main thread has run it in
// CheckSynchronize (or while it waits in TThread::WaitFor).
#include "platform/rtl/Threads.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Library.h"

namespace orvan {

namespace {

// Static initialisation runs in the thread that starts the program.
const std::thread::id GMainThread = std::this_thread::get_id();

struct TSyncRequest {
    const TThreadMethod* Method = nullptr;
    std::exception_ptr Error;
    bool Done = false;
};

struct TSyncQueue {
    std::mutex Lock;
    std::condition_variable Posted; // a request was queued (the main thread waits on it)
    std::condition_variable Served; // a request was run (workers wait on it)
    std::deque<TSyncRequest*> Pending;
};

TSyncQueue& SyncQueue() {
    static TSyncQueue Queue;
    return Queue;
}

struct TWakeHook {
    std::mutex Lock;
    std::function<void()> Hook;
};

TWakeHook& WakeHook() {
    static TWakeHook Wake;
    return Wake;
}

} // namespace

TThreadID MainThreadID() {
    return GMainThread;
}
bool IsMainThread() {
    return std::this_thread::get_id() == GMainThread;
}

void SetWakeMainThread(std::function<void()> Hook) {
    TWakeHook& W = WakeHook();
    std::lock_guard<std::mutex> L(W.Lock);
    W.Hook = std::move(Hook);
}

bool CheckSynchronize(unsigned Timeout) {
    if (!IsMainThread()) throw EThread("CheckSynchronize called from a thread that is not the main thread");
    TSyncQueue& Q = SyncQueue();
    std::deque<TSyncRequest*> Batch;
    {
        std::unique_lock<std::mutex> L(Q.Lock);
        if (Q.Pending.empty() && Timeout > 0) {
            if (Timeout == INFINITE) {
                Q.Posted.wait(L, [&] { return !Q.Pending.empty(); });
            } else {
                Q.Posted.wait_for(L, std::chrono::milliseconds(Timeout), [&] { return !Q.Pending.empty(); });
            }
        }
        Batch.swap(Q.Pending);
    }
    if (Batch.empty()) return false;
    for (TSyncRequest* R : Batch) {
        try {
            (*R->Method)();
        } catch (...) {
            R->Error = std::current_exception();
        }
        std::lock_guard<std::mutex> L(Q.Lock);
        R->Done = true;
    }
    Q.Served.notify_all();
    return true;
}

// --- TThread --------------------------------------------------------------------------------------------

struct TThread::TState {
    std::mutex Lock;
    std::condition_variable Changed;
    bool Started = false;
    bool Finished = false;
    std::atomic<bool> Terminated{false};
    std::thread Worker;
    std::thread::id Id;
    std::exception_ptr Fatal;
};

TThread::TThread() : FState(std::make_shared<TState>()) {}

TThread::~TThread() {
    const bool Self = std::this_thread::get_id() == FState->Id && FState->Started;
    if (!Self && Started() && !Finished()) {
        Terminate();
        WaitFor();
    }
    if (FState->Worker.joinable()) {
        if (Self) {
            FState->Worker.detach(); // deleting itself (FreeOnTerminate): the thread ends right after
        } else {
            FState->Worker.join();
        }
    }
}

void TThread::Start() {
    std::lock_guard<std::mutex> L(FState->Lock);
    if (FState->Started) throw EThread("Cannot call Start on a running or terminated thread");
    FState->Started = true;
    FState->Worker = std::thread(&TThread::Run, this, FState);
    FState->Id = FState->Worker.get_id();
}

void TThread::Run(TThread* Self, std::shared_ptr<TState> State) {
    {
        // Start() records the id under the lock; wait for it so that ThreadID is right from the start.
        std::lock_guard<std::mutex> L(State->Lock);
    }
    try {
        Self->Execute();
    } catch (...) {
        State->Fatal = std::current_exception();
    }
    const bool FreeSelf = Self->FFreeOnTerminate;
    try {
        Self->DoTerminate();
    } catch (...) {
        if (!State->Fatal) State->Fatal = std::current_exception();
    }
    {
        std::lock_guard<std::mutex> L(State->Lock);
        State->Finished = true;
    }
    State->Changed.notify_all();
    // With FreeOnTerminate nobody else may delete the object; without it the owner may already be
    // deleting it now, so Self is not touched after Finished in that case.
    if (FreeSelf) delete Self;
}

void TThread::DoTerminate() {
    if (FOnTerminate) Synchronize([this] { FOnTerminate(this); });
}

void TThread::Terminate() {
    FState->Terminated.store(true);
    TerminatedSet();
}

bool TThread::Terminated() const {
    return FState->Terminated.load();
}

bool TThread::Started() const {
    std::lock_guard<std::mutex> L(FState->Lock);
    return FState->Started;
}

bool TThread::Finished() const {
    std::lock_guard<std::mutex> L(FState->Lock);
    return FState->Finished;
}

TThreadID TThread::ThreadID() const {
    std::lock_guard<std::mutex> L(FState->Lock);
    return FState->Id;
}

std::exception_ptr TThread::FatalException() const {
    std::lock_guard<std::mutex> L(FState->Lock);
    return FState->Fatal;
}

int TThread::WaitFor() {
    if (std::this_thread::get_id() == ThreadID()) throw EThread("A thread cannot wait for itself");
    if (!Started()) throw EThread("Cannot wait for a thread that was not started");
    if (FFreeOnTerminate) throw EThread("Cannot wait for a thread that frees itself");
    if (IsMainThread()) {
        // Keep serving synchronised calls: the worker may be waiting in Synchronize (OnTerminate is one).
        while (!Finished())
            CheckSynchronize(5);
    } else {
        std::unique_lock<std::mutex> L(FState->Lock);
        FState->Changed.wait(L, [&] { return FState->Finished; });
    }
    return FReturnValue;
}

void TThread::Synchronize(TThread* AThread, const TThreadMethod& Method) {
    (void)AThread;
    if (!Method) return;
    if (IsMainThread()) {
        Method();
        return;
    }
    TSyncQueue& Q = SyncQueue();
    TSyncRequest R;
    R.Method = &Method;
    {
        std::unique_lock<std::mutex> L(Q.Lock);
        Q.Pending.push_back(&R);
        Q.Posted.notify_all();
    }
    {
        TWakeHook& W = WakeHook();
        std::lock_guard<std::mutex> L(W.Lock);
        if (W.Hook) W.Hook();
    }
    {
        std::unique_lock<std::mutex> L(Q.Lock);
        Q.Served.wait(L, [&] { return R.Done; });
    }
    if (R.Error) std::rethrow_exception(R.Error);
}

// --- TEvent ---------------------------------------------------------------------------------------------

struct TEvent::TImpl {
    std::mutex Lock;
    std::condition_variable Cond;
    bool Signaled = false;
    bool ManualReset = true;
};

TEvent::TEvent(bool ManualReset, bool InitialState) : FImpl(std::make_unique<TImpl>()) {
    FImpl->ManualReset = ManualReset;
    FImpl->Signaled = InitialState;
}

TEvent::~TEvent() = default;

void TEvent::SetEvent() {
    {
        std::lock_guard<std::mutex> L(FImpl->Lock);
        FImpl->Signaled = true;
    }
    if (FImpl->ManualReset) {
        FImpl->Cond.notify_all();
    } else {
        FImpl->Cond.notify_one();
    }
}

void TEvent::ResetEvent() {
    std::lock_guard<std::mutex> L(FImpl->Lock);
    FImpl->Signaled = false;
}

TWaitResult TEvent::WaitFor(unsigned Timeout) {
    std::unique_lock<std::mutex> L(FImpl->Lock);
    auto Ready = [&] { return FImpl->Signaled; };
    if (Timeout == INFINITE) {
        FImpl->Cond.wait(L, Ready);
    } else if (!FImpl->Cond.wait_for(L, std::chrono::milliseconds(Timeout), Ready)) {
        return wrTimeout;
    }
    if (!FImpl->ManualReset) FImpl->Signaled = false;
    return wrSignaled;
}

// --- TCriticalSection -------------------------------------------------------------------------------

struct TCriticalSection::TImpl {
    std::recursive_mutex Lock;
};

TCriticalSection::TCriticalSection() : FImpl(std::make_unique<TImpl>()) {}
TCriticalSection::~TCriticalSection() = default;
void TCriticalSection::Acquire() {
    FImpl->Lock.lock();
}
void TCriticalSection::Release() {
    FImpl->Lock.unlock();
}
bool TCriticalSection::TryEnter() {
    return FImpl->Lock.try_lock();
}

// --- TNamedMutex ------------------------------------------------------------------------------------------

namespace {

// The lock file of a name. Every process must find the same file whatever its environment, so the
// directory is fixed; the name is encoded so that it can never leave that directory.
String LockFileFor(const String& Name) {
    static const char Hex[] = "0123456789abcdef";
    String Enc;
    for (unsigned char C : Name) {
        if ((C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '-' ||
            C == '_') {
            Enc += static_cast<char>(C);
        } else {
            Enc += '%';
            Enc += Hex[C >> 4];
            Enc += Hex[C & 0xF];
        }
    }
    if (Enc.size() > 180) {
        // Too long for a file name: keep a prefix and make it unique with a hash of the whole name.
        std::uint64_t H = 1469598103934665603ull;
        for (unsigned char C : Name)
            H = (H ^ C) * 1099511628211ull;
        Enc = Enc.substr(0, 160) + "-" + IntToHex(H, 16);
    }
    return "/tmp/orvan-mutex-" + Enc + ".lock";
}

// Whether the open lock file is still the one the name stands for: a holder removes the file when
// it releases it, so a waiter that opened it before may hold a lock nobody else will look at.
bool StillNamed(int Handle, const String& FileName) {
    struct stat Open {}, Named {};
    return ::fstat(Handle, &Open) == 0 && ::stat(FileName.c_str(), &Named) == 0 && Open.st_dev == Named.st_dev &&
           Open.st_ino == Named.st_ino;
}

// Gives up a held lock and removes its file, so that lock files do not pile up in the temporary
// directory: removed while still held, no other process holds the lock on it at that moment, and
// every waiter that opened it finds it gone once it gets the lock and starts over with a new file.
// Another user's file in the shared directory stays (its owner removes it).
void ReleaseFile(int& Handle, const String& FileName) {
    if (StillNamed(Handle, FileName)) (void)::unlink(FileName.c_str());
    ::flock(Handle, LOCK_UN);
    ::close(Handle);
    Handle = -1;
}

} // namespace

TNamedMutex::TNamedMutex(const String& Name) : FName(Name), FLockFileName(LockFileFor(Name)) {}

TNamedMutex::~TNamedMutex() {
    if (FHandle < 0) return;
    if (FHeldCount > 0) ReleaseFile(FHandle, FLockFileName);
    else ::close(FHandle);
}

bool TNamedMutex::Acquire(unsigned Timeout) {
    if (FHeldCount > 0) {
        ++FHeldCount;
        return true;
    }
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Timeout);
    while (true) {
        if (FHandle < 0) {
            // O_NOFOLLOW: a link planted under the name in the shared directory is refused, not followed.
            FHandle = ::open(FLockFileName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
            if (FHandle < 0) {
                const int E = errno;
                SetLastError(E);
                throw EOSError(
                    Format("Cannot open the lock file of mutex \"%s\". %s", {FName, SysErrorMessage(E)}), E);
            }
            (void)::fchmod(FHandle,
                           0666); // other users' processes share the mutex as well; umask must not stop them
        }
        if (Timeout == INFINITE) {
            int R;
            do {
                R = ::flock(FHandle, LOCK_EX);
            } while (R != 0 && errno == EINTR);
            if (R != 0) {
                SetLastError(errno);
                return false;
            }
        } else if (::flock(FHandle, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) {
                SetLastError(errno);
                return false;
            }
            const auto Now = std::chrono::steady_clock::now();
            if (Now >= Deadline) return false;
            const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Now);
            std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(Left, std::chrono::milliseconds(2)));
            continue;
        }
        if (StillNamed(FHandle, FLockFileName)) {
            FHeldCount = 1;
            return true;
        }
        // The holder before removed this file: wait on the name's current one.
        ::flock(FHandle, LOCK_UN);
        ::close(FHandle);
        FHandle = -1;
    }
}

void TNamedMutex::Release() {
    if (FHeldCount <= 0) throw EThread(Format("Mutex \"%s\" is not held by this object", {FName}));
    if (--FHeldCount == 0) ReleaseFile(FHandle, FLockFileName);
}

void Sleep(unsigned Milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
}
void Yield() {
    std::this_thread::yield();
}

std::uint64_t GetTickCount64() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

} // namespace orvan
