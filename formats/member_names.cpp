#include "member_names.h"

#include "platform_console.h"
#include "platform_paths.h"
#include "utf8.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace
{

bool is_control_byte(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

// A byte that no name rule takes for anything: no letter, digit, dot,
// space, separator, control or forbidden character.
constexpr char NEUTRAL_BYTE = '#';

// name with each character of more than one byte (see
// name_character_length) as one NEUTRAL_BYTE, so that the rules that read
// single bytes never take a trail byte for a character of its own.
std::string long_characters_neutral(const std::string &name)
{
    std::string single;
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t length = name_character_length(name, at);
        single += length == 1 ? name[at] : NEUTRAL_BYTE;
        at += length;
    }
    return single;
}

// The superscript one, two and three of the Windows code page (1252 and
// its relatives), which Windows also takes as port numbers.
constexpr std::string_view SUPERSCRIPT_DIGITS = "\xB9\xB2\xB3";

bool is_reserved_device_name(const std::string &name)
{
    // The part before the first dot names the device, and Windows drops
    // the spaces and dots at its end: "nul.txt" and "NUL .TXT" are NUL too.
    std::string device = name.substr(0, name.find('.'));
    device.erase(device.find_last_not_of(" .") + 1);
    device = ascii_lower_case(device);
    if (device == "con" || device == "prn" || device == "aux" || device == "nul" ||
        device == "conin$" || device == "conout$")
        return true;
    const bool port = device.size() == 4 &&
                      (device.compare(0, 3, "com") == 0 || device.compare(0, 3, "lpt") == 0);
    return port && ((device[3] >= '1' && device[3] <= '9') ||
                    SUPERSCRIPT_DIGITS.find(device[3]) != std::string_view::npos);
}

} // namespace

WINDOWS_NAME_FAULT windows_name_fault(const std::string &full_name)
{
    const std::string name = long_characters_neutral(full_name);
    if (is_reserved_device_name(name))
        return WINDOWS_NAME_FAULT::DEVICE;
    if (std::any_of(name.begin(), name.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20 ||
                   std::string_view("<>:\"|?*").find(c) != std::string_view::npos;
        }))
        return WINDOWS_NAME_FAULT::FORBIDDEN_CHARACTER;
    if (name.empty() || name.back() == '.' || name.back() == ' ')
        return WINDOWS_NAME_FAULT::DROPPED_END;
    return WINDOWS_NAME_FAULT::NONE;
}

bool windows_name_usable(const std::string &full_name)
{
    return windows_name_fault(full_name) == WINDOWS_NAME_FAULT::NONE;
}

bool member_name_usable(const std::string &full_name)
{
    const std::string name = long_characters_neutral(full_name);
    if (name == "." || name == "..")
        return false;
    if (name.find_first_of("/\\:") != std::string::npos)
        return false;
    if (std::any_of(name.begin(), name.end(), is_control_byte))
        return false;
#ifdef _WIN32
    return windows_name_usable(full_name);
#else
    return true;
#endif
}

std::string console_path(const std::string &path)
{
    if (code_page_has_path(path))
        return console_name(shown_path(path));
    std::string shown(1, PATH_TEXT_BEGIN);
    shown += utf8_controls_hidden(path);
    return shown + PATH_TEXT_END;
}

bool path_names_usable(const std::string &path, std::string &reason)
{
#ifdef _WIN32
    std::string_view rest = path;
    for (const std::string_view prefix : {"\\\\?\\", "\\\\.\\"}) {
        if (rest.starts_with(prefix))
            rest.remove_prefix(prefix.size());
    }
    if (rest.size() >= 2 && rest[1] == ':')
        rest.remove_prefix(2);
    for (std::size_t start = 0; start <= rest.size();) {
        const std::size_t end = std::min(rest.find_first_of("\\/", start), rest.size());
        const std::string component(rest.substr(start, end - start));
        start = end + 1;
        // A name the code page lacks is no device name, but may still end
        // in a dot or hold a character Windows forbids.
        std::string name;
        if (component.empty() || component == "." || component == "..")
            continue;
        const WINDOWS_NAME_FAULT fault =
            windows_name_fault(member_name_of_component(component, name) ? name : component);
        if (fault == WINDOWS_NAME_FAULT::NONE)
            continue;
        reason = "the name " + console_path(component) +
                 (fault == WINDOWS_NAME_FAULT::DEVICE ? " is reserved for a device on Windows"
                  : fault == WINDOWS_NAME_FAULT::FORBIDDEN_CHARACTER
                      ? " holds a character that Windows forbids in names"
                      : " ends in a dot or a space, which Windows drops");
        return false;
    }
#else
    (void)path;
    (void)reason;
#endif
    return true;
}

std::string member_file_path(const std::string &folder, const std::string &name)
{
    return path_in_folder(folder, path_of_member_name(name));
}

std::string generated_member_name(std::size_t entrynum)
{
    char name[40];
    // 40 bytes hold every value of entrynum.
    (void)std::snprintf(name, sizeof name, "file%04zu.dat", entrynum);
    return name;
}

std::string member_name_key(const std::string &name)
{
#ifdef _WIN32
    // A trail byte is no letter: in code page 932 0x83 0x41 is another
    // character than 0x83 0x61.
    std::string key = name;
    for (std::size_t at = 0; at < key.size();) {
        const std::size_t length = name_character_length(key, at);
        if (length == 1)
            key[at] = ascii_lower(key[at]);
        at += length;
    }
    return key;
#else
    return name;
#endif
}

MEMBER_CHOICE member_choice(const std::string &operand)
{
#ifdef _WIN32
    constexpr bool names_ignore_case = true;
#else
    constexpr bool names_ignore_case = false;
#endif
    MEMBER_CHOICE choice;
    choice.storable = member_name_of_component(operand, choice.name);
    choice.key = member_name_key(choice.name);
    choice.pattern = read_name_pattern(choice.name, names_ignore_case);
    return choice;
}

bool member_name_matches(const MEMBER_CHOICE &choice, const std::string &name)
{
    return choice.storable &&
           (choice.key == member_name_key(name) || name_matches(choice.pattern, name));
}

std::string numbered_name_variant(const std::string &name, std::size_t number)
{
    const std::size_t dot = name.rfind('.');
    const std::size_t at = dot == std::string::npos ? name.size() : dot;
    return name.substr(0, at) + "_" + std::to_string(number) + name.substr(at);
}

std::string console_name(const std::string &name)
{
    // No trail byte is a control byte (see name_character_length).
    std::string shown = name;
    std::replace_if(shown.begin(), shown.end(), is_control_byte, '?');
    return code_page_controls_hidden(shown);
}
