// The options of both programs end to end: a table of command lines, each
// checked by its standard output, standard error, exit status and every
// file it leaves.
#include "archive_builder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <tuple>

#include <sys/stat.h>

namespace
{

namespace fs = std::filesystem;

// The archive of every case: four members, one of them nameless.
ARCHIVE_BUILDER sample_pair()
{
    // The order of the calls fixes every number the tests expect. The nameless member comes third,
    // so counting from zero it is file 2 and gets the name file0002.dat. The contents lie one
    // after another, so changing a text also changes LIST_LINES, the sizes in EXTRACT_ALL and the
    // 26 byte total.
    ARCHIVE_BUILDER archive;
    add_member(archive, "README.TXT", "readme");
    add_member(archive, "LEVEL1.MAP", "level one");
    add_member(archive, "", "nameless");
    add_member(archive, "A.DAT", "aaa");
    return archive;
}

// Counts files from zero. A normal run prints this inside ANALYSIS on the same stream as the rest;
// a run with -q drops the rest and sends this line alone to standard error, so it is kept as a
// constant of its own.
const std::string WARNING = "File name for file 2 is too short, replacing.\n";
// Built from WARNING, which has to stay defined above it: objects at namespace scope in one source
// file are initialised from top to bottom.
const std::string ANALYSIS =
    "Analyzing IDX file...\n" + WARNING + "Analysis done, 4 entries processed, 4 files accepted.\n";

std::string line(const char *verb, const std::string &name, std::size_t size)
{
    // The name is padded on the left to 13 characters and the size to 7, so README.TXT gets three
    // extra blanks. The fixed parts take 35 characters with the verb "Extracting", which leaves
    // room for names of up to 92; snprintf would cut a longer line and drop its line end.
    char text[128];
    std::snprintf(text, sizeof text, "%s file %13s, size %7zu ...\n", verb, name.c_str(), size);
    return text;
}

// Lines follow the order of the members in the archive, not the order of names on the command
// line. Cases that choose members build their own shorter sequence with line().
const std::string EXTRACT_ALL =
    line("Extracting", "README.TXT", 6) + line("Extracting", "LEVEL1.MAP", 9) +
    line("Extracting", "file0002.dat", 8) + line("Extracting", "A.DAT", 3);

// The keys are the names on disk, so the nameless member stands under its replacement name. Cases
// that extract into another folder pass this map through in_out first.
const std::map<std::string, std::string> ALL_FILES = {{"README.TXT", "readme"},
                                                      {"LEVEL1.MAP", "level one"},
                                                      {"file0002.dat", "nameless"},
                                                      {"A.DAT", "aaa"}};

// Each offset is the sum of the sizes before it: 0, 0 + 6 = 6, 6 + 9 = 15, 15 + 8 = 23. With -q
// these lines are the whole output; otherwise a heading and a total stand around them.
const std::string LIST_LINES = "         0          6  README.TXT\n"
                               "         6          9  LEVEL1.MAP\n"
                               "        15          8  file0002.dat\n"
                               "        23          3  A.DAT\n";

// One run of a tool and all that is expected of it. The tables fill the fields by position, so a
// new field belongs at the end with a default, as prepare has, or every row must change.
struct CASE {
    // Shown through SCOPED_TRACE when a check fails, which is the only way to tell which row of a
    // table went wrong.
    const char *what;
    TOOL tool;
    std::vector<std::string> args;
    // Compared as a whole text, not as a pattern, so a stray blank or a line on the wrong stream
    // fails the case.
    std::string output;
    std::string errors;
    // The tables expect 0 for success, 1 when the command line or its input is refused, 2 when a
    // name matches no member or a member cannot be read or written, and 3 when --strict meets a
    // repaired index and nothing worse happened.
    int status;
    // The files of the folder afterwards, besides D.IDX, D.WAD and the
    // inputs IN1, IN2: relative path -> content.
    std::map<std::string, std::string> files;
    // Called after the pair and the inputs are written and before the tool starts, so it can move
    // or add to them. Left null, it is skipped.
    std::function<void(const std::string &dir)> prepare = nullptr;
};

// Takes the map by value, so ALL_FILES itself stays as it is. The moved pair has to be listed
// because files_left leaves out D.IDX and D.WAD only at the top of the folder. Building the sample
// again must give the same bytes that run_cases wrote.
std::map<std::string, std::string> with_pair_in_sub(std::map<std::string, std::string> files)
{
    files["sub/Data.Idx"] = sample_pair().idx;
    files["sub/dATA.wAd"] = sample_pair().wad;
    return files;
}

std::vector<CASE> pairrip_cases() // NOLINT(readability-function-size): a table
{
    const std::string banner = PAIRRIP_BANNER;
    // Puts the folder before each name, as files_left reports it: README.TXT in out/sub becomes
    // out/sub/README.TXT.
    auto in_out = [](const std::map<std::string, std::string> &files, const std::string &folder) {
        std::map<std::string, std::string> moved;
        for (const auto &[name, content] : files)
            moved[folder + "/" + name] = content;
        return moved;
    };
    // Without -q or -O all text, refusals included, is expected on standard output after the
    // banner. An accepted -O moves the text to standard error, and -q drops the banner and leaves
    // only warnings and refusals there. In the -qz row the unknown letter shares its word with q,
    // and the banner and standard output are still expected. A name without a match gives 2 but
    // does not stop the extraction of the others, and under --strict that 2 wins over the 3.
    return {
        {"options after the base name",
         TOOL::PAIRRIP,
         {"D", "--list"},
         banner + ANALYSIS + "    Offset       Size  Name\n" + LIST_LINES +
             "4 files, 26 bytes in all.\n",
         "",
         0,
         {}},
        {"an unknown long option",
         TOOL::PAIRRIP,
         {"--bogus"},
         banner + "Unknown option --bogus.\n" + PAIRRIP_USAGE,
         "",
         1,
         {}},
        {"-q before a refused option: no banner, the refusal on standard error",
         TOOL::PAIRRIP,
         {"-q", "--manifest=", "D"},
         "",
         "Option --manifest takes a file name.\n" + PAIRRIP_USAGE,
         1,
         {}},
        {"an unknown short option in a group",
         TOOL::PAIRRIP,
         {"-qz", "D"},
         banner + "Unknown option -z.\n" + PAIRRIP_USAGE,
         "",
         1,
         {}},
        {"a value for an option that takes none",
         TOOL::PAIRRIP,
         {"--list=yes", "D"},
         banner + "Option --list takes no value.\n" + PAIRRIP_USAGE,
         "",
         1,
         {}},
        {"-C without its folder",
         TOOL::PAIRRIP,
         {"D", "-C"},
         banner + "Option -C needs a value.\n" + PAIRRIP_USAGE,
         "",
         1,
         {}},
        {"-- ends the options",
         TOOL::PAIRRIP,
         {"--", "-odd"},
         banner + "Can't open IDX file -odd.IDX.\n",
         "",
         1,
         {}},
        {"-C writes into a folder it makes",
         TOOL::PAIRRIP,
         {"-C", "out/sub", "D"},
         banner + ANALYSIS + EXTRACT_ALL + "Done, 4 files extracted.\n",
         "",
         0,
         in_out(ALL_FILES, "out/sub")},
        {"--directory=DIR",
         TOOL::PAIRRIP,
         {"--directory=out", "D"},
         banner + ANALYSIS + EXTRACT_ALL + "Done, 4 files extracted.\n",
         "",
         0,
         in_out(ALL_FILES, "out")},
        {"chosen members by name and pattern",
         TOOL::PAIRRIP,
         {"D", "*.TXT", "LEVEL?.MAP"},
         banner + ANALYSIS + line("Extracting", "README.TXT", 6) +
             line("Extracting", "LEVEL1.MAP", 9) + "Done, 2 files extracted.\n",
         "",
         0,
         {{"README.TXT", "readme"}, {"LEVEL1.MAP", "level one"}}},
        {"a pattern with a bracket",
         TOOL::PAIRRIP,
         {"D", "[A-F].DAT"},
         banner + ANALYSIS + line("Extracting", "A.DAT", 3) + "Done, 1 files extracted.\n",
         "",
         0,
         {{"A.DAT", "aaa"}}},
        {"a name that matches none",
         TOOL::PAIRRIP,
         {"D", "A.DAT", "NOPE*"},
         banner + ANALYSIS + "No member matches NOPE*.\n" + line("Extracting", "A.DAT", 3) +
             "Done, 1 files extracted.\n",
         "",
         2,
         {{"A.DAT", "aaa"}}},
        {"chosen members listed",
         TOOL::PAIRRIP,
         {"-l", "D", "file*"},
         banner + ANALYSIS + "    Offset       Size  Name\n" +
             "        15          8  file0002.dat\n1 files, 8 bytes in all.\n",
         "",
         0,
         {}},
        {"-O sends the bytes, the text to standard error",
         TOOL::PAIRRIP,
         {"-O", "D", "README.TXT", "A.DAT"},
         "readmeaaa",
         banner + ANALYSIS + line("Extracting", "README.TXT", 6) + line("Extracting", "A.DAT", 3) +
             "Done, 2 files extracted.\n",
         0,
         {}},
        {"-qO: only the bytes and the warnings",
         TOOL::PAIRRIP,
         {"-qO", "D", "README.TXT"},
         "readme",
         WARNING,
         0,
         {}},
        {"-q --list: only the member lines",
         TOOL::PAIRRIP,
         {"-q", "--list", "D"},
         LIST_LINES,
         WARNING,
         0,
         {}},
        {"-q: nothing but warnings", TOOL::PAIRRIP, {"D", "-q"}, "", WARNING, 0, ALL_FILES},
        {"-k keeps an older file",
         TOOL::PAIRRIP,
         {"-k", "D"},
         banner + ANALYSIS + line("Extracting", "README.TXT", 6) +
             "Kept existing file README.TXT.\n" + line("Extracting", "LEVEL1.MAP", 9) +
             line("Extracting", "file0002.dat", 8) + line("Extracting", "A.DAT", 3) +
             "Done, 3 files extracted.\n",
         "",
         0,
         {{"README.TXT", "older"},
          {"LEVEL1.MAP", "level one"},
          {"file0002.dat", "nameless"},
          {"A.DAT", "aaa"}},
         [](const std::string &dir) { write_bytes(dir + "/README.TXT", "older"); }},
        {"-k with -C looks in the folder",
         TOOL::PAIRRIP,
         {"-kC", "out", "D", "A.DAT", "*.MAP"},
         banner + ANALYSIS + line("Extracting", "LEVEL1.MAP", 9) + line("Extracting", "A.DAT", 3) +
             "Kept existing file A.DAT.\n" + "Done, 1 files extracted.\n",
         "",
         0,
         {{"out/A.DAT", "older"}, {"out/LEVEL1.MAP", "level one"}},
         [](const std::string &dir) {
             // The older file lies only in out. If -k looked in the working folder instead, it
             // would find no A.DAT there and replace this one, and the content "older" would be
             // lost.
             fs::create_directory(dir + "/out");
             write_bytes(dir + "/out/A.DAT", "older");
         }},
        {"-t reads every member and writes nothing",
         TOOL::PAIRRIP,
         {"-t", "D"},
         banner + ANALYSIS + line("Testing", "README.TXT", 6) + line("Testing", "LEVEL1.MAP", 9) +
             line("Testing", "file0002.dat", 8) + line("Testing", "A.DAT", 3) +
             "Done, 4 files tested.\n",
         "",
         0,
         {}},
        {"--strict: a repaired index ends with 3",
         TOOL::PAIRRIP,
         {"--strict", "-q", "D"},
         "",
         WARNING,
         3,
         ALL_FILES},
        {"--strict and a worse failure: 2",
         TOOL::PAIRRIP,
         {"--strict", "-q", "D", "NOPE"},
         "",
         WARNING + "No member matches NOPE.\n",
         2,
         {}},
        {"the base name with its suffix",
         TOOL::PAIRRIP,
         {"-q", "D.IDX"},
         "",
         WARNING,
         0,
         ALL_FILES},
        {"the base name with the data file's suffix",
         TOOL::PAIRRIP,
         {"-q", "D.wad"},
         "",
         WARNING,
         0,
         ALL_FILES},
        {"the base name with a lone dot", TOOL::PAIRRIP, {"-q", "D."}, "", WARNING, 0, ALL_FILES},
        {"-C onto a file",
         TOOL::PAIRRIP,
         {"-q", "-C", "IN1", "D"},
         "",
         WARNING + "Can't create folder IN1: Not a directory.\n",
         1,
         {}},
        {"a missing pair named with its suffix",
         TOOL::PAIRRIP,
         {"NOPE.IDX"},
         banner + "Can't open IDX file NOPE.IDX.\n",
         "",
         1,
         {}},
        {"a pair whose suffixes have mixed letter case",
         TOOL::PAIRRIP,
         {"-q", "sub/Data"},
         "",
         WARNING,
         0,
         with_pair_in_sub(ALL_FILES),
         [](const std::string &dir) {
             // The two files differ from each other in the case of the base name as well as of the
             // suffix, so the base name sub/Data finds dATA.wAd only if letter case is ignored in
             // the whole file name.
             fs::create_directory(dir + "/sub");
             fs::rename(dir + "/D.IDX", dir + "/sub/Data.Idx");
             fs::rename(dir + "/D.WAD", dir + "/sub/dATA.wAd");
         }},
    };
}

std::vector<CASE> pairpack_cases()
{
    // Must hold the same names and contents as the IN1 and IN2 that run_cases writes, since the
    // bytes built here are compared with what pairpack produces from those files.
    ARCHIVE_BUILDER packed;
    add_member(packed, "IN1", "first");
    add_member(packed, "IN2", "second");
    const std::string &banner = PAIRPACK_BANNER;
    const std::string &usage = PAIRPACK_USAGE;
    const std::map<std::string, std::string> out = {{"OUT.IDX", packed.idx},
                                                    {"OUT.WAD", packed.wad}};
    // A -T list: the file "list" holding bytes.
    const auto list_of = [](const std::string &bytes) {
        // The bytes are captured by value because the returned function runs in run_cases, long
        // after list_of and its argument are gone.
        return [bytes](const std::string &dir) { write_bytes(dir + "/list", bytes); };
    };
    // The explicit length keeps the NUL bytes: three letters and a NUL, twice, make 8. Without it
    // the string would end at the first NUL and hold only IN1.
    const std::string print0 = std::string("IN1\0IN2\0", 8);
    const std::string nul_in_line_3 = std::string("IN1\n\nIN2\0\n", 10);
    // The list stays in the folder after the run, and files_left reports it beside the new pair,
    // so it belongs to the expected files.
    std::map<std::string, std::string> out_and_print0 = out;
    out_and_print0["list"] = print0;
    // The --null option counts wherever it stands, even after -T, so the list can only be split
    // once the whole command line is known. In the row with 7 bytes, IN1, NUL, a, line end, b, the
    // last name has no NUL behind it and is still taken as a name; its line end is shown as a
    // question mark.
    return {
        {"pairpack -T of a list made by find -print0",
         TOOL::PAIRPACK,
         {"OUT", "-T", "list"},
         banner + "File list list holds a NUL byte in line 1; use --null for lists made by find "
                  "-print0.\n",
         "",
         1,
         {{"list", print0}},
         list_of(print0)},
        {"pairpack -T counts the lines to the NUL byte, empty ones too",
         TOOL::PAIRPACK,
         {"-q", "--files-from=list", "OUT"},
         "",
         "File list list holds a NUL byte in line 3; use --null for lists made by find "
         "-print0.\n",
         1,
         {{"list", nul_in_line_3}},
         list_of(nul_in_line_3)},
        {"pairpack --null -T",
         TOOL::PAIRPACK,
         {"-q", "--null", "-T", "list", "OUT"},
         "",
         "",
         0,
         out_and_print0,
         list_of(print0)},
        {"pairpack --null after -T",
         TOOL::PAIRPACK,
         {"-q", "-Tlist", "OUT", "--null"},
         "",
         "",
         0,
         out_and_print0,
         list_of(print0)},
        {"pairpack --null takes a line end as part of a name",
         TOOL::PAIRPACK,
         {"--null", "-T", "list", "OUT"},
         banner + "File name a?b of a?b is not a valid file name.\n",
         "",
         1,
         {{"list", std::string("IN1\0a\nb", 7)}},
         list_of(std::string("IN1\0a\nb", 7))},
        {"pairpack -q", TOOL::PAIRPACK, {"-q", "OUT", "IN1", "IN2"}, "", "", 0, out},
        {"pairpack with the suffix",
         TOOL::PAIRPACK,
         {"OUT.IDX", "IN1", "IN2", "--quiet"},
         "",
         "",
         0,
         out},
        {"pairpack with an unknown option",
         TOOL::PAIRPACK,
         {"OUT", "IN1", "--bogus"},
         banner + "Unknown option --bogus.\n" + usage,
         "",
         1,
         {}},
        {"pairpack -- ends the options",
         TOOL::PAIRPACK,
         {"-q", "--", "-x", "IN1", "IN2"},
         "",
         "",
         0,
         {{"-x.IDX", packed.idx}, {"-x.WAD", packed.wad}}},
        {"pairpack --compact with more than the base name",
         TOOL::PAIRPACK,
         {"-q", "--compact", "D", "IN1"},
         "",
         "Option --compact takes the base name alone.\n" + usage,
         1,
         {}},
        {"pairpack refuses the older pair's own file",
         TOOL::PAIRPACK,
         {"-q", "D", "IN1", "D.WAD"},
         "",
         "File D.WAD is part of the archive being written.\n",
         1,
         {}},
    };
}

// Every file under dir but the pair and the inputs: relative path -> content.
std::map<std::string, std::string> files_left(const std::string &dir)
{
    // The map is compared with CASE::files as a whole, so an unexpected file fails a case just as
    // a missing one does.
    std::map<std::string, std::string> files;
    for (const auto &entry : fs::recursive_directory_iterator(dir)) {
        // Paths relative to dir keep the random part of the temporary folder out of the keys and
        // let the tables write out/A.DAT.
        const std::string path = fs::relative(entry.path(), dir).string();
        // Only regular files are read. Folders, a dangling link and a FIFO are passed over, which
        // matters for the FIFO case: opening one for reading would wait for a writer. The four
        // names are compared as whole relative paths, so a file of the same name in a subfolder is
        // still reported.
        if (entry.is_regular_file() && path != "D.IDX" && path != "D.WAD" && path != "IN1" &&
            path != "IN2")
            files[path] = read_bytes(entry.path().string());
    }
    return files;
}

void run_cases(const std::vector<CASE> &cases)
{
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new folder, so no case sees the files of another and the rows can stand
        // in any order.
        const TEMP_DIR dir;
        write_archive(sample_pair(), dir.path + "/D");
        write_bytes(dir.path + "/IN1", "first");
        write_bytes(dir.path + "/IN2", "second");
        // Has to come after the standard files are written: one case moves the pair away, and
        // another needs its README.TXT in place before the tool looks for it.
        if (c.prepare)
            c.prepare(dir.path);
        const RUN_RESULT result = run_tool(c.tool, c.args, dir.path);
        // These are EXPECT and not ASSERT checks, so one run reports all four differences at once
        // and the remaining cases still run.
        EXPECT_EQ(result.output, c.output);
        EXPECT_EQ(result.errors, c.errors);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(files_left(dir.path), c.files);
    }
}

