/*
 * Copies byte ranges between descriptors and words a failed copy as a FILE_FAILURE. copy_bytes and
 * copy_bytes_at try the kernel's copy first and then pass what is left through the caller's
 * buffer; read_bytes runs the same buffered loop without an output. The innermost loops deal with
 * short transfers and EINTR, so the loop above them sees either a whole piece or a failure.
 */
#include "byte_copy.h"

#include "platform.h"

#include <algorithm>
#include <cerrno>

// For results other than COPIED: whatever is neither an early end nor a write failure is reported
// as a failed read.
FILE_FAILURE copy_failure(COPY_RESULT result, int error, const std::string &read_path,
                          const std::string &write_path, bool names_are_members)
{
    if (result == COPY_RESULT::READ_ENDED)
        return {FILE_STEP::READ, read_path, 0, DATA_FILE_ENDED, names_are_members};
    if (result == COPY_RESULT::WRITE_FAILED)
        return {FILE_STEP::WRITE, write_path, error, {}, names_are_members};
    return {FILE_STEP::READ, read_path, error, {}, names_are_members};
}

bool write_all_bytes(int fd, const unsigned char *data, std::size_t size)
{
    while (size > 0) {
        const long long written = write_some(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as a failure, since repeating it might never end.
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Continues after short reads: if 10 bytes at offset 100 yield 6, the next read asks for 4 at 106.
// A read of 0 bytes means that the file ended before the range did. A size of 0 succeeds without
// reading.
COPY_RESULT read_exactly_at(int fd, std::uint64_t offset, unsigned char *data, std::size_t size)
{
    while (size > 0) {
        const long long got = read_at(fd, data, size, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return COPY_RESULT::READ_FAILED;
        if (got == 0)
            return COPY_RESULT::READ_ENDED;
        data += got;
        size -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return COPY_RESULT::COPIED;
}

namespace
{

// Writes all size bytes of data at offset of fd.
bool write_all_bytes_at(int fd, const unsigned char *data, std::size_t size, std::uint64_t offset)
{
    while (size > 0) {
        const long long written = write_at(fd, data, size, offset);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
        offset += static_cast<std::uint64_t>(written);
    }
    return true;
}

// Copies through chunk, to out_fd unless it is -1: at *out_offset when
// given (advancing it), else at its current position.
COPY_RESULT pass_through_buffer(int in_fd, std::uint64_t offset, std::uint64_t size, int out_fd,
                                std::vector<unsigned char> &chunk,
                                std::uint64_t *out_offset = nullptr)
{
    // Allocated at the first need and left with the caller for reuse. A buffer that already has a
    // size keeps it, and that size then limits each piece.
    if (chunk.empty() && size > 0)
        chunk.resize(COPY_CHUNK_SIZE);
    while (size > 0) {
        // The minimum is taken in 64 bits before narrowing, so a size too large for std::size_t is
        // not cut off.
        const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(size, chunk.size()));
        const COPY_RESULT read = read_exactly_at(in_fd, offset, chunk.data(), piece);
        if (read != COPY_RESULT::COPIED)
            return read;
        if (out_fd >= 0 &&
            !(out_offset ? write_all_bytes_at(out_fd, chunk.data(), piece, *out_offset)
                         : write_all_bytes(out_fd, chunk.data(), piece)))
            return COPY_RESULT::WRITE_FAILED;
        if (out_offset)
            *out_offset += piece;
        offset += piece;
        size -= piece;
    }
    return COPY_RESULT::COPIED;
}

} // namespace

COPY_RESULT copy_bytes_through_buffer(int in_fd, std::uint64_t offset, std::uint64_t size,
                                      int out_fd, std::vector<unsigned char> &chunk)
{
    return pass_through_buffer(in_fd, offset, size, out_fd, chunk);
}

COPY_RESULT read_bytes(int in_fd, std::uint64_t offset, std::uint64_t size,
                       std::vector<unsigned char> &chunk)
{
    return pass_through_buffer(in_fd, offset, size, -1, chunk);
}

COPY_RESULT copy_bytes(int in_fd, std::uint64_t offset, std::uint64_t size, int out_fd,
                       std::vector<unsigned char> &chunk)
{
    // Only a false result ends the copy here. Otherwise the buffered loop handles the range that
    // offset and size describe after this call, which is nothing once size is 0.
    if (!copy_in_kernel(in_fd, offset, size, out_fd))
        return COPY_RESULT::WRITE_FAILED;
    return copy_bytes_through_buffer(in_fd, offset, size, out_fd, chunk);
}

COPY_RESULT copy_bytes_at(int in_fd, std::uint64_t offset, std::uint64_t size, int out_fd,
                          std::uint64_t out_offset, std::vector<unsigned char> &chunk)
{
    if (!copy_in_kernel_at(in_fd, offset, size, out_fd, out_offset))
        return COPY_RESULT::WRITE_FAILED;
    // The loop advances this function's own copy of out_offset; the caller's value stays as it
    // was.
    return pass_through_buffer(in_fd, offset, size, out_fd, chunk, &out_offset);
}
