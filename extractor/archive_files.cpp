#include "archive_files.h"

#include <sys/stat.h>

namespace {

FILE_IDENTITY identity_of(const struct stat &info)
{
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

ARCHIVE_FILE open_regular_file(const std::string &path)
{
    ARCHIVE_FILE file{FILE_PTR(std::fopen(path.c_str(), "rb")), {}};
    struct stat info {};
    if (file.fp && (fstat(fileno(file.fp.get()), &info) != 0 || !S_ISREG(info.st_mode)))
        file.fp.reset();
    file.identity = identity_of(info);
    return file;
}

} // namespace

ARCHIVE_FILE open_archive_file(const std::string &base_name, const char *upper_suffix,
                               const char *lower_suffix)
{
    ARCHIVE_FILE file = open_regular_file(base_name + upper_suffix);
    if (!file.fp)
        file = open_regular_file(base_name + lower_suffix);
    return file;
}

bool name_is_archive_file(const std::string &name, const ARCHIVE_IDENTITY &archive)
{
    struct stat info {};
    if (lstat(name.c_str(), &info) != 0)
        return false;
    const FILE_IDENTITY named = identity_of(info);
    const auto same = [&named](const FILE_IDENTITY &file) {
        return named.device == file.device && named.inode == file.inode;
    };
    return same(archive.idx) || same(archive.wad);
}
