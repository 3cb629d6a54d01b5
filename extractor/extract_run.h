// One run over an archive pair: an extraction or a listing.
#ifndef PAIRRIP_EXTRACT_RUN_H
#define PAIRRIP_EXTRACT_RUN_H

#include "console.h"

#include <string>

// Exit statuses of the program.
constexpr int EXIT_EXTRACTED = 0;   // every accepted member was written
constexpr int EXIT_NOT_STARTED = 1; // no argument, or a file of the pair unusable
constexpr int EXIT_INCOMPLETE = 2;  // a member failed, or the index could not be read whole

// Opens base_name's .IDX and .WAD, analyses the index and writes every
// accepted member to the current directory, reporting on console.  A
// failing member is reported and skipped.  Result: the exit status.
int extract_pair(const std::string &base_name, CONSOLE &console);

// Runs the same analysis as extract_pair, with the same console text up to
// the summary, then lists the accepted members instead of writing them:
// nothing is written to disk.  Result: the exit status.
int list_pair(const std::string &base_name, CONSOLE &console);

#endif
