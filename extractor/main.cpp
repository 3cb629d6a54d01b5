// pairrip: unpacks the IDX/WAD archive pairs of the Quillmar engine.
#include "console.h"
#include "extract_run.h"
#include "interrupt_cleanup.h"

#include <new>
#include <string>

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

int run(int argc, char **argv, CONSOLE &console)
{
    print_banner(console);
    if (argc <= 1)
        return missing_parameters(console);
    const std::string argument = argv[1];
    if (argument == "-h" || argument == "--help") {
        print_usage(console);
        return EXIT_EXTRACTED;
    }
    if (argument == "--version") {
        console_print(console, "pairrip " PAIRRIP_VERSION "\n");
        return EXIT_EXTRACTED;
    }
    if (argument == "--list")
        return argc <= 2 ? missing_parameters(console) : list_pair(argv[2], console);
    return extract_pair(argument, console);
}

} // namespace

int main(int argc, char **argv)
{
    CONSOLE console = open_console();
    install_interrupt_cleanup();
    int status = EXIT_INCOMPLETE;
    try {
        status = run(argc, argv, console);
    } catch (const std::bad_alloc &) {
        console_print(console, "Not enough memory, extraction stopped.\n");
    }
    return close_console(console, "pairrip", status);
}
