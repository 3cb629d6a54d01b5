#include "member_list.h"

#include "member_names.h"

void print_member_list(const std::vector<const EXTRACT_ITEMINFO *> &members, CONSOLE &console)
{
    console_print(console, "    Offset       Size  Name\n");
    unsigned long long total = 0;
    for (const EXTRACT_ITEMINFO *item : members) {
        console_data(console, "%10lu %10lu  %s\n", static_cast<unsigned long>(item->startoff),
                     static_cast<unsigned long>(item->filesize),
                     console_name(item->filename).c_str());
        total += item->filesize;
    }
    console_print(console, "%zu files, %llu bytes in all.\n", members.size(), total);
}
