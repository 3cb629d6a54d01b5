// The platform seam on Windows: paths are UTF-8 in the program and UTF-16
// for the system, files are told apart by volume and file index, and
// console windows get UTF-16.
#include "platform_console.h"
#include "platform_devices.h"
#include "platform_files.h"
#include "platform_interrupts.h"
#include "platform_paths.h"

#include "ascii.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <direct.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
// windows.h first: shellapi.h needs its definitions.
#include <windows.h>

#include <shellapi.h>
#include <tlhelp32.h>

bool is_help_request(const std::string &argument)
{
    return argument == "/?" || argument == "-h" || argument == "--help";
}

namespace
{

// wide in code_page; a character it lacks becomes '?' (never a look-alike)
// and sets lossless to false.
std::string narrow(const std::wstring &wide, UINT code_page, bool &lossless)
{
    lossless = true;
    if (wide.empty())
        return {};
    const int size = static_cast<int>(wide.size());
    // UTF-8 takes no flags and has no default character.
    const bool utf8 = code_page == CP_UTF8;
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL used_default = FALSE;
    BOOL *used = utf8 ? nullptr : &used_default;
    const char *default_char = utf8 ? nullptr : "?";
    const int narrow_size =
        WideCharToMultiByte(code_page, flags, wide.data(), size, nullptr, 0, default_char, used);
    std::string text(static_cast<std::size_t>(narrow_size), '\0');
    WideCharToMultiByte(code_page, flags, wide.data(), size, text.data(), narrow_size, default_char,
                        used);
    lossless = !used_default;
    return text;
}

std::string utf8_of(const std::wstring &wide)
{
    bool lossless = true;
    return narrow(wide, CP_UTF8, lossless);
}

std::wstring wide_of_code_page(const std::string &text, UINT code_page)
{
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    const int wide_size = MultiByteToWideChar(code_page, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
    MultiByteToWideChar(code_page, 0, text.data(), size, wide.data(), wide_size);
    return wide;
}

// A path of the program (UTF-8) as the system takes it.
std::wstring widen(const std::string &utf8)
{
    return wide_of_code_page(utf8, CP_UTF8);
}

// Windows has no inode numbers in stat: a file is its volume and file index.
FILE_IDENTITY identity_of_information(const BY_HANDLE_FILE_INFORMATION &info)
{
    return {info.dwVolumeSerialNumber,
            (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

// A file's version counts its modification time in 100 ns units.
FILE_VERSION version_of_information(const BY_HANDLE_FILE_INFORMATION &info)
{
    return {(std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow,
            static_cast<std::int64_t>((std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                      info.ftLastWriteTime.dwLowDateTime)};
}

bool identity_of_handle(HANDLE handle, FILE_IDENTITY &identity)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info))
        return false;
    identity = identity_of_information(info);
    return true;
}

// The errno of a failed Windows call, as the C runtime would set it, and
// ERRNO_IN_USE for the file another program keeps open.
int errno_of(DWORD error)
{
    switch (error) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return ERRNO_IN_USE;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
        return ENOENT;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        return EEXIST;
    case ERROR_ACCESS_DENIED:
        return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_INVALID_HANDLE:
        return EBADF;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    default:
        return EIO;
    }
}

int errno_of_last_error()
{
    return errno_of(GetLastError());
}

} // namespace

std::string error_text(int error)
{
    return error == ERRNO_IN_USE ? "it is in use by another program" : std::strerror(error);
}

bool file_in_use(const std::string &path)
{
    // Shared with no one: refused while any other handle has the file open
    // for its bytes or its deletion, as a replacing rename would be.
    const HANDLE handle =
        CreateFileW(widen(path).c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return false;
    }
    if (errno_of_last_error() != ERRNO_IN_USE)
        return false;
    errno = ERRNO_IN_USE;
    return true;
}

std::vector<std::string> program_arguments(int, char **)
{
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide)
        return arguments;
    for (int i = 1; i < count; ++i)
        arguments.push_back(utf8_of(wide[i]));
    LocalFree(wide);
    return arguments;
}

bool replace_path(const std::string &from, const std::string &to)
{
    const std::wstring wide_from = widen(from);
    const std::wstring wide_to = widen(to);
    if (MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_REPLACE_EXISTING))
        return true;
    DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesW(wide_to.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        errno = EISDIR; // a folder, or a link to one: no file replaces it
        return false;
    }
    // Windows refuses a file that another program has open as it does a
    // read-only one: ERROR_ACCESS_DENIED.
    if (error == ERROR_ACCESS_DENIED && file_in_use(to))
        return false;
    // Windows refuses to replace a read-only file; POSIX replaces it, and
    // so do we: the attribute guards the file's bytes, and the member
    // replaces the file whole.  The attribute comes back if that fails.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
        SetFileAttributesW(wide_to.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY})) {
        if (MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_REPLACE_EXISTING))
            return true;
        error = GetLastError();
        SetFileAttributesW(wide_to.c_str(), attributes);
    }
    errno = errno_of(error);
    return false;
}

