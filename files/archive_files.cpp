/*
 * Finds, opens and names the two files of an archive pair where the letter case on disk may differ
 * from what was typed. Opening tries the two plain spellings directly and lists the folder only
 * when both fail, trying the names found there by rank until one opens. The other functions mostly
 * work on names: cutting off a typed suffix, spelling a path as its folder does, and replacing a
 * short name by the long one, where the identities of the files, not the text, decide whether two
 * names mean the same file.
 */
#include "archive_files.h"

#include "member_names.h"
#include "platform_paths.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace
{

bool same_ignoring_ascii_case(const std::string &a, const std::string &b)
{
    return ascii_lower_case(a) == ascii_lower_case(b);
}

ARCHIVE_FILE open_archive_path(const std::string &path)
{
    ARCHIVE_FILE file;
    const int fd = open_regular_file(path);
    if (fd < 0) {
        // errno is saved before path_kind runs, since that call may overwrite it.
        file.error = errno;
        // Windows refuses to open a folder at all: the kind tells.
        const PATH_KIND kind = path_kind(path);
        file.not_regular = kind == PATH_KIND::DIRECTORY || kind == PATH_KIND::OTHER;
        if (file.not_regular)
            file.error = kind == PATH_KIND::DIRECTORY ? EISDIR : 0;
        return file;
    }
    file.fp.reset(fdopen(fd, "rb"));
    if (!file.fp || !identity_of_fd(fd, file.identity)) {
        // Once fdopen has succeeded the stream owns the descriptor, so closing it by hand is right
        // only when there is no stream.
        if (!file.fp)
            (void)close_descriptor(fd); // only read: a close has nothing to report
        file.fp.reset();
    }
    return file;
}

} // namespace

