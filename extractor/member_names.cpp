/*
 * Tests, makes and displays member names, each function working on its argument alone.
 */
#include "member_names.h"

#include <cstdio>

bool member_name_usable(const std::string &name)
{
    if (name == "." || name == "..")
        return false;
    return name.find_first_of("/\\:") == std::string::npos;
}

std::string generated_member_name(std::size_t entrynum)
{
    char name[40];
    std::snprintf(name, sizeof name, "file%04zu.dat", entrynum);
    return name;
}

std::string console_name(const std::string &name)
{
    std::string shown = name;
    for (char &c : shown) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and become
        // '?'.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            c = '?';
    }
    return shown;
}
