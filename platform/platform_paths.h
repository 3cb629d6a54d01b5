// The platform seam's paths (see platform_files.h): the program's
// arguments, names and places of files, owners, and member names as paths
// and as console text.
//
// Paths are byte strings.  On POSIX they are the system's own bytes.  On
// Windows they are UTF-8, turned into UTF-16 for every call, so that no
// path passes through the ANSI code page and its best-fit mapping (which
// would open "Omega" for "Ωmega").  Member names are different: they are
// the index's bytes, in the ANSI code page as the engine wrote them, and
// become a path only through path_of_member_name.
#ifndef PAIRRIP_PLATFORM_PATHS_H
#define PAIRRIP_PLATFORM_PATHS_H

#include "platform_files.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The program's arguments after its name, as paths (see above): on
// Windows read as UTF-16 from the command line, never through the code
// page.
std::vector<std::string> program_arguments(int argc, char **argv);

// True for the options that ask for help: -h, --help and, on Windows, /?.
bool is_help_request(const std::string &argument);

// ---- Names and places ------------------------------------------------------

// Renames from over to, replacing a file or a symbolic link of that name
// (a link is replaced, not followed; a read-only file is replaced like any
// other).  Result: false, with errno set (EISDIR when to is a folder, or a
// link to one that the system cannot replace), when that failed; to is then
// as it was.
bool replace_path(const std::string &from, const std::string &to);

// Renames from to to only while nothing has that name: never replaces.
// Where the file system cannot rename so, from gets the name as a hard
// link, which is refused as well when the name is taken, and then loses
// its own name (should that fail, it stays a second name of the file).  A
// file system with neither fails rather than risk replacing.  Result:
// false, with errno set (EEXIST when to is taken), when to is not the file;
// from is then as it was.
bool rename_without_replacing(const std::string &from, const std::string &to);

// Gives the file from the second name to (a hard link).  Result: false,
// with errno set (EEXIST when to is taken), when that failed.
bool link_path(const std::string &from, const std::string &to);

// Removes the file path, a read-only one like any other (on Windows its
// attribute stays with the file's other names, if it has any).  Result:
// false, with errno set, when that failed.
bool remove_path(const std::string &path);

// What path names, following symbolic links.
PATH_KIND path_kind(const std::string &path);

// What path names itself, a symbolic link as its final component not
// followed: on Windows a reparse point (a symbolic link, a junction) is a
// LINK, and a device is known by its name alone (see windows_name_usable),
// never here.
enum class NAME_KIND {
    MISSING,
    REGULAR,
    DIRECTORY,
    LINK,   // a symbolic link (see path_kind for what it leads to)
    DEVICE, // a character or block device, or a FIFO: written where it is
    OTHER,  // a socket, or another kind that nothing can be written to
};
NAME_KIND name_kind(const std::string &path);

// The absolute path of the file that path leads to, through every
// symbolic link on the way.  Result: false, with errno set, when it leads
// to nothing.
bool destination_path(const std::string &path, std::string &destination);

// The final component of path as its file's long name: on Windows, where
// a file is named by an 8.3 short name as well (LONG~OW2.WAD for
// LONGARCHIVENAME.WAD), the long name that a short one stands for, and a
// name that is no short name as the system gives it (its letter case may
// be the folder's).  Result: false when path names nothing (name is then
// unusable).  Elsewhere files have no second name of that kind: name is
// final_path_component(path), the disk not asked, and the result true.
bool long_file_name(const std::string &path, std::string &name);

// The names in the directory path ("" for the current one).  Result: empty
// when it cannot be read.
std::vector<std::string> names_in_directory(const std::string &path);

// A name in a folder and what it names itself (see name_kind): a
// symbolic link, on Windows a reparse point, is a LINK, never followed.
struct FOLDER_ENTRY {
    std::string name;
    NAME_KIND kind = NAME_KIND::MISSING;
};

// The entries of the folder path ("" for the current one), "." and ".."
// left out, in the system's order.  Result: false, with errno set, when
// the folder cannot be listed, or its listing fails midway (entries then
// holds what came before).
bool folder_entries(const std::string &path, std::vector<FOLDER_ENTRY> &entries);

// path made absolute against the current directory.
std::string absolute_path(const std::string &path);

// path (relative) in the folder as named ("" for the current directory),
// as the system reaches it from the current one: folder and path with a
// separator between them where folder needs one (it ends in none and, on
// Windows, is no drive alone such as "Z:", whose current folder "Z:NAME"
// is in).  With path "", the folder as the beginning of the names of its
// files ("" or ending in a separator, as flush_directory takes it).  The
// one place where a file's path in an output folder is made.
std::string path_in_folder(const std::string &folder, const std::string &path);

