#include "archive_fs.h"

#include "member_names.h"
#include "platform_console.h"
#include "platform_files.h"
#include "platform_paths.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <utility>

namespace
{

// How long bytes_kept waits for the length of a data file whose time
// changed at the same length: LENGTH_LOOKS looks SETTLING_PAUSE apart, a
// second in all.  An append shows its length at once but for a writer
// that the system stops between the two (under load, for tens of
// milliseconds); the wait ends with the length, so only a data file
// rewritten in place (or touched) waits it whole, once.
constexpr std::size_t LENGTH_LOOKS = 500;
// How often it looks again at a shorter length until its time stays.
constexpr std::size_t SETTLING_LOOKS = 20;
constexpr std::chrono::milliseconds SETTLING_PAUSE{2};

bool same_time(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The modification time of version.
struct timespec time_of(const FILE_VERSION &version)
{
    const std::int64_t ticks = version_ticks_per_second();
    std::int64_t seconds = version.modified / ticks;
    std::int64_t rest = version.modified % ticks;
    if (rest < 0) { // a time before the epoch: the seconds round down
        --seconds;
        rest += ticks;
    }
    struct timespec time = {};
    time.tv_sec = static_cast<time_t>(seconds);
    time.tv_nsec = static_cast<long>(rest * (1000000000 / ticks));
    return time;
}

// Sends text, line by line, to the system log.
void log_lines(const char *text, std::size_t size)
{
    const char *end = text + size;
    while (text < end) {
        const char *line_end = std::find(text, end, '\n');
        if (line_end > text)
            log_to_system(text, static_cast<std::size_t>(line_end - text));
        text = line_end + (line_end < end ? 1 : 0);
    }
}

// Analyses archive's pair again (first when it has no view), index being
// what its index now is, reporting on console, and serves it.  Result: the
// view, or null when the pair cannot be used (archive keeps the view
// before).
std::shared_ptr<ARCHIVE_VIEW> analyse_again(MOUNTED_ARCHIVE &archive, const FILE_STAMP &index,
                                            const std::string &idx_path, CONSOLE &console)
{
    const bool first = !archive.view;
    if (!first)
        console_print(console, "%s changed, reading the pair again.\n",
                      console_path(idx_path).c_str());
    std::shared_ptr<ARCHIVE_VIEW> view = open_view(archive.base_name, console);
    if (!view) {
        const int error = errno;
        if (!first)
            console_warn(console, "Still serving the pair as it was.\n");
        // Not for want of descriptors: the pair opens once others close.
        if (error != EMFILE && error != ENFILE)
            archive.failed = index;
        return nullptr;
    }
    print_mounting(console, *view, archive.shown_mountpoint);
    install_view(archive, view);
    archive.failed.reset();
    return view;
}

// lock (when there is one) held for the holder's lifetime.
struct REPORT_TURN {
    THREAD_LOCK *lock;

    explicit REPORT_TURN(THREAD_LOCK *held) : lock(held)
    {
        if (lock)
            take_exclusive(*lock);
    }
    REPORT_TURN(const REPORT_TURN &) = delete;
    REPORT_TURN &operator=(const REPORT_TURN &) = delete;
    ~REPORT_TURN()
    {
        if (lock)
            release_exclusive(*lock);
    }
};

// The same, reporting where archive says.
std::shared_ptr<ARCHIVE_VIEW> analyse_again(MOUNTED_ARCHIVE &archive, const FILE_STAMP &index,
                                            const std::string &idx_path)
{
    if (archive.console) {
        const REPORT_TURN turn(archive.report_lock);
        std::shared_ptr<ARCHIVE_VIEW> view =
            analyse_again(archive, index, idx_path, *archive.console);
        (void)std::fflush(nullptr); // a report on a file, out now
        return view;
    }
    char *text = nullptr;
    std::size_t size = 0;
    std::FILE *stream = open_memstream(&text, &size);
    CONSOLE log = stream ? console_on(stream) : silent_console();
    log.quiet = archive.quiet;
    std::shared_ptr<ARCHIVE_VIEW> view;
    try {
        view = analyse_again(archive, index, idx_path, log);
    } catch (...) {
        if (stream)
            (void)std::fclose(stream);
        std::free(text);
        throw;
    }
    if (stream && std::fclose(stream) == 0) {
        const REPORT_TURN turn(archive.report_lock);
        log_lines(text, size);
    }
    std::free(text);
    return view;
}

} // namespace

std::shared_ptr<ARCHIVE_VIEW> served_view(MOUNTED_ARCHIVE &archive)
{
    const SHARED_HOLD lock(*archive.view_lock); // the answering threads' at once
    return archive.view;
}

std::uint64_t bytes_kept(ARCHIVE_VIEW &view)
{
    const int fd = fileno(view.pair.wad.fp.get());
    FILE_VERSION data;
    if (!version_of_fd(fd, data))
        return 0;
    const EXCLUSIVE_HOLD lock(*view.seen_lock);
    DATA_SEEN &seen = view.seen;
    // A new time at the same length: an append that has not shown its
    // length yet, unless the length stays (or the cut's time, owed).
    for (std::size_t look = 0; look < LENGTH_LOOKS && !seen.cut_time_owed &&
                               data.length == seen.length && !same_time(time_of(data), seen.mtime);
         ++look) {
        std::this_thread::sleep_for(SETTLING_PAUSE);
        if (!version_of_fd(fd, data))
            return 0;
    }
    // A shorter length: a cut, whose time may follow.
    std::uint64_t shortest = data.length;
    for (std::size_t look = 0; look < SETTLING_LOOKS && data.length < seen.length; ++look) {
        std::this_thread::sleep_for(SETTLING_PAUSE);
        FILE_VERSION again;
        if (!version_of_fd(fd, again))
            return 0;
        shortest = std::min(shortest, again.length);
        const bool settled = again == data;
        data = again;
        if (settled)
            break;
    }
    const std::uint64_t length = data.length;
    const struct timespec modified = time_of(data);
    const bool new_time = !same_time(modified, seen.mtime);
    if (shortest < seen.length) {
        seen.kept = std::min(seen.kept, shortest);
        seen.cut_time_owed = !new_time;
    } else if (new_time) {
        if (length == seen.length && !seen.cut_time_owed)
            seen.kept = 0;
        seen.cut_time_owed = false;
    }
    seen.length = length;
    seen.mtime = modified;
    return seen.kept;
}

bool member_kept(ARCHIVE_VIEW &view, std::size_t index)
{
    const MEMBER_ENTRY &entry = member_entries(view.pair.members)[index];
    return entry.filesize == 0 || entry.startoff + entry.filesize <= bytes_kept(view);
}

FILE_STAMP stamp_of_path(const std::string &path)
{
    FILE_STAMP stamp;
    FILE_IDENTITY identity;
    FILE_VERSION version;
    if (!identity_and_version_of_path(path, identity, version))
        return stamp;
    const struct timespec modified = time_of(version);
    stamp.exists = true;
    stamp.device = identity.device;
    stamp.inode = identity.inode;
    stamp.length = version.length;
    stamp.mtime_seconds = modified.tv_sec;
    stamp.mtime_nanoseconds = modified.tv_nsec;
    return stamp;
}

std::shared_ptr<ARCHIVE_VIEW> open_view(const std::string &base_name, CONSOLE &console)
{
    auto view = std::make_shared<ARCHIVE_VIEW>();
    if (!open_and_analyse(base_name, PAIR_READING{}, view->pair, console)) {
        errno = view->pair.unusable_error;
        return nullptr;
    }
    // The index is in base_name's folder, under the name it was opened by.
    const std::string whole = absolute_path(base_name);
    view->idx_path = folder_of_path(whole) + view->pair.identity.idx_name;
    // Stamped after the analysis: unless the name still gives the file
    // analysed, the index is looked at again at once.
    const FILE_STAMP index = stamp_of_path(view->idx_path);
    if (index.exists && index.device == view->pair.identity.idx.device &&
        index.inode == view->pair.identity.idx.inode)
        view->index = index;
    FILE_VERSION wad;
    if (version_of_fd(fileno(view->pair.wad.fp.get()), wad))
        view->wad_mtime = time_of(wad);
    view->seen = {view->pair.wad_length, view->wad_mtime, view->pair.wad_length};
    return view;
}

void print_mounting(CONSOLE &console, const ARCHIVE_VIEW &view, const std::string &mountpoint)
{
    console_print(console, "Mounting %zu files on %s.\n", member_count(view.pair.members),
                  console_path(mountpoint).c_str());
}

void install_view(MOUNTED_ARCHIVE &archive, std::shared_ptr<ARCHIVE_VIEW> view)
{
    const EXCLUSIVE_HOLD lock(*archive.view_lock);
    view->generation = archive.next_generation ? archive.next_generation()
                       : archive.view          ? archive.view->generation + 1
                                               : 1;
    std::erase_if(archive.older,
                  [](const std::weak_ptr<ARCHIVE_VIEW> &older) { return older.expired(); });
    // The view before goes once nothing uses it: its last open file may
    // still be reading through it.
    if (archive.view) {
        archive.older.push_back(archive.view);
        archive.replaced.push_back(archive.view);
    }
    std::swap(archive.view, view);
}

namespace
{

// view_idle, with archive.view_lock held.
bool idle_while_held(const MOUNTED_ARCHIVE &archive)
{
    return archive.view && archive.view.use_count() == 1 && archive.replaced.empty() &&
           std::ranges::all_of(archive.older, [](const std::weak_ptr<ARCHIVE_VIEW> &older) {
               return older.expired();
           });
}

} // namespace

bool view_idle(MOUNTED_ARCHIVE &archive)
{
    const EXCLUSIVE_HOLD lock(*archive.view_lock);
    return idle_while_held(archive);
}

bool close_idle_view(MOUNTED_ARCHIVE &archive)
{
    // Not while it is analysed again: that analysis installs its view.
    const EXCLUSIVE_HOLD looking(*archive.look_lock);
    const EXCLUSIVE_HOLD lock(*archive.view_lock);
    if (!idle_while_held(archive))
        return false;
    archive.idx_path = archive.view->idx_path;
    archive.view.reset();
    archive.older.clear();
    return true;
}

std::vector<std::shared_ptr<ARCHIVE_VIEW>> take_replaced(MOUNTED_ARCHIVE &archive)
{
    const EXCLUSIVE_HOLD lock(*archive.view_lock);
    return std::exchange(archive.replaced, {});
}

std::vector<std::shared_ptr<ARCHIVE_VIEW>> live_views(MOUNTED_ARCHIVE &archive)
{
    const EXCLUSIVE_HOLD lock(*archive.view_lock);
    std::vector<std::shared_ptr<ARCHIVE_VIEW>> views;
    if (archive.view)
        views.push_back(archive.view);
    for (const std::weak_ptr<ARCHIVE_VIEW> &older : archive.older)
        if (std::shared_ptr<ARCHIVE_VIEW> view = older.lock())
            views.push_back(std::move(view));
    return views;
}

std::shared_ptr<ARCHIVE_VIEW> view_of_generation(MOUNTED_ARCHIVE &archive, std::uint32_t generation)
{
    const EXCLUSIVE_HOLD lock(*archive.view_lock);
    if (archive.view && archive.view->generation == generation)
        return archive.view;
    for (const std::weak_ptr<ARCHIVE_VIEW> &older : archive.older) {
        std::shared_ptr<ARCHIVE_VIEW> view = older.lock();
        if (view && view->generation == generation)
            return view;
    }
    return nullptr;
}

std::shared_ptr<ARCHIVE_VIEW> current_view(MOUNTED_ARCHIVE &archive)
{
    std::shared_ptr<ARCHIVE_VIEW> view = served_view(archive);
    if (view && view->index == stamp_of_path(view->idx_path))
        return view;
    if (archive.before_waiting)
        archive.before_waiting();
    // Looked at again under the lock: another thread may have analysed
    // the new pair meanwhile.
    const EXCLUSIVE_HOLD looking(*archive.look_lock);
    view = served_view(archive);
    const std::string &idx_path = view ? view->idx_path : archive.idx_path;
    const FILE_STAMP index = stamp_of_path(idx_path);
    if ((view && view->index == index) || archive.failed == index)
        return view;
    std::shared_ptr<ARCHIVE_VIEW> replaced = analyse_again(archive, index, idx_path);
    return replaced ? replaced : view;
}

std::size_t member_of_name(const ARCHIVE_VIEW &view, const char *name)
{
    if (name[0] == '\0' || std::strchr(name, '/'))
        return NO_MEMBER;
    const std::string wanted(name);
    const std::size_t index = find_member(view.pair.members, wanted);
    // The folder spells names as they are: on Windows keys fold case, here
    // they are the names themselves.
    if (index == NO_MEMBER || member_name(view.pair.members, index) != wanted)
        return NO_MEMBER;
    return index;
}

int member_range(ARCHIVE_VIEW &view, std::size_t index, std::size_t size, std::uint64_t offset,
                 std::uint64_t &at, std::size_t &count)
{
    const MEMBER_ENTRY &entry = member_entries(view.pair.members)[index];
    at = entry.startoff + offset;
    count = offset >= entry.filesize
                ? 0
                : static_cast<std::size_t>(std::min<std::uint64_t>(size, entry.filesize - offset));
    // A read that would end past the bytes kept gets none of them: a short
    // read is an end of file to the kernel, which would then show the
    // member cut instead of failing.
    if (count > 0 && at + count > bytes_kept(view))
        return -EIO;
    return 0;
}
