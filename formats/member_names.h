// How member names are checked, generated and shown on the console.
#ifndef PAIRRIP_MEMBER_NAMES_H
#define PAIRRIP_MEMBER_NAMES_H

#include "ascii.h"
#include "name_pattern.h"

#include <cstddef>
#include <string>

// True when name can be created as a file in the current directory and
// nowhere else, and shows on the console as it is on disk: it holds no '/',
// '\\' or ':' (directory and drive separators) and no control byte (below
// 0x20, and 0x7F), and is not "." or "..".  These and the rules below read
// name by characters (see name_character_length): the trail byte of a
// double-byte character is none of them.  On Windows it must also pass
// windows_name_usable.  The empty name is handled by the caller as "too
// short".
bool member_name_usable(const std::string &name);

// What two member names are compared by: on Windows, whose file systems
// ignore letter case, the name with ASCII letters in lower case (a trail
// byte is no letter); elsewhere
// the name itself, byte for byte.  Two names are the same member name when
// their keys are equal.
std::string member_name_key(const std::string &name);

// A name or shell wildcard pattern that chooses members, read once for
// every member it is tried on.
struct MEMBER_CHOICE {
    std::string name;     // the operand in the character set of member names
    bool storable = true; // false: no member name holds all its characters
    std::string key;      // member_name_key of name
    NAME_PATTERN pattern; // name read as a pattern
};

// operand, a command-line argument as program_arguments gives it (on
// Windows UTF-8, converted here to the ANSI code page of member names), as
// member_name_matches takes it.
MEMBER_CHOICE member_choice(const std::string &operand);

// True when choice chooses the member name: it is the same name (see
// member_name_key), or a shell wildcard pattern (*, ?, [...]) that matches
// the whole name, without regard to ASCII letter case where names are
// compared so.  A choice that is not storable chooses none.
bool member_name_matches(const MEMBER_CHOICE &choice, const std::string &name);

// name with "_" and number inserted before its last dot, or appended when
// it has none: numbered_name_variant("A.DAT", 2) is "A_2.DAT".
std::string numbered_name_variant(const std::string &name, std::size_t number);

// True when Windows can create name (bytes of the Windows code page) as an
// ordinary file: it is no reserved device name (CON, PRN, AUX, NUL, CONIN$,
// CONOUT$, COM1 to COM9, LPT1 to LPT9, and COM and LPT with a superscript
// 1, 2 or 3, in any letter case, with or without an extension, with spaces
// or dots before the extension), does not end in a dot or a space, and
// holds none of < > " | ? * and no control character.
bool windows_name_usable(const std::string &name);

// Why Windows cannot create name as an ordinary file (see
// windows_name_usable), the first of these that holds.
enum class WINDOWS_NAME_FAULT {
    NONE,
    DEVICE,              // a reserved device name
    FORBIDDEN_CHARACTER, // one of < > : " | ? * or a control character (a colon
                         // past a drive's would name a file's stream, or a device)
    DROPPED_END,         // empty, or a dot or a space at its end
};
WINDOWS_NAME_FAULT windows_name_fault(const std::string &name);

// path (see platform_paths.h) as console text shows it: as console_name shows a
// name when the code page has every character of path (see
// code_page_has_path); else its own UTF-8, each control character (C0, DEL
// and C1) as '?', between PATH_TEXT_BEGIN and PATH_TEXT_END, which the
// console shows as it is in a console window and in the code page (a
// character it lacks as '?') elsewhere.
std::string console_path(const std::string &path);

// True when every component of path (a path of the program, see
// platform_paths.h) is a name that Windows can give a file or folder (see
// windows_name_usable), a drive prefix, "." and ".." aside; always true on
// other systems.  Else false, with reason saying which name Windows
// refuses and why (a device's, a forbidden character, a dropped end), as
// console text.
bool path_names_usable(const std::string &path, std::string &reason);

// The path of the file of member name name in folder, the folder as named
// ("" for the current directory; see path_in_folder): what every step of
// an extraction reaches the member's file by, while its text shows name.
std::string member_file_path(const std::string &folder, const std::string &name);

// The name given to a record whose own name cannot be used: "file%04d.dat"
// with its entry number, all digits kept however many there are.
std::string generated_member_name(std::size_t entrynum);

// name as console text shows it: control bytes (below 0x20, and 0x7F) become
// '?', and so do the other control characters of the ANSI code page on
// Windows (see code_page_controls_hidden), so that a hostile index cannot
// drive the user's terminal.  The file on disk keeps the raw name.
std::string console_name(const std::string &name);

#endif
