// One run over an archive pair: an extraction, a listing or a test.
#ifndef PAIRRIP_EXTRACT_RUN_H
#define PAIRRIP_EXTRACT_RUN_H

#include "console.h"
#include "progress.h"

#include <string>
#include <vector>

// Exit statuses of the program.
constexpr int EXIT_EXTRACTED = 0;   // every chosen member was written (listed, tested)
constexpr int EXIT_NOT_STARTED = 1; // no argument, a bad option, or a file of the pair unusable
constexpr int EXIT_INCOMPLETE = 2;  // a member failed, a name matched none, or the index
                                    // could not be read whole
constexpr int EXIT_REPAIRED = 3;    // --strict: all went well, but the index needed repairs

enum class RUN_ACTION { EXTRACT, LIST, TEST };

// The most members a run copies at once (RUN_OPTIONS::threads): more
// threads than any disk serves at once.
constexpr unsigned MOST_THREADS = 64;

// What a run does, as the command line says.
struct RUN_OPTIONS {
    RUN_ACTION action = RUN_ACTION::EXTRACT;
    std::string directory;           // where members go; "" for the current directory
    std::vector<std::string> names;  // the chosen members (names or patterns); none: all
    bool to_standard_output = false; // members' bytes to standard output, nothing on disk
    bool keep_old_files = false;     // a name taken by an older file is not written
    bool strict = false;             // a repaired index ends with EXIT_REPAIRED
    PROGRESS_MODE progress = PROGRESS_MODE::AUTOMATIC;
    std::string manifest;     // not empty: write the pair's manifest there
    bool hash = false;        // the listing shows each member's checksums
    std::string name_charset; // not empty: member names are read in this code page
    unsigned threads =
        0; // members copied at once (to MOST_THREADS); 0: as the processors and disk allow
};

// Opens the pair of base_name (as people type it, see strip_archive_suffix),
// analyses the index and does options.action for the chosen members in
// table order: writes them into options.directory (made when missing), to
// standard output, lists them or reads them to their end.  A failing
// member is reported and skipped.  With options.manifest, the manifest is
// written too, and with members written to disk the files of the bytes no
// member covers.  Result: the exit status.
int run_pair(const std::string &base_name, const RUN_OPTIONS &options, CONSOLE &console);

#endif
