// One run over many pairs (pairrip --each): each pair extracted into a
// folder of its own, listed or tested, as a run over that pair alone
// would, several side by side where the disk serves that.
#ifndef PAIRRIP_EACH_PAIR_H
#define PAIRRIP_EACH_PAIR_H

#include "console.h"
#include "extract_run.h"

#include <string>
#include <vector>

// A pair of such a run.
struct EACH_PAIR {
    std::string base_name; // as run_pair takes it
    // Its folder in the members' folder, and its manifest's name in the
    // manifests' folder without ".manifest": its base name's last
    // component, under the path of its subfolder in a folder named
    // ('/'-separated: "SUB/DATA").
    std::string name;
};

// The pairs that operands name: an operand that names a pair's index (a
// base name as people type it, see strip_archive_suffix) is that pair; a
// folder (a link to one too) that is none is every pair in it and in its
// subfolders (see find_pairs), an index without a data file among them
// (so that its run says what is missing), each under its path in the
// folder; any other operand is a pair, missing (its run says so).  A
// folder that cannot be read, or holds no pair, is warned of.  Result:
// false when an operand gave no pair so.
bool find_each_pair(const std::vector<std::string> &operands, std::vector<EACH_PAIR> &pairs,
                    CONSOLE &console);

// True when no two of pairs would go into one folder (equal names, or
// one's folder inside another's) when members are written to disk
// (writes_files), nor write one manifest (with_manifest), nor a pair's
// manifest be (or hold) another's folder: the folders and manifests
// being options' (its directory and manifest).  Result: false after the
// message naming both.
bool each_pair_apart(const std::vector<EACH_PAIR> &pairs, bool writes_files,
                     const RUN_OPTIONS &options, CONSOLE &console);

// Runs options over each of pairs, as run_pair does over one, the members
// going into options.directory's folder of the pair's name, its manifest
// (with options.manifest) into that folder's file of the pair's name and
// ".manifest" (each folder made when missing).  Each pair's text is
// headed by a line naming it ("Pair GAME/DATA:", listed as the listing's
// lines are; with -q before its first warning) and printed together, in
// the order of pairs.  Several pairs go side by side (each copying one
// member at a time) as copy_threads_of_file allows for all of their data
// files, else one after another, each as a run over it alone.  Result:
// the pairs' exit statuses combined (see combined_exit_status).
int run_each_pair(const std::vector<EACH_PAIR> &pairs, const RUN_OPTIONS &options,
                  CONSOLE &console);

#endif
