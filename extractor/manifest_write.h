// Writing an archive's manifest (the format: manifest_format.h) and the
// files of the bytes that no member covers.
#ifndef PAIRRIP_MANIFEST_WRITE_H
#define PAIRRIP_MANIFEST_WRITE_H

#include "console.h"
#include "hash_pass.h"
#include "idx_analysis.h"
#include "member_extract.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// The bytes [offset, offset + length) of the data file, and the file they
// go to.
struct DATA_GAP {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::string file;
};

// The ranges of [0, wad_length) that no member of table covers, in
// offset order, each named gap-OFFSET.bin or, when a member has that name,
// its first numbered variant that none has.
std::vector<DATA_GAP> find_data_gaps(const MEMBER_TABLE &table, std::uint64_t wad_length);

// Writes each gap to its file in context.folder, as members are
// written, with a console line for each; a gap that had to go under another
// name gets that name.  Result: false when one failed (after its message).
bool extract_data_gaps(std::vector<DATA_GAP> &gaps, EXTRACT_CONTEXT &context, CONSOLE &console);

// Appends to ranges those of the data file whose checksums a manifest
// gives, in the order MANIFEST_SOURCE::first_range counts them: the whole
// file of wad_length bytes, each member of table, each gap.
void add_manifest_ranges(const MEMBER_TABLE &table, const std::vector<DATA_GAP> &gaps,
                         std::uint64_t wad_length, std::vector<HASHED_RANGE> &ranges);

// What a manifest is made of.
struct MANIFEST_SOURCE {
    const IDX_CONTENT *content = nullptr;  // the index as read
    const MEMBER_TABLE *members = nullptr; // its members
    // The names members were written under where they are not the table's,
    // by entry number.
    const std::unordered_map<std::size_t, std::string> *written_names = nullptr;
    const std::vector<DATA_GAP> *gaps = nullptr; // as find_data_gaps found them
    std::uint64_t wad_length = 0;
    // The checksums of the data file: those of add_manifest_ranges from
    // first_range on.
    HASH_PASS *hashes = nullptr;
    std::size_t first_range = 0;
};

// Where a manifest goes.
enum class MANIFEST_PLACE {
    FILE,            // a new file written whole, then renamed over path
    IN_PLACE,        // a device or FIFO, written where it is
    STANDARD_OUTPUT, // "-"
};

struct MANIFEST_TARGET {
    MANIFEST_PLACE place = MANIFEST_PLACE::FILE;
    // Absolute: the file replaced (that of a symbolic link, which is
    // followed), or the device or FIFO written; empty for standard output.
    std::string path;
    std::string named; // as the user gave it
};

// The name that means standard output as the manifest.
inline constexpr const char *MANIFEST_TO_STANDARD_OUTPUT = "-";

// Where the manifest named goes, decided once before anything else of the
// run: "-" is standard output; a device or FIFO is written in place; a
// symbolic link is followed, to a file (replaced as a file of that name
// would be) or a device; a name that is free or a regular file's is
// replaced.  A folder, a link to one or to nothing, a socket, and on
// Windows a name that it reserves (NUL, CON, aux.txt, ...) or cannot give
// a file, are refused.  Result: false after the message ("Can't write
// manifest NAMED: REASON.").
bool choose_manifest_target(const std::string &named, MANIFEST_TARGET &target, CONSOLE &console);

// Writes the manifest to target, with the checksums of every member, gap
// and of both files (those of the data file as source.hashes finds them):
// a file as a new file written whole, then renamed into place, and its
// folder flushed; a device, a FIFO or standard output as it is written.
// Result: false after the message, which names the manifest as named,
// when the data file cannot be read or the manifest not written; a file
// is then as it was.  A folder that cannot be flushed gets a warning only:
// the manifest is in place.
bool write_manifest(const MANIFEST_TARGET &target, const MANIFEST_SOURCE &source, CONSOLE &console);

#endif
