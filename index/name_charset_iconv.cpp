/*
 * Converts names between a code page and UTF-8 through two iconv descriptors, one for each
 * direction. open_name_converter has to succeed first, because convert_name and name_in_code_page
 * pass the stored descriptors on as they are. Both go through convert_text, which converts a
 * string whole or says where it stopped; name_in_code_page uses that place to name the character
 * in its reason.
 */
#include "name_charset.h"

#include "member_names.h"
#include "utf8.h"

#include <cerrno>

#include <iconv.h>

namespace
{

// (iconv_t)-1 is how iconv_open says it failed.
const iconv_t NO_DESCRIPTOR = reinterpret_cast<iconv_t>(-1); // NOLINT(performance-no-int-to-ptr)

// Converts text whole through descriptor into converted.  Result: false
// when it does not convert; stopped_at is then where the conversion
// stopped in text.
bool convert_text(void *handle, const std::string &text, std::string &converted,
                  std::size_t &stopped_at)
{
    const auto descriptor = static_cast<iconv_t>(handle);
    std::string input = text;
    // Room for the usual case at once; a code page whose bytes become longer
    // sequences gets more.
    for (std::size_t room = 4 * text.size() + 8;; room *= 2) {
        // Back to the initial shift state: an earlier call, or a round that ran out of room, may
        // have stopped inside a shifted run. A new round starts again at the first byte.
        iconv(descriptor, nullptr, nullptr, nullptr, nullptr);
        std::string output(room, '\0');
        char *in = input.data();
        std::size_t in_left = input.size();
        char *out = output.data();
        std::size_t out_left = output.size();
        // The second call has no input: it writes the closing sequence that a stateful code page
        // such as ISO-2022-JP needs, and it can run out of room too.
        if (iconv(descriptor, &in, &in_left, &out, &out_left) != static_cast<std::size_t>(-1) &&
            iconv(descriptor, nullptr, nullptr, &out, &out_left) != static_cast<std::size_t>(-1)) {
            converted.assign(output.data(), output.size() - out_left);
            return true;
        }
        // Only E2BIG leads to another round, with twice the room: 5 bytes get 28, then 56.
        if (errno != E2BIG) {
            stopped_at = input.size() - in_left;
            return false;
        }
    }
}

} // namespace

NAME_CONVERTER::~NAME_CONVERTER()
{
    for (void *handle : {to_utf8, from_utf8}) {
        if (handle)
            iconv_close(static_cast<iconv_t>(handle));
    }
}

bool name_charsets_converted()
{
    return true;
}

bool open_name_converter(NAME_CONVERTER &converter, const std::string &charset, CONSOLE &console)
{
    const iconv_t to_utf8 = iconv_open("UTF-8", charset.c_str());
    const iconv_t from_utf8 =
        to_utf8 == NO_DESCRIPTOR ? NO_DESCRIPTOR : iconv_open(charset.c_str(), "UTF-8");
    // Covers both failures, as from_utf8 is also NO_DESCRIPTOR when to_utf8 did not open;
    // converter is then left as it was.
    if (from_utf8 == NO_DESCRIPTOR) {
        if (to_utf8 != NO_DESCRIPTOR)
            iconv_close(to_utf8);
        console_warn(console, "Unknown character set %s.\n", console_name(charset).c_str());
        return false;
    }
    converter.to_utf8 = to_utf8;
    converter.from_utf8 = from_utf8;
    converter.charset = charset;
    return true;
}

bool convert_name(NAME_CONVERTER &converter, const std::string &name, std::string &converted)
{
    std::size_t stopped_at = 0;
    return convert_text(converter.to_utf8, name, converted, stopped_at);
}

bool name_in_code_page(NAME_CONVERTER &converter, const std::string &text, std::string &stored,
                       std::string &reason)
{
    if (!is_utf8(text)) {
        reason = "it is not UTF-8";
        return false;
    }
    std::size_t stopped_at = 0;
    if (convert_text(converter.from_utf8, text, stored, stopped_at))
        return true;
    const std::string character =
        stopped_at < text.size() ? text.substr(stopped_at, utf8_sequence_length(text, stopped_at))
                                 : text;
    reason = "the code page has no " + console_name(character);
    return false;
}
