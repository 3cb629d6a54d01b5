#include "hash_pass.h"

#include "platform_threads.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <new>
#include <queue>
#include <utility>

namespace
{

// More hashing threads than this gain nothing: two checksums of the whole
// file and two of its members make four.
constexpr std::size_t MOST_HASH_THREADS = 8;

// Chunk number k of the file, as the reading thread left it in slot
// k % the number of slots.
struct CHUNK_SLOT {
    std::vector<unsigned char> bytes; // COPY_CHUNK_SIZE
    std::uint64_t offset = 0;
    std::size_t size = 0;
    // The ranges whose bytes in this chunk could not be read: they end
    // here, their failure in their outcome.
    std::vector<std::size_t> failed;
    std::size_t hashers_left = 0; // guarded by the pass's signal: the hashing threads not done
};

// The number of a range among the distinct ones of a pass.
using RANGE_NUMBER = std::uint32_t;

// One checksum of ranges that do not overlap, in offset order.
struct STREAM {
    CHECKSUM which = CHECKSUM::CRC32;
    const std::vector<RANGE_NUMBER> *ranges = nullptr; // a layer of the pass
    std::size_t next = 0;                              // the first range not yet finished
    bool started = false; // hasher holds the bytes of ranges[next] so far
    CONTENT_HASHER hasher;
};

} // namespace

struct HASH_PASS {
    int fd = -1;
    std::vector<RANGE_NUMBER> unique_of; // the distinct range of each asked for
    std::vector<HASHED_RANGE> ranges;    // distinct, by offset, then longest first
    // Sets of ranges that do not overlap, each in offset order.
    std::vector<std::vector<RANGE_NUMBER>> layers;
    // Written by the threads (the reading thread the result, each stream
    // its checksum), read once streams_left says the range is known.
    std::vector<RANGE_HASHES> outcomes;
    std::vector<std::vector<STREAM>> hashers; // the streams of each hashing thread
    std::vector<CHUNK_SLOT> slots;
    // Guarded by signal, each change followed by wake_waiters, and each
    // waiter tests what it waits for with signal held, so that no wake is
    // lost: a hashing thread waits while chunks_read does not reach its
    // next chunk, until reading_ended or stopping (read_chunk, read_ranges
    // and a stop wake it); the reading thread waits while the hashing
    // threads are not done with the slot of its next chunk (hashers_left),
    // until stopping (note_finished and a stop wake it); range_hashes waits
    // while streams_left of its range is not 0, until out_of_memory
    // (note_finished and stop_for_memory wake it).
    std::vector<unsigned char> streams_left; // of each range; 0 once known
    std::uint64_t chunks_read = 0;
    bool reading_ended = false;
    bool stopping = false;
    bool out_of_memory = false;
    // Without threads of its own: the calling thread reads and hashes every
    // range when the first is asked for (the signal unused, the streams all
    // its own).
    bool on_caller = false;
    bool caller_done = false;
    THREAD_SIGNAL_PTR signal;
    std::vector<THREAD_PTR> threads; // let go of first (see HASH_PASS_END)
};

