// Names in a code page, both ways: pairrip --name-charset gives the files
// UTF-8 names, pairpack --name-charset stores them back in the code page,
// so that the modder's loop replaces members whatever their names; and no
// control character comes out of a conversion.
#include "archive_builder.h"
#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

using testing::HasSubstr;

constexpr const char *WINDOWS_SKIP = "the Windows build reads names in the system's ANSI code page";

// One record of an index as stored: its name field and its offset and size.
struct STORED_RECORD {
    std::string name_field;
    std::string place;

    friend bool operator==(const STORED_RECORD &, const STORED_RECORD &) = default;
};

std::vector<STORED_RECORD> stored_records(const std::string &idx)
{
    std::vector<STORED_RECORD> records;
    for (std::size_t at = 0; at + 20 <= idx.size(); at += 20)
        records.push_back({idx.substr(at, 12), idx.substr(at + 12, 8)});
    return records;
}

// The files of folder: name -> bytes.
std::map<std::string, std::string> files_in(const std::string &folder)
{
    std::map<std::string, std::string> files;
    for (const std::string &name : list_dir(folder))
        files[name] = read_bytes(folder + "/" + name);
    return files;
}

// A member's name field (in the code page) and the file pairrip writes.
struct NAMED {
    std::string field;
    std::string file;
};

struct LOOP_CASE {
    const char *charset;
    std::vector<NAMED> members;
    std::size_t changed;    // the member the modder changes
    bool packs_same_fields; // packing the files gives the same name fields
};

// Each member's bytes: its file's name, so that a misplaced one shows.
ARCHIVE_BUILDER archive_of(const LOOP_CASE &c)
{
    ARCHIVE_BUILDER archive;
    for (const NAMED &member : c.members)
        add_member(archive, member.field, member.file);
    return archive;
}

