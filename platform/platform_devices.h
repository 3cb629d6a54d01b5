// The platform seam's devices (see platform_files.h): what a file's device
// and the page cache tell of reading it, and waits for input on several
// descriptors at once.
#ifndef PAIRRIP_PLATFORM_DEVICES_H
#define PAIRRIP_PLATFORM_DEVICES_H

#include <cstddef>
#include <cstdint>
#include <span>

// ---- Devices and memory -----------------------------------------------------

// True when fd's file is on a device where reads at several places at once
// would only make it seek: a rotational or removable disk (as Linux tells
// by its block device).  False when it cannot tell.
bool on_seeking_device(int fd);

// True when every byte of the size bytes at offset of fd is in the
// system's page cache, so that reading them needs no device: asked of the
// kernel by cachestat(2) where it has that call (Linux 6.5), else through
// mincore(2) of a mapping of the range.  False when it cannot tell.
bool range_in_memory(int fd, std::uint64_t offset, std::uint64_t size);

// ---- Waiting for input ------------------------------------------------------
// How a program that serves requests of a device (pairmount) waits on
// several descriptors at once.  On Windows none of it is had: each call
// fails with ENOSYS.

// Makes reads of fd wait for input (blocking), or fail with EAGAIN while
// there is none.  Result: false, with errno set, when that failed.
bool set_blocking(int fd, bool blocking);

// A flag that threads waiting for input see: once raised, its descriptor
// input stays readable, so that every wait_for_input of it ends, now and
// later.  On Linux an eventfd(2), which is both descriptors; else a pipe.
struct WAKE_FLAG {
    int input = -1; // waited for
    int raise = -1; // written to
};

// Makes flag, not raised.  Result: false, with errno set, when it could
// not be made (flag then holds no descriptor).
bool open_wake_flag(WAKE_FLAG &flag);

// Raises flag, once or again.  Async-signal-safe.
void raise_wake_flag(const WAKE_FLAG &flag);

// Closes flag's descriptors (those it has).
void close_wake_flag(WAKE_FLAG &flag);

// The most descriptors that one wait_for_input waits on.
constexpr std::size_t MOST_WAITED_FOR = 8;

// Waits until one of fds (MOST_WAITED_FOR at most) has input, is at its
// end or has failed, so that a read of it would not wait.  Result: the
// place in fds of the first one that would not, or -1 with errno set
// (EINTR when a handler ran meanwhile).
int wait_for_input(std::span<const int> fds);

#endif
