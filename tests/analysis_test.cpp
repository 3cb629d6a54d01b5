// The index analysis: crafted indexes against the member table and console
// text they must give.
#include "archive_builder.h"
#include "idx_analysis.h"
#include "member_names.h"
#include "quillmar_common.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

// Found by argument-dependent lookup, so next to the record's own namespace.
void PrintTo(const EXTRACT_ITEMINFO &item, std::ostream *os)
{
    *os << "{\"" << item.filename << "\", " << item.startoff << ", " << item.filesize << "}";
}

// Compares name, offset and size, so a member accepted under the right name but with a wrong range
// still fails. It stands outside the unnamed namespace because std::vector's own comparison, which
// EXPECT_EQ on the item lists ends up in, finds it only in the namespace of EXTRACT_ITEMINFO.
bool operator==(const EXTRACT_ITEMINFO &a, const EXTRACT_ITEMINFO &b)
{
    return a.filename == b.filename && a.startoff == b.startoff && a.filesize == b.filesize;
}

namespace
{

struct ANALYSIS {
    std::vector<EXTRACT_ITEMINFO> items;
    std::string console;
};

ANALYSIS analyse_stream(std::FILE *idxfp, std::uint64_t wad_length)
{
    ANALYSIS analysis;
    CONSOLE_TEXT text;
    CONSOLE console = console_in_memory(text);
    MEMBER_TABLE table;
    analyse_and_print_index(table, idxfp, wad_length, console);
    for (std::size_t index = 0; index < member_count(table); ++index)
        analysis.items.push_back(member_at(table, index));
    analysis.console = text.all;
    return analysis;
}

// Puts the bytes of idx in a temporary file first, since the analysis reads a stream. The bytes
// may contain NULs or end inside a record.
ANALYSIS analyse(const std::string &idx, std::uint64_t wad_length)
{
    const FILE_PTR idxfp(std::tmpfile());
    // Leaves the stream just behind the last byte: an analysis that read on from there would find
    // no records. C also requires a seek or a flush between writing to a stream and reading from
    // it.
    std::fwrite(idx.data(), 1, idx.size(), idxfp.get());
    // The analysis must seek to the start by itself.
    return analyse_stream(idxfp.get(), wad_length);
}

// Builds index bytes from records given in the type that the analysis returns; here the fields
// mean what is stored, not what is accepted. A name with a NUL inside must come as a std::string
// with its length, because a plain literal would end at the NUL.
std::string index_of(std::initializer_list<EXTRACT_ITEMINFO> records)
{
    ARCHIVE_BUILDER archive;
    for (const EXTRACT_ITEMINFO &record : records)
        add_record(archive, record.filename, record.startoff, record.filesize);
    return archive.idx;
}

const std::string OPENING = "Analyzing IDX file...\n";

// The closing console line. entries counts dropped records too, files only accepted ones: an index
// with one record past the end and one good one gives 2 and 1.
std::string summary(int entries, int files)
{
    return "Analysis done, " + std::to_string(entries) + " entries processed, " +
           std::to_string(files) + " files accepted.\n";
}

// One index and everything that its analysis must give. expected_entries is stated separately
// because it exceeds the number of expected items when a record is dropped.
struct CASE {
    const char *what;
    std::string idx;
    std::uint64_t wad_length;
    std::vector<EXTRACT_ITEMINFO> expected_items;
    std::string expected_warnings; // between the opening line and the summary
    int expected_entries;
};

// Exactly as long as the name field of a record, so the stored name has no terminating NUL and a
// reader that relied on one would run on into the offset.
const std::string TWELVE = "ABCDEFGHIJKL";
// Its size has a nonzero top byte, which shows up stale data in the case with the short tail. The
// 18-byte record after it brings only the two low size bytes, 2 and 0; if the upper two were left
// over from this record, the size would read 0x05000002 instead of 2.
const std::string RECORD_WITH_BIG_SIZE = index_of({{"A", 0, 0x05000001}});

TEST(IndexAnalysis, CraftedIndexes)
{
    const CASE cases[] = {
        {"empty index", "", 100, {}, "", 0},
        {"members within the data file, one ending at its end",
         index_of({{"A.DAT", 0, 10}, {"B.DAT", 10, 90}}),
         100,
         {{"A.DAT", 0, 10}, {"B.DAT", 10, 90}},
         "",
         2},
        {"a tail of 1 to 15 bytes is no record",
         index_of({{"A.DAT", 0, 1}}) + std::string(15, 'x'),
         100,
         {{"A.DAT", 0, 1}},
         "",
         1},
        {"a tail of 16 to 19 bytes is a record whose missing size bytes are zero",
         RECORD_WITH_BIG_SIZE + std::string("B\0\0\0\0\0\0\0\0\0\0\0\x07\0\0\0\x02\0", 18),
         0x7FFFFFFF,
         {{"A", 0, 0x05000001}, {"B", 7, 2}},
         "",
         2},
        {"a record with no name gets a generated name",
         index_of({{"A", 0, 1}, {"", 1, 2}}),
         10,
         {{"A", 0, 1}, {"file0001.dat", 1, 2}},
         "File name for file 1 is too short, replacing.\n",
         2},
        {"a name after a NUL byte is no name",
         index_of({{std::string("\0XY", 3), 0, 1}}),
         10,
         {{"file0000.dat", 0, 1}},
         "File name for file 0 is too short, replacing.\n",
         1},
        {"the field up to its first NUL is the name",
         index_of({{std::string("AB\0CD", 5), 0, 1}}),
         10,
         {{"AB", 0, 1}},
         "",
         1},
        {"three records of one name: the first keeps it",
         index_of({{"X.DAT", 0, 1}, {"X.DAT", 1, 1}, {"X.DAT", 2, 1}}),
         10,
         {{"X.DAT", 0, 1}, {"file0001.dat", 1, 1}, {"file0002.dat", 2, 1}},
         "File name for file 1 (X.DAT) already exists, renaming.\n"
         "File name for file 2 (X.DAT) already exists, renaming.\n",
         3},
        {"names differing only in letter case are different",
         index_of({{"A.DAT", 0, 1}, {"a.dat", 1, 1}}),
         10,
         {{"A.DAT", 0, 1}, {"a.dat", 1, 1}},
         "",
         2},
        {"names that would leave the current directory are replaced",
         index_of({{"a/b", 0, 1},
                   {"a\\b", 0, 1},
                   {"c:x", 0, 1},
                   {".", 0, 1},
                   {"..", 0, 1},
                   {"...", 0, 1}}),
         10,
         {{"file0000.dat", 0, 1},
          {"file0001.dat", 0, 1},
          {"file0002.dat", 0, 1},
          {"file0003.dat", 0, 1},
          {"file0004.dat", 0, 1},
          {"...", 0, 1}},
         "File name for file 0 (a/b) is not a valid file name, renaming.\n"
         "File name for file 1 (a\\b) is not a valid file name, renaming.\n"
         "File name for file 2 (c:x) is not a valid file name, renaming.\n"
         "File name for file 3 (.) is not a valid file name, renaming.\n"
         "File name for file 4 (..) is not a valid file name, renaming.\n",
         6},
        {"a name of 12 characters has no NUL and is kept whole",
         index_of({{TWELVE, 0, 1}, {TWELVE, 1, 1}}),
         10,
         {{TWELVE, 0, 1}, {"file0001.dat", 1, 1}},
         "File name for file 1 (ABCDEFGHIJKL) already exists, renaming.\n",
         2},
        {"a name with a control byte is replaced, and shown with '?'",
         index_of({{"\x1b[2J", 0, 1},
                   {"a\nb", 1, 1},
                   {"DEL\x7f", 1, 1},
                   {"\x1f", 1, 1},
                   {"\x80\xff ~", 1, 1}}),
         10,
         {{"file0000.dat", 0, 1},
          {"file0001.dat", 1, 1},
          {"file0002.dat", 1, 1},
          {"file0003.dat", 1, 1},
          {"\x80\xff ~", 1, 1}},
         "File name for file 0 (?[2J) is not a valid file name, renaming.\n"
         "File name for file 1 (a?b) is not a valid file name, renaming.\n"
         "File name for file 2 (DEL?) is not a valid file name, renaming.\n"
         "File name for file 3 (?) is not a valid file name, renaming.\n",
         5},
        {"a start offset equal to the data file's length is accepted, its size cut to 0",
         index_of({{"END", 10, 0}, {"END2", 10, 5}}),
         10,
         {{"END", 10, 0}, {"END2", 10, 0}},
         "Data size for file 1 is too large, truncating.\n",
         2},
        {"a size past the end is cut at the end",
         index_of({{"CUT", 4, 7}}),
         10,
         {{"CUT", 4, 6}},
         "Data size for file 0 is too large, truncating.\n",
         1},
        {"a start offset past the end drops the record but counts its entry number",
         index_of({{"GONE", 11, 0}, {"", 0, 1}}),
         10,
         {{"file0001.dat", 0, 1}},
         "Start offset for file 0 is too large, file ignored.\n"
         "File name for file 1 is too short, replacing.\n",
         2},
        {"a dropped record's name takes no part in later name tests",
         index_of({{"X", 11, 0}, {"X", 0, 1}}),
         10,
         {{"X", 0, 1}},
         "Start offset for file 0 is too large, file ignored.\n",
         2},
        {"a dropped record prints its name warning first",
         index_of({{"X", 0, 1}, {"X", 99, 1}}),
         10,
         {{"X", 0, 1}},
         "File name for file 1 (X) already exists, renaming.\n"
         "Start offset for file 1 is too large, file ignored.\n",
         2},
        {"a name equal to an earlier generated name is a repeat",
         index_of({{"", 0, 1}, {"file0000.dat", 1, 1}}),
         10,
         {{"file0000.dat", 0, 1}, {"file0001.dat", 1, 1}},
         "File name for file 0 is too short, replacing.\n"
         "File name for file 1 (file0000.dat) already exists, renaming.\n",
         2},
        {"a generated name that an earlier member has gets a number",
         index_of({{"file0001.dat", 0, 1}, {"", 1, 1}, {"file0003.dat", 2, 1}, {"../x", 3, 1}}),
         10,
         {{"file0001.dat", 0, 1},
          {"file0001_1.dat", 1, 1},
          {"file0003.dat", 2, 1},
          {"file0003_1.dat", 3, 1}},
         "File name for file 1 is too short, replacing.\n"
         "File name for file 3 (../x) is not a valid file name, renaming.\n",
         4},
        {"offsets and sizes are unsigned and compared in 64 bits",
         index_of({{"HIGH", 0xFFFFFFFF, 0xFFFFFFFF}, {"ALL", 0, 0xFFFFFFFF}}),
         (std::uint64_t{5} << 30),
         {{"HIGH", 0xFFFFFFFF, 0x40000001}, {"ALL", 0, 0xFFFFFFFF}},
         "Data size for file 0 is too large, truncating.\n",
         2},
        {"an offset past a data file of 4 GiB - 1 is dropped",
         index_of({{"OVER", 0xFFFFFFFF, 0}}),
         0xFFFFFFFE,
         {},
         "Start offset for file 0 is too large, file ignored.\n",
         1},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.what);
        const ANALYSIS analysis = analyse(c.idx, c.wad_length);
        EXPECT_EQ(analysis.items, c.expected_items);
        EXPECT_EQ(analysis.console,
                  OPENING + c.expected_warnings +
                      summary(c.expected_entries, static_cast<int>(c.expected_items.size())));
    }
}

