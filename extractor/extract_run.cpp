#include "extract_run.h"

#include "archive_files.h"
#include "idx_analysis.h"
#include "member_extract.h"
#include "member_names.h"
#include "quillmar_common.h"

#include <cstdio>
#include <vector>

namespace
{

// Analyses the index and closes it (its identity stays in idx).  Result:
// false when the index could not be read to its end (the members read
// before that are in iteminfo).
bool analyse_index(ARCHIVE_FILE &idx, std::uint64_t wadfile_length,
                   std::vector<EXTRACT_ITEMINFO> &iteminfo)
{
    get_idxitempositions(iteminfo, idx.fp.get(), wadfile_length, stdout);
    const bool complete = std::ferror(idx.fp.get()) == 0;
    idx.fp.reset();
    return complete;
}

// Writes the members in table order.  Result: how many were written.
std::size_t extract_members(const ARCHIVE_FILE &wad, const ARCHIVE_IDENTITY &archive,
                            const std::vector<EXTRACT_ITEMINFO> &iteminfo)
{
    std::vector<unsigned char> chunk; // grown when first needed
    const int wad_fd = fileno(wad.fp.get());
    std::size_t written = 0;
    for (const EXTRACT_ITEMINFO &item : iteminfo) {
        const std::string shown = console_name(item.filename);
        std::printf("Extracting file %13s, size %7lu ...\n", shown.c_str(),
                    static_cast<unsigned long>(item.filesize));
        switch (extract_member(wad_fd, item, chunk, archive)) {
        case MEMBER_RESULT::WRITTEN:
            ++written;
            break;
        case MEMBER_RESULT::READ_FAILED:
            std::printf("Can't read file %s.\n", shown.c_str());
            break;
        case MEMBER_RESULT::WRITE_FAILED:
            std::printf("Can't write file %s.\n", shown.c_str());
            break;
        case MEMBER_RESULT::OVER_ARCHIVE:
            // Users extract in the folder that holds the pair: this member
            // would replace the archive being read.
            std::printf("Can't write file %s over the archive.\n", shown.c_str());
            break;
        }
    }
    return written;
}

} // namespace

int extract_pair(const std::string &base_name)
{
    ARCHIVE_FILE idx = open_archive_file(base_name, ".IDX", ".idx");
    if (!idx.fp) {
        std::printf("Can't open IDX file %s.IDX.\n", base_name.c_str());
        return EXIT_NOT_STARTED;
    }
    std::vector<EXTRACT_ITEMINFO> iteminfo;
    iteminfo.reserve(MAX_ITEMS);

    const ARCHIVE_FILE wad = open_archive_file(base_name, ".WAD", ".wad");
    const std::int64_t wadfile_length = file_length_opened(wad.fp.get());
    if (wadfile_length < 0) {
        std::printf("Can't open WAD file %s.WAD.\n", base_name.c_str());
        return EXIT_NOT_STARTED;
    }

    const bool index_complete =
        analyse_index(idx, static_cast<std::uint64_t>(wadfile_length), iteminfo);
    const ARCHIVE_IDENTITY archive{idx.identity, wad.identity};
    const std::size_t written = extract_members(wad, archive, iteminfo);
    std::printf("Done, %zu files extracted.\n", written);

    const bool all_written = written == iteminfo.size();
    return index_complete && all_written ? EXIT_EXTRACTED : EXIT_INCOMPLETE;
}
