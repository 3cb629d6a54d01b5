// Fuzzes the journal of a pair as its readers and its next writer meet it:
// the input's first byte says which files stand beside the pair P (its
// new files under their temporary names or the pair's, the older data
// file's second name, links to another folder's files in their place, a
// file of the user's and a crashed writer's temporary file), the rest is
// the journal's text (none when empty).  The reader's view is read, then
// the next writer takes the pair (finishing the commit or ignoring the
// journal, and removing leftovers), and then:
//   - P is as it was, or is exactly the new pair, and only where the
//     reader read the new pair;
//   - the reader reads afterwards what it read before;
//   - nothing but the pair's own temporary files (and its journal and
//     lock) is gone, the user's file is as it was, P's files are no links,
//     and nothing in the other folder changed.
#include "console.h"
#include "fuzz_support.h"
#include "pair_commit.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

// The two pairs; fuzz/make_seeds.py writes journals of the new one.
const std::string OLD_IDX = std::string(20, 'i');
const std::string OLD_WAD = std::string(60, 'w');
const std::string NEW_IDX = "the new index, forty bytes long, exactly";
const std::string NEW_WAD = std::string(100, 'N');
const std::string USERS = "a file of the user's";
const std::string STRAY = "a crashed writer's temporary file";

// What the first byte of the input says (see make_seeds.py).
enum : unsigned {
    FINAL_NAMES = 3,        // P's names: 0 old, 1 new data file, 2 new, 3 new index
    IDX_TEMPORARY = 1 << 2, // .P.pairrip-0.tmp holds the new index
    WAD_TEMPORARY = 1 << 3, // .P.pairrip-1.tmp holds the new data file
    OLDER = 1 << 4,         // .P.pairrip-2.tmp is a second name of P.WAD
    IDX_LINKED = 1 << 5,    // .P.pairrip-0.tmp links to another folder's copy
    WAD_LINKED = 1 << 6,    // .P.pairrip-1.tmp so too
    USERS_FILES = 1 << 7,   // KEEP.TXT, and a leftover .P.pairrip-9.tmp
};

// root/outside (the other folder) and root/work, made once for the run.
struct SCRATCH {
    fs::path root;
    fs::path work;
    fs::path outside;
};

const SCRATCH &scratch()
{
    static const SCRATCH instance = [] {
        std::string pattern = (fs::temp_directory_path() / "pairrip-fuzz-XXXXXX").string();
        FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
        SCRATCH made{pattern, fs::path(pattern) / "work", fs::path(pattern) / "outside"};
        fs::create_directory(made.work);
        fs::create_directory(made.outside);
        return made;
    }();
    return instance;
}

void write_file(const fs::path &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    FUZZ_CHECK(out.good());
}

// Every name in dir with its bytes (a link's target's, as read).
std::map<std::string, std::string> files_in(const fs::path &dir)
{
    std::map<std::string, std::string> files;
    for (const auto &entry : fs::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().filename().string()] =
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

std::string bytes_of(const FILE_PTR &fp)
{
    std::string bytes;
    std::rewind(fp.get());
    for (int c = 0; (c = std::fgetc(fp.get())) != EOF;)
        bytes += static_cast<char>(c);
    return bytes;
}

// What a reader of P reads: the index's and the data file's bytes (empty
// for a file that is not there), and whether through the journal.
struct VIEW {
    std::string idx;
    std::string wad;
    bool pending = false;
};

VIEW reader_view()
{
    PAIR_JOURNAL journal;
    PAIR_PATHS paths;
    PAIR_FILES files;
    VIEW view;
    if (read_pair_journal("P.IDX", journal, paths, &files) == JOURNAL_STATE::PENDING) {
        view = {bytes_of(files.idx.fp), bytes_of(files.wad.fp), true};
        return view;
    }
    const std::map<std::string, std::string> names = files_in(".");
    const auto at = [&names](const char *name) {
        const auto found = names.find(name);
        return found == names.end() ? std::string() : found->second;
    };
    view.idx = at("P.IDX");
    view.wad = at("P.WAD");
    return view;
}

// A temporary name of P's writers: .P.pairrip-, digits, .tmp.
bool is_pair_temporary(const std::string &name)
{
    const std::string prefix = ".P.pairrip-";
    const std::string suffix = ".tmp";
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(suffix))
        return false;
    const std::string number =
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    return number.find_first_not_of("0123456789") == std::string::npos;
}

