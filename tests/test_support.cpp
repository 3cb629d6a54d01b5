/*
 * Helpers for tests that run a command-line program as a child process and inspect what it did.
 * The central path goes from tool_command through run_program, which builds the arguments, forks,
 * polls the child and collects its exit status, signal and output. RUN_OPTIONS steers that path,
 * and the small list-building functions compose environment settings for it, which with_faults
 * puts behind a preloaded library. A separate group gathers option names from help text, man
 * pages, shell completion and Markdown as sets of the same spelling, so that they can be compared.
 * Environment, working directory and signal dispositions belong to the whole test process, so
 * changes to them reach later runs too.
 */
#include "test_support.h"

#include "archive_builder.h"

#include "quillmar_common.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Creates the directory at once. The path is set only after mkdtemp succeeded, and a failure
// throws, so an object that exists has a directory behind it.
TEMP_DIR::TEMP_DIR()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "pairrip-test-XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so it needs a writable buffer that ends with them;
    // afterwards pattern holds the real name.
    if (!mkdtemp(pattern.data()))
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path = pattern;
}

TEMP_DIR::~TEMP_DIR()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the test program.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

// The old directory is saved before the change. If the change throws, no destructor runs, and the
// working directory is still the old one. The setting is shared by all threads, and nested guards
// have to end in reverse order.
CWD_GUARD::CWD_GUARD(const std::string &path) : previous(std::filesystem::current_path().string())
{
    std::filesystem::current_path(path);
}

CWD_GUARD::~CWD_GUARD()
{
    std::error_code ignored;
    std::filesystem::current_path(previous, ignored);
}

namespace
{

// Runs in the forked child: never returns.  stdout_fd is the descriptor to
// become its standard output, -1 for none.
// A program's arguments and environment as execve takes them, made before
// the fork: the child of a process with other threads must not allocate
// (another thread may have held the allocator's lock at the fork).
struct EXEC_ARGUMENTS {
    // These pointers borrow from the program and args strings given to exec_arguments, which must
    // therefore live until the execve.
    std::vector<char *> argv;
    std::vector<std::string> environment; // the settings, then the rest of ours
    // Points into environment's own strings. Moving the struct keeps them valid, but a copy's envp
    // would still point at the original's strings.
    std::vector<char *> envp;
};

// program's arguments, and our environment with options' settings over it.
EXEC_ARGUMENTS exec_arguments(const std::string &program, const std::vector<std::string> &args,
                              const RUN_OPTIONS &options)
{
    EXEC_ARGUMENTS made;
    made.argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &arg : args)
        made.argv.push_back(const_cast<char *>(arg.c_str()));
    made.argv.push_back(nullptr);
    made.environment = options.environment;
    for (char **setting = environ; *setting; ++setting) {
        const std::string entry = *setting;
        // The name keeps its '=', so that a setting for PATH= replaces PATH=/bin but leaves
        // PATHEXT=x alone.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        const bool overridden =
            std::any_of(options.environment.begin(), options.environment.end(),
                        [&](const std::string &given) { return given.rfind(name, 0) == 0; });
        if (!overridden)
            made.environment.push_back(entry);
    }
    // Filled only once environment is complete: a later push_back could move the strings and leave
    // these pointers dangling.
    for (std::string &entry : made.environment)
        made.envp.push_back(entry.data());
    // execve finds the end of both lists by a null pointer.
    made.envp.push_back(nullptr);
    return made;
}

