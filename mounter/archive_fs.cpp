#include "archive_fs.h"

#include "platform.h"

#include <cerrno>
#include <cstring>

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

long long read_member(const MOUNTED_ARCHIVE &archive, std::size_t index, char *buffer,
                      std::size_t size, std::uint64_t offset)
{
    const MEMBER_ENTRY &entry = archive.members->entries[index];
    if (offset >= entry.filesize)
        return 0;
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, entry.filesize - offset));
    std::size_t done = 0;
    while (done < wanted) {
        const long long got =
            read_at(archive.wad_fd, reinterpret_cast<unsigned char *>(buffer) + done, wanted - done,
                    entry.startoff + offset + done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return done > 0 ? static_cast<long long>(done) : -EIO;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<long long>(done);
}
