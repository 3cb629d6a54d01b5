// pairpack: builds an IDX/WAD archive pair of the Quillmar engine from files.
#include "pack_run.h"

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#ifndef PAIRRIP_VERSION
#define PAIRRIP_VERSION "unknown"
#endif

namespace
{

void print_banner()
{
    std::fputs("\nQuillmar engine IDX/WAD file pairs packer", stdout);
    std::fputs("\n-------------------------------\n", stdout);
}

void print_usage()
{
    std::fputs("Usage:\n", stdout);
    std::fputs("  pairpack <filename> <file>...\n", stdout);
    std::fputs("Input: file name without extension, then the files to pack\n", stdout);
    std::fputs("Output: <filename>.IDX and <filename>.WAD\n", stdout);
}

int run(int argc, char **argv)
{
    print_banner();
    const std::string first = argc > 1 ? argv[1] : "";
    if (first == "-h" || first == "--help") {
        print_usage();
        return PACK_DONE;
    }
    if (first == "--version") {
        std::puts("pairpack " PAIRRIP_VERSION);
        return PACK_DONE;
    }
    if (argc <= 2) {
        std::fputs("Not enough parameters.\n", stdout);
        print_usage();
        return PACK_FAILED;
    }
    return pack_pair(first, std::vector<std::string>(argv + 2, argv + argc));
}

} // namespace

int main(int argc, char **argv)
{
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc &) {
        std::fputs("Not enough memory, packing stopped.\n", stdout);
        return PACK_FAILED;
    }
}
