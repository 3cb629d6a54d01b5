#include "manifest_write.h"

#include "byte_copy.h"
#include "content_hash.h"
#include "manifest_format.h"
#include "member_names.h"
#include "pending_file.h"
#include "platform_console.h"
#include "platform_files.h"
#include "platform_paths.h"
#include "quillmar_common.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace
{

// The manifest goes to its file in pieces of about this size.
constexpr std::size_t WRITE_PIECE = std::size_t{1} << 20;

// A manifest file being written.
struct MANIFEST_OUTPUT {
    PENDING_FILE file;
    std::string pending; // text not yet written
    bool failed = false;
    int error = 0; // of the write that failed
};

// The descriptor of standard output.
constexpr int STANDARD_OUTPUT_FD = 1;

void emit(MANIFEST_OUTPUT &output, const std::string &text, bool last = false)
{
    output.pending += text;
    if (output.failed || (output.pending.size() < WRITE_PIECE && !last))
        return;
    output.failed = !write_all_bytes(output.file.fd,
                                     reinterpret_cast<const unsigned char *>(output.pending.data()),
                                     output.pending.size());
    output.error = errno;
    output.pending.clear();
}

// The manifest named could not be written for the reason that the data
// file's read failed with.
FILE_FAILURE manifest_read_failure(const std::string &named, const RANGE_HASHES &read)
{
    FILE_FAILURE failure = copy_failure(read.result, read.error, named, named);
    failure.step = FILE_STEP::WRITE_MANIFEST;
    return failure;
}

// Where write_manifest stands in reading the checksums of the data file.
struct HASH_STATE {
    const MANIFEST_SOURCE *source = nullptr;
    RANGE_HASHES failure; // of the first range that could not be read
};

// The checksums of range number range of add_manifest_ranges.  Result: false
// when it could not be read (then noted in state).
bool hash_range(HASH_STATE &state, std::size_t range, CONTENT_HASHES &hashes)
{
    // Range 0 is the whole data file, 1 + i is member i, and the gaps follow: with 3 members, the
    // first gap is range 4. first_range is where this block starts among the hashed ranges.
    const RANGE_HASHES &read =
        range_hashes(*state.source->hashes, state.source->first_range + range);
    if (read.result != COPY_RESULT::COPIED) {
        state.failure = read;
        return false;
    }
    hashes = read.hashes;
    return true;
}

// Hashing the records and then the tail gives the checksum of the index file as one stream,
// because a record in memory has exactly its stored layout.
MANIFEST_SUMMARY index_summary(const IDX_CONTENT &content)
{
    CONTENT_HASHER hasher = start_content_hash();
    add_to_content_hash(hasher, reinterpret_cast<const unsigned char *>(content.records.data()),
                        content.records.size() * sizeof(IDXFILE_TABLEENTRY));
    add_to_content_hash(hasher, reinterpret_cast<const unsigned char *>(content.tail.data()),
                        content.tail.size());
    return {content.records.size() * IDX_RECORD_SIZE + content.tail.size(),
            finish_content_hash(hasher)};
}

// The record lines, one per entry the analysis read.  Result: false when a
// member could not be read.
bool emit_records(MANIFEST_OUTPUT &output, const MANIFEST_SOURCE &source, HASH_STATE &state)
{
    const IDX_CONTENT &content = *source.content;
    const std::size_t entries = analysed_record_count(content);
    const MEMBER_TABLE &members = *source.members;
    std::size_t index = 0; // of the next member
    for (std::size_t entry = 0; entry < entries; ++entry) {
        const IDXFILE_TABLEENTRY stored = stored_record(content, entry);
        MANIFEST_RECORD record;
        record.entry = entry;
        const IDX_FIELDS fields =
            decode_idx_record(reinterpret_cast<const unsigned char *>(&stored));
        record.name_field = fields.name_field;
        record.offset = fields.startoff;
        record.size = fields.filesize;
        record.dropped =
            index == member_count(members) || member_entries(members)[index].entrynum != entry;
        if (!record.dropped) {
            const MEMBER_ENTRY &item = member_entries(members)[index];
            const auto written = source.written_names->find(entry);
            record.file = path_of_member_name(written == source.written_names->end()
                                                  ? member_name(members, index)
                                                  : written->second);
            record.renamed = member_renamed(members, index);
            record.truncated = item.filesize != record.size;
            record.bytes = item.filesize;
            if (!hash_range(state, 1 + index, record.hashes))
                return false;
            ++index;
        }
        emit(output, manifest_record_line(record));
    }
    return true;
}

bool emit_gaps(MANIFEST_OUTPUT &output, const MANIFEST_SOURCE &source, HASH_STATE &state)
{
    const std::size_t first_gap = 1 + member_count(*source.members);
    for (std::size_t i = 0; i < source.gaps->size(); ++i) {
        const DATA_GAP &gap = (*source.gaps)[i];
        MANIFEST_GAP line{gap.offset, gap.length, path_of_member_name(gap.file), {}};
        if (!hash_range(state, first_gap + i, line.hashes))
            return false;
        emit(output, manifest_gap_line(line));
    }
    return true;
}

} // namespace

