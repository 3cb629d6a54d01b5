#include "member_list.h"

#include "content_hash.h"
#include "member_names.h"
#include "platform.h"

#include <cerrno>
#include <cstring>

bool print_member_list(const MEMBER_TABLE &table, const std::vector<std::uint32_t> &chosen,
                       CONSOLE &console, int hash_fd)
{
    const bool hashed = hash_fd >= 0;
    console_print(console, hashed ? "    Offset       Size  CRC32     SHA-1"
                                    "                                     Name\n"
                                  : "    Offset       Size  Name\n");
    unsigned long long total = 0;
    bool all_read = true;
    std::vector<unsigned char> chunk;
    for (const std::uint32_t index : chosen) {
        const MEMBER_ENTRY &item = member_entries(table)[index];
        const std::string shown = console_name(member_name(table, index));
        std::string hashes_column;
        if (hashed) {
            CONTENT_HASHES hashes;
            const COPY_RESULT read =
                hash_file_range(hash_fd, item.startoff, item.filesize, chunk, hashes);
            if (read != COPY_RESULT::COPIED) {
                const std::string &name = member_name(table, index);
                console_failure(console, copy_failure(read, errno, name, name, true));
                all_read = false;
                continue;
            }
            hashes_column = crc32_text(hashes.crc32) + "  " + sha1_text(hashes.sha1) + "  ";
        }
        console_data(console, "%10lu %10lu  %s%s\n", static_cast<unsigned long>(item.startoff),
                     static_cast<unsigned long>(item.filesize), hashes_column.c_str(),
                     shown.c_str());
        total += item.filesize;
    }
    console_print(console, "%zu files, %llu bytes in all.\n", chosen.size(), total);
    return all_read;
}
