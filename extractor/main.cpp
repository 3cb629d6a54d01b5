// pairrip: unpacks the IDX/WAD archive pairs of the Quillmar engine.
#include "console.h"
#include "explorer_launch.h"
#include "extract_run.h"
#include "interrupt_cleanup.h"
#include "platform.h"

#include <new>
#include <string>
#include <vector>

#ifndef PAIRRIP_VERSION
#define PAIRRIP_VERSION "unknown"
#endif

namespace
{

void print_banner(CONSOLE &console)
{
    console_print(console, "\nQuillmar engine IDX/WAD file pairs extractor");
    console_print(console, "\n-------------------------------\n");
}

void print_usage(CONSOLE &console)
{
    console_print(console, "Usage:\n");
    console_print(console, "  pairrip <filename>\n");
    console_print(console, "Input: file name without extension\n");
    console_print(console, "Output: many files\n");
}

int missing_parameters(CONSOLE &console)
{
    console_print(console, "Not enought parameters.\n");
    print_usage(console);
    return EXIT_NOT_STARTED;
}

int run(const std::vector<std::string> &arguments, bool from_explorer, CONSOLE &console)
{
    print_banner(console);
    if (arguments.empty())
        return missing_parameters(console);
    const std::string &argument = arguments[0];
    std::string dropped_base;
    if (from_explorer && arguments.size() == 1 && dropped_archive_base(argument, dropped_base))
        return extract_dropped_archive(dropped_base, console);
    if (is_help_request(argument)) {
        print_usage(console);
        return EXIT_EXTRACTED;
    }
    if (argument == "--version") {
        console_print(console, "pairrip " PAIRRIP_VERSION "\n");
        return EXIT_EXTRACTED;
    }
    if (argument == "--list")
        return arguments.size() < 2 ? missing_parameters(console)
                                    : list_pair(arguments[1], console);
    return extract_pair(argument, console);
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
        console_print(console, "Not enough memory, extraction stopped.\n");
    }
    if (from_explorer)
        wait_for_enter(console);
    return close_console(console, "pairrip", status);
}
