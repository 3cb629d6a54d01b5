// The Windows build as Windows users meet it, run under wine: paths outside
// the code page, Windows path rules and wildcards in pairpack, short names,
// and a start from Explorer.  Skipped for the host build.
#include "archive_builder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>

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

// Another program with a file open, as a running game has its data file:
// the Windows helper hold_open keeps path (from cwd) open, shared with
// readers alone, for the guard's lifetime.
struct HELD_FILE {
    pid_t pid = -1;
    int release = -1; // the helper's standard input: closing it lets go
    bool held = false;

    HELD_FILE(const std::string &path, const std::string &cwd);
    HELD_FILE(const HELD_FILE &) = delete;
    HELD_FILE &operator=(const HELD_FILE &) = delete;
    ~HELD_FILE();
};

HELD_FILE::HELD_FILE(const std::string &path, const std::string &cwd)
{
    int input[2];
    int output[2];
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0)
        return;
    const std::string wine = wine_program();
    const std::string helper = windows_build_dir() + "/tests/windows/hold_open.exe";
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
         "Can't create folder NUL: the name NUL is reserved on Windows.\n"},
        {TOOL::PAIRRIP,
         {"-q", "-C", "con", "S"},
         nullptr,
         1,
         "Can't create folder con: the name con is reserved on Windows.\n"},
        {TOOL::PAIRRIP,
         {"-q", "-C", "COM1", "S"},
         nullptr,
         1,
         "Can't create folder COM1: the name COM1 is reserved on Windows.\n"},
        {TOOL::PAIRRIP,
         {"-q", "-C", "aux.txt", "S"},
         nullptr,
         1,
         "Can't create folder aux.txt: the name aux.txt is reserved on Windows.\n"},
        {TOOL::PAIRRIP,
         {"-q", "-C", "a<b", "S"},
         nullptr,
         1,
         "Can't create folder a<b: the name a<b is reserved on Windows.\n"},
        {TOOL::PAIRRIP,
         {"-q", "-C", "sub\\CON\\x", "S"},
         nullptr,
         1,
         "Can't create folder sub\\CON\\x: the name CON is reserved on Windows.\n"},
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
         "Can't pack NUL: the name NUL is reserved on Windows.\n"},
        {TOOL::PAIRPACK,
         {"-q", "sub\\nul.idx", "F.TXT"},
         nullptr,
         1,
         "Can't pack sub\\nul: the name nul is reserved on Windows.\n"},
        {TOOL::PAIRPACK,
         {"-q", "-u", "LPT1", "F.TXT"},
         nullptr,
         1,
         "Can't update LPT1: the name LPT1 is reserved on Windows.\n"},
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

    // Z: alone is the current folder of drive Z:, where wine shows this one.
    const RUN_RESULT here =
        run_tool(TOOL::PAIRRIP, {"-q", "-C", "Z:", "S", "B.DAT"}, dir.path + "/work");
    EXPECT_EQ(here.status, 0) << here.output << here.errors;
    EXPECT_EQ(read_bytes(dir.path + "/work/B.DAT"), "bbbbbb");
}

} // namespace
