// The BMP writers, checked by an independent decoder and byte by byte, the
// palette reader and the bit helpers.
#include "archive_builder.h"
#include "quillmar_common.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <stb/stb_image.h>

#include <csignal>

#include <sys/resource.h>

namespace
{

// Deterministic bytes that differ from pixel to pixel and row to row.
std::vector<unsigned char> pattern(std::size_t size, unsigned seed)
{
    std::vector<unsigned char> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>((i * 37 + seed * 101 + (i >> 3) * 11) & 0xFF);
    return bytes;
}

struct DECODED {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb; // top row first, 3 bytes a pixel
};

DECODED decode(const std::string &path)
{
    DECODED image;
    int channels = 0;
    unsigned char *pixels = stbi_load(path.c_str(), &image.width, &image.height, &channels, 3);
    if (!pixels) {
        ADD_FAILURE() << path << ": " << stbi_failure_reason();
        return image;
    }
    image.rgb.assign(pixels, pixels + std::size_t{3} * image.width * image.height);
    stbi_image_free(pixels);
    return image;
}

struct SIZE_CASE {
    int width;
    int height;
};
// Rows that need 3, 2, 1 and no padding bytes, in both writers.
const SIZE_CASE DECODER_SIZES[] = {{1, 1}, {1, 3}, {2, 2}, {3, 2}, {4, 3}, {5, 4}, {7, 1}};

TEST(BmpWriter, IndexedImagesDecodeToTheirPaletteColours)
{
    struct PALETTE_CASE {
        int red, green, blue, mult;
    };
    const PALETTE_CASE palettes[] = {{0, 1, 2, 1}, {2, 0, 1, 1}, {1, 2, 0, 4}};
    const TEMP_DIR dir;
    const std::string path = dir.path + "/idx.bmp";
    const std::vector<unsigned char> pal = pattern(768, 7);
    for (const SIZE_CASE &size : DECODER_SIZES) {
        for (const PALETTE_CASE &p : palettes) {
            SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " red at "
                                            << p.red << ", mult " << p.mult);
            const auto pixel_count = static_cast<std::size_t>(size.width * size.height);
            const std::vector<unsigned char> data = pattern(pixel_count, 3);
            write_bmp_idx(path.c_str(), size.width, size.height, pal.data(), data.data(), p.red,
                          p.green, p.blue, p.mult);
            const DECODED image = decode(path);
            ASSERT_EQ(image.width, size.width);
            ASSERT_EQ(image.height, size.height);
            for (std::size_t i = 0; i < pixel_count; ++i) {
                const unsigned char *entry = &pal[3 * std::size_t{data[i]}];
                const auto scaled = [&](int position) {
                    return static_cast<unsigned char>(entry[position] * p.mult);
                };
                ASSERT_EQ(image.rgb[3 * i + 0], scaled(p.red)) << "pixel " << i;
                ASSERT_EQ(image.rgb[3 * i + 1], scaled(p.green)) << "pixel " << i;
                ASSERT_EQ(image.rgb[3 * i + 2], scaled(p.blue)) << "pixel " << i;
            }
        }
    }
}

TEST(BmpWriter, ColourImagesDecodeToTheirPixels)
{
    const TEMP_DIR dir;
    const std::string path = dir.path + "/rgb.bmp";
    for (const SIZE_CASE &size : DECODER_SIZES) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        const auto pixel_count = static_cast<std::size_t>(size.width * size.height);
        const std::vector<unsigned char> data = pattern(3 * pixel_count, 5);
        write_bmp_24b(path.c_str(), size.width, size.height, data.data());
        const DECODED image = decode(path);
        ASSERT_EQ(image.width, size.width);
        ASSERT_EQ(image.height, size.height);
        for (std::size_t i = 0; i < pixel_count; ++i) {
            // The source is in the file's order, blue, green, red.
            ASSERT_EQ(image.rgb[3 * i + 0], data[3 * i + 2]) << "pixel " << i;
            ASSERT_EQ(image.rgb[3 * i + 1], data[3 * i + 1]) << "pixel " << i;
            ASSERT_EQ(image.rgb[3 * i + 2], data[3 * i + 0]) << "pixel " << i;
        }
    }
}

