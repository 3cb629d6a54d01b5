// Writing uncompressed Windows BMP images, 8-bit with a palette and 24-bit.
//
// File layout, all numbers little-endian: a 14-byte file header ("BM", file
// size, two reserved 16-bit fields, offset of the pixel rows), a 40-byte
// information header, for 8-bit images a palette of 256 entries of blue,
// green, red, 0, and the pixel rows from the bottom row up, each padded with
// zero bytes to a multiple of 4.
#include "quillmar_common.h"

#include <cstdlib>

namespace
{

constexpr std::uint32_t HEADERS_SIZE = 14 + 40;
constexpr std::uint32_t PALETTE_ENTRIES = 256;
constexpr std::uint32_t PALETTE_SIZE = PALETTE_ENTRIES * 4;
constexpr std::uint64_t MAX_FILE_SIZE = 0xFFFFFFFFu;

struct BMP_LAYOUT {
    std::uint16_t bits_per_pixel;
    std::uint32_t pixel_offset; // where the rows start: the headers and the palette
    std::size_t row_length;     // bytes of one source row
    std::size_t padding;        // zero bytes after each row in the file
    std::uint32_t file_size;
};

[[noreturn]] void abort_image(const char *format, const char *fname)
{
    std::printf(format, fname);
    std::exit(1);
}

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
    layout = {bits_per_pixel, pixel_offset, static_cast<std::size_t>(row_length),
              static_cast<std::size_t>(padded_row - row_length),
              static_cast<std::uint32_t>(file_size)};
    return true;
}

void write_headers(std::FILE *fp, const BMP_LAYOUT &layout, int width, int height)
{
    std::fputs("BM", fp);
    write_long_le_file(fp, layout.file_size);
    write_long_le_file(fp, 0); // reserved
    write_long_le_file(fp, layout.pixel_offset);
    write_long_le_file(fp, 40); // size of the information header
    write_long_le_file(fp, static_cast<std::uint32_t>(width));
    write_long_le_file(fp, static_cast<std::uint32_t>(height)); // positive: bottom-up
    write_short_le_file(fp, 1);                                 // planes
    write_short_le_file(fp, layout.bits_per_pixel);
    for (int field = 0; field < 6; ++field) // compression, image size, resolutions, colours
        write_long_le_file(fp, 0);
}

// Each component of an entry, scaled by mult, as the low 8 bits of the product.
void write_palette(std::FILE *fp, const unsigned char *pal, int red, int green, int blue, int mult)
{
    const auto scaled = [mult](unsigned char component) {
        // Unsigned arithmetic keeps the low 8 bits of any product, negative
        // factors included, without overflow.
        return static_cast<unsigned char>((component * static_cast<unsigned>(mult)) & 0xFFu);
    };
    unsigned char entries[PALETTE_SIZE];
    for (std::uint32_t i = 0; i < PALETTE_ENTRIES; ++i) {
        const unsigned char *entry = pal + std::size_t{3} * i;
        entries[4 * i + 0] = scaled(entry[blue]);
        entries[4 * i + 1] = scaled(entry[green]);
        entries[4 * i + 2] = scaled(entry[red]);
        entries[4 * i + 3] = 0;
    }
    std::fwrite(entries, 1, sizeof entries, fp);
}

void write_rows(std::FILE *fp, const BMP_LAYOUT &layout, int height, const unsigned char *data)
{
    const unsigned char zeros[3] = {0, 0, 0};
    for (int row = height - 1; row >= 0; --row) {
        std::fwrite(data + static_cast<std::size_t>(row) * layout.row_length, 1, layout.row_length,
                    fp);
        std::fwrite(zeros, 1, layout.padding, fp);
    }
}

FILE_PTR create_image_file(const char *fname)
{
    FILE_PTR fp(std::fopen(fname, "wb"));
    if (!fp)
        abort_image("\nCan't open file %s. Aborting.\n", fname);
    return fp;
}

// A write error anywhere shows in the stream's error flag or in the close.
void finish_image_file(FILE_PTR fp, const char *fname)
{
    const bool failed = std::ferror(fp.get()) != 0;
    if (std::fclose(fp.release()) != 0 || failed)
        abort_image("\nCan't write file %s. Aborting.\n", fname);
}

bool component_position_ok(int position)
{
    return position >= 0 && position <= 2;
}

} // namespace

void write_bmp_idx(const char *fname, int width, int height, const unsigned char *pal,
                   const unsigned char *data, int red, int green, int blue, int mult)
{
    BMP_LAYOUT layout{};
    if (!plan_layout(width, height, 8, HEADERS_SIZE + PALETTE_SIZE, layout) ||
        !component_position_ok(red) || !component_position_ok(green) ||
        !component_position_ok(blue))
        abort_image("\nInvalid image for file %s. Aborting.\n", fname);
    FILE_PTR fp = create_image_file(fname);
    write_headers(fp.get(), layout, width, height);
    write_palette(fp.get(), pal, red, green, blue, mult);
    write_rows(fp.get(), layout, height, data);
    finish_image_file(std::move(fp), fname);
}

void write_bmp_24b(const char *fname, int width, int height, const unsigned char *data)
{
    BMP_LAYOUT layout{};
    if (!plan_layout(width, height, 24, HEADERS_SIZE, layout))
        abort_image("\nInvalid image for file %s. Aborting.\n", fname);
    FILE_PTR fp = create_image_file(fname);
    write_headers(fp.get(), layout, width, height);
    write_rows(fp.get(), layout, height, data);
    finish_image_file(std::move(fp), fname);
}
