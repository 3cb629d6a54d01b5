// pairpack: builds an IDX/WAD archive pair of the Quillmar engine from files.
#include "archive_files.h"
#include "console.h"
#include "explorer_launch.h"
#include "interrupt_cleanup.h"
#include "manifest_rebuild.h"
#include "member_names.h"
#include "options.h"
#include "pack_run.h"
#include "pack_update.h"
#include "platform.h"
#include "quillmar_common.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#ifndef PAIRRIP_VERSION
#define PAIRRIP_VERSION "unknown"
#endif

namespace
{

enum OPTION_ID {
    OPTION_UPDATE,
    OPTION_COMPACT,
    OPTION_FILES_FROM,
    OPTION_NULL,
    OPTION_FROM_MANIFEST,
    OPTION_QUIET,
    OPTION_PROGRESS,
    OPTION_NO_PROGRESS,
    OPTION_HELP,
    OPTION_VERSION
};

const OPTION_ENTRY OPTIONS[] = {
    {'u', "update", false, OPTION_UPDATE},
    {0, "compact", false, OPTION_COMPACT},
    {'T', "files-from", true, OPTION_FILES_FROM},
    {0, "null", false, OPTION_NULL},
    {0, "from-manifest", true, OPTION_FROM_MANIFEST},
    {'q', "quiet", false, OPTION_QUIET},
    {0, "progress", false, OPTION_PROGRESS},
    {0, "no-progress", false, OPTION_NO_PROGRESS},
    {'h', "help", false, OPTION_HELP},
    {'V', "version", false, OPTION_VERSION},
};

const char *const OPTION_LINES =
    "Options:\n"
    "  -u, --update       replace or add members of an existing pair in place\n"
    "      --compact      rewrite a pair keeping only the bytes its members use\n"
    "  -T, --files-from=FILE  the files, one a line (- for standard input), before the others\n"
    "      --null         -T lists are separated by NUL bytes (find -print0), not lines\n"
    "      --from-manifest=FILE  rebuild a pair from a manifest of pairrip and the files beside "
    "it\n"
    "  -q, --quiet        no progress and summaries; errors go to standard error\n"
    "      --progress     show a progress line on standard error even when it is no terminal\n"
    "      --no-progress  never show the progress line\n"
    "  -h, --help         show this help\n"
    "  -V, --version      show the version\n";

// The pair's name as people type it: DATA.IDX and DATA. are DATA.
std::string archive_base_name(const std::string &argument)
{
    std::string stripped;
    return strip_archive_suffix(argument, stripped) ? stripped : argument;
}

// Reads the paths of list_path ("-": standard input), with null_separated
// each ended by a NUL byte and taken as it is, else one a line (a CR
// before the line end is taken off) and no NUL byte in any; empty ones are
// skipped.  Result: false after the message.
bool read_file_list(const std::string &list_path, bool null_separated,
                    std::vector<std::string> &paths, CONSOLE &console)
{
    std::FILE *list = stdin;
    FILE_PTR opened;
    if (list_path != "-") {
        // A pipe will do too: `pairpack -T <(...)`.
        const int fd = open_path(list_path, O_RDONLY | O_BINARY | O_CLOEXEC);
        opened.reset(fd >= 0 ? fdopen(fd, "rb") : nullptr);
        if (!opened) {
            console_warn(console, "Can't read file %s: %s.\n", shown_path(list_path).c_str(),
                         error_text(errno).c_str());
            return false;
        }
        list = opened.get();
    }
    const int end = null_separated ? 0 : static_cast<int>('\n');
    std::string entry;
    std::size_t line = 1;
    int c;
    while ((c = std::fgetc(list)) != EOF) {
        if (c == '\0' && !null_separated) {
            // A path cut at its NUL would be another file.
            console_warn(console,
                         "File list %s holds a NUL byte in line %zu; use --null for lists made "
                         "by find -print0.\n",
                         shown_path(list_path).c_str(), line);
            return false;
        }
        if (c != end) {
            entry += static_cast<char>(c);
            continue;
        }
        if (!null_separated) {
            ++line;
            if (!entry.empty() && entry.back() == '\r')
                entry.pop_back();
        }
        if (!entry.empty())
            paths.push_back(entry);
        entry.clear();
    }
    if (!entry.empty())
        paths.push_back(entry);
    if (std::ferror(list)) {
        console_warn(console, "Can't read file %s: %s.\n", shown_path(list_path).c_str(),
                     error_text(errno).c_str());
        return false;
    }
    return true;
}

void print_banner(CONSOLE &console)
{
    console_print(console, "\nQuillmar engine IDX/WAD file pairs packer");
    console_print(console, "\n-------------------------------\n");
}

void print_usage(CONSOLE &console)
{
    console_warn(console, "Usage:\n");
    console_warn(console, "  pairpack <filename> <file>...\n");
    console_warn(console, "Input: file name without extension, then the files to pack\n");
    console_warn(console, "Output: <filename>.IDX and <filename>.WAD\n");
}

// True when arguments, one or more, all name files or folders that exist,
// as the paths of a drop from Explorer do.
bool dropped_files(const std::vector<std::string> &arguments)
{
    if (arguments.empty())
        return false;
    for (const std::string &argument : arguments) {
        if (path_kind(argument) == PATH_KIND::MISSING)
            return false;
    }
    return true;
}

// Result: false after the message when Windows reserves a name in the
// path of base_name, which verb ("pack", "update") words.
bool base_name_usable(const std::string &base_name, const char *verb, CONSOLE &console)
{
    std::string reason;
    if (path_names_usable(base_name, reason))
        return true;
    console_warn(console, "Can't %s %s: %s.\n", verb, console_path(base_name).c_str(),
                 reason.c_str());
    return false;
}

int run(const std::vector<std::string> &arguments, bool from_explorer, CONSOLE &console)
{
    const PARSED_ARGUMENTS parsed = parse_program_arguments(arguments, OPTIONS);
    if (parsed.status != OPTIONS_STATUS::OK) {
        print_banner(console);
        console_warn(console, "%s", option_fault_message(parsed).c_str());
        print_usage(console);
        return PACK_FAILED;
    }
    bool help = false;
    bool version = false;
    bool update = false;
    bool compact = false;
    std::string manifest;           // of --from-manifest
    std::vector<std::string> lists; // of --files-from
    bool null_separated = false;
    PROGRESS_MODE progress = PROGRESS_MODE::AUTOMATIC;
    for (const OPTION_FOUND &option : parsed.options) {
        switch (option.id) {
        case OPTION_QUIET:
            console_make_quiet(console);
            if (progress == PROGRESS_MODE::AUTOMATIC)
                progress = PROGRESS_MODE::NEVER;
            break;
        case OPTION_PROGRESS:
            progress = PROGRESS_MODE::ALWAYS;
            break;
        case OPTION_NO_PROGRESS:
            progress = PROGRESS_MODE::NEVER;
            break;
        case OPTION_UPDATE:
            update = true;
            break;
        case OPTION_COMPACT:
            compact = true;
            break;
        case OPTION_FROM_MANIFEST:
            if (option.value.empty()) {
                print_banner(console);
                console_warn(console, "Option --from-manifest takes a file name.\n");
                print_usage(console);
                return PACK_FAILED;
            }
            manifest = option.value;
            break;
        case OPTION_FILES_FROM:
            lists.push_back(option.value);
            break;
        case OPTION_NULL:
            null_separated = true;
            break;
        case OPTION_HELP:
            help = true;
            break;
        case OPTION_VERSION:
            version = true;
            break;
        }
    }

    print_banner(console);
    if (help) {
        print_usage(console);
        console_data(console, "%s", OPTION_LINES);
        return PACK_DONE;
    }
    if (version) {
        console_data(console, "pairpack " PAIRRIP_VERSION "\n");
        return PACK_DONE;
    }
    // A drop from Explorer names no pair to pack into; taking the first file
    // for it could replace a pair that was dropped with the others.
    if (from_explorer && parsed.operands == arguments && dropped_files(arguments)) {
        print_usage(console);
        return PACK_FAILED;
    }
    // --null is for every list, wherever it stands.
    std::vector<std::string> listed;
    for (const std::string &list : lists)
        if (!read_file_list(list, null_separated, listed, console))
            return PACK_FAILED;
    const std::vector<std::string> &operands = parsed.operands;
    if (!operands.empty() && !base_name_usable(archive_base_name(operands[0]),
                                               update || compact ? "update" : "pack", console))
        return PACK_FAILED;
    if (!manifest.empty()) {
        if (operands.size() != 1 || update || compact || !listed.empty()) {
            console_warn(console, "Option --from-manifest takes the base name alone.\n");
            print_usage(console);
            return PACK_FAILED;
        }
        return rebuild_pair(manifest, archive_base_name(operands[0]), progress, console);
    }
    if (compact) {
        // Anything more would be a packing in disguise: refuse it.
        if (operands.size() != 1 || update || !listed.empty()) {
            console_warn(console, "Option --compact takes the base name alone.\n");
            print_usage(console);
            return PACK_FAILED;
        }
        return compact_pair(archive_base_name(operands[0]), console);
    }
    if (operands.empty() || (operands.size() < 2 && listed.empty())) {
        console_warn(console, "Not enough parameters.\n");
        print_usage(console);
        return PACK_FAILED;
    }
    std::vector<std::string> paths = listed;
    std::string unmatched;
    if (!expand_file_patterns({operands.begin() + 1, operands.end()}, paths, unmatched)) {
        console_warn(console, "No file matches %s.\n", console_path(unmatched).c_str());
        return PACK_FAILED;
    }
    const std::string base_name = archive_base_name(operands[0]);
    return update ? update_pair(base_name, paths, progress, console)
                  : pack_pair(base_name, paths, progress, console);
}

} // namespace

int main(int argc, char **argv)
{
    CONSOLE console = open_console();
    install_interrupt_cleanup();
    const bool from_explorer = console_is_ours_alone();
    int status = PACK_FAILED;
    try {
        status = run(program_arguments(argc, argv), from_explorer, console);
    } catch (const std::bad_alloc &) {
        console_warn(console, "Not enough memory, packing stopped.\n");
    }
    if (from_explorer)
        wait_for_enter(console);
    return close_console(console, "pairpack", status);
}