// Each record has a name of its own and one byte of the data file, so all 20000 must be accepted
// without a warning; a name lost or confused while the table grows would change the count or the
// text.
TEST(IndexAnalysis, TableGrowsPastItsInitialCapacity)
{
    ARCHIVE_BUILDER archive;
    const std::size_t count = 20000;
    for (std::size_t i = 0; i < count; ++i)
        add_record(archive, numbered_name("M", i), static_cast<std::uint32_t>(i), 1);
    // The data file is as long as there are records: the last one, at offset 19999 with size 1,
    // ends exactly at its end and is not cut.
    const ANALYSIS analysis = analyse(archive.idx, count);
    // Stops the test on a wrong count, because back() on an empty vector is undefined.
    ASSERT_EQ(analysis.items.size(), count);
    EXPECT_EQ(analysis.items.back().filename, numbered_name("M", count - 1));
    EXPECT_EQ(analysis.console,
              OPENING + summary(static_cast<int>(count), static_cast<int>(count)));
}

// Every shorter name that starts the stored ones is a name of its own.  The
// stored names fill the name index half, so that most shorter names meet
// one of them on their way through it, whatever the hash.
TEST(IndexAnalysis, NameThatStartsAnEarlierNameIsNoRepeat)
{
    ARCHIVE_BUILDER archive;
    std::string longest;
    // After the loop longest holds the last stored name, the one whose beginnings are added next.
    // Numbers 1000 to 1499 all have four digits.
    for (std::size_t i = 0; i < 500; ++i) {
        longest = numbered_name("ABCDEFGH", 1000 + i);
        add_record(archive, longest, 0, 1);
    }
    // Stops one short of the full length: the whole name is already stored and would be a true
    // repeat. A name of 12 characters thus adds 11 records.
    for (std::size_t length = 1; length < longest.size(); ++length)
        add_record(archive, longest.substr(0, length), 0, 1);
    const std::size_t count = 500 + longest.size() - 1;
    // All records share the single byte at offset 0; overlapping ranges are no reason for a
    // warning.
    const ANALYSIS analysis = analyse(archive.idx, 1);
    ASSERT_EQ(analysis.items.size(), count);
    // The beginnings follow the 500 stored names in order of length, so the one of length 1 is
    // member 500.
    for (std::size_t length = 1; length < longest.size(); ++length)
        EXPECT_EQ(analysis.items[500 + length - 1].filename, longest.substr(0, length));
    EXPECT_EQ(analysis.console,
              OPENING + summary(static_cast<int>(count), static_cast<int>(count)));
}

