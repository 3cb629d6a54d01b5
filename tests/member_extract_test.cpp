// Copying single members: the bytes, the safe write and its failures.
#include "archive_builder.h"
#include "byte_copy.h"
#include "member_extract.h"
#include "quillmar_common.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <numeric>

#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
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
    EXTRACT_CONTEXT context; // no name is ever the archive

    EXTRACT_FIXTURE()
    {
        write_bytes("DATA.WAD", WAD);
        wadfp.reset(std::fopen("DATA.WAD", "rb"));
        wad_fd = fileno(wadfp.get());
        context.wad_fd = wad_fd;
    }

    MEMBER_RESULT extract(const EXTRACT_ITEMINFO &item)
    {
        const MEMBER_OUTCOME outcome = extract_member(item, context);
        EXPECT_EQ(outcome.written_name, item.filename);
        return outcome.result;
    }
};

using COPY_FUNCTION = COPY_RESULT (*)(int, std::uint64_t, std::uint64_t, int,
                                      std::vector<unsigned char> &, const COPY_PROGRESS &);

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

// Each result of a failed copy is worded as the step it failed in, on the
// file of that step, for the reason it met.
TEST(CopyFailure, NamesTheStepTheFileAndTheReason)
{
    const struct {
        COPY_RESULT result;
        bool members;
        std::string text;
    } cases[] = {
        {COPY_RESULT::READ_FAILED, false, "Can't read file in/A: " + error_text(EIO) + ".\n"},
        {COPY_RESULT::READ_ENDED, false,
         "Can't read file in/A: unexpected end of the data file.\n"},
        {COPY_RESULT::WRITE_FAILED, false, "Can't write file out/B: " + error_text(EIO) + ".\n"},
        {COPY_RESULT::WRITE_FAILED, true, "Can't write file out/B: " + error_text(EIO) + ".\n"},
    };
    for (const auto &c : cases) {
        const FILE_PTR stream(std::tmpfile());
        CONSOLE console = console_on(stream.get());
        console_failure(console, copy_failure(c.result, EIO, "in/A", "out/B", c.members));
        EXPECT_EQ(read_back(stream.get()), c.text);
    }
    const FILE_PTR stream(std::tmpfile());
    CONSOLE console = console_on(stream.get());
    console_failure(console, file_failure(FILE_STEP::FLUSH_FOLDER, "dump/", EIO));
    EXPECT_EQ(read_back(stream.get()), "Can't flush folder dump/: " + error_text(EIO) + ".\n");
}

TEST(ByteCopy, CopiesTheRangeAfterWhatTheDestinationHolds)
{
    const EXTRACT_FIXTURE fixture;
    for (const COPY_CASE &c : COPIES) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> chunk(c.chunk_size);
        const int out = open("OUT", O_WRONLY | O_CREAT | O_TRUNC, 0666);
        ASSERT_GE(out, 0);
        ASSERT_EQ(write(out, "<", 1), 1);
        // Each step is told as it is done: a buffer's worth at most.
        std::vector<std::uint64_t> steps;
        const COPY_PROGRESS told = [&](std::uint64_t bytes) { steps.push_back(bytes); };
        EXPECT_EQ(c.copy(fixture.wad_fd, 5, 30, out, chunk, told), COPY_RESULT::COPIED);
        EXPECT_EQ(c.copy(fixture.wad_fd, 36, 0, out, chunk, told), COPY_RESULT::COPIED);
        EXPECT_EQ(c.copy(fixture.wad_fd, 0, 2, out, chunk, {}), COPY_RESULT::COPIED);
        close(out);
        EXPECT_EQ(read_bytes("OUT"), "<" + WAD.substr(5, 30) + WAD.substr(0, 2));
        EXPECT_EQ(std::accumulate(steps.begin(), steps.end(), std::uint64_t{0}), 30u);
        if (c.chunk_size > 0) {
            EXPECT_EQ(steps.size(), (30 + c.chunk_size - 1) / c.chunk_size);
        }
    }
}

TEST(ByteCopy, SourceEndingEarlyIsAnEarlyEnd)
{
    const EXTRACT_FIXTURE fixture;
    for (const COPY_CASE &c : COPIES) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> chunk(c.chunk_size);
        const int out = open("OUT", O_WRONLY | O_CREAT | O_TRUNC, 0666);
        EXPECT_EQ(c.copy(fixture.wad_fd, 30, 10, out, chunk, {}), COPY_RESULT::READ_ENDED);
        EXPECT_EQ(c.copy(fixture.wad_fd, 100, 1, out, chunk, {}), COPY_RESULT::READ_ENDED);
        close(out);
    }
}

// A file size limit for this process while it lives: writes past it fail
// with EFBIG, and the one that reaches it is short.
struct FILE_SIZE_LIMIT {
    rlimit previous{};
    void (*previous_handler)(int) = nullptr;

    explicit FILE_SIZE_LIMIT(rlim_t bytes)
    {
        previous_handler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous);
        const rlimit limit{bytes, previous.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    FILE_SIZE_LIMIT(const FILE_SIZE_LIMIT &) = delete;
    FILE_SIZE_LIMIT &operator=(const FILE_SIZE_LIMIT &) = delete;
    ~FILE_SIZE_LIMIT()
    {
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previous_handler);
    }
};

