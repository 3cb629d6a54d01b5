// pairpack -u end to end: what pairrip extracts after an update, against
// what it extracted before; runs stopped at any point; the refusals.
#include "archive_builder.h"
#include "sample_archive.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

using FILES = std::map<std::string, std::string>;

// What pairrip extracts from base_name (a path without suffix): name -> bytes.
FILES extracted(const std::string &base_name)
{
    const TEMP_DIR out;
    const RUN_RESULT result = run_tool(TOOL::PAIRRIP, {"-q", base_name}, out.path);
    EXPECT_EQ(result.status, 0) << result.errors;
    FILES files;
    for (const std::string &name : list_dir(out.path))
        files[name] = read_bytes(out.path + "/" + name);
    return files;
}

ARCHIVE_BUILDER damaged_archive()
{
    ARCHIVE_BUILDER archive;
    add_member(archive, "KEEP.DAT", "kept as it is");
    add_member(archive, "file0002.dat", "named like a generated name");
    add_member(archive, "", "nameless: gets file0002_1.dat");
    add_member(archive, "KEEP.DAT", "a repeat: file0003.dat");
    add_record(archive, "GONE", 5000, 3);   // past the end: dropped
    add_record(archive, "CUT", 10, 100000); // runs past the end: cut
    add_record(archive, "END", 0, 0);
    archive.idx += std::string("TAIL\0\0\0\0\0\0\0\0\x05\0\0\0\x04\0", 18); // 18 bytes: a record
    return archive;
}

TEST(PairpackUpdate, ExtractsAsBeforeWithTheChangedAndAddedMembers)
{
    ARCHIVE_BUILDER short_tail = sample_archive();
    short_tail.idx += "stray"; // 5 bytes: no record
    struct CASE {
        const char *what;
        ARCHIVE_BUILDER archive;
        FILES files; // given to pairpack -u
    };
    const CASE cases[] = {
        {"the sample archive",
         sample_archive(),
         {{"README.TXT", "a new readme"}, {"NEW.BIN", "added"}, {"file0003.dat", "renamed one"}}},
        {"a damaged index",
         damaged_archive(),
         {{"file0002_1.dat", "the nameless one, new"}, {"CUT", "no longer cut"}, {"ADDED", "x"}}},
        {"an index with a tail that is no record", short_tail, {{"LATE.DAT", "late"}}},
        {"nothing but empty files", damaged_archive(), {{"KEEP.DAT", ""}, {"EMPTY", ""}}},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.what);
        const TEMP_DIR dir;
        write_archive(c.archive, dir.path + "/P");
        std::vector<std::string> args = {"-u", "P"};
        for (const auto &[name, content] : c.files) {
            write_bytes(dir.path + "/" + name, content);
            args.push_back(name);
        }
        FILES expected = extracted(dir.path + "/P");
        for (const auto &[name, content] : c.files)
            expected[name] = content;

        const RUN_RESULT result = run_tool(TOOL::PAIRPACK, args, dir.path);
        EXPECT_EQ(result.status, 0) << result.output;
        EXPECT_EQ(extracted(dir.path + "/P"), expected);
        const std::string wad = read_bytes(dir.path + "/P.WAD");
        EXPECT_TRUE(same_bytes(wad.substr(0, c.archive.wad.size()), c.archive.wad))
            << "the old bytes stay";
        EXPECT_EQ(list_dir(dir.path).count("P.IDX") + list_dir(dir.path).count("P.WAD"), 2u);
    }
}

TEST(PairpackUpdate, ConsoleTextSaysWhatChanged)
{
    const TEMP_DIR dir;
    write_archive(damaged_archive(), dir.path + "/P");
    write_bytes(dir.path + "/KEEP.DAT", "new");
    write_bytes(dir.path + "/ADDED", "more");
    const RUN_RESULT result = run_tool(TOOL::PAIRPACK, {"-u", "P", "KEEP.DAT", "ADDED"}, dir.path);
    EXPECT_EQ(result.output, PAIRPACK_BANNER +
                                 "Record 4 stays dropped: its offset is now 0xFFFFFFFF.\n"
                                 "Record 5 keeps its cut size of 81 bytes.\n"
                                 "Updating file      KEEP.DAT, size       3 ...\n"
                                 "Adding file         ADDED, size       4 ...\n"
                                 "Done, 1 files updated, 1 added.\n");
    EXPECT_EQ(result.status, 0);
}

