// Opening the two files of an archive pair, and recognising them on disk.
#ifndef PAIRRIP_ARCHIVE_FILES_H
#define PAIRRIP_ARCHIVE_FILES_H

#include "quillmar_common.h"

#include <cstdint>
#include <string>

// Which file on disk an open stream or a name is.
struct FILE_IDENTITY {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// An opened archive file and its identity.
struct ARCHIVE_FILE {
    FILE_PTR fp;
    FILE_IDENTITY identity;
};

// Opens base_name + upper_suffix for binary reading or, failing that,
// base_name + lower_suffix.  Only a regular file counts: a directory or a
// device of that name is not an archive file.  Result: fp is null when
// neither could be opened.
ARCHIVE_FILE open_archive_file(const std::string &base_name, const char *upper_suffix,
                               const char *lower_suffix);

// The two files of the pair on disk, which no member may replace.
struct ARCHIVE_IDENTITY {
    FILE_IDENTITY idx;
    FILE_IDENTITY wad;
};

// True when name, in the current directory, is the very file of one of the
// pair (whatever the letter case, on a file system that ignores it).  A
// symbolic link is not the file it points to: replacing the link leaves
// that alone.
bool name_is_archive_file(const std::string &name, const ARCHIVE_IDENTITY &archive);

#endif