TEST(ByteCopy, DestinationThatFailsOrTakesLessIsAWriteFailure)
{
    const EXTRACT_FIXTURE fixture;
    for (const COPY_CASE &c : COPIES) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> chunk(c.chunk_size);
        const int full = open("/dev/full", O_WRONLY);
        ASSERT_GE(full, 0);
        EXPECT_EQ(c.copy(fixture.wad_fd, 0, 30, full, chunk, {}), COPY_RESULT::WRITE_FAILED)
            << "every write fails";
        close(full);

        const int out = open("OUT", O_WRONLY | O_CREAT | O_TRUNC, 0666);
        ASSERT_GE(out, 0);
        COPY_RESULT limited;
        {
            // The first write that reaches the limit is short; the next fails.
            const FILE_SIZE_LIMIT limit(10);
            limited = c.copy(fixture.wad_fd, 0, 30, out, chunk, {});
        }
        close(out);
        EXPECT_EQ(limited, COPY_RESULT::WRITE_FAILED) << "a short write is no copy";
        EXPECT_EQ(read_bytes("OUT"), WAD.substr(0, 10));
    }
}

TEST(MemberExtract, WritesNewAndTakenNames)
{
    EXTRACT_FIXTURE fixture;
    write_bytes("TAKEN", "older content that is longer than the member");
    ASSERT_EQ(fixture.extract({"NEW", 5, 30}), MEMBER_RESULT::WRITTEN);
    ASSERT_EQ(fixture.extract({"TAKEN", 0, 4}), MEMBER_RESULT::WRITTEN);
    ASSERT_EQ(fixture.extract({"EMPTY", 36, 0}), MEMBER_RESULT::WRITTEN);
    EXPECT_EQ(read_bytes("NEW"), WAD.substr(5, 30));
    EXPECT_EQ(read_bytes("TAKEN"), "0123");
    EXPECT_EQ(read_bytes("EMPTY"), "");
    EXPECT_EQ(list_dir("."), (std::set<std::string>{"DATA.WAD", "EMPTY", "NEW", "TAKEN"}));
}

TEST(MemberExtract, ShortReadLeavesNoFileAndKeepsTheOlderOne)
{
    EXTRACT_FIXTURE fixture;
    write_bytes("OLD", "older content");
    EXPECT_EQ(fixture.extract({"OLD", 30, 10}), MEMBER_RESULT::READ_ENDED);
    EXPECT_EQ(fixture.extract({"NEW", 30, 10}), MEMBER_RESULT::READ_ENDED);
    EXPECT_EQ(read_bytes("OLD"), "older content");
    EXPECT_EQ(list_dir("."), (std::set<std::string>{"DATA.WAD", "OLD"}));
}

// A file system that ignores letter case shows a file this run wrote under
// another member's name; a hard link does the same on any file system.
TEST(MemberExtract, NameThatIsAnEarlierMembersFileGetsTheFirstFreeVariant)
{
    EXTRACT_FIXTURE fixture;
    const std::vector<EXTRACT_ITEMINFO> table = {
        {"X.DAT", 0, 1}, {"Y.DAT", 1, 2}, {"Y_2.DAT", 3, 1}, {"BIG", 0, 36}};
    MEMBER_TABLE members;
    for (std::size_t i = 0; i < table.size(); ++i)
        add_member(members,
                   member_entry(i, table[i].startoff, table[i].filesize, table[i].filename));
    fixture.context.table = &members;
    ASSERT_EQ(fixture.extract(table[0]), MEMBER_RESULT::WRITTEN);
    ASSERT_EQ(link("X.DAT", "Y.DAT"), 0);
    ASSERT_EQ(link("X.DAT", "Y_1.DAT"), 0);
    write_bytes("Y_3.DAT", "older, not of this run");

    const MEMBER_OUTCOME moved = extract_member(table[1], fixture.context);
    EXPECT_EQ(moved.result, MEMBER_RESULT::WRITTEN);
    EXPECT_EQ(moved.written_name, "Y_3.DAT") << "Y_1 is an earlier member's, Y_2 a table name";
    EXPECT_EQ(read_bytes("Y_3.DAT"), WAD.substr(1, 2));
    EXPECT_EQ(read_bytes("X.DAT"), WAD.substr(0, 1));

    // A file this run renamed into place over an older one is its own too.
    ASSERT_EQ(link("X.DAT", "BIG"), 0);
    fixture.context.ledger.identities.clear();
    ASSERT_EQ(fixture.extract(table[3]), MEMBER_RESULT::WRITTEN) << "an older file is replaced";
    EXPECT_EQ(read_bytes("X.DAT"), WAD.substr(0, 1));
    ASSERT_EQ(link("BIG", "BIG2"), 0);
    const MEMBER_OUTCOME again = extract_member({"BIG2", 0, 36}, fixture.context);
    EXPECT_EQ(again.written_name, "BIG2_1");
    EXPECT_EQ(read_bytes("BIG2_1"), WAD);
    EXPECT_EQ(read_bytes("BIG"), WAD);
}

