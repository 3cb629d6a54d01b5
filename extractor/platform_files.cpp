/*
 * Implements one set of file-system functions twice, for Windows and for POSIX. The Windows half
 * widens UTF-8 paths to UTF-16 before a system call and narrows what comes back, with the ANSI
 * code page used for member names and shown text; the POSIX half passes bytes through unchanged.
 * Calls into std::filesystem take an error_code, so file errors become return values instead of
 * exceptions. A change to what a function promises has to be made in both halves.
 */
#include "platform_files.h"

#include "quillmar_common.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef _WIN32
#include <direct.h>
#include <io.h>
// windows.h first: shellapi.h needs its definitions.
#include <windows.h>

#include <shellapi.h>
#endif

bool is_help_request(const std::string &argument)
{
#ifdef _WIN32
    // Elsewhere "/?" can be a real path, so it asks for help only on Windows.
    if (argument == "/?")
        return true;
#endif
    return argument == "-h" || argument == "--help";
}

#ifdef _WIN32

namespace
{

std::wstring widen(const std::string &utf8)
{
    // MultiByteToWideChar fails on a length of 0, so empty text is answered before the call.
    if (utf8.empty())
        return {};
    const int size = static_cast<int>(utf8.size());
    // Without a buffer the call only returns the length needed; the second call fills exactly
    // that. Since the byte count is passed, no terminating zero is counted: the two bytes of "Ω"
    // give a length of 1. With no flags set, malformed UTF-8 is replaced rather than refused.
    const int wide_size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), wide_size);
    return wide;
}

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
    // Both calls must get the same flags and default character, or the measured length might not
    // fit the text written.
    const int narrow_size =
        WideCharToMultiByte(code_page, flags, wide.data(), size, nullptr, 0, default_char, used);
    std::string text(static_cast<std::size_t>(narrow_size), '\0');
    WideCharToMultiByte(code_page, flags, wide.data(), size, text.data(), narrow_size,
                        default_char, used);
    // For UTF-8 no pointer to used_default was passed, so it is still FALSE and the result counts
    // as lossless.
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
    // The same two-call pattern as in widen, and the same need to answer empty text first.
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    const int wide_size = MultiByteToWideChar(code_page, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
    MultiByteToWideChar(code_page, 0, text.data(), size, wide.data(), wide_size);
    return wide;
}

// Windows has no inode numbers in stat: a file is its volume and file index.
bool identity_of_handle(HANDLE handle, FILE_IDENTITY &identity)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info))
        return false;
    // The two halves of the index make one 64-bit number: high 1 and low 2 give 0x100000002.
    identity = {info.dwVolumeSerialNumber,
                (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
    return true;
}

} // namespace

std::vector<std::string> program_arguments(int, char **)
{
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
    // When the command line cannot be split, the caller sees an empty list, just as if no
    // arguments were given.
    if (!wide)
        return arguments;
    // wide[0] is the program's name, so the arguments start at 1.
    for (int i = 1; i < count; ++i)
        arguments.push_back(utf8_of(wide[i]));
    // The array and its strings are one allocation, freed only after each string has been copied.
    LocalFree(wide);
    return arguments;
}

int open_path(const std::string &path, int flags, int mode)
{
    // The widened temporary lives until the end of the full expression, so c_str() stays valid
    // during the call.
    return _wopen(widen(path).c_str(), flags, mode);
}

bool replace_path(const std::string &from, const std::string &to)
{
    const std::wstring wide_from = widen(from);
    const std::wstring wide_to = widen(to);
    if (MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_REPLACE_EXISTING))
        return true;
    // Windows refuses to replace a read-only file; POSIX replaces it, and
    // so do we: the attribute guards the file's bytes, and the member
    // replaces the file whole.  The attribute comes back if that fails.
    const DWORD attributes = GetFileAttributesW(wide_to.c_str());
    // A retry helps only when a read-only file stood in the way; in other cases the attributes
    // stay untouched. INVALID_FILE_ATTRIBUTES has all bits set and would look read-only, so it is
    // tested before the single bits.
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY) ||
        (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    if (!SetFileAttributesW(wide_to.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY}))
        return false;
    if (MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_REPLACE_EXISTING))
        return true;
    SetFileAttributesW(wide_to.c_str(), attributes);
    return false;
}

