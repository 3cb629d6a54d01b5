// Fuzzes the index analysis: the input is a data-file length (8 bytes,
// little-endian) followed by the index bytes.  Every input must give a table
// that keeps the analysis's promises, and the same table as a plain
// reference built on comparing each name with every accepted one.
#include "fuzz_support.h"
#include "idx_analysis.h"
#include "member_names.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{

// Reads the fuzz input as a stream, without copying it to a file.
struct MEMORY_INDEX {
    const std::uint8_t *bytes;
    std::size_t size;
    // Never exceeds size: read_memory subtracts it from size unchecked, and seek_memory refuses an
    // offset past the end to keep it so.
    std::size_t position;
};

// Copies at most what is left, so a read at the end returns 0, which stdio takes as end of file.
ssize_t read_memory(void *cookie, char *buffer, std::size_t size)
{
    auto *index = static_cast<MEMORY_INDEX *>(cookie);
    const std::size_t n = std::min(size, index->size - index->position);
    std::memcpy(buffer, index->bytes + index->position, n);
    index->position += n;
    return static_cast<ssize_t>(n);
}

// Takes absolute offsets only, up to and including size. A cookie seek must leave the new position
// in *offset; with SEEK_SET it is there already.
int seek_memory(void *cookie, off64_t *offset, int whence)
{
    auto *index = static_cast<MEMORY_INDEX *>(cookie);
    // The sign is tested before the cast, which would turn a negative offset into a huge one.
    if (whence != SEEK_SET || *offset < 0 || static_cast<std::uint64_t>(*offset) > index->size)
        return -1;
    index->position = static_cast<std::size_t>(*offset);
    return 0;
}

// A name field is 12 bytes and needs no terminator: the name ends at the first null byte or after
// the twelfth.
std::string record_name(const std::uint8_t *record)
{
    const char *name = reinterpret_cast<const char *>(record);
    return std::string(name, strnlen(name, 12));
}

// Bytes beyond available count as zero: 34 12 (hex) with available 2 gives 0x1234.
std::uint32_t le32(const std::uint8_t *bytes, std::size_t available)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4 && i < available; ++i)
        value |= std::uint32_t{bytes[i]} << (8 * i);
    return value;
}

bool name_taken(const std::vector<EXTRACT_ITEMINFO> &table, const std::string &name)
{
    for (const EXTRACT_ITEMINFO &accepted : table) {
        if (member_name_key(accepted.filename) == member_name_key(name))
            return true;
    }
    return false;
}

// The analysis as its rules read, one record after another, names compared
// with every accepted one in turn.
std::vector<EXTRACT_ITEMINFO> reference_table(const FUZZ_INPUT &input)
{
    std::vector<EXTRACT_ITEMINFO> table;
    const std::size_t records = record_count(input.idx_size);
    for (std::size_t entrynum = 0; entrynum < records; ++entrynum) {
        const std::uint8_t *record = input.idx + 20 * entrynum;
        // Less than 20 only for a tail record, which has at least 16 bytes, so the offset at 12 is
        // always complete. With 38 index bytes the second record has 18, and its size comes from
        // two bytes.
        const std::size_t available = std::min<std::size_t>(20, input.idx_size - 20 * entrynum);
        const std::uint32_t offset = le32(record + 12, available - 12);
        const std::uint32_t size = available > 16 ? le32(record + 16, available - 16) : 0;
        // An offset equal to the length stays, as an empty member. A skipped record claims no
        // name, but still uses up its entry number.
        if (offset > input.wad_length)
            continue;
        const std::string name = record_name(record);
        const bool keep = !name.empty() && member_name_usable(name) && !name_taken(table, name);
        std::string chosen = keep ? name : generated_member_name(entrynum);
        // A generated name can itself be taken, by an earlier record that carried it as its own,
        // so numbered variants are tried from 1 until one is free. A kept name skips the loop.
        for (std::size_t number = 1; !keep && name_taken(table, chosen); ++number)
            chosen = numbered_name_variant(generated_member_name(entrynum), number);
        // A member running past the end is cut: length 100, offset 90 and size 50 give 10 bytes.
        // The smaller value never exceeds size, so it fits 32 bits.
        const std::uint64_t remaining = input.wad_length - offset;
        table.push_back(
            {chosen, offset, static_cast<std::uint32_t>(std::min<std::uint64_t>(size, remaining))});
    }
    return table;
}

void check_invariants(const FUZZ_INPUT &input, const std::vector<EXTRACT_ITEMINFO> &table,
                      std::size_t result, const std::string &console)
{
    FUZZ_CHECK(result == table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const EXTRACT_ITEMINFO &item = table[i];
        // Widened before adding, as a 32-bit sum could wrap and pass.
        FUZZ_CHECK(std::uint64_t{item.startoff} + item.filesize <= input.wad_length);
        FUZZ_CHECK(!item.filename.empty());
        FUZZ_CHECK(member_name_usable(item.filename));
        FUZZ_CHECK(item.filename.find('\0') == std::string::npos);
        // Every accepted member has a name no other has, as the platform
        // compares names.
        for (std::size_t j = 0; j < i; ++j)
            FUZZ_CHECK(member_name_key(table[j].filename) != member_name_key(item.filename));
    }
    // The first number counts skipped records too, the second only the table's.
    const std::string summary = "Analysis done, " + std::to_string(record_count(input.idx_size)) +
                                " entries processed, " + std::to_string(table.size()) +
                                " files accepted.\n";
    FUZZ_CHECK(console.rfind("Analyzing IDX file...\n", 0) == 0);
    // The length test comes first because the subtraction would wrap on shorter text.
    FUZZ_CHECK(console.size() >= summary.size() &&
               console.compare(console.size() - summary.size(), summary.size(), summary) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // An input under 8 bytes has length 0 and is all index.
    FUZZ_INPUT input = split_input(data, size, 8);
    input.wad_length &= 0x7FFFFFFFFFFFFFFFu; // a length is a signed 64-bit file size
    MEMORY_INDEX index{input.idx, input.idx_size, 0};
    const cookie_io_functions_t functions{read_memory, nullptr, seek_memory, nullptr};
    std::FILE *idxfp = fopencookie(&index, "rb", functions);
    char *console_text = nullptr;
    std::size_t console_size = 0;
    std::FILE *msgfp = open_memstream(&console_text, &console_size);
    FUZZ_CHECK(idxfp && msgfp);

    MEMBER_TABLE members;
    CONSOLE messages = console_on(msgfp);
    analyse_and_print_index(members, idxfp, input.wad_length, messages);
    const std::size_t result = member_count(members);
    std::vector<EXTRACT_ITEMINFO> table;
    for (std::size_t index = 0; index < member_count(members); ++index) {
        table.push_back(member_at(members, index));
        // Looking a name up must lead back to its own position, which also fails if two members
        // share a name.
        FUZZ_CHECK(find_member(members, table.back().filename) == index);
    }
    std::fclose(idxfp);
    // Closing the memory stream brings console_text and console_size up to date, so they are read
    // only after it; the buffer is then the caller's to free.
    std::fclose(msgfp);
    const std::string console(console_text, console_size);
    std::free(console_text);

    check_invariants(input, table, result, console);
    // Order matters here: members must match the reference position by position.
    const std::vector<EXTRACT_ITEMINFO> expected = reference_table(input);
    FUZZ_CHECK(table.size() == expected.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        FUZZ_CHECK(table[i].filename == expected[i].filename);
        FUZZ_CHECK(table[i].startoff == expected[i].startoff);
        FUZZ_CHECK(table[i].filesize == expected[i].filesize);
    }
    return 0;
}
