#include "member_list.h"

#include "content_hash.h"
#include "member_names.h"

#include <cstring>

std::vector<HASHED_RANGE> member_list_ranges(const MEMBER_TABLE &table,
                                             const std::vector<std::uint32_t> &chosen)
{
    std::vector<HASHED_RANGE> ranges;
    ranges.reserve(chosen.size());
    for (const std::uint32_t index : chosen)
        ranges.push_back(
            {member_entries(table)[index].startoff, member_entries(table)[index].filesize});
    return ranges;
}

bool print_member_list(const MEMBER_TABLE &table, const std::vector<std::uint32_t> &chosen,
                       CONSOLE &console, HASH_PASS *hashes)
{
    const bool hashed = hashes != nullptr;
    console_print(console, hashed ? "    Offset       Size  CRC32     SHA-1"
                                    "                                     Name\n"
                                  : "    Offset       Size  Name\n");
    unsigned long long total = 0;
    bool all_read = true;
    for (std::size_t k = 0; k < chosen.size(); ++k) {
        const std::uint32_t index = chosen[k];
        const MEMBER_ENTRY &item = member_entries(table)[index];
        const std::string shown = console_name(member_name(table, index));
        std::string hashes_column;
        if (hashed) {
            // The pass is asked by k, the position in chosen, not by the table index: with chosen
            // {5, 9}, member 9 is range 1.
            const RANGE_HASHES &read = range_hashes(*hashes, k);
            if (read.result != COPY_RESULT::COPIED) {
                const std::string &name = member_name(table, index);
                console_failure(console, copy_failure(read.result, read.error, name, name, true));
                all_read = false;
                continue;
            }
            hashes_column =
                crc32_text(read.hashes.crc32) + "  " + sha1_text(read.hashes.sha1) + "  ";
        }
        console_data(console, "%10lu %10lu  %s%s\n", static_cast<unsigned long>(item.startoff),
                     static_cast<unsigned long>(item.filesize), hashes_column.c_str(),
                     shown.c_str());
        total += item.filesize;
    }
    console_print(console, "%zu files, %llu bytes in all.\n", chosen.size(), total);
    return all_read;
}
