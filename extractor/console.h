// The console text of a run: standard output, and what happens when it
// cannot be written.  A failing console never stops the work; it only
// changes the exit status and gets one line on standard error at the end.
#ifndef PAIRRIP_CONSOLE_H
#define PAIRRIP_CONSOLE_H

#include <cstdio>

// Where console text goes, and the first failure to write it.
struct CONSOLE {
    std::FILE *out = stdout;
    int error = 0; // errno of the first failed write; 0 while all went out
};

// To be called first, before any file is opened: descriptors 0, 1 and 2
// that are closed are opened on the null device, so that no file the run
// opens can become its standard output, and SIGPIPE is ignored, so that a
// reader that has gone makes writes fail instead of ending the run.
// Result: a console on stdout, whose error is EBADF when standard output
// was closed.
CONSOLE open_console();

// printf to the console, noting the first failure.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void console_print(CONSOLE &console, const char *format, ...);

// Notes a failure of writes that others made to console.out directly.
void console_check(CONSOLE &console);

// Flushes the console.  Result: status, or 2 when that is higher and the
// console failed, in which case "PROGRAM: can't write to standard output:
// REASON" goes to standard error (as far as that works).
int close_console(CONSOLE &console, const char *program, int status);

#endif