// The modder's loop in each code page: extract, change one member, put it
// back with -u, extract again; then the extracted files packed (-T in the
// index's order) give a pair that extracts the same.  Code pages that give
// ASCII bytes other characters are honoured: Shift JIS 0x5C is the yen
// sign, an IBM037 index has EBCDIC names, a UTF-7 name is decoded.
TEST(NameCharset, ModdersLoopReplacesMembersInEachCodePage)
{
    if (testing_windows_build())
        GTEST_SKIP() << WINDOWS_SKIP;
    const LOOP_CASE cases[] = {
        {"CP1252",
         {{"README.TXT", "README.TXT"},
          {"CAF\xC9.TXT", "CAFÉ.TXT"},
          // 14 bytes of UTF-8, 9 in the code page.
          {"\xC9\xC9\xC9\xC9\xC9.TXT", "ÉÉÉÉÉ.TXT"}},
         1,
         true},
        {"SHIFT_JIS",
         {{"\x93\xFA\x96\x7B.TXT", "日本.TXT"},
          {"\x95\x5C.txt", "表.txt"},
          {"YEN\x5C.TXT", "YEN¥.TXT"}},
         1,
         true},
        {"IBM037",
         {{"\xC3\xC1\xC6\xC5\x4B\xE3\xE7\xE3", "CAFE.TXT"}, {"\x71\x4B\xC2", "É.B"}},
         1,
         true},
        // pairpack writes the name as iconv does, "+AMk.TXT": another
        // field that reads as the same name.
        {"UTF-7", {{"A.TXT", "A.TXT"}, {"+AMk-.TXT", "É.TXT"}}, 1, false},
    };
    for (const LOOP_CASE &c : cases) {
        SCOPED_TRACE(c.charset);
        const TEMP_DIR dir;
        const ARCHIVE_BUILDER archive = archive_of(c);
        write_archive(archive, dir.path + "/P");
        const std::string charset = std::string("--name-charset=") + c.charset;
        const RUN_RESULT dumped =
            run_tool(TOOL::PAIRRIP, {"-q", charset, "-C", "files", "P"}, dir.path);
        ASSERT_EQ(dumped.status, 0) << dumped.errors;
        EXPECT_EQ(dumped.errors, "");
        std::map<std::string, std::string> expected;
        for (const NAMED &member : c.members)
            expected[member.file] = member.file;
        EXPECT_EQ(files_in(dir.path + "/files"), expected);

        const std::string changed = c.members[c.changed].file;
        write_bytes(dir.path + "/files/" + changed, "changed by the modder");
        expected[changed] = "changed by the modder";
        const RUN_RESULT updated =
            run_tool(TOOL::PAIRPACK, {charset, "-u", "P", "files/" + changed}, dir.path);
        ASSERT_EQ(updated.status, 0) << updated.output;
        EXPECT_THAT(updated.output,
                    HasSubstr("Updating file " +
                              std::string(13 - std::min<std::size_t>(13, changed.size()), ' ') +
                              changed));
        EXPECT_THAT(updated.output, HasSubstr("Done, 1 files updated, 0 added.\n"));
        // One record changed, its place alone; none added.
        std::vector<STORED_RECORD> before = stored_records(archive.idx);
        const std::vector<STORED_RECORD> after = stored_records(read_bytes(dir.path + "/P.IDX"));
        ASSERT_EQ(after.size(), before.size());
        EXPECT_NE(after[c.changed].place, before[c.changed].place);
        before[c.changed].place = after[c.changed].place;
        EXPECT_EQ(after, before);
        const RUN_RESULT again =
            run_tool(TOOL::PAIRRIP, {"-q", charset, "-C", "again", "P"}, dir.path);
        EXPECT_EQ(again.errors, "");
        EXPECT_EQ(files_in(dir.path + "/again"), expected);

        // Packed anew from the files, in the index's order.
        std::string list;
        for (const NAMED &member : c.members)
            list += "files/" + member.file + "\n";
        write_bytes(dir.path + "/order.txt", list);
        const RUN_RESULT packed =
            run_tool(TOOL::PAIRPACK, {"-q", charset, "-T", "order.txt", "NEW"}, dir.path);
        ASSERT_EQ(packed.status, 0) << packed.errors;
        const std::vector<STORED_RECORD> repacked =
            stored_records(read_bytes(dir.path + "/NEW.IDX"));
        ASSERT_EQ(repacked.size(), c.members.size());
        for (std::size_t i = 0; i < repacked.size() && c.packs_same_fields; ++i)
            EXPECT_EQ(repacked[i].name_field, before[i].name_field) << i;
        const RUN_RESULT unpacked =
            run_tool(TOOL::PAIRRIP, {"-q", charset, "-C", "unpacked", "NEW"}, dir.path);
        EXPECT_EQ(unpacked.errors, "");
        EXPECT_EQ(files_in(dir.path + "/unpacked"), expected);
    }
}

// A name whose conversion holds a C0 or C1 control character is renamed
// as a name with a control byte is, with the usual warning; the console
// shows each control as '?'.
TEST(NameCharset, ConversionsWithControlCharactersAreRenamed)
{
    if (testing_windows_build())
        GTEST_SKIP() << WINDOWS_SKIP;
    struct CASE {
        const char *charset;
        std::string field;
        std::string file;    // what pairrip writes
        std::string warning; // on standard error, or empty
    };
    const CASE cases[] = {
        {"ISO-8859-1",
         "\x9B"
         "2J.TXT",
         "file0000.dat", "File name for file 0 (?2J.TXT) is not a valid file name, renaming.\n"},
        {"ISO-8859-1", "NEL\x85.TXT", "file0000.dat",
         "File name for file 0 (NEL?.TXT) is not a valid file name, renaming.\n"},
        {"ISO-8859-1", "\xA0OK.TXT", "\xC2\xA0OK.TXT", ""},
        {"CP1252",
         "\x9B"
         "2J.TXT",
         "›2J.TXT", ""},
        {"UTF-7", "+ABs-.TXT", "file0000.dat",
         "File name for file 0 (?.TXT) is not a valid file name, renaming.\n"},
        {"UTF-7", "+AJs-.TXT", "file0000.dat",
         "File name for file 0 (?.TXT) is not a valid file name, renaming.\n"},
        // ASCII bytes are EBCDIC too: '.' is the control ACK there.
        {"IBM037", "A.TXT", "file0000.dat",
         "File name for file 0 (\xC2\xA0?èìè) is not a valid file name, renaming.\n"},
        {"CP437", "DEL\x7F", "file0000.dat",
         "File name for file 0 (DEL?) is not a valid file name, renaming.\n"},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(std::string(c.charset) + " " + c.file);
        const TEMP_DIR dir;
        ARCHIVE_BUILDER archive;
        add_member(archive, c.field, "bytes");
        write_archive(archive, dir.path + "/P");
        const std::string charset = std::string("--name-charset=") + c.charset;
        const RUN_RESULT dumped =
            run_tool(TOOL::PAIRRIP, {"-q", charset, "-C", "files", "P"}, dir.path);
        EXPECT_EQ(dumped.status, 0);
        EXPECT_EQ(dumped.errors, c.warning);
        EXPECT_EQ(list_dir(dir.path + "/files"), std::set<std::string>{c.file});
        const RUN_RESULT listed = run_tool(TOOL::PAIRRIP, {charset, "-l", "P"}, dir.path);
        EXPECT_THAT(listed.output, HasSubstr(c.warning));
    }
}

