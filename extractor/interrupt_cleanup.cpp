#include "interrupt_cleanup.h"

#include <csignal>
#include <cstring>
#include <string>

#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#endif

namespace
{

// pairpack writes its index and its data file at once: two files at most.
constexpr int MAX_FILES_IN_PROGRESS = 2;
constexpr std::size_t MAX_PATH_BYTES = 4096;

// Paths as the handler hands them to the system: UTF-16 on Windows.
#ifdef _WIN32
using SYSTEM_CHAR = wchar_t;
#else
using SYSTEM_CHAR = char;
#endif

// One file the handler removes.  It is in use while its flag is set; the
// flag is set only after the path is complete, and cleared before the path
// is reused.
struct FILE_IN_PROGRESS {
    SYSTEM_CHAR path[MAX_PATH_BYTES];
    volatile std::sig_atomic_t in_use;
};

// name as the system's path in path.  Result: false when it does not fit.
bool store_path(const std::string &name, SYSTEM_CHAR (&path)[MAX_PATH_BYTES])
{
    if (name.size() >= MAX_PATH_BYTES)
        return false;
#ifdef _WIN32
    const int size = MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()),
                                         path, static_cast<int>(MAX_PATH_BYTES) - 1);
    if (size <= 0 && !name.empty())
        return false;
    path[size] = L'\0';
#else
    std::memcpy(path, name.c_str(), name.size() + 1);
#endif
    return true;
}

bool remove_stored(const SYSTEM_CHAR *path)
{
#ifdef _WIN32
    return DeleteFileW(path) != 0;
#else
    return unlink(path) == 0;
#endif
}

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
            remove_stored(slot.path);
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
    for (FILE_IN_PROGRESS &slot : cleanup_slot.files) {
        if (!slot.in_use) {
            if (!store_path(name, slot.path))
                return false;
            slot.in_use = 1;
            return true;
        }
    }
    return false;
}

void unregister_file_in_progress(const std::string &name)
{
    SYSTEM_CHAR path[MAX_PATH_BYTES];
    if (!store_path(name, path))
        return;
    for (FILE_IN_PROGRESS &slot : cleanup_slot.files) {
        if (slot.in_use && std::char_traits<SYSTEM_CHAR>::compare(
                               path, slot.path, std::char_traits<SYSTEM_CHAR>::length(path) + 1) == 0)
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
