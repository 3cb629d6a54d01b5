// pairrip: unpacks the IDX/WAD archive pairs of the Quillmar engine.
#include "console.h"
#include "explorer_launch.h"
#include "extract_run.h"
#include "name_charset.h"
#include "program_front.h"

#include <charconv>
#include <new>
#include <string>
#include <system_error>
#include <vector>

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
    {'l', "list", nullptr, OPTION_LIST, "list the members instead of writing them"},
    {'t', "test", nullptr, OPTION_TEST, "read every member to its end, write nothing"},
    {'C', "directory", "DIR", OPTION_DIRECTORY, "write the members into DIR (made when missing)"},
    {'O', "to-stdout", nullptr, OPTION_TO_STDOUT,
     "write the members' bytes to standard output, nothing to disk"},
    {'k', "keep-old-files", nullptr, OPTION_KEEP_OLD_FILES, "never replace an existing file"},
    {'q', "quiet", nullptr, OPTION_QUIET,
     "no progress and summaries; warnings go to standard error"},
    {0, "strict", nullptr, OPTION_STRICT, "exit status 3 when the index needed repairs"},
    {0, "progress", nullptr, OPTION_PROGRESS,
     "show a progress line on standard error even when it is no terminal"},
    {0, "no-progress", nullptr, OPTION_NO_PROGRESS, "never show the progress line"},
    {0, "manifest", "FILE", OPTION_MANIFEST,
     "also write FILE, which rebuilds the pair byte for byte, and\n"
     "the bytes no member covers as files gap-OFFSET.bin"},
    {0, "hash", nullptr, OPTION_HASH, "with --list: show each member's CRC32 and SHA-1"},
    {0, "name-charset", "CP", OPTION_NAME_CHARSET,
     "read member names in code page CP, write them as UTF-8"},
    {0, "threads", "N", OPTION_THREADS,
     "copy up to N members at once (default: by processors\nand disk)"},
    {'h', "help", nullptr, OPTION_HELP, "show this help"},
    {'V', "version", nullptr, OPTION_VERSION, "show the version"},
};

const PROGRAM PAIRRIP = {
    "pairrip",
    "Quillmar engine IDX/WAD file pairs extractor",
    "Usage:\n"
    "  pairrip <filename>\n"
    "Input: file name without extension\n"
    "Output: many files\n",
    OPTIONS,
    24,
    "NAME... chooses members by output name or wildcard pattern (*, ?, [...]).\n",
    OPTION_QUIET,
    OPTION_HELP,
    OPTION_VERSION,
    EXIT_NOT_STARTED,
    true,
    "extraction",
    EXIT_INCOMPLETE,
};

// What the command line asks for, besides what the front acts on.
struct COMMAND {
    RUN_OPTIONS run;
    std::vector<std::string> operands; // the base name, then member names
};

static_assert(MOST_THREADS == 64, "as the refusal of --threads says");

// Reads the N of --threads=N.  Result: false when it is no number from 1
// to MOST_THREADS.
bool read_thread_count(const std::string &text, unsigned &threads)
{
    unsigned value = 0;
    const char *end = text.data() + text.size();
    const auto [stop, status] = std::from_chars(text.data(), end, value);
    if (text.empty() || stop != end || status != std::errc() || value < 1 || value > MOST_THREADS)
        return false;
    threads = value;
    return true;
}

// The refusal of option beside the options found before it that it cannot
// go with: another action (-l, -t), or -O beside one; empty when there is
// none.  action and to_standard_output are the first of each found so far,
// or null.
std::string conflict_refusal(const OPTION_FOUND &option, const OPTION_FOUND *action,
                             const OPTION_FOUND *to_standard_output)
{
    const bool is_action = option.id == OPTION_LIST || option.id == OPTION_TEST;
    if (is_action && action && action->id != option.id)
        return options_conflict_message(*action, option);
    if (is_action && to_standard_output)
        return options_conflict_message(*to_standard_output, option);
    if (option.id == OPTION_TO_STDOUT && action)
        return options_conflict_message(*action, option);
    return "";
}

