// Threads, processors and devices on Windows (see platform.h).  The
// MinGW-w64 runtime of the Windows build has no std::thread: its threads
// are the system's own.
#include "platform.h"

#include <algorithm>
#include <new>
#include <vector>

#include <windows.h>

namespace
{

struct TASK_CALL {
    const std::function<void(std::size_t)> *task;
    std::size_t index;
};

DWORD WINAPI run_task(LPVOID parameter)
{
    const auto *call = static_cast<const TASK_CALL *>(parameter);
    (*call->task)(call->index);
    return 0;
}

} // namespace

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

void run_in_parallel(std::size_t count, const std::function<void(std::size_t)> &task)
{
    std::vector<TASK_CALL> calls;
    calls.reserve(count);
    std::vector<HANDLE> threads;
    std::vector<std::size_t> inline_tasks;
    for (std::size_t index = 1; index < count; ++index) {
        calls.push_back({&task, index});
        const HANDLE thread = CreateThread(nullptr, 0, run_task, &calls.back(), 0, nullptr);
        if (thread)
            threads.push_back(thread);
        else
            inline_tasks.push_back(index);
    }
    task(0);
    for (const std::size_t index : inline_tasks)
        task(index);
    for (const HANDLE thread : threads) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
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

// Not asked of Windows (it would take a query of the volume's device): the
// thread count follows the processors and --threads.
bool on_seeking_device(int)
{
    return false;
}

bool range_in_memory(int, std::uint64_t, std::uint64_t)
{
    return false;
}
