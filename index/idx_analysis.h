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
#include <functional>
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

// What the analysis did to a record it could not take as stored, and the
// words warn_of_repair gives it (N the entry number, NAME the record's name).
enum class REPAIR_KIND : std::uint8_t {
    NAME_EMPTY,     // "File name for file N is too short, replacing."
    NAME_TAKEN,     // "File name for file N (NAME) already exists, renaming."
    NAME_UNUSABLE,  // "File name for file N (NAME) is not a valid file name, renaming."
    START_PAST_END, // "Start offset for file N is too large, file ignored."
    SIZE_PAST_END,  // "Data size for file N is too large, truncating."
};

// One repair of one record.  A record has at most two: its name's, then
// its range's.
struct INDEX_REPAIR {
    std::uint64_t entry = 0; // the record's place in the index, from 0
    REPAIR_KIND kind = REPAIR_KIND::NAME_EMPTY;
    std::uint8_t name_length = 0;
    char name[IDX_NAME_SIZE] = {}; // the record's name as stored (name_length bytes)
};

// Takes each repair as the analysis makes it, in index order.
using REPAIR_SINK = std::function<void(const INDEX_REPAIR &)>;

// What the analysis found besides the members and the repairs.
struct INDEX_ANALYSIS {
    std::size_t records = 0;  // the records read ("entries processed")
    std::size_t repaired = 0; // the records repaired or dropped, each once
    bool read_failed = false; // reading stopped at an error, before the end
};

// Reads the whole index from its start, checks every record against
// wadfile_length and appends the accepted members to table (which should
// come in empty) in index order, repairing unusable or repeated names and
// sizes that run past the end of the data file, and dropping records that
// start past it.  It prints nothing: each repair goes to repaired as it is
// made.
//
// idxfp stays open, at its end, for the caller to close.  When reading fails
// other than at the end, the analysis stops and keeps what it accepted so
// far (read_failed).
//
// content, when given, gets the index's bytes.  converter, when given, is
// the code page the names will be converted from: a name is usable when it
// will be so once converted (see name_usable_after_conversion).
INDEX_ANALYSIS analyse_index(MEMBER_TABLE &table, std::FILE *idxfp, std::uint64_t wadfile_length,
                             const REPAIR_SINK &repaired, IDX_CONTENT *content = nullptr,
                             NAME_CONVERTER *converter = nullptr);

// The record's name that repair shows (its NAME), empty for none.
std::string repair_name(const INDEX_REPAIR &repair);

// Words repair as a warning (see REPAIR_KIND), the name as the code page of
// converter reads it when given: the one wording of a repair, the tools'
// and the library's.
void warn_of_repair(const INDEX_REPAIR &repair, NAME_CONVERTER *converter, CONSOLE &console);

// The analysis's console text before its repairs' warnings: "Analyzing
// IDX file...".
void print_analysis_start(CONSOLE &console);

// The analysis's console text after its repairs' warnings: a warning when
// reading failed, then the summary of analysis, whose members are table's.
void print_analysis_end(const INDEX_ANALYSIS &analysis, const MEMBER_TABLE &table,
                        CONSOLE &console);

// analyse_index with the analysis's console text: print_analysis_start,
// each repair's warning as it is made, then print_analysis_end.  kept,
// when given, gets the repairs as well.
INDEX_ANALYSIS analyse_and_print_index(MEMBER_TABLE &table, std::FILE *idxfp,
                                       std::uint64_t wadfile_length, CONSOLE &console,
                                       IDX_CONTENT *content = nullptr,
                                       NAME_CONVERTER *converter = nullptr,
                                       std::vector<INDEX_REPAIR> *kept = nullptr);

#endif
