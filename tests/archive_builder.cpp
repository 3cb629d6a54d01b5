/*
 * Test archives grow as two byte strings in memory, an index of 20-byte records and the data they
 * point into, and reach the disk when write_archive is called. add_member takes the offset from
 * the current length of the data, so its members lie back to back in the order of the calls.
 * add_record alone can name an offset and size that the data does not hold.
 */
#include "archive_builder.h"

#include "quillmar_common.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

void add_record(ARCHIVE_BUILDER &archive, const std::string &name_field, std::uint32_t startoff,
                std::uint32_t filesize)
{
    if (name_field.size() > 12)
        throw std::invalid_argument("index names have at most 12 bytes: " + name_field);
    // Zeroed first, so that a short name is followed by NULs; a name of 12 bytes fills bytes 0 to
    // 11 and has no terminator.
    unsigned char record[20] = {};
    name_field.copy(reinterpret_cast<char *>(record), name_field.size());
    write_long_le_buf(record + 12, startoff);
    write_long_le_buf(record + 16, filesize);
    archive.idx.append(reinterpret_cast<const char *>(record), sizeof record);
}

void add_member(ARCHIVE_BUILDER &archive, const std::string &name_field, const std::string &content)
{
    // The record comes before the append, while the length of wad is still this member's start.
    add_record(archive, name_field, static_cast<std::uint32_t>(archive.wad.size()),
               static_cast<std::uint32_t>(content.size()));
    archive.wad += content;
}

std::string numbered_name(const char *prefix, std::size_t n)
{
    char name[32];
    std::snprintf(name, sizeof name, "%s%zu", prefix, n);
    return name;
}

std::string distinct_bytes(unsigned seed, std::size_t size)
{
    // This generator replaces a seed of 0 by 1, so without the addition seeds 0 and 1 would share
    // a stream.
    std::minstd_rand random(seed + 1);
    std::string bytes(size, '\0');
    for (char &c : bytes)
        c = static_cast<char>(random() >> 7);
    return bytes;
}

void write_bytes(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so that a late write error is in the stream's state when it is
    // checked.
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

void write_archive(const ARCHIVE_BUILDER &archive, const std::string &base_name)
{
    write_bytes(base_name + ".IDX", archive.idx);
    write_bytes(base_name + ".WAD", archive.wad);
}

std::string read_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
