// The Windows build as Windows users meet it, run under wine: paths outside
// the code page, Windows path rules and wildcards in pairpack, short names,
// a start from Explorer, manifests that cross to and from the Linux
// build and other code pages, and Ctrl-C.  Skipped for the host build.
#include "archive_builder.h"
#include "pair_discovery.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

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
                    {"Ω.txt", {}, "?.txt"},
                    // "\\" escapes in a NAME, though it separates a path's folders.
                    {"\\A.DAT", {"A.DAT"}, ""},
                    {"caf\\?.txt", {}, "caf\\?.txt"},
                    {"[\\ß]e.txt", {sharp_s}, ""}},
                   {});
}

// Names are the ANSI code page's on this build: both programs refuse a
// code page of their own, before anything is read or written.
TEST(WindowsBuild, NameCharsetIsRefusedByBothPrograms)
{
    SKIP_UNLESS_WINDOWS_BUILD();
    const TEMP_DIR dir;
    ARCHIVE_BUILDER archive;
    add_member(archive, "A.DAT", "a");
    write_archive(archive, dir.path + "/P");
    write_bytes(dir.path + "/B.DAT", "b");
    const std::set<std::string> before = list_dir(dir.path);
    for (const auto &[tool, args] :
         {std::pair{TOOL::PAIRRIP, std::vector<std::string>{"--name-charset=CP1252", "P"}},
          std::pair{TOOL::PAIRPACK,
                    std::vector<std::string>{"--name-charset=CP1252", "N", "B.DAT"}},
          std::pair{TOOL::PAIRPACK,
                    std::vector<std::string>{"--name-charset=CP1252", "-u", "P", "B.DAT"}}}) {
        SCOPED_TRACE(args.back());
        const RUN_RESULT result = run_tool(tool, args, dir.path);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.output.find("Can't read names in CP1252: on this system they are read "
                                     "in its ANSI code page.\n"),
                  std::string::npos)
            << result.output;
        EXPECT_EQ(list_dir(dir.path), before);
        EXPECT_EQ(read_bytes(dir.path + "/P.IDX"), archive.idx);
    }
}

// The environments that give wine's programs code page 1252 and 932: a
// locale of each, the Japanese one made for the test (hosts seldom have it).
struct WINE_LOCALES {
    TEMP_DIR dir;
    std::vector<std::string> western = {"LC_ALL=C.UTF-8"};
    std::vector<std::string> japanese;
};

#ifdef CODE_PAGE_PROBE
const char *const CODE_PAGE_PROBE_PROGRAM = CODE_PAGE_PROBE;
#else
const char *const CODE_PAGE_PROBE_PROGRAM = "code_page_probe.exe (not built)";
#endif

// The ANSI code page (GetACP) of a Windows program that wine runs with
// the settings of environment; 0 when the probe did not say.
unsigned code_page_under(const std::vector<std::string> &environment)
{
    RUN_OPTIONS options;
    options.environment = environment;
    const RUN_RESULT probe = run_program(wine_program(), {CODE_PAGE_PROBE_PROGRAM}, "/", options);
    return probe.status == 0
               ? static_cast<unsigned>(std::strtoul(probe.output.c_str(), nullptr, 10))
               : 0;
}

// Makes the Japanese locale in locales.dir (localedef, from Debian's
// locales).  Result: false when it cannot.
bool make_japanese_locale(WINE_LOCALES &locales)
{
    const std::string made = locales.dir.path + "/ja_JP.UTF-8";
    run_program("/usr/bin/localedef", {"-i", "ja_JP", "-f", "UTF-8", made}, locales.dir.path);
    locales.japanese = {"LOCPATH=" + locales.dir.path, "LC_ALL=ja_JP.UTF-8"};
    return fs::is_directory(made);
}

#define MAKE_WINE_LOCALES(locales)                                                                 \
    if (!make_japanese_locale((locales))) {                                                        \
        if (under_ci())                                                                            \
            FAIL() << "localedef could not make ja_JP.UTF-8 (Debian: locales)";                    \
        GTEST_SKIP() << "localedef could not make ja_JP.UTF-8 (Debian: locales)";                  \
    }                                                                                              \
    ASSERT_EQ(code_page_under((locales).western), 1252u);                                          \
    ASSERT_EQ(code_page_under((locales).japanese), 932u)

