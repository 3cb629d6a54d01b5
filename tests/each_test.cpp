// pairrip --each end to end: a run over many pairs against one run of
// pairrip for each pair, by the files, the console text and the status.
#include "archive_builder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>

namespace
{

namespace fs = std::filesystem;

// Every file under root, by its path relative to it, with its bytes.
std::map<std::string, std::string> files_under(const std::string &root)
{
    std::map<std::string, std::string> files;
    if (!fs::exists(root))
        return files;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), root).generic_string()] = read_bytes(entry.path());
    }
    return files;
}

// The path of parts, each '/'-separated, as the programs under test join
// them (with '\\' on the Windows build).
std::string in_folders(const std::vector<std::string> &parts)
{
    std::string path;
    for (std::size_t i = 0; i < parts.size(); ++i)
        path += (i == 0 ? "" : "/") + parts[i];
    if (testing_windows_build())
        std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// One pair of the game folder: its name in GAME, as --each names it.
struct GAME_PAIR {
    std::string name;
    std::string base; // as --each finds it
};

// A game folder: sound pairs, one of them in a subfolder, a pair whose
// index needs repairs, an index without its data file, and a file of no
// pair.  Result: the pairs as --each takes them, in order, GAME then MISSING
// (an operand that names nothing).
std::vector<GAME_PAIR> make_game(const std::string &dir)
{
    fs::create_directories(dir + "/GAME/SUB");
    ARCHIVE_BUILDER data;
    add_member(data, "A.TXT", distinct_bytes(1, 300));
    add_member(data, "B.BMP", distinct_bytes(2, 5000));
    write_archive(data, dir + "/GAME/DATA");
    ARCHIVE_BUILDER sound;
    add_member(sound, "A.WAV", distinct_bytes(3, 70000));
    write_archive(sound, dir + "/GAME/SOUND");
    ARCHIVE_BUILDER level;
    add_member(level, "MAP.TXT", distinct_bytes(4, 100));
    add_member(level, "B.BMP", distinct_bytes(5, 900));
    write_archive(level, dir + "/GAME/SUB/LEVEL");
    ARCHIVE_BUILDER damaged;
    add_member(damaged, "OK.TXT", distinct_bytes(6, 50));
    add_record(damaged, "FAR.TXT", 0xFFFFFF00, 10);
    write_archive(damaged, dir + "/GAME/BROKEN");
    write_bytes(dir + "/GAME/LONE.IDX", std::string(20, '\0'));
    write_bytes(dir + "/GAME/README.TXT", "not a pair");
    return {
        {"BROKEN", in_folders({"GAME", "BROKEN"})},       {"DATA", in_folders({"GAME", "DATA"})},
        {"LONE", in_folders({"GAME", "LONE"})},           {"SOUND", in_folders({"GAME", "SOUND"})},
        {"SUB/LEVEL", in_folders({"GAME", "SUB/LEVEL"})}, {"MISSING", "MISSING"}};
}

// The status of a run over pairs of these statuses.
int combined(const std::vector<int> &statuses)
{
    for (const int status : {1, 2, 3})
        if (std::find(statuses.begin(), statuses.end(), status) != statuses.end())
            return status;
    return 0;
}

std::string without_banner(const std::string &text)
{
    return text.rfind(PAIRRIP_BANNER, 0) == 0 ? text.substr(PAIRRIP_BANNER.size()) : text;
}

// --each over a game folder and a missing pair, against pairrip run on each
// pair alone: the same files in each pair's folder, the same manifests,
// each pair's text headed by its line and in order, and the status
// combined from theirs (1 before 2 before 3).  Side by side and one after
// another alike.
TEST(Each, DoesWhatARunOverEachPairDoes)
{
    struct CASE {
        const char *what;
        std::vector<std::string> options;
        std::vector<std::string> names; // given after "--"
        bool extracts = true;
        bool manifests = false;
    };
    const CASE cases[] = {
        {"extraction, side by side", {"--threads=4"}, {}},
        {"extraction, one after another", {"--threads=1"}, {}},
        {"by the processors and disk", {}, {}},
        {"quiet, strict", {"-q", "--strict", "--threads=3"}, {}},
        {"names", {"--threads=2"}, {"*.BMP", "A.TXT"}},
        {"keeping old files", {"-k", "--threads=2"}, {}},
        {"manifests", {"--threads=2", "--manifest=man"}, {}, true, true},
        {"listing", {"-l", "--hash"}, {}, false},
        {"quiet listing", {"-q", "-l"}, {"B*"}, false},
        {"test", {"-t", "--threads=5"}, {}, false},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.what);
        const TEMP_DIR dir;
        const std::vector<GAME_PAIR> pairs = make_game(dir.path);
        // An older file, kept with -k and replaced without it.
        fs::create_directories(dir.path + "/each/DATA");
        fs::create_directories(dir.path + "/one/DATA");
        write_bytes(dir.path + "/each/DATA/A.TXT", "older");
        write_bytes(dir.path + "/one/DATA/A.TXT", "older");
        fs::create_directories(dir.path + "/one-man/SUB");

        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"--each", "-C", "each", "GAME", "MISSING"});
        if (!c.names.empty())
            args.push_back("--");
        args.insert(args.end(), c.names.begin(), c.names.end());
        for (std::string &arg : args)
            if (arg == "--manifest=man")
                arg = "--manifest=each-man";
        const RUN_RESULT each = run_tool(TOOL::PAIRRIP, args, dir.path, RUN_OPTIONS{});

        const bool quiet = std::find(c.options.begin(), c.options.end(), "-q") != c.options.end();
        const bool listing = std::find(c.options.begin(), c.options.end(), "-l") != c.options.end();
        std::string output = quiet ? "" : PAIRRIP_BANNER;
        std::string errors;
        std::vector<int> statuses;
        for (const GAME_PAIR &pair : pairs) {
            std::vector<std::string> one = c.options;
            for (std::string &arg : one)
                if (arg == "--manifest=man")
                    arg = "--manifest=" + in_folders({"one-man", pair.name + ".manifest"});
            one.insert(one.end(), {"-C", "one/" + pair.name, pair.base});
            one.insert(one.end(), c.names.begin(), c.names.end());
            const RUN_RESULT alone = run_tool(TOOL::PAIRRIP, one, dir.path, RUN_OPTIONS{});
            const std::string header = "Pair " + pair.base + ":\n";
            // Its paths as the run over all names them.
            const auto as_each = [](std::string text) {
                for (const char *const one : {"one-man", "one/"}) {
                    const std::string each = one[3] == '-' ? "each-man" : "each/";
                    for (std::size_t at = 0; (at = text.find(one, at)) != std::string::npos;)
                        text.replace(at, std::string(one).size(), each);
                }
                return text;
            };
            output += (!quiet || listing ? header : "") + as_each(without_banner(alone.output));
            errors +=
                (quiet && !listing && !alone.errors.empty() ? header : "") + as_each(alone.errors);
            statuses.push_back(alone.status);
        }
        EXPECT_EQ(each.output, output);
        EXPECT_EQ(each.errors, errors);
        EXPECT_EQ(each.status, combined(statuses));
        EXPECT_EQ(files_under(dir.path + "/each"), files_under(dir.path + "/one"));
        if (c.extracts) {
            EXPECT_EQ(files_under(dir.path + "/each").count("SUB/LEVEL/MAP.TXT"),
                      c.names.empty() ? 1u : 0u);
        }
        EXPECT_EQ(files_under(dir.path + "/each-man"), files_under(dir.path + "/one-man"));
        if (c.manifests) {
            EXPECT_EQ(files_under(dir.path + "/each-man").count("SUB/LEVEL.manifest"), 1u);
        }
    }
}

