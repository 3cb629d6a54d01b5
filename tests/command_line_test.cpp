// How the programs read their command line, apart from any run.
#include "explorer_launch.h"
#include "name_pattern.h"
#include "options.h"
#include "program_front.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// A path counts as dropped when it ends in .IDX or .WAD in whatever letter case and its last
// component has at least one character before the dot. So "C:\games\.IDX" and ".IDX" are refused
// for want of a base name, and "DATA.TXT" for its suffix. The base keeps its folder and its
// letters as given: "x.Idx" gives "x".
TEST(ExplorerLaunch, DroppedArchiveFilesAreTheirBaseName)
{
    struct CASE {
        const char *argument;
        bool dropped;
        const char *base_name;
    };
    const CASE cases[] = {
        {"C:\\games\\DATA.IDX", true, "C:\\games\\DATA"},
        {"C:\\games\\data.wad", true, "C:\\games\\data"},
        {"x.Idx", true, "x"},
        {"C:\\games\\DATA", false, ""},
        {"C:\\games\\DATA.TXT", false, ""},
        {"C:\\games\\.IDX", false, ""},
        {".IDX", false, ""},
        {"IDX", false, ""},
    };
    for (const CASE &c : cases) {
        // Made anew for each case: the refused rows expect "", which also checks that
        // dropped_archive_base puts no text here when it returns false.
        std::string base_name;
        EXPECT_EQ(dropped_archive_base(c.argument, base_name), c.dropped) << c.argument;
        EXPECT_EQ(base_name, c.base_name) << c.argument;
    }
}

// The options as one line, "q C=DIR": short enough to read in a table.
std::string options_text(const std::vector<OPTION_FOUND> &options,
                         const std::vector<OPTION_ENTRY> &table)
{
    std::string text;
    for (const OPTION_FOUND &option : options) {
        if (!text.empty())
            text += ' ';
        // The id is printed as a character, so a table used with this function needs ids that are
        // printable letters.
        text += static_cast<char>(option.id);
        // The option found holds an id and a value; whether the value belongs to it is known from
        // the table alone. An empty value still shows, as "C=", which tells it from an option that
        // takes none. The loop does not stop at a match, so ids must be unique in the table, or a
        // value would be appended twice.
        for (const OPTION_ENTRY &entry : table)
            if (entry.id == option.id && option_takes_value(entry))
                text += "=" + option.value;
    }
    return text;
}

// Help starts at column 22, the width passed in. "  -q, --quiet" is 13 characters long and gets 9
// spaces; "  -C, --directory=DIR" is 21 and gets one. The long option reaches 31, past the column,
// so its help follows after two spaces on the same line.
TEST(Options, HelpLinesComeFromTheTable)
{
    // An entry gives the short letter (0 for none), the long name (null for none), the name of its
    // value (null when it takes none), the id and the help. A line break in the help continues at
    // the help column. Without a short letter the long name keeps its place behind four more
    // spaces.
    const OPTION_ENTRY table[] = {
        {'q', "quiet", nullptr, 'q', "say less"},
        {'C', "directory", "DIR", 'C', "write into DIR\n(made when missing)"},
        {0, "strict", nullptr, 's', "be strict"},
        {'o', nullptr, "OPTIONS", 'o', "mount options"},
        {0, "a-long-option-name", "FILE", 'a', "pushes its help on"},
        {0, "left-out", nullptr, 'x', "not in this build"},
    };
    // These are ids, not short letters: 'x' is the id of the "left-out" entry, whose short letter
    // is 0. That entry must yield no line at all.
    const int left_out[] = {'x'};
    EXPECT_EQ(option_help_lines(table, 22, left_out),
              "  -q, --quiet         say less\n"
              "  -C, --directory=DIR write into DIR\n"
              "                      (made when missing)\n"
              "      --strict        be strict\n"
              "  -o OPTIONS          mount options\n"
              "      --a-long-option-name=FILE  pushes its help on\n");
}

