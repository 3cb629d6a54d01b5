// The console text of a run: standard output, and what happens when it
// cannot be written.  A failing console never stops the work; it only
// changes the exit status and gets one line on standard error at the end.
#ifndef PAIRRIP_CONSOLE_H
#define PAIRRIP_CONSOLE_H

#include <cstdio>

// Where console text goes, and the first failure to write it.
//
// Console text is bytes of the character set that member names are in (on
// Windows the ANSI code page).  When standard output is a console window on
// Windows, whose own code page is another (OEM 437 or 850 on Western
// systems), out is a temporary file instead, drained to the window in
// UTF-16 at every console_print, so that names read as
// they are; output that is redirected keeps the bytes.
struct CONSOLE {
    std::FILE *out = stdout;
    int error = 0;          // errno of the first failed write; 0 while all went out
    void *window = nullptr; // the console window out is drained to, if any
};

// To be called first, before any file is opened: descriptors 0, 1 and 2
// that are closed are opened on the null device, so that no file the run
// opens can become its standard output, and SIGPIPE is ignored, so that a
// reader that has gone makes writes fail instead of ending the run.
// Result: a console on stdout, whose error is EBADF when standard output
// was closed.
CONSOLE open_console();

// The printf dialect of the C library: MinGW's own has %zu as glibc's does.
#if defined(__MINGW_PRINTF_FORMAT)
#define CONSOLE_PRINTF_FORMAT __attribute__((format(__MINGW_PRINTF_FORMAT, 2, 3)))
#elif defined(__GNUC__)
#define CONSOLE_PRINTF_FORMAT __attribute__((format(printf, 2, 3)))
#else
#define CONSOLE_PRINTF_FORMAT
#endif

// printf to the console, noting the first failure.
CONSOLE_PRINTF_FORMAT
void console_print(CONSOLE &console, const char *format, ...);

// Flushes the console.  When it failed, "PROGRAM: can't write to standard
// output: REASON" goes to standard error (as far as that works).  Result:
// status, or 2 when the console failed after work that succeeded (status
// 0); a failure's own status says more and is kept.
int close_console(CONSOLE &console, const char *program, int status);

#endif
