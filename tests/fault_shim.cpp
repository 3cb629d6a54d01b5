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
//   PAIRRIP_FAULT_READ_HELD_FROM=M   positioned reads of that file from byte
//                                    M on, below PAIRRIP_FAULT_READ_AT, wait
//                                    until a read at or past it has failed
//                                    (a minute at most): a later part of the
//                                    file fails first
//   PAIRRIP_FAULT_READ_DELAY_MS=N    positioned reads of that file first wait
//                                    N ms, as a slow disk does
//   PAIRRIP_FAULT_NO_SPACE_AT=N      a write that would take a regular file
//                                    past N bytes fails with ENOSPC (the
//                                    bytes before N are written first), as
//                                    on a disk with room for N bytes a file:
//                                    whichever thread writes, the same files
//                                    fail; the kernel's copy is refused as
//                                    with PAIRRIP_FAULT_NO_KERNEL_COPY
//   PAIRRIP_FAULT_RENAME_TO=SUFFIX   rename to a path ending in SUFFIX fails
//                                    with EIO
//   PAIRRIP_FAULT_KILL_AT_RENAME_TO=SUFFIX  the process is killed (SIGKILL)
//                                    instead of a rename to a path ending
//                                    in SUFFIX, as a crash there would
//   PAIRRIP_FAULT_HOLD_AT_OPEN=SUFFIX  the first open of a path ending in
//   PAIRRIP_FAULT_HOLD_AT_RENAME_TO=SUFFIX  SUFFIX, or the first rename to
//   PAIRRIP_FAULT_HOLD_FILE=PATH     one, is held: the process makes the
//                                    file PATH.held, then waits until PATH
//                                    exists (a minute at most), as a
//                                    program stopped there while another
//                                    acts
//   PAIRRIP_FAULT_CHANGE_FILE=PATH   after the Nth read of the file that
//   PAIRRIP_FAULT_CHANGE_AFTER=N     PAIRRIP_FAULT_READ_FILE names (positioned
//   PAIRRIP_FAULT_CHANGE_BY=HOW      reads and kernel copies that got bytes,
//                                    from 1), the file PATH changes as
//                                    another program would change it: HOW is
//                                    grow (a byte appended), shrink (cut to
//                                    no bytes), touch (its modification
//                                    time one second later), link (moved
//                                    to PATH.moved, and PATH made a symbolic
//                                    link to it) or elsewhere (moved to
//                                    PATH.moved, and PATH made a symbolic
//                                    link to a new empty folder PATH.other:
//                                    a folder replaced by a link to another)
//   PAIRRIP_FAULT_FOLDER_FLUSH_AFTER_RENAME_TO=SUFFIX
//                                    once a rename to a path ending in
//                                    SUFFIX has succeeded, every flush of a
//                                    folder fails with EIO
//   PAIRRIP_FAULT_REMOVE_AFTER_RENAME_TO=SUFFIX
//                                    once a rename to a path ending in
//                                    SUFFIX has succeeded, that path is
//                                    removed, as another program removing
//                                    what was just written would remove it
//   PAIRRIP_FAULT_APPEARS=SUFFIX     another program's file, holding the text
//                                    SUFFIX, appears under a path ending in
//                                    SUFFIX just before a call (open with
//                                    O_CREAT, rename, renameat2, link) would
//                                    create that path
//   PAIRRIP_FAULT_NO_RENAME_NOREPLACE=1
//                                    renameat2 with flags fails with EINVAL,
//                                    as on a file system without them
//   PAIRRIP_FAULT_NO_HARD_LINKS=1    link fails with EPERM, as on FAT
//   PAIRRIP_FAULT_NO_CACHESTAT=1     cachestat (through syscall) fails with
//                                    ENOSYS, as before Linux 6.5
//   PAIRRIP_FAULT_TEMPORARY_CREATE=K the Kth exclusive creation (from 1) of
//                                    a file whose name ends in ".tmp" fails
//                                    with ENOSPC, as on a full disk
//   PAIRRIP_FAULT_NO_TMPFILE=1       tmpfile fails with ENOSPC, as in a full
//                                    temporary folder
//   PAIRRIP_FAULT_SIGNAL=N           the process sends itself signal N:
//   PAIRRIP_FAULT_SIGNAL_AT_READ=K   at the Kth positioned read of the file
//                                    PAIRRIP_FAULT_READ_FILE names (before
//                                    it reads), or
//   PAIRRIP_FAULT_SIGNAL_WHEN_READING=K  once K positioned reads of that
//                                    file are under way at once (each waits
//                                    for the others, a minute at most), or
//   PAIRRIP_FAULT_SIGNAL_AT_RENAME=K before the Kth call of rename (from
//                                    1), or
//   PAIRRIP_FAULT_SIGNAL_AFTER_RENAME_TO=SUFFIX
//                                    once a rename to a path ending in
//                                    SUFFIX has succeeded, or
//   PAIRRIP_FAULT_SIGNAL_AT_LOCK=1   as it asks for a lock (flock)
//
// It also records what a run changes on the disk, for the crash tests:
//
//   PAIRRIP_FAULT_LOG=FILE           every call that succeeded in changing
//   PAIRRIP_FAULT_LOG_DIR=DIR        files under the folder DIR (an absolute
//                                    path without symbolic links) is
//                                    appended to FILE as a line; the kernel's
//                                    copy is refused as with
//                                    PAIRRIP_FAULT_NO_KERNEL_COPY, so that
//                                    every byte passes through a write
//
// The lines, paths relative to DIR ("." for DIR itself, an absolute one for
// a path outside it) with every byte that is no printable ASCII, and '%',
// written as %XX:
//
//   open FD FLAGS PATH       FD now names PATH (FLAGS of open(2), in hex)
//   write FD OFFSET HEX      the bytes HEX went to OFFSET of FD (write or
//                            pwrite)
//   truncate FD LENGTH
//   fsync FD                 fdatasync is logged as fsync too
//   close FD                 logged before the descriptor goes
//   rename FROM TO           exchange FROM TO for renameat2's exchange
//   link FROM TO
//   unlink PATH
//   rmdir PATH
//   mkdir PATH
//
// The descriptors are the run's own: the shim keeps no table of them.  The
// log is written with the C library's own functions, each line whole under
// a lock on the log and with every signal held back, so that threads and
// signal handlers never mix lines; a log that cannot be written aborts
// the run.