bool rename_without_replacing(const std::string &from, const std::string &to)
{
    // Without MOVEFILE_REPLACE_EXISTING a name that is taken is refused.
    if (MoveFileExW(widen(from).c_str(), widen(to).c_str(), 0))
        return true;
    errno = errno_of_last_error();
    return false;
}

bool link_path(const std::string &from, const std::string &to)
{
    if (CreateHardLinkW(widen(to).c_str(), widen(from).c_str(), nullptr))
        return true;
    errno = errno_of_last_error();
    return false;
}

namespace
{

// Removes the read-only file path through a handle that takes the attribute
// off for the removal and gives it back to the file's other names, if it
// has any (the attribute is the file's, not the name's).  Result: false,
// with the error, when that failed.
bool remove_read_only(const std::wstring &path, DWORD &error)
{
    const HANDLE handle =
        CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    FILE_BASIC_INFO basic{};
    if (handle == INVALID_HANDLE_VALUE ||
        !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
        error = GetLastError();
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
        return false;
    }
    FILE_BASIC_INFO writable = basic;
    writable.FileAttributes &= ~DWORD{FILE_ATTRIBUTE_READONLY};
    if (writable.FileAttributes == 0)
        writable.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    FILE_DISPOSITION_INFO disposition{TRUE};
    const bool removed =
        SetFileInformationByHandle(handle, FileBasicInfo, &writable, sizeof writable) &&
        SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
    if (!removed)
        error = GetLastError();
    // The name goes when the handle closes; the attribute stays the file's.
    SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
    CloseHandle(handle);
    return removed;
}

} // namespace

bool remove_path(const std::string &path)
{
    const std::wstring wide = widen(path);
    if (DeleteFileW(wide.c_str()))
        return true;
    DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_READONLY) && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        remove_read_only(wide, error))
        return true;
    errno = errno_of(error);
    return false;
}

PATH_KIND path_kind(const std::string &path)
{
    struct _stat64 info = {};
    if (_wstat64(widen(path).c_str(), &info) != 0)
        return PATH_KIND::MISSING;
    if (info.st_mode & _S_IFDIR)
        return PATH_KIND::DIRECTORY;
    return (info.st_mode & _S_IFREG) ? PATH_KIND::REGULAR : PATH_KIND::OTHER;
}

