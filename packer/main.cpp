// pairpack: builds an IDX/WAD archive pair of the Quillmar engine from files.
#include "console.h"
#include "interrupt_cleanup.h"
#include "pack_run.h"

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
    console_print(console, "\nQuillmar engine IDX/WAD file pairs packer");
    console_print(console, "\n-------------------------------\n");
}

void print_usage(CONSOLE &console)
{
    console_print(console, "Usage:\n");
    console_print(console, "  pairpack <filename> <file>...\n");
    console_print(console, "Input: file name without extension, then the files to pack\n");
    console_print(console, "Output: <filename>.IDX and <filename>.WAD\n");
}

int run(int argc, char **argv, CONSOLE &console)
{
    print_banner(console);
    const std::string first = argc > 1 ? argv[1] : "";
    if (first == "-h" || first == "--help") {
        print_usage(console);
        return PACK_DONE;
    }
    if (first == "--version") {
        console_print(console, "pairpack " PAIRRIP_VERSION "\n");
        return PACK_DONE;
    }
    if (argc <= 2) {
        console_print(console, "Not enough parameters.\n");
        print_usage(console);
        return PACK_FAILED;
    }
    return pack_pair(first, std::vector<std::string>(argv + 2, argv + argc), console);
}

} // namespace

int main(int argc, char **argv)
{
    CONSOLE console = open_console();
    install_interrupt_cleanup();
    int status = PACK_FAILED;
    try {
        status = run(argc, argv, console);
    } catch (const std::bad_alloc &) {
        console_print(console, "Not enough memory, packing stopped.\n");
    }
    return close_console(console, "pairpack", status);
}
