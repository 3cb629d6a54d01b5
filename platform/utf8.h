// UTF-8 as RFC 3629 defines it: the one reading of its sequences in the
// project.
#ifndef PAIRRIP_UTF8_H
#define PAIRRIP_UTF8_H

#include <cstddef>
#include <string>
#include <string_view>

// The length (1 to 4) of the UTF-8 sequence that begins at text[at]: in
// its shortest form, no surrogate, nothing past U+10FFFF.  Result: 0 when
// no such sequence begins there (a byte of 0x80 or more that begins none).
// at must be below text.size().
std::size_t utf8_sequence_length(std::string_view text, std::size_t at);

// True when text is UTF-8: every byte is part of a sequence as
// utf8_sequence_length reads them.
bool is_utf8(std::string_view text);

// The length in bytes of the control character that begins at text[at],
// read as UTF-8: 1 for a C0 control (below U+0020) or DEL (U+007F), 2 for a
// C1 control (U+0080 to U+009F, C2 80 to C2 9F); 0 for any other.  at must
// be below text.size().
std::size_t utf8_control_length(std::string_view text, std::size_t at);

// text with each control character (see utf8_control_length) as one '?',
// every other byte as it is.
std::string utf8_controls_hidden(std::string_view text);

#endif