NAME_KIND name_kind(const std::string &path)
{
    const DWORD attributes = GetFileAttributesW(widen(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return NAME_KIND::MISSING;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return NAME_KIND::LINK;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? NAME_KIND::DIRECTORY : NAME_KIND::REGULAR;
}

bool destination_path(const std::string &path, std::string &destination)
{
    const HANDLE handle =
        CreateFileW(widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = errno_of_last_error();
        return false;
    }
    std::wstring wide(32768, L'\0');
    const DWORD length =
        GetFinalPathNameByHandleW(handle, wide.data(), static_cast<DWORD>(wide.size()), 0);
    if (length == 0 || length >= wide.size()) {
        errno = length == 0 ? errno_of_last_error() : ENAMETOOLONG;
        CloseHandle(handle);
        return false;
    }
    CloseHandle(handle);
    wide.resize(length);
    // "\\?\C:\..." as a path of the program; "\\?\UNC\server\..." as
    // "\\server\...".
    if (wide.starts_with(L"\\\\?\\UNC\\"))
        wide = L"\\" + wide.substr(7);
    else if (wide.starts_with(L"\\\\?\\"))
        wide = wide.substr(4);
    destination = utf8_of(wide);
    return true;
}

bool long_file_name(const std::string &path, std::string &name)
{
    const std::wstring wide = widen(path);
    std::wstring long_path(32768, L'\0');
    const DWORD length =
        GetLongPathNameW(wide.c_str(), long_path.data(), static_cast<DWORD>(long_path.size()));
    if (length == 0 || length >= long_path.size())
        return false;
    long_path.resize(length);
    name = final_path_component(utf8_of(long_path));
    return true;
}

std::vector<std::string> names_in_directory(const std::string &path)
{
    std::vector<std::string> names;
    std::error_code error;
    // Stepped with an error code: a folder that fails midway ends the
    // list, never the program.
    for (std::filesystem::directory_iterator entry(path.empty() ? L"." : widen(path), error), end;
         !error && entry != end; entry.increment(error))
        names.push_back(utf8_of(entry->path().filename().wstring()));
    return names;
}

bool folder_entries(const std::string &path, std::vector<FOLDER_ENTRY> &entries)
{
    entries.clear();
    const std::string pattern = path_in_folder(path.empty() ? "." : path, "*");
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileExW(widen(pattern).c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        const DWORD attributes = GetFileAttributesW(widen(path.empty() ? "." : path).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            errno = errno_of_last_error();
            return false;
        }
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            errno = ENOTDIR;
            return false;
        }
        // A drive's root folder, which alone has no "." entry, may hold
        // nothing.
        errno = error == ERROR_FILE_NOT_FOUND ? 0 : errno_of(error);
        return errno == 0;
    }
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        const DWORD attributes = found.dwFileAttributes;
        const NAME_KIND kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? NAME_KIND::LINK
                               : (attributes & FILE_ATTRIBUTE_DIRECTORY)   ? NAME_KIND::DIRECTORY
                                                                           : NAME_KIND::REGULAR;
        entries.push_back({utf8_of(name), kind});
    } while (FindNextFileW(search, &found));
    const DWORD last = GetLastError();
    FindClose(search);
    if (last != ERROR_NO_MORE_FILES) {
        errno = errno_of(last);
        return false;
    }
    return true;
}

std::string absolute_path(const std::string &path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(widen(path), error);
    return error ? path : utf8_of(absolute.wstring());
}

std::string path_in_folder(const std::string &folder, const std::string &path)
{
    const bool drive_alone = folder.size() == 2 && folder[1] == ':' &&
                             std::isalpha(static_cast<unsigned char>(folder[0]));
    if (folder.empty() || folder.back() == '\\' || folder.back() == '/' || drive_alone)
        return folder + path;
    return folder + '\\' + path;
}

HELD_FOLDER::~HELD_FOLDER() = default;

// Not held: the folder is reached by its path.
bool hold_folder(const std::string &path, HELD_FOLDER &held)
{
    held.reached = path;
    return false;
}

bool held_folder_moved(const HELD_FOLDER &, const std::string &, std::string &where)
{
    where.clear();
    return false;
}

bool make_directories(const std::string &path)
{
    // "Z:" alone is the current folder of drive Z:, which the runtime's
    // stat knows as "Z:.".
    const bool drive_alone = path.size() == 2 && path[1] == ':';
    const std::filesystem::path directory(widen(drive_alone ? path + "." : path));
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    std::error_code ignored;
    if (std::filesystem::is_directory(directory, ignored))
        return true;
    // The C runtime's errno, as the library gives it; a name taken by
    // something else, a link to nothing too, is no folder.
    errno = error && error.category() == std::generic_category() && error.value() != EEXIST
                ? error.value()
                : ENOTDIR;
    return false;
}

bool identity_of_fd(int fd, FILE_IDENTITY &identity)
{
    return identity_of_handle(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), identity);
}

bool version_of_fd(int fd, FILE_VERSION &version)
{
    BY_HANDLE_FILE_INFORMATION info{};
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info))
        return false;
    version = version_of_information(info);
    return true;
}

