// Faults planted in a run of the programs, for the tests only: a shared
// library the tests load with LD_PRELOAD, never linked into the programs.
// It stands between the programs and the C library and fails the calls
// that the environment names:
//
//   PAIRRIP_FAULT_NO_KERNEL_COPY=1   copy_file_range fails with EXDEV, as
//                                    between file systems of two kinds, so
//                                    the buffered copy does the work
//   PAIRRIP_FAULT_READ_FILE=PATH     reads of that file (told by device and
//   PAIRRIP_FAULT_READ_AT=N          inode) fail with EIO from byte N on; a
//                                    read that reaches N gets the bytes
//                                    before it first
//   PAIRRIP_FAULT_READ_DELAY_MS=N    positioned reads of that file first wait
//                                    N ms, as a slow disk does
//   PAIRRIP_FAULT_RENAME_TO=SUFFIX   rename to a path ending in SUFFIX fails
//                                    with EIO
//   PAIRRIP_FAULT_APPEARS=SUFFIX     another program's file, holding the text
//                                    SUFFIX, appears under a path ending in
//                                    SUFFIX just before a call (open with
//                                    O_CREAT, rename, renameat2, link) would
//                                    create that path
//   PAIRRIP_FAULT_NO_RENAME_NOREPLACE=1
//                                    renameat2 with flags fails with EINVAL,
//                                    as on a file system without them
//   PAIRRIP_FAULT_NO_HARD_LINKS=1    link fails with EPERM, as on FAT
//   PAIRRIP_FAULT_SIGNAL=N           the process sends itself signal N:
//   PAIRRIP_FAULT_SIGNAL_AT_READ=K   at the Kth positioned read of the file
//                                    PAIRRIP_FAULT_READ_FILE names (before
//                                    it reads), or
//   PAIRRIP_FAULT_SIGNAL_AFTER_RENAME_TO=SUFFIX
//                                    once a rename to a path ending in
//                                    SUFFIX has succeeded
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace
{

template <typename FUNCTION> FUNCTION real(const char *name)
{
    return reinterpret_cast<FUNCTION>(dlsym(RTLD_NEXT, name));
}

bool environment_says(const char *name)
{
    const char *value = std::getenv(name);
    return value && *value && std::strcmp(value, "0") != 0;
}

// True when fd is the file PAIRRIP_FAULT_READ_FILE names.
bool is_faulty_file(int fd)
{
    const char *path = std::getenv("PAIRRIP_FAULT_READ_FILE");
    struct stat faulty = {};
    struct stat file = {};
    return path && stat(path, &faulty) == 0 && fstat(fd, &file) == 0 &&
           faulty.st_dev == file.st_dev && faulty.st_ino == file.st_ino;
}

// The first byte that cannot be read from fd, or UINT64_MAX when reads of
// fd do not fail.
std::uint64_t failing_offset(int fd)
{
    const char *at = std::getenv("PAIRRIP_FAULT_READ_AT");
    if (!at || !is_faulty_file(fd))
        return UINT64_MAX;
    return std::strtoull(at, nullptr, 10);
}

bool ends_with(const char *text, const char *suffix)
{
    const std::size_t length = std::strlen(text);
    const std::size_t suffix_length = std::strlen(suffix);
    return length >= suffix_length && std::strcmp(text + length - suffix_length, suffix) == 0;
}

// Makes another program's file appear at path when PAIRRIP_FAULT_APPEARS
// says so, unless something has that name already.
void appear_before(const char *path)
{
    const char *suffix = std::getenv("PAIRRIP_FAULT_APPEARS");
    if (!suffix || !*suffix || !ends_with(path, suffix))
        return;
    using OPEN = int (*)(const char *, int, ...);
    const int fd = real<OPEN>("open64")(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    const int error = errno;
    (void)!write(fd, suffix, std::strlen(suffix));
    close(fd);
    errno = error;
}

// The signal PAIRRIP_FAULT_SIGNAL names, sent to this process now.
void send_signal()
{
    const char *signal_number = std::getenv("PAIRRIP_FAULT_SIGNAL");
    if (signal_number)
        kill(getpid(), std::atoi(signal_number));
}

// Positioned reads of the faulty file so far.
std::atomic<unsigned long> faulty_reads{0};

} // namespace

extern "C" {

int open64(const char *path, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        std::va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    if ((flags & O_CREAT) != 0)
        appear_before(path);
    using OPEN = int (*)(const char *, int, ...);
    return real<OPEN>("open64")(path, flags, mode);
}

int renameat2(int from_directory, const char *from, int to_directory, const char *to,
              unsigned flags)
{
    appear_before(to);
    if (flags != 0 && environment_says("PAIRRIP_FAULT_NO_RENAME_NOREPLACE")) {
        errno = EINVAL;
        return -1;
    }
    using RENAMEAT2 = int (*)(int, const char *, int, const char *, unsigned);
    return real<RENAMEAT2>("renameat2")(from_directory, from, to_directory, to, flags);
}

int link(const char *from, const char *to)
{
    appear_before(to);
    if (environment_says("PAIRRIP_FAULT_NO_HARD_LINKS")) {
        errno = EPERM;
        return -1;
    }
    using LINK = int (*)(const char *, const char *);
    return real<LINK>("link")(from, to);
}

ssize_t copy_file_range(int in_fd, off64_t *in_offset, int out_fd, off64_t *out_offset,
                        std::size_t size, unsigned flags)
{
    if (environment_says("PAIRRIP_FAULT_NO_KERNEL_COPY")) {
        errno = EXDEV;
        return -1;
    }
    using COPY = ssize_t (*)(int, off64_t *, int, off64_t *, std::size_t, unsigned);
    return real<COPY>("copy_file_range")(in_fd, in_offset, out_fd, out_offset, size, flags);
}

ssize_t pread64(int fd, void *buffer, std::size_t size, off64_t offset)
{
    const char *delay = std::getenv("PAIRRIP_FAULT_READ_DELAY_MS");
    if (delay && is_faulty_file(fd))
        usleep(static_cast<useconds_t>(std::strtoul(delay, nullptr, 10) * 1000));
    const char *signal_at = std::getenv("PAIRRIP_FAULT_SIGNAL_AT_READ");
    if (signal_at && is_faulty_file(fd) && ++faulty_reads == std::strtoul(signal_at, nullptr, 10))
        send_signal();
    const std::uint64_t limit = failing_offset(fd);
    if (static_cast<std::uint64_t>(offset) >= limit) {
        errno = EIO;
        return -1;
    }
    if (static_cast<std::uint64_t>(offset) + size > limit)
        size = static_cast<std::size_t>(limit - static_cast<std::uint64_t>(offset));
    using PREAD = ssize_t (*)(int, void *, std::size_t, off64_t);
    return real<PREAD>("pread64")(fd, buffer, size, offset);
}

// stdio reads through the C library's own internal calls, so the stream
// function itself is the one to fail.
std::size_t fread(void *buffer, std::size_t size, std::size_t count, std::FILE *stream)
{
    using FREAD = std::size_t (*)(void *, std::size_t, std::size_t, std::FILE *);
    const std::uint64_t limit = failing_offset(fileno(stream));
    const long position = std::ftell(stream);
    if (limit == UINT64_MAX || size == 0 || position < 0)
        return real<FREAD>("fread")(buffer, size, count, stream);
    const std::uint64_t available = static_cast<std::uint64_t>(position) >= limit
                                        ? 0
                                        : limit - static_cast<std::uint64_t>(position);
    const std::size_t readable =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, available / size));
    const std::size_t got = readable ? real<FREAD>("fread")(buffer, size, readable, stream) : 0;
    if (got < count) {
        // Marks the stream as failed as a read error of the system does.
        stream->_flags |= _IO_ERR_SEEN;
        errno = EIO;
    }
    return got;
}

int rename(const char *from, const char *to)
{
    const char *suffix = std::getenv("PAIRRIP_FAULT_RENAME_TO");
    if (suffix && *suffix && ends_with(to, suffix)) {
        errno = EIO;
        return -1;
    }
    appear_before(to);
    using RENAME = int (*)(const char *, const char *);
    const int renamed = real<RENAME>("rename")(from, to);
    const char *signal_after = std::getenv("PAIRRIP_FAULT_SIGNAL_AFTER_RENAME_TO");
    if (renamed == 0 && signal_after && *signal_after && ends_with(to, signal_after))
        send_signal();
    return renamed;
}

} // extern "C"
