// How the programs read their command line: GNU-style options from a
// table, mixed with operands, and the help that the same table prints.
// Nothing is printed here; the caller words the message and chooses the
// exit status.
#ifndef PAIRRIP_OPTIONS_H
#define PAIRRIP_OPTIONS_H

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

// One option a program accepts: its spellings, its value and its help, the
// one place that declares it.  At least one of the two names is given.
struct OPTION_ENTRY {
    char short_name;        // 'q' for -q; 0 for none
    const char *long_name;  // "quiet" for --quiet; nullptr for none
    const char *value_name; // "DIR" for --directory=DIR; nullptr for an option without value
    int id;                 // what the caller knows the option by
    const char *help;       // its lines in --help, unindented, '\n' between them
    // One of the program's exclusive actions, each saying what the run does
    // (pairrip's -l, -t and -O): two different ones cannot go together.
    bool action = false;
};

// True when the option needs a value.
bool option_takes_value(const OPTION_ENTRY &entry);

// One option as it was given.
struct OPTION_FOUND {
    int id;
    std::string value;    // empty for an option that takes no value
    std::string spelling; // as given, for the messages: "-O" or "--to-stdout"
};

enum class OPTIONS_STATUS {
    OK,
    UNKNOWN_OPTION,   // no such option in the table
    MISSING_VALUE,    // the option needs a value and the arguments ended
    UNEXPECTED_VALUE, // --opt=VALUE for an option that takes none
};

// Two different actions given together, as indexes in the options found:
// the first action, and the first other one after it.
struct ACTION_CONFLICT {
    std::size_t first = 0;
    std::size_t second = 0;
};

// What the command line holds.  When status is not OK, options and
// operands hold what came before the fault, and offending names the
// option: "-z" (alone even inside a group such as "-qz") or "--bogus"
// (without any "=value").  Two actions that cannot go together are no
// fault of spelling: the status stays OK, and conflict says which they
// are, for the caller to refuse the second when it reaches it.
struct PARSED_ARGUMENTS {
    OPTIONS_STATUS status = OPTIONS_STATUS::OK;
    std::string offending;
    std::vector<OPTION_FOUND> options; // in the order given
    std::vector<std::string> operands; // in the order given
    // Given "--": how many of operands came before it (for a program whose
    // operands are of two kinds, as git's revisions and paths).
    std::optional<std::size_t> operands_before_end;
    std::optional<ACTION_CONFLICT> conflict;
};

// Reads arguments (those after the program name) against table.  Options
// may stand anywhere among operands.  Short options may be grouped ("-qk");
// one that takes a value takes the rest of its argument ("-CDIR") or else
// the next argument whatever it is ("-C DIR", "-qC DIR").  Long options are
// spelled whole, never abbreviated, with "--opt=VALUE" or "--opt VALUE".
// "--" ends the options, and a lone "-" is an operand.  The first fault
// ends the reading; the first conflict of actions does not.
PARSED_ARGUMENTS parse_arguments(const std::vector<std::string> &arguments,
                                 std::span<const OPTION_ENTRY> table);

// parse_arguments of a program's own arguments: the platform's other
// spelling of help (/? on Windows) reads as --help.
PARSED_ARGUMENTS parse_program_arguments(const std::vector<std::string> &arguments,
                                         std::span<const OPTION_ENTRY> table);

// The options' lines of a program's help, one option after another in the
// order of table, but those whose ids are in left_out: "  -C, --directory=DIR"
// (or "      --strict" without a short name, "  -o OPTIONS" without a long
// one), then its help from column on (two spaces further when the
// spelling reaches it), each further line of the help indented to column.
std::string option_help_lines(std::span<const OPTION_ENTRY> table, std::size_t column,
                              std::span<const int> left_out = {});

// The console line for a command line that is not one (status not OK):
// "Unknown option -z.", "Option -C needs a value." or "Option --list takes
// no value.", with its newline.
std::string option_fault_message(const PARSED_ARGUMENTS &parsed);

// The refusal of an option given a value it cannot take (an empty one, a
// number out of range), what it takes named (such as "a file name"):
// "Option --manifest takes a file name.", with its newline.
std::string option_takes_message(const OPTION_FOUND &option, const char *takes);

// The refusal of two options, as they were spelled, that cannot go
// together: "Options -O and --list cannot be used together.", with its
// newline.
std::string options_together_message(const std::string &first, const std::string &second);

// options_together_message of parsed's conflict of actions.
std::string options_conflict_message(const PARSED_ARGUMENTS &parsed);

#endif