TEST(MemberExtract, FinishedFileHasTheModeOfAnOrdinaryNewFile)
{
    EXTRACT_FIXTURE fixture;
    for (const bool taken : {false, true}) {
        for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{0}}) {
            std::remove("M");
            // A new file may reuse the number of the one just removed: the
            // run forgets it wrote one.
            fixture.context = EXTRACT_CONTEXT{};
            fixture.context.wad_fd = fixture.wad_fd;
            if (taken)
                write_bytes("M", "older");
            const mode_t previous = umask(mask);
            const MEMBER_RESULT result = fixture.extract({"M", 0, 3});
            umask(previous);
            ASSERT_EQ(result, MEMBER_RESULT::WRITTEN);
            struct stat info {
            };
            ASSERT_EQ(stat("M", &info), 0);
            EXPECT_EQ(info.st_mode & 07777, 0666 & ~mask) << std::oct << mask << " taken " << taken;
        }
    }
}

// pairrip -k replaces nothing, not even a file that another program makes
// under a member's name while the member is copied: the fault library
// makes it appear (holding its name) just before the member's file would
// take the name, for a small member (created under its name) and a large
// one (renamed into place, or where the file system cannot rename without
// replacing, given the name as a hard link).  With neither, a large member
// is not written.
TEST(MemberExtract, KeptFilesIncludeOnesThatTakeTheNameDuringTheCopy)
{
    if (testing_windows_build())
        GTEST_SKIP() << "the fault library makes files appear, and wine does not load it";
    const std::string small(100, 's');
    const std::string large((std::size_t{1} << 20) + 1, 'l'); // past 1 MiB: a temporary file
    const std::string no_noreplace = "PAIRRIP_FAULT_NO_RENAME_NOREPLACE=1";
    const std::string no_links = "PAIRRIP_FAULT_NO_HARD_LINKS=1";
    using FILES = std::map<std::string, std::string>;
    const std::string kept_small = "Kept existing file SMALL.DAT.\n";
    const std::string kept_large = "Kept existing file LARGE.DAT.\n";
    const std::string not_linked = "Can't write file LARGE.DAT: Operation not permitted.\n";
    struct CASE {
        const char *what;
        std::vector<std::string> faults;
        std::string after_small; // the lines after each member's
        std::string after_large;
        int status;
        FILES files; // what the folder holds besides the pair
    };
    const CASE cases[] = {
        {"a small member",
         {"PAIRRIP_FAULT_APPEARS=SMALL.DAT"},
         kept_small,
         "Done, 1 files extracted.\n",
         0,
         {{"SMALL.DAT", "SMALL.DAT"}, {"LARGE.DAT", large}}},
        {"a large member, renamed",
         {"PAIRRIP_FAULT_APPEARS=LARGE.DAT"},
         "",
         kept_large + "Done, 1 files extracted.\n",
         0,
         {{"SMALL.DAT", small}, {"LARGE.DAT", "LARGE.DAT"}}},
        {"a large member, linked",
         {"PAIRRIP_FAULT_APPEARS=LARGE.DAT", no_noreplace},
         "",
         kept_large + "Done, 1 files extracted.\n",
         0,
         {{"SMALL.DAT", small}, {"LARGE.DAT", "LARGE.DAT"}}},
        {"a large member, linked to a free name",
         {no_noreplace},
         "",
         "Done, 2 files extracted.\n",
         0,
         {{"SMALL.DAT", small}, {"LARGE.DAT", large}}},
        {"a large member without hard links",
         {no_noreplace, no_links},
         "",
         not_linked + "Done, 1 files extracted.\n",
         2,
         {{"SMALL.DAT", small}}},
        {"a large member without hard links, its name taken",
         {"PAIRRIP_FAULT_APPEARS=LARGE.DAT", no_noreplace, no_links},
         "",
         not_linked + "Done, 1 files extracted.\n",
         2,
         {{"SMALL.DAT", small}, {"LARGE.DAT", "LARGE.DAT"}}},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.what);
        const TEMP_DIR dir;
        ARCHIVE_BUILDER archive;
        add_member(archive, "SMALL.DAT", small);
        add_member(archive, "LARGE.DAT", large);
        write_archive(archive, dir.path + "/P");
        const RUN_RESULT result =
            run_tool(TOOL::PAIRRIP, {"-k", "P"}, dir.path, with_faults(c.faults));
        const std::string lines =
            "Extracting file     SMALL.DAT, size     100 ...\n" + c.after_small +
            "Extracting file     LARGE.DAT, size 1048577 ...\n" + c.after_large;
        EXPECT_TRUE(result.output.ends_with(lines)) << result.output;
        EXPECT_EQ(result.status, c.status);
        FILES files;
        for (const std::string &name : list_dir(dir.path))
            if (name != "P.IDX" && name != "P.WAD")
                files[name] = read_bytes(dir.path + "/" + name);
        EXPECT_EQ(files.size(), c.files.size()) << "no temporary file is left";
        for (const auto &[name, content] : c.files)
            EXPECT_TRUE(same_bytes(files[name], content)) << name;
    }
}

} // namespace
