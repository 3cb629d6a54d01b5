/*
 * Turns member names into UTF-8 in place, in two passes: the first gathers the keys of all names,
 * the second converts one name at a time and takes the result only if its key is still free.
 */
#include "name_charset.h"

#include "member_names.h"

#include <unordered_set>

void convert_member_names(std::vector<EXTRACT_ITEMINFO> &iteminfo, NAME_CONVERTER &converter,
                          CONSOLE &console)
{
    // Every name the table has or gets: no two members may end up with one.
    std::unordered_set<std::string> keys;
    for (const EXTRACT_ITEMINFO &item : iteminfo)
        keys.insert(member_name_key(item.filename));
    for (EXTRACT_ITEMINFO &item : iteminfo) {
        std::string converted;
        if (item.renamed)
            continue;
        const std::string shown = console_name(item.filename);
        if (!convert_name(converter, item.filename, converted)) {
            console_warn(console,
                         "File name for file %zu (%s) is not %s text, keeping its bytes.\n",
                         item.entrynum, shown.c_str(), converter.charset.c_str());
        } else if (converted == item.filename) {
            // The member's own key is already in keys, so an unchanged name must leave here or it
            // would be refused as another's.
            continue;
        } else if (!member_name_usable(converted) || keys.count(member_name_key(converted)) != 0) {
            console_warn(console,
                         "File name for file %zu (%s) in %s is not usable or another member's, "
                         "keeping its bytes.\n",
                         item.entrynum, shown.c_str(), converter.charset.c_str());
        } else {
            // The old key stays in keys, so later members cannot take the name given up here.
            keys.insert(member_name_key(converted));
            item.filename = std::move(converted);
        }
    }
}
