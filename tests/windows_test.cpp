// The Windows build as Windows users meet it, run under wine: paths outside
// the code page, Windows path rules and wildcards in pairpack, short names,
// a start from Explorer, and Ctrl-C.  Skipped for the host build.
#include "archive_builder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <regex>

namespace
{

namespace fs = std::filesystem;

#define SKIP_UNLESS_WINDOWS_BUILD()                                                                \
    if (!testing_windows_build())                                                                  \
    GTEST_SKIP() << "for the Windows build only"

// path as wine shows the host's files to Windows programs: on drive Z:.
std::string windows_path(const std::string &path)
{
    std::string windows = "Z:" + path;
    for (char &c : windows) {
        if (c == '/')
            c = '\\';
    }
    return windows;
}

// The names of an index's records, in order.
std::vector<std::string> record_names(const std::string &idx)
{
    std::vector<std::string> names;
    for (std::size_t at = 0; at + 20 <= idx.size(); at += 20) {
        const std::string field = idx.substr(at, 12);
        names.push_back(field.substr(0, field.find('\0')));
    }
    return names;
}

TEST(WindowsBuild, PathsOutsideTheCodePageAreNeverMappedToOthers)
{
    SKIP_UNLESS_WINDOWS_BUILD();
    const TEMP_DIR dir;
    // Best-fit mapping would turn "Ωmega" into "Omega" and "日本" into "??".
    for (const auto &[folder, content] :
         {std::pair{"Ωmega", "greek"}, {"Omega", "decoy"}, {"日本", "japanese"}}) {
        fs::create_directories(dir.path + "/" + folder);
        ARCHIVE_BUILDER archive;
        add_member(archive, "A.DAT", content);
        write_archive(archive, dir.path + "/" + folder + "/SAMPLE");
    }
    struct CASE {
        const char *base_name;
        const char *content;
    };
    const CASE cases[] = {{"..\\Ωmega\\SAMPLE", "greek"}, {"..\\日本\\SAMPLE", "japanese"}};
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.base_name);
        // The output folder has such a name too.
        const std::string out = dir.path + "/出力";
        fs::remove_all(out);
        fs::create_directory(out);
        const RUN_RESULT result = run_tool(TOOL::PAIRRIP, {c.base_name}, out);
        EXPECT_EQ(result.status, 0) << result.output;
        EXPECT_EQ(read_bytes(out + "/A.DAT"), c.content);
    }
}

TEST(WindowsBuild, PairpackStoresNamesInTheCodePageOrRefusesThem)
{
    SKIP_UNLESS_WINDOWS_BUILD();
    const TEMP_DIR dir;
    fs::create_directory(dir.path + "/Ωmega");
    write_bytes(dir.path + "/Ωmega/CAFÉ.TXT", "café");
    write_bytes(dir.path + "/日本.txt", "japanese");

    const RUN_RESULT packed = run_tool(TOOL::PAIRPACK, {"Ωmega\\NEW", "Ωmega\\CAFÉ.TXT"}, dir.path);
    EXPECT_EQ(packed.status, 0) << packed.output;
    // É is 0xC9 in code page 1252, the index's.
    EXPECT_EQ(record_names(read_bytes(dir.path + "/Ωmega/NEW.IDX")),
              std::vector<std::string>{"CAF\xC9.TXT"});
    const fs::path out = dir.path + "/out";
    fs::create_directory(out);
    const RUN_RESULT extracted = run_tool(TOOL::PAIRRIP, {"..\\Ωmega\\NEW"}, out.string());
    EXPECT_EQ(extracted.status, 0);
    EXPECT_EQ(read_bytes(out.string() + "/CAFÉ.TXT"), "café");

    const RUN_RESULT refused = run_tool(TOOL::PAIRPACK, {"P6", "日本.txt"}, dir.path);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find("File name ??.txt of ??.txt is not a valid file name.\n"),
              std::string::npos)
        << refused.output;
    EXPECT_FALSE(fs::exists(dir.path + "/P6.IDX"));
}

