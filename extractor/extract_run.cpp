#include "extract_run.h"

#include "analysed_pair.h"
#include "archive_files.h"
#include "byte_copy.h"
#include "console.h"
#include "content_hash.h"
#include "idx_analysis.h"
#include "manifest_write.h"
#include "member_extract.h"
#include "member_list.h"
#include "member_names.h"
#include "member_pool.h"
#include "name_charset.h"
#include "platform_files.h"
#include "platform_paths.h"
#include "quillmar_common.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace
{

// The members (their indexes) that options.names choose, in table order
// (all when there are no names), with a warning for every name that
// matches none.  Result: false when some name matched none.
bool choose_members(const MEMBER_TABLE &members, const std::vector<std::string> &names,
                    std::vector<std::uint32_t> &chosen, CONSOLE &console)
{
    // A name that is an output name means that member alone, whatever
    // wildcard characters it holds: A[1].TXT is not also A1.TXT.
    std::vector<std::size_t> literal(names.size());
    std::vector<MEMBER_CHOICE> choices;
    for (std::size_t i = 0; i < names.size(); ++i) {
        choices.push_back(member_choice(names[i]));
        literal[i] = choices[i].storable ? find_member(members, choices[i].name) : NO_MEMBER;
    }
    std::vector<bool> matched(names.size(), false);
    chosen.reserve(names.empty() ? member_count(members) : 0);
    for (std::size_t index = 0; index < member_count(members); ++index) {
        bool choose = names.empty();
        for (std::size_t i = 0; i < names.size(); ++i) {
            const bool matches = literal[i] != NO_MEMBER
                                     ? literal[i] == index
                                     : member_name_matches(choices[i], member_name(members, index));
            if (matches) {
                matched[i] = true;
                choose = true;
            }
        }
        if (choose)
            chosen.push_back(static_cast<std::uint32_t>(index));
    }
    bool all_matched = true;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!matched[i]) {
            console_warn(console, "No member matches %s.\n",
                         console_name(shown_path(names[i])).c_str());
            all_matched = false;
        }
    }
    return all_matched;
}

// What became of the members a run wrote: those written under another name
// than their own (by entry number), and those whose name an older file kept
// (by table index).
struct MEMBER_FILES {
    std::unordered_map<std::size_t, std::string> written_names;
    std::vector<std::uint32_t> kept;
};

// Notes in files where a member went, and reports it.  Result: true when
// it was done; failed is set when it failed (a kept file is no failure).
bool note_and_report(const EXTRACT_ITEMINFO &item, std::uint32_t index,
                     const MEMBER_OUTCOME &outcome, MEMBER_FILES &files, bool &failed,
                     CONSOLE &console)
{
    if (outcome.written_name != item.filename)
        files.written_names.emplace(item.entrynum, outcome.written_name);
    if (outcome.result == MEMBER_RESULT::KEPT)
        files.kept.push_back(index);
    const bool done = report_extraction(item.filename, outcome, console);
    if (!done && outcome.result != MEMBER_RESULT::KEPT)
        failed = true;
    progress_advance(console.progress, 0, 1);
    return done;
}

void print_member_line(const EXTRACT_ITEMINFO &item, bool testing, CONSOLE &console)
{
    console_print(console, "%s file %13s, size %7lu ...\n", testing ? "Testing" : "Extracting",
                  console_name(item.filename).c_str(), static_cast<unsigned long>(item.filesize));
}

// Writes the chosen members into files, several at once where that pays
// (see member_pool.h), the text as one after another gives it.  Result:
// how many were written.
std::size_t write_member_files(const MEMBER_TABLE &members,
                               const std::vector<std::uint32_t> &chosen, EXTRACT_CONTEXT &context,
                               MEMBER_FILES &files, bool &failed, CONSOLE &console)
{
    std::size_t done = 0;
    MEMBER_SEQUENCE sequence;
    sequence.count = chosen.size();
    sequence.member = [&](std::size_t position) { return member_at(members, chosen[position]); };
    sequence.size = [&](std::size_t position) {
        return std::uint64_t{member_entries(members)[chosen[position]].filesize};
    };
    sequence.begin = [&](std::size_t, const EXTRACT_ITEMINFO &item) {
        print_member_line(item, false, console);
    };
    sequence.report = [&](std::size_t position, const EXTRACT_ITEMINFO &item,
                          const MEMBER_OUTCOME &outcome) {
        if (note_and_report(item, chosen[position], outcome, files, failed, console))
            ++done;
    };
    extract_in_pool(sequence, context);
    return done;
}

