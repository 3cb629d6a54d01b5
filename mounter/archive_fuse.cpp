#define FUSE_USE_VERSION 312
#include "archive_fuse.h"

#include "platform_devices.h"
#include "platform_interrupts.h"
#include "platform_paths.h"
#include "platform_threads.h"

#include <fuse_lowlevel.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace
{

// How long the kernel may keep a name or attributes without asking.  What
// changes on disk is told to it when it changes (see tell_kernel), so this
// only bounds how long a reply that crossed such a notice can stand.
constexpr double KERNEL_CACHE_SECONDS = 60;

// How often the pair on disk is looked at for what the kernel must forget.
constexpr std::chrono::milliseconds LOOK_INTERVAL{100};

// Inode numbers: a folder is its node's number in the high 32 bits and 0
// in the low ones (the mount's own, node 0, is FUSE_ROOT_ID); member index
// of a view is its generation in the high 32 bits and 1 + index in the
// low ones.  Generations are the mount's, one for each view of any pair
// (see MOUNT_TREE).  A member of a newer view is so another file to the
// kernel, with pages cached of its own: a file opened before a
// replacement never gets the bytes read through the newer one, nor the
// other way round.
fuse_ino_t folder_inode(std::uint32_t node)
{
    return node == 0 ? FUSE_ROOT_ID : static_cast<fuse_ino_t>(node) << 32;
}

// True when inode is a folder's, whose node is then in node.
bool is_folder_inode(fuse_ino_t inode, std::uint32_t &node)
{
    if (inode == FUSE_ROOT_ID) {
        node = 0;
        return true;
    }
    node = static_cast<std::uint32_t>(inode >> 32);
    return (inode & 0xffffffffu) == 0;
}

fuse_ino_t member_inode(const ARCHIVE_VIEW &view, std::size_t index)
{
    return (static_cast<fuse_ino_t>(view.generation) << 32) | (index + 1);
}

// The member of view that inode is, or NO_MEMBER (a folder, or a member
// of another view).
std::size_t member_of_inode(const ARCHIVE_VIEW &view, fuse_ino_t inode)
{
    if ((inode >> 32) != view.generation || (inode & 0xffffffffu) == 0)
        return NO_MEMBER;
    const std::size_t index = (inode & 0xffffffffu) - 1;
    return index < member_count(view.pair.members) ? index : NO_MEMBER;
}

// What an open member holds, as its file handle: the view it was opened
// on, whatever view the mount serves by now.
struct OPEN_MEMBER {
    std::shared_ptr<ARCHIVE_VIEW> view;
    std::size_t index = 0;
};

// What the open folder holds: what it lists, the same from its first
// entry to its last: a pair's view, a real folder's entries, or a merged
// folder's members.
struct OPEN_FOLDER {
    std::uint32_t node = 0;
    std::shared_ptr<ARCHIVE_VIEW> view;
    std::vector<TREE_ENTRY> entries;
    std::shared_ptr<const MERGED_LISTING> merged;
};

// What the requests are answered from: the archive, and the one -o option
// that is pairmount's own, not libfuse's.
struct SERVING {
    MOUNT_TREE *tree = nullptr;
    int kernel_cache = 0; // kernel_cache, taken for older command lines: the kernel keeps
                          // a member's pages from one open to the next anyway
};

const struct fuse_opt SERVING_OPTIONS[] = {
    {"kernel_cache", offsetof(SERVING, kernel_cache), 1},
    FUSE_OPT_END,
};

SERVING &serving_of(fuse_req_t request)
{
    return *static_cast<SERVING *>(fuse_req_userdata(request));
}

MOUNT_TREE &mounted(fuse_req_t request)
{
    return *serving_of(request).tree;
}

// record as the file handle of file (its bits, not a number made of them).
template <typename RECORD> void set_handle(struct fuse_file_info *file, RECORD *record)
{
    static_assert(sizeof(RECORD *) <= sizeof file->fh, "a pointer fits in a file handle");
    file->fh = 0;
    std::memcpy(&file->fh, &record, sizeof(RECORD *));
}

// The record that is file's handle.
template <typename RECORD> RECORD &handle_of(const struct fuse_file_info *file)
{
    RECORD *record = nullptr;
    std::memcpy(&record, &file->fh, sizeof(RECORD *));
    return *record;
}

// The attributes every file and folder share: the owner, and time.
struct stat common_attributes(const struct timespec &time)
{
    struct stat attributes = {};
    attributes.st_mtim = time;
    attributes.st_ctim = time;
    attributes.st_atim = time;
    std::uint32_t user = 0;
    std::uint32_t group = 0;
    process_owner(user, group);
    attributes.st_uid = user;
    attributes.st_gid = group;
    return attributes;
}

// The attributes of member index of view.
struct stat attributes_of(const ARCHIVE_VIEW &view, std::size_t index)
{
    struct stat attributes = common_attributes(view.wad_mtime);
    attributes.st_ino = member_inode(view, index);
    attributes.st_mode = S_IFREG | 0444;
    attributes.st_nlink = 1;
    attributes.st_size = static_cast<off_t>(member_entries(view.pair.members)[index].filesize);
    attributes.st_blocks = (attributes.st_size + 511) / 512;
    return attributes;
}

// The time a folder shows: a pair's, its data file's (as analysed, or as
// its folder was last read while it is not); a real folder's, its own; a
// merged folder's, the newest of its pairs'.
struct timespec folder_time(MOUNT_TREE &tree, TREE_NODE &node)
{
    if (node.kind == NODE_KIND::PAIR)
        if (const std::shared_ptr<ARCHIVE_VIEW> view = served_view(*node.archive))
            return view->wad_mtime;
    if (node.kind == NODE_KIND::MERGED) {
        struct timespec newest = {};
        for (const std::uint32_t number : node.pairs) {
            const struct timespec time = folder_time(tree, *tree_node(tree, number));
            if (time.tv_sec > newest.tv_sec ||
                (time.tv_sec == newest.tv_sec && time.tv_nsec > newest.tv_nsec))
                newest = time;
        }
        return newest;
    }
    const SHARED_HOLD lock(*node.lock);
    return node.time;
}

// The attributes of the folder node is, without analysing its pair.
struct stat folder_attributes(MOUNT_TREE &tree, TREE_NODE &node)
{
    struct stat attributes = common_attributes(folder_time(tree, node));
    attributes.st_ino = folder_inode(node.number);
    attributes.st_mode = S_IFDIR | 0555;
    attributes.st_nlink = 2;
    return attributes;
}

// Runs answer for request; a lack of memory is answered ENOMEM.  answer
// replies last, after whatever can throw.
template <typename ANSWER> void answer_request(fuse_req_t request, ANSWER &&answer)
{
    try {
        answer();
    } catch (const std::bad_alloc &) {
        fuse_reply_err(request, ENOMEM);
    }
}

// An entry with attributes as the kernel keeps them.
struct fuse_entry_param entry_with(const struct stat &attributes)
{
    struct fuse_entry_param entry = {};
    entry.attr = attributes;
    entry.ino = entry.attr.st_ino;
    entry.attr_timeout = KERNEL_CACHE_SECONDS;
    entry.entry_timeout = KERNEL_CACHE_SECONDS;
    return entry;
}

// The folder node of inode, or null with the error to answer in error.
TREE_NODE *folder_of_inode(MOUNT_TREE &tree, fuse_ino_t inode, int &error)
{
    std::uint32_t number = 0;
    if (!is_folder_inode(inode, number)) {
        error = ENOTDIR;
        return nullptr;
    }
    TREE_NODE *node = tree_node(tree, number);
    error = node ? 0 : ESTALE;
    return node;
}

// The pair whose member inode is, or null.
MOUNTED_ARCHIVE *archive_of_inode(MOUNT_TREE &tree, fuse_ino_t inode)
{
    return archive_of_generation(tree, static_cast<std::uint32_t>(inode >> 32));
}

// The entry of name in folder, or the error to answer.  A pair's folder
// named is not analysed; a pair is when a name in its folder is looked up.
int entry_in_folder(MOUNT_TREE &tree, TREE_NODE &folder, const char *name,
                    struct fuse_entry_param &entry)
{
    switch (folder.kind) {
    case NODE_KIND::PAIR: {
        const std::shared_ptr<ARCHIVE_VIEW> view = pair_view(tree, folder);
        if (!view)
            return EIO;
        const std::size_t index = member_of_name(*view, name);
        if (index == NO_MEMBER)
            return ENOENT;
        entry = entry_with(attributes_of(*view, index));
        return 0;
    }
    case NODE_KIND::FOLDER: {
        (void)refresh_folder(tree, folder);
        const std::vector<TREE_ENTRY> entries = tree_entries(folder);
        const auto found = std::ranges::find(entries, std::string(name), &TREE_ENTRY::name);
        if (found == entries.end())
            return ENOENT;
        entry = entry_with(folder_attributes(tree, *tree_node(tree, found->node)));
        return 0;
    }
    case NODE_KIND::MERGED: {
        const std::shared_ptr<const MERGED_LISTING> listing = merged_listing(tree, folder);
        const MERGED_MEMBER *member = merged_member(*listing, name);
        if (!member)
            return ENOENT;
        entry = entry_with(attributes_of(*listing->views[member->pair], member->index));
        return 0;
    }
    }
    return ENOENT;
}

// A name that is no member is not kept (ENOENT, no negative entry): a
// member added by the next update shows at once.
void look_up(fuse_req_t request, fuse_ino_t parent, const char *name)
{
    answer_request(request, [&] {
        MOUNT_TREE &tree = mounted(request);
        int error = 0;
        TREE_NODE *folder = folder_of_inode(tree, parent, error);
        struct fuse_entry_param entry = {};
        if (folder && name[0] != '\0' && !std::strchr(name, '/'))
            error = entry_in_folder(tree, *folder, name, entry);
        else if (folder)
            error = ENOENT;
        if (error != 0) {
            fuse_reply_err(request, error);
            return;
        }
        fuse_reply_entry(request, &entry);
    });
}

void get_attributes(fuse_req_t request, fuse_ino_t inode, struct fuse_file_info *file)
{
    answer_request(request, [&] {
        if (file) { // of an open member: as it was opened
            const OPEN_MEMBER &member = handle_of<OPEN_MEMBER>(file);
            const struct stat attributes = attributes_of(*member.view, member.index);
            fuse_reply_attr(request, &attributes, KERNEL_CACHE_SECONDS);
            return;
        }
        MOUNT_TREE &tree = mounted(request);
        std::uint32_t number = 0;
        if (is_folder_inode(inode, number)) {
            TREE_NODE *node = tree_node(tree, number);
            if (!node) {
                fuse_reply_err(request, ESTALE);
                return;
            }
            // A pair analysed is looked at, as for a request in its folder;
            // one that is not stays so.
            if (node->kind == NODE_KIND::PAIR && served_view(*node->archive))
                (void)current_view(*node->archive);
            const struct stat attributes = folder_attributes(tree, *node);
            fuse_reply_attr(request, &attributes, KERNEL_CACHE_SECONDS);
            return;
        }
        // A member of a view replaced since, while a file opened on it is
        // open, is as that file shows it (fstat(2) does not say which).
        MOUNTED_ARCHIVE *archive = archive_of_inode(tree, inode);
        std::shared_ptr<ARCHIVE_VIEW> view;
        if (archive) {
            (void)current_view(*archive);
            view = view_of_generation(*archive, static_cast<std::uint32_t>(inode >> 32));
        }
        const std::size_t index = view ? member_of_inode(*view, inode) : NO_MEMBER;
        if (index == NO_MEMBER) {
            // Else the kernel looks the name up again.
            fuse_reply_err(request, ESTALE);
            return;
        }
        const struct stat attributes = attributes_of(*view, index);
        fuse_reply_attr(request, &attributes, KERNEL_CACHE_SECONDS);
    });
}

void open_member(fuse_req_t request, fuse_ino_t inode, struct fuse_file_info *file)
{
    answer_request(request, [&] {
        if ((file->flags & O_ACCMODE) != O_RDONLY || (file->flags & O_TRUNC) != 0) {
            fuse_reply_err(request, EROFS);
            return;
        }
        std::uint32_t node = 0;
        if (is_folder_inode(inode, node)) {
            fuse_reply_err(request, EISDIR);
            return;
        }
        MOUNTED_ARCHIVE *archive = archive_of_inode(mounted(request), inode);
        std::shared_ptr<ARCHIVE_VIEW> view = archive ? current_view(*archive) : nullptr;
        const std::size_t index = view ? member_of_inode(*view, inode) : NO_MEMBER;
        if (index == NO_MEMBER) {
            fuse_reply_err(request, ESTALE);
            return;
        }
        // The member is a file of its own for each view (see
        // member_inode), so the pages the kernel holds of it are its bytes
        // while the data file still has them all; else they go now, and
        // this open reads past the kernel's pages, as with O_DIRECT: a read
        // that reaches from a page it still holds into one past a cut would
        // give the bytes of the first with success, a read wholly before
        // the cut is served in full, and one past it gets EIO.
        const bool kept = member_kept(*view, index);
        file->keep_cache = kept ? 1 : 0;
        file->direct_io = kept ? 0 : 1;
        auto *member = new OPEN_MEMBER{std::move(view), index};
        set_handle(file, member);
        // Not answered (interrupted): no release will come for it.
        if (fuse_reply_open(request, file) != 0)
            delete member;
    });
}

// The bytes are read here whole before they go to the kernel: a data file
// cut while they are read gives fewer, which the kernel would take for the
// member's end, so such a read fails as a whole (EIO), as does one whose
// bytes the data file no longer held once they were read.  Before bytes
// that are not in memory, see MOUNTED_ARCHIVE::before_waiting.
void read_member(fuse_req_t request, fuse_ino_t, std::size_t size, off_t offset,
                 struct fuse_file_info *file)
{
    if (offset < 0) {
        fuse_reply_err(request, EINVAL);
        return;
    }
    OPEN_MEMBER &member = handle_of<OPEN_MEMBER>(file);
    std::uint64_t at = 0;
    std::size_t count = 0;
    const int checked = member_range(*member.view, member.index, size,
                                     static_cast<std::uint64_t>(offset), at, count);
    if (checked != 0) {
        fuse_reply_err(request, -checked);
        return;
    }
    if (count == 0) {
        fuse_reply_buf(request, nullptr, 0);
        return;
    }
    const int fd = fileno(member.view->pair.wad.fp.get());
    const MOUNT_TREE &tree = mounted(request);
    if (tree.before_waiting && !range_in_memory(fd, at, count))
        tree.before_waiting();
    std::vector<unsigned char> bytes;
    try {
        bytes.resize(count);
    } catch (const std::bad_alloc &) {
        fuse_reply_err(request, ENOMEM);
        return;
    }
    std::size_t got = 0;
    while (got < count) {
        const long long some = read_at(fd, bytes.data() + got, count - got, at + got);
        if (some < 0 && errno == EINTR)
            continue;
        if (some <= 0)
            break;
        got += static_cast<std::size_t>(some);
    }
    if (got < count || at + count > bytes_kept(*member.view)) {
        fuse_reply_err(request, EIO);
        return;
    }
    fuse_reply_buf(request, reinterpret_cast<const char *>(bytes.data()), count);
}

void release_member(fuse_req_t request, fuse_ino_t, struct fuse_file_info *file)
{
    delete &handle_of<OPEN_MEMBER>(file);
    fuse_reply_err(request, 0);
}

// What folder lists now, into open (its pair analysed, when it is one).
// Result: 0, or the error to answer.
int list_folder(MOUNT_TREE &tree, TREE_NODE &folder, OPEN_FOLDER &open)
{
    open.node = folder.number;
    switch (folder.kind) {
    case NODE_KIND::PAIR:
        open.view = pair_view(tree, folder);
        return open.view ? 0 : EIO;
    case NODE_KIND::FOLDER:
        (void)refresh_folder(tree, folder);
        open.entries = tree_entries(folder);
        return 0;
    case NODE_KIND::MERGED:
        open.merged = merged_listing(tree, folder);
        return 0;
    }
    return EIO;
}

void open_folder(fuse_req_t request, fuse_ino_t inode, struct fuse_file_info *file)
{
    answer_request(request, [&] {
        MOUNT_TREE &tree = mounted(request);
        int error = 0;
        TREE_NODE *node = folder_of_inode(tree, inode, error);
        auto open = std::make_unique<OPEN_FOLDER>();
        if (node)
            error = list_folder(tree, *node, *open);
        if (error != 0) {
            fuse_reply_err(request, error);
            return;
        }
        OPEN_FOLDER *folder = open.release();
        set_handle(file, folder);
        if (fuse_reply_open(request, file) != 0)
            delete folder;
    });
}

// The number of entries open lists, besides "." and "..".
std::size_t listed_count(const OPEN_FOLDER &open)
{
    if (open.view)
        return member_count(open.view->pair.members);
    if (open.merged)
        return open.merged->members.size();
    return open.entries.size();
}

// Entry place (from 0, after "." and "..") of open: its name and entry.
std::string listed_entry(MOUNT_TREE &tree, const OPEN_FOLDER &open, std::size_t place,
                         struct fuse_entry_param &entry)
{
    if (open.view) {
        entry = entry_with(attributes_of(*open.view, place));
        return member_name(open.view->pair.members, place);
    }
    if (open.merged) {
        const MERGED_MEMBER &member = open.merged->members[place];
        entry = entry_with(attributes_of(*open.merged->views[member.pair], member.index));
        return member.name;
    }
    entry = entry_with(folder_attributes(tree, *tree_node(tree, open.entries[place].node)));
    return open.entries[place].name;
}

// Entries from offset on, as many as size bytes take: ".", "..", then what
// the folder lists (a pair's members in index order); an entry's offset
// is its place in that order.  With plus (readdirplus), each with its
// entry as a lookup gives it, so that `ls -l` or `tar` of the folder asks
// nothing more per member.
void read_folder_entries(fuse_req_t request, std::size_t size, off_t offset,
                         struct fuse_file_info *file, bool plus)
{
    answer_request(request, [&] {
        MOUNT_TREE &tree = mounted(request);
        const OPEN_FOLDER &open = handle_of<OPEN_FOLDER>(file);
        const std::size_t count = listed_count(open);
        const struct fuse_entry_param itself =
            entry_with(folder_attributes(tree, *tree_node(tree, open.node)));
        std::string entries(size, '\0');
        std::size_t used = 0;
        for (auto place = static_cast<std::size_t>(std::max<off_t>(offset, 0)); place < count + 2;
             ++place) {
            struct fuse_entry_param entry = itself;
            const std::string name = place == 0   ? "."
                                     : place == 1 ? ".."
                                                  : listed_entry(tree, open, place - 2, entry);
            const auto next = static_cast<off_t>(place + 1);
            const std::size_t needed =
                plus ? fuse_add_direntry_plus(request, entries.data() + used, size - used,
                                              name.c_str(), &entry, next)
                     : fuse_add_direntry(request, entries.data() + used, size - used, name.c_str(),
                                         &entry.attr, next);
            if (needed > size - used)
                break;
            used += needed;
        }
        fuse_reply_buf(request, entries.data(), used);
    });
}

void read_folder(fuse_req_t request, fuse_ino_t, std::size_t size, off_t offset,
                 struct fuse_file_info *file)
{
    read_folder_entries(request, size, offset, file, false);
}

void read_folder_plus(fuse_req_t request, fuse_ino_t, std::size_t size, off_t offset,
                      struct fuse_file_info *file)
{
    read_folder_entries(request, size, offset, file, true);
}

void release_folder(fuse_req_t request, fuse_ino_t, struct fuse_file_info *file)
{
    delete &handle_of<OPEN_FOLDER>(file);
    fuse_reply_err(request, 0);
}

// Every change: the folder is read-only, whatever the mount's options say.
void refuse_attributes(fuse_req_t request, fuse_ino_t, struct stat *, int, struct fuse_file_info *)
{
    fuse_reply_err(request, EROFS);
}
void refuse_node(fuse_req_t request, fuse_ino_t, const char *, mode_t, dev_t)
{
    fuse_reply_err(request, EROFS);
}
void refuse_folder(fuse_req_t request, fuse_ino_t, const char *, mode_t)
{
    fuse_reply_err(request, EROFS);
}
void refuse_remove(fuse_req_t request, fuse_ino_t, const char *)
{
    fuse_reply_err(request, EROFS);
}
void refuse_symlink(fuse_req_t request, const char *, fuse_ino_t, const char *)
{
    fuse_reply_err(request, EROFS);
}
void refuse_rename(fuse_req_t request, fuse_ino_t, const char *, fuse_ino_t, const char *,
                   unsigned int)
{
    fuse_reply_err(request, EROFS);
}
void refuse_link(fuse_req_t request, fuse_ino_t, fuse_ino_t, const char *)
{
    fuse_reply_err(request, EROFS);
}
void refuse_create(fuse_req_t request, fuse_ino_t, const char *, mode_t, struct fuse_file_info *)
{
    fuse_reply_err(request, EROFS);
}
void refuse_write(fuse_req_t request, fuse_ino_t, const char *, std::size_t, off_t,
                  struct fuse_file_info *)
{
    fuse_reply_err(request, EROFS);
}
void refuse_set_attribute(fuse_req_t request, fuse_ino_t, const char *, const char *, std::size_t,
                          int)
{
    fuse_reply_err(request, EROFS);
}

// How many threads answer requests at once.
constexpr int SERVING_THREADS = 10;

// The thread that tells the kernel what it holds that the pair on disk no
// longer has, and how it is stopped.
struct WATCH {
    MOUNT_TREE *tree = nullptr;
    struct fuse_session *session = nullptr;
    // Of each view a file may be read from, by its generation: the bytes
    // from the data file's start that the kernel's pages of it may hold.
    std::map<std::uint32_t, std::uint64_t> told;
    // The thread's sleep, and whether it is to stop (no notice is sent
    // from then on).  stop is set with signal held, then wake_waiters, and
    // the sleep tests it with signal held: it cannot sleep through it.
    // Read without the lock too, to stop sooner.
    THREAD_SIGNAL_PTR signal = new_thread_signal();
    std::atomic<bool> stop{false};
};

// Makes the kernel drop its pages of view's members from the first byte
// past kept on: no longer what the analysis found.
void forget_pages_past(const WATCH &watch, const ARCHIVE_VIEW &view, std::uint64_t kept)
{
    for (std::size_t index = 0; index < member_count(view.pair.members) && !watch.stop; ++index) {
        const MEMBER_ENTRY &entry = member_entries(view.pair.members)[index];
        if (entry.filesize == 0 || entry.startoff + entry.filesize <= kept)
            continue;
        const std::uint64_t from = kept > entry.startoff ? kept - entry.startoff : 0;
        // A member the kernel holds nothing of: ENOENT, nothing to do.
        (void)fuse_lowlevel_notify_inval_inode(watch.session, member_inode(view, index),
                                               static_cast<off_t>(from), 0);
    }
}

// Makes the kernel forget the names of view in the folder of node
// (replaced: they may lead elsewhere now; each member of a new view is
// another inode, see member_inode).
void forget_names(const WATCH &watch, std::uint32_t node, const ARCHIVE_VIEW &view)
{
    for (std::size_t index = 0; index < member_count(view.pair.members) && !watch.stop; ++index) {
        const std::string name = member_name(view.pair.members, index);
        // A name the kernel does not hold: ENOENT, nothing to do.
        (void)fuse_lowlevel_notify_inval_entry(watch.session, folder_inode(node), name.c_str(),
                                               name.size());
    }
}

// The same for the names view shows in a merged folder (the mount's),
// base its pair's generated_base (see merged_name).
void forget_merged_names(const WATCH &watch, const ARCHIVE_VIEW &view, const std::string &base)
{
    for (std::size_t index = 0; index < member_count(view.pair.members) && !watch.stop; ++index) {
        const std::string name = merged_name(view, index, base);
        (void)fuse_lowlevel_notify_inval_entry(watch.session, FUSE_ROOT_ID, name.c_str(),
                                               name.size());
    }
}

// Looks at the pair of node on disk (see current_view), unless it was
// never analysed or is gone from its folder, and tells the kernel what
// changed: a view replaced, that its names are gone (those of the merged
// folder it is in, if any: new names may hide others) and that the
// folder's time changed; a data file cut or rewritten, that its pages past
// what it still has are gone.  told: see WATCH::told, of the views looked
// at so far.
void tell_kernel_of_pair(WATCH &watch, TREE_NODE &node, std::uint32_t shown_in,
                         std::map<std::uint32_t, std::uint64_t> &told)
{
    MOUNTED_ARCHIVE &archive = *node.archive;
    bool present = false;
    {
        const SHARED_HOLD lock(*node.lock);
        present = node.present;
    }
    if (!served_view(archive) || !present)
        return;
    const std::shared_ptr<ARCHIVE_VIEW> served = current_view(archive);
    const std::vector<std::shared_ptr<ARCHIVE_VIEW>> replaced = take_replaced(archive);
    if (shown_in == node.number) {
        for (const std::shared_ptr<ARCHIVE_VIEW> &view : replaced)
            forget_names(watch, node.number, *view);
    } else if (!replaced.empty()) {
        const std::string &base = node.generated_base;
        for (const std::shared_ptr<ARCHIVE_VIEW> &view : replaced)
            forget_merged_names(watch, *view, base);
        if (served)
            forget_merged_names(watch, *served, base);
    }
    if (!replaced.empty() && !watch.stop)
        (void)fuse_lowlevel_notify_inval_inode(watch.session, folder_inode(shown_in), -1, 0);
    for (const std::shared_ptr<ARCHIVE_VIEW> &view : live_views(archive)) {
        const auto found = watch.told.find(view->generation);
        const std::uint64_t before =
            found != watch.told.end() ? found->second : view->pair.wad_length;
        const std::uint64_t kept = bytes_kept(*view);
        if (kept < before)
            forget_pages_past(watch, *view, kept);
        told[view->generation] = std::min(kept, before);
    }
}

// Reads a real folder of node again when it changed (see refresh_folder)
// and tells the kernel: the names gone, the folder's attributes, and
// those of its pairs' folders (their data files' times).
void tell_kernel_of_folder(WATCH &watch, TREE_NODE &node, MOUNT_TREE &tree)
{
    {
        const SHARED_HOLD lock(*node.lock);
        if (!node.listed)
            return;
    }
    std::vector<std::string> gone;
    if (!refresh_folder(tree, node, &gone))
        return;
    for (const std::string &name : gone)
        if (!watch.stop)
            (void)fuse_lowlevel_notify_inval_entry(watch.session, folder_inode(node.number),
                                                   name.c_str(), name.size());
    for (const TREE_ENTRY &entry : tree_entries(node))
        if (!watch.stop)
            (void)fuse_lowlevel_notify_inval_inode(watch.session, folder_inode(entry.node), -1, 0);
    if (!watch.stop)
        (void)fuse_lowlevel_notify_inval_inode(watch.session, folder_inode(node.number), -1, 0);
}

// Looks at what the mount serves on disk and tells the kernel what
// changed: the real folders read before, then the pairs analysed.  From a
// thread of its own and with no lock held, never in a request's path: the
// kernel holds the folder's lock through a lookup or a readdir, and a
// notice waits for it, so for a request to be answered (see
// serve_until_the_end).  Nothing is sent once watch.stop is set.
void tell_kernel(WATCH &watch)
{
    MOUNT_TREE &tree = *watch.tree;
    for (std::uint32_t number = 0; number < node_count(tree) && !watch.stop; ++number) {
        TREE_NODE &node = *tree_node(tree, number);
        if (node.kind == NODE_KIND::FOLDER)
            tell_kernel_of_folder(watch, node, tree);
    }
    // The pairs of a merged folder show their names in it.
    std::map<std::uint32_t, std::uint32_t> shown_in;
    for (std::uint32_t number = 0; number < node_count(tree); ++number) {
        const TREE_NODE &node = *tree_node(tree, number);
        if (node.kind == NODE_KIND::MERGED)
            for (const std::uint32_t pair : node.pairs)
                shown_in[pair] = number;
    }
    std::map<std::uint32_t, std::uint64_t> told;
    for (std::uint32_t number = 0; number < node_count(tree) && !watch.stop; ++number) {
        TREE_NODE &node = *tree_node(tree, number);
        if (node.kind != NODE_KIND::PAIR)
            continue;
        const auto merged = shown_in.find(number);
        tell_kernel_of_pair(watch, node, merged == shown_in.end() ? number : merged->second, told);
    }
    watch.told = std::move(told);
}

// Sleeps LOOK_INTERVAL (rarely less: a look that comes early sends only
// what changed), unless watch.stop is set.  Result: watch.stop.
bool sleep_a_look_interval(WATCH &watch)
{
    const SIGNAL_LOCKED locked(*watch.signal);
    if (!watch.stop)
        wait_for_signal_at_most(*watch.signal, LOOK_INTERVAL);
    return watch.stop;
}

// tell_kernel every LOOK_INTERVAL, until watch.stop is set.
void watch_tree(WATCH &watch)
{
    while (!sleep_a_look_interval(watch)) {
        try {
            tell_kernel(watch);
        } catch (const std::bad_alloc &) {
            // Looked at again next time; a notice lost so is made good by
            // the kernel asking again after KERNEL_CACHE_SECONDS.
        }
    }
}

// Stops watch_pair on watch; a notice under way is finished first.
void stop_watching(WATCH &watch, THREAD_PTR &watcher)
{
    {
        const SIGNAL_LOCKED locked(*watch.signal);
        watch.stop = true;
        wake_waiters(*watch.signal);
    }
    watcher.reset();
}

// How long the thread that takes requests goes on looking for the next one
// after an answer before it sleeps.  A program that reads many small
// members asks one thing after another, each as soon as the last is
// answered: a thread woken from its sleep for each (from another CPU; in a
// virtual machine an interrupt between processors) takes longer than the
// answer itself.
constexpr std::chrono::microseconds LOOK_ON_FOR{100};

// The threads that answer the kernel's requests, and how they are
// stopped.  One at a time takes requests (looking on for the next one a
// while, see LOOK_ON_FOR, then waiting for one) and answers those that
// are answered from memory itself; before a wait (see
// MOUNTED_ARCHIVE::before_waiting) it lets another take the next ones
// meanwhile.  No thread is woken for a request another takes, and none is
// left waiting on the device once they are to stop.
struct ANSWERING {
    struct fuse_session *session = nullptr;
    int device = -1; // the session's, not blocking: a request waited for may be withdrawn
    WAKE_FLAG end;   // raised once ending is set
    THREAD_LOCK_PTR waiting = new_thread_lock(); // held by the thread that takes requests:
    std::atomic<std::thread::id> taker{};        // that thread, or none
    std::atomic<bool> ending{false};             // every thread stops
    std::atomic<bool> failed{false};             // a request could not be received
};

// Makes every thread of answering stop, once it has answered the request
// it holds.
void end_answering(ANSWERING &answering)
{
    answering.ending = true;
    raise_wake_flag(answering.end);
}

// Takes the next request into request, looking on for it (see
// LOOK_ON_FOR), then waiting for one while there is none, unless
// answering is ending.  Result: fuse_session_receive_buf's (0: the device
// is gone; -EINTR: ending, or a wait that failed).
int take_request(ANSWERING &answering, struct fuse_buf &request)
{
    const auto until = std::chrono::steady_clock::now() + LOOK_ON_FOR;
    for (;;) {
        if (answering.ending)
            return -EINTR;
        const int received = fuse_session_receive_buf(answering.session, &request);
        if (received != -EAGAIN)
            return received;
        if (std::chrono::steady_clock::now() < until)
            continue;
        const std::array<int, 2> waited = {answering.device, answering.end.input};
        if (wait_for_input(waited) < 0 && errno != EINTR)
            return -errno;
    }
}

// Makes the calling thread the one that takes requests, once the one
// before lets go.
void take_turn(ANSWERING &answering)
{
    take_exclusive(*answering.waiting);
    answering.taker = std::this_thread::get_id();
}

// Lets another thread take requests, if the calling thread is the one that
// takes them.
void let_go(ANSWERING &answering)
{
    if (answering.taker.load() != std::this_thread::get_id())
        return;
    answering.taker = std::thread::id();
    release_exclusive(*answering.waiting);
}

// Answers requests until answering is ending or the device is gone (then
// makes the others stop too).
void answer_requests(ANSWERING &answering)
{
    struct fuse_buf request = {};
    while (!answering.ending) {
        if (answering.taker.load() != std::this_thread::get_id())
            take_turn(answering);
        const int received = take_request(answering, request);
        if (received > 0) {
            fuse_session_process_buf(answering.session, &request);
        } else if (received != -EINTR) {
            // Unmounted (0), or the device failed.
            if (received < 0)
                answering.failed = true;
            end_answering(answering);
        }
    }
    let_go(answering);
    std::free(request.mem);
}

// The signals that end a mount (libfuse's handlers' set).
constexpr std::array<int, 3> ENDING_SIGNALS = {SIGHUP, SIGINT, SIGTERM};

// Waits until one of the ending signals comes (through signals) or
// answering ends by itself.  Result: the signal's number, 0 when
// unmounted, -1 when answering failed.
int wait_for_the_end(const SIGNALS_AS_INPUT &signals, const ANSWERING &answering)
{
    const std::array<int, 2> waited = {answering.end.input, signals.input};
    for (;;) {
        const int ready = wait_for_input(waited);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (ready == 0)
            return answering.failed ? -1 : 0;
        if (const int signal_number = read_signal_input(signals); signal_number != 0)
            return signal_number;
    }
}

// Starts count threads that run body, into threads.  Result: whether all
// of them started (those that did are in threads all the same).
bool start_threads(std::vector<THREAD_PTR> &threads, int count, const std::function<void()> &body)
{
    for (int i = 0; i < count; ++i) {
        THREAD_PTR thread = start_thread(body);
        if (!thread)
            return false;
        threads.push_back(std::move(thread));
    }
    return true;
}

// Serves session from several threads, and the pair's changes from one
// more, until it is unmounted or a signal ends it; the signals are held
// meanwhile (and taken as input, signals).  The watcher is stopped first,
// while the requests its last notice may wait for are answered; then the
// threads that answer.  Result: as fuse_session_loop_mt's: 0 when
// unmounted, the signal's number, -1 on a failure.
int serve_until_the_end(struct fuse_session *session, MOUNT_TREE &tree,
                        const SIGNALS_AS_INPUT &signals, ANSWERING &answering)
{
    WATCH watch;
    watch.tree = &tree;
    watch.session = session;
    std::vector<THREAD_PTR> answerers;
    std::vector<THREAD_PTR> watchers;
    int status = -1;
    tree.before_waiting = [&answering] { let_go(answering); };
    if (start_threads(answerers, SERVING_THREADS, [&] { answer_requests(answering); }) &&
        start_threads(watchers, 1, [&] { watch_tree(watch); }))
        status = wait_for_the_end(signals, answering);
    if (!watchers.empty())
        stop_watching(watch, watchers.front());
    end_answering(answering);
    answerers.clear(); // each waits for its thread
    tree.before_waiting = nullptr;
    return status;
}

// serve_until_the_end, with what it needs: the ending signals taken as
// input, the device not blocking and the flag that ends answering.
int serve_and_watch(struct fuse_session *session, MOUNT_TREE &tree)
{
    SIGNALS_AS_INPUT signals;
    const bool taken = take_signals_as_input(ENDING_SIGNALS, signals);
    ANSWERING answering;
    answering.session = session;
    answering.device = fuse_session_fd(session);
    int status = -1;
    // A signal before they were taken has ended the session already.
    if (fuse_session_exited(session))
        status = 0;
    else if (taken && set_blocking(answering.device, false) && open_wake_flag(answering.end))
        status = serve_until_the_end(session, tree, signals, answering);
    close_wake_flag(answering.end);
    // A signal that came meanwhile goes to libfuse's handler, which ends
    // the session that has ended already.
    give_back_signals(signals);
    return status;
}

// Called with the kernel's first request, before any other.
void start_serving(void *, struct fuse_conn_info *connection)
{
    // Pages handed to the kernel rather than copied, where it takes them.
    connection->want |= connection->capable & (FUSE_CAP_SPLICE_WRITE | FUSE_CAP_SPLICE_MOVE);
    // Every listing with the members' entries, not only its first part:
    // `tar` and `ls -l` of the folder then ask nothing more per member.
    connection->want &= ~FUSE_CAP_READDIRPLUS_AUTO;
}

struct fuse_lowlevel_ops archive_operations()
{
    struct fuse_lowlevel_ops operations = {};
    operations.init = start_serving;
    operations.lookup = look_up;
    operations.getattr = get_attributes;
    operations.open = open_member;
    operations.read = read_member;
    operations.release = release_member;
    operations.opendir = open_folder;
    operations.readdir = read_folder;
    operations.readdirplus = read_folder_plus;
    operations.releasedir = release_folder;
    operations.setattr = refuse_attributes;
    operations.mknod = refuse_node;
    operations.mkdir = refuse_folder;
    operations.unlink = refuse_remove;
    operations.rmdir = refuse_remove;
    operations.symlink = refuse_symlink;
    operations.rename = refuse_rename;
    operations.link = refuse_link;
    operations.create = refuse_create;
    operations.write = refuse_write;
    operations.setxattr = refuse_set_attribute;
    operations.removexattr = refuse_remove;
    return operations;
}

// Answers the kernel's first request, the handshake, in which libfuse
// checks what the mount's options ask of the connection (max_read, ...).
// Result: true when the mount serves.
bool answer_handshake(struct fuse_session *session)
{
    struct fuse_buf request = {};
    int received = 0;
    do {
        received = fuse_session_receive_buf(session, &request);
    } while (received == -EINTR && !fuse_session_exited(session));
    if (received > 0)
        fuse_session_process_buf(session, &request);
    std::free(request.mem);
    return received > 0 && !fuse_session_exited(session);
}

} // namespace

