// Shell wildcards that choose members by name.
#ifndef PAIRRIP_NAME_PATTERN_H
#define PAIRRIP_NAME_PATTERN_H

#include <bitset>
#include <string>
#include <vector>

// One element of a pattern: a star, or the bytes one name byte may be.
struct PATTERN_ELEMENT {
    bool star = false;
    std::bitset<256> bytes; // for any other element
};

// A pattern read once, to be matched against many names.  A run of stars
// is one element.
struct NAME_PATTERN {
    std::vector<PATTERN_ELEMENT> elements;
};

// Reads pattern for name_matches.  "*" matches any run of bytes, the empty
// one too, "?" any one byte, and "[...]" one byte of a set: single bytes
// and ranges such as "a-z", the whole set negated when it starts with "!"
// or "^"; a "]" first in the set, and a "-" first or last, stand for
// themselves.  A "[" that no "]" closes is an ordinary byte.  There is no
// escape character ("\\" is ordinary; "[*]" matches a "*"), and "/" and a
// leading "." are ordinary too: member names have no directories.  Bytes
// are compared as 8-bit values; with ignore_ascii_case, A-Z and a-z are
// taken as the same letters, inside ranges too ("[a-c]" matches "B"), and
// no other byte is folded.  Time grows with the pattern's length alone.
NAME_PATTERN read_name_pattern(const std::string &pattern, bool ignore_ascii_case);

// True when pattern matches the whole of name.  Time grows with the square
// of the name's length at most, whatever the pattern.
bool name_matches(const NAME_PATTERN &pattern, const std::string &name);

// name_matches of pattern read for this name alone.
bool name_matches_pattern(const std::string &pattern, const std::string &name,
                          bool ignore_ascii_case);

#endif