void plant(unsigned flags, const std::string &journal, const SCRATCH &dirs)
{
    const unsigned final_names = flags & FINAL_NAMES;
    write_file("P.IDX", final_names >= 2 ? NEW_IDX : OLD_IDX);
    write_file("P.WAD", final_names == 1 || final_names == 2 ? NEW_WAD : OLD_WAD);
    if (flags & IDX_LINKED) {
        write_file(dirs.outside / "VICTIM.IDX", NEW_IDX);
        fs::create_symlink("../outside/VICTIM.IDX", ".P.pairrip-0.tmp");
    } else if (flags & IDX_TEMPORARY) {
        write_file(".P.pairrip-0.tmp", NEW_IDX);
    }
    if (flags & WAD_LINKED) {
        write_file(dirs.outside / "VICTIM.WAD", NEW_WAD);
        fs::create_symlink("../outside/VICTIM.WAD", ".P.pairrip-1.tmp");
    } else if (flags & WAD_TEMPORARY) {
        write_file(".P.pairrip-1.tmp", NEW_WAD);
    }
    if (flags & OLDER)
        fs::create_hard_link("P.WAD", ".P.pairrip-2.tmp");
    if (flags & USERS_FILES) {
        write_file("KEEP.TXT", USERS);
        write_file(".P.pairrip-9.tmp", STRAY);
    }
    if (!journal.empty())
        write_file("P.pairrip-journal", journal);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const SCRATCH &dirs = scratch();
    const unsigned flags = data[0];
    const std::string journal(reinterpret_cast<const char *>(data) + 1, size - 1);
    const fs::path previous = fs::current_path();
    fs::current_path(dirs.work);
    plant(flags, journal, dirs);
    const std::map<std::string, std::string> before = files_in(".");
    const std::map<std::string, std::string> outside = files_in(dirs.outside);
    const VIEW seen = reader_view();

    std::FILE *devnull = std::fopen("/dev/null", "w");
    FUZZ_CHECK(devnull != nullptr);
    CONSOLE console = console_on(devnull);
    {
        PAIR_LOCK lock;
        FUZZ_CHECK(take_pair("P.IDX", "update", "P.WAD", lock, console));
    }
    std::fclose(devnull);

    const std::map<std::string, std::string> after = files_in(".");
    const VIEW now = reader_view();
    // The reader reads what it read; P holds it now, or is as it was.
    FUZZ_CHECK(now.idx == seen.idx && now.wad == seen.wad);
    const bool unchanged = after.count("P.IDX") == before.count("P.IDX") &&
                           after.count("P.WAD") == before.count("P.WAD") &&
                           (after.count("P.IDX") == 0 || after.at("P.IDX") == before.at("P.IDX")) &&
                           (after.count("P.WAD") == 0 || after.at("P.WAD") == before.at("P.WAD"));
    const bool new_pair = after.count("P.IDX") != 0 && after.count("P.WAD") != 0 &&
                          after.at("P.IDX") == NEW_IDX && after.at("P.WAD") == NEW_WAD;
    FUZZ_CHECK(unchanged || (new_pair && seen.pending));
    FUZZ_CHECK(!seen.pending || (!now.pending && new_pair));
    for (const char *name : {"P.IDX", "P.WAD"})
        FUZZ_CHECK(!fs::is_symlink(fs::symlink_status(name)));
    // Nothing gone but P's own temporary files, its journal and lock.
    for (const auto &file : before) {
        if (after.count(file.first) == 0)
            FUZZ_CHECK(is_pair_temporary(file.first) || file.first == "P.pairrip-journal");
    }
    for (const auto &file : after)
        FUZZ_CHECK(before.count(file.first) != 0);
    if (before.count("KEEP.TXT") != 0)
        FUZZ_CHECK(after.count("KEEP.TXT") != 0 && after.at("KEEP.TXT") == USERS);
    FUZZ_CHECK(files_in(dirs.outside) == outside);

    for (const auto &entry : fs::directory_iterator(dirs.work))
        fs::remove(entry.path());
    for (const auto &entry : fs::directory_iterator(dirs.outside))
        fs::remove(entry.path());
    fs::current_path(previous);
    return 0;
}
