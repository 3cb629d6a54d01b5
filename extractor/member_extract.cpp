#include "member_extract.h"

#include "byte_copy.h"
#include "member_names.h"
#include "parallel_copy.h"
#include "pending_file.h"
#include "platform_devices.h"
#include "platform_files.h"
#include "platform_paths.h"
#include "platform_threads.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace
{

// Members up to this size are created under their own name when it is
// free: written in one short step, there is hardly a moment in which a run
// that is killed would leave them partial.  Larger ones always go through a
// temporary file, so that a killed run leaves that behind, never a member
// cut short under its own name.
constexpr std::uint64_t DIRECT_CREATE_MAX = COPY_CHUNK_SIZE;

enum class OPEN_RESULT {
    OPENED,         // out is open, to be committed under the name
    FAILED,         // the name cannot be created (errno says why)
    OVER_ARCHIVE,   // the name is a file of the pair
    EARLIER_MEMBER, // the name is a file this run wrote
    KEPT,           // the name is an older file, to be kept
};

// True when the folder of path holds an entry spelled exactly as path's
// last component.
bool spelled_so_in_folder(const std::string &path)
{
    const std::string component = final_path_component(path);
    const std::vector<std::string> names =
        names_in_directory(path.substr(0, path.size() - component.size()));
    return std::find(names.begin(), names.end(), component) != names.end();
}

enum class FILE_OWNER { ARCHIVE, RUN, OTHER };

// Whose is the file existing, found at path: the archive's, this run's, or
// another.
FILE_OWNER owner_of_file(const std::string &path, const FILE_IDENTITY &existing,
                         EXTRACT_CONTEXT &context)
{
    // Some file systems that ignore letter case (FAT through fusefat)
    // give one file another number under each spelling of its name:
    // there the name, letter case aside, is the only sign.
    // When the folder has no entry of exactly this spelling, the file
    // is another name's.
    const std::string folded = ascii_lower_case(final_path_component(path));
    const bool archive_name = folded == ascii_lower_case(context.archive.idx_name) ||
                              folded == ascii_lower_case(context.archive.wad_name);
    const bool written_name =
        ledger_has_folded_name(context.ledger, context.table, context.folder, folded);
    const bool folded_only = (archive_name || written_name) && !spelled_so_in_folder(path);
    if (is_archive_file(existing, context.archive) || (archive_name && folded_only))
        return FILE_OWNER::ARCHIVE;
    if (ledger_has_file(context.ledger, context.table, context.folder, existing) ||
        (written_name && folded_only))
        return FILE_OWNER::RUN;
    return FILE_OWNER::OTHER;
}

// Opens the output for the member name name: directly under a free name,
// else through a temporary file, unless the name must not be replaced.  The
// name is only looked at when it is taken, so that a free name costs
// nothing more.  settle is asked first about name and again when the name
// is taken; when it waited for earlier members, the name is looked at
// again.
OPEN_RESULT open_output(PENDING_FILE &out, const std::string &name, bool direct,
                        EXTRACT_CONTEXT &context, const MEMBER_SETTLER &settle)
{
    const std::string path = member_file_path(context.folder, name);
    settle(&name);
    for (;;) {
        if (direct) {
            switch (pending_file_create(out, path)) {
            case CREATE_RESULT::CREATED:
                return OPEN_RESULT::OPENED;
            case CREATE_RESULT::FAILED:
                return OPEN_RESULT::FAILED;
            case CREATE_RESULT::NAME_TAKEN:
                break;
            }
        }
        FILE_IDENTITY existing;
        if (!identity_of_name(path, existing))
            break;
        if (settle(nullptr))
            continue;
        switch (owner_of_file(path, existing, context)) {
        case FILE_OWNER::ARCHIVE:
            return OPEN_RESULT::OVER_ARCHIVE;
        case FILE_OWNER::RUN:
            return OPEN_RESULT::EARLIER_MEMBER;
        case FILE_OWNER::OTHER:
            break;
        }
        if (context.settings.keep_old_files)
            return OPEN_RESULT::KEPT;
        break;
    }
    return pending_file_create_temporary(out, path_in_folder(context.folder, ""))
               ? OPEN_RESULT::OPENED
               : OPEN_RESULT::FAILED;
}

bool is_table_name(const std::string &name, const EXTRACT_CONTEXT &context)
{
    return context.table && find_member(*context.table, name) != NO_MEMBER;
}

// Opens the output for a member whose own name is an earlier member's file
// on this disk, under the first numbered variant that is free for it.
OPEN_RESULT open_variant_output(PENDING_FILE &out, const DATA_RANGE &range, bool direct,
                                EXTRACT_CONTEXT &context, const MEMBER_SETTLER &settle,
                                std::string &name)
{
    for (std::size_t number = 1;; ++number) {
        name = numbered_name_variant(range.name, number);
        if (is_table_name(name, context))
            continue;
        const OPEN_RESULT opened = open_output(out, name, direct, context, settle);
        // An older file of the variant's name is replaced, or, when older
        // files are kept, passed over: the member itself is written.
        if (opened == OPEN_RESULT::OPENED || opened == OPEN_RESULT::FAILED)
            return opened;
    }
}

// The threads that copy range: several only for a large member, and only
// when its bytes are still to be read from the disk.  Bytes in memory are
// copied as fast by one thread: writes to one file wait for each other
// (Linux file systems take the file's lock for each), and more threads only
// contend for it (measured on ext4, 1 x 1 GiB: 8 threads take 1.2 times as
// long as one).
unsigned copy_threads_for(const DATA_RANGE &range, const EXTRACT_CONTEXT &context)
{
    const unsigned threads = copy_thread_count(range.size, context.settings.copy_threads);
    if (threads > 1 && range_in_memory(context.wad_fd, range.offset, range.size))
        return 1;
    return threads;
}

// Copies the member's bytes to out_fd, counting them in the progress as
// each step is done; a large member into a file (positioned_output) by
// several threads.  Result: COPIED, or how it failed, with errno set.
COPY_RESULT copy_counted(const DATA_RANGE &range, int out_fd, bool positioned_output,
                         EXTRACT_CONTEXT &context)
{
    const COPY_PROGRESS counted =
        context.progress ? counting_copy_steps(*context.progress) : COPY_PROGRESS{};
    const unsigned threads = positioned_output ? copy_threads_for(range, context) : 1;
    if (threads > 1)
        return copy_in_parallel(context.wad_fd, range.offset, range.size, out_fd, 0, threads,
                                counted);
    return out_fd >= 0
               ? copy_bytes(context.wad_fd, range.offset, range.size, out_fd, context.chunk,
                            counted)
               : read_bytes(context.wad_fd, range.offset, range.size, context.chunk, counted);
}

DATA_RANGE range_of(const EXTRACT_ITEMINFO &item)
{
    return {item.filename, item.startoff, item.filesize};
}

// The outcome of the copy of the member written (or tried) under name.
MEMBER_OUTCOME outcome_of(COPY_RESULT copied, const std::string &name)
{
    MEMBER_RESULT result = MEMBER_RESULT::WRITTEN;
    switch (copied) {
    case COPY_RESULT::COPIED:
        return {result, name, {}};
    case COPY_RESULT::READ_FAILED:
        result = MEMBER_RESULT::READ_FAILED;
        break;
    case COPY_RESULT::READ_ENDED:
        result = MEMBER_RESULT::READ_ENDED;
        break;
    case COPY_RESULT::WRITE_FAILED:
        result = MEMBER_RESULT::WRITE_FAILED;
        break;
    }
    return {result, name, copy_failure(copied, errno, name, name, true)};
}

// A member that could not be written under name, errno saying why.
MEMBER_OUTCOME write_failed(const std::string &name)
{
    return {MEMBER_RESULT::WRITE_FAILED, name, member_failure(FILE_STEP::WRITE, name, errno)};
}

bool never_waits(const std::string *)
{
    return false;
}

} // namespace

