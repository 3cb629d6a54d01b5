// One run over an archive pair: an extraction, a listing or a test.
#ifndef PAIRRIP_EXTRACT_RUN_H
#define PAIRRIP_EXTRACT_RUN_H

#include "console.h"
#include "progress.h"

#include <cstddef>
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

// The refusal of an empty member name (RUN_OPTIONS::names): it would
// match nothing, or be taken for no name at all.
constexpr const char *EMPTY_NAME_REFUSAL = "A member NAME cannot be empty.\n";

// What a run does, as the command line says.
struct RUN_OPTIONS {
    RUN_ACTION action = RUN_ACTION::EXTRACT;
    std::string directory; // where members go; "" for the current directory
    // directory as the run reaches it, when not as named: the library's,
    // made absolute at its call, so that a change of the current directory
    // meanwhile moves no file.  "" : directory itself.  Messages show
    // directory.
    std::string directory_reached_as;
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

// Why a run stopped before its work, when it did (its message is printed).
enum class RUN_STOP {
    NONE,
    NAME_CHARSET,  // the code page of options.name_charset cannot be used
    PAIR_UNUSABLE, // a file of the pair cannot be used
    FOLDER,        // the members' folder cannot be made
    MANIFEST,      // the manifest cannot go where options.manifest says
};

// How a run went, as data: pairrip's exit status and the library's
// statuses are made from it.
struct RUN_OUTCOME {
    RUN_STOP stopped = RUN_STOP::NONE;
    bool names_unmatched = false; // a name matched no member
    bool members_failed = false;  // a member failed (a kept file is no failure)
    bool manifest_failed = false; // the manifest, or a file of bytes no member covers
    bool folder_moved = false;    // the members' folder went elsewhere during the run
    bool index_complete = true;   // false: the index could not be read whole
    std::size_t repaired = 0;     // records the analysis repaired or dropped
};

// True when the run did all that it was asked.
bool run_complete(const RUN_OUTCOME &outcome);

// pairrip's exit status for outcome; strict: a repaired index is
// EXIT_REPAIRED (--strict).
int run_exit_status(const RUN_OUTCOME &outcome, bool strict);

// The exit status of a run over several pairs, from the statuses of two
// parts of it (a pair's, the others' so far): EXIT_NOT_STARTED when either
// is, else EXIT_INCOMPLETE when either is, else EXIT_REPAIRED when either
// is, else EXIT_EXTRACTED.
int combined_exit_status(int first, int second);

// Opens the pair of base_name (as people type it, see strip_archive_suffix),
// analyses the index and does options.action for the chosen members in
// table order: writes them into options.directory (made when missing;
// the current directory never changes), to
// standard output, lists them or reads them to their end.  A failing
// member is reported and skipped.  With options.manifest, the manifest is
// written too, and with members written to disk the files of the bytes no
// member covers.  The files go into the folder that options.directory
// named when the run made or found it, wherever it goes meanwhile, and are
// removed from it when they fail (see hold_folder); a folder moved so is
// said, and counts as a failure.  Result: how it went.
RUN_OUTCOME run_pair(const std::string &base_name, const RUN_OPTIONS &options, CONSOLE &console);

#endif
