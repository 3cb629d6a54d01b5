#include "name_pattern.h"

#include "ascii.h"

namespace
{

constexpr std::uint32_t NO_CHARACTER = UINT32_MAX;

// One character of text: its code (see CHARACTER_RANGE) and its length.
struct TEXT_CHARACTER {
    std::uint32_t code = 0;
    std::size_t length = 1;
};

TEXT_CHARACTER character_at(const std::string &text, std::size_t at,
                            CHARACTER_LENGTH character_length)
{
    TEXT_CHARACTER c{0, character_length(text, at)};
    for (std::size_t i = 0; i < c.length; ++i)
        c.code = c.code << 8 | static_cast<unsigned char>(text[at + i]);
    return c;
}

// One character of a pattern: its code, and whether it stands for itself
// whatever it is, a "\\" before it.
struct PATTERN_CHARACTER {
    std::uint32_t code = 0;
    bool escaped = false;
};

// True when c is the pattern's own character special ('*', '[', ...).
bool is_special(const PATTERN_CHARACTER &c, char special)
{
    return !c.escaped && c.code == static_cast<unsigned char>(special);
}

// The characters of pattern, in order, each "\\" that another character
// follows taken off and that one escaped; a last "\\" stands for itself.
std::vector<PATTERN_CHARACTER> pattern_characters(const std::string &pattern,
                                                  CHARACTER_LENGTH character_length)
{
    std::vector<PATTERN_CHARACTER> characters;
    bool escaping = false;
    for (std::size_t at = 0; at < pattern.size();) {
        const TEXT_CHARACTER c = character_at(pattern, at, character_length);
        at += c.length;
        if (!escaping && c.code == '\\' && at < pattern.size()) {
            escaping = true;
            continue;
        }
        characters.push_back({c.code, escaping});
        escaping = false;
    }
    return characters;
}

// bytes with every ASCII letter added whose other case is in it.
std::bitset<256> with_other_case(std::bitset<256> bytes)
{
    for (unsigned char upper = 'A'; upper <= 'Z'; ++upper) {
        const auto lower = static_cast<unsigned char>(ascii_lower(static_cast<char>(upper)));
        const bool either = bytes[upper] || bytes[lower];
        bytes[upper] = either;
        bytes[lower] = either;
    }
    return bytes;
}

// Adds the codes first to last to element: those of one byte to its
// bytes, the others as a range of read.ranges (which element's ranges
// end).
void add_range(NAME_PATTERN &read, PATTERN_ELEMENT &element, std::uint32_t first,
               std::uint32_t last)
{
    for (std::uint32_t c = first; c <= last && c < 256; ++c)
        element.bytes.set(c);
    if (last >= 256 && first <= last) {
        read.ranges.push_back({first < 256 ? 256 : first, last});
        ++element.range_count;
    }
}

// Reads the set that the "[" at codes[at] opens into element (its letters
// folded with ignore_ascii_case, then negated with "!" or "^"), and next
// gets the index after its "]".  last_close is the index of the pattern's
// last "]" that is not escaped, or NO_CHARACTER.  Result: false, with
// nothing read, when no "]" closes the set.
bool read_set(const std::vector<PATTERN_CHARACTER> &codes, std::size_t at, std::size_t last_close,
              bool ignore_ascii_case, NAME_PATTERN &read, PATTERN_ELEMENT &element,
              std::size_t &next)
{
    std::size_t begin = at + 1;
    const bool negated =
        begin < codes.size() && (is_special(codes[begin], '!') || is_special(codes[begin], '^'));
    if (negated)
        ++begin;
    // The first character of the set is a member even when it is ']'.  A
    // "[" after the last "]" is known to close nothing without a search,
    // and a search passes only over the set it finds: each character of
    // the pattern is looked at once or twice, never once for each "["
    // before it.
    if (last_close == NO_CHARACTER || last_close <= begin)
        return false;
    std::size_t end = begin + 1;
    while (!is_special(codes[end], ']'))
        ++end;
    for (std::size_t i = begin; i < end;) {
        if (i + 2 < end && is_special(codes[i + 1], '-')) {
            add_range(read, element, codes[i].code, codes[i + 2].code);
            i += 3;
        } else {
            add_range(read, element, codes[i].code, codes[i].code);
            ++i;
        }
    }
    if (ignore_ascii_case)
        element.bytes = with_other_case(element.bytes);
    element.negated = negated;
    next = end + 1;
    return true;
}

// True when element matches the character code.
bool element_matches(const NAME_PATTERN &pattern, const PATTERN_ELEMENT &element,
                     std::uint32_t code)
{
    bool in_set = false;
    if (code < 256) {
        in_set = element.bytes[code];
    } else {
        const CHARACTER_RANGE *range = pattern.ranges.data() + element.first_range;
        for (std::uint32_t i = 0; i < element.range_count && !in_set; ++i)
            in_set = code >= range[i].first && code <= range[i].last;
    }
    return in_set != element.negated;
}

} // namespace

NAME_PATTERN read_name_pattern(const std::string &pattern, bool ignore_ascii_case,
                               CHARACTER_LENGTH character_length)
{
    NAME_PATTERN read;
    read.character_length = character_length;
    const std::vector<PATTERN_CHARACTER> codes = pattern_characters(pattern, character_length);
    std::size_t last_close = NO_CHARACTER;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        if (is_special(codes[i], ']'))
            last_close = i;
    }
    std::size_t i = 0;
    while (i < codes.size()) {
        const PATTERN_CHARACTER &c = codes[i];
        if (is_special(c, '*')) {
            // A run of stars matches what one does.
            if (read.elements.empty() || !read.elements.back().star) {
                PATTERN_ELEMENT star;
                star.star = true;
                read.elements.push_back(star);
            }
            ++i;
            continue;
        }
        PATTERN_ELEMENT element;
        element.first_range = static_cast<std::uint32_t>(read.ranges.size());
        std::size_t next = i + 1;
        if (is_special(c, '?')) {
            element.negated = true; // of the empty set
        } else if (!is_special(c, '[') ||
                   !read_set(codes, i, last_close, ignore_ascii_case, read, element, next)) {
            add_range(read, element, c.code, c.code);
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
    // Every element but a star matches exactly one character, so only the
    // latest star need be retried: it takes one character more each time
    // the rest fails, and an earlier star could do no better.  Each retry
    // starts one character further into the name, and no run of stars is
    // two elements, so the elements tried grow with the square of the
    // name's length, not with the pattern's.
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
            continue;
        }
        const TEXT_CHARACTER c = character_at(name, n, pattern.character_length);
        if (t < elements.size() && element_matches(pattern, elements[t], c.code)) {
            ++t;
            n += c.length;
        } else if (have_star) {
            t = after_star;
            star_name += pattern.character_length(name, star_name);
            n = star_name;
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