void add_manifest_ranges(const MEMBER_TABLE &table, const std::vector<DATA_GAP> &gaps,
                         std::uint64_t wad_length, std::vector<HASHED_RANGE> &ranges)
{
    ranges.reserve(ranges.size() + 1 + member_count(table) + gaps.size());
    ranges.push_back({0, wad_length});
    for (const MEMBER_ENTRY &item : member_entries(table))
        ranges.push_back({item.startoff, item.filesize});
    for (const DATA_GAP &gap : gaps)
        ranges.push_back({gap.offset, gap.length});
}

std::vector<DATA_GAP> find_data_gaps(const MEMBER_TABLE &table, std::uint64_t wad_length)
{
    std::vector<std::pair<std::uint64_t, std::uint64_t>> covered; // [start, end)
    for (const MEMBER_ENTRY &item : member_entries(table)) {
        // An empty member covers nothing; kept, one at 40 would split a gap from 30 to 50 in two.
        // The start is widened first so that the sum cannot wrap at 32 bits.
        if (item.filesize > 0)
            covered.emplace_back(item.startoff, std::uint64_t{item.startoff} + item.filesize);
    }
    std::sort(covered.begin(), covered.end());
    std::vector<DATA_GAP> gaps;
    const auto add_gap = [&](std::uint64_t from, std::uint64_t to) {
        // A member may already bear the gap's name, so numbered variants are tried until no member
        // has it.
        const std::string name = gap_file_name(from);
        std::string file = name;
        for (std::size_t number = 1; find_member(table, file) != NO_MEMBER; ++number)
            file = numbered_name_variant(name, number);
        gaps.push_back({from, to - from, file});
    };
    std::uint64_t reached = 0;
    // In order of start, each range either begins past reached, leaving a gap, or touches or
    // overlaps what is covered. In 100 bytes, [10,30), [20,25) and [50,60) leave 0-10, 30-50 and
    // 60-100. Without the max, [20,25) would pull reached back to 25 and report covered bytes as a
    // gap.
    for (const auto &[start, end] : covered) {
        if (start > reached)
            add_gap(reached, start);
        reached = std::max(reached, end);
    }
    if (wad_length > reached)
        add_gap(reached, wad_length);
    return gaps;
}

bool extract_data_gaps(std::vector<DATA_GAP> &gaps, EXTRACT_CONTEXT &context, CONSOLE &console)
{
    bool all_written = true;
    for (DATA_GAP &gap : gaps) {
        console_print(console, "Extracting gap  %13s, size %7llu ...\n",
                      console_name(gap.file).c_str(), static_cast<unsigned long long>(gap.length));
        const MEMBER_OUTCOME outcome = extract_range({gap.file, gap.offset, gap.length}, context);
        if (!report_extraction(gap.file, outcome, console))
            all_written = false;
        // emit_gaps takes the file name from here, so it has to be the one the extraction reports.
        gap.file = outcome.written_name;
    }
    return all_written;
}

bool choose_manifest_target(const std::string &named, MANIFEST_TARGET &target, CONSOLE &console)
{
    target.named = named;
    if (named == MANIFEST_TO_STANDARD_OUTPUT) {
        target.place = MANIFEST_PLACE::STANDARD_OUTPUT;
        return true;
    }
    const auto refuse = [&](const std::string &reason) {
        console_failure(console, file_failure(FILE_STEP::WRITE_MANIFEST, named, reason));
        return false;
    };
    std::string reason;
    if (!path_names_usable(named, reason))
        return refuse(reason);
    target.path = absolute_path(named);
    switch (name_kind(target.path)) {
    case NAME_KIND::MISSING:
    case NAME_KIND::REGULAR:
        target.place = MANIFEST_PLACE::FILE;
        return true;
    case NAME_KIND::DEVICE:
        target.place = MANIFEST_PLACE::IN_PLACE;
        return true;
    case NAME_KIND::DIRECTORY:
        return refuse("it is a directory");
    case NAME_KIND::OTHER:
        return refuse("it is no regular file, device or FIFO");
    case NAME_KIND::LINK:
        break;
    }
    std::string destination;
    if (!destination_path(target.path, destination)) {
        // A link that the system resolves to what has no path, as
        // /dev/stdout to a pipe: opened through the link, as a FIFO is.
        if (path_kind(target.path) != PATH_KIND::OTHER)
            return refuse("it is a symbolic link to nothing");
        target.place = MANIFEST_PLACE::IN_PLACE;
        return true;
    }
    switch (name_kind(destination)) {
    case NAME_KIND::REGULAR:
        target.place = MANIFEST_PLACE::FILE;
        target.path = destination;
        return true;
    case NAME_KIND::DEVICE:
        // Opened through the link, as /dev/stdout is.
        target.place = MANIFEST_PLACE::IN_PLACE;
        return true;
    case NAME_KIND::DIRECTORY:
        return refuse("it is a symbolic link to a directory");
    default:
        return refuse("it is a symbolic link to no regular file, device or FIFO");
    }
}

