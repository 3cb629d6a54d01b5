// How every pairpack command that writes a pair takes it and puts its new
// files in place: the pair's lock first, an interrupted commit finished,
// and one commit for all (see pair_journal.h for the journal and the lock).
#ifndef PAIRPACK_PAIR_COMMIT_H
#define PAIRPACK_PAIR_COMMIT_H

#include "console.h"
#include "pair_journal.h"
#include "pending_file.h"

#include <cstddef>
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

// Warns when an index of record_count records holds more than the engine's
// own tools were built for.
void warn_of_large_index(std::size_t record_count, CONSOLE &console);

#endif
