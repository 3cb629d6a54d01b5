// Copying one member out of the data file into a file of its own.
#ifndef PAIRRIP_MEMBER_EXTRACT_H
#define PAIRRIP_MEMBER_EXTRACT_H

#include "archive_files.h"
#include "idx_analysis.h"
#include "platform.h"

#include <set>
#include <string>
#include <unordered_set>
#include <vector>

// What an extraction keeps from one member to the next.
struct EXTRACT_CONTEXT {
    int wad_fd = -1;          // the data file
    ARCHIVE_IDENTITY archive; // the pair, which no member replaces
    // The member table: the names a member moved aside must not take.
    const std::vector<EXTRACT_ITEMINFO> *iteminfo = nullptr;
    std::vector<unsigned char> chunk;           // the copy buffer (see copy_bytes)
    std::set<FILE_IDENTITY> written;            // every file this run wrote
    std::unordered_set<std::string> table_keys; // iteminfo's name keys, made when first needed
};

enum class MEMBER_RESULT {
    WRITTEN,      // the file written_name holds the member's bytes
    READ_FAILED,  // the data file delivered fewer bytes than the member has
    WRITE_FAILED, // the output file could not be created, written or named
    OVER_ARCHIVE, // item.filename is a file of the archive itself: not written
};

struct MEMBER_OUTCOME {
    MEMBER_RESULT result = MEMBER_RESULT::WRITE_FAILED;
    // The name the member was written (or tried) under: item.filename or,
    // when on this disk that name is a file this run wrote before (a file
    // system that ignores letter case sees A.DAT and a.dat as one), the
    // first of its numbered variants that is neither a name of the member
    // table nor such a file.
    std::string written_name;
};

// Writes the bytes [item.startoff, item.startoff + item.filesize) of the
// data file to a file in the current directory, replacing an older file or
// link of that name unless it is a file of the archive or of this run.  On
// any failure no file is left under the name and an older one stays as it
// was.
MEMBER_OUTCOME extract_member(const EXTRACT_ITEMINFO &item, EXTRACT_CONTEXT &context);

#endif
