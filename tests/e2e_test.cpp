// The pairrip program end to end: run in a fresh directory, checked by its
// console text, its exit status and every file it leaves.
#include "archive_builder.h"
#include "sample_archive.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

const std::string BANNER = "\nQuillmar engine IDX/WAD file pairs extractor\n"
                           "-------------------------------\n";
const std::string USAGE = "Usage:\n"
                          "  pairrip <filename>\n"
                          "Input: file name without extension\n"
                          "Output: many files\n";

RUN_RESULT run_pairrip(const std::vector<std::string> &args, const std::string &cwd,
                       unsigned long file_size_limit = 0)
{
    const RUN_RESULT result = run_program(PAIRRIP_PATH, args, cwd, file_size_limit);
    EXPECT_EQ(result.errors, "") << "nothing goes to standard error";
    return result;
}

TEST(Pairrip, CommandLine)
{
    struct CASE {
        std::vector<std::string> args;
        std::string output;
        int status;
    };
    const CASE cases[] = {
        {{}, BANNER + "Not enought parameters.\n" + USAGE, 1},
        {{"-h"}, BANNER + USAGE, 0},
        {{"--help", "ignored"}, BANNER + USAGE, 0},
        {{"--version"}, BANNER + "pairrip " PAIRRIP_VERSION_TEXT "\n", 0},
        {{"MISSING"}, BANNER + "Can't open IDX file MISSING.IDX.\n", 1},
        {{"MISSING", "--help"}, BANNER + "Can't open IDX file MISSING.IDX.\n", 1},
    };
    for (const CASE &c : cases) {
        const TEMP_DIR dir;
        const RUN_RESULT result = run_pairrip(c.args, dir.path);
        EXPECT_EQ(result.output, c.output) << ::testing::PrintToString(c.args);
        EXPECT_EQ(result.status, c.status) << ::testing::PrintToString(c.args);
        EXPECT_TRUE(list_dir(dir.path).empty()) << "no file is written";
    }
}

ARCHIVE_BUILDER two_members()
{
    ARCHIVE_BUILDER archive;
    add_member(archive, "A.DAT", "aaa");
    add_member(archive, "B.DAT", "bbbbb");
    return archive;
}

const std::string TWO_MEMBERS_ANALYSIS = "Analyzing IDX file...\n"
                                         "Analysis done, 2 entries processed, 2 files accepted.\n";

TEST(Pairrip, ArchiveFilesThatCannotBeUsed)
{
    struct CASE {
        const char *what;
        void (*prepare)(const std::string &dir);
        std::string output;
    };
    const CASE cases[] = {
        {"no data file",
         [](const std::string &dir) { write_bytes(dir + "/D.IDX", two_members().idx); },
         "Can't open WAD file D.WAD.\n"},
        {"no index, no data file", [](const std::string &) {}, "Can't open IDX file D.IDX.\n"},
        {"the data file is a directory",
         [](const std::string &dir) {
             write_bytes(dir + "/D.IDX", two_members().idx);
             fs::create_directory(dir + "/D.WAD");
         },
         "Can't open WAD file D.WAD.\n"},
        {"the index is a directory",
         [](const std::string &dir) {
             fs::create_directory(dir + "/D.IDX");
             write_bytes(dir + "/D.WAD", two_members().wad);
         },
         "Can't open IDX file D.IDX.\n"},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.what);
        const TEMP_DIR dir;
        c.prepare(dir.path);
        const std::set<std::string> before = list_dir(dir.path);
        const RUN_RESULT result = run_pairrip({"D"}, dir.path);
        EXPECT_EQ(result.output, BANNER + c.output);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(list_dir(dir.path), before);
    }
}

TEST(Pairrip, ExtractsEveryMemberToTheCurrentDirectory)
{
    const TEMP_DIR dir;
    fs::create_directory(dir.path + "/pairs");
    write_archive(two_members(), dir.path + "/pairs/D");
    const RUN_RESULT result = run_pairrip({"pairs/D"}, dir.path);
    EXPECT_EQ(result.output, BANNER + TWO_MEMBERS_ANALYSIS +
                                 "Extracting file         A.DAT, size       3 ...\n"
                                 "Extracting file         B.DAT, size       5 ...\n"
                                 "Done, 2 files extracted.\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(list_dir(dir.path), (std::set<std::string>{"A.DAT", "B.DAT", "pairs"}));
    EXPECT_EQ(list_dir(dir.path + "/pairs"), (std::set<std::string>{"D.IDX", "D.WAD"}));
    EXPECT_EQ(read_bytes(dir.path + "/A.DAT"), "aaa");
    EXPECT_EQ(read_bytes(dir.path + "/B.DAT"), "bbbbb");
}

TEST(Pairrip, LowerCaseSuffixesAreFoundToo)
{
    const TEMP_DIR dir;
    const ARCHIVE_BUILDER archive = two_members();
    write_bytes(dir.path + "/d.idx", archive.idx);
    write_bytes(dir.path + "/d.wad", archive.wad);
    const RUN_RESULT result = run_pairrip({"d"}, dir.path);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_bytes(dir.path + "/B.DAT"), "bbbbb");
}