// Under code page 932 a lead byte and its trail byte are one character,
// and a trail byte that is '\\', '|' or a letter in ASCII is none of them:
// pairpack stores such names, pairrip keeps them and its patterns and
// letter case see characters.
TEST(WindowsBuild, DoubleByteCodePageNamesAreReadAsCharacters)
{
    SKIP_UNLESS_WINDOWS_BUILD();
    const TEMP_DIR dir;
    WINE_LOCALES locales;
    MAKE_WINE_LOCALES(locales);
    RUN_OPTIONS japanese;
    japanese.environment = locales.japanese;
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

// A base name given by the 8.3 name of one of the pair's files (wine gives
// LONG~OW2.WAD for LONGARCHIVENAME.WAD and LONG~GNW.IDX for its index) is
// the pair of its long names for every command: the index and the data
// file read and written are one pair's, and nothing is left beside them.
// Where the two names that base name makes name the files of two pairs,
// it is refused with the reason and the files are as they were.
TEST(WindowsBuild, ShortNamesOfThePairsFilesAreThePairOfTheirLongNames)
{
    SKIP_UNLESS_WINDOWS_BUILD();
    const TEMP_DIR dir;
    const std::string source = dir.path + "/source";
    fs::create_directory(source);
    ARCHIVE_BUILDER archive;
    add_member(archive, "A.DAT", "aaaa");
    add_member(archive, "B.DAT", "bbbbbb");
    write_archive(archive, source + "/LONGARCHIVENAME");
    const std::string idx_short = short_name(source, "LONGARCHIVENAME.IDX");
    const std::string wad_short = short_name(source, "LONGARCHIVENAME.WAD");
    ASSERT_NE(idx_short.find('~'), std::string::npos) << "no short name: " << idx_short;
    ASSERT_NE(wad_short.find('~'), std::string::npos) << "no short name: " << wad_short;
    // The data file's short base name gives no index of that name.
    const std::string wad_base = wad_short.substr(0, wad_short.size() - 4);
    ASSERT_NE(idx_short, wad_base + ".IDX") << "the two short names share their base";
    const RUN_RESULT dumped = run_program(
        PAIRRIP_PROGRAM, {"-q", "-C", "dump", "--manifest=dump/M.TXT", "LONGARCHIVENAME"}, source);
    ASSERT_EQ(dumped.status, 0) << dumped.errors;

    using NAMES = std::vector<std::string>;
    struct CASE {
        TOOL tool;
        std::vector<std::string> args;
        NAMES listed;            // what pairrip -l lists of LONGARCHIVENAME afterwards
        std::string output = {}; // all of the tool's output, when it says
    };
    const NAMES both = {"A.DAT", "B.DAT"};
    const std::string listing = "         0          4  A.DAT\n"
                                "         4          6  B.DAT\n";
    const CASE cases[] = {
        {TOOL::PAIRPACK, {"-q", wad_base, "NEW.DAT"}, {"NEW.DAT"}},
        {TOOL::PAIRPACK, {"-q", wad_base + ".IDX", "NEW.DAT"}, {"NEW.DAT"}},
        {TOOL::PAIRPACK, {"-q", "-u", wad_base, "NEW.DAT"}, {"A.DAT", "B.DAT", "NEW.DAT"}},
        {TOOL::PAIRPACK, {"-q", "-u", idx_short, "NEW.DAT"}, {"A.DAT", "B.DAT", "NEW.DAT"}},
        {TOOL::PAIRPACK, {"-q", "--compact", wad_base}, both},
        {TOOL::PAIRPACK, {"-q", "--from-manifest=dump/M.TXT", wad_base}, both},
        {TOOL::PAIRRIP, {"-q", "-l", wad_base}, both, listing},
        {TOOL::PAIRRIP, {"-q", "-l", idx_short}, both, listing},
    };
    for (const CASE &c : cases) {
        std::string command = c.tool == TOOL::PAIRRIP ? "pairrip" : "pairpack";
        for (const std::string &arg : c.args)
            command += " " + arg;
        SCOPED_TRACE(command);
        const std::string work = dir.path + "/work";
        fs::remove_all(work);
        fs::copy(source, work, fs::copy_options::recursive);
        write_bytes(work + "/NEW.DAT", "a new member");
        const std::set<std::string> before = list_dir(work);
        const RUN_RESULT result = run_tool(c.tool, c.args, work);
        EXPECT_EQ(result.status, 0) << result.errors;
        EXPECT_EQ(result.errors, "");
        if (!c.output.empty()) {
            EXPECT_EQ(result.output, c.output);
        }
        EXPECT_EQ(list_dir(work), before);
        const RUN_RESULT listed =
            run_program(PAIRRIP_PROGRAM, {"-q", "-l", "LONGARCHIVENAME"}, work);
        EXPECT_EQ(listed.errors, "");
        EXPECT_EQ(listed_names(listed.output), c.listed);
    }

    // An index whose own name is the data file's short base name: the two
    // files are two pairs', and no command takes them for one.
    SCOPED_TRACE("two pairs");
    const std::string work = dir.path + "/work";
    fs::remove_all(work);
    fs::copy(source, work, fs::copy_options::recursive);
    ARCHIVE_BUILDER other;
    add_member(other, "C.DAT", "c");
    write_archive(other, work + "/OTHER");
    fs::rename(work + "/OTHER.IDX", work + "/" + wad_base + ".IDX");
    write_bytes(work + "/NEW.DAT", "a new member");
    // A short name that ends in .WAD, of a file that is no data file.
    write_bytes(work + "/LONGARCHIVENAME.WADX", "no data file");
    const std::string wadx_short = short_name(work, "LONGARCHIVENAME.WADX");
    ASSERT_TRUE(wadx_short.ends_with(".WAD")) << "short name: " << wadx_short;
    const std::string wadx_base = wadx_short.substr(0, wadx_short.size() - 4);
    const std::set<std::string> before = list_dir(work);
    const std::string reason = wad_base + ".IDX and " + wad_short +
                               " name the files of two pairs, " + wad_base +
                               ".IDX and LONGARCHIVENAME.WAD.\n";
    struct REFUSAL {
        TOOL tool;
        std::vector<std::string> args;
        std::string message;
    };
    const REFUSAL refusals[] = {
        {TOOL::PAIRPACK, {"-q", wad_base, "NEW.DAT"}, "Can't pack " + wad_base + ": " + reason},
        {TOOL::PAIRPACK,
         {"-q", "-u", wad_base, "NEW.DAT"},
         "Can't update " + wad_base + ": " + reason},
        {TOOL::PAIRPACK, {"-q", "--compact", wad_base}, "Can't update " + wad_base + ": " + reason},
        {TOOL::PAIRPACK,
         {"-q", "--from-manifest=dump/M.TXT", wad_base},
         "Can't pack " + wad_base + ": " + reason},
        {TOOL::PAIRRIP,
         {"-q", "-l", wad_base},
         "Can't open IDX file " + wad_base + ".IDX: " + reason},
        {TOOL::PAIRPACK,
         {"-q", wadx_base, "NEW.DAT"},
         "Can't pack " + wadx_base + ": " + wadx_short +
             " is the short name of LONGARCHIVENAME.WADX, no file of a pair.\n"},
    };
    for (const REFUSAL &c : refusals) {
        SCOPED_TRACE(c.message);
        const RUN_RESULT result = run_tool(c.tool, c.args, work);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.errors, c.message);
        EXPECT_EQ(list_dir(work), before);
        EXPECT_TRUE(same_bytes(read_bytes(work + "/LONGARCHIVENAME.IDX"), archive.idx));
        EXPECT_TRUE(same_bytes(read_bytes(work + "/LONGARCHIVENAME.WAD"), archive.wad));
        EXPECT_TRUE(same_bytes(read_bytes(work + "/" + wad_base + ".IDX"), other.idx));
        EXPECT_EQ(read_bytes(work + "/LONGARCHIVENAME.WADX"), "no data file");
    }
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

TEST(WindowsBuild, PathsInMessagesShowAsTheyAreInAConsoleWindowAndInTheCodePageElsewhere)
{
    SKIP_UNLESS_WINDOWS_BUILD();
    const TEMP_DIR dir;
    fs::create_directories(dir.path + "/Ωmega");
    fs::create_directory(dir.path + "/run");
    struct CASE {
        TOOL tool;
        std::vector<std::string> args;
        const char *in_window; // the message as the window shows it
        const char *redirected;
    };
    const CASE cases[] = {
        {TOOL::PAIRRIP,
         {"..\\Ωmega\\MISSING"},
         "Can't open IDX file ..\\Ωmega\\MISSING.IDX.\n",
         "Can't open IDX file ..\\?mega\\MISSING.IDX.\n"},
        {TOOL::PAIRPACK,
         {"..\\Ωmega\\NEW", "..\\Ωmega\\MISSING.DAT"},
         "Can't read file ..\\Ωmega\\MISSING.DAT: No such file or directory.\n",
         "Can't read file ..\\?mega\\MISSING.DAT: No such file or directory.\n"},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const RUN_RESULT window = run_from_explorer(c.tool, c.args, dir.path + "/run");
        EXPECT_EQ(window.status, 1);
        EXPECT_NE(window.output.find(c.in_window), std::string::npos) << window.output;
        const RUN_RESULT redirected = run_tool(c.tool, c.args, dir.path + "/run");
        EXPECT_EQ(redirected.status, 1);
        EXPECT_NE(redirected.output.find(c.redirected), std::string::npos) << redirected.output;
    }
}

TEST(WindowsBuild, ArchivesDroppedTogetherExtractEachPairOnceAndCommandLinesStayAsTheyAre)
{
    SKIP_UNLESS_WINDOWS_BUILD();
    const TEMP_DIR dir;
    fs::create_directories(dir.path + "/games");
    fs::create_directory(dir.path + "/explorer");
    for (const auto &[base, member] :
         {std::pair{"DATA", "A.DAT"}, {"MUSIC", "B.DAT"}, {"BLOCKED", "C.DAT"}}) {
        ARCHIVE_BUILDER archive;
        add_member(archive, member, member);
        write_archive(archive, dir.path + "/games/" + base);
    }
    const std::set<std::string> pairs = {"games/DATA.IDX",    "games/DATA.WAD",
                                         "games/MUSIC.IDX",   "games/MUSIC.WAD",
                                         "games/BLOCKED.IDX", "games/BLOCKED.WAD"};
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
        // A pair that could not be opened comes before a member not written.
        {{games + "BLOCKED.IDX", games + "MUSIC.WAD"}, 2, {"games/MUSIC/B.DAT"}, 1},
        {{games + "BLOCKED.IDX", games + "NONE.IDX"}, 1, {}, 0},
        // Not drops: a member name, an option.
        {{games + "DATA.IDX", "A.DAT"}, 0, {"explorer/A.DAT"}, 1},
        {{"-C" + games + "OUT.WAD", games + "DATA.IDX"}, 0, {"games/OUT.WAD/A.DAT"}, 1},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // BLOCKED's member cannot be written: a folder has its name.
        fs::create_directories(dir.path + "/games/BLOCKED/C.DAT");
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
        for (const char *folder : {"DATA", "data", "MUSIC", "NONE", "OUT.WAD", "BLOCKED"})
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

// ----- Manifests across builds -----

// A member name of crossing_pair, and the names of its file on the Windows
// build in code pages 1252 and 932 (in UTF-8, as wine names them on disk).
struct CROSSING_NAME {
    std::string bytes;
    bool utf8; // the bytes are UTF-8 as well
    std::string in_1252;
    std::string in_932;
};

const CROSSING_NAME CROSSING_NAMES[] = {
    {"CAF\xC9.TXT", false, "CAFÉ.TXT", "CAFﾉ.TXT"},
    {"\x93\xFA\x96\x7B.TXT", false, "“ú–{.TXT", "日本.TXT"},
    {"\xC3\xA9.DAT", true, "Ã©.DAT", "ﾃｩ.DAT"}, // "é.DAT" in UTF-8
};

// A pair of those names, an ASCII one, a dropped record and a gap.
ARCHIVE_BUILDER crossing_pair()
{
    ARCHIVE_BUILDER archive;
    add_member(archive, "A.DAT", "ascii");
    for (const CROSSING_NAME &name : CROSSING_NAMES)
        add_member(archive, name.bytes, "the bytes of " + name.in_1252);
    add_record(archive, "PAST.END", 5000, 10);
    archive.wad += "bytes of no member";
    return archive;
}

// Where a manifest is made or read: the Linux build, or the Windows build
// under wine in a code page.
enum class SIDE { LINUX, WINDOWS_1252, WINDOWS_932 };

RUN_RESULT run_on(SIDE side, TOOL tool, const std::vector<std::string> &args,
                  const std::string &cwd, const WINE_LOCALES &locales)
{
    if (side == SIDE::LINUX)
        return run_program(tool == TOOL::PAIRRIP ? PAIRRIP_PROGRAM : PAIRPACK_PROGRAM, args, cwd);
    RUN_OPTIONS options;
    options.environment = side == SIDE::WINDOWS_932 ? locales.japanese : locales.western;
    return run_tool(tool, args, cwd, options);
}

// Extracts ORIG in dir into dir/dump with the manifest dump/M.txt.
RUN_RESULT dump_with_manifest(SIDE side, const std::vector<std::string> &options,
                              const std::string &dir, const WINE_LOCALES &locales)
{
    std::vector<std::string> args = {"-q", "-C", "dump", "--manifest=dump/M.txt"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("ORIG");
    return run_on(side, TOOL::PAIRRIP, args, dir, locales);
}

// How the files go from one build's folder to the other's.
enum class CARRIED {
    AS_THEY_ARE, // names kept, as when both builds see one folder
    // Every name read in the code page of the Windows side, as a FAT stick
    // mounted with a Latin-1 character set shows Linux names to Windows.
    READ_IN_CODE_PAGE,
    UTF8_KEPT, // UTF-8 names kept, the others read in the code page
};

void carry_files(const std::string &folder, CARRIED how, SIDE windows)
{
    for (const CROSSING_NAME &name : CROSSING_NAMES) {
        if (how == CARRIED::AS_THEY_ARE || (how == CARRIED::UTF8_KEPT && name.utf8) ||
            !fs::exists(folder + "/" + name.bytes))
            continue;
        fs::rename(folder + "/" + name.bytes,
                   folder + "/" + (windows == SIDE::WINDOWS_932 ? name.in_932 : name.in_1252));
    }
}

// manifest as the Windows build wrote it before it named files in UTF-8:
// each member's file named by its record's name, the bytes of the code
// page (no member of crossing_pair is renamed).
std::string as_older_windows_build_wrote_it(const std::string &manifest)
{
    std::istringstream lines(manifest);
    std::string older;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("record\t") && line.find("\tdropped\t") == std::string::npos) {
            std::vector<std::string> fields;
            std::istringstream parts(line);
            for (std::string field; std::getline(parts, field, '\t');)
                fields.push_back(field);
            fields[6] = fields[2];
            while (fields[6].ends_with("%00"))
                fields[6].resize(fields[6].size() - 3);
            line = fields[0];
            for (std::size_t i = 1; i < fields.size(); ++i)
                line += "\t" + fields[i];
        }
        older += line + "\n";
    }
    return older;
}

TEST(WindowsBuild, ManifestAndFilesOfEitherBuildRebuildThePairOnTheOther)
{
    SKIP_UNLESS_WINDOWS_BUILD();
    WINE_LOCALES locales;
    MAKE_WINE_LOCALES(locales);
    struct CASE {
        const char *what;
        SIDE writer;
        std::vector<std::string> options; // of the writer's pairrip
        CARRIED carried;
        bool older; // the manifest as the Windows build wrote it before
        SIDE reader;
    };
    const CASE cases[] = {
        {"Linux, --name-charset=CP1252, to Windows",
         SIDE::LINUX,
         {"--name-charset=CP1252"},
         CARRIED::AS_THEY_ARE,
         false,
         SIDE::WINDOWS_1252},
        {"Linux, --name-charset=CP932, to Windows in 1252",
         SIDE::LINUX,
         {"--name-charset=CP932"},
         CARRIED::AS_THEY_ARE,
         false,
         SIDE::WINDOWS_1252},
        {"Linux, names as bytes, to Windows, each read in 1252",
         SIDE::LINUX,
         {},
         CARRIED::READ_IN_CODE_PAGE,
         false,
         SIDE::WINDOWS_1252},
        {"Linux, names as bytes, to Windows in 932, each read in 932",
         SIDE::LINUX,
         {},
         CARRIED::READ_IN_CODE_PAGE,
         false,
         SIDE::WINDOWS_932},
        {"Linux, names as bytes, to Windows, UTF-8 ones kept",
         SIDE::LINUX,
         {},
         CARRIED::UTF8_KEPT,
         false,
         SIDE::WINDOWS_1252},
        {"Windows to Linux", SIDE::WINDOWS_1252, {}, CARRIED::AS_THEY_ARE, false, SIDE::LINUX},
        {"Windows in 932 to Windows in 1252",
         SIDE::WINDOWS_932,
         {},
         CARRIED::AS_THEY_ARE,
         false,
         SIDE::WINDOWS_1252},
        {"Windows in 932 to Linux",
         SIDE::WINDOWS_932,
         {},
         CARRIED::AS_THEY_ARE,
         false,
         SIDE::LINUX},
        {"Windows in 1252 to Windows in 932",
         SIDE::WINDOWS_1252,
         {},
         CARRIED::AS_THEY_ARE,
         false,
         SIDE::WINDOWS_932},
        {"an older manifest of Windows in 1252",
         SIDE::WINDOWS_1252,
         {},
         CARRIED::AS_THEY_ARE,
         true,
         SIDE::WINDOWS_1252},
        {"an older manifest of Windows in 932",
         SIDE::WINDOWS_932,
         {},
         CARRIED::AS_THEY_ARE,
         true,
         SIDE::WINDOWS_932},
    };
    const ARCHIVE_BUILDER archive = crossing_pair();
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.what);
        const TEMP_DIR dir;
        write_archive(archive, dir.path + "/ORIG");
        const RUN_RESULT dumped = dump_with_manifest(c.writer, c.options, dir.path, locales);
        ASSERT_EQ(dumped.status, 0) << dumped.output << dumped.errors;
        carry_files(dir.path + "/dump", c.carried, c.reader);
        if (c.older) {
            const std::string manifest = dir.path + "/dump/M.txt";
            write_bytes(manifest, as_older_windows_build_wrote_it(read_bytes(manifest)));
        }
        const RUN_RESULT rebuilt =
            run_on(c.reader, TOOL::PAIRPACK, {"-q", "--from-manifest=dump/M.txt", "NEW"}, dir.path,
                   locales);
        EXPECT_EQ(rebuilt.status, 0) << rebuilt.output << rebuilt.errors;
        if (rebuilt.status != 0)
            continue;
        EXPECT_TRUE(same_bytes(read_bytes(dir.path + "/NEW.IDX"), archive.idx));
        EXPECT_TRUE(same_bytes(read_bytes(dir.path + "/NEW.WAD"), archive.wad));
    }
}

