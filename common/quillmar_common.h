// Helpers shared by the family of Quillmar file tools: byte-order packing
// and unpacking, file lengths and path splitting, BMP image writing, raw
// palette reading and bit testing.
//
// Everything here is a free function without state of its own.  Buffers are
// byte pointers the caller owns; streams are open in binary mode and stay
// open.  Multi-byte values are packed one byte at a time, so the results do
// not depend on the host's byte order or alignment.
#ifndef QUILLMAR_COMMON_H
#define QUILLMAR_COMMON_H

#include <cstdint>
#include <cstdio>
#include <memory>

// An open stream that is closed when its owner goes out of scope.  A
// stream whose writes matter is closed (and checked) by its owner first;
// this close has no one left to tell.
struct FILE_CLOSER {
    void operator()(std::FILE *fp) const { (void)std::fclose(fp); }
};
using FILE_PTR = std::unique_ptr<std::FILE, FILE_CLOSER>;

// ---- Byte order ----------------------------------------------------------
// "short" is 16 bits, "long" 32 bits; "le"/"be" is the byte order; "buf"
// works on memory, "file" on an open stream.  Writers use only the low 16 or
// 32 bits of x.  Buffer functions touch exactly two or four bytes from buff
// on; stream functions read or write exactly two or four bytes at the current
// position.  A stream reader counts bytes past the end of the stream as zero.

std::uint16_t read_short_le_buf(const unsigned char *buff);
// The 32-bit readers give the four bytes as a signed value; callers holding
// unsigned fields (offsets, sizes) cast the result back to std::uint32_t.
std::int32_t read_long_le_buf(const unsigned char *buff);
std::int32_t read_long_be_buf(const unsigned char *buff);
std::uint16_t read_short_le_file(std::FILE *fp);
std::int32_t read_long_le_file(std::FILE *fp);

void write_short_le_buf(unsigned char *buff, std::uint16_t x);
void write_long_le_buf(unsigned char *buff, std::uint32_t x);
void write_short_be_buf(unsigned char *buff, std::uint16_t x);
void write_long_be_buf(unsigned char *buff, std::uint32_t x);
void write_short_le_file(std::FILE *fp, std::uint16_t x);
void write_long_le_file(std::FILE *fp, std::uint32_t x);

// ---- Files and paths -----------------------------------------------------

// Length in bytes of the file at path, or -1 when it cannot be opened for
// reading or its end cannot be found.
std::int64_t file_length(const char *path);

// Length in bytes of the open stream fp, or -1 for a null stream or one whose
// end cannot be found.  The stream's position is the same afterwards.
std::int64_t file_length_opened(std::FILE *fp);

// The final component of pathname, as a pointer into pathname (not a copy):
// the text after the last '/' if there is one, else after the last '\\',
// else the whole of pathname.  Null for a null pathname; an empty string for
// a path that ends in a separator.
const char *filename_from_path(const char *pathname);

// ---- Images ---------------------------------------------------------------
// Uncompressed Windows BMP images, 8-bit with a 256-entry palette and
// 24-bit: a 14-byte file header, a 40-byte information header, for 8-bit
// images the palette (256 entries of blue, green, red, 0), then the rows
// bottom-up, each padded with zero bytes to a multiple of 4.  An image is
// invalid when its width or height is negative, when a component position
// is outside 0 to 2, or when its file would be larger than the 4 GiB - 1
// bytes that the size field can say.

// What an encoder did.
enum class BMP_STATUS {
    OK,              // the whole file is in the buffer
    INVALID_IMAGE,   // nothing written
    BUFFER_TOO_SMALL // a valid image, but capacity is below its size; nothing written
};

// The byte size of the file of a width x height image, 8-bit or 24-bit, or
// 0 when the size makes the image invalid (any valid file is at least 54
// bytes).
std::uint64_t bmp_idx_size(int width, int height);
std::uint64_t bmp_24b_size(int width, int height);

// Encode a file into buffer, which holds capacity bytes: exactly
// bmp_idx_size or bmp_24b_size bytes from buffer on are written, nothing
// past them, and only when the result is OK.  An invalid image is reported
// before a small buffer, so a null buffer with capacity 0 checks the
// arguments alone; pal and data are read only for OK.
//
// encode_bmp_idx takes the 8-bit image data (width x height palette
// indexes, top row first, rows not padded) and the 256-entry palette pal
// (768 bytes).  red, green and blue give the position (0, 1 or 2) of each
// component within a palette entry; each component is multiplied by mult and
// stored as the low 8 bits of the product.
BMP_STATUS encode_bmp_idx(unsigned char *buffer, std::size_t capacity, int width, int height,
                          const unsigned char *pal, const unsigned char *data, int red, int green,
                          int blue, int mult);

// encode_bmp_24b takes the 24-bit image data (width x height pixels of 3
// bytes in the file's order blue, green, red; top row first, rows not
// padded).
BMP_STATUS encode_bmp_24b(unsigned char *buffer, std::size_t capacity, int width, int height,
                          const unsigned char *data);

// Both writers create fname ("wb", replacing a file of that name) and write
// into it the bytes of the encoder with the same arguments.  They do not
// return on failure: an invalid image (checked before the file is created)
// or a file that cannot be created or written prints a message beginning
// with a newline to standard output and ends the process with exit status
// 1.  The whole file is encoded in memory first; a buffer of its size that
// cannot be allocated counts as a write error.
void write_bmp_idx(const char *fname, int width, int height, const unsigned char *pal,
                   const unsigned char *data, int red, int green, int blue, int mult);
void write_bmp_24b(const char *fname, int width, int height, const unsigned char *data);

// Reads the first nColors entries of 3 bytes (red, green, blue) of the raw
// palette file fname into palette, which must hold 3 x nColors bytes.
// Result: 0 when all were read (a longer file is fine), 1 when the file
// cannot be opened, 2 when it is shorter (its bytes are in palette).
int read_palette_rgb(unsigned char *palette, const char *fname, unsigned nColors);

// ---- Bits ---------------------------------------------------------------
// Bits are numbered from the least significant, 0, upward.

// Bit n of the byte c: 0 or 1; 0 for n outside 0 to 7.
int nth_bit(unsigned char c, int n);

// Bit n of the 32-bit big-endian word at c (c[0] most significant): 0 or 1.
// For n outside 0 to 31 the result is 0 and no byte is read.
int nth_bit_fourbytes(const unsigned char *c, int n);

#endif
