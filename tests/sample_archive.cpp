#include "sample_archive.h"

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
    // Runs past the end of the data file: cut at the end.
    const std::string speech = "the last member's record claims more bytes than there are\n";
    add_record(archive, "SPEECH.VOC", static_cast<std::uint32_t>(archive.wad.size()),
               static_cast<std::uint32_t>(speech.size() + 1000));
    archive.wad += speech;
    return archive;
}
