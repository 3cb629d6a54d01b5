#include "library_support.h"

#include "idx_analysis.h"
#include "platform_console.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace
{

// Everything written to stream so far.
std::string stream_text(std::FILE *stream)
{
    std::string text;
    if (!stream || std::fflush(stream) != 0)
        return text;
    const long end = std::ftell(stream);
    if (end <= 0 || std::fseek(stream, 0, SEEK_SET) != 0)
        return text;
    text.resize(static_cast<std::size_t>(end));
    text.resize(std::fread(text.data(), 1, text.size(), stream));
    (void)std::fseek(stream, 0, SEEK_END);
    return text;
}

// The entry number that an analysis warning line is about ("... for file
// N ..."), or false for a line about no record.
bool warning_entry(std::string_view line, std::uint64_t &entry)
{
    constexpr std::string_view MARK = "for file ";
    const std::size_t at = line.find(MARK);
    if (at == std::string_view::npos)
        return false;
    std::size_t digit = at + MARK.size();
    const std::size_t first = digit;
    entry = 0;
    while (digit < line.size() && line[digit] >= '0' && line[digit] <= '9')
        entry = entry * 10 + static_cast<std::uint64_t>(line[digit++] - '0');
    return digit > first && digit < line.size() && line[digit] == ' ';
}

// The warnings of the analysis (its console lines, analysis_notes) by the
// records they are about.
void note_warnings(ARCHIVE_VIEW &view, const std::string &analysis_notes)
{
    std::uint64_t entry = 0;
    for (const std::string_view line : split_lines(analysis_notes)) {
        if (warning_entry(line, entry) && entry < view.record_count)
            view.warnings[entry].append(line).push_back('\n');
    }
}

// The name of member index, kept in view for as long as view lives.
const std::string &given_name(const ARCHIVE_VIEW &view, std::size_t index)
{
    const EXCLUSIVE_HOLD hold(*view.names_lock);
    const auto found = view.names.find(index);
    if (found != view.names.end())
        return found->second;
    return view.names.emplace(index, member_name(view.pair.members, index)).first->second;
}

} // namespace

char *c_copy(const std::string &text)
{
    char *copy = static_cast<char *>(std::malloc(text.size() + 1));
    if (copy)
        std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

std::vector<std::string_view> split_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

CAPTURED_CONSOLE::CAPTURED_CONSOLE() : all(open_scratch_stream()), notes(open_scratch_stream())
{
    if (!all || !notes)
        throw std::bad_alloc();
    console = console_on(all);
    console.notes_copy = notes;
}

CAPTURED_CONSOLE::~CAPTURED_CONSOLE()
{
    if (all)
        (void)std::fclose(all);
    if (notes)
        (void)std::fclose(notes);
}

std::string captured_text(const CAPTURED_CONSOLE &captured)
{
    return stream_text(captured.all);
}

std::string captured_notes(const CAPTURED_CONSOLE &captured)
{
    return stream_text(captured.notes);
}

bool analyse_into(const std::string &base_name, ARCHIVE_VIEW &view, CAPTURED_CONSOLE &captured)
{
    view = ARCHIVE_VIEW{};
    if (!open_and_analyse(base_name, true, view.pair, captured.console))
        return false;
    view.open = true;
    view.record_count = analysed_record_count(view.pair.content);
    note_warnings(view, captured_notes(captured));
    return true;
}

pairrip_status view_record(const ARCHIVE_VIEW &view, std::size_t entry, pairrip_record *record)
{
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
        full.actions = (member_renamed(view.pair.members, index) ? PAIRRIP_RENAMED : 0u) |
                       (found->filesize != fields.filesize ? PAIRRIP_CUT : 0u);
    }
    const auto warned = view.warnings.find(entry);
    full.warnings = warned == view.warnings.end() ? "" : warned->second.c_str();
    full.warnings_length = warned == view.warnings.end() ? 0 : warned->second.size();
    std::memcpy(record, &full, std::min(record->struct_size, sizeof full));
    return PAIRRIP_OK;
}

const MEMBER_ENTRY *view_member(const ARCHIVE_VIEW &view, std::size_t index)
{
    if (!view.open || index >= member_count(view.pair.members))
        return nullptr;
    return &member_entries(view.pair.members)[index];
}

THREAD_LOCK &path_work_lock()
{
    // Made by the first caller, while any other waits (a static's
    // initialisation), and never destroyed: a thread may still hold it
    // while the process ends.
    static THREAD_LOCK *const lock = new_thread_lock().release();
    return *lock;
}

void set_message(pairrip_archive &archive, const std::string &message)
{
    const EXCLUSIVE_HOLD hold(*archive.message_lock);
    archive.message = message;
}

bool fill_report(pairrip_report *report, const CAPTURED_CONSOLE &captured)
{
    if (!report)
        return true;
    *report = pairrip_report{};
    const std::string text = captured_text(captured);
    const std::string notes = captured_notes(captured);
    report->console = c_copy(text);
    report->message = c_copy(notes);
    if (!report->console || !report->message) {
        pairrip_report_free(report);
        return false;
    }
    report->console_length = text.size();
    report->message_length = notes.size();
    return true;
}
