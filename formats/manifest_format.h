// The manifest: a text description of an archive pair that, with the files
// beside it, rebuilds the pair byte for byte.
//
// Lines end in LF and their fields are separated by one tab, so that a
// script reads them with a split on tabs.  Fields that hold bytes of the
// archive (name fields, file names, a partial record) escape as %XX (two
// upper-case hex digits) every byte outside '!' to '~', and '%' itself:
// any byte (NUL, tab, LF, space, non-ASCII) reads back as it was, as
// Python's urllib.parse.unquote_to_bytes does.  Numbers are decimal,
// checksums lower-case hex (see content_hash.h).
//
//   pairrip-manifest  1
//   index   LENGTH  CRC32  SHA1                  the .IDX as a whole
//   data    LENGTH  CRC32  SHA1                  the .WAD as a whole
//   record  ENTRY  NAME_FIELD  OFFSET  SIZE  ACTION  FILE  BYTES  CRC32  SHA1
//   tail    BYTES                                a partial last record
//   gap     OFFSET  LENGTH  FILE  CRC32  SHA1    bytes no member covers
//   end
//
// One record line per record the analysis read, in index order, entry
// numbers from 0: the raw 12-byte name field, the offset and size as
// stored, what the analysis did (kept, renamed, truncated,
// renamed+truncated, dropped), the file the member's bytes went to, their
// count and checksums (the last four empty for a dropped record).  When the
// index ends in 1 to 19 bytes that are no whole record, the tail line holds
// them; a tail of 16 bytes or more was read as a record too, and has the
// last record line.  Gap lines come in offset order.  The end line is last:
// a manifest without it was cut short.
//
// A file name (FILE) is the file's name on disk in UTF-8, whichever build
// wrote it, so that a manifest and its files cross between builds and
// code pages: on Windows the UTF-8 of the name the file was created under,
// elsewhere the name's bytes (UTF-8 when --name-charset converted them, or
// when they are ASCII).  The name field keeps the index's bytes.  A file
// name that is not UTF-8 (written by the Windows build before it spelled
// names so, in its ANSI code page, or on Linux without --name-charset)
// stands for the file that a member of that name is written to: on
// Windows the name read in the code page.
#ifndef PAIRRIP_MANIFEST_FORMAT_H
#define PAIRRIP_MANIFEST_FORMAT_H

#include "content_hash.h"
#include "idx_format.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view MANIFEST_FIRST_WORD = "pairrip-manifest";
constexpr unsigned MANIFEST_VERSION = 1;

// A file of the pair as a whole.
struct MANIFEST_SUMMARY {
    std::uint64_t length = 0;
    CONTENT_HASHES hashes;
};

struct MANIFEST_RECORD {
    std::size_t entry = 0;
    std::string name_field; // IDX_NAME_SIZE raw bytes
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    bool renamed = false;    // the analysis gave it another name
    bool truncated = false;  // its size ran past the data file's end
    bool dropped = false;    // it started past that end: no member
    std::string file;        // the member's file, beside the manifest; empty when dropped
    std::uint64_t bytes = 0; // the member's size
    CONTENT_HASHES hashes;   // of the member's bytes
};

struct MANIFEST_GAP {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::string file;
    CONTENT_HASHES hashes;
};

struct MANIFEST {
    MANIFEST_SUMMARY index;
    MANIFEST_SUMMARY data;
    std::vector<MANIFEST_RECORD> records;
    std::string tail; // a partial last record's bytes, if any
    std::vector<MANIFEST_GAP> gaps;
};

// The parts of text between its separators (one more than there are
// separators): the fields of a line at '\t', the lines of a text at '\n'.
std::vector<std::string_view> split_at(std::string_view text, char separator);

// bytes escaped as the manifest's fields are.
std::string escape_manifest_bytes(std::string_view bytes);

// What escape_manifest_bytes made.  Result: false when text holds a byte
// that should have been escaped or a '%' without two hex digits.
bool unescape_manifest_bytes(std::string_view text, std::string &bytes);

// The lines, each with its LF: the first three (version, index, data),
// one record, the tail, one gap, and the last.
std::string manifest_head_lines(const MANIFEST_SUMMARY &index, const MANIFEST_SUMMARY &data);
std::string manifest_record_line(const MANIFEST_RECORD &record);
std::string manifest_tail_line(std::string_view tail);
std::string manifest_gap_line(const MANIFEST_GAP &gap);
std::string manifest_end_line();

// The whole text of manifest.
std::string manifest_text(const MANIFEST &manifest);

// The name of the file that holds the gap at offset: "gap-OFFSET.bin".
std::string gap_file_name(std::uint64_t offset);

// Reads a manifest's text, checking that it is whole and consistent: every
// line in its place with its fields, entries in order, names of plain files
// (no folder, see member_name_usable), offsets and sizes of records within
// 32 bits, each record's member as the data file's length makes it, gaps in
// order within the data file, and the index's length that of its records
// and tail.  Result: false with error set to "line N: REASON" (or a reason
// about the whole) when it is not.
bool parse_manifest(std::string_view text, MANIFEST &manifest, std::string &error);

// The number of whole 20-byte records of manifest's index: a tail of 16
// bytes or more has a record line but no whole record.
std::size_t whole_record_count(const MANIFEST &manifest);

#endif
