// Linux system calls that the C library may not name yet, by number.
#ifndef PAIRRIP_LINUX_CALLS_H
#define PAIRRIP_LINUX_CALLS_H

#ifdef __linux__
#include <sys/syscall.h>

// cachestat(2), from Linux 6.5: the same number on every architecture.
#ifdef SYS_cachestat
constexpr long CACHESTAT_CALL = SYS_cachestat;
#else
constexpr long CACHESTAT_CALL = 451;
#endif
#endif

#endif
