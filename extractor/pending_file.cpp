#include "pending_file.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#ifndef O_BINARY
#define O_BINARY 0
#endif
#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif

namespace
{

// Enough tries to step over stale temporary files of earlier, killed runs
// that had the same process id.
constexpr int MAX_CREATE_ATTEMPTS = 1000;

std::string temp_name_for(long pid, int attempt)
{
    char name[64];
    std::snprintf(name, sizeof name, ".pairrip-%ld-%d.tmp", pid, attempt);
    return name;
}

void close_and_remove(PENDING_FILE &file)
{
    if (file.fd >= 0)
        close(file.fd);
    file.fd = -1;
    if (!file.temp_name.empty())
        std::remove(file.temp_name.c_str());
    file.temp_name.clear();
}

} // namespace

PENDING_FILE::~PENDING_FILE()
{
    close_and_remove(*this);
}

bool pending_file_create(PENDING_FILE &file)
{
    const long pid = static_cast<long>(getpid());
    for (int attempt = 0; attempt < MAX_CREATE_ATTEMPTS; ++attempt) {
        std::string name = temp_name_for(pid, attempt);
        // O_EXCL: never open what is already there, not even through a link.
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_BINARY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            file.fd = fd;
            file.temp_name = std::move(name);
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool pending_file_write(PENDING_FILE &file, const unsigned char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = write(file.fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool pending_file_commit(PENDING_FILE &file, const std::string &final_name)
{
    const int fd = file.fd;
    file.fd = -1;
    // A failing close can be the first report of a failed write.
    if (close(fd) != 0 || std::rename(file.temp_name.c_str(), final_name.c_str()) != 0) {
        close_and_remove(file);
        return false;
    }
    file.temp_name.clear();
    return true;
}
