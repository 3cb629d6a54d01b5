// Which files of a folder make pairs: the tools' own rule for a base name's
// files, a data file for one pair at most, lone indexes, subfolders and
// links.
#include "pair_discovery.h"

#include "archive_files.h"
#include "console.h"
#include "platform_files.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

using NAMES = std::vector<std::string>;

// Makes each entry in dir: "NAME" a file, "NAME/" a folder, "NAME>TARGET" a
// symbolic link, "NAME|" a FIFO.  Folders come before what is in them.
void make_entries(const std::string &dir, const NAMES &entries)
{
    // Entries must not be empty, since back() is read from them. They are made in the order given,
    // so "SUB/" has to stand before "SUB/DATA.IDX". A failed ASSERT ends this helper only, and the
    // calling test goes on with the failure recorded.
    for (const std::string &entry : entries) {
        const std::string path = dir + "/" + entry;
        // The last character is looked at before the arrow is searched for. "SUB/UP>.." ends in a
        // dot and so becomes a link, not a folder.
        if (entry.back() == '/') {
            ASSERT_TRUE(fs::create_directory(path)) << entry;
        } else if (const std::size_t arrow = entry.find('>'); arrow != std::string::npos) {
            // The target is stored as written and resolved from the link's own folder: "SUB/UP>.."
            // leads back to dir. It need not exist, which is how "GONE.IDX>NOWHERE" makes a link
            // to nothing.
            fs::create_symlink(entry.substr(arrow + 1), dir + "/" + entry.substr(0, arrow));
        } else if (entry.back() == '|') {
            ASSERT_EQ(mkfifo(path.substr(0, path.size() - 1).c_str(), 0600), 0) << entry;
        } else {
            // The file holds its own entry text, so it is not empty. The temporary stream closes
            // at the end of the statement, and the bytes are on file before a scan starts.
            std::ofstream(path, std::ios::binary) << entry;
        }
    }
}

// The pairs as "BASE IDX WAD".
NAMES pair_lines(const PAIR_SCAN &scan)
{
    NAMES lines;
    // The scan's order is kept, so comparisons with these lines check the order of the pairs too.
    for (const FOUND_PAIR &pair : scan.pairs)
        lines.push_back(pair.base_name + " " + pair.idx_name + " " + pair.wad_name);
    return lines;
}

