// An analysed archive pair as a read-only folder: one regular file per
// accepted member, under the name pairrip writes it as.  The answers to the
// file system's questions are here, apart from FUSE, so that they can be
// checked without a mount; archive_fuse.cpp hands them to libfuse.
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
    struct timespec wad_mtime = {}; // the time every file and the folder show
    bool served = false;            // set once mounted, by the first thread serving it
};

// The member that path ("/NAME") is, or NO_MEMBER (for "/", a deeper path,
// or a name that is no member's).
std::size_t member_of_path(const MOUNTED_ARCHIVE &archive, const char *path);

// Reads up to size bytes at offset of member index into buffer.  Result:
// the count (0 at or past the member's end), or -EIO when the data file
// gives fewer bytes than the member has there (it became shorter, or
// cannot be read): bytes of another member or zeros are never given.
long long read_member(const MOUNTED_ARCHIVE &archive, std::size_t index, char *buffer,
                      std::size_t size, std::uint64_t offset);

#endif