[[noreturn]] void exec_child(const std::string &program, const EXEC_ARGUMENTS &exec,
                             const std::string &cwd, const RUN_OPTIONS &options, int stdin_fd,
                             int stdout_fd, int err_fd)
{
    // A process group of its own lets the timeout in run_program kill the child together with
    // helpers it started.
    setpgid(0, 0);
    if (stdin_fd >= 0)
        dup2(stdin_fd, STDIN_FILENO);
    if (stdout_fd >= 0)
        dup2(stdout_fd, STDOUT_FILENO);
    else
        close(STDOUT_FILENO);
    // Standard error is a file in each mode, so messages are collected even when standard output
    // is closed or broken.
    dup2(err_fd, STDERR_FILENO);
    // Nothing else of ours leaks into the child: with standard output
    // closed, the next descriptor it opens is 1.
    close_range(3, ~0U, 0);
    if (chdir(cwd.c_str()) != 0)
        _exit(126);
    // Ignored signals stay ignored across execve, and run_program itself ignores SIGPIPE when it
    // sends keystrokes. The program has to start with the default actions, whatever the test
    // process has set.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ})
        std::signal(signal, SIG_DFL);
    // The signal mask is inherited across execve as well; a signal blocked here would never reach
    // the program.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (options.file_size_limit != 0) {
        // By default SIGXFSZ kills a process that writes past the limit. Ignored, it lets the
        // write fail with EFBIG instead, which the program can report. This must follow the loop
        // above, which resets the signal.
        if (!options.killed_at_file_size_limit)
            std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{options.file_size_limit, options.file_size_limit};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(126);
    }
    // Groups and group id go first, since after setuid the process no longer has the privilege to
    // change them. A failure ends the child rather than running the program with too many rights.
    if (options.user != 0 &&
        (setgroups(0, nullptr) != 0 || setgid(options.user) != 0 || setuid(options.user) != 0))
        _exit(126);
    execve(program.c_str(), exec.argv.data(), exec.envp.data());
    // Reached only if execve failed. As in shells, 127 says that the program could not be started
    // and 126, above, that the preparation failed; a test sees either as an ordinary exit status.
    _exit(127);
}

} // namespace

// Root passes most permission checks, so a check on file access would say little there. As root,
// check runs in a forked child that has given up its rights, and only its yes or no comes back:
// whatever it changes in memory is lost. A failed fork or a child killed by a signal counts as
// false.
bool holds_unprivileged(const std::function<bool()> &check)
{
    constexpr unsigned NOBODY = 65534;
    if (geteuid() != 0)
        return check();
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        const bool dropped =
            setgroups(0, nullptr) == 0 && setgid(NOBODY) == 0 && setuid(NOBODY) == 0;
        // _exit skips the exit handlers and stream buffers copied from the test process, which are
        // the parent's to run and flush.
        _exit(dropped && check() ? 0 : 1);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

namespace
{

// The descriptor the child is to get as its standard output, opened in the
// parent (closed again after the fork), or -1 for none.
int open_stdout(STDOUT_MODE mode, std::FILE *captured)
{
    switch (mode) {
    case STDOUT_MODE::CAPTURED:
        // A duplicate, so that the parent can close it after the fork and keep captured open. Both
        // share one file offset, which is why read_back rewinds first.
        return dup(fileno(captured));
    case STDOUT_MODE::CLOSED:
        return -1;
    case STDOUT_MODE::DEV_FULL:
        return open("/dev/full", O_WRONLY | O_CLOEXEC);
    case STDOUT_MODE::BROKEN_PIPE: {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            return -1;
        // With the reading end gone, a write by the child raises SIGPIPE, or fails with EPIPE
        // where that signal is ignored.
        close(ends[0]);
        return ends[1];
    }
    }
    return -1;
}

// Returns the raw wait status, to be taken apart with WIFEXITED and its like. With WNOHANG, -1
// means that the child still runs; without it, the call blocks until the child ends. Once a status
// has been returned the child is reaped, and the pid must not be waited for again.
int wait_for(pid_t pid, int options)
{
    int wait_status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &wait_status, options);
        if (done == pid)
            return wait_status;
        if (done == 0)
            return -1; // still running
        // A signal handled by the test process may interrupt waitpid; the wait is then simply
        // repeated.
        if (errno != EINTR)
            throw std::system_error(errno, std::generic_category(), "waitpid");
    }
}

} // namespace