namespace
{

// Opens the device or FIFO of target, waiting for a FIFO's reader; one
// that has become a file since it was looked at is not written in place.
// Result: the descriptor, or -1 with errno set.
int open_in_place(const MANIFEST_TARGET &target)
{
    const int fd = open_path(target.path, O_WRONLY | O_BINARY | O_CLOEXEC | O_NOCTTY);
    PATH_KIND kind = PATH_KIND::MISSING;
    if (fd < 0 || (kind_of_fd(fd, kind) && kind == PATH_KIND::OTHER))
        return fd;
    (void)close_descriptor(fd); // nothing was written
    errno = kind == PATH_KIND::DIRECTORY ? EISDIR : EEXIST;
    return -1;
}

} // namespace

bool write_manifest(const MANIFEST_TARGET &target, const MANIFEST_SOURCE &source, CONSOLE &console)
{
    const std::string &named = target.named;
    HASH_STATE state;
    state.source = &source;
    MANIFEST_SUMMARY data{source.wad_length, {}};
    MANIFEST_OUTPUT output;
    const bool is_file = target.place == MANIFEST_PLACE::FILE;
    const std::string directory = is_file ? folder_of_path(target.path) : std::string();
    if (target.place == MANIFEST_PLACE::STANDARD_OUTPUT) {
        set_binary_mode(STANDARD_OUTPUT_FD);
        output.file.fd = STANDARD_OUTPUT_FD;
    } else if (!is_file) {
        output.file.fd = open_in_place(target);
    } else if (!pending_file_create_temporary(output.file, directory)) {
        output.file.fd = -1;
    }
    if (output.file.fd < 0) {
        console_failure(console, file_failure(FILE_STEP::WRITE_MANIFEST, named, errno));
        return false;
    }
    // Standard output, a device or a FIFO is never closed by the file's end
    // as a file that is removed.
    const auto let_go = [&] {
        const int fd = output.file.fd;
        output.file.fd = -1;
        return target.place == MANIFEST_PLACE::IN_PLACE ? close_descriptor(fd) : true;
    };
    if (!hash_range(state, 0, data.hashes)) {
        if (!is_file)
            (void)let_go(); // the failure is the read's
        console_failure(console, manifest_read_failure(named, state.failure));
        return false;
    }
    emit(output, manifest_head_lines(index_summary(*source.content), data));
    bool read = emit_records(output, source, state);
    if (read && !source.content->tail.empty())
        emit(output, manifest_tail_line(source.content->tail));
    read = read && emit_gaps(output, source, state);
    if (read)
        emit(output, manifest_end_line(), true);
    if (!is_file) {
        const bool closed = let_go();
        if (read && (output.failed || !closed)) {
            console_failure(console, file_failure(FILE_STEP::WRITE_MANIFEST, named,
                                                  output.failed ? output.error : errno));
            return false;
        }
    }
    if (!read) {
        console_failure(console, manifest_read_failure(named, state.failure));
        return false;
    }
    if (!is_file)
        return true;
    if (output.failed || !flush_to_disk(output.file.fd) ||
        !pending_file_commit(output.file, target.path)) {
        console_failure(console, file_failure(FILE_STEP::WRITE_MANIFEST, named,
                                              output.failed ? output.error : errno));
        return false;
    }
    // The manifest is whole under its name: only a crash could still undo
    // its rename, which the user is told of.  The folder as the user named
    // it, or the link's destination's.
    if (!flush_directory(directory)) {
        const std::string folder = target.path == absolute_path(named)
                                       ? folder_of_path(named)
                                       : folder_of_path(target.path);
        console_failure(console,
                        file_failure(FILE_STEP::FLUSH_FOLDER, folder_named(folder), errno));
    }
    return true;
}