bool open_member(const DATA_RANGE &range, EXTRACT_CONTEXT &context, const MEMBER_SETTLER &settle,
                 OPENED_MEMBER &member)
{
    std::string name = range.name;
    member.offset = range.offset;
    member.size = range.size;
    const bool direct = range.size <= DIRECT_CREATE_MAX && !member.finished_later;
    OPEN_RESULT opened = open_output(member.out, name, direct, context, settle);
    if (opened == OPEN_RESULT::EARLIER_MEMBER)
        opened = open_variant_output(member.out, range, direct, context, settle, name);
    switch (opened) {
    case OPEN_RESULT::OPENED:
        member.outcome = {MEMBER_RESULT::WRITTEN, name, {}};
        return true;
    case OPEN_RESULT::OVER_ARCHIVE:
        member.outcome = {MEMBER_RESULT::OVER_ARCHIVE, name, {}};
        return false;
    case OPEN_RESULT::KEPT:
        member.outcome = {MEMBER_RESULT::KEPT, name, {}};
        return false;
    case OPEN_RESULT::FAILED:
    case OPEN_RESULT::EARLIER_MEMBER:
        break;
    }
    member.outcome = write_failed(name);
    return false;
}

void copy_opened_member(OPENED_MEMBER &member, int wad_fd, std::vector<unsigned char> &chunk,
                        std::atomic<std::uint64_t> &copied)
{
    const COPY_RESULT result =
        copy_bytes_at(wad_fd, member.offset, member.size, member.out.fd, 0, chunk,
                      [&copied](std::uint64_t bytes) { copied.fetch_add(bytes); });
    if (result == COPY_RESULT::COPIED)
        return;
    // The name stays as it is: the calling thread reads it meanwhile.
    MEMBER_OUTCOME failed = outcome_of(result, member.outcome.written_name);
    member.outcome.result = failed.result;
    member.outcome.failure = std::move(failed.failure);
}