TEST(PairpackUpdate, RefusalsWriteNothing)
{
    struct CASE {
        const char *what;
        std::vector<std::string> args;
        std::string message; // part of the output
    };
    const CASE cases[] = {
        {"no such pair", {"-u", "NONE", "NEW"}, "Can't open IDX file NONE.IDX.\n"},
        {"a file of the pair itself",
         {"-u", "P", "NEW", "P.WAD"},
         "File P.WAD is part of the archive being written.\n"},
        {"a name too long", {"-u", "P", "THIRTEEN.CHRS"}, "is longer than 12 bytes.\n"},
        {"a file twice", {"-u", "P", "NEW", "sub/NEW"}, "is already used by NEW.\n"},
        {"a missing file", {"-u", "P", "MISSING"}, "Can't read file MISSING: "},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.what);
        const TEMP_DIR dir;
        write_archive(damaged_archive(), dir.path + "/P");
        write_bytes(dir.path + "/NEW", "new");
        write_bytes(dir.path + "/THIRTEEN.CHRS", "13");
        fs::create_directory(dir.path + "/sub");
        write_bytes(dir.path + "/sub/NEW", "again");
        const std::set<std::string> before = list_dir(dir.path);
        const RUN_RESULT result = run_tool(TOOL::PAIRPACK, c.args, dir.path);
        EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(read_bytes(dir.path + "/P.IDX"), damaged_archive().idx);
        EXPECT_EQ(read_bytes(dir.path + "/P.WAD"), damaged_archive().wad);
        EXPECT_EQ(list_dir(dir.path), before);
    }
}

// A run that fails after it began to append (in the first member, in a
// later one, or as the new index is put in place) takes the data file back
// to its old length.
TEST(PairpackUpdate, FailedRunTakesTheDataFileBack)
{
    ARCHIVE_BUILDER archive;
    add_member(archive, "KEEP.DAT", "kept as it is");
    add_member(archive, "BIG", "replaced by a larger one");
    RUN_OPTIONS disk_fills;
    disk_fills.file_size_limit = 20000;
    struct CASE {
        const char *what;
        std::vector<std::string> files; // given to pairpack -u in this order
        RUN_OPTIONS options;
        const char *message;
    };
    const CASE cases[] = {
        {"the disk fills in the first member",
         {"BIG", "SMALL"},
         disk_fills,
         "Can't write file P.WAD: REASON.\n"},
        {"an input that cannot be read partway, after another was appended",
         {"SMALL", "BIG"},
         with_faults(reads_failing_at("BIG", 30000)),
         "Can't read file BIG: REASON.\n"},
        {"the new index cannot be put in place",
         {"SMALL", "BIG"},
         with_faults({"PAIRRIP_FAULT_RENAME_TO=.IDX"}),
         "Can't write file P.IDX: REASON.\n"},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.what);
        if (testing_windows_build() && !c.options.environment.empty())
            continue; // the fault library is the host's, and wine does not load it
        const TEMP_DIR dir;
        write_archive(archive, dir.path + "/P");
        write_bytes(dir.path + "/BIG", std::string(50000, 'b'));
        write_bytes(dir.path + "/SMALL", "small");
        // An hour ago, in whole seconds, which every file system keeps.
        fs::last_write_time(dir.path + "/P.WAD",
                            std::chrono::floor<std::chrono::seconds>(
                                fs::last_write_time(dir.path + "/P.WAD") - std::chrono::hours(1)));
        const auto wad_time = fs::last_write_time(dir.path + "/P.WAD");
        const FILES before = extracted(dir.path + "/P");
        const std::set<std::string> names = list_dir(dir.path);
        std::vector<std::string> args = {"-u", "P"};
        args.insert(args.end(), c.files.begin(), c.files.end());
        const RUN_RESULT result = run_tool(TOOL::PAIRPACK, args, dir.path, c.options);
        EXPECT_NE(with_reasons_unsaid(result.output).find(c.message), std::string::npos)
            << result.output;
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(same_bytes(read_bytes(dir.path + "/P.WAD"), archive.wad));
        EXPECT_TRUE(same_bytes(read_bytes(dir.path + "/P.IDX"), archive.idx));
        // Its time too, so that a mount does not take it for rewritten.
        EXPECT_EQ(fs::last_write_time(dir.path + "/P.WAD"), wad_time);
        EXPECT_EQ(extracted(dir.path + "/P"), before);
        EXPECT_EQ(list_dir(dir.path), names);
    }
}