bool restore_version(int fd, const FILE_VERSION &version)
{
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    const auto modified = static_cast<std::uint64_t>(version.modified);
    FILETIME time{static_cast<DWORD>(modified), static_cast<DWORD>(modified >> 32)};
    return _chsize_s(fd, static_cast<__int64>(version.length)) == 0 &&
           SetFileTime(handle, nullptr, nullptr, &time) != 0;
}

// The C runtime's own limit is not the system's: none to raise.
std::uint64_t raise_open_file_limit()
{
    return 0;
}

// Files have no owner of that kind.
void process_owner(std::uint32_t &user, std::uint32_t &group)
{
    user = 0;
    group = 0;
}

// Folders where only owners replace their files are a POSIX kind.
bool planted_by_another_user(const std::string &, const std::string &)
{
    return false;
}

bool identity_of_name(const std::string &path, FILE_IDENTITY &identity)
{
    const HANDLE handle = CreateFileW(
        widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    const bool known = identity_of_handle(handle, identity);
    if (handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
    return known;
}

std::string path_of_member_name(const std::string &name)
{
    return utf8_of(wide_of_code_page(name, CP_ACP));
}

bool member_name_of_component(const std::string &component, std::string &name)
{
    bool lossless = true;
    name = narrow(widen(component), CP_ACP, lossless);
    return lossless;
}

std::string shown_path(const std::string &path)
{
    bool lossless = true;
    return narrow(widen(path), CP_ACP, lossless);
}

std::size_t name_character_length(const std::string &text, std::size_t at)
{
    // A lead byte is a character with the next byte only when the pair is
    // one the code page defines: a control byte after it stays one.
    const auto byte = static_cast<unsigned char>(text[at]);
    if (at + 1 >= text.size() || !IsDBCSLeadByteEx(CP_ACP, byte))
        return 1;
    wchar_t wide[2];
    return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data() + at, 2, wide, 2) == 1 ? 2
                                                                                                : 1;
}

bool code_page_has_path(const std::string &path)
{
    bool lossless = true;
    narrow(widen(path), CP_ACP, lossless);
    return lossless;
}

std::string code_page_controls_hidden(const std::string &text)
{
    std::string shown;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = name_character_length(text, at);
        // A byte that begins no character converts to nothing: undefined.
        wchar_t wide[2];
        const int count = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data() + at,
                                              static_cast<int>(length), wide, 2);
        if (count <= 0 || wide[0] < 0x20 || (wide[0] >= 0x7F && wide[0] <= 0x9F))
            shown += '?';
        else
            shown.append(text, at, length);
        at += length;
    }
    return shown;
}

std::string final_path_component(const std::string &path)
{
    const std::size_t separator = path.find_last_of("\\/");
    if (separator != std::string::npos)
        return path.substr(separator + 1);
    const bool drive =
        path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
    return drive ? path.substr(2) : path;
}

namespace
{

// The files that pattern matches, with the pattern's folder before each.
std::vector<std::string> files_matching(const std::string &pattern)
{
    const std::string folder = folder_of_path(pattern);
    std::vector<std::string> names;
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileExW(widen(pattern).c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(utf8_of(found.cFileName));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    // dir's order: by name, letter case aside.
    std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
        return std::make_pair(ascii_lower_case(a), a) < std::make_pair(ascii_lower_case(b), b);
    });
    for (std::string &name : names)
        name = folder + name;
    return names;
}

} // namespace

bool expand_file_patterns(const std::vector<std::string> &operands, std::vector<std::string> &paths,
                          std::string &unmatched)
{
    for (const std::string &operand : operands) {
        if (final_path_component(operand).find_first_of("*?") == std::string::npos) {
            paths.push_back(operand);
            continue;
        }
        const std::vector<std::string> matches = files_matching(operand);
        if (matches.empty()) {
            unmatched = operand;
            return false;
        }
        paths.insert(paths.end(), matches.begin(), matches.end());
    }
    return true;
}

