#include "analysed_pair.h"

#include "member_names.h"
#include "pair_journal.h"
#include "platform.h"
#include "quillmar_common.h"

namespace
{

// Opens the pair's index: base_name's, or that of base_name without a
// suffix people type.  Result: fp null when neither opens; base_name is
// then the name to report.
ARCHIVE_FILE open_index(std::string &base_name, std::string &path)
{
    ARCHIVE_FILE idx = open_archive_file(base_name, ".IDX", ".idx", &path);
    std::string stripped;
    if (!idx.fp && strip_archive_suffix(base_name, stripped)) {
        base_name = stripped;
        idx = open_archive_file(base_name, ".IDX", ".idx", &path);
    }
    return idx;
}

// How often a pair being replaced is opened again before it is given up.
constexpr int MAX_JOURNAL_READS = 3;

} // namespace

bool open_and_analyse(std::string base_name, bool keep_content, ANALYSED_PAIR &pair,
                      CONSOLE &console, NAME_CONVERTER *converter)
{
    std::string idx_path;
    std::string wad_path;
    ARCHIVE_FILE idx = open_index(base_name, idx_path);
    const std::string shown = console_path(base_name);
    // A new pair's index may still be under a temporary name alone.
    if (!idx.fp)
        idx_path = base_name + ".IDX";
    pair.wad = open_archive_file(base_name, ".WAD", ".wad", &wad_path);
    // A commit that is not finished: the new pair is where its journal
    // says, never the older index beside the newer data file.  What is
    // opened there must be what the journal describes: a writer may finish
    // the commit meanwhile and make temporary files of those names anew.
    PAIR_JOURNAL journal;
    PAIR_PATHS paths;
    const std::string journal_idx_path = idx_path;
    for (int attempt = 0;
         check_pair_journal(journal_idx_path, journal, paths, console) == JOURNAL_STATE::PENDING;
         ++attempt) {
        if (attempt == 0)
            console_warn(console, "A change of this pair is not finished; reading it as %s says.\n",
                         console_path(pair_journal_path(idx_path)).c_str());
        idx_path = paths.idx_path;
        wad_path = paths.wad_path;
        idx = open_archive_file(idx_path, "", "");
        pair.wad = open_archive_file(wad_path, "", "");
        if (idx.fp && pair.wad.fp &&
            files_are_journal_pair(fileno(idx.fp.get()), fileno(pair.wad.fp.get()), journal))
            break;
        if (attempt == MAX_JOURNAL_READS) {
            warn_unopened(console, "IDX", shown + ".IDX", "it is being replaced");
            return false;
        }
    }
    if (!idx.fp) {
        warn_unopened(console, "IDX", shown + ".IDX");
        return false;
    }
    const std::int64_t wadfile_length = file_length_opened(pair.wad.fp.get());
    if (wadfile_length < 0) {
        warn_unopened(console, "WAD", shown + ".WAD");
        return false;
    }

    pair.wad_length = static_cast<std::uint64_t>(wadfile_length);
    get_idxitempositions(pair.members, idx.fp.get(), pair.wad_length, console, &pair.repaired,
                         keep_content ? &pair.content : nullptr, converter);
    pair.index_complete = std::ferror(idx.fp.get()) == 0;
    pair.identity = {idx.identity, pair.wad.identity, final_path_component(idx_path),
                     final_path_component(wad_path)};
    return true;
}
