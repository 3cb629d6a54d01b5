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
#include <vector>

// The pair, its data file open and its index analysed and closed.
struct ANALYSED_PAIR {
    ARCHIVE_FILE wad;
    ARCHIVE_IDENTITY identity;
    std::uint64_t wad_length = 0;
    MEMBER_TABLE members;
    IDX_CONTENT content;               // the index's bytes, when asked for (a manifest)
    INDEX_ANALYSIS analysis;           // the records read and repaired; read whole or not
    std::vector<INDEX_REPAIR> repairs; // the analysis's, in index order, when asked for
    // When the pair could not be used: the file that could not be opened
    // (as the message names it, before console_path) and errno of that
    // (0: none, as for a pair that kept changing).
    std::string unusable_path;
    int unusable_error = 0;
};

// What opening a pair keeps besides its members, and how it reads names.
struct PAIR_READING {
    bool keep_content = false;           // the index's bytes (ANALYSED_PAIR::content)
    bool keep_repairs = false;           // the analysis's repairs (ANALYSED_PAIR::repairs)
    NAME_CONVERTER *converter = nullptr; // the names' code page, when given
    // false: the analysis prints nothing (its text can be made again from
    // its repairs, see keep_repairs and print_analysis_start)
    bool print_analysis = true;
};

// Opens base_name's .IDX and .WAD (as people type the base name, see
// strip_archive_suffix; either suffix's letter case) and analyses the
// index as reading says, reporting on the console (see
// analyse_and_print_index).  The two files are one state of the pair: a
// commit that is not finished is read where its journal says, and when a
// commit replaced the index between the two opens the pair is opened again
// (a few times).  Result: false when a file of the pair cannot be used or
// the pair kept changing (the message is printed, pair.unusable_path and
// unusable_error say which file and why; the analysis did not run).
bool open_and_analyse(std::string base_name, const PAIR_READING &reading, ANALYSED_PAIR &pair,
                      CONSOLE &console);

#endif