int open_regular_file(const std::string &path)
{
    const int fd = open_path(path, INPUT_OPEN_FLAGS);
    if (fd < 0)
        return -1;
    struct _stat64 info = {};
    if (_fstat64(fd, &info) != 0 || !(info.st_mode & _S_IFREG)) {
        _close(fd);
        return -1;
    }
    return fd;
}

namespace
{

// An OVERLAPPED that names offset: on a handle opened for synchronous I/O,
// as the C runtime opens them, ReadFile and WriteFile then work at that
// offset whatever the handle's position, so that threads never share one.
OVERLAPPED at_offset(std::uint64_t offset)
{
    OVERLAPPED overlapped = {};
    overlapped.Offset = static_cast<DWORD>(offset);
    overlapped.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return overlapped;
}

constexpr std::size_t MOST_PER_CALL = std::size_t{1} << 30;

} // namespace

int open_path(const std::string &path, int flags, int mode)
{
    // As _wopen would, but every file may be removed or renamed while it is
    // open (FILE_SHARE_DELETE), as on POSIX: so the interrupt handler can
    // remove one that another thread is writing.
    const int access = flags & (_O_RDONLY | _O_WRONLY | _O_RDWR);
    const DWORD wanted = access == _O_RDWR     ? GENERIC_READ | GENERIC_WRITE
                         : access == _O_WRONLY ? GENERIC_WRITE
                                               : GENERIC_READ;
    const bool create = flags & _O_CREAT;
    const bool truncate = flags & _O_TRUNC;
    const DWORD disposition = create && (flags & _O_EXCL) ? CREATE_NEW
                              : create && truncate        ? CREATE_ALWAYS
                              : create                    ? OPEN_ALWAYS
                              : truncate                  ? TRUNCATE_EXISTING
                                                          : OPEN_EXISTING;
    const DWORD attributes =
        create && !(mode & _S_IWRITE) ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
    const HANDLE handle = CreateFileW(widen(path).c_str(), wanted,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, disposition, attributes, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = errno_of_last_error();
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle),
                                   flags & (access | _O_APPEND | _O_BINARY | _O_TEXT));
    if (fd < 0)
        CloseHandle(handle);
    return fd;
}

