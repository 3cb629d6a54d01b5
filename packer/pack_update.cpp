#include "pack_update.h"

#include "archive_files.h"
#include "byte_copy.h"
#include "idx_analysis.h"
#include "idx_format.h"
#include "interrupt_cleanup.h"
#include "member_names.h"
#include "pack_inputs.h"
#include "pair_commit.h"
#include "pending_file.h"
#include "platform_files.h"
#include "platform_interrupts.h"
#include "platform_paths.h"
#include "quillmar_common.h"
#include "stored_records.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace
{

using RECORD = std::array<unsigned char, IDX_RECORD_SIZE>;

// The longest data file -u makes, so that a dropped record stays dropped.
constexpr std::uint64_t MAX_UPDATED_LENGTH = DROPPED_OFFSET - 1;

// The pair being updated.
struct UPDATED_PAIR {
    PAIR_LOCK lock; // held until the last flush
    std::string idx_path;
    std::string wad_path;
    ARCHIVE_FILE idx;
    ARCHIVE_FILE wad;
    std::string index; // the index's bytes
    std::uint64_t wad_length = 0;
    MEMBER_TABLE members; // as pairrip reads the index
};

// The data file for appending.
struct WAD_WRITER {
    int fd = -1;
    std::uint64_t old_length = 0;
    // Its length and time before: a mount tells a file that only grew from
    // one rewritten in place by its time.
    FILE_VERSION old_version;
    bool version_known = false;
    bool appended = false; // bytes went past old_length

    WAD_WRITER() = default;
    WAD_WRITER(const WAD_WRITER &) = delete;
    WAD_WRITER &operator=(const WAD_WRITER &) = delete;
    ~WAD_WRITER() { release(); }

    // A run that failed takes the data file back to its old length and
    // time; then the file is let go.
    void release()
    {
        if (fd < 0)
            return;
        if (appended) {
            if (!version_known || !restore_version(fd, old_version))
                set_file_length(fd, old_length);
            flush_to_disk(fd);
        }
        // The handler's slot goes with the descriptor: it never cuts a file
        // that gets the number after.
        const INTERRUPTS_BLOCKED blocked;
        if (appended)
            unregister_truncation();
        // What the file keeps is on the disk already (the appended bytes
        // flushed before the new index, or taken back and flushed above): a
        // failing close has nothing more to say.
        close_file(fd);
        fd = -1;
    }
};

// From here on the data file grows: a failure takes it back to its old
// length, and so does an interrupt.
void begin_appending(WAD_WRITER &writer)
{
    writer.appended = true;
    register_truncation(writer.fd, {writer.old_length, writer.old_version.modified},
                        writer.version_known);
}

bool open_wad_writer(const UPDATED_PAIR &pair, WAD_WRITER &writer, CONSOLE &console)
{
    writer.fd = open_path(pair.wad_path, O_WRONLY | O_BINARY | O_CLOEXEC);
    if (writer.fd < 0) {
        console_failure(console, file_failure(FILE_STEP::WRITE, pair.wad_path, errno));
        return false;
    }
    if (!lock_data_file(writer.fd, pair.wad_path, console))
        return false;
    writer.old_length = pair.wad_length;
    writer.version_known = version_of_fd(writer.fd, writer.old_version) &&
                           writer.old_version.length == pair.wad_length;
    return true;
}

// Finds the pair, takes its lock (finishing a commit a crash cut short)
// and only then reads it, so that what is read stays as read while the
// lock holds, and analyses the index as pairrip does (with converter, as
// pairrip --name-charset does, names converted).  Result: false after the
// message.
bool open_pair(const std::string &base_name, UPDATED_PAIR &pair, CONSOLE &console,
               NAME_CONVERTER *converter = nullptr)
{
    const std::string shown_base = console_path(base_name);
    // The pair's files are looked for once an interrupted commit is
    // finished: until then either may be under a temporary name alone.
    const PAIR_TARGET target = pair_target(base_name);
    std::string found;
    const ARCHIVE_FILE first_idx = open_archive_file(base_name, ".IDX", ".idx", &found);
    const bool idx_found = first_idx.fp != nullptr;
    const std::string lock_idx_path = idx_found ? name_on_disk(found) : target.idx_path;
    if (!pair_file_writable(lock_idx_path, console) ||
        !pair_file_writable(target.wad_path, console))
        return false;
    const bool may_be_there =
        idx_found || path_kind(pair_journal_path(lock_idx_path)) != PATH_KIND::MISSING;
    if (may_be_there && !take_pair(lock_idx_path, "update", target.wad_path, pair.lock, console))
        return false;
    if (!may_be_there) {
        warn_unopened(console, "IDX", shown_base + ".IDX", unopened_reason(first_idx));
        return false;
    }
    if (const ARCHIVE_FILE idx = open_archive_file(base_name, ".IDX", ".idx", &pair.idx_path);
        !idx.fp) {
        warn_unopened(console, "IDX", shown_base + ".IDX", unopened_reason(idx));
        return false;
    }
    pair.idx_path = name_on_disk(pair.idx_path);
    if (const ARCHIVE_FILE wad = open_archive_file(base_name, ".WAD", ".wad", &pair.wad_path);
        !wad.fp) {
        warn_unopened(console, "WAD", shown_base + ".WAD", unopened_reason(wad));
        return false;
    }
    pair.wad_path = name_on_disk(pair.wad_path);
    if (!pair_file_writable(pair.idx_path, console) || !pair_file_writable(pair.wad_path, console))
        return false;

    pair.idx = open_archive_file(pair.idx_path, "", "");
    pair.wad = open_archive_file(pair.wad_path, "", "");
    const std::int64_t length = file_length_opened(pair.wad.fp.get());
    if (!pair.idx.fp || length < 0) {
        warn_unopened(console, pair.idx.fp ? "WAD" : "IDX",
                      console_path(pair.idx.fp ? pair.wad_path : pair.idx_path));
        return false;
    }
    pair.wad_length = static_cast<std::uint64_t>(length);
    std::FILE *idxfp = pair.idx.fp.get();
    char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, idxfp)) > 0)
        pair.index.append(buffer, got);
    // Before the analysis, which reads the index again from its start and
    // clears the stream's error: both readings must be whole and alike.
    bool read_whole = !std::ferror(idxfp);
    const INDEX_ANALYSIS analysis = analyse_index(
        pair.members, idxfp, pair.wad_length, [](const INDEX_REPAIR &) {}, nullptr, converter);
    CONSOLE silent = silent_console();
    if (converter)
        convert_member_names(pair.members, *converter, silent);
    read_whole =
        read_whole && !analysis.read_failed &&
        (member_entries(pair.members).empty() ||
         member_entries(pair.members).back().entrynum * IDX_RECORD_SIZE < pair.index.size());
    // Read whole, and closed: Windows renames nothing over an open file.
    pair.idx.fp.reset();
    if (!read_whole) {
        console_failure(console, file_failure(FILE_STEP::READ, pair.idx_path, EIO));
        return false;
    }
    return true;
}

