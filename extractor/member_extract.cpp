#include "member_extract.h"

#include "byte_copy.h"
#include "pending_file.h"

namespace
{

// Members up to this size are created under their own name when it is
// free: written in one short step, there is hardly a moment in which a run
// that is killed would leave them partial.  Larger ones always go through a
// temporary file, so that a killed run leaves that behind, never a member
// cut short under its own name.
constexpr std::uint64_t DIRECT_CREATE_MAX = COPY_CHUNK_SIZE;

// Opens the output: directly under a free name, else through a temporary
// file, unless the name is the archive's.  Result: WRITTEN when out is open.
MEMBER_RESULT open_output(PENDING_FILE &out, const EXTRACT_ITEMINFO &item,
                          const ARCHIVE_IDENTITY &archive)
{
    if (item.filesize <= DIRECT_CREATE_MAX) {
        switch (pending_file_create(out, item.filename)) {
        case CREATE_RESULT::CREATED:
            return MEMBER_RESULT::WRITTEN;
        case CREATE_RESULT::FAILED:
            return MEMBER_RESULT::WRITE_FAILED;
        case CREATE_RESULT::NAME_TAKEN:
            break;
        }
    }
    if (name_is_archive_file(item.filename, archive))
        return MEMBER_RESULT::OVER_ARCHIVE;
    return pending_file_create_temporary(out) ? MEMBER_RESULT::WRITTEN
                                              : MEMBER_RESULT::WRITE_FAILED;
}

} // namespace

MEMBER_RESULT extract_member(int wad_fd, const EXTRACT_ITEMINFO &item,
                             std::vector<unsigned char> &chunk, const ARCHIVE_IDENTITY &archive)
{
    PENDING_FILE out;
    const MEMBER_RESULT opened = open_output(out, item, archive);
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