// Reading stops at the first fault, and what was read before it is kept: {"-qz", "-k"} gives the
// option q and the offending "-z", and -k is not reached. Operands may stand between options, up
// to a "--".
TEST(Options, ReadsTheCommandLineByTheTable)
{
    // Ids are letters, so that options_text can show them.
    const std::vector<OPTION_ENTRY> table = {
        {'q', "quiet", nullptr, 'q', ""},   {'k', nullptr, nullptr, 'k', ""},
        {'C', "directory", "DIR", 'C', ""}, {0, "list", nullptr, 'l', ""},
        {0, "only", "NAME", 'o', ""},
    };
    using ARGS = std::vector<std::string>;
    const auto OK = OPTIONS_STATUS::OK;
    const auto UNKNOWN = OPTIONS_STATUS::UNKNOWN_OPTION;
    const auto MISSING = OPTIONS_STATUS::MISSING_VALUE;
    const auto UNEXPECTED = OPTIONS_STATUS::UNEXPECTED_VALUE;
    struct CASE {
        ARGS arguments;
        OPTIONS_STATUS status;
        // The option at fault as it would be typed alone: "-z" out of the cluster "-qz", and
        // "--bogus" without the value of "--bogus=1". It is "" when the status is OK.
        std::string offending;
        // The options read, in the form that options_text gives them.
        const char *options;
        ARGS operands;
    };
    // A letter that takes a value uses up the rest of its argument, so "-qCk" is q and C with the
    // value "k"; with nothing left it takes the next argument, even "-q" or "--". A lone "-" is an
    // operand. Long names are matched whole and by letter case: "--dir" and "--Quiet" are unknown.
    // The argument of a dash and a zero byte, built with its length so that the byte survives,
    // must not match the entries whose short letter is 0.
    const CASE cases[] = {
        {{}, OK, "", "", {}},
        {{"-qk", "A"}, OK, "", "q k", {"A"}},
        {{"-CDIR"}, OK, "", "C=DIR", {}},
        {{"-C", "DIR"}, OK, "", "C=DIR", {}},
        {{"-qC", "DIR", "A"}, OK, "", "q C=DIR", {"A"}},
        {{"-qCk"}, OK, "", "q C=k", {}},
        {{"-C", "-q"}, OK, "", "C=-q", {}},
        {{"--directory=DIR"}, OK, "", "C=DIR", {}},
        {{"--directory", "DIR"}, OK, "", "C=DIR", {}},
        {{"--directory="}, OK, "", "C=", {}},
        {{"--only=a=b", "--only", "--"}, OK, "", "o=a=b o=--", {}},
        {{"A", "-q", "B", "--list", "C"}, OK, "", "q l", {"A", "B", "C"}},
        {{"-q", "--", "-odd", "--list", "--"}, OK, "", "q", {"-odd", "--list", "--"}},
        {{"-", "-q"}, OK, "", "q", {"-"}},
        {{"-qz", "-k"}, UNKNOWN, "-z", "q", {}},
        {{"A", "--bogus=1"}, UNKNOWN, "--bogus", "", {"A"}},
        {{"--dir", "X"}, UNKNOWN, "--dir", "", {}},
        {{"--Quiet"}, UNKNOWN, "--Quiet", "", {}},
        {{"-l"}, UNKNOWN, "-l", "", {}},
        {{std::string("-\0", 2)}, UNKNOWN, std::string("-\0", 2), "", {}},
        {{"A", "-C"}, MISSING, "-C", "", {"A"}},
        {{"-kC"}, MISSING, "-C", "k", {}},
        {{"--directory"}, MISSING, "--directory", "", {}},
        {{"--list=x"}, UNEXPECTED, "--list", "", {}},
        {{"--quiet="}, UNEXPECTED, "--quiet", "", {}},
    };
    for (const CASE &c : cases) {
        std::string shown;
        for (const std::string &argument : c.arguments)
            shown += " " + argument;
        // All four parts of the result are compared for faulty lines too, since the options and
        // operands read before a fault are part of what parse_arguments returns.
        const PARSED_ARGUMENTS parsed = parse_arguments(c.arguments, table);
        EXPECT_EQ(parsed.status, c.status) << shown;
        EXPECT_EQ(parsed.offending, c.offending) << shown;
        EXPECT_EQ(options_text(parsed.options, table), c.options) << shown;
        EXPECT_EQ(parsed.operands, c.operands) << shown;
    }
    // A program's own arguments: "-h" after "--", or as a value, is a name.
    const std::vector<OPTION_ENTRY> with_help = {{'C', nullptr, "DIR", 'C', ""},
                                                 {'h', "help", nullptr, 'h', ""}};
    // The "--" itself is dropped and "-h" after it becomes an operand, so no option is found, help
    // included.
    const PARSED_ARGUMENTS after_end = parse_program_arguments({"--", "-h"}, with_help);
    EXPECT_EQ(after_end.operands, ARGS{"-h"});
    EXPECT_TRUE(after_end.options.empty());
    // Where "--" stood among the operands, when it was given; a value
    // spelled "--" is none.
    EXPECT_EQ(after_end.operands_before_end, std::optional<std::size_t>(0));
    // The first "--" is the value of -C, so the second one ends the options. Two operands, A and
    // B, stand before it, which is the count expected below; C comes after it.
    const PARSED_ARGUMENTS two_kinds = parse_arguments({"A", "-C", "--", "B", "--", "C"}, table);
    EXPECT_EQ(two_kinds.operands, (ARGS{"A", "B", "C"}));
    EXPECT_EQ(two_kinds.operands_before_end, std::optional<std::size_t>(2));
    // No "--" gives no value at all, which differs from the 0 of a "--" that comes before the
    // first operand.
    EXPECT_EQ(parse_arguments({"A", "B"}, table).operands_before_end, std::nullopt);
    // The first "-h" is taken as the value of -C and the second is read as the option, hence "C=-h
    // h".
    const PARSED_ARGUMENTS as_value = parse_program_arguments({"-C", "-h", "-h"}, with_help);
    EXPECT_EQ(options_text(as_value.options, with_help), "C=-h h");
}