TEST(WindowsBuild, PairpackTakesWindowsPathsAndExpandsPatterns)
{
    SKIP_UNLESS_WINDOWS_BUILD();
    const TEMP_DIR dir;
    fs::create_directories(dir.path + "/in/sub");
    fs::create_directory(dir.path + "/folder.txt"); // a folder is no match
    for (const char *name : {"b.txt", "a.txt", "C.TXT", "other.dat", "in/sub/S.TXT", "T.DOC"})
        write_bytes(dir.path + "/" + name, name);
    struct CASE {
        std::vector<std::string> args;
        std::vector<std::string> names; // the records, or none for a refusal
        std::string message;            // part of the output
    };
    const CASE cases[] = {
        {{"P1", "Z:" + dir.path + "/in\\sub\\S.TXT"}, {"S.TXT"}, "Done, 1 files packed.\n"},
        {{"P2", "Z:T.DOC"}, {"T.DOC"}, "Done, 1 files packed.\n"},
        {{"P3", "*.txt"}, {"a.txt", "b.txt", "C.TXT"}, "Done, 3 files packed.\n"},
        {{"P4", "in\\sub\\?.TXT", "other.*"}, {"S.TXT", "other.dat"}, "Done, 2 files packed.\n"},
        {{"P5", "a.txt", "*.none"}, {}, "No file matches *.none.\n"},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const RUN_RESULT result = run_tool(TOOL::PAIRPACK, c.args, dir.path);
        EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
        const std::string idx_path = dir.path + "/" + c.args[0] + ".IDX";
        if (c.names.empty()) {
            EXPECT_EQ(result.status, 1);
            EXPECT_FALSE(fs::exists(idx_path));
            continue;
        }
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(record_names(read_bytes(idx_path)), c.names);
    }
}

TEST(WindowsBuild, SlashQuestionMarkAsksForHelp)
{
    SKIP_UNLESS_WINDOWS_BUILD();
    const TEMP_DIR dir;
    for (const TOOL tool : {TOOL::PAIRRIP, TOOL::PAIRPACK}) {
        const RUN_RESULT result = run_tool(tool, {"/?"}, dir.path);
        EXPECT_EQ(result.status, 0);
        EXPECT_NE(result.output.find("Usage:\n"), std::string::npos) << result.output;
        EXPECT_TRUE(list_dir(dir.path).empty());
    }
}

TEST(WindowsBuild, NamesShowTheCodePagesControlCharactersAsQuestionMarks)
{
    SKIP_UNLESS_WINDOWS_BUILD();
    const TEMP_DIR dir;
    struct CASE {
        const char *name; // bytes of code page 1252, the index's
        const char *shown;
    };
    const CASE cases[] = {
        {"A\x81.DAT", "A?.DAT"},                            // undefined
        {"B\x8D\x8F\x90\x9D.DAT", "B????.DAT"},             // undefined, each
        {"D\x80\x9F\xA0\xE9.DAT", "D\x80\x9F\xA0\xE9.DAT"}, // euro, Y diaeresis, space, e acute
    };
    ARCHIVE_BUILDER archive;
    for (const CASE &c : cases)
        add_member(archive, c.name, "content");
    write_archive(archive, dir.path + "/NAMES");
    const RUN_RESULT result = run_tool(TOOL::PAIRRIP, {"-l", "NAMES"}, dir.path);
    EXPECT_EQ(result.status, 0) << result.output;
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_NE(result.output.find(std::string("  ") + c.shown + "\n"), std::string::npos)
            << result.output;
    }
}

// The 8.3 name Windows gives name in directory dir, as cmd's "dir /x" shows it.
std::string short_name(const std::string &dir, const std::string &name)
{
    const RUN_RESULT listing = run_program(wine_program(), {"cmd", "/c", "dir", "/x"}, dir);
    const std::regex line("([^ \r\n]+) +" + name + "\r?\n");
    std::smatch match;
    if (!std::regex_search(listing.output, match, line))
        return "";
    return match[1];
}

