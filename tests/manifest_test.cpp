// The manifest: its escaping, its checksums against other implementations'
// values, its reader's refusals, and the round trip of a pair through
// pairrip --manifest and pairpack --from-manifest.
#include "archive_builder.h"
#include "byte_copy.h"
#include "content_hash.h"
#include "manifest_format.h"
#include "test_support.h"
#include "utf8.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>

namespace
{

namespace fs = std::filesystem;
using testing::HasSubstr;

// ----- Checksums -----

struct HASH_CASE {
    std::string bytes;
    const char *crc32;
    const char *sha1;
};

// Values of Python's zlib.crc32 and hashlib.sha1 (the last two are also the
// published test vectors of both).
std::vector<HASH_CASE> known_hashes()
{
    std::string all_bytes;
    for (int round = 0; round < 4; ++round)
        for (int c = 0; c < 256; ++c)
            all_bytes += static_cast<char>(c);
    return {
        {"", "00000000", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "352441c2", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"123456789", "cbf43926", "f7c3bc1d808e04732adf679965ccc34ca7ae3441"},
        {all_bytes, "b70b4c26", "5b00669c480d5cffbdfa8bdba99561160f2d1b77"},
        {std::string(1000000, 'a'), "dc25bfbc", "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
}

TEST(ContentHash, MatchesOtherImplementations)
{
    const TEMP_DIR dir;
    for (const HASH_CASE &known : known_hashes()) {
        SCOPED_TRACE(known.bytes.size());
        const CONTENT_HASHES in_memory = content_hashes_of(known.bytes);
        EXPECT_EQ(crc32_text(in_memory.crc32), known.crc32);
        EXPECT_EQ(sha1_text(in_memory.sha1), known.sha1);

        // From a file, at an offset, through a chunk that splits the bytes
        // unevenly.
        const std::string path = dir.path + "/bytes";
        write_bytes(path, "skip" + known.bytes + "after");
        const int fd = open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        std::vector<unsigned char> chunk(7);
        CONTENT_HASHES from_file;
        EXPECT_EQ(hash_file_range(fd, 4, known.bytes.size(), chunk, from_file),
                  COPY_RESULT::COPIED);
        EXPECT_EQ(from_file, in_memory);
        EXPECT_EQ(hash_file_range(fd, 4, known.bytes.size() + 6, chunk, from_file),
                  COPY_RESULT::READ_ENDED);
        close(fd);
        EXPECT_EQ(hash_file_range(-1, 0, 1, chunk, from_file), COPY_RESULT::READ_FAILED);
    }
}

TEST(ContentHash, TextReadsBackInEitherCase)
{
    CONTENT_HASHES hashes;
    ASSERT_TRUE(parse_crc32_text("CBF43926", hashes.crc32));
    EXPECT_EQ(hashes.crc32, 0xcbf43926u);
    ASSERT_TRUE(parse_sha1_text("A9993E364706816ABA3E25717850C26C9CD0D89D", hashes.sha1));
    EXPECT_EQ(sha1_text(hashes.sha1), "a9993e364706816aba3e25717850c26c9cd0d89d");
    for (const char *bad : {"", "cbf4392", "cbf439266", "cbf4392g", "+bf43926", " cbf4392"})
        EXPECT_FALSE(parse_crc32_text(bad, hashes.crc32)) << bad;
    EXPECT_FALSE(parse_sha1_text("a9993e364706816aba3e25717850c26c9cd0d89", hashes.sha1));
}

// ----- Escaping -----

TEST(ManifestFormat, EscapesEveryByteAScriptCouldMisread)
{
    const struct {
        std::string bytes;
        const char *text;
    } cases[] = {
        {"", ""},
        {"README.TXT", "README.TXT"},
        {"!~", "!~"},
        {std::string("A\0B", 3), "A%00B"},
        {"a b", "a%20b"},
        {"\t\n\r", "%09%0A%0D"},
        {"100%", "100%25"},
        {"CAF\xC9", "CAF%C9"},
        {"\x7F\xFF", "%7F%FF"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(escape_manifest_bytes(c.bytes), c.text);
        std::string back;
        ASSERT_TRUE(unescape_manifest_bytes(c.text, back)) << c.text;
        EXPECT_EQ(back, c.bytes);
    }
    std::string every_byte;
    for (int c = 0; c < 256; ++c)
        every_byte += static_cast<char>(c);
    std::string back;
    ASSERT_TRUE(unescape_manifest_bytes(escape_manifest_bytes(every_byte), back));
    EXPECT_EQ(back, every_byte);
    EXPECT_TRUE(unescape_manifest_bytes("%c9", back)) << "lower-case hex digits read too";

    // Text that escape_manifest_bytes never writes.
    for (const char *bad : {"%", "%4", "%G0", "a b", "a\tb", "\xC9", "%%41"})
        EXPECT_FALSE(unescape_manifest_bytes(bad, back)) << bad;
}

// A file name is UTF-8 or, when it is not, the bytes of a member name: the
// two must never be taken for each other.
TEST(ManifestFormat, TellsUtf8FromOtherBytes)
{
    const struct {
        const char *bytes;
        bool utf8;
    } cases[] = {
        {"", true},
        {"A.DAT", true},
        {"CAF\xC3\x89.TXT", true},          // U+00C9
        {"\xE6\x97\xA5\xE6\x9C\xAC", true}, // U+65E5 U+672C
        {"\xEF\xBE\x89", true},             // U+FF89, half-width katakana
        {"\xED\x9F\xBF\xEE\x80\x80", true}, // U+D7FF, U+E000 around the surrogates
        {"\xF0\x9F\x98\x80", true},         // U+1F600
        {"\xF4\x8F\xBF\xBF", true},         // U+10FFFF, the last
        {"CAF\xC9.TXT", false},             // code page 1252
        {"\x93\xFA\x96\x7B", false},        // code page 932
        {"\x80", false},                    // a continuation byte alone
        {"\xC3", false},                    // cut short
        {"\xE6\x97", false},
        {"\xF0\x9F\x98", false},
        {"\xC3.", false}, // no continuation byte
        {"\xE6\x97.", false},
        {"\xC0\x80", false}, // overlong forms
        {"\xC1\xBF", false},
        {"\xE0\x9F\xBF", false},
        {"\xF0\x8F\xBF\xBF", false},
        {"\xED\xA0\x80", false}, // surrogates
        {"\xED\xBF\xBF", false},
        {"\xF4\x90\x80\x80", false}, // past U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\xFE", false},
        {"\xFF", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(is_utf8(c.bytes), c.utf8) << escape_manifest_bytes(c.bytes);
}

// ----- The reader -----

// A manifest of a pair of two records, a gap between their members and
// a 5-byte tail; checksums are made up (the reader does not check them
// against files).
const std::string ZEROS = "00000000";
const std::string SHA_A = "a9993e364706816aba3e25717850c26c9cd0d89d";
const std::string GOOD_MANIFEST =
    "pairrip-manifest\t1\n"
    "index\t45\t12345678\t" +
    SHA_A +
    "\n"
    "data\t30\tcbf43926\t" +
    SHA_A +
    "\n"
    "record\t0\tA.DAT%00%00%00%00%00%00%00\t0\t10\tkept\tA.DAT\t10\t" +
    ZEROS + "\t" + SHA_A +
    "\n"
    "record\t1\t%00%00%00%00%00%00%00%00%00%00%00%00\t20\t99\trenamed+truncated\tfile0001."
    "dat\t10\t" +
    ZEROS + "\t" + SHA_A +
    "\n"
    "tail\tab%00%0Ac\n"
    "gap\t10\t10\tgap-10.bin\t" +
    ZEROS + "\t" + SHA_A +
    "\n"
    "end\n";

TEST(ManifestFormat, ReadsWhatItWrites)
{
    MANIFEST manifest;
    std::string error;
    ASSERT_TRUE(parse_manifest(GOOD_MANIFEST, manifest, error)) << error;
    ASSERT_EQ(manifest.records.size(), 2u);
    EXPECT_EQ(manifest.records[1].name_field, std::string(12, '\0'));
    EXPECT_TRUE(manifest.records[1].renamed && manifest.records[1].truncated);
    EXPECT_EQ(manifest.records[1].size, 99u);
    EXPECT_EQ(manifest.tail, std::string("ab\0\nc", 5));
    ASSERT_EQ(manifest.gaps.size(), 1u);
    EXPECT_EQ(manifest.gaps[0].file, "gap-10.bin");
    EXPECT_EQ(manifest_text(manifest), GOOD_MANIFEST);
}

std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST(ManifestFormat, RefusesWhatWouldNotRebuildThePair)
{
    const struct {
        std::string text;
        std::string reason;
    } cases[] = {
        {"", "the manifest is empty"},
        {"PK\3\4\n", "line 1: this is no pairrip manifest"},
        {replaced(GOOD_MANIFEST, "manifest\t1", "manifest\t2"), "line 1: manifest version 2"},
        {GOOD_MANIFEST.substr(0, GOOD_MANIFEST.size() - 4), "cut short"},
        {GOOD_MANIFEST.substr(0, 100), "line 3: it has no line end (the manifest is cut short)"},
        {GOOD_MANIFEST + "record\n", "text follows the end line"},
        {replaced(GOOD_MANIFEST, "\t0\t10\tkept", "\t4294967296\t10\tkept"),
         "line 4: the offset 4294967296 is past 4 GiB"},
        {replaced(GOOD_MANIFEST, "\t20\t99\t", "\t20\t4294967296\t"),
         "line 5: the size 4294967296 is past 4 GiB"},
        {replaced(GOOD_MANIFEST, "\t0\t10\tkept", "\t0\t1e1\tkept"),
         "the size is no decimal number"},
        {replaced(GOOD_MANIFEST, "\t0\t10\tkept", "\t00\t10\tkept"),
         "the offset is no decimal number"},
        {replaced(GOOD_MANIFEST, "record\t1", "record\t2"), "line 5: entry 2 where 1"},
        {replaced(GOOD_MANIFEST, "kept\tA.DAT", "kept\t..%2FA.DAT"),
         "the file name is not that of a file beside the manifest"},
        {replaced(GOOD_MANIFEST, "gap-10.bin", "sub%2Fgap"), "the file name is not that of a file"},
        {replaced(GOOD_MANIFEST, "kept\tA.DAT\t10", "kept\tA.DAT\t9"),
         "the record's member does not match the data file's length"},
        {replaced(GOOD_MANIFEST, "renamed+truncated", "renamed"), "does not match the data file"},
        {replaced(GOOD_MANIFEST, "\tkept\t", "\tlost\t"), "unknown action lost"},
        {replaced(GOOD_MANIFEST, "A.DAT%00%00%00%00%00%00%00", "A.DAT"),
         "the name field is not 12 escaped bytes"},
        {replaced(GOOD_MANIFEST, "cbf43926", "cbf4392"), "a checksum is not 8 or 40 hex digits"},
        {replaced(GOOD_MANIFEST, "gap\t10\t10", "gap\t25\t10"), "past the data file's end"},
        {replaced(GOOD_MANIFEST, "index\t45", "index\t40"),
         "its records make an index of 45 bytes, its index line says 40"},
        {replaced(GOOD_MANIFEST, "tail\tab%00%0Ac\n", "\n"), "an empty line is not in its place"},
        {replaced(GOOD_MANIFEST, "manifest\t1\n", "manifest\t1\r\n"),
         "line 1: it ends in CR LF, where a manifest's lines end in LF alone"},
        {replaced(GOOD_MANIFEST, "manifest\t1", "manifest\t1\x1b[2J"),
         "manifest version 1%1B[2J is not one this program reads (1)"},
        {replaced(GOOD_MANIFEST, "end\n", std::string(1000, 'x') + "\nend\n"),
         "a line of kind " + std::string(40, 'x') + "... is not in its place"},
        {GOOD_MANIFEST + "end\tmore\n", "text follows the end line"},
        {replaced(GOOD_MANIFEST, "end\n", "end\tmore\n"), "the end line takes no fields"},
        {replaced(GOOD_MANIFEST, "kept\tA.DAT\t10\t", "kept\tA.DAT\t10\t\t"),
         "line 4: a record line has 10 fields, this one 11"},
    };
    for (const auto &c : cases) {
        MANIFEST manifest;
        std::string error;
        EXPECT_FALSE(parse_manifest(c.text, manifest, error)) << c.reason;
        EXPECT_THAT(error, HasSubstr(c.reason));
    }
}

// ----- The round trip -----

// The original pair ORIG in a folder of its own, dumped into dump/ with
// its manifest dump/M.txt.
struct DUMPED_PAIR {
    TEMP_DIR dir;
    ARCHIVE_BUILDER archive;
    RUN_RESULT dumped;
};

void dump_pair(DUMPED_PAIR &pair)
{
    write_archive(pair.archive, pair.dir.path + "/ORIG");
    pair.dumped = run_tool(TOOL::PAIRRIP, {"-q", "-C", "dump", "--manifest=dump/M.txt", "ORIG"},
                           pair.dir.path);
}

RUN_RESULT rebuild(const DUMPED_PAIR &pair, const char *base_name = "NEW")
{
    return run_tool(TOOL::PAIRPACK, {"--from-manifest=dump/M.txt", base_name}, pair.dir.path);
}

// pairrip -q reports repairs on standard error and still succeeds.
void expect_same_pair_rebuilt(const ARCHIVE_BUILDER &archive)
{
    DUMPED_PAIR pair;
    pair.archive = archive;
    dump_pair(pair);
    ASSERT_EQ(pair.dumped.status, 0) << pair.dumped.output << pair.dumped.errors;
    const RUN_RESULT rebuilt = rebuild(pair);
    ASSERT_EQ(rebuilt.status, 0) << rebuilt.output << rebuilt.errors;
    EXPECT_THAT(rebuilt.output, HasSubstr(", as in the manifest.\nData file NEW.WAD: "));
    EXPECT_THAT(rebuilt.output, HasSubstr(" 0 members changed.\n"));
    EXPECT_TRUE(same_bytes(read_bytes(pair.dir.path + "/NEW.IDX"), archive.idx));
    EXPECT_TRUE(same_bytes(read_bytes(pair.dir.path + "/NEW.WAD"), archive.wad));
}

std::string bytes_of(std::size_t size, char first)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(first + i * 7);
    return bytes;
}

// A.DAT and B.DAT of 100 bytes each, then a gap of 50 bytes at 200.
void dump_two_members_and_a_gap(DUMPED_PAIR &pair)
{
    add_member(pair.archive, "A.DAT", bytes_of(100, 'a'));
    add_member(pair.archive, "B.DAT", bytes_of(100, 'b'));
    pair.archive.wad += bytes_of(50, 'g');
    dump_pair(pair);
}

struct CRAFTED_PAIR {
    const char *what;
    std::function<void(ARCHIVE_BUILDER &)> build;
};

const CRAFTED_PAIR CRAFTED_PAIRS[] = {
    {"clean members",
     [](ARCHIVE_BUILDER &a) {
         add_member(a, "A.DAT", bytes_of(100, 'a'));
         add_member(a, "EMPTY", "");
         add_member(a, "TWELVE_BYTES", bytes_of(3000, 'b'));
     }},
    {"damaged records",
     [](ARCHIVE_BUILDER &a) {
         add_member(a, "SAME.DAT", bytes_of(10, 'a'));
         add_member(a, "same.dat", bytes_of(11, 'b')); // repeated in another case
         add_member(a, "", bytes_of(12, 'c'));         // too short: generated name
         add_member(a, "gfx/logo.pal", bytes_of(13, 'd'));
         add_member(a, std::string("A\0B\n\t%", 6), bytes_of(14, 'e'));
         add_member(a, "CAF\xC9.TXT", bytes_of(15, 'f'));
         add_record(a, "PAST.END", 5000, 10);
         add_record(a, "CUT.DAT", 70, 1000);
     }},
    {"a partial record of 17 bytes",
     [](ARCHIVE_BUILDER &a) {
         add_member(a, "A.DAT", bytes_of(40, 'a'));
         add_record(a, "TAIL.DAT", 8, 0x01020304);
         a.idx.resize(a.idx.size() - 3);
     }},
    {"a partial record of 5 bytes",
     [](ARCHIVE_BUILDER &a) {
         add_member(a, "A.DAT", bytes_of(40, 'a'));
         a.idx += std::string("B.D\0\xFF", 5);
     }},
    {"overlapping and shared ranges",
     [](ARCHIVE_BUILDER &a) {
         a.wad = bytes_of(200, 'x');
         add_record(a, "WHOLE", 0, 200);
         add_record(a, "FIRST", 0, 100);
         add_record(a, "SHARED", 50, 100);
         add_record(a, "SHARED.TOO", 50, 100);
         add_record(a, "EMPTY.END", 200, 0);
     }},
    {"gaps at the start, in the middle and at the end",
     [](ARCHIVE_BUILDER &a) {
         a.wad = bytes_of(1000, 'g');
         add_record(a, "B.DAT", 100, 100);
         add_record(a, "C.DAT", 150, 100);
         add_record(a, "D.DAT", 600, 50);
     }},
    {"a gap named like a member",
     [](ARCHIVE_BUILDER &a) {
         a.wad = bytes_of(30, 'g');
         add_record(a, "gap-0.bin", 10, 10);
         add_record(a, "GAP-20.BIN", 25, 5);
     }},
    {"a zero-length data file",
     [](ARCHIVE_BUILDER &a) {
         add_record(a, "EMPTY", 0, 0);
         add_record(a, "CUT", 0, 5);
         add_record(a, "PAST.END", 1, 0);
     }},
    {"an empty index", [](ARCHIVE_BUILDER &a) { a.wad = bytes_of(10, 'g'); }},
};

TEST(ManifestRoundTrip, CraftedPairsComeBackByteForByte)
{
    for (const CRAFTED_PAIR &crafted : CRAFTED_PAIRS) {
        SCOPED_TRACE(crafted.what);
        ARCHIVE_BUILDER archive;
        crafted.build(archive);
        expect_same_pair_rebuilt(archive);
    }
}

// Records of every kind at random: names from a small set (so that they
// repeat) or raw bytes, offsets and sizes in, across and past the data
// file, and sometimes a partial last record.
ARCHIVE_BUILDER random_pair(unsigned seed)
{
    std::mt19937 random(seed);
    ARCHIVE_BUILDER archive;
    archive.wad = bytes_of(random() % 3000, static_cast<char>(seed));
    const std::string names[] = {"A.DAT", "a.dat", "B", "", "COM1", "x/y", "12345678.123"};
    const std::size_t count = random() % 24;
    for (std::size_t i = 0; i < count; ++i) {
        std::string name = names[random() % std::size(names)];
        if (random() % 4 == 0) {
            name.assign(12, '\0');
            for (char &c : name)
                c = static_cast<char>(random());
        }
        const std::uint32_t wad = static_cast<std::uint32_t>(archive.wad.size());
        const std::uint32_t offset = random() % (wad + 40);
        const std::uint32_t size = random() % 8 == 0 ? random() : random() % (wad + 1);
        add_record(archive, name, offset, size);
    }
    if (random() % 3 == 0)
        archive.idx.resize(archive.idx.size() + random() % 20, '\x41');
    return archive;
}

TEST(ManifestRoundTrip, RandomPairsComeBackByteForByte)
{
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        expect_same_pair_rebuilt(random_pair(seed));
    }
}

// The members as pairrip lists them: "OFFSET SIZE NAME" lines.
std::string member_list(const std::string &dir, const char *base_name)
{
    const RUN_RESULT listed = run_tool(TOOL::PAIRRIP, {"-q", "--list", base_name}, dir);
    EXPECT_EQ(listed.status, 0) << listed.errors;
    return listed.output;
}

TEST(ManifestRoundTrip, ChangedMembersAreLaidOutAfterTheData)
{
    DUMPED_PAIR pair;
    add_member(pair.archive, "A.DAT", bytes_of(100, 'a'));
    add_member(pair.archive, "B.DAT", bytes_of(100, 'b'));
    add_member(pair.archive, "C.DAT", bytes_of(100, 'c'));
    add_record(pair.archive, "CUT.DAT", 250, 1000); // would grow with the data
    add_record(pair.archive, "PAST.END", 320, 10);  // would start within it
    add_record(pair.archive, "AT.END", 417, 10);    // would start at its new end
    dump_pair(pair);
    ASSERT_EQ(pair.dumped.status, 0) << pair.dumped.errors;
    const std::string dump = pair.dir.path + "/dump/";
    write_bytes(dump + "B.DAT", "new content of B");
    write_bytes(dump + "C.DAT", bytes_of(101, 'c'));

    const RUN_RESULT rebuilt = rebuild(pair);
    ASSERT_EQ(rebuilt.status, 0) << rebuilt.output << rebuilt.errors;
    EXPECT_THAT(rebuilt.output, HasSubstr("Member 1 (B.DAT) changed: now at offset 300, size 16.\n"
                                          "Member 2 (C.DAT) changed: now at offset 316, size 101.\n"
                                          "Record 3 keeps its cut size of 50 bytes.\n"
                                          "Record 4 stays dropped: its offset is now 0xFFFFFFFF.\n"
                                          "Record 5 stays dropped: its offset is now 0xFFFFFFFF.\n"
                                          "Index NEW.IDX: CRC32 "));
    EXPECT_THAT(rebuilt.output, HasSubstr(", the manifest has CRC32 "));
    EXPECT_THAT(rebuilt.output,
                HasSubstr("Done, 6 records and 0 gaps rebuilt, 2 members changed.\n"));

    // Every member extracts as the files are now, the unchanged ones where
    // they were.
    const RUN_RESULT extracted =
        run_tool(TOOL::PAIRRIP, {"-q", "-C", "again", "NEW"}, pair.dir.path);
    ASSERT_EQ(extracted.status, 0) << extracted.errors;
    for (const char *name : {"A.DAT", "B.DAT", "C.DAT", "CUT.DAT"})
        EXPECT_TRUE(
            same_bytes(read_bytes(pair.dir.path + "/again/" + name), read_bytes(dump + name)))
            << name;
    EXPECT_EQ(list_dir(pair.dir.path + "/again"),
              (std::set<std::string>{"A.DAT", "B.DAT", "C.DAT", "CUT.DAT"}));
    const std::string listing = member_list(pair.dir.path, "NEW");
    EXPECT_THAT(listing, HasSubstr("         0        100  A.DAT\n"));
    EXPECT_THAT(listing, HasSubstr("       250         50  CUT.DAT\n"));
    EXPECT_EQ(read_bytes(pair.dir.path + "/NEW.WAD").substr(100, 200),
              std::string(150, '\0') + bytes_of(100, 'c').substr(50))
        << "the old places of B and C are zeros but where CUT.DAT holds them";
}

TEST(ManifestRoundTrip, BadManifestsAndFilesWriteNothing)
{
    const struct {
        const char *what;
        std::function<void(const std::string &dump)> spoil;
        const char *message;
    } cases[] = {
        {"a cut manifest",
         [](const std::string &dump) {
             const std::string text = read_bytes(dump + "M.txt");
             write_bytes(dump + "M.txt", text.substr(0, text.size() - 4));
         },
         "Can't read manifest dump/M.txt: the manifest ends before its end line (it is cut "
         "short).\n"},
        {"another version",
         [](const std::string &dump) {
             write_bytes(dump + "M.txt",
                         replaced(read_bytes(dump + "M.txt"), "manifest\t1", "manifest\t9"));
         },
         "Can't read manifest dump/M.txt: line 1: manifest version 9"},
        {"an offset past 4 GiB",
         [](const std::string &dump) {
             write_bytes(dump + "M.txt", replaced(read_bytes(dump + "M.txt"), "\t100\t100\tkept",
                                                  "\t4294967296\t100\tkept"));
         },
         "Can't read manifest dump/M.txt: line 5: the offset 4294967296 is past 4 GiB.\n"},
        {"a changed gap file",
         [](const std::string &dump) { write_bytes(dump + "gap-200.bin", "x"); },
         "Gap file dump/gap-200.bin is not the one of the manifest: its size differs.\n"},
        {"a gap file of other bytes",
         [](const std::string &dump) { write_bytes(dump + "gap-200.bin", bytes_of(50, 'z')); },
         "Gap file dump/gap-200.bin is not the one of the manifest: its checksums differ.\n"},
        {"a missing gap file", [](const std::string &dump) { fs::remove(dump + "gap-200.bin"); },
         "Can't read file dump/gap-200.bin: "},
        {"a missing member file", [](const std::string &dump) { fs::remove(dump + "B.DAT"); },
         "Can't read file dump/B.DAT: "},
        {"a data file checksum that is not the pair's",
         [](const std::string &dump) {
             const std::string text = read_bytes(dump + "M.txt");
             const std::size_t data = text.find("\ndata\t");
             const std::size_t crc = text.find('\t', data + 6) + 1;
             write_bytes(dump + "M.txt", text.substr(0, crc) + "00000000" + text.substr(crc + 8));
         },
         "The rebuilt Data file NEW.WAD does not match the manifest: CRC32 "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        DUMPED_PAIR pair;
        dump_two_members_and_a_gap(pair);
        ASSERT_EQ(pair.dumped.status, 0) << pair.dumped.errors;
        c.spoil(pair.dir.path + "/dump/");
        const std::set<std::string> before = list_dir(pair.dir.path);
        const RUN_RESULT rebuilt = rebuild(pair);
        EXPECT_EQ(rebuilt.status, 1);
        EXPECT_THAT(rebuilt.output, HasSubstr(c.message));
        EXPECT_EQ(list_dir(pair.dir.path), before);
    }
}

// A file beside the manifest that another program changes while the
// rebuild reads it (the fault library changes it after a read of a file):
// refused, nothing written.  The rebuild reads the gap file, A.DAT and
// B.DAT for their checksums, then again in that order into the data file.
TEST(ManifestRoundTrip, FileThatChangesWhileItIsReadIsRefused)
{
    if (testing_windows_build())
        GTEST_SKIP() << "files change through the fault library, which wine does not load";
    const struct {
        const char *what;
        const char *read;    // after this file's reads ...
        unsigned after;      // ... of this count
        const char *changed; // this one changes
        const char *how;     // see PAIRRIP_FAULT_CHANGE_BY
    } cases[] = {
        {"grown while its checksums are read", "B.DAT", 1, "B.DAT", "grow"},
        {"touched while it is copied", "B.DAT", 2, "B.DAT", "touch"},
        {"cut between its checksums and its copy", "A.DAT", 2, "B.DAT", "shrink"},
        {"a gap file grown while it is copied", "gap-200.bin", 2, "gap-200.bin", "grow"},
        {"made a symbolic link to itself before its copy", "A.DAT", 2, "B.DAT", "link"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        DUMPED_PAIR pair;
        dump_two_members_and_a_gap(pair);
        ASSERT_EQ(pair.dumped.status, 0) << pair.dumped.errors;
        const std::string dump = pair.dir.path + "/dump/";
        const std::set<std::string> before = list_dir(pair.dir.path);
        const RUN_RESULT rebuilt = run_tool(
            TOOL::PAIRPACK, {"--from-manifest=dump/M.txt", "NEW"}, pair.dir.path,
            with_faults(changed_after_read(dump + c.read, c.after, dump + c.changed, c.how)));
        EXPECT_EQ(rebuilt.status, 1);
        EXPECT_THAT(rebuilt.output,
                    HasSubstr(std::string(c.how) == "link"
                                  ? "Can't read file dump/B.DAT: it is a symbolic link.\n"
                                  : std::string("File dump/") + c.changed +
                                        " changed while it was read.\n"));
        EXPECT_EQ(list_dir(pair.dir.path), before);
    }
}

// Only regular files in the manifest's folder are read, never through a
// symbolic link (wherever it points, whatever it holds); a hard link is a
// file of the folder like any other.
TEST(ManifestRoundTrip, FilesBesideTheManifestAreNeverReadThroughALink)
{
    const struct {
        const char *what;
        const char *file;   // made a link
        const char *target; // from dump/, "" for a hard link to a copy outside
    } cases[] = {
        {"a hard link", "B.DAT", ""},
        {"a member file linked to the same bytes outside", "B.DAT", "../outside"},
        {"a gap file linked to the same bytes outside", "gap-200.bin", "../outside"},
        {"a member file linked to a folder", "B.DAT", ".."},
        {"a dangling link", "B.DAT", "nowhere"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        DUMPED_PAIR pair;
        dump_two_members_and_a_gap(pair);
        ASSERT_EQ(pair.dumped.status, 0) << pair.dumped.errors;
        const std::string linked = pair.dir.path + "/dump/" + c.file;
        fs::rename(linked, pair.dir.path + "/outside");
        const bool hard = *c.target == '\0';
        if (hard)
            fs::create_hard_link(pair.dir.path + "/outside", linked);
        else if (testing_windows_build())
            GTEST_SKIP() << "wine shows a symbolic link of the host as the file it names";
        else
            fs::create_symlink(c.target, linked);
        const std::set<std::string> before = list_dir(pair.dir.path);
        const RUN_RESULT rebuilt = rebuild(pair);
        if (hard) {
            EXPECT_EQ(rebuilt.status, 0) << rebuilt.output;
            EXPECT_TRUE(same_bytes(read_bytes(pair.dir.path + "/NEW.WAD"), pair.archive.wad));
            continue;
        }
        EXPECT_EQ(rebuilt.status, 1);
        EXPECT_THAT(rebuilt.output, HasSubstr(std::string("Can't read file dump/") + c.file +
                                              ": it is a symbolic link.\n"));
        EXPECT_EQ(list_dir(pair.dir.path), before);
    }
}

TEST(ManifestRoundTrip, RebuildNeverReadsThePairItReplaces)
{
    DUMPED_PAIR pair;
    add_member(pair.archive, "X.IDX", "not an index");
    add_member(pair.archive, "X.WAD", "not data");
    add_member(pair.archive, "Y.IDX", "y");
    dump_pair(pair);
    ASSERT_EQ(pair.dumped.status, 0) << pair.dumped.errors;
    const std::string dump = pair.dir.path + "/dump/";
    for (const char *base : {"dump/X", "dump/Y"}) {
        SCOPED_TRACE(base);
        const RUN_RESULT rebuilt = rebuild(pair, base);
        EXPECT_EQ(rebuilt.status, 1);
        EXPECT_THAT(rebuilt.output, HasSubstr(std::string("File ") + base +
                                              ".IDX is part of the archive being written.\n"));
        EXPECT_EQ(read_bytes(dump + "X.IDX"), "not an index");
        EXPECT_EQ(read_bytes(dump + "Y.IDX"), "y");
    }
    // Nor the manifest.
    const RUN_RESULT over_manifest =
        run_tool(TOOL::PAIRPACK, {"--from-manifest=dump/M.IDX", "dump/M"}, pair.dir.path);
    EXPECT_EQ(over_manifest.status, 1);
    std::filesystem::copy_file(dump + "M.txt", dump + "M.IDX");
    const RUN_RESULT refused =
        run_tool(TOOL::PAIRPACK, {"--from-manifest=dump/M.IDX", "dump/M"}, pair.dir.path);
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.output,
                HasSubstr("File dump/M.IDX is part of the archive being written.\n"));
    EXPECT_EQ(read_bytes(dump + "M.IDX"), read_bytes(dump + "M.txt"));
}

TEST(ManifestRoundTrip, KeptFileThatIsNotTheMemberIsReported)
{
    for (const bool same : {true, false}) {
        SCOPED_TRACE(same ? "the member's bytes" : "other bytes");
        DUMPED_PAIR pair;
        add_member(pair.archive, "A.TXT", "archive's");
        write_archive(pair.archive, pair.dir.path + "/ORIG");
        std::filesystem::create_directory(pair.dir.path + "/dump");
        write_bytes(pair.dir.path + "/dump/A.TXT", same ? "archive's" : "older");
        const RUN_RESULT run =
            run_tool(TOOL::PAIRRIP, {"-q", "-k", "-C", "dump", "--manifest=dump/M.txt", "ORIG"},
                     pair.dir.path);
        const std::string warning =
            "Kept file A.TXT is not member 0: pairpack --from-manifest will take it as changed.\n";
        EXPECT_EQ(run.status, same ? 0 : 2);
        EXPECT_EQ(run.errors.find(warning) != std::string::npos, !same) << run.errors;
        EXPECT_TRUE(std::filesystem::exists(pair.dir.path + "/dump/M.txt"));
    }
}

TEST(ManifestRoundTrip, ListWithHashesShowsKnownValues)
{
    const TEMP_DIR dir;
    ARCHIVE_BUILDER archive;
    std::string expected =
        "    Offset       Size  CRC32     SHA-1                                     Name\n";
    std::size_t total = 0;
    int n = 0;
    for (const HASH_CASE &known : known_hashes()) {
        const std::string name = numbered_name("M", n++);
        char line[160];
        std::snprintf(line, sizeof line, "%10zu %10zu  %s  %s  %s\n", total, known.bytes.size(),
                      known.crc32, known.sha1, name.c_str());
        expected += line;
        add_member(archive, name, known.bytes);
        total += known.bytes.size();
    }
    write_archive(archive, dir.path + "/H");
    const RUN_RESULT listed = run_tool(TOOL::PAIRRIP, {"--list", "--hash", "H"}, dir.path);
    EXPECT_EQ(listed.status, 0);
    EXPECT_THAT(listed.output, HasSubstr(expected));

    const struct {
        TOOL tool;
        std::vector<std::string> args;
        const char *message;
    } refusals[] = {
        {TOOL::PAIRRIP, {"--hash", "H"}, "Option --hash goes with --list.\n"},
        {TOOL::PAIRRIP, {"--manifest=", "H"}, "Option --manifest takes a file name.\n"},
        {TOOL::PAIRRIP, {"--name-charset=", "H"}, "Option --name-charset takes a code page.\n"},
        {TOOL::PAIRPACK,
         {"--name-charset=", "H", "x"},
         "Option --name-charset takes a code page.\n"},
        {TOOL::PAIRPACK, {"--from-manifest=", "H"}, "Option --from-manifest takes a file name.\n"},
        {TOOL::PAIRPACK,
         {"--from-manifest=M", "H", "more"},
         "Option --from-manifest takes the base name alone.\n"},
    };
    for (const auto &refusal : refusals) {
        const RUN_RESULT refused = run_tool(refusal.tool, refusal.args, dir.path);
        EXPECT_EQ(refused.status, 1) << refusal.message;
        EXPECT_THAT(refused.output, HasSubstr(refusal.message));
    }
    EXPECT_EQ(list_dir(dir.path), (std::set<std::string>{"H.IDX", "H.WAD"}));
}

TEST(ManifestRoundTrip, ManifestNeverReplacesThePairOrAMember)
{
    for (const char *manifest : {"--manifest=ORIG.WAD", "--manifest=dump/A.DAT"}) {
        SCOPED_TRACE(manifest);
        DUMPED_PAIR pair;
        add_member(pair.archive, "A.DAT", bytes_of(100, 'a'));
        write_archive(pair.archive, pair.dir.path + "/ORIG");
        const RUN_RESULT run =
            run_tool(TOOL::PAIRRIP, {"-q", "-C", "dump", manifest, "ORIG"}, pair.dir.path);
        EXPECT_EQ(run.status, 2);
        EXPECT_THAT(run.errors + run.output,
                    HasSubstr(" over the archive or a file this run wrote.\n"));
        EXPECT_EQ(read_bytes(pair.dir.path + "/ORIG.WAD"), pair.archive.wad);
    }
}

// A disk that fills while the manifest is written (a file size limit far
// below the manifest's size, above each member's): the failure is reported
// and whatever had the manifest's name is left as it was.
TEST(ManifestRoundTrip, FailedManifestWriteLeavesNoCutManifest)
{
    ARCHIVE_BUILDER archive;
    for (std::size_t i = 0; i < 200; ++i)
        add_member(archive, numbered_name("M", i), bytes_of(10, 'a'));
    for (const bool older_manifest : {false, true}) {
        SCOPED_TRACE(older_manifest ? "over an older manifest" : "no manifest before");
        const TEMP_DIR dir;
        write_archive(archive, dir.path + "/ORIG");
        const std::string dump = dir.path + "/dump/";
        fs::create_directory(dump);
        if (older_manifest)
            write_bytes(dump + "M.txt", "older manifest\n");
        const RUN_RESULT run = run_tool(
            TOOL::PAIRRIP, {"-q", "-C", "dump", "--manifest=dump/M.txt", "ORIG"}, dir.path, 8192);
        EXPECT_EQ(run.status, 2);
        // The reason is the system's own; wine words it its own way.
        const std::string reason = testing_windows_build() ? "" : std::strerror(EFBIG);
        EXPECT_THAT(run.errors, HasSubstr("Can't write manifest dump/M.txt: " + reason));
        EXPECT_THAT(run.output + run.errors, testing::Not(HasSubstr(" written, ")));
        if (older_manifest)
            EXPECT_TRUE(same_bytes(read_bytes(dump + "M.txt"), "older manifest\n"));
        else
            EXPECT_FALSE(fs::exists(dump + "M.txt"));
        for (const std::string &name : list_dir(dump))
            EXPECT_NE(name.rfind(".pairrip-", 0), 0u) << "a temporary file is left: " << name;
    }
}

// A folder that cannot be flushed once the manifest is renamed into it:
// the manifest is in place, and the user is told that a crash could still
// undo that.
TEST(ManifestRoundTrip, FolderThatCannotBeFlushedAfterTheManifestIsWarnedOf)
{
    if (testing_windows_build())
        GTEST_SKIP() << "the fault is planted through the fault library, which wine does not load";
    DUMPED_PAIR pair;
    add_member(pair.archive, "A.DAT", bytes_of(100, 'a'));
    write_archive(pair.archive, pair.dir.path + "/ORIG");
    fs::create_directory(pair.dir.path + "/dump");
    const RUN_RESULT run =
        run_tool(TOOL::PAIRRIP, {"-q", "-C", "dump", "--manifest=dump/M.txt", "ORIG"},
                 pair.dir.path, with_faults({"PAIRRIP_FAULT_FOLDER_FLUSH_AFTER_RENAME_TO=M.txt"}));
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors, "Can't flush folder dump/: " + std::string(std::strerror(EIO)) + ".\n");
    EXPECT_TRUE(fs::is_regular_file(pair.dir.path + "/dump/M.txt"));
}

TEST(ManifestRoundTrip, NamesReadInACodePageKeepTheirBytesInTheManifest)
{
    if (testing_windows_build())
        GTEST_SKIP() << "the Windows build reads names in the system's ANSI code page";
    DUMPED_PAIR pair;
    add_member(pair.archive, "CAF\xC9.TXT", "coffee");
    write_archive(pair.archive, pair.dir.path + "/ORIG");
    const RUN_RESULT dumped =
        run_tool(TOOL::PAIRRIP,
                 {"-q", "-C", "dump", "--name-charset=CP1252", "--manifest=dump/M.txt", "ORIG"},
                 pair.dir.path);
    ASSERT_EQ(dumped.status, 0) << dumped.errors;
    EXPECT_EQ(read_bytes(pair.dir.path + "/dump/CAF\xC3\x89.TXT"), "coffee");
    const std::string manifest = read_bytes(pair.dir.path + "/dump/M.txt");
    EXPECT_THAT(manifest, HasSubstr("\tCAF%C9.TXT%00%00%00%00\t0\t6\tkept\tCAF%C3%89.TXT\t6\t"));
    const RUN_RESULT rebuilt = rebuild(pair);
    ASSERT_EQ(rebuilt.status, 0) << rebuilt.output;
    EXPECT_EQ(read_bytes(pair.dir.path + "/NEW.IDX"), pair.archive.idx);

    const RUN_RESULT unknown =
        run_tool(TOOL::PAIRRIP, {"-q", "--name-charset=NO-SUCH-CODE", "ORIG"}, pair.dir.path);
    EXPECT_EQ(unknown.status, 1);
    EXPECT_THAT(unknown.errors + unknown.output,
                HasSubstr("Unknown character set NO-SUCH-CODE.\n"));
}

// Shift JIS names whose trail bytes are '\\' or '|' in ASCII: the names
// are judged as the UTF-8 they become, so each keeps its name; one that is
// no Shift JIS text is judged by its bytes, whose '\\' is a separator.
// The manifest still rebuilds the index byte for byte.
TEST(NameCharset, DoubleByteNamesAreJudgedAsTheirConversion)
{
    if (testing_windows_build())
        GTEST_SKIP() << "the Windows build reads names in the system's ANSI code page";
    struct CASE {
        const char *field; // Shift JIS
        const char *file;  // UTF-8
    };
    const CASE cases[] = {
        {"\x83\x7C.txt", "ポ.txt"},
        {"\x95\x5C.txt", "表.txt"},
        {"\x83\x5C\x83\x74\x83\x67.dat", "ソフト.dat"},
        {"\x97\x5C.txt", "予.txt"},
        {"\x95\x5C\xFF", "file0004.dat"},
        // A record named 構.txt in UTF-8 (no Shift JIS text) holds the
        // name that another member's conversion would have: that one,
        // whose own bytes are no usable name, gets a generated one.
        {"\xE6\xA7\x8B.txt", "構.txt"},
        {"\x8D\x5C.txt", "file0006.dat"},
    };
    DUMPED_PAIR pair;
    std::set<std::string> files = {"M.txt"};
    for (const CASE &c : cases) {
        add_member(pair.archive, c.field, c.file);
        files.insert(c.file);
    }
    write_archive(pair.archive, pair.dir.path + "/ORIG");
    const RUN_RESULT dumped =
        run_tool(TOOL::PAIRRIP,
                 {"-q", "-C", "dump", "--name-charset=SHIFT_JIS", "--manifest=dump/M.txt", "ORIG"},
                 pair.dir.path);
    EXPECT_EQ(dumped.status, 0) << dumped.errors;
    EXPECT_EQ(dumped.errors,
              "File name for file 4 (\x95\\\xFF) is not a valid file name, renaming.\n"
              "File name for file 5 (構.txt) is not SHIFT_JIS text, keeping its bytes.\n"
              "File name for file 6 (構.txt) already exists, renaming.\n");
    EXPECT_EQ(list_dir(pair.dir.path + "/dump"), files);
    for (const CASE &c : cases)
        EXPECT_EQ(read_bytes(pair.dir.path + "/dump/" + c.file), c.file);
    const RUN_RESULT rebuilt = rebuild(pair);
    ASSERT_EQ(rebuilt.status, 0) << rebuilt.output;
    EXPECT_EQ(read_bytes(pair.dir.path + "/NEW.IDX"), pair.archive.idx);
}

} // namespace
