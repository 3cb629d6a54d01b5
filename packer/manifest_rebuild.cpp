#include "manifest_rebuild.h"

#include "byte_copy.h"
#include "content_hash.h"
#include "idx_format.h"
#include "manifest_format.h"
#include "member_names.h"
#include "pack_inputs.h"
#include "pack_run.h"
#include "pair_commit.h"
#include "pending_file.h"
#include "platform_files.h"
#include "platform_paths.h"
#include "stored_records.h"
#include "utf8.h"

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace
{

// One file beside the manifest as the rebuild places it.
struct PLACED_FILE {
    std::string path;
    std::uint64_t size = 0;
    std::uint64_t offset = 0; // in the new data file
    INPUT_STATE seen;         // when its checksums were read
};

// A record's offset and size as the new index stores them.
struct STORED_PLACE {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    bool rewritten = false;            // not the manifest's
    RECORD_PIN pin = RECORD_PIN::NONE; // of a record rewritten, not changed
};

// What a rebuild writes.
struct REBUILD_PLAN {
    std::vector<PLACED_FILE> gaps;
    std::vector<PLACED_FILE> members; // by record; a dropped record's is empty
    std::vector<bool> changed;        // by record
    std::vector<STORED_PLACE> stored; // by record
    std::size_t changed_count = 0;
    std::uint64_t wad_length = 0;
};

std::string hashes_text(const CONTENT_HASHES &hashes)
{
    return "CRC32 " + crc32_text(hashes.crc32) + ", SHA-1 " + sha1_text(hashes.sha1);
}

// True when the open file fd, path, is no file of the pair being
// replaced, which the rebuild would destroy while it reads it.
bool outside_pair(int fd, const std::string &path, const ARCHIVE_IDENTITY &older, CONSOLE &console)
{
    FILE_IDENTITY identity;
    if (identity_of_fd(fd, identity) && is_archive_file(identity, older)) {
        console_warn(console, "File %s is part of the archive being written.\n",
                     console_path(path).c_str());
        return false;
    }
    return true;
}

} // namespace

bool read_manifest(const std::string &path, const ARCHIVE_IDENTITY &older, MANIFEST &manifest,
                   CONSOLE &console)
{
    INPUT_FILE input;
    INPUT_STATE state;
    if (!open_input(path, INPUT_LINKS::FOLLOWED, input, state, console) ||
        !outside_pair(input.fd, path, older, console))
        return false;
    std::string text;
    std::vector<unsigned char> chunk(COPY_CHUNK_SIZE);
    std::uint64_t offset = 0;
    for (;;) {
        const long long got = read_at(input.fd, chunk.data(), chunk.size(), offset);
        if (got < 0) {
            console_failure(console, file_failure(FILE_STEP::READ, path, errno));
            return false;
        }
        if (got == 0)
            break;
        text.append(reinterpret_cast<const char *>(chunk.data()), static_cast<std::size_t>(got));
        offset += static_cast<std::uint64_t>(got);
    }
    std::string error;
    if (!parse_manifest(text, manifest, error)) {
        console_failure(console, file_failure(FILE_STEP::READ_MANIFEST, path, error));
        return false;
    }
    return true;
}

