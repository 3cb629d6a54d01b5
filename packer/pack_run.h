// Building an IDX/WAD archive pair from files.
#ifndef PAIRPACK_PACK_RUN_H
#define PAIRPACK_PACK_RUN_H

#include "archive_files.h"
#include "console.h"
#include "name_charset.h"
#include "pack_inputs.h"
#include "pair_commit.h"
#include "progress.h"

#include <string>
#include <vector>

constexpr int PACK_DONE = 0;
constexpr int PACK_FAILED = 1;

// Writes base_name.IDX and base_name.WAD holding the inputs of sources (see
// PACK_SOURCE) in the order given, each member named by the final
// component of its path or by its name, its bytes laid end to end in the
// data file.  Every file is checked before
// anything is written: a name that is empty, longer than 12 bytes, one the
// extractor would rename, or already used by an earlier file, a file that
// cannot be read, or a data file that would pass the 32-bit offsets stops
// the run with a message naming the file.  Both files are written under
// temporary names and renamed into place once both are complete, so an
// existing pair is replaced only then and a failure leaves nothing behind.
// With converter, the names are stored in its code page (see
// plan_members).  Reports on console.  Result: PACK_DONE or PACK_FAILED.
int pack_pair(const std::string &base_name, const std::vector<PACK_SOURCE> &sources,
              NAME_CONVERTER *converter, PROGRESS_MODE progress, CONSOLE &console);

// Where a new pair of base_name goes: its files' paths (an existing pair
// keeps the letter case of its suffixes, game.idx stays game.idx, where a
// game looks for it; a new one gets .IDX and .WAD), their folder (where the
// temporary files go, so that renaming replaces the pair in one step
// each), and the identities of the older pair's files, which cannot go
// into the new one.
struct PAIR_TARGET {
    std::string idx_path;
    std::string wad_path;
    std::string directory;
    ARCHIVE_IDENTITY older;
};
PAIR_TARGET pair_target(const std::string &base_name);

// True when the pair's file path may be replaced by a writer: nothing, or
// a regular file, has that name.  A folder would stop its rename after the
// other file was replaced; a device, FIFO or socket is no file of a pair;
// a symbolic link is never written through (the pair it leads to would
// be read by the link's own folder, its lock and journal being beside the
// link) nor replaced (a mod manager's link would become a copy): each is
// refused.  Result: false after the message ("Can't write file P: R.").
bool pair_file_writable(const std::string &path, CONSOLE &console);

// Takes the lock of the pair that packing base_name writes (finishing an
// interrupted commit), and only then says where its files go and which
// they replace; its files must be writable (pair_file_writable), before
// and after.  Result: false after the message.
bool take_pair_target(const std::string &base_name, PAIR_LOCK &lock, PAIR_TARGET &target,
                      CONSOLE &console);

#endif
