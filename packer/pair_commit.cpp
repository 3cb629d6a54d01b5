#include "pair_commit.h"

#include "byte_copy.h"
#include "idx_format.h"
#include "member_table.h"
#include "pack_inputs.h"
#include "platform_files.h"
#include "platform_interrupts.h"
#include "platform_paths.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace
{

// The failure to write path, for errno as the failed call left it.
FILE_FAILURE write_failure(const std::string &path)
{
    return file_failure(FILE_STEP::WRITE, path, errno);
}

void warn_write_failed(const std::string &path, CONSOLE &console)
{
    console_failure(console, write_failure(path));
}

void warn_busy(const char *verb, const std::string &name, CONSOLE &console)
{
    console_warn(console, "Can't %s %s: another program is writing the archive.\n", verb,
                 shown(name).c_str());
}

// The new files are in place, but the folder could not be flushed or
// tidied up.
void warn_unfinished(const std::string &directory, CONSOLE &console)
{
    console_warn(
        console,
        "The new pair is in place, but the folder %s could not be flushed or tidied: %s.\n",
        shown(directory.empty() ? std::string(".") : directory).c_str(), error_text(errno).c_str());
}

// Writes bytes to file, flushes it to the disk and closes it.  Result:
// false, with errno set, when any of that failed.
bool write_and_close(PENDING_FILE &file, const std::string &bytes)
{
    return write_all_bytes(file.fd, reinterpret_cast<const unsigned char *>(bytes.data()),
                           bytes.size()) &&
           flush_to_disk(file.fd) && pending_file_close(file);
}

// Writes text as the journal at path, through a temporary file in
// directory, all of it on the disk before the result.  Result: false with
// errno set.
bool write_journal(const std::string &path, const std::string &text, const std::string &directory,
                   const std::string &prefix)
{
    PENDING_FILE journal;
    return pending_file_create_temporary(journal, directory, prefix) &&
           write_and_close(journal, text) && pending_file_commit(journal, path) &&
           flush_directory(directory);
}

// The commit did not start: the journal goes, the older pair stays.
void drop_journal(const std::string &path, const std::string &directory)
{
    const int error = errno;
    remove_path(path);
    // A folder that cannot be flushed here goes unsaid: the run is failing
    // with the message of what failed, and a journal whose removal a crash
    // undoes leaves a whole pair either way: the new one where its files
    // are all where the journal names them (the next writer finishes it),
    // else a stale journal, never acted on, beside the older pair.
    flush_directory(directory);
    errno = error;
}

// Makes the temporary files of a new pair in directory, idx's first.
// Result: false, failure naming the pair's file (idx_path or wad_path)
// whose temporary file could not be made.
bool create_pair_files(const std::string &idx_path, const std::string &wad_path,
                       const std::string &directory, PENDING_FILE &idx, PENDING_FILE &wad,
                       FILE_FAILURE &failure)
{
    const std::string prefix = pair_temporary_prefix(idx_path);
    for (auto [file, path] : {std::pair{&idx, &idx_path}, std::pair{&wad, &wad_path}}) {
        if (!pending_file_create_temporary(*file, directory, prefix)) {
            failure = write_failure(*path);
            return false;
        }
    }
    return true;
}

// Writes index to idx, then flushes both finished files to the disk and
// closes them.  Result: false, failure naming the file that failed.
bool finish_pair_files(PENDING_FILE &idx, const std::string &idx_path, const std::string &index,
                       PENDING_FILE &wad, const std::string &wad_path, FILE_FAILURE &failure)
{
    if (!write_and_close(idx, index)) {
        failure = write_failure(idx_path);
        return false;
    }
    if (!flush_to_disk(wad.fd) || !pending_file_close(wad)) {
        failure = write_failure(wad_path);
        return false;
    }
    return true;
}

} // namespace

bool take_pair(const std::string &idx_path, const char *verb, const std::string &name,
               PAIR_LOCK &lock, CONSOLE &console)
{
    switch (lock_pair(idx_path, lock)) {
    case LOCK_RESULT::LOCKED:
        break;
    case LOCK_RESULT::BUSY:
        warn_busy(verb, name, console);
        return false;
    case LOCK_RESULT::FAILED:
        warn_write_failed(pair_lock_path(idx_path), console);
        return false;
    }
    PAIR_JOURNAL journal;
    PAIR_PATHS paths;
    const JOURNAL_STATE state = check_pair_journal(idx_path, journal, paths, console);
    if (state == JOURNAL_STATE::STALE)
        return true; // nothing of it is touched
    if (state == JOURNAL_STATE::PENDING) {
        console_warn(console, "Finishing the interrupted commit of %s.\n",
                     shown(pair_journal_path(idx_path)).c_str());
        FILE_FAILURE failure;
        if (!finish_pair_commit(idx_path, journal, failure)) {
            console_failure(console, failure);
            return false;
        }
    }
    remove_leftover_temporaries(idx_path);
    return true;
}

bool lock_data_file(int fd, const std::string &wad_path, CONSOLE &console)
{
    if (lock_exclusively(fd))
        return true;
    if (errno == EWOULDBLOCK || errno == EAGAIN)
        warn_busy("update", wad_path, console);
    else
        warn_write_failed(wad_path, console);
    return false;
}

