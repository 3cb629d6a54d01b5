// Copying one member out of the data file into a file of its own.
#ifndef PAIRRIP_MEMBER_EXTRACT_H
#define PAIRRIP_MEMBER_EXTRACT_H

#include "idx_analysis.h"

#include <cstdio>
#include <vector>

// Size of the copy buffer: members are streamed through it, so memory does
// not grow with member size.
constexpr std::size_t COPY_CHUNK_SIZE = std::size_t{1} << 20;

enum class MEMBER_RESULT {
    WRITTEN,      // the file item.filename holds the member's bytes
    READ_FAILED,  // the data file delivered fewer bytes than the member has
    WRITE_FAILED, // the output file could not be created, written or named
};

// Writes the bytes [item.startoff, item.startoff + item.filesize) of wadfp to
// the file item.filename in the current directory, replacing what had that
// name.  chunk is the caller's copy buffer and must not be empty.  On any
// failure no file is left under item.filename and an older one stays as it
// was.
MEMBER_RESULT extract_member(std::FILE *wadfp, const EXTRACT_ITEMINFO &item,
                             std::vector<unsigned char> &chunk);

#endif
