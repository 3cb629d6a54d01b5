// libpairrip through its C interface: the status of every call in each
// situation it meets, a command's report beside what the tool prints for
// the same work, and each record's warnings beside the analysis's own
// repairs.  The process runs with the fault library preloaded
// (see main), so that a case plants a fault for the length of one call.
#include "archive_builder.h"
#include "byte_copy.h"
#include "console.h"
#include "idx_analysis.h"
#include "member_table.h"
#include "quillmar_common.h"
#include "test_support.h"

#include "pairrip/pairrip.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

// The fault library's settings (NAME=VALUE, see fault_shim.cpp) in this
// process's environment for as long as it lives.
struct PLANTED_FAULTS {
    // The names set so far, kept so that the destructor can unset the same ones. The values need
    // no keeping, since nothing reads them back from here.
    std::vector<std::string> names;

    // Splits each setting at its first equals sign and puts it in the environment, replacing a
    // value already there. Each setting must hold an equals sign. Settings are taken in order, so
    // of two with the same name the later one stands.
    explicit PLANTED_FAULTS(const std::vector<std::string> &settings)
    {
        for (const std::string &setting : settings) {
            // For PAIRRIP_FAULT_NO_SPACE_AT=1 the sign is at index 25: the name is the 25
            // characters before it and the value, "1", starts at index 26.
            const std::size_t equals = setting.find('=');
            names.push_back(setting.substr(0, equals));
            setenv(names.back().c_str(), setting.substr(equals + 1).c_str(), 1);
        }
    }
    // Not copyable: a copy's destructor would unset the variables while the first object still
    // counts on them.
    PLANTED_FAULTS(const PLANTED_FAULTS &) = delete;
    PLANTED_FAULTS &operator=(const PLANTED_FAULTS &) = delete;
    // Unsets the names and does not put back an earlier value. Two of these alive at once must
    // therefore not share a name, or the inner one's end also ends the outer one's fault.
    ~PLANTED_FAULTS()
    {
        for (const std::string &name : names)
            unsetenv(name.c_str());
    }
};

// Reads of the index failing from its second record on, of the data file
// from its start; every file written failing past its first byte.
const std::vector<std::string> INDEX_READ_FAILS = reads_failing_at("P.IDX", 20);
const std::vector<std::string> DATA_READ_FAILS = reads_failing_at("P.WAD", 0);
// Planted around an extraction, this makes each member's file fail once it grows past one byte, so
// both members of P (4 and 8 bytes) meet it.
const std::vector<std::string> NO_SPACE = {"PAIRRIP_FAULT_NO_SPACE_AT=1"};
// The index removed as soon as it is renamed into place: a pair written
// that cannot be opened again.
const std::vector<std::string> GONE_ONCE_WRITTEN = {"PAIRRIP_FAULT_REMOVE_AFTER_RENAME_TO=P.IDX"};

// The damaged index: a record of each kind of repair, and records with two.
ARCHIVE_BUILDER damaged_pair()
{
    // The data is 8 bytes, and each offset and size below is chosen against that 8. Eight records
    // go in; records 4 and 6 start past the end and are dropped, which leaves six members,
    // numbered 0 to 5. The cases on D use these counts: record 8 and member 6 are the first ones
    // out of range.
    ARCHIVE_BUILDER archive;
    archive.wad = "abcdefgh";
    add_record(archive, "", 0, 2);        // no name
    add_record(archive, "A.TXT", 0, 1);   // kept
    add_record(archive, "A.TXT", 1, 1);   // a name taken
    add_record(archive, "A/B", 2, 1);     // no file name
    add_record(archive, "FAR", 1000, 1);  // starts past the end
    // Offset 6 lies within the 8 bytes but 6 + 100 = 106 does not, so the record stays a member
    // with only the 2 bytes that exist from there.
    add_record(archive, "CUT", 6, 100);   // runs past the end
    // Two things are wrong here, but the start at 2000 decides: there is no byte to keep, so the
    // record is dropped whatever its name.
    add_record(archive, "", 2000, 5);     // no name, and past the end
    // Both repairs apply to one record that stays: the name belongs to record 1 already, and of
    // the 100 bytes asked for only 3 exist from offset 5.
    add_record(archive, "A.TXT", 5, 100); // a name taken, and cut
    return archive;
}

// What every case starts from, in the current directory: the whole pair P,
// the damaged pair D, the pair C of a name in CP1252, files to pack (A.TXT,
// NEW.TXT, ONE.TXT, TWO.TXT), a file in a folder's place (AFILE), a
// manifest of P beside its members (out/P.manifest) and a file that is no
// manifest (BAD).
void make_scene()
{
    // Member 0 is A.TXT with 4 bytes and member 1 is B.TXT with 8. The cases on P address them by
    // these numbers, and index 2 is the first that names no member.
    ARCHIVE_BUILDER whole;
    add_member(whole, "A.TXT", "aaaa");
    add_member(whole, "B.TXT", "bbbbbbbb");
    write_archive(whole, "P");
    write_archive(damaged_pair(), "D");
    ARCHIVE_BUILDER named;
    // The hex escape ends at the dot, which is no hex digit, so the name holds the single byte C9,
    // an accented capital E in CP1252. It is not valid UTF-8 by itself, which gives the cases with
    // a code page something to convert.
    add_member(named, "CAF\xC9.TXT", "ok");
    write_archive(named, "C");
    // These 13 bytes differ in length from the 4 of A.TXT within P, so updating P with this file
    // changes the member's size as well as its bytes.
    write_bytes("A.TXT", "A, longer now");
    write_bytes("NEW.TXT", "new");
    write_bytes("ONE.TXT", "one");
    write_bytes("TWO.TXT", "two!");
    write_bytes("AFILE", "");
    write_bytes("BAD", "not a manifest\n");
    fs::create_directory("manifest");
    // The same bytes as P's members, so that a rebuild from the manifest beside them finds the
    // files it describes. Cases that need a mismatch change or remove one of them afterwards.
    write_bytes("manifest/A.TXT", "aaaa");
    write_bytes("manifest/B.TXT", "bbbbbbbb");
    // Empty at first: write_scene_manifest has the tool write the real text to this path. A test
    // that calls make_scene alone leaves it empty and must not read it as a manifest.
    write_bytes("manifest/P.manifest", "");
}

// The manifest of P, made by the tool in the scene's manifest folder.
void write_scene_manifest(const std::string &folder)
{
    // The tool runs in folder, so its relative paths meet the files make_scene wrote there. P must
    // be written before this, and the command works on P alone, leaving D and C out of the
    // manifest.
    const RUN_RESULT made =
        run_program(PAIRRIP_PROGRAM, {"-q", "-l", "--manifest=manifest/P.manifest", "P"}, folder);
    // A failed ASSERT returns from this function only, not from its caller. The case then goes on,
    // but the failure is recorded with what the tool printed.
    ASSERT_EQ(made.status, 0) << made.output << made.errors;
}

// Options with everything at zero except the size and the folder; a case then sets just the fields
// it is about. The folder's pointer is stored as it is, so the string has to outlive the options,
// which the literals passed here do.
pairrip_extract_options extract_options(const char *folder)
{
    // The braces zero every field, so pointers a case does not set are null and its flags are off,
    // never leftover stack bytes.
    pairrip_extract_options options{};
    // The size tells the library which fields the caller's struct has. The case with a size ending
    // before threads shows that a struct that is too short is refused.
    options.struct_size = sizeof options;
    options.folder = folder;
    return options;
}

// Opens base, runs call on the archive and closes it.  Result: call's, or
// open's status when it fails.
pairrip_status on_archive(const char *base,
                          const std::function<pairrip_status(pairrip_archive *)> &call)
{
    // Starts null so that the close below has a defined value whatever the opening does.
    pairrip_archive *archive = nullptr;
    const pairrip_status opened = pairrip_open(base, &archive, nullptr);
    const pairrip_status status = opened == PAIRRIP_OK ? call(archive) : opened;
    // Closed after a failed opening too, because a failed opening can still hand back an archive,
    // as on_unopened requires.
    pairrip_close(archive);
    return status;
}

// The faults are planted inside the callback, once the pair is open, and are gone before it is
// closed. A fault here therefore strikes the extraction's own reading and writing, never the
// opening.
pairrip_status extract_with(const char *base, const pairrip_extract_options &options,
                            const std::vector<std::string> &faults = {})
{
    return on_archive(base, [&](pairrip_archive *archive) {
        const PLANTED_FAULTS planted(faults);
        return pairrip_extract(archive, &options, nullptr);
    });
}

// Here the faults are planted before on_archive and cover the opening itself, unlike those of
// extract_with and read_status. The callback does nothing, so the result is the opening's status.
pairrip_status open_status(const char *base, const std::vector<std::string> &faults = {})
{
    const PLANTED_FAULTS planted(faults);
    return on_archive(base, [](pairrip_archive *) { return PAIRRIP_OK; });
}

// Asks for one record of D with a chosen struct_size, or with no record at all when fill is false,
// so that each argument can be wrong by itself. The record is zeroed first and only its size set.
pairrip_status record_status(std::size_t index, std::size_t struct_size, bool fill = true)
{
    return on_archive("D", [&](pairrip_archive *archive) {
        pairrip_record record{};
        record.struct_size = struct_size;
        return pairrip_get_record(archive, index, fill ? &record : nullptr);
    });
}

// Reads at most 16 bytes of a member of P, more than either member holds, so a valid call asks for
// more than there is and must still succeed. With buffer false the pointer is null while the
// capacity stays 16.
pairrip_status read_status(std::size_t index, std::uint64_t offset, bool buffer = true,
                           const std::vector<std::string> &faults = {})
{
    return on_archive("P", [&](pairrip_archive *archive) {
        const PLANTED_FAULTS planted(faults);
        char bytes[16];
        std::size_t count = 0;
        return pairrip_read(archive, index, offset, buffer ? bytes : nullptr, sizeof bytes, &count);
    });
}

// Removes the pair's files once it is open, then runs call.
pairrip_status once_gone(const std::function<pairrip_status(pairrip_archive *)> &call)
{
    // The removal comes after the opening has succeeded, so the archive is valid but the names
    // P.IDX and P.WAD no longer lead to files. This separates calls that open the pair again by
    // name from those that do not.
    return on_archive("P", [&](pairrip_archive *archive) {
        fs::remove("P.IDX");
        fs::remove("P.WAD");
        return call(archive);
    });
}

// Runs call on the archive of a pair that is not there, whose opening
// failed, and closes it.
pairrip_status on_unopened(const std::function<pairrip_status(pairrip_archive *)> &call)
{
    pairrip_archive *archive = nullptr;
    // Two things are needed before call may run: the opening fails with the status for a pair that
    // cannot be opened, and it still gives back an archive to call on.
    if (pairrip_open("NONE", &archive, nullptr) != PAIRRIP_ERROR_OPEN || !archive)
        return PAIRRIP_OK; // no case expects it
    const pairrip_status status = call(archive);
    pairrip_close(archive);
    return status;
}

// One row of a status table. The call and situation only label a failure, while run does the work
// and returns the status to compare. It takes no arguments and uses relative paths, so it must be
// run in a directory where the scene has been made.
struct STATUS_CASE {
    const char *call;
    const char *situation;
    pairrip_status expected;
    std::function<pairrip_status()> run;
};

// The arrays hold paths relative to the scene. Both have two entries, so the calls pass a count of
// 2, or 0 to test an empty list with a valid pointer.
const char *const TWO_FILES[] = {"ONE.TXT", "TWO.TXT"};
// The file that exists comes first, so a call gets past one good entry before it meets the one
// that is not there, and must still fail as a whole.
const char *const ONE_MISSING[] = {"ONE.TXT", "MISSING.TXT"};

// An entry of bytes in memory under name, and one of a file under name
// (NULL: the file's own).
pairrip_entry in_memory(const char *name, const std::string &bytes)
{
    // The entry only points at name and bytes, so both must live until the library has read them.
    // A temporary string written in the argument list of a call lasts until that call returns. The
    // length comes from strlen, so a name with a NUL inside cannot be made here; those cases write
    // the struct out by hand.
    return {name, std::strlen(name), nullptr, bytes.data(), bytes.size()};
}
pairrip_entry of_file(const char *name, const char *path)
{
    // A path with null bytes marks an entry read from disk. The test on name matters because
    // strlen of null is undefined; a null name goes with length 0 and stands for the file's own.
    return {name, name ? std::strlen(name) : 0, path, nullptr, 0};
}

// Packs under the base NEW, which the scene does not hold, so success means the pair was created
// rather than replaced. For an empty list the count is 0, whatever data() points to.
pairrip_status pack_entries(const std::vector<pairrip_entry> &entries,
                            const std::vector<std::string> &faults = {})
{
    const PLANTED_FAULTS planted(faults);
    return pairrip_pack_entries("NEW", entries.data(), entries.size(), nullptr);
}

