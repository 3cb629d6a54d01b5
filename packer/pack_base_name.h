// The base name of the pair a pairpack command writes, as people type it.
#ifndef PAIRPACK_PACK_BASE_NAME_H
#define PAIRPACK_PACK_BASE_NAME_H

#include "console.h"

#include <string>

// The base name of the pair that argument names as people type it (DATA.IDX
// and DATA. are DATA), as the pair's long names make it (see
// long_base_name: on Windows LONG~OW2 is LONGARCHIVENAME, whose index and
// data file are written, lock, journal and temporaries named after it).
// Result: false after the message when Windows reserves a name in its
// path, which verb ("pack", "update") words, when it ends in a folder
// separator (the pair would be the hidden files .IDX and .WAD), or when
// its short names name the files of two pairs.
bool pair_base_name(const std::string &argument, const char *verb, std::string &base_name,
                    CONSOLE &console);

#endif
