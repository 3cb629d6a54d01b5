// Opening the two files of an archive pair, and recognising them on disk.
#ifndef PAIRRIP_ARCHIVE_FILES_H
#define PAIRRIP_ARCHIVE_FILES_H

#include "console.h"
#include "platform_files.h"
#include "quillmar_common.h"

#include <string>
#include <vector>

// An opened archive file and its identity.
struct ARCHIVE_FILE {
    FILE_PTR fp;
    FILE_IDENTITY identity;
    // fp null: a file of the name looked for is there, but no regular file.
    bool not_regular = false;
    // fp null: why, as errno says it (EISDIR for a folder; 0 for another
    // file that is no regular file).
    int error = 0;
};

// Why an input is refused that is no regular file (a folder, FIFO, device
// or socket): "not a regular file".
inline constexpr const char *NOT_REGULAR_FILE = "not a regular file";

// The reason to give for file that could not be opened: NOT_REGULAR_FILE
// when that is why, else null (the file is missing or unreadable).
const char *unopened_reason(const ARCHIVE_FILE &file);

// The names in a folder that a pair's file of stem (a final component)
// and suffix ("IDX" and "idx" spell it) may have, from the first that is
// tried: stem + upper_suffix, then stem + lower_suffix, then stem and the
// suffix in any other letter case (Data.Idx for Data), then stem + suffix
// with the letter case of stem aside too (DATA.idx for Data, a pair
// copied from a disk that ignores letter case), each of the last two in
// bytewise order.  Result: those of names that are any of them, in that
// order: the one home of how a pair's files are found by their names.
std::vector<std::string> archive_file_names(const std::string &stem, const char *upper_suffix,
                                            const char *lower_suffix,
                                            const std::vector<std::string> &names);

// Opens base_name's file of archive_file_names (of its final component,
// in its folder) for binary reading: the first two names are tried as
// they are, the others looked for among the folder's names.  Only a
// regular file counts: a directory, FIFO, device or socket of that name
// is not an archive file, and is refused at once without waiting for it.
// Result: fp is null when none could be opened (not_regular set when a
// name looked for is such a file; error that of a name that is there,
// when one is, else ENOENT).
// path, when given, gets the path that was opened.
ARCHIVE_FILE open_archive_file(const std::string &base_name, const char *upper_suffix,
                               const char *lower_suffix, std::string *path = nullptr);

// Warns that the pair's kind ("IDX" or "WAD") of file, shown_file as the
// console shows its name, could not be opened: "Can't open IDX file
// P.IDX.", with ": REASON" when reason is given.
void warn_unopened(CONSOLE &console, const char *kind, const std::string &shown_file,
                   const char *reason = nullptr);

// path as its folder spells it: on a file system that ignores letter case,
// game.IDX may be the file game.idx, whose name a rename must keep.
std::string name_on_disk(const std::string &path);

// A base name as people type it: argument without a final ".idx" or
// ".wad" (in any letter case) or a final lone ".", as tab completion and
// drag and drop give it.  Result: false when argument has none of them.
bool strip_archive_suffix(const std::string &argument, std::string &base_name);

// The base name of the pair that base_name (without a suffix) names, so
// that the index and the data file read and written are always one
// pair's: where a file is named by a short name as well (Windows' 8.3
// names: LONG~OW2.WAD for LONGARCHIVENAME.WAD, LONG~GNW.IDX for its
// index), base_name with its final component the long names' base name
// (LONGARCHIVENAME), which the lock, the journal and the temporary files
// are named after too; otherwise base_name as it is.  Result: false when
// the files that base_name's .IDX and .WAD name have no one base name
// (reason then says which files they are: "LONG~OW2.IDX and LONG~OW2.WAD
// name the files of two pairs, OTHER.IDX and LONGARCHIVENAME.WAD"), or
// when one is a short name of a file of another suffix.
bool long_base_name(const std::string &base_name, std::string &long_name, std::string &reason);

// The two files of the pair on disk, which no member may replace.
struct ARCHIVE_IDENTITY {
    FILE_IDENTITY idx;
    FILE_IDENTITY wad;
    // Their names as opened (the final components), for file systems that
    // give files no lasting identity.
    std::string idx_name;
    std::string wad_name;
};

// True when the file of that identity is one of the pair.
bool is_archive_file(const FILE_IDENTITY &file, const ARCHIVE_IDENTITY &archive);

#endif
