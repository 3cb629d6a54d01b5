// open(2) flags that not every platform has: Windows needs O_BINARY and has
// no O_CLOEXEC, O_NONBLOCK or O_NOCTTY; POSIX has no O_BINARY.
#ifndef PAIRRIP_OPEN_FLAGS_H
#define PAIRRIP_OPEN_FLAGS_H

#include <fcntl.h>

#ifndef O_BINARY
#define O_BINARY 0
#endif
#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif
#ifndef O_NOCTTY
#define O_NOCTTY 0
#endif

// For opening an input: a FIFO or a device opens at once instead of waiting
// for a writer or a carrier, so that it can be refused as no regular file.
constexpr int INPUT_OPEN_FLAGS = O_RDONLY | O_BINARY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

#endif
