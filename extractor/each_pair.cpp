#include "each_pair.h"

#include "archive_files.h"
#include "interrupt_cleanup.h"
#include "member_extract.h"
#include "member_names.h"
#include "pair_discovery.h"
#include "platform_paths.h"
#include "platform_threads.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <new>

namespace
{

// Pairs side by side each copy one member at a time, so that each has one
// file in progress at most: all fit in the interrupts' registry.
static_assert(MOST_THREADS <= std::size_t{MAX_FILES_IN_PROGRESS});

// True when base_name (stripped of its suffix) is a pair's, as far as its
// index tells: an index of that name is there, usable or not.
bool names_a_pair(const std::string &base_name)
{
    const ARCHIVE_FILE idx = open_archive_file(base_name, ".IDX", ".idx");
    return idx.fp || idx.error != ENOENT;
}

// Adds the pairs of folder (and its subfolders) to pairs.  Result: false
// after the warning when it holds none, or cannot be read whole.
bool add_folder_pairs(const std::string &folder, std::vector<EACH_PAIR> &pairs, CONSOLE &console)
{
    const PAIR_SCAN scan = find_pairs(folder, true);
    const bool all_read = warn_unlisted_folders(console, folder, scan);
    // Pairs and lone indexes in the order of their names.
    std::vector<EACH_PAIR> found;
    for (const FOUND_PAIR &pair : scan.pairs)
        found.push_back({found_path(folder, pair.base_name), pair.base_name});
    for (const std::string &index : scan.lone_indexes) {
        std::string base;
        (void)strip_archive_suffix(index, base);
        found.push_back({found_path(folder, base), base});
    }
    std::sort(found.begin(), found.end(),
              [](const EACH_PAIR &a, const EACH_PAIR &b) { return a.name < b.name; });
    if (found.empty() && scan.error == 0)
        console_warn(console, "No pair in folder %s.\n", console_path(folder).c_str());
    pairs.insert(pairs.end(), found.begin(), found.end());
    return all_read && !found.empty();
}

// The key by which two pair names name one folder.
std::string folder_key(const std::string &name)
{
    return member_name_key(name);
}

// True when the folder of key inner is inside that of key outer.
bool inside(const std::string &outer, const std::string &inner)
{
    return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
           inner[outer.size()] == '/';
}

// What a pair leaves: its exit status and its text, until it is printed.
struct PAIR_RESULT {
    CONSOLE_HELD text;
    int status = EXIT_EXTRACTED;
    bool out_of_memory = false;
    bool done = false; // guarded by the run's signal
};

// The options of pair's run.
RUN_OPTIONS pair_options(const EACH_PAIR &pair, const RUN_OPTIONS &options)
{
    RUN_OPTIONS own = options;
    own.directory = found_path(options.directory, pair.name);
    if (!options.directory_reached_as.empty())
        own.directory_reached_as = found_path(options.directory_reached_as, pair.name);
    if (!options.manifest.empty())
        own.manifest = found_path(options.manifest, pair.name) + ".manifest";
    return own;
}

// Runs options over pair on console, headed by the line naming it.
int run_one(const EACH_PAIR &pair, const RUN_OPTIONS &options, CONSOLE &console)
{
    const std::string header = "Pair " + console_path(pair.base_name) + ":\n";
    if (options.action == RUN_ACTION::LIST)
        console_data(console, "%s", header.c_str());
    else
        console_print(console, "%s", header.c_str());
    const RUN_OPTIONS own = pair_options(pair, options);
    const std::string manifest_folder = folder_named(folder_of_path(own.manifest));
    if (!own.manifest.empty() && !make_directories(manifest_folder)) {
        console_failure(console, file_failure(FILE_STEP::CREATE_FOLDER, manifest_folder, errno));
        return EXIT_NOT_STARTED;
    }
    return run_exit_status(run_pair(pair.base_name, own, console), options.strict);
}

// Runs options over pair into result, its text held back.
void run_held(const EACH_PAIR &pair, const RUN_OPTIONS &options, const CONSOLE &like,
              PAIR_RESULT &result)
{
    try {
        CONSOLE console = console_holding(result.text, like);
        result.status = run_one(pair, options, console);
    } catch (const std::bad_alloc &) {
        result.out_of_memory = true;
    }
}

// Prints result's text on console: quiet, its header goes with its
// warnings, if there are any (the header is its first piece, a PRINT
// one, but for a listing).
void print_result(CONSOLE &console, PAIR_RESULT &result, const std::string &header)
{
    if (console.quiet && !result.text.empty() && result.text.front().kind == CONSOLE_KIND::WARN)
        console_warn(console, "%s", header.c_str());
    console_print_held(console, result.text);
    CONSOLE_HELD().swap(result.text);
}

// The pairs that go side by side: as many as asked or else, one when reads
// of any data file that can be opened would only seek, else one per usable
// processor.  Not MOST_COPY_THREADS at most, as members: each pair creates
// its files in a folder of its own, which goes faster with every processor.
std::size_t pairs_at_once(const std::vector<EACH_PAIR> &pairs, const RUN_OPTIONS &options)
{
    unsigned at_once = options.threads;
    if (at_once == 0) {
        at_once = std::min(usable_processor_count(), MOST_THREADS);
        for (const EACH_PAIR &pair : pairs) {
            const ARCHIVE_FILE wad = open_archive_file(pair.base_name, ".WAD", ".wad");
            const std::int64_t length = wad.fp ? file_length_opened(wad.fp.get()) : -1;
            if (length >= 0 &&
                reads_only_seek(fileno(wad.fp.get()), static_cast<std::uint64_t>(length))) {
                at_once = 1;
                break;
            }
        }
    }
    return std::min<std::size_t>(at_once, pairs.size());
}

} // namespace

