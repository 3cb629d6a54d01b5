#include "console.h"

#include "open_flags.h"

#include <cerrno>
#include <initializer_list>
#include <csignal>
#include <cstdarg>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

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
    return console;
}

void console_check(CONSOLE &console)
{
    if (console.error == 0 && std::ferror(console.out))
        console.error = errno != 0 ? errno : EIO;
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
    if (console.error == 0)
        return status;
    std::fprintf(stderr, "%s: can't write to standard output: %s\n", program,
                 std::strerror(console.error));
    return status == 0 ? EXIT_CONSOLE_FAILED : status;
}