bool link_path(const std::string &from, const std::string &to)
{
    if (CreateHardLinkW(widen(to).c_str(), widen(from).c_str(), nullptr))
        return true;
    // The Windows call reports through GetLastError, while this function promises errno. A taken
    // name becomes EEXIST and any other failure EIO, without further detail.
    errno = GetLastError() == ERROR_ALREADY_EXISTS ? EEXIST : EIO;
    return false;
}

bool remove_path(const std::string &path)
{
    return DeleteFileW(widen(path).c_str()) != 0;
}

PATH_KIND path_kind(const std::string &path)
{
    struct _stat64 info = {};
    // Any failure counts as MISSING, so a path that exists but cannot be examined gives the same
    // answer as an absent one.
    if (_wstat64(widen(path).c_str(), &info) != 0)
        return PATH_KIND::MISSING;
    if (info.st_mode & _S_IFDIR)
        return PATH_KIND::DIRECTORY;
    return (info.st_mode & _S_IFREG) ? PATH_KIND::REGULAR : PATH_KIND::OTHER;
}

std::string absolute_path(const std::string &path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(widen(path), error);
    // On failure path comes back unchanged, so the result can still be relative.
    return error ? path : utf8_of(absolute.wstring());
}

bool change_directory(const std::string &path)
{
    return _wchdir(widen(path).c_str()) == 0;
}

bool make_directories(const std::string &path)
{
    const std::filesystem::path directory(widen(path));
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    // The state afterwards decides, not the error of create_directories: a directory that was
    // there already, or that another process made meanwhile, is a success.
    return std::filesystem::is_directory(directory, error);
}

bool identity_of_fd(int fd, FILE_IDENTITY &identity)
{
    // The handle still belongs to fd and must not be closed here, unlike the one that
    // identity_of_name opens.
    return identity_of_handle(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), identity);
}

bool identity_of_name(const std::string &path, FILE_IDENTITY &identity)
{
    // Access 0 asks for neither reading nor writing, which is enough to query a file's
    // information. FILE_FLAG_BACKUP_SEMANTICS lets directories be opened too, and
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself instead of its target, as lstat does in the
    // POSIX half.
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
    // The name goes by way of UTF-16: in code page 1252 the byte E9 becomes the UTF-8 bytes C3 A9.
    return utf8_of(wide_of_code_page(name, CP_ACP));
}

bool member_name_of_component(const std::string &component, std::string &name)
{
    bool lossless = true;
    // name is filled even when a character was lost, with '?' in its place, so callers must look
    // at the result first.
    name = narrow(widen(component), CP_ACP, lossless);
    return lossless;
}

std::string shown_path(const std::string &path)
{
    bool lossless = true;
    // The loss is ignored because this text is for display; it may no longer name the file and
    // must not be used as a path.
    return narrow(widen(path), CP_ACP, lossless);
}

std::string final_path_component(const std::string &path)
{
    // A separator takes precedence over a drive prefix: C:\DIR\A.DAT gives A.DAT. A path that ends
    // in a separator gives an empty string.
    const std::size_t separator = path.find_last_of("\\/");
    if (separator != std::string::npos)
        return path.substr(separator + 1);
    // Only a letter before the colon makes a drive, and "Z:" alone gives an empty string. The cast
    // keeps bytes above 0x7F within the range isalpha accepts.
    const bool drive = path.size() >= 2 && path[1] == ':' &&
                       std::isalpha(static_cast<unsigned char>(path[0]));
    return drive ? path.substr(2) : path;
}

