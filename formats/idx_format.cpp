/*
 * Packs a name, a start offset and a size into a fixed-size index record, and reads them back.
 */
#include "idx_format.h"

#include "quillmar_common.h"

#include <algorithm>

void encode_idx_record(unsigned char (&record)[IDX_RECORD_SIZE], std::string_view name,
                       std::uint32_t startoff, std::uint32_t filesize)
{
    std::fill(std::begin(record), std::end(record), 0);
    // Pads a short name with the zeros above; cuts a long one silently.
    name.copy(reinterpret_cast<char *>(record), IDX_NAME_SIZE);
    write_long_le_buf(record + IDX_STARTOFF_AT, startoff);
    write_long_le_buf(record + IDX_FILESIZE_AT, filesize);
}

IDX_FIELDS decode_idx_record(const unsigned char *record)
{
    // The name is a view into record, padding included, so record must outlive it.
    return {std::string_view(reinterpret_cast<const char *>(record), IDX_NAME_SIZE),
            static_cast<std::uint32_t>(read_long_le_buf(record + IDX_STARTOFF_AT)),
            static_cast<std::uint32_t>(read_long_le_buf(record + IDX_FILESIZE_AT))};
}
