// The checksums of many ranges of one file, computed on threads of their
// own while the calling thread goes on with other work (copying the same
// bytes elsewhere): one thread reads the file once, in offset order, in
// chunks of COPY_CHUNK_SIZE, a few of them in memory at a time; each
// checksum of each set of ranges that do not overlap is computed by one of
// the other threads from those chunks, so that the CRC-32 and the SHA-1 of
// a range, and of ranges that hold it (the whole file), are computed at
// once.  Asked for one thread, the calling thread reads the chunks and
// computes every checksum itself, when the first range is asked for.
// Memory does not grow with the size of a range.
#ifndef PAIRRIP_HASH_PASS_H
#define PAIRRIP_HASH_PASS_H

#include "byte_copy.h"
#include "content_hash.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The chunks of the file in memory at a time.
constexpr std::size_t HASH_PASS_CHUNKS = 4;

// The bytes [offset, offset + size) of the file.
struct HASHED_RANGE {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// What hashing a range came to: as hash_file_range ends for it.
struct RANGE_HASHES {
    COPY_RESULT result = COPY_RESULT::COPIED; // else READ_FAILED or READ_ENDED
    int error = 0;                            // errno for READ_FAILED
    CONTENT_HASHES hashes;                    // for COPIED
};

// A pass under way.  Letting go of it stops what is left of it and waits
// for its threads.
struct HASH_PASS;
struct HASH_PASS_END {
    void operator()(HASH_PASS *pass) const;
};
using HASH_PASS_PTR = std::unique_ptr<HASH_PASS, HASH_PASS_END>;

// Starts computing the checksums of each of ranges of fd (which may
// overlap, repeat one another or be empty), with up to threads threads in
// all: one reading and the others hashing, or, for 1, none but the
// calling thread (0: as the processors allow).  A range's outcome is that
// of hash_file_range on it: one that cannot be read to its end has the
// failure of the read of its own bytes that failed, whatever other ranges
// meet.  Where no thread can be started, the calling thread does the
// work, as for 1.  The outcome of each distinct range is kept until the
// pass ends (about 60 bytes a range).  Throws std::bad_alloc when there is
// no memory for the pass.
HASH_PASS_PTR start_hash_pass(int fd, std::vector<HASHED_RANGE> ranges, unsigned threads = 0);

// The outcome of ranges[range], once it is known (waiting for it, or, on
// the calling thread, computing every range's).  Throws std::bad_alloc
// when the pass ran out of memory.
const RANGE_HASHES &range_hashes(HASH_PASS &pass, std::size_t range);

#endif
