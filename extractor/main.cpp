// pairrip: unpacks the IDX/WAD archive pairs of the Quillmar engine.
#include "console.h"
#include "explorer_launch.h"
#include "extract_run.h"
#include "interrupt_cleanup.h"
#include "name_charset.h"
#include "options.h"
#include "platform.h"

#include <charconv>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#ifndef PAIRRIP_VERSION
#define PAIRRIP_VERSION "unknown"
#endif

namespace
{

enum OPTION_ID {
    OPTION_LIST,
    OPTION_TEST,
    OPTION_DIRECTORY,
    OPTION_TO_STDOUT,
    OPTION_KEEP_OLD_FILES,
    OPTION_QUIET,
    OPTION_STRICT,
    OPTION_PROGRESS,
    OPTION_NO_PROGRESS,
    OPTION_MANIFEST,
    OPTION_HASH,
    OPTION_NAME_CHARSET,
    OPTION_THREADS,
    OPTION_HELP,
    OPTION_VERSION,
};

const OPTION_ENTRY OPTIONS[] = {
    {'l', "list", false, OPTION_LIST},
    {'t', "test", false, OPTION_TEST},
    {'C', "directory", true, OPTION_DIRECTORY},
    {'O', "to-stdout", false, OPTION_TO_STDOUT},
    {'k', "keep-old-files", false, OPTION_KEEP_OLD_FILES},
    {'q', "quiet", false, OPTION_QUIET},
    {0, "strict", false, OPTION_STRICT},
    {0, "progress", false, OPTION_PROGRESS},
    {0, "no-progress", false, OPTION_NO_PROGRESS},
    {0, "manifest", true, OPTION_MANIFEST},
    {0, "hash", false, OPTION_HASH},
    {0, "name-charset", true, OPTION_NAME_CHARSET},
    {0, "threads", true, OPTION_THREADS},
    {'h', "help", false, OPTION_HELP},
    {'V', "version", false, OPTION_VERSION},
};

// Each option's lines in the help, in the order shown.
struct OPTION_LINES {
    int id;
    const char *lines;
};

const OPTION_LINES OPTION_HELPS[] = {
    {OPTION_LIST, "  -l, --list            list the members instead of writing them\n"},
    {OPTION_TEST, "  -t, --test            read every member to its end, write nothing\n"},
    {OPTION_DIRECTORY, "  -C, --directory=DIR   write the members into DIR (made when missing)\n"},
    {OPTION_TO_STDOUT,
     "  -O, --to-stdout       write the members' bytes to standard output, nothing to disk\n"},
    {OPTION_KEEP_OLD_FILES, "  -k, --keep-old-files  never replace an existing file\n"},
    {OPTION_QUIET,
     "  -q, --quiet           no progress and summaries; warnings go to standard error\n"},
    {OPTION_STRICT, "      --strict          exit status 3 when the index needed repairs\n"},
    {OPTION_PROGRESS, "      --progress        show a progress line on standard error even when "
                      "it is no terminal\n"},
    {OPTION_NO_PROGRESS, "      --no-progress     never show the progress line\n"},
    {OPTION_MANIFEST,
     "      --manifest=FILE   also write FILE, which rebuilds the pair byte for byte, and\n"
     "                        the bytes no member covers as files gap-OFFSET.bin\n"},
    {OPTION_HASH, "      --hash            with --list: show each member's CRC32 and SHA-1\n"},
    {OPTION_NAME_CHARSET,
     "      --name-charset=CP read member names in code page CP, write them as UTF-8\n"},
    {OPTION_THREADS,
     "      --threads=N       copy a large member with N threads (default: by processors\n"
     "                        and disk)\n"},
    {OPTION_HELP, "  -h, --help            show this help\n"},
    {OPTION_VERSION, "  -V, --version         show the version\n"},
};

// True when this build can do what the option asks for; the help shows
// only those options.
bool option_available(int id)
{
    return id != OPTION_NAME_CHARSET || name_charsets_converted();
}

// What the command line asks for, besides the run's own options.
struct COMMAND {
    RUN_OPTIONS run;
    bool help = false;
    bool version = false;
    bool quiet = false;
    std::vector<std::string> operands; // the base name, then member names
};

void print_banner(CONSOLE &console)
{
    console_print(console, "\nQuillmar engine IDX/WAD file pairs extractor");
    console_print(console, "\n-------------------------------\n");
}

void print_usage(CONSOLE &console)
{
    console_warn(console, "Usage:\n");
    console_warn(console, "  pairrip <filename>\n");
    console_warn(console, "Input: file name without extension\n");
    console_warn(console, "Output: many files\n");
}

// The usage and the options this build takes.
void print_help(CONSOLE &console)
{
    print_usage(console);
    console_data(console, "Options:\n");
    for (const OPTION_LINES &help : OPTION_HELPS) {
        if (option_available(help.id))
            console_data(console, "%s", help.lines);
    }
    console_data(console, "NAME... chooses members by output name or wildcard pattern (*, ?, "
                          "[...]).\n");
}

int missing_parameters(CONSOLE &console)
{
    console_warn(console, "Not enought parameters.\n");
    print_usage(console);
    return EXIT_NOT_STARTED;
}

// More threads than any disk serves at once (the refusal says so).
constexpr unsigned MOST_THREADS_ASKED = 64;
static_assert(MOST_THREADS_ASKED == 64, "as the refusal of --threads says");

// Prints the banner, message and usage of an option that cannot be
// taken.  Result: false, for read_command to return.
bool refuse_option(const char *message, CONSOLE &console)
{
    print_banner(console);
    console_warn(console, "%s", message);
    print_usage(console);
    return false;
}

// Reads the N of --threads=N.  Result: false when it is no number from 1
// to MOST_THREADS_ASKED.
bool read_thread_count(const std::string &text, unsigned &threads)
{
    unsigned value = 0;
    const char *end = text.data() + text.size();
    const auto [stop, status] = std::from_chars(text.data(), end, value);
    if (text.empty() || stop != end || status != std::errc() || value < 1 ||
        value > MOST_THREADS_ASKED)
        return false;
    threads = value;
    return true;
}

// Result: false, after the message, when the command line is not one.
bool read_command(const std::vector<std::string> &arguments, COMMAND &command, CONSOLE &console)
{
    const PARSED_ARGUMENTS parsed = parse_program_arguments(arguments, OPTIONS);
    if (parsed.status != OPTIONS_STATUS::OK) {
        print_banner(console);
        console_warn(console, "%s", option_fault_message(parsed).c_str());
        print_usage(console);
        return false;
    }
    RUN_OPTIONS &run = command.run;
    for (const OPTION_FOUND &option : parsed.options) {
        switch (option.id) {
        case OPTION_LIST:
            run.action = RUN_ACTION::LIST;
            break;
        case OPTION_TEST:
            run.action = RUN_ACTION::TEST;
            break;
        case OPTION_DIRECTORY:
            run.directory = option.value;
            break;
        case OPTION_TO_STDOUT:
            run.to_standard_output = true;
            break;
        case OPTION_KEEP_OLD_FILES:
            run.keep_old_files = true;
            break;
        case OPTION_QUIET:
            command.quiet = true;
            break;
        case OPTION_STRICT:
            run.strict = true;
            break;
        case OPTION_PROGRESS:
            run.progress = PROGRESS_MODE::ALWAYS;
            break;
        case OPTION_NO_PROGRESS:
            run.progress = PROGRESS_MODE::NEVER;
            break;
        case OPTION_MANIFEST:
            if (option.value.empty())
                return refuse_option("Option --manifest takes a file name.\n", console);
            run.manifest = option.value;
            break;
        case OPTION_HASH:
            run.hash = true;
            break;
        case OPTION_NAME_CHARSET:
            if (option.value.empty())
                return refuse_option("Option --name-charset takes a code page.\n", console);
            run.name_charset = option.value;
            break;
        case OPTION_THREADS:
            if (!read_thread_count(option.value, run.threads))
                return refuse_option("Option --threads takes a number from 1 to 64.\n", console);
            break;
        case OPTION_HELP:
            command.help = true;
            break;
        case OPTION_VERSION:
            command.version = true;
            break;
        }
    }
    if (run.hash && run.action != RUN_ACTION::LIST)
        return refuse_option("Option --hash goes with --list.\n", console);
    if (command.quiet && run.progress == PROGRESS_MODE::AUTOMATIC)
        run.progress = PROGRESS_MODE::NEVER;
    command.operands = parsed.operands;
    return true;
}

int run(const std::vector<std::string> &arguments, bool from_explorer, CONSOLE &console)
{
    COMMAND command;
    if (!read_command(arguments, command, console))
        return EXIT_NOT_STARTED;
    if (command.run.to_standard_output && command.run.action == RUN_ACTION::EXTRACT)
        console_leave_standard_output(console);
    if (command.quiet)
        console_make_quiet(console);

    print_banner(console);
    if (command.help) {
        print_help(console);
        return EXIT_EXTRACTED;
    }
    if (command.version) {
        console_data(console, "pairrip " PAIRRIP_VERSION "\n");
        return EXIT_EXTRACTED;
    }
    if (command.operands.empty())
        return missing_parameters(console);
    // A drop from Explorer gives the files' paths alone, no option.
    std::vector<std::string> dropped_bases;
    try {
        if (from_explorer && command.operands == arguments &&
            dropped_archive_bases(arguments, dropped_bases))
            return extract_dropped_archives(dropped_bases, command.run, console);
        command.run.names.assign(command.operands.begin() + 1, command.operands.end());
        return run_pair(command.operands[0], command.run, console);
    } catch (const std::bad_alloc &) {
        console_warn(console, "Not enough memory, %s stopped.\n",
                     command.run.action == RUN_ACTION::LIST   ? "listing"
                     : command.run.action == RUN_ACTION::TEST ? "testing"
                                                              : "extraction");
        return EXIT_INCOMPLETE;
    }
}

} // namespace

int main(int argc, char **argv)
{
    CONSOLE console = open_console();
    install_interrupt_cleanup();
    const bool from_explorer = console_is_ours_alone();
    int status = EXIT_INCOMPLETE;
    try {
        status = run(program_arguments(argc, argv), from_explorer, console);
    } catch (const std::bad_alloc &) {
        console_warn(console, "Not enough memory, extraction stopped.\n");
    }
    if (from_explorer)
        wait_for_enter(console);
    return close_console(console, "pairrip", status);
}
