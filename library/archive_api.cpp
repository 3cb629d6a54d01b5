// The C interface's archive: opening and analysing a pair, the analysis as
// data, reading members and their checksums.
#include "library_support.h"

#include "byte_copy.h"
#include "content_hash.h"
#include "extract_run.h"
#include "hash_pass.h"
#include "member_names.h"
#include "platform_threads.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

namespace
{

// The longest name pairrip_find_member reads: longer than any path
// component, so no member's.
constexpr std::size_t MOST_NAME_BYTES = 4096;

// The reason a read of member index of view failed, as the tools word it.
std::string read_failure_text(const ARCHIVE_VIEW &view, std::size_t index, COPY_RESULT result,
                              int error)
{
    const std::string name = member_name(view.pair.members, index);
    KEPT_CONSOLE kept;
    // An early end of the file is not a system error, so it has a wording of its own and error is
    // not used for it.
    console_failure(kept.console,
                    result == COPY_RESULT::READ_ENDED
                        ? file_failure(FILE_STEP::READ, name, "unexpected end of the data file")
                        : file_failure(FILE_STEP::READ, name, error));
    return kept.text.notes;
}

// Small members are hashed through a buffer on the stack; larger ones
// through one of up to COPY_CHUNK_SIZE bytes that nothing clears.
constexpr std::size_t STACK_HASH_BUFFER = std::size_t{16} << 10;

// The checksums of member's bytes in the data file fd (see
// hash_file_range_through).
COPY_RESULT hash_member(int fd, const MEMBER_ENTRY &member, CONTENT_HASHES &hashes)
{
    // A member of exactly 16384 bytes still takes the stack buffer; one of 16385 takes the heap.
    if (member.filesize <= STACK_HASH_BUFFER) {
        std::array<unsigned char, STACK_HASH_BUFFER> buffer; // NOLINT: set by the reads
        return hash_file_range_through(fd, member.startoff, member.filesize, buffer, hashes);
    }
    const std::size_t size = std::min<std::size_t>(member.filesize, COPY_CHUNK_SIZE);
    const auto buffer = std::make_unique_for_overwrite<unsigned char[]>(size);
    return hash_file_range_through(fd, member.startoff, member.filesize, {buffer.get(), size},
                                   hashes);
}

} // namespace

