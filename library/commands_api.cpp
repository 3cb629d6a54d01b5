// The C interface's commands: what pairrip and pairpack do to a pair, run
// through their own functions, their console text kept in memory and
// their statuses made from what the functions return.
#include "library_support.h"

#include "extract_run.h"
#include "manifest_format.h"
#include "manifest_rebuild.h"
#include "member_names.h"
#include "name_charset.h"
#include "pack_base_name.h"
#include "pack_inputs.h"
#include "pack_run.h"
#include "pack_update.h"
#include "pair_discovery.h"
#include "platform_paths.h"
#include "platform_threads.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace
{

// The size of pairrip_extract_options in version 2.0, the smallest that a
// caller can pass: fields added later are at its end.
constexpr std::size_t EXTRACT_OPTIONS_2_0_SIZE =
    offsetof(pairrip_extract_options, threads) + sizeof(unsigned);

// The status of an extraction that went as outcome, with options.
pairrip_status extraction_status(const RUN_OUTCOME &outcome, const RUN_OPTIONS &options)
{
    switch (outcome.stopped) {
    case RUN_STOP::NAME_CHARSET:
        return PAIRRIP_ERROR_ARGUMENT;
    case RUN_STOP::PAIR_UNUSABLE:
    case RUN_STOP::FOLDER:
    case RUN_STOP::MANIFEST:
        return PAIRRIP_ERROR_OPEN; // nothing was written
    case RUN_STOP::NONE:
        break;
    }
    if (!run_complete(outcome))
        return PAIRRIP_ERROR_INCOMPLETE;
    return options.strict && outcome.repaired != 0 ? PAIRRIP_ERROR_REPAIRED : PAIRRIP_OK;
}

// The status of a listing that writes a manifest, gone as outcome.
pairrip_status manifest_status(const RUN_OUTCOME &outcome, const RUN_OPTIONS &)
{
    if (outcome.stopped != RUN_STOP::NONE)
        return PAIRRIP_ERROR_OPEN;
    return run_complete(outcome) ? PAIRRIP_OK : PAIRRIP_ERROR_FAILED;
}

// True when names can be read in charset, an extraction's name_charset,
// as pairrip checks --name-charset=CP; else the refusal goes to archive's
// message and to report.
bool name_charset_usable(pairrip_archive &archive, const std::string &charset,
                         pairrip_report *report)
{
    KEPT_CONSOLE kept;
    NAME_CONVERTER converter;
    if (const std::string refusal = name_charset_refusal(charset); !refusal.empty())
        console_warn(kept.console, "%s", refusal.c_str());
    else if (open_name_converter(converter, charset, kept.console))
        return true;
    set_message(archive, kept.text.notes);
    if (!fill_report(report, kept))
        throw std::bad_alloc();
    return false;
}

// Runs pairrip on archive's pair with options, its folder (the current
// directory when none is named) reached by its absolute path, as it is at
// the call.  The current directory stays as it is.  Result: status_of the
// run's outcome.
pairrip_status run_pairrip(pairrip_archive &archive, RUN_OPTIONS options, pairrip_report *report,
                           pairrip_status (*status_of)(const RUN_OUTCOME &, const RUN_OPTIONS &))
{
    options.directory_reached_as =
        absolute_path(options.directory.empty() ? "." : options.directory);
    KEPT_CONSOLE kept;
    RUN_OUTCOME outcome;
    {
        // The files being created are registered process-wide for
        // interrupts (interrupt_cleanup.h), one writer at a time.
        const EXCLUSIVE_HOLD hold(path_work_lock());
        outcome = run_pair(archive.base_name, options, kept.console);
    }
    const pairrip_status status = status_of(outcome, options);
    if (status != PAIRRIP_OK)
        set_message(archive, kept.text.notes);
    if (!fill_report(report, kept))
        return PAIRRIP_ERROR_MEMORY;
    return status;
}

// The strings of a C array of count strings.  Result: false when one is
// null.
bool strings_of(const char *const *strings, std::size_t count, std::vector<std::string> &out)
{
    // A null array is accepted when count is 0, as an empty list.
    if (count > 0 && !strings)
        return false;
    for (std::size_t i = 0; i < count; ++i) {
        if (!strings[i])
            return false;
        out.emplace_back(strings[i]);
    }
    return true;
}

// The status of a pack, update, compact or rebuild of that result
// (PACK_DONE or PACK_FAILED), report filled from kept.
pairrip_status pack_status(int result, const KEPT_CONSOLE &kept, pairrip_report *report)
{
    if (!fill_report(report, kept))
        return PAIRRIP_ERROR_MEMORY;
    return result == PACK_DONE ? PAIRRIP_OK : PAIRRIP_ERROR_FAILED;
}

// Runs write (a pairpack command over base_name) on archive's pair with
// its files closed, then analyses the pair again.
template <typename WRITE>
pairrip_status rewrite_pair(pairrip_archive &archive, const char *verb, pairrip_report *report,
                            WRITE &&write)
{
    KEPT_CONSOLE kept;
    KEPT_CONSOLE analysis;
    int result = PACK_FAILED;
    bool reopened = false;
    {
        const EXCLUSIVE_HOLD hold(path_work_lock());
        const EXCLUSIVE_HOLD exclusive(*archive.view_lock);
        // Closed first: Windows replaces no file that is open.
        archive.view = ARCHIVE_VIEW{};
        std::string base_name;
        if (pair_base_name(archive.base_name, verb, base_name, kept.console))
            result = write(base_name, kept.console);
        reopened = analyse_into(archive.base_name, archive.view, analysis);
    }
    if (result == PACK_DONE && !reopened) {
        // Written, but not to be read: the report says why, too.
        console_warn(kept.console, "%s", analysis.text.notes.c_str());
    }
    if (result != PACK_DONE || !reopened)
        set_message(archive, kept.text.notes);
    const pairrip_status status = pack_status(result, kept, report);
    return status == PAIRRIP_OK && !reopened ? PAIRRIP_ERROR_OPEN : status;
}

// A copy that the C side frees with std::free (see pairrip_manifest_free).
char *c_string(const std::string &text)
{
    char *copy = c_copy(text);
    if (!copy)
        throw std::bad_alloc();
    return copy;
}

template <typename T> T *c_array(std::size_t count)
{
    // calloc may return null for 0 elements, so at least one is asked for and null means only a
    // lack of memory. The zeroing matters too: a file pointer not yet set is null, which std::free
    // ignores.
    T *array = static_cast<T *>(std::calloc(count == 0 ? 1 : count, sizeof(T)));
    if (!array)
        throw std::bad_alloc();
    return array;
}

// manifest as the C structs (freed by pairrip_manifest_free, also when
// this throws half way).
void give_manifest(const MANIFEST &manifest, pairrip_manifest &out)
{
    // A C array cannot be assigned from the parsed hash, so sha1 starts as zeros and is copied in
    // afterwards.
    out.index = {manifest.index.length, manifest.index.hashes.crc32, {}};
    std::memcpy(out.index.sha1, manifest.index.hashes.sha1.data(), SHA1_SIZE);
    out.data = {manifest.data.length, manifest.data.hashes.crc32, {}};
    std::memcpy(out.data.sha1, manifest.data.hashes.sha1.data(), SHA1_SIZE);
    out.records = c_array<pairrip_manifest_record>(manifest.records.size());
    for (const MANIFEST_RECORD &record : manifest.records) {
        // Counted before it is filled. If c_string throws at index 3, record_count is already 4,
        // and pairrip_manifest_free frees files 0 to 2 and a null.
        pairrip_manifest_record &given = out.records[out.record_count++];
        given.entry = record.entry;
        std::memcpy(given.name_field, record.name_field.data(), IDX_NAME_SIZE);
        given.offset = record.offset;
        given.size = record.size;
        // The flags combine: a record both renamed and truncated gets PAIRRIP_RENAMED and
        // PAIRRIP_CUT, one with none of the three gets 0.
        given.actions = (record.renamed ? PAIRRIP_RENAMED : 0u) |
                        (record.truncated ? PAIRRIP_CUT : 0u) |
                        (record.dropped ? PAIRRIP_DROPPED : 0u);
        given.file = c_string(record.file);
        given.bytes = record.bytes;
        given.crc32 = record.hashes.crc32;
        std::memcpy(given.sha1, record.hashes.sha1.data(), SHA1_SIZE);
    }
    out.tail = c_array<unsigned char>(manifest.tail.size());
    std::memcpy(out.tail, manifest.tail.data(), manifest.tail.size());
    out.tail_length = manifest.tail.size();
    out.gaps = c_array<pairrip_manifest_gap>(manifest.gaps.size());
    for (const MANIFEST_GAP &gap : manifest.gaps) {
        // Counted first for the same reason as the records.
        pairrip_manifest_gap &given = out.gaps[out.gap_count++];
        given.offset = gap.offset;
        given.length = gap.length;
        given.file = c_string(gap.file);
        given.crc32 = gap.hashes.crc32;
        std::memcpy(given.sha1, gap.hashes.sha1.data(), SHA1_SIZE);
    }
}

// The inputs of a C array of count entries.  Result: false when one is
// neither named nor a file, its name holds a NUL, or its bytes are NULL
// with a length.
bool sources_of_entries(const pairrip_entry *entries, std::size_t count,
                        std::vector<PACK_SOURCE> &sources)
{
    if (count > 0 && !entries)
        return false;
    for (std::size_t i = 0; i < count; ++i) {
        const pairrip_entry &entry = entries[i];
        PACK_SOURCE source;
        if (entry.name) {
            if (std::memchr(entry.name, '\0', entry.name_length))
                return false;
            source.name.assign(entry.name, entry.name_length);
            source.named = true;
        } else if (!entry.path) {
            return false;
        }
        if (entry.path) {
            source.path = entry.path;
        } else {
            if (!entry.data && entry.data_length > 0)
                return false;
            // How messages name it: its place among the entries.
            source.path = "memory input " + std::to_string(i + 1);
            source.in_memory = true;
            source.bytes = {static_cast<const unsigned char *>(entry.data), entry.data_length};
        }
        sources.push_back(std::move(source));
    }
    return true;
}

// No entries: refused, as pairpack refuses to pack or update no file;
// verb words the reason in report, and in archive's message when there is
// an archive.
pairrip_status refuse_no_entries(pairrip_archive *archive, const char *verb, pairrip_report *report)
{
    KEPT_CONSOLE kept;
    console_warn(kept.console, "No member to %s.\n", verb);
    if (archive)
        set_message(*archive, kept.text.notes);
    if (!fill_report(report, kept))
        return PAIRRIP_ERROR_MEMORY;
    return PAIRRIP_ERROR_ARGUMENT;
}

// Packs sources into the pair base_name as pairpack does.
pairrip_status pack_sources(const char *base_name, const std::vector<PACK_SOURCE> &sources,
                            pairrip_report *report)
{
    KEPT_CONSOLE kept;
    int result = PACK_FAILED;
    {
        const EXCLUSIVE_HOLD hold(path_work_lock());
        std::string base;
        if (pair_base_name(base_name, "pack", base, kept.console))
            result = pack_pair(base, sources, nullptr, PROGRESS_MODE::NEVER, kept.console);
    }
    return pack_status(result, kept, report);
}

// Updates archive's pair with sources as pairpack -u does.
pairrip_status update_sources(pairrip_archive &archive, const std::vector<PACK_SOURCE> &sources,
                              pairrip_report *report)
{
    return rewrite_pair(
        archive, "update", report, [&](const std::string &base_name, CONSOLE &console) {
            return update_pair(base_name, sources, nullptr, PROGRESS_MODE::NEVER, console);
        });
}

} // namespace