std::uint32_t field32(const std::string &file, std::size_t offset)
{
    return static_cast<std::uint32_t>(
        read_long_le_buf(reinterpret_cast<const unsigned char *>(file.data() + offset)));
}

std::uint16_t field16(const std::string &file, std::size_t offset)
{
    return read_short_le_buf(reinterpret_cast<const unsigned char *>(file.data() + offset));
}

// The header fields that both writers share, after "BM".
void expect_headers(const std::string &file, std::uint32_t pixel_offset, int width, int height,
                    int bits)
{
    ASSERT_GE(file.size(), 54u);
    EXPECT_EQ(file.substr(0, 2), "BM");
    EXPECT_EQ(field32(file, 2), file.size()) << "file size field";
    EXPECT_EQ(field32(file, 6), 0u);
    EXPECT_EQ(field32(file, 10), pixel_offset);
    EXPECT_EQ(field32(file, 14), 40u);
    EXPECT_EQ(field32(file, 18), static_cast<std::uint32_t>(width));
    EXPECT_EQ(field32(file, 22), static_cast<std::uint32_t>(height));
    EXPECT_EQ(field16(file, 26), 1u);
    EXPECT_EQ(field16(file, 28), bits);
    for (std::size_t offset = 30; offset < 54; offset += 4)
        EXPECT_EQ(field32(file, offset), 0u) << "field at " << offset;
}

TEST(BmpWriter, IndexedFileLayout)
{
    const TEMP_DIR dir;
    const std::string path = dir.path + "/a.bmp";
    const std::vector<unsigned char> pal = pattern(768, 1);
    const unsigned char data[] = {1, 2, 3, 4, 5, 6}; // 3 wide, 2 high
    write_bmp_idx(path.c_str(), 3, 2, pal.data(), data, 0, 1, 2, 1);
    const std::string file = read_bytes(path);
    ASSERT_EQ(file.size(), 1078u + 2 * 4);
    expect_headers(file, 1078, 3, 2, 8);
    EXPECT_EQ(file.substr(1078), std::string("\x04\x05\x06\0\x01\x02\x03\0", 8))
        << "bottom row first, each padded with one zero byte";

    const unsigned char four[] = {9, 8, 7, 6};
    write_bmp_idx(path.c_str(), 4, 1, pal.data(), four, 0, 1, 2, 1);
    EXPECT_EQ(read_bytes(path).substr(1078), "\x09\x08\x07\x06") << "no padding";

    write_bmp_idx(path.c_str(), 5, 0, pal.data(), nullptr, 0, 1, 2, 1);
    const std::string empty = read_bytes(path);
    EXPECT_EQ(empty.size(), 1078u);
    expect_headers(empty, 1078, 5, 0, 8);
}

TEST(BmpWriter, PaletteEntriesAreBlueGreenRedZeroScaledToTheirLowBits)
{
    struct CASE {
        unsigned char source[3];
        int red, green, blue, mult;
        unsigned char stored[4];
    };
    const CASE cases[] = {
        {{63, 0, 32}, 0, 1, 2, 4, {128, 0, 252, 0}},  {{64, 1, 255}, 0, 1, 2, 4, {252, 4, 0, 0}},
        {{10, 20, 30}, 2, 0, 1, 1, {20, 10, 30, 0}},  {{10, 20, 30}, 1, 1, 1, 1, {20, 20, 20, 0}},
        {{1, 2, 3}, 0, 1, 2, -1, {253, 254, 255, 0}}, {{200, 0, 0}, 0, 1, 2, 0, {0, 0, 0, 0}},
    };
    const TEMP_DIR dir;
    const std::string path = dir.path + "/p.bmp";
    for (const CASE &c : cases) {
        std::vector<unsigned char> pal(768, 0);
        std::copy(c.source, c.source + 3, pal.begin() + 3 * 255); // the last entry
        write_bmp_idx(path.c_str(), 0, 0, pal.data(), nullptr, c.red, c.green, c.blue, c.mult);
        const std::string file = read_bytes(path);
        ASSERT_EQ(file.size(), 1078u);
        EXPECT_EQ(file.substr(54 + 4 * 255, 4),
                  std::string(reinterpret_cast<const char *>(c.stored), 4))
            << int{c.source[0]} << "," << int{c.source[1]} << "," << int{c.source[2]} << " mult "
            << c.mult;
    }
}