// Writes, sends or tests the chosen members in table order, noting in
// files where they went.
// Result: how many were done; failed is set when one failed (a kept file
// is no failure).
std::size_t process_members(const MEMBER_TABLE &members, const std::vector<std::uint32_t> &chosen,
                            const RUN_OPTIONS &options, EXTRACT_CONTEXT &context,
                            MEMBER_FILES &files, bool &failed, CONSOLE &console)
{
    std::uint64_t total = 0;
    for (const std::uint32_t index : chosen)
        total += member_entries(members)[index].filesize;
    progress_begin(console.progress, options.progress, chosen.size(), total);

    const bool testing = options.action == RUN_ACTION::TEST;
    std::size_t done = 0;
    if (!testing && !options.to_standard_output) {
        done = write_member_files(members, chosen, context, files, failed, console);
    } else {
        for (const std::uint32_t index : chosen) {
            const EXTRACT_ITEMINFO item = member_at(members, index);
            print_member_line(item, testing, console);
            const MEMBER_OUTCOME outcome =
                testing ? test_member(item, context) : copy_member_to(item, 1, context);
            if (outcome.result == MEMBER_RESULT::WRITE_FAILED &&
                console_output_reader_gone(console, outcome.failure.error))
                break;
            if (note_and_report(item, index, outcome, files, failed, console))
                ++done;
        }
    }
    progress_erase(console.progress);
    return done;
}

// True when directory, the members' folder as named, is one that Windows
// can make (see path_names_usable): asked before the pair is analysed.
// Result: false after the message.
bool output_folder_usable(const std::string &directory, CONSOLE &console)
{
    std::string reason;
    if (path_names_usable(directory, reason))
        return true;
    console_failure(console, file_failure(FILE_STEP::CREATE_FOLDER, directory, reason));
    return false;
}

// Makes the members' folder, directory as named (when not the current
// one), reached as folder.  Result: false after the message.
bool make_output_folder(const std::string &directory, const std::string &folder, CONSOLE &console)
{
    if (directory.empty() || make_directories(folder))
        return true;
    console_failure(console, file_failure(FILE_STEP::CREATE_FOLDER, directory, errno));
    return false;
}

// The folder that the file path is in, or the folder as named, as a path
// that names it ("." for the current one).
std::string folder_of(const std::string &path)
{
    return folder_named(folder_of_path(path));
}

// True when the file path would go into another folder than folder (as
// far as the system tells).
bool goes_elsewhere(const std::string &path, const std::string &folder)
{
    FILE_IDENTITY there;
    FILE_IDENTITY members;
    return identity_of_name(folder_of(path), there) &&
           identity_of_name(folder_of(path_in_folder(folder, "")), members) && there != members;
}

// True when file_fd holds exactly the size bytes at offset of wad_fd.
bool same_bytes_as_member(int file_fd, int wad_fd, std::uint64_t offset, std::uint64_t size)
{
    std::vector<unsigned char> chunk;
    CONTENT_HASHES in_file;
    CONTENT_HASHES in_archive;
    unsigned char after = 0;
    return hash_file_range(file_fd, 0, size, chunk, in_file) == COPY_RESULT::COPIED &&
           read_at(file_fd, &after, 1, size) == 0 &&
           hash_file_range(wad_fd, offset, size, chunk, in_archive) == COPY_RESULT::COPIED &&
           in_file == in_archive;
}