// Reads from the start to the end of the stream, wherever its position was. Lengths are counted,
// so zero bytes in the output survive.
std::string read_back(std::FILE *fp)
{
    std::string text;
    std::rewind(fp);
    char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, fp)) > 0)
        text.append(buffer, got);
    return text;
}

// Runs program to its end or its timeout and returns what came of it. Trouble in setting up the
// run throws; a program that fails, is killed or cannot be started is reported in the result
// instead.
RUN_RESULT run_program(const std::string &program, const std::vector<std::string> &args,
                       const std::string &cwd, const RUN_OPTIONS &options)
{
    // Files rather than pipes: a program may leave helpers running that keep
    // its output open (wine's services do), and waiting for the end of a
    // pipe would wait for them.
    const FILE_PTR out(std::tmpfile());
    const FILE_PTR err(std::tmpfile());
    if (!out || !err)
        throw std::system_error(errno, std::generic_category(), "tmpfile");
    const int stdout_fd = open_stdout(options.stdout_mode, out.get());
    // Here -1 is an error unless the child was meant to have no standard output.
    if (stdout_fd < 0 && options.stdout_mode != STDOUT_MODE::CLOSED)
        throw std::system_error(errno, std::generic_category(), "standard output of the child");
    int keys[2] = {-1, -1};
    if (!options.keystrokes.empty()) {
        if (pipe2(keys, O_CLOEXEC) != 0)
            throw std::system_error(errno, std::generic_category(), "pipe");
        // A child that has ended must not end us with SIGPIPE.
        std::signal(SIGPIPE, SIG_IGN);
    }
    const EXEC_ARGUMENTS exec = exec_arguments(program, args, options);
    // Empties our stream buffers before the fork, so that the child gets no copy of pending text
    // and ours comes out ahead of what the child does.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        if (stdout_fd >= 0)
            close(stdout_fd);
        throw std::system_error(error, std::generic_category(), "fork");
    }
    if (pid == 0)
        exec_child(program, exec, cwd, options, keys[0], stdout_fd, fileno(err.get()));
    setpgid(pid, pid); // the child does so too: whichever comes first
    if (stdout_fd >= 0)
        close(stdout_fd);
    // The child must hold the only reading end. If ours stayed open, writes after the child's end
    // would not fail but fill the pipe and finally block this loop.
    if (keys[0] >= 0)
        close(keys[0]);

    // Polled, to send the signal and to enforce the timeout on the way.
    using std::chrono::steady_clock;
    const steady_clock::time_point started = steady_clock::now();
    // Without a path to wait for, the delay counts from the start.
    bool path_seen = options.signal_once_exists.empty();
    // Provisional if there is a path to wait for: the loop sets it anew when the path appears.
    steady_clock::time_point signal_time = started + options.signal_delay;
    const steady_clock::time_point deadline =
        started + std::chrono::seconds(options.timeout_seconds);
    bool signal_due = options.signal_after != 0;
    // The same keystrokes are sent again and again, first after 200 ms and then about every 200
    // ms, so a program that is slow to start reading still gets them.
    steady_clock::time_point next_keystrokes = started + std::chrono::milliseconds(200);
    RUN_RESULT result;
    int wait_status;
    while ((wait_status = wait_for(pid, WNOHANG)) == -1) {
        const steady_clock::time_point now = steady_clock::now();
        if (keys[1] >= 0 && now >= next_keystrokes) {
            if (write(keys[1], options.keystrokes.data(), options.keystrokes.size()) < 0) {
                // The reader has gone; the child is ending.
            }
            next_keystrokes = now + std::chrono::milliseconds(200);
        }
        if (!path_seen && access(options.signal_once_exists.c_str(), F_OK) == 0) {
            path_seen = true;
            // The delay counts from the moment the path was seen: seen at 300 ms with a delay of
            // 50 ms, the signal is due at 350 ms.
            signal_time = now + options.signal_delay;
            result.path_seen_after =
                std::chrono::duration_cast<std::chrono::microseconds>(now - started);
        }
        // The signal goes out once, to the child alone and not to its group, and only when path,
        // time and signal_when all agree. signal_when is asked last, and again on each turn until
        // it says yes.
        if (signal_due && path_seen && now >= signal_time &&
            (!options.signal_when || options.signal_when())) {
            kill(pid, options.signal_after);
            signal_due = false;
        } else if (now >= deadline) {
            // The whole group is killed, helpers included. The blocking wait then reaps the child,
            // so that the result below has a real status to read.
            killpg(pid, SIGKILL);
            result.timed_out = true;
            wait_status = wait_for(pid, 0);
            break;
        }
        // A path is looked for more often: a file may be there for less
        // than a millisecond.
        steady_clock::time_point wake =
            now + (path_seen ? std::chrono::microseconds(1000) : std::chrono::microseconds(100));
        // Wakes early for a signal that is due before the next poll, rather than sending it up to
        // a millisecond late.
        if (signal_due && path_seen && signal_time < wake)
            wake = signal_time;
        std::this_thread::sleep_until(wake);
    }
    if (keys[1] >= 0)
        close(keys[1]);
    result.duration =
        std::chrono::duration_cast<std::chrono::microseconds>(steady_clock::now() - started);
    // Either status or signal tells the end: an exit with code 2 gives 2 and 0, a death by SIGKILL
    // gives -1 and 9.
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    result.signal = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
    result.output = read_back(out.get());
    result.errors = read_back(err.get());
    return result;
}

