// Packing and unpacking of 16- and 32-bit integers in a fixed byte order.
#include "quillmar_common.h"

namespace
{

// A byte from the stream, or 0 once the stream has ended.
unsigned get_byte_or_zero(std::FILE *fp)
{
    // The int result keeps EOF apart from a data byte of 0xFF, which a char could not. A read
    // error gives EOF as well, so it also counts as 0.
    const int c = std::fgetc(fp);
    return c == EOF ? 0u : static_cast<unsigned>(c);
}

void put_byte(std::FILE *fp, std::uint32_t x)
{
    // The stream writers report nothing: a failure stays in the stream's
    // error flag, for the caller to test.
    (void)std::fputc(static_cast<int>(x & 0xFFu), fp);
}

} // namespace

std::uint16_t read_short_le_buf(const unsigned char *buff)
{
    return static_cast<std::uint16_t>(buff[0] | (buff[1] << 8));
}

std::int32_t read_long_le_buf(const unsigned char *buff)
{
    // Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more shifted by
    // 24 would not fit. The bytes FE FF FF FF make 0xFFFFFFFE, returned as -2.
    const std::uint32_t value = std::uint32_t{buff[0]} | (std::uint32_t{buff[1]} << 8) |
                                (std::uint32_t{buff[2]} << 16) | (std::uint32_t{buff[3]} << 24);
    return static_cast<std::int32_t>(value);
}

std::int32_t read_long_be_buf(const unsigned char *buff)
{
    const std::uint32_t value = std::uint32_t{buff[3]} | (std::uint32_t{buff[2]} << 8) |
                                (std::uint32_t{buff[1]} << 16) | (std::uint32_t{buff[0]} << 24);
    return static_cast<std::int32_t>(value);
}

std::uint16_t read_short_le_file(std::FILE *fp)
{
    // Two statements fix the order of the reads: within one expression the operands of | could be
    // evaluated in either order, and the bytes could swap.
    const unsigned low = get_byte_or_zero(fp);
    const unsigned high = get_byte_or_zero(fp);
    return static_cast<std::uint16_t>(low | (high << 8));
}

std::int32_t read_long_le_file(std::FILE *fp)
{
    std::uint32_t value = 0;
    // The first byte read lands in bits 0 to 7. A stream that ends after 34 12 gives 0x1234.
    for (int shift = 0; shift < 32; shift += 8)
        value |= std::uint32_t{get_byte_or_zero(fp)} << shift;
    return static_cast<std::int32_t>(value);
}

void write_short_le_buf(unsigned char *buff, std::uint16_t x)
{
    buff[0] = static_cast<unsigned char>(x & 0xFFu);
    buff[1] = static_cast<unsigned char>(x >> 8);
}

void write_long_le_buf(unsigned char *buff, std::uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        buff[i] = static_cast<unsigned char>((x >> (8 * i)) & 0xFFu);
}

void write_short_be_buf(unsigned char *buff, std::uint16_t x)
{
    buff[0] = static_cast<unsigned char>(x >> 8);
    buff[1] = static_cast<unsigned char>(x & 0xFFu);
}

void write_long_be_buf(unsigned char *buff, std::uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        buff[i] = static_cast<unsigned char>((x >> (8 * (3 - i))) & 0xFFu);
}

void write_short_le_file(std::FILE *fp, std::uint16_t x)
{
    put_byte(fp, x);
    put_byte(fp, static_cast<std::uint32_t>(x) >> 8);
}

void write_long_le_file(std::FILE *fp, std::uint32_t x)
{
    // put_byte masks its argument to the low 8 bits, so the shifted value needs no mask here.
    for (int shift = 0; shift < 32; shift += 8)
        put_byte(fp, x >> shift);
}
