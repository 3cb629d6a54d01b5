// Opening the two files of an archive pair, and recognising them on disk.
#ifndef PAIRRIP_ARCHIVE_FILES_H
#define PAIRRIP_ARCHIVE_FILES_H

#include "platform.h"
#include "quillmar_common.h"

#include <string>

// An opened archive file and its identity.
struct ARCHIVE_FILE {
    FILE_PTR fp;
    FILE_IDENTITY identity;
};

// Opens base_name + upper_suffix for binary reading or, failing that,
// base_name + lower_suffix.  Only a regular file counts: a directory, FIFO,
// device or socket of that name is not an archive file, and is refused at
// once without waiting for it.  Result: fp is null when neither could be
// opened.
ARCHIVE_FILE open_archive_file(const std::string &base_name, const char *upper_suffix,
                               const char *lower_suffix);

// The two files of the pair on disk, which no member may replace.
struct ARCHIVE_IDENTITY {
    FILE_IDENTITY idx;
    FILE_IDENTITY wad;
};

// True when the file of that identity is one of the pair.
bool is_archive_file(const FILE_IDENTITY &file, const ARCHIVE_IDENTITY &archive);

#endif
