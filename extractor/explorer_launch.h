// pairrip (and pairpack) started from Explorer: files dropped on the
// program, or a double click.  Windows then gives the program a console
// window of its own, which closes the moment the program ends.
#ifndef PAIRRIP_EXPLORER_LAUNCH_H
#define PAIRRIP_EXPLORER_LAUNCH_H

#include "console.h"
#include "extract_run.h"

#include <string>
#include <vector>

// True when argument names a dropped archive file: a path ending in ".IDX"
// or ".WAD" in any letter case.  base_name is then the path without it.
bool dropped_archive_base(const std::string &argument, std::string &base_name);

// True when arguments, one or more, all name dropped archive files (see
// dropped_archive_base).  base_names are then their pairs' base names, each
// once (compared as member names are: DATA.IDX and data.wad are one pair on
// Windows), in the order first named.
bool dropped_archive_bases(const std::vector<std::string> &arguments,
                           std::vector<std::string> &base_names);

// Extracts the pair of each of base_names, one after the other, into a
// folder beside it that bears its name (made when missing), so that a drop
// never fills whatever folder Explorer started the program in.  A pair that
// fails stops none of the others.  Result: their exit statuses combined
// (see combined_exit_status).
int extract_dropped_archives(const std::vector<std::string> &base_names, const RUN_OPTIONS &options,
                             CONSOLE &console);

#endif