// Updates P through an open archive and returns the update's status. The entries are read during
// the call, while the caller's vector and strings are still alive.
pairrip_status update_entries(const std::vector<pairrip_entry> &entries)
{
    return on_archive("P", [&](pairrip_archive *archive) {
        return pairrip_update_entries(archive, entries.data(), entries.size(), nullptr);
    });
}

// The analysis's text and the members' columns, asked for after the
// opening.
std::vector<STATUS_CASE> analysis_and_columns_cases()
{
    return {
        {"analysis_text", "a damaged index", PAIRRIP_OK,
         [] {
             return on_archive("D", [](pairrip_archive *archive) {
                 // Zeroed before the call, so that freeing it below is valid even if the call
                 // fails without filling it.
                 pairrip_report report{};
                 const pairrip_status status = pairrip_analysis_text(archive, &report);
                 pairrip_report_free(&report);
                 return status;
             });
         }},
        {"analysis_text", "an archive whose opening failed", PAIRRIP_ERROR_OPEN,
         [] {
             // The status is dropped because the failure is intended. The case is about what the
             // archive answers afterwards: the analysis text reports that the pair could not be
             // opened, not a wrong argument.
             pairrip_archive *archive = nullptr;
             (void)pairrip_open("NONE", &archive, nullptr);
             pairrip_report report{};
             const pairrip_status status = pairrip_analysis_text(archive, &report);
             pairrip_close(archive);
             return status;
         }},
        {"analysis_text", "no report to fill", PAIRRIP_ERROR_ARGUMENT,
         [] {
             return on_archive("P", [](pairrip_archive *archive) {
                 return pairrip_analysis_text(archive, nullptr);
             });
         }},
        {"get_member_columns", "every column, names cut short by the room", PAIRRIP_OK,
         [] {
             // All six members of D are asked for, but the names share 20 bytes. Running out of
             // room for names is no error: the call fills the members that fit. The last two
             // arguments, for the length and the count, may be null.
             return on_archive("D", [](pairrip_archive *archive) {
                 std::uint64_t entries[6];
                 std::uint32_t offsets[6];
                 std::uint32_t sizes[6];
                 unsigned char actions[6];
                 char names[20];
                 return pairrip_get_member_columns(archive, 0, 6, entries, offsets, sizes, actions,
                                                   names, sizeof names, nullptr, nullptr);
             });
         }},
        {"get_member_columns", "no names, a range cut by the end", PAIRRIP_OK,
         [] {
             // Starting at member 3 of 6, only 3 are left although 6 are asked for. The range is
             // cut to what exists and the call succeeds, and columns given as null are skipped.
             return on_archive("D", [](pairrip_archive *archive) {
                 std::uint32_t sizes[6];
                 return pairrip_get_member_columns(archive, 3, 6, nullptr, nullptr, sizes, nullptr,
                                                   nullptr, 0, nullptr, nullptr);
             });
         }},
        {"get_member_columns", "no room for one name", PAIRRIP_ERROR_ARGUMENT,
         [] {
             // Four bytes do not hold even the first name with its NUL. That is refused rather
             // than answered with no members, so a caller that advances by the number filled
             // cannot loop for ever.
             return on_archive("D", [](pairrip_archive *archive) {
                 char names[4];
                 return pairrip_get_member_columns(archive, 0, 6, nullptr, nullptr, nullptr,
                                                   nullptr, names, sizeof names, nullptr, nullptr);
             });
         }},
        {"get_member_columns", "a first past the members", PAIRRIP_ERROR_ARGUMENT,
         [] {
             // First is 7 and D has 6 members, so the range starts beyond the end; a range that
             // merely runs over the end is cut instead.
             return on_archive("D", [](pairrip_archive *archive) {
                 return pairrip_get_member_columns(archive, 7, 1, nullptr, nullptr, nullptr,
                                                   nullptr, nullptr, 0, nullptr, nullptr);
             });
         }},
    };
}

// Every call on an archive whose opening failed: nothing to read, the
// pair not there to write; never a status the call does not document.
std::vector<STATUS_CASE> unopened_cases() // NOLINT(readability-function-size): a table
{
    // An archive whose opening failed acts as one with no members. Calls on a single index refuse
    // index 0, and calls on a range from 0 succeed with nothing to do. Extraction and the manifest
    // report that the pair cannot be opened, and update and compact report a failed write.
    return {
        {"get_record", "an archive whose opening failed", PAIRRIP_ERROR_ARGUMENT,
         [] {
             return on_unopened([](pairrip_archive *archive) {
                 pairrip_record record{};
                 record.struct_size = sizeof record;
                 return pairrip_get_record(archive, 0, &record);
             });
         }},
        {"get_member", "an archive whose opening failed", PAIRRIP_ERROR_ARGUMENT,
         [] {
             return on_unopened([](pairrip_archive *archive) {
                 pairrip_record record{};
                 record.struct_size = sizeof record;
                 return pairrip_get_member(archive, 0, &record);
             });
         }},
        {"get_members", "an archive whose opening failed", PAIRRIP_OK,
         [] {
             // First is 0 and the member count is 0, so the start is not past the end. The range
             // is cut to nothing, which is a success.
             return on_unopened([](pairrip_archive *archive) {
                 pairrip_record records[1]{};
                 records[0].struct_size = sizeof records[0];
                 return pairrip_get_members(archive, 0, 1, records, nullptr);
             });
         }},
        {"get_member_columns", "an archive whose opening failed", PAIRRIP_OK,
         [] {
             return on_unopened([](pairrip_archive *archive) {
                 char names[16];
                 return pairrip_get_member_columns(archive, 0, 1, nullptr, nullptr, nullptr,
                                                   nullptr, names, sizeof names, nullptr, nullptr);
             });
         }},
        {"find_member", "an archive whose opening failed", PAIRRIP_ERROR_NO_MEMBER,
         [] {
             // The arguments are in order, name and length agree and there is an index to set, so
             // the answer is that no such member exists and not that an argument is wrong.
             return on_unopened([](pairrip_archive *archive) {
                 std::size_t index = 0;
                 return pairrip_find_member(archive, "A.TXT", 5, &index);
             });
         }},
        {"read", "an archive whose opening failed", PAIRRIP_ERROR_ARGUMENT,
         [] {
             return on_unopened([](pairrip_archive *archive) {
                 char bytes[4];
                 return pairrip_read(archive, 0, 0, bytes, sizeof bytes, nullptr);
             });
         }},
        {"member_hashes", "an archive whose opening failed", PAIRRIP_ERROR_ARGUMENT,
         [] {
             return on_unopened([](pairrip_archive *archive) {
                 return pairrip_member_hashes(archive, 0, nullptr, nullptr);
             });
         }},
        {"hash_members", "an archive whose opening failed", PAIRRIP_OK,
         [] {
             // The thread count of 0 is also used where there are members to hash, so it is a
             // valid value; here there is simply nothing to hash.
             return on_unopened([](pairrip_archive *archive) {
                 std::uint32_t crc32s[1];
                 return pairrip_hash_members(archive, 0, 1, 0, crc32s, nullptr, nullptr);
             });
         }},
        {"extract", "an archive whose opening failed", PAIRRIP_ERROR_OPEN,
         [] {
             return on_unopened([](pairrip_archive *archive) {
                 const pairrip_extract_options options = extract_options("out");
                 return pairrip_extract(archive, &options, nullptr);
             });
         }},
        {"write_manifest", "an archive whose opening failed", PAIRRIP_ERROR_OPEN,
         [] {
             return on_unopened([](pairrip_archive *archive) {
                 return pairrip_write_manifest(archive, "NONE.manifest", nullptr);
             });
         }},
        {"update", "an archive whose opening failed", PAIRRIP_ERROR_FAILED,
         [] {
             // ONE.TXT and TWO.TXT are in the scene, so the files to add are not the reason for
             // the failure: the pair to update is.
             return on_unopened([](pairrip_archive *archive) {
                 return pairrip_update(archive, TWO_FILES, 2, nullptr);
             });
         }},
        {"compact", "an archive whose opening failed", PAIRRIP_ERROR_FAILED,
         [] {
             return on_unopened(
                 [](pairrip_archive *archive) { return pairrip_compact(archive, nullptr); });
         }},
    };
}

// Opening the pair and its records as data.
std::vector<STATUS_CASE> opening_cases()
{
    return {
        {"open", "a whole pair", PAIRRIP_OK, [] { return open_status("P"); }},
        {"open", "a damaged index", PAIRRIP_OK, [] { return open_status("D"); }},
        {"open", "no index", PAIRRIP_ERROR_OPEN, [] { return open_status("NONE"); }},
        {"open", "an index without its data file", PAIRRIP_ERROR_OPEN,
         [] {
             // Removed before the opening, so the index is found and its data file is not. Each
             // case has a scene of its own, so the removal reaches no other case.
             fs::remove("P.WAD");
             return open_status("P");
         }},
        {"open", "an index that cannot be read to its end", PAIRRIP_OK,
         [] { return open_status("P", INDEX_READ_FAILS); }},
        {"open", "no base name", PAIRRIP_ERROR_ARGUMENT,
         [] {
             // The handle is valid here and the base is null, so the status can only come from the
             // base; the next case swaps the two.
             pairrip_archive *archive = nullptr;
             return pairrip_open(nullptr, &archive, nullptr);
         }},
        {"open", "no handle to set", PAIRRIP_ERROR_ARGUMENT,
         [] { return pairrip_open("P", nullptr, nullptr); }},

        {"get_record", "a dropped record", PAIRRIP_OK,
         [] { return record_status(4, sizeof(pairrip_record)); }},
        {"get_record", "past the last record", PAIRRIP_ERROR_ARGUMENT,
         [] { return record_status(8, sizeof(pairrip_record)); }},
        {"get_record", "a struct_size too small", PAIRRIP_ERROR_ARGUMENT,
         [] { return record_status(0, 1); }},
        {"get_record", "no record to fill", PAIRRIP_ERROR_ARGUMENT,
         [] { return record_status(0, sizeof(pairrip_record), false); }},
        {"get_member", "the last member", PAIRRIP_OK,
         [] {
             // D holds 8 records but 6 members, so index 5 is the last member even though records
             // 6 and 7 exist. Members are numbered without the dropped records.
             return on_archive("D", [](pairrip_archive *archive) {
                 pairrip_record record{};
                 record.struct_size = sizeof record;
                 return pairrip_get_member(archive, 5, &record);
             });
         }},
        {"get_member", "past the last member", PAIRRIP_ERROR_ARGUMENT,
         [] {
             return on_archive("D", [](pairrip_archive *archive) {
                 pairrip_record record{};
                 record.struct_size = sizeof record;
                 return pairrip_get_member(archive, 6, &record);
             });
         }},
        {"get_members", "a range cut by the end", PAIRRIP_OK,
         [] {
             // Member 3 and four asked for leaves members 3, 4 and 5, one fewer than the array has
             // room for. Only the first element's struct_size is set, and that is enough for the
             // whole array.
             return on_archive("D", [](pairrip_archive *archive) {
                 pairrip_record records[4]{};
                 records[0].struct_size = sizeof records[0];
                 return pairrip_get_members(archive, 3, 4, records, nullptr);
             });
         }},
        {"get_members", "a first past the members", PAIRRIP_ERROR_ARGUMENT,
         [] {
             return on_archive("D", [](pairrip_archive *archive) {
                 pairrip_record records[1]{};
                 records[0].struct_size = sizeof records[0];
                 return pairrip_get_members(archive, 7, 1, records, nullptr);
             });
         }},
        {"find_member", "a member's name", PAIRRIP_OK,
         [] {
             // The name goes with its length, 5 for B.TXT, without the NUL.
             return on_archive("P", [](pairrip_archive *archive) {
                 std::size_t index = 0;
                 return pairrip_find_member(archive, "B.TXT", 5, &index);
             });
         }},
        {"find_member", "no member's name", PAIRRIP_ERROR_NO_MEMBER,
         [] {
             return on_archive("P", [](pairrip_archive *archive) {
                 std::size_t index = 0;
                 return pairrip_find_member(archive, "C.TXT", 5, &index);
             });
         }},
        {"find_member", "a NUL within the name's length", PAIRRIP_ERROR_ARGUMENT,
         [] {
             // The literal is B.TXT, a NUL and an x, so 7 counts all of it. A member B.TXT exists,
             // and a search that stopped at the NUL would find it; the call has to refuse the name
             // instead.
             return on_archive("P", [](pairrip_archive *archive) {
                 std::size_t index = 0;
                 return pairrip_find_member(archive, "B.TXT\0x", 7, &index);
             });
         }},
        {"find_member", "a length no name has", PAIRRIP_ERROR_ARGUMENT,
         [] {
             // The pointer leads to 6 bytes only. The length has to be refused before anything is
             // read by it, since following it would run far outside the literal.
             return on_archive("P", [](pairrip_archive *archive) {
                 std::size_t index = 0;
                 return pairrip_find_member(archive, "B.TXT", SIZE_MAX, &index);
             });
         }},
        {"find_member", "no name but a length", PAIRRIP_ERROR_ARGUMENT,
         [] {
             return on_archive("P", [](pairrip_archive *archive) {
                 std::size_t index = 0;
                 return pairrip_find_member(archive, nullptr, 5, &index);
             });
         }},
    };
}

