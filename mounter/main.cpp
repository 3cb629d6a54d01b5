// pairmount: an IDX/WAD archive pair of the Quillmar engine as a read-only
// folder, without extracting it.
#include "archive_fuse.h"
#include "console.h"
#include "member_names.h"
#include "platform_files.h"
#include "platform_paths.h"
#include "program_front.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace
{

constexpr int MOUNT_DONE = 0;
constexpr int MOUNT_FAILED = 1;

enum OPTION_ID {
    OPTION_FOREGROUND,
    OPTION_MOUNT_OPTIONS,
};

// No --progress: a mount shows no progress line; nor --name-charset.
const OPTION_ENTRY OPTIONS[] = {
    {'f', "foreground", nullptr, OPTION_FOREGROUND,
     "stay in the foreground until unmounted (SIGINT or SIGTERM unmount)"},
    {'o', nullptr, "OPTIONS", OPTION_MOUNT_OPTIONS,
     "mount options, as for any FUSE file system (allow_other, ...)"},
    QUIET_OPTION,
    HELP_OPTION,
    VERSION_OPTION,
};

const PROGRAM PAIRMOUNT = {
    "pairmount",
    "Quillmar engine IDX/WAD file pairs mounter",
    "Usage:\n"
    "  pairmount <filename> <mountpoint>\n"
    "Input: file name without extension, and a folder (what it holds stays hidden\n"
    "       while the pair is mounted on it)\n"
    "Output: the members as read-only files in that folder\n",
    OPTIONS,
    20,
    "Unmount with: fusermount3 -u MOUNTPOINT\n",
    MOUNT_FAILED,
    false,
    "mount",
    MOUNT_FAILED,
};

// True when options (a -o argument) leave the files as the folder shows
// them: 0444, the folder 0555, owned by the user who mounts.  Result:
// false with the refusal in line.
bool mount_options_allowed(const std::string &options, COMMAND_LINE &line)
{
    std::size_t start = 0;
    while (start <= options.size()) {
        const std::size_t comma = std::min(options.find(',', start), options.size());
        const std::string option = options.substr(start, comma - start);
        const std::string name = option.substr(0, option.find('='));
        if (name == "umask" || name == "uid" || name == "gid") {
            line.refusal = "Mount option " + console_name(name) +
                           " would change the files' modes or owner: refused.\n";
            line.refusal_with_usage = false;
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
    // There the process that started the mount ends with status 0, and a
    // console that failed could be told no more: no mount is made then,
    // and close_console says why.  In the foreground it is told at the end.
    const bool said = console_flush(console);
    (void)std::fflush(stderr);
    if (!said && !foreground)
        return MOUNT_FAILED;
    // Whole, for the unmount too.
    const SERVE_RESULT served =
        serve_archive(archive, absolute_path(mountpoint), foreground, mount_options);
    if (served == SERVE_RESULT::REFUSED)
        warn_cannot_mount(console, mountpoint, "FUSE turned it down");
    return served == SERVE_RESULT::SERVED ? MOUNT_DONE : MOUNT_FAILED;
}

// What the command line asks for, besides what the front acts on.
struct COMMAND {
    bool foreground = false;
    std::vector<std::string> mount_options; // of -o
};

// Reads one of pairmount's own options into command, or its refusal into
// line.
void read_option(const OPTION_FOUND &option, COMMAND_LINE &line, COMMAND &command)
{
    switch (option.id) {
    case OPTION_FOREGROUND:
        command.foreground = true;
        break;
    case OPTION_MOUNT_OPTIONS:
        if (mount_options_allowed(option.value, line))
            command.mount_options.push_back(option.value);
        break;
    default:
        break;
    }
}

int run(const std::vector<std::string> &arguments, bool, CONSOLE &console)
{
    COMMAND_LINE line = read_command_line(PAIRMOUNT, arguments);
    COMMAND command;
    read_options(line, [&](const OPTION_FOUND &option) { read_option(option, line, command); });
    if (const int status = start_command(PAIRMOUNT, line, console); status >= 0)
        return status;
    const std::vector<std::string> &operands = line.parsed.operands;
    if (operands.size() != 2)
        return refuse_command(
            PAIRMOUNT, operands.size() < 2 ? "Not enough parameters.\n" : "Too many parameters.\n",
            console);
    return mount_pair(operands[0], operands[1], command.foreground, command.mount_options, console);
}

} // namespace

int main(int argc, char **argv)
{
    return run_program(PAIRMOUNT, run, argc, argv);
}
