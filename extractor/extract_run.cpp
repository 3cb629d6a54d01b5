#include "extract_run.h"

#include "archive_files.h"
#include "console.h"
#include "idx_analysis.h"
#include "member_extract.h"
#include "member_list.h"
#include "member_names.h"
#include "platform.h"
#include "quillmar_common.h"

#include <cerrno>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace
{

// An archive pair opened, with its index analysed and closed.
struct ANALYSED_PAIR {
    ARCHIVE_FILE wad;
    ARCHIVE_IDENTITY identity;
    std::vector<EXTRACT_ITEMINFO> iteminfo;
    std::size_t repaired = 0;    // records repaired or dropped
    bool index_complete = false; // false: reading stopped at an error
};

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

// Opens base_name's .IDX and .WAD and analyses the index, reporting on
// the console.  Result: false when a file of the pair cannot be used (the
// message is printed; the analysis did not run).
bool open_and_analyse(std::string base_name, ANALYSED_PAIR &pair, CONSOLE &console)
{
    std::string idx_path;
    std::string wad_path;
    ARCHIVE_FILE idx = open_index(base_name, idx_path);
    const std::string shown = console_name(shown_path(base_name));
    if (!idx.fp) {
        console_warn(console, "Can't open IDX file %s.IDX.\n", shown.c_str());
        return false;
    }
    pair.iteminfo.reserve(MAX_ITEMS);

    pair.wad = open_archive_file(base_name, ".WAD", ".wad", &wad_path);
    const std::int64_t wadfile_length = file_length_opened(pair.wad.fp.get());
    if (wadfile_length < 0) {
        console_warn(console, "Can't open WAD file %s.WAD.\n", shown.c_str());
        return false;
    }

    get_idxitempositions(pair.iteminfo, idx.fp.get(), static_cast<std::uint64_t>(wadfile_length),
                         console, &pair.repaired);
    pair.index_complete = std::ferror(idx.fp.get()) == 0;
    pair.identity = {idx.identity, pair.wad.identity, final_path_component(idx_path),
                     final_path_component(wad_path)};
    return true;
}

// The members that options.names choose, in table order (all when there
// are no names), with a warning for every name that matches none.
// Result: false when some name matched none.
bool choose_members(const std::vector<EXTRACT_ITEMINFO> &iteminfo,
                    const std::vector<std::string> &names,
                    std::vector<const EXTRACT_ITEMINFO *> &chosen, CONSOLE &console)
{
    // A name that is an output name means that member alone, whatever
    // wildcard characters it holds: A[1].TXT is not also A1.TXT.
    std::unordered_set<std::string> output_keys;
    for (const EXTRACT_ITEMINFO &item : iteminfo)
        output_keys.insert(member_name_key(item.filename));
    std::vector<bool> literal(names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        literal[i] = output_keys.count(member_name_key(names[i])) != 0;
    std::vector<bool> matched(names.size(), false);
    for (const EXTRACT_ITEMINFO &item : iteminfo) {
        bool choose = names.empty();
        for (std::size_t i = 0; i < names.size(); ++i) {
            const bool matches = literal[i]
                                     ? member_name_key(names[i]) == member_name_key(item.filename)
                                     : member_name_matches(names[i], item.filename);
            if (matches) {
                matched[i] = true;
                choose = true;
            }
        }
        if (choose)
            chosen.push_back(&item);
    }
    bool all_matched = true;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!matched[i]) {
            console_warn(console, "No member matches %s.\n", console_name(names[i]).c_str());
            all_matched = false;
        }
    }
    return all_matched;
}

// The system's text for a failure: "unexpected end of the data file" for
// a data file that ends too soon.
std::string reason_of(const MEMBER_OUTCOME &outcome)
{
    if (outcome.result == MEMBER_RESULT::READ_ENDED)
        return "unexpected end of the data file";
    return std::strerror(outcome.error);
}

