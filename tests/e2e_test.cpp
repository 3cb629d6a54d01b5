// The pairrip program end to end: run in a fresh directory, checked by its
// console text, its exit status and every file it leaves.
#include "archive_builder.h"
#include "byte_copy.h"
#include "sample_archive.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

// Exercises the command-line tool as a separate process on small archive pairs, many of them built
// in memory with ARCHIVE_BUILDER and written into a TEMP_DIR just before the run. Both run_pairrip
// overloads end in run_tool and add the demand that standard error stays empty, so tests that
// expect error text there, or run PAIRPACK, call run_tool themselves. Expected console text is
// spelled out in full, which pins the wording, order and column widths of messages. The statuses
// checked are 0 for success, 1 when the parameters or the pair cannot be used, and 2 when a run
// got only part of its work done. Failures in the middle of a run come from RUN_OPTIONS, as a file
// size limit or as faults from a preloaded library.
RUN_RESULT run_pairrip(const std::vector<std::string> &args, const std::string &cwd,
                       const RUN_OPTIONS &options)
{
    RUN_RESULT result = run_tool(TOOL::PAIRRIP, args, cwd, options);
    // EXPECT and not ASSERT, because a fatal gtest assertion returns without a value and would not
    // compile in a function that returns RUN_RESULT. The caller still gets the result and can go
    // on with its own checks.
    EXPECT_EQ(result.errors, "") << "nothing goes to standard error";
    return result;
}

// Wraps a bare size limit in RUN_OPTIONS and hands over to the overload above. Calls with only
// arguments and a directory land here, since the other overload has no default. Tests relying on
// the default of 0 extract whole members, so 0 does not mean that nothing may be written.
RUN_RESULT run_pairrip(const std::vector<std::string> &args, const std::string &cwd,
                       unsigned long file_size_limit = 0)
{
    RUN_OPTIONS options;
    options.file_size_limit = file_size_limit;
    return run_pairrip(args, cwd, options);
}

// The ways member bytes are copied: in the kernel where it can, and through
// a buffer (the Windows build's only way, and Linux's between file systems
// of two kinds), forced by the fault library, which the Windows build does
// not load.
std::vector<std::pair<const char *, RUN_OPTIONS>> copy_paths()
{
    // The text of each pair is meant for SCOPED_TRACE, so that a failure tells which way of
    // copying was in use. The first entry carries default options and is there on every platform.
    std::vector<std::pair<const char *, RUN_OPTIONS>> paths = {{"the usual copy", {}}};
    // On the Windows build the list keeps its single entry, so a test looping over it runs once
    // there and needs no skip of its own.
    if (!testing_windows_build())
        paths.push_back({"the buffered copy", with_faults(buffered_copy())});
    return paths;
}

TEST(Pairrip, CommandLine)
{
    struct CASE {
        std::vector<std::string> args;
        std::string output;
        int status;
    };
    // PAIRRIP_VERSION_TEXT sits between two literals and is joined to them by the compiler, so it
    // has to expand to a string literal. The --list rows show that the option alone does not count
    // as naming an archive, and that a missing index gives the same message with or without it.
    const CASE cases[] = {
        {{}, PAIRRIP_BANNER + "Not enought parameters.\n" + PAIRRIP_USAGE, 1},
        {{"--version"}, PAIRRIP_BANNER + "pairrip " PAIRRIP_VERSION_TEXT "\n", 0},
        {{"-V"}, PAIRRIP_BANNER + "pairrip " PAIRRIP_VERSION_TEXT "\n", 0},
        {{"MISSING"}, PAIRRIP_BANNER + "Can't open IDX file MISSING.IDX.\n", 1},
        {{"--list"}, PAIRRIP_BANNER + "Not enought parameters.\n" + PAIRRIP_USAGE, 1},
        {{"--list", "MISSING"}, PAIRRIP_BANNER + "Can't open IDX file MISSING.IDX.\n", 1},
    };
    for (const CASE &c : cases) {
        // A new directory for each case, so the check that nothing was written cannot be upset by
        // an earlier case.
        const TEMP_DIR dir;
        const RUN_RESULT result = run_pairrip(c.args, dir.path);
        EXPECT_EQ(result.output, c.output) << ::testing::PrintToString(c.args);
        EXPECT_EQ(result.status, c.status) << ::testing::PrintToString(c.args);
        EXPECT_TRUE(list_dir(dir.path).empty()) << "no file is written";
    }
}

// The smallest useful pair: A.DAT takes bytes 0 to 2 of the data file and B.DAT bytes 3 to 7, 8
// bytes in all. Other tests spell out these names, sizes and offsets in their expected text, so a
// change here must be followed there. It is returned by value, so a test may add members to its
// own copy.
ARCHIVE_BUILDER two_members()
{
    ARCHIVE_BUILDER archive;
    add_member(archive, "A.DAT", "aaa");
    add_member(archive, "B.DAT", "bbbbb");
    return archive;
}

// What the analysis prints for two_members() when no name needs repair. The counts have to follow
// any change to that function.
const std::string TWO_MEMBERS_ANALYSIS = "Analyzing IDX file...\n"
                                         "Analysis done, 2 entries processed, 2 files accepted.\n";

