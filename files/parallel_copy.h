// Copying one large range between two files with several threads at once,
// each a contiguous part of it: on a disk that serves several reads at once
// (an SSD, the page cache) one thread's copy is far from the device's limit.
#ifndef PAIRRIP_PARALLEL_COPY_H
#define PAIRRIP_PARALLEL_COPY_H

#include "byte_copy.h"

#include <cstdint>

// Smaller copies take one thread: starting more costs more than it gains.
constexpr std::uint64_t PARALLEL_COPY_MIN_SIZE = std::uint64_t{32} << 20;
// Each further thread gets at least this much to copy.
constexpr std::uint64_t PARALLEL_COPY_MIN_PART = std::uint64_t{8} << 20;
// More threads than this gain nothing on any disk we know.
constexpr unsigned MOST_COPY_THREADS = 8;

// The threads a copy of size bytes takes when at most threads may: one
// below PARALLEL_COPY_MIN_SIZE, else at most one per PARALLEL_COPY_MIN_PART.
unsigned copy_thread_count(std::uint64_t size, unsigned threads);

// Copies size bytes at offset of in_fd to out_offset of out_fd in parts
// contiguous parts of equal size (the last takes what is left), each by a
// thread of its own (as copy_bytes_at, each with its own buffer when the
// kernel will not copy).  The positions of the descriptors are not used.
// progress gets, one call at a time (on any of the copying threads, the
// calling thread last), the bytes copied since its last call, as each part
// goes on; together they make size when the copy succeeds.  An empty one
// is told nothing.
// A part that fails stops the parts after it; those before it go on to
// their end.  Result: COPIED, or the failure of the first part that failed
// in offset order, so as a copy by one thread would fail, with errno as
// that part set it.
COPY_RESULT copy_in_parallel(int in_fd, std::uint64_t offset, std::uint64_t size, int out_fd,
                             std::uint64_t out_offset, unsigned parts,
                             const COPY_PROGRESS &progress);

#endif