namespace
{

// The distinct ranges of asked in offset order, longest first where two
// start together, and which of them each asked range is.
void collect_ranges(HASH_PASS &pass, const std::vector<HASHED_RANGE> &asked)
{
    if (asked.size() > UINT32_MAX)
        throw std::bad_alloc();
    std::vector<RANGE_NUMBER> order(asked.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<RANGE_NUMBER>(i);
    std::sort(order.begin(), order.end(), [&](RANGE_NUMBER a, RANGE_NUMBER b) {
        return asked[a].offset != asked[b].offset ? asked[a].offset < asked[b].offset
                                                  : asked[a].size > asked[b].size;
    });
    pass.unique_of.resize(asked.size());
    pass.ranges.reserve(asked.size());
    for (const RANGE_NUMBER i : order) {
        const HASHED_RANGE &range = asked[i];
        if (pass.ranges.empty() || pass.ranges.back().offset != range.offset ||
            pass.ranges.back().size != range.size)
            pass.ranges.push_back(range);
        pass.unique_of[i] = static_cast<RANGE_NUMBER>(pass.ranges.size() - 1);
    }
}

// The outcomes of the distinct ranges, known already for those of no
// bytes.
void prepare_outcomes(HASH_PASS &pass)
{
    pass.outcomes.resize(pass.ranges.size());
    pass.streams_left.assign(pass.ranges.size(), 2);
    const CONTENT_HASHES nothing = content_hashes_of({});
    for (std::size_t u = 0; u < pass.ranges.size(); ++u) {
        if (pass.ranges[u].size == 0) {
            pass.outcomes[u].hashes = nothing;
            pass.streams_left[u] = 0;
        }
    }
}

// The hashing threads for streams checksums, of threads asked for (see
// start_hash_pass): beside the reading thread, or the caller's alone.
std::size_t hashing_threads(std::size_t streams, unsigned threads)
{
    if (threads == 1)
        return std::min<std::size_t>(streams, 1);
    const std::size_t hashers =
        threads == 0 ? std::max<std::size_t>(2, usable_processor_count()) : threads - 1;
    return std::min({streams, MOST_HASH_THREADS, hashers});
}

// Spreads the ranges that have bytes over layers of ranges that do not
// overlap (each range to the layer that ended first, when it ended before
// the range starts), and gives each layer's two checksums to the hashing
// threads in turn, the SHA-1s first: they take longest.
void plan_streams(HASH_PASS &pass, unsigned threads_asked)
{
    std::vector<std::vector<RANGE_NUMBER>> &layers = pass.layers;
    using LAYER_END = std::pair<std::uint64_t, std::size_t>; // end, layer
    std::priority_queue<LAYER_END, std::vector<LAYER_END>, std::greater<>> ends;
    for (std::size_t u = 0; u < pass.ranges.size(); ++u) {
        const HASHED_RANGE &range = pass.ranges[u];
        if (range.size == 0)
            continue;
        std::size_t layer = layers.size();
        if (!ends.empty() && ends.top().first <= range.offset) {
            layer = ends.top().second;
            ends.pop();
        } else {
            layers.emplace_back();
        }
        layers[layer].push_back(static_cast<RANGE_NUMBER>(u));
        ends.emplace(range.offset + range.size, layer);
    }
    const std::size_t threads = hashing_threads(2 * layers.size(), threads_asked);
    pass.hashers.resize(threads);
    std::size_t next = 0;
    for (const CHECKSUM which : {CHECKSUM::SHA1, CHECKSUM::CRC32}) {
        for (const std::vector<RANGE_NUMBER> &layer : layers) {
            STREAM stream;
            stream.which = which;
            stream.ranges = &layer;
            pass.hashers[next++ % threads].push_back(std::move(stream));
        }
    }
}

// Marks the ranges done that a hashing thread finished its checksum of,
// and wakes whoever waits for one.
void note_finished(HASH_PASS &pass, CHUNK_SLOT &slot, const std::vector<std::size_t> &finished)
{
    const SIGNAL_LOCKED locked(*pass.signal);
    for (const std::size_t u : finished)
        --pass.streams_left[u];
    --slot.hashers_left;
    wake_waiters(*pass.signal);
}

// Adds what stream needs of the chunk in slot, noting in finished the
// ranges whose checksum it finished (or gave up, for a failed range).
void hash_chunk(HASH_PASS &pass, STREAM &stream, const CHUNK_SLOT &slot,
                std::vector<std::size_t> &finished)
{
    const std::uint64_t chunk_end = slot.offset + slot.size;
    while (stream.next < stream.ranges->size()) {
        const std::size_t u = (*stream.ranges)[stream.next];
        const HASHED_RANGE &range = pass.ranges[u];
        if (range.offset >= chunk_end)
            return;
        const std::uint64_t range_end = range.offset + range.size;
        if (std::find(slot.failed.begin(), slot.failed.end(), u) != slot.failed.end()) {
            stream.hasher = CONTENT_HASHER{};
            stream.started = false;
        } else {
            if (!stream.started)
                stream.hasher = start_checksum(stream.which);
            stream.started = true;
            const std::uint64_t from = std::max(range.offset, slot.offset);
            const std::uint64_t to = std::min(range_end, chunk_end);
            add_to_checksum(stream.hasher, stream.which, slot.bytes.data() + (from - slot.offset),
                            static_cast<std::size_t>(to - from));
            if (range_end > chunk_end)
                return;
            finish_checksum(stream.hasher, stream.which, pass.outcomes[u].hashes);
            stream.started = false;
        }
        finished.push_back(u);
        ++stream.next;
    }
}

// Stops the pass for want of memory: whoever waits for a range is told.
void stop_for_memory(HASH_PASS &pass)
{
    const SIGNAL_LOCKED locked(*pass.signal);
    pass.out_of_memory = true;
    pass.stopping = true;
    wake_waiters(*pass.signal);
}

// A hashing thread: takes every chunk in turn for its streams.
void run_hasher(HASH_PASS &pass, std::vector<STREAM> &streams)
{
    std::vector<std::size_t> finished;
    try {
        for (std::uint64_t chunk = 0;; ++chunk) {
            {
                const SIGNAL_LOCKED locked(*pass.signal);
                while (pass.chunks_read <= chunk && !pass.reading_ended && !pass.stopping)
                    wait_for_signal(*pass.signal);
                if (pass.stopping || pass.chunks_read <= chunk)
                    return;
            }
            CHUNK_SLOT &slot = pass.slots[chunk % pass.slots.size()];
            finished.clear();
            for (STREAM &stream : streams)
                hash_chunk(pass, stream, slot, finished);
            note_finished(pass, slot, finished);
        }
    } catch (const std::bad_alloc &) {
        stop_for_memory(pass);
    }
}

// The ranges of the chunk [offset, offset + size) being read, kept up to
// date as the reading thread goes through the file.
struct RANGES_MET {
    std::size_t next = 0;          // the first range not met yet
    std::vector<std::size_t> open; // met, and not yet ended or failed
    std::vector<bool> failed;      // of each range
};

void meet_ranges(const HASH_PASS &pass, RANGES_MET &met, std::uint64_t offset, std::uint64_t size)
{
    for (; met.next < pass.ranges.size() && pass.ranges[met.next].offset < offset + size;
         ++met.next) {
        if (pass.ranges[met.next].size > 0)
            met.open.push_back(met.next);
    }
    std::erase_if(met.open, [&](std::size_t u) {
        return met.failed[u] || pass.ranges[u].offset + pass.ranges[u].size <= offset;
    });
}

// After a failed read of the chunk in slot: reads each open range's bytes
// of it by themselves, so that only the ranges whose own bytes cannot be
// read fail, as each would alone.
void read_range_by_range(HASH_PASS &pass, RANGES_MET &met, CHUNK_SLOT &slot)
{
    const std::uint64_t chunk_end = slot.offset + slot.size;
    for (const std::size_t u : met.open) {
        const HASHED_RANGE &range = pass.ranges[u];
        const std::uint64_t from = std::max(range.offset, slot.offset);
        const std::uint64_t to = std::min(range.offset + range.size, chunk_end);
        const COPY_RESULT read =
            read_exactly_at(pass.fd, from, slot.bytes.data() + (from - slot.offset),
                            static_cast<std::size_t>(to - from));
        if (read == COPY_RESULT::COPIED)
            continue;
        pass.outcomes[u].result = read;
        pass.outcomes[u].error = read == COPY_RESULT::READ_FAILED ? errno : 0;
        met.failed[u] = true;
        slot.failed.push_back(u);
    }
}

// Every stream's checksums of the chunk in slot, on the calling thread.
void hash_on_caller(HASH_PASS &pass, const CHUNK_SLOT &slot)
{
    std::vector<std::size_t> finished;
    for (std::vector<STREAM> &streams : pass.hashers) {
        for (STREAM &stream : streams)
            hash_chunk(pass, stream, slot, finished);
    }
    for (const std::size_t u : finished)
        --pass.streams_left[u];
}

// Reads the bytes [offset, offset + size) of the file into the slot of
// chunk number chunk once the hashing threads are done with it, and hands
// it to them (or hashes it, on the caller).  Result: false when the pass
// is stopping.
bool read_chunk(HASH_PASS &pass, RANGES_MET &met, std::uint64_t chunk, std::uint64_t offset,
                std::size_t size)
{
    CHUNK_SLOT &slot = pass.slots[chunk % pass.slots.size()];
    if (!pass.on_caller) {
        const SIGNAL_LOCKED locked(*pass.signal);
        while (slot.hashers_left > 0 && !pass.stopping)
            wait_for_signal(*pass.signal);
        if (pass.stopping)
            return false;
    }
    slot.offset = offset;
    slot.size = size;
    slot.failed.clear();
    meet_ranges(pass, met, offset, size);
    if (read_exactly_at(pass.fd, offset, slot.bytes.data(), size) != COPY_RESULT::COPIED)
        read_range_by_range(pass, met, slot);
    if (pass.on_caller) {
        hash_on_caller(pass, slot);
        return true;
    }
    const SIGNAL_LOCKED locked(*pass.signal);
    slot.hashers_left = pass.hashers.size();
    pass.chunks_read = chunk + 1;
    wake_waiters(*pass.signal);
    return true;
}

// Reads the bytes of the ranges, each once, in offset order, in chunks
// through each run of ranges that overlap or touch.
void read_ranges(HASH_PASS &pass)
{
    RANGES_MET met;
    met.failed.assign(pass.ranges.size(), false);
    std::uint64_t chunk = 0;
    for (std::size_t u = 0; u < pass.ranges.size();) {
        const std::uint64_t start = pass.ranges[u].offset;
        std::uint64_t end = start;
        for (; u < pass.ranges.size() && pass.ranges[u].offset <= end; ++u)
            end = std::max(end, pass.ranges[u].offset + pass.ranges[u].size);
        for (std::uint64_t at = start; at < end; ++chunk) {
            const auto size =
                static_cast<std::size_t>(std::min<std::uint64_t>(end - at, COPY_CHUNK_SIZE));
            if (!read_chunk(pass, met, chunk, at, size))
                return;
            at += size;
        }
    }
    if (pass.on_caller)
        return;
    const SIGNAL_LOCKED locked(*pass.signal);
    pass.reading_ended = true;
    wake_waiters(*pass.signal);
}

// The reading thread.
void run_reader(HASH_PASS &pass)
{
    try {
        read_ranges(pass);
    } catch (const std::bad_alloc &) {
        stop_for_memory(pass);
    }
}

// Stops the pass's threads and waits for them.
void stop_threads(HASH_PASS &pass)
{
    if (pass.threads.empty())
        return;
    {
        const SIGNAL_LOCKED locked(*pass.signal);
        pass.stopping = true;
        wake_waiters(*pass.signal);
    }
    pass.threads.clear();
}

// Starts the hashing threads, then the reading thread: until it runs,
// nothing of the pass has changed.  Result: false when one could not be
// started (none is running then, and the pass is as before).
bool start_threads(HASH_PASS &pass)
{
    const auto started = [&pass] {
        if (pass.threads.back())
            return true;
        pass.threads.pop_back();
        stop_threads(pass);
        pass.stopping = false;
        return false;
    };
    for (std::vector<STREAM> &streams : pass.hashers) {
        pass.threads.push_back(start_thread([&pass, &streams] { run_hasher(pass, streams); }));
        if (!started())
            return false;
    }
    pass.threads.push_back(start_thread([&pass] { run_reader(pass); }));
    return started();
}

// The whole pass on the calling thread, once.
void run_on_caller(HASH_PASS &pass)
{
    if (pass.caller_done)
        return;
    pass.caller_done = true;
    try {
        read_ranges(pass);
    } catch (const std::bad_alloc &) {
        pass.out_of_memory = true;
        throw;
    }
}

} // namespace

void HASH_PASS_END::operator()(HASH_PASS *pass) const
{
    stop_threads(*pass);
    delete pass;
}

HASH_PASS_PTR start_hash_pass(int fd, std::vector<HASHED_RANGE> ranges, unsigned threads)
{
    HASH_PASS_PTR pass(new HASH_PASS);
    pass->fd = fd;
    collect_ranges(*pass, ranges);
    ranges = {}; // the pass has its own copy: no memory for both
    prepare_outcomes(*pass);
    plan_streams(*pass, threads);
    if (pass->hashers.empty())
        return pass;
    pass->on_caller = threads == 1;
    pass->slots.resize(pass->on_caller ? 1 : HASH_PASS_CHUNKS);
    for (CHUNK_SLOT &slot : pass->slots)
        slot.bytes.resize(COPY_CHUNK_SIZE);
    if (pass->on_caller)
        return pass;
    pass->signal = new_thread_signal();
    if (!start_threads(*pass)) {
        pass->on_caller = true;
        pass->slots.resize(1);
    }
    return pass;
}

const RANGE_HASHES &range_hashes(HASH_PASS &pass, std::size_t range)
{
    const std::size_t u = pass.unique_of.at(range);
    const RANGE_HASHES &outcome = pass.outcomes[u];
    if (pass.on_caller) {
        run_on_caller(pass);
        if (pass.streams_left[u] != 0)
            throw std::bad_alloc();
        return outcome;
    }
    if (!pass.signal) // every range is empty: known from the start
        return outcome;
    const SIGNAL_LOCKED locked(*pass.signal);
    while (pass.streams_left[u] != 0 && !pass.out_of_memory)
        wait_for_signal(*pass.signal);
    if (pass.streams_left[u] != 0)
        throw std::bad_alloc();
    return outcome;
}
