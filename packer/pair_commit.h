// How every pairpack command that writes a pair takes it and puts its new
// files in place: the pair's lock first, an interrupted commit finished,
// and one commit for all (see pair_journal.h for the journal and the lock).
#ifndef PAIRPACK_PAIR_COMMIT_H
#define PAIRPACK_PAIR_COMMIT_H

#include "console.h"
#include "pair_journal.h"
#include "pending_file.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Takes the lock of the pair whose index is idx_path (existing or not),
// before anything of the pair is read, and finishes a commit that a crash
// cut short, with a line that says so.  verb and name word the refusal
// when another program holds the lock ("Can't update DATA.WAD: ...").
// Result: false after the message.
bool take_pair(const std::string &idx_path, const char *verb, const std::string &name,
               PAIR_LOCK &lock, CONSOLE &console);

// Locks the data file fd itself, which -u writes in place: a pair of other
// names for it (symbolic or hard links) has a lock file of its own.
// Result: false after take_pair's refusal or the reason.
bool lock_data_file(int fd, const std::string &wad_path, CONSOLE &console);

// Puts the finished (flushed and closed) idx and wad, temporary files in
// directory, in place of idx_path and wad_path, such that after a crash at
// any point every tool reads exactly the older pair or exactly the new
// one: a journal first, then the data file's rename, then the index's,
// each flushed to the disk.  The older data file keeps a second name until
// the index has followed, so that a failed second rename puts it back.
// Result: false after the message; the older pair is then what every tool
// reads, or, when the older data file could not be put back, the new one
// through the journal, which the message says.  Once both renames are
// done the result is true, with a warning when the folder could not be
// flushed or tidied (the next writer tidies it).
bool commit_pair(PENDING_FILE &idx, const std::string &idx_path, PENDING_FILE &wad,
                 const std::string &wad_path, const std::string &directory, CONSOLE &console);

// Puts the finished idx in place of idx_path, alone (one rename is one
// step), and flushes directory.  Result: false after the message, when the
// index was not replaced; a folder that cannot be flushed after the rename
// is only warned about.
bool commit_index(PENDING_FILE &idx, const std::string &idx_path, const std::string &directory,
                  CONSOLE &console);

// The folder part of path: all before its final component ("" for none),
// where a pair's temporary files go.
std::string folder_of_path(const std::string &path);

// Fills wad, a new empty temporary file, with the data file of a new pair,
// and index with the bytes of its index.  Result: false after the message.
using WRITE_PAIR_DATA = std::function<bool(PENDING_FILE &wad, std::string &index)>;

// Looks at the finished files of a new pair, its index's bytes given, last
// before they take the pair's place.  Result: false after the message.
using CHECK_NEW_PAIR = std::function<bool(const std::string &index)>;

// Writes a new pair and puts it in place of idx_path and wad_path: its two
// temporary files made in directory (the index's first), the data file
// filled by write_data, the index written, both flushed to the disk and
// closed, check (when given) asked, and then commit_pair.  Result: false
// after the message, which names the file that failed.
bool write_new_pair(const std::string &idx_path, const std::string &wad_path,
                    const std::string &directory, const WRITE_PAIR_DATA &write_data,
                    const CHECK_NEW_PAIR &check, CONSOLE &console);

// Puts index in place of idx_path alone: through a temporary file in
// directory, flushed to the disk before commit_index.  Result: false after
// the message.
bool write_new_index(const std::string &idx_path, const std::string &directory,
                     const std::string &index, CONSOLE &console);

// A record of an index as the analysis took it.
struct RECORD_SEEN {
    std::uint32_t offset = 0;    // as stored
    std::uint32_t size = 0;      // as stored
    bool dropped = false;        // no member: it starts past the data file's end
    bool cut = false;            // its size ran past that end
    std::uint32_t kept_size = 0; // of a cut one: the bytes that it keeps
};

// How a damaged record is stored so that it means the same however the
// data file grows.
enum class RECORD_PIN {
    NONE,     // as it is
    CUT_SIZE, // a cut record keeps its cut size
    DROPPED,  // a dropped one keeps DROPPED_OFFSET, past every data file
};

// The one rule for damaged records: a cut record gets its kept size, a
// dropped record that a data file of longest bytes would reach gets
// DROPPED_OFFSET.  offset and size get the record's fields as they are to
// be stored.  Result: the pin.
RECORD_PIN pin_record(const RECORD_SEEN &record, std::uint64_t longest, std::uint32_t &offset,
                      std::uint32_t &size);

// Says how record entrynum was pinned, size its stored size: one line for
// CUT_SIZE and DROPPED, none for NONE.
void report_pin(std::size_t entrynum, RECORD_PIN pin, std::uint32_t size, CONSOLE &console);

// Warns when an index of record_count records holds more than the engine's
// own tools were built for.
void warn_of_large_index(std::size_t record_count, CONSOLE &console);

#endif
