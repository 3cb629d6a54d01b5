#include "console.h"

#include "member_names.h"
#include "platform_console.h"
#include "platform_files.h"
#include "platform_paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <initializer_list>
#include <string>

namespace
{

constexpr int EXIT_CONSOLE_FAILED = 2;
constexpr int STANDARD_DESCRIPTORS[] = {0, 1, 2};

// Notes a failure of the writes so far to stream, and shows the text of
// standard output in its console window.
void check_stream(CONSOLE &console, std::FILE *stream)
{
    if (std::ferror(stream)) {
        if (stream != console.data)
            console.error_stream_failed = true;
        else if (console.error == 0)
            console.error = errno != 0 ? errno : EIO;
    }
    if (console.window && stream == console.data &&
        !drain_to_console_window(console.data, console.window) && console.error == 0)
        console.error = EIO;
}

// text with each path between PATH_TEXT_BEGIN and PATH_TEXT_END (see
// console_path) in the character set of member names, as shown_path shows
// it.
std::string paths_in_code_page(const std::string &text)
{
    std::string shown;
    std::size_t at = 0;
    for (std::size_t begin = 0; (begin = text.find(PATH_TEXT_BEGIN, at)) != std::string::npos;) {
        const std::size_t end = text.find(PATH_TEXT_END, begin);
        if (end == std::string::npos)
            break;
        shown.append(text, at, begin - at);
        shown += shown_path(text.substr(begin + 1, end - begin - 1));
        at = end + 1;
    }
    return shown.append(text, at);
}

// Prints to stream (or, for a console in memory, to its text; is_note:
// warnings and errors, kept apart as well).
void print_to(CONSOLE &console, std::FILE *stream, CONSOLE_KIND kind, const char *format,
              std::va_list arguments)
{
    if (!stream && !console.kept && !console.held)
        return; // a silent console
    progress_erase(console.progress);
    // Formatted once for a line of the usual length, twice for a longer one.
    char line[512];
    std::va_list again;
    va_copy(again, arguments);
    const int size = std::vsnprintf(line, sizeof line, format, arguments);
    std::string text(line, size > 0 ? std::min(static_cast<std::size_t>(size), sizeof line) : 0);
    if (size >= static_cast<int>(sizeof line)) {
        text.resize(static_cast<std::size_t>(size));
        (void)std::vsnprintf(text.data(), text.size() + 1, format, again);
    }
    va_end(again);
    if (console.held) {
        // Its paths are shown as the console it is printed on shows them.
        if (console.held->empty() || console.held->back().kind != kind)
            console.held->push_back({kind, std::move(text)});
        else
            console.held->back().text += text;
        return;
    }
    // A console window shows the paths' own characters (see
    // drain_to_console_window); other output has the code page's.
    if ((!console.window || stream != console.data) &&
        text.find(PATH_TEXT_BEGIN) != std::string::npos)
        text = paths_in_code_page(text);
    if (console.kept) {
        console.kept->all += text;
        if (kind == CONSOLE_KIND::WARN)
            console.kept->notes += text;
        return;
    }
    // A failure shows in the stream's error flag, which check_stream reads.
    (void)std::fwrite(text.data(), 1, text.size(), stream);
    if (stream == console.data && console.output_was_closed && console.error == 0)
        console.error = EBADF; // it went to the null device in its place
    check_stream(console, stream);
}

// print_to of a format's text.
void print_text(CONSOLE &console, std::FILE *stream, CONSOLE_KIND kind, const char *format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    print_to(console, stream, kind, format, arguments);
    va_end(arguments);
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
                console.output_was_closed = true;
        }
    }
    if (void *window = console_window_of_standard_output()) {
        if (std::FILE *scratch = open_scratch_stream()) {
            console.data = console.text = console.notes = scratch;
            console.window = window;
        }
    }
    return console;
}

CONSOLE silent_console()
{
    return console_on(nullptr);
}

CONSOLE console_on(std::FILE *stream)
{
    CONSOLE console;
    console.data = console.text = console.notes = stream;
    return console;
}

CONSOLE console_in_memory(CONSOLE_TEXT &text)
{
    CONSOLE console = console_on(nullptr);
    console.kept = &text;
    return console;
}

