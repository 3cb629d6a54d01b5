#include "library_lock.h"

#include <windows.h>

struct LIBRARY_LOCK {
    SRWLOCK native = SRWLOCK_INIT;
};

void LIBRARY_LOCK_DELETE::operator()(LIBRARY_LOCK *lock) const
{
    delete lock; // a slim lock needs no destruction
}

LIBRARY_LOCK_PTR new_library_lock()
{
    return LIBRARY_LOCK_PTR(new LIBRARY_LOCK);
}

LIBRARY_LOCK &path_work_lock()
{
    // Initialised before any code runs (a constant), so that no thread
    // can see it half made.
    static LIBRARY_LOCK lock;
    return lock;
}

void take_exclusive(LIBRARY_LOCK &lock)
{
    AcquireSRWLockExclusive(&lock.native);
}

void release_exclusive(LIBRARY_LOCK &lock)
{
    ReleaseSRWLockExclusive(&lock.native);
}

void take_shared(LIBRARY_LOCK &lock)
{
    AcquireSRWLockShared(&lock.native);
}

void release_shared(LIBRARY_LOCK &lock)
{
    ReleaseSRWLockShared(&lock.native);
}
