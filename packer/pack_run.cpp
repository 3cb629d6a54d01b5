#include "pack_run.h"

#include "pack_inputs.h"
#include "pair_commit.h"

#include "byte_copy.h"
#include "idx_format.h"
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
        if (!copy_input(member, wad.fd, wad_path, chunk, console,
                        counting_copy_steps(console.progress)))
            return false;
        append_record(index, member, offset);
        offset += member.size;
        progress_advance(console.progress, 0, 1);
    }
    progress_erase(console.progress);
    return true;
}

// base_name + lower when only that exists, else base_name + upper, as the
// folder spells it.  Another base name in another letter case is another
// pair: only the suffix keeps its case.
std::string pair_file_path(const std::string &base_name, const char *upper, const char *lower)
{
    const PATH_KIND upper_kind = path_kind(base_name + upper);
    if (upper_kind == PATH_KIND::MISSING && path_kind(base_name + lower) != PATH_KIND::MISSING)
        return name_on_disk(base_name + lower);
    return upper_kind == PATH_KIND::MISSING ? base_name + upper : name_on_disk(base_name + upper);
}

} // namespace

PAIR_TARGET pair_target(const std::string &base_name)
{
    PAIR_TARGET target;
    target.idx_path = pair_file_path(base_name, ".IDX", ".idx");
    target.wad_path = pair_file_path(base_name, ".WAD", ".wad");
    target.directory =
        base_name.substr(0, base_name.size() - final_path_component(base_name).size());
    identity_of_name(target.idx_path, target.older.idx);
    identity_of_name(target.wad_path, target.older.wad);
    return target;
}

bool take_pair_target(const std::string &base_name, PAIR_LOCK &lock, PAIR_TARGET &target,
                      CONSOLE &console)
{
    if (!take_pair(pair_target(base_name).idx_path, "pack", base_name, lock, console))
        return false;
    target = pair_target(base_name);
    return true;
}

bool finish_pair_files(PENDING_FILE &idx, const std::string &idx_path, const std::string &index,
                       PENDING_FILE &wad, const std::string &wad_path, CONSOLE &console)
{
    const bool idx_complete =
        write_all_bytes(idx.fd, reinterpret_cast<const unsigned char *>(index.data()),
                        index.size()) &&
        flush_to_disk(idx.fd) && pending_file_close(idx);
    if (!idx_complete) {
        console_warn(console, "Can't write file %s: %s.\n", shown(idx_path).c_str(),
                     error_text(errno).c_str());
        return false;
    }
    if (!flush_to_disk(wad.fd) || !pending_file_close(wad)) {
        console_warn(console, "Can't write file %s: %s.\n", shown(wad_path).c_str(),
                     error_text(errno).c_str());
        return false;
    }
    return true;
}

int pack_pair(const std::string &base_name, const std::vector<std::string> &paths,
              PROGRESS_MODE progress, CONSOLE &console)
{
    PAIR_LOCK lock;
    PAIR_TARGET target;
    if (!take_pair_target(base_name, lock, target, console))
        return PACK_FAILED;
    const std::string &idx_path = target.idx_path;
    const std::string &wad_path = target.wad_path;
    const std::string &directory = target.directory;
    std::vector<PACK_MEMBER> members;
    if (!plan_members(paths, 0, target.older, members, console))
        return PACK_FAILED;
    std::uint64_t total = 0;
    for (const PACK_MEMBER &member : members)
        total += member.size;
    progress_begin(console.progress, progress, members.size(), total);

    if (!check_output(idx_path, console) || !check_output(wad_path, console))
        return PACK_FAILED;
    PENDING_FILE idx;
    PENDING_FILE wad;
    const std::string prefix = pair_temporary_prefix(idx_path);
    const bool idx_made = pending_file_create_temporary(idx, directory, prefix);
    if (!idx_made || !pending_file_create_temporary(wad, directory, prefix)) {
        console_warn(console, "Can\'t write file %s: %s.\n",
                     shown(idx_made ? wad_path : idx_path).c_str(), error_text(errno).c_str());
        return PACK_FAILED;
    }

    std::string index;
    if (!pack_members(members, wad, wad_path, index, console))
        return PACK_FAILED;
    if (!finish_pair_files(idx, idx_path, index, wad, wad_path, console) ||
        !commit_pair(idx, idx_path, wad, wad_path, directory, console))
        return PACK_FAILED;
    warn_of_large_index(members.size(), console);
    console_print(console, "Done, %zu files packed.\n", members.size());
    return PACK_DONE;
}