bool commit_pair(PENDING_FILE &idx, const std::string &idx_path, PENDING_FILE &wad,
                 const std::string &wad_path, const std::string &directory, CONSOLE &console)
{
    // An interrupt waits for the commit's end: it is whole when it returns.
    const INTERRUPTS_BLOCKED blocked;
    // A file that another program keeps open cannot be replaced (Windows),
    // and the second name of an older data file so kept could not go
    // again: refuse before anything of the pair is touched.
    for (const std::string *path : {&wad_path, &idx_path}) {
        if (file_in_use(*path)) {
            warn_write_failed(*path, console);
            return false;
        }
    }
    PENDING_FILE older_wad;
    const bool had_older = path_kind(wad_path) != PATH_KIND::MISSING;
    const std::string prefix = pair_temporary_prefix(idx_path);
    const bool older_kept =
        had_older && pending_file_keep_older(older_wad, wad_path, directory, prefix);
    const std::string journal_path = pair_journal_path(idx_path);
    PAIR_JOURNAL journal;
    if (!describe_commit(idx_path, idx.created_name, wad_path, wad.created_name,
                         older_kept ? older_wad.created_name : std::string(), journal) ||
        !write_journal(journal_path, journal_text(journal), directory, prefix)) {
        warn_write_failed(journal_path, console);
        drop_journal(journal_path, directory);
        return false;
    }
    const std::string wad_temporary = wad.created_name;
    if (!pending_file_rename(wad, wad_path)) {
        warn_write_failed(wad_path, console);
        drop_journal(journal_path, directory);
        return false;
    }
    // The data file's rename on the disk before the index follows, on any
    // file system: never the new index beside the older data file.
    const bool flushed = flush_directory(directory);
    if (!flushed || !pending_file_rename(idx, idx_path)) {
        console_failure(console, flushed
                                     ? write_failure(idx_path)
                                     : file_failure(FILE_STEP::FLUSH_FOLDER,
                                                    directory.empty() ? "." : directory, errno));
        // Back to the older pair, each step on the disk before the next:
        // while the journal is there, readers read the new pair from its
        // temporary names.
        const bool put_back = (older_kept || !had_older) && replace_path(wad_path, wad_temporary) &&
                              flush_directory(directory) &&
                              (!older_kept || pending_file_commit(older_wad, wad_path));
        if (!put_back) {
            // The journal's files stay as it names them.
            pending_file_leave(idx);
            console_warn(console,
                         "The new pair stays recorded in %s; the next pairpack puts it in "
                         "place.\n",
                         shown(journal_path).c_str());
            return false;
        }
        drop_journal(journal_path, directory);
        remove_path(wad_temporary);
        return false;
    }
    // The new pair is in place: what is left is tidying up, which the next
    // writer does when this cannot.
    FILE_FAILURE unfinished;
    if (!finish_pair_commit(idx_path, journal, unfinished))
        warn_unfinished(directory, console);
    return true;
}

bool commit_index(PENDING_FILE &idx, const std::string &idx_path, const std::string &directory,
                  CONSOLE &console)
{
    if (!pending_file_commit(idx, idx_path)) {
        warn_write_failed(idx_path, console);
        return false;
    }
    if (!flush_directory(directory))
        warn_unfinished(directory, console);
    return true;
}

std::string folder_of_path(const std::string &path)
{
    return path.substr(0, path.size() - final_path_component(path).size());
}

bool write_new_pair(const std::string &idx_path, const std::string &wad_path,
                    const std::string &directory, const WRITE_PAIR_DATA &write_data,
                    const CHECK_NEW_PAIR &check, CONSOLE &console)
{
    PENDING_FILE idx;
    PENDING_FILE wad;
    FILE_FAILURE failure;
    std::string index;
    if (!create_pair_files(idx_path, wad_path, directory, idx, wad, failure)) {
        console_failure(console, failure);
        return false;
    }
    if (!write_data(wad, index))
        return false;
    if (!finish_pair_files(idx, idx_path, index, wad, wad_path, failure)) {
        console_failure(console, failure);
        return false;
    }
    return (!check || check(index)) &&
           commit_pair(idx, idx_path, wad, wad_path, directory, console);
}

bool write_new_index(const std::string &idx_path, const std::string &directory,
                     const std::string &index, CONSOLE &console)
{
    PENDING_FILE idx;
    if (!pending_file_create_temporary(idx, directory, pair_temporary_prefix(idx_path)) ||
        !write_and_close(idx, index)) {
        warn_write_failed(idx_path, console);
        return false;
    }
    return commit_index(idx, idx_path, directory, console);
}

RECORD_PIN pin_record(const RECORD_SEEN &record, std::uint64_t longest, std::uint32_t &offset,
                      std::uint32_t &size)
{
    offset = record.offset;
    size = record.size;
    if (record.cut) {
        size = record.kept_size;
        return RECORD_PIN::CUT_SIZE;
    }
    if (record.dropped && record.offset <= longest) {
        offset = DROPPED_OFFSET;
        return RECORD_PIN::DROPPED;
    }
    return RECORD_PIN::NONE;
}

void report_pin(std::size_t entrynum, RECORD_PIN pin, std::uint32_t size, CONSOLE &console)
{
    if (pin == RECORD_PIN::DROPPED)
        console_print(console, "Record %zu stays dropped: its offset is now 0xFFFFFFFF.\n",
                      entrynum);
    else if (pin == RECORD_PIN::CUT_SIZE)
        console_print(console, "Record %zu keeps its cut size of %lu bytes.\n", entrynum,
                      static_cast<unsigned long>(size));
}

void warn_of_large_index(std::size_t record_count, CONSOLE &console)
{
    if (record_count > MAX_ITEMS)
        console_warn(console,
                     "The index now holds %zu records; tools built for at most %zu may not read "
                     "them all.\n",
                     record_count, MAX_ITEMS);
}
