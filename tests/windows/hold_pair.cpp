// hold_pair BASE: takes the lock of the pair BASE (BASE.IDX and BASE.WAD)
// as every writer of the Windows build takes it, and holds it until its
// standard input ends.  It says "held" on standard output once it holds
// the lock, or why not on standard error.  A helper of the tests under
// wine: a writer of the Windows build in the midst of its work.
#include "console.h"
#include "pair_commit.h"

#include <cstdio>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fputs("usage: hold_pair BASE\n", stderr);
        return 2;
    }
    CONSOLE console = console_on(stderr);
    PAIR_LOCK lock;
    const std::string base = argv[1];
    if (!take_pair(base + ".IDX", "update", base + ".WAD", lock, console))
        return 1;
    std::puts("held");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}
