/*
 * Decides which names can serve as file names, and shapes names for comparing, for generating and
 * for showing. On Windows, member_name_usable and path_names_usable both rest on
 * windows_name_usable, the first for a single name and the second for each component of a path.
 * member_choice and member_name_matches fold case through the same member_name_key, so both sides
 * of a comparison are treated alike.
 */
#include "member_names.h"

#include "platform.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace
{

bool is_control_byte(char c)
{
    // Where char is signed, a byte such as 0xE9 is negative and would pass as below 0x20 without
    // the cast.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

// The superscript one, two and three of the Windows code page (1252 and
// its relatives), which Windows also takes as port numbers.
constexpr std::string_view SUPERSCRIPT_DIGITS = "\xB9\xB2\xB3";

bool is_reserved_device_name(const std::string &name)
{
    // The part before the first dot names the device, and Windows drops
    // the spaces and dots at its end: "nul.txt" and "NUL .TXT" are NUL too.
    std::string device = name.substr(0, name.find('.'));
    // When only spaces and dots are left, the search gives npos, and npos + 1 is 0, so the whole
    // string is erased.
    device.erase(device.find_last_not_of(" .") + 1);
    std::transform(device.begin(), device.end(), device.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    });
    if (device == "CON" || device == "PRN" || device == "AUX" || device == "NUL" ||
        device == "CONIN$" || device == "CONOUT$")
        return true;
    // Exactly four characters are needed: "COM1" and "lpt9.txt" are reserved, "COM0" and "COM10"
    // are not. The size test also guards the reading of device[3] below.
    const bool port = device.size() == 4 &&
                      (device.compare(0, 3, "COM") == 0 || device.compare(0, 3, "LPT") == 0);
    return port && ((device[3] >= '1' && device[3] <= '9') ||
                    SUPERSCRIPT_DIGITS.find(device[3]) != std::string_view::npos);
}

} // namespace

bool windows_name_usable(const std::string &name)
{
    // The test for an empty name must come first, as back() needs at least one character.
    if (name.empty() || name.back() == '.' || name.back() == ' ' || is_reserved_device_name(name))
        return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 ||
               std::string_view("<>\"|?*").find(c) != std::string_view::npos;
    });
}

bool member_name_usable(const std::string &name)
{
    if (name == "." || name == "..")
        return false;
    // Refused on every platform, so that a member name cannot lead into another folder or name a
    // drive.
    if (name.find_first_of("/\\:") != std::string::npos)
        return false;
    if (std::any_of(name.begin(), name.end(), is_control_byte))
        return false;
#ifdef _WIN32
    return windows_name_usable(name);
#else
    return true;
#endif
}

std::string console_path(const std::string &path)
{
    if (code_page_has_path(path))
        return console_name(shown_path(path));
    std::string shown(1, PATH_TEXT_BEGIN);
    // The path is shown as UTF-8 between markers. C2 85 becomes a single '?', because the lead
    // byte is skipped along with its follower; C2 A9 is an ordinary character and stays.
    for (std::size_t at = 0; at < path.size(); ++at) {
        // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
        const bool c1 = static_cast<unsigned char>(path[at]) == 0xC2 && at + 1 < path.size() &&
                        static_cast<unsigned char>(path[at + 1]) <= 0x9F;
        if (c1)
            ++at;
        shown += c1 || is_control_byte(path[at]) ? '?' : path[at];
    }
    return shown + PATH_TEXT_END;
}

bool path_names_usable(const std::string &path, std::string &reason)
{
#ifdef _WIN32
    // The prefixes and the drive are no file names, and the '?' in the first prefix would be
    // refused as a forbidden character. Of "\\?\C:\aux\x" the part "\aux\x" is checked, and "aux"
    // refuses the path.
    std::string_view rest = path;
    for (const std::string_view prefix : {"\\\\?\\", "\\\\.\\"}) {
        if (rest.starts_with(prefix))
            rest.remove_prefix(prefix.size());
    }
    if (rest.size() >= 2 && rest[1] == ':')
        rest.remove_prefix(2);
    // After the last component start is one past the size, which ends the loop: "a\b" gives starts
    // 0 and 2, then 4.
    for (std::size_t start = 0; start <= rest.size();) {
        const std::size_t end = std::min(rest.find_first_of("\\/", start), rest.size());
        const std::string component(rest.substr(start, end - start));
        start = end + 1;
        // A name the code page lacks is no device name, but may still end
        // in a dot or hold a character Windows forbids.
        std::string name;
        if (component.empty() || component == "." || component == ".." ||
            windows_name_usable(member_name_of_component(component, name) ? name : component))
            continue;
        reason = "the name " + console_path(component) + " is reserved on Windows";
        return false;
    }
#else
    (void)path;
    (void)reason;
#endif
    return true;
}

std::string generated_member_name(std::size_t entrynum)
{
    // Four digits are a minimum: 7 gives "file0007.dat", 12345 gives "file12345.dat".
    char name[40];
    // 40 bytes hold every value of entrynum.
    (void)std::snprintf(name, sizeof name, "file%04zu.dat", entrynum);
    return name;
}

std::string ascii_lower_case(const std::string &name)
{
    std::string lower = name;
    // Only A to Z change, whatever the locale; accented letters keep their case and so still
    // differ.
    for (char &c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

std::string member_name_key(const std::string &name)
{
#ifdef _WIN32
    return ascii_lower_case(name);
#else
    return name;
#endif
}

MEMBER_CHOICE member_choice(const std::string &name_or_pattern)
{
#ifdef _WIN32
    constexpr bool names_ignore_case = true;
#else
    constexpr bool names_ignore_case = false;
#endif
    return {member_name_key(name_or_pattern),
            read_name_pattern(name_or_pattern, names_ignore_case)};
}

bool member_name_matches(const MEMBER_CHOICE &choice, const std::string &name)
{
    // The plain comparison lets a member be chosen by its exact name even when that name holds
    // pattern characters.
    return choice.key == member_name_key(name) || name_matches(choice.pattern, name);
}

std::string numbered_name_variant(const std::string &name, std::size_t number)
{
    // The number goes before the last dot: "a.b.txt" with 2 gives "a.b_2.txt", and "README" gives
    // "README_2".
    const std::size_t dot = name.rfind('.');
    const std::size_t at = dot == std::string::npos ? name.size() : dot;
    return name.substr(0, at) + "_" + std::to_string(number) + name.substr(at);
}

std::string console_name(const std::string &name)
{
    std::string shown = name;
    std::replace_if(shown.begin(), shown.end(), is_control_byte, '?');
    return code_page_controls_hidden(shown);
}
