#define FUSE_USE_VERSION 31
#include "archive_fuse.h"

#include <fuse.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

const MOUNTED_ARCHIVE &mounted()
{
    return *static_cast<const MOUNTED_ARCHIVE *>(fuse_get_context()->private_data);
}

int get_attributes(const char *path, struct stat *attributes, struct fuse_file_info *)
{
    const MOUNTED_ARCHIVE &archive = mounted();
    std::memset(attributes, 0, sizeof *attributes);
    attributes->st_mtim = archive.wad_mtime;
    attributes->st_ctim = archive.wad_mtime;
    attributes->st_atim = archive.wad_mtime;
    attributes->st_uid = getuid();
    attributes->st_gid = getgid();
    if (std::strcmp(path, "/") == 0) {
        attributes->st_mode = S_IFDIR | 0555;
        attributes->st_nlink = 2;
        return 0;
    }
    const std::size_t index = member_of_path(archive, path);
    if (index == NO_MEMBER)
        return -ENOENT;
    attributes->st_mode = S_IFREG | 0444;
    attributes->st_nlink = 1;
    attributes->st_size = static_cast<off_t>(archive.members->entries[index].filesize);
    attributes->st_blocks = (attributes->st_size + 511) / 512;
    return 0;
}

int read_folder(const char *path, void *buffer, fuse_fill_dir_t fill, off_t,
                struct fuse_file_info *, enum fuse_readdir_flags)
{
    if (std::strcmp(path, "/") != 0)
        return member_of_path(mounted(), path) == NO_MEMBER ? -ENOENT : -ENOTDIR;
    const MEMBER_TABLE &members = *mounted().members;
    fill(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    for (std::size_t index = 0; index < member_count(members); ++index) {
        if (fill(buffer, member_name(members, index).c_str(), nullptr, 0,
                 static_cast<fuse_fill_dir_flags>(0)) != 0)
            return -ENOMEM;
    }
    return 0;
}

int open_member(const char *path, struct fuse_file_info *file)
{
    const std::size_t index = member_of_path(mounted(), path);
    if (index == NO_MEMBER)
        return std::strcmp(path, "/") == 0 ? -EISDIR : -ENOENT;
    if ((file->flags & O_ACCMODE) != O_RDONLY || (file->flags & O_TRUNC) != 0)
        return -EROFS;
    file->fh = index;
    return 0;
}

// The bytes go from the data file to the kernel by splice where it can:
// no copy through this process.
int read_buffer(const char *, struct fuse_bufvec **buffer, std::size_t size, off_t offset,
                struct fuse_file_info *file)
{
    if (offset < 0)
        return -EINVAL;
    const MOUNTED_ARCHIVE &archive = mounted();
    std::uint64_t at = 0;
    std::size_t count = 0;
    const int checked = member_range(archive, static_cast<std::size_t>(file->fh), size,
                                     static_cast<std::uint64_t>(offset), at, count);
    if (checked != 0)
        return checked;
    auto *bytes = static_cast<struct fuse_bufvec *>(std::malloc(sizeof(struct fuse_bufvec)));
    if (!bytes)
        return -ENOMEM;
    // As FUSE_BUFVEC_INIT, which C++ cannot take: one buffer of count bytes.
    std::memset(bytes, 0, sizeof *bytes);
    bytes->count = 1;
    bytes->buf[0].size = count;
    bytes->buf[0].fd = -1;
    bytes->buf[0].flags =
        static_cast<fuse_buf_flags>(FUSE_BUF_IS_FD | FUSE_BUF_FD_SEEK | FUSE_BUF_FD_RETRY);
    bytes->buf[0].fd = archive.wad_fd;
    bytes->buf[0].pos = static_cast<off_t>(at);
    *buffer = bytes;
    return 0;
}

// Every change: the folder is read-only, whatever the mount's options say.
int refuse_write(const char *, const char *, std::size_t, off_t, struct fuse_file_info *)
{
    return -EROFS;
}
int refuse_create(const char *, mode_t, struct fuse_file_info *)
{
    return -EROFS;
}
int refuse_make(const char *, mode_t)
{
    return -EROFS;
}
int refuse_node(const char *, mode_t, dev_t)
{
    return -EROFS;
}
int refuse_remove(const char *)
{
    return -EROFS;
}
int refuse_link(const char *, const char *)
{
    return -EROFS;
}
int refuse_rename(const char *, const char *, unsigned int)
{
    return -EROFS;
}
int refuse_mode(const char *, mode_t, struct fuse_file_info *)
{
    return -EROFS;
}
int refuse_owner(const char *, uid_t, gid_t, struct fuse_file_info *)
{
    return -EROFS;
}
int refuse_truncate(const char *, off_t, struct fuse_file_info *)
{
    return -EROFS;
}
int refuse_times(const char *, const struct timespec[2], struct fuse_file_info *)
{
    return -EROFS;
}
int refuse_set_attribute(const char *, const char *, const char *, std::size_t, int)
{
    return -EROFS;
}
int refuse_remove_attribute(const char *, const char *)
{
    return -EROFS;
}

// Called once the folder is mounted, before any request.
void *start_serving(struct fuse_conn_info *connection, struct fuse_config *)
{
    // Pages handed to the kernel rather than copied, where it takes them.
    connection->want |= connection->capable & (FUSE_CAP_SPLICE_WRITE | FUSE_CAP_SPLICE_MOVE);
    auto *archive = static_cast<MOUNTED_ARCHIVE *>(fuse_get_context()->private_data);
    archive->served = true;
    return archive;
}

struct fuse_operations archive_operations()
{
    struct fuse_operations operations = {};
    operations.init = start_serving;
    operations.getattr = get_attributes;
    operations.readdir = read_folder;
    operations.open = open_member;
    operations.read_buf = read_buffer;
    operations.write = refuse_write;
    operations.create = refuse_create;
    operations.mkdir = refuse_make;
    operations.mknod = refuse_node;
    operations.unlink = refuse_remove;
    operations.rmdir = refuse_remove;
    operations.symlink = refuse_link;
    operations.link = refuse_link;
    operations.rename = refuse_rename;
    operations.chmod = refuse_mode;
    operations.chown = refuse_owner;
    operations.truncate = refuse_truncate;
    operations.utimens = refuse_times;
    operations.setxattr = refuse_set_attribute;
    operations.removexattr = refuse_remove_attribute;
    return operations;
}

} // namespace

int serve_archive(MOUNTED_ARCHIVE &archive, const std::string &mountpoint, bool foreground,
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

    const struct fuse_operations operations = archive_operations();
    struct fuse *fuse = fuse_new(&fuse_arguments, &operations, sizeof operations, &archive);
    if (!fuse)
        return 1;
    // The mount point is given apart from the options, so that no name
    // of it reads as one.
    int status = fuse_mount(fuse, mountpoint.c_str());
    if (status == 0) {
        status = fuse_daemonize(foreground ? 1 : 0);
        struct fuse_session *session = fuse_get_session(fuse);
        if (status == 0 && fuse_set_signal_handlers(session) == 0) {
            status = fuse_loop_mt(fuse, 0);
            // A signal ends the loop with its number: the mount worked
            // and is undone now.
            if (status == SIGINT || status == SIGTERM || status == SIGHUP)
                status = 0;
            fuse_remove_signal_handlers(session);
        } else {
            status = 1;
        }
        fuse_unmount(fuse);
    }
    fuse_destroy(fuse);
    fuse_opt_free_args(&fuse_arguments);
    return status == 0 && archive.served ? 0 : 1;
}
