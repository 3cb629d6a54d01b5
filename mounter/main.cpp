// pairmount: an IDX/WAD archive pair of the Quillmar engine as a read-only
// folder, without extracting it.
#include "archive_fuse.h"
#include "console.h"
#include "member_names.h"
#include "options.h"
#include "platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#ifndef PAIRRIP_VERSION
#define PAIRRIP_VERSION "unknown"
#endif

namespace
{

constexpr int MOUNT_DONE = 0;
constexpr int MOUNT_FAILED = 1;

enum OPTION_ID {
    OPTION_FOREGROUND,
    OPTION_MOUNT_OPTIONS,
    OPTION_QUIET,
    OPTION_HELP,
    OPTION_VERSION
};

const OPTION_ENTRY OPTIONS[] = {
    {'f', "foreground", false, OPTION_FOREGROUND}, {'o', nullptr, true, OPTION_MOUNT_OPTIONS},
    {'q', "quiet", false, OPTION_QUIET},           {'h', "help", false, OPTION_HELP},
    {'V', "version", false, OPTION_VERSION},
};

const char *const OPTION_LINES =
    "Options:\n"
    "  -f, --foreground  stay in the foreground until unmounted (SIGINT or SIGTERM unmount)\n"
    "  -o OPTIONS        mount options, as for any FUSE file system (allow_other, ...)\n"
    "  -q, --quiet       no banner and summaries; warnings go to standard error\n"
    "  -h, --help        show this help\n"
    "  -V, --version     show the version\n"
    "Unmount with: fusermount3 -u MOUNTPOINT\n";

void print_banner(CONSOLE &console)
{
    console_print(console, "\nQuillmar engine IDX/WAD file pairs extractor");
    console_print(console, "\n-------------------------------\n");
}

void print_usage(CONSOLE &console)
{
    console_warn(console, "Usage:\n");
    console_warn(console, "  pairmount <filename> <mountpoint>\n");
    console_warn(console, "Input: file name without extension, and an empty folder\n");
    console_warn(console, "Output: the members as read-only files in that folder\n");
}

// True when options (a -o argument) leave the files as the folder shows
// them: 0444, the folder 0555, owned by the user who mounts.  Result:
// false after the message.
bool mount_options_allowed(const std::string &options, CONSOLE &console)
{
    std::size_t start = 0;
    while (start <= options.size()) {
        const std::size_t comma = std::min(options.find(',', start), options.size());
        const std::string option = options.substr(start, comma - start);
        const std::string name = option.substr(0, option.find('='));
        if (name == "umask" || name == "uid" || name == "gid") {
            print_banner(console);
            console_warn(console,
                         "Mount option %s would change the files' modes or owner: refused.\n",
                         console_name(name).c_str());
            return false;
        }
        start = comma + 1;
    }
    return true;
}

// "Can't mount on MOUNTPOINT: REASON."
void warn_cannot_mount(CONSOLE &console, const std::string &mountpoint, const char *reason)
{
    console_warn(console, "Can't mount on %s: %s.\n", console_path(mountpoint).c_str(), reason);
}

int mount_pair(const std::string &base_name, const std::string &mountpoint, bool foreground,
               const std::vector<std::string> &mount_options, CONSOLE &console)
{
    std::shared_ptr<ARCHIVE_VIEW> view = open_view(base_name, console);
    if (!view)
        return MOUNT_FAILED;
    const PATH_KIND kind = path_kind(mountpoint);
    if (kind != PATH_KIND::DIRECTORY) {
        warn_cannot_mount(console, mountpoint,
                          kind == PATH_KIND::MISSING ? error_text(ENOENT).c_str()
                                                     : "it is no folder");
        return MOUNT_FAILED;
    }
    MOUNTED_ARCHIVE archive;
    // Whole: in the background the process leaves the current folder.
    archive.base_name = absolute_path(base_name);
    archive.shown_mountpoint = mountpoint;
    archive.console = foreground ? &console : nullptr;
    archive.quiet = console.quiet;
    print_mounting(console, *view, mountpoint);
    install_view(archive, std::move(view));
    // Before libfuse goes to the background: what is said must be out.
    (void)std::fflush(stdout);
    (void)std::fflush(stderr);
    // Whole, for the unmount too.
    const SERVE_RESULT served =
        serve_archive(archive, absolute_path(mountpoint), foreground, mount_options);
    if (served == SERVE_RESULT::REFUSED)
        warn_cannot_mount(console, mountpoint, "FUSE turned it down");
    return served == SERVE_RESULT::SERVED ? MOUNT_DONE : MOUNT_FAILED;
}

int run(const std::vector<std::string> &arguments, CONSOLE &console)
{
    const PARSED_ARGUMENTS parsed = parse_program_arguments(arguments, OPTIONS);
    if (parsed.status != OPTIONS_STATUS::OK) {
        print_banner(console);
        console_warn(console, "%s", option_fault_message(parsed).c_str());
        print_usage(console);
        return MOUNT_FAILED;
    }
    bool foreground = false;
    bool help = false;
    bool version = false;
    std::vector<std::string> mount_options;
    for (const OPTION_FOUND &option : parsed.options) {
        switch (option.id) {
        case OPTION_FOREGROUND:
            foreground = true;
            break;
        case OPTION_MOUNT_OPTIONS:
            if (!mount_options_allowed(option.value, console))
                return MOUNT_FAILED;
            mount_options.push_back(option.value);
            break;
        case OPTION_QUIET:
            console_make_quiet(console);
            break;
        case OPTION_HELP:
            help = true;
            break;
        case OPTION_VERSION:
            version = true;
            break;
        }
    }
    print_banner(console);
    if (help) {
        print_usage(console);
        console_data(console, "%s", OPTION_LINES);
        return MOUNT_DONE;
    }
    if (version) {
        console_data(console, "pairmount " PAIRRIP_VERSION "\n");
        return MOUNT_DONE;
    }
    if (parsed.operands.size() != 2) {
        console_warn(console, parsed.operands.size() < 2 ? "Not enough parameters.\n"
                                                         : "Too many parameters.\n");
        print_usage(console);
        return MOUNT_FAILED;
    }
    return mount_pair(parsed.operands[0], parsed.operands[1], foreground, mount_options, console);
}

} // namespace

int main(int argc, char **argv)
{
    CONSOLE console = open_console();
    int status = MOUNT_FAILED;
    try {
        status = run(program_arguments(argc, argv), console);
    } catch (const std::bad_alloc &) {
        console_warn(console, "Not enough memory, mount stopped.\n");
    }
    return close_console(console, "pairmount", status);
}
