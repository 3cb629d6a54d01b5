// Reading raw RGB palette files.
#include "quillmar_common.h"

#include <algorithm>

int read_palette_rgb(unsigned char *palette, const char *fname, unsigned nColors)
{
    const FILE_PTR fp(std::fopen(fname, "rb"));
    if (!fp)
        return 1;
    // In 64 bits, so that 3 x nColors cannot wrap where size_t is 32 bits.
    const std::uint64_t wanted = std::uint64_t{3} * nColors;
    std::uint64_t got = 0;
    while (got < wanted) {
        const auto piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(wanted - got, 1u << 20));
        const std::size_t read = std::fread(palette + got, 1, piece, fp.get());
        got += read;
        if (read < piece)
            break;
    }
    return got == wanted ? 0 : 2;
}
