// Serving a MOUNTED_ARCHIVE through libfuse 3.
#ifndef PAIRMOUNT_ARCHIVE_FUSE_H
#define PAIRMOUNT_ARCHIVE_FUSE_H

#include "archive_fs.h"

#include <string>
#include <vector>

// Mounts archive read-only at mountpoint and serves it, from several
// threads at once, until it is unmounted (fusermount3 -u, or SIGINT,
// SIGTERM or SIGHUP, which unmount it cleanly).  Unless foreground is set,
// the process goes to the background once the mount is made.  Each of
// options is a -o argument for the mount (allow_other, ...).  Result: 0
// after the folder was served and unmounted, else libfuse's status (it
// has said why on standard error).
int serve_archive(MOUNTED_ARCHIVE &archive, const std::string &mountpoint, bool foreground,
                  const std::vector<std::string> &options);

#endif
