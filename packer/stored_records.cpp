/*
 * Works out the offset and size to store for a damaged record, and words the console lines about
 * pinned records and large indexes.
 */
#include "stored_records.h"

#include "idx_format.h"
#include "member_table.h"

RECORD_PIN pin_record(const RECORD_SEEN &record, std::uint64_t longest, std::uint32_t &offset,
                      std::uint32_t &size)
{
    offset = record.offset;
    size = record.size;
    // Tested first: a record marked both cut and dropped keeps its offset and changes only in
    // size.
    if (record.cut) {
        size = record.kept_size;
        return RECORD_PIN::CUT_SIZE;
    }
    // The bound is inclusive: with longest 1000, a dropped record at 1000 is moved, while one at
    // 1001 stays as stored and gives NONE.
    if (record.dropped && record.offset <= longest) {
        offset = DROPPED_OFFSET;
        return RECORD_PIN::DROPPED;
    }
    return RECORD_PIN::NONE;
}

void report_pin(std::size_t entrynum, RECORD_PIN pin, std::uint32_t size, CONSOLE &console)
{
    if (pin == RECORD_PIN::DROPPED)
        console_print(console, "Record %zu stays dropped: its offset is now 0xFFFFFFFF.\n",
                      entrynum);
    else if (pin == RECORD_PIN::CUT_SIZE)
        console_print(console, "Record %zu keeps its cut size of %lu bytes.\n", entrynum,
                      static_cast<unsigned long>(size));
}

void warn_of_large_index(std::size_t record_count, CONSOLE &console)
{
    // Exactly MAX_ITEMS records pass silently; more only warn, and the caller gets no result to
    // act on.
    if (record_count > MAX_ITEMS)
        console_warn(console,
                     "The index now holds %zu records; tools built for at most %zu may not read "
                     "them all.\n",
                     record_count, MAX_ITEMS);
}
