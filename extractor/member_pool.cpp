#include "member_pool.h"

#include "interrupt_cleanup.h"
#include "member_names.h"
#include "platform.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <vector>

namespace
{

// Members opened and not yet reported at most: each may hold an open
// temporary file, registered for removal beside the one the calling
// thread copies itself.
constexpr std::size_t MOST_UNREPORTED = 64;
static_assert(MOST_UNREPORTED + 1 <= std::size_t{MAX_FILES_IN_PROGRESS});

// A member from its opening to its report, on the calling thread's list.
struct SLOT {
    EXTRACT_ITEMINFO member;
    std::size_t position = 0;
    OPENED_MEMBER opened;
    bool begun = false;  // its begin is printed
    bool copied = false; // its copy is over (or there was none)
    bool open = false;   // opened holds a file, to be finished when reported
};

// How far a job is.  The calling thread hands a slot over as READY and
// takes it back once it is COPIED; a thread that copies takes it as
// RUNNING in between.
enum JOB_STATE : int { FREE, READY, RUNNING, COPIED };

struct JOB {
    std::atomic<int> state{FREE};
    SLOT *slot = nullptr; // set while state is not FREE
};

struct POOL {
    EXTRACT_CONTEXT &context;
    std::unique_ptr<JOB[]> jobs{}; // one for each member being copied
    std::size_t job_count = 0;
    std::atomic<int> posted{0};   // grows as a job becomes READY, and at the end
    std::atomic<int> finished{0}; // grows as a job becomes COPIED
    std::atomic<bool> ending{false};
    std::atomic<std::uint64_t> copied_bytes{0};
    // The calling thread's own, below.
    std::uint64_t counted_bytes = 0; // of copied_bytes, given to the progress
    std::size_t in_flight = 0;       // jobs that are not FREE
    std::deque<std::unique_ptr<SLOT>> unreported{};
};

// Copies the member of a READY job, if there is one.  Result: true when it
// did.
bool copy_a_ready_job(POOL &pool, std::vector<unsigned char> &chunk)
{
    for (std::size_t i = 0; i < pool.job_count; ++i) {
        JOB &job = pool.jobs[i];
        int expected = READY;
        if (!job.state.compare_exchange_strong(expected, RUNNING))
            continue;
        copy_opened_member(job.slot->opened, pool.context.wad_fd, chunk, pool.copied_bytes);
        job.state.store(COPIED);
        pool.finished.fetch_add(1);
        wake_changed(pool.finished);
        return true;
    }
    return false;
}

// A thread of the pool: copies members until the calling thread ends it.
void copy_jobs(POOL &pool)
{
    std::vector<unsigned char> chunk; // grown only if the kernel will not copy
    for (;;) {
        const int seen = pool.posted.load();
        if (copy_a_ready_job(pool, chunk))
            continue;
        if (pool.ending.load())
            return;
        wait_for_change(pool.posted, seen, 1000);
    }
}

void count_copied_bytes(POOL &pool)
{
    const std::uint64_t now = pool.copied_bytes.load();
    if (pool.context.progress && now > pool.counted_bytes)
        progress_advance(*pool.context.progress, now - pool.counted_bytes, 0);
    pool.counted_bytes = now;
}

// Takes back the jobs whose copy is over.  Result: true when there was one.
bool take_copied_jobs(POOL &pool)
{
    bool any = false;
    for (std::size_t i = 0; i < pool.job_count; ++i) {
        JOB &job = pool.jobs[i];
        if (job.state.load() != COPIED)
            continue;
        job.slot->copied = true;
        job.slot = nullptr;
        job.state.store(FREE);
        --pool.in_flight;
        any = true;
    }
    count_copied_bytes(pool);
    return any;
}

// Waits until a copy in flight is over, copying one meanwhile when no
// thread has taken it (as when the pool's threads could not start).
void take_a_copied_job(POOL &pool, std::vector<unsigned char> &chunk)
{
    for (;;) {
        const int seen = pool.finished.load();
        if (take_copied_jobs(pool))
            return;
        if (!copy_a_ready_job(pool, chunk))
            wait_for_change(pool.finished, seen, 100);
    }
}

// Hands the opened member of slot to the pool, once a job is free.
void post(POOL &pool, SLOT &slot, std::vector<unsigned char> &chunk)
{
    while (pool.in_flight == pool.job_count)
        take_a_copied_job(pool, chunk);
    for (std::size_t i = 0; i < pool.job_count; ++i) {
        JOB &job = pool.jobs[i];
        if (job.state.load() != FREE)
            continue;
        job.slot = &slot;
        job.state.store(READY);
        ++pool.in_flight;
        pool.posted.fetch_add(1);
        wake_changed(pool.posted);
        return;
    }
}

// Prints the begin of the first unreported member and, once its copy is
// over, finishes it (its file goes under its name) and reports it, and so
// on with the members after it: files get their names in the members'
// order, as they would one member at a time.
void report_in_order(POOL &pool, const MEMBER_SEQUENCE &members)
{
    while (!pool.unreported.empty()) {
        SLOT &first = *pool.unreported.front();
        if (!first.begun) {
            members.begin(first.position, first.member);
            first.begun = true;
        }
        if (!first.copied)
            return;
        const MEMBER_OUTCOME outcome =
            first.open ? finish_member(first.opened, pool.context) : first.opened.outcome;
        members.report(first.position, first.member, outcome);
        pool.unreported.pop_front();
    }
}

// Waits until the first unreported member is reported.
void report_the_first(POOL &pool, const MEMBER_SEQUENCE &members, std::vector<unsigned char> &chunk)
{
    const std::size_t before = pool.unreported.size();
    report_in_order(pool, members);
    while (pool.unreported.size() == before) {
        take_a_copied_job(pool, chunk);
        report_in_order(pool, members);
    }
}

bool is_plain_ascii(const std::string &name)
{
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '~'; });
}

