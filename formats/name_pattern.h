// Shell wildcards that choose members by name.
#ifndef PAIRRIP_NAME_PATTERN_H
#define PAIRRIP_NAME_PATTERN_H

#include "platform_paths.h"

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// How text is split into characters: the length in bytes of the character
// that begins at text[at] (see name_character_length).
using CHARACTER_LENGTH = std::size_t (*)(const std::string &text, std::size_t at);

// A run of character codes, first to last, both in it.  A character's code
// is its bytes read as one big-endian number: a byte's own value for a
// character of one byte, lead byte * 256 + trail byte for one of two.
struct CHARACTER_RANGE {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
};

// One element of a pattern: a star, or the characters one character of a
// name may be.
struct PATTERN_ELEMENT {
    bool star = false;
    bool negated = false;   // the element is every character not in the set
    std::bitset<256> bytes; // the set's characters of one byte
    // The set's longer characters: ranges[first_range] on, range_count of
    // them, in NAME_PATTERN::ranges.
    std::uint32_t first_range = 0;
    std::uint32_t range_count = 0;
};

// A pattern read once, to be matched against many names.  A run of stars
// is one element.
struct NAME_PATTERN {
    std::vector<PATTERN_ELEMENT> elements;
    std::vector<CHARACTER_RANGE> ranges;                       // the elements' longer characters
    CHARACTER_LENGTH character_length = name_character_length; // also the names'
};

// Reads pattern for name_matches, pattern and names split into characters
// by character_length.  "*" matches any run of characters, the empty one
// too, "?" any one character, and "[...]" one character of a set: single
// characters and ranges of their codes such as "a-z", the whole set negated
// when it starts with "!" or "^"; a "]" first in the set, and a "-" first
// or last, stand for themselves.  A "[" that no "]" closes is an ordinary
// character.  A "\\" makes the character after it stand for itself,
// inside a set too ("\\*" and "[*]" match a "*", "[\\]a]" a "]" or an
// "a", "\\\\" a "\\"); a "\\" that ends the pattern stands for itself.
// "/" and a leading "." are ordinary: member names have no directories.
// A byte that is part of a longer character (the trail byte of a
// double-byte code page, which may be "]" or "\\") is never a character of
// its own, nor an escape.  With ignore_ascii_case, A-Z and a-z are
// taken as the same letters, inside ranges too ("[a-c]" matches "B"), and
// no other character is folded.  Time grows with the pattern's length
// alone.
NAME_PATTERN read_name_pattern(const std::string &pattern, bool ignore_ascii_case,
                               CHARACTER_LENGTH character_length = name_character_length);

// True when pattern matches the whole of name.  Time grows with the
// square of the name's length at most for patterns of characters of one
// byte, and with the name's length times the pattern's whatever the
// pattern.
bool name_matches(const NAME_PATTERN &pattern, const std::string &name);

// name_matches of pattern read for this name alone.
bool name_matches_pattern(const std::string &pattern, const std::string &name,
                          bool ignore_ascii_case);

#endif