TEST(Pairrip, ArchiveFilesThatCannotBeUsed)
{
    struct CASE {
        const char *what;
        // A plain function pointer, so the lambdas below must stay without captures; what they
        // need comes in through dir.
        void (*prepare)(const std::string &dir);
        std::string output;
    };
    // With both files absent the complaint is about the index, so a missing data file is reported
    // only when the index is usable. Directories get a wording of their own, apart from files that
    // cannot be opened.
    const CASE cases[] = {
        {"no data file",
         [](const std::string &dir) { write_bytes(dir + "/D.IDX", two_members().idx); },
         "Can't open WAD file D.WAD.\n"},
        {"no index, no data file", [](const std::string &) {}, "Can't open IDX file D.IDX.\n"},
        {"the data file is a directory",
         [](const std::string &dir) {
             // The index is a good one, which leaves the data file as the only possible cause of
             // the failure.
             write_bytes(dir + "/D.IDX", two_members().idx);
             fs::create_directory(dir + "/D.WAD");
         },
         "Can't open WAD file D.WAD: not a regular file.\n"},
        {"the index is a directory",
         [](const std::string &dir) {
             fs::create_directory(dir + "/D.IDX");
             write_bytes(dir + "/D.WAD", two_members().wad);
         },
         "Can't open IDX file D.IDX: not a regular file.\n"},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.what);
        const TEMP_DIR dir;
        c.prepare(dir.path);
        // Taken after prepare, since each case starts from different files. The same set after the
        // run shows that a refused pair leaves nothing behind.
        const std::set<std::string> before = list_dir(dir.path);
        const RUN_RESULT result = run_pairrip({"D"}, dir.path);
        EXPECT_EQ(result.output, PAIRRIP_BANNER + c.output);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(list_dir(dir.path), before);
    }
}

