// What the functions of the C interface share: the archive behind a
// handle, the console that keeps a command's text in memory, the
// process's one lock of path work, and the boundary that no exception
// crosses.
#ifndef PAIRRIP_LIBRARY_SUPPORT_H
#define PAIRRIP_LIBRARY_SUPPORT_H

#include "analysed_pair.h"
#include "console.h"
#include "pairrip/pairrip.h"
#include "platform_threads.h"

#include <cstdint>
#include <new>
#include <string>
#include <unordered_map>

// The pair and its analysis as data, replaced whole when the pair is
// analysed again.  A record is made from the index's bytes, the member
// table and the analysis's repairs when it is asked for; only the names
// and warnings given out are kept (their pointers stay valid until the
// view is replaced), so that a large index costs little more than it does
// the tools.
struct ARCHIVE_VIEW {
    ANALYSED_PAIR pair;
    bool open = false; // false: no data file (the last opening failed)
    // The console text of the opening before the analysis (a journal's
    // warning); the analysis's own is made again from its repairs when it
    // is asked for (see print_analysis_text), so that an index with many
    // repairs does not keep their text.
    CONSOLE_TEXT opening;
    std::size_t record_count = 0;
    // The names and warnings given out, under names_lock.
    THREAD_LOCK_PTR names_lock = new_thread_lock();
    mutable std::unordered_map<std::size_t, std::string> names;      // by member index
    mutable std::unordered_map<std::uint64_t, std::string> warnings; // by entry number
};

// Record entry of view into record, as far as its struct_size goes.
// Result: PAIRRIP_OK, or PAIRRIP_ERROR_ARGUMENT for no such record or a
// struct_size too small.
pairrip_status view_record(const ARCHIVE_VIEW &view, std::size_t entry, pairrip_record *record);

// What the analysis did to member index of view: PAIRRIP_RENAMED |
// PAIRRIP_CUT.
unsigned member_actions(const ARCHIVE_VIEW &view, std::size_t index);

// Member index of view, or null when there is none.
const MEMBER_ENTRY *view_member(const ARCHIVE_VIEW &view, std::size_t index);

// A command's console: its text kept in memory, as the tool would print it.
struct KEPT_CONSOLE {
    CONSOLE_TEXT text;
    CONSOLE console = console_in_memory(text);

    KEPT_CONSOLE() = default;
    KEPT_CONSOLE(const KEPT_CONSOLE &) = delete;
    KEPT_CONSOLE &operator=(const KEPT_CONSOLE &) = delete;
};

// Analyses base_name's pair into view, the opening's console text to kept
// (and to view.opening), the analysis printing nothing.  Result: false
// when a file of the pair cannot be used (view.open false).
bool analyse_into(const std::string &base_name, ARCHIVE_VIEW &view, KEPT_CONSOLE &kept);

// The console text of view's opening and analysis into kept, as
// pairrip prints it: the opening's, then the analysis's, made from its
// repairs by the code that prints them.
void print_analysis_text(const ARCHIVE_VIEW &view, KEPT_CONSOLE &kept);

// The archive behind a handle: the base name as given, and its view,
// which reads share and a new analysis replaces (exclusively).
struct pairrip_archive {
    std::string base_name;
    THREAD_LOCK_PTR view_lock = new_thread_lock();
    ARCHIVE_VIEW view;
    THREAD_LOCK_PTR message_lock = new_thread_lock();
    // Of the last failure: its message, errno and the file it was of (a
    // call that only reads the archive fails too).
    mutable std::string message;
    mutable int error = 0;
    mutable std::string error_path;
};

// The lock that the functions writing files hold while they run: the
// files being created are registered process-wide for interrupts
// (interrupt_cleanup.h), by one thread at a time.  Reading needs it not:
// nothing changes the current directory.  The one piece of static state
// of the library, as what it guards is the process's.  Throws
// std::bad_alloc when it is first asked for and no memory is left.
THREAD_LOCK &path_work_lock();

// Sets archive's message (see pairrip_error_message), and the errno and
// file of the failure (see pairrip_error_errno: 0 and "" for a failure
// that is no call's of the system).
void set_message(const pairrip_archive &archive, const std::string &message, int error = 0,
                 const std::string &error_path = "");

// PAIRRIP_ERROR_ARGUMENT, archive (when not null) keeping no reason of an
// earlier failure for it: an argument refused has none of the system's.
pairrip_status argument_refused(const pairrip_archive *archive);

// A copy of text that the C side frees with std::free, or null when
// memory ran out.
char *c_copy(const std::string &text);

// Fills report (when not null) with kept's texts.  Result: false when
// memory ran out (report is then empty).
bool fill_report(pairrip_report *report, const KEPT_CONSOLE &kept);

// Runs work, giving PAIRRIP_ERROR_MEMORY for std::bad_alloc and
// PAIRRIP_ERROR_FAILED for any other exception, so that none leaves the
// library.
template <typename WORK> pairrip_status guarded(WORK &&work) noexcept
{
    try {
        return work();
    } catch (const std::bad_alloc &) {
        return PAIRRIP_ERROR_MEMORY;
    } catch (...) {
        return PAIRRIP_ERROR_FAILED;
    }
}

#endif
