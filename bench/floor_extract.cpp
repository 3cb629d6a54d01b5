// The benchmark's floor: the least any extractor of a pair must do.  It
// maps the data file and, for each record of the index, creates the file of
// its name, writes the member's bytes and closes it.  It trusts the index
// (no repairs, no checks of names, no temporary files, no console text);
// it only keeps within the mapping, so that the damaged records of the
// index workloads cannot crash it.
//   floor_extract BASENAME      (BASENAME.IDX and BASENAME.WAD)
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr std::size_t RECORD_SIZE = 20;
constexpr std::size_t NAME_SIZE = 12;

std::uint32_t read_u32(const unsigned char *bytes)
{
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (std::uint32_t{bytes[3]} << 24);
}

bool read_whole(const std::string &path, std::vector<unsigned char> &bytes)
{
    const int fd = open(path.c_str(), O_RDONLY);
    struct stat info = {};
    if (fd < 0 || fstat(fd, &info) != 0)
        return false;
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = read(fd, bytes.data() + done, bytes.size() - done);
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    close(fd);
    return done == bytes.size();
}

void write_member(const char *name, const unsigned char *data, std::size_t size)
{
    const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0)
        return;
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written <= 0)
            break;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    close(fd);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        (void)std::fputs("Usage: floor_extract BASENAME\n", stderr);
        return 1;
    }
    const std::string base = argv[1];
    std::vector<unsigned char> index;
    const int wad = open((base + ".WAD").c_str(), O_RDONLY);
    struct stat info = {};
    if (!read_whole(base + ".IDX", index) || wad < 0 || fstat(wad, &info) != 0)
        return 1;
    const auto length = static_cast<std::uint64_t>(info.st_size);
    const void *mapped =
        length == 0 ? nullptr : mmap(nullptr, length, PROT_READ, MAP_PRIVATE, wad, 0);
    if (mapped == MAP_FAILED)
        return 1;
    const auto *data = static_cast<const unsigned char *>(mapped);
    for (std::size_t at = 0; at + RECORD_SIZE <= index.size(); at += RECORD_SIZE) {
        char name[NAME_SIZE + 1] = {};
        for (std::size_t i = 0; i < NAME_SIZE && index[at + i] != 0; ++i)
            name[i] = static_cast<char>(index[at + i]);
        const std::uint64_t offset = read_u32(&index[at + NAME_SIZE]);
        std::uint64_t size = read_u32(&index[at + NAME_SIZE + 4]);
        if (name[0] == 0 || offset > length)
            continue;
        size = std::min(size, length - offset);
        write_member(name, data + offset, static_cast<std::size_t>(size));
    }
    return 0;
}
