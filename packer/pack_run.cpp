#include "pack_run.h"

#include "byte_copy.h"
#include "idx_format.h"
#include "interrupt_cleanup.h"
#include "member_names.h"
#include "pending_file.h"
#include "platform.h"
#include "quillmar_common.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// A path as console text shows it.
std::string shown(const std::string &path)
{
    return console_name(shown_path(path));
}

struct PACK_MEMBER {
    std::string path;
    std::string name;      // as the index stores it
    bool storable = false; // false: the index's code page has no such name
    std::uint64_t size = 0;
};

// An open input file, closed with its owner.
struct INPUT_FILE {
    int fd = -1;

    INPUT_FILE() = default;
    INPUT_FILE(const INPUT_FILE &) = delete;
    INPUT_FILE &operator=(const INPUT_FILE &) = delete;
    ~INPUT_FILE()
    {
        if (fd >= 0)
            close(fd);
    }
};

// Opens path for reading and takes its size.  Result: false, after the
// message, when it is not a regular file that can be read.
bool open_input(const std::string &path, INPUT_FILE &input, std::uint64_t &size, CONSOLE &console)
{
    const std::string shown_input = shown(path);
    input.fd = open_path(path, INPUT_OPEN_FLAGS);
    if (input.fd < 0) {
        const int open_error = errno;
        // Windows refuses to open a directory at all: say what it is.
        const PATH_KIND kind = path_kind(path);
        if (kind == PATH_KIND::DIRECTORY || kind == PATH_KIND::OTHER)
            console_warn(console, "Can't read file %s: not a regular file.\n", shown_input.c_str());
        else
            console_warn(console, "Can't read file %s: %s.\n", shown_input.c_str(),
                         std::strerror(open_error));
        return false;
    }
    struct stat info = {};
    if (fstat(input.fd, &info) != 0) {
        console_warn(console, "Can't read file %s: %s.\n", shown_input.c_str(),
                     std::strerror(errno));
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        console_warn(console, "Can't read file %s: not a regular file.\n", shown_input.c_str());
        return false;
    }
    size = static_cast<std::uint64_t>(info.st_size);
    return true;
}

// Result: false, after the message, when name cannot be a member's name.
// path_of_name maps the key (see member_name_key) of every earlier name to
// its path.
bool check_member_name(const PACK_MEMBER &member,
                       const std::unordered_map<std::string, std::string> &path_of_name,
                       CONSOLE &console)
{
    const std::string shown_member = shown(member.path);
    const std::string shown_name = console_name(member.name);
    if (member.name.empty()) {
        console_warn(console, "File name of %s is empty.\n", shown_member.c_str());
        return false;
    }
    if (member.name.size() > IDX_NAME_SIZE) {
        console_warn(console, "File name %s of %s is longer than 12 bytes.\n", shown_name.c_str(),
                     shown_member.c_str());
        return false;
    }
    if (!member.storable || !member_name_usable(member.name)) {
        console_warn(console, "File name %s of %s is not a valid file name.\n", shown_name.c_str(),
                     shown_member.c_str());
        return false;
    }
    const auto earlier = path_of_name.find(member_name_key(member.name));
    if (earlier != path_of_name.end()) {
        console_warn(console, "File name %s of %s is already used by %s.\n", shown_name.c_str(),
                     shown_member.c_str(), shown(earlier->second).c_str());
        return false;
    }
    return true;
}

// Checks every file before anything is written.  Result: false after the
// message for the first problem.
bool plan_members(const std::vector<std::string> &paths, std::vector<PACK_MEMBER> &members,
                  CONSOLE &console)
{
    std::unordered_map<std::string, std::string> path_of_name;
    std::uint64_t wad_length = 0;
    for (const std::string &path : paths) {
        PACK_MEMBER member{path, "", false, 0};
        member.storable = member_name_of_component(final_path_component(path), member.name);
        INPUT_FILE input;
        if (!check_member_name(member, path_of_name, console) ||
            !open_input(path, input, member.size, console))
            return false;
        wad_length += member.size;
        if (wad_length > IDX_MAX_OFFSET) {
            console_warn(console, "File %s would take the data file past 4 GiB - 1 bytes.\n",
                         shown(path).c_str());
            return false;
        }
        path_of_name.emplace(member_name_key(member.name), path);
        members.push_back(std::move(member));
    }
    return true;
}

// A directory of an output's name would stop its rename after the other
// file was already replaced, leaving a pair that does not belong together:
// refuse before writing.  Result: false after the message.
bool check_output(const std::string &path, CONSOLE &console)
{
    if (path_kind(path) == PATH_KIND::DIRECTORY) {
        console_warn(console, "Can't write file %s: it is a directory.\n", shown(path).c_str());
        return false;
    }
    return true;
}

void append_record(std::string &index, const PACK_MEMBER &member, std::uint64_t offset)
{
    unsigned char record[IDX_RECORD_SIZE];
    encode_idx_record(record, member.name, static_cast<std::uint32_t>(offset),
                      static_cast<std::uint32_t>(member.size));
    index.append(reinterpret_cast<const char *>(record), sizeof record);
}

