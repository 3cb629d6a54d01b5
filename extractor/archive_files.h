// Opening the two files of an archive pair.
#ifndef PAIRRIP_ARCHIVE_FILES_H
#define PAIRRIP_ARCHIVE_FILES_H

#include "quillmar_common.h"

#include <string>

// Opens base_name + upper_suffix for binary reading or, failing that,
// base_name + lower_suffix.  Only a regular file counts: a directory or a
// device of that name is not an archive file.  Result: null when neither
// could be opened.
FILE_PTR open_archive_file(const std::string &base_name, const char *upper_suffix,
                           const char *lower_suffix);

#endif
