/*
 * Copies, reads or hashes byte ranges of open files through a buffer of bounded size. A copy first
 * lets the kernel move what it will, which advances the offset and lowers the size, and the buffer
 * loop then carries on from there, so a refusal halfway repeats no byte. Underneath are loops that
 * continue after short or interrupted transfers, so COPIED means that the whole range went
 * through. Failures travel up as a COPY_RESULT, and copy_failure turns one, with the errno its
 * caller saved, into a failure to report.
 */
#include "byte_copy.h"

#include "platform_files.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

FILE_FAILURE copy_failure(COPY_RESULT result, int error, const std::string &read_path,
                          const std::string &write_path, bool names_are_members)
{
    // An early end is no failed system call, so error may be left over from something else: 0 and
    // a fixed text take its place.
    if (result == COPY_RESULT::READ_ENDED)
        return {FILE_STEP::READ, read_path, 0, DATA_FILE_ENDED, names_are_members};
    if (result == COPY_RESULT::WRITE_FAILED)
        return {FILE_STEP::WRITE, write_path, error, {}, names_are_members};
    return {FILE_STEP::READ, read_path, error, {}, names_are_members};
}

bool write_all_bytes(int fd, const unsigned char *data, std::size_t size)
{
    while (size > 0) {
        // A write may take less than it was given: of 10 bytes it may take 4, and the next turn
        // offers the other 6.
        const long long written = write_some(fd, data, size);
        // EINTR means that a signal came before any byte was moved, so the same request is simply
        // made again.
        if (written < 0 && errno == EINTR)
            continue;
        // 0 counts as a failure too: with bytes still to write, going on after no progress could
        // loop forever.
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

COPY_RESULT read_exactly_at(int fd, std::uint64_t offset, unsigned char *data, std::size_t size)
{
    while (size > 0) {
        const long long got = read_at(fd, data, size, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return COPY_RESULT::READ_FAILED;
        // A read of 0 bytes is the end of the file, which is told apart from an error because
        // errno says nothing about it. The bytes read before it are already in data.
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
    // offset is this function's own copy; pass_through_buffer moves the caller's offset once the
    // whole piece is written.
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
                                std::vector<unsigned char> &chunk, std::uint64_t *out_offset,
                                const COPY_PROGRESS &progress)
{
    // A chunk that already has a size is used as it is, and that size then sets the length of the
    // pieces.
    if (chunk.empty() && size > 0)
        chunk.resize(COPY_CHUNK_SIZE);
    while (size > 0) {
        // The minimum is taken in 64 bits and only then narrowed; narrowing size first could turn
        // a large range into 0 where size_t has 32 bits. With a chunk of 1 MiB, 2.5 MiB go as
        // pieces of 1, 1 and 0.5 MiB.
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
        // Calling an empty std::function throws, so it is tested first.
        if (progress)
            progress(piece);
    }
    return COPY_RESULT::COPIED;
}

// A step of the kernel's copy that takes longer than this halves the next
// (down to a chunk), so that the progress still moves a few times a second
// where the disk is slow; one that takes a quarter of it doubles the next
// (up to COPY_STEP_SIZE).
constexpr auto SLOW_STEP = std::chrono::milliseconds(250);

// What the kernel will copy of the size bytes at offset of in_fd (see
// copy_in_kernel, to *out_offset when given), lowering size by it: at once
// without progress, else in steps told to it.  Result: false when the
// destination failed for certain.
bool copy_in_kernel_steps(int in_fd, std::uint64_t &offset, std::uint64_t &size, int out_fd,
                          std::uint64_t *out_offset, const COPY_PROGRESS &progress)
{
    using CLOCK = std::chrono::steady_clock;
    // Without progress to tell there is no need to pause, and one step covers the whole range.
    std::uint64_t step = progress ? COPY_STEP_SIZE : size;
    while (size > 0) {
        const std::uint64_t asked = std::min(size, step);
        std::uint64_t left = asked;
        const CLOCK::time_point started = CLOCK::now();
        if (!(out_offset ? copy_in_kernel_at(in_fd, offset, left, out_fd, *out_offset)
                         : copy_in_kernel(in_fd, offset, left, out_fd)))
            return false;
        // left is what the kernel did not take, so the difference is what it copied, even in a
        // step it broke off.
        size -= asked - left;
        if (progress && asked > left)
            progress(asked - left);
        // Without progress the one step asked for everything, so size now holds just what was
        // refused, possibly 0.
        if (left > 0 || !progress) // refused: the rest is the caller's
            return true;
        const CLOCK::duration took = CLOCK::now() - started;
        // A step of 8 MiB that takes 300 ms makes the next 4 MiB, and halving stops at 1 MiB. One
        // under 62 ms doubles the next, and times between the two limits leave it alone, so the
        // size does not swing back and forth.
        if (took > SLOW_STEP)
            step = std::max<std::uint64_t>(step / 2, COPY_CHUNK_SIZE);
        else if (took < SLOW_STEP / 4)
            step = std::min(step * 2, COPY_STEP_SIZE);
    }
    return true;
}

} // namespace

COPY_RESULT copy_bytes_through_buffer(int in_fd, std::uint64_t offset, std::uint64_t size,
                                      int out_fd, std::vector<unsigned char> &chunk,
                                      const COPY_PROGRESS &progress)
{
    return pass_through_buffer(in_fd, offset, size, out_fd, chunk, nullptr, progress);
}

COPY_RESULT read_bytes(int in_fd, std::uint64_t offset, std::uint64_t size,
                       std::vector<unsigned char> &chunk, const COPY_PROGRESS &progress)
{
    return pass_through_buffer(in_fd, offset, size, -1, chunk, nullptr, progress);
}

COPY_RESULT copy_bytes(int in_fd, std::uint64_t offset, std::uint64_t size, int out_fd,
                       std::vector<unsigned char> &chunk, const COPY_PROGRESS &progress)
{
    // After a certain failure of the destination the buffer is not tried. Otherwise offset and
    // size now describe the rest: if the kernel took 8 of 20 MiB, the call below copies 12 from 8
    // MiB further on, and if it took all, chunk is never grown.
    if (!copy_in_kernel_steps(in_fd, offset, size, out_fd, nullptr, progress))
        return COPY_RESULT::WRITE_FAILED;
    return pass_through_buffer(in_fd, offset, size, out_fd, chunk, nullptr, progress);
}

COPY_RESULT copy_bytes_at(int in_fd, std::uint64_t offset, std::uint64_t size, int out_fd,
                          std::uint64_t out_offset, std::vector<unsigned char> &chunk,
                          const COPY_PROGRESS &progress)
{
    // Both stages share out_offset by its address, so the second writes where the first stopped.
    if (!copy_in_kernel_steps(in_fd, offset, size, out_fd, &out_offset, progress))
        return COPY_RESULT::WRITE_FAILED;
    return pass_through_buffer(in_fd, offset, size, out_fd, chunk, &out_offset, progress);
}

COPY_RESULT hash_file_range(int fd, std::uint64_t offset, std::uint64_t size,
                            std::vector<unsigned char> &chunk, CONTENT_HASHES &hashes,
                            const COPY_PROGRESS &progress)
{
    if (chunk.empty() && size > 0)
        chunk.resize(COPY_CHUNK_SIZE);
    return hash_file_range_through(fd, offset, size, chunk, hashes, progress);
}

COPY_RESULT hash_file_range_through(int fd, std::uint64_t offset, std::uint64_t size,
                                    std::span<unsigned char> buffer, CONTENT_HASHES &hashes,
                                    const COPY_PROGRESS &progress)
{
    // With an empty buffer each piece would be 0 bytes long and the loop below would never end.
    if (buffer.empty() && size > 0)
        return COPY_RESULT::READ_ENDED;
    CONTENT_HASHER hasher = start_content_hash();
    while (size > 0) {
        const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(size, buffer.size()));
        const COPY_RESULT read = read_exactly_at(fd, offset, buffer.data(), piece);
        if (read != COPY_RESULT::COPIED)
            return read;
        add_to_content_hash(hasher, buffer.data(), piece);
        offset += piece;
        size -= piece;
        if (progress)
            progress(piece);
    }
    // hashes is set only after the last byte, so a failed read leaves the caller's value as it
    // was. A size of 0 gives the checksums of no bytes.
    hashes = finish_content_hash(hasher);
    return COPY_RESULT::COPIED;
}
