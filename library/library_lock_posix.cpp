/*
 * Makes the library's locks from POSIX read-write locks, which readers hold together and a writer
 * alone.
 */
#include "library_lock.h"

#include <new>
#include <pthread.h>

struct LIBRARY_LOCK {
    // The static initialiser leaves nothing to call after new, so a failed allocation is the one
    // way that making a lock can fail.
    pthread_rwlock_t native = PTHREAD_RWLOCK_INITIALIZER;
};

void LIBRARY_LOCK_DELETE::operator()(LIBRARY_LOCK *lock) const
{
    (void)pthread_rwlock_destroy(&lock->native);
    delete lock;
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
    (void)pthread_rwlock_wrlock(&lock.native);
}

void release_exclusive(LIBRARY_LOCK &lock)
{
    (void)pthread_rwlock_unlock(&lock.native);
}

void take_shared(LIBRARY_LOCK &lock)
{
    (void)pthread_rwlock_rdlock(&lock.native);
}

void release_shared(LIBRARY_LOCK &lock)
{
    (void)pthread_rwlock_unlock(&lock.native);
}
