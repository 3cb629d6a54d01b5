// The platform seam on POSIX systems (Linux first): paths are the system's
// bytes, files are told apart by device and inode.
#include "linux_calls.h"
#include "platform_console.h"
#include "platform_devices.h"
#include "platform_files.h"
#include "platform_interrupts.h"
#include "platform_paths.h"

#include "quillmar_common.h"
#include "utf8.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <syslog.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#endif

bool is_help_request(const std::string &argument)
{
    return argument == "-h" || argument == "--help";
}

namespace
{

FILE_IDENTITY identity_of(const struct stat &info)
{
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

constexpr std::int64_t NANOSECONDS_PER_SECOND = 1000000000;

// A file's version counts the nanoseconds of its modification time.
FILE_VERSION version_of(const struct stat &info)
{
    return {static_cast<std::uint64_t>(info.st_size),
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * NANOSECONDS_PER_SECOND +
                info.st_mtim.tv_nsec};
}

// The folder that holds path's final name, as the system splits paths: a
// backslash, where the paths of the family split names, is part of a name
// to it, so the folder is what ends at the last slash.
std::string system_folder_of(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

} // namespace

std::vector<std::string> program_arguments(int argc, char **argv)
{
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{};
}

int open_path(const std::string &path, int flags, int mode)
{
    return open(path.c_str(), flags, mode);
}

bool replace_path(const std::string &from, const std::string &to)
{
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool rename_without_replacing(const std::string &from, const std::string &to)
{
#ifdef RENAME_NOREPLACE
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // Other answers than these are the rename's own failure.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
#endif
    if (link(from.c_str(), to.c_str()) != 0)
        return false;
    (void)unlink(from.c_str());
    return true;
}

std::string error_text(int error)
{
    return std::strerror(error);
}

// An open file goes like any other here.
bool file_in_use(const std::string &)
{
    return false;
}

bool link_path(const std::string &from, const std::string &to)
{
    return link(from.c_str(), to.c_str()) == 0;
}

bool remove_path(const std::string &path)
{
    return unlink(path.c_str()) == 0;
}

PATH_KIND path_kind(const std::string &path)
{
    struct stat info = {};
    if (stat(path.c_str(), &info) != 0)
        return PATH_KIND::MISSING;
    if (S_ISDIR(info.st_mode))
        return PATH_KIND::DIRECTORY;
    return S_ISREG(info.st_mode) ? PATH_KIND::REGULAR : PATH_KIND::OTHER;
}

NAME_KIND name_kind(const std::string &path)
{
    struct stat info = {};
    if (lstat(path.c_str(), &info) != 0)
        return NAME_KIND::MISSING;
    if (S_ISLNK(info.st_mode))
        return NAME_KIND::LINK;
    if (S_ISDIR(info.st_mode))
        return NAME_KIND::DIRECTORY;
    if (S_ISREG(info.st_mode))
        return NAME_KIND::REGULAR;
    return S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) || S_ISFIFO(info.st_mode)
               ? NAME_KIND::DEVICE
               : NAME_KIND::OTHER;
}

bool destination_path(const std::string &path, std::string &destination)
{
    char *resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        return false;
    destination = resolved;
    std::free(resolved);
    return true;
}

std::vector<std::string> names_in_directory(const std::string &path)
{
    std::vector<std::string> names;
    std::error_code error;
    // Stepped with an error code: a folder that fails midway ends the
    // list, never the program.
    for (std::filesystem::directory_iterator entry(path.empty() ? "." : path, error), end;
         !error && entry != end; entry.increment(error))
        names.push_back(entry->path().filename().string());
    return names;
}

bool folder_entries(const std::string &path, std::vector<FOLDER_ENTRY> &entries)
{
    entries.clear();
    std::error_code error;
    std::filesystem::directory_iterator entry(path.empty() ? "." : path, error);
    for (const std::filesystem::directory_iterator end; !error && entry != end;
         entry.increment(error)) {
        // The kind comes with the listing where the file system gives it,
        // and is asked for, without following a link, where it does not.
        std::error_code unknown;
        NAME_KIND kind = NAME_KIND::OTHER;
        if (entry->is_symlink(unknown))
            kind = NAME_KIND::LINK;
        else if (entry->is_directory(unknown))
            kind = NAME_KIND::DIRECTORY;
        else if (entry->is_regular_file(unknown))
            kind = NAME_KIND::REGULAR;
        else if (entry->is_character_file(unknown) || entry->is_block_file(unknown) ||
                 entry->is_fifo(unknown))
            kind = NAME_KIND::DEVICE;
        else if (!entry->exists(unknown))
            kind = NAME_KIND::MISSING; // gone since it was listed
        entries.push_back({entry->path().filename().string(), kind});
    }
    if (error)
        errno = error.value();
    return !error;
}

std::string absolute_path(const std::string &path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.string();
}

std::string path_in_folder(const std::string &folder, const std::string &path)
{
    if (folder.empty() || folder.back() == '/')
        return folder + path;
    return folder + '/' + path;
}

HELD_FOLDER::~HELD_FOLDER()
{
    if (fd >= 0)
        (void)close(fd);
}

bool hold_folder(const std::string &path, HELD_FOLDER &held)
{
    held.reached = path;
    if (path.empty())
        return false;
    // O_PATH: held without the right to read the folder, which writing
    // in it does not need.
    const int fd = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const std::string reached = "/proc/self/fd/" + std::to_string(fd);
    struct stat by_fd = {};
    struct stat through = {};
    if (fstat(fd, &by_fd) != 0 || stat(reached.c_str(), &through) != 0 ||
        by_fd.st_dev != through.st_dev || by_fd.st_ino != through.st_ino) {
        (void)close(fd);
        return false;
    }
    held.fd = fd;
    held.reached = reached;
    return true;
}

bool held_folder_moved(const HELD_FOLDER &held, const std::string &path, std::string &where)
{
    where.clear();
    struct stat then = {};
    if (held.fd < 0 || fstat(held.fd, &then) != 0)
        return false;
    struct stat now = {};
    if (stat(path.c_str(), &now) == 0 && now.st_dev == then.st_dev && now.st_ino == then.st_ino)
        return false;
    if (!destination_path(held.reached, where))
        where.clear();
    return true;
}

bool make_directories(const std::string &path)
{
    std::error_code error;
    std::filesystem::create_directories(path, error);
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored))
        return true;
    // A name taken by something else, a symbolic link to nothing too, is
    // no folder: "File exists" would not say why.
    errno = error && error.value() != EEXIST ? error.value() : ENOTDIR;
    return false;
}