// The index as records: every whole one, and a last one of 16 to 19 bytes
// completed with the zeros it is read with.  tail_left_out gets the count
// of the last bytes that are no record (1 to 15).
std::vector<RECORD> records_of(const std::string &index, std::size_t &tail_left_out)
{
    std::vector<RECORD> records;
    std::size_t at = 0;
    for (; at + IDX_FILESIZE_AT <= index.size(); at += IDX_RECORD_SIZE) {
        RECORD record{};
        index.copy(reinterpret_cast<char *>(record.data()), IDX_RECORD_SIZE, at);
        records.push_back(record);
    }
    tail_left_out = at < index.size() ? index.size() - at : 0;
    return records;
}

// Makes the records mean the same whatever the data file's length (see
// pin_record), each change with its line.  Result: how many records changed.
std::size_t pin_damaged_records(std::vector<RECORD> &records, const UPDATED_PAIR &pair,
                                CONSOLE &console)
{
    std::vector<const MEMBER_ENTRY *> accepted(records.size(), nullptr);
    for (const MEMBER_ENTRY &item : member_entries(pair.members))
        accepted[item.entrynum] = &item;
    std::size_t changed = 0;
    for (std::size_t entrynum = 0; entrynum < records.size(); ++entrynum) {
        RECORD &record = records[entrynum];
        const MEMBER_ENTRY *item = accepted[entrynum];
        const IDX_FIELDS fields = decode_idx_record(record.data());
        const RECORD_SEEN seen{fields.startoff, fields.filesize, !item,
                               item && fields.filesize != item->filesize,
                               item ? item->filesize : 0};
        std::uint32_t offset = 0;
        std::uint32_t size = 0;
        const RECORD_PIN pin = pin_record(seen, MAX_UPDATED_LENGTH, offset, size);
        if (pin == RECORD_PIN::NONE)
            continue;
        write_long_le_buf(record.data() + IDX_STARTOFF_AT, offset);
        write_long_le_buf(record.data() + IDX_FILESIZE_AT, size);
        report_pin(entrynum, pin, size, console);
        ++changed;
    }
    return changed;
}