TEST(PairpackUpdate, TableOfMoreThanTheEnginesSizeIsWarnedAbout)
{
    const struct {
        std::size_t records; // before one more is added
        const char *warning;
    } cases[] = {
        {16383, ""},
        {16384, "The index now holds 16385 records; tools built for at most 16384 may not read "
                "them all.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.records);
        const TEMP_DIR dir;
        ARCHIVE_BUILDER archive;
        for (std::size_t i = 0; i < c.records; ++i)
            add_record(archive, numbered_name("M", i), 0, 0);
        write_archive(archive, dir.path + "/P");
        write_bytes(dir.path + "/ONE.MORE", "1");
        const RUN_RESULT result = run_tool(TOOL::PAIRPACK, {"-qu", "P", "ONE.MORE"}, dir.path);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.errors, c.warning);
        EXPECT_EQ(read_bytes(dir.path + "/P.IDX").size(), (c.records + 1) * 20);
    }
}

// Every command that writes an index of more than the engine's table
// size says so, whether the records are new or were there before.
TEST(PairpackUpdate, EveryWriterWarnsOfAnIndexBeyondTheEnginesTable)
{
    const TEMP_DIR dir;
    ARCHIVE_BUILDER archive;
    std::string list;
    for (std::size_t i = 0; i < 16385; ++i) {
        add_record(archive, numbered_name("M", i), 0, 0);
        write_bytes(dir.path + "/" + numbered_name("M", i), "");
        list += numbered_name("M", i) + "\n";
    }
    write_archive(archive, dir.path + "/P");
    write_bytes(dir.path + "/LIST", list);
    ASSERT_EQ(
        run_tool(TOOL::PAIRRIP, {"-q", "-C", "dump", "--manifest=dump/M", "P"}, dir.path).status,
        0);
    const std::string warning =
        "The index now holds 16385 records; tools built for at most 16384 may not read them all.\n";
    for (const std::vector<std::string> &args :
         std::vector<std::vector<std::string>>{{"-q", "-T", "LIST", "NEW"},
                                               {"-q", "--compact", "P"},
                                               {"-q", "--from-manifest=dump/M", "R"}}) {
        SCOPED_TRACE(args[1]);
        const RUN_RESULT result = run_tool(TOOL::PAIRPACK, args, dir.path);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.errors, warning);
    }
}

TEST(Pairpack, SuffixesKeepTheLetterCaseOfAnExistingPair)
{
    const TEMP_DIR dir;
    write_archive(damaged_archive(), dir.path + "/tmp");
    fs::rename(dir.path + "/tmp.IDX", dir.path + "/game.idx");
    fs::rename(dir.path + "/tmp.WAD", dir.path + "/game.wad");
    write_bytes(dir.path + "/A", "a");
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"-q", "game", "A"}, {"-qu", "game", "A"}}) {
        const RUN_RESULT result = run_tool(TOOL::PAIRPACK, args, dir.path);
        EXPECT_EQ(result.status, 0) << result.errors;
        EXPECT_EQ(list_dir(dir.path), (std::set<std::string>{"A", "game.idx", "game.wad"}));
    }
}

TEST(Pairpack, FilesFromAListComeFirst)
{
    const TEMP_DIR dir;
    for (const char *name : {"B", "A", "C"})
        write_bytes(dir.path + "/" + name, name);
    write_bytes(dir.path + "/order.txt", "B\r\nA\n\n");
    const RUN_RESULT result =
        run_tool(TOOL::PAIRPACK, {"-q", "--files-from=order.txt", "P", "C"}, dir.path);
    EXPECT_EQ(result.status, 0) << result.errors;
    ARCHIVE_BUILDER expected;
    add_member(expected, "B", "B");
    add_member(expected, "A", "A");
    add_member(expected, "C", "C");
    EXPECT_EQ(read_bytes(dir.path + "/P.IDX"), expected.idx);
    EXPECT_EQ(read_bytes(dir.path + "/P.WAD"), expected.wad);
}