// Command lines and inputs that are refused, each with its reason, and
// nothing written.
std::vector<CASE> refusal_cases() // NOLINT(readability-function-size): a table
{
    const std::string rip = PAIRRIP_BANNER;
    const std::string pack = PAIRPACK_BANNER;
    std::vector<CASE> cases = {
        {"-C with an empty folder name",
         TOOL::PAIRRIP,
         {"-C", "", "D"},
         rip + "Option -C takes a folder name.\n" + PAIRRIP_USAGE,
         "",
         1,
         {}},
        {"--directory= with an empty folder name",
         TOOL::PAIRRIP,
         {"--directory=", "D"},
         rip + "Option --directory takes a folder name.\n" + PAIRRIP_USAGE,
         "",
         1,
         {}},
        {"-O with --list",
         TOOL::PAIRRIP,
         {"-O", "--list", "D"},
         rip + "Options -O and --list cannot be used together.\n" + PAIRRIP_USAGE,
         "",
         1,
         {}},
        {"-t with -O",
         TOOL::PAIRRIP,
         {"-t", "D", "-O"},
         rip + "Options -t and -O cannot be used together.\n" + PAIRRIP_USAGE,
         "",
         1,
         {}},
        {"-l with --test",
         TOOL::PAIRRIP,
         {"-ql", "--test", "D"},
         "",
         "Options -l and --test cannot be used together.\n" + PAIRRIP_USAGE,
         1,
         {}},
        {"an empty NAME",
         TOOL::PAIRRIP,
         {"D", "A.DAT", ""},
         rip + "A member NAME cannot be empty.\n" + PAIRRIP_USAGE,
         "",
         1,
         {}},
        {"pairpack -u with --compact",
         TOOL::PAIRPACK,
         {"-u", "D", "--compact"},
         pack + "Options -u and --compact cannot be used together.\n" + PAIRPACK_USAGE,
         "",
         1,
         {}},
        {"pairpack --from-manifest with --update",
         TOOL::PAIRPACK,
         {"--from-manifest=M", "--update", "D"},
         pack + "Options --from-manifest and --update cannot be used together.\n" + PAIRPACK_USAGE,
         "",
         1,
         {}},
        {"pairpack with an empty base name",
         TOOL::PAIRPACK,
         {"", "IN1"},
         pack + "The base name cannot be empty.\n" + PAIRPACK_USAGE,
         "",
         1,
         {}},
        {"pairpack with a base name that names a folder",
         TOOL::PAIRPACK,
         {"-u", "sub/", "IN1"},
         pack + "Can't update sub/: it names a folder, not the pair's files.\n",
         "",
         1,
         {},
         [](const std::string &dir) { fs::create_directory(dir + "/sub"); }},
    };
    if (testing_windows_build())
        return cases; // no FIFO, nor a link the host makes, that wine reads as Linux does
    cases.push_back(
        {"-C naming a symbolic link to nothing",
         TOOL::PAIRRIP,
         {"-q", "-C", "dangling", "D"},
         "",
         WARNING + "Can't create folder dangling: Not a directory.\n",
         1,
         {},
         [](const std::string &dir) { fs::create_symlink(dir + "/nowhere", dir + "/dangling"); }});
    cases.push_back({"pairpack -u of a pair whose index is a FIFO",
                     TOOL::PAIRPACK,
                     {"-u", "F", "IN1"},
                     pack + "Can't write file F.IDX: not a regular file.\n",
                     "",
                     1,
                     {{"F.WAD", ""}},
                     [](const std::string &dir) {
                         ASSERT_EQ(mkfifo((dir + "/F.IDX").c_str(), 0644), 0);
                         write_bytes(dir + "/F.WAD", "");
                     }});
    return cases;
}