namespace
{

// The path in folder of the file that the manifest names file (see
// manifest_format.h): the first of its readings that names something, or
// the first.  A file that is UTF-8 is read as itself, then as the path of
// a member named file: on Windows its bytes read in the ANSI code page,
// with converter in its code page.  Earlier manifests of the Windows build
// spelled names in the code page, where a name can be UTF-8 too ("\xC3\xA9"
// is "Ã©" in 1252, and runs of half-width katakana of 932 can be).  A file
// that is not UTF-8 is read as a member's name first, and with converter
// then as the bytes it is (as pairrip wrote it without --name-charset).
std::string path_of_manifest_file(const std::string &folder, const std::string &file,
                                  NAME_CONVERTER *converter)
{
    std::string converted;
    const std::string as_member = folder + (!converter ? path_of_member_name(file)
                                            : convert_name(*converter, file, converted) ? converted
                                                                                        : file);
    const std::string as_bytes = folder + file;
    std::vector<std::string> readings;
    if (is_utf8(file))
        readings = {as_bytes, as_member};
    else if (converter)
        readings = {as_member, as_bytes};
    else
        readings = {as_member};
    FILE_IDENTITY identity;
    for (const std::string &reading : readings) {
        if (identity_of_name(reading, identity))
            return reading;
    }
    return readings.front();
}

// Opens the file of file.path, when it is a regular file and no file of
// older, never through a symbolic link, and reads its size, its state and
// its checksums, counting the bytes read in progress.  Result: false after
// the message.
bool hash_input(PLACED_FILE &file, const ARCHIVE_IDENTITY &older, CONTENT_HASHES &hashes,
                std::vector<unsigned char> &chunk, PROGRESS &progress, CONSOLE &console)
{
    INPUT_FILE input;
    if (!open_input(file.path, INPUT_LINKS::REFUSED, input, file.seen, console) ||
        !outside_pair(input.fd, file.path, older, console))
        return false;
    file.size = file.seen.version.length;
    return check_input_read(
        hash_file_range(input.fd, 0, file.size, chunk, hashes, counting_copy_steps(progress)),
        input, file.path, file.seen, "", console);
}

// A data file that grew would give more bytes to a record that was cut
// at its end, and bytes to one that started past it: such records are
// pinned (see pin_record), so that every member keeps its bytes and no new
// one appears.  Result: false after the message when a record cannot stay
// past the end.
bool keep_records_in_place(const MANIFEST &manifest, REBUILD_PLAN &plan, CONSOLE &console)
{
    for (std::size_t i = 0; i < manifest.records.size(); ++i) {
        const MANIFEST_RECORD &record = manifest.records[i];
        STORED_PLACE &stored = plan.stored[i];
        if (stored.rewritten)
            continue;
        const RECORD_SEEN seen{record.offset, record.size, record.dropped, record.truncated,
                               static_cast<std::uint32_t>(record.bytes)};
        STORED_PLACE pinned;
        pinned.pin = pin_record(seen, plan.wad_length, pinned.offset, pinned.size);
        if (pinned.pin == RECORD_PIN::NONE)
            continue;
        if (pinned.pin == RECORD_PIN::DROPPED && plan.wad_length >= IDX_MAX_OFFSET) {
            console_warn(console,
                         "Record %zu can't stay past the end of a data file of 4 GiB - 1 "
                         "bytes.\n",
                         i);
            return false;
        }
        pinned.rewritten = true;
        stored = pinned;
    }
    return true;
}

// Checks every gap file and member file, and places them.  Result: false
// after the message.
bool plan_rebuild(const MANIFEST &manifest, const std::string &folder,
                  const ARCHIVE_IDENTITY &older, NAME_CONVERTER *converter, REBUILD_PLAN &plan,
                  PROGRESS &progress, CONSOLE &console)
{
    std::vector<unsigned char> chunk;
    for (const MANIFEST_GAP &gap : manifest.gaps) {
        PLACED_FILE placed{path_of_manifest_file(folder, gap.file, converter), 0, gap.offset, {}};
        CONTENT_HASHES hashes;
        if (!hash_input(placed, older, hashes, chunk, progress, console))
            return false;
        if (placed.size != gap.length || hashes != gap.hashes) {
            console_warn(console, "Gap file %s is not the one of the manifest: %s.\n",
                         console_path(placed.path).c_str(),
                         placed.size != gap.length ? "its size differs" : "its checksums differ");
            return false;
        }
        progress_advance(progress, 0, 1);
        plan.gaps.push_back(std::move(placed));
    }
    plan.wad_length = manifest.data.length;
    for (const MANIFEST_RECORD &record : manifest.records) {
        PLACED_FILE placed{"", 0, record.offset, {}};
        bool changed = false;
        if (!record.dropped) {
            placed.path = path_of_manifest_file(folder, record.file, converter);
            CONTENT_HASHES hashes;
            if (!hash_input(placed, older, hashes, chunk, progress, console))
                return false;
            changed = placed.size != record.bytes || hashes != record.hashes;
            progress_advance(progress, 0, 1);
        }
        if (changed) {
            // After the original data, as pairpack adds members.
            placed.offset = plan.wad_length;
            if (placed.size > IDX_MAX_OFFSET - std::min(placed.offset, IDX_MAX_OFFSET)) {
                warn_past_data_limit(console, placed.path);
                return false;
            }
            plan.wad_length += placed.size;
            ++plan.changed_count;
        }
        plan.changed.push_back(changed);
        plan.stored.push_back({changed ? static_cast<std::uint32_t>(placed.offset) : record.offset,
                               changed ? static_cast<std::uint32_t>(placed.size) : record.size,
                               changed});
        plan.members.push_back(std::move(placed));
    }
    return plan.changed_count == 0 || keep_records_in_place(manifest, plan, console);
}

// The new index: the records as stored, a rewritten one's with its new
// place and size, then a partial last record's bytes as they were.
std::string rebuilt_index(const MANIFEST &manifest, const REBUILD_PLAN &plan)
{
    std::string index;
    const std::size_t whole = whole_record_count(manifest);
    for (std::size_t i = 0; i < manifest.records.size(); ++i) {
        if (i == whole && !plan.stored[i].rewritten)
            break;
        unsigned char bytes[IDX_RECORD_SIZE];
        encode_idx_record(bytes, manifest.records[i].name_field, plan.stored[i].offset,
                          plan.stored[i].size);
        index.append(reinterpret_cast<const char *>(bytes), sizeof bytes);
    }
    // A partial record that was rewritten is a whole one now.
    if (manifest.records.size() == whole || !plan.stored.back().rewritten)
        index += manifest.tail;
    return index;
}

// Writes file's bytes at its offset of out_fd (none for a dropped record,
// which has no file), counting them in progress.  Result: false after the
// message.
bool place_file(const PLACED_FILE &file, int out_fd, const std::string &out_path,
                std::vector<unsigned char> &chunk, PROGRESS &progress, CONSOLE &console)
{
    if (file.path.empty())
        return true;
    if (!seek_file(out_fd, file.offset)) {
        console_failure(console, file_failure(FILE_STEP::WRITE, out_path, errno));
        return false;
    }
    return copy_input({file.path, "", "", true, file.size, file.seen, INPUT_LINKS::REFUSED}, out_fd,
                      out_path, chunk, console, counting_copy_steps(progress));
}

// Writes the data file's bytes into wad, and reads them back for their
// checksums.  Result: false after the message.
bool write_data(const REBUILD_PLAN &plan, PENDING_FILE &wad, const std::string &wad_path,
                CONTENT_HASHES &hashes, PROGRESS &progress, CONSOLE &console)
{
    std::vector<unsigned char> chunk;
    // The bytes of a changed member's old place that nothing else holds
    // stay zeros.
    if (!set_file_length(wad.fd, plan.wad_length)) {
        console_failure(console, file_failure(FILE_STEP::WRITE, wad_path, errno));
        return false;
    }
    bool written = true;
    for (const PLACED_FILE &gap : plan.gaps) {
        written = written && place_file(gap, wad.fd, wad_path, chunk, progress, console);
        progress_advance(progress, 0, 1);
    }
    for (const PLACED_FILE &member : plan.members) {
        written = written && place_file(member, wad.fd, wad_path, chunk, progress, console);
        progress_advance(progress, 0, member.path.empty() ? 0 : 1);
    }
    if (!written)
        return false;
    if (!flush_to_disk(wad.fd) ||
        hash_file_range(wad.fd, 0, plan.wad_length, chunk, hashes) != COPY_RESULT::COPIED) {
        console_failure(console, file_failure(FILE_STEP::WRITE, wad_path, errno));
        return false;
    }
    return true;
}

// Says how a rebuilt file compares with the manifest.  Result: false when
// it should be the manifest's and is not.
bool report_file(const char *kind, const std::string &path, const CONTENT_HASHES &rebuilt,
                 const MANIFEST_SUMMARY &expected, std::uint64_t length, std::size_t changed_count,
                 CONSOLE &console)
{
    const bool same = rebuilt == expected.hashes && length == expected.length;
    if (same) {
        console_print(console, "%s %s: %s, as in the manifest.\n", kind, console_path(path).c_str(),
                      hashes_text(rebuilt).c_str());
        return true;
    }
    if (changed_count == 0) {
        console_warn(console,
                     "The rebuilt %s %s does not match the manifest: %s where it has %s.\n", kind,
                     console_path(path).c_str(), hashes_text(rebuilt).c_str(),
                     hashes_text(expected.hashes).c_str());
        return false;
    }
    console_print(console, "%s %s: %s, the manifest has %s.\n", kind, console_path(path).c_str(),
                  hashes_text(rebuilt).c_str(), hashes_text(expected.hashes).c_str());
    return true;
}

void report_changes(const MANIFEST &manifest, const REBUILD_PLAN &plan, CONSOLE &console)
{
    for (std::size_t i = 0; i < manifest.records.size(); ++i) {
        const STORED_PLACE &stored = plan.stored[i];
        if (plan.changed[i])
            console_print(console, "Member %zu (%s) changed: now at offset %llu, size %llu.\n", i,
                          console_path(final_path_component(plan.members[i].path)).c_str(),
                          static_cast<unsigned long long>(stored.offset),
                          static_cast<unsigned long long>(stored.size));
        else
            report_pin(i, stored.pin, stored.size, console);
    }
}

} // namespace