// The settings take effect in the child only. exec_arguments drops inherited entries of the same
// names, so an LD_PRELOAD of the test process is replaced, not extended.
RUN_OPTIONS with_faults(const std::vector<std::string> &settings)
{
    RUN_OPTIONS options;
    // The sanitizers' runtime wants to be loaded first; the fault library
    // comes before it and uses none of it.
    options.environment = {"LD_PRELOAD=" FAULT_SHIM_PATH, "ASAN_OPTIONS=verify_asan_link_order=0"};
    options.environment.insert(options.environment.end(), settings.begin(), settings.end());
    return options;
}

// Works on its own copy of the first list and appends the second. Repeated names are kept, so
// callers must not join lists that give one name different values.
std::vector<std::string> joined(std::vector<std::string> settings,
                                const std::vector<std::string> &more)
{
    settings.insert(settings.end(), more.begin(), more.end());
    return settings;
}

std::vector<std::string> buffered_copy()
{
    return {"PAIRRIP_FAULT_NO_KERNEL_COPY=1"};
}

// The base of the lists below, each of which adds to it. For instance,
// reads_failing_first_at("D.WAD", 6, 0) yields the no-kernel-copy setting, READ_FILE=D.WAD,
// READ_AT=6 and READ_HELD_FROM=0, each name with its PAIRRIP_FAULT_ prefix.
std::vector<std::string> reads_of(const std::string &path)
{
    return joined(buffered_copy(), {"PAIRRIP_FAULT_READ_FILE=" + path});
}

std::vector<std::string> reads_failing_at(const std::string &path, std::uint64_t at)
{
    return joined(reads_of(path), {"PAIRRIP_FAULT_READ_AT=" + std::to_string(at)});
}

std::vector<std::string> reads_failing_first_at(const std::string &path, std::uint64_t at,
                                                std::uint64_t held_from)
{
    return joined(reads_failing_at(path, at),
                  {"PAIRRIP_FAULT_READ_HELD_FROM=" + std::to_string(held_from)});
}

std::vector<std::string> slow_reads(const std::string &path, unsigned milliseconds)
{
    return joined(reads_of(path), {"PAIRRIP_FAULT_READ_DELAY_MS=" + std::to_string(milliseconds)});
}

// point is a complete NAME=value setting that says when; the callers below build it.
std::vector<std::string> signal_at(int signal_number, const std::string &point)
{
    return {"PAIRRIP_FAULT_SIGNAL=" + std::to_string(signal_number), point};
}

