// pairpack end to end: round trips through pairrip, and bad input that must
// leave nothing behind.
#include "archive_builder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <random>

namespace
{

namespace fs = std::filesystem;

// One file to pack and the bytes expected back after extraction. The content may hold any byte,
// NUL included.
struct MEMBER_FILE {
    std::string name;
    std::string content;
};

// Distinct names of 1 to 12 bytes that the extractor keeps as they are, on
// Linux and on Windows alike (never a device name, since they start with a
// digit; never ending in a dot or a space; distinct whatever the letter
// case), and contents of 0 to a few MiB.
std::vector<MEMBER_FILE> random_members(unsigned seed, std::size_t count)
{
    static const std::string first = "0123456789";
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                        "0123456789._-~+ ";
    // The standard fixes the numbers this generator gives for a seed, and they are used directly,
    // without a distribution whose results may differ between libraries. A failing seed can
    // therefore be run again with the same members.
    std::mt19937 random(seed);
    std::set<std::string> used; // in upper case
    std::vector<MEMBER_FILE> members;
    // Runs until enough names have been accepted; a rejected name does not count towards the
    // total.
    while (members.size() < count) {
        // The remainder is 0 to 11, so the length is 1 to 12 bytes, the longest name pairpack
        // accepts.
        std::string name(1 + random() % 12, ' ');
        name[0] = first[random() % first.size()];
        for (std::size_t i = 1; i < name.size(); ++i)
            name[i] = alphabet[random() % alphabet.size()];
        // Names that differ in case alone would be one file on Windows. "1a" and "1A" both fold to
        // "1A", so the second one drawn is rejected.
        std::string folded = name;
        for (char &c : folded)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // The insertion comes last, so a name turned down for its ending is not recorded as used.
        if (name.back() == '.' || name.back() == ' ' || !used.insert(folded).second)
            continue;
        // About one member in four is empty on purpose; the others stay below 3 MiB, at most
        // 3145727 bytes, which still fits the seven columns of the progress line.
        const std::size_t size = random() % 4 == 0 ? 0 : random() % (3u << 20);
        std::string content(size, '\0');
        for (char &c : content)
            c = static_cast<char>(random());
        members.push_back({name, content});
    }
    return members;
}

// Builds the progress line that both tools are expected to print, with the name right-aligned in
// 13 columns and the size in 7. For "small" and 5 that puts eight blanks of padding before the
// name and six before the size.
std::string progress(const char *verb, const std::string &name, std::size_t size)
{
    char line[128];
    std::snprintf(line, sizeof line, "%s file %13s, size %7zu ...\n", verb, name.c_str(), size);
    return line;
}

TEST(Pairpack, RoundTripsThroughPairripWithoutAWarning)
{
    // The member count grows with the seed: 7, 10 and 13 files.
    for (const unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        const TEMP_DIR sources;
        const std::vector<MEMBER_FILE> members = random_members(seed, 4 + seed * 3);
        // The first argument names the pair without an ending; the sources are added after it. All
        // are relative to the folder the tool runs in.
        std::vector<std::string> args = {"packed/GAME"};
        std::string packing;
        std::string extracting;
        for (const MEMBER_FILE &member : members) {
            // Sources in a folder of their own: the member is named by the
            // final component of its path.
            fs::create_directories(sources.path + "/in/" + member.name);
            write_bytes(sources.path + "/in/" + member.name + "/" + member.name, member.content);
            args.push_back("in/" + member.name + "/" + member.name);
            // Both transcripts grow in argument order, so the test also demands that members are
            // packed and extracted in that order.
            packing += progress("Packing", member.name, member.content.size());
            extracting += progress("Extracting", member.name, member.content.size());
        }
        fs::create_directory(sources.path + "/packed");
        const RUN_RESULT packed = run_tool(TOOL::PAIRPACK, args, sources.path);
        EXPECT_EQ(packed.output, PAIRPACK_BANNER + packing + "Done, " +
                                     std::to_string(members.size()) + " files packed.\n");
        // An assertion, not an expectation: without a packed pair the extraction below would tell
        // nothing more.
        ASSERT_EQ(packed.status, 0);
        // The folder was empty before the run, so a leftover temporary file would show up here.
        EXPECT_EQ(list_dir(sources.path + "/packed"),
                  (std::set<std::string>{"GAME.IDX", "GAME.WAD"}));

        // Extraction gets an empty folder of its own, so that its listing holds what pairrip wrote
        // and none of the sources.
        const TEMP_DIR out;
        const RUN_RESULT extracted =
            run_tool(TOOL::PAIRRIP, {sources.path + "/packed/GAME"}, out.path);
        const std::string count = std::to_string(members.size());
        EXPECT_EQ(extracted.output, PAIRRIP_BANNER + "Analyzing IDX file...\nAnalysis done, " +
                                        count + " entries processed, " + count +
                                        " files accepted.\n" + extracting + "Done, " + count +
                                        " files extracted.\n");
        EXPECT_EQ(extracted.status, 0);
        std::set<std::string> names;
        for (const MEMBER_FILE &member : members) {
            names.insert(member.name);
            EXPECT_EQ(read_bytes(out.path + "/" + member.name), member.content) << member.name;
        }
        // The loop above proves that the members are there with their bytes; comparing the whole
        // listing also rules out extra files.
        EXPECT_EQ(list_dir(out.path), names);
    }
}

TEST(Pairpack, BadInputWritesNothing)
{
    struct CASE {
        std::vector<std::string> args;
        std::string message;
    };
    // Several cases put the good file "ok" first, so the fault is met after an input that could
    // have been packed. The sizes lie past the limit in two ways: 3 GiB and 2 GiB together make 5
    // GiB, while 4 GiB alone is one byte too many.
    const CASE cases[] = {
        {{}, "Not enough parameters.\n" + PAIRPACK_USAGE},
        {{"P"}, "Not enough parameters.\n" + PAIRPACK_USAGE},
        {{"P", "ok", "ABCDEFGHIJKLM"},
         "File name ABCDEFGHIJKLM of ABCDEFGHIJKLM is longer than 12 bytes.\n"},
        {{"P", "ok", "sub/"}, "File name of sub/ is empty.\n"},
        {{"P", "sub/.."}, "File name .. of sub/.. is not a valid file name.\n"},
        {{"P", "sub/."}, "File name . of sub/. is not a valid file name.\n"},
        // On Windows "a:" is a drive, so the name is "b", and there is none.
        {{"P", "a:b"},
         testing_windows_build() ? "Can't read file a:b: No such file or directory.\n"
                                 : "File name a:b of a:b is not a valid file name.\n"},
        {{"P", "ok", "sub/ok"}, "File name ok of sub/ok is already used by ok.\n"},
        {{"P", "ok", "missing"}, "Can't read file missing: No such file or directory.\n"},
        {{"P", "ok", "sub"}, "Can't read file sub: not a regular file.\n"},
        {{"P", "ok", "3GiB", "2GiB"}, "File 2GiB would take the data file past 4 GiB - 1 bytes.\n"},
        {{"P", "4GiB"}, "File 4GiB would take the data file past 4 GiB - 1 bytes.\n"},
    };
    const TEMP_DIR dir;
    write_bytes(dir.path + "/ok", "ok");
    write_bytes(dir.path + "/ABCDEFGHIJKLM", "13");
    // The file exists, so on the host build the refusal comes from its name and not from a missing
    // source.
    write_bytes(dir.path + "/a:b", "colon");
    fs::create_directory(dir.path + "/sub");
    write_bytes(dir.path + "/sub/ok", "again");
    for (const auto &[name, size] :
         {std::pair{"3GiB", 3ull << 30}, {"2GiB", 2ull << 30}, {"4GiB", 4ull << 30}}) {
        write_bytes(dir.path + "/" + name, "");
        fs::resize_file(dir.path + "/" + name, size); // sparse
    }
    // Taken once, after the last source is made. The cases share this folder, so a file left by
    // one of them would also fail those that follow.
    const std::set<std::string> before = list_dir(dir.path);
    for (const CASE &c : cases) {
        const RUN_RESULT result = run_tool(TOOL::PAIRPACK, c.args, dir.path);
        EXPECT_EQ(result.output, PAIRPACK_BANNER + c.message) << testing::PrintToString(c.args);
        EXPECT_EQ(result.status, 1) << testing::PrintToString(c.args);
        EXPECT_EQ(list_dir(dir.path), before) << testing::PrintToString(c.args);
    }
}

TEST(Pairpack, FailedWriteKeepsTheOlderPair)
{
    const TEMP_DIR dir;
    // These are plain marker texts, not a valid archive. Packing without -u is expected to replace
    // them, and a failed run must leave them byte for byte.
    write_bytes(dir.path + "/P.IDX", "old index");
    write_bytes(dir.path + "/P.WAD", "old data");
    write_bytes(dir.path + "/small", "small");
    write_bytes(dir.path + "/large", std::string(50000, 'L'));
    // In the kernel and, forced by the fault library on the host build,
    // through the buffer (the Windows build's only way).
    std::vector<RUN_OPTIONS> copies(1);
    if (!testing_windows_build())
        copies.push_back(with_faults(buffered_copy()));
    // By reference, because the size limit is added to the options in the loop.
    for (RUN_OPTIONS &options : copies) {
        SCOPED_TRACE(options.environment.empty() ? "the usual copy" : "the buffered copy");
        // "small" fits under the limit but the 50000 bytes of "large" do not, so the write fails
        // with part of the data already out. The older pair must survive that.
        options.file_size_limit = 20000;
        const RUN_RESULT result =
            run_tool(TOOL::PAIRPACK, {"P", "small", "large"}, dir.path, options);
        // The system's reason for the failure is replaced by REASON, so the test does not depend
        // on its wording. The file named is P.WAD, the one the user asked for.
        EXPECT_EQ(with_reasons_unsaid(result.output),
                  PAIRPACK_BANNER + "Packing file         small, size       5 ...\n"
                                    "Packing file         large, size   50000 ...\n"
                                    "Can't write file P.WAD: REASON.\n");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(read_bytes(dir.path + "/P.IDX"), "old index");
        EXPECT_EQ(read_bytes(dir.path + "/P.WAD"), "old data");
        // Neither a temporary file nor a partly written one may remain beside the pair and the
        // sources.
        EXPECT_EQ(list_dir(dir.path), (std::set<std::string>{"P.IDX", "P.WAD", "large", "small"}));
    }

    // The same folder without the limit: now the run succeeds and the older pair has to give way
    // to the new one.
    const RUN_RESULT replaced = run_tool(TOOL::PAIRPACK, {"P", "small"}, dir.path);
    EXPECT_EQ(replaced.status, 0);
    // The expected bytes come from the test's own builder, not from pairpack, so both files are
    // checked against a separate construction of the archive.
    ARCHIVE_BUILDER expected;
    add_member(expected, "small", "small");
    EXPECT_EQ(read_bytes(dir.path + "/P.IDX"), expected.idx);
    EXPECT_EQ(read_bytes(dir.path + "/P.WAD"), expected.wad);
}

// The two renames that put a finished pair in place: whichever fails, the
// older pair is left as it was, never a new file of the pair beside an
// old one.
TEST(Pairpack, FailedRenameKeepsTheOlderPair)
{
    if (testing_windows_build())
        GTEST_SKIP() << "renames fail through the fault library, which wine does not load";
    // With both endings tried, the failure falls once on the first rename and once on the second,
    // when the other file of the pair is already in place and has to be undone.
    for (const char *failing : {".WAD", ".IDX"}) {
        SCOPED_TRACE(failing);
        // Without an older pair, undoing means that the new file is gone; with one, that the old
        // file is back under its name.
        for (const bool older_pair : {true, false}) {
            SCOPED_TRACE(older_pair ? "over an older pair" : "no older pair");
            const TEMP_DIR dir;
            if (older_pair) {
                write_bytes(dir.path + "/P.IDX", "old index");
                write_bytes(dir.path + "/P.WAD", "old data");
            }
            write_bytes(dir.path + "/small", "small");
            const std::set<std::string> before = list_dir(dir.path);
            const RUN_RESULT result =
                run_tool(TOOL::PAIRPACK, {"P", "small"}, dir.path,
                         with_faults({std::string("PAIRRIP_FAULT_RENAME_TO=") + failing}));
            EXPECT_EQ(result.output, PAIRPACK_BANNER +
                                         "Packing file         small, size       5 ...\n"
                                         "Can't write file P" +
                                         failing + ": Input/output error.\n");
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(list_dir(dir.path), before) << "no temporary file, no new file";
            // With an older pair the listing looks the same whether the files are old or new, so
            // their contents must be compared too.
            if (older_pair) {
                EXPECT_EQ(read_bytes(dir.path + "/P.IDX"), "old index");
                EXPECT_EQ(read_bytes(dir.path + "/P.WAD"), "old data");
            }
        }
    }
}

// A file that another program changes while it is packed (the fault
// library changes it after a read of a file): refused, nothing written;
// for -u the data file is back at its old length.  Through the kernel's
// copy and through the buffer.
TEST(Pairpack, FileThatChangesWhileItIsPackedIsRefused)
{
    if (testing_windows_build())
        GTEST_SKIP() << "files change through the fault library, which wine does not load";
    struct CASE {
        const char *what;
        bool update;
        const char *read;    // after the first read of this file
        const char *changed; // this one changes
        const char *how;     // see PAIRRIP_FAULT_CHANGE_BY
        std::string output;  // after the banner
    };
    // The sizes match the contents written below, "aaa" and "bbbb". They stay 3 and 4 even where a
    // file grows or shrinks, because the line shows the size from before the change.
    const std::string packing = progress("Packing", "A", 3);
    const std::string adding = progress("Adding", "A", 3);
    const std::string packing_both = packing + progress("Packing", "B", 4);
    const std::string adding_both = adding + progress("Adding", "B", 4);
    // When A changes during its own copy, the run ends before B is announced. When B changes after
    // the first read of A, both lines appear and B is the file refused. The touched cases show
    // that a check of the length alone would not do.
    const CASE cases[] = {
        {"grown while it is copied", false, "A", "A", "grow",
         packing + "File A changed while it was read.\n"},
        {"touched while it is copied", false, "A", "A", "touch",
         packing + "File A changed while it was read.\n"},
        {"grown after it was checked", false, "A", "B", "grow",
         packing_both + "File B changed while it was read.\n"},
        {"cut after it was checked", false, "A", "B", "shrink",
         packing_both + "File B changed while it was read.\n"},
        {"-u: grown while it is appended", true, "A", "A", "grow",
         adding + "File A changed while it was read.\n"},
        {"-u: touched after it was checked", true, "A", "B", "touch",
         adding_both + "File B changed while it was read.\n"},
    };
    // A real archive, unlike the marker texts in the tests above, because -u has to read the older
    // pair before it can add to it.
    ARCHIVE_BUILDER older;
    add_member(older, "OLD", "old");
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool buffered : {false, true}) {
            SCOPED_TRACE(buffered ? "the buffered copy" : "the kernel's copy");
            const TEMP_DIR dir;
            write_bytes(dir.path + "/A", "aaa");
            write_bytes(dir.path + "/B", "bbbb");
            if (c.update)
                write_archive(older, dir.path + "/P");
            // Taken after the older pair is written, so for -u it includes P.IDX and P.WAD, and
            // otherwise just the two sources.
            const std::set<std::string> before = list_dir(dir.path);
            // The 1 asks for the change after the first read of the file. Both paths are given in
            // full, while the tool gets the short names A and B.
            std::vector<std::string> settings =
                changed_after_read(dir.path + "/" + c.read, 1, dir.path + "/" + c.changed, c.how);
            // Added to the settings for the change, not put in their place: the buffered run needs
            // both.
            if (buffered)
                settings = joined(settings, buffered_copy());
            std::vector<std::string> args = {"P", "A", "B"};
            if (c.update)
                args.insert(args.begin(), "-u");
            const RUN_RESULT result =
                run_tool(TOOL::PAIRPACK, args, dir.path, with_faults(settings));
            EXPECT_EQ(result.output, PAIRPACK_BANNER + c.output);
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(list_dir(dir.path), before);
            // An update that fails must restore the contents as well; the listing would not show
            // bytes left at the end of P.WAD.
            if (c.update) {
                EXPECT_EQ(read_bytes(dir.path + "/P.IDX"), older.idx);
                EXPECT_EQ(read_bytes(dir.path + "/P.WAD"), older.wad);
            }
        }
    }
}

TEST(Pairpack, OutputNamedLikeADirectoryStopsBeforeWriting)
{
    const TEMP_DIR dir;
    // A directory under the name of the index cannot be replaced by a file, whereas P.WAD beside
    // it is an ordinary file that could be.
    fs::create_directory(dir.path + "/P.IDX");
    write_bytes(dir.path + "/P.WAD", "old data");
    write_bytes(dir.path + "/small", "small");
    const RUN_RESULT result = run_tool(TOOL::PAIRPACK, {"P", "small"}, dir.path);
    // No "Packing file" line is expected, so the output names must be checked before the first
    // member is copied.
    EXPECT_EQ(result.output, PAIRPACK_BANNER + "Can't write file P.IDX: it is a directory.\n");
    EXPECT_EQ(result.status, 1);
    // The data file could have been written, so its old contents show that the pair is refused as
    // a whole.
    EXPECT_EQ(read_bytes(dir.path + "/P.WAD"), "old data");
    EXPECT_EQ(list_dir(dir.path), (std::set<std::string>{"P.IDX", "P.WAD", "small"}));
}

} // namespace
