#include "member_list.h"

#include "member_names.h"

void print_member_list(const std::vector<EXTRACT_ITEMINFO> &iteminfo, std::FILE *out)
{
    std::fputs("    Offset       Size  Name\n", out);
    unsigned long long total = 0;
    for (const EXTRACT_ITEMINFO &item : iteminfo) {
        std::fprintf(out, "%10lu %10lu  %s\n", static_cast<unsigned long>(item.startoff),
                     static_cast<unsigned long>(item.filesize),
                     console_name(item.filename).c_str());
        total += item.filesize;
    }
    std::fprintf(out, "%zu files, %llu bytes in all.\n", iteminfo.size(), total);
}
