// The console text of a run, and what happens when it cannot be written.
// A failing console never stops the work; it only changes the exit status
// and gets one line on standard error at the end.
#ifndef PAIRRIP_CONSOLE_H
#define PAIRRIP_CONSOLE_H

#include "file_failure.h"
#include "progress.h"

#include <cstdio>
#include <string>
#include <vector>

// Where each kind of console text goes, and the first failure to write it.
//
//   console_print  progress and summaries: the banner, "Analyzing",
//                  "Extracting", "Done"; none when quiet
//   console_warn   warnings and errors
//   console_data   what was asked for: the lines of a listing
//
// By default all three go to standard output.  Quiet runs send warnings to
// standard error, so that standard output carries only the data; runs
// whose data is the members' bytes send all text to standard error.
//
// Console text is bytes of the character set that member names are in (on
// Windows the ANSI code page).  When standard output is a console window on
// Windows, whose own code page is another (OEM 437 or 850 on Western
// systems), it goes to a temporary file instead, drained to the window in
// UTF-16 at every line, so that names read as they are; output that is
// redirected keeps the bytes.
//
// A console may keep its text in memory instead (console_in_memory): for a
// caller that hands the text on, as the library does in its reports.
struct CONSOLE_TEXT {
    std::string all;   // every kind of text, in order, as the streams would get it
    std::string notes; // console_warn's text alone
};

// A console's text held back to be printed later, on another console
// (console_holding): each piece of text with its kind, in order.
enum class CONSOLE_KIND { PRINT, WARN, DATA };
struct CONSOLE_PIECE {
    CONSOLE_KIND kind;
    std::string text;
};
using CONSOLE_HELD = std::vector<CONSOLE_PIECE>;

struct CONSOLE {
    std::FILE *data = stdout;     // standard output (or the window's scratch file)
    std::FILE *text = stdout;     // console_print's stream
    std::FILE *notes = stdout;    // console_warn's stream
    CONSOLE_TEXT *kept = nullptr; // set: all text goes here, none to the streams
    CONSOLE_HELD *held = nullptr; // set: all text goes here, to be printed later
    bool quiet = false;
    int error = 0; // errno of the first failed write to standard output
    bool error_stream_failed = false;
    bool output_was_closed = false; // writes to standard output go nowhere
    void *window = nullptr;         // the console window data is drained to, if any
    PROGRESS progress;              // the progress line on standard error, if any
};

// To be called first, before any file is opened: descriptors 0, 1 and 2
// that are closed are opened on the null device, so that no file the run
// opens can become its standard output.  What a reader that has gone does
// to the run is the program front's choice (see run_program).
// Result: a console on standard output; when standard output was closed,
// whatever is then written to it fails as EBADF.
CONSOLE open_console();

// A console whose every kind of text goes to stream (for tests and tools
// that keep the text).
CONSOLE console_on(std::FILE *stream);

// A console that prints nothing at all.
CONSOLE silent_console();

// A console whose text is kept in text (which must outlive it), as
// standard output would get it from a run that is not quiet.  Appending to
// text may throw std::bad_alloc.
CONSOLE console_in_memory(CONSOLE_TEXT &text);

// A console whose text is held in held (which must outlive it), quiet as
// like is, for console_print_held to print on like later: so that work
// done on another thread prints its text together, and in its turn.
// Appending to held may throw std::bad_alloc.
CONSOLE console_holding(CONSOLE_HELD &held, const CONSOLE &like);

// Prints the text of held on console, each piece as its kind is printed
// there, as if it were printed now.
void console_print_held(CONSOLE &console, const CONSOLE_HELD &held);

// From now on: no console_print text, warnings to standard error.
void console_make_quiet(CONSOLE &console);

// From now on all console text goes to standard error, and standard output
// is left to the caller's bytes (flushed, in binary mode).
void console_leave_standard_output(CONSOLE &console);

// The printf dialect of the C library: MinGW's own has %zu as glibc's does.
#if defined(__MINGW_PRINTF_FORMAT)
#define CONSOLE_PRINTF_FORMAT __attribute__((format(__MINGW_PRINTF_FORMAT, 2, 3)))
#elif defined(__GNUC__)
#define CONSOLE_PRINTF_FORMAT __attribute__((format(printf, 2, 3)))
#else
#define CONSOLE_PRINTF_FORMAT
#endif

// printf of each kind of text (see CONSOLE), noting the first failure.
CONSOLE_PRINTF_FORMAT
void console_print(CONSOLE &console, const char *format, ...);
CONSOLE_PRINTF_FORMAT
void console_warn(CONSOLE &console, const char *format, ...);
CONSOLE_PRINTF_FORMAT
void console_data(CONSOLE &console, const char *format, ...);

// Words failure as a warning: "Can't STEP PATH: REASON.", the path as
// console_path shows it (a member name as console_name does).
void console_failure(CONSOLE &console, const FILE_FAILURE &failure);

// Keeps the console window open until the user has read it: asks for
// Enter and waits for it.
void wait_for_enter(CONSOLE &console);

// For a run that writes its own bytes to standard output (see
// console_leave_standard_output): notes error, of such a write, as the
// console's failure when it means that the reader has gone and goes
// untold (broken_pipe_goes_untold).  Result: whether it did; the caller
// then stops writing and says nothing of it.
bool console_output_reader_gone(CONSOLE &console, int error);

// Flushes the console's streams now, noting a failure as a write's.
// Result: false when standard output has failed, now or before.
bool console_flush(CONSOLE &console);

// Flushes the console.  When standard output failed, "PROGRAM: can't write
// to standard output: REASON" goes to standard error (as far as that
// works; its reader having gone is told unless broken_pipe_goes_untold).  Result: status, or 2 when
// the console failed after work that succeeded (status 0); a failure's own status says more and is
// kept.
int close_console(CONSOLE &console, const char *program, int status);

#endif