// Actions (the entries marked so) that cannot go together: the first one,
// and the first other one after it, whatever stands between.
TEST(Options, FindsTwoDifferentActionsGivenTogether)
{
    // The last field marks an action: l, t and O have it, q and C do not and so conflict with
    // nothing.
    const std::vector<OPTION_ENTRY> table = {
        {'l', "list", nullptr, 'l', "", true},  {'t', "test", nullptr, 't', "", true},
        {'O', nullptr, nullptr, 'O', "", true}, {'q', "quiet", nullptr, 'q', ""},
        {'C', nullptr, "DIR", 'C', ""},
    };
    using ARGS = std::vector<std::string>;
    struct CASE {
        ARGS arguments;
        OPTIONS_STATUS status;
        const char *message; // "" for no conflict
    };
    // Options are compared by id but named as they were typed. "-l", "--list", "-l" is one action
    // given three times, no conflict; in "--list -q A -l -O -t" the first action is --list and the
    // first different one is -O, so -t goes unmentioned. A "-t" that is the value of -C, or that
    // follows "--", is no action.
    const CASE cases[] = {
        {{"-l", "A"}, OPTIONS_STATUS::OK, ""},
        {{"-l", "--list", "-l"}, OPTIONS_STATUS::OK, ""},
        {{"-q", "-C", "-t", "A"}, OPTIONS_STATUS::OK, ""},
        {{"-l", "-t"}, OPTIONS_STATUS::OK, "Options -l and -t cannot be used together.\n"},
        {{"-qlt"}, OPTIONS_STATUS::OK, "Options -l and -t cannot be used together.\n"},
        {{"--list", "-q", "A", "-l", "-O", "-t"},
         OPTIONS_STATUS::OK,
         "Options --list and -O cannot be used together.\n"},
        {{"-O", "--test", "-l"},
         OPTIONS_STATUS::OK,
         "Options -O and --test cannot be used together.\n"},
        {{"-l", "--", "-t"}, OPTIONS_STATUS::OK, ""},
        // A fault of spelling, after the conflict too, is the command line's.
        {{"-l", "-t", "--bogus"}, OPTIONS_STATUS::UNKNOWN_OPTION, ""},
        {{"-l", "-t", "-C"}, OPTIONS_STATUS::MISSING_VALUE, ""},
    };
    for (const CASE &c : cases) {
        const PARSED_ARGUMENTS parsed = parse_arguments(c.arguments, table);
        const std::string shown = testing::PrintToString(c.arguments);
        EXPECT_EQ(parsed.status, c.status) << shown;
        // The message is compared only for a line that parsed; in the rows with a fault the "" is
        // a filler that nothing checks.
        if (c.status == OPTIONS_STATUS::OK) {
            EXPECT_EQ(options_conflict_message(parsed), c.message) << shown;
        }
    }
}

