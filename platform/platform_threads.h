// The platform seam's threads (see platform_files.h): starting them, their
// locks and waits, and the processors they run on.  threads_posix.cpp and
// threads_windows.cpp implement it, threads.cpp what both do alike.
#ifndef PAIRRIP_PLATFORM_THREADS_H
#define PAIRRIP_PLATFORM_THREADS_H

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

// ---- Threads and locks -----------------------------------------------------

// A thread started by start_thread.  Letting go of it waits for its task
// to return.
struct THREAD;
struct THREAD_JOIN {
    void operator()(THREAD *thread) const;
};
using THREAD_PTR = std::unique_ptr<THREAD, THREAD_JOIN>;

// Runs task on a thread of its own, beside the calling thread: the one way
// a thread is started.  task must not throw.  No interrupt is handled on
// that thread (on POSIX it starts with the interrupt signals blocked), so
// the handler interrupts the thread that creates the files it removes.
// Result: null when no thread could be started (task then never runs).
THREAD_PTR start_thread(std::function<void()> task);

// A lock that keeps threads out of what another changes, the one kind they
// take: held by one thread alone (take_exclusive), or shared by threads
// that only read (take_shared) while none holds it alone.  A thread never
// takes it twice, and lets go of it itself.  (Waits for another thread's
// work are a THREAD_SIGNAL's.)
struct THREAD_LOCK;
struct THREAD_LOCK_DELETE {
    void operator()(THREAD_LOCK *lock) const;
};
using THREAD_LOCK_PTR = std::unique_ptr<THREAD_LOCK, THREAD_LOCK_DELETE>;

// A new lock, held by no one.  Throws std::bad_alloc when there is no
// memory for it.
THREAD_LOCK_PTR new_thread_lock();

// Takes lock, waiting while another thread holds it (alone, for
// take_exclusive); lets go of it.
void take_exclusive(THREAD_LOCK &lock);
void release_exclusive(THREAD_LOCK &lock);
void take_shared(THREAD_LOCK &lock);
void release_shared(THREAD_LOCK &lock);

// lock held alone for the holder's lifetime.
struct EXCLUSIVE_HOLD {
    THREAD_LOCK &lock;

    explicit EXCLUSIVE_HOLD(THREAD_LOCK &held) : lock(held) { take_exclusive(lock); }
    EXCLUSIVE_HOLD(const EXCLUSIVE_HOLD &) = delete;
    EXCLUSIVE_HOLD &operator=(const EXCLUSIVE_HOLD &) = delete;
    ~EXCLUSIVE_HOLD() { release_exclusive(lock); }
};

// lock shared with other readers for the holder's lifetime.
struct SHARED_HOLD {
    THREAD_LOCK &lock;

    explicit SHARED_HOLD(THREAD_LOCK &held) : lock(held) { take_shared(lock); }
    SHARED_HOLD(const SHARED_HOLD &) = delete;
    SHARED_HOLD &operator=(const SHARED_HOLD &) = delete;
    ~SHARED_HOLD() { release_shared(lock); }
};

// A lock and a condition that threads wait on while they hold it: how
// threads that hand work to one another wait for it, the one way they do.
// No wake is lost when both sides keep to this: whatever a waiter waits
// for is changed only with the lock held, and wake_waiters follows the
// change; the waiter tests it with the lock held, and waits only while it
// does not hold (in a loop: a wait may end for no reason).
struct THREAD_SIGNAL;
struct THREAD_SIGNAL_DELETE {
    void operator()(THREAD_SIGNAL *signal) const;
};
using THREAD_SIGNAL_PTR = std::unique_ptr<THREAD_SIGNAL, THREAD_SIGNAL_DELETE>;

// A new signal, its lock free.  Throws std::bad_alloc when there is no
// memory for it.
THREAD_SIGNAL_PTR new_thread_signal();

// Takes the signal's lock, waiting while another thread holds it; lets go
// of it.
void lock_signal(THREAD_SIGNAL &signal);
void unlock_signal(THREAD_SIGNAL &signal);

// With the lock held: lets go of it until another thread calls
// wake_waiters (or, rarely, for no reason), and takes it again.
void wait_for_signal(THREAD_SIGNAL &signal);

// As wait_for_signal, but for timeout at most: for a waiter that has
// something to do now and then while it waits.
void wait_for_signal_at_most(THREAD_SIGNAL &signal, std::chrono::milliseconds timeout);

// Wakes every thread that waits for signal.
void wake_waiters(THREAD_SIGNAL &signal);

// Holds the lock of signal for its lifetime.
struct SIGNAL_LOCKED {
    THREAD_SIGNAL &signal;

    explicit SIGNAL_LOCKED(THREAD_SIGNAL &held) : signal(held) { lock_signal(signal); }
    SIGNAL_LOCKED(const SIGNAL_LOCKED &) = delete;
    SIGNAL_LOCKED &operator=(const SIGNAL_LOCKED &) = delete;
    ~SIGNAL_LOCKED() { unlock_signal(signal); }
};

// Runs task(0) on the calling thread and task(1) to task(count - 1) on
// threads of their own (start_thread's), and returns when all have.  A
// thread that cannot be started runs its task on the calling thread
// instead.  Tasks must not throw.
void run_in_parallel(std::size_t count, const std::function<void(std::size_t)> &task);

// The processors this process may run on (at least 1).
unsigned usable_processor_count();

#endif
