// The Windows build as Windows users meet it, run under wine: paths outside
// the code page, Windows path rules and wildcards in pairpack, short names,
// and a start from Explorer.  Skipped for the host build.
#include "archive_builder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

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

// The names that `pairrip -q -l` printed, one a line.
std::vector<std::string> listed_names(const std::string &output)
{
    std::vector<std::string> names;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        names.push_back(line.substr(std::min<std::size_t>(23, line.size())));
    return names;
}

// A NAME operand chooses the members its characters choose: the operand
// comes as UTF-16 and is compared in the code page of the names.
struct CHOICE_CASE {
    std::string operand;             // as typed
    std::vector<std::string> chosen; // in the code page; none: no member matches
    std::string shown;               // the operand in "No member matches", when none
};

// Runs each case of cases on the pair P in dir, with -l and with -O (the
// members' bytes are their names).
void expect_choices(const std::string &dir, const std::vector<CHOICE_CASE> &cases,
                    const RUN_OPTIONS &options)
{
    for (const CHOICE_CASE &c : cases) {
        SCOPED_TRACE(c.operand);
        const RUN_RESULT listed =
            run_tool(TOOL::PAIRRIP, {"-q", "-l", "P", c.operand}, dir, options);
        const RUN_RESULT sent = run_tool(TOOL::PAIRRIP, {"-q", "-O", "P", c.operand}, dir, options);
        std::string bytes;
        for (const std::string &name : c.chosen)
            bytes += name;
        EXPECT_EQ(sent.output, bytes);
        if (c.chosen.empty()) {
            EXPECT_EQ(listed.status, 2);
            EXPECT_EQ(listed.errors, "No member matches " + c.shown + ".\n");
            continue;
        }
        EXPECT_EQ(listed.status, 0) << listed.errors;
        EXPECT_EQ(listed_names(listed.output), c.chosen);
    }
}

TEST(WindowsBuild, NameOperandsAndPatternsMatchCharactersOfTheCodePage)
{
    SKIP_UNLESS_WINDOWS_BUILD();
    const TEMP_DIR dir;
    const std::string cafe = "caf\xE9.txt"; // code page 1252
    const std::string y_diaeresis = "\x9F"
                                    "es.bin";
    const std::string sharp_s = "\xDF"
                                "e.txt";
    const std::string naive = "na\xEFve.doc";
    ARCHIVE_BUILDER archive;
    for (const std::string &name : {cafe, y_diaeresis, sharp_s, naive, std::string("A.DAT")})
        add_member(archive, name, name);
    write_archive(archive, dir.path + "/P");
    // In UTF-8 ß is C3 9F, and 9F is Ÿ in the code page: a set of bytes
    // would choose Ÿes.bin.  日本 is not in the code page: its "??" must
    // be no pattern of two characters.
    expect_choices(dir.path,
                   {{"café.txt", {cafe}, ""},
                    {"CAFé.TXT", {cafe}, ""},
                    {"caf?.txt", {cafe}, ""},
                    {"[ßñ]*", {sharp_s}, ""},
                    {"[!ßa-z]es.bin", {y_diaeresis}, ""},
                    {"*ï*", {naive}, ""},
                    {"[à-ï]ve.doc", {}, "[\xE0-\xEF]ve.doc"},
                    {"na[à-ï]ve.doc", {naive}, ""},
                    {"日本*", {}, "??*"},
                    {"Ω.txt", {}, "?.txt"}},
                   {});
}

// A folder dir/locale with Japanese locale data, and the settings under
// which wine gives its programs ANSI code page 932 (Shift JIS).  Result:
// false when the locale could not be made.
bool japanese_locale(const std::string &dir, RUN_OPTIONS &options)
{
    fs::create_directory(dir + "/locale");
    const RUN_RESULT made = run_program(
        "/usr/bin/localedef", {"-i", "ja_JP", "-f", "UTF-8", dir + "/locale/ja_JP.UTF-8"}, dir);
    options.environment = {"LOCPATH=" + dir + "/locale", "LC_ALL=ja_JP.UTF-8"};
    return made.status == 0;
}

