// pairpack: builds an IDX/WAD archive pair of the Quillmar engine from files.
#include "console.h"
#include "manifest_rebuild.h"
#include "member_names.h"
#include "name_charset.h"
#include "pack_base_name.h"
#include "pack_inputs.h"
#include "pack_run.h"
#include "pack_update.h"
#include "platform_files.h"
#include "platform_paths.h"
#include "program_front.h"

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
};

const OPTION_ENTRY OPTIONS[] = {
    {'u', "update", nullptr, OPTION_UPDATE, "replace or add members of an existing pair in place",
     true},
    {0, "compact", nullptr, OPTION_COMPACT, "rewrite a pair keeping only the bytes its members use",
     true},
    {'T', "files-from", "FILE", OPTION_FILES_FROM,
     "the files, one a line (- for standard input), before the others"},
    {0, "null", nullptr, OPTION_NULL,
     "-T lists are separated by NUL bytes (find -print0), not lines"},
    {0, "from-manifest", "FILE", OPTION_FROM_MANIFEST,
     "rebuild a pair from a manifest of pairrip and the files beside it", true},
    NAME_CHARSET_OPTION,
    QUIET_OPTION,
    PROGRESS_OPTION,
    NO_PROGRESS_OPTION,
    HELP_OPTION,
    VERSION_OPTION,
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
    PACK_FAILED,
    true,
    "packing",
    PACK_FAILED,
};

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
    std::vector<std::string> lists; // of --files-from
    bool null_separated = false;
};

// Reads one of pairpack's own options into command, or its refusal into
// line.
void read_option(const OPTION_FOUND &option, COMMAND_LINE &line, COMMAND &command)
{
    switch (option.id) {
    case OPTION_UPDATE:
        command.update = true;
        break;
    case OPTION_COMPACT:
        command.compact = true;
        break;
    case OPTION_FROM_MANIFEST:
        if (option.value.empty())
            line.refusal = option_takes_message(option, "a file name");
        command.manifest = option.value;
        break;
    case OPTION_FILES_FROM:
        command.lists.push_back(option.value);
        break;
    case OPTION_NULL:
        command.null_separated = true;
        break;
    default:
        break;
    }
}

int run(const std::vector<std::string> &arguments, bool from_explorer, CONSOLE &console)
{
    COMMAND_LINE line = read_command_line(PAIRPACK, arguments);
    COMMAND command;
    read_options(line, [&](const OPTION_FOUND &option) { read_option(option, line, command); });
    if (const int status = start_command(PAIRPACK, line, console); status >= 0)
        return status;
    const std::vector<std::string> &operands = line.parsed.operands;
    // A drop from Explorer names no pair to pack into; taking the first file
    // for it could replace a pair that was dropped with the others.
    if (from_explorer && operands == arguments && dropped_files(arguments))
        return refuse_command(PAIRPACK, "", console);
    NAME_CONVERTER converter;
    NAME_CONVERTER *names = line.name_charset.empty() ? nullptr : &converter;
    if (names && !open_name_converter(converter, line.name_charset, console))
        return PACK_FAILED;
    // --null is for every list, wherever it stands.
    std::vector<std::string> listed;
    for (const std::string &list : command.lists)
        if (!read_file_list(list, command.null_separated, listed, console))
            return PACK_FAILED;
    if (!operands.empty() && operands[0].empty())
        return refuse_command(PAIRPACK, "The base name cannot be empty.\n", console);
    std::string base_name;
    if (!operands.empty() &&
        !pair_base_name(operands[0], command.update || command.compact ? "update" : "pack",
                        base_name, console))
        return PACK_FAILED;
    if (!command.manifest.empty()) {
        if (operands.size() != 1 || command.update || command.compact || !listed.empty())
            return refuse_command(PAIRPACK, "Option --from-manifest takes the base name alone.\n",
                                  console);
        return rebuild_pair(command.manifest, base_name, names, line.progress, console);
    }
    if (command.compact) {
        // Anything more would be a packing in disguise: refuse it.
        if (operands.size() != 1 || command.update || !listed.empty() || names)
            return refuse_command(PAIRPACK, "Option --compact takes the base name alone.\n",
                                  console);
        return compact_pair(base_name, line.progress, console);
    }
    if (operands.empty() || (operands.size() < 2 && listed.empty()))
        return refuse_command(PAIRPACK, "Not enough parameters.\n", console);
    std::vector<std::string> paths = listed;
    std::string unmatched;
    if (!expand_file_patterns({operands.begin() + 1, operands.end()}, paths, unmatched)) {
        console_warn(console, "No file matches %s.\n", console_path(unmatched).c_str());
        return PACK_FAILED;
    }
    const std::vector<PACK_SOURCE> sources = sources_of_paths(paths);
    return command.update ? update_pair(base_name, sources, names, line.progress, console)
                          : pack_pair(base_name, sources, names, line.progress, console);
}

} // namespace

int main(int argc, char **argv)
{
    return run_program(PAIRPACK, run, argc, argv);
}
