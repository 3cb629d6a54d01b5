// pairpack: builds an IDX/WAD archive pair of the Quillmar engine from files.
#include "archive_files.h"
#include "console.h"
#include "manifest_rebuild.h"
#include "member_names.h"
#include "name_charset.h"
#include "pack_base_name.h"
#include "pack_run.h"
#include "pack_update.h"
#include "platform_files.h"
#include "platform_paths.h"
#include "program_front.h"
#include "quillmar_common.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace
{

enum OPTION_ID {
    OPTION_UPDATE,
    OPTION_COMPACT,
    OPTION_FILES_FROM,
    OPTION_NULL,
    OPTION_FROM_MANIFEST,
    OPTION_NAME_CHARSET,
    OPTION_QUIET,
    OPTION_PROGRESS,
    OPTION_NO_PROGRESS,
    OPTION_HELP,
    OPTION_VERSION
};

const OPTION_ENTRY OPTIONS[] = {
    {'u', "update", nullptr, OPTION_UPDATE, "replace or add members of an existing pair in place"},
    {0, "compact", nullptr, OPTION_COMPACT,
     "rewrite a pair keeping only the bytes its members use"},
    {'T', "files-from", "FILE", OPTION_FILES_FROM,
     "the files, one a line (- for standard input), before the others"},
    {0, "null", nullptr, OPTION_NULL,
     "-T lists are separated by NUL bytes (find -print0), not lines"},
    {0, "from-manifest", "FILE", OPTION_FROM_MANIFEST,
     "rebuild a pair from a manifest of pairrip and the files beside it"},
    {0, "name-charset", "CP", OPTION_NAME_CHARSET,
     "store member names in code page CP, from UTF-8 file names"},
    {'q', "quiet", nullptr, OPTION_QUIET, "no progress and summaries; errors go to standard error"},
    {0, "progress", nullptr, OPTION_PROGRESS,
     "show a progress line on standard error even when it is no terminal"},
    {0, "no-progress", nullptr, OPTION_NO_PROGRESS, "never show the progress line"},
    {'h', "help", nullptr, OPTION_HELP, "show this help"},
    {'V', "version", nullptr, OPTION_VERSION, "show the version"},
};

const PROGRAM PAIRPACK = {
    "pairpack",
    "Quillmar engine IDX/WAD file pairs packer",
    "Usage:\n"
    "  pairpack <filename> <file>...\n"
    "Input: file name without extension, then the files to pack\n"
    "Output: <filename>.IDX and <filename>.WAD\n",
    OPTIONS,
    21,
    "",
    OPTION_QUIET,
    OPTION_HELP,
    OPTION_VERSION,
    PACK_FAILED,
    true,
    "packing",
    PACK_FAILED,
};

// Reads the paths of list_path ("-": standard input), with null_separated
// each ended by a NUL byte, else one a line (a CR before the line end is
// taken off) and no NUL byte in any; empty ones are skipped.  A list that
// starts with the UTF-8 byte-order mark is UTF-8 after it, as paths are on
// Windows; any other is in the character set of member names, as `pairrip
// --list` writes them, and its paths are converted from it (on Windows from
// the ANSI code page; elsewhere bytes are taken as they are).  Result:
// false after the message.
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
            console_failure(console, file_failure(FILE_STEP::READ, list_path, errno));
            return false;
        }
        list = opened.get();
    }
    const int end = null_separated ? 0 : static_cast<int>('\n');
    std::string entry;
    std::size_t line = 1;
    int c = EOF;
    const std::string byte_order_mark = "\xEF\xBB\xBF";
    while (entry.size() < byte_order_mark.size() && (c = std::fgetc(list)) != EOF &&
           c == static_cast<unsigned char>(byte_order_mark[entry.size()]))
        entry += static_cast<char>(c);
    const bool utf8 = entry == byte_order_mark;
    if (utf8)
        entry.clear();
    else if (c != EOF && !std::ferror(list))
        (void)std::ungetc(c, list); // one byte back always goes
    const std::size_t first_path = paths.size();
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
        console_failure(console, file_failure(FILE_STEP::READ, list_path, errno));
        return false;
    }
    if (!utf8) {
        for (std::size_t i = first_path; i < paths.size(); ++i)
            paths[i] = path_of_member_name(paths[i]);
    }
    return true;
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

// What the command line asks for, besides what the front acts on.
struct COMMAND {
    bool update = false;
    bool compact = false;
    std::string manifest;           // of --from-manifest
    std::string name_charset;       // not empty: member names are stored in this code page
    std::vector<std::string> lists; // of --files-from
    bool null_separated = false;
    PROGRESS_MODE progress = PROGRESS_MODE::AUTOMATIC;
};