// The manual's recipe (doc/editing.md): an extracted folder packed again in the order of
// `pairrip -q --list | cut -c24-`, names beyond ASCII too, from that list
// (in the character set of member names: the Windows build's code page)
// and from the same names in UTF-8 after a byte-order mark, as editors
// save them (on the host, whose names are bytes, the same bytes).
TEST(Pairpack, ListedMembersRepackInTheirOrder)
{
    struct NAME {
        const char *field; // code page 1252, the Windows build's under wine
        const char *utf8;
    };
    const NAME names[] = {{"README.TXT", "README.TXT"},
                          {"CAF\xC9.TXT", "CAFÉ.TXT"},
                          {"na\xEFve.doc", "naïve.doc"},
                          {"A.DAT", "A.DAT"}};
    const TEMP_DIR dir;
    ARCHIVE_BUILDER archive;
    std::string listed_names;
    std::string utf8_list = "\xEF\xBB\xBF";
    for (const NAME &name : names) {
        add_member(archive, name.field, std::string("bytes of ") + name.utf8);
        listed_names += std::string(name.field) + "\n";
        utf8_list += std::string(testing_windows_build() ? name.utf8 : name.field) + "\r\n";
    }
    write_archive(archive, dir.path + "/SAMPLE");
    const std::string files = dir.path + "/files";
    fs::create_directory(files);
    ASSERT_EQ(run_tool(TOOL::PAIRRIP, {"-q", "../SAMPLE"}, files).status, 0);
    const RUN_RESULT listed = run_tool(TOOL::PAIRRIP, {"-q", "--list", "../SAMPLE"}, files);
    ASSERT_EQ(listed.status, 0) << listed.errors;
    std::string list;
    std::istringstream lines(listed.output);
    for (std::string line; std::getline(lines, line);)
        list += line.substr(std::min<std::size_t>(23, line.size())) + "\n";
    EXPECT_EQ(list, listed_names);
    for (const std::string &order : {list, utf8_list}) {
        SCOPED_TRACE(testing::PrintToString(order));
        write_bytes(dir.path + "/order.txt", order);
        const RUN_RESULT packed =
            run_tool(TOOL::PAIRPACK, {"-q", "-T", "../order.txt", "../REPACKED"}, files);
        EXPECT_EQ(packed.status, 0) << packed.output << packed.errors;
        EXPECT_TRUE(same_bytes(read_bytes(dir.path + "/REPACKED.IDX"), archive.idx));
        EXPECT_TRUE(same_bytes(read_bytes(dir.path + "/REPACKED.WAD"), archive.wad));
    }
}

// Runs killed at each of their steps (SIGKILL from the fault library): as
// the pair's lock is taken, at the rename of the index whose damaged
// records are pinned and right after it, at the first, a middle and the
// last read of the 12 MiB appended, and at the new index's rename.
// Whatever is left extracts as before or as after.
TEST(PairpackUpdate, RunKilledAnywhereLeavesThePairAsBeforeOrAsAfter)
{
    if (testing_windows_build())
        GTEST_SKIP() << "the fault library kills the run, and wine does not load it";
    const TEMP_DIR dir;
    const ARCHIVE_BUILDER archive = damaged_archive();
    const std::string cut = dir.path + "/CUT";
    write_bytes(cut, std::string(12 << 20, 'n'));
    write_bytes(dir.path + "/NEWONE", "added");
    write_archive(archive, dir.path + "/P");
    const FILES before = extracted(dir.path + "/P");
    const std::vector<std::string> args = {"-qu", "P", "CUT", "NEWONE"};
    ASSERT_EQ(run_tool(TOOL::PAIRPACK, args, dir.path, with_faults(reads_of(cut))).status, 0);
    const FILES after = extracted(dir.path + "/P");
    ASSERT_NE(before, after);

    const struct {
        const char *what;
        std::vector<std::string> settings;
    } points[] = {
        {"as the lock is taken", signal_at(SIGKILL, "PAIRRIP_FAULT_SIGNAL_AT_LOCK=1")},
        {"at the pinned index's rename", signal_at(SIGKILL, "PAIRRIP_FAULT_SIGNAL_AT_RENAME=1")},
        {"once the pinned index has its name",
         signal_at(SIGKILL, "PAIRRIP_FAULT_SIGNAL_AFTER_RENAME_TO=P.IDX")},
        {"at the first read of the appending", signal_at_read(cut, SIGKILL, 1)},
        {"at a read in its middle", signal_at_read(cut, SIGKILL, 6)},
        {"at its last read", signal_at_read(cut, SIGKILL, 12)},
        {"at the new index's rename", signal_at(SIGKILL, "PAIRRIP_FAULT_SIGNAL_AT_RENAME=2")},
    };
    for (const auto &point : points) {
        SCOPED_TRACE(std::string("killed ") + point.what);
        write_archive(archive, dir.path + "/P");
        const RUN_RESULT killed = run_tool(TOOL::PAIRPACK, args, dir.path,
                                           with_faults(joined(reads_of(cut), point.settings)));
        EXPECT_EQ(killed.signal, SIGKILL) << "never got there";
        const FILES now = extracted(dir.path + "/P");
        EXPECT_TRUE(now == before || now == after);
        const std::string wad = read_bytes(dir.path + "/P.WAD");
        EXPECT_TRUE(same_bytes(wad.substr(0, archive.wad.size()), archive.wad));
    }
}

