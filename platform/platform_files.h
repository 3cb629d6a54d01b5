// The platform seam's files: opening, reading, writing and copying them,
// their locks, the reasons of their failures, what tells them apart and
// shows their change, and the plain calls on a descriptor; their paths are
// spelled as platform_paths.h says.  Like the
// seam's other headers (platform_paths.h, platform_console.h,
// platform_interrupts.h, platform_threads.h, platform_devices.h), it holds
// what differs between the platforms, and nothing else:
// platform_posix.cpp and platform_windows.cpp implement it (threads_*.cpp
// the threads); CMake builds the one of the target.
#ifndef PAIRRIP_PLATFORM_FILES_H
#define PAIRRIP_PLATFORM_FILES_H

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>

#include <fcntl.h>

// ---- Opening files ---------------------------------------------------------
// open(2) flags that not every platform has: Windows needs O_BINARY and has
// no O_CLOEXEC, O_NONBLOCK or O_NOCTTY; POSIX has no O_BINARY.
#ifndef O_BINARY
#define O_BINARY 0
#endif
#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif
#ifndef O_NOCTTY
#define O_NOCTTY 0
#endif
#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0
#endif

// For opening an input: a FIFO or a device opens at once instead of waiting
// for a writer or a carrier, so that it can be refused as no regular file.
constexpr int INPUT_OPEN_FLAGS = O_RDONLY | O_BINARY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// open(2) of path.  The file may be renamed or removed while it is open,
// on Windows too.  Result: the descriptor, or -1 with errno set.
int open_path(const std::string &path, int flags, int mode = 0);

// Opens path for reading, only if it is a regular file.  Result: the
// descriptor (blocking again), or -1.
int open_regular_file(const std::string &path);

// open_path of path with INPUT_OPEN_FLAGS, but never through a symbolic
// link (on Windows a reparse point: a symbolic link, a junction) as its
// final component.  Result: the descriptor, or -1 with errno set: ELOOP
// for such a link.
int open_input_not_linked(const std::string &path);

// Opens path for reading only if it is a regular file that its final
// component names itself: never through a symbolic link (a reparse point
// on Windows), never a FIFO or a device, which it does not wait for.
// Result: the descriptor (blocking again), or -1 with errno set: ENOENT
// when nothing has the name, ELOOP for a link, EINVAL for any other kind.
int open_regular_not_linked(const std::string &path);

// The user that owns the open file fd, by the system's number; 0 on
// systems without owners of that kind (Windows).  Result: false when the
// system cannot tell.
bool owner_of_fd(int fd, std::uint32_t &owner);

// The user whose files this process makes (its effective user), by the
// same numbers; 0 on systems without owners of that kind.
std::uint32_t user_of_new_files();

// ---- Reading and copying ---------------------------------------------------

// Reads up to size bytes at offset of fd, whatever its position (which it
// may move).  Result: the count read (0 at the end), or -1 with errno set.
// Threads may read one descriptor at once.
long long read_at(int fd, unsigned char *data, std::size_t size, std::uint64_t offset);

// Lets the kernel copy what it will of the size bytes at offset of in_fd to
// the current position of out_fd, advancing offset and lowering size by
// what it copied.  It stops where it refuses (another file system, a source
// that ends early, no such call on the platform) and leaves the rest to the
// caller.  Result: false when the destination failed for certain (full,
// too large).
bool copy_in_kernel(int in_fd, std::uint64_t &offset, std::uint64_t &size, int out_fd);

// Writes up to size bytes at offset of fd, whatever its position (which
// it may move).  Result: the count written, or -1 with errno set.  Safe
// from several threads at once on one descriptor, as read_at is.
long long write_at(int fd, const unsigned char *data, std::size_t size, std::uint64_t offset);

// copy_in_kernel to out_offset of out_fd, advancing it too; neither
// descriptor's position is used, so threads may copy ranges of one pair
// of descriptors at once.
bool copy_in_kernel_at(int in_fd, std::uint64_t &offset, std::uint64_t &size, int out_fd,
                       std::uint64_t &out_offset);

// Writes what fd holds through to the disk.  Result: false when that failed.
bool flush_to_disk(int fd);

// Writes the entries (a rename) of the directory that path begins the
// names of ("" for the current one, else a path ending in a separator)
// through to the disk.  Result: false when that failed; systems that
// cannot do it succeed.
bool flush_directory(const std::string &path);

// Sets the length of the file fd.  Result: false when that failed.
bool set_file_length(int fd, std::uint64_t length);