// A folder held for a run, so that what the run makes, renames and
// removes in it stays in it wherever the folder goes meanwhile (renamed
// away, its name given to a link to another folder): reached is the path
// the run uses for it, on Linux the folder's own through a descriptor
// held open (/proc/self/fd/N); on other systems, or where /proc is not
// there, the path as given.  Letting go of it closes the descriptor.
struct HELD_FOLDER {
    int fd = -1;
    std::string reached;

    HELD_FOLDER() = default;
    HELD_FOLDER(const HELD_FOLDER &) = delete;
    HELD_FOLDER &operator=(const HELD_FOLDER &) = delete;
    ~HELD_FOLDER();
};

// Holds the folder that path names (not the current one, "": the current
// directory goes with its folder already).  Result: false when it is not
// held (reached is path then).
bool hold_folder(const std::string &path, HELD_FOLDER &held);

// True when path no longer names the folder held (it was moved, or its
// name given to another folder or a link), with where it is now, an
// absolute path, in where ("" when it is nowhere to be named).
bool held_folder_moved(const HELD_FOLDER &held, const std::string &path, std::string &where);

// Makes the directory path, and its parents when they are missing.
// Result: false, with errno set, when path is not a directory afterwards
// (ENOTDIR when something else, a symbolic link to nothing too, has the
// name).
bool make_directories(const std::string &path);

// True when path is in a folder where everyone may make files but only
// their owners may replace them (a sticky folder, such as /tmp), and path
// belongs neither to this user, nor to the administrator, nor to the owner
// of reference (when that exists): a file another user may have put there
// to be acted on.  False
// on systems without owners of that kind.
bool planted_by_another_user(const std::string &path, const std::string &reference);

// The user and the group the process runs as, by their numbers on systems
// that own files so (their real ids); 0 and 0 elsewhere.
void process_owner(std::uint32_t &user, std::uint32_t &group);

// The path (see above) of the file named by a member name of the index,
// or of other text in their character set.
std::string path_of_member_name(const std::string &name);

// A path component, or other text of the program such as an operand, as a
// member name for the index: on Windows converted to the ANSI code page.
// Result: false when the name cannot be stored in it (name is then
// unusable).
bool member_name_of_component(const std::string &component, std::string &name);

// The length in bytes of the character of a member name (or of other text
// in their character set) that begins at text[at]: on Windows 2 for a lead
// byte of a double-byte ANSI code page (932, 936, 949, 950) that a valid
// trail byte follows, so that a trail byte such as '\\' or '|' is never
// read as a character of its own, else 1; elsewhere, where names are bytes
// that terminals and file managers show as UTF-8 (and --name-charset
// converts them to it), the length of the UTF-8 sequence there (see
// utf8_sequence_length), 1 for a byte that begins none.  No byte of a
// longer character is ASCII.  at must be below text.size().
std::size_t name_character_length(const std::string &text, std::size_t at);

// The final component of path, as the platform splits paths: on POSIX
// that of filename_from_path (after the last '/', else after the last
// '\\'); on Windows after the last '\\' or '/', or after a drive prefix
// ("Z:NAME" is NAME).
std::string final_path_component(const std::string &path);

// The folder part of path: all before its final component (its separator,
// or a drive prefix, included), "" for none: what the paths of the other
// names in that folder begin with.
inline std::string folder_of_path(const std::string &path)
{
    return path.substr(0, path.size() - final_path_component(path).size());
}

// folder (a folder part, as folder_of_path gives it) as a path that names
// it: "." for the current one.
inline std::string folder_named(const std::string &folder)
{
    return folder.empty() ? "." : folder;
}

// File operands as a Windows user means them: on Windows each operand whose
// final component holds '*' or '?' stands for the files (not folders) that
// match it, in order of their names, as cmd's own commands take them
// (there the program, not the shell, expands them).  Elsewhere the shell
// has already done so and operands are paths as they are.  Result: false
// when a pattern matches nothing; unmatched is then that pattern.
bool expand_file_patterns(const std::vector<std::string> &operands, std::vector<std::string> &paths,
                          std::string &unmatched);

// path as console text shows it, in the same character set as member
// names: on Windows in the ANSI code page, a character it lacks as '?'.
std::string shown_path(const std::string &path);

// True when shown_path shows every character of path as it is: always
// where names are bytes.
bool code_page_has_path(const std::string &path);

// text (in the character set of member names) with each character that is
// a control character in the ANSI code page as '?': on Windows the C0 and
// C1 controls (below U+0020, U+007F to U+009F) and the bytes the code page
// does not define, one '?' for each; elsewhere, where terminals read names
// as UTF-8, each control character of UTF-8 (see utf8_control_length, C1
// as C2 80 to C2 9F), one '?' for each, every other byte as it is.
std::string code_page_controls_hidden(const std::string &text);

#endif