TEST(BmpWriter, ColourFileLayout)
{
    const TEMP_DIR dir;
    const std::string path = dir.path + "/c.bmp";
    const unsigned char one_wide[] = {1, 2, 3, 4, 5, 6}; // 1 wide, 2 high
    write_bmp_24b(path.c_str(), 1, 2, one_wide);
    const std::string file = read_bytes(path);
    ASSERT_EQ(file.size(), 54u + 2 * 4);
    expect_headers(file, 54, 1, 2, 24);
    EXPECT_EQ(file.substr(54), std::string("\x04\x05\x06\0\x01\x02\x03\0", 8));

    const std::vector<unsigned char> four_wide = pattern(12, 2);
    write_bmp_24b(path.c_str(), 4, 1, four_wide.data());
    EXPECT_EQ(read_bytes(path).substr(54), std::string(four_wide.begin(), four_wide.end()));

    write_bmp_24b(path.c_str(), 3, 0, nullptr);
    const std::string empty = read_bytes(path);
    EXPECT_EQ(empty.size(), 54u);
    expect_headers(empty, 54, 3, 0, 24);
}

// In the child of a death test: standard output to the file out, writes
// limited to file_size_limit bytes when it is not 0, then write().
template <typename WRITE>
void write_redirected(const std::string &out, WRITE write, unsigned long file_size_limit)
{
    if (!std::freopen(out.c_str(), "w", stdout))
        std::_Exit(99);
    if (file_size_limit != 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{file_size_limit, file_size_limit};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    write();
}

// Runs write in a child that must end with exit status 1.  Result: what it
// printed.
template <typename WRITE>
std::string output_of_failing_write(const std::string &dir, WRITE write,
                                    unsigned long file_size_limit = 0)
{
    const std::string out = dir + "/stdout";
    EXPECT_EXIT(write_redirected(out, write, file_size_limit), testing::ExitedWithCode(1), "");
    return read_bytes(out);
}

TEST(BmpWriterDeathTest, InvalidImagesAbortBeforeCreatingTheFile)
{
    const TEMP_DIR dir;
    const std::string path = dir.path + "/bad.bmp";
    const char *fname = path.c_str();
    const std::vector<unsigned char> pal(768, 0);
    const unsigned char *p = pal.data();
    const std::string message = "\nInvalid image for file " + path + ". Aborting.\n";
    EXPECT_EQ(
        output_of_failing_write(dir.path, [&] { write_bmp_idx(fname, -1, 1, p, p, 0, 1, 2, 1); }),
        message);
    EXPECT_EQ(
        output_of_failing_write(dir.path, [&] { write_bmp_idx(fname, 1, -1, p, p, 0, 1, 2, 1); }),
        message);
    EXPECT_EQ(
        output_of_failing_write(dir.path, [&] { write_bmp_idx(fname, 1, 1, p, p, 3, 1, 2, 1); }),
        message);
    EXPECT_EQ(
        output_of_failing_write(dir.path, [&] { write_bmp_idx(fname, 1, 1, p, p, 0, -1, 2, 1); }),
        message);
    EXPECT_EQ(
        output_of_failing_write(dir.path, [&] { write_bmp_idx(fname, 1, 1, p, p, 0, 1, 9, 1); }),
        message);
    EXPECT_EQ(output_of_failing_write(dir.path, [&] { write_bmp_24b(fname, -5, 1, p); }), message);
    // 3 x 40000 x 40000 bytes would not fit the 32-bit file size field, and
    // a size computed in 32 bits would wrap to a small one.
    EXPECT_EQ(output_of_failing_write(dir.path, [&] { write_bmp_24b(fname, 40000, 40000, p); }),
              message);
    EXPECT_EQ(output_of_failing_write(
                  dir.path, [&] { write_bmp_idx(fname, 65536, 65536, p, p, 0, 1, 2, 1); }),
              message);
    EXPECT_EQ(list_dir(dir.path), (std::set<std::string>{"stdout"}));
}

TEST(BmpWriterDeathTest, FilesThatCannotBeCreatedOrWrittenAbort)
{
    const TEMP_DIR dir;
    const std::string missing = dir.path + "/no/such/dir.bmp";
    const std::vector<unsigned char> pixels(3 * 64 * 64, 1);
    const std::vector<unsigned char> pal(768, 0);
    EXPECT_EQ(output_of_failing_write(dir.path,
                                      [&] { write_bmp_24b(missing.c_str(), 1, 1, pixels.data()); }),
              "\nCan't open file " + missing + ". Aborting.\n");
    EXPECT_EQ(output_of_failing_write(dir.path,
                                      [&] {
                                          write_bmp_idx(missing.c_str(), 1, 1, pal.data(),
                                                        pixels.data(), 0, 1, 2, 1);
                                      }),
              "\nCan't open file " + missing + ". Aborting.\n");
    const std::string full = dir.path + "/full.bmp";
    EXPECT_EQ(output_of_failing_write(
                  dir.path, [&] { write_bmp_24b(full.c_str(), 64, 64, pixels.data()); }, 2000),
              "\nCan't write file " + full + ". Aborting.\n");
}

TEST(PaletteReader, ReadsTheFirstEntries)
{
    struct CASE {
        const char *what;
        std::size_t file_size; // 0 with exists false: no file
        bool exists;
        unsigned colors;
        int result;
        std::size_t bytes_copied;
    };
    const CASE cases[] = {
        {"exactly 256 entries", 768, true, 256, 0, 768}, {"a longer file", 800, true, 256, 0, 768},
        {"a shorter file", 500, true, 256, 2, 500},      {"an empty file", 0, true, 16, 2, 0},
        {"no entries wanted", 10, true, 0, 0, 0},        {"a missing file", 0, false, 256, 1, 0},
    };
    const TEMP_DIR dir;
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.path + "/" + c.what;
        const std::vector<unsigned char> content = pattern(c.file_size, 9);
        if (c.exists)
            write_bytes(path, std::string(content.begin(), content.end()));
        std::vector<unsigned char> palette(3 * std::size_t{c.colors} + 16, 0xEE);
        EXPECT_EQ(read_palette_rgb(palette.data(), path.c_str(), c.colors), c.result);
        EXPECT_TRUE(std::equal(content.begin(), content.begin() + static_cast<long>(c.bytes_copied),
                               palette.begin()));
        EXPECT_TRUE(std::all_of(palette.begin() + static_cast<long>(c.bytes_copied), palette.end(),
                                [](unsigned char b) { return b == 0xEE; }))
            << "nothing past the bytes read is touched";
    }
}

