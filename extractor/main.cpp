// pairrip: unpacks the IDX/WAD archive pairs of the Quillmar engine.
#include "console.h"
#include "each_pair.h"
#include "explorer_launch.h"
#include "extract_run.h"
#include "manifest_write.h"
#include "program_front.h"

#include <charconv>
#include <new>
#include <string>
#include <system_error>
#include <vector>

namespace
{

// Turns pairrip's command line into a RUN_OPTIONS and hands it to the code that does the work.
// main passes run to run_program; run reads the line into a COMMAND_LINE and a COMMAND, lets
// start_command end the program early, then picks one of three routes: archives dropped from
// Explorer, the pairs of --each, or a single pair. Option readers print nothing: they leave a
// refusal in the COMMAND_LINE, so the options must be read before start_command is called. The
// statuses of the routes become the exit status.
enum OPTION_ID {
    OPTION_LIST,
    OPTION_TEST,
    OPTION_DIRECTORY,
    OPTION_TO_STDOUT,
    OPTION_KEEP_OLD_FILES,
    OPTION_STRICT,
    OPTION_MANIFEST,
    OPTION_HASH,
    OPTION_THREADS,
    OPTION_EACH,
};

// A new option needs three things: an id in OPTION_ID, a row here and a case in read_option.
// Without the case, the default there drops it silently. Rows that end early leave their last
// field at its default.
const OPTION_ENTRY OPTIONS[] = {
    {'l', "list", nullptr, OPTION_LIST, "list the members instead of writing them", true},
    {'t', "test", nullptr, OPTION_TEST, "read every member to its end, write nothing", true},
    {'C', "directory", "DIR", OPTION_DIRECTORY, "write the members into DIR (made when missing)"},
    {'O', "to-stdout", nullptr, OPTION_TO_STDOUT,
     "write the members' bytes to standard output, nothing to disk", true},
    {'k', "keep-old-files", nullptr, OPTION_KEEP_OLD_FILES, "never replace an existing file"},
    QUIET_OPTION,
    {0, "strict", nullptr, OPTION_STRICT, "exit status 3 when the index needed repairs"},
    PROGRESS_OPTION,
    NO_PROGRESS_OPTION,
    {0, "manifest", "FILE", OPTION_MANIFEST,
     "also write FILE, which rebuilds the pair byte for byte, and\n"
     "the bytes no member covers as files gap-OFFSET.bin (with\n"
     "--each: FILE is a folder, for a NAME.manifest of each pair)"},
    {0, "hash", nullptr, OPTION_HASH, "with --list: show each member's CRC32 and SHA-1"},
    NAME_CHARSET_OPTION,
    {0, "threads", "N", OPTION_THREADS,
     "copy up to N members (with --each: pairs) at once, and\n"
     "compute checksums on N threads in all (default: by\n"
     "processors and disk)"},
    {0, "each", nullptr, OPTION_EACH,
     "every operand is a pair, or a folder of pairs (and its\n"
     "subfolders): each pair goes into a folder of its own\n"
     "named after it; NAMEs follow --"},
    HELP_OPTION,
    VERSION_OPTION,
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
    EXIT_NOT_STARTED,
    true,
    "extraction",
    EXIT_INCOMPLETE,
};

// What the command line asks for, besides what the front acts on.
struct COMMAND {
    // Its names stay empty while options are read: run fills them from the operands after the base
    // name, and run_each fills a copy from names below.
    RUN_OPTIONS run;
    std::vector<std::string> operands; // the base name, then member names
    // --each as spelled, when given: operands are pairs, NAMEs in names
    std::string each;
    std::string to_standard_output; // -O as spelled, when given
    std::vector<std::string> names; // with --each, the NAMEs after "--"
};

// Reads the N of --threads=N.  Result: false when it is no number from 1
// to MOST_THREADS.
bool read_thread_count(const std::string &text, unsigned &threads)
{
    // Stays 0 when from_chars finds no number or one too large for unsigned.
    unsigned value = 0;
    const char *end = text.data() + text.size();
    const auto [stop, status] = std::from_chars(text.data(), end, value);
    // The number must take up the whole text: "8" gives 8, but "8x" stops before end and is
    // refused, as are "0" and "65". A typed 0 is refused although RUN_OPTIONS uses 0 for an
    // automatic count.
    if (text.empty() || stop != end || status != std::errc() || value < 1 || value > MOST_THREADS)
        return false;
    // Written only on success, so a refused text leaves the caller's count as it was.
    threads = value;
    return true;
}

// Reads one of pairrip's own options into command, or its refusal into
// line.
void read_option(const OPTION_FOUND &option, COMMAND_LINE &line, COMMAND &command)
{
    RUN_OPTIONS &run = command.run;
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
        // The spelling is kept beside the flag so that a refusal can quote the option as it was
        // typed.
        command.to_standard_output = option.spelling;
        break;
    case OPTION_KEEP_OLD_FILES:
        run.keep_old_files = true;
        break;
    case OPTION_STRICT:
        run.strict = true;
        break;
    case OPTION_MANIFEST:
        if (option.value.empty())
            line.refusal = option_takes_message(option, "a file name");
        run.manifest = option.value;
        break;
    case OPTION_HASH:
        run.hash = true;
        break;
    case OPTION_THREADS:
        if (!read_thread_count(option.value, run.threads))
            line.refusal = option_takes_message(
                option, ("a number from 1 to " + std::to_string(MOST_THREADS)).c_str());
        break;
    case OPTION_EACH:
        command.each = option.spelling;
        break;
    default:
        break;
    }
}

