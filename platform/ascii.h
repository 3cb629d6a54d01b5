// ASCII letter case: the one fold of letter case in the project.  Only A
// to Z and a to z, never by the locale, so that a name folds the same on
// every system and in every code page.
#ifndef PAIRRIP_ASCII_H
#define PAIRRIP_ASCII_H

#include <string>

// c in lower case when it is one of A to Z; any other byte as it is.
constexpr char ascii_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// text with the ASCII letters A to Z in lower case.
inline std::string ascii_lower_case(std::string text)
{
    for (char &c : text)
        c = ascii_lower(c);
    return text;
}

#endif
