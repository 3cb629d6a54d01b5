// An analysed archive pair as a read-only folder: one regular file per
// accepted member, under the name pairrip writes it as.  Which member a name
// is, where its bytes are and which analysis of the pair is served are
// decided here, apart from FUSE; archive_fuse.cpp answers libfuse with it.
//
// The mount follows the pair on disk.  Every tool that changes a pair
// renames a new index into place last, so an index path that names another
// file, or an index file of another length or time, means a new pair: it
// is analysed again and served from then on.  Each analysis is a view of
// its own, shared by whatever uses it: a file opened on a view reads
// through that view's data file descriptor to the end, whatever replaced
// it on disk.
#ifndef PAIRMOUNT_ARCHIVE_FS_H
#define PAIRMOUNT_ARCHIVE_FS_H

#include "analysed_pair.h"
#include "console.h"
#include "member_table.h"
#include "platform_threads.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A file as stat(2) finds it by its name: what tells a replaced or changed
// index.
struct FILE_STAMP {
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t length = 0;
    std::int64_t mtime_seconds = 0;
    std::int64_t mtime_nanoseconds = 0;

    friend bool operator==(const FILE_STAMP &, const FILE_STAMP &) = default;
};

// The data file as reads last found it.  Which of its bytes still hold what
// the analysis found follows from how it changed since: longer is appended
// to (every byte it had is kept), shorter is cut (the bytes past its new
// end are gone, for good), the same length with another modification time
// is rewritten in place (no byte is kept, for good).  The system sets a
// file's time and its length one after the other, never as one: a write
// that appends shows its time a moment before its length, a cut its length
// before its time.  So a new time at the same length counts only once the
// length has stayed so for a second (an append in progress shows its
// length meanwhile, even from a writer held up between the two), and a
// shorter length is looked at again until its
// time stays too.  A cut found at the old time is owed its own time: the
// next new time at that length is the cut's, not a rewrite (dropping the
// pages past a cut may take longer than the looks wait).
struct DATA_SEEN {
    std::uint64_t length = 0;
    struct timespec mtime = {};
    std::uint64_t kept = 0;     // bytes from the start that still hold what was analysed
    bool cut_time_owed = false; // a cut was found at the time before it
};

// One analysis of the pair, with its data file open.
struct ARCHIVE_VIEW {
    ANALYSED_PAIR pair;
    std::string idx_path;            // absolute
    std::optional<FILE_STAMP> index; // the index as analysed; none when unsure
    struct timespec wad_mtime = {};  // the time every file and the folder show
    std::uint32_t generation = 0;    // 1 for the first view of a mount, then one more each
    THREAD_LOCK_PTR seen_lock = new_thread_lock(); // guards seen: reads of threads update it
    DATA_SEEN seen;
};

// What the mounted folder serves, and how it follows the pair on disk.
struct MOUNTED_ARCHIVE {
    std::string base_name;        // absolute: the pair is opened again from there
    std::string shown_mountpoint; // as the user named it, for the messages
    // The index's path (absolute) while no view is served: a pair of a
    // mounted folder, analysed when it is first used (see current_view).
    std::string idx_path;
    // Gives each view its generation, when set: one number for the views
    // of every pair a mount serves.  Unset: 1 for the first, then one more.
    std::function<std::uint32_t()> next_generation;
    // Where an analysis after a replacement reports: the run's console in
    // the foreground; null in the background, for the system log.
    CONSOLE *console = nullptr;
    bool quiet = false; // -q: the system log gets only the warnings
    // Held through a report, when set: the lock of every pair that reports
    // to the same place, so that each report is one block of lines.
    THREAD_LOCK *report_lock = nullptr;

    THREAD_LOCK_PTR view_lock = new_thread_lock(); // guards view, older and replaced
    std::shared_ptr<ARCHIVE_VIEW> view;
    std::vector<std::weak_ptr<ARCHIVE_VIEW>> older; // views replaced, while files use them
    // Views replaced whose names the kernel may still hold, until
    // take_replaced hands them on.
    std::vector<std::shared_ptr<ARCHIVE_VIEW>> replaced;

    // Called before a request waits, from the thread that answers it (by
    // current_view before an analysis of the pair, its own or another
    // thread's; before a read of bytes not in memory): that thread may let
    // others answer meanwhile.  Empty: nothing is called.
    std::function<void()> before_waiting;

