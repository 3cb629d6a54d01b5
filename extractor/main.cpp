// pairrip: unpacks the IDX/WAD archive pairs of the Quillmar engine.
#include "extract_run.h"

#include <cstdio>
#include <new>
#include <string>

#ifndef PAIRRIP_VERSION
#define PAIRRIP_VERSION "unknown"
#endif

namespace
{

void print_banner()
{
    std::fputs("\nQuillmar engine IDX/WAD file pairs extractor", stdout);
    std::fputs("\n-------------------------------\n", stdout);
}

void print_usage()
{
    std::fputs("Usage:\n", stdout);
    std::fputs("  pairrip <filename>\n", stdout);
    std::fputs("Input: file name without extension\n", stdout);
    std::fputs("Output: many files\n", stdout);
}

int missing_parameters()
{
    std::fputs("Not enought parameters.\n", stdout);
    print_usage();
    return EXIT_NOT_STARTED;
}

int run(int argc, char **argv)
{
    print_banner();
    if (argc <= 1)
        return missing_parameters();
    const std::string argument = argv[1];
    if (argument == "-h" || argument == "--help") {
        print_usage();
        return EXIT_EXTRACTED;
    }
    if (argument == "--version") {
        std::puts("pairrip " PAIRRIP_VERSION);
        return EXIT_EXTRACTED;
    }
    if (argument == "--list")
        return argc <= 2 ? missing_parameters() : list_pair(argv[2]);
    return extract_pair(argument);
}

} // namespace

int main(int argc, char **argv)
{
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc &) {
        std::fputs("Not enough memory, extraction stopped.\n", stdout);
        return EXIT_INCOMPLETE;
    }
}
