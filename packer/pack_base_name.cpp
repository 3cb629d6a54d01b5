/*
 * Turns an archive name as typed into the pair's base name by dropping an archive suffix; the
 * first check that fails leaves its reason for the single warning at the end.
 */
#include "pack_base_name.h"

#include "archive_files.h"
#include "member_names.h"
#include "platform_paths.h"

bool pair_base_name(const std::string &argument, const char *verb, std::string &base_name,
                    CONSOLE &console)
{
    std::string typed;
    if (!strip_archive_suffix(argument, typed))
        typed = argument;
    std::string reason;
    // "dir/" fails here, before path_names_usable or long_base_name runs.
    if (final_path_component(typed).empty())
        reason = "it names a folder, not the pair's files";
    else if (path_names_usable(typed, reason) && long_base_name(typed, base_name, reason))
        return true;
    console_warn(console, "Can't %s %s: %s.\n", verb, console_path(typed).c_str(), reason.c_str());
    return false;
}