// An interrupt takes the data file back to its length before the run: the
// fault library has the process send itself the signal before the third
// read of the input, with 2 MiB appended.  One that lands right after the
// new index took the old one's name waits until the new bytes are the
// pair's.  Either way the run ends by that signal.
TEST(PairpackUpdate, InterruptedRunLeavesThePairAsBeforeOrAsAfter)
{
    if (testing_windows_build())
        GTEST_SKIP() << "the fault library sends the signal, and wine does not load it";
    const TEMP_DIR dir;
    ARCHIVE_BUILDER archive; // nothing to pin: the only new index is the last
    add_member(archive, "KEEP.DAT", "kept as it is");
    add_member(archive, "CUT", "the older CUT");
    write_bytes(dir.path + "/CUT", std::string(std::size_t{4} << 20, 'n'));
    write_bytes(dir.path + "/NEWONE", "added");
    write_archive(archive, dir.path + "/P");
    const FILES before = extracted(dir.path + "/P");
    const std::vector<std::string> args = {"-qu", "P", "CUT", "NEWONE"};
    ASSERT_EQ(run_tool(TOOL::PAIRPACK, args, dir.path).status, 0);
    const FILES after = extracted(dir.path + "/P");
    const std::string wad_after = read_bytes(dir.path + "/P.WAD");
    const std::string idx_after = read_bytes(dir.path + "/P.IDX");
    struct PLACE {
        const char *what;
        std::string point; // the fault library's setting of when the signal goes
        bool lands_after;  // the pair is as after the run
    };
    const PLACE places[] = {
        {"in the appending", "PAIRRIP_FAULT_SIGNAL_AT_READ=3", false},
        {"once the new index has its name", "PAIRRIP_FAULT_SIGNAL_AFTER_RENAME_TO=P.IDX", true},
    };
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        for (const PLACE &place : places) {
            SCOPED_TRACE(std::string(strsignal(signal_number)) + ", " + place.what);
            write_archive(archive, dir.path + "/P");
            const std::set<std::string> names = list_dir(dir.path);
            const RUN_RESULT result =
                run_tool(TOOL::PAIRPACK, args, dir.path,
                         with_faults(joined(reads_of(dir.path + "/CUT"),
                                            signal_at(signal_number, place.point))));
            EXPECT_EQ(result.signal, signal_number) << result.errors;
            EXPECT_TRUE(same_bytes(read_bytes(dir.path + "/P.WAD"),
                                   place.lands_after ? wad_after : archive.wad));
            EXPECT_EQ(read_bytes(dir.path + "/P.IDX"), place.lands_after ? idx_after : archive.idx);
            EXPECT_EQ(extracted(dir.path + "/P"), place.lands_after ? after : before);
            EXPECT_EQ(list_dir(dir.path), names) << "no temporary file is left";
        }
    }
}

