#include "interrupt_cleanup.h"

#include <csignal>
#include <cstring>

#include <unistd.h>

namespace
{

// pairpack writes its index and its data file at once: two files at most.
constexpr int MAX_FILES_IN_PROGRESS = 2;
constexpr std::size_t MAX_PATH_BYTES = 4096;

// One file the handler removes.  It is in use while its flag is set; the
// flag is set only after the path is complete, and cleared before the path
// is reused.
struct FILE_IN_PROGRESS {
    char path[MAX_PATH_BYTES];
    volatile std::sig_atomic_t in_use;
};

// The cleanup slot: the files being created now.
struct CLEANUP_SLOT {
    FILE_IN_PROGRESS files[MAX_FILES_IN_PROGRESS];
};
CLEANUP_SLOT cleanup_slot;

const int INTERRUPT_SIGNALS[] = {
    SIGINT,
    SIGTERM,
#ifdef SIGHUP
    SIGHUP,
#endif
};

extern "C" void remove_files_and_reraise(int signal_number)
{
    for (FILE_IN_PROGRESS &slot : cleanup_slot.files) {
        if (slot.in_use)
            unlink(slot.path);
    }
    std::signal(signal_number, SIG_DFL);
#ifndef _WIN32
    sigset_t self;
    sigemptyset(&self);
    sigaddset(&self, signal_number);
    sigprocmask(SIG_UNBLOCK, &self, nullptr);
#endif
    std::raise(signal_number);
}

} // namespace

void install_interrupt_cleanup()
{
    for (const int signal_number : INTERRUPT_SIGNALS) {
#ifdef _WIN32
        if (std::signal(signal_number, remove_files_and_reraise) == SIG_IGN)
            std::signal(signal_number, SIG_IGN);
#else
        struct sigaction previous = {};
        sigaction(signal_number, nullptr, &previous);
        if (previous.sa_handler == SIG_IGN)
            continue;
        struct sigaction action = {};
        action.sa_handler = remove_files_and_reraise;
        sigemptyset(&action.sa_mask);
        for (const int other : INTERRUPT_SIGNALS)
            sigaddset(&action.sa_mask, other);
        sigaction(signal_number, &action, nullptr);
#endif
    }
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

#ifdef _WIN32
INTERRUPTS_BLOCKED::INTERRUPTS_BLOCKED() = default;
INTERRUPTS_BLOCKED::~INTERRUPTS_BLOCKED() = default;
#else
INTERRUPTS_BLOCKED::INTERRUPTS_BLOCKED()
{
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int signal_number : INTERRUPT_SIGNALS)
        sigaddset(&blocked, signal_number);
    sigprocmask(SIG_BLOCK, &blocked, &previous);
}

INTERRUPTS_BLOCKED::~INTERRUPTS_BLOCKED()
{
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}
#endif
