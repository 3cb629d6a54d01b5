#include "name_charset.h"

#include "member_names.h"
#include "utf8.h"

#include <unordered_set>
#include <utility>
#include <vector>

namespace
{

// The first of entrynum's generated name and its numbered variants that no
// member of table has, nor a name of taken.
std::string free_generated_name(std::size_t entrynum, const MEMBER_TABLE &table,
                                const std::unordered_set<std::string> &taken)
{
    const std::string generated = generated_member_name(entrynum);
    std::string name = generated;
    for (std::size_t number = 1;
         find_member(table, name) != NO_MEMBER || taken.count(member_name_key(name)) != 0;)
        name = numbered_name_variant(generated, number++);
    return name;
}

} // namespace

std::string name_charset_refusal(const std::string &charset)
{
    return charset.empty() ? "Option --name-charset takes a code page.\n" : "";
}

bool converted_name_usable(const std::string &converted)
{
    for (std::size_t at = 0; at < converted.size(); ++at) {
        if (utf8_control_length(converted, at) != 0)
            return false;
    }
    return member_name_usable(converted);
}

std::string console_name_in(NAME_CONVERTER &converter, const std::string &name)
{
    std::string converted;
    return console_name(convert_name(converter, name, converted) ? converted : name);
}

bool name_usable_after_conversion(NAME_CONVERTER &converter, const std::string &name)
{
    std::string converted;
    if (!convert_name(converter, name, converted))
        return member_name_usable(name);
    return converted_name_usable(converted);
}

void convert_member_names(MEMBER_TABLE &table, NAME_CONVERTER &converter, CONSOLE &console)
{
    // Names the table gets: no two members may end up with one, nor with
    // a name another member has now.
    std::unordered_set<std::string> new_keys;
    std::vector<std::pair<std::size_t, std::string>> renames;
    for (std::size_t index = 0; index < member_count(table); ++index) {
        const std::string name = member_name(table, index);
        if (member_renamed(table, index))
            continue;
        std::string converted;
        const std::string shown = console_name_in(converter, name);
        const std::size_t entrynum =
            static_cast<std::size_t>(member_entries(table)[index].entrynum);
        if (!convert_name(converter, name, converted)) {
            console_warn(console,
                         "File name for file %zu (%s) is not %s text, keeping its bytes.\n",
                         entrynum, shown.c_str(), converter.charset.c_str());
        } else if (converted == name) {
            continue;
        } else if (find_member(table, converted) != NO_MEMBER ||
                   new_keys.count(member_name_key(converted)) != 0) {
            // Another member has the name: as the analysis renames a
            // name met twice.
            console_warn(console, "File name for file %zu (%s) already exists, renaming.\n",
                         entrynum, shown.c_str());
            std::string generated = free_generated_name(entrynum, table, new_keys);
            new_keys.insert(member_name_key(generated));
            renames.emplace_back(index, std::move(generated));
        } else if (!converted_name_usable(converted)) {
            // The analysis kept bytes that are no usable name for their
            // conversion's sake alone.
            const bool usable = member_name_usable(name);
            console_warn(console, "File name for file %zu (%s) in %s is not usable, %s.\n",
                         entrynum, shown.c_str(), converter.charset.c_str(),
                         usable ? "keeping its bytes" : "renaming");
            if (!usable) {
                std::string generated = free_generated_name(entrynum, table, new_keys);
                new_keys.insert(member_name_key(generated));
                renames.emplace_back(index, std::move(generated));
            }
        } else {
            new_keys.insert(member_name_key(converted));
            renames.emplace_back(index, std::move(converted));
        }
    }
    rename_members(table, renames);
}