// Reports how a member went.  Result: true when it was done.
bool report_member(const EXTRACT_ITEMINFO &item, const MEMBER_OUTCOME &outcome, CONSOLE &console)
{
    const std::string shown = console_name(item.filename);
    const std::string shown_written = console_name(outcome.written_name);
    if (outcome.written_name != item.filename)
        console_warn(console,
                     "Name %s is taken on this disk by an earlier member, writing %s instead.\n",
                     shown.c_str(), shown_written.c_str());
    switch (outcome.result) {
    case MEMBER_RESULT::WRITTEN:
        return true;
    case MEMBER_RESULT::READ_FAILED:
    case MEMBER_RESULT::READ_ENDED:
        console_warn(console, "Can't read file %s: %s.\n", shown_written.c_str(),
                     reason_of(outcome).c_str());
        return false;
    case MEMBER_RESULT::WRITE_FAILED:
        console_warn(console, "Can't write file %s: %s.\n", shown_written.c_str(),
                     reason_of(outcome).c_str());
        return false;
    case MEMBER_RESULT::OVER_ARCHIVE:
        // Users extract in the folder that holds the pair: this member
        // would replace the archive being read.
        console_warn(console, "Can't write file %s over the archive.\n", shown.c_str());
        return false;
    case MEMBER_RESULT::KEPT:
        console_warn(console, "Kept existing file %s.\n", shown_written.c_str());
        return false;
    }
    return false;
}

// Writes, sends or tests the chosen members in table order.  Result: how
// many were done; failed is set when one failed (a kept file is no
// failure).
std::size_t process_members(const ANALYSED_PAIR &pair,
                            const std::vector<const EXTRACT_ITEMINFO *> &chosen,
                            const RUN_OPTIONS &options, bool &failed, CONSOLE &console)
{
    EXTRACT_CONTEXT context;
    context.wad_fd = fileno(pair.wad.fp.get());
    context.archive = pair.identity;
    context.iteminfo = &pair.iteminfo;
    context.keep_old_files = options.keep_old_files;
    context.progress = &console.progress;
    std::uint64_t total = 0;
    for (const EXTRACT_ITEMINFO *item : chosen)
        total += item->filesize;
    progress_begin(console.progress, options.progress, chosen.size(), total);

    const bool testing = options.action == RUN_ACTION::TEST;
    std::size_t done = 0;
    for (const EXTRACT_ITEMINFO *item : chosen) {
        console_print(console, "%s file %13s, size %7lu ...\n", testing ? "Testing" : "Extracting",
                      console_name(item->filename).c_str(),
                      static_cast<unsigned long>(item->filesize));
        const MEMBER_OUTCOME outcome = testing ? test_member(*item, context)
                                       : options.to_standard_output
                                           ? copy_member_to(*item, 1, context)
                                           : extract_member(*item, context);
        if (report_member(*item, outcome, console))
            ++done;
        else if (outcome.result != MEMBER_RESULT::KEPT)
            failed = true;
        progress_advance(console.progress, 0, 1);
    }
    progress_erase(console.progress);
    return done;
}

// Makes directory the current one for the members.  Result: false after
// the message.
bool enter_directory(const std::string &directory, CONSOLE &console)
{
    if (directory.empty())
        return true;
    if (make_directories(directory) && change_directory(directory))
        return true;
    console_warn(console, "Can't create folder %s: %s.\n",
                 console_name(shown_path(directory)).c_str(), std::strerror(errno));
    return false;
}

} // namespace

int run_pair(const std::string &base_name, const RUN_OPTIONS &options, CONSOLE &console)
{
    ANALYSED_PAIR pair;
    if (!open_and_analyse(base_name, pair, console))
        return EXIT_NOT_STARTED;
    std::vector<const EXTRACT_ITEMINFO *> chosen;
    bool failed = !choose_members(pair.iteminfo, options.names, chosen, console);

    if (options.action == RUN_ACTION::LIST) {
        print_member_list(chosen, console);
    } else {
        const bool writes_files =
            options.action == RUN_ACTION::EXTRACT && !options.to_standard_output;
        if (writes_files && !enter_directory(options.directory, console))
            return EXIT_NOT_STARTED;
        const std::size_t done = process_members(pair, chosen, options, failed, console);
        console_print(console, "Done, %zu files %s.\n", done,
                      options.action == RUN_ACTION::TEST ? "tested" : "extracted");
    }
    if (failed || !pair.index_complete)
        return EXIT_INCOMPLETE;
    return options.strict && pair.repaired != 0 ? EXIT_REPAIRED : EXIT_EXTRACTED;
}