CONSOLE console_holding(CONSOLE_HELD &held, const CONSOLE &like)
{
    CONSOLE console = console_on(nullptr);
    console.held = &held;
    console.quiet = like.quiet;
    return console;
}

void console_print_held(CONSOLE &console, const CONSOLE_HELD &held)
{
    for (const CONSOLE_PIECE &piece : held) {
        std::FILE *const stream = piece.kind == CONSOLE_KIND::PRINT  ? console.text
                                  : piece.kind == CONSOLE_KIND::WARN ? console.notes
                                                                     : console.data;
        print_text(console, stream, piece.kind, "%s", piece.text.c_str());
    }
}

void console_make_quiet(CONSOLE &console)
{
    console.quiet = true;
    console.notes = stderr;
}

void console_leave_standard_output(CONSOLE &console)
{
    // The caller's bytes would go nowhere.
    if (console.output_was_closed && console.error == 0)
        console.error = EBADF;
    console.text = console.notes = stderr;
    // Whatever is pending goes out before the caller's bytes.
    (void)std::fflush(console.data);
    check_stream(console, console.data);
    set_binary_mode(1);
}

void console_print(CONSOLE &console, const char *format, ...)
{
    if (console.quiet)
        return;
    std::va_list arguments;
    va_start(arguments, format);
    print_to(console, console.text, CONSOLE_KIND::PRINT, format, arguments);
    va_end(arguments);
}

void console_warn(CONSOLE &console, const char *format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    print_to(console, console.notes, CONSOLE_KIND::WARN, format, arguments);
    va_end(arguments);
}

void console_data(CONSOLE &console, const char *format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    print_to(console, console.data, CONSOLE_KIND::DATA, format, arguments);
    va_end(arguments);
}

bool console_output_reader_gone(CONSOLE &console, int error)
{
    if (!broken_pipe_goes_untold(error))
        return false;
    if (console.error == 0)
        console.error = error;
    return true;
}

bool console_flush(CONSOLE &console)
{
    for (std::FILE *stream : {console.text, console.notes, console.data}) {
        if (!stream)
            continue;
        errno = 0;
        if (std::fflush(stream) != 0)
            check_stream(console, stream);
    }
    return console.error == 0;
}

int close_console(CONSOLE &console, const char *program, int status)
{
    progress_erase(console.progress);
    (void)console_flush(console); // what failed is told below
    if (console.window) {
        // A scratch stream, already drained: nothing is lost if closing fails.
        (void)std::fclose(console.data);
        console.data = stdout;
        console.window = nullptr;
    }
    const bool failed = console.error != 0 || console.error_stream_failed;
    if (console.error != 0 && !broken_pipe_goes_untold(console.error)) {
        // The last word: when standard error fails too, the status still tells.
        (void)std::fprintf(stderr, "%s: can't write to standard output: %s\n", program,
                           error_text(console.error).c_str());
    }
    return failed && status == 0 ? EXIT_CONSOLE_FAILED : status;
}

void wait_for_enter(CONSOLE &console)
{
    console_print(console, "\nPress Enter to close this window.\n");
    // The prompt is out through console_print; this only hurries it.
    (void)std::fflush(console.text);
    int c;
    do {
        c = std::getchar();
    } while (c != '\n' && c != EOF);
}

FILE_FAILURE file_failure(FILE_STEP step, const std::string &path, int error)
{
    return {step, path, error, {}, false};
}

FILE_FAILURE file_failure(FILE_STEP step, const std::string &path, const std::string &reason)
{
    return {step, path, 0, reason, false};
}

FILE_FAILURE member_failure(FILE_STEP step, const std::string &name, int error,
                            const std::string &reason)
{
    return {step, name, error, reason, true};
}

void console_failure(CONSOLE &console, const FILE_FAILURE &failure)
{
    static constexpr const char *STEPS[] = {"read file",      "write file",    "read manifest",
                                            "write manifest", "create folder", "flush folder",
                                            "read folder"};
    const std::string reason = failure.reason.empty() ? error_text(failure.error) : failure.reason;
    const std::string shown =
        failure.is_member_name ? console_name(failure.path) : console_path(failure.path);
    console_warn(console, "Can't %s %s: %s.\n", STEPS[static_cast<int>(failure.step)],
                 shown.c_str(), reason.c_str());
}
