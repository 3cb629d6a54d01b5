// Writing a file so that a failure never leaves a partial file under its
// name.  A name that is free is created exclusively and removed again on
// failure; a name that is taken (by a file, a link or a directory) is
// written through a fresh temporary file in the folder the caller names
// (that of the name), renamed over the name only once it is complete, or
// renamed only if the name is still free then, so that a file that took it
// meanwhile is kept.
#ifndef PAIRRIP_PENDING_FILE_H
#define PAIRRIP_PENDING_FILE_H

#include <string>

// A file being written.  The destructor removes it unless it was committed.
struct PENDING_FILE {
    int fd = -1;
    std::string created_name; // what was created: the final or a temporary name
    bool is_temporary = false;

    PENDING_FILE() = default;
    PENDING_FILE(const PENDING_FILE &) = delete;
    PENDING_FILE &operator=(const PENDING_FILE &) = delete;
    ~PENDING_FILE();
};

enum class CREATE_RESULT {
    CREATED,    // file is open
    NAME_TAKEN, // something has that name already; nothing was created
    FAILED,     // the name cannot be created
};

// Creates the file final_name (a path), only if nothing has that
// name yet (an existing file or link is never opened), with the permissions
// of an ordinary new file: 0666 less the umask.  file must not be open.
CREATE_RESULT pending_file_create(PENDING_FILE &file, const std::string &final_name);

// Creates a fresh temporary file, exclusively and with the same
// permissions, in the directory that directory names ("" for the current
// one, else a path ending in a separator), to be renamed over a name there.
// Its name is prefix, a number and ".tmp"; the default prefix,
// ".pairrip-PID-", is this process's own.  Result: false when none could
// be created.
bool pending_file_create_temporary(PENDING_FILE &file, const std::string &directory = "",
                                   const std::string &prefix = "");

// Gives the file existing a second name, a fresh temporary one in
// directory (as above), so that it survives being replaced and can be put
// back by committing file under existing's name; otherwise the second
// name goes with file.  Result: false when existing is not there or the
// file system has no hard links.
bool pending_file_keep_older(PENDING_FILE &file, const std::string &existing,
                             const std::string &directory = "", const std::string &prefix = "");

// Closes the file, if it is open, and removes what was created, at once
// rather than when file goes (errno is kept).
void pending_file_discard(PENDING_FILE &file);

// Closes the file.  Result: false when that failed (a failing close can be
// the first report of a failed write); what was created is then removed.
bool pending_file_close(PENDING_FILE &file);

// Closes the file if it is open and, for a temporary one, renames it to
// final_name, replacing a file or a symbolic link of that name (a link is
// replaced, not followed).  Result: false when closing or renaming failed;
// what was created is then removed and whatever had final_name is left as
// it was.
bool pending_file_commit(PENDING_FILE &file, const std::string &final_name);

// As pending_file_commit for a closed temporary file, but a failed rename
// leaves the file pending under its temporary name, where a journal may
// still name it.  Result: false when the rename failed.
bool pending_file_rename(PENDING_FILE &file, const std::string &final_name);

// Leaves the closed file under the name it was created with, for good:
// it is no longer removed (a journal names it).
void pending_file_leave(PENDING_FILE &file);

// As pending_file_commit, except that a temporary file never replaces
// anything: when final_name is taken by then, what was created is removed
// and errno is EEXIST.
bool pending_file_commit_new(PENDING_FILE &file, const std::string &final_name);

#endif
