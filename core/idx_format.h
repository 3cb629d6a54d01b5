// The IDX/WAD archive format, as both tools see it.
//
// An archive is a pair of files with one base name.  The index (.IDX) is a
// plain run of 20-byte records from its first byte to its end: no header, no
// count, no trailer.  A record is a 12-byte name, NUL-padded (a name of 12
// bytes has no NUL; a first byte of NUL means no name), then the member's
// start offset and size in the data file, each unsigned 32-bit
// little-endian.  The data file (.WAD) is raw bytes; a member is the byte
// range [start offset, start offset + size) of it, in any order, possibly
// overlapping.
#ifndef PAIRRIP_IDX_FORMAT_H
#define PAIRRIP_IDX_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <string>

constexpr std::size_t IDX_RECORD_SIZE = 20;
constexpr std::size_t IDX_NAME_SIZE = 12;
constexpr std::size_t IDX_STARTOFF_AT = 12; // where the start offset begins
constexpr std::size_t IDX_FILESIZE_AT = 16; // where the size begins

// Offsets and sizes are 32 bits: no member can start past this, and a data
// file that pairpack writes cannot be longer.
constexpr std::uint64_t IDX_MAX_OFFSET = 0xFFFFFFFFu;

// Writes one record into record: name (at most IDX_NAME_SIZE bytes are
// taken; shorter names are NUL-padded), then startoff and filesize.
void encode_idx_record(unsigned char (&record)[IDX_RECORD_SIZE], const std::string &name,
                       std::uint32_t startoff, std::uint32_t filesize);

#endif