std::vector<std::string> signal_at_read(const std::string &path, int signal_number, unsigned read)
{
    return joined(reads_of(path),
                  signal_at(signal_number, "PAIRRIP_FAULT_SIGNAL_AT_READ=" + std::to_string(read)));
}

std::vector<std::string> signal_when_reading(const std::string &path, int signal_number,
                                             unsigned readers)
{
    return joined(reads_of(path), signal_at(signal_number, "PAIRRIP_FAULT_SIGNAL_WHEN_READING=" +
                                                               std::to_string(readers)));
}

// Unlike the lists built on reads_of, this one leaves out buffered_copy; a caller who needs that
// joins it, as pair_whose_folder_moves does.
std::vector<std::string> changed_after_read(const std::string &read_path, unsigned after,
                                            const std::string &changed_path, const char *how)
{
    return {"PAIRRIP_FAULT_READ_FILE=" + read_path,
            "PAIRRIP_FAULT_CHANGE_AFTER=" + std::to_string(after),
            "PAIRRIP_FAULT_CHANGE_FILE=" + changed_path,
            std::string("PAIRRIP_FAULT_CHANGE_BY=") + how};
}

// Writes the archive into folder and returns the settings for a run on it. The index order is the
// reverse of the data order: with a big_size of 10, AFTER.TXT has bytes 0 to 4 and BIG.DAT bytes 5
// to 14, yet BIG.DAT is listed first.
std::vector<std::string> pair_whose_folder_moves(const std::string &folder, const std::string &out,
                                                 std::uint32_t big_size)
{
    ARCHIVE_BUILDER archive;
    archive.wad = "after" + std::string(big_size, 'b');
    add_record(archive, "BIG.DAT", 5, big_size);
    add_record(archive, "AFTER.TXT", 0, 5);
    write_archive(archive, folder + "/D");
    const std::string wad = folder + "/D.WAD";
    // Offset 6 is the second byte of BIG.DAT. Both lists name the same file to read, so the
    // repeated setting does no harm.
    return joined(reads_failing_at(wad, 6), changed_after_read(wad, 1, out, "elsewhere"));
}

// Used with wait_until_held and let_go, which must get the same release path. run_program returns
// only when the program has ended, so those two calls have to come from elsewhere, such as another
// thread.
std::vector<std::string> held_at_open(const std::string &suffix, const std::string &release)
{
    return {"PAIRRIP_FAULT_HOLD_AT_OPEN=" + suffix, "PAIRRIP_FAULT_HOLD_FILE=" + release};
}

std::vector<std::string> held_at_rename_to(const std::string &suffix, const std::string &release)
{
    return {"PAIRRIP_FAULT_HOLD_AT_RENAME_TO=" + suffix, "PAIRRIP_FAULT_HOLD_FILE=" + release};
}

