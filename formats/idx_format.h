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
#include <string_view>

constexpr std::size_t IDX_RECORD_SIZE = 20;
constexpr std::size_t IDX_NAME_SIZE = 12;
constexpr std::size_t IDX_STARTOFF_AT = 12; // where the start offset begins
constexpr std::size_t IDX_FILESIZE_AT = 16; // where the size begins

// Offsets and sizes are 32 bits: no member can start past this, and a data
// file that pairpack writes cannot be longer.
constexpr std::uint64_t IDX_MAX_OFFSET = 0xFFFFFFFFu;

// The offset of a record that stays dropped however its data file grows:
// pairpack never makes a data file that reaches it.
constexpr auto DROPPED_OFFSET = static_cast<std::uint32_t>(IDX_MAX_OFFSET);

// Writes one record into record: name (at most IDX_NAME_SIZE bytes are
// taken; shorter names are NUL-padded), then startoff and filesize.
void encode_idx_record(unsigned char (&record)[IDX_RECORD_SIZE], std::string_view name,
                       std::uint32_t startoff, std::uint32_t filesize);

// One record's fields as stored.
struct IDX_FIELDS {
    std::string_view name_field; // all IDX_NAME_SIZE bytes, the padding too
    std::uint32_t startoff = 0;
    std::uint32_t filesize = 0;
};

// The fields of the IDX_RECORD_SIZE bytes at record (name_field points
// into them).
IDX_FIELDS decode_idx_record(const unsigned char *record);

#endif
