/*
 * Computes CRC-32 and SHA-1 over bytes that arrive in pieces, and turns both into hex text and
 * back. The calls for one checksum do the work; those for both run them in turn on one hasher,
 * whose two fields are independent. Start, add and finish must be given the same CHECKSUM: a
 * hasher started for CRC32 has a null sha1, which the SHA1 branches dereference.
 */
#include "content_hash.h"

#include "sha1_backend.h"

#include <new>

#include <zlib.h>

CONTENT_HASHER start_checksum(CHECKSUM which)
{
    CONTENT_HASHER hasher;
    if (which == CHECKSUM::CRC32) {
        hasher.crc32 = static_cast<std::uint32_t>(crc32_z(0, Z_NULL, 0));
        return hasher;
    }
    // A null state is turned into an exception here, so the later steps use sha1 unchecked.
    hasher.sha1.reset(sha1_start());
    if (!hasher.sha1)
        throw std::bad_alloc();
    return hasher;
}

void add_to_checksum(CONTENT_HASHER &hasher, CHECKSUM which, const unsigned char *data,
                     std::size_t size)
{
    if (which == CHECKSUM::CRC32)
        hasher.crc32 = static_cast<std::uint32_t>(crc32_z(hasher.crc32, data, size));
    else
        sha1_add(*hasher.sha1, data, size);
}

void finish_checksum(CONTENT_HASHER &hasher, CHECKSUM which, CONTENT_HASHES &hashes)
{
    if (which == CHECKSUM::CRC32) {
        hashes.crc32 = hasher.crc32;
        return;
    }
    sha1_finish(*hasher.sha1, hashes.sha1);
    // Frees the state and leaves sha1 null, so nothing may be added or finished for SHA1 after
    // this.
    hasher.sha1.reset();
}

CONTENT_HASHER start_content_hash()
{
    CONTENT_HASHER hasher = start_checksum(CHECKSUM::SHA1);
    // Only the starting CRC is taken over; the SHA-1 state made above stays.
    hasher.crc32 = start_checksum(CHECKSUM::CRC32).crc32;
    return hasher;
}

void add_to_content_hash(CONTENT_HASHER &hasher, const unsigned char *data, std::size_t size)
{
    add_to_checksum(hasher, CHECKSUM::CRC32, data, size);
    add_to_checksum(hasher, CHECKSUM::SHA1, data, size);
}

CONTENT_HASHES finish_content_hash(CONTENT_HASHER &hasher)
{
    CONTENT_HASHES hashes;
    finish_checksum(hasher, CHECKSUM::CRC32, hashes);
    finish_checksum(hasher, CHECKSUM::SHA1, hashes);
    return hashes;
}

CONTENT_HASHES content_hashes_of(std::string_view bytes)
{
    CONTENT_HASHER hasher = start_content_hash();
    add_to_content_hash(hasher, reinterpret_cast<const unsigned char *>(bytes.data()),
                        bytes.size());
    return finish_content_hash(hasher);
}

namespace
{

constexpr char HEX_DIGITS[] = "0123456789abcdef";

// Reads text as big-endian hex into bytes, two digits each.
bool parse_hex(std::string_view text, unsigned char *bytes, std::size_t count)
{
    // The exact length keeps the indexes below in range and refuses short text or a prefix.
    if (text.size() != 2 * count)
        return false;
    for (std::size_t i = 0; i < count; ++i) {
        const int high = hex_digit_value(text[2 * i]);
        const int low = hex_digit_value(text[2 * i + 1]);
        // Bytes before a bad digit are already stored: parse_sha1_text then leaves its output
        // partly overwritten, while parse_crc32_text parses into a local array and leaves crc32
        // alone.
        if (high < 0 || low < 0)
            return false;
        bytes[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return true;
}

std::string hex_text(const unsigned char *bytes, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += HEX_DIGITS[bytes[i] >> 4];
        text += HEX_DIGITS[bytes[i] & 0xF];
    }
    return text;
}

} // namespace

std::string crc32_text(std::uint32_t crc32)
{
    // Shifts give the highest byte first on any host, and leading zeros stay: 0x1A2B becomes
    // "00001a2b".
    const unsigned char bytes[] = {
        static_cast<unsigned char>(crc32 >> 24), static_cast<unsigned char>(crc32 >> 16),
        static_cast<unsigned char>(crc32 >> 8), static_cast<unsigned char>(crc32)};
    return hex_text(bytes, sizeof bytes);
}

std::string sha1_text(const std::array<unsigned char, SHA1_SIZE> &sha1)
{
    return hex_text(sha1.data(), sha1.size());
}

bool parse_crc32_text(std::string_view text, std::uint32_t &crc32)
{
    unsigned char bytes[4];
    if (!parse_hex(text, bytes, sizeof bytes))
        return false;
    // Widened before shifting, since a byte of 0x80 or more moved up 24 bits would not fit a
    // signed int.
    crc32 = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
            (std::uint32_t{bytes[2]} << 8) | bytes[3];
    return true;
}

bool parse_sha1_text(std::string_view text, std::array<unsigned char, SHA1_SIZE> &sha1)
{
    return parse_hex(text, sha1.data(), sha1.size());
}

int hex_digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