// Each function of the C library under its own name: open is open and
// open64 is open64, not one of them twice.
#undef _FILE_OFFSET_BITS

#include "linux_calls.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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

// ---- The log of the calls that change files ----------------------------

constexpr std::size_t PATH_BYTES = 4096;

bool recording()
{
    const char *log = std::getenv("PAIRRIP_FAULT_LOG");
    return log && *log;
}

// Takes the "." and ".." components and repeated slashes out of the
// absolute path, in place.
void normalise(char (&path)[PATH_BYTES])
{
    char out[PATH_BYTES];
    std::size_t used = 0;
    const char *at = path;
    while (*at) {
        while (*at == '/')
            ++at;
        const char *start = at;
        while (*at && *at != '/')
            ++at;
        const auto length = static_cast<std::size_t>(at - start);
        if (length == 0 || (length == 1 && start[0] == '.'))
            continue;
        if (length == 2 && start[0] == '.' && start[1] == '.') {
            while (used > 0 && out[used - 1] != '/')
                --used;
            used -= used > 0 ? 1 : 0;
            continue;
        }
        // No longer than the path it comes from.
        out[used++] = '/';
        std::memcpy(out + used, start, length);
        used += length;
    }
    if (used == 0)
        out[used++] = '/';
    out[used] = '\0';
    std::memcpy(path, out, used + 1);
}

// The path of what the descriptor fd is open on, as the kernel names it.
bool descriptor_path(int fd, char (&path)[PATH_BYTES])
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, path, PATH_BYTES - 1);
    if (length < 0)
        return false;
    path[length] = '\0';
    return true;
}

// path, relative to the folder dirfd (AT_FDCWD: the current one), made
// absolute and normalised.
bool absolute_path(int dirfd, const char *path, char (&absolute)[PATH_BYTES])
{
    std::size_t used = 0;
    if (path[0] != '/') {
        if (dirfd == AT_FDCWD ? !getcwd(absolute, PATH_BYTES) : !descriptor_path(dirfd, absolute))
            return false;
        used = std::strlen(absolute);
        absolute[used++] = '/';
    }
    const std::size_t length = std::strlen(path);
    if (used + length >= PATH_BYTES)
        return false;
    std::memcpy(absolute + used, path, length + 1);
    normalise(absolute);
    return true;
}

