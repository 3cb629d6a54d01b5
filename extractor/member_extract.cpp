#include "member_extract.h"

#include "pending_file.h"

#include <algorithm>

#include <sys/types.h>

MEMBER_RESULT extract_member(std::FILE *wadfp, const EXTRACT_ITEMINFO &item,
                             std::vector<unsigned char> &chunk)
{
    PENDING_FILE out;
    if (!pending_file_create(out))
        return MEMBER_RESULT::WRITE_FAILED;
    if (fseeko(wadfp, static_cast<off_t>(item.startoff), SEEK_SET) != 0)
        return MEMBER_RESULT::READ_FAILED;

    std::size_t remaining = item.filesize;
    while (remaining > 0) {
        const std::size_t wanted = std::min(remaining, chunk.size());
        if (std::fread(chunk.data(), 1, wanted, wadfp) != wanted)
            return MEMBER_RESULT::READ_FAILED;
        if (!pending_file_write(out, chunk.data(), wanted))
            return MEMBER_RESULT::WRITE_FAILED;
        remaining -= wanted;
    }
    if (!pending_file_commit(out, item.filename))
        return MEMBER_RESULT::WRITE_FAILED;
    return MEMBER_RESULT::WRITTEN;
}
