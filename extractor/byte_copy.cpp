#include "byte_copy.h"

#include <algorithm>
#include <cerrno>

#include <sys/types.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#endif

namespace
{

#ifdef _WIN32
// Windows has no pread: seek the descriptor (in 64 bits), then read.  The
// stream over the same file is not read while members are copied.
ssize_t read_at(int fd, unsigned char *data, std::size_t size, std::uint64_t offset)
{
    if (_lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) < 0)
        return -1;
    const auto piece = static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30));
    return _read(fd, data, piece);
}
#else
ssize_t read_at(int fd, unsigned char *data, std::size_t size, std::uint64_t offset)
{
    return pread(fd, data, size, static_cast<off_t>(offset));
}
#endif

// Reads exactly size bytes at offset.  Result: false on an error or an early end.
bool read_all_at(int fd, std::uint64_t offset, unsigned char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t got = read_at(fd, data, size, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        data += got;
        size -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

#ifdef __linux__
// Errors of copy_file_range that are the destination's for certain.
bool is_write_error(int error)
{
    return error == EFBIG || error == ENOSPC || error == EDQUOT;
}
#endif

} // namespace

bool write_all_bytes(int fd, const unsigned char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

COPY_RESULT copy_bytes_through_buffer(int in_fd, std::uint64_t offset, std::uint64_t size,
                                      int out_fd, std::vector<unsigned char> &chunk)
{
    if (chunk.empty() && size > 0)
        chunk.resize(COPY_CHUNK_SIZE);
    while (size > 0) {
        const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(size, chunk.size()));
        if (!read_all_at(in_fd, offset, chunk.data(), piece))
            return COPY_RESULT::READ_FAILED;
        if (!write_all_bytes(out_fd, chunk.data(), piece))
            return COPY_RESULT::WRITE_FAILED;
        offset += piece;
        size -= piece;
    }
    return COPY_RESULT::COPIED;
}

COPY_RESULT copy_bytes(int in_fd, std::uint64_t offset, std::uint64_t size, int out_fd,
                       std::vector<unsigned char> &chunk)
{
#ifdef __linux__
    // One system call per member, and no copy through user space.  Whatever
    // it refuses (another file system, an old kernel, an error whose side is
    // unclear, a source that ends early) the buffered copy takes over from
    // where it stopped, and tells a read error from a write error.
    while (size > 0) {
        auto in_offset = static_cast<off_t>(offset);
        const ssize_t copied =
            copy_file_range(in_fd, &in_offset, out_fd, nullptr,
                            static_cast<std::size_t>(std::min<std::uint64_t>(size, 1u << 30)), 0);
        if (copied < 0 && errno == EINTR)
            continue;
        if (copied < 0 && is_write_error(errno))
            return COPY_RESULT::WRITE_FAILED;
        // Nothing copied: the source ended early (which pread then tells
        // for certain) or the kernel refused.
        if (copied <= 0)
            break;
        offset += static_cast<std::uint64_t>(copied);
        size -= static_cast<std::uint64_t>(copied);
    }
#endif
    return copy_bytes_through_buffer(in_fd, offset, size, out_fd, chunk);
}
