// Removing the files a run is creating when it is interrupted.
//
// SIGINT, SIGTERM and SIGHUP would otherwise end the run with a temporary
// file, or a member created under its own name, half written.  The handler
// removes every file registered here and then ends the process by the same
// signal (the default action, so the shell sees 128 + N).  The registry
// (with, on Windows, the platform's lock that holds the handler back, see
// INTERRUPTS_BLOCKED) is the one piece of static state of the program: a
// signal handler can reach nothing else.  A file is registered right after it was created, inside a
// CREATION_IN_PROGRESS: an interrupt in between is handled when that ends,
// once the new file is known to the registry; so is it unregistered as it
// is finished (closed, renamed into place), so that an interrupt never
// removes a complete file.  On Windows the handler runs on a thread of
// its own while the program's go on: there a CREATION_IN_PROGRESS keeps
// the handler out, and the handler keeps every new one waiting while it
// removes the files and ends the process, so the registry and the files
// it names stay as one.  A file that grows in place
// (pairpack -u's data file) is registered with its old length instead, and
// the handler cuts it back to that length.
#ifndef PAIRRIP_INTERRUPT_CLEANUP_H
#define PAIRRIP_INTERRUPT_CLEANUP_H

#include "platform_files.h"
#include "platform_interrupts.h"

#include <cstdint>
#include <string>

// Installs the handler for the signals that are not ignored (a run started
// with SIGINT ignored, as in the background, keeps ignoring it).
void install_interrupt_cleanup();

// The files registered at once at most (register_file_in_progress).
// pairpack writes its index and its data file at once, beside the pair's
// lock file and, while it commits, its journal; pairrip has a file open
// for each member opened and not yet reported (at most 64) and one more
// that its own thread copies, or, with pairs side by side, one for each
// pair (at most 64 at once).  A fixed table: the handler can only read
// memory that is there already.
constexpr int MAX_FILES_IN_PROGRESS = 72;

// Registers name, a path as the file was created by (absolute, or
// relative to the current directory, which nothing in the programs and
// the library changes), as a file being created, to be removed on an
// interrupt.  Called inside a CREATION_IN_PROGRESS or INTERRUPTS_BLOCKED,
// with the file's creation, on the thread that creates and finishes the
// file (other threads may write it; several threads may each create and
// finish files of their own, as pairrip does for pairs side by side).
// Result: false when the registry (MAX_FILES_IN_PROGRESS) is full or the
// name too long; the file is then not removed on an interrupt.
bool register_file_in_progress(const std::string &name);

// Forgets name: it is complete (then inside the CREATION_IN_PROGRESS or
// INTERRUPTS_BLOCKED that finished it), or removed.
void unregister_file_in_progress(const std::string &name);

// Registers the open file fd, now of version (its length, and its time
// when with_time is set), to be given that version back on an interrupt:
// what is appended from now on is not yet referenced by anything, and a
// file of its old length but another time would look rewritten to a
// mount.  One file at a time; fd stays open until it is unregistered, and
// only the interrupted thread writes to it (on Windows, where the handler
// has a thread of its own, through the C runtime).
void register_truncation(int fd, const FILE_VERSION &version, bool with_time);

// Forgets the file registered for truncation: what was appended is
// referenced now, or was cut off already.
void unregister_truncation();

// While one exists, an interrupt is held until it ends, so that a file
// created and registered in its lifetime is removed by it, one whose
// creation failed is not touched, and one finished and unregistered in its
// lifetime is kept.  It costs no system call (holding the signals back
// would take two per file).  Threads may each have one at once: an
// interrupt that comes meanwhile is handled when the last of them ends, and
// one that begins after it waits for the process's end.
struct CREATION_IN_PROGRESS {
    HANDLER_THREAD_HELD held; // the handler's own thread waits (Windows)

    CREATION_IN_PROGRESS();
    CREATION_IN_PROGRESS(const CREATION_IN_PROGRESS &) = delete;
    CREATION_IN_PROGRESS &operator=(const CREATION_IN_PROGRESS &) = delete;
    ~CREATION_IN_PROGRESS();
};

#endif
