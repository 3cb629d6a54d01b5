#include "pair_discovery.h"

#include "archive_files.h"
#include "ascii.h"
#include "file_failure.h"
#include "platform_files.h"
#include "platform_paths.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <string_view>

namespace
{

constexpr const char *IDX_UPPER = ".IDX";
constexpr const char *IDX_LOWER = ".idx";
constexpr const char *WAD_UPPER = ".WAD";
constexpr const char *WAD_LOWER = ".wad";
constexpr std::size_t SUFFIX_SIZE = 4;

// True when name is a stem (not empty) and suffix in any letter case.
bool has_suffix(const std::string &name, std::string_view lower_suffix)
{
    return name.size() > SUFFIX_SIZE &&
           ascii_lower_case(name.substr(name.size() - SUFFIX_SIZE)) == lower_suffix;
}

// The pair files of one folder's entries: the regular files and the links
// to them, by their names in lower case.
struct PAIR_FILE_NAMES {
    std::map<std::string, std::vector<std::string>> indexes;
    std::map<std::string, std::vector<std::string>> data_files;
};

// A data file that a stem's pair would open, and whether the stem spells
// it exactly.
struct CLAIM {
    std::string stem;
    std::string idx_name;
    bool exact = false;
};

std::string joined(const std::string &prefix, const std::string &name)
{
    return prefix.empty() ? name : prefix + '/' + name;
}

// Scans the folder at path, whose paths in scan begin with prefix.
// Result: false, with errno set, when it cannot be listed.
bool scan_folder(const std::string &path, const std::string &prefix, bool recursive,
                 std::set<FILE_IDENTITY> &looked_in, PAIR_SCAN &scan)
{
    std::vector<FOLDER_ENTRY> entries;
    if (!folder_entries(path, entries))
        return false;
    PAIR_FILE_NAMES files;
    std::vector<std::string> folders;
    for (const FOLDER_ENTRY &entry : entries) {
        if (entry.kind == NAME_KIND::DIRECTORY) {
            folders.push_back(entry.name);
            continue;
        }
        const bool index = has_suffix(entry.name, IDX_LOWER);
        if (!index && !has_suffix(entry.name, WAD_LOWER))
            continue;
        // The tools read a pair's files through links, as a mod manager
        // puts pairs in place.
        const bool regular = entry.kind == NAME_KIND::REGULAR ||
                             (entry.kind == NAME_KIND::LINK &&
                              path_kind(path_in_folder(path, entry.name)) == PATH_KIND::REGULAR);
        if (regular)
            (index ? files.indexes : files.data_files)[ascii_lower_case(entry.name)].push_back(
                entry.name);
    }

    std::set<std::string> stems;
    for (const auto &[folded, names] : files.indexes) {
        for (const std::string &name : names)
            stems.insert(name.substr(0, name.size() - SUFFIX_SIZE));
    }
    // Each data file and the stems that would open it; stems in bytewise
    // order, so the first claim that is not exact is the first stem's.
    std::map<std::string, std::vector<CLAIM>> claims;
    for (const std::string &stem : stems) {
        const std::string folded = ascii_lower_case(stem);
        const std::vector<std::string> indexes =
            archive_file_names(stem, IDX_UPPER, IDX_LOWER, files.indexes[folded + IDX_LOWER]);
        // One of the stem's own spelling is there: the stem came from it.
        const std::string &idx_name = indexes.front();
        const std::vector<std::string> data_files =
            archive_file_names(stem, WAD_UPPER, WAD_LOWER, files.data_files[folded + WAD_LOWER]);
        if (data_files.empty()) {
            scan.lone_indexes.push_back(joined(prefix, idx_name));
            continue;
        }
        const std::string &wad_name = data_files.front();
        claims[wad_name].push_back({stem, idx_name, wad_name.starts_with(stem)});
    }
    for (const auto &[wad_name, claimants] : claims) {
        auto owner = std::find_if(claimants.begin(), claimants.end(),
                                  [](const CLAIM &claim) { return claim.exact; });
        if (owner == claimants.end())
            owner = claimants.begin();
        for (auto claim = claimants.begin(); claim != claimants.end(); ++claim) {
            if (claim == owner)
                scan.pairs.push_back({joined(prefix, claim->stem), claim->idx_name, wad_name});
            else
                scan.lone_indexes.push_back(joined(prefix, claim->idx_name));
        }
    }

    std::sort(folders.begin(), folders.end());
    for (const std::string &name : folders) {
        const std::string relative = joined(prefix, name);
        if (!recursive) {
            scan.subfolders.push_back(relative);
            continue;
        }
        const std::string folder = path_in_folder(path, name);
        FILE_IDENTITY identity;
        FILE_VERSION version;
        if (identity_and_version_of_path(folder, identity, version) &&
            !looked_in.insert(identity).second)
            continue;
        scan.subfolders.push_back(relative);
        if (!scan_folder(folder, relative, recursive, looked_in, scan))
            scan.unlisted.push_back({relative, errno != 0 ? errno : EIO});
    }
    return true;
}

} // namespace

PAIR_SCAN find_pairs(const std::string &folder, bool recursive)
{
    PAIR_SCAN scan;
    std::set<FILE_IDENTITY> looked_in;
    FILE_IDENTITY identity;
    FILE_VERSION version;
    if (identity_and_version_of_path(folder.empty() ? "." : folder, identity, version))
        looked_in.insert(identity);
    if (!scan_folder(folder, "", recursive, looked_in, scan)) {
        const int error = errno;
        scan = PAIR_SCAN();
        scan.error = error != 0 ? error : EIO;
        return scan;
    }
    std::sort(scan.pairs.begin(), scan.pairs.end(),
              [](const FOUND_PAIR &a, const FOUND_PAIR &b) { return a.base_name < b.base_name; });
    std::sort(scan.lone_indexes.begin(), scan.lone_indexes.end());
    std::sort(scan.subfolders.begin(), scan.subfolders.end());
    std::sort(scan.unlisted.begin(), scan.unlisted.end(),
              [](const UNLISTED_FOLDER &a, const UNLISTED_FOLDER &b) { return a.path < b.path; });
    return scan;
}

std::string found_path(const std::string &folder, const std::string &relative)
{
    std::string path = folder;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = relative.find('/', start);
        path = path_in_folder(path, relative.substr(start, slash - start));
        if (slash == std::string::npos)
            return path;
        start = slash + 1;
    }
}

bool warn_unlisted_folders(CONSOLE &console, const std::string &folder, const PAIR_SCAN &scan)
{
    if (scan.error != 0)
        console_failure(console,
                        file_failure(FILE_STEP::READ_FOLDER, folder_named(folder), scan.error));
    for (const UNLISTED_FOLDER &unlisted : scan.unlisted)
        console_failure(console, file_failure(FILE_STEP::READ_FOLDER,
                                              found_path(folder, unlisted.path), unlisted.error));
    return scan.error == 0 && scan.unlisted.empty();
}
