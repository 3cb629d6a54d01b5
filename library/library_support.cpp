/*
 * Turns an analysed archive pair into the records, texts and statuses that the C interface hands
 * out. analyse_into fills a view; view_record, member_actions and view_member then read it,
 * decoding index bytes on request. Names and warnings are kept in the view under names_lock,
 * because callers receive bare pointers to them. Those pointers end when analyse_into replaces the
 * view, so no reader may be using it then. Other functions here copy texts for the C side and keep
 * an archive's last failure under message_lock.
 */
#include "library_support.h"

#include "idx_analysis.h"
#include "platform_console.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace
{

// The warnings of the analysis about record entry, worded as its console
// text words them; those of a record with any are kept in view for as
// long as view lives.
std::string_view given_warnings(const ARCHIVE_VIEW &view, std::uint64_t entry)
{
    // The repairs are in index order.
    const std::vector<INDEX_REPAIR> &repairs = view.pair.repairs;
    // A record can have several repairs, side by side, and this lands on the first: with repairs
    // of entries 2, 5, 5 and 9, entry 5 gives the second repair, and the loop below walks both.
    auto repair = std::lower_bound(
        repairs.begin(), repairs.end(), entry,
        [](const INDEX_REPAIR &item, std::uint64_t number) { return item.entry < number; });
    // A record without repairs leaves before the lock is taken and adds nothing to the map.
    if (repair == repairs.end() || repair->entry != entry)
        return {};
    const EXCLUSIVE_HOLD hold(*view.names_lock);
    const auto found = view.warnings.find(entry);
    if (found != view.warnings.end())
        return found->second;
    KEPT_CONSOLE kept;
    for (; repair != repairs.end() && repair->entry == entry; ++repair)
        warn_of_repair(*repair, nullptr, kept.console);
    // Growing the map does not move its strings, so the text stays valid after the lock is
    // released.
    return view.warnings.emplace(entry, std::move(kept.text.notes)).first->second;
}

// The name of member index, kept in view for as long as view lives.
const std::string &given_name(const ARCHIVE_VIEW &view, std::size_t index)
{
    // Search and insertion share one hold, so threads asking for the same name get the same
    // string.
    const EXCLUSIVE_HOLD hold(*view.names_lock);
    const auto found = view.names.find(index);
    if (found != view.names.end())
        return found->second;
    return view.names.emplace(index, member_name(view.pair.members, index)).first->second;
}

} // namespace