std::string bytes_of(const std::vector<RECORD> &records)
{
    std::string index;
    index.reserve(records.size() * IDX_RECORD_SIZE);
    for (const RECORD &record : records)
        index.append(reinterpret_cast<const char *>(record.data()), record.size());
    return index;
}

// Puts index in place of the pair's index (see write_new_index).  Result:
// false after the message.
bool replace_index(const UPDATED_PAIR &pair, const std::string &index, CONSOLE &console)
{
    return write_new_index(pair.idx_path, folder_of_path(pair.idx_path), index, console);
}

// Appends every member's bytes to the data file and updates or adds its
// record.  Result: false after the message.
bool append_members(const std::vector<PACK_MEMBER> &members, const UPDATED_PAIR &pair,
                    WAD_WRITER &writer, std::vector<RECORD> &records, std::size_t &updated,
                    CONSOLE &console)
{
    if (!seek_file(writer.fd, writer.old_length)) {
        console_failure(console, file_failure(FILE_STEP::WRITE, pair.wad_path, errno));
        return false;
    }
    begin_appending(writer);
    std::vector<unsigned char> chunk;
    std::uint64_t offset = writer.old_length;
    for (const PACK_MEMBER &member : members) {
        const std::size_t existing = find_member(pair.members, member.output_name);
        const bool replaces = existing != NO_MEMBER;
        console_print(console, "%s file %13s, size %7lu ...\n", replaces ? "Updating" : "Adding",
                      console_name(member.output_name).c_str(),
                      static_cast<unsigned long>(member.size));
        if (!copy_input(member, writer.fd, pair.wad_path, chunk, console,
                        counting_copy_steps(console.progress)))
            return false;
        if (replaces) {
            // The record keeps its name field and its place.
            RECORD &record = records[member_entries(pair.members)[existing].entrynum];
            write_long_le_buf(record.data() + IDX_STARTOFF_AT, static_cast<std::uint32_t>(offset));
            write_long_le_buf(record.data() + IDX_FILESIZE_AT,
                              static_cast<std::uint32_t>(member.size));
            ++updated;
        } else {
            RECORD record;
            unsigned char encoded[IDX_RECORD_SIZE];
            encode_idx_record(encoded, member.name, static_cast<std::uint32_t>(offset),
                              static_cast<std::uint32_t>(member.size));
            std::copy(std::begin(encoded), std::end(encoded), record.begin());
            records.push_back(record);
        }
        offset += member.size;
        progress_advance(console.progress, 0, 1);
    }
    progress_erase(console.progress);
    if (!flush_to_disk(writer.fd)) {
        console_failure(console, file_failure(FILE_STEP::WRITE, pair.wad_path, errno));
        return false;
    }
    return true;
}

// A run of data-file bytes that accepted members use, and where it goes.
struct KEPT_RANGE {
    std::uint64_t start = 0;
    std::uint64_t end = 0; // one past the last byte
    std::uint64_t new_start = 0;
};

