// Scratch directories and child processes for the tests.
#ifndef PAIRRIP_TESTS_TEST_SUPPORT_H
#define PAIRRIP_TESTS_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

// What pairrip prints first on every run, and its usage text.
inline const std::string PAIRRIP_BANNER = "\nQuillmar engine IDX/WAD file pairs extractor\n"
                                          "-------------------------------\n";
inline const std::string PAIRRIP_USAGE = "Usage:\n"
                                         "  pairrip <filename>\n"
                                         "Input: file name without extension\n"
                                         "Output: many files\n";

// The same for pairpack.
inline const std::string PAIRPACK_BANNER = "\nQuillmar engine IDX/WAD file pairs packer\n"
                                           "-------------------------------\n";
inline const std::string PAIRPACK_USAGE =
    "Usage:\n"
    "  pairpack <filename> <file>...\n"
    "Input: file name without extension, then the files to pack\n"
    "Output: <filename>.IDX and <filename>.WAD\n";

// pairmount's banner.
inline const std::string PAIRMOUNT_BANNER = "\nQuillmar engine IDX/WAD file pairs mounter\n"
                                            "-------------------------------\n";

// A fresh directory under the system's temporary folder, removed with all
// its content on destruction.
struct TEMP_DIR {
    std::string path;

    TEMP_DIR();
    TEMP_DIR(const TEMP_DIR &) = delete;
    TEMP_DIR &operator=(const TEMP_DIR &) = delete;
    ~TEMP_DIR();
};

// Makes path the current directory for the guard's lifetime.
struct CWD_GUARD {
    std::string previous;

    explicit CWD_GUARD(const std::string &path);
    CWD_GUARD(const CWD_GUARD &) = delete;
    CWD_GUARD &operator=(const CWD_GUARD &) = delete;
    ~CWD_GUARD();
};

struct RUN_RESULT {
    int status = -1;                       // exit status, or -1 when the child did not exit
    int signal = 0;                        // the signal that ended the child, 0 when it exited
    bool timed_out = false;                // killed for running past RUN_OPTIONS::timeout_seconds
    std::chrono::microseconds duration{0}; // from the start to the end of the child
    // From the start to when RUN_OPTIONS::signal_once_exists was first seen
    // (-1 when it never was).
    std::chrono::microseconds path_seen_after{-1};
    std::string output; // everything the child wrote to standard output
    std::string errors; // everything it wrote to standard error
};

// What the child finds as its standard output.
enum class STDOUT_MODE {
    CAPTURED,   // a temporary file, read back into RUN_RESULT::output
    CLOSED,     // no descriptor 1 at all
    DEV_FULL,   // /dev/full: every write fails with ENOSPC
    BROKEN_PIPE // a pipe nobody reads, SIGPIPE at its default disposition
};

struct RUN_OPTIONS {
    // Nonzero: the child's RLIMIT_FSIZE, with SIGXFSZ ignored, so that
    // writes past it fail with an error instead of killing the child.  The
    // child's output goes to temporary files, so the limit holds for it
    // too: keep it above what the child prints.
    unsigned long file_size_limit = 0;
    // With file_size_limit: SIGXFSZ stays at its default, so the write past
    // the limit kills the child there, as a crash or SIGKILL would.
    bool killed_at_file_size_limit = false;
    STDOUT_MODE stdout_mode = STDOUT_MODE::CAPTURED;
    // The child's whole process group is killed with SIGKILL after this: a
    // guard against a hang, generous enough for thousands of files under
    // wine, which can take minutes.
    unsigned timeout_seconds = 900;
    // Nonzero: this signal goes to the child signal_delay after the start.
    int signal_after = 0;
    std::chrono::microseconds signal_delay{0};
    // Not empty: the path looked for every 100 us, with or without a
    // signal; signal_delay then counts from the moment it is first seen, not
    // from the start, and no signal goes when it never appears.
    std::string signal_once_exists;
    // Set: the signal goes only once this holds too (polled from the thread
    // that runs the child).
    std::function<bool()> signal_when;
    // Not empty: the child's standard input is a pipe that gets these bytes
    // again every 200 ms while it runs, as a user who keeps pressing a key
    // (input typed before a program asks for it may be thrown away).
    std::string keystrokes;
    // NAME=VALUE settings added to the child's environment.
    std::vector<std::string> environment;
    // Nonzero: the child runs as this user, with the group of the same
    // number and no other (the test must run as root).
    unsigned user = 0;
};

