#include "platform/windows_command_line.h"

namespace kiv::platform {
namespace {

// Every byte these rules look at is ASCII, and no byte of a multi-byte UTF-8 sequence is, so
// quoting the UTF-8 text quotes its UTF-16 form the same way.
void append_argument(std::string& line, const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
        line += argument;
        return;
    }
    line += '"';
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a quote follows: then each is doubled and the quote
        // escaped.
        line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        line += c;
    }
    // Before the closing quote the backslashes are doubled, so none escapes it.
    line.append(backslashes * 2, '\\');
    line += '"';
}

}  // namespace

std::optional<std::string> windows_command_line(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) return std::nullopt;
    for (const std::string& argument : argv)
        if (argument.find('\0') != std::string::npos) return std::nullopt;
    // The program name is read up to the next blank, or between quotes, with no escapes.
    const std::string& program = argv[0];
    if (program.find('"') != std::string::npos) return std::nullopt;
    std::string line =
        program.find_first_of(" \t") == std::string::npos ? program : '"' + program + '"';
    for (std::size_t i = 1; i < argv.size(); ++i) {
        line += ' ';
        append_argument(line, argv[i]);
    }
    return line;
}

}  // namespace kiv::platform
