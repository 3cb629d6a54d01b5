/*
 * Recognises archive paths by their last four characters and runs an extraction for each pair they
 * name. One argument of another kind refuses the whole list, while a pair that fails later only
 * affects the combined exit status.
 */
#include "explorer_launch.h"

#include "extract_run.h"
#include "member_names.h"
#include "platform_paths.h"

#include <algorithm>
#include <cstdio>

bool dropped_archive_base(const std::string &argument, std::string &base_name)
{
    // At least one character must precede the dot and three letters, as in A.IDX; testing the size
    // first also keeps size() - 4 from wrapping round.
    if (argument.size() < 5 || argument[argument.size() - 4] != '.')
        return false;
    const std::string suffix = ascii_lower_case(argument.substr(argument.size() - 3));
    if (suffix != "idx" && suffix != "wad")
        return false;
    const std::string base = argument.substr(0, argument.size() - 4);
    // GAME/.IDX passes the length check but leaves GAME/, which names no pair.
    if (final_path_component(base).empty())
        return false;
    base_name = base;
    return true;
}

bool dropped_archive_bases(const std::vector<std::string> &arguments,
                           std::vector<std::string> &base_names)
{
    std::vector<std::string> bases;
    std::vector<std::string> keys;
    for (const std::string &argument : arguments) {
        std::string base;
        if (!dropped_archive_base(argument, base))
            return false;
        const std::string key = member_name_key(base);
        // Keys serve only the comparison; bases keeps the spelling first given.
        if (std::find(keys.begin(), keys.end(), key) != keys.end())
            continue;
        keys.push_back(key);
        bases.push_back(base);
    }
    if (bases.empty())
        return false;
    base_names = bases;
    return true;
}

int extract_dropped_archives(const std::vector<std::string> &base_names, const RUN_OPTIONS &options,
                             CONSOLE &console)
{
    int status = EXIT_EXTRACTED;
    for (const std::string &base_name : base_names) {
        RUN_OPTIONS pair_options = options;
        const std::string absolute_base = absolute_path(base_name);
        // The base name doubles as the output folder, replacing any directory in options:
        // /GAME/DATA.IDX extracts into /GAME/DATA.
        pair_options.directory = absolute_base;
        status = combined_exit_status(
            status,
            run_exit_status(run_pair(absolute_base, pair_options, console), options.strict));
    }
    return status;
}
