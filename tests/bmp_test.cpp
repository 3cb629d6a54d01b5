// The BMP encoders, checked by an independent decoder and byte by byte, the
// file writers around them, the palette reader and the bit helpers.
#include "archive_builder.h"
#include "quillmar_common.h"
#include "test_support.h"

#include <gtest/gtest.h>

#ifdef PAIRRIP_HAVE_STB
#include <stb/stb_image.h>
#endif

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <sys/resource.h>

namespace
{

// Deterministic bytes that differ from pixel to pixel and row to row.
std::vector<unsigned char> pattern(std::size_t size, unsigned seed)
{
    std::vector<unsigned char> bytes(size);
    // The last term keeps the pattern from repeating after 256 bytes: index 256 gives 352 more
    // than index 0, which is 96 more modulo 256. With seed 7, index 0 holds 707 & 0xFF = 195 and
    // index 8 holds (296 + 707 + 11) & 0xFF = 246.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>((i * 37 + seed * 101 + (i >> 3) * 11) & 0xFF);
    return bytes;
}

std::string as_string(const unsigned char *bytes, std::size_t size)
{
    // The explicit size keeps zero bytes, which headers and padding are full of; a string built
    // from the pointer alone would end at the first one.
    return std::string(reinterpret_cast<const char *>(bytes), size);
}

// The whole file of an image, "" (with a failure) when it does not encode.
std::string encoded_idx(int width, int height, const unsigned char *pal, const unsigned char *data,
                        int red = 0, int green = 1, int blue = 2, int mult = 1)
{
    // The buffer has exactly the size that bmp_idx_size reports, so the encoder succeeds only if
    // it needs no more than that.
    std::vector<unsigned char> file(bmp_idx_size(width, height));
    const BMP_STATUS status =
        encode_bmp_idx(file.data(), file.size(), width, height, pal, data, red, green, blue, mult);
    if (status != BMP_STATUS::OK) {
        // ADD_FAILURE rather than FAIL, because FAIL returns without a value and this function
        // must return a string. The test goes on with "", which its next check of size or
        // dimensions rejects.
        ADD_FAILURE() << "status " << static_cast<int>(status);
        return "";
    }
    return as_string(file.data(), file.size());
}

std::string encoded_24b(int width, int height, const unsigned char *data)
{
    std::vector<unsigned char> file(bmp_24b_size(width, height));
    const BMP_STATUS status = encode_bmp_24b(file.data(), file.size(), width, height, data);
    if (status != BMP_STATUS::OK) {
        ADD_FAILURE() << "status " << static_cast<int>(status);
        return "";
    }
    return as_string(file.data(), file.size());
}

// The zero dimensions are what a failed decode leaves behind, so callers compare width and height
// before they index rgb.
struct DECODED {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb; // top row first, 3 bytes a pixel
};

#ifdef PAIRRIP_HAVE_STB
constexpr bool HAVE_DECODER = true;

DECODED decode(const std::string &file)
{
    DECODED image;
    int channels = 0;
    // The last argument asks for three channels in red, green, blue order whatever the file
    // stores; the file's own channel count goes to channels, which is not used. Palette images
    // therefore come back as full colours too.
    unsigned char *pixels = stbi_load_from_memory(
        reinterpret_cast<const unsigned char *>(file.data()), static_cast<int>(file.size()),
        &image.width, &image.height, &channels, 3);
    if (!pixels) {
        ADD_FAILURE() << "stb_image: " << stbi_failure_reason();
        return image;
    }
    // The product starts with a size_t, so it is not computed in int. The pixels are copied here
    // because the buffer belongs to stb_image and is freed next.
    image.rgb.assign(pixels, pixels + std::size_t{3} * image.width * image.height);
    stbi_image_free(pixels);
    return image;
}
#else
constexpr bool HAVE_DECODER = false;

// Keeps the tests that decode compiling without the library. They leave through REQUIRE_DECODER
// first, so reaching this function is a failure in itself.
DECODED decode(const std::string &)
{
    ADD_FAILURE() << "built without stb_image";
    return {};
}
#endif

// Leaves a test that decodes images when the tests were built without
// stb_image: skipped, but failed under CI, so that the check is never lost
// unnoticed.
#define REQUIRE_DECODER()                                                                          \
    do {                                                                                           \
        if (!HAVE_DECODER) {                                                                       \
            if (under_ci())                                                                        \
                FAIL() << "needs libstb-dev (stb_image), which CI must have";                      \
            GTEST_SKIP() << "needs libstb-dev (stb_image)";                                        \
        }                                                                                          \
    } while (false)

struct SIZE_CASE {
    int width;
    int height;
};
// Rows that need 3, 2, 1 and no padding bytes, in both encoders.
const SIZE_CASE DECODER_SIZES[] = {{1, 1}, {1, 3}, {2, 2}, {3, 2}, {4, 3}, {5, 4}, {7, 1}};

// Checks the path from pixel to colour through the palette: a pixel byte selects a 3-byte entry,
// red, green and blue say at which position of the entry each component lies, and mult scales it.
// The decoder knows nothing of those arguments, so the test repeats the lookup and compares the
// results.
TEST(BmpEncoder, IndexedImagesDecodeToTheirPaletteColours)
{
    REQUIRE_DECODER();
    struct PALETTE_CASE {
        int red, green, blue, mult;
    };
    const PALETTE_CASE palettes[] = {{0, 1, 2, 1}, {2, 0, 1, 1}, {1, 2, 0, 4}};
    const std::vector<unsigned char> pal = pattern(768, 7);
    for (const SIZE_CASE &size : DECODER_SIZES) {
        for (const PALETTE_CASE &p : palettes) {
            SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " red at "
                                            << p.red << ", mult " << p.mult);
            const auto pixel_count = static_cast<std::size_t>(size.width) * size.height;
            const std::vector<unsigned char> data = pattern(pixel_count, 3);
            const DECODED image = decode(encoded_idx(size.width, size.height, pal.data(),
                                                     data.data(), p.red, p.green, p.blue, p.mult));
            // These assertions stop the test after a failed decode, before the loop would index an
            // empty rgb.
            ASSERT_EQ(image.width, size.width);
            ASSERT_EQ(image.height, size.height);
            for (std::size_t i = 0; i < pixel_count; ++i) {
                const unsigned char *entry = &pal[3 * std::size_t{data[i]}];
                const auto scaled = [&](int position) {
                    // Only the low 8 bits of the product count, as in the stored palette. In the
                    // case {1, 2, 0, 4} the first pixel is 47, its entry is 223, 4, 41, and the
                    // expected colour is red 4 * 4 = 16, green 41 * 4 = 164 and blue 892 & 0xFF =
                    // 124.
                    return static_cast<unsigned char>(entry[position] * p.mult);
                };
                ASSERT_EQ(image.rgb[3 * i + 0], scaled(p.red)) << "pixel " << i;
                ASSERT_EQ(image.rgb[3 * i + 1], scaled(p.green)) << "pixel " << i;
                ASSERT_EQ(image.rgb[3 * i + 2], scaled(p.blue)) << "pixel " << i;
            }
        }
    }
}

