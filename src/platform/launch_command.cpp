/*
 * Cuts a command into program and arguments using views into the trimmed text, and copies only the
 * two results.
 */
#include "platform/launch_command.h"

#include "common/text.h"

namespace kiv::platform {

LaunchParts split_launch_command(std::string_view command) {
    const std::string_view text = trim_view(command);
    LaunchParts parts;
    std::string_view rest;
    if (text.starts_with('"')) {
        // A quote that never closes leaves the whole rest as the program.
        const std::size_t close = text.find('"', 1);
        // For "a b" -q the closing quote is at index 4, so the program is the 3 characters a b and
        // the rest, once trimmed, is -q.
        parts.program = std::string(
            text.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
        if (close != std::string_view::npos) rest = text.substr(close + 1);
    } else {
        const std::size_t space = text.find_first_of(" \t");
        parts.program = std::string(text.substr(0, space));
        if (space != std::string_view::npos) rest = text.substr(space);
    }
    rest = trim_view(rest);
    // The size test keeps a lone quote from counting as both the opening and the closing one.
    if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"')
        rest = rest.substr(1, rest.size() - 2);
    parts.arguments = std::string(rest);
    return parts;
}

std::string quoted_launch_command(std::string_view program) {
    return "\"" + std::string(program) + "\"";
}

}  // namespace kiv::platform
