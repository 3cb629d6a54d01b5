// Threads, locks and processors on POSIX systems (see platform_threads.h).
#include "platform_threads.h"

#include "platform_interrupts.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include <pthread.h>
#include <unistd.h>
#ifdef __linux__
#include <sched.h>
#endif

struct THREAD {
    std::thread thread;
};

void THREAD_JOIN::operator()(THREAD *thread) const
{
    thread->thread.join();
    delete thread;
}

// Threads are started with the interrupt signals blocked, which they
// inherit: an interrupt is then handled by the thread that started them,
// the one that creates and finishes the files it removes, and never lands
// on a helper thread while that thread goes on creating a file behind the
// handler's back.
THREAD_PTR start_thread(std::function<void()> task)
{
    auto *started = new (std::nothrow) THREAD;
    if (!started)
        return nullptr;
    const INTERRUPTS_BLOCKED inherited;
    try {
        started->thread = std::thread(std::move(task));
    } catch (const std::system_error &) {
        delete started;
        return nullptr;
    }
    return THREAD_PTR(started);
}

struct THREAD_LOCK {
    pthread_rwlock_t native = PTHREAD_RWLOCK_INITIALIZER;
};

void THREAD_LOCK_DELETE::operator()(THREAD_LOCK *lock) const
{
    (void)pthread_rwlock_destroy(&lock->native);
    delete lock;
}

THREAD_LOCK_PTR new_thread_lock()
{
    return THREAD_LOCK_PTR(new THREAD_LOCK);
}

// Neither fails for a lock that is used as platform_threads.h says.
void take_exclusive(THREAD_LOCK &lock)
{
    (void)pthread_rwlock_wrlock(&lock.native);
}

void release_exclusive(THREAD_LOCK &lock)
{
    (void)pthread_rwlock_unlock(&lock.native);
}

void take_shared(THREAD_LOCK &lock)
{
    (void)pthread_rwlock_rdlock(&lock.native);
}

void release_shared(THREAD_LOCK &lock)
{
    (void)pthread_rwlock_unlock(&lock.native);
}

struct THREAD_SIGNAL {
    std::mutex lock;
    std::condition_variable condition;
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
    signal.lock.lock();
}

void unlock_signal(THREAD_SIGNAL &signal)
{
    signal.lock.unlock();
}

void wait_for_signal(THREAD_SIGNAL &signal)
{
    // The caller holds the lock: adopted for the wait, and kept after it.
    std::unique_lock<std::mutex> held(signal.lock, std::adopt_lock);
    signal.condition.wait(held);
    held.release();
}

void wait_for_signal_at_most(THREAD_SIGNAL &signal, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> held(signal.lock, std::adopt_lock);
    (void)signal.condition.wait_for(held, timeout); // the caller looks again either way
    held.release();
}

void wake_waiters(THREAD_SIGNAL &signal)
{
    signal.condition.notify_all();
}

unsigned usable_processor_count()
{
#ifdef __linux__
    // The processors of this process's affinity (taskset), not all the
    // machine's.
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
#endif
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}
