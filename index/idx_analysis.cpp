#include "idx_analysis.h"

#include "member_names.h"
#include "quillmar_common.h"

#include <algorithm>
#include <cstring>

namespace
{

// The record's name: its field up to the first NUL, or all 12 bytes.
std::string record_name(std::string_view name_field)
{
    return std::string(name_field.substr(0, name_field.find('\0')));
}

// The variant number of entrynum's generated name: 0 for the name itself
// or, when an accepted name already is that (a record named like it came
// first), the first of its numbered variants that none is, so that every
// member keeps a file of its own.
std::uint32_t free_generated_variant(std::size_t entrynum, const MEMBER_TABLE &table)
{
    const std::string generated = generated_member_name(entrynum);
    std::uint32_t number = 0;
    for (std::string name = generated; find_member(table, name) != NO_MEMBER;)
        name = numbered_name_variant(generated, ++number);
    return number;
}

// Applies the name rules to one record.  Result: false when it keeps its
// name, else true with the repair's kind.
bool name_repaired(const std::string &name, const MEMBER_TABLE &table, NAME_CONVERTER *converter,
                   REPAIR_KIND &kind)
{
    if (name.empty())
        kind = REPAIR_KIND::NAME_EMPTY;
    else if (find_member(table, name) != NO_MEMBER)
        kind = REPAIR_KIND::NAME_TAKEN;
    else if (converter ? !name_usable_after_conversion(*converter, name)
                       : !member_name_usable(name))
        kind = REPAIR_KIND::NAME_UNUSABLE;
    else
        return false;
    return true;
}

// The repair of kind of record entrynum, whose name is name.
INDEX_REPAIR repair_of(std::size_t entrynum, REPAIR_KIND kind, const std::string &name = "")
{
    INDEX_REPAIR repair;
    repair.entry = entrynum;
    repair.kind = kind;
    // A record's name has at most 12 bytes: its field up to the first NUL.
    repair.name_length = static_cast<std::uint8_t>(std::min(name.size(), sizeof repair.name));
    std::memcpy(repair.name, name.data(), repair.name_length);
    return repair;
}

} // namespace

std::size_t analysed_record_count(const IDX_CONTENT &content)
{
    return content.records.size() + (content.tail.size() >= IDX_FILESIZE_AT ? 1 : 0);
}

IDXFILE_TABLEENTRY stored_record(const IDX_CONTENT &content, std::size_t entry)
{
    if (entry < content.records.size())
        return content.records[entry];
    IDXFILE_TABLEENTRY partial{};
    std::memcpy(&partial, content.tail.data(), content.tail.size());
    return partial;
}

