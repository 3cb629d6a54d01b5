// pairpack: builds an IDX/WAD archive pair of the Quillmar engine from files.
#include "console.h"
#include "interrupt_cleanup.h"
#include "member_names.h"
#include "pack_run.h"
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

int run(const std::vector<std::string> &arguments, CONSOLE &console)
{
    print_banner(console);
    const std::string first = arguments.empty() ? "" : arguments[0];
    if (is_help_request(first)) {
        print_usage(console);
        return PACK_DONE;
    }
    if (first == "--version") {
        console_print(console, "pairpack " PAIRRIP_VERSION "\n");
        return PACK_DONE;
    }
    if (arguments.size() < 2) {
        console_print(console, "Not enough parameters.\n");
        print_usage(console);
        return PACK_FAILED;
    }
    std::vector<std::string> paths;
    std::string unmatched;
    if (!expand_file_patterns({arguments.begin() + 1, arguments.end()}, paths, unmatched)) {
        console_print(console, "No file matches %s.\n",
                      console_name(shown_path(unmatched)).c_str());
        return PACK_FAILED;
    }
    return pack_pair(first, paths, console);
}

} // namespace

int main(int argc, char **argv)
{
    CONSOLE console = open_console();
    install_interrupt_cleanup();
    int status = PACK_FAILED;
    try {
        status = run(program_arguments(argc, argv), console);
    } catch (const std::bad_alloc &) {
        console_print(console, "Not enough memory, packing stopped.\n");
    }
    return close_console(console, "pairpack", status);
}