extern "C" {

const char *pairrip_version(void)
{
    return PAIRRIP_VERSION;
}

const char *pairrip_status_text(pairrip_status status)
{
    // There is no default case: a number outside the enumeration, which a C caller can pass,
    // reaches the last return.
    switch (status) {
    case PAIRRIP_OK:
        return "success";
    case PAIRRIP_ERROR_ARGUMENT:
        return "invalid argument";
    case PAIRRIP_ERROR_OPEN:
        return "a file of the pair cannot be used";
    case PAIRRIP_ERROR_NO_MEMBER:
        return "no such member";
    case PAIRRIP_ERROR_READ:
        return "the data file could not be read";
    case PAIRRIP_ERROR_INCOMPLETE:
        return "not every member was done";
    case PAIRRIP_ERROR_REPAIRED:
        return "the index needed repairs";
    case PAIRRIP_ERROR_FAILED:
        return "the pair could not be written";
    case PAIRRIP_ERROR_MEMORY:
        return "out of memory";
    }
    return "unknown status";
}

// Creates the archive and analyses its pair at once. PAIRRIP_ERROR_OPEN comes with an archive too,
// so that the caller can ask it for the message and the errno; that archive has to be closed like
// a usable one. The other failures leave *archive null, or untouched when archive itself is null.
pairrip_status pairrip_open(const char *base_name, pairrip_archive **archive,
                            pairrip_report *report)
{
    // Cleared before the first check, so that pairrip_report_free can be called on it after a
    // refusal as well. Strings it already held are overwritten, not freed: a caller that reuses a
    // report frees it first.
    if (report)
        *report = pairrip_report{};
    if (!archive)
        return PAIRRIP_ERROR_ARGUMENT;
    *archive = nullptr;
    if (!base_name)
        return PAIRRIP_ERROR_ARGUMENT;
    return guarded([&] {
        // Owned here until release() below, so an exception or a report that cannot be filled
        // destroys the half-made archive.
        auto opened = std::make_unique<pairrip_archive>();
        opened->base_name = base_name;
        KEPT_CONSOLE kept;
        const bool usable = analyse_into(opened->base_name, opened->view, kept);
        if (!usable)
            set_message(*opened, kept.text.notes, opened->view.pair.unusable_error,
                        opened->view.pair.unusable_path);
        // For a usable pair the report holds the printed analysis, made in a console of its own;
        // otherwise it holds what analyse_into had to say.
        if (usable && report) {
            KEPT_CONSOLE text;
            print_analysis_text(opened->view, text);
            if (!fill_report(report, text))
                return PAIRRIP_ERROR_MEMORY;
        } else if (!fill_report(report, kept)) {
            return PAIRRIP_ERROR_MEMORY;
        }
        *archive = opened.release();
        return usable ? PAIRRIP_OK : PAIRRIP_ERROR_OPEN;
    });
}

pairrip_status pairrip_analysis_text(const pairrip_archive *archive, pairrip_report *report)
{
    if (report)
        *report = pairrip_report{};
    if (!archive || !report)
        return argument_refused(archive);
    // Readers share view_lock; rewrite_pair takes it exclusively while it empties the view,
    // replaces the files and analyses them again. Without the hold, a reader could meet the
    // emptied view or a closed data file.
    const SHARED_HOLD hold(*archive->view_lock);
    if (!archive->view.open)
        return PAIRRIP_ERROR_OPEN;
    return guarded([&] {
        KEPT_CONSOLE text;
        print_analysis_text(archive->view, text);
        return fill_report(report, text) ? PAIRRIP_OK : PAIRRIP_ERROR_MEMORY;
    });
}

void pairrip_close(pairrip_archive *archive)
{
    // Deleting null does nothing, so a null archive may be passed. No lock is taken: the caller
    // makes sure that no other call is still using the archive.
    delete archive;
}

// Returns the full length of the message without its NUL, however little was copied. With a
// message of 10 bytes and a capacity of 4, buffer gets 3 bytes and a NUL, and the result is 10. A
// call with a null buffer thus gives the size to allocate, less one for the NUL. The lock is
// released between two such calls, so another thread's failure can change the message in the
// meantime.
size_t pairrip_error_message(const pairrip_archive *archive, char *buffer, size_t capacity)
{
    if (!archive)
        return 0;
    const EXCLUSIVE_HOLD hold(*archive->message_lock);
    const std::string &message = archive->message;
    if (buffer && capacity > 0) {
        const std::size_t copied = std::min(capacity - 1, message.size());
        std::memcpy(buffer, message.data(), copied);
        buffer[copied] = '\0';
    }
    return message.size();
}

// Gives the error number as the result and the path it belongs to in file, cut to capacity as
// pairrip_error_message cuts its text. The outputs are set to empty before archive is checked, so
// they can be read even when it is null.
int pairrip_error_errno(const pairrip_archive *archive, char *file, size_t capacity,
                        size_t *file_length)
{
    if (file_length)
        *file_length = 0;
    if (file && capacity > 0)
        file[0] = '\0';
    if (!archive)
        return 0;
    // One hold covers the path and the number, so both belong to the same failure.
    const EXCLUSIVE_HOLD hold(*archive->message_lock);
    const std::string &path = archive->error_path;
    if (file && capacity > 0) {
        const std::size_t copied = std::min(capacity - 1, path.size());
        std::memcpy(file, path.data(), copied);
        file[copied] = '\0';
    }
    if (file_length)
        *file_length = path.size();
    return archive->error;
}

size_t pairrip_record_count(const pairrip_archive *archive)
{
    if (!archive)
        return 0;
    const SHARED_HOLD hold(*archive->view_lock);
    return archive->view.record_count;
}

pairrip_status pairrip_get_record(const pairrip_archive *archive, size_t index,
                                  pairrip_record *record)
{
    if (!archive)
        return PAIRRIP_ERROR_ARGUMENT;
    const SHARED_HOLD hold(*archive->view_lock);
    const pairrip_status status =
        guarded([&] { return view_record(archive->view, index, record); });
    // Refusals of view_record, for its index or record, go through argument_refused like those
    // found in this interface's own checks. This happens outside guarded, after its status is
    // known.
    return status == PAIRRIP_ERROR_ARGUMENT ? argument_refused(archive) : status;
}

size_t pairrip_member_count(const pairrip_archive *archive)
{
    if (!archive)
        return 0;
    const SHARED_HOLD hold(*archive->view_lock);
    // A view that is not open counts as having no members, so a loop up to this count does nothing
    // after a failed opening.
    return archive->view.open ? member_count(archive->view.pair.members) : 0;
}

// index counts members, not records: the member's entrynum says which record describes it. If
// member 1 has entrynum 2, the result is that of pairrip_get_record for 2.
pairrip_status pairrip_get_member(const pairrip_archive *archive, size_t index,
                                  pairrip_record *record)
{
    if (!archive)
        return PAIRRIP_ERROR_ARGUMENT;
    const SHARED_HOLD hold(*archive->view_lock);
    const MEMBER_ENTRY *member = view_member(archive->view, index);
    if (!member)
        return argument_refused(archive);
    const pairrip_status status = guarded([&] {
        return view_record(archive->view, static_cast<std::size_t>(member->entrynum), record);
    });
    return status == PAIRRIP_ERROR_ARGUMENT ? argument_refused(archive) : status;
}

pairrip_status pairrip_get_members(const pairrip_archive *archive, size_t first, size_t count,
                                   pairrip_record *records, size_t *filled)
{
    if (filled)
        *filled = 0;
    if (!archive || (!records && count > 0))
        return argument_refused(archive);
    const SHARED_HOLD hold(*archive->view_lock);
    const std::size_t members = archive->view.open ? member_count(archive->view.pair.members) : 0;
    // first may equal the number of members: that is the end of the table and gives nothing, so a
    // caller can page until it gets there.
    if (first > members)
        return argument_refused(archive);
    // Has to come before struct_size is read, since records may be null when count is 0.
    if (count == 0)
        return PAIRRIP_OK;
    // The caller's elements, as large as it was compiled with.
    const std::size_t stride = records->struct_size;
    // Only the first element's struct_size is read, and it serves as the distance between
    // elements. This also refuses 0, with which every member would be written over the first
    // element.
    if (stride < sizeof(std::size_t))
        return argument_refused(archive);
    // Limits count by what is left instead of adding it to first, which could overflow: with 10
    // members, first 8 and the largest count, last is 10.
    const std::size_t last = first + std::min(count, members - first);
    return guarded([&] {
        // Steps in bytes, because the caller's pairrip_record may have another size than the one
        // compiled here; indexing records would then miss the second element.
        auto *element = reinterpret_cast<unsigned char *>(records);
        for (std::size_t index = first; index < last; ++index, element += stride) {
            pairrip_record *record = reinterpret_cast<pairrip_record *>(element);
            // Set in each element before it is filled, so the caller needs to set only the first
            // one.
            record->struct_size = stride;
            const MEMBER_ENTRY &member = member_entries(archive->view.pair.members)[index];
            const pairrip_status status =
                view_record(archive->view, static_cast<std::size_t>(member.entrynum), record);
            if (status == PAIRRIP_ERROR_ARGUMENT)
                return argument_refused(archive);
            if (status != PAIRRIP_OK)
                return status;
            // Counted after the element is complete: when a later member fails, the first *filled
            // elements are still good.
            if (filled)
                ++*filled;
        }
        return PAIRRIP_OK;
    });
}

// Fills one array per property, where a null array is skipped. Names are packed one after another,
// each with its NUL. When names_capacity runs out, the call stops early with PAIRRIP_OK, and the
// caller goes on at first + *filled.
pairrip_status pairrip_get_member_columns(const pairrip_archive *archive, size_t first,
                                          size_t count, uint64_t *entries, uint32_t *offsets,
                                          uint32_t *sizes, unsigned char *actions, char *names,
                                          size_t names_capacity, size_t *names_length,
                                          size_t *filled)
{
    if (filled)
        *filled = 0;
    if (names_length)
        *names_length = 0;
    if (!archive)
        return PAIRRIP_ERROR_ARGUMENT;
    const SHARED_HOLD hold(*archive->view_lock);
    const ARCHIVE_VIEW &view = archive->view;
    const std::size_t members = view.open ? member_count(view.pair.members) : 0;
    if (first > members)
        return argument_refused(archive);
    return guarded([&] {
        const std::span<const MEMBER_ENTRY> table = member_entries(view.pair.members);
        const std::size_t last = first + std::min(count, members - first);
        std::size_t used = 0;
        std::size_t given = 0;
        for (std::size_t index = first; index < last; ++index, ++given) {
            if (names) {
                const std::string name = member_name(view.pair.members, index);
                // used never exceeds names_capacity, so the subtraction cannot wrap. With a
                // capacity of 10, "abc" takes 4 and "defgh" the remaining 6; a third name ends the
                // loop. The check comes before the member's other columns are written, so all
                // columns hold the same number of members.
                if (names_capacity - used < name.size() + 1)
                    break;
                std::memcpy(names + used, name.c_str(), name.size() + 1);
                used += name.size() + 1;
            }
            const MEMBER_ENTRY &member = table[index];
            if (entries)
                entries[given] = member.entrynum;
            if (offsets)
                offsets[given] = member.startoff;
            if (sizes)
                sizes[given] = member.filesize;
            if (actions)
                actions[given] = static_cast<unsigned char>(member_actions(view, index));
        }
        if (filled)
            *filled = given;
        if (names_length)
            *names_length = used;
        // Not even the first name fitted. PAIRRIP_OK with *filled at 0 would keep a caller that
        // goes on at first + *filled in an endless loop, so this is refused; an empty range is
        // not.
        return given == 0 && last > first && names ? argument_refused(archive) : PAIRRIP_OK;
    });
}

pairrip_status pairrip_find_member(pairrip_archive *archive, const char *name, size_t name_length,
                                   size_t *index)
{
    // No name is longer than a path component can be; a NUL would end it.
    if (!archive || !index || (!name && name_length > 0) || name_length > MOST_NAME_BYTES ||
        (name && std::memchr(name, '\0', name_length)))
        return argument_refused(archive);
    return guarded([&] {
        const SHARED_HOLD hold(*archive->view_lock);
        // A null name is allowed with length 0, but std::string must not be built from a null
        // pointer.
        const std::string wanted(name ? name : "", name_length);
        const std::size_t found =
            archive->view.open ? find_member(archive->view.pair.members, wanted) : NO_MEMBER;
        // *index is written only when the member is found; here it keeps the caller's value.
        if (found == NO_MEMBER) {
            set_message(*archive, "No member is named " + console_name(wanted) + ".\n");
            return PAIRRIP_ERROR_NO_MEMBER;
        }
        *index = found;
        return PAIRRIP_OK;
    });
}

size_t pairrip_repaired_count(const pairrip_archive *archive)
{
    if (!archive)
        return 0;
    const SHARED_HOLD hold(*archive->view_lock);
    return archive->view.pair.analysis.repaired;
}

int pairrip_index_complete(const pairrip_archive *archive)
{
    if (!archive)
        return 0;
    const SHARED_HOLD hold(*archive->view_lock);
    // 0 stands for two cases: the view is not open, or reading the index failed part of the way.
    return archive->view.open && !archive->view.pair.analysis.read_failed ? 1 : 0;
}

uint64_t pairrip_data_length(const pairrip_archive *archive)
{
    if (!archive)
        return 0;
    const SHARED_HOLD hold(*archive->view_lock);
    return archive->view.pair.wad_length;
}

// Reads up to capacity bytes of a member from offset on. Fewer bytes than asked for mean that the
// member ends there, not a failure: with 100 bytes, offset 90 and capacity 64, *count is 10. An
// offset equal to the size gives 0 bytes and PAIRRIP_OK.
pairrip_status pairrip_read(pairrip_archive *archive, size_t index, uint64_t offset, void *buffer,
                            size_t capacity, size_t *count)
{
    if (count)
        *count = 0;
    if (!archive || (!buffer && capacity > 0))
        return argument_refused(archive);
    return guarded([&] {
        const SHARED_HOLD hold(*archive->view_lock);
        const MEMBER_ENTRY *member = view_member(archive->view, index);
        if (!member || offset > member->filesize)
            return argument_refused(archive);
        // The check above keeps the subtraction from wrapping. The limit keeps the read inside
        // this member, as bytes of another one may follow it in the data file.
        const std::size_t size =
            static_cast<std::size_t>(std::min<std::uint64_t>(capacity, member->filesize - offset));
        // offset is 64 bits wide, so the sum is too, and a member that starts near the 4 GiB limit
        // does not wrap around.
        const COPY_RESULT result =
            read_exactly_at(fileno(archive->view.pair.wad.fp.get()), member->startoff + offset,
                            static_cast<unsigned char *>(buffer), size);
        if (result != COPY_RESULT::COPIED) {
            // Saved before the message is built, since the calls that build it may change errno.
            const int error = errno;
            // An early end is stored as error 0, so pairrip_error_errno does not report a leftover
            // errno for it. *count stays 0: the contents of buffer are not to be used.
            set_message(*archive, read_failure_text(archive->view, index, result, error),
                        result == COPY_RESULT::READ_ENDED ? 0 : error);
            return PAIRRIP_ERROR_READ;
        }
        if (count)
            *count = size;
        return PAIRRIP_OK;
    });
}

pairrip_status pairrip_member_hashes(pairrip_archive *archive, size_t index, uint32_t *crc32,
                                     unsigned char sha1[20])
{
    if (!archive)
        return PAIRRIP_ERROR_ARGUMENT;
    return guarded([&] {
        const SHARED_HOLD hold(*archive->view_lock);
        const MEMBER_ENTRY *member = view_member(archive->view, index);
        if (!member)
            return argument_refused(archive);
        CONTENT_HASHES hashes;
        const COPY_RESULT result =
            hash_member(fileno(archive->view.pair.wad.fp.get()), *member, hashes);
        if (result != COPY_RESULT::COPIED) {
            const int error = errno;
            set_message(*archive, read_failure_text(archive->view, index, result, error),
                        result == COPY_RESULT::READ_ENDED ? 0 : error);
            return PAIRRIP_ERROR_READ;
        }
        // Both outputs are optional, and they are written only once the whole member has been
        // read.
        if (crc32)
            *crc32 = hashes.crc32;
        if (sha1)
            std::memcpy(sha1, hashes.sha1.data(), SHA1_SIZE);
        return PAIRRIP_OK;
    });
}

// Hashes a range of members in one pass and hands the results over in member order. The arrays are
// indexed from first: with first 100, member 103 goes to crc32s[3] and to the 20 bytes at sha1s +
// 60. Either array may be null.
pairrip_status pairrip_hash_members(pairrip_archive *archive, size_t first, size_t count,
                                    unsigned threads, uint32_t *crc32s, unsigned char *sha1s,
                                    size_t *filled)
{
    if (filled)
        *filled = 0;
    if (!archive)
        return PAIRRIP_ERROR_ARGUMENT;
    return guarded([&] {
        const SHARED_HOLD hold(*archive->view_lock);
        const ARCHIVE_VIEW &view = archive->view;
        const std::size_t members = view.open ? member_count(view.pair.members) : 0;
        if (first > members || threads > MOST_THREADS)
            return argument_refused(archive);
        const std::size_t last = first + std::min(count, members - first);
        // None to hash: no pass (an archive whose opening failed has no
        // data file to pass over).
        if (last == first)
            return PAIRRIP_OK;
        const std::span<const MEMBER_ENTRY> table = member_entries(view.pair.members);
        std::vector<HASHED_RANGE> ranges;
        ranges.reserve(last - first);
        for (std::size_t index = first; index < last; ++index)
            ranges.push_back({table[index].startoff, table[index].filesize});
        // Declared after hold, so it is destroyed before the lock is released, on early returns
        // and exceptions too; the view cannot be replaced while the pass still exists.
        const HASH_PASS_PTR pass = start_hash_pass(fileno(view.pair.wad.fp.get()), ranges, threads);
        for (std::size_t i = 0; i < last - first; ++i) {
            const RANGE_HASHES &hashed = range_hashes(*pass, i);
            // The first failure in member order ends the call, and *filled then says how many
            // results before it are good. The error number comes with the range, because errno
            // belongs to a thread and a read may have failed in another one.
            if (hashed.result != COPY_RESULT::COPIED) {
                set_message(*archive,
                            read_failure_text(view, first + i, hashed.result, hashed.error),
                            hashed.result == COPY_RESULT::READ_ENDED ? 0 : hashed.error);
                return PAIRRIP_ERROR_READ;
            }
            if (crc32s)
                crc32s[i] = hashed.hashes.crc32;
            if (sha1s)
                std::memcpy(sha1s + i * SHA1_SIZE, hashed.hashes.sha1.data(), SHA1_SIZE);
            if (filled)
                *filled = i + 1;
        }
        return PAIRRIP_OK;
    });
}

// Needs no archive, so it takes no lock, and a failure leaves only the status, no message. Null
// data with size 0 is hashed as empty content, whose CRC-32 is 0.
pairrip_status pairrip_hash_bytes(const void *data, size_t size, uint32_t *crc32,
                                  unsigned char sha1[20])
{
    if (!data && size > 0)
        return PAIRRIP_ERROR_ARGUMENT;
    return guarded([&] {
        const CONTENT_HASHES hashes =
            content_hashes_of(std::string_view(data ? static_cast<const char *>(data) : "", size));
        if (crc32)
            *crc32 = hashes.crc32;
        if (sha1)
            std::memcpy(sha1, hashes.sha1.data(), SHA1_SIZE);
        return PAIRRIP_OK;
    });
}

} // extern "C"
