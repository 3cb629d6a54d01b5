// A C program's loop over pairrip_member_hashes: the lines of
// pairrip -q -l --hash, made through libpairrip's interface alone.
//   library_hashes BASENAME
#include "pairrip/pairrip.h"

#include <cstdint>
#include <cstdio>

// Exit status is 2 for a wrong argument count, 1 when the archive does not open or at least one
// member fails, else 0.
int main(int argc, char **argv)
{
    if (argc != 2) {
        (void)std::fprintf(stderr, "usage: library_hashes BASENAME\n");
        return 2;
    }
    pairrip_archive *archive = nullptr;
    if (pairrip_open(argv[1], &archive, nullptr) != PAIRRIP_OK) {
        (void)std::fprintf(stderr, "library_hashes: cannot open %s\n", argv[1]);
        // The handle starts as null, so this call gets a defined value even if the open stored
        // nothing.
        pairrip_close(archive);
        return 1;
    }
    int status = 0;
    for (std::size_t i = 0; i < pairrip_member_count(archive); ++i) {
        pairrip_record member{};
        // Set before the call; the braces above leave it 0.
        member.struct_size = sizeof member;
        std::uint32_t crc32 = 0;
        unsigned char sha1[20];
        if (pairrip_get_member(archive, i, &member) != PAIRRIP_OK ||
            pairrip_member_hashes(archive, i, &crc32, sha1) != PAIRRIP_OK) {
            // A failed member prints no line, but later ones are still tried.
            status = 1;
            continue;
        }
        char sha1_text[41];
        for (std::size_t b = 0; b < 20; ++b) {
            // High four bits first: byte 0xA7 at b = 1 puts 'a' at 2 and '7' at 3.
            sha1_text[2 * b] = "0123456789abcdef"[sha1[b] >> 4];
            sha1_text[2 * b + 1] = "0123456789abcdef"[sha1[b] & 15];
        }
        sha1_text[40] = '\0';
        std::printf("%10u %10u  %08x  %s  %s\n", static_cast<unsigned>(member.offset),
                    static_cast<unsigned>(member.size), static_cast<unsigned>(crc32), sha1_text,
                    member.name);
    }
    pairrip_close(archive);
    return status;
}
