// Threads the platform's way: TThread with main-thread synchronisation (Synchronize / CheckSynchronize),
// TEvent, TCriticalSection, and TNamedMutex shared by every process of the machine.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <thread>

#include "platform/rtl/Component.h"
#include "platform/rtl/Export.h"
#include "platform/rtl/Strings.h"

namespace orvan {

inline constexpr unsigned INFINITE = 0xFFFFFFFFu;

using TThreadMethod = std::function<void()>;
using TThreadID = std::thread::id;

// The main thread is the one that initialised this library (the thread that runs main()).
ORVAN_API TThreadID MainThreadID();
ORVAN_API bool IsMainThread();

// Runs the synchronised calls that worker threads are waiting for, in the calling (main) thread. With a
// timeout (ms) it waits that long for a first call when none is pending. Answers true when it ran any.
// Called from another thread it raises EThread.
ORVAN_API bool CheckSynchronize(unsigned Timeout = 0);

// Called in the worker's thread each time Synchronize queues a call, so that a main thread that waits
// in an event loop rather than in CheckSynchronize wakes up and serves it (the forms layer installs one
// that posts CheckSynchronize into the widget toolkit's loop). Empty: nothing is called. The hook runs
// outside the queue's lock; replacing or clearing it waits for a call in progress to return.
ORVAN_API void SetWakeMainThread(std::function<void()> Hook);

// A worker thread. The object is created suspended (a C++ base cannot start a thread before the derived
// object exists) and runs Execute once after Start. When Execute returns, OnTerminate runs in the main
// thread (through Synchronize); with FreeOnTerminate the object then deletes itself, so it must have been
// created with new and must not be touched afterwards. Otherwise the owner deletes it; the destructor
// terminates and waits for a running thread. Because a C++ base destructor runs after the derived
// members are gone, a derived class whose Execute uses its own members calls Terminate and WaitFor in
// its own destructor. An exception escaping Execute ends the thread and is kept as FatalException.
class ORVAN_API TThread : public TObject {
public:
    TThread();
    ~TThread() override;
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Starts the thread; EThread "Cannot call Start on a running or terminated thread" when started before.
    void Start();
    // Asks Execute to finish: sets Terminated and calls TerminatedSet.
    void Terminate();
    bool Terminated() const;
    // Waits until Execute has ended and answers ReturnValue. From the main thread it keeps serving
    // synchronised calls while it waits, so a worker blocked in Synchronize cannot deadlock it.
    int WaitFor();
    bool Started() const;
    bool Finished() const;
    TThreadID ThreadID() const;

    bool FreeOnTerminate() const { return FFreeOnTerminate; }
    void SetFreeOnTerminate(bool Value) { FFreeOnTerminate = Value; }
    const TNotifyEvent& OnTerminate() const { return FOnTerminate; }
    void SetOnTerminate(TNotifyEvent Value) { FOnTerminate = std::move(Value); }
    int ReturnValue() const { return FReturnValue; }
    std::exception_ptr FatalException() const;

    // Runs Method in the main thread and blocks the calling thread until it has run there (the main
    // thread serves it in CheckSynchronize or WaitFor). From the main thread it runs Method directly.
    // An exception raised by Method is raised again in the calling thread.
    static void Synchronize(TThread* AThread, const TThreadMethod& Method);
    void Synchronize(const TThreadMethod& Method) { Synchronize(this, Method); }

protected:
    virtual void Execute() = 0;
    // After Terminate, in the thread that called it; lets a thread wake itself from a wait.
    virtual void TerminatedSet() {}
    // Runs OnTerminate in the main thread; called by the thread after Execute.
    virtual void DoTerminate();
    void SetReturnValue(int Value) { FReturnValue = Value; }

private:
    struct TState;
    static void Run(TThread* Self, std::shared_ptr<TState> State);

    std::shared_ptr<TState> FState;
    bool FFreeOnTerminate = false;
    TNotifyEvent FOnTerminate;
    int FReturnValue = 0;
};

enum TWaitResult : std::uint8_t { wrSignaled, wrTimeout, wrAbandoned, wrError };

// An event in one process: manual reset (stays signalled until ResetEvent) or auto reset (one waiter
// is released and the event resets). Safe to use from any thread.
class ORVAN_API TEvent : public TObject {
public:
    explicit TEvent(bool ManualReset = true, bool InitialState = false);
    ~TEvent() override;
    TEvent(const TEvent&) = delete;
    TEvent& operator=(const TEvent&) = delete;

    void SetEvent();
    void ResetEvent();
    TWaitResult WaitFor(unsigned Timeout = INFINITE);

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

// A recursive lock inside one process.
class ORVAN_API TCriticalSection : public TObject {
public:
    TCriticalSection();
    ~TCriticalSection() override;
    TCriticalSection(const TCriticalSection&) = delete;
    TCriticalSection& operator=(const TCriticalSection&) = delete;
    void Acquire();
    void Release();
    bool TryEnter();
    void Enter() { Acquire(); }
    void Leave() { Release(); }

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

// A mutex shared by every process (and every thread) of the machine that uses the same name: an
// advisory lock on a lock file in the system's temporary directory. The name is only ever a file-name
// component: characters other than letters, digits, '-' and '_' are encoded, so no name reaches
// outside that directory. Ownership is per object and recursive for it; a crashed holder's lock
// goes away with its process. The last release removes the lock file (a crashed holder's file is
// removed by the next object that holds and releases the mutex).
class ORVAN_API TNamedMutex : public TObject {
public:
    explicit TNamedMutex(const String& Name);
    ~TNamedMutex() override; // releases a held lock
    TNamedMutex(const TNamedMutex&) = delete;
    TNamedMutex& operator=(const TNamedMutex&) = delete;

    // Waits up to Timeout ms (INFINITE: no limit); true when the mutex is now held by this object.
    bool Acquire(unsigned Timeout = INFINITE);
    // EThread when this object does not hold it.
    void Release();
    bool Held() const { return FHeldCount > 0; }
    const String& Name() const { return FName; }
    const String& LockFileName() const { return FLockFileName; }

private:
    String FName;
    String FLockFileName;
    int FHandle = -1;
    int FHeldCount = 0;
};

ORVAN_API void Sleep(unsigned Milliseconds);
ORVAN_API void Yield();
// Milliseconds of a monotonic clock.
ORVAN_API std::uint64_t GetTickCount64();

} // namespace orvan