TEST(WindowsBuild, ShortNameOfAnEarlierMemberIsTakenByIt)
{
    SKIP_UNLESS_WINDOWS_BUILD();
    const TEMP_DIR dir;
    fs::create_directory(dir.path + "/probe");
    write_bytes(dir.path + "/probe/TITLESCREEN1", "");
    const std::string alias = short_name(dir.path + "/probe", "TITLESCREEN1");
    ASSERT_NE(alias.find('~'), std::string::npos) << "no short name: " << alias;

    ARCHIVE_BUILDER archive;
    add_member(archive, "TITLESCREEN1", "long name");
    add_member(archive, alias, "short name");
    write_archive(archive, dir.path + "/D");
    const RUN_RESULT result = run_tool(TOOL::PAIRRIP, {"D"}, dir.path);
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.output.find("Name " + alias +
                                 " is taken on this disk by an earlier member, "
                                 "writing " +
                                 alias + "_1 instead.\n"),
              std::string::npos)
        << result.output;
    EXPECT_EQ(read_bytes(dir.path + "/TITLESCREEN1"), "long name");
    EXPECT_EQ(read_bytes(dir.path + "/" + alias + "_1"), "short name");
}

// Runs the Windows tool in a console window of its own, as Explorer
// starts it: under a pseudo-terminal (script), wine gives the program a
// console that no other process shares.  Enter is pressed until it ends.
// Result: what the window showed, without wine's cursor sequences and
// carriage returns.
RUN_RESULT run_from_explorer(TOOL tool, const std::vector<std::string> &args,
                             const std::string &cwd)
{
    std::string command =
        "'" + wine_program() + "' '" + windows_build_dir() +
        (tool == TOOL::PAIRRIP ? "/extractor/pairrip.exe'" : "/packer/pairpack.exe'");
    for (const std::string &arg : args)
        command += " '" + arg + "'";
    RUN_OPTIONS options;
    options.keystrokes = "\r";
    options.timeout_seconds = 120;
    RUN_RESULT result =
        run_program("/usr/bin/script", {"-qec", command, "/dev/null"}, cwd, options);
    result.output = std::regex_replace(result.output, std::regex("\x1b\\[[0-9;?]*[A-Za-z]|\r"), "");
    return result;
}

TEST(WindowsBuild, DroppedArchiveGoesToAFolderBesideItAndTheWindowWaits)
{
    SKIP_UNLESS_WINDOWS_BUILD();
    const TEMP_DIR dir;
    fs::create_directories(dir.path + "/games/Ωmega");
    fs::create_directory(dir.path + "/explorer");
    ARCHIVE_BUILDER archive;
    add_member(archive, "CAF\xC9.TXT", "café"); // É in code page 1252
    add_member(archive, "A.DAT", "aaa");
    write_archive(archive, dir.path + "/games/Ωmega/DATA");

    // The folder bears the base name as dropped; wine, like Windows, finds
    // DATA.IDX for data.idx.
    for (const auto &[dropped, folder] : {std::pair{"DATA.IDX", "DATA"}, {"data.wad", "data"}}) {
        SCOPED_TRACE(dropped);
        const std::string out = dir.path + "/games/Ωmega/" + folder;
        const RUN_RESULT result =
            run_from_explorer(TOOL::PAIRRIP, {windows_path(dir.path + "/games/Ωmega/" + dropped)},
                              dir.path + "/explorer");
        EXPECT_EQ(result.status, 0) << result.output;
        // The console window shows the name as it is, whatever its code page.
        EXPECT_NE(result.output.find("Extracting file      CAFÉ.TXT, size       5 ...\n"),
                  std::string::npos)
            << result.output;
        EXPECT_NE(result.output.find("Done, 2 files extracted.\n\nPress Enter to close this "
                                     "window.\n"),
                  std::string::npos)
            << result.output;
        EXPECT_EQ(list_dir(out), (std::set<std::string>{"A.DAT", "CAFÉ.TXT"}));
        EXPECT_EQ(read_bytes(out + "/CAFÉ.TXT"), "café");
        EXPECT_TRUE(list_dir(dir.path + "/explorer").empty());
        fs::remove_all(out);
    }

    // A double click: the usage, and the window waits too.
    const RUN_RESULT clicked = run_from_explorer(TOOL::PAIRRIP, {}, dir.path + "/explorer");
    EXPECT_EQ(clicked.status, 1);
    EXPECT_NE(clicked.output.find("Output: many files\n\nPress Enter to close this window.\n"),
              std::string::npos)
        << clicked.output;
}