extern "C" {

pairrip_status pairrip_extract(pairrip_archive *archive, const pairrip_extract_options *options,
                               pairrip_report *report)
{
    if (report)
        *report = pairrip_report{};
    if (!archive || (options && options->struct_size < EXTRACT_OPTIONS_2_0_SIZE))
        return argument_refused(archive);
    return guarded([&] {
        RUN_OPTIONS run;
        run.progress = PROGRESS_MODE::NEVER;
        if (options) {
            // The fields the caller knows; any later ones keep their defaults.
            pairrip_extract_options given{};
            std::memcpy(&given, options, std::min(options->struct_size, sizeof given));
            if (!strings_of(given.names, given.name_count, run.names))
                return argument_refused(archive);
            // As pairrip refuses it, before anything is written.
            if (std::find(run.names.begin(), run.names.end(), "") != run.names.end()) {
                KEPT_CONSOLE kept;
                console_warn(kept.console, "%s", EMPTY_NAME_REFUSAL);
                set_message(*archive, kept.text.notes);
                if (!fill_report(report, kept))
                    return PAIRRIP_ERROR_MEMORY;
                return PAIRRIP_ERROR_ARGUMENT;
            }
            run.directory = given.folder ? given.folder : "";
            run.keep_old_files = given.keep_old_files != 0;
            run.strict = given.strict != 0;
            // No file is named "", as pairrip refuses --manifest= too.
            if (given.manifest && !*given.manifest)
                return argument_refused(archive);
            run.manifest = given.manifest ? given.manifest : "";
            if (given.threads > MOST_THREADS)
                return argument_refused(archive);
            run.threads = given.threads;
            if (given.name_charset) {
                run.name_charset = given.name_charset;
                if (!name_charset_usable(*archive, run.name_charset, report))
                    return PAIRRIP_ERROR_ARGUMENT;
            }
        }
        return run_pairrip(*archive, run, report, extraction_status);
    });
}

pairrip_status pairrip_write_manifest(pairrip_archive *archive, const char *manifest_path,
                                      pairrip_report *report)
{
    if (report)
        *report = pairrip_report{};
    if (!archive || !manifest_path || !*manifest_path)
        return argument_refused(archive);
    return guarded([&] {
        RUN_OPTIONS run;
        run.action = RUN_ACTION::LIST;
        run.progress = PROGRESS_MODE::NEVER;
        run.manifest = manifest_path;
        return run_pairrip(*archive, run, report, manifest_status);
    });
}

pairrip_status pairrip_pack(const char *base_name, const char *const *paths, size_t path_count,
                            pairrip_report *report)
{
    if (report)
        *report = pairrip_report{};
    if (!base_name)
        return PAIRRIP_ERROR_ARGUMENT;
    return guarded([&] {
        std::vector<std::string> files;
        if (!strings_of(paths, path_count, files))
            return PAIRRIP_ERROR_ARGUMENT;
        // Packing nothing would replace a pair with an empty one: refused,
        // as pairpack refuses it.
        if (files.empty())
            return refuse_no_entries(nullptr, "pack", report);
        return pack_sources(base_name, sources_of_paths(files), report);
    });
}

pairrip_status pairrip_pack_entries(const char *base_name, const pairrip_entry *entries,
                                    size_t entry_count, pairrip_report *report)
{
    if (report)
        *report = pairrip_report{};
    if (!base_name)
        return PAIRRIP_ERROR_ARGUMENT;
    return guarded([&] {
        std::vector<PACK_SOURCE> sources;
        if (!sources_of_entries(entries, entry_count, sources))
            return PAIRRIP_ERROR_ARGUMENT;
        if (sources.empty())
            return refuse_no_entries(nullptr, "pack", report);
        return pack_sources(base_name, sources, report);
    });
}

pairrip_status pairrip_update(pairrip_archive *archive, const char *const *paths, size_t path_count,
                              pairrip_report *report)
{
    if (report)
        *report = pairrip_report{};
    if (!archive)
        return PAIRRIP_ERROR_ARGUMENT;
    return guarded([&] {
        std::vector<std::string> files;
        if (!strings_of(paths, path_count, files))
            return argument_refused(archive);
        if (files.empty())
            return refuse_no_entries(archive, "update", report);
        return update_sources(*archive, sources_of_paths(files), report);
    });
}

pairrip_status pairrip_update_entries(pairrip_archive *archive, const pairrip_entry *entries,
                                      size_t entry_count, pairrip_report *report)
{
    if (report)
        *report = pairrip_report{};
    if (!archive)
        return PAIRRIP_ERROR_ARGUMENT;
    return guarded([&] {
        std::vector<PACK_SOURCE> sources;
        if (!sources_of_entries(entries, entry_count, sources))
            return argument_refused(archive);
        if (sources.empty())
            return refuse_no_entries(archive, "update", report);
        return update_sources(*archive, sources, report);
    });
}

pairrip_status pairrip_compact(pairrip_archive *archive, pairrip_report *report)
{
    if (report)
        *report = pairrip_report{};
    if (!archive)
        return PAIRRIP_ERROR_ARGUMENT;
    return guarded([&] {
        // Goes through rewrite_pair as an update does, so that the pair's files are closed during
        // the work and the view is made anew.
        return rewrite_pair(*archive, "update", report,
                            [&](const std::string &base_name, CONSOLE &console) {
                                return compact_pair(base_name, PROGRESS_MODE::NEVER, console);
                            });
    });
}

pairrip_status pairrip_rebuild(const char *manifest_path, const char *base_name,
                               pairrip_report *report)
{
    if (report)
        *report = pairrip_report{};
    if (!manifest_path || !base_name)
        return PAIRRIP_ERROR_ARGUMENT;
    return guarded([&] {
        KEPT_CONSOLE kept;
        int result = PACK_FAILED;
        {
            const EXCLUSIVE_HOLD hold(path_work_lock());
            std::string base;
            if (pair_base_name(base_name, "pack", base, kept.console))
                result =
                    rebuild_pair(manifest_path, base, nullptr, PROGRESS_MODE::NEVER, kept.console);
        }
        return pack_status(result, kept, report);
    });
}

pairrip_status pairrip_read_manifest(const char *manifest_path, pairrip_manifest *manifest,
                                     pairrip_report *report)
{
    if (report)
        *report = pairrip_report{};
    if (!manifest_path || !manifest)
        return PAIRRIP_ERROR_ARGUMENT;
    *manifest = pairrip_manifest{};
    return guarded([&] {
        KEPT_CONSOLE kept;
        MANIFEST parsed;
        const bool read = read_manifest(manifest_path, ARCHIVE_IDENTITY{}, parsed, kept.console);
        if (read) {
            try {
                give_manifest(parsed, *manifest);
            } catch (...) {
                pairrip_manifest_free(manifest);
                throw;
            }
        }
        if (!fill_report(report, kept))
            return PAIRRIP_ERROR_MEMORY;
        return read ? PAIRRIP_OK : PAIRRIP_ERROR_FAILED;
    });
}

pairrip_status pairrip_find_pairs(const char *folder, int recursive, pairrip_pair_list *pairs,
                                  pairrip_report *report)
{
    if (report)
        *report = pairrip_report{};
    if (!pairs)
        return PAIRRIP_ERROR_ARGUMENT;
    *pairs = pairrip_pair_list{};
    return guarded([&] {
        const std::string scanned = folder ? folder : "";
        const PAIR_SCAN scan = find_pairs(scanned, recursive != 0);
        try {
            pairs->base_names = c_array<char *>(scan.pairs.size());
            for (const FOUND_PAIR &pair : scan.pairs)
                pairs->base_names[pairs->count++] = c_string(found_path(scanned, pair.base_name));
        } catch (...) {
            pairrip_pair_list_free(pairs);
            throw;
        }
        pairs->error = scan.error;
        KEPT_CONSOLE kept;
        const bool listed = warn_unlisted_folders(kept.console, scanned, scan);
        if (!fill_report(report, kept)) {
            pairrip_pair_list_free(pairs);
            return PAIRRIP_ERROR_MEMORY;
        }
        return listed            ? PAIRRIP_OK
               : scan.error != 0 ? PAIRRIP_ERROR_OPEN
                                 : PAIRRIP_ERROR_INCOMPLETE;
    });
}

void pairrip_pair_list_free(pairrip_pair_list *pairs)
{
    if (!pairs)
        return;
    for (std::size_t i = 0; i < pairs->count; ++i)
        std::free(pairs->base_names[i]);
    std::free(static_cast<void *>(pairs->base_names));
    *pairs = pairrip_pair_list{};
}

void pairrip_manifest_free(pairrip_manifest *manifest)
{
    if (!manifest)
        return;
    // record_count rises only once records exists, so the loop never runs over a null array;
    // gap_count and gaps go the same way.
    for (std::size_t i = 0; i < manifest->record_count; ++i)
        std::free(const_cast<char *>(manifest->records[i].file));
    for (std::size_t i = 0; i < manifest->gap_count; ++i)
        std::free(const_cast<char *>(manifest->gaps[i].file));
    // Freed after the loops, which still read the arrays. Emptying the struct at the end makes a
    // second call harmless.
    std::free(manifest->records);
    std::free(manifest->tail);
    std::free(manifest->gaps);
    *manifest = pairrip_manifest{};
}

void pairrip_report_free(pairrip_report *report)
{
    if (!report)
        return;
    // Both come from c_copy's malloc, and either can be null when fill_report calls this after a
    // failed copy. The report is then emptied, so freeing it twice does nothing.
    std::free(report->console);
    std::free(report->message);
    *report = pairrip_report{};
}

} // extern "C"
