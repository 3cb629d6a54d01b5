// How a pair is replaced so that it stays whole, and how it is read while
// that goes on: the pair's lock, its journal (written, finished or
// ignored) and what a crashed writer left, in one place that the readers
// of a pair and its writers call.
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
// the pair's writers' own (.STEM.pairrip-N.tmp, see pending_file.h), which
// only the holder of the lock makes, and which it removes as a crashed
// writer's leftovers.  The journal and the files it names count only as
// regular files that their names give themselves (never through a
// symbolic link, never a FIFO or a device), the files only when they
// belong to the journal's owner: a stranger's file at a temporary name
// that a rename freed is not the writer's, and is neither read, renamed
// nor removed.  A journal that does not read so, or whose files are
// neither where nor what it says, is stale: it is never acted on.
//
// Only one writer at a time: every writer holds the pair's lock file,
// STEM.pairrip-lock, from before it reads anything until its last flush,
// and removes it as it lets go.  The lock meets every other program's lock
// on the file (see lock_exclusively); the file is the user's own, and one
// that another user owns is never taken (its owner could remove it while
// it is held): every writer refuses it.
#ifndef PAIRRIP_PAIR_COMMIT_H
#define PAIRRIP_PAIR_COMMIT_H

#include "archive_files.h"
#include "console.h"
#include "pending_file.h"

#include <cstdint>
#include <functional>
#include <string>

// ---- Reading a pair --------------------------------------------------------

// The journal of the pair whose index is idx_path (a path ending in a
// four-byte suffix such as ".IDX"), in its folder.
std::string pair_journal_path(const std::string &idx_path);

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
    // The user that owns the journal (read from the file, not its text):
    // the files it names are that user's, on systems that own files so.
    std::uint32_t owner = 0;
};

enum class JOURNAL_STATE {
    NONE,    // no journal: the pair is what its names hold
    PENDING, // a commit was cut short: the new pair is at the paths given
    STALE,   // a journal that matches neither state of the pair: ignored
    // The journal changed every time it was read (commits one after
    // another): the pair is to be opened again.
    CHANGING,
};

// Where the pair is to be read.
struct PAIR_PATHS {
    std::string idx_path;
    std::string wad_path;
};

// The new pair's two files, opened where a journal says they are.
struct PAIR_FILES {
    ARCHIVE_FILE idx;
    ARCHIVE_FILE wad;
};

// Looks for the journal of the pair whose index is idx_path and checks it
// against the files: each a regular file of the journal's owner that its
// name gives itself (never through a link), the index of the journal's
// length and checksum, the data file of its length.  What it finds counts
// only while the journal is still the one it read; a commit that moves on
// meanwhile is looked at again.  Result: its state; with PENDING, paths is
// where the new pair's files are now, journal what the journal says and
// files (when given) those two files, opened.
JOURNAL_STATE read_pair_journal(const std::string &idx_path, PAIR_JOURNAL &journal,
                                PAIR_PATHS &paths, PAIR_FILES *files = nullptr);

// read_pair_journal, with a warning for a stale journal.
JOURNAL_STATE check_pair_journal(const std::string &idx_path, PAIR_JOURNAL &journal,
                                 PAIR_PATHS &paths, CONSOLE &console, PAIR_FILES *files = nullptr);

// ---- Writing a pair --------------------------------------------------------

// The pair's lock, held while fd is open; the destructor lets go of it and
// removes the lock file.
struct PAIR_LOCK {
    int fd = -1;
    std::string path;

    PAIR_LOCK() = default;
    PAIR_LOCK(const PAIR_LOCK &) = delete;
    PAIR_LOCK &operator=(const PAIR_LOCK &) = delete;
    ~PAIR_LOCK();
};

// Takes the lock of the pair whose index is idx_path (existing or not),
// without waiting, before anything of the pair is read; finishes a commit
// that a crash cut short, with a line that says so; and removes what a
// crashed writer left under the pair's temporary names.  verb and name
// word the refusal when another program holds the lock ("Can't update
// DATA.WAD: ...").  lock must not hold one.  Result: false after the
// message.
bool take_pair(const std::string &idx_path, const char *verb, const std::string &name,
               PAIR_LOCK &lock, CONSOLE &console);

// Locks the data file fd itself, which -u writes in place: a pair of other
// names for it (symbolic or hard links) has a lock file of its own.
// Result: false after take_pair's refusal or the reason.
bool lock_data_file(int fd, const std::string &wad_path, CONSOLE &console);

// Fills wad, a new empty temporary file, with the data file of a new pair,
// and index with the bytes of its index.  Result: false after the message.
using WRITE_PAIR_DATA = std::function<bool(PENDING_FILE &wad, std::string &index)>;

// Looks at the finished files of a new pair, its index's bytes given, last
// before they take the pair's place.  Result: false after the message.
using CHECK_NEW_PAIR = std::function<bool(const std::string &index)>;

// Writes a new pair and puts it in place of idx_path and wad_path, under
// the pair's lock: its two temporary files made in directory (the index's
// first), the data file filled by write_data, the index written, both
// flushed to the disk and closed, check (when given) asked, and then the
// commit, such that after a crash at any point every tool reads exactly
// the older pair or exactly the new one: a journal first, then the data
// file's rename, then the index's, each flushed to the disk.  The older
// data file keeps a second name until the index has followed, so that a
// failed second rename puts it back.  Result: false after the message,
// which names the file that failed; the older pair is then what every
// tool reads, or, when the older data file could not be put back, the new
// one through the journal, which the message says.  Once both renames are
// done the result is true, with a warning when the folder could not be
// flushed or tidied (the next writer tidies it).
bool write_new_pair(const std::string &idx_path, const std::string &wad_path,
                    const std::string &directory, const WRITE_PAIR_DATA &write_data,
                    const CHECK_NEW_PAIR &check, CONSOLE &console);

// Puts index in place of idx_path alone (one rename is one step), under
// the pair's lock: through a temporary file in directory, flushed to the
// disk, renamed, and directory flushed.  Result: false after the message,
// when the index was not replaced; a folder that cannot be flushed after
// the rename is only warned about.
bool write_new_index(const std::string &idx_path, const std::string &directory,
                     const std::string &index, CONSOLE &console);

#endif
