#include "member_table.h"

#include "member_names.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace
{

constexpr std::size_t FIRST_SLOTS = 1024;

// True where a name's key is not the name itself (see member_name_key).
#ifdef _WIN32
constexpr bool KEYS_FOLDED = true;
#else
constexpr bool KEYS_FOLDED = false;
#endif

// FNV-1a of name's key.
std::uint64_t key_hash(const std::string &name)
{
    const std::string key = KEYS_FOLDED ? member_name_key(name) : std::string();
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (const char c : KEYS_FOLDED ? key : name)
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
    return hash;
}

std::uint32_t variant_of(const MEMBER_ENTRY &entry)
{
    std::uint32_t variant = 0;
    std::memcpy(&variant, entry.name, sizeof variant);
    return variant;
}

// True when member index's name has key; a name of the index is compared
// where it is stored.
bool has_key(const MEMBER_TABLE &table, std::size_t index, const std::string &key)
{
    const MEMBER_ENTRY &entry = table.entries[index];
    if (entry.name_length == 0 || !table.other_names.empty() || KEYS_FOLDED)
        return member_name_key(member_name(table, index)) == key;
    return std::string_view(entry.name, entry.name_length) == key;
}

// The slot where name's member is, or the free one where it would go.
std::size_t slot_of(const MEMBER_TABLE &table, const std::string &name, std::uint64_t hash)
{
    const std::size_t mask = table.slots.size() - 1;
    const std::string key = member_name_key(name);
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t held = table.slots[slot];
        if (held == 0 || has_key(table, held - 1, key))
            return slot;
    }
}

void index_member(MEMBER_TABLE &table, std::size_t index)
{
    const std::string name = member_name(table, index);
    table.slots[slot_of(table, name, key_hash(name))] = static_cast<std::uint32_t>(index + 1);
}

void reindex(MEMBER_TABLE &table, std::size_t slot_count)
{
    table.slots.assign(slot_count, 0);
    for (std::size_t index = 0; index < table.entries.size(); ++index)
        index_member(table, index);
}

std::size_t slots_for(std::size_t count)
{
    std::size_t slots = FIRST_SLOTS;
    while (slots / 2 < count)
        slots *= 2;
    return slots;
}

} // namespace

MEMBER_ENTRY member_entry(std::uint64_t entrynum, std::uint32_t startoff, std::uint32_t filesize,
                          std::string_view name, std::uint32_t variant)
{
    MEMBER_ENTRY entry;
    entry.entrynum = entrynum;
    entry.startoff = startoff;
    entry.filesize = filesize;
    entry.name_length = static_cast<std::uint8_t>(std::min(name.size(), IDX_NAME_SIZE));
    if (name.empty())
        std::memcpy(entry.name, &variant, sizeof variant);
    else
        std::memcpy(entry.name, name.data(), entry.name_length);
    return entry;
}

void reserve_members(MEMBER_TABLE &table, std::size_t count)
{
    table.entries.reserve(count);
    if (slots_for(count) > table.slots.size())
        reindex(table, slots_for(count));
}

void add_member(MEMBER_TABLE &table, const MEMBER_ENTRY &entry)
{
    // One slot value stays free for "none".
    if (table.entries.size() >= std::numeric_limits<std::uint32_t>::max() - 1)
        throw std::bad_alloc();
    table.entries.push_back(entry);
    if (table.slots.size() / 2 < table.entries.size())
        reindex(table, slots_for(table.entries.size()));
    else
        index_member(table, table.entries.size() - 1);
}

std::size_t member_count(const MEMBER_TABLE &table)
{
    return table.entries.size();
}

std::span<const MEMBER_ENTRY> member_entries(const MEMBER_TABLE &table)
{
    return table.entries;
}

std::string member_name(const MEMBER_TABLE &table, std::size_t index)
{
    if (!table.other_names.empty()) {
        const auto other = table.other_names.find(static_cast<std::uint32_t>(index));
        if (other != table.other_names.end())
            return other->second;
    }
    const MEMBER_ENTRY &entry = table.entries[index];
    if (entry.name_length > 0)
        return std::string(entry.name, entry.name_length);
    const std::string generated = generated_member_name(entry.entrynum);
    const std::uint32_t variant = variant_of(entry);
    return variant == 0 ? generated : numbered_name_variant(generated, variant);
}

bool member_renamed(const MEMBER_TABLE &table, std::size_t index)
{
    return table.entries[index].name_length == 0;
}

std::size_t find_member(const MEMBER_TABLE &table, const std::string &name)
{
    if (table.slots.empty())
        return NO_MEMBER;
    const std::uint32_t held = table.slots[slot_of(table, name, key_hash(name))];
    return held == 0 ? NO_MEMBER : held - 1;
}

void rename_members(MEMBER_TABLE &table,
                    const std::vector<std::pair<std::size_t, std::string>> &renames)
{
    if (renames.empty())
        return;
    for (const auto &[index, name] : renames)
        table.other_names[static_cast<std::uint32_t>(index)] = name;
    reindex(table, table.slots.size());
}

EXTRACT_ITEMINFO member_at(const MEMBER_TABLE &table, std::size_t index)
{
    const MEMBER_ENTRY &entry = table.entries[index];
    return {member_name(table, index), entry.startoff, entry.filesize,
            static_cast<std::size_t>(entry.entrynum), entry.name_length == 0};
}
