#include "options.h"

#include <string_view>
#include <utility>

namespace
{

const OPTION_SPEC *find_short_option(std::span<const OPTION_SPEC> table, char name)
{
    for (const OPTION_SPEC &spec : table)
        if (spec.short_name != 0 && spec.short_name == name)
            return &spec;
    return nullptr;
}

const OPTION_SPEC *find_long_option(std::span<const OPTION_SPEC> table, std::string_view name)
{
    for (const OPTION_SPEC &spec : table)
        if (spec.long_name != nullptr && name == spec.long_name)
            return &spec;
    return nullptr;
}

// Takes the partial result by value so that callers can move it in; options and operands read
// before the fault stay in it.
PARSED_ARGUMENTS failed(PARSED_ARGUMENTS result, OPTIONS_STATUS status, std::string offending)
{
    result.status = status;
    result.offending = std::move(offending);
    return result;
}

} // namespace

PARSED_ARGUMENTS parse_arguments(const std::vector<std::string> &arguments,
                                 std::span<const OPTION_SPEC> table)
{
    PARSED_ARGUMENTS result;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string &argument = arguments[i];
        if (argument == "--") {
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
            const OPTION_SPEC *spec = find_long_option(table, std::string_view(name).substr(2));
            if (spec == nullptr)
                return failed(std::move(result), OPTIONS_STATUS::UNKNOWN_OPTION, name);
            if (!spec->takes_value) {
                if (equals != std::string::npos)
                    return failed(std::move(result), OPTIONS_STATUS::UNEXPECTED_VALUE, name);
                result.options.push_back({spec->id, {}});
            } else if (equals != std::string::npos) {
                result.options.push_back({spec->id, argument.substr(equals + 1)});
            } else if (i + 1 < arguments.size()) {
                result.options.push_back({spec->id, arguments[++i]});
            } else {
                return failed(std::move(result), OPTIONS_STATUS::MISSING_VALUE, name);
            }
            continue;
        }
        for (std::size_t j = 1; j < argument.size(); ++j) {
            const std::string name = {'-', argument[j]};
            const OPTION_SPEC *spec = find_short_option(table, argument[j]);
            if (spec == nullptr)
                return failed(std::move(result), OPTIONS_STATUS::UNKNOWN_OPTION, name);
            if (!spec->takes_value) {
                result.options.push_back({spec->id, {}});
                continue;
            }
            // A value ends the group: "-qCk" gives C the value "k".
            if (j + 1 < argument.size())
                result.options.push_back({spec->id, argument.substr(j + 1)});
            else if (i + 1 < arguments.size())
                result.options.push_back({spec->id, arguments[++i]});
            else
                return failed(std::move(result), OPTIONS_STATUS::MISSING_VALUE, name);
            break;
        }
    }
    return result;
}
