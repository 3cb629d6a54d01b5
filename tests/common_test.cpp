// The byte-order and file helpers of the common library.
#include "archive_builder.h"
#include "quillmar_common.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace
{

using BYTES = std::array<unsigned char, 4>;

// Four bytes and their three readings. The short reader uses the first two bytes only, so 00 00 00
// 80 gives it 0.
struct READ_CASE {
    BYTES bytes;
    std::uint16_t short_le;
    std::int32_t long_le;
    std::int32_t long_be;
};

TEST(ByteOrder, ReadersDecodeEachOrder)
{
    // The byte 0x80 stands once last and once first. As the top byte it sets the sign and gives
    // INT32_MIN, as the lowest it is 128, so a reader with the wrong order fails both cases.
    const READ_CASE cases[] = {
        {{0x01, 0x02, 0x03, 0x04}, 0x0201, 0x04030201, 0x01020304},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFF, -1, -1},
        {{0x00, 0x00, 0x00, 0x80}, 0x0000, INT32_MIN, 128},
        {{0x80, 0x00, 0x00, 0x00}, 0x0080, 128, INT32_MIN},
        {{0x00, 0x00, 0x00, 0x00}, 0, 0, 0},
    };
    for (const READ_CASE &c : cases) {
        EXPECT_EQ(read_short_le_buf(c.bytes.data()), c.short_le);
        EXPECT_EQ(read_long_le_buf(c.bytes.data()), c.long_le);
        EXPECT_EQ(read_long_be_buf(c.bytes.data()), c.long_be);
    }
    const unsigned char all_ones[] = {0xFF, 0xFF, 0xFF, 0xFF};
    // The reader returns a signed -1 here, and the cast to unsigned gives back all 32 bits.
    EXPECT_EQ(static_cast<std::uint32_t>(read_long_le_buf(all_ones)), 0xFFFFFFFFu);
}

struct WRITE_CASE {
    const char *writer;
    // One signature for every writer, so that a single loop can call them. The 16-bit writers are
    // wrapped to fit it.
    void (*write)(unsigned char *, std::uint32_t);
    std::uint32_t value;
    BYTES expected; // the guard bytes after the written ones must stay 0xEE
};