// The regular files under root, as paths from it.
std::set<std::string> files_under(const std::string &root)
{
    std::set<std::string> files;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file())
            files.insert(fs::relative(entry.path(), root).generic_string());
    }
    return files;
}

// How often part occurs in text.
std::size_t occurrences(const std::string &text, const std::string &part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST(WindowsBuild, ArchivesDroppedTogetherExtractEachPairOnceAndCommandLinesStayAsTheyAre)
{
    SKIP_UNLESS_WINDOWS_BUILD();
    const TEMP_DIR dir;
    fs::create_directories(dir.path + "/games");
    fs::create_directory(dir.path + "/explorer");
    for (const auto &[base, member] : {std::pair{"DATA", "A.DAT"}, {"MUSIC", "B.DAT"}}) {
        ARCHIVE_BUILDER archive;
        add_member(archive, member, member);
        write_archive(archive, dir.path + "/games/" + base);
    }
    const std::set<std::string> pairs = {"games/DATA.IDX", "games/DATA.WAD", "games/MUSIC.IDX",
                                         "games/MUSIC.WAD"};
    const std::string games = windows_path(dir.path + "/games") + "\\";
    struct CASE {
        std::vector<std::string> args;
        int status;
        std::set<std::string> made; // the files besides the pairs afterwards
        std::size_t runs;           // of one member extracted
    };
    const CASE cases[] = {
        {{games + "DATA.IDX", games + "DATA.WAD"}, 0, {"games/DATA/A.DAT"}, 1},
        {{games + "DATA.WAD", games + "MUSIC.IDX", games + "DATA.IDX", games + "MUSIC.WAD"},
         0,
         {"games/DATA/A.DAT", "games/MUSIC/B.DAT"},
         2},
        // DATA.IDX answers to data.idx, as on Windows: still one pair.
        {{games + "data.idx", games + "DATA.WAD"}, 0, {"games/data/A.DAT"}, 1},
        // A pair that fails stops none of the others.
        {{games + "NONE.IDX", games + "MUSIC.WAD"}, 1, {"games/MUSIC/B.DAT"}, 1},
        // Not drops: a member name, an option.
        {{games + "DATA.IDX", "A.DAT"}, 0, {"explorer/A.DAT"}, 1},
        {{"-C" + games + "OUT.WAD", games + "DATA.IDX"}, 0, {"games/OUT.WAD/A.DAT"}, 1},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const RUN_RESULT result = run_from_explorer(TOOL::PAIRRIP, c.args, dir.path + "/explorer");
        EXPECT_EQ(result.status, c.status) << result.output;
        EXPECT_EQ(occurrences(result.output, "Done, 1 files extracted.\n"), c.runs)
            << result.output;
        EXPECT_NE(result.output.find("\nPress Enter to close this window.\n"), std::string::npos)
            << result.output;
        std::set<std::string> expected = pairs;
        expected.insert(c.made.begin(), c.made.end());
        EXPECT_EQ(files_under(dir.path), expected);
        for (const std::string &made : c.made)
            fs::remove(dir.path + "/" + made);
        for (const char *folder : {"DATA", "data", "MUSIC", "NONE", "OUT.WAD"})
            fs::remove_all(dir.path + "/games/" + folder);
    }
}

TEST(WindowsBuild, FilesDroppedOnPairpackShowTheUsageAndTheWindowWaits)
{
    SKIP_UNLESS_WINDOWS_BUILD();
    const TEMP_DIR dir;
    fs::create_directory(dir.path + "/explorer");
    ARCHIVE_BUILDER archive;
    add_member(archive, "A.DAT", "aaa");
    write_archive(archive, dir.path + "/DATA");
    write_bytes(dir.path + "/a.txt", "a");
    write_bytes(dir.path + "/b.txt", "b");
    const std::string idx = read_bytes(dir.path + "/DATA.IDX");
    const std::string wad = read_bytes(dir.path + "/DATA.WAD");
    const std::set<std::string> files = files_under(dir.path);
    const std::string folder = windows_path(dir.path) + "\\";
    // Packing the others into the first could replace the pair of DATA.IDX.
    const std::vector<std::string> drops[] = {
        {folder + "DATA.IDX", folder + "DATA.WAD", folder + "a.txt"},
        {folder + "a.txt", folder + "b.txt"},
        {folder + "a.txt"},
        {}, // a double click
    };
    for (const std::vector<std::string> &dropped : drops) {
        SCOPED_TRACE(testing::PrintToString(dropped));
        const RUN_RESULT result =
            run_from_explorer(TOOL::PAIRPACK, dropped, dir.path + "/explorer");
        EXPECT_EQ(result.status, 1) << result.output;
        EXPECT_NE(result.output.find("Output: <filename>.IDX and <filename>.WAD\n\nPress Enter to "
                                     "close this window.\n"),
                  std::string::npos)
            << result.output;
        EXPECT_EQ(files_under(dir.path), files);
        EXPECT_EQ(read_bytes(dir.path + "/DATA.IDX"), idx);
        EXPECT_EQ(read_bytes(dir.path + "/DATA.WAD"), wad);
    }

    // A command line that names a new pair packs, and the window waits.
    const RUN_RESULT packed =
        run_from_explorer(TOOL::PAIRPACK, {"NEW", folder + "a.txt"}, dir.path + "/explorer");
    EXPECT_EQ(packed.status, 0) << packed.output;
    EXPECT_NE(packed.output.find("Done, 1 files packed.\n\nPress Enter to close this window.\n"),
              std::string::npos)
        << packed.output;
    EXPECT_EQ(record_names(read_bytes(dir.path + "/explorer/NEW.IDX")),
              std::vector<std::string>{"a.txt"});
}

// What the host sees of a Windows program that ends as on Ctrl-C, with
// STATUS_CONTROL_C_EXIT (0xC000013A; cmd shows -1073741510): wine ends its
// process with the low byte of the exit code.
constexpr int CONTROL_C_EXIT_UNDER_WINE = 0xC000013A & 0xFF;

// Options that watch for the file path to appear and, with press, press
// Ctrl-C delay after it does.  SIGINT to wine's process is Ctrl-C in the
// program's console: wine runs the console's handlers on a thread of their
// own, beside the program's.
RUN_OPTIONS ctrl_c_after(const std::string &path, std::chrono::microseconds delay, bool press)
{
    RUN_OPTIONS options;
    options.signal_after = press ? SIGINT : 0;
    options.signal_once_exists = path;
    options.signal_delay = delay;
    // A run that has not ended by then hangs.
    options.timeout_seconds = 60;
    return options;
}

// Checks how an interrupted (or complete) run ended: as on Ctrl-C, never
// with one of the tools' own statuses, or done.
void expect_ended_by_ctrl_c_or_done(const RUN_RESULT &result)
{
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.signal, 0) << "wine's process itself was killed";
    EXPECT_TRUE(result.status == CONTROL_C_EXIT_UNDER_WINE || result.status == 0)
        << "status " << result.status << "\n"
        << result.errors;
}