TEST(BmpEncoder, ColourImagesDecodeToTheirPixels)
{
    REQUIRE_DECODER();
    for (const SIZE_CASE &size : DECODER_SIZES) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        const auto pixel_count = static_cast<std::size_t>(size.width) * size.height;
        // The source rows follow each other without padding, 3 bytes a pixel; padding exists only
        // in the file. At width 1 a row of 3 bytes gets one more, at width 2 two, at width 3 three
        // and at width 4 none. A slip in that step would shift the rows against each other and
        // show in the loop below.
        const std::vector<unsigned char> data = pattern(3 * pixel_count, 5);
        const DECODED image = decode(encoded_24b(size.width, size.height, data.data()));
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

TEST(BmpEncoder, FileSizes)
{
    struct CASE {
        int width, height;
        std::uint64_t idx, rgb; // 0: invalid
    };
    // An indexed file has 54 header bytes, 1024 palette bytes and its padded rows, a 24-bit file
    // only headers and rows: 3x2 gives 1078 + 2 * 4 = 1086 and 54 + 2 * 12 = 78. INT_MAX by 0 is
    // valid although rounding that width up to a multiple of 4 overflows an int. For width
    // 1431655746 the 24-bit row is 4294967238 bytes, padded to 4294967240, and the file has
    // 4294967294; one pixel more gives 4294967298, past the 32-bit maximum of 4294967295.
    const CASE cases[] = {
        {0, 0, 1078, 54},
        {1, 1, 1082, 58},
        {3, 2, 1086, 78}, // rows of 3 and 9 bytes padded to 4 and 12
        {4, 3, 1090, 90},
        {5, 1, 1086, 70},
        {INT_MAX, 0, 1078, 54}, // no rows, however wide
        {0, INT_MAX, 1078, 54},
        {-1, 1, 0, 0},
        {1, -1, 0, 0},
        {INT_MIN, 0, 0, 0},
        // The largest files that the 32-bit size field can say, and one row
        // or pixel more.
        {1431655746, 1, 1431656826, 4294967294u},
        {1431655747, 1, 1431656826, 0},
        {65536, 65535, 4294902838u, 0},
        // 65536 x 65536 + 1078 in 32 bits wraps to a small size.
        {65536, 65536, 0, 0},
        {40000, 40000, 1600001078, 0},
    };
    for (const CASE &c : cases) {
        EXPECT_EQ(bmp_idx_size(c.width, c.height), c.idx) << c.width << "x" << c.height;
        EXPECT_EQ(bmp_24b_size(c.width, c.height), c.rgb) << c.width << "x" << c.height;
    }
}

std::uint32_t field32(const std::string &file, std::size_t offset)
{
    // The caller must make sure that four bytes exist at offset. The cast makes the comparisons
    // unsigned, which sizes from 2 GiB up would need.
    return static_cast<std::uint32_t>(
        read_long_le_buf(reinterpret_cast<const unsigned char *>(file.data() + offset)));
}

std::uint16_t field16(const std::string &file, std::size_t offset)
{
    return read_short_le_buf(reinterpret_cast<const unsigned char *>(file.data() + offset));
}

// The header fields that both encoders share, after "BM".
void expect_headers(const std::string &file, std::uint32_t pixel_offset, int width, int height,
                    int bits)
{
    // The last field read below starts at 50 and ends at 54, so a shorter file must stop here. The
    // assertion leaves only this helper, not the calling test, which is why the callers assert the
    // file size themselves before they call it.
    ASSERT_GE(file.size(), 54u);
    EXPECT_EQ(file.substr(0, 2), "BM");
    EXPECT_EQ(field32(file, 2), file.size()) << "file size field";
    EXPECT_EQ(field32(file, 6), 0u);
    EXPECT_EQ(field32(file, 10), pixel_offset);
    // The size of the second header: it follows the 14 bytes of the file header, and 14 + 40 gives
    // the 54 at which a palette or the pixels begin.
    EXPECT_EQ(field32(file, 14), 40u);
    EXPECT_EQ(field32(file, 18), static_cast<std::uint32_t>(width));
    // A positive height means that the rows are stored from the bottom up, the order that the
    // layout tests expect.
    EXPECT_EQ(field32(file, 22), static_cast<std::uint32_t>(height));
    EXPECT_EQ(field16(file, 26), 1u);
    EXPECT_EQ(field16(file, 28), bits);
    // Compression, image size, the two resolutions and the two colour counts. Zero is a legal
    // value for each in an uncompressed image, and a colour count of 0 stands for the full 256
    // entries at 8 bits.
    for (std::size_t offset = 30; offset < 54; offset += 4)
        EXPECT_EQ(field32(file, offset), 0u) << "field at " << offset;
}

// An image and the rows its file must end with.
struct LAYOUT_CASE {
    int width, height;
    std::string data; // empty: a null pointer
    std::string rows;
};

const unsigned char *data_of(const LAYOUT_CASE &c)
{
    // data() of an empty string is not null, so the null pointer has to be made here. It shows
    // that an image without pixels encodes without any pixel source.
    return c.data.empty() ? nullptr : reinterpret_cast<const unsigned char *>(c.data.data());
}

TEST(BmpEncoder, IndexedFileLayout)
{
    // Expected rows that contain zero bytes are built with an explicit length, since a plain
    // literal would be cut at its first \0. In the 3x2 case the source rows 1 2 3 and 4 5 6 come
    // out as 4 5 6 0 and then 1 2 3 0.
    const LAYOUT_CASE cases[] = {
        // Bottom row first, each padded with zero bytes to a multiple of 4.
        {3, 2, "\x01\x02\x03\x04\x05\x06", std::string("\x04\x05\x06\0\x01\x02\x03\0", 8)},
        {1, 3, "\x01\x02\x03", std::string("\x03\0\0\0\x02\0\0\0\x01\0\0\0", 12)},
        {2, 1, "\x01\x02", std::string("\x01\x02\0\0", 4)},
        {4, 1, "\x09\x08\x07\x06", "\x09\x08\x07\x06"},
        {5, 0, "", ""},
        {0, 2, "", ""},
    };
    const std::vector<unsigned char> pal = pattern(768, 1);
    for (const LAYOUT_CASE &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const std::string file = encoded_idx(c.width, c.height, pal.data(), data_of(c));
        // Must hold before the rest: substr throws when its start lies past the end, as it would
        // for the "" of a failed encoding.
        ASSERT_EQ(file.size(), 1078 + c.rows.size());
        expect_headers(file, 1078, c.width, c.height, 8);
        EXPECT_EQ(file.substr(1078), c.rows);
    }
}

TEST(BmpEncoder, PaletteEntriesAreBlueGreenRedZeroScaledToTheirLowBits)
{
    struct CASE {
        unsigned char source[3];
        int red, green, blue, mult;
        unsigned char stored[4];
    };
    // Traced for the first case: 63 * 4 = 252 is red, 0 is green and 32 * 4 = 128 is blue, stored
    // as 128, 0, 252, 0. Products wrap instead of saturating, so in the second case 64 * 4 becomes
    // 0 and 255 * 4 = 1020 becomes 252. A mult of -1 turns 1, 2, 3 into 255, 254, 253. The
    // components may also share one position, as with 1, 1, 1.
    const CASE cases[] = {
        {{63, 0, 32}, 0, 1, 2, 4, {128, 0, 252, 0}},  {{64, 1, 255}, 0, 1, 2, 4, {252, 4, 0, 0}},
        {{10, 20, 30}, 2, 0, 1, 1, {20, 10, 30, 0}},  {{10, 20, 30}, 1, 1, 1, 1, {20, 20, 20, 0}},
        {{1, 2, 3}, 0, 1, 2, -1, {253, 254, 255, 0}}, {{200, 0, 0}, 0, 1, 2, 0, {0, 0, 0, 0}},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.source[0]} << "," << int{c.source[1]} << ","
                                        << int{c.source[2]} << " mult " << c.mult);
        std::vector<unsigned char> pal(768, 0);
        // Entry 255 starts at byte 765 of the source and at 54 + 1020 = 1074 in the file. Using
        // the last one shows that the conversion covers all 256 entries and steps by 3 bytes on
        // one side and by 4 on the other.
        std::copy(c.source, c.source + 3, pal.begin() + 3 * 255); // the last entry
        // A 0x0 image consists of headers and palette alone, 1078 bytes, so no pixels are needed
        // and the file ends with the entry under test.
        const std::string file =
            encoded_idx(0, 0, pal.data(), nullptr, c.red, c.green, c.blue, c.mult);
        ASSERT_EQ(file.size(), 1078u);
        EXPECT_EQ(file.substr(54 + 4 * 255, 4), as_string(c.stored, 4));
        EXPECT_EQ(file.substr(54, 4 * 255), std::string(4 * 255, '\0')) << "the other entries";
    }
}