int rebuild_pair(const std::string &manifest_path, const std::string &base_name,
                 NAME_CONVERTER *converter, PROGRESS_MODE progress, CONSOLE &console)
{
    // The pair being replaced: none of its files may be read into the new one.
    PAIR_LOCK lock;
    PAIR_TARGET target;
    if (!take_pair_target(base_name, lock, target, console))
        return PACK_FAILED;
    const std::string &idx_path = target.idx_path;
    const std::string &wad_path = target.wad_path;
    const ARCHIVE_IDENTITY &older = target.older;
    MANIFEST manifest;
    if (!read_manifest(manifest_path, older, manifest, console))
        return PACK_FAILED;
    const std::string folder = folder_of_path(manifest_path);
    std::uint64_t total = 0;
    std::size_t files = manifest.gaps.size();
    for (const MANIFEST_GAP &gap : manifest.gaps)
        total += gap.length;
    for (const MANIFEST_RECORD &record : manifest.records) {
        total += record.bytes;
        files += record.dropped ? 0 : 1;
    }
    // Each file is read twice: for its checksums, then into the data file.
    progress_begin(console.progress, progress, 2 * files, 2 * total);
    REBUILD_PLAN plan;
    if (!plan_rebuild(manifest, folder, older, converter, plan, console.progress, console))
        return PACK_FAILED;

    CONTENT_HASHES wad_hashes;
    const auto write_wad = [&](PENDING_FILE &wad, std::string &index) {
        if (!write_data(plan, wad, wad_path, wad_hashes, console.progress, console))
            return false;
        progress_erase(console.progress);
        index = rebuilt_index(manifest, plan);
        return true;
    };
    const auto check = [&](const std::string &index) {
        report_changes(manifest, plan, console);
        return report_file("Index", idx_path, content_hashes_of(index), manifest.index,
                           index.size(), plan.changed_count, console) &&
               report_file("Data file", wad_path, wad_hashes, manifest.data, plan.wad_length,
                           plan.changed_count, console);
    };
    if (!write_new_pair(idx_path, wad_path, target.directory, write_wad, check, console))
        return PACK_FAILED;
    warn_of_large_index(whole_record_count(manifest), console);
    console_print(console, "Done, %zu records and %zu gaps rebuilt, %zu members changed.\n",
                  manifest.records.size(), manifest.gaps.size(), plan.changed_count);
    return PACK_DONE;
}
