#include "member_extract.h"

#include "byte_copy.h"
#include "pending_file.h"

namespace
{

// Opens the output: a free name directly, a taken one through a temporary
// file, unless it is the archive.  Result: WRITTEN when out is open.
MEMBER_RESULT open_output(PENDING_FILE &out, const std::string &name,
                          const ARCHIVE_IDENTITY &archive)
{
    switch (pending_file_create(out, name)) {
    case CREATE_RESULT::CREATED:
        return MEMBER_RESULT::WRITTEN;
    case CREATE_RESULT::NAME_TAKEN:
        if (name_is_archive_file(name, archive))
            return MEMBER_RESULT::OVER_ARCHIVE;
        return pending_file_create_temporary(out) ? MEMBER_RESULT::WRITTEN
                                                  : MEMBER_RESULT::WRITE_FAILED;
    case CREATE_RESULT::FAILED:
        break;
    }
    return MEMBER_RESULT::WRITE_FAILED;
}

} // namespace

MEMBER_RESULT extract_member(int wad_fd, const EXTRACT_ITEMINFO &item,
                             std::vector<unsigned char> &chunk, const ARCHIVE_IDENTITY &archive)
{
    PENDING_FILE out;
    const MEMBER_RESULT opened = open_output(out, item.filename, archive);
    if (opened != MEMBER_RESULT::WRITTEN)
        return opened;
    switch (copy_bytes(wad_fd, item.startoff, item.filesize, out.fd, chunk)) {
    case COPY_RESULT::COPIED:
        break;
    case COPY_RESULT::READ_FAILED:
        return MEMBER_RESULT::READ_FAILED;
    case COPY_RESULT::WRITE_FAILED:
        return MEMBER_RESULT::WRITE_FAILED;
    }
    return pending_file_commit(out, item.filename) ? MEMBER_RESULT::WRITTEN
                                                   : MEMBER_RESULT::WRITE_FAILED;
}