// The pair lies in a subfolder while the tool runs one level up. Members must land in the working
// directory, and the pair's own folder must hold just the pair afterwards.
TEST(Pairrip, ExtractsEveryMemberToTheCurrentDirectory)
{
    const TEMP_DIR dir;
    fs::create_directory(dir.path + "/pairs");
    write_archive(two_members(), dir.path + "/pairs/D");
    const RUN_RESULT result = run_pairrip({"pairs/D"}, dir.path);
    // The name is set right-aligned in 13 columns and the size in 7, so A.DAT gets eight blanks of
    // padding on top of the one after "file".
    EXPECT_EQ(result.output, PAIRRIP_BANNER + TWO_MEMBERS_ANALYSIS +
                                 "Extracting file         A.DAT, size       3 ...\n"
                                 "Extracting file         B.DAT, size       5 ...\n"
                                 "Done, 2 files extracted.\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(list_dir(dir.path), (std::set<std::string>{"A.DAT", "B.DAT", "pairs"}));
    EXPECT_EQ(list_dir(dir.path + "/pairs"), (std::set<std::string>{"D.IDX", "D.WAD"}));
    EXPECT_EQ(read_bytes(dir.path + "/A.DAT"), "aaa");
    EXPECT_EQ(read_bytes(dir.path + "/B.DAT"), "bbbbb");
}

// Both files carry lower-case suffixes, written directly with write_bytes. Where file names are
// case-sensitive, a tool that tried .IDX and .WAD alone would not find them.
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

// Both spellings of the suffixes there (a folder that tells letter case
// apart): every reader and writer takes the upper-case ones, and the
// lower-case pair is never read nor written.
TEST(Pairrip, UpperCaseSuffixesComeFirstWhenBothAreThere)
{
    if (testing_windows_build())
        GTEST_SKIP() << "wine finds one of two names that differ in letter case alone";
    // The two pairs hold differently named members, so a name in the output or on disk tells which
    // pair was read.
    ARCHIVE_BUILDER upper;
    add_member(upper, "UPPER.DAT", "upper");
    ARCHIVE_BUILDER lower;
    add_member(lower, "LOWER.DAT", "lower");
    struct CASE {
        TOOL tool;
        std::vector<std::string> args;
        const char *found; // in the output, or a file written
    };
    // Two readers, then three ways of writing to an existing pair. The base name is d throughout,
    // so the suffix alone decides which files are meant.
    const CASE cases[] = {
        {TOOL::PAIRRIP, {"-l", "d"}, "UPPER.DAT"},
        {TOOL::PAIRRIP, {"-q", "-C", "out", "d"}, "out/UPPER.DAT"},
        {TOOL::PAIRPACK, {"-q", "-u", "d", "NEW.DAT"}, "d.IDX"},
        {TOOL::PAIRPACK, {"-q", "--compact", "d"}, "d.IDX"},
        {TOOL::PAIRPACK, {"-q", "d", "NEW.DAT"}, "d.IDX"},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const TEMP_DIR dir;
        write_bytes(dir.path + "/d.IDX", upper.idx);
        write_bytes(dir.path + "/d.WAD", upper.wad);
        write_bytes(dir.path + "/d.idx", lower.idx);
        write_bytes(dir.path + "/d.wad", lower.wad);
        // Written for every case, though only the rows that name it use it; the others simply
        // leave it alone.
        write_bytes(dir.path + "/NEW.DAT", "new");
        // run_tool directly, because the table picks the tool and run_pairrip is tied to PAIRRIP.
        const RUN_RESULT result = run_tool(c.tool, c.args, dir.path);
        EXPECT_EQ(result.status, 0) << result.output << result.errors;
        // A listing writes no file, so its evidence has to be looked for in the text. The absence
        // of LOWER.DAT rules out that both pairs were read.
        if (c.tool == TOOL::PAIRRIP && c.args[0] == "-l") {
            EXPECT_NE(result.output.find(c.found), std::string::npos) << result.output;
            EXPECT_EQ(result.output.find("LOWER.DAT"), std::string::npos) << result.output;
        } else {
            // For the PAIRPACK rows d.IDX exists before the run, so this shows that it is still
            // there; that it was changed is checked at the end of the loop.
            EXPECT_TRUE(fs::exists(dir.path + "/" + c.found));
        }
        EXPECT_EQ(read_bytes(dir.path + "/d.idx"), lower.idx);
        EXPECT_EQ(read_bytes(dir.path + "/d.wad"), lower.wad);
        // Only the rows that add NEW.DAT must alter the index. The --compact row adds no member,
        // so nothing is demanded of its index.
        if (c.args.back() == "NEW.DAT") {
            EXPECT_NE(read_bytes(dir.path + "/d.IDX"), upper.idx);
        }
    }
}

// An index of zero bytes counts as an archive without members: the run succeeds with status 0 and
// the four bytes in the data file go unused.
TEST(Pairrip, EmptyIndex)
{
    const TEMP_DIR dir;
    write_bytes(dir.path + "/D.IDX", "");
    write_bytes(dir.path + "/D.WAD", "data");
    const RUN_RESULT result = run_pairrip({"D"}, dir.path);
    EXPECT_EQ(result.output, PAIRRIP_BANNER +
                                 "Analyzing IDX file...\n"
                                 "Analysis done, 0 entries processed, 0 files accepted.\n"
                                 "Done, 0 files extracted.\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(list_dir(dir.path), (std::set<std::string>{"D.IDX", "D.WAD"}));
}

TEST(Pairrip, EveryMemberKeepsAFileOfItsOwnAndEmptyMembersAreWritten)
{
    const TEMP_DIR dir;
    ARCHIVE_BUILDER archive;
    // Entries are numbered from 0. The names at 0 and 2 are the very ones the tool would generate
    // for entries 1 and 3, which forces a clash. Entry 1 has no name and would become
    // file0001.dat, but entry 0 holds that, so it becomes file0001_1.dat; entry 3 with its ../x
    // ends as file0003_1.dat in the same way.
    add_member(archive, "file0001.dat", "first");
    add_member(archive, "", "second");
    add_member(archive, "file0003.dat", "third");
    add_member(archive, "../x", "fourth");
    add_member(archive, "ZERO", "");
    write_archive(archive, dir.path + "/D");
    const RUN_RESULT result = run_pairrip({"D"}, dir.path);
    EXPECT_EQ(result.output, PAIRRIP_BANNER +
                                 "Analyzing IDX file...\n"
                                 "File name for file 1 is too short, replacing.\n"
                                 "File name for file 3 (../x) is not a valid file name, renaming.\n"
                                 "Analysis done, 5 entries processed, 5 files accepted.\n"
                                 "Extracting file  file0001.dat, size       5 ...\n"
                                 "Extracting file file0001_1.dat, size       6 ...\n"
                                 "Extracting file  file0003.dat, size       5 ...\n"
                                 "Extracting file file0003_1.dat, size       6 ...\n"
                                 "Extracting file          ZERO, size       0 ...\n"
                                 "Done, 5 files extracted.\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_bytes(dir.path + "/file0001.dat"), "first");
    EXPECT_EQ(read_bytes(dir.path + "/file0001_1.dat"), "second");
    EXPECT_EQ(read_bytes(dir.path + "/file0003.dat"), "third");
    EXPECT_EQ(read_bytes(dir.path + "/file0003_1.dat"), "fourth");
    EXPECT_EQ(read_bytes(dir.path + "/ZERO"), "");
    // The whole listing is compared, which shows that ZERO exists as a file although it has no
    // bytes, and that no stray file joined the five members.
    EXPECT_EQ(list_dir(dir.path),
              (std::set<std::string>{"D.IDX", "D.WAD", "ZERO", "file0001.dat", "file0001_1.dat",
                                     "file0003.dat", "file0003_1.dat"}));
}

TEST(Pairrip, NamesWithControlBytesGetGeneratedNamesOnEveryPlatform)
{
    const TEMP_DIR dir;
    ARCHIVE_BUILDER archive;
    // Starts with an ESC byte and ends with a BEL. The warning must show each control byte as a
    // question mark, giving ?]0;x?, so that a name from an archive cannot send control sequences
    // to the terminal.
    add_member(archive, "\x1b]0;x\x07", "esc");
    add_member(archive, "new\nline", "nl");
    write_archive(archive, dir.path + "/D");
    const RUN_RESULT result = run_pairrip({"D"}, dir.path);
    // There is one expected text for all platforms, even where the file system itself would accept
    // these bytes in a name. The generated names use the entry number, 0000 and 0001.
    EXPECT_EQ(result.output,
              PAIRRIP_BANNER +
                  "Analyzing IDX file...\n"
                  "File name for file 0 (?]0;x?) is not a valid file name, renaming.\n"
                  "File name for file 1 (new?line) is not a valid file name, renaming.\n"
                  "Analysis done, 2 entries processed, 2 files accepted.\n"
                  "Extracting file  file0000.dat, size       3 ...\n"
                  "Extracting file  file0001.dat, size       2 ...\n"
                  "Done, 2 files extracted.\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(list_dir(dir.path),
              (std::set<std::string>{"D.IDX", "D.WAD", "file0000.dat", "file0001.dat"}));
    EXPECT_EQ(read_bytes(dir.path + "/file0000.dat"), "esc");
}

TEST(WindowsBuild, NamesWindowsCannotCreateGetGeneratedNames)
{
    if (!testing_windows_build()) {
        GTEST_SKIP() << "Windows naming rules apply to the Windows build only";
    }
    // Device names count as reserved in any letter case, with an extension after them and with
    // blanks before that extension. Also here are names ending in a dot or blank, characters
    // Windows forbids, a tab, and COM or LPT followed by the bytes B9, B2 and B3, the superscript
    // digits 1, 2 and 3 in Latin-1.
    const char *const unusable[] = {
        "CON",       "nul.txt",  "Com1.DAT", "lpt9",    "AUX.a.b",  "PRN",         "trail.",
        "trail ",    "a?b",      "a*b",      "a<b",     "a>b",      "a\"b",        "a|b",
        "tab\tname", "NUL .TXT", "AUX .X",   "CON  .X", "CONIN$",   "conout$.txt", "COM\xB9",
        "COM\xB2",   "COM\xB3",  "LPT\xB9",  "LPT\xB2", "lpt\xB3.x"};
    // Near misses that must keep their names: a digit outside 1 to 9, a device name that is only
    // the start of a longer name, one used as the extension, and a blank in the middle.
    const char *const usable[] = {"COM0", "CONSOLE", "LPT10", "NUL_", "x.CON", "a b.c"};
    ARCHIVE_BUILDER archive;
    std::string warnings;
    std::string extracting;
    std::set<std::string> files = {"D.IDX", "D.WAD"};
    // Runs on through both loops, because generated names and warnings use the position in the
    // whole archive. The 26 unusable names take 0 to 25 and the usable ones follow.
    std::size_t entry = 0;
    for (const char *name : unusable) {
        add_member(archive, name, "x");
        char line[160];
        // Entry 14 is the name with the tab, the one name here whose printed form differs from its
        // bytes. A name inserted before it in the list moves it, and the 14 must move along.
        std::snprintf(line, sizeof line,
                      "File name for file %zu (%s) is not a valid file name, renaming.\n", entry,
                      entry == 14 ? "tab?name" : name);
        warnings += line;
        char generated[32];
        std::snprintf(generated, sizeof generated, "file%04zu.dat", entry);
        // Generated names are 12 characters long, so two blanks here give the same line as one
        // blank and a 13-column field.
        std::snprintf(line, sizeof line, "Extracting file  %s, size       1 ...\n", generated);
        extracting += line;
        files.insert(generated);
        ++entry;
    }
    for (const char *name : usable) {
        add_member(archive, name, "x");
        char line[160];
        std::snprintf(line, sizeof line, "Extracting file %13s, size       1 ...\n", name);
        extracting += line;
        files.insert(name);
        ++entry;
    }
    const TEMP_DIR dir;
    write_archive(archive, dir.path + "/D");
    const RUN_RESULT result = run_pairrip({"D"}, dir.path);
    const std::string count = std::to_string(entry);
    EXPECT_EQ(result.output, PAIRRIP_BANNER + "Analyzing IDX file...\n" + warnings +
                                 "Analysis done, " + count + " entries processed, " + count +
                                 " files accepted.\n" + extracting + "Done, " + count +
                                 " files extracted.\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(list_dir(dir.path), files);
}

TEST(Pairrip, NamesDifferingInLetterCaseAreOneNameOnWindowsOnly)
{
    const TEMP_DIR dir;
    ARCHIVE_BUILDER archive;
    // The contents differ as well as the names, so a later member written over an earlier one
    // would show up in the bytes read back.
    add_member(archive, "A.DAT", "earlier");
    add_member(archive, "a.dat", "later");
    write_archive(archive, dir.path + "/D");
    const RUN_RESULT result = run_pairrip({"D"}, dir.path);
    EXPECT_EQ(result.status, 0);
    // Holds on every platform: the earlier member keeps its name and its content, and on Windows
    // it is the later one that has to give way.
    EXPECT_EQ(read_bytes(dir.path + "/A.DAT"), "earlier");
    if (testing_windows_build()) {
        EXPECT_EQ(result.output, PAIRRIP_BANNER +
                                     "Analyzing IDX file...\n"
                                     "File name for file 1 (a.dat) already exists, renaming.\n"
                                     "Analysis done, 2 entries processed, 2 files accepted.\n"
                                     "Extracting file         A.DAT, size       7 ...\n"
                                     "Extracting file  file0001.dat, size       5 ...\n"
                                     "Done, 2 files extracted.\n");
        EXPECT_EQ(read_bytes(dir.path + "/file0001.dat"), "later");
        // What follows expects A.DAT and a.dat side by side, which cannot be met where both
        // spellings mean one file.
        return;
    }
    EXPECT_EQ(result.output, PAIRRIP_BANNER +
                                 "Analyzing IDX file...\n"
                                 "Analysis done, 2 entries processed, 2 files accepted.\n"
                                 "Extracting file         A.DAT, size       7 ...\n"
                                 "Extracting file         a.dat, size       5 ...\n"
                                 "Done, 2 files extracted.\n");
    EXPECT_EQ(read_bytes(dir.path + "/a.dat"), "later");
}

TEST(Pairrip, MemberNamedLikeAnExistingDirectoryFailsAlone)
{
    const TEMP_DIR dir;
    write_archive(two_members(), dir.path + "/D");
    fs::create_directory(dir.path + "/A.DAT");
    // A file inside the directory, so that emptying or replacing the directory to make room for
    // the member would be noticed.
    write_bytes(dir.path + "/A.DAT/inside", "kept");
    const RUN_RESULT result = run_pairrip({"D"}, dir.path);
    // The cause of the failure is worded by the system and may vary, so the comparison is made
    // with REASON in its place.
    EXPECT_EQ(with_reasons_unsaid(result.output),
              PAIRRIP_BANNER + TWO_MEMBERS_ANALYSIS +
                  "Extracting file         A.DAT, size       3 ...\n"
                  "Can't write file A.DAT: REASON.\n"
                  "Extracting file         B.DAT, size       5 ...\n"
                  "Done, 1 files extracted.\n");
    // One failed member does not stop the run: B.DAT is still written, the final count covers
    // successes only, and the status becomes 2.
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(list_dir(dir.path), (std::set<std::string>{"A.DAT", "B.DAT", "D.IDX", "D.WAD"}));
    EXPECT_EQ(list_dir(dir.path + "/A.DAT"), (std::set<std::string>{"inside"}));
    EXPECT_EQ(read_bytes(dir.path + "/A.DAT/inside"), "kept");
}

TEST(Pairrip, WriteFailingMidwayLeavesTheOlderFile)
{
    const TEMP_DIR dir;
    ARCHIVE_BUILDER archive;
    // The sizes are chosen around the limit of 1000 bytes set below: the two of 5000 and the one
    // of 1500000 break off part way, while the 5 bytes of SMALL fit. BIG has an older file to
    // preserve, FRESH has none.
    add_member(archive, "BIG", std::string(5000, 'b'));
    add_member(archive, "SMALL", "small");
    add_member(archive, "FRESH", std::string(5000, 'f'));
    // Large enough to go through a temporary file although its name is free.
    add_member(archive, "HUGE", std::string(1500000, 'h'));
    write_archive(archive, dir.path + "/D");
    // The pair is taken by value, so the size limit is set on a copy of the options belonging to
    // this round.
    for (auto [what, options] : copy_paths()) {
        SCOPED_TRACE(what);
        write_bytes(dir.path + "/BIG", "older BIG");
        // The previous round left a good SMALL behind; without removing it, the later check could
        // pass on the old file.
        fs::remove(dir.path + "/SMALL");
        options.file_size_limit = 1000;
        const RUN_RESULT result = run_pairrip({"D"}, dir.path, options);
        EXPECT_EQ(with_reasons_unsaid(result.output),
                  PAIRRIP_BANNER + "Analyzing IDX file...\n"
                                   "Analysis done, 4 entries processed, 4 files accepted.\n"
                                   "Extracting file           BIG, size    5000 ...\n"
                                   "Can't write file BIG: REASON.\n"
                                   "Extracting file         SMALL, size       5 ...\n"
                                   "Extracting file         FRESH, size    5000 ...\n"
                                   "Can't write file FRESH: REASON.\n"
                                   "Extracting file          HUGE, size 1500000 ...\n"
                                   "Can't write file HUGE: REASON.\n"
                                   "Done, 1 files extracted.\n");
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(read_bytes(dir.path + "/BIG"), "older BIG");
        EXPECT_EQ(read_bytes(dir.path + "/SMALL"), "small");
        // Neither FRESH nor HUGE may appear, not even cut short, and a leftover temporary file
        // would also break this comparison.
        EXPECT_EQ(list_dir(dir.path), (std::set<std::string>{"BIG", "D.IDX", "D.WAD", "SMALL"}));
    }
}

TEST(Pairrip, MemberWhoseReadFailsMidwayIsReportedAndTheNextWritten)
{
    if (testing_windows_build())
        GTEST_SKIP() << "reads fail through the fault library, which wine does not load";
    const TEMP_DIR dir;
    ARCHIVE_BUILDER archive;
    add_member(archive, "FIRST", "first");
    // 3 MiB, or 3145728 bytes, starting at offset 5 after FIRST. Reads fail from 2097152 on, so
    // about two thirds of the member can be read before the error arrives.
    add_member(archive, "BROKEN", std::string(3 << 20, 'b'));
    // This record adds no bytes of its own. It points at offset 0 with size 5, the bytes of FIRST,
    // which is why AFTER is expected to contain "first".
    add_record(archive, "AFTER", 0, 5); // before the bytes that cannot be read
    write_archive(archive, dir.path + "/D");
    // The data file cannot be read from 2 MiB on, inside BROKEN.
    const RUN_OPTIONS options = with_faults(reads_failing_at(dir.path + "/D.WAD", 2 << 20));
    const RUN_RESULT result = run_pairrip({"D"}, dir.path, options);
    EXPECT_EQ(result.output, PAIRRIP_BANNER +
                                 "Analyzing IDX file...\n"
                                 "Analysis done, 3 entries processed, 3 files accepted.\n"
                                 "Extracting file         FIRST, size       5 ...\n"
                                 "Extracting file        BROKEN, size 3145728 ...\n"
                                 "Can't read file BROKEN: Input/output error.\n"
                                 "Extracting file         AFTER, size       5 ...\n"
                                 "Done, 2 files extracted.\n");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(read_bytes(dir.path + "/AFTER"), "first");
    // BROKEN is missing from the set: the part that could be read must not stay behind as if it
    // were the member.
    EXPECT_EQ(list_dir(dir.path), (std::set<std::string>{"AFTER", "D.IDX", "D.WAD", "FIRST"}));
}

// A data file cut short during the run, once its first member is read:
// every reader of the next member words the early end alike.  The first
// member is one chunk of the copy exactly, so that every reader has read
// it, and nothing of the next, with its first read (the checksums of
// --hash and --manifest read the data file once, a chunk at a time).
// The members' folder moved away mid-run and its name given to a link to
// another folder: the run goes on in the folder it began in, removes from
// it the temporary file of the member that failed there, writes nothing
// through the link, and says where its files are.
TEST(Pairrip, FolderMovedMidRunKeepsItsFilesAndNoTemporary)
{
    if (testing_windows_build())
        GTEST_SKIP() << "the folder moves through the fault library, which wine does not load";
    const TEMP_DIR dir;
    // The tool reports the folder by its full path. Resolving links first lets the expected text
    // match even if the temporary directory is itself reached through a link.
    const std::string base = fs::canonical(dir.path).string();
    const RUN_RESULT result =
        run_tool(TOOL::PAIRRIP, {"-q", "--threads=1", "-C", "out", "D"}, base,
                 with_faults(pair_whose_folder_moves(base, base + "/out", 2 * COPY_CHUNK_SIZE)));
    // With -q the messages arrive on standard error, so run_tool is called directly here. The
    // folder notice comes after the member's error and names the new place of the files.
    EXPECT_EQ(result.errors, "Can't read file BIG.DAT: Input/output error.\n"
                             "Folder out was moved during the run: its files are in " +
                                 base + "/out.moved.\n");
    EXPECT_EQ(result.status, 2);
    std::set<std::string> tree;
    // The iterator does not descend into links to directories by default, so out shows up as a
    // single entry. Anything written through the link would be listed under out.other instead.
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(base))
        tree.insert(entry.path().lexically_relative(base).string());
    // out.moved holds AFTER.TXT alone: BIG.DAT failed and its temporary file is gone, while the
    // member after it was still written to the folder the run began in.
    EXPECT_EQ(tree, (std::set<std::string>{"D.IDX", "D.WAD", "out", "out.moved",
                                           "out.moved/AFTER.TXT", "out.other"}));
    EXPECT_EQ(read_bytes(base + "/out.moved/AFTER.TXT"), "after");
}

TEST(Pairrip, DataFileThatEndsEarlyIsWordedAsSuch)
{
    if (testing_windows_build())
        GTEST_SKIP() << "files change through the fault library, which wine does not load";
    // The same early end met by an extraction, by -t, by --hash and by --manifest. The first three
    // name the member that could not be read; the last names the manifest, as that is the file the
    // run fails to deliver.
    const struct {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{"-q", "D"}, "Can't read file B.DAT: unexpected end of the data file.\n"},
        {{"-q", "-t", "D"}, "Can't read file B.DAT: unexpected end of the data file.\n"},
        {{"-q", "-l", "--hash", "D"}, "Can't read file B.DAT: unexpected end of the data file.\n"},
        {{"-q", "-l", "--manifest=M.txt", "D"},
         "Can't write manifest M.txt: unexpected end of the data file.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const TEMP_DIR dir;
        ARCHIVE_BUILDER archive;
        add_member(archive, "A.DAT", std::string(COPY_CHUNK_SIZE, 'a'));
        add_member(archive, "B.DAT", "bbbbb");
        write_archive(archive, dir.path + "/D");
        const std::string wad = dir.path + "/D.WAD";
        // Two faults are joined: the buffered copy makes extraction fetch its data by plain reads
        // like the other runs, and the data file shrinks after its first read. A.DAT has been read
        // by then and B.DAT has not.
        const RUN_RESULT result = run_tool(
            TOOL::PAIRRIP, c.args, dir.path,
            with_faults(joined(buffered_copy(), changed_after_read(wad, 1, wad, "shrink"))));
        EXPECT_EQ(result.errors, c.message);
        EXPECT_EQ(result.status, 2);
    }
}

TEST(Pairrip, IndexThatCannotBeReadToItsEndStopsTheAnalysis)
{
    if (testing_windows_build())
        GTEST_SKIP() << "reads fail through the fault library, which wine does not load";
    const TEMP_DIR dir;
    ARCHIVE_BUILDER archive = two_members();
    // The third record begins at byte 40, as the two before it take 20 bytes each. That is just
    // where reading the index is made to fail.
    add_member(archive, "UNREAD", "never seen");
    write_archive(archive, dir.path + "/D");
    // Two records can be read, the third cannot.
    const RUN_OPTIONS options = with_faults(reads_failing_at(dir.path + "/D.IDX", 40));
    // What was read before the error is still used: two entries are processed and accepted, and
    // UNREAD is mentioned nowhere.
    const std::string analysis = "Analyzing IDX file...\n"
                                 "Error reading IDX file, analysis stopped.\n"
                                 "Analysis done, 2 entries processed, 2 files accepted.\n";
    struct CASE {
        std::vector<std::string> args;
        std::string after_analysis;
    };
    const CASE cases[] = {
        {{"D"},
         "Extracting file         A.DAT, size       3 ...\n"
         "Extracting file         B.DAT, size       5 ...\n"
         "Done, 2 files extracted.\n"},
        {{"--list", "D"},
         "    Offset       Size  Name\n"
         "         0          3  A.DAT\n"
         "         3          5  B.DAT\n"
         "2 files, 8 bytes in all.\n"},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const RUN_RESULT result = run_pairrip(c.args, dir.path, options);
        EXPECT_EQ(result.output, PAIRRIP_BANNER + analysis + c.after_analysis);
        // Extraction and listing both finish their work on the two members, yet the status is 2,
        // because the index was not read to its end.
        EXPECT_EQ(result.status, 2);
    }
}

TEST(Pairrip, ReadOnlyFileOfAMembersNameIsReplacedLikeAnyOther)
{
    const TEMP_DIR dir;
    write_archive(two_members(), dir.path + "/D");
    write_bytes(dir.path + "/A.DAT", "older, read-only");
    // Leaves read permission alone for everybody. An ordinary user cannot open such a file for
    // writing, so the new content has to arrive by replacing the file, not by writing into it.
    fs::permissions(dir.path + "/A.DAT",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const RUN_RESULT result = run_pairrip({"D"}, dir.path);
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(read_bytes(dir.path + "/A.DAT"), "aaa");
    EXPECT_EQ(list_dir(dir.path), (std::set<std::string>{"A.DAT", "B.DAT", "D.IDX", "D.WAD"}));
}

TEST(Pairrip, SymbolicLinkInTheWayIsReplacedNotFollowed)
{
    // A link is only a name: the file it points at, even the pair's own
    // data file, is left alone, and the link is replaced.
    const TEMP_DIR outside;
    // Lies in a directory of its own, shared by both rounds, and is checked once after the loop.
    write_bytes(outside.path + "/target", "must stay");
    for (const bool at_the_pair : {false, true}) {
        SCOPED_TRACE(at_the_pair ? "a link to the pair's data file" : "a link outside");
        // Wine shows Windows programs a host's symbolic link as the file it
        // points at (Windows itself opens the link, a reparse point), so
        // there the link to the pair is the pair.
        if (at_the_pair && testing_windows_build())
            continue;
        const TEMP_DIR dir;
        const ARCHIVE_BUILDER archive = two_members();
        write_archive(archive, dir.path + "/D");
        // The relative D.WAD is resolved from the link's own folder and so means the pair's data
        // file. Writing A.DAT through that link would damage the archive while it is being read.
        fs::create_symlink(at_the_pair ? "D.WAD" : outside.path + "/target", dir.path + "/A.DAT");
        const RUN_RESULT result = run_pairrip({"D"}, dir.path);
        EXPECT_EQ(result.output, PAIRRIP_BANNER + TWO_MEMBERS_ANALYSIS +
                                     "Extracting file         A.DAT, size       3 ...\n"
                                     "Extracting file         B.DAT, size       5 ...\n"
                                     "Done, 2 files extracted.\n");
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(list_dir(dir.path), (std::set<std::string>{"A.DAT", "B.DAT", "D.IDX", "D.WAD"}));
        // is_symlink looks at the link itself, while reading the file would follow it, so the
        // content check below could not tell a replaced link from a followed one.
        EXPECT_FALSE(fs::is_symlink(dir.path + "/A.DAT"));
        EXPECT_EQ(read_bytes(dir.path + "/A.DAT"), "aaa");
        EXPECT_EQ(read_bytes(dir.path + "/D.IDX"), archive.idx);
        EXPECT_EQ(read_bytes(dir.path + "/D.WAD"), archive.wad);
    }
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
    // Run with both spellings of the suffixes, since the refusal has to work for the files
    // actually opened, whichever way they are spelled.
    const CASE cases[] = {{"D.IDX", "D.WAD", "D"}, {"d.idx", "d.wad", "d"}};
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.base_name);
        const TEMP_DIR dir;
        ARCHIVE_BUILDER archive;
        add_member(archive, c.idx_name, "not an index");
        // Placed between the two refused members, to show that extraction goes on after the first
        // refusal.
        add_member(archive, "KEPT", "kept");
        add_member(archive, c.wad_name, "not a data file");
        // Written with write_bytes and not write_archive, because the case chooses the spelling of
        // the suffixes.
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
        // The sizes 12 and 15 are the lengths of "not an index" and "not a data file". Each
        // refused member is still announced before its refusal, and only KEPT is counted as
        // extracted.
        EXPECT_EQ(result.output, PAIRRIP_BANNER + expected);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(read_bytes(dir.path + "/" + c.idx_name), archive.idx);
        EXPECT_EQ(read_bytes(dir.path + "/" + c.wad_name), archive.wad);
        EXPECT_EQ(list_dir(dir.path), (std::set<std::string>{c.idx_name, c.wad_name, "KEPT"}));
    }
}

// The lines of text that follow the line starting with after, up to the
// first that starts with stop or the end.
std::vector<std::string> lines_between(const std::string &text, const std::string &after,
                                       const std::string &stop)
{
    std::vector<std::string> lines;
    // The leading newline ties the match to the start of a line. A marker on the very first line
    // of the text is therefore not found, which does not matter for output that opens with the
    // banner.
    std::size_t position = text.find("\n" + after);
    // The search for the end of the marker's line starts one past the match, as the match itself
    // begins with a newline. Without a marker the position is set to the end, and the result is
    // empty.
    position = position == std::string::npos ? text.size() : text.find('\n', position + 1) + 1;
    while (position < text.size() && text.compare(position, stop.size(), stop) != 0) {
        // Every line, the last included, has to end in a newline, as the next position is worked
        // out from the one found here.
        const std::size_t end = text.find('\n', position);
        lines.push_back(text.substr(position, end - position));
        position = end + 1;
    }
    return lines;
}

TEST(Pairrip, ListHasTheDocumentedLayout)
{
    const TEMP_DIR dir;
    ARCHIVE_BUILDER archive;
    // 76 bytes, so the nameless member that follows starts at offset 76; with its 8 bytes the
    // total comes to 84.
    add_member(archive, "README.TXT", std::string(76, 'r'));
    add_member(archive, "", "nameless");
    // The offset lies far beyond the 84 bytes of data, so the entry is dropped although its size
    // is 0. It counts as processed but not as accepted, and the status stays 0.
    add_record(archive, "HIGH", 0xFFFFFFF0, 0);
    write_archive(archive, dir.path + "/D");
    const RUN_RESULT result = run_pairrip({"--list", "D"}, dir.path);
    EXPECT_EQ(result.output, PAIRRIP_BANNER +
                                 "Analyzing IDX file...\n"
                                 "File name for file 1 is too short, replacing.\n"
                                 "Start offset for file 2 is too large, file ignored.\n"
                                 "Analysis done, 3 entries processed, 2 files accepted.\n"
                                 "    Offset       Size  Name\n"
                                 "         0         76  README.TXT\n"
                                 "        76          8  file0001.dat\n"
                                 "2 files, 84 bytes in all.\n");
    EXPECT_EQ(result.status, 0);
}

TEST(Pairrip, ListShowsExactlyWhatAnExtractionWrites)
{
    ARCHIVE_BUILDER damaged;
    // One archive with several kinds of damage: a repeated name, an empty one, control bytes, a
    // record starting beyond the data and one running past its end. The data is 26 bytes long, so
    // offset 9999 is outside it, and 9999 bytes from offset 3 are too many.
    add_member(damaged, "A", "first");
    add_member(damaged, "A", "second");
    add_member(damaged, "", "nameless");
    add_member(damaged, "\x1b[1m", "control");
    add_record(damaged, "GONE", 9999, 1);
    add_record(damaged, "CUT", 3, 9999);
    ARCHIVE_BUILDER empty;
    const ARCHIVE_BUILDER archives[] = {sample_archive(), damaged, two_members(), empty};
    for (const ARCHIVE_BUILDER &archive : archives) {
        // Pair, listing and extraction get separate directories, so that the last two contain only
        // what each run wrote.
        const TEMP_DIR pair_dir;
        write_archive(archive, pair_dir.path + "/D");
        const TEMP_DIR list_dir_path;
        const RUN_RESULT listed = run_pairrip({"--list", pair_dir.path + "/D"}, list_dir_path.path);
        const TEMP_DIR extract_dir;
        const RUN_RESULT extracted = run_pairrip({pair_dir.path + "/D"}, extract_dir.path);
        EXPECT_EQ(listed.status, 0);
        EXPECT_EQ(extracted.status, 0);
        EXPECT_TRUE(list_dir(list_dir_path.path).empty()) << "a listing writes nothing";

        // The same text up to the analysis summary.
        const std::size_t summary_end = extracted.output.find("Analysis done");
        // Fatal on purpose: the position found is used to cut both outputs just below.
        ASSERT_NE(summary_end, std::string::npos);
        const std::size_t analysis_length = extracted.output.find('\n', summary_end) + 1;
        EXPECT_EQ(listed.output.substr(0, analysis_length),
                  extracted.output.substr(0, analysis_length));

        // One listed line for each member extracted, in the same order.
        // After the header, a line a member, then the count and total.
        std::vector<std::string> list_lines =
            lines_between(listed.output, "    Offset       Size  Name", "\x01");
        // The stop text is a control byte that no listed line starts with, so the lines run to the
        // end of the output. They include the line with the totals, which is there even for an
        // archive without members, and which is split off next.
        ASSERT_FALSE(list_lines.empty());
        const std::string total_line = list_lines.back();
        list_lines.pop_back();
        const std::vector<std::string> extract_lines =
            lines_between(extracted.output, "Analysis done", "Done,");
        // Has to be fatal, because the loop uses one index for both lists.
        ASSERT_EQ(list_lines.size(), extract_lines.size());
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < list_lines.size(); ++i) {
            // The scan below stores at most 63 characters, which leaves room for the closing zero.
            // It reads up to the line's end, so a name with blanks inside stays whole.
            char name[64] = {};
            unsigned long offset = 0;
            unsigned long size = 0;
            ASSERT_EQ(std::sscanf(list_lines[i].c_str(), "%lu %lu %63[^\n]", &offset, &size, name),
                      3);
            char expected[128];
            // Rebuilds the extraction line from the listed name and size, so a difference in name,
            // size or order between the two runs shows up here. The offset is parsed only to get
            // past it.
            std::snprintf(expected, sizeof expected, "Extracting file %13s, size %7lu ...", name,
                          size);
            EXPECT_EQ(extract_lines[i], expected);
            total += size;
        }
        EXPECT_EQ(total_line, std::to_string(list_lines.size()) + " files, " +
                                  std::to_string(total) + " bytes in all.");
        // As many files as extraction lines means that no two members ended up in the same file.
        EXPECT_EQ(list_dir(extract_dir.path).size(), extract_lines.size());
    }
}

// Compares byte for byte, so the builder in sample_archive and the two shipped files have to be
// changed together.
TEST(SampleArchive, GeneratorReproducesTheShippedPair)
{
    const ARCHIVE_BUILDER archive = sample_archive();
    EXPECT_EQ(read_bytes(SAMPLES_DIR "/SAMPLE.IDX"), archive.idx);
    EXPECT_EQ(read_bytes(SAMPLES_DIR "/SAMPLE.WAD"), archive.wad);
}

TEST(SampleArchive, RunShowsEveryRepair)
{
    const TEMP_DIR dir;
    // The tool reads the pair where it is shipped but runs in a temporary directory, so the
    // extracted members do not end up among the samples.
    const RUN_RESULT result = run_pairrip({SAMPLES_DIR "/SAMPLE"}, dir.path);
    // SAMPLE.out holds the complete console text, banner included, so a change to any message
    // printed in this run needs that file brought up to date.
    EXPECT_EQ(result.output, read_bytes(SAMPLES_DIR "/SAMPLE.out"));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(
        list_dir(dir.path),
        (std::set<std::string>{"LEVEL1.MAP", "README.TXT", "SPEECH.VOC", "TILE1.BMP",
                               "TITLESCREEN1", "file0002.dat", "file0003.dat", "file0004.dat"}));
    // Looks inside one member with a generated name, to show that the new name comes with the
    // member's own 48 bytes.
    EXPECT_EQ(read_bytes(dir.path + "/file0004.dat"), std::string(48, '*'));
}

} // namespace
