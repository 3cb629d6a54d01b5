// Copying single members: the bytes, the safe write and its failures.
#include "archive_builder.h"
#include "member_extract.h"
#include "quillmar_common.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include <sys/stat.h>

namespace
{

const std::string WAD = "0123456789abcdefghijklmnopqrstuvwxyz";

struct EXTRACT_FIXTURE {
    TEMP_DIR dir;
    CWD_GUARD cwd{dir.path};
    FILE_PTR wadfp;

    EXTRACT_FIXTURE()
    {
        write_bytes("DATA.WAD", WAD);
        wadfp.reset(std::fopen("DATA.WAD", "rb"));
    }
};

TEST(MemberExtract, CopiesTheByteRangeThroughAnyChunkSize)
{
    const EXTRACT_FIXTURE fixture;
    for (std::size_t chunk_size : {std::size_t{1}, std::size_t{7}, COPY_CHUNK_SIZE}) {
        std::vector<unsigned char> chunk(chunk_size);
        ASSERT_EQ(extract_member(fixture.wadfp.get(), {"PART", 5, 30}, chunk),
                  MEMBER_RESULT::WRITTEN);
        EXPECT_EQ(read_bytes("PART"), WAD.substr(5, 30)) << chunk_size;
        ASSERT_EQ(extract_member(fixture.wadfp.get(), {"EMPTY", 36, 0}, chunk),
                  MEMBER_RESULT::WRITTEN);
        EXPECT_EQ(read_bytes("EMPTY"), "");
    }
    EXPECT_EQ(list_dir("."), (std::set<std::string>{"DATA.WAD", "EMPTY", "PART"}));
}

TEST(MemberExtract, ShortReadLeavesNoFileAndKeepsTheOlderOne)
{
    const EXTRACT_FIXTURE fixture;
    std::vector<unsigned char> chunk(4);
    write_bytes("OLD", "older content");
    EXPECT_EQ(extract_member(fixture.wadfp.get(), {"OLD", 30, 10}, chunk),
              MEMBER_RESULT::READ_FAILED);
    EXPECT_EQ(extract_member(fixture.wadfp.get(), {"NEW", 30, 10}, chunk),
              MEMBER_RESULT::READ_FAILED);
    EXPECT_EQ(read_bytes("OLD"), "older content");
    EXPECT_EQ(list_dir("."), (std::set<std::string>{"DATA.WAD", "OLD"}));
}

TEST(MemberExtract, FinishedFileHasTheModeOfAnOrdinaryNewFile)
{
    const EXTRACT_FIXTURE fixture;
    std::vector<unsigned char> chunk(COPY_CHUNK_SIZE);
    for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{0}}) {
        const mode_t previous = umask(mask);
        const MEMBER_RESULT result = extract_member(fixture.wadfp.get(), {"M", 0, 3}, chunk);
        umask(previous);
        ASSERT_EQ(result, MEMBER_RESULT::WRITTEN);
        struct stat info {
        };
        ASSERT_EQ(stat("M", &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0666 & ~mask) << std::oct << mask;
    }
}

} // namespace