TEST(PairpackCompact, KeepsWhatMembersUseAndExtractsTheSame)
{
    ARCHIVE_BUILDER gaps;
    gaps.wad = "0123456789abcdefghijklmnopqrstuvwxyz";
    add_record(gaps, "LATE", 30, 4);   // "uvwx", after a gap
    add_record(gaps, "EARLY", 2, 5);   // "23456"
    add_record(gaps, "OVERLAP", 5, 5); // "56789", shares bytes with EARLY
    add_record(gaps, "INSIDE", 3, 2);  // "34", within EARLY
    add_record(gaps, "EMPTY", 20, 0);  // no bytes, in a gap
    add_record(gaps, "", 12, 3);       // "cde", nameless
    add_record(gaps, "CUT", 34, 50);   // "yz", cut at the end
    add_record(gaps, "GONE", 99, 1);   // dropped
    // Members of no bytes after the last bytes that members use: they close
    // up to the compacted file's end.
    ARCHIVE_BUILDER empty_at_end;
    empty_at_end.wad = "0123456789";
    add_record(empty_at_end, "FIRST", 0, 4);
    add_record(empty_at_end, "AFTER", 6, 0);
    add_record(empty_at_end, "AT.END", 10, 0);
    ARCHIVE_BUILDER nothing_but_empty;
    nothing_but_empty.wad = "unused";
    add_record(nothing_but_empty, "INSIDE", 2, 0);
    add_record(nothing_but_empty, "AT.END", 6, 0);
    struct CASE {
        const char *what;
        ARCHIVE_BUILDER archive;
        std::uint64_t kept;    // bytes left in the data file
        const char *pin_lines; // the records pinned, as -u words them
    };
    const CASE cases[] = {
        {"gaps, shared ranges and damaged records", gaps, 8 + 3 + 6,
         "Record 6 keeps its cut size of 2 bytes.\n"
         "Record 7 stays dropped: its offset is now 0xFFFFFFFF.\n"},
        {"members of no bytes after the last used range", empty_at_end, 4, ""},
        {"members of no bytes alone", nothing_but_empty, 0, ""},
        {"no gaps", sample_archive(), sample_archive().wad.size(),
         "Record 6 stays dropped: its offset is now 0xFFFFFFFF.\n"
         "Record 7 keeps its cut size of 58 bytes.\n"},
        {"an archive of no members", ARCHIVE_BUILDER{}, 0, ""},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.what);
        const TEMP_DIR dir;
        write_archive(c.archive, dir.path + "/P");
        const FILES before = extracted(dir.path + "/P");
        const RUN_RESULT result = run_tool(TOOL::PAIRPACK, {"--compact", "P"}, dir.path);
        EXPECT_EQ(result.status, 0) << result.output;
        EXPECT_NE(result.output.find("Done, " + std::to_string(c.archive.wad.size() - c.kept) +
                                     " bytes freed.\n"),
                  std::string::npos)
            << result.output;
        EXPECT_EQ(result.output.find("Record ") == std::string::npos, *c.pin_lines == '\0');
        EXPECT_NE(result.output.find(c.pin_lines), std::string::npos) << result.output;
        EXPECT_EQ(read_bytes(dir.path + "/P.WAD").size(), c.kept);
        EXPECT_EQ(extracted(dir.path + "/P"), before);
        EXPECT_EQ(read_bytes(dir.path + "/P.IDX").size(), c.archive.idx.size());
    }
}

TEST(PairpackCompact, FreesWhatAnUpdateLeftBehind)
{
    const TEMP_DIR dir;
    write_archive(sample_archive(), dir.path + "/P");
    write_bytes(dir.path + "/README.TXT", "shorter");
    ASSERT_EQ(run_tool(TOOL::PAIRPACK, {"-qu", "P", "README.TXT"}, dir.path).status, 0);
    const FILES updated = extracted(dir.path + "/P");
    const RUN_RESULT result = run_tool(TOOL::PAIRPACK, {"-q", "--compact", "P"}, dir.path);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(extracted(dir.path + "/P"), updated);
    EXPECT_EQ(read_bytes(dir.path + "/P.WAD").size(), sample_archive().wad.size() - 76 + 7)
        << "the old README.TXT's 76 bytes are gone";
}

} // namespace