// Reads one option into run, or its refusal into line.
void read_option(const OPTION_FOUND &option, COMMAND_LINE &line, RUN_OPTIONS &run)
{
    switch (option.id) {
    case OPTION_LIST:
        run.action = RUN_ACTION::LIST;
        break;
    case OPTION_TEST:
        run.action = RUN_ACTION::TEST;
        break;
    case OPTION_DIRECTORY:
        // An empty folder name would be the current folder, unasked.
        if (option.value.empty())
            line.refusal = option_takes_message(option, "a folder name");
        run.directory = option.value;
        break;
    case OPTION_TO_STDOUT:
        run.to_standard_output = true;
        break;
    case OPTION_KEEP_OLD_FILES:
        run.keep_old_files = true;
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
            line.refusal = option_takes_message(option, "a file name");
        run.manifest = option.value;
        break;
    case OPTION_HASH:
        run.hash = true;
        break;
    case OPTION_NAME_CHARSET:
        if (option.value.empty())
            line.refusal = NAME_CHARSET_EMPTY;
        run.name_charset = option.value;
        break;
    case OPTION_THREADS:
        if (!read_thread_count(option.value, run.threads))
            line.refusal = option_takes_message(option, "a number from 1 to 64");
        break;
    default: // the front's own
        break;
    }
}

// Reads the options of line into command, or its refusal into line.
void read_options(COMMAND_LINE &line, COMMAND &command)
{
    RUN_OPTIONS &run = command.run;
    if (!name_charsets_converted())
        line.left_out.push_back(OPTION_NAME_CHARSET);
    const OPTION_FOUND *action = nullptr;
    const OPTION_FOUND *to_standard_output = nullptr;
    for (const OPTION_FOUND &option : line.parsed.options) {
        line.refusal = conflict_refusal(option, action, to_standard_output);
        if (line.refusal.empty())
            read_option(option, line, run);
        if (!line.refusal.empty())
            return;
        if (!action && (option.id == OPTION_LIST || option.id == OPTION_TEST))
            action = &option;
        if (!to_standard_output && option.id == OPTION_TO_STDOUT)
            to_standard_output = &option;
    }
    if (run.hash && run.action != RUN_ACTION::LIST)
        line.refusal = "Option --hash goes with --list.\n";
    if (line.quiet && run.progress == PROGRESS_MODE::AUTOMATIC)
        run.progress = PROGRESS_MODE::NEVER;
    line.console_on_standard_error = run.to_standard_output && run.action == RUN_ACTION::EXTRACT;
    command.operands = line.parsed.operands;
    // An empty name would match nothing, or be taken for no name at all.
    for (std::size_t i = 1; i < command.operands.size() && line.refusal.empty(); ++i) {
        if (command.operands[i].empty())
            line.refusal = "A member NAME cannot be empty.\n";
    }
}

int run(const std::vector<std::string> &arguments, bool from_explorer, CONSOLE &console)
{
    COMMAND_LINE line = read_command_line(PAIRRIP, arguments);
    COMMAND command;
    if (line.parsed.status == OPTIONS_STATUS::OK)
        read_options(line, command);
    if (const int status = start_command(PAIRRIP, line, console); status >= 0)
        return status;
    if (command.operands.empty()) {
        // The message's spelling is the one users' scripts know.
        return refuse_command(PAIRRIP, "Not enought parameters.\n", console);
    }
    // A drop from Explorer gives the files' paths alone, no option.
    std::vector<std::string> dropped_bases;
    try {
        if (from_explorer && command.operands == arguments &&
            dropped_archive_bases(arguments, dropped_bases))
            return extract_dropped_archives(dropped_bases, command.run, console);
        command.run.names.assign(command.operands.begin() + 1, command.operands.end());
        return run_exit_status(run_pair(command.operands[0], command.run, console),
                               command.run.strict);
    } catch (const std::bad_alloc &) {
        return warn_out_of_memory(PAIRRIP, console,
                                  command.run.action == RUN_ACTION::LIST   ? "listing"
                                  : command.run.action == RUN_ACTION::TEST ? "testing"
                                                                           : "extraction");
    }
}

} // namespace

int main(int argc, char **argv)
{
    return run_program(PAIRRIP, run, argc, argv);
}
