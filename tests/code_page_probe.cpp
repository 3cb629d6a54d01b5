// A Windows program for the tests run under wine: prints the ANSI code
// page it runs in (GetACP), the one the Windows build reads member names in.
#include <cstdio>

#include <windows.h>

int main()
{
    std::printf("%u\n", GetACP());
    return 0;
}