TEST(WindowsBuild, ManifestIsTheSameWhicheverBuildWroteIt)
{
    SKIP_UNLESS_WINDOWS_BUILD();
    WINE_LOCALES locales;
    MAKE_WINE_LOCALES(locales);
    struct CASE {
        SIDE windows;
        const char *name_charset; // the same code page for the Linux build
        const char *file_field;   // the first non-ASCII name's file, escaped
    };
    const CASE cases[] = {{SIDE::WINDOWS_1252, "--name-charset=CP1252", "\tCAF%C3%89.TXT\t"},
                          {SIDE::WINDOWS_932, "--name-charset=CP932", "\tCAF%EF%BE%89.TXT\t"}};
    const ARCHIVE_BUILDER archive = crossing_pair();
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.name_charset);
        std::string manifests[2];
        for (const bool windows : {true, false}) {
            const TEMP_DIR dir;
            write_archive(archive, dir.path + "/ORIG");
            const RUN_RESULT dumped =
                windows ? dump_with_manifest(c.windows, {}, dir.path, locales)
                        : dump_with_manifest(SIDE::LINUX, {c.name_charset}, dir.path, locales);
            ASSERT_EQ(dumped.status, 0) << dumped.output << dumped.errors;
            manifests[windows ? 0 : 1] = read_bytes(dir.path + "/dump/M.txt");
        }
        EXPECT_EQ(manifests[0], manifests[1]);
        EXPECT_NE(manifests[0].find(c.file_field), std::string::npos) << manifests[0];
    }
}

