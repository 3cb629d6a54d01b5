// An archive pair opened as pairrip opens it, with its index analysed.
#ifndef PAIRRIP_ANALYSED_PAIR_H
#define PAIRRIP_ANALYSED_PAIR_H

#include "archive_files.h"
#include "console.h"
#include "idx_analysis.h"
#include "member_table.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The pair, its data file open and its index analysed and closed.
struct ANALYSED_PAIR {
    ARCHIVE_FILE wad;
    ARCHIVE_IDENTITY identity;
    std::uint64_t wad_length = 0;
    MEMBER_TABLE members;
    IDX_CONTENT content;         // the index's bytes, when asked for (a manifest)
    std::size_t repaired = 0;    // records repaired or dropped
    bool index_complete = false; // false: reading stopped at an error
};

// Opens base_name's .IDX and .WAD (as people type the base name, see
// strip_archive_suffix; either suffix's letter case) and analyses the
// index, reporting on the console, keeping the index's bytes when
// keep_content is set, with the names' code page converter when given
// (see get_idxitempositions).  The two files are one state of the pair: a
// commit that is not finished is read where its journal says, and when a
// commit replaced the index between the two opens the pair is opened again
// (a few times).  Result: false when a file of the pair cannot be used or
// the pair kept changing (the message is printed; the analysis did not
// run).
bool open_and_analyse(std::string base_name, bool keep_content, ANALYSED_PAIR &pair,
                      CONSOLE &console, NAME_CONVERTER *converter = nullptr);

#endif
