#include "program_front.h"

#include "interrupt_cleanup.h"
#include "name_charset.h"
#include "platform_console.h"
#include "platform_paths.h"

#include <new>

int warn_out_of_memory(const PROGRAM &program, CONSOLE &console, const char *work)
{
    console_warn(console, "Not enough memory, %s stopped.\n",
                 work != nullptr ? work : program.work);
    return program.stopped_status;
}

int run_program(const PROGRAM &program, PROGRAM_BODY body, int argc, char **argv)
{
    CONSOLE console = open_console();
    if (program.interruptible)
        install_interrupt_cleanup(); // a broken pipe is one of the interrupts
    else
        ignore_broken_pipes();
    const bool from_explorer = console_is_ours_alone();
    int status = program.stopped_status;
    try {
        status = body(program_arguments(argc, argv), from_explorer, console);
    } catch (const std::bad_alloc &) {
        status = warn_out_of_memory(program, console);
    }
    if (from_explorer)
        wait_for_enter(console);
    return close_console(console, program.name, status);
}

COMMAND_LINE read_command_line(const PROGRAM &program, const std::vector<std::string> &arguments)
{
    COMMAND_LINE line;
    line.parsed = parse_program_arguments(arguments, program.options);
    for (const OPTION_FOUND &option : line.parsed.options) {
        line.quiet = line.quiet || option.id == OPTION_QUIET;
        line.help = line.help || option.id == OPTION_HELP;
        line.version = line.version || option.id == OPTION_VERSION;
    }
    if (!name_charsets_converted())
        line.left_out.push_back(OPTION_NAME_CHARSET);
    return line;
}

bool read_common_option(const OPTION_FOUND &option, COMMAND_LINE &line)
{
    switch (option.id) {
    case OPTION_QUIET:
    case OPTION_HELP:
    case OPTION_VERSION: // read with the command line: they count wherever they stand
        return true;
    case OPTION_PROGRESS:
        line.progress = PROGRESS_MODE::ALWAYS;
        return true;
    case OPTION_NO_PROGRESS:
        line.progress = PROGRESS_MODE::NEVER;
        return true;
    case OPTION_NAME_CHARSET:
        line.refusal = name_charset_refusal(option.value);
        line.name_charset = option.value;
        return true;
    default:
        return false;
    }
}

void end_common_options(COMMAND_LINE &line)
{
    if (line.quiet && line.progress == PROGRESS_MODE::AUTOMATIC)
        line.progress = PROGRESS_MODE::NEVER;
}

namespace
{

void print_usage(const PROGRAM &program, CONSOLE &console)
{
    console_warn(console, "%s", program.usage);
}

} // namespace

int refuse_command(const PROGRAM &program, const char *message, CONSOLE &console)
{
    console_warn(console, "%s", message);
    print_usage(program, console);
    return program.refused_status;
}

int start_command(const PROGRAM &program, const COMMAND_LINE &line, CONSOLE &console)
{
    // A faulty command line is read no further: none of its options is
    // taken, -q neither.
    const bool faulty = line.parsed.status != OPTIONS_STATUS::OK;
    if (!faulty && line.console_on_standard_error)
        console_leave_standard_output(console);
    if (!faulty && line.quiet)
        console_make_quiet(console);
    console_print(console, "\n%s\n-------------------------------\n", program.title);
    if (faulty)
        return refuse_command(program, option_fault_message(line.parsed).c_str(), console);
    if (!line.refusal.empty()) {
        if (!line.refusal_with_usage) {
            console_warn(console, "%s", line.refusal.c_str());
            return program.refused_status;
        }
        return refuse_command(program, line.refusal.c_str(), console);
    }
    if (line.help) {
        print_usage(program, console);
        console_data(console, "Options:\n%s%s",
                     option_help_lines(program.options, program.help_column, line.left_out).c_str(),
                     program.help_end);
        return 0;
    }
    if (line.version) {
        console_data(console, "%s %s\n", program.name, PAIRRIP_VERSION);
        return 0;
    }
    return -1;
}