// A file name of a manifest is UTF-8: a byte '\\' in it is a separator, even
// after a byte that code page 932 would take as a character's first half.
// Such a name is refused: only files beside the manifest are read, none in
// a folder below it.
TEST(WindowsBuild, ManifestFileNameWithASeparatorByteIsRefusedUnderADoubleByteCodePage)
{
    SKIP_UNLESS_WINDOWS_BUILD();
    WINE_LOCALES locales;
    MAKE_WINE_LOCALES(locales);
    const TEMP_DIR dir;
    ARCHIVE_BUILDER archive;
    add_member(archive, "A.TXT", "inside");
    write_archive(archive, dir.path + "/ORIG");
    ASSERT_EQ(dump_with_manifest(SIDE::WINDOWS_932, {}, dir.path, locales).status, 0);
    // "\xC3\x81" is U+00C1 in UTF-8; under 932, 0x81 and the '\\' after it
    // are one character.
    fs::create_directory(dir.path + "/dump/\xC3\x81");
    write_bytes(dir.path + "/dump/\xC3\x81/SECRET", "inside");
    const std::string manifest = dir.path + "/dump/M.txt";
    std::string text = read_bytes(manifest);
    const std::size_t field = text.find("\tA.TXT\t");
    ASSERT_NE(field, std::string::npos) << text;
    text.replace(field, 7, "\t%C3%81\\SECRET\t");
    write_bytes(manifest, text);
    const RUN_RESULT rebuilt = run_on(SIDE::WINDOWS_932, TOOL::PAIRPACK,
                                      {"--from-manifest=dump/M.txt", "NEW"}, dir.path, locales);
    EXPECT_EQ(rebuilt.status, 1) << rebuilt.output << rebuilt.errors;
    EXPECT_NE((rebuilt.output + rebuilt.errors).find("the file name is not that of a file beside"),
              std::string::npos)
        << rebuilt.output << rebuilt.errors;
    EXPECT_FALSE(fs::exists(dir.path + "/NEW.IDX"));
}

