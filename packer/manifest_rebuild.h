// Rebuilding an archive pair from its manifest (see manifest_format.h) and
// the files beside it.
#ifndef PAIRPACK_MANIFEST_REBUILD_H
#define PAIRPACK_MANIFEST_REBUILD_H

#include "console.h"
#include "name_charset.h"
#include "progress.h"

#include <string>

// Writes base_name.IDX and base_name.WAD as manifest_path describes them:
// every record with its stored name field, offset and size, every member
// file and gap file at its offset.  A member file whose checksums are not
// the manifest's has changed: its record gets the file's size and an
// offset after the original data, where its bytes go, and the bytes of
// its old place that no other member or gap holds are zeros.  Gap files
// must be unchanged.  With no member changed, both files must come out
// with the manifest's checksums.  Everything is checked, and both files
// written under temporary names, before either replaces a file (as
// pack_pair does); any failure leaves nothing behind.  With converter, a
// file name of the manifest that is not UTF-8 is read in its code page
// (see path_of_manifest_file).  Reports on console.  Result: PACK_DONE or
// PACK_FAILED.
int rebuild_pair(const std::string &manifest_path, const std::string &base_name,
                 NAME_CONVERTER *converter, PROGRESS_MODE progress, CONSOLE &console);

#endif