TEST(Pairrip, OptionsEndToEnd)
{
    run_cases(pairrip_cases());
}

TEST(Pairpack, OptionsEndToEnd)
{
    run_cases(pairpack_cases());
}

TEST(ProgramOptions, RefusalsSayWhyAndWriteNothing)
{
    run_cases(refusal_cases());
}

TEST(Pairrip, HelpNamesEveryOption)
{
    const TEMP_DIR dir;
    const RUN_RESULT result = run_tool(TOOL::PAIRRIP, {"--help"}, dir.path);
    EXPECT_EQ(result.status, 0);
    // Searching backwards from position 0 can only match at the very start, so this tests for a
    // prefix: the result is 0 if the help begins with this text and npos if not.
    EXPECT_EQ(result.output.rfind(PAIRRIP_BANNER + PAIRRIP_USAGE + "Options:\n", 0), 0u)
        << result.output;
    // Only the Linux build converts names from code pages.
    EXPECT_EQ(result.output.find("--name-charset=CP") != std::string::npos,
              !testing_windows_build())
        << result.output;
}

// Each option is declared once, in its program's table: the help that the
// table prints, the man page and the bash completion name the same ones,
// and the README and the manual name no option that none of the programs
// has (pairmount's are those of its man page, which its own test holds to
// its help).
TEST(ProgramOptions, ManPageAndCompletionNameWhatTheHelpLists)
{
    const TEMP_DIR dir;
    std::set<std::string> every_option = options_in_man_page(PAIRRIP_SOURCE_DIR, "pairmount");
    for (const auto &[tool, name, path] :
         {std::tuple{TOOL::PAIRRIP, "pairrip", PAIRRIP_PROGRAM},
          std::tuple{TOOL::PAIRPACK, "pairpack", PAIRPACK_PROGRAM}}) {
        SCOPED_TRACE(name);
        const RUN_RESULT help = run_tool(tool, {"--help"}, dir.path);
        ASSERT_EQ(help.status, 0);
        std::set<std::string> documented = options_in_man_page(PAIRRIP_SOURCE_DIR, name);
        if (testing_windows_build()) {
            // The man pages name it as an option of the Linux build alone.
            EXPECT_EQ(documented.erase("--name-charset"), 1u);
        } else {
            EXPECT_EQ(options_completed(PAIRRIP_SOURCE_DIR, name, path),
                      options_in_help(help.output));
        }
        EXPECT_EQ(documented, options_in_help(help.output));
        every_option.merge(options_in_help(help.output));
    }
    if (testing_windows_build())
        return; // the manual names options of the Linux build too
    for (const auto &[option, places] : options_in_manual(PAIRRIP_SOURCE_DIR)) {
        std::string where;
        for (const std::string &place : places)
            where += " " + place;
        EXPECT_TRUE(every_option.count(option)) << option << " is no option, at" << where;
    }
}