// The rebuild names a changed member's file as console text names files:
// in the code page (the output is redirected, so as bytes).
TEST(WindowsBuild, ChangedMemberOfAManifestIsNamedInTheCodePage)
{
    SKIP_UNLESS_WINDOWS_BUILD();
    const TEMP_DIR dir;
    ARCHIVE_BUILDER archive;
    add_member(archive, "CAF\xC9.TXT", "coffee");
    write_archive(archive, dir.path + "/ORIG");
    const RUN_RESULT dumped =
        run_tool(TOOL::PAIRRIP, {"-q", "-C", "dump", "--manifest=dump/M.txt", "ORIG"}, dir.path);
    ASSERT_EQ(dumped.status, 0) << dumped.output << dumped.errors;
    write_bytes(dir.path + "/dump/CAFÉ.TXT", "tea");
    const RUN_RESULT rebuilt =
        run_tool(TOOL::PAIRPACK, {"--from-manifest=dump/M.txt", "NEW"}, dir.path);
    EXPECT_EQ(rebuilt.status, 0) << rebuilt.output;
    EXPECT_NE(rebuilt.output.find("Member 0 (CAF\xC9.TXT) changed: now at offset 6, size 3.\n"),
              std::string::npos)
        << rebuilt.output;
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
// Windows has no SIGPIPE: a reader of standard output that goes away ends
// the run with status 2 and not a word of it, its other members written
// as ever.
TEST(WindowsBuild, ReaderThatGoesAwayEndsTheRunSilentlyWithStatus2)
{
    SKIP_UNLESS_WINDOWS_BUILD();
    ARCHIVE_BUILDER archive;
    for (unsigned i = 0; i < 3000; ++i)
        add_member(archive, numbered_name("M", i), distinct_bytes(i, 16));
    add_member(archive, "LARGE.BIN", distinct_bytes(3000, 4 << 20));
    const TEMP_DIR dir;
    write_archive(archive, dir.path + "/D");
    struct CASE {
        std::vector<std::string> args;
        const char *reader;
    } const cases[] = {{{"-l", "D"}, "head -1"}, {{"-O", "D", "LARGE.BIN"}, "head -c 10"}};
    for (const CASE &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const RUN_RESULT result =
            run_tool_into_reader(TOOL::PAIRRIP, c.args, c.reader, dir.path, false);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.errors.find("write"), std::string::npos) << result.errors;
    }
}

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
        RUN_RESULT result = run_tool(TOOL::PAIRRIP, {"-q", pair_dir.path + "/D"}, dir.path,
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
            RUN_RESULT result = run_tool(TOOL::PAIRPACK, args, dir.path,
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
        points.reserve(10);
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

// Another program with a file open, as a running game has its data file:
// the Windows helper hold_open keeps path (from cwd) open, shared with
// readers alone, for the guard's lifetime.
struct HELD_FILE {
    pid_t pid = -1;
    int release = -1; // the helper's standard input: closing it lets go
    bool held = false;

    // helper: a program of tests/windows that says "held" once it holds.
    HELD_FILE(const std::string &path, const std::string &cwd,
              const char *helper_name = "hold_open");
    HELD_FILE(const HELD_FILE &) = delete;
    HELD_FILE &operator=(const HELD_FILE &) = delete;
    ~HELD_FILE();
};

HELD_FILE::HELD_FILE(const std::string &path, const std::string &cwd, const char *helper_name)
{
    int input[2];
    int output[2];
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0)
        return;
    const std::string wine = wine_program();
    const std::string helper = windows_build_dir() + "/tests/windows/" + helper_name + ".exe";
    pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) == 0 && dup2(input[0], 0) == 0 && dup2(output[1], 1) == 1)
            execl(wine.c_str(), wine.c_str(), helper.c_str(), path.c_str(), nullptr);
        _exit(127);
    }
    close(input[0]);
    close(output[1]);
    release = input[1];
    std::string said;
    char c = 0;
    while (said.size() < 16 && read(output[0], &c, 1) == 1 && c != '\n')
        said += c;
    close(output[0]);
    held = said.starts_with("held");
}

