// pairmount: an IDX/WAD archive pair of the Quillmar engine as a read-only
// folder, without extracting it; or a game folder's pairs, each as a
// folder; or several pairs merged in one folder.
#include "archive_fuse.h"
#include "console.h"
#include "member_names.h"
#include "pair_discovery.h"
#include "platform_files.h"
#include "platform_paths.h"
#include "program_front.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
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

// The files a mount of a folder keeps for itself, besides its pairs' data
// files (the standard ones, the FUSE device, the analyses' index files,
// folders read, the system log, the threads' wakes).
constexpr std::uint64_t FILES_KEPT = 64;

enum OPTION_ID {
    OPTION_FOREGROUND,
    OPTION_MOUNT_OPTIONS,
    OPTION_MERGE,
};

// No --progress: a mount shows no progress line; nor --name-charset.
const OPTION_ENTRY OPTIONS[] = {
    {'f', "foreground", nullptr, OPTION_FOREGROUND,
     "stay in the foreground until unmounted (SIGINT or SIGTERM unmount)"},
    {'o', nullptr, "OPTIONS", OPTION_MOUNT_OPTIONS,
     "mount options, as for any FUSE file system (allow_other, ...)"},
    {0, "merge", nullptr, OPTION_MERGE,
     "the members of every <filename> in one folder, a later pair's\n"
     "hiding an earlier one's of the same name"},
    QUIET_OPTION,
    HELP_OPTION,
    VERSION_OPTION,
};

