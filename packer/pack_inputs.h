// The files that go into an archive: their names, checked as pairrip
// will read them, and their bytes.
#ifndef PAIRPACK_PACK_INPUTS_H
#define PAIRPACK_PACK_INPUTS_H

#include "archive_files.h"
#include "byte_copy.h"
#include "console.h"
#include "name_charset.h"
#include "platform_files.h"

#include <cstdint>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

// Reads the paths of list_path, a list of files (-T FILE; "-": standard
// input), after those paths holds.  With null_separated each ends with a
// NUL byte, as find -print0 writes them; else one a line (a CR before the
// line end is taken off), and a NUL byte in a line is refused.  Empty ones
// are skipped.  A list that starts with the UTF-8 byte-order mark is UTF-8
// after it, as paths are on Windows; any other is in the character set of
// member names, as `pairrip --list` writes them, and its paths are
// converted from it (see path_of_member_name).  Result: false after the
// message; paths then holds what came before the fault.
bool read_file_list(const std::string &list_path, bool null_separated,
                    std::vector<std::string> &paths, CONSOLE &console);

// An input file as it was when first opened: its bytes are good only
// while it stays so.
struct INPUT_STATE {
    FILE_IDENTITY identity;
    FILE_VERSION version; // version.length is its size

    friend bool operator==(const INPUT_STATE &, const INPUT_STATE &) = default;
};

// Whether an input's path may end in a symbolic link to the file.
enum class INPUT_LINKS { FOLLOWED, REFUSED };

// An input as it is given: a file by its path, its member named by the
// path's final component or by name; or bytes in memory under name, path
// then being how messages name them ("memory input 2").  The bytes are the
// caller's, kept until the run ends.
struct PACK_SOURCE {
    std::string path;
    std::string name;
    bool named = false; // false: the member is named by path's final component
    bool in_memory = false;
    std::span<const unsigned char> bytes; // in_memory: the member's bytes
};

// The sources of files given by their paths alone, as pairpack's operands.
std::vector<PACK_SOURCE> sources_of_paths(const std::vector<std::string> &paths);

struct PACK_MEMBER {
    std::string path;
    std::string name;        // as the index stores it
    std::string output_name; // as pairrip names it: name, or with a code page its UTF-8
    bool storable = false;   // false: the index's code page has no such name
    std::uint64_t size = 0;
    INPUT_STATE seen; // when it was checked
    INPUT_LINKS links = INPUT_LINKS::FOLLOWED;
    // Not empty: the member's bytes are these, in memory, and no file is
    // read (path only names them).
    std::span<const unsigned char> bytes = {};
    bool in_memory = false;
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
            close_file(fd); // read only: nothing is lost when it fails
    }
};

// Warns that the file at path would take the data file past its largest
// offset, which the index's 32-bit fields hold.
void warn_past_data_limit(CONSOLE &console, const std::string &path);

// Opens path for reading and takes its state.  Result: false, after the
// message, when it is not a regular file that can be read, or with links
// REFUSED is reached through a symbolic link ("it is a symbolic link").
bool open_input(const std::string &path, INPUT_LINKS links, INPUT_FILE &input, INPUT_STATE &state,
                CONSOLE &console);

// Reports how reading input, opened as path, came out (read: what the
// read or copy returned; a failed write is one to out_path), and checks
// that the file is still as seen: a read that ended early, or a file no
// longer as seen, is "File NAME changed while it was read."  Result: true
// when the read was whole and the file as seen; false after the message.
bool check_input_read(COPY_RESULT read, const INPUT_FILE &input, const std::string &path,
                      const INPUT_STATE &seen, const std::string &out_path, CONSOLE &console);

// Checks every input of sources before anything is written: its name (the
// final component of its path, or the name it is given) must be one that
// pairrip keeps, used by no earlier input, a file readable and regular and
// none of archive's own, and the data file, start_length bytes long
// before them, must stay within the index's 32-bit offsets.  Result: false
// after the message for the first problem; members then holds the inputs
// checked so far.
//
// With converter, names are UTF-8 and the index stores them in its code
// page, as pairrip --name-charset reads them back: a name that is not
// UTF-8, has a character the code page lacks, or does not read back as
// itself is refused with that reason, and a name is judged as pairrip
// judges its conversion (see converted_name_usable).
//
// A name whose key (see member_name_key) is in replaceable, when given, is
// that of a member the file replaces: its record keeps its own name field,
// so the name need not fit one, nor convert to the code page.
bool plan_members(const std::vector<PACK_SOURCE> &sources, std::uint64_t start_length,
                  const ARCHIVE_IDENTITY &archive, NAME_CONVERTER *converter,
                  std::vector<PACK_MEMBER> &members, CONSOLE &console,
                  const std::unordered_set<std::string> *replaceable = nullptr);

// Copies member's file (opened again, as member.links allow) to the
// current position of out_fd, the file out_path: its member.size bytes,
// and only while it is as member.seen (see check_input_read), telling
// progress of each step; or, for a member in memory, its bytes.  Result:
// false after the message.
bool copy_input(const PACK_MEMBER &member, int out_fd, const std::string &out_path,
                std::vector<unsigned char> &chunk, CONSOLE &console,
                const COPY_PROGRESS &progress = {});

#endif
