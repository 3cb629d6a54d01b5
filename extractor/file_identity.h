// Which file on disk a descriptor or a name is: the one place that knows how
// each platform tells files apart.
#ifndef PAIRRIP_FILE_IDENTITY_H
#define PAIRRIP_FILE_IDENTITY_H

#include <compare>
#include <cstdint>
#include <string>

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

// The identity of what name is, without following a symbolic link.
// Result: false when nothing has that name (or it cannot be looked at).
bool identity_of_name(const std::string &name, FILE_IDENTITY &identity);

#endif
