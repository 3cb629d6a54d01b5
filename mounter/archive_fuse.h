// Serving a MOUNT_TREE through libfuse 3.
#ifndef PAIRMOUNT_ARCHIVE_FUSE_H
#define PAIRMOUNT_ARCHIVE_FUSE_H

#include "archive_tree.h"

#include <string>
#include <vector>

enum class SERVE_RESULT {
    SERVED,  // served, then unmounted
    REFUSED, // libfuse or the kernel turned the mount down (libfuse said why on
             // standard error); nothing is left mounted
    FAILED,  // serving stopped on an error
};

// Mounts tree read-only at mountpoint and serves it, from several
// threads at once, until it is unmounted (fusermount3 -u, or SIGINT,
// SIGTERM or SIGHUP, which unmount it cleanly).  The mount counts as made
// once it has answered the kernel's first request, which some options are
// only turned down in; only then does the process, unless foreground is
// set, go to the background (the process that started it ends there, with
// status 0).  Each of options is a -o argument for the mount (allow_other,
// ...).
SERVE_RESULT serve_tree(MOUNT_TREE &tree, const std::string &mountpoint, bool foreground,
                        const std::vector<std::string> &options);

#endif
