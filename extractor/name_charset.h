// Member names of an index written in a code page the user names (CP437,
// CP1252, SHIFT_JIS, ...), turned into UTF-8 for the files, so that file
// managers show them as the game did.  Only the files' names change: the
// index and a manifest keep the stored bytes.
#ifndef PAIRRIP_NAME_CHARSET_H
#define PAIRRIP_NAME_CHARSET_H

#include "console.h"
#include "member_table.h"

#include <string>
#include <vector>

// A conversion from one code page to UTF-8 (iconv's, where there is one).
struct NAME_CONVERTER {
    void *handle = nullptr; // the platform's; null when not open
    std::string charset;

    NAME_CONVERTER() = default;
    NAME_CONVERTER(const NAME_CONVERTER &) = delete;
    NAME_CONVERTER &operator=(const NAME_CONVERTER &) = delete;
    ~NAME_CONVERTER();
};

// True when this build converts names from code pages; when false,
// open_name_converter refuses every one.
bool name_charsets_converted();

// Opens the conversion from charset.  Result: false, after the message,
// when the system knows no such code page or this build converts none.
bool open_name_converter(NAME_CONVERTER &converter, const std::string &charset, CONSOLE &console);

// name (bytes of the code page) in UTF-8.  Result: false when name is not
// text of that code page.
bool convert_name(NAME_CONVERTER &converter, const std::string &name, std::string &converted);

// True when name, a record's name, will be usable as its member's name
// (see member_name_usable): its UTF-8 conversion when it is not ASCII and
// is text of the code page, which convert_member_names then gives the
// member, else name itself.  With a double-byte code page (SHIFT_JIS), a
// trail byte such as 0x5C ('\\' alone) is so no separator.
bool name_usable_after_conversion(NAME_CONVERTER &converter, const std::string &name);

// Gives every member whose name came from the index, and is not ASCII,
// that name in UTF-8, unless it is not text of the code page, would not be
// a usable name, or would be the name of another member: that one keeps
// its bytes, with a warning, or, when they are not usable, gets a
// generated name (see generated_member_name) that no member has.
void convert_member_names(MEMBER_TABLE &table, NAME_CONVERTER &converter, CONSOLE &console);

#endif
