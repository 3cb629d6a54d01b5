// Threads, locks and processors on Windows (see platform_threads.h).  The
// MinGW-w64 runtime of the Windows build has no std::thread: its threads
// are the system's own.
#include "platform_threads.h"

#include <algorithm>
#include <new>

#include <windows.h>

struct THREAD {
    HANDLE handle = nullptr;
    std::function<void()> task;
};

namespace
{

DWORD WINAPI run_thread(LPVOID parameter)
{
    static_cast<THREAD *>(parameter)->task();
    return 0;
}

} // namespace

void THREAD_JOIN::operator()(THREAD *thread) const
{
    WaitForSingleObject(thread->handle, INFINITE);
    CloseHandle(thread->handle);
    delete thread;
}

THREAD_PTR start_thread(std::function<void()> task)
{
    auto *started = new (std::nothrow) THREAD;
    if (!started)
        return nullptr;
    started->task = std::move(task);
    started->handle = CreateThread(nullptr, 0, run_thread, started, 0, nullptr);
    if (!started->handle) {
        delete started;
        return nullptr;
    }
    return THREAD_PTR(started);
}

// Slim reader/writer locks and condition variables: since Windows Vista.
struct THREAD_LOCK {
    SRWLOCK native = SRWLOCK_INIT;
};

void THREAD_LOCK_DELETE::operator()(THREAD_LOCK *lock) const
{
    delete lock; // a slim lock needs no destruction
}

THREAD_LOCK_PTR new_thread_lock()
{
    return THREAD_LOCK_PTR(new THREAD_LOCK);
}

void take_exclusive(THREAD_LOCK &lock)
{
    AcquireSRWLockExclusive(&lock.native);
}

void release_exclusive(THREAD_LOCK &lock)
{
    ReleaseSRWLockExclusive(&lock.native);
}

void take_shared(THREAD_LOCK &lock)
{
    AcquireSRWLockShared(&lock.native);
}

void release_shared(THREAD_LOCK &lock)
{
    ReleaseSRWLockShared(&lock.native);
}

struct THREAD_SIGNAL {
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE condition = CONDITION_VARIABLE_INIT;
};

void THREAD_SIGNAL_DELETE::operator()(THREAD_SIGNAL *signal) const
{
    delete signal;
}

THREAD_SIGNAL_PTR new_thread_signal()
{
    return THREAD_SIGNAL_PTR(new THREAD_SIGNAL);
}

void lock_signal(THREAD_SIGNAL &signal)
{
    AcquireSRWLockExclusive(&signal.lock);
}

void unlock_signal(THREAD_SIGNAL &signal)
{
    ReleaseSRWLockExclusive(&signal.lock);
}

void wait_for_signal(THREAD_SIGNAL &signal)
{
    SleepConditionVariableSRW(&signal.condition, &signal.lock, INFINITE, 0);
}

void wait_for_signal_at_most(THREAD_SIGNAL &signal, std::chrono::milliseconds timeout)
{
    // Below INFINITE (0xFFFFFFFF): a timed wait stays timed.
    const auto ms = std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, INFINITE - 1);
    // False when the time ran out: the caller looks again either way.
    (void)SleepConditionVariableSRW(&signal.condition, &signal.lock, static_cast<DWORD>(ms), 0);
}

void wake_waiters(THREAD_SIGNAL &signal)
{
    WakeAllConditionVariable(&signal.condition);
}

unsigned usable_processor_count()
{
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    unsigned count = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask))
        for (; process_mask != 0; process_mask &= process_mask - 1)
            ++count;
    return count > 0 ? count : 1;
}