TEST(BmpEncoder, ColourFileLayout)
{
    const std::vector<unsigned char> four_wide = pattern(12, 2);
    // The pixel bytes are expected unchanged, since the source already has the file's component
    // order. Only the row order and the padding differ: 1x2 turns rows 1 2 3 and 4 5 6 into 4 5 6
    // 0 and 1 2 3 0, and a row of 12 bytes at width 4 gets no padding.
    const LAYOUT_CASE cases[] = {
        {1, 2, "\x01\x02\x03\x04\x05\x06", std::string("\x04\x05\x06\0\x01\x02\x03\0", 8)},
        {2, 1, "\x01\x02\x03\x04\x05\x06", std::string("\x01\x02\x03\x04\x05\x06\0\0", 8)},
        {3, 1, "\x01\x02\x03\x04\x05\x06\x07\x08\x09",
         std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\0\0\0", 12)},
        {4, 1, as_string(four_wide.data(), 12), as_string(four_wide.data(), 12)},
        {3, 0, "", ""},
        {0, 3, "", ""},
    };
    for (const LAYOUT_CASE &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const std::string file = encoded_24b(c.width, c.height, data_of(c));
        ASSERT_EQ(file.size(), 54 + c.rows.size());
        expect_headers(file, 54, c.width, c.height, 24);
        EXPECT_EQ(file.substr(54), c.rows);
    }
}

// The arguments of either encoder or writer but the buffer or file and the
// bytes of palette and pixels.
struct IMAGE_ARGS {
    int bits; // 8 or 24
    int width, height;
    int red, green, blue; // 8-bit only
};

// Invalid in each way, for both the encoders and the writers.
const IMAGE_ARGS INVALID_IMAGES[] = {
    {8, -1, 1, 0, 1, 2},
    {8, 1, -1, 0, 1, 2},
    {8, 1, 1, 3, 1, 2},
    {8, 1, 1, 0, -1, 2},
    {8, 1, 1, 0, 1, 9},
    {24, -5, 1, 0, 1, 2},
    // 3 x 40000 x 40000 bytes would not fit the 32-bit file size field, and
    // a size computed in 32 bits would wrap to a small one.
    {24, 40000, 40000, 0, 1, 2},
    {8, 65536, 65536, 0, 1, 2},
};

std::string describe(const IMAGE_ARGS &image)
{
    return std::to_string(image.bits) + "-bit " + std::to_string(image.width) + "x" +
           std::to_string(image.height) + ", components at " + std::to_string(image.red) + " " +
           std::to_string(image.green) + " " + std::to_string(image.blue);
}

// Palette and pixels both from source.
BMP_STATUS encode_image(const IMAGE_ARGS &image, unsigned char *buffer, std::size_t capacity,
                        const unsigned char *source)
{
    // For a valid 8-bit image, source must hold the 768 palette bytes, from which the pixels are
    // read as well. The huge entries of INVALID_IMAGES can be passed with a small source because
    // they have to be refused before any pixel is read.
    if (image.bits == 8)
        return encode_bmp_idx(buffer, capacity, image.width, image.height, source, source,
                              image.red, image.green, image.blue, 1);
    return encode_bmp_24b(buffer, capacity, image.width, image.height, source);
}

void write_image(const char *fname, const IMAGE_ARGS &image, const unsigned char *source)
{
    // Passes the same arguments as encode_image, mult 1 included, so that a written file can be
    // compared with the encoder's buffer byte for byte.
    if (image.bits == 8)
        write_bmp_idx(fname, image.width, image.height, source, source, image.red, image.green,
                      image.blue, 1);
    else
        write_bmp_24b(fname, image.width, image.height, source);
}

TEST(BmpEncoder, InvalidImagesAndSmallBuffersLeaveTheBufferAlone)
{
    struct CASE {
        IMAGE_ARGS image;
        std::size_t size; // of the file, 0 for an invalid image
    };
    // The two valid images bring their exact file sizes, from which the capacities around the
    // limit are derived; the invalid ones get 0 and are tried with no room and with plenty.
    std::vector<CASE> cases = {{{8, 3, 2, 0, 1, 2}, 1086}, {{24, 3, 2, 0, 1, 2}, 78}};
    for (const IMAGE_ARGS &image : INVALID_IMAGES)
        cases.push_back({image, 0});
    constexpr std::size_t BUFFER_SIZE = 2048;
    const std::vector<unsigned char> source = pattern(BUFFER_SIZE, 4);
    for (const CASE &c : cases) {
        std::vector<std::size_t> capacities = {0, BUFFER_SIZE};
        // One byte too few and an exact fit, the two sides of the limit: for the 3x2 indexed image
        // 1085 must fail and 1086 must succeed.
        if (c.size != 0)
            capacities.insert(capacities.end(), {c.size - 1, c.size});
        for (const std::size_t capacity : capacities) {
            SCOPED_TRACE(describe(c.image) + ", capacity " + std::to_string(capacity));
            // The vector has its full size whatever capacity is passed on, so a write past the
            // stated capacity lands in bytes that the test can inspect. 0xEE marks them as
            // untouched.
            std::vector<unsigned char> buffer(BUFFER_SIZE, 0xEE);
            // Without capacity no buffer at all: nothing may be touched.
            const BMP_STATUS status = encode_image(c.image, capacity == 0 ? nullptr : buffer.data(),
                                                   capacity, source.data());
            // An invalid image is reported as such even at capacity 0, so the check of the image
            // takes precedence over the check of the room.
            const BMP_STATUS expected = c.size == 0          ? BMP_STATUS::INVALID_IMAGE
                                        : capacity >= c.size ? BMP_STATUS::OK
                                                             : BMP_STATUS::BUFFER_TOO_SMALL;
            EXPECT_EQ(status, expected);
            // After a failure the whole buffer must still be 0xEE, with no partial header. After
            // success only the rest is checked: at capacity 2048 the 1086-byte file leaves 962
            // bytes that must be untouched.
            const std::size_t written = status == BMP_STATUS::OK ? c.size : 0;
            EXPECT_TRUE(std::all_of(buffer.begin() + static_cast<long>(written), buffer.end(),
                                    [](unsigned char b) { return b == 0xEE; }))
                << "bytes past the " << written << " of the file";
        }
    }
}

TEST(BmpWriter, WritesTheEncodersBytesOverAnOlderFile)
{
    const TEMP_DIR dir;
    const std::string path = dir.path + "/image.bmp";
    const std::vector<unsigned char> source = pattern(768, 6);
    for (const IMAGE_ARGS &image : {IMAGE_ARGS{8, 5, 3, 2, 0, 1}, IMAGE_ARGS{24, 5, 3, 0, 1, 2}}) {
        SCOPED_TRACE(describe(image));
        std::vector<unsigned char> expected(image.bits == 8 ? bmp_idx_size(5, 3)
                                                            : bmp_24b_size(5, 3));
        ASSERT_EQ(encode_image(image, expected.data(), expected.size(), source.data()),
                  BMP_STATUS::OK);
        // The images take 1078 + 3 * 8 = 1102 and 54 + 3 * 16 = 102 bytes. If the writer did not
        // truncate the file, the old x bytes would remain behind them and the comparison would
        // fail.
        write_bytes(path, std::string(4000, 'x')); // longer than the image
        write_image(path.c_str(), image, source.data());
        EXPECT_EQ(read_bytes(path), as_string(expected.data(), expected.size()));
    }
}

// In the child of a death test: standard output to the file out, writes
// limited to file_size_limit bytes and the address space to
// address_space_limit bytes when they are not 0, then write().
template <typename WRITE>
void write_redirected(const std::string &out, WRITE write, unsigned long file_size_limit,
                      unsigned long address_space_limit)
{
    // The status 99 differs from the 1 that the death tests expect, so a failed redirection cannot
    // pass for the abort under test.
    if (!std::freopen(out.c_str(), "w", stdout))
        std::_Exit(99);
    if (file_size_limit != 0) {
        // By default this signal kills the process when a write exceeds the limit. Ignored, it
        // lets the write fail with an error, and the writer gets to print its message and exit.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{file_size_limit, file_size_limit};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (address_space_limit != 0) {
        const rlimit limit{address_space_limit, address_space_limit};
        setrlimit(RLIMIT_AS, &limit);
    }
    // Expected to end the process. If it returns, the death test counts that as a failure.
    write();
}

// Runs write in a child that must end with exit status 1.  Result: what it
// printed.
template <typename WRITE>
std::string output_of_failing_write( // NOLINT(readability-function-size): one child's whole story
    const std::string &dir, WRITE write, unsigned long file_size_limit = 0,
    unsigned long address_space_limit = 0)
{
    const std::string out = dir + "/stdout";
    // The child has its own memory, so its output can reach the test only through a file.
    // EXPECT_EXIT waits for the child, after which the file can be read. The empty pattern accepts
    // anything on standard error. Each run opens the file with "w", so the result holds the output
    // of one child only.
    EXPECT_EXIT(write_redirected(out, write, file_size_limit, address_space_limit),
                testing::ExitedWithCode(1), "");
    return read_bytes(out);
}

TEST(BmpWriterDeathTest, InvalidImagesAbortBeforeCreatingTheFile)
{
    const TEMP_DIR dir;
    const std::string path = dir.path + "/bad.bmp";
    const std::vector<unsigned char> pal(768, 0);
    const std::string message = "\nInvalid image for file " + path + ". Aborting.\n";
    for (const IMAGE_ARGS &image : INVALID_IMAGES)
        EXPECT_EQ(output_of_failing_write(dir.path,
                                          [&] { write_image(path.c_str(), image, pal.data()); }),
                  message)
            << describe(image);
    // The listing shows what the message cannot: no bad.bmp was left behind by any of the runs,
    // only the redirected output.
    EXPECT_EQ(list_dir(dir.path), (std::set<std::string>{"stdout"}));
}

TEST(BmpWriterDeathTest, FilesThatCannotBeCreatedOrWrittenAbort)
{
    const TEMP_DIR dir;
    const std::string missing = dir.path + "/no/such/dir.bmp";
    const std::vector<unsigned char> pixels(3 * 64 * 64, 1);
    const std::vector<unsigned char> pal(768, 0);
    // The 1x1 image is valid, so the run gets past the check of the image and fails on the
    // directory that does not exist.
    EXPECT_EQ(output_of_failing_write(dir.path,
                                      [&] { write_bmp_24b(missing.c_str(), 1, 1, pixels.data()); }),
              "\nCan't open file " + missing + ". Aborting.\n");
    EXPECT_EQ(output_of_failing_write(dir.path,
                                      [&] {
                                          write_bmp_idx(missing.c_str(), 1, 1, pal.data(),
                                                        pixels.data(), 0, 1, 2, 1);
                                      }),
              "\nCan't open file " + missing + ". Aborting.\n");
    // The 64x64 image takes 54 + 64 * 192 = 12342 bytes, well over the limit of 2000, so the file
    // can be created but not completed.
    const std::string full = dir.path + "/full.bmp";
    EXPECT_EQ(output_of_failing_write(
                  dir.path, [&] { write_bmp_24b(full.c_str(), 64, 64, pixels.data()); }, 2000),
              "\nCan't write file " + full + ". Aborting.\n");
}

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with this macro, Clang through __has_feature.
#define PAIRRIP_TESTS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The query stands in an #if of its own because a preprocessor without __has_feature could not
// parse the call, even behind a defined() in the same condition.
#define PAIRRIP_TESTS_ASAN 1
#endif
#endif

TEST(BmpWriterDeathTest, AFileTooLargeForMemoryIsAWriteError)
{
#ifdef PAIRRIP_TESTS_ASAN
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#else
    const TEMP_DIR dir;
    const std::string path = dir.path + "/huge.bmp";
    // A valid image of nearly 4 GiB under a 2 GiB address space: the buffer
    // cannot be had, and the pixels (far fewer than the image needs) are
    // never read.
    const std::vector<unsigned char> pal(768, 0);
    // The file would have 65536 * 65535 + 1078 = 4294902838 bytes, which still fits the size
    // field, so the image counts as valid. The file size limit is 0, meaning none, which leaves
    // the 2147483648 bytes of address space as the cause of the failure. The 768 palette bytes
    // double as the pixel pointer.
    EXPECT_EQ(
        output_of_failing_write(
            dir.path,
            [&] { write_bmp_idx(path.c_str(), 65536, 65535, pal.data(), pal.data(), 0, 1, 2, 1); },
            0, 2ul << 30),
        "\nCan't write file " + path + ". Aborting.\n");
#endif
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
    // The results are 0 when all 3 * colors bytes were read, 1 when there is no file and 2 when it
    // ends early. A short file still delivers what it has: 500 of the 768 bytes are copied along
    // with the result 2.
    const CASE cases[] = {
        {"exactly 256 entries", 768, true, 256, 0, 768}, {"a longer file", 800, true, 256, 0, 768},
        {"a shorter file", 500, true, 256, 2, 500},      {"an empty file", 0, true, 16, 2, 0},
        {"no entries wanted", 10, true, 0, 0, 0},        {"a missing file", 0, false, 256, 1, 0},
    };
    const TEMP_DIR dir;
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has a file name of its own, so the missing file is not supplied by an earlier
        // case.
        const std::string path = dir.path + "/" + c.what;
        const std::vector<unsigned char> content = pattern(c.file_size, 9);
        if (c.exists)
            write_bytes(path, std::string(content.begin(), content.end()));
        // The 16 extra bytes catch a read that goes too far, and give the case without colours a
        // buffer to check. For the file of 800 bytes the buffer has 784, of which the last 16 must
        // keep 0xEE.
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
    // Positions outside 0 to 7 give 0 rather than an undefined shift.
    EXPECT_EQ(nth_bit(128, 8), 0);
    EXPECT_EQ(nth_bit(128, -1), 0);
    EXPECT_EQ(nth_bit(0xFF, 100), 0);
    // Bit 0 is the lowest. 0xA5 is 10100101 in binary, so n = 0, 2, 5 and 7 give 1 and the others
    // 0.
    for (int n = 0; n < 8; ++n) {
        EXPECT_EQ(nth_bit(0xA5, n), (0xA5 >> n) & 1) << n;
        EXPECT_EQ(nth_bit(static_cast<unsigned char>(1u << n), n), 1) << n;
    }
}

TEST(BitHelpers, BitsOfABigEndianWord)
{
    // Only the lowest and the highest bit are set. This pattern looks the same when the bits are
    // counted from the other end, so the uneven bytes below are needed to settle the direction.
    const unsigned char word[] = {0x80, 0x00, 0x00, 0x01};
    for (int n = 0; n < 32; ++n)
        EXPECT_EQ(nth_bit_fourbytes(word, n), n == 0 || n == 31 ? 1 : 0) << n;
    // Bit n lies in byte 3 - n / 8 at position n % 8. For n = 10 that is byte 2, position 2, the
    // one bit set in 0x04; for n = 17 it is byte 1, position 1, set in 0x02.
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
