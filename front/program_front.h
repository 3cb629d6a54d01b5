// What the three programs do alike before and after their own work: the
// console, the banner, reading the command line against the program's
// option table, the usage, -h and -V, running out of memory, and the
// window Explorer opened.  Each program describes itself in a PROGRAM and
// reads its own options between read_command_line and start_command.
#ifndef PAIRRIP_PROGRAM_FRONT_H
#define PAIRRIP_PROGRAM_FRONT_H

#include "console.h"
#include "options.h"

#include <cstddef>
#include <span>
#include <string>
#include <vector>

// One program, as the front shows it.
struct PROGRAM {
    const char *name;                      // "pairrip": for -V and the console's last words
    const char *title;                     // the banner's first line
    const char *usage;                     // the usage lines, each ended by a newline
    std::span<const OPTION_ENTRY> options; // what it takes, in the help's order
    std::size_t help_column;               // where the options' help begins
    const char *help_end;                  // lines after the options in --help
    int quiet_id, help_id, version_id;     // the options the front acts on itself
    int refused_status;                    // the exit status of a command line that is none
    bool interruptible;                    // whether an interrupt removes the files it writes
    const char *work;                      // "extraction", as in "Not enough memory, WORK stopped."
    int stopped_status;                    // the exit status of a run that ran out of memory
};

// What a command line asks of the front.  The program's own option reader
// fills the last three fields.
struct COMMAND_LINE {
    PARSED_ARGUMENTS parsed;
    bool quiet = false;   // -q: no banner or summaries
    bool help = false;    // -h
    bool version = false; // -V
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
// set from it.
COMMAND_LINE read_command_line(const PROGRAM &program, const std::vector<std::string> &arguments);

// Sets the console as the command line asks and prints the banner, then
// whatever ends the run here: a faulty command line or a refusal (with the
// usage), the help, or the version.  Result: the exit status of such an
// end, or -1 when the program goes on with the command.
int start_command(const PROGRAM &program, const COMMAND_LINE &line, CONSOLE &console);

// message (with its newline) and the usage, for a command the program
// cannot run.  Result: the program's refused status.
int refuse_command(const PROGRAM &program, const char *message, CONSOLE &console);

#endif