// Reads the options of line into command, or its refusal into line.
void read_command_options(COMMAND_LINE &line, COMMAND &command)
{
    RUN_OPTIONS &run = command.run;
    // On this early return command.operands is still empty, and none of the checks between options
    // below has been made.
    if (!read_options(line,
                      [&](const OPTION_FOUND &option) { read_option(option, line, command); }))
        return;
    run.progress = line.progress;
    run.name_charset = line.name_charset;
    if (run.hash && run.action != RUN_ACTION::LIST)
        line.refusal = "Option --hash goes with --list.\n";
    const bool manifest_to_output = run.manifest == MANIFEST_TO_STANDARD_OUTPUT;
    // The test for an empty refusal, here and below, keeps the first message found instead of
    // replacing it with a later one.
    if (manifest_to_output && run.to_standard_output && line.refusal.empty())
        line.refusal = "Options -O and --manifest=- both write to standard output.\n";
    // Messages must not mix with bytes sent to standard output. With -O that matters only when
    // extracting, since a listing or a test sends no members' bytes there.
    line.console_on_standard_error =
        (run.to_standard_output && run.action == RUN_ACTION::EXTRACT) || manifest_to_output;
    command.operands = line.parsed.operands;
    // Operand 0 is the base name, so without --each the member names begin at 1.
    std::size_t first_name = 1;
    if (!command.each.empty()) {
        // Pairs, then the NAMEs after "--", as git takes revisions and paths.
        first_name = line.parsed.operands_before_end.value_or(command.operands.size());
        // For "--each a b -- x y" the operands are a, b, x, y and first_name is 2, so names
        // becomes x, y. Without "--" first_name is the operand count and names stays empty.
        command.names.assign(command.operands.begin() + static_cast<std::ptrdiff_t>(first_name),
                             command.operands.end());
        if (!command.to_standard_output.empty() && line.refusal.empty())
            line.refusal = options_together_message(command.each, command.to_standard_output);
        if (manifest_to_output && line.refusal.empty())
            line.refusal = "Option --manifest with " + command.each +
                           " takes a folder, for a manifest of each pair.\n";
    }
    // Checks member names alone, in both forms of the command, because first_name marks where they
    // begin.
    for (std::size_t i = first_name; i < command.operands.size() && line.refusal.empty(); ++i) {
        if (command.operands[i].empty())
            line.refusal = EMPTY_NAME_REFUSAL;
    }
    // Cut only after the loop above, which still reads the names from operands. When nothing
    // stands before "--", this leaves operands empty and run refuses the command.
    if (!command.each.empty())
        command.operands.resize(first_name);
}

// The run of --each over the pairs of operands.
int run_each(const COMMAND &command, CONSOLE &console)
{
    std::vector<EACH_PAIR> pairs;
    // A failed search does not end the run: the pairs that were found are still done, and the
    // failure is kept in status.
    int status =
        find_each_pair(command.operands, pairs, console) ? EXIT_EXTRACTED : EXIT_NOT_STARTED;
    const RUN_OPTIONS &run = command.run;
    const bool writes_files = run.action == RUN_ACTION::EXTRACT;
    if (!each_pair_apart(pairs, writes_files, run, console))
        return EXIT_NOT_STARTED;
    // command is const, so the names go into a copy of its options.
    RUN_OPTIONS each_run = run;
    each_run.names = command.names;
    // EXIT_NOT_STARTED outranks the other statuses, so an operand that failed in the search still
    // shows in the result when every pair found went well.
    return combined_exit_status(status, run_each_pair(pairs, each_run, console));
}

int run(const std::vector<std::string> &arguments, bool from_explorer, CONSOLE &console)
{
    COMMAND_LINE line = read_command_line(PAIRRIP, arguments);
    COMMAND command;
    read_command_options(line, command);
    // A negative status means go on; 0 or more is the exit status of a command that ends here.
    if (const int status = start_command(PAIRRIP, line, console); status >= 0)
        return status;
    if (command.operands.empty()) {
        // The message's spelling is the one users' scripts know.
        return refuse_command(PAIRRIP, "Not enought parameters.\n", console);
    }
    // A drop from Explorer gives the files' paths alone, no option.
    std::vector<std::string> dropped_bases;
    try {
        // operands equal arguments only when no argument was taken as an option. If
        // dropped_archive_bases returns false, the arguments are handled as an ordinary command
        // line.
        if (from_explorer && command.operands == arguments &&
            dropped_archive_bases(arguments, dropped_bases))
            return extract_dropped_archives(dropped_bases, command.run, console);
        if (!command.each.empty())
            return run_each(command, console);
        // begin() + 1 is valid because an empty operands was refused above. With no further
        // operand names is empty, which chooses all members.
        command.run.names.assign(command.operands.begin() + 1, command.operands.end());
        return run_exit_status(run_pair(command.operands[0], command.run, console),
                               command.run.strict);
    } catch (const std::bad_alloc &) {
        // Memory can run out in any of the three routes, so the message names the action that was
        // asked for.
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
