// Extracting members into files several at once: a pool of threads copies
// the bytes of large members, each into its own file, while the calling
// thread decides every name, creates and finishes every file and prints
// every line, in the members' order.  So the console text, the names, the
// ledger, the exit status and the files an interrupt leaves (the first
// members, whole) are those of a run that copies one member at a time;
// only the copies overlap.
#ifndef PAIRRIP_MEMBER_POOL_H
#define PAIRRIP_MEMBER_POOL_H

#include "member_extract.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Members from this size on are copied by the pool; smaller ones by the
// calling thread as it goes: creating files in one folder does not go
// faster with threads, and handing a small member over costs more than its
// copy (measured on ext4 with 8 threads, members of 64 KiB took twice as
// long pooled, 128 KiB about as long, 256 KiB 0.78 times and 512 KiB 0.57
// times, through temporary files).
constexpr std::uint64_t POOLED_MEMBER_MIN_SIZE = std::uint64_t{256} << 10;

// The members of a run in their order, as the pool sees them.
struct MEMBER_SEQUENCE {
    std::size_t count = 0;
    // The member at a position (0 to count - 1), and its size alone.
    std::function<EXTRACT_ITEMINFO(std::size_t)> member;
    std::function<std::uint64_t(std::size_t)> size;
    // Prints the line before a member, once the members before it are
    // reported.
    std::function<void(std::size_t, const EXTRACT_ITEMINFO &)> begin;
    // Reports how a member went, right after its begin and the members
    // before it.
    std::function<void(std::size_t, const EXTRACT_ITEMINFO &, const MEMBER_OUTCOME &)> report;
};

// The members of members that the pool would copy; fewer than two and it
// takes none (a lone large member is copied as copy_threads_for says).
std::size_t pooled_member_count(const MEMBER_SEQUENCE &members);

// Writes the members into files in context.folder as extract_range
// does, one after another as far as anyone can tell, with up to
// context.settings.copy_threads members of POOLED_MEMBER_MIN_SIZE or more
// copied at once by threads of their own.  Each member's begin and report
// are called in order, on the calling thread; the progress gets the bytes
// copied as they go.  Returns when every member is reported.
void extract_in_pool(const MEMBER_SEQUENCE &members, EXTRACT_CONTEXT &context);

#endif
