// Archives at the limits: data files past 2 and 4 GiB (sparse, so they take
// no disk), and indexes of many records.
#include "archive_builder.h"
#include "quillmar_common.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

namespace
{

constexpr std::uint64_t GIB = std::uint64_t{1} << 30;

// Writes bytes at offset of the file at path, without touching the rest.
void write_at(const std::string &path, std::uint64_t offset, const std::string &bytes)
{
    const int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
              static_cast<ssize_t>(bytes.size()));
    close(fd);
}

TEST(LargeArchive, MembersNearTwoAndFourGibibytesOfASparseDataFile)
{
    const TEMP_DIR dir;
    const std::string wad = dir.path + "/BIG.WAD";
    const std::uint64_t wad_length = 4 * GIB + 100;
    write_bytes(wad, "");
    std::filesystem::resize_file(wad, wad_length);
    // Marks on both sides of each boundary, so that a position taken in 32
    // bits (or a signed 32-bit one) reads the wrong bytes.
    write_at(wad, 2 * GIB - 4, "<2GiB|>2GiB");
    write_at(wad, 4 * GIB - 4, "<4GiB|>4GiB");
    write_at(wad, wad_length - 6, "-end-!");

    ARCHIVE_BUILDER archive;
    add_record(archive, "TWO", static_cast<std::uint32_t>(2 * GIB - 4), 11);
    add_record(archive, "FOUR", static_cast<std::uint32_t>(4 * GIB - 4), 11);
    // Starts at the last offset the index can hold, and runs past the end.
    add_record(archive, "LAST", 0xFFFFFFFF, 0xFFFFFFFF);
    write_bytes(dir.path + "/BIG.IDX", archive.idx);

    const TEMP_DIR out;
    const RUN_RESULT result = run_tool(TOOL::PAIRRIP, {dir.path + "/BIG"}, out.path);
    EXPECT_EQ(result.output, PAIRRIP_BANNER +
                                 "Analyzing IDX file...\n"
                                 "Data size for file 2 is too large, truncating.\n"
                                 "Analysis done, 3 entries processed, 3 files accepted.\n"
                                 "Extracting file           TWO, size      11 ...\n"
                                 "Extracting file          FOUR, size      11 ...\n"
                                 "Extracting file          LAST, size     101 ...\n"
                                 "Done, 3 files extracted.\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_bytes(out.path + "/TWO"), "<2GiB|>2GiB");
    EXPECT_EQ(read_bytes(out.path + "/FOUR"), "<4GiB|>4GiB");
    // From byte 4 GiB - 1 to the end: the mark from its fourth byte on.
    const std::string last = read_bytes(out.path + "/LAST");
    ASSERT_EQ(last.size(), 101u);
    EXPECT_EQ(last.substr(0, 9), std::string("iB|>4GiB\0", 9));
    EXPECT_EQ(last.substr(95), "-end-!");
}

TEST(LargeArchive, EveryMemberOfAnIndexPastTheInitialTableSize)
{
    const std::size_t count = 16384 + 616;
    ARCHIVE_BUILDER archive;
    for (std::size_t i = 0; i < count; ++i)
        add_member(archive, numbered_name("M", i), std::to_string(i * 7));
    const TEMP_DIR dir;
    write_archive(archive, dir.path + "/D");
    const RUN_RESULT result = run_tool(TOOL::PAIRRIP, {"D"}, dir.path);
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.output.find("Analysis done, 17000 entries processed, 17000 files accepted.\n"),
              std::string::npos);
    EXPECT_NE(result.output.find("Done, 17000 files extracted.\n"), std::string::npos);
    EXPECT_EQ(list_dir(dir.path).size(), count + 2);
    for (std::size_t i : {std::size_t{0}, std::size_t{16383}, std::size_t{16384}, count - 1})
        EXPECT_EQ(read_bytes(dir.path + "/" + numbered_name("M", i)), std::to_string(i * 7)) << i;
}

TEST(LargeArchive, SixDigitEntryNumbersGiveWholeGeneratedNames)
{
    // Records 0 to 99999 start past the end and are dropped, but still count;
    // the nameless records after them have six-digit entry numbers.
    ARCHIVE_BUILDER archive;
    for (int i = 0; i < 100000; ++i)
        add_record(archive, "GONE", 1000, 0);
    add_record(archive, "", 0, 3);
    add_record(archive, "", 3, 2);
    add_record(archive, "file100001.d", 0, 1); // a 12-character name, no repeat
    const TEMP_DIR dir;
    archive.wad = "abcde";
    write_archive(archive, dir.path + "/D");
    const RUN_RESULT result = run_tool(TOOL::PAIRRIP, {"D"}, dir.path);
    EXPECT_EQ(result.status, 0);
    const std::string tail = "File name for file 100000 is too short, replacing.\n"
                             "File name for file 100001 is too short, replacing.\n"
                             "Analysis done, 100003 entries processed, 3 files accepted.\n"
                             "Extracting file file100000.dat, size       3 ...\n"
                             "Extracting file file100001.dat, size       2 ...\n"
                             "Extracting file  file100001.d, size       1 ...\n"
                             "Done, 3 files extracted.\n";
    ASSERT_GE(result.output.size(), tail.size());
    EXPECT_EQ(result.output.substr(result.output.size() - tail.size()), tail);
    EXPECT_EQ(read_bytes(dir.path + "/file100000.dat"), "abc");
    EXPECT_EQ(read_bytes(dir.path + "/file100001.dat"), "de");
    EXPECT_EQ(list_dir(dir.path), (std::set<std::string>{"D.IDX", "D.WAD", "file100000.dat",
                                                         "file100001.dat", "file100001.d"}));
}

} // namespace
