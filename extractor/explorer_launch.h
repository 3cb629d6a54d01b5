// pairrip started from Explorer: an archive dropped on the program, or a
// double click.  Windows then gives the program a console window of its
// own, which closes the moment the program ends.
#ifndef PAIRRIP_EXPLORER_LAUNCH_H
#define PAIRRIP_EXPLORER_LAUNCH_H

#include "console.h"
#include "extract_run.h"

#include <string>

// True when argument names a dropped archive file: a path ending in ".IDX"
// or ".WAD" in any letter case.  base_name is then the path without it.
bool dropped_archive_base(const std::string &argument, std::string &base_name);

// Extracts the pair of base_name into a folder beside it that bears its
// name (made when missing), so that a drop never fills whatever folder
// Explorer started the program in.  Result: the exit status.
int extract_dropped_archive(const std::string &base_name, RUN_OPTIONS options, CONSOLE &console);

// Keeps the console window open until the user has read it: asks for
// Enter and waits for it.
void wait_for_enter(CONSOLE &console);

#endif
