#include "explorer_launch.h"

#include "extract_run.h"
#include "member_names.h"
#include "platform.h"

#include <cstdio>

bool dropped_archive_base(const std::string &argument, std::string &base_name)
{
    if (argument.size() < 5 || argument[argument.size() - 4] != '.')
        return false;
    std::string suffix = argument.substr(argument.size() - 3);
    for (char &c : suffix) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    if (suffix != "IDX" && suffix != "WAD")
        return false;
    const std::string base = argument.substr(0, argument.size() - 4);
    if (final_path_component(base).empty())
        return false;
    base_name = base;
    return true;
}

int extract_dropped_archive(const std::string &base_name, RUN_OPTIONS options, CONSOLE &console)
{
    const std::string absolute_base = absolute_path(base_name);
    options.directory = absolute_base;
    return run_pair(absolute_base, options, console);
}

void wait_for_enter(CONSOLE &console)
{
    console_print(console, "\nPress Enter to close this window.\n");
    // The prompt is out through console_print; this only hurries it.
    (void)std::fflush(console.text);
    int c;
    do {
        c = std::getchar();
    } while (c != '\n' && c != EOF);
}
