#include "archive_files.h"

#include <sys/stat.h>

namespace
{

FILE_PTR open_regular_file(const std::string &path)
{
    FILE_PTR fp(std::fopen(path.c_str(), "rb"));
    struct stat info {
    };
    if (fp && (fstat(fileno(fp.get()), &info) != 0 || !S_ISREG(info.st_mode)))
        fp.reset();
    return fp;
}

} // namespace

FILE_PTR open_archive_file(const std::string &base_name, const char *upper_suffix,
                           const char *lower_suffix)
{
    FILE_PTR fp = open_regular_file(base_name + upper_suffix);
    if (!fp)
        fp = open_regular_file(base_name + lower_suffix);
    return fp;
}
