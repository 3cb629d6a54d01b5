#include "name_pattern.h"

#include <cstddef>

namespace
{

// bytes with every ASCII letter added whose other case is in it.
std::bitset<256> with_other_case(std::bitset<256> bytes)
{
    for (unsigned upper = 'A'; upper <= 'Z'; ++upper) {
        const unsigned lower = upper - 'A' + 'a';
        const bool either = bytes[upper] || bytes[lower];
        bytes[upper] = either;
        bytes[lower] = either;
    }
    return bytes;
}

// The bytes of the set pattern[begin] to pattern[end - 1] (its "!" or "^"
// and its brackets left out): single bytes and ranges "a-z".
std::bitset<256> set_bytes(const std::string &pattern, std::size_t begin, std::size_t end)
{
    std::bitset<256> bytes;
    std::size_t i = begin;
    while (i < end) {
        const auto first = static_cast<unsigned char>(pattern[i]);
        if (i + 2 < end && pattern[i + 1] == '-') {
            const auto last = static_cast<unsigned char>(pattern[i + 2]);
            for (unsigned c = first; c <= last; ++c)
                bytes.set(c);
            i += 3;
        } else {
            bytes.set(first);
            ++i;
        }
    }
    return bytes;
}

// Reads the set that the "[" at pattern[at] opens into bytes (its letters
// folded with ignore_ascii_case, then negated with "!" or "^"), and next
// gets the index after its "]".  last_close is the index of the pattern's
// last "]", or npos.  Result: false, with nothing read, when no "]" closes
// the set.
bool read_set(const std::string &pattern, std::size_t at, std::size_t last_close,
              bool ignore_ascii_case, std::bitset<256> &bytes, std::size_t &next)
{
    std::size_t begin = at + 1;
    const bool negated = begin < pattern.size() && (pattern[begin] == '!' || pattern[begin] == '^');
    if (negated)
        ++begin;
    // The first byte of the set is a member even when it is ']'.  A "["
    // after the last "]" is known to close nothing without a search, and
    // a search passes only over the set it finds: each byte of the pattern
    // is looked at once or twice, never once for each "[" before it.
    if (last_close == std::string::npos || last_close <= begin)
        return false;
    const std::size_t close = pattern.find(']', begin + 1);
    bytes = set_bytes(pattern, begin, close);
    if (ignore_ascii_case)
        bytes = with_other_case(bytes);
    if (negated)
        bytes.flip();
    next = close + 1;
    return true;
}

} // namespace

NAME_PATTERN read_name_pattern(const std::string &pattern, bool ignore_ascii_case)
{
    NAME_PATTERN read;
    const std::size_t last_close = pattern.rfind(']');
    std::size_t i = 0;
    while (i < pattern.size()) {
        const auto c = static_cast<unsigned char>(pattern[i]);
        if (c == '*') {
            // A run of stars matches what one does.
            if (read.elements.empty() || !read.elements.back().star)
                read.elements.push_back({true, {}});
            ++i;
            continue;
        }
        PATTERN_ELEMENT element;
        std::size_t next = i + 1;
        if (c == '?') {
            element.bytes.set();
        } else if (c != '[' ||
                   !read_set(pattern, i, last_close, ignore_ascii_case, element.bytes, next)) {
            element.bytes.set(c);
            if (ignore_ascii_case)
                element.bytes = with_other_case(element.bytes);
        }
        read.elements.push_back(element);
        i = next;
    }
    return read;
}

bool name_matches(const NAME_PATTERN &pattern, const std::string &name)
{
    const std::vector<PATTERN_ELEMENT> &elements = pattern.elements;
    // Every element but a star matches exactly one byte, so only the latest
    // star need be retried: it takes one byte more each time the rest
    // fails, and an earlier star could do no better.  Each retry starts one
    // byte further into the name, and no run of stars is two elements, so
    // the work grows with the square of the name's length, not with the
    // pattern's.
    std::size_t t = 0;
    std::size_t n = 0;
    bool have_star = false;
    std::size_t after_star = 0;
    std::size_t star_name = 0;
    while (n < name.size()) {
        if (t < elements.size() && elements[t].star) {
            have_star = true;
            after_star = ++t;
            star_name = n;
        } else if (t < elements.size() && elements[t].bytes[static_cast<unsigned char>(name[n])]) {
            ++t;
            ++n;
        } else if (have_star) {
            t = after_star;
            n = ++star_name;
        } else {
            return false;
        }
    }
    while (t < elements.size() && elements[t].star)
        ++t;
    return t == elements.size();
}

bool name_matches_pattern(const std::string &pattern, const std::string &name,
                          bool ignore_ascii_case)
{
    return name_matches(read_name_pattern(pattern, ignore_ascii_case), name);
}
