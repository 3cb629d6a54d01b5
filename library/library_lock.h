// Locks of the library (the system's: C++'s own are not in every runtime
// the Windows build uses): readers share one, a writer holds it alone.
#ifndef PAIRRIP_LIBRARY_LOCK_H
#define PAIRRIP_LIBRARY_LOCK_H

#include <memory>

// A lock that is never taken twice by one thread.
struct LIBRARY_LOCK;

struct LIBRARY_LOCK_DELETE {
    void operator()(LIBRARY_LOCK *lock) const;
};
using LIBRARY_LOCK_PTR = std::unique_ptr<LIBRARY_LOCK, LIBRARY_LOCK_DELETE>;

// A new lock, held by no one.  Throws std::bad_alloc.
LIBRARY_LOCK_PTR new_library_lock();

// The lock that the functions writing files hold while they run: the
// files being created are registered process-wide for interrupts
// (interrupt_cleanup.h), by one thread at a time.  Reading needs it not:
// nothing changes the current directory.  The one piece of static state
// of the library, as what it guards is the process's.
LIBRARY_LOCK &path_work_lock();

void take_exclusive(LIBRARY_LOCK &lock);
void release_exclusive(LIBRARY_LOCK &lock);
void take_shared(LIBRARY_LOCK &lock);
void release_shared(LIBRARY_LOCK &lock);

// lock held alone for the holder's lifetime.
struct EXCLUSIVE_HOLD {
    LIBRARY_LOCK &lock;

    explicit EXCLUSIVE_HOLD(LIBRARY_LOCK &held) : lock(held) { take_exclusive(lock); }
    EXCLUSIVE_HOLD(const EXCLUSIVE_HOLD &) = delete;
    EXCLUSIVE_HOLD &operator=(const EXCLUSIVE_HOLD &) = delete;
    ~EXCLUSIVE_HOLD() { release_exclusive(lock); }
};

// lock shared with other readers for the holder's lifetime.
struct SHARED_HOLD {
    LIBRARY_LOCK &lock;

    explicit SHARED_HOLD(LIBRARY_LOCK &held) : lock(held) { take_shared(lock); }
    SHARED_HOLD(const SHARED_HOLD &) = delete;
    SHARED_HOLD &operator=(const SHARED_HOLD &) = delete;
    ~SHARED_HOLD() { release_shared(lock); }
};

#endif
