// Helpers shared by the family of Quillmar file tools: byte-order packing
// and unpacking, file lengths and path splitting.
//
// Everything here is a free function without state of its own.  Buffers are
// byte pointers the caller owns; streams are open in binary mode and stay
// open.  Multi-byte values are packed one byte at a time, so the results do
// not depend on the host's byte order or alignment.
#ifndef QUILLMAR_COMMON_H
#define QUILLMAR_COMMON_H

#include <cstdint>
#include <cstdio>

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

#endif
