// The platform seam's console (see platform_files.h): the standard
// descriptors, console windows and the text on its way to them.
#ifndef PAIRRIP_PLATFORM_CONSOLE_H
#define PAIRRIP_PLATFORM_CONSOLE_H

#include <cstddef>
#include <cstdio>

// ---- Standard descriptors and the console ----------------------------------

// Console text holds a path that the code page cannot show (see
// console_path) as its UTF-8 between these two bytes: control bytes, which
// every other text of the console has as '?'.
constexpr char PATH_TEXT_BEGIN = '\x0E';
constexpr char PATH_TEXT_END = '\x0F';

// True when descriptor fd is open.
bool descriptor_is_open(int fd);

// True when descriptor fd is a terminal (a console).
bool descriptor_is_terminal(int fd);

// Puts descriptor fd in binary mode, where the platform has another.
void set_binary_mode(int fd);

// Opens the null device on descriptor fd, which must be the lowest one
// that is closed (so that nothing else takes it).
void open_null_device_on(int fd);

// Makes writes to a pipe whose reader has gone fail, instead of ending the
// process (for a program whose interrupts remove nothing, see
// install_interrupt_handler).
void ignore_broken_pipes();

// Whether error, of a write to standard output that failed, means that its
// reader has gone and the run is to say nothing of it.  Never where a
// broken pipe ends the run by SIGPIPE (see install_interrupt_handler): a
// run that sees such a failure there was started with SIGPIPE ignored and
// says so, as ls does.  On Windows, which has no SIGPIPE, whenever
// standard output is a pipe and the write failed as the C runtime fails a
// write to a pipe without a reader (EPIPE, or EINVAL for ERROR_NO_DATA).
bool broken_pipe_goes_untold(int error);

// The console window that standard output is, or null when it is none (or
// on systems whose terminals take bytes as they are).
void *console_window_of_standard_output();

// A temporary stream for text on its way to a console window, removed when
// closed.  Result: null when none could be made.
std::FILE *open_scratch_stream();

// Empties stream (which open_scratch_stream made) into window, the text
// taken as the character set of member names, but for each path between
// PATH_TEXT_BEGIN and PATH_TEXT_END, taken as UTF-8.  Result: false when
// the window could not be written.
bool drain_to_console_window(std::FILE *stream, void *window);

// Sends the size bytes of text, one line without its line end, to the
// system log as a service's notice: where a program in the background
// reports (pairmount).  Nowhere on Windows.
void log_to_system(const char *text, std::size_t size);

// True when the console belongs to this process alone, as when Explorer
// started it on Windows; false when it was started from a console, and on
// other systems.
bool console_is_ours_alone();

#endif
