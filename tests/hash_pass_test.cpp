// The checksums of many ranges in one pass over a file: each range as it
// would be hashed alone, whatever else the pass hashes, and a read that
// fails failing only the ranges whose own bytes it holds.
#include "archive_builder.h"
#include "hash_pass.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

namespace
{

constexpr std::uint64_t MIB = std::uint64_t{1} << 20;

std::string pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 167 + (i >> 11));
    return bytes;
}

TEST(HashPass, EveryRangeIsHashedAsAlone)
{
    const TEMP_DIR dir;
    const std::uint64_t length = 3 * MIB + 77;
    write_bytes(dir.path + "/F", pattern(length));
    std::vector<HASHED_RANGE> ranges = {
        {0, length},         // the whole file
        {0, 1},              // one byte, where the whole file starts too
        {0, length},         // the whole file again
        {5, 0},              // no bytes
        {MIB - 3, 7},        // across two chunks
        {100, 2 * MIB},      // overlapping the next
        {MIB, 2 * MIB},      // and this one
        {2 * MIB, MIB + 77}, // to the end
        {length - 10, 20},   // past the end: ends early
        {length + 5, 0},     // no bytes, past the end: nothing to read
        {length + 100, 10},  // wholly past the end
        {length + 100, 10},  // again
        {3 * MIB + 70, 7},   // the last bytes, after a range past the end started
        {4 * MIB + 1, MIB},  // past the end, after a hole
    };
    for (std::uint64_t at = 0; at < 400 * 4096; at += 4096) // small ones end to end
        ranges.push_back({at, 4096});
    const int fd = open((dir.path + "/F").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::vector<unsigned char> chunk;
    // As the processors allow, the calling thread alone, a reading and a
    // hashing thread, more threads than checksums.
    for (const unsigned threads : {0u, 1u, 2u, 64u}) {
        const HASH_PASS_PTR pass = start_hash_pass(fd, ranges, threads);
        // Asked for from the last: each waits for its own.
        for (std::size_t i = ranges.size(); i-- > 0;) {
            SCOPED_TRACE(testing::Message() << threads << " threads, range " << i << ": "
                                            << ranges[i].offset << " " << ranges[i].size);
            CONTENT_HASHES alone;
            const COPY_RESULT expected =
                hash_file_range(fd, ranges[i].offset, ranges[i].size, chunk, alone);
            const RANGE_HASHES &outcome = range_hashes(*pass, i);
            EXPECT_EQ(outcome.result, expected);
            if (expected == COPY_RESULT::COPIED) {
                EXPECT_EQ(outcome.hashes, alone);
            }
        }
        // A pass let go of before anything is asked of it stops.
        {
            const HASH_PASS_PTR unasked = start_hash_pass(fd, ranges, threads);
        }
    }
    close(fd);
}

// A data file that cannot be read from 2 MiB on, inside BROKEN: the
// listing hashes every other member, also AFTER, whose bytes come before;
// the manifest, which needs the whole data file, is not written.
TEST(HashPass, FailedReadFailsTheRangesThatHoldItsBytes)
{
    if (testing_windows_build())
        GTEST_SKIP() << "reads fail through the fault library, which wine does not load";
    const TEMP_DIR dir;
    ARCHIVE_BUILDER archive;
    add_member(archive, "FIRST", "first");
    add_member(archive, "BROKEN", pattern(3 * MIB));
    add_record(archive, "AFTER", 0, 5);
    add_member(archive, "LAST", "last");
    write_archive(archive, dir.path + "/D");
    const RUN_OPTIONS faults = with_faults(reads_failing_at(dir.path + "/D.WAD", 2 * MIB));
    const CONTENT_HASHES first = content_hashes_of("first");
    const std::string first_hashes = crc32_text(first.crc32) + "  " + sha1_text(first.sha1);
    // On threads of the pass's own, and on the run's thread alone.
    for (const char *threads : {"--threads=8", "--threads=1"}) {
        SCOPED_TRACE(threads);
        const RUN_RESULT listed =
            run_tool(TOOL::PAIRRIP, {"-q", "--list", "--hash", "--manifest=M", threads, "D"},
                     dir.path, faults);
        EXPECT_EQ(listed.output, "         0          5  " + first_hashes + "  FIRST\n" +
                                     "         0          5  " + first_hashes + "  AFTER\n");
        EXPECT_EQ(listed.errors, "Can't read file BROKEN: Input/output error.\n"
                                 "Can't read file LAST: Input/output error.\n"
                                 "Can't write manifest M: Input/output error.\n");
        EXPECT_EQ(listed.status, 2);
        EXPECT_EQ(list_dir(dir.path), (std::set<std::string>{"D.IDX", "D.WAD"}));
    }
}

// Where threads cannot be started, the first hashing one or a later one,
// or the reading one after them, the run's own thread computes the
// checksums: the same listing and manifest.
TEST(HashPass, ThreadsThatCannotStartLeaveTheWorkToTheRun)
{
    if (testing_windows_build())
        GTEST_SKIP() << "threads fail through the fault library, which wine does not load";
    const TEMP_DIR dir;
    ARCHIVE_BUILDER archive;
    add_member(archive, "FIRST", "first");
    add_member(archive, "LARGE", pattern(3 * MIB));
    add_record(archive, "AFTER", 0, 5);
    add_member(archive, "LAST", "last");
    write_archive(archive, dir.path + "/D");
    const std::vector<std::string> arguments = {"-q",           "--list",      "--hash",
                                                "--manifest=M", "--threads=6", "D"};
    const RUN_RESULT whole = run_tool(TOOL::PAIRRIP, arguments, dir.path);
    ASSERT_EQ(whole.status, 0) << whole.errors;
    const std::string manifest = read_bytes(dir.path + "/M");
    // The first hashing thread, the third, and the reading one, started
    // after the four hashing ones (the members' two checksums and the
    // whole file's).
    for (const unsigned from : {1u, 3u, 5u}) {
        SCOPED_TRACE(testing::Message() << "threads failing from " << from);
        std::filesystem::remove(dir.path + "/M");
        const RUN_RESULT listed =
            run_tool(TOOL::PAIRRIP, arguments, dir.path, with_faults(threads_failing_from(from)));
        EXPECT_EQ(listed.output, whole.output);
        EXPECT_EQ(listed.errors, "");
        EXPECT_EQ(listed.status, 0);
        ASSERT_TRUE(std::filesystem::exists(dir.path + "/M"));
        EXPECT_EQ(read_bytes(dir.path + "/M"), manifest);
    }
}

} // namespace
