// open(2) flags that not every platform has: Windows needs O_BINARY and has
// no O_CLOEXEC; POSIX has no O_BINARY.
#ifndef PAIRRIP_OPEN_FLAGS_H
#define PAIRRIP_OPEN_FLAGS_H

#include <fcntl.h>

#ifndef O_BINARY
#define O_BINARY 0
#endif
#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif

#endif
