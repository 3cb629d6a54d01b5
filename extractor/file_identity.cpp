/*
 * Asks the system for a file's volume and its number there, and writes identity only on success,
 * so a false result leaves the caller's value as it was. Each platform compiles its own pair of
 * functions, and both of a pair share one helper that builds the identity.
 */
#include "file_identity.h"

#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

#ifdef _WIN32

namespace
{

// Windows has no inode numbers in stat: a file is its volume and file index.
bool identity_of_handle(HANDLE handle, FILE_IDENTITY &identity)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info))
        return false;
    // The index comes in two 32-bit halves: high 1 and low 2 give 0x100000002.
    identity = {info.dwVolumeSerialNumber,
                (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
    return true;
}

} // namespace

bool identity_of_fd(int fd, FILE_IDENTITY &identity)
{
    return identity_of_handle(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), identity);
}

bool identity_of_name(const std::string &name, FILE_IDENTITY &identity)
{
    // No access is asked for, as querying needs none. Backup semantics let folders be opened, and
    // the reparse flag opens a link itself, as lstat does elsewhere.
    const HANDLE handle = CreateFileA(
        name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    const bool known = identity_of_handle(handle, identity);
    if (handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
    return known;
}

#else

namespace
{

FILE_IDENTITY identity_of(const struct stat &info)
{
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

} // namespace

bool identity_of_fd(int fd, FILE_IDENTITY &identity)
{
    struct stat info = {};
    if (fstat(fd, &info) != 0)
        return false;
    identity = identity_of(info);
    return true;
}

bool identity_of_name(const std::string &name, FILE_IDENTITY &identity)
{
    struct stat info = {};
    if (lstat(name.c_str(), &info) != 0)
        return false;
    identity = identity_of(info);
    return true;
}

#endif
