// The file system as each platform has it: the one place that knows how
// paths are spelled for the system, how files are told apart, and how a
// file replaces another.
//
// Paths are byte strings.  On POSIX they are the system's own bytes.  On
// Windows they are UTF-8, turned into UTF-16 for every call, so that no
// path passes through the ANSI code page and its best-fit mapping (which
// would open "Omega" for "Ωmega").  Member names are different: they are
// the index's bytes, in the ANSI code page as the engine wrote them, and
// become a path only through path_of_member_name.
#ifndef PAIRRIP_PLATFORM_FILES_H
#define PAIRRIP_PLATFORM_FILES_H

#include <compare>
#include <cstdint>
#include <string>
#include <vector>

// The program's arguments after its name, as paths (see above): on
// Windows read as UTF-16 from the command line, never through the code
// page.
std::vector<std::string> program_arguments(int argc, char **argv);

// True for the options that ask for help: -h, --help and, on Windows, /?.
bool is_help_request(const std::string &argument);

// open(2) of path.  Result: the descriptor, or -1 with errno set.
int open_path(const std::string &path, int flags, int mode = 0);

// Renames from over to, replacing a file or a symbolic link of that name
// (a link is replaced, not followed; a read-only file is replaced like any
// other).  Result: false when that failed; to is then as it was.
bool replace_path(const std::string &from, const std::string &to);

// Gives the file from the second name to (a hard link).  Result: false,
// with errno set (EEXIST when to is taken), when that failed.
bool link_path(const std::string &from, const std::string &to);

// Removes the file path.  Result: false when that failed.
bool remove_path(const std::string &path);

enum class PATH_KIND { MISSING, REGULAR, DIRECTORY, OTHER };

// What path names, following symbolic links.
PATH_KIND path_kind(const std::string &path);

// path made absolute against the current directory.
std::string absolute_path(const std::string &path);

// Makes path the current directory.  Result: false when that failed.
bool change_directory(const std::string &path);

// Makes the directory path, and its parents when they are missing.
// Result: false when path is not a directory afterwards.
bool make_directories(const std::string &path);

// A file's device (volume) and its number on that device.  Two names are the
// same file when their identities are equal, whatever letter case or
// normalisation the file system applies to names.
struct FILE_IDENTITY {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    friend auto operator<=>(const FILE_IDENTITY &, const FILE_IDENTITY &) = default;
};

// The identity of the open file fd.  Result: false when the system gives none.
bool identity_of_fd(int fd, FILE_IDENTITY &identity);

// The identity of what path is, without following a symbolic link.
// Result: false when nothing has that name (or it cannot be looked at).
bool identity_of_name(const std::string &path, FILE_IDENTITY &identity);

// The path (see above) of the file named by a member name of the index.
std::string path_of_member_name(const std::string &name);

// A path component as a member name for the index: on Windows converted to
// the ANSI code page.  Result: false when the name cannot be stored in it
// (name is then unusable).
bool member_name_of_component(const std::string &component, std::string &name);

// The final component of path, as the platform splits paths: on POSIX
// that of filename_from_path (after the last '/', else after the last
// '\\'); on Windows after the last '\\' or '/', or after a drive prefix
// ("Z:NAME" is NAME).
std::string final_path_component(const std::string &path);

// File operands as a Windows user means them: on Windows each operand whose
// final component holds '*' or '?' stands for the files (not folders) that
// match it, in order of their names, as cmd's own commands take them
// (there the program, not the shell, expands them).  Elsewhere the shell
// has already done so and operands are paths as they are.  Result: false
// when a pattern matches nothing; unmatched is then that pattern.
bool expand_file_patterns(const std::vector<std::string> &operands,
                          std::vector<std::string> &paths, std::string &unmatched);

// path as console text shows it, in the same character set as member
// names: on Windows in the ANSI code page, a character it lacks as '?'.
std::string shown_path(const std::string &path);

#endif
