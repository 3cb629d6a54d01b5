// What differs between the platforms, and nothing else: how paths are
// spelled for the system, how files are told apart and replace one another,
// positioned reads and the kernel's copy, the standard descriptors and the
// console, and interrupts.  platform_posix.cpp and platform_windows.cpp
// implement it; CMake builds the one of the target.
//
// Paths are byte strings.  On POSIX they are the system's own bytes.  On
// Windows they are UTF-8, turned into UTF-16 for every call, so that no
// path passes through the ANSI code page and its best-fit mapping (which
// would open "Omega" for "Ωmega").  Member names are different: they are
// the index's bytes, in the ANSI code page as the engine wrote them, and
// become a path only through path_of_member_name.
#ifndef PAIRRIP_PLATFORM_H
#define PAIRRIP_PLATFORM_H

#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

// The program's arguments after its name, as paths (see above): on
// Windows read as UTF-16 from the command line, never through the code
// page.
std::vector<std::string> program_arguments(int argc, char **argv);

// True for the options that ask for help: -h, --help and, on Windows, /?.
bool is_help_request(const std::string &argument);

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
// with the descriptor.  Result: false when another holds a lock on it
// (errno EWOULDBLOCK) or the lock cannot be had (another errno).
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

// ---- Names and places ------------------------------------------------------

// Renames from over to, replacing a file or a symbolic link of that name
// (a link is replaced, not followed; a read-only file is replaced like any
// other).  Result: false, with errno set (EISDIR when to is a folder, or a
// link to one that the system cannot replace), when that failed; to is then
// as it was.
bool replace_path(const std::string &from, const std::string &to);

// Renames from to to only while nothing has that name: never replaces.
// Where the file system cannot rename so, from gets the name as a hard
// link, which is refused as well when the name is taken, and then loses
// its own name (should that fail, it stays a second name of the file).  A
// file system with neither fails rather than risk replacing.  Result:
// false, with errno set (EEXIST when to is taken), when to is not the file;
// from is then as it was.
bool rename_without_replacing(const std::string &from, const std::string &to);

// Gives the file from the second name to (a hard link).  Result: false,
// with errno set (EEXIST when to is taken), when that failed.
bool link_path(const std::string &from, const std::string &to);

// Removes the file path, a read-only one like any other (on Windows its
// attribute stays with the file's other names, if it has any).  Result:
// false, with errno set, when that failed.
bool remove_path(const std::string &path);

enum class PATH_KIND { MISSING, REGULAR, DIRECTORY, OTHER };

// What path names, following symbolic links.
PATH_KIND path_kind(const std::string &path);

// The names in the directory path ("" for the current one).  Result: empty
// when it cannot be read.
std::vector<std::string> names_in_directory(const std::string &path);

// path made absolute against the current directory.
std::string absolute_path(const std::string &path);

// path (relative) in the folder as named ("" for the current directory),
// as the system reaches it from the current one: folder and path with a
// separator between them where folder needs one (it ends in none and, on
// Windows, is no drive alone such as "Z:", whose current folder "Z:NAME"
// is in).  With path "", the folder as the beginning of the names of its
// files ("" or ending in a separator, as flush_directory takes it).  The
// one place where a file's path in an output folder is made.
std::string path_in_folder(const std::string &folder, const std::string &path);

// Makes the directory path, and its parents when they are missing.
// Result: false, with errno set, when path is not a directory afterwards
// (ENOTDIR when something else, a symbolic link to nothing too, has the
// name).
bool make_directories(const std::string &path);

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

// True when path is in a folder where everyone may make files but only
// their owners may replace them (a sticky folder, such as /tmp), and path
// belongs neither to this user, nor to the administrator, nor to the owner
// of reference (when that exists): a file another user may have put there
// to be acted on.  False
// on systems without owners of that kind.
bool planted_by_another_user(const std::string &path, const std::string &reference);

// The path (see above) of the file named by a member name of the index,
// or of other text in their character set.
std::string path_of_member_name(const std::string &name);

// A path component, or other text of the program such as an operand, as a
// member name for the index: on Windows converted to the ANSI code page.
// Result: false when the name cannot be stored in it (name is then
// unusable).
bool member_name_of_component(const std::string &component, std::string &name);

