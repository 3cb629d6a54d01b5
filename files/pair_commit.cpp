#include "pair_commit.h"

#include "archive_files.h"
#include "byte_copy.h"
#include "content_hash.h"
#include "file_failure.h"
#include "interrupt_cleanup.h"
#include "manifest_format.h"
#include "member_names.h"
#include "platform_files.h"
#include "platform_interrupts.h"
#include "platform_paths.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>
#include <vector>

namespace
{

// ---- The names of the pair's files -----------------------------------------

inline constexpr std::string_view JOURNAL_FIRST_WORD = "pairrip-journal";
constexpr const char *JOURNAL_SUFFIX = ".pairrip-journal";
constexpr unsigned JOURNAL_VERSION = 1;
constexpr std::size_t SUFFIX_SIZE = 4; // ".IDX"
// Another writer may let go of the lock and remove its file between our
// opening and our locking it: take the new file then, a few times over.
constexpr int MAX_LOCK_ATTEMPTS = 100;
// A journal is a few lines; anything much longer is no journal.
constexpr std::size_t MAX_JOURNAL_SIZE = 65536;
// How often a journal that changes while it is read (commits one after
// another) is read again before it is left to the caller.
constexpr int MAX_JOURNAL_LOOKS = 8;

// The pair's name without its folder and suffix: DATA for data/DATA.IDX.
std::string stem_of(const std::string &idx_path)
{
    const std::string component = final_path_component(idx_path);
    return component.substr(0, component.size() < SUFFIX_SIZE ? 0 : component.size() - SUFFIX_SIZE);
}

std::string pair_file_path(const std::string &idx_path, const char *suffix)
{
    return folder_of_path(idx_path) + stem_of(idx_path) + suffix;
}

std::string pair_lock_path(const std::string &idx_path)
{
    return pair_file_path(idx_path, ".pairrip-lock");
}

// A name in a folder, as the platform splits paths: no folder of its own.
bool is_plain_name(const std::string &name)
{
    return !name.empty() && name != "." && name != ".." && name.find('\0') == std::string::npos &&
           final_path_component(name) == name;
}

// The pair's own file of stem (exactly so, as the folder spells it) and
// suffix, in either letter case or, as open_archive_file finds it when
// neither is there, in any.
bool is_pair_file_name(const std::string &name, const std::string &folder, const std::string &stem,
                       const char *upper, const char *lower)
{
    if (!is_plain_name(name))
        return false;
    if (name == stem + upper || name == stem + lower)
        return true;
    return path_kind(folder + stem + upper) == PATH_KIND::MISSING &&
           path_kind(folder + stem + lower) == PATH_KIND::MISSING &&
           ascii_lower_case(name) == ascii_lower_case(stem + lower);
}

// The writers' temporary names of the pair of stem begin so.
std::string temporary_prefix(const std::string &stem)
{
    // Appended rather than added up: GCC 12 warns of the latter at -O3.
    return std::string(1, '.').append(stem).append(".pairrip-");
}

// The prefix of the temporary files of the pair's writers (see
// pending_file.h), which only the writer holding the lock makes:
// ".STEM.pairrip-".
std::string pair_temporary_prefix(const std::string &idx_path)
{
    return temporary_prefix(stem_of(idx_path));
}

// A temporary name of the writers of the pair of stem: the prefix of
// pair_temporary_prefix, a number and ".tmp".
bool is_temporary_name(const std::string &name, const std::string &stem)
{
    const std::string prefix = temporary_prefix(stem);
    constexpr std::string_view SUFFIX = ".tmp";
    if (!is_plain_name(name) || name.size() <= prefix.size() + SUFFIX.size() ||
        !name.starts_with(prefix) || !name.ends_with(SUFFIX))
        return false;
    const std::string_view number(name.data() + prefix.size(),
                                  name.size() - prefix.size() - SUFFIX.size());
    return number.find_first_not_of("0123456789") == std::string_view::npos;
}

// Removes what a writer of the pair that crashed left under the pair's
// temporary names.  Only for the lock's holder, once no journal names
// them.
void remove_leftover_temporaries(const std::string &idx_path)
{
    const std::string folder = folder_of_path(idx_path);
    const std::string stem = stem_of(name_on_disk(idx_path));
    for (const std::string &name : names_in_directory(folder)) {
        // In a shared folder, a stranger's file of such a name is not the
        // pair's writers'.
        if (is_temporary_name(name, stem) && !planted_by_another_user(folder + name, idx_path))
            remove_path(folder + name);
    }
}

// ---- The files, as the journal tells them ----------------------------------

// Reads the rest of the open file fd, at most limit bytes.  Result: false
// when it cannot be read or holds more.
bool read_small_fd(int fd, std::size_t limit, std::string &bytes)
{
    bytes.clear();
    unsigned char buffer[4096];
    long long got = 0;
    while ((got = read_some(fd, buffer, sizeof buffer)) > 0 && bytes.size() <= limit)
        bytes.append(reinterpret_cast<const char *>(buffer), static_cast<std::size_t>(got));
    return got == 0 && bytes.size() <= limit;
}

// Reads the whole of a small regular file.  Result: false when it cannot
// be opened or read, or is longer than limit.
bool read_small_file(const std::string &path, std::size_t limit, std::string &bytes)
{
    const int fd = open_regular_file(path);
    if (fd < 0)
        return false;
    const bool read = read_small_fd(fd, limit, bytes);
    const int error = errno;
    (void)close_descriptor(fd); // only read: a close has nothing to report
    errno = error;
    return read;
}

// The length of the regular file path.  Result: false when there is none.
bool regular_file_length(const std::string &path, std::uint64_t &length)
{
    const int fd = open_regular_file(path);
    if (fd < 0)
        return false;
    FILE_VERSION version;
    const bool known = version_of_fd(fd, version);
    (void)close_descriptor(fd); // as above
    length = version.length;
    return known;
}

// A descriptor that closes as it goes (only read: a close has nothing to
// report).
struct READ_FD {
    int fd = -1;