    // One thread at a time analyses the pair again, and the lock guards:
    THREAD_LOCK_PTR look_lock = new_thread_lock();
    std::optional<FILE_STAMP> failed; // the index that could not be used, not tried again
};

// The stamp of the file path names (following symbolic links, as opening
// it does).
FILE_STAMP stamp_of_path(const std::string &path);

// Opens base_name's pair and analyses it, reporting on console, as pairrip
// does: the one place the mount opens the pair, for the mount and after
// each replacement.  Result: the view (generation 0), or null when a file
// of the pair cannot be used (the message is printed; errno says why, 0
// when it is no system error).  Throws std::bad_alloc.
std::shared_ptr<ARCHIVE_VIEW> open_view(const std::string &base_name, CONSOLE &console);

// "Mounting N files on MOUNTPOINT.", for the mount and each replacement.
void print_mounting(CONSOLE &console, const ARCHIVE_VIEW &view, const std::string &mountpoint);

// Makes view the one archive serves, as its next generation; the view
// before joins archive.replaced.
void install_view(MOUNTED_ARCHIVE &archive, std::shared_ptr<ARCHIVE_VIEW> view);

// The view to answer a request from: the newest.  With none yet (see
// MOUNTED_ARCHIVE::idx_path), the pair is analysed now, reporting where
// MOUNTED_ARCHIVE::console says and ending with "Mounting N files on
// MOUNTPOINT."; null when it cannot be used (reported once, until its index
// changes; each time, when no descriptor was left to open it).  Else first looks whether the
// index was replaced (one stat(2)) and, if so, analyses the pair again and
// serves it (see MOUNTED_ARCHIVE::console for its report), while the other
// threads that find it replaced wait for that analysis; so whatever is
// asked once a writer has put a pair in place is answered from it.  A pair
// that cannot be used is reported once and the view before kept.  Throws
// std::bad_alloc.
std::shared_ptr<ARCHIVE_VIEW> current_view(MOUNTED_ARCHIVE &archive);

// The view served, without looking at the pair on disk; null before the
// first analysis.
std::shared_ptr<ARCHIVE_VIEW> served_view(MOUNTED_ARCHIVE &archive);

// True when nothing but archive uses the view it serves: no open file or
// folder, no view replaced that the kernel may still name.
bool view_idle(MOUNTED_ARCHIVE &archive);

// Serves no view, when view_idle holds: the pair's data file is closed,
// and it is analysed again when it is next used (see current_view).
// Result: whether it was closed.
bool close_idle_view(MOUNTED_ARCHIVE &archive);

// The view of that generation, while it is served or an open file uses
// it; else null.
std::shared_ptr<ARCHIVE_VIEW> view_of_generation(MOUNTED_ARCHIVE &archive,
                                                 std::uint32_t generation);

// The views replaced since the last call (archive.replaced, emptied).
std::vector<std::shared_ptr<ARCHIVE_VIEW>> take_replaced(MOUNTED_ARCHIVE &archive);

// The views a file may still be read from: the one served, then every
// replaced one that an open file uses.
std::vector<std::shared_ptr<ARCHIVE_VIEW>> live_views(MOUNTED_ARCHIVE &archive);

// How many bytes from the data file's start still hold what view's
// analysis found, now (see DATA_SEEN); 0 when the data file cannot be
// asked.
std::uint64_t bytes_kept(ARCHIVE_VIEW &view);

// True when every byte of member index of view still holds what the
// analysis found: pages of it read before are still its bytes.
bool member_kept(ARCHIVE_VIEW &view, std::size_t index);

// The member of view that name (one path component) is, or NO_MEMBER.
std::size_t member_of_name(const ARCHIVE_VIEW &view, const char *name);

// Where the up to size bytes at offset of member index are in the data
// file: count bytes at at (count 0 at or past the member's end).  Result:
// 0, or -EIO when some of them are no longer as analysed (see DATA_SEEN) or
// the data file cannot be asked.
int member_range(ARCHIVE_VIEW &view, std::size_t index, std::size_t size, std::uint64_t offset,
                 std::uint64_t &at, std::size_t &count);

#endif
