// Uses one function of each part of the installed library.
#include <quillmar_common.h>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    const unsigned char bytes[4] = {0x01, 0x02, 0x03, 0x04};
    const unsigned char pixel[3] = {0, 0, 255};
    // The bitmap has to be written before the line below, because file_length measures that same
    // file and its size is part of what is printed.
    write_bmp_24b(argv[1], 1, 1, pixel);
    std::printf("%08x %lld %s %d\n", static_cast<unsigned>(read_long_le_buf(bytes)),
                static_cast<long long>(file_length(argv[1])), filename_from_path("a/b.bmp"),
                nth_bit_fourbytes(bytes, 0));
    return 0;
}