    READ_FD() = default;
    explicit READ_FD(int opened) : fd(opened) {}
    READ_FD(const READ_FD &) = delete;
    READ_FD &operator=(const READ_FD &) = delete;
    ~READ_FD()
    {
        if (fd >= 0)
            (void)close_descriptor(fd);
    }
};

// Opens the file at path if it is one of the writer's that owner names:
// a regular file that the name gives itself (never through a symbolic
// link, never a FIFO or a device) and that owner owns.  Anything else at
// the name, a stranger's file in a shared folder too, is no file of the
// journal's.  Result: the descriptor, or -1.
int open_writers_file(const std::string &path, std::uint32_t owner)
{
    const int fd = open_regular_not_linked(path);
    std::uint32_t file_owner = 0;
    if (fd >= 0 && (!owner_of_fd(fd, file_owner) || file_owner != owner)) {
        (void)close_descriptor(fd); // as above
        return -1;
    }
    return fd;
}

// True when the open file fd holds bytes of length and CRC-32 crc32.
bool holds_bytes_of(int fd, std::uint64_t length, std::uint32_t crc32)
{
    FILE_VERSION version;
    if (!version_of_fd(fd, version) || version.length != length)
        return false;
    std::string bytes(static_cast<std::size_t>(length), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const long long got = read_at(fd, reinterpret_cast<unsigned char *>(bytes.data()) + done,
                                      bytes.size() - done, done);
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return content_hashes_of(bytes).crc32 == crc32;
}

// True when the open file fd has length bytes.
bool has_length(int fd, std::uint64_t length)
{
    FILE_VERSION version;
    return version_of_fd(fd, version) && version.length == length;
}

// ---- The journal's text ----------------------------------------------------

template <typename NUMBER> bool parse_number(std::string_view text, NUMBER &value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

bool unescaped(std::string_view field, std::string &name)
{
    return unescape_manifest_bytes(field, name);
}

std::string journal_text(const PAIR_JOURNAL &journal)
{
    std::string text;
    text += std::string(JOURNAL_FIRST_WORD) + '\t' + std::to_string(JOURNAL_VERSION) + '\n';
    text += "idx\t" + escape_manifest_bytes(journal.idx_name) + '\t' +
            escape_manifest_bytes(journal.idx_temporary) + '\t' +
            std::to_string(journal.idx_length) + '\t' + crc32_text(journal.idx_crc32) + '\n';
    text += "wad\t" + escape_manifest_bytes(journal.wad_name) + '\t' +
            escape_manifest_bytes(journal.wad_temporary) + '\t' +
            std::to_string(journal.wad_length) + '\n';
    text += "older\t" + escape_manifest_bytes(journal.older_wad) + '\n';
    text += "end\n";
    return text;
}

// Reads what journal_text writes, for the pair whose index is idx_path
// (as its folder spells it).  Result: false when text is not a whole
// journal of that pair.
bool parse_journal(std::string_view text, const std::string &idx_path, PAIR_JOURNAL &journal)
{
    const std::string folder = folder_of_path(idx_path);
    const std::string stem = stem_of(idx_path);
    if (!text.ends_with('\n'))
        return false;
    const std::vector<std::string_view> lines = split_at(text.substr(0, text.size() - 1), '\n');
    if (lines.size() != 5)
        return false;
    const auto first = split_at(lines[0], '\t');
    const auto idx = split_at(lines[1], '\t');
    const auto wad = split_at(lines[2], '\t');
    const auto older = split_at(lines[3], '\t');
    PAIR_JOURNAL read;
    const bool fields =
        first.size() == 2 && first[0] == JOURNAL_FIRST_WORD &&
        first[1] == std::to_string(JOURNAL_VERSION) && idx.size() == 5 && idx[0] == "idx" &&
        unescaped(idx[1], read.idx_name) && unescaped(idx[2], read.idx_temporary) &&
        parse_number(idx[3], read.idx_length) && parse_crc32_text(idx[4], read.idx_crc32) &&
        wad.size() == 4 && wad[0] == "wad" && unescaped(wad[1], read.wad_name) &&
        unescaped(wad[2], read.wad_temporary) && parse_number(wad[3], read.wad_length) &&
        older.size() == 2 && older[0] == "older" && unescaped(older[1], read.older_wad) &&
        lines[4] == "end";
    // Only the pair's own files and temporary files beside them: a journal
    // never names anything else to rename or remove.
    if (!fields || !is_pair_file_name(read.idx_name, folder, stem, ".IDX", ".idx") ||
        !is_pair_file_name(read.wad_name, folder, stem, ".WAD", ".wad") ||
        !is_temporary_name(read.idx_temporary, stem) ||
        !is_temporary_name(read.wad_temporary, stem) || read.idx_temporary == read.wad_temporary ||
        (!read.older_wad.empty() && !is_temporary_name(read.older_wad, stem)))
        return false;
    journal = std::move(read);
    return true;
}

// ---- The lock --------------------------------------------------------------

enum class LOCK_RESULT {
    LOCKED,    // lock holds it
    BUSY,      // another program holds it
    STRANGERS, // the lock file belongs to another user: never taken
    FAILED,    // the lock file cannot be made (errno says why)
};

// Takes the lock of the pair whose index is idx_path, without waiting.
// lock must not hold one.
LOCK_RESULT lock_pair(const std::string &idx_path, PAIR_LOCK &lock)
{
    const std::string path = pair_lock_path(idx_path);
    for (int attempt = 0; attempt < MAX_LOCK_ATTEMPTS; ++attempt) {
        // An interrupt waits until the lock file is ours and registered
        // (then removed) or known to be another's (then left alone).
        const INTERRUPTS_BLOCKED blocked;
        // Open for writing, as byte-range locks of writers need; the
        // user's own, which no one else opens.  Never through a symbolic
        // link: the lock is the pair's own file.
        const int fd = open_path(
            path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_BINARY | O_CLOEXEC,
            0600);
        if (fd < 0)
            return LOCK_RESULT::FAILED;
        // Another user's lock file is never taken: its owner may remove it
        // while it is held (and another writer then take a new one), or
        // hold it to stop every writer.  The refusal names it.
        std::uint32_t owner = 0;
        if (!owner_of_fd(fd, owner) || owner != user_of_new_files()) {
            (void)close_descriptor(fd); // never written
            return LOCK_RESULT::STRANGERS;
        }
        if (!lock_exclusively(fd)) {
            const int error = errno;
            (void)close_descriptor(fd); // never written: a close has nothing to report
            errno = error;
            return error == EWOULDBLOCK || error == EAGAIN ? LOCK_RESULT::BUSY
                                                           : LOCK_RESULT::FAILED;
        }
        // The lock counts only on the file that has the name now.
        FILE_IDENTITY locked;
        FILE_IDENTITY named;
        const bool has_identity = identity_of_fd(fd, locked);
        if (!has_identity || (identity_of_name(path, named) && named == locked)) {
            // Removed on an interrupt only now that it is ours: never
            // another program's lock.
            register_file_in_progress(path);
            lock.fd = fd;
            lock.path = path;
            return LOCK_RESULT::LOCKED;
        }
        (void)close_descriptor(fd); // as above
    }
    return LOCK_RESULT::BUSY;
}

// Removes the lock file and lets go of the lock.
void unlock_pair(PAIR_LOCK &lock)
{
    if (lock.fd < 0)
        return;
    // Unregistered with its removal: an interrupt never removes a lock
    // file that another program has made since.
    const CREATION_IN_PROGRESS release;
    release_lock_file(lock.fd, lock.path);
    unregister_file_in_progress(lock.path);
    lock.fd = -1;
    lock.path.clear();
}

// ---- Finishing a commit ----------------------------------------------------

// The journal of a commit of the finished files idx_temporary and
// wad_temporary (in the pair's folder) to idx_path and wad_path, the older
// data file kept as older_wad (or "" when it is not).  Result: false, with
// errno set, when a new file cannot be read.
bool describe_commit(const std::string &idx_path, const std::string &idx_temporary,
                     const std::string &wad_path, const std::string &wad_temporary,
                     const std::string &older_wad, PAIR_JOURNAL &journal)
{
    std::string index;
    std::uint64_t wad_length = 0;
    if (!read_small_file(idx_temporary, SIZE_MAX - 1, index) ||
        !regular_file_length(wad_temporary, wad_length))
        return false;
    journal.idx_name = final_path_component(idx_path);
    journal.idx_temporary = final_path_component(idx_temporary);
    journal.idx_length = index.size();
    journal.idx_crc32 = content_hashes_of(index).crc32;
    journal.wad_name = final_path_component(wad_path);
    journal.wad_temporary = final_path_component(wad_temporary);
    journal.wad_length = wad_length;
    journal.older_wad = older_wad.empty() ? std::string() : final_path_component(older_wad);
    journal.owner = user_of_new_files();
    return true;
}

// Finishes the commit of the pair whose index is idx_path, as its journal
// (PENDING) says: renames what is still under a temporary name into
// place, data file first, each rename flushed to the disk, then removes
// the older data file's second name and the journal.  Result: false, with
// the step that failed, its file and errno in failure, when a step failed;
// the journal then still says what is left.
bool finish_pair_commit(const std::string &idx_path, const PAIR_JOURNAL &journal,
                        FILE_FAILURE &failure)
{
    const std::string folder = folder_of_path(idx_path);
    const auto failed = [&failure](FILE_STEP step, const std::string &path) {
        failure = file_failure(step, path, errno);
        return false;
    };
    // Each rename of the commit's own order on the disk before the next
    // step, and the journal last.
    // Only the writer's own file is renamed (see open_writers_file).
    const auto moved = [&](const std::string &temporary, const std::string &name) {
        const std::string path = folder + name;
        const READ_FD writers(open_writers_file(folder + temporary, journal.owner));
        if (writers.fd >= 0 && !replace_path(folder + temporary, path))
            return failed(FILE_STEP::WRITE, path);
        return flush_directory(folder) || failed(FILE_STEP::FLUSH_FOLDER, folder_named(folder));
    };
    if (!moved(journal.wad_temporary, journal.wad_name) ||
        !moved(journal.idx_temporary, journal.idx_name))
        return false;
    // The older data file's second name, unless a stranger has taken it
    // since.
    const std::string journal_path = pair_journal_path(idx_path);
    if (!journal.older_wad.empty() &&
        !planted_by_another_user(folder + journal.older_wad, journal_path))
        remove_path(folder + journal.older_wad);
    if (!remove_path(journal_path))
        return failed(FILE_STEP::WRITE, journal_path);
    return flush_directory(folder) || failed(FILE_STEP::FLUSH_FOLDER, folder_named(folder));
}

// ---- Writing a commit ------------------------------------------------------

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
                 console_path(name).c_str());
}

// The new files are in place, but the folder could not be flushed or
// tidied up.
void warn_unfinished(const std::string &directory, CONSOLE &console)
{
    console_warn(
        console,
        "The new pair is in place, but the folder %s could not be flushed or tidied: %s.\n",
        console_path(directory.empty() ? std::string(".") : directory).c_str(),
        error_text(errno).c_str());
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
// directory, all of it on the disk before the result.  The names of the
// files it names are on the disk before its own: a file system may keep a
// later change of names without an earlier one.  Result: false with errno
// set.
bool write_journal(const std::string &path, const std::string &text, const std::string &directory,
                   const std::string &prefix)
{
    PENDING_FILE journal;
    return pending_file_create_temporary(journal, directory, prefix) &&
           write_and_close(journal, text) && flush_directory(directory) &&
           pending_file_commit(journal, path) && flush_directory(directory);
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

// Puts the finished (flushed and closed) idx and wad, temporary files in
// directory, in place of idx_path and wad_path, as write_new_pair says:
// the journal, the data file's rename, the index's.  Result: false after
// the message.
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
        console_failure(console, flushed ? write_failure(idx_path)
                                         : file_failure(FILE_STEP::FLUSH_FOLDER,
                                                        folder_named(directory), errno));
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
                         console_path(journal_path).c_str());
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

// Puts the finished idx in place of idx_path, alone, and flushes
// directory, as write_new_index says.  Result: false after the message.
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

// ---- Looking at a journal ---------------------------------------------------

// The journal as one look read it: which file, and its text.
struct JOURNAL_SEEN {
    bool read = false; // a regular file of the name was read whole
    FILE_IDENTITY identity;
    std::string text;
};

// Opens the writer's file (see open_writers_file) at path into file.
// Result: false when there is none.
bool open_writers_archive_file(const std::string &path, std::uint32_t owner, ARCHIVE_FILE &file)
{
    const int fd = open_writers_file(path, owner);
    if (fd < 0)
        return false;
    file.fp.reset(fdopen(fd, "rb"));
    if (!file.fp) {
        (void)close_descriptor(fd); // only read
        return false;
    }
    return identity_of_fd(fd, file.identity);
}

// One look at the journal of the pair whose index is idx_path: what it
// says, where its new files are and, with PENDING, those files opened
// (each where it was found, so that a rename since changes nothing of
// them), and the journal as seen.
JOURNAL_STATE look_at_journal(const std::string &idx_path, PAIR_JOURNAL &journal, PAIR_PATHS &paths,
                              PAIR_FILES &files, JOURNAL_SEEN &seen)
{
    const std::string journal_path = pair_journal_path(idx_path);
    if (path_kind(journal_path) == PATH_KIND::MISSING)
        return JOURNAL_STATE::NONE;
    // The pair's name as the folder spells it, whatever letter case the
    // base name was typed in: the journal's own, which is there even when
    // a new pair's index is not yet.
    const std::string journal_name = final_path_component(name_on_disk(journal_path));
    const std::string stem =
        journal_name.substr(0, journal_name.size() - std::strlen(JOURNAL_SUFFIX));
    const std::string folder = folder_of_path(idx_path);
    // The journal itself is a regular file of its name, never read through
    // a link or waited for.
    const READ_FD journal_file(open_regular_not_linked(journal_path));
    if (journal_file.fd < 0)
        return errno == ENOENT ? JOURNAL_STATE::NONE : JOURNAL_STATE::STALE;
    seen.read = read_small_fd(journal_file.fd, MAX_JOURNAL_SIZE, seen.text) &&
                identity_of_fd(journal_file.fd, seen.identity);
    if (!seen.read || !parse_journal(seen.text, folder + stem + ".IDX", journal) ||
        !owner_of_fd(journal_file.fd, journal.owner))
        return JOURNAL_STATE::STALE;
    // In a folder that many users share, only a journal of the pair's owner
    // (or this user) counts.
    const std::string pair_file = path_kind(folder + journal.idx_name) != PATH_KIND::MISSING
                                      ? folder + journal.idx_name
                                      : folder + journal.wad_name;
    if (planted_by_another_user(journal_path, pair_file))
        return JOURNAL_STATE::STALE;
    // Each new file is under its temporary name until its rename, then
    // under the pair's: a rename moves a name in one step.  Only the
    // writer's own file counts (see open_writers_file): a stranger's at a
    // temporary name that the rename freed is not what the journal names.
    // The index is looked for first: once it has moved, so has the data
    // file, which goes first.
    const auto open_new = [&](const std::string &temporary, const std::string &name,
                              ARCHIVE_FILE &file, std::string &path, bool &moved) {
        moved = !open_writers_archive_file(folder + temporary, journal.owner, file);
        path = folder + (moved ? name : temporary);
        return !moved || open_writers_archive_file(path, journal.owner, file);
    };
    bool idx_moved = false;
    bool wad_moved = false;
    const bool opened =
        open_new(journal.idx_temporary, journal.idx_name, files.idx, paths.idx_path, idx_moved) &&
        open_new(journal.wad_temporary, journal.wad_name, files.wad, paths.wad_path, wad_moved);
    // The data file goes first: an index in place before it is no commit
    // of this journal.
    if (!opened || (idx_moved && !wad_moved) ||
        !holds_bytes_of(fileno(files.idx.fp.get()), journal.idx_length, journal.idx_crc32) ||
        !has_length(fileno(files.wad.fp.get()), journal.wad_length))
        return JOURNAL_STATE::STALE;
    return JOURNAL_STATE::PENDING;
}

// True when the journal at path is still the one seen, file and text.
bool journal_still_seen(const std::string &path, const JOURNAL_SEEN &seen)
{
    const READ_FD journal_file(open_regular_not_linked(path));
    FILE_IDENTITY identity;
    std::string text;
    return journal_file.fd >= 0 && identity_of_fd(journal_file.fd, identity) &&
           identity == seen.identity && read_small_fd(journal_file.fd, MAX_JOURNAL_SIZE, text) &&
           text == seen.text;
}

} // namespace

// ---- Reading a pair --------------------------------------------------------

std::string pair_journal_path(const std::string &idx_path)
{
    return pair_file_path(idx_path, JOURNAL_SUFFIX);
}

JOURNAL_STATE read_pair_journal(const std::string &idx_path, PAIR_JOURNAL &journal,
                                PAIR_PATHS &paths, PAIR_FILES *files)
{
    const std::string journal_path = pair_journal_path(idx_path);
    for (int look = 0; look < MAX_JOURNAL_LOOKS; ++look) {
        JOURNAL_SEEN seen;
        PAIR_FILES opened;
        const JOURNAL_STATE state = look_at_journal(idx_path, journal, paths, opened, seen);
        // Nothing, or no journal that could be read (a link, a FIFO).
        if (state == JOURNAL_STATE::NONE || !seen.read)
            return state;
        // Whatever was found counts only if the journal is still the one
        // read: else a commit ended and another began while its files
        // were opened (they may be of two commits), and the next look
        // tells.
        if (!journal_still_seen(journal_path, seen))
            continue;
        if (files && state == JOURNAL_STATE::PENDING)
            *files = std::move(opened);
        return state;
    }
    return JOURNAL_STATE::CHANGING;
}

JOURNAL_STATE check_pair_journal(const std::string &idx_path, PAIR_JOURNAL &journal,
                                 PAIR_PATHS &paths, CONSOLE &console, PAIR_FILES *files)
{
    const JOURNAL_STATE state = read_pair_journal(idx_path, journal, paths, files);
    if (state == JOURNAL_STATE::STALE)
        console_warn(console,
                     "Ignoring the journal %s: it matches neither the old nor the new pair.\n",
                     console_path(pair_journal_path(idx_path)).c_str());
    return state;
}

// ---- Writing a pair --------------------------------------------------------

PAIR_LOCK::~PAIR_LOCK()
{
    unlock_pair(*this);
}

bool take_pair(const std::string &idx_path, const char *verb, const std::string &name,
               PAIR_LOCK &lock, CONSOLE &console)
{
    switch (lock_pair(idx_path, lock)) {
    case LOCK_RESULT::LOCKED:
        break;
    case LOCK_RESULT::BUSY:
        warn_busy(verb, name, console);
        return false;
    case LOCK_RESULT::STRANGERS:
        console_warn(console, "Can't %s %s: the lock file %s belongs to another user.\n", verb,
                     console_path(name).c_str(), console_path(pair_lock_path(idx_path)).c_str());
        return false;
    case LOCK_RESULT::FAILED:
        warn_write_failed(pair_lock_path(idx_path), console);
        return false;
    }
    PAIR_JOURNAL journal;
    PAIR_PATHS paths;
    const JOURNAL_STATE state = check_pair_journal(idx_path, journal, paths, console);
    // A journal that changes while the lock is held is no writer's of this
    // pair: nothing of it is touched either.
    if (state == JOURNAL_STATE::STALE || state == JOURNAL_STATE::CHANGING)
        return true; // nothing of it is touched
    if (state == JOURNAL_STATE::PENDING) {
        console_warn(console, "Finishing the interrupted commit of %s.\n",
                     console_path(pair_journal_path(idx_path)).c_str());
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
