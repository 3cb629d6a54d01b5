// Builds IDX/WAD pairs for tests and for the sample archive: well-formed
// members as well as damaged records of any kind.
#ifndef PAIRRIP_TESTS_ARCHIVE_BUILDER_H
#define PAIRRIP_TESTS_ARCHIVE_BUILDER_H

#include <cstddef>
#include <cstdint>
#include <string>

struct ARCHIVE_BUILDER {
    std::string idx; // index bytes
    std::string wad; // data file bytes
};

// Appends one raw index record: name_field's bytes (at most 12; shorter ones
// are NUL-padded), then startoff and filesize as little-endian 32 bits.
void add_record(ARCHIVE_BUILDER &archive, const std::string &name_field, std::uint32_t startoff,
                std::uint32_t filesize);

// Appends content to the data file and a record that points at it.
void add_member(ARCHIVE_BUILDER &archive, const std::string &name_field,
                const std::string &content);

// prefix followed by n in decimal: a distinct member name for each n.
std::string numbered_name(const char *prefix, std::size_t n);

// size bytes of a stream of its own for each seed, so that no member holds
// another's bytes or a part of them.
std::string distinct_bytes(unsigned seed, std::size_t size);

// Writes bytes to path, replacing the file; throws on failure.
void write_bytes(const std::string &path, const std::string &bytes);

// Writes base_name.IDX and base_name.WAD.
void write_archive(const ARCHIVE_BUILDER &archive, const std::string &base_name);

// The whole content of the file at path; throws when it cannot be read.
std::string read_bytes(const std::string &path);

#endif