// The completion of a member whose name looks like an option puts "--"
// before it, unless the line has one already.
TEST(ProgramOptions, CompletionPutsDoubleDashBeforeAMemberLikeAnOption)
{
    if (testing_windows_build())
        GTEST_SKIP() << "the completion runs the host's pairrip";
    const TEMP_DIR dir;
    ARCHIVE_BUILDER archive;
    // The name is also a real option of pairrip, so a completion without "--" before it would turn
    // into a request to list.
    add_member(archive, "-l", "looks like --list");
    add_member(archive, "A.TXT", "a");
    write_archive(archive, dir.path + "/P");
    struct CASE {
        // Pasted as shell text into a bash array, so it is split at blanks and '' becomes an empty
        // last word.
        std::string words; // after "pairrip", the last one being completed
        std::string completions;
    };
    // Each line of the expected text is one entry of COMPREPLY, so "-- -l" is a single completion
    // that brings both words. With an empty word both members fit and only -l gets the prefix;
    // once the line has "--", the plain name is offered.
    const CASE cases[] = {
        {"P -", "-- -l\n"},
        {"P ''", "-- -l\nA.TXT\n"},
        {"P -- -", "-l\n"},
        {"-q P A", "A.TXT\n"},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.words);
        // After -c, bash takes the next arguments as $0 and $1: here the completion script and the
        // path of pairrip. Cutting $1 at its last slash gives the folder put first in PATH, so the
        // completion calls the pairrip under test. COMP_CWORD is the index of the last word: for
        // "P -" the array has three words and the index is 2.
        const RUN_RESULT completed = run_program(
            "/bin/bash",
            {"-c",
             "source \"$0\" && PATH=${1%/*}:$PATH && COMP_WORDS=(pairrip " + c.words +
                 ") && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && _pairrip && "
                 "printf '%s\\n' \"${COMPREPLY[@]}\"",
             std::string(PAIRRIP_SOURCE_DIR) + "/completion/pairrip-tools.bash", PAIRRIP_PROGRAM},
            dir.path);
        EXPECT_EQ(completed.output, c.completions) << completed.errors;
    }
}