int open_input_not_linked(const std::string &path)
{
    // The handle is of the reparse point itself, never of what it names.
    const HANDLE handle = CreateFileW(
        widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = errno_of_last_error();
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(handle, &info) != 0;
    if (!known || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        errno = known ? ELOOP : EIO;
        CloseHandle(handle);
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0)
        CloseHandle(handle);
    return fd;
}

int open_regular_not_linked(const std::string &path)
{
    const int fd = open_input_not_linked(path);
    if (fd < 0)
        return -1;
    struct _stat64 info = {};
    if (_fstat64(fd, &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) {
        _close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

// Files have no owner of that kind.
bool owner_of_fd(int, std::uint32_t &owner)
{
    owner = 0;
    return true;
}

std::uint32_t user_of_new_files()
{
    return 0;
}

long long read_at(int fd, unsigned char *data, std::size_t size, std::uint64_t offset)
{
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    OVERLAPPED overlapped = at_offset(offset);
    DWORD got = 0;
    if (!ReadFile(handle, data, static_cast<DWORD>(std::min(size, MOST_PER_CALL)), &got,
                  &overlapped)) {
        if (GetLastError() == ERROR_HANDLE_EOF)
            return 0;
        errno = errno_of_last_error();
        return -1;
    }
    return got;
}

long long write_at(int fd, const unsigned char *data, std::size_t size, std::uint64_t offset)
{
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    OVERLAPPED overlapped = at_offset(offset);
    DWORD written = 0;
    if (!WriteFile(handle, data, static_cast<DWORD>(std::min(size, MOST_PER_CALL)), &written,
                   &overlapped)) {
        errno = errno_of_last_error();
        return -1;
    }
    return written;
}

// Windows has no copy between descriptors in the kernel: the buffer does it.
bool copy_in_kernel(int, std::uint64_t &, std::uint64_t &, int)
{
    return true;
}

bool copy_in_kernel_at(int, std::uint64_t &, std::uint64_t &, int, std::uint64_t &)
{
    return true;
}

bool flush_to_disk(int fd)
{
    return _commit(fd) == 0;
}

// Windows has no handle on a folder to flush; NTFS journals its entries.
bool flush_directory(const std::string &)
{
    return true;
}

bool set_file_length(int fd, std::uint64_t length)
{
    return _chsize_s(fd, static_cast<__int64>(length)) == 0;
}

bool lock_exclusively(int fd)
{
    // Windows' locks also bar reads and writes through other handles, even
    // the process's own: lock one byte far past any data file instead, which
    // every writer locks alike.  Below 2^63, where wine makes it an fcntl
    // lock of the host's (wine ignores bytes past what off_t reaches), so
    // that it meets the POSIX build's lock of the whole file.
    OVERLAPPED beyond{};
    beyond.OffsetHigh = 0x40000000u;
    if (LockFileEx(reinterpret_cast<HANDLE>(_get_osfhandle(fd)),
                   LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &beyond))
        return true;
    errno = GetLastError() == ERROR_LOCK_VIOLATION ? EWOULDBLOCK : EIO;
    return false;
}

void release_lock_file(int fd, const std::string &path)
{
    _close(fd);
    DeleteFileW(widen(path).c_str());
}

// -- Positions, kinds and closing of open files --

bool seek_file(int fd, std::uint64_t offset)
{
    return _lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) >= 0;
}

bool kind_of_fd(int fd, PATH_KIND &kind)
{
    struct _stat64 info = {};
    if (_fstat64(fd, &info) != 0)
        return false;
    kind = (info.st_mode & _S_IFMT) == _S_IFREG   ? PATH_KIND::REGULAR
           : (info.st_mode & _S_IFMT) == _S_IFDIR ? PATH_KIND::DIRECTORY
                                                  : PATH_KIND::OTHER;
    return true;
}

bool close_file(int fd)
{
    return _close(fd) == 0;
}

bool descriptor_is_open(int fd)
{
    return _get_osfhandle(fd) != -1;
}

bool descriptor_is_terminal(int fd)
{
    return _isatty(fd) != 0;
}

void set_binary_mode(int fd)
{
    (void)_setmode(fd, _O_BINARY); // fails only for a descriptor that is not open
}

void open_null_device_on(int fd)
{
    const int opened = _open("NUL", (fd == 0 ? _O_RDONLY : _O_WRONLY) | _O_BINARY);
    if (opened >= 0 && opened != fd) {
        _dup2(opened, fd);
        _close(opened);
    }
}

// Windows raises no signal for a pipe whose reader has gone: the write fails.
void ignore_broken_pipes() {}

void *console_window_of_standard_output()
{
    const HANDLE window = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    return window != INVALID_HANDLE_VALUE && GetConsoleMode(window, &mode) ? window : nullptr;
}

std::FILE *open_scratch_stream()
{
    // Not tmpfile(): the C runtime makes that in the root of the drive, where
    // a user may not write.
    wchar_t folder[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    if (!GetTempPathW(MAX_PATH + 1, folder) || !GetTempFileNameW(folder, L"prc", 0, name))
        return nullptr;
    std::FILE *stream = _wfopen(name, L"w+bTD"); // removed when closed
    if (!stream)
        DeleteFileW(name);
    return stream;
}

bool drain_to_console_window(std::FILE *stream, void *window)
{
    std::fflush(stream);
    const long size = std::ftell(stream);
    if (size <= 0)
        return true;
    std::string text(static_cast<std::size_t>(size), '\0');
    std::rewind(stream);
    text.resize(std::fread(text.data(), 1, text.size(), stream));
    std::rewind(stream);
    _chsize(_fileno(stream), 0);

    // The code page's text, and the paths it cannot show in UTF-8 between
    // their marks.
    std::wstring wide;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t begin = text.find(PATH_TEXT_BEGIN, at);
        const std::size_t end =
            begin == std::string::npos ? begin : text.find(PATH_TEXT_END, begin);
        if (end == std::string::npos) {
            wide += wide_of_code_page(text.substr(at), CP_ACP);
            break;
        }
        wide += wide_of_code_page(text.substr(at, begin - at), CP_ACP);
        wide += widen(text.substr(begin + 1, end - begin - 1));
        at = end + 1;
    }
    DWORD written = 0;
    return WriteConsoleW(static_cast<HANDLE>(window), wide.data(), static_cast<DWORD>(wide.size()),
                         &written, nullptr) != 0;
}

bool broken_pipe_goes_untold(int error)
{
    return (error == EPIPE || error == EINVAL) &&
           GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_PIPE;
}

bool console_is_ours_alone()
{
    DWORD processes[2];
    return GetConsoleProcessList(processes, 2) == 1;
}

// No system log that a console program writes to.
void log_to_system(const char *, std::size_t) {}

namespace
{

// The handler's own thread enters it before the handler runs and keeps it
// to the process's end, and INTERRUPTS_BLOCKED and HANDLER_THREAD_HELD
// hold it, so that the handler waits for what those keep whole and the
// program's threads never start another such step once it runs.  A
// critical section: the thread that holds it may enter it again, and
// entering it while no other thread holds it makes no system call.
CRITICAL_SECTION *interrupt_section()
{
    static CRITICAL_SECTION section;
    static const bool initialised = (InitializeCriticalSection(&section), true);
    (void)initialised;
    return &section;
}

// The handler install_interrupt_handler was given.
void (*interrupt_handler)(int) = nullptr;

// The C runtime's descriptors are below this.
constexpr int MOST_DESCRIPTORS = 2048;

// Stops every other thread of the process, and returns once each has
// stopped.
void stop_other_threads()
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    HANDLE stopped[128]; // pairrip's copy threads (at most 64) and the runtime's
    std::size_t count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more && count < std::size(stopped);
         more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != GetCurrentProcessId() ||
            entry.th32ThreadID == GetCurrentThreadId())
            continue;
        const HANDLE thread =
            OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, entry.th32ThreadID);
        if (thread && SuspendThread(thread) != static_cast<DWORD>(-1))
            stopped[count++] = thread;
        else if (thread)
            CloseHandle(thread);
    }
    CloseHandle(snapshot);
    for (std::size_t i = 0; i < count; ++i) {
        CONTEXT context{};
        context.ContextFlags = CONTEXT_CONTROL;
        GetThreadContext(stopped[i], &context); // returns once it has stopped
    }
}

