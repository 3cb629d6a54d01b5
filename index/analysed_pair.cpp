#include "analysed_pair.h"

#include "member_names.h"
#include "pair_commit.h"
#include "platform_files.h"
#include "platform_paths.h"
#include "quillmar_common.h"

#include <cerrno>

namespace
{

// Opens the pair's index: base_name's, or that of base_name without a
// suffix people type, base_name made the base name of the pair's long
// names (see long_base_name).  Result: fp null when neither opens;
// base_name is then the name to report, and refusal the reason when its
// files' names belong to two pairs.
ARCHIVE_FILE open_index(std::string &base_name, std::string &path, std::string &refusal)
{
    const std::string typed = base_name;
    ARCHIVE_FILE idx;
    if (!long_base_name(typed, base_name, refusal))
        return idx;
    idx = open_archive_file(base_name, ".IDX", ".idx", &path);
    std::string stripped;
    if (!idx.fp && strip_archive_suffix(typed, stripped)) {
        base_name = stripped;
        if (!long_base_name(stripped, base_name, refusal))
            return idx;
        idx = open_archive_file(base_name, ".IDX", ".idx", &path);
    }
    return idx;
}

// How often a pair being replaced is opened before it is given up.
constexpr int MAX_PAIR_READS = 4;

// True when path still names the file of that identity (following links,
// as opening does): nothing was renamed over it since it was opened.
bool still_named(const std::string &path, const FILE_IDENTITY &identity)
{
    FILE_IDENTITY named;
    FILE_VERSION version;
    return identity_and_version_of_path(path, named, version) && named == identity;
}

// The two files of the pair as they were opened, and whether what was
// told of a journal was told.
struct OPENED_FILES {
    ARCHIVE_FILE idx;
    std::string idx_path;
    std::string wad_path;
    std::string refusal; // why the base name names no one pair
    bool journal_told = false;
};

// Opens base_name's index and then its data file into files and wad, and
// checks that they are one state of the pair: a commit that is not
// finished is read where its journal says, and an index that a commit
// replaced after it was opened (its name gives another file, the journal
// gone) makes the two a mixture.  Result: false for a mixture, to be
// opened again.
bool open_pair_files(std::string &base_name, OPENED_FILES &files, ARCHIVE_FILE &wad,
                     CONSOLE &console)
{
    files.idx = open_index(base_name, files.idx_path, files.refusal);
    if (!files.refusal.empty())
        return true;
    // A new pair's index may still be under a temporary name alone.
    if (!files.idx.fp)
        files.idx_path = base_name + ".IDX";
    wad = open_archive_file(base_name, ".WAD", ".wad", &files.wad_path);
    // Looked for after both are open: a commit renames the data file while
    // its journal is there, and removes the journal only once the index has
    // followed, so a journal gone now leaves the index's name to tell.
    PAIR_JOURNAL journal;
    PAIR_PATHS paths;
    PAIR_FILES pending;
    const JOURNAL_STATE state =
        files.journal_told ? read_pair_journal(files.idx_path, journal, paths, &pending)
                           : check_pair_journal(files.idx_path, journal, paths, console, &pending);
    if (state == JOURNAL_STATE::CHANGING)
        return false;
    if (state != JOURNAL_STATE::PENDING) {
        files.journal_told = files.journal_told || state == JOURNAL_STATE::STALE;
        return !files.idx.fp || still_named(files.idx_path, files.idx.identity);
    }
    // The new pair is where the journal says, never the older index beside
    // the newer data file: the files the journal's reading opened, which a
    // writer that finishes the commit meanwhile changes nothing of.
    if (!files.journal_told)
        console_warn(console, "A change of this pair is not finished; reading it as %s says.\n",
                     console_path(pair_journal_path(files.idx_path)).c_str());
    files.journal_told = true;
    files.idx_path = paths.idx_path;
    files.wad_path = paths.wad_path;
    files.idx = std::move(pending.idx);
    wad = std::move(pending.wad);
    return true;
}

} // namespace

bool open_and_analyse(std::string base_name, const PAIR_READING &reading, ANALYSED_PAIR &pair,
                      CONSOLE &console)
{
    OPENED_FILES files;
    for (int attempt = 0; !open_pair_files(base_name, files, pair.wad, console); ++attempt) {
        if (attempt + 1 == MAX_PAIR_READS) {
            pair.unusable_path = base_name + ".IDX";
            warn_unopened(console, "IDX", console_path(base_name) + ".IDX", "it is being replaced");
            return false;
        }
    }
    const std::string shown = console_path(base_name);
    if (!files.idx.fp) {
        pair.unusable_path = base_name + ".IDX";
        pair.unusable_error = files.idx.error;
        warn_unopened(console, "IDX", shown + ".IDX",
                      files.refusal.empty() ? unopened_reason(files.idx) : files.refusal.c_str());
        return false;
    }
    const std::int64_t wadfile_length = file_length_opened(pair.wad.fp.get());
    if (wadfile_length < 0) {
        pair.unusable_path = base_name + ".WAD";
        pair.unusable_error = pair.wad.fp ? errno : pair.wad.error;
        warn_unopened(console, "WAD", shown + ".WAD", unopened_reason(pair.wad));
        return false;
    }

    pair.wad_length = static_cast<std::uint64_t>(wadfile_length);
    ARCHIVE_FILE &idx = files.idx;
    CONSOLE silent = silent_console();
    pair.analysis = analyse_and_print_index(
        pair.members, idx.fp.get(), pair.wad_length, reading.print_analysis ? console : silent,
        reading.keep_content ? &pair.content : nullptr, reading.converter,
        reading.keep_repairs ? &pair.repairs : nullptr);
    pair.identity = {idx.identity, pair.wad.identity, final_path_component(files.idx_path),
                     final_path_component(files.wad_path)};
    return true;
}
