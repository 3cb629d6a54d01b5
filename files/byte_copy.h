// Copying a byte range from one open file to another.
#ifndef PAIRRIP_BYTE_COPY_H
#define PAIRRIP_BYTE_COPY_H

#include "content_hash.h"
#include "file_failure.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

// Size of the copy buffer: members are streamed through it, so memory does
// not grow with member size.
constexpr std::size_t COPY_CHUNK_SIZE = std::size_t{1} << 20;

// The kernel copies in steps of at most this size when the copy tells its
// progress: small enough for a progress line to move within a member
// (smaller still where a step takes long), large enough to cost nothing (a
// system call each).
constexpr std::uint64_t COPY_STEP_SIZE = std::uint64_t{8} << 20;

// Told, on the copying thread, of each step of a copy once it is done: the
// bytes it copied (a step of the kernel's, or a chunk through the buffer).
// An empty one is told nothing.
using COPY_PROGRESS = std::function<void(std::uint64_t)>;

enum class COPY_RESULT {
    COPIED,
    READ_FAILED,  // the source could not be read (errno says why)
    READ_ENDED,   // the source ended early
    WRITE_FAILED, // the destination could not be written (errno says why)
};

// The reason of a data file that ends before the bytes asked for do.
inline constexpr const char *DATA_FILE_ENDED = "unexpected end of the data file";

// The failure that result (not COPIED) of a copy from the data file is,
// errno being error: a read of read_path that failed or, for READ_ENDED,
// that met the data file's end (DATA_FILE_ENDED), or a write of
// write_path.  Member names both (see member_failure) when names_are_members.
FILE_FAILURE copy_failure(COPY_RESULT result, int error, const std::string &read_path,
                          const std::string &write_path, bool names_are_members = false);

// Copies size bytes from offset of in_fd to the current position of out_fd.
// Where the platform can, the kernel copies them (Linux copy_file_range);
// otherwise, and whenever that is refused, they go through chunk, which an
// empty chunk is first grown to COPY_CHUNK_SIZE for (so that the buffer
// costs no memory while the kernel copies).  The position of in_fd is not
// used.  progress is told of each step.
COPY_RESULT copy_bytes(int in_fd, std::uint64_t offset, std::uint64_t size, int out_fd,
                       std::vector<unsigned char> &chunk, const COPY_PROGRESS &progress = {});

// Reads size bytes from offset of in_fd through chunk (as copy_bytes),
// keeping none of them: a test that they can be read.
COPY_RESULT read_bytes(int in_fd, std::uint64_t offset, std::uint64_t size,
                       std::vector<unsigned char> &chunk, const COPY_PROGRESS &progress = {});

// Reads exactly size bytes at offset of fd into data.  Result: COPIED,
// READ_FAILED (errno set) or READ_ENDED.
COPY_RESULT read_exactly_at(int fd, std::uint64_t offset, unsigned char *data, std::size_t size);

// Writes all size bytes of data to fd.  Result: false on any write error.
bool write_all_bytes(int fd, const unsigned char *data, std::size_t size);

// copy_bytes to out_offset of out_fd: neither descriptor's position is
// used, so that threads may copy ranges of the same files at once.
COPY_RESULT copy_bytes_at(int in_fd, std::uint64_t offset, std::uint64_t size, int out_fd,
                          std::uint64_t out_offset, std::vector<unsigned char> &chunk,
                          const COPY_PROGRESS &progress = {});

// copy_bytes through chunk only.
COPY_RESULT copy_bytes_through_buffer(int in_fd, std::uint64_t offset, std::uint64_t size,
                                      int out_fd, std::vector<unsigned char> &chunk,
                                      const COPY_PROGRESS &progress = {});

// The checksums of the size bytes at offset of fd, read through chunk (as
// read_bytes, telling progress of each chunk).  Result: COPIED with hashes
// set, or how reading failed (READ_FAILED with errno set, or READ_ENDED).
COPY_RESULT hash_file_range(int fd, std::uint64_t offset, std::uint64_t size,
                            std::vector<unsigned char> &chunk, CONTENT_HASHES &hashes,
                            const COPY_PROGRESS &progress = {});

// hash_file_range through buffer as it is (its bytes need not be set;
// none of them is kept), in pieces of its size: for a caller with a
// buffer of its own, allocated and cleared by nothing here.  An empty
// buffer hashes only a size of 0 (else READ_ENDED).
COPY_RESULT hash_file_range_through(int fd, std::uint64_t offset, std::uint64_t size,
                                    std::span<unsigned char> buffer, CONTENT_HASHES &hashes,
                                    const COPY_PROGRESS &progress = {});

#endif
