// The pairs of a folder: which of its files make archive pairs, and under
// which base names, as every program that takes a folder of pairs finds
// them.
//
// A base name is the stem of an index (a regular file, or a link to one,
// named STEM plus ".idx" in any letter case), and its two files are those
// that the tools open for it (archive_file_names): STEM.IDX before
// STEM.idx before the suffix in another letter case, and a data file of
// STEM's letter case before one of another (DATA.IDX and data.wad are a
// pair when nothing else claims data.wad).  A data file belongs to one
// pair at most: to the stem it spells exactly, else to the first claiming
// stem in bytewise order; an index whose data file another pair has, or
// which has none, is a lone index.  A second index of one stem (DATA.idx
// beside DATA.IDX) is no part of a pair, nor is any other file: the
// tools' own lock, journal and temporary files, whose names never end in
// a pair's suffix, among them.  Links to folders are never followed.
#ifndef PAIRRIP_PAIR_DISCOVERY_H
#define PAIRRIP_PAIR_DISCOVERY_H

#include "console.h"

#include <string>
#include <vector>

// A pair found in a folder.
struct FOUND_PAIR {
    // The pair's path without suffix, relative to the folder scanned,
    // '/'-separated ("SUB/DATA").
    std::string base_name;
    // The index's and the data file's final components as on disk
    // ("DATA.IDX", "data.wad").
    std::string idx_name;
    std::string wad_name;
};

// A subfolder that could not be listed, relative as above, and why
// (errno).
struct UNLISTED_FOLDER {
    std::string path;
    int error = 0;
};

// What a folder holds of pairs.  Paths are relative to the folder
// scanned and '/'-separated; every list is in bytewise order.
struct PAIR_SCAN {
    std::vector<FOUND_PAIR> pairs; // by base_name
    // Indexes without a data file of their own, with their suffix
    // ("SUB/LONE.IDX").
    std::vector<std::string> lone_indexes;
    // The subfolders looked in (recursive) or found (not); links to
    // folders are never followed, and are none.
    std::vector<std::string> subfolders;
    // Subfolders that were to be looked in but could not be listed.
    std::vector<UNLISTED_FOLDER> unlisted;
    // errno when the folder itself cannot be listed; then all else is
    // empty.
    int error = 0;
};

// The pairs of folder ("" for the current one) and, with recursive,
// those of its subfolders, theirs, and so on (a folder reached twice, as
// through a bind mount, is looked in once).
PAIR_SCAN find_pairs(const std::string &folder, bool recursive);

// The path of relative (a path of a PAIR_SCAN) in folder, as the system
// and the programs' other calls take it: its components joined with the
// platform's separator.
std::string found_path(const std::string &folder, const std::string &relative);

// Warns of each folder that the scan of folder could not list, the folder
// itself or its subfolders, by its path: "Can't read folder GAME/SUB:
// Permission denied.".  Result: false when there was any.
bool warn_unlisted_folders(CONSOLE &console, const std::string &folder, const PAIR_SCAN &scan);

#endif