// Reading members and checksums.
std::vector<STATUS_CASE> reading_cases()
{
    return {
        {"read", "a member's bytes", PAIRRIP_OK, [] { return read_status(1, 2); }},
        {"read", "from past the member's end", PAIRRIP_ERROR_ARGUMENT,
         [] { return read_status(0, 5); }},
        {"read", "no such member", PAIRRIP_ERROR_ARGUMENT, [] { return read_status(2, 0); }},
        {"read", "no buffer but a capacity", PAIRRIP_ERROR_ARGUMENT,
         [] { return read_status(0, 0, false); }},
        {"read", "a data file cut since the opening", PAIRRIP_ERROR_READ,
         [] {
             // The two members need 4 + 8 = 12 bytes, and the file is cut to 6 after the opening
             // has taken the sizes. The 8 bytes of B.TXT cannot all be there, so the read reports
             // an error instead of a short count.
             return on_archive("P", [](pairrip_archive *archive) {
                 fs::resize_file("P.WAD", 6);
                 char bytes[8];
                 return pairrip_read(archive, 1, 0, bytes, sizeof bytes, nullptr);
             });
         }},
        {"read", "a read that fails", PAIRRIP_ERROR_READ,
         [] { return read_status(0, 0, true, DATA_READ_FAILS); }},
        {"member_hashes", "a member", PAIRRIP_OK,
         [] {
             // Either checksum may be left out by passing null; only the CRC-32 is asked for here.
             return on_archive("P", [](pairrip_archive *archive) {
                 std::uint32_t crc = 0;
                 return pairrip_member_hashes(archive, 1, &crc, nullptr);
             });
         }},
        {"member_hashes", "no such member", PAIRRIP_ERROR_ARGUMENT,
         [] {
             return on_archive("P", [](pairrip_archive *archive) {
                 return pairrip_member_hashes(archive, 2, nullptr, nullptr);
             });
         }},
        {"member_hashes", "a read that fails", PAIRRIP_ERROR_READ,
         [] {
             // The fault is planted after the opening, and both results are null. The member's
             // bytes are still read, so a caller can use the call just to check that they can be.
             return on_archive("P", [](pairrip_archive *archive) {
                 const PLANTED_FAULTS planted(DATA_READ_FAILS);
                 return pairrip_member_hashes(archive, 0, nullptr, nullptr);
             });
         }},
        {"hash_bytes", "bytes", PAIRRIP_OK,
         [] { return pairrip_hash_bytes("abc", 3, nullptr, nullptr); }},
        {"hash_bytes", "no bytes but a size", PAIRRIP_ERROR_ARGUMENT,
         [] { return pairrip_hash_bytes(nullptr, 3, nullptr, nullptr); }},
        {"hash_members", "every member", PAIRRIP_OK,
         [] {
             // A SHA-1 is 20 bytes, so six members need 120 bytes in one block, with member i at
             // 20 * i. D's repaired members are hashed like any others.
             return on_archive("D", [](pairrip_archive *archive) {
                 std::uint32_t crc32s[6];
                 unsigned char sha1s[6 * 20];
                 return pairrip_hash_members(archive, 0, 6, 0, crc32s, sha1s, nullptr);
             });
         }},
        {"hash_members", "a data file that cannot be read", PAIRRIP_ERROR_READ,
         [] {
             return on_archive("P", [](pairrip_archive *archive) {
                 const PLANTED_FAULTS planted(DATA_READ_FAILS);
                 return pairrip_hash_members(archive, 0, 2, 0, nullptr, nullptr, nullptr);
             });
         }},
        {"hash_members", "a data file that cannot be read, on the calling thread",
         PAIRRIP_ERROR_READ,
         [] {
             // The same failure as in the case before, but with one thread, which keeps the work
             // on the calling thread. The status must come back the same both ways.
             return on_archive("P", [](pairrip_archive *archive) {
                 const PLANTED_FAULTS planted(DATA_READ_FAILS);
                 return pairrip_hash_members(archive, 0, 2, 1, nullptr, nullptr, nullptr);
             });
         }},
        {"hash_members", "a first past the members", PAIRRIP_ERROR_ARGUMENT,
         [] {
             // P has two members, so first 3 is past the end and is refused, as it is for the
             // columns and records.
             return on_archive("P", [](pairrip_archive *archive) {
                 return pairrip_hash_members(archive, 3, 1, 0, nullptr, nullptr, nullptr);
             });
         }},
    };
}

// Extractions that run.
std::vector<STATUS_CASE> extracting_cases()
{
    return {
        {"extract", "every member into a folder", PAIRRIP_OK,
         [] { return extract_with("P", extract_options("out")); }},
        {"extract", "into the current directory", PAIRRIP_OK,
         [] {
             // Null options stand for the defaults, and with no folder given the members go into
             // the current directory, the scene's own.
             return on_archive("P", [](pairrip_archive *archive) {
                 return pairrip_extract(archive, nullptr, nullptr);
             });
         }},
        {"extract", "a damaged index", PAIRRIP_OK,
         [] { return extract_with("D", extract_options("out")); }},
        {"extract", "a damaged index, strict", PAIRRIP_ERROR_REPAIRED,
         [] {
             // The same index extracts with PAIRRIP_OK when strict is off. With it on, the repairs
             // alone change the status, with no fault planted; the next case shows that a whole
             // index passes strict.
             pairrip_extract_options options = extract_options("out");
             options.strict = 1;
             return extract_with("D", options);
         }},
        {"extract", "a whole index, strict", PAIRRIP_OK,
         [] {
             pairrip_extract_options options = extract_options("out");
             options.strict = 1;
             return extract_with("P", options);
         }},
        {"extract", "an older file kept", PAIRRIP_OK,
         [] {
             // The folder and an older A.TXT exist before the run. Skipping a member because its
             // file is kept is what was asked for, so the status is not that of an incomplete run.
             fs::create_directory("out");
             write_bytes("out/A.TXT", "old");
             pairrip_extract_options options = extract_options("out");
             options.keep_old_files = 1;
             return extract_with("P", options);
         }},
        {"extract", "names and a pattern", PAIRRIP_OK,
         [] {
             // The array lives in this function and the options only point at it, so extract_with
             // must finish before the return, as it does. One entry is a plain name, the other a
             // pattern.
             const char *const names[] = {"B.TXT", "A.*"};
             pairrip_extract_options options = extract_options("out");
             options.names = names;
             options.name_count = 2;
             return extract_with("P", options);
         }},
        {"extract", "a name that matches no member", PAIRRIP_ERROR_INCOMPLETE,
         [] {
             // NONE matches no member. The status is that of an incomplete run rather than a wrong
             // argument, because whether a name matches is known only from the pair.
             const char *const names[] = {"A.TXT", "NONE"};
             pairrip_extract_options options = extract_options("out");
             options.names = names;
             options.name_count = 2;
             return extract_with("P", options);
         }},
        {"extract", "a member that cannot be written", PAIRRIP_ERROR_INCOMPLETE,
         [] { return extract_with("P", extract_options("out"), NO_SPACE); }},
        {"extract", "an index that cannot be read to its end", PAIRRIP_ERROR_INCOMPLETE,
         [] { return extract_with("P", extract_options("out"), INDEX_READ_FAILS); }},
        {"extract", "with a manifest", PAIRRIP_OK,
         [] {
             pairrip_extract_options options = extract_options("out");
             options.manifest = "out/P.manifest";
             return extract_with("P", options);
         }},
        {"extract", "a manifest that cannot be written", PAIRRIP_ERROR_INCOMPLETE,
         [] {
             // The folder for the members can be made and only the manifest's cannot, so the run
             // is incomplete instead of refused.
             pairrip_extract_options options = extract_options("out");
             options.manifest = "no-folder/P.manifest";
             return extract_with("P", options);
         }},
        {"extract", "a folder that cannot be made", PAIRRIP_ERROR_OPEN,
         [] { return extract_with("P", extract_options("AFILE")); }},
        {"extract", "a pair gone since the opening", PAIRRIP_ERROR_OPEN,
         [] {
             // The archive opened, yet the extraction cannot find the pair: it goes back to the
             // files by name instead of working only from what the opening held.
             return once_gone([](pairrip_archive *archive) {
                 const pairrip_extract_options options = extract_options("out");
                 return pairrip_extract(archive, &options, nullptr);
             });
         }},
        {"extract", "a code page", PAIRRIP_OK,
         [] {
             pairrip_extract_options options = extract_options("out");
             options.name_charset = "CP1252";
             return extract_with("C", options);
         }},
    };
}

// Extractions refused before they start.
std::vector<STATUS_CASE> refused_extraction_cases()
{
    return {
        {"extract", "an unknown code page", PAIRRIP_ERROR_ARGUMENT,
         [] {
             // The name of the code page is checked before the extraction starts, so it counts as
             // a wrong argument and not as a failure of the run.
             pairrip_extract_options options = extract_options("out");
             options.name_charset = "NO-SUCH-CODE-PAGE";
             return extract_with("C", options);
         }},
        {"extract", "an empty code page", PAIRRIP_ERROR_ARGUMENT,
         [] {
             pairrip_extract_options options = extract_options("out");
             options.name_charset = "";
             return extract_with("C", options);
         }},
        {"extract", "more threads than it takes", PAIRRIP_ERROR_ARGUMENT,
         [] {
             pairrip_extract_options options = extract_options("out");
             // 65 threads are one of the values refused outright; the count is not cut down to a
             // smaller one.
             options.threads = 65;
             return extract_with("P", options);
         }},
        {"extract", "options smaller than those of 2.0", PAIRRIP_ERROR_ARGUMENT,
         [] {
             pairrip_extract_options options = extract_options("out");
             // The offset of threads is the size of a struct that ends just before that field. The
             // size claims the field is not there, and options that short are refused.
             options.struct_size = offsetof(pairrip_extract_options, threads);
             return extract_with("P", options);
         }},
        {"extract", "a null name", PAIRRIP_ERROR_ARGUMENT,
         [] {
             // The count says one name and its pointer is null, so the entry itself is at fault,
             // not the array. It has to be found before the name is used.
             const char *const names[] = {nullptr};
             pairrip_extract_options options = extract_options("out");
             options.names = names;
             options.name_count = 1;
             return extract_with("P", options);
         }},
        {"extract", "an empty name, as pairrip refuses it", PAIRRIP_ERROR_ARGUMENT,
         [] {
             // The good name comes first, so a call that checked names one by one while extracting
             // would already have written A.TXT.
             const char *const names[] = {"A.TXT", ""};
             pairrip_extract_options options = extract_options("out");
             options.names = names;
             options.name_count = 2;
             const pairrip_status status = extract_with("P", options);
             // Refusing is not enough: the folder must not have been made either. If it exists,
             // the result becomes a status the case does not expect, and the comparison fails.
             return fs::exists("out") ? PAIRRIP_ERROR_FAILED : status;
         }},
        {"extract", "no archive", PAIRRIP_ERROR_ARGUMENT,
         [] { return pairrip_extract(nullptr, nullptr, nullptr); }},
        {"extract", "a manifest path that names no file", PAIRRIP_ERROR_ARGUMENT,
         [] {
             pairrip_extract_options options = extract_options("out");
             options.manifest = "";
             return extract_with("P", options);
         }},
    };
}

