#include "pack_base_name.h"

#include "archive_files.h"
#include "member_names.h"
#include "platform_paths.h"

std::string archive_base_name(const std::string &argument)
{
    std::string stripped;
    return strip_archive_suffix(argument, stripped) ? stripped : argument;
}

bool base_name_usable(const std::string &base_name, const char *verb, CONSOLE &console)
{
    std::string reason;
    if (final_path_component(base_name).empty())
        reason = "it names a folder, not the pair's files";
    else if (path_names_usable(base_name, reason))
        return true;
    console_warn(console, "Can't %s %s: %s.\n", verb, console_path(base_name).c_str(),
                 reason.c_str());
    return false;
}