// A sound pair alone, and pairs that all open, give the statuses of their
// own: 0, and 3 with --strict for the one repaired.
TEST(Each, StatusOfPairsThatAllOpen)
{
    const TEMP_DIR dir;
    (void)make_game(dir.path);
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"--each", "GAME/DATA", "GAME/SUB"}, 0},
        {{"--each", "--strict", "GAME/DATA", "GAME/BROKEN.IDX"}, 3},
        {{"--each", "GAME/DATA", "GAME/BROKEN"}, 0},
        {{"--each", "GAME/DATA", "GAME/SUB", "--", "NOTHING"}, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(run_tool(TOOL::PAIRRIP, c.args, dir.path, RUN_OPTIONS{}).status, c.status);
    }
}

// An operand that is a pair's base name and a folder's name is the pair.
TEST(Each, PairBesideAFolderOfItsNameIsThePair)
{
    const TEMP_DIR dir;
    (void)make_game(dir.path);
    fs::create_directories(dir.path + "/GAME/DATA");
    fs::copy(dir.path + "/GAME/SOUND.IDX", dir.path + "/GAME/DATA");
    fs::copy(dir.path + "/GAME/SOUND.WAD", dir.path + "/GAME/DATA");
    const RUN_RESULT result =
        run_tool(TOOL::PAIRRIP, {"-q", "-l", "--each", "GAME/DATA"}, dir.path, RUN_OPTIONS{});
    EXPECT_EQ(result.output, "Pair GAME/DATA:\n"
                             "         0        300  A.TXT\n"
                             "       300       5000  B.BMP\n");
    EXPECT_EQ(result.status, 0);
}

