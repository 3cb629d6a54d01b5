#include "archive_files.h"

#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

namespace
{

#ifdef _WIN32
// Windows has no inode numbers in stat: a file is its volume and file index.
bool identity_of_handle(HANDLE handle, FILE_IDENTITY &identity)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info))
        return false;
    identity = {info.dwVolumeSerialNumber,
                (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
    return true;
}

// info is the stream's stat, which holds no identity here.
FILE_IDENTITY identity_of_open(std::FILE *fp, const struct stat &)
{
    FILE_IDENTITY identity;
    identity_of_handle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(fp))), identity);
    return identity;
}

// The identity of what name is, without following a link.
bool identity_of_name(const std::string &name, FILE_IDENTITY &identity)
{
    const HANDLE handle = CreateFileA(
        name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    const bool known = identity_of_handle(handle, identity);
    if (handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
    return known;
}
#else
FILE_IDENTITY identity_of(const struct stat &info)
{
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// info is the stream's stat.
FILE_IDENTITY identity_of_open(std::FILE *, const struct stat &info)
{
    return identity_of(info);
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

ARCHIVE_FILE open_regular_file(const std::string &path)
{
    ARCHIVE_FILE file{FILE_PTR(std::fopen(path.c_str(), "rb")), {}};
    struct stat info = {};
    if (file.fp && (fstat(fileno(file.fp.get()), &info) != 0 || !S_ISREG(info.st_mode)))
        file.fp.reset();
    if (file.fp)
        file.identity = identity_of_open(file.fp.get(), info);
    return file;
}

} // namespace

ARCHIVE_FILE open_archive_file(const std::string &base_name, const char *upper_suffix,
                               const char *lower_suffix)
{
    ARCHIVE_FILE file = open_regular_file(base_name + upper_suffix);
    if (!file.fp)
        file = open_regular_file(base_name + lower_suffix);
    return file;
}

bool name_is_archive_file(const std::string &name, const ARCHIVE_IDENTITY &archive)
{
    FILE_IDENTITY named;
    if (!identity_of_name(name, named))
        return false;
    const auto same = [&named](const FILE_IDENTITY &file) {
        return named.device == file.device && named.inode == file.inode;
    };
    return same(archive.idx) || same(archive.wad);
}