// The absolute path as the log names it: relative to PAIRRIP_FAULT_LOG_DIR
// ("." for the folder itself), or null when it is outside.  Without a
// folder, every path is inside, as itself.
const char *path_in_log_dir(const char *absolute)
{
    const char *dir = std::getenv("PAIRRIP_FAULT_LOG_DIR");
    if (!dir || !*dir)
        return absolute;
    std::size_t length = std::strlen(dir);
    while (length > 1 && dir[length - 1] == '/')
        --length;
    if (std::strncmp(absolute, dir, length) != 0)
        return nullptr;
    if (absolute[length] == '\0')
        return ".";
    return absolute[length] == '/' ? absolute + length + 1 : nullptr;
}

// A line of the log being written: the log open and locked, every signal
// held back and errno kept until log_end.
struct LOG_LINE {
    int fd = -1;
    int error = 0;
    sigset_t previous;
    char text[8192];
    std::size_t used = 0;
};

using WRITE = ssize_t (*)(int, const void *, std::size_t);
using CLOSE = int (*)(int);

[[noreturn]] void log_failed()
{
    static const char message[] = "fault_shim: PAIRRIP_FAULT_LOG cannot be written\n";
    (void)real<WRITE>("write")(STDERR_FILENO, message, sizeof message - 1);
    std::abort();
}