SERVE_RESULT serve_tree(MOUNT_TREE &tree, const std::string &mountpoint, bool foreground,
                        const std::vector<std::string> &options)
{
    std::vector<std::string> arguments = {"pairmount"};
    for (const std::string &option : options) {
        arguments.emplace_back("-o");
        arguments.push_back(option);
    }
    // Last, so that no option of the user's makes it writable.
    arguments.emplace_back("-o");
    arguments.emplace_back("ro,fsname=pairmount,subtype=pairmount");
    std::vector<char *> argv;
    argv.reserve(arguments.size() + 1);
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    struct fuse_args fuse_arguments =
        FUSE_ARGS_INIT(static_cast<int>(argv.size() - 1), argv.data());

    SERVING serving;
    serving.tree = &tree;
    const struct fuse_lowlevel_ops operations = archive_operations();
    struct fuse_session *session =
        fuse_opt_parse(&fuse_arguments, &serving, SERVING_OPTIONS, nullptr) == 0
            ? fuse_session_new(&fuse_arguments, &operations, sizeof operations, &serving)
            : nullptr;
    SERVE_RESULT result = SERVE_RESULT::REFUSED;
    // Signals from the mount on: one during the handshake ends it unserved.
    if (session && fuse_set_signal_handlers(session) == 0) {
        // The mount point is given apart from the options, so that no name
        // of it reads as one.
        if (fuse_session_mount(session, mountpoint.c_str()) == 0) {
            if (answer_handshake(session) && fuse_daemonize(foreground ? 1 : 0) == 0) {
                const int status = serve_and_watch(session, tree);
                // A signal ends the loop with its number: the mount
                // worked and is undone now.
                result =
                    status == 0 || std::ranges::find(ENDING_SIGNALS, status) != ENDING_SIGNALS.end()
                        ? SERVE_RESULT::SERVED
                        : SERVE_RESULT::FAILED;
            }
            fuse_session_unmount(session);
        }
        fuse_remove_signal_handlers(session);
    }
    if (session)
        fuse_session_destroy(session);
    fuse_opt_free_args(&fuse_arguments);
    return result;
}
