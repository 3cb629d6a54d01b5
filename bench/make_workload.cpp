// Writes a benchmark workload as an IDX/WAD pair:
//   make_workload small|medium|large|huge|names|index[:RECORDS]|sized:COUNT:KIB BASENAME
//   small: 16384 members of 4 KiB; medium: 256 members of 4 MiB;
//   large: 4 members of 256 MiB;
//   huge: one member of 1 GiB; names: 1000 members of 16 bytes;
//   index: RECORDS records (200000 unless given) of 16-byte members, mixed:
//          7 in 10 valid, then one repeated name, one nameless record and one
//          that starts past the end of the data file, and every 50th size
//          runs past the end;
//   sized: COUNT members of KIB KiB (where copying members at once pays).
// The data file is written as it is made, never held whole.
#include "idx_format.h"
#include "quillmar_common.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

struct WORKLOAD_WRITER {
    FILE_PTR idx;
    FILE_PTR wad;
    std::uint64_t wad_length = 0;
};

bool add_record(WORKLOAD_WRITER &out, const std::string &name, std::uint32_t offset,
                std::uint32_t size)
{
    unsigned char record[IDX_RECORD_SIZE];
    encode_idx_record(record, name, offset, size);
    return std::fwrite(record, 1, sizeof record, out.idx.get()) == sizeof record;
}

// Appends a member of size bytes whose content depends on seed.
bool add_member(WORKLOAD_WRITER &out, const std::string &name, std::uint32_t size, unsigned seed)
{
    if (!add_record(out, name, static_cast<std::uint32_t>(out.wad_length), size))
        return false;
    std::vector<unsigned char> block(std::min<std::uint32_t>(size, 1u << 20));
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<unsigned char>((i * 31 + std::size_t{seed} * 7 + (i >> 9)) & 0xFF);
    for (std::uint32_t left = size; left > 0;) {
        const std::size_t n = std::min<std::size_t>(left, block.size());
        if (std::fwrite(block.data(), 1, n, out.wad.get()) != n)
            return false;
        left -= static_cast<std::uint32_t>(n);
    }
    out.wad_length += size;
    return true;
}

std::string numbered(const char *format, unsigned long n)
{
    char name[32];
    // 32 bytes hold every name the workloads use.
    (void)std::snprintf(name, sizeof name, format, n);
    return name;
}

bool write_small(WORKLOAD_WRITER &out)
{
    for (unsigned i = 0; i < 16384; ++i)
        if (!add_member(out, numbered("S%05lu.DAT", i), 4096, i))
            return false;
    return true;
}

bool write_sized(WORKLOAD_WRITER &out, unsigned long count, unsigned long kib)
{
    for (unsigned long i = 0; i < count; ++i)
        if (!add_member(out, numbered("Z%06lu.DAT", i), static_cast<std::uint32_t>(kib << 10),
                        static_cast<unsigned>(i)))
            return false;
    return true;
}

bool write_medium(WORKLOAD_WRITER &out)
{
    for (unsigned i = 0; i < 256; ++i)
        if (!add_member(out, numbered("M%03lu.DAT", i), 4u << 20, i))
            return false;
    return true;
}

bool write_large(WORKLOAD_WRITER &out)
{
    for (unsigned i = 0; i < 4; ++i)
        if (!add_member(out, numbered("LARGE%lu.DAT", i), 256u << 20, i))
            return false;
    return true;
}

bool write_huge(WORKLOAD_WRITER &out)
{
    return add_member(out, "HUGE.DAT", 1u << 30, 0);
}

bool write_names(WORKLOAD_WRITER &out)
{
    for (unsigned i = 0; i < 1000; ++i)
        if (!add_member(out, numbered("N%04lu.DAT", i), 16, i))
            return false;
    return true;
}

bool write_index(WORKLOAD_WRITER &out, unsigned long records)
{
    for (unsigned long i = 0; i < records; ++i) {
        bool ok = true;
        switch (i % 10) {
        case 7: // repeats the name of record i - 7
            ok = add_member(out, numbered("R%06lu", i - 7), 16, 0);
            break;
        case 8:
            ok = add_member(out, "", 16, 0);
            break;
        case 9:
            ok = add_record(out, numbered("G%06lu", i), 0xFFFFFFF0u, 16);
            break;
        default:
            ok = add_member(out, numbered("R%06lu", i), 16, static_cast<unsigned>(i));
        }
        if (!ok)
            return false;
    }
    // Runs past the end of the data file.
    return add_record(out, "TAIL", static_cast<std::uint32_t>(out.wad_length - 8), 4096);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::puts(
            "Usage: make_workload small|medium|large|huge|names|index[:RECORDS]|sized:COUNT:KIB "
            "BASENAME");
        return 1;
    }
    const std::string kind = argv[1];
    const std::string base = argv[2];
    WORKLOAD_WRITER out{FILE_PTR(std::fopen((base + ".IDX").c_str(), "wb")),
                        FILE_PTR(std::fopen((base + ".WAD").c_str(), "wb"))};
    if (!out.idx || !out.wad) {
        std::printf("Can't create %s.IDX or %s.WAD.\n", base.c_str(), base.c_str());
        return 1;
    }
    bool ok = false;
    if (kind == "small")
        ok = write_small(out);
    else if (kind.rfind("sized:", 0) == 0) {
        char *end = nullptr;
        const unsigned long count = std::strtoul(kind.c_str() + 6, &end, 10);
        ok = *end == ':' && write_sized(out, count, std::strtoul(end + 1, nullptr, 10));
    } else if (kind == "medium")
        ok = write_medium(out);
    else if (kind == "large")
        ok = write_large(out);
    else if (kind == "huge")
        ok = write_huge(out);
    else if (kind == "names")
        ok = write_names(out);
    else if (kind.rfind("index", 0) == 0)
        ok = write_index(out,
                         kind.size() > 6 ? std::strtoul(kind.c_str() + 6, nullptr, 10) : 200000);
    else
        std::printf("Unknown workload %s.\n", kind.c_str());
    const bool closed = std::fclose(out.idx.release()) == 0 && std::fclose(out.wad.release()) == 0;
    if (ok && !closed)
        std::printf("Can't write %s.\n", base.c_str());
    return ok && closed ? 0 : 1;
}
