/*
 * Opens an archive's files under either of two suffixes and tells by file identity whether a file
 * belongs to the pair.
 */
#include "archive_files.h"

#include <unistd.h>

namespace
{

ARCHIVE_FILE open_archive_path(const std::string &path)
{
    ARCHIVE_FILE file;
    const int fd = open_regular_file(path);
    if (fd < 0)
        return file;
    file.fp.reset(fdopen(fd, "rb"));
    // A file whose identity cannot be read is refused too. fdopen takes fd over only when it
    // succeeds, so fd is closed by hand only when there is no stream.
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
