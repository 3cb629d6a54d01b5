// Writing a file so that a failure never leaves a partial file under its
// name: the bytes go to a fresh temporary file in the current directory,
// which is renamed over the final name only once it is complete.
#ifndef PAIRRIP_PENDING_FILE_H
#define PAIRRIP_PENDING_FILE_H

#include <cstddef>
#include <string>

// An open temporary file.  The destructor removes it unless it was committed.
struct PENDING_FILE {
    int fd = -1;
    std::string temp_name;

    PENDING_FILE() = default;
    PENDING_FILE(const PENDING_FILE &) = delete;
    PENDING_FILE &operator=(const PENDING_FILE &) = delete;
    ~PENDING_FILE();
};

// Creates a new temporary file in the current directory, exclusively (an
// existing file or link of that name is never opened), with the permissions
// of an ordinary new file: 0666 less the umask.  file must not be open.
// Result: false when no file could be created.
bool pending_file_create(PENDING_FILE &file);

// Writes all size bytes.  Result: false on any write error.
bool pending_file_write(PENDING_FILE &file, const unsigned char *data, std::size_t size);

// Closes the file and renames it to final_name in the current directory,
// replacing a file or a symbolic link of that name (a link is replaced, not
// followed).  Result: false when closing or renaming failed; the temporary
// file is then removed and whatever had final_name is left as it was.
bool pending_file_commit(PENDING_FILE &file, const std::string &final_name);

#endif