// Under code page 932 a lead byte and its trail byte are one character,
// and a trail byte that is '\\', '|' or a letter in ASCII is none of them:
// pairpack stores such names, pairrip keeps them and its patterns and
// letter case see characters.
TEST(WindowsBuild, DoubleByteCodePageNamesAreReadAsCharacters)
{
    SKIP_UNLESS_WINDOWS_BUILD();
    const TEMP_DIR dir;
    RUN_OPTIONS japanese;
    if (!japanese_locale(dir.path, japanese)) {
        if (under_ci())
            FAIL() << "no Japanese locale";
        GTEST_SKIP() << "no Japanese locale";
    }
    struct NAME {
        const char *shift_jis;
        const char *utf8;
    };
    const NAME names[] = {{"\x83\x7C.txt", "ポ.txt"},
                          {"\x95\x5C.txt", "表.txt"},
                          {"\x83\x5C\x83\x74\x83\x67.dat", "ソフト.dat"},
                          {"\x97\x5C.txt", "予.txt"},
                          {"\x83\x41.txt", "ア.txt"},
                          {"\x83\x61.txt", "ヂ.txt"}};
    fs::create_directory(dir.path + "/in");
    std::vector<std::string> args = {"P"};
    std::vector<std::string> records;
    for (const NAME &name : names) {
        write_bytes(dir.path + "/in/" + name.utf8, name.shift_jis);
        args.push_back(std::string("in\\") + name.utf8);
        records.emplace_back(name.shift_jis);
    }
    const RUN_RESULT packed = run_tool(TOOL::PAIRPACK, args, dir.path, japanese);
    ASSERT_EQ(packed.status, 0) << packed.output;
    EXPECT_EQ(record_names(read_bytes(dir.path + "/P.IDX")), records);

    fs::create_directory(dir.path + "/out");
    const RUN_RESULT extracted =
        run_tool(TOOL::PAIRRIP, {"-q", "..\\P"}, dir.path + "/out", japanese);
    EXPECT_EQ(extracted.status, 0);
    EXPECT_EQ(extracted.errors, "");
    std::set<std::string> files;
    for (const NAME &name : names) {
        files.insert(name.utf8);
        EXPECT_EQ(read_bytes(dir.path + "/out/" + name.utf8), name.shift_jis);
    }
    EXPECT_EQ(list_dir(dir.path + "/out"), files);

    const std::string po = names[0].shift_jis;
    const std::string hyo = names[1].shift_jis;
    const std::string sofuto = names[2].shift_jis;
    const std::string yo = names[3].shift_jis;
    const std::string a = names[4].shift_jis;
    const std::string di = names[5].shift_jis;
    expect_choices(dir.path,
                   {{"?.txt", {po, hyo, yo, a, di}, ""},
                    {"[ポ表]*", {po, hyo}, ""},
                    {"[!ポ].txt", {hyo, yo, a, di}, ""},
                    {"[ア-ヂ]*", {sofuto, a, di}, ""},
                    {"ソ*", {sofuto}, ""},
                    {"ア.TXT", {a}, ""},
                    {"*\\*", {}, "*\\*"},
                    {"*|*", {}, "*|*"}},
                   japanese);

    // A lead byte before a byte that is no trail byte is no character
    // with it: the tab after it is still a control character.
    ARCHIVE_BUILDER raw;
    add_member(raw, "B\x81\t.txt", "tab");
    write_archive(raw, dir.path + "/R");
    const RUN_RESULT listed = run_tool(TOOL::PAIRRIP, {"-q", "-l", "R"}, dir.path, japanese);
    EXPECT_EQ(listed.errors,
              "File name for file 0 (B??.txt) is not a valid file name, renaming.\n");
    EXPECT_EQ(listed_names(listed.output), std::vector<std::string>{"file0000.dat"});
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

} // namespace