// The time from path's appearance to the end of an uninterrupted run.
std::chrono::microseconds rest_after(const RUN_RESULT &full)
{
    EXPECT_GE(full.path_seen_after.count(), 0) << "the path never appeared";
    return full.duration - full.path_seen_after;
}

// Ctrl-C at points of an extraction: right after a member's file appears
// (during its copy, its close, the next member's creation) and through a
// large member's copy to a temporary file.  Only the file being written
// goes: the run leaves the members in order up to one, each whole (an older
// file of a member's name stays, or is replaced whole), every member
// finished before the Ctrl-C among them, and no temporary file.
TEST(WindowsBuild, CtrlCDuringAnExtractionRemovesExactlyTheFileBeingWritten)
{
    SKIP_UNLESS_WINDOWS_BUILD();
    // Mostly small members, so that creations and finishes come fast; some
    // of 1 MiB, the largest created under their own names; a large last one.
    std::vector<std::pair<std::string, std::string>> members;
    for (unsigned i = 0; i < 400; ++i)
        members.emplace_back(numbered_name("M", i),
                             distinct_bytes(i, i % 40 == 7 ? 1 << 20 : 1 + i * 997 % 8192));
    members.emplace_back("BIG", distinct_bytes(400, 64 << 20));
    const std::map<std::string, std::string> older = {{"M100", "older M100"}, {"BIG", "older BIG"}};
    std::map<std::string, std::size_t> order;
    ARCHIVE_BUILDER archive;
    for (const auto &[name, content] : members) {
        order[name] = order.size();
        add_member(archive, name, content);
    }
    const TEMP_DIR pair_dir;
    write_archive(archive, pair_dir.path + "/D");

    // Extracts into a fresh folder, with Ctrl-C (when press) delay after
    // the member after appears.
    const auto run = [&](const std::string &after, std::chrono::microseconds delay, bool press) {
        const TEMP_DIR dir;
        for (const auto &[name, content] : older)
            write_bytes(dir.path + "/" + name, content);
        const RUN_RESULT result = run_tool(TOOL::PAIRRIP, {"-q", pair_dir.path + "/D"}, dir.path,
                                           ctrl_c_after(dir.path + "/" + after, delay, press));
        expect_ended_by_ctrl_c_or_done(result);
        std::vector<bool> written(members.size(), false);
        for (const std::string &name : list_dir(dir.path)) {
            const auto at = order.find(name);
            if (at == order.end()) {
                ADD_FAILURE() << "file " << name << " left";
                continue;
            }
            const std::string content = read_bytes(dir.path + "/" + name);
            written[at->second] = content == members[at->second].second;
            const auto old = older.find(name);
            EXPECT_TRUE(written[at->second] || (old != older.end() && content == old->second))
                << name << " holds " << content.size() << " bytes, not the member's "
                << members[at->second].second.size();
        }
        // Whole: every member finished before the Ctrl-C (those before
        // after), and every one before the last one written.
        std::size_t end = result.status == 0 ? members.size() : order.at(after);
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (written[i])
                end = std::max(end, i + 1);
        }
        for (std::size_t i = 0; i < end; ++i)
            EXPECT_TRUE(written[i]) << members[i].first << " is not there, though "
                                    << (i < order.at(after) ? "it was finished before the Ctrl-C"
                                                            : "a later member is");
        return result;
    };

    const std::chrono::microseconds none{0};
    const RUN_RESULT full = run("M399", none, false);
    ASSERT_EQ(full.status, 0) << full.errors;
    // Among the small members, where a Ctrl-C that the program's thread
    // runs past leaves a file that was created after the handler's
    // removals (empty, cut short, or whole after a removed one), 20 points:
    // a race so caught about one time in seven needs that many.  Then
    // through the large member's copy.
    std::vector<std::pair<std::string, std::chrono::microseconds>> points;
    for (std::size_t i = 0; i < 20; ++i)
        points.emplace_back(numbered_name("M", 15 + i * 19),
                            std::chrono::microseconds(i % 4 * 150));
    const std::chrono::microseconds big = rest_after(full);
    for (int quarter = 0; quarter < 4; ++quarter)
        points.emplace_back("M399", big * quarter / 4);
    for (const auto &[after, delay] : points) {
        SCOPED_TRACE("Ctrl-C " + std::to_string(delay.count()) + " us after " + after +
                     " appeared");
        run(after, delay, true);
    }
}