// What --each refuses, before anything is written: another output than
// folders of their own, two pairs into one folder, one pair's folder in
// another's; and a folder without a pair.
TEST(Each, RefusalsWriteNothing)
{
    const TEMP_DIR dir;
    (void)make_game(dir.path);
    fs::create_directories(dir.path + "/EMPTY");
    fs::create_directories(dir.path + "/OTHER");
    fs::copy(dir.path + "/GAME/SUB", dir.path + "/OTHER");
    fs::create_directories(dir.path + "/NESTED/DATA");
    fs::copy(dir.path + "/GAME/SUB", dir.path + "/NESTED/DATA");
    fs::copy(dir.path + "/GAME/DATA.IDX", dir.path + "/NESTED");
    fs::copy(dir.path + "/GAME/DATA.WAD", dir.path + "/NESTED");
    // Pairs named . and .. (..IDX, ...IDX): their folders would be the
    // one given and the one above it.
    for (const char *stem : {"DOT/.", "DOTS/.."}) {
        fs::create_directories(dir.path + "/" + stem);
        fs::copy(dir.path + "/GAME/DATA.IDX", dir.path + "/" + stem + ".IDX");
        fs::copy(dir.path + "/GAME/DATA.WAD", dir.path + "/" + stem + ".WAD");
    }
    // Pairs X and X.manifest: X's manifest would be the other's folder.
    fs::create_directories(dir.path + "/CLASH");
    for (const char *stem : {"X", "X.manifest"}) {
        fs::copy(dir.path + "/GAME/DATA.IDX", dir.path + "/CLASH/" + stem + ".IDX");
        fs::copy(dir.path + "/GAME/DATA.WAD", dir.path + "/CLASH/" + stem + ".WAD");
    }
    // A folder operand's pairs, joined to it as typed.
    const std::string sub_level = "GAME/SUB" + in_folders({"", "LEVEL"});
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--each", "-O", "GAME"}, "Options --each and -O cannot be used together.\n"},
        {{"--to-stdout", "--each", "GAME"},
         "Options --each and --to-stdout cannot be used together.\n"},
        {{"--each", "--manifest=-", "GAME"},
         "Option --manifest with --each takes a folder, for a manifest of each pair.\n"},
        {{"--each", "--", "GAME"}, "Not enought parameters.\n"},
        {{"--each", "EMPTY"}, "No pair in folder EMPTY.\n"},
        {{"--each", "GAME/SUB/LEVEL", "OTHER/LEVEL.IDX"},
         "Pairs GAME/SUB/LEVEL and OTHER/LEVEL would both go into LEVEL.\n"},
        {{"--each", "GAME/SUB", "OTHER"},
         "Pairs " + sub_level + " and " + in_folders({"OTHER", "LEVEL"}) +
             " would both go into LEVEL.\n"},
        {{"--each", "-l", "--manifest=m", "GAME/SUB", "OTHER"},
         "Pairs " + sub_level + " and " + in_folders({"OTHER", "LEVEL"}) +
             " would both go into LEVEL.\n"},
        {{"--each", "DOT"},
         "Pair " + in_folders({"DOT", "."}) + " would go into ., no folder of its own.\n"},
        {{"--each", "-C", "out", "DOTS/...IDX"},
         "Pair DOTS/.. would go into .., no folder of its own.\n"},
        {{"--each", "-C", "out", "--manifest=out", "CLASH"},
         "Manifest " + in_folders({"out", "X.manifest"}) + " of pair " +
             in_folders({"CLASH", "X"}) + " would be in the way of pair " +
             in_folders({"CLASH", "X.manifest"}) + ".\n"},
        {{"--each", "NESTED"},
         "Pair " + in_folders({"NESTED", "DATA/LEVEL"}) + " would go into the folder of pair " +
             in_folders({"NESTED", "DATA"}) + ", DATA.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const std::map<std::string, std::string> before = files_under(dir.path);
        const RUN_RESULT result = run_tool(TOOL::PAIRRIP, c.args, dir.path, RUN_OPTIONS{});
        EXPECT_EQ(result.status, 1);
        EXPECT_NE((result.output + result.errors).find(c.message), std::string::npos)
            << result.output << result.errors;
        EXPECT_EQ(files_under(dir.path), before);
    }
    // Listed, pairs of one name go together, and nested ones too.
    const RUN_RESULT listed = run_tool(
        TOOL::PAIRRIP, {"--each", "-l", "GAME/SUB", "OTHER", "NESTED"}, dir.path, RUN_OPTIONS{});
    EXPECT_EQ(listed.status, 0) << listed.output;
}