bool find_each_pair(const std::vector<std::string> &operands, std::vector<EACH_PAIR> &pairs,
                    CONSOLE &console)
{
    bool all_found = true;
    for (const std::string &operand : operands) {
        std::string base;
        const bool suffixed = strip_archive_suffix(operand, base);
        if (!suffixed)
            base = operand;
        if (!suffixed && !names_a_pair(base) && path_kind(operand) == PATH_KIND::DIRECTORY)
            all_found = add_folder_pairs(operand, pairs, console) && all_found;
        else
            pairs.push_back({base, final_path_component(base)});
    }
    return all_found;
}

bool each_pair_apart(const std::vector<EACH_PAIR> &pairs, bool writes_files,
                     const RUN_OPTIONS &options, CONSOLE &console)
{
    const bool with_manifest = !options.manifest.empty();
    if (!writes_files && !with_manifest)
        return true;
    for (const EACH_PAIR &pair : pairs) {
        // A pair named . or .. (..IDX): its folder is the one above it.
        const std::string last = final_path_component(pair.name);
        if (writes_files && (last == "." || last == "..")) {
            console_warn(console, "Pair %s would go into %s, no folder of its own.\n",
                         console_path(pair.base_name).c_str(), console_path(pair.name).c_str());
            return false;
        }
    }
    std::vector<std::string> keys;
    keys.reserve(pairs.size());
    for (const EACH_PAIR &pair : pairs)
        keys.push_back(folder_key(pair.name));
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        for (std::size_t j = i + 1; j < pairs.size(); ++j) {
            if (keys[i] == keys[j]) {
                console_warn(console, "Pairs %s and %s would both go into %s.\n",
                             console_path(pairs[i].base_name).c_str(),
                             console_path(pairs[j].base_name).c_str(),
                             console_path(pairs[i].name).c_str());
                return false;
            }
            const bool j_inside = inside(keys[i], keys[j]);
            if (writes_files && (j_inside || inside(keys[j], keys[i]))) {
                const EACH_PAIR &outer = pairs[j_inside ? i : j];
                const EACH_PAIR &inner = pairs[j_inside ? j : i];
                console_warn(console, "Pair %s would go into the folder of pair %s, %s.\n",
                             console_path(inner.base_name).c_str(),
                             console_path(outer.base_name).c_str(),
                             console_path(outer.name).c_str());
                return false;
            }
        }
    }
    if (!writes_files || !with_manifest)
        return true;
    // A manifest where another pair's folder goes (--manifest=out -C out
    // over pairs X and X.manifest).
    std::vector<std::string> folders;
    folders.reserve(pairs.size());
    for (const EACH_PAIR &pair : pairs)
        folders.push_back(folder_key(pair_options(pair, options).directory));
    for (const EACH_PAIR &pair : pairs) {
        const std::string manifest = pair_options(pair, options).manifest;
        const std::string key = folder_key(manifest);
        for (std::size_t j = 0; j < pairs.size(); ++j) {
            if (folders[j] == key || inside(key, folders[j])) {
                console_warn(console, "Manifest %s of pair %s would be in the way of pair %s.\n",
                             console_path(manifest).c_str(), console_path(pair.base_name).c_str(),
                             console_path(pairs[j].base_name).c_str());
                return false;
            }
        }
    }
    return true;
}

int run_each_pair(const std::vector<EACH_PAIR> &pairs, const RUN_OPTIONS &options, CONSOLE &console)
{
    const std::size_t at_once = pairs_at_once(pairs, options);
    int status = EXIT_EXTRACTED;
    if (at_once <= 1 && !console.quiet) {
        for (const EACH_PAIR &pair : pairs)
            status = combined_exit_status(status, run_one(pair, options, console));
        return status;
    }
    RUN_OPTIONS side_by_side = options;
    if (at_once > 1) {
        side_by_side.threads = 1;
        side_by_side.progress = PROGRESS_MODE::NEVER;
    }
    std::vector<PAIR_RESULT> results(pairs.size());
    std::atomic<std::size_t> next{0};
    const THREAD_SIGNAL_PTR done = new_thread_signal();
    std::size_t printed = 0;
    // On the calling thread alone: prints the results done, in order, and
    // with wait those still to come too.
    const auto print_done = [&](bool wait) {
        while (printed < pairs.size()) {
            {
                const SIGNAL_LOCKED locked(*done);
                while (wait && !results[printed].done)
                    wait_for_signal(*done);
                if (!results[printed].done)
                    return;
            }
            print_result(console, results[printed],
                         "Pair " + console_path(pairs[printed].base_name) + ":\n");
            ++printed;
        }
    };
    bool printing_failed = false; // out of memory
    run_in_parallel(at_once, [&](std::size_t task) {
        for (std::size_t i = 0; (i = next.fetch_add(1)) < pairs.size();) {
            run_held(pairs[i], side_by_side, console, results[i]);
            {
                const SIGNAL_LOCKED locked(*done);
                results[i].done = true;
                wake_waiters(*done);
            }
            if (task == 0 && !printing_failed) {
                try {
                    print_done(false);
                } catch (const std::bad_alloc &) {
                    printing_failed = true;
                }
            }
        }
        if (task == 0 && !printing_failed) {
            try {
                print_done(true);
            } catch (const std::bad_alloc &) {
                printing_failed = true;
            }
        }
    });
    if (printing_failed)
        throw std::bad_alloc();
    for (const PAIR_RESULT &result : results) {
        if (result.out_of_memory)
            throw std::bad_alloc();
        status = combined_exit_status(status, result.status);
    }
    return status;
}