TEST(Pairrip, TestReportsAMemberThatCannotBeRead)
{
    if (testing_windows_build())
        GTEST_SKIP() << "reads fail through the fault library, which wine does not load";
    const TEMP_DIR dir;
    write_archive(sample_pair(), dir.path + "/D");
    // Reads fail from inside LEVEL1.MAP on.
    const RUN_RESULT result = run_tool(TOOL::PAIRRIP, {"-t", "D"}, dir.path,
                                       with_faults(reads_failing_at(dir.path + "/D.WAD", 10)));
    EXPECT_EQ(
        result.output,
        PAIRRIP_BANNER + ANALYSIS + line("Testing", "README.TXT", 6) +
            line("Testing", "LEVEL1.MAP", 9) + "Can't read file LEVEL1.MAP: Input/output error.\n" +
            line("Testing", "file0002.dat", 8) +
            "Can't read file file0002.dat: Input/output error.\n" + line("Testing", "A.DAT", 3) +
            "Can't read file A.DAT: Input/output error.\n" + "Done, 1 files tested.\n");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(list_dir(dir.path), (std::set<std::string>{"D.IDX", "D.WAD"}));
}

// The progress line, seen on a terminal: a pseudo-terminal (script) stands
// for one, and the fault library makes the disk slow enough for the line
// to appear.  Without it the text is the same as when standard error is a
// file, where no line is drawn.
TEST(Pairrip, ProgressLineOnATerminalLeavesTheTextAsItIs)
{
    if (testing_windows_build())
        GTEST_SKIP() << "the fault library slows the disk, and wine does not load it";
    const TEMP_DIR dir;
    ARCHIVE_BUILDER archive;
    for (int i = 0; i < 24; ++i)
        add_member(archive, numbered_name("M", static_cast<std::size_t>(i)),
                   std::string(1 << 20, 'm'));
    write_archive(archive, dir.path + "/D");
    fs::create_directory(dir.path + "/tty");
    fs::create_directory(dir.path + "/file");
    RUN_OPTIONS slow = with_faults(slow_reads(dir.path + "/D.WAD", 80));
    // One member at a time: members side by side could end before the
    // line is first drawn.
    const RUN_RESULT plain =
        run_tool(TOOL::PAIRRIP, {"--threads=1", "../D"}, dir.path + "/file", slow);
    ASSERT_EQ(plain.status, 0);
    EXPECT_EQ(plain.errors, "") << "no progress line when standard error is a file";

    const RUN_RESULT on_terminal = run_program(
        "/usr/bin/script",
        {"-qec", std::string("'") + PAIRRIP_PROGRAM + "' --threads=1 ../D", "/dev/null"},
        dir.path + "/tty", slow);
    ASSERT_EQ(on_terminal.status, 0) << on_terminal.output;
    // The terminal ends lines with CR LF; the line is drawn after a CR, and
    // erased with spaces between two.
    std::string text = std::regex_replace(on_terminal.output, std::regex("\r\n"), "\n");
    EXPECT_NE(text.find(" files, "), std::string::npos) << "the progress line appears";
    EXPECT_NE(text.find("MiB/s"), std::string::npos);
    text = std::regex_replace(text, std::regex("\r[^\r\n]*(?=\r)"), "");
    text = std::regex_replace(text, std::regex("\r"), "");
    EXPECT_EQ(text, plain.output);
}