// A stream that delivers the first bytes of an index and then fails.
struct FAILING_INDEX {
    std::string bytes;
    // The next byte to deliver, shared by the read and seek callbacks through the cookie.
    std::size_t position = 0;
};

// Read callback for fopencookie. It hands out what is left in pieces of at most size bytes, and
// only a call made with nothing left fails, so every byte arrives before the error.
ssize_t read_then_fail(void *cookie, char *buffer, std::size_t size)
{
    auto *index = static_cast<FAILING_INDEX *>(cookie);
    // Returning 0 here would mean a normal end of file; -1 makes stdio set the stream's error
    // indicator instead.
    if (index->position == index->bytes.size()) {
        errno = EIO;
        return -1;
    }
    const std::size_t n = std::min(size, index->bytes.size() - index->position);
    index->bytes.copy(buffer, n, index->position);
    index->position += n;
    return static_cast<ssize_t>(n);
}

// Seek callback that can only rewind, which is all the analysis needs; any other seek fails. The
// callback must leave the new position in *offset, and that is already 0 when the test passes.
int seek_to_start(void *cookie, off64_t *offset, int whence)
{
    auto *index = static_cast<FAILING_INDEX *>(cookie);
    if (*offset != 0 || whence != SEEK_SET)
        return -1;
    index->position = 0;
    return 0;
}

