// Member names of an index written in a code page the user names (CP437,
// CP1252, SHIFT_JIS, ...), turned into UTF-8 for the files, so that file
// managers show them as the game did, and UTF-8 file names turned back
// into that code page for the index.  Only the files' names change: the
// index and a manifest keep the stored bytes.  Every name is converted,
// ASCII or not: a code page that gives ASCII bytes other meanings (IBM037,
// UTF-7, SHIFT_JIS's 0x5C and 0x7E) is taken at its word.
#ifndef PAIRRIP_NAME_CHARSET_H
#define PAIRRIP_NAME_CHARSET_H

#include "console.h"
#include "member_table.h"

#include <string>
#include <vector>

// The conversions between one code page and UTF-8, both ways (iconv's,
// where there is one).
struct NAME_CONVERTER {
    void *to_utf8 = nullptr;   // the platform's, from the code page; null when not open
    void *from_utf8 = nullptr; // the platform's, to the code page; null when not open
    std::string charset;

    NAME_CONVERTER() = default;
    NAME_CONVERTER(const NAME_CONVERTER &) = delete;
    NAME_CONVERTER &operator=(const NAME_CONVERTER &) = delete;
    ~NAME_CONVERTER();
};

// The refusal of charset, the CP of --name-charset=CP or the code page a
// caller of the library names, before it is tried: an empty one names
// none.  Result: the console text, with its newline; empty when charset
// may be tried.
std::string name_charset_refusal(const std::string &charset);

// True when this build converts names from code pages; when false,
// open_name_converter refuses every one.
bool name_charsets_converted();

// Opens the conversions between charset and UTF-8.  Result: false, after
// the message, when the system knows no such code page or this build
// converts none.
bool open_name_converter(NAME_CONVERTER &converter, const std::string &charset, CONSOLE &console);

// name (bytes of the code page) in UTF-8.  Result: false when name is not
// text of that code page.
bool convert_name(NAME_CONVERTER &converter, const std::string &name, std::string &converted);

// text (UTF-8, a file's name) as bytes of the code page, for the index.
// Result: false when text is not UTF-8 or the code page has no character
// for one of its characters; reason (console text) then says which.
bool name_in_code_page(NAME_CONVERTER &converter, const std::string &text, std::string &stored,
                       std::string &reason);

// True when converted, the UTF-8 of a name, is usable as a member's name
// (see member_name_usable) and holds no C1 control (U+0080 to U+009F),
// which is a control as C0 is (see utf8_control_length).
bool converted_name_usable(const std::string &converted);

// name, a record's name, as console text shows it: its conversion, when it
// is text of the code page, else its bytes, each with control characters
// as '?' (see console_name).
std::string console_name_in(NAME_CONVERTER &converter, const std::string &name);

// True when name, a record's name, will be usable as its member's name:
// its UTF-8 conversion, when name is text of the code page, is (see
// converted_name_usable), and convert_member_names then gives the member
// that name; else name itself is (see member_name_usable).  With a
// double-byte code page (SHIFT_JIS), a trail byte such as 0x5C ('\\'
// alone) is so no separator.
bool name_usable_after_conversion(NAME_CONVERTER &converter, const std::string &name);

// Gives every member whose name came from the index that name in UTF-8,
// unless it is not text of the code page, would not be a usable name, or
// would be the name of another member: that one keeps its bytes, with a
// warning, or, when they are not usable, gets a generated name (see
// generated_member_name) that no member has.
void convert_member_names(MEMBER_TABLE &table, NAME_CONVERTER &converter, CONSOLE &console);

#endif
