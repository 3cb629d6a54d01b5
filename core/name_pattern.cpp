#include "name_pattern.h"

#include <cstddef>
#include <vector>

namespace
{

enum class TOKEN_KIND {
    BYTE, // one given byte
    ANY,  // "?"
    STAR, // "*"
    SET,  // "[...]"
};

// One element of a pattern.  A set is the bytes pattern[begin] to
// pattern[end - 1], its "!" or "^" and its brackets left out.
struct TOKEN {
    TOKEN_KIND kind;
    unsigned char byte;
    std::size_t begin;
    std::size_t end;
    bool negated;
};

unsigned char lower_ascii(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

unsigned char upper_ascii(unsigned char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// Splits pattern into tokens once, so that the backtracking in
// name_matches_pattern never scans a bracket expression for its end again.
std::vector<TOKEN> pattern_tokens(const std::string &pattern)
{
    std::vector<TOKEN> tokens;
    std::size_t i = 0;
    while (i < pattern.size()) {
        const auto c = static_cast<unsigned char>(pattern[i]);
        if (c == '*') {
            // A run of stars matches what one does.
            if (tokens.empty() || tokens.back().kind != TOKEN_KIND::STAR)
                tokens.push_back({TOKEN_KIND::STAR, 0, 0, 0, false});
            ++i;
            continue;
        }
        if (c == '?') {
            tokens.push_back({TOKEN_KIND::ANY, 0, 0, 0, false});
            ++i;
            continue;
        }
        if (c == '[') {
            std::size_t begin = i + 1;
            const bool negated =
                begin < pattern.size() && (pattern[begin] == '!' || pattern[begin] == '^');
            if (negated)
                ++begin;
            // The first byte of the set is a member even when it is ']'.
            std::size_t close = begin + 1;
            while (close < pattern.size() && pattern[close] != ']')
                ++close;
            if (close < pattern.size()) {
                tokens.push_back({TOKEN_KIND::SET, 0, begin, close, negated});
                i = close + 1;
                continue;
            }
        }
        tokens.push_back({TOKEN_KIND::BYTE, c, 0, 0, false});
        ++i;
    }
    return tokens;
}

bool in_range(unsigned char c, unsigned char first, unsigned char last, bool ignore_ascii_case)
{
    if (c >= first && c <= last)
        return true;
    if (!ignore_ascii_case)
        return false;
    const unsigned char lower = lower_ascii(c);
    const unsigned char upper = upper_ascii(c);
    return (lower >= first && lower <= last) || (upper >= first && upper <= last);
}

bool set_matches(const std::string &pattern, const TOKEN &set, unsigned char c,
                 bool ignore_ascii_case)
{
    bool found = false;
    std::size_t i = set.begin;
    while (i < set.end && !found) {
        const auto first = static_cast<unsigned char>(pattern[i]);
        if (i + 2 < set.end && pattern[i + 1] == '-') {
            found =
                in_range(c, first, static_cast<unsigned char>(pattern[i + 2]), ignore_ascii_case);
            i += 3;
        } else {
            found = in_range(c, first, first, ignore_ascii_case);
            ++i;
        }
    }
    return found != set.negated;
}

bool token_matches(const std::string &pattern, const TOKEN &token, unsigned char c,
                   bool ignore_ascii_case)
{
    switch (token.kind) {
    case TOKEN_KIND::BYTE:
        return ignore_ascii_case ? lower_ascii(c) == lower_ascii(token.byte) : c == token.byte;
    case TOKEN_KIND::ANY:
        return true;
    case TOKEN_KIND::SET:
        return set_matches(pattern, token, c, ignore_ascii_case);
    case TOKEN_KIND::STAR:
        break;
    }
    return false;
}

} // namespace

bool name_matches_pattern(const std::string &pattern, const std::string &name,
                          bool ignore_ascii_case)
{
    const std::vector<TOKEN> tokens = pattern_tokens(pattern);
    // Every token but a star matches exactly one byte, so only the latest
    // star need be retried: it takes one byte more each time the rest
    // fails, and an earlier star could do no better.  That bounds the work
    // by the product of the lengths.
    std::size_t t = 0;
    std::size_t n = 0;
    bool have_star = false;
    std::size_t after_star = 0;
    std::size_t star_name = 0;
    while (n < name.size()) {
        if (t < tokens.size() && tokens[t].kind == TOKEN_KIND::STAR) {
            have_star = true;
            after_star = ++t;
            star_name = n;
        } else if (t < tokens.size() &&
                   token_matches(pattern, tokens[t], static_cast<unsigned char>(name[n]),
                                 ignore_ascii_case)) {
            ++t;
            ++n;
        } else if (have_star) {
            t = after_star;
            n = ++star_name;
        } else {
            return false;
        }
    }
    while (t < tokens.size() && tokens[t].kind == TOKEN_KIND::STAR)
        ++t;
    return t == tokens.size();
}
