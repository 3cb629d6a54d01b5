// File lengths and path splitting.
#include "quillmar_common.h"

#include <cstring>

#include <sys/types.h>

std::int64_t file_length(const char *path)
{
    const FILE_PTR fp(std::fopen(path, "rb"));
    if (!fp)
        return -1;
    return file_length_opened(fp.get());
}

// fseeko/ftello take a 64-bit off_t (the build sets _FILE_OFFSET_BITS=64), so
// data files past 2 GiB have their true length.
std::int64_t file_length_opened(std::FILE *fp)
{
    if (!fp)
        return -1;
    const off_t position = ftello(fp);
    if (fseeko(fp, 0, SEEK_END) != 0)
        return -1;
    const off_t length = ftello(fp);
    if (position >= 0)
        fseeko(fp, position, SEEK_SET);
    return length < 0 ? -1 : static_cast<std::int64_t>(length);
}

const char *filename_from_path(const char *pathname)
{
    if (!pathname)
        return nullptr;
    if (const char *slash = std::strrchr(pathname, '/'))
        return slash + 1;
    if (const char *backslash = std::strrchr(pathname, '\\'))
        return backslash + 1;
    return pathname;
}