// Two names that convert to one (UTF-7 spells É two ways): the second is
// renamed as a name met twice is, and listed, chosen and written so.
TEST(NameCharset, NamesThatConvertToOneAreRenamedAsNamesMetTwice)
{
    if (testing_windows_build())
        GTEST_SKIP() << WINDOWS_SKIP;
    const TEMP_DIR dir;
    ARCHIVE_BUILDER archive;
    add_member(archive, "+AMk-.TXT", "first");
    add_member(archive, "+AMk.TXT", "second");
    write_archive(archive, dir.path + "/P");
    const std::string warning = "File name for file 1 (\xC3\x89.TXT) already exists, renaming.\n";
    const RUN_RESULT dumped =
        run_tool(TOOL::PAIRRIP, {"-q", "--name-charset=UTF-7", "-C", "files", "P"}, dir.path);
    EXPECT_EQ(dumped.status, 0);
    EXPECT_EQ(dumped.errors, warning);
    EXPECT_EQ(files_in(dir.path + "/files"),
              (std::map<std::string, std::string>{{"\xC3\x89.TXT", "first"},
                                                  {"file0001.dat", "second"}}));
    const RUN_RESULT listed =
        run_tool(TOOL::PAIRRIP, {"--name-charset=UTF-7", "-l", "P"}, dir.path);
    EXPECT_THAT(listed.output, HasSubstr("  \xC3\x89.TXT\n"));
    EXPECT_THAT(listed.output, HasSubstr("  file0001.dat\n"));
    for (const auto &[name, bytes] :
         {std::pair{"\xC3\x89.TXT", "first"}, std::pair{"file0001.dat", "second"}}) {
        const RUN_RESULT sent =
            run_tool(TOOL::PAIRRIP, {"-q", "--name-charset=UTF-7", "-O", "P", name}, dir.path);
        EXPECT_EQ(sent.status, 0) << sent.errors;
        EXPECT_EQ(sent.output, bytes) << name;
    }
}

// A member whose name is no text of the code page keeps its bytes as its
// file's name, and -u replaces it under that name.
TEST(NameCharset, MemberThatKeptItsBytesIsReplacedUnderThem)
{
    if (testing_windows_build())
        GTEST_SKIP() << WINDOWS_SKIP;
    const TEMP_DIR dir;
    ARCHIVE_BUILDER archive;
    add_member(archive, "\x81.TXT", "undefined in 1252");
    add_member(archive, "CAF\xC9.TXT", "coffee");
    write_archive(archive, dir.path + "/P");
    const RUN_RESULT dumped =
        run_tool(TOOL::PAIRRIP, {"-q", "--name-charset=CP1252", "-C", "files", "P"}, dir.path);
    EXPECT_EQ(dumped.errors,
              "File name for file 0 (\x81.TXT) is not CP1252 text, keeping its bytes.\n");
    write_bytes(dir.path + "/files/\x81.TXT", "new");
    const RUN_RESULT updated = run_tool(
        TOOL::PAIRPACK, {"-q", "--name-charset=CP1252", "-u", "P", "files/\x81.TXT"}, dir.path);
    ASSERT_EQ(updated.status, 0) << updated.errors;
    const std::vector<STORED_RECORD> after = stored_records(read_bytes(dir.path + "/P.IDX"));
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].name_field, stored_records(archive.idx)[0].name_field);
    EXPECT_EQ(after[1], stored_records(archive.idx)[1]);
}

