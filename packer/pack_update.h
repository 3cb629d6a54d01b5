// Updating an archive pair in place: members replaced or added, every
// other byte kept, safe against a crash at any point.
#ifndef PAIRPACK_PACK_UPDATE_H
#define PAIRPACK_PACK_UPDATE_H

#include "console.h"
#include "name_charset.h"
#include "pack_run.h"
#include "progress.h"

#include <string>
#include <vector>

// Each input of sources (see PACK_SOURCE) replaces the member that pairrip
// writes under its name (its record keeps its name field and place, and gets the new
// offset and size), or is added as a new record at the end of the index.
// Every file is checked first, as for packing.  The new bytes are only
// appended to the data file and flushed to disk before the new index
// replaces the old one; damaged records are first pinned (a cut size
// stored cut, a dropped record's offset set past every data file) so that
// the index means the same however the data file grows.  Whatever point a
// run stops at, pairrip extracts the pair as before or as after; a failed
// or interrupted (SIGINT, SIGTERM, SIGHUP) run takes the data file back to
// its old length.  With converter, the index is read as pairrip
// --name-charset reads it (a file replaces the member of its name's
// conversion), and added names are stored in its code page (see
// plan_members).  Result: PACK_DONE or PACK_FAILED.
int update_pair(const std::string &base_name, const std::vector<PACK_SOURCE> &sources,
                NAME_CONVERTER *converter, PROGRESS_MODE progress, CONSOLE &console);

// Rewrites the pair keeping only the bytes that accepted members use, in
// their order in the data file (shared and overlapping ranges stay
// shared), their records moved with them, a cut size stored cut; every
// record keeps its place and name field, and dropped ones still point past
// the end, so pairrip writes the same files from the compacted pair.
// Through temporary files renamed into place, as packing, with the
// progress line as progress says.  Result: PACK_DONE or PACK_FAILED.
int compact_pair(const std::string &base_name, PROGRESS_MODE progress, CONSOLE &console);

#endif
