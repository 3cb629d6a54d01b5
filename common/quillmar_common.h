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

// An open stream that is closed when its owner goes out of scope.
struct FILE_CLOSER {
    void operator()(std::FILE *fp) const { std::fclose(fp); }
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
// Both writers create fname ("wb", replacing a file of that name) and write
// an uncompressed Windows BMP: rows bottom-up, each padded with zero bytes
// to a multiple of 4.  They do not return on failure: an image they cannot
// write (a negative width or height, a component position outside 0 to 2,
// or a file larger than the 4 GiB that its size field can say; checked
// before the file is created) or a file that cannot be created or written
// prints a message beginning with a newline and ends the process with exit
// status 1.

// Writes the 8-bit image data (width x height palette indexes, top row
// first, rows not padded) with the 256-entry palette pal (768 bytes).  red,
// green and blue give the position (0, 1 or 2) of each component within a
// palette entry; each component is multiplied by mult and stored as the low
// 8 bits of the product.
void write_bmp_idx(const char *fname, int width, int height, const unsigned char *pal,
                   const unsigned char *data, int red, int green, int blue, int mult);

// Writes the 24-bit image data (width x height pixels of 3 bytes in the
// file's order blue, green, red; top row first, rows not padded).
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
