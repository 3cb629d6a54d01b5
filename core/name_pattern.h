// Shell wildcards that choose members by name.
#ifndef PAIRRIP_NAME_PATTERN_H
#define PAIRRIP_NAME_PATTERN_H

#include <string>

// True when pattern matches the whole of name.  "*" matches any run of
// bytes, the empty one too, "?" any one byte, and "[...]" one byte of a
// set: single bytes and ranges such as "a-z", the whole set negated when it
// starts with "!" or "^"; a "]" first in the set, and a "-" first or last,
// stand for themselves.  A "[" that no "]" closes is an ordinary byte.
// There is no escape character ("\\" is ordinary; "[*]" matches a "*"),
// and "/" and a leading "." are ordinary too: member names have no
// directories.  Bytes are compared as 8-bit values; with ignore_ascii_case,
// A-Z and a-z are taken as the same letters, inside ranges too ("[a-c]"
// matches "B"), and no other byte is folded.  Time grows with the product
// of the two lengths at most, whatever the pattern.
bool name_matches_pattern(const std::string &pattern, const std::string &name,
                          bool ignore_ascii_case);

#endif