// Runs on a thread of its own that the system starts for the event.  The
// console's Ctrl-C, Ctrl-Break and the closing of its window end the run;
// the others (a logoff, a shutdown) go to the next handler.
BOOL WINAPI on_console_event(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    EnterCriticalSection(interrupt_section());
    interrupt_handler(SIGINT);
    // Back here only when the handler leaves the interrupt for later.
    LeaveCriticalSection(interrupt_section());
    return TRUE;
}

} // namespace

void install_interrupt_handler(void (*handler)(int))
{
    interrupt_section(); // made before another thread can want it
    interrupt_handler = handler;
    // A console program has no SIGTERM or SIGHUP from outside.  A run
    // started with Ctrl-C ignored (by its parent) never gets CTRL_C_EVENT.
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

void remove_file_from_handler(const char *path)
{
    // Without the heap, whatever another thread holds: a path of the
    // cleanup's (at most 4096 bytes of UTF-8) takes no more UTF-16 units.
    wchar_t wide[4096];
    if (MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, static_cast<int>(std::size(wide))) > 0)
        DeleteFileW(wide);
}

void restore_version_from_handler(int fd, const FILE_VERSION &version, bool with_time)
{
    // The handler has a thread of its own, and the program's threads would
    // go on writing: a write through the file's handle (write_at, which
    // no lock of the C runtime holds) could land past the cut.  So they
    // are stopped first; each stops once back from the system, its write
    // done (end_by_signal's stop of them again costs nothing more).
    stop_other_threads();
    const auto own = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (own == INVALID_HANDLE_VALUE)
        return;
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(version.length);
    if (SetFilePointerEx(own, end, nullptr, FILE_BEGIN))
        SetEndOfFile(own);
    const auto modified = static_cast<std::uint64_t>(version.modified);
    const FILETIME time{static_cast<DWORD>(modified), static_cast<DWORD>(modified >> 32)};
    if (with_time)
        SetFileTime(own, nullptr, nullptr, &time);
}