// A program of the options every program takes, an option of its own that
// refuses the value "bad", and two actions.
enum TEST_OPTION_ID { TEST_OWN, TEST_FIRST_ACTION, TEST_SECOND_ACTION };

// The program's own ids come from the enum and start at 0. The shared entries carry ids of the
// front, which the callback in the test below tells apart by their sign.
const OPTION_ENTRY TEST_OPTIONS[] = {
    {'x', nullptr, "X", TEST_OWN, ""},
    {'a', nullptr, nullptr, TEST_FIRST_ACTION, "", true},
    {'b', nullptr, nullptr, TEST_SECOND_ACTION, "", true},
    QUIET_OPTION,
    PROGRESS_OPTION,
    NO_PROGRESS_OPTION,
    NAME_CHARSET_OPTION,
    HELP_OPTION,
    VERSION_OPTION,
};

const PROGRAM TEST_PROGRAM = {"test", "", "", TEST_OPTIONS, 20, "", 1, false, "test", 1};

// The front reads the options in order: the refusal is the first option's
// that has one, a conflict of actions where its second action stands, and
// nothing after it reaches the program.
TEST(ProgramFront, ReadsTheOptionsInOrderToTheFirstRefusal)
{
    using ARGS = std::vector<std::string>;
    const std::string conflict = "Options -a and -b cannot be used together.\n";
    const std::string empty_charset = "Option --name-charset takes a code page.\n";
    struct CASE {
        ARGS arguments;
        // What read_options returns: true when the line parsed and nothing in it was refused.
        bool taken;
        // The text left in line.refusal, written by the front or by the program's callback. It
        // stays empty in the last row, where the line did not parse and the false result stands
        // alone.
        std::string refusal;
        ARGS own; // the values of -x that the program read
        bool quiet;
        PROGRESS_MODE progress;
        std::string name_charset;
    };
    const auto AUTOMATIC = PROGRESS_MODE::AUTOMATIC;
    const auto ALWAYS = PROGRESS_MODE::ALWAYS;
    const auto NEVER = PROGRESS_MODE::NEVER;
    // In "-x1 -a -x2 -b -x3 -q" the program reads 1 and 2, then the conflict is found at -b and 3
    // is not delivered, while quiet is still set. A repeated -a is no conflict. Of --progress and
    // --no-progress the later wins, as does the later --name-charset; -q alone turns progress off,
    // but not after an explicit --progress.
    const CASE cases[] = {
        {{}, true, "", {}, false, AUTOMATIC, ""},
        {{"-x1", "-a", "-x2", "-a"}, true, "", {"1", "2"}, false, AUTOMATIC, ""},
        {{"-q"}, true, "", {}, true, NEVER, ""},
        {{"--progress", "-q"}, true, "", {}, true, ALWAYS, ""},
        {{"--progress", "--no-progress"}, true, "", {}, false, NEVER, ""},
        {{"--no-progress", "--progress"}, true, "", {}, false, ALWAYS, ""},
        {{"--name-charset=CP1252"}, true, "", {}, false, AUTOMATIC, "CP1252"},
        {{"--name-charset", "CP437", "--name-charset=CP850"},
         true,
         "",
         {},
         false,
         AUTOMATIC,
         "CP850"},
        {{"-x1", "--name-charset=", "-xbad"}, false, empty_charset, {"1"}, false, AUTOMATIC, ""},
        {{"-xbad", "--name-charset="}, false, "bad\n", {"bad"}, false, AUTOMATIC, ""},
        // -q counts wherever it stands, after a refusal too.
        {{"-x1", "-a", "-x2", "-b", "-x3", "-q"}, false, conflict, {"1", "2"}, true, AUTOMATIC, ""},
        {{"-a", "-b", "-xbad", "--name-charset="}, false, conflict, {}, false, AUTOMATIC, ""},
        {{"-xbad", "-a", "-b"}, false, "bad\n", {"bad"}, false, AUTOMATIC, ""},
        {{"--name-charset=", "-a", "-b"}, false, empty_charset, {}, false, AUTOMATIC, ""},
        // A command line that is none is read no further.
        {{"-x1", "-a", "-b", "--bogus"}, false, "", {}, false, AUTOMATIC, ""},
    };
    for (const CASE &c : cases) {
        const std::string shown = testing::PrintToString(c.arguments);
        // Not const, because read_options fills it in and the callback below writes its refusal
        // into it.
        COMMAND_LINE line = read_command_line(TEST_PROGRAM, c.arguments);
        ARGS own;
        const bool taken = read_options(line, [&](const OPTION_FOUND &option) {
            EXPECT_GE(option.id, 0) << shown << ": the front's own reach no program";
            // The actions -a and -b reach the callback too; they are skipped here since the table
            // lists the values of -x alone.
            if (option.id != TEST_OWN)
                return;
            // Stored before the value is judged, so a refused "bad" still appears among the values
            // the program read.
            own.push_back(option.value);
            // Setting the refusal is how a program turns an option down: read_options then
            // delivers no further option and returns false.
            if (option.value == "bad")
                line.refusal = "bad\n";
        });
        EXPECT_EQ(taken, c.taken) << shown;
        EXPECT_EQ(line.refusal, c.refusal) << shown;
        EXPECT_EQ(own, c.own) << shown;
        EXPECT_EQ(line.quiet, c.quiet) << shown;
        // After a refusal these two are not compared, so the refused rows hold fillers there: the
        // row that ends in -q lists AUTOMATIC, which says nothing about the mode. The quiet flag
        // above is compared in every row.
        if (c.taken) {
            EXPECT_EQ(line.progress, c.progress) << shown;
            EXPECT_EQ(line.name_charset, c.name_charset) << shown;
        }
    }
}

