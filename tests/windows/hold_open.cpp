// hold_open PATH: keeps the file PATH open for reading, shared with readers
// alone (as a game keeps its data file), until its standard input ends.  It
// says "held" on standard output once the file is open.  A helper of the
// tests under wine: another program that has a file of the pair open.
#include <cstdio>
#include <cwchar>

#include <windows.h>

#include <shellapi.h>

int main()
{
    int count = 0;
    wchar_t **arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments || count != 2) {
        std::fputs("usage: hold_open PATH\n", stderr);
        return 2;
    }
    const HANDLE file = CreateFileW(arguments[1], GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "can't open %ls: error %lu\n", arguments[1], GetLastError());
        return 1;
    }
    std::puts("held");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    CloseHandle(file);
    return 0;
}
