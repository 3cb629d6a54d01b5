// Helpers shared by the fuzz targets.
#ifndef PAIRRIP_FUZZ_SUPPORT_H
#define PAIRRIP_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Stops the run with a finding: libFuzzer reports the input that caused it.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: broken invariant: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

// A fuzz input: a little-endian length of `width` bytes, then the index.
struct FUZZ_INPUT {
    std::uint64_t wad_length;
    const std::uint8_t *idx;
    std::size_t idx_size;
};

inline FUZZ_INPUT split_input(const std::uint8_t *data, std::size_t size, std::size_t width)
{
    FUZZ_INPUT input{0, data, size};
    if (size < width)
        return input;
    for (std::size_t i = 0; i < width; ++i)
        input.wad_length |= std::uint64_t{data[i]} << (8 * i);
    input.idx = data + width;
    input.idx_size = size - width;
    return input;
}

// The number of records an index of idx_size bytes holds: every full 20
// bytes, and a tail of 16 to 19.
inline std::size_t record_count(std::size_t idx_size)
{
    return idx_size / 20 + (idx_size % 20 >= 16 ? 1 : 0);
}

#endif
