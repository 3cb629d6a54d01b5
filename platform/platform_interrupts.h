// The platform seam's interrupts (see platform_files.h): the handler, what
// it may do, holding it back, and signals taken as input instead.
#ifndef PAIRRIP_PLATFORM_INTERRUPTS_H
#define PAIRRIP_PLATFORM_INTERRUPTS_H

#include "platform_files.h"

#include <span>

// ---- Interrupts -------------------------------------------------------------

// Makes handler run on SIGINT, SIGTERM and (where there are) SIGHUP and
// SIGPIPE, unless that signal was ignored when the program started, and
// keeps the others out of the handler while it runs.  A broken pipe is
// then an interrupt: SIGPIPE comes on the thread whose write to a pipe
// without a reader fails, and INTERRUPTS_BLOCKED holds it as the others.  On Windows it runs, given
// SIGINT, on the console's Ctrl-C (unless the program was started with it
// ignored), Ctrl-Break and the closing of its window, on a thread of its
// own beside the program's, which goes on meanwhile.
void install_interrupt_handler(void (*handler)(int));

// From the handler: removes the file path, as async-signal-safely as the
// platform allows, even while it is open (the files open_path opens may
// go while open on every platform).
void remove_file_from_handler(const char *path);

// From the handler: cuts the open file fd back to the length of version
// and, with with_time, gives it back its time (as restore_version), as
// async-signal-safely as the platform allows.  On Windows, where the
// handler runs beside the program's threads, they are stopped first, so
// that no write of theirs lengthens the file again.
void restore_version_from_handler(int fd, const FILE_VERSION &version, bool with_time);

// From the handler: ends the process by signal_number, as if unhandled:
// on Windows as a console program ends on Ctrl-C, with the status
// STATUS_CONTROL_C_EXIT (0xC000013A), at once: the other threads are
// stopped, and no exit code of the C runtime runs.
void end_by_signal(int signal_number);

// Holds the interrupting signals back from the calling thread for its
// lifetime (the other threads, which start_thread started, hold them back
// always): what happens inside happens wholly or, for an interrupt, not at
// all.  (On Windows the handler's thread waits for it to end.)  May be
// nested.
struct INTERRUPTS_BLOCKED {
    alignas(8) unsigned char previous[128]; // the signal mask to go back to

    INTERRUPTS_BLOCKED();
    INTERRUPTS_BLOCKED(const INTERRUPTS_BLOCKED &) = delete;
    INTERRUPTS_BLOCKED &operator=(const INTERRUPTS_BLOCKED &) = delete;
    ~INTERRUPTS_BLOCKED();
};

// Holds the handler back for its lifetime where it runs on a thread of its
// own (Windows), as INTERRUPTS_BLOCKED does there, without a system call
// unless the handler waits; where it runs on the thread it interrupts, it
// does nothing (see CREATION_IN_PROGRESS for that case).  May be nested.
struct HANDLER_THREAD_HELD {
    HANDLER_THREAD_HELD();
    HANDLER_THREAD_HELD(const HANDLER_THREAD_HELD &) = delete;
    HANDLER_THREAD_HELD &operator=(const HANDLER_THREAD_HELD &) = delete;
    ~HANDLER_THREAD_HELD();
};

// Takes the signals as input: holds them back from the calling thread (and
// from the threads it starts meanwhile, which start_thread starts with
// them held anyway), so that instead of going to their handlers they make
// the descriptor taken.input readable (see wait_for_input) while they are
// taken.  Result: false, with errno set, when that failed (nothing is then
// held back).  POSIX: with signalfd(2), on Linux only; elsewhere ENOSYS.
struct SIGNALS_AS_INPUT {
    int input = -1;
    alignas(8) unsigned char previous[128]; // the signal mask to go back to
};
bool take_signals_as_input(std::span<const int> signals, SIGNALS_AS_INPUT &taken);

// The number of the signal that came, read off taken.input; 0 when none
// had.
int read_signal_input(const SIGNALS_AS_INPUT &taken);

// Gives the signals back to their handlers (a signal that came and was not
// read goes to its handler now) and closes taken.input.
void give_back_signals(SIGNALS_AS_INPUT &taken);

#endif
