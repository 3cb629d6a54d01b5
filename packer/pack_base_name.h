// The base name of the pair a pairpack command writes, as people type it.
#ifndef PAIRPACK_PACK_BASE_NAME_H
#define PAIRPACK_PACK_BASE_NAME_H

#include "console.h"

#include <string>

// The pair's name as people type it: DATA.IDX and DATA. are DATA.
std::string archive_base_name(const std::string &argument);

// Result: false after the message when Windows reserves a name in the
// path of base_name, which verb ("pack", "update") words, or when it ends
// in a folder separator: the pair would be the hidden files .IDX and .WAD.
bool base_name_usable(const std::string &base_name, const char *verb, CONSOLE &console);

#endif
