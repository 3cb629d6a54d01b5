// Writes the sample archive pair: make_sample DIRECTORY writes
// DIRECTORY/SAMPLE.IDX and DIRECTORY/SAMPLE.WAD.
#include "sample_archive.h"

#include <cstdio>
#include <exception>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::puts("Usage: make_sample DIRECTORY");
        return 1;
    }
    try {
        write_archive(sample_archive(), std::string(argv[1]) + "/SAMPLE");
    } catch (const std::exception &error) {
        std::printf("%s\n", error.what());
        return 1;
    }
    return 0;
}
