// pairpack's inputs apart from any run: the -T lists of files.
#include "archive_builder.h"
#include "pack_inputs.h"
#include "platform_files.h"
#include "quillmar_common.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace
{

using PATHS = std::vector<std::string>;

// What read_file_list made of a list: its result, the paths and the
// console text.
struct LIST_READ {
    // The return value of read_file_list: true in the cases that read a whole list, false in those
    // that are refused.
    bool read = false;
    PATHS paths;
    std::string text;
};

// The paths come in by value, so a caller can seed the call with those of an earlier list and its
// own vector stays untouched. The console writes to a temporary stream, which is read back once
// the call is over.
LIST_READ read_list(const std::string &list_path, bool null_separated, PATHS paths = {})
{
    const FILE_PTR stream(std::tmpfile());
    CONSOLE console = console_on(stream.get());
    LIST_READ result;
    result.read = read_file_list(list_path, null_separated, paths, console);
    // Taken whatever the result was, since the refusal test also checks which paths were stored
    // before the fault.
    result.paths = paths;
    result.text = read_back(stream.get());
    return result;
}

// Built from a count and a character because the literal "\0" converted to a string would stop at
// its first byte and come out empty.
const std::string NUL = std::string(1, '\0');
// Kept apart from the text that follows it: written in one literal, a following A or B would be
// read as more digits of the last hex escape.
const std::string BOM = "\xEF\xBB\xBF";

TEST(PackInputs, FileListsGiveTheirPaths)
{
    struct CASE {
        const char *what;
        std::string bytes;
        bool null_separated;
        PATHS paths;
    };
    // In the empty-lines case the fourth line holds a lone CR; once that is taken off the line is
    // empty and is skipped like the others, which leaves A and B.
    const CASE cases[] = {
        {"one a line", "A\nsub/B\n", false, {"A", "sub/B"}},
        {"the last line without its end", "A\nB", false, {"A", "B"}},
        {"a CR before the line end taken off", "A\r\nB\r\n", false, {"A", "B"}},
        {"a CR inside a line kept", "A\rB\n", false, {"A\rB"}},
        {"empty lines skipped", "\n\nA\n\r\n\nB\n\n", false, {"A", "B"}},
        {"spaces are part of a path", " A \n", false, {" A "}},
        {"an empty list", "", false, {}},
        {"the byte-order mark is no part of the first path", BOM + "A\nB\n", false, {"A", "B"}},
        {"the byte-order mark alone", BOM, false, {}},
        {"the byte-order mark in a later line is part of its path",
         "A\n" + BOM + "B\n",
         false,
         {"A", BOM + "B"}},
        {"a byte-order mark cut short is bytes of the path", "\xEF\xBBX\n", false, {"\xEF\xBBX"}},
        {"a first byte of the mark alone", "\xEF", false, {"\xEF"}},
        {"--null: each ended by a NUL", "A" + NUL + "B" + NUL, true, {"A", "B"}},
        {"--null: the last without its NUL", "A" + NUL + "B", true, {"A", "B"}},
        {"--null: line ends and CRs are part of a path",
         "A\nB\r" + NUL + "C\r\n",
         true,
         {"A\nB\r", "C\r\n"}},
        {"--null: empty ones skipped", NUL + NUL + "A" + NUL + NUL, true, {"A"}},
        {"--null: after the byte-order mark", BOM + "A" + NUL, true, {"A"}},
    };
    const TEMP_DIR dir;
    const std::string list = dir.path + "/list";
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.what);
        write_bytes(list, c.bytes);
        const LIST_READ result = read_list(list, c.null_separated);
        EXPECT_TRUE(result.read);
        EXPECT_EQ(result.paths, c.paths);
        // A list that is read says nothing on the console, even when it is empty or has lines that
        // were skipped.
        EXPECT_EQ(result.text, "");
    }
    // After the paths of an earlier list, in order.
    write_bytes(list, "B\nC\n");
    // The seed A stays in front, so a list adds to the paths and does not replace them.
    EXPECT_EQ(read_list(list, false, {"A"}).paths, (PATHS{"A", "B", "C"}));
}

TEST(PackInputs, FileListThatCannotBeReadIsRefused)
{
    const TEMP_DIR dir;
    struct CASE {
        const char *what;
        std::string path;
        std::string bytes; // written to path, when not a folder
        PATHS paths;       // before the fault
        std::string text;
    };
    const std::filesystem::path folder = dir.path + "/folder";
    std::filesystem::create_directory(folder);
    const CASE cases[] = {
        {"a NUL byte in a line, empty ones counted",
         "list",
         "A\n\nB" + NUL + "\n",
         {"A"},
         "File list list holds a NUL byte in line 3; use --null for lists made by find "
         "-print0.\n"},
        {"a NUL byte in the first line, after the byte-order mark",
         "list",
         BOM + NUL,
         {},
         "File list list holds a NUL byte in line 1; use --null for lists made by find "
         "-print0.\n"},
        {"a missing list",
         "missing",
         "",
         {},
         "Can't read file missing: " + error_text(ENOENT) + ".\n"},
        {"a folder", "folder", "", {}, "Can't read file folder: " + error_text(EISDIR) + ".\n"},
    };
    // The cases use relative paths, which the messages repeat as given, so the temporary folder
    // has to be the current one.
    const CWD_GUARD in_dir(dir.path);
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.what);
        // Empty bytes mark the cases without a list to write: "missing" must not exist, and
        // "folder" is already a directory.
        if (!c.bytes.empty())
            write_bytes(c.path, c.bytes);
        const LIST_READ result = read_list(c.path, false);
        EXPECT_FALSE(result.read);
        EXPECT_EQ(result.paths, c.paths);
        EXPECT_EQ(result.text, c.text);
    }
}

// "-" reads standard input.
TEST(PackInputs, FileListFromStandardInput)
{
    const TEMP_DIR dir;
    write_bytes(dir.path + "/list", "A\nB\n");
    // Keeps the real standard input open under another number, so that it can be put back after
    // the read.
    const int saved = dup(STDIN_FILENO);
    ASSERT_GE(saved, 0);
    const int list = open((dir.path + "/list").c_str(), O_RDONLY);
    ASSERT_GE(list, 0);
    ASSERT_EQ(dup2(list, STDIN_FILENO), STDIN_FILENO);
    // Standard input now has its own descriptor for the list, so this one is no longer needed.
    close(list);
    // An end-of-file mark left on the stream could end the read before it reaches the list.
    std::clearerr(stdin);
    const LIST_READ result = read_list("-", false);
    // Put back before the results are checked, so a failed expectation does not leave later tests
    // reading the list.
    ASSERT_EQ(dup2(saved, STDIN_FILENO), STDIN_FILENO);
    close(saved);
    std::clearerr(stdin);
    EXPECT_TRUE(result.read);
    EXPECT_EQ(result.paths, (PATHS{"A", "B"}));
    EXPECT_EQ(result.text, "");
}

} // namespace