TEST(Pairrip, NameThatIsAnOutputNameMeansThatMemberAlone)
{
    const TEMP_DIR dir;
    ARCHIVE_BUILDER archive;
    // Read as a pattern, A[1].TXT matches A1.TXT and not itself. With both members present, a
    // wrong reading shows up as "plain" instead of "bracketed".
    add_member(archive, "A[1].TXT", "bracketed");
    add_member(archive, "A1.TXT", "plain");
    write_archive(archive, dir.path + "/D");
    const RUN_RESULT literal = run_tool(TOOL::PAIRRIP, {"-qO", "D", "A[1].TXT"}, dir.path);
    EXPECT_EQ(literal.output, "bracketed");
    // No member has this exact name, so it works as a pattern. It fits A1.TXT alone, because in
    // the other name a bracket stands where the digit should be.
    const RUN_RESULT pattern = run_tool(TOOL::PAIRRIP, {"-qO", "D", "A[0-9].TXT"}, dir.path);
    EXPECT_EQ(pattern.output, "plain");
}

// Quiet runs write nothing to standard output: a closed one is no failure
// there, while the bytes of -O would be lost.
TEST(Pairrip, ClosedStandardOutputFailsOnlyWhatWritesToIt)
{
    const TEMP_DIR dir;
    write_archive(sample_pair(), dir.path + "/D");
    RUN_OPTIONS closed;
    closed.stdout_mode = STDOUT_MODE::CLOSED;
    struct CASE {
        std::vector<std::string> args;
        int status;
    };
    // Both rows use the same folder and pair. The first writes only files, so the closed stream
    // does not matter to it; the second has nowhere to put the three bytes of A.DAT and must end
    // with 2.
    const CASE cases[] = {{{"-q", "-C", "out", "D"}, 0}, {{"-qO", "D", "A.DAT"}, 2}};
    for (const CASE &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const RUN_RESULT result = run_tool(TOOL::PAIRRIP, c.args, dir.path, closed);
        EXPECT_EQ(result.status, c.status) << result.errors;
    }
    // Status 0 alone would not show that the quiet run did its work. On POSIX systems a file
    // opened while standard output is closed can be given its descriptor, so the content is
    // checked as well.
    EXPECT_EQ(read_bytes(dir.path + "/out/A.DAT"), "aaa");
}

} // namespace
