#include "console.h"

#include "open_flags.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstring>
#include <initializer_list>
#include <string>

#include <fcntl.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

namespace
{

constexpr int EXIT_CONSOLE_FAILED = 2;

#ifdef _WIN32
const char *const NULL_DEVICE = "NUL";
#else
const char *const NULL_DEVICE = "/dev/null";
#endif

bool descriptor_is_open(int fd)
{
#ifdef F_GETFD
    return fcntl(fd, F_GETFD) != -1 || errno != EBADF;
#else
    // Windows: a descriptor is open when it has a handle.
    return _get_osfhandle(fd) != -1;
#endif
}

// Opens the null device on the lowest free descriptor, which is fd when
// all below it are open.
void fill_descriptor(int fd)
{
    const int opened = open(NULL_DEVICE, (fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) | O_BINARY);
    if (opened >= 0 && opened != fd) {
        dup2(opened, fd);
        close(opened);
    }
}

#ifdef _WIN32
// Sets up the console window, when standard output is one.
void open_console_window(CONSOLE &console)
{
    const HANDLE window = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (window == INVALID_HANDLE_VALUE || !GetConsoleMode(window, &mode))
        return;
    // Not tmpfile(): the C runtime makes that in the root of the drive, where
    // a user may not write.
    wchar_t folder[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    if (!GetTempPathW(MAX_PATH + 1, folder) || !GetTempFileNameW(folder, L"prc", 0, name))
        return;
    std::FILE *pending = _wfopen(name, L"w+bTD"); // removed when closed
    if (!pending) {
        DeleteFileW(name);
        return;
    }
    console.out = pending;
    console.window = window;
}

// Shows what out holds in the window, as UTF-16 from the ANSI code page,
// and empties out.
void drain_to_window(CONSOLE &console)
{
    std::FILE *out = console.out;
    std::fflush(out);
    const long size = std::ftell(out);
    if (size <= 0)
        return;
    std::string text(static_cast<std::size_t>(size), '\0');
    std::rewind(out);
    text.resize(std::fread(text.data(), 1, text.size(), out));
    std::rewind(out);
    _chsize(_fileno(out), 0);

    const int wide_size =
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        wide_size);
    DWORD written = 0;
    if (!WriteConsoleW(static_cast<HANDLE>(console.window), wide.data(),
                       static_cast<DWORD>(wide.size()), &written, nullptr) &&
        console.error == 0)
        console.error = EIO;
}
#endif

} // namespace

CONSOLE open_console()
{
    CONSOLE console;
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (!descriptor_is_open(fd)) {
            fill_descriptor(fd);
            if (fd == STDOUT_FILENO)
                console.error = EBADF;
        }
    }
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef _WIN32
    open_console_window(console);
#endif
    return console;
}

void console_check(CONSOLE &console)
{
    if (console.error == 0 && std::ferror(console.out))
        console.error = errno != 0 ? errno : EIO;
#ifdef _WIN32
    if (console.window)
        drain_to_window(console);
#endif
}

void console_print(CONSOLE &console, const char *format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    std::vfprintf(console.out, format, arguments);
    va_end(arguments);
    console_check(console);
}

int close_console(CONSOLE &console, const char *program, int status)
{
    errno = 0;
    if (std::fflush(console.out) != 0)
        console_check(console);
#ifdef _WIN32
    if (console.window) {
        drain_to_window(console);
        std::fclose(console.out);
        console.out = stdout;
        console.window = nullptr;
    }
#endif
    if (console.error == 0)
        return status;
    std::fprintf(stderr, "%s: can't write to standard output: %s\n", program,
                 std::strerror(console.error));
    return status == 0 ? EXIT_CONSOLE_FAILED : status;
}
