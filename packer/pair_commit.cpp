#include "pair_commit.h"

#include "byte_copy.h"
#include "member_table.h"
#include "pack_inputs.h"
#include "platform.h"

#include <cerrno>
#include <cstring>

namespace
{

void warn_write_failed(const std::string &path, CONSOLE &console)
{
    console_warn(console, "Can't write file %s: %s.\n", shown(path).c_str(),
                 error_text(errno).c_str());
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

// Writes text as the journal at path, through a temporary file in
// directory, all of it on the disk before the result.  Result: false with
// errno set.
bool write_journal(const std::string &path, const std::string &text, const std::string &directory,
                   const std::string &prefix)
{
    PENDING_FILE journal;
    return pending_file_create_temporary(journal, directory, prefix) &&
           write_all_bytes(journal.fd, reinterpret_cast<const unsigned char *>(text.data()),
                           text.size()) &&
           flush_to_disk(journal.fd) && pending_file_commit(journal, path) &&
           flush_directory(directory);
}

// The commit did not start: the journal goes, the older pair stays.
void drop_journal(const std::string &path, const std::string &directory)
{
    const int error = errno;
    remove_path(path);
    flush_directory(directory);
    errno = error;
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
        if (!finish_pair_commit(idx_path, journal)) {
            warn_write_failed(idx_path, console);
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
    if (!flush_directory(directory) || !pending_file_rename(idx, idx_path)) {
        warn_write_failed(idx_path, console);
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
    if (!finish_pair_commit(idx_path, journal))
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

void warn_of_large_index(std::size_t record_count, CONSOLE &console)
{
    if (record_count > MAX_ITEMS)
        console_warn(console,
                     "The index now holds %zu records; tools built for at most %zu may not read "
                     "them all.\n",
                     record_count, MAX_ITEMS);
}
