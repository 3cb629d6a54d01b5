#include "extract_run.h"

#include "archive_files.h"
#include "console.h"
#include "idx_analysis.h"
#include "member_extract.h"
#include "member_list.h"
#include "member_names.h"
#include "quillmar_common.h"

#include <vector>

namespace
{

// An archive pair opened, with its index analysed and closed.
struct ANALYSED_PAIR {
    ARCHIVE_FILE wad;
    ARCHIVE_IDENTITY identity;
    std::vector<EXTRACT_ITEMINFO> iteminfo;
    bool index_complete = false; // false: reading stopped at an error
};

// Opens base_name's .IDX and .WAD and analyses the index, reporting on
// standard output.  Result: false when a file of the pair cannot be used
// (the message is printed; the analysis did not run).
bool open_and_analyse(const std::string &base_name, ANALYSED_PAIR &pair, CONSOLE &console)
{
    ARCHIVE_FILE idx = open_archive_file(base_name, ".IDX", ".idx");
    if (!idx.fp) {
        console_print(console, "Can't open IDX file %s.IDX.\n", base_name.c_str());
        return false;
    }
    pair.iteminfo.reserve(MAX_ITEMS);

    pair.wad = open_archive_file(base_name, ".WAD", ".wad");
    const std::int64_t wadfile_length = file_length_opened(pair.wad.fp.get());
    if (wadfile_length < 0) {
        console_print(console, "Can't open WAD file %s.WAD.\n", base_name.c_str());
        return false;
    }

    get_idxitempositions(pair.iteminfo, idx.fp.get(), static_cast<std::uint64_t>(wadfile_length),
                         console);
    pair.index_complete = std::ferror(idx.fp.get()) == 0;
    pair.identity = {idx.identity, pair.wad.identity};
    return true;
}

// Writes the members in table order.  Result: how many were written.
std::size_t extract_members(const ANALYSED_PAIR &pair, CONSOLE &console)
{
    EXTRACT_CONTEXT context;
    context.wad_fd = fileno(pair.wad.fp.get());
    context.archive = pair.identity;
    context.iteminfo = &pair.iteminfo;
    std::size_t written = 0;
    for (const EXTRACT_ITEMINFO &item : pair.iteminfo) {
        const std::string shown = console_name(item.filename);
        console_print(console, "Extracting file %13s, size %7lu ...\n", shown.c_str(),
                      static_cast<unsigned long>(item.filesize));
        const MEMBER_OUTCOME outcome = extract_member(item, context);
        const std::string shown_written = console_name(outcome.written_name);
        if (outcome.written_name != item.filename)
            console_print(
                console,
                "Name %s is taken on this disk by an earlier member, writing %s instead.\n",
                shown.c_str(), shown_written.c_str());
        switch (outcome.result) {
        case MEMBER_RESULT::WRITTEN:
            ++written;
            break;
        case MEMBER_RESULT::READ_FAILED:
            console_print(console, "Can't read file %s.\n", shown_written.c_str());
            break;
        case MEMBER_RESULT::WRITE_FAILED:
            console_print(console, "Can't write file %s.\n", shown_written.c_str());
            break;
        case MEMBER_RESULT::OVER_ARCHIVE:
            // Users extract in the folder that holds the pair: this member
            // would replace the archive being read.
            console_print(console, "Can't write file %s over the archive.\n", shown.c_str());
            break;
        }
    }
    return written;
}

} // namespace

int extract_pair(const std::string &base_name, CONSOLE &console)
{
    ANALYSED_PAIR pair;
    if (!open_and_analyse(base_name, pair, console))
        return EXIT_NOT_STARTED;
    const std::size_t written = extract_members(pair, console);
    console_print(console, "Done, %zu files extracted.\n", written);

    const bool all_written = written == pair.iteminfo.size();
    return pair.index_complete && all_written ? EXIT_EXTRACTED : EXIT_INCOMPLETE;
}

int list_pair(const std::string &base_name, CONSOLE &console)
{
    ANALYSED_PAIR pair;
    if (!open_and_analyse(base_name, pair, console))
        return EXIT_NOT_STARTED;
    print_member_list(pair.iteminfo, console);
    return pair.index_complete ? EXIT_EXTRACTED : EXIT_INCOMPLETE;
}
