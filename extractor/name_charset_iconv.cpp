/*
 * Converts names to UTF-8 through iconv: open_name_converter stores the descriptor in the
 * converter, convert_name uses it for one name after another, and the destructor closes it.
 */
#include "name_charset.h"

#include "member_names.h"

#include <cerrno>

#include <iconv.h>

namespace
{

iconv_t descriptor_of(const NAME_CONVERTER &converter)
{
    return static_cast<iconv_t>(converter.handle);
}

} // namespace

NAME_CONVERTER::~NAME_CONVERTER()
{
    if (handle)
        iconv_close(descriptor_of(*this));
}

bool name_charsets_converted()
{
    return true;
}

bool open_name_converter(NAME_CONVERTER &converter, const std::string &charset, CONSOLE &console)
{
    const iconv_t descriptor = iconv_open("UTF-8", charset.c_str());
    // (iconv_t)-1 is how iconv_open says it failed.
    if (descriptor == reinterpret_cast<iconv_t>(-1)) { // NOLINT(performance-no-int-to-ptr)
        console_warn(console, "Unknown character set %s.\n", console_name(charset).c_str());
        return false;
    }
    converter.handle = descriptor;
    converter.charset = charset;
    return true;
}

bool convert_name(NAME_CONVERTER &converter, const std::string &name, std::string &converted)
{
    const iconv_t descriptor = descriptor_of(converter);
    std::string input = name;
    // Room for the usual case at once; a code page whose bytes become longer
    // sequences gets more.
    for (std::size_t room = 4 * name.size() + 8;; room *= 2) {
        // Back to the initial shift state, which an earlier name or a try cut off by a full buffer
        // may have changed. Each try starts again at the first byte: a 3-byte name gets 20 bytes
        // of room, then 40.
        iconv(descriptor, nullptr, nullptr, nullptr, nullptr);
        std::string output(room, '\0');
        char *in = input.data();
        std::size_t in_left = input.size();
        char *out = output.data();
        std::size_t out_left = output.size();
        if (iconv(descriptor, &in, &in_left, &out, &out_left) != static_cast<std::size_t>(-1) &&
            iconv(descriptor, nullptr, nullptr, &out, &out_left) != static_cast<std::size_t>(-1)) {
            // The second call wrote out whatever iconv still held, so out_left is now final;
            // converted changes only on success.
            converted.assign(output.data(), output.size() - out_left);
            return true;
        }
        // Only a full buffer is worth another try; invalid or incomplete input fails at any size.
        if (errno != E2BIG)
            return false;
    }
}
