#include "archive_fs.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

std::size_t member_of_path(const MOUNTED_ARCHIVE &archive, const char *path)
{
    if (path[0] != '/' || path[1] == '\0' || std::strchr(path + 1, '/'))
        return NO_MEMBER;
    const std::string name(path + 1);
    const std::size_t index = find_member(*archive.members, name);
    // The folder spells names as they are: on Windows keys fold case, here
    // they are the names themselves.
    if (index == NO_MEMBER || member_name(*archive.members, index) != name)
        return NO_MEMBER;
    return index;
}

int member_range(const MOUNTED_ARCHIVE &archive, std::size_t index, std::size_t size,
                 std::uint64_t offset, std::uint64_t &at, std::size_t &count)
{
    const MEMBER_ENTRY &entry = archive.members->entries[index];
    at = entry.startoff + offset;
    count = offset >= entry.filesize
                ? 0
                : static_cast<std::size_t>(std::min<std::uint64_t>(size, entry.filesize - offset));
    struct stat data = {};
    if (count > 0 && (fstat(archive.wad_fd, &data) != 0 ||
                      static_cast<std::uint64_t>(data.st_size) != archive.wad_length ||
                      data.st_mtim.tv_sec != archive.wad_mtime.tv_sec ||
                      data.st_mtim.tv_nsec != archive.wad_mtime.tv_nsec))
        return -EIO;
    return 0;
}
