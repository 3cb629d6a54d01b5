#include "console.h"

#include "platform.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <initializer_list>

namespace
{

constexpr int EXIT_CONSOLE_FAILED = 2;
constexpr int STANDARD_DESCRIPTORS[] = {0, 1, 2};

// Shows what out holds in the console window, and empties out.
void drain(CONSOLE &console)
{
    if (console.window && !drain_to_console_window(console.out, console.window) &&
        console.error == 0)
        console.error = EIO;
}

// Notes a failure of the writes so far, and shows them in a console window.
void console_check(CONSOLE &console)
{
    if (console.error == 0 && std::ferror(console.out))
        console.error = errno != 0 ? errno : EIO;
    drain(console);
}

} // namespace

CONSOLE open_console()
{
    CONSOLE console;
    // In order, so that each closed one is the lowest closed descriptor.
    for (const int fd : STANDARD_DESCRIPTORS) {
        if (!descriptor_is_open(fd)) {
            open_null_device_on(fd);
            if (fd == 1)
                console.error = EBADF;
        }
    }
    ignore_broken_pipes();
    if (void *window = console_window_of_standard_output()) {
        if (std::FILE *scratch = open_scratch_stream()) {
            console.out = scratch;
            console.window = window;
        }
    }
    return console;
}

void console_print(CONSOLE &console, const char *format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    // A failure shows in the stream's error flag, which console_check reads.
    (void)std::vfprintf(console.out, format, arguments);
    va_end(arguments);
    console_check(console);
}

int close_console(CONSOLE &console, const char *program, int status)
{
    errno = 0;
    if (std::fflush(console.out) != 0)
        console_check(console);
    if (console.window) {
        drain(console);
        // A scratch stream, already drained: nothing is lost if closing fails.
        (void)std::fclose(console.out);
        console.out = stdout;
        console.window = nullptr;
    }
    if (console.error == 0)
        return status;
    // The last word: when standard error fails too, the status still tells.
    (void)std::fprintf(stderr, "%s: can't write to standard output: %s\n", program,
                       std::strerror(console.error));
    return status == 0 ? EXIT_CONSOLE_FAILED : status;
}
