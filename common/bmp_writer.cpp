// Writing BMP images to files: the encoders of bmp_encoder.cpp, with a
// message and exit status 1 for every failure.
#include "quillmar_common.h"

#include <cstdlib>
#include <new>

namespace
{

[[noreturn]] void abort_image(const char *format, const char *fname)
{
    std::printf(format, fname);
    std::exit(1);
}

FILE_PTR create_image_file(const char *fname)
{
    FILE_PTR fp(std::fopen(fname, "wb"));
    if (!fp)
        abort_image("\nCan't open file %s. Aborting.\n", fname);
    return fp;
}

// Encodes the image with encode (the arguments checked by the caller), and
// writes it to fname.  A buffer that cannot be had counts as a write error,
// like a write error anywhere, which shows in the stream's error flag or in
// the close.
template <typename ENCODE>
void write_image_file(const char *fname, std::uint64_t size, ENCODE encode)
{
    FILE_PTR fp = create_image_file(fname);
    const auto length = static_cast<std::size_t>(size); // at most 4 GiB - 1, see bmp_*_size
    const std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[length]);
    const bool written = buffer && encode(buffer.get(), length) == BMP_STATUS::OK &&
                         std::fwrite(buffer.get(), 1, length, fp.get()) == length;
    const bool failed = !written || std::ferror(fp.get()) != 0;
    if (std::fclose(fp.release()) != 0 || failed)
        abort_image("\nCan't write file %s. Aborting.\n", fname);
}

} // namespace

void write_bmp_idx(const char *fname, int width, int height, const unsigned char *pal,
                   const unsigned char *data, int red, int green, int blue, int mult)
{
    // No buffer: the arguments are checked before its size.
    if (encode_bmp_idx(nullptr, 0, width, height, pal, data, red, green, blue, mult) ==
        BMP_STATUS::INVALID_IMAGE)
        abort_image("\nInvalid image for file %s. Aborting.\n", fname);
    write_image_file(fname, bmp_idx_size(width, height),
                     [&](unsigned char *buffer, std::size_t capacity) {
                         return encode_bmp_idx(buffer, capacity, width, height, pal, data, red,
                                               green, blue, mult);
                     });
}

void write_bmp_24b(const char *fname, int width, int height, const unsigned char *data)
{
    if (encode_bmp_24b(nullptr, 0, width, height, data) == BMP_STATUS::INVALID_IMAGE)
        abort_image("\nInvalid image for file %s. Aborting.\n", fname);
    write_image_file(fname, bmp_24b_size(width, height),
                     [&](unsigned char *buffer, std::size_t capacity) {
                         return encode_bmp_24b(buffer, capacity, width, height, data);
                     });
}