MEMBER_OUTCOME finish_member(OPENED_MEMBER &member, EXTRACT_CONTEXT &context)
{
    const std::string &name = member.outcome.written_name;
    if (member.outcome.result != MEMBER_RESULT::WRITTEN) {
        // Gone before the next member's name is decided, as it would be
        // had this one been copied alone.
        pending_file_discard(member.out);
        return member.outcome;
    }
    PENDING_FILE &out = member.out;
    // Taken from the open file (a temporary file keeps it when renamed),
    // once the run keeps identities at all (see know_written_files).
    FILE_IDENTITY identity;
    const bool known = ledger_keeps_identities(context.ledger) && identity_of_fd(out.fd, identity);
    // With older files kept, one that took the name during the copy is
    // kept too.
    const std::string path = member_file_path(context.folder, name);
    if (context.settings.keep_old_files ? !pending_file_commit_new(out, path)
                                        : !pending_file_commit(out, path)) {
        if (context.settings.keep_old_files && errno == EEXIST)
            return {MEMBER_RESULT::KEPT, name, {}};
        return write_failed(name);
    }
    ledger_note(context.ledger, context.table, name, known ? &identity : nullptr);
    return member.outcome;
}

MEMBER_OUTCOME copy_and_finish_member(OPENED_MEMBER &member, EXTRACT_CONTEXT &context)
{
    const DATA_RANGE range{member.outcome.written_name, member.offset, member.size};
    const COPY_RESULT copied = copy_counted(range, member.out.fd, true, context);
    if (copied != COPY_RESULT::COPIED)
        member.outcome = outcome_of(copied, member.outcome.written_name);
    return finish_member(member, context);
}

MEMBER_OUTCOME extract_range(const DATA_RANGE &range, EXTRACT_CONTEXT &context)
{
    OPENED_MEMBER member;
    if (!open_member(range, context, never_waits, member))
        return member.outcome;
    return copy_and_finish_member(member, context);
}

MEMBER_OUTCOME extract_member(const EXTRACT_ITEMINFO &item, EXTRACT_CONTEXT &context)
{
    return extract_range(range_of(item), context);
}

MEMBER_OUTCOME copy_member_to(const EXTRACT_ITEMINFO &item, int out_fd, EXTRACT_CONTEXT &context)
{
    return outcome_of(copy_counted(range_of(item), out_fd, false, context), item.filename);
}

MEMBER_OUTCOME test_member(const EXTRACT_ITEMINFO &item, EXTRACT_CONTEXT &context)
{
    return outcome_of(copy_counted(range_of(item), -1, false, context), item.filename);
}

bool report_extraction(const std::string &name, const MEMBER_OUTCOME &outcome, CONSOLE &console)
{
    const std::string shown = console_name(name);
    const std::string shown_written = console_name(outcome.written_name);
    if (outcome.written_name != name)
        console_warn(console,
                     "Name %s is taken on this disk by an earlier member, writing %s instead.\n",
                     shown.c_str(), shown_written.c_str());
    switch (outcome.result) {
    case MEMBER_RESULT::WRITTEN:
        return true;
    case MEMBER_RESULT::READ_FAILED:
    case MEMBER_RESULT::READ_ENDED:
    case MEMBER_RESULT::WRITE_FAILED:
        console_failure(console, outcome.failure);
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

bool reads_only_seek(int wad_fd, std::uint64_t wad_length)
{
    return on_seeking_device(wad_fd) && !range_in_memory(wad_fd, 0, wad_length);
}

unsigned copy_threads_of_file(unsigned asked, int wad_fd, std::uint64_t wad_length)
{
    if (asked > 0)
        return asked;
    if (reads_only_seek(wad_fd, wad_length))
        return 1;
    return std::min(usable_processor_count(), MOST_COPY_THREADS);
}

void choose_copy_threads(unsigned asked, std::uint64_t wad_length, EXTRACT_CONTEXT &context)
{
    context.settings.copy_threads = copy_threads_of_file(asked, context.wad_fd, wad_length);
}

bool written_by_run_or_archive(const std::string &path, EXTRACT_CONTEXT &context)
{
    FILE_IDENTITY existing;
    return identity_of_name(path, existing) &&
           owner_of_file(path, existing, context) != FILE_OWNER::OTHER;
}