TEST(NamePattern, MatchesWholeNamesByShellWildcards)
{
    struct CASE {
        std::string pattern;
        std::string name;
        // Letter case is ignored for ASCII letters alone: "\xE9" does not match "\xC9", nor "@"
        // the "`" that differs from it by the same single bit as "A" from "a".
        bool ignore_case;
        bool matches;
    };
    // Far beyond what trying every split of the name among the stars
    // could finish.
    const std::string many_a(5000, 'a');
    const std::string stars = "*a*a*a*a*a*a*a*a*a*a*a*a*b";
    // A "]" right after "[", "[!" or an escape is a member, not the close, and a "-" at either end
    // of a set is itself. A "[" that no "]" closes is an ordinary character: in "[ab\]" the close
    // is escaped, so the pattern matches the name "[ab]". A backslash at the very end stands for
    // itself. Neither a leading dot nor a slash is special to a wildcard. A byte that is not valid
    // UTF-8 counts as one character.
    const CASE cases[] = {
        {"", "", false, true},
        {"", "A", false, false},
        {"*", "", false, true},
        {"*", "A.DAT", false, true},
        {"**", "A", false, true},
        {"?", "", false, false},
        {"?", "A", false, true},
        {"?", "AB", false, false},
        {"A?C", "ABC", false, true},
        {"A.DAT", "A.DAT", false, true},
        {"A.DAT", "A.DATA", false, false},
        {"A.DAT", "A.DA", false, false},
        {"*.DAT", "X.Y.DAT", false, true},
        {"*.DAT", "X.DATA", false, false},
        {"A*", "BA", false, false},
        {"*A", "BA", false, true},
        {"A*B*C", "AXBYBC", false, true},
        {"A*B*C", "AXBYCB", false, false},
        {"A*B", "AB", false, true},
        {"*AB", "AAB", false, true},
        {"*.*", ".hidden", false, true},
        {"?x", ".x", false, true},
        {"a*c", "a/c", false, true},
        {"a\\*", "a*", false, true},
        {"a\\*", "a\\bc", false, false},
        {"a\\?", "a?", false, true},
        {"a\\?", "ab", false, false},
        {"\\[ab]", "[ab]", false, true},
        {"\\[ab]", "a", false, false},
        {"[\\]a]", "]", false, true},
        {"[\\]a]", "a", false, true},
        {"[\\]a]", "\\", false, false},
        {"[a\\-c]", "-", false, true},
        {"[a\\-c]", "b", false, false},
        {"[\\!a]", "!", false, true},
        {"[ab\\]", "[ab]", false, true},
        {"\\\\*", "\\x", false, true},
        {"\\A", "A", false, true},
        {"\\a", "A", true, true},
        {"a\\", "a\\", false, true},
        {"a\\", "a", false, false},
        {"*\\*", "a*", false, true},
        {"*\\*", "a", false, false},
        {"[abc]", "b", false, true},
        {"[abc]", "d", false, false},
        {"[abc]", "ab", false, false},
        {"[a-c]x", "bx", false, true},
        {"[a-c]", "d", false, false},
        {"[!a-c]", "d", false, true},
        {"[!a-c]", "b", false, false},
        {"[^a-c]", "b", false, false},
        {"[]a]", "]", false, true},
        {"[]a]", "a", false, true},
        {"[!]a]", "]", false, false},
        {"[!]a]", "x", false, true},
        {"[a-]", "-", false, true},
        {"[-a]", "-", false, true},
        {"[a-]", "b", false, false},
        {"[*?]", "*", false, true},
        {"[*?]", "x", false, false},
        {"[ab", "[ab", false, true},
        {"[ab", "a", false, false},
        {"x[", "x[", false, true},
        {"[]", "[]", false, true},
        {"[!]", "[!]", false, true},
        {"*.dat", "A.DAT", false, false},
        {"*.dat", "A.DAT", true, true},
        {"A?C", "abc", true, true},
        {"[a-c]", "B", false, false},
        {"[a-c]", "B", true, true},
        {"[A-C]", "b", true, true},
        {"[!a-c]", "B", true, false},
        {"[xyz]", "Y", true, true},
        {"?", "\xE9", false, true},
        // Names are UTF-8 here: a character is a whole sequence.
        {"?.TXT", "É.TXT", false, true},
        {"??.TXT", "É.TXT", false, false},
        {"?", "日", false, true},
        {"?", "😀", false, true},
        {"[ÀÉ]*", "É.TXT", false, true},
        {"[À-Ö]", "É", false, true},
        {"[À-Ö]", "Ø", false, false},
        {"[!É]", "É", false, false},
        {"[!É]", "È", false, true},
        {"[a-é]", "ä", false, true},
        {"\\É", "É", false, true},
        {"?\xA9", "\xC3\xA9", false, false},
        {"C?", "C\xC3", false, true},
        {"[\xE0-\xEF]", "\xE9", false, true},
        {"[ -\xFF]", "a", false, true},
        {"[a-z]", "\xE9", false, false},
        {"[!a-z]", "\xE9", false, true},
        {"\xE9*", "\xE9t\xE9", false, true},
        {"\xE9", "\xC9", true, false},
        {"@", "`", true, false},
        {stars, many_a, false, false},
        {stars, many_a + "b", false, true},
    };
    for (const CASE &c : cases) {
        // The message shows 40 bytes at most of each, as the longest names here run to 5001.
        EXPECT_EQ(name_matches_pattern(c.pattern, c.name, c.ignore_case), c.matches)
            << c.pattern.substr(0, 40) << " " << c.name.substr(0, 40) << " " << c.ignore_case;
    }
}