// Manifests written, pairs packed.
std::vector<STATUS_CASE> manifest_and_pack_cases() // NOLINT(readability-function-size): a table
{
    return {
        {"write_manifest", "a whole index", PAIRRIP_OK,
         [] {
             return on_archive("P", [](pairrip_archive *archive) {
                 return pairrip_write_manifest(archive, "P.manifest", nullptr);
             });
         }},
        {"write_manifest", "a damaged index", PAIRRIP_OK,
         [] {
             return on_archive("D", [](pairrip_archive *archive) {
                 return pairrip_write_manifest(archive, "D.manifest", nullptr);
             });
         }},
        {"write_manifest", "into a folder that is not there", PAIRRIP_ERROR_FAILED,
         [] {
             return on_archive("P", [](pairrip_archive *archive) {
                 return pairrip_write_manifest(archive, "no-folder/P.manifest", nullptr);
             });
         }},
        {"write_manifest", "over the pair's own index", PAIRRIP_ERROR_FAILED,
         [] {
             // The path leads to the index the manifest is made from. Writing there would destroy
             // the pair, so the call fails instead.
             return on_archive("P", [](pairrip_archive *archive) {
                 return pairrip_write_manifest(archive, "P.IDX", nullptr);
             });
         }},
        {"write_manifest", "an index that cannot be read to its end", PAIRRIP_ERROR_FAILED,
         [] {
             // An extraction under the same fault is merely incomplete, but a manifest of part of
             // an index would describe another pair, so here the whole call fails.
             return on_archive("P", [](pairrip_archive *archive) {
                 const PLANTED_FAULTS planted(INDEX_READ_FAILS);
                 return pairrip_write_manifest(archive, "P.manifest", nullptr);
             });
         }},
        {"write_manifest", "a pair gone since the opening", PAIRRIP_ERROR_OPEN,
         [] {
             // The pair cannot be opened again by name, which has a status of its own, apart from
             // a manifest that cannot be written.
             return once_gone([](pairrip_archive *archive) {
                 return pairrip_write_manifest(archive, "P.manifest", nullptr);
             });
         }},
        {"write_manifest", "an empty path", PAIRRIP_ERROR_ARGUMENT,
         [] {
             return on_archive("P", [](pairrip_archive *archive) {
                 return pairrip_write_manifest(archive, "", nullptr);
             });
         }},

        {"pack", "two files", PAIRRIP_OK,
         [] { return pairrip_pack("NEW.IDX", TWO_FILES, 2, nullptr); }},
        {"pack", "a file that is not there", PAIRRIP_ERROR_FAILED,
         [] { return pairrip_pack("NEW", ONE_MISSING, 2, nullptr); }},
        {"pack", "a name pairrip would rename", PAIRRIP_ERROR_FAILED,
         [] {
             // The name is 13 bytes, one more than the 12 a member's name can have. Packing
             // refuses it rather than storing another name.
             write_bytes("THIRTEEN.TEXT", "x");
             const char *const long_name[] = {"THIRTEEN.TEXT"};
             return pairrip_pack("NEW", long_name, 1, nullptr);
         }},
        {"pack", "a base name that names a folder", PAIRRIP_ERROR_FAILED,
         [] { return pairrip_pack("NEW/", TWO_FILES, 2, nullptr); }},
        {"pack", "a rename that fails", PAIRRIP_ERROR_FAILED,
         [] {
             // The fault strikes only the rename onto the new index, after the files have been
             // read. The call has to report that last step's failure as well.
             const PLANTED_FAULTS planted({"PAIRRIP_FAULT_RENAME_TO=NEW.IDX"});
             return pairrip_pack("NEW", TWO_FILES, 2, nullptr);
         }},
        {"pack", "no base name", PAIRRIP_ERROR_ARGUMENT,
         [] { return pairrip_pack(nullptr, TWO_FILES, 2, nullptr); }},
        {"pack", "no file, over a pair", PAIRRIP_ERROR_ARGUMENT,
         [] {
             // The index is saved before the call because an empty list could otherwise replace
             // the pair P with an empty one.
             const std::string before = read_bytes("P.IDX");
             const pairrip_status status = pairrip_pack("P", TWO_FILES, 0, nullptr);
             // PAIRRIP_OK stands for a changed index here: the case expects a wrong argument, so
             // it fails if the pair was touched even when the status was right.
             return read_bytes("P.IDX") == before ? status : PAIRRIP_OK;
         }},
        {"pack", "no paths but a count", PAIRRIP_ERROR_ARGUMENT,
         [] { return pairrip_pack("NEW", nullptr, 2, nullptr); }},

        {"pack_entries", "bytes and files under names of their own", PAIRRIP_OK,
         [] {
             // One entry of each kind: bytes in memory, no bytes at all, a file stored under
             // another name, and a file under its own name. The strings made for the first two
             // last until pack_entries has returned.
             return pack_entries({in_memory("README.TXT", "read me"), in_memory("EMPTY", ""),
                                  of_file("LEVEL1.MAP", "ONE.TXT"), of_file(nullptr, "TWO.TXT")});
         }},
        {"pack_entries", "a name longer than 12 bytes", PAIRRIP_ERROR_FAILED,
         [] { return pack_entries({in_memory("THIRTEEN.TEXT", "x")}); }},
        {"pack_entries", "a name pairrip would rename", PAIRRIP_ERROR_FAILED,
         [] { return pack_entries({in_memory("A/B", "x")}); }},
        {"pack_entries", "an empty name", PAIRRIP_ERROR_FAILED,
         [] { return pack_entries({in_memory("", "x")}); }},
        {"pack_entries", "a name twice", PAIRRIP_ERROR_FAILED,
         [] {
             // The same name comes once from memory and once for a file, so the check for
             // duplicates has to look at the names of the entries and not at where their bytes
             // come from.
             return pack_entries({in_memory("A.TXT", "x"), of_file("A.TXT", "ONE.TXT")});
         }},
        {"pack_entries", "a file that is not there", PAIRRIP_ERROR_FAILED,
         [] {
             return pack_entries({in_memory("A.TXT", "x"), of_file("B.TXT", "MISSING.TXT")});
         }},
        {"pack_entries", "a rename that fails", PAIRRIP_ERROR_FAILED,
         [] {
             return pack_entries({in_memory("A.TXT", "x")}, {"PAIRRIP_FAULT_RENAME_TO=NEW.IDX"});
         }},
        {"pack_entries", "no entries", PAIRRIP_ERROR_ARGUMENT, [] { return pack_entries({}); }},
        {"pack_entries", "a NUL in a name", PAIRRIP_ERROR_ARGUMENT,
         [] {
             // The length of 3 takes in the NUL and the B, which strlen would not, so the struct
             // is written out. Its fields are the name, its length, the path, the bytes and their
             // length.
             return pack_entries({{"A\0B", 3, nullptr, "x", 1}});
         }},
        {"pack_entries", "neither a name nor a path", PAIRRIP_ERROR_ARGUMENT,
         [] {
             // With neither a name nor a path there is nothing to take a member's name from, even
             // though its one byte is there.
             return pack_entries({{nullptr, 0, nullptr, "x", 1}});
         }},
        {"pack_entries", "no bytes but a length", PAIRRIP_ERROR_ARGUMENT,
         [] {
             // Null bytes with a length of 1 and no path leave nothing to read. A length of 0 is
             // another matter: the entry EMPTY above is packed.
             return pack_entries({{"A", 1, nullptr, nullptr, 1}});
         }},
        {"pack_entries", "no entries but a count", PAIRRIP_ERROR_ARGUMENT,
         [] { return pairrip_pack_entries("NEW", nullptr, 1, nullptr); }},
        {"pack_entries", "no base name", PAIRRIP_ERROR_ARGUMENT,
         [] {
             const pairrip_entry entry = in_memory("A", "x");
             return pairrip_pack_entries(nullptr, &entry, 1, nullptr);
         }},
    };
}

// Pairs updated and compacted.
std::vector<STATUS_CASE> rewriting_cases()
{
    return {
        {"update", "a member replaced, one added", PAIRRIP_OK,
         [] {
             // A.TXT is a member of P already and NEW.TXT is not, so one call goes through both
             // ways: replacing and adding.
             const char *const files[] = {"A.TXT", "NEW.TXT"};
             return on_archive("P", [&](pairrip_archive *archive) {
                 return pairrip_update(archive, files, 2, nullptr);
             });
         }},
        {"update", "a file that is not there", PAIRRIP_ERROR_FAILED,
         [] {
             return on_archive("P", [&](pairrip_archive *archive) {
                 return pairrip_update(archive, ONE_MISSING, 2, nullptr);
             });
         }},
        {"update", "a rename that fails", PAIRRIP_ERROR_FAILED,
         [] {
             // Planted once the pair is open, the fault stops the new index from taking the old
             // one's place.
             return on_archive("P", [&](pairrip_archive *archive) {
                 const PLANTED_FAULTS planted({"PAIRRIP_FAULT_RENAME_TO=P.IDX"});
                 return pairrip_update(archive, TWO_FILES, 2, nullptr);
             });
         }},
        {"update", "a pair gone once written", PAIRRIP_ERROR_OPEN,
         [] {
             // The rename works and the index is removed straight after it. The pair was written
             // but cannot be opened again, which is reported as an opening error and not as a
             // failed update.
             return on_archive("P", [&](pairrip_archive *archive) {
                 const PLANTED_FAULTS planted(GONE_ONCE_WRITTEN);
                 return pairrip_update(archive, TWO_FILES, 2, nullptr);
             });
         }},
        {"update", "a pair gone since the opening", PAIRRIP_ERROR_FAILED,
         [] {
             // Here the pair is gone before the update has written anything, so the update itself
             // fails. Compare the case before, where the files vanish only after the writing.
             return once_gone([&](pairrip_archive *archive) {
                 return pairrip_update(archive, TWO_FILES, 2, nullptr);
             });
         }},
        {"update", "a null path", PAIRRIP_ERROR_ARGUMENT,
         [] {
             // The null comes second, so every path has to be checked before the update may change
             // the pair.
             const char *const with_null[] = {"ONE.TXT", nullptr};
             return on_archive("P", [&](pairrip_archive *archive) {
                 return pairrip_update(archive, with_null, 2, nullptr);
             });
         }},
        {"update", "no archive", PAIRRIP_ERROR_ARGUMENT,
         [] { return pairrip_update(nullptr, TWO_FILES, 2, nullptr); }},
        {"update", "no file", PAIRRIP_ERROR_ARGUMENT,
         [] {
             // Three things must hold at once: the status, the message the archive keeps and the
             // untouched index. Each of the other two turns the result into PAIRRIP_OK when it is
             // wrong, which this case does not expect.
             const std::string before = read_bytes("P.IDX");
             const pairrip_status status = on_archive("P", [&](pairrip_archive *archive) {
                 const pairrip_status updated = pairrip_update(archive, TWO_FILES, 0, nullptr);
                 // The message is read while the archive is still open, since the archive is what
                 // keeps it. Its text is 21 characters and a NUL, well within the 64.
                 char message[64] = "";
                 pairrip_error_message(archive, message, sizeof message);
                 return std::string(message) == "No member to update.\n" ? updated : PAIRRIP_OK;
             });
             return read_bytes("P.IDX") == before ? status : PAIRRIP_OK;
         }},

        {"update_entries", "a member replaced from memory, a file added under a name", PAIRRIP_OK,
         [] {
             // The string for B.TXT is a temporary that lasts until update_entries returns. C.TXT
             // is not in P, so the file ONE.TXT goes in as a new member under that name.
             return update_entries({in_memory("B.TXT", "new b"), of_file("C.TXT", "ONE.TXT")});
         }},
        {"update_entries", "a name pairrip would rename", PAIRRIP_ERROR_FAILED,
         [] { return update_entries({in_memory("..", "x")}); }},
        {"update_entries", "no entries", PAIRRIP_ERROR_ARGUMENT, [] { return update_entries({}); }},
        {"update_entries", "a NUL in a name", PAIRRIP_ERROR_ARGUMENT,
         [] {
             return update_entries({{"A\0B", 3, nullptr, "x", 1}});
         }},
        {"update_entries", "no archive", PAIRRIP_ERROR_ARGUMENT,
         [] {
             const pairrip_entry entry = in_memory("A", "x");
             return pairrip_update_entries(nullptr, &entry, 1, nullptr);
         }},

        {"compact", "a damaged index", PAIRRIP_OK,
         [] {
             return on_archive(
                 "D", [](pairrip_archive *archive) { return pairrip_compact(archive, nullptr); });
         }},
        {"compact", "a rename that fails", PAIRRIP_ERROR_FAILED,
         [] {
             // The rename is the one of D's index, the pair being compacted; a fault named for P
             // would not touch this case.
             return on_archive("D", [](pairrip_archive *archive) {
                 const PLANTED_FAULTS planted({"PAIRRIP_FAULT_RENAME_TO=D.IDX"});
                 return pairrip_compact(archive, nullptr);
             });
         }},
        {"compact", "a pair gone once written", PAIRRIP_ERROR_OPEN,
         [] {
             // As with update, losing the index after the rename counts as a pair that cannot be
             // opened again, although the compaction had written it.
             return on_archive("P", [](pairrip_archive *archive) {
                 const PLANTED_FAULTS planted(GONE_ONCE_WRITTEN);
                 return pairrip_compact(archive, nullptr);
             });
         }},
        {"compact", "a pair gone since the opening", PAIRRIP_ERROR_FAILED,
         [] {
             // The pair was removed before the compaction could read it, so nothing is written and
             // the call itself fails.
             return once_gone(
                 [](pairrip_archive *archive) { return pairrip_compact(archive, nullptr); });
         }},
        {"compact", "no archive", PAIRRIP_ERROR_ARGUMENT,
         [] { return pairrip_compact(nullptr, nullptr); }},
    };
}