HELD_FILE::~HELD_FILE()
{
    if (release >= 0)
        close(release);
    if (pid > 0)
        waitpid(pid, nullptr, 0);
}

// The Windows build's lock and the host build's meet under wine (where
// LockFileEx is an fcntl lock of the host's): while a writer of either
// holds the pair, one of the other is refused, and the pair is as the
// holder leaves it.
TEST(WindowsBuild, WritersOfTheTwoBuildsAreRefusedWhileTheOtherHoldsThePair)
{
    SKIP_UNLESS_WINDOWS_BUILD();
    const TEMP_DIR dir;
    ARCHIVE_BUILDER archive;
    add_member(archive, "A.DAT", "aaaa");
    write_archive(archive, dir.path + "/P");
    write_bytes(dir.path + "/NEW.DAT", "a new member");
    const std::string refusal = "Can't update P.WAD: another program is writing the archive.\n";
    {
        SCOPED_TRACE("the Windows build's writer holds the pair");
        const HELD_FILE held("P", dir.path, "hold_pair");
        ASSERT_TRUE(held.held) << "hold_pair could not take the lock";
        const RUN_RESULT host =
            run_program(PAIRPACK_PROGRAM, {"-q", "-u", "P", "NEW.DAT"}, dir.path);
        EXPECT_EQ(host.status, 1);
        EXPECT_EQ(host.errors, refusal);
        EXPECT_TRUE(same_bytes(read_bytes(dir.path + "/P.IDX"), archive.idx));
        EXPECT_TRUE(same_bytes(read_bytes(dir.path + "/P.WAD"), archive.wad));
    }
    SCOPED_TRACE("the host build's writer holds the pair");
    const std::string release = dir.path + "/release";
    RUN_RESULT host;
    std::thread running([&] {
        host = run_program(PAIRPACK_PROGRAM, {"-q", "-u", "P", "NEW.DAT"}, dir.path,
                           with_faults(held_at_rename_to("P.IDX", release)));
    });
    EXPECT_TRUE(wait_until_held(release));
    const RUN_RESULT windows = run_tool(TOOL::PAIRPACK, {"-q", "-u", "P", "NEW.DAT"}, dir.path);
    let_go(release);
    running.join();
    EXPECT_EQ(windows.status, 1);
    EXPECT_EQ(windows.errors, refusal);
    EXPECT_EQ(host.status, 0) << host.errors;
    // The host's update alone: the new member once.
    const RUN_RESULT listed = run_program(PAIRRIP_PROGRAM, {"-q", "--list", "P"}, dir.path);
    EXPECT_EQ(listed.status, 0) << listed.errors;
    EXPECT_NE(listed.output.find("NEW.DAT"), std::string::npos) << listed.output;
    for (const std::string &name : list_dir(dir.path))
        EXPECT_EQ(name.find(".pairrip-"), std::string::npos) << name;
}