// Reads the options of line into command, or its refusal into line.
void read_options(COMMAND_LINE &line, COMMAND &command)
{
    if (!name_charsets_converted())
        line.left_out.push_back(OPTION_NAME_CHARSET);
    // -u, --compact and --from-manifest each say what to do with the pair:
    // the first of them found, which any other is refused beside.
    const OPTION_FOUND *action = nullptr;
    for (const OPTION_FOUND &option : line.parsed.options) {
        const bool is_action = option.id == OPTION_UPDATE || option.id == OPTION_COMPACT ||
                               option.id == OPTION_FROM_MANIFEST;
        if (is_action && action && action->id != option.id) {
            line.refusal = options_conflict_message(*action, option);
            return;
        }
        if (is_action && !action)
            action = &option;
        switch (option.id) {
        case OPTION_PROGRESS:
            command.progress = PROGRESS_MODE::ALWAYS;
            break;
        case OPTION_NO_PROGRESS:
            command.progress = PROGRESS_MODE::NEVER;
            break;
        case OPTION_UPDATE:
            command.update = true;
            break;
        case OPTION_COMPACT:
            command.compact = true;
            break;
        case OPTION_FROM_MANIFEST:
            if (option.value.empty()) {
                line.refusal = option_takes_message(option, "a file name");
                return;
            }
            command.manifest = option.value;
            break;
        case OPTION_NAME_CHARSET:
            if (option.value.empty()) {
                line.refusal = NAME_CHARSET_EMPTY;
                return;
            }
            command.name_charset = option.value;
            break;
        case OPTION_FILES_FROM:
            command.lists.push_back(option.value);
            break;
        case OPTION_NULL:
            command.null_separated = true;
            break;
        default: // the front's own
            break;
        }
    }
    if (line.quiet && command.progress == PROGRESS_MODE::AUTOMATIC)
        command.progress = PROGRESS_MODE::NEVER;
}

int run(const std::vector<std::string> &arguments, bool from_explorer, CONSOLE &console)
{
    COMMAND_LINE line = read_command_line(PAIRPACK, arguments);
    COMMAND command;
    if (line.parsed.status == OPTIONS_STATUS::OK)
        read_options(line, command);
    if (const int status = start_command(PAIRPACK, line, console); status >= 0)
        return status;
    const std::vector<std::string> &operands = line.parsed.operands;
    // A drop from Explorer names no pair to pack into; taking the first file
    // for it could replace a pair that was dropped with the others.
    if (from_explorer && operands == arguments && dropped_files(arguments))
        return refuse_command(PAIRPACK, "", console);
    NAME_CONVERTER converter;
    NAME_CONVERTER *names = command.name_charset.empty() ? nullptr : &converter;
    if (names && !open_name_converter(converter, command.name_charset, console))
        return PACK_FAILED;
    // --null is for every list, wherever it stands.
    std::vector<std::string> listed;
    for (const std::string &list : command.lists)
        if (!read_file_list(list, command.null_separated, listed, console))
            return PACK_FAILED;
    if (!operands.empty() && operands[0].empty())
        return refuse_command(PAIRPACK, "The base name cannot be empty.\n", console);
    if (!operands.empty() &&
        !base_name_usable(archive_base_name(operands[0]),
                          command.update || command.compact ? "update" : "pack", console))
        return PACK_FAILED;
    if (!command.manifest.empty()) {
        if (operands.size() != 1 || command.update || command.compact || !listed.empty())
            return refuse_command(PAIRPACK, "Option --from-manifest takes the base name alone.\n",
                                  console);
        return rebuild_pair(command.manifest, archive_base_name(operands[0]), names,
                            command.progress, console);
    }
    if (command.compact) {
        // Anything more would be a packing in disguise: refuse it.
        if (operands.size() != 1 || command.update || !listed.empty() || names)
            return refuse_command(PAIRPACK, "Option --compact takes the base name alone.\n",
                                  console);
        return compact_pair(archive_base_name(operands[0]), command.progress, console);
    }
    if (operands.empty() || (operands.size() < 2 && listed.empty()))
        return refuse_command(PAIRPACK, "Not enough parameters.\n", console);
    std::vector<std::string> paths = listed;
    std::string unmatched;
    if (!expand_file_patterns({operands.begin() + 1, operands.end()}, paths, unmatched)) {
        console_warn(console, "No file matches %s.\n", console_path(unmatched).c_str());
        return PACK_FAILED;
    }
    const std::string base_name = archive_base_name(operands[0]);
    return command.update ? update_pair(base_name, paths, names, command.progress, console)
                          : pack_pair(base_name, paths, names, command.progress, console);
}

} // namespace

int main(int argc, char **argv)
{
    return run_program(PAIRPACK, run, argc, argv);
}