// Warns of every kept file that does not hold its member: the manifest
// gives the member's checksums, so a rebuild would take the file as
// changed.  Result: false when there is one.
bool kept_files_hold_members(const MEMBER_TABLE &members, const std::vector<std::uint32_t> &kept,
                             const EXTRACT_CONTEXT &context, CONSOLE &console)
{
    bool all_hold = true;
    for (const std::uint32_t index : kept) {
        const std::string name = member_name(members, index);
        const int fd = open_regular_file(member_file_path(context.folder, name));
        const MEMBER_ENTRY &entry = member_entries(members)[index];
        if (fd < 0 || !same_bytes_as_member(fd, context.wad_fd, entry.startoff, entry.filesize)) {
            console_warn(console,
                         "Kept file %s is not member %zu: pairpack --from-manifest will take it "
                         "as changed.\n",
                         console_name(name).c_str(), static_cast<std::size_t>(entry.entrynum));
            all_hold = false;
        }
        if (fd >= 0)
            (void)close_descriptor(fd); // only read: a close has nothing to report
    }
    return all_hold;
}

// The checksums of the data file that a run prints or writes, computed
// beside its work: those of the listing (with --hash) first, then the
// manifest's.
struct RUN_HASHES {
    std::vector<DATA_GAP> gaps; // of the manifest
    HASH_PASS_PTR pass;
    std::size_t manifest_first = 0; // the manifest's first range in pass
};

// Starts computing the checksums the run needs: a manifest's only when it
// can be written (the whole index was read).
void start_run_hashes(const ANALYSED_PAIR &pair, const std::vector<std::uint32_t> &chosen,
                      const RUN_OPTIONS &options, int wad_fd, RUN_HASHES &hashes)
{
    std::vector<HASHED_RANGE> ranges;
    if (options.action == RUN_ACTION::LIST && options.hash)
        ranges = member_list_ranges(pair.members, chosen);
    hashes.manifest_first = ranges.size();
    if (!options.manifest.empty() && !pair.analysis.read_failed) {
        hashes.gaps = find_data_gaps(pair.members, pair.wad_length);
        add_manifest_ranges(pair.members, hashes.gaps, pair.wad_length, ranges);
    }
    hashes.pass = start_hash_pass(wad_fd, std::move(ranges), options.threads);
}

// Writes the manifest of the run and, when members went to disk, the
// files of the bytes no member covers.  Result: false after the message.
bool write_run_manifest(const ANALYSED_PAIR &pair, const RUN_OPTIONS &options,
                        const MANIFEST_TARGET &manifest, bool writes_files,
                        EXTRACT_CONTEXT &context, const MEMBER_FILES &files, RUN_HASHES &hashes,
                        CONSOLE &console)
{
    const std::string shown = console_path(options.manifest);
    if (pair.analysis.read_failed) {
        console_failure(console, file_failure(FILE_STEP::WRITE_MANIFEST, options.manifest,
                                              "the index could not be read whole"));
        return false;
    }
    std::vector<DATA_GAP> &gaps = hashes.gaps;
    bool complete = true;
    if (writes_files) {
        complete = extract_data_gaps(gaps, context, console);
        complete = kept_files_hold_members(pair.members, files.kept, context, console) && complete;
        if (manifest.place == MANIFEST_PLACE::FILE &&
            goes_elsewhere(absolute_path(options.manifest), context.folder))
            console_warn(console,
                         "Manifest %s is not in the folder of the members: pairpack "
                         "--from-manifest reads them beside it.\n",
                         shown.c_str());
    }
    if (manifest.place != MANIFEST_PLACE::STANDARD_OUTPUT &&
        written_by_run_or_archive(manifest.path, context)) {
        console_warn(console,
                     "Can't write manifest %s over the archive or a file this run wrote.\n",
                     shown.c_str());
        return false;
    }
    const MANIFEST_SOURCE source{&pair.content,   &pair.members,     &files.written_names, &gaps,
                                 pair.wad_length, hashes.pass.get(), hashes.manifest_first};
    if (!write_manifest(manifest, source, console))
        return false;
    console_print(console, "Manifest %s written, %zu records, %zu gaps.\n", shown.c_str(),
                  analysed_record_count(pair.content), gaps.size());
    return complete;
}

} // namespace

bool run_complete(const RUN_OUTCOME &outcome)
{
    return outcome.stopped == RUN_STOP::NONE && !outcome.names_unmatched &&
           !outcome.members_failed && !outcome.manifest_failed && !outcome.folder_moved &&
           outcome.index_complete;
}

