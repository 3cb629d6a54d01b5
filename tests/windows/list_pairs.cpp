// list_pairs FOLDER: the pairs that the Windows build finds in FOLDER and
// its subfolders, one line each: "pair BASE IDX WAD", then "lone INDEX"
// for each lone index and "folder PATH" for each subfolder; "error ERRNO"
// when FOLDER cannot be listed.  A helper of
// the tests under wine: the folder as the Windows build lists it.
#include "pair_discovery.h"
#include "platform_paths.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    const std::vector<std::string> arguments = program_arguments(argc, argv);
    if (arguments.size() != 1) {
        std::fputs("usage: list_pairs FOLDER\n", stderr);
        return 2;
    }
    const PAIR_SCAN scan = find_pairs(arguments[0], true);
    if (scan.error != 0) {
        std::printf("error %d\n", scan.error);
        return 1;
    }
    for (const FOUND_PAIR &pair : scan.pairs)
        std::printf("pair %s %s %s\n", pair.base_name.c_str(), pair.idx_name.c_str(),
                    pair.wad_name.c_str());
    for (const std::string &index : scan.lone_indexes)
        std::printf("lone %s\n", index.c_str());
    for (const std::string &folder : scan.subfolders)
        std::printf("folder %s\n", folder.c_str());
    return 0;
}
