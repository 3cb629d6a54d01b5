// The IDX/WAD archive format and the analysis of its index.
//
// An archive is a pair of files with one base name.  The index (.IDX) is a
// plain run of 20-byte records from its first byte to its end: no header, no
// count, no trailer.  The data file (.WAD) is raw bytes; each member is the
// byte range [startoff, startoff + filesize) of it, in any order, possibly
// overlapping.
#ifndef PAIRRIP_IDX_ANALYSIS_H
#define PAIRRIP_IDX_ANALYSIS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Initial capacity of the member table.  The table grows past it, so an index
// with more acceptable records loses none of them.
constexpr std::size_t MAX_ITEMS = 0x4000;

// One index record as stored on disk.  The name is NUL-padded and has no NUL
// at all when it is 12 characters long; a first byte of NUL means "no name".
// Both numbers are unsigned 32-bit little-endian.
struct IDXFILE_TABLEENTRY {
    char filename[12];
    unsigned char startoff[4];
    unsigned char filesize[4];
};
static_assert(sizeof(IDXFILE_TABLEENTRY) == 20, "index records are 20 bytes");

// One accepted member: the name it is written under, and its byte range.
// Names taken from the index have 1 to 12 bytes; generated names have 12 or
// more (six-digit entry numbers and up give longer ones, kept whole, and a
// generated name that an earlier member already has gets "_1", "_2", ...
// before its ".dat").  No two members of a table have the same name, as
// member_name_key compares names.
struct EXTRACT_ITEMINFO {
    std::string filename;
    std::uint32_t startoff = 0;
    std::uint32_t filesize = 0;
};

// Reads the whole index from its start, checks every record against
// wadfile_length and appends the accepted members to iteminfo (which should
// come in empty) in index order, repairing unusable or repeated names and
// sizes that run past the end of the data file, and dropping records that
// start past it.  Every warning and the summary go to msgfp.
//
// idxfp stays open, at its end, for the caller to close.  When reading fails
// other than at the end, the analysis stops with a message and keeps what it
// accepted so far; the caller tells that case by ferror(idxfp).
//
// Result: the number of accepted members, iteminfo.size().
std::size_t get_idxitempositions(std::vector<EXTRACT_ITEMINFO> &iteminfo, std::FILE *idxfp,
                                 std::uint64_t wadfile_length, std::FILE *msgfp);

#endif