// A name pairpack cannot store in the code page, or that pairrip would
// not keep, is refused with its reason, by packing and by -u, and nothing
// is written.
TEST(NameCharset, NamesThatCannotBeStoredAreRefused)
{
    if (testing_windows_build())
        GTEST_SKIP() << WINDOWS_SKIP;
    struct CASE {
        std::vector<std::string> options;
        std::string file;
        std::string message;
    };
    const CASE cases[] = {
        {{"--name-charset=CP1252"},
         "日本.TXT",
         "File name 日本.TXT of 日本.TXT can't be stored in CP1252: the code page has no 日.\n"},
        {{"--name-charset=CP1252"},
         "CAF\xC9.TXT",
         "File name CAF\xC9.TXT of CAF\xC9.TXT can't be stored in CP1252: it is not UTF-8.\n"},
        {{"--name-charset=SHIFT_JIS"},
         "A~B.TXT",
         "File name A~B.TXT of A~B.TXT can't be stored in SHIFT_JIS: it reads back as A‾B.TXT.\n"},
        {{"--name-charset=ISO-8859-1"},
         "\xC2\x9B.TXT",
         "File name ?.TXT of ?.TXT is not a valid file name.\n"},
        {{"--name-charset=CP1252"},
         "ÀÉÎÕÜÇÑ12.TXT",
         "File name ÀÉÎÕÜÇÑ12.TXT of ÀÉÎÕÜÇÑ12.TXT is longer than 12 bytes.\n"},
        {{"--name-charset=NO-SUCH-CODE"}, "A.TXT", "Unknown character set NO-SUCH-CODE.\n"},
    };
    ARCHIVE_BUILDER archive;
    add_member(archive, "CAF\xC9.TXT", "coffee");
    for (const CASE &c : cases) {
        for (const bool update : {false, true}) {
            SCOPED_TRACE(c.file + (update ? " with -u" : ""));
            const TEMP_DIR dir;
            write_archive(archive, dir.path + "/P");
            write_bytes(dir.path + "/" + c.file, "new");
            const std::set<std::string> before = list_dir(dir.path);
            std::vector<std::string> args = c.options;
            if (update)
                args.push_back("-u");
            args.insert(args.end(), {"P", c.file});
            const RUN_RESULT result = run_tool(TOOL::PAIRPACK, args, dir.path);
            EXPECT_EQ(result.output, PAIRPACK_BANNER + c.message);
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(list_dir(dir.path), before);
            EXPECT_EQ(read_bytes(dir.path + "/P.IDX"), archive.idx);
            EXPECT_EQ(read_bytes(dir.path + "/P.WAD"), archive.wad);
        }
    }
    const TEMP_DIR dir;
    write_archive(archive, dir.path + "/P");
    const RUN_RESULT compact =
        run_tool(TOOL::PAIRPACK, {"--compact", "--name-charset=CP1252", "P"}, dir.path);
    EXPECT_EQ(compact.status, 1);
    EXPECT_THAT(compact.output, HasSubstr("Option --compact takes the base name alone.\n"));
}

