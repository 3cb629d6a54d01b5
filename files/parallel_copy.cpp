#include "parallel_copy.h"

#include "platform_threads.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <vector>

namespace
{

struct PART_OUTCOME {
    COPY_RESULT result = COPY_RESULT::COPIED;
    int error = 0;
};

} // namespace

unsigned copy_thread_count(std::uint64_t size, unsigned threads)
{
    if (size < PARALLEL_COPY_MIN_SIZE || threads <= 1)
        return 1;
    return static_cast<unsigned>(std::min<std::uint64_t>(threads, size / PARALLEL_COPY_MIN_PART));
}

COPY_RESULT copy_in_parallel(int in_fd, std::uint64_t offset, std::uint64_t size, int out_fd,
                             std::uint64_t out_offset, unsigned parts,
                             const COPY_PROGRESS &progress)
{
    parts = static_cast<unsigned>(
        std::clamp<std::uint64_t>(parts, 1, std::max<std::uint64_t>(size, 1)));
    const std::uint64_t part_size = size / parts;
    std::vector<PART_OUTCOME> outcomes(parts);
    // The first part in offset order that failed so far, parts for none:
    // it stops the parts after it, while those before it go on, as one of
    // them may fail as well and come first.
    std::atomic<std::size_t> first_failed{parts};
    std::atomic<std::uint64_t> copied{0};
    // The part that tells progress now, if any: the others go on copying.
    std::atomic<bool> reporting{false};
    std::uint64_t reported = 0; // by the part that is reporting
    const auto report = [&] {
        if (reporting.exchange(true, std::memory_order_acquire))
            return;
        const std::uint64_t now = copied.load();
        if (now > reported && progress)
            progress(now - reported);
        reported = now;
        reporting.store(false, std::memory_order_release);
    };
    const auto copy_part = [&](std::size_t part) {
        const std::uint64_t start = part * part_size;
        const std::uint64_t end = part + 1 == parts ? size : start + part_size;
        std::vector<unsigned char> chunk; // grown only if the kernel will not copy
        for (std::uint64_t at = start; at < end && part < first_failed.load();) {
            // Steps of the kernel's copy: between them, a look at the
            // other parts and at the progress.
            const std::uint64_t step = std::min(COPY_STEP_SIZE, end - at);
            const COPY_RESULT result =
                copy_bytes_at(in_fd, offset + at, step, out_fd, out_offset + at, chunk);
            if (result != COPY_RESULT::COPIED) {
                outcomes[part] = {result, errno};
                std::size_t seen = first_failed.load();
                while (part < seen && !first_failed.compare_exchange_weak(seen, part)) {
                }
                return;
            }
            at += step;
            copied.fetch_add(step);
            report();
        }
    };
    run_in_parallel(parts, copy_part);
    for (const PART_OUTCOME &outcome : outcomes) {
        if (outcome.result != COPY_RESULT::COPIED) {
            errno = outcome.error;
            return outcome.result;
        }
    }
    report();
    return COPY_RESULT::COPIED;
}