// The ranges accepted members cover, overlapping and touching ones merged,
// in the data file's order, each with its place in the compacted file.
std::vector<KEPT_RANGE> kept_ranges(const MEMBER_TABLE &members)
{
    std::vector<KEPT_RANGE> ranges;
    for (const MEMBER_ENTRY &item : member_entries(members)) {
        if (item.filesize != 0)
            ranges.push_back({item.startoff, std::uint64_t{item.startoff} + item.filesize, 0});
    }
    std::sort(ranges.begin(), ranges.end(),
              [](const KEPT_RANGE &a, const KEPT_RANGE &b) { return a.start < b.start; });
    std::vector<KEPT_RANGE> merged;
    for (const KEPT_RANGE &range : ranges) {
        if (!merged.empty() && range.start <= merged.back().end)
            merged.back().end = std::max(merged.back().end, range.end);
        else
            merged.push_back(range);
    }
    std::uint64_t at = 0;
    for (KEPT_RANGE &range : merged) {
        range.new_start = at;
        at += range.end - range.start;
    }
    return merged;
}

// Where offset lands in the compacted file: inside a kept range, moved
// with it; in a gap (a member of no bytes), where the gap closed up.
std::uint64_t compacted_offset(const std::vector<KEPT_RANGE> &ranges, std::uint64_t offset)
{
    const auto after = std::upper_bound(
        ranges.begin(), ranges.end(), offset,
        [](std::uint64_t value, const KEPT_RANGE &range) { return value < range.start; });
    if (after == ranges.begin())
        return 0;
    const KEPT_RANGE &range = *(after - 1);
    return range.new_start + std::min(offset, range.end) - range.start;
}

// Copies the kept ranges of wad_fd end to end to the current position of
// out_fd, counting in progress the bytes as each step is done and each
// member once the copy has passed its end.  Result: COPIED, or how the copy
// failed.
COPY_RESULT copy_kept_ranges(const std::vector<KEPT_RANGE> &ranges, const MEMBER_TABLE &members,
                             int wad_fd, int out_fd, PROGRESS &progress)
{
    std::vector<std::uint64_t> ends;
    for (const MEMBER_ENTRY &item : member_entries(members))
        ends.push_back(std::uint64_t{item.startoff} + item.filesize);
    std::sort(ends.begin(), ends.end());
    std::size_t passed = 0; // members whose end the copy has passed
    std::vector<unsigned char> chunk;
    for (const KEPT_RANGE &range : ranges) {
        std::uint64_t at = range.start;
        const COPY_PROGRESS step = [&](std::uint64_t bytes) {
            at += bytes;
            const std::size_t before = passed;
            while (passed < ends.size() && ends[passed] <= at)
                ++passed;
            progress_advance(progress, bytes, passed - before);
        };
        const COPY_RESULT copied =
            copy_bytes(wad_fd, range.start, range.end - range.start, out_fd, chunk, step);
        if (copied != COPY_RESULT::COPIED)
            return copied;
    }
    progress_advance(progress, 0, ends.size() - passed); // members of no bytes after the last
    return COPY_RESULT::COPIED;
}

} // namespace