TEST(WindowsBuild, PairCommandsLeaveNothingBesideThePairWhenItsFilesAreHeldOrReadOnly)
{
    SKIP_UNLESS_WINDOWS_BUILD();
    const TEMP_DIR dir;
    const std::string work = dir.path + "/work";
    const std::string source = dir.path + "/source";
    fs::create_directories(source);
    ARCHIVE_BUILDER archive;
    add_member(archive, "A.DAT", "aaaa");
    add_member(archive, "B.DAT", "bbbbbb");
    write_archive(archive, source + "/S");
    // The manifest of the pair, beside its members, for --from-manifest.
    const RUN_RESULT dumped =
        run_tool(TOOL::PAIRRIP, {"-q", "-C", "dump", "--manifest=dump/M.TXT", "S"}, source);
    ASSERT_EQ(dumped.status, 0) << dumped.output;
    const std::string idx = read_bytes(source + "/S.IDX");
    const std::string wad = read_bytes(source + "/S.WAD");

    struct COMMAND {
        std::vector<std::string> args;
        bool in_place; // writes the data file in place (-u)
        bool changes;  // the index it writes differs from the old one
    };
    const COMMAND commands[] = {
        {{"-q", "S", "NEW.DAT"}, false, true},
        {{"-q", "-u", "S", "NEW.DAT"}, true, true},
        {{"-q", "--compact", "S"}, false, false},
        {{"-q", "--from-manifest=dump/M.TXT", "S"}, false, false},
    };
    struct CASE {
        const char *held;      // the file another program holds, if any
        const char *read_only; // the file made read-only, if any
        int status;
        const char *message; // in the output, if any
    };
    const CASE cases[] = {
        {nullptr, nullptr, 0, nullptr},
        {"S.WAD", nullptr, 1, "Can't write file S.WAD: it is in use by another program.\n"},
        {"S.IDX", nullptr, 1, "Can't write file S.IDX: it is in use by another program.\n"},
        // Replaced whole, as pairrip replaces a read-only file.
        {nullptr, "S.WAD", 0, nullptr},
        {nullptr, "S.IDX", 0, nullptr},
    };
    // Wine, as Linux, lets root write a read-only file in place; Windows
    // refuses it, so -u fails there, with nothing changed.
    const bool root = geteuid() == 0;
    for (const COMMAND &command : commands) {
        for (const CASE &c : cases) {
            SCOPED_TRACE(testing::PrintToString(command.args) + " held " + (c.held ? c.held : "-") +
                         ", read-only " + (c.read_only ? c.read_only : "-"));
            fs::remove_all(work);
            fs::copy(source, work, fs::copy_options::recursive);
            write_bytes(work + "/NEW.DAT", "new");
            const std::set<std::string> before = list_dir(work);
            if (c.read_only)
                fs::permissions(work + "/" + c.read_only,
                                fs::perms::owner_write | fs::perms::group_write |
                                    fs::perms::others_write,
                                fs::perm_options::remove);
            RUN_RESULT result;
            {
                std::optional<HELD_FILE> held;
                if (c.held) {
                    held.emplace(c.held, work);
                    ASSERT_TRUE(held->held) << "hold_open could not open " << c.held;
                }
                result = run_tool(TOOL::PAIRPACK, command.args, work);
            }
            const bool refused_in_place =
                command.in_place && c.read_only && std::string(c.read_only) == "S.WAD" && !root;
            const int status = refused_in_place ? 1 : c.status;
            EXPECT_EQ(result.status, status) << result.output << result.errors;
            const char *message =
                refused_in_place ? "Can't write file S.WAD: Permission denied.\n" : c.message;
            if (message) {
                EXPECT_NE(result.errors.find(message), std::string::npos) << result.errors;
            }
            EXPECT_EQ(list_dir(work), before);
            if (status != 0 || !command.changes) {
                EXPECT_EQ(read_bytes(work + "/S.IDX"), idx);
                EXPECT_EQ(read_bytes(work + "/S.WAD"), wad);
            } else {
                EXPECT_NE(read_bytes(work + "/S.IDX"), idx);
            }
        }
    }
}

