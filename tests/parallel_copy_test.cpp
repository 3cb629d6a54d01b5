// The copy of a large member by several threads: its splits, its failures,
// and end to end (a failing part, a member across 4 GiB).
#include "archive_builder.h"
#include "parallel_copy.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <vector>

namespace
{

constexpr std::uint64_t MIB = std::uint64_t{1} << 20;
// 64-bit on purpose: 4 * GIB is 2^32, which would wrap to zero in 32 bits.
constexpr std::uint64_t GIB = std::uint64_t{1} << 30;

// Gives the same bytes for the same size on each call, so a test can rebuild the expected content
// instead of keeping it. The shifted term moves the sequence on by one every 4096 bytes: byte 0 is
// 0, byte 4096 is 1, so neighbouring 4 KiB blocks differ.
std::string pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 131 + (i >> 12));
    return bytes;
}

TEST(ParallelCopy, ThreadCountFollowsTheSize)
{
    // Both the size and the requested threads limit the count. 100 MiB with 64 threads expects 12,
    // which fits one thread for each whole 8 MiB, while 1 GiB is held to the 8 or 3 requested. A
    // request for zero threads still yields one.
    const struct {
        std::uint64_t size;
        unsigned threads;
        unsigned expected;
    } cases[] = {
        {PARALLEL_COPY_MIN_SIZE - 1, 8, 1},
        {PARALLEL_COPY_MIN_SIZE, 8, 4},
        {64 * MIB, 8, 8},
        {GIB, 8, 8},
        {GIB, 3, 3},
        {GIB, 1, 1},
        {GIB, 0, 1},
        {100 * MIB, 64, 12},
    };
    for (const auto &c : cases)
        EXPECT_EQ(copy_thread_count(c.size, c.threads), c.expected) << c.size << " " << c.threads;
}

TEST(ParallelCopy, EverySplitCopiesTheRangeToItsPlace)
{
    const TEMP_DIR dir;
    // The 13 odd bytes let the row with offset 1 and size 20 MiB + 12 end exactly at the end of
    // the source.
    const std::string source = pattern(20 * MIB + 13);
    write_bytes(dir.path + "/in", source);
    // Remainders matter here: 10 bytes in 3 parts leave 1 over, and so do 9 MiB in 7 parts. A lost
    // or doubled remainder shows in the size or the bytes of the output.
    const struct {
        std::uint64_t offset;
        std::uint64_t size;
        std::uint64_t out_offset;
        unsigned parts;
    } cases[] = {
        {0, 10, 0, 3},                  // not a multiple of the parts
        {7, 5, 3, 5},                   // parts of one byte
        {1, 3, 0, 8},                   // more parts than bytes
        {0, 0, 0, 4},                   // nothing
        {1, 20 * MIB + 12, 0, 4},       // parts of several steps, the last longer
        {5 * MIB + 1, 9 * MIB, MIB, 7}, // everything odd
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " " << c.size << " " << c.parts);
        const int in = open((dir.path + "/in").c_str(), O_RDONLY);
        // Truncation drops the output of the previous row; without it a longer old file would
        // spoil the size check.
        const int out = open((dir.path + "/out").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        ASSERT_TRUE(in >= 0 && out >= 0);
        // A plain integer, though the callback may run on several threads: the sum is right only
        // if the copy never makes two calls at once.
        std::uint64_t reported = 0;
        std::atomic<int> reporting{0};
        bool at_once = false; // two calls overlapped
        EXPECT_EQ(copy_in_parallel(in, c.offset, c.size, out, c.out_offset, c.parts,
                                   [&](std::uint64_t bytes) {
                                       // fetch_add returns the count before this call, so anything
                                       // but 0 means that another callback has not yet left.
                                       at_once |= reporting.fetch_add(1) != 0;
                                       reported += bytes;
                                       reporting.fetch_sub(1);
                                   }),
                  COPY_RESULT::COPIED);
        // Parts share this descriptor, so a write through its common position could land in
        // another part's range. A position still at 0 shows that each write carried its own
        // offset.
        EXPECT_EQ(lseek(out, 0, SEEK_CUR), 0) << "the descriptor's position is not used";
        close(in);
        close(out);
        EXPECT_EQ(reported, c.size);
        EXPECT_FALSE(at_once);
        const std::string copied = read_bytes(dir.path + "/out");
        // Must stop the test on failure, since substr below throws if the file is shorter than
        // out_offset.
        ASSERT_EQ(copied.size(), c.out_offset + c.size);
        // Bytes before out_offset were never written and read back as zeros, so anything else
        // means that a part started too early.
        EXPECT_EQ(copied.substr(0, c.out_offset), std::string(c.out_offset, '\0'));
        EXPECT_TRUE(same_bytes(copied.substr(c.out_offset), source.substr(c.offset, c.size)));
    }
}

