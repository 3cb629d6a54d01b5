#include "sample_archive.h"

#include "quillmar_common.h"

#include <stdexcept>

namespace
{

// A 4 x 4 picture of four colours, as a 24-bit BMP file: a member that any
// image viewer shows.
std::string tile_bitmap()
{
    constexpr int SIDE = 4;
    unsigned char pixels[SIDE * SIDE * 3];
    for (int y = 0; y < SIDE; ++y) {
        for (int x = 0; x < SIDE; ++x) {
            unsigned char *pixel = pixels + (y * SIDE + x) * 3; // blue, green, red
            pixel[0] = x < SIDE / 2 ? 0xff : 0x00;
            pixel[1] = y < SIDE / 2 ? 0xc0 : 0x40;
            pixel[2] = (x + y) % 2 == 0 ? 0xff : 0x20;
        }
    }
    std::string file(bmp_24b_size(SIDE, SIDE), '\0');
    if (encode_bmp_24b(reinterpret_cast<unsigned char *>(file.data()), file.size(), SIDE, SIDE,
                       pixels) != BMP_STATUS::OK)
        throw std::logic_error("the sample's tile is not a valid image");
    return file;
}

} // namespace

ARCHIVE_BUILDER sample_archive()
{
    ARCHIVE_BUILDER archive;
    add_member(archive, "README.TXT",
               "This archive was made by pairrip's sample generator.\n"
               "It holds no game data.\n");
    add_member(archive, "LEVEL1.MAP", "##########\n#@..#....#\n#...D..$.#\n##########\n");
    add_member(archive, "", "a member whose index record has no name\n");
    add_member(archive, "LEVEL1.MAP", "a second member that repeats an earlier name\n");
    add_member(archive, "gfx/logo.pal", std::string(48, '\x2a'));
    add_member(archive, "TITLESCREEN1", "a name of twelve characters fills its field\n");
    // Starts past the end of the data file: dropped.
    add_record(archive, "MUSIC.XMI", static_cast<std::uint32_t>(archive.wad.size() + 4096), 64);
    // A picture, whose record comes last (after the damaged ones, so that
    // their numbers stay) while its bytes lie before the last member's.
    const std::string tile = tile_bitmap();
    const auto tile_offset = static_cast<std::uint32_t>(archive.wad.size());
    archive.wad += tile;
    // Runs past the end of the data file: cut at the end.
    const std::string speech = "the last member's record claims more bytes than there are\n";
    add_record(archive, "SPEECH.VOC", static_cast<std::uint32_t>(archive.wad.size()),
               static_cast<std::uint32_t>(speech.size() + 1000));
    archive.wad += speech;
    add_record(archive, "TILE1.BMP", tile_offset, static_cast<std::uint32_t>(tile.size()));
    return archive;
}