// Manifests read, pairs rebuilt from them.
std::vector<STATUS_CASE> rebuilding_cases()
{
    return {
        {"rebuild", "a manifest and its files", PAIRRIP_OK,
         [] { return pairrip_rebuild("manifest/P.manifest", "COPY", nullptr); }},
        {"rebuild", "no manifest", PAIRRIP_ERROR_FAILED,
         [] { return pairrip_rebuild("NONE.manifest", "COPY", nullptr); }},
        {"rebuild", "a file that is no manifest", PAIRRIP_ERROR_FAILED,
         [] { return pairrip_rebuild("BAD", "COPY", nullptr); }},
        {"rebuild", "a member file gone", PAIRRIP_ERROR_FAILED,
         [] {
             // The manifest still lists B.TXT. A rebuild needs the file of each member and fails
             // without it, instead of leaving the member out.
             fs::remove("manifest/B.TXT");
             return pairrip_rebuild("manifest/P.manifest", "COPY", nullptr);
         }},
        {"rebuild", "no base name", PAIRRIP_ERROR_ARGUMENT,
         [] { return pairrip_rebuild("manifest/P.manifest", nullptr, nullptr); }},

        {"read_manifest", "a manifest", PAIRRIP_OK,
         [] {
             // Zeroed first and freed after the call. The status is kept in a variable so that it
             // can be returned once the manifest's memory has been given back.
             pairrip_manifest manifest{};
             const pairrip_status status =
                 pairrip_read_manifest("manifest/P.manifest", &manifest, nullptr);
             pairrip_manifest_free(&manifest);
             return status;
         }},
        {"read_manifest", "no manifest", PAIRRIP_ERROR_FAILED,
         [] {
             pairrip_manifest manifest{};
             return pairrip_read_manifest("NONE.manifest", &manifest, nullptr);
         }},
        {"read_manifest", "a file that is no manifest", PAIRRIP_ERROR_FAILED,
         [] {
             pairrip_manifest manifest{};
             return pairrip_read_manifest("BAD", &manifest, nullptr);
         }},
        {"read_manifest", "no manifest to fill", PAIRRIP_ERROR_ARGUMENT,
         [] { return pairrip_read_manifest("manifest/P.manifest", nullptr, nullptr); }},
    };
}

// Runs each row in a new directory with a new scene. Rows remove, cut and rewrite the files, so
// sharing a scene would make a row's result depend on those before it.
void expect_statuses(const std::vector<STATUS_CASE> &cases)
{
    for (const STATUS_CASE &c : cases) {
        // Names the row in any failure below, including one from the scene's own manifest, since
        // the expectations share the same few source lines.
        SCOPED_TRACE(std::string(c.call) + ": " + c.situation);
        // Declared before the guard, so it is destroyed after it: the directory is no longer the
        // current one by the time its own destructor runs.
        const TEMP_DIR dir;
        const CWD_GUARD in(dir.path);
        // Must come after the change of directory, since every path in it is relative, and before
        // the manifest, which the tool makes from the P written here.
        make_scene();
        write_scene_manifest(dir.path);
        // EXPECT rather than ASSERT, so that one wrong status does not keep the rows after it from
        // running.
        EXPECT_EQ(c.run(), c.expected);
    }
}

TEST(LibraryStatus, OpeningAndRecords)
{
    // Both tables work on an opening and on what it read, so they share a test; each row still has
    // its own scene.
    expect_statuses(opening_cases());
    expect_statuses(analysis_and_columns_cases());
}

TEST(LibraryStatus, OnAnArchiveWhoseOpeningFailed)
{
    expect_statuses(unopened_cases());
}

TEST(LibraryStatus, ReadingMembers)
{
    expect_statuses(reading_cases());
}

TEST(LibraryStatus, Extracting)
{
    expect_statuses(extracting_cases());
    expect_statuses(refused_extraction_cases());
}

TEST(LibraryStatus, ManifestsAndPacking)
{
    expect_statuses(manifest_and_pack_cases());
}

TEST(LibraryStatus, UpdatingAndCompacting)
{
    expect_statuses(rewriting_cases());
}

TEST(LibraryStatus, RebuildingFromManifests)
{
    expect_statuses(rebuilding_cases());
}

// A command of the library beside the tool's command line for the same
// work, with the faults planted in both.
using LIBRARY_CALL = std::function<pairrip_status(pairrip_report &)>;
// The rows are filled by position, so the order of the fields is part of the tables: a row that
// sets prepare must also give faults and last_line, as {} and nullptr when it has none.
struct REPORT_CASE {
    const char *command;
    const char *situation;
    TOOL tool;
    std::vector<std::string> args;
    LIBRARY_CALL call;
    // Set around the library's call in this process, and handed to the tool's process for the same
    // work, so that both fail at the same place.
    std::vector<std::string> faults = {};
    // The tool's text is longer: the report is its text up to the end of
    // the line that begins with this (the analysis's, of an opening).
    const char *last_line = nullptr;
    // A change made to each scene before the work.
    std::function<void()> prepare = [] {};
};

// The report goes to pairrip_open itself, so it holds the analysis of the opening. The archive is
// closed before the report is read, so its text must not depend on the archive. The base is
// captured as a pointer, which must stay valid until the call.
LIBRARY_CALL opening(const char *base)
{
    return [base](pairrip_report &report) {
        pairrip_archive *archive = nullptr;
        const pairrip_status status = pairrip_open(base, &archive, &report);
        pairrip_close(archive);
        return status;
    };
}

// call on base's archive, opened without a report.
LIBRARY_CALL on_opened(const char *base,
                       std::function<pairrip_status(pairrip_archive *, pairrip_report &)> call)
{
    // The inner opening has no report, so the text collected is the command's alone. The archive
    // is closed when on_archive returns, and the caller reads the report after that.
    return [base, call = std::move(call)](pairrip_report &report) {
        return on_archive(base, [&](pairrip_archive *archive) { return call(archive, report); });
    };
}

LIBRARY_CALL extracting(const char *base, const pairrip_extract_options &options)
{
    // The options are captured by copy, but the copy is shallow: names, folder and manifest are
    // still the caller's pointers. They must last until the call runs, after the table has been
    // built.
    return on_opened(base, [options](pairrip_archive *archive, pairrip_report &report) {
        return pairrip_extract(archive, &options, &report);
    });
}

LIBRARY_CALL writing_manifest(const char *base, const char *path)
{
    return on_opened(base, [path](pairrip_archive *archive, pairrip_report &report) {
        return pairrip_write_manifest(archive, path, &report);
    });
}

LIBRARY_CALL packing(const char *base, const std::vector<const char *> &files)
{
    // The vector is captured by copy, so the array handed to the library belongs to the lambda.
    // Only the path strings themselves have to outlive it.
    return [base, files](pairrip_report &report) {
        return pairrip_pack(base, files.data(), files.size(), &report);
    };
}

// Packs (base: NEW) or updates base's pair with each file of files, read
// into memory first and given under its own name.
LIBRARY_CALL from_memory(const char *base, const std::vector<const char *> &files)
{
    // A file that exists is read here and given as bytes; one that does not is given as a path, so
    // that the library meets it and words the failure as the tool does.
    return [base, files](pairrip_report &report) {
        std::vector<std::string> bytes;
        bytes.reserve(files.size());
        // An empty string is stored for a file that is not there, so bytes and files keep the same
        // numbering.
        for (const char *file : files)
            bytes.push_back(fs::exists(file) ? read_bytes(file) : "");
        // Built only after bytes is complete. The entries point into its strings, and adding more
        // could move them, which for short strings moves the characters too.
        std::vector<pairrip_entry> entries;
        for (std::size_t i = 0; i < files.size(); ++i)
            entries.push_back(fs::exists(files[i]) ? in_memory(files[i], bytes[i])
                                                   : of_file(nullptr, files[i]));
        // Compares the text, not the pointers. The base NEW has no pair in the scene, so it is
        // packed; any other base is opened and updated.
        if (std::string(base) == "NEW")
            return pairrip_pack_entries(base, entries.data(), entries.size(), &report);
        return on_archive(base, [&](pairrip_archive *archive) {
            return pairrip_update_entries(archive, entries.data(), entries.size(), &report);
        });
    };
}

LIBRARY_CALL updating(const char *base, const std::vector<const char *> &files)
{
    return on_opened(base, [files](pairrip_archive *archive, pairrip_report &report) {
        return pairrip_update(archive, files.data(), files.size(), &report);
    });
}

LIBRARY_CALL compacting(const char *base)
{
    return on_opened(base, [](pairrip_archive *archive, pairrip_report &report) {
        return pairrip_compact(archive, &report);
    });
}

LIBRARY_CALL rebuilding(const char *manifest, const char *base)
{
    return [manifest, base](pairrip_report &report) {
        return pairrip_rebuild(manifest, base, &report);
    };
}

LIBRARY_CALL reading_manifest(const char *path)
{
    // The manifest is freed here whatever the status; it starts zeroed, so a failed reading leaves
    // nothing undefined to free. Only the report goes back to the caller.
    return [path](pairrip_report &report) {
        pairrip_manifest manifest{};
        const pairrip_status status = pairrip_read_manifest(path, &manifest, &report);
        pairrip_manifest_free(&manifest);
        return status;
    };
}

// pairrip's commands: the analysis of an opening, extractions, manifests.
std::vector<REPORT_CASE> pairrip_report_cases()
{
    // Static because the options keep a pointer to the array and the lambdas that use them run
    // after this function has returned. The pattern picks members by the names the repairs gave
    // them, and NONE matches nothing.
    static const char *const chosen[] = {"A.TXT", "file*", "NONE"};
    pairrip_extract_options choosing = extract_options("out");
    choosing.names = chosen;
    choosing.name_count = 3;
    // Works together with older_file below, which puts an A.TXT in the folder first. The matching
    // row therefore gives the tool -k as well as the three names.
    choosing.keep_old_files = 1;
    pairrip_extract_options strict = extract_options("out");
    strict.strict = 1;
    pairrip_extract_options with_manifest = extract_options("out");
    with_manifest.manifest = "P.manifest";
    pairrip_extract_options code_page = extract_options("out");
    code_page.name_charset = "CP1252";
    const pairrip_extract_options plain = extract_options("out");
    // Run in each of the three scenes, so the library and both runs of the tool meet the same
    // older file.
    const auto older_file = [] {
        fs::create_directory("out");
        write_bytes("out/A.TXT", "old");
    };
    // With -l the tool goes on after the analysis, while an opening's report ends with it. The
    // tool's text is cut after the line that begins with these words. The pointer is to a literal,
    // so it stays valid in the rows.
    const char *const analysed = "Analysis done, ";
    return {
        {"open", "a damaged index", TOOL::PAIRRIP, {"-l", "D"}, opening("D"), {}, analysed},
        {"open",
         "an index that cannot be read to its end",
         TOOL::PAIRRIP,
         {"-l", "P"},
         opening("P"),
         INDEX_READ_FAILS,
         analysed},
        {"open", "no pair", TOOL::PAIRRIP, {"-l", "NONE"}, opening("NONE")},
        {"analysis_text",
         "a damaged index, asked for after the opening",
         TOOL::PAIRRIP,
         {"-l", "D"},
         on_opened("D",
                   [](pairrip_archive *archive, pairrip_report &report) {
                       // The archive was opened without a report, so the text asked for now has to
                       // match what the tool prints while it opens the same pair.
                       return pairrip_analysis_text(archive, &report);
                   }),
         {},
         analysed},
        {"extract", "a damaged index", TOOL::PAIRRIP, {"-C", "out", "D"}, extracting("D", plain)},
        {"extract",
         "names, one that matches none, an older file kept",
         TOOL::PAIRRIP,
         {"-k", "-C", "out", "D", "A.TXT", "file*", "NONE"},
         extracting("D", choosing),
         {},
         nullptr,
         older_file},
        {"extract",
         "strict",
         TOOL::PAIRRIP,
         {"--strict", "-C", "out", "D"},
         extracting("D", strict)},
        {"extract",
         "with a manifest",
         TOOL::PAIRRIP,
         {"--manifest=P.manifest", "-C", "out", "P"},
         extracting("P", with_manifest)},
        {"extract",
         "a code page",
         TOOL::PAIRRIP,
         {"--name-charset=CP1252", "-C", "out", "C"},
         extracting("C", code_page)},
        {"extract",
         "a member that cannot be written",
         TOOL::PAIRRIP,
         {"-C", "out", "P"},
         extracting("P", plain),
         NO_SPACE},
        {"extract",
         "an index that cannot be read to its end",
         TOOL::PAIRRIP,
         {"-C", "out", "P"},
         extracting("P", plain),
         INDEX_READ_FAILS},
        {"extract",
         "a folder that cannot be made",
         TOOL::PAIRRIP,
         {"-C", "AFILE", "P"},
         extracting("P", extract_options("AFILE"))},
        {"manifest",
         "a damaged index",
         TOOL::PAIRRIP,
         {"-l", "--manifest=D.manifest", "D"},
         writing_manifest("D", "D.manifest")},
        {"manifest",
         "into a folder that is not there",
         TOOL::PAIRRIP,
         {"-l", "--manifest=no-folder/P.manifest", "P"},
         writing_manifest("P", "no-folder/P.manifest")},
    };
}