// The length in bytes of the character of a member name (or of other text
// in their character set) that begins at text[at]: on Windows 2 for a lead
// byte of a double-byte ANSI code page (932, 936, 949, 950) that a valid
// trail byte follows, so that a trail byte such as '\\' or '|' is never
// read as a character of its own, else 1; elsewhere, where names are bytes
// that terminals and file managers show as UTF-8 (and --name-charset
// converts them to it), the length of the UTF-8 sequence there (see
// utf8_sequence_length), 1 for a byte that begins none.  No byte of a
// longer character is ASCII.  at must be below text.size().
std::size_t name_character_length(const std::string &text, std::size_t at);

// The final component of path, as the platform splits paths: on POSIX
// that of filename_from_path (after the last '/', else after the last
// '\\'); on Windows after the last '\\' or '/', or after a drive prefix
// ("Z:NAME" is NAME).
std::string final_path_component(const std::string &path);

// The folder part of path: all before its final component (its separator,
// or a drive prefix, included), "" for none: what the paths of the other
// names in that folder begin with.
inline std::string folder_of_path(const std::string &path)
{
    return path.substr(0, path.size() - final_path_component(path).size());
}

// File operands as a Windows user means them: on Windows each operand whose
// final component holds '*' or '?' stands for the files (not folders) that
// match it, in order of their names, as cmd's own commands take them
// (there the program, not the shell, expands them).  Elsewhere the shell
// has already done so and operands are paths as they are.  Result: false
// when a pattern matches nothing; unmatched is then that pattern.
bool expand_file_patterns(const std::vector<std::string> &operands, std::vector<std::string> &paths,
                          std::string &unmatched);

// path as console text shows it, in the same character set as member
// names: on Windows in the ANSI code page, a character it lacks as '?'.
std::string shown_path(const std::string &path);

// True when shown_path shows every character of path as it is: always
// where names are bytes.
bool code_page_has_path(const std::string &path);

// Console text holds a path that the code page cannot show (see
// console_path) as its UTF-8 between these two bytes: control bytes, which
// every other text of the console has as '?'.
constexpr char PATH_TEXT_BEGIN = '\x0E';
constexpr char PATH_TEXT_END = '\x0F';

// text (in the character set of member names) with each character that is
// a control character in the ANSI code page as '?': on Windows the C0 and
// C1 controls (below U+0020, U+007F to U+009F) and the bytes the code page
// does not define, one '?' for each; elsewhere, where terminals read names
// as UTF-8, each control character of UTF-8 (see utf8_control_length, C1
// as C2 80 to C2 9F), one '?' for each, every other byte as it is.
std::string code_page_controls_hidden(const std::string &text);

// -- Positions, kinds and closing of open files --

// Moves the position of fd to offset.  Result: false, with errno set, when
// that failed.
bool seek_file(int fd, std::uint64_t offset);

// What the open file fd is (REGULAR, DIRECTORY or OTHER).  Result: false,
// with errno set, when the system cannot tell.
bool kind_of_fd(int fd, PATH_KIND &kind);

// Closes fd.  Result: false, with errno set, when that failed (a failing
// close can be the first report of a failed write); fd is closed anyway.
bool close_file(int fd);

// ---- Standard descriptors and the console ----------------------------------

// True when descriptor fd is open.
bool descriptor_is_open(int fd);

// True when descriptor fd is a terminal (a console).
bool descriptor_is_terminal(int fd);

// Puts descriptor fd in binary mode, where the platform has another.
void set_binary_mode(int fd);

// Opens the null device on descriptor fd, which must be the lowest one
// that is closed (so that nothing else takes it).
void open_null_device_on(int fd);

// Makes writes to a pipe whose reader has gone fail, instead of ending the
// process (for a program whose interrupts remove nothing, see
// install_interrupt_handler).
void ignore_broken_pipes();

// Whether error, of a write to standard output that failed, means that its
// reader has gone and the run is to say nothing of it.  Never where a
// broken pipe ends the run by SIGPIPE (see install_interrupt_handler): a
// run that sees such a failure there was started with SIGPIPE ignored and
// says so, as ls does.  On Windows, which has no SIGPIPE, whenever
// standard output is a pipe and the write failed as the C runtime fails a
// write to a pipe without a reader (EPIPE, or EINVAL for ERROR_NO_DATA).
bool broken_pipe_goes_untold(int error);

// The console window that standard output is, or null when it is none (or
// on systems whose terminals take bytes as they are).
void *console_window_of_standard_output();

// A temporary stream for text on its way to a console window, removed when
// closed.  Result: null when none could be made.
std::FILE *open_scratch_stream();

// Empties stream (which open_scratch_stream made) into window, the text
// taken as the character set of member names, but for each path between
// PATH_TEXT_BEGIN and PATH_TEXT_END, taken as UTF-8.  Result: false when
// the window could not be written.
bool drain_to_console_window(std::FILE *stream, void *window);