void log_flush(LOG_LINE &line)
{
    const WRITE write_bytes = real<WRITE>("write");
    std::size_t done = 0;
    while (done < line.used) {
        const ssize_t written = write_bytes(line.fd, line.text + done, line.used - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            log_failed();
        done += static_cast<std::size_t>(written);
    }
    line.used = 0;
}

void log_char(LOG_LINE &line, char c)
{
    if (line.used == sizeof line.text)
        log_flush(line);
    line.text[line.used++] = c;
}

void log_begin(LOG_LINE &line, const char *call)
{
    line.error = errno;
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &line.previous);
    using OPEN = int (*)(const char *, int, ...);
    line.fd = real<OPEN>("open")(std::getenv("PAIRRIP_FAULT_LOG"),
                                 O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    using FLOCK = int (*)(int, int);
    if (line.fd < 0 || real<FLOCK>("flock")(line.fd, LOCK_EX) != 0)
        log_failed();
    for (const char *c = call; *c; ++c)
        log_char(line, *c);
}

void log_number(LOG_LINE &line, long long number, int base = 10)
{
    char digits[32];
    if (base == 16)
        std::snprintf(digits, sizeof digits, " %llx", static_cast<unsigned long long>(number));
    else
        std::snprintf(digits, sizeof digits, " %lld", number);
    for (const char *c = digits; *c; ++c)
        log_char(line, *c);
}

constexpr char HEX_DIGITS[] = "0123456789abcdef";

void log_escaped_path(LOG_LINE &line, const char *path)
{
    log_char(line, ' ');
    for (const char *c = path; *c; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        if (byte > ' ' && byte < 0x7f && byte != '%') {
            log_char(line, *c);
            continue;
        }
        log_char(line, '%');
        log_char(line, HEX_DIGITS[byte >> 4]);
        log_char(line, HEX_DIGITS[byte & 15]);
    }
}

// The absolute path as the log names it (outside its folder: as it is).
void log_path(LOG_LINE &line, const char *absolute)
{
    const char *inside = path_in_log_dir(absolute);
    log_escaped_path(line, inside ? inside : absolute);
}

void log_bytes(LOG_LINE &line, const void *data, std::size_t size)
{
    log_char(line, ' ');
    const auto *bytes = static_cast<const unsigned char *>(data);
    for (std::size_t i = 0; i < size; ++i) {
        log_char(line, HEX_DIGITS[bytes[i] >> 4]);
        log_char(line, HEX_DIGITS[bytes[i] & 15]);
    }
}

void log_end(LOG_LINE &line)
{
    log_char(line, '\n');
    log_flush(line);
    real<CLOSE>("close")(line.fd); // the lock goes with it
    pthread_sigmask(SIG_SETMASK, &line.previous, nullptr);
    errno = line.error;
}

// True when the log is being written and fd is open on something in its
// folder.
bool logged_descriptor(int fd)
{
    char path[PATH_BYTES];
    return recording() && descriptor_path(fd, path) && path_in_log_dir(path);
}

// Logs "call FD", or "call FD NUMBER" when number is given, for a
// descriptor in the log's folder.
void log_descriptor_call(const char *call, int fd, const long long *number = nullptr)
{
    if (!logged_descriptor(fd))
        return;
    LOG_LINE line;
    log_begin(line, call);
    log_number(line, fd);
    if (number)
        log_number(line, *number);
    log_end(line);
}

// The descriptor that an open call returned, logged with its flags.
int record_open(int fd, int flags)
{
    char path[PATH_BYTES];
    if (fd < 0 || !recording() || !descriptor_path(fd, path) || !path_in_log_dir(path))
        return fd;
    LOG_LINE line;
    log_begin(line, "open");
    log_number(line, fd);
    log_number(line, flags, 16);
    log_path(line, path);
    log_end(line);
    return fd;
}

void record_write(int fd, const void *data, ssize_t written, long long offset)
{
    if (written <= 0 || !logged_descriptor(fd))
        return;
    LOG_LINE line;
    log_begin(line, "write");
    log_number(line, fd);
    log_number(line, offset);
    log_bytes(line, data, static_cast<std::size_t>(written));
    log_end(line);
}

// A call on one path, or two, that succeeded (result 0): logged when
// either path is in the log's folder.
int record_paths(int result, const char *call, int dirfd, const char *path, int second_dirfd = 0,
                 const char *second = nullptr)
{
    if (result != 0 || !recording())
        return result;
    char first_absolute[PATH_BYTES];
    char second_absolute[PATH_BYTES];
    const int error = errno;
    const bool resolved = absolute_path(dirfd, path, first_absolute) &&
                          (!second || absolute_path(second_dirfd, second, second_absolute));
    errno = error;
    if (!resolved ||
        !(path_in_log_dir(first_absolute) || (second && path_in_log_dir(second_absolute))))
        return result;
    LOG_LINE line;
    log_begin(line, call);
    log_path(line, first_absolute);
    if (second)
        log_path(line, second_absolute);
    log_end(line);
    return result;
}

bool takes_mode(int flags)
{
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

// Changes PAIRRIP_FAULT_CHANGE_FILE as PAIRRIP_FAULT_CHANGE_BY says.
void change_file()
{
    const char *path = std::getenv("PAIRRIP_FAULT_CHANGE_FILE");
    const char *how = std::getenv("PAIRRIP_FAULT_CHANGE_BY");
    if (!path || !how)
        return;
    if (std::strcmp(how, "link") == 0 || std::strcmp(how, "elsewhere") == 0) {
        const bool elsewhere = how[0] == 'e';
        const std::string moved = std::string(path) + ".moved";
        const char *slash = std::strrchr(path, '/');
        const std::string target =
            std::string(slash ? slash + 1 : path) + (elsewhere ? ".other" : ".moved");
        using MKDIR = int (*)(const char *, mode_t);
        if (elsewhere)
            (void)real<MKDIR>("mkdir")((std::string(path) + ".other").c_str(), 0777);
        using RENAME = int (*)(const char *, const char *);
        if (real<RENAME>("rename")(path, moved.c_str()) == 0)
            (void)symlink(target.c_str(), path);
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
    using OPEN = int (*)(const char *, int, ...);
    const int fd = real<OPEN>("open64")(path, grow ? O_WRONLY | O_APPEND : O_WRONLY | O_TRUNC);
    if (fd < 0)
        return;
    if (grow)
        (void)!real<ssize_t (*)(int, const void *, std::size_t)>("write")(fd, "+", 1);
    real<int (*)(int)>("close")(fd);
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

// True, with errno ENOSPC, when the exclusive creation of path with flags
// is the one PAIRRIP_FAULT_TEMPORARY_CREATE makes fail.
bool creation_fails(const char *path, int flags)
{
    static std::atomic<unsigned long> creations{0};
    const char *at = std::getenv("PAIRRIP_FAULT_TEMPORARY_CREATE");
    if (!at || (flags & (O_CREAT | O_EXCL)) != (O_CREAT | O_EXCL) || !ends_with(path, ".tmp"))
        return false;
    if (++creations != std::strtoul(at, nullptr, 10))
        return false;
    errno = ENOSPC;
    return true;
}

// Waits until done holds, a minute at most: a guard against a test that
// hangs, never what orders a run's steps.
template <typename DONE> void wait_until(DONE done)
{
    for (int waited = 0; !done() && waited < 60000; waited += 5)
        usleep(5000);
}

// Holds the process at path when the setting named (see the top) says so:
// the first time alone.
void hold_at(const char *setting, const char *path)
{
    static std::atomic<bool> held{false};
    const char *suffix = std::getenv(setting);
    const char *release = std::getenv("PAIRRIP_FAULT_HOLD_FILE");
    if (!suffix || !*suffix || !release || !ends_with(path, suffix) || held.exchange(true))
        return;
    const int error = errno;
    using OPEN = int (*)(const char *, int, ...);
    const int fd = real<OPEN>("open64")((std::string(release) + ".held").c_str(),
                                        O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0)
        real<CLOSE>("close")(fd);
    wait_until([release] { return access(release, F_OK) == 0; });
    errno = error;
}

// The signal PAIRRIP_FAULT_SIGNAL names, sent to this process now.
void send_signal()
{
    const char *signal_number = std::getenv("PAIRRIP_FAULT_SIGNAL");
    if (signal_number)
        kill(getpid(), std::atoi(signal_number));
}

// How many of size bytes at offset of fd fit below the limit of
// PAIRRIP_FAULT_NO_SPACE_AT (all of them when it is not set or fd is no
// regular file); offset -1 is fd's position.  0 for a write that must
// fail, errno then ENOSPC.
std::size_t bytes_with_room(int fd, std::size_t size, long long offset)
{
    const char *limit_text = std::getenv("PAIRRIP_FAULT_NO_SPACE_AT");
    struct stat file = {};
    if (!limit_text || size == 0 || fstat(fd, &file) != 0 || !S_ISREG(file.st_mode))
        return size;
    const std::uint64_t limit = std::strtoull(limit_text, nullptr, 10);
    const off_t at = offset < 0 ? lseek(fd, 0, SEEK_CUR) : static_cast<off_t>(offset);
    if (at < 0 || static_cast<std::uint64_t>(at) >= limit) {
        errno = ENOSPC;
        return 0;
    }
    return static_cast<std::size_t>(
        std::min<std::uint64_t>(size, limit - static_cast<std::uint64_t>(at)));
}

// Set once a rename PAIRRIP_FAULT_FOLDER_FLUSH_AFTER_RENAME_TO names is
// done.
std::atomic<bool> folder_flushes_fail{false};

// Positioned reads of the faulty file so far.
std::atomic<unsigned long> faulty_reads{0};

// Set once a read of the faulty file has failed.
std::atomic<bool> read_failed{false};

// Positioned reads of the faulty file under way, as
// PAIRRIP_FAULT_SIGNAL_WHEN_READING counts them, and whether they have
// been as many as it says.
std::atomic<unsigned long> reads_under_way{0};
std::atomic<bool> readers_met{false};

// Renames so far.
std::atomic<unsigned long> renames{0};

// At a positioned read of the faulty file, while
// PAIRRIP_FAULT_SIGNAL_WHEN_READING is not met: waits for that many reads
// under way at once, or makes them so many and sends the signal.
void meet_other_readers()
{
    const char *wanted = std::getenv("PAIRRIP_FAULT_SIGNAL_WHEN_READING");
    if (!wanted || readers_met.load())
        return;
    const int error = errno;
    if (++reads_under_way >= std::strtoul(wanted, nullptr, 10) && !readers_met.exchange(true))
        send_signal();
    wait_until([] { return readers_met.load(); });
    --reads_under_way;
    errno = error;
}

} // namespace

// The system's own functions, spelled as its headers declare them.
// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name, bugprone-reserved-identifier)
extern "C" {

ssize_t copy_file_range(int in_fd, off64_t *in_offset, int out_fd, off64_t *out_offset,
                        std::size_t size, unsigned flags)
{
    if (environment_says("PAIRRIP_FAULT_NO_KERNEL_COPY") || recording() ||
        std::getenv("PAIRRIP_FAULT_NO_SPACE_AT")) {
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
    const char *signal_at = std::getenv("PAIRRIP_FAULT_SIGNAL_AT_READ");
    if (signal_at && is_faulty_file(fd) && ++faulty_reads == std::strtoul(signal_at, nullptr, 10))
        send_signal();
    if (is_faulty_file(fd))
        meet_other_readers();
    const std::uint64_t limit = failing_offset(fd);
    const char *held_from = std::getenv("PAIRRIP_FAULT_READ_HELD_FROM");
    if (held_from && limit != UINT64_MAX && static_cast<std::uint64_t>(offset) < limit &&
        static_cast<std::uint64_t>(offset) >= std::strtoull(held_from, nullptr, 10))
        wait_until([] { return read_failed.load(); });
    if (static_cast<std::uint64_t>(offset) >= limit) {
        read_failed.store(true);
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

// The C library declares no cachestat: it is asked for by number.
long syscall(long number, ...) noexcept
{
    if (number == CACHESTAT_CALL && environment_says("PAIRRIP_FAULT_NO_CACHESTAT")) {
        errno = ENOSYS;
        return -1;
    }
    // As the C library's own syscall: six arguments, whatever the call
    // takes.
    std::va_list arguments;
    va_start(arguments, number);
    long passed[6];
    for (long &argument : passed)
        argument = va_arg(arguments, long);
    va_end(arguments);
    using SYSCALL = long (*)(long, ...);
    return real<SYSCALL>("syscall")(number, passed[0], passed[1], passed[2], passed[3], passed[4],
                                    passed[5]);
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
    const char *kill_suffix = std::getenv("PAIRRIP_FAULT_KILL_AT_RENAME_TO");
    if (kill_suffix && *kill_suffix && ends_with(to, kill_suffix))
        raise(SIGKILL);
    const char *signal_at = std::getenv("PAIRRIP_FAULT_SIGNAL_AT_RENAME");
    if (signal_at && ++renames == std::strtoul(signal_at, nullptr, 10))
        send_signal();
    hold_at("PAIRRIP_FAULT_HOLD_AT_RENAME_TO", to);
    appear_before(to);
    using RENAME = int (*)(const char *, const char *);
    const int renamed =
        record_paths(real<RENAME>("rename")(from, to), "rename", AT_FDCWD, from, AT_FDCWD, to);
    const char *signal_after = std::getenv("PAIRRIP_FAULT_SIGNAL_AFTER_RENAME_TO");
    if (renamed == 0 && signal_after && *signal_after && ends_with(to, signal_after))
        send_signal();
    const char *flush_after = std::getenv("PAIRRIP_FAULT_FOLDER_FLUSH_AFTER_RENAME_TO");
    if (renamed == 0 && flush_after && *flush_after && ends_with(to, flush_after))
        folder_flushes_fail.store(true);
    const char *remove_after = std::getenv("PAIRRIP_FAULT_REMOVE_AFTER_RENAME_TO");
    if (renamed == 0 && remove_after && *remove_after && ends_with(to, remove_after)) {
        using UNLINK = int (*)(const char *);
        (void)real<UNLINK>("unlink")(to);
    }
    return renamed;
}

// ---- What the log records (see the top) ----

// Where the headers make open a function of two or three arguments, the
// mode is read only when the flags say there is one.
#define PAIRRIP_OPEN_MODE(flags)                                                                   \
    mode_t mode = 0;                                                                               \
    if (takes_mode(flags)) {                                                                       \
        va_list arguments;                                                                         \
        va_start(arguments, flags);                                                                \
        mode = va_arg(arguments, mode_t);                                                          \
        va_end(arguments);                                                                         \
    }

using OPEN = int (*)(const char *, int, ...);
using OPENAT = int (*)(int, const char *, int, ...);

int open(const char *path, int flags, ...)
{
    PAIRRIP_OPEN_MODE(flags)
    if (creation_fails(path, flags))
        return -1;
    hold_at("PAIRRIP_FAULT_HOLD_AT_OPEN", path);
    return record_open(real<OPEN>("open")(path, flags, mode), flags);
}

int open64(const char *path, int flags, ...)
{
    PAIRRIP_OPEN_MODE(flags)
    if (creation_fails(path, flags))
        return -1;
    hold_at("PAIRRIP_FAULT_HOLD_AT_OPEN", path);
    if ((flags & O_CREAT) != 0)
        appear_before(path);
    return record_open(real<OPEN>("open64")(path, flags, mode), flags);
}

int openat(int dirfd, const char *path, int flags, ...)
{
    PAIRRIP_OPEN_MODE(flags)
    return record_open(real<OPENAT>("openat")(dirfd, path, flags, mode), flags);
}

int openat64(int dirfd, const char *path, int flags, ...)
{
    PAIRRIP_OPEN_MODE(flags)
    return record_open(real<OPENAT>("openat64")(dirfd, path, flags, mode), flags);
}

// What _FORTIFY_SOURCE makes of an open without a mode.
int __open_2(const char *path, int flags)
{
    using OPEN_2 = int (*)(const char *, int);
    hold_at("PAIRRIP_FAULT_HOLD_AT_OPEN", path);
    return record_open(real<OPEN_2>("__open_2")(path, flags), flags);
}

int __open64_2(const char *path, int flags)
{
    using OPEN_2 = int (*)(const char *, int);
    hold_at("PAIRRIP_FAULT_HOLD_AT_OPEN", path);
    return record_open(real<OPEN_2>("__open64_2")(path, flags), flags);
}

int __openat_2(int dirfd, const char *path, int flags)
{
    using OPENAT_2 = int (*)(int, const char *, int);
    return record_open(real<OPENAT_2>("__openat_2")(dirfd, path, flags), flags);
}

int __openat64_2(int dirfd, const char *path, int flags)
{
    using OPENAT_2 = int (*)(int, const char *, int);
    return record_open(real<OPENAT_2>("__openat64_2")(dirfd, path, flags), flags);
}

int creat(const char *path, mode_t mode)
{
    return open(path, O_CREAT | O_WRONLY | O_TRUNC, mode);
}

int creat64(const char *path, mode_t mode)
{
    return open64(path, O_CREAT | O_WRONLY | O_TRUNC, mode);
}

ssize_t write(int fd, const void *data, std::size_t size)
{
    const std::size_t room = bytes_with_room(fd, size, -1);
    if (room == 0 && size > 0)
        return -1;
    const ssize_t written = real<WRITE>("write")(fd, data, room);
    if (written > 0 && recording()) {
        const int error = errno;
        const off_t end = lseek(fd, 0, SEEK_CUR);
        record_write(fd, data, written, end < 0 ? -1 : static_cast<long long>(end - written));
        errno = error;
    }
    return written;
}

ssize_t pwrite(int fd, const void *data, std::size_t size, off_t offset)
{
    using PWRITE = ssize_t (*)(int, const void *, std::size_t, off_t);
    const std::size_t room = bytes_with_room(fd, size, offset);
    if (room == 0 && size > 0)
        return -1;
    const ssize_t written = real<PWRITE>("pwrite")(fd, data, room, offset);
    record_write(fd, data, written, offset);
    return written;
}

ssize_t pwrite64(int fd, const void *data, std::size_t size, off64_t offset)
{
    using PWRITE = ssize_t (*)(int, const void *, std::size_t, off64_t);
    const std::size_t room = bytes_with_room(fd, size, offset);
    if (room == 0 && size > 0)
        return -1;
    const ssize_t written = real<PWRITE>("pwrite64")(fd, data, room, offset);
    record_write(fd, data, written, offset);
    return written;
}

int ftruncate(int fd, off_t length)
{
    using FTRUNCATE = int (*)(int, off_t);
    const int result = real<FTRUNCATE>("ftruncate")(fd, length);
    const long long logged = length;
    if (result == 0)
        log_descriptor_call("truncate", fd, &logged);
    return result;
}

int ftruncate64(int fd, off64_t length)
{
    using FTRUNCATE = int (*)(int, off64_t);
    const int result = real<FTRUNCATE>("ftruncate64")(fd, length);
    const long long logged = length;
    if (result == 0)
        log_descriptor_call("truncate", fd, &logged);
    return result;
}

int fsync(int fd)
{
    struct stat file = {};
    if (folder_flushes_fail.load() && fstat(fd, &file) == 0 && S_ISDIR(file.st_mode)) {
        errno = EIO;
        return -1;
    }
    using FSYNC = int (*)(int);
    const int result = real<FSYNC>("fsync")(fd);
    if (result == 0)
        log_descriptor_call("fsync", fd);
    return result;
}

int fdatasync(int fd)
{
    using FSYNC = int (*)(int);
    const int result = real<FSYNC>("fdatasync")(fd);
    if (result == 0)
        log_descriptor_call("fsync", fd);
    return result;
}

int close(int fd)
{
    log_descriptor_call("close", fd);
    return real<CLOSE>("close")(fd);
}

int renameat(int from_dirfd, const char *from, int to_dirfd, const char *to)
{
    using RENAMEAT = int (*)(int, const char *, int, const char *);
    return record_paths(real<RENAMEAT>("renameat")(from_dirfd, from, to_dirfd, to), "rename",
                        from_dirfd, from, to_dirfd, to);
}

int renameat2(int from_dirfd, const char *from, int to_dirfd, const char *to, unsigned flags)
{
    appear_before(to);
    if (flags != 0 && environment_says("PAIRRIP_FAULT_NO_RENAME_NOREPLACE")) {
        errno = EINVAL;
        return -1;
    }
    using RENAMEAT2 = int (*)(int, const char *, int, const char *, unsigned);
    return record_paths(real<RENAMEAT2>("renameat2")(from_dirfd, from, to_dirfd, to, flags),
                        (flags & RENAME_EXCHANGE) != 0 ? "exchange" : "rename", from_dirfd, from,
                        to_dirfd, to);
}

int flock(int fd, int operation)
{
    if (environment_says("PAIRRIP_FAULT_SIGNAL_AT_LOCK"))
        send_signal();
    using FLOCK = int (*)(int, int);
    return real<FLOCK>("flock")(fd, operation);
}

int link(const char *from, const char *to)
{
    appear_before(to);
    if (environment_says("PAIRRIP_FAULT_NO_HARD_LINKS")) {
        errno = EPERM;
        return -1;
    }
    using LINK = int (*)(const char *, const char *);
    return record_paths(real<LINK>("link")(from, to), "link", AT_FDCWD, from, AT_FDCWD, to);
}

int linkat(int from_dirfd, const char *from, int to_dirfd, const char *to, int flags)
{
    using LINKAT = int (*)(int, const char *, int, const char *, int);
    return record_paths(real<LINKAT>("linkat")(from_dirfd, from, to_dirfd, to, flags), "link",
                        from_dirfd, from, to_dirfd, to);
}

int unlink(const char *path)
{
    using UNLINK = int (*)(const char *);
    return record_paths(real<UNLINK>("unlink")(path), "unlink", AT_FDCWD, path);
}

int unlinkat(int dirfd, const char *path, int flags)
{
    using UNLINKAT = int (*)(int, const char *, int);
    return record_paths(real<UNLINKAT>("unlinkat")(dirfd, path, flags),
                        (flags & AT_REMOVEDIR) != 0 ? "rmdir" : "unlink", dirfd, path);
}

int rmdir(const char *path)
{
    using RMDIR = int (*)(const char *);
    return record_paths(real<RMDIR>("rmdir")(path), "rmdir", AT_FDCWD, path);
}

int mkdir(const char *path, mode_t mode)
{
    using MKDIR = int (*)(const char *, mode_t);
    return record_paths(real<MKDIR>("mkdir")(path, mode), "mkdir", AT_FDCWD, path);
}

int mkdirat(int dirfd, const char *path, mode_t mode)
{
    using MKDIRAT = int (*)(int, const char *, mode_t);
    return record_paths(real<MKDIRAT>("mkdirat")(dirfd, path, mode), "mkdir", dirfd, path);
}

std::FILE *tmpfile()
{
    if (environment_says("PAIRRIP_FAULT_NO_TMPFILE")) {
        errno = ENOSPC;
        return nullptr;
    }
    using TMPFILE = std::FILE *(*)();
    return real<TMPFILE>("tmpfile")();
}

std::FILE *tmpfile64()
{
    if (environment_says("PAIRRIP_FAULT_NO_TMPFILE")) {
        errno = ENOSPC;
        return nullptr;
    }
    using TMPFILE = std::FILE *(*)();
    return real<TMPFILE>("tmpfile64")();
}

} // extern "C"
// NOLINTEND(readability-inconsistent-declaration-parameter-name, bugprone-reserved-identifier)