// Runs one table of folder contents through find_pairs. The lists are compared as vectors, so a
// case fixes the order of the results as well as what is in them.
TEST(PairDiscovery, FindsThePairsTheToolsWouldOpen)
{
    const struct {
        const char *what;
        NAMES entries;
        // False leaves subfolders unopened but still reported: with "SUB/" and "SUB/DEEP/" only
        // "SUB" is found, and the pair inside SUB is not.
        bool recursive;
        // The base name carries the path below the scanned folder and the two file names do not,
        // as in "SUB/DATA DATA.IDX DATA.WAD".
        NAMES pairs;
        // Paths below the scanned folder, suffix included. A data file without an index appears
        // nowhere: of LONE.IDX and OTHER.WAD only the first is expected.
        NAMES lone_indexes;
        NAMES subfolders;
    } cases[] = {
        {"an empty folder", {}, true, {}, {}, {}},
        {"a pair in upper and one in lower case",
         {"DATA.IDX", "DATA.WAD", "sound.idx", "sound.wad"},
         true,
         {"DATA DATA.IDX DATA.WAD", "sound sound.idx sound.wad"},
         {},
         {}},
        {"suffixes in any letter case",
         {"Data.Idx", "Data.wAD"},
         true,
         {"Data Data.Idx Data.wAD"},
         {},
         {}},
        {"the index's stem in another case than the data file's",
         {"DATA.IDX", "data.wad"},
         true,
         {"DATA DATA.IDX data.wad"},
         {},
         {}},
        {"a second index of one stem: .IDX comes first",
         {"DATA.IDX", "DATA.idx", "DATA.WAD"},
         true,
         {"DATA DATA.IDX DATA.WAD"},
         {},
         {}},
        {"a second index of one stem: .idx before another case",
         {"DATA.Idx", "DATA.idx", "DATA.WAD"},
         true,
         {"DATA DATA.idx DATA.WAD"},
         {},
         {}},
        {"two stems in two cases, each with its data file",
         {"DATA.IDX", "DATA.WAD", "data.idx", "data.wad"},
         true,
         {"DATA DATA.IDX DATA.WAD", "data data.idx data.wad"},
         {},
         {}},
        {"a data file of one stem's own spelling is that stem's",
         {"DATA.IDX", "data.idx", "data.wad"},
         true,
         {"data data.idx data.wad"},
         {"DATA.IDX"},
         {}},
        {"a data file two stems claim alike goes to the first",
         {"DATA.IDX", "data.idx", "Data.WAD"},
         true,
         {"DATA DATA.IDX Data.WAD"},
         {"data.idx"},
         {}},
        {"an index without a data file", {"LONE.IDX", "OTHER.WAD"}, true, {}, {"LONE.IDX"}, {}},
        {"the tools' own files and files of no pair",
         {"DATA.IDX", "DATA.WAD", "DATA.pairrip-lock", "DATA.pairrip-journal",
          ".DATA.pairrip-3.tmp", ".pairrip-77-1.tmp", "README.TXT", "DATA.IDX.bak", ".IDX", ".WAD"},
         true,
         {"DATA DATA.IDX DATA.WAD"},
         {},
         {}},
        {"files that are not regular: a folder, a FIFO, a link to nothing",
         {"DIR.IDX/", "DIR.WAD", "FIFO.IDX|", "FIFO.WAD", "GONE.IDX>NOWHERE", "GONE.WAD",
          "DATA.IDX", "DATA.WAD/"},
         false,
         {},
         {"DATA.IDX"},
         {"DATA.WAD", "DIR.IDX"}},
        {"a folder named as the data file falls back to another case",
         {"DATA.IDX", "DATA.WAD/", "data.wad"},
         false,
         {"DATA DATA.IDX data.wad"},
         {},
         {"DATA.WAD"}},
        {"links to a pair's files count",
         {"REAL.IDX", "REAL.WAD", "MOD.IDX>REAL.IDX", "MOD.WAD>REAL.WAD"},
         true,
         {"MOD MOD.IDX MOD.WAD", "REAL REAL.IDX REAL.WAD"},
         {},
         {}},
        {"subfolders, looked in",
         {"SUB/", "SUB/DATA.IDX", "SUB/DATA.WAD", "SUB/DEEP/", "SUB/DEEP/LONE.idx", "EMPTY/",
          "DATA-2.IDX", "DATA-2.WAD"},
         true,
         {"DATA-2 DATA-2.IDX DATA-2.WAD", "SUB/DATA DATA.IDX DATA.WAD"},
         {"SUB/DEEP/LONE.idx"},
         {"EMPTY", "SUB", "SUB/DEEP"}},
        {"subfolders, only found",
         {"SUB/", "SUB/DATA.IDX", "SUB/DATA.WAD", "SUB/DEEP/", "TOP.IDX", "TOP.WAD"},
         false,
         {"TOP TOP.IDX TOP.WAD"},
         {},
         {"SUB"}},
        {"a link to a folder is never followed",
         {"SUB/", "SUB/DATA.IDX", "SUB/DATA.WAD", "LINKED>SUB", "SUB/UP>.."},
         true,
         {"SUB/DATA DATA.IDX DATA.WAD"},
         {},
         {"SUB"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, as files left by an earlier one would form pairs in the
        // next.
        const TEMP_DIR dir;
        make_entries(dir.path, c.entries);
        const PAIR_SCAN scan = find_pairs(dir.path, c.recursive);
        EXPECT_EQ(scan.error, 0);
        EXPECT_EQ(pair_lines(scan), c.pairs);
        EXPECT_EQ(scan.lone_indexes, c.lone_indexes);
        EXPECT_EQ(scan.subfolders, c.subfolders);
        EXPECT_TRUE(scan.unlisted.empty());
    }
}

// The scan's names are what the tools open: each pair's base name, given
// to open_archive_file, opens the index and the data file found.
TEST(PairDiscovery, BaseNamesOpenTheFilesFound)
{
    const TEMP_DIR dir;
    // Two stems that differ only in case compete here. "data" takes data.WAD, its own spelling
    // with the suffix tried first, and data.Wad is left over; "Data" has no data file of its own
    // spelling and gets DATA.wad.
    make_entries(dir.path, {"SUB/", "SUB/Data.Idx", "SUB/DATA.wad", "SUB/data.IDX", "SUB/data.WAD",
                            "SUB/data.Wad"});
    const PAIR_SCAN scan = find_pairs(dir.path, true);
    // Fatal, because the loop below would prove nothing with an empty or wrong list of pairs.
    ASSERT_EQ(pair_lines(scan),
              (NAMES{"SUB/Data Data.Idx DATA.wad", "SUB/data data.IDX data.WAD"}));
    for (const FOUND_PAIR &pair : scan.pairs) {
        SCOPED_TRACE(pair.base_name);
        const std::string base = found_path(dir.path, pair.base_name);
        EXPECT_EQ(base, dir.path + "/" + pair.base_name);
        std::string idx_path;
        std::string wad_path;
        EXPECT_TRUE(open_archive_file(base, ".IDX", ".idx", &idx_path).fp);
        EXPECT_TRUE(open_archive_file(base, ".WAD", ".wad", &wad_path).fp);
        // The opened path must be the very file the scan named. SUB is added here because idx_name
        // holds no folder, while base_name already does.
        EXPECT_EQ(idx_path, dir.path + "/SUB/" + pair.idx_name);
        EXPECT_EQ(wad_path, dir.path + "/SUB/" + pair.wad_name);
    }
}

// Separates the two kinds of failure: the scanned folder itself sets error, while a subfolder goes
// into unlisted and leaves error at 0.
TEST(PairDiscovery, FoldersThatCannotBeListed)
{
    const TEMP_DIR dir;
    // Gives the notes printed for a scan. The console text is new at each call, so messages of
    // earlier calls do not mix in.
    const auto warnings = [](const std::string &folder, const PAIR_SCAN &scan) {
        CONSOLE_TEXT text;
        CONSOLE console = console_in_memory(text);
        EXPECT_FALSE(warn_unlisted_folders(console, folder, scan));
        return text.notes;
    };
    const std::string missing = dir.path + "/MISSING";
    const PAIR_SCAN unlisted = find_pairs(missing, true);
    EXPECT_EQ(unlisted.error, ENOENT);
    EXPECT_EQ(warnings(missing, unlisted),
              "Can't read folder " + missing + ": " + error_text(ENOENT) + ".\n");
    make_entries(dir.path, {"FILE.IDX", "FILE.WAD"});
    // A path that exists but is a regular file gives ENOTDIR, not ENOENT.
    EXPECT_EQ(find_pairs(dir.path + "/FILE.IDX", false).error, ENOTDIR);

    // A subfolder that cannot be read is named, and the rest is scanned.
    make_entries(dir.path, {"LOCKED/", "LOCKED/IN.IDX", "LOCKED/IN.WAD"});
    // Lets other users list and enter the folder, so that LOCKED is the one obstacle to a scan
    // without root's rights.
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    ASSERT_EQ(chmod((dir.path + "/LOCKED").c_str(), 0), 0);
    // One yes or no for the whole scan, as holds_unprivileged takes a check to run. LOCKED stays
    // in subfolders although it cannot be read, and its pair IN is missing from the pairs.
    const auto scanned_around_it = [&dir] {
        const PAIR_SCAN scan = find_pairs(dir.path, true);
        return scan.error == 0 && pair_lines(scan) == NAMES{"FILE FILE.IDX FILE.WAD"} &&
               scan.subfolders == NAMES{"LOCKED"} && scan.unlisted.size() == 1 &&
               scan.unlisted[0].path == "LOCKED" && scan.unlisted[0].error == EACCES;
    };
    // Root may read a folder whatever its mode, so the check must not run with root's rights.
    // EXPECT, not ASSERT, lets the test go on to restore the mode below.
    EXPECT_TRUE(holds_unprivileged(scanned_around_it));
    (void)chmod((dir.path + "/LOCKED").c_str(), 0700);

    // Filled by hand, since an EIO is hard to bring about on a real folder. The warning puts the
    // scanned folder before each path, one line per entry in their order.
    PAIR_SCAN scan;
    scan.unlisted = {{"LOCKED", EACCES}, {"SUB/DEEP", EIO}};
    EXPECT_EQ(warnings("GAME", scan), "Can't read folder GAME/LOCKED: " + error_text(EACCES) +
                                          ".\nCan't read folder GAME/SUB/DEEP: " + error_text(EIO) +
                                          ".\n");
}

// A folder mounted inside itself (a bind mount) is looked in once, not
// round and round.
TEST(PairDiscovery, FolderReachedTwiceIsLookedInOnce)
{
    // Under CI the test goes on even without root, so a mount that is refused there fails instead
    // of being skipped unnoticed.
    if (geteuid() != 0 && !under_ci())
        GTEST_SKIP() << "a bind mount needs root";
    const TEMP_DIR dir;
    make_entries(dir.path,
                 {"DATA.IDX", "DATA.WAD", "SUB/", "SUB/LOOP/", "SUB/SUB.IDX", "SUB/SUB.WAD"});
    const std::string loop = dir.path + "/SUB/LOOP";
    // LOOP now shows the top folder itself, as a real folder and not a link, so the rule against
    // following links does not stop the scan here.
    ASSERT_EQ(mount(dir.path.c_str(), loop.c_str(), nullptr, MS_BIND, nullptr), 0)
        << std::strerror(errno);
    const PAIR_SCAN scan = find_pairs(dir.path, true);
    // Unmounted before the results are checked and before dir goes out of scope, so the mount is
    // not left inside a folder about to be cleaned up.
    EXPECT_EQ(umount(loop.c_str()), 0);
    EXPECT_EQ(pair_lines(scan), (NAMES{"DATA DATA.IDX DATA.WAD", "SUB/SUB SUB.IDX SUB.WAD"}));
    // SUB/LOOP is not listed as a subfolder either, as it is the folder the scan began with.
    EXPECT_EQ(scan.subfolders, NAMES{"SUB"});
}

} // namespace