// The error comes after two complete records, so both stay accepted and counted, and the summary
// still follows the error message.
TEST(IndexAnalysis, ReadErrorStopsTheAnalysisAndKeepsWhatWasAccepted)
{
    // Declared before the stream that keeps a pointer to it, so that it is destroyed after the
    // stream.
    FAILING_INDEX index{index_of({{"A", 0, 1}, {"B", 1, 1}})};
    const cookie_io_functions_t functions{read_then_fail, nullptr, seek_to_start, nullptr};
    const FILE_PTR idxfp(fopencookie(&index, "rb", functions));
    ASSERT_TRUE(idxfp);
    const ANALYSIS analysis = analyse_stream(idxfp.get(), 10);
    EXPECT_EQ(analysis.items, (std::vector<EXTRACT_ITEMINFO>{{"A", 0, 1}, {"B", 1, 1}}));
    EXPECT_EQ(analysis.console,
              OPENING + "Error reading IDX file, analysis stopped.\n" + summary(2, 2));
    // The members and the count look just like those of an intact index of two records; the error
    // indicator, left set, lets a caller tell the difference.
    EXPECT_NE(std::ferror(idxfp.get()), 0);
}

// Numbers are padded to four digits but never shortened to them, so different records cannot get
// the same generated name. The last value is 2 to the power 32, which a 32-bit parameter would
// turn into file0000.dat.
TEST(MemberNames, GeneratedNamesKeepEveryDigit)
{
    EXPECT_EQ(generated_member_name(0), "file0000.dat");
    EXPECT_EQ(generated_member_name(7), "file0007.dat");
    EXPECT_EQ(generated_member_name(12345), "file12345.dat");
    EXPECT_EQ(generated_member_name(123456), "file123456.dat");
    EXPECT_EQ(generated_member_name(4294967296u), "file4294967296.dat");
}

