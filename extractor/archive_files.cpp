#include "archive_files.h"

#include "open_flags.h"

#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Result: an open descriptor of path if it is a regular file, else -1.
int open_regular_file(const std::string &path)
{
    const int fd = open_path(path, INPUT_OPEN_FLAGS);
    if (fd < 0)
        return -1;
    struct stat info = {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return -1;
    }
#ifdef F_SETFL
    // Reads of a regular file never wait anyway; clear the flag all the same.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
#endif
    return fd;
}

ARCHIVE_FILE open_archive_path(const std::string &path)
{
    ARCHIVE_FILE file;
    const int fd = open_regular_file(path);
    if (fd < 0)
        return file;
    file.fp.reset(fdopen(fd, "rb"));
    if (!file.fp || !identity_of_fd(fd, file.identity)) {
        if (!file.fp)
            close(fd);
        file.fp.reset();
    }
    return file;
}

} // namespace

ARCHIVE_FILE open_archive_file(const std::string &base_name, const char *upper_suffix,
                               const char *lower_suffix)
{
    ARCHIVE_FILE file = open_archive_path(base_name + upper_suffix);
    if (!file.fp)
        file = open_archive_path(base_name + lower_suffix);
    return file;
}

bool is_archive_file(const FILE_IDENTITY &file, const ARCHIVE_IDENTITY &archive)
{
    return file == archive.idx || file == archive.wad;
}
