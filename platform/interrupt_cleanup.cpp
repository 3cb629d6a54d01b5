#include "interrupt_cleanup.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

namespace
{

constexpr std::size_t MAX_PATH_BYTES = 4096;

// One file the handler removes.  It is in use while its flag is set; the
// flag is set only after the path is complete, and cleared before the path
// is reused.
struct FILE_IN_PROGRESS {
    char path[MAX_PATH_BYTES];
    std::atomic<int> in_use;
};

// The file the handler gives back its old length (and time, when known).
// fd and version are set before in_use is, and change only while it is
// clear.
struct TRUNCATION {
    int fd;
    FILE_VERSION version;
    bool with_time;
    std::atomic<int> in_use;
};

// The cleanup table: the files being created now, and the one growing.
struct CLEANUP_SLOT {
    FILE_IN_PROGRESS files[MAX_FILES_IN_PROGRESS];
    TRUNCATION truncation;
};
CLEANUP_SLOT cleanup_slot;

// How many files are being created now, on any threads, and whether an
// interrupt came (its signal in held_signal): then the last creation to
// end handles it, or the handler itself when none was going on, and no
// creation begins any more.  Lock-free atomics: the handler may run on any
// thread (on Windows always on another).
constexpr int INTERRUPTED = 1 << 30;
std::atomic<int> creations{0};
std::atomic<int> held_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "safe in a signal handler");

// Keeps the threads that register files out of each other's way (the
// handler never takes it: it runs only while no file is being created).
std::atomic_flag registry_taken = ATOMIC_FLAG_INIT;

struct REGISTRY_HELD {
    REGISTRY_HELD()
    {
        while (registry_taken.test_and_set(std::memory_order_acquire))
            continue;
    }
    REGISTRY_HELD(const REGISTRY_HELD &) = delete;
    REGISTRY_HELD &operator=(const REGISTRY_HELD &) = delete;
    ~REGISTRY_HELD() { registry_taken.clear(std::memory_order_release); }
};

// Removes every file registered and ends the process by signal_number.
void remove_registered_files_and_end(int signal_number)
{
    const TRUNCATION &truncation = cleanup_slot.truncation;
    if (truncation.in_use.load())
        restore_version_from_handler(truncation.fd, truncation.version, truncation.with_time);
    for (FILE_IN_PROGRESS &slot : cleanup_slot.files) {
        if (slot.in_use.load() != 0)
            remove_file_from_handler(slot.path);
    }
    end_by_signal(signal_number);
}

extern "C" void remove_files_and_end(int signal_number)
{
    held_signal.store(signal_number);
    // Held while files are being created (or the end is under way already);
    // else handled here.
    if (creations.fetch_or(INTERRUPTED) == 0)
        remove_registered_files_and_end(signal_number);
}

} // namespace

void install_interrupt_cleanup()
{
    install_interrupt_handler(remove_files_and_end);
}

bool register_file_in_progress(const std::string &name)
{
    if (name.size() >= MAX_PATH_BYTES)
        return false;
    const REGISTRY_HELD held;
    for (FILE_IN_PROGRESS &slot : cleanup_slot.files) {
        if (slot.in_use.load() == 0) {
            std::memcpy(slot.path, name.c_str(), name.size() + 1);
            slot.in_use.store(1);
            return true;
        }
    }
    return false;
}

void unregister_file_in_progress(const std::string &name)
{
    const REGISTRY_HELD held;
    for (FILE_IN_PROGRESS &slot : cleanup_slot.files) {
        if (slot.in_use.load() != 0 && name == slot.path)
            slot.in_use.store(0);
    }
}

void register_truncation(int fd, const FILE_VERSION &version, bool with_time)
{
    TRUNCATION &truncation = cleanup_slot.truncation;
    truncation.in_use.store(0);
    truncation.fd = fd;
    truncation.version = version;
    truncation.with_time = with_time;
    truncation.in_use.store(1);
}

void unregister_truncation()
{
    cleanup_slot.truncation.in_use.store(0);
}

CREATION_IN_PROGRESS::CREATION_IN_PROGRESS()
{
    int now = creations.load();
    for (;;) {
        // Once an interrupt came, the process ends without this creation.
        while ((now & INTERRUPTED) != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            now = creations.load();
        }
        if (creations.compare_exchange_weak(now, now + 1))
            return;
    }
}

CREATION_IN_PROGRESS::~CREATION_IN_PROGRESS()
{
    // The last creation to end handles an interrupt that came meanwhile.
    if (creations.fetch_sub(1) - 1 == INTERRUPTED)
        remove_registered_files_and_end(held_signal.load());
}