// Polls for the file named release plus ".held". False after a minute means that the program never
// got there, so that a test fails instead of hanging.
bool wait_until_held(const std::string &release)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (access((release + ".held").c_str(), F_OK) != 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void let_go(const std::string &release)
{
    write_bytes(release, "");
}

const char *const PAIRRIP_PROGRAM = PAIRRIP_PATH;
const char *const PAIRPACK_PROGRAM = PAIRPACK_PATH;

std::set<std::string> options_in_help(const std::string &help)
{
    std::set<std::string> options;
    // Takes options only where a line begins with them: two spaces before a short one, six before
    // a long one that stands alone. "  -o, --out=DIR" gives -o and --out, since the name ends at
    // the '='. Options mentioned within a description are passed over.
    static const std::regex line(R"((?:^|\n)(?:  (-\w)(?:, (--[\w-]+))?|      (--[\w-]+)))");
    for (auto at = std::sregex_iterator(help.begin(), help.end(), line);
         at != std::sregex_iterator(); ++at) {
        for (std::size_t group = 1; group <= 3; ++group)
            if ((*at)[group].matched)
                options.insert((*at)[group].str());
    }
    return options;
}

std::set<std::string> options_in_man_page(const std::string &source_dir, const std::string &name)
{
    std::string page = read_bytes(source_dir + "/doc/" + name + ".1");
    // Man pages write a hyphen as a backslash and a hyphen; the patterns below expect the plain
    // one.
    page = std::regex_replace(page, std::regex(R"(\\-)"), "-");
    const std::size_t start = page.find("\n.SH OPTIONS\n");
    // Ends at the next section heading. If OPTIONS is the last section, find gives npos and substr
    // stops at the end of the page. A page without the heading makes substr throw.
    const std::string section = page.substr(start, page.find("\n.SH ", start + 1) - start);
    // An option is what a tagged paragraph's tag names.
    std::set<std::string> options;
    static const std::regex tag(R"(\n\.TP\n([^\n]*))");
    // An option must follow a space, a quote or the start of the tag, so the hyphen inside a word
    // such as read-only does not count.
    static const std::regex option(R"((?:^|[\s"])(--?[A-Za-z0-9][\w-]*))");
    for (auto at = std::sregex_iterator(section.begin(), section.end(), tag);
         at != std::sregex_iterator(); ++at) {
        const std::string text = (*at)[1].str();
        for (auto found = std::sregex_iterator(text.begin(), text.end(), option);
             found != std::sregex_iterator(); ++found)
            options.insert((*found)[1].str());
    }
    return options;
}

std::set<std::string> options_completed(const std::string &source_dir, const std::string &name,
                                        const std::string &program_path)
{
    // Acts as bash does when a user types the program's name and "-" and asks for completions. The
    // script is $0 and the program path $1, which spares them any quoting; name is pasted into the
    // command to form the function's name.
    const RUN_RESULT completed =
        run_program("/bin/bash",
                    {"-c",
                     "source \"$0\" && COMP_WORDS=(\"$1\" -) COMP_CWORD=1 && _" + name +
                         " && printf '%s\\n' \"${COMPREPLY[@]}\"",
                     source_dir + "/completion/pairrip-tools.bash", program_path},
                    ".");
    std::set<std::string> options;
    std::size_t start = 0;
    for (std::size_t end; (end = completed.output.find('\n', start)) != std::string::npos;
         start = end + 1) {
        std::string option = completed.output.substr(start, end - start);
        // Completion offers an option that takes a value as "--out="; without the '=' it compares
        // equal to the other sources.
        if (!option.empty() && option.back() == '=')
            option.pop_back();
        options.insert(option);
    }
    return options;
}

namespace
{

// The options that one piece of code names: see options_in_manual.
std::vector<std::string> options_in_code(const std::string &code, bool span)
{
    static const std::regex option_word(R"((--?)([A-Za-z][\w-]*)(=.*)?)");
    std::vector<std::string> options;
    const auto add = [&](const std::string &word) {
        std::smatch parts;
        if (!std::regex_match(word, parts, option_word))
            return;
        if (parts[1] == "--") {
            options.push_back("--" + parts[2].str());
        } else {
            // Short options may be bundled: -xv counts as -x and -v.
            for (const char letter : parts[2].str())
                options.push_back(std::string("-") + letter);
        }
    };
    // Commands end at shell operators, and in a block at line ends (a code
    // span may go on over one).
    std::string text = code;
    for (char &c : text) {
        if (span && c == '\n')
            c = ' ';
        else if (std::strchr("|&;()<>", c))
            c = '\n';
    }
    std::size_t start = 0;
    bool first_command = true;
    // start may equal the size, so that text without a final line end still gets its last command;
    // the next start lies beyond the size and ends the loop.
    for (std::size_t end; start <= text.size(); start = end + 1, first_command = false) {
        end = std::min(text.find('\n', start), text.size());
        std::vector<std::string> words;
        const std::string command = text.substr(start, end - start);
        static const std::regex word(R"(\S+)");
        for (auto at = std::sregex_iterator(command.begin(), command.end(), word);
             at != std::sregex_iterator(); ++at)
            words.push_back(at->str());
        // A code span that begins with an option names it: `-C DIR`.
        if (span && first_command && !words.empty())
            add(words.front());
        for (std::size_t i = 0; i < words.size(); ++i) {
            // Strips folders and .exe, so build/extractor/pairrip.exe counts as pairrip. Without a
            // slash, rfind gives npos, and adding 1 wraps to 0: the whole word is kept.
            std::string tool = words[i].substr(words[i].rfind('/') + 1);
            if (tool.size() > 4 && tool.compare(tool.size() - 4, 4, ".exe") == 0)
                tool.resize(tool.size() - 4);
            if (tool != "pairrip" && tool != "pairpack" && tool != "pairmount")
                continue;
            // Takes the words after the tool up to "--", behind which nothing is an option, or up
            // to a shell comment. File names and option values pass through add too, which ignores
            // them.
            for (++i; i < words.size() && words[i] != "--" && words[i][0] != '#'; ++i)
                add(words[i]);
        }
    }
    return options;
}

} // namespace

