#include "interrupt_cleanup.h"

#include <atomic>
#include <csignal>
#include <cstring>

namespace
{

constexpr std::size_t MAX_PATH_BYTES = 4096;

// One file the handler removes.  It is in use while its flag is set; the
// flag is set only after the path is complete, and cleared before the path
// is reused.
struct FILE_IN_PROGRESS {
    char path[MAX_PATH_BYTES];
    volatile std::sig_atomic_t in_use;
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

// Whether a file is being created, and whether an interrupt waits for
// that to end (its signal in held_signal).  Lock-free atomics: the handler
// may run on any thread (on Windows always on another).
enum CREATION_STATE : int { IDLE, CREATING, CREATING_INTERRUPTED };
std::atomic<int> creation_state{IDLE};
std::atomic<int> held_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "safe in a signal handler");

extern "C" void remove_files_and_end(int signal_number)
{
    held_signal.store(signal_number);
    int expected = CREATING;
    // Held only if the creation has not ended meanwhile; else handled here.
    if (creation_state.compare_exchange_strong(expected, CREATING_INTERRUPTED) ||
        expected == CREATING_INTERRUPTED)
        return;
    const TRUNCATION &truncation = cleanup_slot.truncation;
    if (truncation.in_use.load())
        restore_version_from_handler(truncation.fd, truncation.version, truncation.with_time);
    for (FILE_IN_PROGRESS &slot : cleanup_slot.files) {
        if (slot.in_use)
            remove_file_from_handler(slot.path);
    }
    end_by_signal(signal_number);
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
    for (FILE_IN_PROGRESS &slot : cleanup_slot.files) {
        if (!slot.in_use) {
            std::memcpy(slot.path, name.c_str(), name.size() + 1);
            slot.in_use = 1;
            return true;
        }
    }
    return false;
}

void unregister_file_in_progress(const std::string &name)
{
    for (FILE_IN_PROGRESS &slot : cleanup_slot.files) {
        if (slot.in_use && name == slot.path)
            slot.in_use = 0;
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
    creation_state.store(CREATING);
}

CREATION_IN_PROGRESS::~CREATION_IN_PROGRESS()
{
    // An interrupt from here on is handled where it lands.
    if (creation_state.exchange(IDLE) == CREATING_INTERRUPTED)
        remove_files_and_end(held_signal.load());
}