std::vector<std::string> archive_file_names(const std::string &stem, const char *upper_suffix,
                                            const char *lower_suffix,
                                            const std::vector<std::string> &names)
{
    const std::string upper = stem + upper_suffix;
    const std::string lower = stem + lower_suffix;
    const std::string folded = ascii_lower_case(lower);
    // The order of archive_file_names: its rank, then the name.
    std::vector<std::pair<int, std::string>> found;
    for (const std::string &name : names) {
        // Folding ASCII letters keeps the length, so the cheap size test rules out most names
        // before any is folded.
        if (name.size() != lower.size() || ascii_lower_case(name) != folded)
            continue;
        // The tests run from the strictest on, as a name may pass several. For the stem Data,
        // Data.IDX gets 0, Data.idx 1, Data.Idx 2 and DATA.idx 3; without the earlier tests
        // Data.idx would get 2 as well.
        const int rank = name == upper                             ? 0
                         : name == lower                           ? 1
                         : name.compare(0, stem.size(), stem) == 0 ? 2
                                                                   : 3;
        found.emplace_back(rank, name);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> ordered;
    ordered.reserve(found.size());
    for (auto &[rank, name] : found)
        ordered.push_back(std::move(name));
    return ordered;
}

ARCHIVE_FILE open_archive_file(const std::string &base_name, const char *upper_suffix,
                               const char *lower_suffix, std::string *path)
{
    // A name that is no regular file is remembered, whatever the names
    // tried after it, and so is why the first name that is there failed.
    bool not_regular = false;
    // ENOENT also stands for "nothing found yet": the first other error replaces it and then
    // stays. With the upper name missing and the lower one failing with EACCES, the result is
    // EACCES, whatever later names give.
    int error = ENOENT;
    const auto opened = [path, &not_regular, &error](const std::string &candidate,
                                                     ARCHIVE_FILE &file) {
        file = open_archive_path(candidate);
        // The caller's path is written on success only, so it keeps its old value when no name
        // opens.
        if (file.fp && path)
            *path = candidate;
        if (!file.fp && error == ENOENT)
            error = file.error;
        not_regular = not_regular || file.not_regular;
        return file.fp != nullptr;
    };
    ARCHIVE_FILE file;
    if (opened(base_name + upper_suffix, file) || opened(base_name + lower_suffix, file))
        return file;
    const std::string component = final_path_component(base_name);
    // Only the component's own length is cut, so folder keeps its separator (dir/ of dir/Data) and
    // joins directly with a name.
    const std::string folder = base_name.substr(0, base_name.size() - component.size());
    const std::vector<std::string> names =
        archive_file_names(component, upper_suffix, lower_suffix, names_in_directory(folder));
    for (const std::string &name : names) {
        // Both plain spellings have failed above, so they are passed over here.
        const bool tried = name == component + upper_suffix || name == component + lower_suffix;
        if (!tried && opened(folder + name, file))
            return file;
    }
    // file holds the last attempt only; the findings gathered over all the attempts replace its
    // own.
    file.not_regular = not_regular;
    file.error = error;
    return file;
}

std::string name_on_disk(const std::string &path)
{
    const std::string component = final_path_component(path);
    const std::string folder = path.substr(0, path.size() - component.size());
    const std::vector<std::string> names = names_in_directory(folder);
    // An exact match must win before letter case is ignored: a folder may hold both game.IDX and
    // game.idx, and the loop below would take whichever is listed first.
    if (std::find(names.begin(), names.end(), component) != names.end())
        return path;
    for (const std::string &name : names) {
        if (same_ignoring_ascii_case(name, component))
            return folder + name;
    }
    return path;
}

bool strip_archive_suffix(const std::string &argument, std::string &base_name)
{
    std::size_t cut = 0;
    const std::size_t length = argument.size();
    // The length test comes first because the subtraction is unsigned. Data.WAD has 8 characters
    // and a dot at index 4, so 4 are cut; Data. loses 1.
    if (length >= 4 && argument[length - 4] == '.' &&
        (same_ignoring_ascii_case(argument.substr(length - 3), "idx") ||
         same_ignoring_ascii_case(argument.substr(length - 3), "wad")))
        cut = 4;
    else if (length >= 1 && argument[length - 1] == '.')
        cut = 1;
    // An argument that is nothing but a suffix, such as .idx, would leave no name, so it is
    // refused with base_name untouched.
    if (cut == 0 || final_path_component(argument.substr(0, length - cut)).empty())
        return false;
    base_name = argument.substr(0, length - cut);
    return true;
}

bool long_base_name(const std::string &base_name, std::string &long_name, std::string &reason)
{
    long_name = base_name;
    const std::string component = final_path_component(base_name);
    constexpr const char *SUFFIXES[] = {".IDX", ".WAD"};
    // The long names of the files there, and the base name of the first
    // that was named by a short name.
    std::string names[2];
    std::string expanded;
    for (int i = 0; i < 2; ++i) {
        const std::string suffix = SUFFIXES[i];
        const std::string typed = base_name + suffix;
        if (!long_file_name(typed, names[i]))
            continue;
        const std::string &name = names[i];
        // The min keeps the unsigned subtraction from wrapping: a name shorter than the suffix
        // gives 0 and then fails the comparison. LONGARCHIVENAME.WAD has 19 characters, which
        // gives 15.
        const std::size_t base_length = name.size() - std::min(name.size(), suffix.size());
        if (!same_ignoring_ascii_case(name.substr(base_length), suffix)) {
            reason = console_path(final_path_component(typed)) + " is the short name of " +
                     console_path(name) + ", no file of a pair";
            return false;
        }
        // A name that differs in letter case alone is no short name. The first real expansion is
        // kept, and a second one that disagrees is left to the identity test below.
        if (expanded.empty() && !same_ignoring_ascii_case(name, component + suffix))
            expanded = name.substr(0, base_length);
    }
    if (expanded.empty())
        return true;
    // The long base name's files must be those that base_name's are, the
    // file system the judge of their letter case.
    const std::string long_base = folder_of_path(base_name) + expanded;
    for (int i = 0; i < 2; ++i) {
        FILE_IDENTITY typed;
        FILE_IDENTITY named;
        // A typed name that yields no identity sets no condition on the long one.
        if (!identity_of_name(base_name + SUFFIXES[i], typed))
            continue;
        // If the .IDX expands to OTHER and the .WAD to LONGARCHIVENAME, expanded is OTHER, and
        // OTHER.WAD is either absent or not the typed file, so the pair is refused.
        if (!identity_of_name(long_base + SUFFIXES[i], named) || typed != named) {
            reason = console_path(component + SUFFIXES[0]) + " and " +
                     console_path(component + SUFFIXES[1]) + " name the files of two pairs, " +
                     console_path(names[0]) + " and " + console_path(names[1]);
            return false;
        }
    }
    // Set only once both suffixes have passed; until then long_name is base_name, also on a
    // refusal.
    long_name = long_base;
    return true;
}

const char *unopened_reason(const ARCHIVE_FILE &file)
{
    return file.not_regular ? NOT_REGULAR_FILE : nullptr;
}

bool is_archive_file(const FILE_IDENTITY &file, const ARCHIVE_IDENTITY &archive)
{
    return file == archive.idx || file == archive.wad;
}

void warn_unopened(CONSOLE &console, const char *kind, const std::string &shown_file,
                   const char *reason)
{
    // A null pointer must not reach %s, so without a reason both the colon and the text become
    // empty strings.
    console_warn(console, "Can't open %s file %s%s%s.\n", kind, shown_file.c_str(),
                 reason ? ": " : "", reason ? reason : "");
}