// True when a member ahead of the last one, not yet under its name, may
// end up under name: the same name, letter case aside, or one of names
// that a file system may take as one in other ways (letters beyond ASCII,
// short names with a '~').
bool may_be_ahead(const POOL &pool, const std::string &name)
{
    const std::string folded = ascii_lower_case(name);
    const bool plain = is_plain_ascii(name);
    for (std::size_t i = 0; i + 1 < pool.unreported.size(); ++i) {
        const SLOT &slot = *pool.unreported[i];
        if (!slot.open)
            continue;
        const std::string &other = slot.opened.outcome.written_name;
        if (!plain || !is_plain_ascii(other) || ascii_lower_case(other) == folded)
            return true;
    }
    return false;
}

// The settler of the last member opened (see MEMBER_SETTLER): the members
// ahead of it are reported first.
bool settle(POOL &pool, const MEMBER_SEQUENCE &members, const std::string *name,
            std::vector<unsigned char> &chunk)
{
    if (pool.unreported.size() <= 1 || (name && !may_be_ahead(pool, *name)))
        return false;
    while (pool.unreported.size() > 1)
        report_the_first(pool, members, chunk);
    return true;
}

// Opens the member at position, then copies it: at once and finished when
// nothing is ahead of it, else by the pool when it is large, else at once
// but finished in its turn.
void open_and_copy(POOL &pool, const MEMBER_SEQUENCE &members, std::size_t position,
                   std::vector<unsigned char> &chunk)
{
    pool.unreported.push_back(std::make_unique<SLOT>());
    SLOT &slot = *pool.unreported.back();
    slot.member = members.member(position);
    slot.position = position;
    report_in_order(pool, members);
    const DATA_RANGE range{slot.member.filename, slot.member.startoff, slot.member.filesize};
    const bool pooled = pool.job_count > 0 && range.size >= POOLED_MEMBER_MIN_SIZE;
    slot.opened.finished_later = pooled || pool.unreported.size() > 1;
    const MEMBER_SETTLER settler = [&](const std::string *name) {
        return settle(pool, members, name, chunk);
    };
    slot.open = open_member(range, pool.context, settler, slot.opened);
    if (!slot.open) {
        slot.copied = true;
    } else if (pooled) {
        post(pool, slot, chunk);
    } else if (!slot.opened.finished_later) {
        slot.opened.outcome = copy_and_finish_member(slot.opened, pool.context);
        slot.open = false;
        slot.copied = true;
    } else {
        copy_opened_member(slot.opened, pool.context.wad_fd, chunk, pool.copied_bytes);
        slot.copied = true;
    }
    take_copied_jobs(pool);
    report_in_order(pool, members);
}

// The calling thread's part: every member opened, copied or handed over,
// finished and reported in order.
void open_and_report(POOL &pool, const MEMBER_SEQUENCE &members)
{
    std::vector<unsigned char> chunk;
    for (std::size_t position = 0; position < members.count; ++position) {
        while (pool.unreported.size() >= MOST_UNREPORTED)
            report_the_first(pool, members, chunk);
        open_and_copy(pool, members, position, chunk);
    }
    while (!pool.unreported.empty())
        report_the_first(pool, members, chunk);
}

} // namespace

std::size_t pooled_member_count(const MEMBER_SEQUENCE &members)
{
    std::size_t count = 0;
    for (std::size_t position = 0; position < members.count; ++position)
        if (members.size(position) >= POOLED_MEMBER_MIN_SIZE)
            ++count;
    return count;
}

void extract_in_pool(const MEMBER_SEQUENCE &members, EXTRACT_CONTEXT &context)
{
    const std::size_t pooled = pooled_member_count(members);
    POOL pool{context};
    if (pooled >= 2 && context.settings.copy_threads > 1)
        pool.job_count = std::min<std::size_t>(context.settings.copy_threads, pooled);
    pool.jobs = std::make_unique<JOB[]>(pool.job_count);
    run_in_parallel(pool.job_count + 1, [&pool, &members](std::size_t task) {
        if (task > 0) {
            copy_jobs(pool);
            return;
        }
        open_and_report(pool, members);
        pool.ending.store(true);
        pool.posted.fetch_add(1);
        wake_changed(pool.posted);
    });
}
