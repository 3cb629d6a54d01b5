// An analysed archive pair as a read-only folder: one regular file per
// accepted member, under the name pairrip writes it as.  Which member a path
// is and where its bytes are is decided here, apart from FUSE;
// archive_fuse.cpp answers libfuse with it.
#ifndef PAIRMOUNT_ARCHIVE_FS_H
#define PAIRMOUNT_ARCHIVE_FS_H

#include "member_table.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

// What the mounted folder serves.
struct MOUNTED_ARCHIVE {
    int wad_fd = -1; // the data file, read with positioned reads only
    const MEMBER_TABLE *members = nullptr;
    std::uint64_t wad_length = 0;   // the data file as the index was analysed against
    struct timespec wad_mtime = {}; // the time every file and the folder show
    bool served = false;            // set once mounted, by the first thread serving it
};

// The member that path ("/NAME") is, or NO_MEMBER (for "/", a deeper path,
// or a name that is no member's).
std::size_t member_of_path(const MOUNTED_ARCHIVE &archive, const char *path);

// Where the up to size bytes at offset of member index are in the data
// file: count bytes at at (count 0 at or past the member's end).  Result:
// 0, or -EIO when the data file is no longer the one the index was
// analysed against (another length or modification time: it was cut,
// rewritten or grown) or cannot be asked.
int member_range(const MOUNTED_ARCHIVE &archive, std::size_t index, std::size_t size,
                 std::uint64_t offset, std::uint64_t &at, std::size_t &count);

#endif