// Takes an exclusive lock on the whole file fd, without waiting; it goes
// with the descriptor.  It meets every kind of lock another program may
// hold on the file: on POSIX both flock's and a byte-range lock of the
// whole file (fcntl's, as lockf, NFS and wine's LockFileEx take; a read
// lock when fd is open for reading only); on Windows LockFileEx of one
// byte far past any data, which wine makes an fcntl lock.  Result: false
// when another holds a lock on it (errno EWOULDBLOCK) or the lock cannot
// be had (another errno).
bool lock_exclusively(int fd);

// Lets go of the lock on fd (see lock_exclusively) and removes the file
// path it has open, in the order that never lets another program hold a
// lock on a file of that name that is about to go: on POSIX the name goes
// first; on Windows, where an open file cannot go, the file is closed
// first and its removal fails while another program has it open.
void release_lock_file(int fd, const std::string &path);

// ---- Reasons ----------------------------------------------------------------

// An errno value of the platform's own, beside the C library's: the file is
// open in another program that shares it with no one who would write,
// replace or remove it (on Windows a sharing or lock violation, where files
// are opened, renamed, removed, read and written).
constexpr int ERRNO_IN_USE = 0x4001;

// The reason errno value error gives in a message ("Can't write file NAME:
// REASON."): strerror's text, and the platform's own for its own values.
std::string error_text(int error);

// True when another program has the file path open, so that it cannot be
// replaced or removed now (Windows; never elsewhere, where an open file
// goes like any other); errno is then ERRNO_IN_USE.
bool file_in_use(const std::string &path);

// ---- Identities and versions ------------------------------------------------

// What a path names (see path_kind) or an open file is (see kind_of_fd).
enum class PATH_KIND { MISSING, REGULAR, DIRECTORY, OTHER };

// A file's device (volume) and its number on that device.  Two names are the
// same file when their identities are equal, whatever letter case or
// normalisation the file system applies to names.
struct FILE_IDENTITY {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    friend auto operator<=>(const FILE_IDENTITY &, const FILE_IDENTITY &) = default;
};

// The identity of the open file fd.  Result: false when the system gives none.
bool identity_of_fd(int fd, FILE_IDENTITY &identity);

// What shows that a file's bytes have changed: its length and the time of
// its last modification, in the finest unit the system keeps.
struct FILE_VERSION {
    std::uint64_t length = 0;
    std::int64_t modified = 0;

    friend bool operator==(const FILE_VERSION &, const FILE_VERSION &) = default;
};

// The version of the open file fd.  Result: false when the system gives none.
bool version_of_fd(int fd, FILE_VERSION &version);

// Gives the file fd, open for writing, the length and modification time of
// version again, as when bytes appended to it are taken back.  Result:
// false when that failed.
bool restore_version(int fd, const FILE_VERSION &version);

// The identity of what path is, without following a symbolic link.
// Result: false when nothing has that name (or it cannot be looked at).
bool identity_of_name(const std::string &path, FILE_IDENTITY &identity);

// ---- Positions, kinds and closing of open files -------------------------------

// Moves the position of fd to offset.  Result: false, with errno set, when
// that failed.
bool seek_file(int fd, std::uint64_t offset);

// What the open file fd is (REGULAR, DIRECTORY or OTHER).  Result: false,
// with errno set, when the system cannot tell.
bool kind_of_fd(int fd, PATH_KIND &kind);

// Closes fd.  Result: false, with errno set, when that failed (a failing
// close can be the first report of a failed write); fd is closed anyway.
bool close_file(int fd);

// ---- Plain descriptor calls ---------------------------------------------------
// The calls of the C library on a descriptor that the rest of the program
// makes through the seam: on Windows those of the C runtime (_read, _write,
// _close, _getpid).

// Reads up to size bytes at the current position of fd.  Result: the count
// read (0 at the end), or -1 with errno set.
long long read_some(int fd, unsigned char *data, std::size_t size);

// Writes up to size bytes at the current position of fd.  Result: the count
// written (at least 1 when size is not 0), or -1 with errno set.
long long write_some(int fd, const unsigned char *data, std::size_t size);

// Closes fd, which is closed afterwards whatever the result.  Result: false,
// with errno set, when the close reported a failure (it can be the first
// report of a failed write).
bool close_descriptor(int fd);

// This process's number, as the system shows it.
long process_id();

// The identity and the version of what path names, following symbolic
// links.  Result: false when nothing has that name (or it cannot be looked
// at).
bool identity_and_version_of_path(const std::string &path, FILE_IDENTITY &identity,
                                  FILE_VERSION &version);

// The units of FILE_VERSION::modified in a second (which counts them from
// an epoch of the platform's own): 1000000000 on POSIX, 10000000 on Windows.
std::int64_t version_ticks_per_second();

// Raises the number of files the process may have open to the most it may
// ask for (the soft limit to the hard one, on POSIX).  Result: how many it
// may have open now; 0 where the system sets no such limit.
std::uint64_t raise_open_file_limit();

#endif
