// The member table: the accepted members of an index, in index order, kept
// compactly (32 bytes a member, and a name index of 4-byte slots at most
// half full), so that an index of tens of millions of records fits in
// memory.  A name of the index is stored in the entry itself; a generated
// name is not stored at all but made again from the entry number.
#ifndef PAIRRIP_MEMBER_TABLE_H
#define PAIRRIP_MEMBER_TABLE_H

#include "idx_format.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct MEMBER_ENTRY {
    std::uint64_t entrynum = 0; // the record's place in the index, from 0
    std::uint32_t startoff = 0;
    std::uint32_t filesize = 0;
    // The record's own name, name_length (1 to 12) bytes; with
    // name_length 0 the name is generated (see generated_member_name), and
    // its first 4 bytes hold the number of its variant (0: none, else see
    // numbered_name_variant).
    char name[IDX_NAME_SIZE] = {};
    std::uint8_t name_length = 0;
};
static_assert(sizeof(MEMBER_ENTRY) <= 32, "the table's size per member");

// The capacity of the member table the engine's own tools were built with:
// an index of more records is read whole here, but not by them.
constexpr std::size_t MAX_ITEMS = 16384;

// Reached through the functions below alone.
struct MEMBER_TABLE {
    std::vector<MEMBER_ENTRY> entries;
    // Open addressing over the names' keys (see member_name_key), probed
    // linearly: 0 for a free slot, else 1 + an index of entries.  A power
    // of two in size, at most half full.
    std::vector<std::uint32_t> slots;
    // Names that replaced an entry's (see rename_members), by index.
    std::unordered_map<std::uint32_t, std::string> other_names;
};

constexpr std::size_t NO_MEMBER = SIZE_MAX;

// One accepted member as its users see it: the name it is written under,
// and its byte range.  Names taken from the index have 1 to 12 bytes;
// generated names have 12 or more (six-digit entry numbers and up give
// longer ones, kept whole, and a generated name that an earlier member
// already has gets "_1", "_2", ... before its ".dat").  No two members of a
// table have the same name, as member_name_key compares names.
struct EXTRACT_ITEMINFO {
    std::string filename;
    std::uint32_t startoff = 0;
    std::uint32_t filesize = 0;
    std::size_t entrynum = 0; // the record's place in the index, from 0
    bool renamed = false;     // filename is a generated one, not the record's
};

// The entry of an accepted record: named name (1 to 12 bytes), or, with
// an empty name, generated with that variant number.
MEMBER_ENTRY member_entry(std::uint64_t entrynum, std::uint32_t startoff, std::uint32_t filesize,
                          std::string_view name, std::uint32_t variant = 0);

// Makes room for count members without growing again.
void reserve_members(MEMBER_TABLE &table, std::size_t count);

// Appends entry, whose name no member has.  Throws std::bad_alloc when
// memory, or the 32-bit slots, run out.
void add_member(MEMBER_TABLE &table, const MEMBER_ENTRY &entry);

std::size_t member_count(const MEMBER_TABLE &table);

// The entries of the members, in index order, to read (the table's fields
// are reached through these functions alone).
std::span<const MEMBER_ENTRY> member_entries(const MEMBER_TABLE &table);

// The name member index is written under.
std::string member_name(const MEMBER_TABLE &table, std::size_t index);

// True when member index has a generated name, not its record's.
bool member_renamed(const MEMBER_TABLE &table, std::size_t index);

// Member index as a whole.
EXTRACT_ITEMINFO member_at(const MEMBER_TABLE &table, std::size_t index);

// The member named name (as member_name_key compares names), or NO_MEMBER.
std::size_t find_member(const MEMBER_TABLE &table, const std::string &name);

// Gives each member of renames (index, name) its new name; no two members
// may end up with one name.
void rename_members(MEMBER_TABLE &table,
                    const std::vector<std::pair<std::size_t, std::string>> &renames);

#endif