std::map<std::string, std::set<std::string>> options_in_manual(const std::string &source_dir)
{
    namespace fs = std::filesystem;
    std::vector<std::string> pages = {"README.md", "CONTRIBUTING.md"};
    for (const auto &entry : fs::directory_iterator(source_dir + "/doc")) {
        if (entry.path().extension() == ".md")
            pages.push_back("doc/" + entry.path().filename().string());
    }
    for (const auto &entry : fs::directory_iterator(source_dir)) {
        if (entry.is_directory() && entry.path().filename() != "build" &&
            fs::exists(entry.path() / "README.md"))
            pages.push_back(entry.path().filename().string() + "/README.md");
    }
    // Maps each option to the places that name it, as page:line, so that a failing test can point
    // to them.
    std::map<std::string, std::set<std::string>> named;
    for (const std::string &page : pages) {
        const std::string text = read_bytes(source_dir + "/" + page);
        // Fenced blocks line by line; between them, code spans (which may
        // go on over a line end).
        std::string prose;
        std::size_t line_number = 0;
        bool fenced = false;
        std::size_t start = 0;
        for (std::size_t end; start < text.size(); start = end + 1) {
            end = std::min(text.find('\n', start), text.size());
            const std::string line = text.substr(start, end - start);
            ++line_number;
            static const std::regex fence_line(R"(^ {0,3}```[^`]*$)");
            const bool fence = std::regex_search(line, fence_line);
            const std::string where = page + ":" + std::to_string(line_number);
            if (fence) {
                fenced = !fenced;
                // prose gets exactly one line end for each line of the page, also for fences and
                // fenced lines. The line numbers worked out from it below depend on that.
                prose += '\n';
                continue;
            }
            if (fenced) {
                prose += '\n';
                for (const std::string &option : options_in_code(line, false))
                    named[option].insert(where);
            } else {
                prose += line + '\n';
            }
        }
        static const std::regex span("`([^`]+)`");
        for (auto at = std::sregex_iterator(prose.begin(), prose.end(), span);
             at != std::sregex_iterator(); ++at) {
            const auto lines_before =
                std::count(prose.begin(), prose.begin() + at->position(), '\n');
            const std::string where = page + ":" + std::to_string(lines_before + 1);
            for (const std::string &option : options_in_code((*at)[1].str(), true))
                named[option].insert(where);
        }
    }
    return named;
}

// CI counts as off when unset, empty, "false" or "0"; the comparison is exact, so "False" counts
// as on.
bool under_ci()
{
    const char *ci = std::getenv("CI");
    return ci && *ci && std::strcmp(ci, "false") != 0 && std::strcmp(ci, "0") != 0;
}

bool testing_windows_build()
{
    return !windows_build_dir().empty();
}

std::string windows_build_dir()
{
    const char *windows_dir = std::getenv("PAIRRIP_TEST_WINDOWS_DIR");
    return windows_dir ? windows_dir : "";
}