// Characters as code page 932 (Shift JIS) splits them: a lead byte (0x81
// to 0x9F, 0xE0 to 0xFC) and the byte after it are one.
std::size_t shift_jis_character_length(const std::string &text, std::size_t at)
{
    // Plain char may be signed, and a byte such as 0x83 would then be negative and fail both range
    // checks below.
    const auto byte = static_cast<unsigned char>(text[at]);
    const bool lead = (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    // A lead byte that ends the text counts as one character, so a caller stepping by this length
    // does not pass the end: "\x83\x7C" gives 2, "\x83" alone gives 1.
    return lead && at + 1 < text.size() ? 2 : 1;
}

// Patterns and names of a double-byte code page: a character is its lead
// and trail byte together, whatever ASCII byte the trail is.
TEST(NamePattern, MatchesCharactersOfADoubleByteCodePage)
{
    struct CASE {
        std::string pattern;
        std::string name;
        bool ignore_case;
        bool matches;
    };
    // In code page 932: \x83\x7C ポ, \x95\x5C 表, \x83\x5C ソ, \x83\x5D ゼ,
    // \x83\x41 ア, \x83\x61 ヂ, \x82\xA0 あ; \x83\x40 to \x83\x96 the katakana.
    const CASE cases[] = {
        {"?.txt", "\x83\x7C.txt", false, true},
        {"??.txt", "\x83\x7C.txt", false, false},
        {"?", "\x83", false, true},
        {"[\x83\x7C\x95\x5C].txt", "\x95\x5C.txt", false, true},
        {"[\x83\x7C\x95\x5C].txt", "\x83\x7C.txt", false, true},
        {"[\x83\x7C]", "|", false, false},
        {"[\x83\x7C]", "\x83", false, false},
        {"[\x83\x7C]*", "\x83\x7D", false, false},
        {"[!\x83\x7C]", "\x83\x7D", false, true},
        {"[!\x83\x7C]", "\x83\x7C", false, false},
        {"[!\x83\x7C]", "a", false, true},
        {"[\x83\x40-\x83\x96]*", "\x83\x5C\x83\x74\x83\x67.dat", false, true},
        {"[\x83\x40-\x83\x96]", "\x82\xA0", false, false},
        {"[!\x83\x40-\x83\x96]", "\x82\xA0", false, true},
        {"[a-\x83\x96]", "\x82\xA0", false, true},
        {"[a-\x83\x96]", "A", false, false},
        {"[a-\x83\x96]", "A", true, true},
        {"[\x83\x5D]x", "\x83\x5Dx", false, true},
        {"[\x83\x5D]x", "]", false, false},
        {"\x83[a]", "\x83[a]", false, true},
        {"\x83[a]",
         "\x83"
         "a",
         false, false},
        {"*\\\\.txt", "\x95\x5C.txt", false, false},
        {"*\\\\*", "\x83\x5C\x83\x74", false, false},
        {"\x83\x5C*", "\x83\x5C\x83\x74", false, true},
        {"\\\x83\x7C", "\x83\x7C", false, true},
        {"[\x95\x5C]", "\x95\x5C", false, true},
        {"*|", "\x83\x7C", false, false},
        {"*\x7C*", "a|b", false, true},
        {"*\x83\x7C", "\x83\x83\x7C", false, false},
        {"*\x83\x7C", "a\x83\x7C", false, true},
        {"\x83\x41", "\x83\x61", true, false},
        {"\x83\x41*", "\x83\x41.TXT", true, true},
        {"*.txt", "\x83\x41.TXT", true, true},
    };
    for (const CASE &c : cases) {
        // The way of splitting characters and the case flag are given here once; name_matches
        // receives neither, so it has to find both in the pattern.
        const NAME_PATTERN pattern =
            read_name_pattern(c.pattern, c.ignore_case, shift_jis_character_length);
        EXPECT_EQ(name_matches(pattern, c.name), c.matches)
            << testing::PrintToString(c.pattern) << " " << testing::PrintToString(c.name) << " "
            << c.ignore_case;
    }
}

// Patterns of many brackets that close no set, or one set far away, and of
// many stars: they match as their short forms do.
TEST(NamePattern, LongPathologicalPatternsMatchAsShortOnesDo)
{
    struct CASE {
        // Names the case in a failure message, in place of patterns that run to tens of thousands
        // of bytes.
        const char *what;
        std::string pattern;
        std::string name;
        bool ignore_case;
        bool matches;
    };
    // Must be even: two "[]" pieces make one set, so the names below have K / 2 characters.
    constexpr std::size_t K = 20000;
    const std::string open(K, '[');
    const auto repeated = [](const std::string &piece, std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i)
            text += piece;
        return text;
    };
    // In "[][]" the first "]" is a member, the second "[" too, and the last "]" closes, so 20000
    // pieces make 10000 sets of "]" and "["; "[!][!]" likewise makes one negated set that also
    // keeps out "!". In open + "]" the first bracket opens and the other 19999 are members, so the
    // whole pattern matches a single "[". Rows that are one short or one over check that the
    // length is still exact.
    const CASE cases[] = {
        {"unclosed brackets are bytes", open, open, false, true},
        {"one bracket fewer", open, open.substr(1), false, false},
        {"one bracket more", open, open + "[", false, false},
        {"unclosed brackets and a star", open + "*", open + "xyz", false, true},
        {"unclosed brackets after a star", "*" + open, "ab" + open, false, true},
        {"a negation that closes nothing", "[!" + open, "[!" + open, false, true},
        {"a late close makes one set", open + "]", "[", false, true},
        {"the one set is one byte", open + "]", "[[", false, false},
        {"the one set holds the byte before its close", open + "a]", "a", false, true},
        {"the one set, letter case aside", open + "A]", "a", true, true},
        {"the one set holds no other byte", open + "a]", "b", false, false},
        {"a negated set far closed", "[!" + open + "a]", "b", false, true},
        {"a negated set holds what it negates", "[!" + open + "a]", "[", false, false},
        {"[] pairs are sets of ][ two by two", repeated("[]", K), std::string(K / 2, ']'), false,
         true},
        {"[] pairs are no bytes of their own", repeated("[]", K), repeated("[]", K), false, false},
        {"[!] pairs are negated sets", repeated("[!]", K), std::string(K / 2, 'x'), false, true},
        {"[!] pairs keep out !", repeated("[!]", K), std::string(K / 2 - 1, 'x') + "!", false,
         false},
        {"stars alone", std::string(K, '*'), "anything", false, true},
        {"stars alone, an empty name", std::string(K, '*'), "", false, true},
        {"a star before each byte", repeated("*a", K), std::string(K, 'a'), false, true},
        {"a star before each byte, one short", repeated("*a", K), std::string(K - 1, 'a'), false,
         false},
        {"a star before each ?", repeated("*?", K), std::string(K, 'x'), false, true},
        {"a star before each ?, one short", repeated("*?", K), std::string(K - 1, 'x'), false,
         false},
        {"stars and unclosed brackets", repeated("*[", K), repeated("x[", K), false, true},
        {"stars and unclosed brackets, one short", repeated("*[", K), repeated("[", K - 1), false,
         false},
    };
    for (const CASE &c : cases)
        EXPECT_EQ(name_matches_pattern(c.pattern, c.name, c.ignore_case), c.matches) << c.what;
}

} // namespace