// Streams every member into wad and builds the index records.  Result:
// false after the message when a member cannot be read or wad written.
bool pack_members(const std::vector<PACK_MEMBER> &members, PENDING_FILE &wad,
                  const std::string &wad_path, std::string &index, CONSOLE &console)
{
    std::vector<unsigned char> chunk;
    std::uint64_t offset = 0;
    for (const PACK_MEMBER &member : members) {
        const std::string shown_name = console_name(member.name);
        console_print(console, "Packing file %13s, size %7lu ...\n", shown_name.c_str(),
                      static_cast<unsigned long>(member.size));
        INPUT_FILE input;
        std::uint64_t size = 0;
        if (!open_input(member.path, input, size, console))
            return false;
        switch (copy_bytes(input.fd, 0, member.size, wad.fd, chunk)) {
        case COPY_RESULT::COPIED:
            break;
        case COPY_RESULT::READ_FAILED:
            console_warn(console, "Can't read file %s: %s.\n", shown(member.path).c_str(),
                         std::strerror(errno));
            return false;
        case COPY_RESULT::READ_ENDED:
            console_warn(console, "Can't read file %s: it ended early.\n",
                         shown(member.path).c_str());
            return false;
        case COPY_RESULT::WRITE_FAILED:
            console_warn(console, "Can\'t write file %s: %s.\n", shown(wad_path).c_str(),
                         std::strerror(errno));
            return false;
        }
        append_record(index, member, offset);
        offset += member.size;
        progress_advance(console.progress, member.size, 1);
    }
    progress_erase(console.progress);
    return true;
}

// Renames both finished files, in directory, into place.  Result: false
// after the message; an older pair is then as it was.
bool commit_pair(PENDING_FILE &idx, const std::string &idx_path, PENDING_FILE &wad,
                 const std::string &wad_path, const std::string &directory, CONSOLE &console)
{
    // Both renames, or for an interrupt neither: never a new index beside
    // the old data file.
    const INTERRUPTS_BLOCKED blocked;
    // The older data file keeps a second name until the index has followed,
    // to be put back if it cannot.
    PENDING_FILE older_wad;
    const bool older_kept = pending_file_keep_older(older_wad, wad_path, directory);
    const bool had_older = older_kept || path_kind(wad_path) != PATH_KIND::MISSING;
    if (!pending_file_commit(wad, wad_path)) {
        console_warn(console, "Can\'t write file %s: %s.\n", shown(wad_path).c_str(),
                     std::strerror(errno));
        return false;
    }
    if (!pending_file_commit(idx, idx_path)) {
        console_warn(console, "Can\'t write file %s: %s.\n", shown(idx_path).c_str(),
                     std::strerror(errno));
        if (older_kept)
            pending_file_commit(older_wad, wad_path);
        else if (!had_older)
            remove_path(wad_path);
        return false;
    }
    return true;
}

} // namespace

int pack_pair(const std::string &base_name, const std::vector<std::string> &paths,
              PROGRESS_MODE progress, CONSOLE &console)
{
    std::vector<PACK_MEMBER> members;
    if (!plan_members(paths, members, console))
        return PACK_FAILED;
    std::uint64_t total = 0;
    for (const PACK_MEMBER &member : members)
        total += member.size;
    progress_begin(console.progress, progress, members.size(), total);

    // The temporary files go beside the pair, so that renaming them is
    // possible and replaces the pair in one step each.
    const std::string directory =
        base_name.substr(0, base_name.size() - final_path_component(base_name).size());
    const std::string idx_path = base_name + ".IDX";
    const std::string wad_path = base_name + ".WAD";
    if (!check_output(idx_path, console) || !check_output(wad_path, console))
        return PACK_FAILED;
    PENDING_FILE idx;
    PENDING_FILE wad;
    if (!pending_file_create_temporary(idx, directory) ||
        !pending_file_create_temporary(wad, directory)) {
        console_warn(console, "Can\'t write file %s: %s.\n", shown(idx_path).c_str(),
                     std::strerror(errno));
        return PACK_FAILED;
    }

    std::string index;
    if (!pack_members(members, wad, wad_path, index, console))
        return PACK_FAILED;
    const bool idx_complete =
        write_all_bytes(idx.fd, reinterpret_cast<const unsigned char *>(index.data()),
                        index.size()) &&
        pending_file_close(idx);
    if (!idx_complete) {
        console_warn(console, "Can\'t write file %s: %s.\n", shown(idx_path).c_str(),
                     std::strerror(errno));
        return PACK_FAILED;
    }
    if (!pending_file_close(wad)) {
        console_warn(console, "Can\'t write file %s: %s.\n", shown(wad_path).c_str(),
                     std::strerror(errno));
        return PACK_FAILED;
    }
    if (!commit_pair(idx, idx_path, wad, wad_path, directory, console))
        return PACK_FAILED;
    console_print(console, "Done, %zu files packed.\n", members.size());
    return PACK_DONE;
}