bool identity_of_fd(int fd, FILE_IDENTITY &identity)
{
    struct stat info = {};
    if (fstat(fd, &info) != 0)
        return false;
    identity = identity_of(info);
    return true;
}

bool version_of_fd(int fd, FILE_VERSION &version)
{
    struct stat info = {};
    if (fstat(fd, &info) != 0)
        return false;
    version = version_of(info);
    return true;
}

bool restore_version(int fd, const FILE_VERSION &version)
{
    const struct timespec times[2] = {
        {0, UTIME_OMIT},
        {static_cast<time_t>(version.modified / NANOSECONDS_PER_SECOND),
         version.modified % NANOSECONDS_PER_SECOND}};
    return ftruncate(fd, static_cast<off_t>(version.length)) == 0 && futimens(fd, times) == 0;
}

std::uint64_t raise_open_file_limit()
{
    struct rlimit limit = {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    if (limit.rlim_cur != limit.rlim_max) {
        struct rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? UINT64_MAX
                                           : static_cast<std::uint64_t>(limit.rlim_cur);
}

void process_owner(std::uint32_t &user, std::uint32_t &group)
{
    user = static_cast<std::uint32_t>(getuid());
    group = static_cast<std::uint32_t>(getgid());
}

bool planted_by_another_user(const std::string &path, const std::string &reference)
{
    struct stat file = {};
    struct stat folder = {};
    struct stat owner = {};
    if (lstat(path.c_str(), &file) != 0 || stat(system_folder_of(path).c_str(), &folder) != 0 ||
        (folder.st_mode & S_ISVTX) == 0 || file.st_uid == geteuid() || file.st_uid == 0)
        return false;
    return lstat(reference.c_str(), &owner) != 0 || owner.st_uid != file.st_uid;
}

bool identity_of_name(const std::string &path, FILE_IDENTITY &identity)
{
    struct stat info = {};
    if (lstat(path.c_str(), &info) != 0)
        return false;
    identity = identity_of(info);
    return true;
}

std::string path_of_member_name(const std::string &name)
{
    return name;
}

bool member_name_of_component(const std::string &component, std::string &name)
{
    name = component;
    return true;
}

std::string shown_path(const std::string &path)
{
    return path;
}

std::size_t name_character_length(const std::string &text, std::size_t at)
{
    const std::size_t length = utf8_sequence_length(text, at);
    return length == 0 ? 1 : length;
}

bool code_page_has_path(const std::string &)
{
    return true;
}

std::string code_page_controls_hidden(const std::string &text)
{
    return utf8_controls_hidden(text);
}

std::string final_path_component(const std::string &path)
{
    return filename_from_path(path.c_str());
}

bool long_file_name(const std::string &path, std::string &name)
{
    name = final_path_component(path);
    return true;
}

bool expand_file_patterns(const std::vector<std::string> &operands, std::vector<std::string> &paths,
                          std::string &)
{
    paths.insert(paths.end(), operands.begin(), operands.end());
    return true;
}

int open_regular_file(const std::string &path)
{
    const int fd = open(path.c_str(), INPUT_OPEN_FLAGS);
    if (fd < 0)
        return -1;
    struct stat info = {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return -1;
    }
    // Reads of a regular file never wait anyway; clear the flag all the same.
    (void)set_blocking(fd, true);
    return fd;
}

int open_input_not_linked(const std::string &path)
{
    return open(path.c_str(), INPUT_OPEN_FLAGS | O_NOFOLLOW);
}

int open_regular_not_linked(const std::string &path)
{
    const int fd = open(path.c_str(), INPUT_OPEN_FLAGS | O_NOFOLLOW);
    if (fd < 0)
        return -1;
    struct stat info = {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int error = errno;
        close(fd);
        errno = S_ISREG(info.st_mode) ? error : EINVAL;
        return -1;
    }
    (void)set_blocking(fd, true); // as open_regular_file
    return fd;
}

bool owner_of_fd(int fd, std::uint32_t &owner)
{
    struct stat info = {};
    if (fstat(fd, &info) != 0)
        return false;
    owner = static_cast<std::uint32_t>(info.st_uid);
    return true;
}

std::uint32_t user_of_new_files()
{
    return static_cast<std::uint32_t>(geteuid());
}

long long read_at(int fd, unsigned char *data, std::size_t size, std::uint64_t offset)
{
    return pread(fd, data, size, static_cast<off_t>(offset));
}

namespace
{

// copy_in_kernel to out_offset of out_fd when given (advancing it), else
// to its current position.
bool kernel_copy(int in_fd, std::uint64_t &offset, std::uint64_t &size, int out_fd,
                 std::uint64_t *out_offset)
{
#ifdef __linux__
    // One system call per member, and no copy through user space.  What it
    // refuses (another file system, an old kernel, an error whose side is
    // unclear, a source that ends early) the caller's buffered copy takes
    // over, which tells a read error from a write error.
    while (size > 0) {
        auto in_at = static_cast<off_t>(offset);
        auto out_at = static_cast<off_t>(out_offset ? *out_offset : 0);
        const ssize_t copied =
            copy_file_range(in_fd, &in_at, out_fd, out_offset ? &out_at : nullptr,
                            static_cast<std::size_t>(std::min<std::uint64_t>(size, 1u << 30)), 0);
        if (copied < 0 && errno == EINTR)
            continue;
        if (copied < 0 && (errno == EFBIG || errno == ENOSPC || errno == EDQUOT))
            return false;
        if (copied <= 0)
            break;
        offset += static_cast<std::uint64_t>(copied);
        size -= static_cast<std::uint64_t>(copied);
        if (out_offset)
            *out_offset += static_cast<std::uint64_t>(copied);
    }
#else
    (void)in_fd;
    (void)offset;
    (void)size;
    (void)out_fd;
    (void)out_offset;
#endif
    return true;
}

} // namespace

bool copy_in_kernel(int in_fd, std::uint64_t &offset, std::uint64_t &size, int out_fd)
{
    return kernel_copy(in_fd, offset, size, out_fd, nullptr);
}

long long write_at(int fd, const unsigned char *data, std::size_t size, std::uint64_t offset)
{
    return pwrite(fd, data, size, static_cast<off_t>(offset));
}

bool copy_in_kernel_at(int in_fd, std::uint64_t &offset, std::uint64_t &size, int out_fd,
                       std::uint64_t &out_offset)
{
    return kernel_copy(in_fd, offset, size, out_fd, &out_offset);
}

bool flush_to_disk(int fd)
{
    return fsync(fd) == 0;
}

bool flush_directory(const std::string &path)
{
    const int fd = open(system_folder_of(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool flushed = fsync(fd) == 0;
    close(fd);
    return flushed;
}

bool set_file_length(int fd, std::uint64_t length)
{
    return ftruncate(fd, static_cast<off_t>(length)) == 0;
}

bool lock_exclusively(int fd)
{
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        return false;
    // A byte-range lock of the whole file too, which flock's never meets:
    // wine's LockFileEx, lockf and NFS's locks are of that kind.  Of the
    // open file (OFD), so that no other descriptor of the process drops
    // it; a descriptor open for reading only can hold a read lock alone,
    // which meets every write lock all the same.
    const int access = fcntl(fd, F_GETFL) & O_ACCMODE;
    struct flock range = {};
    range.l_type = access == O_RDONLY ? F_RDLCK : F_WRLCK;
    range.l_whence = SEEK_SET;
#ifdef F_OFD_SETLK
    int locked = fcntl(fd, F_OFD_SETLK, &range);
    if (locked != 0 && errno == EINVAL) // before Linux 3.15
        locked = fcntl(fd, F_SETLK, &range);
#else
    int locked = fcntl(fd, F_SETLK, &range);
#endif
    // A file system without byte-range locks has flock's alone.
    if (locked == 0 || errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS)
        return true;
    const int error = errno == EACCES ? EWOULDBLOCK : errno;
    (void)flock(fd, LOCK_UN);
    errno = error;
    return false;
}

void release_lock_file(int fd, const std::string &path)
{
    unlink(path.c_str());
    close(fd);
}

// -- Positions, kinds and closing of open files --

bool seek_file(int fd, std::uint64_t offset)
{
    return lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

bool kind_of_fd(int fd, PATH_KIND &kind)
{
    struct stat info = {};
    if (fstat(fd, &info) != 0)
        return false;
    kind = S_ISREG(info.st_mode)   ? PATH_KIND::REGULAR
           : S_ISDIR(info.st_mode) ? PATH_KIND::DIRECTORY
                                   : PATH_KIND::OTHER;
    return true;
}

bool close_file(int fd)
{
    return close(fd) == 0;
}

bool descriptor_is_open(int fd)
{
    return fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

bool descriptor_is_terminal(int fd)
{
    return isatty(fd) != 0;
}

// POSIX has no text mode.
void set_binary_mode(int) {}

void open_null_device_on(int fd)
{
    const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
        dup2(opened, fd);
        close(opened);
    }
}

void ignore_broken_pipes()
{
    // Fails only for an invalid signal number.
    (void)std::signal(SIGPIPE, SIG_IGN);
}

bool broken_pipe_goes_untold(int)
{
    return false;
}

// Terminals take bytes as they are: no window to convert for.
void *console_window_of_standard_output()
{
    return nullptr;
}

std::FILE *open_scratch_stream()
{
    return std::tmpfile();
}

bool drain_to_console_window(std::FILE *, void *)
{
    return true;
}

bool console_is_ours_alone()
{
    return false;
}

void log_to_system(const char *text, std::size_t size)
{
    syslog(LOG_DAEMON | LOG_NOTICE, "%.*s", static_cast<int>(size), text);
}

namespace
{

// SIGPIPE among them: a reader of standard output that goes away ends the
// run as an interrupt does, by SIGPIPE (as ls and tar end), once the files
// it leaves unfinished are gone.
const int INTERRUPT_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

sigset_t interrupt_signals()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal_number : INTERRUPT_SIGNALS)
        sigaddset(&signals, signal_number);
    return signals;
}

} // namespace

void install_interrupt_handler(void (*handler)(int))
{
    for (const int signal_number : INTERRUPT_SIGNALS) {
        struct sigaction previous = {};
        sigaction(signal_number, nullptr, &previous);
        if (previous.sa_handler == SIG_IGN)
            continue;
        struct sigaction action = {};
        action.sa_handler = handler;
        action.sa_mask = interrupt_signals();
        sigaction(signal_number, &action, nullptr);
    }
}

void remove_file_from_handler(const char *path)
{
    unlink(path);
}

void restore_version_from_handler(int fd, const FILE_VERSION &version, bool with_time)
{
    // ftruncate and futimens are both async-signal-safe.
    if (with_time)
        (void)restore_version(fd, version);
    else if (ftruncate(fd, static_cast<off_t>(version.length)) != 0) {
        // Nothing more can be done from a handler.
    }
}

void end_by_signal(int signal_number)
{
    // Neither fails for a valid signal number.
    (void)std::signal(signal_number, SIG_DFL);
    sigset_t self;
    sigemptyset(&self);
    sigaddset(&self, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &self, nullptr);
    (void)std::raise(signal_number);
}

static_assert(sizeof(sigset_t) <= sizeof(INTERRUPTS_BLOCKED::previous),
              "the saved signal mask fits");

INTERRUPTS_BLOCKED::INTERRUPTS_BLOCKED() : previous{}
{
    const sigset_t blocked = interrupt_signals();
    pthread_sigmask(SIG_BLOCK, &blocked, reinterpret_cast<sigset_t *>(previous));
}

INTERRUPTS_BLOCKED::~INTERRUPTS_BLOCKED()
{
    pthread_sigmask(SIG_SETMASK, reinterpret_cast<const sigset_t *>(previous), nullptr);
}

// The handler runs on the thread it interrupts: nothing to hold.
HANDLER_THREAD_HELD::HANDLER_THREAD_HELD() {}
HANDLER_THREAD_HELD::~HANDLER_THREAD_HELD() {}

bool take_signals_as_input(std::span<const int> signals, SIGNALS_AS_INPUT &taken)
{
#ifdef __linux__
    static_assert(sizeof(sigset_t) <= sizeof(SIGNALS_AS_INPUT::previous),
                  "the saved signal mask fits");
    sigset_t held;
    sigemptyset(&held);
    for (const int signal_number : signals)
        sigaddset(&held, signal_number);
    auto *previous = reinterpret_cast<sigset_t *>(taken.previous);
    if (const int failed = pthread_sigmask(SIG_BLOCK, &held, previous); failed != 0) {
        errno = failed;
        return false;
    }
    taken.input = signalfd(-1, &held, SFD_CLOEXEC);
    if (taken.input < 0) {
        const int error = errno;
        pthread_sigmask(SIG_SETMASK, previous, nullptr);
        errno = error;
        return false;
    }
    return true;
#else
    (void)signals;
    (void)taken;
    errno = ENOSYS;
    return false;
#endif
}

int read_signal_input(const SIGNALS_AS_INPUT &taken)
{
#ifdef __linux__
    struct signalfd_siginfo caught = {};
    if (read(taken.input, &caught, sizeof caught) == sizeof caught)
        return static_cast<int>(caught.ssi_signo);
#else
    (void)taken;
#endif
    return 0;
}

void give_back_signals(SIGNALS_AS_INPUT &taken)
{
    if (taken.input < 0)
        return;
    close(taken.input);
    taken.input = -1;
    pthread_sigmask(SIG_SETMASK, reinterpret_cast<const sigset_t *>(taken.previous), nullptr);
}

// ---- Waiting for input ------------------------------------------------------

bool set_blocking(int fd, bool blocking)
{
    const int flags = fcntl(fd, F_GETFL);
    // A failed query gives no flags to set.
    return flags != -1 &&
           fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) == 0;
}

bool open_wake_flag(WAKE_FLAG &flag)
{
#ifdef __linux__
    flag.input = flag.raise = eventfd(0, EFD_CLOEXEC);
    if (flag.input < 0)
        flag.input = flag.raise = -1;
    return flag.input >= 0;
#else
    int ends[2] = {-1, -1};
    if (pipe(ends) != 0)
        return false;
    for (const int end : ends)
        (void)fcntl(end, F_SETFD, FD_CLOEXEC);
    // A flag raised often never fills the pipe and waits.
    (void)fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    flag.input = ends[0];
    flag.raise = ends[1];
    return true;
#endif
}

void raise_wake_flag(const WAKE_FLAG &flag)
{
    // An eventfd's count is far from its limit; a pipe that is full is
    // readable already.
    const std::uint64_t one = 1;
    (void)!write(flag.raise, &one, sizeof one);
}

void close_wake_flag(WAKE_FLAG &flag)
{
    if (flag.raise >= 0 && flag.raise != flag.input)
        close(flag.raise);
    if (flag.input >= 0)
        close(flag.input);
    flag.input = flag.raise = -1;
}

int wait_for_input(std::span<const int> fds)
{
    struct pollfd waited[MOST_WAITED_FOR] = {};
    if (fds.size() > MOST_WAITED_FOR) {
        errno = EINVAL;
        return -1;
    }
    for (std::size_t i = 0; i < fds.size(); ++i)
        waited[i] = {fds[i], POLLIN, 0};
    if (poll(waited, static_cast<nfds_t>(fds.size()), -1) < 0)
        return -1;
    for (std::size_t i = 0; i < fds.size(); ++i) {
        if (waited[i].revents != 0)
            return static_cast<int>(i);
    }
    errno = EINTR; // poll returns with one at least: cannot be
    return -1;
}

// ---- Plain descriptor calls ---------------------------------------------------

long long read_some(int fd, unsigned char *data, std::size_t size)
{
    return read(fd, data, size);
}

long long write_some(int fd, const unsigned char *data, std::size_t size)
{
    return write(fd, data, size);
}

bool close_descriptor(int fd)
{
    return close(fd) == 0;
}

long process_id()
{
    return static_cast<long>(getpid());
}

bool identity_and_version_of_path(const std::string &path, FILE_IDENTITY &identity,
                                  FILE_VERSION &version)
{
    struct stat info = {};
    if (stat(path.c_str(), &info) != 0)
        return false;
    identity = identity_of(info);
    version = version_of(info);
    return true;
}

std::int64_t version_ticks_per_second()
{
    return NANOSECONDS_PER_SECOND;
}

// ---- Devices and memory -----------------------------------------------------

namespace
{

#ifdef __linux__
// The first character of a sysfs file of the block device number device,
// or of the whole disk when device is a partition of it ('\0' when neither
// has the file).
char block_device_flag(dev_t device, const char *file)
{
    const std::string folder =
        "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
    for (const char *where : {"/", "/../"}) {
        const std::string path = folder + where + file;
        std::FILE *flag = std::fopen(path.c_str(), "re");
        if (!flag)
            continue;
        const int c = std::fgetc(flag);
        (void)std::fclose(flag); // read only: nothing to lose
        if (c != EOF)
            return static_cast<char>(c);
    }
    return '\0';
}

// cachestat(2)'s range and answer, which the C library does not declare.
struct CACHESTAT_RANGE {
    std::uint64_t offset;
    std::uint64_t length;
};
struct CACHESTAT_PAGES {
    std::uint64_t cached, dirty, writeback, evicted, recently_evicted;
};

// range_in_memory of the size bytes (not 0) at offset, through mincore(2)
// with pages of page bytes: mapping the range costs no read, and mincore
// tells which of its pages the page cache holds.
bool range_resident(int fd, std::uint64_t offset, std::uint64_t size, std::uint64_t page)
{
    const std::uint64_t start = offset / page * page;
    const std::uint64_t length = offset + size - start;
    if (length > SIZE_MAX)
        return false;
    void *mapped = mmap(nullptr, static_cast<std::size_t>(length), PROT_READ, MAP_SHARED, fd,
                        static_cast<off_t>(start));
    if (mapped == MAP_FAILED)
        return false;
    std::vector<unsigned char> resident(static_cast<std::size_t>((length + page - 1) / page));
    bool all = mincore(mapped, static_cast<std::size_t>(length), resident.data()) == 0;
    for (std::size_t i = 0; all && i < resident.size(); ++i)
        all = (resident[i] & 1) != 0;
    munmap(mapped, static_cast<std::size_t>(length));
    return all;
}
#endif

} // namespace

bool on_seeking_device(int fd)
{
#ifdef __linux__
    struct stat info = {};
    if (fstat(fd, &info) != 0 || major(info.st_dev) == 0) // tmpfs, overlay, FUSE: no disk
        return false;
    return block_device_flag(info.st_dev, "queue/rotational") == '1' ||
           block_device_flag(info.st_dev, "removable") == '1';
#else
    (void)fd;
    return false;
#endif
}

bool range_in_memory(int fd, std::uint64_t offset, std::uint64_t size)
{
    if (size == 0)
        return true;
#ifdef __linux__
    if (size > UINT64_MAX - offset)
        return false;
    const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    // One call, no mapping: how many pages of the range the cache holds.
    CACHESTAT_RANGE range = {offset, size};
    CACHESTAT_PAGES pages = {};
    if (syscall(CACHESTAT_CALL, fd, &range, &pages, 0) == 0)
        return pages.cached >= (offset + size - 1) / page - offset / page + 1;
    // A kernel before Linux 6.5 (ENOSYS), or one that keeps the call from
    // this process: asked the older way.
    return range_resident(fd, offset, size, page);
#else
    (void)fd;
    (void)offset;
    return false;
#endif
}