const PROGRAM PAIRMOUNT = {
    "pairmount",
    "Quillmar engine IDX/WAD file pairs mounter",
    "Usage:\n"
    "  pairmount <filename> <mountpoint>\n"
    "  pairmount <folder> <mountpoint>\n"
    "  pairmount --merge <filename>... <mountpoint>\n"
    "Input: file name without extension, and a folder (what it holds stays hidden\n"
    "       while the pair is mounted on it); or a folder of pairs, when no pair\n"
    "       has its name\n"
    "Output: the members as read-only files in that folder; of a folder, each of\n"
    "        its pairs as a folder named after its base name, and each subfolder\n"
    "        as a folder with its pairs (files that are no part of a pair, and\n"
    "        links to folders, are left out)\n",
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

// What a mount is, besides what it serves.
struct MOUNT_REQUEST {
    std::string mountpoint; // as the user named it
    bool foreground = false;
    std::vector<std::string> mount_options; // of -o
};

// True when mountpoint is a folder to mount on (else said on console).
bool mountpoint_usable(const std::string &mountpoint, CONSOLE &console)
{
    const PATH_KIND kind = path_kind(mountpoint);
    if (kind == PATH_KIND::DIRECTORY)
        return true;
    warn_cannot_mount(console, mountpoint,
                      kind == PATH_KIND::MISSING ? error_text(ENOENT).c_str() : "it is no folder");
    return false;
}

// A tree whose messages name the mount point as the user did.
void start_tree(MOUNT_TREE &tree, const MOUNT_REQUEST &request, CONSOLE &console)
{
    tree.shown_mountpoint = request.mountpoint;
    tree.console = request.foreground ? &console : nullptr;
    tree.quiet = console.quiet;
}

// Mounts tree, what was said about it printed, as request says.
int serve_mount(MOUNT_TREE &tree, const MOUNT_REQUEST &request, CONSOLE &console)
{
    // Before libfuse goes to the background: what is said must be out.
    // There the process that started the mount ends with status 0, and a
    // console that failed could be told no more: no mount is made then,
    // and close_console says why.  In the foreground it is told at the end.
    const bool said = console_flush(console);
    (void)std::fflush(stderr);
    if (!said && !request.foreground)
        return MOUNT_FAILED;
    // Whole, for the unmount too.
    const SERVE_RESULT served = serve_tree(tree, absolute_path(request.mountpoint),
                                           request.foreground, request.mount_options);
    if (served == SERVE_RESULT::REFUSED)
        warn_cannot_mount(console, request.mountpoint, "FUSE turned it down");
    return served == SERVE_RESULT::SERVED ? MOUNT_DONE : MOUNT_FAILED;
}

// A pair opened for tree as its node (analysed now).  Result: the node, or
// false when the pair cannot be used (said on console).
bool add_opened_pair(MOUNT_TREE &tree, const std::string &base_name, const std::string &shown,
                     CONSOLE &console, std::uint32_t &node)
{
    std::shared_ptr<ARCHIVE_VIEW> view = open_view(base_name, console);
    if (!view)
        return false;
    // Whole: in the background the process leaves the current folder.
    node = add_pair_node(tree, absolute_path(base_name), view->idx_path, shown);
    install_view(*tree_node(tree, node)->archive, std::move(view));
    return true;
}

int mount_pair(const std::string &base_name, const MOUNT_REQUEST &request, CONSOLE &console)
{
    MOUNT_TREE tree;
    start_tree(tree, request, console);
    std::uint32_t node = 0;
    if (!add_opened_pair(tree, base_name, request.mountpoint, console, node))
        return MOUNT_FAILED;
    if (!mountpoint_usable(request.mountpoint, console))
        return MOUNT_FAILED;
    print_mounting(console, *served_view(*tree_node(tree, node)->archive), request.mountpoint);
    return serve_mount(tree, request, console);
}

int mount_merged(const std::vector<std::string> &base_names, const MOUNT_REQUEST &request,
                 CONSOLE &console)
{
    MOUNT_TREE tree;
    start_tree(tree, request, console);
    // The merged folder is node 0, the mount's; its pairs follow.
    const std::uint32_t merged = add_merged_node(tree, {});
    std::vector<std::uint32_t> pairs;
    for (const std::string &base_name : base_names) {
        std::uint32_t node = 0;
        if (!add_opened_pair(tree, base_name, base_name, console, node))
            return MOUNT_FAILED;
        // Its node named as the user did, in the lines of what it hides;
        // its analyses after a replacement name the mount point.
        tree_node(tree, node)->archive->shown_mountpoint = request.mountpoint;
        pairs.push_back(node);
    }
    if (!mountpoint_usable(request.mountpoint, console))
        return MOUNT_FAILED;
    TREE_NODE &folder = *tree_node(tree, merged);
    set_merged_pairs(tree, folder, pairs);
    const std::shared_ptr<const MERGED_LISTING> listing = merged_listing(tree, folder);
    print_hidden(console, tree, folder, *listing);
    console_print(console, "Mounting %zu files of %zu pairs on %s.\n", listing->members.size(),
                  pairs.size(), console_path(request.mountpoint).c_str());
    return serve_mount(tree, request, console);
}

// True when inner is outer or a path inside it (both absolute, without
// links).
bool path_within(const std::string &inner, const std::string &outer)
{
    return inner == outer ||
           (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
            (outer.back() == '/' || inner[outer.size()] == '/'));
}

int mount_folder(const std::string &folder, const MOUNT_REQUEST &request, CONSOLE &console)
{
    if (!mountpoint_usable(request.mountpoint, console))
        return MOUNT_FAILED;
    std::string whole;
    std::string mountpoint;
    if (!destination_path(folder, whole) || !destination_path(request.mountpoint, mountpoint)) {
        warn_cannot_mount(console, request.mountpoint, error_text(errno).c_str());
        return MOUNT_FAILED;
    }
    // The mount would show itself, or hide the folder it shows.
    if (path_within(mountpoint, whole) || path_within(whole, mountpoint)) {
        warn_cannot_mount(console, request.mountpoint,
                          path_within(mountpoint, whole) ? "it is inside the folder mounted"
                                                         : "the folder mounted is inside it");
        return MOUNT_FAILED;
    }
    const PAIR_SCAN scan = find_pairs(whole, true);
    if (scan.error != 0) {
        console_warn(console, "Can't read the folder %s: %s.\n", console_path(folder).c_str(),
                     error_text(scan.error).c_str());
        return MOUNT_FAILED;
    }
    for (const std::string &lone : scan.lone_indexes)
        console_warn(console, "%s has no data file, left out.\n",
                     console_path(found_path(folder, lone)).c_str());
    for (const UNLISTED_FOLDER &unlisted : scan.unlisted)
        console_warn(console, "Can't read the folder %s: %s, left out.\n",
                     console_path(found_path(folder, unlisted.path)).c_str(),
                     error_text(unlisted.error).c_str());
    MOUNT_TREE tree;
    start_tree(tree, request, console);
    // Each pair analysed holds its data file open: beyond the limit's
    // bound, idle ones are closed.
    const std::uint64_t files = raise_open_file_limit();
    if (files > 0 && files != UINT64_MAX)
        tree.open_pairs =
            static_cast<std::size_t>(files > 2 * FILES_KEPT ? files - FILES_KEPT : files / 2);
    (void)add_folder_node(tree, whole, request.mountpoint);
    console_print(console, "Mounting %zu pairs on %s.\n", scan.pairs.size(),
                  console_path(request.mountpoint).c_str());
    return serve_mount(tree, request, console);
}

// True when operand names a folder that no pair has the name of: a pair
// of that name is mounted as a pair.
bool names_folder_of_pairs(const std::string &operand)
{
    if (path_kind(operand) != PATH_KIND::DIRECTORY)
        return false;
    std::string path = operand;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const std::string name = final_path_component(path);
    const PAIR_SCAN beside = find_pairs(folder_named(folder_of_path(path)), false);
    return std::ranges::none_of(beside.pairs,
                                [&](const FOUND_PAIR &pair) { return pair.base_name == name; });
}

// What the command line asks for, besides what the front acts on.
struct COMMAND {
    bool foreground = false;
    bool merge = false;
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
    case OPTION_MERGE:
        command.merge = true;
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
    if (operands.size() < 2 || (operands.size() > 2 && !command.merge))
        return refuse_command(
            PAIRMOUNT, operands.size() < 2 ? "Not enough parameters.\n" : "Too many parameters.\n",
            console);
    const MOUNT_REQUEST request = {operands.back(), command.foreground, command.mount_options};
    if (command.merge)
        return mount_merged({operands.begin(), operands.end() - 1}, request, console);
    if (names_folder_of_pairs(operands[0]))
        return mount_folder(operands[0], request, console);
    return mount_pair(operands[0], request, console);
}

} // namespace

int main(int argc, char **argv)
{
    return run_program(PAIRMOUNT, run, argc, argv);
}
