// The lock and the journal that keep a pair whole while it is replaced.
//
// Replacing a pair takes two renames, the data file's and then the index's,
// and nothing makes two renames one step.  So a writer first writes a
// journal beside the pair, STEM.pairrip-journal (DATA.pairrip-journal for
// DATA.IDX and DATA.WAD), and flushes it and its folder to the disk; only
// then does it rename, and it removes the journal once both renames are
// on the disk.  While a journal is there, the new pair is wherever its two
// files are now: each under its temporary name if that is still there,
// else under the pair's own name.  Readers read that pair; the next writer
// finishes the renames first.  The journal is text, LF lines of fields
// separated by one tab, names escaped as in the manifest:
//
//   pairrip-journal  1
//   idx    NAME  TEMPORARY  LENGTH  CRC32     the new index: its final and
//                                             its temporary name, length
//                                             and checksum
//   wad    NAME  TEMPORARY  LENGTH            the new data file
//   older  NAME                               the older data file's second
//                                             name, empty when it has none
//   end
//
// Every name is a plain name in the pair's folder: the index's and the
// data file's are the pair's own (STEM and a suffix), the temporary ones
// the pair's writers' own (.STEM.pairrip-N.tmp), which only the holder of
// the lock makes, and which it removes as a crashed writer's leftovers.  A journal that does not
// read so, or whose files are neither where nor what it says, is stale: it is never acted on.
//
// Only one writer at a time: every writer holds the pair's lock file,
// STEM.pairrip-lock, from before it reads anything until its last flush,
// and removes it as it lets go.
#ifndef PAIRRIP_PAIR_JOURNAL_H
#define PAIRRIP_PAIR_JOURNAL_H

#include "console.h"

#include "file_failure.h"

#include <cstdint>
#include <string>
#include <string_view>

// The journal and the lock file of the pair whose index is idx_path (a
// path ending in a four-byte suffix such as ".IDX"), in its folder.
std::string pair_journal_path(const std::string &idx_path);
std::string pair_lock_path(const std::string &idx_path);

// The prefix of the temporary files of the pair's writers (see
// pending_file.h), which only the writer holding the lock makes:
// ".STEM.pairrip-".
std::string pair_temporary_prefix(const std::string &idx_path);

// Removes what a writer of the pair that crashed left under the pair's
// temporary names.  Only for the lock's holder, once no journal names
// them.
void remove_leftover_temporaries(const std::string &idx_path);

// The pair's lock, held while fd is open.
struct PAIR_LOCK {
    int fd = -1;
    std::string path;

    PAIR_LOCK() = default;
    PAIR_LOCK(const PAIR_LOCK &) = delete;
    PAIR_LOCK &operator=(const PAIR_LOCK &) = delete;
    ~PAIR_LOCK();
};

enum class LOCK_RESULT {
    LOCKED, // lock holds it
    BUSY,   // another program holds it
    FAILED, // the lock file cannot be made (errno says why)
};

// Takes the lock of the pair whose index is idx_path, without waiting.
// lock must not hold one.
LOCK_RESULT lock_pair(const std::string &idx_path, PAIR_LOCK &lock);

// Removes the lock file and lets go of the lock (the destructor does it
// too).
void unlock_pair(PAIR_LOCK &lock);

// What a journal says.  Names are final components in the pair's folder.
struct PAIR_JOURNAL {
    std::string idx_name;
    std::string idx_temporary;
    std::uint64_t idx_length = 0;
    std::uint32_t idx_crc32 = 0;
    std::string wad_name;
    std::string wad_temporary;
    std::uint64_t wad_length = 0;
    std::string older_wad; // may be empty
};

std::string journal_text(const PAIR_JOURNAL &journal);

// Reads what journal_text writes, for the pair whose index is idx_path
// (as its folder spells it).  Result: false when text is not a whole
// journal of that pair.
bool parse_journal(std::string_view text, const std::string &idx_path, PAIR_JOURNAL &journal);

enum class JOURNAL_STATE {
    NONE,    // no journal: the pair is what its names hold
    PENDING, // a commit was cut short: the new pair is at the paths given
    STALE,   // a journal that matches neither state of the pair: ignored
};

// Where the pair is to be read.
struct PAIR_PATHS {
    std::string idx_path;
    std::string wad_path;
};

// Looks for the journal of the pair whose index is idx_path and checks it
// against the files.  Result: its state; with PENDING, paths is where the
// new pair's files are now and journal what the journal says.
JOURNAL_STATE read_pair_journal(const std::string &idx_path, PAIR_JOURNAL &journal,
                                PAIR_PATHS &paths);

// read_pair_journal, with a warning for a stale journal.
JOURNAL_STATE check_pair_journal(const std::string &idx_path, PAIR_JOURNAL &journal,
                                 PAIR_PATHS &paths, CONSOLE &console);

// True when the open files idx_fd and wad_fd are the new pair journal
// describes (the index by length and checksum, the data file by length).
bool files_are_journal_pair(int idx_fd, int wad_fd, const PAIR_JOURNAL &journal);

// The journal of a commit of the finished files idx_temporary and
// wad_temporary (in the pair's folder) to idx_path and wad_path, the older
// data file kept as older_wad (or "" when it is not).  Result: false, with
// errno set, when a new file cannot be read.
bool describe_commit(const std::string &idx_path, const std::string &idx_temporary,
                     const std::string &wad_path, const std::string &wad_temporary,
                     const std::string &older_wad, PAIR_JOURNAL &journal);

// Finishes the commit of the pair whose index is idx_path, as its journal
// (PENDING) says: renames what is still under a temporary name into
// place, data file first, each rename flushed to the disk, then removes
// the older data file's second name and the journal.  Result: false, with
// the step that failed, its file and errno in failure, when a step failed;
// the journal then still says what is left.
bool finish_pair_commit(const std::string &idx_path, const PAIR_JOURNAL &journal,
                        FILE_FAILURE &failure);

#endif
