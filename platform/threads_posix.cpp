// Threads, processors and devices on POSIX systems (see platform.h).
#include "platform.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#ifdef __linux__
#include <sched.h>
#include <sys/mman.h>
#endif

struct THREAD {
    std::thread thread;
};

void THREAD_JOIN::operator()(THREAD *thread) const
{
    thread->thread.join();
    delete thread;
}

// Threads are started with the interrupt signals blocked, which they
// inherit: an interrupt is then handled by the thread that started them,
// the one that creates and finishes the files it removes, and never lands
// on a helper thread while that thread goes on creating a file behind the
// handler's back.
THREAD_PTR start_thread(std::function<void()> task)
{
    auto *started = new (std::nothrow) THREAD;
    if (!started)
        return nullptr;
    const INTERRUPTS_BLOCKED inherited;
    try {
        started->thread = std::thread(std::move(task));
    } catch (const std::system_error &) {
        delete started;
        return nullptr;
    }
    return THREAD_PTR(started);
}

struct THREAD_SIGNAL {
    std::mutex lock;
    std::condition_variable condition;
};

void THREAD_SIGNAL_DELETE::operator()(THREAD_SIGNAL *signal) const
{
    delete signal;
}

THREAD_SIGNAL_PTR new_thread_signal()
{
    return THREAD_SIGNAL_PTR(new THREAD_SIGNAL);
}

void lock_signal(THREAD_SIGNAL &signal)
{
    signal.lock.lock();
}

void unlock_signal(THREAD_SIGNAL &signal)
{
    signal.lock.unlock();
}

void wait_for_signal(THREAD_SIGNAL &signal)
{
    // The caller holds the lock: adopted for the wait, and kept after it.
    std::unique_lock<std::mutex> held(signal.lock, std::adopt_lock);
    signal.condition.wait(held);
    held.release();
}

void wait_for_signal_at_most(THREAD_SIGNAL &signal, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> held(signal.lock, std::adopt_lock);
    (void)signal.condition.wait_for(held, timeout); // the caller looks again either way
    held.release();
}

void wake_waiters(THREAD_SIGNAL &signal)
{
    signal.condition.notify_all();
}

void run_in_parallel(std::size_t count, const std::function<void(std::size_t)> &task)
{
    std::vector<std::thread> threads;
    std::vector<std::size_t> inline_tasks;
    {
        const INTERRUPTS_BLOCKED inherited; // as start_thread's
        for (std::size_t index = 1; index < count; ++index) {
            try {
                threads.emplace_back(task, index);
            } catch (const std::system_error &) {
                inline_tasks.push_back(index);
            }
        }
    }
    task(0);
    for (const std::size_t index : inline_tasks)
        task(index);
    for (std::thread &thread : threads)
        thread.join();
}

unsigned usable_processor_count()
{
#ifdef __linux__
    // The processors of this process's affinity (taskset), not all the
    // machine's.
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
#endif
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}

namespace
{

#ifdef __linux__
// The first character of a sysfs file of the block device number device,
// or of the whole disk when device is a partition of it ('\0' when neither
// has the file).
char block_device_flag(dev_t device, const char *file)
{
    const std::string folder =
        "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
    for (const char *where : {"/", "/../"}) {
        const std::string path = folder + where + file;
        std::FILE *flag = std::fopen(path.c_str(), "re");
        if (!flag)
            continue;
        const int c = std::fgetc(flag);
        (void)std::fclose(flag); // read only: nothing to lose
        if (c != EOF)
            return static_cast<char>(c);
    }
    return '\0';
}
#endif

} // namespace

bool on_seeking_device(int fd)
{
#ifdef __linux__
    struct stat info = {};
    if (fstat(fd, &info) != 0 || major(info.st_dev) == 0) // tmpfs, overlay, FUSE: no disk
        return false;
    return block_device_flag(info.st_dev, "queue/rotational") == '1' ||
           block_device_flag(info.st_dev, "removable") == '1';
#else
    (void)fd;
    return false;
#endif
}

bool range_in_memory(int fd, std::uint64_t offset, std::uint64_t size)
{
#ifdef __linux__
    // Mapping the range costs no read; mincore tells which of its pages
    // the page cache holds.
    const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    const std::uint64_t start = offset / page * page;
    const std::uint64_t length = offset + size - start;
    if (size == 0 || length > SIZE_MAX)
        return size == 0;
    void *mapped = mmap(nullptr, static_cast<std::size_t>(length), PROT_READ, MAP_SHARED, fd,
                        static_cast<off_t>(start));
    if (mapped == MAP_FAILED)
        return false;
    std::vector<unsigned char> resident(static_cast<std::size_t>((length + page - 1) / page));
    bool all = mincore(mapped, static_cast<std::size_t>(length), resident.data()) == 0;
    for (std::size_t i = 0; all && i < resident.size(); ++i)
        all = (resident[i] & 1) != 0;
    munmap(mapped, static_cast<std::size_t>(length));
    return all;
#else
    (void)fd;
    (void)offset;
    (void)size;
    return false;
#endif
}
