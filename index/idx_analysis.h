// The analysis of an archive's index (the format: idx_format.h).
#ifndef PAIRRIP_IDX_ANALYSIS_H
#define PAIRRIP_IDX_ANALYSIS_H

#include "console.h"
#include "idx_format.h"
#include "member_table.h"
#include "name_charset.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// One index record as stored on disk.  The name is NUL-padded and has no NUL
// at all when it is 12 characters long; a first byte of NUL means "no name".
// Both numbers are unsigned 32-bit little-endian.
struct IDXFILE_TABLEENTRY {
    char filename[IDX_NAME_SIZE];
    unsigned char startoff[IDX_FILESIZE_AT - IDX_STARTOFF_AT];
    unsigned char filesize[IDX_RECORD_SIZE - IDX_FILESIZE_AT];
};
static_assert(sizeof(IDXFILE_TABLEENTRY) == IDX_RECORD_SIZE, "the record as stored");
static_assert(offsetof(IDXFILE_TABLEENTRY, startoff) == IDX_STARTOFF_AT &&
                  offsetof(IDXFILE_TABLEENTRY, filesize) == IDX_FILESIZE_AT,
              "the fields where the format has them");

// The index's bytes as the analysis read them.
struct IDX_CONTENT {
    std::vector<IDXFILE_TABLEENTRY> records; // every whole record
    std::string tail;                        // 1 to 19 bytes after them, if any
};

// The number of records the analysis read from content: its whole records,
// and a partial last one of 16 to 19 bytes (whose missing size bytes read
// as zeros).
std::size_t analysed_record_count(const IDX_CONTENT &content);

// Record entry (below analysed_record_count) of content as stored, a
// partial last record with zeros for its missing bytes.
IDXFILE_TABLEENTRY stored_record(const IDX_CONTENT &content, std::size_t entry);

// Reads the whole index from its start, checks every record against
// wadfile_length and appends the accepted members to table (which should
// come in empty) in index order, repairing unusable or repeated names and
// sizes that run past the end of the data file, and dropping records that
// start past it.  Every warning and the summary go to console.
//
// idxfp stays open, at its end, for the caller to close.  When reading fails
// other than at the end, the analysis stops with a message and keeps what it
// accepted so far; the caller tells that case by ferror(idxfp).
//
// repaired, when given, gets the number of records that were repaired or
// dropped (each counted once); content, when given, the index's bytes.
// converter, when given, is the code page the names will be converted
// from: a name is usable when it will be so once converted (see
// name_usable_after_conversion).
//
// Result: the number of accepted members, member_count(table).
std::size_t get_idxitempositions(MEMBER_TABLE &table, std::FILE *idxfp,
                                 std::uint64_t wadfile_length, CONSOLE &console,
                                 std::size_t *repaired = nullptr, IDX_CONTENT *content = nullptr,
                                 NAME_CONVERTER *converter = nullptr);

#endif