// Result: check's, run as this user or, for the administrator, who may
// read and write everything, in a child process as the user nobody: for
// a check of what a folder without permissions does.
bool holds_unprivileged(const std::function<bool()> &check);

// Options that run the host build's programs with the fault library of the
// tests preloaded and settings (NAME=VALUE) telling it what to fail (see
// fault_shim.cpp).
RUN_OPTIONS with_faults(const std::vector<std::string> &settings);

// The settings that tests combine, each combination spelled here once.
// joined puts them together: with_faults(joined(reads_of(path), more)).
std::vector<std::string> joined(std::vector<std::string> settings,
                                const std::vector<std::string> &more);

// The kernel's copy refused (as between file systems of two kinds): the
// buffered copy does the work, every byte through a read and a write.
std::vector<std::string> buffered_copy();

// The buffered copy, and the positioned reads of the file path open to
// the faults below: a kernel's copy would pass them by.
std::vector<std::string> reads_of(const std::string &path);

// reads_of(path), every read of path failing with EIO from byte at on.
std::vector<std::string> reads_failing_at(const std::string &path, std::uint64_t at);

// reads_failing_at(path, at), the reads of path from byte held_from on
// (below at) held until one at or past at has failed: those bytes fail
// first, whichever thread reads them.
std::vector<std::string> reads_failing_first_at(const std::string &path, std::uint64_t at,
                                                std::uint64_t held_from);

// reads_of(path), each read first waiting milliseconds, as a slow disk: for
// what the programs do by the clock (the progress line), never to order
// the steps of a run against another's (see held_at_rename_to).
std::vector<std::string> slow_reads(const std::string &path, unsigned milliseconds);

// The process sending itself signal_number at point, a setting of the
// fault library that says when (PAIRRIP_FAULT_SIGNAL_AT_LOCK=1, ...).
std::vector<std::string> signal_at(int signal_number, const std::string &point);

// reads_of(path), the process sending itself signal_number before the
// read-th read of path (from 1).
std::vector<std::string> signal_at_read(const std::string &path, int signal_number, unsigned read);

// reads_of(path), the process sending itself signal_number once readers
// reads of path are under way at once, each held until then.
std::vector<std::string> signal_when_reading(const std::string &path, int signal_number,
                                             unsigned readers);

// After the after-th read of read_path (positioned reads and kernel copies
// that got bytes), the file changed_path changes by how: "grow", "shrink",
// "touch", "link" or "elsewhere" (see PAIRRIP_FAULT_CHANGE_BY).
std::vector<std::string> changed_after_read(const std::string &read_path, unsigned after,
                                            const std::string &changed_path, const char *how);

// Writes the pair D in folder for a run whose members' folder out goes
// elsewhere mid-run: its first member, BIG.DAT (big_size bytes, more than
// a member created under its own name has), cannot be read past its first
// byte, after which out is moved to out.moved and its name given to a link
// to a new empty folder out.other; the second, AFTER.TXT ("after"), is
// read whole.  Result: the faults that do so (see with_faults).
std::vector<std::string> pair_whose_folder_moves(const std::string &folder, const std::string &out,
                                                 std::uint32_t big_size);

// The run held at the first open of a path ending in suffix, or at the
// first rename to one, until the test lets it go: wait_until_held(release)
// returns once it is held there, let_go(release) lets it go on.
std::vector<std::string> held_at_open(const std::string &suffix, const std::string &release);
std::vector<std::string> held_at_rename_to(const std::string &suffix, const std::string &release);

// Result: true once the run of release is held, false when it was not
// within a minute (a guard against a hang).
bool wait_until_held(const std::string &release);
void let_go(const std::string &release);