int run_exit_status(const RUN_OUTCOME &outcome, bool strict)
{
    if (outcome.stopped != RUN_STOP::NONE)
        return EXIT_NOT_STARTED;
    if (!run_complete(outcome))
        return EXIT_INCOMPLETE;
    return strict && outcome.repaired != 0 ? EXIT_REPAIRED : EXIT_EXTRACTED;
}

int combined_exit_status(int first, int second)
{
    for (const int status : {EXIT_NOT_STARTED, EXIT_INCOMPLETE, EXIT_REPAIRED}) {
        if (first == status || second == status)
            return status;
    }
    return std::max(first, second);
}

RUN_OUTCOME run_pair(const std::string &base_name, const RUN_OPTIONS &options, CONSOLE &console)
{
    RUN_OUTCOME outcome;
    NAME_CONVERTER converter;
    if (!options.name_charset.empty() &&
        !open_name_converter(converter, options.name_charset, console)) {
        outcome.stopped = RUN_STOP::NAME_CHARSET;
        return outcome;
    }
    const bool writes_files = options.action == RUN_ACTION::EXTRACT && !options.to_standard_output;
    if (writes_files && !output_folder_usable(options.directory, console)) {
        outcome.stopped = RUN_STOP::FOLDER;
        return outcome;
    }
    // Decided once: the name means what it meant at the start of the run.
    MANIFEST_TARGET manifest;
    const bool with_manifest = !options.manifest.empty();
    if (with_manifest && !choose_manifest_target(options.manifest, manifest, console)) {
        outcome.stopped = RUN_STOP::MANIFEST;
        return outcome;
    }
    ANALYSED_PAIR pair;
    PAIR_READING reading;
    reading.keep_content = with_manifest;
    reading.converter = options.name_charset.empty() ? nullptr : &converter;
    if (!open_and_analyse(base_name, reading, pair, console)) {
        outcome.stopped = RUN_STOP::PAIR_UNUSABLE;
        return outcome;
    }
    outcome.index_complete = !pair.analysis.read_failed;
    outcome.repaired = pair.analysis.repaired;
    if (!options.name_charset.empty())
        convert_member_names(pair.members, converter, console);
    std::vector<std::uint32_t> chosen;
    outcome.names_unmatched = !choose_members(pair.members, options.names, chosen, console);

    EXTRACT_CONTEXT context;
    const std::string folder =
        options.directory_reached_as.empty() ? options.directory : options.directory_reached_as;
    context.folder = folder;
    HELD_FOLDER held;
    context.wad_fd = fileno(pair.wad.fp.get());
    context.archive = pair.identity;
    context.table = &pair.members;
    context.settings.keep_old_files = options.keep_old_files;
    context.progress = &console.progress;
    choose_copy_threads(options.threads, pair.wad_length, context);
    MEMBER_FILES files;
    RUN_HASHES hashes;
    start_run_hashes(pair, chosen, options, context.wad_fd, hashes);
    if (options.action == RUN_ACTION::LIST) {
        outcome.members_failed = !print_member_list(pair.members, chosen, console,
                                                    options.hash ? hashes.pass.get() : nullptr);
    } else {
        if (writes_files && !make_output_folder(options.directory, context.folder, console)) {
            outcome.stopped = RUN_STOP::FOLDER;
            return outcome;
        }
        // Renamed away meanwhile, or its name given to a link to another
        // folder, it still gets every file and loses every temporary one.
        if (writes_files && hold_folder(folder, held))
            context.folder = held.reached;
        const std::size_t done = process_members(pair.members, chosen, options, context, files,
                                                 outcome.members_failed, console);
        console_print(console, "Done, %zu files %s.\n", done,
                      options.action == RUN_ACTION::TEST ? "tested" : "extracted");
    }
    outcome.manifest_failed =
        with_manifest &&
        !write_run_manifest(pair, options, manifest, writes_files, context, files, hashes, console);
    if (std::string now; held_folder_moved(held, folder, now)) {
        const std::string shown = console_path(options.directory);
        if (now.empty())
            console_warn(console, "Folder %s was removed during the run.\n", shown.c_str());
        else
            console_warn(console, "Folder %s was moved during the run: its files are in %s.\n",
                         shown.c_str(), console_path(now).c_str());
        outcome.folder_moved = true;
    }
    return outcome;
}
