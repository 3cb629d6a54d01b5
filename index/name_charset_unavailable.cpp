#include "name_charset.h"

#include "member_names.h"

// Here member names are the ANSI code page's, turned into the system's
// own UTF-16 for every file: there is nothing left to convert.

NAME_CONVERTER::~NAME_CONVERTER() = default;

bool name_charsets_converted()
{
    return false;
}

bool open_name_converter(NAME_CONVERTER &, const std::string &charset, CONSOLE &console)
{
    console_warn(console,
                 "Can't read names in %s: on this system they are read in its ANSI code page.\n",
                 console_name(charset).c_str());
    return false;
}

bool convert_name(NAME_CONVERTER &, const std::string &, std::string &)
{
    return false;
}

bool name_in_code_page(NAME_CONVERTER &, const std::string &, std::string &, std::string &reason)
{
    reason = "this system stores names in its ANSI code page";
    return false;
}
