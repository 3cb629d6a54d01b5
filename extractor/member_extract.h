// Copying one member out of the data file into a file of its own.
#ifndef PAIRRIP_MEMBER_EXTRACT_H
#define PAIRRIP_MEMBER_EXTRACT_H

#include "archive_files.h"
#include "idx_analysis.h"

#include <vector>

enum class MEMBER_RESULT {
    WRITTEN,      // the file item.filename holds the member's bytes
    READ_FAILED,  // the data file delivered fewer bytes than the member has
    WRITE_FAILED, // the output file could not be created, written or named
    OVER_ARCHIVE, // item.filename is a file of the archive itself: not written
};

// Writes the bytes [item.startoff, item.startoff + item.filesize) of the
// data file wad_fd to the file item.filename in the current directory,
// replacing what had that name unless it is a file of archive.  chunk is
// the caller's copy buffer (see copy_bytes).  On any failure no file is
// left under item.filename and an older one stays as it was.
MEMBER_RESULT extract_member(int wad_fd, const EXTRACT_ITEMINFO &item,
                             std::vector<unsigned char> &chunk, const ARCHIVE_IDENTITY &archive);

#endif