void end_by_signal(int)
{
    // The other threads are stopped first, wherever they are: wine kills
    // the other threads of a process without regard to the locks of its own
    // that they hold (in a call that writes a file, say), and its end then
    // waits for one of them forever; a suspended thread holds none there.
    // Nothing after their suspension needs a lock that one of them may hold
    // (of the heap, of a stream).
    stop_other_threads();
    // A file removed while open goes when its last handle is closed: here,
    // before the end, so that whoever sees the end sees it gone (wine
    // closes the handles of a process only after its end).  No thread is
    // left to use them.
    for (int fd = 0; fd < MOST_DESCRIPTORS; ++fd) {
        const intptr_t handle = _get_osfhandle(fd);
        if (handle != -1 && handle != -2)
            CloseHandle(reinterpret_cast<HANDLE>(handle));
    }
    // As a console program ends on Ctrl-C without a handler.  No exit code
    // of the C runtime runs, so that no lock another thread holds can hold
    // the end back; the system closes the files, which removes those the
    // handler removed while they were open.
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
}

INTERRUPTS_BLOCKED::INTERRUPTS_BLOCKED() : previous{}
{
    EnterCriticalSection(interrupt_section());
}

INTERRUPTS_BLOCKED::~INTERRUPTS_BLOCKED()
{
    LeaveCriticalSection(interrupt_section());
}

HANDLER_THREAD_HELD::HANDLER_THREAD_HELD()
{
    EnterCriticalSection(interrupt_section());
}

HANDLER_THREAD_HELD::~HANDLER_THREAD_HELD()
{
    LeaveCriticalSection(interrupt_section());
}

// Signals come to a handler of their own here (see
// install_interrupt_handler), never as input.
bool take_signals_as_input(std::span<const int>, SIGNALS_AS_INPUT &)
{
    errno = ENOSYS;
    return false;
}

int read_signal_input(const SIGNALS_AS_INPUT &)
{
    return 0;
}

void give_back_signals(SIGNALS_AS_INPUT &) {}

// ---- Waiting for input ------------------------------------------------------
// Descriptors of the C runtime have no wait of that kind: nothing here
// serves a device.

bool set_blocking(int, bool blocking)
{
    if (blocking)
        return true; // as every descriptor is
    errno = ENOSYS;
    return false;
}

bool open_wake_flag(WAKE_FLAG &flag)
{
    flag.input = flag.raise = -1;
    errno = ENOSYS;
    return false;
}

void raise_wake_flag(const WAKE_FLAG &) {}

void close_wake_flag(WAKE_FLAG &flag)
{
    flag.input = flag.raise = -1;
}

int wait_for_input(std::span<const int>)
{
    errno = ENOSYS;
    return -1;
}

// ---- Plain descriptor calls ---------------------------------------------------

// Each call moves at most MOST_PER_CALL bytes: the C runtime counts them
// in an unsigned int.
long long read_some(int fd, unsigned char *data, std::size_t size)
{
    return _read(fd, data, static_cast<unsigned>(std::min(size, MOST_PER_CALL)));
}

long long write_some(int fd, const unsigned char *data, std::size_t size)
{
    return _write(fd, data, static_cast<unsigned>(std::min(size, MOST_PER_CALL)));
}

bool close_descriptor(int fd)
{
    return _close(fd) == 0;
}

long process_id()
{
    return static_cast<long>(_getpid());
}

bool identity_and_version_of_path(const std::string &path, FILE_IDENTITY &identity,
                                  FILE_VERSION &version)
{
    const HANDLE handle =
        CreateFileW(widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    if (!known)
        return false;
    identity = identity_of_information(info);
    version = version_of_information(info);
    return true;
}

std::int64_t version_ticks_per_second()
{
    return 10000000; // see version_of_information
}

// ---- Devices and memory -----------------------------------------------------

// Not asked of Windows (it would take a query of the volume's device): the
// thread count follows the processors and --threads.
bool on_seeking_device(int)
{
    return false;
}

bool range_in_memory(int, std::uint64_t, std::uint64_t)
{
    return false;
}