// The NUL is copied too, so an empty text still takes one byte and null can only mean that memory
// ran out.
char *c_copy(const std::string &text)
{
    char *copy = static_cast<char *>(std::malloc(text.size() + 1));
    if (copy)
        std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

bool analyse_into(const std::string &base_name, ARCHIVE_VIEW &view, KEPT_CONSOLE &kept)
{
    // Emptied first, so that a failed opening leaves open false and record_count 0, which makes
    // view_record refuse every entry.
    view = ARCHIVE_VIEW{};
    PAIR_READING reading;
    // Records are decoded from the content, and warnings worded from the repairs, long after this
    // call.
    reading.keep_content = true;
    reading.keep_repairs = true;
    reading.print_analysis = false;
    if (!open_and_analyse(base_name, reading, view.pair, kept.console))
        return false;
    view.open = true;
    view.record_count = analysed_record_count(view.pair.content);
    // Takes all that kept holds by now, so kept must come in empty.
    view.opening = kept.text;
    return true;
}

void print_analysis_text(const ARCHIVE_VIEW &view, KEPT_CONSOLE &kept)
{
    kept.text.all += view.opening.all;
    kept.text.notes += view.opening.notes;
    print_analysis_start(kept.console);
    for (const INDEX_REPAIR &repair : view.pair.repairs)
        warn_of_repair(repair, nullptr, kept.console);
    print_analysis_end(view.pair.analysis, view.pair.members, kept.console);
}

pairrip_status view_record(const ARCHIVE_VIEW &view, std::size_t entry, pairrip_record *record)
{
    // The null test comes first, as struct_size is the caller's to set and is read through record.
    if (!record || record->struct_size < sizeof(std::size_t) || entry >= view.record_count)
        return PAIRRIP_ERROR_ARGUMENT;
    pairrip_record full{};
    full.struct_size = record->struct_size;
    full.entry = entry;
    const IDXFILE_TABLEENTRY stored = stored_record(view.pair.content, entry);
    const IDX_FIELDS fields = decode_idx_record(reinterpret_cast<const unsigned char *>(&stored));
    std::memcpy(full.name_field, fields.name_field.data(), IDX_NAME_SIZE);
    full.stored_offset = fields.startoff;
    full.stored_size = fields.filesize;
    // The members are in index order: the record's, if any, is found by
    // its entry number.
    const std::span<const MEMBER_ENTRY> entries = member_entries(view.pair.members);
    // With members of entries 0, 2 and 3, entry 2 is member 1, while entry 1 stops at the same
    // place, does not match and counts as dropped.
    const auto found = std::lower_bound(
        entries.begin(), entries.end(), entry,
        [](const MEMBER_ENTRY &item, std::uint64_t number) { return item.entrynum < number; });
    full.name = "";
    if (found == entries.end() || found->entrynum != entry) {
        full.actions = PAIRRIP_DROPPED;
        full.member = PAIRRIP_NO_MEMBER;
    } else {
        const auto index = static_cast<std::size_t>(found - entries.begin());
        const std::string &name = given_name(view, index);
        full.member = index;
        full.name = name.c_str();
        full.name_length = name.size();
        full.offset = found->startoff;
        full.size = found->filesize;
        full.actions = member_actions(view, index);
    }
    // Kept with a NUL after them, or none at all.
    const std::string_view warnings = given_warnings(view, entry);
    full.warnings = warnings.empty() ? "" : warnings.data();
    full.warnings_length = warnings.size();
    // A smaller struct_size gets only the leading bytes; a larger one keeps its own tail
    // untouched.
    std::memcpy(record, &full, std::min(record->struct_size, sizeof full));
    return PAIRRIP_OK;
}

unsigned member_actions(const ARCHIVE_VIEW &view, std::size_t index)
{
    const MEMBER_ENTRY &member = member_entries(view.pair.members)[index];
    const IDXFILE_TABLEENTRY stored =
        stored_record(view.pair.content, static_cast<std::size_t>(member.entrynum));
    const IDX_FIELDS fields = decode_idx_record(reinterpret_cast<const unsigned char *>(&stored));
    // A member of 60 bytes whose record stores 100 counts as cut.
    return (member_renamed(view.pair.members, index) ? PAIRRIP_RENAMED : 0u) |
           (member.filesize != fields.filesize ? PAIRRIP_CUT : 0u);
}

const MEMBER_ENTRY *view_member(const ARCHIVE_VIEW &view, std::size_t index)
{
    if (!view.open || index >= member_count(view.pair.members))
        return nullptr;
    return &member_entries(view.pair.members)[index];
}

// If making the lock throws, the static stays unset and the next call tries again.
THREAD_LOCK &path_work_lock()
{
    // Made by the first caller, while any other waits (a static's
    // initialisation), and never destroyed: a thread may still hold it
    // while the process ends.
    static THREAD_LOCK *const lock = new_thread_lock().release();
    return *lock;
}

void set_message(const pairrip_archive &archive, const std::string &message, int error,
                 const std::string &error_path)
{
    // One hold covers all three fields, so they describe the same failure to whoever reads them
    // under this lock.
    const EXCLUSIVE_HOLD hold(*archive.message_lock);
    archive.message = message;
    archive.error = error;
    archive.error_path = error_path;
}

pairrip_status argument_refused(const pairrip_archive *archive)
{
    if (archive) {
        const EXCLUSIVE_HOLD hold(*archive->message_lock);
        archive->message.clear();
        archive->error = 0;
        archive->error_path.clear();
    }
    return PAIRRIP_ERROR_ARGUMENT;
}

bool fill_report(pairrip_report *report, const KEPT_CONSOLE &kept)
{
    if (!report)
        return true;
    *report = pairrip_report{};
    report->console = c_copy(kept.text.all);
    report->message = c_copy(kept.text.notes);
    // Either copy may have failed alone, so the other is freed here and the caller has nothing to
    // release.
    if (!report->console || !report->message) {
        pairrip_report_free(report);
        return false;
    }
    report->console_length = kept.text.all.size();
    report->message_length = kept.text.notes.size();
    return true;
}