// Ctrl-C at points of a packing over an existing pair and of an update in
// place (-u), from the taking of the pair's lock to the end: the pair is
// the older one or the new one, whole, and nothing else is left beside it
// (no temporary file, lock file or journal).
TEST(WindowsBuild, CtrlCDuringPackingLeavesTheOlderPairOrTheNewOne)
{
    SKIP_UNLESS_WINDOWS_BUILD();
    ARCHIVE_BUILDER old;
    add_member(old, "OLDMEMBER", "older member");
    add_member(old, "M7", "older M7");
    const TEMP_DIR inputs;
    std::vector<std::string> files;
    for (unsigned i = 0; i < 200; ++i)
        files.push_back(numbered_name("M", i));
    files.emplace_back("BIG");
    for (std::size_t i = 0; i < files.size(); ++i)
        write_bytes(inputs.path + "/" + files[i],
                    distinct_bytes(static_cast<unsigned>(i),
                                   files[i] == "BIG" ? 64 << 20 : 1 + i * 997 % 8192));

    for (const bool update : {false, true}) {
        SCOPED_TRACE(update ? "pairpack -u" : "pairpack");
        std::vector<std::string> args = {"-q"};
        if (update)
            args.emplace_back("-u");
        args.emplace_back("P");
        for (const std::string &file : files)
            args.push_back(windows_path(inputs.path + "/" + file));

        // Packs beside a copy of the older pair, with Ctrl-C (when press)
        // delay after the file after appears beside it.
        ARCHIVE_BUILDER fresh;
        const auto run = [&](const std::string &after, std::chrono::microseconds delay,
                             bool press) {
            const TEMP_DIR dir;
            write_archive(old, dir.path + "/P");
            const RUN_RESULT result = run_tool(TOOL::PAIRPACK, args, dir.path,
                                               ctrl_c_after(dir.path + "/" + after, delay, press));
            expect_ended_by_ctrl_c_or_done(result);
            EXPECT_EQ(list_dir(dir.path), (std::set<std::string>{"P.IDX", "P.WAD"}));
            const ARCHIVE_BUILDER left = {read_bytes(dir.path + "/P.IDX"),
                                          read_bytes(dir.path + "/P.WAD")};
            if (!press) {
                fresh = left;
            } else if (result.status == 0 || left.idx != old.idx) {
                EXPECT_TRUE(same_bytes(left.idx, fresh.idx)) << "the index";
                EXPECT_TRUE(same_bytes(left.wad, fresh.wad)) << "the data file";
            } else {
                EXPECT_TRUE(same_bytes(left.wad, old.wad)) << "the data file";
            }
            return result;
        };

        const std::string lock = "P.pairrip-lock";
        const RUN_RESULT full = run(lock, std::chrono::microseconds(0), false);
        ASSERT_EQ(full.status, 0) << full.errors;
        ASSERT_NE(fresh.idx, old.idx);
        // From the lock to the end, then into the commit: its journal's
        // renames (packing) or the new index's (-u, whose only temporary
        // file is that index).
        std::vector<std::pair<std::string, std::chrono::microseconds>> points;
        const std::chrono::microseconds rest = rest_after(full);
        for (int i = 0; i < 5; ++i)
            points.emplace_back(lock, rest * i / 5);
        for (const int delay : {0, 250, 500, 1000, 2000})
            points.emplace_back(update ? ".P.pairrip-0.tmp" : ".P.pairrip-2.tmp",
                                std::chrono::microseconds(delay));
        for (const auto &[after, delay] : points) {
            SCOPED_TRACE("Ctrl-C " + std::to_string(delay.count()) + " us after " + after +
                         " appeared");
            run(after, delay, true);
        }
    }
}

} // namespace