TEST(MemberNames, WindowsRules)
{
    struct CASE {
        const char *name;
        bool usable;
    };
    const CASE cases[] = {
        {"CON", false},
        {"con", false},
        {"Nul.txt", false},
        {"AUX.a.b", false},
        {"PRN", false},
        {"COM1", false},
        {"com9.dat", false},
        {"LPT1", false},
        {"lpt9.x", false},
        {"trail.", false},
        {"trail ", false},
        {"a<b", false},
        {"a>b", false},
        {"a\"b", false},
        {"a|b", false},
        {"a?b", false},
        {"a*b", false},
        {"a:b", false}, // a stream of a, on NTFS
        {"NUL:", false},
        {"tab\tx", false},
        {"\x1f", false},
        {"COM0", true},
        {"COM10", true},
        {"LPT", true},
        {"CONSOLE", true},
        {"x.CON", true},
        {" lead", true},
        {"a b.c", true},
        {"README.TXT", true},
        {"\x7f", true},
        // What Windows drops before it looks for a device, and the other
        // device names.
        {"NUL .TXT", false},
        {"AUX .X", false},
        {"CON  .X", false},
        {"prn. .x", false},
        {"CONIN$", false},
        {"conout$.txt", false},
        {"COM\xB9", false},
        {"com\xB2.x", false},
        {"LPT\xB3", false},
        {"COM\xB4", true},
        {"CONIN", true},
        {"COM\xB9\xB9", true},
        {"NUL_ .X", true},
        {"A .X", true},
    };
    for (const CASE &c : cases)
        EXPECT_EQ(windows_name_usable(c.name), c.usable) << c.name;
}

// A leading dot counts as the last dot too, so ".hidden" gets its number in front. The result may
// outgrow the 12 bytes of a stored name, as "file0003_12.dat" does.
TEST(MemberNames, NumberedVariantGoesBeforeTheLastDot)
{
    EXPECT_EQ(numbered_name_variant("A.DAT", 1), "A_1.DAT");
    EXPECT_EQ(numbered_name_variant("file0003.dat", 12), "file0003_12.dat");
    EXPECT_EQ(numbered_name_variant("a.b.c", 2), "a.b_2.c");
    EXPECT_EQ(numbered_name_variant("NODOT", 3), "NODOT_3");
    EXPECT_EQ(numbered_name_variant(".hidden", 1), "_1.hidden");
}

// Each hidden byte becomes one '?', so the length stays the same. Bytes from 0x80 up pass
// unchanged, which keeps names in other code pages readable.
TEST(MemberNames, ConsoleNameHidesOnlyControlBytes)
{
    EXPECT_EQ(console_name("A\x01\x1f \x7f~\x80\xff"), "A?? ?~\x80\xff");
    EXPECT_EQ(console_name(""), "");
}

} // namespace
