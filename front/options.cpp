#include "options.h"

#include "platform_paths.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace
{

const OPTION_ENTRY *find_short_option(std::span<const OPTION_ENTRY> table, char name)
{
    for (const OPTION_ENTRY &entry : table)
        if (entry.short_name != 0 && entry.short_name == name)
            return &entry;
    return nullptr;
}

const OPTION_ENTRY *find_long_option(std::span<const OPTION_ENTRY> table, std::string_view name)
{
    for (const OPTION_ENTRY &entry : table)
        if (entry.long_name != nullptr && name == entry.long_name)
            return &entry;
    return nullptr;
}

// Adds the option of entry, as spelled, to result.  An action is checked
// against first_action, the index of the first one found (none yet: not
// set), for the first conflict of two different ones.
void add_option(PARSED_ARGUMENTS &result, const OPTION_ENTRY &entry, std::string value,
                std::string spelling, std::optional<std::size_t> &first_action)
{
    const std::size_t index = result.options.size();
    result.options.push_back({entry.id, std::move(value), std::move(spelling)});
    if (!entry.action)
        return;
    if (!first_action)
        first_action = index;
    else if (!result.conflict && result.options[*first_action].id != entry.id)
        result.conflict = ACTION_CONFLICT{*first_action, index};
}

PARSED_ARGUMENTS failed(PARSED_ARGUMENTS result, OPTIONS_STATUS status, std::string offending)
{
    result.status = status;
    result.offending = std::move(offending);
    return result;
}

// How the option is spelled in the help: "  -C, --directory=DIR".
std::string option_spelling(const OPTION_ENTRY &entry)
{
    std::string spelling = "  ";
    if (entry.short_name != 0) {
        spelling += '-';
        spelling += entry.short_name;
        if (entry.long_name != nullptr)
            spelling += ", ";
    } else {
        spelling += "    ";
    }
    if (entry.long_name != nullptr) {
        spelling += "--";
        spelling += entry.long_name;
    }
    if (option_takes_value(entry)) {
        spelling += entry.long_name != nullptr ? '=' : ' ';
        spelling += entry.value_name;
    }
    return spelling;
}

} // namespace

bool option_takes_value(const OPTION_ENTRY &entry)
{
    return entry.value_name != nullptr;
}

std::string option_help_lines(std::span<const OPTION_ENTRY> table, std::size_t column,
                              std::span<const int> left_out)
{
    std::string lines;
    for (const OPTION_ENTRY &entry : table) {
        if (std::find(left_out.begin(), left_out.end(), entry.id) != left_out.end())
            continue;
        const std::string spelling = option_spelling(entry);
        lines += spelling;
        lines.append(spelling.size() < column ? column - spelling.size() : 2, ' ');
        for (const char *help = entry.help; *help != '\0'; ++help) {
            lines += *help;
            if (*help == '\n')
                lines.append(column, ' ');
        }
        lines += '\n';
    }
    return lines;
}

PARSED_ARGUMENTS parse_arguments(const std::vector<std::string> &arguments,
                                 std::span<const OPTION_ENTRY> table)
{
    PARSED_ARGUMENTS result;
    std::optional<std::size_t> first_action;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string &argument = arguments[i];
        if (argument == "--") {
            result.operands_before_end = result.operands.size();
            result.operands.insert(result.operands.end(),
                                   arguments.begin() + static_cast<std::ptrdiff_t>(i + 1),
                                   arguments.end());
            break;
        }
        if (argument.size() < 2 || argument[0] != '-') {
            result.operands.push_back(argument);
            continue;
        }
        if (argument[1] == '-') {
            const std::size_t equals = argument.find('=', 2);
            const std::string name = argument.substr(0, equals);
            const OPTION_ENTRY *entry = find_long_option(table, std::string_view(name).substr(2));
            if (entry == nullptr)
                return failed(std::move(result), OPTIONS_STATUS::UNKNOWN_OPTION, name);
            if (!option_takes_value(*entry)) {
                if (equals != std::string::npos)
                    return failed(std::move(result), OPTIONS_STATUS::UNEXPECTED_VALUE, name);
                add_option(result, *entry, {}, name, first_action);
            } else if (equals != std::string::npos) {
                add_option(result, *entry, argument.substr(equals + 1), name, first_action);
            } else if (i + 1 < arguments.size()) {
                add_option(result, *entry, arguments[++i], name, first_action);
            } else {
                return failed(std::move(result), OPTIONS_STATUS::MISSING_VALUE, name);
            }
            continue;
        }
        for (std::size_t j = 1; j < argument.size(); ++j) {
            const std::string name = {'-', argument[j]};
            const OPTION_ENTRY *entry = find_short_option(table, argument[j]);
            if (entry == nullptr)
                return failed(std::move(result), OPTIONS_STATUS::UNKNOWN_OPTION, name);
            if (!option_takes_value(*entry)) {
                add_option(result, *entry, {}, name, first_action);
                continue;
            }
            // A value ends the group: "-qCk" gives C the value "k".
            if (j + 1 < argument.size())
                add_option(result, *entry, argument.substr(j + 1), name, first_action);
            else if (i + 1 < arguments.size())
                add_option(result, *entry, arguments[++i], name, first_action);
            else
                return failed(std::move(result), OPTIONS_STATUS::MISSING_VALUE, name);
            break;
        }
    }
    return result;
}

PARSED_ARGUMENTS parse_program_arguments(const std::vector<std::string> &arguments,
                                         std::span<const OPTION_ENTRY> table)
{
    // Only the other spelling (-h and --help read as they are), and only
    // before "--": after it, or as an option's value, "-h" is a name.
    std::vector<std::string> spelled = arguments;
    for (std::string &argument : spelled) {
        if (argument == "--")
            break;
        if (argument[0] != '-' && is_help_request(argument))
            argument = "--help";
    }
    return parse_arguments(spelled, table);
}

std::string option_fault_message(const PARSED_ARGUMENTS &parsed)
{
    switch (parsed.status) {
    case OPTIONS_STATUS::OK:
        break;
    case OPTIONS_STATUS::UNKNOWN_OPTION:
        return "Unknown option " + parsed.offending + ".\n";
    case OPTIONS_STATUS::MISSING_VALUE:
        return "Option " + parsed.offending + " needs a value.\n";
    case OPTIONS_STATUS::UNEXPECTED_VALUE:
        return "Option " + parsed.offending + " takes no value.\n";
    }
    return "";
}

std::string option_takes_message(const OPTION_FOUND &option, const char *takes)
{
    return "Option " + option.spelling + " takes " + takes + ".\n";
}

std::string options_together_message(const std::string &first, const std::string &second)
{
    return "Options " + first + " and " + second + " cannot be used together.\n";
}

std::string options_conflict_message(const PARSED_ARGUMENTS &parsed)
{
    if (!parsed.conflict)
        return "";
    return options_together_message(parsed.options[parsed.conflict->first].spelling,
                                    parsed.options[parsed.conflict->second].spelling);
}
