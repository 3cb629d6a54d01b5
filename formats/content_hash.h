// Checksums of archive bytes as preservation lists keep them: CRC-32 (the
// polynomial of zlib, ZIP and PNG) and SHA-1.  Neither is computed here:
// CRC-32 is zlib's, SHA-1 Nettle's on POSIX systems and the system's own
// CNG (bcrypt) on Windows, which every Windows has, so that the Windows
// programs need no library beside them.
#ifndef PAIRRIP_CONTENT_HASH_H
#define PAIRRIP_CONTENT_HASH_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

constexpr std::size_t SHA1_SIZE = 20;

struct CONTENT_HASHES {
    std::uint32_t crc32 = 0;
    std::array<unsigned char, SHA1_SIZE> sha1{};

    friend bool operator==(const CONTENT_HASHES &, const CONTENT_HASHES &) = default;
};

// The SHA-1 library's running state (its own type on each platform).
struct SHA1_STATE;
struct SHA1_STATE_DELETE {
    void operator()(SHA1_STATE *state) const;
};

// Both checksums of the bytes added so far.
struct CONTENT_HASHER {
    std::uint32_t crc32 = 0;
    std::unique_ptr<SHA1_STATE, SHA1_STATE_DELETE> sha1;
};

// A hasher of no bytes yet.  Throws std::bad_alloc when the library cannot
// set up its state.
CONTENT_HASHER start_content_hash();

void add_to_content_hash(CONTENT_HASHER &hasher, const unsigned char *data, std::size_t size);

// The checksums of everything added; the hasher is used up.
CONTENT_HASHES finish_content_hash(CONTENT_HASHER &hasher);

// One of the two checksums, for hashers that take one alone (so that two
// threads may compute both of the same bytes at once).
enum class CHECKSUM { CRC32, SHA1 };

// A hasher of no bytes yet that computes which alone.  Throws
// std::bad_alloc as start_content_hash.
CONTENT_HASHER start_checksum(CHECKSUM which);

// Adds bytes to the checksum which of a hasher that start_checksum made.
void add_to_checksum(CONTENT_HASHER &hasher, CHECKSUM which, const unsigned char *data,
                     std::size_t size);

// Sets the field which of hashes to that checksum of everything added; the
// hasher is used up.
void finish_checksum(CONTENT_HASHER &hasher, CHECKSUM which, CONTENT_HASHES &hashes);

// The checksums of bytes.
CONTENT_HASHES content_hashes_of(std::string_view bytes);

// The checksums as people compare them: 8 and 40 lower-case hex digits.
std::string crc32_text(std::uint32_t crc32);
std::string sha1_text(const std::array<unsigned char, SHA1_SIZE> &sha1);

// The value of a hex digit of either case, or -1 for any other character.
int hex_digit_value(char c);

// Reads what crc32_text and sha1_text write (either letter case).  Result:
// false when text is not that.
bool parse_crc32_text(std::string_view text, std::uint32_t &crc32);
bool parse_sha1_text(std::string_view text, std::array<unsigned char, SHA1_SIZE> &sha1);

#endif