TEST(ParallelCopy, FailingPartFailsTheCopyAsOneThreadWould)
{
    const TEMP_DIR dir;
    // The first copy below starts at 10 MiB, so only 30 of the 40 MiB it asks for exist.
    write_bytes(dir.path + "/in", pattern(40 * MIB));
    const int in = open((dir.path + "/in").c_str(), O_RDONLY);
    const int out = open((dir.path + "/out").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_TRUE(in >= 0 && out >= 0);
    const auto ignore = [](std::uint64_t) {};
    // The source ends inside the third of four parts.
    EXPECT_EQ(copy_in_parallel(in, 10 * MIB, 40 * MIB, out, 0, 4, ignore), COPY_RESULT::READ_ENDED);
    // A destination that cannot be written.
    const int read_only = open((dir.path + "/in").c_str(), O_RDONLY);
    // Cleared so that the value checked below can't be left over from an earlier call.
    errno = 0;
    EXPECT_EQ(copy_in_parallel(in, 0, 40 * MIB, read_only, 0, 4, ignore),
              COPY_RESULT::WRITE_FAILED);
    // errno belongs to each thread, so an error met on a worker thread has to be handed over to
    // the caller to be seen here.
    EXPECT_EQ(errno, EBADF);
    close(read_only);
    close(in);
    close(out);
}

// The same member extracted with one thread and with several: the same
// console text and bytes.
TEST(ParallelCopy, ThreadsChangeNothingButTheTime)
{
    const TEMP_DIR dir;
    ARCHIVE_BUILDER archive;
    add_member(archive, "SMALL", "small");
    add_member(archive, "LARGE", pattern(40 * MIB + 5));
    write_archive(archive, dir.path + "/D");
    RUN_RESULT one;
    for (const char *threads : {"--threads=1", "--threads=4", "--threads=64"}) {
        SCOPED_TRACE(threads);
        // Skips the 10 characters of "--threads=", which leaves "1", "4" or "64" as the name of a
        // directory for each run. The tool runs inside it, hence "../D" for the archive.
        const std::string out = dir.path + "/" + (threads + 10);
        std::filesystem::create_directory(out);
        const RUN_RESULT run = run_tool(TOOL::PAIRRIP, {threads, "../D"}, out);
        EXPECT_EQ(run.status, 0);
        // The single-threaded run comes first and becomes the reference for the others.
        if (one.output.empty())
            one = run;
        EXPECT_EQ(run.output, one.output);
        EXPECT_TRUE(same_bytes(read_bytes(out + "/LARGE"), pattern(40 * MIB + 5)));
    }
    // The values just outside the range at both ends, then a non-number and an empty value.
    // Refusal gives status 1, whereas a failed extraction gives 2.
    for (const char *bad : {"--threads=0", "--threads=65", "--threads=x", "--threads="}) {
        const RUN_RESULT refused = run_tool(TOOL::PAIRRIP, {bad, "D"}, dir.path);
        EXPECT_EQ(refused.status, 1) << bad;
        EXPECT_EQ(refused.output, PAIRRIP_BANNER +
                                      "Option --threads takes a number from 1 to 64.\n" +
                                      PAIRRIP_USAGE)
            << bad;
    }
}

// Drops the pages of the file path from the page cache, as on a cold disk:
// a member that memory holds whole is copied by one thread.  Result:
// false when they are all still there (tmpfs keeps them).
bool dropped_from_memory(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    const auto size = static_cast<std::size_t>(std::filesystem::file_size(path));
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident((size + page - 1) / page, 1);
    void *mapped = MAP_FAILED;
    if (fdatasync(fd) == 0 && posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0)
        mapped = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    const bool looked = mapped != MAP_FAILED && mincore(mapped, size, resident.data()) == 0;
    if (mapped != MAP_FAILED)
        munmap(mapped, size);
    close(fd);
    return looked && std::any_of(resident.begin(), resident.end(),
                                 [](unsigned char pages) { return (pages & 1) == 0; });
}

// The end-to-end tests of the parts take the data file out of memory first.
#define SKIP_UNLESS_DROPPED_FROM_MEMORY(path)                                                      \
    do {                                                                                           \
        if (!dropped_from_memory(path)) {                                                          \
            if (under_ci())                                                                        \
                FAIL() << "the data file stays in memory, where one thread copies its member";     \
            GTEST_SKIP() << "the data file stays in memory (tmpfs?), where one thread copies "     \
                            "its member";                                                          \
        }                                                                                          \
    } while (0)

TEST(ParallelCopy, PartThatFailsMidwayLeavesNoFile)
{
    if (testing_windows_build())
        GTEST_SKIP() << "reads fail through the fault library, which wine does not load";
    const TEMP_DIR dir;
    ARCHIVE_BUILDER archive;
    add_member(archive, "LARGE", pattern(40 * MIB));
    add_record(archive, "AFTER", 0, 5); // before the bytes that cannot be read
    write_archive(archive, dir.path + "/D");
    SKIP_UNLESS_DROPPED_FROM_MEMORY(dir.path + "/D.WAD");
    // Inside the third of four parts of 10 MiB.
    const RUN_OPTIONS options = with_faults(reads_failing_at(dir.path + "/D.WAD", 25 * MIB));
    const RUN_RESULT result = run_program(PAIRRIP_PROGRAM, {"--threads=4", "D"}, dir.path, options);
    EXPECT_EQ(result.output, PAIRRIP_BANNER +
                                 "Analyzing IDX file...\n"
                                 "Analysis done, 2 entries processed, 2 files accepted.\n"
                                 "Extracting file         LARGE, size 41943040 ...\n"
                                 "Can't read file LARGE: Input/output error.\n"
                                 "Extracting file         AFTER, size       5 ...\n"
                                 "Done, 1 files extracted.\n");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(list_dir(dir.path), (std::set<std::string>{"AFTER", "D.IDX", "D.WAD"}));
}

// Two parts fail: the third of four when it writes past a file size limit
// late in its part, the fourth at its first read, before the third gets
// there (the fault library holds the third's reads from 28 MiB on until
// then).  What is reported is the third part's failure, as one thread
// meets it first.
TEST(ParallelCopy, FirstFailureInOffsetOrderIsReported)
{
    if (testing_windows_build())
        GTEST_SKIP() << "reads fail through the fault library, which wine does not load";
    const TEMP_DIR dir;
    ARCHIVE_BUILDER archive;
    add_member(archive, "LARGE", pattern(40 * MIB));
    write_archive(archive, dir.path + "/D");
    const std::string wad = dir.path + "/D.WAD";
    const struct {
        const char *threads;
        std::vector<std::string> faults;
    } runs[] = {
        {"--threads=1", reads_failing_at(wad, 30 * MIB)}, // one thread reads in order
        {"--threads=4", reads_failing_first_at(wad, 30 * MIB, 28 * MIB)},
    };
    for (const auto &[threads, faults] : runs) {
        SCOPED_TRACE(threads);
        SKIP_UNLESS_DROPPED_FROM_MEMORY(wad);
        RUN_OPTIONS options = with_faults(faults);
        options.file_size_limit = 29 * MIB;
        const RUN_RESULT result = run_program(PAIRRIP_PROGRAM, {threads, "D"}, dir.path, options);
        EXPECT_EQ(result.output, PAIRRIP_BANNER +
                                     "Analyzing IDX file...\n"
                                     "Analysis done, 1 entries processed, 1 files accepted.\n"
                                     "Extracting file         LARGE, size 41943040 ...\n"
                                     "Can't write file LARGE: File too large.\n"
                                     "Done, 0 files extracted.\n");
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(list_dir(dir.path), (std::set<std::string>{"D.IDX", "D.WAD"}));
    }
}

TEST(ParallelCopy, MemberAcrossFourGibibytesOfASparseDataFile)
{
    const TEMP_DIR dir;
    const std::string wad = dir.path + "/BIG.WAD";
    // The start still fits the 32-bit field of the index, but the end is 4 GiB + 20 MiB + 4. Split
    // evenly in five, the member crosses 4 GiB in its third part, and the last two parts start
    // beyond it.
    const std::uint64_t start = 4 * GIB - 20 * MIB - 3;
    const std::uint64_t size = 40 * MIB + 7;
    write_bytes(wad, "");
    // Extending an empty file leaves a hole that reads as zeros, so the test need not write 4 GiB.
    std::filesystem::resize_file(wad, start + size);
    // Marks at the start, across 4 GiB and at the end: a part placed by a
    // 32-bit offset writes them elsewhere.
    const std::pair<std::uint64_t, std::string> marks[] = {
        {start, "<start"}, {4 * GIB - 3, "<4GiB>"}, {start + size - 4, "end>"}};
    {
        const int fd = open(wad.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        for (const auto &[at, text] : marks)
            ASSERT_EQ(pwrite(fd, text.data(), text.size(), static_cast<off_t>(at)),
                      static_cast<ssize_t>(text.size()));
        close(fd);
    }
    ARCHIVE_BUILDER archive;
    add_record(archive, "ACROSS", static_cast<std::uint32_t>(start),
               static_cast<std::uint32_t>(size));
    // Only the index comes from the builder; the data file is the sparse one made above.
    write_bytes(dir.path + "/BIG.IDX", archive.idx);
    const TEMP_DIR out;
    const RUN_RESULT result = run_tool(TOOL::PAIRRIP, {"--threads=5", dir.path + "/BIG"}, out.path);
    EXPECT_EQ(result.status, 0) << result.output;
    const std::string member = read_bytes(out.path + "/ACROSS");
    ASSERT_EQ(member.size(), size);
    std::string expected(size, '\0');
    // Everything outside the marks is zero. Subtracting start turns file offsets into member
    // offsets: 0, 20 MiB and 40 MiB + 3.
    for (const auto &[at, text] : marks)
        expected.replace(at - start, text.size(), text);
    EXPECT_TRUE(same_bytes(member, expected));
}

} // namespace