// An interrupt while pairs go side by side stops them all: every file in
// progress is removed, and what is left are whole members.
TEST(Each, InterruptLeavesOnlyWholeMembers)
{
    if (testing_windows_build())
        GTEST_SKIP() << "the signal comes from the fault library, which wine does not load";
    const TEMP_DIR dir;
    fs::create_directories(dir.path + "/GAME");
    std::map<std::string, std::string> members;
    for (int pair = 0; pair < 6; ++pair) {
        ARCHIVE_BUILDER archive;
        for (int member = 0; member < 40; ++member) {
            const std::string name = numbered_name("M", static_cast<std::size_t>(member));
            const std::string bytes =
                distinct_bytes(static_cast<unsigned>(pair * 100 + member), 200000);
            add_member(archive, name, bytes);
            members["P" + std::to_string(pair) + "/" + name] = bytes;
        }
        write_archive(archive, dir.path + "/GAME/P" + std::to_string(pair));
    }
    for (const char *threads : {"--threads=3", "--threads=1"}) {
        SCOPED_TRACE(threads);
        fs::remove_all(dir.path + "/out");
        const RUN_RESULT result =
            run_program(PAIRRIP_PROGRAM, {threads, "--each", "-C", "out", "GAME"}, dir.path,
                        with_faults(joined(buffered_copy(),
                                           signal_at_read(dir.path + "/GAME/P2.WAD", SIGINT, 20))));
        EXPECT_EQ(result.signal, SIGINT) << result.output;
        for (const auto &[name, bytes] : files_under(dir.path + "/out")) {
            const auto member = members.find(name);
            if (member == members.end())
                ADD_FAILURE() << "file " << name << " left";
            else
                EXPECT_TRUE(same_bytes(bytes, member->second)) << name;
        }
        EXPECT_LT(files_under(dir.path + "/out").size(), members.size());
    }
}

} // namespace
