// What the three programs do alike before and after their own work: the
// console, the banner, reading the command line against the program's
// option table (the options every program takes are declared here, and
// read here), the usage, -h and -V, running out of memory, and the window
// Explorer opened.  Each program describes itself in a PROGRAM and reads
// its own options through read_options, between read_command_line and
// start_command.
#ifndef PAIRRIP_PROGRAM_FRONT_H
#define PAIRRIP_PROGRAM_FRONT_H

#include "console.h"
#include "options.h"
#include "progress.h"

#include <cstddef>
#include <span>
#include <string>
#include <vector>

// The ids of the options every program takes, which the front reads
// itself; a program's own ids are 0 and up.
enum COMMON_OPTION_ID {
    OPTION_QUIET = -6,
    OPTION_PROGRESS,
    OPTION_NO_PROGRESS,
    OPTION_NAME_CHARSET,
    OPTION_HELP,
    OPTION_VERSION,
};

// Their entries, each option's one declaration: a program's table names
// those it takes, where its help lists them.  A program that shows no
// progress line takes neither --progress nor --no-progress.
inline constexpr OPTION_ENTRY QUIET_OPTION = {
    'q', "quiet", nullptr, OPTION_QUIET, "no banner and summaries; warnings go to standard error"};
inline constexpr OPTION_ENTRY PROGRESS_OPTION = {
    0, "progress", nullptr, OPTION_PROGRESS,
    "show a progress line on standard error even when it is no terminal"};
inline constexpr OPTION_ENTRY NO_PROGRESS_OPTION = {0, "no-progress", nullptr, OPTION_NO_PROGRESS,
                                                    "never show the progress line"};
inline constexpr OPTION_ENTRY NAME_CHARSET_OPTION = {
    0, "name-charset", "CP", OPTION_NAME_CHARSET,
    "member names in code page CP, file names in UTF-8"};
inline constexpr OPTION_ENTRY HELP_OPTION = {'h', "help", nullptr, OPTION_HELP, "show this help"};
inline constexpr OPTION_ENTRY VERSION_OPTION = {'V', "version", nullptr, OPTION_VERSION,
                                                "show the version"};

// One program, as the front shows it.
struct PROGRAM {
    const char *name;                      // "pairrip": for -V and the console's last words
    const char *title;                     // the banner's first line
    const char *usage;                     // the usage lines, each ended by a newline
    std::span<const OPTION_ENTRY> options; // what it takes, in the help's order
    std::size_t help_column;               // where the options' help begins
    const char *help_end;                  // lines after the options in --help
    int refused_status;                    // the exit status of a command line that is none
    bool interruptible;                    // whether an interrupt removes the files it writes
    const char *work;                      // "extraction", as in "Not enough memory, WORK stopped."
    int stopped_status;                    // the exit status of a run that ran out of memory
};

// What a command line asks of the front, and what the options every
// program takes say.  The program's own option reader fills the last three
// fields.
struct COMMAND_LINE {
    PARSED_ARGUMENTS parsed;
    bool quiet = false;   // -q: no banner or summaries
    bool help = false;    // -h
    bool version = false; // -V
    // --progress or --no-progress, the last one given; without either,
    // NEVER with -q
    PROGRESS_MODE progress = PROGRESS_MODE::AUTOMATIC;
    std::string name_charset; // of --name-charset: not empty, the code page of member names
    // Standard output carries the program's bytes: console text goes to
    // standard error.
    bool console_on_standard_error = false;
    std::string refusal;            // why the options are no command; empty when they are
    bool refusal_with_usage = true; // whether the usage follows the refusal
    std::vector<int> left_out;      // options this build does not take, left out of the help
};

// The program's own work, from its arguments (those after its name) and
// whether Explorer opened its console window.  Result: the exit status.
using PROGRAM_BODY = int (*)(const std::vector<std::string> &arguments, bool from_explorer,
                             CONSOLE &console);

// The whole of a program: opens the console and, for an interruptible
// program, the interrupt cleanup; runs body (out of memory, it says so);
// waits for Enter in a window of Explorer's; closes the console.  Result:
// the exit status (see close_console).
int run_program(const PROGRAM &program, PROGRAM_BODY body, int argc, char **argv);

// "Not enough memory, WORK stopped." (work, or else the program's), for a
// run that ran out of memory.  Result: the program's stopped status.
int warn_out_of_memory(const PROGRAM &program, CONSOLE &console, const char *work = nullptr);

// Reads arguments against program's table; quiet, help and version are
// set from it, and an option this build cannot do is left out of the help.
COMMAND_LINE read_command_line(const PROGRAM &program, const std::vector<std::string> &arguments);

// Reads option into line when it is one that every program takes, or its
// refusal into line.refusal.  Result: false when it is the program's own.
bool read_common_option(const OPTION_FOUND &option, COMMAND_LINE &line);

// Settles what the options every program takes say once all are read.
void end_common_options(COMMAND_LINE &line);

// Reads the options of line in order until one is refused (line.refusal
// then says why): those every program takes into line, each of the
// program's own through read_option(option), which puts its refusal in
// line.refusal.  An action given beside an earlier other one is refused
// when it is reached.  Nothing is read from a command line that is none.
// Result: true when every option was taken.
template <typename READ_OPTION> bool read_options(COMMAND_LINE &line, READ_OPTION read_option)
{
    const PARSED_ARGUMENTS &parsed = line.parsed;
    if (parsed.status != OPTIONS_STATUS::OK)
        return false;
    const std::size_t taken = parsed.conflict ? parsed.conflict->second : parsed.options.size();
    for (std::size_t i = 0; i < taken && line.refusal.empty(); ++i) {
        if (!read_common_option(parsed.options[i], line))
            read_option(parsed.options[i]);
    }
    if (line.refusal.empty())
        line.refusal = options_conflict_message(parsed);
    if (!line.refusal.empty())
        return false;
    end_common_options(line);
    return true;
}

// Sets the console as the command line asks and prints the banner, then
// whatever ends the run here: a faulty command line or a refusal (with the
// usage), the help, or the version.  Result: the exit status of such an
// end, or -1 when the program goes on with the command.
int start_command(const PROGRAM &program, const COMMAND_LINE &line, CONSOLE &console);

// message (with its newline) and the usage, for a command the program
// cannot run.  Result: the program's refused status.
int refuse_command(const PROGRAM &program, const char *message, CONSOLE &console);

#endif
