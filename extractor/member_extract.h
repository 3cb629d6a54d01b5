// Copying one member out of the data file: into a file of its own, to
// standard output, or nowhere (a test that it reads).
#ifndef PAIRRIP_MEMBER_EXTRACT_H
#define PAIRRIP_MEMBER_EXTRACT_H

#include "archive_files.h"
#include "console.h"
#include "idx_analysis.h"
#include "member_table.h"
#include "pending_file.h"
#include "progress.h"
#include "run_ledger.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

// How members are written: as the command line asks, with the count of
// copy threads made concrete (see choose_copy_threads).
struct EXTRACT_SETTINGS {
    bool keep_old_files = false; // a name taken by an older file is kept
    // The members copied at once (see member_pool.h), or the threads that
    // copy a large member that is copied alone (see parallel_copy.h; one
    // for bytes in memory).
    unsigned copy_threads = 1;
};

// What an extraction keeps from one member to the next: its settings, the
// open pair and the copy buffer, and the ledger of the files it wrote.
struct EXTRACT_CONTEXT {
    EXTRACT_SETTINGS settings;
    // Where the members' files go, as named ("" for the current
    // directory): every file is reached by member_file_path in it, the
    // current directory never changes.
    std::string folder;
    int wad_fd = -1;          // the data file
    ARCHIVE_IDENTITY archive; // the pair, which no member replaces
    // The member table: the names a member moved aside must not take.
    const MEMBER_TABLE *table = nullptr;
    PROGRESS *progress = nullptr;     // counts the bytes copied, if any
    std::vector<unsigned char> chunk; // the copy buffer (see copy_bytes)
    RUN_LEDGER ledger;                // of table's members and other files
};

// True when path (any path, not only in context.folder) is a file this run
// wrote or one of the archive's (on a
// disk that ignores letter case, also when it is found only under another
// spelling of such a file's name).
bool written_by_run_or_archive(const std::string &path, EXTRACT_CONTEXT &context);

enum class MEMBER_RESULT {
    WRITTEN,      // the file written_name holds the member's bytes
    READ_FAILED,  // the data file could not be read (failure says why)
    READ_ENDED,   // the data file ended before the member did
    WRITE_FAILED, // the output could not be created, written or named (failure says why)
    OVER_ARCHIVE, // item.filename is a file of the archive itself: not written
    KEPT,         // keep_old_files is set and another file has the name: not written
};

struct MEMBER_OUTCOME {
    MEMBER_RESULT result = MEMBER_RESULT::WRITE_FAILED;
    // The name the member was written (or tried) under: item.filename or,
    // when on this disk that name is a file this run wrote before (a file
    // system that ignores letter case sees A.DAT and a.dat as one), the
    // first of its numbered variants that is neither a name of the member
    // table nor such a file (nor, with keep_old_files, any file).
    std::string written_name;
    // For READ_FAILED, READ_ENDED and WRITE_FAILED: what failed, on the
    // member name written_name.
    FILE_FAILURE failure;
};

// A byte range of the data file and the name of the file it goes to: a
// member, or bytes that no member covers.
struct DATA_RANGE {
    const std::string &name;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// extract_member of any range: under range.name, written like a member.
MEMBER_OUTCOME extract_range(const DATA_RANGE &range, EXTRACT_CONTEXT &context);

// Where members are copied several at once (see member_pool.h), whether
// earlier members still in flight are to be finished before a member's
// name is decided.  Called with a name that is about to be tried, it waits
// for them when one of them may be going to take that name; with null (a
// name found taken, so that whose file it is matters), it waits for all.
// Result: true when it waited for any.
using MEMBER_SETTLER = std::function<bool(const std::string *name)>;

// A member whose name is decided and whose output is open (see
// open_member), its bytes still to be copied.
struct OPENED_MEMBER {
    PENDING_FILE out;
    std::uint64_t offset = 0; // of the bytes in the data file
    std::uint64_t size = 0;
    // Set before open_member when the member is not finished right after
    // its copy (a pool's, or one behind members still in flight): it then
    // goes through a temporary file whatever its size, so that a kill never
    // leaves it cut short under its name, nor before the members ahead.
    bool finished_later = false;
    // WRITTEN, under the name decided, until the copy or the opening fails.
    MEMBER_OUTCOME outcome;
};

// The first step of extract_range: decides the name and opens the output,
// asking settle before anything that depends on the files of earlier
// members.  Result: true when the bytes are to be copied
// (copy_opened_member, then finish_member); else member.outcome says why
// nothing is written.
bool open_member(const DATA_RANGE &range, EXTRACT_CONTEXT &context, const MEMBER_SETTLER &settle,
                 OPENED_MEMBER &member);

// Copies an opened member's bytes from wad_fd into its file, on any
// thread: each thread with a chunk of its own, the bytes counted in copied
// as they go.  A failure is left in member.outcome's result and failure;
// its written_name is never written, so that the calling thread may read
// it while the copy goes on.
void copy_opened_member(OPENED_MEMBER &member, int wad_fd, std::vector<unsigned char> &chunk,
                        std::atomic<std::uint64_t> &copied);

// The last step, on the thread that opened the member: puts the copied
// file under its name and notes it in the ledger.  Result: how the member
// went (a failed copy's outcome as it is; the output is then removed when
// member goes).
MEMBER_OUTCOME finish_member(OPENED_MEMBER &member, EXTRACT_CONTEXT &context);

// copy_opened_member on the calling thread, the bytes counted in the
// progress (a large member by several threads, see copy_threads_for), then
// finish_member.
MEMBER_OUTCOME copy_and_finish_member(OPENED_MEMBER &member, EXTRACT_CONTEXT &context);

// Writes the bytes [item.startoff, item.startoff + item.filesize) of the
// data file to a file in context.folder, replacing an older file or
// link of that name unless it is a file of the archive or of this run (or
// keep_old_files is set: then nothing is replaced, not even a file that
// takes the name while the member is copied).  On any failure no file is
// left under the name and an older one stays as it was.
MEMBER_OUTCOME extract_member(const EXTRACT_ITEMINFO &item, EXTRACT_CONTEXT &context);

// Writes the member's bytes to the descriptor out_fd (standard output).
MEMBER_OUTCOME copy_member_to(const EXTRACT_ITEMINFO &item, int out_fd, EXTRACT_CONTEXT &context);

// Reads the member's bytes to their end, writing nothing.
MEMBER_OUTCOME test_member(const EXTRACT_ITEMINFO &item, EXTRACT_CONTEXT &context);

// Reports on console how writing (or sending, or testing) name went: a
// name moved aside, or why it failed.  Result: true when it was done.
bool report_extraction(const std::string &name, const MEMBER_OUTCOME &outcome, CONSOLE &console);

// True when reads of the data file wad_fd at several places at once would
// only make the disk seek: it is on a disk that seeks (see
// on_seeking_device) and not all its wad_length bytes are in memory (see
// range_in_memory).  The one home of that rule, for members and for pairs.
bool reads_only_seek(int wad_fd, std::uint64_t wad_length);

// The threads that read the data file wad_fd at once: asked or, with 0,
// one when reads_only_seek, else one per usable processor (at most
// MOST_COPY_THREADS).
unsigned copy_threads_of_file(unsigned asked, int wad_fd, std::uint64_t wad_length);

// Sets context's copy threads as copy_threads_of_file says.  Needs
// context.wad_fd.
void choose_copy_threads(unsigned asked, std::uint64_t wad_length, EXTRACT_CONTEXT &context);

#endif