TEST(Pairrip, EmptyIndex)
{
    const TEMP_DIR dir;
    write_bytes(dir.path + "/D.IDX", "");
    write_bytes(dir.path + "/D.WAD", "data");
    const RUN_RESULT result = run_pairrip({"D"}, dir.path);
    EXPECT_EQ(result.output, BANNER + "Analyzing IDX file...\n"
                                      "Analysis done, 0 entries processed, 0 files accepted.\n"
                                      "Done, 0 files extracted.\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(list_dir(dir.path), (std::set<std::string>{"D.IDX", "D.WAD"}));
}

TEST(Pairrip, LaterMemberOfOneNameWinsAndEmptyMembersAreWritten)
{
    const TEMP_DIR dir;
    ARCHIVE_BUILDER archive;
    add_member(archive, "file0001.dat", "first");
    add_member(archive, "", "second");
    add_member(archive, "ZERO", "");
    write_archive(archive, dir.path + "/D");
    const RUN_RESULT result = run_pairrip({"D"}, dir.path);
    EXPECT_EQ(result.output, BANNER + "Analyzing IDX file...\n"
                                      "File name for file 1 is too short, replacing.\n"
                                      "Analysis done, 3 entries processed, 3 files accepted.\n"
                                      "Extracting file  file0001.dat, size       5 ...\n"
                                      "Extracting file  file0001.dat, size       6 ...\n"
                                      "Extracting file          ZERO, size       0 ...\n"
                                      "Done, 3 files extracted.\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_bytes(dir.path + "/file0001.dat"), "second");
    EXPECT_EQ(read_bytes(dir.path + "/ZERO"), "");
    EXPECT_EQ(list_dir(dir.path),
              (std::set<std::string>{"D.IDX", "D.WAD", "ZERO", "file0001.dat"}));
}

TEST(Pairrip, ControlBytesOfNamesAreHiddenOnTheConsoleOnly)
{
    const TEMP_DIR dir;
    ARCHIVE_BUILDER archive;
    add_member(archive, "\x1b]0;x\x07", "esc");
    write_archive(archive, dir.path + "/D");
    const RUN_RESULT result = run_pairrip({"D"}, dir.path);
    EXPECT_EQ(result.output, BANNER + "Analyzing IDX file...\n"
                                      "Analysis done, 1 entries processed, 1 files accepted.\n"
                                      "Extracting file        ?]0;x?, size       3 ...\n"
                                      "Done, 1 files extracted.\n");
    EXPECT_EQ(read_bytes(dir.path + "/\x1b]0;x\x07"), "esc");
}

TEST(Pairrip, MemberNamedLikeAnExistingDirectoryFailsAlone)
{
    const TEMP_DIR dir;
    write_archive(two_members(), dir.path + "/D");
    fs::create_directory(dir.path + "/A.DAT");
    write_bytes(dir.path + "/A.DAT/inside", "kept");
    const RUN_RESULT result = run_pairrip({"D"}, dir.path);
    EXPECT_EQ(result.output, BANNER + TWO_MEMBERS_ANALYSIS +
                                 "Extracting file         A.DAT, size       3 ...\n"
                                 "Can't write file A.DAT.\n"
                                 "Extracting file         B.DAT, size       5 ...\n"
                                 "Done, 1 files extracted.\n");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(list_dir(dir.path), (std::set<std::string>{"A.DAT", "B.DAT", "D.IDX", "D.WAD"}));
    EXPECT_EQ(list_dir(dir.path + "/A.DAT"), (std::set<std::string>{"inside"}));
    EXPECT_EQ(read_bytes(dir.path + "/A.DAT/inside"), "kept");
}

TEST(Pairrip, WriteFailingMidwayLeavesTheOlderFile)
{
    const TEMP_DIR dir;
    ARCHIVE_BUILDER archive;
    add_member(archive, "BIG", std::string(5000, 'b'));
    add_member(archive, "SMALL", "small");
    add_member(archive, "FRESH", std::string(5000, 'f'));
    write_archive(archive, dir.path + "/D");
    write_bytes(dir.path + "/BIG", "older BIG");
    const RUN_RESULT result = run_pairrip({"D"}, dir.path, 1000);
    EXPECT_EQ(result.output, BANNER + "Analyzing IDX file...\n"
                                      "Analysis done, 3 entries processed, 3 files accepted.\n"
                                      "Extracting file           BIG, size    5000 ...\n"
                                      "Can't write file BIG.\n"
                                      "Extracting file         SMALL, size       5 ...\n"
                                      "Extracting file         FRESH, size    5000 ...\n"
                                      "Can't write file FRESH.\n"
                                      "Done, 1 files extracted.\n");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(read_bytes(dir.path + "/BIG"), "older BIG");
    EXPECT_EQ(read_bytes(dir.path + "/SMALL"), "small");
    EXPECT_EQ(list_dir(dir.path), (std::set<std::string>{"BIG", "D.IDX", "D.WAD", "SMALL"}));
}

TEST(Pairrip, SymbolicLinkInTheWayIsReplacedNotFollowed)
{
    const TEMP_DIR outside;
    const TEMP_DIR dir;
    write_bytes(outside.path + "/target", "must stay");
    write_archive(two_members(), dir.path + "/D");
    fs::create_symlink(outside.path + "/target", dir.path + "/A.DAT");
    const RUN_RESULT result = run_pairrip({"D"}, dir.path);
    EXPECT_EQ(result.output, BANNER + TWO_MEMBERS_ANALYSIS +
                                 "Extracting file         A.DAT, size       3 ...\n"
                                 "Extracting file         B.DAT, size       5 ...\n"
                                 "Done, 2 files extracted.\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(list_dir(dir.path), (std::set<std::string>{"A.DAT", "B.DAT", "D.IDX", "D.WAD"}));
    EXPECT_FALSE(fs::is_symlink(dir.path + "/A.DAT"));
    EXPECT_EQ(read_bytes(dir.path + "/A.DAT"), "aaa");
    EXPECT_EQ(read_bytes(outside.path + "/target"), "must stay");
    EXPECT_EQ(list_dir(outside.path), (std::set<std::string>{"target"}));
}

TEST(Pairrip, MembersNamedLikeThePairNeverOverwriteIt)
{
    struct CASE {
        const char *idx_name;
        const char *wad_name;
        const char *base_name;
    };
    const CASE cases[] = {{"D.IDX", "D.WAD", "D"}, {"d.idx", "d.wad", "d"}};
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.base_name);
        const TEMP_DIR dir;
        ARCHIVE_BUILDER archive;
        add_member(archive, c.idx_name, "not an index");
        add_member(archive, "KEPT", "kept");
        add_member(archive, c.wad_name, "not a data file");
        write_bytes(dir.path + "/" + c.idx_name, archive.idx);
        write_bytes(dir.path + "/" + c.wad_name, archive.wad);
        const RUN_RESULT result = run_pairrip({c.base_name}, dir.path);
        char expected[1024];
        std::snprintf(expected, sizeof expected,
                      "Analyzing IDX file...\n"
                      "Analysis done, 3 entries processed, 3 files accepted.\n"
                      "Extracting file %13s, size      12 ...\n"
                      "Can't write file %s over the archive.\n"
                      "Extracting file          KEPT, size       4 ...\n"
                      "Extracting file %13s, size      15 ...\n"
                      "Can't write file %s over the archive.\n"
                      "Done, 1 files extracted.\n",
                      c.idx_name, c.idx_name, c.wad_name, c.wad_name);
        EXPECT_EQ(result.output, BANNER + expected);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(read_bytes(dir.path + "/" + c.idx_name), archive.idx);
        EXPECT_EQ(read_bytes(dir.path + "/" + c.wad_name), archive.wad);
        EXPECT_EQ(list_dir(dir.path), (std::set<std::string>{c.idx_name, c.wad_name, "KEPT"}));
    }
}

TEST(SampleArchive, GeneratorReproducesTheShippedPair)
{
    const ARCHIVE_BUILDER archive = sample_archive();
    EXPECT_EQ(read_bytes(SAMPLES_DIR "/SAMPLE.IDX"), archive.idx);
    EXPECT_EQ(read_bytes(SAMPLES_DIR "/SAMPLE.WAD"), archive.wad);
}

TEST(SampleArchive, RunShowsEveryRepair)
{
    const TEMP_DIR dir;
    const RUN_RESULT result = run_pairrip({SAMPLES_DIR "/SAMPLE"}, dir.path);
    EXPECT_EQ(result.output, read_bytes(SAMPLES_DIR "/SAMPLE.out"));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(list_dir(dir.path),
              (std::set<std::string>{"LEVEL1.MAP", "README.TXT", "SPEECH.VOC", "TITLESCREEN1",
                                     "file0002.dat", "file0003.dat", "file0004.dat"}));
    EXPECT_EQ(read_bytes(dir.path + "/file0004.dat"), std::string(48, '*'));
}

} // namespace
