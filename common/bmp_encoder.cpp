// Encoding uncompressed Windows BMP images, 8-bit with a palette and 24-bit,
// into memory.
//
// File layout, all numbers little-endian: a 14-byte file header ("BM", file
// size, two reserved 16-bit fields, offset of the pixel rows), a 40-byte
// information header, for 8-bit images a palette of 256 entries of blue,
// green, red, 0, and the pixel rows from the bottom row up, each padded with
// zero bytes to a multiple of 4.
#include "quillmar_common.h"

#include <cstring>

namespace
{

constexpr std::uint32_t HEADERS_SIZE = 14 + 40;
constexpr std::uint32_t PALETTE_ENTRIES = 256;
constexpr std::uint32_t PALETTE_SIZE = PALETTE_ENTRIES * 4;
constexpr std::uint32_t IDX_PIXEL_OFFSET = HEADERS_SIZE + PALETTE_SIZE;
constexpr std::uint32_t RGB_PIXEL_OFFSET = HEADERS_SIZE;
constexpr std::uint64_t MAX_FILE_SIZE = 0xFFFFFFFFu;

struct BMP_LAYOUT {
    std::uint16_t bits_per_pixel;
    std::uint32_t pixel_offset; // where the rows start: the headers and the palette
    std::size_t row_length;     // bytes of one source row
    std::size_t padding;        // zero bytes after each row in the file
    std::uint32_t file_size;
};

// Works out the file's layout in 64 bits, so that no size can wrap.
// Result: false when width or height is negative or the file would be too
// large for the 32-bit size field.
bool plan_layout(int width, int height, std::uint16_t bits_per_pixel, std::uint32_t pixel_offset,
                 BMP_LAYOUT &layout)
{
    if (width < 0 || height < 0)
        return false;
    const std::uint64_t row_length =
        std::uint64_t{static_cast<unsigned>(width)} * (bits_per_pixel / 8);
    const std::uint64_t padded_row = (row_length + 3) / 4 * 4;
    const std::uint64_t file_size = pixel_offset + padded_row * static_cast<unsigned>(height);
    if (file_size > MAX_FILE_SIZE)
        return false;
    // With height 0 the row length may not fit a 32-bit size_t, but no row
    // is ever copied then.
    layout = {bits_per_pixel, pixel_offset, static_cast<std::size_t>(row_length),
              static_cast<std::size_t>(padded_row - row_length),
              static_cast<std::uint32_t>(file_size)};
    return true;
}

// Result: the end of the headers.
unsigned char *put_headers(unsigned char *out, const BMP_LAYOUT &layout, int width, int height)
{
    out[0] = 'B';
    out[1] = 'M';
    write_long_le_buf(out + 2, layout.file_size);
    write_long_le_buf(out + 6, 0); // reserved
    write_long_le_buf(out + 10, layout.pixel_offset);
    write_long_le_buf(out + 14, 40); // size of the information header
    write_long_le_buf(out + 18, static_cast<std::uint32_t>(width));
    write_long_le_buf(out + 22, static_cast<std::uint32_t>(height)); // positive: bottom-up
    write_short_le_buf(out + 26, 1);                                 // planes
    write_short_le_buf(out + 28, layout.bits_per_pixel);
    // Compression, image size, resolutions, colours: all 0.
    std::memset(out + 30, 0, HEADERS_SIZE - 30);
    return out + HEADERS_SIZE;
}

// Each component of an entry, scaled by mult, as the low 8 bits of the
// product.  Result: the end of the palette.
unsigned char *put_palette(unsigned char *out, const unsigned char *pal, int red, int green,
                           int blue, int mult)
{
    const auto scaled = [mult](unsigned char component) {
        // Unsigned arithmetic keeps the low 8 bits of any product, negative
        // factors included, without overflow.
        return static_cast<unsigned char>((component * static_cast<unsigned>(mult)) & 0xFFu);
    };
    for (std::uint32_t i = 0; i < PALETTE_ENTRIES; ++i) {
        const unsigned char *entry = pal + std::size_t{3} * i;
        *out++ = scaled(entry[blue]);
        *out++ = scaled(entry[green]);
        *out++ = scaled(entry[red]);
        *out++ = 0;
    }
    return out;
}

void put_rows(unsigned char *out, const BMP_LAYOUT &layout, int height, const unsigned char *data)
{
    if (layout.row_length == 0)
        return; // no padding either, and data may be null
    for (int row = height - 1; row >= 0; --row) {
        std::memcpy(out, data + static_cast<std::size_t>(row) * layout.row_length,
                    layout.row_length);
        out += layout.row_length;
        std::memset(out, 0, layout.padding);
        out += layout.padding;
    }
}

bool component_position_ok(int position)
{
    return position >= 0 && position <= 2;
}

} // namespace

std::uint64_t bmp_idx_size(int width, int height)
{
    BMP_LAYOUT layout{};
    return plan_layout(width, height, 8, IDX_PIXEL_OFFSET, layout) ? layout.file_size : 0;
}

std::uint64_t bmp_24b_size(int width, int height)
{
    BMP_LAYOUT layout{};
    return plan_layout(width, height, 24, RGB_PIXEL_OFFSET, layout) ? layout.file_size : 0;
}

BMP_STATUS encode_bmp_idx(unsigned char *buffer, std::size_t capacity, int width, int height,
                          const unsigned char *pal, const unsigned char *data, int red, int green,
                          int blue, int mult)
{
    BMP_LAYOUT layout{};
    if (!plan_layout(width, height, 8, IDX_PIXEL_OFFSET, layout) || !component_position_ok(red) ||
        !component_position_ok(green) || !component_position_ok(blue))
        return BMP_STATUS::INVALID_IMAGE;
    if (capacity < layout.file_size)
        return BMP_STATUS::BUFFER_TOO_SMALL;
    unsigned char *out = put_headers(buffer, layout, width, height);
    out = put_palette(out, pal, red, green, blue, mult);
    put_rows(out, layout, height, data);
    return BMP_STATUS::OK;
}

BMP_STATUS encode_bmp_24b(unsigned char *buffer, std::size_t capacity, int width, int height,
                          const unsigned char *data)
{
    BMP_LAYOUT layout{};
    if (!plan_layout(width, height, 24, RGB_PIXEL_OFFSET, layout))
        return BMP_STATUS::INVALID_IMAGE;
    if (capacity < layout.file_size)
        return BMP_STATUS::BUFFER_TOO_SMALL;
    put_rows(put_headers(buffer, layout, width, height), layout, height, data);
    return BMP_STATUS::OK;
}