TEST(BitHelpers, BitsOfAByte)
{
    EXPECT_EQ(nth_bit(128, 7), 1);
    EXPECT_EQ(nth_bit(128, 6), 0);
    EXPECT_EQ(nth_bit(128, 8), 0);
    EXPECT_EQ(nth_bit(128, -1), 0);
    EXPECT_EQ(nth_bit(0xFF, 100), 0);
    for (int n = 0; n < 8; ++n) {
        EXPECT_EQ(nth_bit(0xA5, n), (0xA5 >> n) & 1) << n;
        EXPECT_EQ(nth_bit(static_cast<unsigned char>(1u << n), n), 1) << n;
    }
}

TEST(BitHelpers, BitsOfABigEndianWord)
{
    const unsigned char word[] = {0x80, 0x00, 0x00, 0x01};
    for (int n = 0; n < 32; ++n)
        EXPECT_EQ(nth_bit_fourbytes(word, n), n == 0 || n == 31 ? 1 : 0) << n;
    const unsigned char bytes[] = {0x01, 0x02, 0x04, 0x08};
    EXPECT_EQ(nth_bit_fourbytes(bytes, 3), 1);  // byte 3
    EXPECT_EQ(nth_bit_fourbytes(bytes, 10), 1); // byte 2
    EXPECT_EQ(nth_bit_fourbytes(bytes, 17), 1); // byte 1
    EXPECT_EQ(nth_bit_fourbytes(bytes, 24), 1); // byte 0
    // Out of range reads no byte at all: a null word is never touched.
    EXPECT_EQ(nth_bit_fourbytes(nullptr, 32), 0);
    EXPECT_EQ(nth_bit_fourbytes(nullptr, -1), 0);
}

} // namespace