std::string wine_program()
{
    // Quiet, and in a prefix of the build's own, for every run.
    setenv("WINEDEBUG", "-all", 1);
    setenv("WINEPREFIX", (windows_build_dir() + "/wineprefix").c_str(), 1);
    return WINE_PATH;
}

namespace
{

// The command that runs the tool under test, before the tool's own
// arguments: the program, or wine and the program.
std::vector<std::string> tool_command(TOOL tool)
{
    if (!testing_windows_build())
        return {tool == TOOL::PAIRRIP ? PAIRRIP_PATH : PAIRPACK_PATH};
    return {wine_program(), windows_build_dir() + (tool == TOOL::PAIRRIP ? "/extractor/pairrip.exe"
                                                                         : "/packer/pairpack.exe")};
}

// result with the Windows build's text-mode line ends, CR LF, read as LF.
RUN_RESULT with_line_feeds(RUN_RESULT result)
{
    if (!testing_windows_build())
        return result;
    for (std::string *text : {&result.output, &result.errors}) {
        std::string lines;
        for (std::size_t i = 0; i < text->size(); ++i) {
            // Drops a CR only right before an LF. A lone CR stays, and of CR CR LF the first CR
            // remains.
            if (!((*text)[i] == '\r' && i + 1 < text->size() && (*text)[i + 1] == '\n'))
                lines += (*text)[i];
        }
        *text = lines;
    }
    return result;
}

} // namespace

RUN_RESULT run_tool(TOOL tool, const std::vector<std::string> &args, const std::string &cwd,
                    const RUN_OPTIONS &options)
{
    // The first word is the program to execute. Under wine the tool's own path follows as its
    // first argument, ahead of args.
    std::vector<std::string> command = tool_command(tool);
    const std::string program = command.front();
    command.erase(command.begin());
    command.insert(command.end(), args.begin(), args.end());
    return with_line_feeds(run_program(program, command, cwd, options));
}

RUN_RESULT run_tool_into_reader(TOOL tool, const std::vector<std::string> &args,
                                const std::string &reader, const std::string &cwd, bool ignored)
{
    // "sh" fills $0, so that "$@" is just the tool and its arguments, safe from word splitting,
    // while reader is pasted in as shell code. The exit status is the tool's, not the reader's;
    // bash reports death by a signal as 128 plus its number, so SIGPIPE shows as 141. With ignored
    // set, the tool inherits an ignored SIGPIPE and sees failed writes instead.
    std::vector<std::string> shell_args = {"-c",
                                           std::string(ignored ? "trap '' PIPE; " : "") +
                                               "\"$@\" | " + reader +
                                               " > /dev/null; exit \"${PIPESTATUS[0]}\"",
                                           "sh"};
    for (const std::vector<std::string> &part : {tool_command(tool), args})
        shell_args.insert(shell_args.end(), part.begin(), part.end());
    return with_line_feeds(run_program("/bin/bash", shell_args, cwd));
}

testing::AssertionResult same_bytes(const std::string &actual, const std::string &expected)
{
    if (actual == expected)
        return testing::AssertionSuccess();
    // Given both ends, mismatch stops at the shorter string: "abc" against "abcd" differs at
    // offset 3.
    const auto differ =
        std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    return testing::AssertionFailure()
           << actual.size() << " bytes where " << expected.size()
           << " were expected, the first difference at offset " << (differ.first - actual.begin());
}

std::string with_reasons_unsaid(const std::string &text)
{
    // Reason texts come from the system and may differ between platforms. "Can't read file a.txt:
    // Input/output error." becomes "Can't read file a.txt: REASON." and compares equal everywhere.
    static const std::regex reason("(Can't (read|write) file [^\n:]*): [^\n]*\\.\n");
    return std::regex_replace(text, reason, "$1: REASON.\n");
}

// Bare names of the direct entries, subfolders included but not entered. A folder that cannot be
// opened throws.
std::set<std::string> list_dir(const std::string &path)
{
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(path))
        names.insert(entry.path().filename().string());
    return names;
}