INDEX_ANALYSIS analyse_index(MEMBER_TABLE &table, std::FILE *idxfp, std::uint64_t wadfile_length,
                             const REPAIR_SINK &repaired, IDX_CONTENT *content,
                             NAME_CONVERTER *converter)
{
    INDEX_ANALYSIS analysis;
    std::size_t entrynum = 0;
    // Room for every record at once, so that the table never grows by
    // copying: the index says how many there can be.
    const std::int64_t index_length = file_length_opened(idxfp);
    if (index_length > 0)
        reserve_members(table, static_cast<std::size_t>(index_length / IDX_RECORD_SIZE + 1));
    std::rewind(idxfp);

    for (;; ++entrynum) {
        // Cleared for every read, so that a last record of 16 to 19 bytes
        // has zeros, not an earlier record's bytes, in its missing size bytes.
        IDXFILE_TABLEENTRY entry{};
        const std::size_t read_count = std::fread(&entry, 1, sizeof entry, idxfp);
        if (std::ferror(idxfp)) {
            analysis.read_failed = true;
            break;
        }
        if (content && read_count == sizeof entry)
            content->records.push_back(entry);
        else if (content && read_count > 0)
            content->tail.assign(reinterpret_cast<const char *>(&entry), read_count);
        // A short read means the end: a tail without a whole start offset
        // (1 to 15 bytes) is no record.
        if (read_count < IDX_FILESIZE_AT)
            break;

        const IDX_FIELDS fields =
            decode_idx_record(reinterpret_cast<const unsigned char *>(&entry));
        const std::uint32_t data_offs = fields.startoff;
        std::uint32_t data_size = fields.filesize;
        const std::string raw_name = record_name(fields.name_field);
        REPAIR_KIND name_repair = REPAIR_KIND::NAME_EMPTY;
        const bool renamed = name_repaired(raw_name, table, converter, name_repair);
        if (renamed)
            repaired(repair_of(entrynum, name_repair, raw_name));
        const bool dropped = data_offs > wadfile_length;
        const bool cut = !dropped && data_size > wadfile_length - data_offs;
        if (renamed || dropped || cut)
            ++analysis.repaired;
        if (dropped) {
            repaired(repair_of(entrynum, REPAIR_KIND::START_PAST_END));
            continue;
        }
        if (cut) {
            repaired(repair_of(entrynum, REPAIR_KIND::SIZE_PAST_END));
            // What remains is less than data_size, so it fits in 32 bits.
            data_size = static_cast<std::uint32_t>(wadfile_length - data_offs);
        }
        add_member(table, member_entry(entrynum, data_offs, data_size,
                                       renamed ? std::string_view() : std::string_view(raw_name),
                                       renamed ? free_generated_variant(entrynum, table) : 0));
    }
    analysis.records = entrynum;
    return analysis;
}

std::string repair_name(const INDEX_REPAIR &repair)
{
    return std::string(repair.name, repair.name_length);
}

void warn_of_repair(const INDEX_REPAIR &repair, NAME_CONVERTER *converter, CONSOLE &console)
{
    // With a code page, names are shown as it reads them.
    const auto shown = [&] {
        const std::string name = repair_name(repair);
        return converter ? console_name_in(*converter, name) : console_name(name);
    };
    const auto entrynum = static_cast<std::size_t>(repair.entry);
    switch (repair.kind) {
    case REPAIR_KIND::NAME_EMPTY:
        console_warn(console, "File name for file %zu is too short, replacing.\n", entrynum);
        break;
    case REPAIR_KIND::NAME_TAKEN:
        console_warn(console, "File name for file %zu (%s) already exists, renaming.\n", entrynum,
                     shown().c_str());
        break;
    case REPAIR_KIND::NAME_UNUSABLE:
        console_warn(console, "File name for file %zu (%s) is not a valid file name, renaming.\n",
                     entrynum, shown().c_str());
        break;
    case REPAIR_KIND::START_PAST_END:
        console_warn(console, "Start offset for file %zu is too large, file ignored.\n", entrynum);
        break;
    case REPAIR_KIND::SIZE_PAST_END:
        console_warn(console, "Data size for file %zu is too large, truncating.\n", entrynum);
        break;
    }
}

INDEX_ANALYSIS analyse_and_print_index(MEMBER_TABLE &table, std::FILE *idxfp,
                                       std::uint64_t wadfile_length, CONSOLE &console,
                                       IDX_CONTENT *content, NAME_CONVERTER *converter,
                                       std::vector<INDEX_REPAIR> *kept)
{
    print_analysis_start(console);
    const INDEX_ANALYSIS analysis = analyse_index(
        table, idxfp, wadfile_length,
        [&](const INDEX_REPAIR &repair) {
            warn_of_repair(repair, converter, console);
            if (kept)
                kept->push_back(repair);
        },
        content, converter);
    print_analysis_end(analysis, table, console);
    return analysis;
}

void print_analysis_start(CONSOLE &console)
{
    console_print(console, "Analyzing IDX file...\n");
}

void print_analysis_end(const INDEX_ANALYSIS &analysis, const MEMBER_TABLE &table, CONSOLE &console)
{
    if (analysis.read_failed)
        console_warn(console, "Error reading IDX file, analysis stopped.\n");
    console_print(console, "Analysis done, %zu entries processed, %zu files accepted.\n",
                  analysis.records, member_count(table));
}