namespace
{

// The files that pattern matches, with the pattern's folder before each.
std::vector<std::string> files_matching(const std::string &pattern)
{
    // The search returns bare names, so the folder is kept for later, with its separator or drive
    // prefix: SUB\*.DAT leaves SUB\.
    const std::string folder = pattern.substr(0, pattern.size() - final_path_component(pattern).size());
    std::vector<std::string> names;
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileExW(widen(pattern).c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    // FindFirstFileExW has already filled found with the first match, so that one is handled
    // before the next is asked for.
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(utf8_of(found.cFileName));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    // dir's order: by name, letter case aside.
    const auto folded = [](std::string name) {
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return name;
    };
    std::sort(names.begin(), names.end(), [&folded](const std::string &a, const std::string &b) {
        // The name as spelled breaks ties between equal folded names, which keeps the order fixed:
        // A.DAT, a.dat, B.DAT.
        return std::make_pair(folded(a), a) < std::make_pair(folded(b), b);
    });
    for (std::string &name : names)
        name = folder + name;
    return names;
}

} // namespace

bool expand_file_patterns(const std::vector<std::string> &operands,
                          std::vector<std::string> &paths, std::string &unmatched)
{
    for (const std::string &operand : operands) {
        // An operand without a wildcard in its final component is passed on without checking that
        // the file exists.
        if (final_path_component(operand).find_first_of("*?") == std::string::npos) {
            paths.push_back(operand);
            continue;
        }
        const std::vector<std::string> matches = files_matching(operand);
        if (matches.empty()) {
            // paths keeps what earlier operands added, so it is complete only when the result is
            // true.
            unmatched = operand;
            return false;
        }
        paths.insert(paths.end(), matches.begin(), matches.end());
    }
    return true;
}

#else

namespace
{

FILE_IDENTITY identity_of(const struct stat &info)
{
    // Inode numbers repeat from one device to another, so the device has to be part of the
    // identity.
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

} // namespace

std::vector<std::string> program_arguments(int argc, char **argv)
{
    // argc can be 0, and then argv + 1 would lie beyond the end of the range.
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{};
}

int open_path(const std::string &path, int flags, int mode)
{
    return open(path.c_str(), flags, mode);
}

bool replace_path(const std::string &from, const std::string &to)
{
    // rename needs write permission on the directory, not on the file it replaces, so a read-only
    // target takes no extra step here.
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool link_path(const std::string &from, const std::string &to)
{
    // link refuses a name that is taken and sets errno to EEXIST itself.
    return link(from.c_str(), to.c_str()) == 0;
}

bool remove_path(const std::string &path)
{
    return unlink(path.c_str()) == 0;
}

PATH_KIND path_kind(const std::string &path)
{
    struct stat info = {};
    // stat follows links, so a dangling link is MISSING here, although identity_of_name still
    // finds the link through lstat.
    if (stat(path.c_str(), &info) != 0)
        return PATH_KIND::MISSING;
    if (S_ISDIR(info.st_mode))
        return PATH_KIND::DIRECTORY;
    return S_ISREG(info.st_mode) ? PATH_KIND::REGULAR : PATH_KIND::OTHER;
}

std::string absolute_path(const std::string &path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.string();
}

bool change_directory(const std::string &path)
{
    // The current directory belongs to the whole process: relative paths used afterwards resolve
    // against the new one.
    return chdir(path.c_str()) == 0;
}

bool make_directories(const std::string &path)
{
    std::error_code error;
    std::filesystem::create_directories(path, error);
    return std::filesystem::is_directory(path, error);
}

bool identity_of_fd(int fd, FILE_IDENTITY &identity)
{
    struct stat info = {};
    if (fstat(fd, &info) != 0)
        return false;
    identity = identity_of(info);
    return true;
}

bool identity_of_name(const std::string &path, FILE_IDENTITY &identity)
{
    struct stat info = {};
    if (lstat(path.c_str(), &info) != 0)
        return false;
    identity = identity_of(info);
    return true;
}

std::string path_of_member_name(const std::string &name)
{
    // Member names and paths are the same bytes here, so the reverse conversion below cannot fail
    // either.
    return name;
}

bool member_name_of_component(const std::string &component, std::string &name)
{
    name = component;
    return true;
}

std::string shown_path(const std::string &path)
{
    return path;
}

std::string final_path_component(const std::string &path)
{
    return filename_from_path(path.c_str());
}

bool expand_file_patterns(const std::vector<std::string> &operands,
                          std::vector<std::string> &paths, std::string &)
{
    // The operands are appended; what paths already held stays in front.
    paths.insert(paths.end(), operands.begin(), operands.end());
    return true;
}

#endif
