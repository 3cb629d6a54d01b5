// Copying single members: the bytes, the safe write and its failures.
#include "archive_builder.h"
#include "byte_copy.h"
#include "member_extract.h"
#include "quillmar_common.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

const std::string WAD = "0123456789abcdefghijklmnopqrstuvwxyz";

struct EXTRACT_FIXTURE {
    TEMP_DIR dir;
    CWD_GUARD cwd{dir.path};
    FILE_PTR wadfp;
    int wad_fd = -1;

    EXTRACT_FIXTURE()
    {
        write_bytes("DATA.WAD", WAD);
        wadfp.reset(std::fopen("DATA.WAD", "rb"));
        wad_fd = fileno(wadfp.get());
    }
};

// No name is ever the archive.
const ARCHIVE_IDENTITY NO_ARCHIVE{};

using COPY_FUNCTION = COPY_RESULT (*)(int, std::uint64_t, std::uint64_t, int,
                                      std::vector<unsigned char> &);

struct COPY_CASE {
    const char *what;
    COPY_FUNCTION copy;
    std::size_t chunk_size;
};

const COPY_CASE COPIES[] = {
    {"in the kernel", copy_bytes, 0},
    {"through a buffer grown on first use", copy_bytes_through_buffer, 0},
    {"through a 1-byte buffer", copy_bytes_through_buffer, 1},
    {"through a 7-byte buffer", copy_bytes_through_buffer, 7},
};

TEST(ByteCopy, CopiesTheRangeAfterWhatTheDestinationHolds)
{
    const EXTRACT_FIXTURE fixture;
    for (const COPY_CASE &c : COPIES) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> chunk(c.chunk_size);
        const int out = open("OUT", O_WRONLY | O_CREAT | O_TRUNC, 0666);
        ASSERT_GE(out, 0);
        ASSERT_EQ(write(out, "<", 1), 1);
        EXPECT_EQ(c.copy(fixture.wad_fd, 5, 30, out, chunk), COPY_RESULT::COPIED);
        EXPECT_EQ(c.copy(fixture.wad_fd, 36, 0, out, chunk), COPY_RESULT::COPIED);
        EXPECT_EQ(c.copy(fixture.wad_fd, 0, 2, out, chunk), COPY_RESULT::COPIED);
        close(out);
        EXPECT_EQ(read_bytes("OUT"), "<" + WAD.substr(5, 30) + WAD.substr(0, 2));
    }
}

TEST(ByteCopy, SourceEndingEarlyIsAReadFailure)
{
    const EXTRACT_FIXTURE fixture;
    for (const COPY_CASE &c : COPIES) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> chunk(c.chunk_size);
        const int out = open("OUT", O_WRONLY | O_CREAT | O_TRUNC, 0666);
        EXPECT_EQ(c.copy(fixture.wad_fd, 30, 10, out, chunk), COPY_RESULT::READ_FAILED);
        EXPECT_EQ(c.copy(fixture.wad_fd, 100, 1, out, chunk), COPY_RESULT::READ_FAILED);
        close(out);
    }
}

TEST(MemberExtract, WritesNewAndTakenNames)
{
    const EXTRACT_FIXTURE fixture;
    std::vector<unsigned char> chunk;
    write_bytes("TAKEN", "older content that is longer than the member");
    ASSERT_EQ(extract_member(fixture.wad_fd, {"NEW", 5, 30}, chunk, NO_ARCHIVE),
              MEMBER_RESULT::WRITTEN);
    ASSERT_EQ(extract_member(fixture.wad_fd, {"TAKEN", 0, 4}, chunk, NO_ARCHIVE),
              MEMBER_RESULT::WRITTEN);
    ASSERT_EQ(extract_member(fixture.wad_fd, {"EMPTY", 36, 0}, chunk, NO_ARCHIVE),
              MEMBER_RESULT::WRITTEN);
    EXPECT_EQ(read_bytes("NEW"), WAD.substr(5, 30));
    EXPECT_EQ(read_bytes("TAKEN"), "0123");
    EXPECT_EQ(read_bytes("EMPTY"), "");
    EXPECT_EQ(list_dir("."), (std::set<std::string>{"DATA.WAD", "EMPTY", "NEW", "TAKEN"}));
}

TEST(MemberExtract, ShortReadLeavesNoFileAndKeepsTheOlderOne)
{
    const EXTRACT_FIXTURE fixture;
    std::vector<unsigned char> chunk;
    write_bytes("OLD", "older content");
    EXPECT_EQ(extract_member(fixture.wad_fd, {"OLD", 30, 10}, chunk, NO_ARCHIVE),
              MEMBER_RESULT::READ_FAILED);
    EXPECT_EQ(extract_member(fixture.wad_fd, {"NEW", 30, 10}, chunk, NO_ARCHIVE),
              MEMBER_RESULT::READ_FAILED);
    EXPECT_EQ(read_bytes("OLD"), "older content");
    EXPECT_EQ(list_dir("."), (std::set<std::string>{"DATA.WAD", "OLD"}));
}

TEST(MemberExtract, FinishedFileHasTheModeOfAnOrdinaryNewFile)
{
    const EXTRACT_FIXTURE fixture;
    std::vector<unsigned char> chunk;
    for (const bool taken : {false, true}) {
        for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{0}}) {
            std::remove("M");
            if (taken)
                write_bytes("M", "older");
            const mode_t previous = umask(mask);
            const MEMBER_RESULT result =
                extract_member(fixture.wad_fd, {"M", 0, 3}, chunk, NO_ARCHIVE);
            umask(previous);
            ASSERT_EQ(result, MEMBER_RESULT::WRITTEN);
            struct stat info {
            };
            ASSERT_EQ(stat("M", &info), 0);
            EXPECT_EQ(info.st_mode & 07777, 0666 & ~mask) << std::oct << mask << " taken " << taken;
        }
    }
}

} // namespace