// A manifest written without --name-charset names a file by the bytes of
// its member name: with the option, pairpack finds it under the name's
// conversion, or still under those bytes.
TEST(NameCharset, ManifestFileNamesAreReadInTheCodePage)
{
    if (testing_windows_build())
        GTEST_SKIP() << WINDOWS_SKIP;
    const TEMP_DIR dir;
    ARCHIVE_BUILDER archive;
    add_member(archive, "CAF\xC9.TXT", "coffee");
    add_member(archive, "TEA.TXT", "tea");
    write_archive(archive, dir.path + "/ORIG");
    const RUN_RESULT dumped =
        run_tool(TOOL::PAIRRIP, {"-q", "-C", "dump", "--manifest=dump/M.txt", "ORIG"}, dir.path);
    ASSERT_EQ(dumped.status, 0) << dumped.errors;
    const std::vector<std::string> rebuild = {"-q", "--name-charset=CP1252",
                                              "--from-manifest=dump/M.txt", "NEW"};
    RUN_RESULT rebuilt = run_tool(TOOL::PAIRPACK, rebuild, dir.path);
    ASSERT_EQ(rebuilt.status, 0) << rebuilt.errors;
    EXPECT_EQ(read_bytes(dir.path + "/NEW.IDX"), archive.idx);
    fs::rename(dir.path + "/dump/CAF\xC9.TXT", dir.path + "/dump/CAFÉ.TXT");
    fs::remove(dir.path + "/NEW.IDX");
    rebuilt = run_tool(TOOL::PAIRPACK, rebuild, dir.path);
    ASSERT_EQ(rebuilt.status, 0) << rebuilt.errors;
    EXPECT_EQ(read_bytes(dir.path + "/NEW.IDX"), archive.idx);
    EXPECT_EQ(read_bytes(dir.path + "/NEW.WAD"), archive.wad);
}

// The names pairrip -l lists, one a line after the offset and size.
std::vector<std::string> listed_names(const std::string &output)
{
    std::vector<std::string> names;
    for (std::size_t at = 0; at < output.size();) {
        const std::size_t end = output.find('\n', at);
        names.push_back(output.substr(at + 23, end - at - 23));
        at = end + 1;
    }
    return names;
}

// "?" and a set match one character of a UTF-8 name, as read from the
// index or converted from its code page, and "\\" makes a wildcard
// character stand for itself.
TEST(NamePatterns, MatchCharactersOfUtf8Names)
{
    if (testing_windows_build())
        GTEST_SKIP() << "the Windows build matches characters of the ANSI code page";
    struct CASE {
        std::vector<std::string> options;
        std::string pattern;
        std::vector<std::string> chosen;
    };
    const CASE cases[] = {
        {{}, "CAF?.TXT", {"CAFÉ.TXT", "CAFE.TXT"}},
        {{}, "CAF[É]*", {"CAFÉ.TXT"}},
        {{}, "CAF[!É].TXT", {"CAFE.TXT"}},
        {{}, "??.TXT", {"日本.TXT"}},
        {{}, "A\\*B", {"A*B"}},
        {{}, "A?B", {"A*B", "AxB"}},
        {{}, "A[\\*]B", {"A*B"}},
        {{"--name-charset=CP1252"}, "?AF?.TXT", {"CAFÉ.TXT", "CAFE.TXT"}},
        {{"--name-charset=CP1252"}, "[À-Ö]*", {"ÉTÉ"}},
    };
    const TEMP_DIR dir;
    ARCHIVE_BUILDER utf8;
    for (const char *name : {"CAFÉ.TXT", "CAFE.TXT", "日本.TXT", "A*B", "AxB"})
        add_member(utf8, name, name);
    write_archive(utf8, dir.path + "/U");
    ARCHIVE_BUILDER cp1252;
    for (const char *name : {"CAF\xC9.TXT", "CAFE.TXT", "\xC9T\xC9"})
        add_member(cp1252, name, name);
    write_archive(cp1252, dir.path + "/C");
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.pattern);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-q", "-l", c.options.empty() ? "U" : "C", c.pattern});
        const RUN_RESULT listed = run_tool(TOOL::PAIRRIP, args, dir.path);
        EXPECT_EQ(listed.status, 0) << listed.errors;
        EXPECT_EQ(listed_names(listed.output), c.chosen);
    }
}

} // namespace
