/*
 * Builds a new archive pair from a list of inputs. pack_pair takes the pair's lock, has the inputs
 * checked, then gives write_new_pair a callback that fills the data file and the index in one
 * pass, so records and bytes follow the same order. The target paths are worked out both before
 * and after the lock is taken, because taking it may finish an interrupted commit and so change
 * which files exist.
 */
#include "pack_run.h"

#include "pack_inputs.h"
#include "pair_commit.h"
#include "stored_records.h"

#include "byte_copy.h"
#include "idx_format.h"
#include "member_names.h"
#include "pending_file.h"
#include "platform_files.h"
#include "platform_paths.h"
#include "quillmar_common.h"

#include <cstdio>
#include <unordered_map>

namespace
{

// The casts to 32 bits lose nothing only because plan_members has already refused inputs that
// would pass the index's 32-bit offsets, so members must be planned first.
void append_record(std::string &index, const PACK_MEMBER &member, std::uint64_t offset)
{
    unsigned char record[IDX_RECORD_SIZE];
    encode_idx_record(record, member.name, static_cast<std::uint32_t>(offset),
                      static_cast<std::uint32_t>(member.size));
    // The length is given because a record can hold zero bytes, where appending it as a C string
    // would stop.
    index.append(reinterpret_cast<const char *>(record), sizeof record);
}

// Streams every member into wad and builds the index records.  Result:
// false after the message when a member cannot be read or wad written.
bool pack_members(const std::vector<PACK_MEMBER> &members, PENDING_FILE &wad,
                  const std::string &wad_path, std::string &index, CONSOLE &console)
{
    std::vector<unsigned char> chunk;
    // The data file is new, so offsets start at 0: members of 10, 0 and 5 bytes get offsets 0, 10
    // and 10.
    std::uint64_t offset = 0;
    for (const PACK_MEMBER &member : members) {
        const std::string shown_name = console_name(member.output_name);
        console_print(console, "Packing file %13s, size %7lu ...\n", shown_name.c_str(),
                      static_cast<unsigned long>(member.size));
        if (!copy_input(member, wad.fd, wad_path, chunk, console,
                        counting_copy_steps(console.progress)))
            return false;
        // Only after the copy: it succeeds only while the file is as it was when checked, so
        // member.size is what was really written.
        append_record(index, member, offset);
        offset += member.size;
        // No bytes here, just one member: the copy's steps have counted the bytes.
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
    // With only game.idx there, base name game gives game.idx; with neither, game.IDX; with both,
    // the upper-case one wins.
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
    target.directory = folder_of_path(base_name);
    // Taken from the paths just settled, so that plan_members can refuse an input that is itself a
    // file of the older pair.
    identity_of_name(target.idx_path, target.older.idx);
    identity_of_name(target.wad_path, target.older.wad);
    return target;
}

bool pair_file_writable(const std::string &path, CONSOLE &console)
{
    std::string reason;
    switch (name_kind(path)) {
    case NAME_KIND::MISSING:
    case NAME_KIND::REGULAR:
        return true;
    case NAME_KIND::DIRECTORY:
        reason = "it is a directory";
        break;
    case NAME_KIND::LINK: {
        std::string destination;
        reason = destination_path(path, destination)
                     ? "it is a symbolic link, which is never written through; write the pair "
                       "it leads to, " +
                           console_path(destination)
                     : "it is a symbolic link to nothing";
        break;
    }
    case NAME_KIND::DEVICE:
    case NAME_KIND::OTHER:
        reason = NOT_REGULAR_FILE;
        break;
    }
    console_failure(console, file_failure(FILE_STEP::WRITE, path, reason));
    return false;
}

bool take_pair_target(const std::string &base_name, PAIR_LOCK &lock, PAIR_TARGET &target,
                      CONSOLE &console)
{
    target = pair_target(base_name);
    // The lock comes last, so a target that is refused is never locked.
    if (!pair_file_writable(target.idx_path, console) ||
        !pair_file_writable(target.wad_path, console) ||
        !take_pair(target.idx_path, "pack", base_name, lock, console))
        return false;
    // Once a commit that a crash cut short is finished.
    target = pair_target(base_name);
    return pair_file_writable(target.idx_path, console) &&
           pair_file_writable(target.wad_path, console);
}

int pack_pair(const std::string &base_name, const std::vector<PACK_SOURCE> &sources,
              NAME_CONVERTER *converter, PROGRESS_MODE progress, CONSOLE &console)
{
    PAIR_LOCK lock;
    PAIR_TARGET target;
    if (!take_pair_target(base_name, lock, target, console))
        return PACK_FAILED;
    const std::string &idx_path = target.idx_path;
    const std::string &wad_path = target.wad_path;
    const std::string &directory = target.directory;
    std::vector<PACK_MEMBER> members;
    // Start length 0, as nothing precedes the members; an update passes the old data file's length
    // instead.
    if (!plan_members(sources, 0, target.older, converter, members, console))
        return PACK_FAILED;
    std::uint64_t total = 0;
    for (const PACK_MEMBER &member : members)
        total += member.size;
    progress_begin(console.progress, progress, members.size(), total);

    const auto write_data = [&](PENDING_FILE &wad, std::string &index) {
        return pack_members(members, wad, wad_path, index, console);
    };
    // No step is needed before the renames, hence nullptr: unlike compacting, packing holds no
    // older data file open.
    if (!write_new_pair(idx_path, wad_path, directory, write_data, nullptr, console))
        return PACK_FAILED;
    warn_of_large_index(members.size(), console);
    console_print(console, "Done, %zu files packed.\n", members.size());
    return PACK_DONE;
}