TEST(WindowsBuild, FailureReasonsNameTheirCause)
{
    SKIP_UNLESS_WINDOWS_BUILD();
    const TEMP_DIR dir;
    ARCHIVE_BUILDER archive;
    add_member(archive, "A.DAT", "aaaa");
    add_member(archive, "B.DAT", "bbbbbb");
    add_member(archive, "C.DAT", "cc");
    struct CASE {
        TOOL tool;
        std::vector<std::string> args;
        const char *held; // a file another program holds, if any
        int status;
        const char *message; // in the output
    };
    const CASE cases[] = {
        {TOOL::PAIRRIP,
         {"-q", "-C", "NUL", "S"},
         nullptr,
         1,
         "Can't create folder NUL: the name NUL is reserved for a device on Windows.\n"},
        {TOOL::PAIRRIP,
         {"-q", "-C", "con", "S"},
         nullptr,
         1,
         "Can't create folder con: the name con is reserved for a device on Windows.\n"},
        {TOOL::PAIRRIP,
         {"-q", "-C", "COM1", "S"},
         nullptr,
         1,
         "Can't create folder COM1: the name COM1 is reserved for a device on Windows.\n"},
        {TOOL::PAIRRIP,
         {"-q", "-C", "aux.txt", "S"},
         nullptr,
         1,
         "Can't create folder aux.txt: the name aux.txt is reserved for a device on Windows.\n"},
        {TOOL::PAIRRIP,
         {"-q", "-C", "a<b", "S"},
         nullptr,
         1,
         "Can't create folder a<b: the name a<b holds a character that Windows forbids in "
         "names.\n"},
        {TOOL::PAIRRIP,
         {"-q", "-C", "sub\\CON\\x", "S"},
         nullptr,
         1,
         "Can't create folder sub\\CON\\x: the name CON is reserved for a device on Windows.\n"},
        {TOOL::PAIRRIP,
         {"-q", "S", "B.DAT"},
         "B.DAT",
         2,
         "Can't write file B.DAT: it is in use by another program.\n"},
        {TOOL::PAIRRIP,
         {"-q", "S", "A.DAT"},
         nullptr,
         2,
         "Can't write file A.DAT: Is a directory.\n"},
        {TOOL::PAIRRIP,
         {"-q", "S", "C.DAT"},
         nullptr,
         2,
         "Can't write file C.DAT: Is a directory.\n"},
        {TOOL::PAIRPACK,
         {"-q", "NUL", "F.TXT"},
         nullptr,
         1,
         "Can't pack NUL: the name NUL is reserved for a device on Windows.\n"},
        {TOOL::PAIRPACK,
         {"-q", "sub\\nul.idx", "F.TXT"},
         nullptr,
         1,
         "Can't pack sub\\nul: the name nul is reserved for a device on Windows.\n"},
        {TOOL::PAIRPACK,
         {"-q", "-u", "LPT1", "F.TXT"},
         nullptr,
         1,
         "Can't update LPT1: the name LPT1 is reserved for a device on Windows.\n"},
        {TOOL::PAIRPACK,
         {"-q", "-u", "S", "F.TXT"},
         "S.IDX",
         1,
         "Can't write file S.IDX: it is in use by another program.\n"},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const std::string work = dir.path + "/work";
        fs::remove_all(work);
        fs::create_directory(work);
        write_archive(archive, work + "/S");
        write_bytes(work + "/F.TXT", "f");
        write_bytes(work + "/B.DAT", "held");
        // A folder in the way of a member, and a link to one.
        fs::create_directory(work + "/A.DAT");
        fs::create_directory_symlink("A.DAT", work + "/C.DAT");
        const std::set<std::string> before = list_dir(work);
        RUN_RESULT result;
        {
            std::optional<HELD_FILE> held;
            if (c.held) {
                held.emplace(c.held, work);
                ASSERT_TRUE(held->held) << "hold_open could not open " << c.held;
            }
            result = run_tool(c.tool, c.args, work);
        }
        EXPECT_EQ(result.status, c.status) << result.output << result.errors;
        const std::string text = result.output + result.errors;
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        EXPECT_EQ(text.find("Success."), std::string::npos) << text;
        EXPECT_EQ(list_dir(work), before);
    }

    // A name Windows refuses, as the members' folder or the manifest, is
    // refused before the analysis says a word of the pair (whose index
    // needs a repair here), and before anything is written.
    struct EARLY {
        std::vector<std::string> args;
        std::string message;
    };
    const EARLY early[] = {
        {{"-C", "NUL"},
         "Can't create folder NUL: the name NUL is reserved for a device on Windows."},
        {{"-C", "a<b"},
         "Can't create folder a<b: the name a<b holds a character that Windows forbids in names."},
        {{"-C", "x."},
         "Can't create folder x.: the name x. ends in a dot or a space, which Windows "
         "drops."},
        {{"--manifest=NUL"},
         "Can't write manifest NUL: the name NUL is reserved for a device on Windows."},
        {{"--manifest=CON"},
         "Can't write manifest CON: the name CON is reserved for a device on Windows."},
        {{"--manifest=aux.txt"},
         "Can't write manifest aux.txt: the name aux.txt is reserved for a device on Windows."},
        {{"--manifest=NUL:"},
         "Can't write manifest NUL:: the name NUL: holds a character that Windows forbids in "
         "names."},
        {{"--manifest=m.txt:hidden"},
         "Can't write manifest m.txt:hidden: the name m.txt:hidden holds a character that "
         "Windows forbids in names."},
        {{"-C", "Z:out:x"},
         "Can't create folder Z:out:x: the name out:x holds a character that Windows forbids in "
         "names."},
        {{"--manifest=sub\\m|x"},
         "Can't write manifest sub\\m|x: the name m|x holds a character that Windows forbids in "
         "names."},
    };
    ARCHIVE_BUILDER repaired = archive;
    add_record(repaired, "LONG.DAT", 0, 1000);
    for (const EARLY &e : early) {
        SCOPED_TRACE(testing::PrintToString(e.args));
        const std::string work = dir.path + "/early";
        fs::remove_all(work);
        fs::create_directory(work);
        write_archive(repaired, work + "/S");
        std::vector<std::string> args = {"-q"};
        args.insert(args.end(), e.args.begin(), e.args.end());
        args.push_back("S");
        const RUN_RESULT result = run_tool(TOOL::PAIRRIP, args, work);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.output + result.errors, e.message + "\n");
        EXPECT_EQ(list_dir(work), (std::set<std::string>{"S.IDX", "S.WAD"}));
    }

    // Z: alone is the current folder of drive Z:, where wine shows this one.
    const RUN_RESULT here =
        run_tool(TOOL::PAIRRIP, {"-q", "-C", "Z:", "S", "B.DAT"}, dir.path + "/work");
    EXPECT_EQ(here.status, 0) << here.output << here.errors;
    EXPECT_EQ(read_bytes(dir.path + "/work/B.DAT"), "bbbbbb");
}

// The Windows build's listing of a folder finds what the host build's
// does: letter cases, a data file two indexes could claim, a lone index,
// the tools' own files, subfolders.
TEST(WindowsBuild, FindsTheFoldersPairsTheHostBuildFinds)
{
    SKIP_UNLESS_WINDOWS_BUILD();
    const TEMP_DIR dir;
    for (const char *folder : {"GAME", "GAME/SUB", "GAME/SUB/DEEP", "GAME/EMPTY", "GAME/D.IDX"})
        fs::create_directory(dir.path + "/" + folder);
    for (const char *file :
         {"DATA.IDX", "DATA.WAD", "sound.idx", "SOUND.wad", "Two.IDX", "two.idx", "TWO.WAD",
          "LONE.IDX", "D.WAD", "DATA.pairrip-lock", ".DATA.pairrip-1.tmp", "README.TXT",
          "SUB/LEVELS.Idx", "SUB/LEVELS.wAD", "SUB/DEEP/ONLY.idx"})
        write_bytes(dir.path + "/GAME/" + file, file);
    const PAIR_SCAN host = find_pairs(dir.path + "/GAME", true);
    std::string expected;
    for (const FOUND_PAIR &pair : host.pairs)
        expected += "pair " + pair.base_name + " " + pair.idx_name + " " + pair.wad_name + "\n";
    for (const std::string &index : host.lone_indexes)
        expected += "lone " + index + "\n";
    for (const std::string &folder : host.subfolders)
        expected += "folder " + folder + "\n";
    const auto listed = [&dir](const std::string &folder) {
        const RUN_RESULT run =
            run_program(wine_program(),
                        {windows_build_dir() + "/tests/windows/list_pairs.exe", folder}, dir.path);
        std::string lines = run.output;
        std::erase(lines, '\r');
        return std::make_pair(run.status, lines);
    };
    EXPECT_EQ(listed("GAME"), std::make_pair(0, expected));
    EXPECT_EQ(host.pairs.size(), 4u) << expected;
    EXPECT_EQ(listed("MISSING"), std::make_pair(1, "error " + std::to_string(ENOENT) + "\n"));
    EXPECT_EQ(listed("GAME/README.TXT"),
              std::make_pair(1, "error " + std::to_string(ENOTDIR) + "\n"));
}

} // namespace