// pairpack's commands.
std::vector<REPORT_CASE> pairpack_report_cases()
{
    // The command line has no way to give bytes in memory, so the two rows for entries are set
    // beside the tool packing or updating from the files themselves: the text must not show where
    // the bytes came from.
    return {
        {"pack",
         "two files",
         TOOL::PAIRPACK,
         {"NEW", "ONE.TXT", "TWO.TXT"},
         packing("NEW", {"ONE.TXT", "TWO.TXT"})},
        {"pack",
         "a file that is not there",
         TOOL::PAIRPACK,
         {"NEW", "ONE.TXT", "MISSING.TXT"},
         packing("NEW", {"ONE.TXT", "MISSING.TXT"})},
        {"pack_entries",
         "the files' bytes from memory, and one that is not there",
         TOOL::PAIRPACK,
         {"NEW", "ONE.TXT", "TWO.TXT", "MISSING.TXT"},
         from_memory("NEW", {"ONE.TXT", "TWO.TXT", "MISSING.TXT"})},
        {"update_entries",
         "the files' bytes from memory",
         TOOL::PAIRPACK,
         {"-u", "P", "A.TXT", "NEW.TXT"},
         from_memory("P", {"A.TXT", "NEW.TXT"})},
        {"update",
         "a member replaced, one added",
         TOOL::PAIRPACK,
         {"-u", "P", "A.TXT", "NEW.TXT"},
         updating("P", {"A.TXT", "NEW.TXT"})},
        {"update",
         "a rename that fails",
         TOOL::PAIRPACK,
         {"-u", "P", "A.TXT"},
         updating("P", {"A.TXT"}),
         {"PAIRRIP_FAULT_RENAME_TO=P.IDX"}},
        {"compact", "a damaged index", TOOL::PAIRPACK, {"--compact", "D"}, compacting("D")},
        {"rebuild",
         "a manifest and its files",
         TOOL::PAIRPACK,
         {"--from-manifest=manifest/P.manifest", "COPY"},
         rebuilding("manifest/P.manifest", "COPY")},
        {"rebuild",
         "a member file changed",
         TOOL::PAIRPACK,
         {"--from-manifest=manifest/P.manifest", "COPY"},
         rebuilding("manifest/P.manifest", "COPY"),
         {},
         nullptr,
         [] { write_bytes("manifest/B.TXT", "changed"); }},
        {"read_manifest",
         "a file that is no manifest",
         TOOL::PAIRPACK,
         {"--from-manifest=BAD", "COPY"},
         reading_manifest("BAD")},
    };
}

// text up to the end of the first line that begins with start, all of it
// when none does.
std::string through_line(const std::string &text, const char *start)
{
    // Most rows give no line to stop at, and then the whole text is compared.
    if (!start)
        return text;
    // Goes from line start to line start, so that the words count only at the beginning of a line.
    // In "a\nAnalysis done, 1\nrest\n" the line at 0 does not match, the one at 2 does, its
    // newline is at 18, and the first 19 characters are returned.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        // A last line without a newline ends at the end of the text. Either way next is greater
        // than at, so the loop comes to an end.
        const std::size_t next = end == std::string::npos ? text.size() : end + 1;
        if (text.compare(at, std::strlen(start), start) == 0)
            return text.substr(0, next);
        at = next;
    }
    return text;
}

// For each case: the report's console text is what the tool prints, and
// its message what the quiet tool prints to standard error.
void expect_tool_text(const std::vector<REPORT_CASE> &cases)
{
    for (const REPORT_CASE &c : cases) {
        SCOPED_TRACE(std::string(c.command) + ": " + c.situation);
        // The same scene three times: the library's, the tool's, the quiet tool's.
        const TEMP_DIR library;
        // The work changes its directory, so the library and the tool's two runs cannot share one:
        // a second run would find the output of the first and might print something else.
        const TEMP_DIR tool;
        const TEMP_DIR quiet;
        // The three directories are prepared in the same way and with relative paths only, so any
        // difference in the texts comes from the work and not from the scene.
        for (const TEMP_DIR *dir : {&library, &tool, &quiet}) {
            const CWD_GUARD in(dir->path);
            make_scene();
            write_scene_manifest(dir->path);
            c.prepare();
        }
        // Zeroed, so that a call which fills nothing leaves null pointers and lengths of 0 for the
        // code below.
        pairrip_report report{};
        {
            // The block ends before the tool is run, so the directory and the faults set here are
            // left again. The tool gets its directory and its faults through run_tool instead. The
            // call's status is dropped, as the status tables cover it.
            const CWD_GUARD in(library.path);
            const PLANTED_FAULTS planted(c.faults);
            (void)c.call(report);
        }
        // Text and length are copied before the report is freed. A null pointer gives an empty
        // string, which is valid only because its length is then 0.
        const std::string console(report.console ? report.console : "", report.console_length);
        const std::string message(report.message ? report.message : "", report.message_length);
        pairrip_report_free(&report);

        const std::string &banner = c.tool == TOOL::PAIRRIP ? PAIRRIP_BANNER : PAIRPACK_BANNER;
        const RUN_RESULT printed = run_tool(c.tool, c.args, tool.path, with_faults(c.faults));
        // What the tool wrote to standard output comes first and its standard error after it, and
        // the report's console text is compared with the two joined in that order.
        const std::string text = printed.output + printed.errors;
        // ASSERT, because the next line cuts the banner off by its length: substr throws when the
        // text is shorter than that. The banner is the tool's own and is not part of a report.
        ASSERT_EQ(text.substr(0, banner.size()), banner);
        EXPECT_EQ(console, through_line(text.substr(banner.size()), c.last_line));
        // Quiet, the tool prints its warnings and errors alone, on standard error.
        std::vector<std::string> quiet_args = c.args;
        // Goes in front of everything, so that the rest of the command line stays exactly that of
        // the first run.
        quiet_args.insert(quiet_args.begin(), "-q");
        const RUN_RESULT warned = run_tool(c.tool, quiet_args, quiet.path, with_faults(c.faults));
        // The whole of standard error is compared without removing a banner, so the quiet tool
        // must not print one there.
        EXPECT_EQ(message, warned.errors);
    }
}

TEST(LibraryReport, TextIsWhatPairripPrintsForTheSameWork)
{
    expect_tool_text(pairrip_report_cases());
}

TEST(LibraryReport, TextIsWhatPairpackPrintsForTheSameWork)
{
    expect_tool_text(pairpack_report_cases());
}

// A member that cannot be read: the handle's message is what pairrip -t
// says of it.
TEST(LibraryReport, ReadFailureIsWhatPairripSays)
{
    const TEMP_DIR dir;
    const CWD_GUARD in(dir.path);
    make_scene();
    const RUN_RESULT tested =
        run_tool(TOOL::PAIRRIP, {"-q", "-t", "P", "B.TXT"}, dir.path, with_faults(DATA_READ_FAILS));
    // The expected text must not be empty, or the comparisons below would also hold for an archive
    // that says nothing.
    ASSERT_NE(tested.errors, "");
    pairrip_archive *archive = nullptr;
    ASSERT_EQ(pairrip_open("P", &archive, nullptr), PAIRRIP_OK);
    const auto message = [archive] {
        // The first call, with no room, only gives the message's length; the second fills a string
        // of that size. Its size is passed as one more for the NUL, which falls on the terminator
        // the string already has.
        std::string text(pairrip_error_message(archive, nullptr, 0), '\0');
        pairrip_error_message(archive, text.data(), text.size() + 1);
        return text;
    };
    {
        // Planted after the opening, so that only the reads of the data file fail. Member 1 is
        // B.TXT, the one the tool was asked to test.
        const PLANTED_FAULTS planted(DATA_READ_FAILS);
        char bytes[8];
        EXPECT_EQ(pairrip_read(archive, 1, 0, bytes, sizeof bytes, nullptr), PAIRRIP_ERROR_READ);
        EXPECT_EQ(message(), tested.errors);
        // Hashing the member is another way to the same failed read, and the message has to be the
        // same as after pairrip_read.
        EXPECT_EQ(pairrip_member_hashes(archive, 1, nullptr, nullptr), PAIRRIP_ERROR_READ);
        EXPECT_EQ(message(), tested.errors);
    }
    pairrip_close(archive);
}

// The members' columns are what pairrip_get_member gives, a few at a time
// as room for names allows, and all members' checksums those of each.
TEST(LibraryColumns, AreTheMembersAndTheirChecksums)
{
    const TEMP_DIR dir;
    const CWD_GUARD in(dir.path);
    make_scene();
    pairrip_archive *archive = nullptr;
    ASSERT_EQ(pairrip_open("D", &archive, nullptr), PAIRRIP_OK);
    // Six for D, whose two dropped records are not members. All columns below are sized by it.
    const std::size_t count = pairrip_member_count(archive);
    std::vector<std::uint64_t> entries(count);
    std::vector<std::uint32_t> offsets(count);
    std::vector<std::uint32_t> sizes(count);
    std::vector<unsigned char> actions(count);
    std::vector<std::string> names;
    // Each round asks for every member still left and gets as many as the room for names allows;
    // first then moves on by that number. The columns are written at their final place, while the
    // names are collected from room before it is used again.
    for (std::size_t first = 0; first < count;) {
        // It has to hold at least the next name with its NUL, or the call refuses. Being far too
        // small for all six names, it makes the loop take several rounds.
        char room[16]; // a name or two at a time
        std::size_t filled = 0;
        std::size_t length = 0;
        ASSERT_EQ(pairrip_get_member_columns(archive, first, count - first, &entries[first],
                                             &offsets[first], &sizes[first], &actions[first], room,
                                             sizeof room, &length, &filled),
                  PAIRRIP_OK);
        // With nothing filled, first would not move and the loop would never end, so the test
        // stops here instead.
        ASSERT_GT(filled, 0u);
        // The names lie one after another, each ended by a NUL. After A.TXT the next one starts at
        // 0 + 5 + 1 = 6, and the string built from room + at ends at its own NUL.
        for (std::size_t at = 0; at < length; at += names.back().size() + 1)
            names.emplace_back(room + at);
        first += filled;
    }
    ASSERT_EQ(names.size(), count);
    // The checksums of one pass, with any number of threads.
    std::vector<std::vector<std::uint32_t>> crc32s;
    std::vector<std::vector<unsigned char>> sha1s;
    // The passes run with 0, 1 and 2 threads, and each keeps its results. All are compared below
    // with the checksums of single members, so the number of threads must not change a value or
    // its place.
    for (const unsigned threads : {0u, 1u, 2u}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        crc32s.emplace_back(count);
        sha1s.emplace_back(20 * count);
        std::size_t hashed = 0;
        ASSERT_EQ(pairrip_hash_members(archive, 0, count, threads, crc32s.back().data(),
                                       sha1s.back().data(), &hashed),
                  PAIRRIP_OK);
        // The whole range was asked for at once, so nothing may be left over, unlike the columns,
        // where the room for names can cut a call short.
        EXPECT_EQ(hashed, count);
    }
    for (std::size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        pairrip_record member{};
        member.struct_size = sizeof member;
        ASSERT_EQ(pairrip_get_member(archive, i, &member), PAIRRIP_OK);
        EXPECT_EQ(entries[i], member.entry);
        EXPECT_EQ(offsets[i], member.offset);
        EXPECT_EQ(sizes[i], member.size);
        EXPECT_EQ(actions[i], member.actions);
        // The name is taken by its length here and by its NUL in the columns, so the comparison
        // also shows that both ends agree.
        EXPECT_EQ(names[i], std::string(member.name, member.name_length));
        std::uint32_t crc32 = 0;
        unsigned char sha1[20];
        ASSERT_EQ(pairrip_member_hashes(archive, i, &crc32, sha1), PAIRRIP_OK);
        for (std::size_t pass = 0; pass < crc32s.size(); ++pass) {
            EXPECT_EQ(crc32s[pass][i], crc32);
            // Member i has its 20 bytes at 20 * i, so member 3 starts at byte 60 of the pass.
            EXPECT_EQ(std::memcmp(&sha1s[pass][20 * i], sha1, 20), 0);
        }
    }
    pairrip_close(archive);
}