// True when the console belongs to this process alone, as when Explorer
// started it on Windows; false when it was started from a console, and on
// other systems.
bool console_is_ours_alone();

// ---- Interrupts -------------------------------------------------------------

// Makes handler run on SIGINT, SIGTERM and (where there are) SIGHUP and
// SIGPIPE, unless that signal was ignored when the program started, and
// keeps the others out of the handler while it runs.  A broken pipe is
// then an interrupt: SIGPIPE comes on the thread whose write to a pipe
// without a reader fails, and INTERRUPTS_BLOCKED holds it as the others.  On Windows it runs, given
// SIGINT, on the console's Ctrl-C (unless the program was started with it
// ignored), Ctrl-Break and the closing of its window, on a thread of its
// own beside the program's, which goes on meanwhile.
void install_interrupt_handler(void (*handler)(int));

// From the handler: removes the file path, as async-signal-safely as the
// platform allows, even while it is open (the files open_path opens may
// go while open on every platform).
void remove_file_from_handler(const char *path);

// From the handler: cuts the open file fd back to the length of version
// and, with with_time, gives it back its time (as restore_version), as
// async-signal-safely as the platform allows.  On Windows, where the
// handler runs beside the program's threads, the descriptor is moved to
// the null device as well, so that no write through it lengthens the file
// again.
void restore_version_from_handler(int fd, const FILE_VERSION &version, bool with_time);

// From the handler: ends the process by signal_number, as if unhandled:
// on Windows as a console program ends on Ctrl-C, with the status
// STATUS_CONTROL_C_EXIT (0xC000013A), at once: the other threads are
// stopped, and no exit code of the C runtime runs.
void end_by_signal(int signal_number);

// Holds the interrupting signals back for its lifetime: what happens inside
// happens wholly or, for an interrupt, not at all.  (On Windows the
// handler's thread waits for it to end.)  May be nested.
struct INTERRUPTS_BLOCKED {
    alignas(8) unsigned char previous[128]; // the signal mask to go back to

    INTERRUPTS_BLOCKED();
    INTERRUPTS_BLOCKED(const INTERRUPTS_BLOCKED &) = delete;
    INTERRUPTS_BLOCKED &operator=(const INTERRUPTS_BLOCKED &) = delete;
    ~INTERRUPTS_BLOCKED();
};

// Holds the handler back for its lifetime where it runs on a thread of its
// own (Windows), as INTERRUPTS_BLOCKED does there, without a system call
// unless the handler waits; where it runs on the thread it interrupts, it
// does nothing (see CREATION_IN_PROGRESS for that case).  May be nested.
struct HANDLER_THREAD_HELD {
    HANDLER_THREAD_HELD();
    HANDLER_THREAD_HELD(const HANDLER_THREAD_HELD &) = delete;
    HANDLER_THREAD_HELD &operator=(const HANDLER_THREAD_HELD &) = delete;
    ~HANDLER_THREAD_HELD();
};

// ---- Threads and devices ---------------------------------------------------

// A thread started by start_thread.  Letting go of it waits for its task
// to return.
struct THREAD;
struct THREAD_JOIN {
    void operator()(THREAD *thread) const;
};
using THREAD_PTR = std::unique_ptr<THREAD, THREAD_JOIN>;

// Runs task on a thread of its own, beside the calling thread.  task must
// not throw.  No interrupt is handled on that thread (on POSIX it starts
// with the interrupt signals blocked), so the handler interrupts the
// thread that creates the files it removes.  Result: null when no thread
// could be started (task then never runs).
THREAD_PTR start_thread(std::function<void()> task);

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
// threads of their own, and returns when all have.  A thread that cannot
// be started runs its task on the calling thread instead.  Tasks must not
// throw.  Interrupts stay with the calling thread, as start_thread's.
void run_in_parallel(std::size_t count, const std::function<void(std::size_t)> &task);

// The processors this process may run on (at least 1).
unsigned usable_processor_count();

// True when fd's file is on a device where reads at several places at once
// would only make it seek: a rotational or removable disk (as Linux tells
// by its block device).  False when it cannot tell.
bool on_seeking_device(int fd);

// True when every byte of the size bytes at offset of fd is in the
// system's page cache, so that reading them needs no device.  False when
// it cannot tell.
bool range_in_memory(int fd, std::uint64_t offset, std::uint64_t size);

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

#endif