// Runs program with args in directory cwd, in a process group of its own,
// with SIGINT, SIGTERM, SIGHUP and SIGPIPE at their default dispositions
// and no signal blocked.  Standard error is always captured.
RUN_RESULT run_program(const std::string &program, const std::vector<std::string> &args,
                       const std::string &cwd, const RUN_OPTIONS &options);

inline RUN_RESULT run_program(const std::string &program, const std::vector<std::string> &args,
                              const std::string &cwd, unsigned long file_size_limit = 0)
{
    RUN_OPTIONS options;
    options.file_size_limit = file_size_limit;
    return run_program(program, args, cwd, options);
}

// The programs under test: the host build or, when the environment names a
// Windows build folder in PAIRRIP_TEST_WINDOWS_DIR, its .exe files run
// under wine, quiet and with the prefix wineprefix in that folder (wine's
// console output ends lines with CR LF, read here as LF).
enum class TOOL { PAIRRIP, PAIRPACK };

RUN_RESULT run_tool(TOOL tool, const std::vector<std::string> &args, const std::string &cwd,
                    const RUN_OPTIONS &options);

inline RUN_RESULT run_tool(TOOL tool, const std::vector<std::string> &args, const std::string &cwd,
                           unsigned long file_size_limit = 0)
{
    RUN_OPTIONS options;
    options.file_size_limit = file_size_limit;
    return run_tool(tool, args, cwd, options);
}

// Runs the tool under test as the shell runs `tool args | reader` (reader
// a command such as "head -1"), in cwd, with SIGPIPE ignored first (as
// `trap '' PIPE` does, and the tool inherits) when ignored is set.
// Result: the tool's status as the shell says it (141 for an end by
// SIGPIPE) and its standard error.
RUN_RESULT run_tool_into_reader(TOOL tool, const std::vector<std::string> &args,
                                const std::string &reader, const std::string &cwd, bool ignored);

// The options of a program as three places name them, each as "-C" and
// "--directory" (no value): the --help text it printed; the OPTIONS
// section of its man page (source_dir's doc/NAME.1); and what the bash
// completion (source_dir's completion/) offers after "-" for the host
// build's program at program_path.
std::set<std::string> options_in_help(const std::string &help);
std::set<std::string> options_in_man_page(const std::string &source_dir, const std::string &name);
std::set<std::string> options_completed(const std::string &source_dir, const std::string &name,
                                        const std::string &program_path);

// The options that the README and the manual (source_dir's README.md,
// CONTRIBUTING.md, doc/*.md and the README.md of each top folder) name in
// code: a code span or a word of a command that is one (`--manifest=FILE`,
// `-C DIR`; `-qk` is -q and -k), each word after pairrip, pairpack or
// pairmount in a command up to a shell operator, a comment or "--".  Each
// with the places that name it ("doc/usage.md:12").
std::map<std::string, std::set<std::string>> options_in_manual(const std::string &source_dir);

// True under CI (CI set, and not to "false" or "0"), where a test that
// cannot set up what it needs fails instead of skipping.
bool under_ci();

// True when the tools under test are the Windows build.
bool testing_windows_build();

// The host build's pairrip and pairpack.
extern const char *const PAIRRIP_PROGRAM;
extern const char *const PAIRPACK_PROGRAM;

// The Windows build's folder, and the wine that runs its programs (with
// the environment set for it: quiet, and the build's own prefix).
std::string windows_build_dir();
std::string wine_program();

// The whole content of the open stream fp, from its start.
std::string read_back(std::FILE *fp);

// Success when actual is expected; otherwise says how they differ by their
// sizes and the first differing offset, so that large contents are never
// printed whole.
testing::AssertionResult same_bytes(const std::string &actual, const std::string &expected);

// text with the system's reason of every "Can't read file NAME: REASON."
// and "Can't write file NAME: REASON." line replaced by "REASON", for the
// tests whose reasons differ between systems (wine words them its own way).
std::string with_reasons_unsaid(const std::string &text);

// The names in directory path, without "." and "..".
std::set<std::string> list_dir(const std::string &path);

#endif
