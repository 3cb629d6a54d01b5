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
//   PAIRRIP_FAULT_CHANGE_FILE=PATH   after the Nth read of the file that
//   PAIRRIP_FAULT_CHANGE_AFTER=N     PAIRRIP_FAULT_READ_FILE names (positioned
//   PAIRRIP_FAULT_CHANGE_BY=HOW      reads and kernel copies that got bytes,
//                                    from 1), the file PATH changes as
//                                    another program would change it: HOW is
//                                    grow (a byte appended), shrink (cut to
//                                    no bytes), touch (its modification
//                                    time one second later) or link (moved
//                                    to PATH.moved, and PATH made a symbolic
//                                    link to it)
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

// Changes PAIRRIP_FAULT_CHANGE_FILE as PAIRRIP_FAULT_CHANGE_BY says.
void change_file()
{
    const char *path = std::getenv("PAIRRIP_FAULT_CHANGE_FILE");
    const char *how = std::getenv("PAIRRIP_FAULT_CHANGE_BY");
    if (!path || !how)
        return;
    if (std::strcmp(how, "link") == 0) {
        const std::string moved = std::string(path) + ".moved";
        const char *slash = std::strrchr(path, '/');
        using RENAME = int (*)(const char *, const char *);
        if (real<RENAME>("rename")(path, moved.c_str()) == 0)
            (void)symlink((std::string(slash ? slash + 1 : path) + ".moved").c_str(), path);
        return;
    }
    if (std::strcmp(how, "touch") == 0) {
        struct stat info = {};
        if (stat(path, &info) != 0)
            return;
        info.st_mtim.tv_sec += 1;
        const struct timespec times[2] = {info.st_atim, info.st_mtim};
        utimensat(AT_FDCWD, path, times, 0);
        return;
    }
    const bool grow = std::strcmp(how, "grow") == 0;
    const int fd = open(path, grow ? O_WRONLY | O_APPEND : O_WRONLY | O_TRUNC);
    if (fd < 0)
        return;
    if (grow)
        (void)!write(fd, "+", 1);
    close(fd);
}

// Counts a read of fd that got bytes, and changes the file at the read
// PAIRRIP_FAULT_CHANGE_AFTER names.
void note_read(int fd)
{
    static unsigned long reads = 0;
    const char *after = std::getenv("PAIRRIP_FAULT_CHANGE_AFTER");
    if (after && is_faulty_file(fd) && ++reads == std::strtoul(after, nullptr, 10))
        change_file();
}

bool ends_with(const char *text, const char *suffix)
{
    const std::size_t length = std::strlen(text);
    const std::size_t suffix_length = std::strlen(suffix);
    return length >= suffix_length && std::strcmp(text + length - suffix_length, suffix) == 0;
}

} // namespace

extern "C" {

ssize_t copy_file_range(int in_fd, off64_t *in_offset, int out_fd, off64_t *out_offset,
                        std::size_t size, unsigned flags)
{
    if (environment_says("PAIRRIP_FAULT_NO_KERNEL_COPY")) {
        errno = EXDEV;
        return -1;
    }
    using COPY = ssize_t (*)(int, off64_t *, int, off64_t *, std::size_t, unsigned);
    const ssize_t copied =
        real<COPY>("copy_file_range")(in_fd, in_offset, out_fd, out_offset, size, flags);
    if (copied > 0)
        note_read(in_fd);
    return copied;
}

ssize_t pread64(int fd, void *buffer, std::size_t size, off64_t offset)
{
    const char *delay = std::getenv("PAIRRIP_FAULT_READ_DELAY_MS");
    if (delay && is_faulty_file(fd))
        usleep(static_cast<useconds_t>(std::strtoul(delay, nullptr, 10) * 1000));
    const std::uint64_t limit = failing_offset(fd);
    if (static_cast<std::uint64_t>(offset) >= limit) {
        errno = EIO;
        return -1;
    }
    if (static_cast<std::uint64_t>(offset) + size > limit)
        size = static_cast<std::size_t>(limit - static_cast<std::uint64_t>(offset));
    using PREAD = ssize_t (*)(int, void *, std::size_t, off64_t);
    const ssize_t got = real<PREAD>("pread64")(fd, buffer, size, offset);
    if (got > 0)
        note_read(fd);
    return got;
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
    using RENAME = int (*)(const char *, const char *);
    return real<RENAME>("rename")(from, to);
}

} // extern "C"