// The errno of a failure, and the file it was of: the system's own reason
// for a pair that cannot be opened or a member that cannot be read, none
// for a failure of the library's own.
TEST(LibraryErrno, IsTheSystemsOwnReason)
{
    // The status the opening should have is not a field: it follows from whether after_opening is
    // set. The file is the name the archive should give with the errno, empty when no file is
    // named.
    struct ERRNO_CASE {
        const char *situation;
        const char *base;
        std::function<pairrip_status(pairrip_archive *)> after_opening; // null: the opening fails
        int expected;
        const char *file;
    };
    // The fault ends with the call, so the errno is asked for later, with the fault gone: it must
    // be the one the archive kept, not whatever errno holds at that moment.
    const auto reading = [](pairrip_archive *archive) {
        const PLANTED_FAULTS planted(DATA_READ_FAILS);
        char bytes[8];
        return pairrip_read(archive, 1, 0, bytes, sizeof bytes, nullptr);
    };
    // The arguments are valid and no system call is at fault, so the errno expected with it is 0.
    const auto finding = [](pairrip_archive *archive) {
        std::size_t index = 0;
        return pairrip_find_member(archive, "C.TXT", 5, &index);
    };
    const std::vector<ERRNO_CASE> cases = {
        {"no index", "NONE", nullptr, ENOENT, "NONE.IDX"},
        {"no index, named by its suffix", "NONE.idx", nullptr, ENOENT, "NONE.IDX"},
        {"a folder in the index's place", "F", nullptr, EISDIR, "F.IDX"},
        {"no data file", "I", nullptr, ENOENT, "I.WAD"},
        {"a read that fails", "P", reading, EIO, ""},
        {"no member of the name", "P", finding, 0, ""},
        {"an argument refused after a read that failed", "P",
         [&](pairrip_archive *archive) {
             (void)reading(archive);
             // 65 threads are refused as an argument. The read before it left EIO behind, and the
             // refusal must replace that with 0, since the errno belongs to the latest failure.
             return pairrip_hash_members(archive, 0, 1, 65, nullptr, nullptr, nullptr);
         },
         0, ""},
    };
    for (const ERRNO_CASE &c : cases) {
        SCOPED_TRACE(c.situation);
        const TEMP_DIR dir;
        const CWD_GUARD in(dir.path);
        make_scene();
        fs::create_directory("F.IDX");
        write_bytes("F.WAD", "");
        write_bytes("I.IDX", "");
        pairrip_archive *archive = nullptr;
        const pairrip_status opened = pairrip_open(c.base, &archive, nullptr);
        // The archive is used below even when the opening failed, because that is where the reason
        // is kept.
        ASSERT_EQ(opened, c.after_opening ? PAIRRIP_OK : PAIRRIP_ERROR_OPEN);
        if (c.after_opening) {
            EXPECT_NE(c.after_opening(archive), PAIRRIP_OK);
        }
        std::size_t length = 0;
        // Filled beforehand, so that a case expecting no file shows that the call wrote an empty
        // string and did not just leave the buffer alone.
        char file[64] = "?";
        EXPECT_EQ(pairrip_error_errno(archive, file, sizeof file, &length), c.expected);
        EXPECT_EQ(std::string(file), c.file);
        // The length is that of the whole name, without its NUL.
        EXPECT_EQ(length, std::strlen(c.file));
        // Cut to the room given, as the message is.
        EXPECT_EQ(pairrip_error_errno(archive, file, 3, nullptr), c.expected);
        // Room for 3 bytes means two characters and a NUL: NONE.IDX becomes NO. An empty name
        // stays empty, as substr allows.
        EXPECT_EQ(std::string(file), std::string(c.file).substr(0, 2));
        pairrip_close(archive);
    }
    // Without an archive there is no failure to tell of, so the answer is 0, and the other
    // arguments may be null or 0 too.
    EXPECT_EQ(pairrip_error_errno(nullptr, nullptr, 0, nullptr), 0);
}

// The calls keep their text in memory: with no temporary file to be had,
// each works and reports as ever.
TEST(LibraryReport, IsKeptInMemory)
{
    const TEMP_DIR dir;
    const CWD_GUARD in(dir.path);
    make_scene();
    const PLANTED_FAULTS planted({"PAIRRIP_FAULT_NO_TMPFILE=1"});
    // Shows that the fault works in this process. Without it the rest would pass even if the calls
    // did use temporary files.
    ASSERT_EQ(std::tmpfile(), nullptr) << "the fault library makes none";
    pairrip_report report{};
    pairrip_archive *archive = nullptr;
    ASSERT_EQ(pairrip_open("D", &archive, &report), PAIRRIP_OK);
    EXPECT_GT(report.console_length, 0u);
    // The report is used again for the calls that follow, so its text is given back before each of
    // them.
    pairrip_report_free(&report);
    const pairrip_extract_options options = extract_options("out");
    EXPECT_EQ(pairrip_extract(archive, &options, &report), PAIRRIP_OK);
    EXPECT_GT(report.console_length, 0u);
    pairrip_report_free(&report);
    pairrip_close(archive);
    EXPECT_EQ(pairrip_pack("NEW", ONE_MISSING, 2, &report), PAIRRIP_ERROR_FAILED);
    // The message is read up to its NUL here rather than by its length, so it has to be a
    // terminated string as well.
    EXPECT_EQ(std::string(report.message),
              "Can't read file MISSING.TXT: No such file or directory.\n");
    pairrip_report_free(&report);
}

// The members' folder moved away during an extraction and its name given
// to a link to another folder: the extraction goes on in the folder it
// began in, removes from it the temporary file of the member that failed,
// writes nothing through the link, and says where its files are.
TEST(LibraryExtract, FolderMovedMidRunKeepsItsFilesAndNoTemporary)
{
    const TEMP_DIR dir;
    // The path with its links resolved, because the message checked below contains the folder's
    // place in full. A temporary directory reached through a link would otherwise give another
    // spelling of it.
    const std::string base = fs::canonical(dir.path).string();
    const CWD_GUARD in(base);
    pairrip_archive *archive = nullptr;
    // Gives back the faults to plant. The opening below goes on without them, and they are in
    // place for the extraction alone.
    const std::vector<std::string> faults =
        pair_whose_folder_moves(base, base + "/out", 2 * COPY_CHUNK_SIZE);
    ASSERT_EQ(pairrip_open("D", &archive, nullptr), PAIRRIP_OK);
    pairrip_extract_options options = extract_options("out");
    // With one thread the members are written one after another, so the point at which the folder
    // moves does not depend on how threads happen to run.
    options.threads = 1;
    pairrip_report report{};
    {
        const PLANTED_FAULTS planted(faults);
        EXPECT_EQ(pairrip_extract(archive, &options, &report), PAIRRIP_ERROR_INCOMPLETE);
    }
    // The message is compared whole: first the member that failed, then the note with the folder's
    // new place. Any further line would fail the test.
    EXPECT_EQ(std::string(report.message, report.message_length),
              "Can't read file BIG.DAT: Input/output error.\n"
              "Folder out was moved during the run: its files are in " +
                  base + "/out.moved.\n");
    pairrip_report_free(&report);
    pairrip_close(archive);
    // Lists everything below the directory by relative path. The iterator does not follow links to
    // folders, so the link out is one entry, and a file written through it would be listed under
    // out.other.
    std::set<std::string> tree;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(base))
        tree.insert(entry.path().lexically_relative(base).string());
    // AFTER.TXT in the moved folder shows that the run went on past the failure. Neither BIG.DAT
    // nor a temporary file may be there, and out.other must be empty.
    EXPECT_EQ(tree, (std::set<std::string>{"D.IDX", "D.WAD", "out", "out.moved",
                                           "out.moved/AFTER.TXT", "out.other"}));
}

// Version v of a member (tag tells the members apart): a length and bytes
// of that version alone, so that a read tells which version it got.
std::string version_bytes(char tag, unsigned v)
{
    // Each version has its own length: 1000 bytes for version 0, 1097 for version 1, 3328 for
    // version 24. A reader can therefore work the version out from the count alone.
    std::string bytes(1000 + 97 * std::size_t{v}, '\0');
    // The sum is cut to one byte. For the same version the two tags differ by one at every
    // position, so the bytes of one member can never pass for the other's.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(tag + v * 31 + i * 7);
    return bytes;
}

// Threads read members of a handle, by the indices found before, while
// updates and compactions of the same handle replace them: each read gives
// whole the member's bytes of a version written before it ended and not
// replaced before it began, never a mixture, another member's bytes or a
// failure.
TEST(LibraryThreads, ReadersAndAWriterOnOneHandle)
{
    const TEMP_DIR dir;
    const CWD_GUARD in(dir.path);
    const char *const names[] = {"A.TXT", "B.TXT"};
    // Writes version v of both members in one call: without an archive it packs the pair P, with
    // one it updates it. The strings a and b are named variables because the entries point into
    // them during the call.
    const auto write_version = [&](pairrip_archive *archive, unsigned v) {
        const std::string a = version_bytes('a', v);
        const std::string b = version_bytes('b', v);
        const std::vector<pairrip_entry> entries = {in_memory(names[0], a), in_memory(names[1], b)};
        return archive ? pairrip_update_entries(archive, entries.data(), entries.size(), nullptr)
                       : pairrip_pack_entries("P", entries.data(), entries.size(), nullptr);
    };
    ASSERT_EQ(write_version(nullptr, 0), PAIRRIP_OK);
    pairrip_archive *archive = nullptr;
    ASSERT_EQ(pairrip_open("P", &archive, nullptr), PAIRRIP_OK);

    // The versions after the first, so 0 to 24 all exist; 24 is also the longest and sets the size
    // of the readers' buffers.
    constexpr unsigned VERSIONS = 24;
    // The writer raises started before it writes and written after it is done. A reader loads
    // written before its read and started after it, so the version it got must lie between the
    // two, however the threads interleave.
    std::atomic<unsigned> started{0}; // the version being written
    std::atomic<unsigned> written{0}; // the last version in place
    std::atomic<bool> finished{false};
    std::atomic<unsigned> reads{0};
    // The readers count errors rather than report each one, which could be a great many; the total
    // is checked once, after they have ended.
    std::atomic<unsigned> wrong{0};
    std::vector<std::thread> readers;
    for (unsigned r = 0; r < 4; ++r) {
        readers.emplace_back([&, r] {
            // One byte more than the longest version, 3329 in all, so that every read takes a
            // member whole and one that came out too long would show.
            std::string buffer(version_bytes('a', VERSIONS).size() + 1, '\0');
            // The members are looked up once, before the loop, and the indices are kept across all
            // rewrites. If a name is not found, the impossible index stays and the reads made with
            // it count as wrong.
            std::size_t indices[2] = {SIZE_MAX, SIZE_MAX};
            for (unsigned member = 0; member < 2; ++member)
                (void)pairrip_find_member(archive, names[member], 5, &indices[member]);
            // Starting at r puts half of the readers on each member at first, and then each of
            // them alternates.
            for (unsigned turn = r; !finished.load(); ++turn) {
                const unsigned member = turn % 2;
                const unsigned oldest = written.load();
                std::size_t count = 0;
                const bool read = pairrip_read(archive, indices[member], 0, buffer.data(),
                                               buffer.size(), &count) == PAIRRIP_OK;
                const unsigned newest = started.load();
                // Undoes the length of version_bytes: a count of 1291 gives 291 / 97 = 3. Below
                // 1000 the subtraction would wrap, so 0 is used. A length between two versions is
                // rounded down and then fails the comparison of bytes.
                const unsigned v = static_cast<unsigned>(count < 1000 ? 0 : (count - 1000) / 97);
                // The read must have worked, the version must be within the bounds, and all bytes
                // must be those of that version and member. compare also takes in the lengths, so
                // a cut or mixed read does not pass.
                const bool right = read && v >= oldest && v <= newest &&
                                   buffer.compare(0, count, version_bytes("ab"[member], v)) == 0;
                if (!right)
                    ++wrong;
                ++reads;
            }
        });
    }
    for (unsigned v = 1; v <= VERSIONS; ++v) {
        SCOPED_TRACE(v);
        started = v;
        // EXPECT and not ASSERT: leaving the function here would destroy threads that have not
        // been joined, which ends the whole process.
        EXPECT_EQ(write_version(archive, v), PAIRRIP_OK);
        // Every fourth version is followed by a compaction, six times in all, so the readers also
        // meet a rewrite that moves the data without changing any member.
        if (v % 4 == 0) {
            EXPECT_EQ(pairrip_compact(archive, nullptr), PAIRRIP_OK);
        }
        // Raised only when both the update and the compaction are done. Raised any earlier than
        // the update's end, it would make readers reject the old version while it is still the
        // right answer.
        written = v;
    }
    finished = true;
    // Joined before the archive is closed, because the readers use it until they see finished.
    for (std::thread &reader : readers)
        reader.join();
    pairrip_close(archive);
    // Guards against a run in which the readers hardly got a turn, where finding no wrong read
    // would mean little.
    EXPECT_GT(reads.load(), VERSIONS) << "the readers read while the pair was written";
    EXPECT_EQ(wrong.load(), 0u) << "of " << reads.load() << " reads";
}