int compact_pair(const std::string &base_name, PROGRESS_MODE progress, CONSOLE &console)
{
    UPDATED_PAIR pair;
    if (!open_pair(base_name, pair, console) ||
        !lock_data_file(fileno(pair.wad.fp.get()), pair.wad_path, console))
        return PACK_FAILED;
    const std::vector<KEPT_RANGE> ranges = kept_ranges(pair.members);
    std::size_t tail_left_out = 0;
    std::vector<RECORD> records = records_of(pair.index, tail_left_out);
    pin_damaged_records(records, pair, console);
    // Accepted records move with their bytes and keep the size pairrip
    // gives them; dropped ones still point past the end of the smaller file.
    for (const MEMBER_ENTRY &item : member_entries(pair.members)) {
        RECORD &record = records[item.entrynum];
        write_long_le_buf(record.data() + IDX_STARTOFF_AT,
                          static_cast<std::uint32_t>(compacted_offset(ranges, item.startoff)));
        write_long_le_buf(record.data() + IDX_FILESIZE_AT, item.filesize);
    }
    std::string index = bytes_of(records);
    index += pair.index.substr(pair.index.size() - tail_left_out);

    std::uint64_t kept = 0;
    for (const KEPT_RANGE &range : ranges)
        kept += range.end - range.start;
    const auto write_data = [&](PENDING_FILE &wad, std::string &written_index) {
        progress_begin(console.progress, progress, member_count(pair.members), kept);
        const COPY_RESULT copied = copy_kept_ranges(ranges, pair.members, fileno(pair.wad.fp.get()),
                                                    wad.fd, console.progress);
        const int error = errno;
        progress_erase(console.progress);
        if (copied != COPY_RESULT::COPIED) {
            console_failure(console, file_failure(FILE_STEP::WRITE, pair.wad_path, error));
            return false;
        }
        written_index = std::move(index);
        return true;
    };
    // Windows renames nothing over an open file: the old data file is read.
    const auto close_old = [&](const std::string &) {
        pair.wad.fp.reset();
        return true;
    };
    if (!write_new_pair(pair.idx_path, pair.wad_path, folder_of_path(pair.idx_path), write_data,
                        close_old, console))
        return PACK_FAILED;
    warn_of_large_index(records.size(), console);
    console_print(console, "Done, %llu bytes freed.\n",
                  static_cast<unsigned long long>(pair.wad_length - kept));
    return PACK_DONE;
}

int update_pair(const std::string &base_name, const std::vector<PACK_SOURCE> &sources,
                NAME_CONVERTER *converter, PROGRESS_MODE progress, CONSOLE &console)
{
    UPDATED_PAIR pair;
    WAD_WRITER writer;
    if (!open_pair(base_name, pair, console, converter) || !open_wad_writer(pair, writer, console))
        return PACK_FAILED;
    std::vector<PACK_MEMBER> members;
    const ARCHIVE_IDENTITY archive{pair.idx.identity, pair.wad.identity,
                                   final_path_component(pair.idx_path),
                                   final_path_component(pair.wad_path)};
    std::unordered_set<std::string> output_names;
    for (std::size_t index = 0; index < member_count(pair.members); ++index)
        output_names.insert(member_name_key(member_name(pair.members, index)));
    if (!plan_members(sources, pair.wad_length, archive, converter, members, console,
                      &output_names))
        return PACK_FAILED;
    std::uint64_t total = 0;
    for (const PACK_MEMBER &member : members)
        total += member.size;
    if (pair.wad_length + total > MAX_UPDATED_LENGTH) {
        console_warn(console, "File %s would take the data file past 4 GiB - 2 bytes.\n",
                     console_path(members.back().path).c_str());
        return PACK_FAILED;
    }

    // First an index that means the same whatever the data file's length,
    // so that a run stopped at any later point extracts as before.
    std::size_t tail_left_out = 0;
    std::vector<RECORD> records = records_of(pair.index, tail_left_out);
    const bool pinned = pin_damaged_records(records, pair, console) != 0;
    if (tail_left_out != 0)
        console_print(console, "The last %zu bytes of the index are no record and are left out.\n",
                      tail_left_out);
    if ((pinned || tail_left_out != 0 || pair.index.size() % IDX_RECORD_SIZE != 0) &&
        !replace_index(pair, bytes_of(records), console))
        return PACK_FAILED;

    progress_begin(console.progress, progress, members.size(), total);
    std::size_t updated = 0;
    if (!append_members(members, pair, writer, records, updated, console))
        return PACK_FAILED;
    {
        // The new index, and the new bytes kept on an interrupt, or neither.
        const INTERRUPTS_BLOCKED blocked;
        if (!replace_index(pair, bytes_of(records), console))
            return PACK_FAILED;
        writer.appended = false; // the new index references the new bytes
        unregister_truncation();
    }
    warn_of_large_index(records.size(), console);
    console_print(console, "Done, %zu files updated, %zu added.\n", updated,
                  members.size() - updated);
    return PACK_DONE;
}