TEST(ByteOrder, WritersStoreExactlyTheirBytes)
{
    // The lambda captures nothing, as only such a lambda converts to a function pointer. Its cast
    // drops the high half: 0x12345678 becomes 0x5678, stored as 78 56.
    const auto short_le = [](unsigned char *b, std::uint32_t x) {
        write_short_le_buf(b, static_cast<std::uint16_t>(x));
    };
    const auto short_be = [](unsigned char *b, std::uint32_t x) {
        write_short_be_buf(b, static_cast<std::uint16_t>(x));
    };
    const WRITE_CASE cases[] = {
        {"short le", short_le, 258, {0x02, 0x01, 0xEE, 0xEE}},
        {"short be", short_be, 258, {0x01, 0x02, 0xEE, 0xEE}},
        {"short le, only low 16 bits", short_le, 0x12345678, {0x78, 0x56, 0xEE, 0xEE}},
        {"long le", write_long_le_buf, 0x04030201, {0x01, 0x02, 0x03, 0x04}},
        {"long be", write_long_be_buf, 0x04030201, {0x04, 0x03, 0x02, 0x01}},
        {"long le, all ones", write_long_le_buf, 0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const WRITE_CASE &c : cases) {
        // Two bytes longer than the longest write, so a writer that stores too much changes one of
        // the 0xEE bytes.
        unsigned char buffer[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
        c.write(buffer, c.value);
        // The extra parentheses keep the macro from taking the commas inside the braces as
        // separators of its arguments.
        EXPECT_EQ((BYTES{buffer[0], buffer[1], buffer[2], buffer[3]}), c.expected) << c.writer;
        EXPECT_EQ(buffer[4], 0xEE) << c.writer;
        EXPECT_EQ(buffer[5], 0xEE) << c.writer;
    }
}

TEST(ByteOrder, StreamWritersAndReadersRoundTrip)
{
    const FILE_PTR fp(std::tmpfile());
    ASSERT_TRUE(fp);
    write_short_le_file(fp.get(), 0xBEEF);
    write_long_le_file(fp.get(), 0x89ABCDEF);
    EXPECT_EQ(std::ftell(fp.get()), 6);
    // C requires a repositioning between writing to a stream and reading from it.
    std::rewind(fp.get());
    unsigned char bytes[6] = {};
    ASSERT_EQ(std::fread(bytes, 1, 6, fp.get()), 6u);
    EXPECT_EQ(read_short_le_buf(bytes), 0xBEEF);
    EXPECT_EQ(static_cast<std::uint32_t>(read_long_le_buf(bytes + 2)), 0x89ABCDEFu);
    std::rewind(fp.get());
    EXPECT_EQ(read_short_le_file(fp.get()), 0xBEEF);
    EXPECT_EQ(static_cast<std::uint32_t>(read_long_le_file(fp.get())), 0x89ABCDEFu);
}

TEST(ByteOrder, StreamReadersCountBytesPastTheEndAsZero)
{
    struct CASE {
        std::string content;
        std::uint16_t short_le;
        std::uint32_t long_le;
    };
    // Missing bytes take the high places: 01 02 03 reads as 0x00030201.
    const CASE cases[] = {
        {"", 0, 0},
        {"\x01", 0x0001, 0x00000001},
        {"\x01\x02\x03", 0x0201, 0x00030201},
    };
    for (const CASE &c : cases) {
        const FILE_PTR fp(std::tmpfile());
        ASSERT_TRUE(fp);
        std::fwrite(c.content.data(), 1, c.content.size(), fp.get());
        std::rewind(fp.get());
        EXPECT_EQ(read_short_le_file(fp.get()), c.short_le) << c.content.size();
        // The rewind also clears the end-of-file state that a short read leaves, so the second
        // reader starts afresh.
        std::rewind(fp.get());
        EXPECT_EQ(static_cast<std::uint32_t>(read_long_le_file(fp.get())), c.long_le)
            << c.content.size();
    }
}

TEST(FileHelpers, FileLengthByName)
{
    const TEMP_DIR dir;
    write_bytes(dir.path + "/empty", "");
    write_bytes(dir.path + "/five", "12345");
    // A missing file gives -1, which keeps it apart from an empty one with length 0.
    EXPECT_EQ(file_length((dir.path + "/missing").c_str()), -1);
    EXPECT_EQ(file_length((dir.path + "/empty").c_str()), 0);
    EXPECT_EQ(file_length((dir.path + "/five").c_str()), 5);
}

TEST(FileHelpers, FileLengthOpenedKeepsThePosition)
{
    EXPECT_EQ(file_length_opened(nullptr), -1);
    const FILE_PTR fp(std::tmpfile());
    ASSERT_TRUE(fp);
    std::fputs("0123456789", fp.get());
    // The position is moved off the end, so measuring by seeking there without going back would
    // show in the checks below.
    std::fseek(fp.get(), 4, SEEK_SET);
    EXPECT_EQ(file_length_opened(fp.get()), 10);
    EXPECT_EQ(std::ftell(fp.get()), 4);
    EXPECT_EQ(std::fgetc(fp.get()), '4');
}

TEST(FileHelpers, LengthsPastFourGibibytes)
{
    const TEMP_DIR dir;
    const std::string path = dir.path + "/sparse";
    write_bytes(path, "");
    // This is 5368709123. Cut to 32 bits it would be 1073741827, so a narrower length fails the
    // comparison.
    const std::uintmax_t length = (std::uintmax_t{5} << 30) + 3;
    std::filesystem::resize_file(path, length); // sparse: takes no disk
    EXPECT_EQ(file_length(path.c_str()), static_cast<std::int64_t>(length));
}

TEST(FileHelpers, FilenameFromPath)
{
    struct CASE {
        const char *path;
        const char *expected;
    };
    // A slash, where there is one, decides: "a/b\c" gives "b\c". A backslash separates only in a
    // path without slashes.
    const CASE cases[] = {
        {"name.dat", "name.dat"},
        {"dir/name.dat", "name.dat"},
        {"C:\\dir\\name", "name"},
        {"a\\b/c", "c"},
        {"a/b\\c", "b\\c"},
        {"dir/", ""},
        {"dir\\", ""},
        {"", ""},
    };
    for (const CASE &c : cases) {
        const char *result = filename_from_path(c.path);
        ASSERT_NE(result, nullptr) << c.path;
        EXPECT_STREQ(result, c.expected) << c.path;
        // A pointer into the argument, not a copy.
        EXPECT_GE(result, c.path);
        // The end itself is allowed, since "dir/" gives an empty name that points at the
        // terminating null.
        EXPECT_LE(result, c.path + std::char_traits<char>::length(c.path));
    }
    EXPECT_EQ(filename_from_path(nullptr), nullptr);
}

} // namespace