// An index with one kind of damage (or two in one record), and the
// repairs the analysis makes of it.
struct DAMAGE_CASE {
    const char *what;
    std::vector<EXTRACT_ITEMINFO> records; // name field, offset, size
    // The number of the record and the kind of repair, in the order the analysis reports them; the
    // comparison depends on that order.
    std::vector<std::pair<std::uint64_t, REPAIR_KIND>> repairs;
};

// The data behind these records is 8 bytes. A start at 9 is past it, 2 + 100 = 102 and 4 + 9 = 13
// run over its end, and the other records lie within it, so each has only the damage its text
// names.
const DAMAGE_CASE DAMAGE_CASES[] = {
    {"a record without a name", {{"A", 0, 1}, {"", 1, 1}}, {{1, REPAIR_KIND::NAME_EMPTY}}},
    {"a name an earlier record has", {{"A", 0, 1}, {"A", 1, 1}}, {{1, REPAIR_KIND::NAME_TAKEN}}},
    {"a name that is no file name",
     {{"a/b", 0, 1}, {"B", 1, 1}},
     {{0, REPAIR_KIND::NAME_UNUSABLE}}},
    {"a record that starts past the end",
     {{"A", 0, 1}, {"FAR", 9, 1}},
     {{1, REPAIR_KIND::START_PAST_END}}},
    {"a record that runs past the end",
     {{"CUT", 2, 100}, {"B", 1, 1}},
     {{0, REPAIR_KIND::SIZE_PAST_END}}},
    {"a name taken and a size cut in one record",
     {{"A", 0, 1}, {"A", 4, 9}},
     {{1, REPAIR_KIND::NAME_TAKEN}, {1, REPAIR_KIND::SIZE_PAST_END}}},
};

// The warnings of entry as the analysis words its repairs.
std::string worded_repairs(const std::vector<INDEX_REPAIR> &repairs, std::uint64_t entry)
{
    // Collects the text in memory, where the repairs of the one entry are worded in the order they
    // were made. An entry without repairs gives an empty string, which is what an undamaged record
    // must have as its warnings.
    CONSOLE_TEXT text;
    CONSOLE console = console_in_memory(text);
    for (const INDEX_REPAIR &repair : repairs) {
        if (repair.entry == entry)
            warn_of_repair(repair, nullptr, console);
    }
    return text.all;
}

TEST(LibraryWarnings, OfEachRecordAreItsRepairsWorded)
{
    // Gathers the kinds seen over all cases for the check at the end.
    std::set<REPAIR_KIND> met;
    for (const DAMAGE_CASE &c : DAMAGE_CASES) {
        SCOPED_TRACE(c.what);
        const TEMP_DIR dir;
        const CWD_GUARD in(dir.path);
        ARCHIVE_BUILDER archive;
        archive.wad = "abcdefgh";
        for (const EXTRACT_ITEMINFO &record : c.records)
            add_record(archive, record.filename, record.startoff, record.filesize);
        write_archive(archive, "P");

        MEMBER_TABLE table;
        const FILE_PTR idx(std::fopen("P.IDX", "rb"));
        ASSERT_TRUE(idx);
        // The analysis is run directly first, and its repairs are collected through the callback.
        // They are checked against the table and then serve as the expected warnings of the
        // library, which opens the same files by itself.
        std::vector<INDEX_REPAIR> made;
        const INDEX_ANALYSIS analysis =
            analyse_index(table, idx.get(), archive.wad.size(),
                          [&](const INDEX_REPAIR &repair) { made.push_back(repair); });
        std::vector<std::pair<std::uint64_t, REPAIR_KIND>> repairs;
        for (const INDEX_REPAIR &repair : made) {
            repairs.emplace_back(repair.entry, repair.kind);
            met.insert(repair.kind);
        }
        // Checked before the library is used, so that a change in the analysis shows up here as
        // well and not only as a change of wording.
        EXPECT_EQ(repairs, c.repairs);

        pairrip_archive *opened = nullptr;
        ASSERT_EQ(pairrip_open("P", &opened, nullptr), PAIRRIP_OK);
        ASSERT_EQ(pairrip_record_count(opened), c.records.size());
        EXPECT_EQ(pairrip_repaired_count(opened), analysis.repaired);
        for (std::size_t entry = 0; entry < c.records.size(); ++entry) {
            pairrip_record record{};
            record.struct_size = sizeof record;
            ASSERT_EQ(pairrip_get_record(opened, entry, &record), PAIRRIP_OK);
            const std::string warnings(record.warnings, record.warnings_length);
            // All the records are compared, the whole ones too, so a warning attached to the wrong
            // record fails in two places.
            EXPECT_EQ(warnings, worded_repairs(made, entry)) << "record " << entry;
            // The text must also end in a NUL at its length. This is read for records without
            // warnings too, so the pointer has to be valid even when the length is 0.
            EXPECT_EQ(record.warnings[record.warnings_length], '\0');
        }
        pairrip_close(opened);
    }
    // Counts the kinds from 0 to SIZE_PAST_END, five in the table. It relies on SIZE_PAST_END
    // being the last one: a kind put before it makes this fail until a case is added, but one put
    // after it is not asked for here.
    EXPECT_EQ(met.size(), static_cast<std::size_t>(REPAIR_KIND::SIZE_PAST_END) + 1)
        << "every kind of repair is met";
}

// A folder's pairs as base names that pairrip_open takes, with and without
// its subfolders, and a folder that cannot be listed, whole or in part.
TEST(LibraryPairs, AreAFoldersPairsAsBaseNames)
{
    const TEMP_DIR dir;
    const CWD_GUARD in(dir.path);
    ARCHIVE_BUILDER archive;
    add_member(archive, "A.TXT", "a");
    for (const char *base : {"GAME/DATA", "GAME/sound", "GAME/SUB/LEVELS", "GAME/LOCKED/IN"}) {
        // The pairs lie at different depths, and a pair can only be written once its folder is
        // there.
        fs::create_directories(fs::path(base).parent_path());
        write_archive(archive, base);
    }
    // An index with a lower-case suffix beside a data file with an upper-case one must still be
    // found as a pair, and its base name must open.
    fs::rename("GAME/sound.IDX", "GAME/sound.idx");
    // This and the next files must not turn up in the lists: an index without data, a file of
    // another kind, and a lock file whose name begins like a pair's.
    write_bytes("GAME/LONE.IDX", "");
    write_bytes("GAME/README.TXT", "");
    write_bytes("GAME/DATA.pairrip-lock", "");
    // The link's target is relative to the folder it lies in, so it leads to GAME/SUB. Its pair
    // must appear once, under SUB, so the lists below have no entry under LINKED.
    fs::create_directory_symlink("SUB", "GAME/LINKED");

    struct {
        const char *folder;
        int recursive;
        std::vector<std::string> base_names;
    } cases[] = {
        {"GAME", 1, {"GAME/DATA", "GAME/LOCKED/IN", "GAME/SUB/LEVELS", "GAME/sound"}},
        {"GAME/", 0, {"GAME/DATA", "GAME/sound"}},
        {"GAME/SUB", 1, {"GAME/SUB/LEVELS"}},
        {nullptr, 1, {"GAME/DATA", "GAME/LOCKED/IN", "GAME/SUB/LEVELS", "GAME/sound"}},
        {"", 0, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder ? c.folder : "NULL");
        // The count and the error start at 7 so that the call has to set them itself, also for the
        // empty folder name, where the expected list is empty and the status still PAIRRIP_OK.
        pairrip_pair_list pairs{nullptr, 7, 7};
        pairrip_report report{};
        ASSERT_EQ(pairrip_find_pairs(c.folder, c.recursive, &pairs, &report), PAIRRIP_OK);
        EXPECT_EQ(pairs.error, 0);
        EXPECT_EQ(report.message_length, 0u);
        // The order counts as well: capitals come before small letters, so GAME/sound is last. A
        // trailing slash is not doubled, and a null folder gives the names without any prefix.
        EXPECT_EQ(std::vector<std::string>(pairs.base_names, pairs.base_names + pairs.count),
                  c.base_names);
        for (std::size_t i = 0; i < pairs.count; ++i) {
            pairrip_archive *opened = nullptr;
            // Each name is used just as it was listed, from the same current directory, which is
            // how a caller would use the list.
            EXPECT_EQ(pairrip_open(pairs.base_names[i], &opened, nullptr), PAIRRIP_OK);
            pairrip_close(opened);
        }
        pairrip_pair_list_free(&pairs);
        // Freeing also resets the list, which is what makes the second call below harmless.
        EXPECT_EQ(pairs.base_names, nullptr);
        EXPECT_EQ(pairs.count, 0u);
        pairrip_pair_list_free(&pairs); // emptied: nothing to free
        pairrip_report_free(&report);
    }
    pairrip_pair_list_free(nullptr);
    EXPECT_EQ(pairrip_find_pairs("GAME", 1, nullptr, nullptr), PAIRRIP_ERROR_ARGUMENT);

    const struct {
        const char *folder;
        int error;
    } unlisted[] = {{"MISSING", ENOENT}, {"GAME/README.TXT", ENOTDIR}};
    for (const auto &c : unlisted) {
        SCOPED_TRACE(c.folder);
        pairrip_pair_list pairs{};
        pairrip_report report{};
        // A folder that cannot be listed at all is an opening error, with the system's reason in
        // the list's error and in the message. The second row asks for a file as if it were a
        // folder, hence ENOTDIR.
        EXPECT_EQ(pairrip_find_pairs(c.folder, 1, &pairs, &report), PAIRRIP_ERROR_OPEN);
        EXPECT_EQ(pairs.error, c.error);
        EXPECT_EQ(pairs.count, 0u);
        EXPECT_EQ(std::string(report.message, report.message_length),
                  "Can't read folder " + std::string(c.folder) + ": " + std::strerror(c.error) +
                      ".\n");
        pairrip_pair_list_free(&pairs);
        pairrip_report_free(&report);
    }

    // A subfolder that cannot be listed: the pairs of the others, and why.
    ASSERT_EQ(chmod("GAME/LOCKED", 0), 0);
    // Lets other users enter the temporary directory, since the check below is meant to run
    // without the rights of its owner or of root.
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    // Root may list a folder whatever its mode, so the check goes through holds_unprivileged. It
    // gives its result as one truth value, so each part is kept in a variable and the lists are
    // freed before the return.
    EXPECT_TRUE(holds_unprivileged([] {
        pairrip_pair_list pairs{};
        pairrip_report report{};
        const bool incomplete =
            pairrip_find_pairs("GAME", 1, &pairs, &report) == PAIRRIP_ERROR_INCOMPLETE;
        const bool listed =
            std::vector<std::string>(pairs.base_names, pairs.base_names + pairs.count) ==
            std::vector<std::string>{"GAME/DATA", "GAME/SUB/LEVELS", "GAME/sound"};
        const bool said =
            std::string(report.message, report.message_length) ==
            "Can't read folder GAME/LOCKED: " + std::string(std::strerror(EACCES)) + ".\n";
        // The error is for the folder that was asked for, and that one could be listed. A
        // subfolder's failure shows only in the status and the message.
        const bool no_error = pairs.error == 0;
        pairrip_pair_list_free(&pairs);
        pairrip_report_free(&report);
        return incomplete && listed && no_error && said;
    }));
    (void)chmod("GAME/LOCKED", 0700);
}

} // namespace

// Runs again with the fault library preloaded, when it is not.
int main(int argc, char **argv)
{
    // The dynamic loader reads LD_PRELOAD when a program starts, so setting it in a running
    // process loads nothing; hence the second start below.
    const char *preloaded = std::getenv("LD_PRELOAD");
    // In the second start the path is found here and the tests run. This check is what keeps the
    // program from starting itself for ever.
    if (!preloaded || std::strstr(preloaded, FAULT_SHIM_PATH) == nullptr) {
        setenv("LD_PRELOAD", FAULT_SHIM_PATH, 1);
        // As with_faults says: the sanitizers' runtime is not loaded first.
        const char *asan = std::getenv("ASAN_OPTIONS");
        // Options already set are kept and the new one is added after a colon; with none set, or
        // an empty value, no colon is written.
        const std::string options =
            std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0";
        setenv("ASAN_OPTIONS", options.c_str(), 1);
        // Starts the same program with the same arguments, so a test filter given on the command
        // line still applies, and with the environment changed above. It returns only when it
        // fails, so the lines after it are the error path.
        execv("/proc/self/exe", argv);
        std::perror("library_tests: can't run again with the fault library");
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
